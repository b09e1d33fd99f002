/*
 * Finds spots in an image by searching every usable column and row for peaks and matching the two
 * sets. mFindLinePeaks fills one peak list per line, mBuildChains links peaks of neighbouring
 * lines into chains, and mAssembleSpots makes a spot where a column chain crosses a row chain.
 * Each stage reads the tables the one before it left in the object, so the order is fixed. A
 * column peak has its column as line and its y as centre; a row peak is the other way round. The
 * spot list can afterwards be sorted, refined and searched.
 */
#include "detection/peak_analysis.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/exceptions.h"
#include "imaging/image_line_reader.h"
#include "window/commands/message_line.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/image_access.h"

namespace {

// The defaults of the column settings before the caller's are applied.
constexpr float kPeakDefaultSensitivity = 3.0f;
// The floor for the column window. A row window is widened only when the column window lies above
// this floor.
constexpr int kPeakMinWidth = 3;
// Rows see more streaks than columns: a higher sensitivity divisor and a
// wider slope window once the caller widens it at all.
constexpr float kPeakRowSensitivity = 1.5f;
constexpr int kPeakRowExtraWidth = 2;
// Saturation: this fraction of the saturating pixel's line value.
constexpr double kPeakSaturationFraction = 0.99;
// The gauge moves every this many lines.
constexpr int kPeakGaugeStep = 50;
constexpr int kPeakGaugeTotal = 1000;
// Scale flags of the line search: the slope threshold follows the image
// range, and the band details come back.
constexpr uint8_t kPeakScaleFlags = BAND_SCALE_BY_RANGE | BAND_SHAPES;

// Peaks and chains hold line numbers and positions in 16 bits, and many serve later as table
// indexes. Clamping keeps a large value from wrapping round to a negative one.
int16_t peak_clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The stored maximum pixel of the image: its ceiling, else its range top.
uint32_t peak_ceiling_pixel(const ImageAccess& image) {
  const int ceiling = image.mDataCeiling();
  return ceiling > 0 ? static_cast<uint32_t>(ceiling) : image.mPixelRangeTop();
}

uint32_t peak_raw_pixel(const ImageAccess& image, int x, int y) {
  const void* row = image.mRow(y);
  if (!row || x < 0 || x >= static_cast<int>(image.mPixelCounts().m_width)) return 0;
  if (image.mIsSixteenBit()) return static_cast<const uint16_t*>(row)[x];
  return static_cast<const uint8_t*>(row)[x];
}

// The mean of the pixels of the 3 x 3 neighbourhood that lie in the image.
float peak_mean_3x3(const ImageAccess& image, int cx, int cy) {
  const int w = static_cast<int>(image.mPixelCounts().m_width);
  const int h = static_cast<int>(image.mPixelCounts().m_height);
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) return 0.0f;
  double sum = 0;
  int n = 0;
  // The bounds are cut at the image edge and the divisor is the number of pixels really visited:
  // at corner (0, 0) that is four, not nine. The centre was checked above, so n is at least one.
  for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, h - 1); ++y)
    for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, w - 1); ++x) {
      sum += peak_raw_pixel(image, x, y);
      ++n;
    }
  return static_cast<float>(sum / n);
}

// Pixel-to-unit geometry of one axis: mode 0 counts pixel centres at
// i + 0.5, mode 1 uses the image's transform.
struct PeakAxis {
  double origin, scale;
};

PeakAxis peak_axis(int mode, const ImageAccess& image, bool y_axis) {
  if (mode != PEAK_COORDS_IMAGE) return {0.5, 1.0};
  const CRealPoint o = image.mOrigin();
  const double s = y_axis ? image.mPixelHeight() : image.mPixelWidth();
  // A zero pixel size is replaced by 1 because mToPixel divides by the scale.
  return {y_axis ? o.m_y : o.m_x, s != 0 ? s : 1.0};
}

// The list must not be empty, since the sum is divided by its size; the callers test for that
// first.
template <typename Value>
float peak_mean_of(const std::vector<PeakAnalysisPeak>& peaks, Value value) {
  double sum = 0;
  for (const PeakAnalysisPeak& p : peaks) sum += value(p);
  return static_cast<float>(sum / static_cast<double>(peaks.size()));
}

