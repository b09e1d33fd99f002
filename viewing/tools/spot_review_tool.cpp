/*
 * Runs a panel that pages through quantity graphs for an experiment's master spots and lets the
 * user mark graphs and save the marked spots as an analysis set. A control event only changes the
 * mode, sort, page or marks; mReload then compares these with what was last loaded and sorted,
 * does the work that is due and refreshes the controls. Marks and set membership are bits in the
 * master gel's set words, shared with the graph page, so they are not the tool's own state. The
 * constructor registers the tool and restricts commands, mAfterOpen builds the source and then the
 * page, and the destructor undoes this in reverse dependency order.
 */
#include "viewing/tools/spot_review_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "platform/message_queue.h"
#include "quantities/quan_graph_commands.h"
#include "quantities/quan_graph_page.h"
#include "quantities/spot_quantity_source.h"
#include "shell/config_files.h"
#include "shell/context_check.h"
#include "shell/help_engine.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "viewing/tools/review_windows.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// 6034 needs the master's window, a designated master and every gel
// matched; the pick a window that shows the master.
constexpr uint32_t kSrtContext = CTX_MASTER_SHOWN | CTX_MASTER_SET | CTX_ALL_MATCHED;
constexpr uint32_t kSrtPickContext = CTX_MASTER_SHOWN;
constexpr uint32_t kSrtFlags = 0x10;
constexpr uint32_t kSrtOpenFlags = 0x202;
// While the tool is open: matching, match display, spot edits, overlay
// tools, the clipboard and the pick itself.
constexpr uint32_t kSrtAllowedMask = 0x13;
constexpr int32_t kSrtAllowedCodes[] = {4540, 4541, 4542, 4630, 4510, 4511, 4512, 4520, 4521, 4522, 4543, 3019,
                                        3018, 4640, 4641, 4650, 4651, 4652, 8006, 8027, 8026, 8017, 8018, 1572};
// Master spot set-word bits: valid, in the shown set, selected.
constexpr uint32_t kSrtValid = 0x400;
constexpr uint32_t kSrtInSet = 0x100000;
// The same bit as the graph page's mark, so a graph marked on the page counts as a selected spot
// here without any copying.
constexpr uint32_t kSrtSelected = kQgpGraphMark;
// The bit number of kSrtValid (1 << 10 is 0x400), for the nearest-spot search, which takes a
// number instead of a mask. The two must change together.
constexpr int kSrtValidBitNumber = 10;
// A press that moves more than this is a drag.
constexpr int kSrtDragPixels = 6;
constexpr int kSrtAuditCommand = 403;
constexpr int kSrtTitleChars = 40, kSrtDescriptionChars = 60;
constexpr int kSrtPageChars = 11;
constexpr float kSrtDefaultShare = 0.75f;
constexpr int32_t kSrtRadioMode = 1, kSrtRadioSort = 2;
constexpr int32_t kSrtButtonGroup = 3, kSrtIconGroup = 4;
constexpr int kSrtButtonMargin = 4;
constexpr int kIconFirst = 459, kIconPrevious = 466, kIconNext = 462, kIconLast = 461;
constexpr int kIconSelect = 279, kIconDone = 311, kIconHelp = 317;

constexpr const char* kSrtTitle = "Spot Review Tool - ";
constexpr const char* kSrtUnable = "Unable to plot";
constexpr const char* kSrtUnknownError = "Unknown error";
constexpr const char* kSrtNoSetSpots = "There are no spots in the Analysis Set.";
constexpr const char* kSrtNoMatched = "There are no matched spots.";
constexpr const char* kSrtNoSets = "There are no Analysis Sets.";
constexpr const char* kSrtEmptySet = "Empty Analysis Set.";
constexpr const char* kSrtEmptySetDetail = "There are no spots in the analysis set.";
constexpr const char* kSrtNoDsn = "No DSN's defined.";
constexpr const char* kSrtNoSelection =
    "No graphs have been selected.\n\nClick first on the graphs you want to include\nin the Analysis Set and then "
    "press this button again.";
constexpr const char* kSrtDrag = "Please click on an individual spot.  Do not drag.";
constexpr const char* kSrtTooFar = "The cursor is too far from a spot.";
constexpr const char* kSrtMemberNotMatched = "Member is not matched.";
constexpr const char* kSrtSpotNotMatched = "Spot is not matched to the master.";
constexpr const char* kSrtOptionsTitle = "Spot Review Tool Options";
constexpr const char* kSrtUnknownCommand = "Unknown command";

// The open tools, not owned by this list. The constructor adds a tool, the destructor removes it,
// and the commands look an experiment's tool up through mFindTool.
std::vector<SpotReviewTool*>& srt_tools() {
  static std::vector<SpotReviewTool*> tools;
  return tools;
}

SpotReviewPrefs srt_read_prefs() {
  const auto& g = user_preferences().gel;
  return {g.pog_center, g.pog_highlight, g.pog_config, g.pog_auto_zoom};
}

// Copies text into a field of size bytes, cut to fit.
template <std::size_t N>
void srt_set_text(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%.*s", int(N - 1), text.c_str());
}

// Text shorter than the limit comes back whole, since substr stops at the end of the string.
std::string srt_cut(const std::string& text, int chars) { return text.substr(0, std::size_t(chars)); }

