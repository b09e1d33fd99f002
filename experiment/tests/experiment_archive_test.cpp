// File > Archive as a user drives it: an experiment packed into one ZIP
// archive that outside tools read back (unzip, Python's zipfile), restored
// into another folder byte for byte and opened; the questions and refusals
// before archiving; hostile archives that would write outside the folder or
// through a link in it; and Cancel on the progress panel leaving nothing.
#include "experiment/files/experiment_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "experiment/tests/mset_files_fixture.h"
#include "panels/multi_select_list.h"
#include "panels/progress_panel.h"
#include "testing/alert_answers.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/window_fixture.h"
#include "workset/items/tree_walk.h"
#include "window/panels/panel_lifecycle.h"

namespace {

namespace fs = std::filesystem;
using msfiles::Layout;
using msfiles::Written;

// The script is run through reference(), whose first argument picks what it does: "verify"
// compares an archive with a folder, "tree" describes a folder, and "make" builds an archive from
// the entries it is given.
constexpr const char* kScript = "experiment/tests/archive_reference.py";

// One object answers for both service interfaces. While set is null no experiment is counted, so
// the command finds nothing to work on. The pointer is borrowed from an opened item and has to be
// cleared when that item is deleted.
struct ArchiveContext : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

// The outside script's lines for an input.
std::vector<std::string> reference(const std::string& mode, const std::string& input) {
  std::string output, why;
  // The function returns a value, so a failed run can only be noted with EXPECT. The lines are
  // then cut from whatever output there is, and the caller's comparison goes on with those.
  const pyrun::RunStatus status = pyrun::run(pyrun::source_file(kScript), mode, input, &output, &why);
  EXPECT_EQ(status, pyrun::kOk) << why;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text closed by a newline becomes a line: "a\nb" gives just "a", and empty output gives no
  // lines at all.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(output.substr(start, end - start));
  return lines;
}

// Gives paths relative to the folder, with directories left out, so an empty subfolder doesn't
// show. A folder that can't be opened gives the same empty list as an empty one.
std::vector<std::string> files_below(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The iterator doesn't descend into links to folders by default, and is_directory() follows the
  // link, so a linked folder is neither listed nor entered.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec)) out.push_back(fs::relative(it->path(), folder).string());
  // The file system promises no order of entries; sorting lets the callers compare with fixed
  // lists.
  std::sort(out.begin(), out.end());
  return out;
}

// The progress panel on the screen, null when none is (the archive panel's
// own idents take the gauge's number too).
pnl* progress_record() {
  // The open archive panel is passed over by its record, since looking for the gauge's ident alone
  // would match it too. A panel without a window isn't on the screen and doesn't count.
  const ArchiveExperimentPanel* panel = ArchiveExperimentPanel::mOpenPanel();
  for (pnl* p : panel_live_panels())
    if (p->window && (!panel || p != panel->mGetRecord()) && pnl_find(p, PROGRESS_ID_GAUGE)) return p;
  return nullptr;
}

// Presses the progress panel's Cancel once it is on the screen.
void cancel_when_progress_shows() {
  // The action looks the panel up again instead of keeping a pointer, as the panel doesn't exist
  // yet when this is set up.
  atest::when([] { return progress_record() != nullptr; },
              [] { plat::headless::click(atest::middle_in(progress_record(), PROGRESS_ID_FIRST_BUTTON)); });
}

// A test queues the answers to alerts before the click or command that raises them, then compares
// the texts collected in alert_answers::shown(). Panels come from archive_command() or
// restore_panel(), and clicks go straight to the panel's record.
class ExperimentArchive : public MsetFilesTest {
 protected:
  // Serves what the headless screen has ready, as the window fixture does.
  static void settle() {
    WinEvent e{};
    // At least four rounds run even with nothing queued, and further ones until no input is
    // pending. Polling keeps an empty queue from blocking the test.
    for (int round = 0; round < 4 || plat::headless::pendingInput() > 0; ++round)
      gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
  }
  void SetUp() override {
    MsetFilesTest::SetUp();
    // The headless screen has to stand before fonts and graphics are set up on it.
    plat::headless::install({1000, 800});
    wtest::resetColors();
    wtest::ensureFonts();
    skel_init_graphics();
    gfx_clear_events();
    // Both calls take the same fixture member, which outlives TearDown(), where the context is
    // reset.
    ctx_set_workset_services(&context_);
    ctx_set_experiment_services(&context_);
    // The list of shown alerts lives outside the fixture, so texts from an earlier test would
    // otherwise count in this one.
    alert_answers::shown().clear();
  }
  void TearDown() override {
    // Several tests end with the archive panel still open. It goes first, while its window and the
    // context are still there.
    experiment_archive_reset();
    ctx_reset();
    gfx_close_all_windows();
    gfx_close_all_groups();
    skel_reset_window_layer();
    MsetFilesTest::TearDown();
  }

