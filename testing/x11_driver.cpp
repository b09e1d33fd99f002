#include "testing/x11_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace gvtest {

namespace {

// Windows come and go while the test looks at them: an error about one
// that has just gone is no fault of the test.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The time the programs get to see a press before its release, and between
// the steps of a drag, as a hand would take.
constexpr int kPressMs = 30;
constexpr int kDragSteps = 8;
// The pixel format the driver's screenshots share with the layer's.
constexpr plat::PixelFormat kShotFormat = plat::PixelFormat::Rgb32;
// The longest window title read, in the 32-bit units the server counts.
constexpr uint32_t kNameLongs = 4096;

// XCB's answers are the caller's to free.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class Reply>
using XcbReply = std::unique_ptr<Reply, FreeReply>;

struct XcbConnection {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// The answer to one XCB question; an error (the window has just gone) is
// read and dropped, as the Xlib connection's handler drops them.
template <class Reply, class Cookie>
XcbReply<Reply> answer(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
                       Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  XcbReply<Reply> r(read(c, cookie, &error));
  std::free(error);
  return r;
}

}  // namespace

bool waitFor(const std::function<bool()>& done, double seconds, int poll_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
}

namespace {

// The processor time (user and system clock ticks) the process has used; -1
// once it is gone.
long processTicks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 1));
  std::string field;
  long used = 0;
  // After the command's name: state is field 3, utime 14, stime 15.
  for (int k = 3; k <= 15 && fields >> field; ++k)
    if (k >= 14) used += std::atol(field.c_str());
  return used;
}

}  // namespace

