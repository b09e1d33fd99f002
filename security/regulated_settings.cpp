/*
 * Reads, writes and compares the administrators' settings file and logs what changed in it.
 * Reading and writing share one key table, so what is read over the preferences at start-up is
 * also what is written back from the record given. The path comes from one function, and an empty
 * path makes reading do nothing and writing fail. Writing does not log: the caller passes the
 * settings from before and after to the log function.
 */
#include "security/regulated_settings.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/file_utils.h"
#include "platform/stdio_file.h"
#include "reports/event_log.h"
#include "security/current_user.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "window/commands/replaced_file.h"

namespace {

const char* on_off(int value) { return value ? "on" : "off"; }

// The format must hold two %s, the state first and the user second; text beyond 255 characters is
// cut.
void log_change(const char* format, const char* state, const std::string& who) {
  char text[256];
  std::snprintf(text, sizeof text, format, state, who.c_str());
  eventlog_report(text, nullptr);
}

}  // namespace

std::string regulated_settings_path() {
  const std::string& dir = install_paths().fixed_prm_dir;
  return dir.empty() ? std::string() : path_join(dir, prefs_cfr_file_name());
}

int regulated_settings_read_at_startup() {
  const std::string path = regulated_settings_path();
  if (path.empty()) return 0;
  plat::StdioFile f = plat::openStdio(path.c_str(), "r");
  // No file is no error: the preferences already read stay in force.
  if (!f) return 0;
  if (prm_read_keyvalue(&user_preferences(), nullptr, prefs_cfr_keys(), f.get(), PRM_REPORT_SILENT) != 0 ||
      std::ferror(f.get()))
    error_box_printf("Error reading file: <%s>\n", path.c_str());
  return 0;
}

bool regulated_settings_writable() {
  const std::string path = regulated_settings_path();
  if (path.empty()) return false;
  // An existing file needs its folder writable as well, because the new text goes into a temporary
  // that then takes the file's place.
  if (file_exists(path.c_str())) return ::access(path.c_str(), W_OK) == 0 &&
                                        ::access(install_paths().fixed_prm_dir.c_str(), W_OK | X_OK) == 0;
  return ::access(install_paths().fixed_prm_dir.c_str(), W_OK | X_OK) == 0;
}

bool regulated_settings_write(const UserPreferences& prefs) {
  const std::string path = regulated_settings_path();
  if (path.empty()) return false;
  ReplacedFile f(path);
  if (!f) return false;
  // Leaving before the commit keeps the old file as it was.
  if (prm_write_keyvalue(f.get(), prefs_cfr_keys(), &prefs, nullptr) != 0) return false;
  return f.commit() == 0;
}

// Compares field by field, so a new setting must be added here and in the log function below, or
// its change goes unnoticed.
bool cfr_settings_changed(const CfrPrefs& a, const CfrPrefs& b) {
  return a.cfr_mode != b.cfr_mode || a.login_required != b.login_required ||
         a.use_local_groups != b.use_local_groups || a.timeout_required != b.timeout_required ||
         a.timeout_value != b.timeout_value || a.autobackup_required != b.autobackup_required;
}

// Turning the regulated mode on or off happens while it is off half the
// time, so these entries are written whatever mode the program is in.
void cfr_log_mode_changes(const CfrPrefs& before, const CfrPrefs& after) {
  const std::string who = eventlog_escape(security_user_label(security_current_user()));
  if (before.login_required != after.login_required)
    log_change("21 CFR Part 11 Startup login mode is now %s. Changed by %s.", on_off(after.login_required), who);
  if (before.use_local_groups != after.use_local_groups)
    log_change("21 CFR Part 11 Use Local Group mode is now %s. Changed by %s.", on_off(after.use_local_groups),
               who);
  if (before.cfr_mode != after.cfr_mode)
    log_change("21 CFR Part 11 mode is now %s. Changed by %s.", on_off(after.cfr_mode), who);
  if (before.timeout_required != after.timeout_required)
    log_change("21 CFR Part 11 Inactivity time-out is now %s. Changed by %s.", on_off(after.timeout_required),
               who);
  if (before.timeout_value != after.timeout_value) {
    // The number goes in as text because log_change takes the state as a string: 30 gives "is now
    // 30 minutes".
    const std::string minutes = std::to_string(after.timeout_value);
    log_change("21 CFR Part 11 Inactivity time-out is now %s minutes. Changed by %s.", minutes.c_str(), who);
  }
  if (before.autobackup_required != after.autobackup_required)
    log_change("21 CFR Part 11 Automatic backup of new images is now %s. Changed by %s.",
               on_off(after.autobackup_required), who);
}
