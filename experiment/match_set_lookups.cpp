// The experiment's lookups by number, item, gel spots and id; its member
// list; and the names and labels of its gels.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "window/services/command_services.h"
#include "matching/spot_match_list.h"
#include "shell/item_list.h"
#include "detection/gsp_item.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

constexpr const char* kUnknownName = "Unknown";

// The members in use by number: 0 (when wanted and present) to the last in use.
template <typename F>
void each_gel(const MatchSet& set, bool withMaster, F f) {
  // Number 0 is the master's slot, so the walk starts there only when a master is wanted and
  // exists; otherwise it starts at 1.
  int first = withMaster && set.m_master ? 0 : 1;
  for (int n = first; n <= set.mUsedMemberCount(); ++n)
    if (MatchSetMember* m = set.mFindMember(n)) f(n, m);
}

}  // namespace

// Number 0 is the master, which may be null. Other numbers are compared with the stored m_midx and
// not used as an index into m_members, so a lookup stays right while the numbers have gaps. Empty
// slots are passed over, and an unknown or negative number gives null. The experiment keeps
// ownership: the pointer dies when the member is removed.
MatchSetMember* MatchSet::mFindMember(int number) const {
  if (number == 0) return m_master.get();
  for (const auto& m : m_members)
    if (m && m->m_midx == number) return m.get();
  return nullptr;
}

MatchSetMember* MatchSet::mFindMemberObjByGspId(int64_t id) const {
  // The id in the attached gel spots wins over the member's own m_gspId, which is used only while
  // m_gsp is null. mGetMemberGspId follows the same rule, so both directions of the lookup agree.
  auto gsp_id = [](const MatchSetMember* m) { return m->m_gsp ? m->m_gsp->m_gspId : int64_t(m->m_gspId); };
  if (m_master && gsp_id(m_master.get()) == id) return m_master.get();
  for (const auto& m : m_members)
    if (m && gsp_id(m.get()) == id) return m.get();
  return nullptr;
}

// The master answers 0 and a miss answers -1, so test the result with >= 0 and not for being
// nonzero.
int MatchSet::mFindMemberByGspId(int64_t id) const {
  MatchSetMember* m = mFindMemberObjByGspId(id);
  return m ? m->m_midx : -1;
}

// The lowest number whose member holds the item wins, with the master first. Because the loop runs
// to m_memberCount, the answer can be higher than mUsedMemberCount().
int MatchSet::mFindMemberByItem(const Wsitem* item) const {
  if (!item) return -1;
  // Skipped members count here: their items are the experiment's too.
  for (int n = m_master ? 0 : 1; n <= m_memberCount; ++n)
    if (MatchSetMember* m = mFindMember(n); m && m->mHoldsItem(item)) return n;
  return -1;
}

// Goes through the item that owns the spots; spots without an item give -1.
int MatchSet::mFindMemberBySpots(const GelSpots* spots) const {
  return spots ? mFindMemberByItem(spots->item) : -1;
}

bool MatchSet::mIsMemberItem(const Wsitem* item) const { return item && mFindMemberByItem(item) >= 0; }

bool MatchSet::mMemberHasDataId(int number, uint64_t id) const {
  MatchSetMember* m = mFindMember(number);
  return m && m->mHasDataId(id);
}

// Climbs from the parent of the spots' item, and the first ancestor that has a match set decides.
// An experiment further up is not asked, even when the nearest one has another master or none.
bool MatchSet::mIsMasterSpots(const GelSpots* spots) {
  if (!spots || !spots->item) return false;
  for (Wsitem* p = spots->item->mGetParent(); p; p = p->mGetParent())
    if (MatchSet* set = p->mGetMatchSet()) return set->m_master && set->m_master->m_gsp == spots;
  return false;
}

