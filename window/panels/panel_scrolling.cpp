/*
 * Decides whether a panel's own window must be smaller than the panel, and moves the panel behind
 * that window when it is. panel_client_size is asked before the window exists; later scrolling
 * goes through panel_scroll_to, which clamps the positions, refits the panel, updates the bars and
 * redraws. The shared state is scroll_x and scroll_y in the panel: they grow downwards from its
 * top, while rectangles have y up, so the code converts between the two.
 */
#include "window/panels/panel_scrolling.h"

#include <algorithm>

#include "window/panels/panel_drawing.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_windows.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_types.h"

namespace {

// One step of a bar's arrow, in pixels; a page step keeps one of them in
// view; a notch of the wheel (120 units) is three steps.
constexpr int32_t kScrollLinePixels = 20;
constexpr int32_t kWheelNotch = 120;
constexpr int32_t kLinesPerNotch = 3;
// The bars of gfx_set_scrollbar.
constexpr int kVerticalBar = 1, kHorizontalBar = 2;

int32_t box_width(const Imgbox& b) { return b.last.x - b.first.x + 1; }
int32_t box_height(const Imgbox& b) { return b.last.y - b.first.y + 1; }

// A window of its own on the screen, not a child of another window.
bool own_window(const pnl* p) {
  if ((p->open_flags & PNL_OPEN_IN_PARENT) && p->parent_window) return false;
  return !(p->open_flags & PNL_OPEN_IN_MAIN);
}

// The room the frame's insets leave inside the area.
void room_inside(const Imgbox& area, uint32_t flags, int32_t* width, int32_t* height) {
  Imgbox insets{};
  gfx_frame_insets(&insets, flags);
  *width = box_width(area) - insets.first.x - insets.last.x;
  *height = box_height(area) - insets.first.y - insets.last.y;
}

}  // namespace

// Tries the room without bars first and measures again with them only when the panel does not fit,
// as the bars take room themselves. With 1000 x 700 left beside the bars, a panel of 800 x 900
// gets 800 x 700 and scrolls. A room of no size gives the whole panel, unscrolled.
PanelClientSize panel_client_size(const pnl* p, int32_t width, int32_t height) {
  PanelClientSize whole{width, height, false};
  if (!p || !own_window(p)) return whole;
  Imgbox area = gfx_allowed_area();
  int32_t w = 0, h = 0;
  room_inside(area, PANEL_WINDOW_FLAGS, &w, &h);
  if (w <= 0 || h <= 0 || (width <= w && height <= h)) return whole;
  room_inside(area, PANEL_WINDOW_FLAGS | GFX_OPEN_SCROLLBARS, &w, &h);
  if (w <= 0 || h <= 0) return whole;
  return {std::min(width, w), std::min(height, h), true};
}

bool panel_scrolls(const pnl* p) { return p && p->scrolls && p->window && p->window->win; }

Imgbox panel_root_box(const pnl* p, int32_t width, int32_t height) {
  int32_t x0 = 0, y0 = 0;
  if (panel_scrolls(p)) {
    const int32_t cw = p->window->win->width, ch = p->window->win->height;
    if (width > cw) x0 = -std::clamp(p->scroll_x, 0, width - cw);
    // A panel 500 high in a window of 300 starts at 300 - 500 = -200 for scroll_y 0, which puts
    // its top row at 299, the window's top; scroll_y 200 brings y0 to 0 and shows the bottom.
    if (height > ch) y0 = ch - height + std::clamp(p->scroll_y, 0, height - ch);
  }
  return {{x0, y0}, {x0 + width - 1, y0 + height - 1}};
}

void panel_update_scroll_bars(pnl* p) {
  if (!panel_scrolls(p) || !p->root) return;
  gfxwin* win = p->window->win;
  const int32_t w = box_width(p->root->rect), h = box_height(p->root->rect);
  // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow; a
  // window larger than the panel sets the position back to 0.
  p->scroll_x = std::clamp(p->scroll_x, 0, std::max(0, w - win->width));
  p->scroll_y = std::clamp(p->scroll_y, 0, std::max(0, h - win->height));
  // The bars' maxima are their last positions' ends: a page from there
  // reaches the panel's edge.
  gfx_set_scrollbar(win, kVerticalBar, 0, p->scroll_y, h - 1, win->height);
  gfx_set_scrollbar(win, kHorizontalBar, 0, p->scroll_x, w - 1, win->width);
}

