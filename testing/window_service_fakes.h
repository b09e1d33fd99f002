// Fakes of the services the command paths ask of other subsystems: a shell
// with preferences, and menus, alerts and items that the test sets up.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/command_trace.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/services/shell_services.h"

namespace wtest {

struct FakeShell : ShellServices {
  std::map<std::string, std::string> prefs;
  std::string mConfigString(const char* key) override {
    auto it = prefs.find(key);
    return it == prefs.end() ? std::string() : it->second;
  }
};

struct Alert {
  int kind;
  std::string message, detail;
};

struct FakeCommands : CommandServices {
  std::map<int, MenuItemInfo> menu;
  std::vector<Alert> alerts;
  std::vector<int> used;
  std::map<const Gvrwin*, void*> items;
  std::map<void*, uint32_t> item_flags;
  std::map<void*, bool> experiment;
  int quits = 0, beeps = 0, end_modals = 0, text_stops = 0, menu_refreshes = 0;
  // The graphics context every window has here (tests may pass windows that
  // are only compared).
  vgc* gc = nullptr;
  vgc* mWindowGc(Gvrwin*) override { return gc; }
  WindowGroup* mWindowGroup(Gvrwin*) override { return nullptr; }

  bool mMenuItem(int32_t code, MenuItemInfo* out) override {
    auto it = menu.find(code);
    if (it == menu.end()) return false;
    *out = it->second;
    return true;
  }
  void mAlert(int kind, const char* message, const char* detail, Gvrwin*) override {
    alerts.push_back({kind, message ? message : "", detail ? detail : ""});
  }
  void mCountUse(int32_t code) override { used.push_back(code); }
  void* mCurrentItem(Gvrwin* w) override {
    auto it = items.find(w);
    return it == items.end() ? nullptr : it->second;
  }
  uint32_t mItemFlags(void* item) override { return item_flags[item]; }
  bool mItemIsExperiment(void* item) override { return experiment[item]; }
  void mQuit() override { ++quits; }
  void mBeep() override { ++beeps; }
  void mEndModal() override {
    ++end_modals;
    CommandServices::mEndModal();
  }
  void mStopTextEdits() override { ++text_stops; }
  void mRefreshMenuStates() override { ++menu_refreshes; }
};

struct FakeSecurity : SecurityServices {
  int level = LRS_ADMINISTRATOR;
  int mUserLevel(bool) override { return level; }
};

// Installs the fakes for one test and takes them out again, with the
// commands, the trace and the run modes fresh around it.
struct CommandFixture {
  static void resetCommands() {
    fun_commands_reset();
    fun_trace_reset();
    app_flags_reset();
  }
  FakeShell shell;
  FakeCommands commands;
  FakeSecurity security;
  CommandFixture() {
    app_set_shell(&shell);
    app_set_commands(&commands);
    app_set_security(&security);
    resetCommands();
  }
  ~CommandFixture() {
    resetCommands();
    app_set_shell(nullptr);
    app_set_commands(nullptr);
    app_set_security(nullptr);
  }
};

}  // namespace wtest
