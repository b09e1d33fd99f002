/*
 * Runs the modal panel that sets up the volume report and carries its choices into the report
 * manager. Opening loads a defaults record and spreads it over the controls; Done reads them back
 * into a record, stores it, remembers the font and spacing indexes in g_vro and hands the manager
 * one set of choices. The regression kind and the background don't wait for Done, so the
 * constructor notes both and cancelling or closing restores them. The manager's methods at the end
 * apply the choices, read them back, and either refresh an open viewer or run the panel first.
 */
#include "overlays/volumes/volume_report_options.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "foundation/exceptions.h"
#include "numerics/standard_curve.h"
#include "overlays/report_viewer.h"
#include "overlays/volumes/regression_curve_dialog.h"
#include "overlays/volumes/volume_report_manager.h"
#include "panels/panel_builder.h"
#include "window/services/command_services.h"

namespace {

constexpr const char* kVroTitle = "Volume Report Options";

// A choice of the font size, column spacing or line spacing tables.
struct VroChoice {
  int32_t value;
  const char* text;
};
// The panel, the defaults record and g_vro hold positions in these tables, not values. Font
// position 1 is Medium and reaches the manager as 2, so reordering rows changes what a stored
// record means.
constexpr VroChoice kVroFonts[] = {{0, "Small"}, {2, "Medium"}, {3, "Large"}};
constexpr VroChoice kVroColumnSpacings[] = {{6, "Very Small"}, {8, "Small"}, {10, "Medium"}, {12, "Large"}};
constexpr VroChoice kVroLineSpacings[] = {{7, "Very Small"}, {8, "Small"}, {10, "Medium"}, {12, "Large"}};
// The manager's spacings are the table's values in tenths.
constexpr float kVroSpacingUnits = 10.0f;

// The position gives the check box ident, the bit in the columns mask and the index in the
// manager's m_columns. Concentration is 5, so its box is 2 + 5 = 7 and its bit is 32.
constexpr const char* kVroColumnTitles[kVroColumns] = {
    "Name",       "Type",        "Volume",      "Adj. Vol.",     "% Volume",    "Concentration",
    "Area",       "Mean Value",  "Std Deviation", "Min. Value",  "Max. Value",  "Density",
    "Mean Backgd.", "Num. Pixels", "X Location",  "Y Location",  "Width",       "Height",
};
constexpr int kVroFirstColumnRows = 9;

// The option bits of the defaults record and the controls they stand for.
struct VroOptionBit {
  int32_t ident;
  int bit;
};
// Stored records are read by these bit numbers, so each must keep its control. The built-in
// options 4631 are 4096 + 512 + 16 + 4 + 2 + 1: Global, Linear, all objects, overlays, print and
// display. Bits 14 to 17 have no control and are written as zero.
constexpr VroOptionBit kVroOptionBits[] = {
    {VRO_DISPLAY_IMAGE, 0}, {VRO_PRINT_IMAGE, 1}, {VRO_SHOW_OVERLAYS, 2}, {VRO_FIRST_PAGE_ONLY, 3},
    {VRO_ALL, 4},           {VRO_SELECTED, 5},    {VRO_POINT_TO_POINT, 6}, {VRO_CUBIC, 7},
    {VRO_LOGISTIC, 8},      {VRO_LINEAR, 9},      {VRO_QUADRATIC, 10},    {VRO_SPLINE, 11},
    {VRO_GLOBAL, 12},       {VRO_LOCAL, 13},      {VRO_R_SQUARED, 18},    {VRO_EQUATION, 19},
};

// The regression buttons and the manager's kinds.
struct VroMethodButton {
  int32_t ident;
  int32_t type;
};
constexpr VroMethodButton kVroMethods[] = {
    {VRO_POINT_TO_POINT, CStandard::ePointToPoint}, {VRO_LINEAR, CStandard::eLinear},
    {VRO_CUBIC, CStandard::eCubic},                 {VRO_QUADRATIC, CStandard::eQuadratic},
    {VRO_LOGISTIC, CStandard::eLogistic},           {VRO_SPLINE, CStandard::eCubicSpline},
};

constexpr int kVroObjectsGroup = 1;
constexpr int kVroMethodGroup = 2;
constexpr int kVroBackgroundGroup = 3;
constexpr int kVroButtonGroup = 4;

// The choices the last Done made, for the rest of the run, and the viewer.
struct VolumeReportOptionsState {
  // Table positions: 1 is the Medium font, and 2 is Medium in both spacing tables, which becomes
  // 10 / 10 = 1.0 for the manager.
  int16_t font = 1;
  int16_t column = 2;
  int16_t line = 2;
};
VolumeReportOptionsState g_vro;

template <size_t N>
int16_t vro_held_index(int32_t index, const VroChoice (&)[N]) {
  // The tables are indexed later without another check, so a number from a record is held here. A
  // font of 5 or -1 becomes 0, Small; in the spacing tables the same fallback is Very Small.
  return int16_t(index >= 0 && size_t(index) < N ? index : 0);
}

}  // namespace

