#include "window/services/startup_services.h"

#include "window/commands/command_codes.h"
#include "window/menus/guide_panels.h"
#include "window/services/service_slot.h"
#include "window/services/service_slot.h"
#include "window/services/shell_services.h"

namespace {
ServiceSlot<StartupServices> g_startup;
}  // namespace

StartupServices& app_startup() { return g_startup.get(); }
void app_set_startup(StartupServices* services) { g_startup.set(services); }

void StartupServices::mOpenQuickGuide() {
  if (const GuideDesc* quick = guide_quick_guide()) skel_show_guide(quick, CMD_QUICK_GUIDE, false);
}

void StartupServices::mCloseGuides() { skel_close_guides(); }

handler_callback StartupServices::mHeaderDrawHandler() { return skel_draw_plain_background; }
