// What an experiment does with its analysis sets: the questions other
// tools ask of them, the deletion of all of them, and the flagged spots of
// the master kept as a set. The experiment reaches its manager through its
// companion; each operation is harmless without one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AnalysisSet;
class ArbitraryAnalysisSet;
class CPanel;
class MatchSet;
struct PlacementDesc;

inline constexpr const char* kAsetNoSetsText = "This Experiment has no Analysis Sets.";
inline constexpr const char* kAsetDeleteAllTitle = "Delete all Analysis Sets";
inline constexpr const char* kAsetOverwriteTitle = "Overwrite analysis set.";
// The save-spots dialog keeps at most this many characters.
constexpr std::size_t kAsetNameChars = 40;
constexpr std::size_t kAsetDescriptionChars = 80;

// True when the experiment holds a set; with a placement and none, says so.
bool aset_has_sets(MatchSet* experiment, const PlacementDesc* placement);
int aset_count_sets(MatchSet* experiment);
AnalysisSet* aset_first_set(MatchSet* experiment);
AnalysisSet* aset_find_set_by_name(MatchSet* experiment, const std::string& name);
bool aset_sets_modified(MatchSet* experiment);
void aset_delete_set_file(MatchSet* experiment);
// Asks (Yes/No, "Delete all Analysis Sets", the caller's text); on Yes
// deletes the set file and every set and answers true.
bool aset_delete_all_sets(MatchSet* experiment, const char* question, const PlacementDesc* placement);
// The names of the sets with spots the spot cutter excised in a member, in
// list order.
std::vector<std::string> aset_excised_set_names(MatchSet* experiment);
// Keeps the master spots whose flag word shares a bit with mask as the
// arbitrary set of that name (the save-spots dialog's name and
// description): a name the workset refuses gives null; a set of the name
// is overwritten only when the user says so, in place and keeping its id.
// Says how many spots it kept; `kept`, when given, runs before it says so.
ArbitraryAnalysisSet* aset_save_spots_as_set(MatchSet* experiment, uint32_t mask, const PlacementDesc* placement,
                                             const std::string& name, const std::string& description,
                                             const std::function<void()>& kept = {});
AnalysisSet* aset_select_set(MatchSet* experiment, const PlacementDesc* placement);
AnalysisSet* aset_choose_set(MatchSet* experiment, CPanel* panel, int32_t control);
