// The Preferences dialog's Display and Toolbars tabs and, under the
// application identities 1 and 2, the lane settings of the Application
// tab: check boxes, radio buttons and numbers over the dialog's copy of the
// preferences, each stored as soon as it changes.
#pragma once
#include <cstdint>

// Display tab.
enum : int32_t {
  PREFS_DISPLAY_ZOOM = 2305, PREFS_DISPLAY_PAN = 2307, PREFS_DISPLAY_IMITATE = 2312,
  PREFS_DISPLAY_BRACKETS = 2317, PREFS_DISPLAY_LINES = 2318, PREFS_DISPLAY_AUTOSCALE = 2322,
  PREFS_DISPLAY_FOCUS = 2323, PREFS_DISPLAY_ALL_SAME = 2324, PREFS_DISPLAY_SUBWINDOWS = 2325,
  PREFS_DISPLAY_TYPE_FRAME = 2326, PREFS_DISPLAY_RAW = 2328, PREFS_DISPLAY_FILTERED = 2329,
  PREFS_DISPLAY_GAUSSIAN = 2330, PREFS_DISPLAY_COMBINED_FRAME = 2331, PREFS_DISPLAY_SINGLE = 2333,
  PREFS_DISPLAY_MULTIPLE = 2334, PREFS_DISPLAY_SOLID_LABELS = 2335, PREFS_DISPLAY_NO_HW_ACCEL = 2336,
};
// Toolbars tab.
enum : int32_t {
  PREFS_GUIDE_AUTO = 2402, PREFS_GUIDE_ALIGN = 2403, PREFS_GUIDE_ON_TOP = 2404,
  PREFS_GUIDE_HORIZONTAL = 2406, PREFS_GUIDE_VERTICAL = 2407, PREFS_GUIDE_EXPANDED = 2408,
  PREFS_GUIDE_LEFT = 2411, PREFS_GUIDE_RIGHT = 2412, PREFS_TOOLBAR_LEFT = 2414, PREFS_TOOLBAR_RIGHT = 2415,
  PREFS_PLACEMENT_AUTO = 2417, PREFS_PLACEMENT_SAVED = 2418, PREFS_GUIDE_DWELL = 2421,
  PREFS_GUIDE_PERSIST = 2423,
};
// Lanes on the Application tab.
enum : int32_t {
  PREFS_LANES_OF_LANE = 2603, PREFS_LANES_OF_BANDS = 2604, PREFS_LANES_VERTICAL = 2606,
  PREFS_LANES_FOLLOW = 2607, PREFS_LANES_BACKUPS = 2610,
};
// A combined spot shows as one (1024) or as its parts (1032): bit 8.
constexpr int32_t PREFS_DISP_SET_SINGLE = 1024;
constexpr int32_t PREFS_DISP_SET_MULTIPLE_BIT = 8;

// Registers the three pages (again after prefs_pages_reset).
void prefs_add_view_pages();
