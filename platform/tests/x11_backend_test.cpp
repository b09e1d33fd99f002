// The X11 backend against a private Xvfb: the same input, typed and clicked
// by xdotool, gives the same messages and the same screen as the headless
// backend; later starts and the end of the session reach the main window
// through the backend's wait.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/x11_backend.h"
#include "testing/x11_windows.h"
#include "testing/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>

using namespace plat;

namespace {

using plat::Window;  // not Xlib's

// A later start of the program, as the test binary run again with the
// variable set: it hands its file to the running instance and exits.
const bool kLaterStart = [] {
  const char* dir = std::getenv("GV_X11_TEST_LATER_START");
  if (!dir) return false;
  std::ifstream cmd("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(cmd, a, '\0');) args.push_back(a);
  SingleInstance si;
  SingleInstance::Role role = si.acquire("gelvara-x11-test", dir);
  if (role != SingleInstance::Role::Secondary) _exit(3);
  std::vector<std::string> commands;
  for (size_t i = 1; i < args.size(); ++i) commands.push_back(fileOpenCommand(args[i]));
  _exit(si.sendToPrimary(commands) ? 0 : 2);
}();

gvtest::Xvfb* g_xvfb = nullptr;
std::string g_skip;

constexpr int kScreenW = 1024, kScreenH = 768;

// What the windows received, one line a message.
std::vector<std::string> g_log;
int g_typed = 0;
long g_endAnswer = 1;

std::string describe(Window* w, const Msg& m) {
  std::string s = title(w) + " " + msgName(m.id);
  auto add = [&](const char* k, long v) { s += std::string(" ") + k + "=" + std::to_string(v); };
  switch (m.id) {
    case MsgId::KeyDown:
    case MsgId::KeyUp:
    case MsgId::SysKeyDown:
    case MsgId::SysKeyUp: add("vk", m.vkey); break;
    case MsgId::Char: add("ch", m.ch); break;
    case MsgId::MouseWheel: add("delta", m.wheelDelta); [[fallthrough]];
    case MsgId::MouseMove:
    case MsgId::LButtonDown:
    case MsgId::LButtonUp:
    case MsgId::RButtonDown:
    case MsgId::RButtonUp:
    case MsgId::MButtonDown:
    case MsgId::MButtonUp:
    case MsgId::LButtonDblClk:
      add("x", m.pt.x);
      add("y", m.pt.y);
      add("flags", long(m.keyFlags));
      break;
    case MsgId::SetCursor: add("hit", int(m.hit)); add("then", int(m.mouseMsg)); break;
    case MsgId::EndSession:
    case MsgId::Activate:
    case MsgId::NcActivate:
    case MsgId::ActivateApp: add("active", m.active); break;
    case MsgId::Paint:
      add("l", m.paintBox.left);
      add("t", m.paintBox.top);
      add("r", m.paintBox.right);
      add("b", m.paintBox.bottom);
      break;
    case MsgId::OpenRequest: s += " " + m.text; break;
    default: break;
  }
  return s;
}

Color colourOf(const Window* w) {
  const std::string& t = title(w);
  if (t == "Main") return Color::rgb(250, 250, 240);
  if (t == "Tool") return Color::rgb(200, 230, 200);
  return Color::rgb(40, 60, 200);
}

// Paints its colour; marks clicks and typed characters straight into its
// context, outside any paint, as interactive drawing does.
long proc(Window* w, Msg& m) {
  g_log.push_back(describe(w, m));
  DeviceContext& dc = windowDC(w);
  switch (m.id) {
    case MsgId::Paint: {
      DeviceContext& p = beginPaint(w, m);
      Rect c = clientRect(w);
      p.fillRect(c, Brush::solid(colourOf(w)));
      p.selectPen({PenStyle::Solid, 1, Color::rgb(200, 0, 0)});
      p.line(0, 0, c.right, c.bottom);
      endPaint(w);
      return 0;
    }
    case MsgId::LButtonDown:
    case MsgId::RButtonDown:
      dc.fillRect({m.pt.x - 3, m.pt.y - 3, m.pt.x + 4, m.pt.y + 4}, Brush::solid(Color::rgb(0, 0, 0)));
      return 0;
    case MsgId::Char: {
      ++g_typed;
      dc.fillRect({4 + 6 * (g_typed % 40), 4, 8 + 6 * (g_typed % 40), 4 + m.ch / 8},
                  Brush::solid(Color::rgb(120, 0, 120)));
      return 0;
    }
    case MsgId::MouseWheel:
      dc.fillRect({0, 200, 50, 210}, Brush::solid(Color::rgb(0, 160, 160)));
      return 0;
    case MsgId::QueryEndSession: return g_endAnswer;
    case MsgId::EndSession: {
      // Sent inside getMessage, which goes on waiting; a posted note ends the wait.
      Msg note;
      note.id = MsgId::App;
      post(w, note);
      return 0;
    }
    default: return defaultProc(w, m);
  }
}

struct Scene {
  Window* main = nullptr;
  Window* child = nullptr;
  Window* tool = nullptr;
};

// A bordered child, created hidden.
Window* childWindow(Window* parent, const char* name, Rect outer) {
  WindowSpec c;
  c.title = name;
  c.style = style::Child | style::Border;
  c.parent = parent;
  c.outer = outer;
  c.proc = proc;
  return createWindow(c);
}

Scene buildScene() {
  WindowSpec s;
  s.title = "Main";
  s.style = style::Overlapped;
  s.outer = {100, 80, 500, 380};
  s.proc = proc;
  Scene sc;
  g_typed = 0;
  sc.main = createWindow(s);
  sc.child = childWindow(sc.main, "Child", {20, 20, 140, 110});
  WindowSpec t;
  t.className = "Transient";
  t.title = "Tool";
  t.style = style::Caption | style::SysMenu | style::Border;
  t.owner = sc.main;
  t.outer = {600, 100, 800, 300};
  t.proc = proc;
  sc.tool = createWindow(t);
  showWindow(sc.child, ShowCmd::Show);
  showWindow(sc.main, ShowCmd::Show);
  showWindow(sc.tool, ShowCmd::ShowNoActivate);
  setMainWindow(sc.main);
  return sc;
}

// One step of input, given both ways: as xdotool's arguments and as the
// headless script.
struct Step {
  std::vector<std::string> xdotool;
  std::function<void()> headless;
};

std::vector<Step> script() {
  using headless::click;
  return {
      {{"mousemove", "300", "250"}, [] { headless::move({300, 250}); }},
      {{"click", "1"}, [] { headless::click({300, 250}); }},
      // xdotool lets modifiers go before the key they shift.
      {{"type", "--delay", "1", "Ab1;"},
       [] {
         headless::keyDown(vk::Shift);
         headless::keyDown('A');
         headless::keyUp(vk::Shift);
         headless::keyUp('A');
         headless::text("b1;");
       }},
      {{"key", "Return"}, [] { headless::key(vk::Return); }},
      {{"key", "ctrl+F5"},
       [] {
         headless::keyDown(vk::Control);
         headless::keyDown(vk::F1 + 4);
         headless::keyUp(vk::Control);
         headless::keyUp(vk::F1 + 4);
       }},
      {{"click", "5"}, [] { headless::wheel({300, 250}, -120); }},
      {{"mousemove", "700", "200"}, [] { headless::move({700, 200}); }},
      {{"click", "1"}, [] { headless::click({700, 200}); }},
      {{"key", "x"}, [] { headless::key('X'); }},
      {{"mousemove", "160", "170"}, [] { headless::move({160, 170}); }},
      {{"click", "3"}, [] { headless::click({160, 170}, input::Button::Right); }},
      {{"mousemove", "1000", "700"}, [] { headless::move({1000, 700}); }},
  };
}

void dispatchReady() {
  Msg m;
  while (peekMessage(m, true)) {
    if (m.id == MsgId::Quit) break;
    translate(m);
    dispatch(m);
  }
}

// Serves the X11 backend until the log holds `count` lines (and a little
// longer, so that anything extra shows), or the time runs out.
void pumpUntil(size_t count, int timeoutMs = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end && g_log.size() < count) {
    dispatchReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
  while (std::chrono::steady_clock::now() < settle) {
    dispatchReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Starts the program again (this test binary, as a later start) with files to open.
pid_t laterStart(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("GV_X11_TEST_LATER_START=" + dir);
  std::vector<std::string> args{"/proc/self/exe"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

int exitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh private directory for the lock and socket.
std::string instanceDir(const char* name) {
  std::string dir = ::testing::TempDir() + name + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

// Leaves a lock file and socket behind as a killed first instance does.
void leaveStaleInstance(const std::string& dir) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    SingleInstance si;
    char ok = si.acquire("gelvara-x11-test", dir) == SingleInstance::Role::Primary ? 'y' : 'n';
    ssize_t n = write(ready[1], &ok, 1);
    (void)n;
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  close(ready[1]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_EQ(ok, 'y');
  struct stat st;
  ASSERT_EQ(stat((dir + "/gelvara-x11-test.sock").c_str(), &st), 0) << "no stale socket left";
}

// Runs the message loop until a line appears in the log; a timer of the
// window ends it when nothing comes.
bool loopUntil(Window* timerWindow, const std::string& line) {
  auto seen = [&] { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); };
  setTimer(timerWindow, 77, 4000);
  Msg m;
  // Sent messages arrive inside getMessage, so look before each wait.
  while (!seen() && isWindow(timerWindow) && getMessage(m)) {
    if (m.id == MsgId::Timer && m.timerId == 77) break;
    translate(m);
    dispatch(m);
  }
  killTimer(timerWindow, 77);
  return seen();
}

Window* plainWindow(const char* name, Rect outer) {
  WindowSpec s;
  s.title = name;
  s.style = style::Overlapped;
  s.outer = outer;
  s.proc = proc;
  Window* w = createWindow(s);
  showWindow(w, ShowCmd::Show);
  return w;
}

X11Backend& x11() { return dynamic_cast<X11Backend&>(backend()); }

class X11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_xvfb = new gvtest::Xvfb;
    if (!gvtest::haveProgram("xdotool") || !gvtest::haveProgram("xwd"))
      g_skip = "xdotool or xwd is not installed (scripts/install-deps installs them)";
    else if (!g_xvfb->start(kScreenW, kScreenH, &g_skip))
      g_skip += "";
  }
  static void TearDownTestSuite() {
    delete g_xvfb;
    g_xvfb = nullptr;
  }
  void SetUp() override {
    if (!g_skip.empty()) GTEST_SKIP() << "X11 backend tests skipped: " << g_skip;
    g_log.clear();
  }
  void TearDown() override {
    if (!g_skip.empty()) return;
    resetDesktop();
    setMainWindow(nullptr);
    watchInstance(nullptr);
    headless::install();
  }
  void useX11() {
    installBackend(std::make_unique<X11Backend>(g_xvfb->display()));
    resetDesktop();
  }
  int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> a{"xdotool"};
    a.insert(a.end(), args.begin(), args.end());
    return gvtest::runTool(a, g_xvfb->display());
  }
  // Where the server's screen differs from `expected` (the first pixel and
  // how many differ), or nothing when it shows the same; the windows are
  // put to the screen first unless `asShown`.
  std::string screenDifference(const Surface& expected, bool asShown = false) {
    if (!asShown) x11().flush();
    std::string shot = ::testing::TempDir() + "x11_screen.xwd";
    if (gvtest::runTool({"xwd", "-root", "-silent", "-out", shot}, g_xvfb->display()) != 0)
      return "xwd failed";
    Surface screen = gvtest::readXwd(shot);
    if (!(screen.size() == expected.size())) return "the screens differ in size";
    int differing = 0;
    Point first{-1, -1};
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if (screen.rawPixel(x, y) != expected.rawPixel(x, y) && differing++ == 0) first = {x, y};
    if (!differing) return "";
    std::ostringstream out;
    out << differing << " pixels, the first at (" << first.x << "," << first.y << "): x11 "
        << std::hex << screen.rawPixel(first.x, first.y) << " expected "
        << expected.rawPixel(first.x, first.y);
    return out.str();
  }
  // The desktop colour of the headless screen, so the two screens compare whole.
  void paintRoot() {
    Display* d = XOpenDisplay(g_xvfb->display().c_str());
    ASSERT_NE(d, nullptr);
    XSetWindowBackground(d, DefaultRootWindow(d), 0x3A6EA5);
    XClearWindow(d, DefaultRootWindow(d));
    XSync(d, 0);
    XCloseDisplay(d);
  }
};

TEST_F(X11Test, SameInputGivesSameMessagesAndScreenAsHeadless) {
  std::vector<Step> steps = script();

  // The headless run gives what to expect, step by step.
  headless::install({kScreenW, kScreenH});
  buildScene();
  headless::runUntilIdle();
  std::vector<size_t> after{g_log.size()};
  for (const Step& s : steps) {
    s.headless();
    headless::runUntilIdle();
    after.push_back(g_log.size());
  }
  std::vector<std::string> expected = g_log;
  Surface expectedScreen = headless::screenPixels();
  resetDesktop();

  g_log.clear();
  paintRoot();
  useX11();
  buildScene();
  pumpUntil(after[0]);
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(xdotool(steps[i].xdotool), 0) << "xdotool step " << i;
    x11().flush();
    pumpUntil(after[i + 1]);
    ASSERT_EQ(g_log.size(), after[i + 1]) << "after step " << i << " (" << steps[i].xdotool[0]
                                          << "): " << ::testing::PrintToString(g_log);
  }
  EXPECT_EQ(g_log, expected);
  if (g_log != expected) {
    std::ofstream a(::testing::TempDir() + "x11_log.txt"), b(::testing::TempDir() + "headless_log.txt");
    for (auto& l : g_log) a << l << "\n";
    for (auto& l : expected) b << l << "\n";
  }
  // The messages must have had something to say.
  auto has = [&](const std::string& line) {
    return std::find(expected.begin(), expected.end(), line) != expected.end();
  };
  EXPECT_TRUE(has("Main Char ch=65"));
  EXPECT_TRUE(has("Main KeyDown vk=116"));
  EXPECT_TRUE(has("Main MouseWheel delta=-120 x=300 y=250 flags=0"));
  EXPECT_TRUE(has("Tool KeyDown vk=88"));
  EXPECT_TRUE(has("Child RButtonUp x=35 y=43 flags=0"));

  EXPECT_EQ(screenDifference(expectedScreen), "");
}

TEST_F(X11Test, LaterStartHandsItsFilesToTheMainWindowPastAStaleLock) {
  std::string dir = instanceDir("x11-instance-");
  leaveStaleInstance(dir);
  SingleInstance si;
  ASSERT_EQ(si.acquire("gelvara-x11-test", dir), SingleInstance::Role::Primary) << si.error();
  watchInstance(&si);
  useX11();
  // The older window is not the main window; the setter says which is.
  Window* other = plainWindow("Other", {50, 50, 300, 200});
  Window* main = plainWindow("Main", {400, 100, 700, 400});
  setMainWindow(main);
  activateWindow(other);
  ASSERT_EQ(activeWindow(), other);

  pid_t pid = laterStart(dir, {"/data/gel one.gel", "second.gel"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 0) << "the later start did not hand its files over";
  ASSERT_TRUE(loopUntil(main, "Main OpenRequest [FileOpen(\"second.gel\")]"))
      << ::testing::PrintToString(g_log);
  std::vector<std::string> opens;
  for (const auto& l : g_log)
    if (l.find("OpenRequest") != std::string::npos) opens.push_back(l);
  EXPECT_EQ(opens, (std::vector<std::string>{"Main OpenRequest [FileOpen(\"/data/gel one.gel\")]",
                                             "Main OpenRequest [FileOpen(\"second.gel\")]"}));
  EXPECT_EQ(activeWindow(), main) << "the running instance was not raised";
}

// Without a window manager the layer stacks its windows among themselves;
// another program's window over the main window (which stays the layer's
// active one) needs the main window raised on the display itself.
TEST_F(X11Test, LaterStartRaisesTheMainWindowAboveAnotherProgramsWindow) {
  useX11();
  Window* main = plainWindow("Main", {100, 80, 500, 380});
  setMainWindow(main);
  activateWindow(main);
  x11().flush();
  ::Window ours = x11().xWindow(main);
  ASSERT_NE(ours, 0u);
  Display* other = XOpenDisplay(g_xvfb->display().c_str());
  ASSERT_NE(other, nullptr);
  ::Window cover = XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 80, 400, 300, 0, 0, 0);
  XMapRaised(other, cover);
  XSync(other, 0);
  XSetInputFocus(other, cover, RevertToPointerRoot, CurrentTime);
  XSync(other, 0);
  auto index = [&](::Window w) { return gvtest::stackingIndex(other, w); };
  auto focus = [&] {
    ::Window f = 0;
    int revert = 0;
    XGetInputFocus(other, &f, &revert);
    return f;
  };
  ASSERT_GT(index(cover), index(ours));
  ASSERT_EQ(activeWindow(), main);

  std::string dir = instanceDir("x11-raise-");
  SingleInstance running;
  ASSERT_EQ(running.acquire("gelvara-x11-test", dir), SingleInstance::Role::Primary);
  watchInstance(&running);
  SingleInstance later;
  ASSERT_EQ(later.acquire("gelvara-x11-test", dir), SingleInstance::Role::Secondary);
  ASSERT_TRUE(later.sendToPrimary({}));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end && !(index(ours) > index(cover) && focus() == ours)) {
    dispatchReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(index(ours), index(cover)) << "the main window stayed under the other window";
  EXPECT_EQ(focus(), ours);
  watchInstance(nullptr);
  XDestroyWindow(other, cover);
  XCloseDisplay(other);
}

TEST_F(X11Test, SigtermAsksTheMainWindowWhetherTheSessionMayEnd) {
  ASSERT_GE(installSessionEndSignals(), 0);
  takeSessionEnd();
  useX11();
  Window* other = plainWindow("Other", {50, 50, 300, 200});
  Window* main = plainWindow("Main", {400, 100, 700, 400});
  setMainWindow(main);
  g_endAnswer = 0;  // the user keeps working
  // From another process, while the loop sleeps in the backend's wait.
  pid_t parent = getpid();
  pid_t sender = fork();
  if (sender == 0) {
    usleep(150 * 1000);
    kill(parent, SIGTERM);
    _exit(0);
  }
  ASSERT_GT(sender, 0);
  bool ended = loopUntil(main, "Main EndSession active=0");
  EXPECT_EQ(exitStatus(sender), 0);
  g_endAnswer = 1;
  ASSERT_TRUE(ended) << ::testing::PrintToString(g_log);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "Main QueryEndSession"), g_log.end());
  EXPECT_TRUE(isWindow(main));
  EXPECT_TRUE(isWindow(other));
}

