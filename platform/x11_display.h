// The X11 backend's connection, atoms and window mirrors, shared by its
// source files (x11_backend.cpp, x11_windows.cpp, x11_events.cpp,
// x11_clipboard.cpp, x11_cursors.cpp). Internal to platform/.
//
// Plat headers come first: Xlib's macros (None, True, Bool, ...) must not
// reach them, so a file includes this header after every other of ours.
#pragma once
#include <time.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/cursor.h"
#include "platform/desktop.h"
#include "platform/surface.h"
#include "platform/x11_backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace plat {

struct X11Backend::Impl {
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  GC gc = nullptr;
  bool directPixels = false;  // the visual's pixels are 0x00RRGGBB in 32 bits
  bool wm = false;
  // The clipboard: an unmapped window of ours owns CLIPBOARD while the
  // program's text is on it.
  ::Window clipWindow = 0;
  Atom clipboardAtom = 0, targetsAtom = 0, clipProperty = 0;
  std::string clipText;  // UTF-8
  unsigned numLockMask = 0;
  unsigned altMask = Mod1Mask;
  // The clock counts on while the computer sleeps (timers such as the
  // inactivity time-out then fall due at the resume) and ignores changes of
  // the time of day.
  static uint64_t bootMs() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
  }
  uint64_t start = bootMs();
  uint64_t lastSync = 0;

  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, netWmState = 0,
       netWmStateAbove = 0, netWmStateModal = 0, netWmPid = 0, netWorkarea = 0, netWmStrut = 0,
       netWmStrutPartial = 0, wmState = 0, netWmStateMaxVert = 0, netWmStateMaxHorz = 0;

  struct Mirror {
    ::Window xid = 0;
    uint64_t serial = 0;
    bool decorated = false;  // the window manager draws caption and borders
    bool mapped = false;
    Rect xrect;              // the X window's place on the screen as last asked for or told
    // The place last asked of the server. A window manager that answers
    // with another place is not asked the same again: the two would trade
    // requests and answers without end.
    Rect requested;
    Surface shown{PixelFormat::Rgb32, 0, 0};  // the composed outer rectangle as last put
    int band = 0;  // the rows along the top of the screen it keeps for itself, as last told
    std::string composedState;  // what `shown` was composed from (appendComposeState)
  };
  std::unordered_map<const Window*, Mirror> mirrors;
  std::string composeState;  // a window's state as it is now, kept to spare its allocation
  std::unordered_map<::Window, Window*> byX;
  std::vector<::Window> stackOrder;  // as last restacked, front-most first
  const Window* focusedWindow = nullptr;
  uint64_t focusedSerial = 0;
  ::Window requestedFocus = 0;
  ::Window pointerX = 0;  // our X window under the pointer
  std::map<int, ::Cursor> systemCursors;
  // Each entry keeps its cursor's image alive, so its address names no other.
  std::map<const CursorImage*, std::pair<Cursor, ::Cursor>> imageCursors;
  ::Cursor definedCursor = 0;
  ::Window definedOn = 0;

  uint64_t now() const { return bootMs() - start + 1; }

  // Caption and borders: what a window manager's frame replaces.
  static Insets decoration(const Window* w) {
    return frameInsets(w->style & (style::Caption | style::ThickFrame | style::Border),
                       w->exStyle & exstyle::ToolWindow, false);
  }

  Rect wantedXRect(const Mirror& m, const Window* w) const {
    Rect r = windowRect(w);
    if (m.decorated) {
      Insets d = decoration(w);
      r = {r.left + d.left, r.top + d.top, r.right - d.right, r.bottom - d.bottom};
    }
    if (r.width() < 1) r.right = r.left + 1;
    if (r.height() < 1) r.bottom = r.top + 1;
    return r;
  }

  Window* windowOf(::Window xid) const {
    auto it = byX.find(xid);
    if (it == byX.end() || !alive(it->second)) return nullptr;
    return it->second;
  }

  // Windows (x11_windows.cpp): one X window mirrors each top-level window
  // of the layer.
  void setTitle(const Mirror& m, const Window* w);
  Mirror& create(Window* w);
  void destroy(const Window* w);
  // The X window the manager is told a window belongs to (WM_TRANSIENT_FOR),
  // or 0.
  // A window that belongs with the program's main window names the root
  // window: it belongs with its group.
  ::Window managerOwner(const Window* w) const;
  // The X window that leads the window's group (WM_HINTS): the mirror of
  // the top of its chain of owners, or 0.
  ::Window groupLeader(const Window* w) const;
  // Hints the window manager reads when the window is mapped: its owner and
  // its stacking level.
  void setManagerHints(const Mirror& m, const Window* w);
  // A property of 32-bit items as Xlib hands them over (longs), at most
  // `most` of them; none when the window has no such property of the type.
  std::vector<long> longItems(::Window xid, Atom name, Atom type, long most) const;
  // The main window keeps the rows along the top of the screen down to its
  // menu bar's bottom for itself (_NET_WM_STRUT_PARTIAL), so that a window
  // the manager maximises leaves its menus in sight. The rows are counted
  // as if the main window's frame stood at the top of the screen, wherever
  // it is: a main window the manager maximised below them would otherwise
  // ask for more rows each time.
  void keepBand(Mirror& m, const Window* w);
  // The manager maximised the main window that keeps such rows (a double
  // click on its title bar): it put it below them, under the windows
  // maximised there. The manager is asked to take its maximising back, and
  // the main window goes back where it was (it fills the screen as the
  // program opens it).
  void keepMainAtTheTop(const Window* w, const Mirror& m);
  // The manager minimised an X window of ours (it unmapped it and marked
  // it iconic): a main window takes the windows of its group with it, as
  // the manager brings them back with it.
  void unmapped(const XUnmapEvent& u);
  void putPixels(Mirror& m, const Window* w, const Rect& outerBox);
  // Composes the window as the layer has it now and puts what changed.
  void updatePixels(Mirror& m, const Window* w);
  // Brings the X windows in line with the layer's: creation, places,
  // mapping, stacking, focus, pixels and the cursor.
  void sync();

  // Cursors (x11_cursors.cpp).
  ::Cursor xCursor(const Cursor& c);
  void showCursor();

  // Events and keys (x11_events.cpp).
  // A point of one of our X windows on the layer's screen. It is reckoned
  // from where the layer has the window rather than from the root
  // coordinates, so that hit testing agrees with the pointer even when
  // something the layer does not know of (a manager that does not follow
  // the desktop conventions) has moved or reparented the window.
  Point screenPoint(::Window xid, int x, int y) const;
  // Turns one X event into layer input; true when it fed any.
  bool handle(XEvent& e);
  bool key(XKeyEvent& k);
  bool configured(const XConfigureEvent& c);
  void findNumLock();
  // Takes events up to the first that feeds input. The rest wait until the
  // program is idle again, so that each input's messages (and the
  // SetCursor sent before it) come before the next input's, as they do
  // when the layer takes input one item at a time.
  bool drain();

  // Clipboard and selections (x11_clipboard.cpp).
  // Another program asks for our clipboard text.
  void answerSelection(const XSelectionRequestEvent& r);
  // Asks the owner of CLIPBOARD for its text as `target` and waits up to a
  // second for the answer; other events stay queued in their order.
  std::optional<std::string> requestClipboard(Atom target);
};

}  // namespace plat
