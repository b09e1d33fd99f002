// Pixel-exact drawing rules, each case drawn on both pixel formats.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/device_context.h"

using namespace plat;

namespace {

const Rgb kWhite{255, 255, 255}, kRed{200, 0, 0}, kGreen{0, 160, 0}, kBlue{0, 0, 220};

// The numbers matter: draw selects its colours by these entries, and the blit tests write 2, 3 and
// 4 as raw pixels.
Palette testPalette() {
  Palette p;
  p[1] = kWhite;
  p[2] = kRed;
  p[3] = kGreen;
  p[4] = kBlue;
  p.changed();
  return p;
}

// Pen '#', brush 'o', background colour 'b', untouched '.'.
std::string render(const Surface& s, const Palette& pal) {
  std::string out;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      Rgb c = s.pixel(x, y, pal);
      // Any other colour becomes '?', which no expected picture contains, so a wrong colour fails
      // as surely as a wrong position.
      out += c == kWhite ? '.' : c == kRed ? '#' : c == kGreen ? 'o' : c == kBlue ? 'b' : '?';
    }
    out += '\n';
  }
  return out;
}

using Drawing = std::function<void(DeviceContext&)>;

// Draws on a fresh white surface of the given format with the pen red and
// the brush green; colours are palette entries on Index8 and RGB otherwise.
std::string draw(PixelFormat f, int w, int h, const Drawing& fn) {
  Palette pal = testPalette();
  Surface s(f, w, h);
  DeviceContext dc(&s, &pal);
  bool idx = f == PixelFormat::Index8;
  // On Index8 the default colours name entries directly; the cases that call red() or green() pass
  // RGB on both formats and so also cover matching a colour to an entry.
  auto col = [&](uint8_t i, Rgb c) { return idx ? Color::paletteIndex(i) : Color::rgb(c.r, c.g, c.b); };
  // Painted before the case runs, so '.' means the drawing left the pixel alone.
  dc.fillRect(s.bounds(), Brush::solid(col(1, kWhite)));
  dc.selectPen({PenStyle::Solid, 1, col(2, kRed)});
  dc.selectBrush(Brush::solid(col(3, kGreen)));
  // Blue shows up only where a pattern's gaps are painted, which tells an opaque background from a
  // transparent one.
  dc.setBackgroundColor(col(4, kBlue));
  fn(dc);
  return render(s, pal);
}

Color red() { return Color::rgb(200, 0, 0); }
Color green() { return Color::rgb(0, 160, 0); }

// expected holds h rows of w characters, each ended by a newline, in the form render produces.
struct Case {
  const char* name;
  int w, h;
  Drawing fn;
  const char* expected;
};

