// Quantity graphs: for one master spot, a bar chart per gel-level
// experiment (a plot) with one bar per cell of every operand, laid side by
// side into the spot's graph. All values come from the spot's quantity
// table; the page that owns the graphs gives the flags, the bar width and
// the font. Coordinates are pixels of the graphics context, y upwards.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "quantities/spot_quantity_table.h"

struct vgc;
class QuanGraphPage;
class QuanSpotGraph;

// Text lengths of a plot.
constexpr std::size_t kQgExperimentTextMax = 64;
constexpr std::size_t kQgShortTextMax = 16;
// Colour tags the graphs draw in.
enum : int {
  QG_TAG_INK = 201,            // outlines and texts
  QG_TAG_PAPER = 202,          // printed background, bar area and error ranges
  QG_TAG_BAR_AREA_EDGE = 207,  // the bar area's outline on a screen
  QG_TAG_BACKGROUND = 234,     // a plot on a screen
  QG_TAG_HIGHLIGHT = 235,      // a plot of a marked spot
};
// The leader line's 32-bit colour words (index byte and red, green 0).
constexpr uint32_t kQgLeaderPrinted = 201;
constexpr uint32_t kQgLeaderScreen = 207;
// A missing value's tick runs from five to one units below the base.
constexpr int kQgMissingTickTop = 1, kQgMissingTickBottom = 5;

// The bar width in units for the page's bar width setting (0-2, any other
// value as 1) and whether the bar shows an averaged cell.
int quan_graph_bar_width(int setting, bool averaged);
// The bar's top: the cell's share of the row maximum times the full-scale
// height above the base; averaged values reach the top of their variation.
// A maximum not above 0 (or not a number) leaves the bar at its base.
int quan_graph_bar_top(const SpotQuanCell& cell, const SpotQuanCell& maximum, bool averaged, int fullScale,
                       int base);

class QuanGraphBar : public virtual SpotQuanTypes {
 public:
  // Throws CTLException without a page or a table.
  QuanGraphBar(const QuanGraphPage* page, const SpotQuanTable* table, int row, int column, int item);

  void mDraw(vgc* g, const Imgloc& origin) const;

  int32_t m_row, m_column, m_item;
  const QuanGraphPage* m_page;
  const SpotQuanTable* m_table;
  bool m_averaged;
  int32_t m_width;
  // After the layout, relative to the plot.
  int32_t m_x = 0, m_base = 0, m_top = 0;
};

class QuanGraphPlot : public virtual SpotQuanTypes {
 public:
  QuanGraphPlot(const QuanSpotGraph& graph, int row);

  void mLayout(vgc* g);
  void mDraw(vgc* g, const QuanSpotGraph& graph, bool highlighted) const;

  int32_t m_row;
  const QuanGraphPage* m_page;
  const SpotQuanTable* m_table;
  int32_t m_xOffset = 0, m_yOffset = 0;
  int32_t m_width = 0, m_height = 0;
  // The experiment name, spot label, maximum, quantity units and
  // normalisation units: widths and heights.
  int32_t m_textWidth[5]{}, m_textHeight[5]{};
  int32_t m_barAreaWidth = 0, m_barAreaHeight = 0, m_fullScale = 0;
  int32_t m_margin = 0;
  std::string m_experimentText, m_spotText, m_maxText, m_quanUnitsText, m_normUnitsText;
  std::vector<QuanGraphBar> m_bars;
};

class QuanSpotGraph : public virtual SpotQuanTypes {
 public:
  // Builds and lays out a plot per row of the table in the context's
  // current font (the page's font is selected first). Throws CTLException
  // without a page or a table.
  QuanSpotGraph(const QuanGraphPage* page, const SpotQuanTable* table, vgc* g);

  void mSetPosition(int x, int y);
  void mDraw(vgc* g) const;

  const QuanGraphPage* m_page;
  const SpotQuanTable* m_table;
  int32_t m_width = 0, m_height = 0;
  int32_t m_x = 0, m_y = 0;
  Imgloc m_anchor{};
  float m_spotX = 0, m_spotY = 0;  // image coordinates
  int32_t m_left = 0, m_right = 0, m_bottom = 0, m_top = 0;
  std::vector<QuanGraphPlot> m_plots;
};

// Whether the context prints (a printer page of either colour kind).
bool quan_graph_printing(const vgc* g);
// A point of the image (pixels of the shown image) in the context's
// window pixels.
Imgloc quan_graph_image_to_window(const vgc* g, float x, float y);
