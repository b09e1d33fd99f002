/*
 * Turns a description of where a panel should appear into a rectangle on the screen. Builder
 * functions fill a PlacementDesc with a kind and the fields that kind reads, panel_set_placement
 * copies it into the panel, and panel_compute_placement later resolves it against the windows as
 * they are at that moment. y grows upwards, so a box's first corner is the lower left and its last
 * the upper right. Both corners belong to the box: a width w starting at x ends at x + w - 1.
 */
#include "window/windows/placement.h"

#include <algorithm>
#include <cstring>

#include "platform/window.h"
#include "window/graphics/vgc.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_types.h"

// rect survives the wipe because it is saved and put back. x and y become 0, which is a real
// position and not the -1 that panel_compute_placement reads as unset.
void PlacementDesc::mClear() {
  int32_t keep[4];
  std::memcpy(keep, rect, sizeof keep);
  std::memset(this, 0, sizeof *this);
  std::memcpy(rect, keep, sizeof keep);
}

// Leaves the other fields as they were. That does no harm to the result, since the centre case
// takes nothing but the window from the descriptor.
void PlacementDesc::mCentreOn(Gvrwin* w) {
  kind = PLACE_CENTRE;
  window = w;
}
void PlacementDesc::mCentreOnScreen() {
  kind = PLACE_CENTRE;
  window = nullptr;
}
void PlacementDesc::mCentreOnPanel(PlacementPanel* p) {
  kind = PLACE_CENTRE;
  window = p ? p->window : nullptr;
}

void PlacementDesc::mAtPoint(Gvrwin* w, const Imgloc& point, uint32_t align) {
  mClear();
  kind = PLACE_POINT;
  window = w;
  // The coordinates must fit in 16 bits. They count from the window's origin, except that -1 asks
  // for the middle of the screen on that axis.
  x = int16_t(point.x);
  y = int16_t(point.y);
  alignment = align;
}

void PlacementDesc::mAtImagePoint(Gvrwin* w, const Crdloc& point) {
  mClear();
  kind = PLACE_IMAGE_POINT;
  window = w;
  // Stored in world coordinates and converted to pixels when the placement is computed, so the
  // view at that time decides where the panel goes.
  fx = point.x;
  fy = point.y;
}

void PlacementDesc::mBesideElementAligned(PlacementPanel* p, int id, uint32_t align) {
  mClear();
  // Without a panel or an element there is nothing to sit beside, so the panel is centred: over
  // p's window, or over the screen when p is null.
  if (!p || id == 0) {
    kind = PLACE_CENTRE;
    window = p ? p->window : nullptr;
    return;
  }
  kind = PLACE_BESIDE_ELEMENT;
  panel = p;
  ident = id;
  alignment = align;
}

// 0x12111 splits into low byte 0x11, the panel's left and top; second byte 0x21, the element's
// left and bottom; and ALIGN_AS_WIDE. The panel thus hangs below the element, from its lower-left
// corner and at its width.
void PlacementDesc::mBesideElement(PlacementPanel* p, int id) { mBesideElementAligned(p, id, 0x12111); }

Gvrwin* PlacementDesc::mAnchorWindow() const {
  if (window) return window;
  if (panel) return panel->window;
  return nullptr;
}

