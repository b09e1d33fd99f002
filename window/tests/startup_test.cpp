// The program's start-up, run and shutdown on the headless screen: the main
// window with its menu bar, commands from the bar and from accelerators, the
// ordered shutdown, and a later start that hands its file over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "window/command_table.h"
#include "window/event_pump.h"
#include "window/gfxwin.h"
#include "window/native_windows.h"
#include "window/skmenu/skmenu.h"
#include "window/startup.h"
#include "window/tests/window_test_util.h"

namespace {

std::string temp_dir() {
  char pattern[] = "/tmp/gv_startup_XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

plat::Window* main_native() {
  gfxwin* m = gfx_main_window();
  return m ? m->handle : nullptr;
}

// A click at once, from inside a scripted step (the script's own clicks
// would come after the rest of the script).
void click_now(plat::Point p) {
  plat::input::pointerMove(p);
  plat::input::button(plat::input::Button::Left, true, p);
  plat::input::button(plat::input::Button::Left, false, p);
}

// The middle of the File title, wherever the main window lies.
plat::Point file_title_point() {
  plat::Rect r = plat::menuBarRect(main_native());
  return {r.left + 10, (r.top + r.bottom) / 2};
}

// A point on the last item of the open popup.
plat::Point last_popup_item_point() {
  std::vector<plat::Window*> open = plat::openMenuWindows();
  if (open.empty()) return {0, 0};
  plat::Rect r = plat::windowRect(open.back());
  return {r.left + 20, r.bottom - 8};
}

// The bar's texts without key texts, and the visible items of one popup.
std::vector<std::string> bar_titles(plat::Menu* bar) {
  std::vector<std::string> out;
  for (int i = 0; i < bar->count(); ++i) out.push_back(bar->item(i).text);
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install({1280, 1024});
    wtest::resetColors();
    wtest::ensureFonts();
    dir_ = temp_dir();
    skel_set_instance_directory(dir_);
    unsetenv("LRS_SCREEN_SIZE");
  }
  void TearDown() override {
    skel_set_instance_directory("");
    unsetenv("LRS_SCREEN_SIZE");
  }
  std::string dir_;
};

}  // namespace

TEST_F(StartupTest, MainWindowMenusAcceleratorAndExitThroughTheMenu) {
  using namespace plat::headless;
  std::vector<std::string> titles;
  std::vector<std::string> file_items;
  std::vector<bool> file_enabled;
  bool lock_held_while_running = false;
  std::string window_title;
  int popups_after_click = 0, popups_after_escape = -1;
  call([&] {
    plat::Window* w = main_native();
    ASSERT_NE(w, nullptr);
    window_title = plat::title(w);
    plat::Menu* bar = plat::windowMenu(w);
    ASSERT_NE(bar, nullptr);
    titles = bar_titles(bar);
    plat::Menu* file = bar->item(0).popup;
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < file->count(); ++i) {
      file_items.push_back(file->item(i).separator ? "|" : file->item(i).text);
      file_enabled.push_back(file->item(i).enabled);
    }
    plat::SingleInstance probe;
    lock_held_while_running =
        probe.acquire("Gelvara", dir_) == plat::SingleInstance::Role::Secondary;
  });
  // Open the File menu by a click on its title, then close it again.
  int item_at_click = -1;
  call([&] {
    item_at_click = plat::menuBarItemAt(main_native(), file_title_point());
    click_now(file_title_point());
  });
  call([&] { popups_after_click = static_cast<int>(plat::openMenuWindows().size()); });
  key(plat::vk::Escape);
  key(plat::vk::Escape);
  call([&] { popups_after_escape = static_cast<int>(plat::openMenuWindows().size()); });
  // Ctrl+Q, the accelerator of Exit, ends the run.
  key('Q', plat::mod::Control);

  EXPECT_EQ(skel_main({}), 0);

  EXPECT_EQ(window_title, "Gelvara - 0.1");
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Analyze", "&Report",
                                              "&Window", "&Help"}));
  ASSERT_EQ(file_items.size(), 18u);
  EXPECT_EQ(file_items[0], "New Experiment...");
  EXPECT_EQ(file_items[4], "&Open...\tCtrl+O");
  EXPECT_EQ(file_items[17], "E&xit\tCtrl+Q");
  EXPECT_TRUE(file_enabled[4]);
  EXPECT_FALSE(file_enabled[5]) << "Save needs a document";
  EXPECT_TRUE(lock_held_while_running);
  EXPECT_EQ(item_at_click, 0);
  EXPECT_GE(popups_after_click, 1);
  EXPECT_EQ(popups_after_escape, 0);
  // Shut down: the lock is free again and the tables are gone.
  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", dir_), plat::SingleInstance::Role::Primary);
  after.release();
  EXPECT_EQ(fun_table_find(7561), nullptr);
  EXPECT_EQ(gfx_main_window(), nullptr);
}

TEST_F(StartupTest, MenuCommandsRefuseMissingPartsAndExitEndsTheRun) {
  using namespace plat::headless;
  int second_start = 0;
  size_t boxes_before_exit = 0;
  std::string refusal;
  // New Experiment (the first item) has no experiment support to run yet.
  call([&] { click_now(file_title_point()); });
  call([&] {
    std::vector<plat::Window*> open = plat::openMenuWindows();
    ASSERT_FALSE(open.empty());
    plat::Rect r = plat::windowRect(open.back());
    click_now({r.left + 20, r.top + 8});
  });
  call([&] {
    boxes_before_exit = messageBoxes().size();
    if (!messageBoxes().empty()) refusal = messageBoxes().back().text;
    // A later start with a file hands it over and ends.
    second_start = skel_main({"/data/gel one.gel"});
  });
  pause(10);
  call([&] { click_now(file_title_point()); });
  call([&] { click_now(last_popup_item_point()); });  // Exit
  clearMessageBoxes();
  EXPECT_EQ(skel_main({"/data/first.gel"}), 0);
  EXPECT_EQ(second_start, -1);
  EXPECT_EQ(boxes_before_exit, 1u);
  EXPECT_EQ(refusal, "'New Experiment...' is not available.\nIt is not part of this build of the program.");
  EXPECT_EQ(skel_files_asked(), (std::vector<std::string>{"/data/first.gel", "/data/gel one.gel"}));
}

TEST_F(StartupTest, ScreenSizeFromTheEnvironment) {
  struct Case {
    const char* value;
    int width, height;
    bool enough;
  };
  const Case cases[] = {
      {"800x600", 800, 600, false},
      {"900x600", 900, 600, true},
      {"1280", 1280, 1024, true},  // no "x": the display's size
      {"1024x700px", 1024, 700, true},
  };
  for (const Case& c : cases) {
    setenv("LRS_SCREEN_SIZE", c.value, 1);
    gfx_screen_size();
    EXPECT_EQ(gfx_screen_width(), c.width) << c.value;
    EXPECT_EQ(gfx_screen_height(), c.height) << c.value;
    EXPECT_EQ(skel_check_screen_size(), c.enough) << c.value;
  }
}

TEST_F(StartupTest, EndOfSessionAndCloseRequestEndTheRun) {
  using namespace plat::headless;
  endSession();
  EXPECT_EQ(skel_main({}), 0);
  EXPECT_EQ(gfx_main_window(), nullptr);
  call([] { close(main_native()); });
  EXPECT_EQ(skel_main({}), 0);
  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", dir_), plat::SingleInstance::Role::Primary);
}