// The first element index of a chain whose line is at least lo, and the
// last of the range: the first beyond hi (included) or the last element.
bool peak_element_range(const PeakAnalysisChain& chain, int lo, int hi, std::size_t* first,
                        std::size_t* last) {
  const auto& e = chain.elements;
  std::size_t a = 0;
  while (a < e.size() && e[a].line < lo) ++a;
  if (a == e.size()) return false;
  std::size_t b = a;
  while (b + 1 < e.size() && e[b].line <= hi) ++b;
  *first = a;
  *last = b;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Spots

float PeakAnalysisSpot::mToUnits(float pixel, bool y_axis, const ImageAccess& image) const {
  const PeakAxis a = peak_axis(m_coordinateMode, image, y_axis);
  return static_cast<float>(a.origin + a.scale * pixel);
}

// The inverse of mToUnits. With pixel centres at i + 0.5, pixel 12 becomes 12.5 and comes back as
// 12.
float PeakAnalysisSpot::mToPixel(float value, bool y_axis, const ImageAccess& image) const {
  const PeakAxis a = peak_axis(m_coordinateMode, image, y_axis);
  return static_cast<float>((value - a.origin) / a.scale);
}

void PeakAnalysisSpot::mCollectPeaks(const PeakAnalysisChain& c, const PeakAnalysisChain& r,
                                     const std::vector<std::vector<PeakAnalysisPeak>>& column_peaks,
                                     const std::vector<std::vector<PeakAnalysisPeak>>& row_peaks) {
  m_columnPeaks.clear();
  m_rowPeaks.clear();
  // A column chain's lines are x positions, and lowest_start to highest_end of the row chain is
  // the x extent of its peaks. Only columns inside that extent belong to this spot, which cuts off
  // the part of a long chain that runs on through a neighbour. The row chain is trimmed the same
  // way in y.
  for (const PeakAnalysisChainElement& e : c.elements)
    if (e.line >= r.lowest_start && e.line <= r.highest_end)
      m_columnPeaks.push_back(column_peaks[static_cast<std::size_t>(e.line)][static_cast<std::size_t>(e.peak)]);
  for (const PeakAnalysisChainElement& e : r.elements)
    if (e.line >= c.lowest_start && e.line <= c.highest_end)
      m_rowPeaks.push_back(row_peaks[static_cast<std::size_t>(e.line)][static_cast<std::size_t>(e.peak)]);
}

// Peaks found along a column extend in y and those found along a row in x, so each list supplies
// the edges of one axis. An empty list leaves that axis as it was. mCollectPeaks must have run,
// and mComputeCentroid and mRefineCentre depend on the edges set here.
void PeakAnalysisSpot::mComputeEdges(const ImageAccess& image) {
  if (!m_columnPeaks.empty()) {
    m_startY = mToUnits(peak_mean_of(m_columnPeaks, [](const PeakAnalysisPeak& p) { return p.start; }), true, image);
    m_endY = mToUnits(peak_mean_of(m_columnPeaks, [](const PeakAnalysisPeak& p) { return p.end; }), true, image);
  }
  if (!m_rowPeaks.empty()) {
    m_startX = mToUnits(peak_mean_of(m_rowPeaks, [](const PeakAnalysisPeak& p) { return p.start; }), false, image);
    m_endX = mToUnits(peak_mean_of(m_rowPeaks, [](const PeakAnalysisPeak& p) { return p.end; }), false, image);
  }
}

// Averages the positions of steepest rise and fall in the same manner as the edges. mSigma derives
// the widths from these four values.
void PeakAnalysisSpot::mComputeInflections(const ImageAccess& image) {
  if (!m_columnPeaks.empty()) {
    m_riseY = mToUnits(peak_mean_of(m_columnPeaks, [](const PeakAnalysisPeak& p) { return p.rise; }), true, image);
    m_fallY = mToUnits(peak_mean_of(m_columnPeaks, [](const PeakAnalysisPeak& p) { return p.fall; }), true, image);
  }
  if (!m_rowPeaks.empty()) {
    m_riseX = mToUnits(peak_mean_of(m_rowPeaks, [](const PeakAnalysisPeak& p) { return p.rise; }), false, image);
    m_fallX = mToUnits(peak_mean_of(m_rowPeaks, [](const PeakAnalysisPeak& p) { return p.fall; }), false, image);
  }
}

// Needs the image buffer claimed; otherwise the value stays as it was. The centre is turned back
// into a pixel first, because it is held in the units of the coordinate mode.
void PeakAnalysisSpot::mMeasureValue(const ImageAccess& image) {
  if (!image.mIsBufferClaimed()) return;
  const int x = static_cast<int>(std::lround(mToPixel(m_centreX, false, image)));
  const int y = static_cast<int>(std::lround(mToPixel(m_centreY, true, image)));
  m_value = peak_mean_3x3(image, x, y);
}

void PeakAnalysisSpot::mComputeCentroid(const ImageAccess& image, ImageLineReader& reader) {
  if (!image.mIsBufferClaimed()) return;
  auto pixel = [&](float v, bool y_axis) { return static_cast<int>(std::lround(mToPixel(v, y_axis, image))); };
  const int cx = pixel(m_centreX, false), cy = pixel(m_centreY, true);
  // A line the reader cannot give (at the border) leaves the centre.
  m_centroidX = m_centreX;
  m_centroidY = m_centreY;
  // The reader is asked for the centroid of the line it read last, so each mCentroid call must
  // follow its own read. The row through the centre gives x and the column gives y. If the edges
  // fall outside the line or are reversed, the plain centre stays for that axis.
  if (reader.mReadRow(cy) == 0) {
    const int a = pixel(m_startX, false), b = pixel(m_endX, false);
    if (a >= 0 && b < reader.mLength() && a <= b) m_centroidX = mToUnits(reader.mCentroid(a, b), false, image);
  }
  if (reader.mReadColumn(cx) == 0) {
    const int a = pixel(m_startY, true), b = pixel(m_endY, true);
    if (a >= 0 && b < reader.mLength() && a <= b) m_centroidY = mToUnits(reader.mCentroid(a, b), true, image);
  }
}

void PeakAnalysisSpot::mRefineCentre(const ImageAccess& image) {
  if (!image.mIsBufferClaimed()) return;
  const int w = static_cast<int>(image.mPixelCounts().m_width);
  const int h = static_cast<int>(image.mPixelCounts().m_height);
  const int x0 = static_cast<int>(std::floor(mToPixel(m_startX, false, image)));
  const int x1 = static_cast<int>(std::ceil(mToPixel(m_endX, false, image)));
  const int y0 = static_cast<int>(std::floor(mToPixel(m_startY, true, image)));
  const int y1 = static_cast<int>(std::ceil(mToPixel(m_endY, true, image)));
  double sum = 0, mx = 0, my = 0;
  // Each raw pixel in the box between the edges, cut to the image, weighs its own position. Pixels
  // 10 and 11 with values 1 and 3 give (10.5 + 34.5) / 4 = 11.25, which is pixel position 10.75
  // after the half is taken off. A box that sums to zero falls back to its middle, 10.5 here.
  for (int y = std::max(y0, 0); y <= std::min(y1, h - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x) {
      const double v = peak_raw_pixel(image, x, y);
      sum += v;
      mx += v * (x + 0.5);
      my += v * (y + 0.5);
    }
  // Pixel positions here have the pixel centres at i + 0.5.
  const double px = sum > 0 ? mx / sum : 0.5 * (x0 + x1) + 0.5;
  const double py = sum > 0 ? my / sum : 0.5 * (y0 + y1) + 0.5;
  m_centreX = mToUnits(static_cast<float>(px - 0.5), false, image);
  m_centreY = mToUnits(static_cast<float>(py - 0.5), true, image);
}

CRealPoint PeakAnalysisSpot::mSigma() const {
  // For h exp(-(d / sigma)^2) the steepest slope lies at sigma / sqrt(2).
  const float root2 = static_cast<float>(std::sqrt(2.0));
  // Absolute distances make the result independent of the axis direction, and averaging the two
  // sides evens out a lopsided peak. With the centre at 10, rise at 7 and fall at 13, the mean is
  // 3 and sigma about 4.24, in the units of the coordinate mode.
  const float sx = (std::fabs(m_centreX - m_fallX) + std::fabs(m_centreX - m_riseX)) / 2;
  const float sy = (std::fabs(m_centreY - m_riseY) + std::fabs(m_centreY - m_fallY)) / 2;
  return CRealPoint(sx * root2, sy * root2);
}

// ---------------------------------------------------------------------------
// Engine

PeakAnalysis::PeakAnalysis(int coordinate_mode) : m_coordinateMode(coordinate_mode) {}

PeakAnalysis::~PeakAnalysis() { mReset(); }

// Swapping with empty vectors gives the memory back, which clear() would not do. The line box ends
// before it begins, so it covers no line. Peaks and spots obtained earlier by pointer are gone
// after this.
void PeakAnalysis::mReset() {
  m_spots.reset();
  for (auto* v : {&m_columnPeaks, &m_rowPeaks}) std::vector<std::vector<PeakAnalysisPeak>>().swap(*v);
  for (auto* v : {&m_columnJoined, &m_rowJoined}) std::vector<std::vector<int32_t>>().swap(*v);
  for (auto* v : {&m_columnOrder, &m_rowOrder}) std::vector<std::vector<int16_t>>().swap(*v);
  std::vector<PeakAnalysisChain>().swap(m_columnChains);
  std::vector<PeakAnalysisChain>().swap(m_rowChains);
  m_lines = Imgbox{{0, 0}, {-1, -1}};
}

void PeakAnalysis::mGauge(double fraction) {
  app_commands().mProgressCount(static_cast<int>(fraction * kPeakGaugeTotal), kPeakGaugeTotal);
}

int PeakAnalysis::mRun(ImageAccess& image, Gvrwin* window, const PeakAnalysisParams& params,
                       int line_width_kind, bool invert, bool centroids) {
  // With a window that has a graphics context only its visible part of the image is analysed,
  // otherwise the whole image.
  if (window && window->gc) {
    const Imgbox region = window->gc->view.visible_image;
    return mRunInRegion(image, &region, params, line_width_kind, invert, centroids);
  }
  return mRunInRegion(image, nullptr, params, line_width_kind, invert, centroids);
}

int PeakAnalysis::mRunInRegion(ImageAccess& image, const Imgbox* region, const PeakAnalysisParams& params,
                               int line_width_kind, bool invert, bool centroids) {
  // The destructor closes the progress display on every way out, the early returns and exceptions
  // included.
  struct ProgressScope {
    ProgressScope() { app_commands().mProgressOpen("Peak Analysis"); }
    ~ProgressScope() { app_commands().mProgressClose(); }
  } progress;

  // The line width kind, the inversion and the settings stay in the object after the run because
  // mProcessPeak reads its line with them.
  m_params = params;
  m_lineWidthKind = std::clamp(line_width_kind, 0, static_cast<int>(LINE_WIDTH_SEVEN));
  m_invert = invert;
  // Clears the earlier result first. A run that fails from here on leaves no spot list, so
  // mSpotsBegin throws instead of presenting old spots.
  mReset();
  m_width = static_cast<int>(image.mPixelCounts().m_width);
  m_height = static_cast<int>(image.mPixelCounts().m_height);
  try {
    m_columnPeaks.resize(static_cast<std::size_t>(m_width));
    m_rowPeaks.resize(static_cast<std::size_t>(m_height));
    m_columnJoined.resize(static_cast<std::size_t>(m_width));
    m_rowJoined.resize(static_cast<std::size_t>(m_height));
  } catch (const std::bad_alloc&) {
    app_commands().mAlert(ALERT_ALERT, "Unable to setup heap.", "", nullptr);
    mReset();
    return -1;
  }

  // The claim has to last until the spots are assembled, since their measurements do nothing on an
  // unclaimed buffer. Being declared before the reader, it is also destroyed after it.
  ImageReadClaim claim(&image);
  ImageLineReader reader;
  if (reader.mAttach(&image, m_lineWidthKind, invert) != 0) return -1;
  reader.mSetCaching(true);
  m_margin = line_width_of_kind(m_lineWidthKind);

  // In an inverted image the darkest stored pixel gives the highest line value, so the floor takes
  // the place of the ceiling. If the reader turns that pixel into 60000, peaks from 59400 upwards
  // count as saturated.
  const uint32_t saturating = invert ? static_cast<uint32_t>(image.mDataFloor()) : peak_ceiling_pixel(image);
  m_saturation = static_cast<uint16_t>(kPeakSaturationFraction * reader.mValue(saturating));

  m_columnSettings = BandFindParams{};
  m_columnSettings.sensitivity = params.sensitivity > 0 ? params.sensitivity : kPeakDefaultSensitivity;
  m_columnSettings.window = static_cast<uint8_t>(std::max<int>(params.size_scale, kPeakMinWidth));
  m_columnSettings.min_height = params.min_peak;
  m_columnSettings.min_diameter = params.min_chain_factor;
  // Rows start from the finished column settings, so the order matters. A sensitivity of 3 becomes
  // 4.5, and a window of 5 becomes 7, while a window at the minimum of 3 stays 3.
  m_rowSettings = m_columnSettings;
  m_rowSettings.sensitivity *= kPeakRowSensitivity;
  if (m_rowSettings.window > kPeakMinWidth)
    m_rowSettings.window = static_cast<uint8_t>(m_rowSettings.window + kPeakRowExtraWidth);

  const double heightCm = image.mImageSizeCm().m_height;
  m_scale = BandFindScale{};
  // Pixels per centimetre divided by 100: an image 2000 pixels high and 20 cm tall gives 1.0. An
  // unknown height also counts as 1.0.
  m_scale.scale = heightCm > 0 ? static_cast<float>(m_height / (100.0 * heightCm)) : 1.0f;
  m_scale.unit = static_cast<float>(image.mPixelScale());
  m_scale.range = static_cast<float>(image.mMaxQty());
  m_scale.flags = kPeakScaleFlags;

  // Lines closer to the border than the line width are left out: width 100 and margin 3 leave
  // columns 3 to 96. The region can only narrow this box. If it ends up empty, the line loops do
  // not run and the result is an empty spot list.
  Imgbox lines{{m_margin, m_margin}, {m_width - m_margin - 1, m_height - m_margin - 1}};
  if (region) {
    lines.first.x = std::max(lines.first.x, region->first.x);
    lines.first.y = std::max(lines.first.y, region->first.y);
    lines.last.x = std::min(lines.last.x, region->last.x);
    lines.last.y = std::min(lines.last.y, region->last.y);
  }
  m_lines = lines;
  const PeakAxis ax = peak_axis(m_coordinateMode, image, false), ay = peak_axis(m_coordinateMode, image, true);
  m_originX = static_cast<float>(ax.origin);
  m_scaleX = static_cast<float>(ax.scale);
  m_originY = static_cast<float>(ay.origin);
  m_scaleY = static_cast<float>(ay.scale);
  mFindLinePeaks(reader, lines);
  mBuildChains();
  mGauge(0.95);
  mAssembleSpots(image, reader, centroids);
  mGauge(1.0);
  skel_clear_msg();
  return 0;
}

void PeakAnalysis::mFindLinePeaks(ImageLineReader& reader, const Imgbox& lines) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool columns = pass == 0;
    const int first = columns ? lines.first.x : lines.first.y;
    const int last = columns ? lines.last.x : lines.last.y;
    const double span = std::max(last - first, 1);
    auto& peaks = columns ? m_columnPeaks : m_rowPeaks;
    const BandFindParams& settings = columns ? m_columnSettings : m_rowSettings;
    for (int line = first, n = 0; line <= last; ++line, ++n) {
      if (n % kPeakGaugeStep == 0) mGauge((columns ? 0.0 : 0.05) + n / (20 * span));
      // A line that cannot be read, or in which no bands come back, keeps its empty peak list;
      // later stages simply find nothing there.
      if ((columns ? reader.mReadColumn(line) : reader.mReadRow(line)) != 0) continue;
      FoundBands* found = find_bands_by_slope(reader.mBuffer(), reader.mLength(), settings, m_scale);
      if (!found) continue;
      std::vector<PeakAnalysisPeak>& out = peaks[static_cast<std::size_t>(line)];
      out.reserve(found->count);
      for (int b = 0; b < found->count; ++b) {
        const FoundBand& band = found->bands[b];
        // Shapes are returned because m_scale carries BAND_SHAPES. They run parallel to the bands,
        // so the same index belongs to both.
        const BandShape& shape = found->shapes[b];
        out.push_back({peak_clamp16(line), peak_clamp16(band.start), peak_clamp16(band.end),
                       peak_clamp16(band.max_slope), peak_clamp16(band.min_slope), peak_clamp16(shape.centre),
                       shape.height});
      }
      // The peaks were copied into the table, so the search result can be freed for each line.
      free_found_bands(found);
    }
  }
}

