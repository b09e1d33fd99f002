// The robots' serial port against a pseudo-terminal: bytes pass unchanged
// both ways, replies are cut at their terminator and kept for the next read,
// a silent line times out with what came counted, a hung-up line fails at
// once, the line settings reach the kernel as each index asks, settings the
// line cannot take are refused with the value named, the device is the
// port's alone, port numbers count the serial devices present, and the
// time-outs run on the steady clock whatever the wall clock does.
#include "cutters/comm_port.h"

#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutters/serial_port_settings.h"
#include "foundation/exceptions.h"
#include "testing/child_process.h"
#include "testing/file_text.h"
#include "testing/ordinary_account.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"

namespace {

constexpr int kShortTimeoutMs = 100;
constexpr int kBaud9600Index = 3, kBaud115200Index = 8;

// A port on the device, 115200 8N1 without flow control.
std::unique_ptr<CWin32SerialPort> open_port(const std::string& device, int* code) {
  std::unique_ptr<CWin32SerialPort> port = CWin32SerialPort::sNew();
  port->mSetDevicePath(device);
  *code = port->mConfigure(0, kBaud115200Index, 0, 3, 0, 0);
  return port;
}

int write_text(CSerialPort& port, const std::string& text) {
  return port.mWrite(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
}

struct Read {
  int code;
  std::string bytes;
};

Read read_reply(CSerialPort& port, int length) {
  std::vector<uint8_t> buffer(std::size_t(length) + 1, 0);
  int count = -1;
  const int code = port.mReadUntilTerminator(buffer.data(), length, &count);
  return {code, std::string(reinterpret_cast<const char*>(buffer.data()), std::size_t(count < 0 ? 0 : count))};
}

// Until the slave holds n unread bytes (they came in one piece).
void wait_pending(int slave, int n) {
  int pending = 0;
  while (::ioctl(slave, FIONREAD, &pending) == 0 && pending < n) {
    pollfd p{slave, POLLIN, 0};
    ::poll(&p, 1, 1);
  }
}

TEST(SerialPort, EveryByteValuePassesUnchangedBothWays) {
  SerialPty pty;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  const std::string reversed(all.rbegin(), all.rend());
  pty.startDevice({{all, reversed, false}, {"bye", "", false}});
  int code = -1;
  auto port = open_port(pty.slavePath(), &code);
  ASSERT_EQ(code, kCommOk) << port->mOpenFailure();
  ASSERT_EQ(write_text(*port, all), kCommOk);
  std::vector<uint8_t> back(256);
  int count = 0;
  ASSERT_EQ(port->mReadCount(back.data(), 256, &count), kCommOk);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(std::string(back.begin(), back.end()), reversed);
  ASSERT_EQ(write_text(*port, "bye"), kCommOk);
  EXPECT_EQ(pty.waitDevice(), 0);
}

struct ReplyCase {
  const char* what;
  std::string reply;
  int length;
  std::vector<Read> reads;
  // The device hangs up after the first read: the rest must come from the
  // port's buffer alone.
  bool hangUpAfterFirst;
};

TEST(SerialPort, RepliesAreCutAtTheTerminatorAndTheRestIsKept) {
  const ReplyCase cases[] = {
      {"two replies in one read", "OK1\rOK2\r", 64, {{kCommOk, "OK1\r"}, {kCommOk, "OK2\r"}}, true},
      {"a reply longer than asked", "ABCDEFGHIJ\r", 4, {{kCommOk, "ABCD"}, {kCommOk, "EFGH"}, {kCommOk, "IJ\r"}}, false},
      {"no terminator within the time-out", "PART", 64, {{kCommTimedOut, "PART"}}, false},
      {"a reply, then part of one", "R1\rPA", 64, {{kCommOk, "R1\r"}, {kCommTimedOut, "PA"}}, false},
      {"the terminator last of a full length", "ABC\r", 4, {{kCommOk, "ABC\r"}}, false},
      // More than the receive buffer holds: the device is asked for no
      // more than its free room at a time.
      {"a reply longer than the receive buffer", std::string(1500, 'x') + "\r", 2000,
       {{kCommOk, std::string(1500, 'x') + "\r"}}, false},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    SerialPty pty;
    pty.startDevice({{"Q\r", c.reply, false}, {"E", "", c.hangUpAfterFirst}});
    int code = -1;
    auto port = open_port(pty.slavePath(), &code);
    ASSERT_EQ(code, kCommOk) << port->mOpenFailure();
    port->mSetReadTimeout(kShortTimeoutMs);
    ASSERT_EQ(write_text(*port, "Q\r"), kCommOk);
    wait_pending(pty.slaveWatch(), int(c.reply.size()));
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i));
      const Read got = read_reply(*port, c.length);
      EXPECT_EQ(got.code, c.reads[i].code);
      EXPECT_EQ(got.bytes, c.reads[i].bytes);
      if (i == 0 && c.hangUpAfterFirst) {
        ASSERT_EQ(write_text(*port, "E"), kCommOk);
        ASSERT_EQ(pty.waitDevice(), 0);
      }
    }
    if (!c.hangUpAfterFirst) {
      ASSERT_EQ(write_text(*port, "E"), kCommOk);
      EXPECT_EQ(pty.waitDevice(), 0);
    }
  }
}

