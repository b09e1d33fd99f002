// The program's start with the shell's preferences registered: the window
// layer reads its keys from the preference files of a temporary
// installation, and a missing installation ends the start with the
// failure status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/file_utils.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "shell/main_header.h"
#include "shell/shell_registration.h"
#include "shell/tests/prefs_fixture.h"
#include "window/graphics/fonts.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/startup/layer_reset.h"
#include "window/startup/startup.h"
#include "shell/mouse_bar.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/color_table.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/program_window.h"
#include "window/windows/window_registry.h"
#include "platform/window.h"

namespace {

using prefs_test::error_box_texts;

class ProgramStart : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    plat::headless::install({1280, 1024});
    static bool pinned = false;
    if (!pinned) plat::pinFontConfiguration();
    pinned = true;
    if (!gfx_fonts_ready()) initialize_fonts();
    skel_set_instance_directory(tmp_.mkdir("run"));
    prefs_install_services();
    shell_install_services();
  }
  void TearDown() override {
    skel_reset_window_layer();
    app_set_shell(nullptr);
    app_set_startup(nullptr);
    PrefsFixture::TearDown();
  }
};

TEST_F(ProgramStart, TheWindowLayerReadsTheUsersPreferences) {
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg",
             "command audit = 1\nautostart wizard = 0\nauto_quick_guide = 0\n#End.\n");
  plat::headless::key('Q', plat::mod::Control);
  ASSERT_EQ(skel_main({}), 0) << testing::PrintToString(error_box_texts());
  EXPECT_EQ(skel_exit_status(), 0);
  EXPECT_EQ(app_shell().mConfigString("command audit"), "1");
  // The command trace went into the temporary folder the start-up settled.
  EXPECT_TRUE(file_exists((shared() + "/tmp/audit.lrs").c_str()));
}

// A first start with every preference at its default greets the user with
// no message: the new-experiment wizard the preferences ask for is not part
// of this build and, started by the program, stays quiet.
TEST_F(ProgramStart, AFirstStartWithTheDefaultsShowsNoMessage) {
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg", "auto_quick_guide = 0\n#End.\n");
  plat::headless::clearMessageBoxes();
  plat::headless::key('Q', plat::mod::Control);
  ASSERT_EQ(skel_main({}), 0) << testing::PrintToString(error_box_texts());
  EXPECT_EQ(app_shell().mConfigString("autostart wizard"), "1");
  std::vector<std::string> shown;
  for (const plat::headless::MessageBoxRecord& m : plat::headless::messageBoxes()) shown.push_back(m.text);
  EXPECT_EQ(shown, std::vector<std::string>{});
}

TEST_F(ProgramStart, WithoutItsInstallationTheProgramDoesNotStart) {
  ASSERT_EQ(rmdir(tmp_.path("inst/bin").c_str()), 0);
  EXPECT_EQ(skel_main({}), -1);
  EXPECT_EQ(skel_exit_status(), SKEL_EXIT_REFUSED);
  EXPECT_EQ(error_box_texts(), std::vector<std::string>{"\nRequired path '" + inst_ + "/bin' does not exist.\n"});
}

}  // namespace