  // The experiment written and opened, in front for the commands.
  WsMsetFileItem* opened(const std::string& folder, const Layout& layout, Written* written) {
    *written = write_experiment(dir_.mkdir(folder), "serum", layout);
    // The context borrows the match set of the opened item, so the archive command works on the
    // experiment opened last.
    WsMsetFileItem* item = open(written->path);
    context_.set = item->mGetMatchSet();
    return item;
  }
  // Runs the command as a menu choice would. Null means either that the command returned an error
  // or that no panel is open afterwards, so questions asked on the way need their answers queued
  // beforehand.
  ArchiveExperimentPanel* archive_command() {
    CommandRecord record{};
    record.code = kAepCmdArchive;
    const int rc = archive_experiment_command(&record);
    settle();
    return rc == 0 ? ArchiveExperimentPanel::mOpenPanel() : nullptr;
  }
  // Archive clicked with the fields as given; the alerts answered in turn.
  void click(ArchiveExperimentPanel* p, int32_t ident) { ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }
  static void set_field(char* field, int size, const std::string& text) {
    // snprintf cuts a text that is too long to size - 1 characters and always ends it with a zero,
    // so the panel's buffer can't overflow.
    std::snprintf(field, std::size_t(size), "%s", text.c_str());
  }
  // Queues one answer, for the message that closes a successful archiving, so it suits only runs
  // that ask nothing else. The path returned is the name as typed: for "serum run" the caller
  // still has to add ".zip".
  std::string archive_into(ArchiveExperimentPanel* p, const std::string& folder, const std::string& name) {
    set_field(p->mDirectoryField(), kAepDirectoryBytes, folder);
    set_field(p->mNameField(), kAepNameBytes, name);
    alert_answers::answer_next(0);
    click(p, AEP_ARCHIVE);
    return folder + "/" + name;
  }
  // The restore panel on an archive, its directory set.
  ArchiveExperimentPanel* restore_panel(const std::string& archive, const std::string& folder) {
    auto* p = new ArchiveExperimentPanel(ArchiveExperimentPanel::RESTORE, kAepCmdRestore);
    // An archive that is refused leaves a panel that was never shown, which is deleted here. Once
    // shown, the panel is no longer the caller's to delete.
    if (!p->mTakeArchive(archive)) {
      delete p;
      return nullptr;
    }
    p->mShowDefault(true);
    settle();
    // Set after the panel is shown, so that this folder stands whatever the panel filled in for
    // itself.
    set_field(p->mDirectoryField(), kAepDirectoryBytes, folder);
    return p;
  }
  // The experiment file lies at the top of the archive, so its folder is empty and its row reads
  // "|serum.ms".
  std::vector<std::string> listed(const ArchiveExperimentPanel* p) const {
    std::vector<std::string> rows;
    for (const ArchiveEntry& e : p->mEntries()) rows.push_back(e.folder + "|" + e.name);
    return rows;
  }