Wsitem* MatchSet::mGetMemberPrimaryItem(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->mGetPrimaryItem() : nullptr;
}
ScanImage* MatchSet::mGetMemberScanImage(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->m_scan : nullptr;
}
// The attached scan's id is preferred, with the stored id as the fallback. An unknown number gives
// 0.
uint64_t MatchSet::mGetMemberScanId(int number) const {
  MatchSetMember* m = mFindMember(number);
  if (!m) return 0;
  return m->m_scan ? uint64_t(m->m_scan->h.m_scnId) : m->m_scnId;
}
Wsitem* MatchSet::mGetMemberScanItem(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? static_cast<Wsitem*>(m->m_scanItem) : nullptr;
}
GelImage* MatchSet::mGetMemberGelImage(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->m_gim : nullptr;
}
Wsitem* MatchSet::mGetMemberGimItem(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? static_cast<Wsitem*>(m->m_gimItem) : nullptr;
}
GelSpots* MatchSet::mGetMemberGelSpots(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->m_gsp : nullptr;
}
// An unknown number gives 0, which mRemoveMember takes to mean that there is no gel to drop from
// the match lists.
int64_t MatchSet::mGetMemberGspId(int number) const {
  MatchSetMember* m = mFindMember(number);
  if (!m) return 0;
  return m->m_gsp ? m->m_gsp->m_gspId : int64_t(m->m_gspId);
}
Wsitem* MatchSet::mGetMemberGspItem(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? static_cast<Wsitem*>(m->m_gspItem) : nullptr;
}
GspGelRecord* MatchSet::mGetMemberGelRecord(int number) const {
  GelSpots* gs = mGetMemberGelSpots(number);
  return gs ? gs->gel : nullptr;
}
// Number 0 stands for this experiment itself, not for a child of the master. Other numbers give
// null when the member has no child experiment.
MatchSet* MatchSet::mGetChildMatchSet(int number) {
  if (number == 0) return this;
  MatchSetMember* m = mFindMember(number);
  return m ? m->m_childMset : nullptr;
}
// Returns the count kept in the member, which is only as fresh as the last mUpdateSpotCounts. The
// -1 for a missing member keeps it apart from a gel with 0 spots.
int MatchSet::mGetMemberSpotCount(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->m_spotCount : -1;
}

// Kind 0 adds what the member itself collects, kind 1 its gel spots item and kind 2 its primary
// item; other kinds add nothing. Skipped members are left out, unlike in mFindMemberByItem.
void MatchSet::mCollectMemberItems(WsItemList& list, bool membersOnly, int kind) const {
  each_gel(*this, !membersOnly, [&](int, MatchSetMember* m) {
    if (kind == 0) {
      m->mCollectItems(list);
    } else if (kind == 1) {
      if (m->m_gspItem) list.mAdd(static_cast<Wsitem*>(m->m_gspItem));
    } else if (kind == 2) {
      if (Wsitem* item = m->mGetPrimaryItem()) list.mAdd(item);
    }
  });
}

// Follows one path only: at each level the child of the lowest-numbered member that has one. With
// member 1 childless, member 2 holding B and member 3 holding C, B is on the path and C is not,
// nor is anything below C. The experiment counts as being on its own path.
bool MatchSet::mIsOnFirstChildPath(const MatchSet* other) const {
  if (!other) return false;
  if (other == this) return true;
  const MatchSet* at = this;
  // Each step goes one tree level down, so the walk ends.
  while (at && at->m_treelevel > kMsetGelTreeLevel) {
    const MatchSet* child = nullptr;
    for (int n = 1; n <= at->m_memberCount && !child; ++n)
      if (MatchSetMember* m = at->mFindMember(n)) child = m->m_childMset;
    // The comparison with the current experiment stops the loop when a member names its own
    // experiment as its child.
    if (!child || child == at) return false;
    if (child == other) return true;
    at = child;
  }
  return false;
}

// ---- member list ----

