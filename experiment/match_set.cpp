/*
 * Holds the state of an experiment: the master, the numbered members, the match lists between
 * their gels and the companion documents. Number 0 is the master and members count from 1, so
 * member n sits at position n - 1, and adding or reordering members rewrites the number each one
 * stores. Match lists are found by gel id and not by number, which is why much care goes into
 * keeping the ids distinct. Companions come from service objects and may be absent, so the methods
 * test for them before use. Changes are noted as bits in m_flags and in the companions, and both
 * are asked when unsaved work is looked for.
 */
#include "experiment/match_set.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "window/graphics/cursors.h"
#include "window/windows/event_polling.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"

namespace {

constexpr const char* kMsetTag = "MatchSet";
// The storage kind of an item that came from a file.
constexpr uint32_t kMsetFileStorage = 1;

// Bounded copy into a fixed text field, always terminated.
template <std::size_t N>
void mset_copy_fixed(char (&to)[N], const char* from) {
  std::snprintf(to, N, "%s", from ? from : "");
}

}  // namespace

void SubwinConfig::mSetDefault() {
  m_wn = 0;
  m_midx = 0;
  m_itemType = 0;
  m_savemap = Savemap{};
  m_imgstate.mReset();
}

void MatchSetLogDeleter::operator()(MatchSetLog* log) const {
  // The log is made by the log services and has to be given back to them, not deleted directly.
  if (log) experiment_log_services().mDeleteLog(log);
}

// The match lists, sample database and log are made at once. Annotations and analysis sets wait
// until they are loaded or first asked for.
MatchSet::MatchSet(bool interactive) {
  m_flags = interactive ? MSET_INTERACTIVE : 0;
  m_alertPlacement.mClear();
  // A failure below frees what was made before it with the members.
  m_matchLists = std::make_unique<SpotMatchListManager>(kMsetMatchListReserve);
  m_sampleDatabase = experiment_companion_services().mNewSampleDatabase(this);
  m_log.reset(experiment_log_services().mNewLog(this));
}

MatchSet::~MatchSet() {
  // Puts the cursor back if the experiment goes while still busy.
  if (m_busy) mEndBusy();
  // Companions were made with a pointer to this experiment, so they go first, while the master and
  // the members still exist.
  m_replicateGroups.clear();
  m_multichannel.reset();
  m_analysisSets.reset();
  m_annotStore.reset();
  m_quanConfigs.reset();
  m_sampleDatabase.reset();
  m_subwinSave.reset();
  m_log.reset();
  m_selectedDocTools.clear();
  m_matchLists.reset();
  m_master.reset();
  m_members.clear();
}

// Copies the description, settings, members and some companions. The workset item and the match
// lists of this experiment are not touched.
MatchSet& MatchSet::operator=(const MatchSet& other) {
  // Assigning to itself would otherwise clear the members before they could be copied.
  if (this == &other) return *this;
  m_dataDirectory = other.m_dataDirectory;
  m_alertPlacement.mCentreOnScreen();
  m_displayWindow = nullptr;

  m_msetId = other.m_msetId;
  m_description = other.m_description;
  m_comments = other.m_comments;
  m_treelevel = other.m_treelevel;
  m_flags = other.m_flags;
  m_memberCount = other.m_memberCount;
  m_skippedMembers = other.m_skippedMembers;
  m_membersPrivate = other.m_membersPrivate;
  m_selectedSpotAttribute = other.m_selectedSpotAttribute;
  m_selectedCategory = other.m_selectedCategory;
  m_desc_ver = other.m_desc_ver;
  m_err_fold = other.m_err_fold;
  m_report_title = other.m_report_title;
  m_researcher = other.m_researcher;
  m_institution = other.m_institution;
  m_norm_basis = other.m_norm_basis;
  m_norm_method = other.m_norm_method;
  m_norm_scale = other.m_norm_scale;
  m_norm_units = other.m_norm_units;
  std::memcpy(m_norm_units_text, other.m_norm_units_text, sizeof m_norm_units_text);
  std::memcpy(m_norm_anlset_name, other.m_norm_anlset_name, sizeof m_norm_anlset_name);
  m_quan_units = other.m_quan_units;
  m_quanRange = other.m_quanRange;
  std::memcpy(m_quan_units_text, other.m_quan_units_text, sizeof m_quan_units_text);
  std::memcpy(m_matched_to_name, other.m_matched_to_name, sizeof m_matched_to_name);
  m_matched_to_path = other.m_matched_to_path;
  m_excisionCheckTime = other.m_excisionCheckTime;
  m_excisedSpotsSeen = other.m_excisedSpotsSeen;

  m_replicateGroups.clear();
  for (const MatchSetGroup& g : other.m_replicateGroups) {
    // Only the id, the name and the changed mark of a group are taken over here.
    MatchSetGroup copy;
    copy.m_id = g.m_id;
    std::memcpy(copy.m_name, g.m_name, kMsetGroupNameChars);
    copy.m_changed = g.m_changed;
    m_replicateGroups.push_back(copy);
  }

  m_multichannel = other.m_multichannel ? other.m_multichannel->mCopy() : nullptr;
  // The copied setup has to be told that it now belongs to this experiment.
  if (m_multichannel) m_multichannel->mSetExperiment(this);
  m_sampleDatabase = other.m_sampleDatabase ? other.m_sampleDatabase->mCopy() : nullptr;

  m_master.reset();
  while (!m_members.empty()) m_members.pop_back();
  // Each copy is constructed with this experiment as its owner, so none points back to the source.
  if (other.m_master) m_master = std::make_unique<MatchSetMaster>(this, *other.m_master);
  for (int i = 1; i <= other.m_memberCount; ++i) {
    const MatchSetMember* source = other.mGetMember(i);
    if (source) m_members.push_back(std::make_unique<MatchSetMember>(this, *source));
  }
  // Counted anew, because a source member that is missing was passed over and the number copied
  // above would be too high.
  m_memberCount = int16_t(m_members.size());

  m_log.reset(other.m_log ? experiment_log_services().mCopyLog(other.m_log.get(), this) : nullptr);
  return *this;
}

