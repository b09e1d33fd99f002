// The cross matching panel: its controls and what fills them, the settings
// name (cut to 22 characters, the default when not every pair is matched),
// the command that opens it once, the windows laid out beside it and given
// back, and the clicks on member gels that pick a spot.
#include "matching/cross_match_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "matching/tests/cross_match_fakes.h"
#include "panels/text_fields.h"
#include "testing/panel_fixture.h"
#include "testing/panel_run.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"
#include "window/startup/startup.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

constexpr std::size_t kXmtPool = 104857600;

class CrossMatchPanelTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kXmtPool, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    textfield_install_hooks();
    cross_match_reset();
    matching_set_experiment_services(&experiment);
    cross_match_set_experiment_services(&experiment);
    matching_set_tools_services(&tools);
    ctx_set_workset_services(&context);
    ctx_set_experiment_services(&context);
    app_set_commands(&commands);
  }
  void TearDown() override {
    if (CrossMatchPanel* p = CrossMatchPanel::mOpenPanel()) delete p;
    cross_match_reset();
    app_set_commands(nullptr);
    ctx_reset();
    matching_set_tools_services(nullptr);
    cross_match_set_experiment_services(nullptr);
    matching_set_experiment_services(nullptr);
    spots.clear();
    PanelTest::TearDown();
    qvm_shutdown();
  }

  // Gel spots of a member: spots at (100 + 50 k, 200).
  GelSpots* memberSpots(int member, int count) {
    spots.emplace_back(gsp_create());
    GelSpots* gs = spots.back().get();
    gs->mAllocSpotArrays(count, 0);
    gs->totspots = count;
    gs->fstx = gs->fsty = 0;
    gs->lasx = gs->lasy = 1000;
    for (int k = 0; k < count; ++k) {
      gs->xcrd[k] = 100.0f + 50.0f * float(k);
      gs->ycrd[k] = 200;
      gs->set[k] = GSP_VALID;
    }
    gsp_build_xindex(gs);
    experiment.spots[member] = gs;
    return gs;
  }

  CrossMatchPanel* openPanel(int group = 2) {
    auto* p = new CrossMatchPanel(xmtest::experiment_id(), group);
    p->mShow(PNL_OPEN_MODELESS);
    settle();
    return p;
  }
  static pel* control(CrossMatchPanel* p, int32_t ident) { return p->mGetRecord()->mFindPel(ident); }
  static std::string text(CrossMatchPanel* p, int32_t ident) {
    pel* e = control(p, ident);
    if (!e) return "<none>";
    return e->text ? e->text : "";
  }

  TempDir pool{"crossmatch"};
  xmtest::FakeExperiment experiment;
  xmtest::FakeTools tools;
  xmtest::FakeContext context;
  wtest::FakeCommands commands;
  std::vector<GelSpotsPtr> spots;
};