MatchSetMember* MatchSet::mAddMember(int position) {
  // The number given here is right only for a member that ends up last; for any other place
  // mRenumberMembers corrects it below.
  auto member = std::make_unique<MatchSetMember>(this, m_memberCount + 1);
  ++m_memberCount;
  // New members stand before the skipped ones.
  int last = std::max(0, m_memberCount - m_skippedMembers - 1);
  // Positions count from 1 and a negative one means after the last member in use. With 5 members
  // of which 1 is skipped, the count is now 6 and last is 6 - 1 - 1 = 4, so the new member lands
  // after the four used ones and before the skipped one. Position 2 gives index 1, and a position
  // that is too large is cut to 4.
  int index = position < 0 ? last : std::min(std::max(position - 1, 0), last);
  // Inserting beyond the end of the vector is undefined, so the vector's real size limits the
  // index as well as the member count does.
  index = std::min(index, int(m_members.size()));
  // Must be worked out before the insert, which changes the size. The raw pointer below is
  // likewise taken before the move empties the unique_ptr.
  bool append = index == int(m_members.size());
  MatchSetMember* added = member.get();
  m_members.insert(m_members.begin() + index, std::move(member));
  if (!append) mRenumberMembers();
  m_subwinSave.reset();
  // Called last, when the list, the numbers and the count agree again.
  mMembersChanged();
  return added;
}

void MatchSet::mRemoveMember(int number, bool renumber, bool dropLists) {
  m_subwinSave.reset();
  // The match lists know a gel by its gel spots id, which can only be read while the member still
  // exists, so this comes before either removal.
  if (dropLists && m_matchLists) {
    int64_t id = mGetMemberGspId(number);
    if (id != 0) m_matchLists->mRemoveGel(id);
  }
  // The master is not counted in m_memberCount and has no place in m_members, so no count or
  // number changes.
  if (number == 0) {
    m_master.reset();
    mMembersChanged();
    return;
  }
  auto it = std::find_if(m_members.begin(), m_members.end(),
                         [number](const auto& m) { return m && m->m_midx == number; });
  if (it == m_members.end()) return;
  // Asked while the member is still listed and counted, since both the erase and the count changes
  // below alter what the number is compared with.
  bool skipped = number > mUsedMemberCount();
  m_members.erase(it);
  // Without renumbering the others keep their numbers: removing 2 from 1, 2, 3 leaves 1 and 3
  // while the count drops to 2. Loops up to the count then miss member 3 until mRenumberMembers
  // has run.
  if (renumber) mRenumberMembers();
  if (skipped && m_skippedMembers > 0) --m_skippedMembers;
  --m_memberCount;
  mMembersChanged();
}

// Numbers follow the order of the vector from 1, and empty slots use up no number.
void MatchSet::mRenumberMembers() {
  int16_t n = 1;
  for (auto& m : m_members)
    if (m) m->m_midx = n++;
}

// Take, restore and discard walk the same range, the master and the members in use, so skipped
// members take no part in any of them.
void MatchSet::mTakeMemberCheckpoints() {
  each_gel(*this, true, [](int, MatchSetMember* m) { m->mTakeCheckpoints(); });
}
void MatchSet::mRestoreMemberCheckpoints() {
  each_gel(*this, true, [](int, MatchSetMember* m) { m->mRestoreCheckpoints(); });
}
void MatchSet::mDiscardMemberCheckpoints() {
  each_gel(*this, true, [](int, MatchSetMember* m) { m->mDiscardCheckpoints(); });
}

// The master's count is not refreshed here, and a member without attached gel spots keeps its last
// count.
void MatchSet::mUpdateSpotCounts() {
  each_gel(*this, false, [](int, MatchSetMember* m) {
    if (m->m_gsp) m->m_spotCount = m->m_gsp->mCountValidSpots();
  });
}

void MatchSet::mPlaceMasterInDataDirectory() {
  if (m_master) m_master->mSetItemsDirectory(m_dataDirectory);
}

// ---- names ----

std::string MatchSet::mGetMemberName(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->m_name : std::string();
}
std::string MatchSet::mGetMemberImageName(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->mGetImageName() : std::string();
}
// An unknown number gives "Unknown" here, where the other name lookups give an empty text.
std::string MatchSet::mGetMemberSpotsName(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->mGetSpotsName() : std::string(kUnknownName);
}
std::string MatchSet::mGetMemberDbDocumentName(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->mGetDbDocumentName() : std::string();
}
std::string MatchSet::mGetMemberDbDocumentText(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->mGetDbDocumentText() : std::string();
}

