/*
 * Shows menus as panels, either as a cascaded stack that follows the pointer or as popups that
 * stay until they are closed. A panel is built from its menu, entered in the open map and then
 * opened; the callbacks look it up there first and ignore a panel that is no longer listed. A row
 * press passes through menu_panel_sync to skmenu_button, which queues a command, assigns it to a
 * mouse button, or opens a submenu or guide. The map, the stack and the panel pointers in each
 * menu describe the same panels and must change together.
 */
#include "window/skmenu/menu_panels.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "platform/message_queue.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/function_tally.h"
#include "window/commands/message_line.h"
#include "window/images/interactive_drawing.h"
#include "window/menus/guide_panels.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_events.h"
#include "window/windows/window_types.h"

namespace {

constexpr int kBackgroundTag = TAG_POPUP_BG, kFrameTag = TAG_FIXED_BLACK, kSeparatorTag = TAG_SHADOW_3D, kZeroCountTag = TAG_FIXED_GREEN,
              kMarkedTag = TAG_FIXED_RED;
constexpr int kTitleFont = 31, kPopupFont = 10;
constexpr uint32_t kScreenAlignment = 4626;
// The first cascaded level starts at the top-left corner of the screen, so
// that the later levels have room beside it.
constexpr uint32_t kCascadeAlignment = 0x1111;

// What an open menu panel belongs to.
struct MenuPanel {
  MenuDesc* menu;
  bool popup;
  int level;  // in the cascaded stack; -1 for a popup
};

// The menus shown as panels: the open ones, the cascaded stack, when it last
// changed, the last press and the panel being pressed.
struct MenuPanelsState {
  // An entry exists from just before panel_open until close_panel, so a missing key tells a
  // callback that its panel is gone.
  std::map<pnl*, MenuPanel> open;
  // Level 0 is the menu the stack starts from, so MENU_STACK_LEVELS further levels need one slot
  // more. Slots 0 to depth are in use.
  MenuDesc* stack[MENU_STACK_LEVELS + 1];
  int depth = -1;  // the top level open, -1 none
  uint64_t last_change = 0;
  // The mouse button and key state of the last press in a menu panel: the
  // panel's own events carry the button only.
  int last_button = 1;
  uint32_t last_state = 0;
  // The panel whose row is being pressed.
  pnl* pressing = nullptr;
};
MenuPanelsState g_menu_panels;

uint64_t now_ms() { return plat::tickCount(); }

// A negative icon number becomes 0, the value mark_image also gives for kinds without a mark.
int icon_or_zero(const char* name) { return std::max(icon_number(name), 0); }

// The row's mark image by the item's kind.
int mark_image(const MenuItemDesc* item) {
  switch (skmenu_kind(item)) {
    case MENU_IMMEDIATE: return icon_or_zero("BeginRunIcon");
    case MENU_ASSIGNABLE:
    case MENU_IMM1W_ASGN:
    // An icon set on the item itself wins over the general one, but only when its number is
    // positive.
    case MENU_IMMED_DOC: return item->icon > 0 ? item->icon : icon_or_zero("AssignableWinIcon");
    case MENU_POP_MENU: return icon_or_zero("BigRightArrowIcon");
    case MENU_POP_PALETTE: return icon_or_zero("ImageToolsIcon");
    default: return 0;
  }
}

// Elements given the same row number share a line, as the title and the popup button of a cascaded
// panel do.
pel* add(pel* parent, int32_t kind, const char* tag, int32_t ident, int16_t row) {
  pel* e = pel::mNew(kind, tag, ident);
  e->row = row;
  pel::mAddChild(parent, e);
  return e;
}

void add_rows(pel* list, MenuDesc* menu, int font) {
  int16_t row = 0;
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc* item = &menu->items[i];
    uint32_t kind = skmenu_kind(item);
    if (item->kind & MENU_HIDDEN) continue;
    uint32_t state = skmenu_item_state(item->state_callback, item->funcode);
    item->state = state;
    if (state == MENU_STATE_HIDDEN) continue;
    // The ident carries the item's index in the menu, not its row, because hidden items take no
    // row. With item 1 of three hidden, item 2 sits in row 1 but still reports index 2 when
    // pressed.
    int32_t ident = i | MENU_ROW_IDENT;
    if (kind == MENU_SPACER) {
      pel* box = add(list, PEL_BOX, "BOX", ident, row++);
      box->height = 2;
      box->width = 10;
      box->mSetFrameColor(kSeparatorTag);
      box->mSetBackgroundColor(kSeparatorTag);
      continue;
    }
    pel* e = add(list, PEL_LIST_ITEM, "Pli", ident, row++);
    e->state |= PEL_TAKES_INPUT;
    e->font = font;
    e->image[0] = mark_image(item);
    std::string text = item->label ? item->label : "";
    if (skmenu_is_command_kind(kind)) {
      // A count of 0 appends "  -0-", a count of 5 appends " (5)", and a negative count leaves the
      // label as it is.
      int count = tally_count_for_code(static_cast<int32_t>(item->funcode));
      if (count == 0) {
        text += "  -0-";
        e->mSetTextColor(kZeroCountTag);
      } else if (count > 0) {
        text += " (" + std::to_string(count) + ")";
      }
    }
    e->mSetText(text.c_str());
    e->code[0] = static_cast<int32_t>(item->funcode);
    // This comes after the zero-count colour, so a marked item that was never counted shows the
    // marked colour.
    if (state == MENU_STATE_MARKED) e->mSetTextColor(kMarkedTag);
    if (state == MENU_STATE_DISABLED) e->state |= PEL_DISABLED_BITS;
  }
  int shown = row;
  // A list of exactly MENU_LIST_ROWS rows is shown whole; scrolling starts with one row more.
  list->visible = std::min(shown, static_cast<int>(MENU_LIST_ROWS));
  if (shown > MENU_LIST_ROWS) list->state |= PEL_SCROLLING_ROWS;
}

