#include "window/services/panel_services.h"

#include "window/menus/guide_panels.h"
#include "window/menus/native_menu.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/service_slot.h"

namespace {
ServiceSlot<PanelServices> g_panels;
bool g_menus_held = false;
}  // namespace

PanelServices& panel_services() { return g_panels.get(); }
void panel_set_services(PanelServices* services) { g_panels.set(services); }
void skel_suppress_menu_update(bool hold) { g_menus_held = hold; }
bool skel_menu_updates_held() { return g_menus_held; }
void skel_update_menus() {
  if (g_menus_held) return;
  gfx_refresh_menus();
  skel_update_guide_states();
  panel_services().mUpdateMenus();
  skel_update_panel_menus();
}
