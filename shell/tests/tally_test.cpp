// The function-use tally: disabled as the program starts, it answers
// "Display Tally" with its one alert; counting asked for, the display merges
// the tally file with the run's counts and sorts by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/preferences.h"
#include "shell/tally.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "shell/tests/prefs_fixture.h"
#include "window/startup/layer_reset.h"
#include "platform/headless.h"
#include "platform/dialogs.h"
#include "platform/message.h"
#include "panels/scroll_bars.h"
#include "panels/text_lists.h"
#include "testing/alert_answers.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include <functional>
#include "platform/system.h"

namespace {

using prefs_test::RecordingCommands;
using prefs_test::run_nothing;

// On a screen of its own: the menu totals are asked for in an alert.
class Tally : public WindowTest {
 protected:
  // Points the home path at a temporary folder, so the tally file is read and written there, and
  // gives a menu name to code 7561 alone. The list of shown alerts is shared between tests and so
  // is emptied first.
  void SetUp() override {
    WindowTest::SetUp();
    alert_answers::shown().clear();
    commands_.menu = {{7561, "Exit"}};
    app_set_commands(&commands_);
    app_set_shell(&prefs_shell_services());
    prefs_set_string(&user_preferences().paths.home_path, tmp_.root().c_str());
    fun_table_register(table_, 3);
  }
  // The function table and the command services are members of this fixture, so they are
  // unregistered before it goes; the preferences are global and would otherwise keep the path of
  // the deleted folder.
  void TearDown() override {
    fun_table_register(nullptr, 0);
    fun_tally_reset();
    app_set_shell(nullptr);
    app_set_commands(nullptr);
    user_preferences().mSetDefaults();
    WindowTest::TearDown();
  }
  TempDir tmp_{"prefs_tally"};
  RecordingCommands commands_;
  // Counting goes by position in this table, not by code: fun_tally_incr(1) counts code 7600. The
  // length given at registration must match the number of entries.
  FunctionTableEntry table_[3] = {{7561, &run_nothing, 0, 0, 0}, {7600, &run_nothing, 0, 0, 0},
                                  {7700, &run_nothing, 0, 0, 0}};
};

TEST_F(Tally, IsDisabledAtStartAndSaysSo) {
  // Without a request for counting beforehand, initialisation leaves the tally off.
  fun_tally_init();
  EXPECT_FALSE(fun_tally_enabled());
  fun_tally_incr(0);
  // Having nothing to write is still a success, so the result is 0 and no file appears.
  EXPECT_EQ(update_function_tally_file(), 0);
  EXPECT_FALSE(tmp_.exists("gelvara.tly")) << "nothing is written at exit";
  dump_function_tally_file(nullptr);
  // The bar ends the alert's first text; the print test has a file path after it, while here
  // nothing follows.
  EXPECT_EQ(commands_.alerts, std::vector<std::string>{"Tally facility disabled.|"});
}

TEST_F(Tally, TheDisplayMergesTheFileWithTheRunAndSortsByName) {
  // Each line holds the code, name, total, date and the count of the last run. The merge adds that
  // last count to the total, so Exit shows 4 + 2 = 6, and Alpha stays at 5 + 0.
  tmp_.write("gelvara.tly",
             "7561     Exit                           4        20260101120000 2       \n"
             "7700     Alpha                          5        20250101120000 0       \n");
  // The request has to come before fun_tally_init, which settles whether counting is on.
  fun_tally_request_counting(true);
  fun_tally_init();
  ASSERT_TRUE(fun_tally_enabled());
  // Three uses of Exit, one of 7600 and one of 7700; these appear in the last column of the
  // display and are not yet part of the totals.
  fun_tally_incr(0);
  fun_tally_incr(0);
  fun_tally_incr(0);
  fun_tally_incr(1);
  fun_tally_incr(2);
  std::vector<std::string> lines = tally_display_lines();
  // Asserted before the lines are indexed. Alpha takes its name from the file, since the menu
  // doesn't list 7700.
  ASSERT_EQ(lines.size(), 3u);
  // Alpha ran in this run but not in the last: its date stays; the new code
  // has no menu item.
  EXPECT_EQ(lines[0], "Alpha                          ( 7700)      5  20250101120000      1\n");
  // The date takes up the 14 characters from position 47 and is left out of the comparison; this
  // run's count starts at position 61.
  EXPECT_EQ(lines[1].substr(0, 47), "Exit                           ( 7561)      6  ");
  EXPECT_EQ(lines[1].substr(61), "      3\n");
  EXPECT_EQ(lines[2].substr(0, 47), "unknown                        ( 7600)      0  ");
  // The file still begins with 7561, whereas the sorted display begins with Alpha's 7700.
  EXPECT_EQ(read_file_text(tmp_.path("gelvara.tly")).substr(0, 9), "7561     ") << "the display writes nothing";
}

TEST_F(Tally, MenuTotalsShowForYesOnlyWhileTheTallyRuns) {
  fun_tally_request_counting(true);
  fun_tally_init();
  fun_tally_incr(1);
  // -1 means that no total is to be shown, as distinct from a count of zero.
  EXPECT_EQ(tally_count_for_code(7600), -1) << "off until asked";
  struct Step {
    int answer, count;
  };
  for (Step s : {Step{plat::answer::Yes, 1}, Step{plat::answer::No, -1}}) {
    // The answer is queued before the toggle, which asks its question during the call.
    alert_answers::answer_next(s.answer == plat::answer::Yes ? alert_answers::YES : alert_answers::NO);
    EXPECT_EQ(tally_toggle_menu_totals(nullptr), 0);
    EXPECT_EQ(tally_count_for_code(7600), s.count) << s.answer;
  }
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"Show tally totals on menu?", "Show tally totals on menu?"}));
}

