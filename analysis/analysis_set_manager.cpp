/*
 * Owns the analysis sets of one experiment together with the heap their texts lie in, and keeps
 * them loaded, evaluated and saved. Stored sets are owned by m_sets and working sets by
 * m_workingSets; m_kindSets and m_liveSets hold bare pointers beside them, so each add, move or
 * delete must keep the lists in step. mLoad fills the manager from the set file or the older
 * single files, mEvaluateAll recomputes the spots in the order the operands need, and mSave writes
 * the result and clears the modified flags. In a higher-level experiment, evaluation first brings
 * the sets of the experiments below up as transferred sets.
 */
#include "analysis/analysis_set_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "analysis/analysis_set_file.h"
#include "analysis/legacy_set_files.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/date_time.h"
#include "foundation/document_save.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "shell/item_list.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "workset/items/wsitem.h"

namespace {

// Experiment trees are shallow; the bound guards a damaged one.
constexpr int kMaxTreeDepth = 64;
inline constexpr const char* kWatchName = "analysis sets";

// Calls visit(manager) for every manager of the experiment and of the
// experiments below it, each once.
template <typename Visit>
bool visitTree(MatchSet* experiment, std::unordered_set<const MatchSet*>& seen, int depth, Visit&& visit) {
  // The experiment is entered in seen before its members are visited, so a tree that leads back to
  // itself ends here. The top has depth 0, and depth 65 is the first one refused.
  if (!experiment || depth > kMaxTreeDepth || !seen.insert(experiment).second) return false;
  // A true from visit ends the whole walk, as each level hands it straight up; false goes on with
  // the members.
  if (AnalysisSetManager* manager = aset_manager_of(experiment))
    if (visit(*manager)) return true;
  for (int m = 1; m <= experiment->m_memberCount; ++m) {
    MatchSetMember* member = experiment->mGetMember(m);
    if (member && visitTree(member->m_childMset, seen, depth + 1, visit)) return true;
  }
  return false;
}

bool isHigherLevel(const MatchSet* experiment) {
  return experiment && experiment->m_treelevel != kMsetGelTreeLevel;
}

// The experiments of the members, in member order (those that are one).
std::vector<MatchSet*> childExperiments(const MatchSet* experiment) {
  std::vector<MatchSet*> children;
  if (!experiment) return children;
  for (int m = 1; m <= experiment->m_memberCount; ++m)
    if (MatchSetMember* member = experiment->mGetMember(m); member && member->m_childMset)
      children.push_back(member->m_childMset);
  return children;
}

std::string plural(uint32_t count) { return count == 1 ? "" : "s"; }

std::string lowered(const std::string& text) { return str_lower(text); }

// Whether the evaluation changed the spots: another count, or a spot the
// list did not hold before (the order alone is no change).
bool spotsChanged(std::vector<int32_t> before, std::vector<int32_t> after) {
  // Both lists are copies, so sorting them leaves the set's own order alone. 3, 7 against 7, 3 is
  // no change; 3, 7 against 3, 8 is one.
  if (before.size() != after.size()) return true;
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  return before != after;
}

}  // namespace

// Takes the manager the experiment holds at this moment, or null, whereas aset_get_manager goes
// through mGetAnalysisSets. The walk that looks for used ids relies on this one.
AnalysisSetManager* aset_manager_of(MatchSet* experiment) {
  return experiment ? dynamic_cast<AnalysisSetManager*>(experiment->m_analysisSets.get()) : nullptr;
}

AnalysisSetManager* aset_get_manager(MatchSet* experiment) {
  return experiment ? dynamic_cast<AnalysisSetManager*>(experiment->mGetAnalysisSets()) : nullptr;
}

// The name must be longer than the extension, so the bare extension is no set file name. The
// comparison is case-sensitive.
bool isAnalysisSetFileName(const std::string& name) {
  const std::size_t n = std::strlen(kAsetFileExtension);
  return name.size() > n && name.compare(name.size() - n, n, kAsetFileExtension) == 0;
}

// ---------------------------------------------------------------------------
// Life.

AnalysisSetManager::AnalysisSetManager(MatchSet* experiment)
    : m_matchSet(experiment), m_heap(std::make_unique<mm_heap>()) {
  // The heap is named after the experiment it serves.
  const std::string name = experiment && experiment->m_item ? experiment->m_item->mName() : std::string(kHeapName);
  // The heap gets mHeapMoved and this manager as its callback, since the sets point into it and
  // must be rebased when it moves. On failure the constructor throws before any item is watched,
  // and as the destructor does not run then, nothing else needs undoing here.
  if (mm_setup(m_heap.get(), name.c_str(), kHeapName, kInitialHeapSize, &AnalysisSetManager::mHeapMoved, this) != 0)
    throw CTLException(kAsetHeapFailedText);
  mWatchItem();
}

