/*
 * Adds to an experiment's master, gel 0, spots that its members have and the master lacks, and
 * takes automatically added ones out again. A setup call makes one entry per source member, each
 * with its own MemberSpotAdder; mSelectSpots then fills the entries' spot lists and the inside and
 * outside counts, and mAddSpots works through them. The order matters, as each step reads what the
 * one before left in the entries. The drawing methods read the same lists and move the same
 * adders' selected spot, so they stay idle while the display is suspended. Removal makes an entry
 * of its own and needs no selection.
 */
#include "matching/tools/master_spot_adder.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_services.h"
#include "detection/spot_details.h"
#include "detection/spot_dialogs.h"
#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/name_tables.h"
#include "matching/matching_command_services.h"
#include "matching/spot_match_list.h"
#include "matching/tools/group_consensus.h"
#include "matching/tools/member_spot_adder.h"
#include "panels/progress_panel.h"
#include "shell/item_list.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMsdNothingSelected = "There are no spots selected to add.";
constexpr const char* kMsdAddCancelled = "Add operation cancelled.";
constexpr const char* kMsdAdding = "Adding spots to Master";
constexpr const char* kMsdRemoving = "Removing added spots";
constexpr const char* kMsdCancel = "Cancel";
constexpr const char* kMsdUnableToAdd = "Unable to add spot.";
constexpr const char* kMsdNotEnoughMatches = "Not enough matches to place the spot.";
constexpr const char* kMsdRemoveQuery = "This will remove %d spot%s from the Master.";
constexpr const char* kMsdRemoveDetail = "Do you want to proceed?";
constexpr const char* kMsdProtected = "The spot is combined or annotated.";
constexpr const char* kMsdNotRemoved = "It will not be removed.";

const char* msd_plural(int n) { return n == 1 ? "" : "s"; }

// The caller's text brings its own leading space: 3 and " added" give "3 spots added", 1 gives "1
// spot added".
std::string msd_count_line(int n, const char* what) {
  return std::to_string(n) + " spot" + msd_plural(n) + what;
}

// False for null spots and for an index below 0 or past the table, so that a missing match can be
// tested before set[] is read with it.
bool msd_in_spots(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

}  // namespace

// Throws without an experiment or its item; the other methods use both unchecked.
MasterSpotAdder::MasterSpotAdder(MatchSet* experiment, int32_t functionCode)
    : m_experiment(experiment), m_item(experiment ? experiment->m_item : nullptr), m_functionCode(functionCode) {
  if (!experiment || !m_item) throw CTLException(dbg_default_tag);
}

// An exception during an add can leave the display suspended; without this the experiment's files
// would keep WS_NO_UPD_DSP after the adder is gone.
MasterSpotAdder::~MasterSpotAdder() {
  if (m_displaySuspended) mResumeDisplay();
  mClearEntries();
}

// The adders go with their entries, so a reference to one taken before a setup call is dead after
// it.
void MasterSpotAdder::mClearEntries() {
  m_entries.clear();
  if (m_group) m_group->mClear();
  m_group.reset();
  m_groupName.clear();
  m_insideCount = m_outsideCount = 0;
}

void MasterSpotAdder::mAppendEntry(int member) {
  auto entry = std::make_unique<MemberAddEntry>();
  entry->m_member = int16_t(member);
  entry->m_adder = std::make_unique<MemberSpotAdder>(m_experiment, m_experiment->mGetGelSpots(member),
                                                     m_experiment->mGetMemberSubwindow(0), m_functionCode);
  m_entries.push_back(std::move(entry));
}

MemberAddEntry* MasterSpotAdder::mEntryOf(int member) const {
  for (const auto& e : m_entries)
    if (e->m_member == member) return e.get();
  return nullptr;
}

// Returns the number of entries, 1 or 0. The old entries go even when the member is refused, and
// the master itself (0) is never a source.
int MasterSpotAdder::mSetupByMember(int member) {
  mClearEntries();
  m_groupMode = false;
  if (!m_experiment->mGetGelSpots(member) || member < 1) return 0;
  mAppendEntry(member);
  return int(m_entries.size());
}

