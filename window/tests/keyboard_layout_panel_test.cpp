// The keyboard layout panel: the listing of the key table in a text list,
// run modally from its command, scrolled, printed as a text report and
// closed.
#include "window/menus/keyboard_layout_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/debug_log.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/commands/key_table.h"
#include "window/menus/guide_panels.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/window_events.h"
#include "window/startup/startup.h"

namespace {

// Stands in for the report window and records what Print hands over. The three vectors grow
// together, so one index describes one report.
struct Reports : GuideServices {
  std::vector<std::string> titles, texts;
  std::vector<int> fonts;
  bool mShowTextReport(const char* title, const std::string& text, int font) override {
    titles.push_back(title);
    texts.push_back(text);
    fonts.push_back(font);
    return true;
  }
};

// The command names come from the program's menus.
struct MenuCommands : wtest::FakeCommands {
  // Looks names up in the installed menus, so expected texts such as "Zoom Box" depend on the main
  // bar being set up in SetUp.
  bool mMenuItem(int32_t code, MenuItemInfo* out) override { return skmenu_menu_item_info(code, out); }
};

// Runs the real panel on the headless backend. The panel calls do not return until the panel is
// closed, so each test queues its checks and its closing input first and then opens the panel.
class KeyboardLayout : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  MenuCommands commands;
  Reports reports;
  void SetUp() override {
    WindowTest::SetUp();
    // Skipped when the main bar is already the main menu.
    if (skmenu_main_menu() != skmenu_main_bar()) skmenu_init(skmenu_main_bar());
    keysym_sort_table(key_table(), KEY_TABLE_ROWS);
    skel_register_function_table();
    skel_install_guide_commands();
    guide_set_services(&reports);
    app_set_commands(&commands);
  }
  void TearDown() override {
    // The services pointer refers to a member of this fixture, so it is cleared before the fixture
    // is destroyed.
    guide_set_services(nullptr);
    WindowTest::TearDown();
  }
  // Gives the screen position of an element's middle: edges at 10 and 30 give 20. The panel must
  // be open and have the element, since neither pointer is checked.
  static plat::Point at(int ident) {
    pnl* p = KeyboardLayoutPanel::mOpen()->panel();
    pel* e = pnl_find(p, ident);
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
  // The row of the listing that names a key, or -1.
  static int line_of(const std::vector<std::string>& lines, const std::string& key) {
    // The blank after the key keeps "F1" from matching the row of "F10". A key can have a row in
    // more than one block of the listing; the first one wins.
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(" " + key + " ", 0) == 0) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(KeyboardLayout, CommandShowsTheKeyTableAndOkCloses) {
  // A failed ASSERT leaves only the lambda, so this flag tells the test body whether the checks
  // ran to their end.
  bool checked = false;
  plat::headless::call([&] {
    KeyboardLayoutPanel* k = KeyboardLayoutPanel::mOpen();
    ASSERT_NE(k, nullptr);
    pnl* p = k->panel();
    ASSERT_NE(p->window, nullptr);
    EXPECT_EQ(p->title.value_or("<none>"), "Keyboard Layout");
    EXPECT_STREQ(pnl_find(p, KEYS_OK)->text, "Ok");
    EXPECT_EQ(pnl_find(p, KEYS_OK)->image[0], 311);
    EXPECT_STREQ(pnl_find(p, KEYS_PRINT)->text, "Print");
    EXPECT_EQ(pnl_find(p, KEYS_PRINT)->image[0], 468);
    pel* list = pnl_find(p, KEYS_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->font, KeyboardLayoutPanel::kFont);

    std::string listing;
    keysym_list_layout(&listing);
    EXPECT_EQ(k->text(), listing);
    // A few bindings of the table: the keycap, then the command of each
    // modifier column.
    struct Binding {
      const char* key;
      const char* unmodified;
      const char* shift;
    } bindings[] = {{"F2", "Zoom Box", "Grab"}, {"F1", "View Entire Image", "All Entire Images"}};
    // The block with the Unmodified and Shift columns comes first in the listing, so the first row
    // found for a key is the one that holds both names.
    for (const Binding& b : bindings) {
      int row = line_of(k->lines(), b.key);
      ASSERT_GE(row, 0) << b.key;
      const std::string& line = k->lines()[static_cast<size_t>(row)];
      EXPECT_NE(line.find(b.unmodified), std::string::npos) << line;
      EXPECT_NE(line.find(b.shift), std::string::npos) << line;
    }
    // The first 30 lines are drawn inside the list, no more.
    settle();
    plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
    plat::writePng(::testing::TempDir() + "gelvara_keyboard_layout.png", s);
    int ink_rows = 0;
    // Counts pixel rows with at least one pixel in the text color. Panel coordinates run upwards
    // and surface rows downwards, hence the flip: with a height of 100, y = 0 reads row 99.
    for (int y = list->rect.first.y; y <= list->rect.last.y; ++y) {
      bool ink = false;
      for (int x = list->rect.first.x; x <= list->rect.last.x && !ink; ++x)
        ink = s.pixel(x, s.height() - 1 - y, plat::defaultPalette()) == wtest::tagColor(201);
      ink_rows += ink;
    }
    EXPECT_GT(ink_rows, 30 * 4) << "the list shows its lines";
    // The scrolling checks below need a listing longer than one page.
    EXPECT_GT(static_cast<int>(k->lines().size()), KeyboardLayoutPanel::kRows);

    // Paging down moves the top line; it stops at the end.
    EXPECT_EQ(k->top_line(), 0);
    // A page step is one line less than the visible rows, so the last line of one page becomes the
    // first of the next.
    k->mScroll(KeyboardLayoutPanel::kRows - 1);
    EXPECT_EQ(k->top_line(), KeyboardLayoutPanel::kRows - 1);
    // A step far past the end is clamped so that the last page stays full: 70 lines with 30
    // visible would stop at 40.
    k->mScroll(100000);
    EXPECT_EQ(k->top_line(), static_cast<int>(k->lines().size()) - KeyboardLayoutPanel::kRows);
    checked = true;
    // Comes last because the click ends the modal run that the command below is waiting in.
    plat::headless::click(at(KEYS_OK));
  });
  fun_exec_cmd(303, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
  EXPECT_TRUE(checked);
  EXPECT_EQ(KeyboardLayoutPanel::mOpen(), nullptr);
  // Closing with Ok must not produce a report.
  EXPECT_TRUE(reports.titles.empty());
}

TEST_F(KeyboardLayout, PrintShowsTheTextAsAReportAndCloses) {
  plat::headless::call([&] {
    ASSERT_NE(KeyboardLayoutPanel::mOpen(), nullptr);
    plat::headless::key(0x22);  // Page Down scrolls the list
    // Queued behind the key press, so the list has already scrolled when the top line is read.
    plat::headless::call([&] {
      EXPECT_EQ(KeyboardLayoutPanel::mOpen()->top_line(), KeyboardLayoutPanel::kRows - 1);
      plat::headless::click(at(KEYS_PRINT));
    });
  });
  EXPECT_EQ(skel_show_keyboard_layout(), 0);
  EXPECT_EQ(KeyboardLayoutPanel::mOpen(), nullptr);
  ASSERT_EQ(reports.titles.size(), 1u);
  EXPECT_EQ(reports.titles[0], "Keyboard Layout");
  EXPECT_EQ(reports.fonts[0], 17);
  std::string listing;
  keysym_list_layout(&listing);
  EXPECT_EQ(reports.texts[0], listing);
}

// Each way out ends the panel's modal state once: an outer modal state
// (a command that opened the panel while it runs modally) stays, and the
// bookkeeping has nothing to complain about.
TEST_F(KeyboardLayout, ClosingEndsItsModalStateOnce) {
  enum class Way { Ok, Print, Close };
  for (Way way : {Way::Ok, Way::Print, Way::Close}) {
    bool was_log = log_logging();
    // Logging is turned on so that a complaint about an unbalanced modal end reaches the capture.
    log_set_logging(true);
    wtest::DebugCapture log;
    int depth_before = gfx_modal_depth();
    // Plays the outer command. It locks commands but adds nothing to the modal depth, which is why
    // the depth can be back at its old value below while this state is still on.
    ASSERT_EQ(fun_modal_state(1, true), 1);
    plat::headless::call([&] {
      ASSERT_NE(KeyboardLayoutPanel::mOpen(), nullptr);
      EXPECT_EQ(gfx_modal_depth(), depth_before + 1);
      if (way == Way::Close)
        plat::headless::close(KeyboardLayoutPanel::mOpen()->panel()->window->win->handle);
      else
        plat::headless::click(at(way == Way::Ok ? KEYS_OK : KEYS_PRINT));
    });
    EXPECT_EQ(skel_show_keyboard_layout(), 0);
    EXPECT_EQ(KeyboardLayoutPanel::mOpen(), nullptr);
    EXPECT_EQ(gfx_modal_depth(), depth_before);
    EXPECT_TRUE(fun_commands_locked()) << "the outer modal state was ended too";
    // Ends the outer state here, so that the next way out starts unlocked.
    EXPECT_EQ(fun_modal_state(0, false), 0);
    EXPECT_EQ(log.text().find("Error in gfx_end_modal."), std::string::npos) << log.text();
    log_set_logging(was_log);
  }
}

// The same way out as Close above, but with no outer modal state around it.
TEST_F(KeyboardLayout, ClosingTheWindowEndsTheRun) {
  plat::headless::call([&] {
    ASSERT_NE(KeyboardLayoutPanel::mOpen(), nullptr);
    plat::headless::close(KeyboardLayoutPanel::mOpen()->panel()->window->win->handle);
  });
  EXPECT_EQ(skel_show_keyboard_layout(), 0);
  EXPECT_EQ(KeyboardLayoutPanel::mOpen(), nullptr);
}

}  // namespace
