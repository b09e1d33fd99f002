// The peak analysis: linking line peaks into chains (the 3-line and
// 3-position reach, saturated peaks, ties), crossing chains (exact, near,
// diagonal), and whole runs on small synthetic images (one spot and its
// measurements in both coordinate modes, dark spots, saturated spots, chain
// lengths, regions, the spot list operations).
#include "detection/peak_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "imaging/image_line_reader.h"
#include "testing/pixel_images.h"

namespace {

using PeakLines = std::vector<std::vector<PeakAnalysisPeak>>;
using PeakElement = std::pair<int, int>;  // line, peak index

// A peak of exactly this value already counts as saturated in the linking cases.
constexpr uint16_t kPeakTestSaturation = 60000;

// Edges lie 5 to either side of the centre and inflections 2, so a peak at 20 starts at 15, rises
// at 18, falls at 22 and ends at 25. Expected edges further down follow from these distances.
PeakAnalysisPeak peak_at(int line, int centre, int value = 1000) {
  return {int16_t(line),       int16_t(centre - 5), int16_t(centre + 5), int16_t(centre - 2),
          int16_t(centre + 2), int16_t(centre),     uint16_t(value)};
}

// Peaks given as (line, centre, value) added to lines of a given count.
PeakLines lines_with(int count, const std::vector<std::vector<int>>& peaks) {
  PeakLines lines(static_cast<size_t>(count));
  // A missing third number means the value 1000. Peaks keep the order in which they are listed, so
  // the second one given for a line has index 1 there, as the expected chains assume. The line
  // number is not checked and must be below the count.
  for (const auto& p : peaks) lines[size_t(p[0])].push_back(peak_at(p[0], p[1], p.size() > 2 ? p[2] : 1000));
  return lines;
}

// Reduces each chain to its (line, peak index) pairs, so that chains compare with nested literals
// and the order of the chains and of their peaks counts.
std::vector<std::vector<PeakElement>> chain_elements(const std::vector<PeakAnalysisChain>& chains) {
  std::vector<std::vector<PeakElement>> out;
  for (const PeakAnalysisChain& c : chains) {
    out.emplace_back();
    for (const PeakAnalysisChainElement& e : c.elements) out.back().emplace_back(e.line, e.peak);
  }
  return out;
}

TEST(PeakChainTest, LinkingCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> peaks;  // column, centre[, value]
    std::vector<std::vector<PeakElement>> chains;
  };
  const int sat = kPeakTestSaturation;
  const Case cases[] = {
      {"3 lines and 3 positions apart link", {{10, 20}, {13, 23}}, {{{10, 0}, {13, 0}}}},
      {"4 lines apart start a new chain", {{10, 20}, {14, 20}}, {{{10, 0}}, {{14, 0}}}},
      {"4 positions apart start a new chain", {{10, 20}, {13, 24}}, {{{10, 0}}, {{13, 0}}}},
      {"4 positions back start a new chain", {{10, 24}, {11, 20}}, {{{10, 0}}, {{11, 0}}}},
      {"a saturated peak starts no chain", {{10, 20, sat}, {11, 20}}, {{{11, 0}}}},
      {"a saturated peak joins a chain", {{10, 20}, {11, 20, sat}, {12, 21, sat}}, {{{10, 0}, {11, 0}, {12, 0}}}},
      {"equal distances: the earlier chain", {{10, 20}, {10, 24}, {11, 22}}, {{{10, 0}, {11, 0}}, {{10, 1}}}},
      {"the nearest chain", {{10, 20}, {10, 24}, {11, 23}}, {{{10, 0}}, {{10, 1}, {11, 0}}}},
      {"a chain reaches from its last peak",
       {{10, 20}, {11, 23}, {12, 26}, {13, 20}},
       {{{10, 0}, {11, 0}, {12, 0}}, {{13, 0}}}},
      {"a peak of the same line links", {{10, 20}, {10, 22}}, {{{10, 0}, {10, 1}}}},
  };
  for (const Case& c : cases) {
    PeakAnalysis engine(PEAK_COORDS_PIXELS);
    // The peaks go in directly, without an image. The row lines are empty and must give no row
    // chains.
    engine.mSetPeaksForTest(lines_with(40, c.peaks), PeakLines(40), kPeakTestSaturation);
    engine.mBuildChains();
    EXPECT_EQ(chain_elements(engine.mColumnChains()), c.chains) << c.name;
    EXPECT_TRUE(engine.mRowChains().empty()) << c.name;
  }
}

