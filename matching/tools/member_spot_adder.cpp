/*
 * Copies a spot of a member into the master at its mapped position, enlarges the master's frame
 * where needed, and takes added spots out again. Work on one spot starts with mSelectSpot, whose
 * stored positions and m_mapped flag are read by the closeness test, the frame test and mAddSpot.
 * Growing the frame moves the master's coordinates, so it ends by making the mapper load them
 * afresh. The member spot carries a mark while its copy is in the master, and removal clears that
 * mark.
 */
#include "matching/tools/member_spot_adder.h"

#include <algorithm>
#include <cmath>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "detection/spot_dialogs.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/match_position_mapper.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/spot_marks.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMsaUnableToAdd = "Unable to add spot.";
constexpr const char* kMsaNoRoom = "There is no room to add a spot.\nUnload then load this Experiment\nand try again.";
constexpr const char* kMsaNotEnoughMatches = "Not enough matches to place the spot.";
constexpr const char* kMsaExpandQuery = "The Master must be expanded to\naccommodate the added spots. Is this OK?";
// A position is mapped from the triangle of matched pairs around it.
constexpr int kMsaFewestMapPairs = 4;
// How the master item is shown again in its window after the frame grew.
constexpr int kMsaShowMode = 1;
constexpr int kMsaShowClaim = 2;

bool msa_in_spots(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

}  // namespace

// Gel 0 of the experiment is the master. A missing master or master list throws here, so an adder
// built this way starts with both and with a mapper whose side A is the master and side B the
// member.
MemberSpotAdder::MemberSpotAdder(MatchSet* experiment, GelSpots* member, Gvrwin* masterWindow, int32_t functionCode)
    : m_experiment(experiment), m_memberSpots(member), m_functionCode(functionCode), m_masterWindow(masterWindow) {
  if (!experiment || !member) throw CTLException(dbg_default_tag);
  m_masterSpots = experiment->mGetGelSpots(0);
  if (!m_masterSpots) throw CTLException(dbg_default_tag);
  m_masterList = experiment->mGetMasterMatchListForSpots(member);
  if (!m_masterList) throw CTLException(dbg_default_tag);
  m_mapper = std::make_unique<MatchPositionMapper>(m_masterSpots, member, m_masterList);
}

// Sets up neither member, list nor mapper: this form suits work that starts from a master spot,
// such as mRemoveMasterSpot.
MemberSpotAdder::MemberSpotAdder(MatchSet* experiment, int32_t functionCode)
    : m_experiment(experiment), m_functionCode(functionCode) {
  if (!experiment) throw CTLException(dbg_default_tag);
  m_masterSpots = experiment->mGetGelSpots(0);
  if (!m_masterSpots) throw CTLException(dbg_default_tag);
}

MemberSpotAdder::~MemberSpotAdder() { mEndPendingAdd(); }

// The limit has to agree with the one in MatchPositionMapper::mMap: with 3 pairs both refuse, with
// 4 both go ahead. Asking for the count also loads the mapper.
bool MemberSpotAdder::mCanMap() { return m_mapper && m_mapper->mPairCount() >= kMsaFewestMapPairs; }

// The returned x is 0 both for an index out of range and for a spot that cannot be mapped, so
// callers must look at m_mapped. An index out of range is stored as it is; the methods that use it
// test the range again.
float MemberSpotAdder::mSelectSpot(int i) {
  m_memberSpot = i;
  m_mapped = false;
  m_masterX = m_masterY = 0;
  if (!msa_in_spots(m_memberSpots, i)) {
    m_memberX = m_memberY = 0;
    return m_masterX;
  }
  m_memberX = m_memberSpots->xcrd[i];
  m_memberY = m_memberSpots->ycrd[i];
  // Without enough matches no master position is known: (0, 0) is a place
  // in the master like any other, so the selection says it has none.
  if (m_masterSpots && m_mapper) m_mapped = m_mapper->mMapBToA(m_memberX, m_memberY, &m_masterX, &m_masterY);
  return m_masterX;
}

// The spot's own extent goes into the search, so the room asked for depends on its size. False
// also comes back when nothing is selected or mapped, so it does not by itself mean that the place
// is free.
bool MemberSpotAdder::mIsTooClose() {
  if (!msa_in_spots(m_memberSpots, m_memberSpot) || !m_mapped || !m_masterSpots) return false;
  // An index whose count differs from totspots was not built for the present spots and is rebuilt
  // before the search.
  if (m_masterSpots->totspots > 0 && m_masterSpots->xindex_count != m_masterSpots->totspots)
    gsp_build_xindex(m_masterSpots);
  const Crdloc extent = m_memberSpots->mSpotExtent(m_memberSpot);
  return gsp_find_nearest_spot(m_masterSpots, m_masterX, m_masterY, extent.x, extent.y, GSP_VALID,
                               kAdderNearExclude) >= 0;
}

