// Outlines traced around peak analysis spots: the ring of candidates, the
// turn measure, the walk's refusals, the choice between the two walks and
// the lasso a spot gets (the same on every tracing).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "detection/lasso.h"
#include "detection/lasso_tracing.h"
#include "detection/peak_analysis.h"
#include "detection/point_path.h"
#include "imaging/image_line_reader.h"
#include "testing/pixel_images.h"

namespace {

constexpr double kTracingPi = 3.14159265358979323846;

// A ring of n points on a circle about (cx, cy), clockwise from the top
// as the candidates of a spot run.
std::vector<Imgloc> tracing_circle(int n, double radius, int cx = 100, int cy = 100) {
  std::vector<Imgloc> ring;
  for (int k = 0; k < n; ++k) {
    const double a = kTracingPi / 2 - 2 * kTracingPi * k / n;
    ring.push_back({int32_t(std::lround(cx + radius * std::cos(a))), int32_t(std::lround(cy + radius * std::sin(a)))});
  }
  return ring;
}

std::vector<Imgloc> tracing_points(const PointPath& path) {
  std::vector<Imgloc> points;
  for (uint16_t at = path.first; at != PATH_NO_LINK && points.size() <= path.count; at = path.points[at].next)
    points.push_back({path.points[at].x, path.points[at].y});
  return points;
}

bool tracing_holds(const PointPath& path, Imgloc p) {
  for (const Imgloc& q : tracing_points(path))
    if (q.x == p.x && q.y == p.y) return true;
  return false;
}

TEST(LassoTracing, TurnMeasureInThirdsOfATurn) {
  struct Case {
    Imgloc r, p, n;
    double turn;
  } cases[] = {
      {{0, 0}, {1, 0}, {2, 0}, 1.5},    // straight on
      {{0, 0}, {0, 1}, {0, 2}, 1.5},    // straight on, upwards
      {{0, 0}, {1, 0}, {1, -1}, 0.75},  // quarter turns either way
      {{0, 0}, {1, 0}, {1, 1}, 0.75},
      // A slight turn to the right (clockwise, as the ring runs) stays near
      // straight; a slight turn to the left falls below the kept band.
      {{0, 0}, {10, 0}, {20, -1}, (kTracingPi - std::atan2(1.0, 10.0)) / (2 * kTracingPi / 3)},
      {{0, 0}, {10, 0}, {20, 1}, std::atan2(1.0, 10.0) / (2 * kTracingPi / 3)},
      {{0, 0}, {1, 0}, {0, 0}, 1.5},    // straight back counts as no turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n.x << "," << c.n.y);
    EXPECT_NEAR(lasso_turn_measure(c.r, c.p, c.n), c.turn, 1e-9);
  }
}

TEST(LassoTracing, TheRingRunsRoundTheSpotFromItsPeakLists) {
  // Two column peaks (x 10, 11) and one row peak (y 20), ends above the starts.
  std::vector<PeakAnalysisPeak> columns{{10, 15, 25, 0, 0, 20, 1}, {11, 16, 24, 0, 0, 20, 1}};
  std::vector<PeakAnalysisPeak> rows{{20, 5, 17, 0, 0, 11, 1}};
  const std::vector<Imgloc> ring = lasso_candidate_points(columns, rows);
  const std::vector<std::pair<int, int>> expected{{10, 25}, {11, 24}, {17, 20}, {11, 16}, {10, 15}, {5, 20}};
  ASSERT_EQ(ring.size(), expected.size());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    EXPECT_EQ(ring[i].x, expected[i].first) << i;
    EXPECT_EQ(ring[i].y, expected[i].second) << i;
  }
}

class LassoTracingWalks : public gvtest::PixelImageTest {};

TEST_F(LassoTracingWalks, ACircleOfCandidatesGivesAnOutlineThroughThem) {
  const std::vector<Imgloc> ring = tracing_circle(24, 10);
  LassoWalk forward = lasso_walk(ring, false);
  LassoWalk backward = lasso_walk(ring, true);
  EXPECT_GE(forward.kept, LASSO_MIN_KEPT);
  EXPECT_GE(backward.kept, LASSO_MIN_KEPT);
  PointPathPtr outline = lasso_trace_outline(ring);
  ASSERT_NE(outline, nullptr);
  // Ties go to the forward walk; the path is made of 4-connected steps.
  const LassoWalk& chosen = backward.kept > forward.kept ? backward : forward;
  EXPECT_EQ(tracing_points(*outline).size(), tracing_points(*chosen.path).size());
  const std::vector<Imgloc> points = tracing_points(*outline);
  for (std::size_t i = 1; i < points.size(); ++i)
    EXPECT_EQ(std::abs(points[i].x - points[i - 1].x) + std::abs(points[i].y - points[i - 1].y), 1) << i;
}

