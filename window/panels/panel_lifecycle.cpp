#include "window/panels/panel_lifecycle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/keysyms.h"
#include "window/graphics/cursors.h"
#include "window/graphics/text.h"
#include "window/menus/guide_panels.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_scrolling.h"
#include "window/panels/panel_windows.h"
#include "window/services/command_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/module_state.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"



namespace {

// A dispatch in progress; a panel closed by its own callback is marked gone
// so that nothing touches the freed record afterwards.
struct DispatchFrame {
  pnl* panel;
  bool gone;
};

// The auto-repeat of a held press; only one panel repeats at a time, and
// the modal loop resumes it across its calls.
struct Repeat {
  pnl* panel = nullptr;
  PanelEvent press{};
  uint32_t wait_ms = 0;
};

// A window linked to a panel; the panel takes its handlers off it when it
// closes, and a window that goes first tells through the removal notice.
struct Link {
  pnl* panel;
  Gvrwin* window;
};

// The panels' life cycle: the panels shown through panel_open (for the
// menu-state refresh of all of them and for telling whether a callback
// closed its own panel), the dispatches in progress, the auto-repeat and
// the linked windows.
struct LifecycleState {
  std::vector<pnl*> open;
  std::vector<DispatchFrame*> dispatching;
  Repeat repeat;
  std::vector<Link> links;
};
LifecycleState g_panels;
constexpr uint32_t REPEAT_FIRST_MS = 350;
constexpr uint32_t REPEAT_NEXT_MS = 60;

plat::Window* native_of(const pnl* p) {
  return p && p->window && p->window->win ? p->window->win->handle : nullptr;
}

void repeat_start(pnl* p, const PanelEvent* e) {
  g_panels.repeat.panel = p;
  g_panels.repeat.press = *e;
  g_panels.repeat.wait_ms = REPEAT_FIRST_MS;
  p->state |= PNL_AUTO_REPEAT;
}

void repeat_end() {
  if (pnl* p = g_panels.repeat.panel) {
    p->state &= ~PNL_AUTO_REPEAT;
    if (plat::Window* w = native_of(p)) plat::killTimer(w, PANEL_REPEAT_TIMER);
  }
  g_panels.repeat = Repeat{};
}

bool repeating(const pnl* p) { return g_panels.repeat.panel && g_panels.repeat.panel == p; }

// One wait of the auto-repeat: 1 when the press was handled again (its
// result in *result), 0 when a release ended it (the release in *release),
// -1 when the window went or the program quits.
int repeat_step(pnl* p, PanelEvent* release, int* result) {
  plat::Window* native = native_of(p);
  if (!native) return -1;
  plat::setTimer(native, PANEL_REPEAT_TIMER, g_panels.repeat.wait_ms);
  for (;;) {
    PanelEvent e{};
    int t = skel_next_event(p->window, &e, 0);
    if (t == -2 || !native_of(p)) return -1;
    if (t < 0 || e.window != p->window) continue;
    if (e.type == PE_BUTTON_RELEASE) {
      plat::killTimer(native, PANEL_REPEAT_TIMER);
      *release = e;
      return 0;
    }
    if (e.type != PE_TIMER) continue;
    if (e.timer_id == PANEL_REPEAT_TIMER) break;
    panel_handle_timer(p, &e);
  }
  PanelEvent copy = g_panels.repeat.press;
  p->state &= ~PNL_AUTO_REPEAT;
  *result = panel_handle_event(p, &copy);
  p->state |= PNL_AUTO_REPEAT;
  g_panels.repeat.wait_ms = REPEAT_NEXT_MS;
  return 1;
}

// Dispatch with its follow-ups; false when the callback closed the panel.
bool dispatch(pnl* p, int type) {
  DispatchFrame frame{p, false};
  g_panels.dispatching.push_back(&frame);
  int r = 0;
  try {
    r = panel_sync_dispatch(p);
  } catch (...) {
    std::erase(g_panels.dispatching, &frame);
    throw;
  }
  std::erase(g_panels.dispatching, &frame);
  if (!frame.gone) {
    if (r == 0) panel_after_dispatch(p);
    if (r == 5) panel_release_part(p);
  }
  // What the callback queued runs now, also when it closed its panel: an OK
  // that hands its result on by a command and goes.
  if (type != PE_CLOSE && type != PE_REMOVED) fun_run_queue();
  return !frame.gone && panel_is_open(p);
}

// The auto-repeat of the event handler: it waits here, inside the handler
// of the press, until the release.
void repeat_modeless(pnl* p, const PanelEvent* e, int first) {
  repeat_start(p, e);
  if (first == 3 && !dispatch(p, e->type)) {
    g_panels.repeat = Repeat{};
    return;
  }
  for (;;) {
    PanelEvent release{};
    int result = 0;
    int s = repeat_step(p, &release, &result);
    if (s < 0) {
      repeat_end();
      return;
    }
    if (s == 0) {
      repeat_end();
      if (panel_handle_event(p, &release) == 1) dispatch(p, release.type);
      return;
    }
    if (result == 0 || result == 1) {
      repeat_end();
      if (result == 1) dispatch(p, e->type);
      return;
    }
    if (p->queue_count > 0 && !dispatch(p, e->type)) {
      g_panels.repeat = Repeat{};
      return;
    }
  }
}

int event_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* p = static_cast<pnl*>(entry->owner);
  if (e->type == PE_REMOVED) return HANDLER_GO_ON;
  if (e->type == PE_TIMER && e->timer_id == PANEL_RESIZE_TIMER) {
    // The owner's trouble with a new size must not take the window down.
    try {
      if (!dispatch(p, PE_TIMER)) return HANDLER_RETURN;
    } catch (...) {
    }
    return HANDLER_GO_ON;
  }
  if (e->type == PE_TIMER) {
    panel_handle_timer(p, e);
    return HANDLER_GO_ON;
  }
  int r = panel_handle_event(p, e);
  if (r == 1 && p->sync) dispatch(p, e->type);
  else if ((r == 2 || r == 3) && p->sync) repeat_modeless(p, e, r);
  return HANDLER_STOP;
}

