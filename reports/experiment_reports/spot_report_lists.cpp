/*
 * Lets the user choose an analysis set for a spot report, and lists the master's spots, either the
 * valid ones or those of a named set.
 */
#include "reports/experiment_reports/spot_report_lists.h"

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

AnalysisSet* spot_report_choose_set(MatchSet* experiment, CPanel* panel, int32_t field) {
  AnalysisSet* set = aset_choose_set(experiment, panel, field);
  if (!set) return nullptr;
  // An empty set gives null after the alert, just as no choice does, so callers needn't check for
  // it.
  if (set->mGetSpotCount() == 0) {
    app_commands().mAlert(ALERT_ALERT, kSpotReportEmptySet, kSpotReportEmptySetDetail,
                          experiment->mGetDisplayWindow(false));
    return nullptr;
  }
  return set;
}

std::unique_ptr<MatchSetSpotList> spot_report_list_spots(MatchSet& experiment, bool inSet,
                                                         const std::string& setName) {
  if (inSet) {
    GelSpots* master = experiment.mGetGelSpots(0);
    if (!master) return nullptr;
    AnalysisSet* set = setName.empty() ? nullptr : aset_find_set_by_name(&experiment, setName);
    // Clears marks left on the master's spots by earlier calls. With an empty or unknown name none
    // are set again.
    master->mClearSetBits(kMsetAnalysisSetBit);
    if (set && set->mHasSpotList()) set->mFlagMasterSpots(kMsetAnalysisSetBit);
  }
  return experiment.mListMasterSpots(inSet ? kMsetAnalysisSetBit : kMsetSpotValidBit, MSET_LIST_MATCHED_ANY);
}
