/*
 * Holds the program-wide slots through which gel spots reach the experiment and overlay services,
 * and the default experiment answers. By default, Mr and pI calculation and manager creation go on
 * to the numbering hooks, so registering hooks is enough; an installed service that overrides
 * those methods decides for itself whether the hooks are used.
 */
#include "detection/gel_spots_services.h"

#include "window/services/service_slot.h"
#include "workset/items/wsitem.h"

MatchSet* GspExperimentServices::mExperimentOfItem(Wsitem* item) {
  return item ? item->mGetExperimentMatchSet(false) : nullptr;
}

namespace {

struct GspServiceSlots {
  ServiceSlot<GspExperimentServices> experiment;
  ServiceSlot<GspOverlayServices> overlays;
  GspNumberingHooks numbering;
};

GspServiceSlots& gsp_service_slots() {
  // Built at the first call, so services can be set even during static initialisation.
  static GspServiceSlots slots;
  return slots;
}

}  // namespace

int GspExperimentServices::mRecomputeMrPI(GelSpots* gs) {
  const GspNumberingHooks& hooks = gsp_numbering_hooks();
  // Without a hook the result is 0, which a hook may also return.
  return hooks.calculate_mr_pi && gs ? hooks.calculate_mr_pi(gs) : 0;
}

std::unique_ptr<SSPManager> GspExperimentServices::mMakeSspManager(GelSpots* gs) {
  const GspNumberingHooks& hooks = gsp_numbering_hooks();
  return hooks.make_ssp_manager && gs ? hooks.make_ssp_manager(gs) : nullptr;
}

// Both hooks are replaced together: a struct with one field left null removes that hook.
void gsp_set_numbering_hooks(const GspNumberingHooks& hooks) { gsp_service_slots().numbering = hooks; }
const GspNumberingHooks& gsp_numbering_hooks() { return gsp_service_slots().numbering; }

GspExperimentServices& gsp_experiment_services() { return gsp_service_slots().experiment.get(); }
void gsp_set_experiment_services(GspExperimentServices* services) {
  gsp_service_slots().experiment.set(services);
}
GspOverlayServices& gsp_overlay_services() { return gsp_service_slots().overlays.get(); }
void gsp_set_overlay_services(GspOverlayServices* services) { gsp_service_slots().overlays.set(services); }
