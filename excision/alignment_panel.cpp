/*
 * Runs the panel in which a user matches a gel's analysis image to the cutter's camera image
 * before spots are cut. Control passes through three steps: a data box is placed and the camera
 * image turned, mPerformAlignment computes a camera position and confidence for the requested
 * cuts, and doubtful cuts are then visited or dragged. m_alignment, m_aligned, m_displayCropped
 * and the command on the alignment mouse button together tell which step is current, and drawing,
 * events and control states are derived from them. On Proceed the alignment moves to the placement
 * before the finish callback runs.
 */
#include "excision/alignment_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "excision/cut_overlaps.h"
#include "excision/excision_tool_options.h"
#include "excision/gel_placement.h"
#include "excision/gel_placement_manager.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/progress_panel.h"
#include "shell/install_paths.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/startup/startup.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_group.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr int kWideScreenAbove = 1401, kTallScreenAbove = 1000;
constexpr int kLargePane = 600;
constexpr int kNarrowPaneMargin = 100, kLowPaneMargin = 400;

}  // namespace

// The options are borrowed, not copied: mRead writes straight into the caller's object, which must
// outlive this one. A null pointer is refused here so that the other methods can dereference it
// unchecked.
CAlignmentPanelSettings::CAlignmentPanelSettings(AlignmentPanelOptions* options) : m_options(options) {
  if (!m_options) throw CTLException();
}

// A key that the section lacks takes the value of a freshly built AlignmentPanelOptions, not the
// value the options hold now, so a read replaces whatever was set before. The keys must stay the
// same as those in mWrite, or a saved choice is lost on the next load.
void CAlignmentPanelSettings::mRead(const CSettingsSection& s) {
  AlignmentPanelOptions& o = *m_options;
  const AlignmentPanelOptions defaults;
  o.draw_cut_area = s.mGetBool("drawCutArea", defaults.draw_cut_area);
  o.draw_cut_marks = s.mGetBool("drawCutMarks", defaults.draw_cut_marks);
  o.draw_overlaps = s.mGetBool("drawOverlaps", defaults.draw_overlaps);
  o.draw_point_pairs = s.mGetBool("drawPointPairs", defaults.draw_point_pairs);
  o.auto_zoom = s.mGetBool("autoZoomImage", defaults.auto_zoom);
  o.draw_multi_cuts = s.mGetBool("drawMultiCuts", defaults.draw_multi_cuts);
  o.draw_data_box = s.mGetBool("drawDataBox", defaults.draw_data_box);
  o.threshold = s.mGetDouble("confidence", defaults.threshold);
}

void CAlignmentPanelSettings::mWrite(CSettingsSection& s) const {
  const AlignmentPanelOptions& o = *m_options;
  s.mSetBool("drawCutArea", o.draw_cut_area);
  s.mSetBool("drawCutMarks", o.draw_cut_marks);
  s.mSetBool("drawOverlaps", o.draw_overlaps);
  s.mSetBool("drawPointPairs", o.draw_point_pairs);
  s.mSetBool("autoZoomImage", o.auto_zoom);
  s.mSetBool("drawMultiCuts", o.draw_multi_cuts);
  s.mSetBool("drawDataBox", o.draw_data_box);
  s.mSetDouble("confidence", o.threshold);
}

std::string CAlignmentPanelSettings::sPath() {
  return path_join(install_paths().user_prm_dir, kAlignmentSettingsFile);
}

// If the section cannot be loaded, mRead is skipped and the options keep their present values.
void CAlignmentPanelSettings::mLoad() {
  CSettingsSection section(kAlignmentSettingsSection, sPath());
  if (section.mLoad()) mRead(section);
}

// The section is loaded before it is written over, and the result is ignored, so that a load that
// reports failure does not stop the save.
void CAlignmentPanelSettings::mSave() const {
  CSettingsSection section(kAlignmentSettingsSection, sPath());
  section.mLoad();
  mWrite(section);
  section.mSave();
}

// Both limits join the formulas without a jump: a width of 1401 gives 1401 / 2 - 100 = 600 and a
// height of 1000 gives 1000 - 400 = 600, the fixed size used above them. A 1280 by 1024 screen
// gets panes of 540 by 600.
std::pair<int, int> alignment_pane_size(int screen_width, int screen_height) {
  const int w = screen_width > kWideScreenAbove ? kLargePane : screen_width / 2 - kNarrowPaneMargin;
  const int h = screen_height > kTallScreenAbove ? kLargePane : screen_height - kLowPaneMargin;
  return {w, h};
}

// Finds the first index at or after from whose confidence does not exceed the threshold; equality
// counts as unconfirmed. With confidences 0.75, 0.25, 0.5 and a threshold of 0.5, starting at 0
// gives 1, starting at 2 gives 2 and starting at 3 gives -1. A negative start is read as 0, so the
// -1 that stands for no current cut can be passed in.
int alignment_next_unconfirmed(const std::vector<float>& confidences, float threshold, int from) {
  for (int i = from < 0 ? 0 : from; i < int(confidences.size()); ++i)
    if (threshold >= confidences[std::size_t(i)]) return i;
  return -1;
}

// Proceed needs a question only while cuts at or below the threshold remain and the user has not
// yet jumped past the last of them.
bool alignment_proceed_asks(bool all_visited, int below) { return !all_visited && below > 0; }

std::string alignment_spot_text(int visited, int below) {
  return "Spot " + std::to_string(visited) + " of " + std::to_string(below);
}

// ---- the panel ----

