/*
 * Builds and draws the bar graphs of one spot: a plot for each table row, and in it a bar for each
 * cell of the operands still present. Construction collects texts and bars, and with a graphics
 * context also measures them in the page's font. Positions are nested, bars relative to their plot
 * and plots relative to the graph, so mSetPosition moves everything without a new layout. Drawing
 * adds the offsets up, with y growing upwards, and needs the layout to have been made. Outside
 * grid mode a leader line joins the graph to its spot.
 */
#include "quantities/quan_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "quantities/quan_graph_page.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

// Unit width and height in pixels.
constexpr int kUx = 1, kUy = 1;
// Text slots of a plot.
enum : int { TEXT_EXPERIMENT = 0, TEXT_SPOT = 1, TEXT_MAX = 2, TEXT_QUAN_UNITS = 3, TEXT_NORM_UNITS = 4 };
// Bar widths for the settings 0, 1 and 2, per-gel and averaged.
constexpr int kBarWidths[3][2] = {{1, 3}, {3, 5}, {5, 7}};
constexpr int kDefaultPitch = 3;
// Heights in text lines: the bar area is five lines high.
constexpr double kBarAreaLines = 5.0;
constexpr double kMarginOfLine = 0.2;
// Below the largest 32-bit int, 2147483647, by enough that adding a plot's window position to a
// clamped top does not overflow.
constexpr double kTopLimit = 1e9;

std::string cut(const std::string& text, std::size_t max) { return text.size() > max ? text.substr(0, max) : text; }

int text_height(const vgc* g) { return g->font.height; }

}  // namespace

// A setting outside 0 to 2 counts as 1, giving 3 pixels per gel or 5 averaged. The widths are odd,
// so width / 2 pixels on either side centre the bar on its x.
int quan_graph_bar_width(int setting, bool averaged) {
  if (setting < 0 || setting > 2) setting = 1;
  return kBarWidths[setting][averaged ? 1 : 0];
}

// The maximum cell itself lands on base + fullScale and other cells in proportion. The test is
// written as !(m > 0) so that a NaN maximum also returns base, like zero or a negative one.
int quan_graph_bar_top(const SpotQuanCell& cell, const SpotQuanCell& maximum, bool averaged, int fullScale,
                       int base) {
  double b = cell.m_value, m = maximum.m_value;
  if (averaged) {
    // An averaged bar reaches up to its mean plus the variation, so both sides are raised by their
    // percentage: 100 with a cv of 20 counts as 120.
    b *= 1.0 + cell.m_cv * 0.01;
    m *= 1.0 + maximum.m_cv * 0.01;
  }
  // Without a positive maximum there is nothing to scale by.
  if (!(m > 0) || !std::isfinite(b) || !std::isfinite(m)) return base;
  // With b 120, m 200, fullScale 58 and base 17 this is 34.8 + 17 = 51.8, which the conversion
  // cuts to 51.
  const double top = b / m * fullScale + base;
  // Kept within int's range so that the conversion is defined.
  if (!std::isfinite(top)) return base;
  return int(std::clamp(top, -kTopLimit, kTopLimit));
}

bool quan_graph_printing(const vgc* g) { return g && (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB); }

// Image and window pixels have no direct relation; real coordinates are the step between them. The
// image position is first rounded to a whole pixel, halves away from zero, so 10.5 becomes 11.
Imgloc quan_graph_image_to_window(const vgc* g, float x, float y) {
  const Crdloc real = crd_pixel_to_real(Imgloc{int32_t(std::lround(x)), int32_t(std::lround(y))}, g->view.image);
  return crd_real_to_pixel(real, g->view.window);
}

// ---- bars ----

QuanGraphBar::QuanGraphBar(const QuanGraphPage* page, const SpotQuanTable* table, int row, int column, int item)
    : m_row(row), m_column(column), m_item(item), m_page(page), m_table(table) {
  if (!page || !table) throw CTLException();
  m_averaged = table->m_avgMode == SQ_AVERAGE_OPERANDS;
  // Fixed when the bar is made, so a changed width setting on the page shows only in bars built
  // afterwards.
  m_width = quan_graph_bar_width(page->m_barWidth, m_averaged);
}