// Clears only the selection bit and leaves the other bits of each set word alone. A null master or
// a gel without set words is accepted and nothing happens.
void srt_clear_selection(GelSpots* master) {
  for (int s = 0; master && master->set && s < master->totspots; ++s) master->set[s] &= ~kSrtSelected;
}

}  // namespace

// Takes three quarters of whichever side limits the page and derives the other side from the page
// aspect. For an area 1000 wide and tall enough, the width is 750 and the height 750 times the
// aspect. An empty area gives 0 by 0, which mAfterBuild then raises to the least graph size.
void spot_review_default_graph_size(int areaWidth, int areaHeight, int* width, int* height) {
  *width = *height = 0;
  if (areaWidth <= 0 || areaHeight <= 0) return;
  // The area is relatively taller than a page, so the width is the side that runs out first.
  if (double(areaHeight) / double(areaWidth) > kSrtPageAspect) {
    *width = int(float(areaWidth) * kSrtDefaultShare);
    *height = int(double(*width) * kSrtPageAspect);
  } else {
    *height = int(float(areaHeight) * kSrtDefaultShare);
    *width = int(double(*height) / kSrtPageAspect);
  }
}

// ===========================================================================
// The tool

SpotReviewTool::SpotReviewTool(MatchSet* experiment, int32_t code) : m_experiment(experiment), m_code(code) {
  m_item = experiment ? experiment->m_item : nullptr;
  m_masterSpots = experiment ? experiment->mGetGelSpots(0) : nullptr;
  // Thrown before the tool is registered or any command restricted. The destructor does not run
  // for a constructor that throws, so nothing may need undoing at this point.
  if (!m_item || !m_masterSpots) throw CTLException(dbg_default_tag);
  // The bits live in the master's set words and may be left from earlier use, so the tool starts
  // with nothing selected.
  srt_clear_selection(m_masterSpots);
  m_options = srt_read_prefs();
  m_window = experiment->mGetDisplayWindow(false);
  mAttachItem(m_item);
  const char* label = fun_menu_text(m_code);
  mRestrictCommands(kSrtAllowedMask, kSrtAllowedCodes, int(std::size(kSrtAllowedCodes)),
                    label && *label ? label : kSrtUnknownCommand);
  // Last step of the constructor, so that an exception further up cannot leave a dangling pointer
  // in the list.
  srt_tools().push_back(this);
}

SpotReviewTool::~SpotReviewTool() {
  // First, because the dialog's destructor calls back into this tool and its page, which must both
  // still exist.
  delete m_optionsDialog;
  m_optionsDialog = nullptr;
  // Takes the pick off the mouse button, but only if the button still carries it; another command
  // assigned since then stays.
  if (mouse_get_button_command(0) == kSpotReviewPickCmd) mouse_set_button_command(0, 0, nullptr, 0, nullptr);
  // Both handlers were registered with this tool as their owner and would otherwise be called with
  // a deleted object.
  if (m_graphWindow) {
    m_graphWindow->mRemoveEventHandler(&SpotReviewTool::mGraphEventHandler, this);
    m_graphWindow->mRemovePostDrawHandler(&SpotReviewTool::mGraphPostDrawHandler, this);
  }
  // The page was built on a reference to the source, so it has to go before the source does.
  m_page.reset();
  m_source.reset();
  m_spots.clear();
  mClearCommandRestriction();
  // The window goes back only if mPlaceWindows really moved it and the item is still open; a
  // closing item's window is left alone.
  if (m_moved && m_experiment && !mItemClosed()) {
    if (Gvrwin* w = m_experiment->mGetDisplayWindow(false)) {
      w->mSetScreenRect(m_savedRect);
      m_experiment->mRestoreSubwinConfig(w);
    }
  }
  mDetachItem();
  auto& tools = srt_tools();
  tools.erase(std::remove(tools.begin(), tools.end(), this), tools.end());
}

SpotReviewTool* SpotReviewTool::mFindTool(const MatchSet* experiment) {
  for (SpotReviewTool* t : srt_tools())
    if (t->m_experiment == experiment) return t;
  return nullptr;
}

// Counts afresh from the set words at each call, because the page changes marks without telling
// the tool. Without set words the count is 0.
int SpotReviewTool::mSelectedCount() const {
  int n = 0;
  for (int s = 0; m_masterSpots && m_masterSpots->set && s < m_masterSpots->totspots; ++s)
    if (m_masterSpots->set[s] & kSrtSelected) ++n;
  return n;
}

void SpotReviewTool::mGraphSize(int* width, int* height) const {
  *width = *height = 0;
  mGetControlWindowSize(SRT_GRAPH, width, height);
}

