// Starts one of the test servers of testing/ (testing/xml_peer_server.py
// unless another script is named) on loopback ports for one test and stops
// it again. The server prints "PORT <n> [<n>...]", one port per transport it
// serves, and exits by itself when its standard input closes.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"

class PeerServer {
 public:
  static bool available() { return pyrun::python_available(); }

  explicit PeerServer(std::vector<std::string> args, const std::string& relativeScript = "testing/xml_peer_server.py") {
    const std::string script = pyrun::source_file(relativeScript);
    std::vector<std::string> argv = {pyrun::kPython, script, "--record", record_.root()};
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(pyrun::kPython, cargv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toServer = in[1];
    fromServer = out[0];
    fcntl(toServer, F_SETFD, FD_CLOEXEC);
    fcntl(fromServer, F_SETFD, FD_CLOEXEC);
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fromServer, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c[64];
      ssize_t n = read(fromServer, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    if (line.rfind("PORT ", 0) == 0) {
      const char* at = line.c_str() + 5;
      char* end = nullptr;
      for (long p = std::strtol(at, &end, 10); end != at && p > 0 && p < 65536; p = std::strtol(at, &end, 10)) {
        ports.push_back(static_cast<uint16_t>(p));
        at = end;
      }
      if (!ports.empty()) port = ports.front();
    }
  }

  ~PeerServer() {
    if (toServer >= 0) close(toServer);
    if (fromServer >= 0) close(fromServer);
    if (pid > 0) {
      for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  bool ok() const { return port != 0; }

  // The raw bytes of request n (1-based), waiting a little for the server to
  // write it; empty when it never came.
  std::string request(int n) const {
    std::string path = requestPath(n);
    for (int i = 0; i < 100 && access(path.c_str(), R_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return read_file_text(path);
  }

  int requestCount() const {
    int n = 0;
    while (access(requestPath(n + 1).c_str(), R_OK) == 0) ++n;
    return n;
  }

  // A file the server wrote into its record directory (the database
  // server's log.txt), empty when there is none.
  std::string recorded(const std::string& name) const { return read_file_text(record_.path(name)); }

  // The server's first port, and all of them in the order it printed them.
  uint16_t port = 0;
  std::vector<uint16_t> ports;

 protected:
  std::string recordDirectory() const { return record_.root(); }

 private:
  std::string requestPath(int n) const { return record_.path("req-" + std::to_string(n) + ".bin"); }

  // Where the server records the requests; it goes after the server.
  TempDir record_{"peer"};
  pid_t pid = -1;
  int toServer = -1;
  int fromServer = -1;
};

#define START_PEER(var, ...)                                                        \
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed"; \
  PeerServer var({__VA_ARGS__});                                                    \
  ASSERT_TRUE(var.ok()) << "the test server did not start"
