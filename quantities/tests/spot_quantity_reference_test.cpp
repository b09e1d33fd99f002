// The spot quantity source beside NumPy: nine member gels in three
// replicate groups, seeded quantities with saturated and unmatched spots,
// every combination of averaging, saturated and unmatched methods and SD
// divisor; averaged cells, CVs, row maxima, trends and ratios to the second
// group are worked out again by quantities/tests/spot_quantity_reference.py
// from the member quantities and flags alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "quantities/spot_quantity_source.h"
#include "testing/python_runner.h"

namespace {

// Nine members over three groups give three gels to each group.
constexpr int kMembers = 9;
constexpr int kGroups = 3;
constexpr int kSpots = 50;
constexpr double kSaturatedShare = 0.12;
constexpr double kUnmatchedShare = 0.15;
constexpr double kRelative = 1e-6;
// Fields a cell gives the script back: value, count, CV, flags, ratio.
constexpr std::size_t kCellFields = 6;

// One combination of source settings; unbiased is 0 or 1 and goes to the script as the ddof of the
// SD.
struct Setting {
  int average, saturated, unmatched, unbiased;
};

// Keeps the member quantities and flags beside the gels, indexed by member and then spot, so that
// the script works from the inputs and not from anything the source computed.
class SpotQuanReferenceTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    // The fixed seed repeats the data from run to run. Another standard library may draw other
    // numbers, which does no harm to the comparison, since both sides get the same data.
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<float> quantity(1, 1000), background(0.5f, 5);
    std::bernoulli_distribution saturated(kSaturatedShare), unmatched(kUnmatchedShare);
    set_ = std::make_unique<MatchSet>(false);
    set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
    // Gel 0 is the master's; gels 1 to 9 belong to the members.
    set_->m_master->m_gsp = gel(0);
    values_.assign(kMembers, std::vector<float>(kSpots));
    saturated_.assign(kMembers, std::vector<int>(kSpots));
    unmatched_.assign(kMembers, std::vector<int>(kSpots));
    for (int m = 1; m <= kMembers; ++m) {
      GelSpots* gs = gel(m);
      gs->gel->min_detect_spot = background(rng);
      // Master spot i is matched to member spot order[i]. Because the order is shuffled, code that
      // read a member's quantity by the master's spot number would be caught.
      std::vector<int> order(kSpots);
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng);
      auto member = std::make_unique<MatchSetMember>(set_.get());
      member->m_gsp = gs;
      // The groups interleave: a column's members are not neighbours.
      member->m_replGroup = int16_t((m - 1) % kGroups + 1);
      const int number = set_->mAppendMember(std::move(member))->m_midx;
      SpotMatchList* list = set_->mGetMatchList(0, number, true);
      ASSERT_NE(list, nullptr);
      list->mResize(kSpots);
      const std::size_t k = std::size_t(m - 1);
      for (int i = 0; i < kSpots; ++i) {
        const int d = order[std::size_t(i)];
        gs->bstdpm[d] = quantity(rng);
        const bool s = saturated(rng), u = unmatched(rng);
        // The flag goes on the member's spot even when that spot stays unmatched; the flag must
        // then not reach the cell.
        if (s) gs->set[d] |= GSP_SATURATED;
        if (!u) list->mSetMatchBySymbol(i, d, 'a');
        // What the member's cell holds: the quantity, or the background.
        values_[k][std::size_t(i)] = u ? gs->gel->min_detect_spot : gs->bstdpm[d];
        // An unmatched cell shows the background and not a spot, so it counts as unmatched only,
        // whatever flag the spot has.
        saturated_[k][std::size_t(i)] = s && !u;
        unmatched_[k][std::size_t(i)] = u;
      }
    }
  }
  void TearDown() override {
    // The members and the master point into gels_, so the experiment is released first.
    set_.reset();
    gels_.clear();
    MatchMemoryTest::TearDown();
  }

  GelSpots* gel(int m) {
    GelSpotsPtr g(gsp_create());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_GE(g->mAllocSpotArrays(kSpots, 0), 0);
    g->totspots = int16_t(kSpots);
    // Every spot starts as valid, and SetUp adds the saturated flag to this value later.
    for (int i = 0; i < kSpots; ++i) g->set[i] = GSP_VALID;
    g->m_gspId = 9000 + m;
    gels_.push_back(std::move(g));
    return gels_.back().get();
  }

  // Writes one spot under one setting as a JSON object. Each list ends with a comma, so the plain
  // numbers have to come last.
  std::string row_json(const Setting& s, int spot) const {
    std::ostringstream out;
    // Nine significant digits are enough to bring any float back unchanged.
    out.precision(9);
    auto list = [&out](const char* name, auto&& at) {
      out << "\"" << name << "\":[";
      for (int k = 0; k < kMembers; ++k) out << (k ? "," : "") << at(std::size_t(k));
      out << "],";
    };
    out << "{";
    list("values", [&](std::size_t k) { return double(values_[k][std::size_t(spot)]); });
    list("saturated", [&](std::size_t k) { return saturated_[k][std::size_t(spot)]; });
    list("unmatched", [&](std::size_t k) { return unmatched_[k][std::size_t(spot)]; });
    // Member k is number k + 1, so k % 3 is its replicate group less one, matching SetUp. The
    // reference column 1 below is therefore group 2.
    list("operand", [](std::size_t k) { return int(k) % kGroups; });
    out << "\"columns\":" << kGroups << ",\"average\":" << s.average << ",\"satmethod\":" << s.saturated
        << ",\"unmatmethod\":" << s.unmatched << ",\"ddof\":" << s.unbiased << ",\"reference\":1}";
    return out.str();
  }

  std::unique_ptr<MatchSet> set_;
  std::vector<GelSpotsPtr> gels_;
  std::vector<std::vector<float>> values_;
  std::vector<std::vector<int>> saturated_, unmatched_;
};

