// "Match All Gels" across the members of an experiment: every gel against
// every other, by the neighbour-list matcher, on the lists that exist.
#include "detection/gel_spots.h"
#include "matching/matching_experiment.h"
#include "matching/neighbour_matcher.h"
#include "matching/spot_match_list.h"
#include "panels/progress_panel.h"
#include "shell/context_check.h"

namespace {

constexpr const char* kNmaTitle = "Match All Gels";

}  // namespace

int cmd_match_all_gels_cross(CommandRecord* command) {
  CommandContext* context = fun_check_context(command, CTX_MSET_LOADED);
  if (!context) return -1;
  MatchSet* experiment = context->mset;
  MatchingExperimentServices& gels = matching_experiment_services();
  const int members = gels.mMemberCount(experiment);
  CProgressIndicator progress(true);
  progress.mSetText(kNmaTitle);
  progress.mOpen(context->placement, false);
  NeighbourMatcher matcher;
  // There is no cancel: a pass left half done would leave its list half
  // improved, which the next run improves again.
  for (int n = 0; n <= members; ++n) {
    progress.mSetCount(n, members + 1);
    GelSpots* a = gels.mGelSpots(experiment, n);
    if (!a) continue;
    for (int m = 0; m <= members; ++m) {
      GelSpots* b = m == n ? nullptr : gels.mGelSpots(experiment, m);
      if (!b) continue;
      if (SpotMatchList* list = gels.mGetMatchList(experiment, a, b))
        matcher.mMatchGelPair(a, b, list, -1, -1, GSP_VALID, kSpotMatchScoreNeighbour);
    }
    matcher.mDropNeighbourLists(a);
  }
  progress.mClose();
  matcher.mReleaseScratch();
  return 0;
}
