// Runs part of a test in a child process: for another user, a crash on
// purpose, a resource limit, or a second process holding the same file.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

// Runs body in a forked child that ends with the status body returns (1 when
// it throws). The child's exit status, or -1 when it could not start or did
// not exit by itself.
inline int exit_status_in_child(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
