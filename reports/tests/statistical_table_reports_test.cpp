// The critical-value tables as reports: what each exports at every level
// (title, corner and column labels, rows, values, the level under the table)
// against SciPy's exact critical values, the open report of each kind, and
// the command that asks for a table.
#include "reports/statistical_table_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "reports/report_export.h"
#include "reports/report_panel.h"
#include "reports/tests/report_fixture.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "window/commands/command_table.h"
#include "testing/panel_run.h"
#include "window/services/app_services.h"
#include "reports/report_cells.h"
#include "panels/multi_select_list.h"

namespace {

const char* const kCaptions[4] = {"Siginficance = 0.1", "Siginficance = 0.05", "Siginficance = 0.02",
                                  "Siginficance = 0.01"};
const float kLevels[4] = {0.1f, 0.05f, 0.02f, 0.01f};

std::vector<std::string> split(const std::string& text, const std::string& by) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(by, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + by.size();
  }
}

// The numbers numerics/tests/scipy_oracle.py writes for a command.
pyrun::RunStatus scipy(const std::string& command, const std::string& json, std::vector<double>* out,
                       std::string* why) {
  std::string text;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("numerics/tests/scipy_oracle.py"), command, json, &text, why);
  std::istringstream in(text);
  for (double v; in >> v;) out->push_back(v);
  return status;
}

#define SCIPY_OR_SKIP(command, json, out)                                      \
  do {                                                                         \
    std::string why_;                                                          \
    const pyrun::RunStatus status_ = scipy(command, json, &out, &why_);        \
    if (status_ == pyrun::kUnavailable) GTEST_SKIP() << why_;                  \
    ASSERT_EQ(status_, pyrun::kOk) << why_;                                    \
  } while (0)

// Cells where the published Mann-Whitney table differs from the exact value
// on purpose: it gives no U for a sample of one, although at 0.10 a single
// value beyond all 19 or 20 of the other sample has an exact two-tailed p of
// 0.10 or 0.095 (U = 0).
struct KnownDifference {
  int level, n, m, table, exact;
};
const KnownDifference kMannWhitneyDifferences[] = {
    {0, 1, 19, -1, 0}, {0, 1, 20, -1, 0}, {0, 19, 1, -1, 0}, {0, 20, 1, -1, 0}};

bool known_difference(int level, int n, int m, int table, int exact) {
  for (const KnownDifference& d : kMannWhitneyDifferences)
    if (d.level == level && d.n == n && d.m == m && d.table == table && d.exact == exact) return true;
  return false;
}

class StatTableReports : public rtest::ReportTest {
 protected:
  void TearDown() override {
    stat_table_reports_reset();
    rtest::ReportTest::TearDown();
  }

  // The report's export by tabs, line by line and field by field, without
  // the last line (the date and the page text).
  std::vector<std::vector<std::string>> exported(CReport* r, const std::string& name) {
    const std::string path = dir.path(name);
    EXPECT_TRUE(export_to(r, path, kExportTab));
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : split(read_file_text(path), "\r\n")) rows.push_back(split(line, "\t"));
    if (!rows.empty()) rows.pop_back();
    return rows;
  }
  static pnl* record(CReport* r) { return r->m_window->mGetRecord(); }
  // The table's report, opened and settled in its window.
  CReport* show(int method, int level) {
    CReport* r = stat_show_table(method, level);
    settle();
    return r;
  }
};

