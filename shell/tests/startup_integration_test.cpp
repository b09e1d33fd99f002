// The program's start with the shell's preferences registered: the window
// layer reads its keys from the preference files of a temporary
// installation, and a missing installation ends the start with the
// failure status.
#include <gtest/gtest.h>

#include <string>

#include "foundation/file_utils.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "shell/tests/prefs_fixture.h"
#include "window/graphics/fonts.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/startup/layer_reset.h"
#include "window/startup/startup.h"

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

}  // namespace