  ArchiveContext context_;
};

// The whole road: the files listed, an archive every outside reader takes
// (entry names with "/", sizes and CRCs), restored elsewhere byte for byte
// and opened as the same experiment.
TEST_F(ExperimentArchive, AnArchiveRestoredElsewhereIsTheSameExperiment) {
  Layout layout;
  // With private members the command has no reason to ask about shared ones, and the panel opens
  // without any alert.
  layout.privateMembers = true;
  Written w;
  WsMsetFileItem* item = opened("lab", layout, &w);
  // Documents that aren't part of the experiment are archived as well, after its own files.
  // Analysis.txt is written second but listed ahead of notes.txt.
  write_file_text(w.dataDirectory + "/notes.txt", "run 7\n");
  write_file_text(w.dataDirectory + "/Analysis.txt", "kept\n");
  ArchiveExperimentPanel* p = archive_command();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->mNameField(), "serum.zip");
  EXPECT_EQ(std::string(p->mDirectoryField()), dir_.root() + "/lab");
  const std::string data = "_serum Data";
  EXPECT_EQ(listed(p), (std::vector<std::string>{"|serum.ms", data + "|serum.sgs", data + "|gel01.gsp",
                                                 data + "|gel02.gsp", data + "|gel03.gsp", data + "|Analysis.txt",
                                                 data + "|notes.txt"}));
  ASSERT_NE(p->mFileList(), nullptr);
  // One experiment file, one serum.sgs, three gels and two documents make 7. Rows count from 0, so
  // row 1 is serum.sgs, with name and folder parted by a tab.
  EXPECT_EQ(p->mFileList()->mRowCount(), 7);
  EXPECT_EQ(p->mFileList()->mGetRowText(1), "serum.sgs\t" + data);

  const std::string out = dir_.mkdir("archives");
  // The name gets its extension.
  const std::string zip = archive_into(p, out, "serum run");
  EXPECT_EQ(ArchiveExperimentPanel::mOpenPanel(), nullptr) << "archived: the panel closes";
  ASSERT_EQ(alert_answers::shown(),
            std::vector<std::string>{"Successfully archived serum\n" + out + "/serum run.zip\n"});
  ASSERT_TRUE(fs::exists(out + "/serum run.zip"));
  EXPECT_EQ(progress_record(), nullptr);

  // This check is made only where unzip is installed. Option -t reads every entry and compares its
  // CRC without writing files, and the quotes are needed for the space in the name.
  if (::access("/usr/bin/unzip", X_OK) == 0) {
    EXPECT_EQ(std::system(("/usr/bin/unzip -tq '" + zip + ".zip' >/dev/null").c_str()), 0);
  }
  // The expected lines follow the order of the archive, each with the size of the source file on
  // disk, so a missing, extra or reordered entry fails the comparison too.
  std::vector<std::string> want;
  for (const char* f : {"serum.ms", "_serum Data/serum.sgs", "_serum Data/gel01.gsp", "_serum Data/gel02.gsp",
                               "_serum Data/gel03.gsp", "_serum Data/Analysis.txt", "_serum Data/notes.txt"})
    want.push_back(std::string(f) + "\t" + std::to_string(fs::file_size(dir_.root() + "/lab/" + f)) + "\tsame");
  EXPECT_EQ(reference("verify", zip + ".zip\n" + dir_.root() + "/lab\n"), want);
  // The context's set belongs to this item and is cleared along with it. With the original gone,
  // the restored copy is opened on its own.
  ws_delete_item(item);
  context_.set = nullptr;

  // Restored into a folder that does not exist yet: it is offered and made.
  const std::string copy = dir_.root() + "/restored/here";
  ArchiveExperimentPanel* r = restore_panel(zip + ".zip", copy);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mTitleName(), "serum run");
  // Entries read back from an archive keep the slash at the end of the folder, while those
  // collected for archiving are listed without it.
  EXPECT_EQ(r->mEntries()[1].folder, data + "/");
  alert_answers::answer_next(alert_answers::YES, kAepDirectoryNotFound);
  // A restore that goes through ends by opening the experiment, and the click for it is made with
  // the shell services in place.
  with_shell_services([&] { click(r, AEP_RESTORE); });
  EXPECT_EQ(ArchiveExperimentPanel::mOpenPanel(), nullptr);
  // Both folders are described by the same script and have to give equal lines, which holds only
  // if nothing was lost on the way there and back.
  EXPECT_EQ(reference("tree", copy + "\n"), reference("tree", dir_.root() + "/lab\n"));
  // The restored experiment was opened from its new place.
  Wsitem* back = ws_find(ws_root_item(), false, [&](const Wsitem* i) {
    return i->mType() == WS_KIND_EXPERIMENT && i->mGetFullPath() == copy + "/serum.ms";
  });
  ASSERT_NE(back, nullptr);
  MatchSet* set = back->mGetMatchSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->m_memberCount, 3);
  // Index 0 is the master and 1 to 3 are the members, so four ids are compared although
  // m_memberCount is 3.
  for (int n = 0; n <= 3; ++n) EXPECT_EQ(set->mGetGelSpots(n)->m_gspId, w.gelIds[std::size_t(n)]) << n;
  EXPECT_TRUE(locator_.asked.empty()) << "every member found in the restored data folder";
}

