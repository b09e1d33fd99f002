/*
 * Draws text on small off-screen canvases and checks where the pixels land, then checks the
 * measuring, token and wrapping calls by their returned values. Drawing tests share one cycle:
 * prepare a blank canvas, draw, take the bounds of everything that isn't white, and compare them
 * with numbers from the font metrics. Horizontal limits mostly come from the measuring calls, so
 * drawing and measuring are held to agree with each other. Font-dependent sizes are computed at
 * run time, with small tolerances where glyph edges matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/font.h"
#include "testing/window_test_util.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"

using wtest::Canvas;

namespace {

// Must match the colour prepare() clears to, because every pixel that differs from it counts as
// ink.
const plat::Rgb kWhite{255, 255, 255};

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::resetColors();
    wtest::ensureFonts();
  }
  // Clears the whole picture, so calling it again between two drawings keeps the first one's ink
  // out of the second measurement. It sets only colour and font; a clip, background or view stays
  // the business of the test that sets it.
  static void prepare(Canvas& cv, int font = LARGE_SANS_FONT) {
    vgi_clear(cv.g, TAG_FIXED_WHITE);
    vgi_set_color(cv.g, TAG_FIXED_BLACK);
    vgi_select_font(cv.g, font, 0);
  }
};

TEST_F(Text, DrawnAtTheBaselineWithYUp) {
  Canvas cv(80, 40);
  prepare(cv);
  vgi_text(cv.g, 10, 12, "HH");
  Imgbox ink;
  ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
  // Capital letters stand on the baseline: their lowest row is the one
  // just above it, as the device draws them.
  EXPECT_EQ(ink.first.y, 13);
  // With the lowest row at 13, a last row of 21 or more means capitals at least 9 rows tall.
  EXPECT_GE(ink.last.y, 12 + 9);
  EXPECT_LE(ink.last.y, 12 + cv.g->font.ascent);
  EXPECT_GE(ink.first.x, 10);
  EXPECT_LE(ink.first.x, 12);
  EXPECT_LE(ink.last.x, 10 + vgi_text_width(cv.g, "HH"));
  // Letters with descenders reach below it.
  prepare(cv);
  // The canvas was cleared just before; ink left from "HH" would widen these bounds.
  vgi_text(cv.g, 10, 12, "gp");
  ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
  EXPECT_LT(ink.first.y, 12);
  EXPECT_GE(ink.first.y, 12 - cv.g->font.descent);
  EXPECT_EQ(vgi_text(cv.g, 0, 0, ""), 0);
}

TEST_F(Text, PlacementForms) {
  Canvas cv(120, 30);
  const char* text = "Gel 42";
  int w = 0;
  {
    prepare(cv);
    // Measured before the table below is built, since the left and right rows derive their
    // expected centres from w.
    w = vgi_text_width(cv.g, text);
    ASSERT_GT(w, 20);
    vgi_text_centered(cv.g, 60, 10, text);
    Imgbox ink;
    ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
    EXPECT_NEAR((ink.first.x + ink.last.x) / 2.0, 60, 2.5);
  }
  struct Case {
    const char* name;
    int align;
    // The box runs from x 10 to 100, so centred text has its middle at (10 + 100) / 2 = 55, while
    // left and right text lie half a width in from their edge.
    double expectedCentre;  // of the ink, in x
  } cases[] = {{"left", -1, 10 + w / 2.0}, {"centre", 0, 55}, {"right", 1, 100 - w / 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(cv);
    vgi_text_clipped(cv.g, 10, 10, 100, text, c.align);
    Imgbox ink;
    ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
    EXPECT_NEAR((ink.first.x + ink.last.x) / 2.0, c.expectedCentre, 2.5);
  }
  // A text wider than the box keeps only the characters that fit, centred.
  prepare(cv);
  const char* longText = "abcdefghijklmnopqrstuvwxyz";
  int fit = 0;
  vgi_text_fit(cv.g, 40, longText, &fit);
  ASSERT_GT(fit, 0);
  // Fewer than 26 characters must fit, or the clipped drawing below would not exercise the cut.
  ASSERT_LT(fit, 26);
  std::string part(longText, fit);
  int pw = vgi_text_width(cv.g, part.c_str());
  EXPECT_LE(pw, 40);
  vgi_text_clipped(cv.g, 30, 10, 70, longText, 0);
  Imgbox ink;
  ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
  EXPECT_GE(ink.first.x, 30);
  EXPECT_LE(ink.last.x, 70);
  // Centring in the box 30 to 70 starts the text at 30 + (40 - pw) / 2, which is (100 - pw) / 2.
  // With pw = 36 that is column 32.
  EXPECT_NEAR(ink.first.x, (100 - pw) / 2, 2);
}

TEST_F(Text, DecimalAlignment) {
  Canvas cv(120, 40);
  prepare(cv, MEDIUM_FIXED_FONT);
  int digit = vgi_text_width(cv.g, "1");
  // In a fixed font the points of both numbers fall in one column.
  vgi_text_decimal(cv.g, 60, 5, "123.5");
  vgi_text_decimal(cv.g, 60, 20, "7.25");
  Imgbox top{}, bottom{};
  ASSERT_TRUE(cv.bounds({0, 0, 0}, &top));
  // 200 lies outside the 120-pixel canvas, so a band without ink fails the comparisons below. The
  // bands, rows 0 to 14 and 18 to 39, keep the two numbers apart.
  int lowestRowLeft = 200, upperRowLeft = 200;
  for (int x = 0; x < 120; ++x)
    for (int y = 0; y < 15; ++y)
      if (cv.at(x, y) != kWhite) lowestRowLeft = std::min(lowestRowLeft, x);
  for (int x = 0; x < 120; ++x)
    for (int y = 18; y < 40; ++y)
      if (cv.at(x, y) != kWhite) upperRowLeft = std::min(upperRowLeft, x);
  // Three digits stand before the point in "123.5" and one in "7.25", so the left edges lie three
  // and one digit widths before column 60.
  EXPECT_NEAR(lowestRowLeft, 60 - 3 * digit, 2);
  EXPECT_NEAR(upperRowLeft, 60 - digit, 2);
  (void)bottom;
  // Without the character the whole text ends at x.
  prepare(cv, MEDIUM_FIXED_FONT);
  vgi_text_decimal(cv.g, 60, 5, "42");
  Imgbox ink;
  ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
  EXPECT_LE(ink.last.x, 60);
  EXPECT_GE(ink.last.x, 60 - digit);
  // A text longer than any scratch buffer is measured whole.
  std::string huge(3000, '9');
  huge += ".5";
  prepare(cv, MEDIUM_FIXED_FONT);
  vgi_text_decimal(cv.g, 60, 5, huge.c_str());
  ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
  EXPECT_LE(ink.first.x, 63);
}

TEST_F(Text, ClipAndColourApplyToText) {
  Canvas cv(80, 30);
  prepare(cv);
  vgi_set_color(cv.g, TAG_SATUR_RED);
  // Both corners are inclusive, and the text is long enough to cross both sides of this strip.
  Imgbox clip{{20, 0}, {30, 29}};
  vgi_set_clip(cv.g, &clip);
  vgi_text(cv.g, 2, 8, "MMMMMMMM");
  Imgbox ink;
  ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
  EXPECT_GE(ink.first.x, 20);
  EXPECT_LE(ink.last.x, 30);
  EXPECT_GT(cv.count({255, 0, 0}), 0);
  // Opaque text fills its cell with the background colour.
  vgi_set_clip(cv.g, nullptr);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  vgi_set_background(cv.g, TAG_SATUR_GREEN);
  vgi_set_font(cv.g, LARGE_SANS_FONT, GFX_FONT_OPAQUE, 0);
  vgi_text(cv.g, 5, 10, "ab");
  Imgbox cell;
  ASSERT_TRUE(cv.bounds({0, 255, 0}, &cell));
  EXPECT_EQ(cell.first.x, 5);
  // Bounds are inclusive, so a cell starting at 5 and w pixels wide ends at 5 + w - 1.
  EXPECT_EQ(cell.last.x, 5 + vgi_text_width(cv.g, "ab") - 1);
  EXPECT_EQ(cell.last.y - cell.first.y + 1, cv.g->font.height);
  EXPECT_EQ(cell.last.y, 10 + cv.g->font.ascent);
}

TEST_F(Text, MeasuringOnAVgcAndByNumber) {
  Canvas cv(10, 10);
  prepare(cv, MEDIUM_SANS_FONT);
  // fit starts at -1 so that the zero expected for an empty text has to be written by the call.
  int w = 0, h = 0, fit = -1;
  vgi_text_extent(cv.g, 100, &w, &h, "", &fit);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(fit, 0);
  vgi_text_extent(cv.g, 100000, &w, &h, "Spots", &fit);
  EXPECT_EQ(fit, 5);
  EXPECT_EQ(w, int(gfx_text_width(MEDIUM_SANS_FONT, "Spots")));
  EXPECT_EQ(h, gfx_font_height(MEDIUM_SANS_FONT));
  EXPECT_EQ(vgi_text_width(cv.g, nullptr), 0);
  EXPECT_EQ(gfx_text_width(MEDIUM_SANS_FONT, nullptr), 0);
  // 99 is no valid font number: the width falls back to 0 and the height to 16.
  EXPECT_EQ(gfx_text_width(99, "x"), 0);
  EXPECT_EQ(gfx_font_height(99), 16);
  int dw = 0, dh = 0;
  vgi_digit_size(&dw, &dh, MEDIUM_SANS_FONT);
  EXPECT_EQ(dw, int(gfx_text_width(MEDIUM_SANS_FONT, "8")));
  EXPECT_EQ(dh, gfx_font_height(MEDIUM_SANS_FONT));
  // w still holds the pixel width of "Spots"; this test sets no view, so world and pixel widths
  // agree.
  EXPECT_DOUBLE_EQ(vgi_world_text_width(cv.g, "Spots"), w);
}

TEST_F(Text, BlockExtent) {
  const int f = MEDIUM_SANS_FONT;
  int fh = gfx_font_height(f);
  struct Case {
    const char* text;
    double spacing;
    // The line pitch is rounded before it is multiplied by the line count. With fh = 15 and
    // spacing 1.5, 22.5 becomes 23, so two lines give 46, not 45. Spacing 25 is held to 10.
    int lines, longest, height;
  } cases[] = {
      {"ab\ncd\nefgh", 1, 3, 5, 3 * fh},           // the last line counts one more
      {"abcd\r\nx\n\ryz", 1, 3, 4, 3 * fh},        // CR LF and LF CR count once
      {"abc\n", 1, 1, 3, fh},
      {"one line", 0.3, 1, 9, fh},                 // spacing below 0.5 is 1
      {"a\nb", 25, 2, 2, 2 * int(std::lround(10.0 * fh))},
      {"a\nb", 1.5, 2, 2, 2 * int(std::lround(1.5 * fh))},
      {"  \n\t ", 1, 0, 0, 0},
      {"", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Zero is a valid answer for the blank texts, so -1 exposes an output that was left unwritten.
    int h = -1, w = -1, lines = -1, longest = -1;
    vgi_text_block_extent(f, c.spacing, c.text, &h, &w, &lines, &longest);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(longest, c.longest);
    EXPECT_EQ(h, c.height);
  }
  int h, w;
  vgi_text_block_extent(f, 1, "i\nWWWW\nii", &h, &w, nullptr, nullptr);
  // The width is that of the widest line in pixels, here the middle one. The two counts are
  // optional and may be null.
  EXPECT_EQ(w, int(gfx_text_width(f, "WWWW")));
  vgi_text_block_extent(f, 1, nullptr, &h, &w, nullptr, nullptr);
  EXPECT_EQ(h, 0);

  Canvas cv(10, 10);
  prepare(cv, f);
  int lines = 0, longest = 0;
  vgi_text_block_size(cv.g, 1, "ab\ncd\nefgh", &h, &w, &lines, &longest);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(longest, 5);
  EXPECT_EQ(h, 3 * fh);
}

TEST_F(Text, Tokens) {
  struct Case {
    const char* source;
    int room;
    const char* token;
    int kind;
    // Counts the bytes consumed, including skipped blanks: "  word rest" gives 2 + 4 = 6. A single
    // newline is just a blank, but two make a paragraph token. Room includes the terminator, so
    // room 4 yields "abc" and leaves "defgh" for the next call.
    size_t advance;
  } cases[] = {
      {"  word rest", 64, "word", VGI_TOKEN_WORD, 6},
      {"end. next", 64, "end.", VGI_TOKEN_SENTENCE, 4},
      {"\n\nnext", 64, "\n", VGI_TOKEN_PARAGRAPH, 2},
      {" \n next", 64, "next", VGI_TOKEN_WORD, 7},
      {"   ", 64, "", VGI_TOKEN_END, 3},
      {"abcdefgh", 4, "abc", VGI_TOKEN_WORD, 3},
      {"\xe9t\xe9 x", 64, "\xe9t\xe9", VGI_TOKEN_WORD, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    char buf[64];
    int kind = 0;
    const char* next = vgi_next_token(c.source, buf, c.room, &kind);
    EXPECT_STREQ(buf, c.token);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(size_t(next - c.source), c.advance);
  }
}

// The buffer is prefilled with a non-zero byte, so the result ends in the right place only if
// vgi_wrap_text writes its own terminator.
std::string wrap(const char* source, double width, int room = 512) {
  std::string out(room, '\x7f');
  vgi_wrap_request r{out.data(), room, source, MEDIUM_SANS_FONT, 0, 0, width};
  vgi_wrap_text(&r);
  return std::string(out.c_str());
}

TEST_F(Text, WordWrap) {
  double word = gfx_text_width(MEDIUM_SANS_FONT, "word");
  double space = gfx_text_width(MEDIUM_SANS_FONT, " ");
  // Room for two words and their spaces on a line, not three.
  double width = 3 * word + 2 * space - 1;
  // The width is one short of three words with two spaces: for a word of 30 and a space of 4, 97
  // against the 98 needed. The last line gets its newline too.
  EXPECT_EQ(wrap("word word word word", width), "word word\nword word\n");
  // A sentence end is followed by two spaces in the output, whatever the source had.
  EXPECT_EQ(wrap("word. word", 1000), "word.  word\n");
  EXPECT_EQ(wrap("word\n\nword", 1000), "word\n\nword\n");
  // Further newlines collapse into the same single blank line.
  EXPECT_EQ(wrap("word\n\n\nword", 1000), "word\n\nword\n");
  EXPECT_EQ(wrap("word\n\n", 1000), "word\n\n");
  // A word too wide is never cut; it starts a line of its own.
  EXPECT_EQ(wrap("extraordinarily x", word), "\nextraordinarily\nx\n");
  EXPECT_EQ(wrap("", 100), "\n");
  // The destination never overflows its room and stays terminated.
  std::string small = wrap("word word word word", 1000, 8);
  // Seven characters and the terminator fill the room of 8, even though that cuts a word.
  EXPECT_EQ(small, "word wo");
}

TEST_F(Text, WorldTextAndBeep) {
  Canvas cv(60, 30);
  prepare(cv);
  crd_system w{};
  w.size_x = w.size_y = 2;  // two world units per pixel
  vgi_set_view(cv.g, nullptr, &w);
  vgi_world_text(cv.g, 20, 20, "I");  // pixel (10, 10)
  Imgbox ink;
  ASSERT_TRUE(wtest::inkBounds(cv, kWhite, &ink));
  // The baseline is pixel row 10 and the lowest ink lies one row above it, as in the unscaled
  // case.
  EXPECT_EQ(ink.first.y, 11);
  EXPECT_NEAR(ink.first.x, 11, 2);
  EXPECT_EQ(vgi_world_text(cv.g, 1, 1, nullptr), 0);
  // Heights scale back to world units, so each pixel counts as two.
  EXPECT_DOUBLE_EQ(vgi_world_text_height(cv.g, "I"), 2.0 * vgi_text_height(cv.g, "I"));
}

}  // namespace
