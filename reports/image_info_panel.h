// The image information panel ("Image Info..."): a modeless panel on the
// image of a window (a scan, a filtered gel image or a Gaussian spot
// image) that shows where its file lies, edits its description and, for
// scans whose size is relative or that come from the fluorescence imager,
// its area in millimetres (which sets the pixel size), and lists the facts
// of the image. OK and Print apply the edits and record them in the item's
// audit trail; Print then opens the image report. In the regulated mode the
// edits are read-only for a user without change rights and on a signed
// document. One panel belongs to a window and closes with it.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"

class GelImage;
class PanelBuilder;
class GelSpots;
class ScanImage;
class Wsitem;
struct CommandRecord;

constexpr int32_t kImageInfoCommand = 332;

// Control identifiers.
enum : int32_t {
  IMAGE_INFO_IMAGE_DATE_LABEL = 100,
  IMAGE_INFO_IMAGE_DATE = 101,
  IMAGE_INFO_IMAGER_LABEL = 102,
  IMAGE_INFO_IMAGER = 103,
  IMAGE_INFO_AREA_LABEL = 104,
  IMAGE_INFO_AREA_X_LABEL = 105,
  IMAGE_INFO_AREA_X = 106,
  IMAGE_INFO_AREA_Y_LABEL = 107,
  IMAGE_INFO_AREA_Y = 108,
  IMAGE_INFO_PIXELS_LABEL = 109,
  IMAGE_INFO_PIXELS_X_LABEL = 110,
  IMAGE_INFO_PIXELS_X = 111,
  IMAGE_INFO_PIXELS_Y_LABEL = 112,
  IMAGE_INFO_PIXELS_Y = 113,
  IMAGE_INFO_PIXEL_SIZE_LABEL = 114,
  IMAGE_INFO_PIXEL_SIZE_X_LABEL = 115,
  IMAGE_INFO_PIXEL_SIZE_X = 116,
  IMAGE_INFO_PIXEL_SIZE_Y_LABEL = 117,
  IMAGE_INFO_PIXEL_SIZE_Y = 118,
  IMAGE_INFO_RANGE_LABEL = 119,
  IMAGE_INFO_RANGE_LOW = 120,
  IMAGE_INFO_RANGE_HIGH = 121,
  IMAGE_INFO_RANGE_UNIT = 122,
  IMAGE_INFO_MEMORY_LABEL = 125,
  IMAGE_INFO_MEMORY = 126,
  IMAGE_INFO_HISTORY_LABEL = 127,
  IMAGE_INFO_HISTORY = 128,
  IMAGE_INFO_TOTAL_SPOTS_LABEL = 129,
  IMAGE_INFO_TOTAL_SPOTS = 130,
  IMAGE_INFO_VALID_SPOTS_LABEL = 131,
  IMAGE_INFO_VALID_SPOTS = 132,
  IMAGE_INFO_DETECT_LOG_LABEL = 133,
  IMAGE_INFO_DETECT_LOG = 134,
  IMAGE_INFO_PARAMETERS_LABEL = 135,
  IMAGE_INFO_PARAMETERS = 136,
  IMAGE_INFO_DETECTABLE_LABEL = 137,
  IMAGE_INFO_DETECTABLE = 138,
  IMAGE_INFO_VALID_RANGE_LABEL = 139,
  IMAGE_INFO_VALID_RANGE = 140,
  IMAGE_INFO_ICON_FRAME = 10000,
  IMAGE_INFO_ICON = 10001,
  IMAGE_INFO_CAPTION = 10002,
  IMAGE_INFO_LOCATION_FRAME = 10003,
  IMAGE_INFO_LOCATION = 10004,
  IMAGE_INFO_DESCRIPTION_FRAME = 10008,
  IMAGE_INFO_DESCRIPTION = 10009,
  IMAGE_INFO_FACTS = 10010,
  IMAGE_INFO_BUTTONS = 10011,
  IMAGE_INFO_OK = 10012,
  IMAGE_INFO_CANCEL = 10013,
  IMAGE_INFO_HELP = 10014,
  IMAGE_INFO_PRINT = 10015,
};

