/*
 * Keeps menu trees and runs their modal loop. Opening a bar or a popup builds a MenuLoop on the
 * stack, and run() pulls messages until one sets done, handing pointer and key messages to
 * onPointer and onKey and dispatching the others. Both act on the stack of open popups through
 * choose, openLevel and closeLevelsFrom, while painting finds the same state through g_loop. The
 * entry points refuse to start while g_loop is set, and they post a Command only after the loop
 * has ended. Accelerators bypass the loop: translateAccel looks up a table and sends the Command
 * at once.
 */
#include "platform/menu.h"

#include <algorithm>
#include <cctype>

#include "platform/desktop.h"
#include "platform/frame_text.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"

namespace plat {

// Items hold raw pointers and are copied freely as the vector grows, so an Item never deletes its
// popup; only this destructor and remove() do. Deleting a popup runs its own destructor, which
// takes the whole subtree down.
Menu::~Menu() {
  for (Item& i : items_) delete i.popup;
}

void Menu::append(int id, const std::string& text, bool enabled, bool checked) {
  items_.push_back({id, text, false, enabled, checked, nullptr});
}

Menu* Menu::appendPopup(const std::string& text, std::unique_ptr<Menu> popup) {
  Menu* p = popup.release();
  items_.push_back({0, text, false, true, false, p});
  return p;
}

void Menu::appendSeparator() { items_.push_back({0, "", true, true, false, nullptr}); }

// Positions outside the menu are pulled in rather than refused: with three items, -5 inserts at
// the front and 99 at the end.
void Menu::insert(int position, int id, const std::string& text) {
  position = std::clamp(position, 0, count());
  items_.insert(items_.begin() + position, Item{id, text, false, true, false, nullptr});
}

// Deletes the item's popup with it, so pointers that appendPopup returned for that subtree are
// dead afterwards.
bool Menu::remove(int position) {
  if (position < 0 || position >= count()) return false;
  delete items_[size_t(position)].popup;
  items_.erase(items_.begin() + position);
  return true;
}

// Searches depth first in item order, so with duplicate ids the first one met wins. Separators and
// items that open a popup never match, whatever their id. The pointer lasts only until the items
// of its menu change.
Menu::Item* Menu::find(int id) {
  for (Item& i : items_) {
    if (!i.separator && !i.popup && i.id == id) return &i;
    if (i.popup)
      if (Item* f = i.popup->find(id)) return f;
  }
  return nullptr;
}

bool Menu::enable(int id, bool on) {
  Item* i = find(id);
  if (i) i->enabled = on;
  return i != nullptr;
}

bool Menu::check(int id, bool on) {
  Item* i = find(id);
  if (i) i->checked = on;
  return i != nullptr;
}

bool Menu::setText(int id, const std::string& text) {
  Item* i = find(id);
  if (i) i->text = text;
  return i != nullptr;
}

namespace {

// Returns the lower-case character after the first single "&", or 0 when there is none. A doubled
// "&&" is skipped as a pair: "A && &B" gives 'b'. A trailing "&" marks nothing, as the loop stops
// one short of the end.
uint8_t mnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '&') {
      if (text[i + 1] != '&') return uint8_t(std::tolower(static_cast<unsigned char>(text[i + 1])));
      ++i;
    }
  return 0;
}

}  // namespace

// ch must not be 0, which would match the first item without a mnemonic; onKey returns before
// calling with 0. With duplicate mnemonics the first item wins.
int Menu::mnemonicItem(uint8_t ch) const {
  ch = uint8_t(std::tolower(ch));
  for (int i = 0; i < count(); ++i)
    if (!items_[size_t(i)].separator && mnemonicOf(items_[size_t(i)].text) == ch) return i;
  return -1;
}

// Without a tab, find gives npos and the whole text is the label. The "&" marks stay in, so
// callers measure and draw labels with the flag true and key texts with false.
std::string menuLabel(const std::string& text) { return text.substr(0, text.find('\t')); }

std::string menuKeyText(const std::string& text) {
  size_t t = text.find('\t');
  return t == std::string::npos ? "" : text.substr(t + 1);
}

