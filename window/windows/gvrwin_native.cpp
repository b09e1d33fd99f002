/*
 * Reads geometry and flags from the native window that a program window points to, and passes
 * size, timer, focus and cursor requests on to the graphics and platform layers. Nearly every
 * function first goes through native_of, which turns a null program window or a missing native
 * window into one null test, and the queries then answer with zeros. The cursor setters store
 * their number in the window and let gvrwin_apply_cursor choose what is shown, so the stored
 * numbers outlive any single apply.
 */
#include "window/windows/gvrwin_native.h"

#include "platform/message_queue.h"
#include "platform/window.h"
#include "window/graphics/cursors.h"
#include "window/services/viewing_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_types.h"

namespace {

const gfxwin* native_of(const Gvrwin* w) { return w ? w->win : nullptr; }

// Either pointer may be null, so a caller can ask for just one value of the pair.
void set_pair(int* a, int* b, int x, int y) {
  if (a) *a = x;
  if (b) *b = y;
}

}  // namespace

void gvrwin_origin(const Gvrwin* w, int* x, int* y) {
  const Imgloc o = gvrwin_origin_of(w);
  set_pair(x, y, o.x, o.y);
}

Imgloc gvrwin_origin_of(const Gvrwin* w) {
  const gfxwin* n = native_of(w);
  return n ? n->screen_box.first : Imgloc{0, 0};
}

void gvrwin_offset_between(int* dx, int* dy, const Gvrwin* a, const Gvrwin* b) {
  // Zeroed before the tests, so the early return still leaves defined outs.
  set_pair(dx, dy, 0, 0);
  if (a == b || !native_of(a) || !native_of(b)) return;
  const Imgloc oa = gvrwin_origin_of(a), ob = gvrwin_origin_of(b);
  set_pair(dx, dy, oa.x - ob.x, oa.y - ob.y);
}

void gvrwin_client_size(const Gvrwin* w, int* width, int* height) {
  const gfxwin* n = native_of(w);
  if (!n) return set_pair(width, height, 0, 0);
  // Both corners belong to the box, hence the + 1: x from 0 to 639 is a width of 640.
  set_pair(width, height, n->box.last.x - n->box.first.x + 1, n->box.last.y - n->box.first.y + 1);
}

void gvrwin_extent(const Gvrwin* w, int* width, int* height) {
  const gfxwin* n = native_of(w);
  set_pair(width, height, n ? n->width : 0, n ? n->height : 0);
}

void gvrwin_client_rect(const Gvrwin* w, Imgbox* out) {
  const gfxwin* n = native_of(w);
  if (out) *out = n ? n->box : Imgbox{};
}

void gvrwin_screen_rect(const Gvrwin* w, Imgbox* out) {
  const gfxwin* n = native_of(w);
  if (out) *out = n ? n->screen_box : Imgbox{};
}

void gvrwin_min_size(const Gvrwin* w, int* width, int* height) {
  const gfxwin* n = native_of(w);
  set_pair(width, height, n ? n->min_width : 0, n ? n->min_height : 0);
}

uint32_t gvrwin_native_flags(const Gvrwin* w) {
  const gfxwin* n = native_of(w);
  return n ? n->open_flags : 0;
}

int gvrwin_set_client_size(Gvrwin* w, int width, int height) {
  if (!native_of(w) || width < 1 || height < 1) return -1;
  // Boxes count y upwards: the top-left corner is (first.x, last.y).
  const Imgbox& b = w->win->screen_box;
  // Only last.x and first.y move. With x from 50, y from 100 to 299 and a request for 300 x 100,
  // the new box runs from (50, 200) to (349, 299), so the top edge stays at 299.
  const Imgbox sized{{b.first.x, b.last.y - height + 1}, {b.first.x + width - 1, b.last.y}};
  if (box_equal(sized, b)) return 0;
  return gfx_set_window_rect(w->win, sized);
}

void gvrwin_show_scroll_bars(Gvrwin* w, bool show) {
  if (native_of(w)) gfx_show_scrollbars(w->win, show);
}

int gvrwin_set_timer(Gvrwin* w, uint32_t id, uint32_t milliseconds, bool start) {
  if (!native_of(w) || !w->win->handle) return -1;
  if (!start) return plat::killTimer(w->win->handle, id) ? 0 : -1;
  plat::setTimer(w->win->handle, id, milliseconds);
  return 0;
}

void gvrwin_reset_view(Gvrwin* w) {
  // Depends on the context alone, so it also works when the native window is gone.
  if (w && w->gc) vgi_reset_view(w->gc);
}

void gvrwin_activate(Gvrwin* w, bool activate) {
  if (!activate || !native_of(w)) return;
  gfx_activate_window(w->win, false);
  skel_set_active_window(w, true);
}

void gvrwin_raise(Gvrwin* w) {
  if (!native_of(w) || !w->win->handle) return;
  gfxwin* top = gfx_top_level(w->win);
  // The top-level window is what gets raised; the window's own handle serves when there is no
  // top-level one with a handle.
  plat::Window* h = top && top->handle ? top->handle : w->win->handle;
  plat::showWindow(h, plat::ShowCmd::Restore);
  // The zeros for place and size are ignored because of NoMove and NoSize; only the stacking order
  // changes.
  plat::setWindowPos(h, plat::ZPlace::Top, nullptr, 0, 0, 0, 0, plat::swp::NoMove | plat::swp::NoSize);
  if (w->mType() == WT_PROGRAM || (w->win->open_flags & GFX_OPEN_NOT_ACTIVATED)) return;
  gvrwin_activate(w, true);
}

void gvrwin_restore(Gvrwin* w) {
  if (!native_of(w) || !w->win->handle) return;
  plat::Window* h = w->win->handle;
  if (plat::isMinimized(h) || plat::isMaximized(h)) plat::showWindow(h, plat::ShowCmd::Restore);
}

void gvrwin_set_cursor(Gvrwin* w, int32_t cursor) {
  if (!w) return;
  // Stored even without a native window, so a later gvrwin_apply_cursor can still use it.
  w->cursor_override = cursor;
  gvrwin_apply_cursor(w);
}

void gvrwin_set_default_cursor(Gvrwin* w, int32_t cursor) {
  if (!w) return;
  w->default_cursor = cursor;
  gvrwin_apply_cursor(w);
}

void gvrwin_apply_cursor(Gvrwin* w) {
  if (!native_of(w)) return;
  int32_t cursor = w->cursor_override;
  if (cursor == GVR_CURSOR_UNSET) {
    const RouterHooks& hooks = skel_router_hooks();
    if (!skel_cursor_locked() && hooks.mouse_cursor) cursor = hooks.mouse_cursor(w);
    // A hook that answers GVR_CURSOR_UNSET falls through to the default, while GVR_CURSOR_KEEP
    // from the hook is final and skips it.
    if (cursor == GVR_CURSOR_UNSET) cursor = w->default_cursor;
  }
  if (cursor == GVR_CURSOR_KEEP) return;
  gfx_set_window_cursor(w->win, cursor == GVR_CURSOR_UNSET ? SK_NormCursor : cursor);
}
