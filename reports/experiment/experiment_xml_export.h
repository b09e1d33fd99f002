// "Export (XML) Experiment..." (6023): the modeless options panel of the
// experiment's XML document and the run of the export on Done. The document
// goes to a file in a folder, to the clipboard, or to a file in a private
// folder that is then opened in the application the user chose.
//
// Every file is written through a temporary that replaces it only once all
// of it was written: a run that fails or is cancelled keeps the old file,
// records no export, keeps the panel open and starts nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "reports/experiment/experiment_xml_settings.h"
#include "reports/output_streams.h"

class CProgressIndicator;
class MatchSet;
struct CommandRecord;
struct MatchSetSpotList;

constexpr int32_t kCmdExportXml = 6023;
constexpr int32_t kXmlExportHelpTopic = 64006;

// Control idents of the panel (the destinations and methods use the codes
// of experiment_xml_settings.h and experiment_xml_document.h).
enum : int32_t {
  XMLX_ID_MEMBERS_FRAME = 103,
  XMLX_ID_MEMBER_SPOTS = 104,
  XMLX_ID_IMAGES_FRAME = 108,
  XMLX_ID_GROUPS_FRAME = 109,
  XMLX_ID_SATURATED_LABEL = 110,
  XMLX_ID_UNMATCHED_LABEL = 113,
  XMLX_ID_JPEG = 118,
  XMLX_ID_TIFF = 119,
  XMLX_ID_JPEG_FRAME = 120,
  XMLX_ID_QUALITY_LABEL = 121,
  XMLX_ID_QUALITY = 122,
  XMLX_ID_TIFF_FRAME = 123,
  XMLX_ID_DEPTH_LABEL = 124,
  XMLX_ID_DEPTH_8 = 125,
  XMLX_ID_DEPTH_16 = 126,
  XMLX_ID_DPI_LABEL = 127,
  XMLX_ID_DPI = 128,
  XMLX_ID_MAX_LABEL = 129,
  XMLX_ID_MAX_DPI = 130,
  XMLX_ID_DESTINATION_FRAME = 131,
  XMLX_ID_APPLICATION_FRAME = 133,
  XMLX_ID_APPLICATION_PATH = 135,
  XMLX_ID_APPLICATION_BROWSE = 136,
  XMLX_ID_CLIPBOARD_FRAME = 138,
  XMLX_ID_CLIPBOARD_LABEL = 139,
  XMLX_ID_FOLDER_FRAME = 141,
  XMLX_ID_FOLDER_PATH = 143,
  XMLX_ID_FOLDER_BROWSE = 144,
  XMLX_ID_DONE = 158,
  XMLX_ID_CANCEL = 159,
  XMLX_ID_HELP = 160,
};

// The highest TIFF resolution the member images allow starts here and only
// comes down; an image of unknown extent counts as this many dots per inch.
constexpr int32_t kXmlHighestDpiStart = 600;
constexpr int32_t kXmlUnknownExtentDpi = 72;
constexpr int32_t kXmlDepthAvailableStart = 16;
// Shown until the member images were looked at.
constexpr int32_t kXmlHighestDpiInitial = 100;

// Texts of the dialog's number fields (5 characters and the terminator),
// of the folder and application paths (260) and the FTP texts (127).
constexpr int kXmlNumberTextSize = 6;
constexpr int kXmlPathTextSize = 261;

class CExportXMLMatchSet : public CPanel {
 public:
  // Throws CTLException without an experiment, its item, a master or the
  // master's spots, and for an experiment of experiments ("Level-1 only").
  explicit CExportXMLMatchSet(MatchSet* experiment);
  ~CExportXMLMatchSet() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mLoadSettings();
  void mSaveSettings();
  // The export: true once the document reached its destination (the file
  // in place, the text on the clipboard) and was recorded; false when there
  // was nothing to export, the user cancelled or the run failed (after an
  // alert that names the file or the reason).
  bool writeExperimentXml(PlacementDesc* placement);

  MatchSet* mExperiment() const { return m_experiment; }
  const ExperimentXmlSettings& mSettings() const { return m_settings; }
  ExperimentXmlSettings& mSettings() { return m_settings; }
  int32_t mHighestResolution() const { return m_highestDpi; }
  int32_t mDepthAvailable() const { return m_depthAvailable; }
  bool mHasSpotList() const { return m_spotList != nullptr; }
  // The file handed to the application by the last run.
  const std::string& mApplicationFile() const { return m_applicationFile; }
  // The open panel, or null.
  static CExportXMLMatchSet* mOpenPanel();

 private:
  void mScanMemberImages();
  void mMakeSpotList();
  // Throws CTLCanceledException when the user declined or no stream opened.
  void mOpenDestination(PlacementDesc* placement);
  // Ends the output; false when it could not be finished (the old file
  // stays, the stream has alerted).
  bool mCloseDestination();
  // Frees whatever a run left open without writing anything out.
  void mDiscardRun();
  // Throws CTLException "Unable to launch ..." when it cannot start.
  void mLaunchApplication();
  void mShowTexts();
  // A label's new text, redrawn.
  void mShowLabel(int32_t ident, const char* text);

  MatchSet* m_experiment;
  Wsitem* m_item;
  std::unique_ptr<MatchSetSpotList> m_spotList;
  OutputStreamHandle m_stream;
  std::unique_ptr<CDestination> m_destination;
  std::unique_ptr<CProgressIndicator> m_progress;
  // Where the document's image files go in this run (empty: none).
  std::string m_imageFolder;
  ExperimentXmlSettings m_settings;
  int32_t m_highestDpi = kXmlHighestDpiInitial;
  int32_t m_depthAvailable = kXmlDepthAvailableStart;
  std::string m_applicationFile;
  char m_qualityText[kXmlNumberTextSize] = {};
  char m_dpiText[kXmlNumberTextSize] = {};
  char m_highestText[kXmlNumberTextSize] = {};
  char m_folderText[kXmlPathTextSize] = {};
  char m_appPathText[kXmlPathTextSize] = {};
};

// The resolution of a member image in dots per inch: the smaller of its
// two directions; an extent of 0 counts as 72.
double xml_export_image_dpi(const CImageSize& counts, const CRealSize& size_cm);

// The handler of 6023: 0, or -1 when refused.
int cmd_export_xml(CommandRecord* record);
void experiment_xml_export_install_commands();

// Back to a fresh start: the open panel forgotten, the private folder of
// the application's files removed.
void experiment_xml_export_reset();
