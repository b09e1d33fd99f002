/*
 * Runs a panel that turns answers about an image's noise, its histogram shape and a filter size
 * into one filter command, queued on OK. The command function checks the window and its item, then
 * opens the panel, which from there on manages its own lifetime. Every changed answer passes
 * through mChooseFilter, which derives the noise class, the command code and the displayed name
 * together, so the three agree. A draw handler on the image window recounts the histogram over the
 * visible part at each redraw and closes the panel when the window goes away.
 */
#include "viewing/filter_wizard.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "foundation/exceptions.h"
#include "imaging/filter_commands.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "window/commands/command_alerts.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"

namespace {

constexpr const char* kFwzTag = "CFilterWizard";
constexpr const char* kFwzWrongKind = "%s requires a Scan or Gel Image.";
constexpr const char* kFwzCannotFind = "Can't find this";
constexpr const char* kFwzTitle = "Filter Wizard for ";
constexpr int kFwzHelpTopic = 50501;
// Icons of the panel toolkit's set.
constexpr int kFwzPepperIcon = 155;
constexpr int kFwzGaussianIcon = 145;
constexpr int kFwzUniformIcon = 171;
constexpr int kFwzOutlierIcon = 154;
constexpr int kFwzOkIcon = 311;
// Radio groups, size groups and the name field's width.
constexpr int kFwzShapeGroup = 1;
constexpr int kFwzSizeGroup = 2;
constexpr int kFwzButtonGroup = 3;
constexpr int kFwzNameChars = 30;
// Indexed by the button's distance from FWZ_SIZE_3X3, so the order must follow the size idents.
constexpr const char* kFwzSizeNames[] = {"3x3", "5x5", "7x7", "9x9"};

// The shape radio buttons, in their order, with their shapes and icons.
struct ShapeButton {
  int32_t ident;
  const char* text;
  int shape;
  int icon;
};
// mBuildControls starts a new row at FWZ_GAUSSIAN, so that entry has to stay first for the others
// to sit beside it.
constexpr ShapeButton kFwzShapes[] = {
    {FWZ_GAUSSIAN, "Gaussian", FWZ_SHAPE_GAUSSIAN, kFwzGaussianIcon},
    {FWZ_GAUSSIAN_OUTLIER, "Gaussian+ outlier", FWZ_SHAPE_GAUSSIAN_OUTLIER, kFwzGaussianIcon},
    {FWZ_UNIFORM, "Uniform", FWZ_SHAPE_UNIFORM, kFwzUniformIcon},
    {FWZ_OUTLIER, "Outlier", FWZ_SHAPE_OUTLIER, kFwzOutlierIcon},
};

// Pictures beside the answers take idents of their own, above the panel's.
constexpr int32_t kFwzPictureIdent = 200;

// Gives null for a null window as well as for an empty slot, so callers can test the item alone.
Wsitem* current_item(Gvrwin* window) {
  const SlotRecord* slot = window ? window->mGetSlot(SLOT_CURRENT) : nullptr;
  return slot ? slot->item : nullptr;
}

}  // namespace

// Pepper and salt count only for the Gaussian shape. There, pepper alone gives the contra mean,
// pepper with salt the median, and salt alone the same power mean as neither. The outlier shape
// and unknown values take the default, the median.
int filter_wizard_noise_class(int shape, bool pepper, bool salt) {
  switch (shape) {
    case FWZ_SHAPE_GAUSSIAN:
      if (!pepper) return IMAGE_FILTER_POWER_MEAN;
      return salt ? IMAGE_FILTER_MEDIAN : IMAGE_FILTER_CONTRA_MEAN;
    case FWZ_SHAPE_GAUSSIAN_OUTLIER:
    case FWZ_SHAPE_UNIFORM:
      return IMAGE_FILTER_WEIGHTED_MEAN;
    default:
      return IMAGE_FILTER_MEDIAN;
  }
}

