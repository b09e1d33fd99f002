/*
 * Asks for a two-sample test and a significance level, builds the matching table of critical
 * values and opens it as a table report. Each report enters itself in its slot of g_open when
 * constructed and leaves it when its window closes or it is deleted. The slots are plain pointers
 * that own nothing, so resetting them deletes no report.
 */
#include "reports/statistical_table_reports.h"

#include <memory>
#include <vector>

#include "panels/alert_panel.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

namespace {

StatTableReports g_open;

// Clears the slot only while it still holds this report. When a second report of a kind has taken
// the slot, closing the first must not forget the second.
template <class Report>
void forget(Report*& slot, const Report* report) {
  if (slot == report) slot = nullptr;
}

// The lists of the command: the method radios' texts of the statistical set
// and its level buttons.
constexpr const char* kChooseTestText = "Select a Statistical Table";
constexpr const char* kChooseLevelText = "Significance Level(%)";
// The order is fixed by the method numbers: row 0 plus STAT_TABLE_STUDENT is method 1, row 2 is
// method 3.
const std::vector<std::string> kTestNames = {"Student's t-test", "Mann-Whitney Signed-Rank Test",
                                             "Wilcoxon Paired-Sample Test"};
// The row is passed on as the significance index, so "95" must stay row 1 and "99" row 3.
const std::vector<std::string> kLevelNames = {"90", "95", "98", "99"};
constexpr int kChoiceWidth = 40;
constexpr uint32_t kStatTablesFlags = CFR_EVERYBODY | CFR_GUEST_OK;

// The row chosen, -1 when the list was closed.
int choose(const char* message, const std::vector<std::string>& rows) {
  CAlertPanel alert(message, ALERT_ICON_QUERY, nullptr);
  alert.mSetChoiceList(rows, int(rows.size()), kChoiceWidth);
  const int chosen = alert.mRun();
  // Anything that is not a row becomes -1, so callers need only test for a negative value.
  return chosen >= 0 && chosen < int(rows.size()) ? chosen : -1;
}

}  // namespace

CtStudentReport::CtStudentReport(const CtStudentTable& table)
    : CTableReport(std::make_unique<ReportTable>(report_table_of<float>(table)), nullptr) {
  g_open.student = this;
  // Replaces the report title that the base constructor took from the table; the title cell on the
  // page still shows the table's own title.
  mSetTitle(kStudentReportTitle);
}
CtStudentReport::~CtStudentReport() { forget(g_open.student, this); }
// The destructor calls forget as well; by then the slot no longer holds this report, and the
// second call changes nothing.
void CtStudentReport::mOnWindowClosed() { forget(g_open.student, this); }

CMannWhitneyReport::CMannWhitneyReport(const CMannWhitneyTable& table)
    : CTableReport(std::make_unique<ReportTable>(report_table_of<int>(table)), nullptr) {
  g_open.mannWhitney = this;
  mSetTitle(kMannWhitneyReportTitle);
}
CMannWhitneyReport::~CMannWhitneyReport() { forget(g_open.mannWhitney, this); }
void CMannWhitneyReport::mOnWindowClosed() { forget(g_open.mannWhitney, this); }

CWilcoxonReport::CWilcoxonReport(const CWilcoxonTable& table)
    : CTableReport(std::make_unique<ReportTable>(report_table_of<int>(table)), nullptr) {
  g_open.wilcoxon = this;
  mSetTitle(kWilcoxonReportTitle);
}
CWilcoxonReport::~CWilcoxonReport() { forget(g_open.wilcoxon, this); }
void CWilcoxonReport::mOnWindowClosed() { forget(g_open.wilcoxon, this); }

const StatTableReports& stat_table_open_reports() { return g_open; }

void stat_table_reports_close_all() {
  // Closing a window clears its slot; a report without one is deleted here.
  const std::vector<CReport*> open = {g_open.student, g_open.mannWhitney, g_open.wilcoxon};
  // Runs over copies of the pointers, because g_open changes while reports close.
  for (CReport* report : open) {
    if (!report) continue;
    if (report->m_window)
      report->mCloseWindow();
    else
      delete report;
  }
  stat_table_reports_reset();
}

void stat_table_reports_reset() { g_open = StatTableReports(); }

CReport* stat_show_table(int method, int significance) {
  CReport* report = nullptr;
  try {
    switch (method) {
      case STAT_TABLE_STUDENT:
        report = new CtStudentReport(CtStudentTable(significance, STAT_TABLE_STUDENT_DEGREES));
        break;
      case STAT_TABLE_MANN_WHITNEY:
        report = new CMannWhitneyReport(CMannWhitneyTable(significance, STAT_TABLE_MANN_WHITNEY_SIZE));
        break;
      case STAT_TABLE_WILCOXON:
        report = new CWilcoxonReport(CWilcoxonTable(significance, STAT_TABLE_WILCOXON_PAIRS));
        break;
      default:
        alert_show(kNoTableForMethod, nullptr, nullptr);
        return nullptr;
    }
  } catch (CStatEnums::EResult) {
    // Only a significance index outside 0 to 3 is refused.
    alert_show(kNoTableForMethod, nullptr, nullptr);
    return nullptr;
  }
  // The result of mOpen is passed on, so null can also mean that no report was opened.
  return CReport::mOpen(report);
}

int cmd_statistical_tables(CommandRecord* /*record*/) {
  const int test = choose(kChooseTestText, kTestNames);
  if (test < 0) return 0;
  const int level = choose(kChooseLevelText, kLevelNames);
  if (level < 0) return 0;
  // For example, rows 2 and 1 ask for method 1 + 2 = 3, Wilcoxon, at index 1, which is 95 %.
  stat_show_table(STAT_TABLE_STUDENT + test, level);
  return 0;
}

void stat_table_reports_install_commands() {
  skel_add_command_handler({STAT_TABLES_CMD, &cmd_statistical_tables, kStatTablesFlags});
}
