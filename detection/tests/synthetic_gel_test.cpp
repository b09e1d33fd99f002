// Synthetic gels: the painting of one object (its pixel values, its clipped
// box, saturation), the spots drawn for the settings, the random numbers
// and seeds, the frame, the name, and the XML truth checked with xmllint
// and read back.
#include "detection/synthetic_gel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "testing/command_output.h"
#include "testing/temp_dir.h"

namespace {

// Checks the painter through its two outputs, the 16-bit pixels and the XML document it fills
// along the way. Most tests build a canvas, begin its document, paint spots, add the extras, and
// then compare pixels or the truth read from the document with values worked out by hand.
// Positions and widths are in frame units of 0.1 mm, 2000 across whatever the pixel count, so
// expected numbers depend on the canvas width. Random draws are pinned by seeds, and ranges are
// checked instead of single drawn values.
constexpr const char* kSgtXmllint = "/usr/bin/xmllint";

// A painter over pixels of its own.
struct SgtCanvas {
  // The member order matters: the painter is built from the frame and from pixels.data(), so both
  // must exist first. The vector must not be resized afterwards, or the painter would write
  // through a stale pointer.
  SynthGelFrame frame;
  std::vector<uint16_t> pixels;
  SynthGelPainter painter;
  SgtCanvas(int w, int h, uint32_t seed)
      : frame(synth_gel_frame(w, h)),
        pixels(std::size_t(w) * std::size_t(h), 0),
        painter(frame, SynthGelPixels{pixels.data(), std::size_t(w)}, seed) {}
  // Rows lie one after another without padding, so pixel (50, 25) of a 100 wide canvas is element
  // 2550. The indices are not checked.
  uint16_t at(int i, int j) const { return pixels[std::size_t(j) * std::size_t(frame.width) + std::size_t(i)]; }
};

// Runs the whole sequence for one seed and answers the truth as the document tells it, not as the
// painter drew it. Pixels are copied last, so they include the noise and the other extras. The
// canvas takes its size from the settings, which keeps frame and document in agreement.
SynthGelTruth sgt_paint(const SynthGelSettings& s, uint32_t seed, std::vector<uint16_t>* pixels = nullptr) {
  SgtCanvas c(s.width, s.height, seed);
  c.painter.mBeginDocument(s);
  EXPECT_TRUE(c.painter.mPaintSpots(s, nullptr, nullptr));
  c.painter.mAddExtras(s);
  SynthGelTruth truth;
  EXPECT_TRUE(synth_gel_read_truth(*c.painter.mDocument(), &truth));
  if (pixels) *pixels = c.pixels;
  return truth;
}

TEST(SyntheticGel, TheGeneratorIsTheCLibrarysClassicOne) {
  // The first values of that generator from seed 1 (and its default seed).
  SynthGelRandom r(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int e : expected) EXPECT_EQ(r.mNext(), e);
  SynthGelRandom a(77), b(77), c(78);
  for (int i = 0; i < 1000; ++i) {
    const int v = a.mNext();
    EXPECT_EQ(v, b.mNext());
    EXPECT_GE(v, 0);
    EXPECT_LE(v, kSynthGelRandMax);
  }
  // c has not been drawn from yet and d starts seed 77 afresh, so both sequences are compared from
  // their first values. A few chance matches are allowed.
  int same = 0;
  SynthGelRandom d(77);
  for (int i = 0; i < 100; ++i) same += d.mNext() == c.mNext();
  EXPECT_LT(same, 5);
}

TEST(SyntheticGel, FramesAreTwoHundredMillimetresWideWithSquarePixels) {
  const struct {
    int w, h;
    double top, dx;
  } cases[] = {{100, 50, 1000, 20}, {2000, 2000, 2000, 1}, {500, 600, 2400, 4}, {3, 7, 2000.0 * 7 / 3, 2000.0 / 3}};
  // The pitch is 2000 / w and the top is h times that: 500 x 600 gives 4 units a pixel and a top
  // of 2400. The 3 x 7 case has a pitch that is no whole number.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const SynthGelFrame f = synth_gel_frame(c.w, c.h);
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.bottom, 0);
    EXPECT_EQ(f.right, 2000);
    EXPECT_DOUBLE_EQ(f.top, c.top);
    EXPECT_DOUBLE_EQ(f.dx, c.dx);
    EXPECT_DOUBLE_EQ(f.dy, f.dx);
  }
  // The image element of a 100 x 50 canvas: 200 mm by 100 mm.
  SgtCanvas c(100, 50, 1);
  SynthGelSettings s;
  s.width = 100;
  s.height = 50;
  c.painter.mBeginDocument(s);
  const XMLDocNode* image = c.painter.mDocument()->mFindPath("root/image");
  ASSERT_NE(image, nullptr);
  EXPECT_DOUBLE_EQ(image->mGetAttributeDouble("width_mm"), 200);
  EXPECT_DOUBLE_EQ(image->mGetAttributeDouble("height_mm"), 100);
  EXPECT_EQ(image->mGetAttributeInt("width_px"), 100);
  EXPECT_EQ(image->mGetAttributeInt("height_px"), 50);
}