// ---------------------------------------------------------------------------
// Identity, state and texts.

int64_t MatchSet::mGetId(bool renew, bool markChanged) {
  // An id of 0 means that none was given yet. One is drawn at the first request, and a later call
  // returns the same id unless renewal is asked for.
  if (m_msetId == 0 || renew) {
    m_msetId = int64_t(skel_unique_id());
    if (markChanged) mSetChanged(true, true);
  }
  return m_msetId;
}

std::string MatchSet::mGetIdText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, m_msetId);
  return text;
}

// Switching off clears the experiment's own mark and nothing else. Switching on also marks the
// item and, with notify, redraws the gel and image items of the used members.
void MatchSet::mSetChanged(bool on, bool notify) {
  if (!on) {
    m_flags &= uint16_t(~MSET_CHANGED);
    return;
  }
  m_flags |= MSET_CHANGED;
  // An experiment read without an item (a tool's private copy) only keeps
  // the mark.
  if (m_item) m_item->mMarkChanged(true);
  if (!notify) return;
  for (int i = 0; i <= mUsedMemberCount(); ++i) {
    MatchSetMember* m = mGetMember(i);
    if (!m) continue;
    if (m->m_gspItem) m->m_gspItem->mRedraw();
    if (m->m_gimItem) m->m_gimItem->mRedraw();
  }
}

// Sets the layout mark but does not clear it: a false flag leaves an earlier mark standing.
bool MatchSet::mMarkLayoutChanged(bool flag) {
  if (flag) m_flags |= MSET_LAYOUT_CHANGED;
  return flag;
}

void MatchSet::mSetDescription(const std::string& text) {
  if (text == m_description) return;
  m_flags |= MSET_CHANGED;
  m_description = text;
}

void MatchSet::mSetReportTitle(const std::string& text) {
  if (text == m_report_title) return;
  m_report_title = text;
  mSetChanged(true, true);
}

void MatchSet::mSetResearcher(const std::string& text) {
  if (text == m_researcher) return;
  m_researcher = text;
  mSetChanged(true, true);
}

void MatchSet::mSetInstitution(const std::string& text) {
  if (text == m_institution) return;
  m_institution = text;
  mSetChanged(true, true);
}

void MatchSet::mSetSelectedCategory(const std::string& text) {
  if (text == m_selectedCategory) return;
  m_selectedCategory = text;
  // The selection belongs to the layout, so it sets the layout mark and not the changed mark of
  // the data.
  m_flags |= MSET_LAYOUT_CHANGED;
}

void MatchSet::mSetSelectedSpotAttribute(int32_t code) {
  if (code == m_selectedSpotAttribute) return;
  m_selectedSpotAttribute = code;
  m_flags |= MSET_LAYOUT_CHANGED;
}