namespace {

// Pane numbers are stored as the user value of the draw and event handlers and come back as
// entry->user, which is how one static handler tells the two panes apart.
constexpr int kPaneAnalysis = 0, kPaneCutter = 1;
constexpr int kSliderSteps = 100;
constexpr double kPercent = 100;
// Brings the tip radius into the world units in which cuts are drawn: a radius of 1.5 becomes 15.
constexpr float kTenthsPerMm = 10;
constexpr int kHelpTopic = 64009;
constexpr int kButtonGroup = 1;
constexpr int kNoGroup = 0;
constexpr int kModalClosed = 6;
// Close event flags: a close refused, and a close that tells nobody.
constexpr uint32_t kCloseRefused = 0x1000;
constexpr uint32_t kCloseQuietly = 0x2000;
// The drawing's colour tags.
constexpr int kDataBoxTag = 223;
constexpr int kDataBoxLineWidth = 3;
// Several marks share a tag on purpose of the display: 224 serves the cutting area, the cut marks
// and the visited cut, and 223 serves the data box and cuts above the threshold. Changing one
// constant leaves the others as they are.
constexpr int kCuttingAreaTag = 224;
constexpr int kCutMarkTag = 224;
constexpr int kCutMarkPixels = 3;
constexpr int kVisitedTag = 224;
constexpr int kLowTag = 221;
constexpr int kHighTag = 223;
constexpr int kDragMarkTag = 220;
constexpr int kDragCircleTag = 219;
constexpr int kDragMarkPanePixels = 4;
constexpr double kDragLabelReach = 1.2;
// The correlation window of a dragged cut (real units, half size).
constexpr float kDragCorrelationHalfWindow = 50;
// Icons of the flip and turn buttons.
constexpr int kFlipHIcon = 60, kFlipVIcon = 61, kRotateLeftIcon = 62, kRotate180Icon = 63;
// The view commands of the panes.
constexpr int32_t kViewEntire = 2041, kZoomBox = 2039, kGrab = 2116, kHideOverlays = 2100, kTransform = 2147,
                  kCrossSection = 2134;

constexpr const char* kStep1Detail =
    "1. If incorrect orientation, flip and/or rotate.\n2. Drag and drop the data area box in the camera image "
    "(right-hand pane) so that\n    it encloses exactly the same area as the analysis image (left-hand pane).\n3. "
    "Proceed to Step 2.";
constexpr const char* kConfirmDetail =
    "1. Using the Slider, set the minimum acceptable confidence.\n2. Zoom on a spot in analysis image if greater "
    "visibility is desired.\n3. Press 'Jump and confirm' button repeatedly to visit spots having unacceptable "
    "confidence.\n\nMANUAL Correction: You may drag any cut mark anytime on the cutter camera image\nto manually "
    "correct its auto-alignment.";
constexpr const char* kRepositionDetail =
    "Press NO to go back to the current alignment.\nPress YES to proceed to positioning of data area box.";
constexpr const char* kOverlapProgressText = "Cut Overlap Computation";
constexpr float kOverlapMinShare = 0.01f;

// Holds plain pointers without owning them. The constructor of a panel adds it and the destructor
// removes it, which keeps the list free of dead panels.
struct PanelModule {
  std::vector<CAlignmentPanel*> open;  // the living panels, the latest last
};
PanelModule& panel_module() {
  static PanelModule m;
  return m;
}

// Returns true for yes. An installed dialog hook takes precedence over the real alert, whose first
// button, numbered 0, is the yes answer.
bool ask(const char* message, const char* detail) {
  const AlignmentDialogs& d = alignment_dialogs();
  if (d.ask) return d.ask(message, detail);
  return alert_yes_no(message, detail, 0, nullptr) == 0;
}

void inform(const char* message, const char* detail) {
  const AlignmentDialogs& d = alignment_dialogs();
  if (d.inform) {
    d.inform(message, detail);
    return;
  }
  app_commands().mAlert(ALERT_INFO, message, detail, nullptr);
}

double distance(const CRealPoint& a, const CRealPoint& b) {
  return std::hypot(double(a.m_x) - b.m_x, double(a.m_y) - b.m_y);
}

void draw_cross(vgc* g, const CRealPoint& p, double r) {
  vgi_world_line(g, p.m_x - r, p.m_y, p.m_x + r, p.m_y);
  vgi_world_line(g, p.m_x, p.m_y - r, p.m_x, p.m_y + r);
}

void draw_real_rect(vgc* g, const CRealRect& r) { vgi_world_rect(g, r.m_left, r.m_bottom, r.m_right, r.m_top); }

// A rectangle of two corners, ordered.
CRealRect rect_of(const CRealPoint& a, const CRealPoint& b) {
  // The constructor takes top, left, right, bottom, and top is the larger y. Corners (5, 2) and
  // (1, 8) give top 8, left 1, right 5 and bottom 2, whichever corner comes first.
  return CRealRect(std::max(a.m_y, b.m_y), std::min(a.m_x, b.m_x), std::max(a.m_x, b.m_x), std::min(a.m_y, b.m_y));
}

// Travels through vgi_drag_world as an untyped pointer. Both members are borrowed from
// mStartCutDrag and are valid just while that call is running.
struct DragRecord {
  CAlignmentPanel* panel;
  CAlignedCut* cut;
};

// Shows what a drop at the pointer would give. The work is done on a copy of the cut, so a drag
// that is abandoned leaves the real one untouched; mStartCutDrag applies the final point itself. A
// correlation of 0.873 is shown as "Corr. 87".
int cut_drag_feedback(int phase, Gvrwin*, vgc* g, void* record, Crdloc* point) {
  if (phase != 1 || !point) return 0;
  auto* d = static_cast<DragRecord*>(record);
  CAlignedCut probe = *d->cut;
  const float correlation = d->panel->mDragCutTo(probe, CRealPoint(point->x, point->y));
  const vgc_color saved = vgi_set_color(g, kDragCircleTag);
  vgi_world_circle(g, point->x, point->y, kAlignmentPickRadius);
  char text[32];
  std::snprintf(text, sizeof text, "Corr. %d", int(std::lround(correlation * kPercent)));
  vgi_world_text(g, point->x + kDragLabelReach * kAlignmentPickRadius, point->y, text);
  vgi_restore_color(g, saved);
  return 0;
}

// Keeps the box as it was at the press together with the press point. The feedback and the final
// move both add the pointer's distance from start to this box, so rounding does not build up
// during the drag.
struct BoxDrag {
  CRealRect box;
  CRealPoint start;
};

int box_drag_feedback(int phase, Gvrwin*, vgc* g, void* record, Crdloc* point) {
  if (phase != 1 || !point) return 0;
  const auto* d = static_cast<const BoxDrag*>(record);
  const float dx = point->x - d->start.m_x, dy = point->y - d->start.m_y;
  const vgc_color saved = vgi_set_color(g, kDataBoxTag);
  vgi_world_rect(g, d->box.m_left + dx, d->box.m_bottom + dy, d->box.m_right + dx, d->box.m_top + dy);
  vgi_restore_color(g, saved);
  return 0;
}

}  // namespace

// Gives the most recently built panel that still exists, or null when there is none. The caller
// does not own it.
CAlignmentPanel* alignment_panel_open() {
  auto& open = panel_module().open;
  return open.empty() ? nullptr : open.back();
}

// Throws if the cutter, the placement or either of the placement's two items is missing, so later
// methods use them without a check. Registration in the open list is the last step: an exception
// before it leaves no pointer to a half-built panel behind.
CAlignmentPanel::CAlignmentPanel(CSpotCutter* cutter, CExcisionToolOptions* options, CGelPlacement* placement,
                                 bool several, AlignmentStageMap stage)
    : m_cutter(cutter), m_toolOptions(options), m_placement(placement), m_several(several), m_stage(std::move(stage)) {
  if (!m_cutter || !m_placement) throw CTLException();
  m_gelItem = m_placement->mGel();
  m_cutterItem = m_placement->mSubImageItem();
  if (!m_gelItem || !m_cutterItem) throw CTLException();
  // m_positions is filled in the order of m_requests, so one index addresses the same cut in both.
  // mPerformAlignment passes the two lists side by side and depends on this.
  m_requests = m_placement->mRequests();
  // A request given as a box is aligned at its centre.
  for (const CExcisionRequest& r : m_requests) m_positions.push_back(r.mGetCentre());
  m_settings.mLoad();
  panel_module().open.push_back(this);
}

// Saving may throw, and an exception must not leave a destructor, so a CTLException is swallowed
// here. The pane handlers carry this as their owner and have to go before the object does. The
// mouse button is released only if it still holds the data box command; a command chosen since
// then is left alone.
CAlignmentPanel::~CAlignmentPanel() {
  auto& open = panel_module().open;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  m_overlaps.reset();
  try {
    m_settings.mSave();
  } catch (const CTLException&) {
    // The display options stay as they were in the file.
  }
  mForgetPanes();
  if (mouse_get_button_command(kAlignmentMouseRow) == kPositionDataAreaCommand)
    mouse_assign_command(kAlignmentMouseRow, 0);
}

// The user pointer is handed back unchanged as the first argument of the callback; the panel does
// not look into it.
void CAlignmentPanel::mSetFinishCallback(FinishCallback callback, void* user) {
  m_finish = std::move(callback);
  m_user = user;
}

// Without a callback it returns 0 and the alignment is not handed over. On a Proceed the placement
// takes ownership first, so the callback already finds the alignment there, and m_alignment is
// null from then on.
int CAlignmentPanel::mFinish(int proceed) {
  if (!m_finish) return 0;
  if (proceed && m_placement && m_alignment) m_placement->mSetAlignment(std::move(m_alignment));
  return m_finish(m_user, proceed);
}

// Does its work once: after a full run m_overlapsComputed makes further calls return at once. A
// failure leaves the flag false, which keeps the overlap check box disabled and the overlaps
// undrawn.
void CAlignmentPanel::computeCutOverlaps() {
  if (!m_overlaps || m_overlapsComputed) return;
  vgi_busy_cursor();
  try {
    // Declared inside the try block so that the progress indicator is destroyed before the failure
    // message is shown.
    CProgressIndicator progress(true);
    progress.mSetText(kOverlapProgressText);
    progress.mOpen(nullptr, false);
    const int n = int(m_positions.size());
    for (int i = 0; i < n; ++i) {
      m_overlaps->mComputeOverlaps(m_positions[std::size_t(i)], kOverlapMinShare);
      progress.mSetCount(i + 1, n);
    }
    m_overlapsComputed = true;
  } catch (...) {
    inform(kAlignmentOverlapFailure, "");
  }
  // Placed after the catch so that the busy cursor is taken off on success and on failure alike.
  vgi_pop_cursor();
}

// ---- layout ----

