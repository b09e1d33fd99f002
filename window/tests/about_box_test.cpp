/*
 * Opens the about box on the headless platform and checks its texts, its picture and the ways it
 * closes. A test calls skel_show_about_box, lets the events settle, reads the panel or the
 * window's pixels, then clicks or sends a control event and asks AboutPanel::mOpen() whether the
 * box is gone. Version and picture directory are shared settings which the fixture fills in first;
 * a test that wants others must change them before it opens the box.
 */
#include "window/dialogs/about_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/jpeg_file.h"
#include "platform/headless.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_windows.h"

namespace {

class AboutBox : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  TempDir pictures{"window"};
  void SetUp() override {
    WindowTest::SetUp();
    about_set_version("4.2", "117");
    skel_set_picture_directory(pictures.root().c_str());
  }
  // Deletes a box that a failed assertion left open, while the base fixture's window system is
  // still up; after a normal close mOpen() is null and the delete does nothing.
  void TearDown() override {
    delete AboutPanel::mOpen();
    skel_set_picture_directory(nullptr);
    WindowTest::TearDown();
  }
  // Needs an open box, as mOpen() is used unchecked. screen_point turns the panel position into
  // the screen position that a click takes.
  static plat::Point centre(int ident) {
    pnl* p = AboutPanel::mOpen()->panel();
    pel* e = pnl_find(p, ident);
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
  // The pixels of the picture's window.
  static plat::Surface picture() {
    pel* pic = pnl_find(AboutPanel::mOpen()->panel(), ABOUT_PICTURE);
    return plat::headless::windowPixels(pic->embedded->win->handle);
  }
  // Text-coloured pixels inside the picture area, and the rows they span
  // (from the bottom).
  static int text_pixels(int* lowest = nullptr, int* highest = nullptr) {
    plat::Surface s = picture();
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x)
        if (s.pixel(x, s.height() - 1 - y, plat::defaultPalette()) == wtest::tagColor(201)) {
          // Rows run upwards from the bottom, so the first hit gives the lowest row and later hits
          // move the highest. Without a hit neither is written, and the caller's -1 stays.
          if (lowest && !n) *lowest = y;
          if (highest) *highest = y;
          ++n;
        }
    return n;
  }
};

TEST(AboutText, VersionLine) {
  struct Case {
    const char* version;
    const char* build;
    const char* text;
  } cases[] = {
      {"4.2", "117", "Version 4.2 build 117"},
      {"10.0.3", "2026-12-15", "Version 10.0.3 build 2026-12-15"},
      {"", "", "Version  build "},
  };
  // Both strings go in unchanged, so empty ones leave the two blanks in a row of the third case.
  for (const Case& c : cases) {
    about_set_version(c.version, c.build);
    EXPECT_EQ(about_version_text(), c.text);
  }
}

TEST_F(AboutBox, OpensWithItsTextsAndClosesWithOk) {
  ASSERT_EQ(AboutPanel::mOpen(), nullptr);
  EXPECT_EQ(skel_show_about_box(), 0);
  settle();
  AboutPanel* box = AboutPanel::mOpen();
  ASSERT_NE(box, nullptr);
  pnl* p = box->panel();
  ASSERT_NE(p->window, nullptr);
  EXPECT_EQ(p->title.value_or("<none>"), "About Gelvara");
  pel* ok = pnl_find(p, ABOUT_OK);
  ASSERT_NE(ok, nullptr);
  EXPECT_STREQ(ok->text, "Ok");
  EXPECT_EQ(p->default_ident, ABOUT_OK);
  EXPECT_TRUE(ok->state & PEL_DEFAULT);
  pel* pic = pnl_find(p, ABOUT_PICTURE);
  ASSERT_NE(pic, nullptr);
  // Without a picture the area is an empty 400 x 75.
  EXPECT_EQ(pic->rect.last.x - pic->rect.first.x + 1, 400);
  EXPECT_EQ(pic->rect.last.y - pic->rect.first.y + 1, 75);
  EXPECT_GT(text_pixels(), 20);  // the version line is drawn over it

  plat::headless::click(centre(ABOUT_OK));
  settle();
  EXPECT_EQ(AboutPanel::mOpen(), nullptr);
}

