// How the matchers get the list of a gel pair of an experiment, made when it
// is missing (propagation from landmarks makes the lists of every pair it
// runs on). The experiment installs its own at start-up; the default looks
// the list up through the matching's experiment services and makes none.
// One object per slot; null restores the default, the caller keeps
// ownership.
#pragma once

class GelSpots;
class MatchSet;
class SpotMatchList;

class MatchingPairListServices {
 public:
  virtual ~MatchingPairListServices() = default;
  // The list of the ordered pair (A first), or null; with
  // SPOT_MATCH_LIST_CREATE in the flags it is made when missing (null only
  // when a gel is missing or the experiment has no list manager).
  virtual SpotMatchList* mGetPairMatchList(MatchSet* experiment, GelSpots* a, GelSpots* b, int flags);
};

MatchingPairListServices& matching_pair_list_services();
void matching_set_pair_list_services(MatchingPairListServices* services);
