/*
 * Lays out and draws two kinds of report: a grid of texts from a ReportTable and a plain list of
 * text lines. In both, mLayout measures the texts and adds the header, body and footer rows and
 * the columns, and mBuildCells then places the cells of the current page in them. Cells address
 * rows and columns by index, so the two methods must agree on which rows exist and in what order.
 * Both use the same font and size, so that the measured widths fit the drawn text.
 */
#include "reports/table_reports.h"

#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

constexpr int32_t kTableFont = MEDIUM_SANS_FONT;
constexpr float kTableFontSize = 10.0f;
constexpr double kTitleRowFactor = 1.2;
constexpr uint32_t kTableReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_HIDE_REFORMAT;

// Cell flags of the two reports.
constexpr uint32_t kLeft = 1;
// Differs from kTitleOnScreenFlags only in where the title shows. mLayout makes the same choice
// for the title's row, and the two must match.
constexpr uint32_t kTitleFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_CENTRED;
constexpr uint32_t kHeadingFlags =
    REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_FILL | REPORT_CELL_BORDER | kLeft;
constexpr uint32_t kBodyFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER | kLeft;
constexpr uint32_t kTitleOnScreenFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_CENTRED;
constexpr uint32_t kCaptionFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_CENTRED;
constexpr uint32_t kDateFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_NOT_SELECTABLE | kLeft;
constexpr uint32_t kPageFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_RIGHT;
constexpr uint32_t kTextTitleFlags = REPORT_SHOWN_ON_PAPER | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_CENTRED;
constexpr uint32_t kTextLineFlags = REPORT_SHOWN_EVERYWHERE | kLeft;
constexpr uint32_t kTextDateFlags = REPORT_SHOWN_ON_PAPER | kLeft;
constexpr uint32_t kTextPageFlags = REPORT_SHOWN_ON_PAPER | REPORT_CELL_RIGHT;

void start_cells(vgc* g, int32_t font) {
  vgi_set_color(g, REPORT_TAG_TEXT);
  vgi_set_line_width(g, 1);
  vgi_set_font(g, font, 0, kTableFontSize);
}

CReportCellDesc desc(const CWindowRect& r, const std::string& text, int32_t font, uint32_t background,
                     uint32_t flags) {
  return report_cell_desc(r, text, font, REPORT_TAG_TEXT, background, flags);
}

// The date at the left of the footer row, the page text at its right.
void add_date_and_page(CReport* r, vgc* g, int32_t font, uint32_t date_flags, uint32_t page_flags,
                       int32_t footer_row = 0) {
  std::string date, page;
  r->mGetDateText(&date);
  r->mGetPageText(&page);
  // Both texts get the whole row as their rectangle; the left and right alignment flags keep them
  // apart.
  const CWindowRect footer = r->mRowExtent(REPORT_FOOTER_ROWS, footer_row);
  r->mAddTextCell(g, desc(footer, date, font, 0, date_flags), REPORT_NO_INDEX);
  r->mAddTextCell(g, desc(footer, page, font, 0, page_flags), REPORT_NO_INDEX);
}

}  // namespace

// ---- the table report ----

CTableReport::CTableReport(std::unique_ptr<ReportTable> table, Wsitem* item)
    : m_table(table ? std::move(table) : std::make_unique<ReportTable>()),
      m_rows(m_table->mRows()),
      m_columns(m_table->mColumns()) {
  if (item) mSetItem(item, REPORT_CLAIM_WATCH);
  // m_table is never null from here on, since a null argument was replaced by an empty table; the
  // other methods read it without a test.
  mSetTitle(m_table->m_title);
  // Of the flags set so far only REPORT_HAS_HELP is kept; all others are replaced by the fixed
  // set.
  m_flags = (m_flags & REPORT_HAS_HELP) | kTableReportFlags;
}

// The widest text of the column, over all rows and not just those of the current page, so a column
// is equally wide on every page. The header counts only when headers are shown: with a header of
// 40 and cells of 25 and 62 the width is 62.
int32_t CTableReport::mColumnWidth(vgc* g, int32_t column) const {
  vgi_set_font(g, kTableFont, 0, kTableFontSize);
  int32_t width = m_table->m_has_column_headers ? vgi_text_width(g, m_table->mGetColumnHeader(column).c_str()) : 0;
  for (int32_t i = 0; i < m_rows; ++i) width = std::max(width, vgi_text_width(g, m_table->mCell(i, column).c_str()));
  return width;
}

