// The SSP grid and the Mr/pI grid over a master's image window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "detection/gel_spots.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/numbering_commands.h"
#include "matching/match_symbols.h"
#include "shell/context_check.h"
#include "window/commands/message_line.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/spot_marks.h"

namespace {

constexpr float kNgrTextSize = 1;
// The SSP grid's lines start this many character widths (heights) inside
// the low edge, where its labels stand.
constexpr double kNgrSspLabelRoom = 1.5;
// Half a character, so that a one-digit label sits centred on its line.
constexpr double kNgrSspLabelOffset = 0.5;
// The Mr/pI grid: ticks of three pixels, labels 0.3 character heights below
// their line, pI lines only from six character widths inside.
constexpr double kNgrTickPixels = 3;
// The strips along the top and bottom that are kept free for the pI labels, in character heights.
constexpr double kNgrEdgeHeights = 2;
constexpr double kNgrMrLabelDrop = 0.3;
constexpr double kNgrPiLabelRoom = 6;
// Must stay in ascending order: mrpi_grid_draw stops at the first value that falls beyond the end
// of the gel.
constexpr float kNgrMrValues[] = {5,  6,  7,  8,  9,   10,  15,  20,  30,  40,  50,  60,  70,
                                  80, 90, 100, 150, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
// 69 steps of 0.2 run from pI 0.2 to 13.8, which leaves out both ends of the 0 to 14 scale.
constexpr int kNgrPiSteps = 69;
constexpr double kNgrPiStep = 0.2;
constexpr const char* kNgrSspCaption = "SSP Grid";
constexpr const char* kNgrMrPiCaption = "Mr/pI grid";

struct NgrView {
  double x0, x1, y0, y1;
};

// Sorts the corners of the world box, so that x0 <= x1 and y0 <= y1 hold whichever way the box is
// laid out; the range tests of both grids rely on it.
NgrView ngr_visible(const vgc* g) {
  const Crdbox& b = g->world_box;
  return {std::min(b.first.x, b.last.x), std::max(b.first.x, b.last.x), std::min(b.first.y, b.last.y),
          std::max(b.first.y, b.last.y)};
}

// Installs a grid layer on the window of a command's context and redraws.
int ngr_install(CommandContext* c, uint32_t layer, symflags_routine routine) {
  SymbolFlags* record = image_set_symbol_flags(c->win, layer, 0, routine, 0);
  if (!record) return -1;
  // The gel is handed to the draw routine through the layer's record: mrpi_grid_draw reads it from
  // there, while ssp_grid_draw asks the window. It has to be set before the redraw.
  record->spots[0] = c->gel_spots;
  gvrwin_redraw_window(c->win, c->gel_spots);
  return 0;
}

}  // namespace

void ssp_grid_draw(Gvrwin* window, vgc* g, SymbolFlags*, const Imgbox&) {
  GelSpots* gs = window ? gvrwin_gaussian_data(window) : nullptr;
  if (!gs || !g) return;
  const vgc_color saved = vgi_set_color(g, kNumSspGridTag);
  // The font is chosen before its character width and height are read below, since all label
  // distances are measured in them.
  vgi_set_font_by_size(g, 0, kNgrTextSize);
  const NgrView v = ngr_visible(g);
  const double cw = g->font.world_width, ch = g->font.world_height;
  for (int k = 1; k <= kGspSspGridCount; ++k) {
    char label[8];
    std::snprintf(label, sizeof label, "%d", k);
    // The grid arrays count from 0, the labels from 1. Lines on or outside the edge of the visible
    // part are left out.
    const double y = gs->ssp_ygrid[k - 1];
    if (y > v.y0 && y < v.y1) {
      vgi_world_line(g, v.x0 + kNgrSspLabelRoom * cw, y, v.x1, y);
      vgi_world_text(g, v.x0, y - kNgrSspLabelOffset * ch, label);
    }
    const double x = gs->ssp_xgrid[k - 1];
    if (x > v.x0 && x < v.x1) {
      vgi_world_line(g, x, v.y0 + kNgrSspLabelRoom * ch, x, v.y1);
      vgi_world_text(g, x - kNgrSspLabelOffset * cw, v.y0, label);
    }
  }
  gvrwin_draw_text_line(window, g, kNumSspGridTag, kNgrSspCaption, 1);
  vgi_restore_color(g, saved);
}

void mrpi_grid_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox&) {
  GelSpots* gs = record ? record->spots[0] : nullptr;
  if (!gs || !g) return;
  const vgc_color saved = vgi_set_color(g, kNumMrPiGridTag);
  vgi_set_font_by_size(g, 0, kNgrTextSize);
  const NgrView v = ngr_visible(g);
  const double cw = g->font.world_width, ch = g->font.world_height;
  // The tick length in world units: at 2 points per unit the three pixels become 1.5 units. A
  // scale of 0 gives no tick instead of a division by zero.
  const double t = g->points_per_world_x > 0 ? kNgrTickPixels / g->points_per_world_x : 0;
  char label[16];
  for (float mr : kNgrMrValues) {
    const double y = gsp_y_of_mr(gs, mr);
    // Drops the -1 given for an Mr below the first spot, and a NaN as well, because the test is
    // written as a negation.
    if (!(y > 0)) continue;
    // Mr values beyond the last spot answer lasy, and the ones after it are larger still, so
    // nothing more can be drawn.
    if (y >= gs->lasy) break;
    // A value outside the visible part is only skipped, because a later one may lie inside it.
    if (y < v.y0 || y > v.y1) continue;
    std::snprintf(label, sizeof label, "%.1f", double(mr));
    const double edge = t + kNgrEdgeHeights * ch;
    if (y - v.y0 < edge || v.y1 - y < edge) {
      // Near the top and bottom a tick only, clear of the pI labels.
      vgi_world_line(g, v.x0, y, v.x0 + t, y);
      continue;
    }
    // The line starts behind its label: "15.0" has four characters, so it begins five widths after
    // the tick, while the text starts half a width after it.
    vgi_world_line(g, v.x0 + t + double(std::strlen(label) + 1) * cw, y, v.x1, y);
    vgi_world_text(g, v.x0 + t + 0.5 * cw, y - kNgrMrLabelDrop * ch, label);
  }
  // Limits x to what is both on the gel and visible. The strict test below then drops the two
  // out-of-range answers of gsp_x_of_pi, -1 and lasx.
  const double low = std::max(0.0, v.x0), high = std::min(v.x1, double(gs->lasx));
  for (int k = 1; k <= kNgrPiSteps; ++k) {
    const double pi = kNgrPiStep * k;
    const double x = gsp_x_of_pi(gs, float(pi));
    if (!(x > low && x < high)) continue;
    vgi_world_line(g, x, v.y0, x, v.y0 + t);
    vgi_world_line(g, x, v.y1 - t, x, v.y1);
    // Near the left limit only the two ticks are drawn, which keeps lines and pI labels out of the
    // column of the Mr labels.
    if (x - low < kNgrPiLabelRoom * cw) continue;
    vgi_world_line(g, x, v.y0 + t + kNgrEdgeHeights * ch, x, v.y1 - t - kNgrEdgeHeights * ch);
    std::snprintf(label, sizeof label, "%.1f", pi);
    // Centres the label on its line. Even steps are labelled at the low y edge and odd ones at the
    // high edge: step 35, pI 7.0, goes to the high edge.
    const double left = x - vgi_world_text_width(g, label) / 2;
    // Neighbouring labels alternate between the two edges.
    vgi_world_text(g, left, k % 2 == 0 ? v.y0 + t : v.y1 - t - ch, label);
  }
  skel_clear_msg();
  gvrwin_draw_text_line(window, g, kNumMrPiGridTag, kNgrMrPiCaption, 1);
  vgi_restore_color(g, saved);
}

int cmd_plot_ssp_grid(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_IMAGE);
  if (!c) return -1;
  return ngr_install(c, kNumSspGridLayer, &ssp_grid_draw);
}

int cmd_plot_mr_pi_grid(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_IMAGE);
  if (!c) return -1;
  // Without a standard there is nothing to draw the grid from, so the command refuses before it
  // installs the layer.
  if (!c->gel_spots || !c->gel_spots->mHasMrPiStandard(kMrpiStandards)) {
    numbering_dialogs().mAlert(ALERT_ALERT, "Enter Mr, pI values first.", nullptr, c->placement);
    return -1;
  }
  return ngr_install(c, kNumMrPiGridLayer, &mrpi_grid_draw);
}
