/*
 * Keeps a report's table as strings and turns it into laid-out, framed cells in three steps.
 * mBuildTable sizes and fills the table from the report's options, mLayout measures it and
 * declares its rows and columns, and mBuildCells places the texts of the current page. The steps
 * share the headings, widths and cells, which mBuildTable empties. Heading texts need a vgc to be
 * measured, so they arrive only in mLayout, which therefore has to run before mBuildCells. The
 * panel part draws its check boxes from the switches registered before mBuildControls runs.
 */
#include "reports/experiment_reports/text_table_report.h"

#include <algorithm>

#include "panels/panel_builder.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

// Column headings: filled with msg_bg and framed.
constexpr uint32_t kTableHeadingFill = 213;
constexpr uint32_t kTableHeadingFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_FILL |
                                         REPORT_CELL_BORDER | REPORT_CELL_CENTRED;
constexpr int32_t kOptionSwitchSizeGroup = 0;
constexpr uint32_t kTableBodyFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER | kExpRepCellLeft;

// mCellText returns a reference, so a position outside the table needs an empty string that
// outlives the call.
const std::string& empty_cell_text() {
  static const std::string empty;
  return empty;
}

}  // namespace

// ---- the panel ----

ExperimentTextTablePanel::ExperimentTextTablePanel(MatchSet* experiment, int32_t helpTopic, Controls controls)
    : ExperimentReportPanel(experiment, helpTopic), m_controls(controls) {}

// Each switch is used twice: mAddSwitch gets the control and its flag, and the kept copy later
// gives mBuildControls the box and its label. The copy holds pointers, so flags and labels must
// live as long as the panel uses them.
void ExperimentTextTablePanel::mAddOptionSwitches(std::initializer_list<OptionSwitch> switches) {
  for (const OptionSwitch& s : switches) {
    mAddSwitch(s.ident, s.flag);
    m_optionSwitches.push_back(s);
  }
}

void ExperimentTextTablePanel::mBuildControls() {
  PanelBuilder root(this);
  mBuildHeaderControls(root);
  PanelBuilder frame = root.mAddTitledFrame(m_controls.options, ROW_NEW, "Options", TITLED_FRAME_ETCHED);
  // The first box opens a row and the others join it, so the options stand side by side.
  bool first = true;
  for (const OptionSwitch& s : m_optionSwitches) {
    frame.mAddCheckBox(s.ident, first ? ROW_NEW : ROW_SAME, s.label, kOptionSwitchSizeGroup);
    first = false;
  }
  mBuildButtons(root, m_controls.done, m_controls.cancel, m_controls.help);
}

// ---- the report ----

ExperimentTextTableReport::ExperimentTextTableReport(MatchSet* experiment, int32_t functionCode,
                                                     const std::string& titlePrefix, uint32_t flags)
    : ExperimentReport(experiment, functionCode, titlePrefix, flags) {}

// Negative counts become 0 because mBuildTable casts them to size_t, where -1 would ask for an
// enormous table.
void ExperimentTextTableReport::mSetTableSize(int32_t rows, int32_t columns) {
  m_rowCount = std::max(rows, 0);
  m_columnCount = std::max(columns, 0);
}

void ExperimentTextTableReport::mBuildTable(const ExperimentReportTexts& texts, const ExperimentReportStyle& style) {
  // This has to come first: the derived report sets both counts here, and the three assignments
  // below use them.
  mCountColumns();
  m_widths.assign(std::size_t(m_columnCount), 0);
  m_headings.assign(std::size_t(m_columnCount), std::string());
  m_cells.assign(std::size_t(m_rowCount), std::vector<std::string>(std::size_t(m_columnCount)));
  mBuildRows();
  mApplyTexts(texts, style);
}

void ExperimentTextTableReport::mBuildRows() {
  for (std::size_t r = 0; r < m_cells.size(); ++r) mFillRow(int32_t(r), m_cells[r]);
}

