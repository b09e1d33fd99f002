// Program-wide input operations the panel toolkit shares with the window
// layer: the panel that receives input, the queue of synthetic panel events
// the layer's event loops serve first, and the draw handler of plain
// windows. Menu refreshes and their hold are the window layer's own
// (skel_update_menus, skel_suppress_menu_update in
// window/services/panel_services.h).
#pragma once
#include "window/windows/panel_event.h"

struct pnl;

// The open panel of the active window (the one keys and clicks go to), or
// null.
pnl* skel_get_current_pnl();

// Which end of the queue the next event is taken from.
enum : int { QUEUED_EVENTS_FIRST_IN = 0, QUEUED_EVENTS_LAST_IN = 1 };
void skel_set_queued_event_order(int order);

// Keeps a copy of a synthetic event for the next event loop; false without
// an event.
bool skel_queue_event(const PanelEvent* event);
// 1 when an event was taken into out, else 0 (out untouched). An event that
// names no window goes to the active image group's window and its context.
int skel_pop_queued_event(PanelEvent* out);
int skel_queued_event_count();

// Redraw and expose of the whole window (flag word 0) clear it with the
// window background; a resize resets the context's view. Always 0.
int skel_default_draw_handler(PanelEvent* event, HandlerEntry* entry);

// Registers the toolkit's answers to the window layer (the queued events).
void panels_install_services();
// Empties the queue and forgets the order (a fresh start).
void input_utilities_reset();
