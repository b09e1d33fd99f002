// Image export of an image window: "Export to JPEG Image..." writes a
// 24-bit JPEG of what the window shows; "Export to TIFF Image..." a TIFF of
// the raw pixels, for analysis elsewhere, or of the displayed view, for
// publishing. Each is a modal dialog that asks a few choices, then for the
// file, writes it through a temporary that replaces the file only once
// complete, says where it went and, while the event log records, files a
// record of the export.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "workset/export/tiff_export.h"

class Gvrwin;
class ImageAccess;
struct CommandRecord;
struct OutputStream;

// Function codes of the two commands.
enum : int32_t { IMAGE_EXPORT_TIFF_CMD = 7580, IMAGE_EXPORT_JPEG_CMD = 7587 };
// Help topics: the file choice, the TIFF dialog, the JPEG dialog.
enum : int { IMAGE_EXPORT_FILE_HELP = 50112, IMAGE_EXPORT_TIFF_HELP = 50113, IMAGE_EXPORT_JPEG_HELP = 50115 };
// The icon of the dialogs' "Export" buttons.
constexpr int kImageExportIcon = 457;
// How the commands run their dialogs (modal).
constexpr uint32_t kImageExportOpenFlags = 8;

constexpr const char* kImageExportNoImage = "No image in this window to export.";
constexpr const char* kImageExportFailed = "Unable to export";
constexpr const char* kJpegExportFailed = "JPEG export failed.";
constexpr const char* kUnsupportedResolution = "Unsupported resolution";

// The JPEG dialog's controls.
enum : int32_t {
  JPEG_ID_FRAME = 100,
  JPEG_ID_OVERLAYS = 102,
  JPEG_ID_QUALITY_LABEL = 103,
  JPEG_ID_SLIDER = 104,
  JPEG_ID_QUALITY = 105,
  JPEG_ID_EXPORT = 400,
  JPEG_ID_CANCEL = 401,
  JPEG_ID_HELP = 402,
};

class CJPEGExport : public CPanel {
 public:
  enum Transform : int { TRANSFORM_LINEAR = 202, TRANSFORM_CURRENT = 203 };
  enum Zoom : int { ZOOM_ENTIRE = 302, ZOOM_CURRENT = 303 };
  static constexpr int kDefaultQuality = 50;

  // Throws CTLException when the window shows no image.
  CJPEGExport(Gvrwin* window, bool with_help);
  ~CJPEGExport() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Asks for the file and writes it: false when the choice was cancelled
  // or the file could not be written (after an alert naming it).
  bool mExport();
  // Writes the JPEG into the open stream.
  void mWrite(std::FILE* stream);
  // The event-log record of an export to the path.
  std::string mLogRecord(const std::string& path) const;
  std::string mDefaultFileName() const;

  void mSetQuality(int quality);
  int mQuality() const { return m_quality; }
  bool m_overlays = true;
  int m_transform = TRANSFORM_CURRENT;
  int m_zoom = ZOOM_CURRENT;

 private:
  Gvrwin* m_window;
  bool m_with_help;
  bool m_multichannel;
  int m_quality = kDefaultQuality;
  char m_quality_text[8] = {};
};