void CAlignmentPanel::mBuildControls() {
  mSetTitle(kAlignmentTitle);
  // The screen as the window system has it, when start-up has not asked yet.
  if (gfx_screen_width() <= 0 || gfx_screen_height() <= 0) gfx_screen_size();
  const auto [pane_w, pane_h] = alignment_pane_size(gfx_screen_width(), gfx_screen_height());
  PanelBuilder root(this);
  PanelBuilder left = root.mAddFrame(0, ROW_NEW);
  left.mAddValueLabel(ALP_GEL_NAME, ROW_NEW, m_gelItem->mName().c_str(), kNoGroup);
  // Image windows of their own, which run the mouse commands.
  if (pel* area = left.mAddDrawingArea(ALP_ANALYSIS_PANE, ROW_NEW, pane_w, pane_h))
    area->window_flags |= PEL_WINDOW_GROUP_TILED;
  PanelBuilder views = left.mAddFrame(0, ROW_NEW);
  // The texts are the commands' menu lines; these stand in for a menu
  // without them.
  const struct {
    // The ident names the button and the code is the command whose menu text labels it. The
    // buttons are wired separately in mOnControlEvent, so a new row here needs a case there as
    // well.
    int32_t ident, code;
    const char* text;
  } commands[] = {{ALP_RESET_VIEWS, kViewEntire, "View Entire Image"}, {ALP_ZOOM_BOX, kZoomBox, "Zoom Box"},
                  {ALP_GRAB, kGrab, "Grab"},
                  {ALP_HIDE_OVERLAYS, kHideOverlays, "Hide Overlays"},
                  {ALP_TRANSFORM, kTransform, "Transform..."},
                  {ALP_CROSS_SECTION, kCrossSection, "Plot Cross-section"}};
  bool first = true;
  for (const auto& c : commands) {
    // A null or an empty menu text falls back to the fixed label, so a button is not left blank.
    const char* menu = fun_menu_text(c.code);
    views.mAddButton(c.ident, first ? ROW_NEW : ROW_SAME, menu && *menu ? menu : c.text, kNoGroup);
    first = false;
  }
  PanelBuilder right = root.mAddFrame(0, ROW_SAME);
  right.mAddValueLabel(ALP_CUTTER_LABEL, ROW_NEW, "Cutter camera image", kNoGroup);
  right.mAddLabel(ALP_DRAG_HINT, ROW_SAME, "You may drag cuts to correct positioning.");
  if (pel* area = right.mAddDrawingArea(ALP_CUTTER_PANE, ROW_NEW, pane_w, pane_h))
    area->window_flags |= PEL_WINDOW_GROUP_TILED;

  // The steps side by side under the panes, so that two panes fit a
  // 1280-pixel screen.
  PanelBuilder steps = root.mAddFrame(0, ROW_NEW);
  PanelBuilder first_steps = steps.mAddFrame(0, ROW_NEW);
  PanelBuilder step1 = first_steps.mAddTitledFrame(ALP_STEP1_FRAME, ROW_NEW, "Step 1 - Place data box", 0);
  step1.mAddButton(ALP_REPOSITION, ROW_NEW, "Reposition", kButtonGroup);
  step1.mAddIconButton(ALP_FLIP_H, ROW_NEW, "Horizontal Flip", kFlipHIcon, kNoGroup);
  step1.mAddIconButton(ALP_FLIP_V, ROW_SAME, "Vertical Flip", kFlipVIcon, kNoGroup);
  step1.mAddIconButton(ALP_ROTATE_LEFT, ROW_SAME, "Rotate 90 Left", kRotateLeftIcon, kNoGroup);
  step1.mAddIconButton(ALP_ROTATE_180, ROW_SAME, "Rotate 180", kRotate180Icon, kNoGroup);
  PanelBuilder step2 = first_steps.mAddTitledFrame(ALP_STEP2_FRAME, ROW_NEW, "Step 2 - Perform alignment", 0);
  step2.mAddButton(ALP_AUTO, ROW_NEW, "Auto", kButtonGroup);
  step2.mAddButton(ALP_MANUAL, ROW_SAME, "Manual", kButtonGroup);
  PanelBuilder step3 = steps.mAddTitledFrame(ALP_STEP3_FRAME, ROW_SAME, "Step 3 - Confirm alignment", 0);
  step3.mAddButton(ALP_JUMP, ROW_NEW, "Jump and confirm", kButtonGroup);
  // The text fields show the panel's own character arrays. Writing to such an array changes
  // nothing on the screen until mRefreshControl is called for the field, as mUpdateControls and
  // mJumpAndConfirm do.
  step3.mAddTextField(ALP_SPOT_TEXT, ROW_SAME, m_spotText, int(sizeof m_spotText), kTextChars / 2, false, false,
                      false);
  step3.mAddLabel(ALP_THRESHOLD_LABEL, ROW_NEW, "Confidence threshold");
  // The range is one more than the number of steps because both ends are values: 0 to 100 percent
  // makes 101 positions.
  m_slider = ScrollRange{int16_t(kSliderSteps + 1), 1, 0, 0, 0, 1, 10};
  step3.mAddHorizontalScrollBar(ALP_THRESHOLD, ROW_NEW, &m_slider);
  step3.mAddTextField(ALP_THRESHOLD_TEXT, ROW_SAME, m_thresholdText, int(sizeof m_thresholdText), 4, false, false,
                      false);
  step3.mAddLabel(ALP_BELOW_LABEL, ROW_NEW, "Cuts below threshold");
  step3.mAddTextField(ALP_BELOW, ROW_SAME, m_belowText, int(sizeof m_belowText), 5, false, false, false);
  step3.mAddLabel(ALP_TOTAL_LABEL, ROW_NEW, "Total cuts");
  step3.mAddTextField(ALP_TOTAL, ROW_SAME, m_totalText, int(sizeof m_totalText), 5, false, false, false);
  PanelBuilder options = steps.mAddTitledFrame(ALP_OPTIONS_FRAME, ROW_SAME, "Options", 0);
  options.mAddCheckBox(ALP_SHOW_CROPPED, ROW_NEW, "Display cropped image", kNoGroup);
  options.mAddButton(ALP_COMPUTE_OVERLAPS, ROW_NEW, "Compute cut overlaps", kNoGroup);
  options.mAddCheckBox(ALP_DRAW_OVERLAPS, ROW_SAME, "Cut overlaps", kNoGroup);
  options.mAddCheckBox(ALP_CUT_MARKS, ROW_NEW, "Cut marks", kNoGroup);
  options.mAddCheckBox(ALP_MATCHES, ROW_SAME, "Matches", kNoGroup);
  options.mAddCheckBox(ALP_AUTO_ZOOM, ROW_SAME, "Auto-zoom", kNoGroup);
  options.mAddCheckBox(ALP_CUT_AREA, ROW_NEW, "Cut area", kNoGroup);
  options.mAddCheckBox(ALP_MULTI_CUTS, ROW_SAME, "Multiple cuts", kNoGroup);
  options.mAddCheckBox(ALP_DATA_BOX, ROW_SAME, "Data box", kNoGroup);
  PanelBuilder buttons = steps.mAddFrame(0, ROW_SAME);
  buttons.mAddButton(ALP_PROCEED, ROW_NEW, "Proceed...", kButtonGroup);
  // Exists only for a cutter that has hydration; mUpdateControls decides whether it can be
  // pressed.
  if (m_cutter->mHasHydration()) buttons.mAddButton(ALP_HYDRATE, ROW_SAME, "Hydrate now", kButtonGroup);
  buttons.mAddCancelButton(ALP_CANCEL, ROW_SAME, kButtonGroup, 0);
  buttons.mAddHelpButton(ALP_HELP, ROW_SAME, kButtonGroup, 0);
  mSetCancelControl(ALP_CANCEL);
}

void CAlignmentPanel::mAfterOpen() {
  // A full refresh of a control comes here again: the panes are set up once.
  if (m_opened) return;
  // Set before mOnOpened runs, so that a refresh caused by the setup itself does not start it a
  // second time.
  m_opened = true;
  mOnOpened();
}

// ---- the panes ----

namespace {
// A tiled drawing area carries a window group, and the image lives in the group's first member. An
// area without a group is its own image window, and null stays null.
Gvrwin* pane_window(Gvrwin* area) { return area && area->group ? area->group->mMember(0) : area; }
}  // namespace