// The order matters: the claim on the item goes first so that no notice reaches a dying manager,
// then the sets while their heap still exists, and the heap last.
AnalysisSetManager::~AnalysisSetManager() {
  // m_watchedItem is null once the item has reported its end, and the claim is looked up before it
  // is released, so a claim that is already gone is not released twice.
  if (m_watchedItem && m_watchedItem->mFindClaimOwner(&AnalysisSetManager::mItemNotice, this))
    m_watchedItem->mReleaseClaim(&AnalysisSetManager::mItemNotice, this);
  for (auto& kind : m_kindSets) kind.clear();
  m_sets.clear();
  m_workingSets.clear();
  // Working copies that outlive the manager lose their hold on its heap.
  for (AnalysisSet* set : std::vector<AnalysisSet*>(m_liveSets)) set->mDetachFromManager();
  m_liveSets.clear();
  if (m_heap) mm_destroy(m_heap.get());
}

// Called by the constructor and again by mLoad, because the experiment may not have its item yet
// when the manager is made. Once an item is watched, further calls do nothing.
void AnalysisSetManager::mWatchItem() {
  Wsitem* item = m_matchSet ? m_matchSet->m_item : nullptr;
  if (m_watchedItem || !item) return;
  // A watch, not a hold: the sets must not keep the experiment's item
  // alive, nor end it when they are made anew while it opens.
  if (item->mAddClaim(&AnalysisSetManager::mItemNotice, this, WS_CLAIM_WATCH, kWatchName)) m_watchedItem = item;
}

void AnalysisSetManager::mItemNotice(int notice, Wsitem* item, void* self) {
  auto* manager = static_cast<AnalysisSetManager*>(self);
  if (!manager || item != manager->m_watchedItem) return;
  // The pointer is dropped with the item, which keeps the destructor from reaching for an item
  // that no longer exists.
  if (notice == WS_EVENT_DESTROYED) {
    manager->m_watchedItem = nullptr;
    return;
  }
  // Evaluation may itself change the item and bring another notice; mEvaluateAll turns such a
  // nested call away.
  if (notice == WS_EVENT_CHANGED && manager->m_evaluateAfterEdit) manager->mEvaluateAll();
}

// Goes through m_liveSets and not m_sets, because working copies held elsewhere also keep texts in
// this heap.
void AnalysisSetManager::mHeapMoved(void* self, void* newBase, void* oldBase) {
  auto* manager = static_cast<AnalysisSetManager*>(self);
  for (AnalysisSet* set : manager->m_liveSets) set->mRebase(newBase, oldBase);
}

void AnalysisSetManager::mUnregisterLiveSet(AnalysisSet* set) {
  auto it = std::find(m_liveSets.begin(), m_liveSets.end(), set);
  if (it != m_liveSets.end()) m_liveSets.erase(it);
}

// Takes over everything a manager just read from the file holds. The old sets must be gone or
// detached before their heap is destroyed, and the new heap must come along with the new sets,
// whose texts lie in it.
void AnalysisSetManager::mTakeContents(AnalysisSetManager& read) {
  // What this manager held goes first, heap and all.
  for (auto& kind : m_kindSets) kind.clear();
  m_sets.clear();
  // The loop runs over a copy, so a set that takes itself out of m_liveSets while it is detached
  // does not disturb it.
  for (AnalysisSet* set : std::vector<AnalysisSet*>(m_liveSets)) set->mDetachFromManager();
  m_liveSets.clear();
  if (m_heap) mm_destroy(m_heap.get());
  // The heap object moves as it is: the texts of the sets keep pointing
  // at it, and its moves are reported here from now on.
  m_heap = std::move(read.m_heap);
  if (m_heap) m_heap->user_data = this;
  m_sets = std::move(read.m_sets);
  for (int kind = 0; kind <= ASET_TREND; ++kind) m_kindSets[kind] = std::move(read.m_kindSets[kind]);
  m_liveSets = std::move(read.m_liveSets);
  // The sets were made for the manager read, which mLoad destroys soon after; with the old owner
  // left in place they would point at a dead manager.
  for (AnalysisSet* set : m_liveSets) set->m_owner = this;
  // The destructor of read detaches whatever its m_liveSets still lists, so the lists are emptied
  // to keep it away from the sets that now belong here.
  read.m_sets.clear();
  read.m_liveSets.clear();
  for (auto& kind : read.m_kindSets) kind.clear();
  m_evaluateAfterEdit = read.m_evaluateAfterEdit;
  m_textFormat = read.m_textFormat;
  m_showSSPs = read.m_showSSPs;
  m_showLabels = read.m_showLabels;
  m_markMode = read.m_markMode;
  m_modified = read.m_modified;
  // These pointed at sets dropped above, and the waiting ids and spot views described them too.
  m_editedSet = m_onlySet = nullptr;
  m_waitingIds.clear();
  m_spotListViews.clear();
}

// ---------------------------------------------------------------------------
// The sets.

AnalysisSet* AnalysisSetManager::mAddSet(std::unique_ptr<AnalysisSet> set) {
  // A set keeps its texts in the heap of its owner, so one made for another manager is refused, as
  // is null. Ownership passes here only when the call does not throw.
  if (!set || set->mGetManager() != this) throw CTLException(kAsetHeapTag);
  AnalysisSet* added = set.get();
  m_sets.push_back(std::move(set));
  // Sets with a type outside the known range are kept in m_sets alone; m_kindSets has no list for
  // them.
  if (added->m_setType >= ASET_ANNOTATION && added->m_setType <= ASET_TREND)
    m_kindSets[added->m_setType].push_back(added);
  return added;
}

