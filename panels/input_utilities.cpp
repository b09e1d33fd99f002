/*
 * Keeps one program-wide queue of synthetic panel events and hands them to the window layer
 * through a PanelServices object. Events are copied in at the back and taken from either end; one
 * that names no window gets its target when it is taken, not when it is queued. The services
 * object holds no data of its own, so the queue and its order are the whole state, and installing
 * the services clears both.
 */
#include "panels/input_utilities.h"

#include <deque>

#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/services/panel_services.h"
#include "window/services/viewing_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"

namespace {

// The synthetic events waiting for an event loop, and the end they leave by.
struct InputUtilitiesState {
  std::deque<PanelEvent> queued;
  int order = QUEUED_EVENTS_FIRST_IN;
};
InputUtilitiesState g_input_utilities;

class ToolkitPanelServices : public PanelServices {
 public:
  bool mPopQueuedEvent(PanelEvent* out) override { return skel_pop_queued_event(out) != 0; }
};
ToolkitPanelServices g_toolkit_panel_services;

}  // namespace

pnl* skel_get_current_pnl() {
  Gvrwin* active = skel_active_window();
  if (!active) return nullptr;
  for (pnl* p : panel_live_panels())
    if (p && p->window == active) return p;
  return nullptr;
}

void skel_set_queued_event_order(int order) {
  // A value other than the two named ones falls back to first in, so the pop has to test for last
  // in alone.
  g_input_utilities.order = order == QUEUED_EVENTS_LAST_IN ? QUEUED_EVENTS_LAST_IN : QUEUED_EVENTS_FIRST_IN;
}

bool skel_queue_event(const PanelEvent* event) {
  if (!event) return false;
  g_input_utilities.queued.push_back(*event);
  return true;
}

int skel_queued_event_count() { return int(g_input_utilities.queued.size()); }

int skel_pop_queued_event(PanelEvent* out) {
  std::deque<PanelEvent>& q = g_input_utilities.queued;
  if (!out || q.empty()) return 0;
  PanelEvent e;
  if (g_input_utilities.order == QUEUED_EVENTS_LAST_IN) {
    e = q.back();
    q.pop_back();
  } else {
    e = q.front();
    q.pop_front();
  }
  // The target follows the group that is current now: its selected member, else its owner. With no
  // current group the event leaves with a null window.
  if (!e.window)
    if (WindowGroup* group = gfx_current_image_group()) {
      Gvrwin* w = group->mSelectedMember(true);
      if (!w) w = group->owner;
      e.window = w;
      e.gc = w ? w->gc : nullptr;
    }
  *out = e;
  return 1;
}

int skel_default_draw_handler(PanelEvent* event, HandlerEntry* /*entry*/) {
  if (!event || !event->gc) return 0;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      if (event->no_fill == 0) vgi_clear(event->gc, TAG_WIN_BG);
      break;
    case PE_RESIZE: vgi_reset_view(event->gc); break;
    default: break;
  }
  return 0;
}

void panels_install_services() {
  // Events queued before the install are dropped here.
  input_utilities_reset();
  panel_set_services(&g_toolkit_panel_services);
}

void input_utilities_reset() { reset_module_state(g_input_utilities); }
