// Saving and closing documents: the save targets, the Save As dialog of one
// item kind, the close modes and the close of document windows, and the
// commands that run them from the File menu.
#pragma once
#include <cstdint>
#include <string>

#include "workset/items/item_flags.h"

class Gvrwin;
struct CommandRecord;

// Save targets, the argument of the save commands.
enum : int { WS_SAVE_TARGET_DEFAULT = 0, WS_SAVE_TARGET_FILE = 1, WS_SAVE_TARGET_DATABASE = 2 };

// The command codes (Save As, 7520, is in item_flags.h).
enum : int32_t {
  WS_CMD_SAVE = 7511,
  WS_CMD_SAVE_ON_DISK = 7512,
  WS_CMD_SAVE_IN_PLACE = 7513,
  WS_CMD_SAVE_IN_DATABASE = 7515,
  WS_CMD_SAVE_AS_ON_DISK = 7521,
  WS_CMD_SAVE_AS_IN_DATABASE = 7523,
  WS_CMD_SAVE_ALL = 7530,
  WS_CMD_SAVE_ALL_ON_DISK = 7531,
  WS_CMD_SAVE_ALL_IN_PLACE = 7532,
  WS_CMD_SAVE_ALL_IN_DATABASE = 7534,
  WS_CMD_CLOSE = 7540,
  WS_CMD_CLOSE_ALL = 7541,
  WS_CMD_EXIT_QUIET = 7560,
  WS_CMD_EXIT = 7561,
};

// The system Save As dialog for one item kind, starting at a path; the
// chosen path, empty on cancel.
std::string ws_save_as_dialog(const std::string& start, const char* title, int options,
                              int type, int subtype);

// Close modes, passed into and returned from the close of a document.
enum : int {
  WS_CLOSE_IF_EMPTY = 0,    // no question, only when no window of the group holds an item
  WS_CLOSE_ASK = 1,         // ask with the save query
  WS_CLOSE_SAVE_ALL = 2,    // save every changed document, no question
  WS_CLOSE_SAVE_NONE = 3,   // save nothing, no question
  WS_CLOSE_SAVE_GIVE_BACK = 4,
  WS_CLOSE_SAVE_KEEP = 5,
  WS_CLOSE_NONE_GIVE_BACK = 6,
  WS_CLOSE_NONE_KEEP = 7,
};

// Closes the document of a window (a window without one is deleted);
// returns the mode for the following windows.
int gvrwin_close_document(Gvrwin* window, int mode, bool many);
// Closes every window in turn, carrying the mode from close to close.
void gvrwin_close_all(int mode);

// The command handlers.
int ws_cmd_save(CommandRecord* record);
int ws_cmd_save_as(CommandRecord* record);
int ws_cmd_save_all(CommandRecord* record);
int ws_cmd_close(CommandRecord* record);
int ws_cmd_close_all(CommandRecord* record);
int ws_cmd_exit(CommandRecord* record);
// Registers them (part of ws_install_services).
void ws_register_save_commands();

// Deletes the workset root with every remaining item; the window layer's
// shutdown runs it.
void ws_shutdown();