// Builds the consensus of the group first and the entries last. The entries follow the order of
// members, leaving out the master and members without spots; mSelectConsensusSpots relies on that
// order to pair entry i with gel i of the group.
void MasterSpotAdder::mSetupByGroup(const std::vector<int>& members, const std::string& name, bool cancellable) {
  mClearEntries();
  m_groupMode = true;
  auto group = std::make_unique<GroupConsensus>();
  group->mSetup(m_experiment, members, name);
  PlacementDesc placement{};
  placement.mClear();
  if (Gvrwin* window = m_experiment->mGetDisplayWindow(false)) placement.mCentreOn(window);
  group->mMatchGroup(&placement, cancellable);
  group->mPrepareMappers();
  group->mUpdate(&placement);
  // One merge can make another possible, so passes run until one merges nothing.
  while (group->mMergePass() > 0) {
  }
  group->mMatchToMaster();
  group->mSortConsensusSpots(kConsensusLargestFirst);
  group->mPrepareMappers();
  group->mBuildHistogram();
  // Stored only once every stage is through: if one throws, m_group stays null and a later
  // selection finds nothing to add.
  m_group = std::move(group);
  m_groupName = name;
  for (int m : members)
    if (m >= 1 && m_experiment->mGetGelSpots(m)) mAppendEntry(m);
}

void MasterSpotAdder::mSelectSpots() {
  m_insideCount = m_outsideCount = 0;
  if (m_groupMode)
    mSelectConsensusSpots();
  else
    mSelectMemberSpots();
}

// Counts the spot the adder has selected at the moment, so mSelectSpot must come first.
void MasterSpotAdder::mCountSelected(MemberAddEntry& entry) {
  if (entry.m_adder->mIsInsideMaster())
    ++m_insideCount;
  else
    ++m_outsideCount;
}

// True keeps the spot. With m_ignoreOutside a spot that maps outside the master passes at once,
// whatever its peak or quality; otherwise it must pass each filter that is on. A value equal to
// its threshold passes: height 50 at scale 2 meets a peak threshold of 100, height 49 gives 98 and
// fails. Spots without quality values fail the quality filter.
bool MasterSpotAdder::mPassesFilters(MemberAddEntry& entry, int spot) {
  MemberSpotAdder& adder = *entry.m_adder;
  const GelSpots* gs = adder.mMemberSpots();
  if (m_ignoreOutside) {
    adder.mSelectSpot(spot);
    if (adder.mIsMapped() && !adder.mIsInsideMaster()) return true;
  }
  if (m_filterByPeak) {
    const float scale = gs->gel ? unit_scale(gs->gel->quan_units) : 1.0f;
    if (scale * gs->hgt[spot] < m_peakThreshold) return false;
  }
  if (m_filterByQuality) return gs->qual && gs->qual[spot] >= m_qualityThreshold;
  return true;
}

void MasterSpotAdder::mSelectMemberSpots() {
  if (m_entries.empty()) return;
  MemberAddEntry& entry = *m_entries.front();
  MemberSpotAdder& adder = *entry.m_adder;
  GelSpots* member = adder.mMemberSpots();
  GelSpots* master = m_experiment->mGetGelSpots(0);
  SpotMatchList* list = m_experiment->mGetMasterMatchListForSpots(member);
  if (!member || !master || !list) return;
  entry.mClear();
  for (int i = 0; i < member->totspots; ++i) {
    if (!member->mIsValidSpot(i)) continue;
    // A match to a cancelled or freed master spot leaves the spot missing.
    if (master->mIsValidSpot(list->mGetReverseMatch(i))) continue;
    if (!mPassesFilters(entry, i)) continue;
    entry.m_spotsToAdd.push_back(i);
    // The filter selects the spot only when m_ignoreOutside is on, so it is selected here in any
    // case before it is counted.
    adder.mSelectSpot(i);
    mCountSelected(entry);
  }
}

