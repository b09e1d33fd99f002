// The X11 backend under a window manager (openbox on a private Xvfb): the
// manager's frame replaces the layer's caption and borders, and the layer's
// geometry follows where the manager puts the window, so clicks land where
// the layer thinks they do.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "platform/x11_backend.h"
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

TEST(X11WindowManager, FramedWindowsKeepTheLayersGeometryTrue) {
  gvtest::Xvfb xvfb;
  std::string why;
  if (!gvtest::haveProgram("openbox") || !gvtest::haveProgram("xdotool"))
    GTEST_SKIP() << "openbox or xdotool is not installed (scripts/install-deps installs them)";
  if (!xvfb.start(1024, 768, &why)) GTEST_SKIP() << "X11 window-manager test skipped: " << why;
  gvtest::Background wm;
  ASSERT_TRUE(wm.start({"openbox", "--sm-disable"}, xvfb.display()));
  // The manager announces itself on the root window once it runs.
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", 0);
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, 0, AnyPropertyType, &type, &format,
                       &items, &after, &data);
    up = data && items == 1;
    if (data) XFree(data);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(up) << "openbox did not start";
  // It names its check window early in its start: it manages windows once
  // a window of ours gets a frame.
  auto parentIsRoot = [&](unsigned long xid) {
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(d, xid, &root, &parent, &kids, &n);
    if (kids) XFree(kids);
    return parent == root;
  };
  ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(d, probe);
  XSync(d, 0);
  for (int i = 0; i < 500 && parentIsRoot(probe); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i % 20 == 19) {  // mapped before the manager took the screen: map it again
      XUnmapWindow(d, probe);
      XMapWindow(d, probe);
      XSync(d, 0);
    }
  }
  ASSERT_FALSE(parentIsRoot(probe)) << "openbox does not manage windows";
  XDestroyWindow(d, probe);
  XSync(d, 0);

  installBackend(std::make_unique<X11Backend>(xvfb.display()));
  resetDesktop();
  auto& x11 = dynamic_cast<X11Backend&>(backend());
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
  auto framed = [&] { return !parentIsRoot(xid); };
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

  XCloseDisplay(d);
  resetDesktop();
  headless::install();
}

}  // namespace
