/*
 * Keeps debugger text and error boxes in one shared state. Capturing and standard error are
 * independent switches for the text, while each error box is recorded before it is shown.
 */
#include "platform/debug_output.h"

#include "platform/backend.h"
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {
struct DebugState {
  // Read once, when the state is first used; any value, even an empty one, turns the output on.
  bool toStderr = std::getenv("GELVARA_DEBUG_OUTPUT") != nullptr;
  bool capturing = false;
  std::string captured;
  std::vector<ErrorBoxRecord> boxes;
  ErrorBoxShower shower = nullptr;
};

DebugState& state() {
  static DebugState s;
  return s;
}
}  // namespace

void debugOutput(const char* text) {
  if (!text) return;
  DebugState& s = state();
  if (s.capturing) s.captured += text;
  if (s.toStderr) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

void setDebugOutputToStderr(bool on) { state().toStderr = on; }

void startDebugCapture() {
  state().capturing = true;
  state().captured.clear();
}

std::string debugCaptured() { return state().captured; }

// Drops the captured text too, so debugCaptured() must be read first.
void stopDebugCapture() {
  state().capturing = false;
  state().captured.clear();
}

void errorBox(const char* title, const char* text) {
  DebugState& s = state();
  s.boxes.push_back({title ? title : "", text ? text : ""});
  // An installed shower replaces both standard error and the message box, and gets the pointers as
  // passed, null included.
  if (s.shower) {
    s.shower(title, text);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  // Without a display (and no headless setting) standard error is all there is.
  if (backendIfAvailable())
    messageBox(nullptr, text ? text : "", title ? title : "", mb::Ok | mb::IconError | mb::SystemModal);
}

void setErrorBoxShower(ErrorBoxShower shower) { state().shower = shower; }

// The live list, not a copy: later boxes appear in it and clearErrorBoxes() empties it.
const std::vector<ErrorBoxRecord>& errorBoxes() { return state().boxes; }

void clearErrorBoxes() { state().boxes.clear(); }

}  // namespace plat
