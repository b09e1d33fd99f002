/*
 * Runs a modal panel that edits a copy of one slot's image state as text fields and a check box,
 * and writes it back through the image render services. Edits stay in the panel's own fields until
 * mApply parses them; mApply, mAuto and mFullRange each start from the slot's present state,
 * change part of it and hand it to mMerge, which stores it, redraws the window and refills the
 * fields. The slot index, range top and original state are taken once in the constructor, and
 * mRestore relies on that copy. The histogram is drawn from a callback that can run only after
 * mAfterOpen has registered it.
 */
#include "imaging/transform_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/exceptions.h"
#include "imaging/display_range.h"
#include "imaging/display_transforms.h"
#include "panels/panel_builder.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/image_render_services.h"
#include "window/services/workset_services.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"

namespace {

constexpr int kHistogramWidth = 256;
constexpr int kHistogramHeight = 80;
constexpr int kFieldChars = 7;
constexpr int kButtonGroup = 1;
constexpr int kLimitTag = TAG_FIXED_RED;
// The gamma alert in mApply spells these bounds out in its text, so both must change together.
constexpr double kGammaLowest = 0.25, kGammaHighest = 4.0;

// A number typed into a field: the whole text, blanks around it allowed.
bool parse_number(const char* text, double* out) {
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod leaves end at the start when it finds no number, which is how an empty field is
  // refused.
  if (end == text) return false;
  while (*end == ' ') ++end;
  // Trailing text such as "12a" fails here, and so do "inf" and "nan", which strtod accepts as
  // numbers.
  if (*end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The owner is cast straight back to the panel, so this callback must be registered with the panel
// as its owner, as mAfterOpen does.
int transform_histogram_draw(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  auto* panel = static_cast<CTransformPanel*>(entry->owner);
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      if (panel) panel->mDrawHistogram(event->gc);
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// The slot index is kept because later reads and writes go to this slot, even if another becomes
// current. The range top has to be set before mFillFields, which converts the state to pixel
// values with it.
CTransformPanel::CTransformPanel(Gvrwin* window) : m_window(window), m_access(nullptr), m_slot(0), m_top(0) {
  SlotRecord* slot = window ? window->mGetSlot(SLOT_CURRENT) : nullptr;
  if (!slot || !slot->access) throw CTLException("There is no image in this window.");
  m_access = slot->access;
  m_slot = window->current_slot;
  m_top = m_access->mPixelRangeTop();
  m_original = slot->state;
  mFillFields(m_original);
  m_range_text = "Limits from 0 to " + std::to_string(m_top);
}

CTransformPanel::~CTransformPanel() = default;

void CTransformPanel::mFillFields(const ImgState& state) {
  float low = 0, high = 0;
  transform_limits(state, m_top, &low, &high);
  std::snprintf(m_low, sizeof m_low, "%.0f", double(low));
  std::snprintf(m_high, sizeof m_high, "%.0f", double(high));
  std::snprintf(m_gamma, sizeof m_gamma, "%.2f", double(state.gamma));
  m_invert = (state.state & ImgState::INVERTED) != 0;
}

// Text beyond 15 characters is cut to fit the buffers. Nothing is checked or redrawn here; mApply
// does the checking.
void CTransformPanel::mSetFields(const std::string& low, const std::string& high, const std::string& gamma) {
  std::snprintf(m_low, sizeof m_low, "%s", low.c_str());
  std::snprintf(m_high, sizeof m_high, "%s", high.c_str());
  std::snprintf(m_gamma, sizeof m_gamma, "%s", gamma.c_str());
}

void CTransformPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddDrawingArea(TRANSFORM_HISTOGRAM, ROW_NEW, kHistogramWidth, kHistogramHeight);
  // Plain labels: the face of the buttons and check boxes beside them.
  b.mAddPlainLabel(TRANSFORM_RANGE_LABEL, ROW_NEW, m_range_text.c_str());
  b.mAddPlainLabel(0, ROW_NEW, "Low");
  // The inputs are given the member buffers themselves, the same ones mApply parses and
  // mFillFields rewrites.
  b.mAddTextInput(TRANSFORM_LOW, ROW_SAME, m_low, sizeof m_low, kFieldChars);
  b.mAddPlainLabel(0, ROW_SAME, "High");
  b.mAddTextInput(TRANSFORM_HIGH, ROW_SAME, m_high, sizeof m_high, kFieldChars);
  b.mAddPlainLabel(0, ROW_SAME, "Gamma");
  b.mAddTextInput(TRANSFORM_GAMMA, ROW_SAME, m_gamma, sizeof m_gamma, kFieldChars);
  b.mAddCheckBox(TRANSFORM_INVERT, ROW_NEW, "Invert display", 0);
  b.mAddButton(TRANSFORM_AUTO, ROW_NEW, "Auto", kButtonGroup);
  b.mAddButton(TRANSFORM_FULL_RANGE, ROW_SAME, "Full Range", kButtonGroup);
  b.mAddButton(TRANSFORM_CANCEL, ROW_NEW, "Cancel", kButtonGroup);
  b.mAddButton(TRANSFORM_APPLY, ROW_SAME, "Apply", kButtonGroup);
  b.mAddButton(TRANSFORM_OK, ROW_SAME, "OK", kButtonGroup);
  mSetCancelControl(TRANSFORM_CANCEL);
  mSetDefaultControl(TRANSFORM_OK);
}

// The check box was built with 0, so its real state is set here, once the panel is open.
void CTransformPanel::mAfterOpen() {
  mSetControlDrawCallback(TRANSFORM_HISTOGRAM, transform_histogram_draw, this, 0);
  mSetChecked(TRANSFORM_INVERT, m_invert);
}

bool CTransformPanel::mRun() {
  m_applied = false;
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOn(m_window);
  mSetPlacement(&placement);
  const std::string name = m_window ? m_window->mSlotTitle(SLOT_CURRENT) : std::string();
  mSetTitle(("Transform: " + name).c_str());
  mRunModal(0);
  // Both tests count: Apply followed by Cancel leaves m_applied true, but the result is then
  // PANEL_RESULT_CLOSED and the answer is false.
  return m_applied && mModalResult() == TRANSFORM_OK;
}

void CTransformPanel::mShowFields() {
  // The apply methods can be called with no panel on screen, in which case there are no controls
  // to refresh.
  if (!mGetRecord() || !panel_is_open(mGetRecord())) return;
  for (int32_t ident : {TRANSFORM_LOW, TRANSFORM_HIGH, TRANSFORM_GAMMA}) mRefreshControl(ident, false);
  mSetChecked(TRANSFORM_INVERT, m_invert);
  mRedrawControlWindow(TRANSFORM_HISTOGRAM);
}

// The state is read back from the slot after storing, so the fields show what the slot now holds
// rather than what was asked for.
bool CTransformPanel::mMerge(const ImgState& state) {
  ImageRenderServices& services = image_render_services();
  services.mSetImgState(m_window, state, true, m_slot);
  services.mRedisplay(m_window);
  m_applied = true;
  ImgState now;
  if (services.mSlotState(m_window, m_slot, &now)) mFillFields(now);
  mShowFields();
  return true;
}

bool CTransformPanel::mApply(const PlacementDesc& placement) {
  CommandServices& app = app_commands();
  double low = 0, high = 0, gamma = 0;
  const std::string range = "The limits run from 0 to " + std::to_string(m_top) + ".";
  if (!parse_number(m_low, &low) || !parse_number(m_high, &high) || low < 0 || high < 0 || low > m_top ||
      high > m_top) {
    app.mAlert(ALERT_ERROR, "The contrast limits are out of range.", range.c_str(), placement.window);
    return false;
  }
  // Equal limits are refused too. With a range top of 0 both limits can only be 0, so such an
  // image stops here and never reaches imgstate_set_range.
  if (!(low < high)) {
    app.mAlert(ALERT_ERROR, "The low limit must lie below the high limit.", range.c_str(), placement.window);
    return false;
  }
  if (!parse_number(m_gamma, &gamma) || gamma < kGammaLowest || gamma > kGammaHighest) {
    app.mAlert(ALERT_ERROR, "Gamma is out of range.", "Valid entries are between 0.25 and 4.", placement.window);
    return false;
  }
  // Starting from the slot's present state keeps the settings this panel has no field for.
  ImgState state;
  if (!image_render_services().mSlotState(m_window, m_slot, &state)) return false;
  imgstate_set_range(&state, low, high, m_top);
  state.mSetGamma(gamma);
  state.state = m_invert ? state.state | ImgState::INVERTED : state.state & ~ImgState::INVERTED;
  return mMerge(state);
}

// Gamma and inversion come from the slot, not from the fields, so a typed gamma or a changed check
// box not yet applied is overwritten when mMerge refills them.
bool CTransformPanel::mAuto(const PlacementDesc& placement) {
  ImageRenderServices& services = image_render_services();
  ImgState state;
  if (!services.mSlotState(m_window, m_slot, &state)) return false;
  const Imgbox* visible = m_window && m_window->gc ? &m_window->gc->view.visible_image : nullptr;
  if (!services.mAutoState(m_window, m_slot, &state, visible)) {
    app_commands().mAlert(ALERT_ERROR, "The automatic contrast could not be found.", nullptr, placement.window);
    return false;
  }
  return mMerge(state);
}

bool CTransformPanel::mFullRange(const PlacementDesc&) {
  ImgState state;
  if (!image_render_services().mSlotState(m_window, m_slot, &state)) return false;
  imgstate_set_range(&state, 0, m_top, m_top);
  return mMerge(state);
}

// The controls are not refreshed and m_applied is left alone, because both callers end the modal
// run straight afterwards with a result that makes mRun return false.
void CTransformPanel::mRestore() {
  ImageRenderServices& services = image_render_services();
  services.mSetImgState(m_window, m_original, true, m_slot);
  services.mRedisplay(m_window);
  mFillFields(m_original);
}

int CTransformPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case TRANSFORM_INVERT:
      // The tick is only recorded; the image changes at the next Apply or OK.
      m_invert = mIsChecked(TRANSFORM_INVERT);
      return PANEL_GO_ON;
    case TRANSFORM_AUTO:
      mAuto(placement);
      return PANEL_GO_ON;
    case TRANSFORM_FULL_RANGE:
      mFullRange(placement);
      return PANEL_GO_ON;
    case TRANSFORM_APPLY:
      mApply(placement);
      return PANEL_GO_ON;
    case TRANSFORM_OK:
      // A refused entry keeps the panel open so that the user can correct it after the alert.
      if (!mApply(placement)) return PANEL_GO_ON;
      mSetModalResult(TRANSFORM_OK);
      return PANEL_END_MODAL;
    case TRANSFORM_CANCEL:
      mRestore();
      mSetModalResult(PANEL_RESULT_CLOSED);
      return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

int CTransformPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // Return in a field acts as Apply and leaves the panel open.
  if (event.kind == CE_TEXT_RETURN) mApply(placement);
  return PANEL_GO_ON;
}

int CTransformPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  mRestore();
  mSetModalResult(PANEL_RESULT_CLOSED);
  return PANEL_END_MODAL;
}

void CTransformPanel::mDrawHistogram(vgc* g) {
  if (!g) return;
  const Imgbox& a = g->drawable_box;
  try {
    // The histogram is made at the first draw and kept, so later redraws move the limit lines
    // without counting the pixels again.
    if (!m_histogram) {
      m_histogram = std::make_unique<ImageHistogram>(m_access);
      if (m_window && m_window->gc) m_histogram->mCompute(m_window->gc->view.visible_image);
      else m_histogram->mComputeAll();
    }
    m_histogram->mDraw(g, a, 0, 1);
  } catch (const CTLException&) {
    // The bars need the pixels; the limits still show without them.
  }
  double low = 0, high = 0;
  // A half-typed or empty field leaves out both lines until the two limits parse; the test for 0
  // guards the division by m_top below.
  if (!parse_number(m_low, &low) || !parse_number(m_high, &high) || m_top == 0) return;
  const int width = a.last.x - a.first.x;
  vgi_set_color(g, kLimitTag);
  for (double v : {low, high}) {
    // The limit's share of the range is scaled to the box: with x from 0 to 255 and a top of
    // 65535, 32768 gives 127.502 and lands on 128. The clamp holds a typed value outside the range
    // at the edge of the box.
    const int x = a.first.x + int(std::lround(std::clamp(v / m_top, 0.0, 1.0) * width));
    vgi_line(g, x, a.first.y, x, a.last.y);
  }
}