void PeakAnalysis::mSetPeaksForTest(std::vector<std::vector<PeakAnalysisPeak>> columns,
                                    std::vector<std::vector<PeakAnalysisPeak>> rows, uint16_t saturation) {
  // The reset has to come first, because it would empty the tables given here. The table sizes
  // then stand for the image size and the line box covers all of them, so that mBuildChains can
  // run without an image.
  mReset();
  m_columnPeaks = std::move(columns);
  m_rowPeaks = std::move(rows);
  m_width = static_cast<int>(m_columnPeaks.size());
  m_height = static_cast<int>(m_rowPeaks.size());
  m_columnJoined.resize(m_columnPeaks.size());
  m_rowJoined.resize(m_rowPeaks.size());
  m_saturation = saturation;
  m_lines = Imgbox{{0, 0}, {m_width - 1, m_height - 1}};
}

void PeakAnalysis::mBuildChains() {
  m_columnChains.clear();
  m_rowChains.clear();
  for (int pass = 0; pass < 2; ++pass) {
    const bool columns = pass == 0;
    auto& peaks = columns ? m_columnPeaks : m_rowPeaks;
    auto& joined = columns ? m_columnJoined : m_rowJoined;
    auto& order = columns ? m_columnOrder : m_rowOrder;
    // A -1 in joined means that the peak belongs to no chain. Lines outside the searched box keep
    // empty entries, which mAddToChain skips.
    joined.assign(peaks.size(), {});
    order.assign(peaks.size(), {});
    const int first = std::max(columns ? m_lines.first.x : m_lines.first.y, 0);
    const int last = std::min(columns ? m_lines.last.x : m_lines.last.y, static_cast<int>(peaks.size()) - 1);
    const double span = std::max(last - first, 1);
    for (int line = first, n = 0; line <= last; ++line, ++n) {
      if (n % kPeakGaugeStep == 0) mGauge((columns ? 0.1 : 0.5) + n / (2.5 * span));
      const auto& here = peaks[static_cast<std::size_t>(line)];
      joined[static_cast<std::size_t>(line)].assign(here.size(), -1);
      // Holds the peak numbers sorted by centre for the binary search in mAddToChain. It must be
      // complete before the first peak of the line is added, since the search includes the line
      // itself. The peak list is not reordered, because joined and the chain elements refer to
      // positions in it.
      auto& o = order[static_cast<std::size_t>(line)];
      o.resize(here.size());
      for (std::size_t k = 0; k < here.size(); ++k) o[k] = static_cast<int16_t>(k);
      std::stable_sort(o.begin(), o.end(), [&](int16_t a, int16_t b) {
        return here[static_cast<std::size_t>(a)].centre < here[static_cast<std::size_t>(b)].centre;
      });
      for (std::size_t k = 0; k < here.size(); ++k) mAddToChain(columns, line, static_cast<int>(k), here[k]);
    }
  }
}

