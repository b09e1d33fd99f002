/*
 * Connects the excision code to the experiment code through one services object. Installing
 * registers that object and the handler of the position data area command; afterwards the
 * experiment code reaches cut tables and excised spots through the ExperimentExcisionServices
 * interface. Most methods only pass the call on to the cut table functions.
 */
#include "excision/excision_install.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "excision/gel_placement_manager.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "window/services/app_services.h"

namespace {

class SpotCutExcisionServices : public ExperimentExcisionServices {
 public:
  bool mHasExcisedSpots(const GelSpots* spots) override {
    if (!spots || !spots->set) return false;
    // One spot with the excised bit is enough, so the search stops at the first.
    for (int i = 0; i < spots->totspots; ++i)
      if (spots->set[i] & kMsetExcisedBit) return true;
    return false;
  }

  void mRemapCutTables(MatchSet* set, const std::vector<std::pair<int64_t, int64_t>>& remap) override {
    if (!set || remap.empty() || !set->m_analysisSets) return;
    // Applies the same gel id pairs to the table of each analysis set, found by its name.
    for (int i = 0; i < set->m_analysisSets->mCount(); ++i)
      mRemapCutTableGelIds(set, set->m_analysisSets->mNameOf(i), remap);
  }

  void mRemapCutTableGelIds(MatchSet* set, const std::string& setName,
                            const std::vector<std::pair<int64_t, int64_t>>& remap) override {
    spot_cut_table_remap_gel_ids(set, setName, remap);
  }

  bool mHasCutTableFile(MatchSet* set, const std::string& setName) override {
    return spot_cut_table_file_exists(set, setName);
  }

  std::vector<std::string> mGetExcisedSetNames(MatchSet* set) override { return aset_excised_set_names(set); }
};

SpotCutExcisionServices& installed() {
  // A static object, created on first use, so the registered pointer stays valid after this
  // function returns.
  static SpotCutExcisionServices services;
  return services;
}

}  // namespace

void excision_install_services() {
  experiment_set_excision_services(&installed());
  skel_add_command_handler({kPositionDataAreaCommand, &gel_placement_position_data_area, 0});
}

void excision_uninstall_services() { experiment_set_excision_services(nullptr); }
