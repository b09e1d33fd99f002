/*
 * A right-button press reaches CContextMenu_event_handler, which calls mPopup on the menu that
 * owns the handler entry; mPopup runs a modal panel through the replaceable services, and the
 * panel runs the entry pressed. Menu and panel point at each other, and whichever is destroyed
 * first clears the other's pointer. The menu deletes itself when its window's handlers are
 * removed, but while the panel runs that delete waits until the run has returned. A chosen command
 * is only queued during the run and starts once the panel is closed and the modal state popped.
 */
#include "window/menus/context_menu.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/panel_services.h"
#include "window/services/service_slot.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/module_state.h"
#include "window/startup/startup.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"

namespace {

// The context-menu services in use.
struct ContextMenuState {
  ServiceSlot<ContextMenuServices> services;
};
ContextMenuState g_context_menus;

constexpr uint32_t kPlaceAlignment = 17;
constexpr uint32_t kOpenFlags = 64;
constexpr const char* kTitle = "Context Menu";


// Pops the modal-command state however the run ends.
struct ModalCommandState {
  // Lives inside mPopup's try block, so the state is popped before m_running falls and before the
  // queued command runs, and also when the panel throws.
  ModalCommandState() { fun_modal_state(1, true); }
  ~ModalCommandState() { fun_modal_state(0, false); }
};

}  // namespace

// The panel exists just for this call, and its destructor clears the menu's m_panel. mSetTitle
// builds the controls on its way, so the menu's entries must be complete before this is called.
int ContextMenuServices::mRunMenuPanel(CContextMenu* menu, const PlacementDesc& placement) {
  auto panel = std::make_unique<CContextMenuPanel>(menu);
  panel->mSetPlacement(placement);
  panel->mSetTitle(kTitle);
  return panel->mRunModal();
}

void ContextMenuServices::mRaiseMenuPanel(CContextMenu* menu) {
  if (menu && menu->m_panel) menu->m_panel->mRaise();
}

ContextMenuServices& context_menu_services() {
  return g_context_menus.services.get();
}
void context_menu_set_services(ContextMenuServices* services) {
  g_context_menus.services.set(services);
}
void context_menu_reset() { reset_module_state(g_context_menus); }

// Three outcomes: code 0 beeps, a command flagged for mouse assignment becomes the mouse command
// without running, and any other is queued for mPopup to start after the run.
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
  // The command gets the point that mPopup stored, not the place where the pointer stands when the
  // entry is pressed.
  Imgloc at{m_x, m_y};
  fun_queue_cmd(entry.function_code, m_window, &at, CONTEXT_MENU_ORIGIN, nullptr, nullptr);
}

CContextMenu::~CContextMenu() {
  if (m_panel) m_panel->m_menu = nullptr;
}

void CContextMenu::mWindowRemoved() {
  if (!m_running) {
    delete this;
    return;
  }
  // The run is inside mPopup, further up this stack: it must not find the
  // menu gone, nor run an entry for a window that no longer exists.
  m_window = nullptr;
  m_delete_pending = true;
  if (m_panel) m_panel->mQuit();
}

void CContextMenu::mPopup(const Imgloc& point) {
  PlacementDesc place{};
  place_at_point(&place, m_window, point.x, point.y, kPlaceAlignment);
  ContextMenuServices& s = context_menu_services();
  if (m_running) {
    // The open panel keeps the point it was opened at, so that its entry
    // still runs where the user first clicked.
    s.mRaiseMenuPanel(this);
    return;
  }
  m_x = point.x;
  m_y = point.y;
  bool temporary = false;
  // A menu without entries asks mBuildEntries for some and drops them after the run, so the next
  // press builds them afresh. When none come back nothing opens.
  if (m_entries.empty()) {
    if (!mBuildEntries() || m_entries.empty()) return;
    temporary = true;
  }
  m_running = true;
  try {
    ModalCommandState modal;
    s.mRunMenuPanel(this, place);
  } catch (...) {
    // The flag must fall on this path too, or a later mWindowRemoved would leave the delete to a
    // run that is already over.
    m_running = false;
    if (m_delete_pending) delete this;
    throw;
  }
  m_running = false;
  // Once the menu has deleted itself no member may be touched: what follows uses only the services
  // reference and free functions.
  if (m_delete_pending) {
    delete this;
  } else if (temporary) {
    m_entries.clear();
  }
  fun_run_queue();
  s.mActivateFrontDocument();
  skel_update_menus();
}

// Returns 1 also when context menus are off; no handler is installed then, so the window's removal
// will not delete the menu. After a real attach the menu must be on the heap, since mWindowRemoved
// deletes it.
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
    // This may delete the menu, as may mPopup below, so the handler returns without using it
    // again.
    menu->mWindowRemoved();
    return HANDLER_GO_ON;
  }
  if (event->type == PE_BUTTON_PRESS && event->button == 3) {
    if (context_menu_services().mContextMenusOff()) return HANDLER_GO_ON;
    menu->mPopup({event->x, event->y});
    return HANDLER_STOP;
  }
  return HANDLER_GO_ON;
}

// ---- the panel ----

CContextMenuPanel::CContextMenuPanel(CContextMenu* menu) : m_menu(menu) {
  if (m_menu) m_menu->m_panel = this;
}

CContextMenuPanel::~CContextMenuPanel() {
  if (m_pnl) panel_close(m_pnl);
  m_pnl = nullptr;
  if (m_menu && m_menu->m_panel == this) m_menu->m_panel = nullptr;
}

