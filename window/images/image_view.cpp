#include "window/images/image_view.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/input.h"
#include "platform/window.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/images/image_display.h"
#include "window/images/image_panels.h"
#include "window/images/interactive_drawing.h"
#include "window/images/rgb_mapper.h"
#include "window/services/image_services.h"
#include "window/services/viewing_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// What the document window's scroll handler needs to find its image window
// and the thumb positions of a drag in progress.
struct ScrollRecord {
  Gvrwin* window;
  int32_t before, after;
};

// Registered on first use as well, so that windows asking for the image
// view's drawing before any view was set up get it.
const bool g_registered = (g_image_draw_handler = panel_image_view_handler, true);

bool isRgb(const vgc* g) { return g && g->kind == VGC_WINDOW_RGB; }

// World units (tenths of a millimetre) in an inch.
constexpr double kWorldPerInch = 254.0;
// The strips that erase a rectangle's frame reach this many image pixels to
// both sides of an edge.
constexpr int kOutlineStrip = 2;

gfxwin* nativeOf(const vgc* g) { return vgc_native_window(g); }

Gvrwin* ownerOf(const vgc* g) {
  gfxwin* n = nativeOf(g);
  return n ? n->owner : nullptr;
}


// A view operation runs once per colour channel of a colour window; a
// context without channels is its own only channel.
void forEachChannel(vgc* g, const std::function<void(vgc*)>& op) {
  ImageServices& s = image_services();
  const int n = isRgb(g) ? s.mChannelCount(g) : 0;
  if (n <= 0) {
    op(g);
    return;
  }
  for (int c = 0; c < n; ++c)
    if (s.mSelectChannel(g, c)) {
      op(g);
      s.mSaveChannel(g, c);
    }
}

bool movedMoreThanAPixel(const Crdloc& a, const Crdloc& b, const Crdscale& size) {
  return std::fabs(a.x - b.x) > size.x || std::fabs(a.y - b.y) > size.y;
}

// Whether the whole image shows across the window in one direction. Its
// scroll bar then has nothing to bring into view: the pan limits still let
// 7.5 % of the window show beyond the image, but an arrow that moved the
// picture there would only cut a part of it off.
bool wholeImageShows(const vgc* g, bool horizontal) {
  const crd_system& im = g->view.image;
  Crdbox e;
  crd_box_to_real_edges(&e, {{0, 0}, {im.width - 1, im.height - 1}}, im);
  const Crdloc c = view_centre(g);
  const Crdscale s = view_pixel_size(g);
  const double half = 0.5 * (horizontal ? g->view.window.width * double(s.x) : g->view.window.height * double(s.y));
  const double low = horizontal ? std::min(e.first.x, e.last.x) : std::min(e.first.y, e.last.y);
  const double high = horizontal ? std::max(e.first.x, e.last.x) : std::max(e.first.y, e.last.y);
  const double at = horizontal ? c.x : c.y;
  // Half a window pixel for the rounding of a fitted view.
  const double slack = 0.5 * double(horizontal ? s.x : s.y);
  return at - half <= low + slack && at + half >= high - slack;
}


// The whole image out to its pixel edges, with a margin of half a percent
// of its extent on every side.
constexpr float kFitMargin = 0.005f;

int fitOne(vgc* g, int flag, double aspect) {
  const crd_system& im = g->view.image;
  Crdbox e;
  crd_box_to_real_edges(&e, {{0, 0}, {im.width - 1, im.height - 1}}, im);
  const float mx = kFitMargin * (e.last.x - e.first.x), my = kFitMargin * (e.last.y - e.first.y);
  e.first.x -= mx;
  e.last.x += mx;
  e.first.y -= my;
  e.last.y += my;
  if (vgi_fit_rect(g, e, flag, aspect) != 0) {
    dbg_printf("Error mapping image.\n");
    return -1;
  }
  return 0;
}

// The aspect (y scale over x scale) of a context's view; 1 for a view
// without a scale.
double viewAspect(const vgc* g) {
  const float sx = g->view.window.size_x, sy = g->view.window.size_y;
  return sx > 0 && sy > 0 ? double(sy) / sx : 1.0;
}

HandlerEntry* findScrollHandler(Gvrwin* doc, const Gvrwin* w) {
  if (!doc) return nullptr;
  for (HandlerEntry* e : doc->mEventHandlers())
    if (e->callback == panel_scroll_handler && e->owner &&
        static_cast<ScrollRecord*>(e->owner)->window == w)
      return e;
  return nullptr;
}

void dropScrollHandler(Gvrwin* w) {
  Gvrwin* doc = gvrwin_document_window(w);
  HandlerEntry* e = findScrollHandler(doc, w);
  if (!e) return;
  auto* record = static_cast<ScrollRecord*>(e->owner);
  // A plain removal sends no notice, so the record goes here.
  doc->mRemoveEventHandler(panel_scroll_handler, record);
  delete record;
}