AnalysisSet* AnalysisSetManager::mGetSet(int index) const {
  return index >= 0 && index < int(m_sets.size()) ? m_sets[std::size_t(index)].get() : nullptr;
}

// Any other kind gives one shared empty list, so the caller can loop over the result without a
// check.
const std::vector<AnalysisSet*>& AnalysisSetManager::mGetKindSets(int32_t kind) const {
  static const std::vector<AnalysisSet*> none;
  return kind >= ASET_ANNOTATION && kind <= ASET_TREND ? m_kindSets[kind] : none;
}

// Names are compared without regard to case, and the first match in list order wins. An excludeId
// of 0 excludes no set; any other value lets a set be renamed without meeting itself.
AnalysisSet* AnalysisSetManager::mFindSetByName(const std::string& name, int64_t excludeId) const {
  const std::string wanted = lowered(name);
  for (const auto& set : m_sets)
    if ((excludeId == 0 || set->m_setId != excludeId) && lowered(set->mGetName()) == wanted) return set.get();
  return nullptr;
}

// Sets of this manager come before those below it. The experiments below are searched only on
// request and only from a higher-level experiment. Ids of 0 or less stand for no set.
AnalysisSet* AnalysisSetManager::mFindSetById(int64_t setId, bool searchLower) const {
  if (setId <= 0) return nullptr;
  for (const auto& set : m_sets)
    if (set->m_setId == setId) return set.get();
  if (!searchLower || !isHigherLevel(m_matchSet)) return nullptr;
  return mFindSetBelow(setId, 0);
}

// Goes depth first: a child's own sets, then all that lies below that child, then the next child.
// The depth bound ends the search in a tree that leads back to itself.
AnalysisSet* AnalysisSetManager::mFindSetBelow(int64_t setId, int depth) const {
  if (depth > kMaxTreeDepth) return nullptr;
  for (MatchSet* child : childExperiments(m_matchSet)) {
    AnalysisSetManager* manager = aset_get_manager(child);
    if (!manager || manager == this) continue;
    for (const auto& set : manager->m_sets)
      if (set->m_setId == setId) return set.get();
    if (isHigherLevel(child))
      if (AnalysisSet* found = manager->mFindSetBelow(setId, depth + 1)) return found;
  }
  return nullptr;
}

// Moves the ownership between m_sets and m_workingSets while the set itself stays at its address,
// so pointers to it hold. A set already on the wanted side is not found in from and nothing
// happens. A set that comes back goes to the end of m_sets and of its kind's list, not to its
// former place.
void AnalysisSetManager::mSetWorking(AnalysisSet* set, bool working) {
  if (!set || set->mGetManager() != this) return;
  auto& from = working ? m_sets : m_workingSets;
  auto& to = working ? m_workingSets : m_sets;
  auto it = std::find_if(from.begin(), from.end(), [set](const auto& s) { return s.get() == set; });
  if (it == from.end()) return;
  const int32_t kind = set->m_setType;
  if (kind >= ASET_ANNOTATION && kind <= ASET_TREND) {
    auto& sets = m_kindSets[kind];
    if (working)
      sets.erase(std::remove(sets.begin(), sets.end(), set), sets.end());
    else
      sets.push_back(set);
  }
  // The pointer is moved out before the erase, which then removes only an empty slot; the other
  // way round the set would be destroyed.
  to.push_back(std::move(*it));
  from.erase(it);
  set->m_working = working;
}

std::vector<AnalysisSet*> AnalysisSetManager::mGetWorkingSets() const {
  std::vector<AnalysisSet*> sets;
  for (const auto& set : m_workingSets) sets.push_back(set.get());
  return sets;
}

// Looks among the working sets first and then among the stored ones; a set found in neither is
// left alone. With notify the manager is marked modified and the master redrawn, which callers
// that delete many sets do without.
void AnalysisSetManager::mDeleteSet(const AnalysisSet* set, bool notify) {
  auto working = std::find_if(m_workingSets.begin(), m_workingSets.end(), [set](const auto& s) { return s.get() == set; });
  if (working != m_workingSets.end()) {
    // A working set was never one of the stored sets: its going changes
    // nothing the file holds.
    if (m_editedSet == set) m_editedSet = nullptr;
    if (m_onlySet == set) m_onlySet = nullptr;
    // The set is taken out of the vector before it dies at the end of the block, so its destructor
    // runs when the list is already whole again.
    std::unique_ptr<AnalysisSet> gone = std::move(*working);
    m_workingSets.erase(working);
    return;
  }
  auto it = std::find_if(m_sets.begin(), m_sets.end(), [set](const auto& s) { return s.get() == set; });
  if (it == m_sets.end()) return;
  const int32_t kind = (*it)->m_setType;
  if (kind >= ASET_ANNOTATION && kind <= ASET_TREND) {
    auto& sets = m_kindSets[kind];
    sets.erase(std::remove(sets.begin(), sets.end(), set), sets.end());
  }
  if (m_editedSet == set) m_editedSet = nullptr;
  if (m_onlySet == set) m_onlySet = nullptr;
  std::unique_ptr<AnalysisSet> gone = std::move(*it);
  m_sets.erase(it);
  // Destroyed before the redraw, which therefore no longer meets the set.
  gone.reset();
  if (notify) {
    m_modified = true;
    mRedrawMasterLabel();
  }
}

