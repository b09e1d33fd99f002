// Offsets between gels: how far the same place lies apart in two gels, from
// the matched spot pairs near it, carried through the experiments above;
// and the walk over the sub-windows of the experiment window that show the
// gels of one experiment.
#include <cmath>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/model/match_set_matching.h"
#include "matching/spot_match_list.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

// The search radii of the local offset, nearest first; the last takes
// every pair of the gels.
constexpr double kMsoRadii[] = {5, 20, 50, 200, 10000000000.0};
// A chain of experiments is a few levels deep; the bound guards a damaged one.
constexpr int kMsoMaxLevels = 64;

// Null for null spots and for spots with no item, so callers can pass on whatever a window or a
// lookup gave them.
MatchSet* mso_experiment_of(const GelSpots* gs) {
  return gs && gs->item ? gs->item->mGetExperimentMatchSet(false) : nullptr;
}

// An item that resolves back to its own experiment counts as having none above. That ends a climb
// at the top instead of repeating the same level.
MatchSet* mso_experiment_above(const MatchSet* set) {
  MatchSet* above = set && set->m_item ? set->m_item->mGetExperimentMatchSet(false) : nullptr;
  return above == set ? nullptr : above;
}

GelSpots* mso_spots_of(const Gvrwin* window) {
  Wsitem* item = gvrwin_slot_item(window);
  return item ? item->mGetGelSpots() : nullptr;
}

// The sub-windows of the window's group, the window's own position in them.
std::vector<Gvrwin*> mso_group_windows(Gvrwin* window, int* position) {
  // Null group members are left out, so the position is an index into the returned list and not
  // into the group. It stays -1 when the window is null, has no group or is not among its members,
  // and the walks below then take no step.
  std::vector<Gvrwin*> all;
  *position = -1;
  WindowGroup* group = window ? window->mGetGroup() : nullptr;
  if (!group) return all;
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* w = group->mMember(i);
    if (w == window) *position = int(all.size());
    if (w) all.push_back(w);
  }
  return all;
}

CRealPoint mso_minus(const CRealPoint& a, const CRealPoint& b) { return {a.m_x - b.m_x, a.m_y - b.m_y}; }
CRealPoint mso_plus(const CRealPoint& a, const CRealPoint& b) { return {a.m_x + b.m_x, a.m_y + b.m_y}; }

}  // namespace

// Averages b minus a over the matched pairs in a square around the point, widening the square
// until it holds at least one pair. Two pairs shifted by 2 and 4 in x within radius 5 give 3, and
// pairs farther out are not looked at. The point is in gel a's coordinates.
CRealPoint MatchSet::mLocalOffset(const GelSpots* a, const GelSpots* b, const CRealPoint& point) const {
  if (!a || !b || a == b || !a->xcrd || !b->xcrd) return {0, 0};
  SpotMatchList* list = mGetMatchList(a, b);
  if (!list) return {0, 0};
  const double x = point.m_x, y = point.m_y;
  for (double r : kMsoRadii) {
    double sx = 0, sy = 0;
    int pairs = 0;
    for (int i = 0; i < a->totspots; ++i) {
      if (std::fabs(double(a->xcrd[i]) - x) > r || !a->mIsValidSpot(i)) continue;
      if (std::fabs(double(a->ycrd[i]) - y) >= r) continue;
      const int j = list->mGetMatch(i);
      // The index from the match list is tested before it is used on b's coordinate arrays, so a
      // spot without a valid partner adds nothing to the mean.
      if (!b->mIsValidSpot(j)) continue;
      sx += double(b->xcrd[j]) - a->xcrd[i];
      sy += double(b->ycrd[j]) - a->ycrd[i];
      ++pairs;
    }
    if (pairs > 0) return {float(sx / pairs), float(sy / pairs)};
  }
  // No usable pair at any radius gives the same (0, 0) as two gels that line up exactly; callers
  // cannot tell the two apart.
  return {0, 0};
}

