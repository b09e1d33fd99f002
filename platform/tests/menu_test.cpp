// Menus drawn by the layer, used by pointer and keyboard, and accelerators.
#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/headless.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"
#include "platform/png_writer.h"
#include "platform/window.h"

using namespace plat;

namespace {

std::vector<int> g_commands;

long proc(Window* w, Msg& m) {
  if (m.id == MsgId::Command) {
    g_commands.push_back(m.commandId);
    return 0;
  }
  if (m.id == MsgId::Paint) {
    beginPaint(w, m).fillRect(clientRect(w), Brush::solid(Color::rgb(255, 255, 255)));
    endPaint(w);
    return 0;
  }
  return defaultProc(w, m);
}

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::install({640, 480});
    g_commands.clear();
    bar = std::make_unique<Menu>(true);
    Menu* file = bar->appendPopup("&File", std::make_unique<Menu>(false));
    file->append(10, "&Open...\tCtrl+O");
    file->appendSeparator();
    file->append(11, "&Print", false);
    file->append(12, "&Grid", true, true);
    Menu* recent = file->appendPopup("&Recent", std::make_unique<Menu>(false));
    recent->append(20, "&1 gel.tif");
    Menu* edit = bar->appendPopup("&Edit", std::make_unique<Menu>(false));
    edit->append(30, "&Copy\tCtrl+C");
    WindowSpec s;
    s.title = "Main";
    s.style = style::Overlapped;
    s.outer = {20, 20, 420, 320};
    s.menu = bar.get();
    s.proc = proc;
    main = createWindow(s);
    showWindow(main, ShowCmd::Show);
    headless::runUntilIdle();
  }
  void TearDown() override {
    headless::install();
    bar.reset();
  }

  // The centre of bar item i on the screen.
  Point barPoint(int i) {
    Rect r = menuBarRect(main);
    for (int x = r.left; x < r.right; ++x)
      if (menuBarItemAt(main, {x, r.top + 5}) == i) return {x + 5, (r.top + r.bottom) / 2};
    ADD_FAILURE() << "no bar item " << i;
    return {};
  }

  // A point on item `row` of the innermost open popup (rows of 20 pixels, separators of 7).
  static Point popupPoint(int y) {
    Window* p = openMenuWindows().back();
    return clientToScreen(p, {30, y});
  }

  std::unique_ptr<Menu> bar;
  Window* main = nullptr;
};

TEST_F(Menus, ClickingTheDrawnBarOpensAPopupAndAnItemPostsItsCommand) {
  headless::click(barPoint(0));
  headless::call([] {
    ASSERT_EQ(openMenuWindows().size(), 1u);
    Window* p = openMenuWindows()[0];
    EXPECT_TRUE(windowExStyle(p) & exstyle::Topmost);
    headless::click(popupPoint(10));  // "Open..."
  });
  headless::runUntilIdle();
  EXPECT_EQ(g_commands, std::vector<int>{10});
  EXPECT_TRUE(openMenuWindows().empty());
  EXPECT_EQ(captureWindow(), nullptr);
}

TEST_F(Menus, DisabledItemsAndSeparatorsChooseNothing) {
  headless::click(barPoint(0));
  headless::call([] {
    headless::click(popupPoint(20 + 3));       // the separator
    headless::click(popupPoint(20 + 7 + 10));  // "Print", disabled
    headless::call([] {
      EXPECT_EQ(openMenuWindows().size(), 1u);
      headless::key(vk::Escape);
    });
  });
  headless::runUntilIdle();
  EXPECT_TRUE(g_commands.empty());
  EXPECT_TRUE(openMenuWindows().empty());
  // A click outside the menu closes it too.
  headless::click(barPoint(1));
  headless::call([] { headless::click({600, 450}); });
  headless::runUntilIdle();
  EXPECT_TRUE(g_commands.empty());
  EXPECT_TRUE(openMenuWindows().empty());
}

