// Native windows under the window layer's records: creation, geometry that
// follows moves and size changes, the order of top-level windows with the
// focus window, the stacking levels, the allowed area for secondary windows,
// minimum and maximum sizes and the own title-bar button.
#pragma once
#include <cstdint>

#include "platform/message.h"
#include "window/windows/gfxwin.h"
#include "window/windows/win_event.h"

struct gfx_entry {
  gfxwin* top;
  gfxwin* remembered;  // the last window inside it that had the focus
  gfx_entry* next;
  gfx_entry* previous;
};

gfxwin* gfx_build_window(gfxwin* parent, const Imgbox* box, uint32_t open_flags,
                         const char* title, const char* name);
void gfx_destroy_window(gfxwin* window);
void gfx_forget_window(gfxwin* window);
gfx_callback gfx_set_window_callback(gfxwin* window, gfx_callback callback, Gvrwin* owner);

// The native style of a set of open flags.
void gfx_window_style(gfx_style* out, uint32_t open_flags);
// Frame thickness on each side (x0: left, y0: bottom, x1: right, y1: top).
bool gfx_frame_insets(Imgbox* insets, uint32_t open_flags);

gfxwin* gfx_root_window();
gfxwin* gfx_main_window();
void gfx_set_main_window(gfxwin* window);
gfxwin* gfx_focus_window();
gfxwin* gfx_active_dialog();
gfxwin* gfx_top_level(gfxwin* window);
gfxwin* gfx_from_native(plat::Window* handle);

gfx_entry* gfx_activate_window(gfxwin* window, bool force);
void gfx_raise_window(gfx_entry* entry);
gfx_entry* gfx_event_window_list(gfxwin* top, gfxwin* window);
void gfx_focus_change(gfxwin* window);
void gfx_remove_window_entry(gfxwin* window);
gfx_entry* gfx_first_entry();

void gfx_focus_event(plat::MsgId message, gfxwin* window);
void gfx_move_size(plat::Window* handle, gfxwin* window);
int gfx_paint(plat::Window* handle, gfxwin* window, const plat::Msg& paint);

void gfx_window_pos_changing(plat::WindowPos* position, gfxwin* window);
void gfx_restack_windows();

void gfx_update_allowed_area();
Imgbox gfx_allowed_area();
Imgbox gfx_work_area();
void gfx_min_max_info(gfxwin* window, plat::MinMaxInfo* info);

constexpr int GFX_SYS_BACK = 101;
bool gfx_sys_command(int command, gfxwin* window);
void gfx_activate_dialog_above_main(gfxwin* sent_back);

// Whether a top-level window's caption shows as active: the application is
// active, the window is enabled and it is the main window, the active dialog
// or a window that always shows an active caption.
bool gfx_caption_active(const gfxwin* window);
void gfx_app_activate(bool active);
bool gfx_nc_activate(bool active, gfxwin* window);

void gfx_frame_button_box(Imgbox* out, const gfxwin* window);
void gfx_post_close(plat::Window* handle, bool to_top_level);
void gfx_record_pointer(gfxwin* window, int x, int y, int state);
uint32_t gfx_key_flags_state(uint32_t key_flags);
char* gfx_last_error_text(char* buffer, int size);
void gfx_sys_colors_changed();
void gfx_shutdown();
// Back to the state before start-up (the windows must be gone): no root or
// main window, no queued events, hooks, areas or restacking.
void gfx_native_windows_reset();

// The windows made but not yet shown; the event pump shows them when idle.
void gfx_show_deferred();

// Screen boxes (y up, inclusive) and platform rectangles (y down, right and
// bottom excluded) within an area of the given height.
Imgbox gfx_box_from_rect(const plat::Rect& r, int height);
plat::Rect gfx_rect_from_box(const Imgbox& b, int height);

// The one window procedure of the layer's native windows.
long gfx_window_proc(plat::Window* handle, plat::Msg& msg);
