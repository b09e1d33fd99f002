// The stages of a peak analysis drawn over an image window, for the spot
// centre test dialog and the detection test panel.
#include "detection/lasso.h"
#include "detection/peak_analysis.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cvgc.h"

namespace {

// Colour tags of the drawings.
constexpr int kPeakColumnPeakTag = TAG_YELLOW_OVLY;   // 220
constexpr int kPeakRowPeakTag = TAG_ORANGE_OVLY;      // 222
constexpr int kPeakColumnMarkTag = TAG_RED_OVLY;      // 221: inflections and edges of column peaks
constexpr int kPeakRowMarkTag = TAG_BLUE_OVLY;        // 224
constexpr int kPeakColumnChainTag = TAG_GREEN_OVLY;   // 223
constexpr int kPeakRowChainTag = TAG_YELLOW_OVLY;     // 220
constexpr int kPeakCentreTag = TAG_PURPLE_OVLY;       // 225
constexpr int kPeakCentroidTag = TAG_BLUE_OVLY;       // 224
constexpr int kPeakSpotEdgeTag = TAG_YELLOW_OVLY;     // 220
constexpr int kPeakSpotInflectionTag = TAG_ORANGE_OVLY;  // 222
constexpr int kPeakLassoTag = TAG_PURPLE_OVLY;        // 225
// Ties the numbers quoted in the comments above to the colour table: if a tag there is renumbered,
// the build stops here instead of the drawings changing colour unnoticed.
static_assert(TAG_YELLOW_OVLY == 220 && TAG_RED_OVLY == 221 && TAG_ORANGE_OVLY == 222 &&
              TAG_GREEN_OVLY == 223 && TAG_BLUE_OVLY == 224 && TAG_PURPLE_OVLY == 225);
constexpr int kPeakSolid = 0;

// Lengths in pixels.
constexpr float kPeakDashHalf = 0.4f;      // a peak's dash, 0.8 long
constexpr float kPeakBarHalf = 1.0f;       // an inflection's bar, 2 long
constexpr float kPeakTick = 1.0f;          // an inflection's tick
// In pixels: a peak with start 10 and end 14 is drawn from 10.25 to 13.75, so where one peak ends
// at the position at which the next starts, their bars stay apart.
constexpr float kPeakEdgeInset = 0.25f;    // edges moved into the peak
constexpr float kPeakEdgeBarHalf = 0.5f;   // an edge's bar, 1 long
constexpr float kPeakEdgeTick = 0.5f;
constexpr float kPeakCentreHalf = 2.0f;    // the X of a centre or centroid
constexpr float kPeakMarkHalf = 1.0f;      // the X of a spot's peak marks

}  // namespace

// Linear per axis, without rounding. With the members' initial origin 0.5 and scale 1, position 10
// becomes 10.5, the centre of that pixel. Pixel offsets therefore have to be added before the
// call, not to its result.
CRealPoint PeakAnalysis::mUnits(float x, float y) const {
  return CRealPoint(m_originX + m_scaleX * x, m_originY + m_scaleY * y);
}

// A given spot is drawn as it is, without checking that it belongs to m_spots. The template is
// defined in this source file, so only code here can instantiate it.
template <typename Draw>
void PeakAnalysis::mEachSpot(const PeakAnalysisSpot* spot, Draw draw) const {
  if (spot) {
    draw(*spot);
    return;
  }
  // Before a spot list exists, nothing is drawn, whereas the iterators throw.
  if (!m_spots) return;
  for (const auto& s : *m_spots) draw(*s);
}