TEST(SyntheticGel, AnObjectIsPaintedRoundedOverItsClippedBoxAndDescribed) {
  SgtCanvas c(200, 100, 1);  // 10 units a pixel
  XMLDocument doc;
  XMLDocNode* e = doc.mAddElement("spot");
  const SynthGelObject o{1234.5, 321.0, 25.0, 40.0, 1000.5};
  c.painter.mPaintObject(o, e);
  // Every pixel of the +-3 width box against the profile evaluated whole.
  const int i0 = int(std::nearbyint((o.x - 75 - 0) / 10)), i1 = int(std::nearbyint((o.x + 75) / 10));
  // Both ends are rounded to the nearest pixel and belong to the box: (321 - 120) / 10 = 20.1
  // gives row 20 and 44.1 gives row 44. In x the same rule gives columns 116 to 131.
  const int j0 = int(std::nearbyint((o.y - 120) / 10)), j1 = int(std::nearbyint((o.y + 120) / 10));
  long long painted = 0;
  for (int j = 0; j < 100; ++j)
    for (int i = 0; i < 200; ++i) {
      // The profile is taken at pixel centres, hence the half pixel.
      const double X = (i + 0.5) * 10, Y = (j + 0.5) * 10;
      // The exponent has no factor of one half, so the height falls to 1/e at one width. At three
      // widths exp(-9) leaves about 0.12 of 1000.5, which rounds to 0, so the box cuts off next to
      // nothing.
      const double v = o.h * std::exp(-(std::pow((X - o.x) / o.sx, 2) + std::pow((Y - o.y) / o.sy, 2)));
      const bool inside = i >= i0 && i <= i1 && j >= j0 && j <= j1;
      ASSERT_EQ(c.at(i, j), inside ? uint16_t(std::nearbyint(v)) : 0) << i << "," << j;
      // The sum of rounded pixels is about 31432 here: pi * 1000.5 * 25 * 40 divided by the 100
      // square units of a pixel.
      painted += c.at(i, j);
    }
  // The volume in pixel values times pixels is pi h sx sy / (dx dy).
  EXPECT_NEAR(double(painted), o.volume() / 100, 0.01 * o.volume() / 100);
  const XMLDocNode* b = e->mFindChild("bounds_px");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mGetAttributeInt("left"), i0);
  EXPECT_EQ(b->mGetAttributeInt("bottom"), j0);
  EXPECT_EQ(b->mGetAttributeInt("right"), i1);
  EXPECT_EQ(b->mGetAttributeInt("top"), j1);
  // The millimetre bounds run between the centres of the outermost pixels, not their outer edges:
  // column 116 gives 116.5 mm.
  EXPECT_DOUBLE_EQ(e->mFindChild("bounds_mm")->mGetAttributeDouble("left"), (i0 + 0.5) * 10 * 0.1);
  EXPECT_DOUBLE_EQ(e->mFindChild("bounds_mm")->mGetAttributeDouble("top"), (j1 + 0.5) * 10 * 0.1);
  EXPECT_EQ(e->mFindChild("center_px")->mGetAttributeInt("x"), 123);
  EXPECT_EQ(e->mFindChild("center_px")->mGetAttributeInt("y"), 32);
  EXPECT_DOUBLE_EQ(e->mFindChild("center_mm")->mGetAttributeDouble("x"), 123.45);
  EXPECT_DOUBLE_EQ(e->mFindChild("sigma_mm")->mGetAttributeDouble("y"), 4.0);
  // The volume is in square millimetres times height, so the factor is 0.1 squared.
  EXPECT_NEAR(e->mFindChild("quantity")->mGetAttributeDouble("vol"), o.volume() * 0.01, 1e-4);
  EXPECT_DOUBLE_EQ(e->mFindChild("quantity")->mGetAttributeDouble("hgt"), 1000.5);
}

