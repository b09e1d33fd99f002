/*
 * Goes from each valid member spot to its master spot and on to the standard's spot through the
 * match set, setting bytes indexed by master spot, and turns such bytes into an ascending index
 * list.
 */
#include "experiment/model/standard_spot_marks.h"

#include "detection/gel_spots.h"
#include "experiment/match_set.h"

bool mset_mark_spots_for_standard(const MatchSet& set, int standard, int member, bool present,
                                  std::vector<uint8_t>& marks) {
  const GelSpots* master = set.mGetGelSpots(0);
  const GelSpots* spots = member > 0 ? set.mGetGelSpots(member) : nullptr;
  // Member and standard must be above 0, since gel 0 is the master.
  if (!master || master->totspots <= 0 || !spots || !(standard > 0 ? set.mGetGelSpots(standard) : nullptr))
    return false;
  // Only grows the array, so marks from earlier calls survive and several members can add to it.
  if (marks.size() < std::size_t(master->totspots)) marks.resize(std::size_t(master->totspots), 0);
  bool marked = false;
  for (int i = 0; i < spots->totspots; ++i) {
    if (!spots->mIsValidSpot(i)) continue;
    // A valid master spot, 0 as much as any other.
    const int mm = set.mMasterSpotOfMemberSpot(member, i);
    if (mm < 0 || mm >= master->totspots) continue;
    const bool inStandard = set.mMemberSpotOfMasterSpot(standard, mm) >= 0;
    if (inStandard != present) continue;
    marks[std::size_t(mm)] = 1;
    marked = true;
  }
  return marked;
}

std::vector<int32_t> mset_marked_spots(const std::vector<uint8_t>& marks) {
  std::vector<int32_t> spots;
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (marks[i]) spots.push_back(int32_t(i));
  return spots;
}
