#include "platform/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_last = 0;

void onSignal(int sig) {
  int saved = errno;
  g_last = sig;
  char b = static_cast<char>(sig);
  // Nothing else is safe in a handler; a full pipe already says enough.
  ssize_t ignored = write(g_pipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}
}  // namespace

int installSessionEndSignals() {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return -1;
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  return g_pipe[0];
}

int sessionEndFd() { return g_pipe[0]; }

bool takeSessionEnd() {
  if (g_pipe[0] < 0) return false;
  bool any = false;
  char buf[64];
  for (;;) {
    ssize_t n = read(g_pipe[0], buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return any;
}

int lastSessionEndSignal() { return g_last; }

}  // namespace plat