// Climbs from experiment to enclosing experiment until there is none above.
MatchSet* MatchSet::mGetTopLevel() {
  MatchSet* top = this;
  // A chain of experiments cannot hold itself; the bound guards a damaged one.
  for (int depth = 0; top->m_item && depth < 64; ++depth) {
    MatchSet* above = top->m_item->mGetExperimentMatchSet(false);
    if (!above || above == top) break;
    top = above;
  }
  return top;
}

void MatchSet::mBeginBusy() {
  // No count is kept, so a second begin does nothing and a single end restores the cursor. Code
  // inside a busy stretch must not end it early.
  if (m_busy) return;
  m_busy = 1;
  vgi_busy_cursor();
}

void MatchSet::mEndBusy() {
  if (!m_busy) return;
  m_busy = 0;
  vgi_pop_cursor();
}

// An experiment without an item, or with one not yet saved, does not count as saved whatever its
// storage state says.
bool MatchSet::mIsSavedAsFile() const {
  if (!m_item || m_item->mIsUnsaved()) return false;
  return m_item->mIsDbState(kMsetFileStorage);
}

bool MatchSet::mHasStorageKind(uint32_t kind) const {
  return m_item && m_item->mIsStorageKind(kind);
}

bool MatchSet::mHasUnsavedChanges() const {
  return (m_flags & MSET_UNSAVED_BITS) || mHasUnsavedCompanions();
}

// ---------------------------------------------------------------------------
// Members.

MatchSetMember* MatchSet::mGetMember(int number) const {
  if (number == 0) return m_master.get();
  if (number < 0 || number > int(m_members.size())) return nullptr;
  return m_members[std::size_t(number - 1)].get();
}

// Null means either that there is no such member or that its gel spots are not loaded.
GelSpots* MatchSet::mGetGelSpots(int number) const {
  MatchSetMember* m = mGetMember(number);
  return m ? m->m_gsp : nullptr;
}

// Takes ownership and returns a plain pointer that stays valid while the member is in the
// experiment. A null member is refused with an exception.
MatchSetMember* MatchSet::mAppendMember(std::unique_ptr<MatchSetMember> member) {
  if (!member) throw CTLException(kMsetTag);
  member->m_owner = this;
  member->m_midx = int16_t(m_members.size() + 1);
  m_members.push_back(std::move(member));
  m_memberCount = int16_t(m_members.size());
  // Done once the member is in its place and counted. If another gel already holds the same id,
  // the new member is the one that gets a fresh id.
  mRenewGelIdOf(m_members.back().get());
  mMembersChanged();
  return m_members.back().get();
}

// Tells the companions that depend on the member list. It must be called after the numbers are
// settled, because they may read them.
void MatchSet::mMembersChanged() {
  if (m_analysisSets) m_analysisSets->mMembersChanged();
  if (m_multichannel) m_multichannel->mMembersChanged();
}

// Each pair gives the old and the new number. For A B C the pairs 1 to 3, 2 to 1 and 3 to 2 give B
// C A. The pairs are checked completely before the first member is moved, so a refused call leaves
// the order as it was.
bool MatchSet::mReorderMembers(const std::vector<std::pair<int, int>>& pairs) {
  const int n = int(m_members.size());
  if (int(pairs.size()) != n) return false;
  std::vector<std::unique_ptr<MatchSetMember>*> target(std::size_t(n) + 1, nullptr);
  std::vector<bool> moved(std::size_t(n) + 1, false);
  for (const auto& [from, to] : pairs) {
    // Both sides must be a permutation of 1..n: a repeated number would
    // drop one member and leave another in two places.
    if (from < 1 || from > n || to < 1 || to > n || moved[std::size_t(from)] ||
        target[std::size_t(to)])
      return false;
    moved[std::size_t(from)] = true;
    // Points at the slot and does not move the member yet, so a bad pair later on can still be
    // refused.
    target[std::size_t(to)] = &m_members[std::size_t(from - 1)];
  }
  std::vector<std::unique_ptr<MatchSetMember>> reordered;
  reordered.reserve(std::size_t(n));
  for (int i = 1; i <= n; ++i) reordered.push_back(std::move(*target[std::size_t(i)]));
  m_members = std::move(reordered);
  for (int i = 1; i <= n; ++i) m_members[std::size_t(i - 1)]->m_midx = int16_t(i);
  mMembersChanged();
  return true;
}

