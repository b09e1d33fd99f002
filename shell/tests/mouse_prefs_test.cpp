// The Mouse Preferences panel and Configure Mouse: the groups shown for the
// button count, a stored group followed while the panel is open, saving,
// loading, deleting and resetting configuration files, and changing the
// button count.
#include "shell/mouse_prefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/file_text.h"
#include "testing/alert_steps.h"
#include "testing/window_fixture.h"
#include "platform/message.h"
#include "window/panels/panel_element_state.h"

namespace {

using prefs_dialog_test::PrefsWorld;

// Drives the Mouse Preferences panel as a user would, delivering clicks to its record and reading
// the outcome from element texts, preferences, files and recorded alerts. Tests typically store
// the three commands below into a group, open the panel and compare what it shows with the groups
// and rows. There is one current panel, reached through mouse_prefs_panel(), and a click may close
// it or make it anew, so pointers to it are short-lived. Choosers and questions run inside the
// click that raises them, which is why their answers are prepared beforehand. Name checking is
// tested last, without a window.
constexpr int32_t kErase = 2100, kZoom = 2200, kMeasure = 2300;

class MousePrefs : public WindowTest, public PrefsWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    mouse_reset();
    add_commands({{kErase, "Erase Spots"}, {kZoom, "Zoom In"}, {kMeasure, "Measure"}});
  }
  // Undoes the set-up from the top down: the panel goes first, while the state it shows still
  // exists. Deleting null does nothing, which covers tests that closed the panel themselves.
  void TearDown() override {
    delete mouse_prefs_panel();
    mouse_reset();
    tear_down();
    panel_base_reset();
    WindowTest::TearDown();
  }
  // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. A
  // null panel is therefore recorded as a failure and still handed to the caller.
  CMousePrefsPanel* open_panel() {
    EXPECT_EQ(mouse_prefs_open(nullptr), 0);
    CMousePrefsPanel* p = mouse_prefs_panel();
    EXPECT_NE(p, nullptr);
    return p;
  }
  // Returns whether the current panel still has the address p. After false, as when Done closes
  // it, p must not be used again.
  static bool click(CMousePrefsPanel* p, int32_t ident) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, ident);
    return mouse_prefs_panel() == p;
  }
  static std::string text(CMousePrefsPanel* p, int32_t ident) {
    const pel* e = panel_find_pel(p->mGetRecord(), ident);
    return e && e->text ? e->text : "<none>";
  }
  static bool on(CMousePrefsPanel* p, int32_t ident) { return panel_element_is_on(p->mGetRecord(), ident); }
  // Left erases, middle measures, right zooms; stored into a group.
  static void assign_and_store(int group) {
    mouse_assign_command(0, kErase);
    mouse_assign_command(1, kMeasure);
    mouse_assign_command(2, kZoom);
    // Storing comes last because the group takes whatever the rows hold at that moment.
    mouse_store_group(group);
  }
  std::string config_path(const std::string& name) const {
    return install_paths().user_prm_dir + "/" + name + ".qmc";
  }
  void set_name(CMousePrefsPanel* p, const std::string& name) { type(p, MOUSE_PREFS_NAME, name); }
};

