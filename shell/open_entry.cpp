#include "shell/open_entry.h"

#include "foundation/drives_backups.h"
#include "shell/file_opening.h"
#include "window/startup/startup.h"

std::string open_entry_full_path(const std::string& name) { return skel_handover_path(name); }

void open_command_line_files(const std::vector<std::string>& names, bool) {
  std::vector<std::string> paths;
  for (const std::string& name : names)
    if (!name.empty()) paths.push_back(open_entry_full_path(name));
  if (paths.empty()) return;
  std::string folder = paths.front().substr(0, paths.front().find_last_of('/'));
  if (!folder.empty()) dir_set_current(folder.c_str());
  open_file_paths(paths, nullptr);
}

void open_entry_install() { skel_set_batch_opener(&open_command_line_files); }
void open_entry_uninstall() { skel_set_batch_opener(nullptr); }
