// The Preferences dialog: its tabs, the path rows with their checks and
// questions, the spot-cutter choices and the apply step, which writes the
// files before the program takes the new values and never overwrites files
// of a new folder without asking.
#include "shell/prefs_dialog.h"

#include <gtest/gtest.h>

#include "panels/text_fields.h"
#include "shell/main_header.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/text_encoding.h"
#include "shell/memory_setup.h"
#include "panels/panel_base.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/file_text.h"
#include "testing/window_fixture.h"
#include "window/graphics/fonts.h"
#include "platform/message.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"

namespace {

using prefs_dialog_test::PrefsWorld;

// Joins the window environment with the settings folders, so that a test can open the real dialog
// and then look at the files it wrote.
class PrefsDialog : public WindowTest, public PrefsWorld {
 protected:
  void SetUp() override {
    // The windows come up first, because preparing the settings also clears the recorded message
    // boxes of the headless platform.
    WindowTest::SetUp();
    set_up();
  }
  void TearDown() override {
    // Taken down in the opposite order: a dialog that a test left open is deleted while the panels
    // and windows it uses still exist.
    tear_down();
    panel_base_reset();
    WindowTest::TearDown();
  }
  // The preference line "key = value" of the user's file.
  bool user_file_has(const std::string& line) const {
    // The line breaks on both sides demand the whole line, so a longer path beginning with the
    // same text does not match. The very first line of the file cannot be found this way, as no
    // line break precedes it.
    return read_file_text(user_file()).find("\n" + line + "\n") != std::string::npos;
  }
};

// Reads the collapsed bit of a page element. The identifier must exist in the panel, since the
// element found is used unchecked.
bool collapsed(pnl* p, int32_t ident) { return (panel_find_pel(p, ident)->state & PEL_COLLAPSED) != 0; }

TEST_F(PrefsDialog, OpensOnceWithItsTabsEachShowingItsOwnPage) {
  CSkelParamPrefs* d = open();
  ASSERT_NE(d, nullptr);
  pnl* p = d->mGetRecord();
  EXPECT_NE(p->window, nullptr);
  // The second command succeeds as well, and the pointer check after it shows that no second
  // dialog was made.
  EXPECT_EQ(prefs_open_dialog(nullptr), 0);
  EXPECT_EQ(prefs_open_dialog_panel(), d) << "a second command raises the open dialog";

  const std::vector<std::pair<int32_t, std::string>> tabs = {
      {PREFS_TAB_MISC, "Misc"},       {PREFS_TAB_PATHS, "Paths"},          {PREFS_TAB_AMBROVA, "Ambrova"},
      {PREFS_TAB_DISPLAY, "Display"}, {PREFS_TAB_TOOLBARS, "Toolbars"},    {PREFS_TAB_APPLICATION, "Application"},
      {PREFS_TAB_CUTTER, "Spot Cutter"}, {PREFS_TAB_SECURITY, "Security"}};
  for (const auto& [tab, title] : tabs) EXPECT_EQ(panel_find_pel(p, tab)->text, title) << tab;
  EXPECT_FALSE(collapsed(p, PREFS_PAGE_MISC)) << "the first tab shows at first";
  // The size is taken before any tab is changed, so each tab is measured against the first view
  // and not against the tab before it.
  const int width = p->panel_width, height = p->panel_height;
  for (const auto& [tab, title] : tabs) {
    SCOPED_TRACE(title);
    show_tab(d, tab);
    // Relies on each page's identifier being its tab's identifier plus one. New tabs have to keep
    // that pairing. Of all the pages, just the one of the chosen tab may be open.
    for (const auto& [other, unused] : tabs) EXPECT_EQ(collapsed(p, other + 1), other != tab) << other + 1;
    EXPECT_EQ(p->panel_width, width) << "every tab keeps the dialog's size";
    EXPECT_EQ(p->panel_height, height);
  }
  // The Paths page, once shown, lays its rows out inside the page.
  show_tab(d, PREFS_TAB_PATHS);
  const pel* page = panel_find_pel(p, PREFS_PAGE_PATHS);
  // Checks that each element has a width greater than zero and lies between the left and right
  // edges of the page. A row that was never laid out would fail the first of these.
  for (int32_t id : {PREFS_LOG_TEXT, PREFS_TMP_TEXT, PREFS_TMP_BROWSE}) {
    const pel* e = panel_find_pel(p, id);
    EXPECT_GT(e->rect.last.x, e->rect.first.x) << id;
    EXPECT_GE(e->rect.first.x, page->rect.first.x) << id;
    EXPECT_LE(e->rect.last.x, page->rect.last.x) << id;
  }
  // The path labels wear the face of the buttons beside them.
  const char* button_face = gfx_get_font(pel::mGetFont(panel_find_pel(p, PREFS_LOG_DEFAULT)))->face;
  for (int32_t id : {PREFS_LOG_LABEL, PREFS_TMP_LABEL})
    EXPECT_STREQ(gfx_get_font(pel::mGetFont(panel_find_pel(p, id)))->face, button_face) << id;
  // The path rows show the current folders.
  EXPECT_STREQ(d->mLogText(), user_preferences().paths.log_path);
  EXPECT_STREQ(d->mTmpText(), user_preferences().paths.tmp_path);
  // press reports false once no dialog is open, so the pointer must not be used after this.
  EXPECT_FALSE(press(d, PREFS_CANCEL));
  EXPECT_EQ(prefs_open_dialog_panel(), nullptr);
}

// Goes both ways: from the default to a folder of the user's, then back to the default, with the
// flag and the written text checked each time.
TEST_F(PrefsDialog, AChangedPathIsStoredOnOkAndDefaultIsWrittenAsDefault) {
  std::string logs = tmp_.mkdir("my logs");
  CSkelParamPrefs* d = open();
  type(d, PREFS_LOG_TEXT, logs);
  // Typing a path also clears its default flag. Otherwise the file would say "(default)" and the
  // typed folder would be forgotten at the next start.
  EXPECT_EQ(d->mEdited().paths.default_pathflag & PREFS_DEFAULT_LOG, 0);
  EXPECT_NE(std::string(user_preferences().paths.log_path), logs) << "nothing reaches the program before OK";
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_EQ(prefs_open_dialog_panel(), nullptr);
  EXPECT_EQ(std::string(user_preferences().paths.log_path), logs);
  // Accepts the line in either file, so the test does not depend on which group of keys the log
  // path belongs to.
  EXPECT_TRUE(user_file_has("log path = " + logs) || read_file_text(install_file()).find("log path = " + logs) !=
                                                         std::string::npos);

  d = open();
  // The Default button fills in the standard folder below the shared one and sets the flag again.
  // Because of the flag, the file gets the word "(default)" and not the folder's name.
  press(d, PREFS_LOG_DEFAULT);
  std::string standard = install_paths().shared_folder + "/log";
  EXPECT_EQ(std::string(d->mLogText()), standard);
  EXPECT_NE(d->mEdited().paths.default_pathflag & PREFS_DEFAULT_LOG, 0);
  press(d, PREFS_OK);
  EXPECT_NE(user_preferences().paths.default_pathflag & PREFS_DEFAULT_LOG, 0);
  std::string files = read_file_text(user_file()) + read_file_text(install_file());
  EXPECT_NE(files.find("log path = (default)\n"), std::string::npos);
  // The earlier folder must be gone from both files, or a leftover line could bring it back on the
  // next reading.
  EXPECT_EQ(files.find("log path = " + logs), std::string::npos);
}

// A folder whose name lies outside ASCII shows as the program's text (what
// cp1252 lacks as its escape) and is stored as the file system names it.
TEST_F(PrefsDialog, AFolderOutsideAsciiShowsAsTextAndIsStoredAsItIs) {
  const std::string logs = tmp_.mkdir("Protokolle \xC3\xA4\xC3\xB6\xC3\xBC \xCE\xB2");
  const std::string shown = utf8_to_text(logs);
  // If the text and the file name were the same, the rest of the test could pass without any
  // conversion taking place.
  ASSERT_NE(shown, logs);
  CSkelParamPrefs* d = open();
  type(d, PREFS_LOG_TEXT, shown);
  // That no question was asked shows that the typed text was turned back into the real folder name
  // before the check for existence. The front() in the message is evaluated only when the check
  // fails, and then the list has an entry.
  EXPECT_TRUE(questions().empty()) << "the folder is there: " << questions().front();
  EXPECT_EQ(std::string(d->mEdited().paths.log_path), logs);
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_EQ(std::string(user_preferences().paths.log_path), logs);
  d = open();
  // A newly opened dialog starts from the stored name and has to arrive at the same text again.
  EXPECT_EQ(std::string(d->mLogText()), shown);
  press(d, PREFS_CANCEL);
}

TEST_F(PrefsDialog, KeysTypedIntoAPathAreTakenWhenTheInputIsLeft) {
  std::string folder = tmp_.mkdir("typed");
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_PATHS);
  pnl* p = d->mGetRecord();
  pel* input = panel_find_pel(p, PREFS_TMP_TEXT);
  EXPECT_STREQ(input->text, d->mTmpText()) << "the input shows the current folder";
  panel_set_focus(p, input);
  // One Back for each character of the old text. The length is read once at the start, so the
  // count does not depend on what the dialog does with the text meanwhile.
  for (size_t i = std::strlen(d->mTmpText()); i > 0; --i) plat::headless::key(plat::vk::Back);
  plat::headless::text(folder);
  // Leaving the input is what hands the text over. Until then the keys have changed the input and
  // not the dialog's edited record.
  plat::headless::key(plat::vk::Tab);
  settle();
  EXPECT_EQ(std::string(d->mTmpText()), folder);
  EXPECT_EQ(std::string(d->mEdited().paths.tmp_path), folder);
  // A text the dialog puts back shows in the input.
  press(d, PREFS_TMP_DEFAULT);
  // The input must follow when the dialog sets the path itself, or it would go on showing the
  // typed folder while the default is stored.
  EXPECT_STREQ(input->text, d->mTmpText());
}

