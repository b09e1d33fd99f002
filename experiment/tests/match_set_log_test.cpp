/*
 * Checks the experiment log as text, as a file and in its panel. A MatchSetLog collects lines in
 * memory, mSave writes them to the .glog file that a MatchSetLogPlace points to, and mLoad reads
 * them back or falls back on a detection log. Failures of either arrive as alerts, which the first
 * fixture records. The fixtures set up the memory pool before a test and shut it down after the
 * test's own objects are gone. The panel tests arrange a click before they start the modal run.
 */
#include "experiment/match_set_log.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/tests/match_set_log_fakes.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "panels/text_lists.h"
#include "reports/report.h"
#include "reports/table_reports.h"
#include "shell/preferences.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"
#include "workset/items/item_flags.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

// Gives each test its own temporary directories, a place that points to them and a recorder for
// alerts. TearDown runs before the members are destroyed, so the pool shuts down while its
// directory still exists.
class LogTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kPool = 104857600;
  void SetUp() override {
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    app_set_commands(&alerts_);
    prefs_set_string(&user_preferences().paths.log_path, logs_.root().c_str());
    place_.data_directory = data_.root();
    place_.item_file_name = "liver.ms";
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so the program must let go of it before it is
    // destroyed.
    app_set_commands(nullptr);
    user_preferences().mSetDefaults();
    qvm_shutdown();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(data_.root())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir pool_{"glog_pool"};
  TempDir data_{"glog_data"};
  TempDir logs_{"glog_logs"};
  exptest::RecordedAlerts alerts_;
  MatchSetLogPlace place_;
};

// A line is indented by one space per level. Going from level 1 to 2, or staying at 2, adds no
// empty line; going from 2 back to 1 puts one before Matching, and level 0 puts one before Done.
TEST_F(LogTest, LevelsIndentAndASmallerLevelOrLevelZeroStartsAParagraph) {
  MatchSetLog log;
  EXPECT_FALSE(log.mHasText());
  log.mAppend("Processing", 0);  // the first line: no empty line before it
  log.mAppend("Detecting", 1);
  log.mAppend("gel 1", 2);
  log.mAppend("gel 2", 2);
  log.mAppend("Matching", 1);  // lower than before
  log.mAppend("Done", 0);
  EXPECT_STREQ(log.mText(), "Processing\n Detecting\n  gel 1\n  gel 2\n\n Matching\n\nDone\n");
  EXPECT_TRUE(log.mChanged());
  EXPECT_EQ(log.mLevel(), 0);

  log.mAppendWarning("2 gels have no spots");
  // The text so far has 55 characters: 11 + 11 + 8 + 8 for the first four lines, 1 + 10 for an
  // empty line and Matching, 1 + 5 for an empty line and Done. The rest is the warning alone.
  EXPECT_EQ(std::string(log.mText()).substr(55),
            "\n********** Warning **********\n2 gels have no spots\n*****************************\n");
}

TEST_F(LogTest, AStampIsAtTheCurrentLevelAndCopiesAreIndependent) {
  MatchSetLog log;
  log.mAppend("step", 3);
  log.mStamp();
  std::string text = log.mText();
  ASSERT_EQ(text.rfind("step\n   ", 0), std::string::npos);
  EXPECT_EQ(text.substr(0, 8), "   step\n");
  // The step line takes 3 + 4 + 1 = 8 characters, so the stamp starts at 8 and must carry three
  // spaces, although mStamp is given no level.
  EXPECT_EQ(text.substr(8, 3), "   ");
  EXPECT_GT(text.size(), 12u);

  MatchSetLog copy(log);
  copy.mAppend("only in the copy", 0);
  EXPECT_EQ(log.mText(), text);
  EXPECT_EQ(copy.mLevel(), 0);
  MatchSetLog assigned;
  assigned = copy;
  EXPECT_STREQ(assigned.mText(), copy.mText());
}

TEST_F(LogTest, ALongLogGrowsAndSurvivesHeapMoves) {
  MatchSetLog log;
  std::string expected;
  // With every line at level 1 no empty lines come between them; together they make 228,890
  // characters, built up in small steps.
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i);
    log.mAppend(line.c_str(), 1);
    expected += " " + line + "\n";
  }
  EXPECT_EQ(log.mText(), expected);
}

