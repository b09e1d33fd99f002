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
#include "detection/gel_spots_numbers.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "foundation/exceptions.h"
#include "testing/thrown_text.h"

namespace {

constexpr int kGroup = 1;

// A multichannel setup that reads pixel ratios: spot 1 of every member has
// none (its standard lacks the spot), every other spot 500.
class PixelRatios : public ExperimentMultichannel {
 public:
  int mEntryCount() const override { return 1; }
  bool mIsPixelNormalizationEnabled() const override { return true; }
  float mPixelRatio(int16_t, int spot, bool, bool) override { return spot == 1 ? -1.0f : 500.0f; }
};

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
    s.mSetOperands({group(kGroup)});
    return s;
  }

  static SpotQuanOperand group(int id) {
    SpotQuanOperand o(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(id));
    o.mSetName("group " + std::to_string(id));
    return o;
  }
  std::vector<float> column(const SpotQuanTable& table, int c, float SpotQuanCell::*field) const {
    std::vector<float> out;
    for (int k = 0; k < table.mGetCellCount(0, c); ++k) out.push_back(table.mGetCell(0, c, k).*field);
    return out;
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

namespace {

TEST_F(SpotQuanSourceTest, APixelRatioWithoutValueIsAMissingSpot) {
  set_->m_norm_method = MSET_NORM_SPECIFIED;
  for (int m = 1; m <= 3; ++m) set_->mSetMemberNormDenom(m, float(m) * 4);
  set_->m_multichannel = std::make_unique<PixelRatios>();
  SpotQuanSource s = source(SQ_AVERAGE_NONE, SQ_METHOD_FLAG, SQ_METHOD_FLAG);
  SpotQuanTable table;
  ASSERT_EQ(s.mFillTable(table, 1), 0);
  ASSERT_EQ(table.mGetCellCount(0, 0), 3);
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const SpotQuanCell cell = table.mGetCell(0, 0, m);
    EXPECT_TRUE(cell.m_unmatched);
    EXPECT_FALSE(cell.m_saturated) << "spot 1 is saturated in members 1 and 2, but has no value";
    EXPECT_GT(cell.m_value, 0) << "never the -1 of a missing ratio";
    EXPECT_FLOAT_EQ(cell.m_value, set_->mGetMemberDetectionLimit(m + 1));
    EXPECT_FLOAT_EQ(cell.m_raw, float(m + 1));
  }
  // Averaged, the missing spots count as unmatched ones: no value, the mean
  // background shown.
  SpotQuanSource averaged = source(SQ_AVERAGE_OPERANDS, SQ_METHOD_FLAG, SQ_METHOD_FLAG);
  ASSERT_EQ(averaged.mFillTable(table, 1), 0);
  const SpotQuanCell cell = table.mGetCell(0, 0, 0);
  EXPECT_EQ(cell.m_valueCount, 0);
  EXPECT_TRUE(cell.m_unmatched);
  EXPECT_FLOAT_EQ(cell.m_value, table.mGetBackgroundCell(0, 0).m_value);
  // A spot with a ratio reads it.
  ASSERT_EQ(s.mFillTable(table, 0), 0);
  EXPECT_EQ(column(table, 0, &SpotQuanCell::m_value), (std::vector<float>{500, 500, 500}));
  EXPECT_FALSE(table.mGetCell(0, 0, 0).m_unmatched);
}

TEST_F(SpotQuanSourceTest, RowMaximumTrendAndRatiosToTheReferenceOperand) {
  SpotQuanSource s(set_.get());
  s.m_unbiasedSD = 1;
  s.m_trend = true;
  s.m_refOperand = 5002;
  // One column per gel: 10 m, 20 m, ... in per-gel mode.
  s.mSetOperands({SpotQuanOperand(gels_[1].get()), SpotQuanOperand(gels_[2].get()), SpotQuanOperand(gels_[3].get())});
  struct Case {
    int spot;
    float maximum, trend;
    float ratios[3];
  } cases[] = {
      // 10, 20, 30 against 20; the trend of 1/3, 2/3, 1.
      {0, 30, 1.0f / 3, {0.5f, 1, 1.5f}},
      // Member 3 unmatched and flagged: no ratio, and out of the trend.
      {3, 80, 0.5f, {0.5f, 1, 0}},
      // Saturated in 1 and 2 and flagged; member 3 alone has 60.
      {1, 60, 0, {0, 0, 1.5f}},
  };
  SpotQuanTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spot);
    ASSERT_EQ(s.mFillTable(table, c.spot), 0);
    EXPECT_FLOAT_EQ(table.mGetRowMaxCell(0).m_value, c.maximum);
    EXPECT_NEAR(table.m_trend, c.trend, 1e-6);
    EXPECT_TRUE(table.m_ratiosDone);
    for (int col = 0; col < 3; ++col) EXPECT_FLOAT_EQ(table.mGetCell(0, col, 0).m_ratio, c.ratios[col]) << col;
  }
  // A reference operand that is not among the operands: no ratios at all,
  // not ratios to the first column.
  s.m_refOperand = 777;
  ASSERT_EQ(s.mFillTable(table, 0), 0);
  EXPECT_FALSE(table.m_ratiosDone);
  for (int col = 0; col < 3; ++col) EXPECT_EQ(table.mGetCell(0, col, 0).m_ratio, 0) << col;
  EXPECT_EQ(table.mRatioText(0, 2, 0), "0.00");
}

