/*
 * Shows the regression curve of a volume report with its standards and unknowns in a modal panel,
 * switches the regression kind and prints the plot. Drawing has two stages: mLayout works out
 * margins, scale, curve heights and ticks for one graphics context and keeps them in members, and
 * mDraw with its helpers reads them. A redraw event runs both stages, an expose event only the
 * second, so a layout has to exist before mDraw is called. mPrint runs the same stages on the
 * printer's context.
 */
#include "overlays/volumes/regression_curve_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "numerics/standard_curve.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report_manager.h"
#include "reports/printers.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kRcdTitle = "Volume Regression Curve Dialog";
constexpr const char* kRcdJobName = "Volume Regression Curve";
constexpr const char* kRcdPrinted = "Volume Regression Curve Printed";
constexpr const char* kRcdXName = "Vol";
constexpr const char* kRcdYName = "Conc";
constexpr int kRcdEquationChars = 256;

// Description types of the elements.
constexpr int32_t kRcdTypeFrame = 1;
constexpr int32_t kRcdTypeTitledFrame = 5;
constexpr int32_t kRcdTypeToggle = 22;
constexpr int32_t kRcdTypePush = 25;
constexpr int32_t kRcdTypeRadio = 28;
constexpr int32_t kRcdTypeGraphics = PDT_GRAPHICS_FRAME;
constexpr int32_t kRcdNextRow = -1;
constexpr int32_t kRcdSameRow = -2;
constexpr int32_t kRcdMethodRadioGroup = 1;

// Colours of the plot.
constexpr int kRcdBackground = 219;
constexpr int kRcdInk = 201;
constexpr int kRcdPlotBackground = 201;
constexpr int kRcdStandardColour = 221;
constexpr int kRcdUnknownColour = 224;
// Fonts of the plot.
constexpr int kRcdTitleFont = 1;
constexpr int kRcdAxisFont = 21;
constexpr int kRcdTickFont = 16;
constexpr int kRcdMarkerFont = 0;
// The bottom margin in lines of the title font, the left one in digits of
// the tick font.
constexpr int kRcdBottomLines = 6;
constexpr int kRcdLeftDigits = 10;
// The axes reach this far past the plot.
constexpr int kRcdAxisOverhang = 10;
constexpr int kRcdAxisTextGap = 5;
// Tick marks are this many samples long; a tick label lowered a line
// when it would reach further left of the previous tick.
constexpr int kRcdTickLengthSamples = 3;
constexpr int kRcdLabelOverlap = 10;
constexpr double kRcdTickLabelDrop = 0.9;
constexpr int kRcdYLabelGap = 5;
constexpr int kRcdYLabelDrop = 10;
// Markers are this many samples in half-size.
constexpr int kRcdMarkerSamples = 3;
constexpr int kRcdNameGap = 2;
// The legend under the x axis.
constexpr int kRcdLegendX = 5;
constexpr int kRcdLegendGap = 10;
constexpr double kRcdLegendDrop = 2.5;
constexpr double kRcdLegendLine = 1.1;
constexpr double kRcdRSquaredLine = 3.2;

// The regression buttons and the manager's kinds they stand for.
struct RcdMethodButton {
  int32_t ident;
  int32_t type;
};
// Read in both directions: mAfterCreate looks up the button of the current kind, mHandleEvent the
// kind of the pressed button. A new kind needs a row here as well as an element in rcd_rows.
constexpr RcdMethodButton kRcdMethods[] = {
    {RCD_POINT_TO_POINT, CStandard::ePointToPoint}, {RCD_LINEAR, CStandard::eLinear},
    {RCD_CUBIC, CStandard::eCubic},                 {RCD_QUADRATIC, CStandard::eQuadratic},
    {RCD_LOGISTIC, CStandard::eLogistic},           {RCD_SPLINE, CStandard::eCubicSpline},
};

class RcdDescRows : public ModalDescRows {
 public:
  void element(int32_t ident, int32_t type, int32_t row, int32_t parent = 0, const char* text = nullptr) {
    ModalDescRows::element(ident, type, row);
    if (parent) same(PD_PARENT, parent);
    if (text) same(PD_TEXT, 0, text);
  }
};

