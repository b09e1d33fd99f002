// The Preferences dialog on a real X server under a window manager: it
// opens from its command, takes a new temporary folder typed into the Paths
// tab and saves it. Screenshots: prefs_dialog_x11_open.png (the dialog as it
// opens), prefs_dialog_x11_paths.png (the Paths tab with the new folder).
#include <string>

#include "shell/mouse_prefs.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/file_text.h"
#include "testing/panel_x11_fixture.h"

namespace {

// The dialog's world set up inside the X11 fixture and always taken down.
struct PrefsWorldScope : prefs_dialog_test::PrefsWorld {
  PrefsWorldScope() { set_up(); }
  ~PrefsWorldScope() { tear_down(); }
};

}  // namespace

TEST_F(X11Test, PreferencesDialogChangesAPathAndSaves) {
  GV_SKIP_WITHOUT_X11();
  PrefsWorldScope world;
  CSkelParamPrefs* d = world.open();
  ASSERT_NE(d, nullptr);
  serve(600);
  plat::Surface opened = screenshot("prefs_dialog_x11_open");
  EXPECT_GT(opened.width(), 0);

  PrefsWorldScope::show_tab(d, PREFS_TAB_PATHS);
  std::string folder = world.tmp_.mkdir("scratch on x11");
  PrefsWorldScope::type(d, PREFS_TMP_TEXT, folder);
  serve(400);
  screenshot("prefs_dialog_x11_paths");
  EXPECT_EQ(std::string(d->mEdited().paths.tmp_path), folder);

  EXPECT_FALSE(PrefsWorldScope::press(d, PREFS_OK)) << "OK closes the dialog";
  serve(200);
  EXPECT_EQ(std::string(user_preferences().paths.tmp_path), folder);
  std::string files = read_file_text(world.user_file()) + read_file_text(world.install_file());
  EXPECT_NE(files.find("tmp path = " + folder + "\n"), std::string::npos);
}

// prefs_dialog_x11_cutter.png: the Spot Cutter tab with a cutter chosen;
// prefs_mouse_x11.png: the Mouse Preferences panel for three buttons.
TEST_F(X11Test, SpotCutterTabAndMousePreferencesPanel) {
  GV_SKIP_WITHOUT_X11();
  PrefsWorldScope world;
  CSkelParamPrefs* d = world.open();
  ASSERT_NE(d, nullptr);
  PrefsWorldScope::show_tab(d, PREFS_TAB_CUTTER);
  PrefsWorldScope::press(d, PREFS_CUTTER_KARVOSTA_PLUS);
  serve(500);
  screenshot("prefs_dialog_x11_cutter");
  EXPECT_TRUE(d->mIsEnabled(PREFS_CUTTER_SETUP));
  EXPECT_FALSE(PrefsWorldScope::press(d, PREFS_CANCEL));

  world.add_commands({{2100, "Erase Spots"}, {2200, "Zoom In"}});
  mouse_reset();
  user_preferences().mouse.mouse_buttons = 3;
  mouse_assign_command(0, 2100);
  mouse_assign_command(2, 2200);
  mouse_store_group(1);
  ASSERT_EQ(mouse_prefs_open(nullptr), 0);
  ASSERT_NE(mouse_prefs_panel(), nullptr);
  serve(500);
  screenshot("prefs_mouse_x11");
  delete mouse_prefs_panel();
  mouse_reset();
}
