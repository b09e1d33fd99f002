/*
 * Tests free space, drive lists, the current directory, directory listings, tree walks and backup
 * rotation on real temporary directories. Drives are read from a mount table that the fixture
 * writes, except in the one test that asks the machine itself. Results handed out by the library
 * belong to the caller and go back through the matching call: str_array_free for names and kinds,
 * sm_free for text, and drive_names_free or file_list_free for records.
 */
#include "foundation/drives_backups.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/file_utils.h"
#include "foundation/mount_table.h"
#include "foundation/small_memory.h"
#include "testing/temp_dir.h"

namespace {

// Copies the result into vectors and frees the library's arrays, so callers compare plain values.
// count starts at -1 so that a null result only passes if dir_list really set it to 0. Kinds are
// requested only when the caller wants them; otherwise kind_array stays null and is freed as such.
std::vector<std::string> listing(const char* directory, int filter, const char* pattern,
                                 std::vector<int>* kinds = nullptr) {
  int count = -1;
  int32_t* kind_array = nullptr;
  char** names = dir_list(directory, kinds ? &kind_array : nullptr, &count, filter, pattern);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) {
    result.push_back(names[i]);
    if (kinds) kinds->push_back(kind_array[i]);
  }
  if (!names) {
    EXPECT_EQ(count, 0);
  }
  str_array_free(names, kind_array, count);
  return result;
}

// Resolves links, because the system reports the current directory by its resolved path and the
// temporary directory may be reached through a link. If that fails, the path is returned as given.
std::string real(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? buffer : path;
}

// The current directory is process-wide: each test puts it back.
class CurrentDirectory : public ::testing::Test {
 protected:
  // Kept as an absolute path: once a test has moved, "." would no longer lead back.
  void SetUp() override { saved_ = real("."); }
  void TearDown() override {
    dir_set_current(saved_.c_str());
    // Null forgets the recorded start directory, so the next test begins without one.
    dir_set_current(nullptr);
  }
  std::string saved_;
};

}  // namespace

// ---------------------------------------------------------------- free space

TEST(DiskFree, UncAndShortPathsGetTheDefault) {
  // A path that starts with two slashes of either kind is not looked up and gets a fixed 1 GiB, as
  // do the empty and the null path.
  EXPECT_EQ(disk_free_bytes("\\\\server\\share\\a.gel"), 1073741824.0);
  EXPECT_EQ(disk_free_bytes("//server/share"), 1073741824.0);
  EXPECT_EQ(disk_free_bytes(""), 1073741824.0);
  EXPECT_EQ(disk_free_bytes(nullptr), 1073741824.0);
  double bytes = -1;
  EXPECT_FALSE(disk_free_space("/no/such/directory/anywhere", &bytes));
  // On failure the output is left alone, so the -1 must survive.
  EXPECT_EQ(bytes, -1);
}

TEST(DiskFree, AFileToBeWrittenAsksItsDirectory) {
  TempDir dir;
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(dir.root().c_str(), &vfs), 0);
  // f_bavail counts the blocks open to ordinary users in units of f_frsize, so the product is in
  // bytes.
  double expected = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
  double bytes = 0;
  ASSERT_TRUE(disk_free_space(dir.root().c_str(), &bytes));
  // Other programs write meanwhile; a few megabytes either way is the same answer.
  EXPECT_NEAR(bytes, expected, 64.0 * 1024 * 1024);
  // Neither the file nor its two directories exist, so the answer has to come from the nearest
  // directory above that does.
  EXPECT_NEAR(disk_free_bytes(dir.path("not/yet/there.gel").c_str()), expected, 64.0 * 1024 * 1024);
  struct statvfs root;
  ASSERT_EQ(::statvfs("/", &root), 0);
  EXPECT_NEAR(disk_free_bytes("/"), static_cast<double>(root.f_bavail) * static_cast<double>(root.f_frsize),
              64.0 * 1024 * 1024);
}

// ---------------------------------------------------------------- drives

