// The shapes of an experiment window's sub-window matrix: the limits of
// the matrix, the checks of typed counts, the quick configurations and the
// shape a number of windows gets.
#pragma once
#include <cstdint>

#include "shell/subwin_grid_dialog.h"

struct PlacementDesc;

// At most 225 windows in at most 15 rows and 15 columns (the shell's
// limits of the same matrix).
constexpr int kSubwinMaxWindows = SUBWIN_MAX_WINDOWS;
constexpr int kSubwinMaxRows = SUBWIN_MAX_ROWS;
constexpr int kSubwinMaxColumns = SUBWIN_MAX_COLUMNS;

struct SubwindowShape {
  int rows = 1, columns = 1, windows = 1;
};

// rows x columns from gfx_grid_shape, windows their product.
SubwindowShape subwindow_shape_for(int count);
// The quick configuration of a button ident (104 to 108); 1 x 1 for any
// other.
SubwindowShape subwindow_quick_shape(int32_t ident);

// True for 1 to 15; else the alert "Number of rows must be from 1 to %d."
// (or columns) with the limit.
// The icon of a quick configuration button; 0 for another ident.
int subwindow_quick_icon(int32_t ident);

bool checkRowCount(int rows, const PlacementDesc& placement);
bool checkColumnCount(int columns, const PlacementDesc& placement);