// Unless a case selects something else, it starts with a solid red one-pixel pen and a solid green
// brush.
const Case kCases[] = {
    {"horizontal line leaves out its end", 8, 3, [](DeviceContext& dc) { dc.line(1, 1, 6, 1); },
     "........\n"
     ".#####..\n"
     "........\n"},
    {"reversed line starts at its first point", 8, 3, [](DeviceContext& dc) { dc.line(6, 1, 1, 1); },
     "........\n"
     "..#####.\n"
     "........\n"},
    {"vertical line", 3, 6, [](DeviceContext& dc) { dc.line(1, 0, 1, 4); },
     ".#.\n"
     ".#.\n"
     ".#.\n"
     ".#.\n"
     "...\n"
     "...\n"},
    {"diagonal line", 5, 5, [](DeviceContext& dc) { dc.line(0, 0, 4, 4); },
     "#....\n"
     ".#...\n"
     "..#..\n"
     "...#.\n"
     ".....\n"},
    {"shallow line steps once; the tie stays on the first row", 9, 3,
     [](DeviceContext& dc) { dc.line(0, 0, 8, 1); },
     "#####....\n"
     ".....###.\n"
     ".........\n"},
    {"polyline leaves out only its last point", 6, 4,
     [](DeviceContext& dc) {
       // The first segment covers columns 0 to 3 and the second starts at the corner (4,0), so the
       // corner is set although the first leaves out its end. Only (4,3) stays empty.
       Point p[] = {{0, 0}, {4, 0}, {4, 3}};
       dc.polyline(p, 3);
     },
     "#####.\n"
     "....#.\n"
     "....#.\n"
     "......\n"},
    {"rectangle excludes its right and bottom edges", 8, 6,
     [](DeviceContext& dc) { dc.rectangle(1, 1, 7, 5); },
     "........\n"
     ".######.\n"
     ".#oooo#.\n"
     ".#oooo#.\n"
     ".######.\n"
     "........\n"},
    {"wide pen lies inside the rectangle", 8, 7,
     [](DeviceContext& dc) {
       // The border takes columns 1, 2, 5 and 6 and the same rows, leaving 3 and 4 in each
       // direction for the brush.
       dc.selectPen({PenStyle::Solid, 2, red()});
       dc.rectangle(1, 1, 7, 7);
     },
     "........\n"
     ".######.\n"
     ".######.\n"
     ".##oo##.\n"
     ".##oo##.\n"
     ".######.\n"
     ".######.\n"},
    {"rectangle without pen fills its box", 6, 4,
     [](DeviceContext& dc) {
       // With no border to inset for, the brush covers the whole box, still without its right
       // column 5 and bottom row 3.
       dc.selectPen({PenStyle::Null, 1, red()});
       dc.rectangle(1, 1, 5, 3);
     },
     "......\n"
     ".oooo.\n"
     ".oooo.\n"
     "......\n"},
    {"ellipse touches each side of its box", 10, 8,
     [](DeviceContext& dc) { dc.ellipse(1, 1, 9, 7); },
     "..........\n"
     "...####...\n"
     "..#oooo#..\n"
     ".#oooooo#.\n"
     ".#oooooo#.\n"
     "..#oooo#..\n"
     "...####...\n"
     "..........\n"},
    {"circle of a hollow brush", 7, 7,
     [](DeviceContext& dc) {
       // The interior must stay '.', so this shows the outline alone, on a box of odd size whose
       // centre falls on a pixel.
       dc.selectBrush(Brush::null());
       dc.ellipse(0, 0, 7, 7);
     },
     "..###..\n"
     ".#...#.\n"
     "#.....#\n"
     "#.....#\n"
     "#.....#\n"
     ".#...#.\n"
     "..###..\n"},
    {"arc from east to north is the upper right quarter", 9, 9,
     [](DeviceContext& dc) { dc.arc(0, 0, 9, 9, {8, 4}, {4, 0}); },
     "....###..\n"
     ".......#.\n"
     "........#\n"
     "........#\n"
     "........#\n"
     ".........\n"
     ".........\n"
     ".........\n"
     ".........\n"},
    {"pie from north to east is three quarters", 9, 9,
     [](DeviceContext& dc) { dc.pie(0, 0, 9, 9, {4, 0}, {8, 4}); },
     "..###....\n"
     ".#oo#....\n"
     "#ooo#....\n"
     "#ooo#....\n"
     "#ooo#####\n"
     "#ooooooo#\n"
     "#ooooooo#\n"
     ".#ooooo#.\n"
     "..#####..\n"},
    {"winding fill fills the centre of a star", 11, 11,
     [](DeviceContext& dc) {
       dc.selectPen({PenStyle::Null, 1, red()});
       // At the centre of row 4 the edges cross at about 0.64, 3.36, 6.64 and 10.29. The
       // directions sum to 1, 2 and 1 in size, all nonzero, so columns 1 to 9 are filled.
       Point p[] = {{5, 0}, {9, 11}, {0, 4}, {11, 4}, {1, 11}};
       dc.polygon(p, 5);
     },
     "...........\n"
     "....oo.....\n"
     "....oo.....\n"
     "....oo.....\n"
     ".ooooooooo.\n"
     "..ooooooo..\n"
     "...oooo....\n"
     "..oooooo...\n"
     "..ooo.oo...\n"
     "..o....o...\n"
     ".o......o..\n"},
    {"alternate fill leaves the centre of a star", 11, 11,
     [](DeviceContext& dc) {
       dc.selectPen({PenStyle::Null, 1, red()});
       dc.setFillMode(FillMode::Alternate);
       // The same points as above. Past the second crossing the count is even, so columns 3 to 6
       // of row 4 stay empty and only 1 to 2 and 7 to 9 are filled.
       Point p[] = {{5, 0}, {9, 11}, {0, 4}, {11, 4}, {1, 11}};
       dc.polygon(p, 5);
     },
     "...........\n"
     "....oo.....\n"
     "....oo.....\n"
     "....oo.....\n"
     ".oo....ooo.\n"
     "..o....oo..\n"
     "...........\n"
     "..oo..oo...\n"
     "..ooo.oo...\n"
     "..o....o...\n"
     ".o......o..\n"},
    {"dashed pen: 18 on, 6 off", 30, 1,
     [](DeviceContext& dc) {
       dc.selectPen({PenStyle::Dash, 1, red()});
       // One period is 24 pixels, so a length of 30 shows the second dash beginning at column 24.
       dc.line(0, 0, 30, 0);
     },
     "##################......######\n"},
    {"dotted pen continues across polyline corners", 8, 3,
     [](DeviceContext& dc) {
       dc.selectPen({PenStyle::Dot, 1, red()});
       // The first segment uses dash positions 0 to 3. The second starts at 4, so its pixels are
       // off, off and, at position 6, on; a restart at the corner would set (4,0) instead.
       Point p[] = {{0, 0}, {4, 0}, {4, 3}};
       dc.polyline(p, 3);
     },
     "###.....\n"
     "........\n"
     "....#...\n"},
    {"dash-dot pen", 24, 1,
     [](DeviceContext& dc) {
       dc.selectPen({PenStyle::DashDot, 1, red()});
       // Exactly one period: 9 on, 6 off, 3 on, 6 off.
       dc.line(0, 0, 24, 0);
     },
     "#########......###......\n"},
    {"pattern brush: clear bits in the background colour", 8, 2,
     [](DeviceContext& dc) {
       // The high bit is the leftmost pixel, so 0xF0 gives four set and four clear, and 0xAA
       // alternates starting with set. No background mode is selected, so this also fixes opaque
       // as the starting mode.
       dc.fillRect({0, 0, 8, 2}, Brush::patterned(green(), {0xF0, 0xAA, 0, 0, 0, 0, 0, 0}));
     },
     "oooobbbb\n"
     "obobobob\n"},
    {"hatch brush, transparent background", 9, 4,
     [](DeviceContext& dc) {
       dc.setBackgroundMode(BackgroundMode::Transparent);
       // The rectangle starts at column 1, but the hatch is aligned to the surface: row 0 is set
       // at column 8, not at the rectangle's corner, and rows 1 to 3 at columns 1 to 3.
       dc.fillRect({1, 0, 9, 4}, Brush::hatch(green(), HatchStyle::BackwardDiagonal));
     },
     "........o\n"
     ".o.......\n"
     "..o......\n"
     "...o.....\n"},
    {"clip rectangle cuts every shape", 8, 6,
     [](DeviceContext& dc) {
       // The clip leaves columns 2 to 5 of rows 2 to 4. The rectangle's border falls outside it,
       // so only its fill and the line on row 3 are seen.
       dc.setClip(Rect{2, 2, 6, 5});
       dc.rectangle(0, 0, 8, 6);
       dc.line(0, 3, 8, 3);
     },
     "........\n"
     "........\n"
     "..oooo..\n"
     "..####..\n"
     "..oooo..\n"
     "........\n"},
    {"wide line reaches past both points by its round ends", 11, 7,
     [](DeviceContext& dc) {
       dc.selectPen({PenStyle::Solid, 5, red()});
       // Half of the width of 5 reaches two pixels past each point, so columns 1 to 9 and rows 1
       // to 5 are touched, with the round ends trimming the corners.
       dc.line(3, 3, 7, 3);
     },
     "...........\n"
     "..#######..\n"
     ".#########.\n"
     ".#########.\n"
     ".#########.\n"
     "..#######..\n"
     "...........\n"},
};

