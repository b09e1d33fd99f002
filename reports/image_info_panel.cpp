/*
 * Shows the facts of one scan, filtered image or Gaussian spot set in a panel tied to its window,
 * and stores an edited description or scan area. The constructor copies the values out of the
 * item, the row builders lay them out, and text events change only the panel's copies. OK and
 * Print pass through mApply, which writes real changes back, notifies the item's claims and audits
 * what changed; Cancel drops them. The panel owns itself: a button deletes it, or the window's
 * handler callback does when that handler is removed. The same handler entry is how the command
 * finds a panel already open. A file name check with its alerts stands at the end.
 */
#include "reports/image_info_panel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_services.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "reports/image_report.h"
#include "shell/help_engine.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_names.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/services/audit_services.h"

namespace {

constexpr uint32_t kImageInfoFlags = CFR_GUEST_OK;
constexpr int kAuditCategoryImageOperations = 204;
// The claims' event of a changed item.
constexpr int kItemChanged = 2;
constexpr int32_t kHelpTopic = 50114;
constexpr int kInfoIcon = 188;
constexpr int kOkIcon = 311;
constexpr int kCaptionColour = 207;
constexpr int32_t kLocationFont = 16;
// Caps the directory and the file name separately, before they are joined; the finished tree text
// is cut once more to this length plus its terminator.
constexpr std::size_t kPathChars = 260;
constexpr int kDescriptionRows = 3, kDescriptionColumns = 40;
constexpr int32_t kLabelGroup = 1, kAxisGroup = 0, kValueGroup = 3;
constexpr int32_t kButtonGroup = 1;
constexpr int kButtonMargin = 0;
// The fluorescence imager, whose scans keep their area editable.
constexpr const char* kFluorescenceImager = "Quindel";
constexpr std::size_t kImagerPrefix = 7;
// The first line of a changed description, as an audit detail.
constexpr std::size_t kAuditLineChars = 40;
// The two masks overlap: 0xc00 holds the 0x400 bit of the valid set and adds 0x800.
constexpr uint32_t kSpotSetValid = 0x400;
constexpr uint32_t kSpotSetDetected = 0xc00;
constexpr uint32_t kRelatedSkipFlags = 1;
constexpr std::size_t kNameReasonChars = 64;

// An empty string counts as blank too, since the search then finds no character and returns npos.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The first line of the text, at most 40 characters; "..." when cut.
std::string audit_first_line(const std::string& text) {
  // A CR LF pair is looked for first, then a lone CR; with neither, end stays npos and substr
  // takes the whole text. A line break counts as a cut even with nothing after it, so "abc"
  // followed by CR LF gives "abc...". The dots come on top of the 40 characters, which makes 43
  // the longest result.
  std::size_t end = text.find("\r\n");
  if (end == std::string::npos) end = text.find('\r');
  std::string line = text.substr(0, end);
  const bool cut = end != std::string::npos || line.size() > kAuditLineChars;
  if (line.size() > kAuditLineChars) line.resize(kAuditLineChars);
  return cut ? line + "..." : line;
}

// Default stream formatting gives up to six significant digits and no trailing zeros: 200 prints
// as "200" and 123.456 as "123.456", where the panel's own "%.1f" would show "200.0" and "123.5".
std::string stream_number(float value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

// For character arrays in the image headers: reading stops at the terminator or at the size of the
// field, so a field filled to its last character needs no terminator.
std::string fixed_text(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

void alert(int kind, const char* message, const char* detail, Gvrwin* window) {
  app_commands().mAlert(kind, message, detail, window);
}

}  // namespace

// ---- the panel ----

CFileInfoPanel::CFileInfoPanel(Wsitem* item, Gvrwin* window) : m_item(item), m_window(window) {
  // Everything is checked before any member is filled from the item. A throw here leaves the
  // command's panel pointer null, as the object never came into being.
  if (!item) throw CTLException("No image to describe.");
  if (!window) throw CTLException("No window for the image.");
  const int32_t kind = item->mType();
  if (kind != WS_KIND_SCAN && kind != WS_KIND_FILTERED && kind != WS_KIND_GAUSSIAN)
    throw CTLException("Invalid wsitem type.");
  // The assignment inside the condition also tests the pointer. When the item's data cannot be
  // had, none of the three branches runs, m_counted is not set here and mAddFactRows finds nothing
  // to add.
  if (kind == WS_KIND_SCAN && (m_scan = item->mGetScanImage())) {
    const ScnHeader& h = m_scan->h;
    m_areaX = h.img_size_x, m_areaY = h.img_size_y;
    m_pixelsX = h.nxpix, m_pixelsY = h.nypix;
    m_dataMaximum = h.max_OD;
    m_counted = true;
    // A scan's area is locked when its size is absolute, unless the scanner name starts with the
    // fluorescence imager's name. Only the first seven characters are compared, so a longer name
    // with that prefix matches as well.
    m_areaLocked = scn_size_mode(m_scan) == SCN_SIZE_ABSOLUTE &&
                   std::strncmp(h.scanner, kFluorescenceImager, kImagerPrefix) != 0;
  } else if (kind == WS_KIND_FILTERED && (m_gelImage = item->mGetGelImage())) {
    const GimHeader& h = m_gelImage->h;
    m_areaX = h.img_size_x, m_areaY = h.img_size_y;
    m_pixelsX = h.nxpix, m_pixelsY = h.nypix;
    m_dataMaximum = h.max_OD;
    m_counted = true;
  } else if (kind == WS_KIND_GAUSSIAN && (m_gelSpots = item->mGetGelSpots())) {
    GelSpots* gs = m_gelSpots;
    m_areaX = gs->img_size_x, m_areaY = gs->img_size_y;
    // Spot sets have no pixel counts to divide by, so the pixel size comes straight from the
    // increments: an increment of 1 shows as 100 um. m_counted is left alone, which keeps
    // mUpdatePixelSize from being called below.
    m_pixelSizeX = gs->xinc * 100, m_pixelSizeY = gs->yinc * 100;
    m_dataMaximum = gs->max_OD;
    if (gs->gel) {
      // This call must stay ahead of the four copies, because the range rows print the copies and
      // do not go back to the gel.
      gsp_update_quantity_limits(gs);
      m_validMinimum = gs->gel->min_valid_spot, m_validMaximum = gs->gel->max_valid_spot;
      m_detectableMinimum = gs->gel->min_detect_spot, m_detectableMaximum = gs->gel->max_detect_spot;
    }
    // The parameter set's name is held by the related scan, not by the spots. If the scan, its
    // image or the name is missing, m_parameterSet is not filled and the row reads "<unknown>".
    if (Wsitem* scan_item = item->mFindRelated(WS_KIND_SCAN, 0, kRelatedSkipFlags))
      if (ScanImage* scan = scan_item->mGetScanImage())
        if (scan->h.dtct_parm_name) m_parameterSet = scan->h.dtct_parm_name;
  }
  if (m_counted) mUpdatePixelSize();
  // The regulated mode keeps a signed document, and one the user may not
  // change, as it is.
  if (app_flags_test(APP_CFR_MODE))
    m_readOnly = item->mIsSigned(false) ||
                 !cfr_user_has_level(ws_audit_services().mChangeRightsLevel(), ws_audit_services().mUseLocalGroups());
  // Read-only covers the area as well, whatever the scan's size mode allowed above.
  if (m_readOnly) m_areaLocked = true;
  m_description = item->mGetDescription();
  // Kept apart from the edited text so that mApply can tell a real change from an untouched
  // description.
  m_storedDescription = m_description;
  mFormatValues();
}

CFileInfoPanel::~CFileInfoPanel() {
  // Takes the handler entry out with the panel, since the entry holds a raw pointer to it. The
  // window must still exist here, which is why the callback has the panel forget its window first.
  if (m_window) m_window->mRemovePostDrawHandler(&file_info_window_callback, this);
}

void CFileInfoPanel::mUpdatePixelSize() {
  // An axis without pixels keeps its former size instead of dividing by zero; mFormatValues then
  // shows "n/a" for it when the image is one with counts.
  if (m_pixelsX != 0) m_pixelSizeX = float(image_pixel_size_um(m_areaX, m_pixelsX, false));
  if (m_pixelsY != 0) m_pixelSizeY = float(image_pixel_size_um(m_areaY, m_pixelsY, false));
}

// Fills the buffers that the labels and inputs display, cutting each to kImageInfoValueChars. A
// pixel size reads "n/a" only when the image has pixel counts and this axis has none; spot sets,
// which have no counts, still show their number.
void CFileInfoPanel::mFormatValues() {
  auto put = [](char* buffer, float value, bool counted) {
    std::snprintf(buffer, kImageInfoValueChars, "%s", counted ? printed("%.1f", value).c_str() : "n/a");
  };
  put(m_areaXText, m_areaX, true);
  put(m_areaYText, m_areaY, true);
  put(m_pixelSizeXText, m_pixelSizeX, !m_counted || m_pixelsX != 0);
  put(m_pixelSizeYText, m_pixelSizeY, !m_counted || m_pixelsY != 0);
}

// Each missing part gets its own placeholder, so an unsaved item shows "(not saved)" as the
// directory above its file name. The name is looked up either way.
std::string CFileInfoPanel::mLocationText() const {
  std::string directory = "(not saved)";
  if (!m_item->mHasFlags(WS_UNSAVED, false)) {
    directory = m_item->mGetDirectory().substr(0, kPathChars);
    if (blank(directory)) directory = "(no path)";
  }
  std::string name = m_item->mGetFileName().substr(0, kPathChars);
  if (blank(name)) name = "(no filename)";
  char tree[kPathChars + 1];
  path_tree_text(tree, path_join(directory, name).c_str(), sizeof tree);
  return tree;
}

void CFileInfoPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder icon = b.mAddFrame(IMAGE_INFO_ICON_FRAME, ROW_NEW);
  icon.mAddLabel(IMAGE_INFO_ICON, ROW_NEW, "", kInfoIcon);
  if (pel* caption = icon.mAddLabel(IMAGE_INFO_CAPTION, ROW_SAME, "File\nInfo")) caption->mSetTextColor(kCaptionColour);
  PanelBuilder location = b.mAddFrame(IMAGE_INFO_LOCATION_FRAME, ROW_SAME);
  if (pel* where = location.mAddLabel(IMAGE_INFO_LOCATION, ROW_NEW, mLocationText().c_str()))
    pel::mSetFont(where, kLocationFont);
  PanelBuilder description =
      b.mAddTitledFrame(IMAGE_INFO_DESCRIPTION_FRAME, ROW_NEW, "Description", TITLED_FRAME_ETCHED);
  // The editor is given the address of m_description, so the member must outlive the control.
  // mApply fetches the editor's text before it reads the member.
  description.mAddTextEditor(IMAGE_INFO_DESCRIPTION, ROW_NEW, &m_description, kDescriptionRows, kDescriptionColumns);
  PanelBuilder facts = b.mAddFrame(IMAGE_INFO_FACTS, ROW_NEW);
  mAddFactRows(facts);
  PanelBuilder buttons = b.mAddFrame(IMAGE_INFO_BUTTONS, ROW_NEW);
  buttons.mAddButton(IMAGE_INFO_OK, ROW_NEW, "OK", kButtonGroup, kButtonMargin, kOkIcon);
  buttons.mAddPrintButton(IMAGE_INFO_PRINT, ROW_SAME, kButtonGroup, kButtonMargin);
  buttons.mAddCancelButton(IMAGE_INFO_CANCEL, ROW_SAME, kButtonGroup, kButtonMargin);
  buttons.mAddHelpButton(IMAGE_INFO_HELP, ROW_SAME, kButtonGroup, kButtonMargin);
  // Comes last because the control has to exist before it can be disabled.
  if (m_readOnly) mEnableControl(IMAGE_INFO_DESCRIPTION, false);
}

void CFileInfoPanel::mAddFactRows(PanelBuilder& facts) {
  if (m_scan) mAddScanRows(facts);
  else if (m_gelImage) mAddGelImageRows(facts);
  else if (m_gelSpots) mAddGelSpotsRows(facts);
}

void CFileInfoPanel::mAddScanRows(PanelBuilder& facts) {
  const ScnHeader& h = m_scan->h;
  facts.mAddValueLabel(IMAGE_INFO_IMAGE_DATE_LABEL, ROW_NEW, "Image date", kLabelGroup);
  facts.mAddPlainLabel(IMAGE_INFO_IMAGE_DATE, ROW_SAME, fixed_text(h.creation_date, kScnDateChars).c_str());
  facts.mAddValueLabel(IMAGE_INFO_IMAGER_LABEL, ROW_NEW, "Imager", kLabelGroup);
  facts.mAddPlainLabel(IMAGE_INFO_IMAGER, ROW_SAME, fixed_text(h.scanner, kScnScannerChars).c_str());
  mAddAreaRows(facts);
  mAddPixelRows(facts);
  mAddPixelSizeRows(facts);
  mAddDataRangeRows(facts, m_scan->mQtyUnitName(false));
  facts.mAddValueLabel(IMAGE_INFO_MEMORY_LABEL, ROW_NEW, "Memory size", kLabelGroup);
  facts.mAddPlainLabel(IMAGE_INFO_MEMORY, ROW_SAME, image_byte_size_text(scn_memory_size(m_scan)).c_str());
  facts.mAddValueLabel(IMAGE_INFO_HISTORY_LABEL, ROW_NEW, "History", kAxisGroup);
  facts.mAddPlainLabel(IMAGE_INFO_HISTORY, ROW_SAME, h.history ? h.history : "");
}

void CFileInfoPanel::mAddGelImageRows(PanelBuilder& facts) {
  facts.mAddValueLabel(IMAGE_INFO_IMAGER_LABEL, ROW_NEW, "Imager", kLabelGroup);
  facts.mAddPlainLabel(IMAGE_INFO_IMAGER, ROW_SAME, fixed_text(m_gelImage->h.scanner, kGimScannerChars).c_str());
  mAddAreaRows(facts);
  mAddPixelRows(facts);
  mAddPixelSizeRows(facts);
  mAddDataRangeRows(facts, gim_unit_name(m_gelImage));
  facts.mAddValueLabel(IMAGE_INFO_MEMORY_LABEL, ROW_NEW, "Memory size", kLabelGroup);
  facts.mAddPlainLabel(IMAGE_INFO_MEMORY, ROW_SAME, image_byte_size_text(gim_file_size(m_gelImage)).c_str());
}

void CFileInfoPanel::mAddGelSpotsRows(PanelBuilder& facts) {
  GelSpots* gs = m_gelSpots;
  mAddAreaRows(facts);
  mAddPixelSizeRows(facts);
  mAddDataRangeRows(facts, gsp_quan_units_label(gs));
  auto row = [&](int32_t label_ident, const char* label, int32_t value_ident, const std::string& value) {
    facts.mAddValueLabel(label_ident, ROW_NEW, label, kLabelGroup);
    facts.mAddPlainLabel(value_ident, ROW_SAME, value.c_str());
  };
  row(IMAGE_INFO_TOTAL_SPOTS_LABEL, "Total spot count", IMAGE_INFO_TOTAL_SPOTS,
      std::to_string(gs->mCountSpotsInSet(kSpotSetDetected)));
  row(IMAGE_INFO_VALID_SPOTS_LABEL, "Valid spot count", IMAGE_INFO_VALID_SPOTS,
      std::to_string(gs->mCountSpotsInSet(kSpotSetValid)));
  row(IMAGE_INFO_MEMORY_LABEL, "Memory size", IMAGE_INFO_MEMORY, image_byte_size_text(int64_t(gs->mMemorySize())));
  MatchSet* experiment = gsp_experiment_services().mExperimentOfItem(m_item);
  // The experiment's master spot set ends here: the detection log, parameter set and spot range
  // rows are added only for other spot sets.
  if (gsp_experiment_services().mIsMasterGelSpots(experiment, gs)) return;
  row(IMAGE_INFO_DETECT_LOG_LABEL, "Detect log file", IMAGE_INFO_DETECT_LOG,
      blank(gs->ad_log_filename) ? "<unknown>" : gs->ad_log_filename);
  row(IMAGE_INFO_PARAMETERS_LABEL, "Detect parameter set", IMAGE_INFO_PARAMETERS,
      blank(m_parameterSet) ? "<unknown>" : m_parameterSet);
  row(IMAGE_INFO_DETECTABLE_LABEL, "Detectable spot range", IMAGE_INFO_DETECTABLE,
      printed("%.1f", m_detectableMinimum) + " - " + printed("%.1f", m_detectableMaximum));
  row(IMAGE_INFO_VALID_RANGE_LABEL, "Valid spot range", IMAGE_INFO_VALID_RANGE,
      printed("%.1f", m_validMinimum) + " - " + printed("%.1f", m_validMaximum));
}

void CFileInfoPanel::mAddAreaRows(PanelBuilder& facts) {
  // The label speaks of a relative area only when both hold: developer mode is on and the scan's
  // size mode is not absolute. In every other case it says mm.
  const bool relative = m_scan && scn_size_mode(m_scan) != SCN_SIZE_ABSOLUTE;
  const char* label = app_flags_test(APP_DEVELOPER) && relative ? "Image area (rel)" : "Image area (mm)";
  facts.mAddValueLabel(IMAGE_INFO_AREA_LABEL, ROW_NEW, label, kLabelGroup);
  facts.mAddValueLabel(IMAGE_INFO_AREA_X_LABEL, ROW_SAME, "X:", kAxisGroup);
  // Label and input show the same buffer. An input writes what is typed into it, and mTakeArea
  // parses it from there, so the buffer has to be a member and not a local text.
  pel* x = m_areaLocked ? facts.mAddPlainLabel(IMAGE_INFO_AREA_X, ROW_SAME, m_areaXText)
                        : facts.mAddTextInput(IMAGE_INFO_AREA_X, ROW_SAME, m_areaXText, kImageInfoValueChars,
                                              kImageInfoValueChars);
  facts.mAddValueLabel(IMAGE_INFO_AREA_Y_LABEL, ROW_SAME, "Y:", kAxisGroup);
  pel* y = m_areaLocked ? facts.mAddPlainLabel(IMAGE_INFO_AREA_Y, ROW_SAME, m_areaYText)
                        : facts.mAddTextInput(IMAGE_INFO_AREA_Y, ROW_SAME, m_areaYText, kImageInfoValueChars,
                                              kImageInfoValueChars);
  // The X and Y values here, in the pixel rows and in the pixel size rows share one width group,
  // so that their columns line up. The builder's result is tested before use.
  for (pel* e : {x, y})
    if (e) e->width_group = kValueGroup;
}

void CFileInfoPanel::mAddPixelRows(PanelBuilder& facts) {
  facts.mAddValueLabel(IMAGE_INFO_PIXELS_LABEL, ROW_NEW, "Image pixels", kLabelGroup);
  facts.mAddValueLabel(IMAGE_INFO_PIXELS_X_LABEL, ROW_SAME, "X:", kAxisGroup);
  pel* x = facts.mAddPlainLabel(IMAGE_INFO_PIXELS_X, ROW_SAME, std::to_string(m_pixelsX).c_str());
  facts.mAddValueLabel(IMAGE_INFO_PIXELS_Y_LABEL, ROW_SAME, "Y:", kAxisGroup);
  pel* y = facts.mAddPlainLabel(IMAGE_INFO_PIXELS_Y, ROW_SAME, std::to_string(m_pixelsY).c_str());
  for (pel* e : {x, y})
    if (e) e->width_group = kValueGroup;
}

void CFileInfoPanel::mAddPixelSizeRows(PanelBuilder& facts) {
  facts.mAddValueLabel(IMAGE_INFO_PIXEL_SIZE_LABEL, ROW_NEW, "Pixel size (um)", kLabelGroup);
  facts.mAddValueLabel(IMAGE_INFO_PIXEL_SIZE_X_LABEL, ROW_SAME, "X:", kAxisGroup);
  // These fields are derived values. mOnTextEvent passes over their idents, and they change only
  // when a new area makes mUpdateControls rewrite their buffers.
  pel* x = m_areaLocked ? facts.mAddPlainLabel(IMAGE_INFO_PIXEL_SIZE_X, ROW_SAME, m_pixelSizeXText)
                        : facts.mAddTextField(IMAGE_INFO_PIXEL_SIZE_X, ROW_SAME, m_pixelSizeXText,
                                              kImageInfoValueChars, kImageInfoValueChars, true, false, false);
  facts.mAddValueLabel(IMAGE_INFO_PIXEL_SIZE_Y_LABEL, ROW_SAME, "Y:", kAxisGroup);
  pel* y = m_areaLocked ? facts.mAddPlainLabel(IMAGE_INFO_PIXEL_SIZE_Y, ROW_SAME, m_pixelSizeYText)
                        : facts.mAddTextField(IMAGE_INFO_PIXEL_SIZE_Y, ROW_SAME, m_pixelSizeYText,
                                              kImageInfoValueChars, kImageInfoValueChars, true, false, false);
  for (pel* e : {x, y})
    if (e) e->width_group = kValueGroup;
}

void CFileInfoPanel::mAddDataRangeRows(PanelBuilder& facts, const std::string& unit) {
  facts.mAddValueLabel(IMAGE_INFO_RANGE_LABEL, ROW_NEW, "Data range", kLabelGroup);
  facts.mAddPlainLabel(IMAGE_INFO_RANGE_LOW, ROW_SAME, "0.0 -");
  facts.mAddPlainLabel(IMAGE_INFO_RANGE_HIGH, ROW_SAME, printed("%.2f", m_dataMaximum).c_str());
  facts.mAddPlainLabel(IMAGE_INFO_RANGE_UNIT, ROW_SAME, unit.c_str());
}

void CFileInfoPanel::mAfterBuild() {
  mSetDefaultControl(IMAGE_INFO_OK);
  PlacementDesc placement{};
  placement.mClear();
  if (m_window) place_centre_on(&placement, m_window);
  mSetPlacement(&placement);
  mSetTitle(m_item->mDisplayName().c_str());
}

void CFileInfoPanel::mAfterOpen() {
  // With a locked area the control is a plain label, so there is no input to give the focus to.
  if (!m_areaLocked) mSetFocus(IMAGE_INFO_AREA_X, 0);
}

// The buffers are rewritten from the numbers first, then the controls are redrawn. Each control is
// looked up beforehand, because which rows exist depends on the kind of image.
void CFileInfoPanel::mUpdateControls() {
  mFormatValues();
  if (pnl* record = mGetRecord())
    for (int32_t ident : {IMAGE_INFO_AREA_X, IMAGE_INFO_AREA_Y, IMAGE_INFO_PIXEL_SIZE_X, IMAGE_INFO_PIXEL_SIZE_Y})
      if (pnl_find(record, ident)) panel_redraw_element(record, ident);
}

void CFileInfoPanel::mTakeArea(int32_t ident) {
  const bool is_x = ident == IMAGE_INFO_AREA_X;
  const float typed = float(std::strtod(is_x ? m_areaXText : m_areaYText, nullptr));
  float& side = is_x ? m_areaX : m_areaY;
  float& other = is_x ? m_areaY : m_areaX;
  // Written as a negated test so that NaN is refused along with zero and negative values; text
  // that is no number parses as 0 and ends here too. The stored sides stay as they were, and the
  // update below puts the old value back into the input.
  if (!(typed > 0)) {
    alert(ALERT_ALERT, "Illegal size value.", nullptr, m_window);
  } else {
    // The proportions stay; a side of no size takes the typed value alone.
    if (side > 0) other = typed * (other / side);
    side = typed;
  }
  mUpdatePixelSize();
  mUpdateControls();
}

int CFileInfoPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (m_areaLocked || (event.ident != IMAGE_INFO_AREA_X && event.ident != IMAGE_INFO_AREA_Y)) return PANEL_GO_ON;
  // A value counts once it is entered, not while it is being typed.
  if (event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT) mTakeArea(event.ident);
  return PANEL_GO_ON;
}

int CFileInfoPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case IMAGE_INFO_HELP:
      if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(kHelpTopic);
      return PANEL_GO_ON;
    case IMAGE_INFO_OK: mApply(); break;
    case IMAGE_INFO_PRINT:
      mApply();
      // Queued after mApply, so that the changes are stored before the report is asked for, and
      // before the delete below, because m_window is read here.
      fun_queue_cmd(kImageReportCommand, m_window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
      break;
    case IMAGE_INFO_CANCEL: break;
    // The inputs' own events (a Return in an area input) keep the panel
    // and what was typed.
    default: return PANEL_GO_ON;
  }
  // OK, Print and Cancel all arrive here. No member may be touched after this, and PANEL_STOP
  // tells the caller that the panel is finished; every path that keeps the panel has returned
  // PANEL_GO_ON already.
  delete this;
  return PANEL_STOP;
}

// Stores the edits in the item and collects one audit detail for each real change. The description
// is compared as text, the area by the numbers mTakeArea accepted and not by the input buffers, so
// rounding to one decimal for display is no change in itself.
void CFileInfoPanel::mApply() {
  WsAuditDetails details;
  if (pnl* record = mGetRecord()) panel_fetch_editor_texts(record);
  // What may not be changed is not stored, whatever reached the buffers.
  if (!m_readOnly) {
    // Two blank texts count as equal even if their white space differs, so typing only spaces into
    // an empty description stores and audits nothing.
    const bool same = (blank(m_description) && blank(m_storedDescription)) || m_description == m_storedDescription;
    if (!same) {
      m_item->mSetDescription(m_description);
      m_storedDescription = m_description;
      // The limit of 40 applies to the whole phrase. "Description changed to: " takes 24 of them,
      // which leaves 16 characters of the new description in the audit.
      details.push_back(audit_first_line("Description changed to: " + m_description));
    }
    if (m_scan && (m_areaX != m_scan->h.img_size_x || m_areaY != m_scan->h.img_size_y)) {
      scn_set_image_size(m_scan, m_areaX, m_areaY);
      details.push_back("Image Area changed to (" + stream_number(m_areaX) + " mm x " + stream_number(m_areaY) +
                        " mm)");
    }
  }
  // Sent on each apply, even when nothing changed; the audit entry below is made only when there
  // are details to record.
  m_item->mNotifyClaims(kItemChanged, false);
  if (!details.empty()) m_item->mAuditCommand(kImageInfoCommand, kAuditCategoryImageOperations, details);
}

