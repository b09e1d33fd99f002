// What the gel spots and the matching ask of the matching tools above them:
// the group consensus of a replicate group, the removal of an added master
// spot, and the name of the default matching settings. The tools install
// their own at start-up; until then the defaults answer as a program
// without them would (no consensus, nothing removed). One object per slot;
// null restores the default, the caller keeps ownership.
#pragma once
#include <memory>
#include <string>
#include <vector>

class MatchSet;
struct CommandRecord;
struct PlacementDesc;

// One cross-match cell of a consensus: the spots of the group's gels that
// are one protein (a single cell), or a set of them that could not be
// settled (a multiple cell).
struct ConsensusCell {};

// What the cross matching panel sees of the consensus of one replicate
// group over the pair match lists of its gels.
class CrossMatchConsensus {
 public:
  virtual ~CrossMatchConsensus() = default;
  // A position mapper for every gel pair.
  virtual void mPrepareMappers() = 0;
  // Whether every gel pair has a match list.
  virtual bool mAllPairsMatched() = 0;
  // Rebuilds the cross-match cells, with progress at the placement (null:
  // the default place).
  virtual void mUpdate(const PlacementDesc* placement) = 0;
  virtual void mClear() = 0;
  // The numbers of single and of multiple cross-match cells.
  virtual int mGetSingleCount() = 0;
  virtual int mGetConsensusCount() = 0;
  virtual bool mHasResults() = 0;
  // The cell that holds the spot of the member index, or null.
  virtual ConsensusCell* mFindSingle(int member, int spot) = 0;
  virtual ConsensusCell* mFindMultiple(int member, int spot) = 0;
  // The settings name stored with the first pair's list; empty when not
  // all pairs are matched.
  virtual std::string mGetSettingsName() = 0;
};

class MatchingToolsServices {
 public:
  virtual ~MatchingToolsServices() = default;
  // "Remove Added Spot" (4504) run on another command's record; -1 refused.
  virtual int mRemoveAddedSpot(CommandRecord* /*command*/) { return -1; }
  // The consensus of the replicate group of those member numbers, or null.
  virtual std::unique_ptr<CrossMatchConsensus> mMakeGroupConsensus(MatchSet* /*experiment*/,
                                                                   const std::vector<int>& /*members*/) {
    return nullptr;
  }
  // The name of the settings a member without a set of its own is matched
  // with.
  virtual std::string mDefaultSettingsName() { return "Default Match Settings"; }
};

MatchingToolsServices& matching_tools_services();
void matching_set_tools_services(MatchingToolsServices* services);

int cmd_remove_added_spot(CommandRecord* command);
// The default matching settings' name, as the matching tools give it.
std::string matching_default_settings_name();
