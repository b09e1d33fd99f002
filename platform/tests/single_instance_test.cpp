/*
 * Checks that one process per name and folder becomes the primary and that later starts hand it
 * their commands. The fixture gives each test a temporary folder for the lock and socket files,
 * and inChild plays a later start in a forked process. Requests wait until the primary calls
 * takeRequests, so a child can send and exit before the parent reads anything. The last test sends
 * this process SIGTERM and SIGHUP and reads them back as session-end queries.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/session_end.h"

namespace fs = std::filesystem;

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/gv_inst_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

// Runs f in a child process and returns its exit status.
template <typename F>
int inChild(F f) {
  pid_t pid = fork();
  // _exit keeps the child from returning into the test runner or running exit handlers inherited
  // from the parent. The result of f becomes the exit status, so it must lie in 0..255; -1 is left
  // to mean a child that did not exit normally.
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(SingleInstanceTest, SecondStartHandsItsFilesToTheFirst) {
  plat::SingleInstance first;
  ASSERT_EQ(first.acquire("Gelvara", dir), plat::SingleInstance::Role::Primary);
  ASSERT_GE(first.listenFd(), 0);

  int rc = inChild([&] {
    plat::SingleInstance second;
    if (second.acquire("Gelvara", dir) != plat::SingleInstance::Role::Secondary) return 10;
    return second.sendToPrimary({plat::fileOpenCommand("/data/gel 1.scn"), plat::fileOpenCommand("b.gsp")}) ? 0 : 11;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(inChild([&] {
              plat::SingleInstance third;
              if (third.acquire("Gelvara", dir) != plat::SingleInstance::Role::Secondary) return 10;
              return third.sendToPrimary({}) ? 0 : 11;
            }),
            0);

  auto requests = first.takeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].commands,
            (std::vector<std::string>{"[FileOpen(\"/data/gel 1.scn\")]", "[FileOpen(\"b.gsp\")]"}));
  EXPECT_TRUE(requests[1].commands.empty());  // a bare start: just raise
  EXPECT_TRUE(first.takeRequests().empty());
}

TEST_F(SingleInstanceTest, LockOfAKilledProcessDoesNotBlock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    plat::SingleInstance held;
    char ok = held.acquire("Gelvara", dir) == plat::SingleInstance::Role::Primary ? 'y' : 'n';
    ssize_t w = write(ready[1], &ok, 1);
    (void)w;
    pause();
    _exit(0);
  }
  char ok = 0;
  // The read blocks until the child has reported, so the parent cannot try the lock before the
  // child has tried for it.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  {
    plat::SingleInstance blocked;
    EXPECT_EQ(blocked.acquire("Gelvara", dir), plat::SingleInstance::Role::Secondary);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(fs::exists(dir + "/Gelvara.lock"));
  EXPECT_TRUE(fs::exists(dir + "/Gelvara.sock"));  // left behind by the killed holder

  plat::SingleInstance next;
  EXPECT_EQ(next.acquire("Gelvara", dir), plat::SingleInstance::Role::Primary);
  EXPECT_EQ(inChild([&] {
              plat::SingleInstance s;
              s.acquire("Gelvara", dir);
              return s.sendToPrimary({"[FileOpen(\"x\")]"}) ? 0 : 1;
            }),
            0);
  EXPECT_EQ(next.takeRequests().size(), 1u);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(SingleInstanceTest, SecondaryWithoutListenerReportsFailure) {
  plat::SingleInstance lone;
  lone.acquire("Other", dir);
  lone.release();
  plat::SingleInstance s;
  ASSERT_EQ(s.acquire("Other", dir), plat::SingleInstance::Role::Primary);
  // This takes away the listener that s itself had opened as primary, so the send below finds
  // nobody to answer.
  s.release();
  std::string error;
  EXPECT_FALSE(s.sendToPrimary({"[FileOpen(\"x\")]"}, &error));
  EXPECT_NE(error.find("Cannot reach the running instance"), std::string::npos);
}

TEST(SessionEnd, SigtermBecomesAQueryThroughThePipe) {
  int fd = plat::installSessionEndSignals();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(plat::takeSessionEnd());
  // A signal a process sends itself is delivered before kill returns when no other thread can take
  // it, so the query is there to be taken on the next line.
  kill(getpid(), SIGTERM);
  EXPECT_TRUE(plat::takeSessionEnd());
  EXPECT_EQ(plat::lastSessionEndSignal(), SIGTERM);
  EXPECT_FALSE(plat::takeSessionEnd());
  kill(getpid(), SIGHUP);
  EXPECT_TRUE(plat::takeSessionEnd());
}
