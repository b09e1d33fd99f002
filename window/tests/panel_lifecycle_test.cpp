// A panel built from a description: opened, drawn, driven by pointer and
// keys, its control events queued, and closed, modelessly and modally.
#include "window/panels/panel_lifecycle.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/png_writer.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/window_events.h"

namespace {

// A row with an ident of 1 to 5 begins an element, and the rows marked -1 that follow it add to
// that element until the next ident. So the input, ident 2, gets the text EXP and the parent -2,
// which the first test reads back as the root.
std::vector<panel_desc_row> description() {
  return {
      {1, PD_TYPE, 10, nullptr}, {-1, PD_TEXT, 0, "Experiment name:"},
      {2, PD_TYPE, 16, nullptr}, {-1, PD_TEXT, 0, "EXP"}, {-1, 35, 20, nullptr},
      {-1, PD_PARENT, -2, nullptr}, {-1, PD_ROW, -2, nullptr},
      {3, PD_TYPE, 25, nullptr}, {-1, PD_TEXT, 0, "OK"}, {-1, PD_ICON, 311, nullptr},
      {4, PD_TYPE, 25, nullptr}, {-1, PD_TEXT, 0, "Cancel"}, {-1, PD_ROW, -2, nullptr},
      {-1, PD_ICON, 304, nullptr},
      {5, PD_TYPE, 25, nullptr}, {-1, PD_TEXT, 0, "Help"}, {-1, PD_ROW, -2, nullptr},
      {-1, 70, 0, nullptr},  // disabled
      {0, PD_END, 0, nullptr},
  };
}

// The panel's callback is a plain function with no access to the fixture, so what it sees is
// gathered here. SetUp empties it for each test.
std::vector<ControlEvent> g_entries;
// Takes a copy of frames[0], the entry being delivered, so the tests can look at it after the
// panel has moved on or closed.
int record(pnl* p, void*) {
  g_entries.push_back(p->frames[0]);
  return 0;
}

class PanelLife : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  // The description points straight into this vector. It is a member so that the reopening test
  // can build a second panel from the same rows.
  std::vector<panel_desc_row> rows = description();
  pnl* p = nullptr;
  void SetUp() override {
    WindowTest::SetUp();
    g_entries.clear();
    panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
    int32_t row = 0;
    p = panel_create_from_desc(&d, &row);
    // Return then acts as a press of OK and Escape as a press of Cancel, which the key tests rely
    // on.
    p->default_ident = 3;
    p->cancel_ident = 4;
  }
  void TearDown() override {
    // A test that closes the panel itself must set p to null, or the panel would be closed twice
    // here.
    if (p) panel_close(p);
    WindowTest::TearDown();
  }
  // Gives the screen position of an element's centre: a rectangle from x 10 to 35 is hit at 22. It
  // reads p->window and the laid out rectangle, so the panel must be open.
  plat::Point at(int ident) {
    pel* e = pnl_find(p, ident);
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
};

TEST_F(PanelLife, ModelessPanelDrawsTakesInputQueuesEventsAndCloses) {
  ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
  settle();
  // Drawn: the OK button's face, its default frame and its icon show.
  plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
  plat::writePng(::testing::TempDir() + "gelvara_panel.png", s);
  pel* ok = pnl_find(p, 3);
  ASSERT_GT(ok->rect.last.x, ok->rect.first.x);
  // Element rectangles count y upwards and surface rows run downwards. With a height of 100 and a
  // lower edge at 10, the sample at y 12 is row 87.
  int ny = s.height() - 1 - (ok->rect.first.y + 2);
  EXPECT_EQ(s.pixel(ok->rect.first.x + 3, ny, plat::defaultPalette()), wtest::tagColor(239));
  // The default frame lies outside the button, so this samples the row just above its upper edge.
  int top = s.height() - 1 - (ok->rect.last.y + 1);
  EXPECT_EQ(s.pixel(ok->rect.first.x + 2, top, plat::defaultPalette()), (plat::Rgb{160, 180, 240}));
  EXPECT_EQ(pnl_find(p, 2)->parent, p->root);

  // Opening the panel has already delivered entries of its own, which are not part of the input
  // sequence checked below.
  g_entries.clear();
  plat::headless::click(at(2));  // the text input takes the focus
  plat::headless::text("42");
  plat::headless::click(at(4));  // Cancel: commits the input, then acts
  plat::headless::click(at(5));  // disabled: a beep, nothing queued
  plat::headless::key(plat::vk::Return);
  settle();
  // The typed characters land after the EXP that the description put in the field.
  EXPECT_STREQ(pnl_find(p, 2)->text, "EXP42");
  ASSERT_GE(g_entries.size(), 2u);
  std::vector<std::pair<int, int>> got;
  // Entries about the window's activity and size are left out, so that the comparison covers the
  // controls alone.
  for (const ControlEvent& c : g_entries)
    if (c.kind != CE_ACTIVE && c.kind != CE_INACTIVE && c.kind != CE_RESIZE) got.push_back({c.kind, c.ident});
  // One click on Cancel yields two entries, and its action is delivered ahead of the commit of
  // input 2. The Return key then adds the action of OK.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{CE_ACTION, 4}, {CE_TEXT_COMMIT, 2}, {CE_ACTION, 3}}));

  g_entries.clear();
  plat::headless::close(p->window->win->handle);
  settle();
  ASSERT_FALSE(g_entries.empty());
  // A request to close is reported as an entry and leaves the panel open, so the owner still has
  // to call panel_close.
  EXPECT_EQ(g_entries.back().kind, CE_QUIT);
  panel_close(p);
  p = nullptr;
}

TEST_F(PanelLife, ModalRunReturnsTheOldestEntry) {
  // No callback is given here, so the entries are fetched by panel_run_modal, which leaves one in
  // frames[0] for each call.
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  settle();
  // The click comes before the modal run starts, so its entry must wait in the queue until the run
  // picks it up.
  plat::headless::click(at(3));
  EXPECT_EQ(panel_run_modal(p), 0);
  EXPECT_EQ(p->frames[0].kind, CE_ACTION);
  EXPECT_EQ(p->frames[0].ident, 3);
  plat::headless::key(plat::vk::Escape);
  EXPECT_EQ(panel_run_modal(p), 0);
  EXPECT_EQ(p->frames[0].ident, 4);  // the cancel element acts
  plat::headless::close(p->window->win->handle);
  EXPECT_EQ(panel_run_modal(p), 0);
  EXPECT_EQ(p->frames[0].kind, CE_QUIT);
  panel_close(p);
  p = nullptr;
}

TEST_F(PanelLife, ClosingAModalPanelEndsItsModalStateOnce) {
  fun_table_register(nullptr, 0);  // the router's modal windows keep the command state
  fun_modal_state(1, true);        // a modal command around the panel
  // Depths are compared with this starting value, so a level already present does not disturb the
  // test.
  int depth = gfx_modal_depth();
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  EXPECT_EQ(gfx_modal_depth(), depth + 1);
  panel_close(p);
  EXPECT_EQ(gfx_modal_depth(), depth);
  EXPECT_TRUE(fun_commands_locked());  // the command's own level stays
  // Undoes the level raised at the top of the test. The commands stay locked until this call,
  // although the panel has already given its own level back.
  fun_modal_state(0, false);
  EXPECT_FALSE(fun_commands_locked());
  p = nullptr;
}

TEST_F(PanelLife, ExposeRedrawsOnlyTheExposedRegion) {
  ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
  settle();
  pel* ok = pnl_find(p, 3);
  pel* cancel = pnl_find(p, 4);
  // Takes a fresh snapshot at each call and samples a point near the element's lower left corner.
  auto pixel = [&](const pel* e) {
    plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
    return s.pixel(e->rect.first.x + 3, s.height() - 1 - (e->rect.first.y + 2), plat::defaultPalette());
  };
  plat::Rgb face = pixel(ok);
  // Both buttons must share one face colour, because this single value is the reference for both
  // from here on.
  ASSERT_EQ(pixel(cancel), face);
  // Paint over everything, then uncover the OK button alone.
  vgc* g = p->window->gc;
  vgi_set_color_spec(g, ColorSpec::mFromRgb(0x13579b));
  const Imgbox& d = g->drawable_box;
  vgi_fill_rect(g, d.first.x, d.first.y, d.last.x, d.last.y);
  vgi_invalidate(g, d);
  settle();
  plat::Rgb painted = pixel(cancel);
  ASSERT_NE(painted, face);
  // OK's rectangle is the exposed region. Cancel keeps the painted colour, which shows that the
  // redraw was held to that region.
  skel_expose(p->window, nullptr, &ok->rect);
  settle();
  EXPECT_EQ(pixel(ok), face);
  EXPECT_EQ(pixel(cancel), painted);
  // A redraw still draws the whole panel.
  skel_redraw_all(p->window);
  settle();
  EXPECT_EQ(pixel(cancel), face);
}

TEST_F(PanelLife, PanelReopensWhereItsPositionWasStored) {
  ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
  settle();
  Imgloc centred = p->window->win->outer_screen_box.first;
  panel_close(p);
  panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
  int32_t row = 0;
  p = panel_create_from_desc(&d, &row);
  // The stored corner is moved away from the centred one, so a panel that was merely centred again
  // would fail.
  p->stored_position = {centred.x - 40, centred.y + 30};
  p->position_stored = true;
  ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
  settle();
  EXPECT_EQ(p->window->win->outer_screen_box.first.x, centred.x - 40);
  EXPECT_EQ(p->window->win->outer_screen_box.first.y, centred.y + 30);
  // Storing it again reads back the same corner.
  p->position_stored = false;
  panel_store_position(p);
  EXPECT_EQ(p->stored_position.x, centred.x - 40);
  EXPECT_EQ(p->stored_position.y, centred.y + 30);
}

// An OK that hands its result on by a command naming its panel's window,
// and closes the panel: the command runs after the window has gone.
pnl** g_closing_panel = nullptr;
// Each run of the command adds two entries, so the length also tells how often it ran.
std::vector<const Gvrwin*> g_command_windows;
int note_window(CommandRecord* r) {
  g_command_windows.push_back(r->window);
  g_command_windows.push_back(r->gc ? r->window : nullptr);
  return 0;
}
int queue_and_close(pnl* p, void*) {
  // Other entries, such as activation, also arrive here and must leave the panel open.
  if (p->frames[0].kind != CE_ACTION || p->frames[0].ident != 3) return 0;
  // The command has to be queued first, since p->window cannot be read once the panel is closed.
  fun_queue_cmd(101, p->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  // The panel is closed from inside its own callback. After this p must not be touched, and the
  // fixture's pointer is cleared so that TearDown leaves it alone.
  panel_close(p);
  *g_closing_panel = nullptr;
  return 0;
}

TEST_F(PanelLife, ACommandQueuedByAPanelThatClosesItselfNamesNoWindow) {
  FunctionTableEntry table[] = {{101, note_window, 0, 0, 0}};
  fun_table_register(table, 1);
  g_command_windows.clear();
  g_closing_panel = &p;
  ASSERT_EQ(panel_open_modeless(p, queue_and_close, nullptr), 0);
  settle();
  plat::headless::click(at(3));
  settle();
  EXPECT_EQ(p, nullptr);
  // Exactly one run, with a null window. A pointer here would name a window that no longer exists.
  EXPECT_EQ(g_command_windows, (std::vector<const Gvrwin*>{nullptr, nullptr}));
  EXPECT_EQ(fun_queue_count(), 0);
}

TEST_F(PanelLife, QueueHolds49AndTakesOldestFirst) {
  wtest::DebugCapture debug;
  // Each entry carries its number as the ident, so the order can be checked later. The panel is
  // never opened, since the queue works on the record alone.
  for (int i = 0; i < PANEL_QUEUE_SIZE; ++i) ASSERT_EQ(panel_push_event(p, CE_ACTION, nullptr, 9, i, 0), 1);
  // A full queue refuses the new entry with 0 and keeps the old ones, so ident 99 does not turn up
  // below.
  EXPECT_EQ(panel_push_event(p, CE_ACTION, nullptr, 9, 99, 0), 0);
  EXPECT_EQ(debug.text(), "HA(): The panel event queue is full.\nHA(): panel event stack is full.\n");
  p->sync = record;
  panel_sync_dispatch(p);
  ASSERT_EQ(g_entries.size(), size_t(PANEL_QUEUE_SIZE));
  for (int i = 0; i < PANEL_QUEUE_SIZE; ++i) EXPECT_EQ(g_entries[i].ident, i);
  // Removes the callback before TearDown closes the panel.
  p->sync = nullptr;
}

TEST(PanelText, LongTextsEndInDotsAtAWord) {
  wtest::Canvas c(10, 10, plat::PixelFormat::Rgb32, VGC_WINDOW_RGB);
  wtest::ensureFonts();
  vgi_set_font(c.g, 1, 0, 0);
  std::string full = "Normalize spot volumes";
  // This width has room for "spot vol" but not for the dots as well, so the text is cut back to
  // the end of the word before.
  int w = vgi_text_width(c.g, "Normalize spot vol");
  std::string fit = panel_fit_text(c.g, full.c_str(), w);
  EXPECT_EQ(fit, "Normalize spot...");
  EXPECT_EQ(panel_fit_text(c.g, "Short", 500), "Short");
}

}  // namespace
