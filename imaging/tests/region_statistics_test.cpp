#include "imaging/region_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/tests/numpy_reference.h"

namespace {

struct BoxCase {
  const char* what;
  Imgbox box;
  uint64_t count, sum;
  uint32_t min, max, mean;
};

// 4 x 3, rows from the bottom:
//   row 2:  9  0  7  1
//   row 1: 50 100 100 200
//   row 0:  1  2  2  3
const std::vector<uint16_t> kSmall = {1, 2, 2, 3, 50, 100, 100, 200, 9, 0, 7, 1};

const BoxCase kBoxCases[] = {
    {"a whole row, 112.5 rounds to even", {{0, 1}, {3, 1}}, 4, 450, 50, 200, 112},
    {"1.5 rounds up to even", {{0, 0}, {1, 0}}, 2, 3, 1, 2, 2},
    {"2.5 rounds down to even", {{2, 0}, {3, 0}}, 2, 5, 2, 3, 2},
    {"one pixel", {{1, 2}, {1, 2}}, 1, 0, 0, 0, 0},
    {"the whole image", {{0, 0}, {3, 2}}, 12, 475, 0, 200, 40},
    {"corners beyond the image are limited to it", {{-5, -1}, {9, 0}}, 4, 8, 1, 3, 2},
    {"a box wholly above the image keeps its top row", {{2, 7}, {3, 9}}, 2, 8, 1, 7, 4},
    {"an inverted box is empty", {{3, 0}, {1, 2}}, 0, 0, 0, 0, 0},
};

}  // namespace

TEST(RegionStatistics, CountsSumsExtremesAndRoundedMeansOfABox) {
  std::vector<uint8_t> small8(kSmall.begin(), kSmall.end());
  for (const BoxCase& c : kBoxCases) {
    for (const RegionStatistics& s : {region_box_statistics_s(kSmall.data(), 4, 3, c.box),
                                      region_box_statistics_b(small8.data(), 4, 3, c.box)}) {
      EXPECT_EQ(s.count, c.count) << c.what;
      EXPECT_EQ(s.sum, c.sum) << c.what;
      EXPECT_EQ(s.min, c.min) << c.what;
      EXPECT_EQ(s.max, c.max) << c.what;
      EXPECT_EQ(s.mean, c.mean) << c.what;
    }
  }
  EXPECT_EQ(region_box_statistics_s(nullptr, 4, 3, {{0, 0}, {1, 1}}).count, 0u);
  EXPECT_EQ(region_box_statistics_s(kSmall.data(), 0, 3, {{0, 0}, {1, 1}}).count, 0u);
}

TEST(RegionStatistics, BoxesAgreeWithNumpy) {
  std::mt19937 rng(11);
  struct Img {
    int w, h;
    std::vector<uint16_t> pixels;
    Imgbox box;
  };
  std::vector<Img> images;
  std::vector<npref::Line> cases;
  for (int i = 0; i < 40; ++i) {
    Img m;
    m.w = 1 + int(rng() % 90);
    m.h = 1 + int(rng() % 70);
    const uint32_t top = i % 2 ? 65535 : 4095;
    for (int p = 0; p < m.w * m.h; ++p) m.pixels.push_back(uint16_t(rng() % (top + 1)));
    auto coord = [&](int n) { return int(rng() % (n + 20)) - 10; };  // some outside
    m.box = {{coord(m.w), coord(m.h)}, {coord(m.w), coord(m.h)}};
    if (i % 3 && m.box.first.x > m.box.last.x) std::swap(m.box.first.x, m.box.last.x);
    if (i % 3 && m.box.first.y > m.box.last.y) std::swap(m.box.first.y, m.box.last.y);
    npref::Line line{m.w, m.h, m.box.first.x, m.box.first.y, m.box.last.x, m.box.last.y};
    line.insert(line.end(), m.pixels.begin(), m.pixels.end());
    cases.push_back(line);
    images.push_back(m);
  }
  const npref::Result ref = npref::run("box", cases);
  if (ref.failed) FAIL() << ref.reason;
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_EQ(ref.lines.size(), cases.size());
  int nonEmpty = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    const Img& m = images[i];
    const RegionStatistics s = region_box_statistics_s(m.pixels.data(), m.w, m.h, m.box);
    const npref::Line got = {int64_t(s.count), int64_t(s.sum), s.min, s.max, s.mean};
    EXPECT_EQ(got, ref.lines[i]) << "case " << i;
    nonEmpty += s.count > 0;
  }
  EXPECT_GT(nonEmpty, 20);  // the cases are not mostly empty boxes
}

namespace {

// An image of 20 x 6 pixels, cells of 2 x 2; each cell either bright
// (three pixels of 10, one of 0: mean 8, three at or above, one at or below)
// or dark (one pixel of 10: mean 2, one at or above, three at or below).
std::vector<uint8_t> cellImage(int brightCells) {
  std::vector<uint8_t> p(20 * 6, 0);
  for (int cell = 0; cell < 30; ++cell) {
    const int x0 = (cell % 10) * 2, y0 = (cell / 10) * 2;
    const bool bright = cell < brightCells;
    const uint8_t v[4] = {10, uint8_t(bright ? 10 : 0), uint8_t(bright ? 10 : 0), 0};
    p[y0 * 20 + x0] = v[0];
    p[y0 * 20 + x0 + 1] = v[1];
    p[(y0 + 1) * 20 + x0] = v[2];
    p[(y0 + 1) * 20 + x0 + 1] = v[3];
  }
  return p;
}

}  // namespace

