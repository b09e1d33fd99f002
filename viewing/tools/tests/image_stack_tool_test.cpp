// The image stack over an experiment of a master and members that are the
// master's spots shifted by known amounts: the playback periods the speed
// sets and the timer's steps, the view carried over to the next gel at the
// position of the same spots, stepping and reordering, the kind switched
// to All and back reselecting the same gels, flagging by Control-click and
// the counts a save of the flagged spots makes; the view buttons, Help and
// the panel's resize.
#include "viewing/tools/image_stack_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "matching/spot_match_list.h"
#include "matching/tools/match_position_mapper.h"
#include "panels/multi_select_list.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "shell/mouse_buttons.h"
#include "testing/alert_steps.h"
#include "viewing/view_commands.h"
#include "viewing/tools/tests/alert_sink.h"
#include "window/commands/command_table.h"
#include "window/images/image_view.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_desc.h"
#include "window/services/security_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"

namespace {

using gvmatch::TestSpot;

// Spots on a jittered grid of the frame, so that the pattern engine has
// a pattern to place.
std::vector<TestSpot> stack_pattern(int n) {
  std::vector<TestSpot> spots;
  for (int i = 0; i < n; ++i) {
    const float jx = float((i * 37) % 17) - 8, jy = float((i * 53) % 13) - 6;
    spots.push_back({200 + 90.0f * float(i % 12) + jx, 200 + 90.0f * float(i / 12) + jy});
  }
  return spots;
}
std::vector<TestSpot> stack_shifted(std::vector<TestSpot> spots, float dx, float dy) {
  for (TestSpot& s : spots) s.x += dx, s.y += dy;
  return spots;
}

// Keeps nothing, noting what it was asked to keep.
struct StackNotedSave : ExperimentSpotSetServices {
  AnalysisSet* mSaveSpotsAsAnalysisSet(MatchSet* experiment, uint32_t mask, const PlacementDesc*, const std::string&,
                                       const std::string&) override {
    ++calls;
    GelSpots* master = experiment->mGetGelSpots(0);
    collected.clear();
    for (int i = 0; master && i < master->totspots; ++i)
      if (master->set[i] & mask) collected.push_back(i);
    return nullptr;
  }
  int calls = 0;
  std::vector<int> collected;
};

// Notes the help topics asked for.
struct NotedHelp : GuideServices {
  void mShowHelpTopic(int32_t code) override { topics.push_back(code); }
  std::vector<int32_t> topics;
};

// A command that does nothing: the mouse rows take only commands the table
// knows.
int stack_stand_in(CommandRecord*) { return 0; }

constexpr int kStackSpots = 96;
constexpr float kStackFrame = 1400;
// The members' shifts from the master.
const Crdloc kStackShifts[] = {{0, 0}, {30, -20}, {-25, 15}};

class ImageStack : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    experiment_set_spot_set_services(&saver_);
    make_experiment();
    master_ = add_master(stack_pattern(kStackSpots), kStackFrame, kStackFrame);
    for (const Crdloc& d : kStackShifts) {
      GelSpots* gs = member_in_gel(stack_shifted(stack_pattern(kStackSpots), d.x, d.y));
      SpotMatchList* list = set_->mGetOrCreateMasterMatchList(gs, SPOT_MATCH_LIST_CREATE);
      ASSERT_NE(list, nullptr);
      if (list->mGetCount() < kStackSpots) list->mResize(kStackSpots);
      for (int i = 0; i < kStackSpots; ++i) list->mSetMatch(i, i, SPOT_MATCH_ENGINE, 1);
      members_.push_back(gs);
    }
    for (GelSpots* gs : {master_, members_[0], members_[1], members_[2]})
      for (int i = 0; i < gs->totspots; ++i) gs->set[i] |= kStackValidSpot;
    show(2);
    tool_ = new GvrImageStackTool(item_);
    tool_->mShow(514);
    settle();
    ASSERT_NE(tool_->mImageWindow(), nullptr);
  }
  void TearDown() override {
    if (GvrImageStackTool::mOpen()) delete GvrImageStackTool::mOpen();
    experiment_set_spot_set_services(nullptr);
    MatchingExperimentTest::TearDown();
  }
  // A member whose gel spots item lies under a gel node of its own, as a
  // loaded experiment's do.
  GelSpots* member_in_gel(const std::vector<TestSpot>& spots) {
    const int n = set_->mUsedMemberCount() + 1;
    const std::string name = "member " + std::to_string(n);
    GelSpots* gs = msmtest::make_spots(spots, name.c_str(), kStackFrame, kStackFrame);
    auto* gel = new Wsitem(WS_KIND_GEL, 0, name, 1, 1, 1, 0);
    gel->mAttachTo(item_, false);
    auto* item = new WsGspFileItem(gs, GSP_SUB_IN_EXPERIMENT, gs->name, 1, 1, 1);
    item->mAttachTo(gel, false);
    MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
    m->m_name = name;
    m->mSetGspItem(item);
    return gs;
  }
  CMultiSelectList& list() { return *tool_->mList(); }
  void select(std::initializer_list<int> rows) {
    for (int r : rows) tool_->mClickRow(r, true);
  }
  std::vector<int> selected_rows() {
    std::vector<int> out;
    for (int r = 0; r < list().mRowCount(); ++r)
      if (list().mIsSelected(r)) out.push_back(r);
    return out;
  }
  std::string count_text() {
    return tool_->mCountText();
  }
  // A press in the image window at a gel position, through its handlers.
  int press(const Crdloc& at, uint32_t keys) {
    PanelEvent e{};
    e.type = PE_BUTTON_PRESS;
    e.window = tool_->mImageWindow();
    e.gc = e.window->gc;
    e.real = at;
    e.state = keys;
    e.button = 1;
    return e.window->mDispatchToHandlers(&e);
  }
  Crdloc spot(const GelSpots* gs, int i) const { return {gs->xcrd[i], gs->ycrd[i]}; }
  // A press of one of the panel's buttons, as the panel hands it on.
  int button(int32_t ident) {
    ControlEvent e{};
    e.kind = CE_ACTION;
    e.ident = ident;
    PlacementDesc at{};
    return tool_->mOnControlEvent(e, at);
  }
  // The image area's size once the panel's window took a new outer size
  // and the panel heard of it on its resize timer.
  plat::Size area_after_resize(const plat::Rect& outer) {
    plat::headless::userMoveResize(tool_->mGetRecord()->window->win->handle, outer);
    settle();
    plat::headless::advance(10);
    settle();
    int width = 0, height = 0;
    tool_->mGetControlWindowSize(CImageStackTool::kImageArea, &width, &height);
    return {width, height};
  }

  StackNotedSave saver_;
  GelSpots* master_ = nullptr;
  std::vector<GelSpots*> members_;
  GvrImageStackTool* tool_ = nullptr;
};

