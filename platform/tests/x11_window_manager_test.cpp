// The X11 backend under a window manager (openbox on a private Xvfb): the
// manager's frame replaces the layer's caption and borders, and the layer's
// geometry follows where the manager puts the window, so clicks land where
// the layer thinks they do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "platform/x11_backend.h"
#include "testing/window_manager.h"
#include "testing/x11_windows.h"
#include "testing/xvfb.h"

#include <X11/Xlib.h>

using namespace plat;

namespace {

using plat::Window;  // not Xlib's

std::vector<Msg> g_clicks;

long clickProc(Window* w, Msg& m) {
  if (m.id == MsgId::LButtonDown) g_clicks.push_back(m);
  if (m.id == MsgId::Paint) {
    beginPaint(w, m).fillRect(clientRect(w), Brush::solid(Color::rgb(255, 255, 255)));
    endPaint(w);
    return 0;
  }
  return defaultProc(w, m);
}

// Serves the loop for a while, or until `done` says so.
template <class Done>
void serveFor(int ms, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !done()) {
    Msg m;
    while (peekMessage(m, true)) {
      translate(m);
      dispatch(m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A private Xvfb with openbox managing it, our X11 backend on it, and a
// connection of the test's own (d) to look at the display.
class X11WindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!gvtest::haveProgram("openbox") || !gvtest::haveProgram("xdotool"))
      GTEST_SKIP() << "openbox or xdotool is not installed (scripts/install-deps installs them)";
    if (!xvfb.start(1024, 768, &why)) GTEST_SKIP() << "X11 window-manager test skipped: " << why;
    d = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(d, nullptr);
    std::string failed = gvtest::startOpenbox(wm, d, xvfb.display());
    ASSERT_EQ(failed, "");
    installBackend(std::make_unique<X11Backend>(xvfb.display()));
    resetDesktop();
  }
  void TearDown() override {
    watchInstance(nullptr);
    setMainWindow(nullptr);
    if (d) XCloseDisplay(d);
    resetDesktop();
    headless::install();
  }
  X11Backend& x11Backend() { return dynamic_cast<X11Backend&>(backend()); }
  // A window of the main window's style shown there, its X window made.
  Window* showOverlapped(const char* title, const Rect& outer) {
    WindowSpec s;
    s.title = title;
    s.style = style::Overlapped;
    s.outer = outer;
    s.proc = clickProc;
    Window* w = createWindow(s);
    showWindow(w, ShowCmd::Show);
    x11Backend().flush();
    return w;
  }

  gvtest::Xvfb xvfb;
  gvtest::Background wm;
  Display* d = nullptr;
};

TEST_F(X11WindowManager, FramedWindowsKeepTheLayersGeometryTrue) {
  auto& x11 = x11Backend();
  EXPECT_TRUE(x11.windowManager());
  WindowSpec s;
  s.title = "Framed";
  s.style = style::Overlapped;
  s.outer = {300, 200, 700, 500};
  s.proc = clickProc;
  Window* w = createWindow(s);
  showWindow(w, ShowCmd::Show);
  x11.flush();
  unsigned long xid = x11.xWindow(w);
  ASSERT_NE(xid, 0u);
  // Wait until the manager has framed it (its parent is no longer the root).
  auto framed = [&] { return !gvtest::parentIsRoot(d, xid); };
  serveFor(3000, framed);
  ASSERT_TRUE(framed()) << "the window manager did not frame the window";
  serveFor(200, [] { return false; });

  // The client area is where the X window really is.
  int rx = 0, ry = 0;
  ::Window child;
  XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
  Rect c = clientScreenRect(w);
  EXPECT_EQ(c.left, rx);
  EXPECT_EQ(c.top, ry);

  // A click with xdotool at a point of the client area, as the layer has it.
  auto clickAt = [&](Point client) {
    g_clicks.clear();
    Point p = clientToScreen(w, client);
    EXPECT_EQ(gvtest::runTool({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"},
                              xvfb.display()),
              0);
    serveFor(3000, [] { return !g_clicks.empty(); });
    return g_clicks.size() == 1 ? g_clicks[0].pt : Point{-1, -1};
  };
  EXPECT_EQ(clickAt({40, 30}), (Point{40, 30}));


  // Moved on the manager's side (as a user dragging the frame would): the
  // layer learns the new place, and a click there lands in the client.
  Rect before = windowRect(w);
  ASSERT_EQ(gvtest::runTool({"xdotool", "windowmove", std::to_string(xid), "120", "90"}, xvfb.display()), 0);
  serveFor(3000, [&] { return !(windowRect(w) == before); });
  ASSERT_FALSE(windowRect(w) == before) << "the layer did not follow the move";
  XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
  c = clientScreenRect(w);
  EXPECT_EQ(c.left, rx);
  EXPECT_EQ(c.top, ry);
  EXPECT_EQ(clickAt({10, 12}), (Point{10, 12}));
}

// A window the program places lands where it asked, when it opens and when
// it is moved: the manager puts its frame around the client area the layer
// asked for (with the manager's default placement the frame's corner went
// there, and the client area landed lower by the title bar and right by
// the border, so a window moved back to its place crept down).
TEST_F(X11WindowManager, AWindowLandsWhereTheProgramPutsIt) {
  auto& x11 = x11Backend();
  Window* w = showOverlapped("Placed", {300, 200, 700, 500});
  const Rect opened = clientScreenRect(w);
  const unsigned long xid = x11.xWindow(w);
  ASSERT_NE(xid, 0u);
  auto framed = [&] { return !gvtest::parentIsRoot(d, xid); };
  serveFor(3000, framed);
  ASSERT_TRUE(framed()) << "the window manager did not frame the window";
  // Where the client area's corner is, on the screen and for the layer.
  auto clientOnScreen = [&] {
    int rx = 0, ry = 0;
    ::Window child;
    XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
    return std::pair{rx, ry};
  };
  auto corner = [](const Rect& r) { return std::pair{r.left, r.top}; };
  serveFor(500, [] { return false; });
  EXPECT_EQ(clientOnScreen(), corner(opened)) << "opened";

  moveWindow(w, {120, 160, 520, 460});
  const Rect asked = clientScreenRect(w);
  x11.flush();
  serveFor(3000, [&] { return clientOnScreen() == corner(asked); });
  EXPECT_EQ(clientOnScreen(), corner(asked)) << "moved";
  serveFor(300, [] { return false; });
  EXPECT_EQ(corner(clientScreenRect(w)), corner(asked)) << "the layer took another place for it";
}

// Our windows take the screen's own visual, the one the manager's frames
// have: a window of another depth-24 visual (Xvfb offers dozens for GL)
// inside such a frame showed black when it opened over another of ours.
TEST_F(X11WindowManager, WindowsTakeTheVisualOfTheScreenAndItsFrames) {
  Window* w = showOverlapped("Visual", {50, 50, 450, 350});
  const unsigned long xid = x11Backend().xWindow(w);
  ASSERT_NE(xid, 0u);
  XWindowAttributes a{};
  ASSERT_NE(XGetWindowAttributes(d, xid, &a), 0);
  Visual* screen = DefaultVisual(d, DefaultScreen(d));
  ASSERT_EQ(DefaultDepth(d, DefaultScreen(d)), 24) << "the test's server has a 24-bit screen";
  EXPECT_EQ(XVisualIDFromVisual(a.visual), XVisualIDFromVisual(screen));
  EXPECT_EQ(a.depth, 24);
}

// Another program's window over the main window, which the layer still has
// as its active one: a later start brings the main window in front of it
// and gives it the focus, through the manager.
TEST_F(X11WindowManager, ALaterStartBringsTheMainWindowInFrontOfAnotherProgram) {
  auto& x11 = x11Backend();
  Window* main = showOverlapped("Main", {100, 100, 600, 450});
  activateWindow(main);
  setMainWindow(main);
  x11.flush();
  ::Window ours = x11.xWindow(main);
  ASSERT_NE(ours, 0u);
  serveFor(3000, [&] { return gvtest::netActiveWindow(d) == ours; });
  ASSERT_EQ(gvtest::netActiveWindow(d), ours) << "the manager did not take the main window";

  // The other program's window comes up over it and takes the focus.
  ::Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 500, 350, 0, 0, 0);
  XStoreName(d, cover, "Cover");
  XMapWindow(d, cover);
  XSync(d, 0);
  // One window's frame above the other's.
  auto above = [&](::Window a, ::Window b) {
    return gvtest::stackingIndex(d, gvtest::topLevelOf(d, a)) >
           gvtest::stackingIndex(d, gvtest::topLevelOf(d, b));
  };
  auto coverInFront = [&] { return gvtest::netActiveWindow(d) == cover && above(cover, ours); };
  serveFor(3000, coverInFront);
  ASSERT_TRUE(coverInFront()) << "the other window did not come up in front";
  ASSERT_EQ(activeWindow(), main);

  char pattern[] = "/tmp/gv_x11_raise_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  SingleInstance running;
  ASSERT_EQ(running.acquire("gelvara-raise-test", pattern), SingleInstance::Role::Primary);
  watchInstance(&running);
  SingleInstance later;
  ASSERT_EQ(later.acquire("gelvara-raise-test", pattern), SingleInstance::Role::Secondary);
  ASSERT_TRUE(later.sendToPrimary({}));  // nothing to open: only raise

  auto mainInFront = [&] { return gvtest::netActiveWindow(d) == ours && above(ours, cover); };
  serveFor(5000, mainInFront);
  EXPECT_TRUE(mainInFront()) << "active " << gvtest::netActiveWindow(d) << ", main " << ours
                             << ", cover " << cover;

  watchInstance(nullptr);
  running.release();
  rmdir(pattern);
  XDestroyWindow(d, cover);
}

// The program's arrangement: a menu-bar strip along the top of the screen
// as the main window, a document window it owns, maximised, and a modal
// alert it owns, opened while the document window has the focus; the other
// windows are disabled while the alert runs.
class X11ModalWindows : public X11WindowManager {
 protected:
  void SetUp() override {
    X11WindowManager::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    main = showOverlapped("Menu bar", {0, 0, 1014, 60});
    setMainWindow(main);
    document = createOwned("Document", style::Overlapped, {100, 150, 700, 600});
    showWindow(document, ShowCmd::Maximize);
    x11Backend().flush();
    waitManaged(document);
    serveFor(3000, [&] { return gvtest::netActiveWindow(d) == xid(document); });
    ASSERT_EQ(gvtest::netActiveWindow(d), xid(document)) << "the document window did not take the focus";
  }
  Window* createOwned(const char* title, uint32_t st, const Rect& outer) {
    WindowSpec s;
    s.title = title;
    s.style = st;
    s.outer = outer;
    s.owner = main;
    s.proc = clickProc;
    return createWindow(s);
  }
  ::Window xid(const Window* w) { return x11Backend().xWindow(w); }
  // On the screen: mapped, not minimised.
  bool viewable(const Window* w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, xid(w), &a) && a.map_state == IsViewable;
  }
  void waitManaged(const Window* w) {
    serveFor(3000, [&] { return xid(w) && !gvtest::parentIsRoot(d, xid(w)); });
    ASSERT_FALSE(gvtest::parentIsRoot(d, xid(w))) << "the window manager did not frame " << w->title;
  }
  // Opens the alert as the program's modal run does.
  Window* openAlert() {
    Window* alert = createOwned("Alert", style::Caption | style::SysMenu, {350, 300, 650, 420});
    enableWindow(main, false);
    enableWindow(document, false);
    showWindow(alert, ShowCmd::Show);
    x11Backend().flush();
    return alert;
  }
  // The alert's frame above the document window's, the manager's active
  // window and the server's input focus.
  bool inFront(const Window* alert) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return gvtest::stackingIndex(d, gvtest::topLevelOf(d, xid(alert))) >
               gvtest::stackingIndex(d, gvtest::topLevelOf(d, xid(document))) &&
           gvtest::netActiveWindow(d) == xid(alert) && focus == xid(alert);
  }
  void click(Point screen) {
    ASSERT_EQ(gvtest::runTool({"xdotool", "mousemove", std::to_string(screen.x), std::to_string(screen.y),
                               "click", "1"},
                              xvfb.display()),
              0);
  }

  Window* main = nullptr;
  Window* document = nullptr;
};

