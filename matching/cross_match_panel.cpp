/*
 * Shows the cross matches of one replicate group beside the experiment's window and turns clicks
 * on the members' gels into a selection. The command creates the panel, the constructor collects
 * the members and their consensus, and the after-opening step lays out the windows, updates the
 * consensus and hooks the gel windows. A click then goes from a window's handler entry to the open
 * panel and on to mSelectSpotAt. The destructor takes the handlers off and puts a moved experiment
 * window back. The open panel and the experiment services live in one static state shared by the
 * command, the click handler and the panel.
 */
#include "matching/cross_match_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "detection/gel_spots.h"
#include "matching/cross_match_services.h"
#include "matching/matching_experiment.h"
#include "matching/matching_tools_services.h"
#include "panels/panel_builder.h"
#include "platform/message_queue.h"
#include "shell/context_check.h"
#include "window/graphics/text.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"

namespace {

constexpr const char* kXmUnknownCommand = "Unknown command";
constexpr const char* kXmNoGroups = "No replicate groups defined.";
constexpr const char* kXmNotAvailable = "N/A";
// Requirement of the command: an experiment.
constexpr uint32_t kXmContext = CTX_MSET_LOADED;
// Size groups of the labels and the buttons.
constexpr int32_t kXmLabelGroup = 1;
constexpr int32_t kXmButtonGroup = 2;
constexpr int32_t kXmEditGroup = 3;
constexpr int kXmButtonMargin = 4;
// The poll's answer once the program quits, and the sleep between polls.
constexpr int kXmQuitting = -2;
constexpr uint32_t kXmSettleSleepMs = 10;
// Modifier bit of Shift.
constexpr uint32_t kXmShift = 0x1;
// The arrangement flag of the group's sub-windows.
constexpr int kXmArrangeFlag = 0;

// The open pointer does not own the panel: the constructor sets it and the destructor clears it.
// While services is null, the fallback answers instead.
struct XmState {
  CrossMatchPanel* open = nullptr;
  CrossMatchExperimentServices fallback;
  CrossMatchExperimentServices* services = nullptr;
};

// The state is made on first use, so services can be installed during start-up whatever the order
// of static initialisation.
XmState& xm_state() {
  static XmState s;
  return s;
}

// Cuts text that is too long and always ends it with a zero: a buffer of 23 bytes keeps 22
// characters.
void xm_copy(char* to, std::size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

// A count label is as wide as six digits.
void xm_count_width(pel* e) {
  // Adding 0.5 rounds to the nearest whole unit: a digit 7.3 wide gives 43.8 for six, stored as
  // 44.
  if (e) e->min_width = int(kXmCountChars * gfx_text_width(pel::mGetFont(e), "0") + 0.5);
}

}  // namespace

CrossMatchExperimentServices& cross_match_experiment_services() {
  XmState& s = xm_state();
  return s.services ? *s.services : s.fallback;
}

void cross_match_set_experiment_services(CrossMatchExperimentServices* services) {
  xm_state().services = services;
}

CrossMatchPanel* CrossMatchPanel::mOpenPanel() { return xm_state().open; }

// Only the pointer is dropped; a panel that still exists is neither closed nor deleted.
void cross_match_reset() { xm_state().open = nullptr; }

// Works without members too: the consensus then stays null, which the later methods check for, and
// the counts read 0.
CrossMatchPanel::CrossMatchPanel(MatchSet* experiment, int group) : m_experiment(experiment), m_group(group) {
  CrossMatchExperimentServices& x = cross_match_experiment_services();
  Wsitem* item = x.mExperimentItem(experiment);
  const int count = matching_experiment_services().mMemberCount(experiment);
  // Members are numbered from 1, but handlers and consensus lookups use the position in m_members.
  // With members 2, 3 and 5 in the group, index 1 stands for member 3.
  for (int m = 1; m <= count; ++m)
    if (x.mIsMemberInGroup(experiment, m, group)) m_members.push_back(m);
  std::string name;
  if (!m_members.empty()) {
    m_consensus = matching_tools_services().mMakeGroupConsensus(experiment, m_members);
    if (m_consensus) m_consensus->mPrepareMappers();
    if (item) mAttachItem(item);
    // The consensus can name the settings only when every pair is matched; otherwise the name
    // stays empty and the default below is used.
    if (m_consensus && m_consensus->mAllPairsMatched()) name = m_consensus->mGetSettingsName();
  }
  if (name.empty()) name = matching_default_settings_name();
  xm_copy(m_settingsName, sizeof m_settingsName, name);  // cut to 22 characters
  xm_copy(m_meanCv, sizeof m_meanCv, kXmNotAvailable);
  xm_state().open = this;
}

// Handlers must go before the object does, because their entries hold this panel as owner. The
// body still has m_members to find the windows by.
CrossMatchPanel::~CrossMatchPanel() {
  CrossMatchExperimentServices& x = cross_match_experiment_services();
  if (m_moved) {
    // The window is looked up again without creating it, since it may have closed while the panel
    // was open.
    if (Gvrwin* w = x.mGetDisplayWindow(m_experiment, false)) w->mSetScreenRect(m_savedRect);
    x.mRestoreSubwinConfig(m_experiment);
  }
  if (m_consensus) m_consensus->mClear();
  m_consensus.reset();
  mDetachItem();
  mRemoveHandlers();
  // The slot is cleared only if it still names this panel, so deleting one panel does not forget
  // another that registered later.
  if (xm_state().open == this) xm_state().open = nullptr;
}

void CrossMatchPanel::mBuildControls() {
  const char* text = skmenu_item_text(CROSS_MATCH_CMD, nullptr);
  mSetTitle(text && *text ? text : kXmUnknownCommand);
  PanelBuilder b(this);
  PanelBuilder top = b.mAddTitledFrame(XM_FRAME, ROW_NEW, "Cross Matching", TITLED_FRAME_ETCHED);
  top.mAddLabel(XM_PARAMETERS_LABEL, ROW_NEW, "Parameters");
  top.mAddComboField(XM_SETTINGS_NAME, XM_SETTINGS_PICK, ROW_NEW, m_settingsName, sizeof m_settingsName,
                     kXmSettingsFieldChars);
  top.mAddButton(XM_EDIT, ROW_SAME, "Edit...", kXmButtonGroup);
  top.mAddButton(XM_MATCH, ROW_SAME, "Match", kXmButtonGroup);
  top.mAddValueLabel(XM_SINGLE_LABEL, ROW_NEW, "Number of single cross matches: ", kXmLabelGroup);
  // The width is reserved for six digits here because the text starts as "0" and is replaced by
  // the real count after the layout.
  xm_count_width(top.mAddValueLabel(XM_SINGLE_COUNT, ROW_SAME, m_singleText, 0));
  top.mAddCheckBox(XM_SINGLE_DISPLAY, ROW_SAME, "display", 0);
  top.mAddValueLabel(XM_MULTIPLE_LABEL, ROW_NEW, "Number of multiple cross matches: ", kXmLabelGroup);
  xm_count_width(top.mAddValueLabel(XM_MULTIPLE_COUNT, ROW_SAME, m_multipleText, 0));
  top.mAddCheckBox(XM_MULTIPLE_DISPLAY, ROW_SAME, "display", 0);

  PanelBuilder histogram = b.mAddTitledFrame(XM_HISTOGRAM_FRAME, ROW_NEW, "Cross Matching Histogram",
                                             TITLED_FRAME_ETCHED);
  histogram.mAddDrawingArea(XM_HISTOGRAM, ROW_NEW, kXmHistogramWidth, kXmHistogramHeight);
  histogram.mAddValueLabel(XM_MEAN_CV_LABEL, ROW_NEW, "Mean CV of the selected cell:", kXmLabelGroup);
  histogram.mAddValueLabel(XM_MEAN_CV, ROW_SAME, m_meanCv, 0);
  histogram.mAddValueLabel(XM_GRAPH_SCORE_LABEL, ROW_NEW, "Overall mean graph score:", kXmLabelGroup);
  histogram.mAddValueLabel(XM_GRAPH_SCORE, ROW_SAME, m_graphScore, 0);

  PanelBuilder edit = b.mAddTitledFrame(XM_EDIT_FRAME, ROW_NEW, "Edit Graphs", TITLED_FRAME_ETCHED);
  edit.mAddLabel(XM_EDIT_HINT, ROW_NEW, "To enable edit functions:");
  edit.mAddButton(XM_AUTO_COMPLETE, ROW_SAME, "Auto Complete Graphs", 0);
  PanelBuilder buttons = edit.mAddFrame(XM_EDIT_BUTTONS, ROW_NEW);
  buttons.mAddButton(XM_MERGE, ROW_NEW, "Merge", kXmEditGroup);
  buttons.mAddButton(XM_SPLIT, ROW_SAME, "Split", kXmEditGroup);
  buttons.mAddButton(XM_ADD_SPOT, ROW_SAME, "Add Spot", kXmEditGroup);
  buttons.mAddButton(XM_DELETE_SPOT, ROW_SAME, "Delete Spot", kXmEditGroup);

  PanelBuilder close = b.mAddFrame(XM_CLOSE_FRAME, ROW_NEW);
  close.mAddButton(XM_CLOSE, ROW_NEW, "Close", kXmButtonGroup, kXmButtonMargin);
  mSetCancelControl(XM_CLOSE);
}

void CrossMatchPanel::mAfterOpen() {
  // A full refresh runs the after-opening step again; the windows are laid
  // out once.
  if (m_shown) return;
  // Set before the call, so that a refresh started from within mOnShown does not enter it again.
  m_shown = true;
  mOnShown();
}

// The order matters: the members' sub-windows are arranged before handlers are put on them, and
// the consensus is updated before the controls show its counts.
void CrossMatchPanel::mOnShown() {
  if (cross_match_experiment_services().mGetDisplayWindow(m_experiment, false)) mArrangeWindows();
  mArrangeGroupSubwindows();
  if (m_consensus && m_consensus->mAllPairsMatched()) m_consensus->mUpdate(nullptr);
  mInstallHandlers();
  mUpdateControls();
}

// The count texts are written even when the panel is not open, so mSingleText and mMultipleText
// stay current; only the work on controls needs an open window.
void CrossMatchPanel::mUpdateControls() {
  const bool open = mGetRecord() && panel_is_open(mGetRecord());
  std::snprintf(m_singleText, sizeof m_singleText, "%d", m_consensus ? m_consensus->mGetSingleCount() : 0);
  std::snprintf(m_multipleText, sizeof m_multipleText, "%d", m_consensus ? m_consensus->mGetConsensusCount() : 0);
  if (!open) return;
  mRefreshControl(XM_SETTINGS_NAME, false);
  mShowText(XM_SINGLE_COUNT, m_singleText);
  mSetChecked(XM_SINGLE_DISPLAY, m_showSingles);
  mShowText(XM_MULTIPLE_COUNT, m_multipleText);
  mShowText(XM_MEAN_CV, m_meanCv);
  mSetChecked(XM_MULTIPLE_DISPLAY, m_showMultiples);
  mEnableControl(XM_HISTOGRAM, m_consensus && m_consensus->mHasResults());
  mEnableControl(XM_EDIT_BUTTONS, m_editing);
}

void CrossMatchPanel::mShowText(int32_t ident, const char* text) {
  // Labels keep a copy of their text.
  pel* e = mGetRecord() ? mGetRecord()->mFindPel(ident) : nullptr;
  if (!e) return;
  e->mSetText(text);
  // Labels draw over what is there: their frame draws its background too.
  mRefreshControl(e->parent ? e->parent->ident : ident, false);
}

int CrossMatchPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case XM_SINGLE_DISPLAY:
      // The flag is kept in the panel because mUpdateControls sets the box from it at each
      // refresh.
      m_showSingles = mIsChecked(XM_SINGLE_DISPLAY);
      return PANEL_GO_ON;
    case XM_MULTIPLE_DISPLAY:
      m_showMultiples = mIsChecked(XM_MULTIPLE_DISPLAY);
      return PANEL_GO_ON;
    case XM_CLOSE:
      // A modeless panel goes with its window.
      delete this;
      // The object no longer exists at this point, so no member may be touched between the delete
      // and this return.
      return PANEL_STOP;
    default:
      return PANEL_GO_ON;
  }
}

