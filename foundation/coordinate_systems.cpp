/*
 * Converts between pixel grids and real coordinates, works out which parts of an image grid and a
 * window grid show each other, and cuts rectangles out of region lists. A conversion between two
 * grids goes from pixel to real position in one system and from real position to pixel in the
 * other. A view is set up first, which fills its visible boxes; the selection tables are then
 * derived from those boxes and must be rebuilt when the boxes or systems change. The class
 * constructors near the end are thin layers over the same conversions.
 */
#include "foundation/coordinate_systems.h"

#include <algorithm>
#include <cmath>

#include "foundation/small_memory.h"

namespace {

// Halves go to the even neighbour (the default rounding mode).
inline int32_t roundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Gives the real position of a pixel's centre. With ref 10, size 0.5 and origin 100, pixel 12 lies
// at (12 - 10) * 0.5 + 100 = 101.
inline double toReal(int32_t p, int32_t ref, float size, float origin) {
  return double(p - ref) * size + origin;
}

// The reverse of toReal, multiplying by the stored inverse instead of dividing by the size. With
// origin 100, inverse 2 and ref 10, 101.25 gives 12.5 and becomes 12, while 101.75 gives 13.5 and
// becomes 14.
inline int32_t toPixel(double r, float origin, float inverse, int32_t ref) {
  return roundEven((r - origin) * inverse + ref);
}

}  // namespace

// ---- one system ----

float crd_pixel_to_real_x(int32_t x, const crd_system& s) {
  return static_cast<float>(toReal(x, s.reference_x, s.size_x, s.origin_x));
}
float crd_pixel_to_real_y(int32_t y, const crd_system& s) {
  return static_cast<float>(toReal(y, s.reference_y, s.size_y, s.origin_y));
}
Crdloc crd_pixel_to_real(const Imgloc& p, const crd_system& s) {
  return {crd_pixel_to_real_x(p.x, s), crd_pixel_to_real_y(p.y, s)};
}

int32_t crd_real_to_pixel_x(float x, const crd_system& s) { return toPixel(x, s.origin_x, s.inverse_x, s.reference_x); }
int32_t crd_real_to_pixel_y(float y, const crd_system& s) { return toPixel(y, s.origin_y, s.inverse_y, s.reference_y); }
Imgloc crd_real_to_pixel(const Crdloc& r, const crd_system& s) {
  return {crd_real_to_pixel_x(r.x, s), crd_real_to_pixel_y(r.y, s)};
}

// Maps pixel centres, so a box of one pixel becomes a real box of zero extent. Use
// crd_box_to_real_edges where the area covered by the pixels matters.
void crd_box_to_real(Crdbox* out, const Imgbox& b, const crd_system& s) {
  *out = {crd_pixel_to_real(b.first, s), crd_pixel_to_real(b.last, s)};
}

void crd_box_to_real_edges(Crdbox* out, const Imgbox& b, const crd_system& s) {
  crd_box_to_real(out, b, s);
  out->first.x -= s.size_x * 0.5f;
  out->first.y -= s.size_y * 0.5f;
  out->last.x += s.size_x * 0.5f;
  out->last.y += s.size_y * 0.5f;
}

void crd_real_to_box(const Crdbox& b, Imgbox* out, const crd_system& s) {
  *out = {crd_real_to_pixel(b.first, s), crd_real_to_pixel(b.last, s)};
}

// The middle between the centres of the first and last pixels: a width of 4 with size 1, origin 0
// and reference 0 gives (0 + 3) / 2 = 1.5.
void crd_center(Crdloc* out, const crd_system& s) {
  out->x = (crd_pixel_to_real_x(0, s) + crd_pixel_to_real_x(s.width - 1, s)) / 2;
  out->y = (crd_pixel_to_real_y(0, s) + crd_pixel_to_real_y(s.height - 1, s)) / 2;
}

// Must run after a change of size_x or size_y, because the conversions to pixels read only the
// inverses. A change of origin or reference does not need it. The sizes must not be zero.
void crd_update_inverse(crd_system* s) {
  s->inverse_x = 1.0f / s->size_x;
  s->inverse_y = 1.0f / s->size_y;
}