// The corner label counts too, because it is drawn at the top of this same column.
int32_t CTableReport::mRowHeaderWidth(vgc* g) const {
  vgi_set_font(g, kTableFont, 0, kTableFontSize);
  int32_t width = vgi_text_width(g, m_table->m_row_header_title.c_str());
  for (int32_t i = 0; i < m_rows; ++i)
    width = std::max(width, vgi_text_width(g, m_table->mGetRowHeader(i).c_str()));
  return width;
}

// The order of the calls fixes the indices that mBuildCells uses: header row 0 is the title,
// header row 1 the column headers, and the date and page text take the last footer row. The title
// row is added even for an empty title, so the column headers stay at index 1.
void CTableReport::mLayout(vgc* g) {
  if (!g) return;
  vgi_set_font(g, kTableFont, 0, kTableFontSize);
  const int32_t h = vgi_text_height(g, "W");
  // The fraction is cut off: a text height of 12 gives 14.4 and so a row of 14.
  const int32_t title = int32_t(kTitleRowFactor * h);
  mAddHeaderRows(title, 1, m_table->m_title_on_screen ? REPORT_SHOWN_EVERYWHERE : REPORT_SHOWN_OFF_SCREEN);
  if (m_table->m_has_column_headers) mAddHeaderRows(title, 1, REPORT_SHOWN_EVERYWHERE);
  mAddBodyRows(h, m_rows, REPORT_SHOWN_EVERYWHERE);
  if (m_table->m_has_row_headers) mAddFixedColumns(mRowHeaderWidth(g), 1, REPORT_SHOWN_EVERYWHERE);
  // One call per column, as each has its own width; the body rows share one height and go in
  // together.
  for (int32_t j = 0; j < m_columns; ++j) mAddBodyColumns(mColumnWidth(g, j), 1, REPORT_SHOWN_EVERYWHERE);
  if (!m_table->m_caption.empty()) mAddFooterRows(title, 1, REPORT_SHOWN_EVERYWHERE);
  mAddFooterRows(h, 1, REPORT_SHOWN_EVERYWHERE);
}

void CTableReport::mBuildCells(vgc* g) {
  if (!g) return;
  start_cells(g, kTableFont);
  const ReportTable& t = *m_table;
  // Only the rows and columns of the current page get cells, though the layout covers the whole
  // table.
  const int32_t first_row = mPageFirstRow(), last_row = mPageLastRow();
  const int32_t first_column = mPageFirstColumn(), last_column = mPageLastColumn();
  const uint32_t title_flags = t.m_title_on_screen ? kTitleOnScreenFlags : kTitleFlags;
  mAddTextCell(g, desc(mRowExtent(REPORT_HEADER_ROWS, 0), t.m_title, kTableFont, 0, title_flags), REPORT_NO_INDEX);
  if (t.m_has_column_headers) {
    // The corner cell lies where the header row meets the row header column, so it needs both to
    // exist.
    if (t.m_has_row_headers)
      mAddTextCell(g,
                   desc(mCellRect(REPORT_HEADER_ROWS, 1, REPORT_FIXED_COLUMNS, 0), t.m_row_header_title, kTableFont,
                        REPORT_TAG_HEADING, kHeadingFlags),
                   REPORT_NO_INDEX);
    // A negative first column ends the loop before the table is read; the row loop below guards
    // itself in the same way.
    for (int32_t j = first_column; j >= 0 && j <= last_column; ++j)
      mAddTextCell(g,
                   desc(mCellRect(REPORT_HEADER_ROWS, 1, REPORT_BODY_COLUMNS, j), t.mGetColumnHeader(j), kTableFont,
                        REPORT_TAG_HEADING, kHeadingFlags),
                   REPORT_NO_INDEX);
  }
  for (int32_t i = first_row; i >= 0 && i <= last_row; ++i) {
    if (t.m_has_row_headers)
      mAddTextCell(g,
                   desc(mCellRect(REPORT_BODY_ROWS, i, REPORT_FIXED_COLUMNS, 0), t.mGetRowHeader(i), kTableFont,
                        REPORT_TAG_PAGE, kBodyFlags),
                   REPORT_NO_INDEX);
    // Only these cells carry an index made from their row and column; the title, headers and
    // footer get REPORT_NO_INDEX.
    for (int32_t j = first_column; j >= 0 && j <= last_column; ++j)
      mAddTextCell(g,
                   desc(mCellRect(REPORT_BODY_ROWS, i, REPORT_BODY_COLUMNS, j), t.mCell(i, j), kTableFont,
                        REPORT_TAG_PAGE, kBodyFlags),
                   mMakeCellIndex(i, j));
  }
  // A caption takes footer row 0 and moves the date and page text to row 1; without one they are
  // in row 0, as mLayout adds them.
  int32_t footer_row = 0;
  if (!t.m_caption.empty())
    mAddTextCell(g, desc(mRowExtent(REPORT_FOOTER_ROWS, footer_row++), t.m_caption, kTableFont, 0, kCaptionFlags),
                 REPORT_NO_INDEX);
  add_date_and_page(this, g, kTableFont, kDateFlags, kPageFlags, footer_row);
}