TEST(PeakChainTest, ChainRecordFollowsItsPeaks) {
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  engine.mSetPeaksForTest(lines_with(40, {{10, 20}, {11, 21}, {13, 23}}), lines_with(40, {{5, 30}, {6, 31}}),
                          kPeakTestSaturation);
  engine.mBuildChains();
  ASSERT_EQ(engine.mColumnChains().size(), 1u);
  const PeakAnalysisChain& c = engine.mColumnChains()[0];
  EXPECT_EQ(c.mean_centre, 21);  // 64 / 3 rounded
  // Start and end are the extremes over the peaks: 20 - 5 from the first one and 23 + 5 from the
  // last.
  EXPECT_EQ(c.lowest_start, 15);
  EXPECT_EQ(c.highest_end, 28);
  // The end points are the first and last peak, with the column as x and the centre as y.
  EXPECT_EQ(std::vector<int>({c.x0, c.y0, c.x1, c.y1}), std::vector<int>({10, 20, 13, 23}));
  EXPECT_EQ(c.last_line, 13);
  EXPECT_EQ(c.last_centre, 23);
  ASSERT_EQ(engine.mRowChains().size(), 1u);
  const PeakAnalysisChain& r = engine.mRowChains()[0];
  // Row chains run along y: their centres are x positions.
  EXPECT_EQ(std::vector<int>({r.x0, r.y0, r.x1, r.y1}), std::vector<int>({30, 5, 31, 6}));
}

TEST(PeakChainTest, CrossingCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> columns, rows;  // line, centre[, value]
    bool found;
    int x, y;
  };
  // Column peaks lie at (line, centre), row peaks at (centre, line). In the second case the row
  // peak (11, 20) is one pixel from the column peaks (10, 20) and (12, 20); their value 1000 beats
  // 900, and the later of the two gives x = 12. In the fourth the row peaks at y = 19 and 21 both
  // touch (10, 20), and 900 beats 700, giving y = 21. Diagonal neighbours such as (11, 19) and
  // (10, 20) do not cross.
  const Case cases[] = {
      {"exact", {{8, 20}, {10, 20}, {12, 20}}, {{18, 10}, {20, 10}, {22, 10}}, true, 10, 20},
      {"along the row, column peak higher",
       {{8, 20}, {10, 20}, {12, 20}}, {{18, 11, 900}, {20, 11, 900}, {22, 11, 900}}, true, 12, 20},
      {"along the row, row peak higher",
       {{8, 20}, {10, 20}, {12, 20}}, {{18, 11, 1100}, {20, 11, 1100}, {22, 11, 1100}}, true, 11, 20},
      {"along the column, the higher value wins",
       {{8, 20}, {10, 20, 500}, {12, 20}}, {{17, 10, 800}, {19, 10, 700}, {21, 10, 900}}, true, 10, 21},
      {"only diagonal", {{8, 20}, {10, 20}, {12, 20}}, {{17, 11}, {19, 11}, {21, 11}}, false, 0, 0},
      {"apart", {{8, 20}, {10, 20}, {12, 20}}, {{18, 30}, {20, 30}, {22, 30}}, false, 0, 0},
  };
  for (const Case& c : cases) {
    PeakAnalysis engine(PEAK_COORDS_PIXELS);
    engine.mSetPeaksForTest(lines_with(40, c.columns), lines_with(40, c.rows), kPeakTestSaturation);
    engine.mBuildChains();
    ASSERT_EQ(engine.mColumnChains().size(), 1u) << c.name;
    ASSERT_EQ(engine.mRowChains().size(), 1u) << c.name;
    int x = 0, y = 0;
    EXPECT_EQ(engine.mChainCrossing(engine.mColumnChains()[0], engine.mRowChains()[0], &x, &y), c.found) << c.name;
    // The position is compared only for a crossing that was found; otherwise nothing is asked of x
    // and y.
    if (c.found) {
      EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y)) << c.name;
    }
  }
}

