// The analysis set report: its columns as the panel's switches ask for
// them, read back from the export by Python's csv module; sets with 0, 1
// and 3 operands, without a spot list and without a creation time; the
// creation time as Python's time module writes it in local time; column
// widths in the heading and body fonts; the cells' fills and frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "reports/experiment_reports/analysis_set_report.h"
#include "reports/experiment_reports/tests/experiment_report_fixture.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"

namespace {

// A set of a kind the test chooses, with the operands and method it is
// given.
class ListedSet : public AnalysisSet {
 public:
  // The base class gets SQ_OPERAND_NONE whatever operands the test passes. The operand count,
  // operand texts and method name the report reads come from the overrides below, which answer
  // from the two vectors and strings moved in here.
  ListedSet(AnalysisSetManager* owner, int32_t kind, const std::string& name, const std::string& description,
            std::vector<std::string> operands, std::string method, bool spotList)
      : AnalysisSet(owner, kind, SQ_OPERAND_NONE, name, description, spotList),
        operands_(std::move(operands)),
        method_(std::move(method)) {}
  int mGetOperandCount() const override { return int(operands_.size()); }
  // at() throws when the index is past the last operand. A report that asked "Alpha" for its
  // Operand B without checking the count first would fail here rather than read past the vector.
  std::string mGetOperandText(int index) const override { return operands_.at(std::size_t(index)); }
  bool mResolveOperands(bool) override { return true; }
  bool mDependsOnGel(const GelSpots*) override { return false; }
  std::string mGetMethodName() const override { return method_; }
  void mRemapOperandIds(int64_t, int64_t) override {}
  void mGetDescriptionText(std::vector<std::string>&) const override {}
  void mEvaluate() override {}

