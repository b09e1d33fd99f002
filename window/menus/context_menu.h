// Context menus: a right-button press in a window opens a small panel of
// command entries at the click point; an entry runs its command there, as a
// context-menu command, or becomes the first mouse button's command.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

class Gvrwin;
class CContextMenu;
class CContextMenuPanel;
struct pnl;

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

// What a context menu asks of the shell, which registers its implementation
// at start-up. The defaults show the menu's own panel.
class ContextMenuServices {
 public:
  virtual ~ContextMenuServices() = default;
  // The preference that turns context menus off.
  virtual bool mContextMenusOff() { return false; }
  // Runs the "Context Menu" panel modally at the placement; the panel runs
  // the entry chosen. Returns the ident of the button pressed (100 + entry
  // index), or -1 when the panel closed without one.
  virtual int mRunMenuPanel(CContextMenu* menu, const PlacementDesc& placement);
  // Raises the panel that is open already.
  virtual void mRaiseMenuPanel(CContextMenu* menu);
  // Makes the front document window active again after the menu closed.
  virtual void mActivateFrontDocument() {}
};
ContextMenuServices& context_menu_services();
void context_menu_set_services(ContextMenuServices* services);
// Back to the default services.
void context_menu_reset();

class CContextMenu {
 public:
  CContextMenu() = default;
  virtual ~CContextMenu();
  CContextMenu(const CContextMenu&) = delete;
  CContextMenu& operator=(const CContextMenu&) = delete;
  virtual void mRunEntry(const ContextMenuEntry& entry);
  virtual bool mBuildEntries() { return false; }
  // May delete the menu: when its window goes away while the panel runs,
  // the menu outlives the run and is deleted as the run returns.
  void mPopup(const Imgloc& point);
  // The window's handlers are being removed: deletes the menu, or, while
  // its panel runs, ends the run and leaves the delete to mPopup.
  void mWindowRemoved();

  std::vector<ContextMenuEntry> m_entries;
  Gvrwin* m_window = nullptr;
  int32_t m_x = 0, m_y = 0;
  CContextMenuPanel* m_panel = nullptr;  // the open panel; its destructor clears this
  bool m_running = false;                // inside mPopup's run of the panel
  bool m_delete_pending = false;         // the window went during the run
};

// The panel of a context menu: one button per entry (idents from 100 on)
// and separator lines, in a bordered column. Runs modally and ends on a
// choice, Escape, a press elsewhere or the loss of the focus.
class CContextMenuPanel {
 public:
  explicit CContextMenuPanel(CContextMenu* menu);
  ~CContextMenuPanel();
  CContextMenuPanel(const CContextMenuPanel&) = delete;
  CContextMenuPanel& operator=(const CContextMenuPanel&) = delete;

  void mBuildControls();
  void mSetPlacement(const PlacementDesc& placement) { m_placement = placement; }
  void mSetTitle(const char* title);
  // Opens the panel with open flags 64 where the placement puts it and
  // runs it; a button runs its entry and ends the run. The ident of the
  // button, or -1.
  int mRunModal();
  // Ends the run at its next turn.
  void mQuit();
  void mRaise();
  // A control event: runs the entry of a button; true when the run ends.
  bool mControlEvent(int32_t kind, int32_t ident);

  pnl* panel() const { return m_pnl; }
  CContextMenu* m_menu;
  int32_t m_first_ident = CONTEXT_MENU_FIRST_IDENT;

 private:
  void mPlace();
  pnl* m_pnl = nullptr;
  PlacementDesc m_placement{};
  int32_t m_chosen = -1;
};

class CGelvaraContextMenu : public CContextMenu {
 public:
  int mAttach(Gvrwin* window);
  void mAddCommand(int32_t funcode);
  void mAddSeparator();
};

int CContextMenu_event_handler(PanelEvent* event, HandlerEntry* entry);
