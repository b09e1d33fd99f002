// The X-Y slope spot finder: the peaks of every image column and every
// image row, linked into chains across neighbouring lines; a spot wherever a
// chain of column peaks crosses a chain of row peaks. Each spot carries its
// centre, edges, inflection points, centre value and, on request, its
// centroid, in image units (coordinate mode 1) or pixels (mode 0, the
// centre of pixel i at i + 0.5).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"
#include "numerics/band_finding.h"

class CLasso;
class Gvrwin;
class ImageAccess;
class ImageLineReader;
struct vgc;

// Coordinate modes of an engine.
enum : int {
  PEAK_COORDS_PIXELS = 0,  // pixel units, pixel centres at i + 0.5
  PEAK_COORDS_IMAGE = 1,   // the image's own units through its coordinate transform
};

// Linking: a peak joins a chain whose last peak lies at most this many
// lines back and this many positions away along the line.
constexpr int PEAK_LINK_LINES = 3;
constexpr int PEAK_LINK_CENTRE = 3;
constexpr int PEAK_LINK_FAR = 10000;  // distances at or beyond never link
// A chain of at least this many peaks times the factor makes a spot.
constexpr float PEAK_MIN_CHAIN_PER_FACTOR = 10.0f;
// Nearest-peak distances (squared) at or beyond never count.
constexpr long PEAK_NEAREST_FAR = 999999;

// One peak of one line (positions along the line).
struct PeakAnalysisPeak {
  int16_t line;    // the column x of a column peak, the row y of a row peak
  int16_t start;
  int16_t end;
  int16_t rise;    // steepest rise
  int16_t fall;    // steepest fall
  int16_t centre;
  uint16_t value;  // line value at the centre
};

struct PeakAnalysisChainElement {
  int16_t line;
  int16_t peak;  // index within the line's peaks
};

// Peaks of successive lines that belong together.
struct PeakAnalysisChain {
  std::vector<PeakAnalysisChainElement> elements;  // in the order added
  int16_t mean_centre = 0;   // rounded mean of the peak centres
  int16_t lowest_start = 0;  // extent along the lines
  int16_t highest_end = 0;
  // x0 y0 x1 y1 in pixels: lines and centres, as columns or rows
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int16_t last_line = 0;
  int16_t last_centre = 0;
  int16_t last_peak = 0;     // index within the last line's peaks
  int64_t centre_sum = 0;    // keeps the mean exact as peaks join
};

// The caller's settings.
struct PeakAnalysisParams {
  float sensitivity = 3.0f;
  uint8_t size_scale = 3;
  float min_peak = 0.0f;
  float min_chain_factor = 1.0f;
};

class PeakAnalysisSpot {
 public:
  PeakAnalysisSpot(int coordinate_mode, float x, float y)
      : m_coordinateMode(coordinate_mode), m_centreX(x), m_centreY(y) {}

  // The peaks of c whose column lies within r's extent along its lines,
  // then the peaks of r whose row lies within c's, in element order.
  void mCollectPeaks(const PeakAnalysisChain& c, const PeakAnalysisChain& r,
                     const std::vector<std::vector<PeakAnalysisPeak>>& column_peaks,
                     const std::vector<std::vector<PeakAnalysisPeak>>& row_peaks);
  void mComputeEdges(const ImageAccess& image);
  void mComputeInflections(const ImageAccess& image);
  // The 3 x 3 mean pixel value at the centre; the pixels must be claimed.
  void mMeasureValue(const ImageAccess& image);
  // Value-weighted means along the row and the column through the centre
  // between the edges, read through the reader; the pixels must be claimed.
  void mComputeCentroid(const ImageAccess& image, ImageLineReader& reader);
  // Centre = intensity-weighted centroid of the pixels inside the edges.
  void mRefineCentre(const ImageAccess& image);
  // The spot model's widths h exp(-(d / sigma)^2), from the inflections.
  CRealPoint mSigma() const;