// The headless backend serves the same sources in its wait, so tests of the
// window layer can open files the way a later start does.
TEST(HeadlessOutsideEvents, LaterStartAndSessionEndReachTheMainWindow) {
  headless::install();
  g_log.clear();
  std::string dir = instanceDir("headless-instance-");
  SingleInstance si;
  ASSERT_EQ(si.acquire("gelvara-x11-test", dir), SingleInstance::Role::Primary) << si.error();
  watchInstance(&si);
  plainWindow("Other", {50, 50, 300, 200});
  Window* main = plainWindow("Main", {400, 100, 700, 400});
  setMainWindow(main);
  pid_t pid = laterStart(dir, {"a.gel"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 0);
  ASSERT_GE(installSessionEndSignals(), 0);
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  headless::runUntilIdle();
  auto has = [](const std::string& l) { return std::find(g_log.begin(), g_log.end(), l) != g_log.end(); };
  EXPECT_TRUE(has("Main OpenRequest [FileOpen(\"a.gel\")]")) << ::testing::PrintToString(g_log);
  EXPECT_TRUE(has("Main QueryEndSession"));
  EXPECT_TRUE(has("Main EndSession active=1"));
  watchInstance(nullptr);
  setMainWindow(nullptr);
  headless::install();
}

// Another program on the display: it reads CLIPBOARD, or owns it and
// serves its text, on its own connection and thread.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", 0);
    utf8_ = XInternAtom(d_, "UTF8_STRING", 0);
    prop_ = XInternAtom(d_, "OTHER_CLIP", 0);
  }
  ~OtherClient() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  void askForClipboard() {
    XConvertSelection(d_, clipboard_, utf8_, prop_, win_, CurrentTime);
    XFlush(d_);
  }
  // The answer to askForClipboard, once it has come.
  std::optional<std::string> answer() {
    XEvent e;
    if (!XCheckTypedWindowEvent(d_, win_, SelectionNotify, &e)) return std::nullopt;
    if (!e.xselection.property) return std::string("(refused)");
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, win_, prop_, 0, 65536, 1, AnyPropertyType, &type, &format, &items, &after, &data);
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
  }

  // A property of a window as bytes (8-bit) or 32-bit values, empty when unset.
  std::string property(unsigned long xid, const char* name) {
    Atom type;
    int format = 0;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, xid, XInternAtom(d_, name, 0), 0, 1024, 0, AnyPropertyType, &type,
                       &format, &items, &after, &data);
    std::string out;
    if (data && format == 8) out.assign(reinterpret_cast<char*>(data), items);
    if (data && format == 32)
      for (unsigned long i = 0; i < items; ++i) out += std::to_string(reinterpret_cast<long*>(data)[i]) + ";";
    if (data) XFree(data);
    return out;
  }
  unsigned long atom(const char* name) { return XInternAtom(d_, name, 0); }
  unsigned long root() const { return DefaultRootWindow(d_); }

  // What a window manager sends when the user closes a window.
  void askToClose(unsigned long xid) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", 0);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d_, "WM_DELETE_WINDOW", 0));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, xid, 0, NoEventMask, &e);
    XFlush(d_);
  }

  // Takes CLIPBOARD with a UTF-8 text and serves it until destroyed.
  void own(const std::string& utf8) {
    XSetSelectionOwner(d_, clipboard_, win_, CurrentTime);
    XSync(d_, 0);
    server_ = std::thread([this, utf8] {
      while (!stop_) {
        XEvent e;
        if (!XCheckTypedWindowEvent(d_, win_, SelectionRequest, &e)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        if (r.target == utf8_) {
          XChangeProperty(d_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
          reply.property = r.property;
        }
        XSendEvent(d_, r.requestor, 0, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d_);
      }
    });
  }

 private:
  Display* d_ = nullptr;
  ::Window win_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, prop_ = 0;
  std::thread server_;
  std::atomic<bool> stop_{false};
};

TEST_F(X11Test, ClipboardTextGoesThroughTheSelectionInUtf8) {
  useX11();
  plainWindow("Main", {50, 50, 300, 200});
  OtherClient other(g_xvfb->display());
  ASSERT_TRUE(other.ok());

  // Ours to another program: cp1252 e-acute and euro arrive as UTF-8.
  setClipboardText("caf\xE9 \x80 5");
  EXPECT_EQ(clipboardText(), "caf\xE9 \x80 5");
  other.askForClipboard();
  std::optional<std::string> got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!got && std::chrono::steady_clock::now() < end) {
    dispatchReady();
    got = other.answer();
  }
  ASSERT_TRUE(got.has_value()) << "the backend did not answer the selection request";
  EXPECT_EQ(*got, "caf\xC3\xA9 \xE2\x82\xAC 5");

  // Another program's text to ours: what cp1252 lacks (the check mark)
  // reads as its escape, which goes back out as the check mark.
  other.own("na\xC3\xAFve \xE2\x80\x93 \xE2\x9C\x93");
  EXPECT_EQ(clipboardText(), "na\xEFve \x96 [U+2713]");
}

