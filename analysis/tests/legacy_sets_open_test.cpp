// An older experiment, whose sets are ".ust" files in its data directory
// and which has no set file of its own, opened from File > Open: its sets
// are read, a file that cannot be read is named in the load's message and
// the others are read, and the first save writes them into the set file,
// which the next opening reads instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/legacy_set_files.h"
#include "experiment/tests/mset_files_fixture.h"
#include "testing/file_text.h"

namespace {

// Name and spots of each set, in list order.
std::vector<std::string> legacy_listed(const AnalysisSetManager& sets) {
  std::vector<std::string> out;
  for (int i = 0; i < sets.mGetSetCount(); ++i) {
    const AnalysisSet* s = sets.mGetSet(i);
    std::string line = s->mGetName() + ":";
    if (s->mHasSpotList())
      for (const int32_t* p = s->mGetSpotListBegin(); p != s->mGetSpotListEnd(); ++p) line += " " + std::to_string(*p);
    out.push_back(line);
  }
  return out;
}

class LegacySetsOpen : public MsetFilesTest {
 protected:
  void SetUp() override {
    MsetFilesTest::SetUp();
    analysis_install_services();
  }
  void TearDown() override {
    analysis_uninstall_services();
    MsetFilesTest::TearDown();
  }
  static AnalysisSetManager* sets_of(const std::string& name) {
    Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
    EXPECT_NE(item, nullptr) << name;
    return item ? aset_manager_of(item->mGetMatchSet()) : nullptr;
  }
};

}  // namespace

TEST_F(LegacySetsOpen, AnOlderExperimentsSetsOpenFromTheFileMenu) {
  const msfiles::Written w = write_experiment(dir_.root(), "liver", msfiles::Layout{});
  const std::string data = w.dataDirectory;
  ASSERT_TRUE(write_file_text(data + "/Picked.ust",
                              "* picked by hand in the older program\r\nset type = Arbitrary\r\n"
                              "operator = no spots\r\n7;\r\n1;\r\n4;\r\n999;\r\n"));
  ASSERT_TRUE(write_file_text(data + "/Up in gel 2.ust",
                              "set type = Quantitative\r\noperand type = gels\r\nleft operand = gel01\r\n"
                              "right operand = gel02\r\noperator = > upper\r\nfold bounds = -2 3\r\n"));
  ASSERT_TRUE(write_file_text(data + "/Either.ust",
                              "set type = Boolean\r\noperator = OR\r\nleft operand = Picked\r\n"
                              "right operand = Up in gel 2\r\n"));
  ASSERT_EQ(::symlink((data + "/on a share that is gone.ust").c_str(), (data + "/Archived.ust").c_str()), 0);

  open_from_dialog(dir_.root(), {"liver.ms"});
  AnalysisSetManager* sets = sets_of("liver");
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(legacy_listed(*sets), (std::vector<std::string>{"Either:", "Picked: 7 1 4", "Up in gel 2:"}));
  const auto* up = dynamic_cast<const QuantitativeAnalysisSet*>(sets->mGetSet(2));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->m_method, QuantitativeAnalysisSet::QUANT_BELOW);
  EXPECT_EQ(up->m_operandA.mGetName(), "gel01");
  EXPECT_EQ(up->m_operandB.mGetName(), "gel02");
  const auto* either = dynamic_cast<const BooleanAnalysisSet*>(sets->mGetSet(0));
  ASSERT_NE(either, nullptr);
  EXPECT_EQ(either->mGetOperandIds(), (std::vector<int64_t>{sets->mGetSet(1)->m_setId, up->m_setId}));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to load analysis sets.");
  EXPECT_EQ(commands.alerts[0].detail,
            "Unable to open Analysis Set Archived\nSystem error: No such file or directory\n");
  EXPECT_EQ(sets->mGetLoadState(), AnalysisSetManager::ASET_LOAD_DONE);

  // A change is saved into the experiment's own set file; the older files
  // are left as they were and no longer read.
  AnalysisSet* picked = sets->mGetSet(1);
  picked->mAddSpot(9);
  picked->mSetModified(true);
  WsMsetFileItem* item = static_cast<WsMsetFileItem*>(ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0));
  EXPECT_EQ(saved_text(item), "");
  EXPECT_TRUE(file_exists((data + "/liver.gasd").c_str()));
  EXPECT_TRUE(file_exists((data + "/Picked.ust").c_str()));
  ws_delete_item(item);
  commands.alerts.clear();
  open_from_dialog(dir_.root(), {"liver.ms"});
  sets = sets_of("liver");
  ASSERT_NE(sets, nullptr);
  // The sets keep their order.
  EXPECT_EQ(legacy_listed(*sets), (std::vector<std::string>{"Either:", "Picked: 7 1 4 9", "Up in gel 2:"}));
  EXPECT_TRUE(commands.alerts.empty()) << commands.alerts.front().message;
}