// ---- the tie to the window ----

int file_info_window_callback(PanelEvent* event, HandlerEntry* entry) {
  if (event && entry && event->type == PE_REMOVED) {
    auto* panel = static_cast<CFileInfoPanel*>(entry->owner);
    if (panel) {
      // Forgetting the window must come before the delete. Otherwise the destructor would go back
      // to the window to remove the very handler whose removal is being reported.
      panel->mForgetWindow();
      delete panel;
    }
  }
  return 0;
}

// The callback's address marks the entries that belong to this panel, so the cast of the owner is
// valid only while each entry with this callback is registered with a CFileInfoPanel as its owner.
CFileInfoPanel* image_info_panel_of(Gvrwin* window) {
  if (!window) return nullptr;
  for (HandlerEntry* e : window->mPostDrawHandlers())
    if (e && e->callback == &file_info_window_callback) return static_cast<CFileInfoPanel*>(e->owner);
  return nullptr;
}

// ---- the command ----

int cmd_image_info(CommandRecord* record) {
  Wsitem* item = image_command_item(record);
  if (!item) return -1;
  Gvrwin* window = record->window;
  // A window gets one info panel at a time: a second command raises the open one, with any unsaved
  // edits still in it, and counts as success.
  if (CFileInfoPanel* open = image_info_panel_of(window)) {
    open->mRaiseWindow();
    return 0;
  }
  // Declared outside the try block so that the handler can tell the cases apart: null means the
  // constructor threw and nothing is left to free, otherwise showing or tying the panel failed and
  // it must be deleted.
  CFileInfoPanel* panel = nullptr;
  try {
    panel = new CFileInfoPanel(item, window);
    panel->mShowDefault(false);
    // Ties the panel to the window only once it has been shown. From here on the window's entry
    // refers to the panel, and image_info_panel_of can find it.
    gvrwin_add_post_draw_handler(window, &file_info_window_callback, panel, 0);
    return 0;
  } catch (const CTLException&) {
    if (panel) {
      window->mRemovePostDrawHandler(&file_info_window_callback, panel);
      delete panel;
    }
    alert(ALERT_ERROR, "Unable to start Image Info panel.", nullptr, window);
    return -1;
  }
}

void image_info_install_commands() {
  skel_add_command_handler({kImageInfoCommand, &cmd_image_info, kImageInfoFlags});
}

// ---- file names ----

bool checkFileName(const char* name, Gvrwin* placement) {
  // Null is tested first, as blank() builds a string from the pointer. Blank names get their own
  // alert and never reach the character check.
  if (!name || blank(name)) {
    alert(ALERT_ALERT, "Please enter a filename.", nullptr, placement);
    return false;
  }
  char reason[kNameReasonChars] = {};
  if (ws_validate_item_name(name, reason, sizeof reason)) return true;
  // The fixed words take 24 characters and the reason at most 63, so with the terminator the
  // longest text needs 88 of these 96 bytes. Lengthening the sentence means enlarging the 32.
  char detail[kNameReasonChars + 32];
  std::snprintf(detail, sizeof detail, "Remove '%s' from the name.", reason);
  alert(ALERT_ALERT, "Please use only letter and numbers.", detail, placement);
  return false;
}
