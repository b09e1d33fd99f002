// The account check through the real PAM library: this binary runs again
// as a child under pam_wrapper, which points PAM at a "gelvara" service
// file made here, served by pam_matrix over a password file of test
// accounts. (The shipped file's includes would name the system's own
// common-auth and common-account, which pam_wrapper does not redirect.)
#include "security/logon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/address_poisoning.h"
#include "security/tests/user_fakes.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

constexpr const char* kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
constexpr const char* kPamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
// A password of 100 characters, spaces and punctuation among them.
const std::string kLongPassword = [] {
  std::string p;
  for (int i = 0; i < 100; ++i) p += "abcdefghij KLMNOP.,-+0123456789"[i % 31];
  return p;
}();

// The sanitizer's runtime must come first among the preloaded libraries.
std::string sanitizer_runtime() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::size_t at = line.find('/');
    if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos) return line.substr(at);
  }
  return {};
}

struct ChildRun {
  int status = -1;
  std::string output;
};

ChildRun run_child(const TempDir& dir, const std::string& filter) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("PAM_WRAPPER", 0) != 0 && !isTestShardSetting(v)) env.push_back(v);
  }
  std::string preload = kPamWrapper;
  if (std::string asan = sanitizer_runtime(); !asan.empty()) preload = asan + ":" + preload;
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("PAM_WRAPPER=1");
  env.push_back("PAM_WRAPPER_SERVICE_DIR=" + dir.path("pam.d"));
  // Deep binding keeps the sanitizers' interceptors from the modules.
  env.push_back("PAM_WRAPPER_DISABLE_DEEPBIND=1");
  env.push_back(std::string(utest::kPamChildVariable) + "=1");
  std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + filter};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = dir.path("child.out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ChildRun r;
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (started) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  r.output = read_file_text(out);
  return r;
}

}  // namespace

TEST(LogonPam, TheGelvaraServiceAuthenticatesAndChecksTheAccountThroughPam) {
  if (access(kPamWrapper, R_OK) != 0 || access(kPamMatrix, R_OK) != 0)
    GTEST_SKIP() << "pam_wrapper is not installed (Debian package libpam-wrapper)";
  // pam_wrapper binds its modules deeply unless it sees the sanitizer's
  // runtime preloaded by name; a runtime linked into the program (clang's)
  // it cannot see, and the sanitizer refuses deep binding. The builds without
  // it, and gcc's sanitized build, run this test.
  if (GV_ADDRESS_SANITIZER && sanitizer_runtime().empty())
    GTEST_SKIP() << "the sanitizer's runtime is linked into the test binary, where pam_wrapper cannot see it";
  TempDir dir("logon_pam");
  const std::string passdb = dir.write("passdb", std::string("alice:") + utest::kPamRightPassword +
                                                     ":gelvara\n"
                                                     "bob:bobs pass:sshd\n"
                                                     "carol:" + kLongPassword + ":gelvara\n");
  const std::string module = std::string(" required ") + kPamMatrix + " passdb=" + passdb + "\n";
  dir.write("pam.d/gelvara", "auth" + module + "account" + module);
  ChildRun child = run_child(dir, "LogonPamChild.*:LogonPrompt.PamChild*");
  EXPECT_EQ(child.status, 0) << child.output;
  // Every child test ran; none was skipped for want of the child's set-up.
  EXPECT_NE(child.output.find("[  PASSED  ] 2 tests."), std::string::npos) << child.output;
  EXPECT_EQ(child.output.find("SKIPPED"), std::string::npos) << child.output;
}

TEST(LogonPamChild, RightWrongRefusedAccountsAndLongPasswords) {
  if (!utest::in_pam_child()) GTEST_SKIP() << "runs in the child of LogonPam under pam_wrapper";
  struct Case {
    const char* user;
    std::string password;
    int result;
    std::string failure;
  } cases[] = {
      {"alice", utest::kPamRightPassword, LOGON_PASSED, ""},
      {"alice", "right horse ", LOGON_REFUSED, "authentication: Authentication failure"},
      {"alice", "", LOGON_REFUSED, "authentication: Authentication failure"},
      // The account rules refuse bob (pam_matrix: not allowed this service).
      {"bob", "bobs pass", LOGON_REFUSED, "account: Permission denied"},
      {"carol", kLongPassword, LOGON_PASSED, ""},
      {"carol", kLongPassword.substr(0, 20), LOGON_REFUSED, "authentication: Authentication failure"},
      {"nobody-here", "x", LOGON_REFUSED, "authentication: Authentication failure"},
      {"alice", std::string(LOGON_MAX_PASSWORD + 1, 'x'), LOGON_REFUSED, "password too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " with " + std::to_string(c.password.size()) + " characters");
    LoginRecord record;
    record.verified = true;  // the check clears it
    EXPECT_EQ(record.mLogon("", c.user, c.password.c_str(), false), c.result);
    EXPECT_EQ(record.verified, c.result == LOGON_PASSED);
    EXPECT_EQ(record.failure, c.failure);
    if (c.result == LOGON_PASSED) {
      EXPECT_EQ(record.user_name, c.user);
    }
  }
}
