/*
 * Guides the user through placing gels on a cutter: analysis images show where the gels go, then
 * an image of the stage is taken and checked before the run may proceed. The free functions decide
 * which gels go on together and work out boxes, sizes and label positions without touching the
 * panel. Control events lead to mAcquire or mLoad, which drop the old stage image and hand the new
 * one to mTakeImage to keep or refuse. The panel owns that image until mTakeStageImage gives it
 * away, so mPlacementBox must be asked before that.
 */
#include "excision/gel_loading_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_component.h"
#include "window/commands/app_flags.h"
#include "window/graphics/cursors.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/startup/startup.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kInstructionOne =
    "Place the gel on the cutter in the center of the stage. When the gel is on the cutter, press 'Acquire image'.";
constexpr const char* kInstructionSeveral =
    "Place the gels on the cutter at the specified positions relative to the stage center.\n"
    "When all the gels are on the cutter, press 'Acquire image'.";
constexpr const char* kUnknownErrorText = "Unknown error.";
constexpr const char* kAcquireLogText = "Acquire Image";
constexpr const char* kLoadLogText = "Load Image";

constexpr int kNarrowViewWidth = 600;
constexpr int kWideViewWidth = 800;
// A screen exactly this wide still gets the narrow view.
constexpr int kWideScreenAbove = 1024;
// Developers may load a stage image from a file.
constexpr uint32_t kVerboseFlag = APP_DEVELOPER;

constexpr int kLabelTextColour = 201;
constexpr int kLabelBoxColour = 219;
constexpr int kCentreLineColour = 205;
// A single gel's name is drawn where the lower left quadrant's is.
constexpr int kSingleGelLabelQuadrant = 2;
// The view pixels one drawn block of an image covers each way.
constexpr int kDrawBlock = 3;
constexpr int kGreyLevels = 255;
constexpr int kButtonGroup = 1;
constexpr int kButtonMargin = 4;
// The two view buttons share this group, named by the ident of the first, so that checking one
// belongs with clearing the other.
constexpr int kChoiceGroup = GLP_SHOW_ANALYSIS;

// Quadrants are numbered 0 upper left, 1 upper right, 2 lower left, 3 lower right. Any other
// number fails both tests and is treated as lower left.
bool is_right(int quadrant) { return quadrant == 1 || quadrant == 3; }
bool is_upper(int quadrant) { return quadrant == 0 || quadrant == 1; }

// Orders the corners so that first is the lower left and last the upper right, both inside the
// box. The size sums here rely on that: width is last minus first plus 1.
Imgbox normalised(const Imgbox& b) {
  return {{std::min(b.first.x, b.last.x), std::min(b.first.y, b.last.y)},
          {std::max(b.first.x, b.last.x), std::max(b.first.y, b.last.y)}};
}

// Draws an image into a box (y upwards, the image's row 0 at the top) in
// grey blocks.
void draw_image(vgc* g, Wsitem* item, const Imgbox& into) {
  if (!item) return;
  ImageAccess access(item);
  const CImageSize counts = access.mPixelCounts();
  // An empty image or a buffer that cannot be claimed draws nothing. The size test comes first, so
  // no claim is left to release on an early return.
  if (counts.m_width == 0 || counts.m_height == 0 || access.mClaimBuffer(ACCESS_READ) != 0) return;
  const Imgbox b = normalised(into);
  // Never below 1, so that the division below cannot be by zero.
  const double top = std::max(1.0, double(access.mPixelRangeTop()));
  const int w = b.last.x - b.first.x + 1, h = b.last.y - b.first.y + 1;
  for (int vy = 0; vy < h; vy += kDrawBlock)
    for (int vx = 0; vx < w; vx += kDrawBlock) {
      // Each block takes the one pixel under its corner, not an average. For a 2000 pixel wide
      // image in a 600 wide box, vx 300 reads column 1000. As vx stays below w, the column stays
      // below the image width; the 64-bit product keeps large images from overflowing.
      const int column = int(int64_t(vx) * counts.m_width / w);
      const int row = int(int64_t(vy) * counts.m_height / h);
      const double value = access.mPixelAtPoint(CImagePoint(column, row)) / top;
      const auto grey = uint8_t(std::clamp(value, 0.0, 1.0) * kGreyLevels);
      vgi_set_color_rgb(g, gfx_palentry{0, grey, grey, grey, 0});
      const int x0 = b.first.x + vx, y1 = b.last.y - vy;
      // Blocks grow right and down from their corner and are cut at the box edge, since the box
      // size need not be a multiple of kDrawBlock.
      vgi_fill_rect(g, x0, std::max(b.first.y, y1 - kDrawBlock + 1), std::min(b.last.x, x0 + kDrawBlock - 1), y1);
    }
  access.mReleaseBuffer(false);
}

}  // namespace

