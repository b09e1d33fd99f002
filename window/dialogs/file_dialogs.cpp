/*
 * Turns a command line, an open dialog or a folder dialog into an OpenRequestList. Both file
 * routes settle on one directory, leave out files from others, and pass each remaining name to
 * skel_fileset_add_path, which finds its type, status and open state and appends a request.
 * Command-line names are first made absolute, normalised and checked on disk. An accepted open
 * dialog also changes the default folder, which later dialogs start from. Lists are made with new
 * and pass to the caller; null means that nothing was chosen or usable.
 */
#include "window/dialogs/file_dialogs.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/debug_log.h"
#include "platform/debug_output.h"
#include "platform/input.h"
#include "platform/system_error.h"
#include "platform/window.h"
#include "window/dialogs/panel_file_dialogs.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/placement.h"

namespace {

// The longest path a command line may name.
constexpr size_t kMaxPath = 260;

// The file-set services in use, and the folder the dialogs start in (the
// working folder at first use).
struct FileSetState {
  ServiceSlot<FileSetServices> services;
  // No value means not asked yet. An empty string means getcwd failed, and that answer is kept.
  std::optional<std::string> default_dir;
};
FileSetState g_filesets;

// Returns a reference so that skel_set_default_directory can assign through it.
std::string& default_dir() {
  if (!g_filesets.default_dir) {
    char buf[PATH_MAX];
    g_filesets.default_dir = getcwd(buf, sizeof buf) ? buf : "";
  }
  return *g_filesets.default_dir;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // The root already ends in a separator: "/" and "a.gel" give "/a.gel", not "//a.gel".
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The directory part, without a trailing separator except for the root.
void split_path(const std::string& path, std::string* dir, std::string* name) {
  // "/data/a.gel" gives "/data" and "a.gel", "/a.gel" gives "/" and "a.gel", and a bare "a.gel"
  // gives "." and itself.
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
    return;
  }
  *name = path.substr(slash + 1);
  *dir = slash == 0 ? "/" : path.substr(0, slash);
}

bool has_wildcards(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

bool grow(OpenRequestList* list) {
  if (list->count < list->capacity) return true;
  list->capacity += 8;
  // The vector itself grows by half again, or a long selection would be
  // moved once every eight files.
  const std::size_t wanted = static_cast<std::size_t>(list->capacity);
  // With room for 64 requests and 72 wanted, 96 are reserved, so the steps to 80, 88 and 96 move
  // nothing.
  if (list->requests.capacity() < wanted)
    list->requests.reserve(std::max(wanted, list->requests.capacity() * 3 / 2));
  return true;
}

void alert_not_opened(const std::string& name, int err) {
  char msg[kMaxPath + 64];
  std::snprintf(msg, sizeof msg, "\"%s\" could not be opened.", name.c_str());
  std::string detail = plat::errorText(err);
  app_commands().mAlert(ALERT_ALERT, msg, detail.c_str(), nullptr);
}

std::string self_path() {
  char buf[PATH_MAX];
  // readlink writes no closing zero, so one byte is held back for it. On failure the result is
  // empty, which the caller tests before comparing.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}

// A chosen directory becomes the default; a drive name gets its separator.
// Names are compared exactly: two folders may differ in case alone here.
void adopt_directory(std::string dir) {
  if (dir.empty() || dir == skel_default_directory()) return;
  if (dir.back() == ':') dir += '/';
  // The new default is stored and the preferences written before chdir is tried; a failure there
  // is only reported, and the default stays changed.
  skel_set_default_directory(dir);
  fileset_services().mWritePreferences();
  if (chdir(dir.c_str()) != 0) {
    std::string text = "skel_open_file_dialog: cannot change to " + dir + "\n";
    plat::debugOutput(text.c_str());
  }
}

// The dialog's owner: whatever window the user is pointing at.
Gvrwin* window_under_pointer() {
  plat::Window* native = plat::windowFromPoint(plat::input::pointer());
  return native ? gvrwin_of(gfx_from_native(native)) : nullptr;
}

}  // namespace

FileSetServices& fileset_services() { return g_filesets.services.get(); }
void fileset_set_services(FileSetServices* services) { g_filesets.services.set(services); }
void fileset_reset() { reset_module_state(g_filesets); }

const std::string& skel_default_directory() { return default_dir(); }
void skel_set_default_directory(const std::string& dir) { default_dir() = dir; }

void skel_fileset_add_path(OpenRequestList* list, const std::string& dir,
                           const std::string& name) {
  if (!list) return;
  std::string path = join(dir, name);
  FileSetServices& s = fileset_services();
  FileSetServices::Detected d = s.mDetect(path);
  // The foreign detection is asked only when the first one finds the generic type, and its answer
  // counts only if it is more specific.
  if (d.item_type == kGenericFileType) {
    FileSetServices::Detected foreign = s.mDetectForeign(path);
    if (foreign.item_type != kGenericFileType) d = foreign;
  }
  grow(list);
  OpenRequest r;
  r.item_type = d.item_type;
  r.subtype = d.subtype;
  r.type_name = d.type_name;
  r.file_name = name;
  r.description = d.item_type == kGenericFileType || d.display_text.empty() ? name : d.display_text;
  r.spare = 0;
  struct stat st;
  // A file that cannot be examined is still listed, with the error number as its status and its
  // size left unset.
  r.status = stat(path.c_str(), &st) == 0 ? 0 : errno;
  if (r.status == 0) r.size = static_cast<int64_t>(st.st_size);
  // Stored only when it differs from the list's directory, so an empty one stands for that
  // directory.
  if (dir != list->directory) r.directory = dir;
  r.can_open = s.mCanOpen(d.item_type, d.subtype);
  r.open_item = s.mFindOpenItem(path);
  // An item already open gets state 2 when its file lies in the default folder, otherwise 1.
  if (r.open_item) r.open_state = dir == skel_default_directory() ? 2 : 1;
  list->requests.push_back(std::move(r));
  // The count follows the vector's size; grow compares it with the capacity on the next call.
  list->count = static_cast<int>(list->requests.size());
}

std::vector<std::string> slf_split_command_line(const char* text) {
  std::vector<std::string> names;
  if (!text) return names;
  std::string cur;
  // Quotes only switch the meaning of blanks and are not copied: a.gel "my file.gel" gives two
  // names, and my" "file gives one. A quote left open runs to the end of the text.
  bool in_name = false, quoted = false;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      in_name = true;  // "" is an (empty) name, dropped below
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_name && !cur.empty()) names.push_back(cur);
      cur.clear();
      in_name = false;
    } else {
      cur += c;
      in_name = true;
    }
  }
  // The last name has no blank after it to end it, so it is stored here.
  if (in_name && !cur.empty()) names.push_back(cur);
  return names;
}

