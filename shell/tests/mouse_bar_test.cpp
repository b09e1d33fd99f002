// The bottom bar's cells laid out and drawn from the rows, the commands told
// when they get and lose a row, and the active command's cursor.
#include <gtest/gtest.h>

#include <vector>

#include "shell/mouse_bar.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "shell/tests/prefs_fixture.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_types.h"

namespace {

using prefs_test::RecordingCommands;
using prefs_test::run_nothing;

// The fields are copied out during the call, so a test can look at them after the command record
// is gone.
struct Told {
  int32_t code, origin, extra;
};
// Command handlers are plain functions without a context of their own, so what they were told is
// kept here. SetUp empties it for each test.
std::vector<Told> g_mbar_told;

// -2 is neither a row nor the -1 that stands for no running row, so a value still at -2 shows that
// the handler never ran.
int g_mbar_running_seen = -2;
int mbar_running(CommandRecord*) {
  g_mbar_running_seen = mouse_bar_running_row();
  return 0;
}

// Serves both told codes; the code in the record tells which command was meant.
int mbar_record(CommandRecord* r) {
  g_mbar_told.push_back({r->code, r->origin, r->extra});
  return 0;
}

constexpr int kBarWidth = 600, kBarHeight = 24;
constexpr int32_t kToldCode = 2400, kToldOtherCode = 2500;

// Runs the bar without a window: it draws into an off-screen canvas whose pixels the tests read.
// The rows, mode bits, command table and services are process-wide, so each test sets them up and
// puts them back.
class MouseBar : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::ensureFonts();
    // The menu supplies the cell labels. Codes 2300 and kToldOtherCode have none, and no test
    // reads pixels for them.
    commands_.menu = {{2100, "Erase Spots"}, {2200, "Zoom In"}, {kToldCode, "Outline"}};
    app_set_commands(&commands_);
    // The count must match the size of table_ below.
    fun_table_register(table_, 5);
    mouse_reset();
    app_flags_reset();
    g_mbar_told.clear();
    // Gives the bar its context and size up front, so an assignment can redraw its cell without
    // the test calling for a draw.
    mouse_bar_set_gc(canvas_.g, kBarWidth, kBarHeight);
  }
  void TearDown() override {
    // The rows and the active command refer to entries of the command table, so they are emptied
    // before the table is taken away.
    mouse_reset();
    app_flags_reset();
    fun_table_register(nullptr, 0);
    app_set_commands(nullptr);
    user_preferences().mSetDefaults();
  }
  // Puts the bar into its several-button form. The mode bit and the button count both feed the
  // layout, so they are set before it is worked out again.
  void multiple(int buttons) {
    app_flags_set(APP_MOUSE_CONFIG);
    user_preferences().mouse.mouse_buttons = buttons;
    mouse_bar_layout(canvas_.g);
  }
  // Dark pixels (text) inside a row's cell, its bevel left out.
  int text_pixels(int row) {
    // The box includes its last pixel. Two pixels are left out on every side: a cell from 0 to 179
    // is counted from 2 to 177.
    const Imgbox& b = mouse_bar_current_layout().row_box[row];
    int n = 0;
    for (int y = b.first.y + 2; y < b.last.y - 1; ++y)
      for (int x = b.first.x + 2; x < b.last.x - 1; ++x) n += canvas_.is(x, y, wtest::tagColor(TAG_FIXED_BLACK));
    return n;
  }
  RecordingCommands commands_;
  wtest::Canvas canvas_{kBarWidth, kBarHeight};
  FunctionTableEntry table_[5] = {{2100, &mbar_running, 0, 0, 0},
                                  {2200, &run_nothing, 0, 0, 0},
                                  {2300, &run_nothing, 0, NO_GLPGMP, 0},
                                  {kToldCode, &mbar_record, 0, MOUSE_CMD_NOTIFY | MOUSE_CMD_ANY_WINDOW, 0},
                                  {kToldOtherCode, &mbar_record, 0, MOUSE_CMD_NOTIFY, 0}};
};

