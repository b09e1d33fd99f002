// The rasteriser: spans and pixels templated on the pixel format, shapes
// sampled at pixel centres so that edges follow the classic exclusive rules.
// The drawing members of DeviceContext and Brush; declared in
// platform/device_context.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/device_context.h"

namespace plat {

namespace {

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

template <class T>
inline void plotT(Surface& s, int x, int y, uint32_t v) {
  reinterpret_cast<T*>(s.row(y))[x] = T(v);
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

// An ellipse inscribed in the box [l, r) x [t, b), sampled at pixel centres.
struct EllipseGeo {
  double cx, cy, a, b;
  EllipseGeo(int l, int t, int r, int bm)
      : cx((l + r) / 2.0), cy((t + bm) / 2.0), a((r - l) / 2.0), b((bm - t) / 2.0) {}
  // Inclusive x range of row y; false when the row misses.
  bool span(int y, int& x0, int& x1) const {
    if (a <= 0 || b <= 0) return false;
    double dy = (y + 0.5 - cy) / b;
    double q = 1.0 - dy * dy;
    if (q < -1e-12) return false;
    double hw = a * std::sqrt(std::max(q, 0.0)) + 1e-9;
    x0 = int(std::ceil(cx - hw - 0.5));
    x1 = int(std::floor(cx + hw - 0.5));
    return x0 <= x1;
  }
};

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

void DeviceContext::fillSpan(int y, int x0, int x1, const Paint& p) {
  if (p.none || !surface_) return;
  Rect c = effectiveClip();
  if (y < c.top || y >= c.bottom) return;
  x0 = std::max(x0, c.left);
  x1 = std::min(x1, c.right);
  if (x0 >= x1) return;
  if (surface_->format() == PixelFormat::Index8)
    spanT<uint8_t>(*surface_, y, x0, x1, p.fg, p.bg, p.patterned, p.opaque, p.rows);
  else
    spanT<uint32_t>(*surface_, y, x0, x1, p.fg, p.bg, p.patterned, p.opaque, p.rows);
}

void DeviceContext::thinLine(Point a, Point b, uint32_t v, int& dashPos) {
  if (!surface_) return;
  DashPattern dash = dashFor(pen_.style);
  Rect c = effectiveClip();
  bool index8 = surface_->format() == PixelFormat::Index8;
  int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int steps = std::max(dx, dy);
  // Bresenham along the major axis; the end pixel is not drawn.
  int x = a.x, y = a.y;
  int err = (dx >= dy ? dx : dy) / 2;
  for (int i = 0; i < steps; ++i) {
    if (dashOn(dash, dashPos) && c.contains({x, y})) {
      if (index8)
        plotT<uint8_t>(*surface_, x, y, v);
      else
        plotT<uint32_t>(*surface_, x, y, v);
    }
    ++dashPos;
    if (dx >= dy) {
      x += sx;
      err -= dy;
      if (err < 0) {
        y += sy;
        err += dx;
      }
    } else {
      y += sy;
      err -= dx;
      if (err < 0) {
        x += sx;
        err += dy;
      }
    }
  }
}

void DeviceContext::penLine(Point a, Point b, int& dashPos) {
  if (pen_.style == PenStyle::Null || !surface_) return;
  if (pen_.style != PenStyle::Solid || pen_.width <= 1) {
    thinLine(a, b, raw(pen_.color), dashPos);
    return;
  }
  // A wide pen is the segment's band with round ends.
  Paint p;
  p.none = false;
  p.fg = raw(pen_.color);
  double w = pen_.width / 2.0;
  double ax = a.x + 0.5, ay = a.y + 0.5, bx = b.x + 0.5, by = b.y + 0.5;
  double len = std::hypot(bx - ax, by - ay);
  if (len > 0) {
    double nx = -(by - ay) / len * w, ny = (bx - ax) / len * w;
    fillPolygon({{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}},
                FillMode::Winding, p);
  }
  for (Point q : {a, b}) {
    int l = q.x - pen_.width / 2, t = q.y - pen_.width / 2;
    EllipseGeo g(l, t, l + pen_.width, t + pen_.width);
    for (int y = t; y < t + pen_.width; ++y) {
      int x0, x1;
      if (g.span(y, x0, x1)) fillSpan(y, x0, x1 + 1, p);
    }
  }
}

void DeviceContext::lineTo(int x, int y) {
  int dashPos = 0;
  penLine(current_, {x, y}, dashPos);
  current_ = {x, y};
}

void DeviceContext::polyline(const Point* pts, int n) {
  if (n < 2) return;
  int dashPos = 0;
  for (int i = 1; i < n; ++i) penLine(pts[i - 1], pts[i], dashPos);
}

void DeviceContext::fillPolygon(const std::vector<std::array<double, 2>>& pts, FillMode mode,
                                const Paint& p) {
  if (pts.size() < 3 || p.none) return;
  double minY = pts[0][1], maxY = pts[0][1];
  for (auto& q : pts) {
    minY = std::min(minY, q[1]);
    maxY = std::max(maxY, q[1]);
  }
  Rect c = effectiveClip();
  int y0 = std::max(int(std::floor(minY - 0.5)), c.top);
  int y1 = std::min(int(std::ceil(maxY - 0.5)), c.bottom - 1);
  struct Crossing {
    double x;
    int dir;
  };
  std::vector<Crossing> xs;
  size_t n = pts.size();
  for (int y = y0; y <= y1; ++y) {
    double yc = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < n; ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % n];
      if (a[1] == b[1]) continue;
      bool down = b[1] > a[1];
      double lo = down ? a[1] : b[1], hi = down ? b[1] : a[1];
      if (yc < lo || yc >= hi) continue;
      double x = a[0] + (yc - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      xs.push_back({x, down ? 1 : -1});
    }
    std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    int winding = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      winding += mode == FillMode::Winding ? xs[i].dir : 1;
      bool inside = mode == FillMode::Winding ? winding != 0 : (winding & 1) != 0;
      if (!inside) continue;
      int xa = int(std::ceil(xs[i].x - 0.5));
      int xb = int(std::ceil(xs[i + 1].x - 0.5));
      if (xa < xb) fillSpan(y, xa, xb, p);
    }
  }
}

void DeviceContext::polygon(const Point* pts, int n) {
  if (n < 2) return;
  std::vector<std::array<double, 2>> v;
  v.reserve(n);
  for (int i = 0; i < n; ++i) v.push_back({double(pts[i].x), double(pts[i].y)});
  fillPolygon(v, fillMode_, brushPaint(brush_));
  int dashPos = 0;
  for (int i = 0; i < n; ++i) penLine(pts[i], pts[(i + 1) % n], dashPos);
}

void DeviceContext::fillRect(const Rect& r, const Brush& b) {
  Paint p = brushPaint(b);
  for (int y = r.top; y < r.bottom; ++y) fillSpan(y, r.left, r.right, p);
}

void DeviceContext::rectangle(int l, int t, int r, int b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (r - l <= 0 || b - t <= 0) return;
  int w = 0;
  if (pen_.style != PenStyle::Null) w = pen_.style == PenStyle::Solid ? std::max(1, pen_.width) : 1;
  fillRect({l + w, t + w, r - w, b - w}, brush_);
  if (w == 0) return;
  if (pen_.style == PenStyle::Solid) {
    Paint p;
    p.none = false;
    p.fg = raw(pen_.color);
    for (int y = t; y < b; ++y) {
      if (y < t + w || y >= b - w) {
        fillSpan(y, l, r, p);
      } else {
        fillSpan(y, l, std::min(r, l + w), p);
        fillSpan(y, std::max(l, r - w), r, p);
      }
    }
    return;
  }
  Point pts[5] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}};
  int dashPos = 0;
  for (int i = 1; i < 5; ++i) penLine(pts[i - 1], pts[i], dashPos);
}