// ---- two systems ----

int32_t crd_pixel_convert_x(const crd_system& b, int32_t x, const crd_system& a) {
  // The target system comes first and the source system last, so the arguments read in the same
  // order as an assignment.
  return crd_real_to_pixel_x(crd_pixel_to_real_x(x, a), b);
}
int32_t crd_pixel_convert_y(const crd_system& b, int32_t y, const crd_system& a) {
  return crd_real_to_pixel_y(crd_pixel_to_real_y(y, a), b);
}
void crd_pixel_convert(Imgloc* out, const crd_system& b, const Imgloc& p, const crd_system& a) {
  *out = {crd_pixel_convert_x(b, p.x, a), crd_pixel_convert_y(b, p.y, a)};
}

void crd_box_convert(Imgbox* out, const crd_system& b, const Imgbox& box, const crd_system& a) {
  // Both corners are collected in a local box, so out may point to the box being converted.
  Imgbox r;
  crd_pixel_convert(&r.first, b, box.first, a);
  crd_pixel_convert(&r.last, b, box.last, a);
  *out = r;
}

// Converts the outer edges of the pixels instead of their centres. With all origins and references
// 0, pixel 0 of size 4 spans -2 to 2 and becomes columns -2 to 2 of a grid of size 1, where
// crd_box_convert would give column 0 alone.
void crd_box_convert_edges(Imgbox* out, const crd_system& b, const Imgbox& box, const crd_system& a) {
  Crdbox real;
  crd_box_to_real_edges(&real, box, a);
  crd_real_to_box(real, out, b);
}

// ---- views ----

void crd_view::mFreeTables() { crd_view_free_tables(this); }

