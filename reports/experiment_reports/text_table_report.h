// The experiment reports that are a plain table of texts: a row of column
// headings (filled and framed) over a body of framed cells, a row per item
// the report lists, each column as wide as its heading in the heading font
// or its widest cell in the body font. A report gives its own headings, its
// heading text, the columns its options ask for and the texts of each row;
// the table, its layout and its cells are kept here.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "reports/experiment_reports/experiment_report.h"

// The heading of a column past the last.
inline constexpr const char* kUnknownColumnHeading = "<unknown>";

// The options panel of a text-table report: the header controls, the
// "Options" frame with a row of check boxes, each a switch of the panel's
// options record, and the buttons.
class ExperimentTextTablePanel : public ExperimentReportPanel {
 public:
  // The panel's controls around its check boxes.
  struct Controls {
    int32_t options, done, cancel, help;
  };
  struct OptionSwitch {
    int32_t ident;
    bool* flag;
    const char* label;
  };

  ExperimentTextTablePanel(MatchSet* experiment, int32_t helpTopic, Controls controls);

  void mBuildControls() override;

 protected:
  // The switches in the order of their boxes; the flags are the derived
  // panel's own record, so it registers them once that is made.
  void mAddOptionSwitches(std::initializer_list<OptionSwitch> switches);

 private:
  Controls m_controls;
  std::vector<OptionSwitch> m_optionSwitches;
};

class ExperimentTextTableReport : public ExperimentReport {
 public:
  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;

  // The columns the options ask for and the rows the report lists; stores
  // both counts with mSetTableSize.
  virtual void mCountColumns() = 0;
  // Fills every row of the table, sized by mCountColumns, with its texts.
  void mBuildRows();
  // Stores a column's heading and its width in the vgc's font; column + 1.
  int32_t mAddColumnHeading(int32_t column, vgc* g, const std::string& text);
  // "<unknown>" at or past the column count.
  std::string mGetColumnHeading(int32_t column) const;

  int32_t mRowCount() const { return m_rowCount; }
  int32_t mColumnCount() const { return m_columnCount; }
  // An empty text outside the table.
  const std::string& mCellText(int32_t row, int32_t column) const;
  int32_t mColumnWidth(int32_t column) const;

 protected:
  ExperimentTextTableReport(MatchSet* experiment, int32_t functionCode, const std::string& titlePrefix,
                            uint32_t flags);

  // The text of the report's heading row.
  virtual const char* mTableHeading() const = 0;
  // Adds every column's heading from column 0 on with mAddColumnHeading;
  // the heading font is selected.
  virtual void mAddColumnHeadings(vgc* g) = 0;
  // Fills one row's cells (as many as there are columns, all empty); a
  // row the report has nothing for stays empty.
  virtual void mFillRow(int32_t row, std::vector<std::string>& cells) const = 0;

  void mSetTableSize(int32_t rows, int32_t columns);
  // The apply step's table part, after the report took its options: the
  // counts, an empty table of that size, its rows, then the header texts
  // and the style.
  void mBuildTable(const ExperimentReportTexts& texts, const ExperimentReportStyle& style);

 private:
  int32_t m_rowCount = 0;
  int32_t m_columnCount = 0;
  std::vector<std::string> m_headings;
  std::vector<int32_t> m_widths;
  std::vector<std::vector<std::string>> m_cells;
  int32_t m_headingLineHeight = 0;
  int32_t m_bodyLineHeight = 0;
};