// Puts the panel in the lower right corner of the screen and gives the experiment window the space
// to its left.
void CrossMatchPanel::mArrangeWindows() {
  CrossMatchExperimentServices& x = cross_match_experiment_services();
  Gvrwin* w = x.mGetDisplayWindow(m_experiment, false);
  pnl* record = mGetRecord();
  // Leaving here keeps m_moved false, so the destructor has nothing to restore.
  if (!w || !w->win || !record || !record->window || !record->window->win) return;
  // Position and sub-window layout are saved before anything moves; the destructor restores both
  // when m_moved is set.
  m_savedRect = w->win->screen_box;
  m_moved = true;
  x.mSaveSubwinConfig(m_experiment);
  // The backend's clock, so that a virtual one passes too; the short sleeps
  // let the window manager answer meanwhile.
  const uint64_t until = plat::tickCount() + kXmSettleMs;
  // Each round handles waiting events and then sleeps 10 ms, so 300 ms allow about 30 rounds.
  // Quitting ends the wait early.
  while (plat::tickCount() < until) {
    if (skel_poll_events(kXmSettleEvents, 0) == kXmQuitting) break;
    plat::sleepFor(kXmSettleSleepMs);
  }

  // Screen boxes count y up from the bottom of the screen.
  const gfxwin* root = gfx_root_window();
  const int screen_w = root ? root->width : gfx_screen_width();
  const int screen_h = root ? root->height : gfx_screen_height();
  Gvrwin* pw = record->window;
  // Read after the wait, so that the size is the one the window has settled at.
  const Imgbox pb = pw->win->screen_box;
  // Box corners are inclusive, hence the 1: from 100 to 459 is a width of 360.
  const int width = pb.last.x - pb.first.x + 1, height = pb.last.y - pb.first.y + 1;
  Imgbox pin{}, win{};
  gfx_frame_insets(&pin, mOpenFlags());
  gfx_frame_insets(&win, w->creation_flags);
  Imgbox panel_box{};
  // The insets leave room for the window frame. On a screen 1920 wide, with a right inset of 8 and
  // a panel width of 400, last.x is 1911 and first.x is 1512.
  panel_box.last.x = screen_w - 1 - pin.last.x;
  panel_box.first.x = panel_box.last.x - width + 1;
  // With y counted upwards, the bottom inset as first.y sets the panel on the lower edge of the
  // screen.
  panel_box.first.y = pin.first.y;
  panel_box.last.y = panel_box.first.y + height - 1;
  pw->mSetScreenRect(panel_box);
  Imgbox rest{};
  rest.first.x = win.first.x;
  // Both frames must fit between the two contents. With first.x at 1512 and insets of 8, the
  // experiment window ends at 1495, its frame fills 1496 to 1503 and the panel's frame starts at
  // 1504.
  rest.last.x = panel_box.first.x - pin.first.x - 1 - win.last.x;
  rest.first.y = win.first.y;
  rest.last.y = screen_h - 1 - win.last.y;
  // When the panel leaves no room, the experiment window stays where it is.
  if (rest.last.x > rest.first.x && rest.last.y > rest.first.y) w->mSetScreenRect(rest);
}

