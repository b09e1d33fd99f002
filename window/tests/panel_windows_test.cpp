// The windows of panels: where a panel's window comes from, and the
// embedded windows of graphics frames (pictures, groups, callbacks).
#include "window/panels/panel_windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "foundation/jpeg_file.h"
#include "platform/headless.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/placement.h"
#include "window/windows/window_types.h"

namespace {

plat::Rgb pixel_at(const plat::Surface& s, int x, int y) {  // y up
  // Turns the upward y into a surface row: in a window 24 high, y 22 is row 1, the second from the
  // top.
  return s.pixel(x, s.height() - 1 - y, plat::defaultPalette());
}

// Compares each channel on its own. JPEG does not keep colours exactly, so the picture tests need
// some room.
bool near(plat::Rgb a, plat::Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// A picture of 40 x 24: red on the left half, blue on the right, a green
// band over the top six rows.
std::vector<unsigned char> test_picture(int w, int h) {
  // Three bytes to a pixel, in rows from the top down without padding.
  std::vector<unsigned char> px(size_t(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // In a picture 40 wide, the pixel at x 2, y 1 starts at byte 126.
      unsigned char* p = &px[size_t((y * w + x) * 3)];
      // The band is tested before the halves, so it runs across the full width.
      if (y < 6) p[0] = 40, p[1] = 180, p[2] = 60;
      else if (x < w / 2) p[0] = 210, p[1] = 30, p[2] = 30;
      else p[0] = 30, p[1] = 60, p[2] = 210;
    }
  return px;
}

void write_jpeg(const std::string& path, int w, int h) {
  std::vector<unsigned char> px = test_picture(w, h);
  JPEGLibrary jpeg(false);
  jpeg.mWrite(std::fopen(path.c_str(), "wb"), px.data(), w, h, 95);
}

// The pixels djpeg decodes from a file (binary PPM), empty without it.
std::vector<unsigned char> djpeg_pixels(const std::string& path, int* w, int* h) {
  std::string ppm = path + ".ppm";
  std::string cmd = "djpeg -pnm -outfile '" + ppm + "' '" + path + "' 2>/dev/null";
  // Any failure, including a missing program, gives an empty result, which the caller takes as a
  // reason to skip the comparison.
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> *w >> *h >> max;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to look like whitespace.
  in.get();
  std::vector<unsigned char> px(size_t(*w * *h * 3));
  in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
  // A short file leaves the stream in a failed state and gives an empty result, not half a
  // picture.
  return magic == "P6" && in ? px : std::vector<unsigned char>{};
}

// The callbacks are plain functions, so they leave their findings here. SetUp puts the two
// counters back to zero for each test.
int g_draws = 0, g_presses = 0;
void* g_seen_owner = nullptr;
int32_t g_seen_user = 0;
// Draws a small square on both redraws and exposes, and notes the owner and user values of its
// handler entry so the test can compare them with those it registered.
int element_draw(PanelEvent* e, HandlerEntry* entry) {
  if (e->type == PE_REDRAW || e->type == PE_EXPOSE) {
    ++g_draws;
    g_seen_owner = entry->owner;
    g_seen_user = entry->user;
    // The second to fourth values are the red, green and blue that the test reads back as 0, 200,
    // 100.
    vgi_set_color_rgb(e->gc, gfx_palentry{0, 0, 200, 100, 0});
    // Both corners are included, so the square is 10 by 10 and the rest of the window keeps its
    // background.
    vgi_fill_rect(e->gc, 0, 0, 9, 9);
    vgi_invalidate(e->gc, e->gc->drawable_box);
  }
  return HANDLER_GO_ON;
}
int element_events(PanelEvent* e, HandlerEntry*) {
  // Counts presses and not releases, so one click adds one.
  if (e->type == PE_BUTTON_PRESS) ++g_presses;
  return HANDLER_GO_ON;
}

int ignore(pnl*, void*) { return 0; }

class PanelWindows : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  TempDir dir{"window"};
  pnl* p = nullptr;
  void SetUp() override {
    WindowTest::SetUp();
    g_draws = g_presses = 0;
    // A test that expects no message box must not see those of an earlier test.
    plat::headless::clearMessageBoxes();
  }
  void TearDown() override {
    // Tests that close the panel early set p to null so that it is not closed again here.
    if (p) panel_close(p);
    WindowTest::TearDown();
  }
  // A panel of one graphics frame (ident 7) of w x h over a label.
  pel* graphics_panel(int w, int h) {
    // These rows are gone when the function returns, so the panel has to be built from them before
    // that.
    panel_desc_row rows[] = {
        {1, PD_TYPE, 10, nullptr}, {-1, PD_TEXT, 0, "Picture"},
        {7, PD_TYPE, 42, nullptr}, {-1, 9, w, nullptr}, {-1, 10, h, nullptr},
        {0, PD_END, 0, nullptr},
    };
    panel_desc d{rows, int32_t(sizeof rows / sizeof rows[0])};
    int32_t row = 0;
    // Overwrites p without closing what it held. A test that calls this in a loop has to close the
    // panel at the end of each round.
    p = panel_create_from_desc(&d, &row);
    pel* g = pnl_find(p, 7);
    g->width = w, g->height = h;
    return g;
  }
  // Reads through the embedded window, which exists after opening, so the tests check that pointer
  // first.
  plat::Surface pixels_of(const pel* e) { return plat::headless::windowPixels(e->embedded->win->handle); }
};

TEST_F(PanelWindows, PictureWindowShowsItsJpegLikeDjpeg) {
  std::string file = dir.path("gel.jpg");
  write_jpeg(file, 40, 24);
  pel* g = graphics_panel(40, 24);
  // Set before the panel opens, because the kind of embedded window depends on whether the element
  // has a picture.
  pel_set_picture(g, file.c_str());
  EXPECT_STREQ(pel_picture_path(g), file.c_str());
  ASSERT_EQ(panel_open_modeless(p, ignore, nullptr), 0);
  settle();
  ASSERT_NE(g->embedded, nullptr);
  EXPECT_EQ(g->embedded->mType(), WT_PANEL_IMAGE);
  // The picture sits in a child window of the panel's window, with its own pixels and its own
  // event path.
  EXPECT_EQ(gvrwin_of(g->embedded->win->parent), p->window);

  plat::Surface s = pixels_of(g);
  ASSERT_EQ(s.width(), 40);
  ASSERT_EQ(s.height(), 24);
  // Rows of the file run from the top of the window.
  EXPECT_TRUE(near(pixel_at(s, 10, 22), {40, 180, 60}, 16));
  EXPECT_TRUE(near(pixel_at(s, 5, 5), {210, 30, 30}, 16));
  EXPECT_TRUE(near(pixel_at(s, 34, 5), {30, 60, 210}, 16));
  // The panel's own pixels show the picture where the frame lies.
  plat::Surface all = plat::headless::windowPixels(p->window->win->handle);
  // Here the same picture is read through the panel's window, so the sample is shifted by the
  // frame's corner.
  EXPECT_TRUE(near(pixel_at(all, g->rect.first.x + 5, g->rect.first.y + 5), {210, 30, 30}, 16));

  int w = 0, h = 0;
  std::vector<unsigned char> ref = djpeg_pixels(file, &w, &h);
  // The colour checks above have already run, so without djpeg only the exact comparison is lost.
  if (ref.empty()) GTEST_SKIP() << "djpeg is not installed; the decoder was not compared with it";
  ASSERT_EQ(w, 40);
  ASSERT_EQ(h, 24);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both the surface and the reference run from the top down, so no y is turned over here.
      plat::Rgb c = s.pixel(x, y, plat::defaultPalette());
      const unsigned char* r = &ref[size_t((y * w + x) * 3)];
      worst = std::max({worst, std::abs(c.r - r[0]), std::abs(c.g - r[1]), std::abs(c.b - r[2])});
    }
  // One step per channel is left for differences in rounding between the two decoders.
  EXPECT_LE(worst, 1);
}

TEST_F(PanelWindows, EmptyMissingOrDamagedPicturesShowTheNoPictureColour) {
  struct Case {
    const char* name;
    std::string bytes;
    bool create;
  } cases[] = {
      {"empty.jpg", "", true},
      {"damaged.jpg", std::string("\xFF\xD8\xFF\xE0 this is not a picture", 27), true},
      {"missing.jpg", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.path(c.name);
    // For the missing picture no file is written, and the panel gets a path that leads nowhere.
    if (c.create) write_file_text(file, c.bytes);
    pel* g = graphics_panel(30, 20);
    pel_set_picture(g, file.c_str());
    ASSERT_EQ(panel_open_modeless(p, ignore, nullptr), 0);
    settle();
    ASSERT_NE(g->embedded, nullptr);
    plat::Surface s = pixels_of(g);
    // Two opposite corners and the middle stand for the whole 30 by 20 window.
    for (plat::Point pt : {plat::Point{0, 0}, plat::Point{29, 19}, plat::Point{15, 10}})
      EXPECT_EQ(s.pixel(pt.x, pt.y, plat::defaultPalette()), wtest::tagColor(205));
    // A picture that cannot be read must not interrupt the user with a message.
    EXPECT_TRUE(plat::headless::messageBoxes().empty());
    panel_close(p);
    p = nullptr;
  }
  // Both start at a value other than zero, so the zero found in w afterwards must come from the
  // call.
  int w = 5, h = 5;
  EXPECT_FALSE(panel_picture_size(dir.path("damaged.jpg").c_str(), &w, &h));
  EXPECT_EQ(w, 0);
}

TEST_F(PanelWindows, PlainWindowsHandTheirDrawingAndInputToTheElement) {
  pel* g = graphics_panel(60, 40);
  // Serves only through its address, which shows that the registered owner reaches the callback
  // unchanged.
  int owner_token = 0;
  pel_set_window_draw_callback(g, element_draw, &owner_token, 17);
  pel_set_window_event_callback(g, element_events, nullptr, 0);
  ASSERT_EQ(panel_open_modeless(p, ignore, nullptr), 0);
  settle();
  ASSERT_NE(g->embedded, nullptr);
  EXPECT_EQ(g->embedded->mType(), WT_PANEL_GRAPHICS);
  // How often the window is redrawn while opening is not fixed, so any number above zero will do.
  EXPECT_GT(g_draws, 0);
  EXPECT_EQ(g_seen_owner, &owner_token);
  EXPECT_EQ(g_seen_user, 17);
  plat::Surface s = pixels_of(g);
  EXPECT_EQ(pixel_at(s, 2, 2), (plat::Rgb{0, 200, 100}));
  // Outside the callback's square the window has the element's colour.
  EXPECT_EQ(pixel_at(s, 50, 30), wtest::tagColor(239));

  int x = (g->rect.first.x + g->rect.last.x) / 2, y = (g->rect.first.y + g->rect.last.y) / 2;
  // The click is aimed through the panel's window at the frame's centre, and has to find its way
  // to the embedded window lying there.
  plat::headless::click(screen_point(p->window, x, y));
  settle();
  EXPECT_EQ(g_presses, 1);
}

TEST_F(PanelWindows, WindowGroupsAndFollowingTheirElements) {
  pel* g = graphics_panel(80, 60);
  // The flag has to be in place before opening, since the embedded window and its group are made
  // then.
  g->window_flags = PEL_WINDOW_GROUP;
  ASSERT_EQ(panel_open_modeless(p, ignore, nullptr), 0);
  settle();
  ASSERT_NE(g->embedded, nullptr);
  ASSERT_NE(g->embedded->group, nullptr);
  EXPECT_NE(g->embedded->group->base, nullptr);

  // A hidden element hides its window; a moved one moves it.
  g->state |= PEL_HIDDEN;
  // Changing the flag alone does nothing to the window. Drawing the panel brings the window in
  // line with its element.
  panel_draw_all(p);
  EXPECT_FALSE(plat::isVisible(g->embedded->win->handle));
  g->state &= ~PEL_HIDDEN;
  // Both edges move by the same 3 pixels, so the element changes its place but not its size.
  g->rect.first.x += 3, g->rect.last.x += 3;
  panel_draw_all(p);
  EXPECT_TRUE(plat::isVisible(g->embedded->win->handle));
  EXPECT_EQ(g->embedded->win->box.first.x, g->rect.first.x);
}

TEST_F(PanelWindows, WindowOfItsOwnByRunModeWithItsScrollRange) {
  struct Case {
    uint32_t flags;
    int type;
  } cases[] = {{PNL_OPEN_MODELESS, WT_MODELESS_DIALOG}, {0x40, WT_MODAL_DIALOG}, {0x8, WT_MODAL_DIALOG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    graphics_panel(20, 20);
    p->open_flags = c.flags;
    // Gives the panel a scroll range, for which the window must show its scroll bars.
    p->scroll_height = 500;
    // The window is created directly here, without panel_open, so the layout has to run first to
    // give the root its size.
    panel_layout(p);
    // The corners are inclusive: a root 60 wide reaches from 100 to 159.
    Imgbox at{{100, 100}, {100 + p->root->width - 1, 100 + p->root->height - 1}};
    Gvrwin* w = panel_create_window(p, &at);
    ASSERT_EQ(w, p->window);
    EXPECT_EQ(w->mType(), c.type);
    EXPECT_TRUE(gfx_scrollbars_shown(w->win));
    // A window of its own hangs below the root window, unlike the panels placed in a parent or in
    // the main window.
    EXPECT_EQ(w->win->parent, gfx_root_window());
    // Cleared with the panel colour before anything is drawn.
    plat::Surface s = plat::headless::windowPixels(w->win->handle, false);
    EXPECT_EQ(pixel_at(s, 1, 1), wtest::tagColor(234));
    EXPECT_EQ(skel_active_window(), w);
    panel_close(p);
    p = nullptr;
  }
}

TEST_F(PanelWindows, PanelDrawnInItsParentWindow) {
  Gvrwin* parent = window(50, 50, 449, 349, 0x4000001);
  graphics_panel(30, 30);
  // A colour of its own tells the panel's area from the parent around it.
  p->root->mSetBackgroundColor(222);
  p->parent_window = parent;
  p->open_flags = PNL_OPEN_IN_PARENT;
  panel_layout(p);
  // Only the first corner counts when the panel lies in another window. The size comes from the
  // root's layout, as the width check below shows.
  Imgbox at{{40, 60}, {0, 0}};
  Gvrwin* w = panel_create_window(p, &at);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->win->parent, parent->win);
  EXPECT_EQ(w->win->width, p->root->width);
  EXPECT_EQ(w->win->box.first.x, 40);
  EXPECT_EQ(w->win->box.first.y, 60);
  ASSERT_EQ(panel_draw_all(p), 0);
  settle();
  // The parent's pixels show the panel's background where it lies, and
  // its own colour outside.
  plat::Surface s = plat::headless::windowPixels(parent->win->handle);
  EXPECT_EQ(pixel_at(s, 40 + 1, 60 + 1), wtest::tagColor(222));
  // Five pixels past the panel's right edge, where the parent must be left as it was.
  EXPECT_NE(pixel_at(s, 40 + p->root->width + 5, 60 + 1), wtest::tagColor(222));
  panel_close(p);
  p = nullptr;
}

TEST_F(PanelWindows, PanelInTheMainWindowLeavesTheMainWindowWhenItCloses) {
  Gvrwin* main_window = window(20, 20, 619, 479, 0x4000001, WT_PROGRAM);
  // An opening with PNL_OPEN_IN_MAIN finds its parent through this setting, so it must be made
  // before the window is created.
  gfx_set_main_window(main_window->win);
  graphics_panel(30, 30);
  p->open_flags = PNL_OPEN_IN_MAIN;
  panel_layout(p);
  Imgbox at{{100, 80}, {0, 0}};
  Gvrwin* w = panel_create_window(p, &at);
  EXPECT_EQ(w->win->parent, main_window->win);
  EXPECT_EQ(w->win->box.first.x, 100);
  EXPECT_EQ(w->win->box.first.y, 80);
  panel_close(p);
  p = nullptr;
  // Closing the panel must take away its own child window and leave the main window standing and
  // visible.
  ASSERT_NE(main_window->win, nullptr);
  EXPECT_TRUE(plat::isVisible(main_window->win->handle));
  // Clears the shared setting so that it does not outlast this test's window.
  gfx_set_main_window(nullptr);
}

TEST_F(PanelWindows, ASizeChangeResizesTheWindowAndTheLeaderIsDrawn) {
  graphics_panel(30, 30);
  ASSERT_EQ(panel_open_modeless(p, ignore, nullptr), 0);
  settle();
  int w0 = p->window->win->width;
  // The rectangle and the width describe the same size, so both are changed together before
  // drawing.
  p->root->rect.last.x += 40;
  p->root->width += 40;
  ASSERT_EQ(panel_draw_all(p), 0);
  EXPECT_EQ(p->window->win->width, w0 + 40);
  // The drawing context has to follow the new width too, or the added strip could not be drawn on.
  EXPECT_EQ(p->window->gc->pixel_width, w0 + 40);

  // A leader from the panel's corner: its line and end points in the
  // leader colour, its copies beside it.
  PlacementPanel placed{};
  placed.has_leader = true;
  for (int i = 0; i < 5; ++i) {
    // Gives the offsets 0, 1, -1, 2, -2 for i from 0 to 4: the line itself at y 10, and its copies
    // at 11, 9, 12 and 8.
    int d = i == 0 ? 0 : (i % 2 ? 1 : -1) * ((i + 1) / 2);
    placed.leader[i][0] = {w0 + 2, 10 + d};  // in the part just added, clear of the frame's window
    placed.leader[i][1] = {w0 + 30, 10 + d};
  }
  p->placed = &placed;
  ASSERT_EQ(panel_draw_all(p), 0);
  settle();
  plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
  EXPECT_EQ(pixel_at(s, w0 + 10, 10), wtest::tagColor(201));
  EXPECT_EQ(pixel_at(s, w0 + 30, 10), wtest::tagColor(201));  // the end point
  EXPECT_EQ(pixel_at(s, w0 + 10, 11), wtest::tagColor(202));
  // y 8 belongs to the last copy, so the outermost line on the lower side is drawn as well.
  EXPECT_EQ(pixel_at(s, w0 + 10, 8), wtest::tagColor(202));
  // The placement is a local variable, so the panel must let go of it before TearDown closes the
  // panel.
  p->placed = nullptr;
}

TEST_F(PanelWindows, TabOfAnEmbeddedWindowGoesToThePanel) {
  std::vector<int> seen;
  pel* g = graphics_panel(40, 40);
  ASSERT_EQ(panel_open_modeless(p, ignore, nullptr), 0);
  settle();
  // The plus sign turns the lambda into a plain function pointer. That same pointer is needed
  // again below to remove the handler.
  auto* record = +[](PanelEvent* e, HandlerEntry* entry) -> int {
    static_cast<std::vector<int>*>(entry->owner)->push_back(e->type);
    // Stops the event here, so no handler further down the panel's window acts on it.
    return HANDLER_STOP;
  };
  // Pushed after the panel has settled, so the events of opening are not recorded.
  p->window->mPushEventHandler(record, &seen, 0);
  PanelEvent tab{};
  tab.type = PE_KEY_PRESS;
  tab.window = g->embedded;
  // The keysym of the Tab key.
  tab.keysym = 0xFF09;
  skel_dispatch_event(g->embedded, &tab);
  PanelEvent other = tab;
  other.keysym = 'a';
  skel_dispatch_event(g->embedded, &other);
  // One entry for two dispatched keys: the Tab was passed on to the panel, and the letter stayed
  // with the embedded window.
  EXPECT_EQ(seen, std::vector<int>{PE_KEY_PRESS});
  // The handler holds the address of a local vector, so it has to go before the test returns.
  p->window->mRemoveEventHandler(record, &seen);
}

}  // namespace
