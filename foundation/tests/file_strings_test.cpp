/*
 * Exercises the file helpers that take and return std::string: path handling, copying and
 * deleting, versioned names, base64 reading and writing, and directory search. Each test works in
 * its own temporary directory and checks both the result and what is left on disk. Failures are
 * compared as text through thrown_text, which yields "(nothing thrown)" when the call succeeds, so
 * success and failure are checked in the same form. Some cases depend on the machine: one needs
 * the base64 tool, another a user other than root.
 */
#include "foundation/file_strings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/command_output.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"

TEST(FileStrings, ChecksOnStrings) {
  TempDir dir;
  std::string file = dir.write("a.txt", "12345");
  EXPECT_TRUE(file_exists(file));
  EXPECT_FALSE(file_exists(dir.path("missing")));
  EXPECT_EQ(file_size(file), 5);
  // A missing file reports size 0 just as an empty one does, so size alone cannot show that a file
  // exists.
  EXPECT_EQ(file_size(dir.path("missing")), 0);
  // Backslashes inside a part become slashes too: "a\b" joined with "c" gives "a/b/c".
  EXPECT_EQ(path_join(std::string("a\\b"), std::string("c")), "a/b/c");
  EXPECT_EQ(path_universal("/mnt/share/a.gel"), "/mnt/share/a.gel");
  EXPECT_EQ(path_universal("\\\\server\\share"), "\\\\server\\share");
}

TEST(FileStrings, FailuresThrowTheFileErrorTexts) {
  TempDir dir;
  std::string source = dir.write("a.txt", "new");
  std::string target = dir.write("b.txt", "old");
  // With false as the last argument an existing target is refused and keeps its content; true lets
  // the copy replace it.
  EXPECT_EQ(thrown_text([&] { file_copy_over_std(source, target, false); }), "Unknown error.");
  EXPECT_EQ(read_file_text(target), "old");
  EXPECT_EQ(thrown_text([&] { file_copy_over_std(source, target, true); }), "(nothing thrown)");
  EXPECT_EQ(read_file_text(target), "new");
  EXPECT_EQ(thrown_text([&] { file_copy_over_std(dir.path("missing"), dir.path("c.txt"), false); }),
            "No such file or directory.");
  EXPECT_EQ(thrown_text([&] { file_copy_over_std(dir.root(), dir.path("c.txt"), false); }), "Unknown error.");

  EXPECT_EQ(thrown_text([&] { file_delete_std(dir.path("missing")); }), "No such file or directory.");
  EXPECT_EQ(thrown_text([&] { file_delete_std(target); }), "(nothing thrown)");
  EXPECT_FALSE(file_exists(target));

  EXPECT_EQ(thrown_text([&] { dir_create_path_std(dir.path("x/y"), false); }), "(nothing thrown)");
  EXPECT_TRUE(file_is_directory(dir.path("x/y").c_str()));
  // The parent here is a regular file, so no directory can be made below it.
  EXPECT_EQ(thrown_text([&] { dir_create_path_std(source + "/sub", false); }), "Unknown error.");
  dir.write("x/y/z.txt", "z");
  EXPECT_EQ(thrown_text([&] { dir_delete_tree_std(dir.path("x")); }), "(nothing thrown)");
  EXPECT_FALSE(file_exists(dir.path("x")));
  // Deleting a tree that is already gone is an error, not a silent success; only the fact of a
  // throw is checked, not its text.
  EXPECT_NE(thrown_text([&] { dir_delete_tree_std(dir.path("x")); }), "(nothing thrown)");
}

