// The header band of the main window on the headless screen: where its
// windows go, how the main window grows for them, entries that empty when
// their window goes, and the maker's logo at the band's right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/help_engine.h"
#include "shell/main_header.h"
#include "shell/preferences.h"
#include "shell/tests/prefs_fixture.h"
#include "testing/panel_fixture.h"
#include "testing/temp_dir.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/windows/program_window.h"
#include "window/windows/window_types.h"

namespace {

class HeaderBand : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    user_preferences().mSetDefaults();
    header_install_services();
    app_set_commands(&commands_);
    ASSERT_EQ(skel_create_main_window(nullptr), 0);
    main_ = skel_program_window();
    ASSERT_NE(main_, nullptr);
    settle();
  }
  void TearDown() override {
    for (Gvrwin* w : children_) delete w;
    children_.clear();
    logo_panel_close();
    skel_close_windows();
    header_free();
    app_set_commands(nullptr);
    app_set_shell(nullptr);
    app_set_startup(nullptr);
    shell_set_opener("");
    PanelTest::TearDown();
  }

  // A child window of the main window of that size.
  Gvrwin* child(int width, int height) {
    auto* w = new Gvrwin(main_, Imgbox{{0, 0}, {width - 1, height - 1}}, GFX_OPEN_RGB_CONTEXT | GFX_OPEN_CHILD,
                         WT_CHILD);
    children_.push_back(w);
    return w;
  }
  void drop(Gvrwin* w) {
    std::erase(children_, w);
    delete w;
  }
  // A window's client box in the main window, y up: left, bottom, right, top.
  static std::vector<int> place(const Gvrwin* w) {
    const Imgbox& b = w->win->box;
    return {b.first.x, b.first.y, b.last.x, b.last.y};
  }

  prefs_test::RecordingCommands commands_;
  Gvrwin* main_ = nullptr;
  std::vector<Gvrwin*> children_;
};

// Left windows from the left edge in their order, the windows after them
// next, right windows from the right edge; the header strip takes what is
// left between them, and shorter windows sit in the middle of the band.
TEST_F(HeaderBand, WindowsGoToTheirEndsAndTheMiddleTakesTheRest) {
  Gvrwin* strip = skel_header_window();
  ASSERT_EQ(header_middle(), strip);
  int width = main_->win->width;
  Gvrwin* left = child(100, 20);
  Gvrwin* right = child(120, 40);
  Gvrwin* after = child(50, 30);
  header_register(left, HEADER_FROM_LEFT);
  header_register(right, HEADER_FROM_RIGHT);
  header_register(after, HEADER_AFTER_LEFT);
  settle();
  ASSERT_EQ(main_->win->width, width);
  int height = main_->win->height;
  ASSERT_GE(height, 40) << "the band is as high as its highest window";
  int top = height - 1, middle = top - (40 - 1) / 2;
  EXPECT_EQ(place(left), (std::vector<int>{0, middle + 10 - 19, 99, middle + 10}));
  EXPECT_EQ(place(after), (std::vector<int>{100, middle + 15 - 29, 149, middle + 15}));
  EXPECT_EQ(place(right), (std::vector<int>{width - 120, top - 39, width - 1, top}));
  EXPECT_EQ(place(strip), (std::vector<int>{150, top - (strip->win->height - 1), width - 121, top}));
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(header_bounds(&l, &t, &r, &b));
  EXPECT_EQ((std::vector<int>{l, r, t, b}), (std::vector<int>{0, width - 1, top, top - 39}))
      << "the windows' boxes in the main window";
}

// The main window keeps 200 pixels beyond the band's windows, growing to
// the right from its left edge.
TEST_F(HeaderBand, TheMainWindowGrowsToHoldTheWindowsWithRoomToSpare) {
  int left_edge = main_->win->screen_box.first.x, bottom = main_->win->screen_box.first.y;
  int total = main_->win->width - HEADER_SPARE_WIDTH + 100;
  header_register(child(total - 300, 20), HEADER_FROM_LEFT);
  header_register(child(300, 20), HEADER_FROM_RIGHT);
  settle();
  EXPECT_EQ(main_->win->width, total + HEADER_SPARE_WIDTH);
  EXPECT_EQ(main_->win->screen_box.first.x, left_edge);
  EXPECT_EQ(main_->win->screen_box.first.y, bottom);
}

// A window that goes empties its entry, which the next window takes; with
// no window left there are no bounds.
TEST_F(HeaderBand, AFreedEntryIsTakenByTheNextWindow) {
  header_free();
  int l = 0, t = 0, r = 0, b = 0;
  EXPECT_FALSE(header_bounds(&l, &t, &r, &b));
  Gvrwin* first = child(60, 20);
  Gvrwin* second = child(70, 20);
  header_register(first, HEADER_FROM_LEFT);
  header_register(second, HEADER_FROM_LEFT);
  ASSERT_EQ(header_entries().size(), 2u);
  drop(first);
  EXPECT_EQ(header_entries()[0].window, nullptr);
  EXPECT_EQ(place(second)[0], 60) << "not laid out again until asked";
  Gvrwin* third = child(80, 20);
  header_register(third, HEADER_FROM_RIGHT);
  ASSERT_EQ(header_entries().size(), 2u);
  EXPECT_EQ(header_entries()[0].window, third);
  EXPECT_EQ(header_entries()[0].position, HEADER_FROM_RIGHT);
  EXPECT_EQ(place(second)[0], 0);
  EXPECT_EQ(place(third)[2], main_->win->width - 1);
  drop(second);
  drop(third);
  EXPECT_FALSE(header_bounds(&l, &t, &r, &b));
}

// The logo sits at the band's right with the hand cursor; a click on it
// starts the opener, and an opener that cannot start says so under the
// title "Error launching browser".
TEST_F(HeaderBand, TheLogoSitsAtTheRightAndAClickOpensTheMakersPage) {
  TempDir tmp("header_logo");
  shell_set_opener(tmp.path("no opener"));
  CTLLogoPanel* logo = logo_panel_create();
  ASSERT_NE(logo, nullptr);
  Gvrwin* w = logo->mGetRecord()->window;
  ASSERT_TRUE(w && w->win);
  settle();
  EXPECT_EQ(w->win->cursor, LOGO_CURSOR_HAND);
  EXPECT_EQ(place(w)[2], main_->win->width - 1);
  EXPECT_EQ(place(w)[3], main_->win->height - 1);
  EXPECT_EQ(place(skel_header_window())[2], main_->win->width - w->win->width - 1);
  plat::headless::click(screen_point(w, w->win->width / 2, w->win->height / 2));
  settle();
  EXPECT_EQ(w->win->cursor, LOGO_CURSOR_HAND) << "the pointer over the logo keeps the hand";
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].rfind("Error launching browser|", 0), 0u) << commands_.alerts[0];
  // Closing the logo empties its entry.
  logo_panel_close();
  EXPECT_EQ(logo_panel(), nullptr);
  for (const HeaderEntry& h : header_entries()) EXPECT_NE(h.position == HEADER_FROM_RIGHT && h.window, true);
}

}  // namespace
