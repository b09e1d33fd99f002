// Drawing and measuring rich text on 96-dpi bitmaps: where the segments
// start (told by the context's text observer), the sizes of the box, and the
// ink of turned text against the turned box.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/geometry.h"
#include "platform/surface.h"
#include "richtext/lunevo_api.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "testing/rich_text_formats.h"

namespace {

using Align = CRichTextStr::EAlignment;
using Script = CRichTextCharFormat::EScriptType;

// The canvas is square, so text turned about its centre at (240, 240) has 240 pixels of room in
// each direction, whatever the quarter turn.
constexpr int kDrawWidth = 480, kDrawHeight = 480;
// Must stay the same colour as the fills in the constructor and in clear(). A pixel that differs
// from it at all counts as ink, the pale edge of a smoothed glyph included.
const plat::Rgb kDrawPaper{255, 255, 255};

// One straight segment as the context drew it.
struct DrawnSegment {
  std::string text;
  int x = 0;
  int baseline = 0;
  int width = 0;
  // Compares all four members, so one EXPECT_EQ on two vectors checks the number, the order, the
  // text and the place of the segments together.
  friend bool operator==(const DrawnSegment&, const DrawnSegment&) = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print segments when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const DrawnSegment& s) {
  return os << '"' << s.text << "\" at (" << s.x << ", " << s.baseline << ") width " << s.width;
}

// A size as a pair, which failures print readably.
std::pair<int, int> drawSize(const SIZE& s) { return {s.cx, s.cy}; }

// Keeps the segments in the order in which the context reports them. The context is given a plain
// pointer to it, so the tests set the observer back to null before the recorder goes out of scope.
class DrawnSegments : public plat::TextObserver {
 public:
  void textDrawn(int x, int baseline, int width, const plat::Font&, std::string_view text) override {
    // The characters are copied into a string, so the record does not depend on how long the
    // viewed text lives.
    segments.push_back({std::string(text), x, baseline, width});
  }
  std::vector<DrawnSegment> segments;
};

// A white 96-dpi bitmap drawn on with transparent text.
class DrawBitmapTest : public ::testing::Test {
 protected:
  // Runs once, before the first fixture of the suite is built. The tests expect exact pixel
  // numbers, which hold for one set of fonts only.
  static void SetUpTestSuite() { plat::pinFontConfiguration(); }

  DrawBitmapTest() {
    // With a transparent background the gaps between the strokes stay as they were, and what
    // differs from the paper is the glyphs themselves.
    dc.setBackgroundMode(plat::BackgroundMode::Transparent);
    dc.fillRect(surface.bounds(), plat::Brush::solid(plat::Color::rgb(255, 255, 255)));
  }

  // The smallest rectangle holding every pixel that is not paper.
  plat::Rect inkBox() const {
    // Starts inside out, so the first ink pixel replaces all four edges. Right and bottom are
    // exclusive: a single pixel at (5, 7) gives {5, 7, 6, 8}. Without ink the box stays inside
    // out, which the tests read through empty().
    plat::Rect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    forEachInk([&](int x, int y) {
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    });
    return box;
  }
  template <class F>
  void forEachInk(F&& f) const {
    for (int y = 0; y < surface.height(); ++y)
      for (int x = 0; x < surface.width(); ++x)
        if (!(surface.pixel(x, y, plat::defaultPalette()) == kDrawPaper)) f(x, y);
  }
  // Needed between two drawings in one test, as the surface keeps its pixels and old ink would be
  // counted with the new.
  void clear() { dc.fillRect(surface.bounds(), plat::Brush::solid(plat::Color::rgb(255, 255, 255))); }

