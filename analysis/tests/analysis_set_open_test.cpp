// The analysis sets of an experiment opened and saved through its item:
// they come back after a save and a new open, the old file is kept as a
// dated copy, an unreadable file is never written over, and a failed save
// keeps the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set_file.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/tests/analysis_fixture.h"
#include "experiment/tests/mset_files_fixture.h"
#include "testing/file_text.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Name, id and spots of each set, in list order.
std::vector<std::string> listed(const AnalysisSetManager& sets) {
  std::vector<std::string> out;
  for (int i = 0; i < sets.mGetSetCount(); ++i) {
    const AnalysisSet* s = sets.mGetSet(i);
    std::string line = s->mGetName() + " " + std::to_string(s->m_setId) + ":";
    if (s->mHasSpotList())
      for (const int32_t* p = s->mGetSpotListBegin(); p != s->mGetSpotListEnd(); ++p) line += " " + std::to_string(*p);
    out.push_back(line);
  }
  return out;
}

class AnalysisSetsOpen : public MsetFilesTest {
 protected:
  void SetUp() override {
    MsetFilesTest::SetUp();
    analysis_install_services();
  }
  void TearDown() override {
    file_inject_replace_failures(0);
    analysis_uninstall_services();
    MsetFilesTest::TearDown();
  }

  static AnalysisSetManager& setsOf(Wsitem* item) {
    AnalysisSetManager* sets = aset_manager_of(item->mGetMatchSet());
    EXPECT_NE(sets, nullptr);
    return *sets;
  }

  // Two sets as the user makes them: picked spots and a union over them.
  static void addSets(AnalysisSetManager& sets) {
    ArbitraryAnalysisSet* picked = sets.mCreateArbitrarySet();
    picked->mSetName("Picked");
    for (int32_t spot : {7, 1, 4}) picked->mAddSpot(spot);
    ArbitraryAnalysisSet* more = sets.mCreateArbitrarySet();
    more->mSetName("More");
    more->mAddSpot(9);
    BooleanAnalysisSet* both = sets.mCreateBooleanSet();
    both->mSetName("Both");
    both->m_method = BooleanAnalysisSet::BOOL_UNION;
    both->m_operandIdList->mAppend(picked->m_setId);
    both->m_operandIdList->mAppend(more->m_setId);
    for (int i = 0; i < sets.mGetSetCount(); ++i) {
      sets.mGetSet(i)->m_loading = false;
      sets.mGetSet(i)->mSetModified(true);
    }
  }
};

TEST_F(AnalysisSetsOpen, SetsComeBackAfterSaveAndOpen) {
  const msfiles::Written w = write_experiment(dir_.root(), "serum", msfiles::Layout{});
  WsMsetFileItem* item = open(w.path);
  AnalysisSetManager& sets = setsOf(item);
  EXPECT_EQ(sets.mGetLoadState(), AnalysisSetManager::ASET_LOAD_DONE);
  EXPECT_EQ(sets.mBuildFilePath(), w.dataDirectory + "/serum.gasd");
  addSets(sets);
  sets.m_markMode = ASET_MARK_MASTER_ONLY;
  const std::vector<std::string> before = listed(sets);
  EXPECT_EQ(saved_text(item), "");
  EXPECT_TRUE(file_exists((w.dataDirectory + "/serum.gasd").c_str()));
  EXPECT_FALSE(sets.mIsModified());
  EXPECT_TRUE(commands.alerts.empty()) << commands.alerts.front().message;
  ws_delete_item(item);

  WsMsetFileItem* again = open(w.path);
  AnalysisSetManager& back = setsOf(again);
  EXPECT_EQ(listed(back), before);
  EXPECT_EQ(back.m_markMode, ASET_MARK_MASTER_ONLY);
  EXPECT_FALSE(back.mIsModified());
  // The window up: the union is worked out over the sets read.
  back.mWindowShown(nullptr);
  EXPECT_EQ(spots(*back.mGetSet(2)), (std::vector<int32_t>{1, 4, 7, 9}));
  EXPECT_TRUE(commands.alerts.empty());

  // A saved experiment keeps the file it replaces as a dated copy.
  const std::string first = read_file_text(w.dataDirectory + "/serum.gasd");
  back.mGetSet(0)->mSetName("Picked again");
  back.mGetSet(0)->m_loading = false;
  back.mGetSet(0)->mSetModified(true);
  EXPECT_EQ(saved_text(again), "");
  std::vector<std::string> copies;
  for (const std::string& name : namesIn(w.dataDirectory))
    if (name.rfind("serum_", 0) == 0 && isAnalysisSetFileName(name)) copies.push_back(name);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file_text(w.dataDirectory + "/" + copies[0]), first);
  for (const std::string& name : namesIn(w.dataDirectory)) EXPECT_EQ(name.find(".kept"), std::string::npos) << name;

  // Without sets the file goes at the next save.
  while (back.mHasSets()) back.mDeleteSet(back.mGetSet(0), true);
  EXPECT_EQ(saved_text(again), "");
  EXPECT_FALSE(file_exists((w.dataDirectory + "/serum.gasd").c_str()));
}

