/*
 * Keeps the events waiting for the program, the stack of modal windows, the window due to get the
 * focus and the state of the mouse buttons, all in one shared state. Events enter the ring at its
 * tail through gfx_event_alloc and leave at its head through gfx_event_take;
 * gfx_install_event_ring also routes the native layer's events there. Changes to the modal stack
 * go on to gfx_update_modal_enable, which enables or disables the root's children to match. A
 * window being destroyed must pass through gfx_purge_window_events, so that none of this state
 * still points to it.
 */
#include "window/windows/window_events.h"

#include <cassert>
#include <cstring>

#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "platform/message.h"
#include "platform/window.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"

namespace {

constexpr int kRingStep = 32;

// The window events' state: the ring of queued events, the window to get the
// focus when idle, the modal stack, and the buttons pressed and whether the
// mouse is captured.
struct WindowEventState {
  gfx_event_ring ring{};
  gfxwin* pending_focus = nullptr;
  gfxwin** modal = nullptr;
  int modal_count = 0;
  int modal_capacity = 0;
  uint32_t pressed = 0;
  bool captured = false;
};
WindowEventState g_window_events;

// Grows a ring of `size`-byte slots by 32, keeping the waiting entries in
// order: when the ring has wrapped, the entries from head to the old end
// move up into the new slots.
template <typename Ring>
void grow(Ring& r, std::size_t size, const char* tag) {
  int old = r.capacity;
  auto* p = static_cast<char*>(sm_realloc(r.slots, std::size_t(old + kRingStep) * size, tag));
  // With 32 slots, head 5 and tail 4, the entries in 5 to 31 move to 37 to 63 and head becomes 37.
  // The tail stays at 4, and the new room lies between the two.
  if (r.tail < r.head) {
    std::memmove(p + std::size_t(r.head + kRingStep) * size, p + std::size_t(r.head) * size,
                 std::size_t(old - r.head) * size);
    r.head += kRingStep;
  }
  r.slots = reinterpret_cast<decltype(r.slots)>(p);
  r.capacity = old + kRingStep;
}

template <typename Ring>
int claim_tail(Ring& r, std::size_t size, const char* tag) {
  int next = r.tail + 1;
  if (next >= r.capacity) next = 0;
  // The first claim also comes here: with capacity 0, next wraps to 0 and equals head, so the ring
  // gets its first 32 slots.
  if (next == r.head) grow(r, size, tag);
  int slot = r.tail;
  // Worked out afresh because grow may have raised the capacity: with tail 31 and head 0 in a ring
  // of 32, the tail now goes on to 32 instead of back to 0.
  r.tail = slot + 1 >= r.capacity ? 0 : slot + 1;
  // Head and tail meet only when the ring is empty: a full ring would lose
  // every waiting event.
  assert(slot >= 0 && slot < r.capacity && r.tail != r.head);
  return slot;
}

// The last column combines GFX_MOUSE_* bits: 1 captures, 2 releases, and 5 captures and marks a
// double click, which is otherwise an ordinary press.
const gfx_mouse_row kMouseTable[10] = {
    {int(plat::MsgId::MouseMove), eWE_Motion, 0, 0, 0},
    {int(plat::MsgId::LButtonDown), eWE_ButtonPress, 1, GFX_BUTTON1, 1},
    {int(plat::MsgId::LButtonDblClk), eWE_ButtonPress, 1, GFX_BUTTON1, 5},
    {int(plat::MsgId::LButtonUp), eWE_ButtonRelease, 1, GFX_BUTTON1, 2},
    {int(plat::MsgId::MButtonDown), eWE_ButtonPress, 2, GFX_BUTTON2, 1},
    {int(plat::MsgId::MButtonDblClk), eWE_ButtonPress, 2, GFX_BUTTON2, 5},
    {int(plat::MsgId::MButtonUp), eWE_ButtonRelease, 2, GFX_BUTTON2, 2},
    {int(plat::MsgId::RButtonDown), eWE_ButtonPress, 3, GFX_BUTTON3, 1},
    {int(plat::MsgId::RButtonDblClk), eWE_ButtonPress, 3, GFX_BUTTON3, 5},
    {int(plat::MsgId::RButtonUp), eWE_ButtonRelease, 3, GFX_BUTTON3, 2},
};

}  // namespace

// The slot counts as queued at once, so the caller must fill it straight away. The pointer holds
// only until the next allocation, which may move the whole ring.
WinEvent* gfx_event_alloc() {
  int slot = claim_tail(g_window_events.ring, sizeof(WinEvent), "gfx_event_alloc");
  WinEvent* e = &g_window_events.ring.slots[slot];
  std::memset(e, 0, sizeof *e);
  return e;
}

bool gfx_event_take(WinEvent* out) {
  if (g_window_events.ring.head == g_window_events.ring.tail) return false;
  *out = g_window_events.ring.slots[g_window_events.ring.head];
  g_window_events.ring.head = g_window_events.ring.head + 1 >= g_window_events.ring.capacity ? 0 : g_window_events.ring.head + 1;
  return true;
}

int gfx_event_count() {
  // Negative when the ring has wrapped: head 30 and tail 3 of 32 give -27, so 5 events. Slots
  // blanked by gfx_purge_window_events are counted too.
  int n = g_window_events.ring.tail - g_window_events.ring.head;
  return n < 0 ? n + g_window_events.ring.capacity : n;
}

void gfx_free_event_queue() {
  sm_free(g_window_events.ring.slots, "gfx_free_event_queue");
  g_window_events.ring = {};
}

