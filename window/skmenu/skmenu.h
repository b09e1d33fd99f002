// Menu descriptions: every command a user can reach is described once, as a
// static menu item, in one tree under the main menu bar description. Hidden
// menus of the tree hold the definitions; the visible menus mostly hold
// reference items that name a function code and take the rest from its
// definition when skmenu_init resolves the tree.
#pragma once
#include <cstdint>

#include "window/services/command_services.h"

struct MenuDesc;
struct GuideDesc;

// Kinds not named by the command layer (which names 1, 2, 4, 8 and 32).
enum : uint32_t {
  MENU_POP_MENU = 16,
  MENU_SPACER = 64,
  MENU_KIND_MASK = 0xff,
  MENU_HIDDEN = 0x100,
  MENU_REFERENCE = 0x200,
};

// Item states.
enum : uint32_t {
  MENU_STATE_ENABLED = 1,
  MENU_STATE_DISABLED = 2,
  MENU_STATE_HIDDEN = 4,
  MENU_STATE_MARKED = 8,
  // Never put into the native menu bar.
  MENU_STATE_LEFT_OUT = 16,
};

using skmenu_state_fn = uint32_t (*)(uint32_t funcode);

struct MenuItemDesc {
  const char* label;
  const char* help_key;
  uint32_t kind;
  skmenu_state_fn state_callback;
  uint32_t funcode;
  MenuDesc* submenu;
  GuideDesc* palette;
  int32_t icon;
  const char* guide_text;
  uint32_t mnemonic;
  uint32_t state;
  uint32_t spare;
};

struct MenuDesc {
  const char* title;
  int32_t item_count;
  MenuItemDesc* items;
  int32_t bank;
  int16_t level;
  int16_t last_pressed;
  void* stacked_panel;
  void* list_pel;
  void* popup_panel;
};

inline uint32_t skmenu_kind(const MenuItemDesc* item) { return item->kind & MENU_KIND_MASK; }
// The kinds that run a command (the others open menus or guides, or
// separate).
inline bool skmenu_is_command_kind(uint32_t kind) {
  return kind == MENU_IMMEDIATE || kind == MENU_ASSIGNABLE || kind == MENU_IMM1W_ASGN ||
         kind == MENU_IMMED_DOC;
}

// The main menu bar description of the program.
MenuDesc* skmenu_main_bar();

// Installs a bar as the main menu and resolves its reference items. Returns
// 0, or -1 when the reference table could not be grown.
int skmenu_init(MenuDesc* bar);
MenuDesc* skmenu_main_menu();
// Forgets the installed bar (the descriptions stay resolved).
void skmenu_reset();
uint32_t skmenu_item_state(skmenu_state_fn callback, uint32_t funcode);
// The state of an item as shown: its callback and its code, with the hidden
// bit of the kind word taken as hidden.
uint32_t skmenu_item_shown_state(const MenuItemDesc* item);
MenuItemDesc* skmenu_find_item(MenuDesc* menu, uint32_t funcode);
const char* skmenu_item_text(uint32_t funcode, const char* default_text);
void skmenu_report_bad_item(const MenuDesc* menu, const MenuItemDesc* item, const char* what,
                            int position);
// The kind name as the menu report writes it, padded to 11 characters.
const char* skmenu_kind_name(uint32_t kind);

// The menu report: one row per menu title and per visible command item, 11
// columns; handed to the report services.
int skmenu_report_commands();

// The menu text, state and kind of a code, as the command layer's services
// answer them once the menus are installed; false for a code without an item.
bool skmenu_menu_item_info(int32_t funcode, MenuItemInfo* out);
