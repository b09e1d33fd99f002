// Which spots of the gels of one group (a replicate group, or the gels of a
// sample class) are the same protein. Every pair of the group's gels is
// matched with the experiment's point-pattern driver; the pairwise matches
// are then joined into connected sets. A set that holds at most one spot
// per gel and whose spots agree on at most one master spot is a consensus
// spot; any other connected set is a conflict. Consensus spots that are one
// master spot seen in disjoint gels are merged, missing matches to the
// master are made, and every consensus spot gets a position in each gel of
// the group, measured or estimated through the pair mappers.
//
// Gels are named by their position in the group (0..n-1). In the list of
// the pair (i, j), i < j, gel i is the first gel: its forward match takes a
// spot of gel i to gel j, its reverse match a spot of gel j to gel i.
//
// A spot belongs to at most one consensus spot and to at most one conflict
// (the sets are connected components of the matches); the lists keep an
// index from (gel, spot) to the set that holds it, so that finding the set
// of a spot does not scan every set.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "matching/matching_tools_services.h"

class ConsensusConflictList;
class ConsensusSpotList;
class GelSpots;
class GroupConsensus;
class Gvrwin;
class MatchPositionMapper;
class MatchSet;
class SpotMatchList;
struct vgc;

// A position of a set in one gel; (-1, -1) is none yet.
struct ConsensusPosition {
  float x = -1, y = -1;
  bool mIsSet() const { return x != -1 && y != -1; }
  bool operator==(const ConsensusPosition&) const = default;
};

// The set-word bits the consensus reads.
constexpr uint32_t kConsensusValidBit = 0x400;
constexpr uint32_t kConsensusSaturatedBit = 0x1000;
// A member needs more valid spots than this to take part.
constexpr int kConsensusFewestValidSpots = 3;
// A consensus needs at least this many gels.
constexpr int kConsensusFewestGels = 2;
// Directions of mSortConsensusSpots.
constexpr int kConsensusLargestFirst = 1;
constexpr int kConsensusSmallestFirst = -1;
// The gauge of the build moves for every so many sets of a position pass.
constexpr int kConsensusSpotGaugeEvery = 50;
constexpr int kConsensusConflictGaugeEvery = 25;

// One consensus set: at most one spot per gel of the group.
class ConsensusSpot : public ConsensusCell {
 public:
  ConsensusSpot(GroupConsensus* group, unsigned count);
  ConsensusSpot(const ConsensusSpot&) = delete;
  ConsensusSpot& operator=(const ConsensusSpot&) = delete;

  unsigned mMemberCount() const { return m_count; }
  // The spot at position i, -1 none; 0 for a position out of range.
  int mGetSpot(int i) const;
  bool mHoldsSpot(int i, int spot) const;
  // The stored presence, or (recount) the positions holding a spot.
  int mGetPresence(bool recount) const;
  // keep: only none -> spot and spot -> none are made (the presence follows)
  // and a spot is never replaced by another; else the index is written as
  // it is.
  void mSetSpot(int i, int spot, bool keep);
  // Every position -1, presence 0.
  void mReset();
  bool mIsMemberSpotValid(int i) const;
  bool mIsMemberSpotSaturated(int i) const;
  bool mHasValidSpot() const;
  // -1 without a spot or gel spots; 1 for a saturated valid spot, else its
  // normalised quantity; for a spot that is not valid the gel's smallest
  // detectable quantity (0 without gel record).
  float mGetMemberQuantity(int i) const;

  // Collects from spot j of gel i every valid spot the pair matches reach;
  // false when two spots of one gel or two master spots meet.
  bool mBuild(int i, int j);
  // The one master spot its spots are matched to (-1: none, or two
  // different ones); out gets the positions without a master partner (it
  // is emptied when two master spots differ).
  int mFindMasterSpot(std::vector<int>* out) const;
  // Matches the master spot to the spots that lack a valid master partner;
  // the number of matches made.
  int mMatchToMaster();
  void mComputeMeanQuantity();
  double mGetMeanQuantity() const { return m_meanQuantity; }

  // (-1, -1) when the set has a spot at k; else the stored position, or the
  // mean of the positions its spots map to in gel k (then stored).
  ConsensusPosition mEstimatePosition(int k);
  // Every position: the spot's own, or the estimate.
  void mUpdatePositions();
  ConsensusPosition mGetPosition(int k) const;

  // Each gel whose spot is missing or no longer valid takes the valid spot
  // its master list gives for the set's master spot, unless another set
  // holds that spot; true when a gel's spot changed.
  bool mRefreshFromMaster();

  void mDraw(vgc* g, Gvrwin* window);
  void mCentreOn(const Crdscale& scale);

  // Set by the review tool's edits of the set's spots.
  bool m_edited = false;

