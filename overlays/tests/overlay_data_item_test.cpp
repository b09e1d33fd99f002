// The overlay data item of an image: made on first use below the image
// item, its tree, the changes it reports, its copies, and the trees of
// windows and overlays; and what the window layer and the gel spots get
// from the trees.
#include "overlays/overlay_data_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/lasso.h"
#include "detection/overlay_spots.h"
#include "foundation/exceptions.h"
#include "overlays/line_overlay.h"
#include "overlays/overlay_services.h"
#include "overlays/overlay_visitors.h"
#include "testing/overlay_shapes.h"
#include "testing/window_fixture.h"
#include "window/services/app_services.h"
#include "workset/tests/workset_fixture.h"

namespace {

using ovtest::BoxShape;
using ovtest::GroupShape;

// Takes left, bottom, right, top and reorders them for CImageRect, which starts with the top.
CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

class OverlayItem : public wstest::WorksetTest {
 protected:
  void SetUp() override {
    WorksetTest::SetUp();
    // The image starts with no overlay data item; the first COverlayFindRoot adds it.
    image = wstest::attached(WS_KIND_FILTERED, "gel");
  }
  Wsitem* image = nullptr;
};

TEST_F(OverlayItem, TheTreeIsMadeOnceBelowAFileItem) {
  CRootOverlay* root = COverlayFindRoot(image);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(image->mCountByType(WS_KIND_OVERLAY, 0), 1);
  EXPECT_EQ(COverlayFindRoot(image), root);
  EXPECT_EQ(image->mCountByType(WS_KIND_OVERLAY, 0), 1);
  auto* data = dynamic_cast<WsOverlayDataItem*>(image->mFindDescendant(WS_KIND_OVERLAY, 0));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->mGetParent(), image);
  EXPECT_EQ(data->mGetOverlays(), root);
  // Looking up the tree must not count as an edit, or merely showing an image would ask for a
  // save.
  EXPECT_FALSE(root->mIsModified());
  EXPECT_FALSE(image->mHasChanges(WS_NEEDS_SAVING)) << "an empty tree asks for no save";
  // An item with no tree gets an empty one; one that is no file item none.
  data->mSetOverlays(nullptr);
  CRootOverlay* fresh = COverlayFindRoot(image);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->mGetChildCount(), 0);
  // Unlike the null tree above, this drops the container itself; the next lookup makes what is
  // missing again.
  data->mDropContainer();
  EXPECT_NE(COverlayFindRoot(image), nullptr);
  // The overlay data item is itself no file item, so asking it for a tree answers null and makes
  // nothing below it.
  EXPECT_EQ(COverlayFindRoot(data), nullptr);
  EXPECT_EQ(COverlayFindRoot(nullptr), nullptr);
  EXPECT_TRUE(commands.alerts.empty()) << "nothing went wrong";
  // Only roots are taken as trees.
  GroupShape group(nullptr);
  // A group can hold children too, but it is no root, so it is refused by an exception.
  EXPECT_THROW(data->mSetOverlays(&group), CTLException);
}

