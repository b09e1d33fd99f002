// The spot quantity source on an experiment of three member gels in one
// replicate group: per-gel cells and their flags, averaged cells under the
// saturated and unmatched methods, background cells, normalised values
// beside the raw ones, and what an empty operand list or a missing
// experiment gives.
#include "quantities/spot_quantity_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/thrown_text.h"

namespace {

constexpr int kGroup = 1;

// Master spots 0..3; member m's spot i has the quantity 10 (m) (i + 1) and
// is matched to master spot i, except that master spot 2 is unmatched in
// every member and master spot 3 only in member 3. Spot 1 is saturated in
// members 1 and 2. The members' smallest detected quantities are 1, 2, 3.
class SpotQuanSourceTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    set_ = std::make_unique<MatchSet>(false);
    set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
    set_->m_master->m_gsp = gel(4, 0);
    for (int m = 1; m <= 3; ++m) {
      GelSpots* gs = gel(4, m);
      if (m <= 2) gs->set[1] |= GSP_SATURATED;
      auto member = std::make_unique<MatchSetMember>(set_.get());
      member->m_gsp = gs;
      member->m_replGroup = kGroup;
      const int number = set_->mAppendMember(std::move(member))->m_midx;
      SpotMatchList* list = set_->mGetMatchList(0, number, true);
      ASSERT_NE(list, nullptr);
      list->mResize(4);
      for (int i : {0, 1, 3})
        if (i != 3 || m != 3) list->mSetMatchBySymbol(i, i, 'a');
    }
  }
  void TearDown() override {
    set_.reset();
    gels_.clear();
    MatchMemoryTest::TearDown();
  }

  GelSpots* gel(int count, int m) {
    GelSpotsPtr g(gsp_create());
    EXPECT_GE(g->mAllocSpotArrays(count, 0), 0);
    g->totspots = int16_t(count);
    for (int i = 0; i < count; ++i) {
      g->set[i] = GSP_VALID;
      g->bstdpm[i] = float(10 * m * (i + 1));
    }
    if (g->gel) g->gel->min_detect_spot = float(m);
    g->m_gspId = 5000 + m;
    gels_.push_back(std::move(g));
    return gels_.back().get();
  }

  SpotQuanSource source(int average, int saturated, int unmatched) {
    SpotQuanSource s(set_.get());
    s.m_avgMode = average;
    s.m_saturMethod = saturated;
    s.m_unmatMethod = unmatched;
    s.m_unbiasedSD = 1;
    s.mSetOperands({SpotQuanOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(kGroup))});
    return s;
  }

  std::unique_ptr<MatchSet> set_;
  std::vector<GelSpotsPtr> gels_;
};

TEST_F(SpotQuanSourceTest, PerGelCellsCarryTheirFlags) {
  SpotQuanSource s = source(SQ_AVERAGE_NONE, SQ_METHOD_FLAG, SQ_METHOD_FLAG);
  ASSERT_EQ(s.mGetOperandMemberCount(0), 3);
  struct Case {
    int spot;
    float values[3];
    bool saturated[3], unmatched[3];
  } cases[] = {
      {0, {10, 20, 30}, {false, false, false}, {false, false, false}},
      {1, {20, 40, 60}, {true, true, false}, {false, false, false}},
      // Unmatched: the member's smallest detected quantity.
      {2, {1, 2, 3}, {false, false, false}, {true, true, true}},
      {3, {40, 80, 3}, {false, false, false}, {false, false, true}},
      {-1, {1, 2, 3}, {false, false, false}, {true, true, true}},
  };
  SpotQuanTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spot);
    ASSERT_EQ(s.mFillTable(table, c.spot), 0);
    ASSERT_EQ(table.mGetRowCount(), 1);
    ASSERT_EQ(table.mGetCellCount(0, 0), 3);
    for (int m = 0; m < 3; ++m) {
      const SpotQuanCell cell = table.mGetCell(0, 0, m);
      EXPECT_FLOAT_EQ(cell.m_value, c.values[m]) << m;
      EXPECT_FLOAT_EQ(cell.m_raw, c.values[m]) << m;
      EXPECT_EQ(cell.m_saturated, c.saturated[m]) << m;
      EXPECT_EQ(cell.m_unmatched, c.unmatched[m]) << m;
      EXPECT_EQ(cell.m_valueCount, 0) << m;
      EXPECT_EQ(cell.m_gelSpotsId, 5001 + m) << m;
    }
    // The background: the mean of the smallest detected quantities.
    const SpotQuanCell bg = table.mGetBackgroundCell(0, 0);
    EXPECT_FLOAT_EQ(bg.m_value, 2);
    EXPECT_EQ(bg.m_valueCount, 3);
  }
  // Outside the table: empty cells.
  EXPECT_EQ(table.mGetCell(0, 1, 0).m_value, 0);
  EXPECT_EQ(table.mGetCell(1, 0, 0).m_value, 0);
  EXPECT_EQ(table.mGetCell(0, 0, 3).m_value, 0);
  EXPECT_EQ(table.mOperandName(4), "<unknown>");
}

