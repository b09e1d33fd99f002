// The calibration's measurements from camera images: the flat field of the
// empty lit stage, and the lens grid and pixel size from the crossing
// template (lines 10 mm apart).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/calibration_analysis.h"
#include "cutters/lens_mesh.h"
#include "cutters/spot_cutter_base.h"
#include "detection/peak_analysis.h"
#include "foundation/date_time.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"
#include "cutters/spot_cutter_calibration.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "window/services/command_services.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"

namespace {

// ---- flat field ----
// Images up to this size in either direction get no flat field.
constexpr int kFlatFieldMinimumSize = 90;
// The cells leave this border and are about kFlatFieldCellSize wide.
constexpr int kFlatFieldBorder = 20;
constexpr int kFlatFieldCellSize = 10;

// ---- crossings ----
constexpr double kTemplatePitchMM = 10;
// The crossing test's window reaches this far from its centre.
constexpr int kCrossReach = 4;
// Weights of the centre block (centre and its neighbours twice, corners
// once) and of an edge block (its middle line twice).
constexpr int kCentreWeight = 14;
constexpr int kEdgeWeight = 12;
constexpr int kBlockPixels = 9;
// The threshold, low and high values of the image's histogram.
constexpr double kThresholdFraction = 0.8;
constexpr double kLowFraction = 0.1;
constexpr double kHighFraction = 0.1;
// Candidates nearer than this in x and y are one crossing.
constexpr float kDuplicateDistance = 4;
// Lines are searched from this position to the extent less kLineSearchEnd.
constexpr int kLineSearchStart = 5;
constexpr int kLineSearchEnd = 6;
// The largest tilt of the template the line search accepts (degrees).
constexpr double kLineSearchTiltDeg = 0.5;
constexpr double kPi = 3.14159265358979323846;
// A pending line ends when the mean distance grows beyond this many times
// the best.
constexpr double kLineEndGrowth = 10;
// Bin width is a twentieth of the span, so gaps from 0 up to the whole span round to bins 0 to 20,
// which makes 21.
constexpr int kSpacingBins = 21;
constexpr double kSpacingBinFraction = 0.05;
constexpr double kOffPitchSpanFraction = 0.1;
// The pitch is measured over this many fits around the straightest line.
constexpr int kPitchWindow = 5;
// Both pixel sizes must agree within this fraction.
constexpr double kScaleAgreement = 0.1;

// The text of a failure that carries no message of its own.
constexpr const char* kTag = "HA";
constexpr const char* kGridPhaseFailure =
    "Unable to calibrate (grid phase).\nYou should check the camera focus, clean the stage,\nand repeat the prior "
    "calibration steps.\n";

// One line's candidates along the axis being fitted. `found` holds their coordinates in the order
// of the crossing lines but leaves out the missed ones, so its index can run behind the crossing
// line's index. `deviation` is the mean distance from the line's searched position, not from
// `mean`.
struct LineFit {
  int index = 0;
  int count = 0;
  double mean = 0;
  double deviation = 0;
  std::vector<float> found;
};

// The 9 x 9 crossing test over one 16-bit image.
class CrossDetector {
 public:
  // The stride is in bytes and the pixels are not copied, so they must outlive the detector. A
  // third of the image's value range becomes the margin by which arms must beat corners.
  CrossDetector(const uint16_t* pixels, std::ptrdiff_t stride, uint16_t threshold, uint16_t range)
      : m_pixels(pixels), m_stride(stride), m_threshold(threshold), m_margin(range / 3) {}

  // Whether (x, y) is a crossing; m_score holds its score.
  bool test(int x, int y) {
    // The nine row pointers are set once per y, so a scan along a row pays for them at its first
    // pixel.
    position(y);
    auto at = [&](int dx, int dy) -> int { return m_rows[dy + kCrossReach][x + dx]; };
    // Five pixels count twice and four once, hence the divisor 14: a plus of 1000 on corners of
    // 300 gives (10000 + 1200) / 14 = 800.
    const int centre = (2 * (at(0, 0) + at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)) + at(-1, -1) + at(1, -1) +
                        at(-1, 1) + at(1, 1)) /
                       kCentreWeight;
    // Cleared before the early return, so a pixel rejected on brightness reports score 0 and not
    // that of the pixel before.
    m_score = 0;
    if (centre < m_threshold) return false;
    // Sum of the 3 x 3 pixels whose upper left one is (x0, y0), relative to the centre.
    auto block = [&](int x0, int y0) {
      int sum = 0;
      for (int dy = y0; dy < y0 + 3; ++dy)
        for (int dx = x0; dx < x0 + 3; ++dx) sum += at(dx, dy);
      return sum;
    };
    // The corner blocks cover offsets -4 to -2 and 2 to 4 on both axes, the parts of the window
    // that the arms of an upright cross leave dark.
    const int ul = block(-4, -4) / kBlockPixels, ur = block(2, -4) / kBlockPixels;
    const int ll = block(-4, 2) / kBlockPixels, lr = block(2, 2) / kBlockPixels;
    // Each arm is a 3 x 3 block whose middle line is added again, 9 + 3 = 12 weights, so a thin
    // arm that runs exactly through the centre scores higher than one beside it.
    const int up = (block(-1, -4) + at(0, -4) + at(0, -3) + at(0, -2)) / kEdgeWeight;
    const int down = (block(-1, 2) + at(0, 2) + at(0, 3) + at(0, 4)) / kEdgeWeight;
    const int left = (block(-4, -1) + at(-4, 0) + at(-3, 0) + at(-2, 0)) / kEdgeWeight;
    const int right = (block(2, -1) + at(2, 0) + at(3, 0) + at(4, 0)) / kEdgeWeight;
    const int cross = (up + down + left + right + centre) / 5;
    const int corners = (ul + ur + ll + lr) >> 2;
    // Held at zero because a window with corners brighter than its cross would otherwise wrap to a
    // large unsigned score.
    m_score = uint16_t(std::max(0, cross - corners));
    const bool peaked = m_score > m_margin;
    // Every arm must beat both corners next to it. A plain vertical line fails here: its upper and
    // lower arms are bright, but its left and right arms are no brighter than the corners.
    const bool centred = up > ul + m_margin && up > ur + m_margin && left > ul + m_margin &&
                         left > ll + m_margin && right > ur + m_margin && right > lr + m_margin &&
                         down > ll + m_margin && down > lr + m_margin;
    return peaked && centred;
  }
  // Belongs to the latest call of test(), so it must be read before the next pixel is tested.
  uint16_t score() const { return m_score; }

  // The sub-pixel centre: the arms' centroids above the window's floor.
  CRealPoint centre(int x, int y) {
    position(y);
    auto at = [&](int dx, int dy) -> int { return m_rows[dy + kCrossReach][x + dx]; };
    // The darkest pixel of the window is taken off every weight below, so an even background does
    // not pull the centroid toward the middle of the window.
    int floor = at(0, 0);
    for (int dy = -kCrossReach; dy <= kCrossReach; ++dy)
      for (int dx = -kCrossReach; dx <= kCrossReach; ++dx) floor = std::min(floor, at(dx, dy));
    double sx = 0, wx = 0, sy = 0, wy = 0;
    for (int d = -kCrossReach; d <= kCrossReach; ++d) {
      // The three middle rows and columns are left out because both arms overlap there, and the
      // crossing arm would flatten the weights.
      if (d >= -1 && d <= 1) continue;
      for (int k = -2; k <= 2; ++k) {
        // The vertical arm gives x and the horizontal arm gives y: the same pair (k, d) is read
        // once as column and row, once as row and column.
        const double vx = at(k, d) - floor;
        // The half puts the position at the pixel's middle: an arm lying evenly around column 120
        // gives x = 120.5.
        sx += vx * (x + k + 0.5);
        wx += vx;
        const double vy = at(d, k) - floor;
        sy += vy * (y + k + 0.5);
        wy += vy;
      }
    }
    // An arm with no pixel above the floor has no weight to divide by, so the whole-pixel position
    // is returned instead.
    if (wx <= 0 || wy <= 0) return CRealPoint(float(x), float(y));
    return CRealPoint(float(sx / wx), float(sy / wy));
  }