// The set and page fields are bound to the member buffers m_setTitle and m_pageText, so those
// buffers must keep their place and size while the panel exists. The chosen radio buttons are only
// a first state; mUpdateControls sets them again from the members.
void SpotReviewTool::mBuildControls() {
  mSetTitle((kSrtTitle + m_item->mName()).c_str());
  PanelBuilder b(this);
  b.mAddRadioButton(SRT_ALL_SPOTS, ROW_NEW, "All spots", kSrtRadioMode, 0);
  b.mAddRadioButton(SRT_ANALYSIS_SET, ROW_SAME, "Analysis set", kSrtRadioMode, 0);
  b.mAddComboField(SRT_SET_FIELD, SRT_SET_CHOOSER, ROW_SAME, m_setTitle, int(sizeof m_setTitle), kSrtTitleChars);
  b.mAddLabel(SRT_SORT_LABEL, ROW_NEW, "Sort by");
  b.mAddRadioButton(SRT_SORT_SSP, ROW_SAME, "SSP", kSrtRadioSort, 0);
  b.mAddRadioButton(SRT_SORT_DSN, ROW_SAME, "DSN", kSrtRadioSort, 0);
  b.mAddRadioButton(SRT_SORT_TREND, ROW_SAME, "Trend", kSrtRadioSort, 0);
  b.mAddRadioButton(SRT_SORT_QUANTITY, ROW_SAME, "Quantity", kSrtRadioSort, 0);
  b.mAddLabel(SRT_PAGE_LABEL, ROW_NEW, "Page number");
  b.mAddTextField(SRT_PAGE_FIELD, ROW_SAME, m_pageText, int(sizeof m_pageText), kSrtPageChars, true, false, false);
  b.mAddIconButton(SRT_FIRST, ROW_SAME, "First", kIconFirst, kSrtIconGroup);
  b.mAddIconButton(SRT_PREVIOUS, ROW_SAME, "Prev", kIconPrevious, kSrtIconGroup);
  b.mAddIconButton(SRT_NEXT, ROW_SAME, "Next", kIconNext, kSrtIconGroup);
  b.mAddIconButton(SRT_LAST, ROW_SAME, "Last", kIconLast, kSrtIconGroup);
  b.mAddButton(SRT_SAVE, ROW_NEW, "Save Selections...", kSrtButtonGroup);
  b.mAddButton(SRT_CLEAR, ROW_SAME, "Clear Selections", kSrtButtonGroup);
  b.mAddLabelButton(SRT_SELECT_IN_IMAGE, ROW_SAME, "Select spot in image", kSrtButtonGroup, 0, kIconSelect);
  b.mAddButton(SRT_OPTIONS, ROW_SAME, "Options...", kSrtButtonGroup);
  b.mAddDrawingArea(SRT_GRAPH, ROW_NEW, kSrtMinGraphWidth, kSrtMinGraphHeight);
  b.mAddLabelButton(SRT_DONE, ROW_NEW, "Done", kSrtButtonGroup, kSrtButtonMargin, kIconDone);
  b.mAddLabelButton(SRT_HELP, ROW_SAME, "Help", kSrtButtonGroup, kSrtButtonMargin, kIconHelp);
  mSetChecked(SRT_ALL_SPOTS, true);
  mSetChecked(SRT_SORT_SSP, true);
  mSetDefaultControl(SRT_DONE);
  if (!m_masterSpots->mHasDsnGrid()) mEnableControl(SRT_SORT_DSN, false);
}

// Sizes the graph area before the window opens: to the full height of the work area when windows
// are to be configured on launch, otherwise to the default share of it.
void SpotReviewTool::mAfterBuild() {
  // Measured before the graph area changes, since mFitGraphArea uses this width as the limit for
  // the panel.
  mGetMinimumSize(&m_initialWidth, &m_initialHeight);
  if (m_options.configure) {
    mFitGraphArea();
  } else {
    const Imgbox area = gfx_work_area();
    int w = 0, h = 0;
    spot_review_default_graph_size(area.last.x - area.first.x + 1, area.last.y - area.first.y + 1, &w, &h);
    mSetControlWindowWidth(SRT_GRAPH, std::max(w, kSrtMinGraphWidth));
    mSetControlWindowHeight(SRT_GRAPH, std::max(h, kSrtMinGraphHeight));
  }
  m_minGraphWidth = kSrtMinGraphWidth;
  m_minGraphHeight = kSrtMinGraphHeight;
  // Measured again with the final graph area; mAfterOpen gives the window this size.
  mGetMinimumSize(&m_initialWidth, &m_initialHeight);
}

// Asks for the layout's size at each call, so the loops in mFitGraphArea see the effect of the
// height they have just set.
int SpotReviewTool::mPanelHeight() {
  int w = 0, h = 0;
  mGetMinimumSize(&w, &h);
  return h;
}

int SpotReviewTool::mPanelWidth() {
  int w = 0, h = 0;
  mGetMinimumSize(&w, &h);
  return w;
}

