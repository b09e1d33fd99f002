// Spot quantity tables filled by hand: how cells print under the saturated
// and unmatched methods, the texts of cells and rows outside what a table
// holds, the row maximum and trend edge cases, and the sorts of a list of
// tables.
#include "quantities/spot_quantity_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "matching/tests/match_memory_fixture.h"
#include "quantities/spot_quantity_source.h"

namespace {

SpotQuanCell cell(float value, int count = 0, bool saturated = false, bool unmatched = false, float cv = 0) {
  SpotQuanCell c;
  c.m_value = value;
  c.m_raw = value * 2;
  c.m_valueCount = count;
  c.m_saturated = saturated;
  c.m_unmatched = unmatched;
  c.m_cv = cv;
  return c;
}

// A table of `rows` allocated rows, `filled` of them filled, with the
// cells given for row 0, one list per column.
std::unique_ptr<SpotQuanTable> table(int rows, int filled, const std::vector<SpotQuanTable::CellList>& columns) {
  auto t = std::make_unique<SpotQuanTable>();
  t->mAllocate(rows, int(columns.size()));
  std::vector<SpotQuanOperand> operands(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) operands[c].mSetName("operand " + std::to_string(c));
  t->mSetOperands(operands);
  for (int r = 0; r < filled; ++r) t->mAddRow(nullptr, r);
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (filled > 0) *t->mCellList(0, int(c)) = columns[c];
  return t;
}

TEST(SpotQuanCellTest, FormatFollowsTheMethods) {
  struct Case {
    const char* what;
    SpotQuanCell cell;
    int round, saturated, unmatched;
    std::string saturatedText, unmatchedText, format;
    bool useRaw;
    float scale;
    std::string expected;
  } cases[] = {
      {"saturated, method 2, blank text", cell(12.34f, 0, true), 0, 2, 1, "", "", "", false, 1, "-3.0"},
      {"saturated, method 2, own text", cell(12.34f, 0, true), 0, 2, 1, "sat", "", "", false, 1, "sat"},
      {"saturated, method 1 prints the number", cell(12.34f, 0, true), 0, 1, 1, "", "", "", false, 1, "12.3"},
      {"saturated and unmatched, method 1: the number", cell(12.34f, 0, true, true), 0, 1, 1, "", "", "", false,
       1, "12.3"},
      {"unmatched, method 1: blank", cell(4, 0, false, true), 0, 1, 1, "", "", "", false, 1, ""},
      {"unmatched, method 2, blank text", cell(4, 0, false, true), 0, 1, 2, "", "", "", false, 1, "-1.0"},
      {"unmatched, method 2, own text", cell(4, 0, false, true), 0, 1, 2, "", "n/a", "", false, 1, "n/a"},
      {"unmatched, method 0: the background", cell(4, 0, false, true), 0, 1, 0, "", "", "", false, 1, "4.0"},
      {"averaged cells print their number", cell(7.25f, 3, true, true), 0, 2, 2, "", "", "", false, 1, "7.2"},
      {"rounded", cell(7.5f), 1, 1, 1, "", "", "%.3f", false, 1, "8"},
      {"own format, scaled raw", cell(1.5f), 0, 1, 1, "", "", "%6.3f", true, 10, "30.000"},
      {"exponent format", cell(1234.5f), 0, 1, 1, "", "", "%.2e", false, 1, "1.23e+03"},
      {"percent signs around", cell(50), 0, 1, 1, "", "", "%.0f%%", false, 1, "50%"},
      // Formats that would print something else than one number are not used.
      {"a string conversion", cell(2.25f), 0, 1, 1, "", "", "%s", false, 1, "2.2"},
      {"two conversions", cell(2.25f), 0, 1, 1, "", "", "%f %f", false, 1, "2.2"},
      {"an integer conversion", cell(2.25f), 0, 1, 1, "", "", "%d", false, 1, "2.2"},
      {"a width of three digits", cell(2.25f), 0, 1, 1, "", "", "%200f", false, 1, "2.2"},
      {"no conversion", cell(2.25f), 0, 1, 1, "", "", "value", false, 1, "2.2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cell.mFormat(c.round, c.saturated, c.unmatched, c.saturatedText, c.unmatchedText, c.format, c.useRaw,
                             c.scale),
              c.expected)
        << c.what;
  }
}

class SpotQuanCellSourceTest : public MatchMemoryTest {};

