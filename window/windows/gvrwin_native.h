// What callers read from and do to the native window under a program
// window: its origin, sizes and boxes (y up, inclusive, as the layer counts
// them), its flags, scroll bars and timers, the view of its context, its
// activation and restoring, and the cursor it shows. Every function takes a
// null window, or one whose native window is gone: the outs are zero and
// nothing happens.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class Gvrwin;

// The client area's origin on the screen (its lower-left corner).
void gvrwin_origin(const Gvrwin* w, int* x, int* y);
Imgloc gvrwin_origin_of(const Gvrwin* w);
// The origin of a minus the origin of b; zero when either is missing or
// both are one window.
void gvrwin_offset_between(int* dx, int* dy, const Gvrwin* a, const Gvrwin* b);
// The client area's width and height, from its box.
void gvrwin_client_size(const Gvrwin* w, int* width, int* height);
// The native window's client width and height as it keeps them.
void gvrwin_extent(const Gvrwin* w, int* width, int* height);
// The client area in the parent's client area (a top-level window's parent
// is the screen), and on the screen.
void gvrwin_client_rect(const Gvrwin* w, Imgbox* out);
void gvrwin_screen_rect(const Gvrwin* w, Imgbox* out);
// The smallest client size the user may size the window to.
void gvrwin_min_size(const Gvrwin* w, int* width, int* height);
// The open flags the native window was made with.
uint32_t gvrwin_native_flags(const Gvrwin* w);
// Sizes the window so that its client area is width x height (the frame is
// added around it), its top-left corner kept: 0, or -1 for a size below 1
// or a window that cannot be sized.
int gvrwin_set_client_size(Gvrwin* w, int width, int height);
void gvrwin_show_scroll_bars(Gvrwin* w, bool show);
// Starts the window's timer of the id with the period (start), or stops it:
// 0, or -1 without a native window or for a timer that was not running. When
// it is due, the window's handlers get one timer event with its id (every
// timer fires once; start it again for the next).
int gvrwin_set_timer(Gvrwin* w, uint32_t id, uint32_t milliseconds, bool start);
// The context back to one window pixel per pixel of its size.
void gvrwin_reset_view(Gvrwin* w);
// With activate, the window takes the focus and becomes the active window
// that commands act on; without, nothing happens.
void gvrwin_activate(Gvrwin* w, bool activate);
// Shows a hidden window, restores a minimised one and brings it to the top;
// it becomes the active window unless it is the program window or one made
// not to be activated.
void gvrwin_raise(Gvrwin* w);
// A minimised or maximised window back to its normal place; others stay as
// they are.
void gvrwin_restore(Gvrwin* w);

// Cursor numbers of a window's default cursor and override besides those of
// the cursor table: none set, and leave the cursor as it is.
enum : int32_t { GVR_CURSOR_UNSET = 0, GVR_CURSOR_KEEP = -1 };
// Set the override (which wins over everything) or the default cursor, and
// apply the window's cursor.
void gvrwin_set_cursor(Gvrwin* w, int32_t cursor);
void gvrwin_set_default_cursor(Gvrwin* w, int32_t cursor);
// The override when one is set; else, unless the cursor lock is on, the
// cursor of the mouse command that the window's clicks run (the router's
// mouse_cursor hook); else the default. GVR_CURSOR_KEEP leaves the cursor
// unchanged, GVR_CURSOR_UNSET shows the plain arrow.
void gvrwin_apply_cursor(Gvrwin* w);
