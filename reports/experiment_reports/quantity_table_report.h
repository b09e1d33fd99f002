// "Quantity Table Report..." (6100): one row per master spot (every matched
// spot, or an analysis set's) and, per operand (member gel, replicate group
// or sample class), a quantity column with optional count, CV and ratio
// columns, beside optional DSN, Mr and pI, trend and annotation columns.
// Rows sort by SSP, DSN, Mr, pI, ratio or trend; quantity cells may take
// their operand's colour. The quantities come from a spot quantity source.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quantities/spot_quantity_operand.h"
#include "reports/experiment_reports/experiment_report.h"

class AnalysisSet;
class ExperimentAnnotationCategory;
class GelSpots;
class SpotQuanSource;
class SpotQuanTable;
class SpotQuanTableList;
struct MatchSetSpotList;

constexpr int32_t kQuantityTableReportHelpTopic = 64052;
inline constexpr const char* kQuantityTableReportPrefix = "Quantity Table Report - ";
inline constexpr const char* kQuantityTableHeading = "Quantitation Table";
inline constexpr const char* kNoSpotsInAnalysisSet = "There are no spots in the Analysis Set.";
inline constexpr const char* kNoMatchedSpots = "There are no matched spots.";
inline constexpr const char* kSpecifyAnalysisSet = "Please specify an analysis set.";
inline constexpr const char* kSpecifyRatioDenominator = "Please specify the ratio denominator.";
inline constexpr const char* kSpecifyAnnotationCategory = "Please specify an annotation category.";
inline constexpr const char* kSpecifySortDenominator = "Please specify the ratio deniminator for the sort order.";

// Which spots.
enum : int32_t { QTR_SPOTS_MATCHED = 0, QTR_SPOTS_IN_SET = 1 };
// Configurations: the operand kinds of SpotQuanTypes.
enum : int32_t { QTR_CONFIG_GELS = 1, QTR_CONFIG_GROUPS = 3, QTR_CONFIG_CLASSES = 7 };
// Sort keys.
enum : int32_t {
  QTR_SORT_SSP = 0,
  QTR_SORT_DSN = 1,
  QTR_SORT_MR = 2,
  QTR_SORT_PI = 3,
  QTR_SORT_RATIO = 4,
  QTR_SORT_TREND = 5,
};
// Saturated and missing rules (the quantity source's methods).
enum : int32_t { QTR_RULE_ESTIMATE = 0, QTR_RULE_EXCLUDE = 1, QTR_RULE_SPECIFY = 2 };

// Controls of the options panel after the header controls.
enum : int32_t {
  QTR_ID_SPOTS_FRAME = 111,
  QTR_ID_ALL_MATCHED = 112,
  QTR_ID_IN_SET = 113,
  QTR_ID_SET_NAME = 114,
  QTR_ID_SET_PICK = 115,
  QTR_ID_CONFIG_FRAME = 116,
  QTR_ID_GELS = 117,
  QTR_ID_GROUPS = 118,
  QTR_ID_CLASSES = 119,
  QTR_ID_LEFT_FRAME = 120,
  QTR_ID_RIGHT_FRAME = 121,
  QTR_ID_DATA_FRAME = 122,
  QTR_ID_NORMALIZE = 124,
  QTR_ID_ROUND = 125,
  QTR_ID_SATURATED_FRAME = 126,
  QTR_ID_SATURATED_ESTIMATE = 127,
  QTR_ID_SATURATED_EXCLUDE = 128,
  QTR_ID_SATURATED_SPECIFY = 129,
  QTR_ID_SATURATED_TEXT = 130,
  QTR_ID_MISSING_FRAME = 131,
  QTR_ID_MISSING_ESTIMATE = 132,
  QTR_ID_MISSING_EXCLUDE = 133,
  QTR_ID_MISSING_SPECIFY = 134,
  QTR_ID_MISSING_TEXT = 135,
  QTR_ID_COLUMNS_FRAME = 136,
  QTR_ID_NUMBERS_FRAME = 137,
  QTR_ID_GROUP_FRAME = 138,
  QTR_ID_DSN = 139,
  QTR_ID_MR_PI = 140,
  QTR_ID_GROUP_COUNT = 141,
  QTR_ID_GROUP_CV = 142,
  QTR_ID_RATIO = 143,
  QTR_ID_RATIO_NAME = 144,
  QTR_ID_RATIO_PICK = 145,
  QTR_ID_TREND = 146,
  QTR_ID_ANNOTATION = 147,
  QTR_ID_CATEGORY_NAME = 148,
  QTR_ID_CATEGORY_PICK = 149,
  QTR_ID_SORT_FRAME = 150,
  QTR_ID_SORT_NUMBERS = 151,
  QTR_ID_SORT_MR_PI = 152,
  QTR_ID_SORT_SSP = 153,
  QTR_ID_SORT_DSN = 154,
  QTR_ID_SORT_MR = 155,
  QTR_ID_SORT_PI = 156,
  QTR_ID_SORT_TREND = 157,
  QTR_ID_SORT_RATIO = 158,
  QTR_ID_SORT_OPERAND_NAME = 159,
  QTR_ID_SORT_OPERAND_PICK = 160,
  QTR_ID_INCREASING = 161,
  QTR_ID_GRIDLINES = 162,
  QTR_ID_COLOURED = 163,
  QTR_ID_DONE = 164,
  QTR_ID_CANCEL = 165,
  QTR_ID_HELP = 166,
};

