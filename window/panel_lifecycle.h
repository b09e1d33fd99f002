// The life cycle of a panel shown in a window of its own: open, the panel's
// own event queue of control events, the pointer and key handling of its
// elements, its own modal loop, and close.
#pragma once

#include "window/panel_desc.h"

// Entry kinds of the panel queue.
enum : int32_t {
  CE_ACTIVE = 1, CE_ACTION = 2, CE_ESCAPE = 3, CE_RIGHT_PRESS = 4, CE_INACTIVE = 5,
  CE_DOUBLE_CLICK = 6, CE_QUIT = 13, CE_CHARACTER = 17, CE_TEXT_RETURN = 18, CE_TEXT_ESCAPE = 19,
  CE_TEXT_COMMIT = 20,
};

// Open flags.
enum : uint32_t { PNL_OPEN_MODELESS = 0x2, PNL_OPEN_PLAIN = 0x8, PNL_OPEN_RUN_MODES = 0xe8 };
// Option flags.
enum : uint32_t { PNL_OPTION_NON_MODAL = 0x8 };

// The interim layout: rows top to bottom, the elements of a row side by
// side, each as large as its icon and text need.
void panel_layout(pnl* p);
int panel_open(pnl* p, panel_sync_callback callback, void* data, uint32_t open_flags);
int panel_open_modeless(pnl* p, panel_sync_callback callback, void* data);
int panel_open_plain(pnl* p);
void panel_close(pnl* p);
int panel_run(pnl* p, int mode);
int panel_run_modal(pnl* p);
int panel_push_event(pnl* p, int32_t kind, const PanelEvent* e, int32_t value, int32_t ident,
                     int32_t extra);
int panel_send_quit(pnl* p, int32_t exit_code);
int panel_sync_dispatch(pnl* p);
int panel_handle_event(pnl* p, PanelEvent* e);
pel* panel_hit(pnl* p, int x, int y);
void panel_set_title(pnl* p, const char* text);
