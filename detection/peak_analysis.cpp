#include "detection/peak_analysis.h"

#include "foundation/exceptions.h"

PeakAnalysis::PeakAnalysis(int coordinate_mode) : m_coordinateMode(coordinate_mode) {}
PeakAnalysis::~PeakAnalysis() { mReset(); }

int PeakAnalysis::mRun(ImageAccess&, Gvrwin*, const PeakAnalysisParams&, int, bool, bool) {
  mReset();
  m_spots = std::make_unique<SpotList>();
  return 0;
}
int PeakAnalysis::mRunInRegion(ImageAccess&, const Imgbox*, const PeakAnalysisParams&, int, bool, bool) {
  mReset();
  m_spots = std::make_unique<SpotList>();
  return 0;
}
void PeakAnalysis::mReset() {
  m_spots.reset();
  m_columnPeaks.clear();
  m_rowPeaks.clear();
  m_columnChains.clear();
  m_rowChains.clear();
}
PeakAnalysis::SpotIterator PeakAnalysis::mSpotsBegin() const {
  if (!m_spots) throw CTLException("No spot list");
  return m_spots->begin();
}
PeakAnalysis::SpotIterator PeakAnalysis::mSpotsEnd() const {
  if (!m_spots) throw CTLException("No spot list");
  return m_spots->end();
}
void PeakAnalysis::mSortByY() {}
void PeakAnalysis::mSortByX() {}
void PeakAnalysis::mRefineCentres(ImageAccess&) {}
void PeakAnalysis::mRemoveSpot(unsigned) {}
const PeakAnalysisSpot* PeakAnalysis::mFindNearestSpot(const CRealPoint&, const PeakAnalysisSpot*) const {
  return nullptr;
}
PeakAnalysisNearestPeak PeakAnalysis::mFindNearestPeak(const CImagePoint&) const { return {}; }
void PeakAnalysis::mProcessPeak(ImageAccess&, const CImagePoint&) {}
void PeakAnalysis::mSetPeaksForTest(std::vector<std::vector<PeakAnalysisPeak>>,
                                    std::vector<std::vector<PeakAnalysisPeak>>, uint16_t) {}
void PeakAnalysis::mBuildChains() {}
bool PeakAnalysis::mChainCrossing(const PeakAnalysisChain&, const PeakAnalysisChain&, int*, int*) const {
  return false;
}

void PeakAnalysisSpot::mCollectPeaks(const PeakAnalysisChain&, const PeakAnalysisChain&,
                                     const std::vector<std::vector<PeakAnalysisPeak>>&,
                                     const std::vector<std::vector<PeakAnalysisPeak>>&) {}
void PeakAnalysisSpot::mComputeEdges(const ImageAccess&) {}
void PeakAnalysisSpot::mComputeInflections(const ImageAccess&) {}
void PeakAnalysisSpot::mMeasureValue(const ImageAccess&) {}
void PeakAnalysisSpot::mComputeCentroid(const ImageAccess&, ImageLineReader&) {}
void PeakAnalysisSpot::mRefineCentre(const ImageAccess&) {}
CRealPoint PeakAnalysisSpot::mSigma() const { return {}; }
