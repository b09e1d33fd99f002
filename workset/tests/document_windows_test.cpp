// Scans in window slots on the headless screen: which record a slot number
// names, view numbers in titles, the colour slot titles, the native title
// set only on a change, the slot state that follows into the scan, and the
// claim callback when a shown item is destroyed (a tiled slot empties, a
// document window closes once the destruction is over).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/large_memory.h"
#include "platform/window.h"
#include "window/images/image_view.h"
#include "shell/file_opening.h"
#include "testing/window_fixture.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/window_types.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/tiff_bytes.h"
#include "workset/tests/windowed_fixture.h"
#include "workset/tiff/tiff_reader.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"
#include "workset/items/workset_state.h"

namespace {

class DocumentWindows : public wstest::WindowedWorksetTest {
 protected:
  // A scan item of nx x ny 16-bit pixels (value 100 x column + row) in the
  // workset, under its gel and version nodes.
  WsScnFileItem* scanItem(const std::string& name, int nx = 8, int ny = 6,
                          int16_t subtype = SCN_SUB_RAW_2D) {
    std::unique_ptr<ScanImage> s(scn_new(nx, ny, 2, nx * 0.1f, ny * 0.1f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) s->pix16[y * nx + x] = uint16_t(100 * x + y);
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), subtype, name, 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }
  Gvrwin* tile(int x = 100) { return window(x, 100, x + 99, 199, 0x1, WT_TILE); }

};

TEST_F(DocumentWindows, SlotNumbersNameTheirRecords) {
  Gvrwin* w = tile();
  struct Case {
    int number, record;
  } cases[] = {{0, 0}, {1, 1}, {2, 2},  {3, 3},  {4, 1},  {5, 1},  {6, 2},
               {7, 1}, {8, 1}, {9, 1},  {10, 2}, {12, 0}, {-1, 0}, {99, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(w->mSlotIndex(c.number), c.record) << c.number;
    EXPECT_EQ(w->mGetSlot(c.number), &w->slots[c.record]) << c.number;
  }
  // 11 follows the current slot number once; 11 or above there is record 0.
  for (Case c : {Case{6, 2}, Case{3, 3}, Case{11, 0}, Case{14, 0}}) {
    w->current_slot = c.number;
    EXPECT_EQ(w->mSlotIndex(SLOT_CURRENT), c.record) << "current " << c.number;
  }
}

TEST_F(DocumentWindows, TwoHoldingViewsAreNumberedUntilOneGoes) {
  WsScnFileItem* item = scanItem("gel7");
  Gvrwin* a = tile(100);
  Gvrwin* b = tile(300);
  a->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
  EXPECT_EQ(a->mSlotTitle(SLOT_CURRENT).find(" #"), std::string::npos) << "one view is not numbered";
  b->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
  const std::string plain = ws_item_title(item);
  EXPECT_EQ(a->mSlotTitle(SLOT_CURRENT), plain + " #1");
  EXPECT_EQ(b->mSlotTitle(SLOT_CURRENT), plain + " #2");
  EXPECT_TRUE(a->slots[0].watched);
  EXPECT_NE(a->slots[0].access, nullptr);
  forget(b);
  delete b;
  EXPECT_EQ(a->mSlotTitle(SLOT_CURRENT), plain);
  // A watch takes no view number.
  Gvrwin* c = tile(500);
  c->mAssignItem(item, SLOT_CLAIM_WATCH, SLOT_GREY);
  EXPECT_EQ(c->slots[0].view_number, 0);
  EXPECT_EQ(a->mSlotTitle(SLOT_CURRENT), plain);
}

TEST_F(DocumentWindows, ColourSlotTitlesJoinTheChannels) {
  Gvrwin* w = tile();
  WsScnFileItem* red = scanItem("red");
  WsScnFileItem* blue = scanItem("blue");
  // Holds: an item nobody holds goes with its group when the passing hold
  // of the assignment ends.
  w->mAssignItem(blue, SLOT_CLAIM_HOLD, SLOT_BLUE);
  const std::string b = ws_item_title(blue), r = ws_item_title(red);
  EXPECT_EQ(w->mSlotTitle(SLOT_RED_BLUE), "Unknown + Blu:" + b);
  EXPECT_EQ(w->mSlotTitle(SLOT_RED_BLUE_2), "Unknown + Blu:" + b);
  EXPECT_EQ(w->mSlotTitle(SLOT_GREEN_BLUE), "Grn:Unknown + Blu:" + b);
  w->mAssignItem(red, SLOT_CLAIM_HOLD, SLOT_RED);
  EXPECT_EQ(w->mSlotTitle(SLOT_RED_BLUE), "Red:" + r + " + Blu:" + b);
  EXPECT_EQ(w->mSlotTitle(SLOT_RGB), "Red:" + r + " + Grn:Unknown + Blu:" + b);
  EXPECT_EQ(w->mSlotTitle(SLOT_RED_GREEN), "Red:" + r + " + Grn:Unknown");
  EXPECT_EQ(w->mSlotTitle(SLOT_GREY), "Unknown");
  EXPECT_EQ(w->mSlotTitle(12), "Unknown");
  // Assigning to a number other than 11 makes it the current one.
  EXPECT_EQ(w->current_slot, SLOT_RED);
}

TEST_F(DocumentWindows, TheNativeTitleIsSetOnlyWhenTheTextChanges) {
  Gvrwin* w = tile();
  w->mSetTitle("gel7 (Raw 2-D Image)");
  EXPECT_EQ(plat::title(w->win->handle), "gel7 (Raw 2-D Image)");
  // Someone else titled the window since: the same text again leaves it.
  plat::setTitle(w->win->handle, "other");
  w->mSetTitle("gel7 (Raw 2-D Image)");
  EXPECT_EQ(plat::title(w->win->handle), "other");
  w->mSetTitle("gel8");
  EXPECT_EQ(plat::title(w->win->handle), "gel8");
}

TEST_F(DocumentWindows, TheSlotStateFollowsIntoTheScan) {
  WsScnFileItem* item = scanItem("gel7");
  Gvrwin* w = tile();
  w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
  ScanImage* scan = item->mGetScanImage();
  scn_set_header_changed(scan, false);
  struct Case {
    const char* name;
    double gamma;
    uint32_t slot_flags;
    bool follows;
  } cases[] = {{"a new gamma", 2.0, 0, true}, {"the slot keeps its state to itself", 3.0, SLOT_STATE_QUIET, false}};
  for (const Case& c : cases) {
    scn_set_header_changed(scan, false);
    const double before = scan->h.imgstate.gamma;
    w->slots[0].state.state = (w->slots[0].state.state & ~SLOT_STATE_QUIET) | c.slot_flags;
    ImgState given = w->slots[0].state;
    given.state &= ~SLOT_STATE_QUIET;
    given.state |= c.slot_flags;
    given.mSetGamma(c.gamma);
    EXPECT_TRUE(w->mSetImgState(given, true, SLOT_CURRENT)) << c.name;
    EXPECT_DOUBLE_EQ(w->slots[0].state.gamma, c.gamma) << c.name;
    EXPECT_DOUBLE_EQ(scan->h.imgstate.gamma, c.follows ? c.gamma : before) << c.name;
    EXPECT_EQ(scan->header_changed, c.follows) << c.name;
  }
  // The same state again changes nothing.
  EXPECT_FALSE(w->mSetImgState(w->slots[0].state, true, SLOT_CURRENT));
}

TEST_F(DocumentWindows, ADestroyedItemEmptiesItsTileAndClosesItsDocumentAfterTheWalk) {
  WsScnFileItem* item = scanItem("gel7");
  Gvrwin* doc = item->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->mType(), WT_DOCUMENT);
  Gvrwin* member = doc->group->mMember(0);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->mGetSlot(SLOT_CURRENT)->item, item);
  EXPECT_NE(member->mGetSlot(SLOT_CURRENT)->access, nullptr);
  Wsitem* version = item->mGetTopItem();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(doc->mGetSlot(SLOT_CURRENT)->item, version);
  EXPECT_EQ(gfx_registered_count(), 1);

