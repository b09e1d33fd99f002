// The open-file entry points: the option word remembered from one dialog to
// the next, the multiple-selection default taken from "load immediately" at
// the first dialog of a run, the folder the first dialog starts in, and the
// filter tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "shell/file_select.h"
#include "shell/preferences.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/dialogs/file_dialogs.h"
#include "window/services/shell_services.h"

namespace {

// Runs the open-file entry points against scripted dialogs. A test sets preferences in the fake
// shell, lets a dialog be cancelled at once, and checks the request that the dialog was given,
// because a cancelled dialog returns only null. The remembered option word, the default directory
// and the process's current directory outlive a single dialog, so SetUp saves or resets them and
// TearDown puts them back. file_select_reset acts as the start of a new run, which lets one test
// go through more than one.
class FileSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = std::filesystem::current_path().string();
    before_default_ = skel_default_directory();
    app_set_shell(&shell_);
    file_select_reset();
    plat::clearDialogRecords();
  }
  void TearDown() override {
    plat::clearDialogScript();
    file_select_reset();
    fileset_reset();
    app_set_shell(nullptr);
    // The tests move the whole process into folders below dir_. Going back here comes before dir_
    // is destroyed, since members go only after TearDown.
    std::filesystem::current_path(before_);
    skel_set_default_directory(before_default_);
  }
  // Runs one dialog that is cancelled; what it was asked.
  plat::OpenFileRequest asked(OpenRequestList* (*run)()) {
    // Old records go first, so the count of one below proves that this very call opened a dialog.
    plat::clearDialogRecords();
    plat::scriptDialogCancel();
    std::unique_ptr<OpenRequestList> list(run());
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(plat::dialogRecords().size(), 1u);
    // EXPECT does not leave the function, so a missing record must give a default request instead
    // of reading index 0 of an empty vector.
    return plat::dialogRecords().empty() ? plat::OpenFileRequest{} : plat::dialogRecords()[0].open;
  }

  wtest::FakeShell shell_;
  TempDir dir_{"fileselect"};
  std::string before_, before_default_;
};