 private:
  // Points m_rows at rows y - 4 to y + 4, stepping in bytes so that padded rows work. The caller
  // keeps y at least kCrossReach from the top and bottom; no bounds are checked here.
  void position(int y) {
    if (y == m_row) return;
    m_row = y;
    for (int k = 0; k < 2 * kCrossReach + 1; ++k)
      m_rows[k] = reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(m_pixels) +
                                                     (y - kCrossReach + k) * m_stride);
  }

  const uint16_t* m_pixels;
  std::ptrdiff_t m_stride;
  int m_threshold;
  int m_margin;
  // No row that can be tested has the number -1, so the first call of position() fills the
  // pointers.
  int m_row = -1;
  const uint16_t* m_rows[2 * kCrossReach + 1] = {};
  uint16_t m_score = 0;
};

// The image's pixel values at which the given fractions of its pixels are
// reached from below (threshold, low) and from the top (high).
struct HistogramLevels {
  uint16_t threshold = 0, low = 0, high = 0;
};
// Negative clip values are raised to zero before the conversion to 16 bits, where they would wrap
// to bright levels.
HistogramLevels histogram_levels(ImageAccess& image) {
  ImageHistogram histogram(&image);
  histogram.mComputeAll();
  HistogramLevels levels;
  levels.threshold = uint16_t(std::max(0, histogram.mLowClipValue(kThresholdFraction)));
  levels.low = uint16_t(std::max(0, histogram.mLowClipValue(kLowFraction)));
  levels.high = uint16_t(std::max(0, histogram.mHighClipValue(kHighFraction)));
  return levels;
}

// Shared by mFindGridCandidates and mCalibrateLens. It leaves the three levels in the record as a
// side effect and returns raw candidates, in which one cross can appear several times until
// sc_remove_duplicate_crossings has run.
std::vector<CrossCandidate> crossing_candidates(ImageAccess& image, SpotCutterCalibrationRecord& m,
                                                const std::function<void(int, int)>& progress) {
  if (!image.mIsSixteenBit()) throw CTLException(kTag);
  const HistogramLevels levels = histogram_levels(image);
  m.threshold = levels.threshold;
  m.low_value = levels.low;
  m.high_value = levels.high;
  // The span from the low to the high level, both included; the detector takes a third of it as
  // its margin. Levels of 1000 and 9999 give 9000 and so a margin of 3000.
  const uint16_t range = uint16_t(std::max(0, levels.high - levels.low + 1));
  ImageReadClaim claim(&image);
  const int width = int(image.mPixelCounts().m_width), height = int(image.mPixelCounts().m_height);
  // Measured from two row addresses rather than from the width, so padding between rows is allowed
  // for. A one-row image gets 0, which is never used because the search refuses heights below 9.
  const std::ptrdiff_t stride =
      height > 1 ? static_cast<const char*>(image.mRow(1)) - static_cast<const char*>(image.mRow(0)) : 0;
  return sc_find_crossings(static_cast<const uint16_t*>(image.mRow(0)), stride, width, height, levels.threshold,
                           range, progress);
}

// The positions of lines across an axis: where at least `minimum` (and, with
// a maximum, at most `maximum`) coordinates gather within the tilt the
// search accepts, at their smallest mean distance.
double modal_spacing(const std::vector<float>& p);
// Declared ahead because find_lines filters its points with both functions. It expects ascending
// positions and keeps their order.
void remove_off_pitch(std::vector<float>& p, double spacing);

// With `along` (the points' other coordinates, for peaks) the points near a
// position count only when they keep to the modal spacing along the line.
std::vector<float> find_lines(const std::vector<float>& values, int extent_along, int extent_across, int minimum,
                              int maximum, const std::vector<float>* along = nullptr) {
  // How far a line tilted by half a degree drifts over its whole length: about 8.7 pixels for an
  // extent of 1000. Points within this distance of a position are counted for it.
  const double tolerance = std::sin(kLineSearchTiltDeg * kPi / 180) * extent_across;
  std::vector<float> lines;
  // `searching` means that no line has been started since the last one was stored; `pending` means
  // that a started line has since improved and will be stored when it ends.
  bool searching = true, pending = false;
  int best = 0;
  double best_distance = 0;
  for (int p = kLineSearchStart; p < extent_along - kLineSearchEnd; ++p) {
    int count = 0;
    double distance = 0;
    if (along) {
      std::vector<std::pair<float, float>> near;  // along, across
      for (std::size_t i = 0; i < values.size(); ++i)
        if (std::fabs(values[i] - p) <= tolerance) near.emplace_back((*along)[i], values[i]);
      std::sort(near.begin(), near.end());
      std::vector<float> positions;
      for (const auto& n : near) positions.push_back(n.first);
      // Stray peaks that break the regular spacing along the line are dropped before counting, so
      // they neither make up the minimum nor push the count over the maximum.
      remove_off_pitch(positions, modal_spacing(positions));
      for (const auto& n : near)
        if (std::binary_search(positions.begin(), positions.end(), n.first)) {
          ++count;
          distance += std::fabs(n.second - p);
        }
    } else {
      for (float v : values)
        if (std::fabs(v - p) <= tolerance) {
          ++count;
          distance += std::fabs(v - p);
        }
    }
    if (count > 0) distance /= count;
    // A maximum of zero or less means no upper limit, which is how the lens grid calls this.
    const bool qualifies = count >= minimum && (maximum <= 0 || count <= maximum);
    // The first qualifying position starts a line without making it pending; the mean distance
    // must fall at a later position before the line can be stored.
    if (qualifies && searching) {
      best = p;
      best_distance = distance;
      searching = pending = false;
    } else if (qualifies && distance < best_distance) {
      best = p;
      best_distance = distance;
      pending = true;
    }
    // For points all at 100 and a tolerance of 8.7, position 92 starts the line at distance 8, 93
    // makes it pending, 100 reaches distance 0 and 101 stores 100. Position 102 then starts anew
    // at distance 2, but as the distance only grows from there, the same line is not stored twice.
    if (pending && (count < minimum || distance > kLineEndGrowth * best_distance)) {
      lines.push_back(float(best));
      searching = true;
      pending = false;
    }
  }
  // A line still improving or holding when the scan stops has met no ending position, so it is
  // stored here.
  if (pending) lines.push_back(float(best));
  return lines;
}