  // The scan alone: its tile empties, the document stays.
  Wsitem* other = scanItem("gel8");
  Gvrwin* doc2 = other->mOpenWindow();
  ASSERT_NE(doc2, nullptr);
  Gvrwin* member2 = doc2->group->mMember(0);
  ws_delete_item(other);
  EXPECT_EQ(member2->mGetSlot(SLOT_CURRENT)->item, nullptr);
  EXPECT_EQ(member2->mGetSlot(SLOT_CURRENT)->access, nullptr);
  EXPECT_FALSE(member2->slots[0].watched);

  // The whole document: the document window forgets it and is closed once
  // the destruction is over, not inside it.
  ws_delete_item(version);
  EXPECT_EQ(member->mGetSlot(SLOT_CURRENT)->item, nullptr);
  EXPECT_EQ(doc->mGetSlot(SLOT_CURRENT)->item, nullptr);
  EXPECT_TRUE(gvrwin_close_is_queued(doc));
  const int open = gfx_registered_count();
  EXPECT_EQ(gvrwin_run_queued_closes(), 1);
  EXPECT_EQ(gfx_registered_count(), open - 1);
  EXPECT_FALSE(gvrwin_close_is_queued(doc));
}

TEST_F(DocumentWindows, AQueuedCloseOfAWindowDeletedMeanwhileIsForgotten) {
  Gvrwin* w = tile();
  gvrwin_queue_close_document(w);
  gvrwin_queue_close_document(w);
  forget(w);
  delete w;
  EXPECT_EQ(gvrwin_run_queued_closes(), 0);
}

}  // namespace