TEST(PeakChainTest, NearestPeakSearchesColumnsFirst) {
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  // Without peaks the result holds a null peak, so callers must test it before use.
  EXPECT_EQ(engine.mFindNearestPeak(CImagePoint(3, 3)).peak, nullptr);
  engine.mSetPeaksForTest(lines_with(40, {{10, 20}, {30, 5}}), lines_with(40, {{20, 12}, {2, 2}}),
                          kPeakTestSaturation);
  // (11, 20): column peak (10, 20) at 1, row peak (row 20, x 12) at 1.
  PeakAnalysisNearestPeak n = engine.mFindNearestPeak(CImagePoint(11, 20));
  ASSERT_NE(n.peak, nullptr);
  EXPECT_TRUE(n.column);
  EXPECT_EQ(n.peak->line, 10);
  n = engine.mFindNearestPeak(CImagePoint(3, 3));
  EXPECT_FALSE(n.column);
  EXPECT_EQ(n.peak->line, 2);
}

class PeakRunTest : public gvtest::PixelImageTest {
 protected:
  PeakAnalysisParams params(float factor = 0.5f) {
    PeakAnalysisParams p;
    p.sensitivity = 3.0f;
    p.size_scale = 3;
    p.min_peak = 0;
    p.min_chain_factor = factor;
    return p;
  }
};

using gvtest::gaussian_at;

TEST_F(PeakRunTest, MeasurementsAreMeansOverTheSpotsPeaks) {
  // The image is blank, so the expected edges and inflections can come only from the peak records.
  auto image = makeImage(40, 40, true, [](int, int) { return 0.0; });
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  // Columns 8, 10 and 12 link into one chain; column 30 is out of reach and forms the second.
  engine.mSetPeaksForTest(lines_with(40, {{8, 20}, {10, 20}, {12, 22}, {30, 5}}), PeakLines(40), kPeakTestSaturation);
  engine.mBuildChains();
  ASSERT_EQ(engine.mColumnChains().size(), 2u);
  PeakAnalysisChain rows;  // no row peaks, reaching over every column but 30
  rows.lowest_start = 0;
  rows.highest_end = 29;
  PeakAnalysisSpot spot(PEAK_COORDS_PIXELS, 10.5f, 20.5f);
  // Collecting comes first, as the edge and inflection steps average over the peaks gathered here.
  spot.mCollectPeaks(engine.mColumnChains()[0], rows, engine.mColumnPeaks(), engine.mRowPeaks());
  ASSERT_EQ(spot.mColumnPeaks().size(), 3u);
  EXPECT_TRUE(spot.mRowPeaks().empty());
  spot.mComputeEdges(*image);
  spot.mComputeInflections(*image);
  // Starts 15, 15, 17 and ends 25, 25, 27, pixel centres at + 0.5.
  EXPECT_FLOAT_EQ(spot.mStartY(), 47.0f / 3 + 0.5f);
  EXPECT_FLOAT_EQ(spot.mEndY(), 77.0f / 3 + 0.5f);
  // Rises at 18, 18 and 20 add up to 56, falls at 22, 22 and 24 to 68.
  EXPECT_FLOAT_EQ(spot.mRiseY(), 56.0f / 3 + 0.5f);
  EXPECT_FLOAT_EQ(spot.mFallY(), 68.0f / 3 + 0.5f);
  // A spot without row peaks keeps its x edges and inflections at 0.
  EXPECT_EQ(spot.mStartX(), 0.0f);
  EXPECT_EQ(spot.mEndX(), 0.0f);
  EXPECT_EQ(spot.mRiseX(), 0.0f);
  // The inflections of h exp(-(d / sigma)^2) lie sigma / sqrt(2) out:
  // half their distance, 2 pixels, is a sigma of 2 sqrt(2).
  EXPECT_NEAR(spot.mSigma().m_y, 2 * std::sqrt(2.0), 1e-5);
  // Only the peaks within the row chain's reach are the spot's.
  rows.highest_end = 9;
  // Of the columns 8, 10 and 12 only 8 is not beyond 9. The count of 1 also shows that collecting
  // again replaces the three earlier peaks instead of adding to them.
  spot.mCollectPeaks(engine.mColumnChains()[0], rows, engine.mColumnPeaks(), engine.mRowPeaks());
  EXPECT_EQ(spot.mColumnPeaks().size(), 1u);
}

