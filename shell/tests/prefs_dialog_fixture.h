// The program's settings as the Preferences dialog finds them: an
// installation, a shared and a user settings folder below one temporary
// folder, read as the start-up reads them; alerts recorded, the commands the
// dialog queues known, and a spot-cutter settings store that counts saves.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "shell/install_paths.h"
#include "shell/prefs_dialog.h"
#include "shell/preferences.h"
#include "shell/tests/prefs_fixture.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "testing/queued_commands.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/services/command_services.h"

namespace prefs_dialog_test {

struct CountingCutterSettings : ShellCutterSettings {
  int saves = 0;
  bool mSave() override {
    ++saves;
    return true;
  }
};

class PrefsWorld {
 public:
  void set_up() {
    tmp_.mkdir("inst/bin");
    tmp_.write("inst/Fixed.prm/standard.clr", "colours\n");
    folders_.program_path = tmp_.path("inst/bin/gelvara");
    folders_.account = "lab1";
    folders_.shared_appdata = tmp_.path("alluser");
    folders_.user_appdata = tmp_.path("config");
    folders_.documents = tmp_.mkdir("docs");
    folders_.home = tmp_.mkdir("home");
    prefs_set_system_folders(&folders_);
    plat::clearErrorBoxes();
    if (plat::headless::installed()) plat::headless::clearMessageBoxes();
    alert_answers::shown().clear();
    plat::clearDialogScript();
    prefs_free_paths();
    ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
    ASSERT_EQ(prefs_write_config_files(user_preferences(), true), 0);
    app_set_commands(&commands);
    fun_table_register(table_.data(), static_cast<int>(table_.size()));
    prefs_set_cutter_settings(&cutter);
  }
  void tear_down() {
    if (CSkelParamPrefs* d = prefs_open_dialog_panel()) delete d;
    gvtest::take_queued_commands();
    prefs_set_cutter_settings(nullptr);
    fun_table_register(nullptr, 0);
    app_set_commands(nullptr);
    plat::clearDialogScript();
    if (plat::headless::installed()) plat::headless::clearMessageBoxes();
    prefs_set_system_folders(nullptr);
    prefs_free_paths();
    user_preferences().mSetDefaults();
    plat::clearErrorBoxes();
  }

  // Opens the dialog through its command.
  CSkelParamPrefs* open() {
    EXPECT_EQ(prefs_open_dialog(nullptr), 0);
    CSkelParamPrefs* d = prefs_open_dialog_panel();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Presses a button; true while the dialog stays open.
  static bool press(CSkelParamPrefs* d, int32_t ident) {
    ptest::deliver(d->mGetRecord(), CE_ACTION, ident);
    return prefs_open_dialog_panel() != nullptr;
  }
  // Shows a tab as its button's click does.
  static void show_tab(CSkelParamPrefs* d, int32_t tab) {
    panel_set_element_on(d->mGetRecord(), tab, true, true, true);
    press(d, tab);
  }
  // Puts a text into a text input, as typing does, and leaves it.
  static void type(CPanel* d, int32_t ident, const std::string& text) {
    panel_find_pel(d->mGetRecord(), ident)->mSetText(text.c_str());
    ptest::deliver(d->mGetRecord(), CE_TEXT_COMMIT, ident);
  }
  // The questions answered so far.
  static std::vector<std::string> questions() { return alert_answers::shown(); }
  // The codes waiting in the command queue.
  static std::vector<int32_t> queued() { return gvtest::take_queued_commands(); }
  std::string user_file() const { return folders_.user_appdata + "/" + PREFS_VENDOR_FOLDER + "/lab1_gelvara.cfg"; }
  std::string install_file() const {
    return folders_.shared_appdata + "/" + PREFS_VENDOR_FOLDER + "/install.cfg";
  }

  TempDir tmp_{"prefs_dialog"};
  SystemFolders folders_;
  prefs_test::RecordingCommands commands;
  CountingCutterSettings cutter;
  ScopedEnv lrs_{"LRS_INSTALL", std::nullopt};
  ScopedEnv zel_user_{"ZEL_USER_INSTALL", std::nullopt};
  ScopedEnv zel_{"ZEL_INSTALL", std::nullopt};

  // More commands the tests run or assign, with their menu labels.
  void add_commands(const std::vector<std::pair<int32_t, std::string>>& commands_and_labels) {
    for (const auto& [code, label] : commands_and_labels) {
      table_.push_back({code, &prefs_test::run_nothing, 0, 0, 0});
      commands.menu[code] = label;
    }
    fun_table_register(table_.data(), static_cast<int>(table_.size()));
  }

 private:
  std::vector<FunctionTableEntry> table_ = {{CMD_PREFERENCES, &prefs_test::run_nothing, 0, 0, 0},
                                            {CMD_SPOT_CUTTER_SETUP, &prefs_test::run_nothing, 0, 0, 0},
                                            {CMD_EXIT, &prefs_test::run_nothing, 0, 0, 0}};
};

}  // namespace prefs_dialog_test
