/*
 * Exports the image of a window, or one image access, as a JPEG or TIFF file through a modal
 * dialog each. A command checks that the window holds an image, then builds and runs the dialog;
 * the Export button asks for the file through ExportTarget, writes it under a busy cursor, then
 * notifies and logs. Windows with colour channels are composed into RGB rows; other windows are
 * written as a drawn snapshot or, for TIFF, from the image data. The TIFF dialog keeps its choices
 * in a settings object whose output size must be recomputed after a change of mode, resolution or
 * zoom.
 */
#include "reports/image_export_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "foundation/exceptions.h"
#include "foundation/jpeg_file.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "platform/dialogs.h"
#include "reports/event_log.h"
#include "reports/output_streams.h"
#include "reports/print_dialogs.h"
#include "reports/print_request.h"
#include "reports/window_snapshot.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "workset/export/channel_image_source.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/tiff/tiff_writer.h"

namespace {

constexpr uint32_t kImageExportCommandFlags = CFR_TECH_OK;
constexpr const char* kJpegFileTitle = "Export JPEG Image";
constexpr const char* kTiffFileTitle = "Export TIFF Image";
constexpr const char* kJpegExtension = ".jpg";
[[maybe_unused]] constexpr double kInchPerCm = 0.3937;
// Written as the resolution of the TIFF view with overlays, whose pixels are screen pixels, and
// used as the upper limit of the first suggestion for a specified resolution.
constexpr double kScreenDpi = 72;
constexpr int kSliderTrack = 120;
constexpr int kTextChars = 7;
constexpr int kButtonGroup = 4;
constexpr int kButtonTopMargin = 8;
// Radio groups of the TIFF dialog.
enum : int32_t { kModeRadios = 1, kResolutionRadios = 2, kTransformRadios = 3, kDepthRadios = 4, kZoomRadios = 5 };
// A colour component of the display palette as the ColorMap holds it.
constexpr uint16_t kColorMapScale = 257;

// The channel records of a window that hold an image.
std::vector<int> ie_channels(Gvrwin* w) {
  // The order red, green, blue is kept in the result: ie_first_access takes its front, and the
  // default TIFF name joins the channel names in this order. A null window gives an empty list.
  std::vector<int> out;
  if (!w) return out;
  for (int slot : {SLOT_RED, SLOT_GREEN, SLOT_BLUE})
    if (w->slots[slot].item || w->slots[slot].access) out.push_back(slot);
  return out;
}

// A window that composes colour channels: its channel mode names a pair or
// the triplet, or two colour records hold images.
bool ie_multichannel(Gvrwin* w) {
  if (!w) return false;
  // The comparison relies on the pair and triplet modes being numbered without a gap from
  // SLOT_RED_GREEN to SLOT_GREEN_BLUE_2. The mode alone is enough here, so the result can be true
  // while no colour record holds an image.
  if (w->current_slot >= SLOT_RED_GREEN && w->current_slot <= SLOT_GREEN_BLUE_2) return true;
  return ie_channels(w).size() >= 2;
}

// A composing window is judged by its colour records, since its mode does not prove that one is
// loaded; any other window is judged by its current slot. Both dialogs' constructors and the
// commands depend on this test before they ask for an access.
bool ie_has_image(Gvrwin* w) {
  if (!w) return false;
  if (ie_multichannel(w)) return !ie_channels(w).empty();
  SlotRecord* s = w->mGetSlot(SLOT_CURRENT);
  return s && (s->item || s->access);
}

// The access of a slot: the window's own, or one made over its item.
ImageAccess* ie_access(Gvrwin* w, int number, std::unique_ptr<ImageAccess>* own) {
  // The pointer returned is borrowed. When the slot has only an item, the access made over it
  // belongs to the caller's own pointer, which must live as long as the access is used; when the
  // slot has its own access, that pointer is left untouched. An empty slot throws instead of
  // returning null.
  SlotRecord* s = w ? w->mGetSlot(number) : nullptr;
  if (!s || (!s->item && !s->access)) throw CTLException(kImageExportNoImage);
  if (s->access) return s->access;
  *own = std::make_unique<ImageAccess>(s->item);
  return own->get();
}

// For a composing window this is the first loaded channel in red, green, blue order; with only
// green and blue loaded it is green. Its pixel counts size the JPEG, and the TIFF settings take it
// as their image.
ImageAccess* ie_first_access(Gvrwin* w, std::unique_ptr<ImageAccess>* own) {
  if (ie_multichannel(w)) {
    const std::vector<int> channels = ie_channels(w);
    if (channels.empty()) throw CTLException(kImageExportNoImage);
    return ie_access(w, channels.front(), own);
  }
  return ie_access(w, SLOT_CURRENT, own);
}

std::string ie_display_name(Gvrwin* w) {
  if (!w) return {};
  SlotRecord* s = w->mGetSlot(SLOT_CURRENT);
  // The item's display name comes first; a slot that has only an access is named by its title in
  // the window.
  if (s && s->item) return s->item->mDisplayName();
  return w->mSlotTitle(SLOT_CURRENT);
}

// Empty when the slot has no item, without the fallback to the slot title that ie_display_name
// has. File names are built from this one.
std::string ie_item_name(const SlotRecord* s) { return s && s->item ? s->item->mName() : std::string(); }

// The file of an export: a print request of the export's format that
// allows disk files, its Save As, and the file stream on the chosen path,
// which replaces the file only once all of it was written.
class ExportTarget {
 public:
  // False when the choice was cancelled or the file could not be made
  // (after the stream's alert naming it).
  bool mOpen(uint8_t format, const char* title, const std::string& name, Gvrwin* window) {
    // The placement is a member because the request dialog, the stream and the later notice all
    // use it, so that they appear over the same window.
    placement_.mClear();
    if (window) placement_.mCentreOn(window);
    PrintRequest descriptor;
    descriptor.allowed = PRINT_ALLOW_FILE | PRINT_ALLOW_FLOPPY;
    descriptor.format = format;
    PrintRequest defaults;
    defaults.destination = PRINT_DEST_FILE;
    defaults.file_name = name;
    // A null request means that the user cancelled; mOpen then returns false and the export dialog
    // stays open.
    request_.reset(printRequestDialogBasic(title, descriptor, defaults, IMAGE_EXPORT_FILE_HELP, &placement_));
    if (!request_) return false;
    stream_.reset(printRequestOpenStream(request_.get(), title, &placement_));
    if (!stream_ || !stream_->file) return false;
    // The path is copied because mWrite frees the stream, while the error text, the notice and the
    // log record still need it.
    path_ = stream_->path;
    return true;
  }
  // False (after the stream's alert naming the file) when the file could
  // not be finished; an error of the writer names the file and passes on,
  // and the temporary goes with the stream.
  bool mWrite(const std::function<void(std::FILE*)>& write) {
    // Needs a successful mOpen, since the stream is used without a check. Cancellation is caught
    // first and passes on unchanged, so callers can tell it from a failure; other errors get the
    // file in front, as in "Unable to write /tmp/a.tif" with the writer's own text on the next
    // line.
    try {
      write(stream_->file);
    } catch (const CTLCanceledException&) {
      throw;
    } catch (const CTLException& e) {
      throw CTLException("Unable to write " + path_ + "\n" + e.text());
    }
    // Finishing comes before freeing, and its result is kept because the stream is gone
    // afterwards. The handle is released into stream_free so that its destructor does not free the
    // same stream again. When the writer throws, these lines are skipped and the handle cleans up.
    const bool ok = stream_finish(stream_.get(), false);
    stream_free(stream_.release(), false);
    return ok;
  }
  // Call only after mOpen has succeeded: the request is read for its destination without a check.
  void mNotify() { printRequestNotify(request_->destination, false, path_.c_str(), &placement_); }
  const std::string& mPath() const { return path_; }

