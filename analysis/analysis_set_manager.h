// The analysis sets of one experiment: their movable heap (texts, spot and
// id lists), the sets in order and by kind, creation, lookups by name and
// by id across the experiment tree, deletion, evaluation in dependency
// order, the display options of the set marks, and the set file (".gasd")
// in the experiment's data directory.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_kinds.h"
#include "analysis/operand_sets.h"
#include "detection/spot_formats.h"
#include "experiment/experiment_services.h"
#include "foundation/named_heap.h"

class CPanel;
class Gvrwin;
class Wsitem;
struct PlacementDesc;

// Where the marks of the sets are drawn.
enum AnalysisSetMarkMode : int32_t {
  ASET_MARK_MASTER_ONLY = 0,
  ASET_MARK_OPERAND_GELS = 1,
  ASET_MARK_ALL_GELS = 2,
};

// Texts the manager shows.
inline constexpr const char* kAsetEvaluatingMessage = "Evaluating analysis set";
inline constexpr const char* kAsetEvaluatingTitle = "Evaluating analysis sets";
inline constexpr const char* kAsetInvalidSetsText = "Invalid Analysis Sets found.";
inline constexpr const char* kAsetLoadFailedText = "Unable to load analysis sets.";
// What the experiment does without a damaged set file.
inline constexpr const char* kAsetDamagedWithout = "The Experiment opens without its analysis sets.";
inline constexpr const char* kAsetSaveFailedText = "Unable to save analysis sets.";
inline constexpr const char* kAsetHeapFailedText = "Unable to setup analysis set heap.";
inline constexpr const char* kAsetNoSetsFoundText = "No analysis sets found.";
inline constexpr const char* kAsetSelectTitle = "Select Analysis Set:";
inline constexpr const char* kAsetStoreFailedText = "Unable to keep the spots as an analysis set.";
// The old set files are renamed to time-stamped copies; this many stay.
constexpr int kAsetBackupsKept = 10;
// A transferred set's name starts with its experiment's name in
// parentheses, cut to this many bytes (terminator included).
constexpr std::size_t kAsetTransferNameBytes = 16;
// The selection list: visible rows and characters.
constexpr int kAsetSelectRows = 6;
constexpr int kAsetSelectChars = 40;

class AnalysisSetManager : public ExperimentAnalysisSets {
 public:
  inline static constexpr const char* kHeapName = "analysis sets";
  static constexpr uint32_t kInitialHeapSize = 4096;
  // The load of the set file: not tried yet, done (or there was no file),
  // or failed (the file is kept until a save moves it aside).
  enum LoadState : int { ASET_LOAD_NONE = 0, ASET_LOAD_DONE = 1, ASET_LOAD_FAILED = 2 };

  // The heap is set up at once; a failure throws CTLException "Unable to
  // setup analysis set heap.". An experiment with an item is watched: with
  // m_evaluateAfterEdit set, each change of the item evaluates the sets.
  explicit AnalysisSetManager(MatchSet* experiment);
  AnalysisSetManager(const AnalysisSetManager&) = delete;
  AnalysisSetManager& operator=(const AnalysisSetManager&) = delete;
  ~AnalysisSetManager() override;

  MatchSet* mGetMatchSet() const { return m_matchSet; }
  mm_heap* mGetHeap() { return m_heap && m_heap->base ? m_heap.get() : nullptr; }

  // ---- creating, finding and deleting sets ----
  // An empty set of the kind with a new id and the creation time; it keeps
  // its loading flag, and the caller names and fills it.
  ArbitraryAnalysisSet* mCreateArbitrarySet() { return mCreate<ArbitraryAnalysisSet>(); }
  BooleanAnalysisSet* mCreateBooleanSet() { return mCreate<BooleanAnalysisSet>(); }
  MatchingAnalysisSet* mCreateMatchingSet() { return mCreate<MatchingAnalysisSet>(); }
  QualitativeAnalysisSet* mCreateQualitativeSet() { return mCreate<QualitativeAnalysisSet>(); }
  QuantitativeAnalysisSet* mCreateQuantitativeSet() { return mCreate<QuantitativeAnalysisSet>(); }
  StatisticalAnalysisSet* mCreateStatisticalSet() { return mCreate<StatisticalAnalysisSet>(); }
  TransferredAnalysisSet* mCreateTransferredSet() { return mCreate<TransferredAnalysisSet>(); }
  // Takes a set made with this manager as owner, at the end of the list.
  AnalysisSet* mAddSet(std::unique_ptr<AnalysisSet> set);
  int mGetSetCount() const { return int(m_sets.size()); }
  bool mHasSets() const { return !m_sets.empty(); }
  AnalysisSet* mGetSet(int index) const;
  // The sets of one kind (1..12) in their order; empty for any other.
  const std::vector<AnalysisSet*>& mGetKindSets(int32_t kind) const;
  // The first set in list order of that name, compared without regard to
  // case, whose id is not excludeId (0 excludes nothing).
  AnalysisSet* mFindSetByName(const std::string& name, int64_t excludeId) const;
  // The set with that id (not above 0 finds nothing); with searchLower, in
  // a higher-level experiment, also in the experiments of its members,
  // depth first in member order.
  AnalysisSet* mFindSetById(int64_t setId, bool searchLower) const;
  // Destroys the set; with notify the manager is marked modified and the
  // master's image label is drawn again. Sets that use it are left as
  // they are (they no longer resolve).
  void mDeleteSet(const AnalysisSet* set, bool notify);
  void mDeleteAllSets();
  bool mIsModified() const;

