#include "experiment/experiment_install.h"

#include "detection/gel_spots.h"
#include "experiment/display_settings.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "matching/matching_experiment.h"
#include "matching/spot_match_list.h"

namespace {

// The gels and lists of a MatchSet for the matchers.
class MsetMatchingServices : public MatchingExperimentServices {
 public:
  int mMemberCount(MatchSet* set) override { return set ? set->mUsedMemberCount() : 0; }
  GelSpots* mGelSpots(MatchSet* set, int gel) override {
    if (!set || gel < 0 || gel > set->mUsedMemberCount()) return nullptr;
    return set->mGetGelSpots(gel);
  }
  SpotMatchList* mGetMatchList(MatchSet* set, GelSpots* a, GelSpots* b) override {
    if (!set || !a || !b || !set->m_matchLists) return nullptr;
    return set->m_matchLists->mGetList(a->m_gspId, b->m_gspId, SPOT_MATCH_LIST_LOOKUP);
  }
};

// The services the experiment installs, in one record.
struct ExperimentInstalled {
  MsetMatchingServices matching;
};

ExperimentInstalled& experiment_installed() {
  static ExperimentInstalled installed;
  return installed;
}

}  // namespace

void experiment_install_services() {
  matching_set_experiment_services(&experiment_installed().matching);
  // Experiments get real logs.
  match_set_log_install();
  // The spot formats read and keep the user's display settings file.
  display_settings_install();
  // File > Open creates, opens and recognises experiment files.
  mset_install_item_hooks();
}