 private:
  // Members are destroyed in reverse order, so the stream goes before the request it was opened
  // from. Keep this order.
  PrintRequestHandle request_;
  OutputStreamHandle stream_;
  std::string path_;
  PlacementDesc placement_{};
};

// The busy cursor while the file is written, also when the writing fails.
class WaitScope {
 public:
  // The destructor pairs each mBeginWait with one mEndWait on every way out, exceptions included.
  // The panel is borrowed and must outlive the scope.
  explicit WaitScope(CPanel* panel) : panel_(panel) { panel_->mBeginWait(); }
  ~WaitScope() { panel_->mEndWait(); }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  CPanel* panel_;
};

// The result is what ie_run_command reads after the modal run: 0 for Export, -1 for Cancel. The
// closing mark is set only when the panel has a record, and the value returned tells a modal run
// to end or a modeless panel to stop.
int ie_end_dialog(CPanel* panel, int result) {
  panel->mSetModalResult(result);
  if (pnl* p = panel->mGetRecord()) p->state |= PNL_CLOSING;
  return panel->mRunningModally() ? PANEL_END_MODAL : PANEL_STOP;
}

void ie_show_help(int topic) { alert_show_help_topic(topic); }

// The colour channels of the window composed into three bytes a pixel of
// the output size, rows from the top.
std::vector<uint8_t> ie_compose(Gvrwin* w, const Imgbox& source, const CImageSize& size) {
  if (!size.m_width || !size.m_height) throw CTLException("The image to export is empty.");
  // The width is widened to size_t before the multiplication. An output of 40000 by 40000 pixels
  // takes 4,800,000,000 bytes, which would wrap around in 32 bits and leave the buffer too small
  // for the renderer.
  std::vector<uint8_t> rgb(std::size_t(size.m_width) * size.m_height * 3, 0);
  // The source box is in image pixels and the size in output pixels; when they differ, the source
  // scales between them. It draws straight into the buffer, which must therefore have its full
  // size before this line.
  ChannelImageSource channels(w, source, CIS_COLOUR24, size, rgb.data(), true);
  channels.mRenderAll();
  return rgb;
}

// The visible part of the image (image pixels), inside the image.
Imgbox ie_visible_box(Gvrwin* w, const CImageSize& image) {
  // Both corners of an Imgbox belong to the box, so an image of 1000 by 800 pixels spans 0,0 to
  // 999,799 and a width is last - first + 1.
  Imgbox whole{{0, 0}, {int32_t(image.m_width) - 1, int32_t(image.m_height) - 1}};
  if (!w || !w->gc) return whole;
  Imgbox v = w->gc->view.visible_image;
  v.first.x = std::max(v.first.x, whole.first.x);
  v.first.y = std::max(v.first.y, whole.first.y);
  v.last.x = std::min(v.last.x, whole.last.x);
  v.last.y = std::min(v.last.y, whole.last.y);
  // A view that lies wholly beside the image gives crossed corners after the clipping: with 1000
  // columns and a view from 1200 to 1500, first is 1200 and last is 999. The whole image is used
  // then, so the result has a positive size whenever the image has one.
  if (v.last.x < v.first.x || v.last.y < v.first.y) return whole;
  return v;
}

// One decimal, so 72 reads "72.0"; the dialog and the log record share this form.
std::string ie_dpi_text(double dpi) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", dpi);
  return text;
}

}  // namespace