void SpotReviewTool::mFitGraphArea() {
  const Imgbox area = gfx_work_area();
  Imgbox insets{};
  gfx_frame_insets(&insets, kSrtOpenFlags);
  // The corners of the work area are inclusive, hence the + 1; the frame's top and bottom take
  // their part of the height.
  const int room = (area.last.y - area.first.y + 1) - insets.first.y - insets.last.y;
  int gw = 0, gh = 0;
  mGraphSize(&gw, &gh);
  // Grow by what is left while the panel is shorter; then shrink a pixel at
  // a time while it is taller, but never below the least graph area (on a
  // small screen the panel stays taller than the room).
  for (int height = mPanelHeight(); height < room; height = mPanelHeight()) {
    // With room for 900 pixels, a panel of 700 and a graph of 400, the graph becomes 600. The
    // panel is then measured again, as its layout need not follow exactly.
    const int grown = gh + (room - height);
    if (grown == gh) break;
    gh = grown;
    mSetControlWindowHeight(SRT_GRAPH, gh);
  }
  while (mPanelHeight() > room && gh > kSrtMinGraphHeight) mSetControlWindowHeight(SRT_GRAPH, --gh);
  // Starts with a graph nearly as wide as the whole panel and takes off a pixel at a time until
  // the panel, margins included, is no wider than it was before, or the least graph width is
  // reached.
  gw = std::max(m_initialWidth - 1, kSrtMinGraphWidth);
  mSetControlWindowWidth(SRT_GRAPH, gw);
  while (mPanelWidth() > m_initialWidth && gw > kSrtMinGraphWidth) mSetControlWindowWidth(SRT_GRAPH, --gw);
}

// Saves the window's rectangle and subwindow layout for the destructor. m_moved is set only after
// a successful placement, so a failed one leaves nothing to restore.
void SpotReviewTool::mPlaceWindows() {
  Imgbox saved{};
  if (!review_place_windows(m_experiment, this, &saved)) return;
  m_savedRect = saved;
  m_experiment->mSaveSubwinConfig();
  m_moved = true;
}

// The parts that need a real graph window: handlers, then the source, then the page that draws
// from it, then the first load. It throws when there is no active source or no spot to show.
void SpotReviewTool::mAfterOpen() {
  mSetWindowSize(m_initialWidth, m_initialHeight);
  m_graphWindow = mGetControlWindow(SRT_GRAPH);
  if (m_graphWindow) {
    // Looked up first so that the handler is not registered twice.
    if (!m_graphWindow->mFindEventHandler(&SpotReviewTool::mGraphEventHandler, this))
      m_graphWindow->mPushEventHandler(&SpotReviewTool::mGraphEventHandler, this, 0);
    if (!m_graphWindow->mFindPostDrawHandler(&SpotReviewTool::mGraphPostDrawHandler, this))
      m_graphWindow->mAddPostDrawHandler(&SpotReviewTool::mGraphPostDrawHandler, this, 0);
  }
  m_source = quan_graph_active_source(m_experiment);
  if (!m_source) throw CTLException(kSrtUnable);
  m_page = std::make_unique<QuanGraphPage>(*m_source, m_graphWindow, QGP_MODE_GRID);
  mGiveOptionsToPage();
  m_page->mSetHighlightMarks(true);
  if (m_options.configure) mPlaceWindows();
  mRecalculatePlots();
  mReload(true, true);
}

// Turns the options into the page's click bits. Centering and highlighting without auto-zoom, for
// example, give QGP_CLICK_CENTER with QGP_CLICK_SHOW_MATCH and a centre argument of 0. Must be
// called after each change of m_options, as the page keeps its own copy.
void SpotReviewTool::mGiveOptionsToPage() {
  if (!m_page) return;
  uint32_t click = 0;
  if (m_options.center) click |= QGP_CLICK_CENTER;
  if (m_options.autoZoom) click |= QGP_CLICK_CENTER_EXACT;
  if (m_options.highlight) click |= QGP_CLICK_SHOW_MATCH;
  m_page->m_clickOptions = click;
  m_page->m_centerArgument = m_options.autoZoom ? 1 : 0;
}

void SpotReviewTool::mSetOptions(const SpotReviewPrefs& options) {
  m_options = options;
  // Auto-zoom depends on centering, so switching centering off drops it too.
  if (!m_options.center) m_options.autoZoom = false;
  mGiveOptionsToPage();
}

void SpotReviewTool::mRecalculatePlots() {
  if (m_page && m_graphWindow && m_graphWindow->gc) m_page->mCalculatePlotsPerPage(m_graphWindow->gc);
}

// Replaces m_spots with the matched master spots that carry the given bits. On an empty result it
// throws with m_spots already cleared; mReload has then not yet recorded the mode, so the next
// reload tries again.
void SpotReviewTool::mLoadSpots(uint32_t bits) {
  std::unique_ptr<MatchSetSpotList> list = m_experiment->mCollectMasterSpots(bits, MSET_LIST_MATCHED_ANY);
  m_spots.clear();
  if (list) m_spots.assign(list->m_indices.begin(), list->m_indices.end());
  if (m_spots.empty()) throw CTLException(m_mode == SRT_ANALYSIS_SET ? kSrtNoSetSpots : kSrtNoMatched);
}

// Sorts the list the page already holds, so mSetSpotList must come first. A sort value without a
// case of its own falls back to SSP.
void SpotReviewTool::mApplySort() {
  switch (m_sort) {
    case SRT_SORT_DSN: m_page->mSortByDsn(false); break;
    case SRT_SORT_TREND: m_page->mSortByTrend(false); break;
    case SRT_SORT_QUANTITY: m_page->mSortByMaximum(true); break;
    default: m_page->mSortBySsp(false); break;
  }
}