const gfx_event_ring& gfx_event_queue() { return g_window_events.ring; }

void gfx_send_palette_event(gfxwin* w) {
  if (!w || w == gfx_root_window() || !w->callback) return;
  WinEvent e{};
  e.type = eWE_PaletteChanged;
  e.window = e.target = w;
  // The callback is called directly, not through the ring, and the event lives on this stack
  // frame, so its address must not be kept after the call.
  w->callback(GFX_PALETTE_CODE, w, &e);
}

void gfx_set_pending_focus(gfxwin* w) { g_window_events.pending_focus = w; }
gfxwin* gfx_pending_focus() { return g_window_events.pending_focus; }

void gfx_begin_modal(gfxwin* w) {
  void* grown = sm_realloc_list(g_window_events.modal, &g_window_events.modal_capacity, &g_window_events.modal_count, sizeof(gfxwin*), 4,
                                "gfx_begin_modal");
  if (!grown) return;
  g_window_events.modal = static_cast<gfxwin**>(grown);
  // sm_realloc_list is handed the count by address and has already included the new entry, which
  // is why w goes in at modal_count - 1.
  g_window_events.modal[g_window_events.modal_count - 1] = w;
  gfx_update_modal_enable();
}

void gfx_end_modal(gfxwin* w) {
  // Modal windows must end in the reverse order of their beginning. Ending one that is not on top
  // is logged and leaves the stack as it was.
  if (g_window_events.modal_count == 0 || g_window_events.modal[g_window_events.modal_count - 1] != w) {
    dbg_printf_logging("Error in gfx_end_modal.\n");
    return;
  }
  --g_window_events.modal_count;
  gfx_update_modal_enable();
}

gfxwin* gfx_modal_top() { return g_window_events.modal_count ? g_window_events.modal[g_window_events.modal_count - 1] : nullptr; }
int gfx_modal_depth() { return g_window_events.modal_count; }

void gfx_window_events_reset() {
  // The buffers are released before the state is reset, while their pointers are still known.
  gfx_free_event_queue();
  gfx_free_modal_stack();
  reset_module_state(g_window_events);
}

void gfx_free_modal_stack() {
  sm_free(g_window_events.modal, "gfx_free_modal_stack");
  g_window_events.modal = nullptr;
  g_window_events.modal_count = g_window_events.modal_capacity = 0;
}

void gfx_update_modal_enable() {
  gfxwin* root = gfx_root_window();
  if (!root) return;
  gfxwin* top = gfx_modal_top();
  // With A and then B modal, B alone is enabled; once B ends, A alone is; once A ends, the whole
  // row of children is enabled again.
  for (int i = 0; i < root->child_count; ++i) {
    gfxwin* c = root->children[i];
    if (c) gfx_enable_window(c, !top || c == top);
  }
}

void gfx_enable_window(gfxwin* w, bool on) {
  if (!w) return;
  bool disabled = (w->state & GFX_STATE_MODAL_DISABLED) != 0;
  // Acts just on a change of state, so gfx_update_modal_enable can run over the children as often
  // as needed without repeated native calls.
  if (disabled == !on) return;
  if (on)
    w->state &= ~GFX_STATE_MODAL_DISABLED;
  else
    w->state |= GFX_STATE_MODAL_DISABLED;
  if (w->handle) plat::enableWindow(w->handle, on);
}

void gfx_install_event_ring() {
  // The hook goes in first, so new events already reach the ring while those waiting in the plain
  // list are moved over, oldest first.
  gfx_set_queue_hook([](const WinEvent& e) { *gfx_event_alloc() = e; });
  WinEvent e{};
  while (gfx_take_event(&e)) *gfx_event_alloc() = e;
}

void gfx_purge_window_events(gfxwin* w) {
  if (!w) return;
  // A program window still attached is losing its native window with a
  // parent's: it must not keep the record or draw into its context.
  if (w->owner) gvrwin_native_gone(w->owner);
  for (int i = g_window_events.ring.head; i != g_window_events.ring.tail; i = i + 1 >= g_window_events.ring.capacity ? 0 : i + 1) {
    WinEvent& e = g_window_events.ring.slots[i];
    // The slot is blanked, not taken out, so the other entries and the ring's indexes stay put.
    // Whoever takes it gets an event of type 0 with no window.
    if (e.window == w || e.target == w) std::memset(&e, 0, sizeof e);
  }
  if (g_window_events.pending_focus == w) g_window_events.pending_focus = nullptr;
  // A destroyed window must not keep the rest of the program disabled.
  for (int i = 0; i < g_window_events.modal_count; ++i) {
    if (g_window_events.modal[i] != w) continue;
    // Unlike gfx_end_modal, this takes the window out from wherever it stands in the stack,
    // keeping the order of the rest.
    std::memmove(g_window_events.modal + i, g_window_events.modal + i + 1, sizeof(gfxwin*) * std::size_t(g_window_events.modal_count - i - 1));
    --g_window_events.modal_count;
    gfx_update_modal_enable();
    break;
  }
}

const gfx_mouse_row* gfx_mouse_table_row(int message) {
  for (const auto& row : kMouseTable)
    if (row.message == message) return &row;
  return nullptr;
}

uint32_t gfx_pressed_buttons() { return g_window_events.pressed; }
bool gfx_mouse_captured() { return g_window_events.captured; }

// The event pump keeps these through the two setters below.
void gfx_note_buttons(uint32_t pressed, bool captured) {
  g_window_events.pressed = pressed;
  g_window_events.captured = captured;
}
