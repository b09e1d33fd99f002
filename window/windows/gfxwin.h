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

// Open (creation) flags of a native window.
enum : uint32_t {
  GFX_OPEN_DIALOG1 = 0x1,          // dialog kinds: caption and system menu
  GFX_OPEN_DIALOG2 = 0x2,          // ... with the window's minimum size
  GFX_OPEN_ACTIVE_CAPTION = 0x4,   // a tool window, always shown with an active caption
  GFX_OPEN_OWNED_BY_DIALOG = 0x8,  // a popup with system menu, owned by the active dialog
  GFX_OPEN_CHILD = 0x10,
  GFX_OPEN_POPUP_CAPTION = 0x20,   // a popup with a caption
  GFX_OPEN_POPUP = 0x40,           // a plain popup
  GFX_OPEN_POPUP_TOP = 0x80,       // a plain popup on the top level
  GFX_OPEN_OWN_FRAME = 0x100,      // draws its own title-bar button
  GFX_OPEN_SIZABLE = 0x200,        // thick frame, minimise and maximise boxes
  GFX_OPEN_SCROLLBARS = 0x800,
  GFX_OPEN_MENU = 0x1000,          // has the "File" menu bar
  GFX_OPEN_TRANSIENT = 0x20000,
  GFX_OPEN_CENTRE_EMPTY = 0x40000,
  GFX_OPEN_MAXIMISED = 0x100000,
  GFX_OPEN_LEVEL2 = 0x200000,      // stacking levels asked for
  GFX_OPEN_LEVEL3 = 0x400000,
  GFX_OPEN_LEVEL4 = 0x800000,
  GFX_OPEN_NOT_ACTIVATED = 0x1000000,  // activation and focus do not make it the active window
  GFX_OPEN_NO_CLICK_ACTIVATE = 0x1010004,
  GFX_OPEN_OFFSCREEN = 0x2000000,  // drawn into an off-screen bitmap, not shown at creation
  GFX_OPEN_RGB_CONTEXT = 0x4000000,  // its graphics context draws in direct RGB
  // The popup kinds, which keep Alt to themselves.
  GFX_OPEN_POPUP_KINDS = 0xE8,
  // What a child window keeps of the flags it is given.
  GFX_OPEN_CHILD_KEEPS = 0x1090000,
  // A frame window with a menu bar.
  GFX_OPEN_FRAME_WITH_MENU = 0x1001,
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
