// Panel events: the events of a program window, made from window events or
// by the program itself, and the entries of a window's handler vectors.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class Gvrwin;
struct vgc;

enum : int32_t {
  PE_REMOVED = -3,
  PE_REDRAW = 11,
  PE_EXPOSE = 12,
  PE_RESIZE = 13,
  PE_REDRAW_OVERLAY = 14,
  PE_MOTION = 21,
  PE_BUTTON_PRESS = 22,
  PE_BUTTON_RELEASE = 23,
  PE_KEY_PRESS = 24,
  PE_KEY_RELEASE = 25,
  PE_ENTER = 26,
  PE_LEAVE = 27,
  PE_CLOSE = 28,
  PE_MENU_COMMAND = 29,
  PE_HIGHLIGHT_ON = 31,
  PE_HIGHLIGHT_OFF = 32,
  PE_ACTIVATE = 33,
  PE_DEACTIVATE = 34,
  PE_FRAME_BUTTON = 35,
  PE_RESERVED38 = 38,
  PE_SCROLL = 39,
  PE_WHEEL = 40,
  PE_FOCUS_OUT = 41,
  PE_FOCUS_IN = 42,
  PE_MOVED = 43,
  PE_TIMER = 44,
  PE_OPEN_FILE = 45,
  PE_CONTROL_COMMAND = 46,
};

// Handler results.
enum : int {
  HANDLER_STOP = 0,
  HANDLER_POP_STOP = 1,
  HANDLER_GO_ON = 2,
  HANDLER_POP_GO_ON = 3,
  HANDLER_RETURN = 4,
};

// Scroll kinds and bars of a scroll event.
enum : int32_t {
  SCROLL_LINE_BACK = 1, SCROLL_PAGE_BACK = 2, SCROLL_LINE_ON = 3, SCROLL_PAGE_ON = 4,
  SCROLL_SET = 5,
};
enum : int32_t {
  SCROLL_BAR_HORIZONTAL = 8, SCROLL_BAR_VERTICAL = 4, SCROLL_BAR_ENDED = 2, SCROLL_BAR_DRAGGING = 1,
};

struct PanelEvent {
  int32_t type;
  Gvrwin* window;
  vgc* gc;
  int32_t width, height;
  Imgbox region;  // y up
  int32_t no_fill;
  uint8_t offscreen;
  int32_t x, y;
  Crdloc real;
  uint32_t state;
  int16_t button;
  uint32_t keysym;
  uint32_t text_length;
  char text[16];
  uint32_t function_code;
  int32_t scroll_kind, scroll_bar, scroll_before, scroll_after;
  int16_t wheel_delta;
  char* file_name;
  uint32_t timer_id;
  uint32_t notify_code;

  bool mIsRightButton() const;
  bool mIsCutKey() const;
  bool mIsCopyKey() const;
  bool mIsPasteKey() const;
  bool mIsDeleteKey() const;
  bool mIsDoubleClick() const;
  bool mShiftDown() const { return (state & 0x1) != 0; }
  bool mControlDown() const { return (state & 0x4) != 0; }
  bool mIsKey() const { return type == PE_KEY_PRESS || type == PE_KEY_RELEASE; }
};

struct HandlerEntry;
using handler_callback = int (*)(PanelEvent* event, HandlerEntry* entry);

struct HandlerEntry {
  handler_callback callback;
  void* owner;  // the panel or handler object that installed it
  int32_t user;
  int32_t position;
  const char* name;
  int32_t kept;

  // Throws CTLException without a callback.
  HandlerEntry(handler_callback cb, void* owner, int32_t user, const char* name = nullptr);
  // Throws CTLException when the callback is null.
  int mCall(PanelEvent* event);
  // A null key part matches anything.
  bool mMatches(handler_callback cb, const void* key_owner) const {
    return (!cb || cb == callback) && (!key_owner || key_owner == owner);
  }
};