// The chains a peak may join end in one of the last few lines with a peak
// near its centre; the per-line index of which chain each peak joined
// finds them without looking at any other chain.
void PeakAnalysis::mAddToChain(bool columns, int line, int peak_index, const PeakAnalysisPeak& peak) {
  auto& peaks = columns ? m_columnPeaks : m_rowPeaks;
  auto& joined = columns ? m_columnJoined : m_rowJoined;
  auto& order = columns ? m_columnOrder : m_rowOrder;
  auto& chains = columns ? m_columnChains : m_rowChains;

  int best = -1, bestDistance = PEAK_LINK_FAR;
  // The current line is included, so two close peaks of one line can end up in the same chain.
  for (int l = std::max(line - PEAK_LINK_LINES, 0); l <= line; ++l) {
    const auto& there = peaks[static_cast<std::size_t>(l)];
    const auto& o = order[static_cast<std::size_t>(l)];
    const auto& j = joined[static_cast<std::size_t>(l)];
    if (j.empty()) continue;
    // Jumps to the first peak whose centre is no more than PEAK_LINK_CENTRE below this one; the
    // loop ends once a centre lies further than that above it.
    auto it = std::lower_bound(o.begin(), o.end(), peak.centre - PEAK_LINK_CENTRE, [&](int16_t k, int v) {
      return there[static_cast<std::size_t>(k)].centre < v;
    });
    for (; it != o.end(); ++it) {
      const auto k = static_cast<std::size_t>(*it);
      const int dc = there[k].centre - peak.centre;
      if (dc > PEAK_LINK_CENTRE) break;
      const int c = j[k];
      if (c < 0) continue;
      const PeakAnalysisChain& chain = chains[static_cast<std::size_t>(c)];
      // Only the newest element of a chain can be continued. Once another peak has extended the
      // chain, its older elements no longer qualify, so a chain cannot fork.
      if (chain.last_line != l || chain.last_peak != static_cast<int16_t>(k)) continue;
      const int dl = line - l;
      const int d = dc * dc + dl * dl;
      // Distances are compared squared, across and along the lines together: 2 across and 1 along
      // gives 5, and so does 1 across and 2 along. On such a tie the chain with the lower number,
      // the one started earlier, wins, which keeps the result independent of the search order.
      if (d < bestDistance || (d == bestDistance && c < best)) {
        bestDistance = d;
        best = c;
      }
    }
  }
  if (best < 0) {
    // A saturated peak is no evidence of a spot of its own.
    if (peak.value >= m_saturation) return;
    chains.emplace_back();
    best = static_cast<int>(chains.size()) - 1;
  }
  // Taken only now, because emplace_back may move the chains in memory and would leave an earlier
  // reference dangling.
  PeakAnalysisChain& chain = chains[static_cast<std::size_t>(best)];
  const bool firstElement = chain.elements.empty();
  chain.elements.push_back({peak_clamp16(line), peak_clamp16(peak_index)});
  chain.centre_sum += peak.centre;
  const double n = static_cast<double>(chain.elements.size());
  chain.mean_centre = peak_clamp16(static_cast<int>(std::lround(static_cast<double>(chain.centre_sum) / n)));
  // "Along" is the direction in which the lines advance and "across" the one the centres move in.
  // For column chains these are x and y, for row chains y and x. Sorting this out here lets both
  // kinds share the box update and still store a true x and y box.
  const int along0 = firstElement ? line : (columns ? chain.x0 : chain.y0);
  const int along1 = firstElement ? line : (columns ? chain.x1 : chain.y1);
  const int across0 = firstElement ? peak.centre : (columns ? chain.y0 : chain.x0);
  const int across1 = firstElement ? peak.centre : (columns ? chain.y1 : chain.x1);
  const int a0 = std::min(along0, line), a1 = std::max(along1, line);
  const int c0 = std::min<int>(across0, peak.centre), c1 = std::max<int>(across1, peak.centre);
  if (columns) {
    chain.x0 = a0, chain.x1 = a1, chain.y0 = c0, chain.y1 = c1;
  } else {
    chain.y0 = a0, chain.y1 = a1, chain.x0 = c0, chain.x1 = c1;
  }
  // These are the outermost edges of the chain's peaks, wider than the box of centres.
  // mCollectPeaks uses them to trim the crossing chain.
  chain.lowest_start = firstElement ? peak.start : std::min(chain.lowest_start, peak.start);
  chain.highest_end = firstElement ? peak.end : std::max(chain.highest_end, peak.end);
  chain.last_line = peak_clamp16(line);
  chain.last_centre = peak.centre;
  chain.last_peak = peak_clamp16(peak_index);
  // The entry makes the chain findable from later lines, and it must agree with last_line and
  // last_peak set just above, or the chain could not be continued.
  joined[static_cast<std::size_t>(line)][static_cast<std::size_t>(peak_index)] = best;
}

