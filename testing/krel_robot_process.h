// The first model's robot (testing/krel_robot_sim.h) as a process of its
// own beside the test, for the program or a tool that opens the robot line
// itself: the child makes the pseudo-terminal, serves the robot on its
// master and tells its slave's path (the settings' "DevicePath") through a
// pipe. It serves until the object goes, which kills it.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "testing/child_process.h"
#include "testing/krel_robot_sim.h"
#include "testing/serial_pty.h"

namespace gvtest {

class KrelRobotProcess {
 public:
  explicit KrelRobotProcess(KrelRobotSim::Options options = {}) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    child_ = std::make_unique<RunningChild>([&ends, options] {
      ::close(ends[0]);
      SerialPty pty;
      KrelRobotSim robot(pty, options);
      const std::string line = pty.slavePath() + "\n";
      if (::write(ends[1], line.data(), line.size()) != ssize_t(line.size())) return 1;
      ::close(ends[1]);
      for (;;) ::pause();
    });
    ::close(ends[1]);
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

  // False when the robot did not come up.
  bool started() const { return child_ && child_->started() && !path_.empty(); }
  // The slave of the robot's line.
  const std::string& devicePath() const { return path_; }

 private:
  std::unique_ptr<RunningChild> child_;
  std::string path_;
};

}  // namespace gvtest
