// Spot geometry: coordinates and pixels at the edges of the image, the
// guarded divisions, spot extents, ellipse half-axes, quantity limits, the
// display state, unit names and the labels drawn beside a spot.
#include "detection/gel_spots_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/spot_formats.h"
#include "foundation/exceptions.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "workset/gel_images/gel_image.h"

namespace {

std::pair<float, float> gsg_p(const CRealSize& s) { return {s.m_width, s.m_height}; }

// A gel whose columns are the test's own arrays: the object never owns
// them, so they are taken back before it goes.
struct GsgGel {
  GelSpots gs;
  std::vector<float> x, y, sx, sy, h, q;
  std::vector<uint32_t> set;
  GspGelRecord gel{};

  explicit GsgGel(int n, bool with_gel = false)
      : x(std::size_t(n)), y(std::size_t(n)), sx(std::size_t(n), 1), sy(std::size_t(n), 1), h(std::size_t(n)),
        q(std::size_t(n)), set(std::size_t(n), GSP_VALID) {
    gs.totspots = gs.allocspots = int16_t(n);
    gs.xcrd = x.data();
    gs.ycrd = y.data();
    gs.xsig = sx.data();
    gs.ysig = sy.data();
    gs.hgt = h.data();
    gs.bstdpm = q.data();
    gs.set = set.data();
    if (with_gel) gs.gel = &gel;
  }
  ~GsgGel() {
    gs.xcrd = gs.ycrd = gs.xsig = gs.ysig = gs.hgt = gs.bstdpm = nullptr;
    gs.set = nullptr;
    gs.gel = nullptr;
    gs.totspots = gs.allocspots = 0;
  }
};

// A frame of 10 x 20 pixels of step 2 starting at centre 1.
void gsg_frame(GelSpots& g) {
  g.img_size_x = 2;
  g.img_size_y = 4;
  g.gim_nxpix = 10;
  g.gim_nypix = 20;
  ASSERT_EQ(gsp_set_pixel_geometry(&g), 0);
}

TEST(SpotGeometry, PixelGeometryFromTheImageSize) {
  GsgGel t(0);
  gsg_frame(t.gs);
  EXPECT_FLOAT_EQ(t.gs.xinc, 2);
  EXPECT_FLOAT_EQ(t.gs.yinc, 2);
  EXPECT_FLOAT_EQ(t.gs.fstx, 1);
  EXPECT_FLOAT_EQ(t.gs.lasx, 19);
  EXPECT_FLOAT_EQ(t.gs.fsty, 1);
  EXPECT_FLOAT_EQ(t.gs.lasy, 39);
  // A count of 0 leaves the frame as it was.
  t.gs.gim_nxpix = 0;
  t.gs.img_size_x = 50;
  EXPECT_EQ(gsp_set_pixel_geometry(&t.gs), -1);
  EXPECT_FLOAT_EQ(t.gs.xinc, 2);
  EXPECT_FLOAT_EQ(t.gs.lasx, 19);
}

TEST(SpotGeometry, CoordinatesToPixelsAtTheEdges) {
  GsgGel t(0);
  gsg_frame(t.gs);
  struct Case {
    float x, y;
    int px, py, result;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0, 0},            // half a pixel left of fstx: still pixel 0
      {-0.001f, 5, 0, 2, -1},           // a hair further: outside
      {1, 1, 0, 0, 0},                  // the first centre
      {1.999f, 2.001f, 0, 1, 0},
      {3, 3, 1, 1, 0},                  // a pixel's near edge belongs to it
      {19.999f, 39.99f, 9, 19, 0},      // just inside the far edge
      {20.0f, 10, 9, 5, -1},            // exactly at the far edge: outside
      {10, 40.0f, 5, 19, -1},
      {25, 50, 9, 19, -1},
  };
  for (const Case& c : cases) {
    int px = -7, py = -7;
    EXPECT_EQ(gsp_coord_to_pixel(&t.gs, c.x, c.y, &px, &py), c.result) << c.x << "," << c.y;
    EXPECT_EQ(px, c.px) << c.x;
    EXPECT_EQ(py, c.py) << c.y;
  }
  // The object's own entries answer the same.
  int mx = 0, my = 0;
  EXPECT_EQ(t.gs.mCoordToPixel(20.0f, 10, &mx, &my), -1);
  EXPECT_EQ(mx, 9);
  EXPECT_EQ(t.gs.mCoordToPixelChecked({5, 7}).y, 3);
  EXPECT_EQ(t.gs.mPixelToCoordPoint({2, 3}), CRealPoint(5, 7));
  // Back again: the pixel centres.
  float x = 0, y = 0;
  EXPECT_EQ(gsp_pixel_to_coord(&t.gs, 9, 19, &x, &y), 0);
  EXPECT_FLOAT_EQ(x, 19);
  EXPECT_FLOAT_EQ(y, 39);
  EXPECT_EQ(gsp_pixel_to_coord_point(&t.gs, CImagePoint(2, 3)), CRealPoint(5, 7));
  // A degenerate frame: index 0 and outside.
  for (auto frame : {+[](GelSpots& g) { g.gim_nxpix = g.gim_nypix = 0; g.xinc = g.yinc = 1; },
                     +[](GelSpots& g) { g.gim_nxpix = g.gim_nypix = 5; g.xinc = g.yinc = 0; },
                     +[](GelSpots& g) { g.gim_nxpix = g.gim_nypix = 5; g.xinc = g.yinc = 1; g.fstx = 9; g.lasx = 1; }}) {
    GsgGel d(0);
    frame(d.gs);
    int px = -1, py = -1;
    EXPECT_EQ(gsp_coord_to_pixel(&d.gs, 0.5f, 0.5f, &px, &py), -1);
    EXPECT_EQ(px, 0);
  }
}

