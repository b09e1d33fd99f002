// An installation, a shared and a user settings folder, documents and home
// below one temporary folder, standing in for the system's folders; the
// installation variables removed for the test.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"

namespace prefs_test {

// Sets a file's modification time to now + offset seconds.
inline void set_mtime(const std::string& path, long offset) {
  struct utimbuf t;
  t.actime = t.modtime = std::time(nullptr) + offset;
  ::utime(path.c_str(), &t);
}

// Alerts as "message|detail", and menu items by code.
struct RecordingCommands : CommandServices {
  std::vector<std::string> alerts;
  std::map<int32_t, std::string> menu;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    alerts.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
  }
  bool mMenuItem(int32_t code, MenuItemInfo* out) override {
    auto it = menu.find(code);
    if (it == menu.end()) return false;
    *out = {it->second.c_str(), 1, MENU_ASSIGNABLE};
    return true;
  }
};

// The handler of commands whose running does not matter.
inline int run_nothing(CommandRecord*) { return 0; }

inline std::vector<std::string> error_box_texts() {
  std::vector<std::string> out;
  for (const plat::ErrorBoxRecord& r : plat::errorBoxes()) out.push_back(r.text);
  return out;
}

class PrefsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = tmp_.mkdir("inst");
    tmp_.mkdir("inst/bin");
    folders_.program_path = inst_ + "/bin/gelvara";
    folders_.account = "lab1";
    folders_.shared_appdata = tmp_.path("alluser");
    folders_.user_appdata = tmp_.path("config");
    folders_.documents = tmp_.mkdir("docs");
    folders_.home = tmp_.mkdir("home");
    prefs_set_system_folders(&folders_);
    plat::clearErrorBoxes();
  }
  void TearDown() override {
    prefs_set_system_folders(nullptr);
    prefs_free_paths();
    user_preferences().mSetDefaults();
    plat::clearErrorBoxes();
  }
  std::string shared() const { return folders_.shared_appdata + "/" + PREFS_VENDOR_FOLDER; }
  std::string user() const { return folders_.user_appdata + "/" + PREFS_VENDOR_FOLDER; }
  // Changes to the system folders after SetUp.
  void use_folders() { prefs_set_system_folders(&folders_); }

  TempDir tmp_{"prefs"};
  std::string inst_;
  SystemFolders folders_;
  ScopedEnv lrs_{"LRS_INSTALL", std::nullopt};
  ScopedEnv zel_user_{"ZEL_USER_INSTALL", std::nullopt};
  ScopedEnv zel_{"ZEL_INSTALL", std::nullopt};
};

}  // namespace prefs_test
