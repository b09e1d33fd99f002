// The debugger output channel and the system-modal error box.
//
// Debugger output goes to standard error when GELVARA_DEBUG_OUTPUT is set (or
// after setDebugOutputToStderr(true)); it is always recorded for tests.
// The error box is recorded, written to standard error and shown as the
// layer's message box when a display (or the headless backend) is there.
#pragma once
#include <string>
#include <vector>

namespace plat {

void debugOutput(const char* text);
void setDebugOutputToStderr(bool on);

// Capture for tests: everything written since the last clear.
void startDebugCapture();
std::string debugCaptured();
void stopDebugCapture();

struct ErrorBoxRecord {
  std::string title;
  std::string text;
};

// Shows a system-modal error box and records it.
void errorBox(const char* title, const char* text);
// Lets the window layer take over the showing of error boxes.
using ErrorBoxShower = void (*)(const char* title, const char* text);
void setErrorBoxShower(ErrorBoxShower shower);
const std::vector<ErrorBoxRecord>& errorBoxes();
void clearErrorBoxes();

}  // namespace plat
