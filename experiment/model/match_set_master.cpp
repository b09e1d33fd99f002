// The experiment's master: making one from a member's spots, dropping it,
// bringing it up to date with the member it was made from, changing it and
// choosing one by spot quality.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "panels/progress_panel.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"

namespace {

constexpr const char* kMsmTag = "MatchSet";
// Commands run by the master's management: removing the tools stacked on
// the image windows, and fitting the spots of the source member.
constexpr int32_t kMsmCmdHideAllOverlays = 2101;
constexpr int32_t kMsmCmdFitSpots = 3025;
// Bit 1 of the gel record's detection status: spots edited, not yet fitted.
constexpr int16_t kMsmDetectUnfitted = 0x1;
// The set-word bits a spot keeps when it is added to the master.
constexpr uint32_t kMsmAddedSpotKeep = 0xb3e1bc17u;
// The levels of the auto-select lines in the experiment log.
constexpr int kMsmLogTitle = 1;
constexpr int kMsmLogDetail = 2;
// How often the master update shows its progress, in spots.
constexpr int kMsmProgressEvery = 20;

constexpr const char* kMsmRenumbered = "The source member was renumbered; the master cannot be updated.";
constexpr const char* kMsmHasAnnotations =
    "The current Experiment Master has annotations.\nYou must delete all annotations before \nthe Master can be "
    "changed.\n";
constexpr const char* kMsmHasAnalysisSets =
    "The current Experiment Master has Analysis Sets.\nYou must delete all Analysis Sets before \nthe Master can "
    "be changed.\n";

void msm_alert(int kind, const char* text, const PlacementDesc* placement) {
  app_commands().mAlert(kind, text, nullptr, placement ? placement->mAnchorWindow() : nullptr);
}

// The experiment's busy state for as long as one object lives.
class MsmBusy {
 public:
  explicit MsmBusy(MatchSet& set) : m_set(set) { m_set.mBeginBusy(); }
  ~MsmBusy() { m_set.mEndBusy(); }
  MsmBusy(const MsmBusy&) = delete;
  MsmBusy& operator=(const MsmBusy&) = delete;

 private:
  MatchSet& m_set;
};

// The tools stacked on the image windows go before the master changes.
void msm_hide_overlays() {
  if (Gvrwin* active = skel_active_window()) fun_exec_at_centre(kMsmCmdHideAllOverlays, 0, active);
}

bool msm_same_origin(const GelSpots* a, int i, const GelSpots* b, int j) {
  return a->orig_xcrd && b->orig_xcrd && a->orig_ycrd && b->orig_ycrd && a->orig_xcrd[i] == b->orig_xcrd[j] &&
         a->orig_ycrd[i] == b->orig_ycrd[j];
}

}  // namespace

std::string MatchSet::mGetMasterSourceName() const {
  GelSpots* master = mGetGelSpots(0);
  if (!master) return {};
  for (int n = 0; n <= m_memberCount; ++n)
    if (mFindMember(n) && mGetMemberGspId(n) == master->from_gsp_id) return mGetMemberName(n);
  return {};
}

int MatchSet::mGetMasterSourceSpotCount() const {
  const int source = mFindMasterSourceMember();
  GelSpots* gs = source > 0 ? mGetGelSpots(source) : nullptr;
  return gs ? gs->totspots : 0;
}

