// The first model's robot (testing/krel_robot_sim.h) as a process of its
// own beside the test, for the program or a tool that opens the robot line
// itself: the child makes the pseudo-terminal, serves the robot on its
// master and tells its slave's path (the settings' "DevicePath") through a
// pipe. It serves until the object goes, which kills it. Given a file, it
// keeps the places where material was deposited there, one "X Y" line of
// plotter units each, in order (the file replaced whole as they grow). With
// a hold in its options the test learns when the robot holds its reply
// back (awaitHold): the program on the line then waits at that point.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/krel_robot_sim.h"
#include "testing/serial_pty.h"

namespace gvtest {

class KrelRobotProcess {
 public:
  explicit KrelRobotProcess(KrelRobotSim::Options options = {}, std::string deposits = {}) {
    int ends[2], held[2];
    if (::pipe(ends) != 0) return;
    if (::pipe(held) != 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return;
    }
    const bool holds = options.hold_reply_after_deposits != KrelRobotSim::Options{}.hold_reply_after_deposits;
    child_ = std::make_unique<RunningChild>([&ends, &held, options, deposits, holds] {
      ::close(ends[0]);
      ::close(held[0]);
      SerialPty pty;
      KrelRobotSim robot(pty, options);
      const std::string line = pty.slavePath() + "\n";
      if (::write(ends[1], line.data(), line.size()) != ssize_t(line.size())) return 1;
      ::close(ends[1]);
      if (deposits.empty() && !holds)
        for (;;) ::pause();
      std::size_t kept = 0;
      bool told = false;
      for (;;) {
        ::usleep(kDepositLookMicroseconds);
        if (!told && robot.holding()) {
          const char h = 'h';
          told = ::write(held[1], &h, 1) == 1;
        }
        const std::vector<KrelRobotSim::Point> now = robot.deposits();
        if (deposits.empty() || now.size() == kept) continue;
        const std::string part = deposits + ".part";
        {
          std::ofstream out(part);
          for (const KrelRobotSim::Point& p : now) out << p.x << ' ' << p.y << '\n';
        }
        if (std::rename(part.c_str(), deposits.c_str()) == 0) kept = now.size();
      }
    });
    ::close(ends[1]);
    ::close(held[1]);
    held_ = held[0];
    char c = 0;
    ssize_t n;
    while ((n = ::read(ends[0], &c, 1)) == 1 || (n < 0 && errno == EINTR))
      if (n == 1) {
        if (c == '\n') break;
        path_ += c;
      }
    ::close(ends[0]);
    if (c != '\n') path_.clear();
  }

  ~KrelRobotProcess() {
    child_.reset();
    if (held_ >= 0) ::close(held_);
  }
  KrelRobotProcess(const KrelRobotProcess&) = delete;
  KrelRobotProcess& operator=(const KrelRobotProcess&) = delete;

  // False when the robot did not come up.
  bool started() const { return child_ && child_->started() && !path_.empty(); }
  // The slave of the robot's line.
  const std::string& devicePath() const { return path_; }
  // Waits up to the seconds given for the hold of the options to begin;
  // true once it has.
  bool awaitHold(double seconds) {
    if (held_began_) return true;
    constexpr double kMsPerSecond = 1000;
    pollfd in = {held_, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&in, 1, int(seconds * kMsPerSecond))) < 0 && errno == EINTR) {
    }
    char h = 0;
    held_began_ = ready == 1 && ::read(held_, &h, 1) == 1;
    return held_began_;
  }

 private:
  // How often the child looks for new deposits and for the hold.
  static constexpr useconds_t kDepositLookMicroseconds = 50000;
  std::unique_ptr<RunningChild> child_;
  std::string path_;
  int held_ = -1;
  bool held_began_ = false;
};

}  // namespace gvtest
