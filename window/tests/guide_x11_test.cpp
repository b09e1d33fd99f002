// Guides as a user sees them: on a private Xvfb under a window manager
// (openbox), framed and titled by it. Screenshots of a list guide and of
// the Quick Guide are kept in the build tree's test output for looking at.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "platform/png_writer.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/x11_backend.h"
#include "testing/test_output.h"
#include "testing/x11_desktop_fixture.h"
#include "testing/xvfb.h"
#include "window/dialogs/about_box.h"
#include "window/menus/guide_panels.h"
#include "window/menus/keyboard_layout_panel.h"
#include "window/tests/guide_test_util.h"

// Xlib's names (None, Window ...) come last, after the layer's own.
#include "testing/window_manager.h"
#include "testing/x11_windows.h"

namespace {

class GuidesX11 : public X11DesktopTest<wtest::GuideTest> {
 protected:
  Display*& d = desktop.display;

  bool startDesktop() override { return desktop.start({"openbox", "xwd", "xdotool"}); }

  void open(int32_t code) {
    fun_exec_cmd(code, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    serve(200);
  }

  // The frame of a guide's window on the screen (x, y, width, height).
  struct Frame {
    int x = 0, y = 0, w = 0, h = 0, client_y = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  Frame frame_of(const plat::Window* w) {
    ::Window xid = x11().xWindow(w);
    ::Window top = gvtest::topLevelOf(d, xid);
    Frame f;
    ::Window root, child;
    unsigned fw = 0, fh = 0, border = 0, depth = 0;
    XGetGeometry(d, top, &root, &f.x, &f.y, &fw, &fh, &border, &depth);
    f.w = int(fw), f.h = int(fh);
    int cx = 0, cy = 0;
    XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &cx, &cy, &child);
    f.client_y = cy;
    return f;
  }

  // The manager and the server answer in their own time, later on a busy
  // machine: serves the window layer until ready() holds, at most for about
  // kPatienceMs.
  static constexpr int kPatienceMs = 20000, kServeStepMs = 100;
  template <class Ready>
  bool serve_until(Ready ready) {
    for (int waited = 0; waited < kPatienceMs && !ready(); waited += kServeStepMs) serve(kServeStepMs);
    return ready();
  }

  // The layer makes a window's X window as it serves events.
  bool framed(const plat::Window* w) {
    const ::Window xid = x11().xWindow(w);
    return xid && !gvtest::parentIsRoot(d, xid);
  }

  // Makes w (framed) the window the manager says is active, as a user's
  // click would.
  bool activate(const plat::Window* w) {
    const ::Window xid = x11().xWindow(w);
    for (int i = 0; i < kActivateTries; ++i) {
      gvtest::runTool({"xdotool", "windowactivate", std::to_string(xid)}, xvfb.display());
      if (serve_until([&] { return gvtest::netActiveWindow(d) == xid; })) return true;
    }
    return false;
  }
  static constexpr int kActivateTries = 3;

  static bool same_pixels(const plat::Surface& a, const plat::Surface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.rawPixel(x, y) != b.rawPixel(x, y)) return false;
    return true;
  }

  // The screen once the manager is done with it: two looks a little apart
  // that agree, in the frames of the windows and in every pixel; the frames
  // are those of the last look. The screen is read only once the frames
  // hold still.
  plat::Surface settled_screen(const std::vector<const plat::Window*>& windows, std::vector<Frame>* frames) {
    plat::Surface last;
    bool have_last = false;  // a screenshot with the frames as they are now
    std::vector<Frame> last_frames;
    for (int waited = 0; waited < kPatienceMs; waited += kServeStepMs) {
      serve(kServeStepMs);
      std::vector<Frame> now_frames;
      for (const plat::Window* w : windows) now_frames.push_back(frame_of(w));
      if (now_frames != last_frames) {
        last_frames = std::move(now_frames);
        have_last = false;
        continue;
      }
      plat::Surface now = screenshot("guides_x11_screen");
      const bool settled = have_last && same_pixels(now, last);
      last = std::move(now);
      have_last = true;
      if (settled) break;
    }
    if (!have_last) last = screenshot("guides_x11_screen");
    *frames = last_frames;
    return last;
  }

