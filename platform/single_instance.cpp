#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/session_end.h"

namespace plat {

namespace {

// A request larger than this is not a list of file names; the rest is dropped.
constexpr std::size_t kMaxRequest = 256 * 1024;
constexpr int kReadTimeoutMs = 1000;

std::string errnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool fillAddress(sockaddr_un* addr, const std::string& path) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one connection's request: lines until the peer closes.
bool readRequest(int fd, InstanceRequest* out) {
  std::string data;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, kReadTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // a sender that stalls gets what it sent so far
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (data.size() < kMaxRequest) data.append(buf, static_cast<std::size_t>(n));
  }
  if (data.size() > kMaxRequest) data.resize(kMaxRequest);
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    if (end > start) out->commands.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string runtimeDirectory() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return xdg;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/gelvara-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::string fileOpenCommand(const std::string& path) { return "[FileOpen(\"" + path + "\")]"; }

SingleInstance::~SingleInstance() { release(); }

SingleInstance::Role SingleInstance::acquire(const std::string& product, const std::string& directory) {
  release();
  m_error.clear();
  const std::string dir = directory.empty() ? runtimeDirectory() : directory;
  m_lockPath = dir + "/" + product + ".lock";
  m_socketPath = dir + "/" + product + ".sock";

  m_lock = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_lock < 0) {
    m_error = errnoText("Cannot open the instance lock", m_lockPath);
    return Role::Failed;
  }
  if (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(m_lock);
    m_lock = -1;
    if (e == EWOULDBLOCK) return Role::Secondary;
    errno = e;
    m_error = errnoText("Cannot lock", m_lockPath);
    return Role::Failed;
  }
  // We hold the lock: a socket file left behind by a dead holder is stale.
  unlink(m_socketPath.c_str());
  sockaddr_un addr;
  if (!fillAddress(&addr, m_socketPath)) {
    m_error = "The instance socket path is too long: " + m_socketPath;
    return Role::Primary;  // still the only instance; later starts just cannot reach us
  }
  m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  mode_t old = umask(0077);
  bool ok = m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(m_listen, 16) == 0;
  umask(old);
  if (!ok) {
    m_error = errnoText("Cannot listen on", m_socketPath);
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
    unlink(m_socketPath.c_str());  // bound but not listening: ours, and of no use
  } else {
    // A socket file left behind would only mislead the tools that look.
    removeAtEnd(m_socketPath);
  }
  return Role::Primary;
}

bool SingleInstance::sendToPrimary(const std::vector<std::string>& commands, std::string* error) {
  sockaddr_un addr;
  if (!fillAddress(&addr, m_socketPath)) {
    if (error) *error = "The instance socket path is too long: " + m_socketPath;
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (error) *error = errnoText("Cannot reach the running instance at", m_socketPath);
    if (fd >= 0) close(fd);
    return false;
  }
  std::string data;
  for (const auto& c : commands) {
    // A line end inside a command would split it in two on the other side.
    if (c.find('\n') != std::string::npos) continue;
    data += c;
    data += '\n';
  }
  bool ok = writeAll(fd, data);
  close(fd);
  if (!ok && error) *error = errnoText("Cannot send to the running instance at", m_socketPath);
  return ok;
}

std::vector<InstanceRequest> SingleInstance::takeRequests() {
  std::vector<InstanceRequest> requests;
  if (m_listen < 0) return requests;
  for (;;) {
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Only this user's own processes may make us open files.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);
      continue;
    }
    InstanceRequest r;
    readRequest(fd, &r);
    close(fd);
    requests.push_back(std::move(r));
  }
  return requests;
}

void SingleInstance::release() {
  if (m_listen >= 0) {
    close(m_listen);
    m_listen = -1;
    unlink(m_socketPath.c_str());
    keepAtEnd(m_socketPath);
  }
  if (m_lock >= 0) {
    close(m_lock);  // drops the lock
    m_lock = -1;
  }
}

}  // namespace plat
