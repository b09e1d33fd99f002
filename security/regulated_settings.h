// The six settings of the regulated mode ("CFR mode", "CFR login
// required", "CFR use local groups", "CFR timeout required", "CFR timeout
// value", "CFR autobackup required") are the administrators': a file in the
// fixed parameter directory beside "SECURITY.PRM", which only they may
// write, holds them and overrides whatever the preference files say. The
// Security tab writes it for an administrator whose account may write it,
// and names it to everybody else. Every change is written to the event log
// with who made it.
#pragma once
#include <string>

struct CfrPrefs;
struct UserPreferences;

constexpr const char* CFR_ADMIN_REQUIRED = "You must be a 21 CFR Part 11 Administrator to change this setting.";
// With the file's path: what an administrator whose account may not write
// the file is told.
constexpr const char* CFR_FILE_KEPT_BY_OTHERS =
    "The 21 CFR Part 11 settings are kept in '%s',\nwhich this account may not change.";
constexpr const char* CFR_FILE_KEPT_DETAIL = "Ask an administrator of this computer to change them.";

// The file ("" while the fixed parameter directory is unknown).
std::string regulated_settings_path();
// Start-up, after the preference files: the file's settings over the
// program's preferences, when there is a file. A damaged file is reported
// and what it holds before the damage is kept. 0.
int regulated_settings_read_at_startup();
// Whether this account may write the file (or make it in its folder).
bool regulated_settings_writable();
// Writes the six settings of the record through a temporary; false (errno
// set) when the file could not be written, the old one then intact.
bool regulated_settings_write(const UserPreferences& prefs);

// Whether any of the six differs.
bool cfr_settings_changed(const CfrPrefs& before, const CfrPrefs& after);
// One event-log entry for each setting that changed, naming the user as
// "Full Name (account)".
void cfr_log_mode_changes(const CfrPrefs& before, const CfrPrefs& after);