int MemberSpotAdder::mSourceSpotCount() const { return m_experiment ? m_experiment->mGetMasterSourceSpotCount() : 0; }

// Tries the cheapest source first: unused slots, then slots of removed spots, then larger arrays.
// The first test is strict: with 99 spots, 100 allocated and n = 1, 100 < 100 fails and the next
// source is tried.
bool MemberSpotAdder::mEnsureRoom(int n, const PlacementDesc* placement, bool quiet) {
  GelSpots* master = m_masterSpots;
  if (!master) return false;
  if (master->totspots + n < master->allocspots) return true;
  if (master->mCountRemovedSpots(mSourceSpotCount()) >= n) return true;
  if (master->mResizeSpotArrays(master->totspots + n) == 0) return true;
  if (!quiet) gsp_dialogs().mAlert(ALERT_ERROR, kMsaUnableToAdd, kMsaNoRoom, placement);
  return false;
}

bool MemberSpotAdder::mReserveMatchLists(int n) {
  if (m_experiment && m_masterSpots) m_experiment->mReserveMatchLists(m_masterSpots->totspots + n);
  return true;
}

// Joins three things: the master's present frame, the mapped positions of the member's valid
// spots, and the frames shifted by the mean offset of the matched pairs. With a master from 0 to
// 100 in x, a member ending at 120 and a mean dx of -10, the result runs from -10 to 110 unless a
// mapped spot lies beyond. It always encloses the present frame, which mConfirmExpansion relies
// on.
CRealRect MemberSpotAdder::mNeededMasterBounds() {
  GelSpots* master = m_masterSpots;
  GelSpots* member = m_memberSpots;
  if (!master) return {};
  float minX = master->fstx, minY = master->fsty, maxX = master->lasx, maxY = master->lasy;
  double sumDx = 0, sumDy = 0;
  int n = 0;
  for (int j = 0; member && j < member->totspots; ++j) {
    if (!member->mIsValidSpot(j)) continue;
    float x = 0, y = 0;
    if (m_mapper && m_mapper->mMapBToA(member->xcrd[j], member->ycrd[j], &x, &y)) {
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
    const int m = m_masterList ? m_masterList->mGetReverseMatch(j) : -1;
    if (!master->mIsValidSpot(m)) continue;
    ++n;
    sumDx += master->xcrd[m] - member->xcrd[j];
    sumDy += master->ycrd[m] - member->ycrd[j];
  }
  // Without a matched pair the member is taken to lie where the master does.
  const float dx = n ? float(sumDx / n) : 0, dy = n ? float(sumDy / n) : 0;
  const float memberLasx = member ? member->lasx : master->lasx;
  const float memberLasy = member ? member->lasy : master->lasy;
  const float left = std::min(master->fstx + std::min(dx, 0.0f), minX);
  const float bottom = std::min(master->fsty + std::min(dy, 0.0f), minY);
  const float right = std::max({memberLasx + dx, master->lasx, maxX});
  const float top = std::max({memberLasy + dy, master->lasy, maxY});
  // CRealRect takes top, left, right, bottom in that order, and top is the larger y.
  return CRealRect(top, left, right, bottom).mNormalized();
}

CRealRect MemberSpotAdder::mMasterBounds() const {
  const GelSpots* master = m_masterSpots;
  if (!master) return {};
  return CRealRect(master->lasy, master->fstx, master->lasx, master->fsty).mNormalized();
}

// A selection without a mapped position counts as outside, though its placeholder (0, 0) could lie
// within the frame.
bool MemberSpotAdder::mIsInsideMaster() const {
  return m_mapped && mMasterBounds().mContains(CRealPoint(m_masterX, m_masterY));
}

// Has three outcomes: false when growth stays within the slack, true when the master is to be
// expanded, and CTLCanceledException when the user declines. Comparing sizes is enough because the
// needed frame contains the current one, so any shift of an edge shows as a larger width or
// height.
bool MemberSpotAdder::mConfirmExpansion(const CRealRect& needed, const CRealRect& current, bool quiet,
                                        const PlacementDesc* placement) {
  const float neededWidth = std::fabs(needed.m_right - needed.m_left);
  const float neededHeight = std::fabs(needed.m_top - needed.m_bottom);
  const float width = std::fabs(current.m_right - current.m_left);
  const float height = std::fabs(current.m_top - current.m_bottom);
  if (!(neededWidth - width > kAdderExpansionSlack) && !(neededHeight - height > kAdderExpansionSlack)) return false;
  if (quiet) return true;
  if (gsp_dialogs().mAskYesNo(kMsaExpandQuery, nullptr, placement)) return true;
  throw CTLCanceledException();
}

// The origin fstx, fsty stays and the spots move instead. With fstx 0 and a needed frame from -10
// to 110, dx is 10, a spot at 30 goes to 40 and lasx becomes 120.
void MemberSpotAdder::mExpandMaster(const CRealRect& needed) {
  GelSpots* master = m_masterSpots;
  if (!master) return;
  const CRealRect n = needed.mNormalized();
  const float dx = master->fstx - n.m_left, dy = master->fsty - n.m_bottom;
  if (dx != 0 || dy != 0)
    for (int i = 0; i < master->totspots; ++i) {
      master->xcrd[i] += dx;
      master->ycrd[i] += dy;
    }
  // The shift is added to the stored offsets, so they keep the sum over repeated expansions.
  master->std_offset_x += dx;
  master->std_offset_y += dy;
  const float width = n.m_right - n.m_left, height = n.m_top - n.m_bottom;
  master->lasx = master->fstx + width;
  master->lasy = master->fsty + height;
  master->img_size_x = width * kAdderImageSizeScale;
  master->img_size_y = height * kAdderImageSizeScale;
  master->mRebuildSspManager();
  // Comes after the shift, since the spot searches go by the indexes.
  master->mRebuildIndexes(true);
  if (master->item && m_masterWindow && m_masterWindow->gc) {
    // Centre and scale are read before the item is shown again, as that may reset the view; if
    // they cannot be restored, the whole image is fitted.
    const Crdloc centre = view_centre(m_masterWindow->gc);
    const Crdscale scale = view_pixel_size(m_masterWindow->gc);
    master->item->mShowInWindow(m_masterWindow, kMsaShowMode, kMsaShowClaim);
    if (m_masterWindow->gc && vgi_set_scale_center(m_masterWindow->gc, scale, centre, 0) != 0)
      vgi_fit_image(m_masterWindow->gc, 0, 0);
  }
  master->mSetChanged(true, kGspRedraw);
  mRebindMapper();
}

// Setting side 0 to the same gel is deliberate: it clears the loaded flag, so the next mapping
// reads the moved master spots. The member's side is left alone because its coordinates have not
// changed.
void MemberSpotAdder::mRebindMapper() {
  if (!m_mapper || !m_experiment) return;
  m_mapper->mSetSpots(0, m_masterSpots);
  m_masterList = m_experiment->mGetMasterMatchListForSpots(m_memberSpots);
  m_mapper->mSetMatchList(m_masterList);
}

bool MemberSpotAdder::mPrepare(int i, const PlacementDesc* placement) {
  mSelectSpot(i);
  if (mIsInsideMaster()) return true;
  try {
    if (mConfirmExpansion(mNeededMasterBounds(), mMasterBounds(), false, placement))
      mExpandMaster(mNeededMasterBounds());
  } catch (const CTLCanceledException&) {
    // A declined expansion ends here as a plain false, so callers need not catch the cancel.
    return false;
  }
  return true;
}

// Refusals come before the first change to a spot, so a false result leaves no half-added spot.
// Too close or outside is refused without a message, while a missing position or lack of room
// raises an alert.
bool MemberSpotAdder::mAddSpot(uint32_t mark, const PlacementDesc* placement) {
  GelSpots* master = m_masterSpots;
  GelSpots* member = m_memberSpots;
  const int s = m_memberSpot;
  if (!master || !m_masterList || !msa_in_spots(member, s)) return false;
  if (!m_mapped) {
    gsp_dialogs().mAlert(ALERT_ALERT, kMsaUnableToAdd, kMsaNotEnoughMatches, placement);
    return false;
  }
  if (mIsTooClose() || !mIsInsideMaster()) return false;
  // Where the lasso goes is settled before anything changes: a lasso whose
  // place lies outside either image is dropped rather than failing the add
  // half done.
  const CLasso* lasso = member->mGetLasso(s);
  // The lasso is moved by the pixel distance between the two places: from (100, 50) on the member
  // to (130, 45) on the master gives 30 and -5.
  int32_t lassoDx = 0, lassoDy = 0;
  bool keepLasso = false;
  if (lasso) {
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
    keepLasso = member->mCoordToPixel(m_memberX, m_memberY, &fromX, &fromY) == 0 &&
                master->mCoordToPixel(m_masterX, m_masterY, &toX, &toY) == 0;
    lassoDx = toX - fromX;
    lassoDy = toY - fromY;
  }
  // A removed spot's slot is reused when there is one, and totspots then stays as it is; otherwise
  // the spot is appended.
  int slot = master->mNextRemovedSpot(mSourceSpotCount());
  if (slot < 0) {
    if (!mEnsureRoom(1, placement, false) || !mReserveMatchLists(1)) return false;
    slot = master->totspots;
    master->totspots = int16_t(slot + 1);
  }
  m_newMasterSpot = slot;
  // The copy starts from the member's values, so everything that belongs to the master must be
  // overwritten after it.
  master->mCopySpotFrom(slot, *member, s);
  // The master's own link columns are not the member's.
  master->match_link[slot] = kGspMatchLinkFill;
  master->match_code[slot] = kGspMatchCodeFill;
  // mRemoveMasterSpot finds the source spot by this mark.
  member->set[s] |= kAdderAddedToBit;
  master->xcrd[slot] = master->orig_xcrd[slot] = m_masterX;
  master->ycrd[slot] = master->orig_ycrd[slot] = m_masterY;
  if (!lasso || !keepLasso) {
    master->mSetLasso(slot, nullptr);
    if (lasso) master->set[slot] &= ~GSP_LASSO;
  } else {
    master->mMoveLasso(slot, lassoDx, lassoDy);
  }
  master->comb_link[slot] = -1;
  // The old marks go before the new one is set, so a bit that is in both the cleared set and mark
  // survives.
  master->set[slot] = (master->set[slot] & ~kAdderClearedMarks) | mark | GSP_VALID;
  // A bulk add updates the index for this slot alone instead of rebuilding it for each spot, and
  // below it leaves out the redraw, which is then up to the caller.
  if (m_bulk)
    gsp_index_update_spot(master, slot);
  else
    master->mRebuildIndexes(true);
  // The master slot comes first and the member spot second, as the list is indexed by master spot.
  // The mapper is not told of the new pair and keeps the pairs it has loaded until mRebindMapper.
  if (mark == kAdderAutoAddedBit)
    m_masterList->mSetMatch(slot, s, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
  else
    m_masterList->mSetMatchBySymbol(slot, s, kSpotMatchUnmatchedSymbol);
  // Zero stands for no number, so no earlier number is left in the slot when mAssignSsp runs.
  master->sspnum[slot] = 0;
  master->mAssignSsp(slot);
  const int how = m_bulk ? kGspNoRedraw : kGspRedraw;
  master->mSetChanged(true, how);
  member->mSetChanged(true, how);
  m_experiment->mSetChanged(true, true);
  mReserveMatchLists(0);
  return true;
}

void MemberSpotAdder::mRemoveMasterSpot(int masterSpot) {
  GelSpots* master = m_masterSpots;
  if (!master || !m_experiment) return;
  // The number is read while the spot still exists, because it is released only after the removal.
  const int32_t number = master->sspnum && msa_in_spots(master, masterSpot) ? master->sspnum[masterSpot] : 0;
  // Members count from 1 up to and including the used count; 0 is the master. The search needs the
  // matches, so it has to run before mUnmatchMasterSpot.
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
    GelSpots* spots = m_experiment->mGetGelSpots(m);
    SpotMatchList* list = spots ? m_experiment->mGetMasterMatchList(m) : nullptr;
    const int s = list ? list->mGetMatch(masterSpot) : -1;
    if (!msa_in_spots(spots, s) || !(spots->set[s] & kAdderAddedToBit)) continue;
    spots->set[s] &= ~kAdderAddedToBit;
    spots->mSetChanged(true, kGspNoRedraw);
    // Only the first member whose matched spot carries the mark loses it; marks in later members
    // stay.
    break;
  }
  m_experiment->mUnmatchMasterSpot(masterSpot, true);
  master->mRemoveSpot(masterSpot, 0);
  if (m_masterWindow) gvrwin_redraw_spot_area(m_masterWindow, master, masterSpot);
  master->mReleaseSsp(number);
  m_newMasterSpot = -1;
  master->mSetChanged(true, kGspNoRedraw);
}

// Both window pointers are replaced even when the result is false. With no master window,
// expansion and removal still work and skip their window steps.
bool MemberSpotAdder::mFindWindows() {
  m_masterWindow = m_masterSpots && m_masterSpots->item ? m_masterSpots->item->mFindWindow(false) : nullptr;
  m_memberWindow = m_memberSpots && m_memberSpots->item ? m_memberSpots->item->mFindWindow(true) : nullptr;
  return m_masterWindow && m_memberWindow;
}

void MemberSpotAdder::mShowProposal() {
  if (!m_masterWindow) return;
  // The views are brought together before the cursor is placed, since moving them afterwards could
  // leave it over another position.
  if (m_memberWindow) panel_sync_group_view(m_memberWindow, 0, 0, 0);
  if (m_masterWindow->gc) vgi_warp_cursor(m_masterWindow->gc, m_masterX, m_masterY);
}
