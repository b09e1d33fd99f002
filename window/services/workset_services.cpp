/*
 * Keeps the workset registration in one slot, so that every request goes to the registered workset
 * or, without one, to the interface's inline defaults.
 */
#include "window/services/service_slot.h"
#include "window/services/workset_services.h"
#include "window/startup/module_state.h"

namespace {
// The workset services registered.
struct WorksetServicesState {
  ServiceSlot<WorksetServices> workset;
};
WorksetServicesState g_workset_services;
}  // namespace

WorksetServices& workset_services() { return g_workset_services.workset.get(); }
void workset_set_services(WorksetServices* services) { g_workset_services.workset.set(services); }

void workset_services_reset() { reset_module_state(g_workset_services); }
