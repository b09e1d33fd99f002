// A private folder for one test below the temporary directory ($TMPDIR,
// else /tmp), removed with everything in it when the object goes.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/file_text.h"

class TempDir {
 public:
  // The folder is named gv_<tag>_XXXXXX, so a leftover says whose it was.
  explicit TempDir(const std::string& tag = "test") {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gv_" + tag + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Without its folder a test would write elsewhere: it fails instead.
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder " + pattern);
    root_ = name.data();
  }
  ~TempDir() {
    std::error_code ignored;
    // Permissions a test took away would stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0777);
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // Writes a file (and the folders on its way); its full path.
  std::string write(const std::string& name, const std::string& content) const {
    std::string full = path(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    write_file_text(full, content);
    return full;
  }
  std::string mkdir(const std::string& name) const {
    std::string full = path(name);
    std::filesystem::create_directories(full);
    return full;
  }
  // A chain of folders below the root, made for real, whose full path is at
  // least length characters long (components of 60 characters, the last one
  // cut to fit); the full path of the deepest folder.
  std::string deep(const std::string& name, std::size_t length) const {
    std::string full = path(name);
    while (full.size() < length) {
      std::size_t piece = std::min<std::size_t>(60, length - full.size() - 1);
      if (piece == 0) piece = 1;
      full += "/" + std::string(piece, 'd');
    }
    std::filesystem::create_directories(full);
    return full;
  }
  // True when the name is there, even as a link that leads nowhere.
  bool exists(const std::string& name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0;
  }
  // The names in the root (or in a folder below it), sorted: to see what was
  // left behind. Empty when the folder is not there.
  std::vector<std::string> names(const std::string& folder = "") const {
    std::vector<std::string> v;
    std::error_code ignored;
    for (std::filesystem::directory_iterator it(folder.empty() ? root_ : path(folder), ignored), end;
         it != end; it.increment(ignored))
      v.push_back(it->path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  std::string root_;
};