namespace {

constexpr int kItemHeight = 20, kSeparatorHeight = 7, kCheckArea = 20, kBarPad = 7;

const Color kMenuFace = Color::rgb(212, 208, 200);
const Color kHot = Color::rgb(10, 36, 106);
const Color kText = Color::rgb(0, 0, 0);
const Color kGreyText = Color::rgb(128, 128, 128);
const Color kHotText = Color::rgb(255, 255, 255);

// One open popup. levels holds these by value, so a reference to a Level may dangle once openLevel
// adds another.
struct Level {
  Menu* menu;
  Window* win;
  int hot = -1;
};

// State of one menu session. levels runs from the outermost popup to the innermost, and its last
// entry gets the keys. bar is null for a free popup menu; barItem is the marked bar item, which
// may be marked with no popup open. A result of 0 means cancelled.
struct MenuLoop {
  Window* owner = nullptr;
  Menu* bar = nullptr;
  int barItem = -1;
  std::vector<Level> levels;
  int result = 0;
  bool done = false;
  // A release chooses only after the pointer pressed or moved in a popup,
  // so the release of the click that opened a menu chooses nothing.
  bool armed = false;
};

// The running loop, or null. popupProc and drawMenuBar get no loop passed in and read the
// highlight from here.
MenuLoop* g_loop = nullptr;

int itemHeight(const Menu::Item& i) { return i.separator ? kSeparatorHeight : kItemHeight; }

// Outer size of a popup. Three items and a separator are 2 + 3 * 20 + 7 = 69 high. A label 60 wide
// with a key text of 40 needs 20 + 60 + 24 + 40 + 16 = 160; the widest item decides, with 80 as
// the least.
Size popupSize(const Menu* m) {
  int w = 80, h = 2;
  for (int i = 0; i < m->count(); ++i) {
    const Menu::Item& it = m->item(i);
    h += itemHeight(it);
    std::string key = menuKeyText(it.text);
    int tw = kCheckArea + frameTextWidth(menuLabel(it.text), true) + 24 +
             (key.empty() ? 0 : frameTextWidth(key, false) + 16);
    w = std::max(w, tw);
  }
  return {w, h};
}

// Client-area rectangle of item i of a popup.
Rect popupItemRect(const Menu* m, const Window* win, int i) {
  int y = 0, width = clientRect(win).width();
  for (int k = 0; k < i; ++k) y += itemHeight(m->item(k));
  return {0, y, width, y + itemHeight(m->item(i))};
}

int popupItemAt(const Level& l, Point screen) {
  Point p = screenToClient(l.win, screen);
  if (!clientRect(l.win).contains(p)) return -1;
  for (int i = 0; i < l.menu->count(); ++i)
    if (popupItemRect(l.menu, l.win, i).contains(p)) return i;
  return -1;
}

// Screen coordinates, as menuBarRect gives them. Items are laid side by side from 2 past the left
// edge: a first label 30 wide takes 2 to 46, and the next item starts at 46. An index past the end
// gives an empty rectangle.
Rect barItemRect(const Window* w, int index) {
  Rect bar = menuBarRect(w);
  int x = bar.left + 2;
  for (int i = 0; i < w->menu->count(); ++i) {
    int width = frameTextWidth(menuLabel(w->menu->item(i).text), true) + 2 * kBarPad;
    if (i == index) return {x, bar.top, x + width, bar.bottom};
    x += width;
  }
  return {};
}

// Draws the level whose window is w. A window that belongs to no level of the running loop still
// goes through beginPaint and endPaint but draws nothing.
long popupProc(Window* w, Msg& m) {
  if (m.id != MsgId::Paint) return defaultProc(w, m);
  DeviceContext& dc = beginPaint(w, m);
  const Level* level = nullptr;
  if (g_loop)
    for (const Level& l : g_loop->levels)
      if (l.win == w) level = &l;
  if (level) {
    const Menu* menu = level->menu;
    dc.fillRect(clientRect(w), Brush::solid(kMenuFace));
    for (int i = 0; i < menu->count(); ++i) {
      const Menu::Item& it = menu->item(i);
      Rect r = popupItemRect(menu, w, i);
      if (it.separator) {
        int y = (r.top + r.bottom) / 2;
        dc.fillRect({r.left + 2, y, r.right - 2, y + 1}, Brush::solid(kGreyText));
        continue;
      }
      bool hot = i == level->hot;
      if (hot) dc.fillRect({r.left + 1, r.top, r.right - 1, r.bottom}, Brush::solid(kHot));
      // Grey wins over hot: a disabled item under the highlight keeps its grey text.
      Color ink = !it.enabled ? kGreyText : hot ? kHotText : kText;
      if (it.checked) {
        Pen old = dc.selectPen({PenStyle::Solid, 2, ink});
        int cy = (r.top + r.bottom) / 2;
        dc.line(6, cy, 9, cy + 3);
        dc.line(9, cy + 3, 14, cy - 3);
        dc.selectPen(old);
      }
      drawFrameText(dc, {r.left + kCheckArea, r.top, r.right, r.bottom}, menuLabel(it.text), ink, true);
      std::string key = menuKeyText(it.text);
      if (!key.empty()) {
        int kw = frameTextWidth(key, false);
        // Right-aligned, ending 16 short of the edge, which leaves room for the submenu arrow that
        // starts 10 from it.
        drawFrameText(dc, {r.right - 16 - kw, r.top, r.right, r.bottom}, key, ink, false);
      }
      if (it.popup) {
        Pen old = dc.selectPen({PenStyle::Solid, 1, ink});
        int cy = (r.top + r.bottom) / 2, x = r.right - 10;
        // Four vertical strokes spanning 7, 5, 3 and 1 make a triangle pointing right.
        for (int k = 0; k < 4; ++k) dc.line(x + k, cy - 3 + k, x + k, cy + 4 - k);
        dc.selectPen(old);
      }
    }
  }
  endPaint(w);
  return 0;
}

// Closes popups from the innermost outwards until `from` are left. Each level leaves the list
// before its window is destroyed, so popupProc no longer finds it. Capture then passes to the
// innermost popup left, or to the owner, so that the loop goes on getting the pointer.
void closeLevelsFrom(MenuLoop& loop, size_t from) {
  while (loop.levels.size() > from) {
    Window* w = loop.levels.back().win;
    loop.levels.pop_back();
    destroyWindow(w);
  }
  if (!loop.levels.empty()) setCapture(loop.levels.back().win);
  else if (loop.owner) setCapture(loop.owner);
}

void openLevel(MenuLoop& loop, Menu* menu, Point at) {
  WindowSpec s;
  s.className = "Transient";
  s.style = style::Popup | style::Border;
  s.exStyle = exstyle::Topmost | exstyle::ToolWindow;
  Size size = popupSize(menu);
  Size screen = screenSize();
  // Shifts the popup to fit the screen: 150 wide asked for at x 1000 on a screen 1024 wide lands
  // at 874. The inner max keeps clamp's upper bound from falling below 0 when the popup is larger
  // than the screen.
  int x = std::clamp(at.x, 0, std::max(0, screen.width - size.width));
  int y = std::clamp(at.y, 0, std::max(0, screen.height - size.height));
  s.outer = {x, y, x + size.width, y + size.height};
  s.proc = popupProc;
  s.owner = loop.owner ? topLevelWindow(loop.owner) : nullptr;
  Window* w = createWindow(s);
  // On failure no level is added, which is why callers test levels again before using its last
  // entry.
  if (!w) return;
  loop.levels.push_back({menu, w, -1});
  showWindow(w, ShowCmd::ShowNoActivate);
  setCapture(w);
}

// Replaces whatever is open. The item becomes the marked one even if it is disabled or has no
// popup; then nothing opens.
void openBarItem(MenuLoop& loop, int index) {
  closeLevelsFrom(loop, 0);
  loop.barItem = index;
  if (index < 0 || !loop.bar) return;
  const Menu::Item& it = loop.bar->item(index);
  if (it.popup && it.enabled) {
    Rect r = barItemRect(loop.owner, index);
    openLevel(loop, it.popup, {r.left, r.bottom});
  }
}

void repaintLevels(MenuLoop& loop) {
  for (Level& l : loop.levels) invalidate(l.win);
}

// Acts on an item: a separator or greyed item does nothing, a popup item opens its submenu in
// place of deeper levels, and a command ends the loop with its id.
void choose(MenuLoop& loop, size_t levelIndex, int item) {
  Level& l = loop.levels[levelIndex];
  const Menu::Item& it = l.menu->item(item);
  if (it.separator || !it.enabled) return;
  if (it.popup) {
    closeLevelsFrom(loop, levelIndex + 1);
    // Must come before openLevel, whose push_back can move the levels and leave l dangling.
    l.hot = item;
    Rect r = popupItemRect(l.menu, l.win, item);
    Rect o = windowRect(l.win);
    // The submenu overlaps its parent by 3 and starts level with the item.
    openLevel(loop, it.popup, {o.right - 3, clientToScreen(l.win, {0, r.top}).y});
    repaintLevels(loop);
    return;
  }
  loop.result = it.id;
  loop.done = true;
}

// Next item in direction dir that is no separator, wrapping round; -1 if there is none. Greyed
// items are not skipped. With five items, from -1 going down gives (-1 + 1 + 5) % 5 = 0, and from
// 0 going up gives 4.
int stepItem(const Menu* m, int from, int dir) {
  int n = m->count();
  if (n == 0) return -1;
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = (i + dir + n) % n;
    if (i < 0) i = 0;
    if (!m->item(i).separator) return i;
  }
  return -1;
}

