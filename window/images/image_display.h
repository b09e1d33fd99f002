// Image pixels into the background store of a window: rows of an 8-bit or
// 16-bit image formatted through the view's column and row selection tables
// and a display transform, three-channel overlays, and copies of the store
// to the screen.
#pragma once
#include <cstdint>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "window/graphics/vgc.h"

class CTransform;
class Gvrwin;

// Draws the image of the window's current slot into the rect (window
// pixels, y up) through the registered image renderer, in the form of the
// vgc's kind. A screen vgc of a plain window whose slot asks for automatic
// contrast gets its state recomputed from the visible image first. Unless
// quiet the busy cursor shows meanwhile. Rendering errors are reported on
// the message line as "Display error: %s"; 0, or -1 for a missing argument
// or an error.
int vgi_display_image(Gvrwin* window, vgc* g, const Imgbox* rect, bool from_store, bool quiet);

// Scrolls the view of the vgc by whole window pixels (the image moves by dx
// to the right and dy upwards). The store keeps what stays visible, moved
// along; only the strips that came into view are drawn, then the drawable
// is put to the screen. Nothing happens for dx = dy = 0 or when the scroll
// would leave no image in view.
void vgi_scroll_image(Gvrwin* window, vgc* g, int dx, int dy);

// The display pixel of the vgc's background colour (the document
// background, tag 213, when the vgc has none): a palette index for
// one-byte stores, 0x00rrggbb for four-byte ones.
uint32_t vgi_background_pixel(const vgc* g, int bytes_per_pixel);

// The grey-ramp lookup of one-byte displays: entry i is the palette index
// of ramp level rint(i * 200 / 255). Built on first use, again when asked.
const uint8_t* vgi_gamma_table(bool rebuild);
void vgi_free_gamma_table();

// Frees the vgc's cached block and clears its bookkeeping.
void vgi_free_vgc_cache(vgc* g);

// Window vgcs (kinds 0 and 1).
bool vgc_is_screen(const vgc* g);
// The native window a vgc draws into: its own, else its device's; null for
// bitmaps.
gfxwin* vgc_native_window(const vgc* g);
// A screen vgc without a background store.
bool vgi_no_backing_store(const vgc* g);

// Formats the window box (clipped to the drawable) of an 8-bit
// (vgi_image_rows) or 16-bit (vgi_imgformat) image into the store. pixels
// holds the whole image, view->image.width values a row. background is a
// display pixel value. Bit 0 of the vgc's options frees the view's tables
// afterwards. With put set the box is copied to the screen. Printer pages
// (kinds 5 and 6) print the box, clipped also to the visible part of the
// view, through dsp_print_image or dsp_print_imgformat. 0, or -1 when
// nothing could be formatted (no store, a transform of another pixel size).
int vgi_image_rows(vgc* g, crd_view* view, const uint8_t* pixels, const Imgbox& window_box,
                   CTransform* transform, uint32_t background, int option, bool put);
int vgi_imgformat(vgc* g, crd_view* view, const uint16_t* pixels, const Imgbox& window_box,
                  CTransform* transform, uint32_t background, int option, bool put);

// The row formatting behind both: the rows of box b (window pixels, inside
// the view's window grid) go to target(user, y), which gives the display
// pixel of (b.first.x, y). The view's tables are built when missing.
using vgi_row_target = uint8_t* (*)(void* user, int y);
void vgi_format_box8(crd_view* view, const uint8_t* pixels, const Imgbox& b, CTransform* t,
                     uint32_t background, int option, vgi_row_target target, void* user);
void vgi_format_box16(crd_view* view, const uint16_t* pixels, const Imgbox& b, CTransform* t,
                      uint32_t background, int option, vgi_row_target target, void* user);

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

// Puts size.x x size.y pixels (rows from the top) into the box (null: at
// the drawable's corner) of a screen vgc: where the mask byte is non-zero
// the value is used (one palette index, or a red, green, blue triplet on
// true-colour windows), elsewhere the window keeps what it shows. The
// bitmap is cached between calls while size and depth fit. 0, or -1 for
// other vgcs and bad arguments.
int vgi_put_masked_image(vgc* g, const Imgbox* box, const uint8_t* values, const uint8_t* mask,
                         const Imgres& size);
void vgi_free_mask_cache();
// Counts the masked-image bitmaps made so far (the cache's reuse shows as
// an unchanged count).
int vgi_mask_cache_generation();
// Back to the state before start-up: no grey ramp, no mask bitmap.
void vgi_image_display_reset();

// Releases a bitmap record: its pixel memory and its system bitmap.
void dsp_bitmap_release(dsp_bitmap* record);