void DeviceContext::ellipseShape(int l, int t, int r, int b, EllipseKind kind, Point s, Point e) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (r - l <= 0 || b - t <= 0 || !surface_) return;
  int w = 0;
  if (pen_.style != PenStyle::Null) w = pen_.style == PenStyle::Solid ? std::max(1, pen_.width) : 1;
  EllipseGeo outer(l, t, r, b);
  EllipseGeo inner(l + w - (w ? 1 : 0), t + w - (w ? 1 : 0), r - w + (w ? 1 : 0), b - w + (w ? 1 : 0));
  AngleRange range;
  if (kind != EllipseKind::Ellipse) range = AngleRange(outer.cx, outer.cy, s, e);
  Paint fill = kind == EllipseKind::Arc ? Paint{} : brushPaint(brush_);
  Paint line;
  line.none = w == 0;
  line.fg = raw(pen_.color);
  DashPattern dash = dashFor(pen_.style);
  Rect c = effectiveClip();
  int dashPos = 0;
  for (int y = t; y < b; ++y) {
    int o0, o1;
    if (!outer.span(y, o0, o1)) continue;
    // The interior: pixels whose four neighbours all lie in the shrunk ellipse.
    int i0 = o0, i1 = o1;
    bool hasInner = true;
    if (w > 0) {
      int a0, a1, b0, b1, c0, c1;
      hasInner = inner.span(y, a0, a1) && inner.span(y - 1, b0, b1) && inner.span(y + 1, c0, c1);
      if (hasInner) {
        i0 = std::max({a0 + 1, b0, c0});
        i1 = std::min({a1 - 1, b1, c1});
        hasInner = i0 <= i1;
      }
    }
    if (hasInner && !fill.none) {
      if (range.full) {
        fillSpan(y, i0, i1 + 1, fill);
      } else {
        for (int x = i0; x <= i1; ++x)
          if (range.contains(outer.cx, outer.cy, x, y)) fillSpan(y, x, x + 1, fill);
      }
    }
    if (line.none) continue;
    for (int x = o0; x <= o1; ++x) {
      if (hasInner && x == i0) {
        x = i1;
        continue;
      }
      if (!range.contains(outer.cx, outer.cy, x, y)) continue;
      bool on = dashOn(dash, dashPos++);
      if (on && c.contains({x, y})) surface_->setRawPixel(x, y, line.fg);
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
      penLine(centre, end, dp);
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
