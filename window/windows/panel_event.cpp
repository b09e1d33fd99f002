/*
 * Turns window events into panel events and routes them to the handlers of the program windows.
 * Events arrive either through the callback of a native window or through a loop that asks for the
 * next event; both translate first, and the loop hands input events back to its caller while
 * drawing events are handled on the spot. The central handler updates the active window, sends
 * drawing events to the window's draw dispatch and the rest to its handlers, dropping most events
 * from outside a running modal window. The active window, modal list and loop nesting live in one
 * shared state, so a window being deleted has to be removed from it.
 */
#include "window/windows/panel_event.h"

#include <cassert>
#include <cstring>

#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "platform/system.h"
#include "platform/window.h"
#include "window/commands/command_table.h"
#include "window/commands/keysyms.h"
#include "window/graphics/vgc.h"
#include "window/services/panel_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_pump.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_events.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

uint32_t g_skel_mode_flags = 0;

namespace {

// The event router's state: the active window, the modal window list, the
// outermost event loop and the loops' nesting, and the hooks of the layers
// above.
struct RouterState {
  Gvrwin* active = nullptr;
  // Pushed windows in order; the last entry is the current modal window. The array is allocated by
  // skel_modal_window and freed there or in skel_router_reset.
  Gvrwin** modal_list = nullptr;
  int modal_count = 0;
  int modal_capacity = 0;
  Gvrwin* outer_loop = nullptr;
  int loop_nesting = 0;
  bool cursor_locked = false;
  // Hooks may be null, so each call in the router tests its hook first.
  RouterHooks hooks;
};
RouterState g_router;

void point_and_state(const WinEvent* w, PanelEvent* out) {
  out->x = w->x;
  out->y = w->y;
  out->state = w->state;
  if (w->window) gfx_record_pointer(w->window, w->x, w->y, int(w->state));
}

void refresh_menus() { skel_update_menus(); }

// Undoes the count made on entry to skel_next_event; a null window counted nothing there. The
// outer loop is forgotten only at zero: with window A at nesting 1 and B nested inside at 2,
// finishing B leaves 1 and A remains the outer loop.
void loop_done(Gvrwin* w) {
  if (!w) return;
  if (--g_router.loop_nesting <= 0) {
    g_router.loop_nesting = 0;
    g_router.outer_loop = nullptr;
  }
}

}  // namespace

RouterHooks& skel_router_hooks() { return g_router.hooks; }
void skel_set_cursor_lock(bool on) { g_router.cursor_locked = on; }
bool skel_cursor_locked() { return g_router.cursor_locked; }

// The list is freed first, because resetting the state drops the only pointer to it.
void skel_router_reset() {
  if (g_router.modal_list) sm_free(g_router.modal_list, "skel_modal_window");
  reset_module_state(g_router);
}

bool PanelEvent::mIsRightButton() const {
  return (type == PE_BUTTON_PRESS || type == PE_BUTTON_RELEASE) && button == 3;
}
bool PanelEvent::mIsCutKey() const {
  return type == PE_KEY_PRESS && keysym == 'x' && (state & GFX_CONTROL);
}
bool PanelEvent::mIsCopyKey() const {
  return type == PE_KEY_PRESS && keysym == 'c' && (state & GFX_CONTROL);
}
bool PanelEvent::mIsPasteKey() const {
  return type == PE_KEY_PRESS && keysym == 'v' && (state & GFX_CONTROL);
}
bool PanelEvent::mIsDeleteKey() const {
  return type == PE_KEY_PRESS && (keysym == uint32_t(XK_Delete) || keysym == uint32_t(XK_BackSpace));
}
bool PanelEvent::mIsDoubleClick() const {
  return type == PE_BUTTON_PRESS && (state & GFX_DOUBLE_CLICK);
}

HandlerEntry::HandlerEntry(handler_callback cb, void* o, int32_t u, const char* n)
    : callback(cb), owner(o), user(u), position(0), name(n), kept(0) {
  if (!cb) throw CTLException("HA");
}

// The callback field is public and may have changed since the constructor checked it, so it is
// tested again before the call.
int HandlerEntry::mCall(PanelEvent* event) {
  if (!callback) throw CTLException("HA");
  return callback(event, this);
}

