// The main window's menu bar, built from the menu descriptions and the key
// table, with the one accelerator table.
#pragma once
#include <cstdint>
#include <vector>

#include "window/commands/key_table.h"
#include "window/skmenu/skmenu.h"

namespace plat {
class Menu;
}
struct gfxwin;

// The native identifier of an item: the function code in the low 20 bits,
// the bank number of its menu above them.
constexpr int GFX_MENU_BANK_SHIFT = 20;
constexpr uint32_t GFX_MENU_CODE_MASK = 0xFFFFF;

struct gfx_accel_entry {
  int32_t keysym;
  int32_t state;
  int32_t code;
  // The native identifier of the item the key belongs to, so that the
  // accelerator and the item name one command (and a greyed item's key is
  // known to be greyed).
  int32_t identifier;
};
using gfx_accel_collector = std::vector<gfx_accel_entry>;

int gfx_create_menu_bar(gfxwin* window, MenuDesc* menu, const KeyBinding* keys, int key_count,
                        bool build_accelerators);
void gfx_build_menu(plat::Menu* native, MenuDesc* menu, const KeyBinding* keys, int key_count,
                    gfx_accel_collector* collector);
void gfx_menu_item_text(const MenuItemDesc* item, char* buffer, int size);
void gfx_update_menu_states(MenuDesc* menu, plat::Menu* native);
void gfx_refresh_menus();
void gfx_check_menu_item(uint32_t identifier, bool on);
// The same for every item of a function code, whatever the bank of its menu.
void gfx_check_menu_code(uint32_t funcode, bool on);
int gfx_destroy_menu(gfxwin* window);

// The inactivity time-out of the regulated mode: two command hooks. The
// post-command hook notes the time of every command but Close, Close All and
// Exit; the pre-command hook asks for the password again once the time-out
// has passed since the last command. Installing notes the time as now.
void gfx_install_inactivity_hooks();
void gfx_remove_inactivity_hooks();
// The check itself: true when input and commands may go on (outside the
// regulated mode, within the time-out, or after a good re-logon).
bool gfx_inactivity_check();
// The time (seconds of the backend clock) of the last command.
int64_t gfx_last_command_time();
void gfx_note_command_time();
// Back to the state before start-up: no bars, no accelerators, no command
// time (the windows that had bars must be gone).
void gfx_menus_reset();