bool PeakAnalysis::mChainCrossing(const PeakAnalysisChain& c, const PeakAnalysisChain& r, int* x, int* y) const {
  std::size_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!peak_element_range(c, r.x0, r.x1, &c0, &c1)) return false;
  if (!peak_element_range(r, c.y0, c.y1, &r0, &r1)) return false;
  int bestX = 0, bestY = 0, bestValue = 0;
  // An exact meeting of a column peak and a row peak ends the search at once. Otherwise the pair
  // one pixel apart in x or y, not diagonally, with the highest value wins, and the stronger peak
  // of the pair gives the position. A column peak at (10, 20) with 500 and a row peak at (11, 20)
  // with 700 cross at (11, 20). Without such a pair x and y stay untouched.
  for (std::size_t i = c0; i <= c1; ++i) {
    const PeakAnalysisChainElement& ce = c.elements[i];
    const PeakAnalysisPeak& p = m_columnPeaks[static_cast<std::size_t>(ce.line)][static_cast<std::size_t>(ce.peak)];
    const int px = p.line, py = p.centre;
    for (std::size_t k = r0; k <= r1; ++k) {
      const PeakAnalysisChainElement& re = r.elements[k];
      const PeakAnalysisPeak& q = m_rowPeaks[static_cast<std::size_t>(re.line)][static_cast<std::size_t>(re.peak)];
      const int qy = q.line, qx = q.centre;
      if (qy == py && qx == px) {
        *x = px;
        *y = py;
        return true;
      }
      const bool near = (qy == py && std::abs(qx - px) == 1) || (qx == px && std::abs(py - qy) == 1);
      if (!near) continue;
      const bool column = q.value < p.value;
      const int value = column ? p.value : q.value;
      if (value > bestValue) {
        bestValue = value;
        bestX = column ? px : qx;
        bestY = column ? py : qy;
      }
    }
  }
  if (bestValue <= 0) return false;
  *x = bestX;
  *y = bestY;
  return true;
}

