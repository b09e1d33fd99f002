/*
 * Keeps a tree of windows under one desktop root and carries out their creation, placement,
 * activation, focus, painting and destruction. The state shared by the functions sits in the
 * single Desktop object: the live windows, the active, focused and capturing window, the message
 * queue and the timers. A change is made there or in the window, reported to the backend through
 * notify, and sent to the window as messages. Handlers may destroy windows or activate others,
 * which is why many sends are followed by a check of alive. A parent's child list is also the
 * stacking order, front first.
 */
#include <algorithm>
#include <cstdio>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"

namespace plat {

Desktop::Desktop() {
  root.cls = "Desktop";
  root.shown = true;
  root.parent = nullptr;
}

Desktop& desktop() {
  static Desktop d;
  return d;
}

// Looks up the address without reading through it, so it can be asked about a window that is
// already deleted.
bool alive(const Window* w) { return w && desktop().alive.count(w) != 0; }

// The root is not put into the alive set by its constructor, hence the separate test.
bool isWindow(const Window* w) { return w == &desktop().root || alive(w); }

// Refreshes the root's rectangle from the screen size at each call, so go through here rather than
// read root.outer.
Window* desktopWindow() {
  Desktop& d = desktop();
  Size s = screenSize();
  d.root.outer = {0, 0, s.width, s.height};
  return &d.root;
}

namespace {

// Only the parent counts: an owned window whose parent is the root is top level too.
bool isTopLevel(const Window* w) { return w && w->parent == &desktop().root; }

// A window counts as its own ancestor, which callers use to test for "w or anything inside it".
bool isAncestor(const Window* ancestor, const Window* w) {
  for (; w; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

void notify(Window* w, WindowChange c) {
  if (w != &desktop().root) backend().windowChanged(w, c);
}

// Puts a window into its parent's list: topmost windows ahead of the rest.
void placeInSiblings(Window* w, ZPlace place, Window* after) {
  auto& sib = w->parent->children;
  // Taking w out first lets the same code serve new and listed windows, and no window ends up in
  // the list twice.
  sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  if (place == ZPlace::Topmost) w->exStyle |= exstyle::Topmost;
  if (place == ZPlace::NoTopmost) w->exStyle &= ~exstyle::Topmost;
  bool topmost = (w->exStyle & exstyle::Topmost) != 0;
  // The front of the group w belongs to: with topmost A and B ahead of C and D, an ordinary window
  // goes in before C. It is worked out after the Topmost bit has been updated.
  auto bandStart = [&] {
    if (topmost) return sib.begin();
    return std::find_if(sib.begin(), sib.end(),
                        [](Window* s) { return !(s->exStyle & exstyle::Topmost); });
  };
  switch (place) {
    case ZPlace::Bottom:
      sib.push_back(w);
      break;
    case ZPlace::After: {
      auto it = std::find(sib.begin(), sib.end(), after);
      if (it != sib.end()) {
        sib.insert(it + 1, w);
        break;
      }
      // The window to follow is not a sibling, so w goes to the front of its group instead.
      sib.insert(bandStart(), w);
      break;
    }
    default:
      sib.insert(bandStart(), w);
  }
}

void sendSimple(Window* w, MsgId id) {
  Msg m;
  m.id = id;
  send(w, m);
}

// Hands activation on when a window is hidden, minimized or destroyed: to its owner if that can
// take it, else to the frontmost window that can. With no candidate, the active window and the
// focus are cleared.
void activateNext(Window* leaving) {
  Desktop& d = desktop();
  auto eligible = [&](Window* t) {
    return t && alive(t) && t != leaving && isTopLevel(t) && t->shown && !t->minimized &&
           t->enabled && !t->destroying;
  };
  Window* next = nullptr;
  if (leaving && eligible(leaving->owner)) next = leaving->owner;
  if (!next)
    for (Window* t : d.root.children)
      if (eligible(t)) {
        next = t;
        break;
      }
  if (next) {
    activateWindow(next);
    return;
  }
  if (d.active) {
    Window* a = d.active;
    // Cleared before the messages go out, so a handler that asks for the active window gets none.
    d.active = nullptr;
    if (alive(a) && !a->destroying) {
      Msg m;
      m.id = MsgId::NcActivate;
      send(a, m);
      m.id = MsgId::Activate;
      send(a, m);
    }
  }
  if (d.focus) {
    Window* f = d.focus;
    d.focus = nullptr;
    if (alive(f) && !f->destroying) sendSimple(f, MsgId::KillFocus);
  }
}

}  // namespace

// A thick frame wins over the thin border, and a caption brings at least the thin border. Scroll
// bars add to the right and bottom only, so the left inset is the bare border width; hitTest and
// menuBarRect rely on that.
Insets frameInsets(uint32_t st, uint32_t ex, bool hasMenu) {
  Insets in;
  int b = (st & style::ThickFrame) ? metric::FrameWidth
          : (st & (style::Border | style::Caption)) ? metric::BorderWidth
                                                     : 0;
  int c = (st & style::Caption)
              ? ((ex & exstyle::ToolWindow) ? metric::SmallCaptionHeight : metric::CaptionHeight)
              : 0;
  in.left = b;
  in.right = b + ((st & style::VScroll) ? metric::ScrollBarSize : 0);
  in.top = b + c + (hasMenu ? metric::MenuBarHeight : 0);
  in.bottom = b + ((st & style::HScroll) ? metric::ScrollBarSize : 0);
  return in;
}

Window* createWindow(const WindowSpec& ws) {
  Desktop& d = desktop();
  if (ws.className != "Normal" && ws.className != "Transient") return nullptr;
  Window* parent = ws.parent ? ws.parent : desktopWindow();
  // A parent being destroyed is refused, because destroyWindow has by then copied its child list
  // and would miss a new child.
  if (!isWindow(parent) || parent->destroying) return nullptr;
  if (ws.owner && !alive(ws.owner)) return nullptr;
  auto* w = new Window;
  w->cls = ws.className;
  w->title = ws.title;
  w->style = ws.style;
  w->exStyle = ws.exStyle;
  w->parent = parent;
  // An owner given as a child window is replaced by the top-level window it sits in.
  w->owner = ws.owner ? topLevelWindow(ws.owner) : nullptr;
  w->menu = ws.menu;
  w->proc = ws.proc;
  w->user = ws.userData;
  w->outer = ws.outer;
  if (w->outer.right < w->outer.left) w->outer.right = w->outer.left;
  if (w->outer.bottom < w->outer.top) w->outer.bottom = w->outer.top;
  w->serial = ++d.windowSerial;
  // Needs the rectangle, style, menu and parent set above. The surface gets its size before Create
  // is sent, so a handler can already draw.
  Rect c = clientRect(w);
  w->surface.resize(c.width(), c.height());
  w->dc = DeviceContext(&w->surface);
  // Entered before Create is sent, since the functions a handler may call on its window ignore
  // windows that are not alive.
  d.alive.insert(w);
  placeInSiblings(w, ZPlace::Top, nullptr);
  notify(w, WindowChange::Created);
  Msg m;
  m.id = MsgId::Create;
  // A handler refuses the window by returning -1. If it has destroyed the window itself,
  // destroyWindow finds it no longer alive and does nothing.
  if (send(w, m) == -1) {
    destroyWindow(w);
    return nullptr;
  }
  if (!alive(w)) return nullptr;
  // Size and then Move are sent to the new window although nothing has changed, so its handler
  // learns the first geometry.
  m = {};
  m.id = MsgId::Size;
  m.size = {c.width(), c.height()};
  send(w, m);
  if (!alive(w)) return nullptr;
  m = {};
  m.id = MsgId::Move;
  Rect cs = clientScreenRect(w);
  m.pt = {cs.left, cs.top};
  send(w, m);
  return alive(w) ? w : nullptr;
}

// Takes down children first, then owned windows, then w itself. The destroying flag makes a nested
// call from a handler return at once, and other functions use it to refuse focus or activation to
// w.
void destroyWindow(Window* w) {
  Desktop& d = desktop();
  if (!alive(w) || w->destroying) return;
  w->destroying = true;
  // Noted now, because the active pointer is cleared further down.
  bool wasActive = d.active == w || isAncestor(w, d.active);
  // A copy, because each destroyed child removes itself from the list.
  std::vector<Window*> kids = w->children;
  for (Window* k : kids) destroyWindow(k);
  std::vector<Window*> owned;
  for (Window* t : d.root.children)
    if (t->owner == w) owned.push_back(t);
  for (Window* o : owned) destroyWindow(o);
  sendSimple(w, MsgId::Destroy);
  // Cleared after Destroy has been sent, so that handler can still see them. No KillFocus goes to
  // the dying window.
  if (d.capture == w) d.capture = nullptr;
  if (d.focus == w) d.focus = nullptr;
  if (d.active == w) d.active = nullptr;
  // Drops the remaining pointers to w from the queue, the timers and other windows; this has to
  // come before the delete.
  forgetWindow(w);
  auto& sib = w->parent->children;
  sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  d.alive.erase(w);
  // Reported while w still exists, as the backend is handed its pointer.
  notify(w, WindowChange::Destroyed);
  delete w;
  // A handler may have activated another window meanwhile, which is then kept.
  if (wasActive && !d.active) activateNext(nullptr);
}

void forgetWindow(Window* w) {
  Desktop& d = desktop();
  std::erase_if(d.queue, [w](const Msg& m) { return m.window == w; });
  std::erase_if(d.timers, [w](const Timer& t) { return t.window == w; });
  std::erase(d.leaveTracked, w);
  if (d.hover == w) d.hover = nullptr;
  if (d.lastPressWindow == w) d.lastPressWindow = nullptr;
  if (d.thumbWindow == w) d.thumbWindow = nullptr;
  // Other windows may still name w as their owner or as the place their focus returns to.
  for (const Window* a : d.alive) {
    auto* t = const_cast<Window*>(a);
    if (t->lastFocus == w) t->lastFocus = nullptr;
    if (t->owner == w) t->owner = nullptr;
  }
}

void resetDesktop() {
  Desktop& d = desktop();
  // Destroying one window can take owned ones in this copy with it; destroyWindow ignores those by
  // address.
  std::vector<Window*> tops = d.root.children;
  for (Window* t : tops) destroyWindow(t);
  // Emptied after the windows are gone, so messages posted by their Destroy handlers go too.
  d.queue.clear();
  d.timers.clear();
  d.quit = false;
  d.quitCode = 0;
  d.focus = d.active = d.capture = d.hover = nullptr;
  d.leaveTracked.clear();
  d.appActive = false;
  d.keys.fill(false);
  d.keysSync.fill(false);
  d.lastPressWindow = nullptr;
  d.lastPressButton = -1;
  d.thumbWindow = nullptr;
  d.pointer = {};
  d.cursor = Cursor::system(SystemCursor::Arrow);
}

const std::string& className(const Window* w) { return w->cls; }
uint32_t windowStyle(const Window* w) { return w->style; }
uint32_t windowExStyle(const Window* w) { return w->exStyle; }
// Stores the bits and nothing more: no message, no new geometry and no restacking, even if the
// Topmost bit changes.
void setWindowStyle(Window* w, uint32_t st, uint32_t ex) {
  if (!alive(w)) return;
  w->style = st;
  w->exStyle = ex;
}
// Null for a top-level window too; the root is not handed out as a parent.
Window* parentWindow(const Window* w) {
  return w && w->parent != &desktop().root ? w->parent : nullptr;
}
Window* ownerWindow(const Window* w) { return w ? w->owner : nullptr; }
Window* topLevelWindow(Window* w) {
  if (!alive(w)) return nullptr;
  while (w->parent && w->parent != &desktop().root) w = w->parent;
  return w;
}
// Returns a copy, so the caller can destroy windows while walking it, but must then check the
// later entries with alive.
std::vector<Window*> childWindows(const Window* w) { return w ? w->children : std::vector<Window*>{}; }
std::vector<Window*> topLevelWindows() { return desktop().root.children; }

void setWindowProc(Window* w, WindowProc proc) {
  if (alive(w)) w->proc = proc;
}
void setUserData(Window* w, void* data) {
  if (alive(w)) w->user = data;
}
void* userData(const Window* w) { return alive(w) ? w->user : nullptr; }
void setTitle(Window* w, const std::string& t) {
  if (!alive(w)) return;
  w->title = t;
  notify(w, WindowChange::Title);
}
const std::string& title(const Window* w) { return w->title; }

Rect windowRectInParent(const Window* w) { return w->outer; }

// A child's outer rectangle is relative to its parent's client area, so this climbs to the
// top-level window, adding offsets. A child at (10, 20) in a client area that starts at (103, 150)
// lies at (113, 170).
Rect windowRect(const Window* w) {
  if (!w) return {};
  if (w == &desktop().root) return desktopWindow()->outer;
  Rect r = w->outer;
  if (w->parent && w->parent != &desktop().root) {
    Rect pc = clientScreenRect(w->parent);
    r = r.offset(pc.left, pc.top);
  }
  return r;
}

Rect clientScreenRect(const Window* w) {
  Rect r = windowRect(w);
  if (w == &desktop().root) return r;
  Insets in = w->insets();
  Rect c{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
  // A window smaller than its frame gets an empty client area, not one of negative size.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

Rect clientRect(const Window* w) {
  Rect c = clientScreenRect(w);
  return {0, 0, c.width(), c.height()};
}

Point clientToScreen(const Window* w, Point p) {
  Rect c = clientScreenRect(w);
  return {p.x + c.left, p.y + c.top};
}

Point screenToClient(const Window* w, Point p) {
  Rect c = clientScreenRect(w);
  return {p.x - c.left, p.y - c.top};
}

// Sets the outer rectangle and works out from the client area before and after which steps are
// due. The old client area has to be measured before outer is overwritten.
void applyGeometry(Window* w, const Rect& outerIn, bool sendMessages) {
  Rect outer = outerIn;
  if (outer.right < outer.left) outer.right = outer.left;
  if (outer.bottom < outer.top) outer.bottom = outer.top;
  Rect oldClient = clientScreenRect(w);
  Size oldSize{oldClient.width(), oldClient.height()};
  w->outer = outer;
  Rect nc = clientScreenRect(w);
  Size size{nc.width(), nc.height()};
  bool moved = nc.left != oldClient.left || nc.top != oldClient.top;
  bool resized = !(size == oldSize);
  // A mere move keeps the surface and its pixels; a new client size resizes it and asks for a full
  // repaint.
  if (resized) {
    w->surface.resize(size.width, size.height);
    invalidate(w);
  }
  if (moved || resized) notify(w, WindowChange::Geometry);
  if (!sendMessages) return;
  if (moved) {
    Msg m;
    m.id = MsgId::Move;
    m.pt = {nc.left, nc.top};
    send(w, m);
  }
  // The Move handler may have destroyed the window.
  if (resized && alive(w)) {
    Msg m;
    m.id = MsgId::Size;
    m.size = size;
    m.sizeKind = w->minimized ? SizeKind::Minimized
                 : w->maximized ? SizeKind::Maximized
                                : SizeKind::Restored;
    send(w, m);
  }
}

void setWindowPos(Window* w, ZPlace place, Window* insertAfter, int x, int y, int width,
                  int height, uint32_t flags) {
  if (!alive(w)) return;
  WindowPos wp;
  wp.insertAfter = insertAfter;
  wp.zPlace = int(place);
  // With NoMove or NoSize the current values are filled in, so the handler sees real numbers
  // rather than the unused arguments.
  wp.x = (flags & swp::NoMove) ? w->outer.left : x;
  wp.y = (flags & swp::NoMove) ? w->outer.top : y;
  wp.width = (flags & swp::NoSize) ? w->outer.width() : width;
  wp.height = (flags & swp::NoSize) ? w->outer.height() : height;
  wp.flags = flags;
  Msg m;
  m.id = MsgId::WindowPosChanging;
  m.pos = &wp;
  send(w, m);
  if (!alive(w)) return;
  // The handler may have changed the flags as well as the position, so from here on only wp
  // counts.
  flags = wp.flags;
  if (!(flags & swp::NoZOrder)) {
    placeInSiblings(w, ZPlace(wp.zPlace), wp.insertAfter);
    notify(w, WindowChange::ZOrder);
  }
  if (flags & swp::HideWindow) showWindow(w, ShowCmd::Hide);
  Rect outer = w->outer;
  // The move is applied first and the size measured from the new corner: (10, 10, 110, 60) moved
  // to x = 30 with width 50 becomes (30, 10, 80, 60).
  if (!(flags & swp::NoMove)) outer = outer.offset(wp.x - outer.left, wp.y - outer.top);
  if (!(flags & swp::NoSize)) {
    outer.right = outer.left + std::max(0, wp.width);
    outer.bottom = outer.top + std::max(0, wp.height);
  }
  Rect before = w->outer;
  applyGeometry(w, outer, true);
  if (!alive(w)) return;
  // With the rectangle unchanged applyGeometry sends nothing, so Move and Size are sent here.
  if ((flags & swp::FrameChanged) && before == w->outer) {
    Rect c = clientScreenRect(w);
    Msg mv;
    mv.id = MsgId::Move;
    mv.pt = {c.left, c.top};
    send(w, mv);
    if (!alive(w)) return;
    Msg sz;
    sz.id = MsgId::Size;
    sz.size = {c.width(), c.height()};
    send(w, sz);
    invalidate(w);
  }
  // Showing activates unless NoActivate is set. Without ShowWindow, a restacked top-level window
  // that is already visible is activated.
  if (flags & swp::ShowWindow)
    showWindow(w, (flags & swp::NoActivate) ? ShowCmd::ShowNoActivate : ShowCmd::Show);
  else if (!(flags & (swp::NoActivate | swp::NoZOrder)) && isTopLevel(w) && w->shown)
    activateWindow(w);
}

void moveWindow(Window* w, const Rect& r) {
  // NoZOrder makes the ZPlace::Top passed here have no effect.
  setWindowPos(w, ZPlace::Top, nullptr, r.left, r.top, r.width(), r.height(),
               swp::NoZOrder | swp::NoActivate);
}

void showWindow(Window* w, ShowCmd cmd) {
  Desktop& d = desktop();
  if (!alive(w)) return;
  switch (cmd) {
    case ShowCmd::Hide: {
      if (!w->shown) return;
      w->shown = false;
      notify(w, WindowChange::Hidden);
      // Capture held anywhere inside the hidden window is dropped with it.
      if (d.capture && isAncestor(w, d.capture)) d.capture = nullptr;
      if (isTopLevel(w) && d.active == w)
        activateNext(w);
      else if (d.focus && isAncestor(w, d.focus))
        setFocus(w->parent != &d.root ? w->parent : nullptr);
      return;
    }
    case ShowCmd::Minimize: {
      if (w->minimized) return;
      // Only a normal rectangle is remembered; a maximized window keeps the one saved when it was
      // maximized.
      if (!w->maximized) w->restoreOuter = w->outer;
      w->minimized = true;
      // A minimized window still counts as shown, so code looking for usable windows, such as
      // activateNext and windowFromPoint, tests minimized separately.
      w->shown = true;
      Msg m;
      m.id = MsgId::Size;
      m.sizeKind = SizeKind::Minimized;
      send(w, m);
      notify(w, WindowChange::Geometry);
      if (isTopLevel(w) && d.active == w) activateNext(w);
      return;
    }
    case ShowCmd::Maximize: {
      if (!w->minimized && !w->maximized) w->restoreOuter = w->outer;
      w->minimized = false;
      w->maximized = true;
      // The main window fills the work area up to the screen's top: the
      // work area leaves out the rows it keeps along the top for its own
      // menu bar, and a main window placed below them would move its menu
      // bar, and so the rows, further down each time. Other edges keep what
      // the desktop's panels reserve.
      Rect area = !isTopLevel(w) ? clientRect(w->parent) : workArea();
      if (isTopLevel(w) && w == mainWindow()) area.top = 0;
      MinMaxInfo mm;
      mm.maxPosition = {area.left, area.top};
      mm.maxSize = {area.width(), area.height()};
      mm.maxTrackSize = screenSize();
      Msg g;
      g.id = MsgId::GetMinMaxInfo;
      g.minMax = &mm;
      send(w, g);
      if (!alive(w)) return;
      // Read back after the send, so a position or size changed by the handler takes effect.
      Rect target{mm.maxPosition.x, mm.maxPosition.y, mm.maxPosition.x + mm.maxSize.width,
                  mm.maxPosition.y + mm.maxSize.height};
      Rect before = w->outer;
      applyGeometry(w, target, true);
      if (!alive(w)) return;
      // The rectangle was already the maximized one, for instance after minimizing, so
      // applyGeometry sent no Size and the handler is told here.
      if (before == w->outer) {
        Msg s;
        s.id = MsgId::Size;
        s.sizeKind = SizeKind::Maximized;
        s.size = clientRect(w).width() ? Size{clientRect(w).width(), clientRect(w).height()}
                                       : Size{};
        send(w, s);
      }
      break;
    }
    case ShowCmd::Restore:
    case ShowCmd::ShowNormal:
      // Minimizing left the outer rectangle alone, so clearing the flag is enough to bring it
      // back. Restore returns a maximized window to its maximized state, while ShowNormal goes on
      // to the saved normal rectangle.
      if (w->minimized) {
        w->minimized = false;
        Msg s;
        s.id = MsgId::Size;
        s.sizeKind = w->maximized ? SizeKind::Maximized : SizeKind::Restored;
        Rect c = clientRect(w);
        s.size = {c.width(), c.height()};
        send(w, s);
        invalidate(w);
        if (cmd == ShowCmd::ShowNormal && w->maximized) {
          w->maximized = false;
          applyGeometry(w, w->restoreOuter, true);
        }
      } else if (w->maximized) {
        w->maximized = false;
        applyGeometry(w, w->restoreOuter, true);
      }
      break;
    default:
      break;
  }
  if (!alive(w)) return;
  if (!w->shown) {
    w->shown = true;
    invalidate(w);
    notify(w, WindowChange::Shown);
  }
  // A window shown while minimized is not activated.
  if (cmd != ShowCmd::ShowNoActivate && isTopLevel(w) && !w->minimized) activateWindow(w);
}

// The walk includes the root, whose shown flag the constructor sets. Minimized windows pass.
bool isVisible(const Window* w) {
  if (!isWindow(w)) return false;
  for (; w; w = w->parent)
    if (!w->shown) return false;
  return true;
}
bool isMinimized(const Window* w) { return alive(w) && w->minimized; }
bool isMaximized(const Window* w) { return alive(w) && w->maximized; }

// Returns the former state. Children keep their own flags, as isEnabled walks up the parents.
// Disabling drops capture inside the window but leaves the focus where it is.
bool enableWindow(Window* w, bool enable) {
  if (!alive(w)) return false;
  bool was = w->enabled;
  w->enabled = enable;
  Desktop& d = desktop();
  if (!enable && d.capture && isAncestor(w, d.capture)) d.capture = nullptr;
  return was;
}

bool isEnabled(const Window* w) {
  if (!isWindow(w)) return false;
  for (; w; w = w->parent)
    if (!w->enabled) return false;
  return true;
}

// Returns the window that had the focus, or null if w is dead or being destroyed. A null w takes
// the focus away.
Window* setFocus(Window* w) {
  Desktop& d = desktop();
  Window* old = d.focus;
  if (w && (!alive(w) || w->destroying)) return nullptr;
  if (w) {
    Window* top = topLevelWindow(w);
    if (d.active != top) {
      // Set before activating, because activateWindow ends by giving the focus to lastFocus. If
      // that has worked, nothing is left to do here.
      top->lastFocus = w;
      activateWindow(top);
      if (d.focus == w) return old;
    }
  }
  if (old == w) return old;
  // Changed before either message, so a KillFocus handler that asks already sees the new holder.
  // In both messages control names the other window.
  d.focus = w;
  if (old && alive(old) && !old->destroying) {
    Msg k;
    k.id = MsgId::KillFocus;
    k.control = w;
    send(old, k);
  }
  // The KillFocus handler may have destroyed w.
  if (w && alive(w)) {
    topLevelWindow(w)->lastFocus = w;
    Msg s;
    s.id = MsgId::SetFocus;
    s.control = old;
    send(w, s);
  }
  return old;
}

Window* focusWindow() { return desktop().focus; }
Window* activeWindow() { return desktop().active; }

// Nothing marks a window as modal; it is recognized by being an enabled, captioned top-level
// window whose owner is disabled.
bool isModal(const Window* w) {
  return alive(w) && isTopLevel(w) && !w->destroying && w->enabled && (w->style & style::Caption) &&
         alive(w->owner) && !w->owner->enabled;
}

// The list runs front to back, so of several modal windows the frontmost is returned.
Window* modalWindow() {
  for (Window* t : desktop().root.children)
    if (isModal(t) && t->shown && !t->minimized) return t;
  return nullptr;
}

bool bringModalToFront() {
  Window* m = modalWindow();
  if (!m) return false;
  activateWindow(m);
  // The window manager may have raised the window clicked over it, which
  // the layer's own stacking does not show.
  if (alive(m))
    if (Backend* b = backendIfAvailable()) b->bringToFront(m);
  return true;
}

void raiseWindow(Window* w) {
  placeInSiblings(w, ZPlace::Top, nullptr);
  // Owned windows stay in front of their owner.
  std::vector<Window*> owned;
  for (Window* t : desktop().root.children)
    if (t->owner == w) owned.push_back(t);
  // Each call puts its window at the front, so going backwards keeps the order: owned A and B end
  // up as A, B, w.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) raiseWindow(*it);
  notify(w, WindowChange::ZOrder);
}

// Accepts a child and activates its top-level window. The old window is told first, then at need
// the whole application, then the new window, and the focus is settled last.
void activateWindow(Window* w) {
  Desktop& d = desktop();
  w = topLevelWindow(w);
  if (!w || w->destroying) return;
  // Already active: just restack, without messages.
  if (d.active == w) {
    raiseWindow(w);
    return;
  }
  Window* old = d.active;
  if (old && alive(old)) {
    Msg m;
    m.id = MsgId::NcActivate;
    m.active = false;
    send(old, m);
    if (alive(old)) {
      m.id = MsgId::Activate;
      m.control = w;
      send(old, m);
    }
  }
  if (!alive(w)) return;
  // ActivateApp goes to the top-level windows when the application becomes active, not at later
  // switches between its windows. The list is copied, as handlers may change it.
  if (!d.appActive) {
    d.appActive = true;
    std::vector<Window*> tops = d.root.children;
    for (Window* t : tops)
      if (alive(t)) {
        Msg m;
        m.id = MsgId::ActivateApp;
        m.active = true;
        send(t, m);
      }
    if (!alive(w)) return;
  }
  d.active = w;
  raiseWindow(w);
  Msg m;
  m.id = MsgId::NcActivate;
  m.active = true;
  send(w, m);
  // A handler may have activated another window; carrying on would then send messages that no
  // longer hold and pull the focus back.
  if (!alive(w) || d.active != w) return;
  m.id = MsgId::Activate;
  m.control = old;
  send(w, m);
  if (!alive(w) || d.active != w) return;
  if (!d.focus || topLevelWindow(d.focus) != w) {
    // The focus returns to where it last was if that window still lives inside w, else to w
    // itself. As w is already active, setFocus does not call back into this function.
    Window* f = w->lastFocus && alive(w->lastFocus) && isAncestor(w, w->lastFocus) ? w->lastFocus : w;
    setFocus(f);
  }
}

Window* setCapture(Window* w) {
  Window* old = desktop().capture;
  // A null or dead window releases the capture.
  desktop().capture = alive(w) ? w : nullptr;
  return old;
}
void releaseCapture() { desktop().capture = nullptr; }
Window* captureWindow() { return desktop().capture; }

void trackMouseLeave(Window* w) {
  Desktop& d = desktop();
  // A window already on the list is not entered twice.
  if (alive(w) && std::find(d.leaveTracked.begin(), d.leaveTracked.end(), w) == d.leaveTracked.end())
    d.leaveTracked.push_back(w);
}

void setScrollInfo(Window* w, ScrollBar bar, const ScrollInfo& info) {
  if (!alive(w)) return;
  ScrollInfo s = info;
  if (s.max < s.min) s.max = s.min;
  s.page = std::clamp(s.page, 0, s.max - s.min + 1);
  // The last position at which a full page still fits: for 0 to 99 with page 10 it is 90, so a
  // position of 95 becomes 90. Page 0 leaves the whole range.
  int top = s.max - std::max(s.page - 1, 0);
  s.pos = std::clamp(s.pos, s.min, std::max(s.min, top));
  (bar == ScrollBar::Horizontal ? w->hscroll : w->vscroll) = s;
}

ScrollInfo scrollInfo(const Window* w, ScrollBar bar) {
  if (!alive(w)) return {};
  return bar == ScrollBar::Horizontal ? w->hscroll : w->vscroll;
}

bool scrollBarEnabled(const Window* w, ScrollBar bar) {
  ScrollInfo s = scrollInfo(w, bar);
  // There is something to scroll only if the page is smaller than the range: for 0 to 99 a page of
  // 99 passes and one of 100 does not.
  return s.max > s.min && s.page <= s.max - s.min;
}

void setMenu(Window* w, Menu* menu) {
  if (!alive(w)) return;
  bool had = w->menu != nullptr;
  w->menu = menu;
  if (had != (menu != nullptr)) applyGeometry(w, w->outer, true);
}
Menu* windowMenu(const Window* w) { return alive(w) ? w->menu : nullptr; }

void invalidate(Window* w, const Rect* r) {
  if (!alive(w)) return;
  Rect c = clientRect(w);
  Rect box = r ? r->intersect(c) : c;
  // One bounding box is kept, so two small areas in opposite corners invalidate all that lies
  // between them. A null r stands for the whole client area.
  w->invalid = w->invalid.unite(box);
}

void validate(Window* w) {
  if (alive(w)) w->invalid = {};
}

Rect invalidBox(const Window* w) { return alive(w) ? w->invalid : Rect{}; }

void updateWindow(Window* w) {
  if (!alive(w) || w->invalid.empty() || !isVisible(w)) return;
  Msg m;
  m.id = MsgId::Paint;
  m.paintBox = w->invalid;
  // Cleared before Paint is sent, so an area the handler invalidates meanwhile is kept for the
  // next update.
  w->invalid = {};
  send(w, m);
}

DeviceContext& windowDC(Window* w) { return w->dc; }

DeviceContext& beginPaint(Window* w, const Msg& paint) {
  // The old clip is kept in the window, which has room for one, so beginPaint calls must not nest
  // and each needs its endPaint.
  w->clipBeforePaint = w->dc.clip();
  w->dc.setClip(paint.paintBox);
  return w->dc;
}

void endPaint(Window* w) {
  if (!alive(w)) return;
  // Read before the old clip is put back, since the paint clip is the area to present.
  Rect box = w->dc.clip().value_or(clientRect(w));
  w->dc.setClip(w->clipBeforePaint);
  w->clipBeforePaint.reset();
  backend().present(w, box);
}

const Surface& windowSurface(const Window* w) { return w->surface; }

HitPart hitTest(const Window* w, Point p) {
  Rect r = windowRect(w);
  if (!r.contains(p)) return HitPart::Nowhere;
  // The client area is tested first, then the menu bar, the scroll bars and the caption; whatever
  // remains inside the window counts as border.
  if (clientScreenRect(w).contains(p)) return HitPart::Client;
  if (w->menu && menuBarRect(w).contains(p)) return HitPart::MenuBar;
  if ((w->style & style::VScroll) && scrollBarRect(w, ScrollBar::Vertical).contains(p))
    return HitPart::VScroll;
  if ((w->style & style::HScroll) && scrollBarRect(w, ScrollBar::Horizontal).contains(p))
    return HitPart::HScroll;
  Insets in = w->insets();
  int b = in.left;
  // The top inset is border, caption and menu bar added up, so with the menu height taken off, the
  // caption runs from b to b plus its height.
  if ((w->style & style::Caption) && p.y >= r.top + b &&
      p.y < r.top + in.top - (w->menu ? metric::MenuBarHeight : 0))
    return HitPart::Caption;
  return HitPart::Border;
}

Rect menuBarRect(const Window* w) {
  if (!w->menu) return {};
  Rect r = windowRect(w);
  Insets in = w->insets();
  // The right edge uses the left inset, because the right one may include a scroll bar and the
  // menu bar spans above it.
  return {r.left + in.left, r.top + in.top - metric::MenuBarHeight, r.right - in.left,
          r.top + in.top};
}

// The square where two scroll bars would meet belongs to neither, and hitTest reports it as
// border.
Rect scrollBarRect(const Window* w, ScrollBar bar) {
  Rect c = clientScreenRect(w);
  if (bar == ScrollBar::Vertical) {
    if (!(w->style & style::VScroll)) return {};
    return {c.right, c.top, c.right + metric::ScrollBarSize, c.bottom};
  }
  if (!(w->style & style::HScroll)) return {};
  return {c.left, c.bottom, c.right, c.bottom + metric::ScrollBarSize};
}

namespace {
Window* deepest(Window* w, Point p, HitPart* part) {
  HitPart h = hitTest(w, p);
  if (h == HitPart::Client) {
    // Children are searched front to back and only for points in the client area, so the part of a
    // child beyond it is not hit.
    for (Window* c : w->children)
      if (c->shown && windowRect(c).contains(p)) return deepest(c, p, part);
  }
  if (part) *part = h;
  return w;
}
}  // namespace

Window* windowFromPoint(Point p, HitPart* part) {
  // Set first, so it holds when no window lies under the point.
  if (part) *part = HitPart::Nowhere;
  for (Window* t : desktop().root.children)
    if (t->shown && !t->minimized && windowRect(t).contains(p)) return deepest(t, p, part);
  return nullptr;
}

Size screenSize() { return backend().screenSize(); }
Rect workArea() { return backend().workArea(); }

}  // namespace plat
