// The commands that change how images are viewed in image windows: zoom,
// pan, the nine sections, undo, the zoom box, grabbing, one window's view
// carried to the rest of its window group or to the other documents, the
// whole image, hiding the tools stacked on a window, tiling the document
// windows and re-tiling the image group. They decide which windows a
// command acts on and what follows; the view arithmetic of one window is the
// window layer's image view.
#pragma once
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

struct CommandRecord;
class Gvrwin;

// Command codes.
enum : int32_t {
  VCMD_RETILE_1X1 = 2003,
  VCMD_SAVE_MOUSE_1 = 2027,       // "Save Assignments - 1" ... "- 4": 2027-2030
  VCMD_SAVE_MOUSE_4 = 2030,
  VCMD_RECALL_MOUSE_1 = 2031,     // "Recall Assignments - 1" ... "- 4": 2031-2034
  VCMD_RECALL_MOUSE_4 = 2034,
  VCMD_SAVE_MOUSE_KEY_1 = 2035,   // the same saves from the shifted digit keys: 2035-2038
  VCMD_SAVE_MOUSE_KEY_4 = 2038,
  VCMD_RETILE_2X1 = 2004,
  VCMD_RETILE_1X2 = 2005,
  VCMD_RETILE_3X1 = 2006,
  VCMD_RETILE_1X3 = 2007,
  VCMD_RETILE_2X2 = 2010,
  VCMD_RETILE_2X3 = 2011,
  VCMD_RETILE_SINGLE = 2015,
  VCMD_ZOOM_BOX = 2039,           // "Zoom Box"
  VCMD_ENTIRE_IMAGE = 2041,       // "View Entire Image"
  VCMD_ALL_ENTIRE_IMAGES = 2042,  // "All Entire Images"
  VCMD_ZOOM_IN = 2050,            // "Zoom In"
  VCMD_ALL_ZOOM_IN = 2051,        // "All Zoom In"
  VCMD_ZOOM_OUT = 2052,           // "Zoom Out"
  VCMD_ALL_ZOOM_OUT = 2053,       // "All Zoom Out"
  VCMD_CENTRE = 2054,
  VCMD_ALL_CENTRE = 2055,
  VCMD_AT_CURSOR = 2056,          // "At Cursor"
  VCMD_ALL_AT_CURSOR_ZOOM = 2057,
  VCMD_REFRESH = 2058,            // "Refresh"
  VCMD_REFRESH_ALL = 2059,        // "Refresh All"
  VCMD_ALL_SAME = 2061,           // "All Same"
  VCMD_ALL_AT_CURSOR = 2062,      // "All At Cursor"
  VCMD_SECTION_FIRST = 2063,      // "Lower Left" ... "Upper Right": 2063-2071
  VCMD_ALL_SECTION_FIRST = 2072,  // "All Lower Left" ... "All Upper Right": 2072-2080
  VCMD_SMALL_PAN_LEFT = 2083,     // small pans 2083-2086: left, right, up, down
  VCMD_SMALL_PAN_DOWN = 2086,
  VCMD_PAN_LEFT = 2089,           // "Pan Left" ... "Pan Down": 2089-2092
  VCMD_ALL_PAN_LEFT = 2093,       // "All Pan Left" ... "All Pan Down": 2093-2096
  VCMD_LOCATION_IN_GEL = 2097,    // "Location in Gel"
  VCMD_HIDE_OVERLAYS = 2100,      // "Hide Overlays"
  VCMD_HIDE_ALL_OVERLAYS = 2101,  // "Hide All Overlays"
  VCMD_UNDO_VIEW = 2106,          // "Undo Zoom/Move"
  VCMD_ALL_UNDO_VIEW = 2107,      // "All Undo Zoom/Move"
  VCMD_GRAB = 2116,               // "Grab"
  VCMD_TILE = 2148,               // "Tile"
  VCMD_TILE_HORIZONTAL = 2149,    // "Tile Horizontal"
  VCMD_TILE_VERTICAL = 2150,      // "Tile Vertical"
  VCMD_PRINT_IMAGE = 2118,        // "Print Image..."
  VCMD_PRINT_SETTINGS = 2124,     // "Print Settings..."
  VCMD_IMITATE_ZOOM = 2151,       // "Imitate Zoom"
  VCMD_3D_VIEWER = 2157,          // "3D Viewer"
};
constexpr int VCMD_SECTION_COUNT = 9;
constexpr int VCMD_PAN_COUNT = 4;

// True when the window exists and the item of its current slot is an image
// (a scan, a filtered image or a gel spots image).
bool view_current_item_is_image(const Gvrwin* window);

int cmd_view_entire_image(CommandRecord* record);
int cmd_view_all_same(CommandRecord* record);
int cmd_view_section(CommandRecord* record);
int cmd_view_pan(CommandRecord* record);
int cmd_view_zoom(CommandRecord* record);
int cmd_zoom_box(CommandRecord* record);
int cmd_location_in_gel(CommandRecord* record);
int cmd_pop_window_handlers(CommandRecord* record);
int cmd_undo_view(CommandRecord* record);
int cmd_grab(CommandRecord* record);
int cmd_imitate_zoom(CommandRecord* record);
int cmd_tile_windows(CommandRecord* record);
int cmd_retile_group(CommandRecord* record);
int cmd_save_mouse_group(CommandRecord* record);
int cmd_recall_mouse_group(CommandRecord* record);
// "3D Viewer": a square region dragged on an image window, reshaped and
// moved with the pointer; a release inside it opens the three-dimensional
// view of it.
int cmd_3d_viewer(CommandRecord* record);
// The detail shown under "Unable to start 3D viewer panel." for what the
// view threw: "Not enough memory." for the program's memory exception, the
// exception's text and the advice about graphics drivers (each line ending
// in a line break) for another of the program's exceptions, none for
// anything else.
std::optional<std::string> view3d_failure_detail(const std::exception_ptr& failure);

// The screen rectangles (client areas, y up) that tiling gives n windows in
// an area with the shape of a command (2148-2150), icons of iconic windows
// kept in a band along the bottom; false when the shape has no cell.
struct TileLayout {
  int rows = 0, columns = 0, band = 0;
  std::vector<Imgbox> cells;  // outer frames, top row first, left to right
};
bool view_tile_layout(int32_t code, const Imgbox& area, int windows, int iconic, const Imgres& icon,
                      TileLayout* out);

// Adds the handlers to the program's command table, and keeps the menu
// items of the three-dimensional viewer, which has no handler yet,
// disabled.
void view_commands_install();
