// Mouse configuration files written and read back byte for byte, their 62
// keys in order, and the assignments Secure Mode and the regulated mode
// refuse.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "shell/tests/prefs_fixture.h"

namespace {

using prefs_test::RecordingCommands;
using prefs_test::run_nothing;

// Checks how commands are assigned to the mouse rows and how the configuration behind them is
// written to disk and read back. The fixture registers a small menu and function table, then
// clears rows and flags, because these and the preferences are shared program state that would
// otherwise carry over between tests. File tests fill mouse_config() directly and compare the text
// written, while assignment tests go through the assign, replace and clear calls and read the rows
// back. Refusals and failures show up as alerts recorded by commands_.
class MouseButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    commands_.menu = {{2100, "Erase Spots"}, {2200, "Zoom In"}};
    app_set_commands(&commands_);
    fun_table_register(table_, 3);
    mouse_reset();
    app_flags_reset();
  }
  void TearDown() override {
    mouse_reset();
    app_flags_reset();
    // Both registrations were given addresses of fixture members, so they are withdrawn here,
    // before those members are destroyed.
    fun_table_register(nullptr, 0);
    app_set_commands(nullptr);
    user_preferences().mSetDefaults();
  }
  TempDir tmp_{"prefs_mouse"};
  RecordingCommands commands_;
  // 2300 is in this table but not in the menu, which gives the tests a known command without a
  // menu label. 2200 is the one entry without NO_GLPGMP, and the one Secure Mode lets through
  // below.
  FunctionTableEntry table_[3] = {{2100, &run_nothing, 0, NO_GLPGMP, 0},
                                  {2200, &run_nothing, 0, 0, 0},
                                  {2300, &run_nothing, 0, NO_GLPGMP, 0}};
};

// Cuts each line at its first " = ", so "Ared2 = 2100" gives "Ared2". A line without that
// separator, such as "#End.", is kept whole because find returns npos.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) keys.push_back(line.substr(0, line.find(" = ")));
  return keys;
}

TEST_F(MouseButtons, AConfigurationIsWrittenAndReadBackByteForByte) {
  MouseConfig& c = mouse_config();
  mouse_config_clear();
  // The first two values are the code and its argument, which come out below as "Ared2 = 2100" and
  // "Ared2 arg = 7".
  c.part2[0][MOUSE_RED] = {2100, 7, 0, nullptr};
  prefs_set_string(&c.part2[0][MOUSE_RED].label, "an old label");
  c.part2[3][MOUSE_BLUE] = {2200, -1, 0, nullptr};
  c.part3[1][MOUSE_GREEN] = {2300, 12, 0, nullptr};
  prefs_set_string(&c.part3[1][MOUSE_GREEN].label, "Spot Tool");
  const std::string first = tmp_.path("first.qmc");
  ASSERT_EQ(mouse_config_write(first.c_str()), 0);
  const std::string text = read_file_text(first);

  std::vector<std::string> expected{"Mouse 2 buttons"};
  for (char g : std::string("ABCD"))
    for (const char* colour : {"red", "blue"})
      for (const char* suffix : {"", " arg", " txt"}) expected.push_back(std::string(1, g) + colour + "2" + suffix);
  expected.push_back("Mouse 3 buttons");
  for (char g : std::string("ABCD"))
    for (const char* colour : {"red", "green", "blue"})
      for (const char* suffix : {"", " arg", " txt"}) expected.push_back(std::string(1, g) + colour + "3" + suffix);
  expected.push_back("#End.");
  // 1 heading + 4 groups x 2 colours x 3 keys = 25, then 1 + 4 x 3 x 3 = 37, and the "#End." line
  // makes 63.
  ASSERT_EQ(expected.size(), 63u);
  EXPECT_EQ(keys_of(text), expected);
  EXPECT_NE(text.find("Ared2 = 2100\nAred2 arg = 7\nAred2 txt = an old label\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Mouse 3 buttons = 3\n"), std::string::npos);

  // Both parts of the file must come back whichever button count is set, so the same checks run
  // for 2 and for 3. Clearing the configuration first ensures that what is found afterwards came
  // from the file.
  for (int buttons : {2, 3}) {
    user_preferences().mouse.mouse_buttons = static_cast<int8_t>(buttons);
    mouse_config_clear();
    ASSERT_EQ(mouse_config_read(first.c_str()), 0);
    // The labels follow the menus as they are now.
    EXPECT_STREQ(mouse_config().part2[0][MOUSE_RED].label, "Erase Spots");
    EXPECT_STREQ(mouse_config().part3[1][MOUSE_GREEN].label, "Spot Tool") << "a code without a menu item";
    const std::string again = tmp_.path("again.qmc");
    ASSERT_EQ(mouse_config_write(again.c_str()), 0);
    std::string relabelled = text;
    // The second file should differ from the first in two labels alone. 12 and 14 are the lengths
    // of the replaced pieces. If either piece were absent, find would return npos and replace
    // would throw.
    relabelled.replace(relabelled.find("an old label"), 12, "Erase Spots");
    size_t zoom = relabelled.find("Dblue2 txt = \n");
    relabelled.replace(zoom, 14, "Dblue2 txt = Zoom In\n");
    EXPECT_EQ(read_file_text(again), relabelled) << buttons << " buttons";
  }
}