// A modal alert opened over a maximised document window comes up in front
// of it with the focus, whether its command came from a click in the
// document window or in the main window's menu bar strip; and a click on
// the document window brings the alert back to the front (it opened
// behind the document window, and the program then seemed to ignore every
// click).
TEST_F(X11ModalWindows, AModalAlertStaysInFrontOfTheWindowItWasOpenedOver) {
  struct Case {
    const char* from;
    Window* clicked;
  };
  for (const Case& c : {Case{"document window", document}, Case{"menu bar strip", main}}) {
    SCOPED_TRACE(c.from);
    activateWindow(document);
    x11Backend().flush();
    serveFor(3000, [&] { return gvtest::netActiveWindow(d) == xid(document); });
    // The user works in the window the command comes from.
    Rect from = clientScreenRect(c.clicked);
    g_clicks.clear();
    click({from.left + 40, from.bottom - 20});
    serveFor(3000, [] { return !g_clicks.empty(); });
    ASSERT_EQ(g_clicks.size(), 1u);
    Window* alert = openAlert();
    waitManaged(alert);
    serveFor(3000, [&] { return inFront(alert); });
    ASSERT_TRUE(inFront(alert)) << "the alert opened behind the document window";

    // The user clicks the document window, away from the alert.
    Rect doc = clientScreenRect(document);
    click({doc.left + 40, doc.bottom - 40});
    serveFor(500, [] { return false; });
    serveFor(3000, [&] { return inFront(alert); });
    EXPECT_TRUE(inFront(alert)) << "a click on the document window hid the alert";
    EXPECT_EQ(activeWindow(), alert);
    destroyWindow(alert);
    enableWindow(main, true);
    enableWindow(document, true);
  }
}

