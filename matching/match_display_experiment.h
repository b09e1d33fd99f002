// What the match display tools ask of an experiment beyond its gels and
// lists (MatchingExperimentServices): its workset item and name, the
// sub-window that shows each gel, and the answers built on both (the member
// that holds a gel's spots, the partner of a spot in the master or in a
// member, the master list of a member).
//
// The experiment installs its own at start-up; until then the tools find
// no experiment and the commands refuse with the context check's message.
#pragma once
#include <string>

#include "foundation/coordinates.h"
#include "matching/matching_experiment.h"

class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;
class Wsitem;

class MatchDisplayServices {
 public:
  virtual ~MatchDisplayServices() = default;
  // The experiment's workset item, or null.
  virtual Wsitem* mExperimentItem(MatchSet* /*experiment*/) { return nullptr; }
  // The name the comparison report and overlay give the experiment.
  virtual std::string mExperimentName(MatchSet* /*experiment*/) { return {}; }
  // The experiment's sub-window that shows gel n (0 the master), or null.
  virtual Gvrwin* mGelWindow(MatchSet* /*experiment*/, int /*gel*/) { return nullptr; }
  // The image name of gel n.
  virtual std::string mGelName(MatchSet* /*experiment*/, int /*gel*/) { return {}; }
};

MatchDisplayServices& match_display_services();
// Null restores the default; the caller keeps ownership.
void match_set_display_services(MatchDisplayServices* services);

// ---- answers built on both services ----
int mset_member_count(MatchSet* experiment);
GelSpots* mset_master_spots(MatchSet* experiment);
// Gel spots of member m (1..count), or null.
GelSpots* mset_member_spots(MatchSet* experiment, int member);
// The list (master, member m), or null.
SpotMatchList* mset_master_list(MatchSet* experiment, int member);
// 0 for the master's spots, m for member m's, -1 for spots not in it.
int mset_find_member_by_spots(MatchSet* experiment, const GelSpots* spots);
// The partner of master spot a in member m (a itself for m = 0), -1 when
// it has none or the partner is not a valid spot.
int mset_member_spot_of_master(MatchSet* experiment, int master_spot, int member);
// The valid master partner of member m's spot j (j itself for m = 0), or -1.
int mset_master_spot_of_member(MatchSet* experiment, int member_spot, int member);
Gvrwin* mset_gel_window(MatchSet* experiment, int gel);
// The gel a window shows (its current slot's gel spots, else the
// experiment's gel windows): 0 the master, m a member, -1 none of them.
int mset_member_of_window(MatchSet* experiment, Gvrwin* window);
GelSpots* mset_spots_of_window(MatchSet* experiment, Gvrwin* window);
// The offset that carries a master position into the member window's gel:
// the mean offset of the member's valid pairs (0 without pairs).
CRealPoint mset_map_offset(MatchSet* experiment, int member);