// ---- the rules of a placement run ----

bool gel_loading_fits_several(const std::vector<GelLoadingGel>& gels, const CRealSize& cutting_area_mm) {
  // A single gel, or none, is never a case for several. The widest and the highest may come from
  // different gels, so the test covers each gel in any quadrant.
  if (gels.size() <= 1) return false;
  float widest = 0, highest = 0;
  for (const GelLoadingGel& gel : gels) {
    widest = std::max(widest, gel.size_mm.m_width);
    highest = std::max(highest, gel.size_mm.m_height);
  }
  // Strictly greater: on a 200 by 200 mm area each quadrant is 100 by 100, so gels up to 90 mm fit
  // but one of exactly 100 mm does not.
  return cutting_area_mm.m_width / 2 > widest && cutting_area_mm.m_height / 2 > highest;
}

// Takes the first gels not yet placed, in list order, and returns their indexes. With the first of
// three placed, one at a time gives 1 alone, while several gives 1 and 2 if the maximum allows
// two. An empty answer means all are placed.
std::vector<int> gel_loading_next_batch(const std::vector<bool>& placed, bool several) {
  std::vector<int> batch;
  const std::size_t most = several ? kGelLoadingMaxGels : 1;
  for (std::size_t i = 0; i < placed.size() && batch.size() < most; ++i)
    if (!placed[i]) batch.push_back(int(i));
  return batch;
}

CRealRect gel_loading_hydration_area(const CRealRect& cutting_area, const std::vector<CRealRect>& data_boxes) {
  if (data_boxes.empty()) return cutting_area;
  const float cx = (cutting_area.m_left + cutting_area.m_right) / 2;
  const float cy = (cutting_area.m_top + cutting_area.m_bottom) / 2;
  // Starts as a point at the centre of the cutting area, so the result always contains that
  // centre. With an area of 0 to 200 both ways and one box from 120 to 150 across and 110 to 140
  // up, the result is 100 to 150 by 100 to 140.
  CRealRect area(cy, cx, cx, cy);
  for (const CRealRect& box : data_boxes) {
    // Both edges of a box are compared in each direction, so a box with its sides swapped still
    // widens the area correctly.
    area.m_left = std::min({area.m_left, box.m_left, box.m_right});
    area.m_right = std::max({area.m_right, box.m_left, box.m_right});
    area.m_bottom = std::min({area.m_bottom, box.m_bottom, box.m_top});
    area.m_top = std::max({area.m_top, box.m_bottom, box.m_top});
  }
  return area;
}

// ---- the panel's layout ----

const char* gel_loading_title(bool several) { return several ? kGelLoadingTitleSeveral : kGelLoadingTitleOne; }

const char* gel_loading_instruction(bool several) { return several ? kInstructionSeveral : kInstructionOne; }

// The width depends on the screen alone and the height follows from the flatter of the two shapes.
// On a 1920 wide screen with a 1000 by 750 camera (0.75) and a 200 by 100 mm area (0.5), the view
// is 800 by 400. A size that is not above 0 is left out, and with neither known the view is
// square.
CutterIntPair gel_loading_view_size(int screen_width, const CutterIntPair& camera_pixels,
                                    const CRealSize& cutting_area_mm) {
  const int width = screen_width > kWideScreenAbove ? kWideViewWidth : kNarrowViewWidth;
  double aspect = 1;
  bool any = false;
  if (camera_pixels.first > 0 && camera_pixels.second > 0) {
    aspect = double(camera_pixels.second) / camera_pixels.first;
    any = true;
  }
  if (cutting_area_mm.m_width > 0 && cutting_area_mm.m_height > 0) {
    const double area = double(cutting_area_mm.m_height) / cutting_area_mm.m_width;
    aspect = any ? std::min(aspect, area) : area;
  }
  return {width, int(std::lround(width * aspect))};
}

