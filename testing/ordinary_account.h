// Becoming an ordinary account in a child process of a test: when the tests
// run as root, nobody's account (which owns nothing on the machine), else
// the test's own, which is ordinary already.
#pragma once
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

constexpr uid_t kOrdinaryUid = 65534;
constexpr gid_t kOrdinaryGid = 65534;

// For good: false when the switch failed.
inline bool become_ordinary_account() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOrdinaryGid) == 0 && ::setuid(kOrdinaryUid) == 0;
}
