/*
 * Keeps the commands of the mouse buttons in three forms: the live rows, four stored groups, and a
 * configuration that mirrors the file. Every change of a live row goes through
 * mouse_set_button_command. A file comes in by mouse_config_read, mouse_config_to_groups and
 * mouse_recall_group, and goes out by mouse_store_group, mouse_groups_to_config and
 * mouse_config_write. Each step fills only the next form, so leaving one out keeps the later forms
 * as they were. The button count in the preferences chooses which of the configuration's two parts
 * is used.
 */
#include "shell/mouse_buttons.h"

#include <algorithm>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/text_utils.h"
#include "platform/stdio_file.h"
#include "shell/install_paths.h"
#include "shell/mouse_bar.h"
#include "shell/mouse_prefs.h"
#include "shell/preferences.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/replaced_file.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// The run's rows and configuration.
struct MouseState {
  MouseRow rows[MOUSE_ROWS];
  MouseConfig config{};
  MouseRow groups[MOUSE_GROUPS][MOUSE_ROWS];
  int current_group = 0;
  std::vector<std::pair<mouse_assign_hook, void*>> hooks;
  // One for all rows: the last successful assignment sets it, and emptying a row clears it.
  MouseActiveCommand active;
};
MouseState g_mouse;

// These letters and the colour names below are parts of the keys in the configuration file.
// Changing one means that entries in files already written are no longer found under their key.
constexpr char kGroupLetters[MOUSE_GROUPS] = {'A', 'B', 'C', 'D'};
constexpr const char* kColours[MOUSE_ROWS] = {"red", "green", "blue"};
constexpr int8_t kTwoButtons = 2, kThreeButtons = 3;

// The 62 keys in file order, made once.
struct ConfigKeys {
  std::string keys[MOUSE_CONFIG_ROWS];
  prm_kventry rows[MOUSE_CONFIG_ROWS];
  prm_kvtable table;
  int n = 0;
  void add(const std::string& key, size_t offset, int32_t type) {
    keys[n] = key;
    rows[n] = {nullptr, static_cast<int32_t>(offset), type, 0};
    ++n;
  }
  // Adds one key for the count and three for each entry. Two buttons give 1 + 4 * 2 * 3 = 25 keys
  // and three give 1 + 4 * 3 * 3 = 37, together the 62 rows that the arrays have room for.
  void add_part(int buttons, size_t count_offset, size_t part_offset) {
    add("Mouse " + std::to_string(buttons) + " buttons", count_offset, PRM_KV_INT8);
    for (int g = 0; g < MOUSE_GROUPS; ++g)
      for (int c = 0; c < MOUSE_ROWS; ++c) {
        // Two-button configurations have no middle entry.
        if (buttons == kTwoButtons && c == MOUSE_GREEN) continue;
        std::string key = std::string(1, kGroupLetters[g]) + kColours[c] + std::to_string(buttons);
        // The offset counts the middle entry even where its key is skipped, since both parts are
        // laid out with three entries per group. Bblue2 is therefore entry 1 * 3 + 2 = 5 of part2.
        size_t entry = part_offset + (static_cast<size_t>(g) * MOUSE_ROWS + c) * sizeof(MouseConfigEntry);
        add(key, entry + offsetof(MouseConfigEntry, code), PRM_KV_INT32);
        add(key + " arg", entry + offsetof(MouseConfigEntry, value), PRM_KV_INT32);
        add(key + " txt", entry + offsetof(MouseConfigEntry, label), PRM_KV_NEW_STRING);
      }
  }
  ConfigKeys() {
    add_part(kTwoButtons, offsetof(MouseConfig, buttons2), offsetof(MouseConfig, part2));
    add_part(kThreeButtons, offsetof(MouseConfig, buttons3), offsetof(MouseConfig, part3));
    // The rows point into the strings of this same object, so it must not be copied or moved: a
    // copy's rows would still point into the first one. config_keys keeps the single instance in a
    // static.
    for (int i = 0; i < n; ++i) rows[i].key = keys[i].c_str();
    table.rows = rows;
    table.count = n;
  }
};

ConfigKeys& config_keys() {
  static ConfigKeys k;
  return k;
}