  int mCoordinateMode() const { return m_coordinateMode; }
  float mCentreX() const { return m_centreX; }
  float mCentreY() const { return m_centreY; }
  float mCentroidX() const { return m_centroidX; }
  float mCentroidY() const { return m_centroidY; }
  float mStartX() const { return m_startX; }
  float mEndX() const { return m_endX; }
  float mStartY() const { return m_startY; }
  float mEndY() const { return m_endY; }
  float mRiseX() const { return m_riseX; }
  float mFallX() const { return m_fallX; }
  float mRiseY() const { return m_riseY; }
  float mFallY() const { return m_fallY; }
  float mValue() const { return m_value; }
  bool mSaturated() const { return m_saturated != 0; }
  void mSetSaturated(bool flag) { m_saturated = flag ? 1 : 0; }
  const std::vector<PeakAnalysisPeak>& mColumnPeaks() const { return m_columnPeaks; }
  const std::vector<PeakAnalysisPeak>& mRowPeaks() const { return m_rowPeaks; }
  CLasso* mLasso() const { return m_lasso.get(); }
  // The lasso's owner hands it over with its own deleter.
  void mSetLasso(std::shared_ptr<CLasso> lasso) { m_lasso = std::move(lasso); }

 private:
  float mToUnits(float pixel, bool y_axis, const ImageAccess& image) const;
  float mToPixel(float value, bool y_axis, const ImageAccess& image) const;

  int m_coordinateMode;
  float m_centreX, m_centreY;
  float m_centroidX = 0, m_centroidY = 0;
  float m_endY = 0, m_startX = 0, m_endX = 0, m_startY = 0;
  float m_fallY = 0, m_riseX = 0, m_fallX = 0, m_riseY = 0;
  float m_value = 0;
  uint8_t m_saturated = 0;
  std::vector<PeakAnalysisPeak> m_columnPeaks, m_rowPeaks;
  std::shared_ptr<CLasso> m_lasso;
};

// The nearest line peak to a point.
struct PeakAnalysisNearestPeak {
  const PeakAnalysisPeak* peak = nullptr;  // null when the engine holds none
  bool column = false;
};

class PeakAnalysis {
 public:
  using SpotList = std::vector<std::unique_ptr<PeakAnalysisSpot>>;
  using SpotIterator = SpotList::const_iterator;

  explicit PeakAnalysis(int coordinate_mode);
  ~PeakAnalysis();
  PeakAnalysis(const PeakAnalysis&) = delete;
  PeakAnalysis& operator=(const PeakAnalysis&) = delete;

  // 0, or -1 (after the alert "Unable to setup heap.", engine reset) when
  // the run's memory cannot be had. With a window only the lines inside
  // the image region it shows are analysed. The image's claim exceptions
  // pass to the caller.
  int mRun(ImageAccess& image, Gvrwin* window, const PeakAnalysisParams& params, int line_width_kind,
           bool invert, bool centroids);
  // The same over an explicit pixel region (null: the whole image).
  int mRunInRegion(ImageAccess& image, const Imgbox* region, const PeakAnalysisParams& params,
                   int line_width_kind, bool invert, bool centroids);
  void mReset();

  // Spots of the last run. The iterators throw CTLException before a run
  // has made a spot list.
  unsigned mSpotCount() const { return m_spots ? static_cast<unsigned>(m_spots->size()) : 0u; }
  SpotIterator mSpotsBegin() const;
  SpotIterator mSpotsEnd() const;
  void mSortByY();  // descending centre y
  void mSortByX();  // descending centre x
  void mRefineCentres(ImageAccess& image);
  void mRemoveSpot(unsigned index);
  const PeakAnalysisSpot* mFindNearestSpot(const CRealPoint& point,
                                           const PeakAnalysisSpot* excluded) const;

  PeakAnalysisNearestPeak mFindNearestPeak(const CImagePoint& pixel) const;
  // Re-runs the band finder on the line of the peak nearest to the point
  // (a diagnostic of the test dialog); nothing without peaks.
  void mProcessPeak(ImageAccess& image, const CImagePoint& pixel);