std::string image_export_byte_size(uint64_t bytes) {
  // fmt_byte_size takes 32 bits, so larger counts are formatted here instead of being cut off.
  // 5,368,709,120 bytes, five times 1024 cubed, give "5.00 Gb".
  if (bytes <= UINT32_MAX) return fmt_byte_size(uint32_t(bytes));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f Gb", double(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

// ---- the JPEG dialog ----

CJPEGExport::CJPEGExport(Gvrwin* window, bool with_help)
    : m_window(window), m_with_help(with_help), m_multichannel(ie_multichannel(window)) {
  // The initialisers have already run by now; that works for a null window because ie_multichannel
  // accepts one. A window without an image ends the construction with an exception, so a finished
  // dialog has something to export.
  if (!ie_has_image(window)) throw CTLException(kImageExportNoImage);
  // Overlays start included only for a window drawn as a snapshot; the composed channels are
  // written without them.
  m_overlays = !m_multichannel;
  mSetQuality(kDefaultQuality);
}

CJPEGExport::~CJPEGExport() = default;

// Works before the panel exists as well as while it is shown. The value is clamped to 0..100 and
// its text stored first; the label is changed only once there is a record, and redrawn only when
// the panel is open. The slider itself is not moved.
void CJPEGExport::mSetQuality(int quality) {
  m_quality = std::clamp(quality, 0, 100);
  std::snprintf(m_quality_text, sizeof m_quality_text, "%d", m_quality);
  if (pnl* p = mGetRecord()) {
    if (pel* e = p->mFindPel(JPEG_ID_QUALITY)) e->mSetText(m_quality_text);
    if (panel_is_open(p)) mRefreshControl(JPEG_ID_QUALITY, false);
  }
}

void CJPEGExport::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder frame = b.mAddTitledFrame(JPEG_ID_FRAME, ROW_NEW, "Export Mode", TITLED_FRAME_ETCHED);
  frame.mAddLabel(JPEG_ID_QUALITY_LABEL, ROW_NEW, "Quality");
  // The slider works in 0..1 while the quality is 0..100, hence the division here and the
  // multiplication in mOnSliderEvent.
  panel_add_slider(frame, JPEG_ID_SLIDER, ROW_SAME, kSliderTrack, float(m_quality) / 100.0f, false);
  frame.mAddValueLabel(JPEG_ID_QUALITY, ROW_SAME, m_quality_text, 0);
  b.mAddButton(JPEG_ID_EXPORT, ROW_NEW, "Export", kButtonGroup, kButtonTopMargin, kImageExportIcon);
  b.mAddButton(JPEG_ID_CANCEL, ROW_SAME, "Cancel", kButtonGroup, kButtonTopMargin);
  if (m_with_help) b.mAddButton(JPEG_ID_HELP, ROW_SAME, "Help", kButtonGroup, kButtonTopMargin);
  mSetDefaultControl(JPEG_ID_EXPORT);
  mSetCancelControl(JPEG_ID_CANCEL);
}

void CJPEGExport::mAfterBuild() {
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOn(m_window);
  mSetPlacement(&placement);
  mSetTitle(("Export " + ie_display_name(m_window) + " as JPEG").c_str());
}

// Sending the present quality through mSetQuality again brings the label up to date without
// changing the value.
void CJPEGExport::mUpdateControls() { mSetQuality(m_quality); }

int CJPEGExport::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  // Fractions are cut, not rounded: a slider at 0.759 gives quality 75. The full 100 is reached
  // only at the very end of the track.
  if (event.ident == JPEG_ID_SLIDER && mGetRecord())
    mSetQuality(int(std::trunc(panel_get_slider_value(mGetRecord(), JPEG_ID_SLIDER) * 100.0f)));
  return PANEL_GO_ON;
}

// Options change the stored choice and keep the dialog running; only Export and Cancel can end it.
// The transform and zoom idents are stored as the choice itself, so mWrite and mLogRecord compare
// the members with the same constants.
int CJPEGExport::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case JPEG_ID_SLIDER: return mOnSliderEvent(event, placement);
    case JPEG_ID_OVERLAYS: m_overlays = !m_overlays; break;
    case TRANSFORM_LINEAR:
    case TRANSFORM_CURRENT: m_transform = event.ident; break;
    case ZOOM_ENTIRE:
    case ZOOM_CURRENT: m_zoom = event.ident; break;
    case JPEG_ID_EXPORT:
      // A cancelled choice of the file leaves the dialog open.
      if (!mExport()) return PANEL_GO_ON;
      return ie_end_dialog(this, 0);
    case JPEG_ID_CANCEL: return ie_end_dialog(this, -1);
    case JPEG_ID_HELP: ie_show_help(IMAGE_EXPORT_JPEG_HELP); break;
    default: break;
  }
  return PANEL_GO_ON;
}

std::string CJPEGExport::mDefaultFileName() const {
  // The item name with the extension added, as in "blot.jpg" for an item named "blot"; without an
  // item only ".jpg" is suggested.
  return ie_item_name(m_window ? m_window->mGetSlot(SLOT_CURRENT) : nullptr) + kJpegExtension;
}

void CJPEGExport::mWrite(std::FILE* stream) {
  JPEGLibrary jpeg(false);
  if (m_multichannel) {
    std::unique_ptr<ImageAccess> own;
    // The first loaded channel decides the pixel range of the whole picture. The access may belong
    // to the local pointer, which therefore stays in scope until its counts have been read.
    ImageAccess* first = ie_first_access(m_window, &own);
    const CImageSize n = first->mPixelCounts();
    const Imgbox box = m_zoom == ZOOM_CURRENT ? ie_visible_box(m_window, n)
                                              : Imgbox{{0, 0}, {int32_t(n.m_width) - 1, int32_t(n.m_height) - 1}};
    // Corners are inclusive: columns 100 to 299 make a width of 200. The output has the size of
    // the box, one output pixel for one image pixel.
    const CImageSize size(uint32_t(box.last.x - box.first.x + 1), uint32_t(box.last.y - box.first.y + 1));
    const std::vector<uint8_t> rgb = ie_compose(m_window, box, size);
    jpeg.mWriteStream(stream, rgb.data(), int(size.m_width), int(size.m_height), m_quality);
    return;
  }
  ViewSnapshot view;
  // Without colour channels the picture is what the window draws, at the snapshot's own size. A
  // snapshot that failed or has no area is refused before the encoder gets its sizes.
  if (!window_view_snapshot(m_window, m_overlays, &view) || view.width <= 0 || view.height <= 0)
    throw CTLException("The window's view could not be drawn.");
  const std::vector<uint8_t> rgb = view.mRgb();
  jpeg.mWriteStream(stream, rgb.data(), view.width, view.height, m_quality);
}

bool CJPEGExport::mExport() {
  // A cancelled choice leaves the dialog open.
  ExportTarget target;
  // False is returned only from here, and it keeps the dialog open. Once a file has been chosen
  // the result is true, even if the writing failed and was reported.
  if (!target.mOpen(PRINT_FORMAT_JPEG, kJpegFileTitle, mDefaultFileName(), m_window)) return false;
  bool ok = false;
  {
    // The block ends the busy cursor before the notice and the log record.
    WaitScope wait(this);
    try {
      ok = target.mWrite([&](std::FILE* f) { mWrite(f); });
    } catch (const CTLCanceledException&) {
      throw;
    } catch (const CTLException& e) {
      // Nothing was saved: the old file stays and nothing is recorded.
      app_commands().mAlert(ALERT_ERROR, kJpegExportFailed, e.text(), m_window);
      return true;
    }
  }
  // The stream has already alerted about the file it could not finish, so there is no second
  // message, no notice and no log record.
  if (!ok) return true;
  target.mNotify();
  if (eventlog_recording()) eventlog_report(mLogRecord(target.mPath()).c_str(), "");
  return true;
}

