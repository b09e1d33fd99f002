#include "analysis/analysis_install.h"

#include <memory>

#include "analysis/analysis_set_manager.h"
#include "analysis/cluster_by_response_panel.h"
#include "analysis/experiment_sets.h"
#include "analysis/set_annotations.h"
#include "experiment/companion_chain.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "shell/context_check.h"

namespace {

// Makes the analysis set manager of an experiment and leaves the other
// companions to the services installed before.
class AnalysisCompanionServices : public ForwardingCompanionServices {
 public:
  using ForwardingCompanionServices::ForwardingCompanionServices;
  std::unique_ptr<ExperimentAnalysisSets> mNewAnalysisSets(MatchSet* set) override {
    return std::make_unique<AnalysisSetManager>(set);
  }
};

// Saves and deletes the analysis set file; the other companions' files are
// left to the storage installed before.
class AnalysisCompanionStorage : public ForwardingCompanionStorage {
 public:
  using ForwardingCompanionStorage::ForwardingCompanionStorage;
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
};

// The commands that need a set of the current experiment ask here.
class AnalysisContext : public AnalysisContextServices {
 public:
  bool mHasAnalysisSets(MatchSet* mset) override { return aset_has_sets(mset, nullptr); }
};

struct AnalysisInstallState {
  CompanionChain<AnalysisCompanionServices, AnalysisCompanionStorage> companions;
  std::unique_ptr<AnalysisContext> context;
};

AnalysisInstallState& installState() {
  static AnalysisInstallState state;
  return state;
}

}  // namespace

void analysis_install_services() {
  AnalysisInstallState& state = installState();
  if (state.companions.mInstalled()) return;
  state.companions.mInstall();
  state.context = std::make_unique<AnalysisContext>();
  ctx_set_analysis_services(state.context.get());
  cluster_by_response_install();
  set_annotations_install();
}

void analysis_uninstall_services() {
  AnalysisInstallState& state = installState();
  if (!state.companions.mInstalled()) return;
  set_annotations_uninstall();
  state.companions.mUninstall();
  ctx_set_analysis_services(nullptr);
  state.context.reset();
}