void volume_report_options_reset() { g_vro = VolumeReportOptionsState{}; }

CVolumeReportOptions::CVolumeReportOptions(CVolumeReportManager* manager)
    : m_manager(manager), m_fontIndex(g_vro.font), m_columnIndex(g_vro.column), m_lineIndex(g_vro.line) {
  if (!manager) throw CTLException("CVolumeReportOptions: no volume report manager");
  // Both are noted before the panel opens, because mAfterOpen applies the record and that can
  // already change the manager's background. Noted later, mCancel would restore the wrong one.
  m_regressionAtOpening = manager->mRegressionType();
  m_backgroundAtOpening = manager->mBackgroundMethod();
  m_noAutoUpdate = true;
}

CVolumeReportOptions::~CVolumeReportOptions() = default;

void CVolumeReportOptions::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder objects = b.mAddTitledFrame(VRO_OBJECTS_FRAME, ROW_NEW, "Volume Objects To Report", 0);
  objects.mAddRadioButton(VRO_ALL, ROW_NEW, "All objects", kVroObjectsGroup, 0);
  objects.mAddRadioButton(VRO_SELECTED, ROW_SAME, "Selected objects", kVroObjectsGroup, 0);
  PanelBuilder data = b.mAddTitledFrame(VRO_DATA_FRAME, ROW_NEW, "Data To Display", 0);
  // Each pass puts two columns nine apart on one line: row 0 has Name with ident 2 and Min. Value
  // with ident 11.
  for (int row = 0; row < kVroFirstColumnRows; ++row) {
    data.mAddCheckBox(VRO_FIRST_COLUMN + row, ROW_NEW, kVroColumnTitles[row], 0);
    data.mAddCheckBox(VRO_FIRST_COLUMN + kVroFirstColumnRows + row, ROW_SAME,
                      kVroColumnTitles[kVroFirstColumnRows + row], 0);
  }
  PanelBuilder image = b.mAddTitledFrame(VRO_IMAGE_FRAME, ROW_NEW, "Image Display Options", 0);
  image.mAddCheckBox(VRO_DISPLAY_IMAGE, ROW_NEW, "Display image in report", 0);
  image.mAddCheckBox(VRO_PRINT_IMAGE, ROW_NEW, "Print image on report", 0);
  image.mAddCheckBox(VRO_SHOW_OVERLAYS, ROW_NEW, "Show overlays in image", 0);
  image.mAddCheckBox(VRO_FIRST_PAGE_ONLY, ROW_NEW, "Image on 1st page only", 0);
  PanelBuilder background = b.mAddTitledFrame(VRO_BACKGROUND_FRAME, ROW_NEW, "Background Subtraction Method", 0);
  background.mAddRadioButton(VRO_GLOBAL, ROW_NEW, "Global", kVroBackgroundGroup, 0);
  background.mAddRadioButton(VRO_LOCAL, ROW_SAME, "Local", kVroBackgroundGroup, 0);
  PanelBuilder method = b.mAddTitledFrame(VRO_METHOD_FRAME, ROW_NEW, "Regression Method", 0);
  method.mAddRadioButton(VRO_POINT_TO_POINT, ROW_NEW, "Point To Point", kVroMethodGroup, 0);
  method.mAddRadioButton(VRO_LINEAR, ROW_SAME, "Linear", kVroMethodGroup, 0);
  method.mAddRadioButton(VRO_CUBIC, ROW_SAME, "Cubic", kVroMethodGroup, 0);
  method.mAddRadioButton(VRO_QUADRATIC, ROW_NEW, "Quadratic", kVroMethodGroup, 0);
  method.mAddRadioButton(VRO_LOGISTIC, ROW_SAME, "Logistic", kVroMethodGroup, 0);
  method.mAddRadioButton(VRO_SPLINE, ROW_SAME, "Spline", kVroMethodGroup, 0);
  method.mAddCheckBox(VRO_R_SQUARED, ROW_NEW, "Display R-Squared Value", 0);
  method.mAddCheckBox(VRO_EQUATION, ROW_NEW, "Display Method Equation", 0);
  method.mAddLabelButton(VRO_SHOW_CURVE, ROW_NEW, "Show curve", 0, 0, 0);
  b.mAddLabel(VRO_FONT_LABEL, ROW_NEW, "Font size:");
  // mShowChoiceTexts rewrites this same buffer before it refreshes the field. The column spacing
  // has no field here, so its index comes only from g_vro or a record.
  b.mAddComboField(VRO_FONT_TEXT, VRO_FONT_PICK, ROW_SAME, m_fontText, int(sizeof m_fontText), kVroChoiceChars / 4);
  b.mAddLabel(VRO_LINE_LABEL, ROW_SAME, "Line Spacing:");
  b.mAddComboField(VRO_LINE_TEXT, VRO_LINE_PICK, ROW_SAME, m_lineText, int(sizeof m_lineText), kVroChoiceChars / 4);
  b.mAddDoneButton(VRO_DONE, ROW_NEW, kVroButtonGroup, 0);
  b.mAddButton(VRO_SETTINGS, ROW_SAME, "Settings...", kVroButtonGroup);
  b.mAddCancelButton(VRO_CANCEL, ROW_SAME, kVroButtonGroup, 0);
  mSetDefaultControl(VRO_DONE);
  mSetCancelControl(VRO_CANCEL);
}