// The draw handler is added last: an exception from an earlier step skips the destructor, and the
// window would otherwise keep a handler pointing at a destroyed object.
CFilterWizard::CFilterWizard(Gvrwin* window, int32_t /*function_code*/) {
  Wsitem* item = current_item(window);
  if (!window || !item) throw CTLException(kFwzTag);
  m_window = window;
  m_image = std::make_unique<ImageAccess>(item);
  m_histogram = std::make_unique<ImageHistogram>(m_image.get());
  mChooseFilter();
  window->mAddDrawHandler(&CFilterWizard::mWindowHandler, this, 0);
}

// The handler goes first, so the window cannot call into an object being torn down; after
// mWindowGone m_window is null and the window is not touched. The histogram was built on the raw
// image pointer and is released before the image.
CFilterWizard::~CFilterWizard() {
  if (m_window) m_window->mRemoveDrawHandler(&CFilterWizard::mWindowHandler, this);
  m_window = nullptr;
  m_histogram.reset();
  m_image.reset();
}

void CFilterWizard::mBuildControls() {
  mSetTitle((kFwzTitle + m_window->mItemTitle(current_item(m_window))).c_str());
  PanelBuilder root(this);
  // Counts up as pictures are added: the pepper icon gets 200, the four shape icons 201 to 204.
  int32_t picture = kFwzPictureIdent;
  PanelBuilder noise = root.mAddTitledFrame(FWZ_NOISE_FRAME, ROW_NEW, "Step 1: Identify Noise Characteristics",
                                            TITLED_FRAME_ETCHED);
  noise.mAddLabel(FWZ_NOISE_TEXT, ROW_NEW,
                  "Look at a background region of the image and select the type\nof noise you see (pepper, salt, "
                  "both, or neither).");
  noise.mAddLabel(picture++, ROW_NEW, "", kFwzPepperIcon);
  noise.mAddCheckBox(FWZ_PEPPER, ROW_SAME, "Pepper", 0);
  noise.mAddCheckBox(FWZ_SALT, ROW_SAME, "Salt", 0);
  noise.mAddLabel(FWZ_SHAPE_TEXT, ROW_NEW,
                  "Study the density distribution histogram below and select \nthe shape you see.");
  for (const ShapeButton& s : kFwzShapes) {
    noise.mAddLabel(picture++, s.ident == FWZ_GAUSSIAN ? ROW_NEW : ROW_SAME, "", s.icon);
    noise.mAddRadioButton(s.ident, ROW_SAME, s.text, kFwzShapeGroup, 0);
  }
  noise.mAddLabel(FWZ_HISTOGRAM_LABEL, ROW_NEW, "Density Distribution Histogram.");
  noise.mAddDrawingArea(FWZ_HISTOGRAM, ROW_NEW, kFwzHistogramWidth, kFwzHistogramHeight);
  PanelBuilder size = root.mAddTitledFrame(FWZ_SIZE_FRAME, ROW_NEW, "Step 2: Select Filter Size", TITLED_FRAME_ETCHED);
  size.mAddLabel(FWZ_SIZE_TEXT, ROW_NEW, "Select a size(in pixels) that is larger than the average noise feature.");
  // The loop needs the four size idents to be consecutive.
  for (int32_t id = FWZ_SIZE_3X3; id <= FWZ_SIZE_9X9; ++id)
    size.mAddRadioButton(id, id == FWZ_SIZE_3X3 ? ROW_NEW : ROW_SAME, kFwzSizeNames[id - FWZ_SIZE_3X3], kFwzSizeGroup,
                         0);
  root.mAddLabel(FWZ_SELECTED_LABEL, ROW_NEW, "Filter selected: ");
  // The field is given the m_filterName array itself, the one mChooseFilter rewrites before it
  // asks for a redraw of this element.
  root.mAddTextField(FWZ_SELECTED, ROW_SAME, m_filterName, int(sizeof m_filterName), kFwzNameChars, false, false,
                     false);
  root.mAddButton(FWZ_OK, ROW_NEW, "OK", kFwzButtonGroup, 0, kFwzOkIcon);
  root.mAddButton(FWZ_CANCEL, ROW_SAME, "Cancel", kFwzButtonGroup);
  root.mAddButton(FWZ_HELP, ROW_SAME, "Help", kFwzButtonGroup);
  // The whole image is counted once the histogram has somewhere to show.
  const CImageSize n = m_image->mPixelCounts();
  // An empty image is skipped, as its last pixel index would be -1. The box corners are inclusive:
  // a width of 512 gives columns 0 to 511.
  if (n.m_width > 0 && n.m_height > 0) {
    m_histogram->mCompute({{0, 0}, {int(n.m_width) - 1, int(n.m_height) - 1}});
    mShowRange();
  }
}

