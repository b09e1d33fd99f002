#include "analysis/editors/analysis_editors_install.h"

#include "analysis/analysis_set.h"
#include "analysis/editors/analysis_mgr_panel.h"
#include "analysis/editors/analysis_set_marks.h"
#include "analysis/editors/analysis_set_quant_component.h"
#include "analysis/editors/arbitrary_editor.h"
#include "analysis/editors/boolean_editor.h"
#include "analysis/editors/matching_editor.h"
#include "analysis/editors/qualitative_editor.h"
#include "analysis/editors/statistical_editor.h"
#include "analysis/editors/analysis_template_panel.h"
#include "experiment/experiment_services.h"
#include "window/services/app_services.h"

namespace {

// The image tools keep flagged spots as a set through the experiment.
class SavedSpotSets : public ExperimentSpotSetServices {
 public:
  AnalysisSet* mSaveSpotsAsAnalysisSet(MatchSet* experiment, uint32_t mask, const PlacementDesc* placement,
                                       const std::string& name, const std::string& description) override {
    return aset_save_flagged_spots(experiment, mask, placement, name, description);
  }
};

}  // namespace

void analysis_editors_install_services() {
  aset_register_editor(ASET_QUANTITATIVE, &aset_make_quant_editor);
  aset_register_editor(ASET_QUALITATIVE, &aset_make_qualit_editor);
  aset_register_editor(ASET_BOOLEAN, &aset_make_boolean_editor);
  aset_register_editor(ASET_ARBITRARY, &aset_make_arbitrary_editor);
  aset_register_editor(ASET_MATCHING, &aset_make_matching_editor);
  aset_register_editor(ASET_STATISTICAL, &aset_make_stat_editor);
  // "Add Spot To Set" and "Remove Spot From Set", which the arbitrary
  // editor assigns to a mouse button.
  skel_add_command_handler({kAtpCmdAddSpot, &atp_spot_command, 0});
  skel_add_command_handler({kAtpCmdRemoveSpot, &atp_spot_command, 0});
  // The Analysis Set Manager window and the marks it draws.
  skel_add_command_handler({kAmpCmdManager, &analysis_set_manager_launch, 0});
  skel_add_command_handler({kAmpCmdProperties, &analysis_set_manager_launch, 0});
  skel_add_command_handler({kAsetCmdDrawMarks, &analysis_set_marks_install, 0});
  static SavedSpotSets savedSpots;
  experiment_set_spot_set_services(&savedSpots);
}