  // Declared before the context, which takes its address: members are built in this order and
  // destroyed in reverse, so the surface outlives the context.
  plat::Surface surface{plat::PixelFormat::Rgb32, kDrawWidth, kDrawHeight};
  plat::DeviceContext dc{&surface};
};

TEST_F(DrawBitmapTest, OneArialLineStartsInsideItsMarginsOnItsBaseline) {
  const CRichTextCharFormat arial;  // Arial 12 points, 16 pixels here
  // Ascent 15 and descent 4 are what the plain numbers below rest on. The test stops here if the
  // font measures otherwise, instead of failing later with puzzling positions.
  ASSERT_EQ(arial.MaxCharHeight(&dc), std::make_pair(15, 4)) << "the fixture's Arial";
  const CRichTextStr label("Gel 42", arial);
  DrawnSegments seen;
  dc.setTextObserver(&seen);
  label.Draw(&dc, POINT{40, 60});
  dc.setTextObserver(nullptr);

  ASSERT_EQ(seen.segments.size(), 1u);
  const DrawnSegment& s = seen.segments[0];
  EXPECT_EQ(s.text, "Gel 42");
  // Margins of 96 / 32 pixels.
  EXPECT_EQ(s.x, 40 + 3);
  // The baseline lies the top margin and the ascent below the origin: 3 + 15 = 18.
  EXPECT_EQ(s.baseline, 60 + 18);
  EXPECT_GT(s.width, 0);
  // The box adds a margin of 3 on each side: the width grows by 6, and the height is 3 + 15 + 4 +
  // 3 = 25.
  const std::pair<int, int> box{s.width + 6, 25};
  EXPECT_EQ(drawSize(label.GetDrawingDimensions(&dc)), box);
  // Without a context it measures as on a 96-dpi bitmap.
  EXPECT_EQ(drawSize(label.GetDrawingDimensions(nullptr)), box);
  // The context is as it was, but for the colour of the last run.
  EXPECT_EQ(dc.textAlign(), plat::TextAlign::Top);
  EXPECT_EQ(dc.font(), nullptr);
  EXPECT_FALSE(dc.clip().has_value());
  EXPECT_EQ(dc.textColor(), plat::Color::rgb(255, 0, 0));
}

// Three lines of four formats, bold, italic and scripts among them.
CRichTextStr drawInkLabel(uint16_t angle) {
  CRichTextStr label("Spot 1732\n", gvtest::richTextFormat("Arial", 12, true), angle);
  label.Append("pI 6.4", gvtest::richTextFormat("Times New Roman", 10, false, true));
  label.Append("2", gvtest::richTextFormat("Times New Roman", 10, false, true, Script::Superscript));
  // The line feed opens this run instead of ending the one before, so the break belongs to the
  // larger Courier format. The tab puts a gap inside the last line.
  label.Append("\nMr\t45 kDa", gvtest::richTextFormat("Courier New", 14, false, false, Script::Subscript));
  return label;
}

// Whether the pixel's centre lies inside (or on) the convex polygon.
bool drawInsideCorners(const POINT (&corners)[4], int x, int y) {
  // Testing the centre of the pixel keeps a pixel that merely touches an edge from being judged by
  // its top-left corner.
  const double px = x + 0.5, py = y + 0.5;
  // Zero means that no edge has decided yet. The first one that does sets the side, so the corners
  // may run either way round.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const POINT& a = corners[i];
    const POINT& b = corners[(i + 1) % 4];
    // The sign of the cross product tells on which side of the edge a-b the point lies. For the
    // square (0,0), (10,0), (10,10), (0,10), pixel (2, 3) gives 35, 75, 65 and 25, all on one
    // side. Pixel (12, 3) gives -25 at the second edge and is outside.
    const double cross = double(b.x - a.x) * (py - a.y) - double(b.y - a.y) * (px - a.x);
    // A point in line with the edge takes neither side, and the other edges decide.
    if (cross == 0) continue;
    const int side = cross > 0 ? 1 : -1;
    if (sign != 0 && side != sign) return false;
    sign = side;
  }
  return true;
}