// Returns the panel event type, or -1 when there is nothing to dispatch: a null argument, an
// unknown type, or a cursor or palette event that is dealt with here. The output is zeroed first,
// so fields that a type does not set read as 0 or null.
int skel_translate_event(const WinEvent* w, PanelEvent* out, Gvrwin* window) {
  if (!w || !out || !window) return -1;
  std::memset(out, 0, sizeof *out);
  out->window = window;
  out->gc = window->gc;
  switch (w->type) {
    case eWE_KeyPress:
    case eWE_KeyRelease:
      out->type = w->type == eWE_KeyPress ? PE_KEY_PRESS : PE_KEY_RELEASE;
      point_and_state(w, out);
      out->keysym = uint32_t(w->keysym);
      // Only a press carries text. The rest of the zeroed array ends the string after its single
      // character.
      if (out->type == PE_KEY_PRESS && w->character) {
        out->text[0] = char(w->character);
        out->text_length = 1;
      }
      break;
    case eWE_ButtonPress:
    case eWE_ButtonRelease:
      out->type = w->type == eWE_ButtonPress ? PE_BUTTON_PRESS : PE_BUTTON_RELEASE;
      point_and_state(w, out);
      out->button = w->button;
      break;
    case eWE_Motion: out->type = PE_MOTION; point_and_state(w, out); break;
    case eWE_Enter: out->type = PE_ENTER; point_and_state(w, out); break;
    case eWE_Leave: out->type = PE_LEAVE; point_and_state(w, out); break;
    case eWE_Reserved10: out->type = PE_RESERVED38; point_and_state(w, out); break;
    case eWE_Expose:
    case eWE_Configure:
    case eWE_Moved:
      out->type = w->type == eWE_Expose ? PE_EXPOSE : w->type == eWE_Configure ? PE_RESIZE : PE_MOVED;
      out->region = w->box;
      // Width and height describe the whole native window, while region holds only the box of the
      // event, so a handler can tell a partial expose from the full size.
      if (window->win) {
        out->width = window->win->width;
        out->height = window->win->height;
      }
      return out->type;
    case eWE_Command:
      // Both a notify code and a control are needed for a control command. A control whose notify
      // code is 0 therefore takes the menu route below.
      if (w->notify_code && w->control) {
        out->type = PE_CONTROL_COMMAND;
        out->notify_code = w->notify_code;
      } else {
        out->type = PE_MENU_COMMAND;
        out->function_code = g_router.hooks.menu_function_code ? g_router.hooks.menu_function_code(w->command_id)
                                                        : w->command_id;
        // Menu commands act on the document the user is looking at.
        if (Gvrwin* doc = gfx_active_document_window()) {
          out->window = doc;
          out->gc = doc->gc;
        }
      }
      break;
    case eWE_Close: out->type = PE_CLOSE; break;
    case eWE_FocusOut: out->type = PE_FOCUS_OUT; break;
    case eWE_FocusIn: out->type = PE_FOCUS_IN; break;
    case eWE_HScroll:
    case eWE_VScroll: skel_scroll_event(out, w); break;
    case eWE_Wheel:
      out->type = PE_WHEEL;
      out->wheel_delta = w->wheel_delta;
      point_and_state(w, out);
      break;
    case eWE_Timer: out->type = PE_TIMER; out->timer_id = w->timer_id; break;
    case eWE_SetCursor:
      gvrwin_apply_cursor(window);
      return -1;
    case eWE_PaletteChanged:
      if (g_router.hooks.palette_changed) g_router.hooks.palette_changed(window);
      return -1;
    case eWE_FrameButton: out->type = PE_FRAME_BUTTON; break;
    case eWE_OpenFile:
      out->type = PE_OPEN_FILE;
      // The event owns this copy of the name. skel_handle_event frees it after the handlers have
      // run, so an event returned by skel_next_event has to be passed on to it.
      if (w->file_name) sm_strdup(&out->file_name, w->file_name, "skel_translate_event");
      break;
    default:
      dbg_printf("%s(): Unknown eWE_ %d\n", "HA", int(w->type));
      return -1;
  }
  // Events without a pointer position have x and y at 0, so their real point is just that of pixel
  // 0,0 and says nothing about the pointer.
  if (out->gc) {
    Imgloc p{out->x, out->y};
    out->real = crd_pixel_to_real(p, out->gc->view.window);
  }
  return out->type;
}

