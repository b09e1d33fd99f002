// The progress window of experiment processing: one line per gel with its
// state ("Working", "Done", "Failed"), its name and the command being done;
// a small image area in which the processing steps run their image and
// detection commands on the gel being worked on; the message line, which
// takes the program's message-line texts while the panel is open; and
// Cancel, which only records the request until a step asks for it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_component.h"

class Gvrwin;
class MatchSet;

// Line states.
enum : int {
  EXP_LINE_NONE = 0,
  EXP_LINE_WORKING = 2,  // colour tag 204
  EXP_LINE_DONE = 3,     // colour tag 206
  EXP_LINE_FAILED = 4,   // colour tag 205
};

// Control idents of the panel.
enum : int32_t {
  ESP_LIST_FRAME = 101,
  ESP_LIST = 102,
  ESP_HEADER_STATUS = 103,
  ESP_HEADER_NAME = 104,
  ESP_HEADER_COMMAND = 105,
  ESP_IMAGE_FRAME = 106,
  ESP_IMAGE = 107,
  ESP_CANCEL = 108,
  ESP_MESSAGE_FRAME = 109,
  ESP_MESSAGE = 110,
};
// Row k's cells are base + 1 (state), + 2 (name), + 3 (command), base =
// 1000 + 50 k.
constexpr int32_t kEspFirstRowIdent = 1000;
constexpr int32_t kEspRowIdentStep = 50;
constexpr int kEspVisibleRows = 15;
constexpr int kEspImageSize = 200;
// Texts keep at most this many characters.
constexpr int kEspMessageChars = 79;
constexpr int kEspCommandChars = 29;
constexpr int kEspStateChars = 7;
// The column styles of the three cells of a row, shared with the headers so
// that a column is as wide as its header and every row's cell below it.
constexpr int32_t kEspStateStyle = 2;
constexpr int32_t kEspNameStyle = 3;
constexpr int32_t kEspCommandStyle = 4;
// A row's idents: base .. base + 4.
constexpr int32_t kEspRowStateCell = 1;
constexpr int32_t kEspRowNameCell = 2;
constexpr int32_t kEspRowCommandCell = 3;
constexpr int32_t kEspRowLastIdent = 4;
// The background colour tags of the states, and the headers' frame colour.
constexpr int kEspTagWorking = 204;
constexpr int kEspTagDone = 206;
constexpr int kEspTagFailed = 205;
constexpr int kEspTagHeaderFrame = 245;
// The message line's font among the panel fonts.
constexpr int kEspMessageFont = 17;

class ExperimentStatusLine : public CPanelComponent {
 public:
  ExperimentStatusLine(CPanel* panel, int32_t baseIdent, const std::string& gelName, int16_t member);
  ~ExperimentStatusLine() override;

  int16_t mMember() const { return member_; }
  int32_t mBaseIdent() const { return base_; }
  int mState() const { return state_; }
  const std::string& mStateText() const { return state_text_; }
  const std::string& mCommandText() const { return command_text_; }
  const std::string& mGelName() const { return gel_name_; }
  void mSetState(int state);
  void mSetCommand(const char* text);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;

 private:
  // Shows the state in its cell (text and background) and redraws it, once
  // the row is built.
  void show_state();

  CPanel* panel_;
  int32_t base_;
  std::string gel_name_;
  int16_t member_;
  int state_ = EXP_LINE_NONE;
  std::string state_text_;
  std::string command_text_;
};

class ExperimentStatusPanel : public CPanel {
 public:
  ExperimentStatusPanel(MatchSet* experiment, std::vector<int16_t> members, std::string title);
  ~ExperimentStatusPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  void mSetLineState(int16_t member, int state);
  void mSetLineCommand(int16_t member, const char* text);
  void mSetMessage(const char* text);
  const std::string& mMessage() const { return message_; }
  // When cancel was asked for, "Confirm cancel": Yes keeps the request
  // (true), No clears it. Without a request false, without asking.
  bool mCancelRequested();
  // Whether the user asked (not yet confirmed); for the tests.
  bool mCancelPending() const { return cancel_requested_; }
  int mLineIndex(int16_t member) const;
  const ExperimentStatusLine* mLine(int index) const;
  int mLineCount() const { return int(lines_.size()); }
  // The image area the steps run their commands on (null before opening).
  Gvrwin* mImageWindow() const { return image_window_; }
  const std::string& mTitle() const { return title_; }

 private:
  ExperimentStatusLine* line_of(int16_t member);

  MatchSet* experiment_;
  std::vector<int16_t> members_;
  std::string title_;
  std::string message_;
  // The message line's own buffer, which the text field shows.
  char message_buffer_[kEspMessageChars + 1] = {};
  bool cancel_requested_ = false;
  Gvrwin* image_window_ = nullptr;
  std::vector<std::unique_ptr<ExperimentStatusLine>> lines_;
};