bool awaitProcessQuiet(long pid, double seconds, long quiet_ticks) {
  constexpr int kQuietMs = 600;
  return waitFor(
      [&] {
        const long before = processTicks(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
        const long after = processTicks(pid);
        return before < 0 || after < 0 || after - before <= quiet_ticks;
      },
      seconds, 0);
}

struct X11Driver::Impl {
  Display* dpy = nullptr;
  // A second connection to the same server, for the window list.
  std::unique_ptr<xcb_connection_t, XcbConnection> xcb;
  ::Window root = 0;
  Atom netWmName = 0, utf8String = 0, netWmPid = 0, wmState = 0, netActive = 0;
  // Where the pointer was put down last (a drag goes on from there).
  int pointer_x = 0, pointer_y = 0;

  ~Impl() {
    if (dpy) XCloseDisplay(dpy);
  }

  ScreenBox boxOf(::Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return {};
    int x = 0, y = 0;
    ::Window child;
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) return {};
    return {x, y, a.width, a.height};
  }

  bool viewable(::Window w, bool* override_redirect) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    *override_redirect = a.override_redirect;
    return a.map_state == IsViewable;
  }

  // The client windows among the children of each of these windows and
  // of the manager's frames among them, bottom first, one list for each.
  // The questions about one level's windows go out together on the XCB
  // link and their answers are read after: through Xlib each waited for its
  // answer, some eighty round trips a poll, and the journeys poll the
  // window list all the time they wait. Here a poll takes three a level.
  std::vector<std::vector<ScreenWindow>> collect(const std::vector<xcb_window_t>& parents, int depth) {
    xcb_connection_t* c = xcb.get();
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t p : parents) trees.push_back(xcb_query_tree(c, p));
    struct Child {
      std::size_t parent;
      xcb_window_t id;
      xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Child> children;
    for (std::size_t i = 0; i < parents.size(); ++i) {
      auto tree = answer(xcb_query_tree_reply, c, trees[i]);
      if (!tree) continue;
      const xcb_window_t* kids = xcb_query_tree_children(tree.get());
      for (int k = 0, n = xcb_query_tree_children_length(tree.get()); k < n; ++k)
        children.push_back({i, kids[k], xcb_get_window_attributes(c, kids[k])});
    }
    struct Asked {
      std::size_t parent;
      xcb_window_t id;
      bool override_redirect;
      xcb_get_property_cookie_t state, pid, name, latinName;
      xcb_get_geometry_cookie_t geometry;
      xcb_translate_coordinates_cookie_t place;
    };
    std::vector<Asked> asked;
    for (const Child& k : children) {
      auto a = answer(xcb_get_window_attributes_reply, c, k.attributes);
      if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const xcb_window_t w = k.id;
      asked.push_back({k.parent, w, a->override_redirect != 0,
                       xcb_get_property(c, 0, w, xcb_atom_t(wmState), XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                       xcb_get_property(c, 0, w, xcb_atom_t(netWmPid), XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                       xcb_get_property(c, 0, w, xcb_atom_t(netWmName), xcb_atom_t(utf8String), 0, kNameLongs),
                       xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, kNameLongs),
                       xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, xcb_window_t(root), 0, 0)});
    }
    // A window that is no client is looked into (a frame), up to two levels
    // below the root: its place in the list is then its clients'.
    struct Seen {
      std::size_t parent;
      std::optional<ScreenWindow> client;
      std::size_t inner = 0;
    };
    std::vector<Seen> seen;
    std::vector<xcb_window_t> inner;
    for (const Asked& q : asked) {
      auto state = answer(xcb_get_property_reply, c, q.state);
      auto pid = answer(xcb_get_property_reply, c, q.pid);
      auto name = answer(xcb_get_property_reply, c, q.name);
      auto latin = answer(xcb_get_property_reply, c, q.latinName);
      auto geometry = answer(xcb_get_geometry_reply, c, q.geometry);
      auto place = answer(xcb_translate_coordinates_reply, c, q.place);
      if ((state && state->type != XCB_NONE) || (pid && pid->type != XCB_NONE)) {
        ScreenWindow s;
        s.id = q.id;
        s.title = title(name.get(), latin.get());
        if (geometry && place) s.box = {place->dst_x, place->dst_y, geometry->width, geometry->height};
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == int(sizeof(uint32_t)))
          s.pid = long(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())));
        s.popup = depth == 0 && q.override_redirect;
        seen.push_back({q.parent, std::move(s)});
      } else if (depth < 2) {
        seen.push_back({q.parent, std::nullopt, inner.size()});
        inner.push_back(q.id);
      }
    }
    std::vector<std::vector<ScreenWindow>> within;
    if (!inner.empty()) within = collect(inner, depth + 1);
    std::vector<std::vector<ScreenWindow>> out(parents.size());
    for (Seen& s : seen) {
      if (s.client)
        out[s.parent].push_back(std::move(*s.client));
      else
        for (ScreenWindow& w : within[s.inner]) out[s.parent].push_back(std::move(w));
    }
    return out;
  }

  // A window's title from its _NET_WM_NAME answer, else from WM_NAME, which
  // is Latin-1: shown here as UTF-8, as a manager would.
  static std::string title(const xcb_get_property_reply_t* utf8, const xcb_get_property_reply_t* latin) {
    auto text = [](const xcb_get_property_reply_t* r) {
      if (!r || r->format != 8) return std::string();
      return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                         std::size_t(xcb_get_property_value_length(r)));
    };
    std::string t = text(utf8);
    if (!t.empty()) return t;
    std::string out;
    for (unsigned char ch : text(latin)) {
      if (ch < 0x80) {
        out += char(ch);
      } else {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
      }
    }
    return out;
  }

  KeyCode spareKeycode() {
    int low = 0, high = 0;
    XDisplayKeycodes(dpy, &low, &high);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy, KeyCode(low), high - low + 1, &per);
    KeyCode found = 0;
    for (int k = high; k >= low && map && !found; --k) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(k - low) * per + i] == NoSymbol;
      if (empty) found = KeyCode(k);
    }
    if (map) XFree(map);
    return found;
  }

  void press(KeyCode code, bool down) { XTestFakeKeyEvent(dpy, code, down, CurrentTime); }

  // Presses and releases the key of a keysym, with Shift when the keysym
  // is the key's shifted one; a keysym no key has goes through a spare key
  // mapped to it for the moment.
  void tap(KeySym sym, const std::vector<KeyCode>& held = {}) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    bool shift = false, remapped = false;
    if (code) {
      shift = keysymAt(code, 0) != sym && keysymAt(code, 1) == sym;
    } else {
      code = spareKeycode();
      if (!code) return;
      KeySym both[2] = {sym, sym};
      XChangeKeyboardMapping(dpy, code, 2, both, 1);
      XSync(dpy, 0);
      // The program learns of the new mapping before it sees the key.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      remapped = true;
    }
    for (KeyCode h : held) press(h, true);
    KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shift) press(shiftCode, true);
    press(code, true);
    XSync(dpy, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPressMs / 3));
    press(code, false);
    if (shift) press(shiftCode, false);
    for (auto h = held.rbegin(); h != held.rend(); ++h) press(*h, false);
    XSync(dpy, 0);
    if (remapped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(dpy, code, 2, none, 1);
      XSync(dpy, 0);
    }
  }

  KeySym keysymAt(KeyCode code, int index) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy, code, 1, &per);
    KeySym s = syms && index < per ? syms[index] : NoSymbol;
    if (syms) XFree(syms);
    return s;
  }

  plat::Surface grab(const ScreenBox& wanted) {
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    const int x0 = std::clamp(wanted.x, 0, sw), y0 = std::clamp(wanted.y, 0, sh);
    const int x1 = std::clamp(wanted.right(), 0, sw), y1 = std::clamp(wanted.bottom(), 0, sh);
    if (x1 <= x0 || y1 <= y0) return {};
    XImage* img = XGetImage(dpy, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!img) return {};
    plat::Surface s(kShotFormat, x1 - x0, y1 - y0);
    // The server's own layout, the host's 0x00RRGGBB words, is copied row
    // by row: the test code is built unoptimised, and the journeys look at
    // the screen again and again while they wait for it.
    constexpr unsigned long kRed = 0xFF0000, kGreen = 0xFF00, kBlue = 0xFF;
    if (img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
        std::endian::native == std::endian::little && img->red_mask == kRed &&
        img->green_mask == kGreen && img->blue_mask == kBlue) {
      for (int y = 0; y < s.height(); ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(s.row(y));
        std::memcpy(row, img->data + size_t(y) * size_t(img->bytes_per_line), size_t(s.width()) * 4);
        for (int x = 0; x < s.width(); ++x) row[x] &= uint32_t(kRed | kGreen | kBlue);
      }
      XDestroyImage(img);
      return s;
    }
    // Each channel's place and range in a pixel, found once for the shot: a
    // screenshot is a million pixels or more.
    const unsigned long masks[3] = {img->red_mask, img->green_mask, img->blue_mask};
    int shifts[3] = {0, 0, 0};
    unsigned long maxima[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      if (masks[k]) {
        shifts[k] = __builtin_ctzl(masks[k]);
        maxima[k] = masks[k] >> shifts[k];
      }
    const int width = s.width(), height = s.height();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long v = XGetPixel(img, x, y);
        uint8_t c[3];
        for (int k = 0; k < 3; ++k)
          c[k] = masks[k] ? uint8_t(((v & masks[k]) >> shifts[k]) * 255 / maxima[k]) : 0;
        s.setRawPixel(x, y, plat::packRgb({c[0], c[1], c[2]}));
      }
    XDestroyImage(img);
    return s;
  }
};