  // A plain window of a guide's style with a title, shown.
  plat::Window* plain(const std::string& title, uint32_t style, plat::Rect outer) {
    plat::WindowSpec ws;
    ws.title = title;
    ws.style = style;
    ws.outer = outer;
    ws.proc = [](plat::Window* w, plat::Msg& m) -> long { return plat::defaultProc(w, m); };
    plat::Window* w = plat::createWindow(ws);
    plat::showWindow(w, plat::ShowCmd::Show);
    return w;
  }

  // The columns of a title bar where its label's text lies: those unlike
  // the bar's own ground, taken from a column the text never reaches (the
  // label is centred on a wide bar).
  static std::pair<int, int> label_ink(const plat::Surface& s, const Frame& wide) {
    int bar = wide.client_y - wide.y, ground = wide.w / 8;
    int a = -1, b = -1;
    for (int x = ground; x < wide.w - ground; ++x)
      for (int y = 0; y < bar; ++y)
        if (s.rawPixel(wide.x + x, wide.y + y) != s.rawPixel(wide.x + ground, wide.y + y)) {
          if (a < 0) a = x;
          b = x;
          break;
        }
    return {a, b};
  }

  // Whether the manager shows a window's whole title: the pixels of the same
  // title's label on a wide window appear somewhere along its title bar.
  static bool title_whole(const plat::Surface& s, const Frame& f, const Frame& wide) {
    auto [a, b] = label_ink(s, wide);
    int bar = std::min(f.client_y - f.y, wide.client_y - wide.y);
    if (a < 0) return false;
    for (int o = 0; o + (b - a) < f.w; ++o) {
      bool same = true;
      for (int x = a; x <= b && same; ++x)
        for (int y = 0; y < bar && same; ++y)
          same = s.rawPixel(f.x + o + x - a, f.y + y) == s.rawPixel(wide.x + x, wide.y + y);
      if (same) return true;
    }
    return false;
  }

