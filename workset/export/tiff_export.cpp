/*
 * Turns one image into an uncompressed TIFF. The settings object derives defaults for depth,
 * transform and resolution from a mode, and mComputeSize makes pixel counts of them; since
 * mSetMode overwrites those choices, other setters come after it. tiffExportWrite computes the
 * size again, settles bit depth and photometric, has the tags written, then claims the pixels and
 * sends the rows out as stored, turned back or resampled. tiff_save_image_as runs this under
 * export_write_file.
 */
#include "workset/export/tiff_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/image_state.h"
#include "window/images/display_transform.h"
#include "window/services/command_services.h"
#include "workset/export/export_file.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/tiff/tiff_writer.h"

namespace {

constexpr double kTeMmPerInch = 25.4;
// Rounded from 1 / 2.54, so sizes computed with it come out slightly low and rely on the rounding
// in mSetOutput: 1000 pixels at scan resolution give 999.998, hence 1000.
constexpr double kTeInchPerCm = 0.3937;
constexpr double kTeCmPerMm = 10;
constexpr int kTeMax8 = 255;
constexpr int kTeMax16 = 65535;
// The display transform kind of a grey byte buffer.
constexpr int kTeGrayBuffer = 8;

// The top a scan converted from a TIFF file turned its values over below
// (v became top - v), 0 for one whose values are the file's own.
uint32_t te_inverted_from_tiff(const ImageAccess& image) {
  if (!image.mScan()) return 0;
  const std::map<std::string, std::string> params = image.mScan()->mParamMap();
  const auto at = params.find(kScnParamInvertedFromTiff);
  if (at == params.end()) return 0;
  // Text that strtoul cannot read gives 0, and a top above 65535 becomes 0 below, so either counts
  // as not turned over.
  const unsigned long top = std::strtoul(at->second.c_str(), nullptr, 10);
  return top <= uint32_t(kTeMax16) ? uint32_t(top) : 0;
}

// The stored rows (from the bottom) written top row first, each value v
// turned back to top - v.
template <class T>
void te_write_turned_back(TiffWriter& w, const T* pixels, const CImageSize& n, uint32_t top) {
  const std::size_t width = n.m_width;
  // One row is turned at a time in a buffer of its own, since the source pixels are the image's
  // and must stay as they are.
  std::vector<T> row(width);
  for (uint32_t r = 0; r < n.m_height; ++r) {
    const T* source = pixels + std::size_t(n.m_height - 1 - r) * width;
    // A value above top becomes 0 instead of wrapping round; with top 255, 200 becomes 55 and 0
    // becomes 255.
    for (std::size_t c = 0; c < width; ++c) row[c] = source[c] > top ? T(0) : T(top - source[c]);
    if constexpr (sizeof(T) == 2)
      w.mWriteRows16(row.data(), int(width), 1, false);
    else
      w.mWriteRows8(row.data(), int(width), 1, false, 1);
  }
}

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
  // 1000 pixels over 10 cm are 1000 * 25.4 / 100 = 254 dpi; an extent of 0 gives 0, which
  // mSetScanDpi takes as unknown.
  auto dpi = [](uint32_t pixels, float extent_cm) {
    return extent_cm > 0 ? pixels * kTeMmPerInch / (extent_cm * kTeCmPerMm) : 0.0;
  };
  // The presets of mSetMode read the scan resolution, so it is set first.
  mSetScanDpi(dpi(n.m_width, cm.m_width), dpi(n.m_height, cm.m_height));
  mSetMode(MODE_RAW);
  // In a constructor the virtual call runs this class's version, so a derived class with its own
  // must compute again; tiffExportWrite does so before writing.
  mComputeSize();
}

void TiffExportSettings::mSetScanDpi(double x, double y) {
  // An extent of 0 gives no resolution: the dialogs say "unknown" and the
  // file says 72 dpi, rather than a division by 0.
  scan_known_ = std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0;
  scan_x_ = scan_known_ ? x : kTiffExportUnknownDpi;
  scan_y_ = scan_known_ ? y : kTiffExportUnknownDpi;
  // The lower of the two serves wherever one resolution is needed: 254 x 127 gives 127, so a dpi
  // limited by it exceeds neither direction.
  scan_ = std::min(scan_x_, scan_y_);
}

