// The overlaps of a cut disc with the spots of a gel: which spots it
// reaches, their shares and nearest marks, the pixels inside an outline,
// and the labels of the alignment panel, against scipy's integral of the
// same Gaussians and a pixel count of the same image.
#include "excision/cut_overlaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/python_runner.h"
#include "testing/thrown_text.h"
#include "workset/gel_images/gel_image.h"

namespace {

struct Spot {
  float x, y, sx, sy, height;
};

// An image of this many pixels a side; pixel (i, j) is centred on (i, j).
constexpr int kSide = 64;
constexpr float kGelMm = 6.4f;

class CutOverlaps : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    image_ = std::make_unique<GelImage>(kSide, kSide, kGelMm, kGelMm);
    ASSERT_EQ(image_->mAllocPixels(), 0);
  }
  void TearDown() override {
    gel_.reset();
    image_.reset();
    MatchMemoryTest::TearDown();
  }

  // Builds a new gel and frees the previous one, so a reference or calculator from an earlier call
  // must not be used after it. The grid runs from 0 to 63 in steps of 1, which makes spot
  // coordinates the same as pixel coordinates.
  GelSpots& gel(const std::vector<Spot>& spots) {
    gel_.reset(gsp_create());
    EXPECT_GE(gel_->mAllocSpotArrays(int(spots.size()), kGspOptionNoGelRecord), 0);
    GelSpots& g = *gel_;
    g.gim_nxpix = g.gim_nypix = kSide;
    g.fstx = g.fsty = 0;
    g.lasx = g.lasy = kSide - 1;
    g.xinc = g.yinc = 1;
    g.totspots = int16_t(spots.size());
    for (std::size_t i = 0; i < spots.size(); ++i) {
      g.xcrd[i] = spots[i].x;
      g.ycrd[i] = spots[i].y;
      g.xsig[i] = spots[i].sx;
      g.ysig[i] = spots[i].sy;
      g.hgt[i] = spots[i].height;
      g.set[i] = GSP_VALID;
    }
    return g;
  }

  GelSpotsPtr gel_;
  std::unique_ptr<GelImage> image_;
};

// Keeps the order of the results and prints with three decimals and a closing space: spot 0 with
// half the share, marked nearest, for a disc at (23, 20) reads "0:0.500*@23.000,20.000 ".
std::string records_text(const std::vector<CCutOverlap>& results) {
  std::ostringstream out;
  out.precision(3);
  for (const CCutOverlap& r : results)
    out << r.spot << ":" << std::fixed << r.share << (r.nearest ? "*" : "") << "@" << r.x << "," << r.y << " ";
  return out.str();
}

// A null gel, a null image or a radius of 0 throws from the constructor. A valid calculator starts
// with no results; mComputeOverlaps adds them.
TEST_F(CutOverlaps, MissingInputsOrAZeroRadiusAreRefused) {
  GelSpots& g = gel({{10, 10, 2, 2, 100}});
  EXPECT_EQ(thrown_text([&] { CCutOverlapCalculator(nullptr, image_.get(), 3); }), "HA");
  EXPECT_EQ(thrown_text([&] { CCutOverlapCalculator(&g, nullptr, 3); }), "HA");
  EXPECT_EQ(thrown_text([&] { CCutOverlapCalculator(&g, image_.get(), 0); }), "HA");
  CCutOverlapCalculator calc(&g, image_.get(), 3);
  EXPECT_TRUE(calc.mResults().empty());
}