TEST(SpotGeometry, RectanglesAndCheckedConversions) {
  GsgGel t(0);
  gsg_frame(t.gs);
  EXPECT_EQ(gsp_coord_to_pixel_checked(&t.gs, {5, 5}), CImagePoint(2, 2));
  EXPECT_THROW(gsp_coord_to_pixel_checked(&t.gs, {20, 5}), CTLException);
  try {
    gsp_coord_to_pixel_checked(&t.gs, {-5, 5});
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "HA");
  }
  // Corners in any order come out normalised.
  EXPECT_EQ(gsp_rect_to_pixel_box(&t.gs, CRealRect(3, 17, 1, 30)), CImageRect(15, 0, 8, 1));
  EXPECT_THROW(gsp_rect_to_pixel_box(&t.gs, CRealRect(3, 1, 20, 1)), CTLException);
  EXPECT_EQ(gsp_pixel_box_to_rect(&t.gs, CImageRect(0, 4, 1, 3)), CRealRect(7, 3, 9, 1));
}

TEST(SpotGeometry, HeaderFromAGelImageGuardsTheStepOfOnePixel) {
  for (int n : {1, 2, 100}) {
    SCOPED_TRACE(n);
    GelImage image(n, n, 10.f, 20.f);
    image.h.max_OD = 2;
    image.h.pix_at_max_OD = 300;
    image.h.hgt_to_den = 1.5f;
    GsgGel t(0);
    gsp_init_header_from_image(&t.gs, image);
    EXPECT_EQ(t.gs.gim_nxpix, uint32_t(n));
    EXPECT_TRUE(std::isfinite(t.gs.xinc));
    EXPECT_GT(t.gs.xinc, 0);
    EXPECT_NEAR(t.gs.xinc, image.dx, 1e-3);
    EXPECT_NEAR(t.gs.yinc, image.dy, 1e-3);
    EXPECT_EQ(t.gs.pix_at_max_OD, 300);
    // Every pixel centre converts to its own pixel.
    int px = -1, py = -1;
    EXPECT_EQ(gsp_coord_to_pixel(&t.gs, t.gs.lasx, t.gs.lasy, &px, &py), 0);
    EXPECT_EQ(px, n - 1);
  }
}

