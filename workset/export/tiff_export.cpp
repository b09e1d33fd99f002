#include "workset/export/tiff_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/image_state.h"
#include "window/images/display_transform.h"
#include "window/services/command_services.h"
#include "workset/export/export_file.h"
#include "workset/scans/image_access.h"
#include "workset/tiff/tiff_writer.h"

namespace {

constexpr double kTeMmPerInch = 25.4;
constexpr double kTeInchPerCm = 0.3937;
constexpr double kTeCmPerMm = 10;
constexpr int kTeMax8 = 255;
constexpr int kTeMax16 = 65535;
// The display transform kind of a grey byte buffer.
constexpr int kTeGrayBuffer = 8;

double te_choice_dpi(int choice, double scan, double specified) {
  switch (choice) {
    case CTIFFExportTypes::RES_72: return 72;
    case CTIFFExportTypes::RES_150: return 150;
    case CTIFFExportTypes::RES_300: return 300;
    case CTIFFExportTypes::RES_SPECIFIED: return specified;
    default: return scan;
  }
}

}  // namespace

TiffExportSettings::TiffExportSettings(ImageAccess* image) : image_(image) {
  if (!image) throw CTLException("No image to export.");
  const CImageSize n = image->mPixelCounts();
  const CRealSize cm = image->mImageSizeCm();
  auto dpi = [](uint32_t pixels, float extent_cm) {
    return extent_cm > 0 ? pixels * kTeMmPerInch / (extent_cm * kTeCmPerMm) : 0.0;
  };
  scan_x_ = dpi(n.m_width, cm.m_width);
  scan_y_ = dpi(n.m_height, cm.m_height);
  scan_ = std::min(scan_x_, scan_y_);
  mSetMode(MODE_RAW);
  mComputeSize();
}

void TiffExportSettings::mSetMode(int mode) {
  const bool sixteen = image_->mIsSixteenBit();
  switch (mode) {
    case MODE_RAW:
      resolution_ = RES_SCAN;
      transform_ = TRANSFORM_LINEAR;
      depth_ = sixteen ? DEPTH_16 : DEPTH_8;
      zoom_ = ZOOM_ENTIRE;
      break;
    case MODE_VIEW:
      resolution_ = scan_ >= 72 ? RES_72 : RES_SCAN;
      specified_ = scan_;
      transform_ = TRANSFORM_CURRENT;
      depth_ = DEPTH_8;
      zoom_ = ZOOM_CURRENT;
      break;
    case MODE_VIEW_OVERLAYS:
      resolution_ = RES_72;
      specified_ = 72;
      transform_ = TRANSFORM_CURRENT;
      depth_ = DEPTH_8;
      zoom_ = ZOOM_CURRENT;
      break;
    default: return;
  }
  mode_ = mode;
}

void TiffExportSettings::mSetResolution(int choice, double dpi) {
  resolution_ = choice;
  if (choice == RES_SPECIFIED && dpi >= kTiffExportMinDpi && dpi <= scan_) specified_ = dpi;
}

void TiffExportSettings::mComputeSize() {
  if (mode_ == MODE_RAW) {
    width_ = image_->mPixelCounts().m_width;
    height_ = image_->mPixelCounts().m_height;
    dpi_ = scan_;
    return;
  }
  // Without a window the current view is the whole image.
  const CRealSize cm = image_->mImageSizeCm();
  dpi_ = te_choice_dpi(resolution_, scan_, specified_);
  width_ = uint32_t(std::max(0.0, std::rint(cm.m_width * kTeInchPerCm * dpi_)));
  height_ = uint32_t(std::max(0.0, std::rint(cm.m_height * kTeInchPerCm * dpi_)));
}

int TiffExportSettings::mBytesPerPixel() const {
  return depth_ == DEPTH_16 ? 2 : depth_ == DEPTH_RGB ? 3 : 1;
}

uint64_t TiffExportSettings::mImageBytes() const {
  return uint64_t(mBytesPerPixel()) * width_ * height_;
}

// ---------------------------------------------------------------------------

