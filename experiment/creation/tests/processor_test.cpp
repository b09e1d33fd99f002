// The pipeline's own operations: the experiment made on disk, the members
// a step selects, the clean-up after a failed detection and the disk-space
// check, on real experiment items in the workset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set_log.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "testing/alert_answers.h"

namespace {

using msmtest::grid_spots;
using msmtest::make_spots;

class ProcessorTest : public msmtest::MatchingExperimentTest {
 protected:
  void TearDown() override {
    // The experiments' logs go through the log services, which the base
    // class takes out before it empties the workset.
    ws_reset_state();
    MatchingExperimentTest::TearDown();
  }

  // A configured experiment as the wizard leaves it: members by their
  // scans, none detected.
  std::unique_ptr<MatchSet> configured(int members) {
    auto set = std::make_unique<MatchSet>(true);
    for (int i = 1; i <= members; ++i) {
      MatchSetMember* m = set->mAppendMember(std::make_unique<MatchSetMember>(set.get()));
      m->m_name = "gel " + std::to_string(i);
      m->m_spotCount = -1;
    }
    return set;
  }
  // The experiment item as the pipeline makes it.
  WsMsetFileItem* created(MatchSet& configuredSet, const std::string& name = "Serum") {
    ExperimentProcessor processor;
    return processor.createExperimentOnDisk(name, dir_.root(), configuredSet, kExpTreeLevelGels, kFunctionCode);
  }
  // Member i of the item's experiment gets a gel spots item of n spots.
  static void give_spots(WsMsetFileItem* item, int i, int n) {
    MatchSet* set = item->mGetMatchSet();
    GelSpots* gs = make_spots(grid_spots(n), ("gel " + std::to_string(i)).c_str());
    for (int s = 0; s < n; ++s) gs->set[s] |= GSP_VALID;
    auto* spots = new WsGspFileItem(gs, GSP_SUB_IN_EXPERIMENT, gs->name, 1, 1, 1);
    spots->mAttachTo(item, false);
    set->mGetMember(i)->mSetGspItem(spots);
  }
  static int items_in_workset() { return ws_root_item()->mChildCount(); }

  static constexpr int32_t kFunctionCode = 5000;
};

TEST_F(ProcessorTest, TheExperimentIsMadeUnderTheWorksetWithItsDataFolderAndFirstLogLine) {
  std::unique_ptr<MatchSet> set = configured(2);
  const int before = items_in_workset();
  WsMsetFileItem* item = created(*set);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(items_in_workset(), before + 1);
  ASSERT_NE(item->mGetMatchSet(), nullptr);
  MatchSet& made = *item->mGetMatchSet();
  EXPECT_EQ(made.m_memberCount, 2);
  EXPECT_EQ(made.mGetMemberName(2), "gel 2");
  EXPECT_EQ(item->mGetDirectory(), dir_.root());
  EXPECT_TRUE(file_is_directory(made.m_dataDirectory.c_str())) << made.m_dataDirectory;
  EXPECT_NE(made.m_msetId, 0);
  EXPECT_TRUE(made.m_log && std::string(made.m_log->mText()).find("Create Experiment on disk: 2 gels") != std::string::npos);
}

TEST_F(ProcessorTest, ALongNameIsCutTo66CharactersAndUnsafeNamesAreRefusedLeavingNothing) {
  std::unique_ptr<MatchSet> set = configured(1);
  const std::string longName(70, 'n');
  WsMsetFileItem* item = created(*set, longName);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->mName(), std::string(66, 'n'));
  EXPECT_NE(std::string(item->mGetMatchSet()->m_log->mText()).find("Create Experiment on disk: 1 gel\n"), std::string::npos);

  const int before = items_in_workset();
  for (const std::string& name : std::vector<std::string>{"../outside", "a/b", ".hidden", "tab\tname", ""}) {
    try {
      created(*set, name);
      ADD_FAILURE() << "'" << name << "' was taken";
    } catch (const CTLException& e) {
      EXPECT_NE(std::string(e.text()).find("may not be used"), std::string::npos) << e.text();
    }
    EXPECT_EQ(items_in_workset(), before) << name;
  }
}

TEST_F(ProcessorTest, ADataFolderThatCannotBeMadeFailsNamingItAndLeavesNoItem) {
  std::unique_ptr<MatchSet> set = configured(1);
  // A file where the experiment's folder would be.
  const std::string blocker = dir_.root() + "/plain file";
  std::ofstream(blocker) << "x";
  const int before = items_in_workset();
  ExperimentProcessor processor;
  try {
    processor.createExperimentOnDisk("Serum", blocker, *set, kExpTreeLevelGels, kFunctionCode);
    ADD_FAILURE() << "made inside a file";
  } catch (const CTLException& e) {
    EXPECT_EQ(std::string(e.text()).rfind("Failed to create directory: " + blocker, 0), 0u) << e.text();
  }
  EXPECT_EQ(items_in_workset(), before);
}

