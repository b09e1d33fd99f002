/*
 * Draws an image window's contents into an off-screen bitmap and hands back palette indexes with
 * the palette that colours them. BitmapVgc owns the context and its bitmap for one scope.
 * window_view_snapshot makes one, gives it the window's view, clears it, redraws the window and
 * then the overlays, and copies the surface out row by row.
 */
#include "reports/window_snapshot.h"

#include "reports/report_cells.h"
#include "window/graphics/device_record.h"
#include "window/services/app_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"

BitmapVgc::BitmapVgc(vgc* like, int width, int height) {
  vgi_init(&g_, VGC_BITMAP);
  if (!like || width <= 0 || height <= 0) return;
  dsp_bitmap* dib = dsp_new_dib(like, width, height);
  if (!dib) return;
  g_.pixel_width = width;
  g_.pixel_height = height;
  if (dsp_attatch(&g_, nullptr, nullptr, dib) != 0) {
    dsp_free_bitmap(dib);
    return;
  }
  vgi_set_pixel_size(&g_, width, height);
  ready_ = true;
}

BitmapVgc::~BitmapVgc() {
  // The bitmap pointer is read before dsp_end_doc, because g_.device may not lead to it
  // afterwards.
  dsp_bitmap* dib = g_.device ? g_.device->bitmap : nullptr;
  if (g_.device) dsp_end_doc(&g_);
  if (dib) dsp_free_bitmap(dib);
  crd_view_free_tables(&g_.view);
}

std::vector<uint8_t> ViewSnapshot::mRgb() const {
  std::vector<uint8_t> rgb(indexes.size() * 3);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const plat::Rgb& c = palette[indexes[i]];
    rgb[3 * i] = c.r;
    rgb[3 * i + 1] = c.g;
    rgb[3 * i + 2] = c.b;
  }
  return rgb;
}

bool window_view_snapshot(Gvrwin* window, bool overlays, ViewSnapshot* out) {
  vgc* source = window ? window->gc : nullptr;
  if (!out || !source || !source->device) return false;
  const int width = source->pixel_width, height = source->pixel_height;
  // A palette bitmap whatever the screen is: what is written is the
  // display palette's index of each pixel.
  vgc palette_form{};
  vgi_init(&palette_form, VGC_BITMAP);
  BitmapVgc bitmap(&palette_form, width, height);
  // palette_form was needed just as the model for the constructor, and BitmapVgc frees no tables
  // but its own.
  crd_view_free_tables(&palette_form.view);
  vgc* b = bitmap.get();
  if (!b || !b->device->bitmap || !b->device->bitmap->surface) return false;
  vgi_set_view(b, &source->view.image, &source->view.window);
  if (crd_view_update(&b->view) != 0) return false;
  vgi_clear(b, REPORT_TAG_IMAGE_BACKGROUND);
  skel_redraw(window, b, nullptr);
  if (overlays)
    if (COverlay* root = COverlayFindWindowRoot(window)) app_overlays().mDrawOverlay(root, b);
  const plat::Surface& surface = *b->device->bitmap->surface;
  // The copy below takes one byte a pixel and width bytes a row, so another format or size is
  // refused before out is touched.
  if (surface.format() != plat::PixelFormat::Index8 || surface.width() != width || surface.height() != height)
    return false;
  out->width = width;
  out->height = height;
  out->indexes.resize(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = surface.row(y);
    // Row y starts at y * width: in a picture 4 wide, the pixel at x 1, y 2 is index 9.
    std::copy(row, row + width, out->indexes.begin() + std::ptrdiff_t(y) * width);
  }
  const plat::Palette& palette = b->device->dc->palette();
  for (int i = 0; i < 256; ++i) out->palette[std::size_t(i)] = palette[i];
  return true;
}