namespace {

// The scratch file cannot be made where the temporary folder points (a file
// system that takes no files): the start stops, and the next start tries the
// smallest large-block area.
TEST_F(ProgramStart, ALargeBlockAreaThatCannotBeSetUpLowersItsSizeForTheNextStart) {
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg", "tmp path = /proc\nqvm bytes = 209715200\n#End.\n");
  EXPECT_EQ(skel_main({}), -1);
  EXPECT_EQ(skel_exit_status(), SKEL_EXIT_REFUSED);
  EXPECT_NE(read_file_text(user() + "/lab1_gelvara.cfg").find("\nqvm bytes = 104857600\n"), std::string::npos);
  EXPECT_NE(read_file_text(user() + "/lab1_gelvara.cfg").find("\ntmp path = /proc\n"), std::string::npos);
}


// The program window's bottom bar: opened at start-up along the bottom edge
// of the program window's client area, below the header band and clear of
// where document windows are cascaded, kept there when the window changes
// size or reaches below the screen; the texts written to the message line are drawn in it, and a
// command the user starts from a menu clears the line.
TEST_F(ProgramStart, TheMessageLineIsOnTheProgramWindowsBottomEdge) {
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg", "autostart wizard = 0\nauto_quick_guide = 0\n#End.\n");
  auto bar_fits = [](const char* when) {
    Gvrwin* program = skel_program_window();
    Gvrwin* bar = mouse_bar_window();
    ASSERT_TRUE(program && program->win) << when;
    ASSERT_TRUE(bar && bar->win) << when << ": no bar";
    const Imgbox& client = program->win->screen_box;
    const Imgbox& b = bar->win->screen_box;
    EXPECT_EQ(b.first.x, client.first.x) << when;
    EXPECT_EQ(b.last.x, client.last.x) << when << ": as wide as the program window";
    // On the bottom edge, or on the screen's lowest row where the edge lies
    // below the screen.
    EXPECT_EQ(b.first.y, std::max(client.first.y, 0)) << when << ": on the bottom edge";
    EXPECT_LE(b.last.y, client.last.y) << when;
    EXPECT_EQ(b.last.y - b.first.y + 1, MOUSE_BAR_HEIGHT) << when;
    EXPECT_TRUE(plat::isVisible(bar->win->handle)) << when;
    Gvrwin* header = skel_header_window();
    ASSERT_TRUE(header && header->win);
    EXPECT_LT(b.last.y, header->win->screen_box.first.y) << when << ": the bar covers the header band";
    EXPECT_EQ(mouse_bar_current_layout().width, b.last.x - b.first.x + 1) << when << ": laid out at its width";
  };
  // The ink of the message line's part of the bar: the pixels of its text,
  // drawn smooth in near-black on the bar's light grey.
  constexpr int kTextInk = 3 * 96;
  auto message_ink = [] {
    Gvrwin* bar = mouse_bar_window();
    plat::Surface pixels = plat::headless::windowPixels(bar->win->handle);
    const Imgbox& m = mouse_bar_current_layout().message;
    int dark = 0;
    for (int y = 2; y < MOUSE_BAR_HEIGHT - 2; ++y)
      for (int x = m.first.x + 2; x < m.last.x - 1; ++x)
        if (const plat::Rgb c = pixels.pixel(x, y, *gfx_palette()); c.r + c.g + c.b < kTextInk) ++dark;
    return dark;
  };
  bool ran = false;
  plat::headless::call([&] {
    ran = true;
    bar_fits("at start-up");
    EXPECT_TRUE(skel_msg_available());
    EXPECT_EQ(message_ink(), 0) << "the line starts empty";
    // Cascaded document windows leave the bar in sight.
    for (int i = 0; i < 3; ++i) {
      Gvrwin* doc = gvrwin_new_document(("doc" + std::to_string(i)).c_str(), nullptr);
      ASSERT_TRUE(doc && doc->win);
      EXPECT_GT(doc->win->outer_screen_box.first.y, mouse_bar_window()->win->screen_box.last.y)
          << "document " << i << " covers the bar";
      gfx_unregister_window(doc);
      delete doc;
    }
    skel_msg("7 spots detected.");
  });
  plat::headless::call([&] {
    EXPECT_STREQ(skel_msg_text(), "7 spots detected.");
    EXPECT_GT(message_ink(), 20) << "the text is drawn in the bar";
    // The user makes the program window smaller: the bar follows its edge.
    plat::headless::userMoveResize(skel_program_window()->win->handle, {100, 80, 900, 700});
  });
  plat::headless::call([&] {
    bar_fits("after a resize");
    EXPECT_GT(message_ink(), 20) << "the text is drawn again at the new width";
    // Moved partly below the screen (as a window manager's frame may push
    // it), the window keeps its bar in sight.
    plat::setWindowPos(skel_program_window()->win->handle, plat::ZPlace::Top, nullptr, 100, 600, 800, 700,
                       plat::swp::NoZOrder | plat::swp::NoActivate);
  });
  plat::headless::call([&] {
    ASSERT_LT(skel_program_window()->win->screen_box.first.y, 0) << "the window reaches below the screen";
    bar_fits("below the screen's edge");
    EXPECT_GT(message_ink(), 20);
    fun_queue_cmd(CMD_CLOSE_ALL, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    fun_run_queue();
    EXPECT_EQ(skel_msg_text() ? std::string(skel_msg_text()) : "", "") << "a menu command clears the line";
    EXPECT_EQ(message_ink(), 0);
  });
  plat::headless::key('Q', plat::mod::Control);
  ASSERT_EQ(skel_main({}), 0) << testing::PrintToString(error_box_texts());
  EXPECT_TRUE(ran);
  EXPECT_EQ(mouse_bar_window(), nullptr) << "the bar went with the program window";
  EXPECT_FALSE(skel_msg_available()) << "the message line went with it";
}
}  // namespace
