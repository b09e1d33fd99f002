/*
 * Checks the open and folder dialogs, the building of file sets and the reading of a command line
 * against real files in a temporary directory. No dialog appears: a test scripts the answer first,
 * calls the dialog, then examines the recorded request and the returned set, which it must delete.
 * File types, open items and preference writes are handled by a fake that goes by extension and
 * path. The working directory, default directory and dialog script belong to the whole process, so
 * the fixture sets them up before a test and restores or clears them afterwards.
 */
#include "window/dialogs/file_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/debug_output.h"
#include "platform/dialogs.h"
#include "platform/system_error.h"
#include "testing/window_service_fakes.h"

namespace fs = std::filesystem;

namespace {

int g_open_item;  // stands for a workset item that is open

// Knows .gel as its own type and .foo as a foreign one; for other names both detections return an
// untouched result, which stands for an unrecognised file. Preference writes are counted, so a
// test can tell a real change of directory from a repeated one.
struct FakeFileSets : FileSetServices {
  std::string open_path;
  int pref_writes = 0;
  Detected mDetect(const std::string& path) override {
    Detected d;
    if (fs::path(path).extension() == ".gel") {
      d.item_type = 5;
      d.subtype = 2;
      d.type_name = "Gel";
      d.display_text = "Gel " + fs::path(path).stem().string();
    }
    return d;
  }
  Detected mDetectForeign(const std::string& path) override {
    Detected d;
    if (fs::path(path).extension() == ".foo") {
      d.item_type = 7;
      d.type_name = "Foreign";
      d.display_text = "Imported";
    }
    return d;
  }
  // Type 5 alone can be opened, so a .foo file is recognised and still marked as not openable.
  bool mCanOpen(int type, int) override { return type == 5; }
  // Compares the full path, so the caller has to join directory and name before asking. Just the
  // address of the returned object matters.
  void* mFindOpenItem(const std::string& path) override {
    return path == open_path ? &g_open_item : nullptr;
  }
  void mWritePreferences() override { ++pref_writes; }
};

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    // Both directories are saved before anything changes them, as TearDown needs them to undo the
    // setup.
    old_cwd_ = buf;
    old_default_ = skel_default_directory();
    char tmpl[] = "/tmp/gv_filesets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/sub");
    for (const char* f : {"a.gel", "b.gel", "data.foo", "plain.txt", "sub/c.gel", "my file.gel"})
      std::ofstream(dir_ + "/" + f) << "x";
    // Relative names on a command line are resolved against the working directory, so it must be
    // the one with the test files.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    skel_set_default_directory(dir_);
    fileset_set_services(&fakes_);
    plat::clearDialogScript();
    plat::clearDialogRecords();
    plat::startDebugCapture();
  }
  void TearDown() override {
    plat::stopDebugCapture();
    // The fake is a member of the fixture and is about to be destroyed, so the services must stop
    // pointing to it.
    fileset_set_services(nullptr);
    plat::clearDialogScript();
    plat::clearDialogRecords();
    skel_set_default_directory(old_default_);
    // Leaves the temporary directory before it is removed, so later tests do not start in a
    // directory that no longer exists.
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    fs::remove_all(dir_);
  }
  // Builds the answer of a dialog closed with OK. Names may be bare, a full path with an empty
  // directory, or absent, as for the folder dialog.
  static plat::DialogAnswer chosen(const std::string& dir, std::vector<std::string> names,
                                   int index = 0) {
    plat::DialogAnswer a;
    a.ok = true;
    a.directory = dir;
    a.names = std::move(names);
    a.filterIndex = index;
    return a;
  }
  static std::vector<std::string> names(const OpenRequestList* l) {
    std::vector<std::string> out;
    for (const OpenRequest& r : l->requests) out.push_back(r.file_name);
    return out;
  }

  wtest::CommandFixture cmd_;
  FakeFileSets fakes_;
  std::string dir_, old_cwd_, old_default_;
};

