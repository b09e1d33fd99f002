// "Sample Report..." (6105): for every member gel of an experiment of gels,
// the sample of the experiment's sample database that the gel belongs to,
// one row per member in member order, the columns "Member" and "Sample",
// the description, individual, barcode and date columns the options panel
// switches on, and one column per sample attribute the members' samples
// carry. "Class Report..." (6106) shows the experiment's sample classes as
// a table report, a row per class with the names of its samples.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/experiment_reports/text_table_report.h"

class AnalysisSample;
class SampleDatabase;

constexpr int32_t kSampleReportHelpTopic = 64413;
inline constexpr const char* kSampleReportPrefix = "Sample Report - ";
inline constexpr const char* kSampleReportHeading = "Sample Report";
inline constexpr const char* kNoSamplesDefined = "No samples defined";
inline constexpr const char* kNoClassesDefined = "No classes defined";

// Controls of the options panel after the header controls.
enum : int32_t {
  SMPREP_ID_OPTIONS = 109,
  SMPREP_ID_DESCRIPTION = 110,
  SMPREP_ID_INDIVIDUAL = 111,
  SMPREP_ID_BARCODE = 112,
  SMPREP_ID_DATE = 113,
  SMPREP_ID_DONE = 114,
  SMPREP_ID_CANCEL = 115,
  SMPREP_ID_HELP = 116,
};

struct SampleReportOptions : ExperimentReportTexts {
  bool description = false;
  bool individual = false;
  bool barcode = false;
  bool date = false;
  ExperimentReportStyle style;
};

class SampleReportPanel : public ExperimentTextTablePanel {
 public:
  SampleReportPanel(MatchSet* experiment, const SampleReportOptions& options);

  ExperimentReportTexts& mTexts() override { return m_options; }

  SampleReportOptions m_options;
};

class SampleReport : public ExperimentTextTableReport {
 public:
  // Throws CTLException without a sample database (no text of its own),
  // "No samples defined" when no member gel belongs to a sample, and as the
  // base does.
  SampleReport(MatchSet* experiment, int32_t functionCode);

  // Takes the options and builds the table of texts.
  void mApplyOptions(const SampleReportOptions& options);
  // The columns the switches and the samples' attributes ask for; a row per
  // member.
  void mCountColumns() override;

  const SampleReportOptions& mOptions() const { return m_options; }

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override;
  void mApplyOptions(ExperimentReportPanel& panel) override;
  const char* mTableHeading() const override { return kSampleReportHeading; }
  void mAddColumnHeadings(vgc* g) override;
  void mFillRow(int32_t row, std::vector<std::string>& cells) const override;

 private:
  // The attribute ids of the members' samples that name an attribute of the
  // database, in the experiment's order.
  std::vector<uint64_t> mAttributeIds() const;
  // The sample of member m (1..n), or null.
  AnalysisSample* mSampleOfMember(int m) const;

  SampleDatabase* m_database;
  SampleReportOptions m_options;
  std::vector<uint64_t> m_attributes;
};

// The date column's text: day-month-year and hours:minutes in local time,
// the pattern "dd-mmm-yyyy hh:mm" for a sample without a date.
std::string sample_report_date_text(uint32_t acquisitionDate);

// The handlers of 6105 and 6106: 0, or -1 when refused.
int cmd_sample_report(CommandRecord* record);
int cmd_class_report(CommandRecord* record);
