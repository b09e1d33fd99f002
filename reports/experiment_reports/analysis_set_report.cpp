#include "reports/experiment_reports/analysis_set_report.h"

#include <algorithm>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

constexpr uint32_t kAnalysisSetReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION;
constexpr int32_t kOptionsSizeGroup = 0;
// Column headings: filled with msg_bg and framed.
constexpr uint32_t kColumnHeadingFill = 213;
constexpr uint32_t kColumnHeadingFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_FILL |
                                         REPORT_CELL_BORDER | REPORT_CELL_CENTRED;
constexpr uint32_t kBodyFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER | kExpRepCellLeft;
constexpr const char* kUnknownTime = "unknown";

const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

}  // namespace

std::string analysis_set_report_created_text(uint32_t createDate) {
  if (createDate == 0) return std::string(kUnknownTime) + "/" + kUnknownTime;
  std::string text = tm_format(tm_time(createDate), TM_DATE_YMD);
  text += "/";
  text += tm_format(tm_time(createDate), TM_TIME_HMS);
  return text;
}

// ---- the panel ----

AnalysisSetReportPanel::AnalysisSetReportPanel(MatchSet* experiment, const AnalysisSetReportOptions& options)
    : ExperimentReportPanel(experiment, kAnalysisSetReportHelpTopic), m_options(options) {
  mAddSwitch(ASREP_ID_DESCRIPTION, &m_options.description);
  mAddSwitch(ASREP_ID_TYPE, &m_options.type);
  mAddSwitch(ASREP_ID_COUNT, &m_options.count);
  mAddSwitch(ASREP_ID_CREATED, &m_options.created);
  mAddSwitch(ASREP_ID_METHOD, &m_options.method);
  mAddSwitch(ASREP_ID_OPERANDS, &m_options.operands);
}

void AnalysisSetReportPanel::mBuildControls() {
  PanelBuilder root(this);
  mBuildHeaderControls(root);
  PanelBuilder frame = root.mAddTitledFrame(ASREP_ID_OPTIONS, ROW_NEW, "Options", TITLED_FRAME_ETCHED);
  frame.mAddCheckBox(ASREP_ID_DESCRIPTION, ROW_NEW, "Description", kOptionsSizeGroup);
  frame.mAddCheckBox(ASREP_ID_TYPE, ROW_SAME, "Type", kOptionsSizeGroup);
  frame.mAddCheckBox(ASREP_ID_COUNT, ROW_SAME, "Count", kOptionsSizeGroup);
  frame.mAddCheckBox(ASREP_ID_CREATED, ROW_SAME, "Created", kOptionsSizeGroup);
  frame.mAddCheckBox(ASREP_ID_METHOD, ROW_SAME, "Method", kOptionsSizeGroup);
  frame.mAddCheckBox(ASREP_ID_OPERANDS, ROW_SAME, "Operands", kOptionsSizeGroup);
  mBuildButtons(root, ASREP_ID_DONE, ASREP_ID_CANCEL, ASREP_ID_HELP);
}

// ---- the report ----

AnalysisSetReport::AnalysisSetReport(MatchSet* experiment, int32_t functionCode)
    : ExperimentReport(experiment, functionCode, kAnalysisSetReportPrefix, kAnalysisSetReportFlags),
      m_manager(aset_get_manager(experiment)) {
  static_cast<ExperimentReportTexts&>(m_options) = experiment_report_initial_texts(*experiment);
  if (!m_manager || !m_manager->mHasSets()) throw CTLException(kNoAnalysisSetsDefined);
}

std::unique_ptr<ExperimentReportPanel> AnalysisSetReport::mMakeOptionsPanel() {
  return std::make_unique<AnalysisSetReportPanel>(mExperiment(), m_options);
}

void AnalysisSetReport::mApplyOptions(ExperimentReportPanel& panel) {
  mApplyOptions(static_cast<AnalysisSetReportPanel&>(panel).m_options);
}

void AnalysisSetReport::mApplyOptions(const AnalysisSetReportOptions& options) {
  m_headings.clear();
  m_widths.clear();
  m_cells.clear();
  m_options = options;
  mCountColumns();
  m_widths.assign(std::size_t(m_columnCount), 0);
  m_headings.assign(std::size_t(m_columnCount), std::string());
  m_cells.assign(std::size_t(m_rowCount), std::vector<std::string>(std::size_t(m_columnCount)));
  mBuildRows();
  mApplyTexts(m_options, m_options.style);
}

void AnalysisSetReport::mCountColumns() {
  const int sets = m_manager->mGetSetCount();
  m_largestOperandCount = 0;
  for (int i = 0; i < sets; ++i)
    if (const AnalysisSet* s = m_manager->mGetSet(i))
      m_largestOperandCount = std::max(m_largestOperandCount, int32_t(s->mGetOperandCount()));
  const AnalysisSetReportOptions& o = m_options;
  m_columnCount = 1;
  for (bool on : {o.description, o.type, o.count, o.created, o.method}) m_columnCount += on ? 1 : 0;
  if (o.operands) m_columnCount += m_largestOperandCount;
  m_rowCount = sets;
}