void expect_close(double actual, double expected, const char* what) {
  // The floor of 1e-3 keeps the tolerance above zero when the expected value is 0: it is then
  // 1e-9, while an expected 500 allows 5e-4. A NaN fails the comparison.
  EXPECT_LE(std::fabs(actual - expected), kRelative * std::max(std::fabs(expected), 1e-3))
      << what << ": " << actual << " against NumPy's " << expected;
}

TEST_F(SpotQuanReferenceTest, CellsMaximaTrendsAndRatiosEqualNumPy) {
  std::vector<Setting> settings;
  // Two averaging modes, three saturated methods, three unmatched methods and two divisors make 36
  // settings.
  for (int average : {SQ_AVERAGE_NONE, SQ_AVERAGE_OPERANDS})
    for (int saturated : {SQ_METHOD_ESTIMATE, SQ_METHOD_FLAG, SQ_METHOD_FLAG_CODE})
      for (int unmatched : {SQ_METHOD_ESTIMATE, SQ_METHOD_FLAG, SQ_METHOD_FLAG_CODE})
        for (int unbiased : {0, 1}) settings.push_back({average, saturated, unmatched, unbiased});

  std::string input = "[";
  // Tables are stored setting by setting, 50 spots each, 1800 in all. Table 125 is thus setting 2,
  // spot 25, which is how the checks below find the setting again.
  std::vector<SpotQuanTable> tables(settings.size() * kSpots);
  std::size_t t = 0;
  for (const Setting& setting : settings) {
    SpotQuanSource source(set_.get());
    source.m_avgMode = setting.average;
    source.m_saturMethod = setting.saturated;
    source.m_unmatMethod = setting.unmatched;
    source.m_unbiasedSD = setting.unbiased;
    source.m_trend = true;
    std::vector<SpotQuanOperand> operands;
    for (int g = 1; g <= kGroups; ++g)
      operands.emplace_back(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(g));
    source.mSetOperands(operands);
    source.m_refOperand = spot_quan_replicate_group_id(2);
    for (int spot = 0; spot < kSpots; ++spot, ++t) {
      ASSERT_EQ(source.mFillTable(tables[t], spot), 0);
      input += (t ? "," : "") + row_json(setting, spot);
    }
  }
  input += "]";

  std::string output, why;
  // All rows go to the script in a single run, after every table has been filled.
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("quantities/tests/spot_quantity_reference.py"), "rows", input, &output, &why);
  // Without a usable Python the test is skipped; any other failure of the script fails it.
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(output);
  t = 0;
  int averagedWithCv = 0, trends = 0, ratios = 0;
  for (std::string line; std::getline(lines, line); ++t) {
    // Stops surplus output lines from indexing past the tables; the count after the loop catches
    // missing ones.
    ASSERT_LT(t, tables.size());
    const Setting& s = settings[t / kSpots];
    SCOPED_TRACE(testing::Message() << "spot " << t % kSpots << " average " << s.average << " methods "
                                    << s.saturated << "/" << s.unmatched << " unbiased " << s.unbiased);
    std::istringstream in(line);
    std::vector<double> expected;
    for (double v; in >> v;) expected.push_back(v);
    const SpotQuanTable& table = tables[t];
    ASSERT_EQ(table.mGetRowCount(), 1);
    std::size_t at = 0;
    for (int c = 0; c < kGroups; ++c) {
      // The number of cells depends on the averaging mode, so it is read from the table, and the
      // position moves on by six numbers per cell.
      for (int k = 0; k < table.mGetCellCount(0, c); ++k, at += kCellFields) {
        ASSERT_LE(at + kCellFields, expected.size());
        const SpotQuanCell cell = table.mGetCell(0, c, k);
        expect_close(cell.m_value, expected[at], "value");
        EXPECT_EQ(cell.m_valueCount, int(expected[at + 1]));
        expect_close(cell.m_cv, expected[at + 2], "CV");
        EXPECT_EQ(cell.m_saturated, expected[at + 3] != 0);
        EXPECT_EQ(cell.m_unmatched, expected[at + 4] != 0);
        expect_close(cell.m_ratio, expected[at + 5], "ratio");
        averagedWithCv += cell.m_cv > 0;
        ratios += cell.m_ratio > 0;
      }
    }
    // Two numbers follow the cells, the row maximum and the trend. A row of nine cells must have 9
    // * 6 + 2 = 56 numbers, so a differing cell count shows up here.
    ASSERT_EQ(at + 2, expected.size()) << "cells of the row";
    expect_close(table.mGetRowMaxCell(0).m_value, expected[at], "row maximum");
    expect_close(table.m_trend, expected[at + 1], "trend");
    trends += table.m_trend != 0;
  }
  EXPECT_EQ(t, tables.size());
  // The cases reach what they are meant to.
  EXPECT_GT(averagedWithCv, 500);
  // Trends are counted once per table, so at least 1001 of the 1800 must be nonzero; a comparison
  // of zeros with zeros would not pass.
  EXPECT_GT(trends, 1000);
  EXPECT_GT(ratios, 3000);
}

}  // namespace
