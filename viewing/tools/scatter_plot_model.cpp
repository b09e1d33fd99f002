/*
 * Turns the quantities of matched spots in two gels into log-scaled points, fits a line through
 * them and draws the plot on a window or a printed page. Points are computed from the quantity
 * source, either by mSetOperands or at the first draw, and the axis ranges and the fit follow from
 * them. A draw first measures the margins, since the mapping from values to the rectangle depends
 * on them. Once attached, the model redraws through its draw handler, while its event handler
 * finds the point nearest the pointer and passes clicks on to the master gel's window.
 */
#include "viewing/tools/scatter_plot_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/analysis_set.h"
#include "detection/gel_spots.h"
#include "experiment/match_set_quantities.h"
#include "experiment/member_curve.h"
#include "foundation/coordinate_systems.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "numerics/line_fits.h"
#include "quantities/spot_quantity_source.h"
#include "reports/printers.h"
#include "shell/config_files.h"
#include "shell/preferences.h"
#include "viewing/tools/scatter_plot_options.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/items/wsitem.h"

namespace {

// Padding of the ranges as a part of the larger span, and the half width a
// range without extent is given.
constexpr double kScatterPadPart = 0.02;
constexpr double kScatterEmptyHalfRange = 0.5;
// Margins in widths and heights of "W".
constexpr float kScatterLeftMarginW = 3.5f, kScatterBottomMarginH = 1.5f;
// Marker sizes as parts of the plot's smaller side.
constexpr float kScatterSquarePart = 0.00125f, kScatterCrossPart = 0.005f, kScatterCirclePart = 0.004f;
// Draws a cross two pixels wide (CVgc's style), or with the current width.
constexpr int kScatterBoldStyle = 2, kScatterPlainStyle = 0;
// Ticks: a label's step below 1 shows one decimal; no axis gets more ticks
// than this, whatever its range.
constexpr int kScatterMaxTicks = 200;
// Fonts: the plot's own, and the printed report's title and axis lines.
constexpr int kScatterFont = TINY_SANS_FONT;
constexpr int kScatterTitleFont = LARGE_SANS_FONT;
constexpr int kScatterAxisLineFont = MEDIUM_SANS_FONT;
constexpr float kScatterTextSize = 10, kScatterTitleSize = 18, kScatterAxisLineSize = 12;
// The printed report's date: month name, day, year, then hours and minutes.
constexpr unsigned kScatterDateFormat = 514;
constexpr const char* kScatterJobName = "Scatter Plot";
// Local regression curves are drawn two world units thick.
constexpr float kScatterCurveOffset = 1.0f;
// The start of the nearest-point search.
constexpr double kScatterFarAway = 1e30;

// Start value for the searches of smallest and largest: any point's coordinate replaces it.
constexpr float kFloatMax = std::numeric_limits<float>::max();

// A rectangle with its corners in order, x0 <= x1 and y0 <= y1, whichever way the box it came from
// was given.
struct Frame {
  double x0, y0, x1, y1;
};

Frame normalised(const Crdbox& r) {
  return {std::min(r.first.x, r.last.x), std::min(r.first.y, r.last.y), std::max(r.first.x, r.last.x),
          std::max(r.first.y, r.last.y)};
}

bool is_printer(const vgc* g) { return g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB; }

// A cell the plot may use: a positive finite value that is not an
// unmatched member's stand-in.
bool usable(const SpotQuanCell& c) {
  // The test for a positive value also drops NaN, and it has to come before the logarithms are
  // taken.
  return c.m_value > 0 && std::isfinite(c.m_value) && (!c.m_unmatched || c.m_valueCount != 0);
}

// Gives an empty, reversed or non-finite range an extent of 1, so that Mapping never divides by
// zero: 3 to 3 becomes 2.5 to 3.5, and a range with a non-finite end becomes -0.5 to 0.5.
void widen_if_empty(double* lo, double* hi) {
  if (*hi > *lo && std::isfinite(*lo) && std::isfinite(*hi)) return;
  const double c = std::isfinite(*lo) && std::isfinite(*hi) ? (*lo + *hi) / 2 : 0.0;
  *lo = c - kScatterEmptyHalfRange;
  *hi = c + kScatterEmptyHalfRange;
}

// Holds the analysis-set bit of every master spot while the model borrows
// it and gives each spot its own bit back, on every way out: another tool
// (the text export's spot list, for one) may have marks in it.
class ScratchBitGuard {
 public:
  ScratchBitGuard(GelSpots* spots, uint32_t bit) : m_spots(spots), m_bit(bit) {
    if (!m_spots || !m_spots->set || m_spots->totspots <= 0) return;
    m_saved.reserve(std::size_t(m_spots->totspots));
    for (int i = 0; i < m_spots->totspots; ++i) m_saved.push_back((m_spots->set[i] & bit) != 0);
    // Cleared only after all the old bits are saved; the model then starts from spots without
    // marks.
    m_spots->mClearSetBits(bit);
  }
  ~ScratchBitGuard() {
    if (!m_spots || !m_spots->set) return;
    // The smaller count keeps the loop inside both arrays if the number of spots has changed
    // meanwhile. When nothing was saved, it is 0 and no spot is touched.
    const int n = std::min<int>(m_spots->totspots, int(m_saved.size()));
    for (int i = 0; i < n; ++i) m_spots->set[i] = m_saved[std::size_t(i)] ? m_spots->set[i] | m_bit : m_spots->set[i] & ~m_bit;
  }
  // A copy would write the saved bits back a second time.
  ScratchBitGuard(const ScratchBitGuard&) = delete;
  ScratchBitGuard& operator=(const ScratchBitGuard&) = delete;

