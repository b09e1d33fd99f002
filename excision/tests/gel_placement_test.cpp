// A gel's place on the stage: its part of the stage image (clipped to the
// image, the offset that of the part), the snapping of a dragged data box,
// and the mapping of gel positions into the whole stage image by the gel's
// own alignment.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/excision_request.h"
#include "excision/gel_placement.h"
#include "excision/image_alignment.h"
#include "foundation/coordinates.h"
#include "testing/pixel_images.h"
#include "workset/scans/image_access.h"

namespace {

uint16_t value_at(ImageAccess& image, int x, int y) {
  image.mClaimBuffer(ACCESS_READ);
  const uint16_t v = image.mPixelAtPoint(CImagePoint(x, y));
  image.mReleaseBuffer(false);
  return v;
}

class GelPlacementTest : public gvtest::PixelImageTest {
 protected:
  void SetUp() override {
    PixelImageTest::SetUp();
    alignment_reset_dialogs();
    alignment_dialogs().ask = [](const char*, const char*) { return true; };
    alignment_dialogs().inform = [](const char*, const char*) {};
    alignment_dialogs().progress = [](int, int) {};
  }
  void TearDown() override {
    alignment_reset_dialogs();
    PixelImageTest::TearDown();
  }
};

TEST_F(GelPlacementTest, TheSubImageIsTheBoxClippedToTheStageImageAndItsOffsetThatOfThePart) {
  auto stage = makeImage(200, 150, true, [](int x, int y) { return 1000 * (y % 60) + x; });
  struct Case {
    const char* name;
    AlignPixelBox box;
    bool made;
    int width, height;
    float offset_x, offset_y;
  } cases[] = {
      {"inside", {20, 119, 30, 99}, true, 100, 70, 20, 30},
      {"past the left and top", {-15, 84, -10, 59}, true, 85, 60, 0, 0},
      {"past the right and bottom", {150, 229, 120, 169}, true, 50, 30, 150, 120},
      {"the whole image", {0, 199, 0, 149}, true, 200, 150, 0, 0},
      {"wider than the image", {-5, 204, 10, 40}, true, 200, 150, 0, 0},
      {"wholly outside", {210, 260, 0, 20}, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGelPlacement placement(nullptr, {});
    ASSERT_EQ(placement.mExtractImage(*stage, c.box), c.made);
    if (!c.made) {
      EXPECT_EQ(placement.mSubImage(), nullptr);
      continue;
    }
    ImageAccess& sub = *placement.mSubImage();
    EXPECT_EQ(int(sub.mPixelCounts().m_width), c.width);
    EXPECT_EQ(int(sub.mPixelCounts().m_height), c.height);
    EXPECT_EQ(placement.mOffsetX(), c.offset_x);
    EXPECT_EQ(placement.mOffsetY(), c.offset_y);
    // The sub-image's first and last pixels are the stage's at the offset.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.width - 1, c.height - 1}})
      EXPECT_EQ(value_at(sub, x, y), value_at(*stage, x + int(c.offset_x), y + int(c.offset_y)));
  }
}

TEST_F(GelPlacementTest, ADraggedBoxSnapsInsideTheImageWithItsSize) {
  struct Case {
    AlignPixelBox box, snapped;
  } cases[] = {
      {{10, 59, 20, 49}, {10, 59, 20, 49}},
      {{-30, 19, -5, 24}, {0, 49, 0, 29}},        // past the top-left corner
      {{180, 229, 130, 159}, {150, 199, 120, 149}},  // past the bottom-right corner
      {{-40, 209, 10, 39}, {0, 249, 10, 39}},      // wider than the image: at 0
      {{5, 40, 100, 299}, {5, 40, 0, 199}},        // taller than the image: at 0
  };
  for (const Case& c : cases) EXPECT_EQ(gel_placement_snap_box(c.box, 200, 150), c.snapped);
}

TEST_F(GelPlacementTest, GelPositionsMapIntoTheStageImageByTheGelsOwnOrientation) {
  auto stage = makeImage(400, 300, true, [](int x, int y) { return 100 * (y % 7) + x % 13; });
  auto gel = makeImage(100, 80, true, [](int x, int y) { return x + y; });
  struct Case {
    const char* name;
    OrientationOp op;
    bool turned;
  } cases[] = {{"as acquired", OrientationOp::Rotate180, false},
               {"turned half round", OrientationOp::Rotate180, true},
               {"mirrored", OrientationOp::FlipHorizontal, true}};
  std::vector<CGelPlacement> placements;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGelPlacement placement(nullptr, {});
    EXPECT_EQ(placement.mMapGelPoint(CRealPoint(5, 5)), CRealPoint(0, 0));
    EXPECT_EQ(placement.mDataBoxRect(), CRealRect());
    ASSERT_TRUE(placement.mExtractImage(*stage, {100, 259, 50, 179}));
    auto alignment = std::make_unique<CImageAlignment>(gel.get(), nullptr, placement.mSubImage());
    if (c.turned) {
      ASSERT_TRUE(alignment->mOrient(c.op));
    }
    alignment->mSetAutoMode(false);
    ASSERT_TRUE(alignment->mMakeWorkingCopy());
    ASSERT_TRUE(alignment->mApplyDataBox());
    ASSERT_TRUE(alignment->mAutoAlign());
    // The 10 x 8 mm gel in the middle of the 16 x 13 mm part: from (30, 25).
    EXPECT_EQ(alignment->mDataBox(), (AlignPixelBox{30, 129, 25, 104}));
    placement.mSetAlignment(std::move(alignment));
    EXPECT_EQ(placement.mState(), GEL_PLACEMENT_ALIGNED);
    // No cut yet: a gel position lands where a manual alignment puts it.
    const CRealPoint g(20, 10);
    const CRealPoint camera = placement.mMapGelPoint(g);
    const CRealPoint oriented(30 + 20, 25 + 10);  // in the oriented part
    const bool flipped_x = c.turned, flipped_y = c.turned && c.op == OrientationOp::Rotate180;
    const CRealPoint in_part(flipped_x ? 160 - oriented.m_x : oriented.m_x,
                             flipped_y ? 130 - oriented.m_y : oriented.m_y);
    EXPECT_NEAR(camera.m_x, in_part.m_x + 100, 1e-3);
    EXPECT_NEAR(camera.m_y, in_part.m_y + 50, 1e-3);
    // The data box outlines the same area on the stage image, by pixel centres.
    const CRealRect box = placement.mDataBoxRect();
    const float left = flipped_x ? 160 - 129.5f : 30.5f, bottom = flipped_y ? 130 - 104.5f : 25.5f;
    EXPECT_NEAR(box.m_left, left + 100, 1e-3);
    EXPECT_NEAR(box.m_right, left + 99 + 100, 1e-3);
    EXPECT_NEAR(box.m_bottom, bottom + 50, 1e-3);
    EXPECT_NEAR(box.m_top, bottom + 79 + 50, 1e-3);
    placements.push_back(std::move(placement));
  }
  // Each placement keeps its own orientation: the first still maps straight.
  EXPECT_NEAR(placements.front().mMapGelPoint(CRealPoint(20, 10)).m_x, 150, 1e-3);
}

}  // namespace
