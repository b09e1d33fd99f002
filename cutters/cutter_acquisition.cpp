// The stage images every cutter model takes the same way: the light and
// the dark frame of the camera control, their difference, the corrections
// of the cutter's calibration, and the scan files of the images kept or
// chosen instead of the camera.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "cutters/camera_control.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/unit_kinds.h"
#include "shell/file_select.h"
#include "window/commands/message_line.h"
#include "window/dialogs/file_dialogs.h"
#include "window/services/command_services.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"

namespace {

constexpr const char* kTurningLightOnText = "Turning light on...";
constexpr const char* kAcquiringFormat = "Acquiring image: %d ms";
constexpr const char* kAcquisitionCompletedText = "Acquisition completed.";
constexpr const char* kFilteringText = "Filtering...";
constexpr const char* kOpenFailedText = "Unable to open file.";
constexpr const char* kOpenTitle = "Open";
constexpr const char* kOneFileText = "Please select only one file.";
constexpr const char* kNotAScanText = "Please select a scan file.";
constexpr const char* kAlreadyOpenText = "This file is already open.";
// The image filter of the acquisitions (imaging/filter_commands.h) with the
// parameters of its light and its strong kind, and the background
// subtraction's method and radius.
constexpr int kAcquisitionFilterType = 3;
constexpr double kLightFilterParameter = 1;
constexpr double kStrongFilterParameter = 4;
constexpr int kFilterLight = 1;
constexpr int kFilterStrong = 2;
constexpr int kBackgroundMethod = 1;
constexpr int kBackgroundRadius = 15;
constexpr float kCmPerMm = 0.1f;

// Light options other than these two are exposed without switching a lamp on or off.
bool lights_stage(int light_option) {
  return light_option == CSpotCutterTypes::kLightGel || light_option == CSpotCutterTypes::kLightUV;
}

template <class Pixel>
void subtract_dark(ImageAccess& light, ImageAccess& dark, uint32_t top) {
  // The frames may differ in size; pixels outside their common area keep the light frame's value.
  const CImageSize counts = light.mPixelCounts();
  const CImageSize dark_counts = dark.mPixelCounts();
  const uint32_t rows = std::min(counts.m_height, dark_counts.m_height);
  const uint32_t columns = std::min(counts.m_width, dark_counts.m_width);
  for (uint32_t y = 0; y < rows; ++y) {
    auto* l = static_cast<Pixel*>(light.mRow(int(y)));
    const auto* d = static_cast<const Pixel*>(dark.mRow(int(y)));
    if (!l || !d) continue;
    for (uint32_t x = 0; x < columns; ++x) {
      // A saturated pixel says nothing about the dark level: it stays.
      if (l[x] >= top) continue;
      // The larger minus the smaller, so noise cannot wrap around: light 40 and dark 55 give 15,
      // not a value near the top of the range.
      l[x] = Pixel(l[x] > d[x] ? l[x] - d[x] : d[x] - l[x]);
    }
  }
}

// Every pixel of the light frame below the top: |light - dark|.
void subtract_dark_frame(ImageAccess& light, ImageAccess& dark) {
  const uint32_t top = light.mPixelRangeTop();
  light.mClaimBuffer(ACCESS_WRITE);
  dark.mClaimBuffer(ACCESS_READ);
  if (light.mIsSixteenBit()) subtract_dark<uint16_t>(light, dark, top);
  else subtract_dark<uint8_t>(light, dark, top);
  dark.mReleaseBuffer(false);
  light.mReleaseBuffer(true);
}

template <class Pixel>
void invert_pixels(ImageAccess& image, uint32_t top) {
  const CImageSize counts = image.mPixelCounts();
  for (uint32_t y = 0; y < counts.m_height; ++y) {
    auto* p = static_cast<Pixel*>(image.mRow(int(y)));
    if (!p) continue;
    // Values above the top are clamped first, or the unsigned subtraction would wrap. With a top
    // of 4095, 1000 becomes 3095 and 5000 becomes 0.
    for (uint32_t x = 0; x < counts.m_width; ++x) p[x] = Pixel(top - std::min<uint32_t>(p[x], top));
  }
}

// The top of the range less each value.
void invert_image(ImageAccess& image) {
  const uint32_t top = image.mPixelRangeTop();
  image.mClaimBuffer(ACCESS_WRITE);
  if (image.mIsSixteenBit()) invert_pixels<uint16_t>(image, top);
  else invert_pixels<uint8_t>(image, top);
  image.mReleaseBuffer(true);
}

void throw_on_processing_failure(int code) {
  // Zero and positive codes count as success.
  if (code < 0) throw CTLException("The camera image could not be processed.");
}

// Ends an acquisition whatever way it leaves: the progress panel closed and
// the camera gone.
class AcquisitionScope {
 public:
  explicit AcquisitionScope(CSpotCutterBase& cutter) : cutter_(cutter) {}
  ~AcquisitionScope() {
    // Both calls also run when mCreateCamera threw, so they have to cope with a panel that was not
    // opened and a camera that was not created.
    cutter_.mCloseAcquireProgress();
    cutter_.mDestroyCamera();
  }
  // A copy would close the panel and destroy the camera a second time.
  AcquisitionScope(const AcquisitionScope&) = delete;
  AcquisitionScope& operator=(const AcquisitionScope&) = delete;