// Does only the work that is due: a new mode loads the spots, a new load or sort sorts them again,
// and the page is then shown or just built. A click on Trend therefore sorts without loading,
// while Next only shows another page. Setting m_loadedMode or m_appliedSort to its NONE value
// forces that step. Can throw from mLoadSpots.
void SpotReviewTool::mReload(bool redraw, bool resetPage) {
  if (!m_page) return;
  if (m_mode != m_loadedMode) {
    mLoadSpots(m_mode == SRT_ANALYSIS_SET ? kSrtInSet : kSrtValid);
    m_loadedMode = m_mode;
    // A fresh list is unsorted, so the sort must run even if the user's choice has not changed.
    m_appliedSort = SRT_SORT_NONE;
  }
  if (m_sort != m_appliedSort) {
    m_page->mSetSpotList(m_spots);
    mApplySort();
    m_appliedSort = m_sort;
    mRecalculatePlots();
    // Reached only after a new sort, so callers can pass resetPage as true without undoing a page
    // change.
    if (resetPage) m_page->m_currentPage = 1;
  }
  if (redraw) {
    m_page->mShowPage();
  } else if (m_graphWindow && m_graphWindow->gc) {
    m_page->mBuildPage(m_graphWindow->gc);
  }
  mUpdateControls();
}

// Brings the controls in line with the members and does no loading. Without a panel record it
// returns before touching a control.
void SpotReviewTool::mUpdateControls() {
  if (!mGetRecord()) return;
  if (aset_count_sets(m_experiment) <= 0) {
    // With the last set gone the mode drops back to all spots. The list itself follows at the next
    // mReload, which sees that m_loadedMode differs.
    m_mode = SRT_ALL_SPOTS;
    mEnableControl(SRT_ANALYSIS_SET, false);
  } else {
    mEnableControl(SRT_ANALYSIS_SET, true);
  }
  mSetChecked(SRT_ALL_SPOTS, m_mode == SRT_ALL_SPOTS);
  mSetChecked(SRT_ANALYSIS_SET, m_mode == SRT_ANALYSIS_SET);
  mEnableControl(SRT_SET_FIELD, m_mode == SRT_ANALYSIS_SET);
  mEnableControl(SRT_SET_CHOOSER, m_mode == SRT_ANALYSIS_SET);
  // Works because the sort values are the radio buttons' own control numbers.
  for (int32_t id : {SRT_SORT_SSP, SRT_SORT_DSN, SRT_SORT_TREND, SRT_SORT_QUANTITY}) mSetChecked(id, m_sort == id);
  const int page = m_page ? m_page->mCurrentPage() : 1;
  const int pages = m_page ? m_page->mPageCount() : 1;
  srt_set_text(m_pageText, std::to_string(page) + " of " + std::to_string(pages));
  mRefreshControl(SRT_PAGE_FIELD, false);
  // Pages count from 1: at "1 of 5" only Next and Last are enabled, at "5 of 5" only First and
  // Previous, and at "1 of 1" none.
  mEnableControl(SRT_FIRST, page > 1);
  mEnableControl(SRT_PREVIOUS, page > 1);
  mEnableControl(SRT_NEXT, page < pages);
  mEnableControl(SRT_LAST, page < pages);
  const bool any = mSelectedCount() > 0;
  mEnableControl(SRT_SAVE, any);
  mEnableControl(SRT_CLEAR, any);
}

// Makes the set the current choice but leaves loading to the next mReload, so it can also be
// called before the panel is shown. An empty set brings an alert and the all-spots mode; null
// changes nothing.
void SpotReviewTool::mSelectSet(AnalysisSet* set) {
  if (!set) return;
  const uint32_t count = set->mGetSpotCount();
  if (count == 0) {
    alert_show(kSrtEmptySet, kSrtEmptySetDetail, nullptr);
    m_mode = SRT_ALL_SPOTS;
    return;
  }
  // A set named "Up" reads "Up (1 spot)" or "Up (12 spots)". A long name can push the count past
  // the 40 characters that are kept.
  const std::string title = set->mGetName() + " (" + std::to_string(count) + " spot" + (count == 1 ? "" : "s") + ")";
  srt_set_text(m_setTitle, srt_cut(title, kSrtTitleChars));
  // mLoadSpots later finds the set's spots by this bit.
  set->mFlagMasterSpots(kSrtInSet);
  m_mode = SRT_ANALYSIS_SET;
  // The same mode with another set is a new load.
  m_loadedMode = SRT_MODE_NONE;
}

void SpotReviewTool::mChooseSet() {
  // Forces a load whatever the outcome, so choosing a different set while already in set mode
  // takes effect.
  m_loadedMode = SRT_MODE_NONE;
  if (aset_count_sets(m_experiment) <= 0) {
    alert_show(kSrtNoSets, m_item->mName().c_str(), nullptr);
    m_mode = SRT_ALL_SPOTS;
    return;
  }
  AnalysisSet* set = aset_choose_set(m_experiment, this, SRT_SET_FIELD);
  // Nothing chosen: the panel returns to all spots instead of keeping the earlier set.
  if (!set) {
    m_mode = SRT_ALL_SPOTS;
    return;
  }
  mSelectSet(set);
}

// Toggles, so picking the same spot a second time takes its mark away.
void SpotReviewTool::mShowSpot(int masterSpot) {
  if (!m_page) return;
  m_page->mToggleMark(masterSpot);
  mReload(true, true);
  // In set mode the picked spot may lie outside the list; its mark still changes, but there is no
  // page to turn to.
  if (std::find(m_spots.begin(), m_spots.end(), masterSpot) != m_spots.end()) m_page->mShowPageOfSpot(masterSpot);
  mUpdateControls();
}