bool gel_loading_image_accepted(bool several, const CImageSize& image, const CutterIntPair& camera_pixels) {
  // One gel takes the whole image, so its size does not matter. Several gels are later cut out by
  // quadrants, and there the image must be at least as large as the camera's in both directions.
  if (!several) return true;
  return int64_t(image.m_width) >= camera_pixels.first && int64_t(image.m_height) >= camera_pixels.second;
}

Imgbox gel_loading_quadrant_box(const Imgbox& box, int quadrant) {
  const Imgbox b = normalised(box);
  // The middle column belongs to the right half. For a box from 0 to 100 the middle is 50: left is
  // 0 to 49, right 50 to 100, so the halves never overlap and an odd pixel goes right, or up for
  // rows.
  const int mid_x = b.first.x + (b.last.x - b.first.x + 1) / 2;
  const int mid_y = b.first.y + (b.last.y - b.first.y + 1) / 2;
  Imgbox q = b;
  if (is_right(quadrant)) q.first.x = mid_x;
  else q.last.x = mid_x - 1;
  if (is_upper(quadrant)) q.first.y = mid_y;
  else q.last.y = mid_y - 1;
  return q;
}

// Puts the text in the outer corner of its quadrant, measured on the whole box passed in. The +1
// is there because last is inside the box: the text then ends exactly kGelLoadingLabelInset short
// of the edge.
Imgloc gel_loading_label_origin(const Imgbox& box, int quadrant, int text_width, int text_height) {
  const Imgbox b = normalised(box);
  const int x = is_right(quadrant) ? b.last.x - kGelLoadingLabelInset - text_width + 1 : b.first.x + kGelLoadingLabelInset;
  const int y = is_upper(quadrant) ? b.last.y - kGelLoadingLabelInset - text_height + 1 : b.first.y + kGelLoadingLabelInset;
  return {x, y};
}

// ---- the panel ----

CGelLoadingPanel::CGelLoadingPanel(CSpotCutter* cutter, std::vector<GelLoadingGel> gels)
    : m_cutter(cutter), m_gels(std::move(gels)) {
  // Checked before the cutter is used below, and the gels must number 1 to kGelLoadingMaxGels;
  // mDrawAnalysis reads the first gel without testing for one.
  if (!m_cutter || m_gels.empty() || m_gels.size() > std::size_t(kGelLoadingMaxGels)) throw CTLException("HA");
  m_viewSize = gel_loading_view_size(gfx_screen_width(), m_cutter->mGetCameraImageSize(),
                                     m_cutter->mGetCuttingAreaSize());
  m_lightOptions.reset(m_cutter->mNewLightOptionsComponent(this, GLP_LIGHT_OPTIONS));
}

CGelLoadingPanel::~CGelLoadingPanel() {
  // The light options were made for this panel and its controls, so they go while the panel is
  // still whole.
  m_lightOptions.reset();
  // Only an image nobody has taken is deleted here; after mTakeStageImage the pointer is null.
  if (m_stageImage) ws_delete_item(std::exchange(m_stageImage, nullptr));
}

int CGelLoadingPanel::mRun(Gvrwin* placement) {
  PlacementDesc where{};
  place_centre_on(&where, placement);
  mSetPlacement(&where);
  // The answer if the panel ends without Proceed or a close request setting another one.
  m_result = kGelLoadingOther;
  mRunModal(0);
  return m_result;
}