// A panel without an open window gives an empty result, which callers recognise by its null
// window.
PlacementPanel placement_of(pnl* p) {
  PlacementPanel pp{};
  if (p && p->window && p->window->win) {
    pp.window = p->window;
    pp.width = p->window->win->width;
    pp.height = p->window->win->height;
    pp.screen = p->window->win->screen_box;
  }
  return pp;
}

// Moves an open panel's window where the placement puts it.
void place(pnl* p, const PlacementDesc& d) {
  PlacementPanel pp = placement_of(p);
  if (!pp.window) return;
  pp.placement = d;
  // When no placement can be computed the window stays where it is.
  if (panel_compute_placement(&pp) == 0) p->window->mSetScreenRect(pp.result);
}

void place_beside(pnl* p, pnl* parent) {
  PlacementPanel other = placement_of(parent);
  PlacementDesc d{};
  d.mClear();
  d.kind = other.window ? PLACE_BESIDE_PANEL : PLACE_CENTRE;
  // The description only points at the local variable, so it must be used before this function
  // returns.
  d.panel = &other;
  place(p, d);
}

void place_on_screen(pnl* p, uint32_t alignment = kScreenAlignment) {
  PlacementDesc d{};
  d.mClear();
  d.kind = PLACE_ALIGN;
  d.alignment = alignment;
  place(p, d);
}

// The centre of a row, else of the list, in the panel window's pixels.
void put_cursor_on(pnl* p, MenuDesc* menu) {
  if (!p || !p->window || !p->window->gc) return;
  pel* target = nullptr;
  // The row pressed last may be hidden by now, and then the search finds nothing. The middle child
  // stands in for it: index 3 of 7.
  if (menu->last_pressed >= 0) target = pnl_find(p, menu->last_pressed | MENU_ROW_IDENT);
  if (!target) {
    pel* list = pnl_find(p, MENU_LIST_IDENT);
    if (list && list->child_count > 0) target = list->children[list->child_count / 2];
  }
  if (!target) return;
  vgi_warp_cursor_pixel(p->window->gc, (target->rect.first.x + target->rect.last.x) / 2,
                        (target->rect.first.y + target->rect.last.y) / 2);
}

