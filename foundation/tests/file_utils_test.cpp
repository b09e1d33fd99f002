/*
 * Checks the path, file and directory functions by running them on real files and comparing
 * results, error codes and errno with fixed expectations. Tests that touch the disk mostly build
 * their files inside a TempDir of their own, so they do not depend on one another's leftovers. The
 * path tests work on text alone, using buffers of PATH_BUFFER_SIZE and lengths counted from
 * PATH_TEXT_MAX. The later tests combine these calls: deep folders pass through nearly all of
 * them, and safe replacement runs as open, write, then commit or abort on one shared state record.
 */
#include "foundation/file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "testing/temp_dir.h"

namespace {

// Turns a null result into readable text, because building a std::string from a null pointer is
// undefined. A refused join then shows up as an ordinary mismatch in EXPECT_EQ.
std::string joined(const char* directory, const char* name) {
  char buffer[PATH_BUFFER_SIZE];
  const char* result = path_join(buffer, directory, name);
  return result ? result : "(refused)";
}

// The seed is fixed, so equal sizes give equal bytes on every call. The move test relies on this:
// it calls the function again for the expected content instead of keeping a copy.
std::string random_bytes(std::size_t n) {
  std::mt19937 generator(12345);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The mask 07777 drops the file type bits and keeps the permissions with the setuid, setgid and
// sticky bits, so a result compares directly with values such as 0640. Since stat follows links, a
// link reports the mode of its target.
mode_t mode_of(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

// ---------------------------------------------------------------- paths

TEST(PathJoin, JoinsWithOneSeparatorAndWritesSlashes) {
  // A directory that is null or empty adds no separator, and one that already ends in a separator
  // gets no second one. A name made of blanks counts as no name, so "dir" comes back alone.
  struct Case {
    const char* directory;
    const char* name;
    const char* expected;
  } cases[] = {
      {"C:\\data", "a.gel", "C:/data/a.gel"},
      {"C:\\data\\", "a.gel", "C:/data/a.gel"},
      {"", "a.gel", "a.gel"},
      {nullptr, "a.gel", "a.gel"},
      {"dir/sub", "x", "dir/sub/x"},
      {"dir", "  ", "dir"},
      {"/", "etc", "/etc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined(c.directory, c.name), c.expected) << (c.directory ? c.directory : "(null)");
    // Only the buffer form can take a null directory; a std::string cannot be built from one, so
    // that row skips the second form.
    if (c.directory) {
      EXPECT_EQ(path_join(std::string(c.directory), std::string(c.name)), c.expected) << c.directory;
    }
  }
}

// Every form holds a path as long as the system takes; a longer one is
// refused as the system refuses it, never cut.
TEST(PathJoin, BufferFormHoldsWhatTheSystemTakesAndRefusesLonger) {
  // The joined path has 250 + 1 + 30 = 281 characters, more than the old 260-character paths could
  // hold.
  std::string directory(250, 'd');
  std::string name(30, 'n');
  EXPECT_EQ(joined(directory.c_str(), name.c_str()), directory + "/" + name);
  EXPECT_EQ(path_join(directory, name), directory + "/" + name);

  // With the separator and "n" this comes to PATH_TEXT_MAX - 2 + 1 + 1, exactly the limit, so it
  // must still fit. Joining "nn" instead is one character over and must be refused.
  std::string longest(PATH_TEXT_MAX - 2, 'd');
  EXPECT_EQ(joined(longest.c_str(), "n"), longest + "/n");
  char buffer[PATH_BUFFER_SIZE];
  errno = 0;
  EXPECT_EQ(path_join(buffer, longest.c_str(), "nn"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // A refusal also empties the buffer, so a caller that ignores the null result does not go on
  // with a shortened path that could name some other file.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(path_join(longest, "nn"), longest + "/nn");  // text only, the system refuses it on use
}

TEST(PathSplit, CutsAtTheLastSeparator) {
  // A path without a separator lies in ".", and a root keeps its slash because "C:" or an empty
  // text would mean something else. A server name alone is not cut: it stays whole as the
  // directory, with "." as its name. A trailing separator gives an empty name.
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"a.gel", ".", "a.gel"},
      {"C:\\a.gel", "C:/", "a.gel"},
      {"C:/a.gel", "C:/", "a.gel"},
      {"\\\\server", "\\\\server", "."},
      {"\\\\server\\share", "\\\\server", "share"},
      {"/a.gel", "/", "a.gel"},
      {"dir/sub\\x.gel", "dir/sub", "x.gel"},
      {"dir/", "dir", ""},
  };
  for (const Case& c : cases) {
    char directory[PATH_BUFFER_SIZE];
    char name[PATH_BUFFER_SIZE];
    path_split(c.path, directory, name);
    EXPECT_STREQ(directory, c.directory) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    // The string form must agree with the buffer form on every row, so a change to one has to be
    // made in the other as well.
    std::string d, n;
    path_split_std(c.path, d, n);
    EXPECT_EQ(d, c.directory);
    EXPECT_EQ(n, c.name);
  }
}

TEST(PathSplit, PathsUpToTheSystemLimitKeepTheirNames) {
  // The directory has PATH_TEXT_MAX - 40 + 4 characters; with the separator and 30 for the name
  // the path ends 5 below the limit. The later name of 100 characters puts it 65 above.
  const std::string directory = std::string(PATH_TEXT_MAX - 40, 'd') + "/sub";
  const std::string name(30, 'n');
  char dir[PATH_BUFFER_SIZE];
  char base[PATH_BUFFER_SIZE];
  path_split((directory + "/" + name).c_str(), dir, base);
  EXPECT_EQ(dir, directory);
  EXPECT_EQ(base, name);
  std::string d, n;
  path_split_std(directory + "/" + name, d, n);
  EXPECT_EQ(d, directory);
  EXPECT_EQ(n, name);

  const std::string too_long = directory + "/" + std::string(100, 'n');
  errno = 0;
  // Both outputs still hold the previous split here, so the empty texts expected below show that a
  // refusal clears them rather than leaving old values.
  path_split(too_long.c_str(), dir, base);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(base, "");
  // The string form has no fixed buffer to overrun, so it splits the same overlong path normally.
  path_split_std(too_long, d, n);
  EXPECT_EQ(n, std::string(100, 'n'));
  EXPECT_EQ(d, directory);
}

TEST(PathEdits, DepthHeadRootBackslashesAndTree) {
  // Depth counts the names between separators, not the separators: leading, doubled and trailing
  // ones add nothing, which leaves a, b and c.
  EXPECT_EQ(path_depth("\\a\\\\b/c\\"), 3);
  EXPECT_EQ(path_depth(""), 0);
  EXPECT_EQ(path_depth("//"), 0);

  char buffer[PATH_BUFFER_SIZE];
  // The result keeps the asked number of names together with the separator after the last one, and
  // a leading slash does not count as a name. Asking for more names than there are returns the
  // whole path. The size includes the terminator, so 3 leaves room for "a/" only.
  EXPECT_STREQ(path_head(buffer, sizeof buffer, "a/b/c", 2), "a/b/");
  EXPECT_STREQ(path_head(buffer, sizeof buffer, "/a/b/c", 1), "/a/");
  EXPECT_STREQ(path_head(buffer, sizeof buffer, "a/b/c", 0), "");
  EXPECT_STREQ(path_head(buffer, sizeof buffer, "a/b/c", 7), "a/b/c");
  EXPECT_STREQ(path_head(buffer, 3, "a/b/c", 2), "a/");

  // Only a bare drive gets a slash added; other text is copied as it stands, backslashes included.
  // With size 4 three characters fit before the terminator.
  EXPECT_STREQ(path_copy_root(buffer, sizeof buffer, "C:"), "C:/");
  EXPECT_STREQ(path_copy_root(buffer, sizeof buffer, "C:\\x"), "C:\\x");
  EXPECT_STREQ(path_copy_root(buffer, 4, "/home/user"), "/ho");

  // The result tells whether a separator was changed, not whether the call succeeded. Source and
  // target may be the same buffer.
  EXPECT_TRUE(path_to_backslashes(buffer, "a/b/c"));
  EXPECT_STREQ(buffer, "a\\b\\c");
  EXPECT_FALSE(path_to_backslashes(buffer, buffer));  // in place, nothing left to turn
  EXPECT_STREQ(buffer, "a\\b\\c");

  // Each name goes on its own line, indented by one blank per level. Size 5 holds "a\n b", four
  // characters and the terminator.
  EXPECT_STREQ(path_tree_text(buffer, "a/b\\c", sizeof buffer), "a\n b\n  c");
  EXPECT_STREQ(path_tree_text(buffer, "a/b\\c", 5), "a\n b");
}

TEST(PathResolveRelative, ClimbsTheBaseThenAppends) {
  // Each ".." removes one name from the base: from C:\data\gels\run1 two of them leave C:\data,
  // and the rest is appended. At the root further climbing has no effect, while a relative base
  // that runs out keeps the remaining "..", so run1 with ../../x gives ../x. An absolute second
  // path replaces the base.
  struct Case {
    const char* base;
    const char* relative;
    const char* expected;
  } cases[] = {
      {"C:\\data\\gels\\run1", "..\\..\\images\\a.gel", "C:\\data\\images\\a.gel"},
      {"/a/b/", "../c", "/a/c"},
      {"/a", "../../x", "/x"},
      {"run1", "../../x", "../x"},
      {"/base", "sub/x", "/base/sub/x"},
      {"/base", "/abs/x", "/abs/x"},
  };
  for (const Case& c : cases) {
    char* result = path_resolve_relative(c.base, c.relative);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, c.expected) << c.base << " + " << c.relative;
    // The result is allocated for the caller, who has to release it with sm_free.
    sm_free(result, "test");
  }
}

// ---------------------------------------------------------------- files

TEST(FileCopy, CopiesAcrossPiecesAndFillsTheSourceStatus) {
  TempDir dir;
  std::string bytes = random_bytes(300000);  // more than two pieces
  std::string source = dir.write("source.bin", bytes);
  file_stat_record status;
  ASSERT_EQ(file_copy(&status, source.c_str(), dir.path("copy.bin").c_str()), 0);
  EXPECT_EQ(read_file_text(dir.path("copy.bin")), bytes);
  EXPECT_EQ(status.size, 300000);
  // Blocks are counted in units of 512 bytes and rounded up: (300000 + 511) / 512 gives 586, since
  // 585 blocks would hold only 299520 bytes.
  EXPECT_EQ(status.blocks, (300000 + 511) / 512);
  EXPECT_EQ(status.block_size, 512);
  EXPECT_TRUE(S_ISREG(status.mode));
}

TEST(FileCopy, RefusalsAndFailures) {
  TempDir dir;
  std::string source = dir.write("a.txt", "alpha");
  // The status record is optional, so null may be passed when only the copy matters.
  EXPECT_EQ(file_copy(nullptr, dir.root().c_str(), dir.path("x").c_str()), FILE_ERR_IS_DIRECTORY);
  EXPECT_EQ(file_copy(nullptr, dir.path("missing").c_str(), dir.path("x").c_str()), FILE_ERR_SYSTEM);
  EXPECT_EQ(file_copy(nullptr, source.c_str(), dir.path("no/such/dir/x").c_str()), FILE_ERR_SYSTEM);
  // A full device takes nothing.
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(file_copy(nullptr, source.c_str(), "/dev/full"), FILE_ERR_SHORT_WRITE);
  }
  // The directory and the missing source were both refused before a target was made, so no empty
  // "x" remains.
  EXPECT_FALSE(dir.exists("x"));
}

TEST(FileCopy, OntoItselfKeepsTheData) {
  TempDir dir;
  std::string source = dir.write("a.txt", "precious");
  EXPECT_EQ(file_copy(nullptr, source.c_str(), source.c_str()), 0);
  // The spelling differs but the file is the same, so comparing the path texts would not notice
  // it. Opening the target with truncation would empty the source before it was read.
  EXPECT_EQ(file_copy_over(dir.path("./a.txt").c_str(), source.c_str(), 1), 0);
  EXPECT_EQ(read_file_text(source), "precious");
}

TEST(FileCopyOver, ReplacesOnlyWhenAllowed) {
  TempDir dir;
  std::string source = dir.write("new.txt", "new");
  std::string target = dir.write("old.txt", "old");
  // Without the flag an existing target is reported with its own code and keeps its content, so a
  // caller can ask the user and call again with 1.
  EXPECT_EQ(file_copy_over(target.c_str(), source.c_str(), 0), FILE_ERR_EXISTS);
  EXPECT_EQ(read_file_text(target), "old");
  EXPECT_EQ(file_copy_over(target.c_str(), source.c_str(), 1), 0);
  EXPECT_EQ(read_file_text(target), "new");
  EXPECT_EQ(file_copy_over(dir.path("fresh.txt").c_str(), source.c_str(), 0), 0);
  // A target below a regular file has no status for another reason than absence.
  EXPECT_EQ(file_copy_over(dir.path("old.txt/x").c_str(), source.c_str(), 1), FILE_ERR_SYSTEM);
}

TEST(FileMove, RefusesToReplaceWithoutTheFlag) {
  TempDir dir;
  std::string source = dir.write("a.txt", "alpha");
  std::string target = dir.write("b.txt", "beta");
  // A refused move has to leave both files as they were; the source may go only once its content
  // stands under the target name.
  EXPECT_EQ(file_move(target.c_str(), source.c_str(), 0), FILE_ERR_EXISTS);
  EXPECT_EQ(read_file_text(source), "alpha");
  EXPECT_EQ(read_file_text(target), "beta");
  EXPECT_EQ(file_move(target.c_str(), source.c_str(), 1), 0);
  EXPECT_EQ(read_file_text(target), "alpha");
  EXPECT_FALSE(dir.exists("a.txt"));
}

// The two names differ only in case and count as different files, so the move must really rename.
// A comparison that ignored case would take them for the same path and do nothing, as the second
// call does for a path that really is the same.
TEST(FileMove, NamesCompareExactly) {
  TempDir dir;
  std::string source = dir.write("gel.txt", "g");
  EXPECT_EQ(file_move(dir.path("Gel.txt").c_str(), source.c_str(), 0), 0);
  EXPECT_TRUE(dir.exists("Gel.txt"));
  EXPECT_FALSE(dir.exists("gel.txt"));
  // The same path, and a source that is not there, do nothing.
  EXPECT_EQ(file_move(dir.path("Gel.txt").c_str(), dir.path("Gel.txt").c_str(), 0), 0);
  EXPECT_EQ(file_move(dir.path("x.txt").c_str(), dir.path("missing").c_str(), 0), 0);
  EXPECT_FALSE(dir.exists("x.txt"));
  // Backslashes are separators.
  EXPECT_EQ(file_move((dir.root() + "\\moved.txt").c_str(), dir.path("Gel.txt").c_str(), 0), 0);
  EXPECT_EQ(read_file_text(dir.path("moved.txt")), "g");
}

TEST(FileMove, AcrossFileSystemsCopiesThenDeletes) {
  TempDir dir;
  struct stat here, shm;
  // A plain rename cannot cross file systems, so the copying route is reached only if the two
  // device numbers differ. On machines where they are equal the test is skipped.
  if (::stat(dir.root().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm to move to";
  std::string source = dir.write("a.bin", random_bytes(200000));
  // The process id keeps test runs going on at the same time from using the same target, which
  // lies outside the TempDir and is therefore unlinked by hand.
  std::string target = "/dev/shm/gv_files_move_" + std::to_string(::getpid());
  ASSERT_EQ(file_move(target.c_str(), source.c_str(), 1), 0);
  EXPECT_EQ(read_file_text(target), random_bytes(200000));
  EXPECT_FALSE(dir.exists("a.bin"));
  ::unlink(target.c_str());
}

TEST(FileStatus, StatSizeTimeAndKinds) {
  TempDir dir;
  std::string file = dir.write("a.txt", std::string(1000, 'x'));
  file_stat_record record;
  ASSERT_EQ(file_stat(file.c_str(), &record), 0);
  EXPECT_EQ(record.size, 1000);
  // 1000 bytes need two blocks: (1000 + 511) / 512 = 2.
  EXPECT_EQ(record.blocks, 2);
  EXPECT_EQ(record.owner, ::getuid());
  EXPECT_EQ(file_stat(dir.path("missing").c_str(), &record), -1);
  EXPECT_EQ(file_size(file.c_str()), 1000);
  // Size and time give 0 for a missing file, so a size of 0 does not tell an empty file from an
  // absent one; file_stat does, by returning -1.
  EXPECT_EQ(file_size(dir.path("missing").c_str()), 0);
  EXPECT_GT(file_mtime(file.c_str()), 0);
  EXPECT_EQ(file_mtime(dir.path("missing").c_str()), 0);

  EXPECT_TRUE(file_is_directory(dir.root().c_str()));
  EXPECT_FALSE(file_is_directory(file.c_str()));
  EXPECT_FALSE(file_is_directory(nullptr));
  EXPECT_TRUE(file_exists(file.c_str()));
  EXPECT_TRUE(file_exists((dir.root() + "/").c_str()));
  EXPECT_FALSE(file_exists(dir.path("missing").c_str()));
  EXPECT_FALSE(file_exists(nullptr));
}

TEST(FileStatus, DeleteRegularOnlyDeletesFiles) {
  TempDir dir;
  std::string file = dir.write("a.txt", "a");
  std::string sub = dir.mkdir("sub");
  // A directory is refused with the same -1 as a missing file, and it must still be there
  // afterwards.
  EXPECT_EQ(file_delete_regular(sub.c_str()), -1);
  EXPECT_TRUE(dir.exists("sub"));
  EXPECT_EQ(file_delete_regular(file.c_str()), 0);
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_EQ(file_delete_regular(file.c_str()), -1);
}

TEST(FileAttributes, ReadOnlyRoundTrip) {
  TempDir dir;
  std::string file = dir.write("a.txt", "a");
  EXPECT_EQ(file_attr_code(""), 0);
  // The code 6 does not prove that a file exists: a missing path gives it too, as does a directory
  // without write permission further down. Only the read-only file gives 4, and an empty path
  // gives 0.
  EXPECT_EQ(file_attr_code(dir.path("missing").c_str()), 6);
  EXPECT_EQ(file_attr_code(file.c_str()), 6);
  EXPECT_TRUE(file_is_writable(file.c_str()));
  ::chmod(file.c_str(), 0664);
  file_set_readonly(file.c_str());
  // Making a file read-only clears the write bit of owner, group and others, 0664 to 0444. Making
  // it writable sets only the owner's, so the round trip ends at 0644 and the group's bit is not
  // restored.
  EXPECT_EQ(mode_of(file), 0444u);
  EXPECT_EQ(file_attr_code(file.c_str()), 4);
  EXPECT_FALSE(file_is_writable(file.c_str()));
  file_set_writable(file.c_str());
  EXPECT_EQ(mode_of(file), 0644u);  // the owner may write again; nothing else changed
  EXPECT_EQ(file_attr_code(file.c_str()), 6);

  std::string sub = dir.mkdir("sub");
  ::chmod(sub.c_str(), 0555);
  EXPECT_EQ(file_attr_code(sub.c_str()), 6);
}

TEST(FileAttributes, SettersThrowTheSystemText) {
  TempDir dir;
  try {
    file_set_readonly(dir.path("missing").c_str());
    FAIL() << "no exception";
  } catch (const CTLException& e) {
    // The exception carries exactly the system's text for errno, with no path or prefix added.
    EXPECT_STREQ(e.text(), std::strerror(ENOENT));
  }
  EXPECT_THROW(file_set_writable(dir.path("missing").c_str()), CTLException);
}

TEST(FileText, ReadTextDropsTrailingSpaceExpandsTabsAndNormalisesLineEnds) {
  TempDir dir;
  // The tab after "a" fills up to column 8 with seven blanks. "\r\n" and the lone "\r" both become
  // "\n", and everything after "d" is white space and is dropped, its line end included.
  std::string file = dir.write("a.txt", "a\tb\r\nc\rd\n \t\n\n");
  char* text = file_read_text(file.c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "a       b\nc\nd");
  sm_free(text, "test");
  // Null means that the file could not be read; an empty file gives an allocated empty text, which
  // has to be freed like any other.
  EXPECT_EQ(file_read_text(dir.path("missing").c_str()), nullptr);
  char* empty = file_read_text(dir.write("empty.txt", "").c_str());
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  sm_free(empty, "test");
}

TEST(FileText, ReadBytesKeepsEveryByte) {
  TempDir dir;
  // The length 5 is given because a string built from the literal alone would stop at the zero
  // byte. The old content of bytes shows that reading replaces the string instead of appending to
  // it.
  const std::string content = std::string("a\0b\r\n", 5) + random_bytes(200000);
  std::string bytes = "left over";
  ASSERT_TRUE(file_read_bytes(dir.write("a.bin", content).c_str(), &bytes));
  EXPECT_EQ(bytes, content);
  ASSERT_TRUE(file_read_bytes(dir.write("empty", "").c_str(), &bytes));
  EXPECT_EQ(bytes, "");
  errno = 0;
  EXPECT_FALSE(file_read_bytes(dir.path("missing").c_str(), &bytes));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(file_read_bytes(dir.root().c_str(), &bytes));  // a directory reads as nothing
}

TEST(FileDescriptors, ReadAllAndSetSize) {
  TempDir dir;
  std::string file = dir.write("a.bin", "0123456789");
  int fd = file_open_fd(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[32];
  EXPECT_EQ(file_read_all(fd, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Only a full read counts: 10 - 4 = 6 bytes are left, fewer than the 20 asked for, so the answer
  // is 0 and not 6.
  EXPECT_EQ(file_read_all(fd, buffer, 20), 0);  // runs into the end
  EXPECT_EQ(file_close_fd(fd), 0);
  EXPECT_EQ(file_open_fd(dir.path("missing").c_str(), O_RDONLY), -1);

  // "r+b" allows writing without emptying the file first, so the size changes seen below come from
  // file_set_size alone, first cutting and then extending.
  FILE* stream = std::fopen(file.c_str(), "r+b");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(file_set_size(stream, 3), 0);
  EXPECT_EQ(file_size(file.c_str()), 3);
  EXPECT_EQ(file_set_size(stream, 4096), 0);
  EXPECT_EQ(file_size(file.c_str()), 4096);
  std::fclose(stream);
}

// ---------------------------------------------------------------- directories

TEST(DirCreatePath, CreatesEveryMissingLevel) {
  TempDir dir;
  // Slashes, backslashes and doubled separators all divide levels, so this text means x/y/z.
  std::string path = dir.root() + "/x\\y//z";
  EXPECT_EQ(dir_create_path(path.c_str(), false), 0);
  EXPECT_TRUE(file_is_directory(dir.path("x/y/z").c_str()));
  EXPECT_EQ(dir_create_path(path.c_str(), false), 0);  // all there already
  EXPECT_EQ(dir_create_path((dir.root() + "/x/y/z/").c_str(), false), 0);
}

// The modes asked for are the modes made, whatever the umask lets through
// or takes away: the user's folders the owner's alone, shared ones
// readable by everybody and writable by nobody else.
TEST(DirCreatePath, FoldersGetExactlyTheirModeWhateverTheUmask) {
  for (const mode_t umask_bits : {mode_t(0), mode_t(002), mode_t(022), mode_t(077)}) {
    SCOPED_TRACE(umask_bits);
    TempDir dir;
    // The umask belongs to the whole process, so it is changed only around the calls under test
    // and put back before anything is checked. The TempDir is made before the change.
    const mode_t before = ::umask(umask_bits);
    EXPECT_EQ(dir_create_path(dir.path("s/t").c_str(), true), 0);
    EXPECT_EQ(dir_create_path_with_mode(dir.path("shared/fixed.prm").c_str(), 0755), 0);
    EXPECT_EQ(dir_make(dir.path("plain").c_str()), 0);
    ::umask(before);
    EXPECT_EQ(mode_of(dir.path("s")), 0700u);
    // Levels made on the way get the same mode as the last one. Because mkdir applies the umask,
    // mode 0755 under 077 would come out as 0700 if nothing set it afterwards.
    EXPECT_EQ(mode_of(dir.path("s/t")), 0700u);
    EXPECT_EQ(mode_of(dir.path("shared")), 0755u);
    EXPECT_EQ(mode_of(dir.path("shared/fixed.prm")), 0755u);
    // dir_make alone follows the umask: 022 gives 0755 and 077 gives 0700.
    EXPECT_EQ(mode_of(dir.path("plain")), 0777u & ~umask_bits);
    EXPECT_EQ(dir_create_secure(dir.path("s/t").c_str()), 1);  // exists
    EXPECT_EQ(dir_make(dir.path("plain").c_str()), -1);
  }
}

TEST(DirCreatePath, AFileInTheWayIsAFailure) {
  TempDir dir;
  dir.write("f", "x");
  // Something of that name exists, but a regular file cannot serve as the folder asked for, so
  // this must not pass as "already there".
  EXPECT_NE(dir_create_path(dir.path("f").c_str(), false), 0);
  EXPECT_NE(dir_create_path(dir.path("f/g").c_str(), false), 0);
  EXPECT_EQ(dir_create_path_unc(dir.path("not/unc").c_str()), -1);
}

TEST(DirDeleteTree, DeletesEverythingButNeverFollowsLinks) {
  TempDir dir;
  dir.write("tree/a.txt", "a");
  // The tree holds what a simple walk would miss or stumble over: a hidden file, an empty folder,
  // a link leading outside, a link to nothing and a read-only file.
  dir.write("tree/.hidden", "h");
  dir.write("tree/sub/deeper/b.txt", "b");
  dir.mkdir("tree/empty");
  std::string outside = dir.write("outside/keep.txt", "keep");
  ASSERT_EQ(::symlink(dir.path("outside").c_str(), dir.path("tree/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("nowhere").c_str(), dir.path("tree/dangling").c_str()), 0);
  ::chmod(dir.path("tree/a.txt").c_str(), 0444);

  EXPECT_EQ(dir_delete_tree(dir.path("tree").c_str()), 0);
  EXPECT_FALSE(dir.exists("tree"));
  EXPECT_EQ(read_file_text(outside), "keep");
  EXPECT_EQ(dir_delete_tree(nullptr), -1);
  // A missing tree gives 1, apart from the -1 for a null path, so callers can tell "nothing to
  // delete" from a bad call.
  EXPECT_EQ(dir_delete_tree(dir.path("missing").c_str()), 1);
}

TEST(DirDeleteTree, ALinkGivenIsRemovedAsALink) {
  TempDir dir;
  std::string kept = dir.write("target/keep.txt", "keep");
  dir.write("target/sub/deeper.txt", "deeper");
  ASSERT_EQ(::symlink(dir.path("target").c_str(), dir.path("link").c_str()), 0);
  // The link text is relative and ends in a slash, so the link must be removed without taking its
  // text for a path to follow.
  ASSERT_EQ(::symlink("target/", dir.path("relative").c_str()), 0);

  EXPECT_EQ(dir_delete_tree(dir.path("link").c_str()), 0);
  EXPECT_EQ(dir_delete_tree(dir.path("relative").c_str()), 0);
  EXPECT_FALSE(dir.exists("link"));
  EXPECT_FALSE(dir.exists("relative"));
  EXPECT_EQ(read_file_text(kept), "keep");
  EXPECT_EQ(read_file_text(dir.path("target/sub/deeper.txt")), "deeper");
  // A path through a link to a directory is the directory itself.
  EXPECT_EQ(::symlink(dir.path("target").c_str(), dir.path("link").c_str()), 0);
  EXPECT_EQ(dir_delete_tree(dir.path("link/sub").c_str()), 0);
  EXPECT_FALSE(dir.exists("target/sub"));
  EXPECT_EQ(read_file_text(kept), "keep");
}

// Folders nested deeper than the old 260-character paths work in every
// function, up to the system's own limit.
TEST(DeepFolders, EveryFunctionWorksUpToTheSystemLimit) {
  TempDir dir;
  // The last length keeps 20 characters back so that the names added below, such as the 6
  // characters of "/a.gel", still fit within the limit.
  for (std::size_t length : {std::size_t{300}, std::size_t{1200}, PATH_TEXT_MAX - 20}) {
    SCOPED_TRACE(length);
    std::string deep = dir.deep("tree", length);
    ASSERT_TRUE(std::filesystem::is_directory(deep));
    std::string file = deep + "/a.gel";
    ASSERT_LE(file.size(), PATH_TEXT_MAX);
    { std::ofstream(file, std::ios::binary) << "gel"; }

    EXPECT_TRUE(file_exists(file.c_str()));
    EXPECT_TRUE(file_is_directory(deep.c_str()));
    EXPECT_EQ(file_size(file.c_str()), 3);
    char directory[PATH_BUFFER_SIZE];
    char name[PATH_BUFFER_SIZE];
    path_split(file.c_str(), directory, name);
    EXPECT_EQ(directory, deep);
    EXPECT_STREQ(name, "a.gel");
    std::string d, n;
    path_split_std(file, d, n);
    EXPECT_EQ(d, deep);
    EXPECT_EQ(n, "a.gel");
    EXPECT_EQ(joined(deep.c_str(), "a.gel"), file);
    EXPECT_EQ(path_depth(file.c_str()), path_depth(deep.c_str()) + 1);

    std::string copy = deep + "/b.gel";
    EXPECT_EQ(file_copy_over(copy.c_str(), file.c_str(), 0), 0);
    EXPECT_EQ(file_move((deep + "/c.gel").c_str(), copy.c_str(), 0), 0);
    EXPECT_TRUE(file_exists((deep + "/c.gel").c_str()));
    char* text = file_read_text(file.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "gel");
    sm_free(text, "test");
    std::string more = deep + "/x/y";
    if (more.size() <= PATH_TEXT_MAX) {
      EXPECT_EQ(dir_create_path(more.c_str(), false), 0);
      EXPECT_TRUE(file_is_directory(more.c_str()));
    }
    // The tree goes before the next length is tried, since each round builds under the same name.
    EXPECT_EQ(dir_delete_tree(dir.path("tree").c_str()), 0);
    EXPECT_FALSE(dir.exists("tree"));
  }
  // Beyond the limit the answer is the system's: no such file, name too long.
  std::string too_long = dir.root() + "/" + std::string(PATH_TEXT_MAX, 'd');
  errno = 0;
  EXPECT_FALSE(file_exists(too_long.c_str()));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(file_stat(too_long.c_str(), nullptr), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(DirDeleteTree, RootsOfFileSystems) {
  EXPECT_TRUE(path_is_drive_root("/"));
  EXPECT_TRUE(path_is_drive_root("\\"));
  EXPECT_TRUE(path_is_drive_root("C:\\"));
  TempDir dir;
  EXPECT_FALSE(path_is_drive_root(dir.root().c_str()));
  EXPECT_FALSE(path_is_drive_root("C:\\data"));
  // Any mount point counts as a root, not only "/". The check is made only where /proc is really
  // mounted, which the presence of /proc/self shows.
  if (file_is_directory("/proc/self")) {
    EXPECT_TRUE(path_is_drive_root("/proc"));
  }
}

// ---------------------------------------------------------------- errors

TEST(FileErrors, ErrnoCodeNumbersBoundValuesAndOffsetsTheRest) {
  // Some errors have small numbers of their own; others get 0x1000 added, so EPERM cannot be
  // mistaken for one of those. Zero, negative and out-of-range values all give 0.
  struct Case {
    int error;
    int code;
  } cases[] = {{ENOENT, 1}, {ENOMEM, 3},  {EACCES, 4},  {EEXIST, 5},           {EINVAL, 6},
               {ENOSPC, 7}, {ENFILE, 13}, {EMFILE, 14}, {EPERM, EPERM + 0x1000}, {0, 0},
               {-3, 0},     {100000, 0}};
  for (const Case& c : cases) {
    errno = c.error;
    EXPECT_EQ(errno_code(), c.code) << c.error;
  }
  TempDir dir;
  EXPECT_EQ(file_open_fd(dir.path("missing").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno_code(), 1);
}

TEST(FileErrors, ErrnoTextOfNumbers) {
  // The text function reverses this numbering, taking either a small number or one with 0x1000
  // set. The number 40 stands for no error, so the text comes from the current errno, which is why
  // errno is set just before.
  EXPECT_STREQ(errno_text(0x1000 | EPERM), std::strerror(EPERM));
  EXPECT_STREQ(errno_text(1), std::strerror(ENOENT));
  EXPECT_STREQ(errno_text(7), std::strerror(ENOSPC));
  EXPECT_STREQ(errno_text(2), "No error");
  errno = 0;
  EXPECT_STREQ(errno_text(0), "");
  errno = EACCES;
  EXPECT_STREQ(errno_text(40), std::strerror(EACCES));
}

// ---------------------------------------------------------------- safe replacement

TEST(FileReplace, CommitReplacesAndKeepsTheMode) {
  TempDir dir;
  std::string file = dir.write("a.cfg", "old\n");
  ::chmod(file.c_str(), 0640);
  file_replace_state state;
  FILE* out = file_replace_open(&state, file.c_str());
  ASSERT_NE(out, nullptr);
  std::fputs("new\n", out);
  EXPECT_EQ(read_file_text(file), "old\n");  // nothing changes before the commit
  ASSERT_EQ(file_replace_commit(&state), 0);
  EXPECT_EQ(read_file_text(file), "new\n");
  // The mode has to be carried over on purpose, since the new content is written to a different
  // file that takes the old one's place.
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(dir.names().size(), 1u);
}

TEST(FileReplace, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  std::string file = dir.write("a.cfg", "old\n");
  file_replace_state state;
  FILE* out = file_replace_open(&state, file.c_str());
  ASSERT_NE(out, nullptr);
  std::fputs("half", out);
  // Makes the next commit fail as if the device were full. The failed commit removes its temporary
  // itself, so no abort follows and the same state can be opened again at once.
  file_inject_replace_failures(1);
  EXPECT_EQ(file_replace_commit(&state), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(read_file_text(file), "old\n");
  EXPECT_EQ(dir.names().size(), 1u);  // no temporary left behind

  out = file_replace_open(&state, file.c_str());
  ASSERT_NE(out, nullptr);
  std::fputs("abandoned", out);
  file_replace_abort(&state);
  EXPECT_EQ(read_file_text(file), "old\n");
  EXPECT_EQ(dir.names().size(), 1u);

  // No temporary can be made below a regular file.
  EXPECT_EQ(file_replace_open(&state, dir.path("a.cfg/inner").c_str()), nullptr);
}

TEST(FileReplace, ALinkKeepsPointingAtTheRenewedFile) {
  TempDir dir;
  std::string real = dir.write("real.cfg", "old");
  ASSERT_EQ(::symlink(real.c_str(), dir.path("link.cfg").c_str()), 0);
  file_replace_state state;
  FILE* out = file_replace_open(&state, dir.path("link.cfg").c_str());
  ASSERT_NE(out, nullptr);
  std::fputs("new", out);
  ASSERT_EQ(file_replace_commit(&state), 0);
  EXPECT_EQ(read_file_text(real), "new");
  struct stat st;
  // lstat looks at the link itself. Renaming the new file onto the link's path would have left a
  // regular file there and real.cfg unchanged.
  ASSERT_EQ(::lstat(dir.path("link.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