TEST_F(SpotQuanCellSourceTest, FormatForASourcePrintsItsCodes) {
  MatchSet experiment(false);
  SpotQuanSource source(&experiment);
  source.m_saturMethod = SQ_METHOD_FLAG_CODE;
  source.m_unmatMethod = SQ_METHOD_FLAG_CODE;
  source.m_saturCode = -7.25f;
  EXPECT_EQ(cell(1, 0, true).mFormatValueForSource(source, "", 1), "-7.2");
  EXPECT_EQ(cell(1, 0, true).mFormatValueForSource(source, "%.3f", 1), "-7.250");
  EXPECT_EQ(cell(1, 0, false, true).mFormatValueForSource(source, "%.2f", 1), "-1.00");
  EXPECT_EQ(cell(1.5f).mFormatRawForSource(source, "%.2f", 2), "6.00");
  source.m_round = 1;
  EXPECT_EQ(cell(1, 0, true).mFormatValueForSource(source, "%.3f", 1), "-7");
  EXPECT_EQ(cell(1.5f).mFormatValueForSource(source, "%.3f", 1), "2");
}

TEST(SpotQuanTableTest, TextsOutsideTheTable) {
  // Sized for two rows, one filled.
  auto t = table(2, 1, {{cell(5, 0, false, false), cell(6)}, {cell(7, 2, false, false, 12.345f)}});
  EXPECT_EQ(t->mGetRowCount(), 1);
  EXPECT_EQ(t->mValueText(0, 0, 1), "6.0");
  EXPECT_EQ(t->mCountText(0, 1, 0), "2");
  EXPECT_EQ(t->mCvText(0, 1, 0), "12.3%");
  EXPECT_EQ(t->mTrendText(1), "0.00");
  for (const std::string& text : {t->mValueText(1, 0, 0), t->mValueText(0, 2, 0), t->mValueText(0, 0, 2),
                                  t->mCountText(1, 0, 0), t->mCvText(0, -1, 0), t->mRatioText(1, 1, 0),
                                  t->mTrendText(2), t->mColumnText(5, "", "")})
    EXPECT_EQ(text, "0");
  EXPECT_EQ(t->mGetCell(1, 0, 0).m_value, 0);
  EXPECT_EQ(t->mGetRowMaxCell(1).m_value, 0);
  EXPECT_EQ(t->mOperandName(1), "operand 1");
  EXPECT_EQ(t->mOperandName(2), "<unknown>");
  EXPECT_EQ(t->mOperandColorIndex(2), 201);
  EXPECT_EQ(t->mExperimentText(1), "Unknown");
  // The column text takes the first cell of the first row with cells.
  auto u = table(1, 1, {{cell(3, 0, false, true), cell(9)}, {}});
  u->m_unmatMethod = SQ_METHOD_FLAG_CODE;
  EXPECT_EQ(u->mColumnText(0, "", "missing"), "missing");
  EXPECT_EQ(u->mColumnText(1, "", ""), "0");
  EXPECT_EQ(u->mValueText(0, 0, 0), "-1.0") << "the unmatched code as %.1f";
}

TEST(SpotQuanTableTest, RowMaximumAndTrendEdgeCases) {
  // Averaged: 100 with CV 50 % reaches 150, above 140 with none.
  auto t = table(1, 1, {{cell(140, 3)}, {cell(100, 3, false, false, 50)}, {cell(150, 3)}});
  t->m_avgMode = SQ_AVERAGE_OPERANDS;
  t->mComputeRowMax(0);
  EXPECT_FLOAT_EQ(t->mGetRowMaxCell(0).m_value, 100) << "the first of the two reaching 150";
  // Per gel the CV plays no part.
  t->m_avgMode = SQ_AVERAGE_NONE;
  t->mComputeRowMax(0);
  EXPECT_FLOAT_EQ(t->mGetRowMaxCell(0).m_value, 150);
  // Nothing above 0: an empty maximum, and the values taken as they are.
  auto z = table(1, 1, {{cell(0), cell(-2)}});
  z->mComputeRowMax(0);
  EXPECT_EQ(z->mGetRowMaxCell(0).m_value, 0);
  EXPECT_FLOAT_EQ(z->mComputeTrend(0), -2);
  // Every cell flagged and left out: trend 0.
  auto f = table(1, 1, {{cell(10, 0, true), cell(20, 0, false, true), cell(30, 0, true)}});
  f->mComputeRowMax(0);
  EXPECT_EQ(f->mComputeTrend(0), 0);
  // Under the estimate methods the same cells count: 1/3, 2/3, 1.
  f->m_saturMethod = f->m_unmatMethod = SQ_METHOD_ESTIMATE;
  EXPECT_NEAR(f->mComputeTrend(0), 1.0 / 3, 1e-6);
  // A maximum below 1 leaves the values as they are.
  auto small = table(1, 1, {{cell(0.2f), cell(0.6f)}});
  small->mComputeRowMax(0);
  EXPECT_NEAR(small->mComputeTrend(0), 0.4, 1e-6);
  EXPECT_EQ(small->mTrendText(0), "0.40");
}