// The document window's handler outlives image windows that a retiling
// deleted without taking their view down; it only serves windows that are
// still below it.
bool stillBelow(const Gvrwin* doc, const Gvrwin* w) {
  if (!doc || !doc->win || !w) return false;
  std::vector<Gvrwin*> list;
  gfx_collect_descendants(&list, doc->win);
  return std::find(list.begin(), list.end(), w) != list.end();
}

bool partialExpose(const PanelEvent* e, const vgc* g) { return !box_equal(e->region, g->drawable_box); }

void recomputeDrawable(vgc* g) {
  crd_box_to_real_edges(&g->world_box, g->drawable_box, g->view.window);
  if (!g->device) return;
  const float sx = g->view.window.size_x, sy = g->view.window.size_y;
  g->points_per_world_x = sx ? 72.0f / (g->device->dpi_x * sx) : 0;
  g->points_per_world_y = sy ? 72.0f / (g->device->dpi_y * sy) : 0;
  vgi_set_line_width_scaled(g, 1);
}

}  // namespace

Crdloc view_centre(const vgc* g) {
  Crdloc c;
  crd_center(&c, g->view.window);
  return c;
}

Crdscale view_pixel_size(const vgc* g) { return {g->view.window.size_x, g->view.window.size_y}; }

double panel_slot_aspect(const Gvrwin* w) {
  double a = image_services().mSlotAspect(w);
  return std::isfinite(a) && a > 0 ? a : 1;
}

void panel_set_view_or_fit(vgc* g, const Crdscale& size, const Crdloc& centre, double aspect, int flag) {
  if (vgi_set_scale_center(g, size, centre, flag) != 0) vgi_fit_image(g, 1, aspect);
}


// ---- set-up and removal ----

int panel_image_scale(const Gvrwin* w, crd_system* out) {
  *out = crd_system{};
  out->size_x = out->size_y = out->inverse_x = out->inverse_y = 0;
  ImageHeader h;
  Wsitem* item = gvrwin_slot_item(w);
  if (!item || !image_services().mItemHeader(item, &h) || h.width <= 0 || h.height <= 0)
    return -1;
  // A header without a physical extent still gets a usable grid: one real
  // unit per pixel.
  out->size_x = h.physical_width > 0 ? 100.0f * h.physical_width / float(h.width) : 1.0f;
  out->size_y = h.physical_height > 0 ? 100.0f * h.physical_height / float(h.height) : 1.0f;
  out->origin_x = 0.5f * out->size_x;
  out->origin_y = 0.5f * out->size_y;
  out->reference_x = out->reference_y = 0;
  out->width = h.width;
  out->height = h.height;
  crd_update_inverse(out);
  return 0;
}

bool panel_has_image_view(const Gvrwin* w) {
  return w && const_cast<Gvrwin*>(w)->mFindDrawHandler(panel_image_view_handler, nullptr);
}

void vgi_set_image_system(vgc* g, const crd_system& image) {
  // Tables made for another image would index past the new one's rows.
  crd_view_free_tables(&g->view);
  g->view.image = image;
}

vgc* panel_setup_image_view(Gvrwin* w) {
  if (!w || !w->gc) return nullptr;
  (void)g_registered;
  g_image_draw_handler = panel_image_view_handler;
  crd_system image;
  if (panel_image_scale(w, &image) != 0) return nullptr;
  vgc* g = w->gc;
  vgi_set_image_system(g, image);
  if (!panel_has_image_view(w))
    w->mSetDrawHandler(panel_image_view_handler, nullptr, 0, int(w->mDrawHandlers().size()), true);
  uint32_t doc_flags = 0;
  Gvrwin* doc = gvrwin_document_window(w, &doc_flags);
  if (doc && (!doc->win || gfx_scrollbars_shown(doc->win)) && (w->mTypeFlags() & WTF_TILE) &&
      (doc_flags & WTF_SCROLLBARS) && !findScrollHandler(doc, w))
    doc->mPushEventHandler(panel_scroll_handler, new ScrollRecord{w, 0, 0}, 0);
  image_services().mViewAttached(w);
  return g;
}

void panel_reset_image_view(Gvrwin* w) {
  vgc* g = panel_setup_image_view(w);
  if (!g) return;
  if (isRgb(g)) vgi_set_rgb_current_channel(g, w->current_slot);
  vgi_fit_image(g, 1, panel_slot_aspect(w));
}

void panel_init_image_view(Gvrwin* w) {
  panel_reset_image_view(w);
  panel_redisplay(w);
}

void panel_remove_image_view(Gvrwin* w) {
  if (!w) return;
  while (panel_has_image_view(w))
    if (!w->mPopDrawHandler()) break;
  dropScrollHandler(w);
  if (w->gc) {
    crd_view_free_tables(&w->gc->view);
    vgi_free_view_history(w->gc);
  }
}