TEST_F(X11Test, WindowManagerSeesTitlesOwnersLevelsAndItsCloseRequestIsClose) {
  useX11();
  Window* main = plainWindow("Main", {50, 50, 300, 200});
  WindowSpec t;
  t.className = "Transient";
  t.title = "Tool";
  t.style = style::Caption | style::SysMenu | style::Border;
  t.exStyle = exstyle::Topmost;
  t.owner = main;
  t.outer = {400, 50, 600, 200};
  t.proc = proc;
  Window* tool = createWindow(t);
  showWindow(tool, ShowCmd::ShowNoActivate);
  setTitle(main, "Gel \x96 caf\xE9");
  x11().flush();
  OtherClient wm(g_xvfb->display());
  ASSERT_TRUE(wm.ok());
  unsigned long mainX = x11().xWindow(main), toolX = x11().xWindow(tool);
  ASSERT_NE(mainX, 0u);
  EXPECT_EQ(wm.property(mainX, "_NET_WM_NAME"), "Gel \xE2\x80\x93 caf\xC3\xA9");
  EXPECT_EQ(wm.property(mainX, "WM_NAME"), "Gel ? caf\xE9");  // Latin-1
  // The tool belongs with the program's group, which the main window leads
  // (the last field of WM_HINTS).
  EXPECT_EQ(wm.property(toolX, "WM_TRANSIENT_FOR"), std::to_string(wm.root()) + ";");
  for (unsigned long x : {mainX, toolX})
    EXPECT_TRUE(wm.property(x, "WM_HINTS").ends_with(";" + std::to_string(mainX) + ";")) << wm.property(x, "WM_HINTS");
  EXPECT_EQ(wm.property(toolX, "_NET_WM_STATE"), std::to_string(wm.atom("_NET_WM_STATE_ABOVE")) + ";");
  EXPECT_EQ(wm.property(mainX, "WM_TRANSIENT_FOR"), "");
  EXPECT_EQ(wm.property(mainX, "WM_PROTOCOLS"), std::to_string(wm.atom("WM_DELETE_WINDOW")) + ";");

  wm.askToClose(mainX);
  ASSERT_TRUE(loopUntil(tool, "Gel \x96 caf\xE9 Close")) << ::testing::PrintToString(g_log);
  // The default processing of Close destroys the window and the ones it owns.
  EXPECT_FALSE(isWindow(main));
  EXPECT_FALSE(isWindow(tool));
  EXPECT_EQ(x11().xWindow(main), 0u);
}

