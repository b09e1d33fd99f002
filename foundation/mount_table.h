// The kernel's table of mounted file systems, which stands for the drives of
// the program.
#pragma once
#include <string>
#include <vector>

struct mount_entry {
  std::string source;  // device or remote name
  std::string point;   // mount point
  std::string type;    // file-system type
};

// Entries in the order of the table; empty when it cannot be read.
std::vector<mount_entry> mount_table_read();

// For tests: read the table from another file (null restores the kernel's).
void mount_table_set_path_for_tests(const char* path);
