// The menu bar of the running program as its user finds it: the item that
// runs a command, and the path of labels that leads to it.
#pragma once
#include <string>

#include "platform/menu.h"
#include "window/menus/native_menu.h"
#include "window/services/panel_services.h"

namespace gvtest {

struct MenuEntry {
  const plat::Menu::Item* item = nullptr;
  // "File>Open Experiment from Server...": the labels as they read, without
  // their mnemonic marks.
  std::string path;
};

// The item of the menu (and its popups) whose identifier carries the
// command; none when no item runs it. The states are the bar's as it was
// last brought up to date (skel_update_menus).
inline MenuEntry find_menu_command(const plat::Menu* menu, int command, const std::string& path = "") {
  for (int i = 0; menu && i < menu->count(); ++i) {
    const plat::Menu::Item& it = menu->item(i);
    if (it.separator) continue;
    std::string label = path + (path.empty() ? "" : ">");
    for (char c : plat::menuLabel(it.text))
      if (c != '&') label += c;
    if (it.popup) {
      if (MenuEntry found = find_menu_command(it.popup, command, label); found.item) return found;
    } else if ((it.id & ((1 << GFX_MENU_BANK_SHIFT) - 1)) == command) {
      return {&it, label};
    }
  }
  return {};
}

}  // namespace gvtest