// The most frequent gap of an ascending list of positions.
double modal_spacing(const std::vector<float>& p) {
  if (p.size() < 2) return 0;
  if (p.size() == 2) return p[1] - p[0];
  // For 0, 100, 200, 250, 300, 400 the span is 400 and a bin is 20 wide: the three gaps of 100
  // fall in bin 5, the two gaps of 50 in bin 2, and the result is 100.
  const double bin_width = (p.back() - p.front()) * kSpacingBinFraction;
  std::vector<double> sum(kSpacingBins, 0);
  std::vector<int> count(kSpacingBins, 0);
  for (std::size_t i = 1; i < p.size(); ++i) {
    const double gap = p[i] - p[i - 1];
    const int bin = std::clamp(int(std::rint(gap / bin_width)), 0, kSpacingBins - 1);
    sum[std::size_t(bin)] += gap;
    ++count[std::size_t(bin)];
  }
  int fullest = 0;
  // The last bin is not considered, as it takes a gap covering nearly the whole span. On a tie the
  // smaller gap wins, because a later bin must hold more to replace it.
  for (int b = 1; b < kSpacingBins - 1; ++b)
    if (count[std::size_t(b)] > count[std::size_t(fullest)]) fullest = b;
  // The mean of the real gaps in the bin is returned, not the bin's own value, so the coarse bins
  // choose the gap without rounding it.
  return count[std::size_t(fullest)] ? sum[std::size_t(fullest)] / count[std::size_t(fullest)] : 0;
}

// Keeps the positions that end a gap near the spacing.
void remove_off_pitch(std::vector<float>& p, double spacing) {
  // Two positions have one gap and nothing to compare it with, so short lists stay as they are.
  if (p.size() < 3) return;
  double deviation = 0;
  for (std::size_t i = 1; i < p.size(); ++i) deviation += std::fabs(spacing - (p[i] - p[i - 1]));
  const double d = std::ceil(deviation / double(p.size() - 1));
  // Twice the mean deviation plus three pixels, but at most a tenth of the span. With 0, 100, 200,
  // 250, 300, 400 and spacing 100 the mean deviation is 20, so 43 is cut to 40.
  const double tolerance = std::min(2 * d + 3, kOffPitchSpanFraction * (p.back() - p.front()));
  std::vector<bool> keep(p.size(), false);
  // One good gap is enough to keep both its ends. In the list above 250 has a gap of 50 on either
  // side and goes, while 200 and 300 stay through their gaps of 100 to the outer neighbours.
  for (std::size_t i = 1; i < p.size(); ++i)
    if (std::fabs(spacing - (p[i] - p[i - 1])) <= tolerance) keep[i - 1] = keep[i] = true;
  std::vector<float> kept;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (keep[i]) kept.push_back(p[i]);
  p = std::move(kept);
}

// The candidate nearest to a point within a distance, or null.
const CrossCandidate* nearest(const std::vector<CrossCandidate>& c, float x, float y, double within) {
  // The pointer refers into the given list and holds only while that list is unchanged. A
  // candidate exactly at the limit counts, and of two equally near ones the later is returned.
  const CrossCandidate* best = nullptr;
  double best_distance = within;
  for (const CrossCandidate& k : c) {
    const double d = std::hypot(double(k.x) - x, double(k.y) - y);
    if (d <= best_distance) {
      best_distance = d;
      best = &k;
    }
  }
  return best;
}

// One fit per line at `lines`, of the candidates found near each crossing
// with the `across` positions; `along_y` fits rows (their y).
std::vector<LineFit> fit_lines(const std::vector<CrossCandidate>& c, const std::vector<float>& lines,
                               const std::vector<float>& across, bool along_y, double within) {
  std::vector<LineFit> fits;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineFit f;
    f.index = int(i);
    double sum = 0, deviation = 0;
    for (float a : across) {
      const CrossCandidate* k = along_y ? nearest(c, a, lines[i], within) : nearest(c, lines[i], a, within);
      // A missed crossing adds no placeholder, so later values move up one place in `found`.
      if (!k) continue;
      const float v = along_y ? k->y : k->x;
      f.found.push_back(v);
      sum += v;
      deviation += std::fabs(v - lines[i]);
    }
    // With no candidate the mean and deviation keep their zeros instead of being divided by zero.
    f.count = int(f.found.size());
    if (f.count) {
      f.mean = sum / f.count;
      f.deviation = deviation / f.count;
    }
    fits.push_back(std::move(f));
  }
  return fits;
}

// Picks the line whose candidates lie nearest to its searched position on average; the lower index
// wins a tie. The index becomes the anchor of the whole lens model.
int straightest(const std::vector<LineFit>& fits) {
  if (fits.size() < 2) return 0;
  int best = 0;
  for (std::size_t i = 1; i < fits.size(); ++i)
    if (fits[i].deviation < fits[std::size_t(best)].deviation) best = int(i);
  return best;
}

// Each fit of at least kPitchWindow values takes the mean of the window of
// its values around `around`; the pitch is then the mean step between the
// fits around `centre`.
double pitch_around(std::vector<LineFit>& fits, int centre, int around) {
  // Changes the fits it is given: means over the full line are replaced by means near the
  // reference line, where mCalibrateLens wants the scale measured. Lines with fewer than five
  // values keep their full mean.
  for (LineFit& f : fits) {
    if (f.count < kPitchWindow) continue;
    // The window slides inward at either end so that it always has five values: around 7 of 9
    // values it starts at min(5, 4) = 4 and takes 4 to 8.
    const int start = std::max(0, std::min(around - 2, f.count - kPitchWindow));
    double sum = 0;
    for (int k = start; k < start + kPitchWindow; ++k) sum += f.found[std::size_t(k)];
    f.mean = sum / kPitchWindow;
  }
  if (fits.empty()) return 0;
  // The fits used start two before the centre, or at the first one; near the far end fewer than
  // five remain.
  const int first = std::max(0, centre - 2);
  const int last = std::min(first + kPitchWindow - 1, int(fits.size()) - 1);
  double steps = 0, indices = 0;
  for (int a = first; a <= last; ++a)
    for (int b = a + 1; b <= last; ++b) {
      // Every pair of fits adds its distance and its index difference, so wide pairs weigh more.
      // Five fits 200 apart give 4000 over a total of 20 steps, which is 200.
      steps += std::fabs(fits[std::size_t(b)].mean - fits[std::size_t(a)].mean);
      indices += b - a;
    }
  return indices > 0 ? steps / indices : 0;
}

// Passing either direction is enough, which makes the test symmetrical: the ratio may lie between
// 0.9 and 1 / 0.9, about 1.11. Two zeros or a NaN do not agree, so callers may divide by scales
// that passed.
bool scales_agree(double x, double y) {
  return (x > (1 - kScaleAgreement) * y && x < (1 + kScaleAgreement) * y) ||
         (y > (1 - kScaleAgreement) * x && y < (1 + kScaleAgreement) * x);
}

// ---- calibration points ----
constexpr const char* kRobotLogName = "SC_RobotCalibrationLog.xls";
constexpr unsigned kRobotLogTimeFormat = TM_DATE_DMY_NAME | TM_TIME_HM;
// The peak analysis of the robot images.
constexpr float kPeakSensitivity = 1.0f;
constexpr uint8_t kPeakSize = 3;
// A puck is this far inside the image, and alone: from kPuckClearStart
// pixels off its centre, kPuckClearRun pixels on every side at or below
// kPuckClearFraction of the image's largest value.
constexpr int kPuckInside = 50;
constexpr int kPuckClearStart = 10;
constexpr int kPuckClearRun = 50;
constexpr double kPuckClearFraction = 0.3;
// Lines of peaks: a full grid's lines hold up to this many extra peaks; the
// diagonals' from 1 to 3.
constexpr int kPeakLineExtra = 5;
// A row of the diagonal layout has two points, or one where the diagonals cross, so a limit of 3
// leaves room for a stray peak.
constexpr int kDiagonalLineMost = 3;
// A point's peak lies within this distance of its guess (mm).
constexpr double kPeakSearchMM = 2;
// In camera pixels: deviations up to this size are accepted however regular the other pucks are.
constexpr double kPuckToleranceFloor = 0.5;
constexpr const char* kPucksNotFound =
    "Unable to find all the calibration pucks.\nMake sure that the camera has been focused and that the puck holes "
    "are clean and dry.\n\nPlease repeat all calibration steps.";