TEST_F(FileDialogsTest, OpenDialogReturnsTheFilesInTheOrderChosen) {
  FileFilterList filters;
  filters.filters = {{"Gels", "*.gel"}, {"Foreign files", "*.foo"}, {"All files", "*"}};
  // Goes out as the filter first shown, and the answer's 2 comes back in the same field.
  filters.last_index = 1;
  plat::scriptDialogAnswer(chosen(dir_, {"b.gel", "data.foo", "a.gel"}, 2));

  OpenRequestList* set = skel_open_file_dialog("Open", &filters, OFD_MULTIPLE | OFD_MUST_EXIST);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->directory, dir_);
  // The user's order is kept, not sorted.
  EXPECT_EQ(names(set), (std::vector<std::string>{"b.gel", "data.foo", "a.gel"}));
  EXPECT_EQ(set->count, 3);
  // Room is made in steps of eight, so three requests have a capacity of 8.
  EXPECT_EQ(set->capacity, 8);
  EXPECT_EQ(filters.last_index, 2);  // the chosen filter is kept for next time
  delete set;

  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  const plat::OpenFileRequest& asked = plat::dialogRecords()[0].open;
  EXPECT_EQ(asked.title, "Open");
  ASSERT_EQ(asked.filters.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(asked.filters[i].name, filters.filters[i].name);
    EXPECT_EQ(asked.filters[i].patterns, filters.filters[i].patterns);
  }
  EXPECT_EQ(asked.filterIndex, 1);
  // The caller gives no directory, so the dialog starts in the default one.
  EXPECT_EQ(asked.initialDirectory, dir_);
  EXPECT_TRUE(asked.multiple);
  EXPECT_TRUE(asked.mustExist);
  EXPECT_FALSE(asked.promptCreate);
}

TEST_F(FileDialogsTest, OpenDialogSingleNamesAndCancels) {
  // A single full name is split into directory and file.
  plat::scriptDialogAnswer(chosen("", {dir_ + "/sub/c.gel"}));
  OpenRequestList* set = skel_open_file_dialog("Open", nullptr, OFD_PROMPT_CREATE);
  ASSERT_NE(set, nullptr);
  // The answer had no directory of its own, so the path is divided at its last separator.
  EXPECT_EQ(set->directory, dir_ + "/sub");
  EXPECT_EQ(names(set), (std::vector<std::string>{"c.gel"}));
  EXPECT_TRUE(plat::dialogRecords()[0].open.promptCreate);
  delete set;

  // A multiple selection of one file gives a set of one request.
  plat::scriptDialogAnswer(chosen(dir_, {"a.gel"}));
  set = skel_open_file_dialog("Open", nullptr, OFD_MULTIPLE);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 1);
  delete set;

  plat::scriptDialogCancel();
  EXPECT_EQ(skel_open_file_dialog("Open", nullptr, OFD_MULTIPLE), nullptr);
  // Remembered to show that the next call runs no dialog: OFD_NONE wins over OFD_MULTIPLE, the
  // record count stays the same and the scripted answer is left unused.
  size_t asked = plat::dialogRecords().size();
  plat::scriptDialogAnswer(chosen(dir_, {"a.gel"}));
  EXPECT_EQ(skel_open_file_dialog("Open", nullptr, OFD_NONE | OFD_MULTIPLE), nullptr);
  EXPECT_EQ(plat::dialogRecords().size(), asked);  // no dialog ran
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 1u);
}

TEST_F(FileDialogsTest, ChosenDirectoryBecomesTheDefault) {
  plat::scriptDialogAnswer(chosen(dir_, {"a.gel"}));
  delete skel_open_file_dialog("Open", nullptr, 0);
  EXPECT_EQ(fakes_.pref_writes, 0);  // same directory: nothing written

  plat::scriptDialogAnswer(chosen(dir_ + "/sub", {"c.gel"}));
  delete skel_open_file_dialog("Open", nullptr, 0);
  // A new directory has three effects together: it becomes the default, the preferences are
  // written once and the process changes into it.
  EXPECT_EQ(skel_default_directory(), dir_ + "/sub");
  EXPECT_EQ(fakes_.pref_writes, 1);
  char buf[PATH_MAX];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  // getcwd reports the path with symbolic links resolved, so the expected path is resolved as
  // well.
  EXPECT_EQ(fs::path(buf), fs::canonical(dir_ + "/sub"));

  // A drive name gets its separator.
  plat::scriptDialogAnswer(chosen("C:", {"x.gel"}));
  delete skel_open_file_dialog("Open", nullptr, 0);
  // The default is stored although no such directory exists here, and it counts as a second
  // change.
  EXPECT_EQ(skel_default_directory(), "C:/");
  EXPECT_EQ(fakes_.pref_writes, 2);
}

