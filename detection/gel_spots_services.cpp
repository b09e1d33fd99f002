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
};

GspServiceSlots& gsp_service_slots() {
  static GspServiceSlots slots;
  return slots;
}

}  // namespace

GspExperimentServices& gsp_experiment_services() { return gsp_service_slots().experiment.get(); }
void gsp_set_experiment_services(GspExperimentServices* services) {
  gsp_service_slots().experiment.set(services);
}
GspOverlayServices& gsp_overlay_services() { return gsp_service_slots().overlays.get(); }
void gsp_set_overlay_services(GspOverlayServices* services) { gsp_service_slots().overlays.set(services); }
