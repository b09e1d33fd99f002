// The rasteriser against its plain reference (raster_reference.h): a table of
// shapes, and many more drawn from a seeded generator, must set the same
// pixels on both pixel formats, with and without a clip rectangle. The
// shapes reach past the surface, run backwards, are empty, tiny, wide and
// huge, so that every shortcut of the fast paths is crossed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/device_context.h"
#include "platform/tests/raster_reference.h"

namespace raster_equivalence {

using namespace plat;

// Draws each shape twice, once through DeviceContext and once through the reference context, and
// requires equal pixels after every shape. A Shape holds the two calls and a Style the state they
// draw with; expectSame makes a fresh pair of surfaces, gives both contexts that state and runs
// the shapes in order. The tests differ in where the shapes come from: a fixed table, a seeded
// generator, or a sweep over sizes and directions. A mismatch is a fatal failure inside
// expectSame, so the tests check for one after each call and stop there.
constexpr int kW = 61, kH = 47;

// One drawing, said once for both contexts.
struct Shape {
  std::string name;
  // Both calls must draw the same figure. They run after the function that built them has
  // returned, so they have to hold their data by value.
  std::function<void(DeviceContext&)> fast;
  std::function<void(raster_reference::Context&)> slow;
};

// The state both contexts draw with.
struct Style {
  Pen pen;
  Brush brush;
  FillMode fill = FillMode::Winding;
  BackgroundMode bkMode = BackgroundMode::Opaque;
  std::optional<Rect> clip;
};

// Red equals the index, so no two entries are the same colour. Blue wraps at 256: entry 37 is {37,
// 218, 3}.
Palette testPalette() {
  Palette p;
  for (int i = 0; i < 256; ++i) p[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  p.changed();
  return p;
}

// Gives index i a colour that suits the format: the palette entry itself on Index8, a direct RGB
// value on Rgb32. The products wrap at 256, so i = 77 becomes (231, 129, 79).
Color colour(PixelFormat f, int i) {
  return f == PixelFormat::Index8 ? Color::paletteIndex(uint8_t(i))
                                  : Color::rgb(uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 11));
}

// The first differing pixel, or an empty text.
std::string compare(const Surface& a, const Surface& b) {
  // Equal bytes settle the usual case without visiting pixels. The length comes from a alone, so
  // both surfaces must have the same size and format, as expectSame makes them.
  if (std::memcmp(a.bits(), b.bits(), a.byteSize()) == 0) return {};
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.rawPixel(x, y) != b.rawPixel(x, y))
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): reference " +
               std::to_string(a.rawPixel(x, y)) + ", fast " + std::to_string(b.rawPixel(x, y));
  return {};
}

// Draws the shapes in turn on two surfaces of format f, both contexts set to
// the same style, and reports the first shape after which they differ.
void expectSame(PixelFormat f, const Style& st, const std::vector<Shape>& shapes, int w = kW,
                int h = kH) {
  // The contexts are given the address of this palette and of the surfaces, so these are declared
  // first and outlive dc.
  Palette pal = testPalette();
  Surface slowS(f, w, h), fastS(f, w, h);
  raster_reference::Context ref;
  ref.surface = &slowS;
  ref.palette = &pal;
  DeviceContext dc(&fastS, &pal);
  // The ground is painted before any clip is set, so it covers the whole surface. Its index 9
  // differs from those of the pen, brushes and background, so marks in those colours stand out
  // from it.
  const Brush ground = Brush::solid(colour(f, 9));
  ref.fillRect(slowS.bounds(), ground);
  dc.fillRect(fastS.bounds(), ground);
  ref.pen = st.pen;
  dc.selectPen(st.pen);
  ref.brush = st.brush;
  dc.selectBrush(st.brush);
  ref.fillMode = st.fill;
  dc.setFillMode(st.fill);
  ref.bkMode = st.bkMode;
  dc.setBackgroundMode(st.bkMode);
  ref.bkColor = colour(f, 77);
  dc.setBackgroundColor(colour(f, 77));
  ref.clip = st.clip;
  dc.setClip(st.clip);
  // The surfaces are not cleared between shapes, so each one is drawn over those before it.
  // Comparing after every shape, not once at the end, is what lets the message name the culprit.
  for (const Shape& s : shapes) {
    s.slow(ref);
    s.fast(dc);
    std::string diff = compare(slowS, fastS);
    ASSERT_TRUE(diff.empty()) << s.name << ": " << diff;
  }
}