void place_centre_on(PlacementDesc* d, Gvrwin* w) {
  d->mClear();
  d->mCentreOn(w);
}
void place_align_to(PlacementDesc* d, Gvrwin* w, uint32_t alignment) {
  d->mClear();
  d->kind = PLACE_ALIGN;
  d->window = w;
  d->alignment = alignment;
}
void place_at_image_point(PlacementDesc* d, Gvrwin* w, float x, float y) {
  d->mAtImagePoint(w, Crdloc{x, y});
}
void place_at_point(PlacementDesc* d, Gvrwin* w, int x, int y, uint32_t alignment) {
  d->mAtPoint(w, Imgloc{x, y}, alignment);
}
void place_beside_element(PlacementDesc* d, PlacementPanel* p, int ident) {
  // 33 is 0x21, left and bottom, so the panel extends right and up from the anchor. The second
  // byte is 0, which selects the anchor point just inside the element instead of one of its edges.
  d->mBesideElementAligned(p, ident, 33);
}
void place_beside_panel(PlacementDesc* d, PlacementPanel* p) {
  d->mClear();
  if (!p) {
    d->kind = PLACE_CENTRE;
    return;
  }
  d->kind = PLACE_BESIDE_PANEL;
  d->panel = p;
  d->alignment = 17;
}

void panel_set_placement(PlacementPanel* p, const PlacementDesc* d) {
  if (!p) return;
  if (d) {
    // The descriptor is copied, but its window and panel pointers are not followed, so both must
    // still be valid when the placement is computed.
    p->placement = *d;
    return;
  }
  p->placement.mClear();
  p->placement.kind = PLACE_CENTRE;
  p->placement.alignment = 0x44;
}

namespace {

Imgbox screen_box() {
  plat::Size s = plat::screenSize();
  return {{0, 0}, {s.width - 1, s.height - 1}};
}

int mid(int a, int b) { return (a + b) / 2; }

// The anchor coordinate of an edge selector: ALIGN_LEFT / ALIGN_TOP the
// first edge, ALIGN_RIGHT / ALIGN_BOTTOM the second, neither the middle.
int edge_x(const Imgbox& b, uint32_t sel) {
  if (sel & ALIGN_LEFT) return b.first.x;
  if (sel & ALIGN_RIGHT) return b.last.x;
  return mid(b.first.x, b.last.x);
}
int edge_y(const Imgbox& b, uint32_t sel) {
  // The top edge is the larger y, hence last.
  if (sel & ALIGN_TOP) return b.last.y;
  if (sel & ALIGN_BOTTOM) return b.first.y;
  return mid(b.first.y, b.last.y);
}

Imgbox offset(const Imgbox& b, int dx, int dy) {
  return {{b.first.x + dx, b.first.y + dy}, {b.last.x + dx, b.last.y + dy}};
}

// Lays a w by h box at an anchor point. With ax 100 and w 50, ALIGN_LEFT gives x 100 to 149,
// ALIGN_RIGHT 51 to 100, and neither 75 to 124. The vertical bits work the same way on ay.
Imgbox against(int ax, int ay, int w, int h, uint32_t low) {
  int left = (low & ALIGN_LEFT) ? ax : (low & ALIGN_RIGHT) ? ax - w + 1 : ax - w / 2;
  int top = (low & ALIGN_TOP) ? ay : (low & ALIGN_BOTTOM) ? ay + h - 1 : ay + h / 2;
  return {{left, top - h + 1}, {left + w - 1, top}};
}

// Moves a box inside the bounds without changing its size. The lower and left limits are applied
// last and win when the box is too big: 10 to 159 in bounds 0 to 99 becomes 0 to 149.
Imgbox fit_into(Imgbox r, const Imgbox& bounds) {
  int w = r.last.x - r.first.x, h = r.last.y - r.first.y;
  if (r.last.x > bounds.last.x) r.first.x = bounds.last.x - w;
  if (r.first.x < bounds.first.x) r.first.x = bounds.first.x;
  if (r.last.y > bounds.last.y) r.first.y = bounds.last.y - h;
  if (r.first.y < bounds.first.y) r.first.y = bounds.first.y;
  r.last.x = r.first.x + w;
  r.last.y = r.first.y + h;
  return r;
}

Imgbox window_drawable_on_screen(const Gvrwin* w) {
  if (!w || !w->win) return screen_box();
  return w->win->screen_box;
}

// The copies lie across the leader: above and below a leader to a side
// edge, left and right of one to the top or bottom edge.
void make_leader(PlacementPanel* p, Imgloc from, Imgloc to, bool across_y) {
  p->has_leader = true;
  static const int kShift[5] = {0, -1, 1, -2, 2};
  for (int i = 0; i < 5; ++i) {
    int dx = across_y ? 0 : kShift[i], dy = across_y ? kShift[i] : 0;
    p->leader[i][0] = {from.x + dx, from.y + dy};
    p->leader[i][1] = {to.x + dx, to.y + dy};
  }
}

}  // namespace

