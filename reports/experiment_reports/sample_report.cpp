/*
 * Fills a text table that pairs each member gel with its sample, and opens the experiment's class
 * table as a second report. Applying options stores them in m_options and then builds the table.
 * mCountColumns, mFillRow and mAddColumnHeadings go through the same switches and the same
 * m_attributes list in the same order, so a column added to one of them needs the same place in
 * the other two.
 */
#include "reports/experiment_reports/sample_report.h"

#include <algorithm>

#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "reports/table_reports.h"
#include "shell/context_check.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/report_table.h"

namespace {

constexpr uint32_t kSampleReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION;
// Day-month-year with the month's abbreviation, hours and minutes; a zero
// time shows the pattern.
constexpr unsigned kSampleDateFormat = TM_DESCRIBE | TM_TIME_HM | TM_DATE_DMY_NAME;

}  // namespace

std::string sample_report_date_text(uint32_t acquisitionDate) { return tm_format(acquisitionDate, kSampleDateFormat); }

// ---- the panel ----

SampleReportPanel::SampleReportPanel(MatchSet* experiment, const SampleReportOptions& options)
    : ExperimentTextTablePanel(experiment, kSampleReportHelpTopic,
                               {SMPREP_ID_OPTIONS, SMPREP_ID_DONE, SMPREP_ID_CANCEL, SMPREP_ID_HELP}),
      m_options(options) {
  // The switches get addresses inside the panel's own copy of the options, so the report's options
  // stay as they were until mApplyOptions copies the panel's back.
  mAddOptionSwitches({
      {SMPREP_ID_DESCRIPTION, &m_options.description, "Description"},
      {SMPREP_ID_INDIVIDUAL, &m_options.individual, "Individual"},
      {SMPREP_ID_BARCODE, &m_options.barcode, "Barcode"},
      {SMPREP_ID_DATE, &m_options.date, "Date"},
  });
}

// ---- the report ----

SampleReport::SampleReport(MatchSet* experiment, int32_t functionCode)
    : ExperimentTextTableReport(experiment, functionCode, kSampleReportPrefix, kSampleReportFlags),
      m_database(sample_database_of(experiment->m_sampleDatabase.get())) {
  if (!m_database) throw CTLException();
  if (experiment->mListSampleIds().empty()) throw CTLException(kNoSamplesDefined);
  // Assigns only the texts part of the options; the four column switches and the style keep their
  // defaults, so the optional columns start switched off.
  static_cast<ExperimentReportTexts&>(m_options) = experiment_report_initial_texts(*experiment);
}

std::unique_ptr<ExperimentReportPanel> SampleReport::mMakeOptionsPanel() {
  return std::make_unique<SampleReportPanel>(mExperiment(), m_options);
}

void SampleReport::mApplyOptions(ExperimentReportPanel& panel) {
  // The downcast relies on the panel being the kind mMakeOptionsPanel creates.
  mApplyOptions(static_cast<SampleReportPanel&>(panel).m_options);
}

void SampleReport::mApplyOptions(const SampleReportOptions& options) {
  // Stored before the build because the column count, the rows and the headings read m_options,
  // not the argument.
  m_options = options;
  mBuildTable(m_options, m_options.style);
}

std::vector<uint64_t> SampleReport::mAttributeIds() const {
  std::vector<uint64_t> ids;
  // Dropping ids the database doesn't know keeps the column count equal to the headings, since
  // mAddColumnHeadings skips such ids too.
  for (int64_t id : mExperiment()->mListAttributeIds(false))
    if (m_database->mFindAttribute(uint64_t(id))) ids.push_back(uint64_t(id));
  return ids;
}

AnalysisSample* SampleReport::mSampleOfMember(int m) const {
  const Wsitem* item = mExperiment()->mGetMemberPrimaryItem(m);
  return item ? m_database->mGetSampleOfItem(item) : nullptr;
}

void SampleReport::mCountColumns() {
  const SampleReportOptions& o = m_options;
  m_attributes = mAttributeIds();
  // Two columns are fixed, Member and Sample. With description and date on and three attributes
  // the table is 2 + 2 + 3 = 7 columns wide.
  int32_t columns = 2;
  for (bool on : {o.description, o.individual, o.barcode, o.date}) columns += on ? 1 : 0;
  columns += int32_t(m_attributes.size());
  mSetTableSize(mExperiment()->mUsedMemberCount(), columns);
}

void SampleReport::mFillRow(int32_t r, std::vector<std::string>& row) const {
  const SampleReportOptions& o = m_options;
  std::size_t c = 0;
  // Rows count from 0 and members from 1, so row 0 shows member 1.
  row[c++] = mExperiment()->mGetMemberName(r + 1);
  const AnalysisSample* s = mSampleOfMember(r + 1);
  // A member without a sample still has its row, with only the name written.
  if (!s) return;
  row[c++] = s->mGetName();
  if (o.description) row[c++] = s->mGetDescription();
  if (o.individual) row[c++] = s->mGetIndividual();
  if (o.barcode) row[c++] = s->mGetBarcode();
  if (o.date) row[c++] = sample_report_date_text(s->m_acqDate);
  // The size check keeps the writes inside the row that was passed in.
  for (uint64_t id : m_attributes)
    if (c < row.size()) row[c++] = s->mGetValueText(id);
}

void SampleReport::mAddColumnHeadings(vgc* g) {
  const SampleReportOptions& o = m_options;
  // Each call returns the column for the next heading, so switched-off columns leave no gap.
  int32_t column = mAddColumnHeading(0, g, "Member");
  column = mAddColumnHeading(column, g, "Sample");
  const struct {
    bool on;
    const char* heading;
  } named[] = {{o.description, "Description"}, {o.individual, "Individual"}, {o.barcode, "Barcode"}, {o.date, "Date"}};
  for (const auto& n : named)
    if (n.on) column = mAddColumnHeading(column, g, n.heading);
  for (uint64_t id : m_attributes)
    if (const SampleAttribute* a = m_database->mFindAttribute(id)) column = mAddColumnHeading(column, g, a->mGetName());
}

// ---- the commands ----

int cmd_sample_report(CommandRecord* record) {
  return experiment_report_command(record, false, [](CommandContext& c) -> std::unique_ptr<CReport> {
    return std::make_unique<SampleReport>(c.mset, c.funcode);
  });
}

int cmd_class_report(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MSET_LOADED);
  if (!c || !c->mset) return -1;
  Gvrwin* window = c->win;
  std::unique_ptr<ReportTable> table = c->mset->mMakeClassReport();
  // An experiment without classes gets an alert and counts as handled, hence 0, not the -1 of a
  // missing context.
  if (!table || table->mRows() < 1) {
    app_commands().mAlert(ALERT_ALERT, kNoClassesDefined, nullptr, window);
    return 0;
  }
  // The table's ownership passes to the new report.
  CReport::mOpen(new CTableReport(std::move(table), c->mset->m_item));
  return 0;
}