void vgi_update_transform(vgc* g) {
  const int width = g->view.window.width, height = g->view.window.height;
  g->pixel_width = width;
  g->pixel_height = height;
  g->drawable_box = {{0, 0}, {width - 1, height - 1}};
  g->current_x = 0;
  g->current_y = height - 1;
  vgi_free_vgc_cache(g);
  // The store goes with the old size; the next drawing makes it anew, and
  // an expose before that draws the image rather than an empty store.
  dsp_resize(g);
  recomputeDrawable(g);
  vgi_set_clip(g, nullptr);
}

void vgi_fit_image_transform(const crd_view& view, const Imgres& new_size, Crdscale* size,
                             Crdloc* centre) {
  crd_center(centre, view.window);
  const double nw = new_size.x, nh = new_size.y;
  if (!(nw > 0) || !(nh > 0)) {
    *size = {view.window.size_x, view.window.size_y};
    return;
  }
  // What the window shows of the image, between the centres of its outer
  // window pixels, must still show in the new size.
  const Imgbox& range = view.visible_window;
  const double shown_w = std::fabs(double(crd_pixel_to_real_x(range.last.x, view.window)) -
                                   crd_pixel_to_real_x(range.first.x, view.window));
  const double shown_h = std::fabs(double(crd_pixel_to_real_y(range.last.y, view.window)) -
                                   crd_pixel_to_real_y(range.first.y, view.window));
  const double m = std::max(shown_w / nw, shown_h / nh);
  const double r = std::min(view.window.width / nw, view.window.height / nh);
  if (m > r * view.window.size_x)
    *size = {float(m), float(m)};
  else
    *size = {float(r * view.window.size_x), float(r * view.window.size_y)};
}

void vgi_set_view_pixel_size(vgc* g, const Imgres& size) {
  if (!g) return;
  g->view.window.width = size.x;
  g->view.window.height = size.y;
  vgi_update_transform(g);
}

// ---- view operations ----

int vgi_set_transform(vgc* g, const crd_system* image, const crd_system* window, int flag) {
  if (!g) return -1;
  crd_view_free_tables(&g->view);
  if (crd_view_setup(&g->view, image, window) != 0) return -1;
  if (flag) vgi_push_view(g, g->view);
  recomputeDrawable(g);
  return 0;
}

int vgi_set_scale_center(vgc* g, const Crdscale& size, const Crdloc& centre, int flag) {
  if (!g || !(size.x > 0) || !(size.y > 0) || !std::isfinite(size.x) || !std::isfinite(size.y))
    return -1;
  crd_system win = g->view.window;
  win.size_x = size.x;
  win.size_y = size.y;
  win.reference_x = win.reference_y = 0;
  win.origin_x = centre.x - float(win.width - 1) * size.x / 2;
  win.origin_y = centre.y - float(win.height - 1) * size.y / 2;
  return vgi_set_transform(g, nullptr, &win, flag);
}

int vgi_fit_rect(vgc* g, const Crdbox& rect, int flag, double aspect) {
  // A minimised window has no pixels to divide the rectangle over.
  if (!g || g->view.window.width <= 0 || g->view.window.height <= 0) return -1;
  if (!(aspect > 0)) aspect = 1;
  const double rw = std::fabs(rect.last.x - rect.first.x), rh = std::fabs(rect.last.y - rect.first.y);
  double sx = rw / g->view.window.width, sy = rh / g->view.window.height;
  if (sx * aspect >= sy)
    sy = sx * aspect;
  else
    sx = sy / aspect;
  const Crdloc centre{(rect.first.x + rect.last.x) / 2, (rect.first.y + rect.last.y) / 2};
  return vgi_set_scale_center(g, {float(sx), float(sy)}, centre, flag);
}

int vgi_fit_image(vgc* g, int flag, double aspect) {
  if (!g) return -1;
  // A colour window fits its channels; one with neither a channel view nor
  // a current channel has only its single view to fit.
  if (isRgb(g)) {
    std::vector<int> mapped;
    vgi_rgb_active_channels(g, &mapped, RGB_COMBINATION_ALL);
    const int current = vgi_get_rgb_mapper(g)->current_channel;
    if (!mapped.empty() || (current >= RGB_CHANNEL_RED && current <= RGB_CHANNEL_BLUE)) {
      if (vgi_fit_rgb(g) == 0) return 0;
      dbg_printf("Error mapping image.\n");
      return -1;
    }
  }
  return fitOne(g, flag, aspect);
}

int vgi_resize_single(vgc* g, const Imgres& size) {
  if (!g || size.x <= 0 || size.y <= 0) return 0;
  if (g->view.image.width <= 0 || g->view.image.height <= 0) {
    // Nothing shown yet: only the drawable takes the new size.
    vgi_set_view_pixel_size(g, size);
    return 0;
  }
  const double aspect = viewAspect(g);
  Crdscale scale;
  Crdloc centre;
  vgi_fit_image_transform(g->view, size, &scale, &centre);
  vgi_set_view_pixel_size(g, size);
  if (vgi_set_scale_center(g, scale, centre, 0) != 0) vgi_fit_image(g, 0, aspect);
  return 0;
}