TEST_F(SpotQuanSourceTest, AveragedCellsFollowTheSaturatedAndUnmatchedMethods) {
  struct Case {
    int spot, saturated, unmatched;
    float value;
    int count;
    bool isSaturated, isUnmatched;
    float cv;
  } cases[] = {
      // 10, 20, 30: the sample SD 10 is 50 % of the mean.
      {0, SQ_METHOD_FLAG, SQ_METHOD_FLAG, 20, 3, false, false, 50},
      // Saturated in two of three: flagged, the third alone; estimated,
      // all three.
      {1, SQ_METHOD_FLAG, SQ_METHOD_FLAG, 60, 1, true, false, 0},
      {1, SQ_METHOD_ESTIMATE, SQ_METHOD_FLAG, 40, 3, true, false, 50},
      // Unmatched everywhere: no value counted, the mean background shown.
      {2, SQ_METHOD_FLAG, SQ_METHOD_FLAG, 2, 0, false, true, 0},
      {2, SQ_METHOD_FLAG, SQ_METHOD_ESTIMATE, 2, 3, false, true, 50},
      // Unmatched in one: the other two.
      {3, SQ_METHOD_FLAG, SQ_METHOD_FLAG, 60, 2, false, true, float(100 * std::sqrt(800.0) / 60)},
  };
  SpotQuanTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spot << " " << c.saturated << " " << c.unmatched);
    SpotQuanSource s = source(SQ_AVERAGE_OPERANDS, c.saturated, c.unmatched);
    ASSERT_EQ(s.mFillTable(table, c.spot), 0);
    ASSERT_EQ(table.mGetCellCount(0, 0), 1);
    const SpotQuanCell cell = table.mGetCell(0, 0, 0);
    EXPECT_FLOAT_EQ(cell.m_value, c.value);
    EXPECT_EQ(cell.m_valueCount, c.count);
    EXPECT_EQ(cell.m_saturated, c.isSaturated);
    EXPECT_EQ(cell.m_unmatched, c.isUnmatched);
    EXPECT_NEAR(cell.m_cv, c.cv, 1e-4);
  }
}

TEST_F(SpotQuanSourceTest, NormalisedValuesKeepTheirRawQuantity) {
  set_->m_norm_method = MSET_NORM_SPECIFIED;
  for (int m = 1; m <= 3; ++m) set_->mSetMemberNormDenom(m, float(m) * 4);
  SpotQuanSource s = source(SQ_AVERAGE_NONE, SQ_METHOD_FLAG, SQ_METHOD_FLAG);
  EXPECT_TRUE(s.m_normalize) << "a normalised experiment is read normalised";
  SpotQuanTable table;
  ASSERT_EQ(s.mFillTable(table, 0), 0);
  for (int m = 0; m < 3; ++m) {
    const SpotQuanCell cell = table.mGetCell(0, 0, m);
    EXPECT_FLOAT_EQ(cell.m_raw, float(10 * (m + 1)));
    EXPECT_FLOAT_EQ(cell.m_value, 2.5f);
  }
  // A normalisation that is no longer valid gives no row.
  set_->mSetMemberNormDenom(2, 0);
  ASSERT_EQ(s.mFillTable(table, 0), 0);
  EXPECT_EQ(table.mGetRowCount(), 0);
  EXPECT_EQ(table.mGetCell(0, 0, 0).m_value, 0);
}

TEST_F(SpotQuanSourceTest, NoOperandsOrNoExperiment) {
  SpotQuanSource s(set_.get());
  SpotQuanTable table;
  EXPECT_EQ(s.mFillTable(table, 0), 0);
  EXPECT_EQ(table.mGetRowCount(), 0);
  EXPECT_EQ(s.mGetOperandName(0), "<unknown>");
  EXPECT_EQ(thrown_text([] { SpotQuanSource none(nullptr); }), "HA");
}

}  // namespace
