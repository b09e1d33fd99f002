// What reaches the program from outside its display connection: later
// starts through the single-instance socket, and the end of the session
// through the signal self-pipe. Every backend serves these in its wait, and
// both go to the program's main window.
#pragma once

namespace plat {

class Window;
class SingleInstance;

// The window that open requests go to. Until one is set (or after it is
// destroyed) the oldest top-level window stands in.
void setMainWindow(Window* w);
Window* mainWindow();

// Later starts reach the program through this instance's socket; null stops
// watching. The instance stays the caller's.
void watchInstance(SingleInstance* instance);

// The descriptors a wait watches besides the display's: the instance socket
// and the session-end pipe (when installed). Returns how many it wrote.
int outsideFds(int* fds, int max);

// Serves later starts that are ready now, without blocking: every
// "[FileOpen(...)]" becomes an OpenRequest posted to the main window, which
// is raised first (a start with nothing to open only raises it). True when
// any arrived.
bool serveOutsideEvents();

// A SIGTERM or SIGHUP waits to be served. The queue serves it (as the
// end-of-session query) before it waits, so a backend's wait only returns.
bool sessionEndWaiting();

}  // namespace plat
