// The spot commands through the command context check: a document window
// whose slot shows a gel spots item.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_install.h"
#include "detection/marked_sets.h"
#include "detection/spot_details.h"
#include "detection/spot_thresholds.h"
#include "detection/tests/spot_tools_fixture.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_types.h"
#include "workset/items/file_item.h"

namespace {

// Runs the spot commands against one window whose slot 0 shows an item with gel spots, and checks
// the spots' flags and the dialog texts. A command carries the window, the stubbed workset
// services turn that window into the item and its spots, and the scripted dialogs supply the
// answers and record what was shown. Each test calls show() before at(), because at() copies the
// window that show() has just made.
class SpcGaussianItem : public WsFileItem {
 public:
  SpcGaussianItem() : WsFileItem(WS_KIND_GAUSSIAN, 1, "gel 1", 1, 1, 1, 0) {}
  GelSpots* mGetGelSpots() const override { return spots; }
  void mSetGelSpots(GelSpots* gs) override { spots = gs; }
  GelSpots* spots = nullptr;
};

// The slot of the command's window holds the item and its gel spots.
struct SpcSlots : ContextWorksetServices {
  // Both are borrowed from the test and stay null until show() fills them.
  Gvrwin* window = nullptr;
  SpcGaussianItem* item = nullptr;
  int32_t mItemType(const Wsitem* i) override { return i ? i->mType() : 0; }
  int16_t mItemSubtype(const Wsitem* i) override { return i ? i->mSubtype() : 0; }
  // Any window but the test's own has an empty slot.
  Wsitem* mSlotItem(Gvrwin* w) override { return w == window ? item : nullptr; }
  SlotObjects mSlotObjects(Gvrwin* w) override {
    SlotObjects o;
    // Read through the item at each call, so a change of the item's spots is seen at once.
    if (w == window && item) o.gel_spots = item->spots;
    return o;
  }
  std::vector<Gvrwin*> mAllWindows() override { return {window}; }
};

class SpotCommands : public sptest::SpotToolsTest {
 protected:
  void SetUp() override {
    SpotToolsTest::SetUp();
    gsp_install_workset_services();
    ctx_set_workset_services(&slots);
  }
  // Users go before what they use: the context check is reset and the window destroyed while item
  // and spots still exist, and the item's pointer is cleared before owned frees the spots.
  void TearDown() override {
    ctx_reset();
    window.reset();
    item.spots = nullptr;
    owned.reset();
    SpotToolsTest::TearDown();
  }
  // Links spots and item both ways and puts the item in the stub and in the window's real slot, so
  // either route leads to the same spots. The returned pointer is borrowed; owned keeps the spots
  // alive until the next show() or the teardown.
  GelSpots* show(const std::vector<sptest::Spot>& spots) {
    owned = sptest::make_spots(spots);
    owned->item = &item;
    item.spots = owned.get();
    slots.item = &item;
    Imgbox frame{{10, 10}, {400, 400}};
    window.reset(new Gvrwin("gel 1", &frame, 0x1, WT_TILE));
    slots.window = window.get();
    slots.window->slots[0].item = &item;
    slots.window->current_slot = 0;
    return owned.get();
  }
  // The point goes in as real coordinates, the same ones the spots are given in, with has_point
  // set.
  CommandRecord at(int32_t code, float x, float y) {
    CommandRecord c{};
    c.code = code;
    c.window = slots.window;
    c.real = {x, y};
    c.has_point = true;
    return c;
  }
  SpcSlots slots;
  SpcGaussianItem item;
  std::unique_ptr<Gvrwin> window;
  GelSpotsPtr owned;
  sptest::Dialogs dialogs;
};

TEST_F(SpotCommands, CancellingTheLowQuantitySetOnTheWholeGel) {
  const uint32_t low = GSP_NORMAL | GSP_VALID | GSP_LOW_QUANTITY;
  GelSpots* gs = show({{100, 100, 2, 2, 1, 1, low},
                       {200, 100, 2, 2, 1, 1, low | GSP_ANNOTATED},
                       {300, 100, 2, 2, 1, 1, low | GSP_COMBINED},
                       {400, 100, 2, 2, 1, 1, low},
                       {500, 100, 2, 2, 1, 1, GSP_NORMAL | GSP_VALID}});
  CommandRecord c = at(GSP_CMD_CANCEL_LOW_QUAN, 50, 50);
  // Without a cutoff the set is not there yet.
  EXPECT_EQ(cmd_cancel_set(&c), -1);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Define the low quantity set first."}));
  // The low quantity cutoff, the same element the define command writes; once it is 10 the command
  // gets past the alert.
  gs->setcons[5] = 10;
  // A click, then No: nothing changes.
  dialogs.band = GSP_BAND_CLICK;
  // Used up in order: the first call below is refused and returns -1, the second is confirmed.
  dialogs.yes_answers = {false, true};
  EXPECT_EQ(cmd_cancel_set(&c), -1);
  EXPECT_EQ(gs->set[0], low);
  EXPECT_EQ(cmd_cancel_set(&c), 0);
  EXPECT_EQ(dialogs.questions,
            (std::vector<std::string>{"Confirm cancel on entire gel?", "Confirm cancel on entire gel?"}));
  // Four spots carry the low flag, but the annotated and the combined one are passed over, which
  // leaves indexes 0 and 3.
  EXPECT_EQ(dialogs.messages.back(), "Number of low quantity cancelled = 2");
  // Cancelling trades GSP_VALID for GSP_CANCELLED and keeps the low quantity flag, so the spot
  // still belongs to the set when it is restored.
  EXPECT_EQ(gs->set[0], (low & ~GSP_VALID) | GSP_CANCELLED);
  EXPECT_EQ(gs->set[1], low | GSP_ANNOTATED);
  EXPECT_EQ(gs->set[2], low | GSP_COMBINED);
  EXPECT_EQ(gs->set[4], GSP_NORMAL | GSP_VALID);

  // Restoring inside a box brings back only the spot inside it.
  dialogs.band = GSP_BAND_BOX;
  // Holds x 350 to 450 and y 50 to 150: the spot at (400, 100) is in, while the other cancelled
  // one at (100, 100) stays cancelled.
  dialogs.band_box = {{350, 50}, {450, 150}};
  CommandRecord r = at(GSP_CMD_RESTORE_LOW_QUAN, 350, 50);
  EXPECT_EQ(cmd_restore_set(&r), 0);
  EXPECT_EQ(dialogs.messages.back(), "Number of low quantity restored = 1");
  EXPECT_EQ(gs->set[3], low);
  EXPECT_TRUE(gs->set[0] & GSP_CANCELLED);
}

TEST_F(SpotCommands, SpotDetailsOfTheSpotUnderTheCursor) {
  GelSpots* gs = show({{100, 100, 2, 2, 5, 62.8f, GSP_NORMAL | GSP_VALID, 40}, {300, 300}});
  gs->sspnum[0] = 8;
  // Five units off the first spot's centre each way, about 7 in all, which still picks it.
  CommandRecord c = at(GSP_CMD_SPOT_DETAILS, 105, 95);
  EXPECT_EQ(cmd_spot_details(&c), 0);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0], "Spot Details|" + gsp_spot_details_text(gs, 0, false));
  // The 44 characters end just after "Mr", pinning the title, the ssp number set above and the
  // index without the values that follow.
  EXPECT_EQ(dialogs.alerts[0].substr(0, 44), "Spot Details|Spot Details. ssp 8 index 0\n\nMr");
  // Too far from every spot: the command gives up.
  CommandRecord far = at(GSP_CMD_SPOT_DETAILS, 700, 700);
  EXPECT_EQ(cmd_spot_details(&far), -1);
}

