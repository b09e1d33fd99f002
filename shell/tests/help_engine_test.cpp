// Help pages and the maker's page opened with the desktop's opener: a
// stand-in opener records what it was given, word for word.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/help_engine.h"
#include "shell/install_paths.h"
#include "shell/main_header.h"
#include "shell/tests/prefs_fixture.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "window/services/command_services.h"

namespace {

class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    app_set_commands(&commands_);
    install_paths().bin_dir = tmp_.mkdir("inst/bin");
    tmp_.mkdir("inst/bin/help");
    record_ = tmp_.path("opened.txt");
    // Each argument on a line of its own.
    opener_ = tmp_.write("opener", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record_ + "'\n");
    ASSERT_EQ(::chmod(opener_.c_str(), 0755), 0);
    shell_set_opener(opener_);
  }
  void TearDown() override {
    help_engine_release();
    shell_set_opener("");
    logo_set_maker_page("");
    prefs_free_paths();
    app_set_commands(nullptr);
  }
  // What the opener was given, once it has written it.
  std::string opened() {
    for (int i = 0; i < 200 && read_file_text(record_).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file_text(record_);
  }
  TempDir tmp_{"help"};
  prefs_test::RecordingCommands commands_;
  std::string record_, opener_;
};

TEST_F(Help, ATopicOpensItsPageAndTheContentsTheirs) {
  std::string page = tmp_.write("inst/bin/help/4711.html", "<p>Spots</p>\n");
  CHelp::CHelpEngine* engine = help_engine_get();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->mShowTopic(4711), 1);
  EXPECT_EQ(opened(), page + "\n");
  EXPECT_TRUE(commands_.alerts.empty());
}

TEST_F(Help, AMissingPageGivesAnAlertNamingTheTopic) {
  CHelp::CHelpEngine* engine = help_engine_get();
  EXPECT_EQ(engine->mShowTopic(12), 0);
  EXPECT_EQ(engine->mShowContents(), 0);
  EXPECT_EQ(commands_.alerts,
            (std::vector<std::string>{"There is no help for topic 12.|" + tmp_.path("inst/bin/help/12.html"),
                                      "There is no help for the contents.|" + tmp_.path("inst/bin/help/index.html")}));
  EXPECT_EQ(read_file_text(record_), "") << "nothing was opened";
}

TEST_F(Help, TwoRequestsUseOneEngineAndAnUnknownBinDirectoryStaysUnknown) {
  prefs_free_paths();
  CHelp::CHelpEngine* first = help_engine_get();
  EXPECT_EQ(first->mHelpPath(), "");
  install_paths().bin_dir = tmp_.path("inst/bin");
  CHelp::CHelpEngine* second = help_engine_get();
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->mHelpPath(), "") << "fixed at creation";
  EXPECT_EQ(second->mShowTopic(3), 0);
  EXPECT_EQ(commands_.alerts, std::vector<std::string>{"There is no help for topic 3.|"});
  help_engine_release();
  EXPECT_EQ(help_engine_get()->mHelpPath(), tmp_.path("inst/bin/help"));
}

// The page's name reaches the opener as one argument: blanks, quotes and a
// shell's special characters do nothing.
TEST_F(Help, TheOpenerGetsThePageAsOneArgumentWithoutAShell) {
  logo_set_maker_page("https://example.org/a b;touch '" + tmp_.path("pwned") + "'&x=$(id)");
  EXPECT_TRUE(logo_open_maker_page());
  EXPECT_EQ(opened(), logo_maker_page() + "\n");
  EXPECT_FALSE(tmp_.exists("pwned"));
}

TEST_F(Help, AnOpenerThatCannotStartIsReported) {
  shell_set_opener(tmp_.path("no such opener"));
  EXPECT_FALSE(logo_open_maker_page());
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].rfind("Error launching browser|\"" + tmp_.path("no such opener") + "\" cannot be started: ", 0), 0u)
      << commands_.alerts[0];
  std::string page = tmp_.write("inst/bin/help/index.html", "<p>Contents</p>\n");
  EXPECT_EQ(help_engine_get()->mShowContents(), 0);
  ASSERT_EQ(commands_.alerts.size(), 2u);
  EXPECT_EQ(commands_.alerts[1].rfind("The help cannot be shown.|", 0), 0u) << commands_.alerts[1];
}

TEST(Opener, IsXdgOpenUnlessTheEnvironmentOrTheProgramNamesAnother) {
  ScopedEnv env("GELVARA_OPENER", std::nullopt);
  EXPECT_EQ(shell_opener(), "xdg-open");
  env.set("/usr/local/bin/my-opener");
  EXPECT_EQ(shell_opener(), "/usr/local/bin/my-opener");
  shell_set_opener("/opt/other");
  EXPECT_EQ(shell_opener(), "/opt/other");
  // What a caller holds stays what it was told, whatever is asked later.
  const std::string& held = shell_opener();
  shell_set_opener("");
  env.set("/usr/bin/later-opener");
  EXPECT_EQ(shell_opener(), "/usr/bin/later-opener");
  EXPECT_EQ(held, "/opt/other");
}

}  // namespace
