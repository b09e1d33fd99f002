/*
 * Turns a number of windows or a quick button's ident into a matrix of rows and columns, and
 * checks typed row and column counts against the limits, with an alert when one is refused.
 */
#include "viewing/subwindow_layout.h"

#include <cstdio>

#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"

namespace {

struct QuickConfig {
  int32_t ident;
  int icon;
  int rows, columns;
};
// Buttons 104 to 108 with their icons.
constexpr QuickConfig kQuickConfigs[] = {
    {104, 199, 1, 1}, {105, 221, 1, 2}, {106, 219, 1, 3}, {107, 187, 2, 2}, {108, 213, 2, 3},
};

// The format must hold a single %d, which takes the limit; the alert goes to the placement's
// window.
bool check_side(int value, int limit, const char* format, const PlacementDesc& placement) {
  if (value >= 1 && value <= limit) return true;
  char text[96];
  std::snprintf(text, sizeof text, format, limit);
  app_commands().mAlert(ALERT_ERROR, text, nullptr, placement.window);
  return false;
}

}  // namespace

SubwindowShape subwindow_shape_for(int count) {
  SubwindowShape s;
  gfx_grid_shape(count, &s.rows, &s.columns);
  // The product can exceed the count asked for: 10 gives 3 x 4, so 12 windows.
  s.windows = s.rows * s.columns;
  return s;
}

SubwindowShape subwindow_quick_shape(int32_t ident) {
  SubwindowShape s;
  for (const QuickConfig& q : kQuickConfigs)
    if (q.ident == ident) {
      s.rows = q.rows;
      s.columns = q.columns;
    }
  // Without a match the default 1 x 1 stands; 108 gives 2 x 3 = 6.
  s.windows = s.rows * s.columns;
  return s;
}

int subwindow_quick_icon(int32_t ident) {
  for (const QuickConfig& q : kQuickConfigs)
    if (q.ident == ident) return q.icon;
  return 0;
}

bool checkRowCount(int rows, const PlacementDesc& placement) {
  return check_side(rows, kSubwinMaxRows, "Number of rows must be from 1 to %d.", placement);
}

bool checkColumnCount(int columns, const PlacementDesc& placement) {
  return check_side(columns, kSubwinMaxColumns, "Number of columns must be from 1 to %d.", placement);
}
