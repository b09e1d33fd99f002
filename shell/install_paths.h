// Where the program is installed, where the settings shared by every user and
// the settings of the current user live, and the three parameter directories
// ("fixed.prm", "install.prm" and the user's own) that every tool finds its
// parameter files in. Fixed once at start-up by prefs_read_parameter_files.
//
// On this system the Windows locations become:
//   the program's own file        /proc/self/exe
//   the search path               $PATH, entries separated by ':'
//   the account name              the password database entry of the process
//   all-users application data    the entry of $XDG_DATA_DIRS that holds
//                                 the product's folder, else its first,
//                                 else /usr/local/share (written by the
//                                 administrator, as ProgramData is, and
//                                 read by everybody; where the product's
//                                 folder is missing there and cannot be
//                                 made, an installation directory the user
//                                 may write instead, else none: the
//                                 built-in defaults, with the parameter
//                                 files of the installation itself)
//   the user's application data   $XDG_CONFIG_HOME, else $HOME/.config
//   the documents folder          XDG_DOCUMENTS_DIR of the XDG user
//                                 directories, else $HOME
//   the root of the current drive $HOME (the home path's default)
#pragma once
#include <cstdio>
#include <string>

struct UserPreferences;

// An empty field is not known (yet).
struct InstallPaths {
  std::string install_dir;
  std::string bin_dir;
  std::string fixed_prm_dir;
  std::string install_prm_dir;
  std::string user_prm_dir;
  std::string separator;
  std::string shared_folder;
  std::string user_folder;
  // The account name ("user" when it cannot be read or is blank) and the
  // same with an underscore and the product's short name (lab1_gelvara).
  std::string user_name;
  std::string qualified_user_name;
};

// The sub-folder of both application-data folders.
constexpr const char* PREFS_VENDOR_FOLDER = "The Larimont Vizezi";
// prefs_locate_dir: the path must exist already; the folder is read by
// every user (made readable by all, and opened up for them when this
// account made it with the group's rights only).
constexpr int PREFS_PATH_REQUIRED = 4096;
constexpr int PREFS_PATH_SHARED = 8192;

// Bits of the preference "default pathflag": the working paths that hold
// their default and are written as "(default)".
enum : int {
  PREFS_DEFAULT_HOME = 0x1,
  PREFS_DEFAULT_MSET = 0x2,
  PREFS_DEFAULT_IMAGE = 0x4,
  PREFS_DEFAULT_LOCAL = 0x8,
  PREFS_DEFAULT_TMP = 0x20,
  PREFS_DEFAULT_LOG = 0x40,
};
constexpr const char* PREFS_DEFAULT_PATH_TEXT = "(default)";

// The locations the system gives; each empty when it gives none. Read from
// the environment and the password database by prefs_system_folders.
struct SystemFolders {
  std::string program_path;   // the running program's file
  std::string account;        // the account name
  std::string shared_appdata; // application data of all users
  std::string user_appdata;   // application data of this user
  std::string documents;      // the user's documents
  std::string home;           // what stands for the root of the current drive
};
SystemFolders prefs_system_folders();
// Tests: the folders prefs_system_folders gives from now on (null: the
// system's again).
void prefs_set_system_folders(const SystemFolders* folders);

// The record; filled by prefs_read_parameter_files, emptied by
// prefs_free_paths.
InstallPaths& install_paths();
void prefs_free_paths();

// The product's short name in lower case ("gelvara").
std::string prefs_short_name();

// The start-up entry: defaults, folders, parameter directories and their
// seeding, the configuration files, the working paths and the normalisation
// of the global preferences. 0, or -1 after a step failed (its error box
// has been shown). A null program path means the program's own file.
int prefs_read_parameter_files(FILE* diagnostics, const char* program_path);

void prefs_setup_folders(const char* program_path);
// The installation directory, or false when none was found.
bool prefs_find_install_paths(const char* program_path, std::string* install_dir);
// The path cut at its second-last separator ('/' or '\'); "" with fewer than
// two.
std::string prefs_install_dir_from_program(const std::string& path);
// Stores directory/name (or the directory) into *field and makes sure it
// exists: created with the secure permissions when missing (readable by all
// for PREFS_PATH_SHARED), unless mode is PREFS_PATH_REQUIRED. Throws CTLException "Initialization failed." after
// its error box.
void prefs_locate_dir(const char* name, int mode, std::string* field, const std::string& directory);
void prefs_seed_parameter_dirs();
// Copies every regular file of source into target (fresh: moves them).
void prefs_copy_newer_files(const std::string& target, const std::string& source, bool fresh);

// Keeps a working path that exists or sets its default (base joined with
// sub, or base) and the bit; throws CTLException after its error box when
// the default cannot be created.
void prefs_default_path(UserPreferences* prefs, int bit, FILE* diagnostics, char** field,
                        const std::string& base, const char* sub);
void prefs_default_home_path(UserPreferences* prefs, FILE* diagnostics);
void prefs_default_experiment_path(UserPreferences* prefs, FILE* diagnostics);
void prefs_default_image_path(UserPreferences* prefs, FILE* diagnostics);
void prefs_default_local_path(UserPreferences* prefs, FILE* diagnostics);
void prefs_default_tmp_path(UserPreferences* prefs, FILE* diagnostics);
void prefs_default_log_path(UserPreferences* prefs, FILE* diagnostics);

// Whether "<name>.clr" is in the user or the fixed parameter directory.
bool prefs_colour_file_exists(const char* name);
// The file "<name><extension>" in the user, else the fixed parameter
// directory; empty when neither has it.
std::string prefs_find_parameter_file(const char* name, const char* extension);