// Every table at every level, as its report exports it: the table's title
// (the report's own title names the report), the labels, one line per row
// and the level as the last line.
TEST_F(StatTableReports, EveryTableAtEveryLevelExportsItsTextsAndTheExactCriticalValues) {
  std::string sizes;
  for (int n = 1; n <= 20; ++n)
    for (int m = 1; m <= 20; ++m) sizes += (sizes.empty() ? "" : ",") + ("[" + std::to_string(n) + "," + std::to_string(m) + "]");
  std::vector<double> mannWhitney, wilcoxon;
  SCIPY_OR_SKIP("mann_whitney_table", "{\"sizes\":[" + sizes + "]}", mannWhitney);
  std::string pairs;
  for (int k = 1; k <= STAT_TABLE_WILCOXON_PAIRS; ++k) pairs += (k > 1 ? "," : "") + std::to_string(k);
  SCIPY_OR_SKIP("wilcoxon_table", "{\"sizes\":[" + pairs + "]}", wilcoxon);
  ASSERT_EQ(mannWhitney.size(), 4u * 400);
  ASSERT_EQ(wilcoxon.size(), 4u * STAT_TABLE_WILCOXON_PAIRS);

  int differences = 0;
  std::ostringstream studentRows;
  studentRows.precision(9);
  std::vector<float> studentValues;
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(kCaptions[level]);
    // Student t: 50 rows of degrees of freedom and critical t.
    CReport* t = stat_show_table(STAT_TABLE_STUDENT, level);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mGetTitle(), "Student's t-Test Table");
    EXPECT_EQ(stat_table_open_reports().student, t);
    auto rows = exported(t, "student" + std::to_string(level) + ".txt");
    ASSERT_EQ(rows.size(), 2u + STAT_TABLE_STUDENT_DEGREES + 1);
    EXPECT_EQ(rows[0], std::vector<std::string>{"Student t Statistic"});
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Degrees of Freedom", "Critical Value"}));
    for (int d = 1; d <= STAT_TABLE_STUDENT_DEGREES; ++d) {
      ASSERT_EQ(rows[size_t(d) + 1].size(), 2u);
      EXPECT_EQ(rows[size_t(d) + 1][0], std::to_string(d));
      const float value = std::stof(rows[size_t(d) + 1][1]);
      studentValues.push_back(value);
      studentRows << (studentValues.size() > 1 ? "," : "") << '[' << kLevels[level] << ',' << d << ',' << value << ']';
    }
    EXPECT_EQ(rows.back(), std::vector<std::string>{kCaptions[level]});

    // Mann-Whitney U: 20 x 20 with the sizes as labels.
    CReport* u = stat_show_table(STAT_TABLE_MANN_WHITNEY, level);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->mGetTitle(), "Mann Whitney Table");
    rows = exported(u, "mann-whitney" + std::to_string(level) + ".txt");
    ASSERT_EQ(rows.size(), 2u + 20 + 1);
    EXPECT_EQ(rows[0], std::vector<std::string>{"Mann-Whitney U Statistic"});
    ASSERT_EQ(rows[1].size(), 21u);
    EXPECT_EQ(rows[1][0], "Sample sizes N by M");
    for (int m = 1; m <= 20; ++m) EXPECT_EQ(rows[1][size_t(m)], std::to_string(m));
    for (int n = 1; n <= 20; ++n) {
      const std::vector<std::string>& row = rows[size_t(n) + 1];
      ASSERT_EQ(row.size(), 21u);
      EXPECT_EQ(row[0], std::to_string(n));
      for (int m = 1; m <= 20; ++m) {
        const int table = std::stoi(row[size_t(m)]);
        const int exact = int(mannWhitney[size_t(4 * ((n - 1) * 20 + m - 1) + level)]);
        if (known_difference(level, n, m, table, exact)) {
          ++differences;
          continue;
        }
        EXPECT_EQ(table, exact) << "sizes " << n << " and " << m;
      }
    }
    EXPECT_EQ(rows.back(), std::vector<std::string>{kCaptions[level]});
    if (level == 1) {
      EXPECT_EQ(rows[4 + 1][4], "0") << "95 %, 4 and 4";
      EXPECT_EQ(rows[17 + 1][19], "99") << "95 %, 17 and 19";
      EXPECT_EQ(rows[19 + 1][17], "99") << "95 %, 19 and 17";
    }

    // Wilcoxon T: 25 rows, as many pairs as the test admits.
    CReport* w = stat_show_table(STAT_TABLE_WILCOXON, level);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mGetTitle(), "Wilxocon Table");
    rows = exported(w, "wilcoxon" + std::to_string(level) + ".txt");
    ASSERT_EQ(rows.size(), 2u + STAT_TABLE_WILCOXON_PAIRS + 1);
    EXPECT_EQ(rows[0], std::vector<std::string>{"Wilconxon  T Statistic"});
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Sample Size", "T values"}));
    for (int k = 1; k <= STAT_TABLE_WILCOXON_PAIRS; ++k) {
      const std::vector<std::string>& row = rows[size_t(k) + 1];
      ASSERT_EQ(row.size(), 2u);
      EXPECT_EQ(row[0], std::to_string(k));
      EXPECT_EQ(std::stoi(row[1]), int(wilcoxon[size_t(4 * (k - 1) + level)])) << k << " pairs";
    }
    EXPECT_EQ(rows.back(), std::vector<std::string>{kCaptions[level]});
    const char* six[4] = {"2", "0", "-1", "-1"};
    const char* twentyFive[4] = {"100", "89", "76", "68"};
    EXPECT_EQ(rows[6 + 1][1], six[level]);
    EXPECT_EQ(rows[25 + 1][1], twentyFive[level]);
  }
  EXPECT_EQ(differences, 4) << "the listed cells";

  // The t values as printed are the quantiles of a level within 0.0001 of
  // the nominal one (where the bisection stops).
  std::vector<double> student;
  SCIPY_OR_SKIP("t_table", "{\"rows\":[" + studentRows.str() + "]}", student);
  ASSERT_EQ(student.size(), 2 * studentValues.size());
  for (size_t i = 0; i < studentValues.size(); ++i) {
    const int level = int(i) / STAT_TABLE_STUDENT_DEGREES, d = int(i) % STAT_TABLE_STUDENT_DEGREES + 1;
    EXPECT_NEAR(student[2 * i + 1], kLevels[level], 1.1e-4) << d << " degrees at " << kLevels[level];
    EXPECT_NEAR(studentValues[i] / student[2 * i], 1.0, 1.5e-3) << d << " degrees at " << kLevels[level];
  }
  EXPECT_NEAR(studentValues[size_t(STAT_TABLE_STUDENT_DEGREES + 9)], 2.228, 2e-3) << "10 degrees at 95 %";
}

