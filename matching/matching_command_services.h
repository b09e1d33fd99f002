// What the matching commands ask of the experiment above them beyond its
// gels and lists (MatchingExperimentServices): the member of a workset
// item, the master list of a member, the experiment's own matching runs,
// its changed mark, the crossing of landmarks, the offset between two gel
// windows, and the lines its audit entries carry. The experiment installs
// its own at start-up; the default knows no experiment, so that the
// commands are refused by the command context check before they ask.
// One object per slot; null restores the default, the caller keeps
// ownership.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"
#include "workset/items/wsitem.h"

class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;
class Wsitem;

// Audit entry categories of the matching: changes of the experiment as a
// whole (matches, landmarks) and edits of spots.
constexpr int kMatchAuditExperiment = 402;
constexpr int kMatchAuditSpots = 401;

// Matching methods of a member.
enum : int {
  MATCH_METHOD_OWN = -1,        // each member's own
  MATCH_METHOD_NONE = 0,
  MATCH_METHOD_CLASSIC = 1,     // propagation and neighbour passes
  MATCH_METHOD_PATTERN = 2,     // the point-pattern engine
};

class MatchCommandServices {
 public:
  virtual ~MatchCommandServices() = default;
  // The member number of the item (0 for the master), -1 outside.
  virtual int mFindMemberByItem(MatchSet* /*experiment*/, const Wsitem* /*item*/) { return -1; }
  // The member's loaded gel spots (0 the master), or null.
  virtual GelSpots* mGetMemberGelSpots(MatchSet* /*experiment*/, int /*member*/) { return nullptr; }
  // The list (master, member) of the member holding the spots; made when
  // absent and create is set; null for spots of no member.
  virtual SpotMatchList* mFindOrCreateMasterMatchList(MatchSet* /*experiment*/, GelSpots* /*member*/,
                                                      bool /*create*/) {
    return nullptr;
  }
  // Matches spot i to spot i when the member's spots are an exact copy of
  // the master's; false otherwise.
  virtual bool mMatchCopiedMember(MatchSet* /*experiment*/, GelSpots* /*member*/) { return false; }
  virtual bool mIsCopyOfMaster(MatchSet* /*experiment*/, int /*member*/) { return false; }
  // The experiment's match of one member by its method; false when it did
  // not run (no method, no master, too few landmarks).
  virtual bool mMatchGel(MatchSet* /*experiment*/, GelSpots* /*member*/, bool /*extend*/,
                         bool /*quiet*/) {
    return false;
  }
  virtual void mSetMatchingMethod(MatchSet* /*experiment*/, GelSpots* /*member*/, int /*method*/) {}
  // Gives every member without a method (and not a copy) the method.
  virtual void mDefaultMatchingMethod(MatchSet* /*experiment*/, int /*method*/) {}
  // Matches every member; a count.
  virtual int mMatchAllGels(MatchSet* /*experiment*/, bool /*extend*/, int /*method*/, bool /*quiet*/) {
    return 0;
  }
  virtual void mSetChanged(MatchSet* /*experiment*/, bool /*changed*/, bool /*notify*/) {}
  // Grows the lists to the largest spot count of master and members.
  virtual void mReserveMatchLists(MatchSet* /*experiment*/) {}
  // The crossed-landmark lists (flag value 5); -1 when a member that is not
  // a copy has fewer landmarks than the minimum.
  virtual int mCrossLandmarks(MatchSet* /*experiment*/, int /*minimum*/) { return -1; }
  virtual void mRemoveCrossedLandmarkLists(MatchSet* /*experiment*/) {}
  virtual std::string mMemberName(MatchSet* /*experiment*/, int /*member*/) { return {}; }
  // The experiment's workset item (its audit trail), or null.
  virtual Wsitem* mExperimentItem(MatchSet* /*experiment*/) { return nullptr; }
  // What to add to a gel position of the source window's gel to reach the
  // same place in the target window's gel; (0, 0) for one window or a
  // window without gel spots.
  virtual CRealPoint mMapOffset(Gvrwin* /*from*/, Gvrwin* /*to*/, const CRealPoint& /*at*/) {
    return {0, 0};
  }
  // The audit lines naming the member of the spots, and a spot's SSP.
  virtual void mAddMemberLine(WsAuditDetails& /*details*/, MatchSet* /*experiment*/,
                              GelSpots* /*spots*/) {}
  virtual void mAddSspLine(WsAuditDetails& /*details*/, GelSpots* /*spots*/, int /*spot*/) {}
  // The SSP number text of a spot; empty without numbering.
  virtual std::string mSspText(GelSpots* /*spots*/, int /*spot*/) { return {}; }
  // Whether a child experiment's parent holds the window's gel too (the
  // cursor cycle of a landmark tool then spans the parent's members).
  virtual MatchSet* mParentExperiment(MatchSet* /*experiment*/) { return nullptr; }
};

MatchCommandServices& match_command_services();
void match_set_command_services(MatchCommandServices* services);
