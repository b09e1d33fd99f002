// Matching the members against the master: crossing the landmarks of the
// members, one member by its method, and every member. The classic method
// grows matches from the landmarks by propagation and refines them with
// three neighbour-list passes; the point-pattern method is the matching
// tools' driver, asked for through the experiment's services.
#include <cstdio>
#include <memory>

#include "detection/busy_cursor.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/neighbour_matcher.h"
#include "matching/propagation_matcher.h"
#include "matching/spot_match_list.h"
#include "panels/progress_panel.h"
#include "window/commands/app_flags.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"

namespace {

// The landmarks a member needs for the classic method.
constexpr int kMsrMinLandmarks = 2;
// The neighbour-list passes after propagation, with their arguments: the
// matcher's own pass count and change threshold, valid spots, and the
// rank of its matches.
constexpr int kMsrNeighbourCalls = 3;
constexpr int kMsrNeighbourPasses = -1;
constexpr int kMsrNeighbourThreshold = -1;
constexpr uint32_t kMsrNeighbourMask = GSP_VALID;  // 1024
constexpr int kMsrNeighbourScore = kSpotMatchScoreNeighbour;  // 3
// The bit of the global flag word that shows the crossing's counts.
constexpr uint32_t kMsrDebugCrossing = APP_BETA_TEST;  // 0x200

constexpr const char* kMsrUnableToMatchGel = "Unable to match gel.";
constexpr const char* kMsrUnableToMatchAll = "Unable to match all gels.";
constexpr const char* kMsrLandmarkDetail =
    "You must landmark at least two spots\nwhich are present in all members.";
constexpr const char* kMsrNoDriverDetail =
    "The point-pattern matcher is not available;\nno matches were changed.";
constexpr const char* kMsrMatchAllTitle = "Match All Gels";
constexpr const char* kMsrUpdateAllTitle = "Update Matching For All Gels";

void msr_alert(const char* text, const char* detail) {
  app_commands().mAlert(ALERT_ALERT, text, detail, nullptr);
}

// Propagation from the landmarks, then the neighbour passes, on one list.
void msr_classic_match(PropagationMatcher& propagation, NeighbourMatcher& neighbours, GelSpots* master,
                       GelSpots* member, SpotMatchList* list) {
  propagation.mPropagatePair(master, member, list);
  for (int call = 0; call < kMsrNeighbourCalls; ++call)
    neighbours.mMatchGelPair(master, member, list, kMsrNeighbourPasses, kMsrNeighbourThreshold, kMsrNeighbourMask,
                             kMsrNeighbourScore);
}

// The progress of matching members one by one.
class MsrProgress {
 public:
  MsrProgress(const PlacementDesc* placement, bool update) : m_indicator(true) {
    m_indicator.mSetText(update ? kMsrUpdateAllTitle : kMsrMatchAllTitle);
    m_indicator.mOpen(placement, false);
  }
  ~MsrProgress() { m_indicator.mClose(); }
  MsrProgress(const MsrProgress&) = delete;
  MsrProgress& operator=(const MsrProgress&) = delete;
  // Member j of n done.
  void mAdvance(int j, int n) { m_indicator.mSetCount(j - 1, n > 1 ? n - 1 : 1); }

 private:
  CProgressIndicator m_indicator;
};

}  // namespace