void CrossMatchPanel::mArrangeGroupSubwindows() {
  CrossMatchExperimentServices& x = cross_match_experiment_services();
  std::vector<Wsitem*> items;
  // One entry goes in per member, in the order of m_members, even when the service has no item for
  // it.
  for (int m : m_members) items.push_back(x.mGetMemberScanItem(m_experiment, m));
  int rows = 1, columns = 1;
  gfx_grid_shape(int(items.size()), &rows, &columns);
  Gvrwin* w = x.mGetDisplayWindow(m_experiment, false);
  x.mArrangeSubwindows(m_experiment, w ? w->mGetGroup() : nullptr, rows, columns, items, kXmArrangeFlag);
}

// May be called repeatedly: the find calls prevent a second entry for this panel, and windows that
// have appeared since get theirs. The entry's user value is the index into m_members, not the
// member number.
void CrossMatchPanel::mInstallHandlers() {
  CrossMatchExperimentServices& x = cross_match_experiment_services();
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    Gvrwin* w = x.mGetMemberSubwindow(m_experiment, m_members[i]);
    if (!w) continue;
    if (!w->mFindDrawHandler(&cross_match_draw_handler, this))
      w->mAddDrawHandler(&cross_match_draw_handler, this, int32_t(i));
    if (!w->mFindEventHandler(&cross_match_click_handler, this))
      w->mPushEventHandler(&cross_match_click_handler, this, int32_t(i));
    // Exposed on each call, also when the handlers were already there, because mSelectSpotAt
    // relies on this to redraw after a new selection.
    skel_expose_all(w);
  }
}

