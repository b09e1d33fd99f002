// The life cycle of a panel shown in a window of its own: open, the panel's
// own event queue of control events, dispatch to its owner, auto-repeat,
// its own modal loop, the command buttons that follow the menu states, and
// close. The element logic itself is in panel_input.h.
#pragma once

#include "window/panels/panel_desc.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"

class Gvrwin;
struct HandlerEntry;

// Entry kinds of the panel queue.
enum : int32_t {
  CE_ACTIVE = 1, CE_ACTION = 2, CE_ESCAPE = 3, CE_RIGHT_PRESS = 4, CE_INACTIVE = 5,
  CE_DOUBLE_CLICK = 6, CE_DRAG = 7, CE_WINDOW_37 = 8, CE_ENTER = 9, CE_LEAVE = 10,
  CE_NO_MEMORY = 12, CE_QUIT = 13, CE_RESIZE = 14, CE_SCROLL = 15, CE_PART = 16,
  CE_CHARACTER = 17, CE_TEXT_RETURN = 18, CE_TEXT_ESCAPE = 19, CE_TEXT_COMMIT = 20,
  CE_WINDOW_35 = 21,
};

// Extra values of drag entries.
// Extra word of a drag entry: press, release, or 0 for a move of the pointer
// while the button is held.
enum : int32_t { CE_DRAG_MOVE = 0, CE_DRAG_PRESS = 16, CE_DRAG_RELEASE = 32 };
// The exit code of the quit entry made when the loop is asked to end.
constexpr int32_t CE_QUIT_LOOP = 8192;

// Open flags.
enum : uint32_t {
  PNL_OPEN_MODELESS = 0x2, PNL_OPEN_PLAIN = 0x8, PNL_OPEN_IN_PARENT = 0x10,
  PNL_OPEN_RUN_MODES = 0xe8, PNL_OPEN_PALETTE = 0x302, PNL_OPEN_NO_EVENTS = 0x10000,
  PNL_OPEN_IN_MAIN = 0x8000000, PNL_OPEN_DRAW_AT_ONCE = 0x8010010, PNL_OPENED = 0x4000000,
};
// Option flags.
enum : uint32_t { PNL_OPTION_PALETTE = 0x4, PNL_OPTION_NON_MODAL = 0x8 };

// Title, default button, layout and the window; -1 when no window came.
int panel_realize(pnl* p);
int panel_open(pnl* p, panel_sync_callback callback, void* data, uint32_t open_flags);
int panel_open_modeless(pnl* p, panel_sync_callback callback, void* data);
int panel_open_plain(pnl* p);
int panel_open_palette(pnl* p, panel_sync_callback callback, void* data);
// Ends the shown state: the window goes (the record and its tree stay, and
// the panel may be opened again).
void panel_close_window(pnl* p);
// Closes the window and frees the record.
void panel_close(pnl* p);
// panel_close for a record that is still live; nothing for one already
// destroyed.
void panel_destroy(pnl* p);
// Forgets the open panels, dispatches, auto-repeat and links (a fresh start;
// whoever owns a panel still closes it).
void panel_lifecycle_reset();
// Gives up the panel's hold on the modal window list.
void panel_release_modal(pnl* p);
// 0 with the oldest entry in frame 0; -1 when the panel's window is gone.
int panel_run(pnl* p, int mode);
int panel_run_modal(pnl* p);
int panel_push_event(pnl* p, int32_t kind, const PanelEvent* e, int32_t value, int32_t ident,
                     int32_t extra);
int panel_send_quit(pnl* p, int32_t exit_code);
int panel_sync_dispatch(pnl* p);
// 0 nothing queued, 1 an entry queued, 2 start auto-repeat, 3 start
// auto-repeat once the first entry has been dispatched.
int panel_handle_event(pnl* p, PanelEvent* e);
void panel_set_title(pnl* p, const char* text);
// Polls until the panel's window and its embedded windows are drawn (at
// most 4 seconds), then ten polls more.
void panel_settle(pnl* p);
// The command-element list: every element with a function code.
void panel_collect_commands(pnl* p);
void panel_update_menu_states(pnl* p);
void skel_update_panel_menus();
// Whether a panel is open (shown through panel_open and not yet closed).
bool panel_is_open(const pnl* p);
// Lets another window (one embedded in the panel) hand Tab and the events
// that leave its drawing area to the panel's window.
void gvrwin_link_panel(pnl* p, Gvrwin* window);
int panel_draw_handler(PanelEvent* e, HandlerEntry* entry);