// Leaves the clearing to the page if there is one, and otherwise clears the bits directly.
void SpotReviewTool::mClearSelections() {
  if (m_page) m_page->mClearMarks();
  else srt_clear_selection(m_masterSpots);
  if (m_page) m_page->mShowPage();
}

// Saves the marked spots as a new analysis set and audits it only once it exists. The marks stay,
// and the name and description are kept, cut to 40 and 60 characters, to be passed in at the next
// save.
void SpotReviewTool::mSaveSelections(const PlacementDesc* placement) {
  if (mSelectedCount() == 0) {
    alert_message(kSrtNoSelection, nullptr, placement);
    return;
  }
  AnalysisSet* set = m_experiment->mSaveSpotsAsAnalysisSet(kSrtSelected, placement, m_saveName, m_saveDescription);
  if (!set) return;
  const std::string name = set->mGetName();
  m_item->mAuditCommand(kSpotReviewCmd, kSrtAuditCommand, {"Save Selections", "Analysis Set: " + name});
  m_saveName = srt_cut(name, kSrtTitleChars);
  m_saveDescription = srt_cut(set->mGetDescription(), kSrtDescriptionChars);
}

// Only records the sort; mReload applies it. DSN switches the page's DSN labels on and SSP
// switches them off, while Trend and Quantity leave the labels as they were.
void SpotReviewTool::mSetSort(int32_t sort) {
  if (sort == SRT_SORT_DSN) {
    if (!m_masterSpots->mHasDsnGrid()) {
      alert_show(kSrtNoDsn, nullptr, nullptr);
      m_sort = SRT_SORT_SSP;
      mSetChecked(SRT_SORT_SSP, true);
      return;
    }
    if (m_page) m_page->m_flags |= QGP_FLAG_DSN_LABELS;
  } else if (sort == SRT_SORT_SSP && m_page) {
    m_page->m_flags &= ~uint32_t(QGP_FLAG_DSN_LABELS);
  }
  m_sort = sort;
}

// Each case changes state and falls through to the single mReload at the end. Identifiers without
// a case return early, so they cause no redraw.
int SpotReviewTool::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t id = event.ident;
  if (id == SRT_DONE) {
    // The object is gone after this, so the function must return at once without touching a
    // member.
    delete this;
    return PANEL_STOP;
  }
  try {
    switch (id) {
      case SRT_ALL_SPOTS: m_mode = SRT_ALL_SPOTS; break;
      case SRT_ANALYSIS_SET:
      case SRT_SET_CHOOSER: mChooseSet(); break;
      case SRT_SORT_SSP:
      case SRT_SORT_DSN:
      case SRT_SORT_TREND:
      case SRT_SORT_QUANTITY: mSetSort(id); break;
      case SRT_FIRST:
        if (m_page) m_page->m_currentPage = 1;
        break;
      case SRT_PREVIOUS:
        if (m_page) m_page->mPreviousPage();
        break;
      case SRT_NEXT:
        if (m_page) m_page->mNextPage();
        break;
      case SRT_LAST:
        if (m_page) m_page->m_currentPage = m_page->mPageCount();
        break;
      case SRT_SAVE: mSaveSelections(&placement); break;
      case SRT_CLEAR: mClearSelections(); break;
      case SRT_SELECT_IN_IMAGE:
        // Arms the mouse button only; the spot arrives later through cmd_spot_review_pick, which
        // hands it to mShowSpot.
        mouse_set_button_command(0, kSpotReviewPickCmd, nullptr, 0, nullptr);
        break;
      case SRT_OPTIONS:
        // At most one options dialog is open per tool; a second press raises it.
        if (m_optionsDialog) {
          m_optionsDialog->mRaiseWindow();
        } else {
          m_optionsDialog = new SpotReviewOptions(this);
          m_optionsDialog->mSetPlacement(&placement);
          m_optionsDialog->mShowDefault();
        }
        break;
      case SRT_HELP:
        if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kSpotReviewHelpTopic);
        break;
      default: return PANEL_GO_ON;
    }
    mReload(true, true);
  } catch (const CTLException& e) {
    // An analysis set whose spots are all unmatched: back to every spot.
    alert_show(e.text(), nullptr, &placement);
    if (m_mode != SRT_ALL_SPOTS) {
      m_mode = SRT_ALL_SPOTS;
      try {
        mReload(true, true);
      } catch (const CTLException&) {
        // Even the full list failed to load, so the alert already shown has to do and only the
        // controls are refreshed.
        mUpdateControls();
      }
    }
  }
  return PANEL_GO_ON;
}

// Passes a drag of the panel's size on to the graph area. A graph 500 wide with an offset of 40
// becomes 540; a negative offset shrinks it, but not below the least size.
int SpotReviewTool::mOnEvent14(ControlEvent&, PlacementDesc&) {
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  if (dx == 0 && dy == 0) return PANEL_GO_ON;
  int gw = 0, gh = 0;
  mGraphSize(&gw, &gh);
  mGrowControlWindow(SRT_GRAPH, Imgloc{0, 0}, Imgloc{std::max(gw + dx, kSrtMinGraphWidth), std::max(gh + dy, kSrtMinGraphHeight)});
  return PANEL_GO_ON;
}

