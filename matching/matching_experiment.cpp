/*
 * Keeps one program-wide slot, made on first use, whose lookup chooses on each call between the
 * installed services and a built-in fallback.
 */
#include "matching/matching_experiment.h"

namespace {

struct MexSlot {
  MatchingExperimentServices fallback;
  MatchingExperimentServices* installed = nullptr;
};

MexSlot& mex_slot() {
  static MexSlot slot;
  return slot;
}

}  // namespace

MatchingExperimentServices& matching_experiment_services() {
  MexSlot& s = mex_slot();
  return s.installed ? *s.installed : s.fallback;
}

void matching_set_experiment_services(MatchingExperimentServices* services) {
  mex_slot().installed = services;
}
