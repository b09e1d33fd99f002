// Adding to the master, in bulk, the spots that members have and the master
// lacks, so that every member spot can be matched to a master spot. By
// member: the member's valid spots without a valid master partner that pass
// the peak and quality filters. By group: one spot for every consensus spot
// of the group (group_consensus.h) present in at least the minimum number
// of gels and without a master spot. The spots are added through one
// MemberSpotAdder per source member, the master's frame grown once for all
// of them; then every member is matched again to the master, so that the
// others find the new spots. "Undo add" removes the spots added from one
// member again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGspSymbolFormat;
class GroupConsensus;
class MatchSet;
class MemberSpotAdder;
class Wsitem;
struct PlacementDesc;
struct vgc;

// Colour tags of the master marks: a place that is taken, and a free one;
// the marks' arms and the gap at their centre, in pixels.
constexpr int kMasterAddTooCloseColour = 205;
constexpr int kMasterAddFreeColour = 207;
constexpr int kMasterAddMarkHalfLength = 5;
constexpr int kMasterAddMarkGap = 3;
// The audit category of spot edits.
constexpr int kMasterAddAuditCategory = 401;
// The matching method that lets each member keep its own: the clients
// update the matching of every member with it once the spots are added.
constexpr int kMasterAddOwnMethods = -1;

// One source member of the adds.
struct MemberAddEntry {
  int16_t m_member = 0;
  std::unique_ptr<MemberSpotAdder> m_adder;
  std::vector<int> m_spotsToAdd;
  // By group: spots of this member in consensus spots whose spot another
  // member gives (shown, not added).
  std::vector<int> m_companionSpots;

  void mClear() {
    m_spotsToAdd.clear();
    m_companionSpots.clear();
  }
};

class MasterSpotAdder {
 public:
  // Throws CTLException (the default tag) without experiment or item.
  MasterSpotAdder(MatchSet* experiment, int32_t functionCode);
  MasterSpotAdder(const MasterSpotAdder&) = delete;
  MasterSpotAdder& operator=(const MasterSpotAdder&) = delete;
  ~MasterSpotAdder();

  void mClearEntries();
  // One entry for the member; 0 (no entry) when its spots are not loaded.
  // The adder's failures (no master, no master list) pass on.
  int mSetupByMember(int member);
  // The group's consensus, matched and merged, and an entry for every
  // member with loaded spots. The consensus's refusals (CTLException) and
  // a cancel (CTLCanceledException) pass on, and leave no group.
  void mSetupByGroup(const std::vector<int>& members, const std::string& name, bool cancellable);
  void mSelectSpots();
  // Adds the selected spots; false when nothing was done (nothing selected,
  // the growth refused, no room). Cancel keeps what was added. The counts
  // of added and refused spots. The other members' matches to the new
  // master spots are the client's update afterwards.
  bool mAddSpots(const PlacementDesc* placement, int* added, int* notAdded, bool quiet);
  // "Undo add": the master spots added automatically from the member go
  // again, after the user agrees.
  void mRemoveAddedSpots(int member, const PlacementDesc* placement);
  std::vector<int> mGetSourceMembers() const;
  void mDrawMemberMarks(int member, vgc* g, const CGspSymbolFormat& format);
  void mDrawMasterMarks(vgc* g);
  void mSuspendDisplay();
  void mResumeDisplay();

  // The filters, which the clients set before selecting.
  bool m_ignoreOutside = true;
  bool m_filterByPeak = false;
  float m_peakThreshold = 0;
  bool m_filterByQuality = false;
  int m_qualityThreshold = 0;
  int m_minimumGels = 0;

  int mInsideCount() const { return m_insideCount; }
  int mOutsideCount() const { return m_outsideCount; }
  bool mGroupMode() const { return m_groupMode; }
  GroupConsensus* mGroup() const { return m_group.get(); }
  const std::vector<std::unique_ptr<MemberAddEntry>>& mEntries() const { return m_entries; }

 private:
  void mAppendEntry(int member);
  void mSelectMemberSpots();
  void mSelectConsensusSpots();
  bool mPassesFilters(MemberAddEntry& entry, int spot);
  void mCountSelected(MemberAddEntry& entry);
  MemberAddEntry* mEntryOf(int member) const;

  MatchSet* m_experiment;
  Wsitem* m_item;
  int32_t m_functionCode;
  bool m_groupMode = false;
  std::vector<std::unique_ptr<MemberAddEntry>> m_entries;
  std::unique_ptr<GroupConsensus> m_group;
  std::string m_groupName;
  int m_insideCount = 0;
  int m_outsideCount = 0;
  bool m_displaySuspended = false;
};
