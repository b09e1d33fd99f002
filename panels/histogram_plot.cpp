/*
 * Draws a profile as a bar histogram with optional background, axes, grid, markers and bell
 * curves. The setters only record what to show; mDrawInRect then derives the plot area, held in
 * m_left, m_bottom, m_width and m_height, and calls the drawing steps in painting order, so later
 * ones cover earlier ones. Each step places its values through that area, mostly by mMapX and
 * mMapCount, so none of them works before it is set. The vertical coordinate grows upwards from
 * m_bottom.
 */
#include "panels/histogram_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

// Largest first, because mXTickValues takes the first step that fits into the span.
constexpr double kHistLinearSteps[] = {10000, 1000, 100, 10, 1};
constexpr double kHistSmallestStep = 0.1;
constexpr int kHistLegendGap = 10;
constexpr int kHistLegendSample = 20;
constexpr int kHistLegendText = 25;
constexpr int kHistLegendSpacing = 5;
constexpr int kHistYLabelGap = 2;
constexpr int kHistCurveStep = 4;
constexpr int kHistCurveMinWidth = 4;

// A pixel coordinate from a double that may be huge or not a number: the
// drawing clips anything this far out anyway.
int hist_pixel(double v) {
  constexpr double kFar = 1 << 24;
  // Converting such values to int directly would be undefined. Not-a-number fails the comparison
  // and lands on the negative side.
  if (!std::isfinite(v)) return v > 0 ? int(kFar) : -int(kFar);
  return int(std::clamp(v, -kFar, kFar));
}

// The fold-change walk 1, 2, 3, 4, 5, 10, 20 ... 50, 100, 200 ...: the step
// grows to 5 at 5, 10 at 10, 50 at 50 and 100 at 100.
double hist_fold_step(double v, double step) {
  // Tested from the top down so that the highest threshold reached wins; below 5 the caller's step
  // is kept.
  if (v >= 100) return 100;
  if (v >= 50) return 50;
  if (v >= 10) return 10;
  if (v >= 5) return 5;
  return step;
}

}  // namespace

// Magnitudes up to 10 keep one decimal: 0.5 gives "0.5" and 10 gives "10.0", while 20 gives "20".
std::string histogram_tick_label(double value) {
  char text[64];
  std::snprintf(text, sizeof text, std::fabs(value) <= 10 ? "%.1f" : "%.0f", value);
  return text;
}

HistogramPlot::HistogramPlot(const CProfile& profile, double minimum, double maximum)
    : CProfile(profile), m_minimum(minimum), m_maximum(maximum) {
  // Equal bounds ask for an axis in bin numbers: a profile of 256 values then runs from 0 to 256,
  // one unit per bin.
  if (minimum == maximum) {
    m_minimum = 0;
    m_maximum = mCount();
  }
}

HistogramPlot::~HistogramPlot() = default;

void HistogramPlot::mSetBackgroundColour(int tag) {
  m_background = tag;
  m_background_on = true;
}
void HistogramPlot::mShowXAxis(bool grid) {
  m_x_axis = true;
  m_vertical_grid = grid;
}
// Shares m_vertical_grid with mShowXAxis, so with both axes on, the later call decides the grid of
// both.
void HistogramPlot::mShowLogXAxis(bool grid) {
  m_log_x_axis = true;
  m_vertical_grid = grid;
}
void HistogramPlot::mShowYAxis(bool grid) {
  m_y_axis = true;
  m_horizontal_grid = grid;
}
// A null label is stored as an empty one, which keeps the marker out of the legend.
void HistogramPlot::mAddMarker(double x, int colour, int style, int width, const char* label) {
  m_markers.push_back({x, colour, style, width, label ? label : ""});
}

// The count that reaches the top of the plot, cut to a whole number. It is 0 for an empty profile
// or a maximum that is not positive, and callers take 0 as nothing to scale. The cap comes before
// the conversion so that the value fits an int.
int HistogramPlot::mScaleCount() const {
  if (mCount() <= 0) return 0;
  double m = mMaximum();
  if (!(m > 0)) return 0;
  return int(std::min(m, double(kLargestCount)));
}

// With a range of 0 to 256 over 512 pixels, 64 lands 128 pixels right of m_left. Values outside
// the range map outside the plot; an empty, reversed or infinite range maps everything to m_left.
int HistogramPlot::mMapX(double v) const {
  double span = m_maximum - m_minimum;
  if (!(span > 0) || !std::isfinite(span)) return m_left;
  return m_left + hist_pixel(std::round(m_width / span * (v - m_minimum)));
}

// With 200 pixels of height and a top count of 50, a count of 10 lands 40 pixels above m_bottom.
int HistogramPlot::mMapCount(double c) const {
  int m = mScaleCount();
  if (m <= 0) return m_bottom;
  return m_bottom + hist_pixel(std::round(double(m_height) / m * c));
}