// On the screen the table's title heads the page and the level closes it.
TEST_F(StatTableReports, TheWindowShowsTheTablesTitleAndItsLevel) {
  CReport* w = show(STAT_TABLE_WILCOXON, 3);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->m_window, nullptr);
  EXPECT_EQ(record(w)->title.value_or(""), "Wilxocon Table");
  std::vector<std::string> shown;
  for (auto& c : w->mCurrentPage()->m_cells)
    if (auto* t = dynamic_cast<CReportTextCell*>(c.get()); t && t->mIsShown()) shown.push_back(t->m_text);
  auto has = [&](const std::string& text) { return std::find(shown.begin(), shown.end(), text) != shown.end(); };
  EXPECT_TRUE(has("Wilconxon  T Statistic"));
  EXPECT_TRUE(has("Siginficance = 0.01"));
  EXPECT_TRUE(has("T values"));
}

// One report of each kind is remembered: a second takes the place of the
// first, a closed window forgets its report, and closing all closes every
// kind's window.
TEST_F(StatTableReports, TheOpenReportOfEachKindIsRememberedUntilItsWindowCloses) {
  CReport* first = show(STAT_TABLE_STUDENT, 3);
  CReport* second = show(STAT_TABLE_STUDENT, 3);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(stat_table_open_reports().student, second);
  ptest::deliver(record(second), CE_QUIT, 0);
  settle();
  EXPECT_EQ(stat_table_open_reports().student, nullptr);
  EXPECT_EQ(CReport::mOpenReports().size(), 1u) << "the first is still open";
  CReport* again = show(STAT_TABLE_STUDENT, 0);
  EXPECT_EQ(stat_table_open_reports().student, again);
  show(STAT_TABLE_MANN_WHITNEY, 1);
  show(STAT_TABLE_WILCOXON, 2);
  ASSERT_EQ(CReport::mOpenReports().size(), 4u);
  stat_table_reports_close_all();
  settle();
  EXPECT_EQ(CReport::mOpenReports().size(), 1u) << "only the forgotten first is left";
  EXPECT_EQ(stat_table_open_reports().student, nullptr);
  EXPECT_EQ(stat_table_open_reports().mannWhitney, nullptr);
  EXPECT_EQ(stat_table_open_reports().wilcoxon, nullptr);
}

// Partial least squares has no table; neither has a level outside the four.
TEST_F(StatTableReports, AMethodWithoutATableIsToldSo) {
  const int kPartialLeastSquares = 4;
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_EQ(stat_show_table(kPartialLeastSquares, 1), nullptr);
  alert_answers::answer_next(0);
  EXPECT_EQ(stat_show_table(STAT_TABLE_WILCOXON, 4), nullptr);
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"No table available for this method.", "No table available for this method."}));
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

// "Statistical Tables..." asks for the test, then the level, and opens the
// table; closing either list opens nothing.
TEST_F(StatTableReports, TheCommandOpensTheChosenTableAtTheChosenLevel) {
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  bool installed = false;
  for (int i = 0; i < count; ++i) installed |= rows[i].code == STAT_TABLES_CMD && rows[i].handler == &cmd_statistical_tables;
  EXPECT_TRUE(installed) << "the reports' start-up entry registers the command";

  const int32_t kFirstRow = int32_t(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;
  auto message_is = [](const char* text) {
    return [text] {
      pnl* p = atest::top_panel();
      pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
      return gfx_cursor_depth() > 0 && m && m->text && std::string(m->text) == text;
    };
  };
  // The third test, the second level.
  atest::when(message_is("Select a Statistical Table"), [&] {
    plat::headless::click(atest::middle_of(kFirstRow + 2));
    atest::when(message_is("Significance Level(%)"), [&] { plat::headless::click(atest::middle_of(kFirstRow + 1)); });
  });
  cmd_statistical_tables(nullptr);
  settle();
  ASSERT_NE(stat_table_open_reports().wilcoxon, nullptr);
  auto lines = exported(stat_table_open_reports().wilcoxon, "command.txt");
  EXPECT_EQ(lines.back(), std::vector<std::string>{"Siginficance = 0.05"});
  // Escape on the first list.
  atest::key_once_running(plat::vk::Escape);
  cmd_statistical_tables(nullptr);
  settle();
  EXPECT_EQ(CReport::mOpenReports().size(), 1u);
}

}  // namespace
