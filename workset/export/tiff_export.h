// The TIFF export of an image without a window: the export's choices with
// their presets for a mode, the output size, and tiffExportWrite, which
// writes one TIFF through TiffWriter. The export dialog of image windows
// builds on the same settings.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"

class ImageAccess;
class TiffWriter;

// The choices of the TIFF export.
class CTIFFExportTypes {
 public:
  enum Mode : int { MODE_RAW = 102, MODE_VIEW = 104, MODE_VIEW_OVERLAYS = 105 };
  enum Resolution : int {
    RES_SCAN = 201,
    RES_72 = 202,
    RES_150 = 203,
    RES_300 = 204,
    RES_SPECIFIED = 205,
  };
  enum Transform : int { TRANSFORM_LINEAR = 301, TRANSFORM_CURRENT = 302 };
  enum Depth : int { DEPTH_8 = 401, DEPTH_16 = 402, DEPTH_RGB = 403 };
  enum Zoom : int { ZOOM_ENTIRE = 501, ZOOM_CURRENT = 502 };
};

// The lowest resolution that may be specified (dots per inch).
constexpr double kTiffExportMinDpi = 10;
// The resolution taken for an image whose extent is not known (0): its
// scan resolution reads "unknown" and the file says 72 dpi.
constexpr double kTiffExportUnknownDpi = 72;
// The display state's bit that shows the image inverted.
constexpr uint32_t TIFF_EXPORT_INVERTED_STATE = 0x100;

class TiffExportSettings : public CTIFFExportTypes {
 public:
  // The image must be accessible: its pixel counts and extent give the
  // scan resolution. An RGB source would start in mode 104; the sources
  // served here start in mode 102.
  explicit TiffExportSettings(ImageAccess* image);
  virtual ~TiffExportSettings() = default;
  TiffExportSettings(const TiffExportSettings&) = delete;
  TiffExportSettings& operator=(const TiffExportSettings&) = delete;

  void mSetMode(int mode);
  // A composite of colour channels: the presets choose 24 bit RGB.
  void mSetRgb(bool rgb) { rgb_ = rgb; }
  bool mRgb() const { return rgb_; }
  // The dpi is taken for RES_SPECIFIED only when it lies from 10 to the
  // scan resolution.
  void mSetResolution(int choice, double dpi);
  void mSetTransform(int choice) { transform_ = choice; }
  void mSetDepth(int choice) { depth_ = choice; }
  void mSetZoom(int choice) { zoom_ = choice; }
  void mSetSpecified(double dpi) { specified_ = dpi; }
  // The output size and resolution of the current choices. A size past
  // what 32 bits count is kept at UINT32_MAX, which the writer refuses.
  virtual void mComputeSize();
  // The image rectangle a view export resamples (image pixels, rows
  // bottom-up): without a window the whole image.
  virtual Imgbox mSourceBox() const;
  // The display state the Current view transform draws with: without a
  // window the image's own.
  virtual ImgState mDisplayState() const;

  ImageAccess* mImage() const { return image_; }
  int mMode() const { return mode_; }
  int mResolutionChoice() const { return resolution_; }
  double mSpecifiedDpi() const { return specified_; }
  int mTransform() const { return transform_; }
  int mDepth() const { return depth_; }
  int mZoom() const { return zoom_; }
  double mScanDpiX() const { return scan_x_; }
  double mScanDpiY() const { return scan_y_; }
  double mScanDpi() const { return scan_; }
  // False when the image's extent is 0 in either direction: the scan
  // resolution is then kTiffExportUnknownDpi.
  bool mScanKnown() const { return scan_known_; }
  uint32_t mWidth() const { return width_; }
  uint32_t mHeight() const { return height_; }
  double mDpi() const { return dpi_; }
  int mBytesPerPixel() const;
  uint64_t mImageBytes() const;

 protected:
  // The physical size of the whole image in inches (from its pixels at
  // the scan resolution when its extent is unknown).
  CRealSize mInches() const;
  void mSetScanDpi(double x, double y);
  void mSetOutput(double width, double height, double dpi);

 private:
  ImageAccess* image_;
  int mode_ = MODE_RAW;
  int resolution_ = RES_SCAN;
  double specified_ = 72;
  int transform_ = TRANSFORM_LINEAR;
  int depth_ = DEPTH_8;
  int zoom_ = ZOOM_ENTIRE;
  double scan_x_ = 0, scan_y_ = 0, scan_ = 0;
  bool scan_known_ = true;
  bool rgb_ = false;
  uint32_t width_ = 0, height_ = 0;
  double dpi_ = 0;
};

// What the file's tags say of an export's pixels.
struct TiffExportLayout {
  uint32_t width = 0, height = 0;
  int samples = 1;  // 3 for RGB
  int bits = 8;     // per sample
  int photometric = 0;
  const uint16_t* color_map = nullptr;  // kTiffColorMapValues values (palette)
  double x_dpi = 0, y_dpi = 0;
  bool gray_response = false;  // the scan's, for raw data of a scan
  int32_t s_max_sample = 255;
};
// The header and tags of one export into the writer (refused with its
// size before anything is written when it cannot be a classic TIFF).
void tiff_export_write_tags(TiffWriter& writer, ImageAccess* image, const TiffExportLayout& layout);

// Writes one TIFF of the settings' image into the open stream (modes 102
// and 104). Raw data (102) are the image's own: a scan whose values its
// conversion from a TIFF file turned over is written with the file's values
// and photometric again. Throws CTLTIFFException "Write error" (3) when the stream
// refuses bytes, CTLException for a mode or depth that needs a window.
void tiffExportWrite(TiffExportSettings& settings, std::FILE* stream);

// Save TIFF As of an image item: the export's presets for an image without
// window, written to the path so that a failure leaves any older file there
// untouched. Throws CTLException "Unable to write TIFF file: " + path with
// the system's reason when the file cannot be made or written
// (export_write_file), and the export's other errors.
void tiff_save_image_as(ImageAccess* image, const char* path);
