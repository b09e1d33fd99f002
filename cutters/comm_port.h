// The ports the robots are reached through. CCommPort is the abstract port
// of the serial and the HID robots; CSerialPort adds the receive buffer, the
// reply terminator and the time-outs; CWin32SerialPort is the serial port
// over the platform's serial lines (the name is the one the cutter models
// know it by).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"

// Result codes of the port operations.
enum : int {
  kCommOk = 0,
  kCommFailed = 1,  // the device failed, hung up, or the operation is not supported
  kCommTimedOut = 6,
  kCommNotSupported = 8,  // the port cannot be opened
};

class CCommPort {
 public:
  virtual ~CCommPort();
  virtual void mNoOperation();
  virtual int mOpen();
  virtual void mClose();
  // What is available, up to length bytes.
  virtual int mReadBytes(uint8_t* buffer, int length, int* count);
  virtual int mWrite(const uint8_t* bytes, int length);
  // One reply (the HID port).
  virtual int mRead(uint8_t* buffer, int length, int* count);
  // Kept for the order of the operations; nothing calls it.
  virtual int mReservedOperation(int first, int second);
  // Robot memory (the HID port).
  virtual int mReadMemory(uint32_t address, uint8_t* buffer, int length);
};

class CSerialPort : public CCommPort {
 public:
  static constexpr int kReceiveBufferBytes = 1024;
  static constexpr int kDefaultTimeoutMs = 30000;
  static constexpr uint8_t kCarriageReturn = 13;
  // The read loop's wait for bytes between two looks at the device.
  static constexpr int kReadStepMs = 100;

  CSerialPort();

  int mOpen() override { return mOpenDevice(); }
  void mClose() override { mCloseDevice(); }
  int mReadBytes(uint8_t* buffer, int length, int* count) override = 0;
  int mWrite(const uint8_t* bytes, int length) override = 0;

  // One reply: the bytes up to and including the terminator, or length
  // bytes without it (0 either way); what follows stays buffered for the
  // next read. 6 when no byte came within the read time-out, with the bytes
  // handed out so far counted.
  virtual int mReadUntilTerminator(uint8_t* buffer, int length, int* count);
  // Exactly count bytes, or the device's code, or 6 after the time-out.
  virtual int mReadCount(uint8_t* buffer, int count, int* countOut);
  virtual void mSetReadTimeout(int ms);
  virtual void mSetWriteTimeout(int ms);
  virtual int mOpenDevice() = 0;
  virtual void mCloseDevice() = 0;
  virtual void mSleep(int ms) = 0;

  // Stores the six indices and opens the device.
  int mConfigure(uint8_t portNumber, int baudIndex, int parityIndex, int dataBitsIndex, int stopBitsIndex,
                 int flowControlIndex);

  // The clock of the time-outs (the steady clock unless a test stands in).
  void mSetClock(plat::SerialClockRead read) { m_clock = read; }
  int mBufferedCount() const { return m_buffered; }

  uint8_t m_portNumber = 0;
  int m_baudIndex = 3;
  int m_parityIndex = 0;
  int m_dataBitsIndex = 3;
  int m_stopBitsIndex = 0;
  int m_flowControlIndex = 0;
  uint8_t m_terminator = kCarriageReturn;

 protected:
  // Microseconds of the steady clock, and a span of milliseconds as the
  // waits take it (times the cutters' time scale).
  int64_t mNowUs() const { return plat::serial_steady_us(m_clock); }
  int64_t mScaledUs(int ms) const;
  int mWriteTimeoutMs() const { return m_writeTimeout; }
  plat::SerialClockRead mClock() const { return m_clock; }

 private:
  int mReadReply(uint8_t* buffer, int length, int* count, bool untilTerminator);
  // Hands out buffered bytes (up to the first terminator when asked).
  void mHandOut(uint8_t* buffer, int room, int* handed, bool untilTerminator, bool* ended);

  uint8_t m_buffer[kReceiveBufferBytes] = {};
  int16_t m_buffered = 0;
  int m_readTimeout = kDefaultTimeoutMs;
  int m_writeTimeout = kDefaultTimeoutMs;
  plat::SerialClockRead m_clock = nullptr;
  double m_timeScale = 1.0;
};

class CWin32SerialPort : public CSerialPort {
 public:
  // The rates of the baud indices 0 to 8.
  static constexpr uint32_t kBaudRates[] = {2400, 4800, 7200, 9600, 14400, 19200, 38400, 57600, 115200};
  static constexpr int kBaudIndexCount = int(sizeof kBaudRates / sizeof kBaudRates[0]);
  // The indices the settings keep.
  enum : int { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };
  enum : int { kOneStopBit = 0, kOneAndAHalfStopBits = 1, kTwoStopBits = 2 };
  enum : int { kFlowNone = 0, kFlowHardware = 1, kFlowXonXoff = 2 };
  // Data bits indices 0 to 3 are 5 to 8 bits.
  static constexpr int kFewestDataBits = 5;
  static constexpr int kDataBitsIndexCount = 4;

  // A new, closed port with the defaults.
  static std::unique_ptr<CWin32SerialPort> sNew();
  ~CWin32SerialPort() override;

  int mReadBytes(uint8_t* buffer, int length, int* count) override;
  int mWrite(const uint8_t* bytes, int length) override;
  void mSetWriteTimeout(int ms) override;
  int mOpenDevice() override;
  void mCloseDevice() override;
  // Waits on the device: returns early when a byte arrives or the line hangs up.
  void mSleep(int ms) override;
  virtual int mGetBufferSize() { return kReceiveBufferBytes; }

  // The device to open instead of the port number's (the settings'
  // "DevicePath"), and the folder the port numbers count devices in.
  void mSetDevicePath(const std::string& path) { m_devicePath = path; }
  void mSetDeviceFolder(const std::string& folder) { m_deviceFolder = folder; }
  // Why the last open failed, naming the device and the value refused.
  const std::string& mOpenFailure() const { return m_openFailure; }
  bool mIsOpen() const { return m_device.mIsOpen(); }

 private:
  CWin32SerialPort() = default;

  plat::SerialDevice m_device;
  std::string m_devicePath;
  std::string m_deviceFolder = "/dev";
  std::string m_openFailure;
};
