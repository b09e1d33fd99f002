// Pixel grids laid onto the real plane (crd_system), an image grid shown in a
// window grid (crd_view) with its column and row selection tables, and the
// rectangle lists used for uncovered screen regions.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct crd_system {
  float origin_x = 0, origin_y = 0;  // real position of the reference pixel's centre
  int32_t reference_x = 0, reference_y = 0;
  float size_x = 1, size_y = 1;  // real units per pixel
  float inverse_x = 1, inverse_y = 1;
  int32_t width = 0, height = 0;
};

struct crd_view {
  crd_system image;
  crd_system window;
  Imgbox visible_image{};
  Imgbox visible_window{};
  int32_t* column_table = nullptr;  // per visible window column: image column - visible first
  int32_t* row_table = nullptr;
  void mFreeTables();
};

// Points and boxes of one system.
Crdloc crd_pixel_to_real(const Imgloc& pixel, const crd_system& s);
float crd_pixel_to_real_x(int32_t x, const crd_system& s);
float crd_pixel_to_real_y(int32_t y, const crd_system& s);
Imgloc crd_real_to_pixel(const Crdloc& real, const crd_system& s);
int32_t crd_real_to_pixel_x(float x, const crd_system& s);
int32_t crd_real_to_pixel_y(float y, const crd_system& s);
void crd_box_to_real(Crdbox* out, const Imgbox& box, const crd_system& s);
void crd_box_to_real_edges(Crdbox* out, const Imgbox& box, const crd_system& s);
void crd_real_to_box(const Crdbox& box, Imgbox* out, const crd_system& s);
void crd_center(Crdloc* out, const crd_system& s);
void crd_update_inverse(crd_system* s);

// Between two systems: the pixel of b nearest to the centre of a's pixel.
void crd_pixel_convert(Imgloc* out, const crd_system& b, const Imgloc& pixel, const crd_system& a);
int32_t crd_pixel_convert_x(const crd_system& b, int32_t x, const crd_system& a);
int32_t crd_pixel_convert_y(const crd_system& b, int32_t y, const crd_system& a);
void crd_box_convert(Imgbox* out, const crd_system& b, const Imgbox& box, const crd_system& a);
void crd_box_convert_edges(Imgbox* out, const crd_system& b, const Imgbox& box, const crd_system& a);

// Views.
void crd_view_clear(crd_view* view);
void crd_view_copy(crd_view* dst, const crd_view& src);
void crd_view_free_tables(crd_view* view);
void crd_view_free_tables_tagged(crd_view* view, const char* tag);
int crd_view_setup(crd_view* view, const crd_system* image, const crd_system* window);
int crd_view_update(crd_view* view);
int crd_view_scroll(crd_view* view, int dx, int dy);
void crd_view_make_tables(crd_view* view);
int32_t* Crd_opt_xsel(const crd_view& view);
int32_t* Crd_opt_ysel(const crd_view& view);

// Region lists; an item whose first.x is 0x7fff is deleted.
struct rgn_list {
  int32_t count;
  int32_t capacity;
  Imgbox* items;
};
constexpr int32_t RGN_DELETED = 0x7fff;
rgn_list* rgn_add_rect(rgn_list* list, const Imgbox& box);
rgn_list* rgn_subtract_rect(rgn_list* list, const Imgbox& cut);
rgn_list* rgn_nullfix(rgn_list* list);
void rgn_free(rgn_list* list, const char* tag);
