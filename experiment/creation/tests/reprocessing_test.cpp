// The pipeline's steps on saved experiments, run inside the program on the
// headless screen on seeded gels: new gels detected and matched into an
// experiment that exists (its other members' matches untouched, and what
// is saved read back the same), the fall-back of a matching settings name
// that is gone, and experiments of experiments made from two saved
// experiments that share their master gel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "experiment/member_gel.h"
#include "matching/spot_match_list.h"
#include "experiment/creation/tests/saved_experiment_fixture.h"
#include "workset/items/wsitem.h"

namespace {

// Handed to rematchMembers by both tests that match again; no assertion here looks at its value.
constexpr int32_t kEditCode = 5002;

using Reprocessing = gvtest::SavedExperimentTest;
using gvtest::joined;
using gvtest::rows_of_gels;

// The lambda works on the experiment and copies what it finds into the strings and numbers
// declared first, because the items are closed by the time the expectations run. Each early return
// has a number of its own, so a failing run.result tells which step stopped: 1 the making, 2 the
// first opening, 3 the reopening.
TEST_F(Reprocessing, NewGelsAreDetectedAndMatchedLeavingTheOtherMembersAndReadBackTheSame) {
  std::string log, before, after, saved, reopened;
  int detected = -1, matched = -1, again = -1;
  std::vector<int> counts;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("base", {files_[0], files_[1]})) return 1;
    WsMsetFileItem* item = open_saved("base");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    // The same bounds are used again for `after`, so the two texts cover the same gels and are
    // equal only if the rows of the gels already there did not change.
    before = experiment_spot_rows_csv(rows_of_gels(experiment_spot_rows(experiment, files_), 0, 2));
    // The two scans become members 3 and 4, behind the two saved ones. The log lines expected
    // below pair these numbers with the names 'member2' and 'member3', one lower.
    append_scan(experiment, files_[2]);
    append_scan(experiment, files_[3]);
    ExperimentProcessor processor;
    detected = processor.detectNewMembers(experiment, DetectionParameters(), kExpRunDefaultParameterName);
    // Counted between detection and matching, so the numbers show what detection alone left.
    // Members count from 1; index 0 is the master.
    for (int i = 1; i <= experiment.m_memberCount; ++i) counts.push_back(experiment.mGetMemberSpotCount(i));
    matched = processor.rematchMembers(experiment, kEditCode);
    // Nothing is left to do a second time.
    again = processor.detectNewMembers(experiment, DetectionParameters(), kExpRunDefaultParameterName);
    // Read after the second detection as well, so a repeat that altered the first gels would also
    // show in `after`.
    const std::vector<ExperimentSpotRow> rows = experiment_spot_rows(experiment, files_);
    after = experiment_spot_rows_csv(rows_of_gels(rows, 0, 2));
    saved = experiment_spot_rows_csv(rows);
    log = experiment.m_log ? experiment.m_log->mText() : "";
    // `saved` was taken from memory before this call; comparing it with the rows of the reopened
    // experiment therefore covers both the writing and the reading.
    item->mSave();
    ws_close_item(item, false);
    WsMsetFileItem* back = open_saved("base");
    if (!back) return 3;
    reopened = experiment_spot_rows_csv(experiment_spot_rows(*back->mGetMatchSet(), files_));
    ws_close_item(back, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(joined(run.alerts), "");
  EXPECT_EQ(detected, EXP_PROCESS_DONE);
  EXPECT_EQ(matched, EXP_PROCESS_DONE);
  EXPECT_EQ(again, EXP_PROCESS_DONE);
  ASSERT_EQ(counts.size(), 4u);
  for (int c : counts) EXPECT_GT(c, 30);
  EXPECT_EQ(after, before);
  EXPECT_EQ(reopened, saved);
  // The new gels' own blocks, and their matching with the settings named.
  for (const char* line : {"Detect member 3: 'member2'", "Detect member 4: 'member3'", "Matching member2",
                           "Matching member3", "Using param file 'Automatch Settings'"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Matches of the new members to the master were found.
  int newMatched = 0;
  // The newline in front ties the number to the start of a row; a bare "3," would also match
  // inside other fields or in "13,".
  for (const std::string& gel : {std::string("\n3,"), std::string("\n4,")}) {
    std::size_t at = 0;
    while ((at = saved.find(gel, at)) != std::string::npos) {
      // The search starts one past `at`, which is itself a newline. In "\n3,a\n3,b\n" the first
      // row starts at 0 and ends at 4, and going on from 4 finds the second row, whose leading
      // newline is that same character. On a last row without a newline `end` is npos, which ends
      // the loop.
      const std::size_t end = saved.find('\n', at + 1);
      // A row holding -1 followed by empty fields counts as unmatched; every other row of the gel
      // adds one.
      if (saved.substr(at, end - at).find(",-1,,,") == std::string::npos) ++newMatched;
      at = end;
    }
  }
  // The sum over both new gels, not a minimum for each.
  EXPECT_GT(newMatched, 80) << saved.substr(0, 2000);
}

TEST_F(Reprocessing, ASettingsNameThatIsGoneFallsBackToAutomatchSettings) {
  std::string log;
  int matched = -1;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("gone", {files_[0], files_[1], files_[2]})) return 1;
    WsMsetFileItem* item = open_saved("gone");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    // Member 3 lost its matches; the lists name settings that were removed.
    for (int i = 1; i <= experiment.m_memberCount; ++i)
      if (SpotMatchList* list = experiment.mGetMasterMatchList(i)) list->mSetMatchSettingsName("Removed Settings");
    // Only member 3 loses its matches, though all lists got the missing name. Its gel is called
    // 'member2' in the log, the block looked for below.
    if (SpotMatchList* list = experiment.mGetMasterMatchList(3))
      for (int i = 0; i < list->mGetCount(); ++i) list->mClearMatch(i);
    ExperimentProcessor processor;
    matched = processor.rematchMembers(experiment, kEditCode);
    log = experiment.m_log ? experiment.m_log->mText() : "";
    // Closed without mSave, as the test needs only the log text copied above.
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(matched, EXP_PROCESS_DONE);
  // The last such block is the one wanted, since making the experiment may have logged one too.
  // Searching for the settings from there keeps an earlier mention from passing the test.
  const std::size_t block = log.rfind("Matching member2");
  ASSERT_NE(block, std::string::npos) << log;
  EXPECT_NE(log.find("Using param file 'Automatch Settings'", block), std::string::npos) << log;
}

// Both experiments list files_[0] first, which gives them the master gel in common; their second
// gels differ.
TEST_F(Reprocessing, TwoExperimentsWithACommonMasterGelMakeAHigherLevelExperiment) {
  int created = -1, level = -1, members = -1, masterMatches = -1;
  bool masterMade = false, fileSaved = false;
  std::string log;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("first", {files_[0], files_[1]})) return 1;
    if (!make_saved("second", {files_[0], files_[2]})) return 2;
    WsMsetFileItem* item = nullptr;
    created = make_higher_level("both", {"first", "second"}, &item);
    if (!item) return 3;
    MatchSet& experiment = *item->mGetMatchSet();
    level = experiment.m_treelevel;
    members = experiment.m_memberCount;
    masterMade = experiment.m_master != nullptr;
    // The second component's master against the new master: the same gel.
    masterMatches = 0;
    if (const GelSpots* gs = experiment.mGetGelSpots(2))
      for (int s = 0; s < gs->totspots; ++s)
        if (gs->mIsValidSpot(s) && experiment.mMasterSpotOfMemberSpot(2, s) >= 0) ++masterMatches;
    log = experiment.m_log ? experiment.m_log->mText() : "";
    fileSaved = std::filesystem::exists(lab_ + "/both.hms");
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_EQ(joined(run.alerts), "");
  EXPECT_EQ(created, EXP_PROCESS_DONE);
  // Both components are experiments of plain gels, level 1 each, so the new one is 1 + 1 = 2.
  EXPECT_EQ(level, 2);
  EXPECT_EQ(members, 2);
  EXPECT_TRUE(masterMade);
  EXPECT_TRUE(fileSaved);
  EXPECT_GT(masterMatches, 40);
  EXPECT_NE(log.find("Create Experiment on disk: 2 gels"), std::string::npos) << log;
  EXPECT_NE(log.find("Matching:"), std::string::npos) << log;
  // Not the gel pipeline's road.
  EXPECT_EQ(log.find("Experiment: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Processing time"), std::string::npos) << log;
}

// The experiment services as the other experiment tests have them.
using TreeLevel = msmtest::MatchingExperimentTest;

// Covers the rule without saving or processing: no components or only gels give 0 + 1 = 1, and {0,
// 3} gives 3 + 1 = 4, the gel not counting.
TEST_F(TreeLevel, IsOneMoreThanTheHighestComponent) {
  const struct {
    std::vector<int> components;  // 0: a member gel
    int level;
  } cases[] = {{{}, 1}, {{0, 0}, 1}, {{1, 1}, 2}, {{1, 2}, 3}, {{0, 3}, 4}};
  for (const auto& c : cases) {
    MatchSet experiment(false);
    for (int component : c.components) {
      MatchSetMember* m = experiment.mAppendMember(std::make_unique<MatchSetMember>(&experiment));
      // A 0 leaves the member as appended, without a child path. For the others the level is set
      // by hand beside the path; the test makes no file there.
      if (component) {
        m->mSetChildPath("/lab/c" + std::to_string(component) + ".ms", 0);
        m->m_childTreeLevel = component;
      }
    }
    EXPECT_EQ(ExperimentProcessor::computeTreeLevel(experiment), c.level) << c.components.size();
  }
}

}  // namespace