 private:
  std::vector<std::string> operands_;
  std::string method_;
};

using SetReport = exptest::Spied<AnalysisSetReport>;

constexpr uint32_t kCreated = 1700000000;  // 2023-11-14, 22:13:20 UTC
// Long enough to be wider than the "Description" heading, so that the width test can tell a column
// sized by its cells from one sized by its heading.
constexpr const char* kLongDescription =
    "Spots that rise after the second day of treatment in every replicate of the serum series";

class AnalysisSetReportTest : public exptest::ExperimentReportTest {
 protected:
  // Three sets, not in name order: one without operands, list or time;
  // one with an operand and four spots; one with three operands.
  MatchSet& experiment_with_sets() {
    MatchSet& set = experiment(2, 10);
    set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
    // The sets need the derived manager, both as their owner and for mAddSet. The experiment keeps
    // ownership of it through m_analysisSets, and this pointer only borrows it.
    auto* manager = static_cast<AnalysisSetManager*>(set.m_analysisSets.get());
    manager->mAddSet(std::make_unique<ListedSet>(manager, ASET_ARBITRARY, "Week 2", "picked by hand",
                                                 std::vector<std::string>{}, "", false));
    auto rising = std::make_unique<ListedSet>(manager, ASET_QUANTITATIVE, "Alpha", kLongDescription,
                                              std::vector<std::string>{"gel 1"}, "Increase by 2.0", true);
    // Spots and creation time go in before the set is moved to the manager, since rising is null
    // afterwards. The four spots give the "4" of the Count column.
    for (int spot : {1, 3, 5, 7}) rising->mAddSpot(spot);
    rising->m_createDate = kCreated;
    manager->mAddSet(std::move(rising));
    // "Alpha" stands twice among the operands: the report must list both, as Operand A and Operand
    // C, and not merge them. These three operands are also the most of the three sets, which sets
    // the number of operand columns.
    manager->mAddSet(std::make_unique<ListedSet>(manager, ASET_BOOLEAN, "Zeta", "",
                                                 std::vector<std::string>{"Alpha", "Week 2", "Alpha"}, "A and B or C",
                                                 true));
    return set;
  }
  // The report opened with the options given; its panel shows them and
  // Done takes them.
  SetReport* open_with(MatchSet& set, const AnalysisSetReportOptions& options) {
    // The step that presses Done has to be registered before mOpen, because the options panel runs
    // inside that call. Registered later, nothing would answer the panel.
    auto* report = new SetReport(&set, kCmdAnalysisSetReport);
    report->mApplyOptions(options);
    when_panel_runs(report, [report] { queue(report->panel, ASREP_ID_DONE); });
    CReport* opened = CReport::mOpen(report);
    settle();
    // The cast is sound because the report opened is the SetReport made above. A null result stays
    // null, and the tests check for it.
    return static_cast<SetReport*>(opened);
  }
  // Takes the default options and switches off the members listed, so an empty list leaves the
  // defaults. The first case below relies on the defaults asking for every column.
  static AnalysisSetReportOptions options(std::vector<bool AnalysisSetReportOptions::*> off) {
    AnalysisSetReportOptions o;
    for (bool AnalysisSetReportOptions::*s : off) o.*s = false;
    return o;
  }
  // The local time as Python writes it; empty without Python.
  static std::string python_local_time(uint32_t t) {
    if (!pyrun::python_available()) return {};
    // Python converts the time in the same local zone as the report, so the test needs no fixed
    // zone. Where local time is UTC, kCreated gives "2023-11-14/22:13:20", the date and time
    // joined by a slash.
    std::string text = command_output(std::string(pyrun::kPython) +
                                      " -c \"import time; print(time.strftime('%Y-%m-%d/%H:%M:%S', time.localtime(" +
                                      std::to_string(t) + ")))\"");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
};

TEST_F(AnalysisSetReportTest, TheColumnsFollowTheSwitchesAndTheRowsTheSetsInTheirOrder) {
  const std::string created = python_local_time(kCreated);
  if (created.empty()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  using Row = std::vector<std::string>;
  // Sets with fewer operands than the largest are padded with empty cells: with three operand
  // columns "Week 2" ends in three empty texts and "Alpha" in "gel 1" and two empty ones.
  const struct {
    const char* name;
    std::vector<bool AnalysisSetReportOptions::*> off;
    Row headings;
    std::vector<Row> rows;
  } cases[] = {
      {"every column",
       {},
       {"Analysis Set", "Description", "Type", "Count", "Created", "Method", "Operand A", "Operand B", "Operand C"},
       {{"Week 2", "picked by hand", "Arbit", "0", "unknown/unknown", "", "", "", ""},
        {"Alpha", kLongDescription, "Quant", "4", created, "Increase by 2.0", "gel 1", "", ""},
        {"Zeta", "", "Booln", "0", "unknown/unknown", "A and B or C", "Alpha", "Week 2", "Alpha"}}},
      {"no column but the name",
       {&AnalysisSetReportOptions::description, &AnalysisSetReportOptions::type, &AnalysisSetReportOptions::count,
        &AnalysisSetReportOptions::created, &AnalysisSetReportOptions::method, &AnalysisSetReportOptions::operands},
       {"Analysis Set"},
       {{"Week 2"}, {"Alpha"}, {"Zeta"}}},
      {"no operands",
       {&AnalysisSetReportOptions::operands, &AnalysisSetReportOptions::description},
       {"Analysis Set", "Type", "Count", "Created", "Method"},
       {{"Week 2", "Arbit", "0", "unknown/unknown", ""},
        {"Alpha", "Quant", "4", created, "Increase by 2.0"},
        {"Zeta", "Booln", "0", "unknown/unknown", "A and B or C"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSet& set = experiment_with_sets();
    SetReport* r = open_with(set, options(c.off));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mGetTitle(), "Analysis Set Report - liver");
    // With every switch on there are six columns up to the method and three for the operands, nine
    // in all. The second case leaves one column and the third five.
    EXPECT_EQ(r->mColumnCount(), int32_t(c.headings.size()));
    // Holds in each case, also where the operand columns are switched off: the number is taken
    // from the sets, not from the columns shown.
    EXPECT_EQ(r->mLargestOperandCount(), 3);
    // Columns count from 0, so the column count itself is the first index past the end, and its
    // heading is a placeholder rather than an error.
    EXPECT_EQ(r->mGetColumnHeading(r->mColumnCount()), "<unknown>");
    std::string why;
    const auto rows = exported_rows(r, dir.path("sets.csv"), &why);
    if (rows.empty()) GTEST_SKIP() << why;
    // The heading, the column headings, a row a set, the footer.
    ASSERT_EQ(rows.size(), 6u) << testing::PrintToString(rows);
    EXPECT_EQ(rows[0], Row{"Analysis Set Report"});
    EXPECT_EQ(rows[1], c.headings);
    // Two heading rows come first, so set i is at row 2 + i: "Week 2" at 2, "Alpha" at 3, "Zeta"
    // at 4. This is the order they were added in, not the order of their names.
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rows[2 + i], c.rows[i]) << "set " << i;
    EXPECT_EQ(rows[5].at(1), "liver");
    delete r;
  }
}

TEST_F(AnalysisSetReportTest, ColumnsAreAsWideAsTheirHeadingOrTheirWidestCellAndOnlyHeadingsAreFilled) {
  MatchSet& set = experiment_with_sets();
  SetReport* r = open_with(set, options({}));
  ASSERT_NE(r, nullptr);
  vgc* g = r->m_drawing_window->gc;
  ASSERT_NE(g, nullptr);
  // Widths depend on the font set last, so each font is set before its texts are measured: first
  // the headings' font, then the body's.
  vgi_set_font(g, r->mStyle().headingFont, 0, 0.0f);
  const int32_t countHeading = vgi_text_width(g, "Count");
  const int32_t descriptionHeading = vgi_text_width(g, "Description");
  vgi_set_font(g, r->mStyle().bodyFont, 0, 0.0f);
  const int32_t description = vgi_text_width(g, kLongDescription);
  // Without this the next check could pass for a column that is only as wide as its heading.
  ASSERT_GT(description, descriptionHeading);
  EXPECT_EQ(r->mColumnWidth(1), description);
  // With all columns on, index 1 is the description and index 3 the count. The two show the
  // opposite cases: the cell decides the first width, the heading the second.
  EXPECT_EQ(r->mColumnWidth(3), countHeading) << "\"0\" and \"4\" are narrower than the heading";

  int headings = 0, bodies = 0;
  for (const auto& cell : r->mCurrentPage()->m_cells) {
    auto* text = dynamic_cast<CReportTextCell*>(cell.get());
    if (!text || !text->mIsShown()) continue;
    const bool filled = (text->m_flags & REPORT_CELL_FILL) != 0;
    EXPECT_NE(text->m_flags & REPORT_CELL_BORDER, 0u) << text->m_text;
    // The first two columns are on the window's page.
    if (text->m_text == "Analysis Set" || text->m_text == "Description") {
      ++headings;
      EXPECT_TRUE(filled);
      EXPECT_EQ(text->m_colour, 213u) << "msg_bg";
    } else if (text->m_text == "Alpha" || text->m_text == "picked by hand") {
      ++bodies;
      EXPECT_FALSE(filled) << text->m_text;
    }
  }
  // The counts show that the loop met the cells it is meant to check. Without them a page with no
  // matching text would pass.
  EXPECT_EQ(headings, 2);
  EXPECT_GE(bodies, 2);
}

TEST_F(AnalysisSetReportTest, TheCreatedTextIsTheLocalDateAndTimeOrUnknown) {
  // A creation time of 0 means that none is known, and it is not shown as the start of 1970. This
  // check needs no Python, so it comes before the skip.
  EXPECT_EQ(analysis_set_report_created_text(0), "unknown/unknown");
  const std::string expected = python_local_time(kCreated);
  if (expected.empty()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  EXPECT_EQ(analysis_set_report_created_text(kCreated), expected);
}

}  // namespace