// Takes the panel out of the menu's pointers and the map before panel_close, so that a callback
// during the close finds no entry. A second call for the same panel does nothing.
void close_panel(pnl* p) {
  auto it = g_menu_panels.open.find(p);
  if (it == g_menu_panels.open.end()) return;
  MenuDesc* menu = it->second.menu;
  if (it->second.popup) menu->popup_panel = nullptr;
  else menu->stacked_panel = nullptr;
  menu->list_pel = nullptr;
  g_menu_panels.open.erase(it);
  panel_close(p);
}

int menu_panel_sync(pnl* p, void* data);
int menu_panel_pointer(PanelEvent* e, HandlerEntry* entry);

// Builds and opens the panel of a menu; null when it cannot be built.
pnl* open_panel(MenuDesc* menu, bool popup, int level, const char* where) {
  pnl* p = nullptr;
  try {
    p = skmenu_build_panel(menu, popup);
  } catch (const CTLMemoryException&) {
    p = nullptr;
  }
  if (!p) {
    skel_out_of_memory(where);
    return nullptr;
  }
  // The entry must be there before panel_open, because the callbacks look it up and close_panel
  // needs it to undo a failed opening.
  g_menu_panels.open[p] = {menu, popup, level};
  if (popup) menu->popup_panel = p;
  else menu->stacked_panel = p;
  menu->list_pel = pnl_find(p, MENU_LIST_IDENT);
  if (panel_open(p, menu_panel_sync, menu, PNL_OPEN_MODELESS) != 0 || !p->window) {
    close_panel(p);
    skel_out_of_memory(where);
    return nullptr;
  }
  // The panel is passed as the owner, which menu_panel_pointer reads back as its map key.
  p->window->mPushEventHandler(menu_panel_pointer, p, 0);
  return p;
}

pnl* open_popup(MenuDesc* menu, pnl* beside, bool aligned, const char* where) {
  // A menu has at most one popup. Asking again raises the open one and beeps, and the callers
  // count that as success.
  if (pnl* open = static_cast<pnl*>(menu->popup_panel)) {
    if (open->window) gvrwin_raise(open->window);
    app_commands().mBeep();
    return open;
  }
  pnl* p = open_panel(menu, true, -1, where);
  if (!p) return nullptr;
  if (beside && !aligned) place_beside(p, beside);
  else place_on_screen(p);
  return p;
}

// Opens the cascaded levels up to the current depth that are not open.
void open_levels(const char* where) {
  for (int level = 0; level <= g_menu_panels.depth; ++level) {
    MenuDesc* menu = g_menu_panels.stack[level];
    if (menu->stacked_panel) continue;
    pnl* p = open_panel(menu, false, level, where);
    // A level that cannot be opened ends the loop with depth unchanged, so the next call tries
    // that level again.
    if (!p) return;
    // The level below is open by now, since the loop works upwards and returns at the first
    // failure.
    if (level > 0) place_beside(p, static_cast<pnl*>(g_menu_panels.stack[level - 1]->stacked_panel));
    else place_on_screen(p, kCascadeAlignment);
  }
  if (g_menu_panels.depth >= 0)
    put_cursor_on(static_cast<pnl*>(g_menu_panels.stack[g_menu_panels.depth]->stacked_panel), g_menu_panels.stack[g_menu_panels.depth]);
}