TEST(FileVersionedName, NamesCarryTheTimeAndAFreeVersion) {
  TempDir dir;
  std::string directory = dir.path("logs/http");
  // The final true creates the missing folders of the path, here both logs and http.
  std::string first = file_versioned_name(directory, "request", "xml", true);
  EXPECT_TRUE(file_is_directory(directory.c_str()));
  const std::regex shape(R"(.*/logs/http/(\d{4}-\d{1,2}-\d{1,2}-\d{1,2}-\d{1,2}-\d{1,2}-\d{1,3})_v(\d+)_request\.xml)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first, match, shape)) << first;
  EXPECT_EQ(match[2], "1");

  // Within one millisecond the next free version is taken; try until two
  // calls land in the same one.
  bool same_millisecond = false;
  for (int attempt = 0; attempt < 200 && !same_millisecond; ++attempt) {
    std::string a = file_versioned_name(directory, "r", "x", false);
    // The empty file makes the first name count as taken when the next one is chosen. The helper
    // wants a path relative to the root, so the root and its slash are cut off.
    dir.write(a.substr(dir.root().size() + 1), "");
    std::string b = file_versioned_name(directory, "r", "x", false);
    std::smatch ma, mb;
    ASSERT_TRUE(std::regex_match(a, ma, std::regex(R"(.*/([\d-]+)_v(\d+)_r\.x)")));
    ASSERT_TRUE(std::regex_match(b, mb, std::regex(R"(.*/([\d-]+)_v(\d+)_r\.x)")));
    if (ma[1] == mb[1]) {
      same_millisecond = true;
      // With equal time stamps only the version may differ, for example _v1 and then _v2.
      EXPECT_EQ(std::stoi(mb[2]), std::stoi(ma[2]) + 1) << a << " " << b;
    }
  }
  EXPECT_TRUE(same_millisecond);
}

TEST(FileBase64, RoundTripAndAgreementWithCoreutils) {
  TempDir dir;
  std::string bytes;
  // Since 37 is odd, the products modulo 256 run through all 256 byte values, zero and those above
  // 127 included, before repeating.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
  std::string file = dir.write("blob.bin", bytes);
  std::string text = file_read_base64(file);
  // 1000 bytes make 1002 / 3 = 334 groups of four characters, 1336 in all, with padding counted
  // and no line breaks.
  EXPECT_EQ(text.size(), 4u * ((1000 + 2) / 3));
  if (::access("/usr/bin/base64", X_OK) == 0) {
    // The -w0 option turns off the tool's line wrapping, without which the two texts would differ.
    EXPECT_EQ(text, command_output("/usr/bin/base64 -w0 '" + file + "'"));
  }
  file_write_base64(text, dir.path("copy.bin"));
  EXPECT_EQ(read_file_text(dir.path("copy.bin")), bytes);
  EXPECT_EQ(file_read_base64(dir.path("copy.bin")), text);

  EXPECT_EQ(file_read_base64(dir.write("empty.bin", "")), "");
  // Empty text is valid input and still creates a file, of length zero.
  file_write_base64("", dir.path("empty-copy.bin"));
  EXPECT_TRUE(file_exists(dir.path("empty-copy.bin")));
  EXPECT_EQ(file_size(dir.path("empty-copy.bin")), 0);
}

TEST(FileBase64, ErrorsNameThePathAndKeepTheOldFile) {
  TempDir dir;
  EXPECT_EQ(thrown_text([&] { file_read_base64(dir.path("missing.bin")); }), "File not found: " + dir.path("missing.bin"));
  std::string blocker = dir.write("plain", "x");
  EXPECT_EQ(thrown_text([&] { file_write_base64("QUJD", blocker + "/inner.bin"); }),
            "Unable to write file: " + blocker + "/inner.bin");
  // Root can read a file whatever its mode bits say, so the refused open can only be tested as
  // another user.
  if (::getuid() != 0) {
    std::string locked = dir.write("locked.bin", "x");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(thrown_text([&] { file_read_base64(locked); }), "Unable to open file.\n" + locked);
  }
  std::string old = dir.write("old.bin", "previous");
  // One failure is armed, so the first write fails and leaves "previous" in place, while the same
  // call repeated below succeeds and decodes "QUJD" to "ABC".
  file_inject_replace_failures(1);
  EXPECT_EQ(thrown_text([&] { file_write_base64("QUJD", old); }), "Unable to write file: " + old);
  EXPECT_EQ(read_file_text(old), "previous");
  file_write_base64("QUJD", old);
  EXPECT_EQ(read_file_text(old), "ABC");
}

TEST(FileStrings, DeepFoldersWorkInEveryOperation) {
  TempDir dir;
  std::string deep = dir.deep("tree", 900);
  std::string file = dir.write(deep.substr(dir.root().size() + 1) + "/blob.bin", "ABC");
  EXPECT_TRUE(file_exists(file));
  EXPECT_EQ(file_size(file), 3);
  EXPECT_EQ(file_read_base64(file), "QUJD");
  file_write_base64("REVG", deep + "/copy.bin");
  EXPECT_EQ(read_file_text(deep + "/copy.bin"), "DEF");
  file_copy_over_std(file, deep + "/again.bin", false);
  EXPECT_EQ(read_file_text(deep + "/again.bin"), "ABC");
  std::string named = file_versioned_name(deep + "/logs", "dump", "xml", true);
  // The 6 is the length of "/logs/", so this compares the folder part and leaves the
  // time-dependent file name out.
  EXPECT_EQ(named.compare(0, deep.size() + 6, deep + "/logs/"), 0) << named;
  std::vector<std::string> names;
  file_search(names, deep, "*.bin", 0, false);
  // Names come back without their folder and in sorted order, not in the order the files were
  // made.
  EXPECT_EQ(names, (std::vector<std::string>{"again.bin", "blob.bin", "copy.bin"}));
  file_delete_std(deep + "/again.bin");
  EXPECT_FALSE(file_exists(deep + "/again.bin"));
  dir_delete_tree_std(dir.path("tree"));
  EXPECT_FALSE(dir.exists("tree"));
}

TEST(FileSearch, OneDirectoryByKind) {
  TempDir dir;
  dir.mkdir("only/dir1");
  dir.mkdir("only/dir2");
  std::vector<std::string> names{"kept"};
  // Kind 0 looks for files only, so a folder holding nothing but directories adds no names.
  file_search(names, dir.path("only"), "*", 0, false);
  EXPECT_EQ(names, (std::vector<std::string>{"kept"}));  // appended to, never cleared

  dir.write("mixed/b.gel", "");
  dir.write("mixed/a.tif", "");
  dir.write("mixed/.hidden", "");
  dir.write("mixed/noext", "");
  dir.write("mixed/sub.d/inner.gel", "");
  names.clear();
  // Kind 2 returns files and directories together; the dot file is left out, and inner.gel is
  // absent because the search does not descend.
  file_search(names, dir.path("mixed"), "*", 2, false);
  EXPECT_EQ(names, (std::vector<std::string>{"a.tif", "b.gel", "noext", "sub.d"}));
  names.clear();
  // The pattern "*.*" also matches a name without a dot, such as noext, and the final true strips
  // extensions from file names.
  file_search(names, dir.path("mixed"), "*.*", 0, true);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "noext"}));
  names.clear();
  file_search(names, dir.path("mixed"), "*.d", 1, true);
  EXPECT_EQ(names, (std::vector<std::string>{"sub.d"}));  // directory names stay whole
  names.clear();
  // Matching ignores case, so "*.GEL" finds b.gel, and a trailing slash on the folder does no
  // harm.
  file_search(names, dir.path("mixed") + "/", "*.GEL", 0, false);
  EXPECT_EQ(names, (std::vector<std::string>{"b.gel"}));
  names.clear();
  // A missing folder gives an empty result instead of an exception, so callers cannot tell it from
  // a folder without matches.
  file_search(names, dir.path("missing"), "*", 2, false);
  EXPECT_TRUE(names.empty());
}