int vgi_resize(vgc* g, const Imgres& size) {
  if (!g || size.x <= 0 || size.y <= 0) return 0;
  if (isRgb(g))
    vgi_resize_rgb(g, size);
  else
    vgi_resize_single(g, size);
  vgi_invalidate_rect_no_erase(g, CWindowRect(g->drawable_box, true));
  return 0;
}

int vgi_copy_single_mapping(vgc* destination, vgc* source, const CWindowRect* box) {
  if (!destination || !source) return -1;
  const int wd = destination->view.window.width, hd = destination->view.window.height;
  const CWindowRect full(hd - 1, 0, wd - 1, 0);
  const CWindowRect b = (box ? *box : full).mNormalized();
  const Imgres size{b.m_right - b.m_left + 1, b.m_top - b.m_bottom + 1};
  const double aspect = viewAspect(source);
  Crdscale scale;
  Crdloc centre;
  vgi_fit_image_transform(source->view, size, &scale, &centre);
  vgi_set_image_system(destination, source->view.image);
  // The box's centre shows the source's centre.
  centre.x += float(((full.m_left + full.m_right) / 2.0 - (b.m_left + b.m_right) / 2.0) * scale.x);
  centre.y += float(((full.m_bottom + full.m_top) / 2.0 - (b.m_bottom + b.m_top) / 2.0) * scale.y);
  if (vgi_set_scale_center(destination, scale, centre, 0) != 0) vgi_fit_image(destination, 0, aspect);
  return 0;
}

int vgi_copy_mapping(vgc* destination, vgc* source, const CWindowRect* box) {
  if (!destination || !source) return -1;
  // Channel by channel only where the destination keeps channels too; a
  // bitmap or a plain page takes the source's current view.
  if ((source->kind == VGC_WINDOW_RGB || source->kind == VGC_PRINTER_RGB) && vgi_get_rgb_mapper(destination))
    return vgi_copy_rgb_mapping(destination, source, box);
  return vgi_copy_single_mapping(destination, source, box);
}

int vgi_map_image_to_rect(vgc* source, vgc* destination, int top, int left, int right, int bottom) {
  if (!source || !destination) return -1;
  vgi_reset_view(destination);
  const int W = destination->view.window.width, H = destination->view.window.height;
  const int nx = right - left + 1, ny = top - bottom + 1;
  // An empty box or destination has no pixels to divide the image over.
  if (W <= 0 || H <= 0 || nx <= 0 || ny <= 0) return -1;
  vgi_set_image_system(destination, source->view.image);
  const crd_system& im = destination->view.image;
  const double iw = double(im.width) * im.size_x, ih = double(im.height) * im.size_y;
  const double s = std::max(iw / nx, ih / ny);
  // The image's centre on the box's own centre: whole-pixel halves of the
  // box and of the destination would move the image by up to a pixel and
  // cut its edge off in a box that it fills.
  Crdbox edges;
  crd_box_to_real_edges(&edges, {{0, 0}, {im.width - 1, im.height - 1}}, im);
  const double ix = (double(edges.first.x) + edges.last.x) / 2, iy = (double(edges.first.y) + edges.last.y) / 2;
  const double px = (left + right) / 2.0, py = (bottom + top) / 2.0;
  const Crdloc centre{float(ix + ((W - 1) / 2.0 - px) * s), float(iy + ((H - 1) / 2.0 - py) * s)};
  return vgi_set_scale_center(destination, {float(s), float(s)}, centre, 1);
}

double vgi_magnification(const vgc* g) {
  if (!g) return 1.0;
  const crd_view& v = g->view;
  const int window_columns = v.visible_window.last.x - v.visible_window.first.x + 1;
  const int image_columns = v.visible_image.last.x - v.visible_image.first.x + 1;
  const double world = double(image_columns) * v.image.size_x;
  // A view that shows no image column has no magnification to speak of.
  if (window_columns <= 0 || image_columns <= 0 || !(world > 0)) return 1.0;
  const double dpi = g->device && g->device->dpi_x > 0 ? g->device->dpi_x : 1.0;
  return window_columns * (kWorldPerInch / dpi) / world;
}

void vgi_invalidate_rect(vgc* g, const CWindowRect& rect) {
  // The platform never erases before a paint: the image view paints every
  // pixel of what it is asked to, so both kinds of marking are one here.
  vgi_invalidate_rect_no_erase(g, rect);
}

void vgi_invalidate_rect_no_erase(vgc* g, const CWindowRect& rect) {
  // An image window's context reaches its native window through its device.
  gfxwin* n = nativeOf(g);
  if (!n || !n->handle || !g->device) return;
  const plat::Rect r = dsp_device_rect(g->device, rect.mToBox());
  plat::invalidate(n->handle, &r);
}