// The order of the cases matters. An unmatched gel gets the missing tick even if it is also
// saturated, and a saturated average is filled with the pattern and gets no variation marks.
void QuanGraphBar::mDraw(vgc* g, const Imgloc& origin) const {
  const SpotQuanCell cell = m_table->mGetCell(m_row, m_column, m_item);
  const int x = origin.x + m_x, base = origin.y + m_base, top = origin.y + m_top;
  const int half = kUx * (m_width / 2);
  const vgc_color saved = vgi_set_color(g, m_table->mOperandColorIndex(m_column));
  auto missing = [&] { vgi_line(g, x, base - kQgMissingTickBottom * kUy, x, base - kQgMissingTickTop * kUy); };
  if (cell.m_unmatched && !m_averaged) {
    missing();
  } else if (cell.m_saturated) {
    vgi_fill_pattern(g, VGC_FILL_PATTERN);
    vgi_fill_rect(g, x - half, base, x + half, top);
    // Back to solid at once, or later fills with this context would be patterned too.
    vgi_fill_pattern(g, VGC_FILL_SOLID);
  } else if (!m_averaged) {
    vgi_fill_rect(g, x - half, base, x + half, top);
  } else if (cell.m_valueCount > 0) {
    vgi_fill_rect(g, x - half, base, x + half, top);
    const double e = cell.m_cv;
    const double h = top - base + 1;
    // Undoes the raise made in quan_graph_bar_top to find the mean's height. With base 17, top 66
    // and a cv of 25, h is 50 and v is 40, so the lower cap y1 is 47 and the mean y2 is 57.
    const double v = h / (1 + e * 0.01);
    const int y1 = int(base + v * (1 - e * 0.01)), y2 = int(base + v);
    // The variation lines are in the paper colour to stand out against the filled bar; the ink
    // line marks the mean.
    vgi_set_color(g, QG_TAG_PAPER);
    vgi_line(g, x - kUx, y1, x + kUx, y1);
    vgi_line(g, x - kUx, top, x + kUx, top);
    vgi_line(g, x, y1, x, top);
    vgi_set_color(g, QG_TAG_INK);
    vgi_line(g, x - kUx, y2, x + kUx, y2);
  } else {
    missing();
  }
  vgi_restore_color(g, saved);
}

// ---- plots ----

QuanGraphPlot::QuanGraphPlot(const QuanSpotGraph& graph, int row)
    : m_row(row), m_page(graph.m_page), m_table(graph.m_table) {
  const uint32_t flags = m_page->m_flags;
  if (flags & QGP_FLAG_EXPERIMENT_NAMES) m_experimentText = cut(m_table->mExperimentText(row), kQgExperimentTextMax);
  m_spotText = cut((flags & QGP_FLAG_DSN_LABELS) ? m_table->mDsnText(row) : m_table->mSspText(row), kQgShortTextMax);
  m_quanUnitsText = cut(m_table->mQuanUnitsText(row), kQgShortTextMax);
  m_normUnitsText = cut(m_table->mNormUnitsText(row), kQgShortTextMax);
  for (int c = 0; c < m_table->mGetOperandCount(); ++c) {
    // An operand that went away since the table was filled is not drawn.
    if (!m_page->mOperandPresent(c)) continue;
    // The order of m_bars decides the positions in mLayout, so an operand left out above closes up
    // and leaves no gap.
    for (int j = 0; j < m_table->mGetCellCount(row, c); ++j) m_bars.emplace_back(m_page, m_table, row, c, j);
  }
  char text[64];
  // Rounded to a whole number, so 1234.6 shows as 1235. This is the plain maximum, without the
  // variation that averaged bars are scaled with.
  std::snprintf(text, sizeof text, "%.0f", double(m_table->mGetRowMaxCell(row).m_value));
  m_maxText = cut(text, kQgShortTextMax);
}

