// A small tmpfs of a test's own, mounted on a folder: a file system that is
// full after a few kilobytes, or one made read-only after the test has put
// its files there. Only root may mount; where mounting is refused the test
// says why and skips.
#pragma once
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

class ScratchMount {
 public:
  ScratchMount(const std::string& folder, std::size_t kilobytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  // Fills the file system with one file until no block more fits; false
  // when the file could not be made.
  bool fill(const std::string& name = "filler") const {
    std::FILE* filler = std::fopen((folder_ + "/" + name).c_str(), "wb");
    if (!filler) return false;
    const std::string block(kFillBlock, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    return true;
  }
  const std::string& why() const { return why_; }
  // From now on every write there fails with EROFS.
  bool makeReadOnly() {
    return mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                               nullptr) == 0;
  }

 private:
  static constexpr std::size_t kFillBlock = 4096;
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

// A folder nothing may be written in: permission bits hold back other
// users, the super-user only a file system mounted read-only. Where that
// mount is refused, ready() is false and the test skips with why().
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& folder) : folder_(folder) {
    if (::geteuid() == 0) {
      mount_ = std::make_unique<ScratchMount>(folder, kKilobytes);
      ready_ = mount_->makeReadOnly();
    } else {
      ready_ = ::chmod(folder.c_str(), kReadAndEnter) == 0;
    }
  }
  ~ReadOnlyFolder() {
    if (!mount_) ::chmod(folder_.c_str(), kWritable);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool ready() const { return ready_; }
  std::string why() const { return mount_ ? mount_->why() : "cannot make " + folder_ + " read-only"; }

 private:
  static constexpr std::size_t kKilobytes = 64;
  static constexpr mode_t kReadAndEnter = 0555, kWritable = 0755;
  std::string folder_;
  std::unique_ptr<ScratchMount> mount_;
  bool ready_ = false;
};
