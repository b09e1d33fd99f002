// Pixel volumes of a synthetic gel of three channels (known Gaussians on a
// background, a calibration table, background at 10 %) beside NumPy box
// sums, with spots on the border, a spot outside the image and a standard
// without volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/unit_kinds.h"
#include "quantities/multiplex_gels.h"
#include "quantities/pixel_ratios.h"
#include "quantities/tests/pixel_ratio_reference.h"
#include "quantities/tests/quantity_experiment.h"
#include "workset/scans/image_access.h"

using qtest::member_id;

namespace {

constexpr int kW = 120, kH = 100;

struct Spot {
  int x, y;        // in every channel
  int xA;          // in channel A, when it differs (-1 otherwise)
  int hw, hh;      // the common half sizes after clamping
};
// Sigma 3 pixels, factor 1: half sizes 3 unless a border shrinks them.
const Spot kSpots[] = {
    {30, 40, -1, 3, 3},  // inside
    {60, 0, -1, 3, 0},   // first row: half height 0
    {118, 50, -1, 1, 3}, // next to the last column
    {80, 70, 2, 2, 3},   // A's copy two columns from the left edge
    {50, 80, -1, 3, 3},
};
constexpr int kSpotCount = 5;
constexpr int kOutside = 5;  // a sixth spot, placed outside every image

class TestImages : public PixelRatioImages {
 public:
  TestImages(MatchSet* set, std::vector<std::unique_ptr<ImageAccess>>& images, const std::vector<uint16_t>& table)
      : PixelRatioImages(set), images_(images), table_(table) {}
  ImageAccess* mImage(int member, int) override { return images_[std::size_t(member - 1)].get(); }
  const uint16_t* mClaimTable(ImageAccess&, int* length) override {
    *length = int(table_.size());
    return table_.data();
  }
  void mReleaseTable(ImageAccess&) override {}

 private:
  std::vector<std::unique_ptr<ImageAccess>>& images_;
  const std::vector<uint16_t>& table_;
};

}  // namespace

class PixelRatioTest : public qtest::QuantityExperimentTest {
 protected:
  // The images live in the large memory, which the base shuts down.
  void TearDown() override {
    images_.clear();
    qtest::QuantityExperimentTest::TearDown();
  }

 public:
  // Members 1 (the standard), 2 and 3 of one gel; spot i of each is master
  // spot i.
  MultiplexGelManager& setup() {
    MatchSet& set = make(3, kSpotCount + 1, false);
    auto g = std::make_unique<MultiplexGelManager>();
    g->mSetExperiment(&set);
    g->mAssignToGel({member_id(1), member_id(2), member_id(3)}, "G");
    EXPECT_TRUE(g->mAssignStandards({member_id(1)}, nullptr));
    manager_ = g.get();
    set.m_multichannel = std::move(g);
    table_.resize(65536);
    for (std::size_t v = 0; v < table_.size(); ++v) table_[v] = uint16_t(std::min<std::size_t>(65535, v + v / 3));
    for (int c = 0; c < 3; ++c) {
      images_.push_back(std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(kW, kH), CRealSize(kW * 0.01f, kH * 0.01f)));
      fill(c, false);
    }
    for (int m = 1; m <= 3; ++m) {
      GelSpots* gs = spots(m);
      ImageAccess& image = *images_[std::size_t(m - 1)];
      for (int i = 0; i <= kSpotCount; ++i) {
        const int x = i == kOutside ? 0 : (m == 2 && kSpots[i].xA >= 0 ? kSpots[i].xA : kSpots[i].x);
        const int y = i == kOutside ? 0 : kSpots[i].y;
        image.mPixelToReal(x, y, &gs->xcrd[i], &gs->ycrd[i]);
        if (i == kOutside) gs->xcrd[i] -= 50 * image.mPixelWidth();
        gs->xsig[i] = 3 * image.mPixelWidth();
        gs->ysig[i] = 3 * image.mPixelHeight();
      }
    }
    return *manager_;
  }

  // Gaussians of heights that differ by channel on a noisy background;
  // all 0 with blank.
  void fill(int c, bool blank) {
    ImageAccess& image = *images_[std::size_t(c)];
    image.mClaimBuffer(ACCESS_WRITE);
    uint32_t noise = 12345u + uint32_t(c);
    for (int y = 0; y < kH; ++y) {
      auto* row = static_cast<uint16_t*>(image.mRow(y));
      for (int x = 0; x < kW; ++x) {
        noise = noise * 1103515245u + 12345u;
        double v = 300 + 40 * c + double((noise >> 16) % 50);
        for (int i = 0; i < kSpotCount; ++i) {
          const int sx = c == 1 && kSpots[i].xA >= 0 ? kSpots[i].xA : kSpots[i].x;
          const double dx = x - sx, dy = y - kSpots[i].y;
          v += (2000 + 700 * c + 300 * i) * std::exp(-(dx * dx + dy * dy) / (2 * 3.0 * 3.0));
        }
        row[x] = blank ? 0 : uint16_t(std::min(65535.0, std::round(v)));
      }
    }
    image.mReleaseBuffer(true);
  }

  std::vector<double> pixels(int c) {
    ImageAccess& image = *images_[std::size_t(c)];
    ImageReadClaim claim(&image);
    std::vector<double> out;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) out.push_back(static_cast<const uint16_t*>(image.mRow(y))[x]);
    return out;
  }

  MultiplexGelManager* manager_ = nullptr;
  std::vector<uint16_t> table_;
  std::vector<std::unique_ptr<ImageAccess>> images_;
};

