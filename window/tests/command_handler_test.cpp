// Commands driven from keys, mouse buttons, menu ids, close requests and the
// program, through the window command handler and the gate.
#include "window/commands/command_handler.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/key_table.h"
#include "window/commands/message_line.h"
#include "window/windows/window_types.h"

namespace {

// A copy of the record's values, so the log can be read after the record has been released.
struct Ran {
  int code, origin, x, y, extra;
  Gvrwin* window;
};
std::vector<Ran> g_ran;
int remember(CommandRecord* r) {
  g_ran.push_back({r->code, r->origin, r->x, r->y, r->extra, r->window});
  return 0;
}
// Logs before it throws, so the test can tell a handler that failed from one that never ran.
int crash(CommandRecord* r) {
  remember(r);
  throw CTLException("handler failed");
}

struct HandlerCommands : wtest::FakeCommands {
  int mouse_code = 0;
  int assigned = 0;
  // Only button 1 can have a command, and a mouse_code of 0 means that none is assigned.
  bool mMouseButton(int button, MouseButtonRow* out) override {
    if (button != 1 || !mouse_code) return false;
    *out = {mouse_code, nullptr, nullptr, 0};
    return true;
  }
  void mAssignMouseCommand(int32_t code) override { assigned = code; }
  bool open_image = false;
  bool mHasOpenImage() override { return open_image; }
  std::vector<int32_t> guides;
  bool mOpenGuide(int32_t code) override {
    guides.push_back(code);
    return false;  // as when the item has no guide description
  }
  bool mMessageLineWindow() override { return true; }
  // The windows here are real: their own graphics contexts.
  vgc* mWindowGc(Gvrwin* w) override { return CommandServices::mWindowGc(w); }
};

class CommandHandler : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  HandlerCommands commands;
  // The flags make the difference between otherwise equal rows: 2100 is accepted from keys in any
  // window, 4000 from the mouse in non-document image windows, and 4003 is refused in Secure Mode.
  std::vector<FunctionTableEntry> table = {
      {7502, remember, 0, 0, 0},        {7540, remember, 0, 0, 0},
      {7561, remember, 0, 0, 0},        {2144, remember, 0, 0, 0},
      {2100, remember, 0, FUN_ANY_WINDOW_KEY, 0}, {4000, remember, 0, FUN_MOUSE_IMAGE1, 0},
      {4001, remember, 0, 0, 0},        {4002, crash, 0, 0, 0},
      {4003, remember, 0, NO_GLPGMP, 0}, {4004, remember, 0, 0, 0},
      {4005, remember, 0, 0, 0},
  };
  Gvrwin* image = nullptr;
  Gvrwin* dialog = nullptr;

  void SetUp() override {
    WindowTest::SetUp();
    app_set_commands(&commands);
    g_ran.clear();
    fun_table_register(table.data(), static_cast<int>(table.size()));
    keysym_sort_table(key_table(), KEY_TABLE_ROWS);
    commands.menu[7502] = {"Open...", 1, MENU_IMMEDIATE};
    commands.menu[4003] = {"Invert", 1, MENU_IMMEDIATE};
    commands.menu[4004] = {"Zoom Tool", 1, MENU_ASSIGNABLE};
    commands.menu[2144] = {"Greyed", 2, MENU_IMMEDIATE};
    commands.menu[4005] = {"Palette", 1, MENU_POP_PALETTE};
    skel_msg_reset();
    skel_msg_set_available(true);
    dialog = window(500, 300, 699, 499, 0x1, WT_MODELESS_DIALOG);
    image = window(100, 300, 399, 599, 0x1, WT_PANEL_IMAGE);
    // Both windows get the handler under test, so what differs later comes from the window type
    // alone.
    for (Gvrwin* w : {image, dialog}) w->mPushEventHandler(skel_window_command_handler, nullptr, 0);
    // Makes image the main window, which decides what a close request turns into.
    gfx_set_main_window(image->win);
    // Cleared again so that nothing run while the windows were set up counts in a test.
    g_ran.clear();
  }
  std::vector<int> codes() {
    std::vector<int> v;
    for (const Ran& r : g_ran) v.push_back(r.code);
    return v;
  }
};

