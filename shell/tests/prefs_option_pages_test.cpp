// The shell's own pages of the Preferences dialog: the web service's URL
// split into its parts and joined again, "Test..." with no client, the
// memory allowance's range and the experiment name prefix and sequence.
#include "shell/prefs_option_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "shell/preferences.h"
#include "shell/prefs_pages.h"
#include "window/services/shell_services.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/window_fixture.h"
#include "window/commands/sequence_files.h"
#include "window/panels/panel_element_state.h"

namespace {

using prefs_dialog_test::PrefsWorld;

// Drives the option pages through the dialog's own panel: a test opens the dialog, shows a tab,
// types or presses, and looks at the working copy in mEdited(). OK carries that copy into
// user_preferences(), so the checks after it read the saved side. Refused input is seen as an
// alert recorded in commands.alerts beside an unchanged value. The URL splitter and joiner are
// also tested alone, without a window. The fixture needs the window set up before the preferences'
// folders, and the pages added before a dialog opens.
class PrefsOptionPages : public WindowTest, public PrefsWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    // The experiment naming's files go to the preferences' local folder,
    // which is the test's.
    app_set_shell(&prefs_shell_services());
    prefs_add_shell_pages();
  }
  void TearDown() override {
    tear_down();
    app_set_shell(nullptr);
    // The service page's test installs a tester and begins by relying on there being none, so it
    // is removed here.
    prefs_set_service_tester(nullptr);
    prefs_pages_reset();
    panel_base_reset();
    WindowTest::TearDown();
  }
  // The text an element now shows, with a null text read as empty. The element must be in the
  // dialog's record, because the result of the lookup is used directly.
  static std::string shown(CSkelParamPrefs* d, int32_t ident) {
    const char* t = panel_find_pel(d->mGetRecord(), ident)->text;
    return t ? t : "";
  }
};

TEST(ServiceUrl, SplitsIntoHostPortAndPathAndJoinsBack) {
  struct Case {
    const char* url;
    bool split;
    ServiceUrl parts;
    const char* joined;
  };
  const Case cases[] = {
      {"http://ids.lab:8080/Ambrova/Id.asmx", true, {"ids.lab", "8080", "/Ambrova/Id.asmx"},
       "http://ids.lab:8080/Ambrova/Id.asmx"},
      {"http://ids.lab/Ambrova/Id.asmx", true, {"ids.lab", "80", "/Ambrova/Id.asmx"}, "http://ids.lab/Ambrova/Id.asmx"},
      {"http://ids.lab:80/x", true, {"ids.lab", "80", "/x"}, "http://ids.lab/x"},
      {"http://ids.lab", true, {"ids.lab", "80", ""}, "http://ids.lab"},
      // A colon in the path names no port.
      {"http://ids.lab/a:b", true, {"ids.lab", "80", "/a:b"}, "http://ids.lab/a:b"},
      {"ids.lab/x", false, {"keep", "1", "/keep"}, nullptr},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a refused URL, such as "ids.lab/x" without its scheme, can be seen
    // to leave all three parts alone.
    ServiceUrl got{"keep", "1", "/keep"};
    EXPECT_EQ(prefs_split_service_url(c.url, &got), c.split) << c.url;
    EXPECT_EQ(got.host, c.parts.host) << c.url;
    EXPECT_EQ(got.port, c.parts.port) << c.url;
    EXPECT_EQ(got.path, c.parts.path) << c.url;
    if (c.joined) {
      EXPECT_EQ(prefs_join_service_url(got), c.joined) << c.url;
    }
  }
  // Overlong parts are cut and not refused: 300 characters of host and 301 of path, slash
  // included, each come back as 256.
  ServiceUrl longest;
  ASSERT_TRUE(prefs_split_service_url(("http://" + std::string(300, 'h') + "/" + std::string(300, 'p')).c_str(),
                                      &longest));
  EXPECT_EQ(longest.host.size(), 256u);
  EXPECT_EQ(longest.path.size(), 256u);
}

TEST_F(PrefsOptionPages, TheServicePageStoresTheUrlsPartsAndTestsWithoutAClient) {
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_AMBROVA);
  EXPECT_EQ(shown(d, PREFS_AMBROVA_URL), "http://localhost/AmbrovaWebServices/Identifier.asmx");
  EXPECT_FALSE(d->mIsEnabled(PREFS_AMBROVA_TEST)) << "enabled with the commands";
  // The element is switched on first and then pressed; the preference is checked only after both
  // steps.
  panel_set_element_on(d->mGetRecord(), PREFS_AMBROVA_ENABLE, true, false, false);
  press(d, PREFS_AMBROVA_ENABLE);
  EXPECT_TRUE(d->mEdited().app.enable_ambrova);
  EXPECT_TRUE(d->mIsEnabled(PREFS_AMBROVA_TEST));
  type(d, PREFS_AMBROVA_URL, "http://ids.lab:8080/svc");
  EXPECT_STREQ(d->mEdited().server.ambrv_server_host, "ids.lab");
  EXPECT_STREQ(d->mEdited().server.ambrv_server_port, "8080");
  EXPECT_STREQ(d->mEdited().server.ambrv_http_request_uri, "/svc");
  // With no tester installed the button can only report failure; the alert has no detail, so its
  // record ends in the bare "|".
  press(d, PREFS_AMBROVA_TEST);
  EXPECT_EQ(commands.alerts.back(), std::string(PREFS_TEST_FAILED) + "|");

  // Static, so that the lambda below can reach it without a capture; cleared because a static
  // would keep its entries if the test ran twice in one process.
  static std::vector<ServiceTestRequest> asked;
  asked.clear();
  prefs_set_service_tester([](const ServiceTestRequest& r) { asked.push_back(r); });
  press(d, PREFS_AMBROVA_TEST);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].host + ":" + asked[0].port + asked[0].path, "ids.lab:8080/svc");
  EXPECT_EQ(asked[0].service_name, "ProcessRequest");
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_STREQ(user_preferences().server.ambrv_server_port, "8080");
}