TEST_F(LogTest, SavedLogReadsBackAndTheFileHasTheDocumentedHeader) {
  MatchSetLog log;
  log.mAppend("Experiment created", 0);
  log.mAppendWarning("member 3 skipped");
  ASSERT_EQ(log.mSave(place_), 0);
  EXPECT_FALSE(log.mChanged());
  EXPECT_EQ(log.mPath(), data_.path("liver.ms.glog"));
  {
    // The handle lives only in this block, so it is gone before mLoad opens the same file below.
    std::unique_ptr<SFB_Handle> h(sfb_open(log.mPath().c_str(), false, false));
    EXPECT_STREQ(h->mMessage(), GLOG_DOCUMENT_TEXT);
    EXPECT_TRUE(h->mHasBlock(kGlogDictionaryBlock, 0, false));
    EXPECT_TRUE(h->mHasBlock(kGlogDataBlock, 0, false));
    // The stored dictionary describes the documented layout.
    h->mReadDictionary(kGlogDictionaryBlock, 0);
    Dictionary* d = h->mFileDictionary();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, 12882);
    EXPECT_EQ(d->version, 1000);
    EXPECT_EQ(d->flags & ~(SF_DICT_SORTED | SF_DICT_ANALYSED), 0);
    EXPECT_STREQ(d->name, "MatchSetLog");
    Record* r = sf_find_record(d, 1000);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "MatchSetLog");
    EXPECT_EQ(r->version, 1000);
    EXPECT_EQ(r->flags & 0x10, 0x10);
    EXPECT_EQ(r->size, 292u);
    ASSERT_EQ(r->nfields, 1);
    EXPECT_EQ(r->fields[0].ID, 1);
    EXPECT_EQ(r->fields[0].type, 131);
    // The only field starts at byte 280 of the 292-byte record, which leaves 12 bytes from there
    // to the end.
    EXPECT_EQ(r->fields[0].offset, 280);
    EXPECT_EQ(r->fields[0].count, 1u);
    EXPECT_STREQ(r->fields[0].name, "m_logString");
  }
  MatchSetLog back;
  back.mAppend("old text", 0);
  ASSERT_EQ(back.mLoad(place_), 0);
  EXPECT_STREQ(back.mText(), log.mText());
  EXPECT_FALSE(back.mChanged());
  EXPECT_TRUE(alerts_.texts.empty());
}

TEST_F(LogTest, TheRegulatedModeWritesTheRegulatedFormat) {
  MatchSetLog log;
  log.mAppend("signed work", 0);
  place_.regulated = true;
  ASSERT_EQ(log.mSave(place_), 0);
  {
    std::unique_ptr<SFB_Handle> h(sfb_open(log.mPath().c_str(), false, false));
    EXPECT_TRUE(h->mIsCFR());
  }
  MatchSetLog back;
  ASSERT_EQ(back.mLoad(place_), 0);
  EXPECT_STREQ(back.mText(), "signed work\n");
}

TEST_F(LogTest, ADamagedFileIsNamedInOneMessageAndSetAsideAndTheTextStays) {
  const std::string path = data_.path("liver.ms.glog");
  ASSERT_TRUE(write_file_text(path, "not a stable file at all"));
  MatchSetLog log;
  log.mAppend("kept", 0);
  EXPECT_EQ(log.mLoad(place_), 1);
  EXPECT_STREQ(log.mText(), "kept\n");
  ASSERT_EQ(alerts_.texts.size(), 1u);
  EXPECT_EQ(alerts_.texts[0].rfind("'" + path + "' is damaged: ", 0), 0u) << alerts_.texts[0];
  // Out of the next save's way, its bytes kept.
  EXPECT_FALSE(file_exists(path.c_str()));
  const std::size_t kept = alerts_.texts[0].find("It is kept as '");
  ASSERT_NE(kept, std::string::npos) << alerts_.texts[0];
  // The phrase searched for is 15 characters long, its quote included, so the name starts at kept
  // + 15 and runs to the next quote.
  const std::string aside = alerts_.texts[0].substr(kept + 15, alerts_.texts[0].find('\'', kept + 15) - kept - 15);
  EXPECT_EQ(read_file_text(aside), "not a stable file at all");
  EXPECT_EQ(aside.rfind(path + ".", 0), 0u);
  EXPECT_EQ(aside.substr(aside.size() - 11), ".unreadable") << aside;
}

TEST_F(LogTest, ASaveIntoAMissingDirectoryFailsWithItsMessage) {
  place_.data_directory = data_.path("missing");
  MatchSetLog log;
  log.mAppend("x", 0);
  EXPECT_EQ(log.mSave(place_), 1);
  EXPECT_TRUE(log.mChanged());
  ASSERT_EQ(alerts_.texts.size(), 1u);
  EXPECT_EQ(alerts_.texts[0].rfind(std::string(GLOG_SAVE_FAILED) + "|", 0), 0u);
}

