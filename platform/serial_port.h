// Serial lines over termios: the devices present, an exclusive raw open with
// the line's rate, bits, parity, stop bits and flow control, and reads,
// waits and writes that never block past a deadline on the steady clock and
// report a hung-up line at once.
#pragma once
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class SerialParity { None, Odd, Even };
enum class SerialFlow { None, Hardware, XonXoff };

struct SerialLine {
  uint32_t baud = 9600;
  int dataBits = 8;  // 5 to 8
  SerialParity parity = SerialParity::None;
  int stopBits = 1;  // 1 or 2
  SerialFlow flow = SerialFlow::None;
};

enum class SerialStatus { Ok, TimedOut, HungUp, Failed };

// The clock a port's deadlines read (clock_gettime's shape, so that tests
// can stand in for it); only its CLOCK_MONOTONIC is asked.
using SerialClockRead = int (*)(clockid_t, timespec*);
int64_t serial_steady_us(SerialClockRead read);

// The serial devices of the folder (ttyS*, ttyUSB*, ttyACM* that open and
// answer as a terminal), sorted by name with their numbers compared as
// numbers: ttyACM0, ttyS2, ttyS10, ttyUSB0.
std::vector<std::string> serial_devices(const std::string& folder = "/dev");
// The device of a port number: the number-th of serial_devices, or empty.
std::string serial_device_path(int port, const std::string& folder = "/dev");

// An open line, closed when it goes.
class SerialDevice {
 public:
  SerialDevice() = default;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;
  ~SerialDevice() { mClose(); }

  // Opens a character device without making it the controlling terminal,
  // takes it for this process alone (a second open of an unprivileged
  // process is refused), sets raw mode and the line. A rate without a
  // termios constant is asked for as an arbitrary rate; a driver that does
  // not keep the line as asked is refused. False with the reason in detail.
  bool mOpen(const std::string& path, const SerialLine& line, std::string* detail);
  void mClose();
  bool mIsOpen() const { return m_fd >= 0; }
  int mFd() const { return m_fd; }

  // The bytes there are now, up to size (count 0 when none).
  SerialStatus mReadAvailable(void* buffer, std::size_t size, std::size_t* count);
  // Until a byte can be read, the line hangs up, or the microseconds pass.
  SerialStatus mWaitReadable(int64_t microseconds);
  // Every byte by the deadline on the steady clock of read.
  SerialStatus mWrite(const void* bytes, std::size_t size, int64_t deadlineUs, SerialClockRead read);

 private:
  int m_fd = -1;
};

}  // namespace plat