// Takes the consensus spots without a master partner, the most widespread first: with 5 entries
// and a minimum of 3 gels, c runs 5, 4, 3 and the group is asked with 4, 3, 2. Each spot is added
// from one gel only, its source; its spots in the other gels become companions, which are drawn
// but never added.
void MasterSpotAdder::mSelectConsensusSpots() {
  for (auto& e : m_entries) e->mClear();
  GroupConsensus* group = m_group.get();
  if (!group) return;
  const int gels = group->mGelCount();
  std::vector<int> score(std::size_t(gels), 0);
  for (int i = 0; i < gels; ++i) score[std::size_t(i)] = m_experiment->mCountMatchedSpots(group->mMember(i));
  const int n = int(m_entries.size());
  if (n < m_minimumGels) return;
  for (int c = n; c >= m_minimumGels && c >= 1; --c) {
    for (int k = 0;; ++k) {
      ConsensusSpot* cs = group->mGetConsensusSpotByCount(k, c - 1);
      if (!cs) break;
      if (cs->mFindMasterSpot(nullptr) != -1) continue;
      // The source is the gel with the most matched spots among those that have this spot. Ties go
      // to the earlier gel, and a gel with no matches is never taken: scores 120, 300, 300 give
      // source 1.
      int source = -1, best = 0;
      for (int i = 0; i < gels; ++i)
        if (cs->mGetSpot(i) != -1 && score[std::size_t(i)] > best) {
          best = score[std::size_t(i)];
          source = i;
        }
      // Entries and group gels are paired by index. Where a member got no entry the two run out of
      // step, and the spot is passed over rather than taken from the wrong gel.
      if (source < 0 || source >= n || m_entries[std::size_t(source)]->m_member != group->mMember(source)) continue;
      MemberAddEntry& entry = *m_entries[std::size_t(source)];
      entry.m_spotsToAdd.push_back(cs->mGetSpot(source));
      for (int i = 0; i < gels && i < n; ++i)
        if (i != source && cs->mGetSpot(i) != -1) m_entries[std::size_t(i)]->m_companionSpots.push_back(cs->mGetSpot(i));
      entry.m_adder->mSelectSpot(cs->mGetSpot(source));
      mCountSelected(entry);
    }
  }
}

