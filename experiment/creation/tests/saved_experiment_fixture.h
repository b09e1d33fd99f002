// Saved experiments of seeded gels for the tests that edit and re-process
// them inside the program: the gels as TIFF files (a master and four
// members), experiments made of them by the pipeline, and their reopening
// with a window, as the user has them.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "testing/experiment_gels.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"

namespace gvtest {

// The command that makes experiments of experiments.
constexpr int32_t kSavedCompareCode = 5001;

inline std::vector<ExperimentSpotRow> rows_of_gels(const std::vector<ExperimentSpotRow>& rows, int from, int to) {
  std::vector<ExperimentSpotRow> kept;
  for (const ExperimentSpotRow& r : rows)
    if (r.gel >= from && r.gel <= to) kept.push_back(r);
  return kept;
}

inline std::string joined(const std::vector<std::string>& alerts) {
  std::string all;
  for (const std::string& a : alerts) all += a + "\n";
  return all;
}

class SavedExperimentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gvtest::ExperimentGelsOptions options;
    options.width = 400, options.height = 450;
    options.members = 4;
    options.seed = 7;
    files_ = gvtest::writeExperimentGelTiffs(gvtest::makeExperimentGels(options), dir_.root());
    ASSERT_FALSE(files_.empty());
    lab_ = dir_.mkdir("lab");
  }

  // A saved experiment of the images, its master made from the first.
  bool make_saved(const std::string& name, const std::vector<std::string>& images) {
    ExperimentRunRequest request;
    request.images = images;
    request.directory = lab_;
    request.name = name;
    const ExperimentRunResult result = experiment_run(request, images);
    EXPECT_EQ(result.processed, EXP_PROCESS_DONE) << result.error << "\n" << result.log;
    return result.saved;
  }
  WsMsetFileItem* open_saved(const std::string& name) {
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, lab_.c_str(), (name + ".ms").c_str(), MSET_OPEN_QUIET);
    if (!item) return nullptr;
    item->mAttachToRoot(false);
    item->mLoadData();
    // Shown as the user has it: the window holds the experiment.
    item->mGetMatchSet()->mShowWindow(nullptr, kMswinClaimKind);
    return item;
  }
  static void append_scan(MatchSet& experiment, const std::string& image) {
    auto member = std::make_unique<MatchSetMember>(&experiment);
    member->mSetScanPath(image);
    member->m_name = std::filesystem::path(image).stem().string();
    member->m_spotCount = -1;
    experiment.mAppendMember(std::move(member));
  }
  // A component experiment as the higher-level wizard's member page adds it.
  static void append_component(MatchSet& experiment, const std::string& path) {
    std::unique_ptr<MatchSet> child = mset_load_file(path.c_str(), false);
    ASSERT_TRUE(child && child->m_master);
    MatchSetMember* member = experiment.mAddMember(-1);
    member->m_name = std::filesystem::path(path).stem().string();
    member->mSetChildPath(path, 0);
    member->m_spotCount = -1;
    member->mReadGspIdFromFile(child->m_master->mGetGspPath());
    member->m_childTreeLevel = child->m_treelevel;
  }

  // An experiment of the saved experiments (in the lab, by name), its master
  // made from the first one's, as the compare command makes it; the
  // processor's answer, and the item in *item.
  int make_higher_level(const std::string& name, const std::vector<std::string>& components, WsMsetFileItem** item) {
    ExperimentConfiguration configuration(true);
    configuration.name = name;
    configuration.directory = lab_;
    configuration.auto_select_master = false;
    configuration.master_index = 1;
    for (const std::string& c : components) append_component(*configuration.experiment, lab_ + "/" + c + ".ms");
    ExperimentProcessor processor;
    const int created = processor.createHigherLevelExperiment(configuration, kSavedCompareCode);
    *item = processor.mItem();
    return created;
  }

  TempDir dir_;
  std::vector<std::string> files_;
  std::string lab_;
};

}  // namespace gvtest
