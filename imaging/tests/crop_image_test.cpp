// Cropping a copy of a scan item to a pixel box of its source: the copy
// takes the box's pixels, counts and physical size; other items and boxes
// off the source change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "imaging/crop_image.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"
#include "workset/tests/workset_fixture.h"

namespace {

constexpr std::size_t kCropPool = 104857600;
// Unequal sides, so that a mix-up of columns and rows shows.
constexpr int kWidth = 60, kHeight = 40;
// 0.2 mm pixels.
constexpr float kCmPerPixel = 0.02f;

class CropImageItems : public wstest::WorksetTest {
 protected:
  void SetUp() override {
    WorksetTest::SetUp();
    // A pool left set up by earlier code is shut down first, so that this one lies in the test's
    // own directory.
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kCropPool, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    scan = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(kWidth, kHeight),
                                         CRealSize(kWidth * kCmPerPixel, kHeight * kCmPerPixel));
    scan->mClaimBuffer(ACCESS_WRITE);
    // Each value names its pixel: x stays below 1000, so no two are equal, and the largest, 39 *
    // 1000 + 59 = 39059, fits 16 bits.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) static_cast<uint16_t*>(scan->mRow(y))[x] = uint16_t(1000 * y + x);
    scan->mReleaseBuffer(true);
    source = scan->mMakeItem(nullptr, false);
    ASSERT_NE(source, nullptr);
  }
  void TearDown() override {
    // Undoes SetUp backwards: the scan and the workset go while the pool is still up.
    scan.reset();
    WorksetTest::TearDown();
    qvm_shutdown();
  }

  TempDir pool{"crop"};
  std::unique_ptr<ImageAccess> scan;
  Wsitem* source = nullptr;
};

TEST_F(CropImageItems, TheCopyTakesTheBoxsPixelsCountsAndSize) {
  // Corners are inclusive, so 59,39 is the last pixel and the third box holds just that one. The
  // refused boxes reach one column too far right, start one column too far left, and end left of
  // their start.
  struct Case {
    Imgbox box;
    bool cropped;
  } cases[] = {{{{10, 5}, {29, 24}}, true}, {{{0, 0}, {59, 39}}, true}, {{{59, 39}, {59, 39}}, true},
               {{{50, 0}, {60, 10}}, false}, {{{-1, 3}, {10, 10}}, false}, {{{10, 10}, {9, 20}}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.box.first.x) + "," + std::to_string(c.box.first.y));
    // A fresh copy for each case, so that no crop carries over into the next.
    std::unique_ptr<Wsitem> copy(source->mClone(1, source->mSubtype()));
    ASSERT_NE(copy, nullptr);
    const CImageSize before = ImageAccess(copy.get()).mPixelCounts();
    ASSERT_EQ(crop_image(copy.get(), c.box, source), c.cropped);
    ImageAccess cropped(copy.get());
    if (!c.cropped) {
      EXPECT_EQ(cropped.mPixelCounts().m_width, before.m_width);
      EXPECT_EQ(cropped.mPixelCounts().m_height, before.m_height);
      continue;
    }
    // Inclusive corners need the + 1: columns 10 to 29 make 20, which at 0.02 cm a pixel is 0.4
    // cm.
    const int w = c.box.last.x - c.box.first.x + 1, h = c.box.last.y - c.box.first.y + 1;
    ASSERT_EQ(cropped.mPixelCounts().m_width, uint32_t(w));
    ASSERT_EQ(cropped.mPixelCounts().m_height, uint32_t(h));
    EXPECT_NEAR(cropped.mImageSizeCm().m_width, w * kCmPerPixel, 1e-6);
    EXPECT_NEAR(cropped.mImageSizeCm().m_height, h * kCmPerPixel, 1e-6);
    EXPECT_FLOAT_EQ(cropped.mPixelWidth(), ImageAccess(source).mPixelWidth());
    cropped.mClaimBuffer(ACCESS_READ);
    // Pixel 0,0 of the copy is the box's first corner: for the box from 10,5 it holds 5010, the
    // source's value there.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(static_cast<const uint16_t*>(cropped.mRow(y))[x],
                  uint16_t(1000 * (c.box.first.y + y) + c.box.first.x + x))
            << x << "," << y;
    cropped.mReleaseBuffer(false);
  }
}

// The box lies inside the source in both calls, so the refusal comes from the null item alone.
TEST_F(CropImageItems, OnlyScanItemsAreCropped) {
  EXPECT_FALSE(crop_image(nullptr, {{0, 0}, {5, 5}}, source));
  std::unique_ptr<Wsitem> copy(source->mClone(1, source->mSubtype()));
  EXPECT_FALSE(crop_image(copy.get(), {{0, 0}, {5, 5}}, nullptr));
}

}  // namespace
