// The spot editing commands on a detected gel in its window, as a user
// runs them from a mouse button: a spot removed at a click and its light
// given to its neighbour by "Quantify Edited Spots", a spot added at a
// click (and the places where nothing may be added), the spots of a dragged
// box fitted again, and the model's profile through a row.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "detection/gsp_item.h"
#include "detection/spot_detection.h"
#include "detection/spot_edit_commands.h"
#include "detection/tests/gel_window_fixture.h"
#include "foundation/coordinate_systems.h"
#include "numerics/profile.h"
#include "testing/synthetic_gels.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "workset/services/program_answers.h"

namespace {

using gwtest::PaintedSpot;

// Five lone spots and an overlapping pair (two maxima 8 px apart).
const std::vector<PaintedSpot> kSecSpots = {
    {60, 60, 3, 3000},  {200, 60, 4, 2500}, {340, 60, 3.5, 4000}, {60, 220, 3, 3500},
    {340, 220, 4, 3000}, {190, 200, 3.5, 3000}, {197, 204, 3.5, 2500},
};
constexpr int kSecLone = 2;         // the spot removed and added again
constexpr int kSecBoxed = 0;        // the spot of the refitted box
constexpr int kSecOutside = 4;      // a spot the box leaves alone
constexpr int kSecPairKept = 5;
constexpr int kSecPairRemoved = 6;

using DetectionInAWindow = gwtest::GelWindowTest;

class SpotEditCommands : public gwtest::GelWindowTest {
 protected:
  void SetUp() override {
    GelWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(open_gel(400, 280, kSecSpots), nullptr);
    item = place_spots(kSecSpots);
    ASSERT_NE(item, nullptr);
    gs = item->mGetGelSpots();
    ASSERT_NE(gs, nullptr);
    for (std::size_t k = 0; k < kSecSpots.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_FALSE(gs->mTestSpotFlags(int(k), GSP_UNFIT | GSP_NO_DATA));
      EXPECT_NEAR(gs->bstdpm[k], volume(int(k)), 0.05 * volume(int(k)));
    }
  }
  // A painted spot's volume in the gel spots' units.
  double volume(int k) const { return kSecSpots[std::size_t(k)].volume() * pixel_area(); }
  int spot_of(int k) const {
    return nearest(gs, real_of(kSecSpots[std::size_t(k)].x, kSecSpots[std::size_t(k)].y), 3);
  }
  int run(CommandRecord c) {
    switch (c.code) {
      case GSP_CMD_GAUSSIAN_FIT: return cmd_gaussian_fit(&c);
      case GSP_CMD_REMOVE_SPOT: return cmd_remove_spot(&c);
      case GSP_CMD_QUANTIFY_EDITED: return cmd_quantify_edited_spots(&c);
      default: return cmd_add_spot(&c);
    }
  }
  WsGspFileItem* item = nullptr;
  GelSpots* gs = nullptr;
};

// A detection in mode 2 shows its new gel spots in the window it was given,
// the gel image staying beside them.
TEST_F(DetectionInAWindow, Mode2ShowsTheNewGelSpotsInTheWindow) {
  const gvtest::SyntheticGel syn = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(14));
  ASSERT_NE(open_gel_pixels(syn.width, syn.height, syn.pixels), nullptr);
  WsGspFileItem* found = det_detect_spots(gim, window, DET_MODE_WHOLE_IMAGE, DetectionParameters());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(gvrwin_slot_item(window), found);
  EXPECT_EQ(window->mSlotItemType(SLOT_CURRENT), WS_KIND_GAUSSIAN);
  EXPECT_EQ(gsp_gel_image_item_of(found), gim);
  EXPECT_GT(found->mGetGelSpots()->mCountValidSpots(), int(syn.spots.size()) / 2);
  // Without a window nothing is shown anywhere.
  WsGspFileItem* again = det_detect_spots(gim, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(gvrwin_slot_item(window), again);
}

TEST_F(SpotEditCommands, SpotsOfAPairAreFittedWithTheirNeighbourTakenOff) {
  for (int k : {kSecPairKept, kSecPairRemoved}) {
    EXPECT_NEAR(gs->xcrd[spot_of(k)], real_of(kSecSpots[std::size_t(k)].x, 0).x, 0.1);
    EXPECT_NEAR(gs->xsig[spot_of(k)], kSecSpots[std::size_t(k)].s, 0.1);
  }
}

TEST_F(SpotEditCommands, RemovedSpotsLightGoesToItsNeighbourOnQuantify) {
  const int kept = spot_of(kSecPairKept), removed = spot_of(kSecPairRemoved);
  const float before = gs->bstdpm[kept];
  EXPECT_NEAR(before, volume(kSecPairKept), 0.1 * volume(kSecPairKept));
  ASSERT_EQ(run(at(GSP_CMD_REMOVE_SPOT, real_of(197.5, 204.5))), 0);
  EXPECT_FALSE(gs->mIsValidSpot(removed));
  EXPECT_TRUE(gs->mTestSpotFlags(removed, GSP_NO_DATA | GSP_UNFIT));
  EXPECT_EQ(gs->bstdpm[kept], before) << "removing alone refits nothing";
  ASSERT_EQ(run(at(GSP_CMD_QUANTIFY_EDITED, real_of(10, 10))), 0);
  // The neighbour now carries the pair's light; the removal is done.
  const double pair = volume(kSecPairKept) + volume(kSecPairRemoved);
  EXPECT_NEAR(gs->bstdpm[kept], pair, 0.2 * pair);
  EXPECT_FALSE(gs->mTestSpotFlags(removed, GSP_UNFIT));
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back(), "1 edited spot fitted again.");
  // A second quantify has nothing left to do.
  ASSERT_EQ(run(at(GSP_CMD_QUANTIFY_EDITED, real_of(10, 10))), 0);
  EXPECT_EQ(dialogs.messages.back(), "0 edited spots fitted again.");
}

