/*
 * Turns lists of requested paths into loaded items and document windows. mOpenAndShow drives a
 * batch: mOpenAll checks each request against what is loaded, opens it and gathers log text, the
 * log is reported in one alert, and only then do the items get windows. The workset, the windows
 * and the revert work are reached through the service slots in g_opening. The batch's progress
 * sits in g_progress, which ProgressPanel sets up and a loaded file advances; a cancel travels
 * from there as CTLCanceledException back to mOpenAll. The commands at the end build a list or
 * find an item and turn the outcome into 0 or -1.
 */
#include "shell/file_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_encoding.h"
#include "foundation/stable_file.h"
#include "platform/system_error.h"
#include "shell/context_check.h"
#include "shell/file_select.h"
#include "shell/item_list.h"
#include "shell/open_entry.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/services/panel_services.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_registry.h"

namespace {

// The registered services.
struct OpeningState {
  ServiceSlot<FileOpenServices> files;
  ServiceSlot<DocumentShowServices> windows;
  ServiceSlot<RevertServices> revert;
  // Run in the order they were added, for each file mOpenOneVisited has loaded.
  std::vector<file_open_note_hook> note_hooks;
};
OpeningState g_opening;

constexpr const char* kMemoryFullDetail =
    "Memory is nearly full.\nPlease save all work and restart the program.";
// The foreign image kinds, whose names must not shadow a loaded document's.
constexpr int32_t kFirstForeignType = 12, kLastForeignType = 18;
// Tried in this order; the first one with a loaded item of the same name refuses the request.
constexpr int32_t kShadowedTypes[] = {6, 7, 8};

// Puts in a slash only where one is missing: "/" and "a" give "/a", "/d" and "a" give "/d/a". An
// empty folder leaves the name as it is.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Cuts at the last slash: "/d/a" gives "/d" and "a", "/a" gives "/" and "a", and a bare "a" gives
// "." and "a". A path that ends in a slash gives an empty name. The name is written before the
// folder is cut, so path must not be the string that name points to.
void split(const std::string& path, std::string* dir, std::string* name) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
    return;
  }
  *name = path.substr(slash + 1);
  *dir = slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file cannot be read as a document, or 0.