void skel_scroll_event(PanelEvent* out, const WinEvent* w) {
  out->type = PE_SCROLL;
  out->scroll_bar = w->type == eWE_HScroll ? SCROLL_BAR_HORIZONTAL : SCROLL_BAR_VERTICAL;
  plat::ScrollInfo info;
  gfxwin* g = w->window;
  if (g && g->handle)
    info = plat::scrollInfo(g->handle, w->type == eWE_HScroll ? plat::ScrollBar::Horizontal
                                                              : plat::ScrollBar::Vertical);
  int pos = info.pos;
  using plat::ScrollCode;
  switch (static_cast<ScrollCode>(w->scroll_code)) {
    // Line and page steps carry the current position in both fields. The handler has to work out
    // the new position from the kind; only SCROLL_SET brings a target in scroll_after.
    case ScrollCode::LineUp: out->scroll_kind = SCROLL_LINE_BACK; out->scroll_before = out->scroll_after = pos; break;
    case ScrollCode::LineDown: out->scroll_kind = SCROLL_LINE_ON; out->scroll_before = out->scroll_after = pos; break;
    case ScrollCode::PageUp: out->scroll_kind = SCROLL_PAGE_BACK; out->scroll_before = out->scroll_after = pos; break;
    case ScrollCode::PageDown: out->scroll_kind = SCROLL_PAGE_ON; out->scroll_before = out->scroll_after = pos; break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack:
      out->scroll_kind = SCROLL_SET;
      out->scroll_before = pos;
      out->scroll_after = w->scroll_position;
      break;
    case ScrollCode::Top: out->scroll_kind = SCROLL_SET; out->scroll_before = out->scroll_after = info.min; break;
    case ScrollCode::Bottom:
      out->scroll_kind = SCROLL_SET;
      out->scroll_before = out->scroll_after = info.max - info.page;
      break;
    case ScrollCode::EndScroll:
      // The end of scrolling is told by the bar alone. The kind is set to a line step as well, so
      // handlers must test scroll_bar before scroll_kind.
      out->scroll_bar = SCROLL_BAR_ENDED;
      out->scroll_kind = SCROLL_LINE_BACK;
      out->scroll_before = out->scroll_after = 0;
      break;
  }
}

// The panel toolkit's queue of synthetic events is served where it is
// popped; nothing waits between two routings.
bool skel_events_pending() { return false; }

// Queued synthetic events come before window events. The result is a handler result (0 or
// HANDLER_RETURN) for an event already handled here, a negative type from the wait, or the type of
// an event that the caller still has to handle.
int skel_next_event(Gvrwin* w, PanelEvent* out, int flags) {
  if (w) {
    if (!g_router.outer_loop) g_router.outer_loop = w;
    ++g_router.loop_nesting;
  }
  for (;;) {
    if (panel_services().mPopQueuedEvent(out)) {
      int r = skel_handle_event(out, nullptr, 7);
      loop_done(w);
      return r;
    }
    WinEvent we{};
    gfxwin* from = nullptr;
    // Bit 1 is passed on unchanged and bit 2 becomes GFX_WAIT_ANY; other bits are ignored.
    int wait_flags = (flags & 1) | ((flags & 2) ? GFX_WAIT_ANY : 0);
    int type = gfx_wait_event(w ? w->win : nullptr, &we, wait_flags, &from);
    if (type < 0) {
      std::memset(out, 0, sizeof *out);
      out->type = type;
      loop_done(w);
      return type;
    }
    Gvrwin* target = we.window ? we.window->owner : nullptr;
    // An event without an owning window goes to the loop's window. If that is null too,
    // translation gives -1 and the loop waits again.
    if (!target) target = w;
    int t = skel_translate_event(&we, out, target);
    if (t < 0) continue;
    // Drawing events (10 to 14) and moves are handled here and the wait goes on, so the caller's
    // loop does not have to repaint windows.
    if ((t >= 10 && t <= 14) || t == PE_MOVED) {
      if (skel_handle_event(out, nullptr, 7) == HANDLER_RETURN) return HANDLER_RETURN;
      continue;
    }
    loop_done(w);
    return t;
  }
}

int gvrwin_event_callback(int code, gfxwin* w, WinEvent* e) {
  if (code == GFX_CALLBACK_REMOVED || !w || !e) return 0;
  PanelEvent pe;
  // The queue below is drained only when the event has no panel form; otherwise the result of
  // handling it is returned at once.
  if (skel_translate_event(e, &pe, w->owner) >= 0) return skel_handle_event(&pe, nullptr, 7);
  PanelEvent queued;
  while (panel_services().mPopQueuedEvent(&queued)) skel_handle_event(&queued, nullptr, 7);
  return 0;
}