// The page's font must already be selected in g, since text widths and the line height H set the
// sizes here.
void QuanGraphPlot::mLayout(vgc* g) {
  const int H = text_height(g);
  // The order must match the TEXT_ slots, which index m_textWidth afterwards.
  const std::string* texts[5] = {&m_experimentText, &m_spotText, &m_maxText, &m_quanUnitsText, &m_normUnitsText};
  for (int i = 0; i < 5; ++i) {
    m_textWidth[i] = texts[i]->empty() ? 0 : vgi_text_width(g, texts[i]->c_str());
    m_textHeight[i] = H;
  }
  m_margin = int(kMarginOfLine * H);
  const int pitch = m_bars.empty() ? kDefaultPitch : m_bars.front().m_width;
  const int n = int(m_bars.size());
  m_barAreaHeight = int(kBarAreaLines * H);
  // Two pixels short of the area, so that a full bar, whose base is one pixel above the lower
  // edge, ends one pixel below the upper edge.
  m_fullScale = int(kBarAreaLines * H - 2 * kUy);
  // At least as wide as high; many bars widen it. With H 12 the minimum is 60, while 30 bars of 3
  // pixels need 91.
  m_barAreaWidth = std::max(int(kBarAreaLines * H), n * pitch + kUx);
  const bool names = (m_page->m_flags & QGP_FLAG_EXPERIMENT_NAMES) != 0;
  // From the bottom: margin, spot label, margin, bar area, margin. With H 12 and margin 2 that is
  // 78, or 92 with the experiment's name above.
  m_height = int(m_barAreaHeight + 3 * m_margin + H) + (names ? m_margin + H : 0);
  const int L = std::max({m_textWidth[TEXT_MAX], m_textWidth[TEXT_QUAN_UNITS], m_textWidth[TEXT_NORM_UNITS]});
  m_width = std::max(m_textWidth[TEXT_EXPERIMENT], int(m_barAreaWidth + L + 3 * m_margin));
  // n bars leave n + 1 equal gaps between centres and edges, which also avoids dividing by zero
  // without bars. An area of 60 with two bars gives 19.33, so with margin 2 their x are 21 and 40.
  const float spacing = float(m_barAreaWidth - 2 * kUx) / float(n + 1);
  const int base = int(2 * m_margin + H + kUy);
  const SpotQuanCell maximum = m_table->mGetRowMaxCell(m_row);
  for (int i = 0; i < n; ++i) {
    QuanGraphBar& bar = m_bars[std::size_t(i)];
    bar.m_x = int(float(i + 1) * spacing + float(m_margin));
    bar.m_base = base;
    bar.m_top = quan_graph_bar_top(m_table->mGetCell(bar.m_row, bar.m_column, bar.m_item), maximum, bar.m_averaged,
                                   m_fullScale, base);
  }
}