namespace {

// Whether another gel of the experiment holds the id with other gel spots
// (the same gel spots linked twice share their id rightly).
bool mset_id_taken(const MatchSet& set, const MatchSetMember* member, uint64_t id, int before) {
  // The search covers the numbers below `before` and starts with the master at 0. INT32_MAX
  // searches all members.
  for (int i = 0; i <= int(set.m_members.size()) && i < before; ++i) {
    const MatchSetMember* other = set.mGetMember(i);
    if (!other || other == member || other->m_gspId != id) continue;
    if (member->m_gsp && other->m_gsp == member->m_gsp) continue;
    return true;
  }
  return false;
}

}  // namespace

bool MatchSet::mRenewGelIdOf(MatchSetMember* member) { return mRenewGelIdBefore(member, INT32_MAX); }

bool MatchSet::mRenewGelIdBefore(MatchSetMember* member, int before) {
  // A member without an id has nothing to renew, and an id that no other gel holds stays.
  if (!member || member->m_gspId == 0 || !mset_id_taken(*this, member, member->m_gspId, before)) return false;
  // Ids drawn from the clock and the random generator can repeat within a
  // loop; two gels with one id would share their match lists.
  uint64_t id;
  do {
    // A new id is tested against all members, not just those before this one, and 0 is rejected
    // because it stands for no id.
    id = skel_unique_id();
  } while (id == 0 || mset_id_taken(*this, member, id, INT32_MAX));
  member->m_gspId = id;
  // The loaded gel spots carry the id as well, and match lists are looked up with theirs first, so
  // both must change together.
  if (member->m_gsp) member->m_gsp->m_gspId = int64_t(id);
  mSetChanged(true, false);
  return true;
}

void MatchSet::mGelIdChanged(int64_t oldId, int64_t newId, Wsitem* gelSpotsItem) {
  if (oldId == newId || oldId == 0) return;
  // Only companions that exist are told: none is made for this.
  if (m_analysisSets) m_analysisSets->mRemapOperands(oldId, newId);
  // The sample database takes the new image from the item, so without one it cannot be told.
  if (m_sampleDatabase && gelSpotsItem) m_sampleDatabase->mReplaceImageItem(oldId, gelSpotsItem);
  if (m_multichannel) m_multichannel->mReplaceGspId(oldId, newId);
}

// Each member is compared with those before it, so the first holder keeps its id. With ids 7, 9
// and 7 at numbers 0, 1 and 2, member 2 gets a new one and the result is 1.
int MatchSet::mRenewSharedGelIds() {
  int renewed = 0;
  for (int i = 0; i <= int(m_members.size()); ++i)
    if (mRenewGelIdBefore(mGetMember(i), i)) ++renewed;
  return renewed;
}

SpotMatchList* MatchSet::mGetMatchList(int a, int b, bool create) const {
  const MatchSetMember* ma = mGetMember(a);
  const MatchSetMember* mb = mGetMember(b);
  if (!ma || !mb || !m_matchLists) return nullptr;
  // The id of loaded gel spots takes precedence over the stored one, which lets lists be found for
  // members that are not loaded too.
  int64_t ida = ma->m_gsp ? ma->m_gsp->m_gspId : int64_t(ma->m_gspId);
  int64_t idb = mb->m_gsp ? mb->m_gsp->m_gspId : int64_t(mb->m_gspId);
  return m_matchLists->mGetList(ida, idb, create ? SPOT_MATCH_LIST_CREATE : SPOT_MATCH_LIST_LOOKUP);
}

// ---------------------------------------------------------------------------
// Companion documents.

ExperimentAnnotationStore* MatchSet::mGetAnnotationStore() {
  if (!m_annotStore) {
    try {
      m_annotStore = experiment_companion_services().mNewAnnotationStore(this);
    } catch (...) {
      m_annotStore.reset();
    }
  }
  return m_annotStore.get();
}

// With contents asked for, a store without categories counts as no annotations.
bool MatchSet::mHasAnnotations(bool withContents) const {
  if (!m_annotStore) return false;
  return withContents ? m_annotStore->mHasCategories() : true;
}

bool MatchSet::mHasAnnotationFor(int64_t spotKey) const {
  return m_annotStore && m_annotStore->mHasAnnotationFor(spotKey);
}

// Replaces the store, so unsaved annotations in memory are lost. Failures of any kind give -1 and
// do not stop the experiment from opening.
int MatchSet::mLoadAnnotations() {
  try {
    m_annotStore.reset();
    m_annotStore = experiment_companion_services().mNewAnnotationStore(this);
    if (!m_annotStore) return -1;
    return m_annotStore->mLoad(m_dataDirectory);
  } catch (...) {
    return -1;
  }
}

