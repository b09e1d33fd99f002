// The transport of a simulated second-model cutter: the device's behaviour
// is a report handler, reached either in process (a bus the port is given)
// or as a child process serving a sysfs tree of its own whose hidraw nodes
// are sequenced-packet sockets, one message a report (the port finds it
// through GELVARA_HID_ROOT, as it finds a real one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid_device.h"
#include "testing/child_process.h"

using VeyraReport = std::vector<uint8_t>;

// What the device does with the reports the host writes: the input reports
// it sends back, in order (a reply request is answered with one).
class VeyraReportHandler {
 public:
  virtual ~VeyraReportHandler() = default;
  virtual std::vector<VeyraReport> mOnReport(const VeyraReport& report) = 0;
};

// A device on the bus (the cutter's vendor and product unless told).
struct VeyraBusEntry {
  std::string name = "hidraw0";
  std::string serial = "VEY-0001";
  uint16_t vendor = 0x0614;
  uint16_t product = 0x041B;
};

// The device in process: a bus whose links call the handler at once.
class VeyraInProcessDevice {
 public:
  explicit VeyraInProcessDevice(VeyraReportHandler& handler) : m_handler(handler) {}
  VeyraInProcessDevice(const VeyraInProcessDevice&) = delete;
  VeyraInProcessDevice& operator=(const VeyraInProcessDevice&) = delete;

  // A bus listing the entries, every one answered by this device; the
  // device must outlive it.
  std::unique_ptr<plat::HidBus> mBus(std::vector<VeyraBusEntry> entries = {VeyraBusEntry{}});
  // Every report the host wrote, in order.
  const std::vector<VeyraReport>& mReceived() const { return m_received; }
  // The device takes no more reports: writes time out.
  void mStopTaking() { m_taking = false; }
  // The device is gone: the bus lists nothing and every transfer of a
  // link opened before fails, also once the device is back.
  void mUnplug();
  void mPlug() { m_present = true; }
  bool mPresent() const { return m_present; }

  // For the links: the plug-in a link was opened in, and its transfers.
  int mPlugging() const { return m_plugging; }
  plat::HidStatus mTake(int plugging, const uint8_t* report, std::size_t size);
  plat::HidStatus mGive(int plugging, uint8_t* report, std::size_t size, std::size_t* count);

 private:
  VeyraReportHandler& m_handler;
  std::vector<VeyraReport> m_received;
  std::deque<VeyraReport> m_pending;
  bool m_taking = true;
  bool m_present = true;
  int m_plugging = 0;
};

// The device as a child process. The tree is ROOT/sys/class/hidraw/NAME/
// device/uevent and ROOT/dev/NAME, the socket the child listens on; each
// report a node takes is appended to ROOT/received/NAME (hexadecimal, one
// line a report) before the child answers it.
class VeyraHidDeviceProcess {
 public:
  // takeReports: how many reports the child reads before it stops reading
  // (negative: no end), so that the host's writes fill the line.
  VeyraHidDeviceProcess(VeyraReportHandler& handler, const std::string& root,
                        std::vector<VeyraBusEntry> entries = {VeyraBusEntry{}}, int takeReports = -1);
  ~VeyraHidDeviceProcess();
  VeyraHidDeviceProcess(const VeyraHidDeviceProcess&) = delete;
  VeyraHidDeviceProcess& operator=(const VeyraHidDeviceProcess&) = delete;

  // The value for GELVARA_HID_ROOT.
  const std::string& mRoot() const { return m_root; }
  // The reports the node took (those before the host's last reply are all
  // there; reports written since may still be on their way).
  std::vector<VeyraReport> mReceived(const std::string& name = "hidraw0") const;
  // The device leaves the bus (its process ends, its entries go) and comes
  // back (a new process, the handler as it was at construction).
  void mUnplug();
  void mPlug();

 private:
  VeyraReportHandler& m_handler;
  std::string m_root;
  std::vector<VeyraBusEntry> m_entries;
  int m_takeReports;
  std::unique_ptr<RunningChild> m_child;
};

// The device as a process of its own (a test's device program): the same
// tree under root, served in this process until it is ended; `listening`
// is called once every node takes connections. Returns only on a failure.
int veyra_serve_hid_device(VeyraReportHandler& handler, const std::string& root,
                           const std::vector<VeyraBusEntry>& entries = {VeyraBusEntry{}},
                           const std::function<void()>& listening = {});

// Entries matching and not matching the cutter, for enumeration cases: a
// uevent text as the kernel writes it.
std::string veyra_uevent_text(const VeyraBusEntry& entry);
