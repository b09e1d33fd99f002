// What the spot display tools (crosshairs, ellipses, spot attributes) share:
// installing one handler object on each window that shows a gel spots item,
// redrawing the image windows after a colour or format change, and the
// window's running text line their titles go on.
#pragma once
#include <cstdint>
#include <functional>

class CSkelEventHandler;
class Gvrwin;
class WindowGroup;
class Wsitem;
struct vgc;

// "There are no gelspots files open." follows the tools' refusals.
constexpr const char* kGspNoGelspotsDetail = "There are no gelspots files open.";
// The origin kind of a command run at a clicked point.
constexpr int32_t kGspOriginAtPoint = 5;

// The gel spots item the window's current slot shows, itself or beside the
// scan or gel image shown there, or null.
Wsitem* gsp_window_spots_item(Gvrwin* window);

// Makes a handler for the item of a window that shows gel spots and
// installs it there (a window with one of that identifier already keeps its
// own, and the new one is deleted); make may throw for an item without
// gel spots, which leaves the window as it was. True when the window shows
// gel spots.
using GspHandlerMaker = std::function<CSkelEventHandler*(Wsitem* item)>;
bool gsp_install_on_window(Gvrwin* window, const GspHandlerMaker& make);
// The same on every member of the group; the number of windows.
int gsp_install_on_group(WindowGroup* group, const GspHandlerMaker& make);

// Redraws every window of the current image window group.
void gsp_redraw_image_group();

// Draws a text on the window's next text line, from the top left of its
// drawing area; the window's draw pass starts the lines afresh.
void gsp_draw_window_text_line(Gvrwin* window, vgc* g, int colour_tag, const char* text);
