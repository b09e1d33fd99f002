// The inactivity time-out of the regulated mode, kept by a timer: the
// relogon prompt comes up over the windows once the time-out has passed
// without input or commands, even when nobody touches the program. (The
// check before each command stays: it covers a timer that could not run,
// a modal loop, for instance.)
//
// The timer runs on the window layer's clock, which counts on through a
// suspend of the computer and is immune to changes of the time of day.
#pragma once
#include <cstdint>

class Gvrwin;

// The timer's id on its window; no timer of the window layer uses it.
constexpr uint32_t LOGON_TIMEOUT_TIMER = 0x4C4F4731;
// The longest the timer sleeps before it looks again, so that a time-out
// that passed during a suspend shows soon after the resume.
constexpr uint32_t LOGON_TIMEOUT_SLICE_MS = 10000;

// Watches the time-out with a timer on the window (the program window);
// null stops watching.
void logon_timeout_watch(Gvrwin* window);
// The watched window, null when none.
Gvrwin* logon_timeout_window();
void logon_timeout_reset();
