// Mouse-button rows and mouse configuration files. A command assigned to a
// row runs where the user clicks with the row's button: one row serves every
// button in the normal mode; in the multiple assignment mode the left button
// has row 0, the middle one row 1 and the right one row 2. Sets of
// assignments are kept as four groups in configuration files (".qmc", a
// key-value file of 62 rows).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/config_files.h"

constexpr int MOUSE_ROWS = 3;
constexpr int MOUSE_GROUPS = 4;
constexpr int MOUSE_CONFIG_NAME_SIZE = 65;
constexpr int MOUSE_CONFIG_ROWS = 62;
constexpr const char* MOUSE_CONFIG_EXTENSION = ".qmc";

// One assignment of a configuration: red (left), green (middle) or blue
// (right) entry of a group.
struct MouseConfigEntry {
  int32_t code;
  int32_t value;
  int32_t cursor;
  char* label;  // new[]
};

enum : int { MOUSE_RED = 0, MOUSE_GREEN = 1, MOUSE_BLUE = 2 };

// The in-memory image of a configuration file: the button counts of its two
// parts (2 and 3), the two-button and the three-button groups, its name.
struct MouseConfig {
  int8_t buttons2;
  int8_t buttons3;
  MouseConfigEntry part2[MOUSE_GROUPS][MOUSE_ROWS];
  MouseConfigEntry part3[MOUSE_GROUPS][MOUSE_ROWS];
  char name[MOUSE_CONFIG_NAME_SIZE];
};

// The program's configuration.
MouseConfig& mouse_config();
// The 62 rows in file order: "Mouse 2 buttons", "Ared2", "Ared2 arg",
// "Ared2 txt", "Ablue2" ... "Dblue2 txt", "Mouse 3 buttons", "Ared3" ...
// "Dblue3 txt".
prm_kvtable* mouse_config_keys();

void mouse_config_extension(char* buffer, int length, int application);
// Whether "<name>.qmc" is in the user or the fixed parameter directory.
bool mouse_config_exists(const char* name);
// Empties both parts (counts 2 and 3).
void mouse_config_clear();
// Empties the part of 2 or 3 buttons; any other count empties nothing.
void mouse_config_clear_part(int buttons);
// Empties the part of the current button count and reads the file; 0, or
// the alert "Mouse Config read error." and -1.
int mouse_config_read(const char* path);
// Writes the 62 rows through a temporary that replaces the file once
// complete; 0, or the alert "Unable to write file" with the path and -1.
int mouse_config_write(const char* path);
// Labels of every entry with a code from its menu item.
void mouse_config_refresh_labels();

// ---- rows ----

struct MouseRow {
  int32_t code = 0;
  std::string label;
  int32_t cursor = 0;
  int32_t value = 0;
  std::vector<uint8_t> data;
};

struct CommandRecord;
const MouseRow& mouse_row(int row);
// Assigns (code > 0 in the command table) or clears a row. A command that
// Secure Mode or the regulated mode refuses leaves the row as it was and
// shows why; the result is then 0 as well. An assignment hook's refusal
// answers -1.
int mouse_set_button_command(int row, int32_t code, const char* label, int32_t value,
                             const std::vector<uint8_t>* data);
void mouse_assign_command(int row, int32_t code);
int mouse_find_command_row(int32_t code);
int32_t mouse_get_button_command(int row);
int mouse_row_of_button(int button);
// Clears the rows in use: row 0; rows 0 and 2 for two buttons, all three for
// three (in the multiple assignment mode).
void mouse_clear_all_rows();

// Clears every row that holds one of the codes.
void mouse_clear_commands(const int32_t* codes, int count);
// Assigns the new command to the row that holds the old one; -1 when no row
// does (or a hook refuses).
int mouse_replace_command(int32_t old_code, int32_t new_code, const char* label, int32_t value,
                          const std::vector<uint8_t>* data);
// "Deassign Mouse": clears the rows in use.
constexpr int32_t CMD_DEASSIGN_MOUSE = 133;
int mouse_deassign_command(CommandRecord* record);

// Hooks asked before every assignment; one that answers MOUSE_HOOK_REFUSE
// refuses it (the assignment answers -1). Released with mouse_free_hooks.
constexpr int MOUSE_HOOK_REFUSE = 1;
using mouse_assign_hook = int (*)(int row, int32_t code, void* user);
void mouse_add_assign_hook(mouse_assign_hook hook, void* user);
void mouse_free_hooks();

// The refusal of an assignment: message and detail, or false when the
// command may be assigned.
bool mouse_refusal(int32_t code, std::string* message, std::string* detail);

// ---- groups ----

// The four working groups, each an entry per row (left, middle, right), and
// the current one (0 to 3).
const MouseRow& mouse_group_entry(int group, int row);
int mouse_current_group();
void mouse_set_current_group(int group);
// Copies the rows into the group and makes it current.
void mouse_store_group(int group);
// Assigns the group's entries to the rows and makes it current.
void mouse_recall_group(int group);
void mouse_reapply_group();
// The configuration's part for the button count into the groups (two
// buttons leave the middle entries alone); an entry is copied only when its
// code, value or label differs. The number copied.
int mouse_config_to_groups(const MouseConfig& config);
// The groups into the configuration's part for the button count.
void mouse_groups_to_config(MouseConfig* config);
// The button count of the preferences, 1 to 3.
int mouse_button_count();

// ---- the active command and its window ----

// The command of the last assignment: its cursor (the default arrow-cross
// MOUSE_DEFAULT_CURSOR when the command names none), table row and code.
constexpr int MOUSE_DEFAULT_CURSOR = 4;
struct MouseActiveCommand {
  bool assigned = false;
  int cursor = 0;
  int table_row = -1;
  int32_t code = 0;
};
const MouseActiveCommand& mouse_active_command();

// Command flags: told of getting and losing a row; in any window; a command
// of image documents.
constexpr uint32_t MOUSE_CMD_NOTIFY = 0x100000;
constexpr uint32_t MOUSE_CMD_ANY_WINDOW = 0x200;
constexpr uint32_t MOUSE_CMD_DOCUMENT = 0x3000;
// Origins of the notifications.
constexpr int32_t MOUSE_ORIGIN_ASSIGNED = 8;
constexpr int32_t MOUSE_ORIGIN_UNASSIGNED = 9;

class Gvrwin;
// The active command's cursor when a command is assigned and the window takes
// mouse commands; else 0. The window layer's mouse_cursor hook, filled in
// when the bar is installed.
int mouse_window_cursor(Gvrwin* window);
// Run the command of table row once (origin 8) when it gets a row, or with
// origin 9 and the new code as extra value when it loses it.
void mouse_notify_assigned(Gvrwin* window, int table_row);
void mouse_notify_unassigned(Gvrwin* window, int table_row, int32_t new_code);
// The row holding the code drawn as running (on) or normal.
void mouse_highlight_command(int32_t code, bool on);

// Back to a fresh run: empty rows, groups and configuration.
void mouse_reset();
