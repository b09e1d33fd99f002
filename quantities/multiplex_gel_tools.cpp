/*
 * Makes the sample channels of multichannel gels ready for pixel-based work by taking over a
 * standard's spots, putting lost spots back and refitting the lower part of the gels. All three
 * tools start from the (member, standard) pairs of mSampleChannels, which rebuilds the member
 * index from the entries and so reflects the latest assignments. The copy keeps spot numbers equal
 * between a channel and its standard, and the matches to the master are then rewritten by those
 * numbers. Tools that move spots rebuild the position indexes afterwards.
 */
#include "quantities/multiplex_gel_tools.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_edit_commands.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "matching/tools/match_position_mapper.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "panels/alert_panel.h"
#include "quantities/multiplex_gels.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

// ---------------------------------------------------------------------------
// The area and the entries

Crdbox multiplex_lower_area(const GelSpots& spots, int percent) {
  // The height is signed, so the edge moves from fsty towards lasy whichever is larger. With fsty
  // 200, lasy 0 and 25 per cent, top is 150 and the box runs from 150 to 200 in y; the min and max
  // below put the corners in order.
  const float top = spots.fsty + (spots.lasy - spots.fsty) * float(percent) * 0.01f;
  Crdbox box;
  box.first = {std::min(spots.fstx, spots.lasx), std::min(spots.fsty, top)};
  box.last = {std::max(spots.fstx, spots.lasx), std::max(spots.fsty, top)};
  return box;
}