TEST_F(FileDialogsTest, AddPathFillsEachField) {
  // Marks a.gel as open. Its state is 2 because it also lies in the default directory; files that
  // are not open have 0.
  fakes_.open_path = dir_ + "/a.gel";
  struct Case {
    const char* name;
    int type;
    const char* type_name;
    const char* description;
    int status;
    bool can_open;
    int open_state;
  } cases[] = {
      {"a.gel", 5, "Gel", "Gel a", 0, true, 2},
      {"b.gel", 5, "Gel", "Gel b", 0, true, 0},
      {"data.foo", 7, "Foreign", "Imported", 0, false, 0},
      {"plain.txt", kGenericFileType, "File", "plain.txt", 0, false, 0},
      {"gone.txt", kGenericFileType, "File", "gone.txt", ENOENT, false, 0},
  };
  OpenRequestList list;
  // A missing file is still added: gone.txt gets the generic type, its name as description and
  // ENOENT as status, so the caller can decide what to do with it.
  for (const Case& c : cases) skel_fileset_add_path(&list, dir_, c.name);
  ASSERT_EQ(list.count, 5);
  for (int i = 0; i < 5; ++i) {
    const OpenRequest& r = list.requests[i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(r.file_name, cases[i].name);
    EXPECT_EQ(r.item_type, cases[i].type);
    EXPECT_EQ(r.type_name, cases[i].type_name);
    EXPECT_EQ(r.description, cases[i].description);
    EXPECT_EQ(r.spare, 0);
    EXPECT_EQ(r.status, cases[i].status);
    EXPECT_EQ(r.can_open, cases[i].can_open);
    EXPECT_EQ(r.open_state, cases[i].open_state);
    // The item pointer is set exactly when the state is not zero.
    EXPECT_EQ(r.open_item != nullptr, cases[i].open_state != 0);
  }
  EXPECT_EQ(list.requests[0].subtype, 2);

  // Open, but not in the default directory.
  skel_set_default_directory(dir_ + "/sub");
  // The same open file now lies outside the default directory, so its state falls from 2 to 1.
  OpenRequestList other;
  skel_fileset_add_path(&other, dir_, "a.gel");
  EXPECT_EQ(other.requests[0].open_state, 1);
}

// Quotes group blanks and are dropped, even inside a word: pre"fix x" gives prefix x. An empty
// pair gives no name, and an unclosed quote runs to the end of the text.
TEST(CommandLineSplit, QuotesAndBlanks) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"my file.gel\" b.gel", {"my file.gel", "b.gel"}},
      {"pre\"fix x\"  \"\"", {"prefix x"}},
      {"\"unclosed name", {"unclosed name"}},
  };
  for (const Case& c : cases) EXPECT_EQ(slf_split_command_line(c.text), c.names) << c.text;
}

TEST_F(FileDialogsTest, CommandLineKeepsTheFirstDirectoryOnly) {
  // The program name in front is passed over, whereas lines in later tests begin with a file name
  // and keep it.
  OpenRequestList* set =
      slf_fileset_from_cmd_line("gelvara.exe a.gel sub/c.gel \"my file.gel\"", true);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->directory, dir_);
  // A set has one directory, that of the first file. sub/c.gel is dropped with a debug message and
  // no alert, and the name after it is still accepted.
  EXPECT_EQ(names(set), (std::vector<std::string>{"a.gel", "my file.gel"}));
  EXPECT_NE(plat::debugCaptured().find("Two directories:  " + dir_ + " and " + dir_ +
                                       "/sub in slf_fileset_from_cmd_line.\n"),
            std::string::npos);
  delete set;

  // A line with nothing but the program name, or nothing at all, is no error: the result is null
  // without an alert.
  EXPECT_EQ(slf_fileset_from_cmd_line("C:\\Programs\\gelvara.exe", true), nullptr);
  EXPECT_EQ(slf_fileset_from_cmd_line("", true), nullptr);
  EXPECT_TRUE(cmd_.commands.alerts.empty());

  // One name, blanks and all.
  set = slf_fileset_from_cmd_line((dir_ + "/my file.gel").c_str(), false);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(names(set), (std::vector<std::string>{"my file.gel"}));
  delete set;
}

TEST_F(FileDialogsTest, CommandLineNamesOfOneDirectoryStayTogether) {
  struct Case {
    const char* line;
    const char* dir;  // below the test directory
    std::vector<std::string> names;
  } cases[] = {
      {"./a.gel b.gel", "", {"a.gel", "b.gel"}},
      {"a.gel sub/../b.gel", "", {"a.gel", "b.gel"}},
      {"sub/./c.gel ./sub//c.gel", "/sub", {"c.gel", "c.gel"}},
  };
  for (const Case& c : cases) {
    OpenRequestList* set = slf_fileset_from_cmd_line(c.line, true);
    ASSERT_NE(set, nullptr) << c.line;
    EXPECT_EQ(names(set), c.names) << c.line;
    EXPECT_EQ(set->directory, dir_ + c.dir) << c.line;
    delete set;
  }
  EXPECT_EQ(plat::debugCaptured().find("Two directories"), std::string::npos);
  EXPECT_TRUE(cmd_.commands.alerts.empty());
}

