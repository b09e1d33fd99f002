/*
 * Moves bytes over a serial line and cuts the incoming stream into replies. Reads collect what the
 * device has in a receive buffer, and mHandOut passes it on up to the terminator or the wanted
 * count; the surplus waits there for the next read. The Win32 class turns the stored indices into
 * line settings in mOpenDevice, so changed indices take effect at the next open. Time-outs and
 * waits are stretched by the same time scale, read once at construction.
 */
#include "cutters/comm_port.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "cutters/cutter_clock.h"

namespace {

constexpr int64_t kMicrosPerMilli = 1000;
int code_of(plat::SerialStatus status) {
  switch (status) {
    case plat::SerialStatus::Ok: return kCommOk;
    case plat::SerialStatus::TimedOut: return kCommTimedOut;
    default: return kCommFailed;
  }
}

}  // namespace

CCommPort::~CCommPort() = default;
void CCommPort::mNoOperation() {}
int CCommPort::mOpen() { return kCommNotSupported; }
void CCommPort::mClose() {}
// Nothing available is a success with a count of 0, whereas the base mRead reports a failure.
int CCommPort::mReadBytes(uint8_t*, int, int* count) {
  if (count) *count = 0;
  return kCommOk;
}
int CCommPort::mWrite(const uint8_t*, int) { return kCommOk; }
int CCommPort::mRead(uint8_t*, int, int* count) {
  if (count) *count = 0;
  return kCommFailed;
}
int CCommPort::mReservedOperation(int, int) { return kCommFailed; }
int CCommPort::mReadMemory(uint32_t, uint8_t*, int) { return kCommFailed; }

// ---------------------------------------------------------------------------

CSerialPort::CSerialPort() : m_timeScale(cutter_time_scale()) {}

int64_t CSerialPort::mScaledUs(int ms) const {
  // Computed in double and rounded, so a fractional scale keeps its part of a millisecond: 100 ms
  // at a scale of 0.0125 gives 1250 microseconds.
  return int64_t(std::llround(double(ms) * double(kMicrosPerMilli) * m_timeScale));
}

void CSerialPort::mSetReadTimeout(int ms) { m_readTimeout = ms; }
void CSerialPort::mSetWriteTimeout(int ms) { m_writeTimeout = ms; }

int CSerialPort::mConfigure(uint8_t portNumber, int baudIndex, int parityIndex, int dataBitsIndex,
                            int stopBitsIndex, int flowControlIndex) {
  m_portNumber = portNumber;
  m_baudIndex = baudIndex;
  m_parityIndex = parityIndex;
  m_dataBitsIndex = dataBitsIndex;
  m_stopBitsIndex = stopBitsIndex;
  m_flowControlIndex = flowControlIndex;
  return mOpenDevice();
}

void CSerialPort::mHandOut(uint8_t* buffer, int room, int* handed, bool untilTerminator, bool* ended) {
  // The terminator is looked for within the caller's room alone. With "OK", a terminator and "AB"
  // buffered and room for 10, look is 5 and take is 3, and "AB" moves to the front; with room for
  // 2, "OK" goes out and ended stays false.
  const int look = std::min<int>(m_buffered, room);
  int take = look;
  if (untilTerminator && look > 0)
    if (const void* end = std::memchr(m_buffer, m_terminator, std::size_t(look))) {
      take = int(static_cast<const uint8_t*>(end) - m_buffer) + 1;
      *ended = true;
    }
  if (take <= 0) return;
  std::memcpy(buffer + *handed, m_buffer, std::size_t(take));
  *handed += take;
  // The two ranges can overlap, which memcpy does not allow.
  std::memmove(m_buffer, m_buffer + take, std::size_t(m_buffered - take));
  m_buffered = int16_t(m_buffered - take);
}

int CSerialPort::mReadReply(uint8_t* buffer, int length, int* count, bool untilTerminator) {
  int handed = 0;
  bool ended = false;
  // Left-over bytes of the last read come first and may complete the reply without touching the
  // device. A length of 0 skips the loop and returns kCommOk with a count of 0.
  mHandOut(buffer, length, &handed, untilTerminator, &ended);
  const int64_t timeout = mScaledUs(m_readTimeout);
  // Restarted at each arrival, so the time-out limits the silence between bytes and a slow reply
  // may take longer in total.
  int64_t lastArrival = mNowUs();
  while (!ended && handed < length) {
    // Bytes are buffered only past what was handed out, and never past the
    // buffer's free room.
    const int ask = std::min(length - handed, kReceiveBufferBytes - int(m_buffered));
    // The receive buffer is empty at this point, because the last hand-out took everything without
    // filling the caller's room. For 1500 wanted bytes the first ask is 1024, and once those have
    // come the next is 476.
    int got = 0;
    const int code = mReadBytes(m_buffer + m_buffered, ask, &got);
    if (code != kCommOk) {
      *count = handed;
      return code;
    }
    if (got > 0) {
      m_buffered = int16_t(m_buffered + std::min(got, ask));
      mHandOut(buffer, length - handed, &handed, untilTerminator, &ended);
      lastArrival = mNowUs();
      continue;
    }
    if (mNowUs() - lastArrival > timeout) {
      *count = handed;
      return kCommTimedOut;
    }
    mSleep(kReadStepMs);
  }
  *count = handed;
  return kCommOk;
}