// "Display Tally" with the tally running: the lines in a modal panel, and
// Print writing them to the file chosen.
class TallyPanel : public WindowTest {
 protected:
  // Scripted dialog answers and dialog records outlive a test, so both are cleared to let the
  // print test count exactly one dialog.
  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    commands_.menu = {{7561, "Exit"}};
    app_set_commands(&commands_);
    app_set_shell(&prefs_shell_services());
    prefs_set_string(&user_preferences().paths.home_path, tmp_.root().c_str());
    fun_table_register(table_, 2);
    fun_tally_request_counting(true);
    fun_tally_init();
    plat::clearDialogScript();
    plat::clearDialogRecords();
  }
  void TearDown() override {
    plat::clearDialogScript();
    fun_table_register(nullptr, 0);
    fun_tally_reset();
    app_set_shell(nullptr);
    app_set_commands(nullptr);
    user_preferences().mSetDefaults();
    WindowTest::TearDown();
  }
  // Runs a step once the modal panel is up: opening it lets the next few
  // waiting inputs through first.
  static void once_open(std::function<void()> step, int inputs_first = 12) {
    // Each pass queues the next one behind the inputs already waiting, so the step runs after 12
    // such turns. The lambda captures by value because it runs after this call has returned.
    if (inputs_first > 0) {
      plat::headless::call([=] { once_open(step, inputs_first - 1); });
      return;
    }
    step();
  }
  TempDir tmp_{"prefs_tally_panel"};
  RecordingCommands commands_;
  FunctionTableEntry table_[2] = {{7561, &run_nothing, 0, 0, 0}, {7600, &run_nothing, 0, 0, 0}};
};

TEST_F(TallyPanel, ShowsTheLinesAndPrintWritesThemToTheChosenFile) {
  fun_tally_incr(0);
  fun_tally_incr(0);
  std::string shown;
  std::string title;
  // Queued before the display is asked for: the modal panel holds the call below until it closes,
  // so the step has to run from within it. The captured locals outlive that call.
  once_open([&] {
    for (pnl* p : panel_live_panels())
      if (pel* list = panel_find_pel(p, 101)) {
        title = p->title.value_or("");
        // The list's source string is preferred over its plain text, and a list with neither gives
        // an empty string.
        if (TextListRecord* r = textlist_record(list)) shown = r->source ? *r->source : r->text ? r->text : "";
      }
    // Closes the panel; it is sent even when no list was found, so that a failing test doesn't
    // stay in the modal panel.
    plat::headless::key(plat::vk::Escape);
  });
  EXPECT_EQ(dump_function_tally_file(nullptr), 0);
  EXPECT_EQ(title, "Function Tally");
  // With no file to merge, the total is 0 although Exit was used twice in this run.
  EXPECT_NE(shown.find("Exit                           ( 7561)      0"), std::string::npos) << shown;
  EXPECT_TRUE(commands_.alerts.empty());

  std::string lines;
  for (const std::string& l : tally_display_lines()) lines += l;
  // Scripts the next file dialog to accept the report's name in the temporary folder; it must be
  // set before printing opens the dialog.
  plat::scriptDialogAnswer({true, tmp_.root(), {TALLY_REPORT_FILE}, 0});
  EXPECT_EQ(tally_print_report(), 0);
  EXPECT_EQ(read_file_text(tmp_.path(TALLY_REPORT_FILE)), lines);
  EXPECT_EQ(commands_.alerts, std::vector<std::string>{"Tally report written to|" + tmp_.path(TALLY_REPORT_FILE)});
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  EXPECT_EQ(plat::dialogRecords()[0].save.fileName, TALLY_REPORT_FILE);
  plat::scriptDialogCancel();
  // A cancelled dialog gives 1, where a written report gave 0.
  EXPECT_EQ(tally_print_report(), 1);
}

}  // namespace