void CrossMatchPanel::mRemoveHandlers() {
  // Windows are looked up again: one that closed meanwhile is not asked.
  CrossMatchExperimentServices& x = cross_match_experiment_services();
  for (int m : m_members) {
    Gvrwin* w = x.mGetMemberSubwindow(m_experiment, m);
    if (!w) continue;
    w->mRemoveDrawHandler(&cross_match_draw_handler, this);
    w->mRemoveEventHandler(&cross_match_click_handler, this);
  }
}

// A false return leaves the previous selection as it was. A click that finds no valid spot still
// returns true and selects the member with a negative spot and no cells.
bool CrossMatchPanel::mSelectSpotAt(int member_index, const Crdloc& point, bool shift) {
  if (member_index < 0 || std::size_t(member_index) >= m_members.size()) return false;
  GelSpots* gs = matching_experiment_services().mGelSpots(m_experiment, m_members[std::size_t(member_index)]);
  if (!gs) return false;
  m_selMember = member_index;
  m_selSpot = gs->mFindSpotNear(CRealPoint(point.x, point.y), GSP_VALID);
  // Both cells are cleared first, so none from the previous spot remains when the lookups are
  // skipped or find nothing.
  m_selSingle = m_selMultiple = nullptr;
  if (m_consensus && m_selSpot >= 0) {
    m_selSingle = m_consensus->mFindSingle(member_index, m_selSpot);
    // Multiple cells are searched only when no single cell holds the spot, so at most one of the
    // two pointers is set.
    if (!m_selSingle) m_selMultiple = m_consensus->mFindMultiple(member_index, m_selSpot);
  }
  m_selShift = shift;
  mInstallHandlers();
  return true;
}