class RasterCases : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(RasterCases, EachCaseDrawsExactlyItsPixels) {
  // Each case gets a new surface and context from draw, so clips, pens and modes don't leak into
  // the next. EXPECT lets the loop go on after a failure, and the trace names the case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(GetParam(), c.w, c.h, c.fn), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, RasterCases,
                         ::testing::Values(PixelFormat::Index8, PixelFormat::Rgb32),
                         [](const auto& info) {
                           return info.param == PixelFormat::Index8 ? "Index8" : "Rgb32";
                         });

TEST(Raster, ShapesOffTheSurfaceAreClipped) {
  // Row 1 is crossed by a line that starts and ends off the surface, the ellipse misses it
  // completely, and the rectangle shows just its corner pixel at (3,2).
  std::string s = draw(PixelFormat::Rgb32, 4, 3, [](DeviceContext& dc) {
    dc.line(-100, 1, 100, 1);
    dc.ellipse(-1000, -1000, -10, -10);
    dc.rectangle(3, 2, 50, 50);
  });
  EXPECT_EQ(s, "....\n####\n...#\n");
}

TEST(Blit, CopiesConvertAndClip) {
  Palette pal = testPalette();
  Surface src(PixelFormat::Index8, 3, 2);
  // Raw values on an Index8 surface are palette entries, so row 0 is red, green, blue and row 1 is
  // white.
  src.setRawPixel(0, 0, 2);
  src.setRawPixel(1, 0, 3);
  src.setRawPixel(2, 0, 4);
  for (int x = 0; x < 3; ++x) src.setRawPixel(x, 1, 1);
  for (PixelFormat f : {PixelFormat::Index8, PixelFormat::Rgb32}) {
    Surface dst(f, 5, 3);
    DeviceContext dc(&dst, &pal);
    dc.fillRect(dst.bounds(), Brush::solid(Color::rgb(255, 255, 255)));
    dc.setClip(Rect{0, 0, 4, 3});
    // The copy would cover columns 2 to 4, but the clip ends before 4, so the blue pixel is lost.
    dc.blit(2, 1, 3, 2, src, 0, 0);
    EXPECT_EQ(render(dst, pal), ".....\n..#o.\n.....\n") << int(f);
    // A source rectangle hanging off the source moves the destination with it.
    dc.setClip(std::nullopt);
    // Column -1 is outside both surfaces; source columns 0 and 1 land on 0 and 1. Row 1 still
    // shows the earlier copy.
    dc.blit(-1, 0, 3, 1, src, -1, 0);
    EXPECT_EQ(render(dst, pal), "#o...\n..#o.\n.....\n") << int(f);
  }
}

