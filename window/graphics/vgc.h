// The graphics context of the window layer: one record per window, printer
// page or off-screen bitmap, carrying the world-to-pixel view, the clip,
// colours, line and fill state and the font, and the vgi_ drawing primitives.
// Pixel coordinates count x to the right and y upwards from the bottom-left
// pixel of the drawable.
#pragma once
#include <cstdint>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "window/graphics/color_table.h"

struct gfxwin;
struct dsp_device;

enum : int32_t {
  VGC_WINDOW = 0,       // window, palette colours
  VGC_WINDOW_RGB = 1,   // window, true colour
  VGC_PRINTER = 5,      // printer page, indexed colour
  VGC_PRINTER_RGB = 6,  // printer page, RGB colour
  VGC_BITMAP = 7,       // memory device over an off-screen bitmap
};

enum : int16_t {
  VGC_SOLID = 0, VGC_DASHED = 1, VGC_DOTTED = 2, VGC_DASH_DOT = 3, VGC_DASH_DOT_DOT = 8,
};

enum : int32_t { VGC_FILL_SOLID = 0, VGC_FILL_PATTERN = 1, VGC_FILL_HATCH = 2 };
// Device flags: the device shows colour.
enum : uint32_t { VGC_DEVICE_COLOR = 0x1 };

// A colour state: a tag, or tag 252 with a direct colour.
struct vgc_color {
  int32_t tag;
  gfx_palentry entry;
  bool direct;
};

struct vgc_font_state {
  int32_t number;  // -1 before the first selection
  int32_t flags;
  float size_value;
  int32_t ascent, descent, height;  // pixels
  int32_t char_width;               // the pixel width of "8"
  int32_t line_spacing;             // height * 6 / 5
  float world_width, world_height, world_ascent, world_descent, world_line_spacing;
};

struct vgc {
  int32_t kind;
  uint32_t device_flags;  // VGC_DEVICE_*
  gfxwin* window;
  float points_per_world_x, points_per_world_y;
  crd_view view;
  int32_t pixel_width, pixel_height;
  Imgbox view_box1, view_box2;
  void* line_map;
  int32_t line_map_count;
  Crdbox world_box;
  Imgbox drawable_box;
  float page_width, page_height;  // tenths of a millimetre (printer pages)
  void* buffer;
  int32_t buffer_size;
  vgc_font_state font;
  vgc_color color;
  vgc_color background;
  int32_t mode;
  uint32_t options;
  int32_t current_x, current_y;
  float line_width;  // world units
  int16_t line_style;
  int32_t fill_pattern;
  dsp_device* device;
  void* rgb_mapper;
};

// A zeroed vgc of a kind with the starting state (colours 252 without a
// direct colour, solid lines of width 0, solid fills, no device).
void vgi_init(vgc* g, int32_t kind);
vgc* vgi_new(int32_t kind);
// Releases the device record, the scratch buffer and the view's tables.
void vgi_free(vgc* g);
// Sets the drawable's pixel size: drawable box, world box and an identity
// window system unless the view's window system was set up already.
void vgi_set_pixel_size(vgc* g, int32_t width, int32_t height);
// Sets the view's systems (null keeps one) and recomputes the world box.
void vgi_set_view(vgc* g, const crd_system* image, const crd_system* window);

// Attributes.
vgc_color vgi_set_color(vgc* g, int tag);
int vgi_set_color_checked(vgc* g, int tag);
vgc_color vgi_set_color_rgb(vgc* g, const gfx_palentry& entry);
void vgi_restore_color(vgc* g, const vgc_color& saved);
vgc_color vgi_set_background(vgc* g, int tag);
vgc_color vgi_set_background_rgb(vgc* g, const gfx_palentry& entry);
void vgi_restore_background(vgc* g, const vgc_color& saved);
vgc_color vgi_set_color_row(vgc* g, int tag);
vgc_color vgi_set_color_spec(vgc* g, const ColorSpec& colour);
vgc_color vgi_set_background_spec(vgc* g, const ColorSpec& colour);
bool vgi_is_true_color(const vgc* g);
int vgi_set_line_style(vgc* g, int style);
int vgi_set_line_width(vgc* g, int pixels);
float vgi_set_line_width_world(vgc* g, float width);
float vgi_set_line_width_scaled(vgc* g, float value);
void vgi_fill_pattern(vgc* g, int pattern);
void vgi_set_clip(vgc* g, const Imgbox* box);
int vgi_set_mode(vgc* g, int value);
bool vgi_world_point_visible(const vgc* g, double x, double y);
// While on, lines and rectangles put the background store back under them
// instead of drawing. Returns the previous setting (0 or 1), -1 for a vgc
// without a device.
int vgi_set_restore_mode(vgc* g, bool on);

// Pixel primitives.
int vgi_line(vgc* g, int x0, int y0, int x1, int y1);
int vgi_line_r(vgc* g, const Imgloc& a, const Imgloc& b);
int vgi_polyline_simple(vgc* g, int n, const Imgloc* points);
int vgi_polyline(vgc* g, int n, const Imgloc* points);
int vgi_polyline_to(vgc* g, int n, const int* xs, const int* ys);
int vgi_rect(vgc* g, int x0, int y0, int x1, int y1);
int vgi_rect_r(vgc* g, const Imgbox& box);
int vgi_fill_rect(vgc* g, int x0, int y0, int x1, int y1);
int vgi_fill_rect_r(vgc* g, const Imgbox& box);
int vgi_clear(vgc* g, int tag);
int vgi_circle(vgc* g, int x, int y, int r);
int vgi_ellipse(vgc* g, int x, int y, int rx, int ry);
int vgi_fill_circle(vgc* g, int x, int y, int r);
int vgi_fill_ellipse(vgc* g, int x, int y, int rx, int ry);
int vgi_arc(vgc* g, int x, int y, int r, double start, double extent);
int vgi_pie(vgc* g, int x, int y, int r, double start, double extent);
int vgi_fill_polygon(vgc* g, const Imgloc* points, int n);
int vgi_triangle(vgc* g, int x, int y, int s);
int vgi_fill_triangle(vgc* g, int x, int y, int s);

// World and image primitives.
Imgloc vgi_world_to_pixel(const vgc* g, double x, double y);
int vgi_world_line(vgc* g, double x0, double y0, double x1, double y1);
int vgi_image_line(vgc* g, int x0, int y0, int x1, int y1);
int vgi_world_rect(vgc* g, double x0, double y0, double x1, double y1);
int vgi_world_rect_r(vgc* g, const Crdbox& box);
int vgi_image_rect(vgc* g, int x0, int y0, int x1, int y1);
int vgi_world_fill_rect(vgc* g, double x0, double y0, double x1, double y1);
int vgi_world_fill_rect_r(vgc* g, const Crdbox& box);
int vgi_world_circle(vgc* g, double x, double y, double r);
int vgi_world_ellipse(vgc* g, double x, double y, double rx, double ry);
int vgi_world_fill_circle(vgc* g, double x, double y, double r);
int vgi_world_fill_polygon(vgc* g, const Crdloc* points, int n);

// Whether the platform has the sixteen-bit coordinate limit of old systems;
// off here, switchable so that the limited drawing can be checked.
void gfx_set_sixteen_bit_limit(bool on);
bool gfx_sixteen_bit_limit();
// Back to the drawing settings of a new run.
void vgc_settings_reset();
