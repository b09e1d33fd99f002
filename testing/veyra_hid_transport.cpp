/*
 * Carries reports between a host and a VeyraReportHandler in two ways. In process, a bus hands out
 * links that call the device object directly, and replies wait in its pending list. Across
 * processes, each entry gets a Unix socket and a sysfs-like description under a root directory,
 * and a poll loop passes every report it receives to the handler and sends back the replies. That
 * loop also appends each report as a hex line to a file, which is how the process that started the
 * child learns what arrived.
 */
#include "testing/veyra_hid_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <utility>

#include "foundation/string_utils.h"

namespace {

// Larger than any report, so that a report is never cut.
constexpr std::size_t kMessageRoom = 4096;
constexpr int kListenBacklog = 8;
constexpr int kHexDigitsPerByte = 2;

// Keeps the plugging number from the time it was opened. An unplug raises the device's number, so
// an old link goes on failing even if the device is present again. Calls answer at once and ignore
// the time limit, and the device must outlive its links.
class InProcessLink : public plat::HidLink {
 public:
  explicit InProcessLink(VeyraInProcessDevice& device) : m_device(device), m_plugging(device.mPlugging()) {}
  plat::HidStatus mWriteReport(const uint8_t* report, std::size_t size, uint64_t, const plat::HidClock&) override {
    return m_device.mTake(m_plugging, report, size);
  }
  plat::HidStatus mReadReport(uint8_t* report, std::size_t size, std::size_t* count, uint64_t,
                              const plat::HidClock&) override {
    return m_device.mGive(m_plugging, report, size, count);
  }

 private:
  VeyraInProcessDevice& m_device;
  int m_plugging;
};

class InProcessBus : public plat::HidBus {
 public:
  InProcessBus(VeyraInProcessDevice& device, std::vector<VeyraBusEntry> entries)
      : m_device(device), m_entries(std::move(entries)) {}
  bool mListDevices(std::vector<plat::HidDeviceEntry>* devices) override {
    devices->clear();
    // An absent device is a successful listing with no entries, not a failure.
    if (!m_device.mPresent()) return true;
    for (const VeyraBusEntry& e : m_entries)
      devices->push_back({e.name, "/dev/" + e.name, e.vendor, e.product, e.serial});
    return true;
  }
  // The entry is not looked at: whichever one the host picks, the link leads to the same device.
  std::unique_ptr<plat::HidLink> mOpen(const plat::HidDeviceEntry&) override {
    if (!m_device.mPresent()) return nullptr;
    return std::make_unique<InProcessLink>(m_device);
  }