// Takes the sets from the back without a notice for each, and marks the manager modified once at
// the end, even when there were no sets.
void AnalysisSetManager::mDeleteAllSets() {
  while (!m_sets.empty()) mDeleteSet(m_sets.back().get(), false);
  m_modified = true;
}

// A deleted set can no longer report a change, and the display options belong to no set, so the
// manager needs a flag of its own beside those of the sets. Working sets do not count.
bool AnalysisSetManager::mIsModified() const {
  return m_modified || std::any_of(m_sets.begin(), m_sets.end(), [](const auto& s) { return s->mIsModified(); });
}

Gvrwin* AnalysisSetManager::mAlertWindow() const { return m_matchSet ? m_matchSet->m_alertPlacement.window : nullptr; }

void AnalysisSetManager::mRedrawMasterLabel() {
  if (m_matchSet) m_matchSet->mRedrawMemberSubwindow(0);
}

// Lines the sets up by kind and then sorts them by m_sortRank, with equal ranks keeping the kind
// order. Sets A, B and C of rising kinds with ranks 2, 1 and 1 end as B, C, A.
void AnalysisSetManager::mRebuildListInSavedOrder() {
  std::vector<std::unique_ptr<AnalysisSet>> ordered;
  ordered.reserve(m_sets.size());
  for (int kind = ASET_ANNOTATION; kind <= ASET_TREND; ++kind)
    for (AnalysisSet* set : m_kindSets[kind]) {
      // A set moved to ordered leaves a null in m_sets, which the search steps over and the loop
      // for the remaining sets skips.
      auto it = std::find_if(m_sets.begin(), m_sets.end(), [set](const auto& s) { return s.get() == set; });
      if (it != m_sets.end()) ordered.push_back(std::move(*it));
    }
  // Sets of no kind keep their place after the others.
  for (auto& set : m_sets)
    if (set) ordered.push_back(std::move(set));
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a->m_sortRank < b->m_sortRank; });
  m_sets = std::move(ordered);
}

// ---------------------------------------------------------------------------
// Ids.

bool AnalysisSetManager::mIdInUse(int64_t setId, const AnalysisSet* except) const {
  // Serves both as a direct test and as the visitor of visitTree, where true ends the walk. The
  // set in except is passed over, so a set does not clash with its own id.
  auto holds = [&](const AnalysisSetManager& manager) {
    return std::any_of(manager.m_sets.begin(), manager.m_sets.end(),
                       [&](const auto& set) { return set.get() != except && set->m_setId == setId; });
  };
  // This manager is asked directly because it need not be the one its experiment holds, as when a
  // file is read into a manager of its own; the walk would then miss it.
  if (holds(*this)) return true;
  if (std::any_of(m_workingSets.begin(), m_workingSets.end(),
                  [&](const auto& set) { return set.get() != except && set->m_setId == setId; }))
    return true;
  if (!m_matchSet) return false;
  // The walk begins at the top level, so an id is unique in the whole tree. mFindSetById and
  // transferred sets look for sets of other experiments by the id alone and would find the wrong
  // one otherwise.
  std::unordered_set<const MatchSet*> seen;
  return visitTree(m_matchSet->mGetTopLevel(), seen, 0, holds);
}

// Draws until an id is above 0 and unused in the tree. There is no limit on the tries, so a source
// set in m_idSource must reach a free id in the end.
int64_t AnalysisSetManager::mDrawSetId(const AnalysisSet* except) {
  for (;;) {
    int64_t id = m_idSource ? m_idSource() : int64_t(skel_unique_id());
    // Ids not above 0 are never found.
    if (id > 0 && !mIdInUse(id, except)) return id;
  }
}

// ---------------------------------------------------------------------------
// Evaluation.

void AnalysisSetManager::mEvaluateSet(AnalysisSet& set) {
  // The old spots are copied only for a set not yet modified, since one already marked has nothing
  // to gain from the comparison.
  const bool wasModified = set.mIsModified();
  std::vector<int32_t> before;
  if (!wasModified) before = set.mCopySpots();
  set.mEvaluate();
  // A set still loading is not marked, so evaluating it as part of being read does not make it
  // look edited.
  if (!wasModified && !set.m_loading && spotsChanged(before, set.mCopySpots())) set.mSetModified(true);
}

// Used for sets caught in a ring: their old spots rest on operands that can't be evaluated, so
// they are dropped. The set counts as modified only if it had spots to lose. The id is noted, not
// the pointer, so deleting the set later leaves nothing dangling.
void AnalysisSetManager::mEmptyWaitingSet(AnalysisSet& set) {
  const bool wasModified = set.mIsModified();
  const bool held = set.mGetSpotCount() > 0;
  if (set.mHasSpotList()) set.mClearSpots();
  if (!wasModified && held) set.mSetModified(true);
  m_waitingIds.push_back(set.m_setId);
}