void CGelLoadingPanel::mBuildControls() {
  const bool several = mSeveral();
  PanelBuilder root(this);
  PanelBuilder step1 = root.mAddTitledFrame(GLP_STEP1_FRAME, ROW_NEW, "Step 1 - Place gel(s) on cutter", 0);
  step1.mAddLabel(GLP_INSTRUCTION, ROW_NEW, gel_loading_instruction(several));
  PanelBuilder analysis = root.mAddFrame(GLP_ANALYSIS_FRAME, ROW_NEW);
  analysis.mAddDrawingArea(GLP_ANALYSIS_VIEW, ROW_NEW, m_viewSize.first, m_viewSize.second);
  // The stage view shares the row and size of the analysis view; mShowView collapses one of them,
  // so they appear to swap in place.
  PanelBuilder stage = root.mAddFrame(GLP_STAGE_FRAME, ROW_SAME);
  stage.mAddDrawingArea(GLP_STAGE_VIEW, ROW_NEW, m_viewSize.first, m_viewSize.second);
  PanelBuilder step2 = root.mAddTitledFrame(GLP_STEP2_FRAME, ROW_NEW, "Step 2 - Acquire image of gel(s)", 0);
  step2.mAddButton(GLP_ACQUIRE, ROW_NEW, "Acquire Image", kButtonGroup, kButtonMargin);
  if (app_flags_test(kVerboseFlag)) step2.mAddButton(GLP_LOAD, ROW_SAME, "Load Image...", kButtonGroup, kButtonMargin);
  PanelBuilder light = step2.mAddFrame(GLP_LIGHT_FRAME, ROW_NEW);
  // The cutter may answer without a component, in which case the frame stays empty.
  if (m_lightOptions) m_lightOptions->mBuildControls(light, ROW_NEW);
  PanelBuilder display = root.mAddTitledFrame(GLP_DISPLAY_FRAME, ROW_SAME, "Display", 0);
  display.mAddRadioButton(GLP_SHOW_ANALYSIS, ROW_NEW, "Analysis image(s) showing gel placement", kChoiceGroup, 0);
  display.mAddRadioButton(GLP_SHOW_STAGE, ROW_NEW, "Image of cutter stage", kChoiceGroup, 0);
  root.mAddButton(GLP_PROCEED, ROW_NEW, "Proceed", kButtonGroup, kButtonMargin);
  root.mAddButton(GLP_SAVE_IMAGE, ROW_SAME, "Save image", kButtonGroup, kButtonMargin);
  root.mAddCancelButton(GLP_CLOSE, ROW_SAME, kButtonGroup, kButtonMargin);
  root.mAddHelpButton(GLP_HELP, ROW_SAME, kButtonGroup, kButtonMargin);
  mSetCancelControl(GLP_CLOSE);
  // Both views use the same static callback; the ident passed last tells sDraw which one to paint.
  mSetControlDrawCallback(GLP_ANALYSIS_VIEW, &CGelLoadingPanel::sDraw, this, GLP_ANALYSIS_VIEW);
  mSetControlDrawCallback(GLP_STAGE_VIEW, &CGelLoadingPanel::sDraw, this, GLP_STAGE_VIEW);
}

void CGelLoadingPanel::mAfterBuild() {
  mSetTitle(gel_loading_title(mSeveral()));
  mShowView(GLP_SHOW_ANALYSIS);
}

// What needs a stage image is enabled only while there is one, so the run cannot proceed before an
// image has been acquired or loaded and accepted.
void CGelLoadingPanel::mUpdateControls() {
  const bool image = m_stageImage != nullptr;
  for (int32_t ident : {GLP_SHOW_STAGE, GLP_PROCEED, GLP_SAVE_IMAGE}) mEnableControl(ident, image);
}

void CGelLoadingPanel::mShowView(int32_t choice) {
  m_shown = choice;
  mSetChecked(GLP_SHOW_ANALYSIS, choice == GLP_SHOW_ANALYSIS);
  mSetChecked(GLP_SHOW_STAGE, choice == GLP_SHOW_STAGE);
  mCollapseControl(GLP_ANALYSIS_FRAME, choice != GLP_SHOW_ANALYSIS);
  mCollapseControl(GLP_STAGE_FRAME, choice != GLP_SHOW_STAGE);
  // Without a record there is no window yet to fit, as the view can be chosen before one exists.
  if (mGetRecord()) mRefitWindow();
  mRedrawControlWindow(choice == GLP_SHOW_STAGE ? GLP_STAGE_VIEW : GLP_ANALYSIS_VIEW);
}

// Ownership passes to the caller, and a second call returns null.
Wsitem* CGelLoadingPanel::mTakeStageImage() { return std::exchange(m_stageImage, nullptr); }

CImageRect CGelLoadingPanel::mPlacementBox(int index) const {
  // Without a stage image or with an index out of range the answer is an empty box.
  if (!m_stageImage || index < 0 || index >= int(m_gels.size())) return {};
  ImageAccess access(m_stageImage);
  const CImageSize counts = access.mPixelCounts();
  const int w = int(counts.m_width), h = int(counts.m_height);
  // A single gel is given the whole image, whatever its quadrant says.
  if (!mSeveral()) return CImageRect(0, 0, w - 1, h - 1);
  const int quadrant = m_gels[std::size_t(index)].quadrant;
  // Image rows grow downwards: the upper quadrants take the first rows.
  const int left = is_right(quadrant) ? w / 2 : 0, right = is_right(quadrant) ? w - 1 : w / 2 - 1;
  const int top = is_upper(quadrant) ? 0 : h / 2, bottom = is_upper(quadrant) ? h / 2 - 1 : h - 1;
  return CImageRect(top, left, right, bottom);
}