void vgi_invalidate_image_rect(vgc* g, const CImageRect& rect) {
  if (!nativeOf(g)) return;
  CWindowRect r(rect, g->view);
  r.mExpandToPixelEdges(g->view);
  vgi_invalidate_rect(g, r);
}

void vgi_invalidate_image_rect_outline(vgc* g, const CImageRect& r) {
  if (!g) return;
  constexpr int k = kOutlineStrip;
  vgi_invalidate_image_rect(g, CImageRect(r.m_top + k, r.m_left - k, r.m_left + k, r.m_bottom - k));
  vgi_invalidate_image_rect(g, CImageRect(r.m_top + k, r.m_left - k, r.m_right + k, r.m_top - k));
  vgi_invalidate_image_rect(g, CImageRect(r.m_top + k, r.m_right - k, r.m_right + k, r.m_bottom - k));
  vgi_invalidate_image_rect(g, CImageRect(r.m_bottom + k, r.m_left - k, r.m_right + k, r.m_bottom - k));
}

// ---- the ring of previous views ----

void vgi_push_view(vgc* g, const crd_view& view) {
  Gvrwin* w = ownerOf(g);
  if (!w) return;
  Crdloc c;
  crd_center(&c, view.window);
  const auto put = [&](float* e) {
    e[0] = c.x;
    e[1] = c.y;
    e[2] = view.window.size_x;
    e[3] = view.window.size_y;
  };
  if (w->view_history_pos < 0) {
    // Until the ring has gone round once, going back past the first view
    // finds that view again.
    for (auto& e : w->view_history) put(e);
    w->view_history_pos = 0;
  }
  put(w->view_history[w->view_history_pos]);
  w->view_history_pos = (w->view_history_pos + 1) % VIEW_RING_SIZE;
}

void vgi_free_view_history(vgc* g) {
  Gvrwin* w = ownerOf(g);
  if (!w) return;
  for (auto& e : w->view_history) std::fill(e, e + 4, 0.0f);
  w->view_history_pos = -1;
}

int vgi_undo_view(vgc* g) {
  if (!g) return -1;
  const double aspect = viewAspect(g);
  Gvrwin* w = ownerOf(g);
  if (w && w->view_history_pos >= 0) {
    // The newest entry is the view on show; the one before it is the view
    // to go back to.
    const int n = VIEW_RING_SIZE;
    w->view_history_pos = (w->view_history_pos + n - 1) % n;
    const float* e = w->view_history[(w->view_history_pos + n - 1) % n];
    if (vgi_set_scale_center(g, {e[2], e[3]}, {e[0], e[1]}, 0) == 0) return 0;
  }
  vgi_fit_image(g, 0, aspect);
  return 0;
}

// ---- zoom and pan ----

bool checkZoomLimit(Gvrwin* w, bool zoom_in) {
  if (!w || !w->gc) return true;
  const crd_view& v = w->gc->view;
  const int image_columns = v.visible_image.last.x - v.visible_image.first.x + 1;
  const int image_rows = v.visible_image.last.y - v.visible_image.first.y + 1;
  const int window_columns = v.visible_window.last.x - v.visible_window.first.x + 1;
  const int window_rows = v.visible_window.last.y - v.visible_window.first.y + 1;
  if (zoom_in) {
    if ((image_columns < 5 && window_columns > v.window.width / 2 + 1) ||
        (image_rows < 5 && window_rows > v.window.height / 2 + 1)) {
      skel_error_msg("At zoom-in limit.");
      return true;
    }
    return false;
  }
  if ((window_columns < 10 && image_columns > v.image.width / 2 + 1) ||
      (window_rows < 10 && image_rows > v.image.height / 2 + 1)) {
    skel_error_msg("At zoom-out limit.");
    return true;
  }
  return false;
}