std::string CJPEGExport::mLogRecord(const std::string& path) const {
  std::string r = "Export to JPEG Image\n";
  // The image name and the path can hold arbitrary characters, so they are escaped before they
  // join a record made of lines; the other values are fixed words or numbers.
  r += "Image: " + eventlog_escape(ie_display_name(m_window)) + "\n";
  r += "Path To Export File: " + eventlog_escape(path) + "\n";
  r += std::string("Overlays:  ") + (m_overlays ? "Included" : "Excluded") + "\n";
  r += "Quality:  " + std::to_string(m_quality) + "\n";
  r += std::string("Transform:  ") + (m_transform == TRANSFORM_LINEAR ? "Linear" : "Current") + "\n";
  r += std::string("Zoom:  ") + (m_zoom == ZOOM_ENTIRE ? "Entire" : "Current") + "\n";
  return r;
}

// ---- the TIFF settings of a window ----

WindowTiffSettings::WindowTiffSettings(Gvrwin* window, ImageAccess* image, std::vector<int> channels)
    : TiffExportSettings(image), window_(window), channels_(std::move(channels)), union_(image->mPixelCounts()) {
  // Without channels the settings stay those of the single image, and the union is simply its
  // size.
  if (channels_.empty()) return;
  // The smallest scan resolution of the channels shown, over the union of
  // their rectangles.
  double x = mScanKnown() ? mScanDpiX() : 0, y = mScanKnown() ? mScanDpiY() : 0;
  // Each channel may need a temporary access, which lives for one turn of the loop. In x and y, 0
  // means not known yet, so the first channel with a physical size sets the value and later ones
  // can only lower it. Channels without a physical size still widen the union.
  for (int slot : channels_) {
    std::unique_ptr<ImageAccess> own;
    ImageAccess* a = ie_access(window_, slot, &own);
    const CImageSize n = a->mPixelCounts();
    const CRealSize cm = a->mImageSizeCm();
    union_.m_width = std::max(union_.m_width, n.m_width);
    union_.m_height = std::max(union_.m_height, n.m_height);
    if (cm.m_width > 0 && cm.m_height > 0) {
      // Pixels divided by centimetres, times 2.54, is dots per inch: 2000 pixels over 25.4 cm give
      // 200 dpi. If a second channel has 100 dpi, the smaller value, 100, is kept.
      const double cx = n.m_width * 2.54 / cm.m_width, cy = n.m_height * 2.54 / cm.m_height;
      x = x > 0 ? std::min(x, cx) : cx;
      y = y > 0 ? std::min(y, cy) : cy;
    }
  }
  mSetScanDpi(x, y);
  // This mark sends CTIFFExport::mWrite to the composite path and switches off the raw, overlay
  // and zoom choices in the dialog.
  mSetRgb(true);
}

void WindowTiffSettings::mComputeSize() {
  // The view with overlays is a picture of the window, so its size comes from the drawing area and
  // the resolution and zoom choices play no part. Without a drawing area it is 0 by 0.
  if (mMode() == MODE_VIEW_OVERLAYS) {
    const int w = window_ && window_->gc ? window_->gc->pixel_width : 0;
    const int h = window_ && window_->gc ? window_->gc->pixel_height : 0;
    mSetOutput(w, h, kScreenDpi);
    return;
  }
  // Raw data keep the stored pixels and the scan resolution; nothing is scaled.
  if (mMode() == MODE_RAW) {
    mSetOutput(union_.m_width, union_.m_height, mScanDpi());
    return;
  }
  CRealSize inches = mInches();
  // For channels the physical size follows from the union and the lowest scan resolution, not from
  // the first image alone: 2000 pixels at 200 dpi are 10 inches.
  if (!channels_.empty()) {
    inches.m_width = float(union_.m_width / mScanDpiX());
    inches.m_height = float(union_.m_height / mScanDpiY());
  }
  double fx = 1, fy = 1;
  // The zoom keeps the visible share of each side. The checks for an empty union prevent a
  // division by zero.
  if (mZoom() == ZOOM_CURRENT && window_ && union_.m_width && union_.m_height) {
    const Imgbox v = mSourceBox();
    fx = double(v.last.x - v.first.x + 1) / union_.m_width;
    fy = double(v.last.y - v.first.y + 1) / union_.m_height;
  }
  // The scan resolution stands when no other choice matches, which covers "Same as scan".
  double dpi = mScanDpi();
  switch (mResolutionChoice()) {
    case RES_72: dpi = 72; break;
    case RES_150: dpi = 150; break;
    case RES_300: dpi = 300; break;
    case RES_SPECIFIED: dpi = mSpecifiedDpi(); break;
    default: break;
  }
  // Inches times share times resolution: 10 inches, half of the width visible and 150 dpi give 750
  // pixels. The resolution goes along so that the file keeps the physical size.
  mSetOutput(inches.m_width * fx * dpi, inches.m_height * fy * dpi, dpi);
}

// mComputeSize takes the output size from this box and mWriteComposite takes the pixels from it,
// so both must use the same one or the picture would be stretched.
Imgbox WindowTiffSettings::mSourceBox() const {
  if (mZoom() != ZOOM_CURRENT || !window_) return Imgbox{{0, 0}, {int32_t(union_.m_width) - 1, int32_t(union_.m_height) - 1}};
  return ie_visible_box(window_, union_);
}

ImgState WindowTiffSettings::mDisplayState() const {
  // The current slot's state is preferred so that the export follows what the window shows now;
  // without an image in that slot the base class decides.
  SlotRecord* s = window_ ? window_->mGetSlot(SLOT_CURRENT) : nullptr;
  if (s && (s->item || s->access)) return s->state;
  return TiffExportSettings::mDisplayState();
}

// ---- the TIFF dialog ----