void onPointer(MenuLoop& loop, const Msg& m) {
  Point p = m.screenPt;
  bool press = m.id == MsgId::LButtonDown || m.id == MsgId::RButtonDown ||
               m.id == MsgId::LButtonDblClk || m.id == MsgId::MButtonDown;
  bool release = m.id == MsgId::LButtonUp;
  // Innermost first, because a submenu lies over the edge of its parent and must get the points
  // they share.
  for (size_t li = loop.levels.size(); li-- > 0;) {
    Level& l = loop.levels[li];
    if (!windowRect(l.win).contains(p)) continue;
    int item = popupItemAt(l, p);
    bool armedBefore = loop.armed;
    if (m.id == MsgId::MouseMove || press) loop.armed = true;
    if (release && !armedBefore) return;
    if (m.id == MsgId::MouseMove) {
      // Moves within the same item change nothing, so its open submenu stays. A new item closes
      // the deeper levels and, if it has a popup, opens it without a click.
      if (item != l.hot) {
        l.hot = item;
        closeLevelsFrom(loop, li + 1);
        if (item >= 0 && l.menu->item(item).popup) choose(loop, li, item);
        repaintLevels(loop);
      }
    } else if ((press || release) && item >= 0) {
      // The press or the move has already opened the submenu; choosing again on release would
      // close and reopen it.
      if (!(release && l.menu->item(item).popup)) choose(loop, li, item);
    }
    return;
  }
  if (loop.bar && hitTest(loop.owner, p) == HitPart::MenuBar) {
    int index = menuBarItemAt(loop.owner, p);
    // A press on the item whose popup is open closes the menu. Otherwise a press opens another
    // item, and with a popup already open merely moving along the bar switches to it.
    if (press && index == loop.barItem && !loop.levels.empty()) {
      loop.done = true;
    } else if (index >= 0 && index != loop.barItem && (press || !loop.levels.empty())) {
      openBarItem(loop, index);
    }
    return;
  }
  // A press outside the popups and the bar cancels. It is used up here, so the window under it
  // does not get it.
  if (press) loop.done = true;
}

