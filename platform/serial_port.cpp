#include "platform/serial_port.h"

// termios2 and its arbitrary-rate request come from the kernel's header,
// which cannot stand beside the C library's termios.h.
#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kNanosPerMicro = 1000;
constexpr int64_t kMicrosPerMilli = 1000;
constexpr const char* kDevicePrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};

struct RateCode {
  uint32_t baud;
  tcflag_t code;
};
// The rates with a termios constant; others go as an arbitrary rate.
constexpr RateCode kRateCodes[] = {{2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
                                   {38400, B38400}, {57600, B57600}, {115200, B115200}};

tcflag_t rate_code(uint32_t baud) {
  for (const RateCode& r : kRateCodes)
    if (r.baud == baud) return r.code;
  return BOTHER;
}

tcflag_t size_flag(int bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// "ttyS10" as ("ttyS", 10), for sorting the numbers as numbers.
struct DeviceName {
  std::string prefix;
  long number;
  std::string name;
};

bool serial_name(const std::string& name, DeviceName* out) {
  for (const char* prefix : kDevicePrefixes) {
    const std::size_t n = std::strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0) continue;
    const std::string digits = name.substr(n);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    *out = {prefix, std::strtol(digits.c_str(), nullptr, 10), name};
    return true;
  }
  return false;
}

// Opens and answers as a terminal; one another process holds alone is
// there too (its number must not pass to the next device).
bool answers_as_tty(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  termios2 t;
  const bool tty = ::ioctl(fd, TCGETS2, &t) == 0;
  ::close(fd);
  return tty;
}

int poll_milliseconds(int64_t microseconds) {
  if (microseconds <= 0) return 0;
  const int64_t ms = (microseconds + kMicrosPerMilli - 1) / kMicrosPerMilli;
  return ms > INT32_MAX ? INT32_MAX : int(ms);
}

}  // namespace

int64_t serial_steady_us(SerialClockRead read) {
  timespec ts{};
  (read ? read : &::clock_gettime)(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * kMicrosPerSecond + int64_t(ts.tv_nsec) / kNanosPerMicro;
}

std::vector<std::string> serial_devices(const std::string& folder) {
  std::vector<DeviceName> found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      DeviceName d;
      if (serial_name(e->d_name, &d) && answers_as_tty(folder + "/" + d.name)) found.push_back(d);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end(), [](const DeviceName& a, const DeviceName& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.number != b.number) return a.number < b.number;
    return a.name < b.name;
  });
  std::vector<std::string> paths;
  for (const DeviceName& d : found) paths.push_back(folder + "/" + d.name);
  return paths;
}

std::string serial_device_path(int port, const std::string& folder) {
  const std::vector<std::string> devices = serial_devices(folder);
  if (port < 0 || std::size_t(port) >= devices.size()) return {};
  return devices[std::size_t(port)];
}