void clear_entry(MouseConfigEntry* e) {
  prefs_set_string(&e->label, nullptr);
  e->code = e->value = e->cursor = 0;
}

void clear_part(MouseConfigEntry part[MOUSE_GROUPS][MOUSE_ROWS]) {
  for (int g = 0; g < MOUSE_GROUPS; ++g)
    for (int c = 0; c < MOUSE_ROWS; ++c) clear_entry(&part[g][c]);
}

// Brings the preference into the range 1 to 3: 0 becomes 1 and 5 becomes 3. A count of 1 has no
// part of its own and shares the two-button part.
int button_count() {
  int n = user_preferences().mouse.mouse_buttons;
  return n < 1 ? 1 : n > kThreeButtons ? kThreeButtons : n;
}

void show_alert(int kind, const char* message, const char* detail) {
  app_commands().mAlert(kind, message, detail, nullptr);
}

}  // namespace

MouseConfig& mouse_config() { return g_mouse.config; }
prm_kvtable* mouse_config_keys() { return &config_keys().table; }

void mouse_config_extension(char* buffer, int length, int) {
  if (buffer && length > 0) str_ncopy(buffer, MOUSE_CONFIG_EXTENSION, static_cast<size_t>(length));
}

bool mouse_config_exists(const char* name) {
  return !prefs_find_parameter_file(name, MOUSE_CONFIG_EXTENSION).empty();
}

void mouse_config_clear() {
  clear_part(g_mouse.config.part2);
  clear_part(g_mouse.config.part3);
  g_mouse.config.buttons2 = kTwoButtons;
  g_mouse.config.buttons3 = kThreeButtons;
}

// The counts are set back to 2 and 3 in both parts, whichever part is cleared. Another button
// number changes nothing.
void mouse_config_clear_part(int buttons) {
  if (buttons == kTwoButtons) clear_part(g_mouse.config.part2);
  if (buttons == kThreeButtons) clear_part(g_mouse.config.part3);
  if (buttons == kTwoButtons || buttons == kThreeButtons) {
    g_mouse.config.buttons2 = kTwoButtons;
    g_mouse.config.buttons3 = kThreeButtons;
  }
}

// The part in use is emptied before the file is opened, so a key that the file lacks leaves an
// empty entry instead of an old one, and a failed read does not bring the old entries back. Groups
// and live rows are not touched.
int mouse_config_read(const char* path) {
  mouse_config_clear_part(button_count() == kThreeButtons ? kThreeButtons : kTwoButtons);
  plat::StdioFile f = path ? plat::openStdio(path, "r") : nullptr;
  // A null path ends here too, as a file that could not be opened. The ferror test catches a read
  // that broke off although the parser reported success.
  if (!f || prm_read_keyvalue(&g_mouse.config, nullptr, mouse_config_keys(), f.get(), PRM_REPORT_SILENT) != 0 ||
      std::ferror(f.get())) {
    show_alert(ALERT_INFO, "Mouse Config read error.", nullptr);
    return -1;
  }
  mouse_config_refresh_labels();
  return 0;
}

int mouse_config_write(const char* path) {
  bool ok = false;
  if (path) {
    ReplacedFile f(path);
    // The order counts: commit is reached only after the file was opened and the whole table
    // written.
    ok = f && prm_write_keyvalue(f.get(), mouse_config_keys(), &g_mouse.config, nullptr) == 0 && f.commit() == 0;
  }
  if (ok) return 0;
  show_alert(ALERT_ALERT, "Unable to write file", path ? path : "");
  return -1;
}

void mouse_config_refresh_labels() {
  for (auto* part : {g_mouse.config.part2, g_mouse.config.part3})
    for (int g = 0; g < MOUSE_GROUPS; ++g)
      for (int c = 0; c < MOUSE_ROWS; ++c) {
        MouseConfigEntry& e = part[g][c];
        if (e.code <= 0) continue;
        // A command without a menu text keeps the label that came from the file.
        if (const char* label = fun_menu_text(e.code)) prefs_set_string(&e.label, label);
      }
}

// ---- rows ----

const MouseRow& mouse_row(int row) {
  static const MouseRow none;
  return row >= 0 && row < MOUSE_ROWS ? g_mouse.rows[row] : none;
}