// The user minimises one document window (the manager's button, or a
// task bar, asks the manager the same): that window alone goes; the main
// window, another document window and a palette stay on the screen (every
// window of the program went with it). A click in the main window's menu
// bar strip before leaves the document windows above it.
TEST_F(X11ModalWindows, MinimisingADocumentWindowLeavesTheOtherWindowsShown) {
  Window* other = createOwned("Other document", style::Overlapped, {600, 400, 900, 700});
  Window* palette = createOwned("Palette", style::Caption | style::SysMenu, {900, 100, 1000, 300});
  showWindow(other, ShowCmd::ShowNoActivate);
  showWindow(palette, ShowCmd::ShowNoActivate);
  x11Backend().flush();
  waitManaged(other);
  waitManaged(palette);
  auto frameIndex = [&](const Window* w) { return gvtest::stackingIndex(d, gvtest::topLevelOf(d, xid(w))); };
  Rect strip = clientScreenRect(main);
  g_clicks.clear();
  click({strip.left + 40, strip.bottom - 20});
  serveFor(3000, [] { return !g_clicks.empty(); });
  ASSERT_EQ(g_clicks.size(), 1u);
  serveFor(3000, [&] { return gvtest::netActiveWindow(d) == xid(main); });
  for (const Window* w : {document, other})
    EXPECT_GT(frameIndex(w), frameIndex(main)) << "the main window came up over " << w->title;

  ASSERT_EQ(gvtest::runTool({"xdotool", "windowminimize", std::to_string(xid(document))}, xvfb.display()), 0);
  serveFor(3000, [&] { return !viewable(document); });
  ASSERT_FALSE(viewable(document)) << "the manager did not minimise the document window";
  serveFor(300, [] { return false; });
  struct Shown {
    const char* what;
    Window* window;
  };
  for (const Shown& s : {Shown{"main window", main}, Shown{"other document window", other},
                         Shown{"palette", palette}})
    EXPECT_TRUE(viewable(s.window)) << "the " << s.what << " was minimised with the document window";
}