// The box of angle 0, relative to the origin, turned counter-clockwise (as
// seen) by quarter turns: (x, y) goes to (y, -x).
plat::Rect drawTurned(const plat::Rect& r, int quarters) {
  plat::Rect t = r;
  // The negated right edge becomes the top and the negated left edge the bottom, so the result
  // stays in order. One turn takes {0, 0, 100, 25} to {0, -100, 25, 0}, and a second takes that to
  // {-100, -25, 0, 0}.
  for (int q = 0; q < quarters; ++q) t = {t.top, -t.right, t.bottom, -t.left};
  return t;
}

TEST_F(DrawBitmapTest, InkOfTurnedTextLiesInsideItsCornersAndTurnsWithIt) {
  const POINT origin{kDrawWidth / 2, kDrawHeight / 2};
  plat::Rect straight;
  // Angles are in tenths of a degree. Zero must come first, because its ink box is the measure for
  // the quarter turns after it.
  for (uint16_t angle : {0, 900, 1800, 2700, 450}) {
    SCOPED_TRACE(testing::Message() << "angle " << angle);
    clear();
    const CRichTextStr label = drawInkLabel(angle);
    label.Draw(&dc, origin);
    POINT corners[4];
    label.GetDrawingVertices(&dc, origin, corners);
    int ink = 0, outside = 0;
    forEachInk([&](int x, int y) {
      ++ink;
      if (!drawInsideCorners(corners, x, y)) ++outside;
    });
    // Without a fair amount of ink, the check that none lies outside would pass on a blank bitmap.
    EXPECT_GT(ink, 200);
    EXPECT_EQ(outside, 0);
    const plat::Rect box = inkBox().offset(-origin.x, -origin.y);
    if (angle == 0) straight = box;
    // At 45 degrees the box is not parallel to the axes, so it has no counterpart among the turned
    // rectangles. For it the test of the corners is enough.
    if (angle % 900 != 0) continue;
    // Quarter turns of a W x H box: top-left, top-right, bottom-right,
    // bottom-left about the origin.
    const SIZE size = label.GetDrawingDimensions(&dc);
    const int w = size.cx, h = size.cy;
    // One row for each quarter turn, picked by angle / 900. Each follows from the row before by
    // (x, y) to (y, -x): the top-right corner goes from (w, 0) to (0, -w), then (-w, 0), then (0,
    // w).
    const std::vector<std::vector<std::pair<int, int>>> turnedCorners = {
        {{0, 0}, {w, 0}, {w, h}, {0, h}},
        {{0, 0}, {0, -w}, {h, -w}, {h, 0}},
        {{0, 0}, {-w, 0}, {-w, -h}, {0, -h}},
        {{0, 0}, {0, w}, {-h, w}, {-h, 0}}};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(std::make_pair(corners[i].x - origin.x, corners[i].y - origin.y), turnedCorners[angle / 900][i])
          << "corner " << i;
    const plat::Rect want = drawTurned(straight, angle / 900);
    // One pixel of play, since turned glyphs need not fill exactly the pixels that the straight
    // ones do.
    EXPECT_NEAR(box.left, want.left, 1);
    EXPECT_NEAR(box.top, want.top, 1);
    EXPECT_NEAR(box.right, want.right, 1);
    EXPECT_NEAR(box.bottom, want.bottom, 1);
  }
}

struct DrawLayoutCase {
  const char* name;
  std::vector<std::pair<std::string, CRichTextCharFormat>> runs;
  Align align;
  // Positions include the margins; the test adds the origin before it compares.
  std::vector<DrawnSegment> drawn;  // relative to the origin
  SIZE size;
};