TEST(SpotGeometry, SpotExtents) {
  GsgGel t(3);
  t.gs.pix_at_max_OD = 1000;
  // With hgt_to_den equal to pix_at_max_OD x 0.03, f is the height.
  t.gs.hgt_to_den = float(t.gs.pix_at_max_OD) * 0.03f;
  const float e = float(std::numbers::e);
  // A height that gives f = e exactly in float arithmetic.
  float he = e;
  while (he * t.gs.hgt_to_den / (float(t.gs.pix_at_max_OD) * 0.03f) < e) he = std::nextafter(he, 10.f);
  t.h = {he, std::nextafter(he, 0.f) * 0.999f, 1000};
  t.sx = {20, 20, 5};
  t.sy = {10, 3, 5};
  CRealSize at_e = gsp_spot_extent(&t.gs, 0);
  EXPECT_NEAR(at_e.m_width, 0.7 * 20, 1e-3);
  EXPECT_NEAR(at_e.m_height, 0.7 * 10, 1e-3);
  EXPECT_EQ(gsg_p(gsp_spot_extent(&t.gs, 1)), gsg_p(CRealSize(4, 4)));  // below e
  // An un-fit spot uses widths of 2 whatever its own.
  t.set[2] |= GSP_UNFIT;
  const float k = 0.7f * std::sqrt(std::log(1000.f));
  CRealSize unfit = gsp_spot_extent(&t.gs, 2);
  EXPECT_NEAR(unfit.m_width, std::max(4.f, 2 * k), 1e-4);
  // Without pix_at_max_OD and out of range: nothing.
  EXPECT_EQ(gsg_p(gsp_spot_extent(&t.gs, 3)), gsg_p(CRealSize(0, 0)));
  t.gs.pix_at_max_OD = 0;
  EXPECT_EQ(gsg_p(gsp_spot_extent(&t.gs, 0)), gsg_p(CRealSize(0, 0)));
}

TEST(SpotGeometry, EllipseHalfAxesAndSymbolBounds) {
  GsgGel t(3);
  t.gs.pix_at_max_OD = 170;
  t.gs.hgt_to_den = 1;
  t.x = {100, 0, 0};
  t.y = {50, 0, 0};
  // Faint (d <= 1) with sigmas below 1 raised to 1: 7 by 7 x 1 / 0.5... no:
  // the larger sigma's axis is 7.
  t.h = {20, 20, 1e6f};
  t.sx = {0.5f, 4, 10};
  t.sy = {2, 1, 5};
  EXPECT_EQ(gsg_p(gsp_symbol_radii(&t.gs, 0)), gsg_p(CRealSize(3.5f, 7)));
  EXPECT_EQ(gsg_p(gsp_symbol_radii(&t.gs, 1)), gsg_p(CRealSize(7, 1.75f)));
  // A strong spot keeps its own axes: d = 1e6 / 20.
  const double m = std::sqrt(std::log(1e6 / 20.0));
  CRealSize big = gsp_symbol_radii(&t.gs, 2);
  EXPECT_NEAR(big.m_width, 10 * m, 1e-3);
  EXPECT_NEAR(big.m_height, 5 * m, 1e-3);

  CGspSymbolFormat f;
  struct Case {
    int32_t symbol;
    float hx, hy;
  };
  for (Case c : {Case{GSP_SYMBOL_ELLIPSE, 3.5f, 7}, {GSP_SYMBOL_SQUARE, 5.5f, 5.5f}, {GSP_SYMBOL_CROSS, 5, 5},
                 {GSP_SYMBOL_PLUS, 6.5f, 6.5f}, {GSP_SYMBOL_TRIANGLE, 5, 5}, {7, 0, 0}}) {
    f.m_symbol = c.symbol;
    EXPECT_EQ(gsp_symbol_bounds(&t.gs, 0, f), CRealRect(50 + c.hy, 100 - c.hx, 100 + c.hx, 50 - c.hy)) << c.symbol;
  }
  // Without pix_at_max_OD there is no density to divide by: the smallest
  // ellipse.
  t.gs.pix_at_max_OD = 0;
  EXPECT_EQ(gsg_p(gsp_symbol_radii(&t.gs, 2)), gsg_p(CRealSize(7, 3.5f)));
  t.gs.pix_at_max_OD = 170;
  // Out of range: about (0, 0).
  f.m_symbol = GSP_SYMBOL_SQUARE;
  EXPECT_EQ(gsp_symbol_bounds(&t.gs, 9, f), CRealRect(5.5f, -5.5f, 5.5f, -5.5f));
}

