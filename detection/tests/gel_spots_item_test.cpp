// Gel spots in a workset item shown in a window: the spot under a
// command's cursor, change marking and detaching at deletion.
#include <gtest/gtest.h>

#include "detection/gel_spots.h"
#include "detection/tests/gel_spots_fixture.h"
#include "window/commands/command_table.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"

using dettest::GelSpotsTest;

namespace {

// Keeps only a plain pointer to the gel spots and does not delete them; the tests do that. It also
// counts the marks made while display updates are held off.
class GaussianItem : public WsFileItem {
 public:
  GaussianItem() : WsFileItem(WS_KIND_GAUSSIAN, 1, "gel 1", 1, 1, 1, 0) {}
  GelSpots* mGetGelSpots() const override { return spots; }
  void mSetGelSpots(GelSpots* gs) override { spots = gs; }
  // The gel spots item's own marking: the header changed.
  void mMarkChanged(bool pass_up) override {
    // The flag is read during the call because it is set only for that time: after mSetChanged
    // returns it is clear again.
    quiet_marks += mHasFlags(WS_NO_UPD_DSP, false);
    Wsitem::mMarkChanged(pass_up);
  }
  GelSpots* spots = nullptr;
  int quiet_marks = 0;
};

class GelSpotsItemTest : public GelSpotsTest {
 protected:
  // Puts the item in slot 0 and makes that slot current. The window then points at an item on the
  // test's stack, so it has to be closed before the item goes.
  Gvrwin* show(Wsitem* item) {
    Gvrwin* w = gvrwin_new_document("gel 1", nullptr);
    w->slots[0].item = item;
    w->current_slot = 0;
    return w;
  }
  static CommandRecord at(Gvrwin* w, float x, float y) {
    CommandRecord c{};
    c.window = w;
    c.real = {x, y};
    c.has_point = true;
    return c;
  }
};

TEST_F(GelSpotsItemTest, TheSpotUnderTheCursorTakesItsBoundsIncluded) {
  GaussianItem item;
  GelSpots* gs = gsp_create_for_item(&item);
  ASSERT_EQ(item.spots, gs);
  ASSERT_GE(gs->mAllocSpotArrays(3, 0), 3);
  // Allocation leaves totspots at 0, so the count is set by hand before the spots are placed and
  // sorted.
  gs->totspots = 2;
  gs->lasx = gs->lasy = 1000;
  place(gs, 0, 120, 220);  // exactly 20 off in x and y
  place(gs, 1, 500, 500, 2, 10, GSP_CANCELLED);
  gsp_build_xindex(gs);
  Gvrwin* w = show(&item);
  CommandRecord c = at(w, 100, 200);
  // Spot 0 is 20 off in both directions. The cursor search accepts that distance, while
  // mFindSpotNear below refuses it.
  EXPECT_EQ(gsp_spot_at_cursor(&c, GSP_VALID, true), 0);
  EXPECT_EQ(gs->mFindSpotNear({100, 200}, GSP_VALID), -1) << "strict bounds";
  c = at(w, 500, 500);
  // The cursor is right on spot 1, but that spot is cancelled and not valid, and spot 0 is 380
  // away in x.
  EXPECT_EQ(gsp_spot_at_cursor(&c, GSP_VALID, true), -1);
  EXPECT_EQ(gsp_spot_at_cursor(&c, GSP_CANCELLED, false), 1);
  Gvrwin* empty = gvrwin_new_document("nothing", nullptr);
  c = at(empty, 100, 200);
  EXPECT_EQ(gsp_spot_at_cursor(&c, GSP_VALID, true), -1);
  EXPECT_EQ(gsp_spot_at_cursor(nullptr, GSP_VALID, true), -1);
  // One alert comes from the miss at 500, 500 and one from the empty window. The null command and
  // the miss of mFindSpotNear add none.
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"The cursor is too far from a spot.",
                                                    "There are no Gel Spots in this window."}));
  gfx_close_all_windows();
  gsp_delete(gs);
  EXPECT_EQ(item.spots, nullptr) << "detached at deletion";
}

TEST_F(GelSpotsItemTest, MarkingChangesStampsTheItem) {
  GaussianItem item;
  // Declared after the item and therefore destroyed first, so the item is still there when the gel
  // spots go.
  GelSpotsPtr gs(gsp_create_for_item(&item));
  // Starts from clean modification bits, so that a set header bit can only come from mSetChanged.
  item.mClearFlags(WS_MODIFICATION_BITS, false);
  gs->mSetChanged(true, 5);
  EXPECT_TRUE(gs->changed);
  EXPECT_NE(gs->last_edit_clock, 0u);
  EXPECT_TRUE(item.mHasFlags(WS_MOD_HDR, false));
  EXPECT_EQ(item.quiet_marks, 1) << "marked without updating the display";
  EXPECT_FALSE(item.mHasFlags(WS_NO_UPD_DSP, false));
  // Set by hand so that there is a bit for mSetChanged(false, 11) to clear.
  item.mSetFlags(WS_MOD_DATA);
  gs->mSetChanged(false, 11);
  EXPECT_FALSE(gs->changed);
  EXPECT_FALSE(item.mHasFlags(WS_MOD_DATA, false));
}

}  // namespace