std::vector<panel_desc_row> rcd_rows() {
  RcdDescRows d;
  d.element(RCD_PLOT_FRAME, kRcdTypeTitledFrame, kRcdNextRow, 0, "Regression Curve Plot");
  d.element(RCD_PLOT, kRcdTypeGraphics, kRcdNextRow, RCD_PLOT_FRAME);
  d.same(PD_GRAPHICS_WIDTH, kRcdPlotWidth);
  d.same(PD_GRAPHICS_HEIGHT, kRcdPlotHeight);
  d.same(PD_COLOR_FIRST, kRcdPlotBackground);
  d.element(RCD_BUTTON_FRAME, kRcdTypeFrame, kRcdSameRow);
  d.element(RCD_DISPLAY_FRAME, kRcdTypeTitledFrame, kRcdNextRow, RCD_BUTTON_FRAME, "Display Options");
  d.element(RCD_SHOW_NAME, kRcdTypeToggle, kRcdNextRow, RCD_DISPLAY_FRAME, "Show Name");
  d.element(RCD_METHOD_FRAME, kRcdTypeTitledFrame, kRcdNextRow, RCD_BUTTON_FRAME, "Regression method");
  d.element(RCD_POINT_TO_POINT, kRcdTypeRadio, kRcdNextRow, RCD_METHOD_FRAME, "Point To Point");
  d.element(RCD_LINEAR, kRcdTypeRadio, kRcdNextRow, RCD_METHOD_FRAME, "Linear");
  d.element(RCD_CUBIC, kRcdTypeRadio, kRcdNextRow, RCD_METHOD_FRAME, "Cubic");
  d.element(RCD_QUADRATIC, kRcdTypeRadio, kRcdNextRow, RCD_METHOD_FRAME, "Quadratic");
  d.element(RCD_LOGISTIC, kRcdTypeRadio, kRcdNextRow, RCD_METHOD_FRAME, "Logistic");
  d.element(RCD_SPLINE, kRcdTypeRadio, kRcdNextRow, RCD_METHOD_FRAME, "Spline");
  d.element(RCD_OK, kRcdTypePush, kRcdNextRow, RCD_BUTTON_FRAME, "OK");
  d.element(RCD_CANCEL, kRcdTypePush, kRcdNextRow, RCD_BUTTON_FRAME, "Cancel");
  d.element(RCD_PRINT, kRcdTypePush, kRcdNextRow, RCD_BUTTON_FRAME, "Print...");
  return d.end();
}

// g_rcd_desc keeps a bare pointer into this vector, so the vector is defined first (globals of one
// source file are initialised in order) and must not grow afterwards.
std::vector<panel_desc_row> g_rcd_rows = rcd_rows();
panel_desc g_rcd_desc{g_rcd_rows.data(), static_cast<int32_t>(g_rcd_rows.size())};

bool rcd_finite_positive(double v) { return std::isfinite(v) && v > 0; }

// Leaves the font selected in the context; mDrawLegend relies on that.
int rcd_text_height(vgc* g, int font) {
  vgi_select_font(g, font, 0);
  return g->font.height;
}

void rcd_plus_sign(vgc* g, int x, int y, int half) {
  vgi_line(g, x - half, y, x + half, y);
  vgi_line(g, x, y - half, x, y + half);
}

void rcd_up_triangle(vgc* g, int x, int y, int half) {
  const Imgloc points[] = {{x - half, y - half}, {x + half, y - half}, {x, y + half}, {x - half, y - half}};
  vgi_polyline(g, int(std::size(points)), points);
}

// A pixel coordinate, held where an int and the drawing stay sound.
constexpr double kRcdPixelLimit = 1 << 20;
// The negated comparison also catches NaN, which lands on the lower limit; converting NaN or a
// huge double to int would be undefined. Floor takes -2.3 to -3.
int rcd_pixel(double v) {
  if (!(v > -kRcdPixelLimit)) return int(-kRcdPixelLimit);
  return int(std::floor(std::min(v, kRcdPixelLimit)));
}

}  // namespace