TEST_F(MouseButtons, AFailedWriteLeavesThePreviousFile) {
  const std::string path = tmp_.path("mine.qmc");
  mouse_config_clear();
  ASSERT_EQ(mouse_config_write(path.c_str()), 0);
  const std::string before = read_file_text(path);
  // Makes the new contents differ from the file on disk, so a write that got through would show in
  // the comparison.
  mouse_config().part3[0][MOUSE_RED].code = 2200;
  file_inject_replace_failures(1);
  EXPECT_EQ(mouse_config_write(path.c_str()), -1);
  // The injected failure count is global, so it is set back before anything else replaces a file.
  file_inject_replace_failures(0);
  EXPECT_EQ(read_file_text(path), before);
  EXPECT_EQ(tmp_.names(), std::vector<std::string>{"mine.qmc"}) << "no temporary left";
}

TEST_F(MouseButtons, ReadAndWriteFailuresSayWhat) {
  EXPECT_EQ(mouse_config_read(tmp_.path("missing.qmc").c_str()), -1);
  // The parent folder does not exist, so the file cannot be created there.
  const std::string nowhere = tmp_.path("no folder/x.qmc");
  EXPECT_EQ(mouse_config_write(nowhere.c_str()), -1);
  // Each recorded alert is two texts joined by a bar. The read error has an empty second part,
  // while the write error carries the path.
  EXPECT_EQ(commands_.alerts,
            (std::vector<std::string>{"Mouse Config read error.|", "Unable to write file|" + nowhere}));
}

struct RefusalCase {
  const char* what;
  // Set only after row 0 has received 2200, so the mode cannot affect that first assignment.
  uint32_t app_flags;
  int32_t code;
  const char* alert;  // null: assigned
};

class MouseRefusal : public MouseButtons, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MouseRefusal, LeavesTheRowAsItWasAndSaysWhy) {
  const RefusalCase& c = GetParam();
  // Gives the row a known command, so that a refusal can be told from a row that was emptied.
  mouse_assign_command(0, 2200);
  ASSERT_EQ(mouse_get_button_command(0), 2200);
  app_flags_set(c.app_flags);
  mouse_assign_command(0, c.code);
  if (c.alert) {
    EXPECT_EQ(mouse_get_button_command(0), 2200) << c.what;
    EXPECT_EQ(commands_.alerts, std::vector<std::string>{c.alert}) << c.what;
  } else {
    EXPECT_EQ(mouse_get_button_command(0), c.code) << c.what;
    EXPECT_TRUE(commands_.alerts.empty()) << c.what;
  }
}

// The codes refused in Secure Mode are the ones flagged NO_GLPGMP in table_. The alert names the
// command when the menu has a label for it and otherwise says "This function", as for 2300.
INSTANTIATE_TEST_SUITE_P(
    Cases, MouseRefusal,
    ::testing::Values(
        RefusalCase{"an image-changing command in Secure Mode", APP_SECURE_MODE, 2100,
                    "'Erase Spots' is not available.|Gelvara is in Secure Mode.\n\nCommands which modify image "
                    "data\nare disabled in this mode.\n"},
        RefusalCase{"without a menu item", APP_SECURE_MODE, 2300,
                    "This function is not available.|Gelvara is in Secure Mode.\n\nCommands which modify image "
                    "data\nare disabled in this mode.\n"},
        RefusalCase{"a command that changes nothing, in Secure Mode", APP_SECURE_MODE, 2200, nullptr},
        RefusalCase{"outside Secure Mode", 0, 2100, nullptr},
        RefusalCase{"the regulated mode without the user's permission", APP_CFR_MODE, 2100,
                    "'Erase Spots' is not available.|Gelvara is in CFR Mode.\n\nYou do not have enough access "
                    "privileges\nto run this command.\n"}));