CTIFFExport::CTIFFExport(Gvrwin* window, bool with_help) : m_window(window), m_with_help(with_help) {
  if (!ie_has_image(window)) throw CTLException(kImageExportNoImage);
  // An access made over an item is kept in m_own_access because the settings hold only a bare
  // pointer to it; it has to live as long as the dialog.
  ImageAccess* image = ie_first_access(window, &m_own_access);
  const bool multichannel = ie_multichannel(window);
  auto settings = std::make_unique<WindowTiffSettings>(window, image, multichannel ? ie_channels(window)
                                                                                   : std::vector<int>());
  m_name = ie_item_name(window->mGetSlot(SLOT_CURRENT));
  if (multichannel) {
    // The channel list is known only to WindowTiffSettings, so the names are collected before the
    // pointer moves into m_settings, which has the base type. Channels without an item add no
    // name.
    for (int slot : settings->mChannels())
      if (window->slots[slot].item) m_channel_names.push_back(window->slots[slot].item->mName());
  }
  m_settings = std::move(settings);
  if (multichannel) {
    // Composed channels have no single set of raw values, so they start as a 24 bit view; a single
    // image starts as raw data.
    mSetMode(MODE_VIEW);
    mSetDepth(DEPTH_RGB);
  } else {
    mSetMode(MODE_RAW);
  }
  // The first suggestion must not exceed the scan: a scan of 200 dpi suggests 72, one of 50 dpi
  // suggests 50. The size is computed again afterwards because it may depend on this value.
  m_settings->mSetSpecified(std::min(m_settings->mScanDpi(), kScreenDpi));
  mComputeSize();
}

CTIFFExport::CTIFFExport(ImageAccess* image, bool with_help) : m_with_help(with_help) {
  // The access stays the caller's and must outlive the dialog. There is no window on this path, so
  // the code that centres, titles and names has to allow for a null m_window.
  if (!image) throw CTLException(kImageExportNoImage);
  m_settings = std::make_unique<TiffExportSettings>(image);
  // The images an access holds are grey (8 or 16 bits): raw data.
  mSetMode(MODE_RAW);
}

CTIFFExport::~CTIFFExport() = default;

// The mode and the resolution both decide the output size, so these two setters recompute it at
// once and a caller that never shows the dialog still reads current sizes.
void CTIFFExport::mSetMode(int mode) {
  m_settings->mSetMode(mode);
  mComputeSize();
}

void CTIFFExport::mSetResolution(int choice, double dpi) {
  m_settings->mSetResolution(choice, dpi);
  mComputeSize();
}

std::string CTIFFExport::mScanDpiText() const {
  if (!m_settings->mScanKnown()) return "(unknown)";
  return "(" + ie_dpi_text(m_settings->mScanDpi()) + ")";
}

void CTIFFExport::mBuildControls() {
  PanelBuilder b(this);
  // The raw and view buttons sit in two separate frames but share one radio group number, because
  // they are three values of a single choice.
  PanelBuilder mode = b.mAddTitledFrame(TIFF_ID_MODE_FRAME, ROW_NEW, "Export Mode", TITLED_FRAME_ETCHED);
  PanelBuilder analysis = mode.mAddFrame(TIFF_ID_ANALYSIS_GROUP, ROW_NEW);
  analysis.mAddLabel(TIFF_ID_ANALYSIS, ROW_NEW, "Analysis");
  analysis.mAddRadioButton(TIFF_ID_RAW, ROW_NEW, "Export raw data", kModeRadios, 0);
  PanelBuilder publishing = mode.mAddFrame(TIFF_ID_PUBLISHING_GROUP, ROW_SAME);
  publishing.mAddLabel(TIFF_ID_PUBLISHING, ROW_NEW, "Publishing");
  publishing.mAddRadioButton(TIFF_ID_VIEW, ROW_NEW, "Export view excluding overlays", kModeRadios, 0);
  publishing.mAddRadioButton(TIFF_ID_VIEW_OVERLAYS, ROW_NEW, "Export view including overlays", kModeRadios, 0);

  PanelBuilder res = b.mAddTitledFrame(TIFF_ID_RESOLUTION_FRAME, ROW_NEW, "Resolution (dpi)", TITLED_FRAME_ETCHED);
  res.mAddRadioButton(TIFF_ID_RES_72, ROW_NEW, "72 dpi", kResolutionRadios, 0);
  res.mAddRadioButton(TIFF_ID_RES_SCAN, ROW_SAME, "Same as scan", kResolutionRadios, 0);
  res.mAddValueLabel(TIFF_ID_SCAN_DPI, ROW_SAME, m_scan_text, 0);
  res.mAddRadioButton(TIFF_ID_RES_150, ROW_NEW, "150 dpi", kResolutionRadios, 0);
  res.mAddRadioButton(TIFF_ID_RES_SPECIFIED, ROW_SAME, "Specify", kResolutionRadios, 0);
  // The text field and the value labels are built on member buffers, which mUpdateControls fills.
  // The buffer's size is passed along to limit what can be typed.
  res.mAddTextInput(TIFF_ID_SPECIFIED_DPI, ROW_SAME, m_specified_text, int(sizeof m_specified_text), kTextChars);
  res.mAddRadioButton(TIFF_ID_RES_300, ROW_NEW, "300 dpi", kResolutionRadios, 0);

  PanelBuilder transform = b.mAddTitledFrame(TIFF_ID_TRANSFORM_FRAME, ROW_NEW, "Transform", TITLED_FRAME_ETCHED);
  transform.mAddRadioButton(TIFF_ID_LINEAR, ROW_NEW, "Linear", kTransformRadios, 0);
  transform.mAddRadioButton(TIFF_ID_CURRENT, ROW_NEW, "Current view", kTransformRadios, 0);
  PanelBuilder depth = b.mAddTitledFrame(TIFF_ID_DEPTH_FRAME, ROW_SAME, "Bit Depth", TITLED_FRAME_ETCHED);
  depth.mAddRadioButton(TIFF_ID_DEPTH_8, ROW_NEW, "8 bit", kDepthRadios, 0);
  depth.mAddRadioButton(TIFF_ID_DEPTH_16, ROW_NEW, "16 bit", kDepthRadios, 0);
  depth.mAddRadioButton(TIFF_ID_DEPTH_RGB, ROW_NEW, "24 bit RGB", kDepthRadios, 0);
  PanelBuilder zoom = b.mAddTitledFrame(TIFF_ID_ZOOM_FRAME, ROW_SAME, "Zoom", TITLED_FRAME_ETCHED);
  zoom.mAddRadioButton(TIFF_ID_ZOOM_ENTIRE, ROW_NEW, "Entire image", kZoomRadios, 0);
  zoom.mAddRadioButton(TIFF_ID_ZOOM_CURRENT, ROW_NEW, "Current view", kZoomRadios, 0);

  PanelBuilder size = b.mAddTitledFrame(TIFF_ID_SIZE_FRAME, ROW_NEW, "Size", TITLED_FRAME_ETCHED);
  size.mAddLabel(TIFF_ID_PIXELS_X, ROW_NEW, "Pixels X");
  size.mAddValueLabel(TIFF_ID_WIDTH, ROW_SAME, m_width_text, 0);
  size.mAddLabel(TIFF_ID_PIXELS_Y, ROW_SAME, "  Y");
  size.mAddValueLabel(TIFF_ID_HEIGHT, ROW_SAME, m_height_text, 0);
  size.mAddLabel(TIFF_ID_IMAGE, ROW_SAME, "  Image");
  size.mAddValueLabel(TIFF_ID_BYTES, ROW_SAME, m_bytes_text, 0);

  b.mAddButton(TIFF_ID_EXPORT, ROW_NEW, "Export", kButtonGroup, kButtonTopMargin, kImageExportIcon);
  b.mAddButton(TIFF_ID_CANCEL, ROW_SAME, "Cancel", kButtonGroup, kButtonTopMargin);
  if (m_with_help) b.mAddButton(TIFF_ID_HELP, ROW_SAME, "Help", kButtonGroup, kButtonTopMargin);
  mSetDefaultControl(TIFF_ID_EXPORT);
  mSetCancelControl(TIFF_ID_CANCEL);
}