void AnalysisSetManager::mEvaluateAll() {
  // A change of the item while the sets are evaluated asks again.
  if (m_evaluating) return;
  // Clearing the flag and the message in a destructor covers an evaluation that throws as well; a
  // flag left on would turn away every later call.
  struct Evaluating {
    bool& flag;
    explicit Evaluating(bool& f) : flag(f) { flag = true; }
    ~Evaluating() {
      flag = false;
      skel_clear_msg();
    }
  } evaluating(m_evaluating);
  skel_msg(kAsetEvaluatingMessage);
  struct Progress {
    Progress() { app_commands().mProgressOpen(kAsetEvaluatingTitle); }
    ~Progress() { app_commands().mProgressClose(); }
  } progress;

  // The lower sets must be present as transferred sets before the operands are checked, because
  // Boolean sets may be built on them.
  if (isHigherLevel(m_matchSet)) {
    mTransferLowerLevelSets(*this);
    // Transferred sets whose source is gone go, and then the Boolean sets
    // that were built on them.
    bool deleted = false;
    // mDeleteSet erases from the kind list, so the loop runs over a copy of it.
    for (AnalysisSet* set : std::vector<AnalysisSet*>(m_kindSets[ASET_TRANSFERRED]))
      if (!set->mResolveOperands(false)) {
        mDeleteSet(set, true);
        deleted = true;
      }
    if (deleted)
      for (AnalysisSet* set : std::vector<AnalysisSet*>(m_kindSets[ASET_BOOLEAN]))
        if (!set->mResolveOperands(false)) mDeleteSet(set, true);
    // The experiments below are evaluated before this one because a transferred set maps the spots
    // its source holds at that time; in the other order it would bring up old ones.
    for (MatchSet* child : childExperiments(m_matchSet))
      if (AnalysisSetManager* manager = aset_get_manager(child); manager && manager != this) manager->mEvaluateAll();
  }

  for (const auto& set : m_sets) set->m_evaluated = false;
  m_waitingIds.clear();
  const int total = int(m_sets.size());
  int done = 0;
  // Each pass evaluates the sets whose operands are done and leaves the rest for the next. With A
  // built on B, B on C and the list order A, B, C, the first pass does C, the second B and the
  // third A; in the order C, B, A one pass is enough.
  for (;;) {
    bool waiting = false;
    int evaluatedNow = 0;
    for (const auto& set : m_sets) {
      if (set->m_evaluated) continue;
      if (!set->mOperandsEvaluated()) {
        waiting = true;
        continue;
      }
      mEvaluateSet(*set);
      set->m_evaluated = true;
      ++evaluatedNow;
      app_commands().mProgressCount(++done, total);
    }
    if (!waiting) break;
    // With A built on B and B on A, both wait in the first pass, none is evaluated, and both are
    // emptied. A set built on either of them shares their fate.
    if (evaluatedNow == 0) {
      // What still waits waits for itself through other sets: a ring,
      // which another pass would not end.
      for (const auto& set : m_sets)
        if (!set->m_evaluated) mEmptyWaitingSet(*set);
      break;
    }
  }
}

// Answers for the last evaluation only, as mEvaluateAll clears the ids before its passes.
bool AnalysisSetManager::mWasLeftWaiting(const AnalysisSet* set) const {
  return set && std::find(m_waitingIds.begin(), m_waitingIds.end(), set->m_setId) != m_waitingIds.end();
}

// A set in a ring can resolve its operands and still have no result, so the outcome of the last
// evaluation is asked as well.
std::vector<AnalysisSet*> AnalysisSetManager::mInvalidSets() {
  std::vector<AnalysisSet*> invalid;
  for (const auto& set : m_sets)
    if (!set->mResolveOperands(false) || mWasLeftWaiting(set.get())) invalid.push_back(set.get());
  return invalid;
}

std::vector<std::string> AnalysisSetManager::mInvalidSetNames() {
  std::vector<std::string> names;
  for (const AnalysisSet* set : mInvalidSets()) names.push_back(set->mGetName());
  return names;
}

// Returns true without a word when no set is invalid; otherwise one alert lists them, each on a
// line of its own with its reason if it gives one.
bool AnalysisSetManager::mValidateSets(const PlacementDesc* placement) {
  const std::vector<AnalysisSet*> invalid = mInvalidSets();
  if (invalid.empty()) return true;
  std::string detail;
  for (const AnalysisSet* set : invalid) {
    detail += (detail.empty() ? "" : "\n") + set->mGetName();
    // A set that stopped on something in the data says what.
    if (const std::string reason = set->mFailureReason(); !reason.empty()) detail += ": " + reason;
  }
  app_commands().mAlert(ALERT_ALERT, kAsetInvalidSetsText, detail.c_str(), placement ? placement->window : nullptr);
  return false;
}

// Replaces oldId by newId in the operands of the stored sets. The manager is marked modified
// whether or not a set used the old id.
void AnalysisSetManager::mRemapOperands(int64_t oldId, int64_t newId) {
  for (const auto& set : m_sets) set->mRemapOperandIds(oldId, newId);
  m_modified = true;
  mRedrawMasterLabel();
}