TEST_F(MouseBar, TheCellsTakeTheirShareOfTheWidthInButtonOrder) {
  // Normal mode: one cell at the left taking 0.3 of the width.
  const MouseBarLayout& one = mouse_bar_current_layout();
  EXPECT_EQ(one.cells, 1);
  EXPECT_EQ(one.row_box[0].first.x, 0);
  // The last pixel is inclusive, so the width is last + 1: 0.3 of 600 is 180, ending near 179. One
  // pixel is allowed for rounding.
  EXPECT_NEAR(one.row_box[0].last.x + 1, 0.3 * kBarWidth, 1);
  EXPECT_FALSE(one.row_used[1]);
  EXPECT_GT(one.message.first.x, one.row_box[0].last.x);
  EXPECT_EQ(one.message.last.x, kBarWidth - 1);

  multiple(3);
  const MouseBarLayout& three = mouse_bar_current_layout();
  EXPECT_EQ(three.cells, 3);
  // With several buttons the cells move to the right end and the message takes the space on their
  // left, the reverse of normal mode.
  EXPECT_EQ(three.row_box[2].last.x, kBarWidth - 1);
  // The three cells together take 0.7 of 600, about 420 pixels, with 3 allowed because each cell
  // may round.
  EXPECT_NEAR(three.row_box[2].last.x - three.row_box[0].first.x + 1, 0.7 * kBarWidth, 3);
  EXPECT_LT(three.row_box[0].last.x, three.row_box[1].first.x);
  EXPECT_LT(three.row_box[1].last.x, three.row_box[2].first.x);
  EXPECT_LT(three.message.last.x, three.row_box[0].first.x);
  EXPECT_EQ(three.font[1], 3);

  multiple(2);
  const MouseBarLayout& two = mouse_bar_current_layout();
  // Two buttons use rows 0 and 2, the outer ones; the middle row stays unused. Together they take
  // half the width, about 300 pixels.
  EXPECT_FALSE(two.row_used[1]);
  EXPECT_LT(two.row_box[0].last.x, two.row_box[2].first.x);
  EXPECT_NEAR(two.row_box[2].last.x - two.row_box[0].first.x + 1, 0.5 * kBarWidth, 3);
}

TEST_F(MouseBar, ACellShowsItsCommandsTextAndTheRunningCommandIsHighlighted) {
  mouse_bar_draw(canvas_.g);
  EXPECT_EQ(text_pixels(0), 0) << "an empty row shows no text";
  mouse_assign_command(0, 2100);
  EXPECT_GT(text_pixels(0), 10) << "assigning redraws the cell with the label";
  const Imgbox& b = mouse_bar_current_layout().row_box[0];
  // The cell's colour is sampled three pixels in from its top right corner, inside the bevel and
  // away from the label. The same point is read again after each highlight change.
  EXPECT_TRUE(canvas_.is(b.last.x - 3, b.first.y + 3, wtest::tagColor(MOUSE_BAR_TAG_BACKGROUND)));

  mouse_highlight_command(2100, true);
  EXPECT_EQ(mouse_bar_running_row(), 0);
  EXPECT_TRUE(canvas_.is(b.last.x - 3, b.first.y + 3, wtest::tagColor(MOUSE_BAR_TAG_RUNNING)));
  // Taking the highlight away must restore the normal background at once; no draw call is made in
  // between.
  mouse_highlight_command(2100, false);
  EXPECT_TRUE(canvas_.is(b.last.x - 3, b.first.y + 3, wtest::tagColor(MOUSE_BAR_TAG_BACKGROUND)));

  // Three buttons: each cell shows its own command; a cleared row goes blank.
  multiple(3);
  mouse_assign_command(1, 2200);
  mouse_assign_command(2, kToldCode);
  mouse_bar_draw(canvas_.g);
  EXPECT_GT(text_pixels(0), 10);
  EXPECT_GT(text_pixels(1), 10);
  EXPECT_GT(text_pixels(2), 10);
  // Code 0 empties a row. The middle cell must lose its label while its neighbour keeps its own.
  mouse_assign_command(1, 0);
  EXPECT_EQ(text_pixels(1), 0);
  EXPECT_GT(text_pixels(2), 10);
}