TEST_F(PixelRatioTest, VolumesEqualNumpyBoxSumsAndBordersShrinkTheCommonBox) {
  MultiplexGelManager& g = setup();
  PixelRatioSettings settings;
  settings.sigmaFactor = 1.0f;
  settings.masterSigmas = false;
  settings.backgroundPercent = 10;
  TestImages images(set_.get(), images_, table_);
  std::vector<float> backgrounds;
  ASSERT_TRUE(g.mMeasurePixelRatios(settings, images, &backgrounds));

  std::vector<double> boxes, scales, tableValues(table_.begin(), table_.end());
  for (int c = 0; c < 3; ++c) {
    scales.push_back(images_[std::size_t(c)]->mPixelScale());
    for (int i = 0; i < kSpotCount; ++i) {
      const Spot& s = kSpots[i];
      const int x = c == 1 && s.xA >= 0 ? s.xA : s.x;
      for (double v : {double(c), double(x), double(s.y), double(s.hw), double(s.hh)}) boxes.push_back(v);
    }
  }
  const pixref::Result ref = pixref::run(
      "boxes", {{{"size", {double(kW), double(kH)}},
                 {"image0", pixels(0)},
                 {"image1", pixels(1)},
                 {"image2", pixels(2)},
                 {"table", tableValues},
                 {"percent", {10.0}},
                 {"scales", scales},
                 {"boxes", boxes}}});
  PIXREF_REQUIRE(ref);
  ASSERT_EQ(ref.rows.size(), std::size_t(1 + 3 * kSpotCount));
  ASSERT_EQ(ref.rows[0].size(), 3u);
  double sum[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < kSpotCount; ++i) {
      const double want = ref.rows[std::size_t(1 + c * kSpotCount + i)][0];
      const double got = spots(c + 1)->pixel_ratio[i];
      EXPECT_NEAR(got, want, 1e-6 * std::fabs(want)) << "channel " << c << " spot " << i;
      if (c > 0) sum[c] += double(float(want)) / double(float(ref.rows[std::size_t(1 + i)][0]));
    }
  // The spot outside the images: no volumes, and no part in the averages.
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(spots(m)->pixel_ratio[kOutside], 0.0f);
  EXPECT_NEAR(g.mGetAverageRatio(2), sum[1] / kSpotCount, 1e-6 * sum[1]);
  EXPECT_NEAR(g.mGetAverageRatio(3), sum[2] / kSpotCount, 1e-6 * sum[2]);

  // "Background values": each member's level through its table and scale.
  std::string want;
  char line[64];
  for (int m = 1; m <= 3; ++m) {
    const double level = ref.rows[0][std::size_t(m - 1)];
    std::snprintf(line, sizeof line, "%7.1f  ", scales[std::size_t(m - 1)] * table_[std::size_t(level)]);
    want += line + set_->mGetMemberImageName(m) + "\n";
  }
  EXPECT_EQ(pixel_background_text(*set_, backgrounds), want);
}

TEST_F(PixelRatioTest, AStandardWithoutVolumeLeavesTheNeutralRatio) {
  MultiplexGelManager& g = setup();
  fill(0, true);
  PixelRatioSettings settings;
  settings.masterSigmas = false;
  TestImages images(set_.get(), images_, table_);
  ASSERT_TRUE(g.mMeasurePixelRatios(settings, images, nullptr));
  for (int i = 0; i < kSpotCount; ++i) {
    EXPECT_EQ(spots(1)->pixel_ratio[i], 0.0f);
    EXPECT_GT(spots(2)->pixel_ratio[i], 0.0f);  // kept, but not averaged
  }
  EXPECT_EQ(g.mGetAverageRatio(2), 1.0f);
  EXPECT_EQ(g.mGetAverageRatio(3), 1.0f);
  EXPECT_TRUE(g.mIsModified());
}

TEST(PixelRatioSums, BoxesOutsideTheBufferAreRefused) {
  std::vector<uint16_t> pixels(20 * 10, 7);
  PixelChannel c;
  c.pixels = pixels.data();
  c.width = 20;
  c.height = 10;
  c.level = 2;
  struct Case {
    int x, y, hw, hh;
    bool ok;
    double volume;
  } cases[] = {
      {5, 5, 1, 1, true, 9 * 5.0}, {0, 0, 0, 0, true, 5.0},  {19, 9, 0, 0, true, 5.0}, {5, 5, -1, 1, false, 0},
      {0, 5, 1, 0, false, 0},      {5, 9, 0, 1, false, 0},   {20, 5, 0, 0, false, 0},  {-3, 5, 0, 0, false, 0},
  };
  for (const Case& k : cases) {
    double v = -1;
    EXPECT_EQ(pixel_box_volume(c, k.x, k.y, k.hw, k.hh, &v), k.ok) << k.x << "," << k.y;
    EXPECT_EQ(v, k.volume) << k.x << "," << k.y;
  }
  EXPECT_FLOAT_EQ(pixel_to_quantity(3, nullptr, 0, 2.0f), 6.0f);
}