// Both contexts' calls of one drawing member.
#define BOTH(call) [=](DeviceContext& c) { c.call; }, [=](raster_reference::Context& c) { c.call; }

// The points become part of the shape's name, so a polygon that fails can be rebuilt from the
// message alone.
std::string pointsText(const std::vector<Point>& p) {
  std::string t;
  for (Point q : p) t += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
  return t;
}

// The shapes of the hand-made table: the corners of each rule.
std::vector<Shape> tableShapes() {
  std::vector<Shape> v;
  auto add = [&](std::string name, std::function<void(DeviceContext&)> f,
                 std::function<void(raster_reference::Context&)> s) {
    v.push_back({std::move(name), std::move(f), std::move(s)});
  };
  add("single step line", BOTH(line(10, 10, 11, 10)));
  add("zero length line", BOTH(line(10, 10, 10, 10)));
  add("steep line upwards", BOTH(line(20, 40, 23, 2)));
  add("shallow line leftwards", BOTH(line(55, 30, 3, 21)));
  add("line across the whole surface and far beyond", BOTH(line(-5000, -3000, 5000, 3100)));
  add("vertical line from far above", BOTH(line(30, -100000, 30, 100000)));
  add("line wholly outside", BOTH(line(-50, -50, -10, 200)));
  add("line along the bottom edge", BOTH(line(0, kH - 1, kW, kH - 1)));
  add("rectangle with reversed corners", BOTH(rectangle(40, 30, 5, 3)));
  add("empty rectangle", BOTH(rectangle(5, 5, 5, 20)));
  add("one pixel rectangle", BOTH(rectangle(7, 7, 8, 8)));
  add("rectangle over the edges", BOTH(rectangle(-10, -10, kW + 10, kH + 10)));
  add("ellipse of one pixel", BOTH(ellipse(3, 3, 4, 4)));
  add("ellipse of two by one", BOTH(ellipse(3, 3, 5, 4)));
  add("flat ellipse", BOTH(ellipse(2, 20, 58, 23)));
  add("tall ellipse", BOTH(ellipse(20, 1, 24, 46)));
  add("ellipse with reversed corners", BOTH(ellipse(50, 40, 10, 5)));
  add("ellipse cut by the surface", BOTH(ellipse(-20, -15, 25, 30)));
  add("huge ellipse", BOTH(ellipse(-4000, -4000, 4030, 4020)));
  // Equal start and end points stand for the whole ellipse. The next two arcs use one pair of
  // points in both orders, which gives a part and its complement; the pies below do the same.
  add("arc, whole ellipse", BOTH(arc(10, 10, 40, 30, Point{40, 20}, Point{40, 20})));
  add("arc, small part", BOTH(arc(10, 10, 40, 30, Point{40, 20}, Point{30, 10})));
  add("arc, most of it", BOTH(arc(10, 10, 40, 30, Point{30, 10}, Point{40, 20})));
  add("pie, a quarter", BOTH(pie(5, 5, 45, 40, Point{45, 22}, Point{25, 5})));
  add("pie, three quarters", BOTH(pie(5, 5, 45, 40, Point{25, 5}, Point{45, 22})));
  add("pie, whole", BOTH(pie(5, 5, 45, 40, Point{25, 5}, Point{25, 5})));
  // Written out instead of using BOTH because the brush is a method of one context and a field of
  // the other.
  add("fill with the brush", [](DeviceContext& c) { c.fillRect(Rect{3, 4, 50, 40}, c.brush()); },
      [](raster_reference::Context& c) { c.fillRect(Rect{3, 4, 50, 40}, c.brush); });
  add("fill with reversed corners draws nothing",
      [](DeviceContext& c) { c.fillRect(Rect{50, 40, 3, 4}, c.brush()); },
      [](raster_reference::Context& c) { c.fillRect(Rect{50, 40, 3, 4}, c.brush); });
  // The table is built without knowing the format, so this brush takes its colour from the palette
  // on Rgb32 too.
  add("pattern fill", BOTH(fillRect(Rect{-3, 1, 59, 44}, Brush::patterned(Color::paletteIndex(5),
                                                                           {0x81, 0x42, 0x24, 0x18, 0xF0,
                                                                            0x0F, 0xAA, 0x55}))));
  add("hatch fill", BOTH(fillRect(Rect{2, 2, 60, 46}, Brush::hatch(Color::paletteIndex(6),
                                                                   HatchStyle::DiagonalCross))));
  // The star crosses itself, so the two fill modes treat its centre differently. Others have no
  // height, have only two points, reach off the surface, or return to points already visited.
  const std::vector<std::vector<Point>> polygons = {
      {{5, 0}, {9, 11}, {0, 4}, {11, 4}, {1, 11}},
      {{10, 10}, {50, 10}, {30, 40}},
      {{10, 10}, {50, 10}, {50, 10}, {10, 10}},
      {{0, 0}, {60, 46}},
      {{-20, 5}, {80, 9}, {70, 60}, {-5, 30}},
      {{30, 2}, {58, 20}, {40, 44}, {10, 44}, {2, 20}, {30, 2}, {45, 30}, {15, 30}},
      {{1, 1}, {59, 1}, {59, 45}, {1, 45}, {1, 2}, {58, 2}, {58, 44}, {2, 44}, {2, 2}, {1, 2},
       {20, 10}, {40, 10}, {40, 30}, {20, 30}, {20, 11}, {39, 11}, {39, 29}, {21, 29}, {21, 11}, {20, 11}},
  };
  for (const auto& pts : polygons) {
    // Each lambda copies its points, because the polygons array is gone by the time the shapes are
    // drawn.
    add("polygon " + pointsText(pts),
        [pts](DeviceContext& c) { c.polygon(pts.data(), int(pts.size())); },
        [pts](raster_reference::Context& c) { c.polygon(pts.data(), int(pts.size())); });
    add("polyline " + pointsText(pts),
        [pts](DeviceContext& c) { c.polyline(pts.data(), int(pts.size())); },
        [pts](raster_reference::Context& c) { c.polyline(pts.data(), int(pts.size())); });
  }
  return v;
}