TEST(SerialPort, AHungUpLineFailsTheReadAndTheWriteAtOnce) {
  SerialPty pty;
  pty.startDevice({{"Q\r", "AB", true}});
  int code = -1;
  auto port = open_port(pty.slavePath(), &code);
  ASSERT_EQ(code, kCommOk) << port->mOpenFailure();
  // Only the hang-up can end the read with a failure: the time-out ends it
  // with 6.
  constexpr int kLongTimeoutMs = 20000;
  port->mSetReadTimeout(kLongTimeoutMs);
  port->mSetWriteTimeout(kLongTimeoutMs);
  ASSERT_EQ(write_text(*port, "Q\r"), kCommOk);
  const Read got = read_reply(*port, 64);
  EXPECT_EQ(got.code, kCommFailed);
  EXPECT_EQ(pty.waitDevice(), 0);
  EXPECT_EQ(write_text(*port, "again\r"), kCommFailed);
  EXPECT_EQ(read_reply(*port, 64).code, kCommFailed);
}

// The slave's line as the kernel keeps it.
struct LineSeen {
  uint32_t baud;
  bool parityChecked, odd, twoStopBits, hardwareFlow, xonXoff;
};

LineSeen line_of(int slave) {
  termios2 t{};
  EXPECT_EQ(::ioctl(slave, TCGETS2, &t), 0);
  // Raw: no line editing, echo, signals or output processing.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(t.c_ispeed, t.c_ospeed);
  return {t.c_ospeed,
          (t.c_iflag & INPCK) != 0,
          (t.c_cflag & PARODD) != 0,
          (t.c_cflag & CSTOPB) != 0,
          (t.c_cflag & CRTSCTS) != 0,
          (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF)};
}

// A pseudo-terminal keeps 8 data bits without the parity bit whatever it is
// asked, so the data bits and the parity's cflag bit cannot be read back;
// the parity shows in the input check and the odd flag.
TEST(SerialPort, EachIndexReachesTheLineAsAsked) {
  struct Case {
    int baud, parity, dataBits, stopBits, flow;
    LineSeen seen;
  };
  const Case cases[] = {
      {0, 0, 3, 0, 0, {2400, false, false, false, false, false}},
      {1, 2, 2, 0, 0, {4800, true, false, false, false, false}},
      {2, 0, 3, 0, 0, {7200, false, false, false, false, false}},
      {3, 1, 3, 2, 0, {9600, true, true, true, false, false}},
      {4, 0, 0, 0, 1, {14400, false, false, false, true, false}},
      {5, 2, 1, 2, 2, {19200, true, false, true, false, true}},
      {6, 1, 3, 0, 2, {38400, true, true, false, false, true}},
      {7, 0, 3, 2, 1, {57600, false, false, true, true, false}},
      {8, 0, 3, 0, 0, {115200, false, false, false, false, false}},
      // Other values of parity and flow control are none, of stop bits one.
      {3, 7, 9, 5, 9, {9600, false, false, false, false, false}},
  };
  SerialPty pty;
  for (const Case& c : cases) {
    SCOPED_TRACE("baud " + std::to_string(c.baud) + " parity " + std::to_string(c.parity) + " stop " +
                 std::to_string(c.stopBits) + " flow " + std::to_string(c.flow));
    auto port = CWin32SerialPort::sNew();
    port->mSetDevicePath(pty.slavePath());
    ASSERT_EQ(port->mConfigure(0, c.baud, c.parity, c.dataBits, c.stopBits, c.flow), kCommOk)
        << port->mOpenFailure();
    const LineSeen seen = line_of(pty.slaveWatch());
    EXPECT_EQ(seen.baud, c.seen.baud);
    EXPECT_EQ(seen.parityChecked, c.seen.parityChecked);
    EXPECT_EQ(seen.odd, c.seen.odd);
    EXPECT_EQ(seen.twoStopBits, c.seen.twoStopBits);
    EXPECT_EQ(seen.hardwareFlow, c.seen.hardwareFlow);
    EXPECT_EQ(seen.xonXoff, c.seen.xonXoff);
  }
}

