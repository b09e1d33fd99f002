// Outlines traced around the spots of a peak analysis. The start and end
// points of a spot's column and row peaks form a ring of candidate points;
// a walk along the ring keeps the points that continue a smooth outline and
// drops those that jump in, out or backwards. The walk is made in both
// directions and the longer one wins, when it kept at least six points.
//
// The peak analysis owns its spots and their lassos; the tracing works on
// them from outside, as free functions taking the engine or the spot.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "detection/point_path.h"
#include "foundation/coordinates.h"

class Gvrwin;
class PeakAnalysis;
class PeakAnalysisSpot;
struct PeakAnalysisPeak;
struct vgc;

// Names and limits of the traced paths.
constexpr const char* LASSO_PATH_NAME = "Original";
constexpr const char* LASSO_PATH_AUXNAME = "Lasso";
// A walk must keep this many points to give an outline.
constexpr int LASSO_MIN_KEPT = 6;
// A candidate further than this from the current point (x or y, pixels)
// is never kept.
constexpr int LASSO_MAX_STEP = 15;
// Colour tags: the outline of a clicked spot, and a test lasso.
constexpr int LASSO_SPOT_AT_TAG = 220;
constexpr int LASSO_TEST_TAG = 224;

// The candidate ring of a spot from its peak lists, in list order: column
// ends, row ends backwards, column starts backwards, row starts.
std::vector<Imgloc> lasso_candidate_points(const std::vector<PeakAnalysisPeak>& column_peaks,
                                           const std::vector<PeakAnalysisPeak>& row_peaks);

// The turn at p from r towards n, in units of 120 degrees; a straight
// continuation gives 1.5.
double lasso_turn_measure(const Imgloc& r, const Imgloc& p, const Imgloc& n);

// One walk over the ring (backward: the ring in reverse order, the sweep
// measured the other way round). Its path holds the kept points joined by
// straight pixel lines. Throws CTLMemoryException("Insufficient memory.")
// when the path cannot be made.
struct LassoWalk {
  PointPathPtr path;
  int kept = 0;
};
LassoWalk lasso_walk(const std::vector<Imgloc>& points, bool backward);

// The chosen outline of a ring: the backward walk when it kept more points
// than the forward one and at least six, else the forward walk when it kept
// at least six; null when neither did (or the ring has fewer than three
// points).
PointPathPtr lasso_trace_outline(const std::vector<Imgloc>& points);

// The spot's previous lasso is replaced by the lasso of its traced outline
// (an empty lasso when there is none). The closed outline's points go to
// the debug log.
void peak_trace_lasso(PeakAnalysisSpot& spot);
// Every spot of the engine.
void peak_trace_lassos(const PeakAnalysis& engine);
// As peak_trace_lasso, then the new lasso drawn in the test lasso colour.
void peak_trace_and_draw_lasso(PeakAnalysisSpot& spot, vgc* g);
// Of one spot, or with null of every spot.
void peak_draw_test_lassos(const PeakAnalysis& engine, vgc* g, PeakAnalysisSpot* spot);
// A window pixel point in the engine's units: the view's world point (the
// image access object's real units) for an engine in image coordinates,
// else the image pixel the view shows there.
CRealPoint peak_window_to_engine(const PeakAnalysis& engine, const Gvrwin* window, const Imgloc& window_point);
// The outline of the spot nearest to a window pixel point, drawn in the
// window and stored nowhere; alerts "The cursor is too far from a spot
// center" when the engine holds no spot.
void peak_lasso_spot_at(const PeakAnalysis& engine, Gvrwin* window, const Imgloc& window_point);
