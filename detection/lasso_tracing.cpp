/*
 * Turns the peaks of an analysed spot into an outline around it. The peak ends become a ring of
 * candidate points, the ring is walked once in each direction, and the walk that keeps more points
 * supplies the path. For a stored lasso the path is then closed, packed into a CLasso and handed
 * to the spot, while peak_lasso_spot_at only draws it. The steps share no state beyond their
 * arguments and results, and exceptions pass through to the caller because nothing here catches
 * them.
 */
#include "detection/lasso_tracing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "detection/lasso.h"
#include "detection/peak_analysis.h"
#include "detection/point_path.h"
#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr const char* kTraceNoMemory = "Insufficient memory.";
constexpr double kTracePi = 3.14159265358979323846;
constexpr double kTraceTurnUnit = 2 * kTracePi / 3;  // 120 degrees
constexpr double kTraceStraightBand = 0.1;           // radians taken as no turn
constexpr double kTraceSweepWrap = -4 * kTracePi / 3;
constexpr double kTraceMaxSweepDegrees = 240;
constexpr double kTraceMaxReachOut = 3;      // a kept point is less than 3 x as far from the centre
constexpr double kTraceMinReachIn = 0.33;    // and more than 0.33 x
constexpr double kTraceMinTurn = 0.15;
constexpr double kTraceMaxTurn = 2;
double trace_distance(const Imgloc& a, const Imgloc& b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

bool trace_same(const Imgloc& a, const Imgloc& b) { return a.x == b.x && a.y == b.y; }

double trace_angle(const Imgloc& p, const Imgloc& centre) { return std::atan2(double(p.y - centre.y), double(p.x - centre.x)); }

PointPathPtr trace_new_path() {
  PointPathPtr path = path_make(LASSO_PATH_NAME, LASSO_PATH_AUXNAME);
  if (!path) throw CTLMemoryException(kTraceNoMemory);
  return path;
}

// The closed copy a lasso is made of: the outline's points in link order,
// then the straight line back to its first point.
PointPathPtr trace_closed_copy(const PointPath& outline) {
  PointPathPtr copy = trace_new_path();
  int written = 0;
  // Two guards bound the walk: the link must point inside the array, and written stops it after
  // count points, so a chain that loops back on itself still ends.
  for (uint16_t at = outline.first; at != PATH_NO_LINK && at < outline.count && written < outline.count;
       at = outline.points[at].next, ++written) {
    const PathPoint& p = outline.points[at];
    log_printf("x= %i y= %i\n", p.x, p.y);
    if (path_line_to(copy.get(), p.x, p.y) < 0) break;
  }
  // CLasso accepts only a closed path, so the last point is joined back to the first; an empty
  // copy has no first point to join to.
  if (copy->first != PATH_NO_LINK) {
    const PathPoint& start = copy->points[copy->first];
    path_line_to(copy.get(), start.x, start.y);
  }
  return copy;
}

// The result is never null: without an outline the lasso stays empty, so a caller can draw it
// without a test.
std::shared_ptr<CLasso> trace_lasso_of(const PeakAnalysisSpot& spot) {
  const std::vector<Imgloc> ring = lasso_candidate_points(spot.mColumnPeaks(), spot.mRowPeaks());
  auto lasso = std::make_shared<CLasso>();
  if (PointPathPtr outline = lasso_trace_outline(ring)) {
    PointPathPtr closed = trace_closed_copy(*outline);
    *lasso = CLasso(*closed);
  }
  return lasso;
}

}  // namespace

// With both lists in rising line order and y growing upwards, the ring runs clockwise: along the
// top, down the right side, back along the bottom and up the left. The sweep test in lasso_walk
// depends on this direction.
std::vector<Imgloc> lasso_candidate_points(const std::vector<PeakAnalysisPeak>& columns,
                                           const std::vector<PeakAnalysisPeak>& rows) {
  std::vector<Imgloc> ring;
  ring.reserve(2 * (columns.size() + rows.size()));
  for (const PeakAnalysisPeak& c : columns) ring.push_back({c.line, c.end});
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) ring.push_back({r->end, r->line});
  for (auto c = columns.rbegin(); c != columns.rend(); ++c) ring.push_back({c->line, c->start});
  for (const PeakAnalysisPeak& r : rows) ring.push_back({r.start, r.line});
  return ring;
}

