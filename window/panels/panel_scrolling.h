// A panel larger than the room the screen leaves its window: the window
// keeps to the room, with scroll bars, and the panel scrolls inside it. The
// positions count from the panel's top left corner (0, 0 shows it), the
// elements' rectangles stay in window coordinates (y up), moved by them.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/panels/panel_desc.h"
#include "window/windows/panel_event.h"

// The client size of a panel of width x height in a window of its own:
// the whole panel when the room inside the frame takes it, else the room
// inside a frame with scroll bars, and which of the two directions scroll.
struct PanelClientSize {
  int32_t width, height;
  bool scrolls;
};
PanelClientSize panel_client_size(const pnl* p, int32_t width, int32_t height);

// Whether the panel's window is one that scrolls.
bool panel_scrolls(const pnl* p);

// The root's rectangle for a panel of width x height: at the window's
// origin, or, in a scrolling window smaller than the panel, moved by the
// scroll positions so that the part they name is in the window.
Imgbox panel_root_box(const pnl* p, int32_t width, int32_t height);

// Takes the window's present size: the bars' ranges and pages, and the
// positions held within them.
void panel_update_scroll_bars(pnl* p);

// Scrolls to the positions (held within the ranges), places the elements
// and embedded windows there and redraws the panel.
void panel_scroll_to(pnl* p, int32_t x, int32_t y);

// A scroll event of the window's own bars, or a turn of the wheel over a
// scrolling panel: true when the panel scrolled for it.
bool panel_scroll_event(pnl* p, const PanelEvent* e);

// Scrolls the least that brings the element whole into the window (its
// top left corner when it is larger than the window).
void panel_scroll_into_view(pnl* p, const pel* e);