 private:
  friend class ConsensusSpotList;
  GroupConsensus* m_group;
  unsigned m_count;
  // The list that holds the set and indexes its spots (null until listed).
  ConsensusSpotList* m_list = nullptr;
  std::vector<int> m_spots;
  int m_presence = 0;
  std::vector<ConsensusPosition> m_positions;
  double m_meanQuantity = 0;
};

// One conflict: per gel the spots that the matches join, however many.
class ConsensusConflict : public ConsensusCell {
 public:
  ConsensusConflict(GroupConsensus* group, unsigned count);
  ConsensusConflict(const ConsensusConflict&) = delete;
  ConsensusConflict& operator=(const ConsensusConflict&) = delete;

  unsigned mMemberCount() const { return m_count; }
  // Collects from spot j of gel i every spot the pair matches reach.
  void mBuild(int i, int j);
  bool mHolds(int i, int spot) const;
  // The spot's entry becomes -1.
  void mRemoveSpot(int i, int spot);
  bool mHasValidSpot() const;
  const std::vector<int>& mSpotsAt(int i) const;
  // Per gel the mean position of its spots; for a gel without spots the
  // mean of the others' means mapped into it.
  void mUpdatePositions();
  ConsensusPosition mGetPosition(int i) const;

  void mDraw(vgc* g, Gvrwin* window);
  void mCentreOn(const Crdscale& scale);

  // Set by the review tool's edits of the conflict's spots.
  bool m_edited = false;

 private:
  friend class ConsensusConflictList;
  void mAdd(int i, int spot);
  GroupConsensus* m_group;
  unsigned m_count;
  ConsensusConflictList* m_list = nullptr;
  std::vector<std::vector<int>> m_spots;
  std::vector<ConsensusPosition> m_positions;
};

class ConsensusSpotList {
 public:
  ConsensusSpotList(GroupConsensus* group, unsigned count);
  ConsensusSpotList(const ConsensusSpotList&) = delete;
  ConsensusSpotList& operator=(const ConsensusSpotList&) = delete;
  ~ConsensusSpotList();

  void mAppend(std::unique_ptr<ConsensusSpot> spot);
  int mSize() const { return int(m_spots.size()); }
  ConsensusSpot* mAt(int k) const;
  // The set that holds spot `spot` of gel i, or null.
  ConsensusSpot* mFind(int i, int spot) const;
  bool mContains(int i, int spot) const { return mFind(i, spot) != nullptr; }
  int mMergePass();
  // A consensus spot of the two sets joined by a new match of their first
  // spots; null when they share a gel, differ in size or do not build.
  std::unique_ptr<ConsensusSpot> mMerge(ConsensusSpot* a, ConsensusSpot* b);
  int mMatchToMaster();
  void mSort(int direction);
  // The k-th set in list order whose stored presence is c + 1, or null.
  ConsensusSpot* mByPresence(int k, int c) const;
  // Its index among the sets of its stored presence; -1 when not listed.
  int mIndexAmongPresence(const ConsensusSpot* spot) const;
  std::vector<int>& mHistogram() { return m_histogram; }
  const std::vector<int>& mHistogram() const { return m_histogram; }

 private:
  friend class ConsensusSpot;
  void mIndex(ConsensusSpot* set, int i, int old, int now);
  void mChanged() { m_presenceDirty = true; }
  GroupConsensus* m_group;
  unsigned m_count;
  std::vector<std::unique_ptr<ConsensusSpot>> m_spots;
  std::vector<int> m_histogram;
  // Per gel, spot -> the set that holds it.
  std::vector<std::vector<ConsensusSpot*>> m_bySpot;
  // The sets by stored presence in list order, made again after a change.
  mutable std::vector<std::vector<ConsensusSpot*>> m_byPresence;
  mutable bool m_presenceDirty = true;
};

class ConsensusConflictList {
 public:
  explicit ConsensusConflictList(unsigned count);
  ConsensusConflictList(const ConsensusConflictList&) = delete;
  ConsensusConflictList& operator=(const ConsensusConflictList&) = delete;
  ~ConsensusConflictList();

  void mAppend(std::unique_ptr<ConsensusConflict> conflict);
  int mSize() const { return int(m_conflicts.size()); }
  ConsensusConflict* mAt(int k) const;
  // The conflict whose spots at gel i hold the spot (for a gel out of range
  // the first conflict), or null.
  ConsensusConflict* mFind(int i, int spot) const;
  bool mContains(int i, int spot) const { return mFind(i, spot) != nullptr; }
  int mIndexOf(const ConsensusConflict* conflict) const;

 private:
  friend class ConsensusConflict;
  void mIndex(ConsensusConflict* conflict, int i, int spot, bool add);
  unsigned m_count;
  std::vector<std::unique_ptr<ConsensusConflict>> m_conflicts;
  std::vector<std::vector<ConsensusConflict*>> m_bySpot;
};

class GroupConsensus : public CrossMatchConsensus {
 public:
  GroupConsensus();
  GroupConsensus(const GroupConsensus&) = delete;
  GroupConsensus& operator=(const GroupConsensus&) = delete;
  ~GroupConsensus() override;