// A file that cannot be read is reported and kept: a save without sets
// leaves it, a save with sets moves it aside first.
TEST_F(AnalysisSetsOpen, AnUnreadableFileIsNeverWrittenOver) {
  const msfiles::Written w = write_experiment(dir_.root(), "serum", msfiles::Layout{});
  const std::string file = w.dataDirectory + "/serum.gasd";
  const std::string damaged = "GELVARA Analysis Set Data, cut off";
  ASSERT_TRUE(write_file_text(file, damaged));
  WsMsetFileItem* item = open(w.path);
  AnalysisSetManager& sets = setsOf(item);
  EXPECT_EQ(sets.mGetSetCount(), 0);
  // One message names the file; the file is set aside at once.
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message.rfind("'" + file + "' is damaged: ", 0), 0u) << commands.alerts[0].message;
  EXPECT_NE(commands.alerts[0].detail.find(kAsetDamagedWithout), std::string::npos) << commands.alerts[0].detail;
  EXPECT_FALSE(file_exists(file.c_str()));

  item->mGetMatchSet()->mSetChanged(true, false);
  EXPECT_EQ(saved_text(item), "");
  EXPECT_FALSE(file_exists(file.c_str()));

  addSets(sets);
  EXPECT_EQ(saved_text(item), "");
  std::vector<std::string> aside;
  for (const std::string& name : namesIn(w.dataDirectory))
    if (name.find(".unreadable") != std::string::npos) aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].rfind("serum.gasd.", 0), 0u);
  EXPECT_EQ(read_file_text(w.dataDirectory + "/" + aside[0]), damaged);
  std::unique_ptr<AnalysisSetManager> read = aset_read_file(file, item->mGetMatchSet());
  EXPECT_EQ(listed(*read), listed(sets));
}

TEST_F(AnalysisSetsOpen, AFailedSaveKeepsTheOldFile) {
  const msfiles::Written w = write_experiment(dir_.root(), "serum", msfiles::Layout{});
  const std::string file = w.dataDirectory + "/serum.gasd";
  WsMsetFileItem* item = open(w.path);
  AnalysisSetManager& sets = setsOf(item);
  addSets(sets);
  ASSERT_EQ(saved_text(item), "");
  const std::string before = read_file_text(file);
  sets.mGetSet(1)->mAddSpot(3);
  sets.mGetSet(1)->mSetModified(true);
  // The experiment file is written first; the analysis sets' file fails.
  file_inject_replace_failures(1, 1);
  EXPECT_EQ(saved_text(item), "Unable to save analysis sets.\nThe Experiment has not been saved: its files in '" +
                                  w.dataDirectory + "' are as they were.\n");
  EXPECT_EQ(read_file_text(file), before);
  EXPECT_TRUE(sets.mIsModified());
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "Unable to save analysis sets.");
  // No temporary is left beside it.
  for (const std::string& name : namesIn(w.dataDirectory)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  file_inject_replace_failures(0);
  EXPECT_EQ(saved_text(item), "");
  EXPECT_FALSE(sets.mIsModified());
}

}  // namespace
