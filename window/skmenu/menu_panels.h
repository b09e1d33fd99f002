// The menus shown as panels (the menu-panel mode): each menu becomes a panel
// with one row per shown item, either as popups or as a cascaded stack of
// levels beside one another. Pressing a row runs, assigns or opens what the
// item names.
#pragma once
#include <cstdint>

#include "window/skmenu/skmenu.h"

struct pnl;

enum : int {
  MENU_STYLE_CASCADED = 0,
  MENU_STYLE_POPUP = 1,
  MENU_STACK_LEVELS = 15,  // above the main menu
  MENU_LIST_ROWS = 40,     // rows shown before the list scrolls
  MENU_ROW_IDENT = 0x1000,
  MENU_LIST_IDENT = 3,
  MENU_DONE_IDENT = 100,
  MENU_POPUP_BUTTON_IDENT = 101,
};
constexpr uint32_t MENU_GUARD_MS = 200;

// The style from the preference "menu style": 1 popup, else cascaded.
int skmenu_panel_style();

// Shows the main menu as a panel (command 100, and an unassigned mouse
// button in the menu-panel mode). Returns 0, -1 when it cannot be built.
int sk_call_menuss();
// The command 100 of the function table.
int skmenu_cmd_show_menus(struct CommandRecord* record);

// Presses a row: item index of the menu, mouse button 1 to 3 and the key
// state (bit 1 Shift). Returns 0, or -1 when nothing could be done.
int skmenu_button(MenuDesc* menu, int index, int button, uint32_t state);

// The panel of a menu as it is built (popup or stacked), without opening
// it; the caller frees it. Rows carry the ident index | 0x1000.
pnl* skmenu_build_panel(MenuDesc* menu, bool popup);

// The open levels of the cascaded stack (the main menu is level 0), and
// closing. Closing every menu panel also forgets the built panels.
int skmenu_stack_depth();
MenuDesc* skmenu_stack_menu(int level);
void skmenu_close_levels_above(int level);
void skmenu_close_all_panels();
// Closes the menu panels and forgets the last press.
void skmenu_menu_panels_reset();