void HistogramPlot::mDraw(vgc* g) {
  if (g) mDrawInRect(g, g->drawable_box);
}

void HistogramPlot::mDrawInRect(vgc* g, const Imgbox& rect) {
  if (!g) return;
  if (m_background_on) {
    vgi_set_color(g, m_background);
    vgi_fill_rect_r(g, rect);
  }
  m_height = rect.last.y - rect.first.y;
  m_width = rect.last.x - rect.first.x;
  m_left = rect.first.x;
  m_bottom = rect.first.y;
  // Both kinds of horizontal axis share one margin, so it is taken off once even when both are
  // shown.
  if (m_x_axis || m_log_x_axis) {
    m_bottom += kXAxisMargin;
    m_height -= kXAxisHeightLoss;
  }
  if (m_y_axis) {
    m_left += kYAxisMargin;
    m_width -= kYAxisWidthLoss;
  }
  // A rectangle too small for the margins shows just its background. The steps below rely on a
  // positive width and height.
  if (m_width <= 0 || m_height <= 0) return;
  mDrawBars(g);
  if (m_x_axis) mDrawXAxis(g);
  if (m_log_x_axis) mDrawLogXAxis(g);
  if (m_y_axis) mDrawYAxis(g);
  if (!m_markers.empty()) mDrawMarkers(g);
  if (!m_curves.empty()) mDrawCurves(g);
}

void HistogramPlot::mDrawBars(vgc* g) {
  int count = mCount();
  if (count <= 0 || mScaleCount() <= 0) return;
  vgi_set_color(g, kBarColour);
  vgi_set_line_style(g, 0);
  // Bar i is centred on m_minimum + i * d, and the first is cut at the minimum. For 10 values over
  // 0 to 10, bar 0 covers 0 to 0.5 and bar 3 covers 2.5 to 3.5.
  double d = (m_maximum - m_minimum) / count;
  for (int i = 0; i < count; ++i) {
    double c = value(i);
    // Written this way round so that not-a-number is skipped along with zero and negative counts.
    if (!(c > 0)) continue;
    double lo = std::max(m_minimum + i * d - d / 2, m_minimum);
    double hi = std::min(m_minimum + i * d + d / 2, m_maximum);
    vgi_fill_rect(g, mMapX(lo), m_bottom, mMapX(hi), mMapCount(std::min(c, double(kLargestCount))));
  }
}

// Walks outwards from 0 in both directions. A range of 0 to 256 takes step 100 and gives 0, 100
// and 200, then a second, negative zero that mDrawXAxis drops. The second loop's limit counts the
// ticks of both loops together.
std::vector<double> HistogramPlot::mXTickValues() const {
  std::vector<double> ticks;
  double span = m_maximum - m_minimum;
  double step = kHistSmallestStep;
  for (double s : kHistLinearSteps)
    if (span >= s) {
      step = s;
      break;
    }
  std::size_t limit = kMaxTicksPerWalk;
  // Multiples of the step, not a running sum, so that 0.1 steps land on
  // their labels.
  if (m_maximum >= 0)
    for (long k = 0; double(k) * step <= m_maximum && ticks.size() < limit; ++k) ticks.push_back(k * step);
  if (m_minimum <= 0)
    for (long k = 0; -double(k) * step >= m_minimum && ticks.size() < 2 * limit; ++k)
      ticks.push_back(-double(k) * step);
  return ticks;
}

// The position and the written value are separate because on the logarithmic axis they differ: 100
// is written at position 2.
void HistogramPlot::mDrawXTick(vgc* g, double at, double label) {
  int x = mMapX(at);
  vgi_text_centered(g, x, m_bottom - kXAxisMargin + kXLabelHeight, histogram_tick_label(label).c_str());
  if (m_vertical_grid) vgi_line(g, x, m_bottom, x, m_bottom + m_height);
}

void HistogramPlot::mDrawXAxis(vgc* g) {
  vgi_set_font(g, kAxisFont, 0, 0);
  vgi_set_line_style(g, kAxisLineStyle);
  vgi_set_color(g, kAxisColour);
  // Both walks start at 0: its label is written once, not as "0.0" over
  // "-0.0".
  bool zero = false;
  for (double t : mXTickValues()) {
    if (t == 0 && std::exchange(zero, true)) continue;
    mDrawXTick(g, t, t);
  }
}

