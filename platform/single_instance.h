// One running instance per user and product. A lock file in the user's
// runtime directory stands for the named mutex of the desktop platform; a
// Unix socket beside it carries the "[FileOpen(\"...\")]" commands of later
// starts to the running instance. The kernel drops the lock when its holder
// dies, so a lock file left by a killed process never blocks a new start.
#pragma once
#include <string>
#include <vector>

namespace plat {

// What one later start asked for: its commands, possibly none (then it only
// wants the running instance raised).
struct InstanceRequest {
  std::vector<std::string> commands;
};

class SingleInstance {
 public:
  enum class Role { Primary, Secondary, Failed };

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock for product, or finds that another process holds it.
  // directory overrides the runtime directory (tests).
  Role acquire(const std::string& product, const std::string& directory = "");
  // Secondary: hands the commands to the running instance. False when it
  // cannot be reached.
  bool sendToPrimary(const std::vector<std::string>& commands, std::string* error = nullptr);
  // Primary: the socket to watch for readiness in the event loop, or -1.
  int listenFd() const { return m_listen; }
  // Primary: every request waiting now; never blocks for long.
  std::vector<InstanceRequest> takeRequests();
  // Gives the lock up and removes the socket.
  void release();

  const std::string& lockPath() const { return m_lockPath; }
  const std::string& socketPath() const { return m_socketPath; }
  const std::string& error() const { return m_error; }

 private:
  int m_lock = -1;
  int m_listen = -1;
  std::string m_lockPath, m_socketPath, m_error;
};

// The user's runtime directory: $XDG_RUNTIME_DIR, else a private directory
// under the temporary directory (made with mode 0700).
std::string runtimeDirectory();

// The open command for one file as the shell would send it.
std::string fileOpenCommand(const std::string& path);

}  // namespace plat
