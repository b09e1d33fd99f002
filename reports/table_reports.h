// The two ready-made reports: a table of texts (with optional column and
// row headers and a title) and a text shown as lines under a title. Both are
// complete reports and inherit the window, pages, printing, preview and
// export.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/report.h"
#include "window/services/report_table.h"

class CTableReport : public CReport {
 public:
  // Takes the table; watches the item when one is given.
  CTableReport(std::unique_ptr<ReportTable> table, Wsitem* item);

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;
  int32_t mColumnWidth(vgc* g, int32_t column) const;
  int32_t mRowHeaderWidth(vgc* g) const;

  const ReportTable& mTable() const { return *m_table; }

 private:
  std::unique_ptr<ReportTable> m_table;
  int32_t m_rows, m_columns;
};

class CTextReport : public CReport {
 public:
  CTextReport(const std::string& title, Wsitem* item);

  // Appends the text's lines: it breaks at each line feed (a carriage return
  // before it goes too), or, in a text without line feeds, at each carriage
  // return. A text ending in a break adds an empty last line.
  void mAddText(const std::string& text);
  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;
  int32_t mLineWidth(vgc* g) const;

  std::vector<std::string> m_lines;
  int32_t m_font = 2;
};
