#include "window/services/startup_services.h"

#include "window/commands/command_codes.h"
#include "window/menus/guide_panels.h"
#include "window/services/service_slot.h"
#include "window/services/service_slot.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"

namespace {
// The startup services registered.
struct StartupServicesState {
  ServiceSlot<StartupServices> startup;
};
StartupServicesState g_startup_services;
}  // namespace

StartupServices& app_startup() { return g_startup_services.startup.get(); }
void app_set_startup(StartupServices* services) { g_startup_services.startup.set(services); }

void StartupServices::mOpenQuickGuide() {
  if (const GuideDesc* quick = guide_quick_guide()) skel_show_guide(quick, CMD_QUICK_GUIDE, false);
}

void StartupServices::mCloseGuides() { skel_close_guides(); }

handler_callback StartupServices::mHeaderDrawHandler() { return skel_draw_plain_background; }

void startup_services_reset() { reset_module_state(g_startup_services); }
