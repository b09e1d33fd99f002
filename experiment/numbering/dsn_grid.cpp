// The DSN grid of a master: set from the spots' Mr and pI, the numbering
// of the spots in it, and its overlay.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "detection/busy_cursor.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_dsn.h"
#include "experiment/numbering/dsn_commands.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/numbering_commands.h"
#include "matching/match_symbols.h"
#include "panels/alert_panel.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/spot_marks.h"

namespace {

constexpr float kDgrTextSize = 1;
// The row lines start this many character widths inside the low x edge,
// where the letters stand; the column lines one character height above
// the low y edge.
constexpr double kDgrRowLabelRoom = 1.5;
constexpr double kDgrLabelOffset = 0.5;
constexpr const char* kDgrCaption = "database number grid";

void dgr_alert(const char* message, const char* detail, const PlacementDesc* placement) {
  numbering_dialogs().mAlert(ALERT_ALERT, message, detail, placement);
}

// One half of the grid from the spots in the axis order: a boundary where
// the value first passes a band edge, between the spot that passed it and
// the last one that did not (the reference), then the frame's far edge.
// The walk stops storing once it has passed the last band edge: no
// boundary beyond the sixteenth exists.
template <class Interp>
void dgr_walk(const GelSpots& gs, const int16_t* order, const float* values, const float* at, const float* edges,
              float far_edge, float* half, Interp interp) {
  const auto known = [&](int s) { return values[s] > 0; };
  int k = 0;
  while (k < gs.totspots && !known(order[k])) ++k;
  if (k == gs.totspots) return;
  int i = 0;
  while (i < kDsnBands && edges[i] < values[order[k]]) ++i;
  int ref = order[k];
  for (; k < gs.totspots && i < kDsnBands; ++k) {
    const int s = order[k];
    if (!known(s)) continue;
    const float v = values[s];
    if (v <= edges[i]) {
      ref = s;
      continue;
    }
    gsp_set_dsn_boundary(interp(values[ref], at[ref], v, at[s], edges[i]), kDsnOpenLimit, i, half);
    while (i < kDsnBands && edges[i] < v) ++i;
  }
  if (i < kDsnBands) gsp_set_dsn_boundary(far_edge, kDsnOpenLimit, i, half);
}

// A boundary as the overlay uses it: clamped to the frame's far edge.
double dgr_clamped(const GelSpots& gs, int index) {
  const float edge = index < kDsnColumnHalf ? gs.lasy : gs.lasx;
  return std::min(gs.dsn_grid[index], edge);
}

}  // namespace

void dsn_set_grid_from_mr_pi(GelSpots* gs) {
  if (!gs || !gs->dsn_grid) return;
  gs->mClearDsnGrid();
  if (gs->totspots <= 0 || !gs->xcrd || !gs->ycrd) return;
  gsp_build_xindex(gs);
  gsp_build_yindex(gs);
  if (gs->Mr && gs->yindex && gs->yindex_count == gs->totspots)
    dgr_walk(*gs, gs->yindex, gs->Mr, gs->ycrd, kDsnMrGrid, gs->lasy, gs->dsn_grid + kDsnRowHalf, &mrpi_log_interp);
  // The pI line between two spots; equal pI make none, and the boundary
  // takes the reference spot's x (noted in the debug log).
  if (gs->pI && gs->xindex && gs->xindex_count == gs->totspots)
    dgr_walk(*gs, gs->xindex, gs->pI, gs->xcrd, kDsnPiGrid, gs->lasx, gs->dsn_grid + kDsnColumnHalf,
             [](float pi_ref, float x_ref, float pi, float x, float edge) {
               return mrpi_linear_interp(x_ref, pi_ref, x, pi, edge);
             });
}