// The first save finds no older file to keep; each of the next ten turns the previous file into a
// copy. That makes 10 copies and the current log, 11 files in all.
TEST_F(LogTest, ElevenSavesKeepTenOlderCopiesAndTheNextDropsTheOldest) {
  MatchSetLog log;
  for (int i = 0; i < 11; ++i) {
    log.mAppend(("save " + std::to_string(i)).c_str(), 0);
    ASSERT_EQ(log.mSave(place_), 0) << i;
  }
  std::vector<std::string> copies = glog_older_copies(data_.root(), "liver.ms");
  ASSERT_EQ(copies.size(), 10u);
  EXPECT_EQ(files().size(), 11u);
  // The newest copy holds the text of the tenth save.
  MatchSetLog newest;
  // mLoad builds the file name from the item name and .glog, so the copy gets a plain name that
  // the probe place can reach. It ends with save 9, the tenth counted from 0.
  std::filesystem::copy_file(data_.path(copies.front()), data_.path("probe.glog"));
  MatchSetLogPlace probe = place_;
  probe.item_file_name = "probe";
  ASSERT_EQ(newest.mLoad(probe), 0);
  EXPECT_EQ(std::string(newest.mText()).substr(std::string(newest.mText()).size() - 7), "save 9\n");
  std::filesystem::remove(data_.path("probe.glog"));

  std::string oldest = copies.back();
  // This twelfth save has no new text and still makes a copy, so the oldest one has to go.
  ASSERT_EQ(log.mSave(place_), 0);
  copies = glog_older_copies(data_.root(), "liver.ms");
  ASSERT_EQ(copies.size(), 10u);
  EXPECT_EQ(std::find(copies.begin(), copies.end(), oldest), copies.end());
  EXPECT_TRUE(alerts_.texts.empty());
}

// Copies are listed newest first, and a number after the time marks a later copy of the same
// second. Compared as text, -2 would rank above -10; as numbers, 10 is the newer. A suffix that is
// not a time, a number with a leading zero and another item's copy are left out, so four of the
// seven files remain.
TEST(LogCopies, SameSecondCopiesAreNumberedAndOrderedNumerically) {
  TempDir dir("glog_copies");
  for (const char* name : {"a.ms_2026-12-16 10:00:00.glog", "a.ms_2026-12-16 10:00:00-2.glog",
                           "a.ms_2026-12-16 10:00:00-10.glog", "a.ms_2026-12-16 09:59:59.glog",
                           "a.ms_notes.glog", "a.ms_2026-12-16 10:00:00-01.glog", "other_2026-12-16 10:00:00.glog"})
    ASSERT_TRUE(write_file_text(dir.path(name), "x"));
  EXPECT_EQ(glog_older_copies(dir.root(), "a.ms"),
            (std::vector<std::string>{"a.ms_2026-12-16 10:00:00-10.glog", "a.ms_2026-12-16 10:00:00-2.glog",
                                      "a.ms_2026-12-16 10:00:00.glog", "a.ms_2026-12-16 09:59:59.glog"}));
}

TEST(LogNames, OnlyNamesLongerThanTheExtensionCount) {
  EXPECT_TRUE(glog_is_log_name("a.glog"));
  EXPECT_FALSE(glog_is_log_name(".glog"));
  EXPECT_FALSE(glog_is_log_name("a.GLOG"));
  EXPECT_FALSE(glog_is_log_name("a.glog.bak"));
  EXPECT_FALSE(glog_is_log_name(nullptr));
}

// The names are tried in order: the empty, the blank and the missing one are passed over,
// ../../elsewhere/gel2 is looked up as gel2.adl in the log directory, and gel3 is not used.
TEST_F(LogTest, AMissingLogStartsFromTheFirstMembersDetectionLogInTheLogDirectory) {
  ASSERT_TRUE(write_file_text(logs_.path("gel2.adl"), "Detection\tdone  \n\n"));
  ASSERT_TRUE(write_file_text(logs_.path("gel3.adl"), "third"));
  // A name with folders counts by its last part only.
  place_.detection_logs = {"", "   ", "missing", "../../elsewhere/gel2", "gel3"};
  MatchSetLog log;
  ASSERT_EQ(log.mLoad(place_), 0);
  // The tab after the 9 characters of Detection becomes 7 spaces, up to column 16, and the blanks
  // and line ends at the end are dropped.
  EXPECT_STREQ(log.mText(), "Detection       done");
  // The text is not in the experiment's own log file yet, so it counts as changed.
  EXPECT_TRUE(log.mChanged());

  place_.detection_logs = {"missing"};
  MatchSetLog empty;
  ASSERT_EQ(empty.mLoad(place_), 0);
  EXPECT_FALSE(empty.mHasText());
  EXPECT_FALSE(empty.mChanged());
}

}  // namespace

// The log panel on the headless screen.