void onKey(MenuLoop& loop, const Msg& m) {
  Level* l = loop.levels.empty() ? nullptr : &loop.levels.back();
  int v = m.vkey;
  if (v == vk::Escape || (v == vk::Menu && m.id == MsgId::SysKeyDown)) {
    // Escape or Alt backs out one submenu at a time and ends the loop from the outermost popup or
    // the bare bar.
    if (loop.levels.size() > 1) {
      closeLevelsFrom(loop, loop.levels.size() - 1);
      repaintLevels(loop);
    } else {
      loop.done = true;
    }
    return;
  }
  if (v == vk::Up || v == vk::Down) {
    if (!l) {
      openBarItem(loop, loop.barItem);
      if (!loop.levels.empty()) loop.levels.back().hot = stepItem(loop.levels.back().menu, -1, 1);
    } else {
      // With nothing hot, Up starts from 0 so that it wraps to the last item; starting from -1
      // would land one before it.
      l->hot = stepItem(l->menu, l->hot < 0 && v == vk::Up ? 0 : l->hot, v == vk::Down ? 1 : -1);
    }
    repaintLevels(loop);
    return;
  }
  if (v == vk::Left || v == vk::Right) {
    // Right first tries to enter a submenu and Left to leave one. Only when neither applies do the
    // arrows move along the bar; a single free popup ignores them.
    if (l && v == vk::Right && l->hot >= 0 && l->menu->item(l->hot).popup) {
      choose(loop, loop.levels.size() - 1, l->hot);
      // Reads levels again instead of using l, which choose may have left dangling.
      if (!loop.levels.empty()) loop.levels.back().hot = stepItem(loop.levels.back().menu, -1, 1);
      repaintLevels(loop);
      return;
    }
    if (loop.levels.size() > 1 && v == vk::Left) {
      closeLevelsFrom(loop, loop.levels.size() - 1);
      repaintLevels(loop);
      return;
    }
    if (loop.bar && loop.bar->count() > 0) {
      int n = loop.bar->count();
      bool wasOpen = l != nullptr;
      // Wraps both ways: of three items, Left from 0 gives (0 - 1 + 3) % 3 = 2. The neighbour's
      // popup opens only if one was open before.
      int next = ((loop.barItem < 0 ? 0 : loop.barItem) + (v == vk::Right ? 1 : -1) + n) % n;
      if (wasOpen) {
        openBarItem(loop, next);
        if (!loop.levels.empty()) loop.levels.back().hot = stepItem(loop.levels.back().menu, -1, 1);
      } else {
        loop.barItem = next;
      }
    }
    return;
  }
  if (v == vk::Return) {
    if (!l) {
      openBarItem(loop, loop.barItem);
      if (!loop.levels.empty()) loop.levels.back().hot = stepItem(loop.levels.back().menu, -1, 1);
    } else if (l->hot >= 0) {
      choose(loop, loop.levels.size() - 1, l->hot);
    }
    repaintLevels(loop);
    return;
  }
  // Asks for the plain character of the key; mnemonicItem ignores case. In a popup a mnemonic
  // chooses the item at once, on the bar it opens the item.
  uint8_t ch = keyCharacter(v, false, false);
  if (!ch) return;
  if (l) {
    int i = l->menu->mnemonicItem(ch);
    if (i >= 0) {
      l->hot = i;
      choose(loop, loop.levels.size() - 1, i);
      repaintLevels(loop);
    }
  } else if (loop.bar) {
    int i = loop.bar->mnemonicItem(ch);
    if (i >= 0) {
      openBarItem(loop, i);
      if (!loop.levels.empty()) loop.levels.back().hot = stepItem(loop.levels.back().menu, -1, 1);
    }
  }
}

