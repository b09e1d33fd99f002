// The text grid beside its anchor box and the colour-break preview strips,
// checked by the pixels of a headless window.
#include "shell/text_grid.h"

#include <gtest/gtest.h>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "shell/color_break_strips.h"
#include "testing/panel_fixture.h"
#include "testing/thrown_text.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

// Reads the expected colour straight from the colour table; the row is used as an index without a
// range check.
plat::Rgb grid_ramp_colour(int row) {
  const gfx_palentry& e = gfx_color_table()[row];
  return {e.red, e.green, e.blue};
}

class TextGridTest : public PanelTest {
 protected:
  // Gives a window cleared to white, so that pixels not drawn by the code under test have a known
  // colour.
  Gvrwin* canvas(int width, int height) {
    Gvrwin* w = window(100, 100, 100 + width - 1, 100 + height - 1);
    vgi_clear(w->gc, TAG_FIXED_WHITE);
    return w;
  }
  // Waits for pending drawing first, so the copy shows what has been drawn up to this call and
  // nothing later.
  plat::Surface read(Gvrwin* w) {
    settle();
    return plat::headless::windowPixels(w->win->handle);
  }
  // Leaves the given font selected in the context, so a text width measured afterwards is in that
  // font.
  static int font_height(vgc* g, int font) {
    vgi_set_font(g, font, 0, 0);
    return g->font.height;
  }
};

TEST_F(TextGridTest, ZeroRowsOrColumnsCannotBeMade) {
  EXPECT_EQ(thrown_text([] { TextGrid g(0, 2); }), "Invalid 0 arg.");
  EXPECT_EQ(thrown_text([] { TextGrid g(3, 0); }), "Invalid 0 arg.");
}

TEST_F(TextGridTest, SingleCellBoxIsTheTextPlusMarginsFilledAndFramed) {
  Gvrwin* w = canvas(400, 300);
  TextGrid grid(1, 1);
  grid.mSetCell(0, 0, "Mean 12.5");
  grid.mSetAnchor(CImageRect(200, 40, 80, 160));
  grid.mSetFrameAnchor(true);
  // The box is read only after this call, because the cell sizes depend on the fonts of the
  // context passed here.
  grid.mDraw(w->gc);
  vgi_set_font(w->gc, 0, 0, 0);
  int text_width = vgi_text_width(w->gc, "Mean 12.5");
  int row_height = font_height(w->gc, 0);
  const Imgbox& b = grid.mBox();
  // The 10 is one margin on each side of the text, in width as in height.
  EXPECT_EQ(b.last.x - b.first.x + 1, text_width + 10);
  EXPECT_EQ(b.last.y - b.first.y + 1, row_height + 10);

  plat::Surface s = read(w);
  // The frame is sampled 3 pixels away from the corners, on the left and right edges.
  EXPECT_EQ(at(s, b.first.x, b.first.y + 3), wtest::tagColor(TextGrid::kFrameColour));
  EXPECT_EQ(at(s, b.last.x, b.last.y - 3), wtest::tagColor(TextGrid::kFrameColour));
  EXPECT_EQ(at(s, b.first.x + 2, b.first.y + 2), wtest::tagColor(TextGrid::kFillColour));
  // The text is drawn within the margins: some of its pixels differ from
  // the fill there, none in the margin strips.
  int inked = 0;
  // Starts and ends one pixel inside the box, since the frame would otherwise count as ink.
  for (int y = b.first.y + 1; y < b.last.y; ++y)
    for (int x = b.first.x + 1; x < b.last.x; ++x)
      if (at(s, x, y) != wtest::tagColor(TextGrid::kFillColour)) {
        ++inked;
        // Ink may reach one pixel into the margin before the check fails.
        EXPECT_GE(x, b.first.x + TextGrid::kMargin - 1);
        EXPECT_LE(x, b.last.x - TextGrid::kMargin + 1);
      }
  // Without this, a grid that drew no text would pass the checks in the loop.
  EXPECT_GT(inked, 10);
  // The anchor's outline, and the grid beside it rather than over it.
  Imgbox anchor = CWindowRect(CImageRect(200, 40, 80, 160), w->gc->view).mToBox();
  // The conversion to window coordinates may leave the corners in either order; the edge sample
  // and the intersection need them sorted.
  box_normalize(&anchor);
  EXPECT_EQ(at(s, anchor.first.x, (anchor.first.y + anchor.last.y) / 2), wtest::tagColor(TextGrid::kAnchorColour));
  Imgbox overlap;
  EXPECT_FALSE(box_intersect(anchor, b, &overlap));
}

