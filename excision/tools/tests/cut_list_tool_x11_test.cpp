// The cut list tool on a real X server: opened on a planned set's ".cut"
// file as the planning's Proceed queues it, its window found by its title,
// "Go" clicked by the user and the run taken to its end with every cut in
// its well.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "excision/spot_cut_table.h"
#include "excision/tools/cut_list_tool.h"
#include "excision/tools/cut_run.h"
#include "excision/tools/tests/cut_list_world.h"
#include "testing/window_fixture.h"
#include "testing/x11_desktop_fixture.h"
#include "testing/x11_driver.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/windows/gvrwin.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace excision_planning_test {
namespace cut_list_test {
namespace {

constexpr const char* kTitle = "Analysis Set Excision Control Tool";

class X11CutList : public X11DesktopTest<CutListTool> {
 protected:
  void SetUp() override {
    X11DesktopTest<CutListTool>::SetUp();
    // The user goes on without a confirmation image after each gel.
    cut_list_confirm_query() = [this] {
      ++asked_confirmation;
      return false;
    };
  }
  void TearDown() override {
    cut_list_reset_confirm_query();
    X11DesktopTest<CutListTool>::TearDown();
  }
  int asked_confirmation = 0;
  // Where the middle of a control of the tool lies on the screen.
  static plat::Point middle_of(CCutListTool& tool, int32_t ident) {
    pnl* r = tool.mGetRecord();
    const pel* e = pnl_find(r, ident);
    return window_screen_point(r->window, (e->rect.first.x + e->rect.last.x) / 2,
                               (e->rect.first.y + e->rect.last.y) / 2);
  }
  // What a cell of the cut table shows on the screen.
  static std::string on_screen(CCutListTool& tool, int row, int column) {
    const pel* e = pnl_find(tool.mGetRecord(), tool.mCutTable()->mBodyIdent(row, column));
    if (!e) return "<none>";
    if (e->choice_text && *e->choice_text) return *e->choice_text;
    return e->text ? e->text : "";
  }
};

TEST_F(X11CutList, TheUserClicksGoAndEverySpotIsCutIntoItsWell) {
  if (skipped()) GTEST_SKIP() << why;
  gvtest::X11Driver user(xvfb.display());
  if (!user.ok()) GTEST_SKIP() << user.why();
  CCutListTool* tool = plan_and_open("x11 go");
  ASSERT_NE(tool, nullptr);
  serve(600);
  std::optional<gvtest::ScreenWindow> shown = user.waitForWindow(kTitle, 5);
  ASSERT_TRUE(shown.has_value()) << "no window titled " << kTitle;
  screenshot("cut_list_tool");

  const plat::Point go = middle_of(*tool, CUT_LIST_GO);
  user.click(go.x, go.y);
  serve(300);
  // The steps the window layer has not run yet.
  run_steps();
  serve(300);
  screenshot("cut_list_tool_done");
  EXPECT_FALSE(tool->mIsRunning());
  EXPECT_TRUE(tool->mRun()->mIsFinished());
  EXPECT_EQ(file_statuses(), std::vector<uint32_t>(6, SCT_COMPLETED));
  EXPECT_EQ(tool->mStatusText(), kCutRunCompletedText);
  // Asked after the first gel and after the last.
  EXPECT_EQ(asked_confirmation, 2);
  // The rows show the run's outcome, not what they held when built.
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(on_screen(*tool, row, CUT_LIST_COL_STATUS), spot_cut_status_text(SCT_COMPLETED, SCT_COMPLETED));
    EXPECT_EQ(on_screen(*tool, row, CUT_LIST_COL_WELL).substr(0, 2), "1,");
    EXPECT_NE(on_screen(*tool, row, CUT_LIST_COL_DATE), "");
  }
}

}  // namespace
}  // namespace cut_list_test
}  // namespace excision_planning_test
