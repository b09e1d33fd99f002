// Input as backends feed it in. The layer turns it into messages: hit
// testing, SetCursor before every pointer message, capture, double clicks,
// activation on click, mouse-leave notices, frame parts (menu bar, scroll
// bars, caption buttons), and dropping input to disabled windows.
#pragma once
#include <cstdint>

#include "platform/geometry.h"

namespace plat {

class Window;

namespace input {

enum class Button { Left, Middle, Right };

void pointerMove(Point screen);
// The program moves the pointer: the display's pointer goes there too and
// the windows hear of it as of any other move.
void warp(Point screen);
void button(Button b, bool down, Point screen);
void wheel(Point screen, int delta);
// A key going down or up; Alt held makes it a system key.
void key(int vkey, bool down);
// What the display says of the modifiers held (mod:: bits) with a key
// event: a modifier whose release went elsewhere is released, one pressed
// elsewhere is pressed, neither counting as Alt pressed on its own.
void modifiers(unsigned held);
// A character that no key of the layout makes (typed text).
void character(uint8_t ch);
void closeRequest(Window* w);
// A move or resize by the user of a top-level window's outer rectangle.
void userMoveResize(Window* w, const Rect& outer);
void openRequest(const char* text);
// The session is ending: QueryEndSession to the main window, then
// EndSession with its answer; true when the session may end.
bool endSession();

Point pointer();

}  // namespace input
}  // namespace plat