  // The group of those members, in group order. Throws CTLException
  // "Not enough spots in member " and the member's name for a member of
  // fewer than 3 valid spots, and refuses (CTLException naming it) a member
  // whose gel spots are not loaded and a group of fewer than two gels.
  void mSetup(MatchSet* experiment, const std::vector<int>& members, const std::string& name);
  // Matches every pair of the group's gels; false (every pair as it was)
  // when the settings cannot be read. Throws CTLCanceledException on
  // Cancel, the pairs done keeping their new matches.
  bool mMatchGroup(const PlacementDesc* placement, bool cancellable);
  void mPrepareMappers() override;
  // Rebuilds the consensus spots and the conflicts; the pairs without a
  // list join nothing.
  void mUpdate(const PlacementDesc* placement) override;
  int mMergePass();
  int mMatchToMaster();
  void mSortConsensusSpots(int direction);
  void mBuildHistogram();
  void mClear() override;
  bool mAllPairsMatched() override;
  std::string mMatchSettingsDescription();

  // ---- lookups ----
  int mMemberIndexOf(const GelSpots* spots) const;
  MatchPositionMapper* mGetMapper(int i, int j) const;
  ConsensusConflict* mGetConflict(int k) const;
  ConsensusSpot* mGetConsensusSpot(int k) const;
  ConsensusSpot* mFindConsensusSpot(int i, int spot) const;
  ConsensusConflict* mFindConflict(int i, int spot) const;
  ConsensusSpot* mGetConsensusSpotByCount(int k, int c) const;
  int mIndexOfConsensusSpot(const ConsensusSpot* spot) const;
  int mIndexOfConflict(const ConsensusConflict* conflict) const;
  // Histogram entry k below the gel count, else the number of conflicts.
  int mCountWithPresence(int k) const;
  int mGetConsensusSpotCount() const;
  int mGetConflictCount() const;
  // -1 for -1; the spot for the master's spots; else its valid master partner.
  int mMasterSpotOf(const GelSpots* spots, int spot) const;
  bool mFindByMasterSpot(int masterSpot, ConsensusSpot** spot, ConsensusConflict** conflict) const;
  bool mFindBySpot(const GelSpots* spots, int index, ConsensusSpot** spot, ConsensusConflict** conflict) const;
  void mCentreOnSpot(GelSpots* spots, int spot, const Crdscale& scale);

  // ---- drawing ----
  void mDrawSpotMarker(vgc* g, GelSpots* spots, int spot);
  void mDrawCircle(vgc* g, float x, float y);
  void mDrawSspLabel(vgc* g, GelSpots* spots, int spot);

  // ---- what the panel sees ----
  int mGetSingleCount() override { return mGetConsensusSpotCount(); }
  int mGetConsensusCount() override { return mGetConflictCount(); }
  bool mHasResults() override;
  ConsensusCell* mFindSingle(int member, int spot) override { return mFindConsensusSpot(member, spot); }
  ConsensusCell* mFindMultiple(int member, int spot) override { return mFindConflict(member, spot); }
  std::string mGetSettingsName() override { return mMatchSettingsDescription(); }

  // ---- what the sets read ----
  MatchSet* mExperiment() const { return m_experiment; }
  int mGelCount() const { return int(m_spots.size()); }
  GelSpots* mGel(int i) const;
  int mMember(int i) const;
  const std::string& mName() const { return m_name; }
  // The list of gels (i, j), i < j, as the last build step found it.
  SpotMatchList* mPairList(int i, int j) const;
  // The master list of gel i's member, as the last build step found it.
  SpotMatchList* mMasterList(int i) const;
  // The valid master partner of spot s of gel i, or -1.
  int mMasterPartner(int i, int s) const;
  GelSpots* mMasterSpots() const;

  bool m_showLabels = true;

 private:
  // The pair and master lists looked up again (a step may have made some).
  void mRefreshLists();
  void mMarkerAt(vgc* g, GelSpots* spots, int spot, bool marker);

  MatchSet* m_experiment = nullptr;
  std::vector<uint16_t> m_members;
  std::vector<GelSpots*> m_spots;
  std::string m_name;
  std::unique_ptr<ConsensusSpotList> m_consensusSpots;
  std::unique_ptr<ConsensusConflictList> m_conflicts;
  // n x n; entry (i, j), i < j, maps gel i (A) to gel j (B).
  std::vector<std::unique_ptr<MatchPositionMapper>> m_mappers;
  std::vector<SpotMatchList*> m_pairLists;
  std::vector<SpotMatchList*> m_masterLists;
};

// A new consensus set up over those members, for the cross matching panel;
// null, after an alert of the reason, when the group cannot have one.
std::unique_ptr<GroupConsensus> group_consensus_for_members(MatchSet* experiment, const std::vector<int>& members,
                                                            const std::string& name);