TEST_F(ProcessorTest, MembersAreSelectedAllUndetectedOrUnmatched) {
  std::unique_ptr<MatchSet> set = configured(3);
  WsMsetFileItem* item = created(*set);
  MatchSet& made = *item->mGetMatchSet();
  for (int i = 1; i <= 3; ++i) give_spots(item, i, 12);
  made.mGetMember(2)->m_spotCount = 12;
  // Member 1 matched; the master made from member 3's spots.
  made.mMakeMasterFromMember(3);
  SpotMatchList* list = made.mGetOrCreateMasterMatchList(made.mGetMemberGelSpots(1), SPOT_MATCH_LIST_CREATE);
  ASSERT_NE(list, nullptr);
  list->mSetMatch(0, 0, 1, 0);
  const struct {
    int mode;
    std::vector<int16_t> members;
  } cases[] = {{EXP_SELECT_ALL, {1, 2, 3}},
               {EXP_SELECT_UNDETECTED, {1, 3}},
               {EXP_SELECT_UNMATCHED, {2, 3}},
               {7, {}}};
  for (const auto& c : cases) EXPECT_EQ(ExperimentProcessor::selectMembers(made, c.mode), c.members) << c.mode;
}

TEST_F(ProcessorTest, UndetectedMembersAreDroppedAndTheRestRenumbered) {
  std::unique_ptr<MatchSet> set = configured(4);
  WsMsetFileItem* item = created(*set);
  give_spots(item, 1, 10);
  give_spots(item, 3, 7);
  ExperimentProcessor processor;
  ASSERT_EQ(processor.dropUndetectedMembers(item), item);
  MatchSet& made = *item->mGetMatchSet();
  ASSERT_EQ(made.m_memberCount, 2);
  EXPECT_EQ(made.mGetMemberName(1), "gel 1");
  EXPECT_EQ(made.mGetMemberName(2), "gel 3");
  EXPECT_EQ(made.mGetMember(2)->m_midx, 2);
  // The spot counts of members whose detection had not been counted.
  EXPECT_EQ(made.mGetMemberSpotCount(1), 10);
  EXPECT_EQ(made.mGetMemberSpotCount(2), 7);

  std::unique_ptr<MatchSet> none = configured(2);
  const int before = items_in_workset();
  WsMsetFileItem* empty = created(*none, "Nothing detected");
  EXPECT_EQ(processor.dropUndetectedMembers(empty), nullptr);
  EXPECT_EQ(items_in_workset(), before);
}

TEST_F(ProcessorTest, TheDiskSpaceCheckCountsScansOutsideTheDataFolderBeyondFourGigabytes) {
  ExperimentConfiguration configuration(false);
  configuration.directory = dir_.root();
  MatchSet& set = *configuration.experiment;
  set.m_dataDirectory = dir_.root() + "/_Serum Data";
  ASSERT_EQ(::mkdir(set.m_dataDirectory.c_str(), 0700), 0);
  // A sparse scan as large as the free space: copying it needs 2.5 times
  // that, more than 4 GB on any disk that can hold the test.
  const double free_bytes = disk_free_bytes(dir_.root().c_str());
  ASSERT_GT(free_bytes, 0);
  MatchSetMember* m = set.mAppendMember(std::make_unique<MatchSetMember>(&set));
  m->m_name = "big";
  m->m_SCNpathname = set.m_dataDirectory + "/big.tif";
  ASSERT_EQ(::truncate((std::ofstream(m->m_SCNpathname), m->m_SCNpathname.c_str()), off_t(free_bytes)), 0);
  // Already in the data folder: nothing to copy.
  EXPECT_TRUE(ExperimentProcessor::checkDiskSpace(configuration, nullptr, false));

  const std::string outside = dir_.root() + "/big.tif";
  ASSERT_EQ(::rename(m->m_SCNpathname.c_str(), outside.c_str()), 0);
  m->m_SCNpathname = outside;
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_FALSE(ExperimentProcessor::checkDiskSpace(configuration, nullptr, true));
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  const std::string& text = alert_answers::shown()[0];
  EXPECT_EQ(text.rfind("Not enough disk space available\nExperiment path: " + dir_.root() + "\n\nRequired at least ", 0),
            0u)
      << text;
  EXPECT_NE(text.find("MB\n\nPlease remove some files from that drive."), std::string::npos) << text;
}

}  // namespace
