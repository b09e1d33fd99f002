// The function codes the window layer names in its own code. Every other
// code appears only in the menu, key and guide tables.
#pragma once
#include <cstdint>

enum : int32_t {
  // Developer commands (no menu items).
  CMD_SHOW_MENUS = 100,
  CMD_UNKNOWN_CODES = 117,
  CMD_MENU_REPORT = 118,
  CMD_CLOSE_WINDOW = 127,
  CMD_GRAPHICS_TEST = 128,
  CMD_FUNCTION_TABLE = 143,

  CMD_ABOUT = 126,
  CMD_CLOSE_PANEL = 134,
  CMD_KEYBOARD_LAYOUT = 303,
  CMD_NEW_EXPERIMENT = 5000,

  // Guides.
  CMD_MAIN_TOOLS = 7011,
  CMD_QUICK_GUIDE = 7012,
  CMD_SPOT_BOUNDARY_TOOLS = 7013,

  // Files and windows.
  CMD_SAVE = 7511,
  CMD_SAVE_ON_DISK = 7512,
  CMD_SAVE_AS = 7520,
  CMD_SAVE_AS_ON_DISK = 7521,
  CMD_SAVE_ALL = 7530,
  CMD_SAVE_ALL_ON_DISK = 7531,
  CMD_CLOSE = 7540,
  CMD_CLOSE_ALL = 7541,
  CMD_QUIT = 7560,
  CMD_EXIT = 7561,

  CMD_SERVER_LOGON = 7660,
};