void CFilterWizard::mAfterOpen() {
  mSetControlDrawCallback(FWZ_HISTOGRAM, &CFilterWizard::mHistogramDraw, this, 0);
  mUpdateControls();
}

// Carries the stored answers to the controls, the reverse of mOnControlEvent. A control is set
// only where its state differs from the stored answer.
void CFilterWizard::mUpdateControls() {
  auto show = [this](int32_t ident, bool on) {
    if (mIsChecked(ident) != on) mSetChecked(ident, on);
  };
  show(FWZ_PEPPER, m_pepper);
  show(FWZ_SALT, m_salt);
  for (const ShapeButton& s : kFwzShapes) show(s.ident, s.shape == m_shape);
  for (int32_t id = FWZ_SIZE_3X3; id <= FWZ_SIZE_9X9; ++id) show(id, id - FWZ_SIZE_3X3 + IMAGE_KERNEL_FIRST == m_size);
  mChooseFilter();
}

// Also runs from the constructor, before there is an open panel, so the redraw depends on a record
// that exists and is open. A name longer than the array is cut off, still terminated.
void CFilterWizard::mChooseFilter() {
  m_noiseClass = filter_wizard_noise_class(m_shape, m_pepper, m_salt);
  m_filterCode = filter_code_lookup(m_noiseClass, m_size);
  std::snprintf(m_filterName, sizeof m_filterName, "%s", image_filter_name(m_filterCode));
  if (mGetRecord() && panel_is_open(mGetRecord())) panel_redraw_element(mGetRecord(), FWZ_SELECTED);
}

void CFilterWizard::mSetNoise(bool pepper, bool salt) {
  m_pepper = pepper;
  m_salt = salt;
  mChooseFilter();
}

void CFilterWizard::mSetShape(int shape) {
  // The clamp takes FWZ_SHAPE_OUTLIER as the lowest shape value and FWZ_SHAPE_UNIFORM as the
  // highest; a new shape has to lie between them or move the bounds.
  m_shape = std::clamp(shape, int(FWZ_SHAPE_OUTLIER), int(FWZ_SHAPE_UNIFORM));
  mChooseFilter();
}

void CFilterWizard::mSetSize(int size) {
  m_size = std::clamp(size, IMAGE_KERNEL_FIRST, IMAGE_KERNEL_LAST);
  mChooseFilter();
}

int CFilterWizard::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t id = event.ident;
  if (id == FWZ_PEPPER || id == FWZ_SALT) {
    // Both boxes are read back whichever one changed, so the other answer is kept.
    mSetNoise(mIsChecked(FWZ_PEPPER), mIsChecked(FWZ_SALT));
  } else if (id >= FWZ_SIZE_3X3 && id <= FWZ_SIZE_9X9) {
    // Maps the button to a kernel index by its distance from the first size: FWZ_SIZE_3X3 becomes
    // IMAGE_KERNEL_FIRST, the next button one more.
    mSetSize(id - FWZ_SIZE_3X3 + IMAGE_KERNEL_FIRST);
  } else if (id == FWZ_OK) {
    // With the window gone or a filter code of 0 nothing is queued, yet the panel still closes.
    if (m_window && m_filterCode)
      fun_queue_cmd(m_filterCode, m_window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    return mOnCloseRequest(event, placement);
  } else if (id == FWZ_CANCEL) {
    return mOnCloseRequest(event, placement);
  } else if (id == FWZ_HELP) {
    alert_show_help_topic(kFwzHelpTopic);
  } else {
    for (const ShapeButton& s : kFwzShapes)
      if (id == s.ident) mSetShape(s.shape);
  }
  return PANEL_GO_ON;
}