RcdTicks rcd_ticks(double range, int pixels_per_sample) {
  RcdTicks t;
  // The range is brought into (1, 10] by powers of ten; one that is not
  // finite and positive would never get there.
  if (!rcd_finite_positive(range)) return t;
  // The first loop brings f below 1, the second lifts it just above 1, so an exact power of ten
  // ends at 10 and not at 1: a range of 100 gives f = 10 and e = 1.
  double f = range;
  int e = 0;
  while (f >= 1) {
    f /= 10;
    ++e;
  }
  while (f <= 1) {
    f *= 10;
    --e;
  }
  // Cutting f to its leading digit gives round steps. A range of 480 has f = 4.8 and e = 2, so the
  // step is 100 * 4 / 5 = 80.
  t.step = std::pow(10.0, e) * std::trunc(f) / kRcdTickDivisions;
  const double per_sample = range / (kRcdSamples - 1);
  // Rounded to whole samples: for the range of 480, a step of 80 is 79.8 samples, taken as 80, and
  // at 2 pixels per sample the ticks stand 160 pixels apart.
  t.spacing = pixels_per_sample * int(t.step / per_sample + 0.5);
  return t;
}

std::string rcd_tick_label(double value) {
  // The limits themselves take the finer format: 100 gives "100.0" and 10 gives "10.00", while 250
  // gives "250".
  const char* format = value > 100 ? "%.0f" : value > 10 ? "%.1f" : value > 0 ? "%.2f" : "%f";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The sample vectors get their full size here because mLayout writes into them by pointer and
// index and does not resize them.
CRegressionCurveDialog::CRegressionCurveDialog(CVolumeReportManager* manager)
    : CModalPanel(&g_rcd_desc, kPlacementModeOwn),
      m_manager(manager),
      m_xs(kRcdSamples, 0.0),
      m_ys(kRcdSamples, 0.0),
      m_heights(kRcdSamples, 0.0) {
  if (!manager) throw CTLException("CRegressionCurveDialog: no volume report manager");
  m_maxX = manager->mMaxAdjustedVolume();
  m_typeAtOpening = manager->mRegressionType();
  manager->mRecompute();
}

CRegressionCurveDialog::~CRegressionCurveDialog() {
  // The handler entry carries this object as its owner, so it must go first. After PE_REMOVED
  // m_plot is null and nothing is left to remove.
  if (m_plot) gvrwin_remove_draw_handler(m_plot, &CRegressionCurveDialog::mPlotHandler, this);
}

void CRegressionCurveDialog::mAfterCreate(pnl* panel) {
  panel->default_ident = RCD_OK;
  panel_set_title(panel, kRcdTitle);
  for (const RcdMethodButton& m : kRcdMethods)
    if (pel* e = pnl_find(panel, m.ident)) e->radio_group = kRcdMethodRadioGroup;
  for (const RcdMethodButton& m : kRcdMethods)
    if (m.type == m_manager->mRegressionType()) panel_set_element_on(panel, m.ident, true, false, true);
}

void CRegressionCurveDialog::mAfterOpen(pnl* panel) {
  pel* plot = pnl_find(panel, RCD_PLOT);
  m_plot = plot ? plot->embedded : nullptr;
  if (!m_plot || !m_plot->gc) throw CTLException("The regression curve plot has no window.");
  // The handler goes in before the first mRedraw, so that this redraw already reaches mLayout;
  // until then the margins are 0.
  gvrwin_add_draw_handler(m_plot, &CRegressionCurveDialog::mPlotHandler, this, 0);
  mRedraw();
}

int CRegressionCurveDialog::mPlotHandler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry) return HANDLER_GO_ON;
  auto* self = static_cast<CRegressionCurveDialog*>(entry->owner);
  // Handled before the check for a context, as forgetting the window needs none. A null m_plot
  // keeps mRedraw and the destructor from using the window afterwards.
  if (event->type == PE_REMOVED) {
    self->m_plot = nullptr;
    return HANDLER_GO_ON;
  }
  if (!event->gc) return HANDLER_GO_ON;
  const bool screen = event->gc->kind == VGC_WINDOW || event->gc->kind == VGC_WINDOW_RGB;
  if (event->type == PE_REDRAW) {
    self->mLayout(event->gc);
    self->mDraw(event->gc, screen);
  } else if (event->type == PE_EXPOSE) {
    self->mDraw(event->gc, screen);
  }
  return HANDLER_GO_ON;
}