Wsitem* MatchSet::mMakeMaster(int member) {
  MatchSetMember* m = member >= 1 ? mGetMember(member) : nullptr;
  if (!m || !m->m_gsp || !m->m_gspItem) throw CTLException(kMsmTag);
  // A second master would leave the first one's item without its experiment.
  if (m_master) throw CTLException(kMsmTag);
  std::unique_ptr<WsGspFileItem> clone(static_cast<WsGspFileItem*>(m->m_gspItem->mClone(2, 1)));
  GelSpots* gs = clone ? clone->mGetGelSpots() : nullptr;
  if (!gs) throw CTLException(kMsmTag);
  clone->mMarkUntitled();
  clone->mSetSubtype(GSP_SUB_MASTER);
  clone->mSetAuditCategoryA(kMsetDefaultBackgroundTag);
  clone->mSetAuditCategoryB(kMsetDefaultTextTag);
  // Named and numbered before it is placed: the version node it goes to
  // under the experiment follows its name.
  if (m_item) clone->mSetName(m_item->mName());
  clone->mSetChannel(1);
  clone->mSetVersion(1, false, false);
  clone->mSetExposure(1);
  clone->mAttachTo(m_item ? m_item : ws_root_item(), false);
  WsGspFileItem* item = clone.release();
  // The member's audit trail tells the member's story, not the master's.
  item->mSetAuditTrail(nullptr);
  item->mClearFlags(WS_UNTITLED, false);
  item->mSetFlags(WS_NO_COLL_CHK);
  item->mSetDirectory(m_dataDirectory);
  if (m_item) {
    item->mSetStorageKind(m_item->mStorageKind());
    if (m_item->mIsDatabaseItem()) {
      item->mSetDbRef1(m->m_gspItem->mGetDbRef1());
      if (m->m_gspItem->mHasFlags(WS_IS_MIRROR, false)) item->mSetFlags(WS_IS_MIRROR);
    }
  }
  item->mSetItemKey(0);

  GelSpots* from = m->m_gsp;
  gs->matched = 1;
  from->matched = 1;
  gs->referenced = 0;
  gs->from_gsp_id = from->m_gspId;
  gs->mNewGspId(true, false);
  gs->treelevel = int8_t(m_treelevel);
  // The master's gel record is its members'.
  gs->read_options |= kGspOptionNoGelRecord;
  gs->mFreeGelRecord();
  gs->mSetStdOffset({0, 0});
  from->resolved_spots = from->totspots;
  gs->resolved_spots = from->totspots;
  gs->mSetChanged(true, kGspRedraw);

  m_master = std::make_unique<MatchSetMaster>(this);
  m_master->mSetGspItem(item);
  m_master->mSetGspRef(item->mGetFullPath(), uint64_t(gs->m_gspId));
  // Named as opening the experiment names it, so that the master has its
  // name in the session that made it too.
  m_master->mSetNameFromItem(item);
  // The new master's spots are numbered on a grid of their own.
  mAssignSsps(gs, from);
  mSetChanged(true, true);
  return item;
}

Wsitem* MatchSet::mMakeMasterFromMember(int member) {
  if (m_master) return m_master->m_gspItem;
  Wsitem* item = mMakeMaster(member);
  mReserveMatchLists(0);
  mMatchCopiedMember(member);
  if (GelSpots* gs = mGetGelSpots(0)) gs->mSetStdOffset({0, 0});
  return item;
}

void MatchSet::mDropMaster() {
  if (!m_master || !m_master->m_gsp || !m_master->m_gspItem) return;
  msm_hide_overlays();
  if (Gvrwin* w = mGetMemberSubwindow(0)) w->mClearSlot(true, SLOT_CURRENT);
  for (int m = 1; m <= m_memberCount; ++m) {
    mDropMemberMatchLists(m);
    if (GelSpots* gs = mGetGelSpots(m)) {
      gsp_reset_match_columns(gs);
      gs->mSetStdOffset({0, 0});
      gs->mSetChanged(true, kGspNoRedraw);
    }
  }
  Wsitem* item = m_master->m_gspItem;
  m_master.reset();
  ws_delete_item(item);
  mSetChanged(true, false);
}

int MatchSet::mUpdateMasterSpots(GelSpots* master, GelSpots* member) {
  if (!master || !member || master == member || !master->set || !member->set) return 0;
  mMatchCopiedSpots(member);
  SpotMatchList* list = mGetOrCreateMasterMatchList(member, SPOT_MATCH_LIST_CREATE);
  if (!list) return 0;
  const int before = master->totspots;
  if (member->resolved_spots == 0) member->resolved_spots = member->totspots;
  const int added = member->totspots - member->resolved_spots;
  // Fewer spots than when the master was made: the member's spots were
  // compacted and renumbered, and no master spot knows its partner any more.
  if (added < 0) {
    msm_alert(ALERT_ALERT, kMsmRenumbered, &m_alertPlacement);
    return 0;
  }
  int total = before + added;
  if (total > kGspMaxSpots) {
    total = kGspMaxSpots;
    gsp_alert_too_many_spots();
  }
  if (total > master->allocspots) {
    const int room = std::min(total + kGspGrowStep, kGspMaxSpots);
    if (master->mResizeSpotArrays(room) != 0) {
      app_commands().mAlert(ALERT_ERROR, "Unable to make room for another spot.", nullptr, nullptr);
      return 0;
    }
    mReserveMatchLists(room);
  }
  master->totspots = int16_t(total);
  master->mSetChanged(true, kGspNoRedraw);

  int count = 0;
  {
    CProgressIndicator progress(true);
    progress.mSetText("Update master spots");
    progress.mOpen(&m_alertPlacement, false);
    for (int j = 0; j < before; ++j) {
      if (j % kMsmProgressEvery == 0) progress.mSetCount(j, before);
      const int e = list->mGetMatch(j);
      if (e < 0) continue;
      if (!member->mIsValidSpot(e)) {
        if (!master->mIsValidSpot(j)) continue;
        mUnmatchMasterSpot(j, false);
        master->set[j] = (master->set[j] & ~GSP_VALID) | GSP_CANCELLED;
      } else if (msm_same_origin(master, j, member, e) && master->mSpotDiffers(j, *member, e)) {
        master->mCopySpotGeometry(j, *member, e);
      } else {
        continue;
      }
      skel_msgf("Spots updated = %d", ++count);
    }
    progress.mClose();
  }
  for (int k = member->resolved_spots, i = before; k < member->totspots && i < total; ++k, ++i) {
    master->mCopySpotFrom(i, *member, k);
    master->match_link[i] = kGspMatchLinkFill;
    master->set[i] = (master->set[i] & kMsmAddedSpotKeep) | GSP_VALID;
    if (master->synimhgt && member->synimhgt) master->synimhgt[i] = member->synimhgt[k];
    list->mSetMatchBySymbol(i, k, kSpotMatchUnmatchedSymbol);
    master->sspnum[i] = 0;
    master->mAssignSsp(i);
    skel_msgf("Spots updated = %d", ++count);
  }
  if (count > 0) master->mSetChanged(true, kGspNoRedraw);
  member->resolved_spots = member->totspots;
  member->mSetChanged(true, kGspNoRedraw);
  skel_msg("...rebuilding indices, please wait");
  master->mRebuildIndexes(false);
  skel_clear_msg();
  return count;
}

