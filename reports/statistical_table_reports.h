// The critical-value tables of the two-sample tests as table reports: the
// Student t, Mann-Whitney U and Wilcoxon T tables of one significance level,
// each printed with its title, labels, values and the level under it. At most
// one report of each kind is remembered as open; a newer one takes the place.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>

#include "numerics/critical_values.h"
#include "reports/table_reports.h"
#include "window/services/report_table.h"

struct CommandRecord;

// The test whose table is shown, as the statistical set numbers its methods.
enum : int { STAT_TABLE_STUDENT = 1, STAT_TABLE_MANN_WHITNEY = 2, STAT_TABLE_WILCOXON = 3 };
// The sizes of the tables shown: 50 degrees of freedom, samples of up to 20,
// and 25 pairs, the most the Wilcoxon test admits (a table of fewer rows
// would hide the critical values of the larger counts the test uses).
constexpr int STAT_TABLE_STUDENT_DEGREES = 50;
constexpr int STAT_TABLE_MANN_WHITNEY_SIZE = 20;
constexpr int STAT_TABLE_WILCOXON_PAIRS = 25;
// "Statistical Tables..." in the Report menu.
constexpr int32_t STAT_TABLES_CMD = 6107;

inline constexpr const char* kStudentReportTitle = "Student's t-Test Table";
inline constexpr const char* kMannWhitneyReportTitle = "Mann Whitney Table";
inline constexpr const char* kWilcoxonReportTitle = "Wilxocon Table";
inline constexpr const char* kNoTableForMethod = "No table available for this method.";

// The texts of a table: row r and column c become cell (r - 1, c - 1), each
// value written as a stream writes it; the labels, the corner label, the
// title and the caption go with them. Row headers are shown only when a row
// has a label.
template <class T>
ReportTable report_table_of(const CTable<T>& table) {
  ReportTable out(table.mRows(), table.mColumns());
  out.m_title = table.mGetTitle();
  out.m_caption = table.mGetCaption();
  out.m_title_on_screen = true;
  out.m_has_column_headers = true;
  out.m_row_header_title = table.mGetCornerLabel();
  for (int c = 1; c <= table.mColumns(); ++c) out.mSetColumnHeader(c - 1, table.mGetColumnLabel(c));
  for (int r = 1; r <= table.mRows(); ++r) {
    const std::string label = table.mGetRowLabel(r);
    out.m_has_row_headers |= !label.empty();
    out.mSetRowHeader(r - 1, label);
    for (int c = 1; c <= table.mColumns(); ++c) {
      std::ostringstream text;
      text << table.mGetCell(r, c);
      out.mSetCell(r - 1, c - 1, text.str());
    }
  }
  return out;
}

// The three reports copy their table, so the table can go at once. Each is
// the open report of its kind from its construction until its window closes
// (or it is deleted).
class CtStudentReport : public CTableReport {
 public:
  explicit CtStudentReport(const CtStudentTable& table);
  ~CtStudentReport() override;
  void mOnWindowClosed() override;
};

class CMannWhitneyReport : public CTableReport {
 public:
  explicit CMannWhitneyReport(const CMannWhitneyTable& table);
  ~CMannWhitneyReport() override;
  void mOnWindowClosed() override;
};

class CWilcoxonReport : public CTableReport {
 public:
  explicit CWilcoxonReport(const CWilcoxonTable& table);
  ~CWilcoxonReport() override;
  void mOnWindowClosed() override;
};

// The open report of each kind; null when none.
struct StatTableReports {
  CtStudentReport* student = nullptr;
  CMannWhitneyReport* mannWhitney = nullptr;
  CWilcoxonReport* wilcoxon = nullptr;
};
const StatTableReports& stat_table_open_reports();
// Closes the open report of every kind.
void stat_table_reports_close_all();
// Forgets the open reports (they are not closed).
void stat_table_reports_reset();

// Builds the table of the method at the significance index 0 to 3 (90, 95,
// 98, 99 %) and opens its report; another method alerts "No table available
// for this method.". The report, or null.
CReport* stat_show_table(int method, int significance);

// "Statistical Tables...": the test and the level are chosen from lists.
int cmd_statistical_tables(CommandRecord* record);
void stat_table_reports_install_commands();