void CVolumeReportOptions::mAfterBuild() {
  mSetTitle(kVroTitle);
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOnScreen();
  mSetPlacement(&placement);
  mShowChoiceTexts();
}

void CVolumeReportOptions::mAfterOpen() { mApplyRecord(mLoadDefaults()); }

ReportSettingsEntry CVolumeReportOptions::mLoadDefaults() {
  ReportSettingsEntry record;
  record.name = kVolumeReportDefaultsName;
  // Filled in before the load, so these values remain where no stored defaults replace them.
  // Columns 61 is 32 + 16 + 8 + 4 + 1, which is column 0 and columns 2 to 5.
  record.data[VRO_DATA_FONT] = g_vro.font;
  record.data[VRO_DATA_COLUMN_SPACING] = g_vro.column;
  record.data[VRO_DATA_LINE_SPACING] = g_vro.line;
  record.data[VRO_DATA_COLUMNS] = kVroDefaultColumns;
  record.data[VRO_DATA_OPTIONS] = kVroDefaultOptions;
  loadReportDefaults(&record);
  return record;
}

void CVolumeReportOptions::mShowChoiceTexts() {
  std::snprintf(m_fontText, sizeof m_fontText, "%s", kVroFonts[m_fontIndex].text);
  std::snprintf(m_lineText, sizeof m_lineText, "%s", kVroLineSpacings[m_lineIndex].text);
  if (!mGetRecord() || !mGetRecord()->window) return;
  mRefreshControl(VRO_FONT_TEXT, false);
  mRefreshControl(VRO_LINE_TEXT, false);
}

// Also runs after the settings panel, so it sets each box on or off: one left over from the
// earlier record would be saved again by Done.
void CVolumeReportOptions::mApplyRecord(const ReportSettingsEntry& record) {
  m_fontIndex = vro_held_index(record.data[VRO_DATA_FONT], kVroFonts);
  m_columnIndex = vro_held_index(record.data[VRO_DATA_COLUMN_SPACING], kVroColumnSpacings);
  m_lineIndex = vro_held_index(record.data[VRO_DATA_LINE_SPACING], kVroLineSpacings);
  mShowChoiceTexts();
  const uint32_t columns = uint32_t(record.data[VRO_DATA_COLUMNS]);
  for (int i = 0; i < kVroColumns; ++i) mSetChecked(VRO_FIRST_COLUMN + i, (columns >> i) & 1u);
  const uint32_t options = uint32_t(record.data[VRO_DATA_OPTIONS]);
  for (const VroOptionBit& o : kVroOptionBits) mSetChecked(o.ident, (options >> o.bit) & 1u);
  // Has to follow the loop, since it reads the boxes just set there.
  mEnableImageOptions();
  // The background takes effect at once; the regression buttons only show
  // the record until one is pressed.
  if (mIsChecked(VRO_GLOBAL)) m_manager->mSetBackgroundMethod(VOLUME_BACKGROUND_GLOBAL);
  else if (mIsChecked(VRO_LOCAL)) m_manager->mSetBackgroundMethod(VOLUME_BACKGROUND_LOCAL);
}

