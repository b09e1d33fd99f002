// Menus drawn by the layer: a menu bar along the top of a window (in its
// frame) and popup menus, which are top-level windows of their own; and the
// one accelerator table.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/message.h"

namespace plat {

class Window;

class Menu {
 public:
  struct Item {
    int id = 0;
    std::string text;  // "&Open\tCtrl+O": "&" marks the mnemonic, a tab the key text
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    Menu* popup = nullptr;  // owned by this menu
  };

  explicit Menu(bool bar) : bar_(bar) {}
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  bool isBar() const { return bar_; }
  void append(int id, const std::string& text, bool enabled = true, bool checked = false);
  // The menu takes the popup over.
  Menu* appendPopup(const std::string& text, std::unique_ptr<Menu> popup);
  void appendSeparator();
  void insert(int position, int id, const std::string& text);
  bool remove(int position);
  int count() const { return int(items_.size()); }
  const Item& item(int position) const { return items_.at(size_t(position)); }
  Item& item(int position) { return items_.at(size_t(position)); }
  // By command id, searching popups too; null when there is none.
  Item* find(int id);
  bool enable(int id, bool on);
  bool check(int id, bool on);
  bool setText(int id, const std::string& text);
  // The item whose mnemonic is ch (either case), or -1.
  int mnemonicItem(uint8_t ch) const;

 private:
  bool bar_;
  std::vector<Item> items_;
};

// The label of an item text without "&" marks and key text, and the key text.
std::string menuLabel(const std::string& text);
std::string menuKeyText(const std::string& text);

// Shows a popup menu at a screen point and runs its loop; returns the
// command id chosen, or 0 when the menu was cancelled. With postCommand the
// choice is also posted to the owner as a Command.
int trackPopupMenu(Menu* menu, Point screen, Window* owner, bool postCommand = false);
// Opens the menu bar of a window as the user would (item index; -1 for
// keyboard mode on the first item).
void openMenuBar(Window* w, int item);
// The menu bar item at a screen point, or -1.
int menuBarItemAt(const Window* w, Point screen);
// The open popup menus, outermost first (for tests and dumps).
std::vector<Window*> openMenuWindows();

struct Accelerator {
  unsigned modifiers = 0;  // mod:: bits
  int vkey = 0;
  int commandId = 0;
};
void setAccelerators(const std::vector<Accelerator>& table);
const std::vector<Accelerator>& accelerators();
// Sends the Command of a KeyDown or SysKeyDown that matches the table to
// the top-level window of the message's window; true when it did. The key
// of an item that is greyed is not taken: it goes on to the window.
bool translateAccel(Window* w, const Msg& m);

}  // namespace plat
