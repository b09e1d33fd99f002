// The geometry of the rasteriser (platform/raster.cpp): where polygon rows,
// ellipse rows and the band of a wide pen fall, independent of any surface,
// and the memo of the small shapes image windows draw again and again
// (raster_memo.cpp). Internal to the platform layer.
//
// Shapes are sampled at pixel centres in doubles, so a shape drawn at another
// place rounds differently and need not cover the same pixels moved along.
// The memo keeps a shape's spans only where they provably do: every value
// whose rounding decides a pixel is checked to lie far enough from the
// integer it is compared with (or to be exact wherever the shape lies), and
// memorised spans are replayed only near enough to the origin for the
// rounding errors there to stay below that distance.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/device_context.h"

namespace plat::raster {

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

inline double distanceToInteger(double v) { return std::fabs(v - std::nearbyint(v)); }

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

// The rows of the ellipses of one box size, sampled once (raster_memo.cpp):
// a row costs a division and a square root, and marks come in a few sizes.
//
// A row's span ends are l + (w/2 - hw - 0.5) and l + (w/2 + hw - 0.5)
// rounded up and down, and only these two sums see where the box lies: every
// other value of EllipseGeo::span depends on the box's size alone. So the
// rows sampled in a box at the origin hold anywhere within kRowsReach of it,
// where the sums' rounding errors stay below 2e-9, as long as no end lies
// within kRowsMargin of an integer. A size with such an end is sampled in
// place; so are larger boxes and boxes further out.
constexpr int kRowsMaxSide = 256;
constexpr double kRowsReach = 4194304;  // 2^22
constexpr double kRowsMargin = 1e-8;

struct EllipseRows {
  struct Row {
    bool ok = false;
    int x0 = 0, x1 = 0;
  };
  int w = 0, h = 0;  // the size; 0 x 0 for a slot not yet used
  bool translatable = false;
  std::vector<Row> rows;  // h rows, spans relative to the box's left edge
};

// The rows of a w x h box, or null when they must be sampled in place. The
// result holds until the next call; `keep` (a result still in use) is never
// given up for the new one.
const EllipseRows* ellipseRowsOfSize(int w, int h, const EllipseRows* keep);

// The rows of the ellipse in one box: from the memo where they hold, else
// sampled in place.
class EllipseRowsOf {
 public:
  EllipseRowsOf(int l, int t, int r, int b, const EllipseRows* keep = nullptr)
      : geo_(l, t, r, b), l_(l), t_(t) {
    if (std::fabs(geo_.cx) + geo_.a < kRowsReach) memo_ = ellipseRowsOfSize(r - l, b - t, keep);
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

// The rows of an ellipse outlined by a pen w pixels wide (0: no pen), one
// after the other from the first asked for: each row's outline span [o0, o1]
// and, where there is one, its interior [i0, i1], the pixels whose four
// neighbours all lie in the ellipse shrunk by the pen.
class EllipseRowWalk {
 public:
  struct Row {
    bool ok = false;  // the row meets the ellipse
    int o0 = 0, o1 = 0;
    bool hasInner = false;
    int i0 = 0, i1 = 0;
  };
  EllipseRowWalk(const EllipseRowsOf& outer, const EllipseRowsOf& inner, int w, int yFrom)
      : outer_(outer), inner_(inner), w_(w) {
    above_ = innerRow(yFrom - 1);
    here_ = innerRow(yFrom);
  }
  // Rows must be asked for in order, starting at yFrom.
  Row row(int y) {
    const InnerRow below = innerRow(y + 1);
    const InnerRow up = above_, at = here_;
    above_ = here_;
    here_ = below;
    Row r;
    // A one-pixel pen shrinks nothing: the outline's own spans serve as the inner ones.
    r.o0 = at.x0;
    r.o1 = at.x1;
    r.ok = w_ == 1 ? at.ok : outer_.span(y, r.o0, r.o1);
    if (!r.ok) return r;
    r.i0 = r.o0;
    r.i1 = r.o1;
    r.hasInner = true;
    if (w_ > 0) {
      r.hasInner = at.ok && up.ok && below.ok;
      if (r.hasInner) {
        r.i0 = std::max({at.x0 + 1, up.x0, below.x0});
        r.i1 = std::min({at.x1 - 1, up.x1, below.x1});
        r.hasInner = r.i0 <= r.i1;
      }
    }
    return r;
  }

 private:
  struct InnerRow {
    bool ok = false;
    int x0 = 0, x1 = 0;
  };
  InnerRow innerRow(int y) const {
    InnerRow row;
    if (w_ > 0) row.ok = inner_.span(y, row.x0, row.x1);
    return row;
  }
  const EllipseRowsOf& outer_;
  const EllipseRowsOf& inner_;
  int w_;
  InnerRow above_, here_;
};

// The box of the ellipse shrunk by a pen w pixels wide, inside l, t, r, b.
inline Rect innerBox(int l, int t, int r, int b, int w) {
  const int in = w ? w - 1 : 0;
  return {l + in, t + in, r - in, b - in};
}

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

// The rows top <= y < bottom of a polygon of n corners filled by `mode`,
// told to `out`:
// - out.run(y, x0, x1, u0, u1): the run [x0, x1) of row y, its ends being u0
//   and u1 rounded up (x0 >= x1 for a run that rounds to nothing);
// - out.edgeEnd(v): a value whose rounding decides which edges cross a row
//   (an edge ends at a row centre where v is an integer);
// - out.crowded(): a row crossed by other than two edges, whose runs also
//   depend on the order of its crossings.
template <class Out>
void polygonRows(int top, int bottom, const std::array<double, 2>* pts, int n, FillMode mode,
                 Out& out) {
  if (n < 3) return;
  double minY = pts[0][1], maxY = pts[0][1];
  for (int i = 1; i < n; ++i) {
    minY = std::min(minY, pts[i][1]);
    maxY = std::max(maxY, pts[i][1]);
  }
  const int y0 = std::max(floorToInt(minY - 0.5), top);
  const int y1 = std::min(ceilToInt(maxY - 0.5), bottom - 1);
  if (y0 > y1) return;
  // The first row of [y0, y1 + 1] whose centre lies at or below v: an edge
  // whose half-open y range is [lo, hi) crosses the rows [first(lo), first(hi)).
  auto firstRow = [&](double v) {
    out.edgeEnd(v - 0.5);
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
  auto crossing = [](const Edge& e, double yc) {
    return e.dx == 0 ? e.x : e.x + (yc - e.y) * e.dx / e.dy;
  };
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
      // The one run of a convex row (wide-pen bands, triangles), taken
      // without branching on the order of its ends: between two crossings
      // the count is never 0 in either fill mode.
      const Edge& e0 = edges[active[0]];
      const Edge& e1 = edges[active[1]];
      if (e0.dx == 0 && e1.dx == 0) {
        const double u0 = std::min(e0.x, e1.x) - 0.5, u1 = std::max(e0.x, e1.x) - 0.5;
        const int xa = ceilToInt(u0), xb = ceilToInt(u1);
        for (int y = r0; y < r1; ++y) out.run(y, xa, xb, u0, u1);
        continue;
      }
      for (int y = r0; y < r1; ++y) {
        const double yc = y + 0.5;
        const double u = crossing(e0, yc), v = crossing(e1, yc);
        const double u0 = std::min(u, v) - 0.5, u1 = std::max(u, v) - 0.5;
        out.run(y, ceilToInt(u0), ceilToInt(u1), u0, u1);
      }
      continue;
    }
    out.crowded();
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
        const double u0 = xs[i].x - 0.5, u1 = xs[i + 1].x - 0.5;
        out.run(y, ceilToInt(u0), ceilToInt(u1), u0, u1);
      }
    }
  }
}

