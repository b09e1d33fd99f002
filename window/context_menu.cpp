/*
 * Opens a panel of commands at a right-button press and carries out the entry picked. The event
 * handler finds the menu in its entry's owner and calls mPopup, which notes the point, has the
 * entries built if there are none, and runs the panel modally. The picked entry goes to mRunEntry,
 * which beeps, assigns the command to the mouse or queues it; mPopup then runs the queue.
 */
#include "window/context_menu.h"

#include "window/command_services.h"
#include "window/command_table.h"
#include "window/gvrwin.h"
#include "window/panel_services.h"
#include "window/skmenu/skmenu.h"

namespace {

ContextMenuServices g_default_services;
ContextMenuServices* g_services = nullptr;

constexpr uint32_t kPlaceAlignment = 17;

}  // namespace

ContextMenuServices& context_menu_services() {
  return g_services ? *g_services : g_default_services;
}
// The pointer is kept, not owned, so the object must outlive its use here; null brings the
// defaults back.
void context_menu_set_services(ContextMenuServices* services) { g_services = services; }

void CContextMenu::mRunEntry(const ContextMenuEntry& entry) {
  if (entry.function_code == 0) {
    app_commands().mBeep();
    return;
  }
  const FunctionTableEntry* row = fun_table_find(entry.function_code);
  if (row && (row->flags & FUN_FLAG_MOUSE_ASSIGN)) {
    app_commands().mAssignMouseCommand(entry.function_code);
    return;
  }
  Imgloc at{m_x, m_y};
  fun_queue_cmd(entry.function_code, m_window, &at, CONTEXT_MENU_ORIGIN, nullptr, nullptr);
}

void CContextMenu::mPopup(const Imgloc& point) {
  PlacementDesc place{};
  place.kind = PLACE_POINT;
  place.alignment = kPlaceAlignment;
  place.rect[0] = place.rect[2] = point.x;
  place.rect[1] = place.rect[3] = point.y;
  ContextMenuServices& s = context_menu_services();
  if (m_open) {
    // The open panel keeps the point it was opened at, so that its entry
    // still runs where the user first clicked.
    s.mRaiseMenuPanel(this);
    return;
  }
  m_x = point.x;
  m_y = point.y;
  bool temporary = false;
  // Entries built here serve one opening and are cleared afterwards; entries added beforehand
  // stay.
  if (m_entries.empty()) {
    if (!mBuildEntries() || m_entries.empty()) return;
    temporary = true;
  }
  // Set while the modal panel runs, so that a second press raises this panel instead of opening
  // another.
  m_open = true;
  fun_modal_state(1, true);
  int ident = s.mRunMenuPanel(this, place);
  fun_modal_state(0, false);
  m_open = false;
  // Ident 102 gives index 2; the -1 of a panel closed without a choice gives -101 and fails the
  // range test.
  int index = ident - CONTEXT_MENU_FIRST_IDENT;
  if (index >= 0 && index < int(m_entries.size()) && !m_entries[size_t(index)].separator) {
    // A copy, since clearing m_entries would destroy the entry before mRunEntry reads it.
    ContextMenuEntry chosen = m_entries[size_t(index)];
    if (temporary) m_entries.clear();
    mRunEntry(chosen);
  } else if (temporary) {
    m_entries.clear();
  }
  fun_run_queue();
  s.mActivateFrontDocument();
  skel_update_menus();
}

// Returns 1 with menus turned off, although nothing is attached then. Once attached, the menu must
// have been made with new: its handler deletes it on PE_REMOVED.
int CGelvaraContextMenu::mAttach(Gvrwin* window) {
  if (context_menu_services().mContextMenusOff()) return 1;
  if (!window) return 0;
  m_window = window;
  HandlerEntry* e = window->mPushEventHandler(CContextMenu_event_handler, this, 0);
  if (!e) return 0;
  window->mKeepEventHandler(CContextMenu_event_handler, this, 1);
  return 1;
}

void CGelvaraContextMenu::mAddCommand(int32_t funcode) {
  if (funcode == 0) {
    mAddSeparator();
    return;
  }
  const MenuItemDesc* item = skmenu_find_item(skmenu_main_menu(), uint32_t(funcode));
  ContextMenuEntry e;
  e.label = item && item->label ? item->label : "Unknown";
  e.icon = item && item->icon ? item->icon : CONTEXT_MENU_NO_ICON;
  e.function_code = funcode;
  e.enabled = 1;
  e.separator = 0;
  m_entries.push_back(e);
}

void CGelvaraContextMenu::mAddSeparator() {
  m_entries.push_back({"", CONTEXT_MENU_NO_ICON, 0, 1, 1});
}

int CContextMenu_event_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* menu = static_cast<CContextMenu*>(entry->owner);
  if (event->type == PE_REMOVED) {
    delete menu;
    return HANDLER_GO_ON;
  }
  if (event->type == PE_BUTTON_PRESS && event->button == 3) {
    if (context_menu_services().mContextMenusOff()) return HANDLER_GO_ON;
    menu->mPopup({event->x, event->y});
    return HANDLER_STOP;
  }
  return HANDLER_GO_ON;
}
