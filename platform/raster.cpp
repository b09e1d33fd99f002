// The rasteriser: spans and pixels templated on the pixel format, shapes
// sampled at pixel centres so that edges follow the classic exclusive rules.
// The drawing members of DeviceContext and Brush; declared in
// platform/device_context.h, with the geometry in platform/raster_geometry.h.
//
// Image windows redraw thousands of small marks at a time, so each drawing
// call works out its clip once and skips what lies outside it, small shapes
// keep their corners and crossings on the stack, spans are written as runs
// of the surface's own pixel type, and the marks that recur (wide-pen lines,
// whole ellipses) are replayed from a memo. platform/tests/raster_reference.h
// keeps the plain sampling that these shortcuts must match pixel for pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/device_context.h"
#include "platform/raster_geometry.h"

namespace plat {

namespace {

using raster::ceilToInt;
using raster::EllipseGeo;
using raster::EllipseRowsOf;
using raster::EllipseRowWalk;

template <class T>
void spanT(Surface& s, int y, int x0, int x1, uint32_t fg, uint32_t bg, bool patterned,
           bool opaque, const std::array<uint8_t, 8>& rows) {
  T* row = reinterpret_cast<T*>(s.row(y));
  if (!patterned) {
    std::fill(row + x0, row + x1, T(fg));
    return;
  }
  uint8_t bits = rows[y & 7];
  for (int x = x0; x < x1; ++x) {
    if (bits & (0x80u >> (x & 7)))
      row[x] = T(fg);
    else if (opaque)
      row[x] = T(bg);
  }
}

// Dash lengths in pixels, alternating on and off.
struct DashPattern {
  const int* lengths;
  int count;
  int period;
};

DashPattern dashFor(PenStyle style) {
  static const int dash[] = {18, 6};
  static const int dot[] = {3, 3};
  static const int dashDot[] = {9, 6, 3, 6};
  static const int dashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case PenStyle::Dash: return {dash, 2, 24};
    case PenStyle::Dot: return {dot, 2, 6};
    case PenStyle::DashDot: return {dashDot, 4, 24};
    case PenStyle::DashDotDot: return {dashDotDot, 6, 24};
    default: return {nullptr, 0, 0};
  }
}

bool dashOn(const DashPattern& d, int pos) {
  if (!d.lengths) return true;
  pos %= d.period;
  for (int i = 0; i < d.count; ++i) {
    if (pos < d.lengths[i]) return (i & 1) == 0;
    pos -= d.lengths[i];
  }
  return true;
}

constexpr double kTwoPi = 2 * std::numbers::pi;

struct AngleRange {
  double start = 0, extent = 0;
  bool full = true;
  AngleRange() = default;
  AngleRange(double cx, double cy, Point s, Point e) {
    start = std::atan2(cy - (s.y + 0.5), (s.x + 0.5) - cx);
    double end = std::atan2(cy - (e.y + 0.5), (e.x + 0.5) - cx);
    extent = std::fmod(end - start + 2 * kTwoPi, kTwoPi);
    full = extent < 1e-12;
  }
  bool contains(double cx, double cy, int x, int y) const {
    if (full) return true;
    double a = std::atan2(cy - (y + 0.5), (x + 0.5) - cx);
    double d = std::fmod(a - start + 2 * kTwoPi, kTwoPi);
    return d <= extent + 1e-9;
  }
};

// A one-pixel line by Bresenham along the major axis; the end pixel is not
// drawn and step i is dash position dashStart + i. The walk begins at the
// first step whose major coordinate lies inside the clip: that step's minor
// coordinate and error term follow from its number, so a long line that
// mostly lies off the surface costs only its visible steps.
template <class T>
void walkLine(Surface& s, const Rect& c, Point a, Point b, uint32_t v, const DashPattern& dash,
              int dashStart) {
  const long long dx = std::abs(int64_t(b.x) - a.x), dy = std::abs(int64_t(b.y) - a.y);
  const bool xMajor = dx >= dy;
  const long long major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int majorStep = xMajor ? (a.x < b.x ? 1 : -1) : (a.y < b.y ? 1 : -1);
  const int minorStep = xMajor ? (a.y < b.y ? 1 : -1) : (a.x < b.x ? 1 : -1);
  const long long majorAt = xMajor ? a.x : a.y, minorAt = xMajor ? a.y : a.x;
  const long long lo = xMajor ? c.left : c.top, hi = xMajor ? c.right : c.bottom;
  const long long minorLo = xMajor ? c.top : c.left, minorHi = xMajor ? c.bottom : c.right;
  long long first, last;  // the steps [first, last) inside the clip's major range
  if (majorStep > 0) {
    first = std::max(0LL, lo - majorAt);
    last = std::min(major, hi - majorAt);
  } else {
    first = std::max(0LL, majorAt - hi + 1);
    last = std::min(major, majorAt - lo + 1);
  }
  if (first >= last) return;
  // Before step i the error is major / 2 - i * minor + k * major with k, the
  // minor steps taken, the one that puts it in [0, major).
  const long long half = major / 2;
  const long long owed = first * minor - half;
  const long long k = owed <= 0 ? 0 : (owed + major - 1) / major;
  long long err = half - first * minor + k * major;
  long long m = majorAt + majorStep * first, n = minorAt + minorStep * k;
  for (long long i = first; i < last; ++i) {
    if (n >= minorLo && n < minorHi && dashOn(dash, int(dashStart + i))) {
      const long long x = xMajor ? m : n, y = xMajor ? n : m;
      reinterpret_cast<T*>(s.row(int(y)))[x] = T(v);
    }
    m += majorStep;
    err -= minor;
    if (err < 0) {
      n += minorStep;
      err += major;
    }
  }
}

// Nothing a wide pen draws between two points lies further than its width
// from them (the round ends reach half of it, the band's pixels one more).
bool penMisses(const Rect& c, Point a, Point b, int width) {
  const int64_t reach = int64_t(width) + 1;
  return std::max(a.x, b.x) + reach < c.left || std::min(a.x, b.x) - reach >= c.right ||
         std::max(a.y, b.y) + reach < c.top || std::min(a.y, b.y) - reach >= c.bottom;
}

}  // namespace