TEST_F(LassoTracingWalks, RefusedCandidatesAreNeverKept) {
  // Too far apart: candidates 21 pixels from each other.
  EXPECT_EQ(lasso_walk(tracing_circle(8, 28), false).kept, 0);
  EXPECT_EQ(lasso_trace_outline(tracing_circle(8, 28)), nullptr);
  // One candidate pulled out to three times its distance from the centre,
  // another pushed in to a third of it: the walk goes round both.
  std::vector<Imgloc> ring = tracing_circle(24, 10);
  const Imgloc out{100 + 3 * (ring[6].x - 100), 100 + 3 * (ring[6].y - 100)};
  const Imgloc in{100 + (ring[15].x - 100) / 4, 100 + (ring[15].y - 100) / 4};
  ring[6] = out;
  ring[15] = in;
  for (bool backward : {false, true}) {
    LassoWalk walk = lasso_walk(ring, backward);
    EXPECT_GE(walk.kept, LASSO_MIN_KEPT);
    EXPECT_FALSE(tracing_holds(*walk.path, out)) << backward;
    EXPECT_FALSE(tracing_holds(*walk.path, in)) << backward;
  }
  // Fewer than three candidates, or too few kept: no outline.
  EXPECT_EQ(lasso_trace_outline(tracing_circle(2, 5)), nullptr);
  EXPECT_EQ(lasso_trace_outline(tracing_circle(5, 4)), nullptr);
}

TEST_F(LassoTracingWalks, ASpotOfTheAnalysisGetsTheSameLassoOnEveryTracing) {
  auto image = makeImage(96, 96, true, [](int x, int y) {
    return 100 + gvtest::gaussian_at(x, y, 48.5, 46.5, 7, 20000);
  });
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  PeakAnalysisParams params;
  params.min_chain_factor = 0.5f;
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params, LINE_WIDTH_THREE, false, true), 0);
  ASSERT_EQ(engine.mSpotCount(), 1u);
  PeakAnalysisSpot& spot = **engine.mSpotsBegin();
  const std::vector<Imgloc> ring = lasso_candidate_points(spot.mColumnPeaks(), spot.mRowPeaks());
  EXPECT_GE(std::max(lasso_walk(ring, false).kept, lasso_walk(ring, true).kept), LASSO_MIN_KEPT);

  peak_trace_lasso(spot);
  ASSERT_NE(spot.mLasso(), nullptr);
  ASSERT_FALSE(spot.mLasso()->mIsEmpty());
  const CLasso first(*spot.mLasso());
  EXPECT_TRUE(first.mContainsPixel(48, 46)) << "the outline goes round the spot's centre";
  EXPECT_FALSE(first.mContainsPixel(10, 10));
  EXPECT_GT(first.m_bounds.m_left, 20);
  EXPECT_LT(first.m_bounds.m_right, 76);
  for (int run = 0; run < 3; ++run) {
    peak_trace_lassos(engine);
    ASSERT_NE(spot.mLasso(), nullptr);
    EXPECT_TRUE(*spot.mLasso() == first) << run;
  }
  // A second analysis of the same image traces the same outline.
  PeakAnalysis again(PEAK_COORDS_PIXELS);
  ASSERT_EQ(again.mRunInRegion(*image, nullptr, params, LINE_WIDTH_THREE, false, true), 0);
  ASSERT_EQ(again.mSpotCount(), 1u);
  peak_trace_lasso(**again.mSpotsBegin());
  EXPECT_TRUE(*(*again.mSpotsBegin())->mLasso() == first);
}

TEST_F(LassoTracingWalks, ASpotWithoutAnOutlineGetsAnEmptyLasso) {
  PeakAnalysisSpot spot(PEAK_COORDS_PIXELS, 10, 10);
  peak_trace_lasso(spot);
  ASSERT_NE(spot.mLasso(), nullptr);
  EXPECT_TRUE(spot.mLasso()->mIsEmpty());
}

}  // namespace