static int draw_or_clear(PanelEvent* e, handler_callback selector, int mask) {
  Gvrwin* w = e->window;
  // Such a window shows only its background. The 0 counts as a finished draw, so the caller also
  // clears GVR_NEEDS_DRAW. A completed resize ends GVR_CLEAR_ONLY, and a completed focus-in ends
  // GVR_GROUPED.
  if (w->flags & (GVR_CLEAR_ONLY | GVR_GROUPED)) {
    if (e->gc) vgi_clear(e->gc, TAG_WIN_BG);
    return 0;
  }
  return w->mDispatchDraw(e, selector, mask);
}

// Works in two passes: the first switch refuses closes and keeps the active window up to date, the
// second picks the route. Only the special routes can return HANDLER_RETURN; the general route at
// the end gives 0 whatever the handlers answer.
int skel_handle_event(PanelEvent* e, handler_callback selector, int mask) {
  if (!e || !e->window) return 0;
  Gvrwin* w = e->window;
  switch (e->type) {
    case PE_CLOSE:
      if (g_skel_mode_flags & SKEL_MODAL_COMMAND) {
        plat::beep();
        return 0;
      }
      break;
    case PE_ACTIVATE:
    case PE_FOCUS_IN:
      // No menu refresh is asked for here, because the focus-in and activate routes refresh the
      // menus after the handlers have run.
      if (!(w->win && (w->win->open_flags & GFX_OPEN_NOT_ACTIVATED))) skel_set_active_window(w, false);
      break;
    case PE_DEACTIVATE:
    case PE_FOCUS_OUT:
      // When the new window's focus-in arrives before the old window's focus-out, the active
      // window is already the new one and must not be cleared.
      if (w == g_router.active) {
        g_router.active = nullptr;
        refresh_menus();
      }
      break;
  }
  switch (e->type) {
    // These types return before the modal check, so timers and opened files reach their window
    // even while another window is modal.
    case 1: case 2: case 3: case 4: case 5: case 37: case PE_TIMER: case PE_OPEN_FILE: {
      int r = skel_dispatch_event(w, e);
      if (e->type == PE_OPEN_FILE) {
        // Handlers that need the name later must copy it, since it is gone once dispatch ends.
        sm_free(e->file_name, "skel_handle_event");
        e->file_name = nullptr;
        refresh_menus();
      }
      return r == HANDLER_RETURN ? HANDLER_RETURN : 0;
    }
    case PE_REDRAW:
    case PE_EXPOSE:
    case PE_REDRAW_OVERLAY:
    case PE_MOVED: {
      int r = draw_or_clear(e, selector, mask);
      // A move does not count as a full draw, and a draw cut short by HANDLER_RETURN leaves the
      // window marked as still needing one.
      if (e->type != PE_MOVED && r != HANDLER_RETURN) w->flags &= ~GVR_NEEDS_DRAW;
      return r == HANDLER_RETURN ? HANDLER_RETURN : 0;
    }
    case PE_RESIZE: {
      int r = 0;
      // GVR_SKIP_RESIZE_DRAW works once: it suppresses this draw and is cleared below, so the next
      // resize draws again.
      if (!(w->flags & GVR_SKIP_RESIZE_DRAW)) r = w->mDispatchDraw(e, selector, mask);
      if (r == HANDLER_RETURN) return HANDLER_RETURN;
      w->flags &= ~(GVR_SKIP_RESIZE_DRAW | GVR_CLEAR_ONLY);
      return 0;
    }
    case PE_FOCUS_OUT:
      return skel_dispatch_event(w, e) == HANDLER_RETURN ? HANDLER_RETURN : 0;
    case PE_FOCUS_IN: {
      int r = 0;
      // Both flags hold back one focus-in only. They are cleared below, and the next focus-in
      // reaches the handlers.
      if (!(w->flags & (GVR_NO_FOCUS_DISPATCH | GVR_GROUPED))) {
        r = skel_dispatch_event(w, e);
        if (r != HANDLER_RETURN) refresh_menus();
      }
      if (r == HANDLER_RETURN) return HANDLER_RETURN;
      w->flags &= ~(GVR_NO_FOCUS_DISPATCH | GVR_GROUPED);
      return 0;
    }
  }
  // General route: while a modal window runs, events of other windows are
  // dropped and the modal window comes to the front.
  Gvrwin* modal = skel_current_modal_window();
  if (modal && gfx_is_ancestor(modal, w) != 0) {
    if (e->type != PE_RESERVED38) gvrwin_raise(modal);
    return 0;
  }
  w->mDispatchToHandlers(e);
  int t = e->type;
  // Motion (21) is left out, so the menus are not updated on every pointer move.
  if ((t >= 22 && t <= 29) || (t >= 31 && t <= 35) || t == 37 || t == PE_CONTROL_COMMAND)
    refresh_menus();
  // Types 21 to 25 are motion, buttons and keys, which count as user activity. Without a check
  // hook the activity is renewed unconditionally; with one, only if it returns true.
  if (t >= 21 && t <= 25) {
    if (!g_router.hooks.inactivity_check || g_router.hooks.inactivity_check()) {
      if (g_router.hooks.renew_activity) g_router.hooks.renew_activity();
    }
  }
  return 0;
}

