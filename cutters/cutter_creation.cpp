#include "cutters/cutter_creation.h"

#include <array>

#include "cutters/krel_setup_wizard.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/veyra_service_panels.h"
#include "cutters/veyra_setup_wizard.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_tester_panel.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace {

using ModelMaker = std::unique_ptr<CSpotCutter> (*)(int model, bool simulate_robot, bool simulate_camera);

template <class Model>
std::unique_ptr<CSpotCutter> make(int model, bool simulate_robot, bool simulate_camera) {
  return std::make_unique<Model>(model, simulate_robot, simulate_camera);
}

// A real Strenix robot comes as the generic model: its head, read from the
// robot's switches (the preferences when it does not answer), gives the model.
std::unique_ptr<CSpotCutter> make_strenix(int model, bool simulate_robot, bool simulate_camera) {
  if (model == CSpotCutterTypes::kModelStrenixGeneric) model = CVeyraSpotCutter::sDetectModel();
  return std::make_unique<CVeyraSpotCutter>(model, simulate_robot, simulate_camera);
}

// The models a class drives. The Strenix class receives model 3 for a
// real robot whose head it is to detect.
struct BuiltModels {
  int first, last;
  ModelMaker make;
};
constexpr std::array kBuiltModels = {
    BuiltModels{CSpotCutterTypes::kModelKarvosta25, CSpotCutterTypes::kModelKarvostaPlus30, &make<CKrelSpotCutter>},
    BuiltModels{CSpotCutterTypes::kModelStrenixGeneric, CSpotCutterTypes::kModelStrenixMembraneHead, &make_strenix},
};

}  // namespace

std::unique_ptr<CSpotCutter> cutters_make_cutter(int model, bool simulate_robot, bool simulate_camera) {
  for (const BuiltModels& built : kBuiltModels)
    if (model >= built.first && model <= built.last) return built.make(model, simulate_robot, simulate_camera);
  return nullptr;
}

int sc_open_calibration_wizard(CommandRecord* record) {
  // A cutter of either model held by one of its panels (a wizard, a
  // service test, the tip height) keeps the port and the camera.
  if (CSpotCutterBase::sLiveCount() > 0) {
    app_commands().mAlert(ALERT_ALERT, kKrelCloseDialogsText, nullptr, record ? record->window : nullptr);
    return -1;
  }
  return krel_setup_wizard_command(record);
}

int cutter_setup_command(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  switch (CSpotCutter::sGetPreferredModel()) {
    case CSpotCutterTypes::kModelKarvosta25:
    case CSpotCutterTypes::kModelKarvostaPlus30: return fun_exec_at_centre(CUTTER_CMD_KARVOSTA_WIZARD, -1, window);
    case CSpotCutterTypes::kModelStrenixGeneric:
    case CSpotCutterTypes::kModelStrenixGelHead:
    case CSpotCutterTypes::kModelStrenixMembraneHead: return fun_exec_at_centre(CUTTER_CMD_STRENIX_WIZARD, -1, window);
    default: app_commands().mAlert(ALERT_ALERT, kNoCutterSelectedText, nullptr, window); return -1;
  }
}

void cutter_creation_install() {
  spot_cutter_set_creator(&cutters_make_cutter);
  skel_add_command_handler({CUTTER_CMD_SETUP, &cutter_setup_command, 0});
  skel_add_command_handler({CUTTER_CMD_KARVOSTA_WIZARD, &sc_open_calibration_wizard, 0});
  skel_add_command_handler({CUTTER_CMD_STRENIX_WIZARD, &veyra_setup_wizard_command, 0});
  veyra_service_install_commands();
  veyra_tool_install_commands();
}

void cutter_creation_uninstall() { spot_cutter_set_creator(nullptr); }
