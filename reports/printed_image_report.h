// The printed image: the image of an image window on paper, fitted to one
// page or at its physical size in tiles over as many pages as it needs, with
// an optional header (the image's name) and optional footers (acquisition
// information, time printed, page number). "Print Image..." prints it at
// once; "Print Settings..." opens it in the print preview, where its check
// boxes and radio buttons set the options. The options are remembered in
// the report defaults from one report to the next.
#pragma once
#include <cstdint>
#include <string>

#include "reports/report.h"

class Gvrwin;
struct CommandRecord;

inline constexpr int32_t kPrintImageCommand = 2118;
inline constexpr int32_t kPrintImageSettingsCommand = 2124;

// Option bits.
inline constexpr uint32_t PRINT_IMAGE_FIT = 0x1;
inline constexpr uint32_t PRINT_IMAGE_ACQUISITION = 0x2;
inline constexpr uint32_t PRINT_IMAGE_BORDER = 0x4;
inline constexpr uint32_t PRINT_IMAGE_FILL = 0x8;
inline constexpr uint32_t PRINT_IMAGE_NAME = 0x20;
inline constexpr uint32_t PRINT_IMAGE_TIME = 0x40;
inline constexpr uint32_t PRINT_IMAGE_PAGE = 0x80;
inline constexpr uint32_t kPrintImageDefaultOptions = PRINT_IMAGE_FIT | PRINT_IMAGE_NAME;

// The name of the options' entry in the report defaults.
inline constexpr const char* kPrintImageDefaultsName = "Print Image Report Defaults";
// The footer line of an image printed fitted because its physical size is
// not known.
inline constexpr const char* kPrintImageUnknownSize = "Physical size unknown: image fitted to the page";

// Controls of the options, under the report window's element 1001.
enum : int32_t {
  PIR_ID_HEADERS_TITLED = 2000,
  PIR_ID_IMAGE_TITLED = 2001,
  PIR_ID_PAGINATION_TITLED = 2002,
  PIR_ID_HEADERS_FRAME = 2003,
  PIR_ID_LAYOUT_FRAME = 2004,
  PIR_ID_FILE_NAME = 2005,
  PIR_ID_ACQUISITION = 2006,
  PIR_ID_TIME = 2007,
  PIR_ID_PAGE_NUMBER = 2008,
  PIR_ID_FIT = 2009,
  PIR_ID_ACTUAL_SIZE = 2010,
  PIR_ID_BORDER = 2011,
};

class CPrintImageReport : public CReport {
 public:
  // The report of the window's image; its options from the report defaults.
  explicit CPrintImageReport(Gvrwin* window);
  // Releases the claim made with this report's own callback.
  ~CPrintImageReport() override;

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;
  void mGetDateText(std::string* out) override;
  int32_t mGetCellMargin(vgc* /*g*/) override { return 0; }
  ws_watch_callback mGetItemCallback() override;
  void mGetJobTitle(std::string* out) override;
  void mBuildPanel() override;
  bool mOnControlEvent(ControlEvent& event) override;
  void mSyncControls() override;

  void mSetOption(uint32_t bit, bool on);
  uint32_t mOptions() const { return m_options; }
  // Stores the options in the report defaults; false when the file could
  // not be written.
  bool mStoreDefaults() const;
  // The last layout printed the image fitted although the actual size was
  // asked for, because the image has no physical extent.
  bool mFittedForUnknownSize() const { return m_unknown_size; }

  const std::string& mFileLine() const { return m_file_line; }
  const std::string& mContrastLine() const { return m_contrast_line; }
  const std::string& mExposureLine() const { return m_exposure_line; }
  int32_t mFont() const { return m_font; }
  // The body cell of the last layout on paper, in tenths of a millimetre.
  double mTileWidth() const { return m_tile_width; }
  double mTileHeight() const { return m_tile_height; }

 private:
  static void mOnClaimEvent(int event, Wsitem* item, void* report);
  void mBuildLines();
  bool mFitted() const { return (m_options & PRINT_IMAGE_FIT) || m_unknown_size; }

  Gvrwin* m_image_window;
  uint32_t m_options = kPrintImageDefaultOptions;
  std::string m_file_line, m_contrast_line, m_exposure_line;
  int32_t m_font = 2;
  bool m_unknown_size = false;
  // A body cell on paper, in tenths of a millimetre (the image's real units).
  double m_tile_width = 0, m_tile_height = 0;
};

// Prints every page of the report for the window at once and deletes the
// report: 0 when the print ran, -1 when it did not or either is null.
int printReportNow(CReport* report, Gvrwin* window);

// "Print Image..." and "Print Settings...".
int print_image_command(CommandRecord* record);
int print_image_settings_command(CommandRecord* record);
void printed_image_install_commands();