int dsn_number_spots(GelSpots* gs, int* refused) {
  if (refused) *refused = 0;
  if (!gs || !gs->dsn || gs->totspots <= 0) return -1;
  // Only valid spots are ranked: cancelled and removed ones keep no number.
  std::vector<int16_t> ranked(std::size_t(gs->totspots));
  const int n = gsp_list_by_quantity(ranked.data(), gs, GSP_VALID);
  if (n <= 0) return -1;
  std::fill(gs->dsn, gs->dsn + gs->totspots, kDsnNoNumber);
  std::fill(&gs->dsn_cell_count[0][0], &gs->dsn_cell_count[0][0] + kGspDsnCells * kGspDsnCells, uint16_t(0));
  int numbered = 0;
  for (int k = n - 1; k >= 0; --k) {
    const int s = ranked[std::size_t(k)];
    if (gs->mAssignDsn(s) > 0) {
      ++numbered;
      continue;
    }
    // A spot inside the grid that got no number found its cell full.
    const bool inside = dsn_band_of(gs->dsn_grid + kDsnRowHalf, gs->ycrd[s]) >= 0 &&
                        dsn_band_of(gs->dsn_grid + kDsnColumnHalf, gs->xcrd[s]) >= 0;
    if (inside && refused) ++*refused;
  }
  return numbered;
}

int dsn_assign_all(CommandContext* c) {
  GelSpots* gs = c ? c->master_spots : nullptr;
  const PlacementDesc* placement = c ? c->placement : nullptr;
  int rows = 0, columns = 0;
  if (gs && gs->dsn_grid)
    for (int k = 0; k < kDsnBands; ++k) {
      rows += gs->dsn_grid[kDsnRowHalf + k] != 0;
      columns += gs->dsn_grid[kDsnColumnHalf + k] != 0;
    }
  if (rows == 0 || columns == 0) {
    dgr_alert("The DSN grid has not been entered.", nullptr, placement);
    return -1;
  }
  int refused = 0, numbered = 0;
  skel_msg("assigning DSNs...please wait");
  try {
    numbered = dsn_number_spots(gs, &refused);
  } catch (const std::bad_alloc&) {
    skel_out_of_memory("dsn_assign_all");
    return -1;
  }
  if (numbered < 0) {
    dgr_alert("Unable to make DPM index.", nullptr, placement);
    return -1;
  }
  gs->mSetChanged(true, kGspExpose);
  skel_msg("Database spot number assigned to all spots");
  if (refused > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%d spots could not be numbered.", refused);
    dgr_alert(text, nullptr, placement);
  }
  return 0;
}

int cmd_assign_dsn_grid(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MSET_IMAGE);
  if (!c) return -1;
  GelSpots* gs = c->gel_spots;
  if (!gs || !gs->mHasMrPiStandard(kMrpiStandards)) {
    dgr_alert("Please enter Mr, pI values first.", nullptr, c->placement);
    return -1;
  }
  if (gs->mCountMrStandards() < 2) {
    dgr_alert("At least two Mr values needs to be entered.", nullptr, c->placement);
    return -1;
  }
  if (!gs->mIsAcidBase()) {
    dgr_alert("Cannot perform operation.", "DSN not implemented yet for base-acid pH gradient gels.", c->placement);
    return -1;
  }
  GspBusyScope busy;
  dsn_set_grid_from_mr_pi(gs);
  const int result = dsn_assign_all(c);
  gs->mSetChanged(true, kGspExpose);
  if (result == 0) skel_msg("DSN grid set using Mr,pI values provided.");
  return result;
}

void dsn_count_cells(const GelSpots* gs, int counts[16][16]) {
  std::fill(&counts[0][0], &counts[0][0] + kDsnBands * kDsnBands, 0);
  if (!gs || !gs->dsn_grid || !gs->set || !gs->xcrd || !gs->ycrd) return;
  float rows[kDsnBands], columns[kDsnBands];
  for (int k = 0; k < kDsnBands; ++k) {
    rows[k] = float(dgr_clamped(*gs, kDsnRowHalf + k));
    columns[k] = float(dgr_clamped(*gs, kDsnColumnHalf + k));
  }
  // Counted in the cells the spots are numbered in.
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    const int r = dsn_band_of(rows, gs->ycrd[i]), col = dsn_band_of(columns, gs->xcrd[i]);
    if (r >= 0 && col >= 0) ++counts[r][col];
  }
}