// May be called as often as needed: a handler is added only where it is not found already. It is
// called again after steps that can change a window's handlers, such as assigning an item or
// hiding overlays, and at the end of mUpdateControls.
void CAlignmentPanel::mInstallHandlers() {
  const std::pair<Gvrwin*, int> panes[] = {{m_analysisPane, kPaneAnalysis}, {m_cutterPane, kPaneCutter}};
  for (const auto& [window, value] : panes) {
    if (!window) continue;
    if (!window->mFindDrawHandler(&sDraw, this)) window->mAddDrawHandler(&sDraw, this, value);
    if (!window->mFindEventHandler(&sEvent, this)) window->mPushEventHandler(&sEvent, this, value);
  }
}

void CAlignmentPanel::mRedrawPanes() {
  if (m_analysisPane) skel_redraw_all(m_analysisPane);
  if (m_cutterPane) skel_redraw_all(m_cutterPane);
}

// Assigning an item also discards the current zoom, since the view is reset for the new image. The
// handlers are put back afterwards in case the assignment dropped them.
void CAlignmentPanel::mShowCutterItem(Wsitem* item) {
  if (!m_cutterPane || !item) return;
  m_cutterPane->mAssignItem(item, SLOT_CLAIM_WATCH, SLOT_CURRENT);
  panel_reset_image_view(m_cutterPane);
  mInstallHandlers();
}

void CAlignmentPanel::mOnOpened() {
  // While this flag is set mDraw returns at once, so an expose that arrives halfway does not draw
  // from panes and an alignment that are not ready.
  m_updating = true;
  m_analysisPane = pane_window(mGetControlWindow(ALP_ANALYSIS_PANE));
  {
    // The block ends the image access before the item is assigned to the pane. The frame spans
    // pixel 0 to the last pixel: an image 800 wide and 600 high gives top 599, left 0, right 799,
    // bottom 0, converted to real units.
    const ImageAccess analysis(m_gelItem);
    const CImageSize n = analysis.mPixelCounts();
    m_analysisFrame = analysis.mPixelRectToRealRect(CImageRect(int(n.m_height) - 1, 0, int(n.m_width) - 1, 0));
  }
  m_cutterPane = pane_window(mGetControlWindow(ALP_CUTTER_PANE));
  if (m_analysisPane) {
    m_analysisPane->mAssignItem(m_gelItem, SLOT_CLAIM_WATCH, SLOT_CURRENT);
    panel_reset_image_view(m_analysisPane);
  }
  mInstallHandlers();
  // The overlaps need the gel's spots and its gel image.
  Wsitem* spots = m_gelItem->mType() == WS_KIND_GAUSSIAN ? m_gelItem : m_gelItem->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  Wsitem* image = m_gelItem->mType() == WS_KIND_FILTERED ? m_gelItem : m_gelItem->mFindRelated(WS_KIND_FILTERED, 0, 0);
  // The filtered image may be related to the spots rather than to the gel item itself, so the
  // search is repeated from there.
  if (spots && !image) image = spots->mFindRelated(WS_KIND_FILTERED, 0, 0);
  // If either part is missing, m_overlaps stays null and computeCutOverlaps does nothing; the rest
  // of the panel works without it.
  if (spots && image && spots->mGetGelSpots() && image->mGetGelImage()) {
    try {
      m_overlaps = std::make_unique<CCutOverlapCalculator>(spots->mGetGelSpots(), image->mGetGelImage(),
                                                           kAlignmentPickRadius);
    } catch (const CTLException&) {
      m_overlaps.reset();
    }
    m_overlapsComputed = false;
  }
  mStartDataBoxStep();
  m_updating = false;
  mUpdateControls();
}

// This command on the button also serves as the sign that the box is being placed: mDraw,
// mReposition and mUpdateControls test for it. Choosing another mouse command therefore disables
// the flip, turn, Auto and Manual buttons.
void CAlignmentPanel::mAssignDataBoxDrag() { mouse_assign_command(kAlignmentMouseRow, kPositionDataAreaCommand); }

// Moves the pointer to the middle of the box as it is shown now, so the flags that mShownDataBox
// reads must be up to date before the call.
void CAlignmentPanel::mWarpToDataBox() {
  if (!m_cutterPane || !m_cutterPane->gc || !m_alignment) return;
  const CRealRect box = mShownDataBox();
  vgi_warp_cursor(m_cutterPane->gc, (box.m_left + box.m_right) / 2, (box.m_top + box.m_bottom) / 2);
}

// Enters step 1 from a clean state: the old alignment is dropped, the camera item is shown
// uncropped and a new alignment is built on the two items. m_aligned must be false here, or
// mMoveDataBox would refuse to move the box.
void CAlignmentPanel::mStartDataBoxStep() {
  m_updating = true;
  m_aligned = false;
  m_alignment.reset();
  m_displayCropped = false;
  mShowCutterItem(m_cutterItem);
  m_alignment = std::make_unique<CImageAlignment>(m_gelItem, m_cutterItem);
  const ImageAccess analysis(m_gelItem);
  const ImageAccess camera(m_cutterItem);
  // The instructions appear if the camera image has more pixels than the analysis image in at
  // least one direction. An analysis image of 1000 by 1000 with a camera image of 1000 by 1200
  // brings them up; two images of equal size do not.
  if (analysis.mPixelCounts().m_width < camera.mPixelCounts().m_width ||
      analysis.mPixelCounts().m_height < camera.mPixelCounts().m_height)
    inform(kAlignmentStep1Message, kStep1Detail);
  if (m_analysisPane) panel_reset_image_view(m_analysisPane);
  // Cleared before the redraw below, which would otherwise draw no box.
  m_updating = false;
  mWarpToDataBox();
  mAssignDataBoxDrag();
  mRedrawPanes();
}

// Without an alignment both counts are zero. The threshold is narrowed to float just as in
// mJumpAndConfirm and mDraw, so that the count, the search and the colours compare against the
// same value.
void CAlignmentPanel::mSetCounts() {
  if (!m_alignment) {
    m_below = m_above = 0;
    return;
  }
  const auto [below, above] = m_alignment->mCountByConfidence(float(m_options.threshold));
  m_below = below;
  m_above = above;
}

void CAlignmentPanel::mPerformAlignment() {
  if (!m_alignment) return;
  // The data box is applied to the working copy, so the copy has to be made first. If either step
  // fails the panel stays in step 1.
  if (!m_alignment->mMakeWorkingCopy() || !m_alignment->mApplyDataBox()) return;
  m_displayCropped = true;
  // While busy, mUpdateControls disables Cancel, Hydrate and Reposition and leaves the remaining
  // controls alone. The flag has to be cleared on both ways out, or the panel could not be
  // cancelled any more.
  m_busy = true;
  mUpdateControls();
  const bool aligned = m_alignment->mAutoAlign();
  // m_aligned stays false and the mouse command is not changed, so the box can be moved or turned
  // and the alignment tried again.
  if (!aligned) {
    m_busy = false;
    mShowCutterItem(m_displayCropped ? m_alignment->mCopyItem() : m_cutterItem);
    mUpdateControls();
    return;
  }
  // These point into m_requests, which must not change size while the list is in use.
  std::vector<const CExcisionRequest*> requests;
  for (const CExcisionRequest& r : m_requests) requests.push_back(&r);
  // Leaves no cuts of an earlier run in the list before the new ones are computed.
  m_alignment->mCuts().clear();
  m_alignment->mAlignCuts(m_positions, requests);
  m_busy = false;
  mSetCounts();
  // Takes the data box command off the button. Once m_aligned is set, a press in the cutter pane
  // is offered to sEvent for dragging cuts.
  mouse_assign_command(kAlignmentMouseRow, 0);
  m_aligned = true;
  mShowCutterItem(m_alignment->mCopyItem());
  // The confirmation round starts over: the next jump searches from the first cut, and Proceed
  // asks again if cuts lie below the threshold.
  m_currentCut = m_alignment->mCuts().empty() ? -1 : 0;
  m_justVisited = -1;
  m_visited = 0;
  m_allVisited = false;
  mUpdateControls();
  // Cuts outside the reachable area bring up a message, but the alignment is kept and the user may
  // go on.
  if (!mCheckCutsInArea()) inform(kAlignmentOutsideMessage, kAlignmentOutsideDetail);
  // The instructions for confirming are shown once in the life of a panel, and only after an
  // automatic alignment.
  if (m_alignment->mAutoMode() && !m_helpShown) {
    m_helpShown = true;
    inform(kAlignmentConfirmMessage, kConfirmDetail);
  }
  mUpdateControls();
}