void CRegressionCurveDialog::mRedraw() {
  if (m_plot) skel_redraw_all(m_plot);
}

void CRegressionCurveDialog::mChooseRegression(int32_t type) {
  m_manager->mSetRegressionType(type, true);
  mRedraw();
}

// Returns 1 when it has closed the panel, otherwise 0, also after a handled button that leaves it
// open.
int CRegressionCurveDialog::mHandleEvent(pnl* panel) {
  const ControlEvent& e = panel->frames[0];
  if (e.kind == CE_QUIT) {
    panel_close(panel);
    return 1;
  }
  if (e.kind != CE_ACTION) return 0;
  switch (e.ident) {
    case RCD_OK: panel_close(panel); return 1;
    case RCD_CANCEL:
      m_manager->mSetRegressionType(m_typeAtOpening, true);
      panel_close(panel);
      return 1;
    case RCD_PRINT: mPrint(); return 0;
    case RCD_SHOW_NAME:
      m_showNames = !m_showNames;
      mRedraw();
      return 0;
    default: break;
  }
  for (const RcdMethodButton& m : kRcdMethods)
    if (e.ident == m.ident) mChooseRegression(m.type);
  return 0;
}

void CRegressionCurveDialog::mLayout(vgc* g) {
  m_bottom = kRcdBottomLines * rcd_text_height(g, kRcdTitleFont);
  vgi_select_font(g, kRcdTickFont, 0);
  m_left = kRcdLeftDigits * vgi_text_width(g, "9");
  // The plot is square, so the tighter direction decides: the width right of the left margin, or
  // the height above the bottom margin less one line of the tick font, still selected here.
  const int room = std::min(g->drawable_box.last.x - m_left, g->drawable_box.last.y - g->font.height - m_bottom);
  // Room for 1000 pixels gives 1000 / 480 = 2 per sample and a plot 960 wide. Below 480 the
  // quotient is 0 and is raised to 1, since a scale of 0 would put the whole plot on one point.
  m_pixelsPerSample = uint8_t(std::max(room, 0) / kRcdSamples);
  if (m_pixelsPerSample == 0) m_pixelsPerSample = 1;

  double smallest = 0, largest = 0;
  const CInterpolate* curve = m_manager->mInterpolation();
  if (curve) {
    curve->mSampleCurve(m_xs.data(), m_ys.data(), kRcdSamples, 0, m_maxX, smallest, largest);
  } else {
    // Without a curve the x values still run evenly from 0 to m_maxX, because the x ticks are
    // taken from the last of them.
    for (int i = 0; i < kRcdSamples; ++i) m_xs[size_t(i)] = m_maxX * i / (kRcdSamples - 1);
    std::fill(m_ys.begin(), m_ys.end(), 0.0);
  }
  m_maxY = largest;
  // Standards above the curve widen the y range, so that their markers stay within the plot.
  for (CVolumeOverlay* v : m_manager->mStandards()) m_maxY = std::max(m_maxY, v->mGetConcentration());

  const int k = m_pixelsPerSample;
  m_xTicks = rcd_ticks(m_xs[kRcdSamples - 1], k);
  m_yTicks = rcd_ticks(m_maxY, k);
  // Without a y range every height stands on the axis.
  const double per_step = m_maxY / kRcdSamples;
  for (int i = 0; i < kRcdSamples; ++i)
    m_heights[size_t(i)] = rcd_finite_positive(m_maxY) ? m_bottom + k * (m_ys[size_t(i)] / per_step) : m_bottom;
}

// With m_maxX = 1000 and k = 1 an adjusted volume of 250 stands 250 * 480 / 1000 = 120 pixels
// right of the left margin. Both pointers must be valid.
void CRegressionCurveDialog::mMarkerAt(double adjusted, double concentration, int* x, int* y) const {
  const int k = m_pixelsPerSample;
  const double span = double(k) * kRcdSamples;
  *x = rcd_finite_positive(m_maxX) ? rcd_pixel(m_left + adjusted * span / m_maxX) : m_left;
  *y = rcd_finite_positive(m_maxY) ? rcd_pixel(m_bottom + k * (concentration / (m_maxY / kRcdSamples))) : m_bottom;
}

