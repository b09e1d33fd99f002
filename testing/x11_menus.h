// The program's menus as a user works them on a real X server: the labels
// of the menu bar and its popups found on the screen by their drawn text
// (the layer's frame font, rendered here the way the program renders it),
// items chosen by clicking, and the state of an item read from its ink:
// black when it can be chosen, grey when it is greyed.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "testing/x11_driver.h"

namespace gvtest {

// A label found on the screen: where its text lies, and its darkest ink.
struct FoundLabel {
  ScreenBox box;
  int ink = 0;  // the grey level of the darkest pixel of its text
};

// Finds a label drawn in the frame font (menu bar and menu items; '&'
// marks a mnemonic and is not drawn) in a shot of the screen taken at
// `shot_at`; the first from the top, left to right. A label after an icon
// (the label buttons of the panels) needs less ground at its left.
std::optional<FoundLabel> findFrameLabel(const plat::Surface& shot, const ScreenBox& shot_at, const std::string& label,
                                         bool after_icon = false);

// Every place the label lies in the shot, top to bottom; tight, with a
// little ground at either side (a label in a narrow cell, where a shorter
// label may also be found inside a longer one).
std::vector<FoundLabel> findFrameLabels(const plat::Surface& shot, const ScreenBox& shot_at, const std::string& label,
                                        bool tight = false);

enum class MenuState { Missing, Enabled, Greyed };
const char* menuStateName(MenuState s);

class MenuDriver {
 public:
  // The menus of the program `pid` (its popups are told from others' by it).
  MenuDriver(X11Driver& x, long pid) : x_(x), pid_(pid) {}

  // Chooses an item by its path from the menu bar of `main`, each level
  // clicked or pointed at as a user would: {"File", "Save As..."},
  // {"View", "Image", "Zoom In"}. False with the reason when a label is
  // not there or greyed; the menus are closed then.
  bool choose(const ScreenWindow& main, const std::vector<std::string>& path, std::string* why);
  // The state of the item at the end of the path, read with the menus open,
  // which are closed again afterwards. The last level's shot goes to the
  // test output as `shot_name`.png when a name is given.
  MenuState state(const ScreenWindow& main, const std::vector<std::string>& path, const std::string& shot_name = "");
  // The states of several items of one menu level (path without the item).
  std::vector<MenuState> states(const ScreenWindow& main, const std::vector<std::string>& menu,
                                const std::vector<std::string>& items, const std::string& shot_name = "");
  // Closes every open menu (Escape until none is left).
  void closeAll();

 private:
  // Opens the levels of the path; the box of the deepest popup.
  std::optional<ScreenBox> open(const ScreenWindow& main, const std::vector<std::string>& levels, std::string* why);
  std::vector<ScreenWindow> popups();

  X11Driver& x_;
  long pid_;
};

}  // namespace gvtest
