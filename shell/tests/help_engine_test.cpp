// Help pages and the maker's page opened with the desktop's opener: a
// stand-in opener records what it was given, word for word.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>
#include <thread>

#include "shell/help_engine.h"
#include "shell/install_paths.h"
#include "shell/main_header.h"
#include "shell/tests/prefs_fixture.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"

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

// The viewer as a user's machine has it: xdg-open found on PATH, another
// program named by the preference, an xdg-open that finds no browser (it
// ends with status 3 at once), and no viewer at all. Each viewer notes the
// page it was given in a file named after itself.
TEST_F(Help, TheViewerIsFoundOnThePathOrNamedByThePreferenceAndAFailureIsAnAlert) {
  struct Viewer {
    const char* name;
    int status;
  };
  struct Case {
    const char* what;
    std::vector<Viewer> on_path;
    const char* setting;
    const char* opened_by;  // null: nothing opened
    const char* detail;     // the alert's detail, null for none
  };
  const Case cases[] = {
      {"xdg-open on PATH", {{"xdg-open", 0}}, "", "xdg-open", nullptr},
      {"the preference's viewer", {{"xdg-open", 0}, {"page-viewer", 0}}, "page-viewer", "page-viewer", nullptr},
      {"no browser for xdg-open", {{"xdg-open", 3}}, "", "xdg-open", "\"xdg-open\" could not show"},
      {"no viewer", {}, "", nullptr, "\"xdg-open\" cannot be started: "},
  };
  const std::string page = tmp_.write("inst/bin/help/7502.html", "<p>Open</p>\n");
  shell_set_opener("");
  ScopedEnv env("GELVARA_OPENER", std::nullopt);
  wtest::FakeShell shell;
  app_set_shell(&shell);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bin = tmp_.mkdir("path" + std::to_string(++n));
    for (const Viewer& v : c.on_path) {
      const std::string script = tmp_.write("path" + std::to_string(n) + "/" + v.name,
                                            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + bin + "/" + v.name +
                                                ".opened'\nexit " + std::to_string(v.status) + "\n");
      ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    }
    ScopedEnv path("PATH", bin);
    shell.prefs[SHELL_VIEWER_SETTING] = c.setting;
    commands_.alerts.clear();
    EXPECT_EQ(help_engine_get()->mShowTopic(7502), c.detail ? 0 : 1);
    for (const Viewer& v : c.on_path)
      EXPECT_EQ(read_file_text(bin + "/" + v.name + ".opened"),
                c.opened_by && std::string(v.name) == c.opened_by ? page + "\n" : "")
          << v.name;
    if (!c.detail) {
      EXPECT_TRUE(commands_.alerts.empty()) << commands_.alerts[0];
      continue;
    }
    ASSERT_EQ(commands_.alerts.size(), 1u);
    const std::string expected = std::string("The help cannot be shown.|") + c.detail;
    EXPECT_EQ(commands_.alerts[0].rfind(expected, 0), 0u) << commands_.alerts[0];
  }
  app_set_shell(nullptr);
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