TEST_F(CommandHandler, KeysRunTheirBoundCommandsOrAreRefusedWithAReason) {
  wtest::DebugCapture debug;
  // Directs the keys that follow to the image window. No mouse command is assigned, so the click
  // itself runs nothing.
  plat::headless::click(screen_point(image, 10, 10));
  plat::headless::key('O', plat::mod::Control);                      // Ctrl+O: Open...
  plat::headless::key(plat::vk::F1 + 10, plat::mod::Control);        // Ctrl+F11: nothing bound
  plat::headless::key('1', plat::mod::Control);                      // greyed menu item
  plat::headless::key('1', plat::mod::Control | plat::mod::Shift | plat::mod::Alt);
  plat::headless::key('Z');                                          // not in the table
  settle();
  ASSERT_EQ(codes(), std::vector<int>{7502}) << debug.text();
  EXPECT_EQ(g_ran[0].origin, FUN_ORIGIN_MENU);
  EXPECT_EQ(g_ran[0].window, image);
  EXPECT_EQ(g_ran[0].extra, 4);
  std::string log = debug.text();
  for (const char* line : {"HA(): no funcode entered for key\n", "HA(): command not active\n",
                           "HA(): key not in table\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Five keys were pressed and one command ran; each of the other four gives a beep.
  EXPECT_EQ(commands.beeps, 4);

  // A panel window takes only keys of commands marked for any window.
  g_ran.clear();
  plat::headless::click(screen_point(dialog, 10, 10));
  plat::headless::key('O', plat::mod::Control);
  plat::headless::key(plat::vk::Escape);
  settle();
  // Ctrl+O is refused here because 7502 lacks the any-window flag, while Escape is bound to 2100,
  // which has it.
  EXPECT_EQ(codes(), std::vector<int>{2100});
  EXPECT_NE(debug.text().find("HA(): commands not accepted in this window\n"), std::string::npos);
}

TEST_F(CommandHandler, MouseButtonRunsItsAssignedCommandAtThePoint) {
  commands.mouse_code = 4001;
  plat::headless::click(screen_point(image, 30, 40));
  settle();
  ASSERT_EQ(codes(), std::vector<int>{4001});
  EXPECT_EQ(g_ran[0].origin, FUN_ORIGIN_MOUSE);
  // The click was given as a screen point and arrives relative to the window, as 30, 40 again.
  EXPECT_EQ(g_ran[0].x, 30);
  EXPECT_EQ(g_ran[0].y, 40);
  // Nothing in panel windows; a button of a non-document image window needs
  // a command marked for it.
  g_ran.clear();
  plat::headless::click(screen_point(dialog, 30, 40));
  settle();
  EXPECT_TRUE(g_ran.empty());
  Gvrwin* bkg = window(100, 50, 299, 249, 0x1, WT_BKGSUB_IMAGE);
  // The fixture installs the handler on its own two windows only, so this one needs it added.
  bkg->mPushEventHandler(skel_window_command_handler, nullptr, 0);
  plat::headless::click(screen_point(bkg, 5, 5));
  settle();
  EXPECT_TRUE(g_ran.empty());
  // The same click in the same window, now with a command that carries FUN_MOUSE_IMAGE1.
  commands.mouse_code = 4000;
  plat::headless::click(screen_point(bkg, 5, 5));
  settle();
  EXPECT_EQ(codes(), std::vector<int>{4000});
}

TEST_F(CommandHandler, MenuIdsAndProgramCommands) {
  plat::headless::menuCommand(image->win->handle, 7502);
  plat::headless::menuCommand(image->win->handle, 2144);  // greyed
  plat::headless::menuCommand(image->win->handle, 4001);  // no menu item: origin 3
  plat::headless::menuCommand(image->win->handle, 4004);  // assignable, no image open
  settle();
  EXPECT_EQ(codes(), (std::vector<int>{7502, 4001}));
  EXPECT_EQ(g_ran[0].origin, FUN_ORIGIN_MENU);
  // The origin comes from the menu lookup and not from the route: 4001 arrived as a menu id too,
  // but has no entry.
  EXPECT_EQ(g_ran[1].origin, FUN_ORIGIN_PROGRAM);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts[0].message, "This command is not active.");
  EXPECT_EQ(commands.alerts.back().message.rfind("This command requires an image.", 0), 0u);
  EXPECT_STREQ(skel_msg_text(), "There is no open image.");
  // The refused tool must not be left assigned to the mouse, or a later click would run it.
  EXPECT_EQ(commands.assigned, 0);

  // Secure Mode refuses at the menu, before anything is queued.
  app_flags_set(APP_SECURE_MODE);
  g_ran.clear();
  plat::headless::menuCommand(image->win->handle, 4003);
  settle();
  EXPECT_TRUE(g_ran.empty());
  EXPECT_EQ(commands.alerts.back().message, "'Invert' is not available.");
  app_flags_clear(APP_SECURE_MODE);

  // The program issues a command straight into the gate.
  EXPECT_EQ(fun_exec_at_centre(4001, 5, image), 0);
  EXPECT_EQ(g_ran.back().origin, FUN_ORIGIN_PROGRAM);
  // At the centre of the drawing area, 0 to 299 either way.
  EXPECT_EQ(g_ran.back().x, 149);
  // The last coordinate is halved, 299 / 2 = 149; halving the size of 300 would give 150.
  EXPECT_EQ(g_ran.back().y, 149);
}

// A tool chosen from a menu waits for a click in an image; the message line
// tells the user so, since nothing else happens yet.
TEST_F(CommandHandler, AnAssignableMenuCommandSaysThatItWaitsForAClick) {
  int shown = 0;
  commands.open_image = true;
  // The slot only has to be non-null for the window to count as showing an image, so the address
  // of a local will do.
  image->slots[1].item = reinterpret_cast<Wsitem*>(&shown);
  plat::headless::menuCommand(image->win->handle, 4004);
  settle();
  // Emptied before the window is torn down, because the pointer leads to no real item.
  image->slots[1].item = nullptr;
  EXPECT_TRUE(g_ran.empty());
  // The code is stored for the mouse and not run, which is why the log above is empty.
  EXPECT_EQ(commands.assigned, 4004);
  EXPECT_STREQ(skel_msg_text(), "Click in an image to use \"Zoom Tool\".");
}

// A palette item is done once its guide was asked for, in either mode, even
// when there was no guide to open: no command, no needs-an-image alert.
TEST_F(CommandHandler, PaletteItemsOpenTheirGuideInEitherMode) {
  for (bool mouse_config : {false, true}) {
    SCOPED_TRACE(mouse_config ? "mouse configuration" : "normal");
    if (mouse_config) app_flags_set(APP_MOUSE_CONFIG);
    // The lists live in the fixture, so without this the second round would see the entries of the
    // first.
    commands.alerts.clear();
    commands.guides.clear();
    g_ran.clear();
    plat::headless::menuCommand(image->win->handle, 4005);
    settle();
    app_flags_clear(APP_MOUSE_CONFIG);
    EXPECT_EQ(commands.guides, std::vector<int32_t>{4005});
    EXPECT_TRUE(g_ran.empty());
    // The streamed message is evaluated only when the check fails, so alerts[0] is not read from
    // an empty list.
    EXPECT_TRUE(commands.alerts.empty()) << commands.alerts[0].message;
    bool assign, run, guide;
    MenuItemInfo item = commands.menu[4005];
    if (mouse_config) app_flags_set(APP_MOUSE_CONFIG);
    // Asks the decision function directly, with the mode set again since it was cleared above. It
    // gives the window back and sets exactly one of the three outputs, guide.
    EXPECT_EQ(skel_command_needs_image(image, 4005, &item, false, &assign, &run, &guide), image);
    app_flags_clear(APP_MOUSE_CONFIG);
    EXPECT_TRUE(guide);
    EXPECT_FALSE(assign || run);
  }
}

// A window deleted with a veto in place leaves none behind for a window
// made later at the same address.
TEST_F(CommandHandler, AWindowsVetoGoesWithTheWindow) {
  // Building both windows in the same storage guarantees the equal address, which the heap would
  // give only by chance.
  alignas(Gvrwin) unsigned char storage[sizeof(Gvrwin)];
  Imgbox box{{10, 10}, {109, 109}};
  Gvrwin* first = new (storage) Gvrwin("first", &box, 0x1, WT_PANEL_IMAGE);
  fun_set_window_callback(first, [](CommandRecord*, void*) { return -1; }, nullptr);
  EXPECT_EQ(fun_exec_cmd(7502, first, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr), -1);
  // The storage is not from new, so the destructor is called by hand; it is what must take the
  // veto away.
  first->~Gvrwin();
  Gvrwin* second = new (storage) Gvrwin("second", &box, 0x1, WT_PANEL_IMAGE);
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  // Were callbacks still found by the old address, this would give -1 as the first window did.
  EXPECT_EQ(fun_exec_cmd(7502, second, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr), 0);
  EXPECT_EQ(codes(), std::vector<int>{7502});
  second->~Gvrwin();
}

TEST_F(CommandHandler, CloseGivesExitForTheMainWindowAndCloseElsewhere) {
  plat::headless::close(image->win->handle);
  plat::headless::close(dialog->win->handle);
  settle();
  ASSERT_EQ(codes(), (std::vector<int>{7561, 7540}));
  // The second command also names the window that was asked to close, not the main one.
  EXPECT_EQ(g_ran[1].window, dialog);
}

TEST_F(CommandHandler, AFailingHandlerAlertsAndTheProgramGoesOn) {
  plat::headless::menuCommand(image->win->handle, 4002);
  plat::headless::menuCommand(image->win->handle, 4001);
  settle();
  // Both ids were sent before anything was handled, so 4001 shows that the exception did not stop
  // the commands behind it.
  EXPECT_EQ(codes(), (std::vector<int>{4002, 4001}));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message.rfind("An internal software error has occurred!", 0), 0u);
  EXPECT_EQ(commands.alerts[0].detail, "handler failed");
}

