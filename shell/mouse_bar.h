// The bar of the program window's bottom edge: the message line and one cell
// per mouse-button row in use, each showing the command assigned to it.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct vgc;
struct CommandRecord;

// Colour tags of the bar.
constexpr int MOUSE_BAR_TAG_BACKGROUND = 234;
constexpr int MOUSE_BAR_TAG_RUNNING = 236;
constexpr int MOUSE_BAR_TAG_DARK = 242;
constexpr int MOUSE_BAR_TAG_LIGHT = 243;
constexpr int MOUSE_BAR_TAG_ERROR = 204;
constexpr int MOUSE_BAR_TAG_FATAL = 205;
constexpr int MOUSE_BAR_MESSAGE_FONT = 9;

// Where the message line and the cells of the rows stand (vgc boxes, y up).
struct MouseBarLayout {
  int width = 0, height = 0;
  int cells = 1;          // rows in use: 1 to 3
  Imgbox message{};       // the message line
  Imgbox row_box[3]{};    // by row; only the rows in use are set
  bool row_used[3]{};
  int font[3]{};          // the font of each row's cell
};

using mouse_bar_callback = void (*)();
// Installs the bar: the callbacks, the pre-command hook that clears the
// message line; then lays it out on the graphics context and draws it.
void mouse_bar_install(mouse_bar_callback click, mouse_bar_callback second);
// The graphics context the bar draws on (null: none yet) and its size.
void mouse_bar_set_gc(vgc* g, int width, int height);
// Pre-command hook: clears the message line for commands of a menu, the
// mouse or a key. Always 0.
int mouse_config_event_handler(CommandRecord* record);
void mouse_bar_layout(vgc* g);
const MouseBarLayout& mouse_bar_current_layout();
void mouse_bar_draw(vgc* g);
void mouse_bar_draw_row(vgc* g, int row, bool highlighted);
void mouse_bar_draw_message(vgc* g);
void mouse_bar_draw_bevel(int start, const Imgbox& box, vgc* g, int lines);
// Redraws the cell of a row on the installed graphics context, if any.
void mouse_bar_redraw_row(int row);
// The row drawn as running (-1: none).
int mouse_bar_running_row();
// A button release or key in the bar: the click callback, or without one
// the rows in use are cleared.
void mouse_bar_click();
struct PanelEvent;
struct HandlerEntry;
class Gvrwin;
// The bar's own window along the bottom of the parent (height pixels high);
// null when it could not be made. The bar keeps it until reset.
constexpr int MOUSE_BAR_HEIGHT = 24;
Gvrwin* mouse_bar_open_window(Gvrwin* parent, int height);
Gvrwin* mouse_bar_window();
// The start-up's mouse-button window: the bar opened along the bottom edge
// of the program window and kept there when that window changes size, the
// bar installed with the two callbacks, and the message line made
// available. False (and nothing changed) without a program window.
bool mouse_window_setup(mouse_bar_callback click, mouse_bar_callback second);
// Places the bar along the bottom edge of the program window's client area,
// as wide as it (the program window's moves and resizes do this); where
// that edge lies below the screen, on the lowest row the screen shows.
void mouse_bar_fit_to_program_window();
// Redraw and expose draw the bar; a resize lays it out again first.
int mouse_bar_draw_handler(PanelEvent* event, HandlerEntry* entry);
// A button release or key in the bar is a click.
int mouse_bar_event_handler(PanelEvent* event, HandlerEntry* entry);
// Back to a fresh run: not installed, no context, no window.
void mouse_bar_reset();
