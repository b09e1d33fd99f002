// SIGTERM and SIGHUP, the session manager's way of ending the program,
// become an end-of-session query that the event loop delivers to the main
// window. The handler only writes to a self-pipe; the loop watches its
// read end and calls takeSessionEnd.
//
// Files the process must not leave behind (its scratch file, its instance
// socket, a temporary folder) are removed when it ends, however it ends:
// on exit, on an abort (an exception that leaves main ends in one), and on
// the signals that end it (SIGINT, SIGQUIT, the crash signals, and SIGTERM
// and SIGHUP while nothing may be asked).
#pragma once
#include <string>

namespace plat {

// Installs the handlers (once); returns the read end of the pipe, or -1.
int installSessionEndSignals();
// The read end, or -1 when not installed.
int sessionEndFd();
// Drains the pipe; true when at least one signal arrived since the last call.
bool takeSessionEnd();
// The signal number that arrived last (for diagnostics), 0 when none.
int lastSessionEndSignal();

// While queried (the default), SIGTERM and SIGHUP become the query above;
// otherwise (a program with no event loop to answer, or one shutting down)
// they end the process at once, after the removals below.
void setSessionEndQueried(bool queried);
bool sessionEndQueried();

// Removes the path when the process ends; folder: with everything in it.
// Only the process that asked removes it: a forked child inherits the
// list, not the files. False when the list is full (the path is then
// removed only by its owner).
bool removeAtEnd(const std::string& path, bool folder = false);
// The owner has removed the path itself.
void keepAtEnd(const std::string& path);
// Does the removals now, for a process about to end without exit handlers
// (_Exit).
void removeAtEndNow();

}  // namespace plat