TEST_F(CommandHandler, LockedWhileAModalCommandRuns) {
  wtest::DebugCapture debug;
  // Raises the modal state by hand, so the lock is tested without a handler running.
  fun_modal_state(1, true);
  plat::headless::key('O', plat::mod::Control);
  plat::headless::menuCommand(image->win->handle, 7502);
  settle();
  EXPECT_TRUE(g_ran.empty());
  EXPECT_NE(debug.text().find("HA(): command locked\n"), std::string::npos);
  // The state belongs to the gate and not to the fixture, so it is lowered again for the tests
  // that follow.
  fun_modal_state(0, false);
}

}  // namespace

TEST_F(CommandHandler, FrameButtonZoomsToTheScreenAndBack) {
  Imgbox before = image->win->screen_box;
  Imgbox insets{};
  gfx_frame_insets(&insets, image->win->open_flags);
  plat::Size screen = plat::screenSize();
  // The box leaves room for the window frame on each side. Coordinates are inclusive, hence the 1
  // taken off the width.
  Imgbox full{{insets.first.x, insets.first.y},
              {screen.width - insets.last.x - 1, screen.height - insets.last.y - 29}};
  HandlerEntry entry(skel_window_command_handler, nullptr, 0);
  PanelEvent e{};
  e.type = PE_FRAME_BUTTON;
  e.window = image;

  // Called directly with a hand-made event, so the effect is there at once and no settling is
  // needed.
  skel_window_command_handler(&e, &entry);
  EXPECT_TRUE(box_equal(image->win->screen_box, full));
  ImgState st;
  ASSERT_TRUE(commands.mSlotImgState(image, &st));
  EXPECT_TRUE(st.state & IMG_STATE_ZOOMED);
  // The box from before the zoom is kept in the slot's state, where the second press finds it.
  EXPECT_TRUE(box_equal(st.out, before));

  skel_window_command_handler(&e, &entry);
  EXPECT_TRUE(box_equal(image->win->screen_box, before));
  ASSERT_TRUE(commands.mSlotImgState(image, &st));
  EXPECT_FALSE(st.state & IMG_STATE_ZOOMED);

  // With an input box the zoomed box takes its aspect (here 1:2, tall),
  // its top-left corner kept.
  st.mSetIn({{0, 0}, {99, 199}});
  // st is a copy, so the new input box takes effect only once it is written back.
  commands.mSetSlotImgState(image, st);
  skel_toggle_zoom(image);
  const Imgbox& z = image->win->screen_box;
  int h = full.last.y - full.first.y + 1;
  EXPECT_EQ(z.first.x, full.first.x);
  EXPECT_EQ(z.last.y, full.last.y);
  EXPECT_EQ(z.last.y - z.first.y + 1, h);
  // The input box is 100 by 200, so at full height h the width is h / 2, rounded down when h is
  // odd.
  EXPECT_EQ(z.last.x - z.first.x + 1, h / 2);
}