// The user minimises the main window: every window of the program goes
// with it, and comes back with it.
TEST_F(X11ModalWindows, MinimisingTheMainWindowTakesTheOthersWithIt) {
  Window* palette = createOwned("Palette", style::Caption | style::SysMenu, {900, 100, 1000, 300});
  showWindow(palette, ShowCmd::ShowNoActivate);
  x11Backend().flush();
  waitManaged(palette);
  auto all = [&](bool shown) {
    for (const Window* w : {main, document, palette})
      if (viewable(w) != shown) return false;
    return true;
  };
  ASSERT_EQ(gvtest::runTool({"xdotool", "windowminimize", std::to_string(xid(main))}, xvfb.display()), 0);
  serveFor(3000, [&] { return all(false); });
  EXPECT_TRUE(all(false)) << "a window of the program stayed on the screen without the main window";
  ASSERT_EQ(gvtest::runTool({"xdotool", "windowactivate", std::to_string(xid(main))}, xvfb.display()), 0);
  serveFor(3000, [&] { return all(true); });
  EXPECT_TRUE(all(true)) << "a window of the program did not come back with the main window";
}

// A document window maximised, by the manager (its title bar's button or a
// double click) or by the program, leaves the main window's menu bar in
// sight: it covered the menus.
TEST_F(X11ModalWindows, AMaximisedDocumentWindowLeavesTheMenuBarInSight) {
  Menu bar(true);
  bar.appendPopup("&File", std::make_unique<Menu>(false))->append(1, "&Open");
  setMenu(main, &bar);
  x11Backend().flush();
  const Rect menus = menuBarRect(main);
  ASSERT_FALSE(menus.empty());
  // The manager takes the main window's rows out of its work area.
  serveFor(3000, [&] { return workArea().top >= menus.bottom; });
  auto frame = [&] {
    ::Window top = gvtest::topLevelOf(d, xid(document)), root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(d, top, &root, &x, &y, &w, &h, &border, &depth);
    return Rect{x, y, x + int(w), y + int(h)};
  };
  // What the manager's title bar button does, asked as a task bar asks.
  auto askManagerToMaximise = [&](::Window x) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", 0);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", 0));
    e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", 0));
    e.xclient.data.l[3] = 2;  // the user asks
    XSendEvent(d, DefaultRootWindow(d), 0, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
  };
  auto boxText = [](const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  enum class By { Manager, Program };
  struct Case {
    const char* what;
    By by;
  };
  for (const Case& c : {Case{"by the program", By::Program}, Case{"by the manager", By::Manager}}) {
    SCOPED_TRACE(c.what);
    showWindow(document, ShowCmd::Restore);
    x11Backend().flush();
    serveFor(3000, [&] { return frame().height() < 600; });
    ASSERT_LT(frame().height(), 600) << "the document window was not restored: " << boxText(frame());
    if (c.by == By::Manager) {
      askManagerToMaximise(xid(document));
    } else {
      showWindow(document, ShowCmd::Maximize);
      x11Backend().flush();
    }
    serveFor(3000, [&] { return frame().height() > 600 && windowRect(document).height() > 600; });
    ASSERT_GT(frame().height(), 600) << "the document window was not maximised: " << boxText(frame());
    EXPECT_GE(frame().top, menus.bottom) << "the document window's frame covers the menu bar";
  }

  // The main window maximised by the manager keeps its menu bar where it
  // was: the manager put it below the rows it keeps, under the document
  // window.
  auto clientTop = [&](const Window* w) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, xid(w), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return y;
  };
  const int mainTop = clientTop(main);
  askManagerToMaximise(xid(main));
  serveFor(1000, [] { return false; });
  serveFor(3000, [&] { return clientTop(main) == mainTop; });
  EXPECT_EQ(clientTop(main), mainTop) << "the maximised main window moved down";
  EXPECT_EQ(menuBarRect(main).top, menus.top);
  setMenu(main, nullptr);
}

}  // namespace