// An index outside the table stores nothing but still returns the next number, so a chain of calls
// keeps counting.
int32_t ExperimentTextTableReport::mAddColumnHeading(int32_t column, vgc* g, const std::string& text) {
  if (column >= 0 && column < m_columnCount && std::size_t(column) < m_headings.size()) {
    m_headings[std::size_t(column)] = text;
    m_widths[std::size_t(column)] = vgi_text_width(g, text.c_str());
  }
  return column + 1;
}

std::string ExperimentTextTableReport::mGetColumnHeading(int32_t column) const {
  if (column < 0 || column >= int32_t(m_headings.size())) return kUnknownColumnHeading;
  return m_headings[std::size_t(column)];
}

const std::string& ExperimentTextTableReport::mCellText(int32_t row, int32_t column) const {
  if (row < 0 || row >= int32_t(m_cells.size())) return empty_cell_text();
  const std::vector<std::string>& r = m_cells[std::size_t(row)];
  return column >= 0 && column < int32_t(r.size()) ? r[std::size_t(column)] : empty_cell_text();
}

int32_t ExperimentTextTableReport::mColumnWidth(int32_t column) const {
  return column >= 0 && column < int32_t(m_widths.size()) ? m_widths[std::size_t(column)] : 0;
}

void ExperimentTextTableReport::mLayout(vgc* g) {
  if (!g) return;
  // No font is set between this call and mAddColumnHeadings, which measures in the heading font,
  // so this step must leave that font selected.
  const int32_t rowHeight = mHeaderRowHeight(g, &m_headingLineHeight);
  // Headings overwrite the widths and the body can only widen them, so this order also discards
  // the widths of an earlier layout. With a heading 40 wide and cells of 25 and 62, the column
  // goes from 40 to 62.
  mAddColumnHeadings(g);
  vgi_set_font(g, mStyle().bodyFont, 0, 0.0f);
  for (const std::vector<std::string>& row : m_cells)
    for (std::size_t c = 0; c < row.size() && c < m_widths.size(); ++c)
      m_widths[c] = std::max(m_widths[c], int32_t(vgi_text_width(g, row[c].c_str())));
  // Read while the body font is still selected, so that the rows get that font's height.
  m_bodyLineHeight = g->font.height;
  mAddTitleRows(rowHeight);
  mAddHeaderRows(rowHeight, 1, REPORT_SHOWN_EVERYWHERE);
  mAddBodyRows(m_bodyLineHeight, m_rowCount, REPORT_SHOWN_EVERYWHERE);
  for (int32_t width : m_widths) mAddBodyColumns(width, 1, REPORT_SHOWN_EVERYWHERE);
  mAddFooterRow(rowHeight);
}

void ExperimentTextTableReport::mBuildCells(vgc* g) {
  if (!g) return;
  const ExperimentReportStyle& st = mStyle();
  mBeginCells(g);
  mAddTitleCells(g, REPORT_AUTO_INDEX);
  mAddHeadingCell(g, mTableHeading(), REPORT_CELL_CENTRED, REPORT_AUTO_INDEX);
  const int32_t firstColumn = mPageFirstColumn(), lastColumn = mPageLastColumn();
  // Columns are counted over the whole table, so a page holding columns 3 to 5 asks for headings
  // 3, 4 and 5. A negative first column draws none.
  for (int32_t c = firstColumn; c >= 0 && c <= lastColumn; ++c)
    mAddTextCell(g,
                 report_cell_desc(mCellRect(REPORT_HEADER_ROWS, mOwnHeaderRow(), REPORT_BODY_COLUMNS, c),
                                  mGetColumnHeading(c), st.headingFont, st.headingTextColour, kTableHeadingFill,
                                  kTableHeadingFlags),
                 REPORT_AUTO_INDEX);
  for (int32_t r = mPageFirstRow(); r >= 0 && r <= mPageLastRow(); ++r)
    for (int32_t c = firstColumn; c >= 0 && c <= lastColumn; ++c)
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_BODY_ROWS, r, REPORT_BODY_COLUMNS, c), mCellText(r, c),
                                    st.bodyFont, st.bodyTextColour, st.bodyFill, kTableBodyFlags),
                   REPORT_AUTO_INDEX);
  mAddFooterCells(g);
}