bool take_oldest(pnl* p) {
  if (p->queue_count == 0) return false;
  p->frames[0] = p->frames[1 + p->queue_count];
  --p->queue_count;
  return true;
}

bool drawn(const Gvrwin* w) { return w && !(w->flags & GVR_NEEDS_DRAW); }

// The panel's window and every window embedded in it have been drawn.
bool settled(const pnl* p) {
  if (!drawn(p->window)) return false;
  std::vector<Gvrwin*> below;
  gfx_collect_descendants(&below, p->window->win);
  for (const Gvrwin* w : below)
    if (!drawn(w)) return false;
  return true;
}

void collect_commands(pel* e, std::vector<pel*>* out) {
  if (!e) return;
  if (e->code[0] != 0 || e->code[1] != 0) out->push_back(e);
  for (int i = 0; i < e->child_count; ++i) collect_commands(e->children[i], out);
}

// Asked where the guides ask, so that a tool button shows the same "on"
// whichever refresh reached it last.
int32_t mouse_button1_code() { return guide_services().mButtonCode(1); }


bool is_pointer_like(int t) {
  return (t >= PE_MOTION && t <= PE_CLOSE) || t == PE_FOCUS_OUT || t == PE_FOCUS_IN || t == PE_TIMER;
}

// Installed on a window embedded in a panel: Tab, and what happens beyond
// the window's own area, belongs to the panel.
int link_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* p = static_cast<pnl*>(entry->owner);
  Gvrwin* self = e->window;
  if (e->type == PE_REMOVED) {
    std::erase_if(g_panels.links, [&](const Link& l) { return l.panel == p && l.window == self; });
    return HANDLER_GO_ON;
  }
  if (!p || !p->window || !self || self == p->window) return HANDLER_GO_ON;
  bool key = e->type == PE_KEY_PRESS || e->type == PE_KEY_RELEASE;
  if (key && e->keysym == uint32_t(XK_Tab) && (e->state & (GFX_SHIFT | GFX_CONTROL | GFX_ALT)) == 0) {
    skel_forward_event(e, p->window);
    return HANDLER_STOP;
  }
  if (key && e->keysym >= uint32_t(XK_F1) && e->keysym <= uint32_t(XK_F1) + 34) return HANDLER_GO_ON;
  if (!is_pointer_like(e->type)) return HANDLER_GO_ON;
  int w = 0, h = 0;
  gvrwin_extent(self, &w, &h);
  bool outside = e->x < 0 || e->y < 0 || e->x >= w || e->y >= h;
  if (!outside && !(p->open_flags & PNL_OPEN_NO_EVENTS)) return HANDLER_GO_ON;
  skel_forward_event(e, p->window);
  return HANDLER_STOP;
}

}  // namespace

