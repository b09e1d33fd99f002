// The frames of elements read back from a true-colour window: bevels by
// state, greyed bevels, ruled labels, the gap of a titled frame, and the
// automatic text colour.
#include "window/panels/element_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_drawing.h"
#include "testing/window_fixture.h"

namespace {

// Draws single panel elements into a white window and compares chosen pixels with the colours of
// known tags. A drawing test builds its element through the fixture, sets border, state and
// colours by hand, calls the drawing routine, then copies the window's pixels and probes the copy
// at fixed points. Coordinates count upwards from the bottom, so the larger y of a box is its top
// side. In the frame tests white marks a pixel nothing has touched, so the window is cleared
// between two drawings. The text colour test asks for the colour alone and reads no pixels.
constexpr int kWhite = 202, kBlack = 201, kGrey = 239, kDarkBlue = 231;

class ElementDrawing : public WindowTest {
 protected:
  Gvrwin* w = nullptr;
  // Owns the elements handed out by element(); a test keeps plain pointers and frees none itself.
  std::vector<pel*> made;
  void SetUp() override {
    WindowTest::SetUp();
    w = window(100, 100, 399, 259, 0x4000001);
    // The checks compare exact colours. A fatal failure here keeps the test body from running,
    // while TearDown still runs.
    ASSERT_TRUE(vgi_is_true_color(w->gc));
    vgi_clear(w->gc, kWhite);
  }
  void TearDown() override {
    for (pel* e : made) pel::mFree(e);
    WindowTest::TearDown();
  }
  pel* element(int kind, const Imgbox& r) {
    // The ident comes from the count before the element is added, so the first is 1 and no two in
    // a test are equal.
    pel* e = pel::mNew(kind, "TST", int(made.size()) + 1);
    e->rect = r;
    e->font = 1;
    made.push_back(e);
    return e;
  }
  plat::Surface pixels() {
    // Marks the whole drawable box as changed and lets the window settle before the copy is taken,
    // so the copy holds what was just drawn. It is a snapshot: later drawing needs another call.
    vgi_invalidate(w->gc, w->gc->drawable_box);
    settle();
    return plat::headless::windowPixels(w->win->handle);
  }
  static plat::Rgb at(const plat::Surface& s, int x, int y) {
    // The surface counts rows from the top and the window from the bottom, so y is flipped: with a
    // height of 160, y = 10 reads row 149.
    return s.pixel(x, s.height() - 1 - y, plat::defaultPalette());
  }
};

// The four sides of a 40 x 20 element at (10, 10).
struct Sides {
  int left, top, right, bottom;  // colour tags, 0: not drawn (the window's white)
};

// Each case draws one border and probes the middle of its four sides and its centre. The
// background is grey and the frame black, both unlike the window's white, so a side drawn in the
// wrong colour is told apart from one not drawn.
TEST_F(ElementDrawing, FramesByKindStyleAndState) {
  struct Case {
    const char* name;
    int32_t kind;
    uint16_t border_style;
    int16_t border, style;
    uint32_t state;
    int on_icon;
    Sides want;
  };
  // Raised: light (tag 243) above and left, dark (244) below and right.
  const Case cases[] = {
      {"raised toggle", PEL_BUTTON, PEL_BORDER_RAISED, 1, 0, PEL_TAKES_INPUT, 0, {243, 243, 244, 244}},
      {"pressed without a pressed icon draws sunken", PEL_BUTTON, PEL_BORDER_RAISED, 1, 0,
       PEL_TAKES_INPUT | PEL_PRESSED, 0, {244, 244, 243, 243}},
      {"on without an on icon draws sunken", PEL_BUTTON, PEL_BORDER_RAISED, 1, 0, PEL_TAKES_INPUT | PEL_ON, 0,
       {244, 244, 243, 243}},
      {"on with an on icon stays raised", PEL_BUTTON, PEL_BORDER_RAISED, 1, 0, PEL_TAKES_INPUT | PEL_ON, 174,
       {243, 243, 244, 244}},
      {"sunken text input", PEL_TEXT_INPUT, PEL_BORDER_SUNKEN, 1, 0, PEL_TAKES_INPUT, 0, {244, 244, 243, 243}},
      {"a greyed bevel is drawn in the background", PEL_BOX, PEL_BORDER_RAISED, 1, 0, PEL_GREYED, 0,
       {kGrey, kGrey, kGrey, kGrey}},
      {"a ruled label draws only its bottom line", PEL_LABEL, 0, 1, 7, PEL_TAKES_INPUT, 0, {0, 0, 0, kBlack}},
      {"a plain frame of width 1 in the frame colour", PEL_FRAME, 0, 1, 0, PEL_TAKES_INPUT, 0,
       {kBlack, kBlack, kBlack, kBlack}},
      {"a greyed plain frame draws nothing", PEL_FRAME, 0, 1, 0, PEL_GREYED, 0, {0, 0, 0, 0}},
      // Without its bevel it is drawn with the plain frame of its width.
      {"a selectable button that is off shows no bevel", PEL_BUTTON, PEL_BORDER_RAISED, 1, 0,
       PEL_TAKES_INPUT | PEL_SELECTABLE, 0, {kBlack, kBlack, kBlack, kBlack}},
      {"a selectable button that is on shows it", PEL_BUTTON, PEL_BORDER_RAISED, 1, 0,
       PEL_TAKES_INPUT | PEL_SELECTABLE | PEL_ON, 174, {243, 243, 244, 244}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one window and one rectangle, so a side left over from the previous case
    // would pass for one drawn now.
    vgi_clear(w->gc, kWhite);
    pel* e = element(c.kind, {{10, 10}, {49, 29}});
    e->border_style = c.border_style;
    e->border = c.border;
    e->style = c.style;
    e->state = c.state;
    // Slot 2 holds the icon for the on state; 0 means none, which is what turns a raised button
    // sunken when it is on.
    e->image[2] = c.on_icon;
    e->mSetBackgroundColor(kGrey);
    e->mSetFrameColor(kBlack);
    pel_draw_border(nullptr, w->gc, e, e->rect);
    plat::Surface s = pixels();
    // A wanted 0 stands for "not drawn" and is looked up as the window's white.
    auto tag = [](int t) { return t ? wtest::tagColor(t) : wtest::tagColor(kWhite); };
    // The box covers x 10 to 49 and y 10 to 29 with both ends included, so its sides lie exactly
    // on these coordinates.
    EXPECT_EQ(at(s, 10, 20), tag(c.want.left));
    EXPECT_EQ(at(s, 30, 29), tag(c.want.top));
    EXPECT_EQ(at(s, 49, 20), tag(c.want.right));
    EXPECT_EQ(at(s, 30, 10), tag(c.want.bottom));
    // Nothing is drawn inside the frame.
    EXPECT_EQ(at(s, 30, 20), wtest::tagColor(kWhite));
  }
}

TEST_F(ElementDrawing, TwoRingsRaisedAndTheUnsupportedWidth) {
  pel* e = element(PEL_BUTTON, {{10, 10}, {49, 29}});
  e->border_style = PEL_BORDER_RAISED;
  e->border = 2;
  pel_draw_border(nullptr, w->gc, e, e->rect);
  plat::Surface s = pixels();
  // Outer ring: outer shadow (241) above, outer light (244) below; inner
  // ring: inner shadow (243) above, inner light (242) below.
  EXPECT_EQ(at(s, 30, 29), wtest::tagColor(241));
  EXPECT_EQ(at(s, 30, 10), wtest::tagColor(244));
  EXPECT_EQ(at(s, 30, 28), wtest::tagColor(243));
  EXPECT_EQ(at(s, 30, 11), wtest::tagColor(242));
  // Without this the rings of width 2 would still be there and hide that width 5 leaves the top
  // edge untouched.
  vgi_clear(w->gc, kWhite);
  e->border = 5;
  pel_draw_border(nullptr, w->gc, e, e->rect);
  s = pixels();
  EXPECT_EQ(at(s, 30, 29), wtest::tagColor(kWhite));
}

TEST_F(ElementDrawing, ATitledFrameLeavesAGapAsWideAsItsTitleAndThree) {
  pel* e = element(PEL_TITLED_FRAME, {{10, 10}, {149, 69}});
  e->mSetText("Title");
  e->mSetFrameColor(kBlack);
  e->mSetBackgroundColor(kWhite);
  e->mSetTextColor(kBlack);
  pel_draw_border(nullptr, w->gc, e, e->rect);
  // The width and height read next belong to the context's current font, so the element's font has
  // to be selected first.
  panel_select_font(w->gc, e);
  int tw = vgi_text_width(w->gc, "Title");
  // The line runs half a font height below the top of the box: a height of 14 would put it at y =
  // 62.
  int line_y = 69 - w->gc->font.height / 2;
  plat::Surface s = pixels();
  // With no width the gap checks would say nothing about the title, and the search for ink would
  // visit no pixel.
  ASSERT_GT(tw, 0);
  // The line runs to left + 4, leaves left + 5 to left + tw + 7 out, and
  // goes on from left + tw + 8.
  EXPECT_EQ(at(s, 14, line_y), wtest::tagColor(kBlack));
  // First and last pixel of the gap. A title 30 wide leaves x 15 to 47 out, which is 33 pixels,
  // the title and three more.
  EXPECT_EQ(at(s, 15, line_y), wtest::tagColor(kWhite));
  EXPECT_EQ(at(s, 10 + tw + 7, line_y), wtest::tagColor(kWhite));
  EXPECT_EQ(at(s, 10 + tw + 8, line_y), wtest::tagColor(kBlack));
  EXPECT_EQ(at(s, 149, 40), wtest::tagColor(kBlack));
  EXPECT_EQ(at(s, 80, 10), wtest::tagColor(kBlack));
  // The sides start at the line, not at the title's top.
  EXPECT_EQ(at(s, 10, line_y + 1), wtest::tagColor(kWhite));
  // The title's ink lies inside the gap.
  bool ink = false;
  // The text is black on white, so one pixel with a red value under 128 is enough to prove ink.
  for (int x = 16; x < 16 + tw; ++x)
    for (int y = line_y - 4; y <= 69; ++y) ink |= at(s, x, y).r < 128;
  EXPECT_TRUE(ink);
}

// Black is expected once green passes 200 or the three channels together pass 450, otherwise
// white. The pairs sit on either side of each limit: 200 and 201 with sums of only 400 and 402,
// then 3 x 150 = 450 and 3 x 151 = 453.
TEST_F(ElementDrawing, AutomaticTextColourByTheBackground) {
  // All four bytes 0xFF mark a colour as automatic, to be chosen from the background.
  const ColorSpec automatic{{0xFF, 0xFF, 0xFF, 0xFF}};
  struct Case {
    const char* name;
    ColorSpec background;
    uint32_t state;
    ColorSpec want;
  };
  pel* e = element(PEL_LABEL, {{10, 10}, {49, 29}});
  // The alternate background, which a greyed element returns as its text colour even on black.
  e->color[12] = ColorSpec::mFromTag(245);
  const Case cases[] = {
      {"white on black", ColorSpec::mFromRgb(0x000000), 0, ColorSpec::mFromTag(kWhite)},
      {"white on dark blue", ColorSpec::mFromRgb(0x000078), 0, ColorSpec::mFromTag(kWhite)},
      {"black on off-white", ColorSpec::mFromRgb(0xFAFAFA), 0, ColorSpec::mFromTag(kBlack)},
      {"white on a green of 200", ColorSpec::mFromRgb(0xC8C800), 0, ColorSpec::mFromTag(kWhite)},
      {"black on a green above 200", ColorSpec::mFromRgb(0xC9C900), 0, ColorSpec::mFromTag(kBlack)},
      {"white at the sum of 450", ColorSpec::mFromRgb(0x969696), 0, ColorSpec::mFromTag(kWhite)},
      {"black past the sum of 450", ColorSpec::mFromRgb(0x979797), 0, ColorSpec::mFromTag(kBlack)},
      {"greyed takes the alternate background", ColorSpec::mFromRgb(0x000000), PEL_GREYED,
       ColorSpec::mFromTag(245)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e->color[PEL_COLOR_TEXT] = automatic;
    e->state = c.state;
    EXPECT_EQ(pel_get_text_colour(e, c.background), c.want);
  }
  // A set colour is kept.
  e->state = 0;
  // Setting a colour replaces the automatic mark, so the tag comes back on black, where the
  // automatic choice would be white.
  e->mSetTextColor(231);
  EXPECT_EQ(pel_get_text_colour(e, ColorSpec::mFromRgb(0)), ColorSpec::mFromTag(231));
}

TEST_F(ElementDrawing, AutomaticTextIsDrawnWhiteOnADarkFace) {
  // A button fills its face; without a border style it has no bevel.
  pel* e = element(PEL_BUTTON, {{10, 10}, {89, 39}});
  e->mSetText("WWW");
  e->mSetBackgroundColor(kDarkBlue);
  e->color[PEL_COLOR_TEXT] = ColorSpec{{0xFF, 0xFF, 0xFF, 0xFF}};
  panel_draw_pel_generic(nullptr, w->gc, e);
  plat::Surface s = pixels();
  EXPECT_EQ(at(s, 14, 14), wtest::tagColor(kDarkBlue));
  int brightest = 0;
  // Stays four pixels inside the box, clear of its edge. The brightest pixel is sought rather than
  // pure white at a fixed place, so the check does not depend on where the glyphs fall.
  for (int x = 14; x <= 85; ++x)
    for (int y = 14; y <= 35; ++y) {
      plat::Rgb c = at(s, x, y);
      brightest = std::max(brightest, c.r + c.g + c.b);
    }
  // The channel sum can reach 765; over 600 means an average above 200 a channel, far from a dark
  // blue face.
  EXPECT_GT(brightest, 3 * 200);
}

}  // namespace