// The axis holds base-10 logarithms, and the labels the plain values, index for index with the
// ticks. Negative positions stand for mirrored values: -2 is written at -0.301. A range of -1 to 1
// gives 1, 2, 3, 4, 5 and 10, then -2 to -10 likewise.
std::vector<double> HistogramPlot::mLogXTickValues(std::vector<double>* labels) const {
  std::vector<double> ticks;
  double top = std::pow(10.0, m_maximum);  // may be infinite: the limit ends the walk
  std::size_t limit = kMaxTicksPerWalk;
  auto walk = [&](double v, double sign) {
    std::size_t made = 0;
    for (double step = 1; v <= top && made < limit; v += step) {
      step = hist_fold_step(v, step);
      double at = sign * std::log10(v);
      // Counted before the range test, so values that are skipped also use up the limit.
      ++made;
      if (at < m_minimum || at > m_maximum) continue;
      ticks.push_back(at);
      if (labels) labels->push_back(sign * v);
    }
  };
  walk(1, 1);
  // Starts at 2 because the mirrored 1 would fall on position 0 again.
  walk(2, -1);
  return ticks;
}

void HistogramPlot::mDrawLogXAxis(vgc* g) {
  vgi_set_font(g, kAxisFont, 0, 0);
  vgi_set_line_style(g, kAxisLineStyle);
  vgi_set_color(g, kAxisColour);
  std::vector<double> labels;
  std::vector<double> ticks = mLogXTickValues(&labels);
  for (std::size_t i = 0; i < ticks.size(); ++i) mDrawXTick(g, ticks[i], labels[i]);
}

std::vector<int> HistogramPlot::mYTickValues() const {
  int m = mScaleCount();
  // The largest power of ten below the top count, up to 10000: 250 gives 0, 100 and 200, while
  // exactly 100 still steps by 10.
  int step = m > 10000 ? 10000 : m > 1000 ? 1000 : m > 100 ? 100 : m > 10 ? 10 : 1;
  std::vector<int> ticks;
  for (int v = 0; v <= m; v += step) ticks.push_back(v);
  return ticks;
}

void HistogramPlot::mDrawYAxis(vgc* g) {
  vgi_set_font(g, kAxisFont, 0, 0);
  vgi_set_line_style(g, kAxisLineStyle);
  vgi_set_color(g, kAxisColour);
  // Lowers each label by about half its height to centre it on its tick.
  int half = vgi_text_height(g, "0") / 2 + 1;
  for (int v : mYTickValues()) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    int y = mMapCount(v);
    vgi_text(g, m_left - kHistYLabelGap - vgi_text_width(g, text), y - half, text);
    if (m_horizontal_grid) vgi_line(g, m_left, y, m_left + m_width, y);
  }
}

void HistogramPlot::mDrawMarkers(vgc* g) {
  vgi_set_font(g, kAxisFont, 0, 0);
  int text_height = vgi_text_height(g, "0");
  int top = m_bottom + m_height;
  int legend_y = top - (text_height + kHistLegendGap);
  for (const HistogramMarker& m : m_markers) {
    vgi_set_color(g, m.colour);
    vgi_set_line_style(g, m.style);
    // A negative width draws no line, and a huge one cannot make the loops run far past the plot's
    // width.
    int width = std::clamp(m.width, 0, m_width + 1);
    // A width of 5 at pixel 100 covers 98 to 102.
    int x = mMapX(m.x) - width / 2;
    for (int k = 0; k < width; ++k) vgi_line(g, x + k, m_bottom, x + k, top);
    if (m.label.empty()) continue;
    for (int k = 0; k < width; ++k) vgi_line(g, m_left, legend_y - k, m_left + kHistLegendSample, legend_y - k);
    vgi_text(g, m_left + kHistLegendText, legend_y, m.label.c_str());
    // Legend entries stack downwards from the top; unlabelled markers take no place.
    legend_y -= text_height + kHistLegendSpacing;
  }
}

void HistogramPlot::mDrawCurves(vgc* g) {
  // Samples lie 4 pixels apart, so 5 pixels is the least width that gives the two points a line
  // needs.
  if (m_width <= kHistCurveMinWidth) return;
  double largest = mCount() > 0 ? mMaximum() : 0;
  if (!(largest > 0)) return;
  vgi_set_color(g, kCurveColour);
  vgi_set_line_style(g, 0);
  double span = m_maximum - m_minimum;
  int top = m_bottom + m_height;
  std::vector<Imgloc> points;
  for (const HistogramCurve& c : m_curves) {
    // A curve of no width has no shape to draw.
    if (!(c.width != 0) || !std::isfinite(c.width)) continue;
    points.clear();
    for (int o = 0; o < m_width; o += kHistCurveStep) {
      double x = m_minimum + span / m_width * o;
      // The height falls to 1/e, about 37 percent, at one width from the centre, so the width is
      // not a standard deviation. An amplitude equal to the largest count peaks at the top of the
      // plot.
      double t = (x - c.centre) / c.width;
      double h = double(m_height) / largest * c.amplitude * std::exp(-t * t);
      // Points beyond the plot are held one pixel outside it, so a tall curve runs along the edge.
      points.push_back({m_left + o, std::clamp(m_bottom + hist_pixel(h), m_bottom - 1, top + 1)});
    }
    if (points.size() >= 2) vgi_polyline_simple(g, int(points.size()), points.data());
  }
}