TEST_F(X11Test, DisplaySetChoosesTheX11Backend) {
  const char* saved = std::getenv("GELVARA_BACKEND");
  const char* savedDisplay = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "", keepDisplay = savedDisplay ? savedDisplay : "";
  unsetenv("GELVARA_BACKEND");
  setenv("DISPLAY", g_xvfb->display().c_str(), 1);
  installBackend(nullptr);
  EXPECT_STREQ(backend().name(), "x11");
  EXPECT_EQ(backend().screenSize(), (Size{kScreenW, kScreenH}));
  if (saved) setenv("GELVARA_BACKEND", keep.c_str(), 1);
  savedDisplay ? setenv("DISPLAY", keepDisplay.c_str(), 1) : unsetenv("DISPLAY");
}

// Without a display the choice stops with a message that says what to do.
TEST(BackendChoice, WithoutADisplayTheMessageNamesTheWayOut) {
  const char* savedBackend = std::getenv("GELVARA_BACKEND");
  const char* savedDisplay = std::getenv("DISPLAY");
  std::string keepBackend = savedBackend ? savedBackend : "", keepDisplay = savedDisplay ? savedDisplay : "";
  struct Case {
    const char* backend;
    const char* display;
    const char* says;
    bool noDisplay;
  };
  const Case cases[] = {
      {nullptr, nullptr, "DISPLAY is not set; start Gelvara on a display, or under Xvfb", true},
      {nullptr, "", "DISPLAY is not set; start Gelvara on a display, or under Xvfb", true},
      {"wayland", ":0", "GELVARA_BACKEND is \"wayland\"", false},
      {"x11", ":7391", "cannot open the X display \":7391\"; start Gelvara on a display, or under Xvfb",
       true},
  };
  for (const Case& c : cases) {
    c.backend ? setenv("GELVARA_BACKEND", c.backend, 1) : unsetenv("GELVARA_BACKEND");
    c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
    installBackend(nullptr);
    std::string what;
    try {
      backend();
    } catch (const std::runtime_error& e) {
      what = e.what();
    }
    EXPECT_NE(what.find(c.says), std::string::npos) << "\"" << what << "\" lacks \"" << c.says << "\"";
    // Headless runs only scripted tests: it is no advice for a user.
    if (c.noDisplay) {
      EXPECT_EQ(what.find("headless"), std::string::npos) << what;
    }
  }
  savedBackend ? setenv("GELVARA_BACKEND", keepBackend.c_str(), 1) : unsetenv("GELVARA_BACKEND");
  savedDisplay ? setenv("DISPLAY", keepDisplay.c_str(), 1) : unsetenv("DISPLAY");
  headless::install();
}

}  // namespace