bool SerialDevice::mOpen(const std::string& path, const SerialLine& line, std::string* detail) {
  mClose();
  std::string reason;
  if (line.stopBits != 1 && line.stopBits != 2) reason = "stop bits " + std::to_string(line.stopBits) + " not 1 or 2";
  else if (line.dataBits < 5 || line.dataBits > 8) reason = "data bits " + std::to_string(line.dataBits);
  else if (line.baud == 0) reason = "baud rate 0";
  if (!reason.empty()) {
    if (detail) *detail = path + ": " + reason;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (detail) *detail = errno_text(path.c_str(), errno);
    return false;
  }
  m_fd = fd;
  struct stat st;
  termios2 t;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) reason = "not a character device";
  else if (::ioctl(fd, TIOCEXCL) != 0) reason = errno_text("exclusive use", errno);
  else if (::ioctl(fd, TCGETS2, &t) != 0) reason = errno_text("not a serial line", errno);
  if (reason.empty()) {
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    const tcflag_t code = rate_code(line.baud);
    t.c_cflag |= size_flag(line.dataBits) | CREAD | CLOCAL | code | (code << IBSHIFT);
    t.c_ispeed = t.c_ospeed = line.baud;
    if (line.parity != SerialParity::None) {
      t.c_cflag |= PARENB;
      t.c_iflag |= INPCK;
      if (line.parity == SerialParity::Odd) t.c_cflag |= PARODD;
    }
    if (line.stopBits == 2) t.c_cflag |= CSTOPB;
    if (line.flow == SerialFlow::Hardware) t.c_cflag |= CRTSCTS;
    if (line.flow == SerialFlow::XonXoff) t.c_iflag |= IXON | IXOFF;
    // One byte and no timer: with the descriptor non-blocking, a read with
    // nothing there fails with EAGAIN, and only a hung-up line reads an end
    // (no byte and no timer would read an end whenever the line is silent).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // A driver may keep fewer data bits or parities than asked (a
    // pseudo-terminal keeps 8 bits without parity whatever it is asked):
    // the rate, the stop bits and the hardware flow are what it must keep.
    constexpr tcflag_t kKeptFlags = CSTOPB | CRTSCTS;
    const tcflag_t asked = t.c_cflag & kKeptFlags;
    termios2 kept;
    if (::ioctl(fd, TCSETS2, &t) != 0) reason = errno_text("line settings refused", errno);
    else if (::ioctl(fd, TCGETS2, &kept) != 0) reason = errno_text("line settings unread", errno);
    else if (kept.c_ospeed != line.baud || kept.c_ispeed != line.baud)
      reason = "baud rate " + std::to_string(line.baud) + " not kept (the driver set " + std::to_string(kept.c_ospeed) + ")";
    else if ((kept.c_cflag & kKeptFlags) != asked)
      reason = "stop bits or flow control not kept";
  }
  if (!reason.empty()) {
    mClose();
    if (detail) *detail = path + ": " + reason;
    return false;
  }
  return true;
}

void SerialDevice::mClose() {
  if (m_fd < 0) return;
  // The line stays exclusive while any descriptor of it is open elsewhere:
  // it is given back before this one goes.
  ::ioctl(m_fd, TIOCNXCL);
  ::close(m_fd);
  m_fd = -1;
}

SerialStatus SerialDevice::mReadAvailable(void* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  if (m_fd < 0) return SerialStatus::Failed;
  if (size == 0) return SerialStatus::Ok;
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n > 0) {
      *count = std::size_t(n);
      return SerialStatus::Ok;
    }
    // A terminal reads an end only once its line has hung up.
    if (n == 0) return SerialStatus::HungUp;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SerialStatus::Ok;
    return errno == EIO ? SerialStatus::HungUp : SerialStatus::Failed;
  }
}

SerialStatus SerialDevice::mWaitReadable(int64_t microseconds) {
  if (m_fd < 0) return SerialStatus::Failed;
  pollfd p{m_fd, POLLIN, 0};
  const int r = ::poll(&p, 1, poll_milliseconds(microseconds));
  if (r < 0) return errno == EINTR ? SerialStatus::Ok : SerialStatus::Failed;
  if (r == 0) return SerialStatus::TimedOut;
  if (p.revents & POLLNVAL) return SerialStatus::Failed;
  // What arrived before a hang-up is read first; the read then meets it.
  if (p.revents & POLLIN) return SerialStatus::Ok;
  return (p.revents & (POLLHUP | POLLERR)) ? SerialStatus::HungUp : SerialStatus::Ok;
}

SerialStatus SerialDevice::mWrite(const void* bytes, std::size_t size, int64_t deadlineUs, SerialClockRead read) {
  if (m_fd < 0) return SerialStatus::Failed;
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(m_fd, p, size);
    if (n > 0) {
      p += n;
      size -= std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) return SerialStatus::HungUp;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return SerialStatus::Failed;
    const int64_t left = deadlineUs - serial_steady_us(read);
    if (left <= 0) return SerialStatus::TimedOut;
    pollfd w{m_fd, POLLOUT, 0};
    const int r = ::poll(&w, 1, poll_milliseconds(left));
    if (r < 0 && errno != EINTR) return SerialStatus::Failed;
    if (r > 0 && (w.revents & (POLLHUP | POLLERR))) return SerialStatus::HungUp;
    if (r > 0 && (w.revents & POLLNVAL)) return SerialStatus::Failed;
  }
  return SerialStatus::Ok;
}

}  // namespace plat