TEST_F(SpotEditCommands, AddsOneFittedSpotAtAClickWhereNoneIs) {
  const Crdloc lone = real_of(kSecSpots[kSecLone].x, kSecSpots[kSecLone].y);
  ASSERT_EQ(run(at(GSP_CMD_REMOVE_SPOT, lone)), 0);
  ASSERT_EQ(nearest(gs, lone, 3), -1);
  const int count = gs->totspots;
  // A click a pixel off the spot's centre.
  ASSERT_EQ(run(at(GSP_CMD_ADD_SPOT, real_of(kSecSpots[kSecLone].x + 1, kSecSpots[kSecLone].y - 1))), 0);
  ASSERT_EQ(gs->totspots, count + 1);
  const int k = count;
  EXPECT_TRUE(gs->mIsValidSpot(k));
  EXPECT_TRUE(gs->mTestSpotFlags(k, GSP_ADDED));
  EXPECT_FALSE(gs->mTestSpotFlags(k, GSP_UNFIT | GSP_NO_DATA));
  EXPECT_NEAR(gs->xcrd[k], lone.x, 0.05);
  EXPECT_NEAR(gs->ycrd[k], lone.y, 0.05);
  EXPECT_NEAR(gs->bstdpm[k], volume(kSecLone), 0.05 * volume(kSecLone));
  EXPECT_TRUE(dialogs.alerts.empty());

  // Nothing is added inside a spot or outside the detection area; the quiet
  // command says nothing.
  struct Row {
    int32_t code;
    Crdloc where;
    const char* alert;
  };
  const Row refused[] = {
      {GSP_CMD_ADD_SPOT, real_of(60.5, 61), "The cursor is inside a spot."},
      {GSP_CMD_ADD_SPOT, real_of(2, 140), "The cursor is outside the gel's detection area."},
      {GSP_CMD_ADD_SPOT_QUIET, real_of(60.5, 61), nullptr},
      {GSP_CMD_ADD_SPOT_QUIET, real_of(398, 2), nullptr},
  };
  for (const Row& r : refused) {
    SCOPED_TRACE(r.alert ? r.alert : "quiet");
    dialogs.alerts.clear();
    EXPECT_EQ(run(at(r.code, r.where)), -1);
    EXPECT_EQ(gs->totspots, count + 1);
    if (r.alert) {
      ASSERT_EQ(dialogs.alerts.size(), 1u);
      EXPECT_EQ(dialogs.alerts[0], r.alert);
    } else {
      EXPECT_TRUE(dialogs.alerts.empty());
    }
  }
}