// Row chains are indexed by the rows they cover, so each column chain
// meets only the row chains whose rows overlap its own.
void PeakAnalysis::mAssembleSpots(ImageAccess& image, ImageLineReader& reader, bool centroids) {
  m_spots = std::make_unique<SpotList>();
  const std::size_t minLength =
      static_cast<std::size_t>(std::max(0.0f, std::ceil(PEAK_MIN_CHAIN_PER_FACTOR * m_columnSettings.min_diameter)));
  std::vector<std::vector<int32_t>> byRow(static_cast<std::size_t>(std::max(m_height, 0)));
  for (std::size_t j = 0; j < m_rowChains.size(); ++j) {
    const PeakAnalysisChain& r = m_rowChains[j];
    for (int yy = std::max(r.y0, 0); yy <= std::min(r.y1, m_height - 1); ++yy)
      byRow[static_cast<std::size_t>(yy)].push_back(static_cast<int32_t>(j));
  }
  // Holds the number of the last column chain, counted from one, that met each row chain. A row
  // chain that shares several rows with the column chain is thus taken once, and nothing has to be
  // cleared between column chains.
  std::vector<uint32_t> seen(m_rowChains.size(), 0);
  std::vector<int32_t> candidates;
  for (std::size_t i = 0; i < m_columnChains.size(); ++i) {
    const PeakAnalysisChain& c = m_columnChains[i];
    candidates.clear();
    for (int yy = std::max(c.y0, 0); yy <= std::min(c.y1, m_height - 1); ++yy)
      for (int32_t j : byRow[static_cast<std::size_t>(yy)]) {
        if (seen[static_cast<std::size_t>(j)] == i + 1) continue;
        seen[static_cast<std::size_t>(j)] = static_cast<uint32_t>(i + 1);
        const PeakAnalysisChain& r = m_rowChains[static_cast<std::size_t>(j)];
        if (r.x1 >= c.x0 && r.x0 <= c.x1) candidates.push_back(j);
      }
    // Candidates were gathered row by row; sorting puts them in chain order, which fixes the order
    // of the spots made.
    std::sort(candidates.begin(), candidates.end());
    for (int32_t j : candidates) {
      const PeakAnalysisChain& r = m_rowChains[static_cast<std::size_t>(j)];
      // One long chain is enough: the pair is dropped only when both are shorter than the minimum.
      if (c.elements.size() < minLength && r.elements.size() < minLength) continue;
      int px = 0, py = 0;
      if (!mChainCrossing(c, r, &px, &py)) continue;
      CRealPoint centre(static_cast<float>(px + 0.5), static_cast<float>(py + 0.5));
      if (m_coordinateMode == PEAK_COORDS_IMAGE) centre = image.mMapPoint(CImagePoint(px, py));
      auto spot = std::make_unique<PeakAnalysisSpot>(m_coordinateMode, centre.m_x, centre.m_y);
      // The order counts here. The edges and inflections average the peaks collected first, and
      // the centroid reads between those edges.
      spot->mCollectPeaks(c, r, m_columnPeaks, m_rowPeaks);
      spot->mComputeEdges(image);
      spot->mComputeInflections(image);
      spot->mMeasureValue(image);
      // A value equal to the minimum is rejected too. Testing before the centroid avoids reading
      // two more lines for a spot that is thrown away.
      if (!(spot->mValue() > m_columnSettings.min_height)) continue;
      if (centroids) spot->mComputeCentroid(image, reader);
      m_spots->push_back(std::move(spot));
    }
  }
  skel_clear_msg();
}

