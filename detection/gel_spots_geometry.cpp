// Spot geometry and display (declared in detection/gel_spots_geometry.h).
#include "detection/gel_spots_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "detection/spot_formats.h"
#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "foundation/name_tables.h"
#include "window/commands/message_line.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image.h"

namespace {

constexpr double kGsgPi = std::numbers::pi;
// Symbol half-sizes in image coordinates.
constexpr float kGsgSquareHalf = 5.5f;
// The triangle case of gsp_symbol_bounds uses this value as well, so it and kGsgTriangleHalf have
// to change together or a triangle's label would hang from the wrong edge.
constexpr float kGsgCrossHalf = 5.0f;
constexpr float kGsgPlusHalf = 6.5f;
constexpr float kGsgTriangleHalf = 5.0f;
// The larger half-axis of an ellipse symbol is at least this long, so faint spots stay visible;
// see gsp_symbol_radii.
constexpr float kGsgMinEllipseAxis = 7.0f;
// d = hgt x hgt_to_den / (pix_at_max_OD x 2/17) for the ellipse of a spot.
constexpr double kGsgEllipseDensity = 2.0 / 17.0;
// The extent: f = hgt x hgt_to_den / (pix_at_max_OD x 0.03), k = 0.7 sqrt(ln f).
constexpr float kGsgExtentDensity = 0.03f;
constexpr float kGsgExtentScale = 0.7f;
constexpr float kGsgExtentMin = 4.0f;
// Stands in for both sigmas when a spot has no fit, or when the sigma columns are absent.
constexpr float kGsgUnfitWidth = 2.0f;
// Detection limits of content versions below 5.0.
constexpr int kGsgLimitsVersion = 50;
constexpr double kGsgOldMinOdFactor = 0.2;
constexpr double kGsgOldMinDenFactor = 25.5;
constexpr double kGsgMaxAreaFactor = 2500;
constexpr double kGsgMinAreaFactor = 4;
// Start value of a minimum search. It stays in the result when no spot qualifies, so a stored
// minimum based on it means that nothing was found.
constexpr float kGsgLimitStart = 1e10f;
// A spot with one of these bits has no usable fitted height, so the detection limits pass over it.
// The valid limits exclude saturated spots alone.
constexpr uint32_t kGsgDetectExcluded = GSP_SATURATED | GSP_NO_DATA | GSP_UNFIT;
// The display state's fractions are set (state bit 4).
constexpr uint32_t kGsgFractionsSet = ImgState::FRACTIONS_SET;
constexpr uint16_t kGsgEightBitTop = 256;
// Labels: world size of the scaled font, box proportions.
constexpr float kGsgScaledFontSize = 0.2f;
constexpr double kGsgLabelHeight = 0.8;
constexpr int kGsgBoxGap = 5;
constexpr int kGsgBoxTopGap = 6;
constexpr double kGsgLeadingShare = 0.2;
constexpr float kGsgPixelsPerUnit = 10;

// Counts against totspots, the spots in use, and not allocspots, the room in the columns. A null
// object has no spot in use.
bool gsg_spot_in_use(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

// A spot's centre, (0, 0) for a number out of range.
CRealPoint gsg_centre(const GelSpots* gs, int i) {
  if (!gsg_spot_in_use(gs, i) || !gs->xcrd || !gs->ycrd) return {0, 0};
  return {gs->xcrd[i], gs->ycrd[i]};
}

// One axis: the index of the pixel that holds v; -1 outside. The far edge
// of the last pixel belongs to no pixel.
int gsg_axis(float v, float f, float l, float s, uint32_t n, int* index) {
  // bin_index takes an int count, so a larger unsigned count is capped first instead of turning
  // negative.
  const int count = int(std::min<uint32_t>(n, INT_MAX));
  const int r = bin_index(v, f, l, s, count, index);
  // Tests the far edge again in double. With first centre 0.5, last centre 9.5 and step 1, the
  // edge is 10: a value of 10 that bin_index accepted gets index 9 and the result -1.
  if (r == 0 && double(v) >= double(l) + double(s) / 2) {
    *index = count - 1;
    return -1;
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Coordinates and pixels

int gsp_set_pixel_geometry(GelSpots* gs) {
  // The counts are divisors below, so a zero returns before any field has changed.
  if (!gs || gs->gim_nxpix == 0 || gs->gim_nypix == 0) return -1;
  // One unit of image size is ten coordinate units. A size of 20 with 400 pixels gives a step of
  // 200 / 400 = 0.5, a first centre of 0.25 and a last centre of 199.75.
  gs->xinc = gs->img_size_x * kGsgPixelsPerUnit / float(gs->gim_nxpix);
  gs->yinc = gs->img_size_y * kGsgPixelsPerUnit / float(gs->gim_nypix);
  gs->fstx = gs->xinc / 2;
  gs->lasx = gs->img_size_x * kGsgPixelsPerUnit - gs->xinc / 2;
  gs->fsty = gs->yinc / 2;
  gs->lasy = gs->img_size_y * kGsgPixelsPerUnit - gs->yinc / 2;
  return 0;
}

// Both axes are converted even if the first one fails, so the caller gets both indices together
// with the -1. A null object gives indices 0, 0 and -1. Either output pointer may be null.
int gsp_coord_to_pixel(const GelSpots* gs, float x, float y, int* px, int* py) {
  int a = 0, b = 0;
  int rx = -1, ry = -1;
  if (gs) {
    rx = gsg_axis(x, gs->fstx, gs->lasx, gs->xinc, gs->gim_nxpix, &a);
    ry = gsg_axis(y, gs->fsty, gs->lasy, gs->yinc, gs->gim_nypix, &b);
  }
  if (px) *px = a;
  if (py) *py = b;
  return rx == 0 && ry == 0 ? 0 : -1;
}

CImagePoint gsp_coord_to_pixel_checked(const GelSpots* gs, const CRealPoint& p) {
  int x = 0, y = 0;
  if (gsp_coord_to_pixel(gs, p.m_x, p.m_y, &x, &y) != 0) throw CTLException(kGspOutsideText);
  return {x, y};
}

// Gives the centre of the pixel and does not check the index against the image. With step 0.5 and
// first centre 0.25, pixel 3 lies at 3 x 0.5 + 0.25 = 1.75. A null object leaves x and y
// unwritten.
int gsp_pixel_to_coord(const GelSpots* gs, int px, int py, float* x, float* y) {
  if (!gs) return -1;
  if (x) *x = float(px * double(gs->xinc) + gs->fstx);
  if (y) *y = float(py * double(gs->yinc) + gs->fsty);
  return 0;
}

CRealPoint gsp_pixel_to_coord_point(const GelSpots* gs, const CImagePoint& p) {
  CRealPoint r;
  gsp_pixel_to_coord(gs, p.m_x, p.m_y, &r.m_x, &r.m_y);
  return r;
}

// Both corners are pixel centres, so the rectangle leaves out the outer half pixels and a box of a
// single pixel has no width or height.
CRealRect gsp_pixel_box_to_rect(const GelSpots* gs, const CImageRect& box) {
  CRealRect r;
  gsp_pixel_to_coord(gs, box.m_left, box.m_top, &r.m_left, &r.m_top);
  gsp_pixel_to_coord(gs, box.m_right, box.m_bottom, &r.m_right, &r.m_bottom);
  return r.mNormalized();
}

// Converts two opposite corners and sorts the indices, so the box has its larger y as top
// whichever way round the rectangle was given. The first corner outside the image ends the call by
// exception.
CImageRect gsp_rect_to_pixel_box(const GelSpots* gs, const CRealRect& rect) {
  const CImagePoint a = gsp_coord_to_pixel_checked(gs, {rect.m_left, rect.m_bottom});
  const CImagePoint b = gsp_coord_to_pixel_checked(gs, {rect.m_right, rect.m_top});
  return CImageRect(std::max(a.m_y, b.m_y), std::min(a.m_x, b.m_x), std::max(a.m_x, b.m_x),
                    std::min(a.m_y, b.m_y));
}

// Only the centre counts, edges included: a large spot that reaches into the view from a centre
// outside it is not in view.
bool gsp_is_spot_in_view(const GelSpots* gs, int i, const Gvrwin* window) {
  if (!gs || !window || !window->gc) return false;
  const CRealRect view = CRealRect(window->gc->world_box, true).mNormalized();
  const CRealPoint c = gsg_centre(gs, i);
  return view.m_left <= c.m_x && c.m_x <= view.m_right && view.m_bottom <= c.m_y && c.m_y <= view.m_top;
}

// The number is checked against allocspots, so slots beyond the spots in use may be asked too. The
// point is converted after the lasso has been found, so a point outside the image throws only for
// a spot that has a lasso.
bool gsp_is_pixel_in_lasso(const GelSpots* gs, int i, const CRealPoint& point) {
  if (!gs || !gs->saveLasso || i < 0 || i >= gs->allocspots || !gs->saveLasso[i]) return false;
  const CImagePoint p = gsp_coord_to_pixel_checked(gs, point);
  return gs->saveLasso[i]->mContainsPixel(p.m_x, p.m_y);
}

CRealSize gsp_spot_extent(const GelSpots* gs, int i) {
  // Without a density at the maximum the ratio below has no meaning.
  if (!gs || gs->pix_at_max_OD == 0 || !gsg_spot_in_use(gs, i) || !gs->hgt) return {0, 0};
  float sx = kGsgUnfitWidth, sy = kGsgUnfitWidth;
  if (!gs->mTestSpotFlags(i, GSP_UNFIT) && gs->xsig && gs->ysig) {
    sx = gs->xsig[i];
    sy = gs->ysig[i];
  }
  // Example: hgt x hgt_to_den = 300 and pix_at_max_OD = 100 give f = 300 / 3 = 100 and k = 0.7 x
  // sqrt(4.605) = 1.50. A sigma of 5 then gives a half-size of 7.5, while a sigma of 2 gives 3.0,
  // which is raised to 4.
  const float f = gs->hgt[i] * gs->hgt_to_den / (float(gs->pix_at_max_OD) * kGsgExtentDensity);
  // Written as a negation so that a NaN takes this way out as well. It also keeps values below 1,
  // whose logarithm is negative, away from the square root.
  if (!(f >= float(std::numbers::e))) return {kGsgExtentMin, kGsgExtentMin};
  const float k = kGsgExtentScale * std::sqrt(std::log(f));
  return {std::max(sx * k, kGsgExtentMin), std::max(k * sy, kGsgExtentMin)};
}

// ---------------------------------------------------------------------------
// Quantity limits, synthetic maximum, display state

int gsp_int_part(double v, int none) {
  // A NaN is the one value that differs from itself.
  if (!(v == v)) return none;
  constexpr double kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();
  // The clamp has to come before the cast, because converting a double outside the int range is
  // undefined.
  return int(std::clamp(v, kLeast, kMost));
}

// The added half rounds to the nearest tenth. Version 4.7 is stored as a float just below 4.7, so
// ten times it is 46.99999; with the half it gives 47, without it 46.
int gsp_version_tenths(float filevers) { return gsp_int_part(double(filevers) * 10 + 0.5, 0); }

// Works in two ways. Versions below 5.0 derive the limits from header values alone, later ones
// from the heights of the fitted spots, so those need a new call whenever heights or set bits
// change.
void gsp_update_detect_limits(GelSpots* gs) {
  if (!gs || !gs->gel) return;
  GspGelRecord* g = gs->gel;
  const int v = gsp_version_tenths(gs->filevers);
  if (v < kGsgLimitsVersion) {
    // Without a positive factor the divisions below have no meaning, so the limits already in the
    // record stay.
    if (gs->hgt_to_den <= 0) return;
    // Example: max_OD = 2 gives a minimum of 2 x pi x 0.2 = 1.26. When either maximum is 0, the
    // factor 25.5 over hgt_to_den takes its place.
    if (gs->max_OD != 0 && gs->maxden != 0) g->min_detect_spot = float(gs->max_OD * kGsgPi * kGsgOldMinOdFactor);
    else g->min_detect_spot = float(kGsgPi * kGsgOldMinDenFactor / gs->hgt_to_den);
    g->max_detect_spot = float(gs->maxden * kGsgPi * kGsgMaxAreaFactor / gs->hgt_to_den);
    return;
  }
  float hmin = kGsgLimitStart, hmax = 0;
  for (int i = 0; gs->hgt && gs->set && i < gs->totspots; ++i) {
    // A height counts if it is positive, its spot is marked valid and no excluded bit is set.
    if (gs->hgt[i] <= 0 || !(gs->set[i] & GSP_VALID) || (gs->set[i] & kGsgDetectExcluded)) continue;
    hmin = std::min(hmin, gs->hgt[i]);
    hmax = std::max(hmax, gs->hgt[i]);
  }
  // Heights from 0.01 to 1.2 give limits of 0.01 x pi x 4 = 0.126 and 1.2 x pi x 2500 = 9425. If
  // no spot counted, the minimum is about 1.26e11 and the maximum 0, so a minimum above the
  // maximum marks an empty result.
  g->min_detect_spot = float(kGsgPi * hmin * kGsgMinAreaFactor);
  g->max_detect_spot = float(hmax * kGsgPi * kGsgMaxAreaFactor);
}

// Takes the range and the sum of the positive quantities in bstdpm. Unfit spots and spots without
// data count here if they are valid, unlike in the detection limits.
void gsp_update_valid_limits(GelSpots* gs) {
  if (!gs || !gs->gel) return;
  float lo = kGsgLimitStart, hi = 0, total = 0;
  for (int i = 0; gs->bstdpm && gs->set && i < gs->totspots; ++i) {
    if (gs->bstdpm[i] <= 0 || !(gs->set[i] & GSP_VALID) || (gs->set[i] & GSP_SATURATED)) continue;
    lo = std::min(lo, gs->bstdpm[i]);
    hi = std::max(hi, gs->bstdpm[i]);
    total += gs->bstdpm[i];
  }
  // With no qualifying spot the record gets 1e10, 0 and a total of 0.
  gs->gel->min_valid_spot = lo;
  gs->gel->max_valid_spot = hi;
  gs->gel->tot_added_dpms = total;
}

// The two calls write different fields and neither reads what the other wrote, so their order is
// free.
void gsp_update_quantity_limits(GelSpots* gs) {
  gsp_update_valid_limits(gs);
  gsp_update_detect_limits(gs);
}

float gsp_get_synim_max_od(GelSpots* gs) {
  if (!gs || gs->hgt_to_den <= 0) return 2;
  return float(gs->mGetSynimMaxDen()) / gs->hgt_to_den;
}

void gsp_init_display_state(GelSpots* gs) {
  // Fractions that are already set are kept; the return has to come before mReset so that the
  // state is left alone.
  if (!gs || (gs->imgstate.state & kGsgFractionsSet)) return;
  gs->imgstate.mReset();
  const uint16_t top = gs->mGetSynimMaxDen();
  // The stored upper density wins when both it and max_OD are positive. Otherwise the synthetic
  // maximum decides, and below 256 the full range is used.
  if (gs->pqw_maxod > 0 && gs->max_OD > 0) {
    gs->imgstate.mSetHighFrac(gs->pqw_maxod / gs->max_OD);
  } else if (top >= kGsgEightBitTop) {
    // The smallest 2^k - 1 (at least 255) that covers the maximum.
    uint32_t t = 255;
    while (t < top && t < 65535) t = t * 2 + 1;
    // Example: a maximum of 1000 takes t through 255 and 511 to 1023, and the fraction is 1000 /
    // 1023 = 0.978. The top is 16 bits wide, so t ends at 65535 at the latest.
    gs->imgstate.mSetHighFrac(double(top) / t);
  } else {
    gs->imgstate.mSetHighFrac(1);
  }
  if (gs->pqw_minod > 0 && gs->max_OD > 0) gs->imgstate.mSetLowFrac(gs->pqw_minod / gs->max_OD);
  else gs->imgstate.mSetLowFrac(0);
}

// ---------------------------------------------------------------------------
// Unit names

std::string gsp_quan_units_name(const GelSpots* gs) {
  if (!gs || !gs->gel) return "unknown";
  // The user-text code has no entry of its own to look up here: the name is the text stored in the
  // gel record.
  if (gs->gel->quan_units == kGspUnitsUserText) return gs->gel->quan_units_text;
  return unit_name(gs->gel->quan_units);
}

// Differs from gsp_quan_units_name only in the table: unit_area_name instead of unit_name. Text
// entered by the user is returned unchanged by both.
std::string gsp_quan_units_label(const GelSpots* gs) {
  if (!gs || !gs->gel) return "unknown";
  if (gs->gel->quan_units == kGspUnitsUserText) return gs->gel->quan_units_text;
  return unit_area_name(gs->gel->quan_units);
}

std::string gsp_norm_units_name(const GelSpots* gs) {
  if (!gs || !gs->gel) return "unknown";
  if (gs->gel->norm_units == kGspNormUnitsUserText) return gs->gel->norm_units_text;
  return quantity_kind_name(gs->gel->norm_units);
}

// ---------------------------------------------------------------------------
// Symbols and labels

CRealSize gsp_symbol_radii(const GelSpots* gs, int i) {
  // These defaults give a round symbol of the least size for a number out of range or for missing
  // columns.
  float sx = 1, sy = 1, h = 0;
  if (gsg_spot_in_use(gs, i) && gs->xsig && gs->ysig && gs->hgt) {
    sx = std::max(gs->xsig[i], 1.0f);
    sy = std::max(gs->ysig[i], 1.0f);
    h = gs->hgt[i];
  }
  float rx = 0, ry = 0, l = 0;
  if (gs && gs->pix_at_max_OD > 0) {
    // Example: pix_at_max_OD = 170 makes the divisor 20. A product of 400 gives d = 20 and m =
    // sqrt(2.996) = 1.73, so sigmas 5 and 3 become half-axes 8.7 and 5.2.
    const double d = h * double(gs->hgt_to_den) / (gs->pix_at_max_OD * kGsgEllipseDensity);
    // Only above 1 is the logarithm positive. Otherwise both half-axes stay 0 and the least size
    // applies.
    if (d > 1) {
      const float m = float(std::sqrt(std::log(d)));
      rx = sx * m;
      ry = sy * m;
      l = std::max(rx, ry);
    }
  }
  if (l >= kGsgMinEllipseAxis) return {rx, ry};
  // Scales the longer half-axis to 7 and keeps the proportions of the sigmas: 5 and 3 give 7 and 7
  // x 3 / 5 = 4.2. Both sigmas are at least 1 here, so the division is sound.
  if (sx > sy) return {kGsgMinEllipseAxis, kGsgMinEllipseAxis * sy / sx};
  return {kGsgMinEllipseAxis * sx / sy, kGsgMinEllipseAxis};
}

// Must agree with the shapes in gsp_draw_spot_symbol, because gsp_draw_spot_text hangs the label
// from the lower edge of these bounds. An unlisted symbol gives an empty box at the centre.
CRealRect gsp_symbol_bounds(const GelSpots* gs, int i, const CGspSymbolFormat& f) {
  const CRealPoint c = gsg_centre(gs, i);
  float hx = 0, hy = 0;
  switch (f.m_symbol) {
    case GSP_SYMBOL_ELLIPSE: {
      const CRealSize r = gsp_symbol_radii(gs, i);
      hx = r.m_width;
      hy = r.m_height;
      break;
    }
    case GSP_SYMBOL_SQUARE: hx = hy = kGsgSquareHalf; break;
    case GSP_SYMBOL_PLUS: hx = hy = kGsgPlusHalf; break;
    case GSP_SYMBOL_CROSS:
    case GSP_SYMBOL_TRIANGLE: hx = hy = kGsgCrossHalf; break;
    default: break;
  }
  return CRealRect(c.m_y + hy, c.m_x - hx, c.m_x + hx, c.m_y - hy).mNormalized();
}

// Sizes are in image coordinates, so the symbol scales with the view. A new symbol needs a case
// here and one in gsp_symbol_bounds; an unlisted one draws nothing.
void gsp_draw_spot_symbol(vgc* g, const GelSpots* gs, int i, const CGspSymbolFormat& f) {
  if (!g || !gs) return;
  CVgc v(g);
  const CRealPoint c = gsg_centre(gs, i);
  v.mSetColor(f.m_color);
  const int s = f.mDrawStyle();
  switch (f.m_symbol) {
    case GSP_SYMBOL_ELLIPSE: v.mWorldEllipse(c, gsp_symbol_radii(gs, i), s); break;
    case GSP_SYMBOL_SQUARE:
      v.mWorldRect(CRealRect(c.m_y + kGsgSquareHalf, c.m_x - kGsgSquareHalf, c.m_x + kGsgSquareHalf,
                             c.m_y - kGsgSquareHalf),
                   s);
      break;
    case GSP_SYMBOL_CROSS: v.mWorldCross(c, kGsgCrossHalf, s); break;
    case GSP_SYMBOL_PLUS: v.mWorldPlus(c, kGsgPlusHalf, s); break;
    case GSP_SYMBOL_TRIANGLE: v.mWorldTriangle(c, kGsgTriangleHalf, s); break;
    default: break;
  }
}

namespace {

void gsg_select_label_font(CVgc& v, int32_t size) {
  switch (size) {
    // The scaled font is chosen by its world size and so follows the zoom; the other three pass
    // the format's value on as the font number. Any other value keeps the current font.
    case GSP_FONT_SCALED: v.mSetFontBySize(0, kGsgScaledFontSize); break;
    case GSP_FONT_SMALL:
    case GSP_FONT_MEDIUM:
    case GSP_FONT_LARGE: v.mSetFont(size, 0, 0); break;
    default: break;
  }
}

}  // namespace

void gsp_draw_spot_text(vgc* g, const GelSpots* gs, int i, const CGspSymbolFormat& symbol,
                        const CGspTextFormat& f, const char* text) {
  if (!g || !gs || !text) return;
  CVgc v(g);
  const CRealPoint c = gsg_centre(gs, i);
  const CRealRect b = gsp_symbol_bounds(gs, i, symbol);
  // The font has to be selected before the width and height are taken, since both measurements
  // depend on the font current in g.
  gsg_select_label_font(v, f.m_fontSize);
  const float w = float(vgi_world_text_width(g, text));
  const float h = float(kGsgLabelHeight * g->font.world_height);
  const float cx = (b.m_left + b.m_right) / 2;
  // The box is centred under the symbol, its top on the symbol's lower edge. With the lower edge
  // at 74.5, centre x 50, width 8 and height 2, it runs from 46 to 54 and from 74.5 down to 72.5.
  const CRealRect box(b.m_bottom, cx - w / 2, cx - w / 2 + w, b.m_bottom - h);
  // The background goes first, because a filled box drawn later would cover the outline and the
  // text.
  if (f.m_bkgd == GSP_BKGD_OPAQUE) {
    v.mSetColor(f.m_bkgdColor);
    v.mWorldRect(box, GSP_STYLE_FILLED);
  }
  if (f.m_outline == GSP_OUTLINE_SOLID) {
    v.mSetColor(f.m_textColor);
    v.mWorldRect(box, GSP_STYLE_OUTLINE);
    // Leader line from the spot's centre to the middle of the box's upper edge.
    v.mWorldLine(c, {cx, b.m_bottom}, 0);
  }
  v.mSetColor(f.m_textColor);
  v.mWorldText({box.m_left, box.m_bottom}, text, 0, 0);
}

void gsp_draw_text_box(vgc* g, const GelSpots* gs, int i, const CGspTextFormat& f, const char* text) {
  if (!g) return;
  std::string t = text ? text : "";
  // A text of 1024 characters or more becomes 1020 + 3 = 1023, which leaves room for the ending
  // null in a buffer of 1024. A null text counts as empty.
  if (t.size() >= std::size_t(kGspTextBoxBuffer)) t = t.substr(0, kGspTextBoxKept) + "...";
  CVgc v(g);
  gsg_select_label_font(v, f.m_fontSize);
  // From here on the layout is in window units, so the box keeps its distance of a few units from
  // the spot at any zoom.
  const CWindowPoint anchor(gsg_centre(gs, i), g->view);
  int H = 0, W = 0, lines = 0, L = 0;
  vgi_text_block_size(g, 1, t.c_str(), &H, &W, &lines, &L);
  const int c8 = g->font.char_width;
  const int lh = g->font.height;
  int d = g->font.line_spacing - g->font.height;
  // A font without extra line spacing gets a fifth of its height instead: height 14 gives 2.
  if (d <= 0) d = int(lh * kGsgLeadingShare);
  const int left = anchor.m_x + kGsgBoxGap;
  const int right = anchor.m_x + c8 / 2 + W + kGsgBoxGap;
  const int bottom = anchor.m_y + kGsgBoxGap;
  // In this layout y grows upwards: the top is the larger value and the lines below step down from
  // it.
  const int top = anchor.m_y + H + kGsgBoxTopGap;
  const CWindowRect box(top, left, right, bottom);
  if (f.m_bkgd == GSP_BKGD_OPAQUE) {
    v.mSetColor(f.m_bkgdColor);
    v.mRect(box, GSP_STYLE_FILLED);
  }
  if (f.m_outline == GSP_OUTLINE_SOLID) {
    v.mSetColor(f.m_textColor);
    v.mLine(anchor, CWindowPoint(left, (bottom + top) / 2), 0);
    v.mRect(box, GSP_STYLE_OUTLINE);
  }
  v.mSetColor(f.m_textColor);
  const std::size_t cut = std::size_t(std::min({L, kGspTextBoxLineMax}));
  // Example: anchor y 100, H = 30, height 14 and d = 2 give top = 136, a first line at 136 + 2 -
  // 14 - 1 = 123 and the next at 109.
  int y = top + d - lh - 1;
  std::size_t at = 0;
  // The comparison includes the end, so an empty text, or one that ends in a line break, still
  // gets a last empty line. substr accepts a start equal to the size.
  while (at <= t.size()) {
    std::size_t end = t.find_first_of("\r\n", at);
    if (end == std::string::npos) end = t.size();
    std::string line = t.substr(at, std::min(end - at, cut));
    v.mText(CWindowPoint(left + c8 / 4, y), line.c_str(), 0, 0);
    y -= lh;
    if (end >= t.size()) break;
    // CR LF and LF CR are one line end.
    at = end + 1;
    // Only a pair of different characters is joined. Two equal ones are two line ends, so the
    // blank line between them is kept.
    if (at < t.size() && (t[at] == '\r' || t[at] == '\n') && t[at] != t[end]) ++at;
  }
}

void gsp_show_corrected_ssp_count(int n) { skel_msgf("%d SSP number%s corrected", n, n == 1 ? "" : "s"); }

// ---------------------------------------------------------------------------
// From a gel image

void gsp_init_header_from_image(GelSpots* gs, const GelImage& image) {
  if (!gs) return;
  const GimHeader& h = image.h;
  gs->gim_seq_num = int8_t(h.seq_num);
  gs->darkxpo = 0;
  gs->pH_orient = int8_t(h.pH_orient);
  gs->pHlow = gs->pHhigh = gs->acrylconc = 0;
  gs->img_size_x = h.img_size_x;
  gs->img_size_y = h.img_size_y;
  // The frame is taken from the image's own centres and not computed by gsp_set_pixel_geometry, so
  // it keeps whatever offset the image has.
  gs->fstx = image.x0;
  gs->lasx = image.x1;
  gs->fsty = image.y0;
  gs->lasy = image.y1;
  // Negative counts become 0 before the conversion to unsigned below, which would otherwise turn
  // them into huge ones.
  const int nx = std::max(h.nxpix, 0), ny = std::max(h.nypix, 0);
  // A single pixel has no step between centres: its step is the image's own.
  gs->xinc = nx > 1 ? (gs->lasx - gs->fstx) / float(nx - 1) : image.dx;
  // The divisor is the number of steps between centres, one less than the pixels: from 0.25 to
  // 199.75 over 400 pixels is 199.5 / 399 = 0.5.
  gs->yinc = ny > 1 ? (gs->lasy - gs->fsty) / float(ny - 1) : image.dy;
  gs->gim_nxpix = uint32_t(nx);
  gs->gim_nypix = uint32_t(ny);
  gs->max_OD = h.max_OD;
  gs->pix_at_max_OD = h.pix_at_max_OD;
  gs->bkgd_den = h.bkg_den;
  gs->maxden = h.max_pix;
  gs->hgt_to_den = h.hgt_to_den;
}

namespace {

// A text field into another, cut to fit and always ended.
void gsg_copy_text(char* to, std::size_t to_size, const char* from, std::size_t from_size) {
  std::memset(to, 0, to_size);
  // Looks at no more than from_size characters, so a source field filled to its end without a null
  // is fine. The byte left after the copy is still 0 from the memset.
  std::memcpy(to, from, std::min(strnlen(from, from_size), to_size - 1));
}

}  // namespace

// Call it after gsp_init_header_from_image: the detection limits computed at the end may read
// hgt_to_den, max_OD and maxden from the header.
void gsp_init_gel_record_from_image(GelSpots* gs, const GelImage& image) {
  if (!gs) return;
  if (!gs->gel) {
    if (!gs->heap.base) return;
    // The record comes zeroed from the object's own heap, so fields that are not set below start
    // at 0. An existing record is reused and keeps its other fields; without a heap nothing
    // happens.
    gs->gel = static_cast<GspGelRecord*>(mm_calloc(&gs->heap, 1, sizeof(GspGelRecord), "HA"));
    if (!gs->gel) throw CTLMemoryException("Insufficient memory.");
  }
  GspGelRecord* g = gs->gel;
  const GimCalibInfo& cal = image.h.cal;
  g->calfmt = cal.calfmt;
  g->dettyp = cal.dettyp;
  g->isotop = cal.isotop;
  g->gel_run_date = cal.gel_run_date;
  g->cnts_loaded = cal.cnts_loaded;
  gsg_copy_text(g->calrec_name, sizeof g->calrec_name, cal.calrec_name, sizeof cal.calrec_name);
  g->quan_units = cal.units;
  gsg_copy_text(g->quan_units_text, sizeof g->quan_units_text, cal.units_text, sizeof cal.units_text);
  // The count is held within the arrays' size, while the loop below copies all entries whatever
  // the count says.
  g->num_xpos = int16_t(std::clamp<int32_t>(image.h.mrgcnt, 0, kGspExposureCount));
  for (int k = 0; k < kGspExposureCount; ++k) {
    g->xponums[k] = int16_t(image.h.mrgseqs[k]);
    g->xpolen[k] = image.h.mrgxpolen[k];
  }
  gsp_update_detect_limits(gs);
}

// ---------------------------------------------------------------------------
// The object's own entries

int GelSpots::mCoordToPixel(float x, float y, int32_t* px, int32_t* py) const {
  // The member functions from here on only forward to the free functions above, so a change of
  // behaviour belongs there and reaches both kinds of caller.
  return gsp_coord_to_pixel(this, x, y, px, py);
}
Imgloc GelSpots::mCoordToPixelChecked(const CRealPoint& point) const {
  const CImagePoint p = gsp_coord_to_pixel_checked(this, point);
  return {p.m_x, p.m_y};
}
int GelSpots::mPixelToCoord(int32_t px, int32_t py, float* x, float* y) const {
  return gsp_pixel_to_coord(this, px, py, x, y);
}
CRealPoint GelSpots::mPixelToCoordPoint(const Imgloc& location) const {
  return gsp_pixel_to_coord_point(this, CImagePoint(location.x, location.y));
}
CRealRect GelSpots::mPixelBoxToRect(const CImageRect& pixels) const { return gsp_pixel_box_to_rect(this, pixels); }
CImageRect GelSpots::mRectToPixelBox(const CRealRect& rect) const { return gsp_rect_to_pixel_box(this, rect); }
bool GelSpots::mIsSpotInView(int i, Gvrwin* window) const { return gsp_is_spot_in_view(this, i, window); }
bool GelSpots::mIsPixelInLasso(int i, const CRealPoint& point) const { return gsp_is_pixel_in_lasso(this, i, point); }
Crdloc GelSpots::mSpotExtent(int i) const {
  const CRealSize e = gsp_spot_extent(this, i);
  return {e.m_width, e.m_height};
}
void GelSpots::mUpdateDetectLimits() { gsp_update_detect_limits(this); }
void GelSpots::mUpdateValidLimits() { gsp_update_valid_limits(this); }
float GelSpots::mGetSynimMaxOD() { return gsp_get_synim_max_od(this); }

CRealRect GelSpots::mGetSymbolRect(int i, const CGspSymbolFormat& format) const {
  return gsp_symbol_bounds(this, i, format);
}

void GelSpots::mDrawSpotSymbol(vgc* g, int i, const CGspSymbolFormat& format) const {
  gsp_draw_spot_symbol(g, this, i, format);
}

// Pass the same symbol format the spot was drawn with, since the label's place follows from that
// symbol's bounds.
void GelSpots::mDrawSpotText(vgc* g, int i, const CGspSymbolFormat& symbol, const CGspTextFormat& format,
                             const char* text) const {
  gsp_draw_spot_text(g, this, i, symbol, format, text);
}
