/*
 * Chooses which object finds a gel pair's match list: the installed one, or a default that looks
 * the list up and ignores the flags.
 */
#include "matching/pair_list_services.h"

#include "matching/matching_experiment.h"

namespace {

struct PlsSlot {
  MatchingPairListServices fallback;
  MatchingPairListServices* installed = nullptr;
};

PlsSlot& pls_slot() {
  // Built at the first call, so other files' static initialisers can already use it.
  static PlsSlot slot;
  return slot;
}

}  // namespace

SpotMatchList* MatchingPairListServices::mGetPairMatchList(MatchSet* experiment, GelSpots* a, GelSpots* b,
                                                           int /*flags*/) {
  if (!a || !b) return nullptr;
  return matching_experiment_services().mGetMatchList(experiment, a, b);
}

MatchingPairListServices& matching_pair_list_services() {
  PlsSlot& s = pls_slot();
  return s.installed ? *s.installed : s.fallback;
}

void matching_set_pair_list_services(MatchingPairListServices* services) { pls_slot().installed = services; }