// False means that no spot was added: nothing selected, the expansion cancelled, or no room. True
// means that the adding ran, even if every spot was refused or the user stopped it. After a stop
// the spots already added stay, and those not reached count in neither number: 3 added and 1
// refused of 10 leaves 6 unreported.
bool MasterSpotAdder::mAddSpots(const PlacementDesc* placement, int* added, int* notAdded, bool quiet) {
  int addedCount = 0, refused = 0;
  if (added) *added = 0;
  if (notAdded) *notAdded = 0;
  int total = 0;
  for (const auto& e : m_entries) total += int(e->m_spotsToAdd.size());
  if (total == 0) {
    if (!quiet) gsp_dialogs().mAlert(ALERT_ALERT, kMsdNothingSelected, nullptr, placement);
    return false;
  }
  for (const auto& e : m_entries) e->m_adder->mFindWindows();
  // A member with too few matches to place its spots gives none of them;
  // the user hears of it once.
  std::vector<bool> placeable;
  bool told = false;
  for (const auto& e : m_entries) {
    placeable.push_back(e->m_adder->mCanMap());
    if (!placeable.back() && !e->m_spotsToAdd.empty() && !quiet && !told) {
      gsp_dialogs().mAlert(ALERT_ALERT, kMsdUnableToAdd, kMsdNotEnoughMatches, placement);
      told = true;
    }
  }
  // All entries share one master, so the first adder speaks for it on bounds, expansion and room.
  // The total above is not 0, so there is a first entry.
  MemberSpotAdder& first = *m_entries.front()->m_adder;
  if (m_outsideCount != 0) {
    // Starting from the present bounds, the rectangle can only grow: a master from 0 to 500 and a
    // member needing -20 to 480 give -20 to 500.
    CRealRect needed = first.mMasterBounds();
    for (std::size_t k = 0; k < m_entries.size(); ++k) {
      if (!placeable[k]) continue;
      const CRealRect r = m_entries[k]->m_adder->mNeededMasterBounds();
      needed.m_left = std::min(needed.m_left, r.m_left);
      needed.m_bottom = std::min(needed.m_bottom, r.m_bottom);
      needed.m_right = std::max(needed.m_right, r.m_right);
      needed.m_top = std::max(needed.m_top, r.m_top);
    }
    try {
      // A plain refusal goes on with the master as it is; only the cancel exception ends the add.
      // After an expansion every adder is rebound, not just the first, as all of them place spots
      // in the changed master.
      if (first.mConfirmExpansion(needed, first.mMasterBounds(), quiet, placement)) {
        first.mExpandMaster(needed);
        for (const auto& e : m_entries) e->m_adder->mRebindMapper();
      }
    } catch (const CTLCanceledException&) {
      if (!quiet) gsp_dialogs().mAlert(ALERT_INFO, kMsdAddCancelled, nullptr, placement);
      return false;
    }
  }
  // Match lists are reserved per member for its own spots, the master's room for the total of all
  // members.
  for (const auto& e : m_entries) e->m_adder->mReserveMatchLists(int(e->m_spotsToAdd.size()));
  if (!first.mEnsureRoom(total, placement, quiet)) return false;

  GelSpots* master = first.mMasterSpots();
  {
    CProgressIndicator progress(true);
    progress.mSetText(kMsdAdding);
    progress.mAddButton(kMsdCancel);
    progress.mOpen(nullptr, false);
    // Besides holding back updates, this keeps mDrawMasterMarks from selecting another spot in an
    // adder between mSelectSpot and mAddSpot.
    mSuspendDisplay();
    int processed = 0;
    bool stop = false;
    for (std::size_t k = 0; k < m_entries.size() && !stop; ++k) {
      MemberAddEntry& entry = *m_entries[k];
      MemberSpotAdder& adder = *entry.m_adder;
      adder.mSetBulk(true);
      for (int spot : entry.m_spotsToAdd) {
        adder.mSelectSpot(spot);
        // Spots of a member that cannot be mapped count as refused without being tried.
        if (placeable[k] && adder.mAddSpot(kAdderAutoAddedBit, placement))
          ++addedCount;
        else
          ++refused;
        ++processed;
        // True when the user cancels. The spot just handled is already counted, and the break
        // still passes the mSetBulk(false) below.
        if (progress.mSetCount(processed, total)) {
          stop = true;
          break;
        }
      }
      adder.mSetBulk(false);
    }
    // The orders followed every spot; the calibration and the synthetic
    // image's maximum are made once for all of them.
    if (addedCount > 0 && master) {
      // Also needed after a cancel, since the spots added until then stay in the master.
      gsp_experiment_services().mRecomputeMrPI(master);
      gsp_compute_synim_maxden(master);
    }
    mResumeDisplay();
    progress.mClose();
  }

  WsAuditDetails details{"Add spots to Master", msd_count_line(addedCount, " added")};
  if (refused > 0) details.push_back(msd_count_line(refused, " not added"));
  if (m_groupMode && m_group) {
    details.push_back("Group: " + m_groupName);
    details.push_back("Minimum number of gels spot present: " + std::to_string(m_minimumGels));
  } else if (!m_groupMode && !m_entries.empty() && m_entries.front()->m_adder->mMemberSpots()) {
    // The filters are recorded for a single member only, as the consensus selection does not apply
    // them.
    match_command_services().mAddMemberLine(details, m_experiment, m_entries.front()->m_adder->mMemberSpots());
    if (m_ignoreOutside) details.push_back("Ignore filters for spots outside current Master");
    if (m_filterByPeak) {
      std::ostringstream text;
      text << "Filter by peak value: " << m_peakThreshold;
      details.push_back(text.str());
    }
    if (m_filterByQuality) details.push_back("Filter by quality: " + std::to_string(m_qualityThreshold));
  }
  if (master && master->item) master->item->mAuditCommand(m_functionCode, kMasterAddAuditCategory, details);
  if (added) *added = addedCount;
  if (notAdded) *notAdded = refused;
  return true;
}