  // ---- working sets ----
  // An editor's working copy leaves the stored sets (working) or joins them
  // at the end of the list (not working). The manager never saves, lists,
  // finds, counts or evaluates a working set, and its changes do not mark
  // the manager modified; mDeleteSet deletes it, and its id stays in use.
  void mSetWorking(AnalysisSet* set, bool working);
  std::vector<AnalysisSet*> mGetWorkingSets() const;

  // ---- ids ----
  // Whether a set other than except anywhere in the experiment tree of this
  // manager's experiment holds the id.
  bool mIdInUse(int64_t setId, const AnalysisSet* except) const;
  // A fresh set id, drawn again while it is not above 0 or used in the tree.
  int64_t mDrawSetId(const AnalysisSet* except);
  // Tests draw ids from their own source; null restores skel_unique_id.
  void mSetIdSource(std::function<int64_t()> source) { m_idSource = std::move(source); }

  // ---- evaluation ----
  // Evaluates every set after the sets it uses (a higher-level experiment
  // first brings the sets of the experiments below up and evaluates them).
  // Sets that wait for each other in a ring are never evaluated: once a
  // pass evaluates nothing, the sets still waiting are emptied, and they
  // stay listed by mValidateSets until the next evaluation.
  void mEvaluateAll();
  // The names of the sets whose operands do not resolve and of the sets
  // the last evaluation left waiting, in list order.
  std::vector<std::string> mInvalidSetNames();
  // The same sets.
  std::vector<AnalysisSet*> mInvalidSets();
  // Shows "Invalid Analysis Sets found." with those names, one a line (with
  // the reason after a colon where an evaluation stopped on one), when
  // there are any; false then.
  bool mValidateSets(const PlacementDesc* placement);
  bool mWasLeftWaiting(const AnalysisSet* set) const;
  // Member gels got new ids: operands of oldId name newId.
  void mRemapOperands(int64_t oldId, int64_t newId) override;
  // Gives target one transferred set for every set (not itself a
  // transferred one) of this experiment, unless not target itself, and of
  // the experiments below it.
  void mTransferLowerLevelSets(AnalysisSetManager& target);

  // ---- older set files (legacy_set_files.cpp) ----
  // A set of the record's kind made from it; null for the kinds that make
  // none (annotation and transferred sets).
  AnalysisSet* mCreateFromLegacy(const LegacySetRecord& record);
  // Every Boolean set takes the sets its older file named as operands.
  void mResolveLegacyOperands();

  // ---- the set file ----
  // The experiment's data directory joined with its item's name + ".gasd"
  // ("" without an item).
  std::string mBuildFilePath() const;
  // Reads the set file into a new manager and takes its sets only when all
  // of it was read; a failure is shown ("Unable to load analysis sets.")
  // and leaves this manager as it was. 0 on success (also without a file),
  // 1 on failure.
  int mLoad() override;
  // Writes the set file beside the old one, which is kept as a time-stamped
  // copy when the experiment is a saved file, and which stays in place when
  // the save fails ("Unable to save analysis sets.", 1). A file that could
  // not be read is moved aside first. 0 on success, with every modified
  // flag cleared.
  int mSave();
  // Deletes the set file when it is a regular file; clears the modified
  // flag.
  void mDeleteFile();
  LoadState mGetLoadState() const { return m_loadState; }

  // ---- choosing a set ----
  // The ids of the sets, in list order, whose operands resolve, less the
  // exclusions; and the line a chooser shows for one: "%s (%d spot%s)".
  std::vector<int64_t> mSelectionCandidates(const std::vector<int64_t>& exclusions);
  static std::string mSelectionText(const AnalysisSet& set);
  // The chosen set from a list titled "Select Analysis Set:"; null when
  // cancelled, or after "No analysis sets found." when there is none.
  AnalysisSet* mSelectSetDialog(const PlacementDesc* placement, const std::vector<int64_t>& exclusions);
  // The same from a chooser beside a panel control.
  AnalysisSet* mChooseSet(const std::vector<int64_t>& exclusions, CPanel* panel, int32_t control);

  // ---- display options ----
  void mSetEvaluateAfterEdit(bool on);
  void mSetShowSSPs(bool on);
  void mSetShowLabels(bool on);
  void mSetMarkMode(int32_t mode);
  // Runs the text format dialog; true (and modified) when a value changed.
  bool mQueryTextFormat(const PlacementDesc& placement);
  // The spots of the drawn sets as a page of quantity graphs on the
  // master's sub-window (analysis_set_graphs.cpp); the page there before
  // goes. False after "Unable to graph sets" when the master is not shown,
  // or when no drawn set has a spot.
  bool mGraphSets(const PlacementDesc* placement);
  // The union of the drawn sets' spots, by ascending x on the master.
  std::vector<int> mDrawnSetSpots() const;