TEST_F(MouseBar, TheMessageLineShowsItsKindAndUserCommandsClearIt) {
  skel_msg_set_available(true);
  // Being available is not enough: until the bar is installed there is no place for the line, so
  // the message is dropped and its text stays null.
  EXPECT_EQ(skel_show_msg("nowhere yet", MSG_INFO), 0);
  EXPECT_EQ(skel_msg_text(), nullptr) << "without the bar there is no line";
  mouse_bar_install(nullptr, nullptr);
  mouse_bar_draw(canvas_.g);
  skel_show_msg("Something failed", MSG_ERROR);
  const Imgbox& m = mouse_bar_current_layout().message;
  EXPECT_TRUE(canvas_.is(m.last.x - 3, m.first.y + 3, wtest::tagColor(MOUSE_BAR_TAG_ERROR)));
  CommandRecord program{};
  // A command started by the program leaves the message standing, so a program's follow-up command
  // cannot wipe an error the user has yet to read. A command from the menu clears it.
  program.origin = FUN_ORIGIN_PROGRAM;
  mouse_config_event_handler(&program);
  ASSERT_NE(skel_msg_text(), nullptr);
  CommandRecord menu{};
  menu.origin = FUN_ORIGIN_MENU;
  EXPECT_EQ(mouse_config_event_handler(&menu), 0);
  // Null and an empty string both count as no message.
  EXPECT_TRUE(skel_msg_text() == nullptr || *skel_msg_text() == '\0');
  // The fixture does not handle the message line, so the test empties it itself.
  skel_msg_reset();
}

TEST_F(MouseBar, ACommandsRowIsDrawnAsRunningWhileItsHandlerRuns) {
  mouse_bar_install(nullptr, nullptr);
  mouse_assign_command(0, 2100);
  g_mbar_running_seen = -2;
  // The handler runs inside this call and notes the running row as it sees it: row 0 during the
  // command, and -1 again once the call is back.
  fun_exec_cmd(2100, nullptr, nullptr, FUN_ORIGIN_MOUSE, nullptr, nullptr);
  EXPECT_EQ(g_mbar_running_seen, 0);
  EXPECT_EQ(mouse_bar_running_row(), -1);
}

TEST_F(MouseBar, AClickInTheBarRunsItsCallbackOrClearsTheRows) {
  mouse_assign_command(0, 2100);
  mouse_bar_install(nullptr, nullptr);
  // With no callback installed, a click empties the rows.
  mouse_bar_click();
  EXPECT_EQ(mouse_get_button_command(0), 0);
  static int clicks = 0;
  // The counter is static so that the lambda needs no capture. With a callback the click belongs
  // to it, and the assigned row must survive.
  mouse_bar_install([] { ++clicks; }, nullptr);
  mouse_assign_command(0, 2100);
  mouse_bar_click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(mouse_get_button_command(0), 2100);
}

TEST_F(MouseBar, CommandsAreToldWhenTheyGetAndLoseARow) {
  mouse_assign_command(0, kToldCode);
  ASSERT_EQ(g_mbar_told.size(), 1u);
  EXPECT_EQ(g_mbar_told[0].origin, MOUSE_ORIGIN_ASSIGNED);
  mouse_assign_command(0, kToldCode);
  EXPECT_EQ(g_mbar_told.size(), 1u) << "the same command again is not told twice";
  // The command losing the row is told, and extra carries the code that replaces it. Command 2200
  // lacks MOUSE_CMD_NOTIFY, so only one entry is added, not two.
  mouse_assign_command(0, 2200);
  ASSERT_EQ(g_mbar_told.size(), 2u);
  EXPECT_EQ(g_mbar_told[1].code, kToldCode);
  EXPECT_EQ(g_mbar_told[1].origin, MOUSE_ORIGIN_UNASSIGNED);
  EXPECT_EQ(g_mbar_told[1].extra, 2200);
  // Without an image window, only commands told in any window hear of it.
  mouse_assign_command(0, kToldOtherCode);
  mouse_assign_command(0, 0);
  EXPECT_EQ(g_mbar_told.size(), 2u);
  // A refused assignment tells nobody.
  app_flags_set(APP_SECURE_MODE);
  mouse_assign_command(0, kToldCode);
  // Command 2300 carries NO_GLPGMP and is refused in secure mode. The assignment before it was the
  // third telling; the refusal must leave that command in its row and not tell it that it was
  // replaced.
  mouse_assign_command(0, 2300);
  EXPECT_EQ(mouse_get_button_command(0), kToldCode);
  EXPECT_EQ(g_mbar_told.size(), 3u);
}

TEST_F(MouseBar, TheActiveCommandFollowsTheLastAssignment) {
  EXPECT_FALSE(mouse_active_command().assigned);
  mouse_assign_command(0, 2100);
  EXPECT_TRUE(mouse_active_command().assigned);
  EXPECT_EQ(mouse_active_command().code, 2100);
  EXPECT_EQ(mouse_active_command().cursor, MOUSE_DEFAULT_CURSOR);
  // The active command also remembers its place in the command table, another reason to register
  // the table before assigning.
  EXPECT_EQ(mouse_active_command().table_row, fun_table_index(2100));
  EXPECT_EQ(mouse_window_cursor(nullptr), 0) << "no window takes mouse commands";
  mouse_clear_all_rows();
  EXPECT_FALSE(mouse_active_command().assigned);
}