X11Driver::X11Driver(const std::string& display) : impl_(std::make_unique<Impl>()), display_(display) {
  XSetErrorHandler(ignoreXErrors);
  impl_->dpy = XOpenDisplay(display.c_str());
  if (!impl_->dpy) {
    why_ = "cannot connect to the X server " + display;
    return;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(impl_->dpy, &event, &error, &major, &minor)) {
    why_ = "the X server " + display + " has no XTest extension";
    XCloseDisplay(impl_->dpy);
    impl_->dpy = nullptr;
    return;
  }
  impl_->xcb.reset(xcb_connect(display.c_str(), nullptr));
  if (xcb_connection_has_error(impl_->xcb.get())) {
    why_ = "cannot open a second connection to the X server " + display;
    XCloseDisplay(impl_->dpy);
    impl_->dpy = nullptr;
    return;
  }
  Display* d = impl_->dpy;
  impl_->root = DefaultRootWindow(d);
  impl_->netWmName = XInternAtom(d, "_NET_WM_NAME", 0);
  impl_->utf8String = XInternAtom(d, "UTF8_STRING", 0);
  impl_->netWmPid = XInternAtom(d, "_NET_WM_PID", 0);
  impl_->wmState = XInternAtom(d, "WM_STATE", 0);
  impl_->netActive = XInternAtom(d, "_NET_ACTIVE_WINDOW", 0);
}

