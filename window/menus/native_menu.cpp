/*
 * Builds native menu bars from menu descriptions, keeps their enabled and checked items up to
 * date, and asks for a new logon after a time without activity. The first bar built with
 * accelerators also stores its description, which later refreshes and bars created without a
 * description rely on. Item identifiers join a command's code and its menu's bank, and they link
 * the native items, the accelerators and the gathered states. The inactivity hooks share the time
 * of the last command: the one before a command checks it, the one after renews it.
 */
#include "window/menus/native_menu.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/debug_log.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "platform/x11_keys.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/services/security_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"

namespace {

// The native menus of the run: the menu description of the bar, the bars,
// whether the accelerators are made, and the inactivity hooks' time of the
// last command and whether a re-logon is running.
struct NativeMenuState {
  // Borrowed, not owned: the description must stay valid until gfx_destroy_menu clears this
  // pointer.
  MenuDesc* top_menu_save = nullptr;
  // The bars built here; a bar a window was created with stays its creator's.
  std::unordered_map<const gfxwin*, std::unique_ptr<plat::Menu>> bars;
  bool accelerators_made = false;
  int64_t last_command = 0;
  bool relogon_running = false;
};
NativeMenuState g_menus;

// The window lets go of the menu before the erase destroys it; the other order would leave the
// window with a dangling pointer. A bar the window's creator made is only detached.
void drop_bar(gfxwin* window) {
  plat::setMenu(window->handle, nullptr);
  g_menus.bars.erase(window);
}

// The bank sits above the code, so the same command in two banks gets two identifiers. Masking
// with GFX_MENU_CODE_MASK gives the code back.
int identifier(const MenuDesc* menu, const MenuItemDesc* item) {
  return static_cast<int>(item->funcode) | (menu->bank << GFX_MENU_BANK_SHIFT);
}

unsigned plat_modifiers(int32_t state) {
  unsigned m = 0;
  if (state & KEY_SHIFT) m |= plat::mod::Shift;
  if (state & KEY_CONTROL) m |= plat::mod::Control;
  if (state & KEY_ALT) m |= plat::mod::Alt;
  return m;
}

// With several keys bound to one command the first in the table wins; a null table gives null.
const KeyBinding* first_key(const KeyBinding* keys, int count, uint32_t code) {
  for (int i = 0; keys && i < count; ++i)
    if (keys[i].code == static_cast<int32_t>(code)) return &keys[i];
  return nullptr;
}

// Compares the whole identifier, bank included, and does not stop at a match, so repeated items
// change together.
void check_everywhere(plat::Menu* native, int id, bool on) {
  for (int i = 0; i < native->count(); ++i) {
    plat::Menu::Item& it = native->item(i);
    if (it.popup) check_everywhere(it.popup, id, on);
    else if (!it.separator && it.id == id) it.checked = on;
  }
}

// Compares the code alone, so the command is marked in whichever bank it appears. Items without a
// positive identifier are passed over.
void check_code_everywhere(plat::Menu* native, uint32_t code, bool on) {
  for (int i = 0; i < native->count(); ++i) {
    plat::Menu::Item& it = native->item(i);
    if (it.popup) check_code_everywhere(it.popup, code, on);
    else if (!it.separator && it.id > 0 && (static_cast<uint32_t>(it.id) & GFX_MENU_CODE_MASK) == code)
      it.checked = on;
  }
}

// Asks the platform rather than the table of bars, so a bar the window was created with is found
// too.
plat::Menu* bar_of(gfxwin* window) {
  if (!window || !window->handle) return nullptr;
  return plat::windowMenu(window->handle);
}

}  // namespace