int panel_draw_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* p = static_cast<pnl*>(entry->owner);
  if (e->type == PE_REDRAW || e->type == PE_EXPOSE) {
    try {
      // An expose asks only for what was uncovered; redrawing everything
      // there makes a panel flicker under every window dragged across it.
      if (e->type == PE_EXPOSE) panel_draw_region(p, e->region);
      else panel_draw_all(p);
    } catch (const std::bad_alloc&) {
      log_printf("%s(): out of memory while drawing the panel.\n", dbg_default_tag);
    }
    if (p->tooltip_shown) {
      // The tooltip went with the redraw; it comes back with the next hover.
      p->tooltip_shown = false;
      p->tooltip_pel = nullptr;
    }
  } else if (e->type == PE_RESIZE && e->width > 0 && e->height > 0) {
    if (p->drawn_width > 0 && (e->width != p->drawn_width || e->height != p->drawn_height)) {
      // A window its user made larger or smaller: the elements are placed
      // again inside the new size, never smaller than the panel needs.
      panel_fit_to_window(p, std::max(e->width, p->panel_width), std::max(e->height, p->panel_height));
      panel_update_scroll_bars(p);
      if (!p->sizing_window) p->user_width = e->width, p->user_height = e->height;
      p->drawn_width = e->width, p->drawn_height = e->height;
      if (p->window) p->window->flags |= GVR_NEEDS_DRAW;
    }
    if (!p->sync) return HANDLER_GO_ON;
    // The owner hears of the new size through entry 14, handed over from the event loop rather than from inside whatever
    // code moved the window (often the owner itself).
    if (!panel_push_event(p, CE_RESIZE, e, 0, -1, 0)) return HANDLER_GO_ON;
    if (plat::Window* w = native_of(p)) plat::setTimer(w, PANEL_RESIZE_TIMER, 1);
    if (p->window && (e->width != p->root->width || e->height != p->root->height))
      p->window->flags |= GVR_NEEDS_DRAW;
  }
  return HANDLER_GO_ON;
}

void panel_set_title(pnl* p, const char* text) {
  if (!p) return;
  if (text)
    p->title = text;
  else
    p->title.reset();
}

bool panel_is_open(const pnl* p) {
  return p && std::find(g_panels.open.begin(), g_panels.open.end(), p) != g_panels.open.end();
}

// The panel's window, centred on the screen.
// The panel's window box: centred on the screen, or where its placement
// descriptor puts it.
static Gvrwin* create_panel_window(pnl* p) {
  plat::Size screen = plat::screenSize();
  const PlacementDesc& d = p->placement;
  if (d.kind == PLACE_BESIDE_ELEMENT && (d.alignment & ALIGN_AS_WIDE) && d.panel && d.panel->element_box) {
    // As wide as the element it hangs from.
    Imgbox anchor{};
    if (d.panel->element_box(d.panel, d.ident, &anchor) && anchor.last.x >= anchor.first.x) {
      p->root->width = anchor.last.x - anchor.first.x + 1;
      p->root->rect.last.x = p->root->rect.first.x + p->root->width - 1;
    }
  }
  int w = p->root->width, h = p->root->height;
  Imgbox box{{(screen.width - w) / 2, (screen.height - h) / 2},
             {(screen.width - w) / 2 + w - 1, (screen.height - h) / 2 + h - 1}};
  if (d.kind != PLACE_DEFAULT) {
    PlacementPanel place{};
    place.width = w;
    place.height = h;
    place.placement = d;
    if (panel_compute_placement(&place) == 0) box = place.result;
  }
  if (p->position_stored && !(p->open_flags & (PNL_OPEN_IN_PARENT | PNL_OPEN_IN_MAIN))) {
    // The panel comes back where it was last left: the stored corner is the
    // outer one, the box is the drawing area inside the frame.
    Imgbox insets{};
    gfx_frame_insets(&insets, PANEL_WINDOW_FLAGS);
    Imgloc at{p->stored_position.x + insets.first.x, p->stored_position.y + insets.first.y};
    box = {at, {at.x + w - 1, at.y + h - 1}};
  }
  int type = (p->open_flags & PNL_OPEN_RUN_MODES) ? WT_MODAL_DIALOG : WT_MODELESS_DIALOG;
  return panel_create_window(p, &box, type);
}

