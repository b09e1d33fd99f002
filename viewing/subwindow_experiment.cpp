/*
 * Keeps the one registered experiment model in a service slot, with a flag beside it that tells
 * callers whether a model was set or the default answers.
 */
#include "viewing/subwindow_experiment.h"

#include "window/services/service_slot.h"

namespace {

struct SubwindowExperimentState {
  ServiceSlot<SubwindowExperiment> experiment;
  bool installed = false;
};
SubwindowExperimentState g_subwindow_experiment;

}  // namespace

SubwindowExperiment& subwindow_experiment() { return g_subwindow_experiment.experiment.get(); }

void subwindow_set_experiment(SubwindowExperiment* experiment) {
  g_subwindow_experiment.experiment.set(experiment);
  // Setting null clears the flag again.
  g_subwindow_experiment.installed = experiment != nullptr;
}

bool subwindow_experiment_installed() { return g_subwindow_experiment.installed; }
