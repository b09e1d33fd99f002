// The program as a new user meets it on the headless screen: keys of
// commands that cannot run, the About box, Alt with a letter, the keyboard
// layout panel, a main window made larger and the menus' separators.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/window.h"
#include "window/startup/startup.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"
#include "window/tests/window_test_util.h"

namespace {

plat::Window* main_native() {
  gfxwin* m = gfx_main_window();
  return m ? m->handle : nullptr;
}

// A click at once, from inside a scripted step.
void click_now(plat::Point p) {
  plat::input::pointerMove(p);
  plat::input::button(plat::input::Button::Left, true, p);
  plat::input::button(plat::input::Button::Left, false, p);
}

plat::Point bar_title_point(int index) {
  plat::Window* w = main_native();
  plat::Rect r = plat::menuBarRect(w);
  for (int x = r.left; x < r.right; ++x)
    if (plat::menuBarItemAt(w, {x, r.top + 5}) == index) return {x + 5, (r.top + r.bottom) / 2};
  return {0, 0};
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ProgramUse : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install({1280, 1024});
    wtest::resetColors();
    wtest::ensureFonts();
    char pattern[] = "/tmp/gv_program_use_XXXXXX";
    const char* d = mkdtemp(pattern);
    dir_ = d ? d : "/tmp";
    skel_set_instance_directory(dir_);
    unsetenv("LRS_SCREEN_SIZE");
  }
  void TearDown() override {
    skel_set_instance_directory("");
    dir_delete_tree(dir_.c_str());
  }
  std::string dir_;
};

}  // namespace

TEST_F(ProgramUse, KeysOfGreyedCommandsBeepAndLogWithoutAnAlert) {
  using namespace plat::headless;
  wtest::DebugCapture log;
  int beeps_before = 0;
  call([&] { beeps_before = beepCount(); });
  // Nothing is open: Save, View Entire Image, Pan Left and Hide Overlays
  // cannot run.
  key('S', plat::mod::Control);
  key(plat::vk::F1);
  key(plat::vk::Left);
  // Escape twice to leave the File menu: the second reaches the window.
  call([] { click_now(bar_title_point(0)); });
  key(plat::vk::Escape);
  key(plat::vk::Escape);
  int beeps = 0;
  size_t menus_open = 1;
  call([&] {
    beeps = beepCount() - beeps_before;
    menus_open = plat::openMenuWindows().size();
  });
  key('Q', plat::mod::Control);  // Exit can run: it ends the program
  clearMessageBoxes();
  EXPECT_EQ(skel_main({}), 0);
  EXPECT_TRUE(messageBoxes().empty()) << messageBoxes().front().text;
  EXPECT_EQ(beeps, 4);
  EXPECT_EQ(menus_open, 0u);
  EXPECT_EQ(count_of(log.text(), "(): command not active\n"), 4u) << log.text();
}