// The inverse of mApplyRecord. The boxes themselves hold the columns and options until Done; Name,
// Volume and Height checked give 1 + 4 + 131072 = 131077.
ReportSettingsEntry CVolumeReportOptions::mMakeRecord() const {
  ReportSettingsEntry record;
  record.name = kVolumeReportDefaultsName;
  record.data[VRO_DATA_FONT] = m_fontIndex;
  record.data[VRO_DATA_COLUMN_SPACING] = m_columnIndex;
  record.data[VRO_DATA_LINE_SPACING] = m_lineIndex;
  uint32_t columns = 0;
  for (int i = 0; i < kVroColumns; ++i)
    if (mIsChecked(VRO_FIRST_COLUMN + i)) columns |= 1u << i;
  uint32_t options = 0;
  for (const VroOptionBit& o : kVroOptionBits)
    if (mIsChecked(o.ident)) options |= 1u << o.bit;
  record.data[VRO_DATA_COLUMNS] = int32_t(columns);
  record.data[VRO_DATA_OPTIONS] = int32_t(options);
  return record;
}

void CVolumeReportOptions::mEnableImageOptions() {
  // An image on screen or on paper is enough for these two options to matter. Disabling doesn't
  // clear their checks here.
  const bool image = mIsChecked(VRO_DISPLAY_IMAGE) || mIsChecked(VRO_PRINT_IMAGE);
  mEnableControl(VRO_SHOW_OVERLAYS, image);
  mEnableControl(VRO_FIRST_PAGE_ONLY, image);
}

void CVolumeReportOptions::mShowRegression(int32_t type) {
  for (const VroMethodButton& m : kVroMethods) mSetChecked(m.ident, m.type == type);
}

void CVolumeReportOptions::mShowCurve(const PlacementDesc& placement) {
  // The first press brings the manager up to date before its standards are counted. Later presses
  // skip this, as do those after Done, which refreshes by itself.
  if (m_refresh) {
    m_manager->mRefresh();
    m_refresh = false;
  }
  if (m_manager->mStandardCount() < 2) {
    app_commands().mAlert(ALERT_ALERT, kVroNoCurve, kVroNoCurveDetail, placement.window);
  } else {
    CRegressionCurveDialog curve(m_manager);
    curve.mRun();
  }
  // Runs after the alert as well as after the dialog. From here the buttons show the manager's
  // kind, even if the record had named another.
  mShowRegression(m_manager->mRegressionType());
}

void CVolumeReportOptions::mPickChoice(int32_t pick, const PlacementDesc& placement) {
  const bool font = pick == VRO_FONT_PICK;
  NamedSettingsList list;
  if (font)
    for (const VroChoice& c : kVroFonts) list.mAddName(c.text);
  else
    for (const VroChoice& c : kVroLineSpacings) list.mAddName(c.text);
  const int chosen = list.mShow(placement);
  const int count = font ? int(std::size(kVroFonts)) : int(std::size(kVroLineSpacings));
  // The row chosen is the table position, since the names were added in table order. A negative or
  // too large answer changes nothing, which keeps the index valid for the unchecked lookups in
  // mShowChoiceTexts and mDone.
  if (chosen < 0 || chosen >= count) return;
  int16_t& index = font ? m_fontIndex : m_lineIndex;
  if (index == chosen) return;
  index = int16_t(chosen);
  mShowChoiceTexts();
}

void CVolumeReportOptions::mDone() {
  const ReportSettingsEntry record = mMakeRecord();
  saveReportDefaults(record);
  CVolumeReportManager::ReportChoices choices;
  // Taken from the record, so the report shows the same columns that were stored. The regression
  // kind and the background are not among the choices passed on.
  choices.columns = uint32_t(record.data[VRO_DATA_COLUMNS]);
  choices.onlySelected = mIsChecked(VRO_SELECTED);
  g_vro.font = m_fontIndex;
  g_vro.column = m_columnIndex;
  g_vro.line = m_lineIndex;
  choices.font = kVroFonts[m_fontIndex].value;
  choices.columnSpacing = float(kVroColumnSpacings[m_columnIndex].value) / kVroSpacingUnits;
  choices.lineSpacing = float(kVroLineSpacings[m_lineIndex].value) / kVroSpacingUnits;
  choices.displayImage = mIsChecked(VRO_DISPLAY_IMAGE);
  choices.printImage = mIsChecked(VRO_PRINT_IMAGE);
  choices.showOverlays = mIsChecked(VRO_SHOW_OVERLAYS);
  choices.firstPageOnly = mIsChecked(VRO_FIRST_PAGE_ONLY);
  choices.showRSquared = mIsChecked(VRO_R_SQUARED);
  choices.showEquation = mIsChecked(VRO_EQUATION);
  m_manager->mApplyReportChoices(choices);
  m_manager->mRefresh();
  m_refresh = false;
}