// Turns the panel's control events into menu actions. It returns 1 when the panel has been closed
// by the event and 0 when it stays open.
int menu_panel_sync(pnl* p, void* data) {
  auto* menu = static_cast<MenuDesc*>(data);
  auto it = g_menu_panels.open.find(p);
  if (it == g_menu_panels.open.end()) return 0;
  bool popup = it->second.popup;
  const ControlEvent& ce = p->frames[0];
  if (ce.kind == CE_QUIT) {
    if (popup) close_panel(p);
    else skmenu_close_levels_above(-1);
    return 1;
  }
  if (ce.kind != CE_ACTION) return 0;
  if (ce.ident == MENU_DONE_IDENT && popup) {
    close_panel(p);
    return 1;
  }
  if (ce.ident == MENU_POPUP_BUTTON_IDENT) {
    // The arrow button opens the same menu a second time as a popup, while the cascaded panel
    // stays open.
    open_popup(menu, nullptr, true, "Menu Callback");
    return 0;
  }
  if (!(ce.ident & MENU_ROW_IDENT)) return 0;
  // An event without a button from 1 to 3 takes the one menu_panel_pointer noted at the press.
  int button = ce.button >= 1 && ce.button <= 3 ? ce.button : g_menu_panels.last_button;
  // A menu can be open in both styles at once, so skmenu_button needs to know which of its panels
  // was hit. The value holds only during that call.
  g_menu_panels.pressing = p;
  skmenu_button(menu, ce.ident & ~MENU_ROW_IDENT, button, g_menu_panels.last_state);
  g_menu_panels.pressing = nullptr;
  // A press that closed this panel ends its events here.
  return g_menu_panels.open.count(p) ? 0 : 1;
}

// Entering a lower level after the guard closes the levels above it; leaving
// the top level after the guard closes them all. Presses note their button
// and key state for the row they hit.
int menu_panel_pointer(PanelEvent* e, HandlerEntry* entry) {
  auto* p = static_cast<pnl*>(entry->owner);
  auto it = g_menu_panels.open.find(p);
  if (it == g_menu_panels.open.end()) return HANDLER_GO_ON;
  if (e->type == PE_BUTTON_PRESS) {
    g_menu_panels.last_button = e->button >= 1 && e->button <= 3 ? e->button : 1;
    g_menu_panels.last_state = e->state;
    return HANDLER_GO_ON;
  }
  const MenuPanel& m = it->second;
  // Panels that open or close under a resting pointer can cause enter and leave events of their
  // own. Until MENU_GUARD_MS has passed since the last change these are ignored, and popups ignore
  // them at any time.
  if (m.popup || now_ms() < g_menu_panels.last_change + MENU_GUARD_MS) return HANDLER_GO_ON;
  if (e->type == PE_ENTER && m.level < g_menu_panels.depth) {
    // With levels 0 to 2 open, entering level 0 closes 2 and then 1, and the entered panel stays.
    skmenu_close_levels_above(m.level);
    return HANDLER_STOP;
  }
  if (e->type == PE_LEAVE && m.level == g_menu_panels.depth) {
    // This closes p as well and erases its entry, so neither m nor the iterator may be used after
    // it.
    skmenu_close_levels_above(-1);
    return HANDLER_STOP;
  }
  return HANDLER_GO_ON;
}

// Buttons 1 to 3 give rows 0 to 2, and any other value gives row 0.
int mouse_row_of(int button) { return button >= 1 && button <= 3 ? button - 1 : 0; }

// Opens the guide an item names, titled with the item's label. An item
// without a guide description of its own opens the guide of its code through
// the command services, which the shell may take over.
bool open_item_guide(const MenuItemDesc* item) {
  int32_t code = static_cast<int32_t>(item->funcode);
  const GuideDesc* guide = item->palette;
  if (guide) {
    if (skel_show_guide(guide, code, false) != 0) return false;
  } else {
    if (!app_commands().mOpenGuide(code)) return false;
    // The description is looked up only to set the title. When there is none, the guide still
    // counts as opened and keeps its own title.
    guide = guide_for_code(code);
  }
  pnl* p = guide ? guide_panel(guide) : nullptr;
  if (p && item->label) {
    panel_set_title(p, item->label);
    if (p->window && p->window->win) gfx_set_title(p->window->win, item->label);
  }
  return true;
}

}  // namespace

