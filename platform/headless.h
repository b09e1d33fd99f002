// The headless backend: a virtual screen without a window manager, a
// virtual clock, scripted input and read-back of what was drawn.
//
// Scripted input waits until the program is idle: when the queue, paint and
// due timers are empty, the next item is fed in; when the script is empty
// the clock jumps to the next timer; when nothing is left at all the layer
// reports starvation (StarvationError, with a dump of the windows) instead
// of hanging.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"
#include "platform/surface.h"

namespace plat {
class Window;
}

namespace plat::headless {

struct StarvationError : std::runtime_error {
  explicit StarvationError(const std::string& what) : std::runtime_error(what) {}
};

// Installs the headless backend with a fresh state: no windows, no
// messages, an empty script, the clock at 0.
void install(Size screen = {1280, 1024});
bool installed();
void setScreenSize(Size s);

uint64_t now();
// Moves the clock (timers that come due are served by the next wait).
void advance(uint32_t milliseconds);
// Starvation is also reported when the clock has run this far past the
// last scripted input (default 10 minutes), so a program that only waits
// on a repeating timer fails too.
void setStarvationLimit(uint32_t milliseconds);

// Scripted input, fed in one item at a time when the program is idle.
void key(int vkey, unsigned modifiers = 0);  // press and release with the modifiers held
void keyDown(int vkey);
void keyUp(int vkey);
void text(std::string_view cp1252);  // each character as its key, or as a plain Char
void move(Point screen);
void press(Point screen, input::Button b = input::Button::Left);
void release(Point screen, input::Button b = input::Button::Left);
void click(Point screen, input::Button b = input::Button::Left);
void doubleClick(Point screen, input::Button b = input::Button::Left);
void wheel(Point screen, int delta);
void close(Window* w);
void userMoveResize(Window* w, const Rect& outer);
void menuCommand(Window* w, int commandId);
void openRequest(std::string text);
void endSession();
void pause(uint32_t milliseconds);     // time passing between two inputs
void call(std::function<void()> step);  // a test step run when its turn comes
size_t pendingInput();

// Dispatches what is ready now (script included) without moving the clock;
// never reports starvation. Returns the number of messages dispatched.
int runUntilIdle();

// Read-back.
Surface screenPixels();
// The window with its frame and children (withFrame) or its client area.
Surface windowPixels(const Window* w, bool withFrame = false);
std::string windowTree();
int beepCount();

// Message boxes. Unless interactive, a box is not shown: it is recorded and
// answered at once with the next scripted answer, else its default button,
// so that code that reports errors runs on in tests. Interactive boxes are
// real windows, answered through scripted input like any other.
struct MessageBoxRecord {
  std::string caption, text;
  uint32_t flags = 0;
  int answer = 0;
};
void setMessageBoxesInteractive(bool on);
void answerNextMessageBox(int answer);
const std::vector<MessageBoxRecord>& messageBoxes();
void clearMessageBoxes();

}  // namespace plat::headless
