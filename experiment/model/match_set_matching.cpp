// The experiment's side of matching: the lists of its gel pairs, the
// partners of spots through them, taking matches away, and the members
// whose spots are copies of the master's.
#include <algorithm>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "workset/items/spot_marks.h"

namespace {

// The id a gel is known by in the lists: its loaded gel spots', else the
// stored one.
int64_t msm_gel_id(const MatchSetMember* m) {
  // No member gives id 0, which mDropMemberMatchLists takes as nothing to remove.
  if (!m) return 0;
  return m->m_gsp ? m->m_gsp->m_gspId : int64_t(m->m_gspId);
}

// The index goes on unchecked, and the callers below pass the negative "no partner" result of a
// list straight in, so mIsValidSpot has to turn it down.
bool msm_valid(const GelSpots* gs, int spot) { return gs && gs->mIsValidSpot(spot); }

// Whether the master gel spots were made from the member's.
bool msm_made_from(const GelSpots* master, const GelSpots* member) {
  return master && member && master != member && master->mIsDerivedFrom(*member);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lists and correspondence.

int64_t MatchSet::mGetMasterGspId() const { return msm_gel_id(m_master.get()); }

SpotMatchList* MatchSet::mGetMasterMatchList(int member) const {
  const MatchSetMember* m = member >= 1 ? mGetMember(member) : nullptr;
  if (!m || !m_matchLists) return nullptr;
  return m_matchLists->mGetList(mGetMasterGspId(), msm_gel_id(m), SPOT_MATCH_LIST_LOOKUP);
}

SpotMatchList* MatchSet::mGetMasterMatchListForSpots(const GelSpots* spots) const {
  const int member = mFindMemberBySpots(spots);
  return member >= 1 ? mGetMasterMatchList(member) : nullptr;
}

// The lists run from master to member: mGetMatch takes a master spot and mGetReverseMatch a member
// spot. With the create flag the reserve is brought up to the gels' allocated spots first, so that
// a new list has an entry for each of them.
SpotMatchList* MatchSet::mGetOrCreateMasterMatchList(GelSpots* spots, int flags) {
  const int member = mFindMemberBySpots(spots);
  if (member < 1 || !m_matchLists) return nullptr;
  if (flags & SPOT_MATCH_LIST_CREATE) mReserveMatchLists(0);
  return m_matchLists->mGetList(mGetMasterGspId(), msm_gel_id(mGetMember(member)), flags);
}

// The order of the arguments sets the direction: mGetMatch on the result takes a spot of a and
// gives one of b.
SpotMatchList* MatchSet::mGetMatchList(const GelSpots* a, const GelSpots* b) const {
  if (!a || !b || !m_matchLists) return nullptr;
  return m_matchLists->mGetList(a->m_gspId, b->m_gspId, SPOT_MATCH_LIST_LOOKUP);
}

SpotMatchList* MatchSet::mGetMatchListEx(const GelSpots* a, const GelSpots* b, int flags) {
  if (!a || !b || !m_matchLists) return nullptr;
  // A list made shorter than its gels would drop the matches of their
  // later spots.
  if (flags & SPOT_MATCH_LIST_CREATE) mReserveMatchLists(std::max<int>(a->allocspots, b->allocspots));
  return m_matchLists->mGetList(a->m_gspId, b->m_gspId, flags);
}

// Grows the lists' reserve to the largest spot allocation among the master, the used members and
// the given minimum; it doesn't shrink. With a minimum of 0, allocations of 500 and 800 and a
// reserve of 600, the lists are resized to 800.
void MatchSet::mReserveMatchLists(int minimum) {
  if (!m_matchLists) return;
  int wanted = minimum;
  for (int n = 0; n <= mUsedMemberCount(); ++n)
    if (GelSpots* gs = mGetGelSpots(n)) wanted = std::max(wanted, int(gs->allocspots));
  // The cap comes before the comparison, so a gel allocated beyond kMaxEntries doesn't ask for a
  // resize on every call. The test for a positive count keeps a negative minimum from turning into
  // a huge unsigned one.
  wanted = std::min(wanted, int(SpotMatchList::kMaxEntries));
  if (wanted > 0 && uint32_t(wanted) > m_matchLists->mGetReserveCount()) m_matchLists->mResizeAll(uint32_t(wanted));
}

void MatchSet::mDropCrossLists() {
  if (m_matchLists) m_matchLists->mRemoveByFlags(SPOT_MATCH_LIST_CROSSED_LANDMARKS);
}

// Returns the member even when there was nothing to drop; null means only that there is no such
// member.
MatchSetMember* MatchSet::mDropMemberMatchLists(int member) {
  MatchSetMember* m = mGetMember(member);
  if (!m || !m_matchLists) return m;
  if (const int64_t id = msm_gel_id(m); id != 0) m_matchLists->mRemoveGel(id);
  return m;
}

int MatchSet::mMemberSpotOfMasterSpot(int member, int masterSpot) const {
  if (member < 1 || member > mUsedMemberCount()) return -1;
  GelSpots* master = mGetGelSpots(0);
  GelSpots* spots = mGetGelSpots(member);
  SpotMatchList* list = mGetMasterMatchList(member);
  if (!master || master->totspots <= 0 || !spots || !list) return -1;
  const int j = list->mGetMatch(masterSpot);
  // A list can still name a spot that has since lost its valid bit, so the partner is checked
  // against the gel before it is handed out.
  return msm_valid(spots, j) ? j : -1;
}

int MatchSet::mMasterSpotOfMemberSpot(int member, int memberSpot) const {
  if (member < 1 || member > mUsedMemberCount()) return -1;
  GelSpots* master = mGetGelSpots(0);
  GelSpots* spots = mGetGelSpots(member);
  SpotMatchList* list = mGetMasterMatchList(member);
  if (!master || master->totspots <= 0 || !spots || !list) return -1;
  const int i = list->mGetReverseMatch(memberSpot);
  return msm_valid(master, i) ? i : -1;
}

// Follows a master spot up the experiments that contain this one. The master of each experiment is
// looked up as a gel in the one above, and the reverse match there gives the spot of the upper
// master. If spot 7 here is the partner of spot 12 above, the climb goes on with 12. Asking for
// this experiment itself returns the spot unchanged if it is valid.
int MatchSet::mMapMasterSpotToAncestor(int masterSpot, const MatchSet* ancestor) const {
  const MatchSet* at = this;
  int spot = masterSpot;
  // Each step climbs one experiment item; the bound guards a damaged tree.
  for (int depth = 0; at && depth < 64; ++depth) {
    GelSpots* master = at->mGetGelSpots(0);
    // Also ends the climb when the last step found no partner, since spot is then negative.
    if (!msm_valid(master, spot)) return -1;
    if (at == ancestor) return spot;
    MatchSet* above = at->m_item ? at->m_item->mGetExperimentMatchSet(false) : nullptr;
    if (!above || above == at) return -1;
    SpotMatchList* list = above->mGetMatchList(above->mGetGelSpots(0), master);
    if (!list) return -1;
    spot = list->mGetReverseMatch(spot);
    at = above;
  }
  return -1;
}

bool MatchSet::mHasMatches(int member) const {
  GelSpots* master = mGetGelSpots(0);
  GelSpots* spots = mGetGelSpots(member);
  SpotMatchList* list = mGetMasterMatchList(member);
  if (!master || !spots || !list) return false;
  for (int i = 0; i < master->totspots; ++i)
    if (master->mIsValidSpot(i) && msm_valid(spots, list->mGetMatch(i))) return true;
  return false;
}

int MatchSet::mCountMatchedSpots(int member) const {
  GelSpots* master = mGetGelSpots(0);
  GelSpots* spots = mGetGelSpots(member);
  SpotMatchList* list = mGetMasterMatchList(member);
  if (!master || !spots || !list) return 0;
  int n = 0;
  for (int i = 0; i < master->totspots; ++i) n += master->mIsValidSpot(i) && msm_valid(spots, list->mGetMatch(i));
  return n;
}

// Counts landmarks whose spots are valid on both sides. matchGel, mMatchAllGels and cross_mtl
// compare the result with their minimum before they go on.
int MatchSet::mCountLandmarks(int member) const {
  GelSpots* master = mGetGelSpots(0);
  GelSpots* spots = mGetGelSpots(member);
  SpotMatchList* list = mGetMasterMatchList(member);
  if (!master || !spots || !list) return 0;
  // Every pair of a copy is as sure as a landmark.
  const bool copy = msm_made_from(master, spots);
  int n = 0;
  for (int i = 0; i < master->totspots; ++i) {
    // For a copy the landmark test is waived but a valid partner is still needed: 300 matched
    // pairs count as 300 even if none is marked as a landmark.
    if (!master->mIsValidSpot(i) || (!copy && !list->mIsLandmark(i))) continue;
    n += msm_valid(spots, list->mGetMatch(i));
  }
  return n;
}

int MatchSet::mCountLandmarksOfSpots(const GelSpots* spots) const {
  const int member = mFindMemberBySpots(spots);
  return member >= 1 ? mCountLandmarks(member) : 0;
}

// One member without loaded spots or without a match makes this false; an experiment with a master
// but no used members passes.
bool MatchSet::mAllMembersMatched() const {
  GelSpots* master = mGetGelSpots(0);
  if (!master || master->totspots <= 0) return false;
  for (int m = 1; m <= mUsedMemberCount(); ++m)
    if (!mGetGelSpots(m) || !mHasMatches(m)) return false;
  return true;
}

bool MatchSet::mMasterSpotHasAnnotation(int masterSpot) const {
  GelSpots* master = mGetGelSpots(0);
  if (!m_annotStore || !master || masterSpot < 0 || masterSpot >= master->totspots) return false;
  return m_annotStore->mHasAnnotationFor(master->mGetSpotAnnotationKey(masterSpot));
}

// ---------------------------------------------------------------------------
// Unmatching.

bool MatchSet::mUnmatchMasterSpot(int masterSpot, bool redraw) {
  if (!mGetGelSpots(0) || mUsedMemberCount() <= 0) return false;
  bool touched = false;
  for (int m = 1; m <= mUsedMemberCount(); ++m) {
    GelSpots* spots = mGetGelSpots(m);
    // A member without spots has no list to clear; the later ones still do.
    if (!spots) continue;
    SpotMatchList* list = mGetMasterMatchList(m);
    if (!list) continue;
    // Read before the match is cleared, as the redraw below needs the old partner.
    const int partner = list->mGetMatch(masterSpot);
    list->mClearMatch(masterSpot);
    // Set once a list was found, whether or not the spot had a partner in it, so true doesn't mean
    // that a match was removed.
    touched = true;
    if (redraw && partner >= 0)
      if (Gvrwin* w = mGetMemberSubwindow(m)) gvrwin_redraw_spot_area(w, spots, partner);
  }
  if (touched) mSetChanged(true, redraw);
  return touched;
}

// Clears the pair in this member's list alone; the master spot keeps its partners in the other
// members.
bool MatchSet::mUnmatchMemberSpot(int member, int memberSpot, bool redraw) {
  SpotMatchList* list = mGetMasterMatchList(member);
  if (!list) return false;
  list->mClearReverseMatch(memberSpot);
  mSetChanged(true, redraw);
  return true;
}

bool MatchSet::mUnmatchSpotOfGel(GelSpots* spots, int memberSpot, bool redraw) {
  const int member = mFindMemberBySpots(spots);
  return member >= 1 && mUnmatchMemberSpot(member, memberSpot, redraw);
}

// Manual matches and landmarks stay, and the classic method calls this before a fresh run so that
// propagation starts from them. An update run skips it.
void MatchSet::mClearAutomaticMatches(GelSpots* spots) {
  SpotMatchList* list = mGetMasterMatchListForSpots(spots);
  GelSpots* master = mGetGelSpots(0);
  if (!list || !master) return;
  for (int i = 0; i < master->totspots; ++i)
    if (!list->mIsManualOrLandmark(i)) list->mClearMatch(i);
  mSetChanged(true, true);
}

// Goes by the member's spots and doesn't look at the kind of match, so landmarks and manual
// matches go too.
void MatchSet::mClearAllMatches(GelSpots* spots) {
  SpotMatchList* list = mGetMasterMatchListForSpots(spots);
  if (!list) return;
  for (int j = 0; j < spots->totspots; ++j) list->mClearReverseMatch(j);
  mSetChanged(true, true);
  spots->mClearSetBits(GSP_MANUALLY_UNMATCHED);
}

// ---------------------------------------------------------------------------
// Copied members and methods.

bool MatchSet::mIsCopiedMember(int member) const {
  return member >= 1 && msm_made_from(mGetGelSpots(0), mGetGelSpots(member));
}

// Pairs spot i of a copied member with master spot i. The result tells whether the member is a
// copy, not whether a pair was set; mMatchAllGels and mSetDefaultMatchingMethod use it to pass
// over copies.
bool MatchSet::mMatchCopiedMember(int member) {
  GelSpots* spots = member >= 1 ? mGetGelSpots(member) : nullptr;
  GelSpots* master = mGetGelSpots(0);
  if (!spots || !master || spots == master) return false;
  SpotMatchList* list = mGetOrCreateMasterMatchList(spots, SPOT_MATCH_LIST_CREATE);
  if (!list || !msm_made_from(master, spots)) return false;
  // Without the original coordinates the pairs can't be checked, so none is set, but the member
  // still counts as a copy.
  if (!spots->orig_xcrd || !spots->orig_ycrd || !master->orig_xcrd || !master->orig_ycrd) return true;
  const int n = std::min<int>(spots->totspots, master->totspots);
  int set = 0;
  // The copy ends where the member's spots were edited after the master
  // was made from them.
  for (int i = 0; i < n; ++i) {
    // Stops rather than skips: if spots 0 to 249 agree and 250 differs, only the first 250 are
    // paired, even if later ones agree again.
    if (spots->orig_xcrd[i] != master->orig_xcrd[i] || spots->orig_ycrd[i] != master->orig_ycrd[i]) break;
    const int kind = list->mGetKind(i);
    // A match of another kind, such as a landmark, is kept; automatic and propagated ones are
    // overwritten.
    if (list->mHasMatch(i) && kind != SPOT_MATCH_AUTOMATIC && kind != SPOT_MATCH_PROPAGATED) continue;
    list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    ++set;
  }
  // Rewriting a pair that was already there counts as well, so a repeated call marks the
  // experiment changed again.
  if (set > 0) mSetChanged(true, true);
  return true;
}

bool MatchSet::mMatchCopiedSpots(GelSpots* spots) {
  const int member = mFindMemberBySpots(spots);
  return member >= 1 && mMatchCopiedMember(member);
}

void MatchSet::mSetMatchingMethodOfSpots(GelSpots* spots, int method) {
  const int member = mFindMemberBySpots(spots);
  if (MatchSetMember* m = member >= 1 ? mGetMember(member) : nullptr) m->m_matchingMethod = method;
}

// Fills in the method only where a member has none, unlike mSetMatchingMethodOfSpots, which
// overwrites it. Copies are matched on the way and keep the method they have.
void MatchSet::mSetDefaultMatchingMethod(int method) {
  for (int m = 1; m <= mUsedMemberCount(); ++m) {
    MatchSetMember* member = mGetMember(m);
    if (!member || mMatchCopiedMember(m)) continue;
    if (member->m_matchingMethod == MEMBER_NOT_MATCHED) member->m_matchingMethod = method;
  }
}