Brush Brush::hatch(Color c, HatchStyle h) {
  Brush b{BrushStyle::Hatch, c, {}};
  for (int y = 0; y < 8; ++y) {
    uint8_t horizontal = y == 0 ? 0xFF : 0;
    uint8_t vertical = 0x80;
    uint8_t forward = uint8_t(0x80u >> (7 - y));
    uint8_t backward = uint8_t(0x80u >> y);
    uint8_t v = 0;
    switch (h) {
      case HatchStyle::Horizontal: v = horizontal; break;
      case HatchStyle::Vertical: v = vertical; break;
      case HatchStyle::ForwardDiagonal: v = forward; break;
      case HatchStyle::BackwardDiagonal: v = backward; break;
      case HatchStyle::Cross: v = horizontal | vertical; break;
      case HatchStyle::DiagonalCross: v = forward | backward; break;
    }
    b.pattern[y] = v;
  }
  return b;
}

DeviceContext::DeviceContext(Surface* surface, Palette* palette)
    : surface_(surface), palette_(palette) {}

void DeviceContext::setSurface(Surface* s) { surface_ = s; }

Rect DeviceContext::effectiveClip() const {
  if (!surface_) return {};
  Rect r = surface_->bounds();
  if (clip_) r = r.intersect(*clip_);
  return r;
}

uint32_t DeviceContext::raw(Color c) const {
  return surface_ ? surface_->raw(c, palette()) : 0;
}

DeviceContext::Paint DeviceContext::brushPaint(const Brush& b) const {
  Paint p;
  if (b.style == BrushStyle::Null) return p;
  p.none = false;
  p.fg = raw(b.color);
  if (b.style == BrushStyle::Pattern || b.style == BrushStyle::Hatch) {
    p.patterned = true;
    p.rows = b.pattern;
    p.opaque = bkMode_ == BackgroundMode::Opaque;
    p.bg = raw(bkColor_);
  }
  return p;
}