// The rule texts hold 7 characters; the names 255.
constexpr int kQtrRuleTextSize = 8;
constexpr int kQtrNameSize = 256;
inline constexpr const char* kQtrDefaultSaturatedText = "-3.0";
inline constexpr const char* kQtrDefaultMissingText = "-1.0";

struct QuantityTableReportOptions : ExperimentReportTexts {
  std::string analysisSetName;
  std::string categoryName;
  int32_t spotChoice = QTR_SPOTS_MATCHED;
  int32_t configuration = QTR_CONFIG_GELS;
  int32_t roundToInteger = 0;
  int32_t sortKey = QTR_SORT_SSP;
  int32_t descending = 0;
  int64_t sortOperand = 0;
  int32_t saturatedRule = QTR_RULE_ESTIMATE;
  std::string saturatedText = kQtrDefaultSaturatedText;
  int32_t missingRule = QTR_RULE_EXCLUDE;
  std::string missingText = kQtrDefaultMissingText;
  int64_t ratioOperand = 0;
  bool normalize = false;
  bool dsnColumn = false;
  bool mrPiColumns = false;
  bool groupCount = false;
  bool groupCv = false;
  bool ratioColumn = false;
  bool trendColumn = false;
  bool annotationColumn = false;
  bool gridlines = true;
  bool colouredColumns = true;
  ExperimentReportStyle style;
};

// A new record: the texts of the experiment, normalised as it is.
QuantityTableReportOptions quantity_table_initial_options(const MatchSet& experiment);

class QuantityTableReportPanel : public ExperimentReportPanel, public virtual SpotQuanTypes {
 public:
  // Throws CTLException when the experiment has no master gel spots.
  explicit QuantityTableReportPanel(MatchSet* experiment);

  ExperimentReportTexts& mTexts() override { return m_options; }
  bool mAcceptDone(PlacementDesc& placement) override;
  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The report's options, with the names of the ratio and sort operands.
  void mShowOperandNames(const QuantityTableReportOptions& options);
  // The first missing choice, shown; false then.
  bool mCheckOptions();
  void mUpdateSpotControls();
  void mUpdateDataControls();
  void mUpdateColumnControls();
  void mUpdateSortControls();
  // The configuration radios undo the ratio and sort choices.
  void mResetRatioOptions();
  void mChooseAnalysisSet();
  void mChooseRatioOperand();
  void mChooseSortOperand();
  void mChooseCategory();

  GelSpots* mMasterSpots() const { return m_master; }
  bool mMasterHasDsn() const { return m_hasDsn; }
  bool mMasterHasMrPi() const { return m_hasMrPi; }