 private:
  CSpotCutterBase& cutter_;
};

}  // namespace

// ---- acquisition ----

Wsitem* CSpotCutterBase::mAcquireImage(int light_option, bool flat_field, bool lens_correction, int filter_kind,
                                       bool invert, bool subtract_background) {
  return mAcquire({light_option, flat_field, lens_correction, filter_kind, invert, subtract_background});
}

Wsitem* CSpotCutterBase::mAcquireStandardImage(int light_option) {
  // The flat field is applied for the gel light alone; lens correction and inversion are on,
  // filter and background subtraction off.
  return mAcquire({light_option, light_option == kLightGel, true, 0, true, false});
}

Wsitem* CSpotCutterBase::mAcquireImageWithLightOption() { return mAcquireStandardImage(mGetLightOption()); }

// Raw leaves out the optional corrections, but mAcquire still subtracts the dark frame, repairs
// bad pixels and trims, since those steps have no switch.
Wsitem* CSpotCutterBase::mAcquireRawImage(int light_option) { return mAcquire({light_option}); }

// Takes the light frame with the lamp on and the dark frame after it is off, lets the camera go,
// then corrects the image in memory and makes an item of it. Null means that no file was opened in
// simulation, or that the calibration lacks the flat field or lens grid asked for; a missing light
// frame throws CTLCanceledException instead.
Wsitem* CSpotCutterBase::mAcquire(const CutterAcquisition& how) {
  if (mIsCameraSimulated()) {
    // A simulated camera's image is returned as the file holds it, without the corrections in how;
    // its measures are still recorded as after a real exposure.
    Wsitem* chosen = mSelectImageFile();
    if (!chosen) return nullptr;
    ImageAccess access(chosen);
    m.image_width = int(access.mPixelCounts().m_width);
    m.image_height = int(access.mPixelCounts().m_height);
    m.image_pixel_x = access.mPixelWidth();
    m.image_pixel_y = access.mPixelHeight();
    return chosen;
  }

  std::unique_ptr<ImageAccess> image;
  {
    // Set up before the camera is created, so a failure there is cleaned up too. The block ends
    // before the corrections, which need neither the camera nor the panel.
    AcquisitionScope scope(*this);
    mCreateCamera(true);
    CCameraControl* camera = mCameraControl();
    if (!camera) throw CTLCameraException("The camera could not be created.");
    mOpenAcquireProgress();
    const bool lit = lights_stage(how.light_option);
    if (lit) {
      skel_msg(kTurningLightOnText);
      mLightOn(how.light_option);
    }
    try {
      const unsigned exposure = how.light_option == kLightUV ? mGetUVExposureTime() : mGetExposureTime();
      camera->mSetExposureTime(exposure);
      // The time is read back from the control, so the message shows what the control holds, not
      // what was requested.
      skel_msgf(kAcquiringFormat, int(camera->mGetExposureTime()));
      image = camera->mAcquireImage(&CSpotCutterBase::sShowAcquireProgress, this);
    } catch (...) {
      // A lamp left burning over a failed exposure would bleach the gel.
      if (lit) mSwitchLightOffAfterFailure(how.light_option);
      throw;
    }
    // Switched off before the null check below, so a cancelled exposure does not leave the lamp
    // burning, and before the dark frame, which must not see its light.
    if (lit) mLightOff(how.light_option, false);
    if (!image) throw CTLCanceledException();
    std::unique_ptr<ImageAccess> dark = camera->mAcquireDarkImage(&CSpotCutterBase::sShowAcquireProgress, this);
    // Without a dark frame the light frame is used as it is.
    if (dark) subtract_dark_frame(*image, *dark);
    skel_msg(kAcquisitionCompletedText);
  }

  // Repair and trimming come before the calibration's corrections, which therefore work on the
  // trimmed picture.
  mRepairBadPixels(*image);
  mTrimImage(*image);
  image->mClaimBuffer(ACCESS_WRITE);
  CSpotCutterCalibration* calibration = m.calibration.get();
  if (how.flat_field) {
    // The exposure is dropped here, and the m.image_ values keep those of the image before.
    if (!calibration || !calibration->mHasFlatField()) return nullptr;
    calibration->mCorrectFlatField(*image);
  }
  if (how.lens_correction) {
    if (!calibration || !calibration->mHasLensGrid()) return nullptr;
    calibration->mCorrectLens(*image);
    const CImageSize counts = image->mPixelCounts();
    // The size is in millimetres: 1000 columns of 0.1 mm make an image 100 mm wide.
    image->mSetImageSize(float(counts.m_width) * calibration->mPixelSizeX(),
                         float(counts.m_height) * calibration->mPixelSizeY());
  }
  if (how.invert) {
    // The UV image glows where the spots are: it is not turned over.
    if (how.light_option != kLightUV) invert_image(*image);
    image->mSetSpotsLighter(false);
  }
  if (how.filter_kind == kFilterStrong || how.filter_kind == kFilterLight) {
    // Kind 2 filters with parameter 4 and kind 1 with parameter 1; other kinds, such as the 0 of
    // the standard image, skip the filter.
    const double parameter = how.filter_kind == kFilterStrong ? kStrongFilterParameter : kLightFilterParameter;
    throw_on_processing_failure(image->mApplyFilter(kAcquisitionFilterType, parameter, kFilteringText));
  }
  if (how.subtract_background) {
    throw_on_processing_failure(image->mSubtractBackground(kBackgroundMethod, kBackgroundRadius, nullptr));
  }
  const int top = int(image->mPixelRangeTop());
  image->mSetScannerMaxPixel(top);
  image->mSetMaxQty(top);
  image->mSetScannerUnits(UNIT_INTENSITY);
  image->mReleaseBuffer(true);
  // Read after trimming and lens correction, so the values describe the finished image and not the
  // camera's frame.
  m.image_width = int(image->mPixelCounts().m_width);
  m.image_height = int(image->mPixelCounts().m_height);
  m.image_pixel_x = image->mPixelWidth();
  m.image_pixel_y = image->mPixelHeight();
  Wsitem* item = image->mMakeItem(nullptr, false);
  return item;
}