// Returns false at the first main or additional cut position that the stage check rejects. It also
// returns true when nothing can be checked, that is without an alignment, a stage check or a
// sub-image, so true does not prove that the cuts can be reached.
bool CAlignmentPanel::mCheckCutsInArea() {
  if (!m_alignment || !m_stage.check_image_position) return true;
  ImageAccess* sub = m_placement->mSubImage();
  if (!sub) return true;
  const CRealPoint offset(m_placement->mOffsetX(), m_placement->mOffsetY());
  auto passes = [&](const CRealPoint& camera) {
    // Camera positions lack the placement's offset, which is added before the conversion to
    // pixels. The cutting area in mDraw goes the other way and subtracts it.
    const CRealPoint pixel = sub->mRealToPixelF(CRealPoint(camera.m_x + offset.m_x, camera.m_y + offset.m_y));
    return m_stage.check_image_position(pixel);
  };
  for (const CAlignedCut& cut : m_alignment->mCuts()) {
    if (!passes(cut.m_cutterPosition)) return false;
    for (const CRealPoint& p : cut.m_cutterPoints)
      if (!passes(p)) return false;
  }
  return true;
}

// Every press visits the next cut at or below the threshold. With confidences 0.75, 0.25, 0.875,
// 0.125 and a threshold of 0.5, the first press goes to index 1, the second to index 3, and the
// third finds none, sets m_allVisited and starts over at 0. Visiting the last doubtful cut is thus
// not enough; one more press ends the round.
void CAlignmentPanel::mJumpAndConfirm() {
  if (!m_alignment) return;
  // Collected anew on each press because dragging a cut changes its confidence.
  std::vector<float> confidences;
  for (const CAlignedCut& c : m_alignment->mCuts()) confidences.push_back(c.m_confidence);
  const int next = alignment_next_unconfirmed(confidences, float(m_options.threshold), m_currentCut);
  if (next < 0) {
    m_allVisited = true;
    m_spotText[0] = 0;
    mRefreshControl(ALP_SPOT_TEXT, false);
    inform(kAlignmentAllVisitedMessage, kAlignmentAllVisitedDetail);
    m_visited = 0;
    m_currentCut = m_alignment->mCuts().empty() ? -1 : 0;
    m_justVisited = -1;
    mRedrawPanes();
    return;
  }
  ++m_visited;
  std::snprintf(m_spotText, sizeof m_spotText, "%s", alignment_spot_text(m_visited, m_below).c_str());
  mRefreshControl(ALP_SPOT_TEXT, false);
  const CAlignedCut& cut = m_alignment->mCuts()[std::size_t(next)];
  // Set before the views move, so that the redraws show this cut in the visited colour.
  m_justVisited = next;
  if (m_analysisPane && m_analysisPane->gc) {
    vgc* g = m_analysisPane->gc;
    const Crdloc centre{cut.m_gelPosition.m_x, cut.m_gelPosition.m_y};
    // With auto-zoom the analysis view jumps to a fixed scale; without it the present scale is
    // kept and only the centre moves.
    const Crdscale scale = m_options.auto_zoom ? Crdscale{float(kAlignmentZoomScale), float(kAlignmentZoomScale)}
                                               : view_pixel_size(g);
    panel_set_view_or_fit(g, scale, centre, panel_slot_aspect(m_analysisPane));
  }
  if (m_cutterPane && m_cutterPane->gc) {
    vgc* g = m_cutterPane->gc;
    const CRealPoint shown = mShownPosition(cut);
    panel_set_view_or_fit(g, view_pixel_size(g), Crdloc{shown.m_x, shown.m_y}, panel_slot_aspect(m_cutterPane));
  }
  // The next search begins behind this cut. The value may equal the number of cuts, which the
  // search takes as nothing left.
  m_currentCut = next + 1;
  mRedrawPanes();
}

// Converts the stored camera position into the coordinates of the image now in the cutter pane,
// cropped or uncropped. Drawing, picking and jumping all go through here, so they agree on where a
// cut is.
CRealPoint CAlignmentPanel::mShownPosition(const CAlignedCut& cut) const {
  if (!m_alignment) return cut.m_cutterPosition;
  return cut.mDisplayPosition(m_alignment->mOrientation(), m_displayCropped ? 1 : 0);
}

// Stores the position under the pointer in the cut and computes its confidence afresh. The shown
// point is first turned into a camera position and then into cropped coordinates, since the
// correlation compares the gel position with a point in the cropped image. Without an alignment it
// returns 0 and leaves the cut unchanged.
float CAlignmentPanel::mDragCutTo(CAlignedCut& cut, const CRealPoint& shown) {
  if (!m_alignment) return 0;
  const CImageOrientation& o = m_alignment->mOrientation();
  cut.mSetCutterPosition(o, shown, m_displayCropped ? 1 : 0);
  const CRealPoint cropped = o.mToOriented(cut.m_cutterPosition, true);
  cut.m_confidence = float(m_alignment->mCorrelate(cut.m_gelPosition, cropped, kDragCorrelationHalfWindow));
  return cut.m_confidence;
}

// Returns false if the press hits no cut, so that the caller can let other handlers have it. A
// true result means that the press was used, even if the drag was then abandoned.
bool CAlignmentPanel::mStartCutDrag(Gvrwin* window, vgc* g, const CRealPoint& at) {
  if (!m_alignment || window != m_cutterPane) return false;
  std::vector<CAlignedCut>& cuts = m_alignment->mCuts();
  int nearest = -1;
  double best = kAlignmentPickRadius;
  for (int i = 0; i < int(cuts.size()); ++i) {
    const double d = distance(mShownPosition(cuts[std::size_t(i)]), at);
    // The limit shrinks to the best distance so far, starting from the pick radius. Because
    // equality passes, the later of two cuts at the same distance is taken, and it is also the one
    // drawn on top.
    if (d <= best) best = d, nearest = i;
  }
  if (nearest < 0) return false;
  // mDraw leaves this cut out while it is being dragged, so the old mark does not stay under the
  // moving one.
  m_dragged = nearest;
  CAlignedCut& cut = cuts[std::size_t(nearest)];
  if (m_analysisPane && m_analysisPane->gc) {
    vgc* ag = m_analysisPane->gc;
    const vgc_color saved = vgi_set_color(ag, kDragMarkTag);
    // The ring stands four screen pixels outside the tip circle at whatever zoom: with 2 units per
    // pixel and a tip radius of 1.5 it is 4 * 2 + 15 = 23 units. It is drawn directly and
    // disappears with the redraw at the end.
    const double r = kDragMarkPanePixels * view_pixel_size(ag).x + m_toolOptions->mGetTipRadius() * kTenthsPerMm;
    vgi_world_circle(ag, cut.m_gelPosition.m_x, cut.m_gelPosition.m_y, r);
    vgi_restore_color(ag, saved);
  }
  // The record points into the vector of cuts, so the list must not grow or shrink until the drag
  // is over.
  DragRecord record{this, &cut};
  Crdloc point{at.m_x, at.m_y};
  // Zero means that the drag was completed. With another result the cut keeps its old position and
  // confidence.
  if (vgi_drag_world(window, g, &point, &cut_drag_feedback, &record, 0, 0) == 0)
    mDragCutTo(cut, CRealPoint(point.x, point.y));
  // Reset before the redraw, or the dropped cut would be missing from both panes.
  m_dragged = -1;
  mSetCounts();
  mRedrawPanes();
  mUpdateControls();
  return true;
}

// Brings the cutter pane to the place that matches the centre of the analysis view, at the
// analysis view's scale. The refined position comes in cropped coordinates and is turned back to
// the camera's when the uncropped image is shown.
void CAlignmentPanel::mFollowAnalysisView() {
  if (!m_alignment || !m_analysisPane || !m_analysisPane->gc || !m_cutterPane || !m_cutterPane->gc) return;
  const Crdloc centre = view_centre(m_analysisPane->gc);
  auto [cropped, confidence] = m_alignment->mRefinePosition(CRealPoint(centre.x, centre.y));
  (void)confidence;
  CRealPoint target = cropped;
  if (!m_displayCropped) target = m_alignment->mOrientation().mToCamera(cropped, true);
  const Crdloc old_centre = view_centre(m_cutterPane->gc);
  panel_move_view(m_cutterPane->gc, Crdloc{target.m_x, target.m_y}, old_centre, m_cutterPane,
                  view_pixel_size(m_analysisPane->gc));
}