void CTIFFExport::mAfterBuild() {
  PlacementDesc placement{};
  placement.mClear();
  if (m_window) placement.mCentreOn(m_window);
  mSetPlacement(&placement);
  char title[256];
  const std::string name = m_window ? ie_display_name(m_window) : m_name;
  // A name too long for the title buffer is cut by snprintf, which keeps the text terminated.
  std::snprintf(title, sizeof title, "Export '%s' As TIFF", name.c_str());
  mSetTitle(title);
  mUpdateControls();
}

// Brings the whole panel in line with the settings: size, radio marks, texts, then which controls
// are enabled. It runs after the build and after each handled choice, so handlers only change the
// settings. Without a panel record it does nothing.
void CTIFFExport::mUpdateControls() {
  TiffExportSettings& s = *m_settings;
  pnl* p = mGetRecord();
  if (!p) return;
  mComputeSize();
  // Settings values are compared directly with control idents, here and when events are handled,
  // so the mode, resolution, transform, depth and zoom constants must keep the same numbers as
  // their TIFF_ID counterparts.
  for (int32_t id : {TIFF_ID_RAW, TIFF_ID_VIEW, TIFF_ID_VIEW_OVERLAYS}) mSetChecked(id, s.mMode() == id);
  for (int32_t id : {TIFF_ID_RES_SCAN, TIFF_ID_RES_72, TIFF_ID_RES_150, TIFF_ID_RES_300, TIFF_ID_RES_SPECIFIED})
    mSetChecked(id, s.mResolutionChoice() == id);
  for (int32_t id : {TIFF_ID_LINEAR, TIFF_ID_CURRENT}) mSetChecked(id, s.mTransform() == id);
  for (int32_t id : {TIFF_ID_DEPTH_8, TIFF_ID_DEPTH_16, TIFF_ID_DEPTH_RGB}) mSetChecked(id, s.mDepth() == id);
  for (int32_t id : {TIFF_ID_ZOOM_ENTIRE, TIFF_ID_ZOOM_CURRENT}) mSetChecked(id, s.mZoom() == id);
  std::snprintf(m_scan_text, sizeof m_scan_text, "%s", mScanDpiText().c_str());
  std::snprintf(m_specified_text, sizeof m_specified_text, "%.1f", s.mSpecifiedDpi());
  std::snprintf(m_width_text, sizeof m_width_text, "%u", s.mWidth());
  std::snprintf(m_height_text, sizeof m_height_text, "%u", s.mHeight());
  std::snprintf(m_bytes_text, sizeof m_bytes_text, "%s", image_export_byte_size(s.mImageBytes()).c_str());
  for (auto [id, text] : {std::pair{TIFF_ID_SCAN_DPI, m_scan_text}, std::pair{TIFF_ID_SPECIFIED_DPI, m_specified_text},
                          std::pair{TIFF_ID_WIDTH, m_width_text}, std::pair{TIFF_ID_HEIGHT, m_height_text},
                          std::pair{TIFF_ID_BYTES, m_bytes_text}})
    if (pel* e = p->mFindPel(id)) e->mSetText(text);

  // The rest depends on two facts: only the view mode offers resolution, transform and depth, and
  // composed channels allow neither raw data, overlays nor a choice of zoom.
  const bool rgb = s.mRgb();
  const bool view = s.mMode() == MODE_VIEW;
  mEnableControl(TIFF_ID_ANALYSIS_GROUP, !rgb);
  mEnableControl(TIFF_ID_RAW, !rgb);
  mEnableControl(TIFF_ID_VIEW_OVERLAYS, !rgb);
  for (int32_t id : {TIFF_ID_RESOLUTION_FRAME, TIFF_ID_TRANSFORM_FRAME, TIFF_ID_DEPTH_FRAME}) mEnableControl(id, view);
  mEnableControl(TIFF_ID_ZOOM_FRAME, view && !rgb);
  const double scan = s.mScanDpi();
  const bool sixteen = s.mImage()->mIsSixteenBit();
  // Example: a 16 bit single image scanned at 200 dpi, in view mode with the linear transform,
  // offers 72 and 150 dpi but not 300, and both 8 and 16 bit. Choosing the current view's
  // transform switches 16 bit off. The table is applied after the frames, so each control's own
  // rule is set last.
  struct Rule {
    int32_t id;
    bool on;
  } rules[] = {
      {TIFF_ID_RES_SCAN, view},
      {TIFF_ID_RES_SPECIFIED, view},
      {TIFF_ID_SCAN_DPI, view},
      {TIFF_ID_SPECIFIED_DPI, view && s.mResolutionChoice() == RES_SPECIFIED},
      {TIFF_ID_RES_72, view && scan >= 72},
      {TIFF_ID_RES_150, view && scan >= 150},
      {TIFF_ID_RES_300, view && scan >= 300},
      {TIFF_ID_LINEAR, view},
      {TIFF_ID_CURRENT, view},
      {TIFF_ID_DEPTH_8, view && !rgb},
      {TIFF_ID_DEPTH_16, view && !rgb && sixteen && s.mTransform() == TRANSFORM_LINEAR},
      {TIFF_ID_DEPTH_RGB, view && rgb},
      {TIFF_ID_ZOOM_ENTIRE, view && !rgb},
      {TIFF_ID_ZOOM_CURRENT, view && !rgb},
  };
  for (const Rule& r : rules) mEnableControl(r.id, r.on);
  // Texts are redrawn only on an open panel; before that, the first drawing shows them.
  if (panel_is_open(p))
    for (int32_t id : {TIFF_ID_SCAN_DPI, TIFF_ID_SPECIFIED_DPI, TIFF_ID_WIDTH, TIFF_ID_HEIGHT, TIFF_ID_BYTES})
      mRefreshControl(id, false);
}