namespace {

TEST_F(X11Test, WarpingMovesTheDisplaysPointerAndTheLayersAlike) {
  useX11();
  plainWindow("Main", {50, 50, 300, 200});
  input::warp({120, 90});
  x11().flush();
  Display* d = XOpenDisplay(g_xvfb->display().c_str());
  ASSERT_NE(d, nullptr);
  ::Window root_back = 0, child = 0;
  int rx = -1, ry = -1, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &rx, &ry, &wx, &wy, &mask);
  XCloseDisplay(d);
  EXPECT_EQ(rx, 120);
  EXPECT_EQ(ry, 90);
  EXPECT_EQ(input::pointer().x, 120);
  EXPECT_EQ(input::pointer().y, 90);
}

// The backend composes a window again only when something it is composed
// from has changed; each change here must still reach the server's screen,
// which must show what the layer composes.
TEST_F(X11Test, EveryChangeOfAWindowReachesTheScreen) {
  paintRoot();
  useX11();
  Scene sc = buildScene();
  constexpr int kOpenId = 1, kCloseId = 2;
  auto bar = std::make_unique<Menu>(true);
  bar->append(kOpenId, "&Open");
  bar->append(kCloseId, "&Close");
  setMenu(sc.main, bar.get());
  setWindowStyle(sc.main, style::Overlapped | style::VScroll, 0);
  setScrollInfo(sc.main, ScrollBar::Vertical, {0, 100, 10, 0});
  Window* grandchild = childWindow(sc.child, "Grandchild", {10, 10, 60, 50});
  showWindow(grandchild, ShowCmd::Show);
  pumpUntil(0);
  ASSERT_EQ(screenDifference(headless::screenPixels()), "") << "before any change";
  const Brush ink = Brush::solid(Color::rgb(0, 120, 40));
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"drawn outside a paint", [&] { windowDC(sc.main).fillRect({200, 150, 230, 170}, ink); }},
      {"drawn in a child", [&] { windowDC(sc.child).fillRect({2, 70, 30, 80}, ink); }},
      {"drawn in a grandchild", [&] { windowDC(grandchild).fillRect({2, 2, 12, 12}, ink); }},
      {"one pixel", [&] { windowDC(sc.tool).setPixel(5, 5, Color::rgb(255, 255, 0)); }},
      {"title", [&] { setTitle(sc.tool, "Tool renamed"); }},
      {"activation", [&] { activateWindow(sc.tool); }},
      {"disabled", [&] { enableWindow(sc.tool, false); }},
      {"scroll position", [&] { setScrollInfo(sc.main, ScrollBar::Vertical, {0, 100, 10, 60}); }},
      {"menu item greyed", [&] { bar->enable(kCloseId, false); }},
      {"menu item renamed", [&] { bar->setText(kOpenId, "&Open a gel"); }},
      {"style", [&] { setWindowStyle(sc.main, style::Overlapped, 0); }},
      {"child moved", [&] { moveWindow(sc.child, {200, 40, 320, 130}); }},
      {"grandchild hidden", [&] { showWindow(grandchild, ShowCmd::Hide); }},
      {"window resized", [&] { moveWindow(sc.tool, {600, 100, 900, 350}); }},
      {"window moved", [&] { moveWindow(sc.tool, {560, 400, 860, 650}); }},
  };
  for (const Change& c : changes) {
    c.make();
    pumpUntil(0);
    EXPECT_EQ(screenDifference(headless::screenPixels()), "") << "after the change: " << c.what;
  }
  setMenu(sc.main, nullptr);
}

// Drawing goes to the screen when the program asks for it, with no poll
// in between: before it waits on a reply over the network.
TEST_F(X11Test, WhatWasDrawnIsOnTheScreenWhenTheProgramAsks) {
  paintRoot();
  useX11();
  Scene sc = buildScene();
  pumpUntil(0);
  windowDC(sc.main).fillRect({200, 150, 230, 170}, Brush::solid(Color::rgb(0, 120, 40)));
  showDrawnNow();
  EXPECT_EQ(screenDifference(headless::screenPixels(), true), "");
}

}  // namespace