// Both directions are taken from p and brought into 0 to 2 pi before they are subtracted. With r
// (0,0), p (1,0) and n (2,0) the angles are pi and 0, so g is -pi and the result is pi / (2 pi /
// 3) = 1.5. With n (1,-1) instead, g is pi / 2 and the result 0.75.
double lasso_turn_measure(const Imgloc& r, const Imgloc& p, const Imgloc& n) {
  double a1 = std::atan2(double(r.y - p.y), double(r.x - p.x));
  if (a1 < 0) a1 += 2 * kTracePi;
  double a2 = std::atan2(double(n.y - p.y), double(n.x - p.x));
  if (a2 < 0) a2 += 2 * kTracePi;
  double g = a2 - a1;
  if (g <= -kTracePi) return (g + 2 * kTracePi) / kTraceTurnUnit;
  if (g < -kTraceStraightBand) return (g + kTracePi) / kTraceTurnUnit;
  if (std::fabs(g) <= kTraceStraightBand) g = kTracePi;
  return g / kTraceTurnUnit;
}

// A greedy walk: r is the previous point, at the current one, and each round tests one candidate,
// next. A rejected candidate is passed over while r and at stay put, so the following one is
// measured from the same place. Rings under three points give an empty path and kept 0.
LassoWalk lasso_walk(const std::vector<Imgloc>& ring, bool backward) {
  LassoWalk walk;
  walk.path = trace_new_path();
  std::vector<Imgloc> p(ring);
  if (backward) std::reverse(p.begin(), p.end());
  const int n = int(p.size());
  if (n < 3) return walk;
  long sx = 0, sy = 0;
  for (const Imgloc& q : p) {
    sx += q.x;
    sy += q.y;
  }
  const Imgloc centre{int32_t(sx / n), int32_t(sy / n)};
  Imgloc r = p[0], at = p[1], s0 = p[0], s1 = p[1], f1 = p[0], f2 = p[1];
  bool any_kept = false;
  for (int m = 1; m < n; ++m) {
    // Until a first point is kept there is no outline to continue, so the starting pair slides
    // along the ring with m.
    if (!any_kept && m >= 2) {
      r = p[std::size_t(m - 1)];
      at = p[std::size_t(m)];
    }
    Imgloc next, after;
    // The last two rounds would read past the end of the ring at m + 1 or m + 2, so f1 and f2 take
    // the place of those points.
    if (m == n - 2) {
      next = p[std::size_t(n - 1)];
      after = f1;
    } else if (m == n - 1) {
      next = f1;
      after = f2;
    } else {
      next = p[std::size_t(m + 1)];
      after = p[std::size_t(m + 2)];
    }
    const double r_at = trace_distance(at, centre), r_next = trace_distance(next, centre);
    double sweep = backward ? trace_angle(next, centre) - trace_angle(at, centre)
                            : trace_angle(at, centre) - trace_angle(next, centre);
    // atan2 jumps at 180 degrees. Going forward from -170 to 170 degrees gives -340, which becomes
    // a sweep of 20; smaller negative sweeps stay negative and are rejected as backward moves.
    if (sweep <= kTraceSweepWrap) sweep += 2 * kTracePi;
    sweep *= 180 / kTracePi;
    const double turn = lasso_turn_measure(r, at, next);
    // After a kept point, s0-s1 is the segment before the latest one, so it shares no end with the
    // step under test and a hit means that the outline would cross itself.
    const bool same_segment = (trace_same(at, s0) && trace_same(next, s1)) || (trace_same(at, s1) && trace_same(next, s0));
    const bool crosses = !same_segment && CImageLine({at.x, at.y}, {next.x, next.y})
                                              .mIntersects(CImageLine({s0.x, s0.y}, {s1.x, s1.y}));
    // All limits must hold together. With the current point 10 from the centre, the next must lie
    // more than 3.3 and less than 30 from it; a current point on the centre itself rejects every
    // candidate. The last test drops next when the point after it is nearer, so that one gets its
    // turn.
    const bool keep = std::abs(next.x - at.x) <= LASSO_MAX_STEP && std::abs(next.y - at.y) <= LASSO_MAX_STEP &&
                      kTraceMaxReachOut * r_at > r_next && kTraceMinReachIn * r_at < r_next && sweep >= 0 &&
                      sweep < kTraceMaxSweepDegrees && !trace_same(next, at) && !trace_same(at, after) &&
                      !trace_same(r, at) && !trace_same(r, next) && !crosses && turn > kTraceMinTurn &&
                      turn < kTraceMaxTurn && trace_distance(next, at) <= trace_distance(after, at);
    if (!keep) continue;
    if (path_line_to(walk.path.get(), next.x, next.y) < 0) break;
    s0 = r;
    s1 = at;
    f1 = r;
    f2 = at;
    r = at;
    at = next;
    ++walk.kept;
    any_kept = true;
  }
  return walk;
}