// Each case: the spots, the disc (radius, centres computed one after the
// other), the minimum share, and the records as "spot:share[*]@x,y".
TEST_F(CutOverlaps, SpotsReachedSharesAndNearestMarks) {
  // x and y in a record are the disc's centre, not the spot's. A tie marks both spots nearest, as
  // midway between two equal ones. Dropping a small contributor does not rescale the rest: the
  // remaining spot stays at 0.995.
  struct Case {
    const char* what;
    std::vector<Spot> spots;
    float radius;
    std::vector<CRealPoint> centres;
    float min_share;
    std::string records;
  } cases[] = {
      {"an isolated spot as wide as the disc", {{20, 20, 3, 3, 500}}, 3, {{20, 20}}, 0.01f, "0:1.000*@20.000,20.000 "},
      {"midway between two equal spots",
       {{20, 20, 3, 3, 500}, {26, 20, 3, 3, 500}},
       3,
       {{23, 20}},
       0.01f,
       "0:0.500*@23.000,20.000 1:0.500*@23.000,20.000 "},
      // Spot 1 is narrow and tall: its tail reaches the disc, but its centre
      // lies 6 widths away, outside its box of 5.
      {"a tail beyond five widths is not looked at",
       {{20, 20, 3, 3, 500}, {26, 20, 1, 1, 1e9f}},
       3,
       {{20, 20}},
       0.0f,
       "0:1.000*@20.000,20.000 "},
      {"nothing reached adds nothing", {{20, 20, 1, 1, 500}}, 2, {{40, 40}}, 0.0f, ""},
      {"a negative width still boxes its spot", {{20, 20, -3, 3, 500}}, 3, {{22, 20}}, 0.0f, "0:1.000*@22.000,20.000 "},
      // Spot 1 contributes about 0.5 % at the first centre.
      {"a minimum share of 1 % drops the small contributor",
       {{20, 20, 3, 3, 500}, {26, 20, 3, 3, 30}},
       3,
       {{20, 20}},
       0.01f,
       "0:0.995*@20.000,20.000 "},
      {"successive discs accumulate in order",
       {{20, 20, 3, 3, 500}, {40, 40, 3, 3, 500}},
       3,
       {{40, 40}, {20, 20}},
       0.01f,
       "1:1.000*@40.000,40.000 0:1.000*@20.000,20.000 "},
  };
  for (const Case& c : cases) {
    GelSpots& g = gel(c.spots);
    CCutOverlapCalculator calc(&g, image_.get(), c.radius);
    for (const CRealPoint& p : c.centres) calc.mComputeOverlaps(p, c.min_share);
    EXPECT_EQ(records_text(calc.mResults()), c.records) << c.what;
  }
}

