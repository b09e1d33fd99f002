// The 23 window types of program windows with their flag bits, and the
// styles native windows get from their creation flags.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct gfx_style;
struct gfxwin;

enum : int32_t {
  WT_UNKNOWN = 0, WT_DESKTOP = 1, WT_PROGRAM = 2, WT_HEADER = 3, WT_FLOATING = 4, WT_ALERT = 5,
  WT_CHILD = 6, WT_DOCUMENT = 7, WT_DOC_TOOL_BASE = 8, WT_MATRIX_BASE = 9, WT_TILE = 10,
  WT_MODELESS_DIALOG = 11, WT_MODAL_DIALOG = 12, WT_PANEL_GRAPHICS = 13, WT_PANEL_IMAGE = 14,
  WT_BKGSUB_IMAGE = 15, WT_BKGSUB = 16, WT_TRANSFORM_IMAGE = 17, WT_TRANSFORM = 18,
  WT_CAMERA_IMAGE = 19, WT_CAMERA = 20, WT_VIEW_SAMPLE = 21, WT_SCANNER_IMAGE = 22,
  WT_COUNT = 23,
};

enum : uint32_t {
  WTF_OWN_FRAME = 0x1,
  WTF_SHOWS_ITEMS = 0x2,
  WTF_IMAGE = 0x10,
  WTF_IMAGE_DOC = 0x40,
  WTF_SCROLLBARS = 0x100,
  WTF_TILE = 0x200,
};

const char* gvr_window_type_name(int type);
// Flags 0 for a type outside 0..22.
uint32_t gvr_window_type_flags(int type);

// Stacking level from the layer flags of the creation flags.
int gfx_frame_kind(uint32_t flags, int fallback);

// Screen rectangles (y down, right and bottom excluded) and boxes (y up,
// inclusive) of the layer.
Imgbox gfx_box_from_screen_rect(int left, int top, int right, int bottom);
void gfx_screen_rect_from_box(const Imgbox& box, int* left, int* top, int* right, int* bottom);

int gfx_show_window(gfxwin* w);
void gfx_show_children(gfxwin* w);
void gfx_show_hide(gfxwin* w, bool show);
int gfx_set_window_rect(gfxwin* w, const Imgbox& box);
int gfx_set_window_size(gfxwin* w, int width, int height, bool keep_bottom_left);
void gfx_set_title(gfxwin* w, const char* text);
int gfx_has_scrollbars(const gfxwin* w);
// bar 1 vertical, 2 horizontal.
int gfx_set_scrollbar(gfxwin* w, int bar, int minimum, int position, int maximum, int page);
void gfx_show_scrollbars(gfxwin* w, bool show);
bool gfx_scrollbars_shown(const gfxwin* w);
// 1 when w is a (or below it); a null a stands for the root.
int gfx_is_descendant(const gfxwin* a, const gfxwin* w);
uint32_t gfx_modifier_state();

// Moves a box where at least a third of it is not covered by the top-level
// windows stacked above the normal level.
Imgbox placeWindowOnScreen(const Imgbox& box);
