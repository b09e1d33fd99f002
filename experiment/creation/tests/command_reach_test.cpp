// Commands of the experiment's tools reached from the menu bar of the
// running program, as the user reaches them: each is an item of the bar,
// live while an experiment it serves is in front, and choosing it opens its
// panel (the matching test tool over a gel experiment, the three transfers
// over an experiment of experiments), which its close button ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "experiment/creation/tests/saved_experiment_fixture.h"
#include "experiment/files/match_set_window.h"
#include "experiment/numbering/spot_transfer.h"
#include "matching/tools/vessa_test_tool.h"
#include "platform/window.h"
#include "shell/context_check.h"
#include "testing/alert_steps.h"
#include "testing/menu_commands.h"
#include "window/windows/event_pump.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"

namespace {

using gvtest::joined;

struct Reached {
  std::string path;
  bool enabled = false;
  bool panelOpened = false;
  bool panelClosed = false;
};

// Serves the program's events until the condition holds (or the rounds
// are spent).
void serve_until(const std::function<bool()>& done) {
  WinEvent e{};
  for (int round = 0; round < 2000 && !done(); ++round) {
    gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
    plat::headless::pause(10);
  }
}

// The tool's panel is on top: it holds the three controls.
struct PanelMarks {
  int32_t a, b, close;
  // A modal panel takes input once its run has started (it pushes its
  // cursor).
  bool modal;
};
bool panel_up(const PanelMarks& m) {
  pnl* p = atest::top_panel();
  return p && pnl_find(p, m.a) && pnl_find(p, m.b) && pnl_find(p, m.close);
}
bool panel_ready(const PanelMarks& m) { return panel_up(m) && (!m.modal || gfx_cursor_depth() > 0); }

// The user brings the experiment's window to the front.
void to_front(MatchSet* experiment) {
  Gvrwin* w = experiment ? experiment->mGetDisplayWindow(false) : nullptr;
  if (w && w->win) gfx_activate_window(w->win, true);
  serve_until([] { return false; });
}

// Chooses the command's item as the bar has it with the window in front,
// and closes the panel it opens with its close button. A tool command of
// the mouse: choosing it assigns it to the mouse, and the click that
// follows in a gel's window runs it there (click_in, when given).
Reached reach(int command, PanelMarks marks, Gvrwin* click_in = nullptr) {
  Reached r;
  plat::Window* main = gfx_main_window()->handle;
  skel_update_menus();
  const gvtest::MenuEntry entry = gvtest::find_menu_command(plat::windowMenu(main), command);
  if (!entry.item) return r;
  r.path = entry.path;
  r.enabled = entry.item->enabled;
  if (!r.enabled) return r;
  pnl* opened = nullptr;
  atest::when([marks] { return panel_ready(marks); },
              [&r, &opened, marks] {
                r.panelOpened = true;
                opened = atest::top_panel();
                plat::headless::click(atest::middle_of(marks.close));
              });
  plat::headless::menuCommand(main, entry.item->id);
  if (click_in) {
    // The choice is served (the command goes to the mouse) before the click.
    int rounds = 0;
    serve_until([&rounds] { return ++rounds > 20; });
    const plat::Rect box = plat::windowRect(click_in->win->handle);
    plat::headless::click({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
  }
  auto gone = [&opened] {
    for (pnl* p : panel_live_panels())
      if (p == opened && p->window && p->window->win) return false;
    return opened != nullptr;
  };
  serve_until(gone);
  r.panelClosed = gone();
  return r;
}

class CommandReach : public gvtest::SavedExperimentTest {};

}  // namespace

// The matching test tool from Edit > Match and a click on the master's
// spots; the transfers from Edit > Compared Experiments.
TEST_F(CommandReach, TheMatchingTestToolAndTheTransfersOpenFromTheMenuBar) {
  std::vector<Reached> seen;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("first", {files_[0], files_[1]}) || !make_saved("second", {files_[0], files_[2]})) return 1;
    // Opened as File > Open... opens it for the user.
    WsMsetFileItem* gels = mset_open_item(MSET_SUB_GELS, lab_.c_str(), "first.ms", MSET_OPEN_INTERACTIVE);
    if (!gels) return 2;
    gels->mAttachToRoot(false);
    gels->mLoadData();
    gels->mOpenWindow();
    to_front(gels->mGetMatchSet());
    // The tool runs on the gel spots clicked: the members' sub-windows show
    // their scans, the master's shows its spots (the tool takes the first
    // member there).
    Gvrwin* masterWindow = nullptr;
    Gvrwin* document = gels->mGetMatchSet()->mGetDisplayWindow(false);
    WindowGroup* tiles = document ? document->mGetGroup() : nullptr;
    for (int t = 0; tiles && t < tiles->mCount(); ++t)
      if (Gvrwin* tile = tiles->mMember(t); tile && ctx_workset_services().mSlotObjects(tile).gel_spots ==
                                                        gels->mGetMatchSet()->mGetMemberGelSpots(0))
        masterWindow = tile;
    if (!masterWindow) return 4;
    seen.push_back(reach(4731, {VTP_PATTERN_NEXT, VTP_UPDATE_DISPLAY, VTP_CLOSE, false}, masterWindow));
    // Closed before its experiment of experiments opens it as a component.
    ws_close_item(gels, false);
    WsMsetFileItem* both = nullptr;
    if (make_higher_level("both", {"first", "second"}, &both) != EXP_PROCESS_DONE || !both) return 3;
    both->mGetMatchSet()->mShowWindow(nullptr, kMswinClaimKind);
    to_front(both->mGetMatchSet());
    for (int command : {TRANSFER_CMD_MR_PI, TRANSFER_CMD_SSPS, TRANSFER_CMD_DSNS})
      seen.push_back(reach(command, {TRF_FROM_PICK, TRF_TO_PICK, TRF_CANCEL, true}));
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_TRUE(run.alerts.empty()) << joined(run.alerts);

  const std::vector<std::string> paths = {"Edit>Match>Vessa Test...", "Edit>Compared Experiments>Transfer MrpIs...",
                                          "Edit>Compared Experiments>Transfer SSPs...",
                                          "Edit>Compared Experiments>Transfer DSNs..."};
  ASSERT_EQ(seen.size(), paths.size());
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(paths[k]);
    EXPECT_EQ(seen[k].path, paths[k]);
    EXPECT_TRUE(seen[k].enabled);
    EXPECT_TRUE(seen[k].panelOpened);
    EXPECT_TRUE(seen[k].panelClosed);
  }
}