// A click as the program's gate runs it: the window point becomes the
// image position its view shows, and the command finds the spot there.
TEST_F(SpotEditCommands, AClickThroughTheGateReachesTheSpotUnderIt) {
  ws_install_program_answers();
  build_function_table();
  const int spot = spot_of(kSecLone);
  const Imgloc click =
      crd_real_to_pixel(real_of(kSecSpots[kSecLone].x, kSecSpots[kSecLone].y), window->gc->view.window);
  ASSERT_EQ(fun_exec_cmd(GSP_CMD_REMOVE_SPOT, window, &click, FUN_ORIGIN_MOUSE, nullptr, nullptr), 0);
  EXPECT_FALSE(gs->mIsValidSpot(spot));
  ASSERT_EQ(fun_exec_cmd(GSP_CMD_ADD_SPOT, window, &click, FUN_ORIGIN_MOUSE, nullptr, nullptr), 0);
  EXPECT_TRUE(gs->mIsValidSpot(gs->totspots - 1));
  EXPECT_NEAR(gs->xcrd[gs->totspots - 1], real_of(kSecSpots[kSecLone].x, 0).x, 0.1);
}

TEST_F(SpotEditCommands, RemoveRefusesFarClicksAndMarkedSpots) {
  EXPECT_EQ(run(at(GSP_CMD_REMOVE_SPOT, real_of(120, 140))), -1);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "The cursor is too far from a spot.");
  const int marker = spot_of(kSecOutside);
  gs->mSetSpotFlags(marker, GSP_MR_MARKER);
  EXPECT_EQ(run(at(GSP_CMD_REMOVE_SPOT, real_of(kSecSpots[kSecOutside].x, kSecSpots[kSecOutside].y))), -1);
  EXPECT_TRUE(gs->mIsValidSpot(marker));
}

TEST_F(SpotEditCommands, ADraggedBoxFitsItsSpotsAgainAndNoOthers) {
  const int boxed = spot_of(kSecBoxed), outside = spot_of(kSecOutside);
  const float fitted = gs->bstdpm[boxed];
  // Both spots spoiled as an edit might leave them.
  for (int i : {boxed, outside}) {
    gs->hgt[i] *= 2;
    gs->bstdpm[i] *= 2;
  }
  const float spoiled_outside = gs->bstdpm[outside];
  dialogs.band = GSP_BAND_BOX;
  dialogs.band_box = {real_of(40, 40), real_of(80, 80)};
  ASSERT_EQ(run(at(GSP_CMD_GAUSSIAN_FIT, real_of(40, 40))), 0);
  EXPECT_NEAR(gs->bstdpm[boxed], fitted, 0.01 * fitted);
  EXPECT_EQ(gs->bstdpm[outside], spoiled_outside);
  EXPECT_EQ(dialogs.messages.back(), "1 spot fitted.");
  // From the menu the whole gel is fitted.
  ASSERT_EQ(run(at(GSP_CMD_GAUSSIAN_FIT, real_of(40, 40), FUN_ORIGIN_MENU)), 0);
  EXPECT_NEAR(gs->bstdpm[outside], spoiled_outside / 2, 0.01 * spoiled_outside);
  EXPECT_EQ(dialogs.messages.back(), std::to_string(kSecSpots.size()) + " spots fitted.");
  // A cancelled band fits nothing.
  dialogs.band = GSP_BAND_CANCELLED;
  EXPECT_EQ(run(at(GSP_CMD_GAUSSIAN_FIT, real_of(40, 40))), -1);
}

TEST_F(SpotEditCommands, ModelProfileFollowsTheFittedSpots) {
  std::unique_ptr<CProfile> row;
  const Crdloc through = real_of(kSecSpots[kSecLone].x, kSecSpots[kSecLone].y);
  ASSERT_EQ(gsp_model_profile(&row, GSP_PROFILE_ROW, window->gc->view.image, through, gs), 0);
  ASSERT_EQ(row->mCount(), 400);
  // The row's maximum lies on the spot's pixel and has its height.
  int best = 0;
  for (int k = 0; k < row->mCount(); ++k)
    if ((*row)[k] > (*row)[best]) best = k;
  EXPECT_NEAR(best, int(kSecSpots[kSecLone].x), 1);
  EXPECT_NEAR((*row)[best], kSecSpots[kSecLone].h, 0.05 * kSecSpots[kSecLone].h);
  EXPECT_LT((*row)[120], 1.0);
  std::unique_ptr<CProfile> column;
  ASSERT_EQ(gsp_model_profile(&column, GSP_PROFILE_COLUMN, window->gc->view.image, through, gs), 0);
  EXPECT_EQ(column->mCount(), 280);
  EXPECT_EQ(gsp_model_profile(&column, GSP_PROFILE_ROW, window->gc->view.image, through, nullptr), -1);
}

}  // namespace