void panel_scroll_to(pnl* p, int32_t x, int32_t y) {
  if (!panel_scrolls(p) || !p->root) return;
  gfxwin* win = p->window->win;
  const int32_t w = box_width(p->root->rect), h = box_height(p->root->rect);
  x = std::clamp(x, 0, std::max(0, w - win->width));
  y = std::clamp(y, 0, std::max(0, h - win->height));
  // Compared after clamping, so a step past either end costs no redraw.
  if (x == p->scroll_x && y == p->scroll_y) return;
  p->scroll_x = x, p->scroll_y = y;
  panel_fit_to_window(p, w, h);
  panel_update_scroll_bars(p);
  panel_draw_all(p);
}

bool panel_scroll_event(pnl* p, const PanelEvent* e) {
  if (!panel_scrolls(p) || !e) return false;
  if (e->type == PE_WHEEL) {
    if (e->wheel_delta == 0 || box_height(p->root->rect) <= p->window->win->height) return false;
    // Turned away from the user: towards the panel's top.
    int32_t lines = -e->wheel_delta * kLinesPerNotch / kWheelNotch;
    // A turn too small for a whole line still moves one: a delta of 30 gives -90 / 120 = 0, then
    // -1, which is 20 pixels up. A full notch of 120 gives -3 lines, 60 pixels.
    if (lines == 0) lines = e->wheel_delta > 0 ? -1 : 1;
    panel_scroll_to(p, p->scroll_x, p->scroll_y + lines * kScrollLinePixels);
    return true;
  }
  if (e->type != PE_SCROLL || e->scroll_bar == SCROLL_BAR_ENDED) return false;
  const bool vertical = e->scroll_bar == SCROLL_BAR_VERTICAL;
  const int32_t page = vertical ? p->window->win->height : p->window->win->width;
  const int32_t at = vertical ? p->scroll_y : p->scroll_x;
  int32_t to = at;
  switch (e->scroll_kind) {
    case SCROLL_LINE_BACK: to = at - kScrollLinePixels; break;
    case SCROLL_LINE_ON: to = at + kScrollLinePixels; break;
    // In a window under 40 pixels the page less one line would be shorter than a line, or even
    // negative and reverse the direction; the max holds the step at 20 or more.
    case SCROLL_PAGE_BACK: to = at - std::max(kScrollLinePixels, page - kScrollLinePixels); break;
    case SCROLL_PAGE_ON: to = at + std::max(kScrollLinePixels, page - kScrollLinePixels); break;
    case SCROLL_SET: to = e->scroll_after; break;
    default: return false;
  }
  if (vertical) panel_scroll_to(p, p->scroll_x, to);
  else panel_scroll_to(p, to, p->scroll_y);
  // Also true when the position was already at its end and nothing moved.
  return true;
}

void panel_scroll_into_view(pnl* p, const pel* e) {
  if (!panel_scrolls(p) || !e) return;
  const gfxwin* win = p->window->win;
  // The element's place in the panel, from its top left corner.
  const Imgbox& root = p->root->rect;
  const int32_t left = e->rect.first.x - root.first.x, right = e->rect.last.x - root.first.x;
  const int32_t top = root.last.y - e->rect.last.y, bottom = root.last.y - e->rect.first.y;
  // The far edge is handled first and the near edge last, so the near one wins for an element
  // larger than the page. With a page of 300 at position 0, an element at 350..399 gives 100; one
  // at 50..449 gives 150 first, then 50.
  auto shown = [](int32_t at, int32_t first, int32_t last, int32_t page) {
    if (last - at >= page) at = last - page + 1;
    return first < at ? first : at;
  };
  panel_scroll_to(p, shown(p->scroll_x, left, right, win->width), shown(p->scroll_y, top, bottom, win->height));
}
