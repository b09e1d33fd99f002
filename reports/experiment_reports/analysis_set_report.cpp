/*
 * Builds a table of an experiment's analysis sets, one row per set, with optional columns the user
 * switches on or off. The panel edits its own copy of the options; on Done the report takes that
 * copy and rebuilds the table. Column counting, row filling and headings each walk the same
 * switches in the same order, so a column added to one must be added to all three. Counting also
 * records the largest operand count, which the other two read, so it has to run first.
 */
#include "reports/experiment_reports/analysis_set_report.h"

#include <algorithm>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "shell/context_check.h"

namespace {

constexpr uint32_t kAnalysisSetReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION;
constexpr const char* kUnknownTime = "unknown";

}  // namespace

std::string analysis_set_report_created_text(uint32_t createDate) {
  // A zero date gives "unknown/unknown", so the text keeps its two parts around the slash in
  // either case.
  if (createDate == 0) return std::string(kUnknownTime) + "/" + kUnknownTime;
  std::string text = tm_format(tm_time(createDate), TM_DATE_YMD);
  text += "/";
  text += tm_format(tm_time(createDate), TM_TIME_HMS);
  return text;
}

// ---- the panel ----

AnalysisSetReportPanel::AnalysisSetReportPanel(MatchSet* experiment, const AnalysisSetReportOptions& options)
    : ExperimentTextTablePanel(experiment, kAnalysisSetReportHelpTopic,
                               {ASREP_ID_OPTIONS, ASREP_ID_DONE, ASREP_ID_CANCEL, ASREP_ID_HELP}),
      m_options(options) {
  // The switches point into this panel's own m_options, not the report's, so ticking boxes and
  // then cancelling leaves the report's options alone.
  mAddOptionSwitches({
      {ASREP_ID_DESCRIPTION, &m_options.description, "Description"},
      {ASREP_ID_TYPE, &m_options.type, "Type"},
      {ASREP_ID_COUNT, &m_options.count, "Count"},
      {ASREP_ID_CREATED, &m_options.created, "Created"},
      {ASREP_ID_METHOD, &m_options.method, "Method"},
      {ASREP_ID_OPERANDS, &m_options.operands, "Operands"},
  });
}

// ---- the report ----

AnalysisSetReport::AnalysisSetReport(MatchSet* experiment, int32_t functionCode)
    : ExperimentTextTableReport(experiment, functionCode, kAnalysisSetReportPrefix, kAnalysisSetReportFlags),
      m_manager(aset_get_manager(experiment)) {
  // Only the inherited header texts are assigned here; the column switches and the style keep
  // their defaults.
  static_cast<ExperimentReportTexts&>(m_options) = experiment_report_initial_texts(*experiment);
  if (!m_manager || !m_manager->mHasSets()) throw CTLException(kNoAnalysisSetsDefined);
}

std::unique_ptr<ExperimentReportPanel> AnalysisSetReport::mMakeOptionsPanel() {
  return std::make_unique<AnalysisSetReportPanel>(mExperiment(), m_options);
}

void AnalysisSetReport::mApplyOptions(ExperimentReportPanel& panel) {
  // The cast relies on the panel being the one mMakeOptionsPanel created for this same report.
  mApplyOptions(static_cast<AnalysisSetReportPanel&>(panel).m_options);
}

void AnalysisSetReport::mApplyOptions(const AnalysisSetReportOptions& options) {
  m_options = options;
  mBuildTable(m_options, m_options.style);
}

// With three sets of 0, 2 and 1 operands and every switch on, the table gets 1 name column, 5
// named columns and 2 operand columns: 3 rows by 8 columns.
void AnalysisSetReport::mCountColumns() {
  const int sets = m_manager->mGetSetCount();
  m_largestOperandCount = 0;
  for (int i = 0; i < sets; ++i)
    if (const AnalysisSet* s = m_manager->mGetSet(i))
      m_largestOperandCount = std::max(m_largestOperandCount, int32_t(s->mGetOperandCount()));
  const AnalysisSetReportOptions& o = m_options;
  int32_t columns = 1;
  for (bool on : {o.description, o.type, o.count, o.created, o.method}) columns += on ? 1 : 0;
  if (o.operands) columns += m_largestOperandCount;
  mSetTableSize(sets, columns);
}

void AnalysisSetReport::mFillRow(int32_t r, std::vector<std::string>& row) const {
  const AnalysisSet* s = m_manager->mGetSet(r);
  // A missing set leaves its row as it was passed in; the other rows keep their positions.
  if (!s) return;
  const AnalysisSetReportOptions& o = m_options;
  std::size_t c = 0;
  row[c++] = s->mGetName();
  if (o.description) row[c++] = s->mGetDescription();
  if (o.type) row[c++] = s->mGetTypeShortName();
  // A set without a spot list counts as 0.
  if (o.count) row[c++] = std::to_string(s->mHasSpotList() ? s->mGetSpotCount() : 0u);
  if (o.created) row[c++] = analysis_set_report_created_text(s->m_createDate);
  if (o.method) row[c++] = s->mGetMethodName();
  if (!o.operands) return;
  const int operands = s->mGetOperandCount();
  // A set with fewer operands than the largest leaves its remaining cells untouched, and the size
  // check keeps the index inside the row.
  for (int i = 0; i < m_largestOperandCount && c < row.size(); ++i, ++c)
    if (i < operands) row[c] = s->mGetOperandText(i);
}

void AnalysisSetReport::mAddColumnHeadings(vgc* g) {
  const AnalysisSetReportOptions& o = m_options;
  int32_t column = mAddColumnHeading(0, g, "Analysis Set");
  const struct {
    bool on;
    const char* heading;
  } named[] = {{o.description, "Description"}, {o.type, "Type"},     {o.count, "Count"},
               {o.created, "Created"},         {o.method, "Method"}};
  for (const auto& n : named)
    if (n.on) column = mAddColumnHeading(column, g, n.heading);
  // The letters follow the operand index: 0 gives "Operand A", 1 gives "Operand B".
  if (o.operands)
    for (int32_t i = 0; i < m_largestOperandCount; ++i)
      column = mAddColumnHeading(column, g, std::string("Operand ") + char('A' + i));
}

// ---- the command ----

namespace {

std::unique_ptr<CReport> make_analysis_set_report(CommandContext& context) {
  return std::make_unique<AnalysisSetReport>(context.mset, context.funcode);
}

}  // namespace

int cmd_analysis_set_report(CommandRecord* record) {
  // Passing false lets the report open even when some members are not matched.
  return experiment_report_command(record, false, &make_analysis_set_report);
}