CRealRect CAlignmentPanel::mShownDataBox() const {
  if (!m_alignment) return {};
  const CRealRect r = m_alignment->mDataBoxRect();
  // Before the alignment the shown camera image and the box have the same orientation, so the box
  // needs no conversion.
  if (!m_aligned && !m_displayCropped) return r;
  const CImageOrientation& o = m_alignment->mOrientation();
  if (m_displayCropped) {
    // Cropped coordinates: the oriented box less the crop origin.
    return CRealRect(float(r.m_top + o.fy), float(r.m_left + o.fx), float(r.m_right + o.fx),
                     float(r.m_bottom + o.fy));
  }
  // Once aligned, the uncropped image is shown as it was acquired, so the corners are turned back.
  // A flip or a turn can exchange them, which is why rect_of puts them in order again.
  return rect_of(o.mToCamera(CRealPoint(r.m_left, r.m_bottom), false),
                 o.mToCamera(CRealPoint(r.m_right, r.m_top), false));
}

// Later parts are painted over earlier ones: data box, cutting area, cut marks, aligned cuts,
// overlaps. Each part restores the colour it found, so one can be skipped without affecting the
// next.
void CAlignmentPanel::mDraw(vgc* g, int pane) {
  if (!g || m_updating) return;
  const bool box_drag = mouse_get_button_command(kAlignmentMouseRow) == kPositionDataAreaCommand;
  // While the box is being placed it is shown whatever the option says; the option counts only
  // after the alignment.
  if (m_alignment && (box_drag || (m_aligned && m_options.draw_data_box))) {
    const vgc_color saved = vgi_set_color(g, kDataBoxTag);
    const int width = vgi_set_line_width(g, kDataBoxLineWidth);
    if (pane == kPaneCutter) {
      draw_real_rect(g, mShownDataBox());
    } else {
      // The box has to enclose the same area as the whole analysis image, so this pane shows the
      // image's full frame as the counterpart.
      draw_real_rect(g, m_analysisFrame);
    }
    vgi_set_line_width(g, width);
    vgi_restore_color(g, saved);
  }
  if (pane == kPaneCutter && m_options.draw_cut_area && m_alignment && m_stage.stage_to_image_rect &&
      !m_cutter->mImageIsCuttingArea()) {
    ImageAccess* sub = m_placement->mSubImage();
    try {
      // The cutting area goes from stage to image pixels, then to real units, then loses the
      // placement's offset to become camera coordinates. It is drawn last as an ordered rectangle
      // because these steps may exchange its corners.
      const CRealRect px = m_stage.stage_to_image_rect(m_cutter->mGetCuttingArea());
      if (sub) {
        const CRealPoint offset(m_placement->mOffsetX(), m_placement->mOffsetY());
        CRealPoint a = sub->mPixelToRealF(CRealPoint(px.m_left, px.m_bottom));
        CRealPoint b = sub->mPixelToRealF(CRealPoint(px.m_right, px.m_top));
        a = CRealPoint(a.m_x - offset.m_x, a.m_y - offset.m_y);
        b = CRealPoint(b.m_x - offset.m_x, b.m_y - offset.m_y);
        const CImageOrientation& o = m_alignment->mOrientation();
        // Turning is left out in one case only, the uncropped image after an alignment, which is
        // shown as acquired.
        if (m_displayCropped || !m_aligned) {
          a = o.mToOriented(a, m_displayCropped);
          b = o.mToOriented(b, m_displayCropped);
        }
        const vgc_color saved = vgi_set_color(g, kCuttingAreaTag);
        draw_real_rect(g, rect_of(a, b));
        vgi_restore_color(g, saved);
      }
    } catch (const CTLException&) {
      // Without the cutter's calibration the area is left out.
    }
  }
  if (pane == kPaneAnalysis && m_options.draw_cut_marks) {
    const vgc_color saved = vgi_set_color(g, kCutMarkTag);
    // A radius in pixels keeps the marks the same size on the screen at any zoom, unlike the
    // aligned cuts below, which show the true tip radius.
    const double r = kCutMarkPixels * view_pixel_size(g).x;
    for (const CRealPoint& p : m_positions) vgi_world_circle(g, p.m_x, p.m_y, r);
    vgi_restore_color(g, saved);
  }
  if (m_alignment && m_options.draw_point_pairs) {
    const double r = m_toolOptions->mGetTipRadius() * kTenthsPerMm;
    const std::vector<CAlignedCut>& cuts = m_alignment->mCuts();
    for (int i = 0; i < int(cuts.size()); ++i) {
      if (i == m_dragged) continue;
      const CAlignedCut& c = cuts[std::size_t(i)];
      // The visited cut keeps its own colour even if its confidence is low. For the others a
      // confidence equal to the threshold counts as low, as in alignment_next_unconfirmed.
      const int tag = i == m_justVisited ? kVisitedTag
                                         : (float(m_options.threshold) >= c.m_confidence ? kLowTag : kHighTag);
      const vgc_color saved = vgi_set_color(g, tag);
      const CRealPoint p = pane == kPaneCutter ? mShownPosition(c) : c.m_gelPosition;
      vgi_world_circle(g, p.m_x, p.m_y, r);
      draw_cross(g, p, r);
      if (m_options.draw_multi_cuts) {
        const CImageOrientation& o = m_alignment->mOrientation();
        const std::vector<CRealPoint>& more = pane == kPaneCutter ? c.m_cutterPoints : c.m_gelPoints;
        for (const CRealPoint& q : more) {
          const CRealPoint shown = pane == kPaneCutter && m_displayCropped ? o.mToOriented(q, true) : q;
          draw_cross(g, shown, r);
        }
      }
      vgi_restore_color(g, saved);
    }
  }
  if (pane == kPaneAnalysis && m_options.draw_overlaps && m_overlaps && m_overlapsComputed) m_overlaps->mDrawOverlaps(g);
}

// Draws and then lets the other handlers go on. Only a full redraw of the analysis pane moves the
// cutter view along; an expose merely repaints, so uncovering a window does not shift the other
// pane.
int CAlignmentPanel::sDraw(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CAlignmentPanel*>(entry->owner);
  if (!panel || (event->type != PE_REDRAW && event->type != PE_EXPOSE)) return HANDLER_GO_ON;
  panel->mDraw(event->gc, entry->user);
  if (entry->user == kPaneAnalysis && panel->m_aligned && event->type == PE_REDRAW) panel->mFollowAnalysisView();
  return HANDLER_GO_ON;
}

// Takes a press other than the right button in the cutter pane, and only after the alignment. The
// event is stopped if a cut was picked up; otherwise it goes on, so that a mouse command such as
// zoom or grab still works on empty ground.
int CAlignmentPanel::sEvent(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CAlignmentPanel*>(entry->owner);
  if (!panel || event->type != PE_BUTTON_PRESS || event->mIsRightButton()) return HANDLER_GO_ON;
  if (entry->user != kPaneCutter || !panel->m_aligned) return HANDLER_GO_ON;
  return panel->mStartCutDrag(event->window, event->gc, CRealPoint(event->real.x, event->real.y)) ? HANDLER_STOP
                                                                                                  : HANDLER_GO_ON;
}