TEST_F(AboutBox, ThePictureFileShowsUnderTheVersionLine) {
  // A light picture of 300 x 90: pale yellow over a darker band at the top.
  const int w = 300, h = 90;
  std::vector<unsigned char> px(size_t(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are stored top first, three bytes a pixel: x = 5, y = 3 starts at (3 * 300 + 5) * 3 =
      // 2715 and lies in the band.
      unsigned char* p = &px[size_t((y * w + x) * 3)];
      bool band = y < 10;
      p[0] = band ? 90 : 250, p[1] = band ? 120 : 240, p[2] = band ? 200 : 170;
    }
  JPEGLibrary jpeg(false);
  jpeg.mWrite(std::fopen(pictures.path("about.jpg").c_str(), "wb"), px.data(), w, h, 95);
  EXPECT_EQ(about_picture_path(), pictures.path("about.jpg"));

  skel_show_about_box();
  settle();
  ASSERT_NE(AboutPanel::mOpen(), nullptr);
  pel* pic = pnl_find(AboutPanel::mOpen()->panel(), ABOUT_PICTURE);
  ASSERT_NE(pic->embedded, nullptr);
  EXPECT_EQ(pic->rect.last.x - pic->rect.first.x + 1, w);
  EXPECT_EQ(pic->rect.last.y - pic->rect.first.y + 1, h);
  plat::Surface s = picture();
  // JPEG is lossy, so a channel may be off by up to 11.
  auto close_to = [](plat::Rgb c, int r, int g, int b) {
    return std::abs(c.r - r) < 12 && std::abs(c.g - g) < 12 && std::abs(c.b - b) < 12;
  };
  // Three points show the picture upright and unscaled: (5, 3) in the ten-row band, (5, 60) below
  // it, and (295, 87) near the bottom right corner.
  EXPECT_TRUE(close_to(s.pixel(5, 3, plat::defaultPalette()), 90, 120, 200));
  EXPECT_TRUE(close_to(s.pixel(5, 60, plat::defaultPalette()), 250, 240, 170));
  EXPECT_TRUE(close_to(s.pixel(w - 5, h - 3, plat::defaultPalette()), 250, 240, 170));
  // The version line sits over the picture with its baseline 20 pixels up.
  int lowest = -1, highest = -1;
  EXPECT_GT(text_pixels(&lowest, &highest), 20);
  EXPECT_GE(lowest, 18);
  EXPECT_LE(lowest, 22);
  EXPECT_LT(highest, 40);

  plat::headless::click(centre(ABOUT_PICTURE));
  settle();
  EXPECT_EQ(AboutPanel::mOpen(), nullptr);
}

// The program's own picture (data/pictures/about.jpg) keeps the band
// under a long version line light: nothing of the drawing lies under the
// line's letters.
TEST_F(AboutBox, TheProgramsPictureLeavesTheVersionLineFree) {
  skel_set_picture_directory(GV_SOURCE_DIR "/data/pictures");
  about_set_version("8.0.1", "055 (Dec 16 2026) of a build text this long");
  skel_show_about_box();
  settle();
  ASSERT_NE(AboutPanel::mOpen(), nullptr);
  plat::Surface s = picture();
  // The box round the letters, from the top of the picture.
  int left = s.width(), right = -1, top = s.height(), bottom = -1;
  // The limits start inverted, left and top past the last pixel, right and bottom at -1. Without a
  // hit left stays greater than right, which the assertion catches before the box is used.
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.pixel(x, y, plat::defaultPalette()) == wtest::tagColor(201)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_LE(left, right) << "no version line";
  JPEGLibrary jpeg(false);
  // The file is decoded separately because in the window the letters cover the picture. Equal
  // sizes let the letters' coordinates be used on it directly.
  std::unique_ptr<JPEGImage> image = jpeg.mRead(GV_SOURCE_DIR "/data/pictures/about.jpg", 1.0);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, s.width());
  ASSERT_EQ(image->height, s.height());
  int dark = 0;
  for (int y = std::max(0, top - 2); y <= std::min(s.height() - 1, bottom + 2); ++y)
    for (int x = left; x <= right; ++x) {
      const unsigned char* p = &image->pixels[size_t((y * image->width + x) * 3)];
      // The smallest channel decides, so a strong light colour such as 250, 240, 170 counts as
      // dark too. All dark pixels are counted, but just the first three are reported.
      if (std::min({p[0], p[1], p[2]}) < 200 && ++dark < 4)
        ADD_FAILURE() << "the picture is dark under the version line at " << x << "," << y;
    }
  EXPECT_EQ(dark, 0);
}

TEST_F(AboutBox, OnlyOneBoxAndAClickOnThePictureCloses) {
  skel_show_about_box();
  settle();
  AboutPanel* first = AboutPanel::mOpen();
  ASSERT_NE(first, nullptr);
  Gvrwin* window = first->panel()->window;
  skel_show_about_box();
  settle();
  EXPECT_EQ(AboutPanel::mOpen(), first);
  EXPECT_EQ(first->panel()->window, window);

  plat::headless::click(centre(ABOUT_PICTURE));
  settle();
  EXPECT_EQ(AboutPanel::mOpen(), nullptr);
}

TEST_F(AboutBox, ControlEventsAndModalClose) {
  skel_show_about_box();
  settle();
  AboutPanel* box = AboutPanel::mOpen();
  ASSERT_NE(box, nullptr);
  // The picture's control event leaves the box open, although a mouse click on the picture closes
  // it; the two take different ways.
  EXPECT_EQ(box->mControlEvent(ABOUT_PICTURE), 0);
  EXPECT_EQ(AboutPanel::mOpen(), box);
  // Run modally, the box is only marked to quit; its owner deletes it.
  box->modal = true;
  EXPECT_EQ(box->mControlEvent(ABOUT_OK), 6);
  EXPECT_TRUE(box->quit_requested());
  EXPECT_EQ(AboutPanel::mOpen(), box);
  box->modal = false;
  // When not modal, Ok destroys the box itself, so the pointer must not be used after this call.
  EXPECT_EQ(box->mControlEvent(ABOUT_OK), 1);
  EXPECT_EQ(AboutPanel::mOpen(), nullptr);
}

}  // namespace