[[gnu::always_inline]] inline void DeviceContext::fillSpanIn(const Rect& c, int y, int x0, int x1,
                                                            const Paint& p) {
  if (p.none || y < c.top || y >= c.bottom) return;
  x0 = std::max(x0, c.left);
  x1 = std::min(x1, c.right);
  if (x0 >= x1) return;
  // The runs of marks and outlines are a few pixels long: a plain loop beats
  // the set-up of a block fill.
  constexpr int kShortRun = 8;
  if (!p.patterned && x1 - x0 <= kShortRun) {
    const uint32_t v = p.fg;
    if (surface_->format() == PixelFormat::Index8) {
      uint8_t* row = surface_->row(y);
      for (int x = x0; x < x1; ++x) row[x] = uint8_t(v);
    } else {
      uint32_t* row = reinterpret_cast<uint32_t*>(surface_->row(y));
      for (int x = x0; x < x1; ++x) row[x] = v;
    }
    return;
  }
  if (surface_->format() == PixelFormat::Index8)
    spanT<uint8_t>(*surface_, y, x0, x1, p.fg, p.bg, p.patterned, p.opaque, p.rows);
  else
    spanT<uint32_t>(*surface_, y, x0, x1, p.fg, p.bg, p.patterned, p.opaque, p.rows);
}

void DeviceContext::fillSpan(int y, int x0, int x1, const Paint& p) {
  if (p.none || !surface_) return;
  fillSpanIn(effectiveClip(), y, x0, x1, p);
}

void DeviceContext::thinLine(const Rect& c, Point a, Point b, uint32_t v, int& dashPos) {
  const int start = dashPos;
  dashPos += std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
  if (c.empty()) return;
  const DashPattern dash = dashFor(pen_.style);
  if (!dash.lengths && a.y == b.y) {
    // A solid horizontal line is one run from a towards b, b left out.
    Paint p;
    p.none = false;
    p.fg = v;
    if (a.x < b.x)
      fillSpanIn(c, a.y, a.x, b.x, p);
    else if (b.x < a.x)
      fillSpanIn(c, a.y, b.x + 1, a.x + 1, p);
    return;
  }
  if (surface_->format() == PixelFormat::Index8)
    walkLine<uint8_t>(*surface_, c, a, b, v, dash, start);
  else
    walkLine<uint32_t>(*surface_, c, a, b, v, dash, start);
}

void DeviceContext::penLine(const Rect& c, uint32_t v, Point a, Point b, int& dashPos) {
  if (pen_.style == PenStyle::Null || !surface_) return;
  if (pen_.style != PenStyle::Solid || pen_.width <= 1) {
    thinLine(c, a, b, v, dashPos);
    return;
  }
  // A wide pen is the segment's band with round ends.
  const int width = pen_.width;
  if (penMisses(c, a, b, width)) return;
  Paint p;
  p.none = false;
  p.fg = v;
  if (raster::withinReplayReach(a.x) && raster::withinReplayReach(a.y) &&
      raster::withinReplayReach(b.x) && raster::withinReplayReach(b.y)) {
    if (const raster::MemoSpans* spans = raster::wideLineSpans(b.x - a.x, b.y - a.y, width)) {
      for (const raster::MemoSpan& s : *spans) fillSpanIn(c, a.y + s.y, a.x + s.x0, a.x + s.x1, p);
      return;
    }
  }
  std::array<double, 2> band[4];
  if (raster::bandCorners(a, b, width, band)) fillPolygonIn(c, band, 4, FillMode::Winding, p);
  for (Point q : {a, b}) {
    const Rect box = raster::penEndBox(q, width);
    const EllipseRowsOf end(box.left, box.top, box.right, box.bottom);
    const int y1 = std::min(box.bottom, c.bottom);
    for (int y = std::max(box.top, c.top); y < y1; ++y) {
      int x0, x1;
      if (end.span(y, x0, x1)) fillSpanIn(c, y, x0, x1 + 1, p);
    }
  }
}

void DeviceContext::lineTo(int x, int y) {
  int dashPos = 0;
  if (surface_) penLine(effectiveClip(), raw(pen_.color), current_, {x, y}, dashPos);
  current_ = {x, y};
}

