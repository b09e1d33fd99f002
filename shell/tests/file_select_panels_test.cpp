// The file selection panels on the headless screen: the multi-directory
// panel's groups and idents, a choice in the second of two lists, the
// directory and file choosers with their cancels, the save path through
// the workset's Save As dialog, and a line chosen from a text.
#include "shell/file_select_panels.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/scroll_bars.h"
#include "platform/dialogs.h"
#include "platform/message.h"
#include "shell/file_select.h"
#include "testing/file_text.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/services/shell_services.h"

namespace {

using atest::click_text_then;
using atest::key_once_running;

class FileSelectPanels : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
    file_select_reset();
    cwd_ = std::filesystem::current_path().string();
  }
  void TearDown() override {
    save_as_set_services(nullptr);
    file_select_reset();
    // The dialogs make the chosen folder current; the test's folders go.
    std::filesystem::current_path(cwd_);
    skel_set_default_directory(cwd_);
    PanelTest::TearDown();
  }
  static std::vector<std::string> names(int n, const char* stem) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i) + ".qmc");
    return out;
  }
  std::string cwd_;
};

// 15 names give a 10-row list, 3 names a 3-row list, a group without names
// neither label nor list; every label's ident lies outside every list's own
// range, and no two elements share an ident.
TEST_F(FileSelectPanels, GroupsGetListsOfTheirSizeAndLabelsOutsideTheListsIdents) {
  CSelectFileMultiPanel panel("Mouse Configuration", {"Standard:", "Empty:", "User-defined:", "More:"},
                              {names(15, "std"), {}, names(3, "user"), names(2, "more")});
  panel.mBuildControls();
  pnl* r = panel.mGetRecord();
  ASSERT_NE(panel.mList(0), nullptr);
  EXPECT_EQ(panel.mList(0)->mVisibleRows(), FILE_SELECT_MAX_ROWS);
  EXPECT_EQ(panel.mList(0)->mWidthChars(), FILE_SELECT_LIST_CHARS);
  EXPECT_EQ(panel.mList(1), nullptr);
  EXPECT_EQ(panel.mLabelIdent(1), 0);
  ASSERT_NE(panel.mList(2), nullptr);
  EXPECT_EQ(panel.mList(2)->mVisibleRows(), 3);
  EXPECT_EQ(panel.mLabelIdent(0), FILE_SELECT_FIRST_IDENT);
  for (size_t label_group : {size_t{0}, size_t{2}, size_t{3}}) {
    int32_t label = panel.mLabelIdent(label_group);
    const pel* e = pnl_find(r, label);
    ASSERT_NE(e, nullptr);
    for (size_t list_group : {size_t{0}, size_t{2}, size_t{3}})
      EXPECT_FALSE(panel.mList(list_group)->mOwnsControl(label))
          << "label of group " << label_group << " inside list " << list_group;
  }
  EXPECT_STREQ(pnl_find(r, panel.mLabelIdent(2))->text, "User-defined:");
  std::set<int32_t> seen;
  for (pel* e : r->mAllPels()) {
    if (e->ident > 0) {
      EXPECT_TRUE(seen.insert(e->ident).second) << "ident " << e->ident << " twice";
    }
    EXPECT_FALSE(e->text && std::string(e->text) == "Empty:") << "an empty group shows no label";
  }
}

// Choosing in the second of two lists makes it the chosen group; the
// chooser over directories answers the file's full path, and a directory
// without such files shows nothing.
TEST_F(FileSelectPanels, AChoiceInTheSecondListChoosesGroupOneAndItsDirectory) {
  TempDir dir("file_select");
  std::string fixed = dir.path("fixed"), user = dir.path("user"), none = dir.path("none");
  for (const std::string& d : {fixed, user, none}) std::filesystem::create_directories(d);
  write_file_text(fixed + "/standard.qmc", "x");
  write_file_text(fixed + "/notes.txt", "x");
  write_file_text(user + "/gels.qmc", "x");
  write_file_text(none + "/other.txt", "x");
  {
    CSelectFileMultiPanel panel("Pick", {"A", "B"}, {{"one.qmc"}, {"two.qmc", "three.qmc"}});
    click_text_then("three.qmc");
    panel.mRun();
    EXPECT_EQ(panel.mChosenGroup(), 1);
    EXPECT_EQ(panel.mGetChosenPath(), "three.qmc");
  }
  std::string shown_none = "?";
  atest::once_running([&] {
    shown_none = atest::ident_showing(none.c_str()) < 0 ? "" : none;
    EXPECT_EQ(atest::ident_showing("notes.txt"), -1);
    plat::headless::click(atest::middle_of(atest::ident_showing("gels.qmc")));
  });
  EXPECT_EQ(file_select_from_directories({fixed, none, user}, ".qmc", "Mouse Configuration"), user + "/gels.qmc");
  EXPECT_EQ(shown_none, "");
  key_once_running(plat::vk::Escape);
  EXPECT_EQ(file_select_from_directories({fixed, user}, ".qmc", "Mouse Configuration"), "");
  plat::headless::runUntilIdle();
}