// Sums, level by level, how far the gel lies from its experiment's master, then treats that master
// as the gel to place in the experiment above. The sum begins at start and is returned as far as
// it got when a level has no master.
CRealPoint MatchSet::mOffsetToMaster(const GelSpots* spots, bool noAncestors, const CRealPoint& point,
                                     const CRealPoint& start) const {
  CRealPoint total = start;
  const MatchSet* at = this;
  CRealPoint at_point = point;
  // The master of each experiment is a member gel of the one above it.
  for (int level = 0; at && level < kMsoMaxLevels; ++level) {
    GelSpots* master = at->mGetGelSpots(0);
    if (!master || !spots) return total;
    const CRealPoint local = spots == master ? CRealPoint(0, 0) : at->mLocalOffset(master, spots, at_point);
    total = mso_plus(total, local);
    if (noAncestors) return total;
    at = mso_experiment_above(at);
    spots = master;
    // The local offset is gel minus master, so subtracting it moves the point into the master's
    // coordinates for the next level. With a local offset of (3, 0), the point (100, 50) goes on
    // as (97, 50).
    at_point = mso_minus(at_point, local);
  }
  return total;
}

CRealPoint mset_offset_between_gels(const GelSpots* a, const GelSpots* b, const CRealPoint& point) {
  if (!a || !b || a == b) return {0, 0};
  MatchSet* ea = mso_experiment_of(a);
  MatchSet* eb = mso_experiment_of(b);
  // Gels of one experiment share its master, so one level is enough and the climb stops there.
  // Otherwise both sums run to the top of their chains.
  const bool one = ea && ea == eb;
  const CRealPoint oa = ea ? ea->mOffsetToMaster(a, one, point, {0, 0}) : CRealPoint(0, 0);
  const CRealPoint ob = eb ? eb->mOffsetToMaster(b, one, point, {0, 0}) : CRealPoint(0, 0);
  // Both sums are measured from a master, so their difference leads from a to b: with a at 3 and b
  // at 5 from a shared master, the result is 2.
  return mso_minus(ob, oa);
}

void mset_offset_between_gels_c(const GelSpots* a, const GelSpots* b, double x, double y, double* dx,
                                double* dy) {
  // The point is narrowed to float here and the result is computed as float; only the interface is
  // double.
  const CRealPoint d = mset_offset_between_gels(a, b, CRealPoint(float(x), float(y)));
  if (dx) *dx = d.m_x;
  if (dy) *dy = d.m_y;
}

CRealPoint mset_offset_between_windows(Gvrwin* a, Gvrwin* b, const CRealPoint& point) {
  return mset_offset_between_gels(mso_spots_of(a), mso_spots_of(b), point);
}

void mset_offset_between_windows_c(Gvrwin* a, Gvrwin* b, double x, double y, double* dx, double* dy) {
  mset_offset_between_gels_c(mso_spots_of(a), mso_spots_of(b), x, y, dx, dy);
}

Gvrwin* mset_next_member_subwindow(Gvrwin* subwindow, bool sameLevel) {
  GelSpots* shown = mso_spots_of(subwindow);
  MatchSet* set = mso_experiment_of(shown);
  if (!set) return subwindow;
  if (!sameLevel)
    if (MatchSet* above = mso_experiment_above(set)) set = above;
  int at = -1;
  std::vector<Gvrwin*> windows = mso_group_windows(subwindow, &at);
  const int n = int(windows.size());
  // Steps 1 to n - 1 visit the other windows once each and leave out the starting one. With four
  // windows and a start at 2 the order is 3, 0, 1.
  for (int step = 1; at >= 0 && step < n; ++step) {
    Gvrwin* w = windows[std::size_t((at + step) % n)];
    if (GelSpots* gs = mso_spots_of(w); gs && set->mFindMemberBySpots(gs) >= 0) return w;
  }
  return subwindow;
}

Gvrwin* mset_prev_member_subwindow(Gvrwin* subwindow) {
  GelSpots* shown = mso_spots_of(subwindow);
  Wsitem* experiment = shown && shown->item ? shown->item->mGetExperimentItem(false) : nullptr;
  if (!experiment) return subwindow;
  int at = -1;
  std::vector<Gvrwin*> windows = mso_group_windows(subwindow, &at);
  const int n = int(windows.size());
  for (int step = 1; at >= 0 && step < n; ++step) {
    // Adding n keeps the left side of % from going negative, since C++ would then give a negative
    // remainder. From position 0 of 4, one step back is (0 - 1 + 4) % 4 = 3.
    Gvrwin* w = windows[std::size_t((at - step + n) % n)];
    GelSpots* gs = mso_spots_of(w);
    // Compares experiment items directly, where the forward walk asks the match set for a member;
    // this walk has no choice of level.
    if (gs && gs->item && gs->item->mGetExperimentItem(false) == experiment) return w;
  }
  return subwindow;
}
