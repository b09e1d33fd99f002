// The Analysis Set Manager window and the statistical set dialog as a user
// sees them: a private X server under a window manager, the window layer
// drawing through Xlib. Each window's client area on the screen must hold
// exactly the pixels the layer drew. Screenshots in the build's test output:
// analysis_manager_window_x11.png, analysis_set_dialog_statistical_x11.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/editors/analysis_mgr_panel.h"
#include "analysis/editors/statistical_editor.h"
#include "analysis/editors/tests/set_editor_fixture.h"
#include "panels/panel_table.h"
#include "platform/window.h"
#include "testing/window_service_fakes.h"
#include "testing/x11_desktop_fixture.h"
#include "window/graphics/color_table.h"
#include "window/skmenu/skmenu.h"

// The experiment fixture of the set editors on the desktop; the name puts the
// tests in the group that runs one at a time.
class X11Test : public X11DesktopTest<SetEditorTest> {
 protected:
  // Pixels of the window's client area, and of its children's, that the
  // screen shows otherwise than the layer drew them; `shown` counts the
  // pixels compared. A child's frame is the layer's and is left out.
  static int differing(const plat::Surface& screen, plat::Window* w, int* shown) {
    const plat::Surface drawn = plat::windowSurface(w).toRgb32(*gfx_palette());
    const plat::Rect at = plat::clientScreenRect(w);
    std::vector<plat::Rect> covered;
    int off = 0;
    for (plat::Window* child : plat::childWindows(w)) {
      if (!plat::isVisible(child)) continue;
      covered.push_back(plat::windowRect(child));
      off += differing(screen, child, shown);
    }
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const plat::Point p{at.left + x, at.top + y};
        if (!screen.bounds().contains(p)) continue;
        if (std::any_of(covered.begin(), covered.end(), [&](const plat::Rect& r) { return r.contains(p); }))
          continue;
        ++*shown;
        off += drawn.rawPixel(x, y) != screen.rawPixel(p.x, p.y);
      }
    return off;
  }
  // The window is on the screen (nine tenths of its client area at least,
  // a window manager may cover an edge) with exactly the pixels drawn.
  static void expect_as_drawn(const plat::Surface& screen, plat::Window* w) {
    int shown = 0;
    EXPECT_EQ(differing(screen, w, &shown), 0);
    const plat::Surface& own = plat::windowSurface(w);
    EXPECT_GT(shown, own.width() * own.height() * 9 / 10) << "the window is on the screen";
  }
};

TEST_F(X11Test, TheAnalysisSetManagerWindowOnTheScreen) {
  GV_SKIP_WITHOUT_X11();
  MatchSet* experiment = open("serum", lognormal_gels(4, 60, 7));
  ASSERT_NE(experiment, nullptr);
  add_quant_set(experiment, "Up in gel 2", 1, 2);
  add_quant_set(experiment, "Up in gel 3", 1, 3);
  add_quant_set(experiment, "Down in gel 4", 4, 1);
  // The command's name from the program's menus titles the window, as the
  // command's launch does.
  if (skmenu_main_menu() != skmenu_main_bar()) skmenu_init(skmenu_main_bar());
  struct MenuCommands : wtest::FakeCommands {
    CommandServices* before = &app_commands();
    MenuCommands() { app_set_commands(this); }
    ~MenuCommands() override { app_set_commands(before); }
    bool mMenuItem(int32_t code, MenuItemInfo* out) override { return skmenu_menu_item_info(code, out); }
  } commands;
  auto* window = new AnalysisMgrPanel(experiment, false);
  window->mSetTitleFromCommand(kAmpCmdManager);
  window->mShow(PNL_OPEN_MODELESS);
  serve(900);
  plat::Window* w = window->mGetRecord()->window->win->handle;
  expect_as_drawn(screenshot("analysis_manager_window_x11"), w);
  EXPECT_EQ(plat::title(w), "Analysis Set Manager - serum");
  EXPECT_EQ(window->mGetTable()->mRowCount(), 3);
  delete window;
  amp_reset_windows();
  serve(200);
}

TEST_F(X11Test, TheStatisticalSetDialogOnTheScreen) {
  GV_SKIP_WITHOUT_X11();
  aset_register_editor(ASET_STATISTICAL, &aset_make_stat_editor);
  constexpr int kPerGroup = 4, kControl = 1, kTreated = 2, kChanged = 6;
  // The treated gels have four times as much of the first spots.
  std::vector<gvtest::MemberQuantities> gels = lognormal_gels(2 * kPerGroup, 40, 11);
  for (int g = kPerGroup; g < 2 * kPerGroup; ++g)
    for (int s = 0; s < kChanged; ++s) gels[std::size_t(g)].values[std::size_t(s)] *= 4;
  MatchSet* experiment = open("stat", gels);
  ASSERT_NE(experiment, nullptr);
  for (int m = 1; m <= 2 * kPerGroup; ++m)
    experiment->mFindMember(m)->m_replGroup = int16_t(m <= kPerGroup ? kControl : kTreated);
  auto* dialog = new AnalysisTemplatePanel(nullptr, experiment, ASET_STATISTICAL);
  auto& set = *static_cast<StatisticalAnalysisSet*>(dialog->mGetWorkingSet());
  set_group_operand(experiment, set.m_operandA, kControl, "Control");
  set_group_operand(experiment, set.m_operandB, kTreated, "Treated");
  dialog->mShow(PNL_OPEN_MODELESS);
  // Choosing the t-test evaluates the set: its spot count shows.
  deliver(dialog, CE_ACTION, dialog->mGetEditor()->mFirstIdent() + AnalysisSetABStatComponent::STAT_T_TEST);
  serve(900);
  expect_as_drawn(screenshot("analysis_set_dialog_statistical_x11"), dialog->mGetRecord()->window->win->handle);
  EXPECT_EQ(set.m_method, StatisticalAnalysisSet::STAT_T_TEST);
  EXPECT_GT(set.mGetSpotCount(), 0u) << "the set is evaluated";
  delete dialog;
  serve(200);
}
