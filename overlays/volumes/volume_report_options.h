// "Volume Report Options": which volumes and columns the volume report
// shows, the image, the background method, the regression kind, R-squared
// and the equation, the font size and the line spacing. The choices are
// kept as the defaults of the next report ("Volume Report Options
// Defaults"); the regression kind and the background method change in the
// manager at once, and Cancel puts them back.
#pragma once
#include <cstdint>

#include "panels/panel_base.h"
#include "reports/report_settings.h"

class CVolumeReportManager;

// Element idents of the panel.
enum : int32_t {
  VRO_FIRST_COLUMN = 2,  // + column, to 19
  VRO_DATA_FRAME = 28,
  VRO_DONE = 29,
  VRO_CANCEL = 30,
  VRO_OBJECTS_FRAME = 34,
  VRO_ALL = 35,
  VRO_SELECTED = 36,
  VRO_METHOD_FRAME = 37,
  VRO_POINT_TO_POINT = 38,
  VRO_LINEAR = 39,
  VRO_CUBIC = 40,
  VRO_QUADRATIC = 41,
  VRO_LOGISTIC = 42,
  VRO_SPLINE = 43,
  VRO_R_SQUARED = 44,
  VRO_EQUATION = 45,
  VRO_SHOW_CURVE = 46,
  VRO_IMAGE_FRAME = 47,
  VRO_DISPLAY_IMAGE = 48,
  VRO_PRINT_IMAGE = 49,
  VRO_SHOW_OVERLAYS = 50,
  VRO_FIRST_PAGE_ONLY = 51,
  VRO_BACKGROUND_FRAME = 54,
  VRO_GLOBAL = 55,
  VRO_LOCAL = 56,
  VRO_FONT_LABEL = 65,
  VRO_FONT_TEXT = 66,
  VRO_FONT_PICK = 67,
  VRO_LINE_LABEL = 71,
  VRO_LINE_TEXT = 72,
  VRO_LINE_PICK = 73,
  VRO_SETTINGS = 74,
};
constexpr int kVroColumns = 18;
// The defaults record: its values.
enum : int {
  VRO_DATA_FONT = 0,
  VRO_DATA_COLUMN_SPACING = 1,
  VRO_DATA_LINE_SPACING = 2,
  VRO_DATA_COLUMNS = 3,
  VRO_DATA_OPTIONS = 4,
};
// Name, Volume, Adj. Vol., % Adj. Vol. and Concentration; the image shown,
// printed and with its overlays, all objects, Linear and Global.
constexpr int32_t kVroDefaultColumns = 61;
constexpr int32_t kVroDefaultOptions = 4631;
constexpr uint32_t kVroOpenFlags = 8;
constexpr int kVroChoiceChars = 45;
constexpr const char* kVroNoCurve = "Unable to display curve.";
constexpr const char* kVroNoCurveDetail =
    "There must be at least 2 standards among the volume objects in order to display the regression curve";

class CVolumeReportOptions : public CPanel {
 public:
  explicit CVolumeReportOptions(CVolumeReportManager* manager);
  ~CVolumeReportOptions() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The controls as a defaults record, and a record shown in the controls.
  ReportSettingsEntry mMakeRecord() const;
  void mApplyRecord(const ReportSettingsEntry& record);
  // The defaults stored, or the remembered choices with the built-in
  // columns and options when none are.
  static ReportSettingsEntry mLoadDefaults();

  int mFontIndex() const { return m_fontIndex; }
  int mLineIndex() const { return m_lineIndex; }

 private:
  void mDone();
  void mCancel();
  void mShowCurve(const PlacementDesc& placement);
  void mPickChoice(int32_t pick, const PlacementDesc& placement);
  void mEnableImageOptions();
  void mShowRegression(int32_t type);
  void mShowChoiceTexts();

  CVolumeReportManager* m_manager;
  int32_t m_regressionAtOpening;
  int32_t m_backgroundAtOpening;
  bool m_refresh = true;
  int16_t m_fontIndex;
  int16_t m_columnIndex;
  int16_t m_lineIndex;
  char m_fontText[kVroChoiceChars + 1] = "";
  char m_lineText[kVroChoiceChars + 1] = "";
};

// The viewer's reformat: the options run again; 0.
int volume_report_reformat(CVolumeReportManager* manager, const PlacementDesc* placement);
// A fresh start: the remembered choices back to Medium and Medium.
void volume_report_options_reset();