// ---------------------------------------------------------------------------
// The spot list

PeakAnalysis::SpotIterator PeakAnalysis::mSpotsBegin() const {
  // Throws when no run has produced a list. A run that found nothing gives an empty list, and
  // begin then equals end.
  if (!m_spots) throw CTLException("No peak analysis spots");
  return m_spots->cbegin();
}

PeakAnalysis::SpotIterator PeakAnalysis::mSpotsEnd() const {
  if (!m_spots) throw CTLException("No peak analysis spots");
  return m_spots->cend();
}

// Largest y first; spots with the same y come in no fixed order. The list holds pointers, so
// sorting moves no spot and pointers to them remain valid.
void PeakAnalysis::mSortByY() {
  if (!m_spots) return;
  std::sort(m_spots->begin(), m_spots->end(),
            [](const auto& a, const auto& b) { return a->mCentreY() > b->mCentreY(); });
}

void PeakAnalysis::mSortByX() {
  if (!m_spots) return;
  std::sort(m_spots->begin(), m_spots->end(),
            [](const auto& a, const auto& b) { return a->mCentreX() > b->mCentreX(); });
}

void PeakAnalysis::mRefineCentres(ImageAccess& image) {
  if (!m_spots) return;
  // mRefineCentre returns without doing anything unless the buffer is claimed. The centres move,
  // so an earlier sort by x or y may no longer hold afterwards.
  ImageReadClaim claim(&image);
  for (auto& spot : *m_spots) spot->mRefineCentre(image);
}