 private:
  VeyraInProcessDevice& m_device;
  std::vector<VeyraBusEntry> m_entries;
};

// Reads two digits per byte without separators, so 05ff becomes 5 and 255. An odd last digit is
// ignored, and std::stoi throws on text that is not hex.
VeyraReport from_hex(const std::string& line) {
  VeyraReport report;
  for (std::size_t i = 0; i + 1 < line.size(); i += kHexDigitsPerByte)
    report.push_back(uint8_t(std::stoi(line.substr(i, kHexDigitsPerByte), nullptr, 16)));
  return report;
}

// Repeats a send only when a signal interrupted it; after another error that reply is given up.
// MSG_NOSIGNAL keeps a host that has closed its end from ending this process with SIGPIPE.
void send_all_replies(int fd, const std::vector<VeyraReport>& replies) {
  for (const VeyraReport& r : replies)
    while (::send(fd, r.data(), r.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

int listen_at(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Sequenced packets keep message boundaries, so one send of the host is one report in recv.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kListenBacklog) != 0)
    throw std::runtime_error("the simulated device node does not listen: " + path);
  return fd;
}

// The child: serves every node's connections until it is ended.
struct Served {
  int fd;
  // Index into the logs, handed on from a listening socket to the connections it accepts.
  std::size_t entry;
  bool listening;
};

// Returns only when poll fails. A negative takeReports means no limit; otherwise the reports of
// all connections count together.
int serve(VeyraReportHandler& handler, std::vector<Served> fds, const std::vector<std::string>& logs,
          int takeReports) {
  int taken = 0;
  for (;;) {
    // Once the limit is reached the process sleeps with its sockets open, so a host finds a device
    // that is connected but no longer takes reports.
    if (takeReports >= 0 && taken >= takeReports) {
      ::pause();
      continue;
    }
    std::vector<pollfd> polled;
    for (const Served& s : fds) polled.push_back({s.fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    // New connections are kept apart until the loop ends, because polled and fds must match index
    // by index.
    std::vector<Served> added;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (!polled[i].revents) continue;
      Served& s = fds[i];
      if (s.listening) {
        const int client = ::accept4(s.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) added.push_back({client, s.entry, false});
        continue;
      }
      VeyraReport report(kMessageRoom);
      const ssize_t n = ::recv(s.fd, report.data(), report.size(), 0);
      if (n <= 0) {
        // Zero bytes means that the host closed its end. An interrupted call keeps the connection
        // for the next round.
        if (n == 0 || errno != EINTR) {
          ::close(s.fd);
          s.fd = -1;
        }
        continue;
      }
      report.resize(std::size_t(n));
      ++taken;
      {
        // The stream closes with this block, so the report is in the file before any reply to it
        // goes out. A host that has its reply can rely on the record.
        std::ofstream record(logs[s.entry], std::ios::app);
        record << hex_text(report.data(), report.size()) << '\n';
      }
      send_all_replies(s.fd, handler.mOnReport(report));
      if (takeReports >= 0 && taken >= takeReports) break;
    }
    fds.erase(std::remove_if(fds.begin(), fds.end(), [](const Served& s) { return s.fd < 0; }), fds.end());
    fds.insert(fds.end(), added.begin(), added.end());
  }
}

// The tree of the entries under root, each node listening: its sysfs entry,
// its socket (open to every account, as the rules of a cutter's
// installation leave its node, so that a program run under another account
// reaches it) and its record of reports.
void make_nodes(const std::string& root, const std::vector<VeyraBusEntry>& entries, std::vector<Served>* fds,
                std::vector<std::string>* logs) {
  namespace fs = std::filesystem;
  fs::create_directories(root + "/dev");
  fs::create_directories(root + "/received");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const VeyraBusEntry& e = entries[i];
    const std::string device = root + "/sys/class/hidraw/" + e.name + "/device";
    fs::create_directories(device);
    std::ofstream(device + "/uevent") << veyra_uevent_text(e);
    // Binding to an existing path fails, so a socket file left from before is removed first.
    const std::string node = root + "/dev/" + e.name;
    ::unlink(node.c_str());
    fds->push_back({listen_at(node), i, true});
    // Set after the bind, which creates the file with a mode reduced by the umask. Connecting
    // needs write permission on the socket.
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    logs->push_back(root + "/received/" + e.name);
  }
}

}  // namespace

std::string veyra_uevent_text(const VeyraBusEntry& entry) {
  char id[64];
  // 0003 is the USB bus number, and the ids are padded to eight hex digits: 0x12AB becomes
  // 000012AB.
  std::snprintf(id, sizeof id, "HID_ID=0003:%08X:%08X\n", unsigned(entry.vendor), unsigned(entry.product));
  return "DRIVER=hid-generic\n" + std::string(id) + "HID_NAME=Simulated spot cutter\nHID_PHYS=usb-sim/input0\n" +
         "HID_UNIQ=" + entry.serial + "\n";
}

std::unique_ptr<plat::HidBus> VeyraInProcessDevice::mBus(std::vector<VeyraBusEntry> entries) {
  return std::make_unique<InProcessBus>(*this, std::move(entries));
}

// Replies not yet fetched are lost with the connection, and the raised number cuts off links
// already open.
void VeyraInProcessDevice::mUnplug() {
  m_present = false;
  ++m_plugging;
  m_pending.clear();
}

plat::HidStatus VeyraInProcessDevice::mTake(int plugging, const uint8_t* report, std::size_t size) {
  if (!m_present || plugging != m_plugging) return plat::HidStatus::Failed;
  // A device that is present but not taking reports looks like a timeout, and the report is
  // neither recorded nor handled.
  if (!m_taking) return plat::HidStatus::TimedOut;
  m_received.emplace_back(report, report + size);
  // The handler runs inside the host's write, so its replies are ready for the next read.
  for (VeyraReport& r : m_handler.mOnReport(m_received.back())) m_pending.push_back(std::move(r));
  return plat::HidStatus::Ok;
}

plat::HidStatus VeyraInProcessDevice::mGive(int plugging, uint8_t* report, std::size_t size, std::size_t* count) {
  *count = 0;
  if (!m_present || plugging != m_plugging) return plat::HidStatus::Failed;
  if (m_pending.empty()) return plat::HidStatus::TimedOut;
  // A reply longer than the caller's buffer is cut, and its remainder is dropped with it.
  const VeyraReport& r = m_pending.front();
  *count = std::min(size, r.size());
  std::memcpy(report, r.data(), *count);
  m_pending.pop_front();
  return plat::HidStatus::Ok;
}

VeyraHidDeviceProcess::VeyraHidDeviceProcess(VeyraReportHandler& handler, const std::string& root,
                                             std::vector<VeyraBusEntry> entries, int takeReports)
    : m_handler(handler), m_root(root), m_entries(std::move(entries)), m_takeReports(takeReports) {
  mPlug();
}

VeyraHidDeviceProcess::~VeyraHidDeviceProcess() { mUnplug(); }

void VeyraHidDeviceProcess::mPlug() {
  if (m_child) return;
  std::vector<Served> fds;
  std::vector<std::string> logs;
  // The sockets listen before the child starts, so a host can connect as soon as this returns;
  // early connections wait in the backlog.
  make_nodes(m_root, m_entries, &fds, &logs);
  // The handler works in the child, so what it changes there does not show in this process's
  // object.
  m_child = std::make_unique<RunningChild>([&] { return serve(m_handler, fds, logs, m_takeReports); });
  // Only the child listens: a device that is gone refuses connections.
  for (const Served& s : fds) ::close(s.fd);
  if (!m_child->started()) {
    // Cleared so that a later mPlug can try again.
    m_child.reset();
    throw std::runtime_error("no simulated device process");
  }
}

// Serves in the calling process, without a report limit. The callback runs once the nodes accept
// connections, as serve then blocks.
int veyra_serve_hid_device(VeyraReportHandler& handler, const std::string& root,
                           const std::vector<VeyraBusEntry>& entries, const std::function<void()>& listening) {
  std::vector<Served> fds;
  std::vector<std::string> logs;
  make_nodes(root, entries, &fds, &logs);
  if (listening) listening();
  return serve(handler, fds, logs, -1);
}

void VeyraHidDeviceProcess::mUnplug() {
  if (!m_child) return;
  // The child ends before its nodes are removed. The records stay, and a later plugging appends to
  // them.
  m_child.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_root + "/sys", ignored);
  for (const VeyraBusEntry& e : m_entries) ::unlink((m_root + "/dev/" + e.name).c_str());
}

// Gives the reports of all pluggings under this root, in order of arrival, or an empty list if
// there is no record file.
std::vector<VeyraReport> VeyraHidDeviceProcess::mReceived(const std::string& name) const {
  std::vector<VeyraReport> reports;
  std::ifstream in(m_root + "/received/" + name);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) reports.push_back(from_hex(line));
  return reports;
}