X11Driver::~X11Driver() = default;

bool X11Driver::ok() const { return impl_->dpy != nullptr; }

std::vector<ScreenWindow> X11Driver::windows(long pid) {
  std::vector<ScreenWindow> all;
  if (!ok()) return all;
  XSync(impl_->dpy, 0);
  all = std::move(impl_->collect({xcb_window_t(impl_->root)}, 0).front());
  if (pid) std::erase_if(all, [pid](const ScreenWindow& w) { return w.pid != pid; });
  return all;
}

std::optional<ScreenWindow> X11Driver::window(const std::string& title_pattern, long pid) {
  const std::regex pattern(title_pattern);
  std::vector<ScreenWindow> all = windows(pid);
  // The top one first: the one a user sees when two have the same title.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (std::regex_match(it->title, pattern)) return *it;
  return std::nullopt;
}

std::optional<ScreenWindow> X11Driver::waitForWindow(const std::string& title_pattern, double seconds, long pid) {
  std::optional<ScreenWindow> found;
  waitFor([&] { return bool(found = window(title_pattern, pid)); }, seconds);
  return found;
}

bool X11Driver::waitForNoWindow(const std::string& title_pattern, double seconds, long pid) {
  return waitFor([&] { return !window(title_pattern, pid); }, seconds);
}

unsigned long X11Driver::activeWindow() {
  if (!ok()) return 0;
  Atom actual;
  int format;
  unsigned long items = 0, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(impl_->dpy, impl_->root, impl_->netActive, 0, 1, 0, XA_WINDOW, &actual, &format, &items,
                     &after, &data);
  unsigned long w = data && items == 1 ? *reinterpret_cast<::Window*>(data) : 0;
  if (data) XFree(data);
  return w;
}

bool X11Driver::activate(const ScreenWindow& w, double seconds) {
  if (!ok()) return false;
  return waitFor(
      [&] {
        if (activeWindow() == w.id) return true;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w.id;
        e.xclient.message_type = impl_->netActive;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // as a pager or a user's choice, not a program's
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(impl_->dpy, impl_->root, 0, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(impl_->dpy, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return activeWindow() == w.id;
      },
      seconds, 100);
}

plat::Surface X11Driver::screenshot() {
  if (!ok()) return {};
  Display* d = impl_->dpy;
  XSync(d, 0);
  return impl_->grab({0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))});
}

plat::Surface X11Driver::screenshot(const ScreenBox& box) {
  if (!ok()) return {};
  XSync(impl_->dpy, 0);
  return impl_->grab(box);
}

ScreenBox X11Driver::whereIs(const ScreenWindow& w) {
  if (!ok()) return {};
  bool override_redirect;
  if (!impl_->viewable(w.id, &override_redirect)) return {};
  return impl_->boxOf(w.id);
}

plat::Surface X11Driver::windowPixels(const ScreenWindow& w) {
  ScreenBox box = whereIs(w);
  if (box.empty()) return {};
  return screenshot(box);
}