TEST_F(DrawBitmapTest, TabsLineBreaksAndAlignmentPlaceTheSegments) {
  // Arial 12 points is 16 pixels here; the advances below are Liberation
  // Sans' at that size. Margins 3, tab stops every 48.
  const CRichTextCharFormat arial;
  const auto [a, d] = arial.MaxCharHeight(&dc);
  // With the pinned Arial this is 15 + 4 = 19.
  const int line = a + d;  // from one baseline to the next
  const CRichTextCharFormat superscript = gvtest::richTextFormat("Arial", 12, false, false, Script::Superscript);
  const CRichTextCharFormat small = gvtest::richTextFormat("Arial", 8);
  std::unique_ptr<plat::Font> font, smallFont;
  ASSERT_TRUE(arial.CreateTextFont(font, &dc, 0));
  ASSERT_TRUE(small.CreateTextFont(smallFont, &dc, 0));
  // Four W and four T make 4 * 15 + 4 * 10 = 100, four W make 60. The alignment cases build on
  // these: the shorter line is moved by 40 / 2 = 20 when centred and by 40 when right-aligned.
  for (auto [text, width] : {std::pair<const char*, int>{"a", 9}, {"ab", 18}, {"cd", 17}, {"W", 15}, {"T", 10}})
    ASSERT_EQ(font->extent(text).width, width) << "the fixture's advance of " << text;
  // The small run must be lower than Arial 12 both above and below the baseline. Then a mixed line
  // keeps the height of the larger run, and the cases can expect plain multiples of line.
  ASSERT_LT(small.MaxCharHeight(&dc).first, a);
  ASSERT_LT(small.MaxCharHeight(&dc).second, d);
  const int smallW = smallFont->extent("W").width, smallCd = smallFont->extent("cd").width;
  const CRichTextCharFormat large = gvtest::richTextFormat("Arial", 24);
  std::unique_ptr<plat::Font> largeFont;
  ASSERT_TRUE(large.CreateTextFont(largeFont, &dc, 0));
  const auto [la, ld] = large.MaxCharHeight(&dc);
  // If the two descents were equal, a step of ld + la would give the same baseline as d + la, and
  // the last case could not tell which descent was used.
  ASSERT_NE(ld, d);
  const int largeCd = largeFont->extent("cd").width;

  const std::vector<DrawLayoutCase> cases = {
      {"tab after one character goes to the next stop", {{"a\tb", arial}}, Align::Left,
       {{"a", 3, a + 3, 9}, {"b", 3 + 48, a + 3, 9}}, {48 + 9 + 6, line + 6}},
      {"tab on a stop goes a whole stop", {{"\tb", arial}}, Align::Left, {{"b", 3 + 48, a + 3, 9}}, {48 + 9 + 6, line + 6}},
      {"carriage return and line feed break once", {{"ab\r\ncd", arial}}, Align::Left,
       {{"ab", 3, a + 3, 18}, {"cd", 3, a + 3 + line, 17}}, {18 + 6, 2 * line + 6}},
      {"a lone carriage return draws nothing and stays on the line", {{"ab\rcd", arial}}, Align::Left,
       {{"ab", 3, a + 3, 18}, {"cd", 3 + 18, a + 3, 17}}, {18 + 17 + 6, line + 6}},
      {"an empty line counts its height", {{"ab\n\ncd", arial}}, Align::Left,
       {{"ab", 3, a + 3, 18}, {"cd", 3, a + 3 + 2 * line, 17}}, {18 + 6, 3 * line + 6}},
      {"centred lines of 100 and 60", {{"WWWWTTTT\nWWWW", arial}}, Align::Centre,
       {{"WWWWTTTT", 3, a + 3, 100}, {"WWWW", 3 + 20, a + 3 + line, 60}}, {100 + 6, 2 * line + 6}},
      {"right-aligned lines of 100 and 60", {{"WWWWTTTT\nWWWW", arial}}, Align::Right,
       {{"WWWWTTTT", 3, a + 3, 100}, {"WWWW", 3 + 40, a + 3 + line, 60}}, {100 + 6, 2 * line + 6}},
      {"a superscript raises its segment and its line's ascent", {{"ab", arial}, {"cd", superscript}},
       Align::Left, {{"ab", 3, a + 5 + 3, 18}, {"cd", 3 + 18, a + 3, 17}}, {18 + 17 + 6, line + 5 + 6}},
      {"a run on both sides of a line feed counts in both lines", {{"ab\ncd", arial}, {"W", small}},
       Align::Left, {{"ab", 3, a + 3, 18}, {"cd", 3, a + 3 + line, 17}, {"W", 3 + 17, a + 3 + line, smallW}},
       {17 + smallW + 6, 2 * line + 6}},
      {"a run that ends at the line feed still counts for the next line", {{"ab", arial}, {"\ncd", small}},
       Align::Left, {{"ab", 3, a + 3, 18}, {"cd", 3, a + 3 + line, smallCd}}, {18 + 6, 2 * line + 6}},
      {"a line's baseline lies its ascent below the last line's descent", {{"ab\n", arial}, {"cd", large}},
       Align::Left, {{"ab", 3, a + 3, 18}, {"cd", 3, a + 3 + d + la, largeCd}},
       {largeCd + 6, line + la + ld + 6}},
  };
  const POINT origin{30, 50};
  for (const DrawLayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRichTextStr label;
    for (const auto& [text, format] : c.runs) label.Append(text, format);
    label.SetTextAlignment(c.align);
    DrawnSegments seen;
    dc.setTextObserver(&seen);
    label.Draw(&dc, origin);
    dc.setTextObserver(nullptr);
    std::vector<DrawnSegment> want = c.drawn;
    // Moves the expected places to the origin: "b" of the first case, at (51, 18), is expected at
    // (81, 68).
    for (DrawnSegment& s : want) {
      s.x += origin.x;
      s.baseline += origin.y;
    }
    EXPECT_EQ(seen.segments, want);
    EXPECT_EQ(drawSize(label.GetDrawingDimensions(&dc)), drawSize(c.size));
  }
}

