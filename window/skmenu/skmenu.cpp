/*
 * Installs a tree of menu descriptors as the menu bar and answers questions about its items by
 * function code. Installation clears the run-time fields, gathers the defining command items into
 * a temporary sorted table, then overwrites each reference item with the definition of the same
 * code. Later lookups walk the installed tree itself, so labels and states come straight from the
 * descriptors. An item's state combines its own callback with the command table and the
 * application mode. The command report walks the same tree twice, first to size its table and then
 * to fill it.
 */
#include "window/skmenu/skmenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/services/security_services.h"
#include "window/skmenu/menu_services.h"
#include "window/startup/module_state.h"
#include "window/startup/startup.h"
#include "window/windows/window_group.h"

namespace {

constexpr const char* kTableTag = "HA";
// Slots added each time the table is full: capacity goes from 0 to 500, then to 1000.
constexpr int kTableStep = 500;
// The flag of a command row that keeps it to one application identity.
constexpr uint32_t FUN_IDENTITY_512_ONLY = 0x40;

// The menu bar installed by skmenu_init, null before.
struct SkmenuState {
  MenuDesc* main_menu = nullptr;
};
SkmenuState g_skmenu;

// The reference table: definitions sorted by function code, alive only
// during installation.
struct RefTable {
  // The array belongs to the table, but the descriptors it points to stay part of the menu tree.
  MenuItemDesc** items = nullptr;
  int count = 0;
  int capacity = 0;
};


// Null, empty, and made up of spaces and tabs all count as blank.
bool blank(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

// Puts a menu and its nested submenus back to the state where nothing is open or pressed. The null
// test lets a pop-up item without a submenu be passed down as it is. The recursion ends only if no
// submenu leads back to a menu above it.
void reset_runtime(MenuDesc* menu) {
  if (!menu) return;
  menu->level = -1;
  menu->last_pressed = -1;
  menu->stacked_panel = nullptr;
  menu->list_pel = nullptr;
  menu->popup_panel = nullptr;
  for (int i = 0; i < menu->item_count; ++i)
    if (skmenu_kind(&menu->items[i]) == MENU_POP_MENU) reset_runtime(menu->items[i].submenu);
}

// Binary search, so the table must be sorted by function code. With codes 10, 20, 30 and a search
// for 30, mid is 1 and 20 is too small, so lo becomes 2 and index 2 is returned. An empty table
// starts with hi at -1 and gives -1 at once.
int ref_search(const RefTable& table, uint32_t funcode) {
  int lo = 0, hi = table.count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint32_t c = table.items[mid]->funcode;
    if (c == funcode) return mid;
    if (c < funcode) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

void ref_sort(RefTable& table) {
  std::stable_sort(table.items, table.items + table.count,
                   [](const MenuItemDesc* a, const MenuItemDesc* b) {
                     return a->funcode < b->funcode;
                   });
}

// False when the table could not grow.
bool collect(MenuDesc* menu, RefTable& table) {
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    uint32_t kind = skmenu_kind(item);
    if (kind == MENU_POP_MENU) {
      if (item->submenu && !collect(item->submenu, table)) return false;
      continue;
    }
    // References are what the table will resolve, so they must not enter it as definitions.
    if (!skmenu_is_command_kind(kind) || (item->kind & MENU_REFERENCE)) continue;
    if (blank(item->label)) {
      dbg_printf("%s(): non-ref item(%d) is blank.\n", "skmenu_init",
                 static_cast<int>(item->funcode));
      continue;
    }
    // The first definition met in menu order wins; a later one with the same code is logged and
    // left out of the table, though it stays in its menu.
    if (ref_search(table, item->funcode) >= 0) {
      dbg_printf("%s(): '%s' fun_code %d multiply defined.\n", "skmenu_init", item->label,
                 static_cast<int>(item->funcode));
      continue;
    }
    if (table.count >= table.capacity) {
      try {
        int grown = table.capacity + kTableStep;
        table.items = static_cast<MenuItemDesc**>(
            sm_realloc(table.items, sizeof(MenuItemDesc*) * static_cast<size_t>(grown),
                       kTableTag));
        // Raised only after the reallocation succeeded. If that throws, items and capacity still
        // describe the old block, which skmenu_init frees.
        table.capacity = grown;
      } catch (const CTLMemoryException&) {
        return false;
      }
    }
    table.items[table.count++] = item;
    // Sorting after each append keeps the table fit for the binary search that checks the next
    // item for duplicates.
    ref_sort(table);
  }
  return true;
}

void resolve(MenuDesc* menu, const RefTable& table) {
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    uint32_t kind = skmenu_kind(item);
    // Tested before the kind, because a reference takes its kind from the definition that replaces
    // it.
    if (item->kind & MENU_REFERENCE) {
      int at = ref_search(table, item->funcode);
      if (at < 0) {
        dbg_printf("%s(): fun code %d not in ref table.\n", "skmenu_init",
                   static_cast<int>(item->funcode));
        char detail[32];
        std::snprintf(detail, sizeof detail, "code %d", static_cast<int>(item->funcode));
        app_commands().mAlert(ALERT_ALERT, "Unable to resolve menu reference.", detail, nullptr);
        // The unresolved item keeps its reference flag and its own fields, and the remaining items
        // are still processed.
        continue;
      }
      // Saved first because the next line overwrites the whole descriptor, the reference flag
      // included. A callback set on the reference outranks the definition's, so one command can
      // follow different state rules in different menus.
      skmenu_state_fn own = item->state_callback;
      *item = *table.items[at];
      if (own) item->state_callback = own;
      continue;
    }
    if (kind == MENU_POP_MENU) {
      if (item->submenu) resolve(item->submenu, table);
    } else if (skmenu_is_command_kind(kind) && blank(item->label)) {
      dbg_printf("%s(): non-ref item(%d) is blank.\n", "skmenu_init",
                 static_cast<int>(item->funcode));
    }
  }
}

// Depth-first search in menu order that returns the first match. A pop-up item is never matched by
// its own code, only searched through its submenu. An item of unknown kind raises an alert, and
// the search goes on.
MenuItemDesc* find_in(MenuDesc* menu, uint32_t funcode) {
  if (!menu) return nullptr;
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    switch (skmenu_kind(item)) {
      case MENU_IMMEDIATE:
      case MENU_ASSIGNABLE:
      case MENU_IMM1W_ASGN:
      case MENU_IMMED_DOC:
      case MENU_POP_PALETTE:
        if (item->funcode == funcode) return item;
        break;
      case MENU_POP_MENU:
        if (MenuItemDesc* found = find_in(item->submenu, funcode)) return found;
        break;
      case MENU_SPACER:
        break;
      default:
        skmenu_report_bad_item(menu, item, "type", i);
        break;
    }
  }
  return nullptr;
}

}  // namespace

