// The single entry point of the point-pattern matching engine: it pairs the
// spots of a member gel with those of the master gel without landmarks (or
// with landmark pairs that the result must contain), extends the pairs by
// neighbour similarity, and maps positions of one gel into the other over a
// triangulation of the matched spots.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "matching/engine/global_pattern_matcher.h"
#include "matching/engine/local_pattern_matcher.h"
#include "matching/engine/match_extender.h"
#include "matching/engine/match_pair_list.h"
#include "matching/engine/spot_point_set.h"
#include "matching/engine/warp_repair.h"

// One input spot; id is the caller's, number is carried for the caller only.
struct VessaSpotPoint {
  float x = 0;
  float y = 0;
  float height = 0;
  int16_t number = 0;
  int32_t id = 0;
};

// Parameter values that are not set.
inline constexpr int32_t kVessaUnset = -1;
// The range of preciseness and liberty.
inline constexpr int32_t kVessaPercentMax = 100;
// The fewest spots with which a run can find any pair: a cell pattern needs
// more master spots than kGpmMinPatternPoints, and a cell's matching that
// many member spots as pairs.
inline constexpr int32_t kVessaMinMasterSpots = kGpmMinPatternPoints + 1;
inline constexpr int32_t kVessaMinMemberSpots = static_cast<int32_t>(kLpmMinPairs);
// Where the extension's progress starts after a primary run with cell patterns.
inline constexpr float kVessaExtensionProgress = 0.75f;

struct VessaMatchParams {
  float progressStart = 0;
  bool overlap = false;
  int32_t preciseness = kVessaUnset;
  int32_t liberty = kVessaUnset;
  bool extensionRetry = false;
};

// Selects the constructor of the matching test tool, which logs everything.
struct VessaInspection {};

class VessaMatcher {
 public:
  VessaMatcher();
  explicit VessaMatcher(VessaInspection);
  ~VessaMatcher();
  VessaMatcher(const VessaMatcher&) = delete;
  VessaMatcher& operator=(const VessaMatcher&) = delete;

  void mSetMatchOverlap(bool on);
  void mSetPreciseness(int32_t s);
  void mSetExtendLibertyFactor(int32_t f);
  static void sSetRestrictedExtension(bool on);
  void mSetExtensionRetry(bool on) { params.extensionRetry = on; }
  void mSetProgressStart(float f) { params.progressStart = f; }

  void mSetMasterSpots(const std::vector<VessaSpotPoint>& spots);
  void mSetMemberSpots(const std::vector<VessaSpotPoint>& spots);
  void mClearFixedPairs() { fixedPairs.mClear(); }
  void mAddFixedPair(int32_t masterId, int32_t memberId);
  void mResetMatches();
  int32_t mAddMatchPair(int32_t masterId, int32_t memberId);
  void mTruncateMatches(int32_t n);
  int32_t mGetMatchCount() const { return resultPairs.mSize(); }
  int32_t mGetMatchMasterId(int32_t i) const;
  int32_t mGetMatchMemberId(int32_t i) const;

  int32_t mRunPrimary(VessaProgress progress);
  int32_t mRunExtension(VessaProgress progress);
  // Re-pairs the spots left unpaired under the local warp of the pairs (and
  // replaces the pairs it contradicts); when the pairs follow no warp they
  // are all cleared. Returns the pairs gained.
  int32_t mRunWarpRepair();
  // The primary run and the extension.
  void mRun(VessaProgress progress);
  // How the pairs of the last mRunWarpRepair followed a warp.
  const WarpJudgement& mWarpJudgement() const { return warpJudgement; }
  std::pair<float, float> mMapToMember(float x, float y);
  std::pair<float, float> mMapToMaster(float x, float y);
  void mRunPrimaryLogged();
  void mRunExtensionLogged();

  // Inspection for the matching test tool.
  int32_t mGetCellPatternCount() const;
  int32_t mGetCellMatchingCount(int32_t cell) const;
  std::vector<int32_t> mGetCellMatchingMemberIds(int32_t cell, int32_t matching) const;
  std::vector<int32_t> mGetCellPatternMasterIds(int32_t cell) const;
  FrameBox mGetCellBox(int32_t cell) const;
  int32_t mGetMasterPointCount() const { return static_cast<int32_t>(master.view.size()); }
  int32_t mGetMemberPointCount() const { return static_cast<int32_t>(member.view.size()); }
  // (internal index, caller id), and (caller id, level), of position i of the
  // side's ordered view; (-1, -1) outside it.
  std::pair<int32_t, int32_t> mGetMasterRanked(int32_t i) const;
  std::pair<int32_t, int32_t> mGetMemberRanked(int32_t i) const;
  std::pair<int32_t, int32_t> mGetMasterRankedLevel(int32_t i) const;
  std::pair<int32_t, int32_t> mGetMemberRankedLevel(int32_t i) const;
  GM_Point_2 mGetMasterEnclosingVertex(int32_t id) const;
  GM_Point_2 mGetMemberEnclosingVertex(int32_t id) const;
  int32_t mGetSkeletonCount() const;
  int32_t mGetSkeletonMasterId(int32_t row) const;
  bool mGetSkeletonMasterTriangle(int32_t masterId, int32_t ids[3]) const;
  bool mGetSkeletonMemberTriangle(int32_t masterId, int32_t ids[3], GM_Point_2* predicted) const;
  bool mGetCandidates(int32_t masterId, std::vector<int32_t>& memberIds, std::vector<double>& scores,
                      std::vector<double>& supports) const;

  int32_t masterCount = 0;
  int32_t memberCount = 0;
  std::vector<int32_t> masterIds;
  std::vector<int32_t> memberIds;
  SpotPointSet master;
  SpotPointSet member;
  MatchPairList fixedPairs;
  MatchPairList resultPairs;
  VessaMatchParams params;
  WarpJudgement warpJudgement;
  std::unique_ptr<GlobalPatternMatcher> retainedGlobal;
  std::unique_ptr<MatchExtender> retainedExtender;

 private:
  void loadSide(bool masterSide, const std::vector<VessaSpotPoint>& spots);
  void recreateResultMeshes();
  // Internal index of a caller id on a side; -1 when not loaded.
  int32_t indexOf(bool masterSide, int32_t id) const;
  int32_t callerId(bool masterSide, const GM_Point* p) const;
  void buildAtlas(GlobalPatternMatcher& matcher, VessaProgress progress);
};