namespace {

// Every drawing along a line works in (across, along) pixel positions: a
// column peak's line is its x, a row peak's its y. `at` turns them into the
// engine's units.
template <typename Units, typename Draw>
void peak_each_line_peak(CVgc& c, const std::vector<std::vector<PeakAnalysisPeak>>& columns,
                         const std::vector<std::vector<PeakAnalysisPeak>>& rows, int column_tag, int row_tag,
                         Units units, Draw draw) {
  // Columns go first, so row marks land on top where both overlap. One colour per pass is enough
  // because a pass holds one kind of peak.
  for (int pass = 0; pass < 2; ++pass) {
    const bool column = pass == 0;
    c.mSetColor(column ? column_tag : row_tag);
    // The swap has to come before the conversion, so that each axis gets its own origin and scale.
    // Across 7 and along 20 means x 7, y 20 for a column peak, but x 20, y 7 for a row peak.
    auto at = [&](float across, float along) { return column ? units(across, along) : units(along, across); };
    for (const auto& line : column ? columns : rows)
      for (const PeakAnalysisPeak& p : line) draw(p, at);
  }
}

// A bar across the line at a position with a tick along it (towards
// higher positions for a positive tick).
template <typename At>
void peak_bar_with_tick(CVgc& c, At at, float line, float position, float half, float tick) {
  c.mWorldLine(at(line - half, position), at(line + half, position), kPeakSolid);
  c.mWorldLine(at(line, position), at(line, position + tick), kPeakSolid);
}

}  // namespace

void PeakAnalysis::mDrawPeaks(vgc* g) const {
  CVgc c(g);
  // The free template cannot reach the private mUnits, so it is handed in through a lambda made
  // inside the member.
  auto units = [this](float x, float y) { return mUnits(x, y); };
  peak_each_line_peak(c, m_columnPeaks, m_rowPeaks, kPeakColumnPeakTag, kPeakRowPeakTag, units,
                      [&](const PeakAnalysisPeak& p, auto at) {
                        c.mWorldLine(at(p.line - kPeakDashHalf, p.centre), at(p.line + kPeakDashHalf, p.centre),
                                     kPeakSolid);
                      });
}

void PeakAnalysis::mDrawInflections(vgc* g) const {
  CVgc c(g);
  auto units = [this](float x, float y) { return mUnits(x, y); };
  peak_each_line_peak(c, m_columnPeaks, m_rowPeaks, kPeakColumnMarkTag, kPeakRowMarkTag, units,
                      [&](const PeakAnalysisPeak& p, auto at) {
                        // The signs of the ticks tell the two apart: with rise 8 and fall 14 they
                        // run from 8 to 9 and from 14 back to 13, facing each other.
                        peak_bar_with_tick(c, at, p.line, p.rise, kPeakBarHalf, kPeakTick);
                        peak_bar_with_tick(c, at, p.line, p.fall, kPeakBarHalf, -kPeakTick);
                      });
}

void PeakAnalysis::mDrawEdges(vgc* g) const {
  CVgc c(g);
  auto units = [this](float x, float y) { return mUnits(x, y); };
  peak_each_line_peak(c, m_columnPeaks, m_rowPeaks, kPeakColumnMarkTag, kPeakRowMarkTag, units,
                      [&](const PeakAnalysisPeak& p, auto at) {
                        const float s = p.start + kPeakEdgeInset, e = p.end - kPeakEdgeInset;
                        peak_bar_with_tick(c, at, p.line, s, kPeakEdgeBarHalf, kPeakEdgeTick);
                        peak_bar_with_tick(c, at, p.line, e, kPeakEdgeBarHalf, -kPeakEdgeTick);
                        // Joins the two bars along the line, so the peak's extent reads as one
                        // bracket.
                        c.mWorldLine(at(p.line, s), at(p.line, e), kPeakSolid);
                      });
}

