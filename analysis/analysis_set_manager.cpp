#include "analysis/analysis_set_manager.h"

#include <algorithm>
#include <unordered_set>

#include "experiment/match_set.h"
#include "window/windows/event_polling.h"

namespace {

// Experiment trees are shallow; the bound guards a damaged one.
constexpr int kMaxTreeDepth = 64;

// Calls visit(manager) for every manager of the experiment and of the
// experiments below it, each once.
template <typename Visit>
bool visitTree(MatchSet* experiment, std::unordered_set<const MatchSet*>& seen, int depth, Visit&& visit) {
  if (!experiment || depth > kMaxTreeDepth || !seen.insert(experiment).second) return false;
  if (AnalysisSetManager* manager = aset_manager_of(experiment))
    if (visit(*manager)) return true;
  for (int m = 1; m <= experiment->m_memberCount; ++m) {
    MatchSetMember* member = experiment->mGetMember(m);
    if (member && visitTree(member->m_childMset, seen, depth + 1, visit)) return true;
  }
  return false;
}

}  // namespace

AnalysisSetManager* aset_manager_of(MatchSet* experiment) {
  return experiment ? dynamic_cast<AnalysisSetManager*>(experiment->m_analysisSets.get()) : nullptr;
}

AnalysisSetManager::AnalysisSetManager(MatchSet* experiment) : m_matchSet(experiment) {
  if (mm_setup(&m_heap, kHeapName, "", kInitialHeapSize, &AnalysisSetManager::mHeapMoved, this) != 0)
    throw CTLException(kAsetHeapTag);
}

AnalysisSetManager::~AnalysisSetManager() {
  m_sets.clear();
  // Working copies that outlive the manager lose their hold on its heap.
  for (AnalysisSet* set : std::vector<AnalysisSet*>(m_liveSets)) set->mDetachFromManager();
  m_liveSets.clear();
  mm_destroy(&m_heap);
}

void AnalysisSetManager::mHeapMoved(void* self, void* newBase, void* oldBase) {
  auto* manager = static_cast<AnalysisSetManager*>(self);
  for (AnalysisSet* set : manager->m_liveSets) set->mRebase(newBase, oldBase);
}

void AnalysisSetManager::mUnregisterLiveSet(AnalysisSet* set) {
  auto it = std::find(m_liveSets.begin(), m_liveSets.end(), set);
  if (it != m_liveSets.end()) m_liveSets.erase(it);
}

AnalysisSet* AnalysisSetManager::mAddSet(std::unique_ptr<AnalysisSet> set) {
  if (!set || set->mGetManager() != this) throw CTLException(kAsetHeapTag);
  m_sets.push_back(std::move(set));
  return m_sets.back().get();
}

void AnalysisSetManager::mDeleteSet(const AnalysisSet* set) {
  auto it = std::find_if(m_sets.begin(), m_sets.end(), [set](const auto& s) { return s.get() == set; });
  if (it == m_sets.end()) return;
  m_sets.erase(it);
  m_modified = true;
}

AnalysisSet* AnalysisSetManager::mGetSet(int index) const {
  return index >= 0 && index < int(m_sets.size()) ? m_sets[std::size_t(index)].get() : nullptr;
}

AnalysisSet* AnalysisSetManager::mFindSet(int64_t setId, bool lowerLevels) const {
  for (const auto& set : m_sets)
    if (set->m_setId == setId) return set.get();
  if (!lowerLevels || !m_matchSet) return nullptr;
  AnalysisSet* found = nullptr;
  std::unordered_set<const MatchSet*> seen{m_matchSet};
  for (int m = 1; m <= m_matchSet->m_memberCount && !found; ++m) {
    MatchSetMember* member = m_matchSet->mGetMember(m);
    if (!member) continue;
    visitTree(member->m_childMset, seen, 1, [&](AnalysisSetManager& manager) {
      for (const auto& set : manager.m_sets)
        if (set->m_setId == setId) found = set.get();
      return found != nullptr;
    });
  }
  return found;
}

bool AnalysisSetManager::mIdInUse(int64_t setId, const AnalysisSet* except) const {
  auto holds = [&](const AnalysisSetManager& manager) {
    return std::any_of(manager.m_sets.begin(), manager.m_sets.end(),
                       [&](const auto& set) { return set.get() != except && set->m_setId == setId; });
  };
  if (holds(*this)) return true;
  if (!m_matchSet) return false;
  std::unordered_set<const MatchSet*> seen;
  return visitTree(m_matchSet->mGetTopLevel(), seen, 0, holds);
}

int64_t AnalysisSetManager::mDrawSetId(const AnalysisSet* except) {
  for (;;) {
    int64_t id = m_idSource ? m_idSource() : int64_t(skel_unique_id());
    if (id != 0 && !mIdInUse(id, except)) return id;
  }
}

void AnalysisSetManager::mMembersChanged() {
  for (AnalysisSet* set : m_liveSets) set->mClearOperandMembers();
}

const std::vector<int32_t>* AnalysisSetManager::mSpotList(int index) const {
  AnalysisSet* set = mGetSet(index);
  if (!set || !set->mHasSpotList()) return nullptr;
  if (m_spotListViews.size() < m_sets.size()) m_spotListViews.resize(m_sets.size());
  std::vector<int32_t>& view = m_spotListViews[std::size_t(index)];
  view.assign(set->mGetSpotListBegin(), set->mGetSpotListEnd());
  return &view;
}

std::string AnalysisSetManager::mSetName(int index) const {
  AnalysisSet* set = mGetSet(index);
  return set ? set->mGetName() : std::string();
}

int64_t AnalysisSetManager::mSetId(int index) const {
  AnalysisSet* set = mGetSet(index);
  return set ? set->m_setId : 0;
}

bool AnalysisSetManager::mModified() const {
  return m_modified || std::any_of(m_sets.begin(), m_sets.end(), [](const auto& s) { return s->mIsModified(); });
}