int open_error(const std::string& path) {
  // stat follows symbolic links, so a link is judged by what it points to.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // Opening is the real test of read permission; the descriptor is not used further. O_NONBLOCK
  // keeps the call from waiting should the path have become a FIFO since the stat.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// Old experiments were folders: a folder is opened only when the
// experiment kind's own identify hook takes it as one; any other folder is
// refused by name.
bool opens_as_folder(const std::string& dir, const std::string& name, OpenDetect* found) {
  // A true answer says only that the kind has an identify hook; whether the hook took the folder
  // shows in the type it reports.
  return file_open_services().mIdentify(CTX_KIND_EXPERIMENT, dir.c_str(), name.c_str(), found) &&
         found->type == CTX_KIND_EXPERIMENT;
}

Gvrwin* anchor(const PlacementDesc* placement) {
  return placement ? placement->mAnchorWindow() : nullptr;
}

void alert(int kind, const std::string& text, const std::string& detail,
           const PlacementDesc* placement) {
  // An empty detail is passed as null, so callers can use "" for an alert without one.
  app_commands().mAlert(kind, text.c_str(), detail.empty() ? nullptr : detail.c_str(),
                        anchor(placement));
}

// File names and folders are the file system's bytes; the alerts show
// them as texts of the program.
std::string shown_name(const std::string& name) { return utf8_to_text(name); }

// A reader's message names the file by its bytes: the alert shows the
// name and its folder as texts instead, and leaves the rest as it is.
std::string shown_names_in(const std::string& message, const std::string& name, const std::string& dir) {
  std::string out = message;
  // The full path goes first because it contains the name: replacing the name first would change
  // the path's bytes, and the path would no longer be found.
  for (const std::string& raw : {path_join(dir, name), name}) {
    const std::string text = shown_name(raw);
    // An empty string is found at every position, so it must be skipped or the loop below would
    // not end.
    if (raw.empty() || text == raw) continue;
    // The search goes on behind the inserted text, so a replacement that itself contains the raw
    // bytes is not replaced again.
    for (std::size_t at = out.find(raw); at != std::string::npos; at = out.find(raw, at + text.size()))
      out.replace(at, raw.size(), text);
  }
  return out;
}

std::string too_long_text() {
  return "Its name is longer than the " + std::to_string(OPEN_MAX_PATH) +
         " characters a path may have.";
}

// Holds the menu refreshes while a batch opens.
class MenuUpdatesHeld {
 public:
  MenuUpdatesHeld() { skel_suppress_menu_update(true); }
  // Being a destructor, this also lets the updates go again when an exception leaves the batch.
  ~MenuUpdatesHeld() { skel_suppress_menu_update(false); }
  MenuUpdatesHeld(const MenuUpdatesHeld&) = delete;
  MenuUpdatesHeld& operator=(const MenuUpdatesHeld&) = delete;
};

// The progress of one batch: a press on the panel's button cancels.
struct Progress {
  int done = 0;
  int total = 0;
  bool open = false;
};
// There is one count for the whole program, so only one ProgressPanel may exist at a time: a
// second would overwrite the first one's numbers and clear them when it closes.
Progress g_progress;

// Called once for each file whose data is loaded. Skipped and failed requests do not step, so a
// batch of five with two failures ends at 3 of 5. Without an open panel it does nothing, which
// lets mOpenOne be used outside a batch.
void progress_step() {
  if (!g_progress.open) return;
  ++g_progress.done;
  if (app_commands().mProgressCount(g_progress.done, g_progress.total))
    throw CTLCanceledException("Cancelled.");
}

class ProgressPanel {
 public:
  ProgressPanel(const char* title, int total) {
    g_progress = {0, total, true};
    app_commands().mProgressOpen(title);
  }
  ~ProgressPanel() {
    // Cleared first, so that a step from here on counts nothing and cannot cancel.
    g_progress = {};
    app_commands().mProgressClose();
  }
  ProgressPanel(const ProgressPanel&) = delete;
  ProgressPanel& operator=(const ProgressPanel&) = delete;
};

}  // namespace