  // Read access for the test dialog, the drawings and the tests.
  int mCoordinateMode() const { return m_coordinateMode; }
  int mMargin() const { return m_margin; }
  uint16_t mSaturationLevel() const { return m_saturation; }
  const BandFindParams& mColumnSettings() const { return m_columnSettings; }
  const BandFindParams& mRowSettings() const { return m_rowSettings; }
  const BandFindScale& mScale() const { return m_scale; }
  const std::vector<std::vector<PeakAnalysisPeak>>& mColumnPeaks() const { return m_columnPeaks; }
  const std::vector<std::vector<PeakAnalysisPeak>>& mRowPeaks() const { return m_rowPeaks; }
  const std::vector<PeakAnalysisChain>& mColumnChains() const { return m_columnChains; }
  const std::vector<PeakAnalysisChain>& mRowChains() const { return m_rowChains; }

  // Drawing over the graphics context of an image window, in the engine's
  // units: the line peaks (a dash across the line at each centre), their
  // inflections (a bar with a tick towards the peak's inside), their edges,
  // the chains (polylines through their centres), and of one spot or, with
  // null, of every spot: centres, centroids, the edges and inflections of
  // their peaks (small X marks) and their lassos.
  void mDrawPeaks(vgc* g) const;
  void mDrawInflections(vgc* g) const;
  void mDrawEdges(vgc* g) const;
  void mDrawChains(vgc* g) const;
  void mDrawCentres(vgc* g, const PeakAnalysisSpot* spot) const;
  void mDrawCentroids(vgc* g, const PeakAnalysisSpot* spot) const;
  void mDrawSpotEdges(vgc* g, const PeakAnalysisSpot* spot) const;
  void mDrawSpotInflections(vgc* g, const PeakAnalysisSpot* spot) const;
  void mDrawLassos(vgc* g, const PeakAnalysisSpot* spot) const;

  // The linking and crossing steps on their own, over given peaks (the
  // tests build small cases with them).
  void mSetPeaksForTest(std::vector<std::vector<PeakAnalysisPeak>> columns,
                        std::vector<std::vector<PeakAnalysisPeak>> rows, uint16_t saturation);
  void mBuildChains();
  // Whether column chain c and row chain r cross, and where (pixels).
  bool mChainCrossing(const PeakAnalysisChain& c, const PeakAnalysisChain& r, int* x,
                      int* y) const;

 private:
  void mFindLinePeaks(ImageLineReader& reader, const Imgbox& lines);
  void mAddToChain(bool columns, int line, int peak_index, const PeakAnalysisPeak& peak);
  void mAssembleSpots(ImageAccess& image, ImageLineReader& reader, bool centroids);
  void mGauge(double fraction);
  CRealPoint mUnits(float x, float y) const;
  template <typename Draw>
  void mEachSpot(const PeakAnalysisSpot* spot, Draw draw) const;
  void mDrawSpotMarks(vgc* g, const PeakAnalysisSpot* spot, int tag, int16_t PeakAnalysisPeak::*first,
                      int16_t PeakAnalysisPeak::*second) const;

  int m_coordinateMode;
  PeakAnalysisParams m_params;
  int m_lineWidthKind = 0;
  bool m_invert = false;
  int m_width = 0, m_height = 0;
  int m_margin = 0;
  // Pixel positions to the engine's units: origin + scale x position.
  float m_originX = 0.5f, m_originY = 0.5f, m_scaleX = 1.0f, m_scaleY = 1.0f;
  uint16_t m_saturation = 0;
  Imgbox m_lines{};  // the analysed columns (x) and rows (y) of the last run
  std::vector<std::vector<PeakAnalysisPeak>> m_columnPeaks, m_rowPeaks;
  std::vector<PeakAnalysisChain> m_columnChains, m_rowChains;
  // Per line, per peak: the chain the peak joined, or -1.
  std::vector<std::vector<int32_t>> m_columnJoined, m_rowJoined;
  std::unique_ptr<SpotList> m_spots;
  BandFindParams m_columnSettings, m_rowSettings;
  BandFindScale m_scale;
  std::vector<std::vector<int16_t>> m_columnOrder, m_rowOrder;  // peaks by centre, per line
};
