// An experiment of four members for the cross matching panel's tests: its
// replicate groups, windows and gel spots, the command context that finds
// it, and a group consensus whose answers the test sets and whose calls it
// counts.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "matching/cross_match_services.h"
#include "matching/matching_experiment.h"
#include "matching/matching_tools_services.h"
#include "shell/context_check.h"

namespace xmtest {

// What the consensus was asked, kept when the consensus is gone.
struct ConsensusLog {
  // Answers and counters share this struct: a test sets the answers before the panel asks, and the
  // fake consensus reads them at each call, so a later change shows at once.
  bool all_pairs = true;
  std::string settings = "Pair Settings";
  int singles = 12, multiples = 3;
  bool results = true;
  // Member index and spot of the one single and the one multiple cell.
  int single_member = 0, single_spot = 1, multiple_member = 1, multiple_spot = 0;
  int prepared = 0, updates = 0, clears = 0, made = 0, destroyed = 0;
  std::vector<int> members;
};

// Made-up addresses that serve only as distinct identities to compare; nothing may dereference
// them.
inline ConsensusCell* single_cell() { return reinterpret_cast<ConsensusCell*>(0x1000); }
inline ConsensusCell* multiple_cell() { return reinterpret_cast<ConsensusCell*>(0x2000); }

// Holds a bare pointer to the log, which must outlive it because even the destructor writes there.
// The counts and the result flag depend on an mUpdate that no mClear has followed.
class FakeConsensus : public CrossMatchConsensus {
 public:
  explicit FakeConsensus(ConsensusLog* log) : log_(log) { ++log_->made; }
  ~FakeConsensus() override { ++log_->destroyed; }
  void mPrepareMappers() override { ++log_->prepared; }
  bool mAllPairsMatched() override { return log_->all_pairs; }
  void mUpdate(const PlacementDesc*) override {
    ++log_->updates;
    updated_ = true;
  }
  void mClear() override {
    ++log_->clears;
    updated_ = false;
  }
  // Zero until mUpdate has run, so a panel that skips the update shows 0 even though the log says
  // 12.
  int mGetSingleCount() override { return updated_ ? log_->singles : 0; }
  int mGetConsensusCount() override { return updated_ ? log_->multiples : 0; }
  bool mHasResults() override { return updated_ && log_->results; }
  ConsensusCell* mFindSingle(int member, int spot) override {
    // Takes the index within the group, not the member number: in group 2 member 3 has index 1.
    // The lookup ignores updated_, so it answers before any update too.
    return member == log_->single_member && spot == log_->single_spot ? single_cell() : nullptr;
  }
  ConsensusCell* mFindMultiple(int member, int spot) override {
    return member == log_->multiple_member && spot == log_->multiple_spot ? multiple_cell() : nullptr;
  }
  // Empty when not every pair is matched, whatever name the log holds.
  std::string mGetSettingsName() override { return log_->all_pairs ? log_->settings : ""; }

 private:
  ConsensusLog* log_;
  bool updated_ = false;
};

struct FakeTools : MatchingToolsServices {
  ConsensusLog log;
  // Each call overwrites the member list but lets the counters add up. The returned object points
  // into this struct's log, so the tools must outlive it.
  std::unique_ptr<CrossMatchConsensus> mMakeGroupConsensus(MatchSet*, const std::vector<int>& members) override {
    log.members = members;
    return std::make_unique<FakeConsensus>(&log);
  }
};

inline MatchSet* experiment_id() { return reinterpret_cast<MatchSet*>(0x700); }

// Members 1 to 4; group 2 holds 1, 3 and 4, group 5 holds 2.
struct FakeExperiment : MatchingExperimentServices, CrossMatchExperimentServices {
  // The map sorts by key, so group ids come out ascending however a test lists them: {5, 2} gives
  // 2 first.
  std::map<int, std::vector<int>> groups = {{2, {1, 3, 4}}, {5, {2}}};
  std::map<int, GelSpots*> spots;
  std::map<int, Gvrwin*> subwindows;
  std::map<int, Wsitem*> scans;
  Gvrwin* display = nullptr;
  Wsitem* item = nullptr;
  int saves = 0, restores = 0;
  struct Arrangement {
    WindowGroup* group;
    int rows, columns;
    std::vector<Wsitem*> items;
  };
  std::vector<Arrangement> arranged;

  int mMemberCount(MatchSet*) override { return 4; }
  // The count check keeps operator[] from inserting a null entry for an unknown gel.
  GelSpots* mGelSpots(MatchSet*, int gel) override { return spots.count(gel) ? spots[gel] : nullptr; }
  int mCountUsedGroups(MatchSet*) override { return int(groups.size()); }
  std::vector<int> mGetGroupIds(MatchSet*) override {
    std::vector<int> ids;
    for (auto& [id, members] : groups) ids.push_back(id);
    return ids;
  }
  bool mIsMemberInGroup(MatchSet*, int member, int group) override {
    auto it = groups.find(group);
    // An unknown group has no members, whereas a group stored with an empty list still counts as
    // used.
    if (it == groups.end()) return false;
    for (int m : it->second)
      if (m == member) return true;
    return false;
  }
  Wsitem* mExperimentItem(MatchSet*) override { return item; }
  Wsitem* mGetMemberScanItem(MatchSet*, int member) override { return scans.count(member) ? scans[member] : nullptr; }
  Gvrwin* mGetDisplayWindow(MatchSet*, bool) override { return display; }
  Gvrwin* mGetMemberSubwindow(MatchSet*, int member) override {
    return subwindows.count(member) ? subwindows[member] : nullptr;
  }
  void mSaveSubwinConfig(MatchSet*) override { ++saves; }
  void mRestoreSubwinConfig(MatchSet*) override { ++restores; }
  void mArrangeSubwindows(MatchSet*, WindowGroup* group, int rows, int columns, const std::vector<Wsitem*>& items,
                          int) override {
    // The items are copied, so a test can compare them after the caller's vector is gone; the last
    // argument is dropped.
    arranged.push_back({group, rows, columns, items});
  }
};

// The command finds the experiment when there is one.
struct FakeContext : ContextWorksetServices, ExperimentContextServices {
  bool loaded = true;
  // Both answers follow the same flag, so the item count and the experiment lookup can't disagree.
  int mCountItems(int32_t type, int16_t) override { return loaded && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return loaded ? experiment_id() : nullptr; }
};

}  // namespace xmtest