int cross_match_draw_handler(PanelEvent*, HandlerEntry*) { return kXmDispatchPass; }

int cross_match_click_handler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || event->type != PE_BUTTON_PRESS) return kXmDispatchPass;
  auto* panel = static_cast<CrossMatchPanel*>(entry->owner);
  // The owner is compared with the open panel before it is used, so an entry left from another
  // panel is passed on without touching that panel.
  if (!panel || panel != CrossMatchPanel::mOpenPanel()) return kXmDispatchPass;
  const bool shift = (event->state & kXmShift) != 0;
  return panel->mSelectSpotAt(entry->user, event->real, shift) ? kXmDispatchConsumed : kXmDispatchPass;
}

// Returns 0 when a panel is shown or raised and -1 when the context check fails or there is no
// group to show.
int cmd_cross_match_histogram(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kXmContext);
  if (!c) return -1;
  // An open panel is raised as it is, even if it belongs to another experiment than the command's
  // context.
  if (CrossMatchPanel* open = CrossMatchPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  CrossMatchExperimentServices& x = cross_match_experiment_services();
  if (x.mCountUsedGroups(c->mset) == 0) {
    app_commands().mAlert(ALERT_INFO, kXmNoGroups, nullptr, c->win);
    return -1;
  }
  // With several groups the first is shown.
  const std::vector<int> ids = x.mGetGroupIds(c->mset);
  if (ids.empty()) return -1;
  // The pointer is not kept here: the constructor registers the panel, and the Close button
  // deletes it.
  auto* panel = new CrossMatchPanel(c->mset, ids.front());
  panel->mShow(PNL_OPEN_MODELESS);
  return 0;
}

void cross_match_install() {
  skel_add_command_handler({CROSS_MATCH_CMD, &cmd_cross_match_histogram, 0});
}