TEST_F(ImageStack, StacksTheMembersGaussianImages) {
  EXPECT_EQ(tool_->mChosenKind().name, "Gaussian");
  ASSERT_EQ(list().mRowCount(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(tool_->mRowGelSpots(r), members_[std::size_t(r)]);
  EXPECT_EQ(tool_->mCurrentRow(), -1);
  EXPECT_EQ(GvrImageStackTool::mOpen(), tool_);
  for (int32_t ident : {CImageStackTool::kSaveFlags, CImageStackTool::kClearFlags, CImageStackTool::kAuto,
                        CImageStackTool::kStepForward, CImageStackTool::kMoveUp})
    EXPECT_FALSE(tool_->mIsEnabled(ident)) << ident;
}

// The stack of every open image takes each image of the workset but the
// temporary warped companions, without the experiment's kinds or flags.
TEST_F(ImageStack, TheStackOfEveryImageTakesTheWorksetsImages) {
  auto* every = new CImageStackTool(ws_root_item());
  every->mShow(514);
  settle();
  std::vector<GelSpots*> listed;
  for (int r = 0; r < every->mList()->mRowCount(); ++r) listed.push_back(every->mRowGelSpots(r));
  EXPECT_EQ(listed, (std::vector<GelSpots*>{master_, members_[0], members_[1], members_[2]}));
  EXPECT_FALSE(every->mFlaggingEnabled());
  EXPECT_EQ(pnl_find(every->mGetRecord(), CImageStackTool::kFlagCount), nullptr);
  every->mClickRow(2, true);
  EXPECT_EQ(every->mCurrentRow(), 2);
  delete every;
}

// The slider's speed sets the timer's period; a tick shows the next
// selected row; fewer than two selected rows stop the playback.
TEST_F(ImageStack, PlaybackPeriodsFollowTheSpeed) {
  select({0, 2});
  struct Case {
    float speed;
    int period;
  } cases[] = {{0, 1100}, {0.5f, 600}, {1, 100}, {0.25f, 850}, {-1, 1100}, {2, 100}};
  tool_->mSetAutoPlayback(true);
  ASSERT_TRUE(tool_->mAutoPlayback());
  for (const Case& c : cases) {
    tool_->mSetSpeed(c.speed);
    EXPECT_EQ(tool_->mPlaybackPeriod(), c.period) << c.speed;
    EXPECT_EQ(stack_playback_period(c.speed), c.period) << c.speed;
  }
  EXPECT_EQ(tool_->mCurrentRow(), 2);
  const int order[] = {0, 2, 0};
  for (int row : order) {
    tool_->mOnTimer(kStackPlaybackTimer);
    EXPECT_EQ(tool_->mCurrentRow(), row);
  }
  // On the screen's clock the timer shows the next gel once its period is
  // over, and not before.
  tool_->mSetSpeed(0.5f);
  const int shown = tool_->mCurrentRow();
  plat::headless::advance(599);
  settle();
  EXPECT_EQ(tool_->mCurrentRow(), shown);
  plat::headless::advance(1);
  settle();
  EXPECT_EQ(tool_->mCurrentRow(), 2 - shown);
  tool_->mClickRow(0, false);
  tool_->mOnTimer(kStackPlaybackTimer);
  EXPECT_FALSE(tool_->mAutoPlayback());
  EXPECT_EQ(tool_->mPlaybackPeriod(), 0);
  EXPECT_FALSE(tool_->mIsEnabled(CImageStackTool::kAuto));
}

// A click on "Auto" starts the playback the user sees: the next selected
// gel a period later on the screen's clock; a second click stops it.
TEST_F(ImageStack, TheAutoBoxPlaysTheSelectedGels) {
  select({0, 1});
  ASSERT_EQ(tool_->mCurrentRow(), 1);
  settle();
  plat::headless::click(atest::middle_in(tool_->mGetRecord(), CImageStackTool::kAuto));
  settle();
  ASSERT_TRUE(tool_->mAutoPlayback());
  EXPECT_EQ(tool_->mPlaybackPeriod(), 600);
  plat::headless::advance(600);
  settle();
  EXPECT_EQ(tool_->mCurrentRow(), 0);
  plat::headless::click(atest::middle_in(tool_->mGetRecord(), CImageStackTool::kAuto));
  settle();
  EXPECT_FALSE(tool_->mAutoPlayback());
  plat::headless::advance(600);
  settle();
  EXPECT_EQ(tool_->mCurrentRow(), 0);
}

// A pan of the shown gel carries over: the next gel opens at the same scale
// centred where the same spots lie on it (its shift from the first gel).
TEST_F(ImageStack, ThePannedViewCarriesOverToTheCorrespondingPosition) {
  select({0, 1, 2});
  tool_->mShowImage(0);
  Gvrwin* w = tool_->mImageWindow();
  const Crdscale scale{1.5f, 1.5f};
  const Crdloc centre{520, 610};
  ASSERT_EQ(vgi_set_scale_center(w->gc, scale, centre, 1), 0);
  skel_redraw_all(w);
  settle();
  for (int next : {1, 2}) {
    SCOPED_TRACE(next);
    tool_->mStepForward();
    ASSERT_EQ(tool_->mCurrentRow(), next);
    const Crdloc shown = view_centre(w->gc);
    const Crdloc& d = kStackShifts[next];
    EXPECT_NEAR(shown.x, centre.x + d.x, 0.75);
    EXPECT_NEAR(shown.y, centre.y + d.y, 0.75);
    EXPECT_NEAR(view_pixel_size(w->gc).x, scale.x, 1e-4);
  }
  EXPECT_NEAR(mset_position_offset(set_.get(), members_[1], members_[2], centre).x, kStackShifts[2].x - kStackShifts[1].x,
              0.75);
  EXPECT_EQ(mset_position_offset(set_.get(), members_[1], members_[1], centre).x, 0);
  EXPECT_EQ(mset_position_offset(set_.get(), members_[1], nullptr, centre).y, 0);
}

// Steps wrap over the selected rows both ways; moving the shown row up
// changes the order of stepping and disables the move up at the top;
// deselecting the shown row shows the next selected one.
TEST_F(ImageStack, SteppingAndOrderFollowTheSelectedRows) {
  select({0, 2});
  EXPECT_EQ(tool_->mCurrentRow(), 2);
  tool_->mStepForward();
  EXPECT_EQ(tool_->mCurrentRow(), 0);
  tool_->mStepBack();
  EXPECT_EQ(tool_->mCurrentRow(), 2);
  tool_->mMoveImageUp();
  EXPECT_EQ(tool_->mCurrentRow(), 1);
  EXPECT_EQ(tool_->mRowGelSpots(1), members_[2]);
  tool_->mMoveImageUp();
  EXPECT_EQ(tool_->mCurrentRow(), 0);
  EXPECT_FALSE(tool_->mIsEnabled(CImageStackTool::kMoveUp));
  EXPECT_TRUE(tool_->mIsEnabled(CImageStackTool::kMoveDown));
  tool_->mStepForward();
  EXPECT_EQ(tool_->mRowGelSpots(tool_->mCurrentRow()), members_[0]);
  tool_->mClickRow(tool_->mCurrentRow(), false);
  EXPECT_EQ(tool_->mRowGelSpots(tool_->mCurrentRow()), members_[2]);
  // The only selected row left deselected: it stays shown.
  tool_->mClickRow(tool_->mCurrentRow(), false);
  EXPECT_EQ(tool_->mRowGelSpots(tool_->mCurrentRow()), members_[2]);
}

// All stacks every image item of the experiment with the same gels chosen;
// back on Gaussian the rows of the same gels are chosen again.
TEST_F(ImageStack, SwitchingKindsReselectsTheSameGels) {
  select({0, 2});
  auto chosen = [this] {
    std::vector<GelSpots*> out;
    for (int r : selected_rows()) out.push_back(tool_->mRowGelSpots(r));
    return out;
  };
  const std::vector<GelSpots*> before = chosen();
  tool_->mKindSelection()->mSetKind(image_kind_table()[IMAGE_KIND_ALL]);
  tool_->mChangeKind();
  EXPECT_EQ(tool_->mChosenKind().name, "All");
  // The master's gel spots, three members and their warped companions.
  EXPECT_EQ(list().mRowCount(), 7);
  EXPECT_EQ(chosen(), before);
  for (int r : selected_rows()) EXPECT_EQ(tool_->mRowItem(r)->mSubtype(), GSP_SUB_IN_EXPERIMENT);
  tool_->mKindSelection()->mSetKind(image_kind_table()[IMAGE_KIND_GAUSSIAN]);
  tool_->mChangeKind();
  EXPECT_EQ(list().mRowCount(), 3);
  EXPECT_EQ(selected_rows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(tool_->mCurrentRow(), 0);
}

// Control-click flags the spot near the press (green when matched), and is
// consumed even beside every spot; Shift-Control-click unflags only a
// flagged spot and keeps its matched mark; the count field follows.
TEST_F(ImageStack, ControlClicksFlagAndUnflagSpots) {
  // Spot 5 of the first member loses its master partner.
  set_->mGetMasterMatchListForSpots(members_[0])->mClearMatch(5);
  select({0});
  GelSpots* gs = members_[0];
  constexpr uint32_t kControl = 0x4, kShift = 0x1;
  struct Step {
    const char* name;
    Crdloc at;
    uint32_t keys;
    int spot;
    uint32_t bits;
    const char* count;
  } steps[] = {
      {"a matched spot", spot(gs, 3), kControl, 3, kStackFlagged | kStackMatchedToMaster, "1"},
      {"an unmatched spot", spot(gs, 5), kControl, 5, kStackFlagged, "2"},
      {"beside every spot", {-500, -500}, kControl, -1, 0, "2"},
      {"shift on an unflagged spot", spot(gs, 7), kControl | kShift, 7, 0, "2"},
      {"unflagging", spot(gs, 3), kControl | kShift, 3, kStackMatchedToMaster, "1"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(press(s.at, s.keys), HANDLER_STOP);
    if (s.spot >= 0) {
      EXPECT_EQ(gs->set[s.spot] & (kStackFlagged | kStackMatchedToMaster), s.bits);
    }
    EXPECT_EQ(count_text(), s.count);
  }
  // A press without Control flags nothing.
  press(spot(gs, 9), 0);
  EXPECT_EQ(gs->set[9] & kStackFlagged, 0u);
  // The count shows every number as spots are flagged one by one.
  for (int i = 10; i < 20; ++i) {
    press(spot(gs, i), kControl);
    EXPECT_EQ(count_text(), std::to_string(i - 8));
  }
  EXPECT_TRUE(tool_->mIsEnabled(CImageStackTool::kSaveFlags));
}

// The master spot reached from two gels counts once, the second time as
// "Same spot on different gels"; an unmatched flagged spot is counted as
// such and asked about.
TEST_F(ImageStack, FlaggedSpotsCountOncePerMasterSpot) {
  set_->mGetMasterMatchListForSpots(members_[1])->mClearMatch(8);
  members_[0]->set[4] |= kStackFlagged;
  members_[1]->set[4] |= kStackFlagged;
  members_[1]->set[6] |= kStackFlagged;
  members_[1]->set[8] |= kStackFlagged;
  members_[2]->set[6] |= kStackFlagged;
  struct Case {
    std::vector<int> gels;
    int masterFlagged, unmatched, repeated;
  } cases[] = {{{0}, 1, 0, 0}, {{0, 1}, 2, 1, 1}, {{0, 1, 2}, 2, 1, 2}, {{2}, 1, 0, 0}};
  for (const Case& c : cases) {
    std::vector<GelSpots*> holders;
    for (int g : c.gels) holders.push_back(members_[std::size_t(g)]);
    const FlaggedSetCounts counts = stack_collect_flagged(set_.get(), holders);
    EXPECT_EQ(counts.masterFlagged, c.masterFlagged);
    EXPECT_EQ(counts.unmatched, c.unmatched);
    EXPECT_EQ(counts.repeated, c.repeated);
  }
  // Only matched flagged spots: no question, the set is asked for at once
  // with the master spots of the flags.
  std::vector<GelSpots*> matched{members_[0], members_[2]};
  EXPECT_FALSE(stack_save_flagged_spot_set(set_.get(), matched, nullptr));
  EXPECT_EQ(saver_.calls, 1);
  EXPECT_EQ(saver_.collected, (std::vector<int>{4, 6}));
}

// With unmatched flagged spots the save asks first, giving the counts; No
// saves nothing.
TEST_F(ImageStack, UnmatchedFlagsAskAndNoSavesNothing) {
  set_->mGetMasterMatchListForSpots(members_[0])->mClearMatch(2);
  members_[0]->set[1] |= kStackFlagged;
  members_[0]->set[2] |= kStackFlagged;
  members_[1]->set[1] |= kStackFlagged;
  alert_sink::Sink sink;
  sink.mAnswer([](const std::string&) { return 1; });
  sink.mStart();
  EXPECT_FALSE(stack_save_flagged_spot_set(set_.get(), {members_[0], members_[1]}, nullptr));
  sink.mStop();
  EXPECT_EQ(sink.mTexts(), (std::vector<std::string>{
                               "Add unmatched spots to the Master?\nCount of flagged master spots = 1,\n"
                               "Count of unmatched flagged spots = 1\nSame spot on different gels = 1"}));
  EXPECT_EQ(saver_.calls, 0);
  EXPECT_EQ(master_->mCountSpotsInSet(kStackCollected), 1);
}

// A warped gel in the stack refuses the spot-editing commands, by their
// menu names; other commands, and the plain gels, are left alone.
TEST_F(ImageStack, WarpedGelsRefuseSpotEditing) {
  tool_->mKindSelection()->mSetKind(image_kind_table()[IMAGE_KIND_WARPED_GAUSSIAN]);
  tool_->mChangeKind();
  ASSERT_EQ(list().mRowCount(), 3);
  tool_->mClickRow(1, true);
  ASSERT_EQ(tool_->mCurrentRow(), 1);
  // The warp put the member's spots into the master's geometry.
  GelSpots* warped = tool_->mRowGelSpots(1);
  ASSERT_NE(warped, nullptr);
  EXPECT_NEAR(warped->xcrd[10], master_->xcrd[10], 1.0);
  EXPECT_NEAR(warped->ycrd[10], master_->ycrd[10], 1.0);
  struct Case {
    int32_t code;
    int answer;
  } cases[] = {{3018, -1}, {4650, -1}, {8027, -1}, {2050, 0}, {2041, 0}};
  for (const Case& c : cases) {
    CommandRecord record{};
    record.code = c.code;
    record.window = tool_->mImageWindow();
    EXPECT_EQ(tool_->mCheckCommand(&record), c.answer) << c.code;
  }
  ASSERT_EQ(commands.alerts.size(), 3u);
  EXPECT_NE(commands.alerts[0].message.find("is not valid on warped images."), std::string::npos)
      << commands.alerts[0].message;
  tool_->mKindSelection()->mSetKind(image_kind_table()[IMAGE_KIND_GAUSSIAN]);
  tool_->mChangeKind();
  ASSERT_EQ(tool_->mCurrentRow(), 1);
  CommandRecord record{};
  record.code = 3018;
  record.window = tool_->mImageWindow();
  EXPECT_EQ(tool_->mCheckCommand(&record), 0);
}

// "Image Stack..." raises the open stack; once it is gone the command opens
// the stack of the experiment in the command's window again. A closing
// experiment closes the stack.
TEST_F(ImageStack, TheCommandRaisesTheOpenStackAndAClosingItemClosesIt) {
  CommandRecord c{};
  c.code = kImageStackCmd;
  c.window = document_;
  EXPECT_EQ(cmd_image_stack(&c), 0);
  EXPECT_EQ(GvrImageStackTool::mOpen(), tool_);
  delete tool_;
  EXPECT_EQ(GvrImageStackTool::mOpen(), nullptr);
  EXPECT_EQ(cmd_image_stack(&c), 0);
  tool_ = GvrImageStackTool::mOpen();
  ASSERT_NE(tool_, nullptr);
  EXPECT_NE(tool_->mGetRecord(), nullptr);
  EXPECT_EQ(list().mRowCount(), 3);
  item_->mNotifyClaims(6, false);
  settle();
  EXPECT_EQ(GvrImageStackTool::mOpen(), nullptr);
  tool_ = nullptr;
}

// Zoom Box and Grab give their command to the first mouse row; Hide
// Overlays takes the flag marks and the view's carrying off the shown gel
// (the next gel shown brings them back) and, with nothing left to take
// off, frees the mouse row; Help asks for the stack's topic.
TEST_F(ImageStack, TheViewButtonsAssignOrRunTheirCommands) {
  FunctionTableEntry table[] = {{VCMD_ZOOM_BOX, &stack_stand_in, 0, CFR_EVERYBODY, 0},
                                {VCMD_GRAB, &stack_stand_in, 0, CFR_EVERYBODY, 0},
                                {VCMD_HIDE_OVERLAYS, &cmd_pop_window_handlers, 0, CFR_EVERYBODY, 0}};
  fun_table_register(table, int(std::size(table)));
  NotedHelp help;
  guide_set_services(&help);
  select({0, 1});
  Gvrwin* w = tool_->mImageWindow();
  const std::size_t drawn = w->mDrawHandlers().size();
  ASSERT_GT(drawn, 1u);
  struct Step {
    const char* name;
    int32_t ident;
    int32_t mouse;
    bool overlays;
  } steps[] = {
      {"zoom box", CImageStackTool::kZoomBox, VCMD_ZOOM_BOX, true},
      {"grab", CImageStackTool::kGrab, VCMD_GRAB, true},
      {"overlays off", CImageStackTool::kHideOverlays, VCMD_GRAB, false},
      {"nothing left: the mouse freed", CImageStackTool::kHideOverlays, 0, false},
      {"the next gel", CImageStackTool::kStepForward, 0, true},
      {"zoom box again", CImageStackTool::kZoomBox, VCMD_ZOOM_BOX, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(button(s.ident), PANEL_GO_ON);
    EXPECT_EQ(mouse_get_button_command(0), s.mouse);
    if (s.overlays) {
      EXPECT_EQ(w->mDrawHandlers().size(), drawn);
    } else {
      ASSERT_FALSE(w->mDrawHandlers().empty());
      EXPECT_EQ(w->mDrawHandlers().back()->callback, &panel_image_view_handler);
    }
  }
  EXPECT_TRUE(help.topics.empty());
  button(CImageStackTool::kHelp);
  EXPECT_EQ(help.topics, (std::vector<int32_t>{50520}));
  guide_set_services(nullptr);
  mouse_assign_command(0, 0);
}

// The image area follows the window's size both ways, and never goes below
// its least side.
TEST_F(ImageStack, TheImageAreaFollowsThePanelsResize) {
  int width = 0, height = 0;
  tool_->mGetControlWindowSize(CImageStackTool::kImageArea, &width, &height);
  ASSERT_GT(width, CImageStackTool::kMinAreaPixels + 100);
  const plat::Rect outer = plat::windowRect(tool_->mGetRecord()->window->win->handle);
  struct Case {
    const char* name;
    int dx, dy;
    plat::Size area;
  } cases[] = {
      {"wider and lower", 80, -40, {width + 80, height - 40}},
      {"narrower and higher", -60, 50, {width - 60, height + 50}},
      {"far too small", -width, -height, {CImageStackTool::kMinAreaPixels, CImageStackTool::kMinAreaPixels}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const plat::Size area = area_after_resize({outer.left, outer.top, outer.right + c.dx, outer.bottom + c.dy});
    EXPECT_EQ(area.width, c.area.width);
    EXPECT_EQ(area.height, c.area.height);
  }
}

}  // namespace
