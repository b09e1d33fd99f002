// The system's answer to whether a file or folder may be written: a folder's
// permission bits, the file system mounted read-only and the user's rights
// all count (the read-only mark of files says nothing of folders).
#pragma once
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/file_utils.h"

inline bool mset_path_writable(const std::string& path) {
  return ::access(os_path(path.c_str()).c_str(), W_OK) == 0;
}

// The names of the regular files in a folder, sorted.
inline std::vector<std::string> mset_regular_files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline bool mset_ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