int panel_realize(pnl* p) {
  if (!p) return -1;
  if (!p->title) panel_set_title(p, app_commands().mProductName());
  if (pel* d = pnl_find(p, p->default_ident)) d->state |= PEL_DEFAULT;
  panel_layout(p);
  panel_collect_commands(p);
  // A window the system refuses is the caller's -1, not an exception out
  // of every dialog that happens to open then.
  bool failed = false;
  try {
    p->window = create_panel_window(p);
  } catch (const CTLException& x) {
    log_printf("%s(): cannot open the window of panel \"%s\": %s\n", dbg_default_tag,
               p->title ? p->title->c_str() : "", x.text());
    failed = true;
  }
  if (p->window && (failed || !p->window->win)) {
    delete p->window;
    p->window = nullptr;
  }
  if (!p->window) return -1;
  p->state &= ~PNL_CANNOT_DRAW;
  return 0;
}

namespace {
bool open_panel_takes_key(Gvrwin* w, uint32_t keysym, uint32_t state) {
  for (const pnl* p : g_panels.open)
    if (p->window == w) return panel_takes_key(p, keysym, state);
  return false;
}
}  // namespace

int panel_open(pnl* p, panel_sync_callback callback, void* data, uint32_t flags) {
  if (!p) return -1;
  skel_router_hooks().panel_takes_key = &open_panel_takes_key;
  p->sync = callback;
  p->sync_data = data;
  p->state &= ~PNL_CLOSING;
  p->open_flags = flags | PNL_OPENED;
  if (panel_realize(p) != 0) return -1;
  p->window->mAddDrawHandler(panel_draw_handler, p, 0);
  if (callback) {
    p->window->mPushEventHandler(event_handler, p, 0);
  } else if ((flags & PNL_OPEN_RUN_MODES) && !(flags & PNL_OPEN_NO_EVENTS)) {
    skel_modal_window(p->window, true, true);
    p->state |= PNL_STATE_HOLDS_MODAL;
  }
  g_panels.open.push_back(p);
  panel_update_menu_states(p);
  p->window->mShowHide(true);
  panel_draw_all(p);
  return 0;
}

// State bit 4 means "cannot draw yet" to the element calls by ident, so
// the modeless variants leave it alone; their open flags say what they are.
int panel_open_modeless(pnl* p, panel_sync_callback callback, void* data) {
  if (!p) return -1;
  return panel_open(p, callback, data, PNL_OPEN_MODELESS);
}

int panel_open_plain(pnl* p) { return panel_open(p, nullptr, nullptr, PNL_OPEN_PLAIN); }

int panel_open_palette(pnl* p, panel_sync_callback callback, void* data) {
  if (!p) return -1;
  p->options |= PNL_OPTION_PALETTE;
  return panel_open(p, callback, data, PNL_OPEN_PALETTE);
}

void panel_release_modal(pnl* p) {
  if (!p || !(p->state & PNL_STATE_HOLDS_MODAL)) return;
  p->state &= ~PNL_STATE_HOLDS_MODAL;
  // Leaving the modal window list ends the window's modal state, once.
  if (p->window) skel_modal_window(p->window, false, false);
}

void panel_lifecycle_reset() { reset_module_state(g_panels); }