TEST_F(FileSelect, TheFirstDialogStartsInTheLastFolderOrTheImageFolder) {
  std::filesystem::create_directories(dir_.path("last"));
  std::filesystem::create_directories(dir_.path("images"));
  struct Case {
    std::string last, image, start;
    int result;
  };
  // Result 0 means the last folder was used, -1 that the image folder took its place. "gone" is
  // never created, so a path that no longer exists counts the same as an empty one.
  const Case cases[] = {
      {dir_.path("last"), dir_.path("images"), dir_.path("last"), 0},
      {dir_.path("gone"), dir_.path("images"), dir_.path("images"), -1},
      {"", dir_.path("images"), dir_.path("images"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    shell_.prefs["last open path"] = c.last;
    shell_.prefs["image path"] = c.image;
    EXPECT_EQ(file_select_goto_last_folder(), c.result);
    EXPECT_EQ(std::filesystem::current_path().string(), c.start);
    EXPECT_EQ(skel_default_directory(), c.start);
  }
  // Only the first dialog of a run goes there.
  shell_.prefs["last open path"] = dir_.path("last");
  // The loop leaves the process in the images folder. Both directories go back, so that "last" can
  // only come from the dialog's own move.
  std::filesystem::current_path(before_);
  skel_set_default_directory(before_);
  plat::OpenFileRequest first = asked([] { return file_select("Open", nullptr, 0, 0, 0); });
  EXPECT_EQ(first.initialDirectory, dir_.path("last"));
  // The preference still names "last" here, so a second dialog starting in before_ shows that it
  // is not consulted again.
  skel_set_default_directory(before_);
  plat::OpenFileRequest second = asked([] { return file_select("Open", nullptr, 0, 0, 0); });
  EXPECT_EQ(second.initialDirectory, before_);
}

TEST_F(FileSelect, MultipleSelectionFollowsLoadImmediatelyAtTheFirstDialogOnly) {
  shell_.prefs["load immediately"] = "0";
  EXPECT_TRUE(asked([] { return file_select("Open", nullptr, 0, 0, 0); }).multiple);
  EXPECT_EQ(file_select_remembered_bits(), FSEL_ALWAYS | FSEL_MULTIPLE);
  // A later change of the preference does not count in this run.
  shell_.prefs["load immediately"] = "1";
  EXPECT_TRUE(asked([] { return file_select("Open", nullptr, 0, 0, 0); }).multiple);
  // A caller clears the bit through its mask.
  EXPECT_FALSE(asked([] {
                 // The last argument is the mask of bits this caller decides. Options 0 with
                 // FSEL_MULTIPLE in the mask means the bit is off, whatever the run's default is.
                 return file_select_for_application("Open", nullptr, 0, 0, 0, FSEL_MULTIPLE);
               }).multiple);
  EXPECT_TRUE(asked([] { return file_select("Open", nullptr, 0, 0, 0); }).multiple)
      << "the default comes back for the next caller";

  // The preference has been "1" since the second dialog. Only the reset makes it count, and the
  // default turns to single selection.
  file_select_reset();
  EXPECT_FALSE(asked([] { return file_select("Open", nullptr, 0, 0, 0); }).multiple)
      << "a new run with load immediately on";
}

TEST_F(FileSelect, CallerBitsTablesAndNoDialog) {
  plat::OpenFileRequest r = asked([] {
    return file_select("Open", nullptr, 0, 0, FSEL_MUST_EXIST | FSEL_CALLER_2);
  });
  EXPECT_TRUE(r.mustExist);
  EXPECT_FALSE(r.promptCreate);
  ASSERT_EQ(r.filters.size(), 6u);
  EXPECT_EQ(r.filters[0].name,
            "Loadable Images and Experiments (*.gsc; *.1sc; *.gim; *.gsp; *.tif; *.gel; *.ms; *.hms)");
  EXPECT_EQ(r.filters[0].patterns, "*.gsc;*.1sc;*.gim;*.gsp;*.tif;*.gel;*.ms;*.hms");
  EXPECT_EQ(r.filters[5].name, "All files (*.*)");
  EXPECT_EQ(file_select_remembered_bits() & (FSEL_MUST_EXIST | FSEL_CALLER_2),
            FSEL_MUST_EXIST | FSEL_CALLER_2);
  // file_select's mask holds bits 2 and 4: they go when the caller leaves them out.
  r = asked([] { return file_select("Open", nullptr, 0, 0, 0); });
  EXPECT_EQ(file_select_remembered_bits() & FSEL_CALLER_2, 0u);
  EXPECT_FALSE(r.mustExist) << "0x20 is not among the bits a word keeps";

  r = asked([] { return file_select("Notes", nullptr, 0, 0, FSEL_TEXT); });
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].name, "Text files");

  // No dialog at all.
  plat::clearDialogRecords();
  // A cancelled dialog returns null too, so the empty record list is what proves that none was
  // opened.
  EXPECT_EQ(file_select("Open", nullptr, 0, 0, FSEL_NONE), nullptr);
  EXPECT_TRUE(plat::dialogRecords().empty());
  FileFilterList mine{{{"Gels", "*.gel"}}, 0};
  // asked takes a plain function pointer, so its lambda cannot capture. A static can be named in
  // it without a capture.
  static FileFilterList* table = &mine;
  r = asked([] { return file_select_with_filters("Pick", nullptr, 0, 0, 0, table); });
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].patterns, "*.gel");
}

TEST_F(FileSelect, AChosenFolderBecomesTheLastOpenPath) {
  UserPreferences& prefs = user_preferences();
  file_select_remember_folder("");
  EXPECT_EQ(prefs.paths.last_open_path, nullptr) << "a blank folder is not kept";
  file_select_remember_folder(dir_.path("chosen"));
  ASSERT_NE(prefs.paths.last_open_path, nullptr);
  EXPECT_EQ(std::string(prefs.paths.last_open_path), dir_.path("chosen"));
  // The preferences are not part of the fixture and TearDown leaves them alone. A path left here
  // would break the null check above if the test ran again.
  prefs_set_string(&prefs.paths.last_open_path, nullptr);
}

}  // namespace
