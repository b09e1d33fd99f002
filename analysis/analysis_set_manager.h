// The analysis sets of one experiment: their movable heap "analysis sets"
// (texts and spot lists), the sets in order, the lookups by id across the
// experiment tree and the experiment's view of them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/analysis_set.h"
#include "experiment/experiment_services.h"
#include "foundation/named_heap.h"

class AnalysisSetManager : public ExperimentAnalysisSets {
 public:
  inline static constexpr const char* kHeapName = "analysis sets";
  static constexpr uint32_t kInitialHeapSize = 16384;

  // The heap is set up at once; a failure throws CTLException.
  explicit AnalysisSetManager(MatchSet* experiment);
  AnalysisSetManager(const AnalysisSetManager&) = delete;
  AnalysisSetManager& operator=(const AnalysisSetManager&) = delete;
  ~AnalysisSetManager() override;

  MatchSet* mGetMatchSet() const { return m_matchSet; }
  mm_heap* mGetHeap() { return m_heap.base ? &m_heap : nullptr; }

  // Takes the set (made with this manager as owner) and returns it.
  AnalysisSet* mAddSet(std::unique_ptr<AnalysisSet> set);
  void mDeleteSet(const AnalysisSet* set);
  int mGetSetCount() const { return int(m_sets.size()); }
  AnalysisSet* mGetSet(int index) const;
  // The set with that id here, or with lowerLevels in the experiments
  // below this one (their members' child experiments), depth first.
  AnalysisSet* mFindSet(int64_t setId, bool lowerLevels) const;
  // Whether a set other than except anywhere in the experiment tree of this
  // manager's experiment holds the id.
  bool mIdInUse(int64_t setId, const AnalysisSet* except) const;
  // A fresh set id, drawn again while it is 0 or used in the tree.
  int64_t mDrawSetId(const AnalysisSet* except);
  // Tests draw ids from their own source; null restores skel_unique_id.
  void mSetIdSource(std::function<int64_t()> source) { m_idSource = std::move(source); }

  // The members of the experiment were added, removed or reloaded: every
  // set forgets the member gels of its operands.
  void mMembersChanged() override;

  bool m_modified = false;

  // ---- the experiment's view ----
  int mCount() const override { return mGetSetCount(); }
  const std::vector<int32_t>* mSpotList(int set) const override;
  bool mModified() const override;
  std::string mSetName(int set) const override;
  int64_t mSetId(int set) const override;

 private:
  friend class AnalysisSet;
  // Every set made with this manager, stored or not, is rebased when the
  // heap moves.
  void mRegisterLiveSet(AnalysisSet* set) { m_liveSets.push_back(set); }
  void mUnregisterLiveSet(AnalysisSet* set);
  static void mHeapMoved(void* self, void* newBase, void* oldBase);

  MatchSet* m_matchSet = nullptr;
  mm_heap m_heap;
  std::vector<std::unique_ptr<AnalysisSet>> m_sets;
  std::vector<AnalysisSet*> m_liveSets;
  std::function<int64_t()> m_idSource;
  // Copies handed to the experiment, one per set, refreshed on each call.
  mutable std::vector<std::vector<int32_t>> m_spotListViews;
};

// The manager of an experiment, when the analysis sets installed it.
AnalysisSetManager* aset_manager_of(MatchSet* experiment);
