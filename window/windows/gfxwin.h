// The window layer's record of one native window. Boxes are inclusive with y
// counted upwards from the bottom of the screen (or of the parent's client
// area).
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

namespace plat {
class Window;
class DeviceContext;
}  // namespace plat

struct gfxwin;
struct WinEvent;
class Gvrwin;

using gfx_callback = int (*)(int code, gfxwin* window, WinEvent* event);

struct gfx_style {
  uint32_t style, ex_style;
  uint8_t file_menu;  // the window has a "File" menu
  uint8_t layer;      // higher layers stay above lower ones
  uint8_t own_frame;  // the window draws its own title-bar button
  uint8_t tool;       // a tool window (small caption)
};

enum : uint32_t {
  GFX_OPEN_DIALOG1 = 0x1,
  GFX_OPEN_DIALOG2 = 0x2,
  GFX_OPEN_ACTIVE_CAPTION = 0x4,
  GFX_OPEN_OWNED_BY_DIALOG = 0x8,
  GFX_OPEN_TRANSIENT = 0x20000,
  GFX_OPEN_CENTRE_EMPTY = 0x40000,
  GFX_OPEN_MAXIMISED = 0x100000,
  GFX_OPEN_NO_CLICK_ACTIVATE = 0x1010004,
};

enum : int32_t {
  GFX_STATE_CONFIGURE1 = 0x1,
  GFX_STATE_CONFIGURE2 = 0x2,
  GFX_STATE_ANCESTOR_MOVED = 0x4,
  GFX_STATE_MODAL_DISABLED = 0x10,
  GFX_STATE_POINTER_INSIDE = 0x40,
};

constexpr int GFX_NAME_SIZE = 16;

struct gfxwin {
  Imgbox box;         // client area in the parent
  Imgbox screen_box;  // client area on the screen
  int32_t width, height;
  int32_t min_width, min_height;
  Imgbox outer_box;
  Imgbox outer_screen_box;
  int32_t outer_width, outer_height;
  gfxwin* parent;
  uint16_t child_count, child_capacity;
  gfxwin** children;
  gfx_callback callback;
  Gvrwin* owner;
  int32_t pointer_x, pointer_y, pointer_state;
  uint32_t open_flags;
  int32_t state;
  plat::Window* handle;
  plat::DeviceContext* dc;
  gfx_style style;
  int32_t palette_generation;
  char name[GFX_NAME_SIZE];
  int32_t cursor;
};
