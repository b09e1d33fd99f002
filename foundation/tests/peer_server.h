// Starts testing/xml_peer_server.py on a loopback port for one test and stops
// it again. The server exits by itself when its standard input closes.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tcp_socket.h"
#include "foundation/xml_document.h"

class PeerServer {
 public:
  static bool available() { return access(kPython, X_OK) == 0; }

  explicit PeerServer(std::vector<std::string> args) {
    char dir[] = "/tmp/gv_peer_XXXXXX";
    if (mkdtemp(dir)) record = dir;
    std::string script = std::string(GV_SOURCE_DIR) + "/testing/xml_peer_server.py";
    std::vector<std::string> argv = {kPython, script, "--record", record};
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(kPython, cargv.data());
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
    if (line.rfind("PORT ", 0) == 0) port = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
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
    if (!record.empty()) std::system(("rm -rf '" + record + "'").c_str());
  }

  bool ok() const { return port != 0; }

  // The raw bytes of request n (1-based), waiting a little for the server to
  // write it; empty when it never came.
  std::string request(int n) const {
    std::string path = record + "/req-" + std::to_string(n) + ".bin";
    for (int i = 0; i < 100 && access(path.c_str(), R_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  int requestCount() const {
    int n = 0;
    while (access((record + "/req-" + std::to_string(n + 1) + ".bin").c_str(), R_OK) == 0) ++n;
    return n;
  }

  uint16_t port = 0;
  std::string record;

 private:
  static constexpr const char* kPython = "/usr/bin/python3";
  pid_t pid = -1;
  int toServer = -1;
  int fromServer = -1;
};

// A request whose texts and attributes hold every character that needs care
// on the way to the peer and back.
inline XMLDocument peer_request_document() {
  XMLDocument doc;
  XMLDocNode* q = doc.mAddElement("Query");
  q->mSetAttribute("name", "R&D \"gel\" <7>");
  q->mSetAttribute("password", "s3cret");
  q->mSetAttribute("tabs", "a\tb\nc");
  q->mAddTextElement("Spot", "a < b & c > d");
  q->mAddTextElement("Literal", "&lt; is not <");
  q->mAddElement("Empty");
  return doc;
}

inline std::string written_element(const XMLDocNode* e) {
  std::ostringstream out;
  e->mWrite(out, 1, true);
  return out.str();
}

// Sends sent and checks that the peer's reply carries it back unchanged as
// the peer's request number round.
inline void expect_echo(CTLSocket& s, const XMLDocument& sent, int round) {
  s.mSendDocument(sent);
  XMLDocument reply;
  s.mReceiveDocument(&reply);
  XMLDocNode* got = reply.mFindPath("Reply/Received/Query");
  ASSERT_NE(got, nullptr) << s.mBuffer();
  EXPECT_EQ(reply.mFindChild("Reply")->mGetAttributeInt("count"), round);
  EXPECT_EQ(written_element(got), written_element(sent.mFirstChild()));
}

// Points the user's log directory at a private temporary one for the test.
class LogDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/gv_logdir_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    logDir = dir;
    setenv("GELVARA_LOG_DIR", dir, 1);
  }
  void TearDown() override {
    unsetenv("GELVARA_LOG_DIR");
    std::system(("rm -rf '" + logDir + "'").c_str());
  }
  std::string logDir;
};

#define START_PEER(var, ...)                                                        \
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed"; \
  PeerServer var({__VA_ARGS__});                                                    \
  ASSERT_TRUE(var.ok()) << "the test server did not start"