TEST(SerialPort, SettingsTheLineCannotTakeAreRefusedNamingTheValue) {
  SerialPty pty;
  TempDir dir("serial");
  dir.write("plain file", "");
  struct Case {
    const char* what;
    std::string device;
    int baud, stopBits;
    const char* named;
  };
  const Case cases[] = {
      {"baud index 9", pty.slavePath(), 9, 0, "baud rate index 9"},
      {"baud index -1", pty.slavePath(), -1, 0, "baud rate index -1"},
      {"1.5 stop bits", pty.slavePath(), kBaud9600Index, 1, "1.5 stop bits"},
      {"a plain file", dir.path("plain file"), kBaud9600Index, 0, "not a character device"},
      {"a character device that is no line", "/dev/null", kBaud9600Index, 0, "/dev/null"},
      {"no device", dir.path("none"), kBaud9600Index, 0, "none"},
  };
  const std::string file = dir.path("ports.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSerialPortSettings settings("Robot port", file, true, true);
    settings.m_devicePath = c.device;
    settings.m_baudIndex = c.baud;
    settings.m_stopBitsIndex = c.stopBits;
    const std::string text = thrown_text([&] { settings.mOpenPort(); });
    EXPECT_EQ(text.substr(0, text.find('\n')), "Unable to open serial port.");
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
  }
  // Never another rate instead: the line keeps what it had.
  termios2 t{};
  ASSERT_EQ(::ioctl(pty.slaveWatch(), TCGETS2, &t), 0);
  EXPECT_NE(t.c_ospeed, 9600u);
}

// Run as the unprivileged account when the tests run as root: privilege
// opens a device whatever its exclusive use says.
int open_as_ordinary_user(const std::string& device) {
  return exit_status_in_child([&] {
    constexpr int kCannotSwitch = 100;
    if (!become_ordinary_account()) return kCannotSwitch;
    int code = -1;
    auto port = open_port(device, &code);
    return code == kCommOk ? 0 : 1;
  });
}

TEST(SerialPort, AnOpenPortIsRefusedToASecondProcess) {
  SerialPty pty;
  EXPECT_EQ(open_as_ordinary_user(pty.slavePath()), 0) << "a free line opens";
  int code = -1;
  {
    auto port = open_port(pty.slavePath(), &code);
    ASSERT_EQ(code, kCommOk) << port->mOpenFailure();
    EXPECT_EQ(open_as_ordinary_user(pty.slavePath()), 1) << "a held line is refused";
  }
  EXPECT_EQ(open_as_ordinary_user(pty.slavePath()), 0) << "a line given back opens again";
}

TEST(SerialPort, PortNumbersCountTheSerialDevicesPresentInOrder) {
  SerialPty acm1, s2, s10, usb0;
  TempDir dir("serial");
  auto link = [&](const std::string& target, const char* name) {
    ASSERT_EQ(::symlink(target.c_str(), dir.path(name).c_str()), 0) << name;
  };
  link(s10.slavePath(), "ttyS10");
  link(s2.slavePath(), "ttyS2");
  link(usb0.slavePath(), "ttyUSB0");
  link(acm1.slavePath(), "ttyACM1");
  // Not serial lines, or not named as one.
  link("/dev/null", "ttyS3");
  dir.write("ttyS4", "");
  link(s2.slavePath(), "ttySX");
  link(s2.slavePath(), "console");
  const std::string folder = dir.root();
  EXPECT_EQ(plat::serial_devices(folder), (std::vector<std::string>{folder + "/ttyACM1", folder + "/ttyS2",
                                                                     folder + "/ttyS10", folder + "/ttyUSB0"}));
  EXPECT_EQ(plat::serial_device_path(4, folder), "");

  // Port 2 is the third device: ttyS10.
  CSerialPortSettings settings("Robot port", dir.path("ports.ini"), false, false);
  settings.m_portNumber = 2;
  std::unique_ptr<CSerialPort> port = settings.mOpenPort(folder);
  ASSERT_EQ(write_text(*port, "to S10"), kCommOk);
  EXPECT_EQ(s10.receive(6), "to S10");
  settings.m_portNumber = 4;
  EXPECT_NE(thrown_text([&] { settings.mOpenPort(folder); }).find("Unable to open serial port."), std::string::npos);
}

