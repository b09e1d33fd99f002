// The views of several windows together: dragging the image of one window
// (panning it, or swapping it with another window of the group), the
// group's windows following one window's view, and the location picture.
// Declared in window/images/image_view.h.
#include <algorithm>
#include <cmath>

#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/images/image_display.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

// Scrolls the view by whole window pixels; false when the image would
// leave the window (the view then stays).
bool scrollView(Gvrwin* w, vgc* g, int dx, int dy) {
  const float x = g->view.window.origin_x, y = g->view.window.origin_y;
  vgi_scroll_image(w, g, dx, dy);
  return g->view.window.origin_x != x || g->view.window.origin_y != y;
}

// What an image window without an image shows.
constexpr int kEmptyTag = TAG_MSG_BG;

struct PanDrag {
  Imgloc last;
};

// Scrolls by the distance from the last point that took effect, not from the previous event. If
// last is x 10 and a step to 15 is refused, last stays 10, so a following point at 12 asks for 2
// and the image keeps in step with the pointer.
int panDragMotion(int phase, Gvrwin* w, vgc* g, void* record, Imgloc* point) {
  if (phase != 1) return 0;
  auto* r = static_cast<PanDrag*>(record);
  if (scrollView(w, g, point->x - r->last.x, point->y - r->last.y)) r->last = *point;
  return 0;
}

struct SwapDrag {
  Imgloc end;
};

int swapDragMotion(int phase, Gvrwin*, vgc*, void* record, Imgloc* point) {
  if (phase == 1) static_cast<SwapDrag*>(record)->end = *point;
  return 0;
}

// What a window showed before an exchange: whether it had an image, and
// the view it was shown in.
struct Shown {
  bool image = false, view = false;
  Crdloc centre{};
  Crdscale size{};
};

Shown shownIn(Gvrwin* w) {
  Shown s;
  s.image = gvrwin_slot_item(w) != nullptr;
  s.view = s.image && panel_has_image_view(w) && w->gc && w->gc->view.image.width > 0;
  if (s.view) {
    s.centre = view_centre(w->gc);
    s.size = view_pixel_size(w->gc);
  }
  return s;
}

// s describes the other window before the exchange, so a view travels along with its image. An
// image that had no usable view is fitted instead.
void takeView(Gvrwin* w, const Shown& s) {
  if (!s.image) {
    // Nothing to show: no view to draw an image that is gone, nor a store
    // to bring it back.
    panel_remove_image_view(w);
    if (w->gc) {
      dsp_free_dib(w->gc);
      const vgc_color old = vgi_set_color(w->gc, kEmptyTag);
      vgi_fill_rect_r(w->gc, w->gc->drawable_box);
      vgi_restore_color(w->gc, old);
    }
    return;
  }
  if (vgc* g = panel_setup_image_view(w)) {
    if (s.view)
      panel_set_view_or_fit(g, s.size, s.centre, 1);
    else
      vgi_fit_image(g, 1, 1);
  }
  panel_redisplay(w);
}

}  // namespace

void panel_drag_pan(Gvrwin* w, const Imgloc& start) {
  if (!w) return;
  if (!panel_has_image_view(w) || !w->gc) {
    panel_init_image_view(w);
    return;
  }
  vgc* g = w->gc;
  PanDrag record{start};
  Imgloc point = start;
  // The result is not looked at: panDragMotion has already scrolled the image, so the view reached
  // is pushed even when Escape ended the drag.
  vgi_drag(w, g, &point, panDragMotion, &record, 0, SK_ClosedGrabCursor);
  vgi_push_view(g, g->view);
}

// point is relative to w's own corner; adding that corner puts it in the coordinates of the member
// boxes, so 20 in a window starting at 300 becomes 320. The first match in list order wins, and it
// can be w itself.
Gvrwin* panel_window_at_point(Gvrwin* w, const Imgloc& point) {
  WindowGroup* group = w ? w->mGetGroup() : nullptr;
  if (!group || !w->win) return nullptr;
  const Imgloc at{point.x + w->win->box.first.x, point.y + w->win->box.first.y};
  for (Gvrwin* m : group->members)
    if (m && m->win && box_contains_point(m->win->box, at)) return m;
  return nullptr;
}

void panel_drag_swap(Gvrwin* w, const Imgloc& start) {
  if (!w || !w->gc) return;
  SwapDrag record{start};
  Imgloc point = start;
  if (vgi_drag(w, w->gc, &point, swapDragMotion, &record, 0, SK_MoveCursor) != 0) return;
  Gvrwin* other = panel_window_at_point(w, record.end);
  if (!other || other == w) return;
  // Both states are read before anything changes, because the first takeView already alters the
  // window that theirs describes.
  const Shown mine = shownIn(w), theirs = shownIn(other);
  image_services().mExchangeItems(w, other);
  takeView(other, mine);
  takeView(w, theirs);
}