// The item's spots may have changed, so both the load and the sort are forced. The page number is
// kept, and a failed load refreshes the controls without an alert.
void SpotReviewTool::mOnItemChanged(Wsitem*) {
  m_loadedMode = SRT_MODE_NONE;
  m_appliedSort = SRT_SORT_NONE;
  try {
    mReload(true, false);
  } catch (const CTLException&) {
    mUpdateControls();
  }
}

// A click in the graph window can change marks or the page, so the controls are refreshed on
// release. The event goes on to other handlers in every case.
int SpotReviewTool::mGraphEventHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = entry ? static_cast<SpotReviewTool*>(entry->owner) : nullptr;
  if (tool && event && event->type == PE_BUTTON_RELEASE) tool->mUpdateControls();
  return HANDLER_GO_ON;
}

// A resize changes how many plots fit on a page, so the page is built anew. It passes redraw as
// false, which keeps mReload from calling mShowPage inside a draw handler, and stops a load error
// here.
int SpotReviewTool::mGraphPostDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = entry ? static_cast<SpotReviewTool*>(entry->owner) : nullptr;
  if (!tool || !event || event->type != PE_RESIZE || tool->m_spots.empty() || !tool->m_page) return HANDLER_GO_ON;
  tool->mRecalculatePlots();
  try {
    tool->mReload(false, false);
  } catch (const CTLException&) {
    tool->mUpdateControls();
  }
  return HANDLER_GO_ON;
}

// ===========================================================================
// The options dialog

SpotReviewOptions::SpotReviewOptions(SpotReviewTool* tool) : m_tool(tool) {}

SpotReviewOptions::~SpotReviewOptions() {
  // Closing hands the page the options as they now are.
  if (m_tool) {
    m_tool->mGiveOptionsToPage();
    m_tool->mOptionsClosed();
  }
}

void SpotReviewOptions::mBuildControls() {
  mSetTitle(kSrtOptionsTitle);
  PanelBuilder b(this);
  b.mAddCheckBox(SRO_CENTER, ROW_NEW, "Center images on selected spot", 0);
  b.mAddCheckBox(SRO_HIGHLIGHT, ROW_NEW, "Highlight spot on images", 0);
  b.mAddCheckBox(SRO_CONFIGURE, ROW_NEW, "Configure windows on launch", 0);
  b.mAddCheckBox(SRO_AUTO_ZOOM, ROW_NEW, "Auto-zoom images", 0);
  b.mAddDoneButton(SRO_DONE, ROW_NEW, 0, kSrtButtonMargin);
  mSetDefaultControl(SRO_DONE);
}

// Reads the tool's options, not the check boxes, so the boxes also show what mSetOptions has
// adjusted.
void SpotReviewOptions::mUpdateControls() {
  if (!m_tool) return;
  const SpotReviewPrefs& o = m_tool->mOptions();
  mSetChecked(SRO_CENTER, o.center);
  mSetChecked(SRO_HIGHLIGHT, o.highlight);
  mSetChecked(SRO_CONFIGURE, o.configure);
  mSetChecked(SRO_AUTO_ZOOM, o.autoZoom);
  mEnableControl(SRO_AUTO_ZOOM, o.center);
}

// Flips the option in a copy and gives it to the tool at once, so a change works before Done is
// pressed. Only Done writes to the preferences; if the tool closes the dialog, the changes end
// with the tool.
int SpotReviewOptions::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (!m_tool) return PANEL_GO_ON;
  SpotReviewPrefs o = m_tool->mOptions();
  switch (event.ident) {
    case SRO_CENTER: o.center = !o.center; break;
    case SRO_HIGHLIGHT: o.highlight = !o.highlight; break;
    case SRO_CONFIGURE: o.configure = !o.configure; break;
    case SRO_AUTO_ZOOM: o.autoZoom = !o.autoZoom; break;
    case SRO_DONE: {
      auto& g = user_preferences().gel;
      const SpotReviewPrefs stored{g.pog_center, g.pog_highlight, g.pog_config, g.pog_auto_zoom};
      // The configuration files are written only when something differs from the stored values.
      if (!(stored == o)) {
        g.pog_center = o.center;
        g.pog_highlight = o.highlight;
        g.pog_config = o.configure;
        g.pog_auto_zoom = o.autoZoom;
        prefs_write_config_files(user_preferences(), true);
      }
      delete this;
      return PANEL_STOP;
    }
    default: return PANEL_GO_ON;
  }
  // mSetOptions may alter more than was clicked: turning centering off also clears auto-zoom,
  // which the refresh after it then shows.
  m_tool->mSetOptions(o);
  mUpdateControls();
  return PANEL_GO_ON;
}

// ===========================================================================
// The commands

