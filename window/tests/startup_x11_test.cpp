// The program under a private Xvfb: it starts in a real window with its menu
// bar, a screenshot of the screen is kept, and the Exit accelerator ends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdlib.h>
#include <string>

#include "foundation/file_utils.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"
#include "platform/png_writer.h"
#include "platform/x11_backend.h"
#include "testing/window_test_util.h"
#include "testing/xvfb.h"
#include "window/startup/startup.h"

TEST(StartupX11, MainWindowWithItsMenuBarThenExitByAccelerator) {
  if (!gvtest::haveProgram("xdotool") || !gvtest::haveProgram("xwd"))
    GTEST_SKIP() << "xdotool or xwd is not installed (scripts/install-deps installs them)";
  gvtest::Xvfb xvfb;
  std::string why;
  if (!xvfb.start(1280, 1024, &why)) GTEST_SKIP() << "Xvfb cannot start: " << why;
  wtest::ensureFonts();
  // A lock directory of this run's own: other runs of the suite on the same
  // machine hold their instance locks at the same time.
  char pattern[] = "/tmp/gv_startup_x11_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string shot = dir + "/gelvara_main_window.xwd";
  skel_set_instance_directory(dir);
  plat::installBackend(std::make_unique<plat::X11Backend>(xvfb.display()));
  // Messages left by earlier tests of this process (a quit among them) are
  // not this run's.
  plat::Msg left;
  while (plat::peekMessage(left, true)) {
  }
  // The driver waits for the window, keeps the screen, then presses Ctrl+Q
  // (twice, in case the first press comes before the window has the focus).
  gvtest::Background driver;
  ASSERT_TRUE(driver.start({"sh", "-c",
                            "sleep 2; xwd -root -silent -out '" + shot +
                                "'; xdotool key ctrl+q; sleep 2; xdotool key ctrl+q"},
                           xvfb.display()));
  EXPECT_EQ(skel_main({}), 0);
  driver.stop();
  skel_set_instance_directory("");
  plat::setMainWindow(nullptr);
  plat::headless::install();

  plat::Surface screen = gvtest::readXwd(shot);
  ASSERT_GT(screen.width(), 0) << "no screenshot in " << shot;
  std::string png = ::testing::TempDir() + "gelvara_main_window.png";
  plat::writePng(png, screen);
  std::printf("screenshot of the main window: %s\n", png.c_str());
  dir_delete_tree(dir.c_str());
  // The menu bar is a light band with darker text on it, under the caption
  // (where the window lies depends on the screen's allowed area).
  bool bar_found = false;
  for (int y = 0; y < screen.height() && !bar_found; ++y) {
    int light = 0, dark = 0;
    for (int x = 4; x < 400; ++x) {
      if ((screen.rawPixel(x, y) & 0xFF) > 0xA0) ++light;
      else ++dark;
    }
    bar_found = light > 200 && dark > 5;
  }
  EXPECT_TRUE(bar_found) << "no menu bar on the screen: " << png;
}
