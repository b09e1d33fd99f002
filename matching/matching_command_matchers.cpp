#include "matching/matching_command_matchers.h"

// The propagation and colony matchers are not part of this build yet: the
// commands that run them change no match until they are.
int mcmd_propagate_pair(MatchSet*, GelSpots*, GelSpots*, SpotMatchList*) { return 0; }

int mcmd_propagate_all_pairs(MatchSet*) { return 0; }

int mcmd_propagate_from(MatchSet*, SpotMatchList*, GelSpots*, int, GelSpots*, int, Gvrwin*, Gvrwin*) {
  return 0;
}

int mcmd_colony_match(GelSpots*, GelSpots*, SpotMatchList*) { return -1; }
