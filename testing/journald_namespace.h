// journald under a private namespace of the test's own: the machine's
// systemd-journald started as "systemd-journald <namespace>", which keeps
// its own socket (/run/systemd/journal.<namespace>/socket) and journal
// files, and takes messages in its native protocol; stopped and its files
// removed when the object goes. Where the machine does not allow one (not
// root, no systemd-journald, no machine id), running() is false and why()
// says so.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/file_text.h"

extern char** environ;

namespace gvtest {

class JournaldNamespace {
 public:
  static constexpr const char* kJournald = "/lib/systemd/systemd-journald";
  // How long the daemon may take to come up, or a message to be stored.
  static constexpr int kWaitMs = 5000;
  static constexpr int kPollMs = 10;

  JournaldNamespace() {
    if (::geteuid() != 0) {
      m_why = "systemd-journald needs root";
      return;
    }
    if (::access(kJournald, X_OK) != 0) {
      m_why = std::string(kJournald) + " is not installed";
      return;
    }
    m_machine = read_file_text("/etc/machine-id");
    while (!m_machine.empty() && (m_machine.back() == '\n' || m_machine.back() == ' ')) m_machine.pop_back();
    if (m_machine.empty()) {
      m_why = "the machine has no /etc/machine-id";
      return;
    }
    m_name = "gvtest" + std::to_string(::getpid());
    std::vector<std::string> args = {kJournald, m_name};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool started = ::posix_spawn(&m_pid, kJournald, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
      m_pid = 0;
      m_why = "systemd-journald could not be started";
      return;
    }
    m_socket = "/run/systemd/journal." + m_name + "/socket";
    if (!wait_until([this] { return ::access(m_socket.c_str(), F_OK) == 0 && !directory().empty(); })) {
      m_why = "systemd-journald did not come up for namespace " + m_name;
      stop();
    }
  }
  ~JournaldNamespace() { stop(); }
  JournaldNamespace(const JournaldNamespace&) = delete;
  JournaldNamespace& operator=(const JournaldNamespace&) = delete;

  bool running() const { return m_pid > 0; }
  const std::string& why() const { return m_why; }

  // The folder of the namespace's journal files (persistent or volatile,
  // as the machine keeps journals); empty while there is none.
  std::string directory() const {
    for (const char* base : {"/var/log/journal/", "/run/log/journal/"}) {
      const std::string dir = base + m_machine + "." + m_name;
      if (::access(dir.c_str(), F_OK) == 0) return dir;
    }
    return {};
  }

  // One message as a program's syslog(3) call reaches journald: the text,
  // the program's identifier, facility LOG_USER, level LOG_INFO. The
  // message goes in the protocol's binary form, which carries line feeds.
  bool send(const std::string& message, const std::string& identifier) const {
    std::string datagram = "MESSAGE\n";
    const uint64_t length = message.size();
    for (int i = 0; i < 8; ++i) datagram += char((length >> (8 * i)) & 0xFF);
    datagram += message + "\nSYSLOG_IDENTIFIER=" + identifier + "\nSYSLOG_FACILITY=1\nPRIORITY=6\n";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
    const bool sent = ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                               sizeof address) == ssize_t(datagram.size());
    ::close(fd);
    return sent;
  }

  // Waits (polling, bounded) for a real process's work to show.
  static bool wait_until(const std::function<bool()>& done) {
    for (int waited = 0; waited <= kWaitMs; waited += kPollMs) {
      if (done()) return true;
      timespec pause{0, kPollMs * 1000000L};
      ::nanosleep(&pause, nullptr);
    }
    return false;
  }

 private:
  void stop() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      m_pid = 0;
    }
    if (m_name.empty()) return;
    std::error_code ignored;
    for (const char* base : {"/var/log/journal/", "/run/log/journal/"})
      std::filesystem::remove_all(base + m_machine + "." + m_name, ignored);
    std::filesystem::remove_all("/run/systemd/journal." + m_name, ignored);
  }

  std::string m_machine, m_name, m_socket, m_why;
  pid_t m_pid = 0;
};

}  // namespace gvtest
