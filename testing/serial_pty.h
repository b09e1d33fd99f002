// A pseudo-terminal pair standing for a serial line: the program opens the
// slave as its port, the test (or a device process it starts) holds the
// master. The slave is opened once more at once and kept, so that its line
// settings can be read back whatever the port's exclusive use forbids.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

class SerialPty {
 public:
  SerialPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    const char* name = ::ptsname(master_);
    if (!name) throw std::runtime_error("no pseudo-terminal slave");
    slave_ = name;
    // Any account may open it, so that only the port's exclusive use can
    // refuse an unprivileged open.
    ::chmod(slave_.c_str(), 0666);
    watch_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (watch_ < 0) throw std::runtime_error("the pseudo-terminal slave does not open");
  }
  ~SerialPty() {
    stopDevice();
    closeMaster();
    if (watch_ >= 0) ::close(watch_);
  }
  SerialPty(const SerialPty&) = delete;
  SerialPty& operator=(const SerialPty&) = delete;

  const std::string& slavePath() const { return slave_; }
  // A descriptor of the slave opened before any port.
  int slaveWatch() const { return watch_; }
  int master() const { return master_; }

  void send(const std::string& bytes) { write_all(master_, bytes); }
  // Exactly n bytes the port wrote (empty when the line ended first).
  std::string receive(std::size_t n) { return read_exactly(master_, n); }
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // One step of a device process: it waits for the bytes expected from
  // the port, then sends its reply, then hangs the line up when asked.
  struct Step {
    std::string expect;
    std::string reply;
    bool hangUp = false;
  };
  // The device runs in a child process holding the only master; the test's
  // own copy is closed. Its exit status (waitDevice) is 0 when the port
  // wrote what every step expected.
  void startDevice(const std::vector<Step>& steps) {
    std::fflush(nullptr);
    device_ = ::fork();
    if (device_ < 0) throw std::runtime_error("no device process");
    if (device_ == 0) {
      ::close(watch_);
      int status = 0;
      for (const Step& s : steps) {
        if (read_exactly(master_, s.expect.size()) != s.expect) {
          status = 2;
          break;
        }
        write_all(master_, s.reply);
        if (s.hangUp) break;
      }
      ::_exit(status);
    }
    closeMaster();
  }
  int waitDevice() {
    if (device_ <= 0) return -1;
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(device_, &status, 0)) < 0 && errno == EINTR) {
    }
    device_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void stopDevice() {
    if (device_ <= 0) return;
    ::kill(device_, SIGKILL);
    waitDevice();
  }
  static void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("the pseudo-terminal refused a write");
      done += std::size_t(n);
    }
  }
  static std::string read_exactly(int fd, std::size_t n) {
    std::string got;
    char buffer[256];
    while (got.size() < n) {
      const std::size_t want = n - got.size() < sizeof buffer ? n - got.size() : sizeof buffer;
      const ssize_t r = ::read(fd, buffer, want);
      if (r < 0 && errno == EINTR) continue;
      // EIO: every slave descriptor closed before the bytes came.
      if (r <= 0) return {};
      got.append(buffer, std::size_t(r));
    }
    return got;
  }

  int master_ = -1;
  int watch_ = -1;
  std::string slave_;
  pid_t device_ = -1;
};