// The styles each table is drawn in: every pen kind and width the layer
// knows, each brush kind, both fill modes, with and without clips.
std::vector<Style> styles(PixelFormat f) {
  std::vector<Style> v;
  const PenStyle pens[] = {PenStyle::Solid, PenStyle::Dash, PenStyle::Dot, PenStyle::DashDot,
                           PenStyle::DashDotDot, PenStyle::Null};
  // In order: no clip, one inside the surface, one reaching past its left and bottom edges, a
  // single pixel, and an empty rectangle.
  const std::optional<Rect> clips[] = {std::nullopt, Rect{7, 5, 44, 33}, Rect{-10, 20, 30, 100},
                                       Rect{12, 12, 13, 13}, Rect{}};
  const Brush brushes[] = {Brush::solid(colour(f, 3)), Brush::null(),
                           Brush::patterned(colour(f, 4), {0xF0, 0xCC, 0xAA, 0x01, 0x80, 0, 0xFF, 0x3C}),
                           Brush::hatch(colour(f, 4), HatchStyle::ForwardDiagonal)};
  // Counts the styles made so far and picks the remaining settings. For k = 6 bit 0 is clear and
  // bit 1 set, giving Winding and Transparent, and 6 % 5 picks the second clip. Four brushes and
  // five clips share no factor, so any 20 styles in a row pair every brush with every clip.
  int k = 0;
  for (PenStyle ps : pens) {
    const int widths[] = {0, 1, 2, 3, 4, 5, 7};
    for (int w : widths) {
      // Patterned and null pens are tried at widths 0 and 1 only. That leaves 28 solid styles and
      // 40 others, 68 in all.
      if (ps != PenStyle::Solid && w > 1) continue;
      for (const Brush& b : brushes) {
        Style s;
        s.pen = {ps, w, colour(f, 2)};
        s.brush = b;
        s.fill = (k & 1) ? FillMode::Alternate : FillMode::Winding;
        s.bkMode = (k & 2) ? BackgroundMode::Transparent : BackgroundMode::Opaque;
        s.clip = clips[k % std::size(clips)];
        v.push_back(s);
        ++k;
      }
    }
  }
  return v;
}

