// Image pixels into the background store of a window: rows of an 8-bit or
// 16-bit image formatted through the view's column and row selection tables
// and a display transform, three-channel overlays, and copies of the store
// to the screen.
#pragma once
#include <cstdint>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "window/vgc.h"

class CTransform;

// Window vgcs (kinds 0 and 1).
bool vgc_is_screen(const vgc* g);
// A screen vgc without a background store.
bool vgi_no_backing_store(const vgc* g);

// Formats the window box (clipped to the drawable) of an 8-bit
// (vgi_image_rows) or 16-bit (vgi_imgformat) image into the store. pixels
// holds the whole image, view->image.width values a row. background is a
// display pixel value. Bit 0 of the vgc's options frees the view's tables
// afterwards. With put set the box is copied to the screen. 0, or -1 when
// nothing could be formatted (no store, a transform of another pixel size,
// printer pages).
int vgi_image_rows(vgc* g, crd_view* view, const uint8_t* pixels, const Imgbox& window_box,
                   CTransform* transform, uint32_t background, int option, bool put);
int vgi_imgformat(vgc* g, crd_view* view, const uint16_t* pixels, const Imgbox& window_box,
                  CTransform* transform, uint32_t background, int option, bool put);

// For a true-colour window (kind 1): fills the box's store pixels from
// three 8-bit channel planes of the view's image; pixels outside the
// visible image are left alone.
int vgi_image_overlay_rows(vgc* g, crd_view* view, const Imgbox& window_box, bool put,
                           const uint8_t* red, const uint8_t* green, const uint8_t* blue);

// Copies the part of the box inside the drawable from the store to the
// screen (kinds 0, 1 and 7); -1 without a store.
int vgi_restore_rect(vgc* g, int x1, int y1, int x2, int y2);

// Copies width x height RGB byte triplets (rows from the top) into a new
// window bitmap as blue, green, red, 0 (vgi_rgb_bitmap; null when it cannot
// be made), and puts such a bitmap at the drawable's position, freeing it
// afterwards (vgi_put_rgb_image; throws CTLException when no bitmap can be
// made).
struct dsp_bitmap;
dsp_bitmap* vgi_rgb_bitmap(vgc* g, int width, int height, const uint8_t* pixels);
int vgi_put_rgb_image(vgc* g, int width, int height, const uint8_t* pixels);