TEST_F(TextGridTest, BlankColumnAddsOnlyItsMarginAndRowsStepDownByTheTallestFont) {
  Gvrwin* w = canvas(500, 400);
  TextGrid grid(3, 3);
  grid.mSetColumnFont(0, 0);
  grid.mSetColumnFont(2, 2);
  const char* first[] = {"Area", "Volume", "Peak"};
  const char* third[] = {"10", "2048.5", "77"};
  for (int r = 0; r < 3; ++r) {
    grid.mSetCell(r, 0, first[r]);
    // Covers both kinds of blank cell, spaces and null, which together must give a column of width
    // 0.
    grid.mSetCell(r, 1, r == 1 ? "   " : nullptr);
    grid.mSetCell(r, 2, third[r]);
  }
  grid.mSetAnchor(CImageRect(300, 20, 60, 260));
  grid.mDraw(w->gc);
  vgi_set_font(w->gc, 0, 0, 0);
  // Each column is as wide as its widest text, here "Volume" and "2048.5", measured in that
  // column's own font.
  int w0 = vgi_text_width(w->gc, "Volume");
  vgi_set_font(w->gc, 2, 0, 0);
  int w2 = vgi_text_width(w->gc, "2048.5");
  int row_height = std::max(font_height(w->gc, 0), font_height(w->gc, 2));
  EXPECT_EQ(grid.mColumnWidth(0), w0);
  EXPECT_EQ(grid.mColumnWidth(1), 0);
  EXPECT_EQ(grid.mColumnWidth(2), w2);
  const Imgbox& b = grid.mBox();
  // Three columns take four margins, one before each and one after the last; the blank column adds
  // no width of its own. The height has just two margins, however many rows there are.
  EXPECT_EQ(b.last.x - b.first.x + 1, w0 + w2 + 4 * TextGrid::kMargin);
  EXPECT_EQ(b.last.y - b.first.y + 1, 3 * row_height + 2 * TextGrid::kMargin);
  // The third column's texts start two margins past the first column.
  plat::Surface s = read(w);
  // Past the first column come two margins, with the empty column between them. The scan of that
  // gap leaves out a pixel at each end, next to the texts.
  int third_left = b.first.x + TextGrid::kMargin + w0 + 2 * TextGrid::kMargin;
  bool inked_before = false, inked_at = false;
  for (int y = b.first.y + 1; y < b.last.y; ++y) {
    for (int x = b.first.x + TextGrid::kMargin + w0 + 1; x < third_left - 1; ++x)
      inked_before |= at(s, x, y) != wtest::tagColor(TextGrid::kFillColour);
    for (int x = third_left; x < third_left + w2; ++x)
      inked_at |= at(s, x, y) != wtest::tagColor(TextGrid::kFillColour);
  }
  EXPECT_FALSE(inked_before);
  EXPECT_TRUE(inked_at);
  grid.mFree();
  EXPECT_EQ(grid.mCell(0, 0), nullptr);
  grid.mDraw(w->gc);  // freed: draws nothing, no fault
}

TEST_F(TextGridTest, BreakMarkersStayInsideTheStripAtBothEnds) {
  Gvrwin* w = canvas(300, 10);
  ColourBreaks breaks{{0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f}};
  colour_break_draw_markers(breaks, w->gc);
  plat::Surface s = read(w);
  plat::Rgb marker = wtest::tagColor(COLOUR_BREAK_MARKER), ground = wtest::tagColor(COLOUR_BREAK_GROUND);
  // A marker stands at its break times 300, cut to a whole pixel: 0.125 gives 37.5, so 37. The
  // last break gives 300, one past the strip, and has to be drawn at 299.
  for (int x : {0, 37, 75, 112, 150, 187, 225, 262, 299})
    for (int y : {0, 5, 9}) EXPECT_EQ(at(s, x, y), marker) << x << "," << y;
  // The neighbouring pixels show that a marker is one pixel wide, at the ends as well.
  for (int x : {1, 36, 38, 151, 298}) EXPECT_EQ(at(s, x, 5), ground) << x;
}

TEST_F(TextGridTest, RampRunsThroughTheRampRowsLeftToRight) {
  Gvrwin* w = canvas(300, 30);
  // The breaks are all zero, and the ramp must still run its full length.
  ColourBreaks breaks{};
  colour_break_draw_ramp(breaks, w->gc);
  plat::Surface s = read(w);
  // The 300 pixels share 200 rows, so the row is x * 200 / 300 rounded down: 3 gives 2, and 299
  // gives 199, the last row.
  const struct {
    int x, row;
  } cases[] = {{0, 0}, {3, 2}, {150, 100}, {299, 199}};
  for (const auto& c : cases)
    for (int y : {0, 15, 29}) EXPECT_EQ(at(s, c.x, y), grid_ramp_colour(c.row)) << c.x;
}

}  // namespace
