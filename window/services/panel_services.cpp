/*
 * Holds the registered panel services and a flag that blocks menu refreshes. An unblocked refresh
 * runs the native menus, guide states, panel services and panel menus in turn.
 */
#include "window/services/panel_services.h"

#include "window/menus/guide_panels.h"
#include "window/menus/native_menu.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"

namespace {
// The panel toolkit's services, and whether menu refreshes are held.
struct PanelServicesState {
  ServiceSlot<PanelServices> panels;
  bool menus_held = false;
};
PanelServicesState g_panel_services;
}  // namespace

PanelServices& panel_services() { return g_panel_services.panels.get(); }
void panel_set_services(PanelServices* services) { g_panel_services.panels.set(services); }
// A plain flag, not a counter: one release ends nested holds. Refreshes requested meanwhile are
// dropped, so call skel_update_menus after releasing.
void skel_suppress_menu_update(bool hold) { g_panel_services.menus_held = hold; }
bool skel_menu_updates_held() { return g_panel_services.menus_held; }
void skel_update_menus() {
  if (g_panel_services.menus_held) return;
  gfx_refresh_menus();
  skel_update_guide_states();
  panel_services().mUpdateMenus();
  skel_update_panel_menus();
}

void panel_services_reset() { reset_module_state(g_panel_services); }
