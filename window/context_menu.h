// Context menus: a right-button press in a window opens a small panel of
// command entries at the click point; an entry runs its command there, as a
// context-menu command, or becomes the first mouse button's command.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "window/panel_event.h"
#include "window/placement.h"

class Gvrwin;
class CContextMenu;

struct ContextMenuEntry {
  std::string label;
  int32_t icon;  // 303 without one
  int32_t function_code;
  uint8_t enabled;
  uint8_t separator;
};

constexpr int32_t CONTEXT_MENU_NO_ICON = 303;
constexpr int32_t CONTEXT_MENU_ORIGIN = 4;
constexpr int CONTEXT_MENU_FIRST_IDENT = 100;
constexpr uint32_t FUN_FLAG_MOUSE_ASSIGN = 0x80000;

// What a context menu asks of the panel toolkit and the shell, which
// register their implementation at start-up. Without one no panel opens.
class ContextMenuServices {
 public:
  virtual ~ContextMenuServices() = default;
  // The preference that turns context menus off.
  virtual bool mContextMenusOff() { return false; }
  // Runs the "Context Menu" panel modally at the placement; returns the
  // ident of the button pressed (100 + entry index), or -1 when the panel
  // closed without one.
  virtual int mRunMenuPanel(CContextMenu* /*menu*/, const PlacementDesc& /*placement*/) {
    return -1;
  }
  // Raises the panel that is open already.
  virtual void mRaiseMenuPanel(CContextMenu* /*menu*/) {}
  // Makes the front document window active again after the menu closed.
  virtual void mActivateFrontDocument() {}
};
ContextMenuServices& context_menu_services();
void context_menu_set_services(ContextMenuServices* services);

class CContextMenu {
 public:
  CContextMenu() = default;
  virtual ~CContextMenu() = default;
  virtual void mRunEntry(const ContextMenuEntry& entry);
  virtual bool mBuildEntries() { return false; }
  void mPopup(const Imgloc& point);

  std::vector<ContextMenuEntry> m_entries;
  Gvrwin* m_window = nullptr;
  int32_t m_x = 0, m_y = 0;
  bool m_open = false;  // the panel is open
};

class CGelvaraContextMenu : public CContextMenu {
 public:
  int mAttach(Gvrwin* window);
  void mAddCommand(int32_t funcode);
  void mAddSeparator();
};

int CContextMenu_event_handler(PanelEvent* event, HandlerEntry* entry);