void MatchSet::mUpdateMaster() {
  const int source = mFindMasterSourceMember();
  GelSpots* master = mGetGelSpots(0);
  GelSpots* spots = source > 0 ? mGetGelSpots(source) : nullptr;
  if (!master || master->totspots <= 0 || !spots) return;
  if (spots->gel && (spots->gel->detect_status & kMsmDetectUnfitted)) {
    if (fun_exec_at_centre(kMsmCmdFitSpots, 0, mGetMemberSubwindow(source)) != 0)
      throw CTLException("Unable to fit spots, update cancelled.");
  }
  const int n = mUpdateMasterSpots(master, spots);
  if (n <= 0) return;
  mRedrawMemberSubwindow(0);
  mRedrawMemberSubwindow(source);
  char text[96];
  std::snprintf(text, sizeof text, "%d spot%s updated in the Master.", n, n == 1 ? "" : "s");
  msm_alert(ALERT_INFO, text, &m_alertPlacement);
}

bool MatchSet::mUpdateMasterFromSpots(GelSpots* spots) {
  GelSpots* master = mGetGelSpots(0);
  if (!master || !spots || !master->mIsDerivedFrom(*spots)) return false;
  mUpdateMasterSpots(master, spots);
  if (master->item) master->item->mRedraw();
  mRedrawMemberSubwindow(mFindMemberBySpots(spots));
  return true;
}

bool MatchSet::mChangeMaster(int member) {
  if (!m_item) return false;
  if (Gvrwin* window = mGetDisplayWindow(false)) m_alertPlacement.mCentreOn(window);
  if (mCheckLocked(&m_alertPlacement)) return false;
  MsmBusy busy(*this);
  if (m_master) msm_hide_overlays();
  if (m_master && member == mFindMasterSourceMember()) {
    mUpdateMaster();
    return true;
  }
  if (m_master) {
    if (mHasAnnotations(true)) {
      msm_alert(ALERT_ALERT, kMsmHasAnnotations, &m_alertPlacement);
      return false;
    }
    if (ExperimentAnalysisSets* sets = mGetAnalysisSets(); sets && sets->mCount() > 0) {
      msm_alert(ALERT_ALERT, kMsmHasAnalysisSets, &m_alertPlacement);
      return false;
    }
    mDropMaster();
  }
  mMakeMasterFromMember(member);
  return true;
}

int MatchSet::mAutoSelectMaster(const std::vector<int>* candidates) {
  mLogAppend("Auto select Master:", kMsmLogTitle);
  std::vector<int> all;
  if (!candidates) {
    for (int m = 1; m <= mUsedMemberCount(); ++m) all.push_back(m);
    candidates = &all;
  }
  int best = -1;
  double bestAverage = 0;
  char line[512];
  for (int b : *candidates) {
    GelSpots* gs = b >= 1 ? mGetGelSpots(b) : nullptr;
    if (!gs || !gs->item) continue;
    double sum = 0;
    int valid = 0;
    for (int i = 0; gs->qual && i < gs->totspots; ++i)
      if (gs->mIsValidSpot(i)) sum += gs->qual[i], ++valid;
    const double average = valid ? sum / valid : 0;
    std::snprintf(line, sizeof line, "Member %d (%s) Average quality %.1f", b, gs->item->mName().c_str(), average);
    mLogAppend(line, kMsmLogDetail);
    if (average > bestAverage) best = b, bestAverage = average;
  }
  if (best <= 0) return -1;
  Wsitem* item = mGetMemberGspItem(best);
  if (!item) return -1;
  std::snprintf(line, sizeof line, "Choosing Member %d (%s) as master.", best, item->mName().c_str());
  mLogAppend(line, kMsmLogDetail);
  return best;
}