// Each refusal keeps the panel open and writes no archive.
TEST_F(ExperimentArchive, RefusedArchivesLeaveThePanelOpenAndWriteNothing) {
  Layout layout;
  layout.privateMembers = true;
  Written w;
  opened("lab", layout, &w);
  const std::string out = dir_.mkdir("archives");
  write_file_text(out + "/taken.zip", "older\n");
  write_file_text(out + "/plain", "a file\n");
  // Each case expects exactly one alert. A name of blanks counts as none, and "taken" gets its
  // extension before the check, so the refusal speaks of taken.zip.
  struct Case {
    const char* what;
    std::string directory, name;
    std::vector<int> answers;
    std::string shown;
  } cases[] = {
      {"no name", out, "  ", {0}, kAepNoName},
      {"no directory", "", "a.zip", {0}, kAepNoDirectory},
      {"a file for a directory", out + "/plain", "a.zip", {0}, kAepInvalidDirectory},
      {"a new directory declined", out + "/new", "a.zip", {alert_answers::NO},
       std::string(kAepDirectoryNotFound) + "\n" + out + "/new\n\n" + kAepCreateDirectoryQuestion},
      {"an archive of that name", out, "taken", {0},
       std::string(kAepArchiveExists) + "\n(" + out + "/taken.zip)\n\n" + kAepArchiveExistsDetail},
      {"the same in capitals", out, "TAKEN.ZIP", {0},
       std::string(kAepArchiveExists) + "\n(" + out + "/TAKEN.ZIP)\n\n" + kAepArchiveExistsDetail},
  };
  // The file system tells the capitals apart: the second exists only there.
  write_file_text(out + "/TAKEN.ZIP", "older\n");
  // One panel serves all the cases, so every refusal has to leave it usable for the next.
  ArchiveExperimentPanel* p = archive_command();
  ASSERT_NE(p, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alert_answers::shown().clear();
    set_field(p->mDirectoryField(), kAepDirectoryBytes, c.directory);
    set_field(p->mNameField(), kAepNameBytes, c.name);
    alert_answers::answer_in_turn(c.answers);
    click(p, AEP_ARCHIVE);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{c.shown});
    EXPECT_EQ(ArchiveExperimentPanel::mOpenPanel(), p);
  }
  // The sort goes by character code, which puts capitals first. These are the three files the test
  // wrote itself; no a.zip has joined them.
  EXPECT_EQ(files_below(out), (std::vector<std::string>{"TAKEN.ZIP", "plain", "taken.zip"}));
  EXPECT_EQ(read_file_text(out + "/taken.zip"), "older\n");
}

// Cancel on the progress panel: no archive is left, and a restore leaves
// the folder as it was.
TEST_F(ExperimentArchive, CancelLeavesNoArchiveAndRestoresNothing) {
  Layout layout;
  layout.privateMembers = true;
  layout.members = 6;
  Written w;
  opened("lab", layout, &w);
  const std::string out = dir_.mkdir("archives");
  ArchiveExperimentPanel* p = archive_command();
  ASSERT_NE(p, nullptr);
  // Set up before the click, because the click returns only when the archiving is over and Cancel
  // has to be pressed while it runs.
  cancel_when_progress_shows();
  set_field(p->mDirectoryField(), kAepDirectoryBytes, out);
  alert_answers::answer_next(0, kAepArchiveCanceled);
  click(p, AEP_ARCHIVE);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kAepArchiveCanceled});
  EXPECT_TRUE(files_below(out).empty()) << "the partial archive is removed";
  EXPECT_EQ(progress_record(), nullptr);

  p = archive_command();
  ASSERT_NE(p, nullptr);
  // A complete archive is needed for the second half, where the restore is what gets canceled.
  const std::string zip = archive_into(p, out, "whole.zip");
  ASSERT_TRUE(fs::exists(zip));
  const std::string into = dir_.mkdir("into");
  ArchiveExperimentPanel* r = restore_panel(zip, into);
  ASSERT_NE(r, nullptr);
  // Drops the success message of the archiving just done, so that only the restore's alert is
  // compared.
  alert_answers::shown().clear();
  cancel_when_progress_shows();
  alert_answers::answer_next(0, kAepRestoreCanceled);
  click(r, AEP_RESTORE);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kAepRestoreCanceled});
  EXPECT_TRUE(files_below(into).empty());
}

