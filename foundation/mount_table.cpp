#include "foundation/mount_table.h"

#include <mntent.h>

#include <cstdio>

namespace {
std::string g_table_path = "/proc/self/mounts";
}

std::vector<mount_entry> mount_table_read() {
  std::vector<mount_entry> entries;
  FILE* table = setmntent(g_table_path.c_str(), "r");
  if (!table) return entries;
  // getmntent_r undoes the octal escapes of blanks and backslashes in names.
  mntent entry;
  char buffer[4096];
  while (getmntent_r(table, &entry, buffer, sizeof buffer)) {
    entries.push_back({entry.mnt_fsname ? entry.mnt_fsname : "", entry.mnt_dir ? entry.mnt_dir : "",
                       entry.mnt_type ? entry.mnt_type : ""});
  }
  endmntent(table);
  return entries;
}

void mount_table_set_path_for_tests(const char* path) {
  g_table_path = path ? path : "/proc/self/mounts";
}
