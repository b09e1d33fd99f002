/*
 * Holds the drawing state of a vgc and turns shapes in window pixels, world units or image pixels
 * into calls on its device context. World and image calls convert their points and then use the
 * pixel primitives, which flip y and add the device origin. Attribute setters store the value in
 * the vgc first and then refresh the device's text colour, pen or brush from it, and most return
 * the old value for a later restore. With DSP_RESTORE_MODE set on the device, outlines are erased
 * from the backing bitmap and not drawn.
 */
#include "window/graphics/vgc.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/small_memory.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/images/rgb_mapper.h"
#include "window/services/samples_services.h"
#include "window/startup/module_state.h"

namespace {

// The allocation tag, handed over both when a vgc is allocated and when it or its buffer is freed.
const char* const kVgcTag = "HA";
// The drawing settings of the run.
struct VgcState {
  // When on, vgi_line clips to the drawable box before calling the device, and oversized ellipses,
  // arcs and pies are refused.
  bool sixteen_bit_limit = false;
};
VgcState g_vgc;
constexpr int kSixteenBitMax = 32767;

// Window y counts upwards and device y downwards, so y is subtracted from the origin while x is
// added.
plat::Point dev(const vgc* g, int x, int y) {
  return {x + g->device->ox, g->device->oy - y};
}

// The device points of n window points. Marks are polylines and polygons of
// a handful of points: those stay on the stack.
class DevicePoints {
 public:
  DevicePoints(const vgc* g, int n, const Imgloc* points) {
    // Sixteen points still use the local array; the seventeenth moves all of them to the vector.
    if (n > kLocal) {
      many_.resize(size_t(n));
      pts_ = many_.data();
    }
    for (int i = 0; i < n; ++i) pts_[i] = dev(g, points[i].x, points[i].y);
  }
  // Copying is ruled out because pts_ may point into the object's own local_, and a copy would
  // keep pointing at the source's array.
  DevicePoints(const DevicePoints&) = delete;
  DevicePoints& operator=(const DevicePoints&) = delete;
  const plat::Point* data() const { return pts_; }

