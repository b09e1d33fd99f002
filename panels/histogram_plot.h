// A histogram of counts drawn into a graphics context: one bar per value over
// an x range, optional background, linear or logarithmic (fold-change) x
// axis, y axis, grid lines, labelled vertical markers with a legend and
// Gaussian curves over the bars. y counts upwards from the bottom of the
// drawable area.
#pragma once
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "numerics/profile.h"

struct vgc;

struct HistogramMarker {
  double x;
  int colour;  // colour tag
  int style;   // line style
  int width;   // pixels
  std::string label;
};

struct HistogramCurve {
  float centre, width, amplitude;
};

class HistogramPlot : public CProfile {
 public:
  static constexpr int kBarColour = 201;
  static constexpr int kAxisColour = 216;
  static constexpr int kCurveColour = 221;
  static constexpr int kAxisFont = 0;
  static constexpr int kAxisLineStyle = 2;
  static constexpr int kXAxisMargin = 20;     // bottom margin under an x axis
  static constexpr int kXAxisHeightLoss = 30;
  static constexpr int kYAxisMargin = 30;     // left margin beside a y axis
  static constexpr int kYAxisWidthLoss = 40;
  static constexpr int kXLabelHeight = 5;
  static constexpr int kLargestCount = 65535;  // the scale's count is 16 bits
  // More ticks than a screen has pixel columns cannot be told apart; the
  // limit ends the tick walks of huge ranges and log maxima.
  static constexpr std::size_t kMaxTicksPerWalk = 4096;

  // Values 0 .. count - 1 of the copy are the bars. Equal ends make the range
  // 0 .. count.
  HistogramPlot(const CProfile& profile, double minimum, double maximum);
  ~HistogramPlot() override;

  void mSetBackgroundColour(int tag);
  void mShowXAxis(bool grid);
  void mShowLogXAxis(bool grid);
  void mShowYAxis(bool grid);
  void mAddMarker(double x, int colour, int style, int width, const char* label);

  void mDraw(vgc* g);
  void mDrawInRect(vgc* g, const Imgbox& rect);

  double mRangeMinimum() const { return m_minimum; }
  double mRangeMaximum() const { return m_maximum; }
  // The count the bars and the y axis scale to: the largest value as a
  // 16-bit count (0 for an empty or all-zero profile).
  int mScaleCount() const;
  // Tick values of the axes, in drawing order.
  std::vector<double> mXTickValues() const;
  std::vector<double> mLogXTickValues(std::vector<double>* labels) const;
  std::vector<int> mYTickValues() const;
  // The plot area of the last draw (pixels of the context).
  int mLeft() const { return m_left; }
  int mBottom() const { return m_bottom; }
  int mWidth() const { return m_width; }
  int mHeight() const { return m_height; }
  int mMapX(double v) const;
  int mMapCount(double c) const;

  std::vector<HistogramMarker> m_markers;
  std::vector<HistogramCurve> m_curves;  // filled by the owner

 private:
  double value(int i) const { return (*this)[mFirst() + i]; }
  void mDrawBars(vgc* g);
  void mDrawXAxis(vgc* g);
  void mDrawXTick(vgc* g, double at, double label);
  void mDrawLogXAxis(vgc* g);
  void mDrawYAxis(vgc* g);
  void mDrawMarkers(vgc* g);
  void mDrawCurves(vgc* g);

  double m_minimum = 0, m_maximum = 0;
  int m_background = kBarColour;
  bool m_background_on = false;
  bool m_x_axis = false, m_log_x_axis = false, m_vertical_grid = false;
  bool m_y_axis = false, m_horizontal_grid = false;
  int m_left = 0, m_bottom = 0, m_width = 0, m_height = 0;
};

// "%.1f" for magnitudes up to 10, else "%.0f".
std::string histogram_tick_label(double value);
