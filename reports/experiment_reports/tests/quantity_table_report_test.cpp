// The quantity table report: 3,000 master spots of 20 member gels exported
// and read back by Python's csv module, cell for cell the quantity
// source's own texts, in the order of every sort key (equal keys in the
// spot list's order); the columns of gels and replicate groups; missing
// spots by the rule; coloured quantity cells; the annotation column; the
// options panel's rules; a report that cannot be made again on Reformat
// TableReport; the printout read back with pdfinfo and pdftotext, and pictures
// of the options panel and the report window in the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gsp_item.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set_quantities.h"
#include "foundation/address_poisoning.h"
#include "platform/png_writer.h"
#include "quantities/quan_config.h"
#include "quantities/spot_quantity_source.h"
#include "quantities/spot_quantity_table.h"
#include "reports/experiment_reports/quantity_table_report.h"
#include "reports/report_panel.h"
#include "reports/experiment_reports/tests/experiment_report_fixture.h"
#include "testing/panel_run.h"
#include "testing/test_output.h"
#include "window/graphics/color_table.h"
#include "window/windows/gvrwin.h"

namespace {

using TableReport = exptest::Spied<QuantityTableReport>;
using Row = std::vector<std::string>;

// One annotation category whose entries are keyed by SSP number.
class Category : public ExperimentAnnotationCategory {
 public:
  std::string name;
  // Ordered by key, which mLongestEntryText relies on when two entries are equally long. The keys
  // are the master spot's SSP numbers, not spot indices.
  std::map<int64_t, std::string> entries;
  std::string mName() const override { return name; }
  // Returns false and leaves *text as it was when the spot has no entry, so a caller must look at
  // the result before using the text.
  bool mEntryText(int64_t key, std::string* text) const override {
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    *text = it->second;
    return true;
  }
  // The comparison is strict, so among equally long entries the one with the lowest key wins. An
  // empty category gives an empty text.
  std::string mLongestEntryText() const override {
    std::string longest;
    for (const auto& [key, text] : entries)
      if (text.size() > longest.size()) longest = text;
    return longest;
  }
};

// Owns its categories. The pointers that mFindCategory hands out stay good as long as the category
// stays in the vector, because each one is allocated on its own and does not move when the vector
// grows.
class Annotations : public ExperimentAnnotationStore {
 public:
  std::vector<std::unique_ptr<Category>> categories;
  bool mHasCategories() const override { return !categories.empty(); }
  std::vector<std::string> mCategoryNames() const override {
    std::vector<std::string> names;
    for (const auto& c : categories) names.push_back(c->name);
    return names;
  }
  // Compares without regard to case, so "protein" finds a category called "Protein". The form of
  // std::equal with both end iterators also requires equal lengths, so a mere prefix does not
  // match. The first match in the order of addition is returned, or null when there is none.
  const ExperimentAnnotationCategory* mFindCategory(const std::string& name) const override {
    for (const auto& c : categories)
      if (std::equal(name.begin(), name.end(), c->name.begin(), c->name.end(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return c.get();
    return nullptr;
  }
};

// A set whose spots the test gives.
class PickedSet : public AnalysisSet {
 public:
  // Built as an arbitrary set without an operand. The overrides below are inert: there is nothing
  // to resolve, remap or evaluate, so evaluating the set leaves the spots added through mAddSpot
  // as they are.
  PickedSet(AnalysisSetManager* owner, const std::string& name)
      : AnalysisSet(owner, ASET_ARBITRARY, SQ_OPERAND_NONE, name, "", true) {}
  int mGetOperandCount() const override { return 0; }
  std::string mGetOperandText(int) const override { return {}; }
  bool mResolveOperands(bool) override { return true; }
  bool mDependsOnGel(const GelSpots*) override { return false; }
  std::string mGetMethodName() const override { return {}; }
  void mRemapOperandIds(int64_t, int64_t) override {}
  void mGetDescriptionText(std::vector<std::string>&) const override {}
  void mEvaluate() override {}
};

// The helpers chain together: quantities builds an experiment with predictable values, open_with
// takes a report through its options panel, and exported_body reads the export back as rows.
// spots_by_ssp then leads from a printed row back to its master spot, whatever order the rows were
// sorted in.
class QuantityTableReportTest : public exptest::ExperimentReportTest {
 protected:
  // The members hold bare pointers to items that gspItems_ owns. They are cleared before the base
  // class takes the experiment down, so no member is left pointing at an item once this fixture's
  // own fields are destroyed. A test that failed before making an experiment has no set_.
  void TearDown() override {
    if (set_)
      for (int m = 1; m <= set_->mUsedMemberCount(); ++m)
        if (MatchSetMember* member = set_->mGetMember(m)) member->m_gspItem = nullptr;
    ExperimentReportTest::TearDown();
  }
  // Gel spots items for the members, named "gel 1" ... as their files.
  void name_members(MatchSet& set) {
    // Members count from 1. Index 0 is the master, which gets no item here.
    for (int m = 1; m <= set.mUsedMemberCount(); ++m) {
      gspItems_.push_back(
          std::make_unique<WsGspFileItem>(CTX_SUB_MEMBER_GAUSSIAN, dir.root(), "gel " + std::to_string(m)));
      set.mGetMember(m)->m_gspItem = gspItems_.back().get();
    }
  }
  // Owns the items behind the members' m_gspItem. The vector may grow while name_members runs,
  // since only the unique_ptrs move and the items keep their addresses.
  std::vector<std::unique_ptr<WsGspFileItem>> gspItems_;

  // Members whose quantities take 40 values, so that ratios and trends
  // tie; SSP numbers in an order of their own, DSN numbers shared by six
  // spots each, Mr and pI values shared too, one Mr standard.
  MatchSet& quantities(int members, int spots) {
    MatchSet& set = experiment(members, spots);
    GelSpots* master = set.mGetGelSpots(0);
    for (int i = 0; i < spots; ++i) {
      // Multiplying by the prime 7919 modulo the spot count shuffles the numbers without repeating
      // one, as long as the count is not a multiple of 7919. With 3,000 spots, spots 0, 1 and 2
      // get 1001, 2920 and 1839, so the SSP order differs from the index order.
      master->sspnum[i] = 1001 + (i * 7919) % spots;
      // With 3,000 spots there are 500 different DSN numbers, and spot 500 shares number 1 with
      // spot 0. Fewer than six spots would make the divisor zero, so it falls back to 1 and they
      // all share one number.
      master->dsn[i] = 1 + i % (spots / 6 > 0 ? spots / 6 : 1);
      // Mr runs through 97 values from 10 to 106, and pI below through 11 values from 3.0 to 8.0
      // in steps of 0.5.
      master->Mr[i] = float(10 + i % 97);
      master->pI[i] = float(3.0 + (i % 11) * 0.5);
      // Quantities run from 50 to 2000 in steps of 50. Spot 0 has 50 * 14 = 700 in gel 1 and 50 *
      // 27 = 1350 in gel 2. Spots whose indices differ by 40 have the same quantity in every gel,
      // since 7 * 40 is a multiple of 40, and so the same ratios and trend. The parameter hides
      // the fixture's spots(), hence this->.
      for (int m = 1; m <= members; ++m) this->spots(m)->bstdpm[spot_of(m, i)] = float(50 * (1 + (i * 7 + m * 13) % 40));
    }
    // One marked spot is enough to make the sorts by Mr and pI available in the options panel; the
    // panel test further down clears the mark to see them disabled.
    master->set[0] |= GSP_MR_MARKER;
    return set;
  }
  // The report made with the options and opened through its panel's Done.
  TableReport* open_with(MatchSet& set, const QuantityTableReportOptions& options,
                    std::function<void(TableReport*)> beforeDone = nullptr) {
    // The options go in before the report is opened so that the panel starts from them, and the
    // panel's handler is registered before mOpen because the panel runs inside that call.
    auto* report = new TableReport(&set, kCmdQuantityTableReport);
    report->mApplyOptions(options);
    when_panel_runs(report, [report, beforeDone] {
      // Runs while the panel is up and before Done is queued, which is the moment to take its
      // picture or change a control.
      if (beforeDone) beforeDone(report);
      queue(report->panel, QTR_ID_DONE);
    });
    CReport* opened = CReport::mOpen(report);
    settle();
    // The cast holds because the report handed to mOpen is a TableReport, and a null result stays
    // null, so callers test the pointer before they use it.
    return static_cast<TableReport*>(opened);
  }
  // The exported body rows: those after the column headings, the footer
  // left out; the headings in headings.
  std::vector<Row> exported_body(CReport* r, Row* headings, std::string* why) {
    // The file name is the same for every export, so a later export in one test takes the place of
    // the earlier one. The reason for a failed read ends up in why, which callers use to skip the
    // test.
    const auto rows = exported_rows(r, dir.path("table.csv"), why);
    std::vector<Row> body;
    std::size_t at = 0;
    while (at < rows.size() && (rows[at].empty() || rows[at][0] != "SSP")) ++at;
    // No heading row means no body: the result is empty and headings keeps what it had. The search
    // above tests for an empty row first, since a blank line has no first cell to compare.
    if (at == rows.size()) return body;
    *headings = rows[at];
    // The last row is the footer, so the loop stops one short. With 10 rows and the headings at
    // index 3, the body is rows 4 to 8.
    for (std::size_t i = at + 1; i + 1 < rows.size(); ++i) body.push_back(rows[i]);
    return body;
  }
  // The master spot of each SSP text.
  static std::map<std::string, int> spots_by_ssp(MatchSet& set) {
    // Relies on the SSP texts being distinct, as quantities makes the numbers; of two spots with
    // the same text the later one would replace the earlier.
    std::map<std::string, int> out;
    GelSpots* master = set.mGetGelSpots(0);
    for (int i = 0; i < master->totspots; ++i) out[master->mGetSspText(i)] = i;
    return out;
  }
};

// ---- the table, cell for cell ----

TEST_F(QuantityTableReportTest, ThreeThousandSpotsOfTwentyGelsExportTheSourcesTextsInEverySortOrder) {
  // The sanitized build checks the same table of a third as many spots,
  // sorted and exported the same ways: the whole table takes it minutes.
  constexpr int kMembers = 20, kSpots = GV_ADDRESS_SANITIZER ? 1000 : 3000;
  MatchSet& set = quantities(kMembers, kSpots);
  // Two members miss a spot: excluded, their cells are empty.
  unmatch(4, 17);
  // With 3,000 spots this is spot 2500, and with 1,000 it is spot 833.
  unmatch(9, kSpots * 5 / 6);
  // This source serves just to learn the operand ids, which the options and the oracle need before
  // they are set up. Operands count from 0, so at(2) is the third gel and at(5) the sixth.
  SpotQuanSource names(&set);
  names.mUseGelOperands(SpotQuanConfig());
  const int64_t ratioOperand = names.mGetOperands().at(2).m_id;
  const int64_t sortOperand = names.mGetOperands().at(5).m_id;

  // What the source says of every spot, as the report is asked to show it.
  SpotQuanSource oracle(&set);
  // The oracle is configured by hand to match what the report is asked for: coloured gels, missing
  // spots excluded, ratios to the third gel, and a trend. If the options below change, this has to
  // change with them, or each row will mismatch.
  SpotQuanConfig colours;
  colours.m_colorize = 1;
  oracle.mUseGelOperands(colours);
  oracle.m_unmatMethod = QTR_RULE_EXCLUDE;
  oracle.m_refOperand = ratioOperand;
  oracle.m_trend = true;
  SpotQuanTableList tables;
  // Looks tables up by spot, so it does not matter that the sort below puts the list in another
  // order. The tables stay owned by the list, which must outlive this map.
  std::map<int, const SpotQuanTable*> table_of;
  for (int s = 0; s < kSpots; ++s) table_of[s] = oracle.mAddSpotTable(tables, s);
  tables.mSortByTrend(0, false);  // works the trends out
  const std::map<std::string, int> spot_of_ssp = spots_by_ssp(set);
  GelSpots* master = set.mGetGelSpots(0);
  // The spot list's order: ties keep it.
  std::unique_ptr<MatchSetSpotList> listed = set.mListMasterSpots(kMsetSpotValidBit, MSET_LIST_MATCHED_ANY);
  // The position of each spot in the spot list, by which rows with equal keys are checked. It is
  // kept apart from the spot index so that the test does not assume that the two orders agree.
  std::map<int, int> place;
  for (std::size_t k = 0; k < listed->m_indices.size(); ++k) place[listed->m_indices[k]] = int(k);

  // The exact key of a spot (the texts round: two keys may print alike).
  const struct {
    const char* name;
    int32_t key;
    // What the options ask for. keyDescending below is the order the rows must really come in; the
    // two differ for the trend, which is asked for as descending and is still expected to ascend.
    bool descending;
    // Gives the unrounded value: ratios of 1.001 and 1.004 both print as "1.00", yet their order
    // matters. The ratio case reads operand index 5, the same gel whose id goes into sortOperand.
    std::function<double(int)> key_of;
    bool keyDescending;
  } cases[] = {
      {"SSP", QTR_SORT_SSP, false, [&](int s) { return double(master->sspnum[s]); }, false},
      {"DSN", QTR_SORT_DSN, false, [&](int s) { return double(master->dsn[s]); }, false},
      {"Mr, decreasing", QTR_SORT_MR, true, [&](int s) { return double(master->Mr[s]); }, true},
      {"pI", QTR_SORT_PI, false, [&](int s) { return double(master->pI[s]); }, false},
      {"ratio, decreasing", QTR_SORT_RATIO, true,
       [&](int s) { return double(table_of.at(s)->mGetCell(0, 5, 0).m_ratio); }, true},
      // The trend ascends whatever "Increasing" says.
      {"trend", QTR_SORT_TREND, true, [&](int s) { return double(table_of.at(s)->m_trend); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh initial options and a new report, so no sort setting carries
    // over from the case before.
    QuantityTableReportOptions o = quantity_table_initial_options(set);
    o.dsnColumn = o.mrPiColumns = o.trendColumn = o.ratioColumn = true;
    o.ratioOperand = ratioOperand;
    o.sortKey = c.key;
    o.descending = c.descending ? 1 : 0;
    o.sortOperand = sortOperand;
    TableReport* r = open_with(set, o);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->mRowCount(), kSpots);
    // Mr, pI and Trend, then a quantity and a ratio for each gel: 3 + 2 * 20 = 43. SSP and DSN
    // stand outside the body columns, so the exported rows below are two cells wider, 45.
    ASSERT_EQ(r->mBodyColumnCount(), 3 + 2 * kMembers);
    Row headings;
    std::string why;
    const std::vector<Row> body = exported_body(r, &headings, &why);
    // Skips just when the reader gave a reason. An empty body without a reason goes on and fails
    // the size check below.
    if (body.empty() && !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(body.size(), std::size_t(kSpots));
    ASSERT_EQ(headings.size(), std::size_t(2 + 3 + 2 * kMembers));
    EXPECT_EQ(Row(headings.begin(), headings.begin() + 5), (Row{"SSP", "DSN", "Mr", "pI", "Trend"}));
    // Five leading columns, then pairs: gel e has its quantity at 5 + 2 * e and its ratio one
    // further on. For the fourth gel, e is 3 and the columns are 11 and 12.
    for (int e = 0; e < kMembers; ++e) {
      EXPECT_EQ(headings[std::size_t(5 + 2 * e)], oracle.mGetOperandName(e));
      EXPECT_EQ(headings[std::size_t(6 + 2 * e)], "Ratio");
    }
    // The counters take in every bad row, while the messages stop after three of each kind, so a
    // table that is wrong throughout does not flood the log with thousands of rows.
    int mismatches = 0, misordered = 0, ties = 0;
    double lastKey = 0;
    // -1 stands for no previous row, so the first row is not compared with the initial lastKey of
    // 0.
    int lastSpot = -1;
    for (std::size_t j = 0; j < body.size(); ++j) {
      const Row& row = body[j];
      ASSERT_EQ(row.size(), headings.size()) << "row " << j;
      // The row's own SSP text tells which spot it shows, so the cells are checked independently
      // of whether the row is in the right place.
      auto found = spot_of_ssp.find(row[0]);
      ASSERT_NE(found, spot_of_ssp.end()) << row[0];
      const int s = found->second;
      const SpotQuanTable& t = *table_of.at(s);
      char text[32];
      // Built in the order of the headings, since the whole row is compared at once: SSP, DSN, Mr,
      // pI and trend, then the pairs.
      Row want = {master->mGetSspText(s), master->mGetDsnText(s)};
      std::snprintf(text, sizeof text, "%.2f", double(master->Mr[s]));
      want.push_back(text);
      std::snprintf(text, sizeof text, "%.2f", double(master->pI[s]));
      want.push_back(text);
      want.push_back(t.mTrendText(0));
      for (int e = 0; e < kMembers; ++e) {
        want.push_back(t.mColumnText(e, kQtrDefaultSaturatedText, kQtrDefaultMissingText));
        want.push_back(t.mRatioText(0, e, 0));
      }
      if (row != want && ++mismatches <= 3) ADD_FAILURE() << "row " << j << ": " << testing::PrintToString(row);
      // The order: keys in turn, equal keys in the spot list's order.
      const double key = c.key_of(s);
      // A key may equal the one before it without breaking the order; such a pair goes on to the
      // tie check, where the earlier row must also come earlier in the spot list. Exact comparison
      // of doubles works because tied spots get their keys from the same inputs.
      if (lastSpot >= 0) {
        if ((c.keyDescending ? key > lastKey : key < lastKey) && ++misordered <= 3)
          ADD_FAILURE() << "row " << j << ": " << key << " after " << lastKey;
        if (key == lastKey) {
          // Counts neighbouring rows with equal keys. Sorted by DSN, 3,000 rows with 500 different
          // numbers give 2,500 of them.
          ++ties;
          if (place[lastSpot] > place[s] && ++misordered <= 3)
            ADD_FAILURE() << "row " << j << ": equal keys out of the spot list's order";
        }
      }
      lastKey = key, lastSpot = s;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(misordered, 0);
    // SSP numbers are all different, so that case has no ties to count. The others need plenty, or
    // the check of the order among equal keys would prove nothing.
    if (c.key != QTR_SORT_SSP) {
      EXPECT_GT(ties, 100) << "the data must make equal keys";
    }
    // The two missing spots' cells are empty.
    if (c.key == QTR_SORT_SSP) {
      for (const Row& row : body) {
        const int s = spot_of_ssp.at(row[0]);
        if (s == 17) {
          // Member 4 is operand 3, so its quantity is in column 5 + 2 * 3 = 11.
          EXPECT_EQ(row[5 + 2 * 3], "");
        }
        if (s == 2500) {
          EXPECT_EQ(row[5 + 2 * 8], "");
        }
      }
    }
    // The report goes before the next case opens another one on the same experiment.
    delete r;
  }
}

TEST_F(QuantityTableReportTest, ThreeGelsWithRatioAndTrendGiveSevenColumnsAndTheHeadingLines) {
  MatchSet& set = quantities(3, 30);
  // Without these items the headings could not be checked as "gel 1" to "gel 3".
  name_members(set);
  SpotQuanSource names(&set);
  names.mUseGelOperands(SpotQuanConfig());
  QuantityTableReportOptions o = quantity_table_initial_options(set);
  o.trendColumn = o.ratioColumn = true;
  o.ratioOperand = names.mGetOperands().at(1).m_id;
  o.sortKey = QTR_SORT_TREND;
  TableReport* r = open_with(set, o);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->mBodyColumnCount(), 7);
  // A quantity and its ratio. With one named column in front, gel 2 has its quantity in body
  // column 3 and its ratio in column 4, and three gels make 1 + 3 * 2 = 7 columns.
  EXPECT_EQ(r->mColumnsPerOperand(), 2);
  EXPECT_EQ(r->mNamedColumnCount(), 1);
  const Row want = {"Trend", "gel 1", "Ratio", "gel 2", "Ratio", "gel 3", "Ratio"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r->mGetColumnHeading(i), want[std::size_t(i)]) << i;
  // Seven columns have indices 0 to 6, so 7 is the first one out of range; it gives a fixed text
  // rather than an empty one.
  EXPECT_EQ(r->mGetColumnHeading(7), "<unknown>");
  EXPECT_EQ(r->mSortedByLine(), "sorted by:Trend");
  EXPECT_EQ(r->mRatioLine(), "Ratio based on:gel 2");
  // The ratio of the denominator to itself is one.
  EXPECT_EQ(r->mCellText(0, 4, nullptr), "1.00");
}

TEST_F(QuantityTableReportTest, ReplicateGroupsShowCountAndCvAndColourTheirCells) {
  MatchSet& set = quantities(4, 20);
  // Groups are numbered from 1 in the order they are added: "control" is 1 and "treated" is 2, the
  // numbers given to the members below.
  std::snprintf(set.mAddGroup()->m_name, kMsetGroupNameSize, "%s", "control");
  std::snprintf(set.mAddGroup()->m_name, kMsetGroupNameSize, "%s", "treated");
  set.mSetMemberReplGroup(1, 1);
  set.mSetMemberReplGroup(2, 1);
  set.mSetMemberReplGroup(3, 2);
  set.mSetMemberReplGroup(4, 2);
  QuantityTableReportOptions o = quantity_table_initial_options(set);
  o.configuration = QTR_CONFIG_GROUPS;
  o.groupCount = o.groupCv = true;
  TableReport* r = open_with(set, o);
  ASSERT_NE(r, nullptr);
  // Each group takes three columns, quantity, N and CV, so two groups make six. For the first
  // group these are columns 0, 1 and 2.
  ASSERT_EQ(r->mBodyColumnCount(), 6);
  const Row want = {"control", "N", "CV", "treated", "N", "CV"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r->mGetColumnHeading(i), want[std::size_t(i)]) << i;
  for (int row = 0; row < r->mRowCount(); ++row) {
    // No spot is unmatched here, so both members of the group count in every row.
    EXPECT_EQ(r->mCellText(row, 1, nullptr), "2") << row;
    const std::string cv = r->mCellText(row, 2, nullptr);
    // Must come before the two checks below: with a shorter text, size() - 3 would wrap round to a
    // huge index. In "12.3%", the character third from the end is the point.
    ASSERT_GE(cv.size(), 3u);
    EXPECT_EQ(cv.back(), '%') << cv;
    EXPECT_EQ(cv[cv.size() - 3], '.') << "one decimal: " << cv;
  }
  // Each group's quantity cells take its colour, their text its contrast.
  int fill = 0;
  r->mCellText(0, 0, &fill);
  // 201 is what the next test expects for a gel in no group, so any other value means that the
  // group's colour was applied.
  EXPECT_NE(fill, 201);
  bool found = false;
  // Finds the laid-out cell by its index, which holds the spot in the bits above 16 and the body
  // column plus 2 below them. The spot is widened to ReportCellIndex before the shift. Cells that
  // are not text give null from the cast and are passed over.
  for (const auto& cell : r->mCurrentPage()->m_cells) {
    auto* text = dynamic_cast<CReportTextCell*>(cell.get());
    if (!text || text->m_index != ((ReportCellIndex(r->mRowSpot(0)) << 16) + 2)) continue;
    found = true;
    EXPECT_EQ(text->m_colour, uint32_t(fill));
    EXPECT_EQ(text->m_text_colour, uint32_t(skel_contrast_color(fill)));
    EXPECT_NE(text->m_flags & REPORT_CELL_RIGHT, 0u);
  }
  // Without this the test would pass when no cell had the index, because the checks inside the
  // loop would not run.
  EXPECT_TRUE(found);
}

TEST_F(QuantityTableReportTest, AGelOfTheDefaultColourAndTheMissingRulesKeepTheBodysLook) {
  MatchSet& set = quantities(3, 12);
  // Gels 1 and 2 are coloured by their group; gel 3, in none, is not.
  std::snprintf(set.mAddGroup()->m_name, kMsetGroupNameSize, "%s", "control");
  set.mSetMemberReplGroup(1, 1);
  set.mSetMemberReplGroup(2, 1);
  unmatch(3, 4);
  // The three cases show when the text counts: Exclude ignores "-1.0" and leaves the cell empty,
  // Specify with an empty text falls back to "-1.0", and Specify with "-9" shows just that.
  const struct {
    int32_t rule;
    const char* text;
    const char* shown;
  } rules[] = {{QTR_RULE_EXCLUDE, "-1.0", ""}, {QTR_RULE_SPECIFY, "", "-1.0"}, {QTR_RULE_SPECIFY, "-9", "-9"}};
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule.shown);
    QuantityTableReportOptions o = quantity_table_initial_options(set);
    o.missingRule = rule.rule;
    o.missingText = rule.text;
    TableReport* r = open_with(set, o);
    ASSERT_NE(r, nullptr);
    // The rows are sorted, so the row of spot 4 has to be looked up; -1 means that it is not in
    // the table.
    int row = -1;
    for (int j = 0; j < r->mRowCount(); ++j)
      if (r->mRowSpot(j) == 4) row = j;
    ASSERT_GE(row, 0);
    int fill = 0;
    EXPECT_EQ(r->mCellText(row, 2, &fill), rule.shown);
    // The missing cell belongs to gel 3, which is in no group, so it reports the default colour.
    // Column 0 in the same row belongs to a grouped gel and must not.
    EXPECT_EQ(fill, 201);
    r->mCellText(row, 0, &fill);
    EXPECT_NE(fill, 201);
    // The same index as in the groups test, here for body column 2, hence the second 2. The
    // default colour is not painted as such: the cell takes the fill and text colour of the
    // style's body.
    for (const auto& cell : r->mCurrentPage()->m_cells) {
      auto* text = dynamic_cast<CReportTextCell*>(cell.get());
      if (!text || text->m_index != ((ReportCellIndex(r->mRowSpot(row)) << 16) + 2 + 2)) continue;
      EXPECT_EQ(text->m_colour, r->mStyle().bodyFill);
      EXPECT_EQ(text->m_text_colour, r->mStyle().bodyTextColour);
    }
    delete r;
  }
}

TEST_F(QuantityTableReportTest, TheAnnotationColumnShowsTheCategorysEntryCutTo127) {
  MatchSet& set = quantities(2, 10);
  auto store = std::make_unique<Annotations>();
  auto category = std::make_unique<Category>();
  category->name = "Protein";
  GelSpots* master = set.mGetGelSpots(0);
  // The entry is stored under the spot's SSP number; the report has to go from spot to number to
  // find it.
  category->entries[master->sspnum[0]] = "Albumin";
  category->entries[master->sspnum[1]] = std::string(200, 'k');
  store->categories.push_back(std::move(category));
  set.m_annotStore = std::move(store);
  QuantityTableReportOptions o = quantity_table_initial_options(set);
  o.annotationColumn = true;
  // Written in lower case on purpose: the lookup ignores case, and the heading checked below takes
  // the category's own spelling.
  o.categoryName = "protein";
  TableReport* r = open_with(set, o);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->mNamedColumnCount(), 1);
  EXPECT_EQ(r->mGetColumnHeading(0), "Protein");
  // Collected by spot, because the rows come in SSP order and not in index order.
  std::map<int, std::string> shown;
  for (int j = 0; j < r->mRowCount(); ++j) shown[r->mRowSpot(j)] = r->mCellText(j, 0, nullptr);
  EXPECT_EQ(shown[0], "Albumin");
  EXPECT_EQ(shown[1], std::string(127, 'k'));
  EXPECT_EQ(shown[2], "");
  // A category that is gone takes its column with it.
  o.categoryName = "Glycans";
  delete r;
  r = open_with(set, o);
  ASSERT_NE(r, nullptr);
  // The option is still on, but with no such category the report opens without the column instead
  // of failing.
  EXPECT_EQ(r->mNamedColumnCount(), 0);
}

// ---- the options panel ----

class QuantityTablePanel : public QuantityTableReportTest {
 protected:
  // The panel shown without a run, with the options.
  std::unique_ptr<QuantityTableReportPanel> shown(MatchSet& set, const QuantityTableReportOptions& o) {
    // The names are filled in from the options before the panel is shown. It is opened modeless so
    // that control comes back here and the test can press controls itself; the caller owns the
    // panel and its destruction ends it.
    auto p = std::make_unique<QuantityTableReportPanel>(&set);
    p->mShowOperandNames(o);
    p->mShow(PNL_OPEN_MODELESS);
    settle();
    return p;
  }
  // Delivers the action event straight to the panel's record, so its handler has run by the time
  // the next line checks the result.
  static void press(QuantityTableReportPanel* p, int32_t ident) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, ident);
  }
  // Does what a click does in two steps: the control's state changes first, then the action is
  // delivered, since the panel's rules run on the action and read the state.
  static void set_box(QuantityTableReportPanel* p, int32_t ident, bool on) {
    p->mSetChecked(ident, on);
    press(p, ident);
  }
};

TEST_F(QuantityTablePanel, TheControlsFollowTheExperimentAndTheOptions) {
  MatchSet& set = quantities(3, 12);
  using Options = QuantityTableReportOptions;
  const struct {
    const char* name;
    // Changes the experiment and the options before the panel is made, so each case tests what the
    // panel makes of a given start, not of a click.
    std::function<void(MatchSet&, Options&)> given;
    std::vector<std::pair<int32_t, bool>> enabled;  // control, enabled
    std::vector<std::pair<int32_t, bool>> checked;  // control, checked
    // Looks at the panel's own copy of the options, to see that a choice which is not possible was
    // taken back there too and not just greyed out. It is null for cases that concern the controls
    // alone.
    std::function<bool(const Options&)> holds;
  } cases[] = {
      {"no analysis sets: all matched spots",
       [](MatchSet&, Options& o) { o.spotChoice = QTR_SPOTS_IN_SET; },
       {{QTR_ID_IN_SET, false}, {QTR_ID_SET_NAME, false}, {QTR_ID_SET_PICK, false}},
       {{QTR_ID_ALL_MATCHED, true}},
       [](const Options& o) { return o.spotChoice == QTR_SPOTS_MATCHED; }},
      {"an analysis set chosen",
       [](MatchSet& e, Options& o) {
         // The manager must exist before the set, which takes it as its owner. The experiment
         // keeps it by its base type, so it is cast back to reach mAddSet.
         e.m_analysisSets = std::make_unique<AnalysisSetManager>(&e);
         auto* m = static_cast<AnalysisSetManager*>(e.m_analysisSets.get());
         m->mAddSet(std::make_unique<PickedSet>(m, "Rising"));
         o.spotChoice = QTR_SPOTS_IN_SET;
         o.analysisSetName = "Rising";
       },
       {{QTR_ID_IN_SET, true}, {QTR_ID_SET_NAME, true}, {QTR_ID_SET_PICK, true}},
       {{QTR_ID_IN_SET, true}, {QTR_ID_ALL_MATCHED, false}},
       [](const Options& o) { return o.spotChoice == QTR_SPOTS_IN_SET; }},
      {"no replicate groups: groups become gels",
       [](MatchSet&, Options& o) { o.configuration = QTR_CONFIG_GROUPS; },
       {{QTR_ID_GROUPS, false}, {QTR_ID_CLASSES, false}, {QTR_ID_GROUP_FRAME, false}},
       {{QTR_ID_GELS, true}, {QTR_ID_GROUPS, false}},
       [](const Options& o) { return o.configuration == QTR_CONFIG_GELS && !o.groupCount; }},
      {"groups",
       [](MatchSet& e, Options& o) {
         std::snprintf(e.mAddGroup()->m_name, kMsetGroupNameSize, "%s", "control");
         e.mSetMemberReplGroup(1, 1);
         o.configuration = QTR_CONFIG_GROUPS;
         o.groupCount = true;
       },
       {{QTR_ID_GROUPS, true}, {QTR_ID_GROUP_FRAME, true}},
       {{QTR_ID_GROUPS, true}, {QTR_ID_GROUP_COUNT, true}},
       [](const Options& o) { return o.configuration == QTR_CONFIG_GROUPS && o.groupCount; }},
      {"gels: no group columns",
       [](MatchSet&, Options& o) { o.groupCount = o.groupCv = true; },
       {{QTR_ID_GROUP_FRAME, false}},
       {{QTR_ID_GROUP_COUNT, false}, {QTR_ID_GROUP_CV, false}},
       [](const Options& o) { return !o.groupCount && !o.groupCv; }},
      {"not normalised",
       [](MatchSet&, Options& o) { o.normalize = true; },
       {{QTR_ID_NORMALIZE, false}},
       {{QTR_ID_NORMALIZE, false}},
       [](const Options& o) { return !o.normalize; }},
      {"normalised",
       [](MatchSet& e, Options& o) {
         e.m_norm_method = MSET_NORM_VALID_SPOTS;
         o.normalize = true;
       },
       {{QTR_ID_NORMALIZE, true}},
       {{QTR_ID_NORMALIZE, true}},
       [](const Options& o) { return o.normalize; }},
      {"the rule texts only for Specify",
       [](MatchSet&, Options& o) { o.saturatedRule = QTR_RULE_SPECIFY; },
       {{QTR_ID_SATURATED_TEXT, true}, {QTR_ID_MISSING_TEXT, false}},
       {{QTR_ID_SATURATED_SPECIFY, true}, {QTR_ID_MISSING_EXCLUDE, true}},
       nullptr},
      {"no ratio column: no ratio name, no sort by ratio",
       [](MatchSet&, Options&) {},
       {{QTR_ID_RATIO_NAME, false}, {QTR_ID_SORT_RATIO, false}, {QTR_ID_SORT_OPERAND_NAME, false}},
       {{QTR_ID_SORT_SSP, true}, {QTR_ID_INCREASING, true}},
       nullptr},
      {"sorted by ratio, decreasing",
       [](MatchSet&, Options& o) {
         o.ratioColumn = true;
         o.sortKey = QTR_SORT_RATIO;
         o.descending = 1;
       },
       {{QTR_ID_RATIO_NAME, true}, {QTR_ID_SORT_RATIO, true}, {QTR_ID_SORT_OPERAND_NAME, true}},
       {{QTR_ID_SORT_RATIO, true}, {QTR_ID_INCREASING, false}},
       nullptr},
      {"no DSN numbers, no standards",
       [](MatchSet& e, Options&) {
         // Undoes what quantities set up: zero stands for no DSN number, and the complement clears
         // the marker bit while keeping the spot's other flags.
         GelSpots* m = e.mGetGelSpots(0);
         for (int i = 0; i < m->totspots; ++i) m->dsn[i] = 0, m->set[i] &= ~uint32_t(GSP_MR_MARKER);
       },
       {{QTR_ID_SORT_DSN, false}, {QTR_ID_SORT_MR, false}, {QTR_ID_SORT_PI, false}},
       {},
       nullptr},
      {"DSN numbers and an Mr standard",
       [](MatchSet&, Options&) {},
       {{QTR_ID_SORT_DSN, true}, {QTR_ID_SORT_MR, true}, {QTR_ID_SORT_PI, true}},
       {},
       nullptr},
      {"no annotations",
       [](MatchSet&, Options& o) { o.annotationColumn = true; },
       {{QTR_ID_ANNOTATION, false}, {QTR_ID_CATEGORY_NAME, false}, {QTR_ID_CATEGORY_PICK, false}},
       {},
       nullptr},
      {"annotations, the column off",
       [](MatchSet& e, Options&) {
         // The button that picks a category is enabled although the column is off; the name field
         // is not.
         auto store = std::make_unique<Annotations>();
         store->categories.push_back(std::make_unique<Category>());
         store->categories.back()->name = "Protein";
         e.m_annotStore = std::move(store);
       },
       {{QTR_ID_ANNOTATION, true}, {QTR_ID_CATEGORY_NAME, false}, {QTR_ID_CATEGORY_PICK, true}},
       {{QTR_ID_ANNOTATION, false}, {QTR_ID_GRIDLINES, true}, {QTR_ID_COLOURED, true}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new experiment for each case, because given may add groups, sets or annotations that would
    // change the cases after it.
    MatchSet& e = quantities(3, 12);
    Options o = quantity_table_initial_options(e);
    c.given(e, o);
    auto p = shown(e, o);
    for (auto [ident, on] : c.enabled) EXPECT_EQ(p->mIsEnabled(ident), on) << ident;
    for (auto [ident, on] : c.checked) EXPECT_EQ(p->mIsChecked(ident), on) << ident;
    // Calling an empty std::function would throw, so the cases without a check are passed over.
    if (c.holds) {
      EXPECT_TRUE(c.holds(p->m_options));
    }
    p.reset();
  }
  (void)set;
}

TEST_F(QuantityTablePanel, TheConfigurationResetsTheRatioAndUncheckingRatioTheSort) {
  MatchSet& set = quantities(3, 12);
  name_members(set);
  SpotQuanSource names(&set);
  names.mUseGelOperands(SpotQuanConfig());
  QuantityTableReportOptions o = quantity_table_initial_options(set);
  o.ratioColumn = true;
  // at(1) is gel 2 and at(2) is gel 3. Different gels are used so that the two name fields cannot
  // be mixed up unnoticed.
  o.ratioOperand = names.mGetOperands().at(1).m_id;
  o.sortKey = QTR_SORT_RATIO;
  o.sortOperand = names.mGetOperands().at(2).m_id;
  auto p = shown(set, o);
  EXPECT_STREQ(p->m_ratioName, "gel 2");
  EXPECT_STREQ(p->m_sortName, "gel 3");

  // Unchecking "Ratio to" while sorting by ratio sorts by SSP.
  set_box(p.get(), QTR_ID_RATIO, false);
  EXPECT_FALSE(p->m_options.ratioColumn);
  EXPECT_EQ(p->m_options.sortKey, QTR_SORT_SSP);
  EXPECT_TRUE(p->mIsChecked(QTR_ID_SORT_SSP));

  // A configuration radio forgets the ratio and sort operands at once.
  set_box(p.get(), QTR_ID_RATIO, true);
  // The ratio column has to be on again first, as the sort by ratio is available just with it.
  set_box(p.get(), QTR_ID_SORT_RATIO, true);
  EXPECT_EQ(p->m_options.sortKey, QTR_SORT_RATIO);
  // Gels is already the configuration in force, and pressing its radio still resets the ratio and
  // the sort.
  set_box(p.get(), QTR_ID_GELS, true);
  EXPECT_FALSE(p->m_options.ratioColumn);
  // 0 is the value for no operand chosen, which is what makes Done ask for one.
  EXPECT_EQ(p->m_options.ratioOperand, 0);
  EXPECT_EQ(p->m_options.sortOperand, 0);
  EXPECT_EQ(p->m_options.sortKey, QTR_SORT_SSP);
  EXPECT_STREQ(p->m_ratioName, "");
  EXPECT_STREQ(p->m_sortName, "");

  // "Increasing" is the negation of descending; the radios set the key.
  set_box(p.get(), QTR_ID_INCREASING, false);
  EXPECT_EQ(p->m_options.descending, 1);
  set_box(p.get(), QTR_ID_SORT_TREND, true);
  EXPECT_EQ(p->m_options.sortKey, QTR_SORT_TREND);
  set_box(p.get(), QTR_ID_MISSING_SPECIFY, true);
  EXPECT_EQ(p->m_options.missingRule, QTR_RULE_SPECIFY);
  EXPECT_TRUE(p->mIsEnabled(QTR_ID_MISSING_TEXT));
  set_box(p.get(), QTR_ID_ROUND, true);
  EXPECT_EQ(p->m_options.roundToInteger, 1);
}

TEST_F(QuantityTablePanel, DoneNamesTheFirstMissingChoiceAfterStoringTheTexts) {
  MatchSet& set = quantities(3, 12);
  using Options = QuantityTableReportOptions;
  const struct {
    std::function<void(Options&)> given;
    const char* message;
  } cases[] = {
      {[](Options& o) { o.spotChoice = QTR_SPOTS_IN_SET; }, "Please specify an analysis set."},
      {[](Options& o) { o.ratioColumn = true; }, "Please specify the ratio denominator."},
      {[](Options& o) { o.annotationColumn = true; }, "Please specify an annotation category."},
      {[](Options& o) {
         o.ratioColumn = true;
         // Any value but 0 gets past the question about the denominator, so the check goes on to
         // the sort operand, which is still unset.
         o.ratioOperand = 1;
         o.sortKey = QTR_SORT_RATIO;
       },
       "Please specify the ratio deniminator for the sort order."},
      {[](Options& o) {
         // Two choices are missing here, and just the first is named: the analysis set is checked
         // before the ratio.
         o.spotChoice = QTR_SPOTS_IN_SET;
         o.ratioColumn = true;
       },
       "Please specify an analysis set."},
  };
  // The set and the annotations make every choice possible.
  set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
  // Without a set or a category, the panel would take these choices back when it is shown, and
  // there would be nothing left to complain about.
  auto* m = static_cast<AnalysisSetManager*>(set.m_analysisSets.get());
  m->mAddSet(std::make_unique<PickedSet>(m, "Rising"));
  auto store = std::make_unique<Annotations>();
  store->categories.push_back(std::make_unique<Category>());
  store->categories.back()->name = "Protein";
  set.m_annotStore = std::move(store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Options o = quantity_table_initial_options(set);
    o.title = "Checked first";
    c.given(o);
    auto p = shown(set, o);
    commands.alerts.clear();
    // Puts the options back exactly as the case gave them, whatever showing the panel changed, so
    // that mCheckOptions is tested on its own.
    p->m_options = o;
    EXPECT_FALSE(p->mCheckOptions());
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, c.message);
    EXPECT_EQ(commands.alerts[0].detail, "");
  }
  // Done stores the texts before it checks.
  Options o = quantity_table_initial_options(set);
  o.ratioColumn = true;
  o.title = "Checked first";
  auto p = shown(set, o);
  commands.alerts.clear();
  // Goes through the button this time and not through mCheckOptions, to see the order of storing
  // and checking.
  press(p.get(), QTR_ID_DONE);
  // The title has reached the experiment although the check refused to close the panel.
  EXPECT_EQ(set.m_report_title, "Checked first");
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Please specify the ratio denominator.");
}

// ---- Reformat Report ----

TEST_F(QuantityTableReportTest, AReportThatCannotBeMadeAgainKeepsItsTableAndSaysWhy) {
  MatchSet& set = quantities(3, 12);
  set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
  auto* m = static_cast<AnalysisSetManager*>(set.m_analysisSets.get());
  auto picked = std::make_unique<PickedSet>(m, "Unmatched");
  // The spot goes in while the test still holds the set, which is then moved into the manager.
  picked->mAddSpot(5);
  AnalysisSet* unmatched = m->mAddSet(std::move(picked));
  TableReport* r = open_with(set, quantity_table_initial_options(set));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->mRowCount(), 12);

  // The set's one spot loses its matches: the set lists nothing.
  for (int member = 1; member <= 3; ++member) unmatch(member, 5);
  const struct {
    const char* name;
    const char* set;
    const char* detail;
  } cases[] = {{"a set without matched spots", "Unmatched", "There are no spots in the Analysis Set."},
               {"a set that is gone", "Gone", "There are no spots in the Analysis Set."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    commands.alerts.clear();
    const std::string name = c.set;
    // Registered before mReformat, which runs the panel again. The name is captured by value, as a
    // string of its own.
    when_panel_runs(r, [r, name] {
      auto* p = static_cast<QuantityTableReportPanel*>(r->panel);
      p->m_options.spotChoice = QTR_SPOTS_IN_SET;
      p->m_options.analysisSetName = name;
      // The text field gets the name as well as the option, because Done stores the panel's texts
      // before it checks them; with the field left empty, the name would be lost.
      std::snprintf(p->m_setName, sizeof p->m_setName, "%s", name.c_str());
      queue(p, QTR_ID_DONE);
    });
    r->mReformat();
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, "Unable to print report");
    EXPECT_EQ(commands.alerts[0].detail, c.detail);
    // A failed Reformat has to leave both halves alone: the rows already made, and the options
    // they were made with, still all matched spots and not the set asked for.
    EXPECT_EQ(r->mRowCount(), 12) << "the table as it was";
    EXPECT_EQ(r->mOptions().spotChoice, QTR_SPOTS_MATCHED);
    // It is laid out and exported from what it holds.
    Row headings;
    std::string why;
    const std::vector<Row> body = exported_body(r, &headings, &why);
    if (!why.empty()) GTEST_SKIP() << why;
    // The export takes the rows the report holds. Listing the spots again would leave out spot 5,
    // which no longer has a match.
    EXPECT_EQ(body.size(), 12u);
  }
  (void)unmatched;
}

// ---- paper and pictures ----

TEST_F(QuantityTableReportTest, APrintoutOnPdfRepeatsTheSspColumnAndHoldsTheHeaderAndFooter) {
  constexpr int kMembers = 24, kSpots = 150;
  MatchSet& set = quantities(kMembers, kSpots);
  name_members(set);
  // Two groups colour their gels' columns; the last two gels are in none.
  std::snprintf(set.mAddGroup()->m_name, kMsetGroupNameSize, "%s", "control");
  std::snprintf(set.mAddGroup()->m_name, kMsetGroupNameSize, "%s", "treated");
  // Gels 1 to 12 go to group 1 and gels 13 to 22 to group 2, which leaves 23 and 24 without a
  // colour.
  for (int m = 1; m <= kMembers - 2; ++m) set.mSetMemberReplGroup(m, int16_t(m <= kMembers / 2 ? 1 : 2));
  set.m_report_title = "Serum, week 3";
  set.m_researcher = "Ana Ruiz";
  set.m_institution = "Tovalin Laboratories";
  QuantityTableReportOptions o = quantity_table_initial_options(set);
  o.dsnColumn = true;
  // The picture is taken from the hook, since the panel is gone by the time open_with returns.
  TableReport* r = open_with(set, o, [](TableReport*) {
    plat::writePng(gvtest::testOutputPath("quantity_table_options.png"),
                   plat::headless::windowPixels(atest::top_panel()->window->win->handle));
  });
  ASSERT_NE(r, nullptr);
  settle();
  plat::writePng(gvtest::testOutputPath("quantity_table_window.png"),
                 plat::headless::windowPixels(r->m_window->mGetRecord()->window->win->handle));
  // On the screen: no title, heading or footer; the column headings and
  // the rows.
  const std::vector<std::string> screen = exptest::shown_texts(r);
  // std::count compares whole texts, so it finds a cell that is exactly this title and not one
  // that contains it.
  EXPECT_EQ(std::count(screen.begin(), screen.end(), "Serum, week 3"), 0);
  EXPECT_EQ(std::count(screen.begin(), screen.end(), "Quantitation Table"), 0);
  EXPECT_EQ(std::count(screen.begin(), screen.end(), "SSP"), 1);

  dialogs.pdf = gvtest::testOutputPath("quantity_table.pdf");
  // A file left from an earlier run would otherwise be read back as if this printout had worked.
  std::remove(dialogs.pdf.c_str());
  ASSERT_TRUE(r->mPrintAllPages());
  // The highest page the print dialog was offered; the file must turn out to have just as many.
  const int32_t pages = dialogs.asked.max_page;
  ASSERT_GT(pages, 2);
  // Comes after the printing, so that a machine without these tools still tests that the report
  // prints and runs to several pages.
  if (!exptest::have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
  EXPECT_EQ(exptest::pdf_pages(dialogs.pdf), pages);
  GelSpots* master = set.mGetGelSpots(0);
  const std::string first = exptest::pdf_text(dialogs.pdf, 1);
  for (const char* text : {"Serum, week 3", "Ana Ruiz; Tovalin Laboratories", "Quantitation Table", "sorted by:SSP",
                           "liver"})
    EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
  EXPECT_NE(first.find("page 1 of " + std::to_string(pages)), std::string::npos) << first;
  EXPECT_NE(first.find(master->mGetSspText(r->mRowSpot(0))), std::string::npos);
  // The table is wider than the page: the last gel's column continues on a
  // page of its own, whose rows start with the SSP and DSN columns again.
  EXPECT_EQ(first.find("gel 24"), std::string::npos);
  const std::string firstSsp = master->mGetSspText(r->mRowSpot(0));
  // A page counts when it has both the heading "gel 24" and the first row's SSP text, which makes
  // it the sideways continuation of the first rows. Pages with later rows may show the gel as well
  // but not that SSP, so the count must be one.
  int continued = 0;
  for (int page = 2; page <= pages; ++page) {
    const std::string text = exptest::pdf_text(dialogs.pdf, page);
    EXPECT_NE(text.find("SSP"), std::string::npos) << "page " << page;
    EXPECT_NE(text.find("DSN"), std::string::npos) << "page " << page;
    if (text.find("gel 24") != std::string::npos && text.find(firstSsp) != std::string::npos) ++continued;
  }
  EXPECT_EQ(continued, 1);
  const std::string last = exptest::pdf_text(dialogs.pdf, pages);
  // The last row of the table has to be on the last page, which shows that the printout was not
  // cut short.
  EXPECT_NE(last.find(master->mGetSspText(r->mRowSpot(kSpots - 1))), std::string::npos) << last;
}

}  // namespace
