// The alignment of workset items: a missing item is refused, the working
// copy is a temporary item of the workset cropped to the data box and gone
// with the alignment, and cuts of a manual alignment keep their physical
// place inside the box.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "excision/excision_request.h"
#include "excision/image_alignment.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "testing/temp_dir.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/tests/workset_fixture.h"

namespace {

// Runs CImageAlignment on two scan items of a workset and follows its working copy from creation
// to removal. The engine is taken through its steps in order: manual mode, working copy, data box,
// alignment, then the cuts. Pixel values that encode their own position show which part was kept,
// and the number of scan items before, during and after the engine's scope shows when the copy
// exists.
constexpr std::size_t kItemPool = 104857600;
constexpr float kCmPerPixel = 0.01f;  // 0.1 mm pixels

class AlignmentItems : public wstest::WorksetTest {
 protected:
  void SetUp() override {
    WorksetTest::SetUp();
    // A pool left set up is shut down first, so that the one used here has this test's size and
    // folder.
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kItemPool, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    alignment_reset_dialogs();
    alignment_dialogs().ask = [](const char*, const char*) { return false; };
    alignment_dialogs().inform = [](const char*, const char*) {};
    alignment_dialogs().progress = [](int, int) {};
  }
  void TearDown() override {
    alignment_reset_dialogs();
    // The images go while the workset and the memory pool still exist; the base teardown and
    // qvm_shutdown have to come after.
    scans.clear();
    WorksetTest::TearDown();
    qvm_shutdown();
  }

  // A scan item in the workset of w x h pixels of the value x + 1000 y % 60.
  Wsitem* scanItem(int w, int h) {
    auto scan = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(uint32_t(w), uint32_t(h)),
                                              CRealSize(w * kCmPerPixel, h * kCmPerPixel));
    scan->mClaimBuffer(ACCESS_WRITE);
    // With x below 1000 and y % 60 at most 59, a value fits 16 bits and shows both parts: 59249 is
    // x = 249 in row 59.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) static_cast<uint16_t*>(scan->mRow(y))[x] = uint16_t(x + 1000 * (y % 60));
    scan->mReleaseBuffer(true);
    Wsitem* item = scan->mMakeItem(nullptr, false);
    scans.push_back(std::move(scan));
    return item;
  }

  TempDir pool{"alignitems"};
  std::vector<std::unique_ptr<ImageAccess>> scans;
};

TEST_F(AlignmentItems, TheWorkingCopyIsATemporaryItemCroppedToTheBoxAndGoneWithTheAlignment) {
  Wsitem* gel = scanItem(200, 150);
  Wsitem* camera = scanItem(300, 250);
  EXPECT_THROW(CImageAlignment(nullptr, camera), CTLException);
  EXPECT_THROW(CImageAlignment(gel, nullptr), CTLException);
  const int before = ws_root_item()->mCountByType(WS_KIND_SCAN, 0);
  {
    CImageAlignment engine(gel, camera);
    // The box has the gel's size and starts in the middle of the camera image: (300 - 200) / 2 =
    // 50 and (250 - 150) / 2 = 50. Its ends are inclusive, so 50 to 249 is 200 pixels.
    EXPECT_EQ(engine.mDataBox(), (AlignPixelBox{50, 249, 50, 199}));
    engine.mSetAutoMode(false);
    ASSERT_TRUE(engine.mMakeWorkingCopy());
    Wsitem* copy = engine.mCopyItem();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), before + 1);
    EXPECT_TRUE(copy->mHasFlags(WS_TEMPORARY, false));
    EXPECT_TRUE(copy->mHasFlags(WS_NO_DELETE, false));
    EXPECT_FALSE(copy->mHasFlags(WS_UNSAVED, false));
    ASSERT_TRUE(engine.mApplyDataBox());
    ImageAccess cropped(copy);
    EXPECT_EQ(cropped.mPixelCounts().m_width, 200u);
    EXPECT_EQ(cropped.mPixelCounts().m_height, 150u);
    cropped.mClaimBuffer(ACCESS_READ);
    EXPECT_EQ(cropped.mPixelAtPoint(CImagePoint(0, 0)), 50 + 1000 * 50);
    EXPECT_EQ(cropped.mPixelAtPoint(CImagePoint(199, 9)), 249 + 1000 * 59);
    cropped.mReleaseBuffer(false);
    // In manual mode the call succeeds without a fit, so mAligned() stays false and the cut below
    // has confidence 0.
    ASSERT_TRUE(engine.mAutoAlign());
    EXPECT_FALSE(engine.mAligned());
    CExcisionRequest request(CRealPoint(40, 30), 0.75f);
    request.mExcisions().push_back(CExcision(CRealPoint(40, 30), EXCISION_PLANNED));
    engine.mAlignCuts({CRealPoint(40, 30)}, {&request});
    ASSERT_EQ(engine.mCuts().size(), 1u);
    EXPECT_EQ(engine.mCuts()[0].m_confidence, 0);
    // A pixel is 0.1 mm, which is one position unit, so the box's offset of 50 pixels takes (40,
    // 30) to (90, 80).
    EXPECT_FLOAT_EQ(engine.mCuts()[0].m_cutterPosition.m_x, 90);
    EXPECT_FLOAT_EQ(engine.mCuts()[0].m_cutterPosition.m_y, 80);
  }
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), before);
}

}  // namespace
