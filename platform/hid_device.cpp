/*
 * Finds hidraw devices through sysfs and moves whole reports to and from them under deadlines.
 * HidrawBus lists the devices from their uevent texts, and opening an entry gives a non-blocking
 * descriptor wrapped in an FdLink, which owns and closes it. A transfer is tried first and waits
 * in poll() only after the descriptor answers that it is not ready. Deadlines are measured on the
 * clock the caller passes in.
 */
#include "platform/hid_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace plat {

namespace {

constexpr const char* kHidrawPrefix = "hidraw";
constexpr const char* kHidIdKey = "HID_ID=";
constexpr const char* kHidUniqKey = "HID_UNIQ=";
constexpr int kHexBase = 16;
constexpr unsigned long kMaxId = 0xFFFF;
constexpr uint32_t kRetryNapMs = 1;

// "hidraw10" as 10; false for names of another shape.
bool hidraw_number(const std::string& name, long* number) {
  const std::size_t n = std::strlen(kHidrawPrefix);
  // The length test also turns away a bare "hidraw" without a number.
  if (name.size() <= n || name.compare(0, n, kHidrawPrefix) != 0) return false;
  const std::string digits = name.substr(n);
  // strtol alone would accept a sign or leading blanks and stop quietly at trailing letters.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  *number = std::strtol(digits.c_str(), nullptr, 10);
  return true;
}

bool read_text(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// One hexadecimal field of HID_ID, up to the next ':' or the end.
bool hex_field(const std::string& text, std::size_t* at, unsigned long* value) {
  // After the last field the position is one past the end of the text, so asking for a further
  // field fails here.
  if (*at >= text.size()) return false;
  // Without another colon find() gives npos, which min() turns into the end of the text. In
  // HID_ID=0003:00001234:0000ABCD the first field starts at 7 and ends at 11, and the next starts
  // at 12.
  const std::size_t end = std::min(text.find(':', *at), text.size());
  if (end == *at) return false;
  const std::string field = text.substr(*at, end - *at);
  char* stop = nullptr;
  *value = std::strtoul(field.c_str(), &stop, kHexBase);
  // Anything left over after the hexadecimal digits makes the whole field invalid.
  if (!stop || *stop != '\0') return false;
  *at = end + 1;
  return true;
}

// Milliseconds poll() may wait until the deadline.
int poll_wait_ms(uint64_t deadlineMs, const HidClock& clock) {
  const uint64_t now = clock.now();
  // Compared before subtracting, since the unsigned difference would wrap to a huge wait.
  if (now >= deadlineMs) return 0;
  const uint64_t left = deadlineMs - now;
  return left > uint64_t(INT_MAX) ? INT_MAX : int(left);
}

// Waits until the descriptor shows one of the events, or the deadline
// passes (false); an error or hang-up counts as ready, so that the next
// call reports it.
bool wait_for(int fd, short events, uint64_t deadlineMs, const HidClock& clock) {
  for (;;) {
    // The time left is worked out anew on each turn, so signals that interrupt poll() do not
    // lengthen the wait.
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, poll_wait_ms(deadlineMs, clock));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;
  }
}

class FdLink : public HidLink {
 public:
  explicit FdLink(int fd) : m_fd(fd) {
    struct stat st;
    // Found out once, because send() works only on sockets and a hidraw node needs write(). If
    // fstat fails, the descriptor is treated as a node.
    m_socket = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  }
  ~FdLink() override { ::close(m_fd); }
  FdLink(const FdLink&) = delete;
  FdLink& operator=(const FdLink&) = delete;

  HidStatus mWriteReport(const uint8_t* report, std::size_t size, uint64_t deadlineMs, const HidClock& clock) override {
    bool polledReady = false;
    for (;;) {
      // A socket whose device went away must not raise SIGPIPE.
      const ssize_t n = m_socket ? ::send(m_fd, report, size, MSG_NOSIGNAL) : ::write(m_fd, report, size);
      // A short write counts as failed: sending the rest would make a second, broken report.
      if (n >= 0) return std::size_t(n) == size ? HidStatus::Ok : HidStatus::Failed;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return HidStatus::Failed;
      // A socket whose peer's queue is full polls writable all the same:
      // the deadline ends the retries, a short nap spaces them.
      if (clock.now() >= deadlineMs) return HidStatus::TimedOut;
      // Naps only when poll() said ready and the transfer was refused again. On a clock moved by
      // the naps alone, a deadline 3 ms away allows five attempts: two at 0 ms, then one each at
      // 1, 2 and 3 ms, the last ending in TimedOut.
      if (polledReady) clock.nap(kRetryNapMs);
      if (!wait_for(m_fd, POLLOUT, deadlineMs, clock)) return HidStatus::TimedOut;
      polledReady = true;
    }
  }