namespace {

// Discarding a document that is open again closes its window, and the
// window's holds were the last: the document goes with it.
TEST_F(DocumentWindows, ClosingTheDocumentOfAWindowDeletesWhatOnlyItHeld) {
  WsScnFileItem* item = scanItem("gel7");
  Gvrwin* doc = item->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), 1);
  document_show_services().mCloseDocument(doc->group->mMember(0));
  EXPECT_EQ(gfx_registered_count(), 0);
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), 0);
}

}  // namespace

namespace {

// Another image of the same gel takes the slot under the view; an image of
// another gel is assigned afresh.
TEST_F(DocumentWindows, InterchangingAnImageOfTheSameGelKeepsTheView) {
  WsScnFileItem* scan = scanItem("gel7");
  WsScnFileItem* strip = scanItem("gel7", 8, 6, SCN_SUB_CALSTRIP);
  ASSERT_NE(scan->mGetParent(), nullptr);
  ASSERT_EQ(scan->mGetParent(), strip->mGetParent());
  Gvrwin* w = tile();
  w->mAssignItem(scan, SLOT_CLAIM_HOLD, SLOT_GREY);
  ASSERT_NE(panel_setup_image_view(w), nullptr);
  const std::size_t handlers = w->mDrawHandlers().size();
  w->mInterchangeItem(strip, SLOT_CLAIM_HOLD, SLOT_CURRENT);
  EXPECT_EQ(w->slots[0].item, strip);
  EXPECT_TRUE(w->slots[0].watched);
  EXPECT_NE(w->slots[0].access, nullptr);
  EXPECT_EQ(scan->mFindWindow(false), nullptr) << "the old image keeps a claim";
  EXPECT_EQ(strip->mFindWindow(false), w);
  EXPECT_TRUE(panel_has_image_view(w));
  EXPECT_EQ(w->mDrawHandlers().size(), handlers);

  WsScnFileItem* other = scanItem("gel8");
  w->mInterchangeItem(other, SLOT_CLAIM_HOLD, SLOT_CURRENT);
  EXPECT_EQ(w->slots[0].item, other);
  EXPECT_FALSE(panel_has_image_view(w)) << "a new assignment starts without a view";
}

// A length measured on a scan of known resolution comes out right: a TIFF of
// 200 pixels an inch shows in its window with the view's world and the image
// access object's real coordinates one and the same, tenths of a
// millimetre, so that 200 pixels are 254 of them.
TEST_F(DocumentWindows, ALengthOnAScanOfKnownResolutionComesOutRight) {
  constexpr int kWidth = 400, kHeight = 120, kDpi = 200;
  scantest::TiffBytes t;
  const uint32_t rational_at = 8 + 2 + 10 * 12 + 4;
  t.add(256, 3, 1, kWidth);
  t.add(257, 3, 1, kHeight);
  t.add(258, 3, 1, 8);
  t.add(262, 3, 1, 1);
  t.add(273, 4, 1, rational_at + 16);
  t.add(277, 3, 1, 1);
  t.add(278, 3, 1, kHeight);
  t.add(282, 5, 1, rational_at);
  t.add(283, 5, 1, rational_at + 8);
  t.add(296, 3, 1, 2);  // inches
  for (int i = 0; i < 2; ++i) t.data += std::string({char(kDpi), 0, 0, 0, 1, 0, 0, 0});
  for (int i = 0; i < kWidth * kHeight; ++i) t.data += char(i % 200 + 20);
  wstest::write_file(dir_.path("inch.tif"), t.bytes());
  std::unique_ptr<ScanImage> scan(tiff_read_scan(dir_.root().c_str(), "inch.tif"));
  ASSERT_TRUE(scan);
  EXPECT_NEAR(scan->h.img_size_x, 25.4 * kWidth / kDpi, 1e-3);
  auto* item = new WsScnFileItem(scan.release(), SCN_SUB_RAW_2D, "inch", 1, 1, 1);
  item->mAttachToRoot(false);
  Gvrwin* w = tile();
  w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
  ASSERT_NE(panel_setup_image_view(w), nullptr);
  const crd_system& view = w->gc->view.image;
  ImageAccess access(item);
  for (const Imgloc p : {Imgloc{0, 0}, Imgloc{kDpi, 0}, Imgloc{123, 77}, Imgloc{kWidth - 1, kHeight - 1}}) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    const Crdloc world = crd_pixel_to_real(p, view);
    float x = 0, y = 0;
    access.mPixelToReal(p.x, p.y, &x, &y);
    EXPECT_NEAR(world.x, x, 1e-3);
    EXPECT_NEAR(world.y, y, 1e-3);
  }
  // One inch: 200 pixels, 25.4 millimetres.
  const double inch = crd_pixel_to_real(Imgloc{kDpi, 0}, view).x - crd_pixel_to_real(Imgloc{0, 0}, view).x;
  EXPECT_NEAR(inch, 254.0, 1e-3);
  EXPECT_NEAR(view.size_y, 254.0 / kDpi, 1e-5);
}

}  // namespace