// A tie goes to the forward walk. Kept counts of 5 forward and 6 backward give the backward path;
// 4 and 5 give null.
PointPathPtr lasso_trace_outline(const std::vector<Imgloc>& ring) {
  if (ring.size() < 3) return nullptr;
  LassoWalk forward = lasso_walk(ring, false);
  LassoWalk backward = lasso_walk(ring, true);
  if (backward.kept > forward.kept && backward.kept >= LASSO_MIN_KEPT) return std::move(backward.path);
  if (forward.kept >= LASSO_MIN_KEPT) return std::move(forward.path);
  return nullptr;
}

// The old lasso is cleared first, so if tracing throws, the spot is left without one rather than
// with a stale outline.
void peak_trace_lasso(PeakAnalysisSpot& spot) {
  spot.mSetLasso(nullptr);
  spot.mSetLasso(trace_lasso_of(spot));
}

void peak_trace_lassos(const PeakAnalysis& engine) {
  if (engine.mSpotCount() == 0) return;
  for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it) peak_trace_lasso(**it);
}

// Here the new lasso is built before the spot is touched, so a throw while tracing leaves the
// previous one in place. With a null g the lasso is still stored, only not drawn.
void peak_trace_and_draw_lasso(PeakAnalysisSpot& spot, vgc* g) {
  std::shared_ptr<CLasso> lasso = trace_lasso_of(spot);
  spot.mSetLasso(lasso);
  if (!g) return;
  CVgc c(g);
  c.mSetColor(LASSO_TEST_TAG);
  lasso->mDraw(g);
}

void peak_draw_test_lassos(const PeakAnalysis& engine, vgc* g, PeakAnalysisSpot* spot) {
  if (spot) {
    peak_trace_and_draw_lasso(*spot, g);
    return;
  }
  if (engine.mSpotCount() == 0) return;
  for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it) peak_trace_and_draw_lasso(**it, g);
}

// Without a window or its gc the result is a default point. A pixel size of 0 counts as 1 to avoid
// dividing by zero. With reference and origin 0 and size 0.5, world 10 becomes pixel 20 and is
// returned as 20.5.
CRealPoint peak_window_to_engine(const PeakAnalysis& engine, const Gvrwin* window, const Imgloc& window_point) {
  if (!window || !window->gc) return {};
  const crd_system& im = window->gc->view.image;
  const Crdloc world = crd_pixel_to_real(window_point, window->gc->view.window);
  if (engine.mCoordinateMode() == PEAK_COORDS_IMAGE) return CRealPoint(world.x, world.y);
  // Pixel units: the pixel position with pixel centres at halves.
  const double px = im.reference_x + (world.x - im.origin_x) / (im.size_x != 0 ? im.size_x : 1);
  const double py = im.reference_y + (world.y - im.origin_y) / (im.size_y != 0 ? im.size_y : 1);
  return CRealPoint(float(px + 0.5), float(py + 0.5));
}

void peak_lasso_spot_at(const PeakAnalysis& engine, Gvrwin* window, const Imgloc& window_point) {
  if (!window || !window->gc) return;
  const PeakAnalysisSpot* spot =
      engine.mFindNearestSpot(peak_window_to_engine(engine, window, window_point), nullptr);
  if (!spot) {
    app_commands().mAlert(ALERT_ALERT, "The cursor is too far from a spot center", nullptr, window);
    return;
  }
  // The spot's own lists stay as they are: the outline is traced from copies.
  const std::vector<PeakAnalysisPeak> columns = spot->mColumnPeaks(), rows = spot->mRowPeaks();
  PointPathPtr outline = lasso_trace_outline(lasso_candidate_points(columns, rows));
  if (!outline) return;
  CVgc c(window->gc);
  c.mSetColor(LASSO_SPOT_AT_TAG);
  // The path is drawn as walked, without the closing line that trace_closed_copy adds for a lasso.
  path_draw(window->gc, outline.get(), outline->first, outline->last);
}