void CRegressionCurveDialog::mDrawTicks(vgc* g) {
  const int k = m_pixelsPerSample;
  const int span = k * kRcdSamples;
  vgi_select_font(g, kRcdTickFont, 0);
  const int h = g->font.height;
  // A spacing of 0 means no ticks, and the loop would never advance with it. The first tick is one
  // step from the origin, so the corner has none.
  if (m_xTicks.spacing > 0) {
    double value = m_xTicks.step;
    int previous = m_left;
    bool lowered = false;
    for (int x = m_left + m_xTicks.spacing; x < m_left + span; x += m_xTicks.spacing, value += m_xTicks.step) {
      vgi_line(g, x, m_bottom - kRcdTickLengthSamples * k, x, m_bottom);
      const std::string label = rcd_tick_label(value);
      const int left = x - vgi_text_width(g, label.c_str());
      // Labels end at their tick. With ticks 80 pixels apart, a label 95 wide starts 15 left of
      // the previous tick, more than the 10 allowed, and drops a line; the next stays up, so long
      // labels alternate.
      const bool lower = left < previous - kRcdLabelOverlap && !lowered;
      const int y = int(m_bottom - kRcdTickLabelDrop * h) - (lower ? h : 0);
      vgi_text(g, left, y, label.c_str());
      previous = x;
      lowered = lower;
    }
  }
  if (m_yTicks.spacing > 0) {
    double value = m_yTicks.step;
    for (int y = m_bottom + m_yTicks.spacing; y < m_bottom + span; y += m_yTicks.spacing, value += m_yTicks.step) {
      vgi_line(g, m_left - kRcdTickLengthSamples * k, y, m_left, y);
      const std::string label = rcd_tick_label(value);
      vgi_text(g, m_left - kRcdYLabelGap - vgi_text_width(g, label.c_str()), y - kRcdYLabelDrop, label.c_str());
    }
  }
}

void CRegressionCurveDialog::mDrawLegend(vgc* g) {
  const int k = m_pixelsPerSample;
  const int y0 = int(m_bottom - kRcdLegendDrop * rcd_text_height(g, kRcdTickFont));
  // This has to be the last height taken: it leaves the title font selected, and the legend text
  // below is measured and drawn in it.
  const double line = kRcdLegendLine * rcd_text_height(g, kRcdTitleFont);
  const int half = kRcdMarkerSamples * k;
  vgi_set_color(g, kRcdStandardColour);
  rcd_plus_sign(g, kRcdLegendX + half, y0, half);
  const char* standards = " Standards";
  int x = kRcdLegendX + 2 * half;
  vgi_text(g, x, y0, standards);
  x += vgi_text_width(g, standards) + kRcdLegendGap;
  vgi_set_color(g, kRcdUnknownColour);
  rcd_up_triangle(g, x + half, y0, half);
  vgi_text(g, x + 2 * half, y0, " Unknowns");
  vgi_set_color(g, kRcdInk);
  vgi_text(g, kRcdLegendX, int(y0 - line), "Regression Equation :");
  const CInterpolate* curve = m_manager->mInterpolation();
  char equation[kRcdEquationChars + 1] = "";
  if (curve) curve->mEquationText(kRcdXName, kRcdYName, equation, int(sizeof equation));
  vgi_text(g, kRcdLegendX, int(y0 - 2 * line), equation);
  const CRegression* regression = curve ? curve->mRegression() : nullptr;
  // -1 stands for no R-squared. The line is left out for any negative value, and for NaN, which
  // fails the comparison as well.
  const double r_squared = regression ? regression->mGoodnessOfFit() : -1;
  if (r_squared >= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "R-Squared = %f", r_squared);
    vgi_text(g, kRcdLegendX, int(y0 - kRcdRSquaredLine * line), text);
  }
}

