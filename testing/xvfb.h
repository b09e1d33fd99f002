// Tests against a real X server: a private Xvfb started on a free display,
// outside tools (xdotool, xwd) run against it, and XWD screenshots read
// back as pixels.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/surface.h"

extern char** environ;

namespace gvtest {

// True when the program is found on PATH.
inline bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs a program with an argument vector (no shell) and DISPLAY set, and
// returns its exit status (-1 when it could not run or was killed).
inline int runTool(const std::vector<std::string>& args, const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  env.push_back("DISPLAY=" + display);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a child (SIGTERM, SIGKILL after a second) and reaps it.
inline void endChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { stop(); }

  // Starts a server of the given screen size on a display no one uses (the
  // server picks it and tells us); false with the reason when it cannot.
  bool start(int width, int height, std::string* why) {
    if (!haveProgram("Xvfb")) {
      *why = "Xvfb is not installed (scripts/install-deps installs xvfb)";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      *why = "no pipe for Xvfb's display number";
      return false;
    }
    std::string fdText = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test, even when the test crashes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      *why = "cannot fork for Xvfb";
      return false;
    }
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      stop();
      *why = "Xvfb did not report a display number within 10 s";
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  void stop() {
    endChild(pid_);
  }

  const std::string& display() const { return display_; }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A program started in the background against a display, ended (SIGTERM,
// then SIGKILL) when this goes; it also goes when the test dies.
class Background {
 public:
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { stop(); }
  bool start(const std::vector<std::string>& args, const std::string& display) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setenv("DISPLAY", display.c_str(), 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid_ > 0;
  }
  void stop() {
    endChild(pid_);
  }

 private:
  pid_t pid_ = -1;
};

// An XWD file (as xwd writes it: a big-endian header, a colour map, then
// Z-pixmap rows) as an Rgb32 surface; an empty surface when it is not one.
inline plat::Surface readXwd(const std::string& path) {
  // Read whole: the test code is built unoptimised, where a byte-by-byte
  // read of a screen took longer than the server's drawing.
  std::vector<uint8_t> d;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) {
      long size = std::ftell(f);
      if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        d.resize(size_t(size));
        d.resize(std::fread(d.data(), 1, d.size(), f));
      }
    }
    std::fclose(f);
  }
  auto u32 = [&](size_t at) -> uint32_t {
    return at + 4 <= d.size() ? uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 |
                                    uint32_t(d[at + 2]) << 8 | d[at + 3]
                              : 0;
  };
  enum { HeaderSize, Version, Format, Depth, Width, Height, XOffset, ByteOrder, Unit, BitOrder,
         Pad, Bpp, BytesPerLine, VisualClass, RedMask, GreenMask, BlueMask, BitsPerRgb,
         MapEntries, NColors };
  auto field = [&](int i) { return u32(size_t(i) * 4); };
  if (d.size() < 100 || field(Version) != 7 || field(Format) != 2) return {};
  uint32_t bpp = field(Bpp);
  if (bpp != 32 && bpp != 24) return {};
  int w = int(field(Width)), h = int(field(Height));
  size_t bpl = field(BytesPerLine);
  size_t at = field(HeaderSize) + size_t(field(NColors)) * 12;
  if (at + bpl * size_t(h) > d.size()) return {};
  bool msb = field(ByteOrder) == 1;
  uint32_t masks[3] = {field(RedMask), field(GreenMask), field(BlueMask)};
  plat::Surface s(plat::PixelFormat::Rgb32, w, h);
  // Xvfb's own layout, the host's 0x00RRGGBB words: rows are copied as they are.
  constexpr uint32_t kRed = 0xFF0000, kGreen = 0xFF00, kBlue = 0xFF;
  if (bpp == 32 && !msb && masks[0] == kRed && masks[1] == kGreen && masks[2] == kBlue &&
      std::endian::native == std::endian::little) {
    for (int y = 0; y < h; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(s.row(y));
      std::memcpy(row, &d[at + size_t(y) * bpl], size_t(w) * 4);
      for (int x = 0; x < w; ++x) row[x] &= kRed | kGreen | kBlue;
    }
    return s;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &d[at + size_t(y) * bpl + size_t(x) * (bpp / 8)];
      uint32_t v = 0;
      for (uint32_t i = 0; i < bpp / 8; ++i) v = msb ? v << 8 | p[i] : v | uint32_t(p[i]) << (8 * i);
      uint8_t c[3];
      for (int k = 0; k < 3; ++k) {
        uint32_t m = masks[k];
        if (!m) {
          c[k] = 0;
          continue;
        }
        int shift = __builtin_ctz(m);
        uint32_t max = m >> shift;
        c[k] = uint8_t(((v & m) >> shift) * 255 / max);
      }
      s.setRawPixel(x, y, plat::packRgb({c[0], c[1], c[2]}));
    }
  return s;
}

}  // namespace gvtest
