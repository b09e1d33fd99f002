// The message queue of the program's one thread.
//
// Served in this order: posted and input messages (in arrival order), the
// quit message, paint (windows front to back, parents before children),
// timers (earliest due first). send() calls the window procedure at once.
#pragma once
#include <cstdint>

#include "platform/message.h"

namespace plat {

long send(Window* w, Msg msg);
// False when the window does not exist.
bool post(Window* w, Msg msg);
// Waits for the next message; false when it is the quit message.
bool getMessage(Msg& out);
// Takes (remove) or looks at the next message without waiting.
bool peekMessage(Msg& out, bool remove = true);
// Lets the display deliver what it has waiting (exposures are answered from
// the windows' own pixels) without taking any message off the queue.
void serveDisplay();
// What the windows drew goes to the screen now (while the program polls it
// goes there only every few milliseconds): before the program waits on
// something other than the display, such as a reply over the network, so
// that the screen shows how far the work has come while it waits.
void showDrawnNow();
// Posts the Char message of a KeyDown or SysKeyDown that makes a character.
bool translate(const Msg& m);
long dispatch(Msg& m);
void postQuit(int code);
int quitCode();
long defaultProc(Window* w, Msg& m);

// Timers fire once per interval, after the queue and paint; one per window and id.
void setTimer(Window* w, uint32_t id, uint32_t milliseconds);
bool killTimer(Window* w, uint32_t id);

// Milliseconds of the layer's clock (virtual under the headless backend).
uint64_t tickCount();
void sleepFor(uint32_t milliseconds);
// Under a millisecond: the backend's pause (none on a virtual clock).
void pauseFor(uint32_t microseconds);

// Key state as of the last input message taken from the queue.
bool keyDown(int vkey);
// Key state now, whatever has been taken from the queue.
bool asyncKeyDown(int vkey);

// The character a key makes with the modifiers (cp1252, US layout), or 0.
uint8_t keyCharacter(int vkey, bool shift, bool control);
// The key and Shift state that type a character, or vkey 0 when none does.
struct KeyStroke {
  int vkey = 0;
  bool shift = false;
};
KeyStroke keyForCharacter(uint8_t ch);

}  // namespace plat