// Secure mode is tested first, so its reason is given when both modes forbid the command. A code
// that is not in the function table is not refused here. The two strings are written only when the
// result is true.
bool mouse_refusal(int32_t code, std::string* message, std::string* detail) {
  const FunctionTableEntry* entry = fun_table_find(code);
  if (!entry) return false;
  const char* reason = nullptr;
  if ((entry->flags & NO_GLPGMP) && app_flags_test(APP_SECURE_MODE))
    reason = "%s is in Secure Mode.\n\nCommands which modify image data\nare disabled in this mode.\n";
  else if (app_flags_test(APP_CFR_MODE) && !cfr_command_allowed(entry->flags, user_preferences().cfr.use_local_groups))
    reason = "%s is in CFR Mode.\n\nYou do not have enough access privileges\nto run this command.\n";
  if (!reason) return false;
  char text[512];
  const char* label = fun_menu_text(code);
  if (label)
    std::snprintf(text, sizeof text, "'%s' is not available.", label);
  else
    std::snprintf(text, sizeof text, "%s is not available.", "This function");
  *message = text;
  // The reason serves as the format, so each reason text must keep exactly one %s, for the product
  // name.
  std::snprintf(text, sizeof text, reason, app_commands().mProductName());
  *detail = text;
  return true;
}

namespace {

bool mbtn_takes_commands(const Gvrwin* window, uint32_t command_flags) {
  uint32_t kind = window ? window->mTypeFlags() : 0;
  return (kind & WTF_IMAGE) || ((command_flags & MOUSE_CMD_DOCUMENT) && (kind & WTF_IMAGE_DOC));
}

// Told of the row only when the command asks and the window suits it.
const FunctionTableEntry* mbtn_notified(Gvrwin* window, int table_row) {
  const FunctionTableEntry* e = fun_table_row(table_row);
  if (!e || !(e->flags & MOUSE_CMD_NOTIFY)) return nullptr;
  uint32_t kind = window ? window->mTypeFlags() : 0;
  // A command flagged for any window is told even when there is no window at all.
  if ((e->flags & MOUSE_CMD_ANY_WINDOW) || (kind & (WTF_IMAGE | WTF_IMAGE_DOC))) return e;
  return nullptr;
}

// Call it after the row and the active command are set: the cursor is worked out from the active
// command and the cell from the row.
void mbtn_finish(int row) {
  Gvrwin* front = gfx_active_document_window();
  gvrwin_apply_cursor(front);
  mouse_bar_redraw_row(row);
}

}  // namespace

const MouseActiveCommand& mouse_active_command() { return g_mouse.active; }

int mouse_window_cursor(Gvrwin* window) {
  const MouseActiveCommand& a = g_mouse.active;
  if (!a.assigned) return 0;
  const FunctionTableEntry* e = fun_table_row(a.table_row);
  return mbtn_takes_commands(window, e ? e->flags : 0) ? a.cursor : 0;
}

void mouse_notify_assigned(Gvrwin* window, int table_row) {
  if (const FunctionTableEntry* e = mbtn_notified(window, table_row))
    fun_exec_cmd(e->code, window, nullptr, MOUSE_ORIGIN_ASSIGNED, nullptr, nullptr);
}

// Unlike the assigned notice, this one carries the code that takes over the row, 0 when the row is
// being cleared.
void mouse_notify_unassigned(Gvrwin* window, int table_row, int32_t new_code) {
  const FunctionTableEntry* e = mbtn_notified(window, table_row);
  if (!e || fun_cmd_fill(e->code, window, nullptr, MOUSE_ORIGIN_UNASSIGNED, nullptr, nullptr, nullptr, new_code) == -1)
    return;
  fun_execute(fun_cmd_take());
}

