// Small fixtures of the tests of the window layer and of the subsystems that
// draw through it: the colours and fonts of a fresh start, a vgc over an
// off-screen bitmap with pixel read-back in vgc coordinates (y up), and the
// capture of debugger output.
#pragma once
#include <algorithm>
#include <string>

#include "foundation/coordinate_systems.h"
#include "platform/debug_output.h"
#include "platform/headless.h"
#include "window/graphics/color_table.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/windows/gfxwin.h"

namespace wtest {

// The colours of a fresh start: factory defaults with the classic desktop
// colours, and the table and palette built from them.
inline void resetColors() {
  gfx_reset_sys_colors();
  skel_factory_colors(skel_default_colors());
  skel_system_colors(skel_default_colors());
  ColorPrefSet::mCopy(skel_current_colors(), skel_default_colors());
  skel_build_palette(skel_current_colors(), 2);
}

// World units as pixels, the origin at the window's lower-left corner, the
// window cleared to black.
inline void unitView(vgc* g) {
  crd_system units;
  units.size_x = units.size_y = units.inverse_x = units.inverse_y = 1;
  vgi_set_view(g, nullptr, &units);
  vgi_clear(g, TAG_FIXED_BLACK);
}

inline plat::Rgb tagColor(int tag) {
  const ColorTagRow* r = skel_current_colors()->mRow(tag);
  return {r->red, r->green, r->blue};
}

// A vgc of kind 7 over a bitmap of its own.
struct Canvas {
  dsp_bitmap* bitmap = nullptr;
  vgc* g = nullptr;
  int width, height;

  Canvas(int w, int h, plat::PixelFormat format = plat::PixelFormat::Rgb32, int kind = VGC_BITMAP)
      : width(w), height(h) {
    if (!gfx_palette()) resetColors();
    bitmap = dsp_make_bitmap(format, w, h);
    g = vgi_new(kind);
    g->pixel_width = w;
    g->pixel_height = h;
    dsp_attatch(g, nullptr, nullptr, bitmap);
    vgi_set_pixel_size(g, w, h);
  }
  // A window vgc (kind 1) over a native window of the headless backend;
  // its pixels are read back through the backend after snapshot().
  Canvas(int w, int h, gfxwin* window) : width(w), height(h), window_(window) {
    g = vgi_new(VGC_WINDOW_RGB);
    g->pixel_width = w;
    g->pixel_height = h;
    dsp_open_printer_default(g, window);
    vgi_set_pixel_size(g, w, h);
  }
  ~Canvas() {
    vgi_free(g);
    dsp_free_bitmap(bitmap);
  }
  const plat::Surface& surface() const { return window_ ? snap_ : *bitmap->surface; }
  void snapshot() {
    if (window_) snap_ = plat::headless::windowPixels(window_->handle);
  }
  // The pixel at vgc (x, y); black outside.
  plat::Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0};
    return surface().pixel(x, height - 1 - y, *gfx_palette());
  }
  bool is(int x, int y, plat::Rgb c) const { return at(x, y) == c; }
  int count(plat::Rgb c) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += at(x, y) == c;
    return n;
  }
  // The inclusive box of the pixels that match; false when there are none.
  template <class Match>
  bool boundsWhere(Match match, Imgbox* out) const {
    bool any = false;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (!match(at(x, y))) continue;
        if (!any) *out = {{x, y}, {x, y}};
        out->first.x = std::min(out->first.x, x);
        out->first.y = std::min(out->first.y, y);
        out->last.x = std::max(out->last.x, x);
        out->last.y = std::max(out->last.y, y);
        any = true;
      }
    return any;
  }
  bool bounds(plat::Rgb c, Imgbox* out) const {
    return boundsWhere([c](plat::Rgb p) { return p == c; }, out);
  }

 private:
  gfxwin* window_ = nullptr;
  plat::Surface snap_;
};

struct DebugCapture {
  DebugCapture() { plat::startDebugCapture(); }
  ~DebugCapture() { plat::stopDebugCapture(); }
  std::string text() const { return plat::debugCaptured(); }
};

}  // namespace wtest

#include "platform/font.h"
#include "window/graphics/fonts.h"

namespace wtest {

// The numbered fonts over the pinned font configuration, made once.
inline void ensureFonts() {
  static bool pinned = false;
  if (!pinned) {
    plat::pinFontConfiguration();
    pinned = true;
  }
  if (!gfx_fonts_ready()) initialize_fonts();
}

// The ink (pixels other than the background) of a canvas: its box.
inline bool inkBounds(const Canvas& cv, plat::Rgb background, Imgbox* out) {
  return cv.boundsWhere([background](plat::Rgb p) { return !(p == background); }, out);
}

}  // namespace wtest