  static plat::Surface crop(const plat::Surface& s, int x, int y, int w, int h) {
    plat::Surface out(plat::PixelFormat::Rgb32, w, h);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        if (x + xx >= 0 && y + yy >= 0 && x + xx < s.width() && y + yy < s.height())
          out.setRawPixel(xx, yy, s.rawPixel(x + xx, y + yy));
    return out;
  }
};

TEST_F(GuidesX11, AListGuideAndTheQuickGuideAsAUserSeesThem) {
  if (!up) GTEST_SKIP() << "no X server with a window manager: " << why;
  open(7012);
  const GuideDesc* density = guide(7002);
  open(7002);
  GuideState* s = guide_state(density);
  ASSERT_NE(s, nullptr);
  guide_control_event(s, CE_ACTION, GUIDE_ID_MODE, 1);
  ASSERT_EQ(s->mode, GUIDE_MODE_LIST);
  open(7000);
  const GuideDesc* shown[] = {guide_quick_guide(), density, guide(7000)};
  // The same titles on wide windows, for what the manager shows of them
  // when nothing is cut; then another window takes the focus, so that all
  // the title bars look alike.
  uint32_t style = plat::windowStyle(guide_panel(guide_quick_guide())->window->win->handle);
  std::vector<plat::Window*> wide;
  for (size_t i = 0; i < 2; ++i)
    wide.push_back(plain(shown[i]->name, style, {420, 40 + int(i) * 100, 1220, 120 + int(i) * 100}));
  plat::Window* focus = plain("Focus", style, {1000, 800, 1200, 1000});
  // Every window framed, the last one active, and the screen as the
  // manager leaves it before it is looked at.
  std::vector<const plat::Window*> windows;
  for (const GuideDesc* g : shown) windows.push_back(guide_panel(g)->window->win->handle);
  windows.insert(windows.end(), wide.begin(), wide.end());
  windows.push_back(focus);
  auto all_framed = [&] { return std::all_of(windows.begin(), windows.end(), [&](auto* w) { return framed(w); }); };
  ASSERT_TRUE(serve_until(all_framed)) << "the window manager does not frame every window";
  ASSERT_TRUE(activate(focus)) << "the window manager does not make the focus window active";
  std::vector<Frame> all_frames;
  plat::Surface screen = settled_screen(windows, &all_frames);
  ASSERT_GT(screen.width(), 0);

  const std::vector<Frame> frames(all_frames.begin(), all_frames.begin() + std::ptrdiff_t(std::size(shown)));
  plat::writePng(gvtest::testOutputPath("guide_x11_quick_guide.png"),
                 crop(screen, frames[0].x, frames[0].y, frames[0].w, frames[0].h));
  plat::writePng(gvtest::testOutputPath("guide_x11_density_list.png"),
                 crop(screen, frames[1].x, frames[1].y, frames[1].w, frames[1].h));
  std::printf("screenshots of the guides: %s\n", gvtest::testOutputPath("guide_x11_*.png").c_str());
  for (size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(title_whole(screen, frames[i], all_frames[std::size(shown) + i]))
        << "the window manager cuts the title \"" << shown[i]->name << "\"";
  // No guide opened on top of another, frames and all.
  for (size_t i = 0; i < frames.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      const Frame &a = frames[i], &b = frames[j];
      bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
      EXPECT_FALSE(overlap) << shown[i]->name << " lies over " << shown[j]->name << ": " << a.y << "+" << a.h << " and " << b.y << "+" << b.h;
    }
}

// Two of the window layer's dialogs laid out by the panel toolkit, each as
// the manager frames it: the about box and the keyboard layout.
TEST_F(GuidesX11, TheAboutBoxAndTheKeyboardLayoutAsAUserSeesThem) {
  if (!up) GTEST_SKIP() << "no X server with a window manager: " << why;
  auto shoot = [&](pnl* p, const char* file) {
    SCOPED_TRACE(file);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->window, nullptr);
    serve(1500);
    plat::Surface screen = screenshot("dialogs_x11_screen");
    ASSERT_GT(screen.width(), 0);
    Frame f = frame_of(p->window->win->handle);
    plat::writePng(gvtest::testOutputPath(file), crop(screen, f.x, f.y, f.w, f.h));
    // The window is as large as the laid-out panel, and every element
    // shown lies inside it.
    EXPECT_EQ(p->window->win->width, p->root->rect.last.x + 1);
    EXPECT_EQ(p->window->win->height, p->root->rect.last.y + 1);
    for (const auto& [ident, e] : p->control_map) {
      if (!pel_is_visible(e)) continue;
      EXPECT_GE(e->rect.first.x, 0) << ident;
      EXPECT_LE(e->rect.last.x, p->root->rect.last.x) << ident;
      EXPECT_GE(e->rect.first.y, 0) << ident;
      EXPECT_LE(e->rect.last.y, p->root->rect.last.y) << ident;
    }
  };
  ASSERT_EQ(skel_show_about_box(), 0);
  ASSERT_NE(AboutPanel::mOpen(), nullptr);
  shoot(AboutPanel::mOpen()->panel(), "dialog_x11_about_box.png");
  skel_close_about_box();
  KeyboardLayoutPanel keys;
  ASSERT_EQ(keys.mShow(), 0);
  shoot(keys.panel(), "dialog_x11_keyboard_layout.png");
  std::printf("screenshots of two dialogs: %s\n", gvtest::testOutputPath("dialog_x11_*.png").c_str());
}

}  // namespace