TEST_F(PrefsDialog, AFolderThatIsNotThereIsCreatedOnlyWhenTheUserSaysSo) {
  // A plain file where a parent folder would be needed makes creation fail whatever rights the
  // account has.
  std::string blocker = tmp_.write("a file", "x");
  struct Case {
    const char* what;
    std::string typed;
    int answer;
    bool taken;
    std::vector<std::string> alerts;
  };
  // The order matters to the second case: the first one declined, so "new tmp" does not exist yet
  // and "new tmp/deeper" needs two levels created. The third case also answers Yes but ends in an
  // alert, with the previous text back in place.
  const Case cases[] = {
      {"No restores the previous text", tmp_.path("new tmp"), plat::answer::No, false, {}},
      {"Yes creates it", tmp_.path("new tmp/deeper"), plat::answer::Yes, true, {}},
      {"a folder that cannot be made", blocker + "/sub", plat::answer::Yes, false,
       {"Operation failed|Cannot make path '" + blocker + "/sub'."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands.alerts.clear();
    alert_answers::shown().clear();
    CSkelParamPrefs* d = open();
    std::string before = d->mTmpText();
    // The answer has to be ready before the typing, because the question comes up while the text
    // is being taken over.
    alert_answers::answer_next(c.answer == plat::answer::Yes ? alert_answers::YES : alert_answers::NO);
    type(d, PREFS_TMP_TEXT, c.typed);
    EXPECT_EQ(questions(), std::vector<std::string>{"Path '" + c.typed + "' does not exist, create path?"});
    EXPECT_EQ(std::string(d->mTmpText()), c.taken ? c.typed : before);
    EXPECT_EQ(std::string(d->mEdited().paths.tmp_path), c.taken ? c.typed : before);
    // The folder exists exactly when the path was accepted: declining must not leave a folder
    // behind, nor may a failed attempt.
    EXPECT_EQ(file_is_directory(c.typed.c_str()), c.taken);
    EXPECT_EQ(commands.alerts, c.alerts);
    // Cancelling leaves the program's own path as it was, so the next case starts from the same
    // text.
    press(d, PREFS_CANCEL);
  }
}

TEST_F(PrefsDialog, BrowseTakesTheChosenFolder) {
  std::string chosen = tmp_.mkdir("chosen");
  CSkelParamPrefs* d = open();
  // The answer is laid ready first, since the chooser asks for it during the press.
  plat::scriptDialogAnswer({true, chosen, {}, 0});
  press(d, PREFS_TMP_BROWSE);
  EXPECT_EQ(std::string(d->mTmpText()), chosen);
  // A browsed folder counts as the user's own choice and clears the default flag just as a typed
  // one does.
  EXPECT_EQ(d->mEdited().paths.default_pathflag & PREFS_DEFAULT_TMP, 0);
  std::string before = d->mLogText();
  plat::scriptDialogCancel();
  press(d, PREFS_LOG_BROWSE);
  EXPECT_EQ(std::string(d->mLogText()), before) << "a cancelled chooser changes nothing";
}

// The old folder holds two files and the new one already has an audit.lrs, so one file collides
// and one does not. That covers the asking and the silent copying in a single move.
TEST_F(PrefsDialog, MovingTheLogFolderCopiesItsFilesAndAsksBeforeReplacingAny) {
  std::string old_logs = user_preferences().paths.log_path;
  write_file_text(old_logs + "/audit.lrs", "old audit");
  write_file_text(old_logs + "/http.log", "old http");
  struct Case {
    const char* what;
    int answer;
    const char* audit_after;
  };
  const Case cases[] = {{"No keeps the new folder's file", plat::answer::No, "new audit"},
                        {"Yes replaces it", plat::answer::Yes, "old audit"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before has moved the log path to its new folder. It is set back so that each case
    // copies from the folder holding the old files.
    prefs_set_string(&user_preferences().paths.log_path, old_logs.c_str());
    // The counter gives each case a folder of its own, "moved logs 0" and "moved logs 1", so the
    // second does not find files copied by the first.
    std::string logs = tmp_.mkdir("moved logs " + std::to_string(n++));
    write_file_text(logs + "/audit.lrs", "new audit");
    alert_answers::shown().clear();
    CSkelParamPrefs* d = open();
    type(d, PREFS_LOG_TEXT, logs);
    alert_answers::answer_next(c.answer == plat::answer::Yes ? alert_answers::YES : alert_answers::NO);
    EXPECT_FALSE(press(d, PREFS_OK));
    // There is one question, for the colliding audit.lrs. The typed folder exists, so no question
    // about creating it is added.
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_NE(questions()[0].find("audit.lrs"), std::string::npos) << questions()[0];
    EXPECT_EQ(read_file_text(logs + "/audit.lrs"), c.audit_after);
    EXPECT_EQ(read_file_text(logs + "/http.log"), "old http") << "a file of a new name is copied without asking";
    EXPECT_EQ(read_file_text(old_logs + "/audit.lrs"), "old audit") << "the old folder keeps its files";
  }
}

// Edits a path and the cutter's advanced mode together, to show that neither takes effect while
// the files cannot be written.
TEST_F(PrefsDialog, AFailedWriteLeavesTheProgramsPreferencesAndTheDialogOpen) {
  std::string logs = tmp_.mkdir("failed logs");
  std::string before = user_preferences().paths.log_path;
  const std::string file_before = read_file_text(user_file());
  CSkelParamPrefs* d = open();
  type(d, PREFS_LOG_TEXT, logs);
  show_tab(d, PREFS_TAB_CUTTER);
  // A press delivers just the action, so the button's new state is set first, as a click would
  // leave it.
  panel_set_element_on(d->mGetRecord(), PREFS_CUTTER_ADVANCED, true, false, false);
  press(d, PREFS_CUTTER_ADVANCED);
  file_inject_replace_failures(1);
  EXPECT_TRUE(press(d, PREFS_OK));
  // Lifts the failure so that the second OK can succeed. It does so without anything being entered
  // again, which shows that the dialog kept the edits.
  file_inject_replace_failures(0);
  EXPECT_EQ(prefs_open_dialog_panel(), d) << "the dialog stays open with the edits";
  EXPECT_FALSE(prefs_test::error_box_texts().empty()) << "the write failure was shown";
  EXPECT_EQ(std::string(user_preferences().paths.log_path), before);
  EXPECT_EQ(read_file_text(user_file()), file_before);
  EXPECT_EQ(cutter.saves, 0) << "the cutter settings wait for the files too";
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_EQ(std::string(user_preferences().paths.log_path), logs);
  // One save in all: the failed attempt did not reach the cutter settings, and the successful one
  // stored them once.
  EXPECT_EQ(cutter.saves, 1);
  EXPECT_TRUE(cutter.mAdvancedUserMode);
}

// The restart question hangs on the model changing between none and a cutter. The steps run in
// sequence, from choosing through declining and accepting to a later change of mode, and each
// builds on the state the one before has stored.
TEST_F(PrefsDialog, SpotCutterChoicesAskForARestartOnlyWhenACutterComesOrGoes) {
  CSkelParamPrefs* d = open();
  pnl* p = d->mGetRecord();
  show_tab(d, PREFS_TAB_CUTTER);
  EXPECT_TRUE(panel_element_is_on(p, PREFS_CUTTER_NONE));
  EXPECT_FALSE(d->mIsEnabled(PREFS_CUTTER_SETUP));

  // A cutter chosen but not applied yet cannot be set up.
  press(d, PREFS_CUTTER_STRENIX);
  EXPECT_EQ(d->mEditedCutterModel(), CUTTER_STRENIX);
  EXPECT_TRUE(panel_element_is_on(p, PREFS_CUTTER_STRENIX));
  EXPECT_FALSE(panel_element_is_on(p, PREFS_CUTTER_NONE));
  EXPECT_TRUE(d->mIsEnabled(PREFS_CUTTER_SETUP));
  press(d, PREFS_CUTTER_SETUP);
  // Alerts are recorded as the text, a bar and the detail. This one has no detail and so ends with
  // the bar.
  EXPECT_EQ(commands.alerts, std::vector<std::string>{std::string(PREFS_APPLY_FIRST_TEXT) + "|"});
  EXPECT_EQ(prefs_open_dialog_panel(), d);

  // Declining the restart keeps the dialog open and stores nothing.
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_TRUE(press(d, PREFS_OK));
  EXPECT_EQ(questions(), std::vector<std::string>{std::string(PREFS_RESTART_TEXT) + "\n" + PREFS_RESTART_DETAIL});
  // Declining must leave both the stored model and the save count untouched, although the choice
  // is still there in the dialog for the next OK.
  EXPECT_EQ(cutter.saves, 0);
  EXPECT_EQ(cutter.mModel, CUTTER_NONE);
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_EQ(cutter.mModel, CUTTER_STRENIX);
  EXPECT_EQ(cutter.saves, 1);
  // Reading the queue also empties it, so the later checks see only the commands queued since.
  EXPECT_EQ(queued(), std::vector<int32_t>{CMD_EXIT}) << "a restart accepted saves and exits";

  // Only the advanced mode: stored without a question; then set-up runs.
  alert_answers::shown().clear();
  d = open();
  show_tab(d, PREFS_TAB_CUTTER);
  EXPECT_TRUE(panel_element_is_on(d->mGetRecord(), PREFS_CUTTER_STRENIX));
  panel_set_element_on(d->mGetRecord(), PREFS_CUTTER_ADVANCED, true, false, false);
  press(d, PREFS_CUTTER_ADVANCED);
  EXPECT_TRUE(d->mEditedAdvancedMode());
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_TRUE(questions().empty());
  EXPECT_TRUE(cutter.mAdvancedUserMode);
  EXPECT_EQ(cutter.saves, 2);
  EXPECT_TRUE(queued().empty());
  d = open();
  // The stored model and the one shown now agree, so set-up goes ahead: the dialog closes and
  // leaves the command in the queue rather than raising the alert seen before.
  EXPECT_FALSE(press(d, PREFS_CUTTER_SETUP));
  EXPECT_EQ(prefs_open_dialog_panel(), nullptr);
  EXPECT_EQ(queued(), std::vector<int32_t>{CMD_SPOT_CUTTER_SETUP});
}

TEST_F(PrefsDialog, CancelDropsTheEdits) {
  std::string logs = tmp_.mkdir("cancelled logs");
  std::string before = user_preferences().paths.log_path;
  const std::string file_before = read_file_text(user_file());
  CSkelParamPrefs* d = open();
  type(d, PREFS_LOG_TEXT, logs);
  // Adds a cutter choice to the path, so that cancelling has to drop an edit of each kind. The
  // files, the record and the save count are checked separately.
  press(d, PREFS_CUTTER_KARVOSTA);
  EXPECT_FALSE(press(d, PREFS_CANCEL));
  EXPECT_EQ(std::string(user_preferences().paths.log_path), before);
  EXPECT_EQ(read_file_text(user_file()), file_before);
  EXPECT_EQ(cutter.saves, 0);
  d = open();
  EXPECT_STREQ(d->mLogText(), before.c_str());
}

TEST(PrefsFolderFiles, CopyingReplacesOnlyWhenAllowedAndNamesTheCollisions) {
  TempDir tmp("prefs_copy");
  std::string from = tmp.mkdir("from"), to = tmp.mkdir("to");
  tmp.write("from/a", "A");
  tmp.write("from/b", "B");
  tmp.mkdir("from/sub");
  tmp.write("to/b", "old B");
  // The destination comes first and the source second, as in the copying function. Only names
  // present in both folders are listed, so "a" is not among them.
  EXPECT_EQ(prefs_colliding_files(to, from), std::vector<std::string>{"b"});
  // Without leave to replace, an existing file is skipped and the call still returns 0, so
  // skipping does not count as a failure.
  EXPECT_EQ(prefs_copy_folder_files(to, from, false), 0);
  EXPECT_EQ(read_file_text(to + "/a"), "A");
  EXPECT_EQ(read_file_text(to + "/b"), "old B");
  EXPECT_FALSE(tmp.exists("to/sub")) << "only files are copied";
  EXPECT_EQ(prefs_copy_folder_files(to, from, true), 0);
  EXPECT_EQ(read_file_text(to + "/b"), "B");
  // A source folder that does not exist yields an empty list, which means there is nothing to ask
  // about.
  EXPECT_TRUE(prefs_colliding_files(to, tmp.path("missing")).empty());
}

TEST(PrefsFolderFiles, TheRunningScratchFileStaysBehind) {
  TempDir tmp("prefs_scratch");
  std::string from = tmp.mkdir("from"), to = tmp.mkdir("to");
  tmp.write("from/audit.lrs", "A");
  // The large-block manager is shared by the whole process. The test sets it up only if nobody
  // has, and remembers that, because only then may it shut it down again.
  bool mine = !qvm_is_setup();
  if (mine) {
    ASSERT_EQ(memmon_setup_large(MEMMON_LARGE_FALLBACK, from.c_str()), nullptr);
  }
  std::string scratch = qvm_scratch_path();
  // rfind with position 0 matches at the very beginning alone, so this asks whether the scratch
  // path starts with the source folder. If it does not, the case cannot arise and the test is
  // skipped.
  if (scratch.rfind(from, 0) != 0) {
    // Has to come before the skip, which returns from the test at once.
    if (mine) qvm_shutdown();
    GTEST_SKIP() << "the large-block manager was set up elsewhere before";
  }
  // Makes sure that a file of that name is really there to be left behind. Without it the check
  // below would pass with nothing to exclude.
  if (!file_exists(scratch.c_str())) write_file_text(scratch, "scratch");
  EXPECT_EQ(prefs_copy_folder_files(to, from, true), 0);
  EXPECT_EQ(tmp.names("to"), std::vector<std::string>{"audit.lrs"});
  if (mine) qvm_shutdown();
}

}  // namespace

namespace {

// The user's way to a tab: a click on it shows its page.
TEST_F(PrefsDialog, AClickOnATabShowsItsPage) {
  CSkelParamPrefs* d = open();
  ASSERT_NE(d, nullptr);
  pnl* p = d->mGetRecord();
  settle();
  pel* tab = panel_find_pel(p, PREFS_TAB_PATHS);
  // Clicks the middle of the tab, converted from window to screen coordinates. This takes the way
  // through the mouse input, where show_tab sets the button and delivers the action itself.
  plat::headless::click(screen_point(p->window, (tab->rect.first.x + tab->rect.last.x) / 2,
                                     (tab->rect.first.y + tab->rect.last.y) / 2));
  settle();
  EXPECT_FALSE(collapsed(p, PREFS_PAGE_PATHS));
  EXPECT_TRUE(collapsed(p, PREFS_PAGE_MISC));
}

}  // namespace

namespace {

// A new folder typed over the old one with the toolkit's text fields (as
// the program has them) reaches the user's file, whether Tab leaves the
// input before Return presses OK or OK is clicked with the input still
// holding the focus.
TEST_F(PrefsDialog, AFolderTypedAndSavedReachesTheFile) {
  // These hooks are global to the process, so both are undone at the end of the test. Other tests
  // would otherwise run with the toolkit's text fields.
  tip_install_hooks(true);
  textfield_install_hooks();
  struct Way {
    const char* what;
    bool click_ok;
  };
  for (const Way& w : {Way{"Tab, then Return", false}, Way{"a click on OK", true}}) {
    SCOPED_TRACE(w.what);
    // Each way types a folder of its own, so the second cannot pass on the line the first one
    // saved.
    std::string folder = tmp_.mkdir(std::string("typed ") + (w.click_ok ? "click" : "keys"));
    CSkelParamPrefs* d = open();
    pnl* p = d->mGetRecord();
    settle();
    auto click = [&](int32_t ident, bool at_left) {
      pel* e = panel_find_pel(p, ident);
      // The text input is clicked ten units in from its left edge, while buttons are clicked in
      // the middle.
      int x = at_left ? e->rect.first.x + 10 : (e->rect.first.x + e->rect.last.x) / 2;
      plat::headless::click(screen_point(p->window, x, (e->rect.first.y + e->rect.last.y) / 2));
    };
    click(PREFS_TAB_PATHS, false);
    settle();
    click(PREFS_TMP_TEXT, true);
    plat::headless::key(plat::vk::End);
    // More presses than the old path needs, because further ones in an empty field do nothing. A
    // path of more than 200 characters would keep its beginning and spoil the typed name.
    for (int i = 0; i < 200; ++i) plat::headless::key(plat::vk::Back);
    plat::headless::text(folder);
    if (w.click_ok) {
      settle();
      // The input still has the focus here, so its text has to be taken over before OK applies the
      // record. Otherwise the old folder would be saved.
      click(PREFS_OK, false);
    } else {
      plat::headless::key(plat::vk::Tab);
      plat::headless::key(plat::vk::Return);
    }
    settle();
    EXPECT_EQ(prefs_open_dialog_panel(), nullptr) << "OK closed the dialog";
    EXPECT_TRUE(user_file_has("tmp path = " + folder)) << read_file_text(user_file());
  }
  tip_install_hooks(false);
  panel_text_hooks() = PanelTextHooks{};
}

}  // namespace