TEST_F(SpotQuanSourceTest, OperandsById) {
  MatchSetGroup control;
  control.m_id = kGroup;
  std::snprintf(control.m_name, sizeof control.m_name, "Control");
  set_->m_replicateGroups.push_back(control);
  SpotQuanSource s(set_.get());
  s.mSetOperands({group(kGroup), SpotQuanOperand(gels_[2].get()), group(9)});
  EXPECT_EQ(s.mFindOperandIndex(5002), 1);
  EXPECT_EQ(s.mFindOperandIndex(4242), 0) << "an unknown id points at the first operand";
  EXPECT_TRUE(s.mHasOperand(spot_quan_replicate_group_id(kGroup)));
  EXPECT_FALSE(s.mHasOperand(spot_quan_replicate_group_id(9))) << "a group of no member";
  EXPECT_FALSE(s.mHasOperand(4242));
  EXPECT_EQ(s.mGetMemberCountById(spot_quan_replicate_group_id(kGroup)), 3);
  EXPECT_EQ(s.mGetMemberCountById(5002), 1);
  EXPECT_EQ(s.mGetMemberCountById(4242), 0);

  const SpotQuanOperand made = s.mMakeOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES_2, spot_quan_replicate_group_id(kGroup));
  EXPECT_EQ(made.m_kind, SpotQuanTypes::SQ_OPERAND_REPLICATES_2);
  EXPECT_EQ(made.m_id, spot_quan_replicate_group_id(kGroup));
  EXPECT_EQ(made.mGetName(), "Control");
  EXPECT_FALSE(made.mIsResolved());
  // Nothing of that id, members without items, another kind: the default.
  for (const SpotQuanOperand& none :
       {s.mMakeOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(9)),
        s.mMakeOperand(SpotQuanTypes::SQ_OPERAND_GELS, 5002),
        s.mMakeOperand(SpotQuanTypes::SQ_OPERAND_ANALYSIS_SETS, 5002),
        s.mMakeOperand(SpotQuanTypes::SQ_OPERAND_CLASSES, 5002)}) {
    EXPECT_EQ(none.m_kind, SpotQuanTypes::SQ_OPERAND_NONE);
    EXPECT_EQ(none.m_id, 0);
    EXPECT_EQ(none.mGetName(), "");
  }
}

