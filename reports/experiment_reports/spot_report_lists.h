// What the reports over chosen master spots share: the analysis set picked
// over a panel's name field, and the list of the master spots a report
// shows, all matched spots or those of a named set.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class AnalysisSet;
class CPanel;
class MatchSet;
struct MatchSetSpotList;

inline constexpr const char* kSpotReportSpecifySet = "Please specify an analysis set.";
inline constexpr const char* kSpotReportEmptySet = "Empty Analysis Set.";
inline constexpr const char* kSpotReportEmptySetDetail = "There are no spots in the analysis set.";

// The user picks one of the experiment's analysis sets in the chooser over
// the field; null when nothing was picked or the set holds no spots (then
// the user is told).
AnalysisSet* spot_report_choose_set(MatchSet* experiment, CPanel* panel, int32_t field);

// The master spots matched in at least one member, in master order: the
// valid ones, or (inSet) those of the set of that name, whatever its case.
// Only the named set's spots carry the master's set mark afterwards: a set
// that is gone lists nothing rather than the spots an earlier report
// marked. Null or empty when there are none.
std::unique_ptr<MatchSetSpotList> spot_report_list_spots(MatchSet& experiment, bool inSet,
                                                         const std::string& setName);