// Archives made elsewhere that would write outside the folder, or into it
// through a link to another folder: refused with the entry's name, nothing
// written anywhere.
TEST_F(ExperimentArchive, HostileArchivesWriteNothingAndShowTheRefusal) {
  const std::string outside = dir_.mkdir("outside");
  // Every archive starts with a harmless x.ms ahead of the bad entry. That x.ms isn't restored
  // either shows that the entries are checked before the first file is written.
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // name \t text
    bool linkData;                     // "data" in the folder links to outside
    std::string refusal;
  } cases[] = {
      {"climbing with backslashes", {"x.ms\tfile", "a\\..\\..\\outside\\x.txt\tescaped"}, false,
       "Unable to restore a/../../outside/x.txt"},
      {"climbing with slashes", {"x.ms\tfile", "data/../../outside/y.txt\tescaped"}, false,
       "Unable to restore data/../../outside/y.txt"},
      {"through a folder link", {"x.ms\tfile", "data/z.txt\tthrough"}, true, "Unable to restore data/z.txt"},
      {"through a link below", {"x.ms\tfile", "data/deeper/w.txt\tthrough"}, true,
       "Unable to restore data/deeper/w.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = dir_.root() + "/hostile" + std::to_string(n) + ".zip";
    // The number is raised here, after the archive's name has used it, so hostile0.zip goes with
    // into0 and no case sees another's files.
    const std::string into = dir_.mkdir("into" + std::to_string(n++));
    // The script takes the path of the archive on the first line and then one line for each entry.
    std::string input = zip + "\n";
    for (const std::string& e : c.entries) input += e + "\n";
    reference("make", input);
    if (c.linkData) {
      fs::create_directory_symlink(outside, into + "/data");
      // The subfolder has to exist behind the link, so that data/deeper/w.txt would have a place
      // to land if the link were followed.
      fs::create_directories(outside + "/deeper");
    }
    // Taken for each case after the link is laid, so the comparison shows only what the restore
    // itself does to the other folder.
    const std::vector<std::string> before = files_below(outside);
    alert_answers::shown().clear();
    ArchiveExperimentPanel* r = restore_panel(zip, into);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mEntries().back().folder.find('\\'), std::string::npos) << "shown with /";
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    click(r, AEP_RESTORE);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{c.refusal});
    // Unlike a refused archiving, a refused restore closes the panel.
    EXPECT_EQ(ArchiveExperimentPanel::mOpenPanel(), nullptr);
    EXPECT_EQ(files_below(outside), before);
    EXPECT_FALSE(fs::exists(into + "/x.ms")) << "nothing of the archive restored";
    // Seen from into0, a/.. is into0 itself, the next .. is the test's root, and outside/x.txt
    // below it is where the first case would have written.
    EXPECT_FALSE(fs::exists(dir_.root() + "/outside/x.txt"));
  }
}

