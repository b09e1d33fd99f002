// The memo of ellipse rows and small shapes (platform/raster_geometry.h):
// one record per thread, a slot per key, the newest key taking its slot.
#include <limits>

#include "platform/raster_geometry.h"

namespace plat::raster {

namespace {

constexpr size_t kRowSlots = 256;
constexpr size_t kShapeSlots = 1024;

// Kinds of memorised shapes, the top byte of their keys (0 marks an unused slot).
constexpr uint64_t kWideLineKey = 1;
constexpr uint64_t kEllipseKey = 2;

struct ShapeEntry {
  uint64_t key = 0;
  bool usable = false;
  MemoSpans spans;
};

struct RasterMemo {
  std::array<EllipseRows, kRowSlots> rows;
  std::array<ShapeEntry, kShapeSlots> shapes;
};

RasterMemo& memo() {
  thread_local RasterMemo m;
  return m;
}

// Rows far beyond any memorised shape: a memo shape is sampled unclipped.
constexpr int kUnclipped = 1 << 20;

ShapeEntry& shapeSlot(uint64_t key) {
  const uint64_t h = key * 0x9E3779B97F4A7C15ull;
  return memo().shapes[size_t(h >> 54) % kShapeSlots];
}

// The runs of a memorised band, told by polygonRows. A run end rounded from
// a value within kShapeMargin of an integer N might round the other way
// elsewhere, taking pixel N in or out: such pixels are kept apart as
// doubtful, and the band holds anywhere only if other runs of the same shape
// (its round ends) cover them for certain.
struct BandRecorder {
  MemoSpans& runs;     // what this place gives
  MemoSpans& certain;  // the pixels every place gives
  MemoSpans& doubtful;
  bool holds = true;
  void run(int y, int x0, int x1, double u0, double u1) {
    if (x0 < x1) runs.push_back({y, x0, x1, true});
    int c0 = x0, c1 = x1;
    if (distanceToInteger(u0) < kShapeMargin) {
      const int n = int(std::nearbyint(u0));
      c0 = n + 1;
      doubtful.push_back({y, n, n + 1, true});
    }
    if (distanceToInteger(u1) < kShapeMargin) {
      const int n = int(std::nearbyint(u1));
      c1 = n;
      doubtful.push_back({y, n, n + 1, true});
    }
    if (c0 < c1) certain.push_back({y, c0, c1, true});
  }
  void edgeEnd(double v) {
    if (distanceToInteger(v) < kShapeMargin) holds = false;
  }
  void crowded() { holds = false; }
};

// Whether every pixel of `doubtful` lies in a run of `certain` (both merged).
bool covered(const MemoSpans& doubtful, const MemoSpans& certain) {
  for (const MemoSpan& d : doubtful) {
    const bool in = std::any_of(certain.begin(), certain.end(), [&](const MemoSpan& c) {
      return c.y == d.y && c.x0 <= d.x0 && d.x1 <= c.x1;
    });
    if (!in) return false;
  }
  return true;
}

// Runs of one paint, row by row, merged where they touch: the same pixels.
void mergeRuns(MemoSpans& s) {
  std::sort(s.begin(), s.end(), [](const MemoSpan& a, const MemoSpan& b) {
    return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
  });
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (out > 0 && s[out - 1].y == s[i].y && s[i].x0 <= s[out - 1].x1) {
      s[out - 1].x1 = std::max(s[out - 1].x1, s[i].x1);
      continue;
    }
    s[out++] = s[i];
  }
  s.resize(out);
}

}  // namespace

const EllipseRows* ellipseRowsOfSize(int w, int h, const EllipseRows* keep) {
  if (w <= 0 || h <= 0 || w > kRowsMaxSide || h > kRowsMaxSide) return nullptr;
  EllipseRows& slot = memo().rows[size_t(w * 97 + h) % kRowSlots];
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
    if (distanceToInteger(g.cx - hw - 0.5) < kRowsMargin || distanceToInteger(g.cx + hw - 0.5) < kRowsMargin)
      slot.translatable = false;
  }
  return slot.translatable ? &slot : nullptr;
}

const MemoSpans* wideLineSpans(int dx, int dy, int width) {
  if (std::abs(dx) > kMemoLineReach || std::abs(dy) > kMemoLineReach || width < 2 || width > kMemoPenMax)
    return nullptr;
  const uint64_t key = kWideLineKey << 56 | uint64_t(dx + 128) << 16 | uint64_t(dy + 128) << 8 | uint64_t(width);
  ShapeEntry& e = shapeSlot(key);
  if (e.key == key) return e.usable ? &e.spans : nullptr;
  e.key = key;
  e.spans.clear();
  // A line along an axis has its band's corners and crossings on half
  // pixels, exact wherever it lies; any other is held to the margin.
  const bool exact = dx == 0 || dy == 0;
  MemoSpans certain, doubtful;
  BandRecorder band{e.spans, certain, doubtful};
  std::array<double, 2> corners[4];
  if (bandCorners({0, 0}, {dx, dy}, width, corners))
    polygonRows(-kUnclipped, kUnclipped, corners, 4, FillMode::Winding, band);
  bool endsHold = true;
  for (Point q : {Point{0, 0}, Point{dx, dy}}) {
    const Rect box = penEndBox(q, width);
    const EllipseRowsOf end(box.left, box.top, box.right, box.bottom);
    endsHold = endsHold && end.memo();
    for (int y = box.top; y < box.bottom; ++y) {
      int x0, x1;
      if (!end.span(y, x0, x1)) continue;
      e.spans.push_back({y, x0, x1 + 1, true});
      certain.push_back({y, x0, x1 + 1, true});
    }
  }
  mergeRuns(e.spans);
  mergeRuns(certain);
  e.usable = endsHold && (exact || (band.holds && covered(doubtful, certain)));
  return e.usable ? &e.spans : nullptr;
}

const MemoSpans* ellipseSpans(int w, int h, int pen, bool filled) {
  if (w <= 0 || h <= 0 || w > kRowsMaxSide || h > kRowsMaxSide || pen < 0 || pen > kMemoPenMax) return nullptr;
  const uint64_t key = kEllipseKey << 56 | uint64_t(w) << 24 | uint64_t(h) << 12 | uint64_t(pen) << 1 | (filled ? 1 : 0);
  ShapeEntry& e = shapeSlot(key);
  if (e.key == key) return e.usable ? &e.spans : nullptr;
  e.key = key;
  e.spans.clear();
  // The spans depend on the rows alone: integer work follows them.
  const EllipseRowsOf outer(0, 0, w, h);
  const Rect ib = innerBox(0, 0, w, h, pen);
  const EllipseRowsOf inner(ib.left, ib.top, ib.right, ib.bottom, outer.memo());
  e.usable = outer.memo() && (pen < 2 || inner.memo());
  if (!e.usable) return nullptr;
  EllipseRowWalk walk(outer, inner, pen, 0);
  for (int y = 0; y < h; ++y) {
    const EllipseRowWalk::Row r = walk.row(y);
    if (!r.ok) continue;
    if (r.hasInner && filled) e.spans.push_back({y, r.i0, r.i1 + 1, false});
    if (pen == 0) continue;
    if (r.hasInner) {
      if (r.o0 < r.i0) e.spans.push_back({y, r.o0, r.i0, true});
      if (r.i1 < r.o1) e.spans.push_back({y, r.i1 + 1, r.o1 + 1, true});
    } else {
      e.spans.push_back({y, r.o0, r.o1 + 1, true});
    }
  }
  return &e.spans;
}

}  // namespace plat::raster