// The TIFF dialog's controls.
enum : int32_t {
  TIFF_ID_MODE_FRAME = 100,
  TIFF_ID_ANALYSIS = 101,
  TIFF_ID_RAW = 102,
  TIFF_ID_PUBLISHING = 103,
  TIFF_ID_VIEW = 104,
  TIFF_ID_VIEW_OVERLAYS = 105,
  TIFF_ID_RESOLUTION_FRAME = 200,
  TIFF_ID_RES_SCAN = 201,
  TIFF_ID_RES_72 = 202,
  TIFF_ID_RES_150 = 203,
  TIFF_ID_RES_300 = 204,
  TIFF_ID_RES_SPECIFIED = 205,
  TIFF_ID_SCAN_DPI = 250,
  TIFF_ID_SPECIFIED_DPI = 251,
  TIFF_ID_TRANSFORM_FRAME = 300,
  TIFF_ID_LINEAR = 301,
  TIFF_ID_CURRENT = 302,
  TIFF_ID_DEPTH_FRAME = 400,
  TIFF_ID_DEPTH_8 = 401,
  TIFF_ID_DEPTH_16 = 402,
  TIFF_ID_DEPTH_RGB = 403,
  TIFF_ID_ZOOM_FRAME = 500,
  TIFF_ID_ZOOM_ENTIRE = 501,
  TIFF_ID_ZOOM_CURRENT = 502,
  TIFF_ID_SIZE_FRAME = 600,
  TIFF_ID_PIXELS_X = 601,
  TIFF_ID_WIDTH = 602,
  TIFF_ID_PIXELS_Y = 603,
  TIFF_ID_HEIGHT = 604,
  TIFF_ID_IMAGE = 605,
  TIFF_ID_BYTES = 606,
  TIFF_ID_ANALYSIS_GROUP = 607,
  TIFF_ID_PUBLISHING_GROUP = 608,
  TIFF_ID_EXPORT = 609,
  TIFF_ID_CANCEL = 610,
  TIFF_ID_HELP = 611,
};

// The TIFF export's settings over an image window: the output size of
// the view's zoom, the view's box and display state, the colour channels.
class WindowTiffSettings : public TiffExportSettings {
 public:
  WindowTiffSettings(Gvrwin* window, ImageAccess* image, std::vector<int> channels);
  void mComputeSize() override;
  Imgbox mSourceBox() const override;
  ImgState mDisplayState() const override;
  Gvrwin* mWindow() const { return window_; }
  const std::vector<int>& mChannels() const { return channels_; }
  // The union of the channels' image rectangles (pixels; the image's own
  // without channels).
  CImageSize mUnion() const { return union_; }

 private:
  Gvrwin* window_;
  std::vector<int> channels_;
  CImageSize union_;
};

class CTIFFExport : public CPanel, public CTIFFExportTypes {
 public:
  // Throws CTLException when the window has no image item or the image
  // cannot be accessed.
  CTIFFExport(Gvrwin* window, bool with_help);
  // An image without a window (the presets of an export without window).
  CTIFFExport(ImageAccess* image, bool with_help);
  ~CTIFFExport() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mSetMode(int mode);
  void mSetResolution(int choice, double dpi);
  void mSetTransform(int choice) { m_settings->mSetTransform(choice); }
  void mSetDepth(int choice) { m_settings->mSetDepth(choice); }
  void mSetZoom(int choice) { m_settings->mSetZoom(choice); }
  void mComputeSize() { m_settings->mComputeSize(); }
  // A typed resolution: taken when it lies from 10 to the scan resolution,
  // else the alert "Unsupported resolution" and the old value stays.
  bool mTakeTypedResolution(const char* text);

  bool mExport();
  // Writes the TIFF of the current settings into the open stream.
  void mWrite(std::FILE* stream);
  std::string mLogRecord(const std::string& path) const;
  std::string mDefaultFileName() const;
  // The scan resolution as the dialog shows it.
  std::string mScanDpiText() const;

  TiffExportSettings& mSettings() { return *m_settings; }
  bool mRgb() const { return m_settings->mRgb(); }

 private:
  void mWriteComposite(std::FILE* stream);
  void mWriteView(std::FILE* stream);
  Gvrwin* m_window = nullptr;
  bool m_with_help;
  std::unique_ptr<ImageAccess> m_own_access;
  std::unique_ptr<TiffExportSettings> m_settings;
  std::string m_name;
  std::vector<std::string> m_channel_names;
  char m_scan_text[32] = {}, m_specified_text[32] = {}, m_width_text[16] = {}, m_height_text[16] = {},
       m_bytes_text[16] = {};
};

// The two command handlers (registered by reports_install_services).
int jpeg_export_command(CommandRecord* record);
int tiff_export_command(CommandRecord* record);
void image_export_install_commands();

// The byte-size text of a 64-bit size (at most 11 characters).
std::string image_export_byte_size(uint64_t bytes);
