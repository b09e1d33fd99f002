/*
 * Keeps the panel, workset and viewing registrations as plain pointers, each with a default object
 * behind it for null. It also runs the refresh of the menus, which a single flag can hold back.
 */
#include "window/services/panel_services.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/menus/native_menu.h"
#include "window/services/viewing_services.h"
#include "window/graphics/vgc.h"
#include "window/windows/gfxwin.h"
#include "window/services/workset_services.h"

namespace {
PanelServices g_default_panels;
PanelServices* g_panels = nullptr;
WorksetServices g_default_workset;
WorksetServices* g_workset = nullptr;
ViewingServices g_default_viewing;
ViewingServices* g_viewing = nullptr;
bool g_menus_held = false;
}  // namespace

PanelServices& panel_services() { return g_panels ? *g_panels : g_default_panels; }
void panel_set_services(PanelServices* services) { g_panels = services; }
// The hold is a flag and not a count: after two holds, the first release already lets updates
// through.
void skel_suppress_menu_update(bool hold) { g_menus_held = hold; }
bool skel_menu_updates_held() { return g_menus_held; }
void skel_update_menus() {
  // An update asked for during a hold is dropped, not queued. Releasing the hold refreshes
  // nothing, so the menus catch up only at the next call.
  if (g_menus_held) return;
  gfx_refresh_menus();
  skel_update_guide_states();
  panel_services().mUpdateMenus();
  skel_update_panel_menus();
}

WorksetServices& workset_services() { return g_workset ? *g_workset : g_default_workset; }
void workset_set_services(WorksetServices* services) { g_workset = services; }

ViewingServices& viewing_services() { return g_viewing ? *g_viewing : g_default_viewing; }
void viewing_set_services(ViewingServices* services) { g_viewing = services; }

void ViewingServices::mResetView(vgc* g) {
  if (!g) return;
  int w = g->window ? g->window->width : g->pixel_width;
  int h = g->window ? g->window->height : g->pixel_height;
  vgi_set_pixel_size(g, w, h);
}

void vgi_reset_view(vgc* g) { viewing_services().mResetView(g); }
