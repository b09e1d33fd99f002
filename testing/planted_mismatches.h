// Mismatches planted in a matched experiment whose truth is known: the
// partners of two master spots that a member has right are swapped, as a
// slip of a hand edit would leave them. The consensus of the member's
// replicate group then finds each of those spots matched, through the
// other gels, to two master spots.
#pragma once
#include <vector>

#include "experiment/match_set.h"
#include "matching/spot_match_list.h"

namespace gvtest {

// The two master spots whose partners were swapped, -1 when the member had
// fewer than two right ones from `from` on.
struct PlantedMismatch {
  int first = -1, second = -1;
};

// truth[m] is the member spot that master spot m truly became (-1 gone).
inline PlantedMismatch plant_master_mismatch(MatchSet& experiment, int member, const std::vector<int>& truth,
                                             int from = 0) {
  PlantedMismatch planted;
  SpotMatchList* list = experiment.mGetMasterMatchList(member);
  if (!list) return planted;
  for (int m = from; m < list->mGetCount() && m < int(truth.size()); ++m) {
    if (truth[std::size_t(m)] < 0 || list->mGetMatch(m) != truth[std::size_t(m)]) continue;
    if (planted.first < 0) {
      planted.first = m;
      continue;
    }
    const int a = list->mGetMatch(planted.first), b = list->mGetMatch(m);
    list->mClearMatch(planted.first);
    list->mClearMatch(m);
    list->mSetMatch(planted.first, b, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    list->mSetMatch(m, a, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    planted.second = m;
    return planted;
  }
  return {};
}

}  // namespace gvtest