// Switches to the analysis view first, so the stage view is no longer shown when its image goes.
// Harmless to call with no image.
void CGelLoadingPanel::mDropImage() {
  mShowView(GLP_SHOW_ANALYSIS);
  if (m_stageImage) ws_delete_item(std::exchange(m_stageImage, nullptr));
  mRedrawControlWindow(GLP_STAGE_VIEW);
}

// Takes ownership, null included. The caller must have dropped the previous image, as the pointer
// is simply overwritten.
void CGelLoadingPanel::mTakeImage(Wsitem* image) {
  m_stageImage = image;
  mRedrawControlWindow(GLP_STAGE_VIEW);
  if (!m_stageImage) return;
  const CImageSize counts = ImageAccess(m_stageImage).mPixelCounts();
  if (!gel_loading_image_accepted(mSeveral(), counts, m_cutter->mGetCameraImageSize())) {
    app_commands().mAlert(ALERT_ALERT, kGelLoadingTooSmallText, nullptr, mGetRecord() ? mGetRecord()->window : nullptr);
    // The refused image is deleted and the analysis view comes back, so Proceed stays disabled.
    mDropImage();
    return;
  }
  mShowView(GLP_SHOW_STAGE);
}

void CGelLoadingPanel::mAcquire() {
  m_cutter->mLog(kAcquireLogText);
  Gvrwin* window = mGetRecord() ? mGetRecord()->window : nullptr;
  vgi_busy_cursor();
  Wsitem* image = nullptr;
  try {
    m_cutter->mMoveToHome(true);
    m_cutter->mCheckDoors(window);
    // The old image goes only after the cutter has reached home and the doors have been checked;
    // if either step throws, it is still there to use. If acquiring throws, the panel has none.
    mDropImage();
    image = m_cutter->mAcquireImageWithLightOption();
  } catch (...) {
    // The busy cursor must be taken off on each way out, so it is popped here before the exception
    // goes on to mOnControlEvent.
    vgi_pop_cursor();
    throw;
  }
  vgi_pop_cursor();
  mTakeImage(image);
}

void CGelLoadingPanel::mLoad() {
  m_cutter->mLog(kLoadLogText);
  mDropImage();
  mTakeImage(m_cutter->mSelectImageFile());
}

void CGelLoadingPanel::mSaveImage() {
  if (!m_stageImage) return;
  Gvrwin* window = mGetRecord() ? mGetRecord()->window : nullptr;
  try {
    m_stageImage->mMarkChanged(false);
    m_stageImage->mSaveAs(nullptr);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kGelLoadingSaveFailedText, e.text(), window);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kGelLoadingSaveFailedText, kUnknownErrorText, window);
  }
}

int CGelLoadingPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // Reset on each event, so that only the event that really ends the run leaves another result
  // behind.
  m_result = kGelLoadingOther;
  try {
    switch (event.ident) {
      case GLP_ACQUIRE: mAcquire(); break;
      case GLP_LOAD: mLoad(); break;
      case GLP_SHOW_ANALYSIS:
      case GLP_SHOW_STAGE: mShowView(event.ident); break;
      case GLP_SAVE_IMAGE: mSaveImage(); break;
      case GLP_HELP: alert_show_help_topic(kHelpTopic); break;
      case GLP_PROCEED:
        // Saved before the result is set: if this throws, the alert is shown and the panel stays
        // open with nothing decided.
        m_cutter->mSaveSettings();
        m_result = kGelLoadingProceed;
        mSetModalResult(m_result);
        // A modal run is ended through the return value; otherwise the panel closes itself and
        // tells the caller to stop.
        if (mRunningModally()) return PANEL_END_MODAL;
        mClose();
        return PANEL_STOP;
      case GLP_CLOSE: {
        // mOnCloseRequest wants a changeable event and a placement of its own; it uses neither, so
        // copies do.
        ControlEvent close = event;
        PlacementDesc where{};
        return mOnCloseRequest(close, where);
      }
      default: break;
    }
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, e.text(), nullptr, mGetRecord() ? mGetRecord()->window : nullptr);
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CGelLoadingPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  // The caller owns the panel: closing ends the run but never deletes it.
  m_result = kGelLoadingClosed;
  mSetModalResult(m_result);
  if (mRunningModally()) return PANEL_END_MODAL;
  mClose();
  return PANEL_STOP;
}

