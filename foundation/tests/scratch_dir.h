// A private directory for one test, removed with everything in it afterwards.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/gv_files_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    root_ = made ? made : "";
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Permissions a test took away would stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0777);
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  std::string write(const std::string& name, const std::string& content) const {
    std::string full = path(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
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
  static std::string read(const std::string& full) {
    std::ifstream in(full, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool exists(const std::string& name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0;
  }
  // Entries of the root, for checking that nothing was left behind.
  int entry_count() const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      (void)entry;
      ++n;
    }
    return n;
  }

 private:
  std::string root_;
};