// Calls the handlers from the newest to the oldest until one stops the walk. Returns
// HANDLER_RETURN only if a handler asked for it, otherwise 0, also for an unknown result, which
// ends the walk.
int skel_dispatch_event(Gvrwin* w, PanelEvent* e) {
  if (!w || !e) return 0;
  const auto& v = w->mEventHandlers();
  // The size is read again at each step because handlers can be removed during the walk. If the
  // list shrinks from 4 to 1 while entry 3 runs, the next index is min(2, 0) = 0 and stays within
  // the list.
  for (int i = int(v.size()) - 1; i >= 0; i = std::min(i - 1, int(v.size()) - 1)) {
    int r = v[size_t(i)]->mCall(e);
    switch (r) {
      case HANDLER_STOP: return 0;
      case HANDLER_POP_STOP: w->mPopEventHandler(); return 0;
      case HANDLER_GO_ON: break;
      case HANDLER_POP_GO_ON: w->mPopEventHandler(); break;
      case HANDLER_RETURN: return HANDLER_RETURN;
      default:
        dbg_printf("Error return in skel_dispatch_event(): %1d.\n", r);
        return 0;
    }
  }
  return 0;
}

void skel_make_event(PanelEvent* e, Gvrwin* w, vgc* g, const Imgbox* region, int type) {
  std::memset(e, 0, sizeof *e);
  e->type = type;
  e->window = w;
  // A given context wins over the window's own. With neither, width and height stay 0 and the
  // region is taken unclipped.
  e->gc = g ? g : (w ? w->gc : nullptr);
  if (e->gc) {
    e->region = e->gc->drawable_box;
    if (region) {
      e->region = *region;
      box_clip(&e->region, e->gc->drawable_box);
    }
    e->width = e->gc->pixel_width;
    e->height = e->gc->pixel_height;
  } else if (region) {
    e->region = *region;
  }
}

// The event lives on the stack and is handled before the call returns, so nothing is queued.
void skel_send_event(Gvrwin* w, vgc* g, const Imgbox* region, int type, handler_callback selector,
                     int mask) {
  if (!w) return;
  PanelEvent e;
  skel_make_event(&e, w, g, region, type);
  skel_handle_event(&e, selector, mask);
}

void skel_send_offscreen_event(Gvrwin* w, vgc* g, const Imgbox* region, int type,
                               handler_callback selector, int mask) {
  if (!w) return;
  PanelEvent e;
  skel_make_event(&e, w, g, region, type);
  e.offscreen = 1;
  skel_handle_event(&e, selector, mask);
}

void skel_redraw(Gvrwin* w, vgc* g, const Imgbox* region) {
  skel_send_event(w, g, region, PE_REDRAW, nullptr, 7);
}
void skel_redraw_offscreen(Gvrwin* w, vgc* g, const Imgbox* region) {
  skel_send_offscreen_event(w, g, region, PE_REDRAW, nullptr, 7);
}
void skel_redraw_all(Gvrwin* w) { skel_redraw(w, nullptr, nullptr); }
void skel_expose(Gvrwin* w, vgc* g, const Imgbox* region) {
  skel_send_event(w, g, region, PE_EXPOSE, nullptr, 7);
}
void skel_expose_all(Gvrwin* w) { skel_expose(w, nullptr, nullptr); }
void skel_redraw_overlay(Gvrwin* w, vgc* g, const Imgbox* region) {
  skel_send_event(w, g, region, PE_REDRAW_OVERLAY, nullptr, 7);
}