OpenRequestList* slf_fileset_from_cmd_line(const char* text, bool is_command_line) {
  if (!text) return nullptr;
  std::vector<std::string> names;
  if (is_command_line) {
    names = slf_split_command_line(text);
  } else if (*text) {
    // Text that is not a command line is one name as it stands, blanks and quotes included.
    names.emplace_back(text);
  }
  OpenRequestList* list = new OpenRequestList;
  const std::string self = self_path();
  for (const std::string& name : names) {
    std::string full = name;
    // front() needs a non-empty name; the splitter drops empty ones and the other branch tests the
    // text first.
    if (full.front() != '/') {
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) {
        alert_not_opened(name, errno);
        continue;
      }
      full = join(cwd, name);
    }
    // "./a.gel", "sub/../b.gel" and "b.gel" name one directory: without this
    // the later names would count as another directory and be dropped.
    full = std::filesystem::path(full).lexically_normal().string();
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    // Measured after normalising, so a long spelling with "../" parts passes if the path it comes
    // to fits.
    if (full.size() > kMaxPath) {
      alert_not_opened(name, ENAMETOOLONG);
      continue;
    }
    std::string dir, file;
    split_path(full, &dir, &file);
    // The program's own path comes first on a real command line.
    if (file.find(".exe") != std::string::npos || (!self.empty() && full == self)) continue;

    struct stat st;
    errno = 0;
    bool found = false;
    if (stat(full.c_str(), &st) == 0) {
      found = S_ISREG(st.st_mode);
      // A folder is no file to open; the alert must not show a stale error.
      if (!found) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // Saved now, because glob may change errno before the alert needs it.
    int err = errno;
    // The literal name was tried first, so an existing file called "a[1].gel" is opened as itself
    // and not read as a pattern.
    if (!found && has_wildcards(full)) {
      // The pattern is matched against names only; nothing in it is run.
      glob_t g{};
      if (glob(full.c_str(), GLOB_NOESCAPE, nullptr, &g) == 0) {
        // glob sorts its matches, and the first regular file is taken: "*.gel" over a.gel and
        // b.gel opens a.gel alone.
        for (size_t i = 0; i < g.gl_pathc; ++i) {
          if (stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode)) {
            full = g.gl_pathv[i];
            found = true;
            break;
          }
        }
      }
      // full holds its own copy of the match, so the list can be freed here.
      globfree(&g);
      if (found) split_path(full, &dir, &file);
    }
    if (!found) {
      alert_not_opened(name, err ? err : ENOENT);
      continue;
    }
    // The first file found sets the directory; names that failed before it have no say.
    if (list->directory.empty()) {
      list->directory = dir;
    } else if (dir != list->directory) {
      dbg_printf("Two directories:  %s and %s in slf_fileset_from_cmd_line.\n",
                 list->directory.c_str(), dir.c_str());
      continue;
    }
    skel_fileset_add_path(list, dir, file);
  }
  // An empty list is never returned from here, so a caller need only test for null.
  if (list->count == 0) {
    delete list;
    return nullptr;
  }
  return list;
}

