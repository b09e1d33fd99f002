// The rasteriser: spans and pixels templated on the pixel format, shapes
// sampled at pixel centres so that edges follow the classic exclusive rules.
// The drawing members of DeviceContext and Brush; declared in
// platform/device_context.h.
//
// Image windows redraw thousands of small marks at a time, so each drawing
// call works out its clip once and skips what lies outside it, small shapes
// keep their corners and crossings on the stack, and spans are written as
// runs of the surface's own pixel type. platform/tests/raster_reference.h
// keeps the plain sampling that these shortcuts must match pixel for pixel.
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

// int(std::ceil(v)) and int(std::floor(v)) by truncation: baseline x86-64
// has no rounding instruction, and spans take two of these a row. Values
// out of the truncation's reach (and NaN) keep the library's rounding.
constexpr double kTruncationReach = 1e9;

inline int ceilToInt(double v) {
  if (!(std::fabs(v) < kTruncationReach)) return int(std::ceil(v));
  const int t = int(v);
  return t + (v > t ? 1 : 0);
}

inline int floorToInt(double v) {
  if (!(std::fabs(v) < kTruncationReach)) return int(std::floor(v));
  const int t = int(v);
  return t - (v < t ? 1 : 0);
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
    x0 = ceilToInt(cx - hw - 0.5);
    x1 = floorToInt(cx + hw - 0.5);
    return x0 <= x1;
  }
};

// The rows of the ellipses of one box size, sampled once: image windows
// draw the same few mark sizes thousands of times, and a row costs a
// division and a square root.
//
// A row's span ends are l + (w/2 - hw - 0.5) and l + (w/2 + hw - 0.5)
// rounded up and down, and only these two sums see where the box lies: every
// other value of EllipseGeo::span depends on the box's size alone. So the
// rows sampled in a box at the origin hold anywhere, as long as the sums'
// rounding errors (below 2e-9 within kMemoReach of the origin) cannot carry
// them across an integer, that is, as long as no end lies within kMemoMargin
// of one. A size with such an end is marked and sampled in place; so are
// boxes further out than kMemoReach.
constexpr int kMemoMaxSide = 256;
constexpr int kMemoSlots = 256;
constexpr double kMemoReach = 4194304;  // 2^22
constexpr double kMemoMargin = 1e-8;

struct EllipseRows {
  struct Row {
    bool ok = false;
    int x0 = 0, x1 = 0;
  };
  int w = 0, h = 0;  // the size; 0 x 0 for a slot not yet used
  bool translatable = false;
  std::vector<Row> rows;  // h rows, spans relative to the box's left edge
};

double distanceToInteger(double v) { return std::fabs(v - std::nearbyint(v)); }

// The memo of one thread: a slot per size, the newest size taking the slot.
struct EllipseMemo {
  std::array<EllipseRows, kMemoSlots> slots;

  // The rows of a w x h box, or null when they must be sampled in place;
  // `keep` (a result still in use) is never evicted.
  const EllipseRows* find(int w, int h, const EllipseRows* keep) {
    if (w <= 0 || h <= 0 || w > kMemoMaxSide || h > kMemoMaxSide) return nullptr;
    EllipseRows& slot = slots[size_t(w * 97 + h) % kMemoSlots];
    if (slot.w == w && slot.h == h) return slot.translatable ? &slot : nullptr;
    if (&slot == keep) return nullptr;
    slot.w = w;
    slot.h = h;
    slot.translatable = true;
    slot.rows.assign(size_t(h), {});
    const EllipseGeo g(0, 0, w, h);
    for (int j = 0; j < h; ++j) {
      EllipseRows::Row& row = slot.rows[size_t(j)];
      row.ok = g.span(j, row.x0, row.x1);
      // The two sums the span ends come from, as span() forms them.
      const double dy = (j + 0.5 - g.cy) / g.b;
      const double q = 1.0 - dy * dy;
      if (q < -1e-12) continue;
      const double hw = g.a * std::sqrt(std::max(q, 0.0)) + 1e-9;
      if (distanceToInteger(g.cx - hw - 0.5) < kMemoMargin || distanceToInteger(g.cx + hw - 0.5) < kMemoMargin)
        slot.translatable = false;
    }
    return slot.translatable ? &slot : nullptr;
  }
};

EllipseMemo& ellipseMemo() {
  thread_local EllipseMemo memo;
  return memo;
}

// The rows of the ellipse in one box: from the memo where they hold, else
// sampled in place.
class EllipseRowsOf {
 public:
  EllipseRowsOf(int l, int t, int r, int b, const EllipseRows* keep = nullptr) : geo_(l, t, r, b), l_(l), t_(t) {
    if (std::fabs(geo_.cx) + geo_.a < kMemoReach) memo_ = ellipseMemo().find(r - l, b - t, keep);
  }
  const EllipseGeo& geo() const { return geo_; }
  const EllipseRows* memo() const { return memo_; }
  bool span(int y, int& x0, int& x1) const {
    if (!memo_) return geo_.span(y, x0, x1);
    const int j = y - t_;
    if (j < 0 || j >= memo_->h) return false;
    const EllipseRows::Row& row = memo_->rows[size_t(j)];
    x0 = l_ + row.x0;
    x1 = l_ + row.x1;
    return row.ok;
  }