// Returns 0 on success and also for a null bar, which just leaves no menu installed. On -1 the
// table could not grow: the bar is installed all the same, but its references remain unresolved.
// The bar is kept by pointer and edited in place, so it must be writable and outlive its use here.
int skmenu_init(MenuDesc* bar) {
  g_skmenu.main_menu = bar;
  if (!bar) return 0;
  reset_runtime(bar);
  RefTable table;
  bool complete = collect(bar, table);
  if (complete) {
    ref_sort(table);
    resolve(bar, table);
  }
  // Frees only the pointer array; items is still null if no definition was collected.
  if (table.items) sm_free(table.items, kTableTag);
  return complete ? 0 : -1;
}

MenuDesc* skmenu_main_menu() { return g_skmenu.main_menu; }
void skmenu_reset() { reset_module_state(g_skmenu); }

// The checks run in order and the first restriction decides: application identity, the item's
// callback, whether the command is built, then the CFR groups. Code 0 looks up no command row, so
// only the callback can restrict such an item.
uint32_t skmenu_item_state(skmenu_state_fn callback, uint32_t funcode) {
  const FunctionTableEntry* row = nullptr;
  if (funcode != 0) {
    row = fun_table_find(static_cast<int32_t>(funcode));
    if (row && (row->flags & FUN_IDENTITY_512_ONLY) &&
        menu_services().mApplicationIdentity() != 512)
      return MENU_STATE_HIDDEN;
  }
  if (callback) {
    uint32_t state = callback(funcode);
    // An enabled answer is not final; the command table can still disable the item.
    if (state != MENU_STATE_ENABLED) return state;
  }
  if (!row) return MENU_STATE_ENABLED;
  if (skel_command_not_built(row)) return MENU_STATE_DISABLED;
  // The same groups as the command gate, so that a command shown enabled is
  // one the gate lets run.
  if (app_flags_test(APP_CFR_MODE) &&
      !cfr_command_allowed(row->flags, gvr_config_flag("CFR use local groups")))
    return MENU_STATE_DISABLED;
  return MENU_STATE_ENABLED;
}