namespace {

class LogPanelTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(104857600, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  }
  void TearDown() override {
    // The loop walks a copy of the list, so closing a report cannot upset it.
    for (CReport* r : std::vector<CReport*>(CReport::mOpenReports())) r->mCloseWindow();
    WindowTest::TearDown();
    qvm_shutdown();
  }
  // What the panel shows once its run has started, then a click on a button.
  struct Seen {
    std::string text, label;
    bool print_enabled = false;
  };
  // Must be called before mRunModal, which returns only when the panel ends. The function passed
  // on reads the panel first and clicks last, because the click ends the run; seen must outlive
  // that run.
  static void look_then_click(Seen* seen, int32_t button) {
    atest::once_running([seen, button] {
      pnl* p = atest::top_panel();
      if (pel* list = pnl_find(p, LOGPNL_TEXT))
        if (TextListRecord* r = textlist_record(list)) seen->text = r->source ? *r->source : "";
      if (pel* label = pnl_find(p, LOGPNL_LABEL)) seen->label = label->text ? label->text : "";
      if (pel* print = pnl_find(p, LOGPNL_PRINT)) seen->print_enabled = !(print->state & PEL_DISABLED);
      plat::headless::click(atest::middle_of(button));
    });
  }
  TempDir pool_{"glog_panel_pool"};
};

TEST_F(LogPanelTest, ShowsTheTextAndOkEndsTheRun) {
  MatchSetLog log;
  log.mAppend("Experiment created", 0);
  log.mAppend("3 gels", 1);
  Seen seen;
  look_then_click(&seen, LOGPNL_OK);
  MatchSetLogPanel panel("liver", &log);
  EXPECT_EQ(panel.mRunModal(0), PANEL_END_MODAL);
  EXPECT_EQ(seen.text, "Experiment created\n 3 gels\n");
  EXPECT_EQ(seen.label, "Experiment log:");
  EXPECT_TRUE(seen.print_enabled);
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

TEST_F(LogPanelTest, PrintIsOffForAnEmptyLogAndOpensTheReportOtherwise) {
  MatchSetLog empty;
  Seen seen;
  look_then_click(&seen, LOGPNL_OK);
  MatchSetLogPanel blank("liver", &empty);
  blank.mRunModal(0);
  EXPECT_FALSE(seen.print_enabled);

  MatchSetLog log;
  log.mAppend("line one", 0);
  log.mAppend("line two", 0);
  Seen printed;
  look_then_click(&printed, LOGPNL_PRINT);
  MatchSetLogPanel panel("liver", &log);
  EXPECT_EQ(panel.mRunModal(0), PANEL_END_MODAL);
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  auto* report = dynamic_cast<CTextReport*>(CReport::mOpenReports().front());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->mGetTitle(), "Experiment Log - liver");
  // The second line at level 0 brings an empty line before it, and the line end that closes the
  // text gives the empty entry at the end.
  EXPECT_EQ(report->m_lines, (std::vector<std::string>{"line one", "", "line two", ""}));
}

TEST(LogPanel, WithoutALogThePanelCannotBeMade) {
  EXPECT_THROW(MatchSetLogPanel("liver", nullptr), CTLException);
}

}  // namespace

namespace {

TEST_F(LogPanelTest, AnExperimentOutsideTheWorksetHasNoPanel) {
  MatchSet set(false);
  EXPECT_THROW(MatchSetLogPanel panel(&set), CTLException);
  EXPECT_THROW(MatchSetLogPanel panel(static_cast<const MatchSet*>(nullptr)), CTLException);
}

}  // namespace

namespace {

// An experiment item as the workset holds it.
class ExperimentItem : public Wsitem {
 public:
  explicit ExperimentItem(MatchSet* set) : Wsitem(WS_KIND_EXPERIMENT, 0, "liver", 1, 1, 1, 0), set_(set) {}
  MatchSet* mGetMatchSet() const override { return set_; }

 private:
  // Not owned: the experiment must outlive the item, so the test declares it first.
  MatchSet* set_;
};

TEST_F(LogPanelTest, AnExperimentOfTheWorksetShowsItsLogUnderItsItemsName) {
  ws_reset_state();
  // Installed before the experiment writes to its log, and taken out only after the inner block
  // has destroyed the experiment.
  match_set_log_install();
  {
    MatchSet set(false);
    set.mGetId(false, false);
    set.mLogAppend("Experiment created", 0);
    ExperimentItem item(&set);
    item.mAppendTo(ws_root_item());
    Seen seen;
    look_then_click(&seen, LOGPNL_PRINT);
    MatchSetLogPanel panel(&set);
    EXPECT_EQ(panel.mRunModal(0), PANEL_END_MODAL);
    EXPECT_EQ(seen.text, "Experiment created\n");
    ASSERT_EQ(CReport::mOpenReports().size(), 1u);
    EXPECT_EQ(CReport::mOpenReports().front()->mGetTitle(), "Experiment Log - liver");
    for (CReport* r : std::vector<CReport*>(CReport::mOpenReports())) r->mCloseWindow();
    // The item is a local object, so it must leave the workset tree before it is destroyed.
    item.mDetach();
  }
  experiment_set_log_services(nullptr);
  ws_reset_state();
}

}  // namespace