// The directory and file choosers throw the cancel exception; the path
// chooser answers empty.
TEST_F(FileSelectPanels, CancelledChoosersThrowOrAnswerEmpty) {
  plat::scriptDialogCancel();
  EXPECT_THROW(file_select_directory(nullptr, "", false), CTLCanceledException);
  TempDir dir("file_select_dir");
  plat::scriptDialogAnswer({true, dir.root(), {}, 0});
  EXPECT_EQ(file_select_directory(nullptr, dir.root(), false), dir.root());

  plat::scriptDialogCancel();
  EXPECT_THROW(file_select_one(nullptr, nullptr), CTLCanceledException);
  write_file_text(dir.path("gel.tif"), "x");
  plat::scriptDialogAnswer({true, dir.root(), {"gel.tif"}, 0});
  EXPECT_EQ(file_select_one(nullptr, nullptr), dir.path("gel.tif"));
  plat::scriptDialogCancel();
  EXPECT_EQ(file_select_path("Open", nullptr), "");
}

// Without the workset's dialog every save path is cancelled; with it the
// kind's naming rules build the file name in the chosen directory.
TEST_F(FileSelectPanels, TheSavePathComesFromTheSaveAsDialogAndTheKindsNaming) {
  EXPECT_EQ(file_choose_save_path(6, 0, "Save As"), "");
  struct Fake : SaveAsServices {
    bool mSaveAsDialog(int32_t, int16_t, const char* title, std::string* directory, std::string* name) override {
      seen_title = title;
      *directory = "/data/gels";
      *name = "A2";
      return true;
    }
    std::string mBuildFileName(int32_t, int16_t, const std::string&, const std::string& name) override {
      return name + ".gsc";
    }
    std::string seen_title;
  } fake;
  save_as_set_services(&fake);
  EXPECT_EQ(file_choose_save_path(6, 0, "Save As"), "/data/gels/A2.gsc");
  EXPECT_EQ(fake.seen_title, "Save As");
}

// The lines of the text, split at CR, LF and CR LF: the chosen one's index;
// Escape throws the cancel exception.
TEST_F(FileSelectPanels, ALineIsChosenFromTheTextAndEscapeCancels) {
  click_text_then("second");
  EXPECT_EQ(alert_choose_line("Choose", "Which calibration?", "first\r\nsecond\rthird\n", nullptr), 1);
  key_once_running(plat::vk::Escape);
  EXPECT_THROW(alert_choose_line("Choose", "Which?", "first\nsecond", nullptr), CTLCanceledException);
  plat::headless::runUntilIdle();
}

}  // namespace

namespace {

// The first dialog of a run starts in "last open path", or in "image path"
// when that folder is gone; with "load immediately" off every dialog of the
// run allows several files unless the caller's mask clears the bit, and a
// later change of the preference changes nothing. Bit 0x1000 shows nothing.
TEST_F(FileSelectPanels, TheOptionWordAndTheFirstFolderFollowThePreferences) {
  TempDir dir("file_select_entry");
  std::filesystem::create_directories(dir.path("images"));
  wtest::FakeShell shell;
  app_set_shell(&shell);
  shell.prefs["last open path"] = dir.path("gone");
  shell.prefs["image path"] = dir.path("images");
  shell.prefs["load immediately"] = "0";

  plat::scriptDialogCancel();
  EXPECT_EQ(file_select_with_filters("Open", nullptr, 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(skel_default_directory(), dir.path("images"));
  EXPECT_EQ(file_select_remembered_bits() & (FSEL_MULTIPLE | FSEL_ALWAYS), FSEL_MULTIPLE | FSEL_ALWAYS);

  shell.prefs["load immediately"] = "1";
  plat::scriptDialogCancel();
  file_select_for_application("Open", nullptr, 0, 0, 0, FSEL_CALLER_2);
  EXPECT_TRUE(file_select_remembered_bits() & FSEL_MULTIPLE) << "the first dialog's choice holds for the run";
  plat::scriptDialogCancel();
  file_select_for_application("Open", nullptr, 0, 0, 0, FSEL_MULTIPLE);
  EXPECT_FALSE(file_select_remembered_bits() & FSEL_MULTIPLE) << "cleared through the mask";

  plat::scriptDialogAnswer({true, dir.root(), {"x.gel"}, 0});
  EXPECT_EQ(file_select_for_application("Open", nullptr, 0, 0, FSEL_NONE, FSEL_NONE), nullptr);
  // The answer is still waiting: no dialog took it.
  EXPECT_NE(std::unique_ptr<OpenRequestList>(file_select_with_filters("Open", nullptr, 0, 0, 0, nullptr)), nullptr);
  app_set_shell(nullptr);
}

}  // namespace