ExperimentAnalysisSets* MatchSet::mGetAnalysisSets() {
  if (!m_analysisSets) {
    try {
      m_analysisSets = experiment_companion_services().mNewAnalysisSets(this);
    } catch (const CTLException&) {
      // Without its sets the experiment still opens; whoever asks for them
      // finds none.
      m_analysisSets.reset();
    } catch (const std::bad_alloc&) {
      m_analysisSets.reset();
    }
  }
  return m_analysisSets.get();
}

AnalysisSet* MatchSet::mSaveSpotsAsAnalysisSet(uint32_t mask, const PlacementDesc* placement,
                                               const std::string& name, const std::string& description) {
  return experiment_spot_set_services().mSaveSpotsAsAnalysisSet(this, mask, placement, name, description);
}

void MatchSet::mSetSampleDatabase(std::unique_ptr<ExperimentSampleDatabase> database) {
  m_sampleDatabase = std::move(database);
}

bool MatchSet::mHasSampleClasses() {
  if (!m_sampleDatabase) return false;
  // The classes are brought up to date first, otherwise the answer could rest on an earlier state
  // of the samples.
  m_sampleDatabase->mUpdateClasses();
  return m_sampleDatabase->mHasClasses();
}

// Companions that were not made cannot hold changes and are passed over. Groups have no object to
// ask and use a bit in m_flags.
bool MatchSet::mHasUnsavedCompanions() const {
  return (m_analysisSets && m_analysisSets->mModified()) || (m_annotStore && m_annotStore->mChanged()) ||
         (m_quanConfigs && m_quanConfigs->mChanged()) || (m_flags & MSET_GROUPS_CHANGED) ||
         (m_sampleDatabase && m_sampleDatabase->mChanged()) ||
         (m_multichannel && m_multichannel->mChanged()) || mLogChanged();
}

int MatchSet::mLoadMultiplexGels() {
  m_multichannel.reset();
  m_multichannel = experiment_multichannel_services().mNewSetup(this);
  if (m_multichannel) m_multichannel->mLoad();
  return 0;
}

int MatchSet::mSaveMultiplexGels() { return m_multichannel ? m_multichannel->mSave() : 0; }

void MatchSet::mCopyMultiplexGels(const ExperimentMultichannel& setup) {
  // The copy is separate from the setup passed in and is then bound to this experiment.
  m_multichannel = setup.mCopy();
  if (m_multichannel) m_multichannel->mSetExperiment(this);
}

bool MatchSet::mLogChanged() const {
  return m_log && experiment_log_services().mLogChanged(m_log.get());
}

// ---------------------------------------------------------------------------
// Spot queries.

void MatchSet::mMarkMasterSpots(uint32_t bits) {
  GelSpots* master = mGetGelSpots(0);
  if (!master) return;
  // The old marks go first, so that a spot that has left a set does not keep its mark.
  master->mClearSetBits(bits);
  const int count = master->totspots;
  if (bits & kMsetAnalysisSetBit) {
    ExperimentAnalysisSets* sets = mGetAnalysisSets();
    for (int s = 0; sets && s < sets->mCount(); ++s) {
      const std::vector<int32_t>* spots = sets->mSpotList(s);
      // A set that lost its spot list is passed over: one broken set must
      // not stop the marks of the others.
      if (!spots) {
        log_printf("mMarkMasterSpots(): analysis set %d has no spot list.\n", s);
        continue;
      }
      // Spot numbers in a set may lie outside the present master, so each is checked before it is
      // used as an index.
      for (int32_t i : *spots)
        if (i >= 0 && i < count && master->set) master->set[i] |= kMsetAnalysisSetBit;
    }
  }
  if ((bits & kMsetAnnotatedBit) && m_annotStore) m_annotStore->mMarkSpots(master, kMsetAnnotatedBit);
  if ((bits & kMsetExcisedBit) && master->set) {
    for (int i = 0; i < count; ++i) {
      for (int m = 1; m <= mUsedMemberCount(); ++m) {
        GelSpots* gs = mGetGelSpots(m);
        int j = mMemberSpotOfMasterSpot(m, i);
        if (!gs || !gs->set || j < 0 || j >= gs->totspots) continue;
        uint32_t set = gs->set[j];
        // One valid and excised spot in a single member is enough to mark the master spot, so the
        // search ends there.
        if ((set & kMsetSpotValidBit) && (set & kMsetExcisedBit)) {
          master->set[i] |= kMsetExcisedBit;
          break;
        }
      }
    }
  }
}