 private:
  EllipseGeo geo_;
  int l_, t_;
  const EllipseRows* memo_ = nullptr;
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

// Marks, wide-pen bands and triangles have a handful of corners; their
// corners and crossings stay on the stack, larger polygons take the heap.
constexpr size_t kLocalCorners = 16;

template <class T>
class CornerBuffer {
 public:
  explicit CornerBuffer(size_t n) {
    if (n > kLocalCorners) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  CornerBuffer(const CornerBuffer&) = delete;
  CornerBuffer& operator=(const CornerBuffer&) = delete;
  T* data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }

 private:
  T local_[kLocalCorners];
  std::vector<T> heap_;
  T* data_ = local_;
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
  // A wide pen is the segment's band with round ends, none of which reaches
  // further than the pen's width from the two points.
  const int64_t reach = int64_t(pen_.width) + 1;
  if (std::max(a.x, b.x) + reach < c.left || std::min(a.x, b.x) - reach >= c.right ||
      std::max(a.y, b.y) + reach < c.top || std::min(a.y, b.y) - reach >= c.bottom)
    return;
  Paint p;
  p.none = false;
  p.fg = v;
  double w = pen_.width / 2.0;
  double ax = a.x + 0.5, ay = a.y + 0.5, bx = b.x + 0.5, by = b.y + 0.5;
  // hypot of a zero and a length is that length, exactly.
  const double ddx = bx - ax, ddy = by - ay;
  double len = ddx == 0 ? std::fabs(ddy) : ddy == 0 ? std::fabs(ddx) : std::hypot(ddx, ddy);
  if (len > 0) {
    double nx = -(by - ay) / len * w, ny = (bx - ax) / len * w;
    const std::array<double, 2> band[] = {
        {ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}};
    fillPolygonIn(c, band, 4, FillMode::Winding, p);
  }
  for (Point q : {a, b}) {
    int l = q.x - pen_.width / 2, t = q.y - pen_.width / 2;
    const EllipseRowsOf g(l, t, l + pen_.width, t + pen_.width);
    const int y1 = std::min(t + pen_.width, c.bottom);
    for (int y = std::max(t, c.top); y < y1; ++y) {
      int x0, x1;
      if (g.span(y, x0, x1)) fillSpanIn(c, y, x0, x1 + 1, p);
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
  if (n < 3 || p.none) return;
  double minY = pts[0][1], maxY = pts[0][1];
  for (int i = 1; i < n; ++i) {
    minY = std::min(minY, pts[i][1]);
    maxY = std::max(maxY, pts[i][1]);
  }
  const int y0 = std::max(floorToInt(minY - 0.5), c.top);
  const int y1 = std::min(ceilToInt(maxY - 0.5), c.bottom - 1);
  if (y0 > y1) return;
  // The first row of [y0, y1 + 1] whose centre lies at or below v: an edge
  // whose half-open y range is [lo, hi) crosses the rows [first(lo), first(hi)).
  auto firstRow = [y0, y1](double v) {
    if (!(v > y0 + 0.5)) return y0;
    if (v > y1 + 0.5) return y1 + 1;
    int r = std::clamp(ceilToInt(v - 0.5), y0, y1 + 1);
    // v - 0.5 may have rounded; y + 0.5 is exact, so the test settles it.
    while (r > y0 && r - 1 + 0.5 >= v) --r;
    while (r <= y1 && r + 0.5 < v) ++r;
    return r;
  };
  // The edges that are not horizontal, each with its rows.
  struct Edge {
    double x, y, dx, dy;
    int dir, from, to;
  };
  CornerBuffer<Edge> edges{size_t(n)};
  CornerBuffer<int> events{size_t(2 * n)};
  int m = 0, ne = 0;
  for (int i = 0; i < n; ++i) {
    const auto& a = pts[i];
    const auto& b = pts[i + 1 < n ? i + 1 : 0];
    if (a[1] == b[1]) continue;
    const bool down = b[1] > a[1];
    const Edge e{a[0], a[1], b[0] - a[0], b[1] - a[1], down ? 1 : -1, firstRow(down ? a[1] : b[1]),
                 firstRow(down ? b[1] : a[1])};
    if (e.from >= e.to) continue;
    edges[m++] = e;
    events[ne++] = e.from;
    events[ne++] = e.to;
  }
  // Few ends: insertion sorts them, dropping repeats.
  int distinct = 0;
  for (int i = 0; i < ne; ++i) {
    const int r = events[i];
    int j = distinct;
    while (j > 0 && events[j - 1] > r) --j;
    if (j > 0 && events[j - 1] == r) continue;
    for (int k = distinct; k > j; --k) events[k] = events[k - 1];
    events[j] = r;
    ++distinct;
  }
  ne = distinct;
  // A vertical edge crosses every row at its x: (yc - y) * 0 / dy adds a zero.
  auto crossing = [](const Edge& e, double yc) { return e.dx == 0 ? e.x : e.x + (yc - e.y) * e.dx / e.dy; };
  struct Crossing {
    double x;
    int dir;
  };
  CornerBuffer<Crossing> xs{size_t(m)};
  CornerBuffer<int> active{size_t(m)};
  const bool winding = mode == FillMode::Winding;
  // Between two consecutive ends of edges the same edges cross every row.
  for (int seg = 0; seg + 1 < ne; ++seg) {
    const int r0 = events[seg], r1 = events[seg + 1];
    int na = 0;
    for (int i = 0; i < m; ++i)
      if (edges[i].from <= r0 && edges[i].to >= r1) active[na++] = i;
    if (na == 2) {
      // The one span of a convex row (wide-pen bands, triangles), taken
      // without branching on the order of its ends: between two crossings
      // the count is never 0 in either fill mode.
      const Edge& e0 = edges[active[0]];
      const Edge& e1 = edges[active[1]];
      if (e0.dx == 0 && e1.dx == 0) {
        const int xa = ceilToInt(std::min(e0.x, e1.x) - 0.5), xb = ceilToInt(std::max(e0.x, e1.x) - 0.5);
        if (xa < xb)
          for (int y = r0; y < r1; ++y) fillSpanIn(c, y, xa, xb, p);
        continue;
      }
      for (int y = r0; y < r1; ++y) {
        const double yc = y + 0.5;
        const double u = crossing(e0, yc), v = crossing(e1, yc);
        const int xa = ceilToInt(std::min(u, v) - 0.5), xb = ceilToInt(std::max(u, v) - 0.5);
        if (xa < xb) fillSpanIn(c, y, xa, xb, p);
      }
      continue;
    }
    for (int y = r0; y < r1; ++y) {
      const double yc = y + 0.5;
      // Insertion keeps a row's few crossings in order. Crossings at the same
      // x bound no pixel, so their order among themselves is free.
      for (int k = 0; k < na; ++k) {
        const Edge& e = edges[active[k]];
        const Crossing x{crossing(e, yc), e.dir};
        int j = k;
        while (j > 0 && xs[j - 1].x > x.x) {
          xs[j] = xs[j - 1];
          --j;
        }
        xs[j] = x;
      }
      int count = 0;
      for (int i = 0; i + 1 < na; ++i) {
        count += winding ? xs[i].dir : 1;
        const bool inside = winding ? count != 0 : (count & 1) != 0;
        if (!inside) continue;
        const int xa = ceilToInt(xs[i].x - 0.5);
        const int xb = ceilToInt(xs[i + 1].x - 0.5);
        if (xa < xb) fillSpanIn(c, y, xa, xb, p);
      }
    }
  }
}

void DeviceContext::polygon(const Point* pts, int n) {
  if (n < 2 || !surface_) return;
  CornerBuffer<std::array<double, 2>> corners{size_t(n)};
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
  const EllipseRowsOf outerRows(l, t, r, b);
  const EllipseGeo& outer = outerRows.geo();
  const EllipseRowsOf inner(l + w - (w ? 1 : 0), t + w - (w ? 1 : 0), r - w + (w ? 1 : 0),
                            b - w + (w ? 1 : 0), outerRows.memo());
  // A one-pixel pen shrinks nothing: the outline's own spans serve as the inner ones.
  const bool innerIsOuter = w == 1;
  AngleRange range;
  if (kind != EllipseKind::Ellipse) range = AngleRange(outer.cx, outer.cy, s, e);
  Paint fill = kind == EllipseKind::Arc ? Paint{} : brushPaint(brush_);
  Paint line;
  line.none = w == 0;
  line.fg = raw(pen_.color);
  const DashPattern dash = dashFor(pen_.style);
  // A dashed outline counts its pixels from the top row, seen or not; any
  // other shape draws nothing in the rows outside the clip.
  const bool counted = dash.lengths && !line.none;
  const int yFrom = counted ? t : std::max(t, c.top), yTo = counted ? b : std::min(b, c.bottom);
  // The shrunk ellipse's spans of the rows above, at and below the current one.
  struct InnerRow {
    bool ok = false;
    int x0 = 0, x1 = 0;
  };
  auto innerRow = [&](int y) {
    InnerRow row;
    if (w > 0) row.ok = inner.span(y, row.x0, row.x1);
    return row;
  };
  InnerRow above = innerRow(yFrom - 1), here = innerRow(yFrom);
  int dashPos = 0;
  for (int y = yFrom; y < yTo; ++y) {
    const InnerRow below = innerRow(y + 1);
    const InnerRow up = above, at = here;
    above = here;
    here = below;
    int o0 = at.x0, o1 = at.x1;
    if (!(innerIsOuter ? at.ok : outerRows.span(y, o0, o1))) continue;
    // The interior: pixels whose four neighbours all lie in the shrunk ellipse.
    int i0 = o0, i1 = o1;
    bool hasInner = true;
    if (w > 0) {
      hasInner = at.ok && up.ok && below.ok;
      if (hasInner) {
        i0 = std::max({at.x0 + 1, up.x0, below.x0});
        i1 = std::min({at.x1 - 1, up.x1, below.x1});
        hasInner = i0 <= i1;
      }
    }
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
