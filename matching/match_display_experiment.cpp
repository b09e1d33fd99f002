/*
 * Answers the match tools' questions about an experiment by combining two services: the matching
 * services give gels and lists, the display services give names and windows. The helpers build on
 * each other, from the spots of a gel to the list of a member, and from there to the partner of a
 * spot or the mean offset. Gel 0 is the master and members count from 1. A missing experiment, gel
 * or list comes out as null, -1 or a zero offset, so callers test the result instead of checking
 * beforehand.
 */
#include "matching/match_display_experiment.h"

#include "detection/gel_spots.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"

namespace {

struct MdxSlot {
  MatchDisplayServices fallback;
  MatchDisplayServices* installed = nullptr;
};

// A static inside the function is built at the first call, so the services can be asked for or set
// during other static initialisation.
MdxSlot& mdx_slot() {
  static MdxSlot slot;
  return slot;
}

}  // namespace

MatchDisplayServices& match_display_services() {
  MdxSlot& s = mdx_slot();
  return s.installed ? *s.installed : s.fallback;
}

void match_set_display_services(MatchDisplayServices* services) { mdx_slot().installed = services; }

int mset_member_count(MatchSet* experiment) {
  return experiment ? matching_experiment_services().mMemberCount(experiment) : 0;
}

GelSpots* mset_master_spots(MatchSet* experiment) {
  return experiment ? matching_experiment_services().mGelSpots(experiment, 0) : nullptr;
}

GelSpots* mset_member_spots(MatchSet* experiment, int member) {
  // Keeps 0 out on purpose: callers that also accept the master handle it themselves. The upper
  // bound is inclusive.
  if (!experiment || member < 1 || member > mset_member_count(experiment)) return nullptr;
  return matching_experiment_services().mGelSpots(experiment, member);
}

SpotMatchList* mset_master_list(MatchSet* experiment, int member) {
  GelSpots* master = mset_master_spots(experiment);
  GelSpots* spots = mset_member_spots(experiment, member);
  if (!master || !spots) return nullptr;
  return matching_experiment_services().mGetMatchList(experiment, master, spots);
}

int mset_find_member_by_spots(MatchSet* experiment, const GelSpots* spots) {
  if (!experiment || !spots) return -1;
  if (spots == mset_master_spots(experiment)) return 0;
  for (int m = 1, n = mset_member_count(experiment); m <= n; ++m)
    if (mset_member_spots(experiment, m) == spots) return m;
  return -1;
}

int mset_member_spot_of_master(MatchSet* experiment, int master_spot, int member) {
  // The master is its own partner; the number is handed back without a validity check.
  if (member == 0) return master_spot;
  GelSpots* spots = mset_member_spots(experiment, member);
  SpotMatchList* list = mset_master_list(experiment, member);
  if (!spots || !list) return -1;
  int j = list->mGetMatch(master_spot);
  return spots->mIsValidSpot(j) ? j : -1;
}

int mset_master_spot_of_member(MatchSet* experiment, int member_spot, int member) {
  if (member == 0) return member_spot;
  GelSpots* master = mset_master_spots(experiment);
  SpotMatchList* list = mset_master_list(experiment, member);
  if (!master || !list) return -1;
  int i = list->mGetReverseMatch(member_spot);
  return master->mIsValidSpot(i) ? i : -1;
}

Gvrwin* mset_gel_window(MatchSet* experiment, int gel) {
  if (!experiment) return nullptr;
  if (Gvrwin* w = match_display_services().mGelWindow(experiment, gel)) return w;
  GelSpots* spots = gel == 0 ? mset_master_spots(experiment) : mset_member_spots(experiment, gel);
  return spots ? gvrwin_find_spots_window(experiment, spots) : nullptr;
}

int mset_member_of_window(MatchSet* experiment, Gvrwin* window) {
  if (!experiment || !window) return -1;
  // Gel spots shown in the window decide alone: if they are not the experiment's, the answer is -1
  // and the window list is not tried.
  if (GelSpots* shown = gsp_of_window(window)) return mset_find_member_by_spots(experiment, shown);
  for (int m = 0, n = mset_member_count(experiment); m <= n; ++m)
    if (match_display_services().mGelWindow(experiment, m) == window) return m;
  return -1;
}

GelSpots* mset_spots_of_window(MatchSet* experiment, Gvrwin* window) {
  int m = mset_member_of_window(experiment, window);
  // For a foreign window m is -1, which mset_member_spots turns into null.
  return m == 0 ? mset_master_spots(experiment) : mset_member_spots(experiment, m);
}

CRealPoint mset_map_offset(MatchSet* experiment, int member) {
  GelSpots* master = mset_master_spots(experiment);
  GelSpots* spots = mset_member_spots(experiment, member);
  SpotMatchList* list = mset_master_list(experiment, member);
  if (!master || !spots || !list) return {0, 0};
  double sx = 0, sy = 0;
  int n = 0;
  for (int j = 0; j < spots->totspots; ++j) {
    if (!spots->mIsValidSpot(j)) continue;
    int i = list->mGetReverseMatch(j);
    if (!master->mIsValidSpot(i)) continue;
    // Member minus master, so adding the result to a master position gives the member's. Pairs at
    // 108 and 100, and at 56 and 50, give offsets 8 and 6 and a mean of 7.
    sx += spots->xcrd[j] - master->xcrd[i];
    sy += spots->ycrd[j] - master->ycrd[i];
    ++n;
  }
  return n ? CRealPoint(float(sx / n), float(sy / n)) : CRealPoint(0, 0);
}
