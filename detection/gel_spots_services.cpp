#include "detection/gel_spots_services.h"

#include "workset/wsitem.h"

MatchSet* GspExperimentServices::mExperimentOfItem(Wsitem* item) {
  return item ? item->mGetExperimentMatchSet(false) : nullptr;
}

namespace {

struct GspServiceSlots {
  GspExperimentServices default_experiment;
  GspOverlayServices default_overlays;
  GspExperimentServices* experiment = nullptr;
  GspOverlayServices* overlays = nullptr;
};

GspServiceSlots& gsp_service_slots() {
  static GspServiceSlots slots;
  return slots;
}

}  // namespace

GspExperimentServices& gsp_experiment_services() {
  auto& s = gsp_service_slots();
  return s.experiment ? *s.experiment : s.default_experiment;
}
void gsp_set_experiment_services(GspExperimentServices* services) {
  gsp_service_slots().experiment = services;
}
GspOverlayServices& gsp_overlay_services() {
  auto& s = gsp_service_slots();
  return s.overlays ? *s.overlays : s.default_overlays;
}
void gsp_set_overlay_services(GspOverlayServices* services) { gsp_service_slots().overlays = services; }