class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.mkdir("disk");
    dir_.mkdir("net");
    dir_.mkdir("cd");
    dir_.mkdir("with blank");
    dir_.mkdir("mem");
    dir_.write("single.file", "");
    // Seven mounts, of which four count as drives: disk, net, cd and the one with a blank. proc
    // and tmpfs hold no disk, and single.file is mounted on a file instead of a directory. The
    // drives keep the order of the table, which fixes their letters A to D.
    std::string table;
    table += "/dev/nonexistent1 " + dir_.path("disk") + " ext4 rw 0 0\n";
    table += "server:/export " + dir_.path("net") + " nfs4 rw 0 0\n";
    table += "/dev/sr9 " + dir_.path("cd") + " iso9660 ro 0 0\n";
    table += "proc /proc proc rw 0 0\n";
    table += "tmpfs " + dir_.path("mem") + " tmpfs rw 0 0\n";
    table += "/dev/nonexistent2 " + dir_.path("single.file") + " ext4 rw 0 0\n";
    // Mount tables write a blank in a path as the octal code \040, because blanks separate the
    // columns. The reader has to turn it back.
    table += "/dev/nonexistent3 " + dir_.root() + "/with\\040blank ext4 rw 0 0\n";
    mount_table_set_path_for_tests(dir_.write("mounts", table).c_str());
  }
  void TearDown() override { mount_table_set_path_for_tests(nullptr); }
  TempDir dir_;
};

TEST_F(Drives, NamesOfSelectedAndUnselectedDrives) {
  drive_names_record* record = drive_names(false, false);
  // The checks below index the arrays by fixed positions, so a wrong count must end the test here.
  ASSERT_EQ(record->count, 4);
  EXPECT_EQ(std::string(record->letters, 4), "ABCD");
  EXPECT_EQ(std::string(record->roots[0]), dir_.path("disk"));
  EXPECT_EQ(std::string(record->roots[3]), dir_.path("with blank"));
  EXPECT_STREQ(record->names[0], "");  // fixed, no label
  EXPECT_STREQ(record->names[1], "network");
  EXPECT_STREQ(record->names[2], "CD-ROM");
  EXPECT_EQ(record->types[1], DRIVE_TYPE_REMOTE);
  EXPECT_EQ(record->types[2], DRIVE_TYPE_CDROM);
  drive_names_free(record);

  // With both flags set, the fixed words give way to what is known of the drive itself: the source
  // of the network mount, and an empty name for the CD entry.
  record = drive_names(true, true);
  ASSERT_EQ(record->count, 4);
  EXPECT_STREQ(record->names[1], "server:/export");
  EXPECT_STREQ(record->names[2], "");
  drive_names_free(record);
}

TEST_F(Drives, ListGivesKindsRootsAndFreeSpace) {
  drive_list_record* list = drive_list(false, false);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 4);
  EXPECT_GE(list->capacity, 4);
  const drive_entry& disk = list->entries[0];
  EXPECT_EQ(std::string(disk.root), dir_.path("disk"));
  EXPECT_EQ(disk.kind, DRIVE_KIND_FIXED);
  EXPECT_EQ(disk.letter, 'A');
  EXPECT_EQ(disk.index, 0);
  EXPECT_GT(disk.free_bytes_total, 0);
  // free_bytes keeps only the low 32 bits of the total: 5 GiB, 5368709120, becomes 1073741824. The
  // cast goes through 64 bits because converting a double that does not fit straight to uint32_t
  // is undefined.
  EXPECT_EQ(disk.free_bytes, static_cast<uint32_t>(static_cast<uint64_t>(disk.free_bytes_total) & 0xFFFFFFFFu));
  EXPECT_EQ(list->entries[1].kind, DRIVE_KIND_REMOTE);
  // For a network drive the free space is reported as 0.
  EXPECT_EQ(list->entries[1].free_bytes, 0u);
  EXPECT_EQ(list->entries[2].kind, DRIVE_KIND_OTHER);
  EXPECT_EQ(list->entries[3].letter, 'D');
  file_list_free(list);
}

TEST(DrivesOfThisMachine, TheRootFileSystemIsADrive) {
  drive_names_record* record = drive_names(true, true);
  bool root_seen = false;
  for (int i = 0; i < record->count; ++i) root_seen |= std::strcmp(record->roots[i], "/") == 0;
  EXPECT_TRUE(root_seen);
  drive_names_free(record);
}

// ---------------------------------------------------------------- current directory

