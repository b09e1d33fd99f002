/*
 * Routes the reset of a view to the registered viewing services, or to a default that sets the
 * context's pixel size from its window. Callers use vgi_reset_view and need not know which one
 * answers.
 */
#include "window/services/viewing_services.h"

#include "window/graphics/vgc.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"

namespace {
// The viewing services registered.
struct ViewingServicesState {
  ServiceSlot<ViewingServices> viewing;
};
ViewingServicesState g_viewing_services;
}  // namespace

ViewingServices& viewing_services() { return g_viewing_services.viewing.get(); }
void viewing_set_services(ViewingServices* services) { g_viewing_services.viewing.set(services); }

void ViewingServices::mResetView(vgc* g) {
  if (!g) return;
  // A context without a window keeps its own pixel size.
  int w = g->window ? g->window->width : g->pixel_width;
  int h = g->window ? g->window->height : g->pixel_height;
  vgi_set_pixel_size(g, w, h);
}

void vgi_reset_view(vgc* g) { viewing_services().mResetView(g); }

void viewing_services_reset() { reset_module_state(g_viewing_services); }