// Uses real windows from the window fixture, because the cursor depends on the kind of window the
// pointer is over.
class MouseCursor : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    commands_.menu = {{2100, "Erase Spots"}};
    app_set_commands(&commands_);
    fun_table_register(table_, 2);
    mouse_reset();
    // Installing also hands the window router its cursor function, which the first test below
    // checks. The null callback means a click on the bar clears the rows.
    mouse_bar_install(nullptr, nullptr);
  }
  void TearDown() override {
    mouse_reset();
    fun_table_register(nullptr, 0);
    app_set_commands(nullptr);
    WindowTest::TearDown();
  }
  RecordingCommands commands_;
  // FUN_MOUSE_IMAGE2 is the one difference between the two commands, and it is what lets 2200 work
  // in image document windows.
  FunctionTableEntry table_[2] = {{2100, &run_nothing, 0, 0, 0}, {2200, &run_nothing, 0, FUN_MOUSE_IMAGE2, 0}};
};

TEST_F(MouseCursor, ImageWindowsShowTheActiveCommandsCursor) {
  // One window for each answer: a panel image takes either command, a document image only one
  // flagged for it, and a graphics panel neither.
  Gvrwin* image = window(10, 10, 200, 200, 0x1, WT_PANEL_IMAGE);
  Gvrwin* document = window(220, 10, 400, 200, 0x1, WT_BKGSUB_IMAGE);
  Gvrwin* plain = window(420, 10, 600, 200, 0x1, WT_PANEL_GRAPHICS);
  ASSERT_EQ(skel_router_hooks().mouse_cursor, &mouse_window_cursor);
  EXPECT_EQ(mouse_window_cursor(image), 0) << "no command assigned";
  mouse_assign_command(0, 2100);
  EXPECT_EQ(mouse_window_cursor(image), MOUSE_DEFAULT_CURSOR);
  EXPECT_EQ(mouse_window_cursor(document), 0) << "not a command of image documents";
  EXPECT_EQ(mouse_window_cursor(plain), 0);
  // Asking for the cursor changes nothing on the window; this call puts the answer on it, and it
  // is needed again after the row is cleared.
  gvrwin_apply_cursor(image);
  EXPECT_EQ(image->win->cursor, MOUSE_DEFAULT_CURSOR);
  mouse_assign_command(0, 2200);
  EXPECT_EQ(mouse_window_cursor(document), MOUSE_DEFAULT_CURSOR);
  mouse_assign_command(0, 0);
  gvrwin_apply_cursor(image);
  EXPECT_EQ(image->win->cursor, 0) << "the cursor follows the cleared row";
}

TEST_F(MouseCursor, TheBarsWindowShowsTheRowsAndAClickClearsThem) {
  Gvrwin* parent = window(0, 0, 599, 99, 0x1, WT_PANEL_GRAPHICS);
  Gvrwin* bar = mouse_bar_open_window(parent, MOUSE_BAR_HEIGHT);
  ASSERT_NE(bar, nullptr);
  mouse_assign_command(0, 2100);
  // Opening and assigning only ask for drawing, so pending work is finished before the pixels are
  // copied.
  settle();
  plat::Surface pixels = plat::headless::windowPixels(bar->win->handle);
  const Imgbox& cell = mouse_bar_current_layout().row_box[0];
  int dark = 0;
  // The edges are skipped here too, so the count sees the label and not the bevel.
  for (int y = 2; y < MOUSE_BAR_HEIGHT - 2; ++y)
    for (int x = cell.first.x + 2; x < cell.last.x - 1; ++x)
      dark += pixels.pixel(x, y, *gfx_palette()) == wtest::tagColor(TAG_FIXED_BLACK);
  EXPECT_GT(dark, 10) << "the cell shows the command's label";
  PanelEvent release{};
  // The release is handed straight to the bar's handler. It counts as the click, and HANDLER_STOP
  // says the bar has dealt with it.
  release.type = PE_BUTTON_RELEASE;
  release.window = bar;
  EXPECT_EQ(mouse_bar_event_handler(&release, nullptr), HANDLER_STOP);
  EXPECT_EQ(mouse_get_button_command(0), 0);
}

}  // namespace
