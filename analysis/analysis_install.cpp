#include "analysis/analysis_install.h"

#include <memory>

#include "analysis/analysis_set_manager.h"
#include "experiment/match_set.h"

namespace {

// Makes the analysis set manager of an experiment and leaves the other
// companions to the services installed before.
class AnalysisCompanionServices : public ExperimentCompanionServices {
 public:
  explicit AnalysisCompanionServices(ExperimentCompanionServices* next) : m_next(next) {}

  std::unique_ptr<ExperimentAnnotationStore> mNewAnnotationStore(MatchSet* set) override {
    return m_next ? m_next->mNewAnnotationStore(set) : ExperimentCompanionServices::mNewAnnotationStore(set);
  }
  std::unique_ptr<ExperimentAnalysisSets> mNewAnalysisSets(MatchSet* set) override {
    return std::make_unique<AnalysisSetManager>(set);
  }
  std::unique_ptr<ExperimentSampleDatabase> mNewSampleDatabase(MatchSet* set) override {
    return m_next ? m_next->mNewSampleDatabase(set) : ExperimentCompanionServices::mNewSampleDatabase(set);
  }

  ExperimentCompanionServices* m_next;
};

struct AnalysisInstallState {
  std::unique_ptr<AnalysisCompanionServices> companions;
  ExperimentCompanionServices* previous = nullptr;
};

AnalysisInstallState& installState() {
  static AnalysisInstallState state;
  return state;
}

}  // namespace

void analysis_install_services() {
  AnalysisInstallState& state = installState();
  if (state.companions) return;
  ExperimentCompanionServices* previous = &experiment_companion_services();
  state.previous = previous;
  state.companions = std::make_unique<AnalysisCompanionServices>(previous);
  experiment_set_companion_services(state.companions.get());
}

void analysis_uninstall_services() {
  AnalysisInstallState& state = installState();
  if (!state.companions) return;
  // What was installed before (the slot's own default included) comes back.
  experiment_set_companion_services(state.previous);
  state.companions.reset();
  state.previous = nullptr;
}