// Returns -1 for a null panel, or for a world or image point whose window has no drawing context;
// result and position then keep their former values.
int panel_compute_placement(PlacementPanel* p) {
  if (!p) return -1;
  const PlacementDesc& d = p->placement;
  int w = p->width, h = p->height;
  // The lower-left corner of the last result stays, and a new size extends the box up and to the
  // right. The descriptor is not consulted.
  if (p->keep_position) {
    p->result.last.x = p->result.first.x + w - 1;
    p->result.last.y = p->result.first.y + h - 1;
    return 0;
  }
  int kind = d.kind;
  Gvrwin* anchor = d.window;
  PlacementPanel* other = d.panel;
  if (kind == PLACE_DEFAULT) anchor = gvrwin_of(gfx_main_window());
  if (kind == PLACE_BESIDE_PANEL || kind == PLACE_BESIDE_ELEMENT) {
    anchor = other ? other->window : nullptr;
    // From here on the two beside cases can rely on other and its window being present.
    if (!anchor) kind = PLACE_CENTRE;
  }
  Imgbox area = window_drawable_on_screen(anchor);
  Imgbox screen = screen_box();
  int ox = 0, oy = 0;
  gvrwin_origin(anchor, &ox, &oy);
  uint32_t low = d.alignment & 0xFF, second = (d.alignment >> 8) & 0xFF;
  Imgbox r{{0, 0}, {w - 1, h - 1}};
  p->anchored_top_left = false;
  p->has_leader = false;

  switch (kind) {
    case PLACE_DEFAULT: {
      Gvrwin* m = anchor;
      int x = d.x, y = d.y;
      // An unset position puts the panel just under the main window, 40 pixels in from its left
      // edge. Given values are taken as screen pixels, with no window origin added.
      if (x == -1) x = (m && m->win ? m->win->outer_screen_box.first.x : 0) + 40;
      if (y == -1) y = (m && m->win ? m->win->outer_screen_box.first.y : screen.last.y) - 2;
      r = {{x, y - h + 1}, {x + w - 1, y}};
      break;
    }
    case PLACE_POINT: {
      int ax = d.x == -1 ? mid(screen.first.x, screen.last.x) : d.x + ox;
      int ay = d.y == -1 ? mid(screen.first.y, screen.last.y) : d.y + oy;
      r = against(ax, ay, w, h, low);
      break;
    }
    case PLACE_BESIDE_PANEL: {
      const Imgbox& o = other->screen;
      // Half the new panel sticks out past the other's right edge, unless it is so wide that this
      // would start it left of the middle. For 100 to 499 and w 200 the anchor is 399; for w 600
      // it is the middle, 299.
      int ax = std::max(o.last.x - w / 2, mid(o.first.x, o.last.x));
      int ay = o.last.y - 20;
      r = against(ax, ay, w, h, low);
      break;
    }
    case PLACE_BESIDE_ELEMENT: {
      Imgbox e{{0, 0}, {other->window->win->width - 1, other->window->win->height - 1}};
      if (!other->element_box || !other->element_box(other, d.ident, &e))
        e = {{0, 0}, {other->window->win->width - 1, other->window->win->height - 1}};
      e = offset(e, ox, oy);
      if (d.alignment & ALIGN_AS_WIDE) w = e.last.x - e.first.x + 1;
      int ax, ay;
      if (second) {
        ax = edge_x(e, second);
        ay = edge_y(e, second);
      } else {
        // 20 pixels in from the left, or the middle of an element too narrow for that.
        ax = std::min(e.first.x + 20, mid(e.first.x, e.last.x));
        ay = mid(e.first.y, e.last.y);
      }
      r = against(ax, ay, w, h, low);
      break;
    }
    case PLACE_ALIGN: {
      Imgbox frame = screen;
      if (anchor && anchor->win) frame = anchor->win->outer_screen_box;
      r = against(edge_x(frame, second), edge_y(frame, second), w, h, low);
      break;
    }
    case PLACE_CENTRE: {
      Imgbox b = anchor ? area : screen;
      r = against(mid(b.first.x, b.last.x), mid(b.first.y, b.last.y), w, h, 0);
      break;
    }
    case PLACE_WORLD_POINT: {
      if (!anchor || !anchor->gc) return -1;
      Imgloc px = vgi_world_to_pixel(anchor->gc, d.fx, d.fy);
      r = against(px.x + ox, px.y + oy, w, h, low);
      break;
    }
    case PLACE_IMAGE_POINT: {
      if (!anchor || !anchor->gc) return -1;
      Imgloc px = vgi_world_to_pixel(anchor->gc, d.fx, d.fy);
      int x = px.x + ox, y = px.y + oy;
      // The room left over on each side of the point if the panel went there; negative means it
      // does not fit. On a screen ending at 1919, 1079, the point 1500, 500 with a 300 by 200
      // panel gives 119, 1200, 379 and 300, so it goes left.
      int right = screen.last.x - x - w, left = x - w, above = screen.last.y - y - h, below = y - h;
      int best = std::max({right, left, above, below});
      if (best == right) {
        int l = std::min(x + 20, screen.last.x - w);
        r = {{l, y - h / 2}, {l + w - 1, y - h / 2 + h - 1}};
        make_leader(p, {x, y}, {r.first.x, mid(r.first.y, r.last.y)}, true);
      } else if (best == left) {
        int rt = std::max(x - 20, w);
        r = {{rt - w + 1, y - h / 2}, {rt, y - h / 2 + h - 1}};
        make_leader(p, {x, y}, {r.last.x, mid(r.first.y, r.last.y)}, true);
      } else if (best == above) {
        int b = std::min(y + 20, screen.last.y - h);
        r = {{x - w / 2, b}, {x - w / 2 + w - 1, b + h - 1}};
        make_leader(p, {x, y}, {mid(r.first.x, r.last.x), r.first.y}, false);
      } else {
        int t = std::max(y - 20, h);
        r = {{x - w / 2, t - h + 1}, {x - w / 2 + w - 1, t}};
        make_leader(p, {x, y}, {mid(r.first.x, r.last.x), r.last.y}, false);
      }
      break;
    }
    case PLACE_RECT: {
      Imgbox given{{d.rect[0] + ox, d.rect[1] + oy}, {d.rect[2] + ox, d.rect[3] + oy}};
      given = fit_into(given, screen);
      // The given rectangle supplies just the lower-left corner; the size is the panel's own.
      r = {{given.first.x, given.first.y}, {given.first.x + w - 1, given.first.y + h - 1}};
      break;
    }
    default:
      break;
  }
  if (kind >= PLACE_POINT && kind <= PLACE_ALIGN) {
    if ((low & ALIGN_LEFT) && (low & ALIGN_TOP)) p->anchored_top_left = true;
  }
  if (kind == PLACE_WORLD_POINT && (low & ALIGN_LEFT) && (low & ALIGN_TOP)) p->anchored_top_left = true;
  // A panel with a parent is held within the parent's drawable area, others within the screen.
  Imgbox bounds = p->parent && p->parent->win ? p->parent->win->screen_box : screen;
  r = fit_into(r, bounds);
  p->result = r;
  p->position = r.first;
  return 0;
}