// Returns -1 for a bad row or when a hook refuses. A command that the secure or CFR mode forbids
// gives an alert and 0, with the row unchanged, so 0 alone does not show that the row holds the
// new command.
int mouse_set_button_command(int row, int32_t code, const char* label, int32_t value,
                             const std::vector<uint8_t>* data) {
  if (row < 0 || row >= MOUSE_ROWS) return -1;
  // Hooks are asked before anything changes, also when a row is cleared. A hook must not add or
  // free hooks from here, because that would alter the list while it is being walked.
  for (const auto& [hook, user] : g_mouse.hooks)
    if (hook(row, code, user) == MOUSE_HOOK_REFUSE) return -1;
  MouseRow& r = g_mouse.rows[row];
  const FunctionTableEntry* entry = code > 0 ? fun_table_find(code) : nullptr;
  std::string message, detail;
  if (entry && mouse_refusal(code, &message, &detail)) {
    show_alert(ALERT_ALERT, message.c_str(), detail.c_str());
    return 0;
  }
  Gvrwin* front = gfx_active_document_window();
  int32_t old_code = r.code;
  // The old command is told while the row still holds it. Assigning the same code again skips both
  // notices but still replaces value, label and data.
  if (old_code > 0 && old_code != code) {
    mouse_notify_unassigned(front, fun_table_index(old_code), code);
    app_commands().mMarkRunning(old_code, false);
  }
  // Reached for code 0 and also for a code that the function table does not know; both empty the
  // row.
  if (!entry) {
    r = MouseRow{};
    g_mouse.active = {};
    mbtn_finish(row);
    return 0;
  }
  MenuItemInfo info{};
  bool has_item = app_commands().mMenuItem(code, &info);
  r.code = code;
  r.value = value;
  // The caller's label wins, then the menu item's text, then an empty label.
  r.label = label ? label : has_item && info.text ? info.text : "";
  // Menu items carry no cursor numbers of their own: the row keeps none and
  // the active command shows the default cursor.
  r.cursor = 0;
  r.data = data ? *data : std::vector<uint8_t>{};
  int table_row = fun_table_index(code);
  // Told only after the row is filled, so a command that looks up its row finds its new value and
  // data there.
  if (old_code != code) mouse_notify_assigned(front, table_row);
  app_commands().mMarkRunning(code, true);
  g_mouse.active = {true, r.cursor > 0 ? r.cursor : MOUSE_DEFAULT_CURSOR, table_row, code};
  mbtn_finish(row);
  return 0;
}

void mouse_assign_command(int row, int32_t code) { mouse_set_button_command(row, code, nullptr, 0, nullptr); }

// The lowest row wins when a code sits on several. An empty row matches code 0, so a caller
// looking for a real command has to pass a positive code.
int mouse_find_command_row(int32_t code) {
  for (int i = 0; i < MOUSE_ROWS; ++i)
    if (g_mouse.rows[i].code == code) return i;
  return -1;
}

int32_t mouse_get_button_command(int row) { return mouse_row(row).code; }

int mouse_row_of_button(int button) { return button == 2 ? 1 : button == 3 ? 2 : 0; }

void mouse_clear_all_rows() {
  int n = app_flags_test(APP_MOUSE_CONFIG) ? button_count() : 1;
  mouse_set_button_command(0, 0, nullptr, 0, nullptr);
  // Two buttons use rows 0 and 2; row 1 belongs to the middle button and is cleared only with
  // three.
  if (n >= 2) mouse_set_button_command(2, 0, nullptr, 0, nullptr);
  if (n >= 3) mouse_set_button_command(1, 0, nullptr, 0, nullptr);
}

void mouse_clear_commands(const int32_t* codes, int count) {
  if (!codes || count <= 0) return;
  for (int row = 0; row < MOUSE_ROWS; ++row)
    if (std::find(codes, codes + count, g_mouse.rows[row].code) != codes + count)
      mouse_set_button_command(row, 0, nullptr, 0, nullptr);
}

int mouse_replace_command(int32_t old_code, int32_t new_code, const char* label, int32_t value,
                          const std::vector<uint8_t>* data) {
  int row = mouse_find_command_row(old_code);
  if (row < 0) return -1;
  return mouse_set_button_command(row, new_code, label, value, data);
}

int mouse_deassign_command(CommandRecord*) {
  mouse_clear_all_rows();
  return 0;
}

// Hooks run in the order they were added, and a pair added twice runs twice.
void mouse_add_assign_hook(mouse_assign_hook hook, void* user) {
  if (hook) g_mouse.hooks.emplace_back(hook, user);
}

