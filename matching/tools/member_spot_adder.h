// Adding the spots of one source gel to the experiment's master: where a
// member spot falls in the master (through the matches of the two), whether
// that place is taken, room in the master's spot columns, a larger master
// frame when the new spots fall outside it, the copy of the spot as a new
// master spot matched to its source, and the removal of such a spot.
//
// The master's spots added from a member carry "auto-added" (0x200, bulk
// adds) or "added" (0x8000, by hand); the member spot they came from
// carries "added to" (0x20000000).
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;
class MatchPositionMapper;
class MatchSet;
class SpotMatchList;
struct CommandRecord;
struct PlacementDesc;

// The marks of added spots.
constexpr uint32_t kAdderAutoAddedBit = 0x200;
constexpr uint32_t kAdderAddedBit = 0x8000;
constexpr uint32_t kAdderAddedToBit = 0x20000000;
// A new master spot loses these marks of its source ("combined", the
// quantity and quality flags, "auto-combined", "auto-cancelled",
// "auto-added", "manually flagged", the Mr and pI marks, "annotated",
// "user set", the reference SSP and DSN, "excised").
constexpr uint32_t kAdderClearedMarks = 0x4C1E43E8;
// The closeness test looks at valid master spots, neither placed by hand
// nor without data.
constexpr uint32_t kAdderNearExclude = 0x2010;
// The master frame grows only when a side would grow by more than this.
constexpr float kAdderExpansionSlack = 10;
// img_size is in units of ten coordinate units.
constexpr float kAdderImageSizeScale = 0.1f;

class MemberSpotAdder {
 public:
  // The master's spots, the member's list against the master and a mapper
  // between them. Throws CTLException (the default tag) without experiment,
  // member, master spots or master list.
  MemberSpotAdder(MatchSet* experiment, GelSpots* member, Gvrwin* masterWindow, int32_t functionCode);
  // The master's spots only, for removing added spots.
  MemberSpotAdder(MatchSet* experiment, int32_t functionCode);
  MemberSpotAdder(const MemberSpotAdder&) = delete;
  MemberSpotAdder& operator=(const MemberSpotAdder&) = delete;
  ~MemberSpotAdder();

  // Selects member spot i and maps it into the master; the master x.
  float mSelectSpot(int i);
  // Whether the master position lies within the spot's extent of a valid
  // master spot.
  bool mIsTooClose();
  // Room for n more master spots; false (after an alert unless quiet) when
  // the columns cannot grow.
  bool mEnsureRoom(int n, const PlacementDesc* placement, bool quiet);
  bool mReserveMatchLists(int n);
  // The master frame that holds every valid member spot mapped into it and
  // the member's frame moved by the mean offset of its matched pairs.
  CRealRect mNeededMasterBounds();
  CRealRect mMasterBounds() const;
  // Whether the selected spot's master position is known and in the frame.
  bool mIsInsideMaster() const;
  // Whether the frame must grow to the needed one; throws
  // CTLCanceledException when the user refuses.
  bool mConfirmExpansion(const CRealRect& needed, const CRealRect& current, bool quiet, const PlacementDesc* placement);
  void mExpandMaster(const CRealRect& needed);
  // Selects the spot and grows the frame when it lies outside; false when
  // the user refused the growth.
  bool mPrepare(int i, const PlacementDesc* placement);
  // Adds the selected spot with the mark (auto-added or added); false when
  // there is no selection, its place is not known, taken or outside the
  // frame, or there is no room. A failed add changes nothing.
  bool mAddSpot(uint32_t mark, const PlacementDesc* placement);
  void mRemoveMasterSpot(int masterSpot);
  bool mFindWindows();
  void mRebindMapper();
  void mShowProposal();

  // The add by hand (manual_add_spot.cpp): the proposal drawn in the master
  // window and the command hook that waits for the click there, and that
  // click completing the add. The teardown takes the hook and the drawing
  // away again.
  void mStartPendingAdd(Gvrwin* masterWindow, Gvrwin* memberWindow);
  void mCompletePendingAdd(CommandRecord* command);
  // The master position the user chose in place of the proposal.
  void mSetMasterPosition(const CRealPoint& at);
  // The master window went away under the pending add (its drawing removed).
  void mForgetMasterWindow();
  bool mIsHookSet() const { return m_hookSet; }
  bool mHasWindowMarks() const { return m_windowMarks; }

  // Whether the mapper knows positions (at least 4 pairs).
  bool mCanMap();
  // Bulk adds keep the orders up to date spot by spot and leave the
  // calibration and the redraw to their end.
  void mSetBulk(bool bulk) { m_bulk = bulk; }

  MatchSet* mExperiment() const { return m_experiment; }
  GelSpots* mMasterSpots() const { return m_masterSpots; }
  GelSpots* mMemberSpots() const { return m_memberSpots; }
  SpotMatchList* mMasterList() const { return m_masterList; }
  Gvrwin* mMasterWindow() const { return m_masterWindow; }
  Gvrwin* mMemberWindow() const { return m_memberWindow; }
  int mNewMasterSpot() const { return m_newMasterSpot; }
  int mMemberSpot() const { return m_memberSpot; }
  CRealPoint mMasterPosition() const { return {m_masterX, m_masterY}; }
  bool mIsMapped() const { return m_mapped; }

 private:
  // The spot count of the member the master was made from.
  int mSourceSpotCount() const;
  // Removes the pending add's hook and drawing (manual_add_spot.cpp).
  void mEndPendingAdd();

  MatchSet* m_experiment = nullptr;
  GelSpots* m_masterSpots = nullptr;
  GelSpots* m_memberSpots = nullptr;
  int32_t m_functionCode = 0;
  SpotMatchList* m_masterList = nullptr;
  Gvrwin* m_masterWindow = nullptr;
  Gvrwin* m_memberWindow = nullptr;
  int m_newMasterSpot = -1;
  int m_memberSpot = -1;
  std::unique_ptr<MatchPositionMapper> m_mapper;
  float m_masterX = 0, m_masterY = 0;
  float m_memberX = 0, m_memberY = 0;
  // Whether the master position of the selection is known.
  bool m_mapped = false;
  bool m_bulk = false;
  // The pending add's command hook is registered; its drawing is on the
  // master window.
  bool m_hookSet = false;
  bool m_windowMarks = false;
};