void PeakAnalysis::mDrawChains(vgc* g) const {
  CVgc c(g);
  for (int pass = 0; pass < 2; ++pass) {
    const bool columns = pass == 0;
    c.mSetColor(columns ? kPeakColumnChainTag : kPeakRowChainTag);
    const auto& peaks = columns ? m_columnPeaks : m_rowPeaks;
    for (const PeakAnalysisChain& chain : columns ? m_columnChains : m_rowChains) {
      CRealPoint last;
      for (std::size_t k = 0; k < chain.elements.size(); ++k) {
        const PeakAnalysisChainElement& e = chain.elements[k];
        // Elements hold only indices, unchecked here, so chains and peaks must come from the same
        // run. The outer index is the line number itself, not a count from the first analysed
        // line.
        const PeakAnalysisPeak& p = peaks[static_cast<std::size_t>(e.line)][static_cast<std::size_t>(e.peak)];
        const CRealPoint here = columns ? mUnits(p.line, p.centre) : mUnits(p.centre, p.line);
        // The first element has no predecessor, so a chain of one peak draws nothing. Where a
        // chain skips lines, one straight segment bridges the gap.
        if (k > 0) c.mWorldLine(last, here, kPeakSolid);
        last = here;
      }
    }
  }
}

void PeakAnalysis::mDrawCentres(vgc* g, const PeakAnalysisSpot* spot) const {
  CVgc c(g);
  c.mSetColor(kPeakCentreTag);
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    // The centre is already in the engine's units and must not pass through mUnits again. Only the
    // half size is in pixels: at a scale of 0.1 it becomes 0.2 units, with the x scale serving
    // both directions.
    c.mWorldCross(CRealPoint(s.mCentreX(), s.mCentreY()), kPeakCentreHalf * m_scaleX, kPeakSolid);
  });
}

void PeakAnalysis::mDrawCentroids(vgc* g, const PeakAnalysisSpot* spot) const {
  CVgc c(g);
  c.mSetColor(kPeakCentroidTag);
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    // Like the centre, already in the engine's units. The values mean something only once the
    // centroids have been computed.
    c.mWorldCross(CRealPoint(s.mCentroidX(), s.mCentroidY()), kPeakCentreHalf * m_scaleX, kPeakSolid);
  });
}

void PeakAnalysis::mDrawSpotEdges(vgc* g, const PeakAnalysisSpot* spot) const {
  // The member pointers choose which two positions of each peak are marked, so edges and
  // inflections share one routine.
  mDrawSpotMarks(g, spot, kPeakSpotEdgeTag, &PeakAnalysisPeak::start, &PeakAnalysisPeak::end);
}

void PeakAnalysis::mDrawSpotInflections(vgc* g, const PeakAnalysisSpot* spot) const {
  mDrawSpotMarks(g, spot, kPeakSpotInflectionTag, &PeakAnalysisPeak::rise, &PeakAnalysisPeak::fall);
}

// An X at two positions of every peak of the spots.
void PeakAnalysis::mDrawSpotMarks(vgc* g, const PeakAnalysisSpot* spot, int tag, int16_t PeakAnalysisPeak::*first,
                                  int16_t PeakAnalysisPeak::*second) const {
  CVgc c(g);
  c.mSetColor(tag);
  const float half = kPeakMarkHalf * m_scaleX;
  // Unlike a spot's centre, its collected peaks are still in pixel positions, so each one goes
  // through mUnits, with line and position swapped for row peaks.
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    for (const PeakAnalysisPeak& p : s.mColumnPeaks())
      for (auto at : {first, second}) c.mWorldCross(mUnits(p.line, p.*at), half, kPeakSolid);
    for (const PeakAnalysisPeak& p : s.mRowPeaks())
      for (auto at : {first, second}) c.mWorldCross(mUnits(p.*at, p.line), half, kPeakSolid);
  });
}

void PeakAnalysis::mDrawLassos(vgc* g, const PeakAnalysisSpot* spot) const {
  CVgc c(g);
  c.mSetColor(kPeakLassoTag);
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    // A spot has no lasso until one is set, and is then skipped. The lasso draws on g itself, not
    // through c.
    if (s.mLasso()) s.mLasso()->mDraw(g);
  });
}