void mouse_free_hooks() { g_mouse.hooks = {}; }

// ---- groups ----

namespace {

bool valid_group(int group) { return group >= 0 && group < MOUSE_GROUPS; }

// The part of the configuration that the button count uses.
MouseConfigEntry* config_part(MouseConfig* config, int group) {
  return mouse_button_count() == kThreeButtons ? config->part3[group] : config->part2[group];
}

}  // namespace

int mouse_button_count() { return button_count(); }

const MouseRow& mouse_group_entry(int group, int row) {
  static const MouseRow none;
  return valid_group(group) && row >= 0 && row < MOUSE_ROWS ? g_mouse.groups[group][row] : none;
}

int mouse_current_group() { return g_mouse.current_group; }

// Changes only the number; the live rows stay until mouse_reapply_group is called.
void mouse_set_current_group(int group) {
  if (valid_group(group)) g_mouse.current_group = group;
}

void mouse_store_group(int group) {
  if (!valid_group(group)) return;
  for (int r = 0; r < MOUSE_ROWS; ++r) g_mouse.groups[group][r] = g_mouse.rows[r];
  g_mouse.current_group = group;
  mouse_prefs_group_stored(group);
}

// Each row goes through the same hooks and mode checks as a single assignment, so some rows may be
// refused while others change. The group becomes the current one in either case. An empty label is
// passed as null, which lets the menu text fill it in.
void mouse_recall_group(int group) {
  if (!valid_group(group)) return;
  // The entries are copied first: assigning may change what the group holds.
  MouseRow entries[MOUSE_ROWS];
  for (int r = 0; r < MOUSE_ROWS; ++r) entries[r] = g_mouse.groups[group][r];
  for (int r = 0; r < MOUSE_ROWS; ++r)
    mouse_set_button_command(r, entries[r].code, entries[r].label.empty() ? nullptr : entries[r].label.c_str(),
                             entries[r].value, &entries[r].data);
  g_mouse.current_group = group;
  mouse_prefs_show_group(group);
}

void mouse_reapply_group() { mouse_recall_group(g_mouse.current_group); }

// Returns how many entries differed and were replaced, so 0 means that the groups already matched.
int mouse_config_to_groups(const MouseConfig& config) {
  int copied = 0;
  bool three = mouse_button_count() == kThreeButtons;
  for (int g = 0; g < MOUSE_GROUPS; ++g) {
    const MouseConfigEntry* part = three ? config.part3[g] : config.part2[g];
    for (int c = 0; c < MOUSE_ROWS; ++c) {
      if (!three && c == MOUSE_GREEN) continue;
      const MouseConfigEntry& e = part[c];
      MouseRow& to = g_mouse.groups[g][c];
      std::string label = e.label ? e.label : "";
      if (to.code == e.code && to.value == e.value && to.label == label) continue;
      to.code = e.code;
      to.value = e.value;
      to.label = label;
      to.cursor = e.cursor;
      // The old bytes belonged to the entry just replaced and must not reach the new command.
      to.data.clear();
      ++copied;
    }
  }
  return copied;
}

// Writes only the part for the current button count; the other part keeps its entries.
void mouse_groups_to_config(MouseConfig* config) {
  if (!config) return;
  bool three = mouse_button_count() == kThreeButtons;
  for (int g = 0; g < MOUSE_GROUPS; ++g) {
    MouseConfigEntry* part = config_part(config, g);
    for (int c = 0; c < MOUSE_ROWS; ++c) {
      if (!three && c == MOUSE_GREEN) continue;
      const MouseRow& from = g_mouse.groups[g][c];
      part[c].code = from.code;
      part[c].value = from.value;
      // The cursor is copied in memory only: the key table has no key for it, so the file does not
      // carry it.
      part[c].cursor = from.cursor;
      prefs_set_string(&part[c].label, from.label.empty() ? nullptr : from.label.c_str());
    }
  }
}

void mouse_reset() {
  // The labels are released through prefs_set_string while g_mouse still holds their pointers, so
  // this has to come before the state is reset.
  mouse_config_clear();
  mouse_bar_reset();
  reset_module_state(g_mouse);
}
