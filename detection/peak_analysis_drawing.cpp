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
static_assert(TAG_YELLOW_OVLY == 220 && TAG_RED_OVLY == 221 && TAG_ORANGE_OVLY == 222 &&
              TAG_GREEN_OVLY == 223 && TAG_BLUE_OVLY == 224 && TAG_PURPLE_OVLY == 225);
constexpr int kPeakSolid = 0;

// Lengths in pixels.
constexpr float kPeakDashHalf = 0.4f;      // a peak's dash, 0.8 long
constexpr float kPeakBarHalf = 1.0f;       // an inflection's bar, 2 long
constexpr float kPeakTick = 1.0f;          // an inflection's tick
constexpr float kPeakEdgeInset = 0.25f;    // edges moved into the peak
constexpr float kPeakEdgeBarHalf = 0.5f;   // an edge's bar, 1 long
constexpr float kPeakEdgeTick = 0.5f;
constexpr float kPeakCentreHalf = 2.0f;    // the X of a centre or centroid
constexpr float kPeakMarkHalf = 1.0f;      // the X of a spot's peak marks

}  // namespace

CRealPoint PeakAnalysis::mUnits(float x, float y) const {
  return CRealPoint(m_originX + m_scaleX * x, m_originY + m_scaleY * y);
}

template <typename Draw>
void PeakAnalysis::mEachSpot(const PeakAnalysisSpot* spot, Draw draw) const {
  if (spot) {
    draw(*spot);
    return;
  }
  if (!m_spots) return;
  for (const auto& s : *m_spots) draw(*s);
}

// Every drawing along a line works in (across, along) pixel positions: a
// column peak's line is its x, a row peak's its y.
void PeakAnalysis::mDrawPeaks(vgc* g) const {
  CVgc c(g);
  for (int pass = 0; pass < 2; ++pass) {
    const bool columns = pass == 0;
    c.mSetColor(columns ? kPeakColumnPeakTag : kPeakRowPeakTag);
    auto at = [&](float across, float along) { return columns ? mUnits(across, along) : mUnits(along, across); };
    for (const auto& line : columns ? m_columnPeaks : m_rowPeaks)
      for (const PeakAnalysisPeak& p : line)
        c.mWorldLine(at(p.line - kPeakDashHalf, p.centre), at(p.line + kPeakDashHalf, p.centre), kPeakSolid);
  }
}

void PeakAnalysis::mDrawInflections(vgc* g) const {
  CVgc c(g);
  for (int pass = 0; pass < 2; ++pass) {
    const bool columns = pass == 0;
    c.mSetColor(columns ? kPeakColumnMarkTag : kPeakRowMarkTag);
    auto at = [&](float across, float along) { return columns ? mUnits(across, along) : mUnits(along, across); };
    for (const auto& line : columns ? m_columnPeaks : m_rowPeaks)
      for (const PeakAnalysisPeak& p : line) {
        const float l = p.line;
        c.mWorldLine(at(l - kPeakBarHalf, p.rise), at(l + kPeakBarHalf, p.rise), kPeakSolid);
        c.mWorldLine(at(l, p.rise), at(l, p.rise + kPeakTick), kPeakSolid);
        c.mWorldLine(at(l - kPeakBarHalf, p.fall), at(l + kPeakBarHalf, p.fall), kPeakSolid);
        c.mWorldLine(at(l, p.fall), at(l, p.fall - kPeakTick), kPeakSolid);
      }
  }
}

void PeakAnalysis::mDrawEdges(vgc* g) const {
  CVgc c(g);
  for (int pass = 0; pass < 2; ++pass) {
    const bool columns = pass == 0;
    c.mSetColor(columns ? kPeakColumnMarkTag : kPeakRowMarkTag);
    auto at = [&](float across, float along) { return columns ? mUnits(across, along) : mUnits(along, across); };
    for (const auto& line : columns ? m_columnPeaks : m_rowPeaks)
      for (const PeakAnalysisPeak& p : line) {
        const float l = p.line, s = p.start + kPeakEdgeInset, e = p.end - kPeakEdgeInset;
        c.mWorldLine(at(l - kPeakEdgeBarHalf, s), at(l + kPeakEdgeBarHalf, s), kPeakSolid);
        c.mWorldLine(at(l, s), at(l, s + kPeakEdgeTick), kPeakSolid);
        c.mWorldLine(at(l - kPeakEdgeBarHalf, e), at(l + kPeakEdgeBarHalf, e), kPeakSolid);
        c.mWorldLine(at(l, e), at(l, e - kPeakEdgeTick), kPeakSolid);
        c.mWorldLine(at(l, s), at(l, e), kPeakSolid);
      }
  }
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
        const PeakAnalysisPeak& p = peaks[static_cast<std::size_t>(e.line)][static_cast<std::size_t>(e.peak)];
        const CRealPoint here = columns ? mUnits(p.line, p.centre) : mUnits(p.centre, p.line);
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
    c.mWorldCross(CRealPoint(s.mCentreX(), s.mCentreY()), kPeakCentreHalf * m_scaleX, kPeakSolid);
  });
}

void PeakAnalysis::mDrawCentroids(vgc* g, const PeakAnalysisSpot* spot) const {
  CVgc c(g);
  c.mSetColor(kPeakCentroidTag);
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    c.mWorldCross(CRealPoint(s.mCentroidX(), s.mCentroidY()), kPeakCentreHalf * m_scaleX, kPeakSolid);
  });
}

void PeakAnalysis::mDrawSpotEdges(vgc* g, const PeakAnalysisSpot* spot) const {
  CVgc c(g);
  c.mSetColor(kPeakSpotEdgeTag);
  const float half = kPeakMarkHalf * m_scaleX;
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    for (const PeakAnalysisPeak& p : s.mColumnPeaks()) {
      c.mWorldCross(mUnits(p.line, p.start), half, kPeakSolid);
      c.mWorldCross(mUnits(p.line, p.end), half, kPeakSolid);
    }
    for (const PeakAnalysisPeak& p : s.mRowPeaks()) {
      c.mWorldCross(mUnits(p.start, p.line), half, kPeakSolid);
      c.mWorldCross(mUnits(p.end, p.line), half, kPeakSolid);
    }
  });
}

void PeakAnalysis::mDrawSpotInflections(vgc* g, const PeakAnalysisSpot* spot) const {
  CVgc c(g);
  c.mSetColor(kPeakSpotInflectionTag);
  const float half = kPeakMarkHalf * m_scaleX;
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    for (const PeakAnalysisPeak& p : s.mColumnPeaks()) {
      c.mWorldCross(mUnits(p.line, p.rise), half, kPeakSolid);
      c.mWorldCross(mUnits(p.line, p.fall), half, kPeakSolid);
    }
    for (const PeakAnalysisPeak& p : s.mRowPeaks()) {
      c.mWorldCross(mUnits(p.rise, p.line), half, kPeakSolid);
      c.mWorldCross(mUnits(p.fall, p.line), half, kPeakSolid);
    }
  });
}

void PeakAnalysis::mDrawLassos(vgc* g, const PeakAnalysisSpot* spot) const {
  CVgc c(g);
  c.mSetColor(kPeakLassoTag);
  mEachSpot(spot, [&](const PeakAnalysisSpot& s) {
    if (s.mLasso()) s.mLasso()->mDraw(g);
  });
}