namespace {

// Creates and shows the tool; null (after "Unable to plot") when it fails.
SpotReviewTool* srt_open(MatchSet* experiment, const PlacementDesc* placement, AnalysisSet* set) {
  // Stays null if the constructor throws, so the deletes below then do nothing. Once shown, the
  // tool belongs to itself and is deleted by its Done button.
  SpotReviewTool* tool = nullptr;
  try {
    tool = new SpotReviewTool(experiment, kSpotReviewCmd);
    // Before mShow, because the first load runs in mAfterOpen and has to find the set mode and the
    // flagged spots in place.
    if (set) tool->mSelectSet(set);
    tool->mShow(kSrtOpenFlags);
    return tool;
  } catch (const CTLException& e) {
    // A tool that fails while opening has already registered itself and restricted commands; its
    // destructor undoes both before the alert appears.
    delete tool;
    alert_show(kSrtUnable, e.text(), placement);
  } catch (...) {
    delete tool;
    alert_show(kSrtUnable, kSrtUnknownError, placement);
  }
  return nullptr;
}

}  // namespace

// Keeps to one tool per experiment: if one is open it is raised, and its choices and marks stay as
// they are.
int cmd_spot_review(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kSrtContext);
  if (!c || !c->mset) return -1;
  if (SpotReviewTool* tool = SpotReviewTool::mFindTool(c->mset)) {
    tool->mRaiseWindow();
    return 0;
  }
  return srt_open(c->mset, c->placement, nullptr) ? 0 : -1;
}

// Turns a click on a gel into a master spot and toggles its mark in the open tool. Each refusal
// returns -1, with an alert at the clicked point except when the context is unsuitable or the
// rubber band returns -1.
int cmd_spot_review_pick(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kSrtPickContext);
  if (!c || !c->mset || !c->win || !c->win->gc) return -1;
  Gvrwin* window = c->win;
  Crdbox box{};
  const Crdloc start{float(record->real.x), float(record->real.y)};
  const int band = vgi_rubber_band_world(window, window->gc, &box, start, 0);
  if (band == -1) return -1;
  PlacementDesc at{};
  at.mAtImagePoint(window, start);
  if (band == 0) {
    const Imgloc a = crd_real_to_pixel(box.first, window->gc->view.window);
    const Imgloc b = crd_real_to_pixel(box.last, window->gc->view.window);
    // Measured in pixels, so the limit does not depend on the zoom. A band of 6 by 6 still counts
    // as a click; 7 along either axis is a drag.
    if (std::abs(a.x - b.x) > kSrtDragPixels || std::abs(a.y - b.y) > kSrtDragPixels) {
      alert_message(kSrtDrag, nullptr, &at);
      return -1;
    }
  }
  GelSpots* gs = c->gel_spots ? c->gel_spots : gsp_of_window(window);
  const int spot = gs ? gsp_find_spot_near_bit(gs, CRealPoint(start.x, start.y), kSrtValidBitNumber) : -1;
  if (spot < 0) {
    alert_message(kSrtTooFar, nullptr, &at);
    return -1;
  }
  MatchSet* experiment = c->mset;
  int master = spot;
  // A spot on a member gel has its own numbering, so it is translated through the member's match
  // list; a spot on the master is used as it is.
  if (gs != experiment->mGetGelSpots(0)) {
    const int member = c->member;
    if (member <= 0 || !experiment->mGetMasterMatchList(member)) {
      alert_message(kSrtMemberNotMatched, nullptr, &at);
      return -1;
    }
    master = experiment->mMasterSpotOfMemberSpot(member, spot);
    GelSpots* ms = experiment->mGetGelSpots(0);
    // A match is not enough: the master spot it leads to must also carry the valid bit.
    if (master < 0 || !ms || !ms->mTestSpotFlags(master, kSrtValid)) {
      alert_message(kSrtSpotNotMatched, nullptr, &at);
      return -1;
    }
  }
  // With no tool open for the experiment, the pick has no effect and still returns 0.
  if (SpotReviewTool* tool = SpotReviewTool::mFindTool(experiment)) tool->mShowSpot(master);
  return 0;
}

// Walks back from the last set to the newest position that has spots and can be found by name.
// With three sets and an empty third, the second is opened. If that tool fails to open, the result
// is false and no earlier set is tried.
bool spot_review_start_on_last_set(MatchSet* experiment) {
  if (!experiment) return false;
  const ExperimentAnalysisSets* sets = experiment->mGetAnalysisSets();
  if (!sets) return false;
  for (int i = sets->mCount() - 1; i >= 0; --i) {
    const std::vector<int32_t>* spots = sets->mSpotList(i);
    if (!spots || spots->empty()) continue;
    AnalysisSet* set = aset_find_set_by_name(experiment, sets->mNameOf(i));
    if (!set) continue;
    return srt_open(experiment, nullptr, set) != nullptr;
  }
  return false;
}

namespace {

// Lets the experiment code start the review through an interface, without depending on this tool.
class SpotReviewLaunch : public ExperimentReviewServices {
 public:
  bool mStartSpotReview(MatchSet* experiment) override { return spot_review_start_on_last_set(experiment); }
};

}  // namespace

void spot_review_install() {
  skel_add_command_handler({kSpotReviewCmd, &cmd_spot_review, kSrtFlags});
  skel_add_command_handler({kSpotReviewPickCmd, &cmd_spot_review_pick, 0});
  // Static because its address is handed over and must stay valid after this function returns.
  static SpotReviewLaunch launch;
  experiment_set_review_services(&launch);
}