class RasterEquivalence : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(RasterEquivalence, TheTableOfShapesDrawsAsTheReferenceInEveryStyle) {
  const std::vector<Shape> shapes = tableShapes();
  for (const Style& s : styles(GetParam())) {
    SCOPED_TRACE("pen style " + std::to_string(int(s.pen.style)) + " width " +
                 std::to_string(s.pen.width) + ", brush style " + std::to_string(int(s.brush.style)) +
                 (s.clip ? ", clipped" : ""));
    expectSame(GetParam(), s, shapes);
    // An ASSERT leaves only the function it stands in, so without this check the loop would go on
    // to the other styles after a mismatch.
    if (HasFatalFailure()) return;
  }
}

// Small marks scattered over the surface and its edges, as the spot and set
// marks of the image windows draw them, in every style.
TEST_P(RasterEquivalence, SeededMarksDrawAsTheReference) {
  // The fixed seed repeats the same shapes on every run with one standard library. All styles draw
  // from this one generator, so an added or removed pick changes every shape after it.
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (const Style& st : styles(GetParam())) {
    std::vector<Shape> shapes;
    for (int i = 0; i < 60; ++i) {
      // Centres may lie up to 8 pixels outside the surface, and a size may be 0, which makes the
      // rectangle below empty.
      const int x = pick(-8, kW + 8), y = pick(-8, kH + 8), r = pick(0, 9), r2 = pick(0, 9);
      const std::string at = " at " + std::to_string(x) + "," + std::to_string(y) + " size " +
                             std::to_string(r) + "," + std::to_string(r2);
      switch (pick(0, 5)) {
        case 0:
          shapes.push_back({"line" + at, BOTH(line(x, y, x + r - 4, y + r2 - 4))});
          break;
        case 1:
          shapes.push_back({"rectangle" + at, BOTH(rectangle(x - r, y - r2, x + r, y + r2))});
          break;
        case 2:
          // The + 1 makes up for the exclusive right and bottom edges and centres the box on the
          // pixel: x = 10 and r = 3 give 7 to 14, seven pixels around 10. With r = 0 one pixel is
          // left.
          shapes.push_back({"ellipse" + at, BOTH(ellipse(x - r, y - r2, x + r + 1, y + r2 + 1))});
          break;
        case 3: {
          // Braced lists are evaluated from left to right, so these picks come in a fixed order;
          // as function arguments they might not.
          const Point s{x + pick(-9, 9), y + pick(-9, 9)}, e{x + pick(-9, 9), y + pick(-9, 9)};
          shapes.push_back({"arc" + at, BOTH(arc(x - r, y - r2, x + r + 1, y + r2 + 1, s, e))});
          shapes.push_back({"pie" + at, BOTH(pie(x - r2, y - r, x + r2 + 1, y + r + 1, e, s))});
          break;
        }
        case 4: {
          // The first point is repeated at the end because a polyline does not close itself. The
          // polygon passes only the first three.
          const std::vector<Point> tri = {{x - r, y + r2}, {x + r, y + r2}, {x, y - r}, {x - r, y + r2}};
          shapes.push_back({"triangle" + at,
                            [tri](DeviceContext& c) { c.polyline(tri.data(), int(tri.size())); },
                            [tri](raster_reference::Context& c) { c.polyline(tri.data(), int(tri.size())); }});
          shapes.push_back({"filled triangle" + at,
                            [tri](DeviceContext& c) { c.polygon(tri.data(), 3); },
                            [tri](raster_reference::Context& c) { c.polygon(tri.data(), 3); }});
          break;
        }
        default: {
          std::vector<Point> p;
          const int n = pick(3, 24);
          for (int k = 0; k < n; ++k) p.push_back({x + pick(-12, 12), y + pick(-12, 12)});
          shapes.push_back({"polygon" + pointsText(p),
                            [p](DeviceContext& c) { c.polygon(p.data(), int(p.size())); },
                            [p](raster_reference::Context& c) { c.polygon(p.data(), int(p.size())); }});
          break;
        }
      }
    }
    SCOPED_TRACE("pen style " + std::to_string(int(st.pen.style)) + " width " + std::to_string(st.pen.width));
    expectSame(GetParam(), st, shapes);
    if (HasFatalFailure()) return;
  }
}