TEST_F(MouseButtons, RowsFollowTheButtonsAndClearAsTheModeSays) {
  EXPECT_EQ(mouse_row_of_button(1), 0);
  EXPECT_EQ(mouse_row_of_button(2), 1);
  EXPECT_EQ(mouse_row_of_button(3), 2);
  for (int row = 0; row < MOUSE_ROWS; ++row) mouse_assign_command(row, 2200);
  EXPECT_EQ(mouse_row(0).label, "Zoom In");
  // Each row holds 2200 at this point, and the search answers with the lowest one.
  EXPECT_EQ(mouse_find_command_row(2200), 0);
  mouse_clear_all_rows();
  EXPECT_EQ(mouse_get_button_command(0), 0);
  EXPECT_EQ(mouse_get_button_command(1), 2200) << "the normal mode uses row 0 alone";
  // With two buttons in configuration mode the rows in use are 0 and 2, so clearing empties row 2
  // and leaves the middle row holding 2200.
  user_preferences().mouse.mouse_buttons = 2;
  app_flags_set(APP_MOUSE_CONFIG);
  mouse_clear_all_rows();
  EXPECT_EQ(mouse_get_button_command(1), 2200);
  EXPECT_EQ(mouse_get_button_command(2), 0);
  mouse_assign_command(0, 9999);
  EXPECT_EQ(mouse_get_button_command(0), 0) << "a code outside the table clears the row";
}

// Commands leave their rows by code, one takes another's row with its own
// label, and Deassign Mouse clears the rows in use; a hook may refuse an
// assignment, which then leaves the row as it was.
TEST_F(MouseButtons, RowsAreReplacedClearedByCodeAndDeassignedAndHooksMayRefuse) {
  user_preferences().mouse.mouse_buttons = 3;
  app_flags_set(APP_MOUSE_CONFIG);
  mouse_assign_command(0, 2100);
  mouse_assign_command(1, 2200);
  mouse_assign_command(2, 2300);
  // 4711 is held by no row and is passed over, while the other two codes empty rows 0 and 2.
  const int32_t codes[] = {2100, 2300, 4711};
  mouse_clear_commands(codes, 3);
  EXPECT_EQ((std::vector<int32_t>{mouse_get_button_command(0), mouse_get_button_command(1), mouse_get_button_command(2)}),
            (std::vector<int32_t>{0, 2200, 0}));
  EXPECT_EQ(mouse_replace_command(2100, 2300, nullptr, 0, nullptr), -1) << "no row holds 2100";
  // The label passed in wins over the menu's "Erase Spots", and the argument 5 ends up in the
  // row's value.
  EXPECT_EQ(mouse_replace_command(2200, 2100, "Erase", 5, nullptr), 0);
  EXPECT_EQ(mouse_row(1).code, 2100);
  EXPECT_EQ(mouse_row(1).label, "Erase");
  EXPECT_EQ(mouse_row(1).value, 5);

  struct Refuser {
    int asked = 0;
    static int hook(int row, int32_t code, void* user) {
      auto* self = static_cast<Refuser*>(user);
      ++self->asked;
      // Refuses one combination only, so the same hook can be seen both refusing 2200 for row 2
      // and accepting it for row 0.
      return row == 2 && code == 2200 ? MOUSE_HOOK_REFUSE : 0;
    }
  } refuser;
  mouse_add_assign_hook(&Refuser::hook, &refuser);
  EXPECT_EQ(mouse_set_button_command(2, 2200, nullptr, 0, nullptr), -1);
  EXPECT_EQ(mouse_get_button_command(2), 0) << "refused";
  EXPECT_EQ(mouse_set_button_command(0, 2200, nullptr, 0, nullptr), 0);
  // The hook is asked for the accepted assignment as well as for the refused one.
  EXPECT_EQ(refuser.asked, 2);
  // The hook holds a pointer to the local refuser, so it must be released before this test
  // returns.
  mouse_free_hooks();
  EXPECT_EQ(mouse_set_button_command(2, 2200, nullptr, 0, nullptr), 0);
  EXPECT_EQ(refuser.asked, 2) << "released";

  EXPECT_EQ(mouse_deassign_command(nullptr), 0);
  EXPECT_EQ((std::vector<int32_t>{mouse_get_button_command(0), mouse_get_button_command(1), mouse_get_button_command(2)}),
            (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