// Removes the master spots that were added automatically from this member; those added by hand
// stay. One pass counts them for the question, a second removes them.
void MasterSpotAdder::mRemoveAddedSpots(int member, const PlacementDesc* placement) {
  GelSpots* master = m_experiment->mGetGelSpots(0);
  Gvrwin* masterWindow = m_experiment->mGetMemberSubwindow(0);
  GelSpots* spots = member >= 1 ? m_experiment->mGetGelSpots(member) : nullptr;
  SpotMatchList* list = spots ? m_experiment->mGetMasterMatchList(member) : nullptr;
  if (!master || !masterWindow || !list) return;
  // Both ends must agree: the member spot bears the "added to" bit and its master match the
  // automatic bit. *s may be written even when the answer is false, so it counts only after true.
  auto added_from = [&](int i, int* s) {
    if (!(spots->set[i] & kAdderAddedToBit)) return false;
    *s = list->mGetReverseMatch(i);
    return msd_in_spots(master, *s) && (master->set[*s] & kAdderAutoAddedBit) != 0;
  };
  int count = 0, s = -1;
  for (int i = 0; i < spots->totspots; ++i) count += added_from(i, &s);
  char question[96];
  std::snprintf(question, sizeof question, kMsdRemoveQuery, count, msd_plural(count));
  if (!gsp_dialogs().mAskYesNo(question, kMsdRemoveDetail, placement)) return;
  // Replaces the present entries and selection, and so comes only after the user has agreed.
  if (mSetupByMember(member) == 0) return;
  MemberSpotAdder& adder = *m_entries.front()->m_adder;
  int removed = 0;
  std::vector<int> freed;
  {
    CProgressIndicator progress(true);
    progress.mSetText(kMsdRemoving);
    progress.mOpen(nullptr, false);
    for (int i = 0; i < spots->totspots; ++i) {
      if (!added_from(i, &s)) continue;
      // One of these marks is enough to keep the spot, with its match and bits untouched; the
      // number removed can then be lower than the number asked about.
      if (gsp_notify_combined_mark(master, s) || gsp_notify_flag_mark(master, s) ||
          gsp_notify_protected_mark(master, s, masterWindow)) {
        PlacementDesc at{};
        at.mClear();
        at.mAtImagePoint(masterWindow, {master->xcrd[s], master->ycrd[s]});
        gsp_dialogs().mAlert(ALERT_ALERT, kMsdProtected, kMsdNotRemoved, &at);
        continue;
      }
      adder.mRemoveMasterSpot(s);
      freed.push_back(s);
      // Left set, this bit would have mark_added_spots_draw go on marking the member spot as
      // added.
      spots->set[i] &= ~kAdderAddedToBit;
      progress.mSetCount(++removed, count);
    }
    // The slots freed at the end go with the spots, so that the master's
    // table is as it was before the add; its orders are made again over it.
    std::sort(freed.begin(), freed.end());
    const int before = master->totspots;
    // Only free slots at the very end that were freed here are cut. With 105 slots and 100, 102,
    // 103 and 104 freed, the table shrinks to 102: slot 101 is in use and stops the loop, and slot
    // 100 stays as a gap, so no remaining spot changes its index.
    while (master->totspots > 0 && master->set[master->totspots - 1] == GSP_NO_DATA &&
           std::binary_search(freed.begin(), freed.end(), master->totspots - 1))
      --master->totspots;
    if (master->totspots != before) master->mRebuildIndexes(false);
    // Ends with a redraw of the experiment's item, so the change notices after it ask for none.
    mResumeDisplay();
    spots->mSetChanged(true, kGspNoRedraw);
    master->mSetChanged(true, kGspNoRedraw);
    m_experiment->mSetChanged(true, true);
    progress.mClose();
  }
  if (master->item) {
    WsAuditDetails details{"Undo add", msd_count_line(removed, " removed from master")};
    match_command_services().mAddMemberLine(details, m_experiment, spots);
    master->item->mAuditCommand(m_functionCode, kMasterAddAuditCategory, details);
  }
}