bool CTIFFExport::mTakeTypedResolution(const char* text) {
  char* end = nullptr;
  const double dpi = text ? std::strtod(text, &end) : 0;
  const double scan = m_settings->mScanDpi();
  // Refuses text without a leading number, infinities and NaN, and values below the minimum or
  // above the scan; the two limits themselves are accepted. Text after the number is ignored, so
  // "150 dpi" reads as 150. On refusal the settings stay as they were.
  if (!text || end == text || !std::isfinite(dpi) || dpi < kTiffExportMinDpi || dpi > scan) {
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "The resolution must be greater than 10 and less than\nthat of the scan file (%.1f).", scan);
    app_commands().mAlert(ALERT_ALERT, kUnsupportedResolution, detail, m_window);
    return false;
  }
  mSetResolution(RES_SPECIFIED, dpi);
  return true;
}

int CTIFFExport::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != TIFF_ID_SPECIFIED_DPI) return PANEL_GO_ON;
  pel* e = mGetRecord() ? mGetRecord()->mFindPel(TIFF_ID_SPECIFIED_DPI) : nullptr;
  // The typed text is copied first, because mUpdateControls rewrites the field. After a refused
  // value that rewriting also puts the last accepted resolution back.
  const std::string typed = e && e->text ? e->text : m_specified_text;
  mTakeTypedResolution(typed.c_str());
  mUpdateControls();
  return PANEL_GO_ON;
}

int CTIFFExport::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  report_select_clicked_radio(this, event);
  TiffExportSettings& s = *m_settings;
  const int32_t id = event.ident;
  switch (id) {
    case TIFF_ID_RAW:
    case TIFF_ID_VIEW: mSetMode(id); break;
    case TIFF_ID_VIEW_OVERLAYS:
      mSetMode(MODE_VIEW_OVERLAYS);
      break;
    case TIFF_ID_RES_SCAN:
    case TIFF_ID_RES_72:
    case TIFF_ID_RES_150:
    case TIFF_ID_RES_300:
    // The last specified resolution is passed along with each choice, so going to 72 dpi and back
    // to "Specify" does not lose it.
    case TIFF_ID_RES_SPECIFIED: mSetResolution(id, s.mSpecifiedDpi()); break;
    case TIFF_ID_LINEAR:
    case TIFF_ID_CURRENT:
      mSetTransform(id);
      // 16 bits are written only as the stored values.
      if (id == TIFF_ID_CURRENT && s.mDepth() == DEPTH_16) mSetDepth(DEPTH_8);
      break;
    case TIFF_ID_DEPTH_8:
    case TIFF_ID_DEPTH_16:
    case TIFF_ID_DEPTH_RGB: mSetDepth(id); break;
    case TIFF_ID_ZOOM_ENTIRE:
    case TIFF_ID_ZOOM_CURRENT: mSetZoom(id); break;
    case TIFF_ID_EXPORT:
      // A cancelled file choice returns here without touching the controls, as no setting has
      // changed.
      if (!mExport()) return PANEL_GO_ON;
      return ie_end_dialog(this, 0);
    case TIFF_ID_CANCEL: return ie_end_dialog(this, -1);
    case TIFF_ID_HELP: ie_show_help(IMAGE_EXPORT_TIFF_HELP); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  // Reached only after a choice that changed the settings: sizes, texts and enabled controls may
  // all depend on it.
  mUpdateControls();
  return PANEL_GO_ON;
}

std::string CTIFFExport::mDefaultFileName() const {
  std::string name;
  // Channel names are joined in channel order, so "actin" and "tubulin" give "actin +
  // tubulin.tif". Without channel names the item's own name is used.
  if (!m_channel_names.empty()) {
    for (const std::string& n : m_channel_names) name += (name.empty() ? "" : " + ") + n;
  } else {
    name = m_name;
  }
  char text[512];
  std::snprintf(text, sizeof text, "%s.tif", name.c_str());
  return text;
}

void CTIFFExport::mWrite(std::FILE* stream) {
  TiffExportSettings& s = *m_settings;
  // The visible part and the window size can have changed since the last choice, so the size is
  // computed afresh before it is checked and written.
  mComputeSize();
  // What a classic TIFF cannot address is refused before anything is
  // written, with its size.
  if (s.mImageBytes() > kTiffMaxFileBytes) {
    char text[192];
    std::snprintf(text, sizeof text, "The image is too large for a TIFF file: it would take %llu bytes.",
                  static_cast<unsigned long long>(s.mImageBytes()));
    throw CTLException(text);
  }
  // The overlay mode is tested first because it takes its pixels from the window; then composed
  // channels, and what remains is a single image written by tiffExportWrite.
  if (s.mMode() == MODE_VIEW_OVERLAYS) return mWriteView(stream);
  if (s.mRgb()) return mWriteComposite(stream);
  tiffExportWrite(s, stream);
}

