// The cross matching panel ("Show Cross Match Histogram", 4730): the
// consensus of one replicate group of an experiment, whose gels are matched
// each with every other, counted as single and multiple cross-match cells.
// It lays the experiment window out beside itself with the group's members,
// shows the name of the match settings behind the pair lists and the two
// counts, and lets a click on a member's gel pick the spot under the mouse.
// At most one is open.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class CrossMatchConsensus;
class MatchSet;
struct CommandRecord;
struct ConsensusCell;

constexpr int32_t CROSS_MATCH_CMD = 4730;

// The panel's controls.
enum : int32_t {
  XM_FRAME = 101,
  XM_PARAMETERS_LABEL = 102,
  XM_SETTINGS_NAME = 103,
  XM_SETTINGS_PICK = 104,
  XM_EDIT = 105,
  XM_MATCH = 106,
  XM_SINGLE_LABEL = 107,
  XM_SINGLE_COUNT = 108,
  XM_SINGLE_DISPLAY = 109,
  XM_MULTIPLE_LABEL = 110,
  XM_MULTIPLE_COUNT = 111,
  XM_MULTIPLE_DISPLAY = 112,
  XM_HISTOGRAM_FRAME = 113,
  XM_HISTOGRAM = 114,
  XM_MEAN_CV_LABEL = 115,
  XM_MEAN_CV = 116,
  XM_GRAPH_SCORE_LABEL = 117,
  XM_GRAPH_SCORE = 118,
  XM_EDIT_FRAME = 119,
  XM_EDIT_HINT = 120,
  XM_AUTO_COMPLETE = 121,
  XM_EDIT_BUTTONS = 122,
  XM_MERGE = 123,
  XM_SPLIT = 124,
  XM_ADD_SPOT = 125,
  XM_DELETE_SPOT = 126,
  XM_CLOSE_FRAME = 127,
  XM_CLOSE = 128,
};

// Text sizes: the counts 6 characters, the settings name 22 (its field 23
// wide).
constexpr int kXmCountChars = 6;
constexpr int kXmSettingsChars = 22;
constexpr int kXmSettingsFieldChars = 23;
constexpr int kXmValueChars = 16;
// The histogram area.
constexpr int kXmHistogramWidth = 360;
constexpr int kXmHistogramHeight = 100;
// The windows settle for this long after the layout (events 10 at a time).
constexpr int kXmSettleMs = 300;
constexpr int kXmSettleEvents = 10;
// What the gel handlers answer: consumed, passed on.
constexpr int kXmDispatchConsumed = 0;
constexpr int kXmDispatchPass = 2;

class CrossMatchPanel : public CPanel {
 public:
  CrossMatchPanel(MatchSet* experiment, int group);
  ~CrossMatchPanel() override;

  void mBuildControls() override;
  // The after-opening step: mOnShown, once.
  void mAfterOpen() override;
  void mUpdateControls() override;
  // Close closes the panel and the display boxes keep their flags; the
  // other buttons have no behaviour yet.
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mOnShown();
  void mArrangeWindows();
  void mArrangeGroupSubwindows();
  void mInstallHandlers();
  void mRemoveHandlers();
  // Selects the spot of member index i nearest the point; false when the
  // member has no gel spots.
  bool mSelectSpotAt(int member_index, const Crdloc& point, bool shift);

  MatchSet* mExperiment() const { return m_experiment; }
  int mGroup() const { return m_group; }
  const std::vector<int>& mMembers() const { return m_members; }
  CrossMatchConsensus* mConsensus() const { return m_consensus.get(); }
  const char* mSettingsName() const { return m_settingsName; }
  const char* mSingleText() const { return m_singleText; }
  const char* mMultipleText() const { return m_multipleText; }
  const char* mMeanCvText() const { return m_meanCv; }
  int mSelectedMember() const { return m_selMember; }
  int mSelectedSpot() const { return m_selSpot; }
  ConsensusCell* mSelectedSingle() const { return m_selSingle; }
  ConsensusCell* mSelectedMultiple() const { return m_selMultiple; }
  bool mSelectedWithShift() const { return m_selShift; }
  bool mShowsSingles() const { return m_showSingles; }
  bool mShowsMultiples() const { return m_showMultiples; }
  bool mMovedExperimentWindow() const { return m_moved; }

  // The open panel, or null.
  static CrossMatchPanel* mOpenPanel();

 private:
  void mShowText(int32_t ident, const char* text);

  MatchSet* m_experiment;
  int m_group;
  std::vector<int> m_members;
  std::unique_ptr<CrossMatchConsensus> m_consensus;
  int m_selMember = -1;
  int m_selSpot = -1;
  ConsensusCell* m_selSingle = nullptr;
  ConsensusCell* m_selMultiple = nullptr;
  bool m_selShift = false;
  bool m_showSingles = false;
  bool m_showMultiples = false;
  bool m_editing = false;
  char m_singleText[kXmCountChars + 1] = "0";
  char m_multipleText[kXmCountChars + 1] = "0";
  char m_settingsName[kXmSettingsChars + 1] = "";
  char m_meanCv[kXmValueChars + 1] = "N/A";
  char m_graphScore[kXmValueChars + 1] = "";
  Imgbox m_savedRect{};
  bool m_moved = false;
  bool m_shown = false;
};

// The handlers a member window gets while the panel is open: the draw
// handler draws nothing; a button press picks the spot.
int cross_match_draw_handler(PanelEvent* event, HandlerEntry* entry);
int cross_match_click_handler(PanelEvent* event, HandlerEntry* entry);

// Command 4730 "Show Cross Match Histogram".
int cmd_cross_match_histogram(CommandRecord* record);
// Registers the command; run at start-up.
void cross_match_install();
// Forgets the open panel (tests start afresh).
void cross_match_reset();