std::string MatchSet::mGetMemberLabel(int number) const {
  MatchSetMember* m = mFindMember(number);
  if (!m) return std::string();
  // The sample's name comes first once the sample database can name the
  // sample of an item.
  if (mHasGroups(false)) return mGetMemberGroupName(number);
  return m->mGetImageName();
}

std::vector<std::string> MatchSet::mListMemberLabels(bool includeMaster, bool displayNames) const {
  std::vector<std::string> rows;
  each_gel(*this, includeMaster, [&](int, MatchSetMember* m) {
    // Members without attached gel spots or without an item get no row.
    if (!m->m_gsp || !m->m_gsp->item) return;
    const Wsitem* item = m->m_gsp->item;
    std::string name = displayNames ? item->mDisplayName() : item->mName();
    int count = m->m_gsp->mCountValidSpots();
    char line[512];
    // Gives for example "A (1 spot)" or "A (2 spots)"; snprintf cuts a name too long for the
    // buffer.
    std::snprintf(line, sizeof line, "%s (%d spot%s)", name.c_str(), count, count == 1 ? "" : "s");
    rows.push_back(line);
  });
  return rows;
}

namespace {

constexpr const char* kSelectMember = "Select Member";
constexpr int kPickRows = 6, kPickWidth = 40;

}  // namespace

// Returns the row picked, counted from 0, and turns an answer outside the rows into -1.
int MatchSet::mPickMember(const char* message, const PlacementDesc* placement) const {
  std::vector<std::string> rows = mListMemberLabels(false, false);
  CAlertPanel alert(message ? message : kSelectMember, ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(rows, kPickRows, kPickWidth);
  int chosen = alert.mRun();
  return chosen >= 0 && chosen < int(rows.size()) ? chosen : -1;
}

namespace {

// The row of the chooser's selection, -1 when nothing was chosen.
int chosen_row(const CComboBoxChooser& chooser, const std::vector<std::string>& rows) {
  // The chooser hands back a text, so the row is found by comparing; of equal rows the first is
  // taken.
  const std::string& text = chooser.mGetSelectedText();
  if (text.empty()) return -1;
  auto it = std::find(rows.begin(), rows.end(), text);
  return it == rows.end() ? -1 : int(it - rows.begin());
}

}  // namespace

int MatchSet::mChooseMember(CPanel* panel, int32_t ident, bool includeMaster, bool displayNames) const {
  std::vector<std::string> rows = mListMemberLabels(includeMaster, displayNames);
  // With nothing to list, the chooser is not opened at all.
  if (rows.empty()) return -1;
  CComboBoxChooser chooser(rows, panel, ident);
  chooser.mRunModal(0);
  int row = chosen_row(chooser, rows);
  if (row < 0) return -1;
  return includeMaster ? row : row + 1;
}

MatchSetGroup* MatchSet::mChooseGroup(CPanel* panel, int32_t ident) {
  if (mCountUsedGroups(false) == 0) {
    app_commands().mAlert(ALERT_MESSAGE, "No replicate groups have been defined.", nullptr, nullptr);
    return nullptr;
  }
  std::vector<std::string> rows;
  // strnlen keeps the read inside the field when a name fills it without a terminator. Each group
  // gets a row, in container order, because the chosen row is used below to step to the group.
  for (const MatchSetGroup& g : m_replicateGroups) rows.push_back(std::string(g.m_name, strnlen(g.m_name, sizeof g.m_name)));
  CComboBoxChooser chooser(rows, panel, ident);
  chooser.mRunModal(0);
  int row = chosen_row(chooser, rows);
  if (row < 0) return nullptr;
  auto it = m_replicateGroups.begin();
  std::advance(it, row);
  // Points into m_replicateGroups, so it is valid only as long as that group stays there.
  return &*it;
}
