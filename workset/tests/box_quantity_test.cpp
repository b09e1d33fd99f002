// Box quantities of scans through their quantity tables and of gel images
// through their density scale: the sums, the millimetre rectangle, the
// refusal of other pixel layouts, empty and overhanging rectangles, and the
// background value of a gel image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/debug_output.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/box_quantity.h"
#include "workset/scans/scan_image.h"
#include "workset/tests/scan_fixture.h"

namespace {

// A gel image's pixels as the box operations see them.
struct BoxFakeGel : GimBoxSource {
  std::vector<uint8_t> pixels;
  // claims counts the claims still open; the tests expect it to be back at 0 after the box
  // operations.
  int columns = 0, rows = 0, format = SCN_FMT_STANDARD, claims = 0;
  float width = 0, height = 0;
  double per_unit = 0;
  bool mClaimPixels() override {
    ++claims;
    return true;
  }
  void mReleasePixels() override { --claims; }
  const void* mPixels() const override { return pixels.data(); }
  int mColumns() const override { return columns; }
  int mRows() const override { return rows; }
  int mBytesPerPixel() const override { return 1; }
  int mDataFormat() const override { return format; }
  float mWidthMm() const override { return width; }
  float mHeightMm() const override { return height; }
  // 0 stands for an image without a density scale.
  double mValuesPerDensityUnit() const override { return per_unit; }
  std::string mUnitText() const override { return "OD"; }
  bool mRealToPixel(float x, float y, int* c, int* r) const override {
    *c = int(x);
    *r = int(y);
    // One unit is one pixel here, whatever the width in millimetres. The signs are tested on x and
    // y themselves, because int(-0.5) is 0 and would pass as a column.
    return x >= 0 && y >= 0 && *c < columns && *r < rows;
  }
};

class BoxQuantities : public scantest::ScanTest {
 protected:
  // A 4 x 3 scan of pixel i = 10 i (pixel 10 holds 100), its table linear in
  // steps of 257, factor f.
  std::unique_ptr<ScanImage> linearScan(double f) {
    // i counts row by row: pixel 10 is column 2 of row 2.
    auto s = makeScan(4, 3, 1, [](int i) { return 10 * i; });
    s->h.img_size_x = 2.f;  // pixels of 0.5 x 0.25 mm
    s->h.img_size_y = 0.75f;
    uint16_t* t = scn_alloc_qty_table(s.get());
    // The step 257 spreads the 256 codes over the full 16 bits: 255 x 257 = 65535.
    for (int v = 0; v < 256; ++v) t[v] = uint16_t(v * 257);
    scn_release_qty_table(s.get());
    s->qty_factor = f;
    return s;
  }
};

TEST_F(BoxQuantities, OnePixelOfValue100GivesTheTableValueTimesTheFactor) {
  constexpr double f = 0.001;
  auto s = linearScan(f);
  // The test holds the claim itself while scn_box_quantity reads the pixels.
  ASSERT_EQ(s->mClaimPixels(false), 0);
  BoxQuantity b;
  b.first_column = b.last_column = 2;
  b.first_row = b.last_row = 2;  // pixel 10
  scn_box_quantity(&b, s.get());
  s->mReleasePixels(false, false);
  EXPECT_EQ(b.pixel_count, 1);
  // 100 x 257 = 25700; with a single pixel the mean and the total agree.
  EXPECT_DOUBLE_EQ(b.mean_table_value, 25700);
  EXPECT_DOUBLE_EQ(b.total_table_value, 25700);
  EXPECT_DOUBLE_EQ(b.mean_qty, 25700 * f);
  EXPECT_DOUBLE_EQ(b.raw_sum, 100);
  // The integral weighs the table value with the pixel's area of 0.5 x 0.25 = 0.125 square mm,
  // then applies the factor.
  EXPECT_DOUBLE_EQ(b.integrated_qty, 25700 * 0.5 * 0.25 * f);
  // The rectangle covers its last pixel whole: column 2 runs from 2 x 0.5 = 1.0 to 3 x 0.5 = 1.5
  // mm, and row 2 from 0.5 to 0.75 mm.
  EXPECT_FLOAT_EQ(b.left, 1.0f);
  EXPECT_FLOAT_EQ(b.right, 1.5f);
  EXPECT_FLOAT_EQ(b.bottom, 0.5f);
  EXPECT_FLOAT_EQ(b.top, 0.75f);
  EXPECT_DOUBLE_EQ(b.area, 0.125);
  EXPECT_EQ(b.unit_name, s->mQtyUnitName(false));
  // Asked after the release above, so it works without a claim held by the caller.
  EXPECT_DOUBLE_EQ(scn_qty_at(s.get(), Imgloc{2, 2}), 25700 * f);
}

TEST_F(BoxQuantities, RectanglesSumRowByRowAndEmptyOrOverhangingOnesStayInside) {
  auto s = linearScan(1);
  struct Case {
    Imgbox box;
    int count;
    double raw;
  } cases[] = {
      {{{0, 0}, {3, 2}}, 12, 660},         // the whole scan: 10 x (0 + ... + 11)
      {{{1, 1}, {2, 2}}, 4, 50 + 60 + 90 + 100},
      {{{2, 0}, {1, 2}}, 0, 0},            // last column before the first
      {{{3, 2}, {0, 0}}, 0, 0},            // both spans empty: still no pixels
      {{{2, 1}, {9, 9}}, 4, 60 + 70 + 100 + 110},  // clipped to the scan
  };
  ASSERT_EQ(s->mClaimPixels(false), 0);
  for (const Case& c : cases) {
    BoxQuantity b;
    b.first_column = c.box.first.x;
    b.first_row = c.box.first.y;
    b.last_column = c.box.last.x;
    b.last_row = c.box.last.y;
    scn_box_quantity(&b, s.get());
    EXPECT_EQ(b.pixel_count, c.count);
    EXPECT_DOUBLE_EQ(b.raw_sum, c.raw);
    // The table is linear, so each sum of table values is 257 times the raw sum: 300 gives 77100
    // for the second box.
    EXPECT_DOUBLE_EQ(b.total_table_value, c.raw * 257);
    // Without pixels the mean must be 0 and not the result of a division by zero.
    if (c.count == 0) {
      EXPECT_EQ(b.mean_qty, 0);
    }
  }
  s->mReleasePixels(false, false);
  // The scan's own count shows that the claim was balanced over all the cases.
  EXPECT_EQ(s->pixel_claims, 0);
}

TEST_F(BoxQuantities, OtherPixelLayoutsAreRefusedWithADiagnostic) {
  auto s = linearScan(1);
  s->h.data_fmt = SCN_FMT_ROWS_REVERSED;
  plat::startDebugCapture();
  EXPECT_EQ(scn_mean_qty_in_box(s.get(), Imgbox{{0, 0}, {1, 1}}), 0);
  BoxFakeGel gel;
  gel.columns = gel.rows = 1;
  // The pixel isn't 0, so a result of 0 can only come from the refusal.
  gel.pixels = {9};
  gel.format = SCN_FMT_ROWS_REVERSED;
  EXPECT_EQ(gim_mean_pixel_in_box(&gel, Imgbox{{0, 0}, {0, 0}}), 0);
  const std::string log = plat::debugCaptured();
  plat::stopDebugCapture();
  // One line for each of the two calls: scans and gel images report the refusal in the same words.
  EXPECT_EQ(log, "Unsupported data format <1>\nUnsupported data format <1>\n");
}

TEST_F(BoxQuantities, GelImagesUseTheirDensityScaleOrOne) {
  BoxFakeGel gel;
  gel.columns = 3;
  gel.rows = 2;
  gel.width = 3;
  gel.height = 2;
  gel.pixels = {10, 20, 30, 40, 51, 60};
  for (double per_unit : {0.0, 4.0}) {
    gel.per_unit = per_unit;
    BoxQuantity b;
    b.first_column = 1;
    b.last_column = 2;
    b.last_row = 1;
    gim_box_quantity(&b, &gel);
    // Without a scale the pixel values count as they are, which is the same as dividing by 1.
    const double unit = per_unit > 0 ? per_unit : 1;
    // Columns 1 and 2 of both rows: 20 + 30 + 51 + 60 = 161.
    EXPECT_DOUBLE_EQ(b.total_table_value, 161);
    EXPECT_DOUBLE_EQ(b.mean_qty, 161 / 4.0 / unit);
    // Pixels are 1 x 1 mm here, so the integral is the plain sum over the scale: 161 / 4 = 40.25
    // in the second round.
    EXPECT_DOUBLE_EQ(b.integrated_qty, 161 / unit);
    // The raw sum is filled for scans only.
    EXPECT_EQ(b.raw_sum, 0);
    EXPECT_EQ(b.unit_name, "OD");
  }
  EXPECT_EQ(gim_mean_pixel_in_box(&gel, Imgbox{{1, 0}, {2, 1}}), 40);  // 40.25
  EXPECT_EQ(gim_mean_pixel_in_real_box(&gel, 1, 0, 2, 1), 40);
  // A real rectangle with a corner outside the image gives 0; it is not clipped as the pixel
  // rectangles of scans are.
  EXPECT_EQ(gim_mean_pixel_in_real_box(&gel, 1, 0, 5, 1), 0);  // a corner outside
  EXPECT_EQ(gel.claims, 0);
}

TEST_F(BoxQuantities, GelBackgroundIsTheHistogramsBackgroundValue) {
  BoxFakeGel gel;
  gel.columns = 10;
  gel.rows = 10;
  // Three pixels of 5, then one each of the values from 53 to 149.
  for (int i = 0; i < 100; ++i) gel.pixels.push_back(uint8_t(i < 3 ? 5 : 50 + i));
  ImageHistogram reference(256);
  reference.mAddPixels8(gel.pixels.data(), 100);
  EXPECT_EQ(gim_background(&gel), reference.mValue(HISTOGRAM_BACKGROUND));
  // Five of the hundred are passed at 55: the value below it.
  EXPECT_EQ(gim_background(&gel), 54);
  // Without an image the answer is -1, which no pixel value can be.
  EXPECT_EQ(gim_background(nullptr), -1);
  EXPECT_EQ(gel.claims, 0);
}

}  // namespace
