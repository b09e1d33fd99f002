// The mouse bar on a real X server. Screenshot mouse_bar_x11.png: a window
// with the bar along its bottom, three cells at the right ("Erase Spots",
// "Zoom In" drawn as running, "Outline") and an error on the message line.
#include "shell/mouse_bar.h"
#include "shell/mouse_buttons.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/panel_x11_fixture.h"
#include "window/commands/app_flags.h"
#include "window/commands/message_line.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_types.h"

namespace {

struct MouseBarWorld : prefs_dialog_test::PrefsWorld {
  MouseBarWorld() { set_up(); }
  ~MouseBarWorld() {
    mouse_reset();
    app_flags_reset();
    skel_msg_reset();
    tear_down();
  }
};

}  // namespace

TEST_F(X11Test, MouseBarShowsTheRowsCommands) {
  GV_SKIP_WITHOUT_X11();
  MouseBarWorld world;
  world.add_commands({{2100, "Erase Spots"}, {2200, "Zoom In"}, {2300, "Outline"}});
  mouse_reset();
  app_flags_set(APP_MOUSE_CONFIG);
  user_preferences().mouse.mouse_buttons = 3;
  Imgbox box{{100, 300}, {799, 379}};
  auto parent = std::make_unique<Gvrwin>("Mouse bar", &box, 0x1, WT_PANEL_GRAPHICS);
  ASSERT_NE(parent->win, nullptr);
  serve(300);
  mouse_bar_install(nullptr, nullptr);
  ASSERT_NE(mouse_bar_open_window(parent.get(), MOUSE_BAR_HEIGHT), nullptr);
  mouse_assign_command(0, 2100);
  mouse_assign_command(1, 2200);
  mouse_assign_command(2, 2300);
  skel_msg_set_available(true);
  skel_show_msg("Something went wrong", MSG_ERROR);
  mouse_highlight_command(2200, true);
  serve(400);
  plat::Surface shot = screenshot("mouse_bar_x11");
  EXPECT_GT(shot.width(), 0);
  mouse_reset();
}
