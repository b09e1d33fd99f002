// The dialog "Import Excision Coordinate List": the user picks a pick-list
// file, names its columns, units and origin, sees the points over the
// cutter image of the manual excision panel, drags them all into place and
// imports them as cut requests. In the pick-list mode it is never shown: it
// reads a Dravelle pick list (pixels of the data area's picture) and
// imports it in one step.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "excision/tools/pick_list_import.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class CExcisionRequestList;
class Gvrwin;
class ImageAccess;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

// What the import asks of the manual excision panel that owns it.
class CBasicExcisionImportPanel;

class PickListImportOwner {
 public:
  virtual ~PickListImportOwner() = default;
  // The window of the cutter image (null: no preview) and its pixels.
  virtual Gvrwin* mImageWindow() = 0;
  virtual ImageAccess* mImageAccess() = 0;
  // The data area in real coordinates (all zero without one).
  virtual CRealRect mDataArea() = 0;
  // Imports the converted points as cut requests; false when it failed.
  virtual bool mImportCutList(const std::vector<PickListPoint>& points) = 0;
  // While the dialog is open the owner ignores pointer input.
  virtual void mIgnorePointer(bool ignore) = 0;
  // The dialog is going (closed by the user or by its owner): an owner that
  // watches it forgets it.
  virtual void mImportPanelGone(CBasicExcisionImportPanel* /*panel*/) {}
};

enum : int32_t {
  PLI_FILE_LABEL = 101,
  PLI_FILE = 102,
  PLI_CHOOSE = 103,
  PLI_UNITS_LABEL = 104,
  // 105 to 108 the units, 110 and 111 the origins (pick_list_import.h)
  PLI_ORIGIN_LABEL = 109,
  PLI_SKIP_FIRST = 112,
  PLI_COLUMN_LABEL = 113,
  PLI_X_LABEL = 114,
  PLI_X = 115,
  PLI_Y_LABEL = 116,
  PLI_Y = 117,
  PLI_COUNT_LABEL = 118,
  PLI_COUNT = 119,
  PLI_DRAG_NOTE = 120,
  PLI_DONE = 121,
  PLI_CANCEL = 122,
  PLI_HELP = 123,
};

// The manual excision panel's import of converted points: a progress panel
// "Importing..." counts them (pick_list_import), then the overlap and
// off-gel alerts are shown centred on the image window.
inline constexpr const char* kPickListImportingText = "Importing...";
PickListImportCounts pick_list_import_with_progress(CExcisionRequestList& list, const std::vector<PickListPoint>& points,
                                                    const CRealRect& image_rect,
                                                    const std::function<bool(const CRealPoint&)>& in_cutting_area,
                                                    Gvrwin* image_window);

inline constexpr const char* kPickListDialogTitle = "Import Excision Coordinate List";
inline constexpr const char* kPickListFileDialogTitle = "Select pick list file";
inline constexpr const char* kDravelleFileDialogTitle = "Select Dravelle pick list file";

class CBasicExcisionImportPanel : public CPanel {
 public:
  static constexpr int kHelpTopic = 64072;
  static constexpr int kFileNameChars = 40;
  static constexpr int kColumnChars = 4;
  static constexpr int kCountChars = 8;
  // The preview's circle: 10 x the default tip radius of 0.75 mm.
  static constexpr float kPreviewRadius = 7.5f;
  static constexpr int kPreviewColour = 222;

  // The file chooser: given the dialog's title, the chosen path or "".
  using FileChooser = std::function<std::string(const std::string& title)>;

  // The mode's defaults; the preview and pointer handlers go on the owner's
  // image window and the program enters the modal-command state.
  CBasicExcisionImportPanel(PickListImportOwner* owner, bool pick_list_mode);
  ~CBasicExcisionImportPanel() override;

  // The file dialog (the program's own unless a test gives another).
  void mSetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
  // Chooses a file: cancelled or empty changes nothing; otherwise the file
  // becomes the panel's and the points read are forgotten.
  void mSelectFile();
  // Reads the chosen file and converts its points, with the alerts.
  void mReadFile();
  // Converts the read points (the count shown when asked).
  void mConvertPoints(bool update_count);
  // The pick-list mode's import: choose, read, import.
  void mImportPickList();

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  const std::vector<PickListPoint>& mReadPoints() const { return m_read; }
  const std::vector<PickListPoint>& mConvertedPoints() const { return m_converted; }
  const PickListColumns& mColumns() const { return m_columns; }
  const PickListPlacement& mPlacement() const { return m_placement; }
  const std::string& mFilePath() const { return m_filePath; }

 private:
  bool mImageGeometry(PickListImage* image) const;
  void mShowText(int32_t ident, const char* text);
  int mFinish();
  void mDrawPreview(vgc* g);
  static int sDraw(PanelEvent* event, HandlerEntry* entry);
  static int sPointer(PanelEvent* event, HandlerEntry* entry);

  PickListImportOwner* m_owner;  // not owned
  bool m_pickListMode;
  Gvrwin* m_window = nullptr;    // the owner's image window the handlers are on
  std::vector<PickListPoint> m_converted;
  std::vector<PickListPoint> m_read;
  PickListColumns m_columns;
  PickListPlacement m_placement;
  std::string m_dialogTitle;
  std::string m_filePath;
  FileChooser m_chooser;
  char m_fileName[kFileNameChars + 1] = {};
  char m_xText[kColumnChars + 1] = {};
  char m_yText[kColumnChars + 1] = {};
  char m_countText[kCountChars + 1] = {};
};