TEST_F(PeakRunTest, OneSpotInPixelsAndInImageUnits) {
  const double cx = 40.5, cy = 30.5, s = 4, h = 10000;
  auto image = makeImage(80, 64, true, [&](int x, int y) { return 100 + gaussian_at(x, y, cx, cy, s, h); });
  for (int mode : {PEAK_COORDS_PIXELS, PEAK_COORDS_IMAGE}) {
    PeakAnalysis engine(mode);
    ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params(), LINE_WIDTH_THREE, false, true), 0);
    ASSERT_EQ(engine.mSpotCount(), 1u) << mode;
    const PeakAnalysisSpot& spot = **engine.mSpotsBegin();
    EXPECT_EQ(engine.mMargin(), 3);
    // The crossing lies on the spot's own pixel (40, 30).
    const CRealPoint expected = mode == PEAK_COORDS_PIXELS ? CRealPoint(40.5f, 30.5f)
                                                           : image->mMapPoint(CImagePoint(40, 30));
    EXPECT_FLOAT_EQ(spot.mCentreX(), expected.m_x) << mode;
    EXPECT_FLOAT_EQ(spot.mCentreY(), expected.m_y) << mode;
    // Sizes are divided by the pixel width in image units, so one tolerance in pixels serves both
    // modes.
    const double unit = mode == PEAK_COORDS_PIXELS ? 1.0 : image->mPixelWidth();
    // sigma from the inflections, times sqrt(2): within a pixel.
    EXPECT_NEAR(spot.mSigma().m_x / unit, s, 1.0) << mode;
    EXPECT_NEAR(spot.mSigma().m_y / unit, s, 1.0) << mode;
    EXPECT_LT(spot.mStartX(), spot.mRiseX());
    EXPECT_LT(spot.mRiseX(), spot.mCentreX());
    EXPECT_LT(spot.mCentreX(), spot.mFallX());
    EXPECT_LT(spot.mFallX(), spot.mEndX());
    EXPECT_LT(spot.mStartY(), spot.mCentreY());
    EXPECT_LT(spot.mCentreY(), spot.mEndY());
    // The 3 x 3 mean of the raw pixels at the centre.
    double mean = 0;
    // The values are rounded before averaging because the image holds whole numbers.
    for (int y = 29; y <= 31; ++y)
      for (int x = 39; x <= 41; ++x) mean += std::round(100 + gaussian_at(x, y, cx, cy, s, h));
    EXPECT_NEAR(spot.mValue(), mean / 9, 0.01);
    // Pixel coordinates put the middle of pixel 40 at 40.5, whereas image units count whole pixel
    // widths from the origin. The half is therefore taken off first: 40.5 becomes the origin plus
    // 40 pixel widths.
    const double truthX = mode == PEAK_COORDS_PIXELS ? cx : image->mOrigin().m_x + unit * (cx - 0.5);
    EXPECT_NEAR(spot.mCentroidX(), truthX, 0.5 * unit) << mode;
    EXPECT_FALSE(spot.mSaturated());
  }
}

TEST_F(PeakRunTest, CentroidsAndRefinedCentresFindFractionalCentres) {
  // In x the centre is 0.4 beyond the middle of pixel 40, more than the 0.3 allowed below, so a
  // position left at the pixel's middle would fail.
  const double cx = 40.9, cy = 30.2, s = 4, h = 12000;
  auto image = makeImage(80, 64, true, [&](int x, int y) { return gaussian_at(x, y, cx, cy, s, h); });
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params(), LINE_WIDTH_THREE, false, true), 0);
  ASSERT_EQ(engine.mSpotCount(), 1u);
  const PeakAnalysisSpot& spot = **engine.mSpotsBegin();
  EXPECT_NEAR(spot.mCentroidX(), cx, 0.3);
  EXPECT_NEAR(spot.mCentroidY(), cy, 0.3);
  // Refining changes the spots in place, so the reference taken above sees the new centres.
  engine.mRefineCentres(*image);
  EXPECT_NEAR(spot.mCentreX(), cx, 0.3);
  EXPECT_NEAR(spot.mCentreY(), cy, 0.3);
  EXPECT_FALSE(image->mIsBufferClaimed());

  // Over pixels of no intensity the refined centre is the box centre.
  const float x0 = std::floor(spot.mStartX() - 0.5f), x1 = std::ceil(spot.mEndX() - 0.5f);
  // The edges are turned back into pixel numbers and widened outwards to whole pixels. Edges at
  // 33.5 and 47.5, for example, give 33 and 47, and with them the box centre 0.5 * 80 + 0.5 =
  // 40.5.
  const float y0 = std::floor(spot.mStartY() - 0.5f), y1 = std::ceil(spot.mEndY() - 0.5f);
  // The pixels are zeroed after the run, so the spot keeps its edges and only the refinement meets
  // the empty image, where an intensity-weighted centre would have a total weight of 0.
  image->mClaimBuffer(ACCESS_WRITE);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 80; ++x) static_cast<uint16_t*>(image->mRow(y))[x] = 0;
  image->mReleaseBuffer(true);
  engine.mRefineCentres(*image);
  EXPECT_FLOAT_EQ(spot.mCentreX(), 0.5f * (x0 + x1) + 0.5f);
  EXPECT_FLOAT_EQ(spot.mCentreY(), 0.5f * (y0 + y1) + 0.5f);
}

