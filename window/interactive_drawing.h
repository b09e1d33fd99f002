// Interactive drawing: the local drag loop on a window's own events, the drag
// engine with its motion callbacks, rubber bands drawn over saved strips of
// the window (erased by putting the strips back, never by redrawing), and the
// pointer services.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/vgc.h"

class Gvrwin;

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

// 0 a box, -1 cancelled or refused, -2 a click.
int vgi_rubber_band(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start, int cursor_mode,
                    bool square);
int vgi_rubber_band_box(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start,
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