FileOpenServices& file_open_services() { return g_opening.files.get(); }
DocumentShowServices& document_show_services() { return g_opening.windows.get(); }
void file_open_set_services(FileOpenServices* services) { g_opening.files.set(services); }
void document_show_set_services(DocumentShowServices* services) {
  g_opening.windows.set(services);
}
RevertServices& revert_services() { return g_opening.revert.get(); }
void revert_set_services(RevertServices* services) { g_opening.revert.set(services); }
void file_open_add_note_hook(file_open_note_hook hook) {
  auto& hooks = g_opening.note_hooks;
  // A null hook is ignored, since the opener calls the stored hooks without testing them.
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void file_opening_reset() {
  reset_module_state(g_opening);
  g_progress = {};
}

bool open_request_full_path(std::string* path, const OpenRequestList& list,
                            const OpenRequest& request) {
  // The request's own folder wins when it has one; an empty one means the folder of the list.
  const std::string& dir =
      !request.directory.empty() && request.directory != list.directory ? request.directory
                                                                        : list.directory;
  std::string full = join(dir, request.file_name);
  // The limit counts bytes of the joined path, without a terminating zero: 260 passes, 261 is
  // refused.
  if (full.size() > OPEN_MAX_PATH) return false;
  *path = full;
  return true;
}

OpenDetect ws_detect_path_type(const std::string& path) {
  std::string dir, name;
  split(path, &dir, &name);
  return file_open_services().mDetect(dir.c_str(), name.c_str());
}

std::string open_failure_title(int failures) {
  return failures > 1 ? "Unable to open files." : "Unable to open file.";
}

// The result refers into the request or the list, so it holds only while neither is changed or
// destroyed.
const std::string& OpenRequestOpener::mDirectoryOf(const OpenRequest& request) const {
  if (!request.directory.empty() && request.directory != list_.directory) return request.directory;
  return list_.directory;
}

Wsitem* OpenRequestOpener::mOpenOne(std::ostream& log, int32_t type, int16_t subtype,
                                    const std::string& directory, const std::string& name) {
  // Each call starts a new chain, so the same file may be opened again by a later call.
  std::set<Visit> visited;
  return mOpenOneVisited(log, type, subtype, directory, name, visited);
}

// Works in a fixed order: confirm the kind, check the regulated mode, follow a redirect, then
// make, attach and load the item. A redirect starts the whole order again for the target, so the
// target's kind, path length and regulated mode are checked like those of the first file. Failures
// leave as exceptions; null means that there is no item and nothing was logged as an error.
Wsitem* OpenRequestOpener::mOpenOneVisited(std::ostream& log, int32_t type, int16_t subtype,
                                           const std::string& directory,
                                           const std::string& name, std::set<Visit>& visited) {
  FileOpenServices& files = file_open_services();
  if (join(directory, name).size() > OPEN_MAX_PATH) throw CTLException(too_long_text().c_str());
  // A file of no bytes is no file of any kind: saying so names the fault
  // (an interrupted copy, a full disk) better than "Unrecognized".
  auto unrecognized = [&](const char* text) {
    if (file_size(join(directory, name).c_str()) == 0) return CTLException((shown_name(name) + " is empty.").c_str());
    return CTLException(text);
  };
  OpenDetect found;
  // False means that the kind has no identify hook; the request is then refused without asking the
  // other kinds.
  if (!files.mIdentify(type, directory.c_str(), name.c_str(), &found)) throw unrecognized("Unrecognized file type.");
  if (found.type == type) {
    // When the kind is confirmed, the subtype the caller asked for overrides the one the hook
    // found.
    found.subtype = subtype;
  } else {
    // This replaces the whole result, so the read-only and regulated marks below come from the
    // kind that claimed the file.
    found = files.mDetect(directory.c_str(), name.c_str());
    if (found.type == 0) throw unrecognized("Unrecognized file.");
    log << shown_name(name) << " is not actually a \n"
        << files.mTypeName(type, subtype) << " file but rather a "
        << files.mTypeName(found.type, found.subtype) << " file.\n"
        << "It will be loaded as such.\n";
  }
  // Only kinds with this flag are checked, and for them the file's mark and the program's mode
  // must agree in both directions.
  if (files.mTypeFlags(found.type, found.subtype) & OPEN_TF_REGULATED) {
    bool regulated_run = app_flags_test(OPEN_APP_REGULATED);
    if (found.regulated && !regulated_run)
      throw CTLException("This is a CFR file and may not be opened.");
    if (!found.regulated && regulated_run)
      throw CTLException("This is not a CFR file and may not be opened.");
  }

  // A file that names another in its place: the chain must end, so a file
  // already on it is refused rather than opened again and again.
  visited.insert({found.type, directory, name});
  OpenTarget target;
  if (files.mRedirect(found.type, found.subtype, directory.c_str(), name.c_str(), &target)) {
    // If A names B and B names A, the set holds both when B's target is looked up, and the second
    // visit to A is refused. Type, folder and name must all match; the subtype is not compared.
    if (visited.count({target.type, target.directory, target.file_name})) {
      std::string text = "'" + shown_name(name) + "' names '" + shown_name(target.file_name) +
                         "' in its place, which names it again; neither can be opened.";
      throw CTLException(text.c_str());
    }
    return mOpenOneVisited(log, target.type, target.subtype, target.directory, target.file_name,
                           visited);
  }

  if (!files.mHasOpenHook(found.type)) return nullptr;
  Wsitem* item = files.mOpenHook(found.type, found.subtype, directory.c_str(), name.c_str());
  if (!item) return nullptr;
  if (found.read_only) files.mSetFlags(item, OPEN_ITEM_READ_ONLY);
  // Until the data is loaded the item belongs to this function: a failure deletes it before the
  // exception goes on, so no half-loaded item stays in the workset. The progress step lies outside
  // this block because a cancel there must not delete a complete item.
  try {
    files.mAttachToRoot(item);
    files.mLoadData(item);
  } catch (...) {
    files.mDeleteItem(item);
    throw;
  }
  // A note does not count as a failure. In a batch without failures it appears under "Please
  // note:"; otherwise it stands in the failure alert among the other lines.
  for (file_open_note_hook note : g_opening.note_hooks)
    if (std::string text = note(item); !text.empty()) log << text << "\n";
  try {
    progress_step();
  } catch (const CTLCanceledException&) {
    // The file is open: it is shown with the others opened before the cancel.
    cancelled_item_ = item;
    throw;
  }
  return item;
}

// Decides what to do with a request before its file is opened. *item is written only together with
// OPEN_ALREADY_LOADED, so the caller sets it to null beforehand.
int OpenRequestOpener::mCheckAlreadyOpen(const std::string& name, const std::string& directory,
                                         int32_t type, int16_t subtype, std::ostream& log,
                                         Wsitem** item) {
  FileOpenServices& files = file_open_services();
  DocumentShowServices& windows = document_show_services();
  SameNameInfo same = files.mFindSameName(type, subtype, directory, name);
  if (same.found) {
    if (!same.same_directory) {
      log << "'" << same.display_name
          << "' was not loaded.  A file with the\nsame name is already loaded from another "
             "directory.\n\n";
      return OPEN_SKIP;
    }
    if (same.in_experiment) {
      log << "The image '" << same.display_name
          << "'\n is already open as part of the Experiment '" << same.experiment_name << "'.\n";
      return OPEN_SKIP;
    }
    Gvrwin* window = windows.mFindWindow(same.found);
    // Loaded but not shown: the item is handed back so that the batch gives it a window instead of
    // loading the file a second time.
    if (!window) {
      *item = same.found;
      return OPEN_ALREADY_LOADED;
    }
    switch (windows.mAskReload(window, files.mItemName(same.found))) {
      // The old document is closed here, and going on makes the caller load the file afresh.
      case OPEN_ASK_DISCARD: windows.mCloseDocument(window); return OPEN_GO_ON;
      case OPEN_ASK_KEEP: return OPEN_SKIP;
      // A question closed without an answer ends the whole batch, not just this file.
      default: return OPEN_STOP;
    }
  }
  if (same.private_member) {
    log << "The image '" << same.display_name << "'\n is a private member of an Experiment.\n";
    return OPEN_SKIP;
  }
  if (type >= kFirstForeignType && type <= kLastForeignType) {
    for (int32_t shadowed : kShadowedTypes) {
      if (!files.mFindLoadedByName(shadowed, type, subtype, directory, name)) continue;
      log << "The image '" << same.display_name << "'\n"
          << "has the same name as a loaded " << files.mTypeName(shadowed, 0) << " file.\n";
      return OPEN_SKIP;
    }
  }
  return OPEN_GO_ON;
}

// Takes the requests in list order. A bad request is logged, counted and passed over, while a
// cancel, a stopped question or short memory ends the loop and keeps what is already in items.
int OpenRequestOpener::mOpenAll(std::ostream& log, WsItemList& items) {
  FileOpenServices& files = file_open_services();
  int failures = 0;
  {
    // The enclosing block closes the panel before the empty groups are removed.
    ProgressPanel progress("Opening...", list_.count);
    // Both bounds are needed: count is kept apart from the vector and may differ from its size.
    for (int i = 0; i < list_.count && i < static_cast<int>(list_.requests.size()); ++i) {
      const OpenRequest& r = list_.requests[i];
      const std::string& name = r.file_name;
      int16_t subtype = static_cast<int16_t>(r.subtype);
      // Any status other than 0 and -1 is taken as a system error number, such as those
      // open_file_paths stores.
      if (r.status != 0 && r.status != -1) {
        log << "Unable to open " << shown_name(name) << ".\n" << plat::errorText(r.status) << "\n";
        ++failures;
        continue;
      }
      if (!r.can_open || !(files.mTypeFlags(r.item_type, subtype) & OPEN_TF_LOADABLE)) {
        log << shown_name(r.description) << " is not a loadable file. (" << r.type_name << ")\n";
        ++failures;
        continue;
      }
      // Asked before each file, so the batch stops between two files. The requests not reached are
      // not counted as failures.
      if (files.mMemoryNearlyFull()) {
        alert(ALERT_ALERT, "Open Cancelled.", kMemoryFullDetail, nullptr);
        break;
      }
      const std::string& dir = mDirectoryOf(r);
      // Checked before mCheckAlreadyOpen, so the user is not asked about reloading a file whose
      // path would then be refused.
      if (join(dir, name).size() > OPEN_MAX_PATH) {
        log << "Unable to open " << shown_name(name) << ".\n" << too_long_text() << "\n";
        ++failures;
        continue;
      }
      Wsitem* loaded = nullptr;
      int check = mCheckAlreadyOpen(name, dir, r.item_type, subtype, log, &loaded);
      if (check == OPEN_SKIP) {
        ++failures;
        continue;
      }
      if (check == OPEN_STOP) break;
      if (check == OPEN_ALREADY_LOADED) {
        items.mAdd(loaded);
        continue;
      }
      Wsitem* item = nullptr;
      // Cleared for each request, so that a cancel thrown before an item is complete does not add
      // an item from an earlier one.
      cancelled_item_ = nullptr;
      try {
        item = mOpenOne(log, r.item_type, subtype, dir, name);
      } catch (const CTLCanceledException&) {
        // A cancel at the progress step comes after the load, so that item is kept. A cancel is
        // neither logged nor counted as a failure.
        if (cancelled_item_) items.mAdd(cancelled_item_);
        break;
      } catch (const CTLException& e) {
        log << "Unable to open " << shown_name(name) << ".\n" << shown_names_in(e.text(), name, dir) << "\n";
        ++failures;
      } catch (...) {
        log << "Unable to open " << shown_name(name) << ".\n";
        ++failures;
      }
      if (item) items.mAdd(item);
    }
  }
  // Reached on every way out of the loop, the early breaks included.
  files.mRemoveEmptyGroups();
  return failures;
}

// Reports first and shows afterwards, so the alert about failures comes before the new windows.
// Menu refreshes stay held until the function ends.
void OpenRequestOpener::mOpenAndShow(const PlacementDesc* placement) {
  MenuUpdatesHeld held;
  std::ostringstream log;
  WsItemList items(false);
  int failures = mOpenAll(log, items);
  if (failures > 0)
    alert(ALERT_ALERT, open_failure_title(failures), log.str(), placement);
  else if (!log.str().empty())
    alert(ALERT_INFO, "Please note:", log.str(), placement);

  if (!items.mEmpty()) {
    // Windows open in workset order, not in the order in which the files were requested.
    items.mSortWorksetOrder();
    // A snapshot: deleting an item takes it out of the list.
    std::vector<Wsitem*> order = items.mItems();
    FileOpenServices& files = file_open_services();
    DocumentShowServices& windows = document_show_services();
    bool memory_full = false;
    for (Wsitem* item : order) {
      // Deleting one item may have taken others out of the list too, so an entry of the snapshot
      // is used only while the list still holds it.
      if (!item || !items.mContains(item)) continue;
      // Once memory is found short it is not asked about again, and the alert comes once. With
      // five items and memory short at the third, two are shown and the other three are deleted.
      if (!memory_full && files.mMemoryNearlyFull()) {
        memory_full = true;
        alert(ALERT_ALERT, "Open Cancelled.", kMemoryFullDetail, placement);
      }
      if (memory_full) {
        // Taken out of the list while the item still exists; deleting comes second.
        items.mRemove(item);
        files.mDeleteItem(item);
        continue;
      }
      // An item may have a window already; it does not get a second one.
      if (!windows.mFindWindow(item)) windows.mOpenWindow(item);
    }
  }
  skel_clear_msg();
}

// A shorter way than mOpenOne: the request's kind is taken as it stands, with no identify step,
// redirect, regulated check or search for a loaded file. The item is not attached to the root
// here, so placing it is left to the caller. An index out of range and a kind without an open hook
// give null without an alert.
Wsitem* OpenRequestOpener::mOpenRequest(int index) {
  if (index < 0 || index >= static_cast<int>(list_.requests.size())) return nullptr;
  const OpenRequest& r = list_.requests[index];
  std::string path;
  if (!open_request_full_path(&path, list_, r)) {
    alert(ALERT_ALERT, "Unable to open file.", too_long_text(), nullptr);
    return nullptr;
  }
  FileOpenServices& files = file_open_services();
  Wsitem* item = nullptr;
  try {
    if (!files.mHasOpenHook(r.item_type)) return nullptr;
    item = files.mOpenHook(r.item_type, static_cast<int16_t>(r.subtype), mDirectoryOf(r).c_str(),
                           r.file_name.c_str());
    if (item) {
      try {
        files.mLoadData(item);
      } catch (...) {
        // The item is in no list yet, so it has to be deleted here or it would be lost.
        files.mDeleteItem(item);
        throw;
      }
    }
  } catch (const CTLException& e) {
    alert(ALERT_ALERT, "Unable to open file.", e.text(), nullptr);
    return nullptr;
  } catch (...) {
    alert(ALERT_ALERT, "Unable to open file.", "", nullptr);
    return nullptr;
  }
  return item;
}

void open_file_paths(const std::vector<std::string>& paths, const PlacementDesc* placement) {
  if (paths.empty()) return;
  OpenRequestList list;
  std::string dir, name;
  split(paths.front(), &dir, &name);
  // The first path's folder becomes the list's. For /a/x, /a/y and /b/z the list holds "/a", and a
  // request made below for z carries "/b" itself.
  list.directory = dir;
  for (const std::string& path : paths) {
    split(path, &dir, &name);
    int error = open_error(path);
    OpenDetect folder;
    // Only a folder gets this second chance; any other error goes straight to the branch below.
    if (error == EISDIR && opens_as_folder(dir, name, &folder)) {
      skel_fileset_add_path(&list, dir, name);
      // Detection by name or by every kind may not know folders: the kind
      // that took the folder opens it.
      OpenRequest& added = list.requests.back();
      // Relies on skel_fileset_add_path having appended exactly this folder's request at the end.
      added.item_type = folder.type;
      added.subtype = folder.subtype;
      added.type_name = file_open_services().mTypeName(folder.type, folder.subtype);
      added.can_open = fileset_services().mCanOpen(folder.type, folder.subtype);
      continue;
    }
    if (error) {
      // Never handed to detection: reading a FIFO or a folder named by
      // mistake would hang or mislead it.
      OpenRequest r;
      r.file_name = name;
      r.description = name;
      // mOpenAll looks at the status before anything else in the request, so the kind fields can
      // stay at their defaults.
      r.status = error;
      if (dir != list.directory) r.directory = dir;
      list.requests.push_back(std::move(r));
      // The count must follow the vector by hand, or mOpenAll would stop before this request.
      list.count = static_cast<int>(list.requests.size());
      continue;
    }
    skel_fileset_add_path(&list, dir, name);
  }
  OpenRequestOpener(list).mOpenAndShow(placement);
}

void open_file_path(const std::string& path) { open_file_paths({path}, nullptr); }

// Returns -1 without a request, when the selection gives no list, or when an exception leaves the
// batch. Files that fail one by one have been reported by the batch and still give 0, as does an
// empty selection.
int file_open_command(CommandRecord* request) {
  if (!request) return -1;
  const char* title = request->code == CMD_FILE_OPEN_FILE_SYSTEM ? "Open from File System" : "Open";
  constexpr uint32_t kOpenBits = FSEL_MULTIPLE | FSEL_MUST_EXIST;
  std::unique_ptr<OpenRequestList> list(
      file_select_for_application(title, nullptr, 0, 0, kOpenBits, kOpenBits));
  if (!list) return -1;
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOnScreen();
  int result = 0;
  if (list->count == 0) {
    alert(ALERT_ALERT, "No files have been selected.", "", &placement);
  } else {
    try {
      OpenRequestOpener(*list).mOpenAndShow(&placement);
    } catch (const CTLException& e) {
      alert(ALERT_ALERT, "Unable to open file(s).", e.text(), &placement);
      result = -1;
    } catch (...) {
      alert(ALERT_ALERT, "Unable to open file(s).", "", &placement);
      result = -1;
    }
  }
  skel_clear_msg();
  return result;
}

// Returns an empty string when the file cannot be opened; an exception from opening has then been
// shown in an alert.
std::string file_segment_map_text(const std::string& path) {
  SFB_HandlePtr file;
  try {
    file = sfb_open(path.c_str(), false, false);
  } catch (const CTLException& e) {
    alert(ALERT_ALERT, "Unable to open file.", e.text(), nullptr);
    return {};
  }
  if (!file) return {};
  std::string text = file->mBannerText();
  text += "Blocks: count " + std::to_string(file->m_tableCount) + "\n";
  // Unused blocks are left out, but the count line includes them and the others keep their table
  // index: with five blocks of which 1 and 3 are unused, the text says 5 and lists 0, 2 and 4.
  for (uint32_t i = 0; i < file->m_tableCount; ++i)
    if (file->m_table[i].kind != SFB_KIND_UNUSED) file->mBlockText(text, static_cast<int>(i));
  return text;
}

int file_segment_map_command(CommandRecord* request) {
  if (!request) return -1;
  std::unique_ptr<OpenRequestList> list(file_select("Dump File Segment Map", nullptr, 0, 0, 0));
  if (!list) return -1;
  if (list->count == 0 || list->requests.empty()) {
    alert(ALERT_ALERT, "No files have been selected.", "", nullptr);
    return -1;
  }
  std::string path;
  // Only the first selected file is dumped.
  if (!open_request_full_path(&path, *list, list->requests.front())) {
    alert(ALERT_ALERT, "Unable to open file.", too_long_text(), nullptr);
    return -1;
  }
  std::string text = file_segment_map_text(path);
  // No further alert here: file_segment_map_text reports its own open errors.
  if (text.empty()) return -1;
  alert(ALERT_INFO, "File Block Table", text, nullptr);
  return 0;
}

// Reverts the document of the request's window after checking that there is something to revert. A
// refusal or a cancelled question gives -1; a new or unchanged item gives 0, since there is
// nothing to do.
int file_revert_command(CommandRecord* request) {
  if (!request || !request->window) return -1;
  Gvrwin* window = request->window;
  gvrwin_raise(window);
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOn(window);
  ContextWorksetServices& ws = ctx_workset_services();
  RevertServices& revert = revert_services();
  Wsitem* item = ws.mSlotItem(window);
  if (!item) {
    alert(ALERT_ALERT, "Unable to revert.", "No image is assigned to this window.", &placement);
    return -1;
  }
  Wsitem* outermost = ws.mItemType(item) == CTX_KIND_EXPERIMENT ? item : nullptr;
  // An experiment above the item takes precedence over the item itself, so an image inside a
  // higher-level experiment is refused as well.
  if (Wsitem* above = ws.mExperimentItemAbove(item, true)) outermost = above;
  if (outermost && ws.mItemSubtype(outermost) == CTX_SUB_HL_EXPERIMENT) {
    alert(ALERT_ALERT, "Revert is not available for higher-level matchsets.",
          "You can accomplish the same thing by closing this document\nwithout saving and "
          "re-opening it.",
          &placement);
    return -1;
  }
  if (revert.mIsNew(item)) {
    alert(ALERT_ALERT, "Unable to revert a new file.", "", &placement);
    return 0;
  }
  if (!revert.mHasChanges(item)) {
    alert(ALERT_ALERT, "Revert is not needed.\nNo changes have been made.", "", &placement);
    return 0;
  }
  if (!revert.mAskRevert(window, file_open_services().mItemName(item))) return -1;
  // A window of its own is its own document.
  Gvrwin* document = gvrwin_document_window(window);
  if (!document) document = window;
  // Lives until the function returns, so it spans both the reload and the notice after it.
  FileOperationScope operation(document);
  // Read again from the document's window, which may not be the one the command came from. The
  // checks above looked at that other window's item.
  Wsitem* current = ws.mSlotItem(document);
  if (!current) return -1;
  // Null means that nothing was reverted; mRevert has shown any failure itself, so the command
  // still returns 0.
  if (Wsitem* reverted = revert.mRevert(current, document)) revert.mAfterRevert(reverted);
  return 0;
}
