// The mark layers of an image window, the spot tags and labels by their
// pixels, the spot box tests and the exposes of windows around a spot.
#include "workset/items/spot_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/panel_fixture.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "workset/tests/fake_gel_spots.h"

namespace {

// Does no drawing. It only gives a window an image draw handler, which the symbol flag calls below
// need before they accept the window.
int marks_image_display(PanelEvent*, HandlerEntry*) { return 0; }

struct MarksAlerts : CommandServices {
  std::vector<std::string> texts;
  // A null message is kept as an empty text, because a std::string must not be built from a null
  // pointer.
  void mAlert(int, const char* message, const char*, Gvrwin*) override { texts.push_back(message ? message : ""); }
};

// One bit for each routine that ran: 1 for layer a, 2 for layer b, 3 for both. The routines only
// add bits, so a test must zero it before it can tell which layers a later redraw reached.
int g_marks_drawn = 0;
void marks_layer_a(Gvrwin*, vgc*, SymbolFlags*, const Imgbox&) { g_marks_drawn |= 1; }
void marks_layer_b(Gvrwin*, vgc*, SymbolFlags*, const Imgbox&) { g_marks_drawn |= 2; }

class SpotMarksTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    saved_ = g_image_draw_handler;
    g_image_draw_handler = marks_image_display;
    app_set_commands(&alerts);
    g_marks_drawn = 0;
  }
  void TearDown() override {
    // The panel fixture goes down first, with the replaced handler and alerts still installed.
    // Both globals are then reset before the member they point to, alerts, is destroyed.
    PanelTest::TearDown();
    app_set_commands(nullptr);
    g_image_draw_handler = saved_;
  }
  Gvrwin* image_window() {
    Gvrwin* w = window(100, 100, 399, 299);
    w->mUseImageDrawHandler();
    return w;
  }
  // Dispatches a hand-made redraw event straight to the window, so the layer routines have run by
  // the time this returns.
  static void redraw(Gvrwin* w) {
    PanelEvent e{};
    e.type = PE_REDRAW;
    e.window = w;
    e.gc = w->gc;
    w->mDispatchDraw(&e, nullptr, 7);
  }
  MarksAlerts alerts;
  wstest::FakeGelSpotsInstall fake_spots;

 private:
  handler_callback saved_ = nullptr;
};

TEST_F(SpotMarksTest, LayersStayTogetherOnlyAsTheirCompanionsAllow) {
  Gvrwin* w = image_window();
  SymbolFlags* r = image_set_symbol_flags(w, 0x1, 0x2, marks_layer_a, 0);
  ASSERT_NE(r, nullptr);
  // Each layer names the other as companion, so the record is kept and its active bits become 0x1
  // | 0x2 = 0x3.
  EXPECT_EQ(image_set_symbol_flags(w, 0x2, 0x1, marks_layer_b, 0), r);
  EXPECT_EQ(r->active, 0x3u);
  redraw(w);
  EXPECT_EQ(g_marks_drawn, 3);
  // A layer whose companions leave out an active one replaces the record.
  SymbolFlags* fresh = image_set_symbol_flags(w, 0x10, 0, marks_layer_b, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->active, 0x10u);
  EXPECT_EQ(fresh->accepted, 0x10u);
  g_marks_drawn = 0;
  redraw(w);
  // Only layer b ran, so layer a's routine went with the replaced record.
  EXPECT_EQ(g_marks_drawn, 2);
}

TEST_F(SpotMarksTest, TogglesAndBitsWithTwoLayers) {
  Gvrwin* w = image_window();
  // A toggle of an inactive layer installs it.
  SymbolFlags* r = image_set_symbol_flags(w, 0x40, 0, marks_layer_a, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->active, 0x40u);
  // The last argument 1 toggles: the second call keeps the record but clears the bit and its
  // routine. 0x40 is bit 6, hence slot 6.
  EXPECT_EQ(image_set_symbol_flags(w, 0x40, 0, marks_layer_a, 1), r);
  EXPECT_EQ(r->active, 0u);
  EXPECT_EQ(r->routines[6], nullptr);
  // Two bits: the lower names the routine slot, both enter the masks.
  SymbolFlags* two = image_set_symbol_flags(w, 0x50, 0, marks_layer_b, 0);
  // 0x50 is bits 4 and 6, so the routine goes into slot 4 and slot 6 stays empty.
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->routines[4], &marks_layer_b);
  EXPECT_EQ(two->routines[6], nullptr);
  EXPECT_EQ(two->active, 0x50u);
  EXPECT_EQ(two->accepted & 0x50u, 0x50u);
}

TEST_F(SpotMarksTest, RefusedWithoutAnImageOrALayerBit) {
  Gvrwin* w = image_window();
  EXPECT_EQ(image_set_symbol_flags(nullptr, 0x10, 0, marks_layer_a, 0), nullptr);
  EXPECT_EQ(image_set_symbol_flags(w, 0x800000, 0, marks_layer_a, 0), nullptr);  // past the 22 layers
  Gvrwin* plain = window(500, 100, 599, 199);
  EXPECT_EQ(image_set_symbol_flags(plain, 0x10, 0, marks_layer_a, 0), nullptr);
  // Three refusals leave a single alert, so two of them are silent.
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"An image must be displayed."}));
}