TEST_F(FileDialogsTest, CommandLineFolderIsRefusedWithItsOwnReason) {
  errno = ENOMEM;  // a stale error must not become the detail
  // The folder exists, so no failed call supplies a reason; the detail has to be EISDIR by the
  // function's own choice.
  EXPECT_EQ(slf_fileset_from_cmd_line("sub", true), nullptr);
  ASSERT_EQ(cmd_.commands.alerts.size(), 1u);
  EXPECT_EQ(cmd_.commands.alerts[0].message, "\"sub\" could not be opened.");
  EXPECT_EQ(cmd_.commands.alerts[0].detail, plat::errorText(EISDIR));
}

TEST_F(FileDialogsTest, CommandLineWildcardsAndMissingFiles) {
  // The pattern matches three files and yields one. The name without a match raises an alert but
  // does not spoil the set.
  OpenRequestList* set = slf_fileset_from_cmd_line("*.gel nothing.gel", true);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(names(set), (std::vector<std::string>{"a.gel"}));  // the first match only
  delete set;
  ASSERT_EQ(cmd_.commands.alerts.size(), 1u);
  EXPECT_EQ(cmd_.commands.alerts[0].message, "\"nothing.gel\" could not be opened.");
  EXPECT_FALSE(cmd_.commands.alerts[0].detail.empty());

  EXPECT_EQ(slf_fileset_from_cmd_line("*.none", true), nullptr);
  // With 301 characters the name is longer than common file systems allow, so looking it up fails
  // and it is reported like a missing file.
  EXPECT_EQ(slf_fileset_from_cmd_line(("x" + std::string(300, 'y')).c_str(), true), nullptr);
  // One alert from the first line and one for each of the two failed lines.
  EXPECT_EQ(cmd_.commands.alerts.size(), 3u);
  // A name that looks like a command is only ever a name.
  EXPECT_EQ(slf_fileset_from_cmd_line("$(touch\\ pwned) `touch pwned`", true), nullptr);
  // A shell would have created the file in the working directory, which is dir_. Its absence shows
  // that expanding names runs no command.
  EXPECT_FALSE(fs::exists(dir_ + "/pwned"));
}

TEST_F(FileDialogsTest, CommandLineSetGrowsByEight) {
  std::string line;
  // Nine files are one more than the first block of eight holds, so the capacity must go from 8 to
  // 16. The blank after the last name adds no entry.
  for (int i = 0; i < 9; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    std::ofstream(dir_ + "/" + name) << "x";
    line += name + " ";
  }
  OpenRequestList* set = slf_fileset_from_cmd_line(line.c_str(), true);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 9);
  EXPECT_EQ(set->capacity, 16);
  // The ninth request is the one stored after the growth.
  EXPECT_EQ(set->requests[8].file_name, "f8.txt");
  delete set;
}

TEST_F(FileDialogsTest, DirectoryChooser) {
  // Blank start: the working directory.
  plat::scriptDialogAnswer(chosen("/chosen", {}));
  std::string path;
  // An empty path on entry means no wish for a start directory; on success the same string
  // receives the choice.
  EXPECT_TRUE(CSelectDirectoryDlg::RunDialog(path, "Pick a folder", nullptr));
  EXPECT_EQ(path, "/chosen");
  char buf[PATH_MAX];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(plat::dialogRecords().back().folder.initialDirectory, buf);
  EXPECT_EQ(plat::dialogRecords().back().folder.title, "Pick a folder");

  // No initial directory: the default one; the set holds only the directory.
  skel_set_default_directory(dir_ + "/sub");
  plat::scriptDialogAnswer(chosen(dir_, {}));
  OpenRequestList* set = skel_select_directory(nullptr, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->directory, dir_);
  EXPECT_EQ(set->count, 0);
  EXPECT_TRUE(set->requests.empty());
  delete set;
  EXPECT_EQ(plat::dialogRecords().back().folder.initialDirectory, dir_ + "/sub");
  // A null title reaches the dialog as an empty text.
  EXPECT_EQ(plat::dialogRecords().back().folder.title, "");

  plat::scriptDialogCancel();
  EXPECT_EQ(skel_select_directory("x", nullptr, "/tmp"), nullptr);
  // A directory given by the caller takes precedence over the default one.
  EXPECT_EQ(plat::dialogRecords().back().folder.initialDirectory, "/tmp");
  path = "/keep";
  EXPECT_FALSE(CSelectDirectoryDlg::RunDialog(path, "", nullptr));
  // Cancelling leaves the caller's path as it was, so it can be used without a copy.
  EXPECT_EQ(path, "/keep");
}

}  // namespace