void dsn_grid_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox&) {
  GelSpots* gs = record ? record->spots[0] : nullptr;
  if (!gs || !gs->dsn_grid || !g) return;
  const vgc_color saved = vgi_set_color(g, kDsnGridTag);
  vgi_set_font_by_size(g, 0, kDgrTextSize);
  // The visible part of the image, low edges first.
  const CRealRect v = CRealRect(g->world_box, true).mNormalized();
  const double cw = g->font.world_width, ch = g->font.world_height;
  const bool counts = record->rest[kDsnGridCountsWord] == kDsnPlotCounts;
  int cells[kDsnBands][kDsnBands];
  if (counts) dsn_count_cells(gs, cells);
  char label[16];
  double below = 0;
  for (int r = 0; r < kDsnBands; ++r) {
    if (gs->dsn_grid[kDsnRowHalf + r] == 0) continue;
    const double y = dgr_clamped(*gs, kDsnRowHalf + r);
    if (y >= v.m_bottom && y <= v.m_top) {
      std::snprintf(label, sizeof label, "%c", kDsnLetters[r]);
      vgi_world_text(g, v.m_left, y - kDgrLabelOffset * ch, label);
      vgi_world_line(g, v.m_left + kDgrRowLabelRoom * cw, y, v.m_right, y);
    }
    if (counts) {
      double left = 0;
      for (int col = 0; col < kDsnBands; ++col) {
        if (gs->dsn_grid[kDsnColumnHalf + col] == 0) continue;
        const double x = dgr_clamped(*gs, kDsnColumnHalf + col);
        std::snprintf(label, sizeof label, "%d", cells[r][col]);
        const double cx = (left + x) / 2 - vgi_world_text_width(g, label) / 2, cy = (below + y) / 2 - ch / 2;
        if (cx >= v.m_left && cx <= v.m_right && cy >= v.m_bottom && cy <= v.m_top) vgi_world_text(g, cx, cy, label);
        left = x;
        if (x >= gs->lasx) break;
      }
    }
    below = y;
    if (y >= gs->lasy) break;
  }
  for (int col = 0; col < kDsnBands; ++col) {
    if (gs->dsn_grid[kDsnColumnHalf + col] == 0) continue;
    const double x = dgr_clamped(*gs, kDsnColumnHalf + col);
    if (x >= v.m_left && x <= v.m_right) {
      std::snprintf(label, sizeof label, "%c", kDsnLetters[col]);
      vgi_world_text(g, x - kDgrLabelOffset * cw, v.m_bottom, label);
      vgi_world_line(g, x, v.m_bottom + ch, x, v.m_top);
    }
    if (x >= gs->lasx) break;
  }
  gvrwin_draw_text_line(window, g, kDsnGridTag, kDgrCaption, 1);
  vgi_restore_color(g, saved);
}

int cmd_plot_dsn_grid(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MSET_IMAGE);
  if (!c) return -1;
  GelSpots* master = c->master_spots;
  if (!master || !master->mHasDsnGrid()) {
    dgr_alert("The DSN grid has not been assigned yet.", nullptr, c->placement);
    return -1;
  }
  SymbolFlags* layer = image_set_symbol_flags(c->win, kDsnGridLayer, 0, &dsn_grid_draw, 0);
  if (!layer) return -1;
  layer->spots[0] = master;
  // The start-up rows carry no argument: the counts command says so by its
  // code.
  const bool counts = record->argument == kDsnPlotCounts || record->code == DSN_CMD_PLOT_GRID_COUNTS;
  layer->rest[kDsnGridCountsWord] = counts ? kDsnPlotCounts : 0;
  gvrwin_redraw_window(c->win, c->gel_spots);
  return 0;
}