TEST_F(PrefsOptionPages, TheMemoryAllowanceIsHeldTo100To2047Megabytes) {
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_MISC);
  struct Case {
    const char* typed;
    int32_t bytes;  // 0: refused
  };
  // A plain number counts as megabytes, so "512" is 512 * 1048576 = 536870912, and "204800K" is
  // 200 MB. The top value, 2047M, still fits a signed 32-bit count of bytes, while 2048M would be
  // 2147483648, one too many.
  const Case cases[] = {{"99M", 0},         {"2048M", 0},         {"100M", 104857600}, {"2047M", 2146435072},
                        {"512", 536870912}, {"204800K", 209715200}, {"", 0},           {"-5", 0}};
  for (const Case& c : cases) {
    // Read afresh for each case, since an accepted value becomes the one the next refusal must
    // keep: the empty text has to leave the 209715200 of "204800K".
    const int32_t before = d->mEdited().app.qvm_bytes;
    commands.alerts.clear();
    type(d, PREFS_MISC_MEMORY, c.typed);
    if (c.bytes) {
      EXPECT_EQ(d->mEdited().app.qvm_bytes, c.bytes) << c.typed;
      EXPECT_TRUE(commands.alerts.empty()) << c.typed;
    } else {
      EXPECT_EQ(d->mEdited().app.qvm_bytes, before) << c.typed;
      EXPECT_EQ(commands.alerts, (std::vector<std::string>{"Bad value.|Values are from 100 to 2047 MB."})) << c.typed;
    }
  }
  press(d, PREFS_CANCEL);
}

TEST_F(PrefsOptionPages, ThePrefixTakesNoSignsAndTheSequenceNoNegativeNumber) {
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_APPLICATION);
  EXPECT_EQ(shown(d, PREFS_NAMING_PREFIX), PREFS_DEFAULT_PREFIX);
  // This accepted prefix is the value that each refused one below must fall back to, both in the
  // dialog's data and on the screen.
  type(d, PREFS_NAMING_PREFIX, "Liver");
  EXPECT_EQ(d->mNodeId(), "Liver");
  for (const char* bad : {"Li/ver", "a\\b", "x?", "q\"", "semi;"}) {
    commands.alerts.clear();
    type(d, PREFS_NAMING_PREFIX, bad);
    EXPECT_EQ(commands.alerts, (std::vector<std::string>{"Bad value.|Please enter letters only."})) << bad;
    EXPECT_EQ(d->mNodeId(), "Liver") << bad;
    EXPECT_EQ(shown(d, PREFS_NAMING_PREFIX), "Liver") << bad;
  }
  // "12x" shows that a number with something after it is refused whole, not read as 12.
  for (const char* bad : {"-3", "", "12x"}) {
    commands.alerts.clear();
    type(d, PREFS_NAMING_SEQUENCE, bad);
    EXPECT_EQ(commands.alerts, (std::vector<std::string>{"Bad value.|Please enter a non-negative number."})) << bad;
  }
  type(d, PREFS_NAMING_SEQUENCE, "42");
  EXPECT_EQ(d->mSequence(), 42);
  EXPECT_EQ(shown(d, PREFS_NAMING_SEQUENCE), "00042");
  panel_set_element_on(d->mGetRecord(), PREFS_NAMING_BASE_ACID, true, false, true);
  press(d, PREFS_NAMING_BASE_ACID);
  EXPECT_FALSE(d->mEdited().mIsAcidToBase());
  EXPECT_FALSE(press(d, PREFS_OK));
  // A prefix test: rfind from position 0 gives 0 only if the path begins with the temporary root.
  // It stops the test before the naming files are looked for anywhere else.
  ASSERT_EQ(std::string(user_preferences().paths.local_path).rfind(tmp_.root(), 0), 0u);
  EXPECT_TRUE(file_exists((std::string(user_preferences().paths.local_path) + "/dbnodeid").c_str()));
  // Read back through the sequence functions, so the check covers what OK wrote to the files and
  // not what the dialog still holds.
  char node[64] = {};
  ASSERT_EQ(seq_read_node_id(node, sizeof node), 0);
  EXPECT_STREQ(node, "Liver");
  EXPECT_EQ(seq_read_mset_number(), 42);
  EXPECT_FALSE(user_preferences().mIsAcidToBase());
}

}  // namespace
