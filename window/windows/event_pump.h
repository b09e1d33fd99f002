// The window procedure of both native window classes, and the event pump
// that feeds the queued window events to the windows.
#pragma once
#include <cstdint>

#include "window/windows/window_events.h"

namespace plat {
class Window;
struct Msg;
}  // namespace plat

long gfx_wnd_proc(plat::Window* native, plat::Msg& m);
void gfx_key_down(int vkey, gfxwin* w);
void gfx_mouse_event(int message, gfxwin* w, uint32_t key_flags, int x, int y);
uint32_t gfx_key_state();

// The oldest event of a live window, or 0 (nothing when polling, or quitting)
// with out zeroed.
uint32_t gfx_next_event(bool poll, WinEvent* out);
enum : int { GFX_WAIT_POLL = 1, GFX_WAIT_ANY = 2 };
// The next event of w (any window with GFX_WAIT_ANY); events of other windows
// go to their own callbacks. -1 when polling found nothing, -2 when quitting.
int gfx_wait_event(gfxwin* w, WinEvent* out, int flags, gfxwin** out_window);

// 0 running, -2 once quitting.
int gfx_quit_state();
void gfx_set_quit_state(int state);
void skel_quit();
// Back to the state before start-up: not quitting, no nesting, no buttons
// pressed, no capture.
void gfx_event_pump_reset();

// The open-a-file request: the command must start with [FileOpen(" and the
// name ends at the next double quote. Null for anything else.
char* gfx_dde_execute_open(const char* text);
// Hands a well-formed request to the main window's callback; ill-formed
// ones are ignored. Always acknowledged.
bool gfx_dde_execute(const char* text);
// Whether an initiate names this program and the topic "System".
bool gfx_dde_initiate(const char* application, const char* topic);

int gfx_wnd_proc_depth();