uint32_t skmenu_item_shown_state(const MenuItemDesc* item) {
  if (!item) return MENU_STATE_HIDDEN;
  // The hidden flag settles the answer before the callback gets to run.
  if (item->kind & MENU_HIDDEN) return MENU_STATE_HIDDEN;
  return skmenu_item_state(item->state_callback, item->funcode);
}

// A null menu means the installed bar; with none installed, the result is null.
MenuItemDesc* skmenu_find_item(MenuDesc* menu, uint32_t funcode) {
  return find_in(menu ? menu : g_skmenu.main_menu, funcode);
}

// The result is the descriptor's own label, not a copy. The default is used when the item is
// missing or its label is null, but an empty label is returned as it is.
const char* skmenu_item_text(uint32_t funcode, const char* default_text) {
  MenuItemDesc* item = skmenu_find_item(nullptr, funcode);
  return item && item->label ? item->label : default_text;
}

void skmenu_report_bad_item(const MenuDesc* menu, const MenuItemDesc* item, const char* what,
                            int position) {
  char text[512];
  std::snprintf(text, sizeof text, "%s: Unknown %s %d: menu '%s' item '%s', line %d of %d.\n",
                "skmenu", what, item ? static_cast<int>(skmenu_kind(item)) : 0,
                menu && menu->title ? menu->title : "no title",
                item && item->label ? item->label : "no item", position,
                menu ? menu->item_count : 0);
  // The text goes through "%s" because a menu label in it could contain a percent sign.
  dbg_printf("%s", text);
  char title[64];
  std::snprintf(title, sizeof title, "Invalid %s", what);
  app_commands().mAlert(ALERT_ALERT, title, text, nullptr);
}

// The mask allows a full kind word with its flags to be passed. Names are padded to 11 characters,
// the length of POP_PALETTE, so that they line up in columns.
const char* skmenu_kind_name(uint32_t kind) {
  switch (kind & MENU_KIND_MASK) {
    case MENU_IMMEDIATE: return "IMMEDIATE  ";
    case MENU_ASSIGNABLE: return "ASSIGNABLE ";
    case MENU_IMM1W_ASGN: return "IMM1W_ASGN ";
    case MENU_IMMED_DOC: return "IMMED_DOC  ";
    case MENU_POP_MENU: return "POP_MENU   ";
    case MENU_POP_PALETTE: return "POP_PALETTE";
    case MENU_SPACER: return "SPACER     ";
    default: return "unknown    ";
  }
}

// With a null out this only tests whether the item exists. Otherwise the text points at the item's
// label, and reading the state may run the item's callback.
bool skmenu_menu_item_info(int32_t funcode, MenuItemInfo* out) {
  MenuItemDesc* item = skmenu_find_item(nullptr, static_cast<uint32_t>(funcode));
  if (!item) return false;
  if (out) {
    out->text = item->label;
    out->state = static_cast<int>(skmenu_item_shown_state(item));
    out->kind = static_cast<int>(skmenu_kind(item));
  }
  return true;
}

