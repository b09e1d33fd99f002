// "Volume Regression Curve Dialog": the standard curve of an image's
// volumes plotted over the adjusted volumes, with the Standards and the
// Unknowns on it, the equation and R-squared; the regression kind is
// switched at once in the volume report manager (Cancel puts it back), and
// the plot can be printed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "overlays/modal_panels.h"

class CVolumeReportManager;
class Gvrwin;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

// Element idents of the dialog.
enum : int32_t {
  RCD_PLOT_FRAME = 100,
  RCD_PLOT = 101,
  RCD_BUTTON_FRAME = 102,
  RCD_OK = 103,
  RCD_CANCEL = 104,
  RCD_PRINT = 105,
  RCD_METHOD_FRAME = 106,
  RCD_POINT_TO_POINT = 107,
  RCD_LINEAR = 108,
  RCD_CUBIC = 109,
  RCD_QUADRATIC = 110,
  RCD_LOGISTIC = 111,
  RCD_SPLINE = 112,
  RCD_DISPLAY_FRAME = 113,
  RCD_SHOW_NAME = 114,
};

// The samples of the curve, and the divisions of an axis.
constexpr int kRcdSamples = 480;
constexpr int kRcdTickDivisions = 5;
constexpr int kRcdPlotWidth = 600;
constexpr int kRcdPlotHeight = 645;

// The tick step of an axis over a range (in its units) and the spacing of
// the ticks in pixels at k pixels per sample. A range that is not finite
// and greater than 0 has no ticks (step and spacing 0).
struct RcdTicks {
  double step = 0;
  int spacing = 0;
};
RcdTicks rcd_ticks(double range, int pixels_per_sample);
// A tick's label: "%.0f" above 100, "%.1f" above 10, "%.2f" above 0, else
// "%f".
std::string rcd_tick_label(double value);

class CRegressionCurveDialog : public CModalPanel {
 public:
  // Takes the largest adjusted volume and the regression kind of the
  // manager and brings its results up to date.
  explicit CRegressionCurveDialog(CVolumeReportManager* manager);
  ~CRegressionCurveDialog() override;

  void mAfterCreate(pnl* panel) override;
  // Throws CTLException when the plot has no window.
  void mAfterOpen(pnl* panel) override;
  int mHandleEvent(pnl* panel) override;

  // The plot's layout for the context: margins, pixels per sample, the
  // sampled curve and the ticks.
  void mLayout(vgc* g);
  // The plot into the context; the screen gets its background first.
  void mDraw(vgc* g, bool screen);
  // Prints the plot; false when no job started.
  bool mPrint();

  // ---- the layout (for the drawing and its checks) ----
  int mBottomMargin() const { return m_bottom; }
  int mLeftMargin() const { return m_left; }
  int mPixelsPerSample() const { return m_pixelsPerSample; }
  double mMaxX() const { return m_maxX; }
  double mMaxY() const { return m_maxY; }
  const RcdTicks& mXTicks() const { return m_xTicks; }
  const RcdTicks& mYTicks() const { return m_yTicks; }
  const std::vector<double>& mSampleX() const { return m_xs; }
  // The curve's pixel heights, one per sample.
  const std::vector<double>& mSampleHeights() const { return m_heights; }
  // Where a marker of an adjusted volume and a concentration stands; on the
  // axis where the plot has no range.
  void mMarkerAt(double adjusted, double concentration, int* x, int* y) const;
  // The x range the plot covers (the largest adjusted volume at
  // construction); set for a range the image cannot give.
  void mSetMaxX(double x) { m_maxX = x; }
  Gvrwin* mPlotWindow() const { return m_plot; }

  static int mPlotHandler(PanelEvent* event, HandlerEntry* entry);

 private:
  void mChooseRegression(int32_t type);
  void mRedraw();
  void mDrawLegend(vgc* g);
  void mDrawMarkers(vgc* g);
  void mDrawTicks(vgc* g);

  CVolumeReportManager* m_manager;
  Gvrwin* m_plot = nullptr;
  std::vector<double> m_xs;
  std::vector<double> m_ys;
  std::vector<double> m_heights;
  int m_bottom = 0;
  int m_left = 0;
  double m_maxX = 0;
  double m_maxY = 0;
  uint8_t m_pixelsPerSample = 1;
  RcdTicks m_xTicks;
  RcdTicks m_yTicks;
  int32_t m_typeAtOpening;
  bool m_showNames = false;
};