 private:
  static constexpr int kLocal = 16;
  plat::Point local_[kLocal];
  std::vector<plat::Point> many_;
  plat::Point* pts_ = local_;
};

// Compares the full diameter in pixels: a radius of 16383 spans 32767 and passes, 16384 spans
// 32769 and does not.
bool tooLarge(int rx, int ry) {
  return g_vgc.sixteen_bit_limit && (2 * rx + 1 > kSixteenBitMax || 2 * ry + 1 > kSixteenBitMax);
}

void applyTextColor(vgc* g) {
  if (!g->device) return;
  // A direct colour is resolved from its stored entry, any other from its tag.
  const vgc_color& c = g->color;
  g->device->dc->setTextColor(
      dsp_plat_color(c.direct ? dsp_brush_colorref(g, c) : dsp_colorref(g, c.tag)));
}

void applyBackground(vgc* g) {
  if (!g->device) return;
  const vgc_color& c = g->background;
  g->device->dc->setBackgroundColor(
      dsp_plat_color(c.direct ? dsp_brush_colorref(g, c) : dsp_colorref(g, c.tag)));
}

bool sameRgb(const gfx_palentry& a, const gfx_palentry& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool restoreMode(const vgc* g) { return g->device && (g->device->flags & DSP_RESTORE_MODE); }

// Takes a segment back by copying its box from the backing bitmap, which
// holds the picture without the shape.
void restoreSegment(vgc* g, Imgloc a, Imgloc b) {
  Imgbox seg{a, b}, clipped;
  // Clipping comes first so that only pixels inside the drawable box are copied; a segment wholly
  // outside needs no work.
  if (!box_clip_line(&clipped, seg, g->drawable_box)) return;
  // The clipped ends keep the direction of the line, so they are put in order before serving as a
  // box.
  box_normalize(&clipped);
  dsp_bitmap* dib = dsp_ensure_dib(g);
  if (!dib) return;
  // The box's first corner is also the source position, so each pixel returns to the place it has
  // in the bitmap.
  dsp_put_bitmap(g, clipped, dib, &clipped.first);
}

// Takes back a connected line one segment at a time, which keeps the copied boxes smaller than one
// box around the whole shape.
int restoreWalk(vgc* g, int n, const Imgloc* points) {
  for (int i = 0; i + 1 < n; ++i) restoreSegment(g, points[i], points[i + 1]);
  return 1;
}

plat::Rect ellipseBox(const vgc* g, int x, int y, int rx, int ry) {
  plat::Point c = dev(g, x, y);
  // Right and bottom lie one past the last pixel: radius 5 around device x 100 gives 95 to 106,
  // which is 11 pixels.
  return {c.x - rx, c.y - ry, c.x + rx + 1, c.y + ry + 1};
}

plat::Point arcPoint(const vgc* g, int x, int y, int r, double degrees) {
  // The factor is 1/180, turning degrees into radians. Angles run counter-clockwise from the
  // right: 90 degrees with r 10 gives the point 10 pixels above the centre.
  double a = degrees * (M_PI * 0.005555555555555556);
  return dev(g, x + int(std::lround(r * std::cos(a))), y + int(std::lround(r * std::sin(a))));
}

}  // namespace

void gfx_set_sixteen_bit_limit(bool on) { g_vgc.sixteen_bit_limit = on; }
bool gfx_sixteen_bit_limit() { return g_vgc.sixteen_bit_limit; }
void vgc_settings_reset() { reset_module_state(g_vgc); }

void vgi_init(vgc* g, int32_t kind) {
  // Wipes everything without freeing, so a vgc that already owns a buffer or view tables must not
  // be initialized again.
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  g->kind = kind;
  // The direct flag stays false here, so the first vgi_set_color_rgb takes effect whatever its
  // entry.
  g->color.tag = COLOR_TAG_DIRECT;
  g->background.tag = COLOR_TAG_DIRECT;
  // Zero would be a real font number, so -1 stands for none selected.
  g->font.number = -1;
  // One world unit per pixel in both directions, so the sizes and their inverses agree from the
  // start.
  g->view.window.size_x = g->view.window.size_y = 1;
  g->view.window.inverse_x = g->view.window.inverse_y = 1;
  g->view.image = g->view.window;
}

vgc* vgi_new(int32_t kind) {
  auto* g = static_cast<vgc*>(sm_calloc(1, sizeof(vgc), kVgcTag));
  vgi_init(g, kind);
  return g;
}

// Accepts null. The document is ended while the vgc is still whole, and the vgc itself goes last
// because the steps before it read its members.
void vgi_free(vgc* g) {
  if (!g) return;
  dsp_end_doc(g);
  if (g->buffer) sm_free(g->buffer, kVgcTag);
  crd_view_free_tables(&g->view);
  vgi_free_rgb_mapper(g);
  sm_free(g, kVgcTag);
}

void vgi_set_pixel_size(vgc* g, int32_t width, int32_t height) {
  g->pixel_width = width;
  g->pixel_height = height;
  // The corners are inclusive: 640 by 480 gives a box from 0, 0 to 639, 479.
  g->drawable_box = {{0, 0}, {width - 1, height - 1}};
  g->view.window.width = width;
  g->view.window.height = height;
  crd_box_to_real_edges(&g->world_box, g->drawable_box, g->view.window);
  dsp_resize(g);
}

void vgi_set_view(vgc* g, const crd_system* image, const crd_system* window) {
  if (image) g->view.image = *image;
  if (window) {
    // The caller supplies the scale only; the width and height in its window system are replaced
    // by the vgc's pixel size.
    g->view.window = *window;
    g->view.window.width = g->pixel_width;
    g->view.window.height = g->pixel_height;
  }
  // The world conversions multiply by the inverses, so these must follow every change of the pixel
  // sizes, and the world box is derived after them.
  crd_update_inverse(&g->view.window);
  crd_update_inverse(&g->view.image);
  crd_box_to_real_edges(&g->world_box, g->drawable_box, g->view.window);
  dsp_resize(g);
}

// ---- attributes ----

vgc_color vgi_set_color(vgc* g, int tag) {
  vgc_color old = g->color;
  // Skips the device updates when nothing changes. A direct colour always counts as different,
  // even if the tag matches.
  if (tag != g->color.tag || g->color.direct) {
    g->color.tag = tag;
    g->color.direct = false;
    applyTextColor(g);
    dsp_update_pen(g);
    dsp_update_brush(g);
  }
  return old;
}

int vgi_set_color_checked(vgc* g, int tag) {
  // A tag outside the colour table changes nothing and is returned as given; otherwise the
  // previous tag comes back.
  if (tag < 0 || tag >= gfx_color_count()) return tag;
  return vgi_set_color(g, tag).tag;
}

vgc_color vgi_set_color_rgb(vgc* g, const gfx_palentry& entry) {
  vgc_color old = g->color;
  // The direct flag is tested first because the entry may be left over from an earlier RGB colour
  // that a tag has since replaced.
  if (!g->color.direct || !sameRgb(g->color.entry, entry)) {
    g->color.tag = COLOR_TAG_DIRECT;
    g->color.entry = entry;
    g->color.direct = true;
    applyTextColor(g);
    dsp_update_pen(g);
    dsp_update_brush(g);
  }
  return old;
}

// Takes the value a colour setter returned and picks the matching setter, so a direct colour comes
// back by its entry and a table colour by its tag.
void vgi_restore_color(vgc* g, const vgc_color& saved) {
  if (saved.direct)
    vgi_set_color_rgb(g, saved.entry);
  else
    vgi_set_color(g, saved.tag);
}

vgc_color vgi_set_background(vgc* g, int tag) {
  vgc_color old = g->background;
  if (tag != g->background.tag || g->background.direct) {
    g->background.tag = tag;
    g->background.direct = false;
    // Only the device's background colour depends on this value, so pen and brush are left alone.
    applyBackground(g);
  }
  return old;
}

vgc_color vgi_set_background_rgb(vgc* g, const gfx_palentry& entry) {
  vgc_color old = g->background;
  if (!g->background.direct || !sameRgb(g->background.entry, entry)) {
    g->background.tag = COLOR_TAG_DIRECT;
    g->background.entry = entry;
    g->background.direct = true;
    applyBackground(g);
  }
  return old;
}

void vgi_restore_background(vgc* g, const vgc_color& saved) {
  if (saved.direct)
    vgi_set_background_rgb(g, saved.entry);
  else
    vgi_set_background(g, saved.tag);
}

bool vgi_is_true_color(const vgc* g) {
  return g->kind == VGC_WINDOW_RGB || g->kind == VGC_PRINTER_RGB;
}

vgc_color vgi_set_color_row(vgc* g, int tag) {
  const ColorTagRow* row = skel_current_colors()->mRow(tag);
  // On a true-colour vgc the row's RGB is copied now, so later changes to the table do not affect
  // it. A tag without a row goes through as a tag.
  if (vgi_is_true_color(g) && row) {
    gfx_palentry e{0, row->red, row->green, row->blue, 0};
    return vgi_set_color_rgb(g, e);
  }
  return vgi_set_color(g, tag);
}

vgc_color vgi_set_color_spec(vgc* g, const ColorSpec& colour) {
  if (vgi_is_true_color(g)) {
    gfx_palentry e{0, colour.mRed(), colour.mGreen(), colour.mBlue(), 0};
    return vgi_set_color_rgb(g, e);
  }
  // Other kinds can only draw table colours, so the nearest one in the current preferences is
  // used.
  return vgi_set_color(g, palette_find_nearest_color(skel_current_colors(), colour));
}

vgc_color vgi_set_background_spec(vgc* g, const ColorSpec& colour) {
  if (vgi_is_true_color(g)) {
    gfx_palentry e{0, colour.mRed(), colour.mGreen(), colour.mBlue(), 0};
    return vgi_set_background_rgb(g, e);
  }
  return vgi_set_background(g, palette_find_nearest_color(skel_current_colors(), colour));
}

int vgi_set_line_style(vgc* g, int style) {
  int old = g->line_style;
  if (style != old) {
    g->line_style = int16_t(style);
    dsp_update_pen(g);
  }
  return old;
}

int vgi_set_line_width(vgc* g, int pixels) {
  float old = g->line_width;
  // The width is kept in world units: 4 pixels at size_y 0.5 are stored as 2. The old width is
  // converted back to pixels for the return value.
  g->line_width = pixels * g->view.window.size_y;
  dsp_update_pen(g);
  return int(std::lround(old * g->view.window.inverse_y));
}

float vgi_set_line_width_world(vgc* g, float width) {
  float old = g->line_width;
  g->line_width = width;
  dsp_update_pen(g);
  return old;
}

float vgi_set_line_width_scaled(vgc* g, float value) {
  float old = g->line_width;
  // Off the screen the width follows points_per_world_y and not the pixel size: a value of 3 at 2
  // points per unit gives about 0.5. A zero points_per_world_y would divide by zero, so it takes
  // the pixel form.
  if (g->kind != VGC_WINDOW && g->kind != VGC_WINDOW_RGB && g->points_per_world_y != 0)
    g->line_width = value * 0.333f / g->points_per_world_y;
  else
    g->line_width = value * g->view.window.size_y;
  dsp_update_pen(g);
  return old;
}

void vgi_fill_pattern(vgc* g, int pattern) {
  // Stored in the vgc and in the device before the brush is refreshed, so the update finds the new
  // pattern in both.
  g->fill_pattern = pattern;
  if (g->device) g->device->fill_pattern = pattern;
  dsp_update_brush(g);
}

void vgi_set_clip(vgc* g, const Imgbox* box) {
  if (!g->device) return;
  // The old clip is dropped first, so a null box means no clipping and a new box replaces the old
  // one without being intersected with it.
  g->device->dc->setClip(std::nullopt);
  if (!box) return;
  Imgbox b = *box, clipped;
  box_normalize(&b);
  if (!box_intersect(b, g->drawable_box, &clipped)) {
    // A box wholly outside the drawable area sets an empty rectangle; returning without it would
    // leave drawing unclipped.
    g->device->dc->setClip(plat::Rect{});
    return;
  }
  g->device->dc->setClip(dsp_device_rect(g->device, clipped));
}

// Only swaps the stored value and touches nothing on the device.
int vgi_set_mode(vgc* g, int value) {
  int old = g->mode;
  g->mode = value;
  return old;
}

bool vgi_world_point_visible(const vgc* g, double x, double y) {
  Crdbox b = g->world_box;
  // The edges may come in either order, since an axis can run backwards, so they are sorted first.
  // Points on an edge count as visible.
  float x0 = std::min(b.first.x, b.last.x), x1 = std::max(b.first.x, b.last.x);
  float y0 = std::min(b.first.y, b.last.y), y1 = std::max(b.first.y, b.last.y);
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

int vgi_set_restore_mode(vgc* g, bool on) {
  // Returns -1 without a device, otherwise the earlier setting as 0 or 1.
  if (!g || !g->device) return -1;
  const int previous = (g->device->flags & DSP_RESTORE_MODE) ? 1 : 0;
  if (on)
    g->device->flags |= DSP_RESTORE_MODE;
  else
    g->device->flags &= ~DSP_RESTORE_MODE;
  return previous;
}

// ---- pixel primitives ----

int vgi_line(vgc* g, int x0, int y0, int x1, int y1) {
  if (!g->device) return 0;
  if (g_vgc.sixteen_bit_limit) {
    Imgbox seg{{x0, y0}, {x1, y1}}, clipped;
    // The ends are clipped in window pixels, before the origin is added; a line that misses the
    // box draws nothing and returns 0.
    if (!box_clip_line(&clipped, seg, g->drawable_box)) return 0;
    x0 = clipped.first.x;
    y0 = clipped.first.y;
    x1 = clipped.last.x;
    y1 = clipped.last.y;
  }
  plat::DeviceContext& dc = *g->device->dc;
  plat::Point a = dev(g, x0, y0), b = dev(g, x1, y1);
  dc.line(a.x, a.y, b.x, b.y);
  // The device leaves out the end pixel; callers expect it drawn.
  dc.line(b.x, b.y, b.x + 1, b.y);
  return 1;
}

int vgi_line_r(vgc* g, const Imgloc& a, const Imgloc& b) { return vgi_line(g, a.x, a.y, b.x, b.y); }

int vgi_polyline_simple(vgc* g, int n, const Imgloc* points) {
  if (n < 2 || !g->device) return 0;
  const DevicePoints pts(g, n, points);
  g->device->dc->polyline(pts.data(), n);
  return 1;
}

// Draws or, in restore mode, takes back the same points, so a caller can erase an outline by
// repeating the call.
int vgi_polyline(vgc* g, int n, const Imgloc* points) {
  if (n < 2) return 0;
  if (restoreMode(g)) return restoreWalk(g, n, points);
  return vgi_polyline_simple(g, n, points);
}

int vgi_polyline_to(vgc* g, int n, const int* xs, const int* ys) {
  if (n < 2 || !g->device) return 0;
  plat::DeviceContext& dc = *g->device->dc;
  // The current position lives in the vgc during the walk and is set back to 0, 0 afterwards, so
  // it does not carry over to a later call.
  g->current_x = xs[0];
  g->current_y = ys[0];
  for (int i = 1; i < n; ++i) {
    plat::Point a = dev(g, g->current_x, g->current_y), b = dev(g, xs[i], ys[i]);
    dc.line(a.x, a.y, b.x, b.y);
    g->current_x = xs[i];
    g->current_y = ys[i];
  }
  g->current_x = g->current_y = 0;
  return 1;
}

int vgi_rect(vgc* g, int x0, int y0, int x1, int y1) {
  // The first corner is repeated as the fifth point because a polyline does not close itself.
  Imgloc pts[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  if (restoreMode(g)) return restoreWalk(g, 5, pts);
  return vgi_polyline_simple(g, 5, pts);
}

int vgi_rect_r(vgc* g, const Imgbox& box) {
  return vgi_rect(g, box.first.x, box.first.y, box.last.x, box.last.y);
}

int vgi_fill_rect(vgc* g, int x0, int y0, int x1, int y1) {
  if (!g->device) return 0;
  plat::DeviceContext& dc = *g->device->dc;
  // Fills with the device's selected brush, so colour and pattern must be set beforehand.
  dc.fillRect(dsp_device_rect(g->device, {{x0, y0}, {x1, y1}}), dc.brush());
  return 1;
}

int vgi_fill_rect_r(vgc* g, const Imgbox& box) {
  return vgi_fill_rect(g, box.first.x, box.first.y, box.last.x, box.last.y);
}

// Leaves the vgc's colour at tag; a caller that needs the old one must save and restore it.
int vgi_clear(vgc* g, int tag) {
  vgi_set_color(g, tag);
  return vgi_fill_rect(g, 0, 0, g->pixel_width - 1, g->pixel_height - 1);
}

int vgi_circle(vgc* g, int x, int y, int r) { return vgi_ellipse(g, x, y, r, r); }

int vgi_ellipse(vgc* g, int x, int y, int rx, int ry) {
  if (!g->device || tooLarge(rx, ry)) return 0;
  plat::Rect b = ellipseBox(g, x, y, rx, ry);
  // The same point serves as start and end of the arc, at the middle of the right side, to get the
  // whole outline.
  plat::Point p{b.right, (b.top + b.bottom) / 2};
  g->device->dc->arc(b.left, b.top, b.right, b.bottom, p, p);
  return 1;
}

int vgi_fill_circle(vgc* g, int x, int y, int r) { return vgi_fill_ellipse(g, x, y, r, r); }

int vgi_fill_ellipse(vgc* g, int x, int y, int rx, int ry) {
  if (!g->device || tooLarge(rx, ry)) return 0;
  plat::Rect b = ellipseBox(g, x, y, rx, ry);
  g->device->dc->ellipse(b.left, b.top, b.right, b.bottom);
  return 1;
}

int vgi_arc(vgc* g, int x, int y, int r, double start, double extent) {
  if (!g->device || tooLarge(r, r)) return 0;
  plat::Rect b = ellipseBox(g, x, y, r, r);
  // The extent is added to the start angle: start 30 and extent 60 run from 30 to 90 degrees.
  g->device->dc->arc(b.left, b.top, b.right, b.bottom, arcPoint(g, x, y, r, start),
                     arcPoint(g, x, y, r, start + extent));
  return 1;
}

int vgi_pie(vgc* g, int x, int y, int r, double start, double extent) {
  if (!g->device || tooLarge(r, r)) return 0;
  plat::Rect b = ellipseBox(g, x, y, r, r);
  g->device->dc->pie(b.left, b.top, b.right, b.bottom, arcPoint(g, x, y, r, start),
                     arcPoint(g, x, y, r, start + extent));
  return 1;
}

int vgi_fill_polygon(vgc* g, const Imgloc* points, int n) {
  if (n < 1 || !g->device) return 0;
  const DevicePoints pts(g, n, points);
  g->device->dc->polygon(pts.data(), n);
  return 1;
}

int vgi_triangle(vgc* g, int x, int y, int s) {
  // The centre lies a third of the way up: y 100 and s 30 give a base at 80 and an apex at 140.
  // The outline goes through vgi_polyline, so restore mode applies to it.
  int base = int(std::lround(y - 2.0 * s / 3.0));
  int apex = int(std::lround(y + 4.0 * s / 3.0));
  Imgloc pts[4] = {{x - s, base}, {x + s, base}, {x, apex}, {x - s, base}};
  return vgi_polyline(g, 4, pts);
}

int vgi_fill_triangle(vgc* g, int x, int y, int s) {
  int result = vgi_triangle(g, x, y, s);
  int base = int(std::lround(y - 2.0 * s / 3.0));
  int apex = int(std::lround(y + 4.0 * s / 3.0));
  // The rows lie strictly between base and apex, which the outline has already drawn: for y 100
  // and s 30 they are 81 to 139.
  for (int row = base + 1; row < apex; ++row) {
    int half = int((apex - row - 1) * 0.5773502691896257);
    vgi_line(g, x - half, row, x + half, row);
  }
  return result;
}

// ---- world and image primitives ----

Imgloc vgi_world_to_pixel(const vgc* g, double x, double y) {
  // The coordinates are narrowed to float, so about seven significant digits survive.
  return crd_real_to_pixel(Crdloc{float(x), float(y)}, g->view.window);
}

int vgi_world_line(vgc* g, double x0, double y0, double x1, double y1) {
  Imgloc a = vgi_world_to_pixel(g, x0, y0), b = vgi_world_to_pixel(g, x1, y1);
  return vgi_line(g, a.x, a.y, b.x, b.y);
}

// Goes through world coordinates, the one system both views share, so an image point lands
// correctly at any zoom or offset of the window.
static Imgloc imageToPixel(const vgc* g, int x, int y) {
  Crdloc w = crd_pixel_to_real(Imgloc{x, y}, g->view.image);
  return crd_real_to_pixel(w, g->view.window);
}

int vgi_image_line(vgc* g, int x0, int y0, int x1, int y1) {
  Imgloc a = imageToPixel(g, x0, y0), b = imageToPixel(g, x1, y1);
  return vgi_line(g, a.x, a.y, b.x, b.y);
}

int vgi_world_rect(vgc* g, double x0, double y0, double x1, double y1) {
  Imgloc a = vgi_world_to_pixel(g, x0, y0), b = vgi_world_to_pixel(g, x1, y1);
  return vgi_rect(g, a.x, a.y, b.x, b.y);
}

int vgi_world_rect_r(vgc* g, const Crdbox& box) {
  return vgi_world_rect(g, box.first.x, box.first.y, box.last.x, box.last.y);
}

int vgi_image_rect(vgc* g, int x0, int y0, int x1, int y1) {
  Imgloc a = imageToPixel(g, x0, y0), b = imageToPixel(g, x1, y1);
  return vgi_rect(g, a.x, a.y, b.x, b.y);
}

int vgi_world_fill_rect(vgc* g, double x0, double y0, double x1, double y1) {
  Imgloc a = vgi_world_to_pixel(g, x0, y0), b = vgi_world_to_pixel(g, x1, y1);
  return vgi_fill_rect(g, a.x, a.y, b.x, b.y);
}

int vgi_world_fill_rect_r(vgc* g, const Crdbox& box) {
  return vgi_world_fill_rect(g, box.first.x, box.first.y, box.last.x, box.last.y);
}

int vgi_world_circle(vgc* g, double x, double y, double r) {
  Imgloc c = vgi_world_to_pixel(g, x, y);
  // The radius is scaled by the vertical factor alone, so the shape stays round in pixels even
  // when x and y scales differ: r 3.6 at inverse_y 2 gives 7.
  return vgi_circle(g, c.x, c.y, int(std::lround(r * g->view.window.inverse_y)));
}

int vgi_world_ellipse(vgc* g, double x, double y, double rx, double ry) {
  Imgloc c = vgi_world_to_pixel(g, x, y);
  // Each radius uses the factor of its own axis, unlike the circle.
  return vgi_ellipse(g, c.x, c.y, int(std::lround(rx * g->view.window.inverse_x)),
                     int(std::lround(ry * g->view.window.inverse_y)));
}

int vgi_world_fill_circle(vgc* g, double x, double y, double r) {
  Imgloc c = vgi_world_to_pixel(g, x, y);
  return vgi_fill_circle(g, c.x, c.y, int(std::lround(r * g->view.window.inverse_y)));
}

int vgi_world_fill_polygon(vgc* g, const Crdloc* points, int n) {
  // Checked before the vector is sized, as a negative count would turn into a huge size.
  if (n < 1) return 0;
  std::vector<Imgloc> pts(n);
  for (int i = 0; i < n; ++i) pts[i] = vgi_world_to_pixel(g, points[i].x, points[i].y);
  return vgi_fill_polygon(g, pts.data(), n);
}