void panel_zoom(Gvrwin* w, int code, const Imgloc& point, int origin) {
  if (!w) return;
  if (!panel_has_image_view(w) || !w->gc) {
    panel_init_image_view(w);
    return;
  }
  vgc* g = w->gc;
  const float percent = image_services().mPercentZoom();
  const double factor = percent >= 1 && percent <= 100 ? 1 + percent / 100.0 : 1.5;
  bool zoom_step = false;
  switch (code) {
    case VIEW_ZOOM_IN:
    case VIEW_ZOOM_OUT: zoom_step = !checkZoomLimit(w, code == VIEW_ZOOM_IN); break;
    case VIEW_CENTRE:
    case VIEW_CENTRE_AT:
    case VIEW_REFRESH: break;
    default: panel_init_image_view(w); return;
  }
  // Each colour channel zooms about the point in its own view.
  forEachChannel(g, [&](vgc* c) {
    const Crdloc old = view_centre(c);
    Crdloc centre = old;
    Crdscale size = view_pixel_size(c);
    const Crdloc at = crd_pixel_to_real(point, c->view.window);
    switch (code) {
      case VIEW_ZOOM_IN:
      case VIEW_ZOOM_OUT:
        if (origin == VIEW_ORIGIN_MOUSE) centre = at;
        if (zoom_step)
          size = code == VIEW_ZOOM_IN ? Crdscale{float(size.x / factor), float(size.y / factor)}
                                      : Crdscale{float(size.x * factor), float(size.y * factor)};
        break;
      case VIEW_CENTRE:
      case VIEW_CENTRE_AT: {
        centre = at;
        // The user's centring moves the view no further than a pan could:
        // repeated at the window's edge it would walk off the image.
        if (origin != VIEW_ORIGIN_PROGRAM) {
          CRealRect limits;
          panel_pan_limits(&limits, c);
          rrect_clamp_point(limits, &centre);
        }
        break;
      }
      default: break;
    }
    if (zoom_step || movedMoreThanAPixel(centre, old, size))
      if (vgi_set_scale_center(c, size, centre, 1) != 0 && !isRgb(c)) vgi_fit_image(c, 1, panel_slot_aspect(w));
  });
  panel_redisplay(w);
  if (origin == VIEW_ORIGIN_MOUSE) {
    const Imgloc p = crd_real_to_pixel(view_centre(g), g->view.window);
    vgi_warp_cursor_pixel(g, p.x, p.y);
  }
}

void Gvrwin::mCenterViewOn(const Crdloc& point) {
  if (!gc) return;
  panel_zoom(this, VIEW_CENTRE_AT, crd_real_to_pixel(point, gc->view.window), VIEW_ORIGIN_PROGRAM);
}

void panel_zoom_preset(Gvrwin* w, int k) {
  if (!w) return;
  if (!panel_has_image_view(w) || !w->gc) {
    panel_init_image_view(w);
    return;
  }
  vgc* g = w->gc;
  const crd_system& im = g->view.image;
  const double width = im.width * double(im.size_x), height = im.height * double(im.size_y);
  const int j = ((k - 1) % 9 + 9) % 9;
  const Crdloc centre{float(((j % 3) / 3.0 + 1 / 6.0) * width), float(((j / 3) / 3.0 + 1 / 6.0) * height)};
  const double s = 0.37 * std::max(width / std::max(1, g->view.window.width),
                                    height / std::max(1, g->view.window.height));
  panel_set_view_or_fit(g, {float(s), float(s)}, centre, panel_slot_aspect(w), 1);
  panel_redisplay(w);
}

void panel_pan_limits(CRealRect* out, const vgc* g) {
  const crd_system& im = g->view.image;
  Crdbox e;
  crd_box_to_real_edges(&e, {{0, 0}, {im.width - 1, im.height - 1}}, im);
  const float mx = 0.425f * g->view.window.width * g->view.window.size_x;
  const float my = 0.425f * g->view.window.height * g->view.window.size_y;
  CRealRect r(e.last.y - my, e.first.x + mx, e.last.x - mx, e.first.y + my);
  Crdloc c;
  crd_center(&c, im);
  if (r.m_left > r.m_right) r.m_left = r.m_right = c.x;
  if (r.m_bottom > r.m_top) r.m_bottom = r.m_top = c.y;
  *out = r;
}

void rrect_clamp_point(const CRealRect& rect, Crdloc* point) {
  const CRealRect r = rect.mNormalized();
  point->x = std::clamp(point->x, r.m_left, r.m_right);
  point->y = std::clamp(point->y, r.m_bottom, r.m_top);
}

void panel_move_view(vgc* g, const Crdloc& centre, const Crdloc& old_centre, Gvrwin* w,
                     const Crdscale& size, int flag) {
  if (!g || !movedMoreThanAPixel(centre, old_centre, size)) return;
  panel_set_view_or_fit(g, size, centre, panel_slot_aspect(w), flag);
  panel_redisplay(w);
}

void panel_pan(Gvrwin* w, int code) {
  if (!w) return;
  if (!panel_has_image_view(w) || !w->gc) {
    panel_init_image_view(w);
    return;
  }
  double fraction;
  if (code >= VIEW_PAN_LEFT && code <= VIEW_PAN_DOWN) {
    fraction = 0.04;
  } else if (code >= VIEW_PAGE_LEFT && code <= VIEW_PAGE_DOWN) {
    const float percent = image_services().mPercentPan();
    fraction = percent >= 1 && percent <= 100 ? percent / 100.0 : 0.5;
  } else {
    panel_init_image_view(w);
    return;
  }
  vgc* g = w->gc;
  const Crdloc old = view_centre(g);
  const Crdscale size = view_pixel_size(g);
  const double step_x = fraction * g->view.window.width * size.x;
  const double step_y = fraction * g->view.window.height * size.y;
  Crdloc centre = old;
  const int direction = (code - VIEW_PAN_LEFT) % (VIEW_PAGE_LEFT - VIEW_PAN_LEFT);
  switch (direction) {
    case 0: centre.x -= float(step_x); break;
    case 1: centre.x += float(step_x); break;
    case 2: centre.y += float(step_y); break;
    default: centre.y -= float(step_y); break;
  }
  CRealRect limits;
  panel_pan_limits(&limits, g);
  rrect_clamp_point(limits, &centre);
  if (direction < 2)
    centre.y = old.y;
  else
    centre.x = old.x;
  panel_move_view(g, centre, old, w, size, 1);
}

