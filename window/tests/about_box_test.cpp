#include "window/about_box.h"

#include <gtest/gtest.h>

#include "platform/headless.h"
#include "window/panel_lifecycle.h"
#include "window/tests/command_test_util.h"
#include "window/tests/window_fixture.h"

namespace {

class AboutBox : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  void SetUp() override {
    WindowTest::SetUp();
    about_set_version("4.2", "117");
  }
  void TearDown() override {
    delete AboutPanel::mOpen();
    WindowTest::TearDown();
  }
  static plat::Point centre(int ident) {
    pnl* p = AboutPanel::mOpen()->panel();
    pel* e = pnl_find(p, ident);
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
  // Text-coloured pixels inside the picture area.
  static int text_pixels() {
    pnl* p = AboutPanel::mOpen()->panel();
    plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
    pel* pic = pnl_find(p, ABOUT_PICTURE);
    int n = 0;
    for (int y = pic->rect.first.y; y <= pic->rect.last.y; ++y)
      for (int x = pic->rect.first.x; x <= pic->rect.last.x; ++x)
        if (s.pixel(x, s.height() - 1 - y, plat::defaultPalette()) == wtest::tagColor(201)) ++n;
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
  EXPECT_STREQ(p->title, "About Gelvara");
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
  EXPECT_EQ(box->mControlEvent(ABOUT_PICTURE), 0);
  EXPECT_EQ(AboutPanel::mOpen(), box);
  // Run modally, the box is only marked to quit; its owner deletes it.
  box->modal = true;
  EXPECT_EQ(box->mControlEvent(ABOUT_OK), 6);
  EXPECT_TRUE(box->quit_requested());
  EXPECT_EQ(AboutPanel::mOpen(), box);
  box->modal = false;
  EXPECT_EQ(box->mControlEvent(ABOUT_OK), 1);
  EXPECT_EQ(AboutPanel::mOpen(), nullptr);
}

}  // namespace