// The columns, font and spacings need no undoing, because they reach the manager only through
// mDone.
void CVolumeReportOptions::mCancel() {
  m_manager->mSetRegressionType(m_regressionAtOpening, true);
  m_manager->mSetBackgroundMethod(m_backgroundAtOpening);
}

int CVolumeReportOptions::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  for (const VroMethodButton& m : kVroMethods)
    if (event.ident == m.ident) {
      m_manager->mSetRegressionType(m.type, true);
      return PANEL_GO_ON;
    }
  // Relies on the four image idents being consecutive, 48 to 51.
  if (event.ident >= VRO_DISPLAY_IMAGE && event.ident <= VRO_FIRST_PAGE_ONLY) {
    mEnableImageOptions();
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case VRO_GLOBAL: m_manager->mSetBackgroundMethod(VOLUME_BACKGROUND_GLOBAL); return PANEL_GO_ON;
    case VRO_LOCAL: m_manager->mSetBackgroundMethod(VOLUME_BACKGROUND_LOCAL); return PANEL_GO_ON;
    case VRO_SHOW_CURVE: mShowCurve(placement); return PANEL_GO_ON;
    case VRO_FONT_PICK:
    case VRO_LINE_PICK: mPickChoice(event.ident, placement); return PANEL_GO_ON;
    case VRO_SETTINGS: {
      // The settings panel starts from the controls as they stand, and the record it leaves is
      // applied at once, background included. mCancel can still undo that background.
      ReportSettingsEntry record = mMakeRecord();
      showReportSettingsPanel(&record);
      mApplyRecord(record);
      return PANEL_GO_ON;
    }
    case VRO_DONE:
      mDone();
      // mShowReport opens the viewer only on this 0.
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case VRO_CANCEL:
      mCancel();
      mSetModalResult(PANEL_RESULT_CLOSED);
      return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

int CVolumeReportOptions::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  mCancel();
  return CPanel::mOnCloseRequest(event, placement);
}

int volume_report_reformat(CVolumeReportManager* manager, const PlacementDesc*) {
  if (!manager) return 0;
  CVolumeReportOptions options(manager);
  // The answer isn't needed: by now mDone has applied and refreshed, or mCancel has restored.
  options.mRunModal(kVroOpenFlags);
  return 0;
}

// ---------------------------------------------------------------------------
// The manager's side

void CVolumeReportManager::mApplyReportChoices(const ReportChoices& choices) {
  mSetReportFont(choices.font);
  mSetColumnSpacing(choices.columnSpacing);
  mSetLineSpacing(choices.lineSpacing);
  // With a mask of 61, column 1 is hidden and columns 0 and 2 to 5 are shown. The mask has 32
  // bits, so m_columns must not outgrow it.
  for (size_t i = 0; i < m_columns.size(); ++i) m_columns[i].shown = (choices.columns >> i) & 1u;
  mSetOnlySelected(choices.onlySelected);
  mSetImageOptions(choices.displayImage, choices.printImage, choices.showOverlays, choices.firstPageOnly);
  mSetShowRSquared(choices.showRSquared);
  mSetShowEquation(choices.showEquation);
}

CVolumeReportManager::ReportChoices CVolumeReportManager::mReportChoices() const {
  // Reads back what mApplyReportChoices spread over the members; a new choice needs a line in
  // both.
  ReportChoices c;
  c.font = m_reportFont;
  c.columnSpacing = m_columnSpacing;
  c.lineSpacing = m_lineSpacing;
  c.columns = 0;
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].shown) c.columns |= 1u << i;
  c.onlySelected = m_onlySelected != 0;
  c.displayImage = m_displayImage;
  c.printImage = m_printImage;
  c.showOverlays = m_showOverlays;
  c.firstPageOnly = m_firstPageOnly;
  c.showRSquared = m_showRSquared;
  c.showEquation = m_showEquation;
  return c;
}

int CVolumeReportManager::mShowReport() {
  // An open viewer is refreshed without asking for the options again.
  if (m_viewer) {
    rpv_refresh(m_viewer, this, true);
    return 0;
  }
  int result = PANEL_RESULT_CLOSED;
  {
    // The inner block ends the panel's life before the viewer opens.
    CVolumeReportOptions options(this);
    result = options.mRunModal(kVroOpenFlags);
  }
  if (result == 0) mOpenViewer();
  return result;
}