// Relies on the order of MsgId: the button messages must stay together from LButtonDown to
// RButtonDblClk.
bool isPointer(MsgId id) {
  return id == MsgId::MouseMove || (id >= MsgId::LButtonDown && id <= MsgId::RButtonDblClk);
}

// Includes characters, key releases and the wheel, which run() swallows so that they do not reach
// the windows behind the menu.
bool isKey(MsgId id) {
  return id == MsgId::KeyDown || id == MsgId::SysKeyDown || id == MsgId::KeyUp ||
         id == MsgId::SysKeyUp || id == MsgId::Char || id == MsgId::SysChar ||
         id == MsgId::MouseWheel;
}

// Runs until a choice, a cancel, a quit or the death of the owner. Messages other than pointer and
// key input are dispatched, so windows go on painting and timers go on running.
void run(MenuLoop& loop) {
  MenuLoop* outer = g_loop;
  g_loop = &loop;
  // In keyboard mode no popup is open yet to hold the capture, so the owner takes it.
  if (loop.levels.empty() && loop.owner) setCapture(loop.owner);
  Msg m;
  bool quit = false;
  while (!loop.done) {
    if (!getMessage(m)) {
      quit = true;
      break;
    }
    if (isPointer(m.id)) {
      onPointer(loop, m);
    } else if (isKey(m.id)) {
      if (m.id == MsgId::KeyDown || m.id == MsgId::SysKeyDown) onKey(loop, m);
    } else {
      dispatch(m);
    }
    // A dispatched message may have destroyed the owner.
    if (loop.owner && !isWindow(loop.owner)) loop.done = true;
  }
  // Closing the last level hands the capture to the owner, so the release must follow it.
  closeLevelsFrom(loop, 0);
  releaseCapture();
  g_loop = outer;
  // The quit message belongs to the loop outside.
  if (quit) postQuit(int(m.param));
}

}  // namespace

int menuBarItemAt(const Window* w, Point screen) {
  if (!alive(w) || !w->menu) return -1;
  for (int i = 0; i < w->menu->count(); ++i)
    if (barItemRect(w, i).contains(screen)) return i;
  return -1;
}

// r is the bar in the coordinates of dc, while item rectangles are in screen coordinates. With the
// bar at screen (100, 50) and r at (4, 24), each item shifts by (-96, -26). The window must have a
// menu.
void drawMenuBar(const Window* w, DeviceContext& dc, const Rect& r) {
  Rect screenBar = menuBarRect(w);
  int dx = r.left - screenBar.left, dy = r.top - screenBar.top;
  for (int i = 0; i < w->menu->count(); ++i) {
    const Menu::Item& it = w->menu->item(i);
    Rect ir = barItemRect(w, i).offset(dx, dy);
    bool hot = g_loop && g_loop->owner == w && g_loop->barItem == i;
    if (hot) dc.fillRect(ir, Brush::solid(kHot));
    drawFrameText(dc, {ir.left + kBarPad, ir.top, ir.right, ir.bottom}, menuLabel(it.text),
                  !it.enabled ? kGreyText : hot ? kHotText : kText, true);
  }
}