 private:
  GelSpots* m_spots;
  uint32_t m_bit;
  std::vector<bool> m_saved;
};

// Where a value pair lands in a drawing rectangle with the model's margins.
struct Mapping {
  // Reads the model's margins and ranges at the time of the call, so mComputeMargins and
  // mSetRanges must have run. In a rectangle from 0 to 110 with margins of 7 and 3 the width is
  // 100; with a range of 1 to 5, the value 3 lands at 7 + 0.5 * 100 = 57. The width or height is
  // negative when the margins are larger than the rectangle.
  const ScatterPlotModel& m;
  Frame f;
  double width() const { return f.x1 - f.x0 - m.m_leftMargin - m.m_rightMargin; }
  double height() const { return f.y1 - f.y0 - m.m_bottomMargin - m.m_topMargin; }
  double sx(double x) const { return f.x0 + m.m_leftMargin + (x - m.m_xMin) / (m.m_xMax - m.m_xMin) * width(); }
  double sy(double y) const { return f.y0 + m.m_bottomMargin + (y - m.m_yMin) / (m.m_yMax - m.m_yMin) * height(); }
};

// The corners are sorted again after the conversion, so the box is in order whichever way the
// pixels run.
Imgbox pixel_box(const vgc* g, double x0, double y0, double x1, double y1) {
  const Imgloc a = vgi_world_to_pixel(g, x0, y0), b = vgi_world_to_pixel(g, x1, y1);
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

std::string scatter_format(const char* f, double v) {
  char text[64];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

}  // namespace

// Compares a fifth of the range with the steps 10, 5 and 1 and takes the largest one it exceeds,
// or 0.5. A range of 30 gives 6 and so step 5; a range of 4, less than one power of ten per fifth,
// gives 0.8 and so step 0.5.
float scatter_tick_step(float range) {
  const float t = 0.2f * range;
  if (t > 10) return 10;
  if (t > 5) return 5;
  if (t > 1) return 1;
  return 0.5f;
}

// ---------------------------------------------------------------------------
// Construction.

ScatterPlotModel::ScatterPlotModel(MatchSet* experiment, bool ratioMode) : m_ratioMode(ratioMode) {
  // A constructed model always has an experiment, its master spots, its workset item and at least
  // one matched spot; whatever is lacking is reported by an exception. No quantity source is set
  // yet and no point is computed.
  if (!experiment) throw CTLException(kScatterDefaultTag);
  m_experiment = experiment;
  m_masterSpots = experiment->mGetGelSpots(0);
  m_experimentItem = experiment->m_item;
  if (!m_masterSpots || !m_experimentItem) throw CTLException(kScatterDefaultTag);
  m_matchedSpots = experiment->mListMasterSpots(GSP_VALID, MSET_LIST_MATCHED_ANY);
  if (!m_matchedSpots || m_matchedSpots->m_indices.empty()) throw CTLException(kScatterNoMatchedSpots);
  mLoadOptionDefaults();
}

// The source is copied, so the model does not depend on the caller's one afterwards. The points
// are left to the first mDraw, which computes them when there are none.
std::unique_ptr<ScatterPlotModel> ScatterPlotModel::mLoad(const SpotQuanSource& source, bool ratioMode) {
  auto copy = std::make_unique<SpotQuanSource>(source);
  std::unique_ptr<ScatterPlotModel> model(new ScatterPlotModel(copy->mGetExperiment(), ratioMode));
  model->m_source = std::move(copy);
  return model;
}

// Without a source mComputePoints does nothing, so such a model stays without points until
// mSetOperands is called.
std::unique_ptr<ScatterPlotModel> ScatterPlotModel::mInit(MatchSet* experiment, bool ratioMode) {
  return std::unique_ptr<ScatterPlotModel>(new ScatterPlotModel(experiment, ratioMode));
}

ScatterPlotModel::~ScatterPlotModel() = default;

void ScatterPlotModel::mLoadOptionDefaults() {
  const GelDisplayPrefs& p = user_preferences().gel;
  m_showFoldUp = m_showFoldDown = p.sp_markers;
  // One stored factor serves both lines: 2 gives a fold-down factor of 2 and a fold-up factor of
  // 0.5. A stored 0 would divide by zero, so the model keeps the factors it has.
  if (p.sp_markers_pos != 0) {
    m_foldDownFactor = p.sp_markers_pos;
    m_foldUpFactor = 1.0f / p.sp_markers_pos;
  }
  m_showRegression = p.sp_reg_line;
  m_show45Line = p.sp_45_deg_line;
  m_showAxes = p.sp_axes;
  switch (p.sp_point_style) {
    case 1: m_markerStyle = SCATTER_MARK_CROSS; break;
    case 2: m_markerStyle = SCATTER_MARK_CIRCLE; break;
    default: m_markerStyle = SCATTER_MARK_POINTS; break;
  }
  // A stored scaling outside the known values falls back to the symmetric one.
  m_scaling = p.sp_axes_scale >= SCATTER_SCALE_AUTO && p.sp_axes_scale <= SCATTER_SCALE_ZERO_ORIGIN
                  ? p.sp_axes_scale
                  : SCATTER_SCALE_SYMMETRIC;
}

// Writes the model's options back in the form mLoadOptionDefaults reads. The preferences have one
// switch and one factor for both fold lines, and the fold-down ones are stored; a different
// fold-up setting lasts no longer than the model.
void ScatterPlotModel::mSaveOptionDefaults() {
  UserPreferences& prefs = user_preferences();
  GelDisplayPrefs& p = prefs.gel;
  const int style = m_markerStyle == SCATTER_MARK_CROSS ? 1 : m_markerStyle == SCATTER_MARK_CIRCLE ? 2 : 0;
  bool changed = false;
  // Notes whether a value really differs, so that the configuration files are written only after a
  // change.
  auto take = [&changed](auto& stored, auto value) {
    if (stored == value) return;
    stored = value;
    changed = true;
  };
  take(p.sp_markers, m_showFoldDown);
  take(p.sp_markers_pos, m_foldDownFactor);
  take(p.sp_reg_line, m_showRegression);
  take(p.sp_45_deg_line, m_show45Line);
  take(p.sp_axes, m_showAxes);
  take(p.sp_point_style, int32_t(style));
  take(p.sp_axes_scale, m_scaling);
  if (changed) prefs_write_config_files(prefs, true);
}

// ---------------------------------------------------------------------------
// Points.

void ScatterPlotModel::mSetOperands(int a, int b) {
  if (!m_experiment) return;
  auto source = std::make_unique<SpotQuanSource>(m_experiment);
  // Quantities are normalised only if the experiment has a normalisation method. Saturated and
  // unmatched spots are estimated here, whereas a source given to mLoad brings its own settings.
  source->m_normalize = m_experiment->m_norm_method != MSET_NORM_NONE;
  source->m_avgMode = SQ_AVERAGE_NONE;
  source->m_saturMethod = SQ_METHOD_ESTIMATE;
  source->m_unmatMethod = SQ_METHOD_ESTIMATE;
  source->mSetOperands({SpotQuanOperand(m_experiment->mGetMemberGelSpots(a)),
                        SpotQuanOperand(m_experiment->mGetMemberGelSpots(b))});
  m_source = std::move(source);
  // Computed at once, because mDraw does so only for an empty list and would keep showing the
  // points of the old pair.
  mComputePoints();
}

void ScatterPlotModel::mComputePoints() {
  if (!m_source) return;
  m_points.clear();
  double xMax = -kFloatMax, yMax = -kFloatMax, xMin = kFloatMax, yMin = kFloatMax;
  {
    // The guard lives to the end of this block, so the master spots have their own bits back
    // before the ranges and the fit are worked out. It has to be made before the analysis set
    // marks its spots, since it clears the bit.
    ScratchBitGuard guard(m_masterSpots, kScatterSetBit);
    if (m_analysisSet) m_analysisSet->mFlagMasterSpots(kScatterSetBit);
    SpotQuanTable table;
    for (int32_t i : m_matchedSpots->m_indices) {
      m_source->mFillTable(table, i);
      // The first operand's cell is the x quantity, the second's the y quantity; a spot needs both
      // to become a point.
      const SpotQuanCell a = table.mGetCell(0, 0, 0), b = table.mGetCell(0, 1, 0);
      if (!usable(a) || !usable(b)) continue;
      // In logs, so that neither A·B nor B/A can overflow a float.
      const double la = std::log10(double(a.m_value)), lb = std::log10(double(b.m_value));
      if (!std::isfinite(la) || !std::isfinite(lb)) continue;
      ScatterPoint p;
      p.m_spot = i;
      p.m_ssp = i < m_masterSpots->totspots && m_masterSpots->sspnum ? m_masterSpots->sspnum[i] : 0;
      // Quantities of 100 and 1000 have the logs 2 and 3. The scatter plot puts the spot at (2,
      // 3); the ratio plot puts it at the mean log 2.5 and the log ratio 3 - 2 = 1.
      p.m_x = float(m_ratioMode ? (la + lb) / 2 : la);
      p.m_y = float(m_ratioMode ? lb - la : lb);
      // The membership is kept in the point, because the bit is given back when the guard ends. A
      // later change of the set shows once the points are computed again.
      p.m_inSet = m_masterSpots->mTestSpotFlags(i, kScatterSetBit);
      m_points.push_back(p);
      xMax = std::max(xMax, double(p.m_x));
      xMin = std::min(xMin, double(p.m_x));
      yMax = std::max(yMax, double(p.m_y));
      yMin = std::min(yMin, double(p.m_y));
    }
  }
  mSetRanges(xMin, xMax, yMin, yMax, !m_points.empty());
  mFit();
}

// Without points the extremes still hold their start values, so both ranges are set to 0 and then
// widened to -0.5 to 0.5.
void ScatterPlotModel::mSetRanges(double xMin, double xMax, double yMin, double yMax, bool anyPoint) {
  if (!anyPoint) xMin = xMax = yMin = yMax = 0;
  // The same padding serves both axes. With x from 1 to 5 and y from 2 to 4 it is 0.02 * 4 = 0.08,
  // giving 0.92 to 5.08 and 1.92 to 4.08; the symmetric scatter plot then uses 0.92 to 5.08 on
  // both axes.
  const double pad = kScatterPadPart * std::max(xMax - xMin, yMax - yMin);
  xMax += pad, yMax += pad, xMin -= pad, yMin -= pad;
  widen_if_empty(&xMin, &xMax);
  widen_if_empty(&yMin, &yMax);
  double x0 = m_xMin, x1 = m_xMax, y0 = m_yMin, y1 = m_yMax;
  // In the ratio plot the larger distance from zero is used on both sides, so that no change lies
  // in the middle: y from -1.08 to 0.58 becomes -1.08 to 1.08.
  const double a = std::max(std::fabs(yMax), std::fabs(yMin));
  switch (m_scaling) {
    case SCATTER_SCALE_AUTO:
      x0 = xMin, x1 = xMax, y0 = yMin, y1 = yMax;
      break;
    case SCATTER_SCALE_SYMMETRIC:
      if (m_ratioMode) {
        x0 = xMin, x1 = xMax, y0 = -a, y1 = a;
      } else {
        x0 = y0 = std::min(xMin, yMin);
        x1 = y1 = std::max(xMax, yMax);
      }
      break;
    case SCATTER_SCALE_ZERO_ORIGIN:
      // From the origin to the far end; quantities below 1 (negative
      // logs) reach below it rather than leave an empty range.
      if (m_ratioMode) {
        x0 = std::min(0.0, xMin), x1 = std::max(0.0, xMax), y0 = -a, y1 = a;
      } else {
        x0 = y0 = std::min(0.0, std::min(xMin, yMin));
        x1 = y1 = std::max(0.0, std::max(xMax, yMax));
      }
      break;
    // Another scaling value keeps the ranges of the points before, so new points may lie outside
    // them.
    default:
      break;
  }
  // Ranges that were kept from before have not been through the widening yet.
  widen_if_empty(&x0, &x1);
  widen_if_empty(&y0, &y1);
  m_xMin = float(x0), m_xMax = float(x1), m_yMin = float(y0), m_yMax = float(y1);
}

// The line is fitted to the plotted coordinates, so slope and intercept belong to the logs, and in
// ratio mode to the log ratio over the mean log. It has to run again whenever the points change.
void ScatterPlotModel::mFit() {
  std::vector<float> xs, ys;
  xs.reserve(m_points.size());
  ys.reserve(m_points.size());
  for (const ScatterPoint& p : m_points) {
    xs.push_back(p.m_x);
    ys.push_back(p.m_y);
  }
  double slope = 0, intercept = 0, r = 0;
  const int result = linear_fit_f(xs.data(), ys.data(), unsigned(xs.size()), &slope, &intercept, &r);
  // One point, or all at one x, fixes no line: no slope of the largest
  // float and no perfect correlation is reported for them.
  m_fitValid = xs.size() >= 2 && result == 0;
  m_slope = m_fitValid ? slope : 0;
  m_intercept = m_fitValid ? intercept : 0;
  m_correlation = m_fitValid ? r : 0;
}

// ---------------------------------------------------------------------------
// Texts.

std::string ScatterPlotModel::mPointLabel(int axis) const {
  // Axis 0 is the x operand and axis 1 the y operand; any other number, or a model without a
  // source, gets the unknown name.
  if (!m_source || axis < 0 || axis > 1) return kSqUnknownName;
  return m_source->mGetOperandName(axis);
}

std::vector<std::string> ScatterPlotModel::mReportLines() const {
  std::vector<std::string> lines;
  char text[512];
  if (m_fitValid) {
    std::snprintf(text, sizeof text, "Corr coeff = %f", m_correlation);
    lines.emplace_back(text);
    std::snprintf(text, sizeof text, "Slope = %f, Intercept = %f", m_slope, m_intercept);
    lines.emplace_back(text);
  } else {
    lines.push_back(std::string("Corr coeff = ") + kScatterNotAvailable);
    lines.push_back(std::string("Slope = ") + kScatterNotAvailable + ", Intercept = " + kScatterNotAvailable);
  }
  // Counts the plotted points; matched spots without two usable quantities are not among them.
  std::snprintf(text, sizeof text, "Spot count = %d", int(m_points.size()));
  lines.emplace_back(text);
  if (m_source && m_source->m_normalize && m_experiment) {
    // The compensation flag is masked out, so that the name is looked up for the plain unit.
    const std::string units = m_experiment->mGetNormUnitsName(m_experiment->mGetNormUnits(0) & ~MSET_UNITS_COMPENSATED);
    std::snprintf(text, sizeof text, "Norm units = %s", units.c_str());
    lines.emplace_back(text);
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Drawing.

void ScatterPlotModel::mComputeMargins(vgc* g) {
  if (!m_showAxes) {
    m_leftMargin = m_rightMargin = m_topMargin = m_bottomMargin = m_tickLength = 0;
    return;
  }
  vgi_set_font(g, kScatterFont, 0, 0);
  const float w = float(vgi_world_text_width(g, "W")), h = float(vgi_world_text_height(g, "W"));
  m_leftMargin = kScatterLeftMarginW * w;
  m_rightMargin = w;
  m_topMargin = h;
  m_bottomMargin = kScatterBottomMarginH * h + w;
  m_tickLength = w;
}

// Draws the line on which the x quantity is the factor times the y quantity. Factor 2 gives d =
// 0.301 and the line y = x - 0.301, a twofold decrease; 0.5 gives y = x + 0.301, a twofold
// increase; 1 gives the diagonal. In ratio mode it is the horizontal line y = -d. A factor of
// zero, a negative one or NaN draws nothing.
void ScatterPlotModel::mDrawFactorLine(vgc* g, const Crdbox& r, float factor, int tag) {
  if (!(factor > 0)) return;
  const double d = factor < 1 ? -std::log10(1.0 / factor) : std::log10(double(factor));
  const Mapping map{*this, normalised(r)};
  vgi_set_color(g, tag);
  if (m_ratioMode) {
    const double y = map.sy(-d);
    vgi_world_line(g, map.f.x0 + m_leftMargin, y, map.f.x1 - m_rightMargin, y);
    return;
  }
  // The smallest and largest values of both axes are used, so the line crosses the whole plot; the
  // clip set by mDraw cuts off what lies outside.
  const double lo = std::min(m_xMin, m_yMin), hi = std::max(m_xMax, m_yMax);
  vgi_world_line(g, map.sx(lo + d), map.sy(lo), map.sx(hi + d), map.sy(hi));
}

void ScatterPlotModel::mDrawLocalCurve(vgc* g, const Crdbox& r) {
  // A single point gives no segment to draw.
  if (!m_localCurve || m_localCurve->mCount() < 2) return;
  const Mapping map{*this, normalised(r)};
  vgi_set_color(g, SCATTER_TAG_LOCAL_CURVE);
  auto at = [&](int k) {
    double x = m_localCurve->m_x[std::size_t(k)], y = m_localCurve->m_y[std::size_t(k)];
    if (!m_ratioMode) {
      // Back from log mean and log ratio to the two logs.
      const double b = std::sqrt(std::pow(10.0, 2 * x + y)), a = std::pow(10.0, 2 * x) / b;
      x = std::log10(a);
      y = std::log10(b);
    }
    return Crdloc{float(map.sx(x)), float(map.sy(y))};
  };
  Crdloc prev = at(0);
  for (int k = 1; k < m_localCurve->mCount(); ++k) {
    const Crdloc next = at(k);
    vgi_world_line(g, prev.x, prev.y, next.x, next.y);
    vgi_world_line(g, prev.x, prev.y + kScatterCurveOffset, next.x, next.y + kScatterCurveOffset);
    prev = next;
  }
}

void ScatterPlotModel::mDrawAxes(vgc* g, const Crdbox& r) {
  const Mapping map{*this, normalised(r)};
  const Frame& f = map.f;
  vgi_set_color(g, SCATTER_TAG_INK);
  vgi_set_font(g, kScatterFont, 0, 0);
  const double left = f.x0 + m_leftMargin, bottom = f.y0 + m_bottomMargin;
  vgi_world_line(g, left, bottom, left, f.y1 - m_topMargin);
  vgi_world_line(g, left, bottom, f.x1 - m_rightMargin, bottom);
  auto ticks = [&](float lo, float hi, auto draw) {
    const float step = scatter_tick_step(hi - lo);
    const char* form = step < 1 ? "%.1f" : "%.0f";
    // Starting from a whole number keeps the labels round. For a range from 0.92 to 5.08 the step
    // is 0.5 and the ticks run 1.0, 1.5 and so on up to 5.0; a start rounded down below the range
    // is skipped by the test in the loop.
    double v = std::round(double(lo));
    for (int n = 0; v <= hi && n < kScatterMaxTicks; v += step, ++n) {
      if (v < lo) continue;
      const std::string label = scatter_format(form, v);
      draw(v, label.c_str(), vgi_world_text_width(g, label.c_str()), vgi_world_text_height(g, label.c_str()));
    }
  };
  ticks(m_xMin, m_xMax, [&](double v, const char* label, double w, double h) {
    const double x = map.sx(v);
    vgi_world_line(g, x, bottom, x, bottom - m_tickLength);
    // The label is centred under its tick; on the y axis it ends half a tick length before the
    // tick instead.
    vgi_world_text(g, x - w / 2, bottom - m_tickLength - h, label);
  });
  ticks(m_yMin, m_yMax, [&](double v, const char* label, double w, double h) {
    const double y = map.sy(v);
    vgi_world_line(g, left, y, left - m_tickLength, y);
    vgi_world_text(g, left - 1.5 * m_tickLength - w, y - h / 2, label);
  });
}

void ScatterPlotModel::mDrawPoints(vgc* g, const Crdbox& r) {
  const Mapping map{*this, normalised(r)};
  const Frame& f = map.f;
  const double kx = g->view.window.size_x, ky = g->view.window.size_y;
  // Markers scale with the plot's smaller side, so they keep their proportion in a resized window
  // and on paper.
  const float s = float(std::min((f.x1 - f.x0) * kx, (f.y1 - f.y0) * ky));
  CVgc c(g);
  for (const ScatterPoint& p : m_points) {
    c.mSetColor(p.m_inSet ? SCATTER_TAG_SET : SCATTER_TAG_INK);
    const CRealPoint at(float(map.sx(p.m_x)), float(map.sy(p.m_y)));
    // Tested before the marker style, so the selected spot is a bold cross in every style.
    if (p.m_spot == m_selectedSpot) {
      c.mWorldCross(at, kScatterCrossPart * s, kScatterBoldStyle);
    } else if (m_markerStyle == SCATTER_MARK_CROSS) {
      c.mWorldCross(at, kScatterCrossPart * s, kScatterPlainStyle);
    } else if (m_markerStyle == SCATTER_MARK_CIRCLE) {
      c.mWorldCircle(at, kScatterCirclePart * s, kScatterPlainStyle);
    } else {
      const float h = kScatterSquarePart * s;
      vgi_world_rect(g, at.m_x - h, at.m_y - h, at.m_x + h, at.m_y + h);
    }
  }
}

void ScatterPlotModel::mDrawLegend(vgc* g) {
  struct Entry {
    std::string text;
    int tag;
  };
  std::vector<Entry> entries;
  if (m_showRegression) entries.push_back({"Linear Regression", m_regressionColor});
  if (m_localCurve) entries.push_back({"Local Regression", SCATTER_TAG_LOCAL_CURVE});
  if (m_showFoldDown) entries.push_back({scatter_format("%.1f-fold down", m_foldDownFactor), m_foldDownColor});
  // The factor is stored as a fraction and shown as its inverse: 0.5 reads "2.0-fold up".
  if (m_showFoldUp) entries.push_back({scatter_format("%.1f-fold up", 1.0 / m_foldUpFactor), m_foldUpColor});
  if (entries.empty()) return;
  vgi_set_font(g, kScatterFont, 0, kScatterTextSize);
  int widest = 0;
  // Measured after the font is set, because the widest text decides the left edge that all the
  // entries share.
  for (const Entry& e : entries) widest = std::max(widest, vgi_text_width(g, e.text.c_str()));
  const int hW = vgi_text_height(g, "W");
  const Imgbox& box = g->drawable_box;
  const int x = int(std::lround(box.last.x - m_rightMargin - widest - m_tickLength - 2));
  // Entries are stacked upwards from just above the bottom margin, the first one lowest.
  int y = int(std::lround(box.first.y + m_bottomMargin + 3));
  for (const Entry& e : entries) {
    vgi_set_color(g, e.tag);
    const int ly = y + hW / 2 - 2;
    vgi_line(g, x, ly, int(std::lround(x + m_tickLength)), ly);
    vgi_text(g, int(std::lround(x + m_tickLength + 2)), y, e.text.c_str());
    y += hW + 2;
  }
}

void ScatterPlotModel::mDrawReport(vgc* g) {
  vgi_set_color(g, SCATTER_TAG_INK);
  const Imgbox& box = g->drawable_box;
  int x = 0;
  double y = 0;
  // A page gets a title, the date and the names of both axes above the results; a window gets the
  // results alone, in the plot's small font.
  if (is_printer(g)) {
    x = box.first.x + 2;
    vgi_set_font(g, kScatterTitleFont, 0, kScatterTitleSize);
    double s = g->font.line_spacing;
    y = box.last.y - s;
    std::string line = "Scatterplot for:  " + (m_experimentItem ? m_experimentItem->mDisplayName() : std::string());
    vgi_text(g, x, int(std::lround(y)), line.c_str());
    y -= s;
    line = std::string("Report date:  ") + tm_format_now(kScatterDateFormat);
    vgi_text(g, x, int(std::lround(y)), line.c_str());
    y = std::round(y - s / 2);
    vgi_set_font(g, kScatterAxisLineFont, 0, kScatterAxisLineSize);
    // The spacing belongs to the current font, so it is read again after each change of font.
    s = g->font.line_spacing;
    y -= s;
    line = "X-axis = " + mPointLabel(0);
    vgi_text(g, x, int(std::lround(y)), line.c_str());
    y -= s;
    line = "Y-axis = " + mPointLabel(1);
    vgi_text(g, x, int(std::lround(y)), line.c_str());
    y = std::round(y - s / 2);
  } else {
    vgi_set_font(g, kScatterFont, 0, kScatterTextSize);
    x = int(std::lround(m_leftMargin + 5));
    y = std::round(box.last.y - m_topMargin / 2);
  }
  const double s = g->font.line_spacing;
  for (const std::string& line : mReportLines()) {
    // y is the base of the line before, so it moves down before the text is drawn.
    y -= s;
    vgi_text(g, x, int(std::lround(y)), line.c_str());
  }
}

void ScatterPlotModel::mDraw(vgc* g, const Crdbox& rect) {
  if (!g) return;
  // Covers models from mLoad, whose points are not computed yet. A model without any usable spot
  // tries again at each draw.
  if (m_points.empty()) mComputePoints();
  const Frame f = normalised(rect);
  const Crdbox r{{float(f.x0), float(f.y0)}, {float(f.x1), float(f.y1)}};
  vgi_set_color(g, SCATTER_TAG_BACKGROUND);
  vgi_world_fill_rect(g, f.x0, f.y0, f.x1, f.y1);
  vgi_set_line_width(g, 1);
  // Must come before the plot box and all drawing below, which place things by the margins.
  mComputeMargins(g);
  const Mapping map{*this, f};
  const Imgbox plot = pixel_box(g, f.x0 + m_leftMargin, f.y0 + m_bottomMargin, f.x1 - m_rightMargin, f.y1 - m_topMargin);
  // The lines are drawn beyond the ranges where needed and cut at the plot area. The clip is
  // lifted again for the report, the legend and the axis labels, which may lie in the margins.
  vgi_set_clip(g, &plot);
  if (m_show45Line) mDrawFactorLine(g, r, 1.0f, SCATTER_TAG_INK);
  if (m_showFoldUp) mDrawFactorLine(g, r, m_foldUpFactor, m_foldUpColor);
  if (m_showFoldDown) mDrawFactorLine(g, r, m_foldDownFactor, m_foldDownColor);
  // Two points give a valid fit, which the report shows, but the line itself is drawn from three
  // points on.
  if (m_showRegression && m_fitValid && m_points.size() > 2) {
    vgi_set_color(g, m_regressionColor);
    vgi_world_line(g, map.sx(m_xMin), map.sy(m_slope * m_xMin + m_intercept), map.sx(m_xMax),
                   map.sy(m_slope * m_xMax + m_intercept));
  }
  mDrawLocalCurve(g, r);
  vgi_set_clip(g, nullptr);
  if (is_printer(g)) {
    vgi_set_color(g, SCATTER_TAG_INK);
    vgi_world_rect(g, f.x0, f.y0, f.x1, f.y1);
  }
  if (m_showReport) mDrawReport(g);
  if (m_showLegend) mDrawLegend(g);
  if (m_showAxes && !m_points.empty()) mDrawAxes(g, r);
  // Points outside the ranges (a scaling that keeps old ranges) stay
  // inside the rectangle.
  const Imgbox whole = pixel_box(g, f.x0, f.y0, f.x1, f.y1);
  vgi_set_clip(g, &whole);
  // Drawn last, so the markers lie on top of lines and texts.
  mDrawPoints(g, r);
  vgi_set_clip(g, nullptr);
}

void ScatterPlotModel::mDrawInView(vgc* g) {
  if (!g) return;
  if (m_points.empty()) mComputePoints();
  // The whole world box is used, the same rectangle mFindNearestPoint maps with, so the pointer
  // finds points where they were drawn.
  mDraw(g, g->world_box);
}

void ScatterPlotModel::mPrint(Gvrwin* window) {
  CPrinter printer;
  vgc* g = printer.mBeginJob({window, kScatterJobName, 1, -1, -1});
  // Without a drawing context there is no job to draw or to end.
  if (!g) return;
  Crdbox r = g->world_box;
  // A square plot in the lower left of the page.
  Frame f = normalised(r);
  // The longer side's far edge is brought in to the shorter one's: a page of 600 by 800 from the
  // origin gives a plot of 600 by 600.
  if (f.x1 > f.y1)
    f.x1 = f.y1;
  else
    f.y1 = f.x1;
  r = {{float(f.x0), float(f.y0)}, {float(f.x1), float(f.y1)}};
  mDraw(g, r);
  printer.mEndJob();
}

// ---------------------------------------------------------------------------
// The window.

void ScatterPlotModel::mAttachWindow(Gvrwin* window) {
  if (!window) return;
  m_window = window;
  // Looking for the handlers first makes a second call harmless: the model is not entered twice.
  // Both entries hold this model's address, so mDetachWindow must be called before the model is
  // freed.
  if (!window->mFindDrawHandler(&scatter_draw_handler, this)) window->mAddDrawHandler(&scatter_draw_handler, this, 0);
  if (!window->mFindEventHandler(&scatter_event_handler, this))
    window->mPushEventHandler(&scatter_event_handler, this, 0);
  skel_expose_all(window);
}

void ScatterPlotModel::mDetachWindow(Gvrwin* window) {
  if (!window) return;
  window->mRemoveDrawHandler(&scatter_draw_handler, this);
  window->mRemoveEventHandler(&scatter_event_handler, this);
  skel_expose_all(window);
  // Detaching from another window leaves the remembered one in place.
  if (m_window == window) m_window = nullptr;
}

void ScatterPlotModel::mShowOptions() {
  {
    // The block ends the panel's life before the plot is redrawn with the new options.
    ScatterPlotOptionsPanel panel(this);
    panel.mRunWith(m_window);
  }
  if (m_window) skel_expose_all(m_window);
}

// Goes through all the points and compares squared distances in world units; at a tie the earlier
// point stays. The pointer returned leads into m_points and is good until the points are computed
// again.
const ScatterPoint* ScatterPlotModel::mFindNearestPoint(const PanelEvent& event) const {
  if (!event.gc || m_points.empty()) return nullptr;
  const Mapping map{*this, normalised(event.gc->world_box)};
  // Written as a negated test so that NaN is refused too, along with a rectangle smaller than its
  // margins.
  if (!(map.width() > 0) || !(map.height() > 0)) return nullptr;
  const double px = event.real.x, py = event.real.y;
  const ScatterPoint* best = nullptr;
  double nearest = kScatterFarAway;
  for (const ScatterPoint& p : m_points) {
    const double dx = map.sx(p.m_x) - px, dy = map.sy(p.m_y) - py;
    const double d = dx * dx + dy * dy;
    if (d < nearest) {
      nearest = d;
      best = &p;
    }
  }
  return best;
}

void ScatterPlotModel::mOnClick(const PanelEvent& event) {
  if (!m_centerOnClick && !m_showMatchOnClick) return;
  const ScatterPoint* p = mFindNearestPoint(event);
  if (!p || !m_masterSpots || !m_masterSpots->item) return;
  // If the master gel has no window, the click ends here and the selection stays as it was.
  Gvrwin* w = m_masterSpots->item->mFindWindow(false);
  if (!w || !w->gc) return;
  const CRealPoint centre = m_masterSpots->mGetSpotPosition(p->m_spot);
  // Copied before the commands run, because p points into m_points and a command may lead to the
  // points being rebuilt.
  const int32_t spot = p->m_spot;
  // The spot's pixel is taken afresh for each command: centring moves the
  // view, and the pixel it was given then lies over another place.
  auto spot_pixel = [&] { return crd_real_to_pixel(Crdloc{centre.m_x, centre.m_y}, w->gc->view.window); };
  if (m_centerOnClick) {
    const Imgloc at = spot_pixel();
    fun_exec_cmd(kScatterCmdAtCursor, w, &at, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  }
  // The context is tested again, as the first command may have changed the window.
  if (m_showMatchOnClick && w->gc) {
    const Imgloc at = spot_pixel();
    fun_exec_cmd(kScatterCmdShowMatch, w, &at, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  }
  m_selectedSpot = spot;
  if (m_window) skel_expose_all(m_window);
}

// The entry's owner is the model that mAttachWindow registered. Other event types draw nothing,
// and the answer is HANDLER_STOP in every case.
int scatter_draw_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* model = entry ? static_cast<ScatterPlotModel*>(entry->owner) : nullptr;
  if (event && model && (event->type == PE_REDRAW || event->type == PE_EXPOSE)) model->mDrawInView(event->gc);
  return HANDLER_STOP;
}

int scatter_event_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* model = entry ? static_cast<ScatterPlotModel*>(entry->owner) : nullptr;
  if (!event || !model) return HANDLER_STOP;
  // Moving the pointer changes just the message line; the selection changes on a click.
  if (event->type == PE_MOTION) {
    if (const ScatterPoint* p = model->mFindNearestPoint(*event))
      skel_msgf("Closest to: spot %d ssp %s", p->m_spot, model->m_masterSpots->mGetSspText(p->m_spot).c_str());
    else
      skel_clear_msg();
  } else if (event->type == PE_BUTTON_PRESS) {
    model->mOnClick(*event);
  }
  return HANDLER_GO_ON;
}