// A ratio needs a measured value on both sides: a cell whose spot is
// unmatched and left out by the unmatched method (a per-gel cell, or an
// averaged cell that no member measured) holds a background value, which
// is no quantity to divide by or to divide. Under the estimate method the
// background is the member's value and counts.
TEST(SpotQuanTableTest, AnUnmatchedCellLeftOutIsMissingOnEitherSideOfARatio) {
  const bool unmatched = true;
  struct Case {
    const char* what;
    int average, method;
    SpotQuanCell reference, other;
    float ratio;
  } cases[] = {
      {"per gel, matched", SQ_AVERAGE_NONE, SQ_METHOD_FLAG, cell(10), cell(20), 2},
      {"per gel, unmatched reference, flagged", SQ_AVERAGE_NONE, SQ_METHOD_FLAG, cell(5, 0, false, unmatched),
       cell(20), 0},
      {"per gel, unmatched reference, code", SQ_AVERAGE_NONE, SQ_METHOD_FLAG_CODE, cell(5, 0, false, unmatched),
       cell(20), 0},
      {"per gel, unmatched reference, estimated", SQ_AVERAGE_NONE, SQ_METHOD_ESTIMATE,
       cell(5, 0, false, unmatched), cell(20), 4},
      {"averaged, no member of the reference measured", SQ_AVERAGE_OPERANDS, SQ_METHOD_FLAG,
       cell(5, 0, false, unmatched), cell(20, 2), 0},
      {"averaged, the reference saw an unmatched member", SQ_AVERAGE_OPERANDS, SQ_METHOD_FLAG,
       cell(10, 3, false, unmatched), cell(20, 2), 2},
      {"averaged, no member of the other operand measured", SQ_AVERAGE_OPERANDS, SQ_METHOD_FLAG_CODE, cell(10, 2),
       cell(5, 0, false, unmatched), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = table(1, 1, {{c.reference}, {c.other}});
    t->m_avgMode = c.average;
    t->m_unmatMethod = c.method;
    t->mComputeRatios(0, 0);
    EXPECT_FLOAT_EQ(t->mGetCell(0, 1, 0).m_ratio, c.ratio);
    // The reference to itself: 1 where it holds a value, else none.
    EXPECT_FLOAT_EQ(t->mGetCell(0, 0, 0).m_ratio, c.ratio == 0 && c.reference.m_unmatched ? 0 : 1);
  }
}

TEST(SpotQuanTableListTest, SortsAndTheGreatestValue) {
  SpotQuanTableList list;
  const float values[] = {5, std::numeric_limits<float>::quiet_NaN(), 9, 1};
  const int dsns[] = {30, 10, 40, 20};
  for (int i = 0; i < 4; ++i) {
    SpotQuanTable* t = list.mAppend(table(1, 1, {{cell(values[i])}, {cell(2 * values[i])}}));
    t->m_masterSpot = i;
    t->m_dsn = dsns[i];
    t->m_ssp = 100 - dsns[i];
    t->mComputeRowMax(0);
    t->mComputeRatios(0, 0);
  }
  auto spots = [&list] {
    std::vector<int> out;
    for (int i = 0; i < list.mSize(); ++i) out.push_back(list.mAt(i)->m_masterSpot);
    return out;
  };
  list.mSortByDsn(false);
  EXPECT_EQ(spots(), (std::vector<int>{1, 3, 0, 2}));
  list.mSortBySsp(false);
  EXPECT_EQ(spots(), (std::vector<int>{2, 0, 3, 1}));
  list.mSortByDsn(true);
  EXPECT_EQ(spots(), (std::vector<int>{2, 0, 3, 1}));
  // The maximum of a row of NaN is none (0): the NaN never reaches a key.
  list.mSortByMax(0, true);
  EXPECT_EQ(spots(), (std::vector<int>{2, 0, 3, 1}));
  EXPECT_FLOAT_EQ(list.mAt(0)->m_maxKey, 18);
  // Trends: 2 v relative to 2 v is 0.5 .. 1 everywhere, NaN last either way.
  list.mSortByTrend(0, false);
  EXPECT_EQ(list.mAt(3)->m_masterSpot, 1);
  EXPECT_NEAR(list.mAt(0)->m_trend, 0.5, 1e-6);
  list.mSortByTrend(0, true);
  EXPECT_EQ(list.mAt(3)->m_masterSpot, 1);
  // Ratios of column 1 to column 0: 2 everywhere but the NaN.
  list.mSortByRatio(0, 1, 0, true);
  EXPECT_EQ(list.mAt(3)->m_masterSpot, 1);
  EXPECT_FLOAT_EQ(list.mAt(0)->m_ratioKey, 2);
  EXPECT_EQ(list.mMaxValueText(0, 1), "18.0");
  EXPECT_EQ(list.mMaxValueText(0, 3), "999999.99");

  SpotQuanTableList zeros;
  zeros.mAppend(table(1, 1, {{cell(0), cell(0)}}));
  zeros.mAppend(table(1, 1, {{cell(0)}}));
  EXPECT_EQ(zeros.mMaxValueText(0, 0), "999999.99");
}

}  // namespace
