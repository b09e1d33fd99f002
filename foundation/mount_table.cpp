#include "foundation/mount_table.h"

#include <limits.h>
#include <mntent.h>

#include <cstdio>
#include <memory>

namespace {
std::string g_table_path = "/proc/self/mounts";

// A line holds a source and a mount point of up to PATH_MAX each, the type
// and the options.
constexpr std::size_t kLineBytes = 4 * PATH_MAX;

struct table_closer {
  void operator()(FILE* table) const { endmntent(table); }
};
}  // namespace

std::vector<mount_entry> mount_table_read() {
  std::vector<mount_entry> entries;
  std::unique_ptr<FILE, table_closer> table(setmntent(g_table_path.c_str(), "r"));
  if (!table) return entries;
  // getmntent_r undoes the octal escapes of blanks and backslashes in names.
  mntent entry;
  char buffer[kLineBytes];
  while (getmntent_r(table.get(), &entry, buffer, sizeof buffer)) {
    entries.push_back({entry.mnt_fsname ? entry.mnt_fsname : "", entry.mnt_dir ? entry.mnt_dir : "",
                       entry.mnt_type ? entry.mnt_type : ""});
  }
  return entries;
}

void mount_table_set_path_for_tests(const char* path) {
  g_table_path = path ? path : "/proc/self/mounts";
}
