// A table of texts for a table report: rows by columns of cells, optional
// column headers and row headers with the text above the row headers, and a
// title. The window layer makes them (the menu report), the reports show
// them; every read and write outside the table is ignored.
#pragma once
#include <string>
#include <vector>

class ReportTable {
 public:
  ReportTable() = default;
  // Every cell and header an empty text.
  ReportTable(int rows, int columns);
  virtual ~ReportTable() = default;
  ReportTable(const ReportTable&) = default;
  ReportTable& operator=(const ReportTable&) = default;

  int mRows() const { return rows_; }
  int mColumns() const { return columns_; }

  void mSetCell(int row, int column, const std::string& text);
  void mSetColumnHeader(int column, const std::string& text);
  void mSetRowHeader(int row, const std::string& text);
  // An empty text outside the table.
  const std::string& mCell(int row, int column) const;
  std::string mGetCell(int row, int column) const { return mCell(row, column); }
  std::string mGetColumnHeader(int column) const;
  std::string mGetRowHeader(int row) const;
  std::string mGetTitle() const { return m_title; }
  std::string mGetRowHeaderTitle() const { return m_row_header_title; }

  // Size and texts of a panel table: row -2 is its header row, column -2 its
  // row-header column. A template, as the window layer lies below the panel
  // toolkit that has the tables.
  template <typename PanelTable>
  void mFillFromPanelTable(const PanelTable& table);

  // Filled in directly by the creator.
  std::string m_row_header_title;
  std::string m_title;
  bool m_has_column_headers = false;
  bool m_has_row_headers = false;
  // A line under the table (a table's significance level, say), printed on
  // every page; none when empty.
  std::string m_caption;
  // The title row is printed only, unless this is set: the window's title
  // may name the report rather than the table.
  bool m_title_on_screen = false;

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::vector<std::string> cells_;
  std::vector<std::string> column_headers_;
  std::vector<std::string> row_headers_;
};

template <typename PanelTable>
void ReportTable::mFillFromPanelTable(const PanelTable& table) {
  constexpr int kHeader = -2;
  auto text = [&](int row, int column) {
    const char* t = table.mGetCellText(row, column);
    return std::string(t ? t : "");
  };
  *this = ReportTable(table.mRowCount(), table.mColumnCount());
  for (int i = 0; i < rows_; ++i)
    for (int j = 0; j < columns_; ++j) mSetCell(i, j, text(i, j));
  if (table.mHasHeaderRow()) {
    m_has_column_headers = true;
    for (int j = 0; j < columns_; ++j) mSetColumnHeader(j, text(kHeader, j));
  }
  if (table.mHasRowHeaders()) {
    m_has_row_headers = true;
    m_row_header_title = text(kHeader, kHeader);
    for (int i = 0; i < rows_; ++i) mSetRowHeader(i, text(i, kHeader));
  }
}
