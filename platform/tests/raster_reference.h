// The rasteriser as it was first written: every shape sampled pixel by pixel
// through plain, unoptimised loops. The fast rasteriser must set exactly the
// same pixels; raster_equivalence_test.cpp draws a table of shapes with both.
// Kept deliberately naive, so that it stays easy to read as the definition
// of the drawing rules.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/device_context.h"

namespace raster_reference {

using plat::BackgroundMode;
using plat::Brush;
using plat::BrushStyle;
using plat::Color;
using plat::FillMode;
using plat::Palette;
using plat::Pen;
using plat::PenStyle;
using plat::PixelFormat;
using plat::Point;
using plat::Rect;
using plat::Surface;

// Run lengths in pixels, alternately on and off and starting with on; a null lengths pointer means
// an unbroken line.
struct DashPattern {
  const int* lengths;
  int count;
  int period;
};

// The arrays are static because the returned pattern points into them. Each period must equal the
// sum of its array, since dashOn relies on that to land inside a run.
inline DashPattern dashFor(PenStyle style) {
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

// Subtracts run lengths until the rest fits; even-numbered runs are on. DashDot at 16 gives 16 - 9
// = 7, then 7 - 6 = 1, which is under 3 in run 2, so the pixel is drawn. pos must not be negative,
// because % would keep its sign.
inline bool dashOn(const DashPattern& d, int pos) {
  if (!d.lengths) return true;
  pos %= d.period;
  for (int i = 0; i < d.count; ++i) {
    if (pos < d.lengths[i]) return (i & 1) == 0;
    pos -= d.lengths[i];
  }
  return true;
}

struct EllipseGeo {
  double cx, cy, a, b;
  EllipseGeo(int l, int t, int r, int bm)
      : cx((l + r) / 2.0), cy((t + bm) / 2.0), a((r - l) / 2.0), b((bm - t) / 2.0) {}
  // Gives the inclusive range of pixels in row y whose centres lie in the ellipse, or false if
  // there are none. For the box 1,1,9,7 in row 1, dy is -2.5 / 3 and the half width about 2.21
  // around 5, so the range is 3 to 6.
  bool span(int y, int& x0, int& x1) const {
    if (a <= 0 || b <= 0) return false;
    double dy = (y + 0.5 - cy) / b;
    double q = 1.0 - dy * dy;
    // The small tolerances here and in hw keep pixel centres lying exactly on the outline from
    // being lost to rounding.
    if (q < -1e-12) return false;
    double hw = a * std::sqrt(std::max(q, 0.0)) + 1e-9;
    x0 = int(std::ceil(cx - hw - 0.5));
    x1 = int(std::floor(cx + hw - 0.5));
    return x0 <= x1;
  }
};

constexpr double kTwoPi = 2 * std::numbers::pi;

// A sweep of angles from s counterclockwise to e as seen on the screen; y is negated because rows
// grow downwards. When both points lie in the same direction, the sweep is the full turn.
struct AngleRange {
  double start = 0, extent = 0;
  bool full = true;
  AngleRange() = default;
  AngleRange(double cx, double cy, Point s, Point e) {
    start = std::atan2(cy - (s.y + 0.5), (s.x + 0.5) - cx);
    double end = std::atan2(cy - (e.y + 0.5), (e.x + 0.5) - cx);
    // The difference lies between minus and plus one turn, so adding two turns keeps fmod's
    // argument positive and the extent within 0 to one turn.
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

// The drawing state the shapes read, as a device context holds it.
struct Context {
  // Both pointers are borrowed and must be set before a shape is drawn, since clipping and colour
  // lookup dereference them.
  Surface* surface = nullptr;
  Palette* palette = nullptr;
  Pen pen;
  Brush brush;
  FillMode fillMode = FillMode::Winding;
  Color bkColor = Color::rgb(255, 255, 255);
  BackgroundMode bkMode = BackgroundMode::Opaque;
  std::optional<Rect> clip;
  Point current;

  struct Paint {
    // A default Paint draws nothing; users must clear this flag, as the outline code does when it
    // builds a solid paint by hand.
    bool none = true;
    bool patterned = false;
    bool opaque = false;
    uint32_t fg = 0, bg = 0;
    std::array<uint8_t, 8> rows{};
  };

  // Intersecting with the surface bounds keeps pixel writes inside the surface even when the clip
  // reaches beyond it.
  Rect effectiveClip() const {
    Rect r = surface->bounds();
    if (clip) r = r.intersect(*clip);
    return r;
  }
  uint32_t raw(Color c) const { return surface->raw(c, *palette); }

  Paint brushPaint(const Brush& b) const {
    Paint p;
    if (b.style == BrushStyle::Null) return p;
    p.none = false;
    p.fg = raw(b.color);
    if (b.style == BrushStyle::Pattern || b.style == BrushStyle::Hatch) {
      p.patterned = true;
      p.rows = b.pattern;
      p.opaque = bkMode == BackgroundMode::Opaque;
      p.bg = raw(bkColor);
    }
    return p;
  }

  // Fills x0 up to but not including x1. Pattern bits are picked by surface coordinates, with the
  // high bit leftmost, so neither clipping nor the shape's position shifts the pattern.
  void fillSpan(int y, int x0, int x1, const Paint& p) {
    if (p.none) return;
    Rect c = effectiveClip();
    if (y < c.top || y >= c.bottom) return;
    x0 = std::max(x0, c.left);
    x1 = std::min(x1, c.right);
    for (int x = x0; x < x1; ++x) {
      if (!p.patterned) {
        surface->setRawPixel(x, y, p.fg);
      } else if (p.rows[y & 7] & (0x80u >> (x & 7))) {
        surface->setRawPixel(x, y, p.fg);
      } else if (p.opaque) {
        surface->setRawPixel(x, y, p.bg);
      }
    }
  }

  // Steps along the longer axis and leaves out the end point, so joined segments don't draw a
  // corner twice; a zero-length line draws nothing.
  void thinLine(Point a, Point b, uint32_t v, int& dashPos) {
    DashPattern dash = dashFor(pen.style);
    Rect c = effectiveClip();
    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int steps = std::max(dx, dy);
    int x = a.x, y = a.y;
    // Starting at half the longer side centres the step. From (0,0) to (8,1), err runs 4, 3, 2, 1,
    // 0, -1, so five pixels stay on row 0 and three go to row 1.
    int err = (dx >= dy ? dx : dy) / 2;
    for (int i = 0; i < steps; ++i) {
      if (dashOn(dash, dashPos) && c.contains({x, y})) surface->setRawPixel(x, y, v);
      // Counted for clipped and gap pixels too, so the dashes stay in place whatever the clip.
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

  // Pens other than solid are drawn one pixel wide whatever their width. A wide solid line is a
  // filled quad plus a disc at each end, so unlike a thin line it covers its end point; it leaves
  // dashPos alone.
  void penLine(Point a, Point b, int& dashPos) {
    if (pen.style == PenStyle::Null) return;
    if (pen.style != PenStyle::Solid || pen.width <= 1) {
      thinLine(a, b, raw(pen.color), dashPos);
      return;
    }
    Paint p;
    p.none = false;
    p.fg = raw(pen.color);
    double w = pen.width / 2.0;
    double ax = a.x + 0.5, ay = a.y + 0.5, bx = b.x + 0.5, by = b.y + 0.5;
    double len = std::hypot(bx - ax, by - ay);
    // A zero-length line has no direction to divide by, and the discs alone draw it as a dot.
    if (len > 0) {
      double nx = -(by - ay) / len * w, ny = (bx - ax) / len * w;
      fillPolygon({{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}},
                  FillMode::Winding, p);
    }
    for (Point q : {a, b}) {
      int l = q.x - pen.width / 2, t = q.y - pen.width / 2;
      EllipseGeo g(l, t, l + pen.width, t + pen.width);
      for (int y = t; y < t + pen.width; ++y) {
        int x0, x1;
        if (g.span(y, x0, x1)) fillSpan(y, x0, x1 + 1, p);
      }
    }
  }

  // The dash pattern restarts with each call, whereas polyline carries one dashPos across its
  // corners.
  void lineTo(int x, int y) {
    int dashPos = 0;
    penLine(current, {x, y}, dashPos);
    current = {x, y};
  }
  void line(int x0, int y0, int x1, int y1) {
    current = {x0, y0};
    lineTo(x1, y1);
  }
  void polyline(const Point* pts, int n) {
    if (n < 2) return;
    int dashPos = 0;
    for (int i = 1; i < n; ++i) penLine(pts[i - 1], pts[i], dashPos);
  }

  // For each row, collects where the edges cross the line through the pixel centres, sorts the
  // crossings and fills between neighbours that the fill mode counts as inside.
  void fillPolygon(const std::vector<std::array<double, 2>>& pts, FillMode mode, const Paint& p) {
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
        // Including the upper end but not the lower counts a vertex shared by two descending edges
        // once. Horizontal edges were skipped above, so the division below is never by zero.
        if (yc < lo || yc >= hi) continue;
        double x = a[0] + (yc - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
        xs.push_back({x, down ? 1 : -1});
      }
      std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
      int winding = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        // Winding adds edge directions, while Alternate counts crossings and keeps the odd ones.
        // Directions -1, -1, 1, 1 sum to -1, -2, -1, so Winding fills all three gaps and Alternate
        // leaves the middle one empty.
        winding += mode == FillMode::Winding ? xs[i].dir : 1;
        bool inside = mode == FillMode::Winding ? winding != 0 : (winding & 1) != 0;
        if (!inside) continue;
        // Rounds to the first pixel whose centre is at or right of the crossing, so areas sharing
        // an edge neither overlap nor leave a gap.
        int xa = int(std::ceil(xs[i].x - 0.5));
        int xb = int(std::ceil(xs[i + 1].x - 0.5));
        if (xa < xb) fillSpan(y, xa, xb, p);
      }
    }
  }

  // The outline is drawn after the fill and lies on top. Two points give no fill, only a line
  // there and back.
  void polygon(const Point* pts, int n) {
    if (n < 2) return;
    std::vector<std::array<double, 2>> v;
    for (int i = 0; i < n; ++i) v.push_back({double(pts[i].x), double(pts[i].y)});
    fillPolygon(v, fillMode, brushPaint(brush));
    int dashPos = 0;
    for (int i = 0; i < n; ++i) penLine(pts[i], pts[(i + 1) % n], dashPos);
  }

  void fillRect(const Rect& r, const Brush& b) {
    Paint p = brushPaint(b);
    for (int y = r.top; y < r.bottom; ++y) fillSpan(y, r.left, r.right, p);
  }

  // Corners may come in either order, and the right and bottom edges are excluded. The border lies
  // inside the box and the brush fills only what remains, so gaps in a dashed border keep the
  // earlier pixels.
  void rectangle(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (r - l <= 0 || b - t <= 0) return;
    int w = 0;
    if (pen.style != PenStyle::Null) w = pen.style == PenStyle::Solid ? std::max(1, pen.width) : 1;
    fillRect({l + w, t + w, r - w, b - w}, brush);
    if (w == 0) return;
    if (pen.style == PenStyle::Solid) {
      Paint p;
      p.none = false;
      p.fg = raw(pen.color);
      for (int y = t; y < b; ++y) {
        if (y < t + w || y >= b - w) {
          fillSpan(y, l, r, p);
        } else {
          // The limits keep a pen wider than the box from spilling past its far side.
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

  enum class EllipseKind { Ellipse, Arc, Pie };

  // Works row by row, splitting each span of the outer ellipse into outline and interior; Arc gets
  // an empty fill, and an Ellipse keeps the full angle range.
  void ellipseShape(int l, int t, int r, int b, EllipseKind kind, Point s, Point e) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (r - l <= 0 || b - t <= 0) return;
    int w = 0;
    if (pen.style != PenStyle::Null) w = pen.style == PenStyle::Solid ? std::max(1, pen.width) : 1;
    EllipseGeo outer(l, t, r, b);
    // Inset by w - 1, not w, because the neighbour test below takes off the last pixel. With a
    // one-pixel pen inner equals outer.
    EllipseGeo inner(l + w - (w ? 1 : 0), t + w - (w ? 1 : 0), r - w + (w ? 1 : 0),
                     b - w + (w ? 1 : 0));
    AngleRange range;
    if (kind != EllipseKind::Ellipse) range = AngleRange(outer.cx, outer.cy, s, e);
    Paint fill = kind == EllipseKind::Arc ? Paint{} : brushPaint(brush);
    Paint line;
    line.none = w == 0;
    line.fg = raw(pen.color);
    DashPattern dash = dashFor(pen.style);
    Rect c = effectiveClip();
    int dashPos = 0;
    for (int y = t; y < b; ++y) {
      int o0, o1;
      if (!outer.span(y, o0, o1)) continue;
      int i0 = o0, i1 = o1;
      bool hasInner = true;
      if (w > 0) {
        int a0, a1, b0, b1, c0, c1;
        // A pixel is interior only if its left, right, upper and lower neighbours are in the inner
        // ellipse. In the box 1,1,9,7, row 2 spans 2 to 7 and its neighbours 3 to 6 and 1 to 8, so
        // 3 to 6 is filled.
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
        // Jumps over the interior; the loop's own increment then moves to i1 + 1.
        if (hasInner && x == i0) {
          x = i1;
          continue;
        }
        if (!range.contains(outer.cx, outer.cy, x, y)) continue;
        // Dashes advance in row order, left to right, not along the curve, and before the clip
        // test.
        bool on = dashOn(dash, dashPos++);
        if (on && c.contains({x, y})) surface->setRawPixel(x, y, line.fg);
      }
    }
    if (kind == EllipseKind::Pie && !range.full && w > 0) {
      Point centre{int(std::floor(outer.cx)), int(std::floor(outer.cy))};
      for (Point q : {s, e}) {
        double ang = std::atan2(outer.cy - (q.y + 0.5), (q.x + 0.5) - outer.cx);
        double cs = std::cos(ang), sn = std::sin(ang);
        // Distance from the centre to the ellipse along the angle. In a 9 by 9 box, angle 0 gives
        // 4.5, so x is 9 and is clamped to column 8.
        double tt = 1.0 / std::sqrt((cs / outer.a) * (cs / outer.a) + (sn / outer.b) * (sn / outer.b));
        Point end{std::clamp(int(std::floor(outer.cx + tt * cs)), l, r - 1),
                  std::clamp(int(std::floor(outer.cy - tt * sn)), t, b - 1)};
        int dp = 0;
        penLine(centre, end, dp);
      }
    }
  }

  void ellipse(int l, int t, int r, int b) { ellipseShape(l, t, r, b, EllipseKind::Ellipse, {}, {}); }
  void arc(int l, int t, int r, int b, Point s, Point e) { ellipseShape(l, t, r, b, EllipseKind::Arc, s, e); }
  void pie(int l, int t, int r, int b, Point s, Point e) { ellipseShape(l, t, r, b, EllipseKind::Pie, s, e); }
};

}  // namespace raster_reference