void CTIFFExport::mWriteView(std::FILE* stream) {
  ViewSnapshot view;
  if (!window_view_snapshot(m_window, true, &view) || view.width <= 0 || view.height <= 0)
    throw CTLException("The window's view could not be drawn.");
  // The ColorMap holds all 256 reds, then the greens, then the blues, 16 bits each. Multiplying by
  // 257 spreads 0..255 over the full range: 255 becomes 65535 and 128 becomes 32896.
  std::vector<uint16_t> map(kTiffColorMapValues);
  for (int i = 0; i < 256; ++i) {
    map[std::size_t(i)] = uint16_t(view.palette[std::size_t(i)].r * kColorMapScale);
    map[std::size_t(256 + i)] = uint16_t(view.palette[std::size_t(i)].g * kColorMapScale);
    map[std::size_t(512 + i)] = uint16_t(view.palette[std::size_t(i)].b * kColorMapScale);
  }
  TiffExportLayout layout;
  layout.width = uint32_t(view.width);
  layout.height = uint32_t(view.height);
  layout.photometric = TIFF_PHOTOMETRIC_PALETTE;
  // The layout only points at the map, so the vector has to live until the tags are written.
  layout.color_map = map.data();
  layout.x_dpi = layout.y_dpi = kScreenDpi;
  TiffWriter w(stream);
  tiff_export_write_tags(w, m_settings->mImage(), layout);
  w.mWriteRows8(view.indexes.data(), view.width, view.height, false, 1);
}

void CTIFFExport::mWriteComposite(std::FILE* stream) {
  TiffExportSettings& s = *m_settings;
  // Only the window settings know the union of the channels, so settings made from a bare access
  // are refused here.
  auto* ws = dynamic_cast<WindowTiffSettings*>(m_settings.get());
  if (!ws || !m_window) throw CTLException("This export needs an image window.");
  const CImageSize out(s.mWidth(), s.mHeight());
  const CImageSize u = ws->mUnion();
  // The channels map from their union to the output pixels: nothing to map
  // from an empty union or to an empty output.
  if (!u.m_width || !u.m_height || !out.m_width || !out.m_height)
    throw CTLException("The image to export is empty.");
  // The box is in union pixels and the output size already includes zoom and resolution, so the
  // scaling happens during the composition.
  const std::vector<uint8_t> rgb = ie_compose(m_window, s.mSourceBox(), out);
  TiffExportLayout layout;
  layout.width = out.m_width;
  layout.height = out.m_height;
  layout.samples = 3;
  layout.photometric = TIFF_PHOTOMETRIC_RGB;
  layout.x_dpi = layout.y_dpi = s.mDpi();
  TiffWriter w(stream);
  tiff_export_write_tags(w, s.mImage(), layout);
  w.mWriteRows8(rgb.data(), int(out.m_width), int(out.m_height), false, 3);
}

// Works like the JPEG export, except that an error of the writer is not caught here: it leaves
// through the caller, and the scope still ends the busy cursor.
bool CTIFFExport::mExport() {
  ExportTarget target;
  if (!target.mOpen(PRINT_FORMAT_TIFF, kTiffFileTitle, mDefaultFileName(), m_window)) return false;
  bool ok = false;
  {
    WaitScope wait(this);
    ok = target.mWrite([&](std::FILE* f) { mWrite(f); });
  }
  if (!ok) return true;
  target.mNotify();
  if (eventlog_recording()) eventlog_report(mLogRecord(target.mPath()).c_str(), "");
  return true;
}

std::string CTIFFExport::mLogRecord(const std::string& path) const {
  const TiffExportSettings& s = *m_settings;
  const std::string name = m_window ? ie_display_name(m_window) : m_name;
  std::string r = s.mMode() == MODE_RAW ? "TIFF Export as Analysis of Raw Data\n" : "TIFF Export as Publishing\n";
  r += "Image: " + eventlog_escape(name) + "\n";
  r += "Path To Export File: " + eventlog_escape(path) + "\n";
  r += "Size In Pixels: (" + std::to_string(s.mWidth()) + "," + std::to_string(s.mHeight()) + ")\n";
  r += "Image Size: " + std::to_string(s.mImageBytes()) + " Bytes\n";
  // Resolution, transform, depth and zoom do not affect raw data, so a raw record ends here.
  if (s.mMode() == MODE_RAW) return r;
  r += s.mMode() == MODE_VIEW ? "Overlays Excluded\n" : "Overlays Included\n";
  r += "Resolution (dpi):  " + ie_dpi_text(s.mDpi()) + "\n";
  r += std::string("Transform:  ") + (s.mTransform() == TRANSFORM_LINEAR ? "Linear" : "Current") + "\n";
  r += std::string("Bit Depth:  ") +
       (s.mDepth() == DEPTH_16 ? "16 bit" : s.mDepth() == DEPTH_RGB ? "24 bit RGB" : "8 bit") + "\n";
  r += std::string("Zoom:  ") + (s.mZoom() == ZOOM_ENTIRE ? "Entire" : "Current") + "\n";
  return r;
}

// ---- the commands ----

namespace {

// Runs either dialog for a command and returns 0 only when the dialog ended with result 0. A null
// record counts as no window and gets the alert about the missing image.
template <class Dialog>
int ie_run_command(CommandRecord* record) {
  Gvrwin* w = record ? record->window : nullptr;
  if (!ie_has_image(w)) {
    app_commands().mAlert(ALERT_ALERT, kImageExportNoImage, nullptr, w);
    return -1;
  }
  // Construction is inside the try as well, because the dialogs' constructors throw. Cancellation
  // ends quietly, while any other CTLException is shown over the window; both return -1.
  try {
    auto dialog = std::make_unique<Dialog>(w, true);
    dialog->mRunModal(kImageExportOpenFlags);
    return dialog->mModalResult() == 0 ? 0 : -1;
  } catch (const CTLCanceledException&) {
    return -1;
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kImageExportFailed, e.text(), w);
    return -1;
  }
}

}  // namespace

int jpeg_export_command(CommandRecord* record) { return ie_run_command<CJPEGExport>(record); }
int tiff_export_command(CommandRecord* record) { return ie_run_command<CTIFFExport>(record); }

// Both commands share one set of flags, so a change to that constant affects the JPEG and the TIFF
// export alike.
void image_export_install_commands() {
  skel_add_command_handler({IMAGE_EXPORT_JPEG_CMD, &jpeg_export_command, kImageExportCommandFlags});
  skel_add_command_handler({IMAGE_EXPORT_TIFF_CMD, &tiff_export_command, kImageExportCommandFlags});
}