TEST_F(SpotCommands, DefiningTheLowQuantitySetFromItsEntry) {
  const uint32_t valid = GSP_NORMAL | GSP_VALID;
  GelSpots* gs = show({{100, 100, 2, 2, 1, 50, valid}, {200, 100, 2, 2, 1, 150, valid}});
  gs->setcons[5] = 12.5f;
  // A successful define goes on to the mark command through the function table, so that command
  // needs a row here.
  FunctionTableEntry rows[] = {{GSP_CMD_MARK_LOW_QUAN, &cmd_mark_set, 0, 0, 0}};
  fun_table_register(rows, 1);
  CommandRecord c = at(GSP_CMD_DEFINE_LOW_QUAN, 0, 0);
  // One entry for each call: text that is no number, a blank, then a valid threshold. The first
  // two are refused with different alerts.
  dialogs.entries = {"abc", " ", "100"};
  EXPECT_EQ(cmd_define_low_quantity(&c), -1);
  EXPECT_EQ(cmd_define_low_quantity(&c), -1);
  EXPECT_EQ(gs->setcons[5], 12.5f) << "refused entries change nothing";
  EXPECT_EQ(cmd_define_low_quantity(&c), 0);
  EXPECT_EQ(dialogs.prompts[0], "Define Low Quantity|Enter quantity threshold desired:|12.5|12");
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Invalid input|You must enter a number.", "Invalid input"}));
  EXPECT_EQ(gs->setcons[5], 100);
  // The quantities are 50 and 150, so a threshold of 100 flags only the first spot.
  EXPECT_EQ(gs->set[0], valid | GSP_LOW_QUANTITY);
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels[0].threshold, "100.0 OD");
  // One spot of two is 50 % of the count; its 50 out of a total of 200 is 25 % of the quantity.
  EXPECT_EQ(dialogs.panels[0].count_percent, "50 %");
  EXPECT_EQ(dialogs.panels[0].quantity_percent, "25 %");
  // The set is shown next.
  ASSERT_NE(fun_cmd_last(), nullptr);
  EXPECT_EQ(fun_cmd_last()->code, GSP_CMD_MARK_LOW_QUAN);
  // Clears the command state, which would otherwise outlive this test.
  fun_commands_reset();
}

}  // namespace
