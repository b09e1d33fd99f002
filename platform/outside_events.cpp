/*
 * Keeps track of the main window and takes in what arrives on the single-instance socket. Open
 * requests raise the main window and are posted to it, while a session end is merely reported here
 * and served by the message queue. The functions share one static state.
 */
#include "platform/outside_events.h"

#include <poll.h>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/message_queue.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"

namespace plat {

namespace {

struct OutsideState {
  Window* main = nullptr;
  uint64_t mainSerial = 0;  // a later window at the same address is not the main window
  SingleInstance* instance = nullptr;
};

OutsideState& state() {
  static OutsideState s;
  return s;
}

// The zero timeout keeps this from blocking. A hang-up or error counts as readable too, so that
// the descriptor's owner gets to see it.
bool readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void raise(Window* w) {
  if (isMinimized(w)) showWindow(w, ShowCmd::Restore);
  // Checked again at each step, since the step before may have ended the window.
  if (alive(w) && !isVisible(w)) showWindow(w, ShowCmd::Show);
  if (alive(w)) activateWindow(w);
  // Other programs' windows may cover it although the layer's stacking
  // does not change.
  if (alive(w)) backend().bringToFront(w);
}

bool serveInstance() {
  SingleInstance* si = state().instance;
  if (!si || !readable(si->listenFd())) return false;
  bool any = false;
  for (InstanceRequest& r : si->takeRequests()) {
    Window* main = mainWindow();
    if (!main) continue;  // nothing to open a file in yet
    raise(main);
    for (std::string& c : r.commands) {
      Msg m;
      m.id = MsgId::OpenRequest;
      m.text = std::move(c);
      // Looked up anew, as raising the window may have changed which one is main.
      post(mainWindow(), m);
    }
    any = true;
  }
  return any;
}

}  // namespace

void setMainWindow(Window* w) {
  state().main = alive(w) ? w : nullptr;
  state().mainSerial = alive(w) ? w->serial : 0;
}

// Once the chosen window is gone or being destroyed it is forgotten, and the top-level window with
// the lowest serial stands in.
Window* mainWindow() {
  OutsideState& s = state();
  if (alive(s.main) && s.main->serial == s.mainSerial && !s.main->destroying) return s.main;
  s.main = nullptr;
  Window* oldest = nullptr;
  for (Window* t : desktop().root.children)
    if (!t->destroying && (!oldest || t->serial < oldest->serial)) oldest = t;
  return oldest;
}

void watchInstance(SingleInstance* instance) { state().instance = instance; }

int outsideFds(int* fds, int max) {
  int n = 0;
  if (n < max && state().instance && state().instance->listenFd() >= 0)
    fds[n++] = state().instance->listenFd();
  if (n < max && sessionEndFd() >= 0) fds[n++] = sessionEndFd();
  return n;
}

bool serveOutsideEvents() { return serveInstance(); }

bool sessionEndWaiting() { return readable(sessionEndFd()); }

}  // namespace plat
