#include "platform/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Set by the sanitizers' runtime when it is linked in: a sanitizer's report
// ends the process without exit handlers.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace plat {

namespace {

constexpr int kMaxEndPaths = 16;
// Folders deeper than this are left (ours hold a cache folder at most).
constexpr int kMaxFolderDepth = 8;
// Entries a read of a folder may miss while it is being emptied.
constexpr int kFolderPasses = 3;
// The fixed part of a kernel directory entry (linux_dirent64).
constexpr size_t kDirentReclenAt = 16;
constexpr size_t kDirentNameAt = 19;

// Signals whose default ends the process: before they do, the paths go.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct EndPath {
  volatile sig_atomic_t used = 0;
  bool folder = false;
  pid_t owner = 0;
  char path[PATH_MAX] = {};
};

// Read by the signal handlers: plain storage, filled before `used` is set.
struct EndState {
  int pipe[2] = {-1, -1};
  volatile sig_atomic_t last = 0;
  volatile sig_atomic_t queried = 1;
  bool hooks = false;
  EndPath paths[kMaxEndPaths];
};

EndState g;

// Only system calls from here to the handlers: they run inside signals.
void removeTree(int at, const char* name, int depth) {
  if (unlinkat(at, name, 0) == 0 || errno == ENOENT) return;
  if (depth >= kMaxFolderDepth) return;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  for (int pass = 0; pass < kFolderPasses; ++pass) {
    lseek(fd, 0, SEEK_SET);
    alignas(8) char buf[2048];
    long n;
    while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
      for (long off = 0; off < n;) {
        uint16_t reclen;
        std::memcpy(&reclen, buf + off + kDirentReclenAt, sizeof reclen);
        const char* entry = buf + off + kDirentNameAt;
        off += reclen;
        if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0))) continue;
        removeTree(fd, entry, depth + 1);
      }
    }
    if (unlinkat(at, name, AT_REMOVEDIR) == 0) break;
  }
  close(fd);
}

void removeAll() {
  pid_t self = getpid();
  for (EndPath& p : g.paths) {
    if (!p.used || p.owner != self) continue;
    if (p.folder)
      removeTree(AT_FDCWD, p.path, 0);
    else
      unlink(p.path);
    p.used = 0;
  }
}

void endWith(int sig) {
  int saved = errno;
  removeAll();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Delivered once this handler returns (the signal is blocked in it), with
  // the default action: the parent sees the signal that ended us.
  ::raise(sig);
  errno = saved;
}

void onSessionSignal(int sig) {
  if (!g.queried || g.pipe[1] < 0) {
    endWith(sig);
    return;
  }
  int saved = errno;
  g.last = sig;
  char b = static_cast<char>(sig);
  // Nothing else is safe in a handler; a full pipe already says enough.
  ssize_t ignored = write(g.pipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

void onEndingSignal(int sig) { endWith(sig); }

void install(int sig, void (*handler)(int), bool onlyOverDefault) {
  struct sigaction old {};
  if (onlyOverDefault && (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
                          (old.sa_flags & SA_SIGINFO)))
    return;  // someone else's handler (a sanitizer's, a debugger's) stays
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void removeAllAtExit() { removeAll(); }

void installEndHooks() {
  if (g.hooks) return;
  g.hooks = true;
  std::atexit(removeAllAtExit);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(removeAllAtExit);
  for (int sig : kEndingSignals) install(sig, onEndingSignal, true);
  for (int sig : {SIGTERM, SIGHUP}) install(sig, onSessionSignal, true);
}

}  // namespace

int installSessionEndSignals() {
  if (g.pipe[0] >= 0) return g.pipe[0];
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g.pipe[0] = fds[0];
  g.pipe[1] = fds[1];
  install(SIGTERM, onSessionSignal, false);
  install(SIGHUP, onSessionSignal, false);
  return g.pipe[0];
}

int sessionEndFd() { return g.pipe[0]; }

bool takeSessionEnd() {
  if (g.pipe[0] < 0) return false;
  bool any = false;
  char buf[64];
  for (;;) {
    ssize_t n = read(g.pipe[0], buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return any;
}

int lastSessionEndSignal() { return g.last; }

void setSessionEndQueried(bool queried) { g.queried = queried ? 1 : 0; }
bool sessionEndQueried() { return g.queried != 0; }

bool removeAtEnd(const std::string& path, bool folder) {
  if (path.empty() || path.size() >= PATH_MAX) return false;
  installEndHooks();
  keepAtEnd(path);
  for (EndPath& p : g.paths) {
    if (p.used) continue;
    std::memcpy(p.path, path.c_str(), path.size() + 1);
    p.folder = folder;
    p.owner = getpid();
    p.used = 1;
    return true;
  }
  return false;
}

void keepAtEnd(const std::string& path) {
  pid_t self = getpid();
  for (EndPath& p : g.paths)
    if (p.used && p.owner == self && path == p.path) p.used = 0;
}

void removeAtEndNow() { removeAll(); }

}  // namespace plat