  QuantityTableReportOptions m_options;
  char m_saturatedText[kQtrRuleTextSize] = {};
  char m_missingText[kQtrRuleTextSize] = {};
  char m_setName[kQtrNameSize] = {};
  char m_ratioName[kQtrNameSize] = {};
  char m_categoryName[kQtrNameSize] = {};
  char m_sortName[kQtrNameSize] = {};

 private:
  // An operand of the configuration's kind chosen beside the control; false
  // when none was chosen.
  bool mChooseOperand(int32_t control, int64_t* id, char* name);
  void mShowText(int32_t ident, char* buffer, int size, const std::string& text);

  GelSpots* m_master;
  bool m_hasDsn = false;
  bool m_hasMrPi = false;
  AnalysisSet* m_pickedSet = nullptr;
  const ExperimentAnnotationCategory* m_pickedCategory = nullptr;
};

class QuantityTableReport : public ExperimentReport, public virtual SpotQuanTypes {
 public:
  // Throws CTLException when the master has no gel spots, and as the base
  // does.
  QuantityTableReport(MatchSet* experiment, int32_t functionCode);
  ~QuantityTableReport() override;

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;
  // The master spot of the first selected cell: the images centre on it and
  // its match is shown.
  void mOnCellsSelected(const std::vector<ReportCellIndex>& cells) override;

  // Takes the options and makes the spot list, the quantity source and the
  // rows. The new data replaces the old only once all of it was made: a
  // list that turns out empty, or an analysis set that is gone, throws
  // CTLException ("There are no spots in the Analysis Set." or "There are
  // no matched spots.") and leaves the report as it was.
  void mApplyOptions(const QuantityTableReportOptions& options);

  // Body column i's heading, "<unknown>" past the last.
  std::string mGetColumnHeading(int32_t column) const;
  // The text of a row's body column; fill receives the colour tag of an
  // operand's quantity cell, 201 for the other cells.
  std::string mCellText(int32_t row, int32_t column, int* fill) const;

  const QuantityTableReportOptions& mOptions() const { return m_options; }
  int32_t mRowCount() const { return m_rowCount; }
  int32_t mBodyColumnCount() const { return m_bodyColumns; }
  int32_t mNamedColumnCount() const { return m_namedColumns; }
  int32_t mColumnsPerOperand() const { return m_columnsPerOperand; }
  const std::string& mSortedByLine() const { return m_sortedByLine; }
  const std::string& mRatioLine() const { return m_ratioLine; }
  const SpotQuanSource* mSource() const { return m_source.get(); }
  const SpotQuanTableList* mRows() const { return m_rows.get(); }
  // The master spot of row j, -1 outside.
  int32_t mRowSpot(int32_t row) const;
  int32_t mColumnWidth(int32_t column) const;

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override;
  void mApplyOptions(ExperimentReportPanel& panel) override;

 private:
  void mAddColumnHeading(const std::string& text);

  GelSpots* m_master;
  QuantityTableReportOptions m_options;
  AnalysisSet* m_set = nullptr;
  const ExperimentAnnotationCategory* m_category = nullptr;
  std::unique_ptr<SpotQuanSource> m_source;
  std::unique_ptr<MatchSetSpotList> m_spotList;
  std::unique_ptr<SpotQuanTableList> m_rows;
  int32_t m_rowCount = 0;
  int32_t m_sspWidth = 0;
  int32_t m_dsnWidth = 0;
  int32_t m_columnsPerOperand = 1;
  int32_t m_namedColumns = 0;
  int32_t m_bodyColumns = 0;
  std::vector<int32_t> m_widths;
  std::vector<std::string> m_headings;
  int32_t m_headingLineHeight = 0;
  int32_t m_bodyLineHeight = 0;
  std::string m_sortedByLine;
  std::string m_ratioLine;
};

// Sorts master spots in place by SSP number, DSN number, Mr or pI (sort keys
// 0 to 3), ascending unless descending; spots of equal keys keep their
// order.
void quantity_table_sort_spots(MatchSetSpotList& list, int32_t sortKey, bool descending);

// The handler of 6100: 0, or -1 when refused.
int cmd_quantity_table_report(CommandRecord* record);