void panel_close_window(pnl* p) {
  if (!p) return;
  // The shell's tool help keeps a window and a state for the panel.
  if (auto cancel = panel_tooltip_hooks().cancel) cancel(p, 0);
  if (repeating(p)) repeat_end();
  std::erase(g_panels.open, p);
  std::vector<Link> links;
  for (const Link& l : g_panels.links)
    if (l.panel == p) links.push_back(l);
  for (const Link& l : links) l.window->mRemoveEventHandler(link_handler, p);
  std::erase_if(g_panels.links, [p](const Link& l) { return l.panel == p; });
  if (p->window) {
    if (p->state & PNL_SPLITTER_CURSOR) gfx_pop_cursor();
    p->state &= ~PNL_SPLITTER_CURSOR;
    if (p->sync) p->window->mRemoveEventHandler(event_handler, p);
    panel_release_modal(p);
    p->window->mRemoveDrawHandler(panel_draw_handler, p);
    p->state &= ~PNL_CURRENT_MARKED;
    p->state |= PNL_CLOSING;
    delete p->window;
    p->window = nullptr;
  }
  // Nothing of this showing is left for the next one: no queued entries, no
  // owner, and no drawing by ident until the panel opens again.
  p->queue_count = 0;
  p->sync = nullptr;
  p->sync_data = nullptr;
  p->state |= PNL_CANNOT_DRAW;
}

void panel_close(pnl* p) {
  if (!p) return;
  for (DispatchFrame* f : g_panels.dispatching)
    if (f->panel == p) f->gone = true;
  panel_close_window(p);
  pnl_free(p);
}

void panel_destroy(pnl* p) {
  if (!panel_is_live(p)) return;
  panel_close(p);
}

int panel_push_event(pnl* p, int32_t kind, const PanelEvent* e, int32_t value, int32_t ident,
                     int32_t extra) {
  if (!p) return 0;
  if (p->queue_count >= PANEL_QUEUE_SIZE) {
    dbg_printf("%s(): The panel event queue is full.\n", dbg_default_tag);
    dbg_printf("%s(): panel event stack is full.\n", dbg_default_tag);
    return 0;
  }
  // The newest entry sits in frame 2; older ones move down.
  std::memmove(&p->frames[3], &p->frames[2], sizeof(ControlEvent) * static_cast<std::size_t>(p->queue_count));
  ControlEvent& f = p->frames[2];
  f = ControlEvent{};
  f.ident = ident;
  f.kind = kind;
  f.value = value;
  f.button = static_cast<int16_t>(e ? e->button : -1);
  f.extra = extra;
  f.element_type = value;
  if (e) {
    f.keys = e->state;
    f.x = e->x;
    f.y = e->y;
  }
  if (e && kind == CE_RESIZE) f.width = e->width, f.height = e->height;
  ++p->queue_count;
  return 1;
}

int panel_sync_dispatch(pnl* p) {
  int result = 0;
  DispatchFrame frame{p, false};
  g_panels.dispatching.push_back(&frame);
  while (p && p->sync && take_oldest(p)) {
    int r = p->sync(p, p->sync_data);
    if (frame.gone) break;
    if (r == 1) {
      result = 1;
      break;
    }
    if (r == 4) {
      while (take_oldest(p)) {
      }
      p->pending_focus_move = 0;
      break;
    }
    if (r == 2 || r == 3 || r == 5) result = r;
  }
  std::erase(g_panels.dispatching, &frame);
  if (frame.gone) {
    // The caller may be dispatching the same panel; tell it too.
    for (DispatchFrame* f : g_panels.dispatching)
      if (f->panel == p) f->gone = true;
  }
  return result;
}

int panel_send_quit(pnl* p, int32_t exit_code) {
  if (!p) return -1;
  panel_push_event(p, CE_QUIT, nullptr, 0, -1, exit_code);
  if (p->sync) return panel_sync_dispatch(p);
  dbg_printf("%s(): unable to send quit event to sync panel.\n", dbg_default_tag);
  return 0;
}

