// SIGTERM and SIGHUP, the session manager's way of ending the program,
// become an end-of-session query that the event loop delivers to the main
// window. The handler only writes to a self-pipe; the loop watches its
// read end and calls takeSessionEnd.
#pragma once

namespace plat {

// Installs the handlers (once); returns the read end of the pipe, or -1.
int installSessionEndSignals();
// The read end, or -1 when not installed.
int sessionEndFd();
// Drains the pipe; true when at least one signal arrived since the last call.
bool takeSessionEnd();
// The signal number that arrived last (for diagnostics), 0 when none.
int lastSessionEndSignal();

}  // namespace plat