// The cases show a share only strictly between 5 % and 95 %. The labels fit rounding to the
// nearest 5 %: 0.33 gives ~35% and 0.97 still ~95%, while 0.98 would round to 100 and reads >95%,
// and 0.01 would round to 0 and reads <5%.
TEST(CutOverlapLabels, ShownSharesAndTheirLabels) {
  struct Case {
    float share;
    bool shown;
    const char* label;
  } cases[] = {
      {0.5f, true, "~50%"}, {0.97f, false, "~95%"}, {0.98f, false, ">95%"}, {0.06f, true, "~5%"}, {0.05f, false, "~5%"},
      {0.95f, false, "~95%"}, {0.94f, true, "~95%"}, {0.01f, false, "<5%"}, {0.33f, true, "~35%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_overlap_is_shown(c.share), c.shown) << c.share;
    EXPECT_EQ(cut_overlap_label(c.share), c.label) << c.share;
  }
}

// Random discs among three Gaussian spots against scipy's integral over
// the disc of the grid.
TEST_F(CutOverlaps, GaussianOverlapsAgreeWithScipy) {
  std::mt19937 random(9705);
  // Offsets and widths scale with the radius: a spot's centre lies at most one radius away on each
  // axis and a width is at least 0.8 of it, so the distance is at most 1.25 widths. That is well
  // inside the box of five widths, so each trial must record all three spots.
  std::uniform_real_distribution<float> radius(5, 15), widths(0.8f, 3), offset(-1, 1), height(10, 5000);
  constexpr int kTrials = 40;
  constexpr int kSpots = 3;
  const CRealPoint centre{30, 30};
  std::string input;
  std::vector<std::vector<double>> got;
  char text[96];
  for (int t = 0; t < kTrials; ++t) {
    const float r = radius(random);
    std::vector<Spot> spots;
    // Nine significant digits carry a float through text unchanged, so the reference works on the
    // same numbers.
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g", r, centre.m_x, centre.m_y);
    input += text;
    for (int s = 0; s < kSpots; ++s) {
      // Braces evaluate their elements from left to right, so the order of the random draws is
      // fixed.
      const Spot spot{centre.m_x + r * offset(random), centre.m_y + r * offset(random), r * widths(random),
                      r * widths(random), height(random)};
      spots.push_back(spot);
      std::snprintf(text, sizeof text, " %.9g %.9g %.9g %.9g %.9g", spot.x, spot.y, spot.sx, spot.sy, spot.height);
      input += text;
    }
    input += "\n";
    GelSpots& g = gel(spots);
    CCutOverlapCalculator calc(&g, image_.get(), r);
    calc.mComputeOverlaps(centre, 0);
    ASSERT_EQ(calc.mResults().size(), std::size_t(kSpots)) << "trial " << t;
    std::vector<double> row;
    for (const CCutOverlap& o : calc.mResults()) row.push_back(o.overlap);
    for (const CCutOverlap& o : calc.mResults()) row.push_back(o.share);
    got.push_back(row);
  }
  std::string output, why;
  if (pyrun::run(pyrun::source_file("excision/tests/cut_overlap_reference.py"), "gauss", input, &output, &why) !=
      pyrun::kOk)
    GTEST_SKIP() << why;
  std::istringstream lines(output);
  for (int t = 0; t < kTrials; ++t) {
    for (int k = 0; k < 2 * kSpots; ++k) {
      double want = 0;
      ASSERT_TRUE(lines >> want) << "the reference stopped at trial " << t;
      // Overlaps vary widely in size and are compared by ratio, to 0.3 %; shares lie between 0 and
      // 1 and are compared by difference.
      if (k < kSpots)
        EXPECT_NEAR(got[t][k] / want, 1.0, 0.003) << "overlap of spot " << k << " in trial " << t;
      else
        EXPECT_NEAR(got[t][k], want, 0.001) << "share of spot " << k - kSpots << " in trial " << t;
    }
  }
}

// Outlined spots take the image pixels inside both the disc and the
// outline: random rectangles and discs, some reaching past the image,
// against a count over the whole image.
TEST_F(CutOverlaps, OutlineOverlapsSumThePixelsInsideDiscAndOutline) {
  std::mt19937 random(9706);
  std::uniform_int_distribution<int> value(0, 65535), corner(-8, kSide + 8), side(1, 30);
  std::uniform_real_distribution<float> place(-5, kSide + 5), radius(0.6f, 20);
  for (int i = 0; i < kSide * kSide; ++i) image_->pixels[i] = uint16_t(value(random));
  constexpr float kHeightToDensity = 1.5f;
  for (int t = 0; t < 300; ++t) {
    GelSpots& g = gel({{float(kSide / 2), float(kSide / 2), 4, 4, 100}});
    // Odd trials set a height-to-density factor and expect a scale of 1 / 1.5; even trials leave
    // the gel's default and expect 2 / 255.
    if (t % 2) g.hgt_to_den = kHeightToDensity;
    const int left = corner(random), bottom = corner(random), w = side(random), h = side(random);
    CImageRect rect;
    rect.m_left = left;
    rect.m_bottom = bottom;
    rect.m_right = left + w;
    rect.m_top = bottom + h;
    CLasso outline;
    outline.mSetRect(rect);
    g.mSetLasso(0, &outline);
    const float r = radius(random);
    const CRealPoint c{place(random), place(random)};
    CCutOverlapCalculator calc(&g, image_.get(), r);
    calc.mComputeOverlaps(c, 0);
    // The reference: the disc's pixel reach and every image pixel tested.
    const long px = std::lround(std::floor(c.m_x + 0.5)), py = std::lround(std::floor(c.m_y + 0.5));
    // n is half the disc's span in whole pixels, taken along x. For centre 30.2 and radius 3 the
    // ends round to 33 and 27, so n is 3; for centre 10.3 and radius 0.6 they round to 11 and 10,
    // and n is 0.
    const long n = (std::lround(std::floor(c.m_x + r + 0.5)) - std::lround(std::floor(c.m_x - r + 0.5))) / 2;
    double sum = 0;
    for (long y = 0; y < kSide; ++y)
      for (long x = 0; x < kSide; ++x) {
        const long j = x - px, k = y - py;
        // The reach is lopsided: with n = 3 the offsets run from -3 to 2. Offset (-3, 0) is inside
        // the limit of 3.5, while (-3, -2) at about 3.6 is outside.
        const bool in_disc = j >= -n && j < n && k >= -n && k < n && std::hypot(double(j), double(k)) < n + 0.5;
        const bool in_rect = x >= left && x < left + w && y >= bottom && y < bottom + h;
        if (in_disc && in_rect) sum += image_->pixels[y * kSide + x];
      }
    const double scale = t % 2 ? 1.0 / kHeightToDensity : 2.0 / 255.0;
    // The factor (r / n) squared scales the counted disc of n pixels to the true radius; n = 0
    // must be caught before the division and gives no overlap.
    const double want = n > 0 ? sum * (r / n) * (r / n) * scale : 0;
    // Whether the spot is looked at depends on its centre and widths, not on its outline: the box
    // is five widths of 4, so 20 pixels each way round (32, 32).
    const bool reached = std::fabs(c.m_x - kSide / 2) <= 20 && std::fabs(c.m_y - kSide / 2) <= 20;
    // No record is expected either when the disc's centre is outside the box or when the sum is
    // zero.
    if (!reached || want == 0) {
      EXPECT_TRUE(calc.mResults().empty()) << "trial " << t << " n " << n;
      continue;
    }
    ASSERT_EQ(calc.mResults().size(), 1u) << "trial " << t;
    EXPECT_NEAR(calc.mResults()[0].overlap / want, 1.0, 1e-5) << "trial " << t << " n " << n;
  }
}

}  // namespace