void AnalysisSetManager::mTransferLowerLevelSets(AnalysisSetManager& target) { mTransferInto(target, 0); }

// Walks down from the experiment of target, which stays the same at each level, so a set several
// levels down lands in it directly. At the first level this is target itself and only the descent
// takes place.
void AnalysisSetManager::mTransferInto(AnalysisSetManager& target, int depth) {
  if (depth > kMaxTreeDepth) return;
  if (this != &target) {
    std::string prefix;
    if (m_matchSet && m_matchSet->m_item) {
      char cut[kAsetTransferNameBytes];
      str_ncopy(cut, m_matchSet->m_item->mName().c_str(), sizeof cut, true);
      prefix = cut;
    }
    for (std::size_t i = 0; i < m_sets.size(); ++i) {
      AnalysisSet* set = m_sets[i].get();
      // Transferred sets are not passed on a second time: their sources lie further down and are
      // reached by the descent itself.
      if (set->m_setType == ASET_TRANSFERRED) continue;
      // This refers to the live list of target, so running the transfer again adds only sets whose
      // id is not there yet.
      const auto& present = target.m_kindSets[ASET_TRANSFERRED];
      bool known = std::any_of(present.begin(), present.end(), [set](AnalysisSet* t) {
        return static_cast<TransferredAnalysisSet*>(t)->m_operandId == set->m_setId;
      });
      if (known) continue;
      TransferredAnalysisSet* up = target.mCreateTransferredSet();
      // A set "Up" of the experiment "Day1" becomes "(Day1) Up"; an experiment without an item
      // gives empty brackets.
      up->mSetName("(" + prefix + ") " + set->mGetName());
      up->m_operandId = set->m_setId;
      // The set is made here and not read from a file, so loading ends at once; while it lasted,
      // mEvaluateSet would not mark changed spots.
      up->m_loading = false;
      up->mSetModified(true);
    }
  }
  if (!isHigherLevel(m_matchSet)) return;
  for (MatchSet* child : childExperiments(m_matchSet))
    if (AnalysisSetManager* manager = aset_get_manager(child); manager && manager != this)
      manager->mTransferInto(target, depth + 1);
}

// ---------------------------------------------------------------------------
// The set file.

std::string AnalysisSetManager::mBuildFilePath() const {
  // Without an experiment or its item there is no path: mLoad and mSave report that as a failure,
  // and mDeleteFile then removes nothing.
  if (!m_matchSet || !m_matchSet->m_item) return {};
  return path_join(m_matchSet->m_dataDirectory, m_matchSet->m_item->mName() + kAsetFileExtension);
}

// Returns 0 when the sets are loaded and 1 after a problem has been reported. m_loadState carries
// the outcome on to mSave: ASET_LOAD_FAILED means that a file which could not be read may still
// lie at the path.
int AnalysisSetManager::mLoad() {
  mWatchItem();
  const std::string path = mBuildFilePath();
  try {
    if (path.empty()) throw CTLException(kAsetHeapTag);
    if (file_exists(path.c_str())) {
      // Read whole into a manager of its own: a file that fails halfway
      // leaves this one as it was.
      std::unique_ptr<AnalysisSetManager> read = aset_read_file(path, m_matchSet);
      mTakeContents(*read);
    } else {
      // An older experiment keeps each set in a file of its own. The files
      // that were read keep their sets when others could not be read.
      std::string failed;
      // The state is done even when some of the older files failed, since no set file lies at the
      // path for the next save to replace.
      if (analysis_set_import_legacy(*this, failed) != 0) {
        m_loadState = ASET_LOAD_DONE;
        m_windowShownSinceLoad = false;
        app_commands().mAlert(ALERT_ERROR, kAsetLoadFailedText, failed.c_str(), mAlertWindow());
        return 1;
      }
    }
    m_loadState = ASET_LOAD_DONE;
    m_windowShownSinceLoad = false;
    return 0;
  } catch (const CTLException& e) {
    m_loadState = ASET_LOAD_FAILED;
    // Moved aside, the file is out of the next save's way; one that stays
    // is kept by the save first.
    if (!path.empty() && file_exists(path.c_str())) {
      if (mset_report_damaged(path, e.text(), kAsetDamagedWithout)) m_loadState = ASET_LOAD_DONE;
      return 1;
    }
    std::string detail = path.empty() ? std::string(e.text()) : path + "\n" + e.text();
    app_commands().mAlert(ALERT_ERROR, kAsetLoadFailedText, detail.c_str(), mAlertWindow());
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing against the file, but its sets are not here, so the
    // failed state makes the next save keep it first.
    m_loadState = ASET_LOAD_FAILED;
    app_commands().mAlert(ALERT_ERROR, kAsetLoadFailedText, nullptr, mAlertWindow());
  }
  return 1;
}