TEST(SpotGeometry, QuantityLimits) {
  GsgGel t(4, true);
  t.h = {10, 20, 5, 40};
  t.q = {100, 0, 50, 300};
  t.set = {GSP_VALID, GSP_VALID, GSP_VALID | GSP_SATURATED, GSP_CANCELLED};
  t.gs.filevers = 5.3f;
  gsp_update_detect_limits(&t.gs);
  EXPECT_FLOAT_EQ(t.gel.min_detect_spot, float(std::numbers::pi * 10 * 4));
  EXPECT_FLOAT_EQ(t.gel.max_detect_spot, float(20 * std::numbers::pi * 2500));
  gsp_update_valid_limits(&t.gs);
  EXPECT_EQ(t.gel.min_valid_spot, 100);
  EXPECT_EQ(t.gel.max_valid_spot, 100);
  EXPECT_EQ(t.gel.tot_added_dpms, 100);
  // Versions below 5.0 take the limits from the image's densities.
  t.gs.filevers = 4.5f;
  t.gs.hgt_to_den = 2;
  t.gs.maxden = 1000;
  t.gs.max_OD = 0;
  gsp_update_detect_limits(&t.gs);
  EXPECT_FLOAT_EQ(t.gel.min_detect_spot, float(std::numbers::pi * 25.5 / 2));
  EXPECT_FLOAT_EQ(t.gel.max_detect_spot, float(1000 * std::numbers::pi * 2500 / 2));
  t.gs.max_OD = 3;
  gsp_update_detect_limits(&t.gs);
  EXPECT_FLOAT_EQ(t.gel.min_detect_spot, float(3 * std::numbers::pi * 0.2));
  t.gs.hgt_to_den = 0;  // nothing to divide by: unchanged
  gsp_update_detect_limits(&t.gs);
  EXPECT_FLOAT_EQ(t.gel.min_detect_spot, float(3 * std::numbers::pi * 0.2));
  // Without a gel record nothing happens.
  GsgGel none(1);
  gsp_update_detect_limits(&none.gs);
  gsp_update_valid_limits(&none.gs);
}

TEST(SpotGeometry, DisplayStateAndSyntheticMaximum) {
  struct Case {
    float pqw_min, pqw_max, max_od;
    uint16_t synim;
    float low, high;
  };
  const Case cases[] = {
      {0.5f, 2, 2.5f, 100, 0.2f, 0.8f},
      {0, 0, 0, 100, 0, 1},
      {0, 0, 0, 1000, 0, 1000.f / 1023},
      {0, 0, 2, 255, 0, 1},
      {0, 0, 2, 256, 0, 256.f / 511},
      {0, 0, 2, 65535, 0, 1},
  };
  for (const Case& c : cases) {
    GsgGel t(0);
    t.gs.pqw_minod = c.pqw_min;
    t.gs.pqw_maxod = c.pqw_max;
    t.gs.max_OD = c.max_od;
    t.gs.synim_maxden = c.synim;
    gsp_init_display_state(&t.gs);
    EXPECT_NEAR(t.gs.imgstate.low_frac, c.low, 1e-6) << c.synim;
    EXPECT_NEAR(t.gs.imgstate.high_frac, c.high, 1e-6) << c.synim;
    EXPECT_TRUE(t.gs.imgstate.state & ImgState::FRACTIONS_SET);
    // Once set, the state is kept.
    t.gs.pqw_maxod = 0.1f;
    gsp_init_display_state(&t.gs);
    EXPECT_NEAR(t.gs.imgstate.high_frac, c.high, 1e-6);
  }
  GsgGel t(0);
  t.gs.synim_maxden = 300;
  EXPECT_EQ(gsp_get_synim_max_od(&t.gs), 2);
  t.gs.hgt_to_den = 4;
  EXPECT_EQ(gsp_get_synim_max_od(&t.gs), 75);
}

