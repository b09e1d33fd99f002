// What the spot tools read of an experiment and its match lists: the
// members of the experiment that a gel belongs to, each member's gel spots
// and match list to the master, and the matches of a list. The experiment
// and the match lists live above the detection; the matching registers the
// real answers at start-up. Until then there is no experiment: no members,
// no lists, no matches.
#pragma once
#include <cstdint>
#include <vector>

class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;

class GspMatchView {
 public:
  virtual ~GspMatchView() = default;
  // Members 1 ... count of the experiment (0 without one).
  virtual int mMemberCount(MatchSet* /*experiment*/) { return 0; }
  virtual GelSpots* mMemberSpots(MatchSet* /*experiment*/, int /*member*/) { return nullptr; }
  // The member's match list to the master; null when the member has none.
  virtual SpotMatchList* mMemberMatchList(MatchSet* /*experiment*/, int /*member*/) { return nullptr; }
  // The member's number of the gel spots in the experiment (0 for the
  // master or outside it).
  virtual int mMemberNumber(MatchSet* /*experiment*/, const GelSpots* /*spots*/) { return 0; }
  // The experiment's tree level (1 for a first-level experiment).
  virtual int mTreeLevel(MatchSet* /*experiment*/) { return 1; }
  // The quantity units text of the experiment ("" when none).
  virtual const char* mQuantityUnits(MatchSet* /*experiment*/) { return ""; }
  // The member spot matched to master spot i, and the master spot of member
  // spot j; -1 when none.
  virtual int mGetMatch(SpotMatchList* /*list*/, int /*master_spot*/) { return -1; }
  virtual int mGetReverseMatch(SpotMatchList* /*list*/, int /*member_spot*/) { return -1; }
  // The match symbol letter of master spot i (a blank when unmatched).
  virtual char mGetMatchSymbol(SpotMatchList* /*list*/, int /*master_spot*/) { return ' '; }
  // Whether the directory holds the experiment of that name: 0 no, 1 a
  // first-level experiment, more a higher-level one.
  virtual int mDirectoryHoldsExperiment(const char* /*directory*/, const char* /*name*/) { return 0; }
  // Replaces the window's quantity graph page by one of the experiment's
  // active graph configuration for the master spots; false when there is
  // no graph to show.
  virtual bool mGraphMasterSpots(MatchSet* /*experiment*/, Gvrwin* /*window*/,
                                 const std::vector<int>& /*master_spots*/) {
    return false;
  }
};

GspMatchView& gsp_match_view();
// Null returns to the default; the caller keeps ownership.
void gsp_set_match_view(GspMatchView* view);