TEST(SerialPortSettings, TheSectionKeepsTheIndicesTheDeviceAndForeignKeys) {
  TempDir dir("serial");
  const std::string file = dir.write("SC_CalibSettings.prm",
                                     "[Robot port]\nPortNum = 1\nBaudRate = 8\nOwnKey = kept\n"
                                     "DevicePath = /dev/ttyUSB3\n[Other]\nPortNum = 5\n");
  CSerialPortSettings read("Robot port", file, true, false);
  read.mLoad();
  EXPECT_EQ(read.m_portNumber, 1);
  EXPECT_EQ(read.m_baudIndex, 8);
  EXPECT_EQ(read.m_devicePath, "/dev/ttyUSB3");
  // Missing keys take the defaults.
  EXPECT_EQ(read.m_parityIndex, 0);
  EXPECT_EQ(read.m_dataBitsIndex, 3);
  EXPECT_EQ(read.m_stopBitsIndex, 0);
  EXPECT_EQ(read.m_flowControlIndex, 0);

  read.m_parityIndex = 2;
  read.m_flowControlIndex = 1;
  read.mSave();
  const std::string text = read_file_text(file);
  EXPECT_NE(text.find("OwnKey = kept"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]"), std::string::npos) << text;
  CSerialPortSettings again("Robot port", file, true, false);
  again.mLoad();
  EXPECT_EQ(again.m_parityIndex, 2);
  EXPECT_EQ(again.m_flowControlIndex, 1);
  EXPECT_EQ(again.m_devicePath, "/dev/ttyUSB3");
  CSerialPortSettings other("Other", file, true, false);
  other.mLoad();
  EXPECT_EQ(other.m_portNumber, 5);

  // A file without the section leaves the defaults.
  CSerialPortSettings none("Robot port", dir.path("missing.prm"), true, false);
  none.mLoad();
  EXPECT_EQ(none.m_baudIndex, 3);
  EXPECT_EQ(none.m_devicePath, "");
}

// A clock whose steady time moves by one step at each reading and whose wall
// time jumps a day ahead after the first reading (a port timing its reads
// on the wall clock would give up at once).
struct JumpingClock {
  static constexpr int64_t kStepUs = 1000;
  static inline int64_t steadyUs = 0;
  static inline int steadyReadings = 0;
  static inline int64_t wallJumpSeconds = 0;
  static inline bool wallRead = false;
  static int read(clockid_t id, timespec* ts) {
    if (id == CLOCK_MONOTONIC) {
      steadyUs += kStepUs;
      ++steadyReadings;
      ts->tv_sec = time_t(steadyUs / 1000000);
      ts->tv_nsec = long(steadyUs % 1000000) * 1000;
      return 0;
    }
    const int r = ::clock_gettime(id, ts);
    if (wallRead) ts->tv_sec += time_t(wallJumpSeconds);
    wallRead = true;
    return r;
  }
};

TEST(SerialPort, AWallClockJumpChangesNoTimeout) {
  // Every wait a hundredth: 1000 ms of time-out is 10 ms of the clock.
  ScopedEnv scale("GELVARA_CUTTER_TIME_SCALE", "0.01");
  constexpr int kTimeoutMs = 1000;
  constexpr int64_t kScaledTimeoutUs = 10000;
  constexpr int64_t kDay = 24 * 3600;
  for (int64_t jump : {int64_t(0), kDay}) {
    SCOPED_TRACE("wall clock jump " + std::to_string(jump) + " s");
    SerialPty pty;
    pty.startDevice({{"Q\r", "AB", false}, {"bye", "", false}});
    int code = -1;
    auto port = open_port(pty.slavePath(), &code);
    ASSERT_EQ(code, kCommOk) << port->mOpenFailure();
    JumpingClock::steadyUs = 0;
    JumpingClock::steadyReadings = 0;
    JumpingClock::wallJumpSeconds = jump;
    JumpingClock::wallRead = false;
    port->mSetClock(&JumpingClock::read);
    port->mSetReadTimeout(kTimeoutMs);
    ASSERT_EQ(write_text(*port, "Q\r"), kCommOk);
    wait_pending(pty.slaveWatch(), 2);
    const int64_t start = JumpingClock::steadyUs;
    const Read got = read_reply(*port, 64);
    EXPECT_EQ(got.code, kCommTimedOut);
    EXPECT_EQ(got.bytes, "AB");
    // Not before the time-out on the steady clock, and soon after it.
    EXPECT_GT(JumpingClock::steadyUs - start, kScaledTimeoutUs);
    EXPECT_LE(JumpingClock::steadyUs - start, kScaledTimeoutUs + 4 * JumpingClock::kStepUs);
    port->mSetClock(nullptr);
    ASSERT_EQ(write_text(*port, "bye"), kCommOk);
    EXPECT_EQ(pty.waitDevice(), 0);
  }
}

}  // namespace