void DeviceContext::polyline(const Point* pts, int n) {
  if (n < 2 || !surface_) return;
  const Rect c = effectiveClip();
  const uint32_t v = raw(pen_.color);
  int dashPos = 0;
  for (int i = 1; i < n; ++i) penLine(c, v, pts[i - 1], pts[i], dashPos);
}

void DeviceContext::fillPolygon(const std::array<double, 2>* pts, int n, FillMode mode,
                                const Paint& p) {
  if (!surface_) return;
  fillPolygonIn(effectiveClip(), pts, n, mode, p);
}

void DeviceContext::fillPolygonIn(const Rect& c, const std::array<double, 2>* pts, int n,
                                  FillMode mode, const Paint& p) {
  if (p.none) return;
  struct ToSurface {
    DeviceContext& dc;
    const Rect& c;
    const Paint& p;
    void run(int y, int x0, int x1, double, double) { dc.fillSpanIn(c, y, x0, x1, p); }
    void edgeEnd(double) {}
    void crowded() {}
  } out{*this, c, p};
  raster::polygonRows(c.top, c.bottom, pts, n, mode, out);
}

void DeviceContext::polygon(const Point* pts, int n) {
  if (n < 2 || !surface_) return;
  raster::CornerBuffer<std::array<double, 2>> corners{size_t(n)};
  for (int i = 0; i < n; ++i) corners[i] = {double(pts[i].x), double(pts[i].y)};
  const Rect c = effectiveClip();
  fillPolygonIn(c, corners.data(), n, fillMode_, brushPaint(brush_));
  const uint32_t v = raw(pen_.color);
  int dashPos = 0;
  for (int i = 0; i < n; ++i) penLine(c, v, pts[i], pts[(i + 1) % n], dashPos);
}

void DeviceContext::fillRect(const Rect& r, const Brush& b) {
  if (!surface_) return;
  const Paint p = brushPaint(b);
  const Rect c = effectiveClip();
  const int y1 = std::min(r.bottom, c.bottom);
  for (int y = std::max(r.top, c.top); y < y1; ++y) fillSpanIn(c, y, r.left, r.right, p);
}

void DeviceContext::rectangle(int l, int t, int r, int b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (r - l <= 0 || b - t <= 0 || !surface_) return;
  int w = 0;
  if (pen_.style != PenStyle::Null) w = pen_.style == PenStyle::Solid ? std::max(1, pen_.width) : 1;
  fillRect({l + w, t + w, r - w, b - w}, brush_);
  if (w == 0) return;
  const Rect c = effectiveClip();
  if (pen_.style == PenStyle::Solid) {
    Paint p;
    p.none = false;
    p.fg = raw(pen_.color);
    const int y1 = std::min(b, c.bottom);
    for (int y = std::max(t, c.top); y < y1; ++y) {
      if (y < t + w || y >= b - w) {
        fillSpanIn(c, y, l, r, p);
      } else {
        fillSpanIn(c, y, l, std::min(r, l + w), p);
        fillSpanIn(c, y, std::max(l, r - w), r, p);
      }
    }
    return;
  }
  Point pts[5] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}};
  const uint32_t v = raw(pen_.color);
  int dashPos = 0;
  for (int i = 1; i < 5; ++i) penLine(c, v, pts[i - 1], pts[i], dashPos);
}