// The setting is read at each call, so a change applies to the next menu opened. Any value but
// "1", an unset one included, means cascaded.
int skmenu_panel_style() {
  return app_shell().mConfigString("menu style") == "1" ? MENU_STYLE_POPUP : MENU_STYLE_CASCADED;
}

// Only builds the panel; open_panel registers and opens it. Building runs the items' state
// callbacks through add_rows and stores the results in the menu.
pnl* skmenu_build_panel(MenuDesc* menu, bool popup) {
  if (!menu) return nullptr;
  pnl* p = pnl_new();
  pel* root = p->root;
  root->mSetBackgroundColor(kBackgroundTag);
  root->mSetFrameColor(kFrameTag);
  int16_t row = 0;
  if (!popup) {
    pel* title = add(root, PEL_LABEL, "STR", 1, row);
    title->mSetText(menu->title ? menu->title : "");
    title->font = kTitleFont;
    pel* button = add(root, PEL_BUTTON, "BTN", MENU_POPUP_BUTTON_IDENT, row++);
    button->state |= PEL_TAKES_INPUT;
    button->mSetText("");
    button->image[0] = icon_or_zero("BigDownArrowIcon");
    pel* spacer = add(root, PEL_BOX, "BOX", 2, row++);
    spacer->height = 2;
    spacer->width = 2;
  }
  // The list lands in row 2 of a cascaded panel, below the title line and the spacer, and in row 0
  // of a popup.
  pel* list = add(root, PEL_LIST_FRAME, "LST", MENU_LIST_IDENT, row++);
  add_rows(list, menu, popup ? kPopupFont : PEL_FONT_INHERIT);
  if (popup) {
    pel* done = add(root, PEL_BUTTON, "BTN", MENU_DONE_IDENT, row++);
    done->state |= PEL_TAKES_INPUT;
    done->mSetText("Done");
    done->font = kPopupFont;
    p->default_ident = MENU_DONE_IDENT;
  }
  panel_set_title(p, menu->title ? menu->title : "Menu");
  return p;
}

int sk_call_menuss() {
  MenuDesc* main = skmenu_main_menu();
  if (!main) return -1;
  if (skmenu_panel_style() == MENU_STYLE_POPUP)
    return open_popup(main, nullptr, true, "sk_call_menuss") ? 0 : -1;
  // A stack that is already open keeps its depth, so the call only opens levels without a panel
  // and moves the cursor to the top one.
  if (g_menu_panels.depth < 0) {
    g_menu_panels.stack[0] = main;
    g_menu_panels.depth = 0;
  }
  // The guard starts before the panels open, so that pointer events caused by the opening do not
  // close them again.
  g_menu_panels.last_change = now_ms();
  open_levels("sk_call_menuss");
  return main->stacked_panel ? 0 : -1;
}

int skmenu_cmd_show_menus(CommandRecord*) { return sk_call_menuss(); }

