// fun_execute: the one gate every command passes. The hooks, the window's
// veto and the mode and item checks come first; only a command that passes
// them is traced and run, and nothing the handler throws gets past the gate.
// Declared in window/commands/command_table.h.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/commands/command_trace.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/startup/module_state.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"

namespace {

// The gate's state: the placement of the panels a command opens, centred on
// the command's window (cleared on first use).
struct GateState {
  PlacementDesc placement;
  bool placement_cleared = false;
  // The records of the commands in the gate now, outermost first: a
  // handler's nested loop may run further commands.
  std::vector<CommandRecord*> running;
};
GateState g_gate;

constexpr const char* kSecureModeDetail =
    "%s is in Secure Mode.\n\nCommands which modify image data\nare disabled in this mode.\n";
constexpr const char* kCfrModeDetail =
    "%s is in CFR Mode.\n\nYou do not have enough access privileges\nto run this command.\n";
constexpr const char* kInternalError =
    "An internal software error has occurred!\nPlease report this to Tovalin Tech Support.\n\n"
    "The last command failed.\nYou should save and exit, then restart.";

std::string with_product(const char* format) {
  char text[512];
  std::snprintf(text, sizeof text, format, app_commands().mProductName());
  return text;
}

bool is_one_of(int32_t code, std::initializer_list<int32_t> codes) {
  for (int32_t c : codes)
    if (c == code) return true;
  return false;
}

// Steps of the gate that depend on the run modes and on the window's item.
// -1 refuses the command (its alert has been shown).
int check_modes_and_item(CommandRecord* r) {
  CommandServices& services = app_commands();
  void* item = services.mCurrentItem(r->window);
  bool refused = false;
  bool guest_ok = (r->flags & CFR_GUEST_OK) != 0;

  bool role_refused = (app_flags_test(APP_GUEST_RESTRICTED) && !guest_ok) ||
                      (app_flags_test(APP_TECH_RESTRICTED) && !(r->flags & (CFR_GUEST_OK | CFR_TECH_OK)));
  if (role_refused) {
    fun_not_available(r, "%s is not available.", with_product(kCfrModeDetail).c_str());
    refused = true;
  } else if ((r->flags & NO_GLPGMP) && app_flags_test(APP_SECURE_MODE)) {
    fun_not_available(r, "%s is not available.", with_product(kSecureModeDetail).c_str());
    refused = true;
  } else if (app_flags_test(APP_CFR_MODE)) {
    if (!cfr_command_allowed(r->flags, gvr_config_flag("CFR use local groups"))) {
      fun_not_available(r, "%s is not available.", with_product(kCfrModeDetail).c_str());
      refused = true;
    }
    if (!guest_ok && r->origin != FUN_ORIGIN_PROGRAM && !is_one_of(r->code, {CMD_SAVE, CMD_SAVE_AS, CMD_SAVE_ALL}) &&
        item) {
      uint32_t f = services.mItemFlags(item);
      if ((f & ITEM_UNSAVED) && !(f & ITEM_TEMPORARY)) {
        fun_not_available(r, "%s is not available on unsaved items in CFR mode.",
                          "Please save the file before continuing.");
        refused = true;
      }
    }
  }

  if (!guest_ok && item) {
    uint32_t f = services.mItemFlags(item);
    if ((f & ITEM_BACKUP) && !(f & ITEM_TEMPORARY) && r->origin != FUN_ORIGIN_PROGRAM &&
        !is_one_of(r->code, {CMD_SAVE, CMD_SAVE_ON_DISK, CMD_SAVE_AS, CMD_SAVE_AS_ON_DISK, CMD_SAVE_ALL,
                                 CMD_SAVE_ALL_ON_DISK})) {
      fun_not_available(r, "%s is not available on backup items.",
                        "Please save the file before continuing.");
      return -1;
    }
    if (!services.mItemAllowsCommands(item)) {
      fun_not_available(r, "%s is not allowed on this item.", nullptr);
      return -1;
    }
  }
  if ((r->flags & FUN_NOT_FOR_EXPERIMENTS) && item && r->origin != FUN_ORIGIN_PROGRAM &&
      services.mItemIsExperiment(item)) {
    fun_not_available(r, "%s is not available for Experiments.", nullptr);
    return -1;
  }
  return refused ? -1 : 0;
}

int run_handler(CommandRecord* r) {
  CommandServices& services = app_commands();
  bool failed = false;
  int result = -1;
  try {
    result = r->handler(r);
  } catch (const CTLCanceledException&) {
    result = 0;
  } catch (const CTLException& e) {
    services.mAlert(ALERT_ERROR, kInternalError, e.text(), r->window);
    failed = true;
  } catch (...) {
    services.mAlert(ALERT_ERROR, kInternalError, nullptr, r->window);
    failed = true;
  }
  if (failed) {
    result = -1;
    services.mEndModal();
    services.mStopTextEdits();
  }
  return result;
}

}  // namespace