// Returns 0 on success and 1 after an alert. The modified flags are cleared only once the file is
// written, so after a failure the sets still count as unsaved.
int AnalysisSetManager::mSave() {
  const std::string path = mBuildFilePath();
  try {
    if (path.empty()) throw CTLException(kAsetHeapTag);
    // A file that could not be read is kept under another name before a
    // new one takes its place.
    if (m_loadState == ASET_LOAD_FAILED && file_exists(path.c_str())) document_keep_unreadable(path);
    // The last argument asks for a time-stamped copy of the old file, which is made only when the
    // experiment itself is saved as a file.
    aset_write_file(*this, path, m_matchSet && m_matchSet->mIsSavedAsFile());
  } catch (const CTLException& e) {
    std::string detail = path.empty() ? std::string(e.text()) : path + "\n" + e.text();
    app_commands().mAlert(ALERT_ERROR, kAsetSaveFailedText, detail.c_str(), mAlertWindow());
    return 1;
  } catch (const std::bad_alloc&) {
    app_commands().mAlert(ALERT_ERROR, kAsetSaveFailedText, path.c_str(), mAlertWindow());
    return 1;
  }
  m_loadState = ASET_LOAD_DONE;
  for (const auto& set : m_sets) set->mSetModified(false);
  m_modified = false;
  return 0;
}

void AnalysisSetManager::mDeleteFile() {
  // A directory that happens to have the name is left where it is.
  const std::string path = mBuildFilePath();
  // Within a save the file goes at its commit.
  if (!path.empty() && file_exists(path.c_str()) && !file_is_directory(path.c_str())) document_remove(path);
  m_modified = false;
  // The sets are gone with their file: the next save has nothing to keep.
  if (m_loadState == ASET_LOAD_FAILED) m_loadState = ASET_LOAD_DONE;
  mRedrawMasterLabel();
}

// ---------------------------------------------------------------------------
// Choosing a set.

std::vector<int64_t> AnalysisSetManager::mSelectionCandidates(const std::vector<int64_t>& exclusions) {
  // Offers only sets whose operands resolve, which leaves out the kinds that just keep the spots
  // they were read with: their mResolveOperands returns false.
  std::vector<int64_t> ids;
  for (const auto& set : m_sets) {
    if (std::find(exclusions.begin(), exclusions.end(), set->m_setId) != exclusions.end()) continue;
    if (set->mResolveOperands(false)) ids.push_back(set->m_setId);
  }
  return ids;
}

// Gives "Up (1 spot)" for one spot and "Up (0 spots)" for none.
std::string AnalysisSetManager::mSelectionText(const AnalysisSet& set) {
  const uint32_t count = set.mGetSpotCount();
  return set.mGetName() + " (" + std::to_string(count) + " spot" + plural(count) + ")";
}

