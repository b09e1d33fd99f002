// HID devices over hidraw: the devices of a vendor and product found
// through sysfs (/sys/class/hidraw/NAME/device/uevent: HID_ID and HID_UNIQ),
// opened read-write without blocking, and whole reports written and read by
// deadlines that poll() waits for. A device node that is a socket (a
// simulated device) is connected to instead of opened; it carries one
// report a message, as hidraw does.
//
// The bus and the open device are interfaces, so that a port can be given
// another bus (tests run a device in process).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// A hidraw device the sysfs tree lists.
struct HidDeviceEntry {
  std::string name;  // "hidraw0"
  std::string node;  // the device node: "/dev/hidraw0"
  uint16_t vendor = 0;
  uint16_t product = 0;
  std::string serial;  // HID_UNIQ, empty when the device has none
};

enum class HidStatus { Ok, TimedOut, Failed };

// The milliseconds the deadlines count (a clock that never jumps), and the
// nap between two retries of a transfer the device is not ready for, which
// moves that clock. A poll() that waits the span left and sees nothing has
// reached the deadline, whatever the clock says.
struct HidClock {
  uint64_t (*now)();
  void (*nap)(uint32_t milliseconds);
};

// An open device. Reports are whole: a write sends the buffer as one
// report, a read takes one report.
class HidLink {
 public:
  virtual ~HidLink();
  // The report is written by the deadline (on the clock), or TimedOut.
  virtual HidStatus mWriteReport(const uint8_t* report, std::size_t size, uint64_t deadlineMs, const HidClock& clock) = 0;
  // One report of up to size bytes by the deadline, its length in count;
  // a deadline already passed looks once without waiting.
  virtual HidStatus mReadReport(uint8_t* report, std::size_t size, std::size_t* count, uint64_t deadlineMs,
                                const HidClock& clock) = 0;
};

class HidBus {
 public:
  virtual ~HidBus();
  // The devices present, sorted by name (numbers compared as numbers:
  // hidraw2 before hidraw10). False when the list cannot be read (a tree
  // without hidraw devices is an empty list).
  virtual bool mListDevices(std::vector<HidDeviceEntry>* devices) = 0;
  // Null when the device does not open.
  virtual std::unique_ptr<HidLink> mOpen(const HidDeviceEntry& device) = 0;
};

// The hidraw devices of a sysfs tree (sysRoot/class/hidraw) with their
// nodes in devRoot.
class HidrawBus : public HidBus {
 public:
  HidrawBus(std::string sysRoot, std::string devRoot);
  // "/sys" and "/dev", or ROOT/sys and ROOT/dev when GELVARA_HID_ROOT names
  // a folder ROOT (tests only: a simulated device's tree).
  static std::unique_ptr<HidrawBus> sSystem();

  bool mListDevices(std::vector<HidDeviceEntry>* devices) override;
  std::unique_ptr<HidLink> mOpen(const HidDeviceEntry& device) override;

 private:
  std::string m_sysRoot;
  std::string m_devRoot;
};

// The vendor, product and serial of a uevent's text (HID_ID=bus:vendor:
// product in hexadecimal, HID_UNIQ=serial); false without a readable HID_ID.
bool hid_parse_uevent(const std::string& text, uint16_t* vendor, uint16_t* product, std::string* serial);

// An open device over a descriptor (a hidraw node or a connected
// sequenced-packet socket), which it closes.
std::unique_ptr<HidLink> hid_link_over_fd(int fd);

}  // namespace plat