void QuanGraphPlot::mDraw(vgc* g, const QuanSpotGraph& graph, bool highlighted) const {
  // The same font as for the layout, because the stored widths and heights were measured with it.
  gfx_select_font(g, m_page->m_fontNumber, 0, m_page->m_fontSize);
  const int H = text_height(g);
  const bool printing = quan_graph_printing(g);
  const int ox = graph.m_x + m_xOffset, oy = graph.m_y + m_yOffset;
  // Printing takes precedence over highlighting, so a marked spot's plot is printed on plain paper
  // colour.
  const vgc_color saved = vgi_set_color(g, printing ? QG_TAG_PAPER : highlighted ? QG_TAG_HIGHLIGHT : QG_TAG_BACKGROUND);
  vgi_fill_rect(g, ox, oy, ox + m_width, oy + m_height);
  vgi_set_color(g, QG_TAG_INK);
  vgi_rect(g, ox, oy, ox + m_width, oy + m_height);
  // by0 must agree with mLayout, whose base is this height plus one pixel.
  const int bx0 = ox + m_margin, by0 = int(2 * m_margin + H + oy);
  const int bx1 = bx0 + m_barAreaWidth, by1 = by0 + m_barAreaHeight;
  vgi_set_color(g, QG_TAG_PAPER);
  vgi_fill_rect(g, bx0, by0, bx1, by1);
  vgi_set_color(g, printing ? QG_TAG_INK : QG_TAG_BAR_AREA_EDGE);
  vgi_rect(g, bx0, by0, bx1, by1);
  vgi_set_color(g, QG_TAG_INK);
  if ((m_page->m_flags & QGP_FLAG_EXPERIMENT_NAMES) && !m_experimentText.empty())
    vgi_text(g, ox + (m_width - m_textWidth[TEXT_EXPERIMENT]) / 2, oy + m_height - H - m_margin,
             m_experimentText.c_str());
  if (!m_spotText.empty()) vgi_text(g, ox + (m_width - m_textWidth[TEXT_SPOT]) / 2, oy + m_margin, m_spotText.c_str());
  const int tx = bx1 + m_margin;
  // The labels stand beside the area, from the top down: maximum, normalisation units, quantity
  // units. Each has a fixed line, so an empty one leaves its line blank.
  if (!m_maxText.empty()) vgi_text(g, tx, by1 - H, m_maxText.c_str());
  if (!m_normUnitsText.empty()) vgi_text(g, tx, by1 - 2 * H, m_normUnitsText.c_str());
  if (!m_quanUnitsText.empty()) vgi_text(g, tx, by1 - 3 * H, m_quanUnitsText.c_str());
  for (const QuanGraphBar& bar : m_bars) bar.mDraw(g, Imgloc{ox, oy});
  vgi_restore_color(g, saved);
}

// ---- spot graphs ----

QuanSpotGraph::QuanSpotGraph(const QuanGraphPage* page, const SpotQuanTable* table, vgc* g)
    : m_page(page), m_table(table) {
  if (!page || !table) throw CTLException();
  m_spotX = table->m_x;
  m_spotY = table->m_y;
  // Selected before the plots are made, because mLayout measures with the current font. Without a
  // context the plots are built but not laid out.
  if (g) gfx_select_font(g, page->m_fontNumber, 0, page->m_fontSize);
  int sum = 0;
  const int rows = table->mGetRowCount();
  // A negative row count is raised to 0 first; converted directly to size_t it would ask for an
  // enormous reservation.
  m_plots.reserve(std::size_t(std::max(rows, 0)));
  for (int r = 0; r < rows; ++r) {
    QuanGraphPlot& plot = m_plots.emplace_back(*this, r);
    if (g) plot.mLayout(g);
    plot.m_xOffset = sum;
    plot.m_yOffset = kUy;
    sum += plot.m_width;
    // The gap goes between plots and not after the last: widths 80 and 90 give offsets 0 and 82
    // and a total of 172.
    if (r + 1 < rows) sum += 2 * kUx;
    m_height = std::max(m_height, plot.m_height);
  }
  m_width = sum;
}

// The edges are inclusive, hence the - 1: x 10 and width 172 give a right edge of 181.
void QuanSpotGraph::mSetPosition(int x, int y) {
  m_x = x;
  m_y = y;
  m_left = x;
  m_bottom = y;
  m_right = x + m_width - 1;
  m_top = y + m_height - 1;
}

void QuanSpotGraph::mDraw(vgc* g) const {
  gfx_select_font(g, m_page->m_fontNumber, 0, m_page->m_fontSize);
  const bool highlighted = (m_page->m_flags & QGP_FLAG_HIGHLIGHT_MARKS) && m_page->mIsMarked(m_table->m_masterSpot);
  for (const QuanGraphPlot& plot : m_plots) plot.mDraw(g, *this, highlighted);
  if (m_page->m_mode == QGP_MODE_GRID) return;
  // Worked out at each drawing, so the leader's end follows the spot when the view changes.
  // m_anchor is used as it stands and must already be in window pixels.
  const Imgloc spot = quan_graph_image_to_window(g, m_spotX, m_spotY);
  const vgc_color saved =
      vgi_set_color_spec(g, ColorSpec::mFromRgb(quan_graph_printing(g) ? kQgLeaderPrinted : kQgLeaderScreen));
  vgi_line(g, m_anchor.x, m_anchor.y, spot.x, spot.y);
  vgi_restore_color(g, saved);
}
