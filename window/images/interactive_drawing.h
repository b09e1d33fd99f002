// Interactive drawing: the local drag loop on a window's own events, the drag
// engine with its motion callbacks, rubber bands drawn over saved strips of
// the window (erased by putting the strips back, never by redrawing), and the
// pointer services.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/graphics/vgc.h"

class Gvrwin;
struct dsp_bitmap;

using vgi_drag_loop_callback = int (*)(void* user, int x, int y);
// Phase 1 draws at the point (0 drag cursor, 1 ends the drag, other values
// the normal cursor); phase 2 erases.
using vgi_drag_callback = int (*)(int phase, Gvrwin* window, vgc* g, void* record, Imgloc* point);

int vgi_drag_loop(vgc* g, Gvrwin* window, vgi_drag_loop_callback callback, void* user,
                  int cursor_mode, int cursor_number);
int vgi_drag_ex(Gvrwin* window, vgc* g, Imgloc* point, vgi_drag_callback callback, void* record,
                int cursor_mode, int cursor_number, bool square);
int vgi_drag(Gvrwin* window, vgc* g, Imgloc* point, vgi_drag_callback callback, void* record,
             int cursor_mode, int cursor_number);
// The same with the point in world coordinates (the view's window system).
using vgi_drag_world_callback = int (*)(int phase, Gvrwin* window, vgc* g, void* record,
                                        Crdloc* point);
int vgi_drag_world(Gvrwin* window, vgc* g, Crdloc* point, vgi_drag_world_callback callback,
                   void* record, int cursor_mode, int cursor_number);

// 0 a box, -1 cancelled or refused, -2 a click.
int vgi_rubber_band(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start, int cursor_mode,
                    bool square);
int vgi_rubber_band_box(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start,
                        int cursor_mode);
// The start in world coordinates; the box comes back as the real box of its
// pixel centres.
int vgi_rubber_band_world(Gvrwin* window, vgc* g, Crdbox* box, const Crdloc& start,
                          int cursor_mode, bool square = false);

// A box of fixed size whose first corner follows the pointer; 0 or -1 (a
// cancelled move leaves the box as it was).
int vgi_move_box(Gvrwin* window, vgc* g, Imgbox* box, int cursor_mode);
int vgi_move_box_world(Gvrwin* window, vgc* g, Crdbox* box, int cursor_mode);

// Reshapes a box by the part under the pointer: its corners, its sides, or
// the whole box from the middle. Kinds: 1 stays square, 2 keeps its
// height-to-width ratio, others free.
enum : int { VGI_SHAPE_FREE = 0, VGI_SHAPE_SQUARE = 1, VGI_SHAPE_RATIO = 2 };
int vgi_rubber_band_shape(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& pointer,
                          int cursor_mode, int kind);

// The blocks along a line whose pixels a rubber line saves and puts back.
struct vgi_linemap {
  int16_t block_size;  // 48
  int16_t margin;      // 2
  int16_t count;
  int16_t capacity;    // screen width / 45 + 3
  Imgloc* blocks;      // lower-left corners
  Imgloc start, end;
  dsp_bitmap* bitmap;  // block i at rows i * block size
};
// Null when the bitmap cannot be made.
vgi_linemap* vgi_new_linemap(vgc* g);
void vgi_free_linemap(vgi_linemap* map);
int vgi_arrange_linemap(vgc* g, vgi_linemap* map, int x1, int y1, int x2, int y2);
void vgi_save_linemap(vgc* g, vgi_linemap* map);
void vgi_restore_linemap(vgc* g, vgi_linemap* map);
// A line from the fixed end to the pointer; the moving end comes back.
int vgi_rubber_line(Gvrwin* window, vgc* g, const Imgloc& fixed_end, Imgloc* moving_end,
                    int cursor_mode);

// The band's pieces, for tools that draw bands of their own.
bool vgi_make_band_buffers(vgc* g);
void vgi_free_band_buffers();
void vgi_save_band(vgc* g, const Imgbox& box);
void vgi_restore_band(vgc* g, const Imgbox& box);
void vgi_draw_band(vgc* g, const Imgbox& box);

// Pointer.
int vgi_pointer_pixel(vgc* g, Imgloc* out);
int vgi_pointer_world(vgc* g, Crdloc* out);
uint32_t vgi_button_state(vgc* g);
int vgi_pointer_in_window(vgc* g, Imgloc* out);
bool vgi_cursor_in_active_window(vgc* g);
// Moves the mouse pointer to a window pixel or a world point (screen vgcs only).
void vgi_warp_cursor_pixel(vgc* g, int x, int y);
void vgi_warp_cursor(vgc* g, double x, double y);
void vgi_reset_attributes(vgc* g);