TEST_F(PeakRunTest, RunCases) {
  struct Case {
    const char* name;
    int width, height;
    std::function<double(int, int)> value;
    bool invert;
    float factor;
    // Null means the whole image.
    const Imgbox* region;
    unsigned spots;
  };
  static const Imgbox elsewhere{{0, 0}, {20, 20}};
  static const Imgbox around{{30, 20}, {50, 40}};
  // Gives a Gaussian on a ground of 200, centred on pixel (40, 30), whose widths along x and y can
  // differ.
  auto spot = [](double sx, double sy, double h) {
    return [=](int x, int y) {
      const double dx = (x + 0.5 - 40.5) / sx, dy = (y + 0.5 - 30.5) / sy;
      return 200 + h * std::exp(-dx * dx - dy * dy);
    };
  };
  // Column peaks are chained from one column to the next, so a spot wide in x, such as spot(12, 2,
  // ...), has a long column chain, and spot(2, 12, ...) a long row chain. With a factor of 2 a
  // spot narrow both ways is dropped, while one long chain in either direction keeps it. The
  // saturated case asks for a height of 200000, beyond what a 16-bit pixel holds.
  const Case cases[] = {
      {"no line beyond the margins", 6, 6, [](int, int) { return 5000.0; }, false, 0, nullptr, 0},
      {"a flat image", 40, 40, [](int, int) { return 5000.0; }, false, 0, nullptr, 0},
      {"one spot", 80, 64, spot(4, 4, 10000), false, 0.5f, nullptr, 1},
      {"a dark spot read inverted", 80, 64,
       [](int x, int y) { return 60000 - gaussian_at(x, y, 40.5, 30.5, 4, 20000); }, true, 0.5f, nullptr, 1},
      {"a dark spot not inverted", 80, 64,
       [](int x, int y) { return 60000 - gaussian_at(x, y, 40.5, 30.5, 4, 20000); }, false, 0.5f, nullptr, 0},
      {"a saturated spot is found once", 80, 64, spot(5, 5, 200000), false, 0.5f, nullptr, 1},
      {"short chains both ways give no spot", 80, 64, spot(2, 2, 10000), false, 2.0f, nullptr, 0},
      {"short chains for a small factor", 80, 64, spot(2, 2, 10000), false, 0.2f, nullptr, 1},
      {"no chain length at all", 80, 64, spot(2, 2, 10000), false, 0.0f, nullptr, 1},
      {"a long column chain is enough", 80, 64, spot(12, 2, 30000), false, 2.0f, nullptr, 1},
      {"a long row chain is enough", 80, 64, spot(2, 12, 30000), false, 2.0f, nullptr, 1},
      {"a region without the spot", 80, 64, spot(4, 4, 10000), false, 0.5f, &elsewhere, 0},
      {"a region around the spot", 80, 64, spot(4, 4, 10000), false, 0.5f, &around, 1},
  };
  for (const Case& c : cases) {
    auto image = makeImage(c.width, c.height, true, c.value);
    PeakAnalysis engine(PEAK_COORDS_PIXELS);
    ASSERT_EQ(engine.mRunInRegion(*image, c.region, params(c.factor), LINE_WIDTH_THREE, c.invert, false), 0);
    EXPECT_EQ(engine.mSpotCount(), c.spots) << c.name;
    // After a run without spots, begin and end can be called and are equal. On an engine that has
    // not run, or was reset, both throw.
    EXPECT_EQ(unsigned(engine.mSpotsEnd() - engine.mSpotsBegin()), c.spots) << c.name;
    if (c.spots == 1) {
      const PeakAnalysisSpot& s = **engine.mSpotsBegin();
      // A crossing on the neighbouring pixel still passes, hence the tolerance of just over one
      // pixel.
      EXPECT_NEAR(s.mCentreX(), 40.5, 1.01) << c.name;
      EXPECT_NEAR(s.mCentreY(), 30.5, 1.01) << c.name;
    }
    // The claim on the image buffer must be given back on every outcome, also when no line could
    // be read or no spot was found.
    EXPECT_FALSE(image->mIsBufferClaimed()) << c.name;
  }
}

