// Scroll bars of panels: the bar element ("PSB") with its two arrows and its
// thumb held inside the bar's record, the range it shows, the pointer
// actions on it and the callbacks through which it scrolls what it belongs
// to (the rows of a list frame, the lines of a text list, or a range record
// of the caller's).
#pragma once
#include <cstdint>

#include "window/panels/panel_desc.h"

struct vgc;

// A range the caller owns and a free scroll bar follows.
struct ScrollRange {
  int16_t total;
  int16_t visible;
  int16_t first;
  int16_t last;
  int16_t flags;  // SCROLL_RANGE_WRAPS
  int16_t step;   // rows per arrow click, at least 1
  int16_t page;   // rows per page; visible - 1 when 0 or less
};
constexpr int16_t SCROLL_RANGE_WRAPS = 0x4;  // stepping past an end wraps around

// Scroll actions handed to a bar's callback.
enum : int {
  SCROLLBAR_TRACK = 0x1,
  SCROLLBAR_BACK = 0x2,
  SCROLLBAR_FORWARD = 0x4,
  SCROLLBAR_BY_PAGE = 0x10,
  SCROLLBAR_BY_ARROW = 0x20,
  SCROLLBAR_ARROW_BACK = SCROLLBAR_BY_ARROW | SCROLLBAR_BACK,        // 34
  SCROLLBAR_ARROW_FORWARD = SCROLLBAR_BY_ARROW | SCROLLBAR_FORWARD,  // 36
  SCROLLBAR_PAGE_BACK = SCROLLBAR_BY_PAGE | SCROLLBAR_BACK,          // 18
  SCROLLBAR_PAGE_FORWARD = SCROLLBAR_BY_PAGE | SCROLLBAR_FORWARD,    // 20
};
static_assert(SCROLLBAR_ARROW_BACK == 34 && SCROLLBAR_ARROW_FORWARD == 36 && SCROLLBAR_PAGE_BACK == 18 &&
              SCROLLBAR_PAGE_FORWARD == 20);

enum : int16_t { SCROLLBAR_VERTICAL = 0, SCROLLBAR_HORIZONTAL = 1 };
// Bar flags: every row fits (the bar is not shown); the visible part covers
// everything (the parts are disabled).
enum : int16_t { SCROLLBAR_HIDDEN = 0x1, SCROLLBAR_FULL = 0x2 };

// The thumb's length along the bar, and what it takes off the travel.
constexpr int SCROLLBAR_THUMB_LENGTH = 14;
constexpr int SCROLLBAR_TRAVEL_LOSS = 15;
constexpr int SCROLLBAR_MIN_THICKNESS = 16;
// A trough click this close to the thumb's centre does not page.
constexpr int SCROLLBAR_PAGE_DEAD_ZONE = 5;
// Colour tag of the trough's fill pattern.
constexpr int SCROLLBAR_TROUGH_TAG = 202;

struct ScrollBarRecord;
// Answers whether the view changed; fraction is the thumb position for
// SCROLLBAR_TRACK.
using scrollbar_callback = bool (*)(pnl* p, pel* bar, ScrollBarRecord* r, int action, float fraction);

struct ScrollBarRecord : PelTypeData {
  pel back;     // "sbu"
  pel forward;  // "sbd"
  pel thumb;    // "sbc"
  int16_t orientation;   // SCROLLBAR_HORIZONTAL or SCROLLBAR_VERTICAL
  int16_t flags;         // SCROLLBAR_HIDDEN, SCROLLBAR_FULL
  int16_t row_pitch;     // set by the layout of a list frame
  int16_t column_width;
  float position;  // 0 .. 1
  float size;      // visible / total
  // Where the pointer and the thumb were when the thumb was pressed.
  int32_t press_x, press_y;
  int32_t press_thumb_left, press_thumb_top;
  scrollbar_callback callback;
  ScrollRange* range;  // the caller's, may be null
};

// The record of a scroll-bar element, null for any other element.
ScrollBarRecord* scrollbar_record(const pel* bar);

// Makes the bar's record (the bar owns it and frees it with itself); with a
// range the bar follows it.
ScrollBarRecord* scrollbar_create(pel* bar, bool horizontal, ScrollRange* range);
void scrollbar_set_range(ScrollBarRecord* r, int first, int visible, int total);
// Sets the bar element's natural size from its arrows.
void scrollbar_natural_size(pel* bar);
// Places the arrows and the thumb inside the bar's rectangle.
void scrollbar_layout(pel* bar);
// The thumb position (0 .. 1) the pointer at (x, y) asks for while the thumb
// is dragged from its press anchor.
float scrollbar_pointer_fraction(const ScrollBarRecord* r, int x, int y);
// A hidden bar is its container's background; otherwise the trough, with
// the arrows on a full draw and the thumb while the bar is enabled.
void scrollbar_draw(pnl* p, ScrollBarRecord* r, vgc* g, pel* bar, bool full);
// For a bar with a linked range: takes the range over and redraws.
void scrollbar_update(pnl* p, ScrollBarRecord* r, pel* bar);
// A press or drag on a part: the arrows step, the thumb tracks (a press
// stores the anchor first). True when the view changed.
bool scrollbar_dispatch(pnl* p, ScrollBarRecord* r, vgc* g, pel* part, int x, int y, bool press);
// A click in the trough pages unless it is within the dead zone of the
// thumb's centre. True when the view changed.
bool scrollbar_page_click(pnl* p, ScrollBarRecord* r, vgc* g, int x, int y, pel* bar);
// The part of the bar under a point: an arrow, the thumb, else the bar.
pel* scrollbar_part_at(pel* bar, int x, int y);

// The callback of a bar that follows a caller's range.
bool scrollbar_follow_range(pnl* p, pel* bar, ScrollBarRecord* r, int action, float fraction);

// A scroll bar of the panel under the parent, with its record.
pel* pnl_add_scroll_bar(pnl* p, pel* parent, int32_t ident, ScrollRange* range, bool horizontal);

// Installs the scroll-bar and text-list handling in the window layer's part
// hooks (the toolkit does this at start-up; tests do it themselves).
void scrollbar_install_hooks();
