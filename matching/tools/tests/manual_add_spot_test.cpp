// Adding a spot to the master by hand: the pending add started in a member
// window and completed by the click in the master window, cancelled by
// another command or kept by the display commands, refused (texts byte for
// byte), the cancelled master spot offered for restoring, one add pending at
// a time, and the marking of the added spots in the master and in a member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "matching/spot_edit_dialogs.h"
#include "matching/tools/added_spot_commands.h"
#include "matching/tools/manual_add_spot.h"
#include "matching/tools/member_spot_adder.h"
#include "matching/tools/tests/adder_fixture.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "testing/test_output.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/commands/command_table.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/spot_marks.h"

namespace {

using addtest::TestSpot;

constexpr int kGrid = 100;
constexpr float kShiftX = 7, kShiftY = -4;
constexpr int32_t kUpdateMatchAll = 4522;
constexpr int32_t kShowCrosshairs = 3502;

// The commands that run, as the hooks see them.
std::vector<int32_t>& seen_commands() {
  static std::vector<int32_t> seen;
  return seen;
}
int record_command(CommandRecord* command, void*) {
  seen_commands().push_back(command->code);
  return 0;
}

// The questions with buttons of their own, answered by the test.
struct RestoreAnswer : SpotEditDialogs {
  explicit RestoreAnswer(int button) : button(button) { spot_set_edit_dialogs(this); }
  ~RestoreAnswer() override { spot_set_edit_dialogs(nullptr); }
  int mQuery(const char* message, const char* detail, const char* const* buttons, int count,
             const PlacementDesc*) override {
    std::string text = std::string(message) + "|" + (detail ? detail : "");
    for (int i = 0; i < count; ++i) text += "|" + std::string(buttons[i]);
    asked.push_back(text);
    return button;
  }
  int button;
  std::vector<std::string> asked;
};

class ManualAddTest : public addtest::AdderTest {
 protected:
  void TearDown() override {
    manual_add_reset();
    fun_remove_hook(&record_command, nullptr);
    seen_commands().clear();
    addtest::AdderTest::TearDown();
  }
  // A master grid and one member (the grid moved, then its extra spots),
  // the first pairs of the grid matched; a second member of the grid
  // without a list when asked.
  void grid(const std::vector<TestSpot>& extraMember, int pairs = kGrid, bool unmatchedMember = false) {
    make_experiment();
    master_ = master(msmtest::grid_spots(kGrid));
    std::vector<TestSpot> b = msmtest::grid_spots(kGrid, kShiftX, kShiftY);
    b.insert(b.end(), extraMember.begin(), extraMember.end());
    member_ = member(b);
    SpotMatchList* list = master_list(1);
    for (int i = 0; i < pairs; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    if (unmatchedMember) member(msmtest::grid_spots(kGrid));
    show();
    fun_add_hook(&record_command, nullptr, FUN_HOOK_BEFORE, "test");
  }
  // A member spot at a master place, in the member's coordinates.
  static TestSpot at(float x, float y) { return TestSpot{x + kShiftX, y + kShiftY, 100}; }

  // The pending add's drawings on the master window.
  int proposals() const {
    const auto& handlers = tiles_[0]->mDrawHandlers();
    return int(std::count_if(handlers.begin(), handlers.end(),
                             [](HandlerEntry* h) { return h->callback == &pending_add_draw; }));
  }
  // Starts the add of the extra member spot at master place (120, 120).
  void start_extra() {
    ASSERT_EQ(run(kCmdAddSpotToMasterClick, 1, 120 + kShiftX, 120 + kShiftY), 0) << testing::PrintToString(dialogs.alerts);
    ASSERT_NE(manual_add_pending(), nullptr);
  }
  int added_count() const {
    int n = 0;
    for (int i = 0; i < master_->totspots; ++i) n += master_->mIsValidSpot(i) && (master_->set[i] & kAdderAddedBit);
    return n;
  }

  GelSpots* master_ = nullptr;
  GelSpots* member_ = nullptr;
};

TEST_F(ManualAddTest, TheRegisteredCommandsAreTheToolsOwn) {
  make_experiment();
  for (int32_t code : {kCmdAddSpotToMaster, kCmdAddSpotToMasterClick})
    EXPECT_EQ(fun_table_find(code)->handler, &cmd_add_spot_to_master) << code;
  EXPECT_EQ(fun_table_find(kCmdMarkAddedSpots)->handler, &cmd_mark_added_spots);
}

TEST_F(ManualAddTest, APendingAddProposesTheMappedPlaceAndTheClickInTheMasterAddsTheSpotThere) {
  grid({at(120, 120)});
  start_extra();
  MemberSpotAdder* adder = manual_add_pending();
  EXPECT_NEAR(adder->mMasterPosition().m_x, 120, 0.01);
  EXPECT_NEAR(adder->mMasterPosition().m_y, 120, 0.01);
  EXPECT_TRUE(adder->mIsHookSet());
  EXPECT_EQ(proposals(), 1);
  EXPECT_EQ(messages.back(), "Add pending: Mouse desired location in Master.");
  // The crosshairs leave it pending.
  run(kShowCrosshairs, 1, 10, 10);
  ASSERT_EQ(manual_add_pending(), adder);

  // The click in the master: consumed by the hook, the spot added where the
  // user clicked, the matching of all gels updated.
  const int before = master_->totspots;
  EXPECT_EQ(run(kCmdAddSpotToMasterClick, 0, 121.5f, 118.5f), -1);
  EXPECT_EQ(manual_add_pending(), nullptr);
  EXPECT_EQ(proposals(), 0);
  ASSERT_EQ(master_->totspots, before + 1);
  const int added = before;
  EXPECT_EQ(master_->set[added] & (kAdderAddedBit | GSP_VALID), kAdderAddedBit | GSP_VALID);
  EXPECT_FLOAT_EQ(master_->xcrd[added], 121.5f);
  EXPECT_FLOAT_EQ(master_->ycrd[added], 118.5f);
  EXPECT_TRUE(member_->set[kGrid] & kAdderAddedToBit);
  EXPECT_EQ(master_list(1)->mGetMatch(added), kGrid);
  EXPECT_TRUE(std::find(seen_commands().begin(), seen_commands().end(), kUpdateMatchAll) != seen_commands().end());
  ASSERT_FALSE(master_audits().empty());
  const std::string& audit = master_audits().back();
  EXPECT_EQ(audit.rfind("4503/401 | SSP ", 0), 0u) << audit;
  EXPECT_NE(audit.find(" | Member: 'member 1'"), std::string::npos) << audit;
  EXPECT_TRUE(dialogs.alerts.empty()) << testing::PrintToString(dialogs.alerts);

  // "Remove Added Spot" takes it out again.
  EXPECT_EQ(run(kCmdRemoveAddedSpot, 0, 121, 119), 0);
  EXPECT_EQ(master_->set[added], GSP_NO_DATA);
  EXPECT_FALSE(member_->set[kGrid] & kAdderAddedToBit);
}

// Whether the master window shows the proposal's colour at a pixel (y up)
// off the proposal's centre.
bool proposal_colour_at(Gvrwin* w, const CRealPoint& at, int dx, int dy) {
  const plat::Surface s = plat::headless::windowPixels(w->win->handle);
  const Imgloc p = vgi_world_to_pixel(w->gc, at.m_x, at.m_y);
  return s.pixel(p.x + dx, s.height() - 1 - (p.y + dy), *gfx_palette()) == wtest::tagColor(221);
}

// The master window drawn afresh by its pending add's drawing; false
// without one.
bool draw_proposal(Gvrwin* w) {
  HandlerEntry* h = w->mFindDrawHandler(&pending_add_draw, nullptr);
  if (!h) return false;
  vgi_clear(w->gc, TAG_FIXED_BLACK);
  PanelEvent e{};
  e.type = PE_REDRAW;
  e.window = w;
  e.gc = w->gc;
  h->mCall(&e);
  return true;
}

// The master's sub-window showing the master's gel image (the gel spots
// beside it), as an experiment shows its gels by their images: the add
// starts from the member and ends with the click in the master.
TEST_F(ManualAddTest, TheMastersSubwindowMayShowTheMastersGelImage) {
  grid({at(120, 120)});
  constexpr int kSide = 100;
  auto* picture = new GelImage(kSide, kSide, 1000, 1000);
  ASSERT_EQ(picture->mAllocPixels(), 0);
  picture->mClaimPixels(false);
  std::fill(picture->pixels, picture->pixels + kSide * kSide, uint16_t{0});
  picture->mReleasePixels(true, false);
  // Beside the master's gel spots: the same name under the same item.
  auto* image = new WsGimFileItem(picture, GIM_SUB_OF_SCAN, master_->item->mName(), 1, 1, 1, WS_CREATE_NEW);
  image->mAttachTo(master_->item->mGetParent(), false);
  set_->m_master->mSetGimItem(image);
  tiles_[0]->mClearSlot(true, SLOT_GREY);
  tiles_[0]->mAssignItem(image, SLOT_CLAIM_WATCH, SLOT_GREY);
  settle();
  ASSERT_EQ(master_->item->mFindWindow(false), nullptr);
  ASSERT_NO_FATAL_FAILURE(start_extra());
  const int before = master_->totspots;
  EXPECT_EQ(run(kCmdAddSpotToMasterClick, 0, 121.5f, 118.5f), -1);
  ASSERT_EQ(master_->totspots, before + 1);
  EXPECT_EQ(master_list(1)->mGetMatch(before), kGrid);
  EXPECT_TRUE(dialogs.alerts.empty()) << testing::PrintToString(dialogs.alerts);
}

TEST_F(ManualAddTest, TheProposalIsACrossInTheMasterWindowUntilTheAddEnds) {
  grid({at(120, 120)});
  start_extra();
  const CRealPoint at = manual_add_pending()->mMasterPosition();
  struct Probe {
    int dx, dy;
    bool drawn;
  };
  // The four arms from 2 to 7 pixels off the centre, nothing at the centre
  // and beyond the arms.
  const Probe probes[] = {{-4, 0, true}, {4, 0, true}, {0, -4, true}, {0, 4, true},
                          {0, 0, false}, {-9, 0, false}, {9, 0, false}};
  ASSERT_TRUE(draw_proposal(tiles_[0]));
  for (const Probe& p : probes)
    EXPECT_EQ(proposal_colour_at(tiles_[0], at, p.dx, p.dy), p.drawn) << p.dx << ", " << p.dy;
  plat::writePng(gvtest::testOutputPath("manual_add_proposal.png"), plat::headless::windowPixels(tiles_[0]->win->handle),
                 *gfx_palette());
  // The crosshairs keep it; another command takes it away.
  run(kShowCrosshairs, 1, 10, 10);
  EXPECT_TRUE(draw_proposal(tiles_[0]));
  run(kCmdMarkAddedSpots, 1, 10, 10);
  EXPECT_FALSE(draw_proposal(tiles_[0]));
}

TEST_F(ManualAddTest, AnotherCommandCancelsThePendingAddAndStillRuns) {
  grid({at(120, 120)});
  start_extra();
  seen_commands().clear();
  EXPECT_EQ(run(kCmdMarkAddedSpots, 1, 10, 10), 0);
  EXPECT_EQ(manual_add_pending(), nullptr);
  EXPECT_EQ(proposals(), 0);
  EXPECT_EQ(messages.back(), "Pending Add Spot cancelled.");
  EXPECT_EQ(added_count(), 0);
  // Nothing is left to take the next click in the master.
  const int before = master_->totspots;
  run(kCmdAddSpotToMasterClick, 0, 121, 119);
  EXPECT_EQ(master_->totspots, before);
  EXPECT_EQ(dialogs.alerts.back(), "Unable to add spot.|Add spots from non-Master Member.");
}

TEST_F(ManualAddTest, AClickTooCloseToAMasterSpotOrOutsideTheMasterEndsTheAddWithoutASpot) {
  struct Case {
    const char* name;
    float x, y;
    int32_t window;
    const char* alert;
  };
  const Case cases[] = {
      {"on a grid spot", 101, 100, 0, "This location is too close to an existing spot.|Spot not added."},
      {"outside the frame", 1200, 500, 0, "Unable to add spot.|This location is outside the Master image."},
      {"in the member", 120, 120, 1, "Add Spot Cancelled.|The cursor is not in the Master.\nAdd spot operation cancelled."},
  };
  grid({at(120, 120)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_extra();
    seen_commands().clear();
    dialogs.alerts.clear();
    const int before = master_->totspots;
    EXPECT_EQ(run(kCmdAddSpotToMasterClick, c.window, c.x, c.y), -1);
    EXPECT_EQ(manual_add_pending(), nullptr);
    EXPECT_EQ(proposals(), 0);
    EXPECT_EQ(master_->totspots, before);
    EXPECT_FALSE(member_->set[kGrid] & kAdderAddedToBit);
    EXPECT_EQ(dialogs.alerts, std::vector<std::string>{c.alert});
    // A refused place still brings the matching up to date; a click
    // elsewhere than the master does not get that far.
    const bool updated =
        std::find(seen_commands().begin(), seen_commands().end(), kUpdateMatchAll) != seen_commands().end();
    EXPECT_EQ(updated, c.window == 0);
  }
}

TEST_F(ManualAddTest, TheRefusalsOfTheStartNameTheirReason) {
  grid({at(120, 120)});
  struct Case {
    const char* name;
    int32_t window;
    float x, y;
    const char* alert;
  };
  const Case cases[] = {
      {"from the master", 0, 100, 100, "Unable to add spot.|Add spots from non-Master Member."},
      {"a matched spot", 1, 100 + kShiftX, 100 + kShiftY, "Unable to add spot.|This spot is already included in the Master."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.alerts.clear();
    EXPECT_EQ(run(kCmdAddSpotToMasterClick, c.window, c.x, c.y), -1);
    EXPECT_EQ(manual_add_pending(), nullptr);
    EXPECT_EQ(dialogs.alerts, std::vector<std::string>{c.alert});
  }
  // The master not displayed.
  tiles_[0]->mClearSlot(false, SLOT_GREY);
  dialogs.alerts.clear();
  EXPECT_EQ(run(kCmdAddSpotToMasterClick, 1, 120 + kShiftX, 120 + kShiftY), -1);
  EXPECT_EQ(dialogs.alerts, std::vector<std::string>{"Unable to add spot.|The Master must be displayed."});
  EXPECT_EQ(manual_add_pending(), nullptr);
}

TEST_F(ManualAddTest, WithFewerThanFourMatchedPairsNoPlaceIsProposed) {
  grid({at(120, 120)}, 3);
  EXPECT_EQ(run(kCmdAddSpotToMasterClick, 1, 120 + kShiftX, 120 + kShiftY), -1);
  EXPECT_EQ(manual_add_pending(), nullptr);
  EXPECT_EQ(proposals(), 0);
  EXPECT_EQ(dialogs.alerts, std::vector<std::string>{"Unable to add spot.|Not enough matches to place the spot."});
}

// The button pressed: 0 "Restore", 1 "Do Not Restore".
class RestoreCases : public ManualAddTest, public testing::WithParamInterface<int> {};

TEST_P(RestoreCases, ASpotMatchedToACancelledMasterSpotOffersItsRestoring) {
  const int button = GetParam();
  grid({});
  master_->set[5] = (master_->set[5] & ~GSP_VALID) | GSP_CANCELLED;
  const std::size_t audits = master_audits().size();
  RestoreAnswer answer(button);
  EXPECT_EQ(run(kCmdAddSpotToMasterClick, 1, member_->xcrd[5], member_->ycrd[5]), button == 0 ? 0 : -1);
  EXPECT_EQ(answer.asked,
            std::vector<std::string>{"This spot is matched to a cancelled spot in the Master.\nDo you want to restore "
                                     "the Master spot ?||Restore|Do Not\nRestore"});
  EXPECT_EQ(manual_add_pending(), nullptr);
  if (button == 0) {
    EXPECT_EQ(master_->set[5] & (GSP_VALID | GSP_CANCELLED), GSP_VALID);
    ASSERT_EQ(master_audits().size(), audits + 1);
    EXPECT_EQ(master_audits().back().rfind("4503/401 | Restored cancelled spot | SSP ", 0), 0u) << master_audits().back();
  } else {
    EXPECT_EQ(master_->set[5] & (GSP_VALID | GSP_CANCELLED), GSP_CANCELLED);
    EXPECT_EQ(master_audits().size(), audits);
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, RestoreCases, testing::Values(0, 1));

TEST_F(ManualAddTest, ASecondAddReplacesThePendingOneWithItsHookAndDrawing) {
  grid({at(120, 120), at(200, 120)});
  start_extra();
  // The handler run twice without the gate: the first add goes before the
  // second starts.
  CommandRecord c{};
  c.code = kCmdAddSpotToMaster;
  c.window = tiles_[1];
  c.gc = c.window->gc;
  c.group = c.window->mGetGroup();
  c.real = {200 + kShiftX, 120 + kShiftY};
  c.has_point = true;
  c.origin = FUN_ORIGIN_MOUSE;
  ASSERT_EQ(cmd_add_spot_to_master(&c), 0);
  ASSERT_NE(manual_add_pending(), nullptr);
  // One drawing, the second add's (the new adder may take the first one's
  // place in memory, so its address tells nothing).
  EXPECT_EQ(proposals(), 1);
  EXPECT_NE(tiles_[0]->mFindDrawHandler(&pending_add_draw, manual_add_pending()), nullptr);
  EXPECT_NEAR(manual_add_pending()->mMasterPosition().m_x, 200, 0.01);
  // The click completes the second add only.
  EXPECT_EQ(run(kCmdAddSpotToMasterClick, 0, 200, 121), -1);
  EXPECT_EQ(added_count(), 1);
  EXPECT_TRUE(member_->set[kGrid + 1] & kAdderAddedToBit);
  EXPECT_FALSE(member_->set[kGrid] & kAdderAddedToBit);
}

// A higher-level experiment whose member is the master of a child
// experiment: the child master's spots are added to the higher master.
TEST_F(ManualAddTest, AChildExperimentsMasterAddsItsSpotsToTheHigherLevelMaster) {
  make_experiment("Higher");
  master_ = master(msmtest::grid_spots(kGrid));
  // The child experiment under the higher one, its master's gel spots a
  // member of the higher one.
  auto child = std::make_unique<MatchSet>(true);
  auto* childItem = new msmtest::ExperimentItem("Child");
  childItem->mAttachTo(item_, false);
  childItem->set = child.get();
  child->m_item = childItem;
  std::vector<TestSpot> b = msmtest::grid_spots(kGrid, kShiftX, kShiftY);
  b.push_back(at(120, 120));
  GelSpots* childMaster = imaged(msmtest::make_spots(b, "child master", 1000, 1000));
  childMaster->mRebuildIndexes(false);
  auto* childMasterItem = new WsGspFileItem(childMaster, GSP_SUB_MASTER, childMaster->name, 1, 1, 1);
  childMasterItem->mAttachTo(childItem, false);
  child->m_master = std::make_unique<MatchSetMaster>(child.get());
  child->m_master->mSetGspItem(childMasterItem);
  MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
  m->m_name = "child master";
  m->mSetGspItem(childMasterItem);
  member_ = childMaster;
  SpotMatchList* list = master_list(1);
  for (int i = 0; i < kGrid; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
  show();
  start_extra();
  EXPECT_EQ(manual_add_pending()->mMasterSpots(), master_);
  EXPECT_EQ(run(kCmdAddSpotToMasterClick, 0, 120, 121), -1);
  EXPECT_EQ(added_count(), 1);
  EXPECT_TRUE(childMaster->set[kGrid] & kAdderAddedToBit);
  EXPECT_TRUE(dialogs.alerts.empty()) << testing::PrintToString(dialogs.alerts);
  // The child is taken down before the higher experiment's items go.
  manual_add_reset();
  child->m_master.reset();
  childItem->set = nullptr;
}

TEST_F(ManualAddTest, MarkAddedSpotsMarksTheMastersAddedSpotsAndTheMembersThroughAddedTo) {
  grid({at(120, 120), at(160, 120)}, kGrid, true);
  MemberSpotAdder adder(set_.get(), member_, nullptr, kCmdAddSpotToMasterClick);
  std::vector<int> slots;
  for (int k = 0; k < 2; ++k) {
    adder.mSelectSpot(kGrid + k);
    ASSERT_TRUE(adder.mAddSpot(k == 0 ? kAdderAddedBit : kAdderAutoAddedBit, nullptr));
    slots.push_back(adder.mNewMasterSpot());
  }
  auto marked = [](GelSpots* gs) {
    std::vector<int> out;
    for (int i = 0; i < gs->totspots; ++i)
      if (gs->set[i] & kManualAddEditSet) out.push_back(i);
    return out;
  };
  auto record_of = [](Gvrwin* w) {
    HandlerEntry* h = w->mFindDrawHandler(&symflags_draw_handler, nullptr);
    return h ? static_cast<SymbolFlags*>(h->owner) : nullptr;
  };
  // In the master: both added spots.
  ASSERT_EQ(run(kCmdMarkAddedSpots, 0, 10, 10), 0);
  SymbolFlags* inMaster = record_of(tiles_[0]);
  ASSERT_NE(inMaster, nullptr);
  master_->set[3] |= kManualAddEditSet;  // a mark of an earlier drawing goes
  EXPECT_EQ(mark_added_spots_draw(tiles_[0], tiles_[0]->gc, inMaster, nullptr), 0);
  EXPECT_EQ(marked(master_), slots);
  // In the member: the spots added from it, also once the master spot lost
  // its mark.
  ASSERT_EQ(run(kCmdMarkAddedSpots, 1, 10, 10), 0);
  SymbolFlags* inMember = record_of(tiles_[1]);
  ASSERT_NE(inMember, nullptr);
  master_->set[slots[0]] &= ~kAdderAddedBit;
  EXPECT_EQ(mark_added_spots_draw(tiles_[1], tiles_[1]->gc, inMember, nullptr), 0);
  EXPECT_EQ(marked(member_), (std::vector<int>{kGrid, kGrid + 1}));
  member_->set[kGrid] &= ~kAdderAddedToBit;
  mark_added_spots_draw(tiles_[1], tiles_[1]->gc, inMember, nullptr);
  EXPECT_EQ(marked(member_), std::vector<int>{kGrid + 1});
  // A member without a list is refused.
  dialogs.alerts.clear();
  EXPECT_EQ(run(kCmdMarkAddedSpots, 2, 10, 10), -1);
  EXPECT_EQ(dialogs.alerts, std::vector<std::string>{"Unable to mark added spots.|This gel is not matched."});
  // Without its gels the routine draws nothing.
  SymbolFlags empty{};
  EXPECT_EQ(mark_added_spots_draw(tiles_[1], tiles_[1]->gc, &empty, nullptr), -1);
}

}  // namespace
