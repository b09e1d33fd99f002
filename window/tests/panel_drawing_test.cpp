// Drawing of elements read back from a true-colour window: shaded faces,
// rounded ends, tabbed rows cut at their columns, the rows of scrolling
// frames, text placement, control characters, shadows and underlines.
#include "window/panels/panel_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "testing/window_fixture.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_input.h"

namespace {

// Text is smoothed: its colour is matched within a tolerance.
bool close(plat::Rgb a, plat::Rgb b, int tolerance) {
  // Channels are compared one by one, so a tolerance of 40 accepts a pixel that is off by 40 in
  // red, green and blue at once.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

int max_channel(plat::Rgb c) { return std::max({c.r, c.g, c.b}); }
// Brightness as one number from 0 to 765; a grey of 0x90 gives 3 * 144 = 432.
int sum(plat::Rgb c) { return c.r + c.g + c.b; }

// Gives each test a cleared true-colour window, makes elements for it and reads the result back as
// pixels. Element coordinates have y growing upwards, and at() converts them, so tests use the
// same numbers for drawing and for reading.
class PanelDrawing : public WindowTest {
 protected:
  // The colour element() gives to text, so searching for ink() finds the text of an element whose
  // colour was not changed.
  static plat::Rgb ink() { return wtest::tagColor(201); }
  Gvrwin* w = nullptr;
  std::vector<pel*> made;
  void SetUp() override {
    WindowTest::SetUp();
    // The corners are inclusive: 399 - 100 + 1 = 300 wide and 259 - 100 + 1 = 160 high, so drawing
    // coordinates run from 0,0 to 299,159.
    w = window(100, 100, 399, 259, 0x4000001);
    // The tests compare RGB values that a palette window could not hold exactly.
    ASSERT_TRUE(vgi_is_true_color(w->gc));
    vgi_clear(w->gc, 202);
  }
  void TearDown() override {
    // Newest first, so a child made after its parent goes before it. The tabbed row test depends
    // on this, as it leaves its row attached to the list.
    for (auto it = made.rbegin(); it != made.rend(); ++it) pel::mFree(*it);
    WindowTest::TearDown();
  }
  // Makes an element with font 1 and the ink colour and records it in made, which frees it in
  // TearDown; tests must not free it themselves. Idents count up from 1 in the order of creation.
  pel* element(int kind, const Imgbox& r, const char* text = nullptr) {
    pel* e = pel::mNew(kind, "TST", int(made.size()) + 1);
    e->rect = r;
    e->font = 1;
    e->mSetTextColor(201);
    if (text) e->mSetText(text);
    made.push_back(e);
    return e;
  }
  plat::Surface pixels() {
    // Pending window work has to finish before the pixels are copied, or the surface could show an
    // earlier state.
    settle();
    return plat::headless::windowPixels(w->win->handle);
  }
  static plat::Rgb at(const plat::Surface& s, int x, int y) {
    // Flips y, because surface rows count from the top: in a surface 160 high, y 0 reads row 159
    // and y 159 reads row 0.
    return s.pixel(x, s.height() - 1 - y, plat::defaultPalette());
  }
  // The box of the pixels of one colour inside r; false when none.
  static bool ink_box(const plat::Surface& s, const Imgbox& r, plat::Rgb c, Imgbox* out,
                      int tolerance = 40) {
    // Scans the whole of r, edges included. When nothing matches, out keeps what it held before,
    // so callers must look at the result first.
    bool any = false;
    for (int y = r.first.y; y <= r.last.y; ++y)
      for (int x = r.first.x; x <= r.last.x; ++x) {
        if (!close(at(s, x, y), c, tolerance)) continue;
        // The first match sets both corners to itself; starting from a zero box would pull the
        // minimum to 0.
        if (!any) *out = {{x, y}, {x, y}};
        out->first.x = std::min(out->first.x, x), out->last.x = std::max(out->last.x, x);
        out->first.y = std::min(out->first.y, y), out->last.y = std::max(out->last.y, y);
        any = true;
      }
    return any;
  }
};

// Draws the same button rectangle under three border codes and samples the start, middle and end
// of the colour run. The vertical codes start at the top, the horizontal one at the left.
TEST_F(PanelDrawing, TwoColourGradientsRunFromTheFirstColourToTheSecond) {
  struct Case {
    int16_t border;
    bool vertical;
  } cases[] = {{PEL_BORDER_VERTICAL, true}, {0x08, false}, {PEL_BORDER_SHADED, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.border);
    pel* b = element(PEL_BUTTON, {{10, 10}, {109, 59}});
    b->border = c.border;
    b->color[1] = ColorSpec::mFromRgb(0x0000FF);  // blue first
    // The gradient's ends come from slots 1 and 2; the single-colour shading in the next test sets
    // slot 0 instead.
    b->color[2] = ColorSpec::mFromRgb(0xFF0000);  // then red
    panel_draw_pel_generic(nullptr, w->gc, b);
    vgi_invalidate(w->gc, w->gc->drawable_box);
    plat::Surface s = pixels();
    // Well inside the bevel: the start, the middle and the end.
    plat::Rgb start = c.vertical ? at(s, 60, 57) : at(s, 12, 35);
    // The button covers y 10 to 59 with y upwards, so 57 is near the top and 12 near the bottom.
    plat::Rgb end = c.vertical ? at(s, 60, 12) : at(s, 107, 35);
    plat::Rgb middle = at(s, 60, 35);
    EXPECT_GT(start.b, 200);
    EXPECT_LT(start.r, 60);
    EXPECT_GT(end.r, 200);
    EXPECT_LT(end.b, 60);
    // Red must rise strictly through the middle, which rules out a face that merely switches from
    // one colour to the other at one end.
    EXPECT_GT(middle.r, start.r);
    EXPECT_LT(middle.r, end.r);
    // Across the other axis the colour stays the same.
    EXPECT_EQ(c.vertical ? at(s, 20, 35) : at(s, 60, 20), c.vertical ? at(s, 100, 35) : at(s, 60, 50));
  }
}

// Three buttons, one for each form of shading from a single colour: vertical, horizontal, and
// vertical while pressed. They stand apart so that one surface serves all the checks.
TEST_F(PanelDrawing, SingleColourShadingLiftsTheTopOrLightensTheLeft) {
  pel* up = element(PEL_BUTTON, {{10, 10}, {89, 69}});
  up->border = PEL_BORDER_VERTICAL;
  up->color[0] = ColorSpec::mFromRgb(0xA0A0A0);
  pel* across = element(PEL_BUTTON, {{110, 10}, {209, 69}});
  across->border = 0x08;
  across->color[0] = ColorSpec::mFromRgb(0x808080);
  pel* pressed = element(PEL_BUTTON, {{220, 10}, {289, 89}});
  pressed->border = PEL_BORDER_VERTICAL;
  pressed->state |= PEL_PRESSED;
  // A pressed face takes its colour from the pressed slot, so setting slot 0 would have no effect
  // on this button.
  pressed->color[PEL_COLOR_PRESSED] = ColorSpec::mFromRgb(0x909090);
  for (pel* e : {up, across, pressed}) panel_draw_pel_generic(nullptr, w->gc, e);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  // Unpressed vertical: the brightest channel reaches 245 at the top and
  // fades to the face colour within the first quarter.
  EXPECT_GE(max_channel(at(s, 50, 68)), 235);  // the row below the bevel
  // The button is 60 high, so its top quarter ends near y 55; y 40 lies below that and must be the
  // exact face colour.
  EXPECT_EQ(at(s, 50, 40), (plat::Rgb{0xA0, 0xA0, 0xA0}));
  // Both samples, y 62 and y 56, lie within the top quarter, where the shade has to fall on the
  // way down.
  EXPECT_GT(sum(at(s, 50, 62)), sum(at(s, 50, 56)));
  // Horizontal: lighter left, darker right, by at most ten levels.
  plat::Rgb left = at(s, 112, 40), right = at(s, 207, 40);
  EXPECT_GT(left.r, 0x80);
  EXPECT_LT(right.r, 0x80);
  // With a face of 0x80, or 128, the left sample may be 129 to 138 and the right one 118 to 127.
  EXPECT_LE(left.r - 0x80, 10);
  EXPECT_LE(0x80 - right.r, 10);
  // Pressed: darker towards the top, lighter below the first quarter.
  EXPECT_LT(sum(at(s, 255, 87)), 3 * 0x90);
  EXPECT_GE(sum(at(s, 255, 12)), 3 * 0x90);
}

// The four corner pixels must keep the colour the window was cleared to in SetUp, while the middle
// of the sides still belongs to the face.
TEST_F(PanelDrawing, RoundedEndsLeaveTheCornersToTheBackground) {
  pel* b = element(PEL_BUTTON, {{10, 10}, {109, 39}});
  b->style = PEL_FRAME_ROUND;
  b->color[0] = ColorSpec::mFromRgb(0x30C030);
  panel_draw_pel_generic(nullptr, w->gc, b);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  plat::Rgb face{0x30, 0xC0, 0x30};
  EXPECT_EQ(at(s, 60, 25), face);
  // Close to the left edge but at half height, where a round end is at its widest.
  EXPECT_EQ(at(s, 12, 25), face);
  EXPECT_EQ(at(s, 60, 11), face);
  for (plat::Point corner : {plat::Point{10, 10}, plat::Point{109, 10}, plat::Point{10, 39}, plat::Point{109, 39}})
    EXPECT_EQ(at(s, corner.x, corner.y), wtest::tagColor(202));
}

TEST_F(PanelDrawing, TabbedRowsAreCutAtTheirListColumns) {
  pel* list = element(PEL_LIST_FRAME, {{10, 10}, {289, 149}});
  list->column_count = 3;
  // Stops count from the row's left edge, which is at x 10, so the cells start at x 10, 80 and
  // 160.
  list->column_stops[0] = 0, list->column_stops[1] = 70, list->column_stops[2] = 150;
  pel* row = element(PEL_LIST_ITEM, {{10, 100}, {289, 119}}, "Alpha beta gamma delta\tMW\tpI 5.4");
  // The column stops belong to the list, so the row must be its child before it is drawn.
  pel::mAddChild(list, row);
  row->state |= PEL_TAB_COLUMNS;
  row->align[1] = 2;
  row->mSetTextColor(201);
  panel_draw_pel_generic(nullptr, w->gc, row);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  Imgbox first{}, second{}, third{};
  // Searching each cell's own area would miss text running on into the next, so the first.last and
  // second.first checks below pin down both sides of the cut.
  ASSERT_TRUE(ink_box(s, {{10, 100}, {79, 119}}, ink(), &first));
  ASSERT_TRUE(ink_box(s, {{80, 100}, {159, 119}}, ink(), &second));
  ASSERT_TRUE(ink_box(s, {{160, 100}, {289, 119}}, ink(), &third));
  // Each cell starts at its column's stop and ends inside its width.
  EXPECT_LE(first.last.x, 10 + 70 - 2);
  EXPECT_GE(second.first.x, 80);
  EXPECT_LE(second.first.x, 82);
  EXPECT_GE(third.first.x, 160);
  EXPECT_LE(third.first.x, 162);
  // The first cell was shortened: what it shows is the fitted text.
  vgi_set_font(w->gc, 1, 0, 0);
  // Fitting measures with the context's current font, which is why font 1 is set just before.
  std::string fitted = panel_fit_text(w->gc, "Alpha beta gamma delta", 70);
  EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
  // Without its three dots the fitted text must be a plain prefix of the original.
  EXPECT_EQ(std::string("Alpha beta gamma delta").compare(0, fitted.size() - 3, fitted, 0, fitted.size() - 3), 0);
  // A cut right after a word must drop the space too, so that the dots follow a letter.
  EXPECT_NE(fitted[fitted.size() - 4], ' ');
}

// Four buttons in rows 1 to 4 sit in a frame that shows two rows. The hidden ones must leave the
// frame's white, and the scroll bar must appear although it is a child like the others.
TEST_F(PanelDrawing, ScrollingFramesDrawOnlyTheirVisibleRowsAndTheirBar) {
  pel* frame = element(PEL_FRAME, {{0, 0}, {299, 159}});
  frame->state |= PEL_SCROLLING_ROWS;
  frame->color[0] = ColorSpec::mFromRgb(0xFFFFFF);
  const uint32_t colours[4] = {0xC00000, 0x00C000, 0x0000C0, 0xC0C000};
  std::vector<pel*> rows;
  for (int i = 0; i < 4; ++i) {
    pel* b = element(PEL_BUTTON, {{10, 130 - 30 * i}, {200, 150 - 30 * i}});
    b->row = int16_t(i + 1);
    b->color[0] = ColorSpec::mFromRgb(colours[i]);
    pel::mAddChild(frame, b);
    rows.push_back(b);
  }
  pel* bar = element(PEL_SCROLL_BAR, {{280, 0}, {299, 159}});
  // Row 1 is scrolled out here, so the bar would vanish if it were treated as an ordinary row.
  bar->row = 1;
  pel::mAddChild(frame, bar);
  // The value counts the rows skipped: with 1 skipped and 2 visible, rows 2 and 3 show, which are
  // indexes 1 and 2 in the checks below.
  frame->value = 1;    // the first row shown
  frame->visible = 2;  // rows shown
  pnl* p = pnl_new();
  panel_draw_container(p, w->gc, frame, true);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  // Button i covers y 130 - 30i to 150 - 30i, so this samples its middle row.
  auto face = [&](int i) { return at(s, 100, 140 - 30 * i); };
  EXPECT_EQ(face(0), (plat::Rgb{255, 255, 255}));
  EXPECT_EQ(face(1), (plat::Rgb{0, 0xC0, 0}));
  EXPECT_EQ(face(2), (plat::Rgb{0, 0, 0xC0}));
  EXPECT_EQ(face(3), (plat::Rgb{255, 255, 255}));
  EXPECT_NE(at(s, 289, 80), (plat::Rgb{255, 255, 255}));  // the bar was drawn too
  // The elements still belong to made; detaching them leaves each one to be freed on its own in
  // TearDown.
  for (pel* r : rows) pel::mDetach(r);
  pel::mDetach(bar);
  pnl_free(p);
}

// Nests a button that is wider than both frames. Its pixels may appear where the two frames
// overlap, x 20 to 69, so x 15 and x 150 must stay free of red.
TEST_F(PanelDrawing, FramesClipTheirChildren) {
  pel* outer = element(PEL_FRAME, {{10, 10}, {109, 79}});
  pel* inner = element(PEL_FRAME, {{20, 20}, {69, 59}});
  pel* wide = element(PEL_BUTTON, {{0, 30}, {199, 40}});
  wide->color[0] = ColorSpec::mFromRgb(0xD02020);
  pel::mAddChild(outer, inner);
  pel::mAddChild(inner, wide);
  panel_draw_container(nullptr, w->gc, outer, false);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  plat::Rgb red{0xD0, 0x20, 0x20};
  EXPECT_EQ(at(s, 40, 35), red);
  EXPECT_NE(at(s, 15, 35), red);   // inside the outer frame, outside the inner
  EXPECT_NE(at(s, 150, 35), red);  // outside both
  pel::mDetach(wide);
  pel::mDetach(inner);
}

// A titled frame's title stands once, in the gap of its top line: not again
// in the middle of the frame, where its children would cover it in part.
TEST_F(PanelDrawing, ATitledFrameShowsItsTitleOnceInItsTopLine) {
  pel* frame = element(PEL_TITLED_FRAME, {{20, 20}, {259, 139}}, "Spot detection");
  frame->style = int16_t(PEL_FRAME_ETCHED);
  panel_draw_pel_generic(nullptr, w->gc, frame);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  Imgbox text{};
  // Searches the whole frame, so a second copy of the title in the middle would pull the lower
  // edge of the box down and fail the next check.
  ASSERT_TRUE(ink_box(s, frame->rect, ink(), &text));
  EXPECT_GT(text.first.y, 139 - 2 * gfx_font_height(1)) << "title ink below the top line";
  EXPECT_LT(text.first.x, 20 + 16) << "the title starts at the frame's left";
}

// The second alignment code combines bits: 2 is left, 4 is right, 0x20 is top, 0x40 is bottom, and
// an axis with no bit set is centred. So 0x40 | 4 puts the block at the bottom right.
TEST_F(PanelDrawing, AlignmentCodesPlaceTheTextBlock) {
  struct Case {
    uint8_t second;
    int where_x;  // -1 left, 0 centre, 1 right
    int where_y;  // -1 bottom, 0 centre, 1 top
  } cases[] = {{2, -1, 0}, {4, 1, 0}, {0, 0, 0}, {0x20, 0, 1}, {0x40 | 4, 1, -1}, {0x20 | 2, -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.second));
    // All the labels share one rectangle, so ink from the case before has to go first.
    vgi_clear(w->gc, 202);
    pel* label = element(PEL_LABEL, {{20, 20}, {219, 119}}, "Spot\nvolume");
    label->align[1] = c.second;
    panel_draw_pel_generic(nullptr, w->gc, label);
    vgi_invalidate(w->gc, w->gc->drawable_box);
    plat::Surface s = pixels();
    Imgbox text{};
    ASSERT_TRUE(ink_box(s, label->rect, ink(), &text));
    int left_gap = text.first.x - 20, right_gap = 219 - text.last.x;
    // With y upwards, the bottom gap is measured from first.y and the top gap from last.y.
    int bottom_gap = text.first.y - 20, top_gap = 119 - text.last.y;
    // The gap on the aligned side is small; centred blocks have even gaps.
    int x_gap = c.where_x < 0 ? left_gap : c.where_x > 0 ? right_gap : std::abs(left_gap - right_gap);
    // For a centred axis the gap is the difference between the two sides, so one limit of 8 serves
    // aligned and centred cases alike.
    int y_gap = c.where_y < 0 ? bottom_gap : c.where_y > 0 ? top_gap : std::abs(top_gap - bottom_gap);
    EXPECT_LE(x_gap, 8);
    EXPECT_LE(y_gap, 8);
    // Two lines: the ink is taller than one line.
    EXPECT_GT(text.last.y - text.first.y, gfx_font_height(1));
  }
}

// The factor of two is checked loosely, as smoothing and rounding move the edges: a plain height
// of 10 allows 15 to 27 for the large one.
TEST_F(PanelDrawing, TheFractionScalesTheFont) {
  pel* plain = element(PEL_LABEL, {{10, 10}, {149, 69}}, "Hg");
  pel* large = element(PEL_LABEL, {{150, 10}, {289, 69}}, "Hg");
  large->fraction = 2.0f;
  for (pel* e : {plain, large}) panel_draw_pel_generic(nullptr, w->gc, e);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  Imgbox a{}, b{};
  // The wider tolerance of 90 takes in more of the smoothed edge pixels, so that both heights are
  // measured to their outer rows.
  ASSERT_TRUE(ink_box(s, plain->rect, ink(), &a, 90));
  ASSERT_TRUE(ink_box(s, large->rect, ink(), &b, 90));
  int ha = a.last.y - a.first.y + 1, hb = b.last.y - b.first.y + 1;
  EXPECT_GE(hb, ha * 3 / 2);
  EXPECT_LE(hb, ha * 5 / 2 + 2);
  // The next element in the plain font is measured in it again.
  vgi_set_font(w->gc, 1, 0, 0);
  int plain_width = vgi_text_width(w->gc, "Hg");
  // The scaled element is drawn first on purpose: if its font stayed set, the plain element would
  // be measured too wide.
  panel_draw_pel_generic(nullptr, w->gc, large);
  panel_draw_pel_generic(nullptr, w->gc, plain);
  EXPECT_EQ(vgi_text_width(w->gc, "Hg"), plain_width);
}

// Draws one label with the control characters 1 and 7 and another with @ in their places, 50
// pixels higher, and compares them pixel by pixel.
TEST_F(PanelDrawing, ControlCharactersShowAsAt) {
  pel* a = element(PEL_LABEL, {{10, 10}, {149, 39}}, "pI\x01x\x7");
  pel* b = element(PEL_LABEL, {{10, 60}, {149, 89}}, "pI@x@");
  for (pel* e : {a, b}) e->align[1] = 2, panel_draw_pel_generic(nullptr, w->gc, e);
  vgi_invalidate(w->gc, w->gc->drawable_box);
  plat::Surface s = pixels();
  int differing = 0, inked = 0;
  for (int y = 10; y <= 39; ++y)
    for (int x = 10; x <= 149; ++x) {
      differing += at(s, x, y) != at(s, x, y + 50);
      inked += close(at(s, x, y), ink(), 40);
    }
  // Two empty labels would also agree, so some ink is required before the comparison counts.
  EXPECT_GT(inked, 20);
  EXPECT_EQ(differing, 0);
}

// The shadow needs its flag together with pressed or on, while the underline depends on its own
// field. Each has a colour of its own, so it can be found in the pixels apart from the text.
TEST_F(PanelDrawing, ShadowsOfPressedTextAndUnderlines) {
  const plat::Rgb shadow{0xE0, 0x20, 0xE0}, line{0x20, 0xA0, 0xE0};
  struct Case {
    uint32_t state;
    bool underline;
    bool shadow_seen, line_seen;
  } cases[] = {
      {uint32_t(PEL_SHADOW_TEXT) | PEL_PRESSED, false, true, false},
      {uint32_t(PEL_SHADOW_TEXT) | PEL_ON, true, true, true},
      {PEL_SHADOW_TEXT, false, false, false},  // neither pressed nor on
      {0, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    vgi_clear(w->gc, 202);
    pel* l = element(PEL_LABEL, {{10, 10}, {209, 49}}, "Gel 12");
    // Adds to the flags a new element starts with instead of replacing them.
    l->state |= c.state;
    l->underline = c.underline;
    l->color[PEL_COLOR_SHADOW] = ColorSpec::mFromRgb(0xE020E0);
    l->color[PEL_COLOR_UNDERLINE] = ColorSpec::mFromRgb(0x20A0E0);
    panel_draw_pel_generic(nullptr, w->gc, l);
    vgi_invalidate(w->gc, w->gc->drawable_box);
    plat::Surface s = pixels();
    Imgbox box{};
    EXPECT_EQ(ink_box(s, l->rect, shadow, &box), c.shadow_seen);
    bool has_line = ink_box(s, l->rect, line, &box);
    EXPECT_EQ(has_line, c.line_seen);
    if (has_line) {
      // Equal first and last y mean that the found pixels lie in a single row.
      EXPECT_EQ(box.first.y, box.last.y);  // one horizontal line
    }
  }
}

// No pixels are involved: panel_pel_image is asked directly. An image number of 0 means there is
// none for that state.
TEST_F(PanelDrawing, ImagesByStateFallBackToTheNormalOne) {
  pel* e = element(PEL_BUTTON, {{0, 0}, {20, 20}});
  e->image[0] = 81, e->image[1] = 0, e->image[2] = 96;
  struct Case {
    uint32_t state;
    int image;
  } cases[] = {{0, 81}, {PEL_PRESSED, 81}, {PEL_ON, 96}, {PEL_ON | PEL_PRESSED, 81}};
  for (const Case& c : cases) {
    e->state = PEL_TAKES_INPUT | c.state;
    // Pressed is looked at before on: with both set and no pressed image the result is the normal
    // 81, not the on image 96.
    EXPECT_EQ(panel_pel_image(e), c.image) << c.state;
  }
  e->image[1] = 102, e->image[2] = 0;
  e->state = PEL_TAKES_INPUT | PEL_ON;
  EXPECT_EQ(panel_pel_image(e), 81);  // no on image
  e->state |= PEL_PRESSED;
  // Now a pressed image exists, so it is chosen although the element is on as well.
  EXPECT_EQ(panel_pel_image(e), 102);
}

// Maps states to slots of the colour array. A drag mark changes the face only together with the
// current flag, and an inactive panel drops the pressed and on colours but keeps the disabled one.
TEST_F(PanelDrawing, FaceColoursByStateAndPanel) {
  pel* e = element(PEL_BUTTON, {{0, 0}, {20, 20}});
  pnl* p = pnl_new();
  struct Case {
    uint32_t state, panel_state;
    int slot;
  } cases[] = {
      {0, 0, 0},
      {PEL_PRESSED, 0, 3},
      {PEL_MARKED, 0, 4},
      {uint32_t(PEL_DRAG_MARKED) | PEL_CURRENT, 0, 4},
      {PEL_DRAG_MARKED, 0, 0},
      {PEL_ON, 0, 5},
      {PEL_DISABLED_BITS, 0, 7},
      {PEL_DISABLED_BITS | PEL_CURRENT, 0, 8},
      {PEL_PRESSED | PEL_ON, PNL_STATE_INACTIVE, 0},
      {PEL_DISABLED_BITS, PNL_STATE_INACTIVE, 7},
  };
  for (const Case& c : cases) {
    e->state = PEL_TAKES_INPUT | c.state;
    p->state = c.panel_state;
    // Compares addresses, because two slots may hold equal colours and the test has to tell which
    // one was picked.
    EXPECT_EQ(&panel_face_color(p, e), &e->color[c.slot]) << c.state << " " << c.panel_state;
  }
  pnl_free(p);
}

}  // namespace

namespace {

// The desktop's colours give the normal, pressed and disabled faces one
// colour; a disabled button must still look disabled: grey text and a
// thinned icon.
TEST_F(PanelDrawing, DisabledButtonsShowGreyTextAndAThinnedIcon) {
  // The whole test rests on this: if the face colours differed, a disabled button would already
  // stand out by its face.
  ASSERT_EQ(wtest::tagColor(239), wtest::tagColor(234));
  pel* text = element(PEL_BUTTON, {{10, 10}, {129, 39}}, "Apply all");
  pel* icon = element(PEL_BUTTON, {{140, 10}, {169, 39}});
  icon->image[0] = icon_number("ApplyIcon");
  text->border = icon->border = 4;
  // Five pixels in from every side, more than the border of 4, so that edge pixels are not counted
  // as text or icon.
  const Imgbox text_inside{{15, 15}, {124, 34}}, icon_inside{{145, 15}, {164, 34}};
  plat::Rgb grey = wtest::tagColor(245);
  struct Case {
    uint32_t state;
    plat::Rgb ink;
  } cases[] = {
      {0, ink()},
      {PEL_DISABLED_BITS, grey},
      {PEL_DISABLED_BITS | PEL_CURRENT, grey},
  };
  int enabled_icon = 0;
  for (const Case& c : cases) {
    text->state = icon->state = PEL_TAKES_INPUT | c.state;
    vgi_clear(w->gc, 202);
    panel_draw_pel_generic(nullptr, w->gc, text);
    panel_draw_pel_generic(nullptr, w->gc, icon);
    plat::Surface s = pixels();
    Imgbox box{};
    // A tolerance of 8 instead of the usual 40 keeps the black and grey inks apart from the
    // smoothed pixels between them.
    EXPECT_TRUE(ink_box(s, text_inside, c.ink, &box, 8)) << c.state;
    // Smoothing puts grey at the edges of black text; the other way round
    // never reaches black.
    if (c.state) {
      EXPECT_FALSE(ink_box(s, text_inside, ink(), &box, 8)) << c.state;
    }
    // Asked again for every state, because the count below is of pixels that differ from the
    // current face.
    const ColorSpec& f = panel_face_color(nullptr, icon);
    int drawn = 0;
    for (int y = icon_inside.first.y; y <= icon_inside.last.y; ++y)
      for (int x = icon_inside.first.x; x <= icon_inside.last.x; ++x)
        if (!close(at(s, x, y), plat::Rgb{f.mRed(), f.mGreen(), f.mBlue()}, 0)) ++drawn;
    if (!c.state) {
      // The enabled case has to stay first in the table, since the disabled ones are measured
      // against it: with 200 pixels here they must show 100, give or take 27.
      enabled_icon = drawn;
      EXPECT_GT(drawn, 20);
    } else {
      // Every second pixel of the icon is left out.
      EXPECT_NEAR(drawn, enabled_icon / 2, enabled_icon / 8 + 2) << c.state;
    }
  }
}

}  // namespace
