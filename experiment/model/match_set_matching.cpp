// The experiment's side of matching: the lists of its gel pairs.
#include <algorithm>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"

int64_t MatchSet::mGetMasterGspId() const {
  if (!m_master) return 0;
  return m_master->m_gsp ? m_master->m_gsp->m_gspId : int64_t(m_master->m_gspId);
}

SpotMatchList* MatchSet::mGetMasterMatchList(int member) const {
  const MatchSetMember* m = mGetMember(member);
  if (!m || member < 1 || !m_matchLists) return nullptr;
  int64_t id = m->m_gsp ? m->m_gsp->m_gspId : int64_t(m->m_gspId);
  return m_matchLists->mGetList(mGetMasterGspId(), id, SPOT_MATCH_LIST_LOOKUP);
}

SpotMatchList* MatchSet::mGetOrCreateMasterMatchList(GelSpots* spots, int flags) {
  int member = mFindMemberBySpots(spots);
  if (member < 1 || !m_matchLists) return nullptr;
  return m_matchLists->mGetList(mGetMasterGspId(), spots->m_gspId, int16_t(flags));
}

void MatchSet::mReserveMatchLists(int minimum) {
  if (!m_matchLists) return;
  int wanted = minimum;
  for (int n = 0; n <= mUsedMemberCount(); ++n)
    if (GelSpots* gs = mGetGelSpots(n)) wanted = std::max(wanted, int(gs->allocspots));
  if (wanted > 0 && uint32_t(wanted) > m_matchLists->mGetReserveCount())
    m_matchLists->mResizeAll(uint32_t(wanted));
}

MatchSetMember* MatchSet::mDropMemberMatchLists(int member) {
  MatchSetMember* m = mGetMember(member);
  if (!m || !m_matchLists) return m;
  int64_t id = m->m_gsp ? m->m_gsp->m_gspId : int64_t(m->m_gspId);
  if (id != 0) m_matchLists->mRemoveGel(id);
  return m;
}

void MatchSet::mSetMatchingMethodOfSpots(GelSpots* spots, int method) {
  int member = mFindMemberBySpots(spots);
  if (MatchSetMember* m = mGetMember(member); m && member >= 1) m->m_matchingMethod = method;
}