int CSerialPort::mReadUntilTerminator(uint8_t* buffer, int length, int* count) {
  return mReadReply(buffer, length, count, true);
}

int CSerialPort::mReadCount(uint8_t* buffer, int count, int* countOut) {
  return mReadReply(buffer, count, countOut, false);
}

// ---------------------------------------------------------------------------

std::unique_ptr<CWin32SerialPort> CWin32SerialPort::sNew() {
  // The constructor is private, out of reach of std::make_unique.
  return std::unique_ptr<CWin32SerialPort>(new CWin32SerialPort());
}

// Closing has to happen here: in the base destructor mCloseDevice would be pure virtual.
CWin32SerialPort::~CWin32SerialPort() { mCloseDevice(); }

int CWin32SerialPort::mReadBytes(uint8_t* buffer, int length, int* count) {
  *count = 0;
  std::size_t got = 0;
  // A negative length becomes 0 before the conversion to an unsigned size, where it would turn
  // huge.
  const plat::SerialStatus status = m_device.mReadAvailable(buffer, std::size_t(std::max(length, 0)), &got);
  *count = int(got);
  return code_of(status);
}

int CWin32SerialPort::mWrite(const uint8_t* bytes, int length) {
  if (length < 0) return kCommFailed;
  // The deadline is a point on the port's own clock, so the same clock goes to the device. A write
  // that runs out of time returns kCommFailed, not kCommTimedOut as a read does.
  const int64_t deadline = mNowUs() + mScaledUs(mWriteTimeoutMs());
  return m_device.mWrite(bytes, std::size_t(length), deadline, mClock()) == plat::SerialStatus::Ok ? kCommOk
                                                                                                  : kCommFailed;
}

// Every write takes its deadline from the time-out when it starts, so an
// open device has nothing more to change.
void CWin32SerialPort::mSetWriteTimeout(int ms) { CSerialPort::mSetWriteTimeout(ms); }

int CWin32SerialPort::mOpenDevice() {
  // The old device is closed before the new settings are checked, so a refused setting leaves the
  // port closed.
  mCloseDevice();
  m_openFailure.clear();
  const std::string path = m_devicePath.empty() ? plat::serial_device_path(m_portNumber, m_deviceFolder)
                                                : m_devicePath;
  const std::string device = path.empty() ? "port " + std::to_string(int(m_portNumber)) : path;
  if (path.empty()) {
    m_openFailure = device + ": no such serial device in " + m_deviceFolder;
    return kCommFailed;
  }
  if (m_baudIndex < 0 || m_baudIndex >= kBaudIndexCount) {
    m_openFailure = device + ": baud rate index " + std::to_string(m_baudIndex) + " is not one of 0 to " +
                    std::to_string(kBaudIndexCount - 1);
    return kCommFailed;
  }
  if (m_stopBitsIndex == kOneAndAHalfStopBits) {
    m_openFailure = device + ": 1.5 stop bits (stop bits index 1) cannot be set on a serial line here";
    return kCommFailed;
  }
  plat::SerialLine line;
  line.baud = kBaudRates[m_baudIndex];
  // Other values of the other indices are the first choice's, as the
  // settings of earlier versions gave them.
  constexpr int kMostDataBits = 8;
  // Index 2 gives 5 + 2 = 7 bits; an index outside 0 to 3 gives 8.
  line.dataBits = (m_dataBitsIndex >= 0 && m_dataBitsIndex < kDataBitsIndexCount) ? kFewestDataBits + m_dataBitsIndex
                                                                                   : kMostDataBits;
  line.parity = m_parityIndex == kParityOdd    ? plat::SerialParity::Odd
                : m_parityIndex == kParityEven ? plat::SerialParity::Even
                                               : plat::SerialParity::None;
  // The index for 1.5 stop bits was refused above, so everything but kTwoStopBits means one here.
  line.stopBits = m_stopBitsIndex == kTwoStopBits ? 2 : 1;
  line.flow = m_flowControlIndex == kFlowHardware   ? plat::SerialFlow::Hardware
              : m_flowControlIndex == kFlowXonXoff ? plat::SerialFlow::XonXoff
                                                   : plat::SerialFlow::None;
  if (!m_device.mOpen(path, line, &m_openFailure)) return kCommFailed;
  return kCommOk;
}

void CWin32SerialPort::mCloseDevice() { m_device.mClose(); }

void CWin32SerialPort::mSleep(int ms) {
  if (!m_device.mIsOpen()) return;
  // The hang-up itself is for the next read to report.
  (void)m_device.mWaitReadable(mScaledUs(ms));
}