TEST_F(CrossMatchPanelTest, BuildsTheControlsAndFillsThemFromTheConsensus) {
  tools.log.settings = "A settings name longer than twenty-two characters";
  CrossMatchPanel* p = openPanel();
  EXPECT_EQ(p->mMembers(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(tools.log.members, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(tools.log.prepared, 1);
  EXPECT_EQ(tools.log.updates, 1);  // every pair matched: rebuilt when shown
  EXPECT_STREQ(p->mSettingsName(), "A settings name longer");
  EXPECT_STREQ(p->mSingleText(), "12");
  EXPECT_STREQ(p->mMultipleText(), "3");
  EXPECT_STREQ(p->mMeanCvText(), "N/A");
  const std::pair<int32_t, const char*> texts[] = {
      {XM_PARAMETERS_LABEL, "Parameters"},
      {XM_EDIT, "Edit..."},
      {XM_MATCH, "Match"},
      {XM_SINGLE_LABEL, "Number of single cross matches: "},
      {XM_SINGLE_COUNT, "12"},
      {XM_SINGLE_DISPLAY, "display"},
      {XM_MULTIPLE_LABEL, "Number of multiple cross matches: "},
      {XM_MULTIPLE_COUNT, "3"},
      {XM_MULTIPLE_DISPLAY, "display"},
      {XM_MEAN_CV_LABEL, "Mean CV of the selected cell:"},
      {XM_MEAN_CV, "N/A"},
      {XM_GRAPH_SCORE_LABEL, "Overall mean graph score:"},
      {XM_EDIT_HINT, "To enable edit functions:"},
      {XM_AUTO_COMPLETE, "Auto Complete Graphs"},
      {XM_MERGE, "Merge"},
      {XM_SPLIT, "Split"},
      {XM_ADD_SPOT, "Add Spot"},
      {XM_DELETE_SPOT, "Delete Spot"},
      {XM_CLOSE, "Close"},
  };
  for (const auto& [ident, t] : texts) EXPECT_EQ(text(p, ident), t) << ident;
  for (int32_t ident : {XM_FRAME, XM_SETTINGS_NAME, XM_SETTINGS_PICK, XM_HISTOGRAM_FRAME, XM_HISTOGRAM, XM_GRAPH_SCORE,
                        XM_EDIT_FRAME, XM_EDIT_BUTTONS, XM_CLOSE_FRAME})
    EXPECT_NE(control(p, ident), nullptr) << ident;
  EXPECT_FALSE(p->mIsChecked(XM_SINGLE_DISPLAY));
  EXPECT_FALSE(p->mIsChecked(XM_MULTIPLE_DISPLAY));
  EXPECT_TRUE(p->mIsEnabled(XM_HISTOGRAM));
  EXPECT_FALSE(p->mIsEnabled(XM_EDIT_BUTTONS));  // editing starts off
  EXPECT_EQ(p->mGetRecord()->title.value_or(""), "Unknown command");  // no menus here
  EXPECT_EQ(CrossMatchPanel::mOpenPanel(), p);
  // Close closes it; the consensus is cleared and goes with it.
  ptest::deliver(p->mGetRecord(), CE_ACTION, XM_CLOSE);
  settle();
  EXPECT_EQ(CrossMatchPanel::mOpenPanel(), nullptr);
  EXPECT_EQ(tools.log.clears, 1);
  EXPECT_EQ(tools.log.destroyed, 1);
}

TEST_F(CrossMatchPanelTest, AGroupNotMatchedInEveryPairShowsTheDefaultSettingsAndNoCells) {
  tools.log.all_pairs = false;
  CrossMatchPanel* p = openPanel();
  EXPECT_STREQ(p->mSettingsName(), "Default Match Settings");
  EXPECT_EQ(tools.log.updates, 0);
  EXPECT_STREQ(p->mSingleText(), "0");
  EXPECT_STREQ(p->mMultipleText(), "0");
  EXPECT_FALSE(p->mIsEnabled(XM_HISTOGRAM));
  // An empty name stored with matched lists is the default too.
  delete p;
  tools.log.all_pairs = true;
  tools.log.settings.clear();
  p = openPanel();
  EXPECT_STREQ(p->mSettingsName(), "Default Match Settings");
  // A group without members gets no consensus.
  delete p;
  experiment.groups[9] = {};
  tools.log.made = 0;
  p = openPanel(9);
  EXPECT_TRUE(p->mMembers().empty());
  EXPECT_EQ(p->mConsensus(), nullptr);
  EXPECT_EQ(tools.log.made, 0);
  EXPECT_STREQ(p->mSettingsName(), "Default Match Settings");
  EXPECT_STREQ(p->mSingleText(), "0");
}

TEST_F(CrossMatchPanelTest, TheCommandOpensOnePanelAndRefusesWithoutGroups) {
  CommandRecord record{};
  record.code = CROSS_MATCH_CMD;
  experiment.groups.clear();
  EXPECT_EQ(cmd_cross_match_histogram(&record), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "No replicate groups defined.");
  EXPECT_EQ(CrossMatchPanel::mOpenPanel(), nullptr);
  // Without an experiment the context check refuses first.
  commands.alerts.clear();
  context.loaded = false;
  EXPECT_EQ(cmd_cross_match_histogram(&record), -1);
  EXPECT_EQ(CrossMatchPanel::mOpenPanel(), nullptr);
  EXPECT_EQ(commands.alerts.size(), 1u);
  // Two groups: the first is shown; a second run raises it.
  context.loaded = true;
  experiment.groups = {{5, {2}}, {2, {1, 3, 4}}};
  EXPECT_EQ(cmd_cross_match_histogram(&record), 0);
  settle();
  CrossMatchPanel* p = CrossMatchPanel::mOpenPanel();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mGroup(), 2);
  EXPECT_EQ(cmd_cross_match_histogram(&record), 0);
  EXPECT_EQ(CrossMatchPanel::mOpenPanel(), p);
  EXPECT_EQ(tools.log.made, 1);
}

TEST_F(CrossMatchPanelTest, TheExperimentWindowMakesRoomAndGetsItsPlaceBack) {
  Gvrwin* display = window(20, 300, 500, 700);
  experiment.display = display;
  for (int m : {1, 3, 4}) experiment.scans[m] = ptest::fake_item(m);
  const Imgbox before = display->win->screen_box;
  CrossMatchPanel* p = openPanel();
  EXPECT_TRUE(p->mMovedExperimentWindow());
  EXPECT_EQ(experiment.saves, 1);
  // The panel in the lower right corner, the experiment window left of it
  // up to the screen's top.
  const Imgbox pb = p->mGetRecord()->window->win->screen_box;
  const Imgbox eb = display->win->screen_box;
  EXPECT_GE(pb.last.x, gfx_root_window()->width - 20);
  EXPECT_LE(pb.first.y, 20);
  EXPECT_LT(eb.last.x, pb.first.x);
  EXPECT_GE(eb.last.y, gfx_root_window()->height - 40);
  EXPECT_LE(eb.first.x, 10);
  // The group's three scans in member order on the grid for three.
  ASSERT_EQ(experiment.arranged.size(), 1u);
  int rows = 0, columns = 0;
  gfx_grid_shape(3, &rows, &columns);
  EXPECT_EQ(experiment.arranged[0].rows, rows);
  EXPECT_EQ(experiment.arranged[0].columns, columns);
  EXPECT_EQ(experiment.arranged[0].items,
            (std::vector<Wsitem*>{ptest::fake_item(1), ptest::fake_item(3), ptest::fake_item(4)}));
  delete p;
  settle();
  const Imgbox after = display->win->screen_box;
  EXPECT_EQ(after.first.x, before.first.x);
  EXPECT_EQ(after.first.y, before.first.y);
  EXPECT_EQ(after.last.x, before.last.x);
  EXPECT_EQ(after.last.y, before.last.y);
  EXPECT_EQ(experiment.restores, 1);
}

TEST_F(CrossMatchPanelTest, APressOnAMemberGelPicksTheSpotUnderIt) {
  Gvrwin* w1 = window(10, 10, 210, 210);
  Gvrwin* w3 = window(220, 10, 420, 210);
  Gvrwin* w4 = window(430, 10, 630, 210);
  experiment.subwindows = {{1, w1}, {3, w3}, {4, w4}};
  memberSpots(1, 4);
  memberSpots(3, 3);  // member 4 has no gel spots
  CrossMatchPanel* p = openPanel();
  for (Gvrwin* w : {w1, w3, w4}) {
    ASSERT_NE(w->mFindDrawHandler(&cross_match_draw_handler, p), nullptr);
    ASSERT_NE(w->mFindEventHandler(&cross_match_click_handler, p), nullptr);
  }
  EXPECT_EQ(w3->mFindEventHandler(&cross_match_click_handler, p)->user, 1);  // its index in the group
  auto press = [&](Gvrwin* w, float x, float y, uint32_t state, int32_t type = PE_BUTTON_PRESS) {
    PanelEvent e{};
    e.type = type;
    e.window = w;
    e.real = {x, y};
    e.state = state;
    return cross_match_click_handler(&e, w->mFindEventHandler(&cross_match_click_handler, p));
  };
  // Member index 0, spot 1 (at 150, 200): its single cell.
  EXPECT_EQ(press(w1, 152, 201, 0), kXmDispatchConsumed);
  EXPECT_EQ(p->mSelectedMember(), 0);
  EXPECT_EQ(p->mSelectedSpot(), 1);
  EXPECT_EQ(p->mSelectedSingle(), xmtest::single_cell());
  EXPECT_EQ(p->mSelectedMultiple(), nullptr);
  EXPECT_FALSE(p->mSelectedWithShift());
  // Member index 1, spot 0, with Shift: no single cell, the multiple one.
  EXPECT_EQ(press(w3, 99, 199, 0x1), kXmDispatchConsumed);
  EXPECT_EQ(p->mSelectedMember(), 1);
  EXPECT_EQ(p->mSelectedSpot(), 0);
  EXPECT_EQ(p->mSelectedSingle(), nullptr);
  EXPECT_EQ(p->mSelectedMultiple(), xmtest::multiple_cell());
  EXPECT_TRUE(p->mSelectedWithShift());
  // Far from every spot: no spot, no cell; still consumed.
  EXPECT_EQ(press(w1, 900, 900, 0), kXmDispatchConsumed);
  EXPECT_EQ(p->mSelectedSpot(), -1);
  EXPECT_EQ(p->mSelectedSingle(), nullptr);
  // Other events, and presses on a member without gel spots, pass on.
  EXPECT_EQ(press(w1, 150, 200, 0, PE_BUTTON_PRESS + 1), kXmDispatchPass);
  EXPECT_EQ(press(w4, 150, 200, 0), kXmDispatchPass);
  EXPECT_EQ(p->mSelectedMember(), 0);
  // Pressed twice, the handlers are still there once each.
  int entries = 0;
  for (HandlerEntry* e : w1->mEventHandlers()) entries += e->callback == &cross_match_click_handler;
  EXPECT_EQ(entries, 1);
  delete p;
  for (Gvrwin* w : {w1, w3, w4}) {
    EXPECT_EQ(w->mFindDrawHandler(&cross_match_draw_handler, p), nullptr);
    EXPECT_EQ(w->mFindEventHandler(&cross_match_click_handler, p), nullptr);
  }
}

}  // namespace
