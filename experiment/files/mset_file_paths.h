// The system's answer to whether a file or folder may be written: a folder's
// permission bits, the file system mounted read-only and the user's rights
// all count (the read-only mark of files says nothing of folders).
#pragma once
#include <unistd.h>

#include <string>

#include "foundation/file_utils.h"

inline bool mset_path_writable(const std::string& path) {
  return ::access(os_path(path.c_str()).c_str(), W_OK) == 0;
}
