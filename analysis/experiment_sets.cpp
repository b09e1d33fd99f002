/*
 * Puts questions and commands about an experiment's analysis sets to its AnalysisSetManager, which
 * holds the sets and their file. Most functions look the manager up afresh through aset_manager_of
 * and give an empty answer (false, 0, null or no names) when there is none, so no state is kept
 * here between calls. Saving spots takes the longest path: name check, overwrite question,
 * collection of the flagged master spots, storing, then the caller's hook and the closing message.
 * Deleting all sets destroys the manager itself, so set pointers obtained earlier must not be used
 * afterwards.
 */
#include "analysis/experiment_sets.h"

#include <cstdio>

#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "window/services/command_services.h"
#include "workset/items/item_names.h"

namespace {

// Both yes/no questions compare their result with this value; any other answer leaves the sets
// untouched.
constexpr int kAnswerYes = 0;

// Zero takes the plural as well: "0 spots", "1 spot", "2 spots".
std::string plural(uint32_t count) { return count == 1 ? "" : "s"; }

}  // namespace

bool aset_has_sets(MatchSet* experiment, const PlacementDesc* placement) {
  AnalysisSetManager* manager = aset_manager_of(experiment);
  if (manager && manager->mHasSets()) return true;
  if (placement) app_commands().mAlert(ALERT_ALERT, kAsetNoSetsText, nullptr, placement->window);
  return false;
}

int aset_count_sets(MatchSet* experiment) {
  AnalysisSetManager* manager = aset_manager_of(experiment);
  return manager ? manager->mGetSetCount() : 0;
}

AnalysisSet* aset_first_set(MatchSet* experiment) {
  AnalysisSetManager* manager = aset_manager_of(experiment);
  return manager ? manager->mGetSet(0) : nullptr;
}

AnalysisSet* aset_find_set_by_name(MatchSet* experiment, const std::string& name) {
  AnalysisSetManager* manager = aset_manager_of(experiment);
  return manager ? manager->mFindSetByName(name, 0) : nullptr;
}

bool aset_sets_modified(MatchSet* experiment) {
  AnalysisSetManager* manager = aset_manager_of(experiment);
  return manager && manager->mIsModified();
}

void aset_delete_set_file(MatchSet* experiment) {
  if (AnalysisSetManager* manager = aset_manager_of(experiment)) manager->mDeleteFile();
}

bool aset_delete_all_sets(MatchSet* experiment, const char* question, const PlacementDesc* placement) {
  if (!experiment) return false;
  if (alert_yes_no(kAsetDeleteAllTitle, question, kAnswerYes, placement) != kAnswerYes) return false;
  // The file goes first, because it is deleted through the manager that the next statement
  // destroys. An experiment without a manager still answers true after Yes.
  if (AnalysisSetManager* manager = aset_manager_of(experiment)) manager->mDeleteFile();
  experiment->m_analysisSets.reset();
  return true;
}

std::vector<std::string> aset_excised_set_names(MatchSet* experiment) {
  std::vector<std::string> names;
  AnalysisSetManager* manager = aset_manager_of(experiment);
  if (!manager) return names;
  for (int i = 0; i < manager->mGetSetCount(); ++i) {
    AnalysisSet* set = manager->mGetSet(i);
    if (set->mHasSpotList() && set->mHasFlaggedMemberSpots()) names.push_back(set->mGetName());
  }
  return names;
}

ArbitraryAnalysisSet* aset_save_spots_as_set(MatchSet* experiment, uint32_t mask, const PlacementDesc* placement,
                                             const std::string& givenName, const std::string& givenDescription,
                                             const std::function<void()>& keptHook) {
  AnalysisSetManager* manager = aset_get_manager(experiment);
  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  if (!manager || !master) return nullptr;
  // The shortened name is used for the check, the lookup and the storing alike. A 45-character
  // name whose first 40 characters equal an existing set's name therefore leads to the overwrite
  // question.
  const std::string name = givenName.substr(0, kAsetNameChars);
  const std::string description = givenDescription.substr(0, kAsetDescriptionChars);
  // The workset's rule for names explains a refusal itself.
  if (!ws_check_item_name(name.c_str(), placement ? placement->window : nullptr)) return nullptr;
  // Only asks; the existing set is not changed until mStoreSpotsAsSet runs, so a No loses nothing.
  if (AnalysisSet* old = manager->mFindSetByName(name, 0)) {
    const uint32_t count = old->mGetSpotCount();
    const std::string detail = "The analysis set '" + old->mGetName() + "' (" + std::to_string(count) + " Spot" +
                               plural(count) +
                               ") already exists.\n\nDo you want to overwrite existing analysis set?";
    if (alert_yes_no(kAsetOverwriteTitle, detail.c_str(), kAnswerYes, placement) != kAnswerYes) return nullptr;
  }
  std::vector<int32_t> spots;
  // One shared bit is enough: with mask 6, a flag word of 2 is kept and one of 1 is not. Without
  // flag words the list stays empty and is still passed on to be stored.
  for (int i = 0; i < master->totspots; ++i)
    if (master->set && (master->set[i] & mask)) spots.push_back(i);
  ArbitraryAnalysisSet* set = nullptr;
  try {
    set = manager->mStoreSpotsAsSet(name, description, spots);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kAsetStoreFailedText, e.text(), placement ? placement->window : nullptr);
    return nullptr;
  }
  // Reached only after a successful store, since a CTLException returns above.
  if (keptHook) keptHook();
  // Counted from the stored set after the hook has run, not from the list collected above.
  const uint32_t kept = set->mGetSpotCount();
  const std::string done =
      "Successfully created analysis set '" + name + "'\nwith " + std::to_string(kept) + " spot" + plural(kept) + ".";
  app_commands().mAlert(ALERT_INFO, done.c_str(), nullptr, placement ? placement->window : nullptr);
  return set;
}

AnalysisSet* aset_select_set(MatchSet* experiment, const PlacementDesc* placement) {
  AnalysisSetManager* manager = aset_manager_of(experiment);
  return manager ? manager->mSelectSetDialog(placement, {}) : nullptr;
}

AnalysisSet* aset_choose_set(MatchSet* experiment, CPanel* panel, int32_t control) {
  AnalysisSetManager* manager = aset_manager_of(experiment);
  return manager ? manager->mChooseSet({}, panel, control) : nullptr;
}