// An unknown mode leaves the settings as they were, mode_ included.
void TiffExportSettings::mSetMode(int mode) {
  const bool sixteen = image_->mIsSixteenBit();
  switch (mode) {
    case MODE_RAW:
      resolution_ = RES_SCAN;
      transform_ = TRANSFORM_LINEAR;
      depth_ = rgb_ ? DEPTH_RGB : sixteen ? DEPTH_16 : DEPTH_8;
      zoom_ = ZOOM_ENTIRE;
      break;
    case MODE_VIEW:
      // A scan below 72 dpi keeps its own resolution, so that the preset does not enlarge it: 50
      // dpi stays 50.
      resolution_ = scan_ >= 72 ? RES_72 : RES_SCAN;
      specified_ = scan_;
      transform_ = TRANSFORM_CURRENT;
      depth_ = rgb_ ? DEPTH_RGB : DEPTH_8;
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
  const CRealSize inches = mInches();
  const double dpi = te_choice_dpi(resolution_, scan_, specified_);
  mSetOutput(inches.m_width * dpi, inches.m_height * dpi, dpi);
}

CRealSize TiffExportSettings::mInches() const {
  const CImageSize n = image_->mPixelCounts();
  // Pixels over the substitute 72 dpi: 720 pixels count as 10 inches, and at 72 dpi come out as
  // 720 again.
  if (!scan_known_) return CRealSize(float(n.m_width / scan_x_), float(n.m_height / scan_y_));
  const CRealSize cm = image_->mImageSizeCm();
  return CRealSize(float(cm.m_width * kTeInchPerCm), float(cm.m_height * kTeInchPerCm));
}

void TiffExportSettings::mSetOutput(double width, double height, double dpi) {
  auto count = [](double v) {
    // Tested before the cast, since converting a non-finite, negative or too large double to
    // uint32_t is undefined. A 0 from here makes tiffExportWrite refuse the image as empty.
    if (!std::isfinite(v) || v <= 0) return uint32_t(0);
    return v >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(std::rint(v));
  };
  width_ = count(width);
  height_ = count(height);
  dpi_ = dpi;
}

Imgbox TiffExportSettings::mSourceBox() const {
  const CImageSize n = image_->mPixelCounts();
  // The last corner is inclusive: 100 pixels run from 0 to 99. A count of 0 gives -1, which lies
  // before the first corner and so reads as empty.
  return Imgbox{{0, 0}, {int32_t(n.m_width) - 1, int32_t(n.m_height) - 1}};
}

ImgState TiffExportSettings::mDisplayState() const {
  ImgState state;
  if (const ImgState* own = image_->mImgState()) state = *own;
  return state;
}

int TiffExportSettings::mBytesPerPixel() const {
  return depth_ == DEPTH_16 ? 2 : depth_ == DEPTH_RGB ? 3 : 1;
}

uint64_t TiffExportSettings::mImageBytes() const {
  return uint64_t(mBytesPerPixel()) * width_ * height_;
}

// ---------------------------------------------------------------------------

void tiff_export_write_tags(TiffWriter& w, ImageAccess* image, const TiffExportLayout& l) {
  w.mWriteHeader();
  w.mAddNewSubfileType();
  w.mAddImageSize(l.width, l.height);
  w.mAddBitsPerSample(l.samples, l.bits);
  w.mAddCompression(TIFF_COMPRESSION_NONE);
  w.mAddPhotometric(l.photometric);
  w.mAddPlanarConfiguration(TIFF_PLANAR_CONTIGUOUS);
  w.mAddStripOffsets(l.height);
  // Each row is a strip of its own, hence one offset and one byte count a row; 100 pixels of 16
  // bit grey make a strip of 200 bytes.
  w.mAddRowsPerStrip(1);
  w.mAddStripByteCounts(l.width, l.height, l.samples * l.bits / 8);
  w.mAddResolutionUnit(TIFF_RESOLUTION_INCH);
  w.mAddResolution(l.x_dpi, l.y_dpi);
  if (l.gray_response && image && image->mScan()) w.mAddGrayResponse(image->mScan());
  if (l.color_map) w.mAddColorMap(l.color_map);
  w.mAddSoftware(app_commands().mProductName());
  w.mAddMakeModel(image ? image->mScannerName().c_str() : "");
  w.mAddDateTime("");
  w.mAddSampleFormat(TIFF_SAMPLE_UNSIGNED);
  w.mAddSamplesPerPixel(l.samples);
  w.mAddMinSampleValue(0);
  w.mAddSMinSampleValue(0);
  w.mAddMaxSampleValue(l.bits == 16 ? kTeMax16 : kTeMax8);
  w.mAddSMaxSampleValue(l.bits == 16 ? l.s_max_sample : kTeMax8);
  w.mFinish(l.height);
  w.mWriteTags();
}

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
  // The qualified call skips an override: raw data cover the whole image even where a derived
  // class narrows the box to its view.
  const Imgbox box = raw ? s.TiffExportSettings::mSourceBox() : s.mSourceBox();
  if (box.last.x < box.first.x || box.last.y < box.first.y) throw CTLException("The image to export is empty.");

  std::unique_ptr<CTransform> transform;
  const ImgState state = s.mDisplayState();
  const bool current = s.mTransform() == CTIFFExportTypes::TRANSFORM_CURRENT && !raw;
  if (current) {
    transform = image->mMakeTransform(state, kTeGrayBuffer);
    if (!transform) throw CTLException("No display transform for this image.");
  }
  // Raw data are the scan's own: values a TIFF file's conversion turned
  // over go out as the file had them, under the file's photometric, so
  // that a reader of the numbers gets the scanner's values back.
  const uint32_t inverted_top = raw ? te_inverted_from_tiff(*image) : 0;
  auto turned = [](int photometric) {
    return photometric == TIFF_PHOTOMETRIC_BLACK_IS_ZERO ? TIFF_PHOTOMETRIC_WHITE_IS_ZERO
                                                         : TIFF_PHOTOMETRIC_BLACK_IS_ZERO;
  };
  int photometric =
      image->mSpotsLighter() ? TIFF_PHOTOMETRIC_BLACK_IS_ZERO : TIFF_PHOTOMETRIC_WHITE_IS_ZERO;
  if (inverted_top) photometric = turned(photometric);
  // The buffer transform keeps the value order, so an inverted view is told by the photometric and
  // not by the pixels. At most one of the two turns applies: inverted_top is set only for raw
  // data, current only for a view.
  if (current && (state.state & TIFF_EXPORT_INVERTED_STATE)) photometric = turned(photometric);

  TiffExportLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bits = 8 * bytes;
  layout.photometric = photometric;
  layout.x_dpi = raw ? s.mScanDpiX() : s.mDpi();
  layout.y_dpi = raw ? s.mScanDpiY() : s.mDpi();
  layout.gray_response = raw;
  // The highest value written: turned back, the lowest stored one's.
  layout.s_max_sample =
      inverted_top ? std::max(int(inverted_top) - image->mMinPixel(), 0) : std::max(image->mMaxPixel(), 0);
  TiffWriter w(stream);
  // The tags go ahead of the rows in the stream, so the highest value must be known by now: with
  // values turned over below 65535 and a lowest pixel of 100 it is 65435.
  tiff_export_write_tags(w, image, layout);

  // Held to the end of the function, across the returns below and exceptions; the pixels are read
  // only while it lasts.
  ImageReadClaim claim(image);
  const CImageSize n = image->mPixelCounts();
  const void* pixels = image->mPixels();
  if (!pixels) throw CTLMemoryException("Unable to claim image buffer");
  if (raw && inverted_top) {
    if (sixteen_source)
      te_write_turned_back(w, static_cast<const uint16_t*>(pixels), n, inverted_top);
    else
      te_write_turned_back(w, static_cast<const uint8_t*>(pixels), n, inverted_top);
    return;
  }
  if (raw) {
    if (sixteen_source)
      w.mWriteRows16(static_cast<const uint16_t*>(pixels), int(n.m_width), int(n.m_height), true);
    else
      w.mWriteRows8(static_cast<const uint8_t*>(pixels), int(n.m_width), int(n.m_height), true, 1);
    return;
  }
  const CImageSize out(width, height);
  // A null transform stands for the linear choice. An 8 bit source is never widened, hence the
  // false at the end of its call.
  if (sixteen_source)
    w.mWriteResampledRows16(stream, static_cast<const uint16_t*>(pixels), int(n.m_width), out,
                            box, transform.get(), sixteen_out);
  else
    w.mWriteResampledRows8(stream, static_cast<const uint8_t*>(pixels), int(n.m_width), out, box,
                           transform.get(), false);
}

// Keeps the constructor's raw preset, so the file gets the stored pixels at their own depth.
void tiff_save_image_as(ImageAccess* image, const char* path) {
  if (!image || !path) throw CTLException("No image to export.");
  TiffExportSettings settings(image);
  export_write_file(path, "TIFF", [&](std::FILE* file) { tiffExportWrite(settings, file); });
}