void DeviceContext::ellipseShape(int l, int t, int r, int b, EllipseKind kind, Point s, Point e) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (r - l <= 0 || b - t <= 0 || !surface_) return;
  int w = 0;
  if (pen_.style != PenStyle::Null) w = pen_.style == PenStyle::Solid ? std::max(1, pen_.width) : 1;
  const Rect c = effectiveClip();
  // The shape lies in its box; only a pie's wide radii reach out of it, by
  // less than the pen's width.
  const int64_t reach = int64_t(w) + 1;
  if (r + reach <= c.left || l - reach >= c.right || b + reach <= c.top || t - reach >= c.bottom)
    return;
  const EllipseGeo outer(l, t, r, b);
  // Equal rays give the whole ellipse (their angles differ by nothing).
  AngleRange range;
  if (kind != EllipseKind::Ellipse && !(s == e)) range = AngleRange(outer.cx, outer.cy, s, e);
  Paint fill = kind == EllipseKind::Arc ? Paint{} : brushPaint(brush_);
  Paint line;
  line.none = w == 0;
  line.fg = raw(pen_.color);
  const DashPattern dash = dashFor(pen_.style);
  // A dashed outline counts its pixels from the top row, seen or not; any
  // other shape draws nothing in the rows outside the clip.
  const bool counted = dash.lengths && !line.none;
  if (range.full && !counted && raster::withinReplayReach(l) && raster::withinReplayReach(t) &&
      raster::withinReplayReach(r) && raster::withinReplayReach(b)) {
    if (const raster::MemoSpans* spans = raster::ellipseSpans(r - l, b - t, w, !fill.none)) {
      for (const raster::MemoSpan& sp : *spans)
        fillSpanIn(c, t + sp.y, l + sp.x0, l + sp.x1, sp.pen ? line : fill);
      return;
    }
  }
  const EllipseRowsOf outerRows(l, t, r, b);
  const Rect ib = raster::innerBox(l, t, r, b, w);
  const EllipseRowsOf inner(ib.left, ib.top, ib.right, ib.bottom, outerRows.memo());
  const int yFrom = counted ? t : std::max(t, c.top), yTo = counted ? b : std::min(b, c.bottom);
  EllipseRowWalk walk(outerRows, inner, w, yFrom);
  int dashPos = 0;
  for (int y = yFrom; y < yTo; ++y) {
    const EllipseRowWalk::Row row = walk.row(y);
    if (!row.ok) continue;
    const int o0 = row.o0, o1 = row.o1, i0 = row.i0, i1 = row.i1;
    const bool hasInner = row.hasInner;
    const bool rowSeen = y >= c.top && y < c.bottom;
    if (hasInner && !fill.none) {
      if (range.full) {
        fillSpanIn(c, y, i0, i1 + 1, fill);
      } else if (rowSeen) {
        const int x1 = std::min(i1, c.right - 1);
        for (int x = std::max(i0, c.left); x <= x1; ++x)
          if (range.contains(outer.cx, outer.cy, x, y)) fillSpanIn(c, y, x, x + 1, fill);
      }
    }
    if (line.none) continue;
    if (!counted && range.full) {
      // A solid outline of the whole ellipse: the runs either side of the interior.
      if (hasInner) {
        fillSpanIn(c, y, o0, i0, line);
        fillSpanIn(c, y, i1 + 1, o1 + 1, line);
      } else {
        fillSpanIn(c, y, o0, o1 + 1, line);
      }
      continue;
    }
    for (int x = o0; x <= o1; ++x) {
      if (hasInner && x == i0) {
        x = i1;
        continue;
      }
      const bool seen = rowSeen && x >= c.left && x < c.right;
      // A pixel outside the clip only moves the dashes on; without dashes it is
      // not even worth its angle.
      if (!seen && !counted) continue;
      if (!range.contains(outer.cx, outer.cy, x, y)) continue;
      const bool on = dashOn(dash, dashPos++);
      if (on && seen) fillSpanIn(c, y, x, x + 1, line);
    }
  }
  if (kind == EllipseKind::Pie && !range.full && w > 0) {
    Point centre{int(std::floor(outer.cx)), int(std::floor(outer.cy))};
    for (Point q : {s, e}) {
      double ang = std::atan2(outer.cy - (q.y + 0.5), (q.x + 0.5) - outer.cx);
      double cs = std::cos(ang), sn = std::sin(ang);
      double tt = 1.0 / std::sqrt((cs / outer.a) * (cs / outer.a) + (sn / outer.b) * (sn / outer.b));
      Point end{std::clamp(int(std::floor(outer.cx + tt * cs)), l, r - 1),
                std::clamp(int(std::floor(outer.cy - tt * sn)), t, b - 1)};
      int dp = 0;
      penLine(c, line.fg, centre, end, dp);
    }
  }
}