// Puts "&" before the first match of the mnemonic: "Save As" with 'A' becomes "Save &As". The
// search minds case. A mnemonic that is not in the label, or a label too long for the extra
// character, gives the plain label, cut to the buffer if need be. A null item gives an empty
// string.
void gfx_menu_item_text(const MenuItemDesc* item, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  const char* label = item && item->label ? item->label : "";
  size_t length = std::strlen(label);
  if (item && item->mnemonic) {
    if (length + 2 < static_cast<size_t>(size)) {
      const char* at = std::strchr(label, static_cast<int>(item->mnemonic));
      if (at) {
        size_t before = static_cast<size_t>(at - label);
        std::snprintf(buffer, static_cast<size_t>(size), "%.*s&%s", static_cast<int>(before),
                      label, at);
        return;
      }
      dbg_printf("%s(): kb shortcut '%c' not found in '%s'\n", "gfx_menu_item_text",
                 static_cast<int>(item->mnemonic), label);
    } else {
      dbg_printf("%s(): item too long: '%s'\n", "gfx_menu_item_text", label);
    }
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s", label);
}

// Appends to the native menu and calls itself for submenus, with the same collector throughout. A
// null collector builds the items without gathering accelerators; the key names still show in the
// labels.
void gfx_build_menu(plat::Menu* native, MenuDesc* menu, const KeyBinding* keys, int key_count,
                    gfx_accel_collector* collector) {
  if (!native || !menu) return;
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    // A left-out item stays so and its callback is not asked. A hidden one is asked again at each
    // build and may come back.
    if (item->state == MENU_STATE_LEFT_OUT) continue;
    item->state = skmenu_item_state(item->state_callback, item->funcode);
    if (item->state == MENU_STATE_HIDDEN) continue;
    char text[256];
    if (item->mnemonic) gfx_menu_item_text(item, text, sizeof text);
    else std::snprintf(text, sizeof text, "%s", item->label ? item->label : "");
    bool enabled = item->state == MENU_STATE_ENABLED || item->state == MENU_STATE_MARKED;
    // The whole kind word decides, so that hidden definitions never show.
    uint32_t kind = item->kind;
    if (skmenu_is_command_kind(kind)) {
      if (item->funcode == 0) {
        dbg_printf("%s: Menu item '%s' has 0 funcode.\n", "gfx_build_menu", text);
        continue;
      }
      std::string shown = text;
      if (const KeyBinding* key = first_key(keys, key_count, item->funcode)) {
        shown += "\t";
        shown += keysym_keycap(key);
        // Only the key shown in the label is collected, so further keys of the same command get no
        // accelerator from here.
        if (collector)
          collector->push_back({key->keysym, key->state, key->code, identifier(menu, item)});
      }
      native->append(identifier(menu, item), shown, enabled);
    } else if (kind == MENU_POP_MENU) {
      auto popup = std::make_unique<plat::Menu>(false);
      // A null submenu returns at once and leaves an empty popup.
      gfx_build_menu(popup.get(), item->submenu, keys, key_count, collector);
      native->appendPopup(text, std::move(popup));
    } else if (kind == MENU_POP_PALETTE) {
      native->append(identifier(menu, item), text, enabled);
    } else if (kind == MENU_SPACER) {
      native->appendSeparator();
    }
  }
}

// The old bar goes first, so a call that then finds no description returns -1 and leaves the
// window without a bar.
int gfx_create_menu_bar(gfxwin* window, MenuDesc* menu, const KeyBinding* keys, int key_count,
                        bool build_accelerators) {
  if (!window || !window->handle) return -1;
  drop_bar(window);
  if (!menu) menu = g_menus.top_menu_save;
  if (!menu) return -1;
  auto bar = std::make_unique<plat::Menu>(true);
  gfx_accel_collector collector;
  gfx_accel_collector* use = nullptr;
  if (build_accelerators) {
    // The accelerator table is made once; a later bar leaves it as it is until gfx_destroy_menu
    // clears the flag.
    if (g_menus.accelerators_made) {
      dbg_printf("%s(): Accelerator table already init'ed.\n", "gfx_create_menu_bar");
    } else {
      use = &collector;
    }
    if (g_menus.top_menu_save) dbg_printf("%s(): top_menu_save is already set.\n", "gfx_create_menu_bar");
    else g_menus.top_menu_save = menu;
  }
  gfx_build_menu(bar.get(), menu, keys, key_count, use);
  // The window gets the bare pointer and the table takes ownership. Moving the unique_ptr does not
  // move the menu, so the pointer stays good.
  plat::setMenu(window->handle, bar.get());
  g_menus.bars[window] = std::move(bar);
  plat::invalidate(window->handle);
  if (use && !collector.empty()) {
    std::vector<plat::Accelerator> table;
    for (const gfx_accel_entry& e : collector) {
      int vkey = plat::virtualKeyFromKeysym(static_cast<uint32_t>(e.keysym));
      // A keysym without a virtual key gives 0 and is left out of the table; its label still shows
      // the key.
      if (vkey) table.push_back({plat_modifiers(e.state), vkey, e.identifier});
    }
    plat::setAccelerators(table);
    g_menus.accelerators_made = true;
  }
  return 0;
}

namespace {

// Each command's state as the menu description gives it, the state of the
// last item met winning where a command shows more than once.
void collect_menu_states(MenuDesc* menu, std::unordered_map<int, bool>& states) {
  if (!menu) return;
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    // These items were not built into the bar, so there is nothing to update for them.
    if (item->state == MENU_STATE_LEFT_OUT || item->state == MENU_STATE_HIDDEN) continue;
    uint32_t kind = skmenu_kind(item);
    if (kind == MENU_POP_MENU) {
      collect_menu_states(item->submenu, states);
      continue;
    }
    if (!skmenu_is_command_kind(kind) && kind != MENU_POP_PALETTE) continue;
    // While commands are locked each one counts as disabled and its callback is not asked.
    uint32_t state = fun_commands_locked()
                         ? static_cast<uint32_t>(MENU_STATE_DISABLED)
                         : skmenu_item_state(item->state_callback, item->funcode);
    // The new state is not written back to the item. An item that turns hidden after the build
    // therefore stays in the bar, disabled, until the bar is built again.
    states[identifier(menu, item)] = state == MENU_STATE_ENABLED || state == MENU_STATE_MARKED;
  }
}