TEST_F(Menus, KeyboardMnemonicsArrowsAndSubmenus) {
  headless::key('F', mod::Alt);  // opens File
  headless::key('G');            // the Grid item by its mnemonic
  headless::key(vk::Menu);       // Alt alone: the bar, first item
  headless::key(vk::Right);      // Edit
  headless::key(vk::Down);       // opens it, Copy highlighted
  headless::key(vk::Return);
  headless::key('F', mod::Alt);
  headless::key(vk::Up);         // from the top, wraps to the last item: Recent
  headless::key(vk::Right);      // into the submenu
  headless::call([] { EXPECT_EQ(openMenuWindows().size(), 2u); });
  headless::key(vk::Return);
  headless::key('Q', mod::Alt);  // no such mnemonic: a beep
  headless::runUntilIdle();
  EXPECT_EQ(g_commands, (std::vector<int>{12, 30, 20}));
  EXPECT_EQ(headless::beepCount(), 1);
}

// A window that takes every system key for itself, as a program's key
// handler does: the mnemonic comes to it as a character after the key.
TEST_F(Menus, AltWithALetterOpensItsMenuAsASystemCharacter) {
  static std::vector<MsgId> seen;
  seen.clear();
  setWindowProc(main, [](Window* w, Msg& m) -> long {
    if (m.id == MsgId::SysKeyDown || m.id == MsgId::SysChar) seen.push_back(m.id);
    if (m.id == MsgId::SysKeyDown) return 0;
    return proc(w, m);
  });
  size_t opened = 0;
  // The keys come in together, as a display connection hands them over,
  // before any is served.
  headless::call([&] {
    input::key(vk::Menu, true);
    input::key('E', true);
    input::key('E', false);
    input::key(vk::Menu, false);
  });
  headless::call([&] {
    opened = openMenuWindows().size();
    headless::key(vk::Down);
    headless::key(vk::Return);  // Copy
  });
  headless::runUntilIdle();
  EXPECT_EQ(openMenuWindows().size(), 0u) << "Alt's release after the letter opened the bar";
  EXPECT_EQ(opened, 1u);
  EXPECT_EQ(g_commands, std::vector<int>{30}) << "Edit's first item";
  EXPECT_EQ(seen, (std::vector<MsgId>{MsgId::SysKeyDown, MsgId::SysKeyDown, MsgId::SysChar}));

  // A click while Alt is held: its release does not open the bar either.
  headless::call([&] {
    input::key(vk::Menu, true);
    input::button(input::Button::Left, true, {200, 200});
    input::button(input::Button::Left, false, {200, 200});
    input::key(vk::Menu, false);
  });
  headless::runUntilIdle();
  EXPECT_TRUE(openMenuWindows().empty());
  EXPECT_EQ(headless::beepCount(), 0);
}

TEST_F(Menus, MenuLoopDispatchesTimersAndPaint) {
  setTimer(main, 5, 50);
  static int timers;
  timers = 0;
  setWindowProc(main, [](Window* w, Msg& m) -> long {
    if (m.id == MsgId::Timer) ++timers;
    return proc(w, m);
  });
  headless::click(barPoint(0));
  headless::pause(120);
  headless::call([] { headless::key(vk::Escape); });
  Msg m;
  while (headless::pendingInput() && getMessage(m)) {
    translate(m);
    dispatch(m);
  }
  headless::runUntilIdle();
  EXPECT_GE(timers, 1);
}

TEST_F(Menus, TrackPopupMenuReturnsTheChoice) {
  Menu context(false);
  context.append(40, "&Delete spot");
  context.append(41, "&Rename");
  headless::call([] { headless::click(popupPoint(30)); });
  EXPECT_EQ(trackPopupMenu(&context, {100, 100}, main), 41);
  EXPECT_TRUE(g_commands.empty());
  headless::call([] { headless::key(vk::Escape); });
  EXPECT_EQ(trackPopupMenu(&context, {100, 100}, main, true), 0);
  headless::call([] { headless::key('D'); });
  EXPECT_EQ(trackPopupMenu(&context, {630, 470}, main, true), 40);
  headless::runUntilIdle();
  EXPECT_EQ(g_commands, std::vector<int>{40});
}