// The room of the four value texts: seven characters and the terminator.
constexpr int kImageInfoValueChars = 8;

class CFileInfoPanel : public CPanel {
 public:
  // Throws CTLException without an item or a window, and "Invalid wsitem
  // type." for an item that is not an image.
  CFileInfoPanel(Wsitem* item, Gvrwin* window);
  ~CFileInfoPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Micrometres per pixel from the area and the pixel counts (a side
  // without pixels keeps its value and reads "n/a").
  void mUpdatePixelSize();
  // The four value texts from the area and the pixel sizes.
  void mFormatValues();
  // Stores the edited description and area on the item and records them.
  void mApply();

  // The text of the location label: the path as a tree of lines.
  std::string mLocationText() const;
  bool mAreaLocked() const { return m_areaLocked; }
  bool mReadOnly() const { return m_readOnly; }
  float mAreaX() const { return m_areaX; }
  float mAreaY() const { return m_areaY; }
  const char* mAreaXText() const { return m_areaXText; }
  const char* mAreaYText() const { return m_areaYText; }
  const char* mPixelSizeXText() const { return m_pixelSizeXText; }
  const char* mPixelSizeYText() const { return m_pixelSizeYText; }
  std::string& mDescription() { return m_description; }
  Gvrwin* mWindow() const { return m_window; }
  // The window is gone: the panel must not touch it again.
  void mForgetWindow() { m_window = nullptr; }

 private:
  void mAddFactRows(PanelBuilder& facts);
  void mAddScanRows(PanelBuilder& facts);
  void mAddGelImageRows(PanelBuilder& facts);
  void mAddGelSpotsRows(PanelBuilder& facts);
  void mAddAreaRows(PanelBuilder& facts);
  void mAddPixelRows(PanelBuilder& facts);
  void mAddPixelSizeRows(PanelBuilder& facts);
  void mAddDataRangeRows(PanelBuilder& facts, const std::string& unit);
  // A new area side typed into its input.
  void mTakeArea(int32_t ident);

  Wsitem* m_item;
  Gvrwin* m_window;
  std::string m_description;
  std::string m_storedDescription;
  ScanImage* m_scan = nullptr;
  GelImage* m_gelImage = nullptr;
  GelSpots* m_gelSpots = nullptr;
  float m_areaX = 0, m_areaY = 0;
  bool m_areaLocked = true;
  // In the regulated mode, without change rights or on a signed document.
  bool m_readOnly = false;
  // Whether the pixel size comes from the pixel counts (scans and filtered
  // images) rather than from the spot image's increments.
  bool m_counted = false;
  int32_t m_pixelsX = 0, m_pixelsY = 0;
  float m_pixelSizeX = 0, m_pixelSizeY = 0;
  float m_dataMaximum = 0;
  float m_validMinimum = 0, m_validMaximum = 0, m_detectableMinimum = 0, m_detectableMaximum = 0;
  std::string m_parameterSet;
  char m_areaXText[kImageInfoValueChars] = {};
  char m_areaYText[kImageInfoValueChars] = {};
  char m_pixelSizeXText[kImageInfoValueChars] = {};
  char m_pixelSizeYText[kImageInfoValueChars] = {};
};

// The post-draw handler that ties a panel to its window: on the window's
// removal notice it forgets the window and deletes the panel.
int file_info_window_callback(PanelEvent* event, HandlerEntry* entry);
// The panel of a window, or null.
CFileInfoPanel* image_info_panel_of(Gvrwin* window);

int cmd_image_info(CommandRecord* record);
// Registers the command (start-up).
void image_info_install_commands();

// Whether a typed file name may be used; otherwise an alert has said why.
bool checkFileName(const char* name, Gvrwin* placement);