// Restoring: an archive that is none, and an experiment in the way.
TEST_F(ExperimentArchive, RestoreRefusesWhatIsNoArchiveAndAsksBeforeReplacing) {
  const std::string texts = dir_.root() + "/texts.zip";
  // This is a readable ZIP with an .ms file in it, but readme.txt comes first. The archives
  // accepted in these tests begin with their .ms file.
  reference("make", texts + "\nreadme.txt\thello\nx.ms\tfile\n");
  alert_answers::answer_next(0);
  auto* p = new ArchiveExperimentPanel(ArchiveExperimentPanel::RESTORE, kAepCmdRestore);
  EXPECT_FALSE(p->mTakeArchive(texts));
  alert_answers::answer_next(0);
  EXPECT_FALSE(p->mTakeArchive(dir_.root() + "/missing.zip"));
  // The panel was never shown, so the test still owns it. The same panel takes both refusals in
  // turn.
  delete p;
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{kAepNotAnArchive, std::string(kAepArchiveNotFound) +
                                                                                    "\n" + dir_.root() +
                                                                                    "/missing.zip"}));

  // The experiment file is there: Cancel keeps it, Replace restores over it.
  const std::string zip = dir_.root() + "/one.zip";
  reference("make", zip + "\nx.ms\tnew\nx Data/a.txt\tnew\n");
  const std::string into = dir_.mkdir("into");
  write_file_text(into + "/x.ms", "old");
  // Answer 1 is Cancel and 0 is Replace. Cancel goes first, so the old file is still there for the
  // second round to ask about.
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    ArchiveExperimentPanel* r = restore_panel(zip, into);
    ASSERT_NE(r, nullptr);
    alert_answers::shown().clear();
    alert_answers::answer_next(answer);
    with_shell_services([&] { click(r, AEP_RESTORE); });
    // Only the first alert is compared, since others may follow once the file is replaced. The
    // list must not be empty before front() is read.
    ASSERT_FALSE(alert_answers::shown().empty());
    EXPECT_EQ(alert_answers::shown().front(), std::string(kAepConfirmOverwrite) + "\n'x.ms' exists already.\n(" +
                                                  into + "/x.ms)\nDo you want to replace it?");
    EXPECT_EQ(read_file_text(into + "/x.ms"), answer == 0 ? "new" : "old");
    EXPECT_EQ(ArchiveExperimentPanel::mOpenPanel() == nullptr, answer == 0);
    // Cancel leaves the panel open; it has to go before the next round makes another.
    experiment_archive_reset();
  }

  // An experiment open in the program is never restored over, even after
  // Replace.
  Written w;
  opened("open", Layout{}, &w);
  const std::string bytes = read_file_text(w.path);
  const std::string over = dir_.root() + "/over.zip";
  reference("make", over + "\nserum.ms\tnew\n");
  ArchiveExperimentPanel* r = restore_panel(over, dir_.root() + "/open");
  ASSERT_NE(r, nullptr);
  alert_answers::shown().clear();
  // The first 0 is Replace, the second closes the refusal that comes after it.
  alert_answers::answer_in_turn({0, 0});
  click(r, AEP_RESTORE);
  // The size is asserted because the next check reads the second alert.
  ASSERT_EQ(alert_answers::shown().size(), 2u);
  EXPECT_EQ(alert_answers::shown()[1], std::string(kAepUnableToOverwrite) + "\n'serum.ms' is currently loaded.\n(" +
                                           w.path + ")\n");
  EXPECT_EQ(ArchiveExperimentPanel::mOpenPanel(), r) << "the panel stays for another folder";
  EXPECT_EQ(read_file_text(w.path), bytes);
}

// The checks before the panel: a higher-level experiment first of all,
// skipped members asked about and their images left out, shared members
// made private and a changed experiment saved, after a Yes each.
TEST_F(ExperimentArchive, TheQuestionsBeforeArchivingAndWhatTheyLeaveOut) {
  Layout layout;
  layout.privateMembers = true;
  Written w;
  WsMsetFileItem* item = opened("lab", layout, &w);
  MatchSet* set = item->mGetMatchSet();
  // Both obstacles are set at once. As only the higher-level refusal appears, that check must come
  // before the question about skipped members.
  set->m_skippedMembers = 1;
  set->m_treelevel = 2;
  alert_answers::answer_next(0);
  EXPECT_EQ(archive_command(), nullptr);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kAepHigherLevel}) << "refused before any question";

  // Back at the gel level, only the skipped member is left to ask about, and No ends the command
  // without a panel.
  set->m_treelevel = kMsetGelTreeLevel;
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_EQ(archive_command(), nullptr);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kAepSkippedText) + "\n" + kAepSkippedDetail});

  // Yes: the third member was not loaded, its spots file stays out; the
  // other documents go in.
  write_file_text(w.dataDirectory + "/notes.txt", "run 7\n");
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::YES);
  ArchiveExperimentPanel* p = archive_command();
  ASSERT_NE(p, nullptr);
  const std::string data = "_serum Data";
  // gel03.gsp still lies in the data folder, yet it isn't picked up as one of the other documents
  // the way notes.txt is.
  EXPECT_EQ(listed(p), (std::vector<std::string>{"|serum.ms", data + "|serum.sgs", data + "|gel01.gsp",
                                                 data + "|gel02.gsp", data + "|notes.txt"}));
  // The next call is expected to give no panel, so the one open now has to be closed first.
  experiment_archive_reset();
  set->m_skippedMembers = 0;

  // Changed: No keeps it unsaved and opens nothing; Yes saves it first.
  set->mSetDescription("changed");
  ASSERT_TRUE(item->mHasChanges(WS_NEEDS_SAVING));
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_EQ(archive_command(), nullptr);
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{std::string(kAepModifiedText) + "\n" + kAepModifiedDetail});
  alert_answers::answer_next(alert_answers::YES);
  ASSERT_NE(archive_command(), nullptr);
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  // Loaded again from disk, so this shows what was saved and not what the open experiment holds in
  // memory.
  EXPECT_EQ(mset_load_file(w.path.c_str(), false)->m_description, "changed");
}