void panel_zoom_to_box(Gvrwin* w, const Imgbox& box) {
  if (!w || !w->gc || checkZoomLimit(w, true)) return;
  vgc* g = w->gc;
  Crdbox rect;
  crd_box_to_real(&rect, box, g->view.window);
  if (vgi_fit_rect(g, rect, 1, panel_slot_aspect(w)) != 0 && !isRgb(g)) vgi_fit_image(g, 1, panel_slot_aspect(w));
}

void panel_zoom_to_box_rgb(Gvrwin* w, const Imgbox& box) {
  if (!w || !w->gc) return;
  forEachChannel(w->gc, [&](vgc*) { panel_zoom_to_box(w, box); });
  panel_redisplay(w);
}

int panel_zoom_box_tool(Gvrwin* w, const Imgloc& start) {
  if (!w) return -1;
  if (!panel_has_image_view(w) || !w->gc) {
    panel_init_image_view(w);
    return 0;
  }
  vgc* g = w->gc;
  // The band is taken back from the window's pixels, so the picture must be
  // on the window before the band is drawn over it.
  if (vgi_no_backing_store(g)) skel_redraw(w, g, &g->drawable_box);
  Imgbox box;
  const int r = vgi_rubber_band_box(w, g, &box, start, 0);
  if (r == -2) {
    panel_init_image_view(w);
    return 0;
  }
  if (r != 0) return -1;
  if (isRgb(g)) {
    panel_zoom_to_box_rgb(w, box);
  } else {
    panel_zoom_to_box(w, box);
    panel_redisplay(w);
  }
  return 0;
}

void panel_previous_view(Gvrwin* w) {
  if (!w || !w->gc) return;
  vgi_undo_view(w->gc);
  panel_redisplay(w);
}

// ---- scroll bars ----

void panel_update_scrollbars(vgc* g, Gvrwin* w) {
  if (!g || !w || !(w->mTypeFlags() & WTF_TILE) || w->keep_scrollbars) return;
  uint32_t doc_flags = 0;
  Gvrwin* doc = gvrwin_document_window(w, &doc_flags);
  if (!doc || !doc->win || !gfx_scrollbars_shown(doc->win) || !(doc_flags & WTF_SCROLLBARS)) return;
  if (g->view.image.width <= 0 || g->view.image.height <= 0) return;
  CRealRect limits;
  panel_pan_limits(&limits, g);
  const Crdloc c = view_centre(g);
  const double vertical = limits.m_top - limits.m_bottom;
  const double horizontal = limits.m_right - limits.m_left;
  if (vertical < 1 || wholeImageShows(g, false))
    gvrwin_set_scrollbars(doc, 1, 0, 0, 0, 0);
  else
    gvrwin_set_scrollbars(doc, 1, 0, int(std::rint((limits.m_top - c.y) * VIEW_SCROLL_RANGE / vertical)),
                          VIEW_SCROLL_RANGE, 0);
  if (horizontal < 1 || wholeImageShows(g, true))
    gvrwin_set_scrollbars(doc, 2, 0, 0, 0, 0);
  else
    gvrwin_set_scrollbars(doc, 2, 0, int(std::rint((c.x - limits.m_left) * VIEW_SCROLL_RANGE / horizontal)),
                          VIEW_SCROLL_RANGE, 0);
}