  // ---- spots saved as a set ----
  // The spots, in index order, become an arbitrary set (method 0) of that
  // name: a set of the name is refilled in place, keeping its id, so that
  // the sets built on it keep their operand; otherwise a new set is made.
  // The list is made before the set changes. null (with the reason shown)
  // when the manager cannot hold the list.
  ArbitraryAnalysisSet* mStoreSpotsAsSet(const std::string& name, const std::string& description,
                                         const std::vector<int32_t>& spots);

  // ---- the experiment's view ----
  int mCount() const override { return mGetSetCount(); }
  const std::vector<int32_t>* mSpotList(int set) const override;
  bool mModified() const override { return mIsModified(); }
  void mMembersChanged() override;
  void mWindowShown(const PlacementDesc* placement) override;
  std::string mNameOf(int set) const override;
  int64_t mSetId(int set) const override;
  int mStoreSpots(const std::string& name, const std::string& description,
                  const std::vector<int32_t>& spots) override;
  void mDeleteSetAt(int set) override;

  // ---- stored options ----
  uint8_t m_evaluateAfterEdit = 0;
  CGspTextFormat m_textFormat{GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_SCALED, GSP_COLOR_WHITE,
                              GSP_COLOR_BLACK};
  uint8_t m_showSSPs = 0;
  uint8_t m_showLabels = 0;
  int32_t m_markMode = ASET_MARK_ALL_GELS;

  // ---- run-time state ----
  bool m_modified = false;
  // The set open in its editor (not drawn), and the one set drawn alone.
  AnalysisSet* m_editedSet = nullptr;
  AnalysisSet* m_onlySet = nullptr;
  // The set-only mode: only m_onlySet is drawn.
  bool m_setOnlyMode = false;

 private:
  friend class AnalysisSet;
  friend class AnalysisSetIO;

  template <class Kind>
  Kind* mCreate() {
    auto set = std::make_unique<Kind>(this, true);
    Kind* made = set.get();
    mAddSet(std::move(set));
    made->mAssignNewId();
    made->mStampCreateDate();
    return made;
  }
  // Every set made with this manager, stored or not, is rebased when the
  // heap moves.
  void mRegisterLiveSet(AnalysisSet* set) { m_liveSets.push_back(set); }
  void mUnregisterLiveSet(AnalysisSet* set);
  static void mHeapMoved(void* self, void* newBase, void* oldBase);
  static void mItemNotice(int notice, Wsitem* item, void* self);
  void mWatchItem();
  // Takes the sets, heap and options of a manager read from the file.
  void mTakeContents(AnalysisSetManager& read);
  // Evaluates one set, marking it modified when its spots changed (the
  // order alone is no change).
  void mEvaluateSet(AnalysisSet& set);
  void mEmptyWaitingSet(AnalysisSet& set);
  AnalysisSet* mFindSetBelow(int64_t setId, int depth) const;
  void mTransferInto(AnalysisSetManager& target, int depth);
  void mRedrawMasterLabel();
  // The window the experiment's alerts are centred on.
  Gvrwin* mAlertWindow() const;
  // The list as a read leaves it: by kind, then each set at the place its
  // rank gives it (sets of one rank, as in files that rank none, keep their
  // kind order).
  void mRebuildListInSavedOrder();

  MatchSet* m_matchSet = nullptr;
  // The heap object stays where it is, so that the sets' texts keep
  // pointing at it when the sets change managers.
  std::unique_ptr<mm_heap> m_heap;
  std::vector<std::unique_ptr<AnalysisSet>> m_sets;
  std::vector<std::unique_ptr<AnalysisSet>> m_workingSets;
  std::vector<AnalysisSet*> m_kindSets[ASET_TREND + 1];
  std::vector<AnalysisSet*> m_liveSets;
  std::function<int64_t()> m_idSource;
  // Ids of the sets the last evaluation left waiting.
  std::vector<int64_t> m_waitingIds;
  LoadState m_loadState = ASET_LOAD_NONE;
  bool m_evaluating = false;
  bool m_windowShownSinceLoad = false;
  Wsitem* m_watchedItem = nullptr;
  // Copies handed to the experiment, one per set, refreshed on each call.
  mutable std::vector<std::vector<int32_t>> m_spotListViews;
};

// The manager of an experiment, when the analysis sets installed it.
AnalysisSetManager* aset_manager_of(MatchSet* experiment);
// The same, made on first use; null when it cannot be made.
AnalysisSetManager* aset_get_manager(MatchSet* experiment);
// "file.gasd": longer than the extension and ending in exactly ".gasd".
bool isAnalysisSetFileName(const std::string& name);
inline constexpr const char* kAsetFileExtension = ".gasd";
