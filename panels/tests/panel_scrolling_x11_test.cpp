// A panel taller than the screen on a private Xvfb under openbox: its
// window stays on the screen, and a user turns the wheel over it until the
// button at its foot shows, then clicks that button.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "panels/panel_base.h"
#include "platform/window.h"
#include "testing/panel_x11_fixture.h"
#include "testing/x11_driver.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin.h"

namespace {

enum : int32_t { ID_TOP = 10, ID_SPACE = 11, ID_FOOT = 12 };
// The screen the desktop fixture starts (testing/window_manager.h).
constexpr int kScreenHeight = 1024;
// Wheel notches a user might turn before giving up.
constexpr int kMostNotches = 200;

class TallPanel : public CPanel {
 public:
  int foot_clicks = 0;
  void mBuildControls() override {
    pnl* p = mGetRecord();
    p->mAddLabel(p->root, ID_TOP, "The first row")->row = 0;
    pel* space = p->mAddSpacer(p->root, ID_SPACE, 0, 0);
    space->fixed_width = 300, space->fixed_height = 2 * kScreenHeight;
    space->row = 1;
    p->mAddPushButton(p->root, ID_FOOT, "Foot")->row = 2;
    mSetTitle("A tall panel");
  }
  int mOnControlEvent(ControlEvent& e, PlacementDesc&) override {
    if (e.ident == ID_FOOT) ++foot_clicks;
    return 0;
  }
};

TEST_F(X11Test, APanelTallerThanTheScreenIsScrolledWithTheWheelToItsFoot) {
  if (skipped()) GTEST_SKIP() << why;
  gvtest::X11Driver driver(xvfb.display());
  if (!driver.ok()) GTEST_SKIP() << driver.why();
  auto panel = std::make_unique<TallPanel>();
  panel->mShow(PNL_OPEN_MODELESS);
  serve(600);
  pnl* r = panel->mGetRecord();
  ASSERT_NE(r->window, nullptr);
  std::optional<gvtest::ScreenWindow> shown = driver.waitForWindow("A tall panel", 5);
  ASSERT_TRUE(shown.has_value());
  gvtest::ScreenBox box = driver.whereIs(*shown);
  EXPECT_GE(box.y, 0);
  EXPECT_LE(box.y + box.height, kScreenHeight) << "the window reaches below the screen";

  gfxwin* win = r->window->win;
  const pel* foot = pnl_find(r, ID_FOOT);
  auto foot_shown = [&] { return foot->rect.first.y >= 0 && foot->rect.last.y < win->height; };
  EXPECT_FALSE(foot_shown());
  EXPECT_TRUE(pnl_find(r, ID_TOP)->rect.last.y < win->height) << "the first row is not in view";
  plat::Point middle = window_screen_point(r->window, win->width / 2, win->height / 2);
  for (int i = 0; i < kMostNotches && !foot_shown(); ++i) {
    driver.click(middle.x, middle.y, 5);  // the wheel turned towards the user
    serve(30);
  }
  ASSERT_TRUE(foot_shown()) << "the wheel never brought the foot into view";
  screenshot("tall_panel_scrolled");
  plat::Point at = window_screen_point(r->window, (foot->rect.first.x + foot->rect.last.x) / 2,
                                       (foot->rect.first.y + foot->rect.last.y) / 2);
  driver.click(at.x, at.y);
  serve(300);
  EXPECT_EQ(panel->foot_clicks, 1);
  panel->mClose();
}

}  // namespace