// Builds once; later calls return at the first test. An ident is 100 plus the entry's index, and
// separators use up an index too: a command, a line and a command get 100, 101 and 102, so
// mControlEvent can subtract to find the entry.
void CContextMenuPanel::mBuildControls() {
  if (m_pnl || !m_menu) return;
  std::vector<panel_desc_row> rows;
  for (size_t i = 0; i < m_menu->m_entries.size(); ++i) {
    const ContextMenuEntry& e = m_menu->m_entries[i];
    auto ident = static_cast<int16_t>(m_first_ident + int32_t(i));
    if (e.separator) {
      rows.push_back({ident, PD_TYPE, PDT_HORIZONTAL_RULE, nullptr});
      continue;
    }
    rows.push_back({ident, PD_TYPE, PDT_TOGGLE_BUTTON, nullptr});
    rows.push_back({PD_SAME, PD_TEXT, 0, e.label.c_str()});
    rows.push_back({PD_SAME, PD_ICON, e.icon, nullptr});
    rows.push_back({PD_SAME, PD_ALIGN1, 2, nullptr});
    rows.push_back({PD_SAME, PD_ALIGN2, PEL_ALIGN_LEFT, nullptr});
    rows.push_back({PD_SAME, PD_FONT, 0, nullptr});
    rows.push_back({PD_SAME, PD_EXTRA_FLAGS, PEL_EXTRA_RETURN_ON_ELEMENT, nullptr});
  }
  rows.push_back({0, PD_END, 0, nullptr});
  panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
  int32_t row = 0;
  m_pnl = panel_create_from_desc(&d, &row);
  if (!m_pnl) return;
  m_pnl->root->border = 2;
  m_pnl->root->packing[0] = 1;
  m_pnl->options |= PNL_OPTION_NON_MODAL;
  // A menu's entries line up as one column: every button and line as wide
  // as the widest entry.
  // An entry whose command is not built, or that its menu turned off, is
  // greyed, as the menus show it.
  for (size_t i = 0; i < m_menu->m_entries.size(); ++i) {
    const ContextMenuEntry& e = m_menu->m_entries[i];
    if (e.separator) continue;
    if (!e.enabled || skel_command_not_built(fun_table_find(e.function_code)))
      panel_enable_element_ex(m_pnl, m_first_ident + int32_t(i), false, false);
  }
  // The layout has to come first, because the widths compared below are measured by it.
  panel_layout(m_pnl);
  int widest = 0;
  pel* root = m_pnl->root;
  for (int i = 0; i < root->child_count; ++i) widest = std::max(widest, root->children[i]->width);
  for (int i = 0; i < root->child_count; ++i) root->children[i]->width = widest;
}

void CContextMenuPanel::mSetTitle(const char* title) {
  mBuildControls();
  panel_set_title(m_pnl, title);
}

void CContextMenuPanel::mPlace() {
  if (!m_pnl || !m_pnl->window || !m_pnl->window->win) return;
  PlacementPanel pp{};
  pp.window = m_pnl->window;
  pp.width = m_pnl->window->win->width;
  pp.height = m_pnl->window->win->height;
  pp.screen = m_pnl->window->win->screen_box;
  pp.placement = m_placement;
  if (panel_compute_placement(&pp) == 0) m_pnl->window->mSetScreenRect(pp.result);
}

int CContextMenuPanel::mRunModal() {
  mBuildControls();
  if (!m_pnl) return -1;
  if (panel_open(m_pnl, nullptr, nullptr, kOpenFlags) != 0) {
    panel_close(m_pnl);
    m_pnl = nullptr;
    return -1;
  }
  // The menu is dismissed by a press anywhere else: the other windows must
  // stay enabled so that the press reaches the panel's loop, which ends the
  // run for it (the non-modal option). Commands stay locked meanwhile.
  panel_release_modal(m_pnl);
  mPlace();
  m_chosen = -1;
  for (;;) {
    // A non-zero result ends the run with m_chosen still -1, as Escape or a quit does.
    if (panel_run(m_pnl, 0) != 0) break;
    const ControlEvent& ce = m_pnl->frames[0];
    if (mControlEvent(ce.kind, ce.ident)) break;
  }
  // The panel exists only while the menu is open.
  panel_close(m_pnl);
  m_pnl = nullptr;
  return m_chosen;
}

bool CContextMenuPanel::mControlEvent(int32_t kind, int32_t ident) {
  if (kind == CE_QUIT || kind == CE_ESCAPE || kind == CE_TEXT_ESCAPE) return true;
  if (kind != CE_ACTION || !m_menu) return false;
  int32_t index = ident - m_first_ident;
  if (index < 0 || index >= int32_t(m_menu->m_entries.size())) return false;
  // Works on a copy, so an override of mRunEntry that changes m_entries cannot pull the entry away
  // while it runs.
  ContextMenuEntry entry = m_menu->m_entries[size_t(index)];
  if (entry.separator) return false;
  m_chosen = ident;
  // With the window gone the ident is still reported as chosen, but the command is not run.
  if (!m_menu->m_delete_pending) m_menu->mRunEntry(entry);
  return true;
}

// Only queues the quit event and returns; the panel is closed later by mRunModal, when its loop
// reads the event.
void CContextMenuPanel::mQuit() {
  if (!m_pnl) return;
  panel_push_event(m_pnl, CE_QUIT, nullptr, 0, -1, 0);
  // The loop may be waiting for an event of the panel's window: a close
  // request wakes it.
  if (m_pnl->window && m_pnl->window->win) gfx_post_close(m_pnl->window->win->handle, false);
}

void CContextMenuPanel::mRaise() {
  if (m_pnl && m_pnl->window) gvrwin_raise(m_pnl->window);
}