TEST(RegionStatistics, TheInversionTestWantsAMajorityOfBrightCells) {
  struct Case {
    int brightCells;
    bool inverted;
  };
  for (const Case c : {Case{0, false}, Case{15, false}, Case{16, true}, Case{30, true}}) {
    const std::vector<uint8_t> p = cellImage(c.brightCells);
    EXPECT_EQ(region_statistics_b(p.data(), 20, 6, 255), c.inverted) << c.brightCells;
    const std::vector<uint16_t> p16(p.begin(), p.end());
    EXPECT_EQ(region_statistics_s(p16.data(), 20, 6, 255), c.inverted) << c.brightCells;
  }
}

TEST(RegionStatistics, TheInversionTestOfFlatAndTinyImages) {
  // A flat image has every pixel on its mean, so no cell is bright.
  const std::vector<uint16_t> flat(40 * 30, 1234);
  EXPECT_FALSE(region_statistics_s(flat.data(), 40, 30, 4095));
  // Narrower than ten columns: the cells without pixels count as dark.
  const std::vector<uint16_t> narrow(5 * 30, 9);
  EXPECT_FALSE(region_statistics_s(narrow.data(), 5, 30, 4095));
  EXPECT_FALSE(region_statistics_s(nullptr, 40, 30, 4095));
  EXPECT_FALSE(region_statistics_s(flat.data(), 0, 30, 4095));
}

TEST(RegionStatistics, PixelsOnTheMeanCountOnBothSides) {
  // One row of cells each, every cell the same: the pixels equal to the
  // mean (6 and 5 below) count both at or above and at or below it, so only
  // the pixels off the mean decide.
  struct Case {
    std::vector<uint16_t> cell;
    bool inverted;
  };
  const Case cases[] = {
      // mean 54 / 9 = 6: four above, two below, three on it.
      {{0, 0, 6, 6, 6, 8, 8, 8, 12}, true},
      // mean 30 / 6 = 5: one above, two below, three on it.
      {{0, 0, 5, 5, 5, 15}, false},
  };
  for (const Case& c : cases) {
    const int w = 10 * int(c.cell.size());
    std::vector<uint16_t> p;
    for (int i = 0; i < w * 3; ++i) p.push_back(c.cell[size_t(i) % c.cell.size()]);
    EXPECT_EQ(region_statistics_s(p.data(), w, 3, 4095), c.inverted) << c.cell.size();
  }
}

TEST(RegionStatistics, ValuesAboveTheRangeTopAreNotCounted) {
  // Every cell: 0 0 300 300 300 (mean 180). Counting everything, three
  // pixels lie at or above the mean and two at or below it; with a top of
  // 255 the 300s are not counted and no cell is bright.
  std::vector<uint16_t> p;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 50; ++x) p.push_back(x % 5 < 2 ? 0 : 300);
  EXPECT_TRUE(region_statistics_s(p.data(), 50, 3, 65535));
  EXPECT_FALSE(region_statistics_s(p.data(), 50, 3, 255));
}

TEST(RegionStatistics, TheInversionTestAgreesWithNumpy) {
  std::mt19937 rng(5);
  struct Img {
    int w, h;
    uint32_t top;
    std::vector<uint16_t> pixels;
  };
  std::vector<Img> images;
  std::vector<npref::Line> cases;
  for (int i = 0; i < 30; ++i) {
    Img m{23 + int(rng() % 60), 4 + int(rng() % 40), i % 3 ? 4095u : 255u, {}};
    // Each pixel is bright with a probability that drifts across the image,
    // so some images sit near the fifteen-cell line.
    const double bias = 0.35 + 0.3 * (rng() % 1000) / 1000.0;
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) {
        const double p = bias + 0.2 * (double(x) / m.w - 0.5);
        const bool bright = (rng() % 1000) / 1000.0 < p;
        const uint32_t v = bright ? m.top - rng() % 40 : rng() % 40;
        m.pixels.push_back(uint16_t(i % 5 == 0 && rng() % 50 == 0 ? m.top + 7 : v));
      }
    npref::Line line{m.w, m.h, m.top};
    line.insert(line.end(), m.pixels.begin(), m.pixels.end());
    cases.push_back(line);
    images.push_back(m);
  }
  const npref::Result ref = npref::run("regions", cases);
  if (ref.failed) FAIL() << ref.reason;
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_EQ(ref.lines.size(), cases.size());
  int yes = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    const Img& m = images[i];
    const bool got = region_statistics_s(m.pixels.data(), m.w, m.h, m.top);
    ASSERT_EQ(ref.lines[i].size(), 1u);
    EXPECT_EQ(got, ref.lines[i][0] == 1) << "case " << i;
    yes += got;
  }
  // Both answers occur among the cases.
  EXPECT_GT(yes, 3);
  EXPECT_LT(yes, 27);
}
