// The database spot numbers of a master: setting the DSN grid from the
// spots' Mr and pI (1517), numbering every spot in it, the grid overlay
// with and without the count of spots per cell (1519, 1520), and going to a
// spot by its DSN or its SSP (1549, "Find Spot").
#pragma once
#include <cstdint>

#include "detection/gel_spots_dsn.h"
#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;
struct CommandContext;
struct CommandRecord;
struct SymbolFlags;
struct vgc;

enum : int32_t {
  DSN_CMD_ASSIGN_GRID = 1517,       // "Assign DSN Grid"
  DSN_CMD_PLOT_GRID = 1519,         // "Plot DSN Grid"
  DSN_CMD_PLOT_GRID_COUNTS = 1520,  // "Plot DSN Grid Counts"
  DSN_CMD_FIND_SPOT = 1549,         // "Find Spot"
};
// The argument of cmd_plot_dsn_grid that adds the counts.
constexpr int32_t kDsnPlotCounts = 1;

// The spot-marking layer of the grid, its colour tag, and the word of the
// layer record that says whether the counts are drawn.
constexpr uint32_t kDsnGridLayer = 0x80000;
constexpr int kDsnGridTag = 224;
constexpr int kDsnGridCountsWord = 8;
// The found spot's mark: a square drawn thick in green.
constexpr int32_t kDsnFoundSymbol = 1;
constexpr int32_t kDsnFoundStyle = 2;
constexpr int32_t kDsnFoundColour = 223;
// The prompt of Find Spot: its length and first text.
constexpr int kDsnFindLength = 15;
constexpr const char* kDsnFindInitial = "0001";

// Sets the grid of the gel spots from their Mr and pI: the row boundaries
// where Mr passes the standard Mr band edges along y, the column boundaries
// where pI passes the pI band edges along x, each closed by the frame's far
// edge. The grid and the counters are cleared first; the x and y orders are
// rebuilt. Spots whose Mr or pI is unknown take no part.
void dsn_set_grid_from_mr_pi(GelSpots* gs);
// Numbers the valid spots afresh, the strongest (bstdpm) of each cell
// first; every other spot gets no number. The count of spots numbered, -1
// when there is no spot to rank; *refused counts the spots of full cells.
int dsn_number_spots(GelSpots* gs, int* refused);
// The command's numbering of the master of the context's experiment, with
// its alerts and messages; 0 or -1.
int dsn_assign_all(CommandContext* c);

int cmd_assign_dsn_grid(CommandRecord* record);
int cmd_plot_dsn_grid(CommandRecord* record);
int cmd_find_spot(CommandRecord* record);

// The spot Find Spot marked in the window, -1 without a mark; and the
// mark's removal.
int dsn_found_spot(Gvrwin* window);
void dsn_remove_found_mark(Gvrwin* window);

// The overlay, drawn at each redraw of the window.
void dsn_grid_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);
// The spots of each cell the overlay counts: the valid spots of the gel in
// the cell's bands, the boundaries clamped to the frame.
void dsn_count_cells(const GelSpots* gs, int counts[kDsnBands][kDsnBands]);
