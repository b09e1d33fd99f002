// What the matchers ask of the experiment above them: its gels (0 the
// master, 1 to n the members) and the match list of an ordered gel pair.
// The experiment installs its own at start-up; the default knows no
// experiment. One object per slot; null restores the default, the caller
// keeps ownership.
#pragma once

class GelSpots;
class MatchSet;
class SpotMatchList;

class MatchingExperimentServices {
 public:
  virtual ~MatchingExperimentServices() = default;
  // The number of members (the master not counted).
  virtual int mMemberCount(MatchSet* /*experiment*/) { return 0; }
  // The loaded gel spots of gel n (0: the master), or null.
  virtual GelSpots* mGelSpots(MatchSet* /*experiment*/, int /*gel*/) { return nullptr; }
  // The list of the ordered pair (A first), or null when it was never made.
  virtual SpotMatchList* mGetMatchList(MatchSet* /*experiment*/, GelSpots* /*a*/,
                                       GelSpots* /*b*/) {
    return nullptr;
  }
};

MatchingExperimentServices& matching_experiment_services();
void matching_set_experiment_services(MatchingExperimentServices* services);
