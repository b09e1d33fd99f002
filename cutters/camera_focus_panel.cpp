/*
 * Shows the live view of a focus run: the image, its histogram, the exposure figures and an
 * optional grid. The control's focus loop drives it, handing over an image and calling
 * mUpdateControls after each pass, which refills the fields from the control and asks for both
 * views to be redrawn. User input goes the other way: handlers change the control's exposure,
 * search or stop flag, then refresh from it, so the control stays the one source of the figures.
 * The image is borrowed, and the loop destroys the panel before dropping it.
 */
#include "cutters/camera_focus_panel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cutters/camera_control.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/startup/startup.h"
#include "window/windows/panel_event.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"

namespace {

constexpr const char* kFocusTitle = "Focus Camera";
constexpr int kNoSizeGroup = 0;
constexpr int kSmallScreenHeight = 800, kMediumScreenHeight = 900;
constexpr int kSmallSide = 400, kMediumSide = 500, kLargeSide = 600;
constexpr int kHistogramHeightDivisor = 6;
constexpr int kDoneIcon = 478;
constexpr int kHelpIcon = 317;
constexpr int kTitledFrameKind = 0;
// A search the panel starts begins at a hundredth of the exposure; the
// toggle's search at the shortest.
constexpr uint32_t kOpeningSearchDivisor = 100;
constexpr uint32_t kShortestExposureMs = 1;
constexpr int kGreyLevels = 255;

// The views' drawing: the image's view or the histogram's, as installed.
int focus_view_draw(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  auto* panel = static_cast<CCameraFocusPanel*>(entry->owner);
  if (!panel || (event->type != PE_REDRAW && event->type != PE_EXPOSE)) return 0;
  // The user value is the ident given when the callback was installed, which lets one function
  // serve both views.
  if (entry->user == FOCUS_IMAGE) panel->mDrawImage(event->gc);
  else panel->mDrawHistogram(event->gc);
  return 0;
}

// The buffer is filled even while the panel has no record, so a field built later on it starts
// with the current value. Size must be at least 1; longer numbers are cut, 12345 in a 4-byte
// buffer becoming "123".
void set_field(CPanel* panel, int32_t ident, char* buffer, std::size_t size, long value) {
  const std::string text = std::to_string(value);
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  if (!panel->mGetRecord()) return;
  if (pel* e = panel_find_pel(panel->mGetRecord(), ident)) e->mSetText(buffer);
  panel->mRefreshControl(ident, false);
}

}  // namespace

CCameraFocusPanel::CCameraFocusPanel(CCameraControl* control, uint16_t target)
    : m_control(control), m_target(target), m_side(sViewSide(gfx_screen_height())) {
  mSetTitle(kFocusTitle);
  mEnterModalState();
}

CCameraFocusPanel::~CCameraFocusPanel() { mLeaveModalState(); }

// Both limits are inclusive: a height of 800 gives 400, 801 to 900 gives 500, and 901 gives 600.
int CCameraFocusPanel::sViewSide(int screen_height) {
  if (screen_height <= kSmallScreenHeight) return kSmallSide;
  if (screen_height <= kMediumScreenHeight) return kMediumSide;
  return kLargeSide;
}

