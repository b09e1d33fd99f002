// Window events: what the window procedure makes of window-system messages.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct gfxwin;

enum : uint32_t {
  eWE_KeyPress = 1, eWE_KeyRelease = 2, eWE_ButtonPress = 3, eWE_ButtonRelease = 4,
  eWE_Motion = 5, eWE_Enter = 6, eWE_Leave = 7, eWE_Expose = 8, eWE_Configure = 9,
  eWE_Command = 11, eWE_Close = 13, eWE_FocusOut = 14, eWE_FocusIn = 15, eWE_Moved = 16,
  eWE_HScroll = 17, eWE_VScroll = 18, eWE_Wheel = 19, eWE_Timer = 20, eWE_SetCursor = 21,
  eWE_PaletteChanged = 22, eWE_FrameButton = 23, eWE_OpenFile = 24,
};

// A callback's answer that stops further handling of the message.
constexpr int GFX_STOP = 4;

struct WinEvent {
  uint32_t type;
  gfxwin* window;
  gfxwin* target;
  uint16_t notify_code;
  uint16_t command_id;
  uint32_t control;
  int32_t keysym;
  uint8_t character;
  uint32_t state;
  int16_t button;
  int32_t x, y;
  Imgbox box;
  uint32_t timer_id;
  char* file_name;
  uint16_t scroll_code, scroll_position;
  int16_t wheel_delta;
};

// Events that wait for the event pump (focus changes, frame buttons): the
// pump registers its queue; until then they wait in a plain list that
// gfx_take_event serves.
using gfx_queue_hook = void (*)(const WinEvent& event);
void gfx_set_queue_hook(gfx_queue_hook hook);
void gfx_queue_event(uint32_t type, gfxwin* window);
// The oldest event of the plain list; false when it is empty.
bool gfx_take_event(WinEvent* out);
void gfx_clear_events();