Wsitem* CSpotCutterBase::mAcquireNamedImage(const std::string& name, const std::string& folder,
                                            const CutterAcquisition& how, uint32_t flags) {
  // The scan file a save under that name writes.
  std::string file = name;
  // A name that already carries the scan extension is kept, so it is not appended twice.
  if (!ws_type_extension_matches(WS_KIND_SCAN, SCN_SUB_SCAN, file.c_str())) {
    if (const char* extension = ws_type_extension(WS_KIND_SCAN, SCN_SUB_SCAN)) file += extension;
  }
  if (mIsCameraSimulated()) {
    Wsitem* opened = mOpenImageFile(file, folder, 0);
    // mOpenImageFile has already shown the user an alert for a CTLException, so the step just ends
    // as cancelled.
    if (!opened) throw CTLCanceledException();
    return opened;
  }
  Wsitem* item = mAcquire(how);
  // Leaving here, before the deletion below, keeps the image of the last attempt on disk when the
  // calibration is insufficient.
  if (!item) return nullptr;
  item->mSetSubtype(SCN_SUB_SCAN);
  item->mSetFlags(flags);
  item->mSetDirectory(folder);
  item->mSetName(name);
  // A step taken again replaces its image of the last attempt.
  const std::string path = path_join(folder, file);
  // The old file goes once the new image is in memory; an exposure that throws does not reach this
  // line.
  if (file_exists(path.c_str())) file_delete_regular(path.c_str());
  item->mSaveToFile();
  item->mSetFlags(WS_NO_DELETE);
  return item;
}

void CSpotCutterBase::mSwitchLightOffAfterFailure(int light_option) {
  try {
    // This runs while the camera's exception is being handled; a CTLException escaping from here
    // would take its place.
    mLightOff(light_option, true);
  } catch (const CTLException&) {
    // The camera's failure is the one the user is told.
  }
}

// ---- image files ----

Wsitem* CSpotCutterBase::mOpenImageFile(const std::string& name, const std::string& directory, int flags) {
  // Owns the item until it is attached to the root. From then on a failure has to remove it with
  // ws_delete_item, which is why the pointer is released before the data is loaded.
  std::unique_ptr<Wsitem> item;
  try {
    item.reset(scn_open_item(SCN_SUB_SCAN, directory.c_str(), name.c_str()));
    if (!item) throw CTLException(kOpenFailedText);
    item->mSetFlags(uint32_t(flags));
    item->mAttachToRoot(false);
    Wsitem* attached = item.release();
    try {
      attached->mLoadData();
    } catch (...) {
      ws_delete_item(attached);
      // Passed on to the outer handler, which turns a CTLException into an alert and a null
      // result; other exceptions reach the caller.
      throw;
    }
    return attached;
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kOpenFailedText, e.text(), nullptr);
    return nullptr;
  }
}