// Runs the data box command. It returns 0 when the press was dealt with, including the message for
// a press in the analysis pane, and -1 when it does not apply or the drag was abandoned. Once
// aligned, the box is fixed.
int CAlignmentPanel::mMoveDataBox(CommandRecord* record) {
  if (!m_alignment || !record || !record->window || m_aligned) return -1;
  if (record->window == m_analysisPane) {
    inform(kDataBoxOnAnalysisText, "");
    return 0;
  }
  if (record->window != m_cutterPane) return -1;
  // The box follows the pointer from the press.
  BoxDrag drag{mShownDataBox(), CRealPoint(record->real.x, record->real.y)};
  Crdloc point = record->real;
  vgc* g = record->gc ? record->gc : record->window->gc;
  if (vgi_drag_world(record->window, g, &point, &box_drag_feedback, &drag, 0, 0) != 0) return -1;
  const float dx = point.x - drag.start.m_x, dy = point.y - drag.start.m_y;
  const Crdbox box{{drag.box.m_left + dx, drag.box.m_bottom + dy}, {drag.box.m_right + dx, drag.box.m_top + dy}};
  const ImageAccess camera(m_cutterItem);
  // Just one corner is converted and rounded, and the old size is added to it, so that repeated
  // moves cannot change the size by a pixel. The bounds are inclusive: a box 200 wide that lands
  // on xmin 40 gets xmax 40 + 200 - 1 = 239.
  const CRealPoint low = camera.mRealToPixelF(CRealPoint(std::min(box.first.x, box.last.x),
                                                         std::min(box.first.y, box.last.y)));
  const AlignPixelBox old = m_alignment->mDataBox();
  AlignPixelBox moved = old;
  moved.xmin = int(std::lround(low.m_x));
  moved.ymin = int(std::lround(low.m_y));
  moved.xmax = moved.xmin + old.mWidth() - 1;
  moved.ymax = moved.ymin + old.mHeight() - 1;
  const CImageSize n = camera.mPixelCounts();
  // The moved box is fitted to the camera image's pixel size before it is stored, since a drag may
  // end beyond the border.
  m_alignment->mSetDataBox(gel_placement_snap_box(moved, int(n.m_width), int(n.m_height)));
  mRedrawPanes();
  return 0;
}

// ---- controls ----

void CAlignmentPanel::mOrient(OrientationOp op) {
  // Turning is part of step 1. After the alignment the cuts depend on the orientation, so the
  // request is ignored.
  if (!m_alignment || m_aligned) return;
  if (!m_alignment->mOrient(op)) return;
  mShowCutterItem(m_cutterItem);
  mRedrawPanes();
}

// Has two meanings. While the box is still being placed it just centres the box. Later it goes
// back to step 1 with a new alignment, after asking if an alignment would be lost; answering no,
// or a running alignment, changes nothing.
void CAlignmentPanel::mReposition() {
  if (mouse_get_button_command(kAlignmentMouseRow) == kPositionDataAreaCommand && !m_aligned) {
    if (m_alignment) m_alignment->mCentreDataBox();
    mRedrawPanes();
    return;
  }
  if (m_busy || !m_alignment) return;
  if (m_aligned && !ask(kAlignmentRepositionQuestion, kRepositionDetail)) return;
  // Step 2 turned the camera image back as acquired: the new alignment
  // turns it as the user had it again, through its own orientation, so
  // that its map of the camera image stays true.
  const bool turned_back = m_alignment->mCopyAccess() != nullptr;
  // Taken as a copy, because the alignment that holds the original is replaced a few lines further
  // down.
  const CImageOrientation orientation = m_alignment->mOrientation();
  m_displayCropped = false;
  // The pane has to leave the old alignment's cropped copy before that alignment is destroyed. The
  // item is assigned once more after the turns, so that the pane shows the turned image.
  mShowCutterItem(m_cutterItem);
  m_alignment = std::make_unique<CImageAlignment>(m_gelItem, m_cutterItem);
  if (turned_back)
    for (const OrientationOp op : orientation_steps(orientation.a11, orientation.a12, orientation.a21, orientation.a22))
      m_alignment->mOrient(op);
  m_alignment->mCentreDataBox();
  mShowCutterItem(m_cutterItem);
  // Must precede the pointer move: with m_aligned still true, mShownDataBox would convert the box
  // for an aligned image and the pointer would land elsewhere.
  m_aligned = false;
  mSetCounts();
  mWarpToDataBox();
  mAssignDataBoxDrag();
  mRedrawPanes();
}

// Wets the whole cutting area unless a single gel is being worked on and its data box is known;
// then the area is limited to that box. Does nothing if the cutter has no hydration or the map
// from image to stage is missing.
void CAlignmentPanel::mHydrate() {
  if (!m_cutter->mHasHydration() || !m_stage.image_to_stage) return;
  CRealRect area = m_cutter->mGetCuttingArea();
  if (!m_several && m_alignment && m_placement->mSubImage()) {
    ImageAccess* sub = m_placement->mSubImage();
    // An alignment already handed to the placement supplies the box directly. Otherwise the
    // panel's own box is turned back to camera coordinates and shifted by the placement's offset,
    // the same shift that mCheckCutsInArea applies.
    const CRealRect box = m_placement->mAlignment() ? m_placement->mDataBoxRect() : [&] {
      const CRealRect r = m_alignment->mDataBoxRect();
      const CImageOrientation& o = m_alignment->mOrientation();
      const CRealRect c = rect_of(o.mToCamera(CRealPoint(r.m_left, r.m_bottom), false),
                                  o.mToCamera(CRealPoint(r.m_right, r.m_top), false));
      return CRealRect(c.m_top + m_placement->mOffsetY(), c.m_left + m_placement->mOffsetX(),
                       c.m_right + m_placement->mOffsetX(), c.m_bottom + m_placement->mOffsetY());
    }();
    const CRealPoint a = m_stage.image_to_stage(sub->mRealToPixelF(CRealPoint(box.m_left, box.m_bottom)));
    const CRealPoint b = m_stage.image_to_stage(sub->mRealToPixelF(CRealPoint(box.m_right, box.m_top)));
    // The stage axes may run against the image axes, so the two converted corners are ordered
    // again.
    area = rect_of(a, b);
  }
  // The area is set first because the hydration that follows works on it; the cutter goes home
  // last.
  m_cutter->mSetHydrationArea(area);
  m_cutter->mHydrateIfDue();
  m_cutter->mMoveToHome(true);
}

// The handlers carry a pointer to this panel and would call into a dead object if they stayed.
// Setting the panes to null makes a second call harmless, and the destructor does call it again
// after mEnd.
void CAlignmentPanel::mForgetPanes() {
  // The panes go with the panel's window.
  for (Gvrwin* w : {m_analysisPane, m_cutterPane}) {
    if (!w) continue;
    w->mRemoveDrawHandler(&sDraw, this);
    w->mRemoveEventHandler(&sEvent, this);
  }
  m_analysisPane = m_cutterPane = nullptr;
}

// The callback runs first, while the panel and its panes still exist. Callers return PANEL_STOP
// right afterwards and do not touch the controls again.
void CAlignmentPanel::mEnd(int proceed) {
  mFinish(proceed);
  mForgetPanes();
  if (mouse_get_button_command(kAlignmentMouseRow) == kPositionDataAreaCommand)
    mouse_assign_command(kAlignmentMouseRow, 0);
  mClose();
}