// The band a wide solid pen of `width` pixels sweeps from a to b (pixel
// centres at + 0.5); false when a and b are the same point.
inline bool bandCorners(Point a, Point b, int width, std::array<double, 2> (&band)[4]) {
  const double w = width / 2.0;
  const double ax = a.x + 0.5, ay = a.y + 0.5, bx = b.x + 0.5, by = b.y + 0.5;
  // hypot of a zero and a length is that length, exactly.
  const double ddx = bx - ax, ddy = by - ay;
  const double len = ddx == 0 ? std::fabs(ddy) : ddy == 0 ? std::fabs(ddx) : std::hypot(ddx, ddy);
  if (!(len > 0)) return false;
  const double nx = -(by - ay) / len * w, ny = (bx - ax) / len * w;
  band[0] = {ax + nx, ay + ny};
  band[1] = {bx + nx, by + ny};
  band[2] = {bx - nx, by - ny};
  band[3] = {ax - nx, ay - ny};
  return true;
}

// The round end of a wide pen at q: the ellipse of the width-square box
// around it.
inline Rect penEndBox(Point q, int width) {
  const int l = q.x - width / 2, t = q.y - width / 2;
  return {l, t, l + width, t + width};
}

// The memo of small shapes. A memorised shape is a list of runs relative to
// its anchor, in drawing order; `pen` tells the pen's runs from the brush's.
struct MemoSpan {
  int y, x0, x1;  // pixels [x0, x1) of row y
  bool pen;
};
using MemoSpans = std::vector<MemoSpan>;

// Memorised spans are replayed only while every coordinate of the shape lies
// within kReplayReach of the origin: there a decisive value's rounding errors
// stay below 2e-7, a fifth of kShapeMargin, the least distance from its
// integer that a memorised shape's decisive values keep.
constexpr int kReplayReach = 1 << 18;
constexpr double kShapeMargin = 1e-6;
constexpr int kMemoLineReach = 64;  // |dx| and |dy| of a memorised line
constexpr int kMemoPenMax = 16;     // the widest memorised pen

inline bool withinReplayReach(int v) { return v > -kReplayReach && v < kReplayReach; }

// The runs of a wide solid line from (0, 0) to (dx, dy), its band and both
// round ends merged row by row, or null when the line must be drawn in place.
// The result holds until the next call.
const MemoSpans* wideLineSpans(int dx, int dy, int width);

// The runs of a whole ellipse (no angles) in the box (0, 0, w, h), outlined
// by a solid pen `pen` pixels wide (0: none) and, when `filled`, filled by the
// brush; or null when it must be drawn in place. The result holds until the
// next call.
const MemoSpans* ellipseSpans(int w, int h, int pen, bool filled);

}  // namespace plat::raster