  HidStatus mReadReport(uint8_t* report, std::size_t size, std::size_t* count, uint64_t deadlineMs,
                        const HidClock& clock) override {
    *count = 0;
    for (;;) {
      // Read before the deadline is looked at, so a report already waiting is delivered even when
      // the time is up.
      const ssize_t n = ::read(m_fd, report, size);
      if (n > 0) {
        *count = std::size_t(n);
        return HidStatus::Ok;
      }
      if (n == 0) return HidStatus::Failed;  // the device went away
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return HidStatus::Failed;
      if (clock.now() >= deadlineMs) return HidStatus::TimedOut;
      if (!wait_for(m_fd, POLLIN, deadlineMs, clock)) return HidStatus::TimedOut;
    }
  }

 private:
  int m_fd;
  bool m_socket = false;
};

// A node that is a socket is a simulated device: connected to, one report
// a message.
int connect_socket_node(const std::string& node) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit together with its terminating zero, which the copy below includes.
  if (node.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, node.c_str(), node.size() + 1);
  // Sequenced packets keep message borders, so one send arrives as one read, as the link's whole
  // reports require.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HidLink::~HidLink() = default;
HidBus::~HidBus() = default;

bool hid_parse_uevent(const std::string& text, uint16_t* vendor, uint16_t* product, std::string* serial) {
  bool haveId = false;
  serial->clear();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind(kHidUniqKey, 0) == 0) {
      *serial = line.substr(std::strlen(kHidUniqKey));
    } else if (line.rfind(kHidIdKey, 0) == 0) {
      std::size_t at = std::strlen(kHidIdKey);
      unsigned long bus = 0, v = 0, p = 0;
      // The bus is read only to step over it. On a bad field vendor and product stay untouched,
      // though the serial may already be set.
      if (!hex_field(line, &at, &bus) || !hex_field(line, &at, &v) || !hex_field(line, &at, &p)) return false;
      // Larger ids are refused, as the casts below would cut them to another device's number.
      if (v > kMaxId || p > kMaxId) return false;
      *vendor = uint16_t(v);
      *product = uint16_t(p);
      haveId = true;
    }
  }
  return haveId;
}

std::unique_ptr<HidLink> hid_link_over_fd(int fd) {
  // Lets mOpen pass on the result of a failed open or connect as it is: -1 becomes null.
  if (fd < 0) return nullptr;
  return std::make_unique<FdLink>(fd);
}

HidrawBus::HidrawBus(std::string sysRoot, std::string devRoot)
    : m_sysRoot(std::move(sysRoot)), m_devRoot(std::move(devRoot)) {}

std::unique_ptr<HidrawBus> HidrawBus::sSystem() {
  const char* root = std::getenv("GELVARA_HID_ROOT");
  // An empty variable counts as unset.
  if (root && *root) return std::make_unique<HidrawBus>(std::string(root) + "/sys", std::string(root) + "/dev");
  return std::make_unique<HidrawBus>("/sys", "/dev");
}

bool HidrawBus::mListDevices(std::vector<HidDeviceEntry>* devices) {
  devices->clear();
  const std::string folder = m_sysRoot + "/class/hidraw";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errno == ENOENT;  // no hidraw device was ever made
  std::vector<std::pair<long, HidDeviceEntry>> found;
  while (const dirent* e = ::readdir(dir)) {
    long number = 0;
    if (!hidraw_number(e->d_name, &number)) continue;
    HidDeviceEntry d;
    d.name = e->d_name;
    d.node = m_devRoot + "/" + d.name;
    std::string uevent;
    // An entry that cannot be read, for instance because the device was just unplugged, is skipped
    // and does not fail the whole list.
    if (!read_text(folder + "/" + d.name + "/device/uevent", &uevent)) continue;
    if (!hid_parse_uevent(uevent, &d.vendor, &d.product, &d.serial)) continue;
    found.emplace_back(number, std::move(d));
  }
  ::closedir(dir);
  // Sorts by the number kept beside each entry, as the names alone would put hidraw10 before
  // hidraw2.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : found) devices->push_back(std::move(f.second));
  return true;
}

std::unique_ptr<HidLink> HidrawBus::mOpen(const HidDeviceEntry& device) {
  struct stat st;
  if (::stat(device.node.c_str(), &st) != 0) return nullptr;
  // A Unix socket cannot be opened with open(); it has to be connected to.
  if (S_ISSOCK(st.st_mode)) return hid_link_over_fd(connect_socket_node(device.node));
  if (!S_ISCHR(st.st_mode)) return nullptr;
  // O_NONBLOCK is what makes the deadlines work: on a blocking descriptor FdLink's first read
  // would hang until a report came.
  return hid_link_over_fd(::open(device.node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

}  // namespace plat