void PeakAnalysis::mRemoveSpot(unsigned index) {
  if (!m_spots || index >= m_spots->size()) return;
  // Later spots move down by one, so several removals by index should go from the highest to the
  // lowest. The removed spot is destroyed with its entry.
  m_spots->erase(m_spots->begin() + static_cast<std::ptrdiff_t>(index));
}

const PeakAnalysisSpot* PeakAnalysis::mFindNearestSpot(const CRealPoint& point,
                                                       const PeakAnalysisSpot* excluded) const {
  if (!m_spots) return nullptr;
  const PeakAnalysisSpot* best = nullptr;
  double bestDistance = 0;
  for (const auto& spot : *m_spots) {
    // Compared by address, so that a spot in the list can be excluded while its nearest neighbour
    // is sought. The point must be in the same units as the spot centres; on equal distances the
    // earlier spot stays.
    if (spot.get() == excluded) continue;
    const double dx = spot->mCentreX() - point.m_x, dy = spot->mCentreY() - point.m_y;
    const double d = dx * dx + dy * dy;
    if (!best || d < bestDistance) {
      best = spot.get();
      bestDistance = d;
    }
  }
  return best;
}

PeakAnalysisNearestPeak PeakAnalysis::mFindNearestPeak(const CImagePoint& pixel) const {
  PeakAnalysisNearestPeak nearest;
  long best = PEAK_NEAREST_FAR;
  for (int pass = 0; pass < 2; ++pass) {
    const bool columns = pass == 0;
    for (const auto& line : columns ? m_columnPeaks : m_rowPeaks)
      for (const PeakAnalysisPeak& p : line) {
        const long dl = p.line - (columns ? pixel.m_x : pixel.m_y);
        const long dc = p.centre - (columns ? pixel.m_y : pixel.m_x);
        const long d = dl * dl + dc * dc;
        if (d < best) {
          best = d;
          nearest.peak = &p;
          nearest.column = columns;
        }
      }
  }
  return nearest;
}

void PeakAnalysis::mProcessPeak(ImageAccess& image, const CImagePoint& pixel) {
  const PeakAnalysisNearestPeak nearest = mFindNearestPeak(pixel);
  if (!nearest.peak) return;
  ImageReadClaim claim(&image);
  ImageLineReader reader;
  // Attached with the width kind and inversion of the last run, so the line is read in the way it
  // was when the peak was found.
  if (reader.mAttach(&image, m_lineWidthKind, m_invert) != 0) return;
  const int line = nearest.peak->line;
  if ((nearest.column ? reader.mReadColumn(line) : reader.mReadRow(line)) != 0) return;
  free_found_bands(find_bands_by_slope(reader.mBuffer(), reader.mLength(),
                                       nearest.column ? m_columnSettings : m_rowSettings, m_scale));
}
