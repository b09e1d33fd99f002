// What reaches the program from outside its display connection: later
// starts through the single-instance socket, and the end of the session
// through the signal self-pipe. Every backend serves these in its wait, and
// both go to the program's main window.
#pragma once

namespace plat {

class Window;
class SingleInstance;

// The window that open requests and the end-of-session query go to. Until
// one is set (or after it is destroyed) the oldest top-level window stands in.
void setMainWindow(Window* w);
Window* mainWindow();

// Later starts reach the program through this instance's socket; null stops
// watching. The instance stays the caller's.
void watchInstance(SingleInstance* instance);

// The descriptors a wait watches besides the display's: the instance socket
// and the session-end pipe (when installed). Returns how many it wrote.
int outsideFds(int* fds, int max);

// Serves what is ready now, without blocking: every "[FileOpen(...)]" of a
// later start becomes an OpenRequest posted to the main window, which is
// raised first (a start with nothing to open only raises it); a SIGTERM or
// SIGHUP becomes QueryEndSession sent to the main window, then EndSession
// with its answer. A session end that comes before any window exists waits
// for one. True when anything was delivered.
bool serveOutsideEvents();

}  // namespace plat