void panel_sync_group_view(Gvrwin* w, int code, int dx, int dy) {
  if (!w || !w->gc) return;
  WindowGroup* group = w->mGetGroup();
  if (!group) return;
  const Crdloc centre = view_centre(w->gc);
  const Crdscale size = view_pixel_size(w->gc);
  // Runs over a copy of the list, so a change to the group's members during the calls below cannot
  // upset the loop.
  for (Gvrwin* m : std::vector<Gvrwin*>(group->members)) {
    if (!m || m == w || !gvrwin_slot_item(m)) continue;
    if (!panel_has_image_view(m)) panel_reset_image_view(m);
    if (!panel_has_image_view(m) || !m->gc || m->gc->view.image.width <= 0) continue;
    Crdloc c;
    // A move shifts the member's own centre, so members looking at different places keep their
    // distance: 100 with dx 5 becomes 105. The other codes start from w's centre and add the
    // offset for the pair.
    if (code == VIEW_FOLLOW_MOVE) {
      c = view_centre(m->gc);
      c.x += float(dx);
      c.y += float(dy);
    } else {
      const Crdloc offset = gel_position_offset(w, m, centre);
      c = {centre.x + offset.x, centre.y + offset.y};
    }
    // For this one code the member keeps its own pixel size; otherwise it takes w's.
    const Crdscale s = code == VIEW_ALL_AT_CURSOR ? view_pixel_size(m->gc) : size;
    panel_set_view_or_fit(m->gc, s, c, panel_slot_aspect(m));
    panel_redisplay(m);
  }
}

// ---- the location picture ----

void panel_show_location(Gvrwin* w) {
  if (!w || !w->gc) return;
  w->mSetDrawHandler(panel_location_draw_handler, nullptr, 0, int(w->mDrawHandlers().size()), true);
  panel_draw_location(w);
}

int panel_location_draw_handler(PanelEvent* e, HandlerEntry* /*entry*/) {
  if (!e->window || !e->window->gc) return 0;
  // A partial exposure does not redraw the picture; it has to cover the whole drawable box.
  if (e->type == PE_REDRAW ||
      (e->type == PE_EXPOSE && box_equal(e->region, e->window->gc->drawable_box)))
    panel_draw_location(e->window);
  return 0;
}

void panel_draw_location(Gvrwin* w) {
  vgc* g = w ? w->gc : nullptr;
  if (!g || g->view.image.width <= 0 || g->view.window.width <= 0) return;
  const crd_system &im = g->view.image, &win = g->view.window;
  Crdbox image, window;
  crd_box_to_real_edges(&image, {{0, 0}, {im.width - 1, im.height - 1}}, im);
  crd_box_to_real_edges(&window, {{0, 0}, {win.width - 1, win.height - 1}}, win);
  const double cx = (window.first.x + window.last.x) / 2.0, cy = (window.first.y + window.last.y) / 2.0;
  const double dx = cx - (image.first.x + image.last.x) / 2.0;
  const double dy = cy - (image.first.y + image.last.y) / 2.0;
  const double iw = image.last.x - image.first.x, ih = image.last.y - image.first.y;
  const double ww = window.last.x - window.first.x, wh = window.last.y - window.first.y;
  // The tightest ratio, capped at 1 so that a small image is not enlarged, times two thirds to
  // leave a margin. With x edges 0 to 400 for the image and 100 to 200 for the window, and the
  // width deciding, f is 0.25 * 0.66667, about 0.167.
  const double f = std::min({ww / iw, wh / ih, 1.0}) * 0.66667;
  // Shifts a box by dx and dy, which centres the image in the window, then shrinks it towards that
  // centre. In the same case cx is 150 and dx is -50, so the image spans about 117 to 183 and the
  // window 133 to 150, its right edge on the image's middle.
  auto place = [&](const Crdbox& b) {
    return Crdbox{{float(cx + (b.first.x + dx - cx) * f), float(cy + (b.first.y + dy - cy) * f)},
                  {float(cx + (b.last.x + dx - cx) * f), float(cy + (b.last.y + dy - cy) * f)}};
  };
  const vgc_color old = vgi_set_color(g, TAG_BLUE_OVLY);
  vgi_world_rect_r(g, place(image));
  vgi_set_color(g, TAG_GREEN_OVLY);
  vgi_world_rect_r(g, place(window));
  vgi_restore_color(g, old);
}