// The strings are taken by value, so the references handed on stay valid even if the caller's own
// strings change during the load.
Wsitem* CSpotCutterBase::mOpenImageFileCopy(std::string name, std::string directory, int flags) {
  return mOpenImageFile(name, directory, flags);
}

Wsitem* CSpotCutterBase::mSelectImageFile() {
  // An unsuitable choice brings the dialog back after its alert. Cancelling ends the loop with
  // null, and so does a suitable file that fails to open.
  for (;;) {
    std::unique_ptr<OpenRequestList> chosen(file_select(kOpenTitle, kOpenTitle, 0, 0, FSEL_MULTIPLE | FSEL_MUST_EXIST));
    if (!chosen || chosen->status == 1 || chosen->requests.empty()) return nullptr;
    if (chosen->requests.size() > 1) {
      app_commands().mAlert(ALERT_ALERT, kOneFileText, "", nullptr);
      continue;
    }
    const OpenRequest& request = chosen->requests.front();
    // A request without a directory of its own takes the one of the whole list.
    const std::string directory = request.directory.empty() ? chosen->directory : request.directory;
    if (scn_identify(directory.c_str(), request.file_name.c_str()).type != WS_KIND_SCAN) {
      app_commands().mAlert(ALERT_ALERT, kNotAScanText, "", nullptr);
      continue;
    }
    // A temporary item, made just to search the open items for one of the same name.
    WsFileItem same(WS_KIND_SCAN, SCN_SUB_SCAN, directory, request.file_name, 0);
    if (same.mFindSameNameItem()) {
      app_commands().mAlert(ALERT_ALERT, kAlreadyOpenText, "", nullptr);
      continue;
    }
    return mOpenImageFile(request.file_name, directory, 0);
  }
}

// ---- trimming ----

void CSpotCutterBase::sMirrorRows(ImageAccess& image) {
  image.mClaimBuffer(ACCESS_WRITE);
  const CImageSize counts = image.mPixelCounts();
  for (uint32_t row = 0; row < counts.m_height; ++row) {
    void* pixels = image.mRow(int(row));
    if (!pixels) continue;
    if (image.mIsSixteenBit()) {
      auto* p = static_cast<uint16_t*>(pixels);
      // Reversed in place, left to right: 1 2 3 becomes 3 2 1, while the rows keep their order.
      std::reverse(p, p + counts.m_width);
    } else {
      auto* p = static_cast<uint8_t*>(pixels);
      std::reverse(p, p + counts.m_width);
    }
  }
  image.mReleaseBuffer(true);
}

void CSpotCutterBase::sKeepColumns(ImageAccess& image, uint32_t first, uint32_t count) {
  const CImageSize counts = image.mPixelCounts();
  if (first >= counts.m_width) return;
  // Cut to what lies right of first: of 10 columns, first 8 and count 5 leave 2. The subtraction
  // cannot wrap, since first is below the width here.
  count = std::min(count, counts.m_width - first);
  if (count == counts.m_width) return;
  const std::size_t bytes = image.mIsSixteenBit() ? 2 : 1;
  // Taken before the pixel counts change, because the new width is worked out from the old size.
  const CRealSize size_cm = image.mImageSizeCm();
  image.mClaimBuffer(ACCESS_WRITE);
  // The rows are taken to lie back to back without padding. Keeping 50 of 100 eight-bit columns
  // from column 10 moves row 2 from offset 210 to offset 100.
  auto* pixels = static_cast<uint8_t*>(image.mPixels());
  if (pixels) {
    // Row after row into the front of the buffer: a row's new place never
    // lies after its old one.
    for (uint32_t row = 0; row < counts.m_height; ++row)
      std::memmove(pixels + std::size_t(row) * count * bytes,
                   pixels + (std::size_t(row) * counts.m_width + first) * bytes, count * bytes);
  }
  image.mSetPixelCounts(CImageSize(count, counts.m_height));
  // The width shrinks with the columns, so the pixel pitch stays the same: 20 cm is 200 mm, and 50
  // of 100 columns leave 100 mm. The height is just converted to millimetres.
  image.mSetImageSize(size_cm.m_width / kCmPerMm * float(count) / float(counts.m_width),
                      size_cm.m_height / kCmPerMm);
  image.mReleaseBuffer(true);
}
