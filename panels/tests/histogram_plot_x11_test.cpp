// A histogram plot as a user sees it under a window manager: bars of a
// ratio distribution on a background, the log fold-change axis with its
// grid, the y axis, two labelled markers and a Gaussian curve.
#include <gtest/gtest.h>

#include <cmath>

#include "panels/histogram_plot.h"
#include "testing/panel_x11_fixture.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/windows/panel_event.h"

namespace {
int histx_draw(PanelEvent* e, HandlerEntry* h) {
  if ((e->type == PE_REDRAW || e->type == PE_EXPOSE) && e->gc)
    static_cast<HistogramPlot*>(h->owner)->mDraw(e->gc);
  return 0;
}
}  // namespace

TEST_F(X11Test, HistogramPlotOfRatiosWithLogAxisMarkersAndCurve) {
  GV_SKIP_WITHOUT_X11();
  Imgbox box{{100, 200}, {699, 599}};  // 600 x 400
  auto* w = new Gvrwin("Ratio histogram", &box, 0x1, 13);
  owned_.push_back(w);
  constexpr int kBins = 60;
  constexpr double kHalfRange = 1.2;  // log10 units: fold changes up to about 16
  CProfile counts(0, kBins - 1);
  for (int i = 0; i < kBins; ++i) {
    double x = -kHalfRange + i * 2 * kHalfRange / kBins;
    counts[i] = std::round(400 * std::exp(-(x / 0.3) * (x / 0.3)));
  }
  HistogramPlot plot(counts, -kHalfRange, kHalfRange);
  plot.mSetBackgroundColour(TAG_FIXED_WHITE);
  plot.mShowLogXAxis(true);
  plot.mShowYAxis(true);
  plot.mAddMarker(std::log10(2.0), TAG_FIXED_RED, 0, 2, "2-fold up");
  plot.mAddMarker(-std::log10(2.0), TAG_FIXED_BLUE, 1, 1, "2-fold down");
  plot.m_curves.push_back({0, 0.3f, 400});
  w->mAddDrawHandler(histx_draw, &plot, 0);
  w->mRedrawHandlers();
  serve(800);
  plat::Surface s = screenshot("histogram_plot");
  EXPECT_GT(s.width(), 0);
}