int panel_scroll_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* record = static_cast<ScrollRecord*>(entry->owner);
  if (e->type == PE_REMOVED) {
    delete record;
    entry->owner = nullptr;
    return HANDLER_GO_ON;
  }
  if (e->type != PE_SCROLL || !record) return HANDLER_GO_ON;
  Gvrwin* w = record->window;
  if (!stillBelow(e->window, w) || !w->gc) return HANDLER_GO_ON;
  vgc* g = w->gc;
  if (g->view.image.width <= 0) return HANDLER_GO_ON;
  const bool horizontal = (e->scroll_bar & SCROLL_BAR_HORIZONTAL) != 0;
  const bool dragging = (e->scroll_bar & SCROLL_BAR_DRAGGING) != 0;
  const bool released = (e->scroll_bar & SCROLL_BAR_ENDED) != 0;
  if (wholeImageShows(g, horizontal)) return 0;
  const bool imitate = image_services().mAutoImitateZoom();
  const Crdloc old = view_centre(g);
  const Crdscale size = view_pixel_size(g);
  const double extent_x = g->view.window.width * double(size.x);
  const double extent_y = g->view.window.height * double(size.y);
  CRealRect limits;
  panel_pan_limits(&limits, g);
  Crdloc centre = old;
  bool follow = false;
  switch (e->scroll_kind) {
    case SCROLL_LINE_BACK:
    case SCROLL_LINE_ON: {
      if (dragging) {
        if (vgi_no_backing_store(g)) skel_redraw(w, g, &g->drawable_box);
        record->before = e->scroll_before;
        record->after = e->scroll_after;
        return 0;
      }
      if (released) {
        vgi_push_view(g, g->view);
        if (imitate) panel_sync_group_view(w, 0, 0, 0);
        return 0;
      }
      const bool back = e->scroll_kind == SCROLL_LINE_BACK;
      if (horizontal) {
        const float step = float(0.04 * extent_x);
        centre.x = back ? std::max(old.x - step, limits.m_left) : std::min(old.x + step, limits.m_right);
      } else {
        const float step = float(0.04 * extent_y);
        centre.y = back ? std::min(old.y + step, limits.m_top) : std::max(old.y - step, limits.m_bottom);
      }
      if (movedMoreThanAPixel(centre, old, size)) {
        rrect_clamp_point(limits, &centre);
        panel_move_view(g, centre, old, w, size);
      }
      follow = true;
      break;
    }
    case SCROLL_PAGE_BACK:
    case SCROLL_PAGE_ON: {
      if (dragging || released) return 0;
      if (!panel_has_image_view(w)) {
        panel_init_image_view(w);
        return 0;
      }
      const float percent = image_services().mPercentPan();
      const double fraction = percent >= 1 && percent <= 100 ? percent / 100.0 : 0.5;
      const bool back = e->scroll_kind == SCROLL_PAGE_BACK;
      if (horizontal)
        centre.x += float(back ? -fraction * extent_x : fraction * extent_x);
      else
        centre.y += float(back ? fraction * extent_y : -fraction * extent_y);
      rrect_clamp_point(limits, &centre);
      if (horizontal)
        centre.y = old.y;
      else
        centre.x = old.x;
      panel_move_view(g, centre, old, w, size);
      break;
    }
    case SCROLL_SET: {
      const double span = horizontal ? limits.m_right - limits.m_left : limits.m_top - limits.m_bottom;
      const double move = double(e->scroll_after - e->scroll_before) * span / VIEW_SCROLL_RANGE;
      if (horizontal)
        centre.x += float(move);
      else
        centre.y -= float(move);
      rrect_clamp_point(limits, &centre);
      panel_move_view(g, centre, old, w, size);
      follow = true;
      break;
    }
    default: return 0;
  }
  if (follow && imitate) {
    const Crdloc now = view_centre(g);
    panel_sync_group_view(w, VIEW_FOLLOW_MOVE, int(now.x - old.x), int(now.y - old.y));
  }
  return 0;
}

// ---- drawing ----

int panel_image_view_handler(PanelEvent* e, HandlerEntry* /*entry*/) {
  Gvrwin* w = e->window;
  if (e->type == PE_REMOVED) {
    dropScrollHandler(w);
    return 0;
  }
  vgc* g = e->gc ? e->gc : w ? w->gc : nullptr;
  if (!w || !g) return 0;
  switch (e->type) {
    case PE_REDRAW:
      panel_update_output_box(w);
      vgi_display_image(w, g, &e->region, false, e->no_fill != 0);
      if (vgi_no_backing_store(g) && gvrwin_slot_item(w)) panel_draw_memory_notice(g);
      panel_update_scrollbars(g, w);
      panel_draw_image_label(w, g);
      return 0;
    case PE_EXPOSE:
      panel_image_display_error(w, g, &e->region);
      if (!partialExpose(e, g)) {
        panel_update_output_box(w);
        panel_update_scrollbars(g, w);
        panel_draw_image_label(w, g);
      }
      return 0;
    case PE_RESIZE:
      vgi_resize(g, {e->width, e->height});
      panel_update_output_box(w);
      panel_update_scrollbars(g, w);
      return 0;
    case PE_REDRAW_OVERLAY:
      panel_image_display_error(w, g, &e->region);
      panel_update_scrollbars(g, w);
      return HANDLER_POP_GO_ON;
    case PE_MOVED:
      panel_update_output_box(w);
      return 0;
  }
  return 0;
}

void panel_redisplay(Gvrwin* w) {
  if (!w || !w->gc || w->gc->pixel_width <= 0 || w->gc->pixel_height <= 0) return;
  vgi_busy_cursor();
  skel_redraw(w, w->gc, &w->gc->drawable_box);
  panel_update_scrollbars(w->gc, w);
  gfx_pop_cursor();
}
