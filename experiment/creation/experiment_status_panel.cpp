#include "experiment/creation/experiment_status_panel.h"

#include <algorithm>
#include <utility>

#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "panels/list_frames.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_group.h"

namespace {

constexpr const char* kEspStatusHeader = "Status";
constexpr const char* kEspNameHeader = "Gel Name";
constexpr const char* kEspCommandHeader = "Command";
constexpr const char* kEspCancelText = "Cancel";
constexpr const char* kEspCloseQuestion = "Do you want to cancel this process?";
constexpr const char* kEspConfirmCancel = "Confirm cancel";
constexpr const char* kEspWorkingText = "Working";
constexpr const char* kEspDoneText = "Done";
constexpr const char* kEspFailedText = "Failed";
// The answer of a Yes/No alert that means Yes; Yes is also the default.
constexpr int kEspAnswerYes = 0;
// Column widths in pixels: room for the longest state, a gel name and the
// longest command the rows keep.
constexpr int kEspStateWidth = 60;
constexpr int kEspNameWidth = 180;
constexpr int kEspCommandWidth = 200;
// How far the list's rows stand in from its left edge: its border, inner
// space and the rows' own frames.
constexpr int kEspListInset = 4;
// The cancel button's size group and top margin.
constexpr int32_t kEspButtonGroup = 0;
constexpr int kEspButtonTop = 8;

// A text cut to at most limit characters; null gives the empty text.
std::string cut_text(const char* text, int limit) {
  if (!text) return std::string();
  std::string s(text);
  if (s.size() > size_t(limit)) s.resize(size_t(limit));
  return s;
}

const char* state_text_of(int state) {
  switch (state) {
    case EXP_LINE_WORKING:
      return kEspWorkingText;
    case EXP_LINE_DONE:
      return kEspDoneText;
    case EXP_LINE_FAILED:
      return kEspFailedText;
    default:
      return "";
  }
}

// The colour tag of a state's cell; 0 for the states without one.
int state_tag_of(int state) {
  switch (state) {
    case EXP_LINE_WORKING:
      return kEspTagWorking;
    case EXP_LINE_DONE:
      return kEspTagDone;
    case EXP_LINE_FAILED:
      return kEspTagFailed;
    default:
      return 0;
  }
}

pel* find_element(const CPanel* panel, int32_t ident) {
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  return record ? pnl_find(record, ident) : nullptr;
}

}  // namespace

// ---- one row ----

ExperimentStatusLine::ExperimentStatusLine(CPanel* panel, int32_t baseIdent, const std::string& gelName,
                                           int16_t member)
    : CPanelComponent(panel, baseIdent), panel_(panel), base_(baseIdent), gel_name_(gelName), member_(member) {
  m_lastIdent = baseIdent + kEspRowLastIdent;
}

ExperimentStatusLine::~ExperimentStatusLine() = default;

void ExperimentStatusLine::mBuildControls(PanelBuilder& builder, int row_mode) {
  PanelBuilder row = builder.mAddFrame(base_, row_mode);
  pel* state = row.mAddCellButton(base_ + kEspRowStateCell, ROW_NEW, state_text_.c_str(), kEspStateStyle);
  state->min_width = kEspStateWidth;
  pel* name = row.mAddCellButton(base_ + kEspRowNameCell, ROW_SAME, gel_name_.c_str(), kEspNameStyle);
  name->min_width = kEspNameWidth;
  pel* command = row.mAddCellButton(base_ + kEspRowCommandCell, ROW_SAME, command_text_.c_str(), kEspCommandStyle);
  command->min_width = kEspCommandWidth;
  // Empty cells as tall as the name's, so that a row keeps its height
  // before it has a state or a command.
  for (pel* e : {state, name, command}) e->height_group = base_;
  show_state();
}

void ExperimentStatusLine::mSetState(int state) {
  state_ = state;
  state_text_ = state_text_of(state);
  show_state();
}

void ExperimentStatusLine::show_state() {
  pel* cell = find_element(panel_, base_ + kEspRowStateCell);
  if (!cell) return;
  cell->mSetText(state_text_.c_str());
  if (int tag = state_tag_of(state_); tag != 0) {
    cell->mSetBackgroundColor(tag);
  } else if (const pel* list = find_element(panel_, ESP_LIST)) {
    // A row without a state shows the list through its cell.
    cell->color[PEL_COLOR_BACKGROUND] = list->color[PEL_COLOR_BACKGROUND];
  }
  panel_->mRefreshControl(base_ + kEspRowStateCell, false);
}

void ExperimentStatusLine::mSetCommand(const char* text) {
  command_text_ = cut_text(text, kEspCommandChars);
  pel* cell = find_element(panel_, base_ + kEspRowCommandCell);
  if (!cell) return;
  cell->mSetText(command_text_.c_str());
  panel_->mRefreshControl(base_ + kEspRowCommandCell, false);
}

// ---- the panel ----

ExperimentStatusPanel::ExperimentStatusPanel(MatchSet* experiment, std::vector<int16_t> members, std::string title)
    : experiment_(experiment), members_(std::move(members)), title_(std::move(title)) {}

ExperimentStatusPanel::~ExperimentStatusPanel() {
  // The rows go before the record, which the base class closes.
  lines_.clear();
}

void ExperimentStatusPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder list_frame = root.mAddFrame(ESP_LIST_FRAME, ROW_NEW);
  struct Header {
    int32_t ident;
    const char* text;
    int32_t style;
    int width;
  };
  const Header headers[] = {
      {ESP_HEADER_STATUS, kEspStatusHeader, kEspStateStyle, kEspStateWidth},
      {ESP_HEADER_NAME, kEspNameHeader, kEspNameStyle, kEspNameWidth},
      {ESP_HEADER_COMMAND, kEspCommandHeader, kEspCommandStyle, kEspCommandWidth},
  };
  bool first = true;
  for (const Header& h : headers) {
    pel* e = list_frame.mAddCellButton(h.ident, first ? ROW_NEW : ROW_SAME, h.text, h.style);
    e->min_width = h.width;
    e->mSetFrameColor(kEspTagHeaderFrame);
    // Over the rows, which sit inside the list's border and inner space.
    if (first) e->margin[0] = uint8_t(e->margin[0] + kEspListInset);
    first = false;
  }
  const int count = int(members_.size());
  PanelBuilder list =
      list_frame.mAddListFrame(ESP_LIST, ROW_NEW, std::max(count, 1), kEspVisibleRows, LIST_FRAME_ROWS);
  if (lines_.empty()) {
    for (int k = 0; k < count; ++k) {
      const int16_t member = members_[size_t(k)];
      const std::string name = experiment_ ? experiment_->mGetMemberName(member) : std::string();
      lines_.push_back(
          std::make_unique<ExperimentStatusLine>(this, kEspFirstRowIdent + kEspRowIdentStep * k, name, member));
    }
  }
  for (const auto& line : lines_) line->mBuildControls(list, ROW_NEW);
  // Once the rows are there, so that the scroll bar takes their measure.
  if (count > kEspVisibleRows) pnl_set_visible_rows(mGetRecord(), list.mElement(), kEspVisibleRows);

  PanelBuilder image_frame = root.mAddFrame(ESP_IMAGE_FRAME, ROW_SAME);
  // The steps show their items in the area and run image commands on it,
  // so it is a window group like a document's.
  pel* image_area = image_frame.mAddDrawingArea(ESP_IMAGE, ROW_NEW, kEspImageSize, kEspImageSize);
  image_area->window_flags |= PEL_WINDOW_GROUP_TILED;
  image_frame.mAddButton(ESP_CANCEL, ROW_NEW, kEspCancelText, kEspButtonGroup, kEspButtonTop);

  PanelBuilder message_frame = root.mAddFrame(ESP_MESSAGE_FRAME, ROW_NEW);
  pel* message = message_frame.mAddTextField(ESP_MESSAGE, ROW_NEW, message_buffer_, int(sizeof message_buffer_),
                                             kEspMessageChars, true, false, false);
  message->font = kEspMessageFont;
  mSetTitle(title_.c_str());
}

void ExperimentStatusPanel::mAfterOpen() {
  Gvrwin* area = mGetControlWindow(ESP_IMAGE);
  image_window_ = area && area->group ? area->group->mMember(0) : area;
}

int ExperimentStatusPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // Only noted here: the running step asks for it when it can stop.
  if (event.ident == ESP_CANCEL) cancel_requested_ = true;
  return PANEL_GO_ON;
}

int ExperimentStatusPanel::mOnCloseRequest(ControlEvent& /*event*/, PlacementDesc& placement) {
  // The panel belongs to the processing: closing it can only ask to stop.
  if (alert_query_yes_no(kEspCloseQuestion, nullptr, kEspAnswerYes, &placement) == kEspAnswerYes)
    cancel_requested_ = true;
  return PANEL_GO_ON;
}

ExperimentStatusLine* ExperimentStatusPanel::line_of(int16_t member) {
  if (lines_.empty()) return nullptr;
  return lines_[size_t(mLineIndex(member))].get();
}

int ExperimentStatusPanel::mLineIndex(int16_t member) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i]->mMember() == member) return int(i);
  return 0;
}

const ExperimentStatusLine* ExperimentStatusPanel::mLine(int index) const {
  if (index < 0 || index >= int(lines_.size())) return nullptr;
  return lines_[size_t(index)].get();
}

void ExperimentStatusPanel::mSetLineState(int16_t member, int state) {
  ExperimentStatusLine* line = line_of(member);
  if (!line) return;
  line->mSetState(state);
  mScrollToControl(ESP_LIST, line->mBaseIdent());
}

void ExperimentStatusPanel::mSetLineCommand(int16_t member, const char* text) {
  ExperimentStatusLine* line = line_of(member);
  if (!line) return;
  line->mSetCommand(text);
  mScrollToControl(ESP_LIST, line->mBaseIdent());
}

void ExperimentStatusPanel::mSetMessage(const char* text) {
  message_ = cut_text(text, kEspMessageChars);
  std::copy(message_.begin(), message_.end(), message_buffer_);
  message_buffer_[message_.size()] = '\0';
  mRefreshControl(ESP_MESSAGE, false);
}

bool ExperimentStatusPanel::mCancelRequested() {
  if (!cancel_requested_) return false;
  const PlacementDesc placement = mPlacementOverPanel();
  if (alert_yes_no(kEspConfirmCancel, nullptr, kEspAnswerYes, &placement) != kEspAnswerYes)
    cancel_requested_ = false;
  return cancel_requested_;
}