constexpr const char* kCutsNotFound =
    "Unable to find all the calibration cuts.\nMake sure that the camera has been focused and the exposure time has "
    "been set correctly.\n\nPlease repeat all calibration steps.";

std::string decimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// The progress panel of an analysis for as long as it lives; a press of
// its button cancels.
class AnalysisProgress {
 public:
  // The panel is tied to the object's scope, so an exception or a cancel thrown in mid-analysis
  // still closes it through the destructor.
  explicit AnalysisProgress(const char* title) { app_commands().mProgressOpen(title); }
  ~AnalysisProgress() { app_commands().mProgressClose(); }
  // A copy would close the panel a second time, so copying is ruled out.
  AnalysisProgress(const AnalysisProgress&) = delete;
  AnalysisProgress& operator=(const AnalysisProgress&) = delete;
  // Phase `phase` of `phases`, done of total within it.
  void count(int phase, int phases, int done, int total) {
    constexpr int kGaugeSteps = 1000;
    // Phases share the gauge equally: phase 1 of 3 with nothing done stands at 333 of 1000. A
    // total of zero counts the phase as finished instead of dividing by it.
    const double fraction = (phase + (total > 0 ? double(done) / total : 1.0)) / phases;
    // Cancelling is an exception, so every loop that reports progress is also a place where the
    // analysis can stop. Code around such loops must leave its results consistent when it is
    // unwound.
    if (app_commands().mProgressCount(int(fraction * kGaugeSteps), kGaugeSteps)) throw CTLCanceledException();
  }
};
constexpr const char* kProcessingTitle = "Processing...";
constexpr const char* kFlatFieldTitle = "Calculate Flat Field Map";
// The crossing scan, the removal of duplicates and the building of the grid, in that order.
constexpr int kLensPhases = 3;

// Puts the advice for the user before the detailed text. Callers catch the cancel exception first,
// so that a cancel passes through unchanged and is not reported as a failed calibration.
[[noreturn]] void fail_grid_phase(const CTLException& e) {
  throw CTLException(std::string(kGridPhaseFailure) + e.text());
}

}  // namespace

std::vector<CrossCandidate> sc_find_crossings(const uint16_t* pixels, std::ptrdiff_t stride, int width,
                                              int height, uint16_t threshold, uint16_t range,
                                              const std::function<void(int row, int height)>& progress) {
  std::vector<CrossCandidate> found;
  // The 9 x 9 window must fit at least once; smaller images have no crossings and are not an
  // error.
  if (width < 2 * kCrossReach + 1 || height < 2 * kCrossReach + 1) return found;
  CrossDetector detector(pixels, stride, threshold, range);
  // The outer four rows and columns are not tested, which keeps each read of the detector inside
  // the image.
  for (int y = kCrossReach; y < height - kCrossReach; ++y) {
    for (int x = kCrossReach; x < width - kCrossReach; ++x)
      if (detector.test(x, y)) {
        // A cross usually passes the test at several neighbouring pixels, and each adds its own
        // candidate with nearly the same centre. The caller has to thin them out.
        const CRealPoint c = detector.centre(x, y);
        found.push_back({c.m_x, c.m_y, detector.score(), false});
      }
    // The callback may be empty, and it may throw to cancel the scan.
    if (progress) progress(y, height);
  }
  return found;
}