AnalysisSet* AnalysisSetManager::mSelectSetDialog(const PlacementDesc* placement,
                                                  const std::vector<int64_t>& exclusions) {
  // Ids are kept across the dialog instead of pointers. The chosen one is looked up again
  // afterwards, so a set deleted in the meantime comes back as null.
  std::vector<int64_t> ids = mSelectionCandidates(exclusions);
  if (ids.empty()) {
    app_commands().mAlert(ALERT_ALERT, kAsetNoSetsFoundText, nullptr, placement ? placement->window : nullptr);
    return nullptr;
  }
  std::vector<std::string> rows;
  for (int64_t id : ids) rows.push_back(mSelectionText(*mFindSetById(id, false)));
  CAlertPanel alert(kAsetSelectTitle, ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(rows, kAsetSelectRows, kAsetSelectChars);
  const int chosen = alert.mRun();
  if (chosen < 0 || chosen >= int(ids.size())) return nullptr;
  return mFindSetById(ids[std::size_t(chosen)], false);
}

AnalysisSet* AnalysisSetManager::mChooseSet(const std::vector<int64_t>& exclusions, CPanel* panel, int32_t control) {
  std::vector<int64_t> ids = mSelectionCandidates(exclusions);
  std::vector<std::string> rows;
  for (int64_t id : ids) rows.push_back(mSelectionText(*mFindSetById(id, false)));
  // Returns quietly here, whereas mSelectSetDialog shows an alert when there is nothing to choose.
  if (rows.empty()) return nullptr;
  CComboBoxChooser chooser(rows, panel, control);
  const int chosen = chooser.mRunModal(0);
  if (chosen < 0 || chosen >= int(ids.size())) return nullptr;
  return mFindSetById(ids[std::size_t(chosen)], false);
}

// ---------------------------------------------------------------------------
// Display options.

void AnalysisSetManager::mSetEvaluateAfterEdit(bool on) {
  // A call that changes nothing must not mark the manager modified, or the experiment would seem
  // to need saving; the other option setters keep to this as well.
  if (uint8_t(on) == m_evaluateAfterEdit) return;
  m_evaluateAfterEdit = on;
  m_modified = true;
  mRedrawMasterLabel();
}

void AnalysisSetManager::mSetShowSSPs(bool on) {
  if (uint8_t(on) == m_showSSPs) return;
  m_showSSPs = on;
  m_modified = true;
}

void AnalysisSetManager::mSetShowLabels(bool on) {
  if (uint8_t(on) == m_showLabels) return;
  m_showLabels = on;
  m_modified = true;
}

void AnalysisSetManager::mSetMarkMode(int32_t mode) {
  if (mode == m_markMode) return;
  m_markMode = mode;
  m_modified = true;
}

bool AnalysisSetManager::mQueryTextFormat(const PlacementDesc& placement) {
  // The format counts as changed only when the query returns true.
  if (!m_textFormat.mQuery(placement)) return false;
  m_modified = true;
  return true;
}

// ---------------------------------------------------------------------------
// Spots kept as a set.

ArbitraryAnalysisSet* AnalysisSetManager::mStoreSpotsAsSet(const std::string& name, const std::string& description,
                                                           const std::vector<int32_t>& spots) {
  // The whole new set first: a failure leaves the old one as it was.
  auto made = std::make_unique<ArbitraryAnalysisSet>(this, true);
  made->mSetName(name);
  made->mSetDescription(description);
  made->m_method = ArbitraryAnalysisSet::ARBIT_NO_SPOTS;
  // The caller's list stays as it is; the set receives the spots in ascending order.
  std::vector<int32_t> ordered(spots);
  std::sort(ordered.begin(), ordered.end());
  for (int32_t spot : ordered) made->mAddSpot(spot);
  made->m_loading = false;
  made->mStampCreateDate();

  // The lookup ignores case, so storing "markers" replaces "Markers" and the set takes the new
  // spelling.
  AnalysisSet* old = mFindSetByName(name, 0);
  ArbitraryAnalysisSet* kept = made.get();
  if (!old) {
    mAddSet(std::move(made));
    kept->mAssignNewId();
  } else {
    // The old set's place and id stay, so the sets built on it still find
    // their operand; only its contents change.
    kept->m_setId = old->m_setId;
    auto it = std::find_if(m_sets.begin(), m_sets.end(), [old](const auto& s) { return s.get() == old; });
    // The old set may be of any kind while the new one is arbitrary, so it leaves its own list and
    // the new set joins the arbitrary one.
    auto& oldKind = m_kindSets[old->m_setType];
    oldKind.erase(std::remove(oldKind.begin(), oldKind.end(), old), oldKind.end());
    m_kindSets[ASET_ARBITRARY].push_back(kept);
    if (m_editedSet == old) m_editedSet = kept;
    if (m_onlySet == old) m_onlySet = kept;
    // The old set is held until the new one is in its slot and is destroyed only then, so the slot
    // is not empty while its destructor runs.
    std::unique_ptr<AnalysisSet> gone = std::move(*it);
    *it = std::move(made);
    gone.reset();
  }
  kept->mSetModified(true);
  m_modified = true;
  mRedrawMasterLabel();
  return kept;
}

// ---------------------------------------------------------------------------
// The experiment's view.

const std::vector<int32_t>* AnalysisSetManager::mSpotList(int index) const {
  AnalysisSet* set = mGetSet(index);
  if (!set || !set->mHasSpotList()) return nullptr;
  // The views are copies kept per index. A returned pointer holds until the same index is asked
  // again, the views grow with the number of sets, or mTakeContents clears them.
  if (m_spotListViews.size() < m_sets.size()) m_spotListViews.resize(m_sets.size());
  std::vector<int32_t>& view = m_spotListViews[std::size_t(index)];
  view.assign(set->mGetSpotListBegin(), set->mGetSpotListEnd());
  return &view;
}

// Uses m_liveSets so that working copies forget their operand members along with the stored sets.
void AnalysisSetManager::mMembersChanged() {
  for (AnalysisSet* set : m_liveSets) set->mClearOperandMembers();
}

void AnalysisSetManager::mWindowShown(const PlacementDesc* placement) {
  if (m_windowShownSinceLoad) return;
  // Set before the evaluation, so a window shown again while that runs does not start it a second
  // time. mLoad resets the flag, and the next showing evaluates the sets once more.
  m_windowShownSinceLoad = true;
  if (!mHasSets()) return;
  mEvaluateAll();
  mValidateSets(placement);
}

std::string AnalysisSetManager::mNameOf(int index) const {
  AnalysisSet* set = mGetSet(index);
  return set ? set->mGetName() : std::string();
}

int AnalysisSetManager::mStoreSpots(const std::string& name, const std::string& description,
                                    const std::vector<int32_t>& spots) {
  try {
    AnalysisSet* set = mStoreSpotsAsSet(name, description, spots);
    // The index has to be searched for: a set that replaced one of the same name sits in the old
    // place and not at the end.
    for (int i = 0; i < mGetSetCount(); ++i)
      if (mGetSet(i) == set) return i;
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kAsetStoreFailedText, e.text(), mAlertWindow());
  }
  return -1;
}

int64_t AnalysisSetManager::mSetId(int index) const {
  AnalysisSet* set = mGetSet(index);
  // 0 is an id that mFindSetById never finds, so it can stand for no set.
  return set ? set->m_setId : 0;
}

void AnalysisSetManager::mDeleteSetAt(int index) {
  // An index out of range deletes nothing; otherwise the manager is marked modified and the master
  // redrawn.
  if (AnalysisSet* set = mGetSet(index)) mDeleteSet(set, true);
}