void fun_not_available(CommandRecord* record, const char* format, const char* detail) {
  std::string name = "This function";
  if (record) {
    const char* text = fun_menu_text(record->code);
    if (text && *text) name = std::string("'") + text + "'";
  }
  char message[512];
  std::snprintf(message, sizeof message, format, name.c_str());
  app_commands().mAlert(ALERT_ALERT, message, detail, record ? record->window : nullptr);
}

PlacementDesc* fun_placement_for(const CommandRecord* record) {
  if (!g_gate.placement_cleared) {
    g_gate.placement.mClear();
    g_gate.placement_cleared = true;
  }
  g_gate.placement.mCentreOn(record ? record->window : nullptr);
  return &g_gate.placement;
}

void fun_gate_reset() { reset_module_state(g_gate); }

int fun_execute(CommandRecord* queued) {
  if (!queued) return 0;
  // The gate works on its own copy: a handler's nested loops may queue and
  // run enough commands to wrap the ring onto the slot this record came from.
  // The copy takes over the string and the byte block.
  CommandRecord record = *queued;
  queued->string = nullptr;
  queued->bytes = nullptr;
  queued->byte_count = 0;
  CommandRecord* r = &record;
  CommandServices& services = app_commands();
  // The copy is known from here on: a before-hook's nested loop, the
  // window's veto or a refusal's alert may close the window it names.
  g_gate.running.push_back(r);
  int result = -1;
  if (fun_run_hooks(r, FUN_HOOK_BEFORE) == -1 || fun_window_veto(r) == -1 ||
      (r->origin != FUN_ORIGIN_UNGATED && check_modes_and_item(r) == -1) || !r->handler) {
    std::erase(g_gate.running, r);
    fun_free_record(r);
    return -1;
  }

  fun_trace_before(r);
  bool modal = (r->flags & FUN_MODAL) != 0;
  if (modal) fun_modal_state(1, true);
  services.mMarkRunning(r->code, true);

  result = run_handler(r);

  services.mMarkRunning(r->code, false);
  if (modal) {
    fun_modal_state(0, false);
    services.mRefreshMenuStates();
  }
  fun_trace_after(r);
  if (app_flags_test(APP_QUIT_AFTER_COMMAND))
    services.mQuit();
  else
    fun_run_hooks(r, FUN_HOOK_AFTER);
  std::erase(g_gate.running, r);
  fun_free_record(r);
  return result;
}

void fun_forget_window(const Gvrwin* window, const vgc* gc) {
  if (!window) return;
  fun_queue_forget_window(window, gc);
  for (CommandRecord* r : g_gate.running) fun_record_forget_window(r, window, gc);
}

void fun_forget_group(const WindowGroup* group) {
  if (!group) return;
  fun_queue_forget_group(group);
  for (CommandRecord* r : g_gate.running) fun_record_forget_group(r, group);
}

int fun_exec_cmd(int32_t code, Gvrwin* window, const Imgloc* point, int32_t origin,
                 const char* string, void* data) {
  if (fun_cmd_fill(code, window, point, origin, string, data, nullptr, 0) == -1) return -1;
  return fun_execute(fun_cmd_take());
}

int fun_exec_at_centre(int32_t code, int32_t argument, Gvrwin* window) {
  Imgloc centre{0, 0};
  int x = 0, y = 0;
  if (window && app_commands().mWindowCentre(window, &x, &y)) centre = {x, y};
  if (fun_cmd_fill(code, window, &centre, FUN_ORIGIN_PROGRAM, nullptr, nullptr, nullptr, 0) == -1)
    return -1;
  // The new record is the last one queued.
  if (argument != -1) fun_cmd_last()->argument = argument;
  return fun_execute(fun_cmd_take());
}

int fun_run_queue() {
  while (CommandRecord* r = fun_cmd_take()) fun_execute(r);
  return 0;
}
