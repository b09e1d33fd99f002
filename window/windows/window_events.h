// Window events: what the window procedure makes of the window system's
// messages, the ring queue they wait in, and the small rings and stacks of
// windows kept beside it (deferred shows, modal windows).
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/windows/win_event.h"

struct gfxwin;

// The window event reserved for the router's own translation.
constexpr uint32_t eWE_Reserved10 = 10;

// The callback code of a palette-changed event.
constexpr int GFX_PALETTE_CODE = 8;
// The code a callback gets once when it is replaced.
constexpr int GFX_CALLBACK_REMOVED = -3;

// Pointer and modifier state bits.
enum : uint32_t {
  GFX_SHIFT = 0x1,
  GFX_CONTROL = 0x4,
  GFX_ALT = 0x8,
  GFX_BUTTON1 = 0x100,
  GFX_BUTTON2 = 0x200,
  GFX_BUTTON3 = 0x400,
  GFX_DOUBLE_CLICK = 0x10000,
};

// The ring of queued events. One slot always stays free, so a ring of
// capacity n holds n - 1 events.
struct gfx_event_ring {
  WinEvent* slots;
  int capacity, tail, head;
};

// The slot at the tail, zeroed; the ring grows by 32 slots when full.
WinEvent* gfx_event_alloc();
// Takes the oldest event into out; false when the ring is empty.
bool gfx_event_take(WinEvent* out);
int gfx_event_count();
void gfx_free_event_queue();
const gfx_event_ring& gfx_event_queue();

void gfx_set_pending_focus(gfxwin* w);
gfxwin* gfx_pending_focus();

// Tells a window (not the root) that the colour table was rebuilt: a
// zeroed event of type 22 with the callback code 8.
void gfx_send_palette_event(gfxwin* w);

// The stack of modal native windows: while it is not empty only its top
// window among the root's children is enabled.
void gfx_begin_modal(gfxwin* w);
void gfx_end_modal(gfxwin* w);
gfxwin* gfx_modal_top();
int gfx_modal_depth();
void gfx_update_modal_enable();
void gfx_enable_window(gfxwin* w, bool on);
void gfx_free_modal_stack();
// Back to the state before start-up: no queued events, modal stack, pending
// focus, pressed buttons or capture.
void gfx_window_events_reset();

// Purges a window that is being destroyed from the ring, the modal stack
// and the pending focus (gfx_forget_window calls it).
void gfx_purge_window_events(gfxwin* w);
// Takes the events the native-window layer queues (focus changes, frame
// buttons) into the ring.
void gfx_install_event_ring();

// One row of the table that turns pointer messages into events.
struct gfx_mouse_row {
  int message;  // a plat::MsgId
  uint32_t type;
  int16_t button;
  uint32_t mask;
  uint32_t flags;  // GFX_MOUSE_*
};
enum : uint32_t { GFX_MOUSE_CAPTURE = 0x1, GFX_MOUSE_RELEASE = 0x2, GFX_MOUSE_DOUBLE = 0x4 };
const gfx_mouse_row* gfx_mouse_table_row(int message);
// Buttons pressed and not released, and whether the mouse is captured.
uint32_t gfx_pressed_buttons();
bool gfx_mouse_captured();
// Kept by the pointer conversion of the window procedure.
void gfx_note_buttons(uint32_t pressed, bool captured);
