// The matching test tool as a user sees it on a real X server under a
// window manager: the experiment window rearranged into the master and the
// member side by side with the tool's drawing after a first matching and an
// extension (vessa_test_tool_x11.png), and the window as it was once the
// tool is cancelled (vessa_test_tool_x11_closed.png). Skipped without Xvfb,
// openbox or xwd.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "matching/tools/tests/vessa_test_fixture.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/surface.h"
#include "platform/x11_backend.h"
#include "testing/window_test_util.h"
#include "testing/x11_screen.h"
#include "testing/xvfb.h"
#include "window/graphics/graphics_startup.h"
#include "window/windows/native_windows.h"

// Xlib's names come last, after the layer's own.
#include "testing/window_manager.h"

namespace {

// The tool's fixture on the X server; the name puts its tests in the group
// that runs one at a time.
class X11Test : public vttest::VessaTestTool {
 protected:
  void SetUp() override {
    if (!desktop_.start({"openbox", "xwd"})) return;
    VessaTestTool::SetUp();
    plat::installBackend(std::make_unique<plat::X11Backend>(desktop_.xvfb.display()));
    gfx_destroy_window(gfx_root_window());
    skel_init_graphics();
    up_ = true;
  }
  void TearDown() override {
    if (!up_) return;
    VessaTestTool::TearDown();
    plat::headless::install();
  }
  void serve(int ms) { gvtest::x11_serve(ms); }
  plat::Surface screenshot(const std::string& name) { return gvtest::x11_screenshot(desktop_.xvfb, name); }

  // Pixels of the palette colour of the tag.
  static int count_colour(const plat::Surface& s, int tag) {
    const plat::Rgb want = wtest::tagColor(tag);
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) n += s.pixel(x, y, plat::defaultPalette()) == want;
    return n;
  }

  gvtest::Desktop desktop_;
  bool up_ = false;
};

TEST_F(X11Test, VessaTestToolOverTheExperimentWindow) {
  if (!up_) GTEST_SKIP() << "no X server for screenshots: " << desktop_.why;
  std::string why;
  if (!make_pair(&why)) GTEST_SKIP() << why;
  make_shown_experiment();
  serve(600);
  screenshot("vessa_test_tool_x11_before");
  VessaTestPanel* tool = open_tool(1);
  pnl* p = vttest::tool_panel();
  ASSERT_NE(p, nullptr);
  ptest::deliver(p, CE_ACTION, VTP_FIRST_MATCHING);
  ptest::deliver(p, CE_ACTION, VTP_EXTEND_MATCHING);
  ASSERT_GT(tool->mMatchCount(), 0);
  redraw();
  serve(900);
  const plat::Surface open = screenshot("vessa_test_tool_x11");
  EXPECT_EQ(layout(), (std::vector<int>{0, 1}));
  // The first matching's pairs (222) and the extension's (226) are drawn.
  EXPECT_GT(count_colour(open, 222), 200);
  EXPECT_GT(count_colour(open, 226), 200);
  ptest::deliver(p, CE_ESCAPE, 0);
  serve(1500);
  const plat::Surface closed = screenshot("vessa_test_tool_x11_closed");
  EXPECT_EQ(layout(), (std::vector<int>{0, 1, 2}));
  EXPECT_LT(count_colour(closed, 226), 20) << "the tool's drawing went with it";
}

}  // namespace