// Turns the histogram's clip values into fractions of the pixel range for drawing. With a range
// top of 255, a low clip value of 51 becomes 0.2. The top is at least 1, which avoids a division
// by zero.
void CFilterWizard::mShowRange() {
  const double top = double(std::max(1u, m_image->mPixelRangeTop()));
  m_low = float(std::clamp(m_histogram->mLowClipValue(0) / top, 0.0, 1.0));
  m_high = float(std::clamp(m_histogram->mHighClipValue(0) / top, 0.0, 1.0));
  if (mGetRecord() && panel_is_open(mGetRecord())) mRedrawControlWindow(FWZ_HISTOGRAM);
}

void CFilterWizard::mRecountVisible() {
  if (!m_window || !m_window->gc) return;
  const Imgbox& v = m_window->gc->view.visible_image;
  // The view's corners can come in either order, so they are sorted into a lowest and a highest
  // corner before counting.
  const Imgbox box{{std::min(v.first.x, v.last.x), std::min(v.first.y, v.last.y)},
                   {std::max(v.first.x, v.last.x), std::max(v.first.y, v.last.y)}};
  m_histogram->mClear();
  m_histogram->mCompute(box);
  mShowRange();
}

// m_window is cleared first so that the destructor leaves the vanishing window alone. A panel
// running modally is only marked as closing here; otherwise the object deletes itself, and callers
// must not use it after this call.
void CFilterWizard::mWindowGone() {
  m_window = nullptr;
  if (mGetRecord()) mGetRecord()->state |= PNL_CLOSING;
  if (!mRunningModally()) delete this;
}

int CFilterWizard::mWindowHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* w = entry ? static_cast<CFilterWizard*>(entry->owner) : nullptr;
  if (!event || !w) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    // Cleared before the call because mWindowGone may delete the wizard, and the entry would then
    // hold a dangling pointer.
    entry->owner = nullptr;
    w->mWindowGone();
  } else if (event->type == PE_REDRAW) {
    // An expose shows the same view again: only a redraw can change what
    // is visible.
    w->mRecountVisible();
  }
  return HANDLER_GO_ON;
}

int CFilterWizard::mHistogramDraw(PanelEvent* event, HandlerEntry* entry) {
  auto* w = entry ? static_cast<CFilterWizard*>(entry->owner) : nullptr;
  if (!event || !w || !event->gc) return HANDLER_GO_ON;
  // Unlike the window handler, this one answers exposes too: the counts are unchanged, but the
  // uncovered area has to be painted again.
  if ((event->type == PE_REDRAW || event->type == PE_EXPOSE) && w->m_histogram)
    w->m_histogram->mDraw(event->gc, event->gc->drawable_box, w->m_low, w->m_high);
  return HANDLER_GO_ON;
}

int cmd_filter_wizard(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  Wsitem* item = current_item(window);
  if (!window || !item || !gvrwin_has_image_view(window)) {
    fun_refuse(record, kCommandNeedsImage, nullptr);
    return -1;
  }
  const int type = window->mSlotItemType(SLOT_CURRENT);
  if (type != GVR_ITEM_SCAN && type != GVR_ITEM_FILTERED) {
    fun_refuse(record, kFwzWrongKind, nullptr);
    return -1;
  }
  const bool scan = type == GVR_ITEM_SCAN;
  // The slot's type alone is not enough: the item must also deliver the matching image, or the
  // user gets an alert and no panel opens.
  if (scan ? !item->mGetScanImage() : !item->mGetGelImage()) {
    app_commands().mAlert(ALERT_ALERT, kFwzCannotFind, scan ? "Scan" : "Gel Image", window);
    return -1;
  }
  // The unique_ptr holds the wizard until it is shown, so an exception while opening frees it. A
  // non-null window implies a non-null record, which is why record->code can be read without
  // another check.
  auto wizard = std::make_unique<CFilterWizard>(window, record->code);
  wizard->mShowDefault();
  // The panel deletes itself when it closes.
  wizard.release();
  return 0;
}

void filter_wizard_install() { skel_add_command_handler({CMD_FILTER_WIZARD, &cmd_filter_wizard, 0}); }
