// The preference files: "install.cfg" and "cfr_<short name>.cfg" in the
// shared settings folder, the user's "<user>_<short name>.cfg" in the user
// settings folder. Each is a key-value file (foundation/config_files.h) of
// one key table's rows, in table order, ended by "#End.".
#pragma once
#include <string>

#include "foundation/config_files.h"

struct UserPreferences;

// Rows of the three tables; prefs_all_keys holds them in this order.
constexpr int PREFS_INSTALL_ROWS = 11;
constexpr int PREFS_USER_ROWS = 138;
constexpr int PREFS_CFR_ROWS = 6;
constexpr int PREFS_ALL_ROWS = PREFS_INSTALL_ROWS + PREFS_USER_ROWS + PREFS_CFR_ROWS;

// The combined table (154 rows) and its three parts.
prm_kvtable* prefs_all_keys();
prm_kvtable* prefs_install_keys();
prm_kvtable* prefs_user_keys();
prm_kvtable* prefs_cfr_keys();
// The default of a row as text (null for a string without default or a
// path set at start-up); the rows are those of prefs_all_keys.
const char* prefs_key_default(int row);
// The row of a key in prefs_all_keys, or null.
const prm_kventry* prefs_find_key(const char* key);
// A field as text: numbers in decimal, booleans 1 or 0, strings as they are
// ("" for none).
std::string prefs_value_text(const UserPreferences& prefs, const prm_kventry& row);

// The file names ("install.cfg", "lab1_gelvara.cfg", "cfr_gelvara.cfg").
std::string prefs_install_file_name();
std::string prefs_user_file_name();
std::string prefs_cfr_file_name();

// Sets the record to its defaults and reads the configuration files named
// install, user, the user name, the qualified user name and cfr_<short
// name>, each from the first of the shared settings folder, the user
// settings folder and the installation directory that has it. The
// regulated-mode keys count only in files of the shared settings folder.
// Returns 0.
int prefs_read_config_files(UserPreferences* prefs);
// Writes the three files, each through a temporary that replaces the file
// once complete. A shared file whose content would not change is left as it
// is. 0 when every file was written; -1 after a failure, whose error box was
// shown (the regulated-mode file's failure is silent and keeps 0 when quiet).
// A failure of one file does not stop the others.
int prefs_write_config_files(const UserPreferences& prefs, bool quiet);

// Regulated-mode groups.
enum : int { CFR_GROUP_ADMINISTRATOR = 0, CFR_GROUP_USER = 1, CFR_GROUP_TECH = 2, CFR_GROUP_GUEST = 3 };
// The name of a group 0 to 3 ("LRS_ADMINISTRATOR" ...), or null.
const char* cfr_group_name(int group);
// Whether the group is among the system's groups (the case not minded):
// with use_local_groups the groups of this computer's group file, otherwise
// every group the name service knows.
bool cfr_group_exists(int group, bool use_local_groups);
// The group file that stands for this computer's groups ("" /etc/group);
// for tests.
void cfr_set_local_group_file(const std::string& path);