int skel_forward_event(const PanelEvent* e, Gvrwin* other) {
  // The value 2 equals HANDLER_GO_ON, so a handler that returns this result directly lets the walk
  // continue.
  if (!e || !other) return 2;
  PanelEvent copy = *e;
  copy.window = other;
  copy.gc = other->gc;
  int dx = 0, dy = 0;
  gvrwin_offset_between(&dx, &dy, e->window, other);
  copy.x += dx;
  copy.y += dy;
  // The other window may have a different view, so the real point is recomputed from the shifted
  // pixel instead of being copied.
  if (copy.gc) copy.real = crd_pixel_to_real(Imgloc{copy.x, copy.y}, copy.gc->view.window);
  return skel_handle_event(&copy, nullptr, 7);
}

Gvrwin* skel_active_window() { return g_router.active; }

void skel_set_active_window(Gvrwin* w, bool refresh) {
  // Setting the same window again does nothing, not even a menu refresh when one is asked for.
  if (w == g_router.active) return;
  g_router.active = w;
  if (refresh) refresh_menus();
}

bool skel_clear_active_window(Gvrwin* w) {
  if (!w || w != g_router.active) return false;
  g_router.active = nullptr;
  refresh_menus();
  return true;
}

void skel_begin_modal(Gvrwin* w, int value) {
  if (!w) return;
  gfx_begin_modal(w->win);
  if (g_router.hooks.push_modal_state) g_router.hooks.push_modal_state(value);
}

void skel_end_modal(Gvrwin* w) {
  if (w) gfx_end_modal(w->win);
  if (g_router.hooks.pop_modal_state) g_router.hooks.pop_modal_state();
}

// Does three jobs: a null window frees the whole list, push appends the window, and otherwise its
// latest entry is removed. Returns -1 if the list cannot grow or the window is not in it.
int skel_modal_window(Gvrwin* w, bool push, bool begin_modal) {
  if (!w) {
    sm_free(g_router.modal_list, "skel_modal_window");
    g_router.modal_list = nullptr;
    g_router.modal_count = g_router.modal_capacity = 0;
    return 0;
  }
  if (push) {
    // The call raises modal_count itself, which is why the new entry goes to index count - 1 and
    // no increment follows.
    void* grown =
        sm_realloc_list(g_router.modal_list, &g_router.modal_capacity, &g_router.modal_count,
                        sizeof(Gvrwin*), 10, "skel_modal_window");
    if (!grown) return -1;
    g_router.modal_list = static_cast<Gvrwin**>(grown);
    assert(g_router.modal_count >= 1 && g_router.modal_count <= g_router.modal_capacity);
    g_router.modal_list[g_router.modal_count - 1] = w;
    if (begin_modal) {
      skel_begin_modal(w, 1);
      // Records that the modal state was begun here, so that removal ends it only for windows that
      // started it.
      w->flags |= GVR_MODAL;
    }
    return 0;
  }
  int at = -1;
  for (int i = g_router.modal_count - 1; i >= 0; --i)
    if (g_router.modal_list[i] == w) {
      at = i;
      break;
    }
  if (at < 0) return -1;
  // Closes the gap: with 4 entries and the match at index 1, the 4 - 1 - 1 = 2 later entries move
  // down.
  std::memmove(g_router.modal_list + at, g_router.modal_list + at + 1,
               sizeof(Gvrwin*) * size_t(g_router.modal_count - at - 1));
  --g_router.modal_count;
  if (w->flags & GVR_MODAL) {
    skel_end_modal(w);
    w->flags &= ~GVR_MODAL;
  }
  return 0;
}

Gvrwin* skel_current_modal_window() { return g_router.modal_count ? g_router.modal_list[g_router.modal_count - 1] : nullptr; }
Gvrwin* skel_outer_loop_window() { return g_router.outer_loop; }

// Forgets a window being deleted from the router's state.
void skel_forget_window(Gvrwin* w) {
  // A later window at the same address must not inherit the veto, and no
  // command record may keep its address.
  fun_set_window_callback(w, nullptr, nullptr);
  if (w) fun_forget_window(w, w->gc);
  if (g_router.active == w) g_router.active = nullptr;
  if (g_router.outer_loop == w) g_router.outer_loop = nullptr;
  // Removes every entry of the window, not just the latest as skel_modal_window does. Going
  // backwards is safe for the index, as the entries that move down were already checked: A, B, A
  // becomes A, B and then B.
  for (int i = g_router.modal_count - 1; i >= 0; --i)
    if (g_router.modal_list[i] == w) {
      std::memmove(g_router.modal_list + i, g_router.modal_list + i + 1,
                   sizeof(Gvrwin*) * size_t(g_router.modal_count - i - 1));
      --g_router.modal_count;
    }
}