// Wide pens in every direction up to 13 pixels, and whole ellipses of every
// box up to 33 pixels with pens up to 4 wide: the marks that are replayed
// from the memo, drawn near the origin, cut by the surface's edges, and (on
// a wide surface) thousands of pixels away.
TEST_P(RasterEquivalence, RecurringMarksDrawAsTheReferenceWherever) {
  struct Place {
    int x, y, w, h;
  };
  // The second place lies in the bottom left corner, where a line by (-13, 13) ends at (-11, 57),
  // off the surface. The third needs a surface 8200 wide, kept only 30 high.
  const Place places[] = {{20, 20, kW, kH}, {2, 44, kW, kH}, {8150, 12, 8200, 30}};
  for (const Place& at : places) {
    SCOPED_TRACE("at " + std::to_string(at.x) + "," + std::to_string(at.y));
    for (int width = 2; width <= 6; ++width) {
      std::vector<Shape> lines;
      // Covers 27 x 27 = 729 offsets from the same start, the zero-length line among them.
      for (int dx = -13; dx <= 13; ++dx)
        for (int dy = -13; dy <= 13; ++dy) {
          const int x = at.x, y = at.y;
          lines.push_back({"line by " + std::to_string(dx) + "," + std::to_string(dy),
                           BOTH(line(x, y, x + dx, y + dy))});
        }
      Style st;
      st.pen = {PenStyle::Solid, width, colour(GetParam(), 2)};
      SCOPED_TRACE("pen width " + std::to_string(width));
      expectSame(GetParam(), st, lines, at.w, at.h);
      if (HasFatalFailure()) return;
    }
    for (int pen = 0; pen <= 4; ++pen) {
      for (bool filled : {false, true}) {
        std::vector<Shape> ellipses;
        for (int w = 1; w <= 33; ++w)
          for (int h = 1; h <= 33; h += 2) {
            // Halving rounds down, so an odd box is centred on the place: w = 5 at x = 20 spans
            // pixels 18 to 22. Heights step by 2 and are all odd.
            const int x = at.x - w / 2, y = at.y - h / 2;
            ellipses.push_back({"ellipse " + std::to_string(w) + " x " + std::to_string(h),
                                BOTH(ellipse(x, y, x + w, y + h))});
          }
        Style st;
        st.pen = {pen == 0 ? PenStyle::Null : PenStyle::Solid, pen, colour(GetParam(), 2)};
        // With a pattern the colour of a pixel depends on its position, so an interior replayed
        // with the pattern shifted would show up as a difference.
        st.brush = filled ? Brush::patterned(colour(GetParam(), 4), {0xF0, 0xCC, 0xAA, 0x01, 0x80, 0, 0xFF, 0x3C})
                          : Brush::null();
        SCOPED_TRACE("pen " + std::to_string(pen) + (filled ? ", filled" : ""));
        expectSame(GetParam(), st, ellipses, at.w, at.h);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Runs each test above once per format. The lambda supplies the suffix of the test name, which may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothFormats, RasterEquivalence,
                         ::testing::Values(PixelFormat::Index8, PixelFormat::Rgb32),
                         [](const auto& info) {
                           return info.param == PixelFormat::Index8 ? "Index8" : "Rgb32";
                         });

#undef BOTH

}  // namespace raster_equivalence
