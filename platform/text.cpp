// Text output of device contexts: the text members of DeviceContext, declared
// in platform/device_context.h.
#include <cmath>

#include "platform/device_context.h"
#include "platform/font.h"

namespace plat {

namespace {

// (x0, y0) is where the glyph bitmap's top left pixel lands. The clip is the sole bound on what is
// written, so it has to lie within the surface.
void drawGlyph(Surface& s, const Rect& clip, const Font::Glyph& g, int x0, int y0, uint32_t raw,
               Rgb fg) {
  bool index8 = s.format() == PixelFormat::Index8;
  for (int gy = 0; gy < g.height; ++gy) {
    int y = y0 + gy;
    if (y < clip.top || y >= clip.bottom) continue;
    uint8_t* row = s.row(y);
    for (int gx = 0; gx < g.width; ++gx) {
      int x = x0 + gx;
      if (x < clip.left || x >= clip.right) continue;
      unsigned a = g.coverage[size_t(gy) * g.width + gx];
      if (!a) continue;
      if (index8) {
        // An indexed pixel cannot hold a blend, so coverage is cut at half: 127 leaves the pixel,
        // 128 sets it.
        if (a >= 128) row[x] = uint8_t(raw);
        continue;
      }
      uint32_t& px = reinterpret_cast<uint32_t*>(row)[x];
      if (a == 255) {
        px = raw;
        continue;
      }
      Rgb d = unpackRgb(px);
      // Adding 127 rounds to the nearest value: 100 over 0 at coverage 127 is 49.8 and gives 50,
      // where plain division would give 49.
      auto mix = [a](unsigned f, unsigned b) { return uint8_t((f * a + b * (255 - a) + 127) / 255); };
      px = packRgb({mix(fg.r, d.r), mix(fg.g, d.g), mix(fg.b, d.b)});
    }
  }
}

}  // namespace

int DeviceContext::textOut(int x, int y, std::string_view text) {
  if (!surface_) return 0;
  const Font& f = font_ ? *font_ : defaultFont();
  const FontMetrics& fm = f.metrics();
  int width = f.extent(text).width;
  // The escapement is in tenths of a degree: 900 is 90 degrees, so (ux, uy) is (0, -1) and the
  // text runs up the surface.
  double deg = f.wanted().escapement / 10.0;
  double a = deg * M_PI / 180.0;
  double ux = std::cos(a), uy = -std::sin(a);  // along the baseline (y down)
  double nx = std::sin(a), ny = std::cos(a);   // down across it
  // The step from the given point to the baseline, measured down across the text; other alignments
  // take the point as the baseline itself.
  int v = textAlign_ == TextAlign::Top ? fm.ascent : textAlign_ == TextAlign::Bottom ? -fm.descent : 0;
  double bx = x + nx * v, by = y + ny * v;  // the baseline origin
  Rect clip = effectiveClip();
  bool mono = surface_->format() == PixelFormat::Index8;
  uint32_t raw = this->raw(textColor_);
  Rgb fg = mono ? Rgb{} : unpackRgb(raw);
  // Full turns count as straight too, since 3600 % 3600 is 0.
  bool straight = f.wanted().escapement % 3600 == 0;
  if (bkMode_ == BackgroundMode::Opaque && width > 0) {
    Paint p;
    p.none = false;
    p.fg = this->raw(bkColor_);
    if (straight) {
      int top = int(std::lround(by)) - fm.ascent;
      for (int yy = top; yy < top + fm.height; ++yy) fillSpan(yy, x, x + width, p);
    } else {
      // Turns a distance along the baseline and one down across it into surface coordinates.
      auto corner = [&](double along, double down) {
        return std::array<double, 2>{bx + ux * along + nx * down, by + uy * along + ny * down};
      };
      const std::array<double, 2> box[] = {corner(0, -fm.ascent), corner(width, -fm.ascent),
                                           corner(width, fm.descent), corner(0, fm.descent)};
      fillPolygon(box, 4, FillMode::Winding, p);
    }
  }
  int pen = 0;
  for (char c : text) {
    auto ch = uint8_t(c);
    if (straight) {
      const Font::Glyph& g = f.glyph(ch, mono);
      drawGlyph(*surface_, clip, g, x + pen + g.left, int(std::lround(by)) - g.top, raw, fg);
    } else {
      double ox = bx + ux * pen, oy = by + uy * pen;
      // The glyph is made for this exact, possibly fractional origin. The floor below also goes
      // downwards for negative coordinates, where a cast would go towards zero.
      Font::Glyph g = f.rotatedGlyph(ch, mono, deg, ox, oy);
      drawGlyph(*surface_, clip, g, int(std::floor(ox)) + g.left, int(std::floor(oy)) - g.top, raw, fg);
    }
    pen += f.advance(ch);
  }
  if (f.wanted().underline && straight && width > 0) {
    Paint p;
    p.none = false;
    p.fg = raw;
    // At least one row below the baseline: a descent of 2 gives 1, a descent of 9 gives 3.
    int uyRow = int(std::lround(by)) + std::max(1, fm.descent / 3);
    fillSpan(uyRow, x, x + width, p);
  }
  if (textObserver_ && straight && width > 0) {
    int baseline = int(std::lround(by));
    Rect box{x, baseline - fm.ascent, x + width, baseline + fm.descent};
    // Strict comparisons, so a box that merely touches the clip is not reported.
    if (box.left < clip.right && clip.left < box.right && box.top < clip.bottom && clip.top < box.bottom)
      textObserver_->textDrawn(x, baseline, width, f, text);
  }
  return width;
}

}  // namespace plat