// The text inputs are built on the member buffers that mUpdateControls later rewrites, so those
// buffers must live as long as the controls.
void CCameraFocusPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder exposure = root.mAddTitledFrame(FOCUS_EXPOSURE_FRAME, ROW_NEW, "Exposure", kTitledFrameKind);
  exposure.mAddLabel(FOCUS_TIME_LABEL, ROW_NEW, "Time(ms)");
  exposure.mAddTextInput(FOCUS_TIME, ROW_SAME, m_exposureText.data(), int(m_exposureText.size()), kFieldChars);
  exposure.mAddLabel(FOCUS_CEILING_LABEL, ROW_NEW, "Ceiling");
  exposure.mAddTextInput(FOCUS_CEILING, ROW_SAME, m_ceilingText.data(), int(m_ceilingText.size()), kFieldChars);
  exposure.mAddLabel(FOCUS_TARGET_LABEL, ROW_NEW, "Target");
  exposure.mAddTextInput(FOCUS_TARGET, ROW_SAME, m_targetText.data(), int(m_targetText.size()), kFieldChars);
  PanelBuilder focus = root.mAddTitledFrame(FOCUS_FOCUS_FRAME, ROW_SAME, "Focus", kTitledFrameKind);
  focus.mAddLabel(FOCUS_LEVELS_LABEL, ROW_NEW, "Levels");
  focus.mAddTextInput(FOCUS_LEVELS, ROW_SAME, m_levelsText.data(), int(m_levelsText.size()), kFieldChars);
  PanelBuilder buttons = root.mAddFrame(FOCUS_BUTTON_FRAME, ROW_SAME);
  buttons.mAddToggleButton(FOCUS_AUTO_EXPOSE, ROW_NEW, "Auto-expose", kNoSizeGroup);
  buttons.mAddButton(FOCUS_DONE, ROW_NEW, "Done", kNoSizeGroup, 0, kDoneIcon);
  buttons.mAddButton(FOCUS_HELP, ROW_NEW, "Help", kNoSizeGroup, 0, kHelpIcon);
  root.mAddDrawingArea(FOCUS_HISTOGRAM, ROW_NEW, m_side, m_side / kHistogramHeightDivisor);
  root.mAddDrawingArea(FOCUS_IMAGE, ROW_NEW, m_side, m_side);
  root.mAddCheckBox(FOCUS_SHOW_GRID, ROW_NEW, "Show grid on image", kNoSizeGroup);
}

void CCameraFocusPanel::mAfterOpen() {
  mSetControlDrawCallback(FOCUS_IMAGE, focus_view_draw, this, FOCUS_IMAGE);
  mSetControlDrawCallback(FOCUS_HISTOGRAM, focus_view_draw, this, FOCUS_HISTOGRAM);
  // The lower bound matters because mStartAutoExpose takes 0 as "keep the current exposure". The
  // initial 10 ms divides to 0 and so starts at 1 ms, while 5000 ms starts at 50.
  m_control->mStartAutoExpose(std::max(kShortestExposureMs, m_control->mGetExposureTime() / kOpeningSearchDivisor));
  mUpdateControls();
}

void CCameraFocusPanel::mUpdateControls() {
  set_field(this, FOCUS_TIME, m_exposureText.data(), m_exposureText.size(), long(m_control->mGetExposureTime()));
  set_field(this, FOCUS_CEILING, m_ceilingText.data(), m_ceilingText.size(), long(m_control->mGetCeiling()));
  set_field(this, FOCUS_TARGET, m_targetText.data(), m_targetText.size(), long(m_target));
  set_field(this, FOCUS_LEVELS, m_levelsText.data(), m_levelsText.size(), long(m_control->mGetLevels()));
  if (!mGetRecord()) return;
  mSetChecked(FOCUS_AUTO_EXPOSE, m_control->mIsSearching());
  mSetChecked(FOCUS_SHOW_GRID, m_grid);
  mRedrawControlWindow(FOCUS_IMAGE);
  mRedrawControlWindow(FOCUS_HISTOGRAM);
}

int CCameraFocusPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case FOCUS_AUTO_EXPOSE:
      // This only arms the search; the focus loop takes one step of it after each measured pass.
      if (mIsChecked(FOCUS_AUTO_EXPOSE)) m_control->mStartAutoExpose(kShortestExposureMs);
      break;
    // Only a flag is set here. The loop sees it and destroys the panel itself, so the panel is not
    // deleted inside its own handler.
    case FOCUS_DONE: m_control->mStop(); break;
    case FOCUS_HELP: alert_show_help_topic(kHelpTopic); break;
    case FOCUS_SHOW_GRID: m_grid = mIsChecked(FOCUS_SHOW_GRID); break;
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CCameraFocusPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != FOCUS_TIME) return PANEL_GO_ON;
  const pel* e = panel_find_pel(mGetRecord(), FOCUS_TIME);
  const char* text = e && e->text ? e->text : "";
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  // Text without leading digits leaves the exposure alone, as does a negative number; "25ms" is
  // read as 25. The refresh that follows replaces whatever was typed with the exposure in force.
  if (end != text && ms >= 0) m_control->mSetExposureTime(uint32_t(ms));
  mUpdateControls();
  return PANEL_GO_ON;
}

int CCameraFocusPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  // The focus run closes the panel after its pass.
  m_control->mStop();
  return PANEL_GO_ON;
}

void CCameraFocusPanel::mDrawImage(vgc* g) {
  const Imgbox box = g->drawable_box;
  // The box corners may come in either order, so they are sorted before any size is taken from
  // them.
  const int x0 = std::min(box.first.x, box.last.x), x1 = std::max(box.first.x, box.last.x);
  const int y0 = std::min(box.first.y, box.last.y), y1 = std::max(box.first.y, box.last.y);
  if (m_image && m_image->mClaimBuffer(ACCESS_READ) == 0) {
    const int w = int(m_image->mPixelCounts().m_width), h = int(m_image->mPixelCounts().m_height);
    // The floor of 1 keeps the grey scaling below from dividing by zero.
    const double top = std::max(1.0, double(m_image->mPixelRangeTop()));
    const auto* pixels = static_cast<const uint16_t*>(m_image->mPixels());
    const double sx = double(x1 - x0 + 1) / w, sy = double(y1 - y0 + 1) / h;
    for (int row = 0; row < h; ++row) {
      // Row 0 at the top of a view whose y grows upwards.
      const int ya = y1 - int((row + 1) * sy) + 1, yb = y1 - int(row * sy);
      for (int col = 0; col < w; ++col) {
        // Pixels above the top of the range are held at full white instead of wrapping in 8 bits.
        // With a top of 4095, a pixel of 2048 gives grey 127.
        const uint8_t grey = uint8_t(std::min(1.0, pixels[size_t(row) * size_t(w) + size_t(col)] / top) * kGreyLevels);
        gfx_palentry colour{0, grey, grey, grey, 0};
        vgi_set_color_rgb(g, colour);
        // Each cell ends one short of where the next begins, both edges coming from the same
        // truncated product, so enlarged pixels leave no gaps or overlaps. At a scale of 2.5,
        // column 0 covers offsets 0 to 1 and column 1 covers 2 to 4.
        vgi_fill_rect(g, x0 + int(col * sx), ya, x0 + int((col + 1) * sx) - 1, yb);
      }
    }
    m_image->mReleaseBuffer(false);
  }
  if (!m_grid) return;
  vgi_set_color(g, kGridColours[m_gridColour]);
  // The index flips between 0 and 1 on every draw, so the grid changes colour from one redraw to
  // the next.
  m_gridColour = 1 - m_gridColour;
  const int dx = (x1 - x0) / kGridLines, dy = (y1 - y0) / kGridLines;
  for (int k = 0; k < kGridLines; ++k) {
    // The half-step offset keeps lines off the view's edge: a step of 100 puts them at 50, 150,
    // 250 and so on.
    vgi_line(g, x0 + dx / 2 + k * dx, y0, x0 + dx / 2 + k * dx, y1);
    vgi_line(g, x0, y0 + dy / 2 + k * dy, x1, y0 + dy / 2 + k * dy);
  }
}

// The histogram is computed afresh from the current image on each draw, separately from the
// control's own measurement. A redraw can come before the loop has handed over an image, and then
// nothing is drawn.
void CCameraFocusPanel::mDrawHistogram(vgc* g) {
  if (!m_image) return;
  ImageHistogram histogram(m_image);
  histogram.mComputeAll();
  histogram.mDrawWhole(g);
}