TEST_F(CurrentDirectory, StartDirectoryIsRecordedOnceAndCanBeForgotten) {
  TempDir dir;
  dir.mkdir("sub");
  EXPECT_EQ(dir_set_current(nullptr), 0);
  EXPECT_STREQ(dir_start(), "");
  // The first dir_current after a reset also records the start directory, so the order of these
  // two lines matters. Later moves leave that record alone.
  EXPECT_EQ(std::string(dir_current()), saved_);
  EXPECT_EQ(std::string(dir_start()), saved_);

  EXPECT_EQ(dir_set_current(dir.root().c_str()), 0);
  EXPECT_EQ(std::string(dir_current()), real(dir.root()));
  EXPECT_EQ(std::string(dir_start()), saved_);
  EXPECT_EQ(dir_set_current("sub"), 0);
  EXPECT_EQ(std::string(dir_current()), real(dir.path("sub")));
  EXPECT_EQ(dir_set_current("."), 0);
  // An empty name and "." both succeed and stay where they are, while a missing directory gives -1
  // and also changes nothing.
  EXPECT_EQ(dir_set_current(""), 0);
  EXPECT_EQ(dir_set_current("no-such-directory"), -1);
  EXPECT_EQ(std::string(dir_current()), real(dir.path("sub")));

  EXPECT_EQ(dir_set_current(nullptr), 0);
  EXPECT_STREQ(dir_start(), "");
  // Called only for its side effect: the start was forgotten, so the directory in force now
  // becomes the new one.
  dir_current();
  EXPECT_EQ(std::string(dir_start()), real(dir.path("sub")));
}

// ---------------------------------------------------------------- listings

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("B.txt", "b");
    dir_.write("a.txt", "a");
    dir_.write(".hidden", "h");
    dir_.write("c.gel", "c");
    dir_.mkdir("sub");
    dir_.mkdir(".git");
  }
  TempDir dir_;
};

TEST_F(Listing, FiltersSortWithoutCaseAndGiveKinds) {
  const char* d = dir_.root().c_str();
  // Byte order would put "B.txt" before "a.txt". Names that begin with a dot appear only with
  // LIST_BOTH, which also brings "." and "..".
  EXPECT_EQ(listing(d, LIST_FILES, nullptr), (std::vector<std::string>{"a.txt", "B.txt", "c.gel"}));
  EXPECT_EQ(listing(d, LIST_DIRECTORIES, nullptr), (std::vector<std::string>{"sub"}));
  std::vector<int> kinds;
  EXPECT_EQ(listing(d, LIST_BOTH, nullptr, &kinds),
            (std::vector<std::string>{".", "..", ".git", ".hidden", "a.txt", "B.txt", "c.gel", "sub"}));
  // Kind 2 is a file and kind 3 a directory, in the same order as the names.
  EXPECT_EQ(kinds, (std::vector<int>{3, 3, 3, 2, 2, 2, 2, 3}));
  EXPECT_EQ(listing(d, LIST_FILES, "*.TXT"), (std::vector<std::string>{"a.txt", "B.txt"}));
  EXPECT_EQ(listing(d, LIST_FILES, "*.*"), (std::vector<std::string>{"a.txt", "B.txt", "c.gel"}));
}