TEST(SyntheticGel, BoxesAreClippedAtTheBordersAndOverlapsSaturate) {
  SgtCanvas c(100, 50, 1);  // 20 units a pixel, 2000 x 1000
  XMLDocument doc;
  // Halves round to the even pixel: in the first case the right edge is 130 / 20 = 6.5, giving 6,
  // and in the second the left edge is 1870 / 20 = 93.5, giving 94. Clipping to the canvas sets
  // the other sides.
  const struct {
    SynthGelObject o;
    int left, bottom, right, top;
  } cases[] = {
      {{10, 10, 40, 40, 100}, 0, 0, 6, 6},
      {{1990, 990, 40, 40, 100}, 94, 44, 99, 49},
      {{1000, 500, 2000, 2000, 1}, 0, 0, 99, 49},
      {{5000, 500, 40, 40, 100}, 244, 19, 99, 31},  // beyond the right side: nothing
  };
  // In the last case the left stays at 4880 / 20 = 244 while the right is clipped to 99. Left
  // beyond right is how an empty box is described.
  for (const auto& k : cases) {
    XMLDocNode* e = doc.mAddElement("spot");
    c.painter.mPaintObject(k.o, e);
    const XMLDocNode* b = e->mFindChild("bounds_px");
    EXPECT_EQ(b->mGetAttributeInt("left"), k.left) << k.o.x;
    EXPECT_EQ(b->mGetAttributeInt("bottom"), k.bottom) << k.o.x;
    EXPECT_EQ(b->mGetAttributeInt("right"), k.right) << k.o.x;
    EXPECT_EQ(b->mGetAttributeInt("top"), k.top) << k.o.x;
  }
  // Two tall spots on one place add up to the ceiling, not past it.
  SgtCanvas s(100, 50, 1);
  // 1010, 510 is the exact centre of pixel (50, 25) at 20 units a pixel, so that pixel gets the
  // full height. A null element paints without describing.
  s.painter.mPaintObject({1010, 510, 100, 100, 40000}, nullptr);
  EXPECT_EQ(s.at(50, 25), 40000);
  s.painter.mPaintObject({1010, 510, 100, 100, 40000}, nullptr);
  // 80000 wrapped to 16 bits would read 14464.
  EXPECT_EQ(s.at(50, 25), 65535);
  s.painter.mAddShotNoise(30000);
  s.painter.mAddWhiteNoise(1000000);
  for (uint16_t v : s.pixels) EXPECT_LE(v, 65535);
  // The pixel was at the ceiling before the noise was added, and a sum that wrapped would show
  // here as a lower value.
  EXPECT_EQ(s.at(50, 25), 65535);
}