TEST_F(MousePrefs, ShowsTheGroupsForTheButtonCount) {
  struct Case {
    int8_t buttons;
    // The count expected after opening, both in the panel and in the preferences: a setting of 1
    // is raised to 2 and stored.
    int shown;
    std::vector<std::string> alerts;
    const char* left;
    const char* middle;
    const char* right;
  };
  // A count set to 2 takes the groups from the configuration again, which
  // holds nothing here.
  const Case cases[] = {{1, 2, {"Number of mouse buttons being set to 2.|"}, "", "<none>", ""},
                        {2, 2, {}, "Erase Spots", "<none>", "Zoom In"},
                        {3, 3, {}, "Erase Spots", "Measure", "Zoom In"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    commands.alerts.clear();
    user_preferences().mouse.mouse_buttons = c.buttons;
    // Storing also makes group 1 the current one, so its button is expected on, while group 0
    // stays empty for comparison.
    assign_and_store(1);
    CMousePrefsPanel* p = open_panel();
    EXPECT_EQ(p->mButtons(), c.shown);
    EXPECT_EQ(user_preferences().mouse.mouse_buttons, c.shown);
    EXPECT_EQ(commands.alerts, c.alerts);
    EXPECT_EQ(text(p, mouse_prefs_ident(1, MOUSE_PREFS_GROUP_LEFT)), c.left);
    EXPECT_EQ(text(p, mouse_prefs_ident(1, MOUSE_PREFS_GROUP_RIGHT)), c.right);
    EXPECT_EQ(text(p, mouse_prefs_ident(1, MOUSE_PREFS_GROUP_MIDDLE)), c.middle);
    EXPECT_EQ(text(p, mouse_prefs_ident(0, MOUSE_PREFS_GROUP_LEFT)), "");
    EXPECT_TRUE(on(p, mouse_prefs_ident(1, 0))) << "the current group's button";
    EXPECT_FALSE(on(p, mouse_prefs_ident(0, 0)));
    EXPECT_TRUE(on(p, c.shown == 3 ? MOUSE_PREFS_THREE_BUTTONS : MOUSE_PREFS_TWO_BUTTONS));
    // Closing the panel lets the next case open a fresh one with its own button count.
    EXPECT_FALSE(click(p, MOUSE_PREFS_DONE));
    EXPECT_EQ(mouse_prefs_panel(), nullptr);
  }
}

TEST_F(MousePrefs, AGroupStoredWhileOpenIsShownAndAGroupButtonRecallsItsGroup) {
  user_preferences().mouse.mouse_buttons = 2;
  CMousePrefsPanel* p = open_panel();
  // Nothing tells the panel to refresh here; it has to follow the stored group by itself.
  assign_and_store(2);
  EXPECT_TRUE(on(p, mouse_prefs_ident(2, 0)));
  EXPECT_FALSE(on(p, mouse_prefs_ident(0, 0)));
  EXPECT_EQ(text(p, mouse_prefs_ident(2, MOUSE_PREFS_GROUP_LEFT)), "Erase Spots");
  EXPECT_EQ(text(p, mouse_prefs_ident(2, MOUSE_PREFS_GROUP_RIGHT)), "Zoom In");

  mouse_clear_all_rows();
  // Outside configuration mode the call above clears row 0 alone, so row 2 is emptied separately.
  // Both must be empty for the recall to prove anything.
  mouse_set_button_command(2, 0, nullptr, 0, nullptr);
  EXPECT_EQ(mouse_get_button_command(0), 0);
  click(p, mouse_prefs_ident(2, 0));
  EXPECT_EQ(mouse_get_button_command(0), kErase);
  EXPECT_EQ(mouse_get_button_command(2), kZoom);
  EXPECT_EQ(mouse_current_group(), 2);
}

TEST_F(MousePrefs, SaveWritesTheGroupsAndReplacesAFileOnlyWhenAsked) {
  user_preferences().mouse.mouse_buttons = 2;
  assign_and_store(0);
  CMousePrefsPanel* p = open_panel();
  set_name(p, "a/b");
  click(p, MOUSE_PREFS_SAVE);
  // Typing the name and pressing Save give two alerts between them, and no file is expected from
  // either.
  EXPECT_EQ(commands.alerts, (std::vector<std::string>{"'a/b' is not a valid configuration name.|",
                                                       "'a/b' is not a valid configuration name.|"}));

  commands.alerts.clear();
  set_name(p, "lab set");
  EXPECT_STREQ(p->mPrefs().mouse.mouse_config, "lab set");
  click(p, MOUSE_PREFS_SAVE);
  EXPECT_EQ(commands.alerts, std::vector<std::string>{"Mouse Configuration saved.|"});
  std::string saved = read_file_text(config_path("lab set"));
  // Group 0 is written under the letter A, with the left button as red and the right one as blue.
  EXPECT_NE(saved.find("Ared2 = 2100\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Ablue2 txt = Zoom In\n"), std::string::npos) << saved;

  // Swaps the contents for a marker, so that an unwanted overwrite would be noticed after No, and
  // a real one after Yes.
  write_file_text(config_path("lab set"), "kept\n");
  alert_answers::answer_next(alert_answers::NO);
  click(p, MOUSE_PREFS_SAVE);
  EXPECT_EQ(questions(), std::vector<std::string>{"'lab set.qmc' already exists.\nDo you want to replace it?"});
  EXPECT_EQ(read_file_text(config_path("lab set")), "kept\n");
  alert_answers::answer_next(alert_answers::YES);
  click(p, MOUSE_PREFS_SAVE);
  EXPECT_EQ(read_file_text(config_path("lab set")), saved);
}

TEST_F(MousePrefs, LoadAndConfigureMouseTakeAFileIntoTheGroups) {
  user_preferences().mouse.mouse_buttons = 2;
  assign_and_store(3);
  // The file is written from the configuration, not from the groups, so the groups have to be
  // copied into it first. The reset that follows leaves the file as the source of what Load brings
  // back.
  mouse_groups_to_config(&mouse_config());
  ASSERT_EQ(mouse_config_write(config_path("gels").c_str()), 0);
  mouse_reset();
  user_preferences().mouse.mouse_buttons = 2;

  CMousePrefsPanel* p = open_panel();
  // The chooser lists the user-defined file under its group.
  std::string label;
  // The chooser runs inside the Load click, so this step is queued to act while it is open. The
  // label is kept in a local and compared once the click has returned.
  atest::once_running([&] {
    int32_t ident = atest::ident_showing("User-defined:");
    label = ident > 0 ? "User-defined:" : "";
    EXPECT_EQ(atest::ident_showing("Standard:"), -1) << "no standard files: no label";
    plat::headless::click(atest::middle_of(atest::ident_showing("gels.qmc")));
  });
  click(p, MOUSE_PREFS_LOAD);
  EXPECT_EQ(label, "User-defined:");
  EXPECT_STREQ(p->mNameText(), "gels");
  EXPECT_EQ(text(p, mouse_prefs_ident(3, MOUSE_PREFS_GROUP_LEFT)), "Erase Spots");
  EXPECT_EQ(mouse_group_entry(3, MOUSE_BLUE).code, kZoom);

  // Reset empties the configuration, the groups and the name.
  click(p, MOUSE_PREFS_RESET);
  EXPECT_STREQ(p->mNameText(), "");
  EXPECT_EQ(text(p, mouse_prefs_ident(3, MOUSE_PREFS_GROUP_LEFT)), "");
  EXPECT_EQ(mouse_group_entry(3, MOUSE_RED).code, 0);
  click(p, MOUSE_PREFS_DONE);

  // Configure Mouse recalls the first group of the chosen file.
  mouse_store_group(1);
  atest::click_text_then("gels.qmc");
  EXPECT_EQ(mouse_configure_command(nullptr), 0);
  EXPECT_STREQ(user_preferences().mouse.mouse_config, "gels");
  // Group 1 was made current just before, so finding 0 here shows that the command switched
  // groups.
  EXPECT_EQ(mouse_current_group(), 0);
  EXPECT_EQ(mouse_group_entry(3, MOUSE_RED).code, kErase);
  EXPECT_EQ(mouse_get_button_command(0), 0) << "group 1 of the file is empty";
  prefs_set_string(&user_preferences().mouse.mouse_config, "gels");
  // Queued before the command, whose chooser would otherwise wait for input.
  atest::key_once_running(plat::vk::Escape);
  mouse_configure_command(nullptr);
  EXPECT_STREQ(user_preferences().mouse.mouse_config, "gels") << "cancelled: the name stays";
}

TEST_F(MousePrefs, DeleteAsksFirstAndSaysWhenThereIsNothingToDelete) {
  user_preferences().mouse.mouse_buttons = 2;
  CMousePrefsPanel* p = open_panel();
  click(p, MOUSE_PREFS_DELETE);
  EXPECT_EQ(commands.alerts, std::vector<std::string>{"No files were found.|"});

  write_file_text(config_path("old"), "Mouse 2 buttons = 2\n#End.\n");
  set_name(p, "old");
  // No comes first because the file has to survive that round for Yes to delete it.
  for (int answer : {plat::answer::No, plat::answer::Yes}) {
    // Two answers are prepared for each click: this one picks the file in the dialog, the next
    // replies to the confirmation.
    plat::scriptDialogAnswer({true, install_paths().user_prm_dir, {"old.qmc"}, 0});
    alert_answers::answer_next(answer == plat::answer::Yes ? alert_answers::YES : alert_answers::NO);
    click(p, MOUSE_PREFS_DELETE);
    EXPECT_EQ(file_exists(config_path("old").c_str()), answer == plat::answer::No);
    EXPECT_STREQ(p->mNameText(), answer == plat::answer::No ? "old" : "");
  }
  // The question is asked once per round, so the last one recorded is compared.
  EXPECT_EQ(questions().back(), "Confirm delete file\n" + config_path("old"));
}

TEST_F(MousePrefs, TheButtonCountOpensThePanelAgainOrStaysWhenItCannotBeSaved) {
  user_preferences().mouse.mouse_buttons = 3;
  CMousePrefsPanel* p = open_panel();
  // Makes saving the new count fail, after which the same panel must stay open and still show
  // three buttons.
  file_inject_replace_failures(1);
  EXPECT_TRUE(click(p, MOUSE_PREFS_TWO_BUTTONS));
  file_inject_replace_failures(0);
  EXPECT_EQ(user_preferences().mouse.mouse_buttons, 3);
  EXPECT_TRUE(on(p, MOUSE_PREFS_THREE_BUTTONS));

  // The panel made again may take the old one's address.
  click(p, MOUSE_PREFS_TWO_BUTTONS);
  // The old panel may be gone, so p is not used from here on and the current one is fetched again.
  ASSERT_NE(mouse_prefs_panel(), nullptr);
  EXPECT_EQ(mouse_prefs_panel()->mButtons(), 2);
  EXPECT_EQ(user_preferences().mouse.mouse_buttons, 2);
  // Both files are joined so that the check does not depend on which of them holds the key.
  std::string files = read_file_text(user_file()) + read_file_text(install_file());
  EXPECT_NE(files.find("mouse buttons = 2\n"), std::string::npos);
}

TEST(MouseConfigNames, AreFileNamesOfTheirOwn) {
  for (const char* good : {"lab set", "gels-2", "a.b"}) EXPECT_TRUE(mouse_config_name_valid(good)) << good;
  // Covers empty and blank names, the two dot folders, separators, wildcards, a control character
  // and an overlong name. A space or dot inside a name is fine, as the good ones show.
  for (const char* bad : {"", "  ", ".", "..", "a/b", "a\\b", "a:b", "a*", "q?", "x\ty",
                          "0123456789012345678901234567890123456789012345678901234567890123456789"})
    EXPECT_FALSE(mouse_config_name_valid(bad)) << bad;
}

}  // namespace
