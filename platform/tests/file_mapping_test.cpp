/*
 * Checks that plat::mapFile and plat::unmapFile agree with what ordinary file calls see on disk.
 * Each test uses its own path, maps it read-only or writable, and compares the view, the file size
 * or errno. A read-only view may not be longer than the file, while a writable one grows it.
 */
#include "platform/file_mapping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The process number keeps test processes running at once apart; an unset or empty TMPDIR means
// /tmp.
std::string tempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_map_" + std::to_string(getpid()) + "_" +
         name;
}

// A failed ASSERT leaves just this helper; the calling test carries on.
void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Gives -1 when stat fails, which an empty file's 0 cannot be mistaken for.
long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

TEST(FileMapping, ReadOnlyViewShowsTheFileAndRefusesToReachPastItsEnd) {
  std::string path = tempPath("ro");
  writeFile(path, "0123456789");
  void* view = plat::mapFile(path.c_str(), 10, false);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, "0123456789", 10), 0);
  EXPECT_TRUE(plat::unmapFile(view));
  EXPECT_FALSE(plat::unmapFile(view));  // released already

  // Cleared first, so that EINVAL cannot be left over from an earlier call.
  errno = 0;
  EXPECT_EQ(plat::mapFile(path.c_str(), 11, false), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fileSize(path), 10);
  std::remove(path.c_str());
}

TEST(FileMapping, WritableViewExtendsTheFileAndWritesThrough) {
  std::string path = tempPath("rw");
  writeFile(path, "abc");
  char* view = static_cast<char*>(plat::mapFile(path.c_str(), 8192, true));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(fileSize(path), 8192);
  EXPECT_EQ(std::memcmp(view, "abc", 3), 0);
  // The bytes added after "abc" read as zero.
  EXPECT_EQ(view[8191], 0);
  // Offset 4000 lies beyond the original 3 bytes, so reading the text back after unmapping proves
  // that both the growth and the write reached the file.
  std::memcpy(view + 4000, "mapped", 6);
  EXPECT_TRUE(plat::unmapFile(view));

  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[6];
  std::fseek(f, 4000, SEEK_SET);
  ASSERT_EQ(std::fread(buf, 1, 6, f), 6u);
  std::fclose(f);
  EXPECT_EQ(std::memcmp(buf, "mapped", 6), 0);
  std::remove(path.c_str());
}

TEST(FileMapping, MissingFileGivesItsErrorNumber) {
  errno = 0;
  EXPECT_EQ(plat::mapFile(tempPath("missing").c_str(), 16, false), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(plat::mapFile(nullptr, 16, false), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