TEST(SyntheticGel, SpotsFollowTheSettingsRanges) {
  SynthGelSettings s;
  s.width = 400;
  s.height = 300;
  s.spot_count = 200;
  s.background = s.white_noise = false;
  // Fixed height and width, follows-y off: only the ratio varies.
  s.height_min = s.height_max = 500;
  s.sigma_min = s.sigma_max = 12;
  s.ratio_min = 1.5;
  s.ratio_max = 2.5;
  s.sigma_follows_y = false;
  SynthGelTruth t = sgt_paint(s, 5);
  ASSERT_EQ(t.spots.size(), 200u);
  std::set<double> ratios;
  for (const SynthGelObject& o : t.spots) {
    EXPECT_NEAR(o.h, 500, 1e-9);
    EXPECT_NEAR(o.sy, 12, 1e-6);
    EXPECT_GE(o.sx / o.sy, 1.5 - 1e-6);
    EXPECT_LE(o.sx / o.sy, 2.5 + 1e-6);
    // sy is fixed at 12, so distinct values of sx stand for distinct ratios. They are rounded to a
    // thousandth to keep tiny differences from counting.
    ratios.insert(std::round(o.sx * 1000));
    // Strictly inside the spot area, 5 mm from every side.
    EXPECT_GT(o.x, 50);
    EXPECT_LT(o.x, 1950);
    EXPECT_GT(o.y, 50);
    // 300 rows at 2000 / 400 = 5 units make the frame 1500 high.
    EXPECT_LT(o.y, 1500 - 50);
  }
  EXPECT_GT(ratios.size(), 150u);
  // Follows-y on: the low spots get up to twice the drawn width, but never
  // more than the largest width in y.
  s.sigma_follows_y = true;
  s.sigma_min = 6;
  s.sigma_max = 18;
  s.ratio_min = s.ratio_max = 1;
  t = sgt_paint(s, 6);
  int widened = 0;
  for (const SynthGelObject& o : t.spots) {
    EXPECT_LE(o.sy, 18 + 1e-6);
    // The smallest drawn width, 6, grows by a factor that falls from 2 at the bottom to 1 at the
    // top: at y = 750 the bound is 6 * 1.5 = 9. The cap of 18 applies after widening.
    EXPECT_GE(o.sy, std::min(6 * ((1500 - o.y) / 1500 + 1), 18.0) - 1e-6);
    EXPECT_NEAR(o.sx, o.sy, 1e-6);
    // Counts the spots that reached the cap, so that the upper limit is known to have been put to
    // use.
    widened += o.sy > 18 - 1e-6;
  }
  EXPECT_GT(widened, 20);
}

