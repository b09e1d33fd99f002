/*
 * Opens named files as one batch and counts the file operations under way on a window.
 * open_entry_install hands open_command_line_files to the window layer, which can then pass in
 * sets of names. The counts are separate from this: a map by window that the enter and leave
 * functions raise and lower in pairs.
 */
#include "shell/open_entry.h"

#include <unordered_map>

#include "foundation/drives_backups.h"
#include "shell/file_opening.h"
#include "window/startup/module_state.h"
#include "window/startup/startup.h"

namespace {

struct OpenEntryState {
  // Only windows with an operation under way have an entry, so a closed
  // window leaves nothing behind.
  std::unordered_map<const Gvrwin*, int> file_operations;
};
OpenEntryState g_open_entry;

}  // namespace

std::string open_entry_full_path(const std::string& name) { return skel_handover_path(name); }

void open_command_line_files(const std::vector<std::string>& names, bool) {
  std::vector<std::string> paths;
  // Names become full paths before the current directory changes below, so the change cannot alter
  // what a relative name means.
  for (const std::string& name : names)
    if (!name.empty()) paths.push_back(open_entry_full_path(name));
  if (paths.empty()) return;
  // "/data/a.gel" gives "/data"; a file directly under the root gives an empty folder, and the
  // directory stays.
  std::string folder = paths.front().substr(0, paths.front().find_last_of('/'));
  if (!folder.empty()) dir_set_current(folder.c_str());
  open_file_paths(paths, nullptr);
}

void open_entry_install() { skel_set_batch_opener(&open_command_line_files); }
void open_entry_uninstall() { skel_set_batch_opener(nullptr); }

int gvrwin_enter_file_operation(Gvrwin* window) {
  if (!window) return 0;
  return ++g_open_entry.file_operations[window];
}

int gvrwin_leave_file_operation(Gvrwin* window) {
  auto it = g_open_entry.file_operations.find(window);
  if (it == g_open_entry.file_operations.end()) return 0;
  if (--it->second > 0) return it->second;
  g_open_entry.file_operations.erase(it);
  return 0;
}

int gvrwin_file_operation_count(const Gvrwin* window) {
  auto it = g_open_entry.file_operations.find(window);
  return it == g_open_entry.file_operations.end() ? 0 : it->second;
}

void open_entry_reset() { reset_module_state(g_open_entry); }
