// Position mapping between matched gels: which pairs take part, what is
// loaded again after a change, the refusal without enough pairs, and the
// positions beside SciPy's piecewise linear interpolation over the same
// pairs and beside the warp that made the gel.
#include "matching/tools/match_position_mapper.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>

#include "matching/tools/tests/driver_fixture.h"
#include "testing/python_runner.h"

namespace {

using gvmatch::SyntheticPair;

class PositionMapperTest : public DriverTest {
 protected:
  // The pair's gels and a list of theirs holding the true pairs of every
  // k-th spot of A with the given kind.
  void make(const SyntheticPair& pair, int every = 1, int kind = SPOT_MATCH_ENGINE) {
    a_ = gel(drvtest::spots_of(pair.a));
    b_ = gel(drvtest::spots_of(pair.b));
    managers_.clear();
    list_ = newList(pair);
    for (std::size_t i = 0; i < pair.truth.size(); i += std::size_t(every))
      if (pair.truth[i] >= 0) list_->mSetMatch(int(i), pair.truth[i], kind, 1);
  }
  // A list of the two gels in a manager of its own.
  SpotMatchList* newList(const SyntheticPair& pair) {
    managers_.push_back(std::make_unique<SpotMatchListManager>(10));
    SpotMatchList* l = managers_.back()->mGetList(a_->m_gspId, b_->m_gspId, SPOT_MATCH_LIST_CREATE);
    l->mResize(int(std::max(pair.a.size(), pair.b.size())));
    return l;
  }
  void TearDown() override {
    managers_.clear();
    DriverTest::TearDown();
  }

