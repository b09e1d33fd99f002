// Starts testing/lab_server.py, the laboratory database server of the
// tests, on two loopback ports (framed and HTTP) for one test, and reads
// what it recorded: log.txt ("<command> <key>" a line) and commands.log
// (the login of each command, the password shown as "***" or "(empty)").
#pragma once
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/peer_server.h"

class LabServerProcess : public PeerServer {
 public:
  explicit LabServerProcess(std::vector<std::string> args) : PeerServer(std::move(args), "testing/lab_server.py") {}

  uint16_t framedPort() const { return ports.size() > 0 ? ports[0] : 0; }
  uint16_t httpPort() const { return ports.size() > 1 ? ports[1] : 0; }
  uint16_t portFor(bool http) const { return http ? httpPort() : framedPort(); }

  // A file of the record folder (the store is its folder "store").
  std::string recordPath(const std::string& name) const { return recordDirectory() + "/" + name; }
  std::vector<std::string> logLines() const { return lines(recorded("log.txt")); }
  std::vector<std::string> commandLines() const { return lines(recorded("commands.log")); }
  // Every command but "Get Status" answers "SERVER IS PAUSED" while on.
  void pause(bool on) const {
    const std::string path = recordDirectory() + "/PAUSE";
    if (on) std::ofstream(path) << "paused\n";
    else std::remove(path.c_str());
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t from = 0, at; from < text.size(); from = at + 1) {
      at = text.find('\n', from);
      if (at == std::string::npos) at = text.size();
      out.push_back(text.substr(from, at - from));
    }
    return out;
  }
};

#define START_LAB(var, ...)                                                          \
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed"; \
  LabServerProcess var({__VA_ARGS__});                                               \
  ASSERT_EQ(var.ports.size(), 2u) << "the laboratory server did not start"