std::vector<int> MasterSpotAdder::mGetSourceMembers() const {
  std::vector<int> members;
  for (const auto& e : m_entries) members.push_back(e->m_member);
  return members;
}

// Companions are drawn like the spots to add, so that a group spot shows in each gel that has it.
void MasterSpotAdder::mDrawMemberMarks(int member, vgc* g, const CGspSymbolFormat& format) {
  if (m_displaySuspended || !g) return;
  MemberAddEntry* entry = mEntryOf(member);
  GelSpots* gs = entry ? entry->m_adder->mMemberSpots() : nullptr;
  if (!gs) return;
  for (int i : entry->m_spotsToAdd) gsp_draw_spot_symbol(g, gs, i, format);
  for (int i : entry->m_companionSpots) gsp_draw_spot_symbol(g, gs, i, format);
}

// Draws a cross where each selected spot would fall, its colour telling whether that place is too
// close to an existing spot. This leaves each adder on the last spot drawn, so no caller may count
// on a selection outlasting a redraw.
void MasterSpotAdder::mDrawMasterMarks(vgc* g) {
  if (m_displaySuspended || !g) return;
  for (const auto& e : m_entries) {
    MemberSpotAdder& adder = *e->m_adder;
    for (int i : e->m_spotsToAdd) {
      adder.mSelectSpot(i);
      if (!adder.mIsMapped()) continue;
      const CRealPoint at = adder.mMasterPosition();
      const Imgloc p = vgi_world_to_pixel(g, at.m_x, at.m_y);
      // The centre decides: a cross centred just off the drawable is left out whole, even if an
      // arm would reach in.
      if (p.x < 0 || p.y < 0 || p.x >= g->pixel_width || p.y >= g->pixel_height) continue;
      const vgc_color before = vgi_set_color(g, adder.mIsTooClose() ? kMasterAddTooCloseColour : kMasterAddFreeColour);
      // Sizes are in pixels and do not follow the zoom. The division drops the remainder: a gap
      // constant of 4 or 5 would start each arm 3 pixels from the centre.
      const int gap = kMasterAddMarkGap / 2 + 1, arm = kMasterAddMarkHalfLength;
      vgi_line(g, p.x - arm, p.y, p.x - gap, p.y);
      vgi_line(g, p.x + gap, p.y, p.x + arm, p.y);
      vgi_line(g, p.x, p.y - arm, p.x, p.y - gap);
      vgi_line(g, p.x, p.y + gap, p.x, p.y + arm);
      vgi_restore_color(g, before);
    }
  }
}

// The flags are not counted, so a single mResumeDisplay undoes any number of suspends.
void MasterSpotAdder::mSuspendDisplay() {
  WsItemList items;
  m_item->mCollectFiles(items, true, 0);
  for (Wsitem* item : items.mItems())
    if (item) item->mSetFlags(WS_NO_UPD_DSP);
  m_displaySuspended = true;
}

void MasterSpotAdder::mResumeDisplay() {
  WsItemList items;
  m_item->mCollectFiles(items, true, 0);
  for (Wsitem* item : items.mItems())
    if (item) item->mClearFlags(WS_NO_UPD_DSP, false);
  // Cleared before the redraw, as the mark drawing returns early while it is set.
  m_displaySuspended = false;
  m_item->mRedraw();
}