TEST_F(DrawBitmapTest, EmptyTextMeasuresNothingAndDrawsNothing) {
  const CRichTextStr label("", CRichTextCharFormat(), 450);
  // Empty text has no margins either, else the size would be 6 by 6 or more.
  EXPECT_EQ(drawSize(label.GetDrawingDimensions(&dc)), std::make_pair(0, 0));
  const POINT origin{17, 23};
  POINT corners[4];
  label.GetDrawingVertices(&dc, origin, corners);
  // With no width and no height the four corners fall together on the origin, even at an angle of
  // 45 degrees.
  for (const POINT& p : corners) EXPECT_EQ(p, origin);
  label.Draw(&dc, origin);
  EXPECT_TRUE(inkBox().empty());
}

TEST_F(DrawBitmapTest, ClipRectangleHoldsEveryInkAndIsTakenBackAfter) {
  const CRichTextStr label = drawInkLabel(0);
  const SIZE size = label.GetDrawingDimensions(&dc);
  // The upper half of the box: the first line and part of the second.
  const RECT half{100, 100, 100 + size.cx, 100 + size.cy / 2};
  label.Draw(&dc, half);
  const plat::Rect box = inkBox();
  // Has to be checked first: the inside-out box of a blank bitmap would pass the four comparisons
  // that follow.
  EXPECT_FALSE(box.empty());
  EXPECT_GE(box.left, half.left);
  EXPECT_GE(box.top, half.top);
  EXPECT_LE(box.right, half.right);
  EXPECT_LE(box.bottom, half.bottom);
  EXPECT_FALSE(dc.clip().has_value());
  // An empty rectangle clips nothing.
  clear();
  // The same corner as before but an all-zero rectangle. Taken literally it would hide the whole
  // text; ink below the former lower edge shows that it did not clip.
  label.Draw(&dc, POINT{half.left, half.top}, RECT{});
  EXPECT_GT(inkBox().bottom, half.bottom);
}

}  // namespace