void CRegressionCurveDialog::mDrawMarkers(vgc* g) {
  const int half = kRcdMarkerSamples * m_pixelsPerSample;
  vgi_select_font(g, kRcdMarkerFont, 0);
  const auto name = [&](CVolumeOverlay* v, int x, int y) {
    if (m_showNames) vgi_text(g, x + half + kRcdNameGap, y - half - kRcdNameGap, v->mGetLabel().c_str());
  };
  vgi_set_color(g, kRcdStandardColour);
  for (CVolumeOverlay* v : m_manager->mStandards()) {
    int x = 0, y = 0;
    mMarkerAt(v->mGetAdjustedVolume(), v->mGetConcentration(), &x, &y);
    rcd_plus_sign(g, x, y, half);
    name(v, x, y);
  }
  vgi_set_color(g, kRcdUnknownColour);
  for (CVolumeOverlay* v : m_manager->mUnknowns()) {
    const double concentration = v->mGetConcentration();
    // A negative concentration means that the volume has none, so there is no height to draw it
    // at.
    if (concentration < 0) continue;
    int x = 0, y = 0;
    mMarkerAt(v->mGetAdjustedVolume(), concentration, &x, &y);
    rcd_up_triangle(g, x, y, half);
    name(v, x, y);
  }
  vgi_set_color(g, kRcdInk);
}

void CRegressionCurveDialog::mDraw(vgc* g, bool screen) {
  if (!g) return;
  const int k = m_pixelsPerSample;
  const int span = k * kRcdSamples;
  if (screen) {
    vgi_set_color(g, kRcdBackground);
    vgi_fill_rect_r(g, g->drawable_box);
  }
  vgi_set_color(g, kRcdInk);

  vgi_select_font(g, kRcdTitleFont, 0);
  const std::string name = m_manager->mItem() ? m_manager->mItem()->mDisplayName() : std::string();
  char title[320];
  std::snprintf(title, sizeof title, "Gel name : %s", name.c_str());
  const int width = g->drawable_box.last.x - g->drawable_box.first.x + 1;
  // Centred by an estimate, the length times the width of an A: 30 characters at 9 pixels in a
  // width of 600 start at (600 - 270) / 2 = 165.
  const int title_x = (width - int(std::strlen(title)) * vgi_text_width(g, "A")) / 2;
  vgi_text(g, title_x, span + m_bottom + kRcdAxisOverhang, title);

  vgi_line(g, m_left, m_bottom, m_left, span + m_bottom + kRcdAxisOverhang);
  vgi_line(g, m_left, m_bottom, span + m_left + kRcdAxisOverhang, m_bottom);

  vgi_select_font(g, kRcdAxisFont, 0);
  vgi_text(g, m_left + kRcdAxisTextGap, span + m_bottom - g->font.height + kRcdAxisOverhang, "Concentration");
  const char* x_title = "Adjusted Volume";
  vgi_text(g, span + m_left + kRcdAxisTextGap - vgi_text_width(g, x_title), m_bottom + kRcdAxisTextGap, x_title);

  mDrawTicks(g);

  const CInterpolate* curve = m_manager->mInterpolation();
  if (curve && curve->mIsFitted()) {
    // Joins neighbouring samples in 479 segments. Heights below the axis, and NaN by way of
    // rcd_pixel, are raised to the bottom margin, which keeps the curve out of the tick labels and
    // legend.
    for (int i = 1; i < kRcdSamples; ++i)
      vgi_line(g, m_left + k * (i - 1), std::max(m_bottom, rcd_pixel(m_heights[size_t(i - 1)])), m_left + k * i,
               std::max(m_bottom, rcd_pixel(m_heights[size_t(i)])));
  }
  mDrawLegend(g);
  mDrawMarkers(g);
}

bool CRegressionCurveDialog::mPrint() {
  CPrinter printer;
  PrintJobSpec request;
  request.window = m_plot;
  request.job_name = kRcdJobName;
  vgc* g = printer.mBeginJob(request);
  // Leaves before the busy cursor is set, so that setting and popping it stay paired.
  if (!g) return false;
  vgi_busy_cursor();
  // Overwrites the window's margins, scale and ticks with the printer's; the mRedraw at the end
  // has the window laid out again.
  mLayout(g);
  mDraw(g, false);
  vgi_pop_cursor();
  PrintJobLogEntry entry;
  entry.item = m_manager->mItem();
  entry.title = kRcdPrinted;
  printer.mReportPrintJob(entry);
  printer.mEndJob();
  mRedraw();
  return true;
}
