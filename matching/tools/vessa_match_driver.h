// The point-pattern matching driver: matches the members of an experiment
// against its master with the point-pattern engine and writes the pairs into
// the experiment's spot match lists. It decides which spots and landmarks
// the engine sees, which settings apply at which stage, how an extension
// stage enlarges the engine's result, which engine pairs a check of the
// local distortion keeps, and how landmarks that contradict the engine's
// distortion model are demoted to manual matches.
//
// A driver is made for one operation and deleted after it; between calls
// it keeps the engine's loaded point sets, so that matching several members
// against one master loads the master's points once.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "matching/tools/vessa_match_settings.h"

class GelSpots;
class MatchSet;
class SpotMatchList;
class SpotMatchListManager;
class VessaMatcher;
class Wsitem;

// What the driver writes into a list entry.
constexpr int32_t kVessaMatchKind = 6;       // point-pattern automatic
constexpr int16_t kVessaPrimaryScore = 1;    // a pair of the primary stage
constexpr int16_t kVessaExtensionScore = 10; // a pair of an extension
// The matching method a member records once the engine matched it.
constexpr int32_t kVessaMatchingMethod = 2;
// The spot bit of the spots the engine sees.
constexpr uint32_t kVessaValidBit = 0x400;
// An update is stored only when the engine keeps more pairs than this.
constexpr int32_t kVessaFewestStoredPairs = 3;
// A private match list manager is reserved for so many spots.
constexpr uint32_t kVessaPrivateReserve = 10;

class VessaMatchDriver {
 public:
  VessaMatchDriver();
  VessaMatchDriver(const VessaMatchDriver&) = delete;
  VessaMatchDriver& operator=(const VessaMatchDriver&) = delete;
  ~VessaMatchDriver();

  // Member m against the master; the member's method becomes the engine's.
  void mMatchMemberSafe(MatchSet* experiment, int member, bool progress, bool quiet);
  // Gel `second` against gel `first` (0 the master) in the list (first, second).
  void mMatchMember(MatchSet* experiment, int first, int second, bool progress, bool quiet);
  void mMatchAllGels(MatchSet* experiment, bool progress);
  // Matching again from the member's present matches.
  void mUpdateMemberSafe(MatchSet* experiment, int member);
  void mUpdateAllGels(MatchSet* experiment, bool progress);

  // The primary stage on a pair of gels and their list.
  void mMatchGelPair(GelSpots* master, GelSpots* member, SpotMatchList* list, bool progress);
  // The extension stage after it.
  void mRunExtensionStage(GelSpots* master, GelSpots* member, SpotMatchList* list, bool progress);
  // Both stages outside any experiment, in a new manager the caller owns;
  // null when the manager or the list cannot be made.
  std::unique_ptr<SpotMatchListManager> mMatchSpotSets(GelSpots* a, GelSpots* b);
  // Reports the landmarks demoted since the last report, and resets the count.
  void mConvertInconsistentLandmarks();
  // The member position of a master position over the engine's pairs;
  // false (and nothing written) while the engine holds fewer than 4 pairs.
  bool mMapMasterToMember(float x, float y, float* memberX, float* memberY);

  // Read by the callers after a call.
  int32_t mGetPrimaryPairCount() const { return m_primaryPairCount; }
  // Why the last member matched got no pairs when its spots follow no warp
  // of the master's (turned or mirrored, or another gel); empty otherwise.
  const std::string& mGetNoWarpReason() const { return m_noWarpReason; }
  int32_t mGetExtensionPairCount() const { return m_extensionPairCount; }
  int32_t mGetConvertedLandmarks() const { return m_convertedLandmarks; }
  VessaMatcher* mEngine() { return m_engine.get(); }

  GelSpots* m_masterSpots = nullptr;
  GelSpots* m_memberSpots = nullptr;
  SpotMatchList* m_matchList = nullptr;
  // True: m_settings at every stage; false: the list's named set.
  bool m_ownSettings = false;
  VessaMatchSettings m_settings;
  bool m_warpBeforeMatching = false;

 private:
  // One engine point per valid spot, in spot order.
  void mLoadSide(bool masterSide, GelSpots* spots);
  void mSetGelPair(GelSpots* master, GelSpots* member, SpotMatchList* list, bool seedFromExisting);
  void mApplySettings(int stage, SpotMatchList* list);
  // Keeps why a member whose spots follow no warp of the master's was left
  // unmatched, for the alert (or the log of a quiet run).
  void mExplainNoWarp(GelSpots* master, GelSpots* member);
  void mStoreResult(SpotMatchList* list, GelSpots* master, GelSpots* member);
  void mExtend(GelSpots* member, bool progress);
  int32_t mCountValidPairs(GelSpots* master, GelSpots* member, SpotMatchList* list) const;
  // The distortion check of the engine's pairs from index `from` on, with
  // the earlier ones and the list's fixed matches as anchors: pairs that
  // disagree with their neighbours leave the engine. The number dropped.
  int32_t mCheckEnginePairs(GelSpots* master, GelSpots* member, SpotMatchList* list, int32_t from);
  // The check after the primary run, and the engine's plain extension of
  // what it left open.
  void mCheckPrimaryPairs(GelSpots* master, GelSpots* member, SpotMatchList* list);
  // The same for the list's automatic matches of the classic extension.
  int32_t mCheckListPairs(GelSpots* master, GelSpots* member, SpotMatchList* list);
  void mUpdateMember(MatchSet* experiment, int member);
  // The gel spots to match for gel n: its warped copy with warping on.
  GelSpots* mSpotsForMatching(MatchSet* experiment, int gel, bool quiet);
  // After a failure inside the engine its contents are not known.
  void mForgetEngine();
  void mEngineRun(const std::function<void()>& run);
  // The frame of the work on one member: the member's scope for panels and
  // alerts, failures shown, copies left to the experiment, the redraw. True
  // when run ran and answered true.
  bool mRunForMember(MatchSet* experiment, int member, const std::function<bool()>& run);
  // Members 1..n in turn under one progress panel, then the landmark report.
  void mRunForAllMembers(MatchSet* experiment, bool progress, const char* title, const std::function<void(int)>& each);

  std::vector<std::unique_ptr<Wsitem>> m_warpedSpots;
  std::unique_ptr<VessaMatcher> m_engine;
  bool m_primaryValid = false;
  bool m_extensionValid = false;
  int32_t m_primaryPairCount = 0;
  int32_t m_extensionPairCount = 0;
  int32_t m_extensionMethod = VESSA_EXTEND_DISABLED;
  int32_t m_convertedLandmarks = 0;
  // Whether the last mMatchMember ran to its end (no failure, no cancel).
  bool m_lastRunDone = false;
  std::string m_noWarpReason;
  // The gels whose points the engine holds (loaded is not the same as set).
  GelSpots* m_loadedMaster = nullptr;
  GelSpots* m_loadedMember = nullptr;
  // The median spot spacing of the loaded master.
  double m_masterSpacing = 0;
};