TEST(SpotGeometry, UnitNames) {
  GsgGel none(0);
  EXPECT_EQ(gsp_quan_units_name(&none.gs), "unknown");
  EXPECT_EQ(gsp_norm_units_name(&none.gs), "unknown");
  GsgGel t(0, true);
  t.gel.quan_units = 2;
  EXPECT_EQ(gsp_quan_units_name(&t.gs), "OD");
  EXPECT_EQ(gsp_quan_units_label(&t.gs), "OD*Area");
  t.gel.quan_units = 9;
  std::strcpy(t.gel.quan_units_text, "ng");
  EXPECT_EQ(gsp_quan_units_name(&t.gs), "ng");
  EXPECT_EQ(gsp_quan_units_label(&t.gs), "ng");
  t.gel.norm_units = 3;
  std::strcpy(t.gel.norm_units_text, "ppm");
  EXPECT_EQ(gsp_norm_units_name(&t.gs), "ppm");
}

// Labels drawn on a canvas whose world units are its pixels.
class SpotLabels : public WindowTest {};

TEST_F(SpotLabels, TransparentLabelsDrawOnlyTheTextAndBoxedOnesTheirBoxAndLeader) {
  GsgGel t(1);
  t.x = {60};
  t.y = {60};
  CGspSymbolFormat symbol;
  symbol.m_symbol = GSP_SYMBOL_SQUARE;
  const plat::Rgb blue = wtest::tagColor(GSP_COLOR_BLUE), red = wtest::tagColor(GSP_COLOR_RED);
  {
    wtest::Canvas canvas(120, 120);
    CGspTextFormat plain(0, 0, GSP_FONT_MEDIUM, GSP_COLOR_BLUE, GSP_COLOR_RED);
    gsp_draw_spot_text(canvas.g, &t.gs, 0, symbol, plain, "A12");
    EXPECT_GT(canvas.count(red), 0);
    EXPECT_EQ(canvas.count(blue), 0);
    // Under the symbol's bounds (y 54.5 and below).
    Imgbox box{};
    ASSERT_TRUE(canvas.bounds(red, &box));
    EXPECT_LE(box.last.y, 55);
  }
  {
    wtest::Canvas canvas(120, 120);
    CGspTextFormat boxed(1, 1, GSP_FONT_MEDIUM, GSP_COLOR_BLUE, GSP_COLOR_RED);
    gsp_draw_spot_text(canvas.g, &t.gs, 0, symbol, boxed, "A12");
    EXPECT_GT(canvas.count(blue), 0);
    // The leader runs from the spot centre down to the box.
    EXPECT_TRUE(canvas.is(60, 58, red));
  }
  {
    // A long multi-line text box: cut, drawn, nothing outside the canvas
    // touched.
    wtest::Canvas canvas(120, 120);
    CGspTextFormat annotation;
    annotation.mSetAnnotationPreset();
    annotation.m_bkgdColor = GSP_COLOR_BLUE;
    std::string text(2000, 'x');
    text[10] = '\n';
    text[30] = '\r';
    text[31] = '\n';
    gsp_draw_text_box(canvas.g, &t.gs, 0, annotation, text.c_str());
    EXPECT_GT(canvas.count(blue), 0);
    gsp_draw_text_box(nullptr, &t.gs, 0, annotation, "nothing");
  }
}

}  // namespace