// ---- the text report ----

CTextReport::CTextReport(const std::string& title, Wsitem* item) {
  if (item) mSetItem(item, REPORT_CLAIM_WATCH);
  mSetTitle(title);
  m_flags = (m_flags & REPORT_HAS_HELP) | kTableReportFlags;
}

// Appends to the lines already held, so several calls build one text. Line feeds are looked for
// first; a carriage return alone counts as a break only once no line feed is left. "a\r\nb" gives
// "a" and "b".
void CTextReport::mAddText(const std::string& text) {
  size_t start = 0;
  for (;;) {
    size_t at = text.find('\n', start);
    const bool feed = at != std::string::npos;
    if (!feed) at = text.find('\r', start);
    if (at == std::string::npos) {
      // The rest after the last break is a line even when empty: "a\n" gives "a" and "", and an
      // empty text gives one empty line.
      m_lines.push_back(text.substr(start));
      return;
    }
    // A Windows line end is one break: its carriage return is not text.
    size_t end = at;
    // The test against start keeps the look back inside the current line; for a line feed at
    // position 0 there is no character before it.
    if (feed && end > start && text[end - 1] == '\r') --end;
    m_lines.push_back(text.substr(start, end - start));
    start = at + 1;
  }
}

// The widest of all lines, 0 when there are none.
int32_t CTextReport::mLineWidth(vgc* g) const {
  vgi_set_font(g, m_font, 0, kTableFontSize);
  int32_t width = 0;
  for (const std::string& line : m_lines) width = std::max(width, vgi_text_width(g, line.c_str()));
  return width;
}

void CTextReport::mLayout(vgc* g) {
  if (!g) return;
  // m_font must be set before the layout runs, since both the row height and the column width are
  // measured with it.
  vgi_set_font(g, m_font, 0, kTableFontSize);
  const int32_t h = vgi_text_height(g, "W");
  mAddHeaderRows(int32_t(kTitleRowFactor * h), 1, REPORT_SHOWN_OFF_SCREEN);
  // Each line is one body row, so a row index is also an index into m_lines.
  mAddBodyRows(h, int32_t(m_lines.size()), REPORT_SHOWN_EVERYWHERE);
  mAddBodyColumns(mLineWidth(g), 1, REPORT_SHOWN_EVERYWHERE);
  mAddFooterRows(h, 1, REPORT_SHOWN_EVERYWHERE);
}

void CTextReport::mBuildCells(vgc* g) {
  if (!g) return;
  start_cells(g, m_font);
  mAddTextCell(g, desc(mRowExtent(REPORT_HEADER_ROWS, 0), m_title, m_font, 0, kTextTitleFlags), REPORT_NO_INDEX);
  const int32_t first = mPageFirstRow(), last = mPageLastRow();
  // The page's row range is used directly as the range of lines; a negative first row adds none.
  for (int32_t i = first; i >= 0 && i <= last; ++i)
    mAddTextCell(g,
                 desc(mCellRect(REPORT_BODY_ROWS, i, REPORT_BODY_COLUMNS, 0), m_lines[size_t(i)], m_font,
                      REPORT_TAG_PAGE, kTextLineFlags),
                 mMakeCellIndex(i, 0));
  // The footer row is left at its default of 0, as a text report has no caption row.
  add_date_and_page(this, g, m_font, kTextDateFlags, kTextPageFlags);
}
