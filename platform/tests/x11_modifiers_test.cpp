// The modifiers a key event of the X server says are held, and the layer
// brought in line with them when a release went to another program.
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/input.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "platform/x11_modifiers.h"
#include "testing/xvfb.h"

#include <X11/Xlib.h>

using namespace plat;

namespace {

TEST(X11Modifiers, TheEventStateNamesTheModifiersHeld) {
  const unsigned alt = Mod1Mask | Mod5Mask;
  struct Case {
    unsigned state;
    unsigned held;
  } cases[] = {
      {0, 0},
      {ShiftMask, mod::Shift},
      {ControlMask | LockMask, mod::Control},
      {Mod1Mask, mod::Alt},
      {Mod5Mask | ShiftMask, mod::Alt | mod::Shift},
      {Mod2Mask, 0},  // Num Lock
      {Button1Mask | ControlMask | Mod1Mask, mod::Control | mod::Alt},
  };
  for (const Case& c : cases) EXPECT_EQ(x11HeldModifiers(c.state, alt), c.held) << std::hex << c.state;
  EXPECT_EQ(x11HeldModifiers(Mod1Mask, 0), 0u);
}

TEST(X11Modifiers, AltIsTheModifierOfTheServersAltKeys) {
  gvtest::Xvfb xvfb;
  std::string why;
  if (!xvfb.start(320, 240, &why)) GTEST_SKIP() << "Xvfb cannot start: " << why;
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  unsigned mask = x11AltMask(d);
  XCloseDisplay(d);
  // The server's default map puts Alt on Mod1; Shift and Control are never
  // taken for Alt.
  EXPECT_NE(mask & Mod1Mask, 0u) << std::hex << mask;
  EXPECT_EQ(mask & (ShiftMask | ControlMask | LockMask), 0u) << std::hex << mask;
}

std::vector<Msg> g_keys;
long record(plat::Window* w, Msg& m) {
  if (m.id == MsgId::KeyDown || m.id == MsgId::SysKeyDown || m.id == MsgId::Char ||
      m.id == MsgId::SysChar)
    g_keys.push_back(m);
  return defaultProc(w, m);
}

class Modifiers : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::install({640, 480});
    g_keys.clear();
    bar.appendPopup("&Help", std::make_unique<Menu>(false))->append(7, "&About");
    WindowSpec s;
    s.title = "Main";
    s.style = style::Overlapped;
    s.outer = {20, 20, 420, 320};
    s.menu = &bar;
    s.proc = record;
    main = createWindow(s);
    showWindow(main, ShowCmd::Show);
    headless::runUntilIdle();
  }
  void TearDown() override { headless::install(); }
  Menu bar{true};
  plat::Window* main = nullptr;
};

// Alt went down here and came up in another program (the window manager
// took the keyboard for Alt+Tab): the next plain key is typed, not a
// mnemonic, and no menu opens.
TEST_F(Modifiers, AReleaseThatWentElsewhereEndsTheModifier) {
  headless::call([] {
    input::key(vk::Menu, true);
    input::modifiers(0);
    input::key('H', true);
    input::key('H', false);
  });
  std::vector<MsgId> ids;
  size_t menus = 1;
  headless::call([&] {
    menus = openMenuWindows().size();
    for (const Msg& m : g_keys) ids.push_back(m.id);
  });
  headless::runUntilIdle();
  EXPECT_EQ(menus, 0u);
  EXPECT_EQ(ids, (std::vector<MsgId>{MsgId::SysKeyDown, MsgId::KeyDown, MsgId::Char}));
  EXPECT_FALSE(keyDown(vk::Menu));
}

// Alt went down in another program and the focus came here with it held:
// Alt with H is the mnemonic, and Alt's release does not open the bar.
TEST_F(Modifiers, APressThatWentElsewhereHoldsTheModifier) {
  // Released here without another key: not Alt pressed on its own, so the
  // bar does not take the next key.
  size_t after_release = 1;
  headless::call([] {
    input::modifiers(mod::Alt);
    input::key(vk::Menu, false);
    input::key('H', true);
    input::key('H', false);
  });
  headless::call([&] {
    after_release = openMenuWindows().size();
    g_keys.clear();
  });
  headless::call([] {
    input::modifiers(mod::Alt);
    input::key('H', true);
    input::key('H', false);
  });
  size_t menus = 0, opened = 0;
  headless::call([&] {
    opened = openMenuWindows().size();
    headless::key(vk::Escape);
    headless::call([&] {
      input::modifiers(0);
      headless::call([&] { menus = openMenuWindows().size(); });
    });
  });
  headless::runUntilIdle();
  ASSERT_GE(g_keys.size(), 2u);
  EXPECT_EQ(g_keys[g_keys.size() - 2].id, MsgId::SysKeyDown);
  EXPECT_EQ(g_keys.back().id, MsgId::SysChar);
  EXPECT_EQ(after_release, 0u);
  EXPECT_EQ(opened, 1u) << "Alt with H opens Help";
  EXPECT_EQ(menus, 0u) << "Alt's release opened the bar";
  EXPECT_EQ(headless::beepCount(), 0);
}

}  // namespace