// Here the members' files lie in lab/gels, outside the data folder. No leaves the experiment as it
// is; Yes copies them in, saves the experiment and then opens the panel.
TEST_F(ExperimentArchive, SharedMembersAreMadePrivateBeforeArchiving) {
  Written w;
  WsMsetFileItem* item = opened("lab", Layout{}, &w);
  const std::string gels = dir_.root() + "/lab/gels";
  const std::vector<std::string> shared = files_below(gels);
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_EQ(archive_command(), nullptr);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kAepSharedText) + "\n" + kAepSharedDetail});
  EXPECT_FALSE(item->mGetMatchSet()->m_membersPrivate);

  alert_answers::answer_next(alert_answers::YES);
  ArchiveExperimentPanel* p = archive_command();
  ASSERT_NE(p, nullptr);
  MatchSet* set = item->mGetMatchSet();
  EXPECT_TRUE(set->m_membersPrivate);
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING)) << "saved with its private members";
  EXPECT_EQ(files_below(gels), shared) << "the shared files stay where they were";
  // The private copies hold the members' spots as the shared files do.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(set->mGetMember(n)->m_gspItem->mGetDirectory(), w.dataDirectory);
    char gel[16];
    std::snprintf(gel, sizeof gel, "gel%02d.gsp", n);
    // Each file is opened directly from its folder, apart from the experiment's own items. The
    // spots read below belong to these two items and last only as long as they do.
    std::unique_ptr<Wsitem> was(gsp_item_open(GSP_SUB_OF_GEL, gels.c_str(), gel));
    std::unique_ptr<Wsitem> now(gsp_item_open(GSP_SUB_OF_GEL, w.dataDirectory.c_str(), gel));
    const GelSpots* a = was->mGetGelSpots();
    const GelSpots* b = now->mGetGelSpots();
    // Asserted, because the loop below uses the count of the first to index the arrays of both.
    ASSERT_EQ(a->totspots, b->totspots);
    EXPECT_EQ(a->gim_nxpix, b->gim_nxpix);
    EXPECT_EQ(a->hgt_to_den, b->hgt_to_den);
    EXPECT_EQ(a->synim_maxden, b->synim_maxden);
    for (int k = 0; k < a->totspots; ++k) {
      EXPECT_EQ(a->hgt[k], b->hgt[k]) << k;
      EXPECT_EQ(a->xsig[k], b->xsig[k]) << k;
      EXPECT_EQ(a->synimhgt[k], b->synimhgt[k]) << k;
    }
  }
  const std::string zip = archive_into(p, dir_.mkdir("archives"), "serum.zip");
  std::vector<std::string> names;
  // Sizes are dropped here: "serum.ms", a size and "same" become just "serum.ms", while any other
  // ending adds " differs" and fails the comparison.
  for (const std::string& line : reference("verify", zip + "\n" + dir_.root() + "/lab\n"))
    names.push_back(line.substr(0, line.find('\t')) + (line.ends_with("same") ? "" : " differs"));
  EXPECT_EQ(names, (std::vector<std::string>{"serum.ms", "_serum Data/serum.sgs", "_serum Data/gel01.gsp",
                                             "_serum Data/gel02.gsp", "_serum Data/gel03.gsp"}));
}

}  // namespace
