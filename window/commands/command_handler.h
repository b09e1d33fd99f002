// The bottom handler of every program window: key presses, mouse-button
// presses and menu selections become their commands, close requests become
// Close or Exit, and the command queue runs.
#pragma once
#include <cstdint>

#include "window/windows/panel_event.h"

struct MenuItemInfo;

int skel_mouse_command(PanelEvent* e, bool focus_click);
int skel_key_command(PanelEvent* e);
int skel_menu_command(PanelEvent* e);
bool skel_command_mode_ok(int32_t code);
bool skel_command_not_active(const MenuItemInfo* item);
// What a menu command does: run in the window returned, assign it to a mouse
// button, or a guide was opened. Null when it cannot run.
Gvrwin* skel_command_needs_image(Gvrwin* w, int32_t code, const MenuItemInfo* item, bool key,
                                 bool* assign, bool* run, bool* guide);
bool gvrwin_group_has_item(Gvrwin* w);
bool gvrwin_has_item(Gvrwin* w);
int skel_window_command_handler(PanelEvent* e, HandlerEntry* entry);
int gvrwin_default_event_handler(PanelEvent* e, HandlerEntry* entry);
// The frame button: zooms the window to the largest box the screen allows
// (its image's aspect kept) and back to where it was.
void skel_toggle_zoom(Gvrwin* w);
// The zoomed bit of a display state.
constexpr uint32_t IMG_STATE_ZOOMED = 0x8;
