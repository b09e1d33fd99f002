/*
 * Runs the options panel for exporting an experiment and writes the resulting XML document to a
 * file or the clipboard. cmd_export_xml checks the context and the master matches, then raises the
 * panel already open for that experiment or builds a new one. Control and text events only change
 * m_settings, and the control states are derived from it again. Done leads to writeExperimentXml,
 * which saves the settings, opens a stream, composes the whole text in memory, writes it and
 * closes the stream. The pointer to the open panel and the private folder are shared through one
 * static state that outlives any single panel.
 */
#include "reports/experiment/experiment_xml_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/string_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/progress_panel.h"
#include "window/panels/panel_lifecycle.h"
#include "platform/text_encoding.h"
#include "quantities/multiplex_gels.h"
#include "reports/event_log.h"
#include "reports/external_viewer.h"
#include "reports/print_request.h"
#include "reports/experiment/experiment_xml_document.h"
#include "shell/context_check.h"
#include "shell/prefs_dialog.h"
#include "shell/text_inputs.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/scans/image_access.h"

namespace {

// What the command needs: an experiment of gels with a master.
constexpr uint32_t kXmlxContext = CTX_MASTER_SET | CTX_NOT_HIGHER_LEVEL;
// The file kind of the exported document (XML file).
constexpr int32_t kXmlxFileKind = 18;
constexpr int32_t kXmlxFileSubtype = 10;
constexpr const char* kXmlxFallbackExtension = ".xml";
constexpr const char* kXmlxDocumentName = "Export Experiment Data";
constexpr const char* kXmlxNotMatched = "Not all gels are matched to the Master.";
constexpr const char* kXmlxUnable = "Unable to export.";
constexpr const char* kXmlxCreateFolder = "Specified folder does not exist. Create it?";
constexpr const char* kXmlxReplace = "Confirm replace existing file?";
constexpr const char* kXmlxProgress = "Exporting...";
constexpr const char* kXmlxCancel = "Cancel";
constexpr const char* kXmlxUnknownCommand = "Unknown command";
// Inches per centimetre.
constexpr double kXmlxInchPerCm = 0.39370078740157477;
// Size groups and radio groups of the dialog.
constexpr int32_t kXmlxButtonGroup = 1;
constexpr int32_t kXmlxDestinationGroup = 2;
constexpr int32_t kXmlxDepthRadio = 3;
constexpr int32_t kXmlxSaturatedRadio = 4;
constexpr int32_t kXmlxUnmatchedRadio = 5;
constexpr int32_t kXmlxDestinationRadio = 6;
constexpr int kXmlxNumberChars = 5;
// Width of the path fields, not a limit on the path: the text buffers behind them have
// kXmlPathTextSize bytes, so a path can be longer than what is visible.
constexpr int kXmlxPathChars = 40;
// Set-word bits marked on the master spots before the list is made.
constexpr uint32_t kXmlxMarkBits = kMsetExcisedBit | kMsetAnalysisSetBit | kMsetAnnotatedBit;

struct XmlxState {
  // Not owned. The panel's constructor sets it as its last step and the destructor clears it,
  // while the panel itself is deleted by its own Done or Cancel or by cmd_export_xml.
  CExportXMLMatchSet* open = nullptr;
  // Where files for the application are written; kept while the program
  // runs, since the application reads its file after the export.
  std::unique_ptr<PrivateFolder> private_folder;
};

// The static is built at the first call, so it does not depend on the order in which other globals
// are initialised.
XmlxState& xmlx_state() {
  static XmlxState s;
  return s;
}

// Cuts the text to the buffer and ends it with a null: a buffer of 6 bytes given "123456" holds
// "12345". The "%s" format keeps a percent sign in a path from being read as a conversion.
void xmlx_copy(char* to, std::size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

std::string xmlx_cut(const std::string& text, std::size_t chars) {
  return text.size() > chars ? text.substr(0, chars) : text;
}

Gvrwin* xmlx_window(const PlacementDesc* placement) { return placement ? placement->window : nullptr; }

void xmlx_alert(const char* message, const char* detail, const PlacementDesc* placement) {
  app_commands().mAlert(ALERT_ALERT, message, detail, xmlx_window(placement));
}

// A number into a dialog text; a text too short for it shows its start.
void xmlx_number(char* to, std::size_t size, int32_t value) { xmlx_copy(to, size, std::to_string(value)); }

// The upper bound is applied last, so high wins should low ever exceed it.
int32_t xmlx_clamp(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

// Both a null and an empty answer from the service lead to the fallback, so the file name does not
// end up without an extension.
std::string xmlx_extension() {
  const char* ext = app_commands().mFileExtension(kXmlxFileKind, kXmlxFileSubtype);
  return ext && *ext ? ext : kXmlxFallbackExtension;
}

std::string xmlx_menu_text() {
  const char* text = fun_menu_text(kCmdExportXml);
  return text && *text ? text : kXmlxUnknownCommand;
}

// Dots per inch over an extent of the image; an unknown extent counts as
// the screen's resolution.
double xmlx_dpi(uint32_t pixels, float centimetres) {
  const double inches = double(centimetres) * kXmlxInchPerCm;
  // Written as a negated comparison so that NaN is caught too, since NaN compares false with
  // everything. An infinite extent is turned away as well; it would otherwise give a resolution of
  // 0.
  if (!(inches > 0) || !std::isfinite(inches)) return kXmlUnknownExtentDpi;
  return double(pixels) / inches;
}

// The folder of a file path (where the images go).
std::string xmlx_folder_of(const std::string& path) {
  // "/out/a.xml" gives "/out". A file directly under the root, "/a.xml", gives "/" and not an
  // empty text, because an empty folder means that no images are written. A path without a slash
  // gives the empty text.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

CExportXMLMatchSet* CExportXMLMatchSet::mOpenPanel() { return xmlx_state().open; }

// The initialiser tests the pointer because it runs before the checks in the body. Those checks
// come first so that a refused experiment is neither marked nor attached.
CExportXMLMatchSet::CExportXMLMatchSet(MatchSet* experiment)
    : m_experiment(experiment), m_item(experiment ? experiment->m_item : nullptr) {
  if (!experiment) throw CTLException(dbg_default_tag);
  if (experiment->m_treelevel > kMsetGelTreeLevel) throw CTLException("Level-1 only");
  if (!m_item || !experiment->m_master || !experiment->m_master->m_gsp) throw CTLException(dbg_default_tag);
  // The settings must be loaded before mMakeSpotList, which picks its list mode from whichSpots.
  mLoadSettings();
  experiment->mMarkMasterSpots(kXmlxMarkBits);
  mAttachItem(m_item);
  mMakeSpotList();
  mScanMemberImages();
  // Registered last: when an earlier step throws, the destructor does not run, and the shared
  // state would be left pointing at a panel that was never finished.
  xmlx_state().open = this;
}

CExportXMLMatchSet::~CExportXMLMatchSet() {
  // Drops a run that is still open, so closing the panel does not complete a half-made output.
  mDiscardRun();
  mDetachItem();
  // The comparison matters after experiment_xml_export_reset, which may have cleared the pointer
  // or let another panel take its place.
  if (xmlx_state().open == this) xmlx_state().open = nullptr;
}

// Leaves m_spotList null when the master has no spots or when one of the members lacks its spots
// or its match list. writeExperimentXml then returns false before it changes or opens anything.
void CExportXMLMatchSet::mMakeSpotList() {
  m_spotList.reset();
  GelSpots* master = m_experiment->m_master->m_gsp;
  if (master->totspots <= 0) return;
  // Members are numbered from 1, so the count itself is a valid index.
  for (int m = 1; m <= m_experiment->m_memberCount; ++m)
    if (!m_experiment->mGetMemberGelSpots(m) || !m_experiment->mGetMasterMatchList(m)) return;
  const int mode =
      m_settings.options.whichSpots == XML_SPOTS_ANALYZED ? MSET_LIST_SETS_OR_ANNOTATED : MSET_LIST_ALL;
  m_spotList = m_experiment->mListMasterSpots(kMsetSpotValidBit, mode);
}

// Finds the limits that all the images can meet: one image that is not 16 bit lowers the depth for
// the whole export, and the lowest resolution sets the highest dpi. Members without a primary item
// are skipped, and with no images at all the start values stand.
void CExportXMLMatchSet::mScanMemberImages() {
  double highest = kXmlHighestDpiStart;
  m_depthAvailable = kXmlDepthAvailableStart;
  for (int m = 1; m <= m_experiment->m_memberCount; ++m) {
    Wsitem* item = m_experiment->mGetMemberPrimaryItem(m);
    if (!item) continue;
    ImageAccess access(item);
    if (!access.mIsSixteenBit()) m_depthAvailable = kXmlTiffDepth8;
    const double dpi = xml_export_image_dpi(access.mPixelCounts(), access.mImageSizeCm());
    // Rounded down so that the whole number shown does not exceed what the image has. Starting at
    // 600, images of 299.7 and 254.0 dpi bring the limit to 299 and then to 254.
    if (dpi < highest) highest = std::floor(dpi);
  }
  m_highestDpi = int32_t(highest);
}

double xml_export_image_dpi(const CImageSize& counts, const CRealSize& size_cm) {
  // For 1000 x 2000 pixels over 10 x 25 cm the directions give 254 and 203.2 dpi, and the result
  // is 203.2. Taking the smaller one keeps the limit within both directions.
  return std::min(xmlx_dpi(counts.m_width, size_cm.m_width), xmlx_dpi(counts.m_height, size_cm.m_height));
}

void CExportXMLMatchSet::mLoadSettings() { xml_export_load_settings(xml_export_settings_path(), &m_settings); }

void CExportXMLMatchSet::mSaveSettings() {
  // An unwritable settings file is not worth an alert: the export goes on.
  if (!xml_export_save_settings(xml_export_settings_path(), m_settings))
    dbg_printf("The XML export settings could not be written.\n");
}

// Refreshes the number buffers from the settings and then the fields from the buffers. The buffer
// of a focused field is rewritten too; only its display is left alone.
void CExportXMLMatchSet::mShowTexts() {
  const ExperimentXmlOptions& o = m_settings.options;
  xmlx_number(m_qualityText, sizeof m_qualityText, o.jpegQuality);
  xmlx_number(m_dpiText, sizeof m_dpiText, o.tiffDpi);
  xmlx_number(m_highestText, sizeof m_highestText, m_highestDpi);
  // The input being typed into keeps what the user typed.
  const int32_t focus = mGetFocusIdent();
  if (focus != XMLX_ID_QUALITY) shell_input_show(this, XMLX_ID_QUALITY, m_qualityText);
  if (focus != XMLX_ID_DPI) shell_input_show(this, XMLX_ID_DPI, m_dpiText);
  mShowLabel(XMLX_ID_MAX_DPI, m_highestText);
}

void CExportXMLMatchSet::mShowLabel(int32_t ident, const char* text) {
  pnl* record = mGetRecord();
  // Without a record, or without this control in it, there is nothing to update and the call does
  // nothing.
  pel* e = record ? pnl_find(record, ident) : nullptr;
  if (!e) return;
  e->mSetText(text);
  mRefreshControl(ident, true);
}

// The path buffers are filled before the controls are added, because the controls are given those
// buffers. No check marks are set here; mUpdateControls derives them from the settings.
void CExportXMLMatchSet::mBuildControls() {
  mSetTitleFromCommand(kCmdExportXml);
  xmlx_copy(m_folderText, sizeof m_folderText, m_settings.filePath);
  xmlx_copy(m_appPathText, sizeof m_appPathText, m_settings.appPath);
  PanelBuilder b(this);

  PanelBuilder images = b.mAddTitledFrame(XMLX_ID_IMAGES_FRAME, ROW_NEW, "Images", TITLED_FRAME_ETCHED);
  images.mAddCheckBox(XMLX_ID_JPEG, ROW_NEW, "Export images as JPEG files", 0);
  PanelBuilder jpeg = images.mAddFrame(XMLX_ID_JPEG_FRAME, ROW_SAME);
  jpeg.mAddLabel(XMLX_ID_QUALITY_LABEL, ROW_NEW, "Quality");
  jpeg.mAddTextInput(XMLX_ID_QUALITY, ROW_SAME, m_qualityText, sizeof m_qualityText, kXmlxNumberChars);
  images.mAddCheckBox(XMLX_ID_TIFF, ROW_NEW, "Export images as TIFF files", 0);
  PanelBuilder tiff = images.mAddFrame(XMLX_ID_TIFF_FRAME, ROW_SAME);
  tiff.mAddLabel(XMLX_ID_DPI_LABEL, ROW_NEW, "Dpi");
  tiff.mAddTextInput(XMLX_ID_DPI, ROW_SAME, m_dpiText, sizeof m_dpiText, kXmlxNumberChars);
  tiff.mAddLabel(XMLX_ID_MAX_LABEL, ROW_SAME, "Max");
  tiff.mAddValueLabel(XMLX_ID_MAX_DPI, ROW_SAME, m_highestText, 0);
  tiff.mAddLabel(XMLX_ID_DEPTH_LABEL, ROW_NEW, "Depth");
  tiff.mAddRadioButton(XMLX_ID_DEPTH_8, ROW_SAME, "8 bit", kXmlxDepthRadio, 0);
  tiff.mAddRadioButton(XMLX_ID_DEPTH_16, ROW_SAME, "16 bit", kXmlxDepthRadio, 0);

  PanelBuilder members = b.mAddTitledFrame(XMLX_ID_MEMBERS_FRAME, ROW_NEW, "Members", TITLED_FRAME_ETCHED);
  members.mAddCheckBox(XMLX_ID_MEMBER_SPOTS, ROW_NEW,
                       "Include data for Member spots that are not matched to spots in the Master", 0);

  PanelBuilder groups = b.mAddTitledFrame(XMLX_ID_GROUPS_FRAME, ROW_NEW, "Groups/Classes", TITLED_FRAME_ETCHED);
  groups.mAddLabel(XMLX_ID_SATURATED_LABEL, ROW_NEW, "Saturated spots");
  // The idents of these radio buttons, and of the destination buttons below, are the option codes
  // themselves. mOnControlEvent stores event.ident straight into the settings, so a button with
  // another ident would store a wrong code.
  groups.mAddRadioButton(XML_SATURATED_ESTIMATE, ROW_SAME, "Estimate", kXmlxSaturatedRadio, 0);
  groups.mAddRadioButton(XML_SATURATED_EXCLUDE, ROW_SAME, "Exclude", kXmlxSaturatedRadio, 0);
  groups.mAddLabel(XMLX_ID_UNMATCHED_LABEL, ROW_NEW, "Unmatched spots");
  groups.mAddRadioButton(XML_UNMATCHED_ESTIMATE, ROW_SAME, "Estimate", kXmlxUnmatchedRadio, 0);
  groups.mAddRadioButton(XML_UNMATCHED_EXCLUDE, ROW_SAME, "Exclude", kXmlxUnmatchedRadio, 0);

  PanelBuilder to = b.mAddTitledFrame(XMLX_ID_DESTINATION_FRAME, ROW_NEW, "Destination", TITLED_FRAME_ETCHED);
  to.mAddRadioButton(XML_TO_APPLICATION, ROW_NEW, "Application", kXmlxDestinationRadio, kXmlxDestinationGroup);
  PanelBuilder app = to.mAddFrame(XMLX_ID_APPLICATION_FRAME, ROW_SAME);
  app.mAddValueLabel(XMLX_ID_APPLICATION_PATH, ROW_NEW, m_appPathText, 0);
  app.mSetWidthInChars(kXmlxPathChars);
  app.mAddButton(XMLX_ID_APPLICATION_BROWSE, ROW_SAME, "Browse...", kXmlxButtonGroup);
  to.mAddRadioButton(XML_TO_CLIPBOARD, ROW_NEW, "Clipboard", kXmlxDestinationRadio, kXmlxDestinationGroup);
  PanelBuilder clip = to.mAddFrame(XMLX_ID_CLIPBOARD_FRAME, ROW_SAME);
  clip.mAddLabel(XMLX_ID_CLIPBOARD_LABEL, ROW_NEW,
                 "The XML document will be saved on the clipboard.\n- images may not be exported to the clipboard.");
  to.mAddRadioButton(XML_TO_FOLDER, ROW_NEW, "Folder", kXmlxDestinationRadio, kXmlxDestinationGroup);
  PanelBuilder folder = to.mAddFrame(XMLX_ID_FOLDER_FRAME, ROW_SAME);
  folder.mAddTextInput(XMLX_ID_FOLDER_PATH, ROW_NEW, m_folderText, sizeof m_folderText, kXmlxPathChars);
  folder.mAddButton(XMLX_ID_FOLDER_BROWSE, ROW_SAME, "Browse...", kXmlxButtonGroup);

  b.mAddDoneButton(XMLX_ID_DONE, ROW_NEW, kXmlxButtonGroup, 0);
  b.mAddCancelButton(XMLX_ID_CANCEL, ROW_SAME, kXmlxButtonGroup, 0);
  b.mAddHelpButton(XMLX_ID_HELP, ROW_SAME, kXmlxButtonGroup, 0);
  mSetDefaultControl(XMLX_ID_DONE);
  mSetCancelControl(XMLX_ID_CANCEL);
  // Comes after the controls exist, since it looks them up by ident.
  mShowTexts();
  shell_input_show(this, XMLX_ID_FOLDER_PATH, m_folderText);
}

// Sets every enabled state and check mark from m_settings and stores nothing back, so it can be
// repeated at will. The settings are the one source; a control's own mark is not read.
void CExportXMLMatchSet::mUpdateControls() {
  const ExperimentXmlOptions& o = m_settings.options;
  const int32_t to = m_settings.exportTo;
  // Image files need a folder beside the document, which the clipboard does not have. The image
  // options are then disabled but keep their values for when another destination is chosen.
  const bool files = to != XML_TO_CLIPBOARD;
  mEnableControl(XMLX_ID_JPEG, files);
  mEnableControl(XMLX_ID_TIFF, files);
  mEnableControl(XMLX_ID_JPEG_FRAME, files && o.jpeg);
  mEnableControl(XMLX_ID_TIFF_FRAME, files && o.tiff);
  if (files) {
    mSetChecked(XMLX_ID_JPEG, o.jpeg);
    mSetChecked(XMLX_ID_TIFF, o.tiff);
    if (o.tiff) {
      // 16 bit is offered only if each member image examined by mScanMemberImages has that depth.
      mEnableControl(XMLX_ID_DEPTH_16, m_depthAvailable == kXmlTiffDepth16);
      mSetChecked(XMLX_ID_DEPTH_8, o.tiffDepth == kXmlTiffDepth8);
      mSetChecked(XMLX_ID_DEPTH_16, o.tiffDepth == kXmlTiffDepth16);
    }
    mShowTexts();
    for (int32_t ident : {XMLX_ID_QUALITY, XMLX_ID_DPI}) mRefreshControl(ident, true);
  }
  mSetChecked(XMLX_ID_MEMBER_SPOTS, o.whichSpots == XML_SPOTS_ALL);
  mSetChecked(XML_SATURATED_ESTIMATE, o.saturMethod == XML_SATURATED_ESTIMATE);
  mSetChecked(XML_SATURATED_EXCLUDE, o.saturMethod == XML_SATURATED_EXCLUDE);
  mSetChecked(XML_UNMATCHED_ESTIMATE, o.unmatMethod == XML_UNMATCHED_ESTIMATE);
  mSetChecked(XML_UNMATCHED_EXCLUDE, o.unmatMethod == XML_UNMATCHED_EXCLUDE);
  mEnableControl(XMLX_ID_APPLICATION_FRAME, to == XML_TO_APPLICATION);
  mEnableControl(XMLX_ID_CLIPBOARD_FRAME, to == XML_TO_CLIPBOARD);
  mEnableControl(XMLX_ID_FOLDER_FRAME, to == XML_TO_FOLDER);
  // The FTP destination has no button: none is set then.
  for (int32_t ident : {XML_TO_APPLICATION, XML_TO_CLIPBOARD, XML_TO_FOLDER}) mSetChecked(ident, ident == to);
}

int CExportXMLMatchSet::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  ExperimentXmlOptions& o = m_settings.options;
  switch (event.ident) {
    // The boxes mirror the options, so a click turns an option over.
    case XMLX_ID_MEMBER_SPOTS: o.whichSpots = o.whichSpots == XML_SPOTS_ALL ? XML_SPOTS_MASTER : XML_SPOTS_ALL; break;
    case XML_SATURATED_ESTIMATE:
    case XML_SATURATED_EXCLUDE: o.saturMethod = event.ident; break;
    case XML_UNMATCHED_ESTIMATE:
    case XML_UNMATCHED_EXCLUDE: o.unmatMethod = event.ident; break;
    case XMLX_ID_JPEG: o.jpeg = !o.jpeg; break;
    case XMLX_ID_TIFF: o.tiff = !o.tiff; break;
    case XMLX_ID_DEPTH_8: o.tiffDepth = kXmlTiffDepth8; break;
    case XMLX_ID_DEPTH_16: o.tiffDepth = kXmlTiffDepth16; break;
    case XML_TO_APPLICATION:
    case XML_TO_CLIPBOARD:
    case XML_TO_FOLDER:
    case XML_TO_FTP: m_settings.exportTo = event.ident; break;
    case XMLX_ID_APPLICATION_BROWSE: {
      std::string path;
      // A cancelled choice or an empty path leaves the earlier application in place.
      if (!choose_application(&path) || path.empty()) break;
      m_settings.appPath = xmlx_cut(path, kXmlPathChars);
      xmlx_copy(m_appPathText, sizeof m_appPathText, m_settings.appPath);
      mShowLabel(XMLX_ID_APPLICATION_PATH, m_appPathText);
      break;
    }
    case XMLX_ID_FOLDER_BROWSE: {
      // Takes the text as typed, so the folder chooser starts from what the user sees and not from
      // the last committed path.
      shell_input_take(this, XMLX_ID_FOLDER_PATH, m_folderText, sizeof m_folderText);
      char chosen[kXmlPathTextSize];
      xmlx_copy(chosen, sizeof chosen, m_folderText);
      // Declining keeps m_settings.filePath as it was; only the buffer has taken over the typed
      // text.
      if (!prefs_choose_directory(chosen, sizeof chosen, &placement, true)) break;
      m_settings.filePath = xmlx_cut(chosen, kXmlPathChars);
      xmlx_copy(m_folderText, sizeof m_folderText, m_settings.filePath);
      shell_input_show(this, XMLX_ID_FOLDER_PATH, m_folderText);
      mRefreshControl(XMLX_ID_FOLDER_PATH, true);
      break;
    }
    case XMLX_ID_DONE:
      // The folder as typed counts even when its input was not committed.
      if (shell_input_take(this, XMLX_ID_FOLDER_PATH, m_folderText, sizeof m_folderText))
        m_settings.filePath = m_folderText;
      // On false the panel stays open with its settings, so the user can change something and
      // press Done again.
      if (!writeExperimentXml(&placement)) break;
      if (m_settings.exportTo == XML_TO_APPLICATION) {
        try {
          mLaunchApplication();
        } catch (const CTLException& e) {
          // The document is written; the panel stays for another choice.
          xmlx_alert(e.text(), nullptr, &placement);
          break;
        }
      }
      // The object is gone after this, so nothing may touch a member; PANEL_STOP is returned in
      // place of the usual PANEL_GO_ON.
      delete this;
      return PANEL_STOP;
    case XMLX_ID_CANCEL: delete this; return PANEL_STOP;
    case XMLX_ID_HELP: guide_services().mShowHelpTopic(kXmlExportHelpTopic); break;
    default: break;
  }
  return PANEL_GO_ON;
}

int CExportXMLMatchSet::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  // A value counts once it is entered, not at every key.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  ExperimentXmlOptions& o = m_settings.options;
  switch (event.ident) {
    case XMLX_ID_QUALITY:
      shell_input_take(this, XMLX_ID_QUALITY, m_qualityText, sizeof m_qualityText);
      // Text that is not a number reads as 0 and is raised to the minimum. The corrected value is
      // written back to the field so that it shows what will be used.
      o.jpegQuality = xmlx_clamp(std::atoi(m_qualityText), kXmlJpegQualityMin, kXmlJpegQualityMax);
      xmlx_number(m_qualityText, sizeof m_qualityText, o.jpegQuality);
      shell_input_show(this, XMLX_ID_QUALITY, m_qualityText);
      break;
    case XMLX_ID_DPI:
      shell_input_take(this, XMLX_ID_DPI, m_dpiText, sizeof m_dpiText);
      // The lower bound is applied last here, unlike in xmlx_clamp: if the images allow less than
      // kXmlTiffDpiMin, the minimum still wins. Otherwise 300 typed against a limit of 254 becomes
      // 254. The field's five characters cannot overflow an int.
      o.tiffDpi = std::max(std::min(std::atoi(m_dpiText), int(m_highestDpi)), kXmlTiffDpiMin);
      xmlx_number(m_dpiText, sizeof m_dpiText, o.tiffDpi);
      shell_input_show(this, XMLX_ID_DPI, m_dpiText);
      break;
    case XMLX_ID_FOLDER_PATH:
      shell_input_take(this, XMLX_ID_FOLDER_PATH, m_folderText, sizeof m_folderText);
      m_settings.filePath = m_folderText;
      break;
    default: break;
  }
  return PANEL_GO_ON;
}

// Does one complete run and leaves no stream or progress window open on any return. Questions to
// the user come first, then the text is composed, and only then are bytes written, so a failure
// while composing leaves the output untouched.
bool CExportXMLMatchSet::writeExperimentXml(PlacementDesc* placement) {
  if (!m_spotList) return false;
  ExperimentXmlOptions& o = m_settings.options;
  // The six flags say which image of the master and of the members goes out. With neither file
  // format chosen all of them are cleared; otherwise the Gaussian image of the master and the raw
  // images of the members are switched on.
  if (!o.jpeg && !o.tiff) {
    o.masterGauss = o.masterFiltered = o.masterRaw = false;
    o.memberGauss = o.memberFiltered = o.memberRaw = false;
  } else {
    o.masterGauss = true;
    o.memberRaw = true;
  }
  // Saved before the destination is opened, so the choices are kept even if the run is cancelled
  // or fails.
  mSaveSettings();
  try {
    // Opened before the progress window, because this step may show dialogs and questions of its
    // own.
    mOpenDestination(placement);
    m_progress = std::make_unique<CProgressIndicator>(true);
    m_progress->mSetText(kXmlxProgress);
    m_progress->mAddButton(kXmlxCancel);
    m_progress->mOpen(placement, false);
    if (m_experiment->m_norm_method != 0 && m_experiment->mIsMultiplex())
      if (auto* setup = dynamic_cast<MultiplexGelManager*>(m_experiment->m_multichannel.get()))
        setup->mBuildMemberIndex(false);
    ExperimentXmlRun run;
    run.experiment = m_experiment;
    run.spots = m_spotList.get();
    run.imageFolder = m_imageFolder;
    // Gives false once mSetCount returns true, and true otherwise, also when there is no progress
    // window.
    run.progress = [this](int done, int total) { return !m_progress || !m_progress->mSetCount(done, total); };
    std::string text;
    experiment_xml_write(o, run, text);
    // Closed as soon as the text is complete, ahead of any alert the closing of the stream may
    // raise.
    m_progress.reset();
    // The clipboard takes the program's own text, which the platform
    // hands on as UTF-8.
    if (m_settings.exportTo == XML_TO_CLIPBOARD) text = utf8_to_text(text);
    if (!m_destination->mWriteBytes(text.data(), text.size())) {
      // The stream remembers the failure and names the file as it ends.
      mCloseDestination();
      return false;
    }
    return mCloseDestination();
  } catch (const CTLCanceledException&) {
    // Ends quietly: either the user declined, or the place that threw has already shown its alert.
    // A second message would only repeat it.
    mDiscardRun();
    return false;
  } catch (const CTLException& e) {
    mDiscardRun();
    xmlx_alert(kXmlxUnable, e.text(), placement);
    return false;
  } catch (const std::exception&) {
    mDiscardRun();
    // Exceptions from outside the program's own classes, such as a failed allocation, are reported
    // without a detail text.
    xmlx_alert(kXmlxUnable, nullptr, placement);
    return false;
  }
}

// Turns the chosen destination into an open m_stream with an m_destination on top of it. The
// clipboard and an empty folder go through the print request; a named folder and the private
// folder go through dst_open. Refusals are thrown as CTLCanceledException, which the caller does
// not report again.
void CExportXMLMatchSet::mOpenDestination(PlacementDesc* placement) {
  const std::string name = m_item->mName();
  const std::string file = name + xmlx_extension();
  // Cleared first so that an earlier run's folder or file cannot be taken for this one's. For the
  // clipboard m_imageFolder stays empty, which means no image files.
  m_imageFolder.clear();
  m_applicationFile.clear();
  PrintRequestHandle request(printRequestNew());
  if (!request) throw CTLMemoryException();
  request->format = PRINT_FORMAT_XML;
  request->file_name = name;
  if (m_settings.exportTo == XML_TO_CLIPBOARD) {
    request->destination = PRINT_DEST_CLIPBOARD;
    m_stream.reset(printRequestOpenStream(request.get(), kXmlxDocumentName, placement));
    if (!m_stream) throw CTLCanceledException();
    m_destination = std::make_unique<CClipboardDest>(m_stream.get());
    return;
  }
  request->destination = PRINT_DEST_FILE;
  // Trimmed, so a folder of nothing but blanks counts as empty and leads to the Save As dialog.
  const std::string folder = str_trim_std(m_settings.filePath);
  if (m_settings.exportTo == XML_TO_FOLDER && folder.empty()) {
    // The Save As dialog asks for the file.
    request->file_name = file;
    m_stream.reset(printRequestOpenStream(request.get(), kXmlxDocumentName, placement));
  } else {
    std::string path;
    if (m_settings.exportTo == XML_TO_FOLDER) {
      if (!file_is_directory(folder.c_str())) {
        // An answer of 0 is the yes; every other result cancels the run.
        if (alert_query_yes_no(kXmlxCreateFolder, folder.c_str(), 0, placement) != 0) throw CTLCanceledException();
        if (dir_create_path(folder.c_str(), false) != 0) {
          xmlx_alert(kXmlxUnable, (folder + "\n" + errno_text(errno)).c_str(), placement);
          throw CTLCanceledException();
        }
      }
      path = path_join(folder, file);
      if (file_exists(path.c_str()) && alert_query_yes_no(kXmlxReplace, path.c_str(), 1, placement) != 0)
        throw CTLCanceledException();
    } else {
      // The application's file (and the FTP destination's, which has no
      // transfer) goes into a folder of this user alone.
      XmlxState& s = xmlx_state();
      // Reused from run to run as long as it is intact, so files handed to an application earlier
      // stay where they are.
      if (!s.private_folder || !s.private_folder->mOk()) s.private_folder = std::make_unique<PrivateFolder>();
      if (!s.private_folder->mOk()) {
        xmlx_alert(kXmlxUnable, s.private_folder->mError().c_str(), placement);
        throw CTLCanceledException();
      }
      path = s.private_folder->mFile(file);
      // Remembered for mLaunchApplication, which runs only after the document has been written and
      // closed.
      m_applicationFile = path;
    }
    if (path.empty()) throw CTLCanceledException();
    m_stream.reset(dst_open(STREAM_FILE, path.c_str(), kXmlxDocumentName, nullptr));
  }
  // A stream that could not be made has named the file and the reason.
  if (!m_stream || !m_stream->file) throw CTLCanceledException();
  m_destination = std::make_unique<CFileDest>(m_stream.get());
  // Taken from the stream and not from the local path, because in the Save As dialog the user may
  // have picked another folder. For "/out/a.xml" the images go to "/out".
  m_imageFolder = xmlx_folder_of(m_stream->path);
}

bool CExportXMLMatchSet::mCloseDestination() {
  // The destination holds a pointer to the stream, so it has to go first.
  m_destination.reset();
  // Ownership moves to this function, which must free the stream itself. Finishing comes first
  // because its result decides about the log entry, and freeing comes last because the log entry
  // still uses the stream.
  OutputStream* stream = m_stream.release();
  const bool ok = stream_finish(stream, true);
  if (ok) logExportSummary(m_item, stream, xmlx_menu_text(), "", "");
  stream_free(stream, false);
  return ok;
}

void CExportXMLMatchSet::mLaunchApplication() {
  // The application is started itself, the file its one argument.
  shell_open_document(m_settings.appPath, m_applicationFile);
}

// Works from the outside in: the destination refers to the stream and is dropped before it.
// Resetting an empty pointer does nothing, so this may be called at any stage of a run and from
// the destructor.
void CExportXMLMatchSet::mDiscardRun() {
  m_progress.reset();
  m_destination.reset();
  m_stream.reset();
}

int cmd_export_xml(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kXmlxContext);
  if (!c || !c->mset) return -1;
  MatchSet* set = c->mset;
  // Checked before the open panel is looked at, so a refusal leaves that panel as it is.
  for (int m = 1; m <= set->m_memberCount; ++m)
    if (!set->mGetMasterMatchList(m)) return fun_context_alert(c, kXmlxNotMatched);
  if (CExportXMLMatchSet* open = CExportXMLMatchSet::mOpenPanel()) {
    if (open->mExperiment() == set) {
      open->mRaiseWindow();
      return 0;
    }
    // Only one panel exists at a time: the one for another experiment is deleted before the new
    // one registers itself in the shared state.
    delete open;
  }
  auto panel = std::make_unique<CExportXMLMatchSet>(set);
  panel->mSetPlacement(c->placement);
  // Until here the unique_ptr frees the panel if a step throws. From now on the panel owns itself
  // and ends with its own delete on Done or Cancel, or with the delete above.
  panel.release()->mShowDefault();
  return 0;
}

void experiment_xml_export_install_commands() { skel_add_command_handler({kCmdExportXml, &cmd_export_xml, 0}); }

void experiment_xml_export_reset() {
  XmlxState& s = xmlx_state();
  // Only forgets the panel and does not delete it. A panel destroyed later finds that it is no
  // longer the registered one and leaves the state alone.
  s.open = nullptr;
  s.private_folder.reset();
}