TEST_F(Listing, NothingMatchingAndMissingDirectoriesGiveNull) {
  EXPECT_TRUE(listing(dir_.root().c_str(), LIST_FILES, "*.tif").empty());
  EXPECT_TRUE(listing(dir_.path("missing").c_str(), LIST_BOTH, nullptr).empty());
  int count = -1;
  EXPECT_EQ(dir_list(dir_.path("missing").c_str(), nullptr, &count, LIST_BOTH, nullptr), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(Listing, ByExtensionAndAsText) {
  int count = 0;
  char** names = dir_list_ext(dir_.root().c_str(), ".gel", &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "c.gel");
  str_array_free(names, nullptr, count);
  names = dir_list_ext(dir_.root().c_str(), "", &count);
  // An empty extension matches everything, dot names and directories included, so these are the
  // eight names of the LIST_BOTH case above.
  EXPECT_EQ(count, 8);
  str_array_free(names, nullptr, count);

  char* text = dir_list_text(dir_.root().c_str(), LIST_DIRECTORIES, nullptr);
  ASSERT_NE(text, nullptr);
  // In the text form each name ends in a newline, and a directory also gets a slash.
  EXPECT_STREQ(text, "sub/\n");
  sm_free(text, "test");
  text = dir_list_text(dir_.root().c_str(), LIST_FILES, "*.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "a.txt\nB.txt\n");
  sm_free(text, "test");
  // No match gives null, not an empty string, so callers must test before reading.
  EXPECT_EQ(dir_list_text(dir_.root().c_str(), LIST_FILES, "*.none"), nullptr);
}

// ---------------------------------------------------------------- walk

namespace {
// Travels through the walk as its context pointer, so visit can collect paths without globals.
struct Visits {
  std::vector<std::string> paths;
  std::string stop_at;
};
int visit(const char* path, void* context) {
  auto* visits = static_cast<Visits*>(context);
  visits->paths.push_back(path);
  // An empty stop_at must be ruled out first, because find matches an empty string at position 0
  // and the walk would end at the first file. 7 is an arbitrary value that the walk should hand
  // back unchanged.
  return !visits->stop_at.empty() && visits->paths.back().find(visits->stop_at) != std::string::npos ? 7 : 0;
}
}  // namespace

TEST(DirWalk, PassesEveryFileButNoDirectory) {
  TempDir dir;
  dir.write("a.txt", "");
  dir.write("sub/b.txt", "");
  dir.write("sub/deeper/c.txt", "");
  dir.mkdir("empty");
  // A link back up the tree must not send the walk round in circles.
  ASSERT_EQ(::symlink(dir.root().c_str(), dir.path("sub/loop").c_str()), 0);
  Visits visits;
  EXPECT_EQ(dir_walk(dir.root().c_str(), visit, &visits), 0);
  // The link is neither followed nor passed on as a file, and the empty directory leaves no trace.
  EXPECT_EQ(visits.paths, (std::vector<std::string>{dir.path("a.txt"), dir.path("sub/b.txt"),
                                                    dir.path("sub/deeper/c.txt")}));
}

TEST(DirWalk, StopsAtTheFirstNonZeroResult) {
  TempDir dir;
  dir.write("a.txt", "");
  dir.write("b/stop.txt", "");
  dir.write("c.txt", "");
  Visits visits;
  visits.stop_at = "stop";
  EXPECT_EQ(dir_walk(dir.root().c_str(), visit, &visits), 7);
  EXPECT_EQ(visits.paths.size(), 2u);  // c.txt is never reached
}

TEST(DirWalk, EntersOnlyTheSubdirectoriesItIsLetInto) {
  TempDir dir;
  dir.write("a.txt", "");
  dir.write("kept/b.txt", "");
  dir.write("kept/left/c.txt", "");
  dir.write("left/d.txt", "");
  Visits visits;
  // A true result lets the walk in. The search covers the whole path, so it would also match
  // "left" in the name of the temporary directory itself.
  auto enter = [](const char* path, void*) { return std::string(path).find("left") == std::string::npos; };
  EXPECT_EQ(dir_walk_where(dir.root().c_str(), visit, enter, &visits), 0);
  EXPECT_EQ(visits.paths, (std::vector<std::string>{dir.path("a.txt"), dir.path("kept/b.txt")}));
}

// ---------------------------------------------------------------- backups

namespace {
// The zero-padded fields make the order of the names the order of the times, which the checks on
// listed names rely on.
std::string stamp(int day) {
  char text[32];
  std::snprintf(text, sizeof text, "2020-01-%02d 10:00:00", day);
  return text;
}
}  // namespace

TEST(BackupRotate, KeepsTheNewestGenerations) {
  TempDir dir;
  for (int day = 1; day <= 11; ++day) dir.write("set_" + stamp(day) + ".gas", std::to_string(day));
  dir.write("set.gas", "current");
  dir.write("set_final.gas", "another document");
  // Day 00 is no real date, so this file is no generation: it must neither be deleted nor use up
  // one of the ten places. The same goes for set_final.
  dir.write("set_2020-01-00 10:00:00.gas", "not a stamp");

  // Eleven dated copies and the fresh copy of set.gas make twelve, so with a limit of 10 the two
  // oldest go. Days 3 to 11 and the fresh copy remain.
  file_backup_rotate(dir.root().c_str(), "set", ".gas", 10);

  // The current file stays: a save replaces it only after this.
  EXPECT_EQ(read_file_text(dir.path("set.gas")), "current");
  EXPECT_FALSE(dir.exists("set_" + stamp(1) + ".gas"));
  EXPECT_FALSE(dir.exists("set_" + stamp(2) + ".gas"));
  for (int day = 3; day <= 11; ++day) EXPECT_TRUE(dir.exists("set_" + stamp(day) + ".gas")) << day;
  EXPECT_EQ(read_file_text(dir.path("set_final.gas")), "another document");
  EXPECT_TRUE(dir.exists("set_2020-01-00 10:00:00.gas"));

  int count = 0;
  char** names = dir_list(dir.root().c_str(), nullptr, &count, LIST_FILES, "set_2*.gas");
  int fresh = 0;
  for (int i = 0; i < count; ++i) {
    std::string name = names[i];
    // Skips the prepared generations, which leaves the copy stamped with the time of this run.
    if (name.compare(0, 8, "set_2020") == 0) continue;
    ++fresh;
    EXPECT_EQ(read_file_text(dir.path(name)), "current");
    EXPECT_EQ(name.size(), std::string("set_yyyy-mm-dd hh:mm:ss.gas").size()) << name;
  }
  str_array_free(names, nullptr, count);
  EXPECT_EQ(fresh, 1);
}

TEST(BackupRotate, SavesWithinOneSecondKeepBothCopies) {
  TempDir dir;
  dir.write("gel.dat", "first");
  // A limit of 0 does not prune, since both copies are still there at the end. The extension works
  // without its dot here and with it in the test above.
  file_backup_rotate(dir.root().c_str(), "gel", "dat", 0);
  // A save puts a new file in place of the old one; the copy keeps the old.
  std::remove(dir.path("gel.dat").c_str());
  dir.write("gel.dat", "second");
  file_backup_rotate(dir.root().c_str(), "gel", "dat", 0);
  int count = 0;
  char** names = dir_list(dir.root().c_str(), nullptr, &count, LIST_FILES, "gel_*.dat");
  // The second call may fall in the same second as the first, so it must find a stamp of its own
  // instead of replacing the first copy.
  ASSERT_EQ(count, 2);
  // The stamps sort as the generations came.
  EXPECT_EQ(read_file_text(dir.path(names[0])), "first");
  EXPECT_EQ(read_file_text(dir.path(names[1])), "second");
  str_array_free(names, nullptr, count);
  EXPECT_EQ(read_file_text(dir.path("gel.dat")), "second");
}

TEST(BackupRotate, WorksInDeepFolders) {
  TempDir dir;
  std::string deep = dir.deep("tree", 700);
  // dir.write takes paths below the root, so the root and the slash after it are cut off.
  std::string relative = deep.substr(dir.root().size() + 1);
  for (int day = 1; day <= 3; ++day) dir.write(relative + "/set_" + stamp(day) + ".gas", std::to_string(day));
  dir.write(relative + "/set.gas", "current");
  // Three dated copies and the new one make four. The limit of 2 leaves day 3 and the new copy,
  // which sorts after it.
  file_backup_rotate(deep.c_str(), "set", "gas", 2);
  EXPECT_TRUE(dir.exists(relative + "/set.gas"));
  EXPECT_FALSE(dir.exists(relative + "/set_" + stamp(1) + ".gas"));
  EXPECT_FALSE(dir.exists(relative + "/set_" + stamp(2) + ".gas"));
  int count = 0;
  char** names = dir_list(deep.c_str(), nullptr, &count, LIST_FILES, "set_*.gas");
  ASSERT_EQ(count, 2);
  EXPECT_EQ(names[0], "set_" + stamp(3) + ".gas");
  EXPECT_EQ(read_file_text(deep + "/" + names[1]), "current");
  str_array_free(names, nullptr, count);
}

TEST(BackupRotate, WithoutACurrentFileOnlyPrunes) {
  TempDir dir;
  for (int day = 1; day <= 3; ++day) dir.write("m_" + stamp(day) + ".mcd", "");
  file_backup_rotate(dir.root().c_str(), "m", "mcd", 1);
  EXPECT_TRUE(dir.exists("m_" + stamp(3) + ".mcd"));
  // A single name shows both that the two older copies went and that no copy was made, as there
  // was no m.mcd to copy.
  EXPECT_EQ(dir.names().size(), 1u);
}
