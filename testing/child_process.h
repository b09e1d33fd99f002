// Runs part of a test in a child process: for another user, a crash on
// purpose, a resource limit, or a second process holding the same file; or
// beside the test, as a device the code under test talks to.
#pragma once
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

// Forks a child that runs body and ends with the status body returns (1
// when it throws); the child's id, or -1 when it could not start.
inline pid_t fork_running(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  return pid;
}

// Runs body in a forked child that ends with the status body returns (1 when
// it throws). The child's exit status, or -1 when it could not start or did
// not exit by itself.
inline int exit_status_in_child(const std::function<int()>& body) {
  const pid_t pid = fork_running(body);
  if (pid < 0) return -1;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs body in a forked child beside the test (its status is 1 when it
// throws); the child is killed and waited for by end() or when the object
// goes.
class RunningChild {
 public:
  explicit RunningChild(const std::function<int()>& body) : pid_(fork_running(body)) {}
  ~RunningChild() { end(); }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // False when the child could not start.
  bool started() const { return pid_ > 0; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};