namespace {

constexpr int kReportColumns = 11;

// The text of a command's entry in the quick guide. The index counts the
// guide's entries from 1, as its numbered steps do; 0 names none. An entry
// without help text of its own shows the guide text of its command.
std::string quick_guide_text(int32_t index) {
  const GuideDesc* quick = guide_quick_guide();
  if (!quick || index < 1 || index > quick->entry_count) return {};
  // Index 1 reads entries[0], and an index equal to entry_count reads the last entry.
  const GuideEntry& e = quick->entries[index - 1];
  if (e.help && *e.help) return e.help;
  if (e.code == 0) return {};
  const MenuItemDesc* item = skmenu_find_item(nullptr, e.code);
  return item && item->guide_text ? item->guide_text : "";
}

// Walks a menu and its submenus; with a table, fills the rows, otherwise
// only counts them.
void report_menu(MenuDesc* menu, ReportTable* table, int* row) {
  if (table) {
    std::string title = std::string("**** ") + (menu->title ? menu->title : "") + " ****";
    table->mSetCell(*row, 0, title);
  }
  // Row steps stay outside the table tests, so the counting and filling passes advance alike. A
  // menu with a spacer, a pop-up and two visible commands takes 4 rows: the heading, the pop-up
  // and the commands.
  ++*row;
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    uint32_t kind = skmenu_kind(item);
    if (kind == MENU_SPACER) continue;
    if (kind == MENU_POP_MENU || kind == MENU_POP_PALETTE) {
      if (table) table->mSetCell(*row, 0, item->label ? item->label : "(null)");
      ++*row;
      continue;
    }
    if (!skmenu_is_command_kind(kind) || (item->kind & MENU_HIDDEN)) continue;
    if (table) {
      char code[16];
      std::snprintf(code, sizeof code, "%d", static_cast<int>(item->funcode));
      table->mSetCell(*row, 0, item->label ? item->label : "(null)");
      table->mSetCell(*row, 1, skmenu_kind_name(kind));
      table->mSetCell(*row, 2, code);
      const FunctionTableEntry* entry = fun_table_find(static_cast<int32_t>(item->funcode));
      std::string guide = entry ? quick_guide_text(entry->guide_text) : std::string();
      // The cursor notes stand in only where no guide text was found.
      if (guide.empty() && kind == MENU_ASSIGNABLE) guide = "**NEED A CURSOR HERE**";
      else if (guide.empty() && kind == MENU_IMM1W_ASGN) guide = "**MIGHT NEED A CURSOR HERE**";
      table->mSetCell(*row, 3, guide);
      uint32_t flags = entry ? entry->flags : 0;
      if (flags & NO_GLPGMP) table->mSetCell(*row, 4, "NO_GLPGMP");
      if (flags & CFR_GUEST_OK) table->mSetCell(*row, 5, "CFR_GUEST_OK");
      if (flags & CFR_TECH_OK) table->mSetCell(*row, 6, "CFR_TECH_OK");
    }
    ++*row;
  }
  // Submenus wait for a second loop so that the rows of one menu stay together under its heading.
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    if (skmenu_kind(item) != MENU_POP_MENU || !item->submenu) continue;
    // This changes the live menu, not just the report: the submenu keeps the label as its title
    // afterwards. It happens in the counting pass too.
    item->submenu->title = item->label;
    report_menu(item->submenu, table, row);
  }
}

}  // namespace

// Returns -1 both when no menu is installed and when the report could not be shown.
int skmenu_report_commands() {
  if (!g_skmenu.main_menu) return -1;
  int rows = 0;
  // The table's size is fixed when it is constructed, so the rows are counted first.
  report_menu(g_skmenu.main_menu, nullptr, &rows);
  ReportTable table(rows, kReportColumns);
  int filled = 0;
  report_menu(g_skmenu.main_menu, &table, &filled);
  return menu_services().mShowTableReport("Menu Commands", table) ? 0 : -1;
}