  GelSpots* a_ = nullptr;
  GelSpots* b_ = nullptr;
  std::vector<std::unique_ptr<SpotMatchListManager>> managers_;
  SpotMatchList* list_ = nullptr;
};

TEST_F(PositionMapperTest, OnlyTheListOfTheTwoGelsGivesAnEngine) {
  const SyntheticPair pair(200, 1, 0, 0, 1000, 1000);
  make(pair);
  EXPECT_TRUE(MatchPositionMapper(a_, b_, list_).mHasEngine());
  EXPECT_FALSE(MatchPositionMapper(b_, a_, list_).mHasEngine());
  EXPECT_FALSE(MatchPositionMapper(a_, b_, nullptr).mHasEngine());
  EXPECT_FALSE(MatchPositionMapper(a_, nullptr, list_).mHasEngine());
  MatchPositionMapper none(b_, a_, list_);
  float x = -1, y = -1;
  EXPECT_FALSE(none.mMapAToB(100, 100, &x, &y));
  EXPECT_EQ(x, -1);
  // Built empty it always has one, and maps once given gels and a list.
  MatchPositionMapper later;
  EXPECT_TRUE(later.mHasEngine());
  EXPECT_FALSE(later.mMapAToB(100, 100, &x, &y));
  later.mSetSpots(0, a_);
  later.mSetSpots(1, b_);
  later.mSetMatchList(list_);
  EXPECT_TRUE(later.mMapAToB(500, 500, &x, &y));
}

TEST_F(PositionMapperTest, FewerThanFourPairsKnowNoPositionAndManualMatchesDoNotCount) {
  const SyntheticPair pair(200, 2, 0, 0, 1000, 1000);
  struct Case {
    int automatic, landmarks, manual;
    bool maps;
  };
  const Case cases[] = {
      {3, 0, 50, false}, {0, 3, 0, false}, {2, 2, 0, true}, {4, 0, 0, true}, {0, 0, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.automatic << " automatic, " << c.landmarks << " landmarks, " << c.manual
                                    << " manual");
    make(pair, 1, SPOT_MATCH_MANUAL);
    // The first spots of A take the other kinds, the rest stay manual.
    int k = 0;
    for (std::size_t i = 0; i < pair.truth.size(); ++i) {
      if (pair.truth[i] < 0) continue;
      const int kind = k < c.automatic               ? SPOT_MATCH_AUTOMATIC
                       : k < c.automatic + c.landmarks ? SPOT_MATCH_LANDMARK
                       : k < c.automatic + c.landmarks + c.manual ? SPOT_MATCH_MANUAL
                                                                  : SPOT_MATCH_NONE;
      if (kind == SPOT_MATCH_NONE) list_->mClearMatch(int(i));
      else list_->mSetMatch(int(i), pair.truth[i], kind, 1);
      ++k;
    }
    MatchPositionMapper mapper(a_, b_, list_);
    EXPECT_EQ(mapper.mPairCount(), c.automatic + c.landmarks);
    float x = -1, y = -1;
    EXPECT_EQ(mapper.mMapAToB(400, 400, &x, &y), c.maps);
    EXPECT_EQ(mapper.mMapBToA(400, 400, &x, &y), c.maps);
    if (!c.maps) {
      EXPECT_EQ(x, -1);
    }
  }
}

TEST_F(PositionMapperTest, WhatChangedIsLoadedAgain) {
  const SyntheticPair pair(400, 3, 0.1, 0.1, 1000, 1000);
  make(pair, 1, SPOT_MATCH_AUTOMATIC);
  MatchPositionMapper mapper(a_, b_, list_);
  float x0, y0, x, y;
  ASSERT_TRUE(mapper.mMapAToB(500, 500, &x0, &y0));
  // Pairs removed from the list count only after the mapper hears of it.
  for (int i = 0; i < a_->totspots; ++i) list_->mClearMatch(i);
  ASSERT_TRUE(mapper.mMapAToB(500, 500, &x, &y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(x0, y0));
  // Another list: every spot of A on its partner moved 40 units along x.
  SpotMatchList* shifted = newList(pair);
  for (std::size_t i = 0; i < pair.truth.size(); ++i)
    if (pair.truth[i] >= 0) shifted->mSetMatch(int(i), pair.truth[i], SPOT_MATCH_AUTOMATIC, 1);
  for (int j = 0; j < b_->totspots; ++j) b_->xcrd[j] += 40;
  mapper.mSetMatchList(shifted);
  // The spots of B were not reloaded: the old positions still answer.
  ASSERT_TRUE(mapper.mMapAToB(500, 500, &x, &y));
  EXPECT_NEAR(x, x0, 1e-3);
  mapper.mSetSpots(1, b_);
  ASSERT_TRUE(mapper.mMapAToB(500, 500, &x, &y));
  EXPECT_NEAR(x, x0 + 40, 1e-3);
  EXPECT_NEAR(y, y0, 1e-3);
  // An emptied list, heard of: no position.
  mapper.mSetMatchList(list_);
  EXPECT_FALSE(mapper.mMapAToB(500, 500, &x, &y));
  EXPECT_EQ(mapper.mPairCount(), 0);
  // Nulls change nothing.
  mapper.mSetMatchList(nullptr);
  mapper.mSetSpots(0, nullptr);
  EXPECT_EQ(mapper.m_list, list_);
  EXPECT_EQ(mapper.m_spotsA, a_);
}

// SciPy's LinearNDInterpolator through the pairs (from, to) at the queries:
// the linear map on each triangle of the Delaunay triangulation of the
// pairs' first positions; NaN outside their hull. Empty when SciPy is missing
// (why says so).
std::vector<std::pair<double, double>> pmt_scipy_linear(const std::vector<std::array<float, 4>>& pairs,
                                                        const std::vector<std::pair<float, float>>& queries,
                                                        std::string* why, bool* missing) {
  std::ostringstream in;
  in.precision(9);
  for (const auto& p : pairs) in << "p " << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << "\n";
  for (const auto& [x, y] : queries) in << "q " << x << " " << y << "\n";
  std::string out;
  const pyrun::RunStatus status = pyrun::run(pyrun::source_file("testing/scipy_linear_map.py"), "map", in.str(), &out, why);
  *missing = status == pyrun::kUnavailable;
  std::vector<std::pair<double, double>> mapped;
  if (status != pyrun::kOk) return mapped;
  std::istringstream lines(out);
  std::string su, sv;
  while (lines >> su >> sv) mapped.push_back({std::stod(su), std::stod(sv)});
  return mapped;
}

// Inside the pairs' hull the mapping is linear on each triangle of the
// Delaunay triangulation of the pairs on the side mapped from: SciPy's
// LinearNDInterpolator over the same pairs gives the same positions, both
// ways. Both stay near the warp that made gel B; there and back comes home
// to within what the two triangulations (of A's and of B's positions) differ.
TEST_F(PositionMapperTest, PositionsEqualSciPysLinearInterpolationOverThePairs) {
  const SyntheticPair pair(1500, 8, 0.15, 0.1);
  make(pair, 2);
  MatchPositionMapper mapper(a_, b_, list_);
  std::vector<std::array<float, 4>> forward, backward;
  for (int i = 0; i < a_->totspots; ++i) {
    const int j = list_->mGetMatch(i);
    if (j < 0) continue;
    forward.push_back({a_->xcrd[i], a_->ycrd[i], b_->xcrd[j], b_->ycrd[j]});
    backward.push_back({b_->xcrd[j], b_->ycrd[j], a_->xcrd[i], a_->ycrd[i]});
  }
  std::mt19937 g(5);
  std::uniform_real_distribution<float> at(150, 1800);
  std::vector<std::pair<float, float>> queries(400), mapped;
  for (auto& q : queries) {
    q = {at(g), at(g)};
    float x, y;
    ASSERT_TRUE(mapper.mMapAToB(q.first, q.second, &x, &y));
    mapped.push_back({x, y});
    const gvmatch::TestSpot warped = SyntheticPair::warp(gvmatch::TestSpot{q.first, q.second});
    EXPECT_NEAR(x, warped.x, 1.0);
    EXPECT_NEAR(y, warped.y, 1.0);
    float ax, ay;
    ASSERT_TRUE(mapper.mMapBToA(x, y, &ax, &ay));
    EXPECT_NEAR(ax, q.first, 0.25);
    EXPECT_NEAR(ay, q.second, 0.25);
  }
  std::string why;
  bool missing = false;
  const auto there = pmt_scipy_linear(forward, queries, &why, &missing);
  if (missing) GTEST_SKIP() << why;
  const auto back = pmt_scipy_linear(backward, mapped, &why, &missing);
  ASSERT_EQ(there.size(), queries.size()) << why;
  ASSERT_EQ(back.size(), queries.size()) << why;
  int compared = 0;
  for (std::size_t k = 0; k < queries.size(); ++k) {
    if (std::isnan(there[k].first) || std::isnan(back[k].first)) continue;
    EXPECT_NEAR(mapped[k].first, there[k].first, 2e-3) << queries[k].first << ", " << queries[k].second;
    EXPECT_NEAR(mapped[k].second, there[k].second, 2e-3);
    float ax, ay;
    ASSERT_TRUE(mapper.mMapBToA(mapped[k].first, mapped[k].second, &ax, &ay));
    EXPECT_NEAR(ax, back[k].first, 2e-3);
    EXPECT_NEAR(ay, back[k].second, 2e-3);
    ++compared;
  }
  EXPECT_GT(compared, 350);
}

}  // namespace
