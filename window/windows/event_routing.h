// The router of panel events: translation from window events, the active
// window and the modal windows, and the synthetic events the program sends
// its own windows.
#pragma once
#include <cstdint>

#include "window/windows/panel_event.h"

struct WinEvent;
struct gfxwin;

int skel_translate_event(const WinEvent* w, PanelEvent* out, Gvrwin* window);
void skel_scroll_event(PanelEvent* out, const WinEvent* w);
// The event type for the caller, 4, -1 (polling found nothing) or -2
// (quitting). Flags: 1 poll, 2 accept events of any window.
int skel_next_event(Gvrwin* w, PanelEvent* out, int flags);
int gvrwin_event_callback(int code, gfxwin* w, WinEvent* e);
int skel_handle_event(PanelEvent* e, handler_callback selector, int mask);
int skel_dispatch_event(Gvrwin* w, PanelEvent* e);
bool skel_events_pending();

// A zeroed event of a type for a window: its context (or g), the region
// clipped to the context's drawable box (the whole box without one).
void skel_make_event(PanelEvent* e, Gvrwin* w, vgc* g, const Imgbox* region, int type);
void skel_send_event(Gvrwin* w, vgc* g, const Imgbox* region, int type, handler_callback selector,
                     int mask);
void skel_send_offscreen_event(Gvrwin* w, vgc* g, const Imgbox* region, int type,
                               handler_callback selector, int mask);
void skel_redraw(Gvrwin* w, vgc* g, const Imgbox* region);
void skel_redraw_offscreen(Gvrwin* w, vgc* g, const Imgbox* region);
void skel_redraw_all(Gvrwin* w);
void skel_expose(Gvrwin* w, vgc* g, const Imgbox* region);
void skel_expose_all(Gvrwin* w);
void skel_redraw_overlay(Gvrwin* w, vgc* g, const Imgbox* region);
int skel_forward_event(const PanelEvent* e, Gvrwin* other);

Gvrwin* skel_active_window();
void skel_set_active_window(Gvrwin* w, bool refresh);
bool skel_clear_active_window(Gvrwin* w);

void skel_begin_modal(Gvrwin* w, int value);
void skel_end_modal(Gvrwin* w);
// Null frees the list; push appends w (and with begin_modal makes it modal
// natively); otherwise w is taken out of the list. -1 when absent.
int skel_modal_window(Gvrwin* w, bool push, bool begin_modal);
Gvrwin* skel_current_modal_window();
Gvrwin* skel_outer_loop_window();

// The global run-mode flag word; 0x40000 while a modal command runs.
extern uint32_t g_skel_mode_flags;
constexpr uint32_t SKEL_MODAL_COMMAND = 0x40000;

// Later layers of the window system fill these in at start-up.
struct RouterHooks {
  // The function code of a menu command id.
  uint32_t (*menu_function_code)(int command_id) = nullptr;
  // The regulated-mode inactivity check; false refuses the input.
  bool (*inactivity_check)() = nullptr;
  void (*renew_activity)() = nullptr;
  // The modal-command state stack.
  void (*push_modal_state)(int value) = nullptr;
  void (*pop_modal_state)() = nullptr;
  // The cursor of the mouse command that the window's clicks run, 0 for
  // none (gvrwin_apply_cursor asks it unless the cursor lock is on).
  int32_t (*mouse_cursor)(Gvrwin* w) = nullptr;
  // Palette changes: drop cached renderings and images.
  void (*palette_changed)(Gvrwin* w) = nullptr;
  // Whether the panel of a window takes a key itself, so that the menu's
  // accelerators leave it to the window.
  bool (*panel_takes_key)(Gvrwin* w, uint32_t keysym, uint32_t state) = nullptr;
};
RouterHooks& skel_router_hooks();
// While the cursor lock is on, windows show their own cursors, not those of
// the mouse commands.
void skel_set_cursor_lock(bool on);
bool skel_cursor_locked();
// Back to the state before start-up: no active or modal windows, no loops,
// no hooks.
void skel_router_reset();

// Forgets a window being deleted (active window, loop window, modal list).
void skel_forget_window(Gvrwin* w);
