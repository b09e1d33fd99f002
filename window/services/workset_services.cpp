#include "window/services/service_slot.h"
#include "window/services/workset_services.h"

namespace {
ServiceSlot<WorksetServices> g_workset;
}  // namespace

WorksetServices& workset_services() { return g_workset.get(); }
void workset_set_services(WorksetServices* services) { g_workset.set(services); }