TEST(SyntheticGel, ASeedMakesTheSameGelAndAnotherSeedAnother) {
  SynthGelSettings s;
  s.width = 300;
  s.height = 300;
  s.spot_count = 40;
  s.streaks = s.shot_noise = true;
  std::vector<uint16_t> a, b, c;
  const SynthGelTruth ta = sgt_paint(s, 1234, &a);
  const SynthGelTruth tb = sgt_paint(s, 1234, &b);
  const SynthGelTruth tc = sgt_paint(s, 1235, &c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  ASSERT_EQ(ta.spots.size(), tb.spots.size());
  EXPECT_EQ(ta.spots.front().x, tb.spots.front().x);
  EXPECT_NE(ta.spots.front().x, tc.spots.front().x);
  EXPECT_EQ(ta.backgrounds.size(), 2u);
  ASSERT_EQ(ta.streaks.size(), 10u);
  // The first of the ten streaks lies one eleventh of the frame width from the left, at about
  // 181.82.
  EXPECT_NEAR(ta.streaks[0].x, 2000.0 / 11, 1e-4);
  EXPECT_DOUBLE_EQ(ta.streaks[0].sx, 10);
  EXPECT_DOUBLE_EQ(ta.streaks[0].sy, 600);
  EXPECT_DOUBLE_EQ(ta.backgrounds[1].x, 1500);
  EXPECT_DOUBLE_EQ(ta.backgrounds[1].sy, 1600);
}

TEST(SyntheticGel, NamesFollowTheTextsAsTyped) {
  EXPECT_EQ(synth_gel_name("500", "20000", "18", true, "10000", false, "20000", true, "100"),
            "cnt500_h20000_s18_bg10000_ns100");
  // Texts go in unconverted, so 1e4 stays 1e4, and a part switched off is left out even when its
  // text is filled in.
  EXPECT_EQ(synth_gel_name("12", "1e4", "6.5", false, "1", true, "300", false, "9"), "cnt12_h1e4_s6.5_sk300");
  EXPECT_EQ(synth_gel_name("7", "9", "3", false, "", false, "", false, ""), "cnt7_h9_s3");
}

// The document as a file: well-formed for xmllint, with the elements and
// values of the gel, and the same truth read back from it.
TEST(SyntheticGel, TheDocumentPassesXmllintAndReadsBack) {
  SynthGelSettings s;
  s.width = 250;
  s.height = 200;
  s.spot_count = 12;
  s.streaks = s.shot_noise = true;
  SgtCanvas c(s.width, s.height, 99);
  c.painter.mBeginDocument(s);
  ASSERT_TRUE(c.painter.mPaintSpots(s, nullptr, nullptr));
  c.painter.mAddExtras(s);
  TempDir dir("synthgel");
  const std::string path = dir.path("gel.xml");
  {
    // The inner block closes the stream, so the file is complete before it is read back.
    std::ofstream out(path, std::ios::binary);
    c.painter.mDocument()->mWrite(out, XML_DECL_PLAIN, XML_EOL_LF, true);
  }
  SynthGelTruth back;
  std::string error;
  ASSERT_TRUE(synth_gel_read_truth_file(path, &back, &error)) << error;
  SynthGelTruth direct;
  ASSERT_TRUE(synth_gel_read_truth(*c.painter.mDocument(), &direct));
  ASSERT_EQ(back.spots.size(), 12u);
  for (std::size_t k = 0; k < back.spots.size(); ++k) {
    EXPECT_NEAR(back.spots[k].x, direct.spots[k].x, 1e-4);
    EXPECT_NEAR(back.spots[k].sy, direct.spots[k].sy, 1e-4);
    EXPECT_NEAR(back.spots[k].h, direct.spots[k].h, 1e-5);
  }
  EXPECT_EQ(back.width_px, 250);
  // 200 rows at 8 units are 1600 units, or 160 mm.
  EXPECT_DOUBLE_EQ(back.height_mm, 160);

  // The skip ends the test here, after the round trip, which is therefore checked on machines
  // without xmllint too.
  if (access(kSgtXmllint, X_OK) != 0) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  // The shell appends the exit status to whatever xmllint prints, errors included, so only a
  // silent success yields a bare 0.
  EXPECT_EQ(command_output(std::string(kSgtXmllint) + " --noout '" + path + "' 2>&1; echo $?"), "0\n");
  // The expression is passed in single quotes and so must not contain one. Trailing newlines are
  // trimmed to allow plain comparison.
  auto xpath = [&](const std::string& expr) {
    std::string out = command_output(std::string(kSgtXmllint) + " --xpath '" + expr + "' '" + path + "' 2>&1");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(xpath("count(/root/spots/spot)"), "12");
  // The count attribute is separate from the elements themselves, so both are compared with 12.
  EXPECT_EQ(xpath("string(/root/spots/@count)"), "12");
  EXPECT_EQ(xpath("string(/root/options/@sigma_follows_y)"), "yes");
  EXPECT_EQ(xpath("string(/root/options/@generate_streaks)"), "yes");
  EXPECT_EQ(xpath("string(/root/options/@generate_noise)"), "yes");
  EXPECT_EQ(xpath("string(/root/image/@width_mm)"), "200.000000");
  EXPECT_EQ(xpath("string(/root/image/@height_px)"), "200");
  EXPECT_EQ(xpath("string(/root/backgrounds/@count)"), "2");
  // The test sets no magnitudes, here or for the noise below, so these expectations follow the
  // initial settings.
  EXPECT_EQ(xpath("string(/root/backgrounds/@magnitude)"), "10000");
  EXPECT_EQ(xpath("count(/root/streaks/streak)"), "10");
  EXPECT_EQ(xpath("string(/root/noise/@white)"), "100");
  EXPECT_EQ(xpath("string(/root/noise/@shot)"), "20000");
  // The predicate keeps only spots that have all six children, so 12 means that no spot lacks one.
  EXPECT_EQ(xpath("count(/root/spots/spot[center_mm and center_px and sigma_mm and quantity and bounds_mm and "
                  "bounds_px])"),
            "12");
  EXPECT_EQ(xpath("count(/root/spots/spot/bounds_px[@left and @bottom and @right and @top])"), "12");
}

}  // namespace