// Of candidates within kDuplicateDistance in x and y the higher score is
// kept, the later one in x, y order on a tie.
void sc_remove_duplicate_crossings(std::vector<CrossCandidate>& c) {
  // Sorting by x lets the search below stop at the first neighbour too far away in x. The callers
  // also receive the survivors in this order.
  std::sort(c.begin(), c.end(), [](const CrossCandidate& a, const CrossCandidate& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  const std::ptrdiff_t n = std::ptrdiff_t(c.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // Both directions are searched because a stronger neighbour may lie on either side. At x = 10,
    // 12 and 15 on one row with scores 5, 9 and 7, the first loses to the second, the second then
    // beats the third, and 12 alone remains.
    for (int direction : {-1, 1}) {
      for (std::ptrdiff_t j = i + direction; j >= 0 && j < n && !c[std::size_t(i)].duplicate; j += direction) {
        CrossCandidate& a = c[std::size_t(i)];
        CrossCandidate& b = c[std::size_t(j)];
        // Candidates already beaten take no further part; they are marked and not erased here, so
        // the indices of both loops stay valid.
        if (b.duplicate) continue;
        // Too far in x ends the walk, since all further ones are farther still; too far in y
        // merely skips this one, as y is not ordered across different x.
        if (std::fabs(b.x - a.x) > kDuplicateDistance) break;
        if (std::fabs(b.y - a.y) > kDuplicateDistance) continue;
        (b.score < a.score ? b : a).duplicate = true;
      }
    }
  }
  c.erase(std::remove_if(c.begin(), c.end(), [](const CrossCandidate& x) { return x.duplicate; }), c.end());
}

CSpotCutterCalibration::CSpotCutterCalibration() = default;
CSpotCutterCalibration::~CSpotCutterCalibration() = default;

// Returns the record to its defaults and drops peaks and image; the link to the cutter is left as
// it is.
void CSpotCutterCalibration::mReset() {
  m = SpotCutterCalibrationRecord();
  m_peaks.clear();
  m_image.reset();
}

void CSpotCutterCalibration::mReleaseImage() { m_image.reset(); }

// The object owns the access and returns a reference that ends with the next mUseImage,
// mReleaseImage or mReset. The old access is released before the new one is made, so the two never
// exist together.
ImageAccess& CSpotCutterCalibration::mUseImage(Wsitem* item) {
  if (!item) throw CTLException(kTag);
  m_image.reset();
  m_image = std::make_unique<ImageAccess>(item);
  return *m_image;
}

// ---- flat field ----

void CSpotCutterCalibration::mCalibrateFlatField(ImageAccess& image, uint16_t target) {
  try {
    measureFlatField(image, target);
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException& e) {
    fail_grid_phase(e);
  }
}

void CSpotCutterCalibration::measureFlatField(ImageAccess& image, uint16_t target) {
  m.m_flatFieldTarget = target;
  const int width = int(image.mPixelCounts().m_width), height = int(image.mPixelCounts().m_height);
  if (width <= kFlatFieldMinimumSize || height <= kFlatFieldMinimumSize) return;
  const int inner_w = width - 2 * kFlatFieldBorder, inner_h = height - 2 * kFlatFieldBorder;
  // Cells are stretched or cut so that whole ones fit: an inner width of 65 gives 6 columns of 10
  // pixels, and the 5 left over at the far side are not measured.
  const int columns = std::max(1, inner_w / kFlatFieldCellSize), rows = std::max(1, inner_h / kFlatFieldCellSize);
  const int cell_w = inner_w / columns, cell_h = inner_h / rows;
  std::vector<FlatFieldCell> cells;
  ImageReadClaim claim(&image);
  AnalysisProgress progress(kFlatFieldTitle);
  for (int j = 0; j < rows; ++j) {
    progress.count(0, 1, j, rows);
    const int y0 = kFlatFieldBorder + j * cell_h;
    for (int i = 0; i < columns; ++i) {
      const int x0 = kFlatFieldBorder + i * cell_w;
      // Sixty-four bits, so that the sum of 16-bit values cannot overflow whatever the cell size.
      uint64_t sum = 0;
      for (int y = y0; y < y0 + cell_h; ++y)
        for (int x = x0; x < x0 + cell_w; ++x) sum += image.mPixelAtPoint(CImagePoint(x, y));
      const double mean = double(sum) / (double(cell_w) * cell_h);
      // Stored row by row with the cell's middle as its position; mFlatFieldReference relies on
      // both the order and the regular spacing.
      cells.push_back({CImagePoint(x0 + cell_w / 2, y0 + cell_h / 2), uint16_t(std::lround(mean))});
    }
  }
  // The record changes only once every cell is measured, so a cancel in the loop keeps the earlier
  // cells together with their row and column counts.
  m.m_flatFieldCells = std::move(cells);
  m.m_flatFieldRows = rows;
  m.m_flatFieldCols = columns;
}

// Bilinear interpolation between the four surrounding cell averages in whole numbers, with the
// edge values held outside the outermost cell centres. A missing or incomplete cell table gives 1.
int CSpotCutterCalibration::mFlatFieldReference(int x, int y) const {
  const std::vector<FlatFieldCell>& c = m.m_flatFieldCells;
  const int columns = m.m_flatFieldCols, rows = m.m_flatFieldRows;
  if (c.empty() || columns <= 0 || rows <= 0 || c.size() < std::size_t(columns) * std::size_t(rows)) return 1;
  auto cell = [&](int r, int k) -> const FlatFieldCell& { return c[std::size_t(r * columns + k)]; };
  const int x0 = cell(0, 0).pt.m_x, x1 = cell(0, columns - 1).pt.m_x;
  const int y0 = cell(0, 0).pt.m_y, y1 = cell(rows - 1, 0).pt.m_y;
  // The column pitch, or 1 for a single column, so that multiplying and later dividing by it
  // changes nothing.
  const int px = columns > 1 ? cell(0, 1).pt.m_x - x0 : 1;
  const int py = rows > 1 ? cell(1, 0).pt.m_y - y0 : 1;
  // The x interpolation of row r, times px (its edge values held).
  auto along_x = [&](int r) -> int64_t {
    if (x <= x0 || columns < 2) return int64_t(cell(r, 0).avgval) * px;
    if (x >= x1) return int64_t(cell(r, columns - 1).avgval) * px;
    // The upper limit keeps a + 1 a valid column.
    const int a = std::min((x - x0) / px, columns - 2);
    const int xa = cell(r, a).pt.m_x, xb = cell(r, a + 1).pt.m_x;
    // The division by px is put off to avoid rounding twice. Between cells at 25 and 35 with
    // averages 100 and 200, x = 28 gives 3 * 200 + 7 * 100 = 1300, which stands for 130.
    return int64_t(x - xa) * cell(r, a + 1).avgval + int64_t(xb - x) * cell(r, a).avgval;
  };
  int64_t value;
  if (y <= y0 || rows < 2) value = along_x(0) / px;
  else if (y >= y1) value = along_x(rows - 1) / px;
  else {
    const int r = std::min((y - y0) / py, rows - 2);
    const int ya = cell(r, 0).pt.m_y, yb = cell(r + 1, 0).pt.m_y;
    // Both rows still carry the factor px, so a single division by py * px finishes the
    // interpolation with one truncation.
    value = (int64_t(y - ya) * along_x(r + 1) + int64_t(yb - y) * along_x(r)) / (int64_t(py) * px);
  }
  // Never zero, because mCorrectFlatField divides by the result.
  return value == 0 ? 1 : int(value);
}

void CSpotCutterCalibration::mCorrectFlatField(ImageAccess& image) const {
  if (m.m_flatFieldCells.empty()) return;
  image.mClaimBuffer(ACCESS_WRITE);
  const double target = m.m_flatFieldTarget;
  const double top = image.mPixelRangeTop();
  const int width = int(image.mPixelCounts().m_width), height = int(image.mPixelCounts().m_height);
  const bool sixteen = image.mIsSixteenBit();
  for (int y = 0; y < height; ++y) {
    void* row = image.mRow(y);
    for (int x = 0; x < width; ++x) {
      const double p = sixteen ? static_cast<uint16_t*>(row)[x] : static_cast<uint8_t*>(row)[x];
      // The gain is target over local reference: with a target of 1000, a pixel of 300 where the
      // stage measured 500 becomes 600.
      const double v = std::rint(target / mFlatFieldReference(x, y) * p);
      // Values past the pixel range are held at its top; converting them directly would wrap
      // bright pixels to dark ones.
      const double out = v >= top ? top : v;
      if (sixteen) static_cast<uint16_t*>(row)[x] = uint16_t(out);
      else static_cast<uint8_t*>(row)[x] = uint8_t(out);
    }
  }
  image.mReleaseBuffer(true);
}

// ---- lens grid ----

std::vector<CRealPoint> CSpotCutterCalibration::mFindGridCandidates(ImageAccess& image) {
  try {
    // Declared inside the try block, so the panel is already closed when one of the handlers below
    // runs.
    AnalysisProgress progress(kProcessingTitle);
    std::vector<CrossCandidate> c =
        crossing_candidates(image, m, [&](int row, int height) { progress.count(0, kLensPhases, row, height); });
    progress.count(1, kLensPhases, 0, 1);
    sc_remove_duplicate_crossings(c);
    std::vector<CRealPoint> points;
    for (const CrossCandidate& k : c) points.emplace_back(k.x, k.y);
    return points;
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException& e) {
    fail_grid_phase(e);
  } catch (const std::exception&) {
    // Failures of the standard library, such as running out of memory, are reported with the same
    // advice but without their own text.
    throw CTLException(kGridPhaseFailure);
  }
}

void CSpotCutterCalibration::mCalibrateLens(ImageAccess& image) {
  try {
    AnalysisProgress progress(kProcessingTitle);
    std::vector<CrossCandidate> c =
        crossing_candidates(image, m, [&](int row, int height) { progress.count(0, kLensPhases, row, height); });
    progress.count(1, kLensPhases, 0, 1);
    sc_remove_duplicate_crossings(c);
    m.m_lensGrid.clear();
    const int width = int(image.mPixelCounts().m_width), height = int(image.mPixelCounts().m_height);
    std::vector<float> xs, ys;
    for (const CrossCandidate& k : c) {
      xs.push_back(k.x);
      ys.push_back(k.y);
    }
    // A column crosses every row, so it must gather at least as many candidates as rows are
    // expected, and the tilt is allowed for over the image height. For rows the two axes change
    // places.
    std::vector<float> columns = find_lines(xs, width, height, m.expected_rows, 0);
    std::vector<float> rows = find_lines(ys, height, width, m.expected_columns, 0);
    const double sx = modal_spacing(columns), sy = modal_spacing(rows);
    remove_off_pitch(columns, sx);
    remove_off_pitch(rows, sy);
    // More lines than expected are accepted, and the grid takes the size that was found.
    if (int(columns.size()) < m.expected_columns) throw CTLException("Too few columns found.");
    if (int(rows.size()) < m.expected_rows) throw CTLException("Too few rows found.");
    m.m_lensGridCols = int32_t(columns.size());
    m.m_lensGridRows = int32_t(rows.size());

    // The scale, first from the spacings, then from the straightest lines.
    m.m_MMperPix.m_x = float(kTemplatePitchMM / sx);
    m.m_MMperPix.m_y = float(kTemplatePitchMM / sy);
    // Pixels per millimetre, used as the search radius around each line crossing: rows 100 pixels
    // apart give 0.1 mm per pixel and a radius of 10 pixels.
    const double one_mm = 1 / m.m_MMperPix.m_y;
    std::vector<LineFit> row_fits = fit_lines(c, rows, columns, true, one_mm);
    std::vector<LineFit> column_fits = fit_lines(c, columns, rows, false, one_mm);
    const int yi = straightest(row_fits), xi = straightest(column_fits);
    m.m_reliable_center_yi = int16_t(yi);
    m.m_reliable_center_xi = int16_t(xi);
    // The pitch of the rows is taken near the straightest row and column, so the scale reflects
    // the least distorted part of the image instead of an average over the bent edges.
    const double row_pitch = pitch_around(row_fits, yi, xi);
    const double column_pitch = pitch_around(column_fits, xi, yi);
    m.m_MMperPix.m_x = float(kTemplatePitchMM / column_pitch);
    m.m_MMperPix.m_y = float(kTemplatePitchMM / row_pitch);
    if (!scales_agree(m.m_MMperPix.m_x, m.m_MMperPix.m_y)) throw CTLException("X and Y scale error.");

    m.m_origin_xi = int16_t(xi);
    m.m_origin_yi = int16_t(yi);
    // The model is pinned to the searched line positions at the straightest row and column, so the
    // ideal and camera points nearly agree there and drift apart with the lens distortion farther
    // out.
    m.m_modelOrigin = CRealPoint(columns[std::size_t(xi)], rows[std::size_t(yi)]);
    const double step_x = kTemplatePitchMM / m.m_MMperPix.m_x, step_y = kTemplatePitchMM / m.m_MMperPix.m_y;
    std::string report;
    std::vector<GridPoint> grid;
    for (int i = 0; i < int(rows.size()); ++i) {
      progress.count(2, kLensPhases, i, int(rows.size()));
      for (int j = 0; j < int(columns.size()); ++j) {
        GridPoint g;
        g.row = int16_t(i);
        g.col = int16_t(j);
        // The undistorted position: whole template steps away from the origin. With the origin
        // column at 500 and a step of 200, two columns to the left is 100.
        g.idealPt = CRealPoint(float(columns[std::size_t(xi)] + (j - xi) * step_x),
                               float(rows[std::size_t(yi)] + (i - yi) * step_y));
        const float cx = columns[std::size_t(j)], cy = rows[std::size_t(i)];
        // Half the row spacing limits the search, so a missed crossing does not borrow the
        // candidate of its neighbour a full step away.
        if (const CrossCandidate* k = nearest(c, cx, cy, sy / 2)) {
          g.cameraPt = CRealPoint(k->x, k->y);
          g.found = true;
        } else {
          // The crossing of the two lines stands in for now; the repair below replaces it or gives
          // up.
          g.cameraPt = CRealPoint(cx, cy);
          report += "missed cross at row " + std::to_string(i) + " col " + std::to_string(j) + "\n";
        }
        grid.push_back(g);
      }
    }
    m.m_lensGrid = grid;
    if (!report.empty()) {
      const int ncols = int(columns.size()), nrows = int(rows.size());
      // Reads the untouched copy, so a repaired point is never the source for another repair.
      auto at = [&](int r, int k) -> const GridPoint& { return grid[std::size_t(r * ncols + k)]; };
      // The found point of a line nearest in index, the lower index on a tie.
      auto nearest_found = [&](int r, int k, bool along_column) -> const GridPoint* {
        const int n = along_column ? nrows : ncols, self = along_column ? r : k;
        for (int d = 1; d < n; ++d)
          for (int s : {self - d, self + d}) {
            if (s < 0 || s >= n) continue;
            const GridPoint& g = along_column ? at(s, k) : at(r, s);
            if (g.found) return &g;
          }
        return nullptr;
      };
      for (GridPoint& g : m.m_lensGrid) {
        if (g.found) continue;
        // Only the first and last columns may have gaps, which are rebuilt from found neighbours.
        // A miss in any other column fails with the list of missed crosses.
        const bool outer = g.col == 0 || g.col == ncols - 1;
        const GridPoint* by_column = nearest_found(g.row, g.col, true);
        const GridPoint* by_row = nearest_found(g.row, g.col, false);
        if (!outer || !by_column || !by_row) throw CTLException(report);
        // x comes from the nearest found point in the same column and y from the nearest in the
        // same row: a miss at row 0, column 0 with found neighbours takes x from row 1 and y from
        // column 1.
        g.cameraPt = CRealPoint(by_column->cameraPt.m_x, by_row->cameraPt.m_y);
      }
    }
    std::sort(m.m_lensGrid.begin(), m.m_lensGrid.end(), [](const GridPoint& a, const GridPoint& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException& e) {
    fail_grid_phase(e);
  } catch (const std::exception&) {
    throw CTLException(kGridPhaseFailure);
  }
}

void CSpotCutterCalibration::mCorrectLens(ImageAccess& image) const {
  // Without a calibrated grid the image is left alone and its buffer is not claimed.
  if (m.m_lensGridRows <= 0 || m.m_lensGridCols <= 0 || m.m_lensGrid.empty()) return;
  CLensMesh mesh(m.m_lensGridRows, m.m_lensGridCols);
  // Each node pairs where a crossing should be with where the camera saw it; the mesh resamples
  // from these pairs.
  for (const GridPoint& g : m.m_lensGrid) mesh.mSetPoint(g.row, g.col, g.idealPt, g.cameraPt);
  image.mClaimBuffer(ACCESS_WRITE);
  const int width = int(image.mPixelCounts().m_width), height = int(image.mPixelCounts().m_height);
  const int bytes = image.mIsSixteenBit() ? 2 : 1;
  const std::ptrdiff_t stride =
      height > 1 ? static_cast<const char*>(image.mRow(1)) - static_cast<const char*>(image.mRow(0))
                 : std::ptrdiff_t(width) * bytes;
  const std::size_t row_bytes = std::size_t(width) * std::size_t(bytes);
  // The output is written over the image itself, so the source must be a separate copy, or pixels
  // already corrected would be read again. Its rows are packed without padding, hence the
  // different strides of the two planes.
  std::vector<char> copy(row_bytes * std::size_t(height));
  for (int y = 0; y < height; ++y)
    std::copy_n(static_cast<const char*>(image.mRow(y)), row_bytes, copy.data() + std::size_t(y) * row_bytes);
  const LensPlane source{copy.data(), bytes, width, height, std::ptrdiff_t(row_bytes)};
  const LensPlane output{image.mRow(0), bytes, width, height, stride};
  const bool changed = mesh.mResamplePlane(source, output);
  // The result of the resampling decides whether the buffer is released as changed.
  image.mReleaseBuffer(changed);
}

// ---- calibration points ----

std::vector<CRealPoint> CSpotCutterCalibration::mMakeCalibrationPoints(const CRealRect& stage, float margin_mm,
                                                                       int columns, int rows, int layout) {
  m.m_calibGridRows = rows;
  m.m_calibGridCols = columns;
  m.point_layout = layout;
  m.m_calibGrid.clear();
  std::vector<CRealPoint> visits;
  if (rows < 1 || columns < 1) return visits;
  // Spacing between the outer points after the margin is taken off both sides: a stage 110 high
  // with a margin of 5 and three rows gives 50. A single row has no spacing and sits at the
  // margin.
  const double row_pitch = rows > 1 ? (stage.m_top - stage.m_bottom - 2.0 * margin_mm) / (rows - 1) : 0;
  const double column_pitch = columns > 1 ? (stage.m_right - stage.m_left - 2.0 * margin_mm) / (columns - 1) : 0;
  for (int r = rows - 1; r >= 0; --r)
    for (int k = 0; k < columns; ++k) {
      // The direction alternates from row to row so that the robot does not travel back across the
      // stage. For 3 x 3 the visits are columns 2, 1, 0 of row 2, then 0, 1, 2 of row 1, then 2,
      // 1, 0 of row 0.
      const int c = r % 2 ? k : columns - 1 - k;
      // The diagonals take column r and column columns - 1 - r of each row, which for 3 x 3 means
      // the four corners and the centre. Any other layout value yields no points.
      const bool taken = layout == kCalibLayoutFullGrid ||
                         (layout == kCalibLayoutDiagonals && (c == r || columns - c == r + 1));
      if (!taken) continue;
      CalibrationPoint p;
      p.row = int16_t(r);
      p.col = int16_t(c);
      p.robotPt = CRealPoint(float(margin_mm + c * column_pitch + stage.m_left),
                             float(margin_mm + r * row_pitch + stage.m_bottom));
      visits.push_back(p.robotPt);
      m.m_calibGrid.push_back(p);
    }
  // The stored grid is put in row and column order, while the returned visits keep the robot's
  // travelling order, so an index into one does not fit the other.
  std::sort(m.m_calibGrid.begin(), m.m_calibGrid.end(), [](const CalibrationPoint& a, const CalibrationPoint& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  return visits;
}

void CSpotCutterCalibration::mFindPeaks(ImageAccess& image, bool pucks) {
  // Emptied first, so a failed analysis leaves no peaks from an earlier image, and
  // mLocateCalibrationPoints then reports the failure.
  m_peaks.clear();
  PeakAnalysis analysis(PEAK_COORDS_PIXELS);
  PeakAnalysisParams params;
  params.sensitivity = kPeakSensitivity;
  params.size_scale = kPeakSize;
  if (analysis.mRunInRegion(image, nullptr, params, 0, false, false) != 0) return;
  // The centres to a fraction of a pixel: the second model's nine pucks
  // leave whole-pixel centres off by a pixel between rows of the same
  // column, past the regularity check's half pixel.
  analysis.mRefineCentres(image);
  analysis.mSortByY();
  const int width = int(image.mPixelCounts().m_width), height = int(image.mPixelCounts().m_height);
  ImageReadClaim claim(&image);
  int top = 0;
  // The brightest pixel is needed just for the test of clear surroundings, so the full scan is
  // skipped for cuts.
  if (pucks)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) top = std::max(top, int(image.mPixelAtPoint(CImagePoint(x, y))));
  const double dark = kPuckClearFraction * top;
  // kPuckClearRun dark pixels in a row from kPuckClearStart off the centre,
  // the line not ending before.
  auto clear = [&](int x, int y, int dx, int dy) {
    // Tests distances 10 to 59, past the puck's own bright area. With a brightest value of 20000,
    // one pixel above 6000 or beyond the image's edge on any of the four sides rejects the puck.
    for (int k = kPuckClearStart; k < kPuckClearStart + kPuckClearRun; ++k) {
      const CImagePoint p(x + k * dx, y + k * dy);
      if (!image.mContainsPoint(p) || image.mPixelAtPoint(p) > dark) return false;
    }
    return true;
  };
  for (auto it = analysis.mSpotsBegin(); it != analysis.mSpotsEnd(); ++it) {
    const CRealPoint c((*it)->mCentreX(), (*it)->mCentreY());
    if (pucks) {
      const int x = int(c.m_x), y = int(c.m_y);
      if (x < kPuckInside || y < kPuckInside || x >= width - kPuckInside || y >= height - kPuckInside) continue;
      if (!clear(x, y, 0, -1) || !clear(x, y, 0, 1) || !clear(x, y, -1, 0) || !clear(x, y, 1, 0)) continue;
    }
    m_peaks.push_back(c);
  }
}

// A peak exactly at the radius does not count, and `peak` is written only on success. It may be
// null when the caller just wants to know whether one exists.
bool CSpotCutterCalibration::mFindPeakNear(const CRealPoint& point, double radius, CRealPoint* peak) const {
  const CRealPoint* best = nullptr;
  double best_distance = radius;
  for (const CRealPoint& k : m_peaks) {
    const double d = std::hypot(double(k.m_x) - point.m_x, double(k.m_y) - point.m_y);
    if (d < best_distance) {
      best_distance = d;
      best = &k;
    }
  }
  if (best && peak) *peak = *best;
  return best != nullptr;
}

CRealPoint CSpotCutterCalibration::mCorrectParallax(const CRealPoint& found, const CRealPoint& stage) const {
  if (!m_cutter) return found;
  const double height = m_cutter->mGetCameraHeight();
  const CRealPoint axis = m_cutter->mGetCameraCenter();
  const double thickness = m_cutter->mGetGelThickness();
  const double dx = double(stage.m_x) - axis.m_x, dy = double(stage.m_y) - axis.m_y, r = std::hypot(dx, dy);
  // Phrased as a negated whole so that a NaN is refused like a zero. A point right on the camera
  // axis has no shift, and r is a divisor below.
  if (!(height > 0 && axis.m_x > 0 && axis.m_y > 0 && r > 0)) return found;
  // Similar triangles for a point at half the gel's thickness: r = 100, height 500 and thickness 6
  // give 100 / 500 * 3 = 0.6.
  const double shift = r / height * thickness * 0.5;
  CRealPoint p = found;
  // The shift is shared out by the components of the offset and signed against them: for dx = 60,
  // dy = -80 and a shift of 0.6, x changes by -0.36 and y by +0.48.
  p.m_x += float(dx < 0 ? shift * std::fabs(dx) / r : -shift * std::fabs(dx) / r);
  p.m_y += float(dy < 0 ? shift * std::fabs(dy) / r : -shift * std::fabs(dy) / r);
  return p;
}

// Needs the peaks of mFindPeaks and the grid of mMakeCalibrationPoints. It matches the two by line
// index, derives the scale from their spacings and fills in the camera position of each point.
void CSpotCutterCalibration::mLocateCalibrationPoints(bool pucks) {
  std::string message = std::string(pucks ? kPucksNotFound : kCutsNotFound) + "\n";
  int width = 0, height = 0;
  std::vector<float> xs, ys;
  for (const CRealPoint& p : m_peaks) {
    xs.push_back(p.m_x);
    ys.push_back(p.m_y);
    // The image is not at hand here, so its extent is estimated from the farthest peak. The added
    // 50 pixels let the line scan run past the last line despite its own end margin.
    width = std::max(width, int(p.m_x) + kPuckInside);
    height = std::max(height, int(p.m_y) + kPuckInside);
  }
  const bool diagonals = m.point_layout == kCalibLayoutDiagonals;
  const int rows = m.m_calibGridRows, columns = m.m_calibGridCols;
  // A full column holds one peak per row. The y values go along so that peaks out of step along
  // the column are not counted.
  std::vector<float> column_x = find_lines(xs, width, height, diagonals ? 1 : rows,
                                           diagonals ? kDiagonalLineMost : rows + kPeakLineExtra, &ys);
  std::vector<float> row_y = find_lines(ys, height, width, diagonals ? 1 : columns,
                                        diagonals ? kDiagonalLineMost : columns + kPeakLineExtra, &xs);
  const double ex = modal_spacing(column_x), ey = modal_spacing(row_y);
  remove_off_pitch(column_x, ex);
  remove_off_pitch(row_y, ey);
  // One line too few is let through, so the loop below can name the points that are missing. Zero
  // spacings are refused because the scales divide by them.
  if (int(column_x.size()) < columns - 1 || int(row_y.size()) < rows - 1 || ex <= 0 || ey <= 0)
    throw CTLException(message + "X-list size " + std::to_string(column_x.size()) + "  Y-list size " +
                       std::to_string(row_y.size()));
  // The stage pitch of the points.
  const CalibrationPoint* first = mGetCalibrationPoint(0, 0);
  double column_pitch = 0, row_pitch = 0;
  for (const CalibrationPoint& p : m.m_calibGrid) {
    // Point (0, 0) is the reference when the layout has it, otherwise the first stored point.
    if (!first) first = &p;
    // Dividing by the index difference gives the pitch of one step even if the compared points are
    // several columns apart, as they can be on the diagonals.
    if (p.col != first->col && column_pitch == 0)
      column_pitch = std::fabs(double(p.robotPt.m_x) - first->robotPt.m_x) / std::abs(p.col - first->col);
    if (p.row != first->row && row_pitch == 0)
      row_pitch = std::fabs(double(p.robotPt.m_y) - first->robotPt.m_y) / std::abs(p.row - first->row);
  }
  const double scale_x = column_pitch / ex, scale_y = row_pitch / ey;
  if (!scales_agree(scale_x, scale_y))
    throw CTLException(message + "X-scale " + decimals(scale_x) + "  Y-scale " + decimals(scale_y));
  m.m_MMperPix.m_x = float(scale_x);
  m.m_MMperPix.m_y = float(scale_y);
  bool missing = false;
  // A peak is one point's: with a middle line missing (the centre puck of
  // 3 x 3) both spacings double, and the points of the missing line would
  // take the peaks of the next one.
  std::vector<CRealPoint> taken;
  // Exact comparison is enough, because both sides are copies of values from the same peak list.
  auto take = [&taken](const CRealPoint& peak) {
    for (const CRealPoint& t : taken)
      if (t.m_x == peak.m_x && t.m_y == peak.m_y) return false;
    taken.push_back(peak);
    return true;
  };
  for (CalibrationPoint& p : m.m_calibGrid) {
    // Held within the found lines, which may be one short. The last points then get the guess of
    // their neighbours, whose peak take() refuses a second time, so they are reported as missing.
    const std::size_t ci = std::size_t(std::clamp(int(p.col), 0, int(column_x.size()) - 1));
    const std::size_t ri = std::size_t(std::clamp(int(p.row), 0, int(row_y.size()) - 1));
    const CRealPoint guess(column_x[ci], row_y[ri]);
    CRealPoint peak;
    // The radius is 2 mm in pixels, 20 at 0.1 mm per pixel. take() runs only after a peak was
    // found, so it never sees an unset one.
    if (mFindPeakNear(guess, kPeakSearchMM / scale_y, &peak) && take(peak)) {
      p.cameraPt = mCorrectParallax(peak, p.robotPt);
    } else {
      // A missed point still gets a position, and the loop goes on so that the message names every
      // missing one.
      p.cameraPt = guess;
      missing = true;
      message += "Center not found: row " + std::to_string(p.row) + ", col " + std::to_string(p.col) + "\n";
    }
    p.cameraPtMM = CRealPoint(float(p.cameraPt.m_x * scale_x), float(p.cameraPt.m_y * scale_y));
  }
  if (missing) throw CTLException(message);
}

// Works on the camera positions of mLocateCalibrationPoints, in pixels: each puck should sit at
// its column's mean x and its row's mean y.
void CSpotCutterCalibration::mCheckPuckPositions() const {
  const int rows = m.m_calibGridRows, columns = m.m_calibGridCols;
  if (rows <= 0 || columns <= 0 || m.m_calibGrid.empty()) return;
  std::vector<double> column_x(std::size_t(columns), 0), row_y(std::size_t(rows), 0);
  std::vector<int> column_n(std::size_t(columns), 0), row_n(std::size_t(rows), 0);
  for (const CalibrationPoint& p : m.m_calibGrid) {
    // Points outside the stated grid are skipped here and in both later loops, as their indices
    // would run past the vectors.
    if (p.col < 0 || p.col >= columns || p.row < 0 || p.row >= rows) continue;
    column_x[std::size_t(p.col)] += p.cameraPt.m_x;
    ++column_n[std::size_t(p.col)];
    row_y[std::size_t(p.row)] += p.cameraPt.m_y;
    ++row_n[std::size_t(p.row)];
  }
  for (int c = 0; c < columns; ++c)
    if (column_n[std::size_t(c)]) column_x[std::size_t(c)] /= column_n[std::size_t(c)];
  for (int r = 0; r < rows; ++r)
    if (row_n[std::size_t(r)]) row_y[std::size_t(r)] /= row_n[std::size_t(r)];
  auto off = [&](const CalibrationPoint& p) {
    return std::hypot(p.cameraPt.m_x - column_x[std::size_t(p.col)], p.cameraPt.m_y - row_y[std::size_t(p.row)]);
  };
  double mean = 0;
  int n = 0;
  for (const CalibrationPoint& p : m.m_calibGrid)
    if (p.col >= 0 && p.col < columns && p.row >= 0 && p.row < rows) mean += off(p), ++n;
  if (n) mean /= n;
  // The limit follows the general scatter: a mean deviation of 0.6 allows 1.2, while 0.1 would
  // allow 0.2 and is raised to the floor of 0.5.
  const double tolerance = std::max(kPuckToleranceFloor, 2 * mean);
  std::string report;
  for (const CalibrationPoint& p : m.m_calibGrid)
    if (p.col >= 0 && p.col < columns && p.row >= 0 && p.row < rows && off(p) > tolerance)
      report += "Puck at row " + std::to_string(p.row) + ", col " + std::to_string(p.col) +
                " appears to be out of position.\n";
  if (!report.empty()) throw CTLException(report);
}

std::string CSpotCutterCalibration::sRobotLogPath() {
  return path_join(install_paths().install_prm_dir, kRobotLogName);
}

void CSpotCutterCalibration::mWriteRobotLog() const {
  // Opened for appending, so earlier runs stay in the log, and closed on every way out. If it
  // cannot be opened, the calibration goes on without a log.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(sRobotLogPath().c_str(), "a"), &std::fclose);
  if (!file) return;
  std::string text = std::string("\n") + tm_format_now(kRobotLogTimeFormat) + "\n";
  text += "row\tcol\tcameraX\tcameraY\tcamXmm\tcamYmm\trobotX\trobotY\n";
  for (const CalibrationPoint& p : m.m_calibGrid)
    text += std::to_string(p.row) + "\t" + std::to_string(p.col) + "\t" + decimals(p.cameraPt.m_x) + "\t" +
            decimals(p.cameraPt.m_y) + "\t" + decimals(p.cameraPtMM.m_x) + "\t" + decimals(p.cameraPtMM.m_y) +
            "\t" + decimals(p.robotPt.m_x) + "\t" + decimals(p.robotPt.m_y) + "\n";
  std::fputs(text.c_str(), file.get());
}

// The order is fixed: peaks feed the location, which feeds the check and the log. Each failing
// step throws, so the log receives only runs that passed, and mMakeCalibrationPoints must have
// laid out the grid before.
void CSpotCutterCalibration::mCalibrateRobot(ImageAccess& image, bool pucks, bool check) {
  mFindPeaks(image, pucks);
  mLocateCalibrationPoints(pucks);
  if (pucks && check) mCheckPuckPositions();
  mWriteRobotLog();
}