void AnalysisSetReport::mBuildRows() {
  const AnalysisSetReportOptions& o = m_options;
  for (int32_t r = 0; r < m_rowCount; ++r) {
    const AnalysisSet* s = m_manager->mGetSet(r);
    if (!s) continue;
    std::vector<std::string>& row = m_cells[std::size_t(r)];
    std::size_t c = 0;
    row[c++] = s->mGetName();
    if (o.description) row[c++] = s->mGetDescription();
    if (o.type) row[c++] = s->mGetTypeShortName();
    if (o.count) row[c++] = std::to_string(s->mHasSpotList() ? s->mGetSpotCount() : 0u);
    if (o.created) row[c++] = analysis_set_report_created_text(s->m_createDate);
    if (o.method) row[c++] = s->mGetMethodName();
    if (!o.operands) continue;
    const int operands = s->mGetOperandCount();
    for (int i = 0; i < m_largestOperandCount && c < row.size(); ++i, ++c)
      if (i < operands) row[c] = s->mGetOperandText(i);
  }
}

int32_t AnalysisSetReport::mAddColumnHeading(int32_t column, vgc* g, const std::string& text) {
  if (column >= 0 && column < m_columnCount) {
    m_headings[std::size_t(column)] = text;
    m_widths[std::size_t(column)] = vgi_text_width(g, text.c_str());
  }
  return column + 1;
}

std::string AnalysisSetReport::mGetColumnHeading(int32_t column) const {
  if (column < 0 || column >= int32_t(m_headings.size())) return kUnknownColumnHeading;
  return m_headings[std::size_t(column)];
}

const std::string& AnalysisSetReport::mCellText(int32_t row, int32_t column) const {
  if (row < 0 || row >= int32_t(m_cells.size())) return empty_text();
  const std::vector<std::string>& r = m_cells[std::size_t(row)];
  return column >= 0 && column < int32_t(r.size()) ? r[std::size_t(column)] : empty_text();
}

int32_t AnalysisSetReport::mColumnWidth(int32_t column) const {
  return column >= 0 && column < int32_t(m_widths.size()) ? m_widths[std::size_t(column)] : 0;
}

void AnalysisSetReport::mLayout(vgc* g) {
  if (!g) return;
  const ExperimentReportStyle& st = m_options.style;
  const AnalysisSetReportOptions& o = m_options;
  const int32_t rowHeight = mHeaderRowHeight(g, &m_headingLineHeight);
  int32_t column = mAddColumnHeading(0, g, "Analysis Set");
  const struct {
    bool on;
    const char* heading;
  } named[] = {{o.description, "Description"}, {o.type, "Type"},     {o.count, "Count"},
               {o.created, "Created"},         {o.method, "Method"}};
  for (const auto& n : named)
    if (n.on) column = mAddColumnHeading(column, g, n.heading);
  if (o.operands)
    for (int32_t i = 0; i < m_largestOperandCount; ++i)
      column = mAddColumnHeading(column, g, std::string("Operand ") + char('A' + i));
  vgi_set_font(g, st.bodyFont, 0, 0.0f);
  for (const std::vector<std::string>& row : m_cells)
    for (std::size_t c = 0; c < row.size() && c < m_widths.size(); ++c)
      m_widths[c] = std::max(m_widths[c], int32_t(vgi_text_width(g, row[c].c_str())));
  m_bodyLineHeight = g->font.height;
  mAddTitleRows(rowHeight);
  mAddHeaderRows(rowHeight, 1, REPORT_SHOWN_EVERYWHERE);
  mAddBodyRows(m_bodyLineHeight, m_rowCount, REPORT_SHOWN_EVERYWHERE);
  for (int32_t width : m_widths) mAddBodyColumns(width, 1, REPORT_SHOWN_EVERYWHERE);
  mAddFooterRow(rowHeight);
}

void AnalysisSetReport::mBuildCells(vgc* g) {
  if (!g) return;
  const ExperimentReportStyle& st = m_options.style;
  mBeginCells(g);
  mAddTitleCells(g, REPORT_AUTO_INDEX);
  mAddHeadingCell(g, kAnalysisSetReportHeading, REPORT_CELL_CENTRED, REPORT_AUTO_INDEX);
  const int32_t firstColumn = mPageFirstColumn(), lastColumn = mPageLastColumn();
  for (int32_t c = firstColumn; c >= 0 && c <= lastColumn; ++c)
    mAddTextCell(g,
                 report_cell_desc(mCellRect(REPORT_HEADER_ROWS, mOwnHeaderRow(), REPORT_BODY_COLUMNS, c),
                           mGetColumnHeading(c), st.headingFont, st.headingTextColour, kColumnHeadingFill,
                           kColumnHeadingFlags),
                 REPORT_AUTO_INDEX);
  for (int32_t r = mPageFirstRow(); r >= 0 && r <= mPageLastRow(); ++r)
    for (int32_t c = firstColumn; c >= 0 && c <= lastColumn; ++c)
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_BODY_ROWS, r, REPORT_BODY_COLUMNS, c), mCellText(r, c), st.bodyFont,
                             st.bodyTextColour, st.bodyFill, kBodyFlags),
                   REPORT_AUTO_INDEX);
  mAddFooterCells(g);
}

// ---- the command ----

namespace {

std::unique_ptr<CReport> make_analysis_set_report(CommandContext& context) {
  return std::make_unique<AnalysisSetReport>(context.mset, context.funcode);
}

}  // namespace

int cmd_analysis_set_report(CommandRecord* record) {
  return experiment_report_command(record, false, &make_analysis_set_report);
}
