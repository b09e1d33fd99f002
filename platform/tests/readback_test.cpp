// What a window drew, read back as pixels and PNG files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/font.h"
#include "testing/file_text.h"
#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/png_writer.h"
#include "platform/window.h"

using namespace plat;

namespace {

// Draws a fixed picture on Paint and leaves other messages to the default handler. The drawing
// must stay between beginPaint and endPaint.
long painter(Window* w, Msg& m) {
  if (m.id != MsgId::Paint) return defaultProc(w, m);
  DeviceContext& dc = beginPaint(w, m);
  Rect c = clientRect(w);
  dc.fillRect(c, Brush::solid(Color::rgb(255, 255, 255)));
  dc.selectPen({PenStyle::Solid, 1, Color::rgb(200, 0, 0)});
  dc.selectBrush(Brush::hatch(Color::rgb(0, 120, 0), HatchStyle::DiagonalCross));
  dc.ellipse(10, 10, c.right - 10, c.bottom - 10);
  dc.line(0, 0, c.right, c.bottom);
  // The context is given the address of a font, so static storage keeps both fonts alive after
  // this function returns; they are built on the first Paint.
  static Font up(FontSpec{"Times New Roman", -14, false, false, false, 900});
  static Font plain(FontSpec{"Arial", -13});
  // Set after the ellipse, so it affects the text below and not the hatch already drawn.
  dc.setBackgroundMode(BackgroundMode::Transparent);
  dc.selectFont(&plain);
  // The space after \x80 matters: a hex escape takes in every hex digit that follows it.
  dc.textOut(40, 100, "Gel \x80 12,5 \xE9");
  dc.selectFont(&up);
  dc.textOut(170, 110, "Upwards");
  endPaint(w);
  return 0;
}

class Readback : public ::testing::Test {
 protected:
  // Each test gets its own 400 by 300 screen, the size the window tree test expects in its first
  // line.
  void SetUp() override { headless::install({400, 300}); }
  void TearDown() override { headless::install(); }
};

TEST_F(Readback, WindowScreenAndPngAgree) {
  WindowSpec s;
  s.title = "Picture";
  s.style = style::Overlapped;
  s.outer = {20, 30, 220, 180};
  s.proc = painter;
  Window* w = createWindow(s);
  WindowSpec cs;
  cs.style = style::Child | style::Border;
  cs.parent = w;
  cs.outer = {5, 5, 25, 25};
  cs.proc = [](Window* c, Msg& m) -> long {
    if (m.id != MsgId::Paint) return defaultProc(c, m);
    beginPaint(c, m).fillRect(clientRect(c), Brush::solid(Color::rgb(0, 0, 255)));
    endPaint(c);
    return 0;
  };
  Window* child = createWindow(cs);
  showWindow(child, ShowCmd::Show);
  showWindow(w, ShowCmd::Show);
  // The windows draw when their Paint messages are handled, so the queue has to run before pixels
  // are read.
  headless::runUntilIdle();

  Surface client = headless::windowPixels(w);
  Rect c = clientRect(w);
  ASSERT_EQ(client.size(), (Size{c.width(), c.height()}));
  Palette& pal = defaultPalette();
  EXPECT_EQ(client.pixel(1, 1, pal), (Rgb{200, 0, 0}));      // the diagonal line
  EXPECT_EQ(client.pixel(c.right - 2, 2, pal), (Rgb{255, 255, 255}));
  EXPECT_EQ(client.pixel(10, 10, pal), (Rgb{0, 0, 255}));   // the child on top
  // The screen holds the same client pixels at the client's place.
  Surface screen = headless::screenPixels();
  Rect cr = clientScreenRect(w);
  // The last point lies in the child and the others in the parent, so stacking is compared as well
  // as position.
  for (Point p : {Point{1, 1}, Point{60, 40}, Point{100, 70}, Point{10, 10}})
    EXPECT_EQ(screen.pixel(cr.left + p.x, cr.top + p.y, pal), client.pixel(p.x, p.y, pal));
  // The frame is the layer's: the outer corner is the border colour, not the desktop.
  EXPECT_NE(screen.pixel(20, 30, pal), screen.pixel(5, 5, pal));

  Surface framed = headless::windowPixels(w, true);
  // With the frame included, the size is that of the outer rectangle: 220 - 20 by 180 - 30.
  EXPECT_EQ(framed.size(), (Size{200, 150}));
  std::string path = ::testing::TempDir() + "readback_window.png";
  writePng(path, framed);
  EXPECT_EQ(read_file_bytes(path), encodePng(framed));
  // Optional: when the variable is set, the screen is saved to that path for viewing. No check
  // depends on it.
  if (const char* keep = std::getenv("GELVARA_KEEP_PNG")) writePng(keep, headless::screenPixels());
}

TEST_F(Readback, WindowTreeNamesStatesAndOrder) {
  WindowSpec s;
  s.title = "One";
  s.style = style::Overlapped | style::VScroll;
  s.outer = {0, 0, 100, 100};
  Window* a = createWindow(s);
  // The same spec is reused, so the second window shares the first one's rectangle and differs in
  // title and style.
  s.title = "Two";
  s.style = style::Border;
  Window* b = createWindow(s);
  showWindow(a, ShowCmd::Show);
  enableWindow(b, false);
  std::string tree = headless::windowTree();
  // Position 0 means the tree must begin with the screen line, not merely contain it.
  EXPECT_EQ(tree.find("screen 400x300"), 0u) << tree;
  size_t one = tree.find("Normal \"One\""), two = tree.find("Normal \"Two\"");
  // These must stop the test, because the searches below start from the positions found.
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  EXPECT_LT(one, two);  // front-most first
  EXPECT_NE(tree.find("shown active focus", one), std::string::npos);
  // No scroll range was set, so the bar is listed with zeros and as disabled.
  EXPECT_NE(tree.find("vscroll=0..0/0@0(disabled)"), std::string::npos);
  // The second window was disabled and not shown, and both states must appear after its title.
  EXPECT_NE(tree.find("hidden disabled", two), std::string::npos);
}

}  // namespace