int skmenu_button(MenuDesc* menu, int index, int button, uint32_t state) {
  if (!menu || index < 0 || index >= menu->item_count) return -1;
  MenuItemDesc* item = &menu->items[index];
  // Noted before the action, because put_cursor_on returns to this row when the panel is next
  // opened.
  menu->last_pressed = static_cast<int16_t>(index);
  CommandServices& services = app_commands();
  bool shift = (state & GFX_SHIFT) != 0;
  // The panel pressed: the one whose events are being handled, else the
  // menu's panel of the preferred style.
  pnl* from = g_menu_panels.pressing;
  if (!from) {
    from = static_cast<pnl*>(skmenu_panel_style() == MENU_STYLE_POPUP ? menu->popup_panel
                                                                       : menu->stacked_panel);
  }
  // A panel that is not in the map says nothing about its style, so the configured one decides.
  bool from_popup = from && g_menu_panels.open.count(from) ? g_menu_panels.open[from].popup
                                               : skmenu_panel_style() == MENU_STYLE_POPUP;
  switch (skmenu_kind(item)) {
    case MENU_IMMEDIATE:
      if (shift) {
        services.mAssignMouseRow(mouse_row_of(button), static_cast<int32_t>(item->funcode));
        return 0;
      }
      // The cascade closes before the command is queued, while a popup stays open for further
      // presses.
      if (!from_popup) skmenu_close_levels_above(-1);
      return fun_queue_cmd(static_cast<int32_t>(item->funcode), nullptr, nullptr, FUN_ORIGIN_MOUSE,
                           nullptr, nullptr);
    case MENU_ASSIGNABLE:
    case MENU_IMM1W_ASGN:
    case MENU_IMMED_DOC:
      services.mAssignMouseRow(mouse_row_of(button), static_cast<int32_t>(item->funcode));
      return 0;
    case MENU_POP_MENU: {
      MenuDesc* sub = item->submenu;
      if (!sub) return -1;
      // The title must be set before the submenu opens, since skmenu_build_panel reads it.
      sub->title = item->label;
      // Shift asks for a popup of its own, aligned to the screen rather
      // than beside the panel pressed.
      if (from_popup || shift)
        return open_popup(sub, shift ? nullptr : from, shift, "Process Menu Button") ? 0 : -1;
      // A press in a lower level replaces what was open above it: with main, A and B open, a press
      // in main closes B and A and puts the new menu in slot 1. A menu that is not in the stack
      // counts as level 0.
      int level = 0;
      for (int l = 0; l <= g_menu_panels.depth; ++l)
        if (g_menu_panels.stack[l] == menu) level = l;
      skmenu_close_levels_above(level);
      // The last valid slot is MENU_STACK_LEVELS, so a menu already at that level cannot open
      // another.
      if (level + 1 > MENU_STACK_LEVELS) {
        dbg_printf("%s(): menu stack full\n", "skmenu_button");
        return -1;
      }
      g_menu_panels.stack[level + 1] = sub;
      g_menu_panels.depth = level + 1;
      sub->level = static_cast<int16_t>(g_menu_panels.depth);
      open_levels("Process Menu Button");
      // Opening may take a while, so the guard time is counted again from its end.
      g_menu_panels.last_change = now_ms();
      return sub->stacked_panel ? 0 : -1;
    }
    case MENU_POP_PALETTE:
      return open_item_guide(item) ? 0 : -1;
    default:
      skmenu_report_bad_item(menu, item, "type", index);
      return -1;
  }
}

int skmenu_stack_depth() { return g_menu_panels.depth; }

MenuDesc* skmenu_stack_menu(int level) {
  return level >= 0 && level <= g_menu_panels.depth ? g_menu_panels.stack[level] : nullptr;
}

// Closes from the top down, so the levels left are always 0 to level; -1 empties the stack. The
// guard restarts even when nothing was open to close.
void skmenu_close_levels_above(int level) {
  while (g_menu_panels.depth > level && g_menu_panels.depth >= 0) {
    MenuDesc* menu = g_menu_panels.stack[g_menu_panels.depth];
    // A level whose panel failed to open has a slot but no panel, and only its slot is cleared.
    if (pnl* p = static_cast<pnl*>(menu->stacked_panel)) close_panel(p);
    menu->level = -1;
    g_menu_panels.stack[g_menu_panels.depth--] = nullptr;
  }
  g_menu_panels.last_change = now_ms();
}

void skmenu_close_all_panels() {
  // The stack goes first so that its depth and the menus' levels are put back too. The loop then
  // takes the popups, and it ends because each close removes an entry.
  skmenu_close_levels_above(-1);
  while (!g_menu_panels.open.empty()) close_panel(g_menu_panels.open.begin()->first);
}

void skmenu_menu_panels_reset() {
  // The panels must be closed while the map still lists them. Resetting first would leave windows
  // open and the menus pointing at them.
  skmenu_close_all_panels();
  reset_module_state(g_menu_panels);
}