int panel_run(pnl* p, int mode) {
  if (!p || !p->window) return -1;
  if (!repeating(p)) {
    if (mode == 0) panel_after_dispatch(p);
    if (mode == 5) panel_release_part(p);
  }
  while (p->queue_count == 0) {
    if (repeating(p)) {
      PanelEvent release{};
      int result = 0;
      int s = repeat_step(p, &release, &result);
      if (s < 0) {
        repeat_end();
        if (!p->window || !native_of(p)) return -1;
        panel_push_event(p, CE_QUIT, nullptr, 0, -1, CE_QUIT_LOOP);
        break;
      }
      if (s == 0) {
        repeat_end();
        panel_handle_event(p, &release);
      } else if (result == 0 || result == 1) {
        repeat_end();
      }
      continue;
    }
    PanelEvent e{};
    int t = skel_next_event(p->window, &e, 2);
    if (t == -2) {
      panel_push_event(p, CE_QUIT, nullptr, 0, -1, CE_QUIT_LOOP);
      break;
    }
    if (!p->window || !native_of(p)) return -1;
    if (t < 0) continue;
    bool non_modal = (p->options & PNL_OPTION_NON_MODAL) != 0;
    if (e.window == p->window) {
      if (e.type == PE_FOCUS_OUT && non_modal) {
        panel_push_event(p, CE_QUIT, &e, 0, -1, 0);
        break;
      }
      int r = panel_handle_event(p, &e);
      if (r == 2 || r == 3) repeat_start(p, &e);
    } else if (e.window && gfx_is_ancestor(p->window, e.window) == 0) {
      skel_handle_event(&e, nullptr, 7);
    } else if (e.type == PE_BUTTON_PRESS || e.type == PE_KEY_PRESS) {
      if (non_modal) {
        panel_push_event(p, CE_QUIT, &e, 0, -1, 0);
      } else {
        app_commands().mBeep();
        dbg_printf("%s(): event from another window.\n", dbg_default_tag);
      }
    }
  }
  take_oldest(p);
  return 0;
}

int panel_run_modal(pnl* p) { return panel_run(p, 0); }

void panel_settle(pnl* p) {
  if (!p || !p->window || app_flags_test(APP_QUIT_AFTER_COMMAND)) return;
  uint64_t until = plat::tickCount() + 4000;
  while (!settled(p) && plat::tickCount() < until) {
    if (skel_poll_events(1, 0) == -2 || app_flags_test(APP_QUIT_AFTER_COMMAND)) return;
    if (!panel_is_open(p) || !p->window) return;
    // Time must pass for a window that waits on a timer to get drawn.
    plat::sleepFor(10);
  }
  for (int i = 0; i < 10; ++i)
    if (skel_poll_events(1, 0) == -2) return;
}

void panel_collect_commands(pnl* p) {
  if (!p) return;
  std::vector<pel*> found;
  collect_commands(p->root, &found);
  p->command_pels = std::move(found);
}

void panel_update_menu_states(pnl* p) {
  if (!p) return;
  bool locked = fun_commands_locked();
  int32_t button1 = -1;
  for (size_t i = 0; i < p->command_pels.size(); ++i) {
    pel* e = p->command_pels[i];
    if (!pel_is_visible_state(e->state)) continue;
    uint32_t code = static_cast<uint32_t>(e->code[0] ? e->code[0] : e->code[1]);
    MenuItemDesc* item = skmenu_find_item(nullptr, code);
    uint32_t state = locked ? MENU_STATE_DISABLED
                            : skmenu_item_state(item ? item->state_callback : nullptr, code);
    bool enabled = state == MENU_STATE_ENABLED || state == MENU_STATE_MARKED;
    uint32_t before = e->state;
    if (enabled) e->state &= ~PEL_DISABLED_BITS;
    else e->state |= PEL_DISABLED_BITS;
    if (enabled && item && skmenu_kind(item) == MENU_ASSIGNABLE && (e->state & PEL_TOGGLE_LOOK)) {
      if (button1 < 0) button1 = mouse_button1_code();
      if (static_cast<uint32_t>(button1) == code) e->state |= PEL_ON;
      else e->state &= ~PEL_ON;
    }
    if (e->state != before) panel_redraw_pel(p, e);
  }
}

void skel_update_panel_menus() {
  std::vector<pnl*> open = g_panels.open;
  for (pnl* p : open)
    if (panel_is_open(p) && !(p->state & PNL_CLOSING)) panel_update_menu_states(p);
}

void gvrwin_link_panel(pnl* p, Gvrwin* window) {
  if (!p || !window || window == p->window) return;
  if (window->mFindEventHandler(link_handler, p)) return;
  window->mPushEventHandler(link_handler, p, 0);
  g_panels.links.push_back({p, window});
}