void apply_menu_states(plat::Menu* native, const std::unordered_map<int, bool>& states) {
  for (int i = 0; i < native->count(); ++i) {
    plat::Menu::Item& it = native->item(i);
    if (it.popup) {
      apply_menu_states(it.popup, states);
    } else if (!it.separator) {
      const auto found = states.find(it.id);
      // Items the description gave no state for keep the one they have.
      if (found != states.end()) it.enabled = found->second;
    }
  }
}

}  // namespace

// The states are gathered first and the native menus walked once: a walk
// of the whole bar for each command made every refresh (one each time a
// progress panel opens) quadratic in the number of commands.
void gfx_update_menu_states(MenuDesc* menu, plat::Menu* native) {
  if (!menu || !native) return;
  std::unordered_map<int, bool> states;
  collect_menu_states(menu, states);
  apply_menu_states(native, states);
}

// Does nothing until a bar was built with accelerators, since only that stores the description.
// Check marks are left as they are.
void gfx_refresh_menus() {
  plat::Menu* bar = bar_of(gfx_main_window());
  if (!bar || !g_menus.top_menu_save) return;
  gfx_update_menu_states(g_menus.top_menu_save, bar);
  plat::invalidate(gfx_main_window()->handle);
}

// Takes a full identifier with its bank; gfx_check_menu_code marks by code alone.
void gfx_check_menu_item(uint32_t id, bool on) {
  plat::Menu* bar = bar_of(gfx_main_window());
  if (bar) check_everywhere(bar, static_cast<int>(id), on);
}

void gfx_check_menu_code(uint32_t funcode, bool on) {
  plat::Menu* bar = bar_of(gfx_main_window());
  if (bar && funcode) check_code_everywhere(bar, funcode & GFX_MENU_CODE_MASK, on);
}

// Clears the accelerators and the stored description whichever window is given, so the next bar
// can set both anew.
int gfx_destroy_menu(gfxwin* window) {
  if (!window || !window->handle) return -1;
  drop_bar(window);
  plat::setAccelerators({});
  g_menus.accelerators_made = false;
  g_menus.top_menu_save = nullptr;
  return 0;
}

namespace {

int64_t now_seconds() { return static_cast<int64_t>(plat::tickCount() / 1000); }

// Close, Close All and Exit never wait for a password and never count as
// activity.
bool is_closing_command(int32_t code) {
  return code == CMD_CLOSE || code == CMD_CLOSE_ALL || code == CMD_QUIT || code == CMD_EXIT;
}

// Runs after the command, so the idle time counts from its end, not from its start.
int inactivity_after(CommandRecord* r, void*) {
  if (r && !is_closing_command(r->code)) g_menus.last_command = now_seconds();
  return 0;
}

// 0 lets the command pass the check, -1 reports that the user did not log on again.
int inactivity_before(CommandRecord* r, void*) {
  if (!r || is_closing_command(r->code)) return 0;
  return gfx_inactivity_check() ? 0 : -1;
}

}  // namespace

// Outside APP_CFR_MODE the answer is true at once. While a new logon is running it is false, so
// input that arrives meanwhile cannot start a second one.
bool gfx_inactivity_check() {
  if (!app_flags_test(APP_CFR_MODE)) return true;
  if (g_menus.relogon_running) return false;
  int64_t elapsed = now_seconds() - g_menus.last_command;
  // A clock that went back gives a negative difference.
  if (elapsed < 0) elapsed = -elapsed - 1;
  // With a timeout of 10 minutes, 599 seconds still pass and 600 ask for a logon. The minutes are
  // widened before the multiplication so that it cannot overflow an int.
  SecurityServices& security = app_security();
  if (!security.mTimeoutEnabled() || elapsed < int64_t(security.mTimeoutMinutes()) * 60)
    return true;
  g_menus.relogon_running = true;
  bool ok = cfr_switch_users(nullptr, 1);
  g_menus.relogon_running = false;
  // A refused logon leaves the old time, so the next check asks again.
  if (ok) g_menus.last_command = now_seconds();
  return ok;
}

void gfx_install_inactivity_hooks() {
  // The idle time starts now; from the initial 0 the first command could already seem overdue.
  g_menus.last_command = now_seconds();
  fun_add_hook(&inactivity_before, nullptr, FUN_HOOK_BEFORE, "inactivity_before");
  fun_add_hook(&inactivity_after, nullptr, FUN_HOOK_AFTER, "inactivity_after");
  // Pointer and key input counts as activity too, once the check lets it in.
  skel_router_hooks().inactivity_check = &gfx_inactivity_check;
  skel_router_hooks().renew_activity = &gfx_note_command_time;
  app_security().mWatchInactivity(true);
}

// Takes back what the install did, including the router's two function pointers, so input no
// longer reaches the check.
void gfx_remove_inactivity_hooks() {
  app_security().mWatchInactivity(false);
  fun_remove_hook(&inactivity_before, nullptr);
  fun_remove_hook(&inactivity_after, nullptr);
  skel_router_hooks().inactivity_check = nullptr;
  skel_router_hooks().renew_activity = nullptr;
}

int64_t gfx_last_command_time() { return g_menus.last_command; }
void gfx_note_command_time() { g_menus.last_command = now_seconds(); }

void gfx_menus_reset() { reset_module_state(g_menus); }