void X11Driver::key(const std::string& combo) {
  if (!ok()) return;
  std::vector<std::string> parts;
  size_t start = 0;
  // A '+' at the end is the key itself ("ctrl++").
  while (start < combo.size()) {
    size_t plus = combo.find('+', start + 1);
    if (plus == std::string::npos) plus = combo.size();
    parts.push_back(combo.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return;
  std::vector<KeyCode> held;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& m = parts[i];
    KeySym sym = m == "ctrl" ? XK_Control_L : m == "shift" ? XK_Shift_L : m == "alt" ? XK_Alt_L : NoSymbol;
    if (sym != NoSymbol) held.push_back(XKeysymToKeycode(impl_->dpy, sym));
  }
  KeySym sym = XStringToKeysym(parts.back().c_str());
  if (sym == NoSymbol && parts.back().size() == 1) sym = KeySym(uint8_t(parts.back()[0]));
  if (sym == NoSymbol) return;
  impl_->tap(sym, held);
}

namespace {
constexpr int kTypingGapMs = 25;
}  // namespace

void X11Driver::type(const std::string& utf8) {
  if (!ok()) return;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = uint8_t(utf8[i]);
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (extra) cp &= 0x3F >> extra;
    for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k) cp = cp << 6 | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
    i += size_t(extra) + 1;
    KeySym sym = cp == '\n' ? XK_Return : cp == '\t' ? XK_Tab : cp < 0x100 ? KeySym(cp) : KeySym(0x01000000 | cp);
    impl_->tap(sym);
    // A busy program (a sanitized build) may still be drawing the last
    // character; the next waits a moment, as a typist's would.
    std::this_thread::sleep_for(std::chrono::milliseconds(kTypingGapMs));
  }
}

void X11Driver::moveTo(int x, int y) {
  if (!ok()) return;
  XTestFakeMotionEvent(impl_->dpy, -1, x, y, CurrentTime);
  XSync(impl_->dpy, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPressMs));
}

void X11Driver::click(int x, int y, int button) {
  if (!ok()) return;
  moveTo(x, y);
  XTestFakeButtonEvent(impl_->dpy, unsigned(button), 1, CurrentTime);
  XSync(impl_->dpy, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPressMs));
  XTestFakeButtonEvent(impl_->dpy, unsigned(button), 0, CurrentTime);
  XSync(impl_->dpy, 0);
}

void X11Driver::doubleClick(int x, int y) {
  click(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPressMs));
  click(x, y);
}

void X11Driver::drag(int from_x, int from_y, int to_x, int to_y, int button) {
  if (!ok()) return;
  press(from_x, from_y, button);
  dragTo(to_x, to_y);
  release(button);
}

void X11Driver::press(int x, int y, int button) {
  if (!ok()) return;
  moveTo(x, y);
  XTestFakeButtonEvent(impl_->dpy, unsigned(button), 1, CurrentTime);
  XSync(impl_->dpy, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPressMs));
  impl_->pointer_x = x, impl_->pointer_y = y;
}

void X11Driver::dragTo(int x, int y) {
  if (!ok()) return;
  const int from_x = impl_->pointer_x, from_y = impl_->pointer_y;
  for (int i = 1; i <= kDragSteps; ++i)
    moveTo(from_x + (x - from_x) * i / kDragSteps, from_y + (y - from_y) * i / kDragSteps);
  std::this_thread::sleep_for(std::chrono::milliseconds(kPressMs));
  impl_->pointer_x = x, impl_->pointer_y = y;
}

void X11Driver::release(int button) {
  if (!ok()) return;
  XTestFakeButtonEvent(impl_->dpy, unsigned(button), 0, CurrentTime);
  XSync(impl_->dpy, 0);
}

void X11Driver::settle(int ms) {
  if (ok()) XSync(impl_->dpy, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long differingPixels(const plat::Surface& a, const plat::Surface& b) {
  if (a.width() != b.width() || a.height() != b.height()) return long(std::max(a.width() * a.height(), b.width() * b.height()));
  long n = 0;
  const size_t rowBytes = size_t(a.width()) * size_t(a.bytesPerPixel());
  for (int y = 0; y < a.height(); ++y) {
    // Most rows of two shots are alike: one comparison spares the pixels'.
    if (a.format() == b.format() && std::memcmp(a.row(y), b.row(y), rowBytes) == 0) continue;
    for (int x = 0; x < a.width(); ++x) n += a.rawPixel(x, y) != b.rawPixel(x, y);
  }
  return n;
}

bool samePixels(const plat::Surface& a, const plat::Surface& b, int tolerance) {
  return a.width() == b.width() && a.height() == b.height() && differingPixels(a, b) <= tolerance;
}

}  // namespace gvtest