TEST(Blit, Rgb32ToIndex8TakesTheNearestEntry) {
  Palette pal = testPalette();
  Surface src(PixelFormat::Rgb32, 1, 1);
  // Not an entry of the palette, but only 10, 10 and 5 away from the red of entry 2.
  src.setRawPixel(0, 0, packRgb({190, 10, 5}));
  Surface dst(PixelFormat::Index8, 1, 1);
  DeviceContext dc(&dst, &pal);
  dc.blit(0, 0, 1, 1, src, 0, 0);
  EXPECT_EQ(dst.rawPixel(0, 0), 2u);
}

TEST(Stretch, NearestPixelBothWays) {
  Palette pal = testPalette();
  Surface src(PixelFormat::Rgb32, 2, 1);
  src.setRawPixel(0, 0, packRgb(kRed));
  src.setRawPixel(1, 0, packRgb(kGreen));
  Surface dst(PixelFormat::Rgb32, 6, 2);
  DeviceContext dc(&dst, &pal);
  dc.stretch({0, 0, 6, 2}, src, {0, 0, 2, 1});
  EXPECT_EQ(render(dst, pal), "###ooo\n###ooo\n");
  Surface small(PixelFormat::Index8, 3, 1);
  DeviceContext sdc(&small, &pal);
  // The middle pixel decides the sampling rule: its centre 1.5 maps to 3, a green column, while
  // its left edge maps to 2, which is still red.
  sdc.stretch({0, 0, 3, 1}, dst, {0, 0, 6, 2});
  EXPECT_EQ(render(small, pal), "#oo\n");
}

TEST(Surface, ResizeKeepsTheOverlapAndRejectsHugeSizes) {
  Surface s(PixelFormat::Rgb32, 2, 2);
  s.setRawPixel(1, 1, 0x123456);
  // The row length changes with the width, so the old pixel survives only if rows are copied one
  // by one; new pixels must read as 0.
  s.resize(3, 5);
  EXPECT_EQ(s.rawPixel(1, 1), 0x123456u);
  EXPECT_EQ(s.rawPixel(2, 4), 0u);
  EXPECT_EQ(s.stride(), 12);
  Surface i(PixelFormat::Index8, 5, 1);
  // Five one-byte pixels are padded to 8. With the 12 above, this shows rows rounded up to a
  // multiple of four bytes.
  EXPECT_EQ(i.stride(), 8);
  EXPECT_THROW(s.resize(100000, 100000), std::invalid_argument);
  EXPECT_THROW(s.resize(-1, 2), std::invalid_argument);
}

}  // namespace