TEST_F(PeakRunTest, SaturationLevelFollowsTheCeilingOrTheFloor) {
  auto image = makeImage(20, 20, true, [](int, int) { return 10.0; });
  image->mSetDataCeiling(50000);
  image->mSetDataFloor(1000);
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params(), LINE_WIDTH_SINGLE, false, false), 0);
  // The level is 0.99 of the ceiling: 0.99 * 50000 = 49500.
  EXPECT_EQ(engine.mSaturationLevel(), 49500);
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params(), LINE_WIDTH_SINGLE, true, false), 0);
  // Read inverted, the floor sets the top: 65535 - 1000 = 64535, and 0.99 of that, cut to a whole
  // number, is 63889.
  EXPECT_EQ(engine.mSaturationLevel(), uint16_t(0.99 * (65535 - 1000)));
  // Rows look with a higher sensitivity and, once widened, a wider window.
  EXPECT_FLOAT_EQ(engine.mRowSettings().sensitivity, 4.5f);
  EXPECT_EQ(engine.mRowSettings().window, 3);
  PeakAnalysisParams wide = params();
  wide.size_scale = 6;
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, wide, LINE_WIDTH_SINGLE, true, false), 0);
  EXPECT_EQ(engine.mColumnSettings().window, 6);
  // A size_scale of 6 widens the row window to 8, beyond the column window of 6; with a size_scale
  // of 3 it stayed at 3.
  EXPECT_EQ(engine.mRowSettings().window, 8);
  EXPECT_EQ(engine.mScale().flags, BAND_SCALE_BY_RANGE | BAND_SHAPES);
}

TEST_F(PeakRunTest, SpotListOperations) {
  const double centres[][2] = {{20.5, 50.5}, {60.5, 20.5}, {40.5, 35.5}};
  auto image = makeImage(80, 72, true, [&](int x, int y) {
    double v = 150;
    for (const auto& c : centres) v += gaussian_at(x, y, c[0], c[1], 3.5, 9000);
    return v;
  });
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  EXPECT_EQ(engine.mSpotCount(), 0u);
  // Before a run the count answers 0, but asking for the iterators throws.
  EXPECT_THROW(engine.mSpotsBegin(), CTLException);
  EXPECT_THROW(engine.mSpotsEnd(), CTLException);
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params(), LINE_WIDTH_THREE, false, false), 0);
  ASSERT_EQ(engine.mSpotCount(), 3u);

  auto ys = [&] {
    std::vector<float> out;
    for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it) out.push_back((*it)->mCentreY());
    return out;
  };
  engine.mSortByY();
  const std::vector<float> once = ys();
  // The largest y comes first. The centres are middles of pixels, which floats hold exactly, so
  // plain equality works.
  EXPECT_EQ(once, std::vector<float>({50.5f, 35.5f, 20.5f}));
  // Sorting a sorted list must leave it alone and not turn it round.
  engine.mSortByY();
  EXPECT_EQ(ys(), once);
  engine.mSortByX();
  EXPECT_FLOAT_EQ((*engine.mSpotsBegin())->mCentreX(), 60.5f);

  const PeakAnalysisSpot* near = engine.mFindNearestSpot(CRealPoint(42, 36), nullptr);
  ASSERT_NE(near, nullptr);
  EXPECT_FLOAT_EQ(near->mCentreX(), 40.5f);
  // The second argument names a spot to leave out, so passing the first result gives the next
  // nearest one.
  const PeakAnalysisSpot* next = engine.mFindNearestSpot(CRealPoint(42, 36), near);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, near);

  engine.mRemoveSpot(3);  // the count itself: nothing
  EXPECT_EQ(engine.mSpotCount(), 3u);
  // The list is still sorted by x from the largest down, 60.5, 40.5, 20.5, so removing index 0
  // leaves 40.5 in front.
  engine.mRemoveSpot(0);
  EXPECT_EQ(engine.mSpotCount(), 2u);
  EXPECT_FLOAT_EQ((*engine.mSpotsBegin())->mCentreX(), 40.5f);

  // A reset brings back the state before a run: the count is 0, the nearest spot is null and the
  // iterators throw again.
  engine.mReset();
  EXPECT_EQ(engine.mSpotCount(), 0u);
  EXPECT_EQ(engine.mFindNearestSpot(CRealPoint(0, 0), nullptr), nullptr);
  EXPECT_THROW(engine.mSpotsBegin(), CTLException);
}

}  // namespace
