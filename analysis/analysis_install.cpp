#include "analysis/analysis_install.h"

#include <memory>

#include "analysis/analysis_set_manager.h"
#include "analysis/cluster_by_response_panel.h"
#include "analysis/experiment_sets.h"
#include "analysis/set_annotations.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "shell/context_check.h"

namespace {

// Makes the analysis set manager of an experiment and leaves the other
// companions to the services installed before.
class AnalysisCompanionServices : public ExperimentCompanionServices {
 public:
  explicit AnalysisCompanionServices(ExperimentCompanionServices* next) : m_next(next) {}

  std::unique_ptr<ExperimentAnnotationStore> mNewAnnotationStore(MatchSet* set) override {
    return m_next->mNewAnnotationStore(set);
  }
  std::unique_ptr<ExperimentAnalysisSets> mNewAnalysisSets(MatchSet* set) override {
    return std::make_unique<AnalysisSetManager>(set);
  }
  std::unique_ptr<ExperimentSampleDatabase> mNewSampleDatabase(MatchSet* set) override {
    return m_next->mNewSampleDatabase(set);
  }

  ExperimentCompanionServices* m_next;
};

// Saves and deletes the analysis set file; the other companions' files are
// left to the storage installed before.
class AnalysisCompanionStorage : public ExperimentCompanionStorage {
 public:
  explicit AnalysisCompanionStorage(ExperimentCompanionStorage* next) : m_next(next) {}

  int mSaveAnnotations(MatchSet& set) override { return m_next->mSaveAnnotations(set); }
  int mSaveAnalysisSets(MatchSet& set) override {
    AnalysisSetManager* manager = aset_manager_of(&set);
    return manager ? manager->mSave() : m_next->mSaveAnalysisSets(set);
  }
  bool mAnalysisSetsLoaded(const MatchSet& set) override {
    AnalysisSetManager* manager = aset_manager_of(const_cast<MatchSet*>(&set));
    if (!manager) return m_next->mAnalysisSetsLoaded(set);
    // A file that could not be read stays until a save moves it aside.
    return manager->mGetLoadState() != AnalysisSetManager::ASET_LOAD_FAILED;
  }
  void mDeleteAnalysisSetFile(MatchSet& set) override {
    if (AnalysisSetManager* manager = aset_manager_of(&set)) manager->mDeleteFile();
    else m_next->mDeleteAnalysisSetFile(set);
  }
  bool mHasQuanConfigs(const MatchSet& set) override { return m_next->mHasQuanConfigs(set); }
  int mSaveQuanConfigs(MatchSet& set) override { return m_next->mSaveQuanConfigs(set); }
  int mLoadQuanConfigs(MatchSet& set) override { return m_next->mLoadQuanConfigs(set); }
  int mWriteSampleDatabase(const ExperimentSampleDatabase& database, const std::string& item_name,
                           const std::string& data_directory) override {
    return m_next->mWriteSampleDatabase(database, item_name, data_directory);
  }
  std::unique_ptr<ExperimentSampleDatabase> mReadSampleDatabase(const std::string& item_name,
                                                                const std::string& data_directory) override {
    return m_next->mReadSampleDatabase(item_name, data_directory);
  }

  ExperimentCompanionStorage* m_next;
};

// The commands that need a set of the current experiment ask here.
class AnalysisContext : public AnalysisContextServices {
 public:
  bool mHasAnalysisSets(MatchSet* mset) override { return aset_has_sets(mset, nullptr); }
};

struct AnalysisInstallState {
  std::unique_ptr<AnalysisCompanionServices> companions;
  std::unique_ptr<AnalysisCompanionStorage> storage;
  std::unique_ptr<AnalysisContext> context;
  ExperimentCompanionServices* previousCompanions = nullptr;
  ExperimentCompanionStorage* previousStorage = nullptr;
};

AnalysisInstallState& installState() {
  static AnalysisInstallState state;
  return state;
}

}  // namespace

void analysis_install_services() {
  AnalysisInstallState& state = installState();
  if (state.companions) return;
  state.previousCompanions = &experiment_companion_services();
  state.previousStorage = &experiment_companion_storage();
  state.companions = std::make_unique<AnalysisCompanionServices>(state.previousCompanions);
  state.storage = std::make_unique<AnalysisCompanionStorage>(state.previousStorage);
  state.context = std::make_unique<AnalysisContext>();
  experiment_set_companion_services(state.companions.get());
  experiment_set_companion_storage(state.storage.get());
  ctx_set_analysis_services(state.context.get());
  cluster_by_response_install();
  set_annotations_install();
}

void analysis_uninstall_services() {
  AnalysisInstallState& state = installState();
  if (!state.companions) return;
  set_annotations_uninstall();
  // What was installed before (the slots' own defaults included) comes back.
  experiment_set_companion_services(nullptr);
  experiment_set_companion_storage(nullptr);
  if (state.previousCompanions != &experiment_companion_services())
    experiment_set_companion_services(state.previousCompanions);
  if (state.previousStorage != &experiment_companion_storage())
    experiment_set_companion_storage(state.previousStorage);
  ctx_set_analysis_services(nullptr);
  state.companions.reset();
  state.storage.reset();
  state.context.reset();
  state.previousCompanions = nullptr;
  state.previousStorage = nullptr;
}
