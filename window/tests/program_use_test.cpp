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
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/dialogs/about_box.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_windows.h"
#include "window/startup/startup.h"
#include "window/tests/program_test_util.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/program_window.h"

namespace {

using wtest::click_now;
using wtest::main_native;

plat::Point bar_title_point(int index) {
  plat::Window* w = main_native();
  plat::Rect r = plat::menuBarRect(w);
  for (int x = r.left; x < r.right; ++x)
    if (plat::menuBarItemAt(w, {x, r.top + 5}) == index) return {x + 5, (r.top + r.bottom) / 2};
  return {0, 0};
}

// The point of the item with that label in the innermost open popup
// (items 20 pixels high, separators 7).
plat::Point popup_item_point(const std::string& label) {
  std::vector<plat::Window*> open = plat::openMenuWindows();
  plat::Menu* bar = plat::windowMenu(main_native());
  if (open.empty() || !bar) return {0, 0};
  plat::Rect r = plat::windowRect(open.back());
  for (int i = 0; i < bar->count(); ++i) {
    const plat::Menu* m = bar->item(i).popup;
    int y = 1;
    for (int k = 0; m && k < m->count(); ++k) {
      const plat::Menu::Item& it = m->item(k);
      if (!it.separator && plat::menuLabel(it.text) == label) return {r.left + 30, r.top + y + 10};
      y += it.separator ? 7 : 20;
    }
  }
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

namespace {

// Where a menu of the bar shows a separator next to another, or at its top
// or bottom: "Edit: 14" for the second of two at item 14 of "Edit".
void stray_separators(const plat::Menu* menu, const std::string& name, std::vector<std::string>* out) {
  for (int i = 0; i < menu->count(); ++i) {
    const plat::Menu::Item& it = menu->item(i);
    if (it.popup) stray_separators(it.popup, name + " > " + plat::menuLabel(it.text), out);
    if (!it.separator) continue;
    bool stray = i == 0 || i == menu->count() - 1 || menu->item(i - 1).separator;
    if (stray && !menu->isBar()) out->push_back(name + ": " + std::to_string(i));
  }
}

}  // namespace

TEST_F(ProgramUse, NoMenuShowsTwoSeparatorsTogetherOrOneAtAnEnd) {
  using namespace plat::headless;
  std::vector<std::string> stray;
  std::vector<std::string> edit;
  call([&] {
    plat::Menu* bar = plat::windowMenu(main_native());
    ASSERT_NE(bar, nullptr);
    stray_separators(bar, "bar", &stray);
    for (int i = 0; i < bar->count(); ++i)
      if (plat::menuLabel(bar->item(i).text) == "&Edit")
        for (int k = 0; k < bar->item(i).popup->count(); ++k) {
          const plat::Menu::Item& it = bar->item(i).popup->item(k);
          edit.push_back(it.separator ? "|" : plat::menuLabel(it.text));
        }
    plat::input::closeRequest(main_native());
  });
  EXPECT_EQ(skel_main({}), 0);
  EXPECT_TRUE(stray.empty()) << ::testing::PrintToString(stray);
  // Without the menu-panel mode the mouse items are hidden, and their
  // separator with them.
  EXPECT_EQ(edit, (std::vector<std::string>{"Experiment Summary...", "Configure Experiment...",
                                            "Configure Graphs...", "|", "&Image", "|", "Cali&bration", "|", "&Spot", "|",
                                            "&Match", "|",
                                            "&Text Overlay", "|", "&Colors...", "&Preferences..."}))
      << ::testing::PrintToString(edit);
}

TEST_F(ProgramUse, HelpAboutShowsTheAboutBoxOnceWithTheVersion) {
  using namespace plat::headless;
  TempDir pictures{"window"};
  skel_set_picture_directory(pictures.root().c_str());
  std::vector<AboutPanel*> shown;
  std::string title, version;
  // Chosen twice: the second time the open box comes to the front.
  for (int round = 0; round < 2; ++round) {
    call([] { click_now(bar_title_point(6)); });
    call([] { click_now(popup_item_point("&About Gelvara")); });
    call([&] {
      shown.push_back(AboutPanel::mOpen());
      if (!shown.back()) return;
      title = shown.back()->panel()->title.value_or("");
      version = about_version_text();
    });
  }
  call([] { plat::input::closeRequest(main_native()); });
  clearMessageBoxes();
  EXPECT_EQ(skel_main({}), 0);
  skel_set_picture_directory(nullptr);
  EXPECT_TRUE(messageBoxes().empty()) << messageBoxes().front().text;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0], nullptr);
  EXPECT_EQ(shown[1], shown[0]);
  EXPECT_EQ(title, "About Gelvara");
  EXPECT_EQ(version, "Version 0.1 build 1");
  EXPECT_EQ(AboutPanel::mOpen(), nullptr) << "the box closes with the program";
}