// Returns the master spots that have a bit of the mask and meet the mode. Null means that the
// master or something needed from a member is missing, while a list without entries means that no
// spot qualified.
std::unique_ptr<MatchSetSpotList> MatchSet::mListMasterSpots(uint32_t mask, int mode) {
  GelSpots* master = mGetGelSpots(0);
  if (!master || master->totspots <= 0 || !master->set) return nullptr;
  const int members = mUsedMemberCount();
  for (int m = 1; m <= members; ++m)
    if (!mGetGelSpots(m) || !mGetMatchList(0, m, false)) return nullptr;
  // The set marks are refreshed before the loop reads them, because both the mask and this mode
  // look at them.
  if (mode == MSET_LIST_SETS_OR_ANNOTATED) mMarkMasterSpots(kMsetAnalysisSetBit);
  auto result = std::make_unique<MatchSetSpotList>();
  result->m_spots = master;
  result->m_indices.reserve(std::size_t(master->totspots));
  // A match counts only if it leads to a valid spot within the member's range.
  auto matched = [&](int i, int m) {
    GelSpots* gs = mGetGelSpots(m);
    int j = mMemberSpotOfMasterSpot(m, i);
    return j >= 0 && j < gs->totspots && gs->set && (gs->set[j] & kMsetSpotValidBit);
  };
  for (int i = 0; i < master->totspots; ++i) {
    uint32_t set = master->set[i];
    if (!(set & mask)) continue;
    bool take = false;
    switch (mode) {
      case MSET_LIST_ALL: take = true; break;
      case MSET_LIST_MATCHED_ANY:
        for (int m = 1; m <= members && !take; ++m) take = matched(i, m);
        break;
      case MSET_LIST_MATCHED_ALL:
        take = true;
        // Stops at the first member without a match. In an experiment without members each spot
        // that passes the mask is taken here, whereas the mode for a match in some member takes
        // none.
        for (int m = 1; m <= members && take; ++m) take = matched(i, m);
        break;
      case MSET_LIST_SETS_OR_ANNOTATED:
        take = (set & kMsetAnalysisSetBit) || mMasterSpotHasAnnotation(i);
        break;
      default: break;
    }
    if (take) result->m_indices.push_back(i);
  }
  return result;
}

// Answers with the first name found in member order. Lists without a name are passed over, and the
// result is empty if there is none.
std::string MatchSet::mGetMatchSettingsName() const {
  for (int m = 1; m <= mUsedMemberCount(); ++m) {
    SpotMatchList* list = mGetMatchList(0, m, false);
    if (list && list->mGetMatchSettingsName() && *list->mGetMatchSettingsName()) return list->mGetMatchSettingsName();
  }
  return {};
}

void MatchSet::mSetMasterSourceId(int64_t id) {
  if (GelSpots* master = mGetGelSpots(0)) master->from_gsp_id = id;
}

bool MatchSet::mHasExcisedSpots() {
  const uint32_t previous = m_excisionCheckTime;
  m_excisionCheckTime = uint32_t(std::time(nullptr));
  // Once excised spots were seen the answer stays true, and later calls do not look at the gels
  // again.
  for (int m = 1; m <= mUsedMemberCount() && !m_excisedSpotsSeen; ++m) {
    GelSpots* gs = mGetGelSpots(m);
    if (!gs || gs->last_edit_clock <= previous) continue;
    if (experiment_excision_services().mHasExcisedSpots(gs)) m_excisedSpotsSeen = 1;
  }
  return m_excisedSpotsSeen != 0;
}

bool MatchSet::mHasCutTableFile(const std::string& setName) {
  return experiment_excision_services().mHasCutTableFile(this, setName);
}

// Stops at the first excised set that has a cut table file.
bool MatchSet::mHasCutTables() {
  for (const std::string& name : mGetExcisedSetNames())
    if (mHasCutTableFile(name)) return true;
  return false;
}

std::vector<std::string> MatchSet::mGetExcisedSetNames() {
  return experiment_excision_services().mGetExcisedSetNames(this);
}

void MatchSet::mRemapCutTableGelIds(const std::string& setName,
                                    const std::vector<std::pair<int64_t, int64_t>>& remap) {
  experiment_excision_services().mRemapCutTableGelIds(this, setName, remap);
}
