// "Analysis Set Report..." (6104): the experiment's analysis sets as a
// table, one row per set in the experiment's order, a first column with the
// set's name and the description, type, count, creation time, method and
// operand columns the options panel switches on. The Analysis Set Manager's
// "Report" button runs the same command.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/experiment_reports/text_table_report.h"

class AnalysisSetManager;

constexpr int32_t kAnalysisSetReportHelpTopic = 64056;
inline constexpr const char* kAnalysisSetReportPrefix = "Analysis Set Report - ";
inline constexpr const char* kAnalysisSetReportHeading = "Analysis Set Report";
inline constexpr const char* kNoAnalysisSetsDefined = "No Analysis Sets defined";

// Controls of the options panel after the header controls.
enum : int32_t {
  ASREP_ID_OPTIONS = 109,
  ASREP_ID_DESCRIPTION = 110,
  ASREP_ID_TYPE = 111,
  ASREP_ID_COUNT = 112,
  ASREP_ID_CREATED = 113,
  ASREP_ID_METHOD = 114,
  ASREP_ID_OPERANDS = 115,
  ASREP_ID_DONE = 116,
  ASREP_ID_CANCEL = 117,
  ASREP_ID_HELP = 118,
};

struct AnalysisSetReportOptions : ExperimentReportTexts {
  bool description = true;
  bool type = true;
  bool count = true;
  bool created = true;
  bool method = true;
  bool operands = true;
  ExperimentReportStyle style;
};

class AnalysisSetReportPanel : public ExperimentTextTablePanel {
 public:
  AnalysisSetReportPanel(MatchSet* experiment, const AnalysisSetReportOptions& options);

  ExperimentReportTexts& mTexts() override { return m_options; }

  AnalysisSetReportOptions m_options;
};

class AnalysisSetReport : public ExperimentTextTableReport {
 public:
  // Throws CTLException "No Analysis Sets defined" when the experiment has
  // no set, and as the base does.
  AnalysisSetReport(MatchSet* experiment, int32_t functionCode);

  // Takes the options and builds the table of texts.
  void mApplyOptions(const AnalysisSetReportOptions& options);
  // The columns the switches ask for; a row per set of the manager.
  void mCountColumns() override;

  const AnalysisSetReportOptions& mOptions() const { return m_options; }
  int32_t mLargestOperandCount() const { return m_largestOperandCount; }

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override;
  void mApplyOptions(ExperimentReportPanel& panel) override;
  const char* mTableHeading() const override { return kAnalysisSetReportHeading; }
  void mAddColumnHeadings(vgc* g) override;
  void mFillRow(int32_t row, std::vector<std::string>& cells) const override;

 private:
  AnalysisSetManager* m_manager;
  AnalysisSetReportOptions m_options;
  int32_t m_largestOperandCount = 0;
};

// The created column's text: the date (yyyy-mm-dd) and the time (hh:mm:ss)
// in local time, joined by "/"; "unknown" for each part of a zero time.
std::string analysis_set_report_created_text(uint32_t createDate);

// The handler of 6104: 0, or -1 when refused.
int cmd_analysis_set_report(CommandRecord* record);