// Appends as raw bytes what drawMenuBar shows: the marked item and each item's enabled state and
// text. The size before each text keeps "ab", "c" distinct from "a", "bc". The window must have a
// menu.
void appendMenuBarState(const Window* w, std::string& out) {
  auto add = [&out](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  add(g_loop && g_loop->owner == w ? g_loop->barItem : -1);
  add(w->menu->count());
  for (int i = 0; i < w->menu->count(); ++i) {
    const Menu::Item& it = w->menu->item(i);
    add(it.enabled);
    add(it.text.size());
    out += it.text;
  }
}

// Only posts the request; the menu loop does not start inside this call.
void menuBarPressed(Window* w, Point screen) {
  Msg m;
  m.id = MsgId::SysCommand;
  m.sysCommand = syscmd::MouseMenu;
  m.screenPt = screen;
  post(w, m);
}

void openMenuBar(Window* w, int item) {
  if (!alive(w) || !w->menu || g_loop) return;
  MenuLoop loop;
  loop.owner = w;
  loop.bar = w->menu;
  if (item < 0) {
    loop.barItem = w->menu->count() > 0 ? 0 : -1;
  } else {
    openBarItem(loop, item);
  }
  run(loop);
  // The loop dispatched messages, so w may be gone by now.
  if (loop.result && alive(w)) {
    Msg c;
    c.id = MsgId::Command;
    c.commandId = loop.result;
    post(w, c);
  }
}

// The chosen id is returned even if the owner died meanwhile; only the posted Command needs it
// alive. An item with id 0 cannot be told from a cancel.
int trackPopupMenu(Menu* menu, Point screen, Window* owner, bool postCommand) {
  if (!menu || g_loop) return 0;
  MenuLoop loop;
  loop.owner = alive(owner) ? owner : nullptr;
  openLevel(loop, menu, screen);
  run(loop);
  if (loop.result && postCommand && alive(owner)) {
    Msg c;
    c.id = MsgId::Command;
    c.commandId = loop.result;
    post(owner, c);
  }
  return loop.result;
}

std::vector<Window*> openMenuWindows() {
  std::vector<Window*> out;
  if (g_loop)
    for (const Level& l : g_loop->levels) out.push_back(l.win);
  return out;
}

namespace {
std::vector<Accelerator>& table() {
  // Built on first use, so it is ready even for a call made during static initialization.
  static std::vector<Accelerator> t;
  return t;
}
}  // namespace

void setAccelerators(const std::vector<Accelerator>& t) { table() = t; }
const std::vector<Accelerator>& accelerators() { return table(); }

// Modifiers must match exactly: Ctrl+Shift gives 3 and does not match an entry for Ctrl alone,
// which is 2. The first matching entry decides, even when its item is greyed. A command that is in
// no menu is still sent.
bool translateAccel(Window* w, const Msg& m) {
  if (m.id != MsgId::KeyDown && m.id != MsgId::SysKeyDown) return false;
  if (!alive(w)) return false;
  unsigned mods = (keyDown(vk::Shift) ? mod::Shift : 0) | (keyDown(vk::Control) ? mod::Control : 0) |
                  (m.altDown || keyDown(vk::Menu) ? mod::Alt : 0);
  for (const Accelerator& a : table()) {
    if (a.vkey != m.vkey || a.modifiers != mods) continue;
    Window* top = topLevelWindow(w);
    // The table is the main window's bar's, also while a window without a
    // bar of its own has the focus.
    Window* main = mainWindow();
    Menu* bar = top->menu ? top->menu : alive(main) ? main->menu : nullptr;
    if (bar) {
      Menu::Item* it = bar->find(a.commandId);
      // The key of a greyed item is an ordinary key again: the window
      // refuses it the way it refuses any key whose command cannot run.
      if (it && !it->enabled) return false;
    }
    Msg c;
    c.id = MsgId::Command;
    c.commandId = a.commandId;
    // Tells an accelerator's Command from a menu's, which leaves this at 0. It is sent rather than
    // posted, so the window has handled it before this returns.
    c.notifyCode = 1;
    send(top, c);
    return true;
  }
  return false;
}

}  // namespace plat