TEST_F(SpotQuanSourceTest, SpotTablesOfAListAndTheirTexts) {
  GelSpots* master = set_->mGetGelSpots(0);
  master->sspnum[0] = 1203;
  master->set[0] |= GSP_REFERENCE_SSP;
  master->dsn[0] = 77;
  set_->m_quan_units = kMsetUserQuantityUnits;
  std::snprintf(set_->m_quan_units_text, sizeof set_->m_quan_units_text, "ng");
  SpotQuanSource s = source(SQ_AVERAGE_NONE, SQ_METHOD_FLAG, SQ_METHOD_FLAG);
  SpotQuanTableList list;
  const CRealPoint where = master->mGetSpotPosition(1);
  SpotQuanTable* first = s.mAddSpotTable(list, 0);
  SpotQuanTable* moved = s.mAddSpotTable(list, 1, 12.5f, 40);
  SpotQuanTable* half = s.mAddSpotTable(list, 1, 12.5f, 0);
  ASSERT_EQ(list.mSize(), 3);
  EXPECT_EQ(list.mAt(0), first);
  EXPECT_EQ(list.mAt(3), nullptr);
  EXPECT_TRUE(list.mContainsSpot(1));
  EXPECT_FALSE(list.mContainsSpot(2));
  EXPECT_FLOAT_EQ(moved->m_x, 12.5f);
  EXPECT_FLOAT_EQ(moved->m_y, 40);
  EXPECT_FLOAT_EQ(half->m_x, float(where.m_x)) << "a position needs both coordinates";
  EXPECT_FLOAT_EQ(half->m_y, float(where.m_y));

  EXPECT_EQ(first->mSspText(0), "SSP " + ssp_format(1203) + "R");
  EXPECT_EQ(first->mDsnText(0), "DSN AA77") << "row A, column A, serial 77";
  EXPECT_EQ(first->mQuanUnitsText(0), "ng");
  EXPECT_EQ(first->mExperimentText(0), "Unknown") << "an experiment without item";
  EXPECT_EQ(first->mValueText(0, 0, 2), "30.0");
  for (const std::string& text : {first->mSspText(1), first->mDsnText(-1), first->mQuanUnitsText(1),
                                  first->mNormUnitsText(1), first->mExperimentText(1)})
    EXPECT_EQ(text, "Unknown");
  SpotQuanTable none;
  ASSERT_EQ(s.mFillTable(none, -1), 0);
  EXPECT_EQ(none.mSspText(0), "SSP N/A");
  // The greatest value over the tables: spot 1 of member 3.
  EXPECT_EQ(list.mMaxValueText(0, 0), "60.0");
  list.mClear();
  EXPECT_EQ(list.mSize(), 0);
}

TEST_F(SpotQuanSourceTest, ChoosersWithNothingToChooseFrom) {
  set_->mSetSampleDatabase(nullptr);
  SpotQuanSource s(set_.get());
  // No analysis sets, no sample database and no groups (the members' group
  // number names no group of the list): the default operand, no chooser.
  for (int32_t kind : {SpotQuanTypes::SQ_OPERAND_ANALYSIS_SETS, SpotQuanTypes::SQ_OPERAND_CLASSES,
                       SpotQuanTypes::SQ_OPERAND_REPLICATES, SpotQuanTypes::SQ_OPERAND_NONE}) {
    const SpotQuanOperand o = s.mChooseOperand(kind, nullptr, 0);
    EXPECT_EQ(o.m_kind, SpotQuanTypes::SQ_OPERAND_NONE) << kind;
    EXPECT_EQ(o.m_id, 0) << kind;
  }
  // An experiment without members has no member to choose: a cancel.
  MatchSet empty(false);
  SpotQuanSource none(&empty);
  EXPECT_THROW(none.mChooseOperand(SpotQuanTypes::SQ_OPERAND_GELS, nullptr, 0), CTLCanceledException);
}

}  // namespace