int MatchSet::cross_mtl(int minimumLandmarks) {
  GelSpots* master = mGetGelSpots(0);
  if (!master) return 0;
  const int n = mUsedMemberCount();
  for (int i = 1; i <= n; ++i) {
    GelSpots* gi = mGetGelSpots(i);
    if (!gi) continue;
    SpotMatchList* toI = mGetOrCreateMasterMatchList(gi, SPOT_MATCH_LIST_CREATE);
    if (!toI) continue;
    if (!mIsCopiedMember(i) && mCountLandmarks(i) < minimumLandmarks) return -1;
    if (SpotMatchList* back = mGetMatchListEx(gi, master, SPOT_MATCH_LIST_CROSSED_LANDMARKS)) {
      for (int j = 0; j < master->totspots; ++j)
        if (toI->mIsLandmark(j) && toI->mGetMatch(j) >= 0)
          back->mSetMatch(toI->mGetMatch(j), j, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    }
    for (int j = 1; j <= n; ++j) {
      GelSpots* gj = j == i ? nullptr : mGetGelSpots(j);
      SpotMatchList* toJ = gj ? mGetMasterMatchList(j) : nullptr;
      if (!toJ) continue;
      SpotMatchList* cross = mGetMatchListEx(gi, gj, SPOT_MATCH_LIST_CROSSED_LANDMARKS);
      if (!cross) continue;
      int count = 0;
      for (int k = 0; k < master->totspots; ++k) {
        if (!toI->mIsLandmark(k) || !toJ->mIsLandmark(k)) continue;
        const int d = toI->mGetMatch(k), e = toJ->mGetMatch(k);
        if (d < 0 || e < 0) continue;
        cross->mSetMatch(d, e, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
        ++count;
      }
      if (app_flags_test(kMsrDebugCrossing)) skel_msgf("cross_mtl %d -> %d: %d landmarks", i, j, count);
    }
  }
  return 0;
}

bool MatchSet::matchGel(GelSpots* spots, bool update, bool quiet) {
  const int member = mFindMemberBySpots(spots);
  MatchSetMember* m = member >= 1 ? mGetMember(member) : nullptr;
  GelSpots* master = mGetGelSpots(0);
  if (!m || m->m_matchingMethod == MEMBER_NOT_MATCHED || !master || master->totspots <= 0) return false;
  skel_msg("Matching gel...please wait.");
  GspBusyScope busy;
  switch (m->m_matchingMethod) {
    case MEMBER_MATCHED_POINT_PATTERN: {
      std::unique_ptr<ExperimentMatchDriver> driver = experiment_matching_tools_services().mNewMatchDriver();
      if (!driver) {
        // Nothing is changed: the lists stay as the last matching left them.
        if (!quiet) msr_alert(kMsrUnableToMatchGel, kMsrNoDriverDetail);
        skel_clear_msg();
        return false;
      }
      if (update)
        driver->mUpdateMemberSafe(this, member);
      else
        driver->mMatchMemberSafe(this, member, !quiet, quiet);
      return true;
    }
    case MEMBER_MATCHED_CLASSIC: {
      if (!update && (!mGetMasterMatchList(member) || mCountLandmarks(member) < kMsrMinLandmarks)) {
        if (!quiet) msr_alert(kMsrUnableToMatchGel, kMsrLandmarkDetail);
        skel_clear_msg();
        return false;
      }
      if (!update) mClearAutomaticMatches(spots);
      SpotMatchList* list = mGetOrCreateMasterMatchList(spots, SPOT_MATCH_LIST_CREATE);
      if (!list) return false;
      PropagationMatcher propagation(this);
      NeighbourMatcher neighbours;
      msr_classic_match(propagation, neighbours, master, spots, list);
      neighbours.mReleaseScratch();
      mSetChanged(true, true);
      if (!update) m->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
      skel_clear_msg();
      return true;
    }
    default:
      // A method this program does not know matches nothing.
      return true;
  }
}

void MatchSet::mMatchAllGels(bool update, int method, bool quiet) {
  GelSpots* master = mGetGelSpots(0);
  if (!master || master->totspots <= 0) return;
  skel_msg("Matching all gels, please wait");
  const int n = mUsedMemberCount();
  // The first member that is no copy and has a method sets the method of
  // the members without one; the walk matches the copies on its way.
  int common = MEMBER_NOT_MATCHED, from = n + 1;
  for (int j = 1; j <= n; ++j) {
    MatchSetMember* m = mGetMember(j);
    if (!m) continue;
    common = m->m_matchingMethod;
    if (!mMatchCopiedMember(j) && m->m_matchingMethod != MEMBER_NOT_MATCHED) {
      from = j;
      break;
    }
  }
  bool mixed = false;
  for (int j = from; j <= n && !mixed; ++j) {
    MatchSetMember* m = mGetMember(j);
    if (!m) continue;
    if (m->m_matchingMethod == MEMBER_NOT_MATCHED)
      m->m_matchingMethod = common;
    else
      mixed = m->m_matchingMethod != common;
  }
  int done = 0;
  if (method != MEMBER_MATCHED_CLASSIC && method != MEMBER_MATCHED_POINT_PATTERN) {
    if (mixed) {
      // Each member by its own method.
      MsrProgress progress(&m_alertPlacement, update);
      done = n;
      for (int j = 1; j <= n; ++j) {
        if (!mIsCopiedMember(j) && !matchGel(mGetGelSpots(j), update, true)) done = -1;
        progress.mAdvance(j, n);
      }
      if (!quiet && done < n) msr_alert(kMsrUnableToMatchAll, kMsrLandmarkDetail);
      return;
    }
    if (common == MEMBER_NOT_MATCHED) {
      skel_clear_msg();
      return;
    }
    method = common;
  }
  {
    GspBusyScope busy;
    if (method == MEMBER_MATCHED_POINT_PATTERN) {
      std::unique_ptr<ExperimentMatchDriver> driver = experiment_matching_tools_services().mNewMatchDriver();
      if (!driver) {
        if (!quiet) msr_alert(kMsrUnableToMatchAll, kMsrNoDriverDetail);
        skel_clear_msg();
        return;
      }
      if (update)
        driver->mUpdateAllGels(this, true);
      else
        driver->mMatchAllGels(this, true);
      done = n;
    } else if (method == MEMBER_MATCHED_CLASSIC) {
      MsrProgress progress(&m_alertPlacement, update);
      PropagationMatcher propagation(this);
      NeighbourMatcher neighbours;
      for (int j = 1; j <= n; ++j) {
        GelSpots* spots = mGetGelSpots(j);
        skel_msgf("Matching %s.", mGetMemberSpotsName(j).c_str());
        if (mIsCopiedMember(j)) {
          ++done;
          progress.mAdvance(j, n);
          continue;
        }
        SpotMatchList* list = spots ? mGetMasterMatchList(j) : nullptr;
        if (!list || mCountLandmarks(j) < kMsrMinLandmarks) continue;
        if (!update) mClearAutomaticMatches(spots);
        msr_classic_match(propagation, neighbours, master, spots, list);
        ++done;
        if (!update) mGetMember(j)->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
        progress.mAdvance(j, n);
      }
      neighbours.mReleaseScratch();
    }
    if (done != 0) mSetChanged(true, true);
  }
  skel_clear_msg();
  if (!quiet && done < n) msr_alert(kMsrUnableToMatchAll, kMsrLandmarkDetail);
}