TEST_F(Menus, ItemStatesByCommandId) {
  EXPECT_TRUE(bar->enable(11, true));
  EXPECT_TRUE(bar->check(12, false));
  EXPECT_TRUE(bar->find(20) != nullptr);
  EXPECT_FALSE(bar->enable(999, true));
  EXPECT_TRUE(bar->find(11)->enabled);
  EXPECT_FALSE(bar->find(12)->checked);
  EXPECT_EQ(menuLabel("&Open...\tCtrl+O"), "&Open...");
  EXPECT_EQ(menuKeyText("&Open...\tCtrl+O"), "Ctrl+O");
  EXPECT_EQ(bar->item(0).popup->mnemonicItem('p'), 2);
  Menu m(false);
  m.append(1, "Save &&Exit");
  EXPECT_EQ(m.mnemonicItem('e'), -1);
  std::string tree = headless::windowTree();
  EXPECT_NE(tree.find("menu \"&Open...\tCtrl+O\" id=10\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("menu \"&Grid\" id=12\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("menu ----"), std::string::npos) << tree;
}

TEST_F(Menus, AcceleratorsSendTheirCommand) {
  setAccelerators({{mod::Control, 'O', 10}, {mod::Control | mod::Shift, 'P', 11}, {0, vk::F1 + 4, 30}});
  std::vector<int> keys_passed_on;
  auto loop = [&] {
    Msg m;
    while (headless::pendingInput() && getMessage(m)) {
      if (translateAccel(m.window, m)) continue;
      if (m.id == MsgId::KeyDown && m.vkey != vk::Shift && m.vkey != vk::Control)
        keys_passed_on.push_back(m.vkey);
      translate(m);
      dispatch(m);
    }
  };
  headless::key('O', mod::Control);
  headless::key('O');                        // no modifier: not the accelerator
  headless::key('P', mod::Control | mod::Shift);  // "Print" is greyed: the window has the key
  headless::key(vk::F1 + 4);
  loop();
  EXPECT_EQ(g_commands, (std::vector<int>{10, 30}));
  EXPECT_EQ(keys_passed_on, (std::vector<int>{'O', 'P'}));

  // A window without a bar of its own: the main window's bar says which
  // items are greyed.
  setMainWindow(main);
  WindowSpec s;
  s.title = "Panel";
  s.style = style::Overlapped;
  s.outer = {100, 100, 300, 200};
  s.proc = proc;
  Window* panel = createWindow(s);
  showWindow(panel, ShowCmd::Show);
  setFocus(panel);
  headless::runUntilIdle();
  g_commands.clear();
  keys_passed_on.clear();
  headless::key('P', mod::Control | mod::Shift);
  headless::key('O', mod::Control);
  loop();
  EXPECT_EQ(g_commands, (std::vector<int>{10}));
  EXPECT_EQ(keys_passed_on, (std::vector<int>{'P'}));
  setMainWindow(nullptr);
  setAccelerators({});
}

TEST_F(Menus, TheMenuIsDrawnAndReadBack) {
  headless::click(barPoint(0));
  headless::call([] {
    Surface s = headless::screenPixels();
    Window* p = openMenuWindows()[0];
    Rect r = windowRect(p);
    // The highlight follows the pointer; the check mark of Grid is drawn.
    Surface menu = headless::windowPixels(p);
    int dark = 0;
    for (int y = 20 + 7 + 20; y < 20 + 7 + 40; ++y)
      for (int x = 0; x < 20; ++x) dark += menu.rawPixel(x, y) == 0;
    EXPECT_GT(dark, 3);
    EXPECT_EQ(s.rawPixel(r.left + 5, r.top + 5), menu.rawPixel(4, 4));
    if (const char* keep = std::getenv("GELVARA_KEEP_MENU_PNG")) writePng(keep, s);
    headless::key(vk::Escape);
  });
  headless::runUntilIdle();
}

}  // namespace