TEST_F(ProgramUse, AltWithALetterOpensItsMenuAndBoundAltKeysStayTheKeyHandlers) {
  using namespace plat::headless;
  TempDir pictures{"window"};
  skel_set_picture_directory(pictures.root().c_str());
  wtest::DebugCapture log;
  int beeps_before = 0, beeps_after_help = -1, beeps_after_digit = -1, beeps_after_z = -1;
  size_t menus_after_help = 0, menus_after_digit = 1, menus_after_z = 1;
  bool about_open = false;
  call([&] { beeps_before = beepCount(); });
  // Alt+1 is bound (Recall Assignments - 1, hidden outside the menu-panel
  // mode): the key handler refuses it once; no menu opens.
  key('1', plat::mod::Alt);
  call([&] {
    menus_after_digit = plat::openMenuWindows().size();
    beeps_after_digit = beepCount() - beeps_before;
  });
  // No menu has Z for its mnemonic: the key handler refuses it once.
  key('Z', plat::mod::Alt);
  call([&] {
    menus_after_z = plat::openMenuWindows().size();
    beeps_after_z = beepCount() - beeps_before;
  });
  key('H', plat::mod::Alt);  // Help
  call([&] {
    menus_after_help = plat::openMenuWindows().size();
    beeps_after_help = beepCount() - beeps_before;
  });
  key('A');  // About Gelvara
  call([&] {
    about_open = AboutPanel::mOpen() != nullptr;
    plat::input::closeRequest(main_native());
  });
  clearMessageBoxes();
  EXPECT_EQ(skel_main({}), 0);
  skel_set_picture_directory(nullptr);
  EXPECT_EQ(menus_after_help, 1u);
  EXPECT_EQ(beeps_after_help, 2) << "Alt+H beeped";
  EXPECT_TRUE(about_open);
  EXPECT_EQ(menus_after_digit, 0u);
  EXPECT_EQ(beeps_after_digit, 1);
  EXPECT_EQ(menus_after_z, 0u);
  EXPECT_EQ(beeps_after_z, 2);
  EXPECT_EQ(count_of(log.text(), "(): command not active\n"), 1u) << log.text();
  EXPECT_EQ(count_of(log.text(), "(): key not in table\n"), 1u) << log.text();
  EXPECT_TRUE(messageBoxes().empty());
}

namespace {

// Client pixels of a window that are not the panels' background.
int off_background(plat::Window* w) {
  plat::Surface s = plat::headless::windowPixels(w);
  ColorSpec background = ColorSpec::mFromTag(234);
  plat::Rgb want{background.mRed(), background.mGreen(), background.mBlue()};
  int n = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) n += !(s.pixel(x, y, *gfx_palette()) == want);
  return n;
}

}  // namespace

TEST_F(ProgramUse, AMainWindowMadeLargerIsDrawnWholeWithItsHeaderAcross) {
  using namespace plat::headless;
  struct Seen {
    int width = 0, height = 0, header_width = 0, header_top = -1, stray = -1;
  };
  std::vector<Seen> seen;
  auto look = [&] {
    gfxwin* main = gfx_main_window();
    Gvrwin* header = skel_header_window();
    Seen s;
    s.width = main->width;
    s.height = main->height;
    s.header_width = header->win->width;
    s.header_top = header->win->box.last.y;
    s.stray = off_background(main->handle);
    seen.push_back(s);
  };
  call([&] {
    plat::Window* w = main_native();
    plat::Rect r = plat::windowRect(w);
    plat::input::userMoveResize(w, {r.left, r.top, r.right, r.top + 500});
  });
  call(look);
  call([&] {
    plat::Window* w = main_native();
    plat::Rect r = plat::windowRect(w);
    plat::input::userMoveResize(w, {r.left, r.top, r.left + 700, r.top + 400});
  });
  call([&] { plat::showWindow(main_native(), plat::ShowCmd::Maximize); });
  call(look);
  // A window manager maximises it with its frame off the screen: the client
  // area is the whole screen.
  call([&] {
    plat::Window* w = main_native();
    plat::Rect outer = plat::windowRect(w), client = plat::clientScreenRect(w);
    plat::input::userMoveResize(w, {outer.left - client.left, outer.top - client.top,
                                    1280 + outer.right - client.right,
                                    1024 + outer.bottom - client.bottom});
  });
  call(look);
  call([&] { plat::input::closeRequest(main_native()); });
  EXPECT_EQ(skel_main({}), 0);
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    EXPECT_GT(s.height, 300);
    EXPECT_EQ(s.stray, 0) << "the client area is not all in the panels' background";
    EXPECT_EQ(s.header_width, s.width);
    EXPECT_EQ(s.header_top, s.height - 1) << "the header strip left the top";
  }
  EXPECT_GT(seen[1].width, 700) << "the maximised window";
  EXPECT_EQ(seen[2].width, 1280);
  EXPECT_EQ(seen[2].height, 1024);
}

// Alt+S is no menu's mnemonic: it closes the active window, here the main
// window, which ends the program.
TEST_F(ProgramUse, AltSClosesTheActiveWindow) {
  using namespace plat::headless;
  size_t menus = 1;
  call([&] { menus = plat::openMenuWindows().size(); });
  key('S', plat::mod::Alt);
  EXPECT_EQ(skel_main({}), 0);
  EXPECT_EQ(menus, 0u);
  EXPECT_EQ(gfx_main_window(), nullptr);
}