// Replaces the default sizes of 1 by zeros as well, so both systems must be filled before the view
// is updated. Table pointers are reset without freeing, so tables still held have to be released
// beforehand.
void crd_view_clear(crd_view* v) {
  const crd_system zero{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  *v = crd_view{};
  v->image = zero;
  v->window = zero;
}

// Copies the geometry but not the tables, so that each table keeps a single owner. The pointers in
// dst are overwritten, not freed.
void crd_view_copy(crd_view* dst, const crd_view& src) {
  dst->image = src.image;
  dst->window = src.window;
  dst->visible_image = src.visible_image;
  dst->visible_window = src.visible_window;
  dst->column_table = nullptr;
  dst->row_table = nullptr;
}

void crd_view_free_tables_tagged(crd_view* v, const char* tag) {
  if (v->column_table) sm_free(v->column_table, tag);
  if (v->row_table) sm_free(v->row_table, tag);
  // Nulling the pointers makes a second call harmless and lets crd_view_make_tables build new
  // tables.
  v->column_table = nullptr;
  v->row_table = nullptr;
}

void crd_view_free_tables(crd_view* v) { crd_view_free_tables_tagged(v, "crd_view_free_tables"); }

// Recomputes both visible boxes from the two systems, whose inverses must be current. Returns 0,
// or -1 when nothing is visible. The boxes in the view are overwritten even on failure, which is
// why crd_view_setup and crd_view_scroll keep a copy to restore.
int crd_view_update(crd_view* v) {
  const crd_system &im = v->image, &win = v->window;
  // 1. Image pixels under the window's whole grid, clipped to the image.
  Crdbox real;
  crd_box_to_real(&real, {{0, 0}, {win.width - 1, win.height - 1}}, win);
  Imgbox vi;
  crd_real_to_box(real, &vi, im);
  box_clip_to_size(&vi, {im.width, im.height});
  v->visible_image = vi;

  // 2. Window pixels whose centres lie on the visible image pixels.
  auto firstCol = [&](int32_t p, int32_t ref, float size, float origin, float wOrigin, float wSize, int32_t wRef) {
    return static_cast<int32_t>(
        std::ceil(((p - ref) * double(size) + origin - size * 0.5 - wOrigin) / wSize + wRef));
  };
  // Counterpart for the upper edge, rounded down. In the same setting image pixel 1 ends at real
  // 6, so its last column is 6.
  auto lastCol = [&](int32_t p, int32_t ref, float size, float origin, float wOrigin, float wSize, int32_t wRef) {
    return static_cast<int32_t>(
        std::floor(((p - ref) * double(size) + origin + size * 0.5 - wOrigin) / wSize + wRef));
  };
  Imgbox vw;
  vw.first.x = firstCol(vi.first.x, im.reference_x, im.size_x, im.origin_x, win.origin_x, win.size_x, win.reference_x);
  vw.first.y = firstCol(vi.first.y, im.reference_y, im.size_y, im.origin_y, win.origin_y, win.size_y, win.reference_y);
  vw.last.x = lastCol(vi.last.x, im.reference_x, im.size_x, im.origin_x, win.origin_x, win.size_x, win.reference_x);
  vw.last.y = lastCol(vi.last.y, im.reference_y, im.size_y, im.origin_y, win.origin_y, win.size_y, win.reference_y);
  const Imgres winSize{win.width, win.height};
  // Clipping leaves at least one column and row even if the box lay wholly outside the window, so
  // the result alone does not show that anything is visible.
  box_clip_to_size(&vw, winSize);

  // 3. Edge columns whose centres round just outside the image.
  if (crd_pixel_convert_x(im, vw.first.x, win) < 0) ++vw.first.x;
  if (crd_pixel_convert_y(im, vw.first.y, win) < 0) ++vw.first.y;
  // A column exactly on the edge can round to the pixel beyond it. With image size 4 and window
  // size 1, column 6 gives 1.5 and rounds to 2, which is outside an image of width 2, so the last
  // column becomes 5.
  if (crd_pixel_convert_x(im, vw.last.x, win) >= im.width) --vw.last.x;
  if (crd_pixel_convert_y(im, vw.last.y, win) >= im.height) --vw.last.y;

  // 4. Visible at all, and inside both grids?
  auto inside = [](const Imgbox& b, const Imgres& s) {
    return b.first.x >= 0 && b.first.y >= 0 && b.last.x < s.x && b.last.y < s.y && b.last.x >= b.first.x &&
           b.last.y >= b.first.y;
  };
  // Catches grids that do not meet. With both widths 10, sizes 1 and the window's origin at 100,
  // clipping gives column 0 to 0, the step above lowers last to -1, and last < first fails here.
  const bool ok = inside(vw, winSize) && inside(vi, {im.width, im.height});
  v->visible_window = vw;
  if (!ok) return -1;
  box_clip_to_size(&v->visible_window, winSize);
  // The image box must also really meet the window's real extent.
  Crdbox winEdges, imgEdges;
  crd_box_to_real_edges(&winEdges, {{0, 0}, {win.width - 1, win.height - 1}}, win);
  crd_box_to_real_edges(&imgEdges, {{0, 0}, {im.width - 1, im.height - 1}}, im);
  if (!crdbox_intersect(winEdges, imgEdges, nullptr)) return -1;
  return 0;
}

// A null system keeps the one already in the view. On failure the systems and visible boxes are
// put back and the tables are left alone. On success the table pointers are only cleared, so
// tables still held must be freed before the call.
int crd_view_setup(crd_view* v, const crd_system* image, const crd_system* window) {
  crd_view saved;
  crd_view_copy(&saved, *v);
  if (image) v->image = *image;
  if (window) v->window = *window;
  crd_update_inverse(&v->image);
  crd_update_inverse(&v->window);
  if (crd_view_update(v) != 0) {
    v->image = saved.image;
    v->window = saved.window;
    v->visible_image = saved.visible_image;
    v->visible_window = saved.visible_window;
    return -1;
  }
  v->column_table = nullptr;
  v->row_table = nullptr;
  return 0;
}

// Lists, for each visible window pixel along one axis, the image pixel under its centre, counted
// from the first visible one. Adding 0.5 and taking the floor rounds halves up, unlike toPixel.
// With window size 0.5, image size 1, zero origins and references, and pixels 0 to 4, f runs 0.5,
// 1, 1.5, 2, 2.5 and the table is 0, 1, 1, 2, 2.
static int32_t* selectionTable(int32_t first, int32_t last, float wSize, int32_t wRef, float wOrigin, float iOrigin,
                               float iSize, int32_t iRef, int32_t visibleFirst, const char* tag) {
  const int32_t n = last - first + 1;
  // At least one element is requested, so an empty range still yields a block the caller can free.
  auto* table = static_cast<int32_t*>(sm_alloc(sizeof(int32_t) * static_cast<std::size_t>(n > 0 ? n : 1), tag));
  double f = (double(wSize) * (first - wRef) + wOrigin - iOrigin) / iSize + iRef + 0.5;
  const double step = double(wSize) / iSize;
  for (int32_t k = 0; k < n; ++k) {
    table[k] = static_cast<int32_t>(std::floor(f)) - visibleFirst;
    f += step;
  }
  return table;
}

// The caller owns the returned table. The visible boxes must come from a successful
// crd_view_update.
int32_t* Crd_opt_xsel(const crd_view& v) {
  return selectionTable(v.visible_window.first.x, v.visible_window.last.x, v.window.size_x, v.window.reference_x,
                        v.window.origin_x, v.image.origin_x, v.image.size_x, v.image.reference_x,
                        v.visible_image.first.x, "Crd_opt_xsel");
}

int32_t* Crd_opt_ysel(const crd_view& v) {
  return selectionTable(v.visible_window.first.y, v.visible_window.last.y, v.window.size_y, v.window.reference_y,
                        v.window.origin_y, v.image.origin_y, v.image.size_y, v.image.reference_y,
                        v.visible_image.first.y, "Crd_opt_ysel");
}

// Builds just the tables that are missing. An existing table is kept unchecked, so it has to be
// freed after the view's geometry changes.
void crd_view_make_tables(crd_view* v) {
  if (!v->column_table) v->column_table = Crd_opt_xsel(*v);
  if (!v->row_table) v->row_table = Crd_opt_ysel(*v);
}

// Moves the shown content by dx columns and dy rows. With window size 0.5 and dx 4 the origin
// drops by 2, so a fixed real point lands 4 columns higher. When nothing would remain visible, the
// old geometry is restored, the tables are released and -1 is returned.
int crd_view_scroll(crd_view* v, int dx, int dy) {
  crd_view saved;
  crd_view_copy(&saved, *v);
  v->window.origin_x -= static_cast<float>(dx) * v->window.size_x;
  v->window.origin_y -= static_cast<float>(dy) * v->window.size_y;
  if (crd_view_update(v) != 0) {
    v->image = saved.image;
    v->window = saved.window;
    v->visible_image = saved.visible_image;
    v->visible_window = saved.visible_window;
    crd_view_free_tables(v);
    return -1;
  }
  // The axes are computed independently, so a purely vertical scroll leaves the column table
  // valid, and a purely horizontal one the row table.
  if (dx != 0) {
    if (v->column_table) sm_free(v->column_table, "Crd_opt_xsel");
    v->column_table = Crd_opt_xsel(*v);
  }
  if (dy != 0) {
    if (v->row_table) sm_free(v->row_table, "Crd_opt_ysel");
    v->row_table = Crd_opt_ysel(*v);
  }
  return 0;
}

// ---- class conversions ----

CWindowPoint::CWindowPoint(const CImagePoint& p, const crd_view& v, int corner) {
  if (corner == 0) {
    m_x = crd_pixel_convert_x(v.window, p.m_x, v.image);
    m_y = crd_pixel_convert_y(v.window, p.m_y, v.image);
    return;
  }
  // Corners 1 to 4 go round the image pixel: low x and low y, high x and low y, both high, low x
  // and high y. Other non-zero values fall back to the centre through index 0.
  static const int sx[5] = {0, -1, 1, 1, -1}, sy[5] = {0, -1, -1, 1, 1};
  const int c = corner >= 1 && corner <= 4 ? corner : 0;
  float rx = crd_pixel_to_real_x(p.m_x, v.image) + sx[c] * v.image.size_x * 0.5f;
  float ry = crd_pixel_to_real_y(p.m_y, v.image) + sy[c] * v.image.size_y * 0.5f;
  m_x = crd_real_to_pixel_x(rx, v.window);
  m_y = crd_real_to_pixel_y(ry, v.window);
}

CWindowPoint::CWindowPoint(const CRealPoint& p, const crd_view& v)
    : m_x(crd_real_to_pixel_x(p.m_x, v.window)), m_y(crd_real_to_pixel_y(p.m_y, v.window)) {}

CWindowRect::CWindowRect(const CImageRect& r, const crd_view& v) {
  Imgbox out;
  crd_box_convert(&out, v.window, r.mToBox(), v.image);
  *this = CWindowRect(out, false);
}

CWindowRect::CWindowRect(const CRealRect& r, const crd_view& v) {
  Imgbox out;
  crd_real_to_box(r.mToCrdbox(), &out, v.window);
  *this = CWindowRect(out, false);
}

// Widens by half an image pixel per side, turning a rectangle made from pixel centres into one
// that covers whole pixels. With image size 4 and window size 1, columns 10 to 10 become 8 to 12.
void CWindowRect::mExpandToPixelEdges(const crd_view& v) {
  Crdbox real;
  crd_box_to_real(&real, mToBox(), v.window);
  real.first.x -= v.image.size_x * 0.5f;
  real.first.y -= v.image.size_y * 0.5f;
  real.last.x += v.image.size_x * 0.5f;
  real.last.y += v.image.size_y * 0.5f;
  Imgbox out;
  crd_real_to_box(real, &out, v.window);
  *this = CWindowRect(out, false);
}

// A size has no position, so origin and reference play no part. Three image pixels of size 2 on
// window pixels of size 4 give 1.5, rounded to 2; small sizes can round to 0.
CWindowSize::CWindowSize(const CImageSize& s, const crd_view& v)
    : m_width(static_cast<uint32_t>(roundEven(double(s.m_width) * v.image.size_x * v.window.inverse_x))),
      m_height(static_cast<uint32_t>(roundEven(double(s.m_height) * v.image.size_y * v.window.inverse_y))) {}

CWindowSize::CWindowSize(const CRealSize& s, const crd_view& v)
    : m_width(static_cast<uint32_t>(roundEven(double(s.m_width) * v.window.inverse_x))),
      m_height(static_cast<uint32_t>(roundEven(double(s.m_height) * v.window.inverse_y))) {}

CRealPoint::CRealPoint(const CWindowPoint& p, const crd_view& v)
    : m_x(crd_pixel_to_real_x(p.m_x, v.window)), m_y(crd_pixel_to_real_y(p.m_y, v.window)) {}

CRealPoint::CRealPoint(const CImagePoint& p, const crd_system& s)
    : m_x(crd_pixel_to_real_x(p.m_x, s)), m_y(crd_pixel_to_real_y(p.m_y, s)) {}

CRealRect::CRealRect(const CWindowRect& r, const crd_view& v) {
  Crdbox out;
  crd_box_to_real(&out, r.mToBox(), v.window);
  *this = CRealRect(out, false);
}

CRealRect::CRealRect(const CImageRect& r, const crd_system& s) {
  Crdbox out;
  crd_box_to_real(&out, r.mToBox(), s);
  *this = CRealRect(out, false);
}

CRealSize::CRealSize(const CImageSize& s, const crd_system& sys)
    : m_width(static_cast<float>(s.m_width) * sys.size_x), m_height(static_cast<float>(s.m_height) * sys.size_y) {}

CImagePoint::CImagePoint(const CWindowPoint& p, const crd_view& v)
    : m_x(crd_pixel_convert_x(v.image, p.m_x, v.window)), m_y(crd_pixel_convert_y(v.image, p.m_y, v.window)) {}

CImagePoint::CImagePoint(const CRealPoint& p, const crd_system& s)
    : m_x(crd_real_to_pixel_x(p.m_x, s)), m_y(crd_real_to_pixel_y(p.m_y, s)) {}

// Scales the coordinates as distances from pixel 0, ignoring the origins and references of both
// systems.
CImagePoint CImagePoint::mScale(const crd_system& from, const crd_system& to) const {
  return CImagePoint(roundEven(double(m_x) * from.size_x * to.inverse_x),
                     roundEven(double(m_y) * from.size_y * to.inverse_y));
}

CImageRect::CImageRect(const CWindowRect& r, const crd_view& v) {
  Imgbox out;
  crd_box_convert(&out, v.image, r.mToBox(), v.window);
  *this = CImageRect(out.last.y, out.first.x, out.last.x, out.first.y);
}

CImageRect::CImageRect(const CRealRect& r, const crd_system& s) {
  Imgbox out;
  crd_real_to_box(r.mToCrdbox(), &out, s);
  *this = CImageRect(out.last.y, out.first.x, out.last.x, out.first.y);
}

// Each side is rounded separately, so equal widths may scale differently. At half scale columns 1
// to 3 become 0 to 2, but 3 to 5 become 2 to 2.
CImageRect CImageRect::mScale(const crd_system& from, const crd_system& to) const {
  auto sx = [&](int32_t v) { return roundEven(double(v) * from.size_x * to.inverse_x); };
  auto sy = [&](int32_t v) { return roundEven(double(v) * from.size_y * to.inverse_y); };
  return CImageRect(sy(m_top), sx(m_left), sx(m_right), sy(m_bottom));
}

// Adds the distance to the window position of image pixel (0, 0) and converts the sum back; as the
// start is pixel 0, the resulting coordinates are the distance.
CImageDistance::CImageDistance(const CWindowDistance& d, const crd_view& v) {
  CWindowPoint origin(CImagePoint(0, 0), v, 0);
  CImagePoint p(CWindowPoint(origin.m_x + d.m_x, origin.m_y + d.m_y), v);
  m_x = p.m_x;
  m_y = p.m_y;
}

// ---- region lists ----

rgn_list* rgn_add_rect(rgn_list* list, const Imgbox& box) {
  if (!list) list = static_cast<rgn_list*>(sm_calloc(1, sizeof(rgn_list), "rgn_add_rect"));
  if (list->count >= list->capacity) {
    int32_t cap = list->capacity + list->capacity / 4 + 4;
    list->items = static_cast<Imgbox*>(sm_realloc(list->items, sizeof(Imgbox) * static_cast<std::size_t>(cap), "rgn_add_rect"));
    list->capacity = cap;
  }
  list->items[list->count++] = box;
  return list;
}

rgn_list* rgn_subtract_rect(rgn_list* list, const Imgbox& cut) {
  if (!list) return nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    // Copy: appending may move the items.
    const Imgbox item = list->items[i];
    if (item.first.x == RGN_DELETED || !box_intersect(item, cut, nullptr)) continue;
    if (item.first.x < cut.first.x) list = rgn_add_rect(list, {{item.first.x, item.first.y}, {cut.first.x - 1, item.last.y}});
    if (item.first.y < cut.first.y)
      list = rgn_add_rect(list, {{std::max(item.first.x, cut.first.x), item.first.y},
                                 {std::min(item.last.x, cut.last.x), cut.first.y - 1}});
    if (cut.last.x < item.last.x) list = rgn_add_rect(list, {{cut.last.x + 1, item.first.y}, {item.last.x, item.last.y}});
    if (cut.last.y < item.last.y)
      list->items[i] = {{std::max(item.first.x, cut.first.x), cut.last.y + 1},
                        {std::min(item.last.x, cut.last.x), item.last.y}};
    else
      list->items[i].first.x = RGN_DELETED;
  }
  return list;
}

// Closes the gaps left by rgn_subtract_rect, keeping the order, and trims the allocation. A list
// with nothing left is freed and null is returned, which rgn_add_rect accepts as a new start.
rgn_list* rgn_nullfix(rgn_list* list) {
  if (!list) return nullptr;
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i].first.x != RGN_DELETED) list->items[kept++] = list->items[i];
  list->count = kept;
  if (kept == 0) {
    rgn_free(list, "rgn_nullfix");
    return nullptr;
  }
  if (list->count != list->capacity) {
    list->items = static_cast<Imgbox*>(sm_realloc(list->items, sizeof(Imgbox) * static_cast<std::size_t>(kept), "rgn_nullfix"));
    list->capacity = kept;
  }
  return list;
}

void rgn_free(rgn_list* list, const char* tag) {
  if (!list) return;
  if (list->items) sm_free(list->items, tag);
  sm_free(list, tag);
}