// Cases that end the panel return at once; the others fall through to a common update of controls
// and panes, which also runs after an exception. A cancelled operation is passed over silently,
// while other CTL errors are shown in an alert.
int CAlignmentPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  try {
    switch (event.ident) {
      case ALP_RESET_VIEWS:
        if (m_analysisPane) panel_reset_image_view(m_analysisPane);
        if (m_cutterPane) panel_reset_image_view(m_cutterPane);
        if (mouse_get_button_command(kAlignmentMouseRow) == kGrab) mouse_assign_command(kAlignmentMouseRow, 0);
        break;
      case ALP_ZOOM_BOX: mouse_assign_command(kAlignmentMouseRow, kZoomBox); break;
      case ALP_GRAB: mouse_assign_command(kAlignmentMouseRow, kGrab); break;
      case ALP_TRANSFORM: mouse_assign_command(kAlignmentMouseRow, kTransform); break;
      case ALP_CROSS_SECTION: mouse_assign_command(kAlignmentMouseRow, kCrossSection); break;
      case ALP_HIDE_OVERLAYS:
        for (Gvrwin* w : {m_analysisPane, m_cutterPane})
          if (w) fun_exec_at_centre(kHideOverlays, 0, w);
        // Puts the panel's own handlers back in case hiding the overlays removed them.
        mInstallHandlers();
        break;
      case ALP_SHOW_CROPPED:
        m_displayCropped = mIsChecked(ALP_SHOW_CROPPED);
        if (m_aligned && m_alignment) mShowCutterItem(m_displayCropped ? m_alignment->mCopyItem() : m_cutterItem);
        break;
      case ALP_JUMP: mJumpAndConfirm(); break;
      case ALP_FLIP_H: mOrient(OrientationOp::FlipHorizontal); break;
      case ALP_FLIP_V: mOrient(OrientationOp::FlipVertical); break;
      case ALP_ROTATE_LEFT: mOrient(OrientationOp::Rotate90Left); break;
      case ALP_ROTATE_180: mOrient(OrientationOp::Rotate180); break;
      case ALP_AUTO:
      case ALP_MANUAL:
        // Both buttons run the same alignment and differ only in the mode set beforehand. A second
        // press after a success is ignored; Reposition leads back.
        if (m_alignment && !m_aligned) {
          m_alignment->mSetAutoMode(event.ident == ALP_AUTO);
          mPerformAlignment();
        }
        break;
      case ALP_CUT_AREA: m_options.draw_cut_area = mIsChecked(event.ident); break;
      case ALP_CUT_MARKS: m_options.draw_cut_marks = mIsChecked(event.ident); break;
      case ALP_DRAW_OVERLAPS: m_options.draw_overlaps = mIsChecked(event.ident); break;
      case ALP_MATCHES: m_options.draw_point_pairs = mIsChecked(event.ident); break;
      case ALP_MULTI_CUTS: m_options.draw_multi_cuts = mIsChecked(event.ident); break;
      case ALP_AUTO_ZOOM: m_options.auto_zoom = mIsChecked(event.ident); break;
      case ALP_DATA_BOX: m_options.draw_data_box = mIsChecked(event.ident); break;
      case ALP_COMPUTE_OVERLAPS: computeCutOverlaps(); break;
      case ALP_PROCEED:
        // With no alignment there is nothing to hand over, so Proceed ends the panel in the same
        // way as Cancel.
        if (!m_alignment) {
          mEnd(0);
          return PANEL_STOP;
        }
        if (alignment_proceed_asks(m_allVisited, m_below) &&
            !ask(kAlignmentUnconfirmedQuestion, kAlignmentUnconfirmedDetail))
          break;
        mEnd(1);
        return PANEL_STOP;
      case ALP_HYDRATE: mHydrate(); break;
      case ALP_REPOSITION: mReposition(); break;
      case ALP_CANCEL:
        if (m_busy) break;
        // Dropped before mEnd, so the callback of a cancelled panel runs when the panel holds no
        // alignment any more.
        m_alignment.reset();
        mEnd(0);
        return PANEL_STOP;
      case ALP_HELP: alert_show_help_topic(kHelpTopic); break;
      default: break;
    }
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, e.text(), nullptr, mGetRecord() ? mGetRecord()->window : nullptr);
  }
  mUpdateControls();
  mRedrawPanes();
  return PANEL_GO_ON;
}

int CAlignmentPanel::mOnScrollBarEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != ALP_THRESHOLD) return PANEL_GO_ON;
  mOnValueChange(m_slider.first);
  return PANEL_GO_ON;
}

// Turns the slider position into a fraction, 45 into 0.45, and limits it to 0 through 1 first. The
// counts are recomputed before the controls are updated, since those display them.
void CAlignmentPanel::mOnValueChange(int slider_value) {
  m_options.threshold = std::clamp(slider_value, 0, kSliderSteps) / kPercent;
  mSetCounts();
  mUpdateControls();
  mRedrawPanes();
}

// A refused close does nothing. Otherwise the callback hears of a cancel, unless the close is a
// quiet one. A modal panel returns its code without closing here; a panel that is not modal
// removes its handlers and closes itself.
int CAlignmentPanel::mOnCloseRequest(ControlEvent& event, PlacementDesc&) {
  if (event.keys & kCloseRefused) return PANEL_GO_ON;
  if (!(event.keys & kCloseQuietly)) mFinish(0);
  if (mRunningModally()) return kModalClosed;
  mForgetPanes();
  mClose();
  return PANEL_STOP;
}

// Derives the state of the controls from the panel's fields, so it has to follow a change to those
// fields. It returns early while the panel has no record yet.
void CAlignmentPanel::mUpdateControls() {
  if (!mGetRecord()) return;
  const bool both = m_gelItem && m_cutterItem;
  const bool has = m_alignment != nullptr;
  mEnableControl(ALP_CANCEL, !m_busy);
  mEnableControl(ALP_HYDRATE, both && !m_busy && has && m_aligned && m_cutter->mIsHydrationEnabled());
  mEnableControl(ALP_REPOSITION, both && !m_busy && has);
  // During an alignment just the three controls above are updated; the rest waits for the call
  // that follows the run.
  if (m_busy) return;
  mSetChecked(ALP_CUT_AREA, m_options.draw_cut_area);
  mSetChecked(ALP_CUT_MARKS, m_options.draw_cut_marks);
  mSetChecked(ALP_DRAW_OVERLAPS, m_options.draw_overlaps);
  mSetChecked(ALP_MATCHES, m_options.draw_point_pairs);
  mSetChecked(ALP_MULTI_CUTS, m_options.draw_multi_cuts);
  mSetChecked(ALP_AUTO_ZOOM, m_options.auto_zoom);
  mSetChecked(ALP_DATA_BOX, m_options.draw_data_box);
  mEnableControl(ALP_CUT_AREA, both);
  mEnableControl(ALP_CUT_MARKS, m_gelItem != nullptr);
  mEnableControl(ALP_COMPUTE_OVERLAPS, m_gelItem != nullptr);
  mEnableControl(ALP_DRAW_OVERLAPS, m_gelItem != nullptr && m_overlapsComputed);
  mEnableControl(ALP_MATCHES, m_aligned);
  mEnableControl(ALP_AUTO_ZOOM, m_aligned);
  mEnableControl(ALP_DATA_BOX, m_aligned);
  mEnableControl(ALP_MULTI_CUTS, m_aligned && m_options.draw_point_pairs);
  mSetChecked(ALP_SHOW_CROPPED, m_displayCropped);
  const bool placing = has && mouse_get_button_command(kAlignmentMouseRow) == kPositionDataAreaCommand;
  for (int32_t ident : {ALP_FLIP_H, ALP_FLIP_V, ALP_ROTATE_LEFT, ALP_ROTATE_180, ALP_AUTO, ALP_MANUAL})
    mEnableControl(ident, placing);
  // Rounded, not cut off: 0.29 * 100 comes out slightly below 29 in floating point, and a plain
  // conversion would move the slider back to 28.
  m_slider.first = m_slider.last = int16_t(std::lround(m_options.threshold * kPercent));
  mEnableControl(ALP_THRESHOLD, m_aligned);
  std::snprintf(m_thresholdText, sizeof m_thresholdText, "%d", int(std::lround(m_options.threshold * kPercent)));
  std::snprintf(m_belowText, sizeof m_belowText, "%d", m_below);
  std::snprintf(m_totalText, sizeof m_totalText, "%d", m_below + m_above);
  for (int32_t ident : {ALP_THRESHOLD_TEXT, ALP_BELOW, ALP_TOTAL, ALP_SPOT_TEXT}) mRefreshControl(ident, false);
  mEnableControl(ALP_STEP3_FRAME, both && m_aligned);
  // Jump and Proceed depend on there being cuts to work with, not merely on an alignment object,
  // which exists from step 1 on.
  const bool cuts = has && !m_alignment->mCuts().empty();
  for (int32_t ident : {ALP_JUMP, ALP_SPOT_TEXT, ALP_PROCEED}) mEnableControl(ident, cuts);
  mInstallHandlers();
}

// ---- the cut list tool's way in ----

void alignment_align_gels(CGelPlacementManager& manager, std::function<void(void* user, bool proceed)> finished,
                          void* user) {
  struct Relay {
    CGelPlacementManager* manager;
    std::function<void(void*, bool)> finished;
    void* user;
  };
  // Shared so that the state lives as long as the callback, which outlasts this function and may
  // be copied. The manager is held by plain pointer and must still exist when the callback runs.
  auto relay = std::make_shared<Relay>(Relay{&manager, std::move(finished), user});
  manager.mPlaceAndAlign(
      [relay](void*, bool proceed) {
        // The caller hears of the finished gel before the next one opens. A cancel ends the batch
        // here, because the next gel is opened only after a Proceed.
        if (relay->finished) relay->finished(relay->user, proceed);
        // The next gel of the batch opens after a Proceed.
        if (proceed && relay->manager->mHasGelAwaitingAlignment()) relay->manager->mAlignNextGel();
      },
      nullptr);
}
