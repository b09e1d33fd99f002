// What the experiment reports read of the experiment's companions: the
// annotation categories of its store.
#pragma once
#include <string>
#include <vector>

class ExperimentAnnotationCategory;
class MatchSet;

// The category of that name (the case not minded), null when the
// experiment's store has none.
const ExperimentAnnotationCategory* experiment_report_find_category(MatchSet& experiment, const std::string& name);
// The names of the store's categories, in order.
std::vector<std::string> experiment_report_category_names(MatchSet& experiment);