OpenRequestList* skel_open_file_dialog(const char* title, FileFilterList* filters,
                                       uint32_t flags) {
  if (flags & OFD_NONE) return nullptr;
  plat::OpenFileRequest req;
  req.title = title ? title : "";
  if (filters) {
    req.filters = filters->filters;
    req.filterIndex = filters->last_index;
  }
  req.initialDirectory = skel_default_directory();
  req.multiple = (flags & OFD_MULTIPLE) != 0;
  req.promptCreate = (flags & OFD_PROMPT_CREATE) != 0;
  req.mustExist = (flags & OFD_MUST_EXIST) != 0;

  // Ending a modal state with no window also drops a modal-command level, so
  // the pair is only used with an owner.
  Gvrwin* owner = window_under_pointer();
  // The panel dialogs are registered before plat::dialogs() is asked for one.
  panel_file_dialogs_register();
  if (owner) skel_begin_modal(owner, 1);
  plat::DialogAnswer a = plat::dialogs().openFiles(req);
  if (owner) skel_end_modal(owner);
  if (!a.ok || a.names.empty()) return nullptr;
  // Written back only after an accepted answer, so a cancelled dialog leaves the remembered filter
  // alone.
  if (filters) filters->last_index = a.filterIndex;

  OpenRequestList* list = new OpenRequestList;
  list->directory = a.directory;
  std::vector<std::string> files;
  for (const std::string& n : a.names) {
    if (n.empty()) continue;
    // With no directory given, "/a/x.gel" sets "/a", and a later "/b/y.gel" is skipped.
    if (list->directory.empty() || n.front() == '/') {
      // A single full name: its directory and file.
      std::string dir, file;
      split_path(n, &dir, &file);
      if (list->directory.empty()) list->directory = dir;
      if (dir != list->directory) continue;
      files.push_back(file);
    } else if (n.find('/') == std::string::npos) {
      files.push_back(n);
    }
  }
  for (const std::string& f : files) skel_fileset_add_path(list, list->directory, f);
  if (list->count == 0) {
    delete list;
    return nullptr;
  }
  // Reached only with at least one file listed, so cancelling does not move the default folder.
  adopt_directory(list->directory);
  return list;
}

bool CSelectDirectoryDlg::RunDialog(std::string& path, const char* title, Gvrwin* owner) {
  // path is both the folder to start in and the answer; it is assigned only on success. When it is
  // empty the working folder is used, and if that cannot be read the dialog gets an empty start.
  std::string start = path;
  if (start.empty()) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) {
      start = cwd;
    } else {
      dbg_printf("CSelectDirectoryDlg::RunDialog: exception getting CWD\n");
    }
  }
  plat::FolderRequest req;
  req.title = title ? title : "";
  req.initialDirectory = start;
  panel_file_dialogs_register();
  if (owner) skel_begin_modal(owner, 1);
  plat::DialogAnswer a = plat::dialogs().chooseFolder(req);
  if (owner) skel_end_modal(owner);
  if (!a.ok || a.directory.empty()) return false;
  path = a.directory;
  return true;
}

OpenRequestList* skel_select_directory(const char* title, const PlacementDesc* placement,
                                       const char* initial_dir) {
  // The owner is the window the placement is anchored to, or else the main window.
  Gvrwin* owner = placement ? placement->mAnchorWindow() : nullptr;
  if (!owner) owner = gvrwin_of(gfx_main_window());
  std::string path = initial_dir && *initial_dir ? initial_dir : skel_default_directory();
  if (!CSelectDirectoryDlg::RunDialog(path, title, owner)) return nullptr;
  // The list carries only the directory and no requests, so a count of zero is normal here. The
  // default folder is not changed.
  OpenRequestList* list = new OpenRequestList;
  list->directory = path;
  return list;
}
