/*
 * Reads the annotation store of a match set for the report code. A match set without a store
 * yields a null category or an empty list of names.
 */
#include "reports/experiment_reports/experiment_report_data.h"

#include "experiment/experiment_services.h"
#include "experiment/match_set.h"

const ExperimentAnnotationCategory* experiment_report_find_category(MatchSet& experiment, const std::string& name) {
  const ExperimentAnnotationStore* store = experiment.mGetAnnotationStore();
  return store ? store->mFindCategory(name) : nullptr;
}

std::vector<std::string> experiment_report_category_names(MatchSet& experiment) {
  const ExperimentAnnotationStore* store = experiment.mGetAnnotationStore();
  return store ? store->mCategoryNames() : std::vector<std::string>();
}