// ---- drawing ----

int CGelLoadingPanel::sDraw(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CGelLoadingPanel*>(entry->owner);
  // Other events arrive here too and are ignored.
  if (!panel || (event->type != PE_REDRAW && event->type != PE_EXPOSE)) return 0;
  if (entry->user == GLP_STAGE_VIEW) panel->mDrawStage(event->gc);
  else panel->mDrawAnalysis(event->gc);
  return 0;
}

void CGelLoadingPanel::mDrawLabel(vgc* g, const Imgbox& box, int quadrant, const std::string& name) {
  if (name.empty()) return;
  const int w = vgi_text_width(g, name.c_str()), h = vgi_text_height(g, name.c_str());
  const Imgloc at = gel_loading_label_origin(box, quadrant, w, h);
  // The box behind the text is filled first, so the name stays readable over any image. The colour
  // is put back for the drawing that follows.
  const vgc_color saved = vgi_set_color(g, kLabelBoxColour);
  vgi_fill_rect(g, at.x, at.y, at.x + w - 1, at.y + h - 1);
  vgi_set_color(g, kLabelTextColour);
  vgi_text(g, at.x, at.y, name.c_str());
  vgi_restore_color(g, saved);
}

void CGelLoadingPanel::mDrawStage(vgc* g) {
  const Imgbox box = normalised(g->drawable_box);
  draw_image(g, m_stageImage, box);
  if (mSeveral()) {
    // The same middle as in gel_loading_quadrant_box, so the lines run along the first column and
    // row of the right and upper panes.
    const int mid_x = box.first.x + (box.last.x - box.first.x + 1) / 2;
    const int mid_y = box.first.y + (box.last.y - box.first.y + 1) / 2;
    const vgc_color saved = vgi_set_color(g, kCentreLineColour);
    vgi_line(g, box.first.x, mid_y, box.last.x, mid_y);
    vgi_line(g, mid_x, box.first.y, mid_x, box.last.y);
    vgi_restore_color(g, saved);
  }
  // Names are drawn last to lie above the image and the lines, and they appear even while there is
  // no stage image.
  for (const GelLoadingGel& gel : m_gels)
    mDrawLabel(g, box, mSeveral() ? gel.quadrant : kSingleGelLabelQuadrant, gel.name);
}

void CGelLoadingPanel::mDrawAnalysis(vgc* g) {
  const Imgbox box = normalised(g->drawable_box);
  if (!mSeveral()) {
    // The gel's image centred on the stage centre, half the view each way.
    const int w = box.last.x - box.first.x + 1, h = box.last.y - box.first.y + 1;
    // A quarter of the view is left free on each side: in a 600 wide view starting at 0 the image
    // covers 150 to 449.
    const Imgbox centred{{box.first.x + w / 4, box.first.y + h / 4}, {box.first.x + w / 4 + w / 2 - 1, box.first.y + h / 4 + h / 2 - 1}};
    draw_image(g, m_gels.front().image, centred);
    mDrawLabel(g, box, kSingleGelLabelQuadrant, m_gels.front().name);
    return;
  }
  for (const GelLoadingGel& gel : m_gels) {
    const Imgbox pane = gel_loading_quadrant_box(box, gel.quadrant);
    // Toward the stage centre: the inner three quarters of the pane.
    const int w = pane.last.x - pane.first.x + 1, h = pane.last.y - pane.first.y + 1;
    const int iw = w * 3 / 4, ih = h * 3 / 4;
    // Gels meet at the stage centre, so each image touches the inner corner of its pane. A 300
    // wide pane gives 225 columns: the first 225 on the right side, the last 225 on the left,
    // which leaves the outer edge free.
    const int x0 = is_right(gel.quadrant) ? pane.first.x : pane.last.x - iw + 1;
    const int y0 = is_upper(gel.quadrant) ? pane.first.y : pane.last.y - ih + 1;
    draw_image(g, gel.image, Imgbox{{x0, y0}, {x0 + iw - 1, y0 + ih - 1}});
    mDrawLabel(g, pane, gel.quadrant, gel.name);
  }
}