TEST_F(OverlayItem, OverlaysKnowTheirRootTheirImageAndTheirMatrix) {
  CRootOverlay* root = COverlayFindRoot(image);
  auto* m = new GroupShape(root, "m", OverlayKind::Matrix);
  auto* v = new GroupShape(m, "v", OverlayKind::Volume);
  auto* shape = new BoxShape(v, box(0, 0, 5, 5));
  auto* loose = new BoxShape(root, box(9, 9, 10, 10));
  CRootOverlay elsewhere;
  auto* stranger = new BoxShape(&elsewhere, box(0, 0, 1, 1));
  GroupShape orphan(nullptr);
  struct Case {
    const COverlay* overlay;
    const CRootOverlay* root;
    const Wsitem* item;
    // The search for a matrix starts at the overlay itself, so m answers m, while the shape
    // reaches it through v. The loose box has none above it. The stranger has a root, but one that
    // belongs to no item; the orphan has neither.
    const COverlay* matrix;
  } cases[] = {
      {shape, root, image, m}, {v, root, image, m},           {m, root, image, m},
      {loose, root, image, nullptr}, {root, root, image, nullptr}, {stranger, &elsewhere, nullptr, nullptr},
      {&orphan, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(COverlayGetRoot(c.overlay), c.root);
    EXPECT_EQ(COverlayFindItem(c.overlay), c.item);
    EXPECT_EQ(COverlayFindMatrix(c.overlay), c.matrix);
  }
}

TEST_F(OverlayItem, ChangesMarkTheImageAndTellItsWatchers) {
  CRootOverlay* root = COverlayFindRoot(image);
  std::vector<std::string> heard;
  // The flag is read inside the callback because it is set only while the watchers are being told;
  // after the call it is clear again, as checked below.
  wstest::Claimant watcher("w", &heard, [&](int, Wsitem*) {
    auto* data = image->mFindDescendant(WS_KIND_OVERLAY, 0);
    heard.push_back(data->mGetFlagWord() & WS_NO_UPD_DSP ? "without redraw" : "with redraw");
  });
  watcher.watch(image);
  auto* data = dynamic_cast<WsOverlayDataItem*>(image->mFindDescendant(WS_KIND_OVERLAY, 0));
  new BoxShape(root, box(0, 0, 4, 4));
  EXPECT_TRUE(image->mHasChanges(WS_NEEDS_SAVING)) << "a drawn overlay asks for a save";
  data->mGetContainer()->mNotifyChanged();
  // A single notice, heard as two strings: the watcher's own and the one its callback adds. Adding
  // the box marked the image for saving but brought no notice of its own.
  EXPECT_EQ(heard, (std::vector<std::string>{"w:2", "without redraw"}));
  EXPECT_FALSE(data->mGetFlagWord() & WS_NO_UPD_DSP);
  EXPECT_TRUE(data->mGetContainer()->mIsModified());
  // While a tree is rebuilt nothing is told.
  data->mGetContainer()->mSetLoading(true);
  data->mGetContainer()->mNotifyChanged();
  EXPECT_EQ(heard.size(), 2u);
  // The watcher is local and the image outlives it, so it stops watching before it goes.
  watcher.release(image);
}

TEST_F(OverlayItem, CopiesAndResetsOfTheItem) {
  CRootOverlay* root = COverlayFindRoot(image);
  new CLineOverlay(root, CImagePoint(0, 0), CImagePoint(4, 4));
  new CLineOverlay(root, CImagePoint(10, 10), CImagePoint(14, 14));
  auto* data = dynamic_cast<WsOverlayDataItem*>(image->mFindDescendant(WS_KIND_OVERLAY, 0));
  // The first argument decides what the copy holds: 1 gives an empty tree, 2 one with the overlays
  // copied. The caller owns either copy.
  std::unique_ptr<Wsitem> empty(data->mClone(1, 1));
  std::unique_ptr<Wsitem> full(data->mClone(2, 1));
  auto* e = dynamic_cast<CRootOverlay*>(empty->mGetOverlays());
  auto* f = dynamic_cast<CRootOverlay*>(full->mGetOverlays());
  ASSERT_NE(e, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(e->mGetChildCount(), 0);
  ASSERT_EQ(f->mGetChildCount(), 2);
  // The static_cast that follows relies on this kind, so a mismatch has to stop the test.
  ASSERT_EQ(f->mChildAt(0)->mKind(), OverlayKind::Line);
  // The line from (10, 10) was made last and so lies in front, as child 0; copying must not
  // reverse that.
  EXPECT_EQ(static_cast<CLineOverlay*>(f->mChildAt(0))->mStart(), CImagePoint(10, 10)) << "the front stays in front";
  EXPECT_FALSE(f->mIsModified()) << "a copy starts saved as its source's records";
  // The union of the two lines, (0, 0) to (4, 4) and (10, 10) to (14, 14).
  EXPECT_EQ(f->mGetBounds(), box(0, 0, 14, 14));
  EXPECT_NE(f->mChildAt(0), root->mChildAt(0)) << "a copy of its own";
  EXPECT_EQ(COverlayFindItem(f->mChildAt(0)), nullptr) << "the copy is nobody's image yet";
  // Without a file there is nothing to write into or read from.
  EXPECT_THROW(data->mWriteData(nullptr, 142, 143), CTLException);
  EXPECT_THROW(data->mReadData(nullptr, 142, 143), CTLException);
  data->mResetStatistics();
  EXPECT_EQ(COverlayFindRoot(image)->mGetChildCount(), 0);
  // Emptying a tree is a change to be saved, unlike a tree that is empty because it was just made.
  EXPECT_TRUE(data->mGetContainer()->mIsModified());
  EXPECT_TRUE(image->mHasChanges(WS_NEEDS_SAVING));
}

TEST_F(OverlayItem, TheGelSpotsSeeOnlyVolumesAndRefreshTheTree) {
  overlays_install_tree_services();
  GspOverlayAccess& access = gsp_overlay_access();
  // The refresh only reports whether there is a tree; it does not make one as COverlayFindRoot
  // does.
  EXPECT_FALSE(access.mRefreshOverlays(image)) << "no overlay data item yet";
  CRootOverlay* root = COverlayFindRoot(image);
  EXPECT_TRUE(access.mRefreshOverlays(image));
  EXPECT_FALSE(access.mHasOverlayList(image)) << "no list until volumes can be listed";
  EXPECT_TRUE(access.mOverlays(image).empty());
  CLasso lasso;
  lasso.mMakeCircle({20, 20}, 4);
  // A plain shape with the outline is no spot's overlay; a volume is.
  auto* shape = new BoxShape(root, box(16, 16, 24, 24), "shape");
  shape->outline = &lasso;
  auto* volume = new BoxShape(root, box(16, 16, 24, 24), "volume", OverlayKind::Volume);
  // The volume has the same outline and bounds as the plain shape, so only its kind can decide
  // which one is deleted.
  volume->outline = &lasso;
  CLasso other;
  other.mMakeCircle({20, 20}, 5);
  // The same centre with radius 5 instead of 4: the whole outline has to match, not just the
  // position.
  EXPECT_FALSE(access.mDeleteOverlayWithLasso(image, other));
  EXPECT_TRUE(access.mDeleteOverlayWithLasso(image, lasso));
  ASSERT_EQ(root->mGetChildCount(), 1);
  EXPECT_EQ(root->mChildAt(0), shape);
  // The plain shape still has this outline, but with the volume gone there is nothing left to
  // delete.
  EXPECT_FALSE(access.mDeleteOverlayWithLasso(image, lasso));
  // OverlayItem has no TearDown of its own, so the services this test installed are taken off
  // here.
  gsp_set_overlay_access(nullptr);
  app_set_overlays(nullptr);
}

// The tree of the item a window shows, through the window layer.
class OverlayWindow : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    overlays_install_tree_services();
  }
  // The overlay services go first, while the workset is still installed, and the window fixture
  // goes last.
  void TearDown() override {
    gsp_set_overlay_access(nullptr);
    app_set_overlays(nullptr);
    uninstall();
    WindowTest::TearDown();
  }
};

TEST_F(OverlayWindow, AWindowsTreeIsThatOfItsCurrentItem) {
  Gvrwin* w = window(10, 10, 210, 210);
  // A window with an empty slot and a null window both answer null.
  EXPECT_EQ(COverlayFindWindowRoot(w), nullptr) << "a window showing nothing";
  EXPECT_EQ(COverlayFindWindowRoot(nullptr), nullptr);
  Wsitem* image = wstest::attached(WS_KIND_SCAN, "scan");
  w->mGetSlot(SLOT_CURRENT)->item = image;
  COverlay* root = COverlayFindWindowRoot(w);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, COverlayFindRoot(image));
  // Drawn through the window layer: prepared for the vgc, then drawn.
  auto* shape = new BoxShape(static_cast<CRootOverlay*>(root), box(20, 20, 40, 40));
  app_overlays().mDrawOverlay(root, w->gc);
  EXPECT_EQ(shape->shape_draws, 1);
  EXPECT_EQ(shape->last_color, OVERLAY_COLOR_NORMAL);
  // This fixture's TearDown does not empty the slot, so the test does it before the workset is
  // uninstalled.
  w->mGetSlot(SLOT_CURRENT)->item = nullptr;
}

}  // namespace
