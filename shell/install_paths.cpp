#include "shell/install_paths.h"

#include <fcntl.h>
#include <cctype>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "shell/config_files.h"
#include "shell/preferences.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"

namespace {

// The paths of this run.
struct InstallPathsState {
  InstallPaths paths;
};
InstallPathsState g_install;

// The folders that stand in for the system's (tests).
struct SystemFoldersOverride {
  bool active = false;
  SystemFolders folders;
};
SystemFoldersOverride g_system_override;

constexpr const char* kInitFailed = "Initialization failed.";
constexpr const char* kBlankUser = "user";
// Where the system keeps application data for every user when the
// environment names no data directory (the XDG default's first entry).
constexpr const char* kSharedDataDefault = "/usr/local/share";

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool is_directory(const std::string& path) { return !path.empty() && file_is_directory(path.c_str()); }

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const passwd* account_entry() { return getpwuid(geteuid()); }

std::string home_directory() {
  std::string home = env_text("HOME");
  if (!home.empty()) return home;
  const passwd* pw = account_entry();
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// XDG_DOCUMENTS_DIR from the user-dirs file: "$HOME/..." or an absolute path.
std::string xdg_documents(const std::string& config_home, const std::string& home) {
  std::ifstream in(path_join(config_home, "user-dirs.dirs"));
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    std::string value = line.substr(at + key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // The user directories name the home folder itself when there is no
    // documents folder.
    if (value.empty() || value.front() != '/' || value == home || value == home + "/") return {};
    return value;
  }
  return {};
}

// The directories of a search path whose entries are separated by ':', the
// empty ones left out.
std::vector<std::string> search_path_entries(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= list.size()) {
    size_t end = list.find(':', from);
    if (end == std::string::npos) end = list.size();
    if (end > from) out.push_back(list.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

// The first directory of a search path whose entries are separated by ':'.
std::string first_entry(const std::string& list) {
  size_t end = list.find(':');
  return list.substr(0, end);
}

// The file in dir whose name equals name, the case not minded (as the
// installation's folders are named on the system it came from); the exact
// name when nothing matches.
std::string entry_ignoring_case(const std::string& dir, const char* name) {
  std::string exact = path_join(dir, name);
  if (file_exists(exact.c_str())) return exact;
  int count = 0;
  char** names = dir_list(dir.c_str(), nullptr, &count, 3, "*");
  std::string found = exact;
  for (int i = 0; i < count; ++i)
    if (str_icmp(names[i], name) == 0) {
      found = path_join(dir, names[i]);
      break;
    }
  str_array_free(names, nullptr, count);
  return found;
}

// Copies a file and gives the copy the source's modification time, so that
// a later start sees which of the two is newer.
bool copy_keeping_time(const std::string& source, const std::string& target) {
  if (file_copy_over(target.c_str(), source.c_str(), 1) != FILE_OK) return false;
  struct stat st;
  if (::stat(source.c_str(), &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
  }
  return true;
}

// Folders every user of the installation reads: owner rwx, everybody else
// r-x, whatever the umask.
constexpr mode_t kSharedFolderMode = 0755;

// True when this account may make and replace files in the folder.
bool writable(const std::string& path) { return !path.empty() && ::access(path.c_str(), W_OK | X_OK) == 0; }

// Makes a folder the other users read (its missing parents too), exactly
// 0755: the umask of whoever starts the program first must not make it
// writable by a group. A folder this account made earlier with the group's
// rights only is opened up for reading as well: a start by the
// administrator must not lock the others out. Write rights the
// administrator gave a group on a folder that is there stay.
bool shared_folder_ready(const std::string& path) {
  if (!is_directory(path) &&
      (dir_create_path_with_mode(path.c_str(), kSharedFolderMode) != 0 || !is_directory(path)))
    return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
      (st.st_mode & kSharedFolderMode) != kSharedFolderMode)
    ::chmod(path.c_str(), st.st_mode | kSharedFolderMode);
  return true;
}

// The settings every user of the installation shares. The system's data
// folder for all users is written by an administrator only: an ordinary
// user reads the product's folder there when one was installed. Where
// nobody made it and this account may not make it, an installation of the
// user's own (built and run from a folder they own) keeps the shared
// settings itself. Neither: no shared settings, the built-in defaults.
std::string shared_settings_folder(const std::string& shared_appdata, const std::string& install_dir) {
  if (shared_appdata.empty()) return install_dir;
  std::string system = path_join(shared_appdata, PREFS_VENDOR_FOLDER);
  if (shared_folder_ready(system)) return system;
  std::string own = install_dir.empty() ? std::string() : path_join(install_dir, PREFS_VENDOR_FOLDER);
  if (!own.empty() && (is_directory(own) || (writable(install_dir) && shared_folder_ready(own)))) return own;
  return {};
}

// The data folder of the search path that holds the product's folder, else
// the first one.
std::string shared_data_folder(const std::string& data_dirs) {
  for (const std::string& entry : search_path_entries(data_dirs))
    if (is_directory(path_join(entry, PREFS_VENDOR_FOLDER))) return entry;
  return first_entry(data_dirs);
}

// A parameter directory of the shared folder: made and kept up to date
// there when this account may write it; else read where an administrator
// made it, else the installation's own copy (read as it stands).
std::string shared_parameter_dir(const InstallPaths& p, const char* name, const char* installed_name) {
  std::string in_shared = p.shared_folder.empty() ? std::string() : path_join(p.shared_folder, name);
  if (is_directory(in_shared)) return in_shared;
  std::string installed = entry_ignoring_case(p.install_dir, installed_name);
  return is_directory(installed) ? installed : std::string();
}

}  // namespace

InstallPaths& install_paths() { return g_install.paths; }

void prefs_free_paths() { reset_module_state(g_install); }

std::string prefs_short_name() { return str_lower(app_commands().mProductName()); }

void prefs_set_system_folders(const SystemFolders* folders) {
  g_system_override.active = folders != nullptr;
  g_system_override.folders = folders ? *folders : SystemFolders{};
}

SystemFolders prefs_system_folders() {
  if (g_system_override.active) return g_system_override.folders;
  SystemFolders f;
  char buffer[PATH_BUFFER_SIZE];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) f.program_path.assign(buffer, static_cast<size_t>(n));
  if (const passwd* pw = account_entry(); pw && pw->pw_name) f.account = pw->pw_name;
  f.home = home_directory();
  std::string data_dirs = env_text("XDG_DATA_DIRS");
  f.shared_appdata = data_dirs.empty() ? kSharedDataDefault : shared_data_folder(data_dirs);
  std::string config_home = env_text("XDG_CONFIG_HOME");
  if (config_home.empty() && !f.home.empty()) config_home = path_join(f.home, ".config");
  f.user_appdata = config_home;
  f.documents = xdg_documents(config_home, f.home);
  if (f.documents.empty()) f.documents = f.home;
  return f;
}

std::string prefs_install_dir_from_program(const std::string& path) {
  size_t last = std::string::npos, second = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i)
    if (is_sep(path[i])) {
      second = last;
      last = i;
    }
  if (second == std::string::npos) return {};
  // A program two levels below the root installs from the root itself.
  if (second == 0) return path.substr(0, 1);
  return path.substr(0, second);
}

bool prefs_find_install_paths(const char* program_path, std::string* install_dir) {
  for (const char* name : {"LRS_INSTALL", "ZEL_USER_INSTALL", "ZEL_INSTALL"}) {
    std::string v = env_text(name);
    if (v.empty()) continue;
    *install_dir = v;
    return true;
  }
  std::string program = program_path ? program_path : "";
  std::string start = dir_start();
  std::string found;
  if (program.find_first_of("/\\") == std::string::npos) {
    for (const std::string& entry : search_path_entries(env_text("PATH"))) {
      std::string candidate = path_join(entry == "." ? start : entry, program);
      struct stat st;
      if (::stat(os_path(candidate.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        found = candidate;
        break;
      }
    }
    if (found.empty()) return false;
  } else {
    found = program;
  }
  bool drive = found.size() >= 3 && std::isalpha(static_cast<unsigned char>(found[0])) &&
               found[1] == ':' && is_sep(found[2]);
  if (!is_sep(found[0]) && !drive) found = path_join(start, found);
  *install_dir = prefs_install_dir_from_program(found);
  return true;
}

void prefs_setup_folders(const char* program_path) {
  InstallPaths& p = g_install.paths;
  SystemFolders system = prefs_system_folders();
  std::string program = program_path ? program_path : system.program_path;
  p.install_dir.clear();
  prefs_find_install_paths(program.c_str(), &p.install_dir);
  p.separator = "/";
  p.user_name = str_blank(system.account.c_str()) ? kBlankUser : system.account;
  p.qualified_user_name = p.user_name + "_" + prefs_short_name();
  p.shared_folder = shared_settings_folder(system.shared_appdata, p.install_dir);
  p.user_folder = system.user_appdata.empty() ? p.install_dir
                                              : path_join(system.user_appdata, PREFS_VENDOR_FOLDER);
}

void prefs_locate_dir(const char* name, int mode, std::string* field, const std::string& directory) {
  std::string path = name ? path_join(directory, name) : os_path(directory.c_str());
  *field = path;
  if (is_directory(path)) {
    if (mode == PREFS_PATH_SHARED) shared_folder_ready(path);
    return;
  }
  if (mode == PREFS_PATH_REQUIRED) {
    error_box_printf("\nRequired path '%s' does not exist.\n", path.c_str());
    throw CTLException(kInitFailed);
  }
  if (mode == PREFS_PATH_SHARED) {
    if (shared_folder_ready(path)) return;
  } else if (!path.empty() && dir_create_path(path.c_str(), true) == 0 && is_directory(path)) {
    return;
  }
  error_box_printf(
      "\nUnable to create path '%s'.\nYou may need to run the application once with Power User or "
      "Administrator access to create this directory.\n",
      path.c_str());
  throw CTLException(kInitFailed);
}

void prefs_copy_newer_files(const std::string& target, const std::string& source, bool fresh) {
  // The installation's own folders are read where they stand; a shared
  // folder this account may not write is the administrator's to fill.
  if (target.empty() || target == source || (is_directory(target) && !writable(target))) return;
  int count = 0;
  char** names = dir_list(source.c_str(), nullptr, &count, 2, "*");
  if (count == 0) {
    str_array_free(names, nullptr, count);
    return;
  }
  dir_create_path(target.c_str(), false);
  for (int i = 0; i < count; ++i) {
    std::string from = path_join(source, names[i]);
    std::string to = path_join(target, names[i]);
    if (fresh) {
      if (file_move(to.c_str(), from.c_str(), 1) != FILE_OK && !file_exists(to.c_str()))
        copy_keeping_time(from, to);
      continue;
    }
    file_stat_record s, t;
    if (file_stat(from.c_str(), &s) == 0 && file_stat(to.c_str(), &t) == 0 &&
        t.modify_time >= s.modify_time)
      continue;
    copy_keeping_time(from, to);
  }
  str_array_free(names, nullptr, count);
}

void prefs_seed_parameter_dirs() {
  const InstallPaths& p = g_install.paths;
  const std::string& inst = p.install_dir;
  std::string fresh = entry_ignoring_case(inst, "fresh");
  prefs_copy_newer_files(p.user_prm_dir, entry_ignoring_case(inst, (p.user_name + ".prm").c_str()), false);
  prefs_copy_newer_files(p.user_prm_dir,
                         entry_ignoring_case(inst, (p.qualified_user_name + ".prm").c_str()), false);
  prefs_copy_newer_files(p.install_prm_dir, entry_ignoring_case(inst, "install.prm"), false);
  prefs_copy_newer_files(p.fixed_prm_dir, entry_ignoring_case(inst, "Fixed.prm"), false);
  prefs_copy_newer_files(p.install_prm_dir, entry_ignoring_case(fresh, "install.prm"), true);
  prefs_copy_newer_files(p.fixed_prm_dir, entry_ignoring_case(fresh, "Fixed.prm"), true);
}

namespace {
bool is_within(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// Makes a default folder and the missing ones above it: below the shared
// folder they are read by every user (exactly 0755), in the installation
// as the umask says, anywhere else (the user's folder, home and documents)
// they are the user's alone.
int make_default_folder(const std::string& path) {
  const InstallPaths& p = g_install.paths;
  if (is_within(path, p.shared_folder)) return dir_create_path_with_mode(path.c_str(), kSharedFolderMode);
  if (is_within(path, p.install_dir)) return dir_create_path(path.c_str(), false);
  return dir_create_path(path.c_str(), true);
}
}  // namespace

void prefs_default_path(UserPreferences* prefs, int bit, FILE*, char** field, const std::string& base,
                        const char* sub) {
  const char* now = *field;
  if (now && !str_blank(now) && std::strcmp(now, PREFS_DEFAULT_PATH_TEXT) != 0 && is_directory(now))
    return;
  std::string path = sub ? path_join(base, sub) : os_path(base.c_str());
  prefs_set_string(field, path.c_str());
  if (!is_directory(path) && (path.empty() || make_default_folder(path) != 0)) {
    error_box_printf("\nUnable to create path '%s'.\n", path.c_str());
    throw CTLException(kInitFailed);
  }
  prefs->paths.default_pathflag |= bit;
}

void prefs_default_home_path(UserPreferences* prefs, FILE* diagnostics) {
  prefs_default_path(prefs, PREFS_DEFAULT_HOME, diagnostics, &prefs->paths.home_path,
                     prefs_system_folders().home, nullptr);
}

void prefs_default_experiment_path(UserPreferences* prefs, FILE* diagnostics) {
  std::string documents = prefs_system_folders().documents;
  if (documents.empty())
    prefs_default_path(prefs, PREFS_DEFAULT_MSET, diagnostics, &prefs->paths.mset_path,
                       g_install.paths.install_dir, "Sample Experiments");
  else
    prefs_default_path(prefs, PREFS_DEFAULT_MSET, diagnostics, &prefs->paths.mset_path, documents, nullptr);
}

void prefs_default_image_path(UserPreferences* prefs, FILE* diagnostics) {
  const std::string& install = g_install.paths.install_dir;
  const std::string documents = prefs_system_folders().documents;
  // An installation shipped without sample images that this user may not
  // write has no folder to make there: the user's documents then.
  if (!is_directory(path_join(install, "Sample Images")) && !writable(install) && !documents.empty())
    prefs_default_path(prefs, PREFS_DEFAULT_IMAGE, diagnostics, &prefs->paths.image_path, documents, nullptr);
  else
    prefs_default_path(prefs, PREFS_DEFAULT_IMAGE, diagnostics, &prefs->paths.image_path, install,
                       "Sample Images");
}

namespace {
// What the program writes for its own work: beside the shared settings when
// this account keeps them (the administrator, an installation of one's
// own), else in the user's own folder.
const std::string& working_base() {
  const InstallPaths& p = g_install.paths;
  return writable(p.shared_folder) ? p.shared_folder : p.user_folder;
}
}  // namespace

void prefs_default_local_path(UserPreferences* prefs, FILE* diagnostics) {
  prefs_default_path(prefs, PREFS_DEFAULT_LOCAL, diagnostics, &prefs->paths.local_path,
                     working_base(), "local");
}

void prefs_default_tmp_path(UserPreferences* prefs, FILE* diagnostics) {
  prefs_default_path(prefs, PREFS_DEFAULT_TMP, diagnostics, &prefs->paths.tmp_path,
                     working_base(), "tmp");
}

void prefs_default_log_path(UserPreferences* prefs, FILE* diagnostics) {
  prefs_default_path(prefs, PREFS_DEFAULT_LOG, diagnostics, &prefs->paths.log_path,
                     working_base(), "log");
}

int prefs_read_parameter_files(FILE* diagnostics, const char* program_path) {
  UserPreferences& prefs = user_preferences();
  prefs.mSetDefaults();
  prefs_setup_folders(program_path);
  InstallPaths& p = g_install.paths;
  const bool shared_writable = writable(p.shared_folder);
  try {
    prefs_locate_dir("bin", PREFS_PATH_REQUIRED, &p.bin_dir, p.install_dir);
    if (shared_writable) {
      prefs_locate_dir("fixed.prm", PREFS_PATH_SHARED, &p.fixed_prm_dir, p.shared_folder);
      prefs_locate_dir("install.prm", PREFS_PATH_SHARED, &p.install_prm_dir, p.shared_folder);
    } else {
      p.fixed_prm_dir = shared_parameter_dir(p, "fixed.prm", "Fixed.prm");
      p.install_prm_dir = shared_parameter_dir(p, "install.prm", "install.prm");
    }
    prefs_locate_dir((p.qualified_user_name + ".prm").c_str(), 0, &p.user_prm_dir, p.user_folder);
    prefs_seed_parameter_dirs();
  } catch (const CTLException&) {
    return -1;
  }
  prefs_read_config_files(&prefs);
  try {
    prefs_default_home_path(&prefs, diagnostics);
    prefs_default_experiment_path(&prefs, diagnostics);
    prefs_default_image_path(&prefs, diagnostics);
    prefs_default_log_path(&prefs, diagnostics);
    prefs_copy_newer_files(prefs.paths.log_path, path_join(p.install_dir, "log"), false);
    prefs_default_local_path(&prefs, diagnostics);
    prefs_copy_newer_files(prefs.paths.local_path, path_join(p.install_dir, "local"), false);
    prefs_default_tmp_path(&prefs, diagnostics);
    prefs_copy_newer_files(prefs.paths.tmp_path, path_join(p.install_dir, "tmp"), false);
  } catch (const CTLException&) {
    return -1;
  }
  prefs.mNormalize();
  return 0;
}

std::string prefs_find_parameter_file(const char* name, const char* extension) {
  if (!name || str_blank(name)) return {};
  std::string file = std::string(name) + extension;
  for (const std::string* dir : {&g_install.paths.user_prm_dir, &g_install.paths.fixed_prm_dir}) {
    if (dir->empty()) continue;
    std::string path = path_join(*dir, file);
    if (file_exists(path.c_str())) return path;
  }
  return {};
}

bool prefs_colour_file_exists(const char* name) { return !prefs_find_parameter_file(name, ".clr").empty(); }