void DeviceContext::ellipse(int l, int t, int r, int b) { ellipseShape(l, t, r, b, EllipseKind::Ellipse, {}, {}); }
void DeviceContext::arc(int l, int t, int r, int b, Point s, Point e) {
  ellipseShape(l, t, r, b, EllipseKind::Arc, s, e);
}
void DeviceContext::pie(int l, int t, int r, int b, Point s, Point e) {
  ellipseShape(l, t, r, b, EllipseKind::Pie, s, e);
}

void DeviceContext::setPixel(int x, int y, Color col) {
  if (!surface_ || !effectiveClip().contains({x, y})) return;
  surface_->setRawPixel(x, y, raw(col));
}

Rgb DeviceContext::getPixel(int x, int y) const {
  if (!surface_) return {};
  return surface_->pixel(x, y, palette());
}

namespace {

// Converts one row of pixels from src's format to dst's.
void convertRow(const Surface& src, const uint8_t* s, Surface& dst, uint8_t* d, int n,
                const Palette& srcPal, const Palette& dstPal) {
  if (src.format() == dst.format()) {
    std::memcpy(d, s, size_t(n) * src.bytesPerPixel());
  } else if (src.format() == PixelFormat::Index8) {
    std::array<uint32_t, 256> lut;
    for (int i = 0; i < 256; ++i) lut[i] = packRgb(srcPal[i]);
    uint32_t* o = reinterpret_cast<uint32_t*>(d);
    for (int i = 0; i < n; ++i) o[i] = lut[s[i]];
  } else {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(s);
    for (int i = 0; i < n; ++i) d[i] = dstPal.nearest(unpackRgb(in[i]));
  }
}

}  // namespace

void DeviceContext::blit(int x, int y, int width, int height, const Surface& src, int sx, int sy,
                         const Palette* srcPalette) {
  if (!surface_ || width <= 0 || height <= 0) return;
  // Clip against the source, then against the destination, moving both together.
  Rect s = Rect{sx, sy, sx + width, sy + height}.intersect(src.bounds());
  if (s.empty()) return;
  Rect d = s.offset(x - sx, y - sy).intersect(effectiveClip());
  if (d.empty()) return;
  s = d.offset(sx - x, sy - y);
  const Palette& sp = srcPalette ? *srcPalette : palette();
  int sb = src.bytesPerPixel(), db = surface_->bytesPerPixel();
  for (int row = 0; row < d.height(); ++row)
    convertRow(src, src.row(s.top + row) + size_t(s.left) * sb, *surface_,
               surface_->row(d.top + row) + size_t(d.left) * db, d.width(), sp, palette());
}

void DeviceContext::stretch(const Rect& dst, const Surface& src, const Rect& srcRect,
                            const Palette* srcPalette) {
  if (!surface_ || dst.empty() || srcRect.empty()) return;
  Rect d = dst.intersect(effectiveClip());
  if (d.empty()) return;
  const Palette& sp = srcPalette ? *srcPalette : palette();
  long dw = dst.width(), dh = dst.height(), sw = srcRect.width(), shh = srcRect.height();
  std::vector<int> xmap(d.width());
  for (int x = d.left; x < d.right; ++x)
    xmap[x - d.left] = srcRect.left + int(((2L * (x - dst.left) + 1) * sw) / (2 * dw));
  std::vector<uint8_t> line(size_t(d.width()) * 4);
  for (int y = d.top; y < d.bottom; ++y) {
    int syy = srcRect.top + int(((2L * (y - dst.top) + 1) * shh) / (2 * dh));
    if (syy < 0 || syy >= src.height()) continue;
    const uint8_t* srow = src.row(syy);
    uint8_t* drow = surface_->row(y) + size_t(d.left) * surface_->bytesPerPixel();
    // Gather the source pixels of this row, then convert them as one run.
    for (int i = 0; i < d.width(); ++i) {
      int sxx = std::clamp(xmap[i], 0, src.width() - 1);
      if (src.format() == PixelFormat::Index8)
        line[i] = srow[sxx];
      else
        reinterpret_cast<uint32_t*>(line.data())[i] = reinterpret_cast<const uint32_t*>(srow)[sxx];
    }
    convertRow(src, line.data(), *surface_, drow, d.width(), sp, palette());
  }
}

}  // namespace plat