// Leading blanks are skipped by strtol, trailing ones by the loop. " 50 " gives 50, while "50%",
// "5 0" and an empty text fail. On failure *value is left untouched.
bool multiplex_parse_int(const char* text, int low, int high, int* value) {
  if (!text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise make a good number fail.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ') ++end;
  // The range is tested on the long, before narrowing, so a huge number cannot wrap into
  // low..high.
  if (*end || v < low || v > high) return false;
  *value = int(v);
  return true;
}

void multiplex_outline_area(Gvrwin* window, const Crdbox& box) {
  if (!window || !window->gc) return;
  vgc* g = window->gc;
  const vgc_color before = vgi_set_color(g, kMpgAreaColour);
  vgi_world_rect_r(g, box);
  vgi_restore_color(g, before);
}

// ---------------------------------------------------------------------------
// Copying the standards' spots

namespace {

// The list (master, member) found by the member's number, made when missing
// and long enough for every gel's spots.
SpotMatchList* master_list_of(MatchSet* set, int member) {
  set->mReserveMatchLists(0);
  return set->mGetMatchList(0, member, true);
}

}  // namespace

// Pairs each member with its standard, leaving out the standards themselves and members without
// one. An index of {2, 2, 2, -1} gives just (1, 2): member 2 is its own standard and member 3 has
// none. Slot 0 belongs to the master and is skipped.
std::vector<std::pair<int, int>> MultiplexGelManager::mSampleChannels() {
  std::vector<std::pair<int, int>> out;
  if (!m_experiment) return out;
  mBuildMemberIndex(true);
  for (int i = 1; i <= m_experiment->m_memberCount && std::size_t(i) < m_memberIndex.size(); ++i) {
    const int s = m_memberIndex[std::size_t(i)];
    if (s > 0 && s != i) out.emplace_back(i, s);
  }
  return out;
}

// An index built with an experiment has at least slot 0, so an empty one means there is no
// experiment and the tool ends without a message. True means the user agreed; single gels may
// still have been skipped.
bool MultiplexGelManager::mCopyStandardSpots(const PlacementDesc* parent) {
  const std::vector<std::pair<int, int>> targets = mSampleChannels();
  if (m_memberIndex.empty()) return false;
  if (targets.empty()) {
    alert_info(kMpgCopyTitle, kMpgCopyNothing, parent);
    return false;
  }
  // What goes is the sample channels' own detection and editing: the user
  // sees which gels lose it before anything changes.
  if (alert_yes_no(kMpgCopyTitle, mCopyQuestion(targets).c_str(), 1, parent) != 0) return false;
  // While a gel has one standard, that standard maps to itself and is not a target, so no copy can
  // change the source of a later one.
  for (const auto& [member, standard] : targets) mCopyStandardSpotsTo(member, standard);
  m_experiment->mRedrawMemberSubwindows();
  return true;
}

std::string MultiplexGelManager::mCopyQuestion(const std::vector<std::pair<int, int>>& targets) const {
  std::string detail = kMpgCopyHead;
  for (const auto& [member, standard] : targets)
    detail += "\n- " + m_experiment->mGetMemberName(member) + " (from " + m_experiment->mGetMemberName(standard) + ")";
  return detail + "\n\nOK to proceed?";
}

void MultiplexGelManager::mClearOverlays(Wsitem* item) {
  // An item without overlays keeps having none: no overlay item is made.
  if (!item || !item->mFindDescendant(WS_KIND_OVERLAY, 0)) return;
  CRootOverlay* root = COverlayFindRoot(item);
  if (!root || root->mDirectChildCount() == 0) return;
  root->mDeleteChildren();
  if (OverlayContainer* container = root->mGetContainer()) container->mNotifyChanged();
}

// Adds to whatever the target already holds, so the caller clears the target first. Copying an
// item onto itself is refused, as it would double the overlays.
void MultiplexGelManager::mCopyOverlays(Wsitem* from, Wsitem* to) {
  if (!from || !to || from == to || !from->mFindDescendant(WS_KIND_OVERLAY, 0)) return;
  CRootOverlay* source = COverlayFindRoot(from);
  if (!source || source->mDirectChildCount() == 0) return;
  CRootOverlay* target = COverlayFindRoot(to);
  if (!target) return;
  // Each clone goes to the front, so cloning from the back keeps the order.
  for (int k = source->mDirectChildCount() - 1; k >= 0; --k)
    if (COverlay* child = source->mChildAt(k)) child->mClone(target);
  if (OverlayContainer* container = target->mGetContainer()) container->mNotifyChanged();
}

void MultiplexGelManager::mCopyStandardSpotsTo(int member, int standard) {
  MatchSet* set = m_experiment;
  GelSpots* gs = set ? set->mGetMemberGelSpots(member) : nullptr;
  GelSpots* std_gs = set ? set->mGetMemberGelSpots(standard) : nullptr;
  if (!gs || !std_gs || gs == std_gs || !gs->set || !std_gs->set) return;
  // Room first: a gel that cannot hold the standard's spots keeps its own.
  if (gs->allocspots < std_gs->totspots && gs->mResizeSpotArrays(std_gs->totspots) != 0) return;

  // The old matches name spots that are about to be replaced, so they are cleared before the spots
  // go.
  SpotMatchList* list = master_list_of(set, member);
  if (list)
    for (int e = 0; e < list->mGetCount(); ++e) list->mClearMatch(e);
  mClearOverlays(set->mGetMemberGimItem(member));
  mClearOverlays(set->mGetMemberScanItem(member));
  // Runs to the old count, so totspots may be changed only after this loop.
  for (int j = 0; j < gs->totspots; ++j) {
    if (gs->set[j] & GSP_LASSO) gs->mDeleteLassoOverlays(j, true);
    gs->mRemoveSpot(j, kMpgRemovedMark);
  }

  gs->totspots = std_gs->totspots;
  // The gel record is the channel's own (its calibration and normalisation
  // values), not the standard's.
  std::optional<GspGelRecord> record;
  if (gs->gel) record = *gs->gel;
  gs->mCopyColumns(*std_gs);
  if (record && gs->gel) *gs->gel = *record;
  for (int j = 0; j < gs->totspots; ++j) gs->set[j] &= ~kMpgCopyClearedBit;

  mCopyOverlays(set->mGetMemberScanItem(standard), set->mGetMemberScanItem(member));
  mCopyOverlays(set->mGetMemberGimItem(standard), set->mGetMemberGimItem(member));

  // Rebuilt once the copied coordinates are in place; indexes left from the old spots would lead
  // to wrong positions.
  gsp_build_xindex(gs);
  gsp_build_yindex(gs);
  gs->mSetChanged(true, kGspRedraw);

  list = master_list_of(set, member);
  SpotMatchList* from = set->mGetMasterMatchList(standard);
  GelSpots* master = set->mGetMemberGelSpots(0);
  if (list && from && master) {
    // Spot j of the channel is now spot j of the standard. If standard spot 7 is matched to master
    // spot 40, entry 40 of the channel's list is set to 7 with the same kind and score. Unmatched
    // spots and invalid master spots are passed over.
    for (int j = 0; j < std_gs->totspots; ++j) {
      const int e = from->mGetReverseMatch(j);
      if (e < 0 || e >= from->mGetCount() || !master->mIsValidSpot(e)) continue;
      list->mSetMatch(e, j, from->mGetKind(e), from->mGetScore(e));
    }
  }
  set->mSetChanged(true, true);
}

// ---------------------------------------------------------------------------
// Spots put back

int MultiplexGelManager::mAddMissingSpots() {
  // Goes from a standard's spot to its master spot and on to the spot the channel's list names
  // there. Only a spot that still has its slot and match but is no longer valid is revived; a
  // master spot without a match in the channel gets no new spot. Returns how many were revived
  // over all channels.
  int added = 0;
  MatchSet* set = m_experiment;
  GelSpots* master = set ? set->mGetMemberGelSpots(0) : nullptr;
  if (!master) return 0;
  for (const auto& [member, standard] : mSampleChannels()) {
    GelSpots* gs = set->mGetMemberGelSpots(member);
    GelSpots* std_gs = set->mGetMemberGelSpots(standard);
    SpotMatchList* list = gs ? master_list_of(set, member) : nullptr;
    SpotMatchList* from = set->mGetMasterMatchList(standard);
    if (!gs || !std_gs || !list || !from) continue;
    MatchPositionMapper mapper(master, gs, list);
    bool changed = false;
    for (int j = 0; j < std_gs->totspots; ++j) {
      const int g = from->mGetReverseMatch(j);
      if (!master->mIsValidSpot(g)) continue;
      const int k = list->mGetMatch(g);
      if (k < 0 || k >= gs->totspots || gs->mIsValidSpot(k)) continue;
      // A spot is put back only where the matches place it: without enough
      // matched pairs no place is known and the spot stays as it is.
      float x = 0, y = 0;
      if (!mapper.mMapAToB(master->xcrd[g], master->ycrd[g], &x, &y)) continue;
      gs->set[k] |= GSP_VALID | kMpgAddedBack;
      gs->xcrd[k] = x;
      gs->ycrd[k] = y;
      changed = true;
      ++added;
    }
    if (changed) {
      gsp_build_xindex(gs);
      gsp_build_yindex(gs);
      gs->mSetChanged(true, kGspRedraw);
    }
  }
  return added;
}

// ---------------------------------------------------------------------------
// Refitting the lower area

void MultiplexGelManager::mRefitLowerArea(const PlacementDesc* parent) {
  if (!m_experiment) return;
  mBuildMemberIndex(true);
  if (m_memberIndex.empty()) return;
  CAlertPanel dialog(kMpgAreaTitle, ALERT_ICON_QUERY, parent);
  dialog.mSetDetail(kMpgAreaDetail);
  dialog.mAddEntry(kMpgAreaEntry, kMpgAreaLabel, kMpgAreaDefault, kMpgAreaEntryChars, 0);
  dialog.mAddButton("OK", ALERT_ICON_DONE, 0, true);
  dialog.mShowCancel(true);
  // Any result but 0 ends the tool before the entry is read, with nothing changed.
  if (dialog.mRun() != 0) return;
  int percent = 0;
  if (!multiplex_parse_int(dialog.mGetEntryText(kMpgAreaEntry), kMpgPercentMin, kMpgPercentMax, &percent)) {
    alert_error(kMpgInvalidInput, kMpgBadPercent, parent);
    return;
  }
  mRefitLowerAreaOf(percent);
}

// Returns the number of channels fitted. Members without spots or an open sub-window are passed
// over, and a box without valid spots is outlined but not fitted. Without an experiment the pair
// list is empty, so m_experiment is not touched.
int MultiplexGelManager::mRefitLowerAreaOf(int percent) {
  int fitted = 0;
  for (const auto& [member, standard] : mSampleChannels()) {
    (void)standard;
    GelSpots* gs = m_experiment->mGetMemberGelSpots(member);
    Gvrwin* window = m_experiment->mGetMemberSubwindow(member);
    if (!gs || !window) continue;
    const Crdbox box = multiplex_lower_area(*gs, percent);
    multiplex_outline_area(window, box);
    if (gsp_count_in_box(gs, box, GSP_VALID) <= 0) continue;
    if (gsp_fit_gaussians(m_experiment->mGetMemberGimItem(member), gs, &box, GSP_FIT_REFIT) < 0) continue;
    // Done only after a fit that did not fail, since the refit may have changed the spots both are
    // derived from.
    gsp_build_neighbour_index(gs);
    gsp_init_display_state(gs);
    ++fitted;
  }
  return fitted;
}