void tiffExportWrite(TiffExportSettings& s, std::FILE* stream) {
  ImageAccess* image = s.mImage();
  if (s.mMode() != CTIFFExportTypes::MODE_RAW && s.mMode() != CTIFFExportTypes::MODE_VIEW)
    throw CTLException("This export needs an image window.");
  if (s.mDepth() == CTIFFExportTypes::DEPTH_RGB)
    throw CTLException("This export needs an image window.");
  s.mComputeSize();
  const bool raw = s.mMode() == CTIFFExportTypes::MODE_RAW;
  const bool sixteen_source = image->mIsSixteenBit();
  // Raw data keeps the stored depth; a view is 16 bits only when asked.
  const bool sixteen_out =
      raw ? sixteen_source : (s.mDepth() == CTIFFExportTypes::DEPTH_16 && sixteen_source &&
                              s.mTransform() == CTIFFExportTypes::TRANSFORM_LINEAR);
  const int bytes = sixteen_out ? 2 : 1;
  const uint32_t width = s.mWidth(), height = s.mHeight();
  if (!width || !height) throw CTLException("The image to export is empty.");

  std::unique_ptr<CTransform> transform;
  ImgState state;
  if (const ImgState* own = image->mImgState()) state = *own;
  const bool current = s.mTransform() == CTIFFExportTypes::TRANSFORM_CURRENT && !raw;
  if (current) {
    transform = image->mMakeTransform(state, kTeGrayBuffer);
    if (!transform) throw CTLException("No display transform for this image.");
  }
  int photometric =
      image->mSpotsLighter() ? TIFF_PHOTOMETRIC_BLACK_IS_ZERO : TIFF_PHOTOMETRIC_WHITE_IS_ZERO;
  if (current && (state.state & TIFF_EXPORT_INVERTED_STATE))
    photometric = photometric == TIFF_PHOTOMETRIC_BLACK_IS_ZERO ? TIFF_PHOTOMETRIC_WHITE_IS_ZERO
                                                                : TIFF_PHOTOMETRIC_BLACK_IS_ZERO;

  TiffWriter w(stream);
  w.mWriteHeader();
  w.mAddNewSubfileType();
  w.mAddImageSize(width, height);
  w.mAddBitsPerSample(1, 8 * bytes);
  w.mAddCompression(TIFF_COMPRESSION_NONE);
  w.mAddPhotometric(photometric);
  w.mAddPlanarConfiguration(TIFF_PLANAR_CONTIGUOUS);
  w.mAddStripOffsets(height);
  w.mAddRowsPerStrip(1);
  w.mAddStripByteCounts(width, height, bytes);
  w.mAddResolutionUnit(TIFF_RESOLUTION_INCH);
  if (raw)
    w.mAddResolution(s.mScanDpiX(), s.mScanDpiY());
  else
    w.mAddResolution(s.mDpi(), s.mDpi());
  if (raw && image->mScan()) w.mAddGrayResponse(image->mScan());
  w.mAddSoftware(app_commands().mProductName());
  w.mAddMakeModel(image->mScannerName().c_str());
  w.mAddDateTime("");
  w.mAddSampleFormat(TIFF_SAMPLE_UNSIGNED);
  w.mAddSamplesPerPixel(1);
  w.mAddMinSampleValue(0);
  w.mAddSMinSampleValue(0);
  if (sixteen_out) {
    w.mAddMaxSampleValue(kTeMax16);
    w.mAddSMaxSampleValue(std::max(image->mMaxPixel(), 0));
  } else {
    w.mAddMaxSampleValue(kTeMax8);
    w.mAddSMaxSampleValue(kTeMax8);
  }
  w.mFinish(height);
  w.mWriteTags();

  ImageReadClaim claim(image);
  const CImageSize n = image->mPixelCounts();
  const void* pixels = image->mPixels();
  if (!pixels) throw CTLMemoryException("Unable to claim image buffer");
  if (raw) {
    if (sixteen_source)
      w.mWriteRows16(static_cast<const uint16_t*>(pixels), int(n.m_width), int(n.m_height), true);
    else
      w.mWriteRows8(static_cast<const uint8_t*>(pixels), int(n.m_width), int(n.m_height), true, 1);
    return;
  }
  const Imgbox box{{0, 0}, {int32_t(n.m_width) - 1, int32_t(n.m_height) - 1}};
  const CImageSize out(width, height);
  if (sixteen_source)
    w.mWriteResampledRows16(stream, static_cast<const uint16_t*>(pixels), int(n.m_width), out,
                            box, transform.get(), sixteen_out);
  else
    w.mWriteResampledRows8(stream, static_cast<const uint8_t*>(pixels), int(n.m_width), out, box,
                           transform.get(), false);
}

void tiff_save_image_as(ImageAccess* image, const char* path) {
  if (!image || !path) throw CTLException("No image to export.");
  TiffExportSettings settings(image);
  export_write_file(path, "TIFF", [&](std::FILE* file) { tiffExportWrite(settings, file); });
}