TEST_F(SpotMarksTest, StaleGelSpotsAreDroppedAndTheDrawSkippedOnce) {
  Gvrwin* w = image_window();
  GelSpots gone;  // no workset item
  SymbolFlags* r = image_set_symbol_flags(w, 0x1, 0, marks_layer_a, 0);
  ASSERT_NE(r, nullptr);
  r->spots[2] = &gone;
  redraw(w);
  EXPECT_EQ(r->spots[2], nullptr);
  // The pass that finds the stale pointer clears it and runs no layer routine; the next pass finds
  // the slot empty and draws.
  EXPECT_EQ(g_marks_drawn, 0);
  redraw(w);
  EXPECT_EQ(g_marks_drawn, 1);
}

TEST_F(SpotMarksTest, SpotBoxesAndVisibility) {
  GelSpots spots;
  spots.spot_x = {10, 50};
  spots.spot_y = {20, 60};
  spots.spot_sigma_x = {1, 10};
  spots.spot_sigma_y = {2, 10};
  spots.frame = {{0, 0}, {80, 80}};
  EXPECT_TRUE(spot_in_real_box(&spots, 0, 15, 25, 5, 15));  // corners in any order
  EXPECT_FALSE(spot_in_real_box(&spots, 1, 0, 0, 40, 40));
  EXPECT_FALSE(spot_in_real_box(&spots, 2, 0, 0, 100, 100));  // no such spot
  Crdbox b;
  ASSERT_TRUE(gsp_spot_sigma_box(&spots, 0, &b));
  // The box reaches four sigmas each way: 10 - 4 * 1 = 6 in x and 20 + 4 * 2 = 28 in y.
  EXPECT_FLOAT_EQ(b.first.x, 6);
  EXPECT_FLOAT_EQ(b.last.y, 28);
  ASSERT_TRUE(gsp_spot_sigma_box(&spots, 1, &b));  // clipped to the frame
  EXPECT_FLOAT_EQ(b.first.x, 10);
  // Unclipped, the right edge would be 50 + 4 * 10 = 90.
  EXPECT_FLOAT_EQ(b.last.x, 80);
  EXPECT_FALSE(gvrwin_spot_visible(nullptr, &spots, 0));
}

TEST_F(SpotMarksTest, TagOfEqualBlackColoursDrawsItsTextInWhite) {
  Gvrwin* w = image_window();
  settle();
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  GelSpots spots;
  // Taken back from pixel 40,40 through the window's own view, so the box is expected to start at
  // pixel 45 both ways.
  Crdloc centre = crd_pixel_to_real({40, 40}, w->gc->view.window);
  spots.spot_x = {centre.x};
  spots.spot_y = {centre.y};
  gvrwin_draw_spot_tag(w, w->gc, &spots, 0, TAG_FIXED_BLACK, TAG_FIXED_BLACK, true, true, "1234\nMW 45");
  plat::Surface s = plat::headless::windowPixels(w->win->handle);
  plat::Rgb black = wtest::tagColor(TAG_FIXED_BLACK), text = wtest::tagColor(SPOT_TAG_TEXT_ON_BLACK);
  // With equal colours the counts below could not tell text from fill.
  ASSERT_NE(black, text);
  // The box starts 5 pixels off the spot, framed in the text colour and
  // filled black, with the text in the overlay white.
  EXPECT_EQ(at(s, 44, 50), wtest::tagColor(TAG_FIXED_WHITE));
  EXPECT_EQ(at(s, 45, 50), text);
  EXPECT_EQ(at(s, 50, 44), wtest::tagColor(TAG_FIXED_WHITE));
  int inked = 0, filled = 0;
  // Starts at 46, just inside the left and top frame lines at 45, which would otherwise count as
  // text.
  for (int y = 46; y < 90; ++y)
    for (int x = 46; x < 140; ++x) {
      inked += at(s, x, y) == text;
      filled += at(s, x, y) == black;
    }
  EXPECT_GT(inked, 20);
  EXPECT_GT(filled, 100);
}

int g_marks_exposed[2] = {0, 0};
int marks_count_expose(PanelEvent* e, HandlerEntry* h) {
  // The user value given with the handler picks the counter, one for each window.
  if (e->type == PE_EXPOSE) ++g_marks_exposed[h->user];
  return 0;
}

// Neither window shows gel spots: a box of one is exposed in both.
TEST_F(SpotMarksTest, RealBoxWithoutGaussianDataExposesEveryWindowWithout) {
  Gvrwin* a = image_window();
  Gvrwin* b = window(500, 100, 699, 299);
  settle();
  gfx_register_window(a);  // the open windows the expose walks
  gfx_register_window(b);
  a->mAddDrawHandler(marks_count_expose, nullptr, 0);
  b->mAddDrawHandler(marks_count_expose, nullptr, 1);
  g_marks_exposed[0] = g_marks_exposed[1] = 0;
  gvrwin_redraw_real_box(a, 10, 10, 40, 30);
  settle();
  EXPECT_GE(g_marks_exposed[0], 1);
  EXPECT_GE(g_marks_exposed[1], 1);
  // The checks above are EXPECTs, so a failed one still reaches these calls and the windows do not
  // stay registered.
  gfx_unregister_window(a);
  gfx_unregister_window(b);
}

}  // namespace
