// Journeys through the real program as a user makes them: the program
// built here, started as an ordinary user with a home nothing has touched,
// on an X server with a window manager, driven with real keys and clicks
// (XTest), and judged by what the user sees: window titles, the states of
// the menus, the pixels of the screen, and the files the program leaves.
// Every journey keeps its screenshots in the test output
// (journey_<name>_<step>.png).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/address_poisoning.h"
#include "platform/font.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "testing/child_process.h"
#include "testing/cutter_scene.h"
#include "testing/gel_tiff.h"
#include "testing/krel_robot_process.h"
#include "testing/lab_server.h"
#include "testing/program_user.h"
#include "testing/temp_dir.h"
#include "testing/python_runner.h"
#include "testing/screen_text.h"
#include "testing/test_output.h"
#include "testing/window_manager.h"
#include "testing/x11_driver.h"
#include "testing/x11_menus.h"

namespace {

using gvtest::MenuState;
using gvtest::ScreenBox;
using gvtest::ScreenWindow;

// The main window's title: the product and its version, then the marks of
// the modes.
constexpr const char* kMainTitle = "Gelvara - 8\\.0\\.1.*";
// A start may take long in the sanitized build on a loaded machine; what
// follows a click takes seconds, several times more there.
#if GV_ADDRESS_SANITIZER
constexpr double kSlowdown = 3;
#else
constexpr double kSlowdown = 1;
#endif
constexpr double kStartSeconds = 90;
constexpr double kStepSeconds = 20 * kSlowdown;
// An idle program's caret blinks cost the sanitized build several times the
// processor time they cost the release build.
constexpr long kIdleTicks = long(gvtest::kQuietTicks * kSlowdown);
constexpr double kExitSeconds = 30;
// The middle of the window manager's title bar above a client area, and
// the room its icon and its buttons take at either end.
constexpr int kTitleBarMiddle = 9;
constexpr int kTitleIconRoom = 30, kTitleButtonsRoom = 70;
// A panel's chooser opens from the button just right of its text field.
constexpr int kPickButtonOffset = 8;
// Time for a window to draw itself after it came to the front.
constexpr int kDrawMs = 300;
// X button 5 is a notch of the wheel towards the user; forty notches of
// three steps scroll past the foot of any panel the program makes.
constexpr int kWheelTowardsUser = 5, kWheelNotchesToFoot = 40;
// Inside a panel's window, left of its controls.
constexpr int kPanelMarginX = 4;
// An alert that stays this long without the main window stops the start. A
// gel named on the command line may show its window first, and in the
// sanitized build on a loaded machine the main window can follow it seconds
// later.
constexpr double kAlertSeconds = 4 * kSlowdown;
// The guide a new user's start opens beside the main window.
constexpr const char* kQuickGuideTitle = "Gelvara Analysis Quick Guide";
// The program under test: this build's.
std::string programPath() { return GELVARA_PROGRAM; }
// The bar of the message line and the mouse-button rows along the bottom
// edge of the main window's client area: its height.
constexpr int kMessageBarRows = 24;
// The screen of the journeys.
[[maybe_unused]] constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

// One X server with a window manager for every journey of the binary, and
// the account the program runs under, checked once.
class JourneyDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox"})
      if (!gvtest::haveProgram(tool)) {
        skip = std::string(tool) + " is not installed (scripts/install-deps installs it)";
        return;
      }
    desktop = std::make_unique<gvtest::Desktop>();
    if (!desktop->start({})) {
      skip = "no X server with a window manager: " + desktop->why;
      return;
    }
    x = std::make_unique<gvtest::X11Driver>(desktop->xvfb.display());
    if (!x->ok()) {
      skip = x->why();
      return;
    }
    // The shots in the test output are this run's.
    std::error_code e;
    for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(gvtest::testOutputPath("x")).parent_path(), e))
      if (f.path().filename().string().rfind("journey_", 0) == 0) std::filesystem::remove(f.path(), e);
    account = gvtest::ordinaryAccount();
    // The installation the program finds beside itself must be open to
    // the account it runs under.
    std::string install = std::filesystem::path(programPath()).parent_path().parent_path().string();
    for (auto [path, run] : {std::pair<std::string, bool>{programPath(), true},
                             {install + "/Fixed.prm/guide.ps", false},
                             {install + "/bin/pictures/about.jpg", false}}) {
      std::string why = gvtest::openTo(account, path, run);
      if (!why.empty()) closed += why + "; ";
    }
  }
  void TearDown() override {
    x.reset();
    desktop.reset();
    // The frame font drawn here to find labels took fontconfig's
    // configuration, which goes back as the program gives its own back.
    plat::releaseFontConfiguration();
  }

  std::unique_ptr<gvtest::Desktop> desktop;
  std::unique_ptr<gvtest::X11Driver> x;
  gvtest::Account account;
  std::string skip, closed;
};

JourneyDesktop* const g_desktop =
    static_cast<JourneyDesktop*>(::testing::AddGlobalTestEnvironment(new JourneyDesktop));

// A gel as laboratories scan them: a background that brightens from left
// to right with round spots of several sizes, dark on light (stained) or
// light on dark (fluorescent), in 8 or 16 bits. The spots are placed so that
// a picture turned or mirrored shows them elsewhere.
struct Spot {
  double fx, fy, radius, depth;  // centre as a fraction of the size; radius in pixels; depth of 1
};
const std::vector<Spot>& gelSpots() {
  static const std::vector<Spot> spots = {
      {0.22, 0.18, 14, 0.9}, {0.72, 0.30, 9, 0.8}, {0.40, 0.55, 18, 1.0},
      {0.80, 0.78, 11, 0.7}, {0.18, 0.82, 7, 0.85}, {0.55, 0.12, 5, 0.6},
  };
  return spots;
}

struct GelSpec {
  int width = 300, height = 400, bits = 16;
  bool dark_spots = true;
  // The stored value at a pixel, as a fraction of the full scale (how light
  // it looks: 1 is white).
  double appearance(int x, int y) const {
    double ground = 0.72 + 0.16 * x / width;
    double ink = 0;
    for (const Spot& s : gelSpots()) {
      double dx = x - s.fx * width, dy = y - s.fy * height;
      ink = std::max(ink, s.depth * std::exp(-(dx * dx + dy * dy) / (2 * s.radius * s.radius)));
    }
    double light = ground * (1 - 0.85 * ink);
    return dark_spots ? light : 1 - light;
  }
  std::string tiff() const {
    const double top = bits == 8 ? 255 : 65535;
    return gvtest::greyTiffBytes(width, height, bits, [&](int x, int y) { return std::lround(appearance(x, y) * top); });
  }
};

int greyOf(uint32_t raw) {
  plat::Rgb c = plat::unpackRgb(raw);
  return (int(c.r) * 30 + int(c.g) * 59 + int(c.b) * 11) / 100;
}

// Where a document window shows its picture: the part of the client area
// (without the scroll bars, and below a band along its top edge such as the
// document's tool strip) whose pixels differ from the ground around it. The
// ground is what lies beside the picture at the bottom left; the band is
// the rows above the first that starts with that ground.
constexpr int kScrollBarRoom = 20;
uint32_t pictureGround(const plat::Surface& client) {
  return client.rawPixel(1, std::max(0, client.height() - kScrollBarRoom - 1));
}
int bandHeight(const plat::Surface& client) {
  const uint32_t ground = pictureGround(client);
  for (int y = 0; y < client.height() - kScrollBarRoom; ++y)
    if (client.rawPixel(1, y) == ground) return y;
  return 0;
}
ScreenBox pictureBox(const plat::Surface& client) {
  const uint32_t ground = pictureGround(client);
  int left = client.width(), top = client.height(), right = -1, bottom = -1;
  for (int y = bandHeight(client); y < client.height() - kScrollBarRoom; ++y)
    for (int x = 0; x < client.width() - kScrollBarRoom; ++x)
      if (client.rawPixel(x, y) != ground) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// What the band along the client area's top edge shows: the part of it
// whose pixels differ from the band's own ground at its right end (the
// tool strip's buttons start at its left).
ScreenBox bandContents(const plat::Surface& client) {
  const int band = bandHeight(client);
  if (band <= 0) return {};
  const uint32_t ground = client.rawPixel(client.width() - kScrollBarRoom - 1, band / 2);
  int left = client.width(), top = band, right = -1, bottom = -1;
  for (int y = 0; y < band; ++y)
    for (int x = 0; x < client.width() - kScrollBarRoom; ++x)
      if (client.rawPixel(x, y) != ground) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// The green of a selected shape's outline in the picture of a window's
// pixels, and the box round it; empty when nothing is selected.
ScreenBox selectionOutline(const plat::Surface& s, const ScreenBox& picture) {
  constexpr int kColourOver = 80;
  int l = s.width(), t = s.height(), r = -1, b = -1;
  for (int y = picture.y; y < picture.bottom(); ++y)
    for (int x = picture.x; x < picture.right(); ++x) {
      const plat::Rgb c = plat::unpackRgb(s.rawPixel(x, y));
      if (int(c.g) - c.r > kColourOver && int(c.g) - c.b > kColourOver)
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    }
  return r < 0 ? ScreenBox{} : ScreenBox{l, t, r - l + 1, b - t + 1};
}

// The user sees the gel as it was scanned, the right way round: at every
// spot's centre the screen is darker (dark spots) or lighter than the
// ground beside the spot, by a good part of the grey scale, and the ground
// itself is light (or dark) as in the file.
::testing::AssertionResult showsAsScanned(const plat::Surface& client, const GelSpec& gel) {
  ScreenBox box = pictureBox(client);
  if (box.width < 50 || box.height < 50)
    return ::testing::AssertionFailure() << "no picture in the window (" << box.width << " x " << box.height << ")";
  auto screenAt = [&](double fx, double fy) {
    int x = box.x + int(fx * box.width), y = box.y + int(fy * box.height);
    return greyOf(client.rawPixel(std::clamp(x, 0, client.width() - 1), std::clamp(y, 0, client.height() - 1)));
  };
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  bool ok = true;
  // The ground between the spots.
  const int ground = screenAt(0.6, 0.45);
  if (gel.dark_spots ? ground < 128 : ground > 128) {
    ok = false;
    result << "the ground between the spots is " << (gel.dark_spots ? "dark" : "light") << " (" << ground << "); ";
  }
  for (const Spot& s : gelSpots()) {
    const int centre = screenAt(s.fx, s.fy);
    // Beside the spot, outside it, on the side towards the middle.
    const double off = 3.0 * s.radius / gel.width;
    const int beside = screenAt(s.fx + (s.fx < 0.5 ? off : -off), s.fy);
    const int contrast = gel.dark_spots ? beside - centre : centre - beside;
    if (contrast < 40) {
      ok = false;
      result << "spot at (" << s.fx << ", " << s.fy << "): " << centre << " at its centre, " << beside << " beside; ";
    }
  }
  if (ok) return result;
  return ::testing::AssertionFailure() << result.message() << "picture at " << box.x << "," << box.y << " " << box.width
                                       << " x " << box.height;
}

class Journeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_desktop->skip.empty()) GTEST_SKIP() << g_desktop->skip;
    ASSERT_EQ(g_desktop->closed, "") << "the build is not open to the account the program runs under (uid "
                                     << g_desktop->account.uid << "): make the folders on the way readable by all";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    name_ = info->name();
    home = std::make_unique<gvtest::FreshHome>(g_desktop->account, "journey");
    // The user has unticked "Start this wizard when the program launches":
    // the journeys that meet the new-experiment wizard choose it.
    if (!startsWithTheWizard(name_)) home->preferences("autostart wizard = 0\n");
    // What an earlier journey left on the screen is not this one's.
    ASSERT_TRUE(x().waitForNoWindow(".+", 10)) << "windows left on the screen: " << x().window(".+")->title;
  }

  void TearDown() override {
    if (program.running()) {
      keep("left_running");
      program.kill();
    }
    if (!HasFailure() || output().empty()) return;
    std::printf("what the program wrote:\n%s\n", output().c_str());
  }

  // Journeys whose name says so start as a user the new-experiment
  // wizard greets.
  static bool startsWithTheWizard(const std::string& name) { return name.find("Wizard") != std::string::npos; }

  gvtest::X11Driver& x() { return *g_desktop->x; }
  std::string display() const { return g_desktop->desktop->xvfb.display(); }
  std::string outputPath() const { return home->root() + "/program_output.txt"; }
  std::string output() const {
    std::ifstream in(outputPath());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The user's environment: the program gives fontconfig's configuration
  // back at its end, so its leak check needs no list of exceptions.
  std::vector<std::string> environment() const {
    std::vector<std::string> env = home->environment(display());
    env.insert(env.end(), moreEnvironment.begin(), moreEnvironment.end());
    return env;
  }
  // "NAME=VALUE" entries a journey adds to the user's environment before
  // start().
  std::vector<std::string> moreEnvironment;

  // Starts the program with the files named on its command line and waits
  // for its main window.
  ::testing::AssertionResult start(const std::vector<std::string>& args = {}) {
    std::string why;
    if (!program.start(programPath(), args, home->account(), environment(), outputPath(), &why))
      return ::testing::AssertionFailure() << why;
    menus = std::make_unique<gvtest::MenuDriver>(x(), program.pid());
    std::optional<ScreenWindow> main;
    bool ended = false;
    // A window of the program other than its splash, up for a while with
    // no main window, is an alert that stops the start.
    std::optional<std::chrono::steady_clock::time_point> alone;
    std::string stopper;
    gvtest::waitFor(
        [&] {
          ended = !program.running();
          if (ended || (main = x().window(kMainTitle, program.pid()))) return true;
          std::optional<ScreenWindow> other = x().window("(?!LogoClass$).+", program.pid());
          if (!other) {
            alone.reset();
            return false;
          }
          if (!alone) alone = std::chrono::steady_clock::now();
          stopper = other->title;
          return std::chrono::steady_clock::now() - *alone > std::chrono::duration<double>(kAlertSeconds);
        },
        kStartSeconds);
    if (!main) {
      keep("no_main_window");
      return ::testing::AssertionFailure()
             << "no main window titled \"Gelvara - 8.0.1\"; the program "
             << (ended ? "ended with " + gvtest::describeWaitStatus(program.waitExit(0)) : std::string("still runs"))
             << (stopper.empty() ? "" : " with the window \"" + stopper + "\" up") << "; it wrote: " << output()
             << "; its windows: " << titles();
    }
    return ::testing::AssertionSuccess();
  }

  // A later start of the program with files, as the same user: it hands
  // them to the running program and ends with status 0.
  ::testing::AssertionResult handOver(const std::vector<std::string>& files) {
    gvtest::UserProcess second;
    std::string why;
    if (!second.start(programPath(), files, home->account(), environment(), home->root() + "/second_start.txt", &why))
      return ::testing::AssertionFailure() << why;
    std::optional<int> status = second.waitExit(kStepSeconds);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the second start ended with " << gvtest::describeWaitStatus(status);
  }

  std::string titles() {
    std::string t;
    for (const ScreenWindow& w : x().windows(program.pid())) t += "\"" + w.title + "\" ";
    return t;
  }

  // Whether the bar along the bottom edge of the main window's client area
  // shows the text in that font. The window manager's frame may push that
  // edge below the screen; the bar then stands on the lowest row the screen
  // shows.
  bool barSays(const std::string& text, const plat::FontSpec& font) {
    const ScreenBox main = x().whereIs(mainWindow());
    if (main.empty()) return false;
    const int bottom = std::min(main.bottom(), kScreenHeight);
    const ScreenBox bar{main.x, bottom - kMessageBarRows, main.width, kMessageBarRows};
    return bool(gvtest::findDrawnText(x().screenshot(bar), bar, text, font));
  }
  // Whether the message line in that bar shows the text (in the line's
  // small serif font).
  bool messageLineSays(const std::string& text) { return barSays(text, gvtest::smallSerifFont()); }
  // Whether the mouse buttons' rows at the left of that bar name the
  // command (in their small sans serif).
  bool buttonRowSays(const std::string& text) { return barSays(text, gvtest::smallSansFont()); }

  ScreenWindow mainWindow() {
    std::optional<ScreenWindow> w = x().window(kMainTitle, program.pid());
    return w ? *w : ScreenWindow{};
  }

  // The window of that title, once it is there.
  std::optional<ScreenWindow> awaitWindow(const std::string& pattern, double seconds = kStepSeconds) {
    return x().waitForWindow(pattern, seconds, program.pid());
  }

  // Brings a window to the front as a user does, with a click on its title
  // bar, and waits until it is there and drawn.
  ::testing::AssertionResult front(const ScreenWindow& w) {
    ScreenBox at = x().whereIs(w);
    if (at.empty()) return ::testing::AssertionFailure() << "\"" << w.title << "\" is gone";
    // A part of its title bar that no window above it covers, else of its
    // client area.
    std::vector<ScreenWindow> all = x().windows(program.pid());
    auto above = std::find_if(all.begin(), all.end(), [&](const ScreenWindow& o) { return o.id == w.id; });
    auto covered = [&](int px, int py) {
      for (auto o = above; o != all.end(); ++o)
        if (o->id != w.id && ScreenBox{o->box.x, o->box.y - 2 * kTitleBarMiddle, o->box.width,
                                       o->box.height + 2 * kTitleBarMiddle}.contains(px, py))
          return true;
      return false;
    };
    std::vector<std::pair<int, int>> spots;
    constexpr int kStep = 6;
    // The title bar between the window menu's icon at its left and the
    // buttons at its right, which a click would work instead of raising.
    for (int px = at.x + kTitleIconRoom; px < at.right() - kTitleButtonsRoom; px += kStep)
      spots.push_back({px, at.y - kTitleBarMiddle});
    for (int py = at.bottom() - kStep; py > at.y; py -= kStep)
      for (int px = at.x + kStep; px < at.right() - kStep; px += kStep) spots.push_back({px, py});
    auto free = std::find_if(spots.begin(), spots.end(), [&](auto p) { return !covered(p.first, p.second); });
    if (free == spots.end()) {
      std::string stack;
      for (const ScreenWindow& o : all)
        stack += "\"" + o.title + "\" at " + std::to_string(o.box.x) + "," + std::to_string(o.box.y) + " " +
                 std::to_string(o.box.width) + "x" + std::to_string(o.box.height) + "; ";
      return ::testing::AssertionFailure() << "\"" << w.title << "\" is covered by others: " << stack;
    }
    x().click(free->first, free->second);
    if (!gvtest::waitFor([&] { return x().activeWindow() == w.id && topmost(w); }, kStepSeconds))
      return ::testing::AssertionFailure() << "\"" << w.title << "\" did not come to the front";
    x().settle(kDrawMs);
    return ::testing::AssertionSuccess();
  }
  // True when no other framed window of the program covers it.
  bool topmost(const ScreenWindow& w) {
    std::vector<ScreenWindow> all = x().windows(program.pid());
    std::erase_if(all, [](const ScreenWindow& o) { return o.popup; });
    return !all.empty() && all.back().id == w.id;
  }

  // Chooses a menu item as a user does, from the main window's menu bar.
  ::testing::AssertionResult choose(const std::vector<std::string>& path) {
    std::string why;
    if (menus->choose(mainWindow(), path, &why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
  }
  // Waits until the program has used next to no processor time for a
  // moment: the work a click started (a matching the click ended with, and
  // its redrawing) is over. A user waits for it too; clicks that arrive
  // while the work's progress runs are not the next step of a tool.
  bool awaitIdle(double seconds) { return gvtest::awaitProcessQuiet(program.pid(), seconds, kIdleTicks); }
  // The same once the program takes the menu bar again: work that shows
  // its progress holds the menus until it ends, and a slow build may
  // still be at it when the user reaches for the next command.
  ::testing::AssertionResult chooseWhenFree(const std::vector<std::string>& path, double seconds) {
    ::testing::AssertionResult chosen = ::testing::AssertionFailure();
    gvtest::waitFor(
        [&] {
          chosen = choose(path);
          if (!chosen) menus->closeAll();
          return bool(chosen);
        },
        seconds);
    return chosen;
  }

  // A command that works on an image, chosen from the menu bar: the menu
  // gives it to the left mouse button, and a click on the gel's picture
  // runs it there, as the program asks a user to do.
  ::testing::AssertionResult useOnImage(const std::vector<std::string>& path, const ScreenWindow& w) {
    ::testing::AssertionResult chosen = choose(path);
    if (!chosen) return chosen;
    const ScreenBox at = x().whereIs(w);
    const ScreenBox picture = pictureBox(x().windowPixels(w));
    if (at.empty() || picture.empty()) return ::testing::AssertionFailure() << "no picture in \"" << w.title << "\"";
    x().click(at.x + picture.centreX(), at.y + picture.centreY());
    return ::testing::AssertionSuccess();
  }

  // View > Toolbar > "Volume Tools": the guide opens as a row of icons; its
  // mode button, in the bottom right-hand corner of its client area, shows
  // it as a list of buttons with the commands' names, "Volume Rect Tool"
  // among them. The shots of both are kept.
  ::testing::AssertionResult openVolumeGuideList() {
    if (!choose({"View", "Toolbar", "Volume Tools"}))
      return ::testing::AssertionFailure() << "no View > Toolbar > Volume Tools";
    if (!(volumeGuide = awaitWindow("Volume Tools"))) return ::testing::AssertionFailure() << "no guide; windows: " << titles();
    x().settle(kDrawMs);
    keep("guide");
    constexpr int kModeButtonInset = 15;
    ::testing::AssertionResult fronted = front(*volumeGuide);
    if (!fronted) return fronted;
    const ScreenBox g = x().whereIs(*volumeGuide);
    x().click(g.right() - kModeButtonInset, g.bottom() - kModeButtonInset);
    const bool listed = gvtest::waitFor([&] { return bool(volumeGuideButton("Volume Rect Tool")); }, kStepSeconds);
    keep("guide_list");
    if (!listed) return ::testing::AssertionFailure() << "the guide's list shows no \"Volume Rect Tool\"";
    return ::testing::AssertionSuccess();
  }
  // A button of the guide's list by its name in the frame font, dark (a
  // button that cannot be used yet shows it grey). The guide's window is
  // made anew for each mode: it is looked up again.
  static constexpr int kEnabledInk = 100;
  std::optional<ScreenBox> volumeGuideButton(const std::string& name) {
    if (!(volumeGuide = x().window("Volume Tools", program.pid()))) return std::nullopt;
    std::optional<gvtest::FoundLabel> b =
        gvtest::findFrameLabel(x().windowPixels(*volumeGuide), x().whereIs(*volumeGuide), name);
    if (!b || b->ink > kEnabledInk) return std::nullopt;
    return b->box;
  }
  // A button whose name fills it to the edges, leaving no plain ground round
  // it, found as the rows below one found by its name, a row being as far as
  // "Volume Circle Tool" is below "Volume Rect Tool"; dark ink in it says it
  // can be used.
  std::optional<ScreenBox> volumeGuideRowBelow(const std::string& name, int rows) {
    const std::optional<ScreenBox> rect = volumeGuideButton("Volume Rect Tool"),
                                   circle = volumeGuideButton("Volume Circle Tool"), named = volumeGuideButton(name);
    if (!rect || !circle || !named) return std::nullopt;
    ScreenBox b = *named;
    b.y += rows * (circle->y - rect->y);
    const plat::Surface s = x().screenshot(b);
    int darkest = 255;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) darkest = std::min(darkest, greyOf(s.rawPixel(x, y)));
    if (darkest > kEnabledInk) return std::nullopt;
    return b;
  }
  // A guide's button puts its command on the first mouse button, which the
  // bar then names; the button is found by its name unless `where` finds it.
  ::testing::AssertionResult useVolumeGuideButton(const std::string& name,
                                                  const std::function<std::optional<ScreenBox>()>& where = {}) {
    if (!volumeGuide || !front(*volumeGuide)) return ::testing::AssertionFailure() << "the guide did not come to the front";
    std::optional<ScreenBox> b;
    if (!gvtest::waitFor([&] { return bool(b = where ? where() : volumeGuideButton(name)); }, kStepSeconds))
      return ::testing::AssertionFailure() << "no button \"" << name << "\" in the guide";
    x().click(b->centreX(), b->centreY());
    if (!gvtest::waitFor([&] { return buttonRowSays(name); }, kStepSeconds))
      return ::testing::AssertionFailure() << "the first mouse button's row does not name \"" << name << "\"";
    return ::testing::AssertionSuccess();
  }
  std::optional<ScreenWindow> volumeGuide;

  // Empties the text field that has the keyboard: the caret to its end,
  // then every character taken back.
  void clearField() {
    constexpr int kLongestField = 120;
    x().key("End");
    for (int i = 0; i < kLongestField; ++i) x().key("BackSpace");
  }
  // The text fields of a dialog, top to bottom and left to right: the white
  // boxes of a field's height (the dialog's face is grey, a histogram or a
  // list is taller, a check box smaller).
  std::vector<ScreenBox> textFields(const ScreenWindow& dialog) {
    constexpr int kMinHeight = 12, kMaxHeight = 26, kMinWidth = 30, kMaxWidth = 400;
    constexpr int kWhite = 250;
    const plat::Surface s = x().windowPixels(dialog);
    auto white = [&](int px, int py) { return greyOf(s.rawPixel(px, py)) >= kWhite; };
    std::vector<ScreenBox> found;
    auto inside = [&](int px, int py) {
      return std::any_of(found.begin(), found.end(), [&](const ScreenBox& b) {
        return ScreenBox{b.x - 1, b.y - 1, b.width + 2, b.height + 2}.contains(px, py);
      });
    };
    std::vector<bool> seen(size_t(s.width()) * s.height(), false);
    for (int py = 1; py < s.height(); ++py)
      for (int px = 1; px < s.width(); ++px) {
        if (seen[size_t(py) * s.width() + px] || !white(px, py) || white(px - 1, py) || white(px, py - 1) || inside(px, py))
          continue;
        int w = 0;
        while (px + w < s.width() && white(px + w, py)) ++w;
        int h = 0;
        while (py + h < s.height() && white(px, py + h) && white(px + w - 1, py + h)) ++h;
        for (int k = 0; k < w; ++k) seen[size_t(py) * s.width() + px + k] = true;
        if (h >= kMinHeight && h <= kMaxHeight && w >= kMinWidth && w <= kMaxWidth) found.push_back({px, py, w, h});
      }
    const ScreenBox at = x().whereIs(dialog);
    for (ScreenBox& b : found) b.x += at.x, b.y += at.y;
    return found;
  }
  // Types a value into a text field of a dialog, in place of what it held;
  // false when the field never showed a change. A dialog takes keys only
  // once its run has started, which may be a while after it is drawn (a
  // sanitized build): the typing is tried again until the field shows it.
  bool typeInto(const ScreenBox& field, const std::string& value) {
    const plat::Surface was = x().screenshot(field);
    return gvtest::waitFor(
        [&] {
          x().click(field.centreX(), field.centreY());
          x().settle();
          clearField();
          x().type(value);
          x().settle(kDrawMs);
          return !gvtest::samePixels(x().screenshot(field), was);
        },
        kStepSeconds, kDrawMs);
  }
  // Presses a key in a dialog or alert until it has gone (a key sent before
  // its run started is lost); false when it stayed.
  bool keyUntilGone(const ScreenWindow& dialog, const std::string& key) {
    constexpr double kKeyWait = 2 * kSlowdown;
    return gvtest::waitFor(
        [&] {
          if (x().whereIs(dialog).empty()) return true;
          x().key(key);
          return gvtest::waitFor([&] { return x().whereIs(dialog).empty(); }, kKeyWait);
        },
        kStepSeconds, 0);
  }
  // A command the program answers with an alert where the user waits for
  // its work (a dialog of its own, a changed picture): "... is not
  // available", "... is not part of this build of the program". A failure
  // naming the shot of the alert when one came.
  ::testing::AssertionResult noAlert(const std::vector<unsigned long>& before, const std::string& what) {
    constexpr double kAlertWait = 2;
    std::optional<ScreenWindow> alert;
    gvtest::waitFor(
        [&] {
          for (const ScreenWindow& o : x().windows(program.pid()))
            if (!o.popup && o.title == "Gelvara" && std::find(before.begin(), before.end(), o.id) == before.end()) alert = o;
          return bool(alert);
        },
        kAlertWait);
    if (!alert) return ::testing::AssertionSuccess();
    x().settle(kDrawMs);
    keep("alert");
    return ::testing::AssertionFailure() << what << " was answered by an alert (its screenshot: journey_" << name_
                                         << "_" << (shots_ < 10 ? "0" : "") << shots_ << "_alert.png)";
  }

  // Edit > Image > Invert Data... on the gel of a window, its question
  // answered Yes (the default).
  ::testing::AssertionResult invertData(const ScreenWindow& w) {
    constexpr double kQuestionSeconds = 5 * kSlowdown;
    const std::vector<unsigned long> before = windowIds();
    ::testing::AssertionResult used = useOnImage({"Edit", "Image", "Invert Data..."}, w);
    if (!used) return used;
    std::optional<ScreenWindow> q = newWindow(before, kQuestionSeconds);
    if (!q) return ::testing::AssertionFailure() << "Invert Data... asked nothing";
    keep("invert_question");
    if (!keyUntilGone(*q, "Return")) return ::testing::AssertionFailure() << "the question stayed";
    return ::testing::AssertionSuccess();
  }

  // The messages the program stops at until it is idle with none up: a
  // window titled "Gelvara" that stays while the program does nothing
  // waits for the user (a progress window goes with its work), and each is
  // answered with Return (its OK), its shot kept as the step. How many came,
  // or -1 when one stayed or the program stayed busy.
  int answerMessages(const std::string& step, double seconds) {
    int answered = 0;
    for (;;) {
      if (!awaitIdle(seconds)) return -1;
      std::optional<ScreenWindow> message;
      for (const ScreenWindow& o : x().windows(program.pid()))
        if (!o.popup && o.title == "Gelvara") message = o;
      if (!message) return answered;
      keep(step);
      if (!keyUntilGone(*message, "Return")) return -1;
      ++answered;
    }
  }
  // The window of that title once it is there, the messages on the way
  // answered as above.
  std::optional<ScreenWindow> awaitWindowPastMessages(const std::string& pattern, const std::string& step,
                                                      double seconds) {
    std::optional<ScreenWindow> w;
    gvtest::waitFor(
        [&] {
          if ((w = x().window(pattern, program.pid()))) return true;
          answerMessages(step, kStepSeconds);
          return bool(w = x().window(pattern, program.pid()));
        },
        seconds, 0);
    if (w) x().settle(kDrawMs);
    return w;
  }

  // The screen as it is now, kept as journey_<name>_<NN>_<step>.png.
  plat::Surface keep(const std::string& step) {
    plat::Surface s = x().screenshot();
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++shots_);
    std::string png = gvtest::testOutputPath("journey_" + name_ + "_" + number + "_" + step + ".png");
    plat::writePng(png, s);
    std::printf("screenshot: %s\n", png.c_str());
    return s;
  }

  // Ends the program with File > Exit; its wait status.
  std::optional<int> exitByMenu() {
    EXPECT_TRUE(choose({"File", "Exit"}));
    return program.waitExit(kExitSeconds);
  }

  // Ends the program with Ctrl+Q from the main window, answering the
  // question about keeping unsaved images with `button`; its wait status.
  std::optional<int> quit(const std::string& button = "No") {
    ScreenWindow main = mainWindow();
    std::string why;
    if (!menus->choose(main, {"File", "Exit"}, &why)) {
      ADD_FAILURE() << why;
      return program.waitExit(0);
    }
    // A question about unsaved images comes as an alert titled "Gelvara".
    std::optional<int> status;
    gvtest::waitFor(
        [&] {
          if ((status = program.waitExit(0))) return true;
          if (std::optional<ScreenWindow> q = x().window("Gelvara", program.pid())) {
            keep("exit_question");
            answer(*q, button);
          }
          return false;
        },
        kExitSeconds, 200);
    return status;
  }

  // Starts the program with a gel of the user's named on its command line;
  // the gel's window once it is drawn.
  std::optional<ScreenWindow> startWithGel(const GelSpec& gel, const std::string& file = "gel16.tif") {
    return startWithGelFile(file, gel.tiff());
  }
  // The same with the bytes of the gel's file, given to the user as `file`
  // (a path in the home).
  std::optional<ScreenWindow> startWithGelFile(const std::string& file, const std::string& bytes) {
    ::testing::AssertionResult started = start({home->give(file, bytes)});
    if (!started) {
      ADD_FAILURE() << started.message();
      return std::nullopt;
    }
    const std::string name = std::filesystem::path(file).stem().string();
    std::optional<ScreenWindow> w = awaitWindow(name + " \\(Raw 2-D Image, New\\)");
    if (!w) ADD_FAILURE() << "no window for " << name << "; windows: " << titles();
    else x().settle(kDrawMs);
    return w;
  }

  // A gel started as startWithGel starts it and brought to the front, with
  // what its window shows before any tool: its pixels, where the picture
  // lies in them and where the window is on the screen.
  struct ShownGel {
    ScreenWindow window;
    plat::Surface plain;
    ScreenBox picture, at;
  };
  std::optional<ShownGel> showGel(const GelSpec& gel) { return showGelFile("gel16.tif", gel.tiff()); }
  std::optional<ShownGel> showGelFile(const std::string& file, const std::string& bytes) {
    std::optional<ScreenWindow> w = startWithGelFile(file, bytes);
    if (!w) return std::nullopt;
    ::testing::AssertionResult fronted = front(*w);
    if (!fronted) {
      ADD_FAILURE() << fronted.message();
      return std::nullopt;
    }
    ShownGel shown{*w, x().windowPixels(*w), {}, x().whereIs(*w)};
    shown.picture = pictureBox(shown.plain);
    constexpr int kLeastPicture = 100;
    if (shown.picture.width <= kLeastPicture) {
      ADD_FAILURE() << "no picture in the gel's window";
      return std::nullopt;
    }
    return shown;
  }

  // The ids of the program's windows now, to tell a new one by.
  std::vector<unsigned long> windowIds() {
    std::vector<unsigned long> ids;
    for (const ScreenWindow& w : x().windows(program.pid())) ids.push_back(w.id);
    return ids;
  }
  // Whether a window of the program came since `before` was taken, as a
  // command's window does: no popup, and not the Quick Guide, the start's
  // own, which a loaded machine may show only after the next command was
  // chosen.
  static bool cameAfter(const ScreenWindow& w, const std::vector<unsigned long>& before) {
    return !w.popup && w.title != kQuickGuideTitle && std::find(before.begin(), before.end(), w.id) == before.end();
  }
  // A window of the program that was not there before (a dialog), once it
  // is up and drawn.
  std::optional<ScreenWindow> newWindow(const std::vector<unsigned long>& before, double seconds = kStepSeconds) {
    std::optional<ScreenWindow> found;
    gvtest::waitFor(
        [&] {
          for (const ScreenWindow& w : x().windows(program.pid()))
            if (cameAfter(w, before)) found = w;
          return bool(found);
        },
        seconds);
    if (found) x().settle(kDrawMs);
    return found;
  }
  // Waits for a file the program writes: there, and no longer growing.
  bool fileWritten(const std::string& path, double seconds = kStepSeconds) {
    std::error_code e;
    std::uintmax_t last = 0;
    return gvtest::waitFor(
        [&] {
          std::uintmax_t now = std::filesystem::file_size(path, e);
          if (e || now == 0) return false;
          bool steady = now == last;
          last = now;
          return steady;
        },
        seconds, 250);
  }

  // A print dialog up: Return prints to its printer, the PDF file printer
  // of the journeys, which asks where its file goes (a path typed); the
  // PDF once it is written.
  ::testing::AssertionResult printToPdf(const std::string& pdf) {
    const std::vector<unsigned long> before = windowIds();
    x().key("Return");
    if (std::optional<ScreenWindow> f = newWindow(before, 5 * kSlowdown)) {
      keep("pdf_file_dialog");
      clearField();
      x().type(pdf);
      if (!keyUntilGone(*f, "Return")) return ::testing::AssertionFailure() << "the PDF printer's file dialog stayed";
    }
    if (!fileWritten(pdf)) return ::testing::AssertionFailure() << "no PDF at " << pdf << "; windows: " << titles();
    keep("printed");
    return ::testing::AssertionSuccess();
  }

  // The report viewer of that title (a pattern) in front, its tool button
  // of that guide text pressed: the window it opens. The buttons show icons
  // alone; the pointer over one puts its guide text on the main window's
  // message line. They stand in the row of its "Page" label, under the
  // report's page.
  std::optional<ScreenWindow> pressReportViewerButton(const std::string& viewer_title, const std::string& tip) {
    std::optional<ScreenWindow> viewer = x().window(viewer_title, program.pid());
    if (!viewer) {
      ADD_FAILURE() << "no viewer \"" << viewer_title << "\"; windows: " << titles();
      return std::nullopt;
    }
    if (::testing::AssertionResult fronted = front(*viewer); !fronted) {
      ADD_FAILURE() << fronted.message();
      return std::nullopt;
    }
    const ScreenBox v = x().whereIs(*viewer);
    std::optional<gvtest::FoundLabel> page;
    gvtest::waitFor([&] { return bool(page = gvtest::findFrameLabel(x().windowPixels(*viewer), v, "Page")); },
                    kStepSeconds);
    if (!page) {
      ADD_FAILURE() << "the viewer \"" << viewer_title << "\" shows no \"Page\"";
      return std::nullopt;
    }
    std::optional<std::pair<int, int>> button;
    constexpr int kHoverStep = 10;
    for (int px = v.x + kHoverStep / 2; px < v.right() && !button; px += kHoverStep) {
      x().moveTo(px, page->box.centreY());
      x().settle();
      if (messageLineSays(tip)) button = std::pair{px, page->box.centreY()};
    }
    if (!button) {
      keep("no_viewer_button");
      ADD_FAILURE() << "no button of the viewer \"" << viewer_title << "\" says \"" << tip << "\"";
      return std::nullopt;
    }
    const std::vector<unsigned long> before = windowIds();
    x().click(button->first, button->second);
    std::optional<ScreenWindow> opened = newWindow(before);
    if (!opened) ADD_FAILURE() << "\"" << tip << "\" opened no window; windows: " << titles();
    return opened;
  }

  // Presses the button of that label in a dialog or alert (a label after
  // the button's icon when told). A loaded machine may draw a page a while
  // after its tab was clicked, or a dialog after it came up.
  bool answer(const ScreenWindow& dialog, const std::string& button, bool after_icon = false) {
    constexpr double kDrawnSeconds = 5 * kSlowdown;
    std::optional<gvtest::FoundLabel> b;
    gvtest::waitFor(
        [&] { return bool(b = gvtest::findFrameLabel(x().windowPixels(dialog), x().whereIs(dialog), button, after_icon)); },
        kDrawnSeconds);
    if (!b) return false;
    x().click(b->box.centreX(), b->box.centreY());
    return true;
  }
  // The wheel turned over a panel taller than the screen, as a user does,
  // until its foot is in its window: at the panel's left margin, where no
  // control of its own takes the wheel.
  void scrollToFoot(const ScreenWindow& panel) {
    ScreenBox box = x().whereIs(panel);
    for (int i = 0; i < kWheelNotchesToFoot; ++i) x().click(box.x + kPanelMarginX, box.centreY(), kWheelTowardsUser);
    x().settle(kDrawMs);
  }
  // The button clicked until its dialog is gone: on a loaded machine a
  // click that comes while the dialog's window is still settling is lost,
  // as a key is (keyUntilGone).
  bool answerUntilGone(const ScreenWindow& dialog, const std::string& button, bool after_icon = false) {
    return clickUntilGone(dialog, [&]() -> std::optional<ScreenBox> {
      std::optional<gvtest::FoundLabel> b =
          gvtest::findFrameLabel(x().windowPixels(dialog), x().whereIs(dialog), button, after_icon);
      if (!b) return std::nullopt;
      return b->box;
    });
  }
  // The same with the button found by `where` (a box on the screen, or
  // none yet).
  template <class Where>
  bool clickUntilGone(const ScreenWindow& dialog, const Where& where) {
    constexpr double kClickWait = 2 * kSlowdown;
    return gvtest::waitFor(
        [&] {
          if (x().whereIs(dialog).empty()) return true;
          const std::optional<ScreenBox> b = where();
          if (!b) return false;
          x().click(b->centreX(), b->centreY());
          return gvtest::waitFor([&] { return x().whereIs(dialog).empty(); }, kClickWait);
        },
        kStepSeconds, 0);
  }

  // The question of the program that came after the windows `before`,
  // once it is up, answered with its default button (Return, again while a
  // key before its run started is lost); false when none came. Its shot is
  // kept as the step.
  bool confirm(const std::vector<unsigned long>& before, const std::string& step, double seconds) {
    std::optional<ScreenWindow> alert;
    gvtest::waitFor(
        [&] {
          for (const ScreenWindow& o : x().windows(program.pid()))
            if (o.title == "Gelvara" && std::find(before.begin(), before.end(), o.id) == before.end()) alert = o;
          return bool(alert);
        },
        seconds);
    if (!alert) return false;
    x().settle(kDrawMs);
    keep(step);
    return keyUntilGone(*alert, "Return");
  }
  // The list of a page of a panel: the tall white box across its middle,
  // its rows a fixed height apart from its top; found while no row is
  // chosen. Its top left corner in the panel's client pixels.
  static constexpr int kRowHeight = 22, kFirstRowMiddle = 10, kNameRoom = 80, kListHeight = 50;
  std::optional<std::pair<int, int>> listOrigin(const ScreenWindow& panel) {
    const plat::Surface s = x().windowPixels(panel);
    // The middle of the panel, else further right where the rows' sizes
    // (shown for members with scans) leave no text.
    int column = 0, top = -1;
    for (const int at : {s.width() / 2, s.width() * 3 / 4}) {
      column = at;
      for (int y = 0, run = 0; y < s.height() && top < 0; ++y) {
        run = greyOf(s.rawPixel(column, y)) == 255 ? run + 1 : 0;
        if (run == kListHeight) top = y - kListHeight + 1;
      }
      if (top >= 0) break;
    }
    if (top < 0) return std::nullopt;
    int left = column;
    while (left > 0 && greyOf(s.rawPixel(left - 1, top + 1)) == 255) --left;
    return std::pair{left, top};
  }
  // A row of such a list chosen with a click on its name (the rows of the
  // Members page are kRowHeight apart, those of the Groups page less).
  void pick(const ScreenWindow& panel, const std::pair<int, int>& list, int row, int row_height = kRowHeight) {
    const ScreenBox at = x().whereIs(panel);
    x().click(at.x + list.first + kNameRoom, at.y + list.second + kFirstRowMiddle + row * row_height);
    x().settle(kDrawMs);
  }

  // The experiment of a master and four members, saved, and the two scans
  // beside it, given to the user; the program started, the experiment
  // opened from File > Open, Edit > Configure Experiment... on its window,
  // its Members tab; the scanned gels added, gel05 and gel06 unless told
  // others (the first add asks to copy the shared members), gel02 marked
  // for re-detection and gel03 made the master, each unless told not to.
  struct EditedExperiment {
    // Made with the members' scans and matches (the maker's "matched"),
    // and the scans added, as asked before the edit.
    bool matched = false;
    std::vector<std::string> scans{"gel05", "gel06"};
    std::unique_ptr<TempDir> work;
    std::string lab, experiment, saved;
    std::optional<ScreenWindow> window, panel;
  };
  void editToTheMaster(EditedExperiment& e, bool redetect = true, bool master = true);
  // The experiment maker's experiment (`make lab MODE`, MODE empty for the
  // plain one), and its bare scans when asked, made in the user's folder
  // "lab" and every file of it the user's; what the maker printed goes to
  // made_text.
  ::testing::AssertionResult giveMadeExperiment(const std::string& mode, const std::string& made_text,
                                                bool scans = false);
  // File > Open... with the experiment's path typed; its window once drawn.
  std::optional<ScreenWindow> openExperiment(const std::string& path);
  // On the panel's Groups tab, the members of the rows put into groups of
  // the names given, each through Group and its question.
  void groupRows(const ScreenWindow& panel, const std::vector<std::pair<int, std::string>>& groups);
  // Apply with the parameters of the gels to detect from the Spot
  // Detection Wizard, its set named; the panel closes and the program is
  // idle again.
  void applyWithANewSet(const ScreenWindow& panel, const std::string& set_name);
  // File > Save with the experiment's window in front; the file changed.
  void saveEdited(const EditedExperiment& e);
  // In the tool of "Create Annotation from Set": "Create category...", and
  // in the "Add Category" editor the name typed and Done; the editor gone.
  // A row chosen from the list that the pick button beside a panel's text
  // field opens: the row is clicked until the list has gone. A window
  // manager may still be placing the list when its rows are drawn, and a
  // click then lands where the row no longer is.
  ::testing::AssertionResult chooseFromFieldList(const ScreenWindow& panel, int field, const std::string& row) {
    const std::vector<ScreenBox> fields = textFields(panel);
    if (int(fields.size()) <= field) return ::testing::AssertionFailure() << "no field " << field << " in the panel";
    const std::vector<unsigned long> before = windowIds();
    x().click(fields[std::size_t(field)].right() + kPickButtonOffset, fields[std::size_t(field)].centreY());
    std::optional<ScreenWindow> list;
    std::optional<gvtest::FoundLabel> choice;
    auto findRow = [&] {
      for (const ScreenWindow& o : x().windows(program.pid()))
        if (std::find(before.begin(), before.end(), o.id) == before.end())
          // A row of the list starts at its edge.
          if ((choice = gvtest::findFrameLabel(x().windowPixels(o), x().whereIs(o), row, true))) {
            list = o;
            return true;
          }
      return false;
    };
    gvtest::waitFor(findRow, kStepSeconds);
    if (!choice) return ::testing::AssertionFailure() << "no row \"" << row << "\" to choose; windows: " << titles();
    keep("choices");
    constexpr double kListGoneSeconds = 2 * kSlowdown;
    auto listGone = [&] { return x().whereIs(*list).empty(); };
    const bool gone = gvtest::waitFor(
        [&] {
          if (listGone()) return true;
          if (findRow()) {
            x().click(choice->box.centreX(), choice->box.centreY());
            gvtest::waitFor(listGone, kListGoneSeconds);
          }
          return listGone();
        },
        kStepSeconds);
    if (!gone) return ::testing::AssertionFailure() << "the list stayed up after \"" << row << "\"; windows: " << titles();
    x().settle(kDrawMs);
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult createCategoryInTool(const ScreenWindow& tool, const std::string& name) {
    // The button is as wide as its label, in the panel's font; the tool
    // lays itself out again once a set is picked, and a loaded machine may
    // show the new layout a while after the pick.
    std::optional<ScreenBox> create;
    gvtest::waitFor(
        [&] {
          create = gvtest::findDrawnText(x().windowPixels(tool), x().whereIs(tool), "Create category...",
                                         gvtest::panelSansFont(), true);
          return create.has_value();
        },
        kStepSeconds);
    if (!create) return ::testing::AssertionFailure() << "no Create category...";
    x().click(create->centreX(), create->centreY());
    std::optional<ScreenWindow> editor = awaitWindow("Add Category");
    if (!editor) return ::testing::AssertionFailure() << "no category editor; windows: " << titles();
    x().settle(kDrawMs);
    const std::vector<ScreenBox> fields = textFields(*editor);
    if (fields.empty()) return ::testing::AssertionFailure() << "no name field in the editor";
    if (!typeInto(fields.front(), name)) return ::testing::AssertionFailure() << "the name field took no keys";
    keep("category_named");
    if (!answerUntilGone(*editor, "Done")) return ::testing::AssertionFailure() << "Done left the editor up";
    x().settle(kDrawMs);
    keep("category_made");
    return ::testing::AssertionSuccess();
  }

  // The spot cutter model chosen on the cutter's workstation, as Edit >
  // Preferences... > Spot Cutter leaves it before the restart it asks for:
  // the cutters' settings file in the installation's shared parameter
  // folder (the product's folder in the system's data folder), which the
  // program reads once at its start; the Excise menu shows for models 1 to
  // 5. The file and its folder are the user's: settings files are opened
  // for update even to be read, so one the user may only read is read as no
  // file at all (no cutter, no Excise menu), and a run saves the cutter's
  // settings there, replacing the file. Call before start(); its full path.
  std::string chooseCutterModel(int model) const {
    const std::filesystem::path folder = std::filesystem::path(home->root()) / "share" / "The Larimont Vizezi" / "install.prm";
    std::filesystem::create_directories(folder);
    for (std::filesystem::path p = folder; p != std::filesystem::path(home->root()); p = p.parent_path())
      std::filesystem::permissions(p, std::filesystem::perms(0755));
    const std::filesystem::path file = folder / "SC_CalibSettings.prm";
    std::ofstream(file) << "[Miscellaneous]\nkMiscCutterModel = " << model << "\n";
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    for (const std::filesystem::path& p : {folder, file})
      if (::chown(p.c_str(), home->account().uid, home->account().gid) != 0)
        ADD_FAILURE() << "the cutter settings cannot be given to the user: " << std::strerror(errno);
    return file.string();
  }

  // An analysis set cut on the first cutter model, its robot on the line of
  // a KrelRobotProcess (the line the user's).
  // The machine's cutter: the first model, the robot's line, the camera's
  // stand-in library and the calibration its setup left; the cutter's
  // waits shortened, with room left for the camera's exposure in a slow
  // (sanitized) build. Call before start(); the settings file's path.
  std::string asetExcisionCutter(const gvtest::KrelRobotProcess& robot, const std::string& work_folder);
  // The settings the program left, their robot line moved to another
  // robot's (one started anew, on a new pseudo-terminal).
  ::testing::AssertionResult asetExcisionMoveRobotLine(const std::string& settings, const std::string& from,
                                                       const gvtest::KrelRobotProcess& robot);
  // A button (the panels' sans serif) clicked once it shows; anywhere in
  // the window, or on the row of a label (the medium serif), right of it.
  bool asetExcisionPress(const ScreenWindow& w, const std::string& label);
  bool asetExcisionPressRightOf(const ScreenWindow& w, const std::string& label, const std::string& button);
  // The excisable experiment made in the user's lab (the maker's words in
  // the work folder), the program started and the experiment opened, and
  // its set taken through the wizard to the cut list tool.
  std::optional<ScreenWindow> asetExcisionOpenTheTool(const std::string& work_folder);
  // Excise > "Analysis Set Excision..." and, in its wizard, the set of the
  // excisable experiment chosen from the list that opens at its name.
  std::optional<ScreenWindow> asetExcisionWizardOnTheSet(const std::string& step);
  // The wizard's pages walked with their defaults to Finish, the first gel
  // taken on the page of gels, and the run's plates as offered: the cut
  // list tool, awaited as long as the cutter takes to be reached.
  std::optional<ScreenWindow> asetExcisionFinishToTheTool(const ScreenWindow& wizard,
                                                          double tool_seconds = 2 * kStepSeconds);
  // "Go" in the cut list tool and the run answered as the user at the
  // cutter answers it, window by window, until done() holds: each gel
  // placed and imaged, its alignment taken as it lies, each plate the
  // robot asks for put on the stage or loaded. The run's next window and
  // the stage's image are awaited as long as the cutter takes to answer.
  // The titles of the windows answered.
  std::vector<std::string> asetExcisionAnswerRun(const ScreenWindow& tool, const std::function<bool()>& done,
                                                 double cutter_seconds = kStepSeconds);
  // The places the robot's file keeps, in plotter units, in order.
  static std::vector<std::pair<long, long>> asetExcisionDeposits(const std::string& file);
  // The cells of the set's cut list as its ".cut" file keeps them.
  struct AsetCutCell {
    int ssp = 0, gel = 0, plate = 0, well = 0, cuts = 0;
    std::string status;
  };
  std::vector<AsetCutCell> asetExcisionCells(const std::string& lab, const std::string& out);

  // Whether a panel's window shows the text, as one of its labels (the
  // panels' serif) or its prompts and buttons (their sans serif), within
  // the seconds a loaded machine may take to draw it.
  bool panelSays(const ScreenWindow& panel, const std::string& text, double seconds = kStepSeconds) {
    return gvtest::waitFor(
        [&] {
          const plat::Surface shot = x().windowPixels(panel);
          const ScreenBox at = x().whereIs(panel);
          return gvtest::findDrawnText(shot, at, text, gvtest::mediumSerifFont(), true) ||
                 gvtest::findDrawnText(shot, at, text, gvtest::panelSansFont(), true);
        },
        seconds);
  }

  // Clicks a text a panel draws in its sans serif (a tab, a check box's or
  // a radio button's label); false when it never showed.
  bool clickPanelText(const ScreenWindow& panel, const std::string& text) {
    std::optional<ScreenBox> b;
    gvtest::waitFor(
        [&] {
          return bool(b = gvtest::findDrawnText(x().windowPixels(panel), x().whereIs(panel), text,
                                                gvtest::panelSansFont(), true));
        },
        kStepSeconds);
    if (b) x().click(b->centreX(), b->centreY());
    return b.has_value();
  }

  // Presses a button of a dialog once it can be used: its label drawn dark
  // (a button a page has not enabled yet shows it grey).
  bool pressEnabled(const ScreenWindow& dialog, const std::string& button) {
    std::optional<gvtest::FoundLabel> b;
    gvtest::waitFor(
        [&] {
          b = gvtest::findFrameLabel(x().windowPixels(dialog), x().whereIs(dialog), button);
          return b && b->ink <= kEnabledInk;
        },
        kStepSeconds);
    if (!b || b->ink > kEnabledInk) return false;
    x().click(b->box.centreX(), b->box.centreY());
    return true;
  }

  // The second cutter model on its HID line: the simulator as a device
  // process of its own, serving the tree under `hid` (the program's
  // GELVARA_HID_ROOT), which the account the program runs under may enter,
  // with the camera of that serial number remembered in its setup block
  // when one is given; null, with a failure added, when it never listened.
  std::unique_ptr<RunningChild> startVeyraCutter(const std::string& hid, const std::string& cameraSerial = "") {
    std::filesystem::create_directories(hid);
    std::filesystem::permissions(hid, std::filesystem::perms(0755));
    auto device = std::make_unique<RunningChild>([&] {
      char* argv[] = {const_cast<char*>(GELVARA_VEYRA_DEVICE), const_cast<char*>(hid.c_str()),
                      cameraSerial.empty() ? nullptr : const_cast<char*>(cameraSerial.c_str()), nullptr};
      char* envp[] = {nullptr};
      ::execve(GELVARA_VEYRA_DEVICE, argv, envp);
      return 127;
    });
    if (!device->started() ||
        !gvtest::waitFor([&] { return std::filesystem::exists(hid + "/listening"); }, kStepSeconds)) {
      ADD_FAILURE() << "the simulated cutter never listened at " << hid;
      return nullptr;
    }
    return device;
  }

  // The window a service command brings once the connection's progress has
  // gone: a panel (some are titled "Gelvara" too) with the button that
  // closes it, or an alert with its OK.
  std::optional<ScreenWindow> awaitServiceWindow(const std::vector<unsigned long>& before,
                                                 double seconds = 2 * kStepSeconds) {
    std::optional<ScreenWindow> found;
    gvtest::waitFor(
        [&] {
          for (const ScreenWindow& w : x().windows(program.pid())) {
            if (!cameAfter(w, before)) continue;
            const plat::Surface shot = x().windowPixels(w);
            const ScreenBox at = x().whereIs(w);
            if (w.title != "Gelvara" || gvtest::findFrameLabel(shot, at, "OK", true) ||
                gvtest::findFrameLabel(shot, at, "Done", true) || gvtest::findFrameLabel(shot, at, "Close", true))
              found = w;
          }
          return bool(found);
        },
        seconds);
    if (found) x().settle(kDrawMs);
    return found;
  }
  // Whether an alert's message shows the text, in any of the fonts an
  // alert draws its lines in.
  bool alertSays(const ScreenWindow& alert, const std::string& text) {
    const plat::Surface shot = x().windowPixels(alert);
    const ScreenBox at = x().whereIs(alert);
    for (const plat::FontSpec& font : {gvtest::mediumSansFont(), gvtest::smallSansFont(), gvtest::panelSansFont()})
      if (gvtest::findDrawnText(shot, at, text, font)) return true;
    return bool(gvtest::findFrameLabel(shot, at, text));
  }
  // The service panels' rows of a label (the panels' serif) and its field:
  // the white input box on the label's right, or whether the text shows
  // there (an input's or a read-only field's, both in the panels' sans
  // serif).
  // The field right of a label, once the panel shows both (a panel just
  // opened may still be drawing them).
  std::optional<ScreenBox> serviceFieldRightOf(const ScreenWindow& panel, const std::string& label) {
    std::optional<ScreenBox> nearest;
    gvtest::waitFor(
        [&] {
          const std::optional<ScreenBox> at = gvtest::findDrawnText(x().windowPixels(panel), x().whereIs(panel), label,
                                                                    gvtest::mediumSerifFont(), true);
          if (!at) return false;
          for (const ScreenBox& f : textFields(panel))
            if (f.x >= at->right() && f.y <= at->centreY() && f.bottom() >= at->centreY() &&
                (!nearest || f.x < nearest->x))
              nearest = f;
          return nearest.has_value();
        },
        kStepSeconds);
    return nearest;
  }
  bool serviceValueRightOf(const ScreenWindow& panel, const std::string& label, const std::string& value) {
    return bool(gvtest::findDrawnTextRightOf(x().windowPixels(panel), x().whereIs(panel), label,
                                             gvtest::mediumSerifFont(), value, gvtest::panelSansFont(), true, true));
  }

  std::unique_ptr<gvtest::FreshHome> home;
  gvtest::UserProcess program;
  std::unique_ptr<gvtest::MenuDriver> menus;

 private:
  std::string name_;
  int shots_ = 0;
};

::testing::AssertionResult exitedWithZero(const std::optional<int>& status) {
  if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << gvtest::describeWaitStatus(status);
}

}  // namespace

// A new user's first start: the main window with its menu bar and the Quick
// Guide come up although nothing is installed in the shared folders and the
// user may write nowhere but at home; with no image open the File menu
// offers Open... and Exit and greys what needs an image; File > Exit ends
// the program with status 0 and leaves nothing in the runtime folder.
// Journeys whose commands the program does not have yet skip, saying which.
constexpr bool kCommandsNotBuiltYet = false;

TEST_F(Journeys, ANewUserStartsTheProgramReadsItsMenusAndExits) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(awaitWindow(kQuickGuideTitle)) << "no Quick Guide for a new user; windows: " << titles();
  keep("started");
  std::vector<MenuState> file = menus->states(mainWindow(), {"File"}, {"Open...", "Save", "Save As...", "Exit"},
                                              "journey_" + std::string("start_file_menu"));
  EXPECT_EQ(file, (std::vector<MenuState>{MenuState::Enabled, MenuState::Greyed, MenuState::Greyed, MenuState::Enabled}))
      << "File: Open... " << menuStateName(file[0]) << ", Save " << menuStateName(file[1]) << ", Save As... "
      << menuStateName(file[2]) << ", Exit " << menuStateName(file[3]);
  EXPECT_TRUE(exitedWithZero(exitByMenu()));
  EXPECT_TRUE(x().waitForNoWindow(".+", 5, 0)) << "windows stayed after the exit";
  // The instance lock stays, free; its socket goes.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(home->runtime()))
    if (e.path().extension() == ".sock") left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{}) << "left in the runtime folder";
}

// Gels named on the command line, a 16-bit and an 8-bit scan of dark spots
// on a light ground and a 16-bit one of light spots on a dark ground, the
// first to the program's start, the others to later starts, which hand them
// to the running program and end: each opens in a document window titled
// with its name and kind, in front, and shows the gel as it was scanned, the
// right way round.
TEST_F(Journeys, GelsNamedOnTheCommandLineShowAsTheyWereScanned) {
  const std::vector<std::pair<std::string, GelSpec>> gels = {
      {"gel16", {300, 400, 16, true}}, {"gel8", {260, 340, 8, true}}, {"fluor16", {280, 360, 16, false}}};
  for (const auto& [name, gel] : gels) {
    std::string file = home->give(name + ".tif", gel.tiff());
    if (name == gels.front().first) ASSERT_TRUE(start({file}));
    else ASSERT_TRUE(handOver({file}));
    std::optional<ScreenWindow> w = awaitWindow(name + " \\(Raw 2-D Image, New\\)");
    ASSERT_TRUE(w) << "no window for " << name << "; windows: " << titles();
    x().settle(kDrawMs);
    keep(name);
    EXPECT_TRUE(topmost(*w)) << name << " is not in front";
    const plat::Surface shown = x().windowPixels(*w);
    EXPECT_TRUE(showsAsScanned(shown, gel)) << name;
    // The gel's tool strip along the top, with its buttons drawn: Show
    // Crosshairs, Show Ellipses, their properties, restore and clear.
    constexpr int kStripButtonsWidth = 150;
    const ScreenBox buttons = bandContents(shown);
    EXPECT_GT(bandHeight(shown), 10) << name << ": no tool strip above the picture";
    EXPECT_GT(buttons.width, kStripButtonsWidth) << name << ": the tool strip shows no buttons";
  }
  program.kill();
}

// File > Open... through the program's own Open dialog: a gel's full name
// typed and Return, then the dialog again, which shows the folder used last,
// and the other gel's row double-clicked in its list. Each gel opens in its
// document window.
TEST_F(Journeys, GelsOpenThroughTheOpenDialogTypedAndClicked) {
  const GelSpec gel16{300, 400, 16, true}, gel8{260, 340, 8, true};
  const std::string folder = home->folder("scans");
  home->give("scans/gel16.tif", gel16.tiff());
  home->give("scans/gel8.tif", gel8.tiff());
  ASSERT_TRUE(start());

  ASSERT_TRUE(choose({"File", "Open..."}));
  std::optional<ScreenWindow> dialog = awaitWindow("Open");
  ASSERT_TRUE(dialog) << "no Open dialog; windows: " << titles();
  x().settle(kDrawMs);
  keep("dialog");
  x().type(folder + "/gel16.tif");
  x().key("Return");
  EXPECT_TRUE(awaitWindow("gel16 \\(Raw 2-D Image, New\\)")) << "typed: windows: " << titles();
  EXPECT_TRUE(x().waitForNoWindow("Open", kStepSeconds, program.pid()));
  keep("typed");

  ASSERT_TRUE(choose({"File", "Open..."}));
  dialog = awaitWindow("Open");
  ASSERT_TRUE(dialog) << "no Open dialog the second time; windows: " << titles();
  x().settle(kDrawMs);
  keep("dialog_again");
  // The list shows the folder used last, its gels by name.
  std::optional<gvtest::FoundLabel> row;
  gvtest::waitFor([&] { return bool(row = gvtest::findFrameLabel(x().windowPixels(*dialog), x().whereIs(*dialog), "gel8.tif")); },
                  kStepSeconds);
  ASSERT_TRUE(row) << "no row \"gel8.tif\" in the Open dialog's list";
  x().doubleClick(row->box.centreX(), row->box.centreY());
  EXPECT_TRUE(awaitWindow("gel8 \\(Raw 2-D Image, New\\)")) << "clicked: windows: " << titles();
  EXPECT_TRUE(x().waitForNoWindow("Open", kStepSeconds, program.pid()));
  keep("clicked");
  program.kill();
}

namespace {

// The mean grey of a square of the screen around a point.
int meanGrey(const plat::Surface& s, int cx, int cy, int half) {
  long sum = 0, n = 0;
  for (int y = std::max(0, cy - half); y <= std::min(s.height() - 1, cy + half); ++y)
    for (int x = std::max(0, cx - half); x <= std::min(s.width() - 1, cx + half); ++x) sum += greyOf(s.rawPixel(x, y)), ++n;
  return n ? int(sum / n) : -1;
}

}  // namespace

// The views of a gel: Zoom In magnifies it beyond the window, View Entire
// Image (F1) shows it whole again as it was at first, a zoom box dragged
// round a spot fills the window with that spot, the grab tool drags the
// magnified picture along with the pointer, Undo Zoom/Move (Ctrl+F3)
// takes the drag back, and F1 then Zoom Box (F2) with a drag give the same
// box as the menu's Zoom Box.
TEST_F(Journeys, ZoomInZoomBoxViewEntireImageAndPan) {
  const GelSpec gel{300, 400, 16, true};
  std::optional<ScreenWindow> w = startWithGel(gel);
  ASSERT_TRUE(w);
  const plat::Surface entire = x().windowPixels(*w);
  const ScreenBox fitted = pictureBox(entire);
  keep("entire");
  ASSERT_GT(fitted.width, 100);
  auto changed = [&](const plat::Surface& from) {
    plat::Surface now;
    gvtest::waitFor([&] { return !gvtest::samePixels(now = x().windowPixels(*w), from); }, kStepSeconds);
    x().settle(kDrawMs);
    return x().windowPixels(*w);
  };
  std::vector<unsigned long> before = windowIds();
  // A view key in the gel's window: the picture changes from `from` and
  // shows `expected` again (within 1% of its pixels).
  auto keyShows = [&](const std::string& combo, const std::string& what, const plat::Surface& from,
                      const plat::Surface& expected, const std::string& step) {
    x().key(combo);
    EXPECT_TRUE(noAlert(before, what));
    plat::Surface now = changed(from);
    keep(step);
    EXPECT_LT(gvtest::differingPixels(now, expected), long(expected.width()) * expected.height() / 100)
        << what << " does not show the view it should";
    return now;
  };

  ASSERT_TRUE(useOnImage({"View", "Image", "Zoom In"}, *w));
  ASSERT_TRUE(noAlert(before, "Zoom In"));
  plat::Surface zoomed = changed(entire);
  keep("zoomed_in");
  ScreenBox big = pictureBox(zoomed);
  EXPECT_TRUE(big.width > fitted.width * 5 / 4 || big.height >= entire.height() - kScrollBarRoom - 2)
      << "Zoom In: the picture was " << fitted.width << " x " << fitted.height << ", now " << big.width << " x "
      << big.height;

  const plat::Surface again = keyShows("F1", "View Entire Image (F1)", zoomed, entire, "entire_again");

  // A box round the largest spot, on the screen.
  const Spot& spot = gelSpots()[2];
  const ScreenBox at = x().whereIs(*w);
  const int sx = at.x + fitted.x + int(spot.fx * fitted.width), sy = at.y + fitted.y + int(spot.fy * fitted.height);
  const int half = int(spot.radius * fitted.width / gel.width);
  const int spot_grey = meanGrey(again, sx - at.x, sy - at.y, 1);
  ASSERT_TRUE(choose({"View", "Image", "Zoom Box"}));
  x().drag(sx - half, sy - half, sx + half, sy + half);
  ASSERT_TRUE(noAlert(before, "Zoom Box"));
  plat::Surface boxed = changed(again);
  keep("zoom_box");
  // The spot's centre is now the window's middle, and the spot fills it.
  const int middle = meanGrey(boxed, (boxed.width() - kScrollBarRoom) / 2, (boxed.height() - kScrollBarRoom) / 2, 2);
  EXPECT_LT(std::abs(middle - spot_grey), 40) << "the middle of the zoomed box is " << middle << ", the spot's centre was "
                                               << spot_grey;
  EXPECT_GE(pictureBox(boxed).width, boxed.width() - kScrollBarRoom - 2) << "the box does not fill the window";

  // The grab tool: the picture follows a drag of the pointer.
  ASSERT_TRUE(choose({"View", "Image", "Grab"}));
  const int cx = at.x + (boxed.width() - kScrollBarRoom) / 2, cy = at.y + (boxed.height() - kScrollBarRoom) / 2;
  constexpr int kDx = 60, kDy = 40;
  x().drag(cx, cy, cx + kDx, cy + kDy);
  ASSERT_TRUE(noAlert(before, "Grab"));
  plat::Surface panned = changed(boxed);
  keep("panned");
  // What was at the middle is now where the pointer let go.
  const int moved = meanGrey(panned, cx + kDx - at.x, cy + kDy - at.y, 2);
  EXPECT_LT(std::abs(moved - middle), 40) << "after the drag " << moved << " where the middle (" << middle << ") went";

  // Undo Zoom/Move (Ctrl+F3) takes the drag back.
  const plat::Surface undone = keyShows("ctrl+F3", "Undo Zoom/Move (Ctrl+F3)", panned, boxed, "undone");

  // The same box from the keys: F1, then Zoom Box (F2) with the pointer at
  // the box's corner, and a drag to the other.
  keyShows("F1", "View Entire Image (F1) again", undone, entire, "entire_by_key");
  x().moveTo(sx - half, sy - half);
  x().settle(kDrawMs);
  x().key("F2");
  x().drag(sx - half, sy - half, sx + half, sy + half);
  ASSERT_TRUE(noAlert(before, "Zoom Box (F2)"));
  plat::Surface boxed_by_key = changed(entire);
  keep("zoom_box_by_key");
  EXPECT_LT(gvtest::differingPixels(boxed_by_key, boxed), long(boxed.width()) * boxed.height() / 100)
      << "Zoom Box (F2) does not show the box as the menu's Zoom Box did";
  // The gel came from a scan and was never saved: the program asks.
  EXPECT_TRUE(exitedWithZero(quit("Don't save")));
}

namespace {

// The pixels of a 16-bit grey gel as numbers, to compare with what other
// programs read from the files the program writes.
std::vector<int> gelValues(const GelSpec& gel) {
  std::vector<int> v;
  const double top = gel.bits == 8 ? 255 : 65535;
  for (int y = 0; y < gel.height; ++y)
    for (int x = 0; x < gel.width; ++x) v.push_back(int(std::lround(gel.appearance(x, y) * top)));
  return v;
}

// Runs a tool with an argument vector (no shell), its output into a file;
// its exit status, -1 when it could not run.
int runTo(const std::vector<std::string>& args, const std::string& out) {
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This process's environment, with the leak checker told of the block
  // that fontconfig keeps for the life of a process that loaded fonts, as
  // the program's own runs are: the makers link the program's libraries,
  // whose rich-text library reads the installed fonts when it loads.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("LSAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
  env.push_back(std::string("LSAN_OPTIONS=suppressions=") + GV_SOURCE_DIR + "/testing/lsan.supp");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 1), dup2(fd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string textOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A gel kept and changed: Ctrl+S saves the new gel (the title loses its
// "New"), File > Save As... keeps it under a second name, Revert to Saved
// brings back what was saved after a change (both flips turn it), and once
// closed and opened again it shows the same pixels as before it was closed.
TEST_F(Journeys, SaveSaveAsRevertCloseAndReopenKeepThePixels) {
  const GelSpec gel{300, 400, 16, true};
  const std::string folder = home->folder("scans");
  ASSERT_TRUE(start({home->give("scans/gel16.tif", gel.tiff())}));
  std::optional<ScreenWindow> w = awaitWindow("gel16 \\(Raw 2-D Image, New\\)");
  ASSERT_TRUE(w) << "windows: " << titles();
  x().settle(kDrawMs);
  const plat::Surface opened = x().windowPixels(*w);

  // Ctrl+S in the gel's window; a new gel asks where to go.
  ASSERT_TRUE(front(*w));
  std::vector<unsigned long> before = windowIds();
  x().key("ctrl+s");
  if (std::optional<ScreenWindow> d = newWindow(before, 5)) {
    keep("save_dialog");
    EXPECT_TRUE(keyUntilGone(*d, "Return")) << "the Save dialog stayed";
  }
  // The dialog proposes the gel's name with its first version.
  std::optional<ScreenWindow> saved = awaitWindow("gel16 v1 \\(Raw 2-D Image\\)");
  keep("saved");
  ASSERT_TRUE(saved) << "Ctrl+S did not save the gel; windows: " << titles();

  // Save As... under a second name, typed into the dialog.
  before = windowIds();
  ASSERT_TRUE(choose({"File", "Save As..."}));
  std::optional<ScreenWindow> d = newWindow(before);
  ASSERT_TRUE(d) << "no Save As dialog; windows: " << titles();
  keep("save_as_dialog");
  // The name field holds the proposed name: it is cleared first.
  clearField();
  x().type(folder + "/second");
  keep("save_as_typed");
  EXPECT_TRUE(keyUntilGone(*d, "Return")) << "the Save As dialog stayed";
  const std::string second_title = "second( v[0-9]+)? \\(Raw 2-D Image\\)";
  std::optional<ScreenWindow> second = awaitWindow(second_title);
  keep("saved_as");
  ASSERT_TRUE(second) << "Save As did not keep the gel as \"second\"; windows: " << titles();

  // A change of the pixels (Invert Data), then Revert to Saved.
  x().settle(kDrawMs);
  const plat::Surface kept = x().windowPixels(*second);
  ASSERT_TRUE(invertData(*second));
  plat::Surface changed;
  EXPECT_TRUE(gvtest::waitFor([&] { return !gvtest::samePixels(changed = x().windowPixels(*second), kept, 1000); }, kStepSeconds))
      << "Invert Data changed nothing on the screen";
  keep("changed");
  before = windowIds();
  ASSERT_TRUE(choose({"File", "Revert to Saved..."}));
  if (std::optional<ScreenWindow> q = newWindow(before, 5)) {
    keep("revert_question");
    EXPECT_TRUE(answer(*q, "Revert")) << "no Revert button in \"" << q->title << "\"";
  }
  plat::Surface reverted;
  EXPECT_TRUE(gvtest::waitFor([&] { return gvtest::samePixels(reverted = x().windowPixels(*second), kept, 50); }, kStepSeconds))
      << "Revert did not bring back the saved pixels";
  keep("reverted");

  // File > Close, then the same file opened again from the command line.
  ASSERT_TRUE(choose({"File", "Close"}));
  EXPECT_TRUE(x().waitForNoWindow(second_title, kStepSeconds, program.pid())) << "Close left the window; " << titles();
  std::string second_file;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().stem().string().rfind("second", 0) == 0) second_file = e.path().string();
  ASSERT_FALSE(second_file.empty()) << "no file \"second\" in " << folder;
  ASSERT_TRUE(handOver({second_file}));
  std::optional<ScreenWindow> back = awaitWindow(second_title);
  ASSERT_TRUE(back) << "the saved gel did not open again; windows: " << titles();
  x().settle(kDrawMs);
  keep("reopened");
  EXPECT_TRUE(gvtest::samePixels(x().windowPixels(*back), kept, 50)) << "the reopened gel looks different";
  (void)opened;
  EXPECT_TRUE(exitedWithZero(quit()));
}

// Export to TIFF and JPEG from the File menu: the files they write are read
// by other programs, tifffile with the gel's own values, djpeg with its size.
TEST_F(Journeys, ExportToTiffAndJpegThatOtherProgramsRead) {
  const GelSpec gel{300, 400, 16, true};
  const std::string folder = home->folder("exports");
  std::optional<ScreenWindow> w = startWithGel(gel);
  ASSERT_TRUE(w);
  struct Case {
    const char* item;
    const char* file;
  };
  for (const Case& c : {Case{"Export to TIFF Image...", "exported.tif"}, Case{"Export to JPEG Image...", "exported.jpg"}}) {
    std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(useOnImage({"File", "Export", c.item}, *w));
    ASSERT_TRUE(noAlert(before, c.item));
    std::optional<ScreenWindow> d = newWindow(before);
    ASSERT_TRUE(d) << "no dialog after " << c.item << "; windows: " << titles();
    keep(std::string("dialog_") + c.file);
    // "Export" with the dialog's own choices, then the file's name.
    before = windowIds();
    x().key("Return");
    std::optional<ScreenWindow> f = newWindow(before);
    ASSERT_TRUE(f) << "no file dialog after Export in " << d->title << "; windows: " << titles();
    keep(std::string("file_dialog_") + c.file);
    clearField();
    x().type(folder + "/" + c.file);
    EXPECT_TRUE(keyUntilGone(*f, "Return")) << "the file dialog of " << c.item << " stayed";
    EXPECT_TRUE(fileWritten(folder + "/" + c.file)) << c.item << " wrote no " << c.file;
    keep(std::string("after_") + c.file);
  }
  if (!pyrun::python_available()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  const std::string values = home->root() + "/tiff_values.txt";
  // The raw data are the values the program holds, which the file's
  // photometric interpretation turns into the gel's picture: the program
  // holds the gel's light areas as low values (white is zero), which read
  // back as the gel's own values once turned over.
  ASSERT_EQ(runTo({pyrun::kPython, "-c",
                   "import sys, tifffile\n"
                   "p = tifffile.TiffFile(sys.argv[1]).pages[0]; a = p.asarray()\n"
                   "if int(p.photometric) == 0: a = 65535 - a\n"
                   "print(a.shape[0], a.shape[1], a.dtype, int(p.photometric))\n"
                   "print(' '.join(str(int(v)) for v in a.ravel()))",
                   folder + "/exported.tif"},
                  values),
            0)
      << textOf(values);
  std::ifstream in(values);
  int rows = 0, cols = 0, photometric = -1;
  std::string type;
  in >> rows >> cols >> type >> photometric;
  EXPECT_EQ(rows, gel.height);
  EXPECT_EQ(cols, gel.width);
  EXPECT_EQ(type, "uint16");
  EXPECT_TRUE(photometric == 0 || photometric == 1) << photometric;
  std::vector<int> read((std::istream_iterator<int>(in)), std::istream_iterator<int>());
  EXPECT_EQ(read, gelValues(gel)) << "the exported TIFF holds other values than the gel";
  if (!gvtest::haveProgram("djpeg")) GTEST_SKIP() << "djpeg is not installed (libjpeg-turbo-progs)";
  // The JPEG is the window's view as the window shows it, below the tool
  // strip: compared pixel for pixel with the screen, JPEG's losses aside.
  const std::string pnm = home->root() + "/exported.pnm";
  ASSERT_EQ(runTo({"djpeg", "-pnm", folder + "/exported.jpg"}, pnm), 0) << textOf(pnm);
  std::filesystem::copy_file(folder + "/exported.jpg", std::string(GV_TEST_OUTPUT_DIR) + "/journey_exported.jpg",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string decoded = textOf(pnm);
  std::istringstream header(decoded);
  std::string magic;
  int columns = 0, rows_read = 0, top = 0;
  header >> magic >> columns >> rows_read >> top;
  header.get();
  ASSERT_EQ(magic, "P6");
  // The window is read back once the export's dialogs have left it: a
  // dialog still going away over its left edge, or the Quick Guide that
  // the window manager may raise once they have gone, reads as a taller
  // band. The window is brought to the front again, as a user would.
  plat::Surface client;
  gvtest::waitFor(
      [&] {
        client = x().windowPixels(*w);
        if (bandHeight(client) + rows_read <= client.height()) return true;
        front(*w);
        return false;
      },
      kStepSeconds);
  const int band = bandHeight(client);
  ASSERT_GT(columns, gel.width / 2);
  ASSERT_LE(columns, client.width());
  ASSERT_LE(rows_read + band, client.height()) << columns << " x " << rows_read << " below a band of " << band;
  const std::size_t start = std::size_t(header.tellg());
  ASSERT_EQ(decoded.size(), start + std::size_t(columns) * rows_read * 3);
  long long difference = 0;
  for (int y = 0; y < rows_read; ++y)
    for (int xc = 0; xc < columns; ++xc) {
      const auto* p = reinterpret_cast<const unsigned char*>(decoded.data() + start + (std::size_t(y) * columns + xc) * 3);
      const int grey = (int(p[0]) * 30 + int(p[1]) * 59 + int(p[2]) * 11) / 100;
      difference += std::abs(grey - greyOf(client.rawPixel(xc, band + y)));
    }
  EXPECT_LT(double(difference) / (double(columns) * rows_read), 4.0) << "the JPEG shows other pixels than the window";
  program.kill();
}

// Print Image... to the "PDF file" printer: the PDF it writes has one page,
// as pdfinfo reads it.
TEST_F(Journeys, PrintImageToThePdfPrinterWritesAPage) {
  // Written against the menus as they will be; it runs once the command lands.
  if (kCommandsNotBuiltYet) GTEST_SKIP() << "Print Image has no handler in this build yet";
  const GelSpec gel{300, 400, 16, true};
  const std::string pdf = home->folder("prints") + "/gel.pdf";
  std::optional<ScreenWindow> w = startWithGel(gel);
  ASSERT_TRUE(w);
  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(useOnImage({"File", "Print", "Print Image..."}, *w));
  ASSERT_TRUE(noAlert(before, "Print Image..."));
  std::optional<ScreenWindow> d = newWindow(before);
  ASSERT_TRUE(d) << "no print dialog; windows: " << titles();
  keep("print_dialog");
  ASSERT_TRUE(printToPdf(pdf));
  if (!gvtest::haveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed (poppler-utils)";
  const std::string info = home->root() + "/pdfinfo.txt";
  ASSERT_EQ(runTo({"pdfinfo", pdf}, info), 0) << textOf(info);
  // pdfinfo pads its field names to one column.
  EXPECT_TRUE(std::regex_search(textOf(info), std::regex("\nPages: +1\n"))) << textOf(info);
  program.kill();
}

// A file whose name is not ASCII opens from the command line: the window's
// title shows its name as the user wrote it, with a visible stand-in for
// what the program's texts cannot hold, never the bytes of UTF-8 read as
// Latin letters.
TEST_F(Journeys, AFileWithANonAsciiNameOpensUnderItsName) {
  const GelSpec gel{300, 400, 16, true};
  ASSERT_TRUE(start({home->give("äöü – β.tif", gel.tiff())}));
  std::optional<ScreenWindow> w = awaitWindow("äöü – .* \\(Raw 2-D Image, New\\)");
  keep("opened");
  ASSERT_TRUE(w) << "no window titled \"äöü – ... (Raw 2-D Image, New)\"; windows: " << titles();
  EXPECT_EQ(w->title.find("Ã"), std::string::npos) << w->title;
  program.kill();
}

// The display range of a gel: Edit > Image > Transform... opens its dialog
// over the gel; a range typed there whose low end lies above the whole
// ground shows the ground white from side to side (in the file it brightens
// from left to right) and the spots still dark. Invert Data... then turns
// the picture over, so the spots' centres and the ground change places on
// the grey scale.
TEST_F(Journeys, TransformAndInvertDataChangeTheDisplay) {
  const GelSpec gel{300, 400, 16, true};
  std::optional<ScreenWindow> w = startWithGel(gel);
  ASSERT_TRUE(w);
  const plat::Surface first = x().windowPixels(*w);
  const ScreenBox box = pictureBox(first);
  ASSERT_GT(box.width, 100);
  const Spot& spot = gelSpots()[2];
  auto contrast = [&](const plat::Surface& s) {
    int centre = meanGrey(s, box.x + int(spot.fx * box.width), box.y + int(spot.fy * box.height), 1);
    int ground = meanGrey(s, box.x + int(0.6 * box.width), box.y + int(0.45 * box.height), 1);
    return ground - centre;
  };

  // Two points of the ground, at its darkest and its lightest, clear of the spots.
  auto groundAt = [&](const plat::Surface& s, double fx) {
    return meanGrey(s, box.x + int(fx * box.width), box.y + int(0.45 * box.height), 1);
  };
  constexpr double kLeft = 0.08, kRight = 0.92;
  ASSERT_GT(groundAt(first, kRight) - groundAt(first, kLeft), 20) << "the ground does not brighten to the right at first";

  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(useOnImage({"Edit", "Image", "Transform..."}, *w));
  std::optional<ScreenWindow> d = newWindow(before);
  keep("transform_dialog");
  ASSERT_TRUE(d) << "no dialog after Transform...; windows: " << titles();
  ASSERT_TRUE(d->title.rfind("Transform: ", 0) == 0) << "the dialog is titled \"" << d->title << "\"";
  // The program keeps the values turned over (high values dark): the
  // ground lies below 20000 of 65535, the spots' centres near 58000.
  // Its fields in a row: Low, High and Gamma.
  std::vector<ScreenBox> fields = textFields(*d);
  std::string found;
  for (const ScreenBox& f : fields)
    found += std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + "; ";
  const std::vector<ScreenBox> all = fields;
  std::erase_if(fields, [&](const ScreenBox& f) {
    return std::count_if(all.begin(), all.end(), [&](const ScreenBox& o) { return o.y == f.y; }) != 3;
  });
  ASSERT_EQ(fields.size(), 3u) << "no row of three fields in the Transform dialog: " << found;
  EXPECT_TRUE(typeInto(fields[0], "30000")) << "the Low field took no keys";
  EXPECT_TRUE(typeInto(fields[1], "65535")) << "the High field took no keys";
  x().key("Tab");
  keep("range_typed");
  // OK is the dialog's default button; the new range takes a while to
  // show in a sanitized build, and a second Return would apply it again.
  x().key("Return");
  EXPECT_TRUE(gvtest::waitFor([&] { return x().whereIs(*d).empty(); }, kStartSeconds)) << "the dialog stayed after OK";
  plat::Surface ranged;
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        // A sanitized build redraws the picture slowly: the ground may show
        // the new range before the spot does.
        ranged = x().windowPixels(*w);
        return std::abs(groundAt(ranged, kRight) - groundAt(ranged, kLeft)) <= 3 && groundAt(ranged, kLeft) >= 240 &&
               contrast(ranged) > 100;
      },
      kStepSeconds))
      << "the typed range: the ground is " << groundAt(ranged, kLeft) << " at the left, " << groundAt(ranged, kRight)
      << " at the right";
  EXPECT_GT(contrast(ranged), 100) << "the spot no longer stands out dark against the ground";
  keep("range_applied");
  const int ranged_contrast = contrast(ranged);

  ASSERT_TRUE(invertData(*w));
  plat::Surface inverted;
  EXPECT_TRUE(gvtest::waitFor([&] { return contrast(inverted = x().windowPixels(*w)) * ranged_contrast < 0; }, kStepSeconds))
      << "Invert Data: the spot against the ground " << ranged_contrast << " before, " << contrast(inverted) << " after";
  keep("inverted");
  program.kill();
}

namespace {

// The gel spots file of a gel in a folder of the test's, as the program's
// detection writes it; its bytes, empty when it could not be made.
std::string gelSpotsOf(const std::string& folder, const std::string& gel, std::string* why) {
  const std::string out = folder + "/maker.txt";
  if (runTo({GELVARA_GEL_SPOTS_MAKER, folder, gel}, out) != 0) {
    *why = textOf(out);
    return {};
  }
  return textOf(folder + "/" + gel + ".gsp");
}

// Pixels of a picture in colour (the spots' outlines), not grey (the gel).
long colouredPixels(const plat::Surface& s, const ScreenBox& box) {
  constexpr int kColour = 60;
  long n = 0;
  for (int y = box.y; y < box.bottom(); ++y)
    for (int x = box.x; x < box.right(); ++x) {
      plat::Rgb c = plat::unpackRgb(s.rawPixel(x, y));
      if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > kColour) ++n;
    }
  return n;
}

}  // namespace

// A gel spots file opened beside its gel: its window shows the gel as it
// was scanned with the spots outlined over it in colour. Opened where its
// gel is not, it says which image it looked for and shows its spots on a
// plain background, never an all-black window.
TEST_F(Journeys, AGelSpotsFileShowsItsSpotsOverItsGel) {
  const GelSpec gel{300, 400, 16, true};
  TempDir work("journey_spots");
  std::string why;
  for (const char* name : {"gel16", "alone16"}) work.write(std::string(name) + ".tif", gel.tiff());
  const std::string beside = gelSpotsOf(work.root(), "gel16", &why);
  ASSERT_FALSE(beside.empty()) << why;
  const std::string alone = gelSpotsOf(work.root(), "alone16", &why);
  ASSERT_FALSE(alone.empty()) << why;
  home->give("spots/gel16.tif", gel.tiff());
  const std::string with_gel = home->give("spots/gel16.gsp", beside);
  const std::string without_gel = home->give("lone/alone16.gsp", alone);

  ASSERT_TRUE(start({with_gel}));
  std::optional<ScreenWindow> w = awaitWindow("gel16 \\(Gaussian\\)");
  ASSERT_TRUE(w) << "no window for gel16.gsp; windows: " << titles();
  x().settle(kDrawMs);
  keep("beside_its_gel");
  plat::Surface shown = x().windowPixels(*w);
  const ScreenBox picture = pictureBox(shown);
  EXPECT_TRUE(showsAsScanned(shown, gel)) << "the gel under the spots";
  EXPECT_GT(colouredPixels(shown, picture), 200) << "no spots outlined over the gel";

  ASSERT_TRUE(handOver({without_gel}));
  // The opening's progress window has the same title and goes by itself;
  // the notice stays.
  std::optional<ScreenWindow> notice;
  gvtest::waitFor(
      [&] {
        notice = x().window("Gelvara", program.pid());
        if (!notice) return false;
        x().settle(int(1000 * kSlowdown));
        return !x().whereIs(*notice).empty();
      },
      kStepSeconds);
  ASSERT_TRUE(notice) << "no notice about the missing gel image; windows: " << titles();
  x().settle(kDrawMs);
  keep("notice");
  EXPECT_TRUE(keyUntilGone(*notice, "Return")) << "the notice stayed";
  std::optional<ScreenWindow> lone = awaitWindow("alone16 \\(Gaussian\\)");
  ASSERT_TRUE(lone) << "no window for alone16.gsp; windows: " << titles();
  x().settle(kDrawMs);
  keep("without_its_gel");
  shown = x().windowPixels(*lone);
  const ScreenBox plain = pictureBox(shown);
  ASSERT_GT(plain.width, 50) << "nothing drawn in the window of alone16.gsp";
  EXPECT_GT(meanGrey(shown, plain.centreX(), plain.centreY(), plain.width / 3), 40) << "an all-black window";
  // The spots' own picture: each spot dark where the gel had it.
  EXPECT_TRUE(showsAsScanned(shown, gel)) << "the spots without their gel";
  program.kill();
}

// A gel spots file beside its gel: its window's first strip button, "Show
// Crosshairs", puts a coloured cross on every spot over the picture, and a
// second click takes them off again.
TEST_F(Journeys, ShowCrosshairsFromTheToolStripMarksTheSpotsAndTakesThemOff) {
  const GelSpec gel{300, 400, 16, true};
  TempDir work("journey_crosshairs");
  std::string why;
  work.write("gel16.tif", gel.tiff());
  const std::string spots = gelSpotsOf(work.root(), "gel16", &why);
  ASSERT_FALSE(spots.empty()) << why;
  home->give("spots/gel16.tif", gel.tiff());
  const std::string file = home->give("spots/gel16.gsp", spots);

  ASSERT_TRUE(start({file}));
  std::optional<ScreenWindow> w = awaitWindow("gel16 \\(Gaussian\\)");
  ASSERT_TRUE(w) << "no window for gel16.gsp; windows: " << titles();
  x().settle(kDrawMs);
  keep("before");
  const plat::Surface plain = x().windowPixels(*w);
  const ScreenBox picture = pictureBox(plain);
  const ScreenBox buttons = bandContents(plain);
  ASSERT_GT(picture.width, 100) << "no picture in the window";
  ASSERT_FALSE(buttons.empty()) << "the tool strip shows no buttons";
  const ScreenBox at = x().whereIs(*w);
  // Inside the first button, clear of its edge.
  constexpr int kIntoButton = 12;
  auto clickFirstButton = [&] { x().click(at.x + buttons.x + kIntoButton, at.y + buttons.centreY()); };
  // Pixels in colour (the marks), not grey (the gel).
  auto coloured = [](uint32_t raw) {
    constexpr int kColour = 60;
    plat::Rgb c = plat::unpackRgb(raw);
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > kColour;
  };
  // Pixels of the picture that are coloured now and were not before.
  auto newlyColoured = [&](const plat::Surface& now) {
    long n = 0;
    for (int y = picture.y; y < picture.bottom(); ++y)
      for (int x = picture.x; x < picture.right(); ++x)
        n += now.rawPixel(x, y) != plain.rawPixel(x, y) && coloured(now.rawPixel(x, y));
    return n;
  };
  // A cross on each of the gel's spots, a few pixels each at the least.
  const long kCrossPixels = long(gelSpots().size()) * 8;

  // Each cross sits on its spot: colour within a few pixels of its centre.
  constexpr int kNear = 4;
  auto colourNear = [&](const plat::Surface& shot, const Spot& spot) {
    const int cx = picture.x + int(spot.fx * picture.width), cy = picture.y + int(spot.fy * picture.height);
    long near = 0;
    for (int y = cy - kNear; y <= cy + kNear; ++y)
      for (int x = cx - kNear; x <= cx + kNear; ++x)
        near += coloured(shot.rawPixel(std::clamp(x, 0, shot.width() - 1), std::clamp(y, 0, shot.height() - 1)));
    return near;
  };
  // The crosses are drawn one after another: the picture is looked at
  // until every spot has its own, or the step's time is up.
  auto everySpotCrossed = [&](const plat::Surface& shot) {
    return std::all_of(gelSpots().begin(), gelSpots().end(),
                       [&](const Spot& spot) { return colourNear(shot, spot) > 0; });
  };
  clickFirstButton();
  plat::Surface crossed;
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        crossed = x().windowPixels(*w);
        return newlyColoured(crossed) > kCrossPixels && everySpotCrossed(crossed);
      },
      kStepSeconds))
      << "Show Crosshairs: " << newlyColoured(crossed) << " pixels of the picture turned to colour";
  keep("crosshairs");
  for (const Spot& spot : gelSpots())
    EXPECT_GT(colourNear(crossed, spot), 0) << "no cross on the spot at (" << spot.fx << ", " << spot.fy << ")";

  // The tools' activation takes off what was drawn over the image (the
  // file's own outlines), so the picture need not come back as it was:
  // what counts is that the crosses go.
  clickFirstButton();
  plat::Surface again;
  EXPECT_TRUE(gvtest::waitFor([&] { return newlyColoured(again = x().windowPixels(*w)) == 0; }, kStepSeconds))
      << "Show Crosshairs again: " << newlyColoured(again) << " pixels of the picture are still in colour";
  keep("crosshairs_off");
  program.kill();
}

namespace {

// What the experiment maker said: the landmarks' places per gel and the
// places of each gel's strong spots, as fractions of the gel from its top
// left.
struct MadeExperiment {
  struct Place {
    double fx, fy;
  };
  std::vector<std::vector<Place>> landmarks;  // [landmark][gel]
  std::vector<std::vector<Place>> strong;     // [gel]
};

MadeExperiment readMade(const std::string& text) {
  MadeExperiment made;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    int gel = 0, mark = 0;
    MadeExperiment::Place p{};
    if (what == "place" && words >> gel >> mark >> p.fx >> p.fy) {
      if (made.landmarks.size() <= std::size_t(mark)) made.landmarks.resize(std::size_t(mark) + 1);
      if (made.landmarks[std::size_t(mark)].size() <= std::size_t(gel)) made.landmarks[std::size_t(mark)].resize(std::size_t(gel) + 1);
      made.landmarks[std::size_t(mark)][std::size_t(gel)] = p;
    } else if (what == "spot" && words >> gel >> p.fx >> p.fy) {
      if (made.strong.size() <= std::size_t(gel)) made.strong.resize(std::size_t(gel) + 1);
      made.strong[std::size_t(gel)].push_back(p);
    }
  }
  return made;
}

// Where a tile of the experiment window shows its gel: the square the gel
// fills, found from the dark spots the tile shows, in the window's client
// pixels. A gel fraction (fx, fy) lies at (x0 + size fx, y0 + size fy).
struct GelOnScreen {
  double x0 = 0, y0 = 0, size = 0;
  int pairs = 0;
  double rms = 0;
  int atX(double fx) const { return int(std::lround(x0 + size * fx)); }
  int atY(double fy) const { return int(std::lround(y0 + size * fy)); }
};

// The centres of the dark spots in a box of the screen (4-connected dark
// pixels, their centre of gravity).
std::vector<std::pair<double, double>> darkSpots(const plat::Surface& s, const ScreenBox& box) {
  // A spot is small and round; the tiles' edges and names are not.
  constexpr int kDark = 110, kLargest = 400, kWidest = 14;
  std::vector<int> seen(std::size_t(box.width) * std::size_t(box.height), 0);
  std::vector<std::pair<double, double>> found;
  auto dark = [&](int x, int y) { return greyOf(s.rawPixel(box.x + x, box.y + y)) < kDark; };
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x) {
      if (seen[std::size_t(y) * box.width + x] || !dark(x, y)) continue;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[std::size_t(y) * box.width + x] = 1;
      double sx = 0, sy = 0;
      int n = 0, x0 = x, x1 = x, y0 = y, y1 = y;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        sx += px + 0.5, sy += py + 0.5, ++n;
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int qx = px + dx, qy = py + dy;
          if (qx < 0 || qy < 0 || qx >= box.width || qy >= box.height) continue;
          if (seen[std::size_t(qy) * box.width + qx] || !dark(qx, qy)) continue;
          seen[std::size_t(qy) * box.width + qx] = 1;
          stack.push_back({qx, qy});
        }
      }
      if (n <= kLargest && x1 - x0 < kWidest && y1 - y0 < kWidest) found.push_back({box.x + sx / n, box.y + sy / n});
    }
  return found;
}

// Fits the gel's square to the dark spots of its tile: a first guess from
// their extent, then pairs of each strong spot and the dark spot nearest
// its place, solved for the common scale and the offsets, three times.
GelOnScreen placeGel(const plat::Surface& s, const ScreenBox& tile, const std::vector<MadeExperiment::Place>& strong) {
  GelOnScreen g;
  const std::vector<std::pair<double, double>> blobs = darkSpots(s, tile);
  if (blobs.size() < 20 || strong.size() < 20) return g;
  auto extent = [](auto first, auto last, auto key) {
    double lo = 1e9, hi = -1e9;
    for (auto it = first; it != last; ++it) lo = std::min(lo, key(*it)), hi = std::max(hi, key(*it));
    return std::pair{lo, hi};
  };
  // The tile may cut the gel at its bottom (its name covers it there):
  // the scale comes from the width, the offsets from the left and top.
  const auto [bx0, bx1] = extent(blobs.begin(), blobs.end(), [](const auto& b) { return b.first; });
  const auto [fx0, fx1] = extent(strong.begin(), strong.end(), [](const auto& p) { return p.fx; });
  const double by0 = extent(blobs.begin(), blobs.end(), [](const auto& b) { return b.second; }).first;
  const double fy0 = extent(strong.begin(), strong.end(), [](const auto& p) { return p.fy; }).first;
  g.size = (bx1 - bx0) / (fx1 - fx0);
  g.x0 = bx0 - g.size * fx0, g.y0 = by0 - g.size * fy0;
  // The first round pairs within a few pixels; later rounds only the
  // close pairs, so that spots merged on the screen or a wrong neighbour
  // do not pull the fit.
  constexpr double kFirstReach = 3, kReach = 1.5;
  for (int round = 0; round < 4; ++round) {
    const double reach = round == 0 ? kFirstReach : kReach;
    // (fx, fy) of a strong spot and the centre of the dark spot nearest
    // its place.
    std::vector<std::array<double, 4>> pairs;
    for (const MadeExperiment::Place& p : strong) {
      const double px = g.x0 + g.size * p.fx, py = g.y0 + g.size * p.fy;
      if (!tile.contains(int(px), int(py))) continue;
      const std::pair<double, double>* best = nullptr;
      double best_d = reach * reach;
      for (const auto& b : blobs) {
        const double d = (b.first - px) * (b.first - px) + (b.second - py) * (b.second - py);
        if (d < best_d) best_d = d, best = &b;
      }
      if (best) pairs.push_back({p.fx, p.fy, best->first, best->second});
    }
    if (pairs.size() < 20) return GelOnScreen{};
    // Screen x = x0 + size fx, y = y0 + size fy: the scale from both axes
    // about their means.
    double mfx = 0, mfy = 0, mbx = 0, mby = 0, sff = 0, sfb = 0;
    for (const auto& q : pairs) mfx += q[0], mfy += q[1], mbx += q[2], mby += q[3];
    const int n = int(pairs.size());
    mfx /= n, mfy /= n, mbx /= n, mby /= n;
    for (const auto& q : pairs) {
      sff += (q[0] - mfx) * (q[0] - mfx) + (q[1] - mfy) * (q[1] - mfy);
      sfb += (q[0] - mfx) * (q[2] - mbx) + (q[1] - mfy) * (q[3] - mby);
    }
    g.size = sfb / sff;
    g.x0 = mbx - g.size * mfx, g.y0 = mby - g.size * mfy;
    double r = 0;
    for (const auto& q : pairs) {
      const double dx = g.x0 + g.size * q[0] - q[2], dy = g.y0 + g.size * q[1] - q[3];
      r += dx * dx + dy * dy;
    }
    g.pairs = n;
    g.rms = std::sqrt(r / n);

  }
  return g;
}

// The figures the maker's verdict gives of a saved experiment.
struct Verdict {
  std::vector<double> precision, recall;
  std::string digest, text;
};

Verdict verdictOf(const std::string& folder, const std::string& name, const std::string& out) {
  Verdict v;
  runTo({GELVARA_EXPERIMENT_MAKER, "score", folder, name}, out);
  v.text = textOf(out);
  std::istringstream lines(v.text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    int member = 0;
    std::string p, r;
    double pv = 0, rv = 0;
    if (what == "member" && words >> member >> p >> pv >> r >> rv) v.precision.push_back(pv), v.recall.push_back(rv);
    else if (what == "matches") words >> v.digest;
  }
  return v;
}

}  // namespace

// An experiment matched as a user matches one: a master and four members
// warped from it (some spots gone, others new) opened from File > Open in
// its window of tiles; the Landmark tool of Edit > Match set on the same
// spot in every gel, twice, each round ending in "Match All Gels". Saved,
// its matches are nearly all the true pairs; closed, opened again and kept
// under a new name, it holds the same matches.
TEST_F(Journeys, AnExperimentMatchedFromTwoLandmarksKeepsItsMatchesOverAReopening) {
  constexpr int kGels = 5, kColumns = 3, kRows = 2;
  // The tiles' names run along their bottom edge; their spots lie above.
  constexpr int kLabelRoom = 22;
  constexpr double kMatchSeconds = 60 * kSlowdown;
  TempDir work("journey_experiment");
  const std::string made_text = work.root() + "/made.txt";
  ASSERT_TRUE(giveMadeExperiment("", made_text));
  const MadeExperiment made = readMade(textOf(made_text));
  ASSERT_EQ(made.landmarks.size(), 2u);
  ASSERT_EQ(made.strong.size(), std::size_t(kGels));
  const std::string lab = home->documents() + "/lab";
  const std::string experiment = lab + "/serum.ms";

  ASSERT_TRUE(start());
  std::optional<ScreenWindow> w = openExperiment(experiment);
  ASSERT_TRUE(w) << "the experiment did not open in its window; windows: " << titles();
  keep("opened");

  // Each gel's place in its tile, fitted to the spots it shows.
  const plat::Surface client = x().windowPixels(*w);
  const int band = bandHeight(client);
  const int grid_w = client.width() - kScrollBarRoom, grid_h = client.height() - kScrollBarRoom - band;
  auto tileOf = [&](int g) {
    return ScreenBox{(g % kColumns) * grid_w / kColumns + 2, band + (g / kColumns) * grid_h / kRows + 2,
                     grid_w / kColumns - 4, grid_h / kRows - 4 - kLabelRoom};
  };
  std::vector<GelOnScreen> gels;
  for (int g = 0; g < kGels; ++g) {
    gels.push_back(placeGel(client, tileOf(g), made.strong[std::size_t(g)]));
    ASSERT_GT(gels.back().pairs, 100) << "gel " << g << ": its spots were not found in its tile";
    ASSERT_LT(gels.back().rms, 1.0) << "gel " << g << ": the spots do not lie where the gel's spots are";
  }

  // Two rounds of the Landmark tool: the master's spot, then the same
  // spot in every member.
  const ScreenBox at = x().whereIs(*w);
  ASSERT_TRUE(choose({"Edit", "Match", "Landmark"}));
  for (std::size_t k = 0; k < made.landmarks.size(); ++k) {
    for (int g = 0; g < kGels; ++g) {
      const MadeExperiment::Place& p = made.landmarks[k][std::size_t(g)];
      x().click(at.x + gels[std::size_t(g)].atX(p.fx), at.y + gels[std::size_t(g)].atY(p.fy));
      x().settle(kDrawMs);
      EXPECT_TRUE(awaitIdle(kMatchSeconds)) << "the program stayed busy after a click of landmark " << k + 1;
    }
    keep("landmarks_" + std::to_string(k + 1));
  }

  // Saved: File > Save comes after the matching, which the second round
  // started.
  const std::string saved_path = lab + "/serum.ms";
  const auto written_at = [&](const std::string& path) {
    std::error_code e;
    return std::filesystem::last_write_time(path, e);
  };
  const auto before_save = written_at(saved_path);
  ASSERT_TRUE(front(*w));
  ASSERT_TRUE(chooseWhenFree({"File", "Save"}, kMatchSeconds));
  EXPECT_TRUE(gvtest::waitFor([&] { return written_at(saved_path) != before_save; }, kMatchSeconds))
      << "File > Save did not write " << saved_path;
  x().settle(kDrawMs);
  keep("matched_and_saved");
  // The members' tiles show their matches: the letters of matched spots.
  const plat::Surface matched_view = x().windowPixels(*w);
  auto letters = [](const plat::Surface& v, const ScreenBox& b) {
    long n = 0;
    for (int y = b.y; y < b.bottom(); ++y)
      for (int x = b.x; x < b.right(); ++x) {
        const plat::Rgb c = plat::unpackRgb(v.rawPixel(x, y));
        n += c.g > 150 && c.r < 100 && c.b < 100;
      }
    return n;
  };
  constexpr long kLetterPixels = 2000;
  for (int g = 1; g < kGels; ++g) EXPECT_GT(letters(matched_view, tileOf(g)), kLetterPixels) << "gel " << g;
  const Verdict saved = verdictOf(lab, "serum", work.root() + "/saved.txt");
  ASSERT_EQ(saved.precision.size(), std::size_t(kGels - 1)) << saved.text;
  for (std::size_t m = 0; m < saved.precision.size(); ++m) {
    EXPECT_GE(saved.precision[m], 0.95) << "member " << m + 1 << ": " << saved.text;
    EXPECT_GE(saved.recall[m], 0.80) << "member " << m + 1 << ": " << saved.text;
  }
  ASSERT_FALSE(saved.digest.empty()) << saved.text;

  // Closed, opened again, kept under a new name: the same matches.
  ASSERT_TRUE(choose({"File", "Close"}));
  EXPECT_TRUE(x().waitForNoWindow("serum \\(Experiment.*\\)", kStepSeconds, program.pid())) << "Close left it; " << titles();
  std::optional<ScreenWindow> again = openExperiment(saved_path);
  ASSERT_TRUE(again) << "the saved experiment did not open again; windows: " << titles();
  keep("reopened");
  // The members' tiles look as they did before the experiment was closed:
  // the same matches, with the symbols the window had switched on.
  const plat::Surface reopened_view = x().windowPixels(*again);
  ASSERT_EQ(reopened_view.width(), matched_view.width());
  ASSERT_EQ(reopened_view.height(), matched_view.height());
  for (int g = 1; g < kGels; ++g) {
    const ScreenBox b = tileOf(g);
    long differing = 0;
    for (int y = b.y; y < b.bottom(); ++y)
      for (int x = b.x; x < b.right(); ++x) differing += reopened_view.rawPixel(x, y) != matched_view.rawPixel(x, y);
    EXPECT_LE(differing, long(b.width) * b.height / 200) << "gel " << g << " looks different after reopening";
  }
  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(choose({"File", "Save As..."}));
  std::optional<ScreenWindow> d = newWindow(before);
  ASSERT_TRUE(d) << "no Save As dialog; windows: " << titles();
  clearField();
  x().type(lab + "/kept.ms");
  keep("save_as_typed");
  EXPECT_TRUE(keyUntilGone(*d, "Return")) << "the Save As dialog stayed";
  EXPECT_TRUE(gvtest::waitFor([&] { return fileWritten(lab + "/kept.ms", 1); }, kMatchSeconds))
      << "Save As did not write kept.ms";
  keep("kept");
  const Verdict kept = verdictOf(lab, "kept", work.root() + "/kept.txt");
  EXPECT_EQ(kept.digest, saved.digest) << "saved:\n" << saved.text << "kept:\n" << kept.text;
  EXPECT_TRUE(exitedWithZero(quit()));
}

namespace {

// A gel scanned with nothing on it: a flat ground with the scanner's noise
// (a few per cent of the ground, from a fixed sequence so that every run
// sees the same gel).
std::string emptyGelTiff(int width, int height, int bits) {
  constexpr double kGround = 0.8, kNoise = 0.03;
  const double top = bits == 8 ? 255 : 65535;
  uint32_t state = 1;
  return gvtest::greyTiffBytes(width, height, bits, [&](int, int) {
    state = state * 1103515245u + 12345u;
    const double uniform = double((state >> 16) & 0x7fff) / 0x7fff;
    return std::lround((kGround + kNoise * (uniform - 0.5)) * top);
  });
}

// The gel's spots that show no mark in colour (a crosshair) within a few
// pixels of their centre, in a picture at `picture` of the window's pixels;
// empty when every spot is marked.
std::string unmarkedSpots(const plat::Surface& shown, const ScreenBox& picture) {
  constexpr int kNear = 4;
  std::string missing;
  for (const Spot& spot : gelSpots()) {
    const int cx = picture.x + int(spot.fx * picture.width), cy = picture.y + int(spot.fy * picture.height);
    if (colouredPixels(shown, {cx - kNear, cy - kNear, 2 * kNear + 1, 2 * kNear + 1}) == 0)
      missing += "(" + std::to_string(spot.fx) + ", " + std::to_string(spot.fy) + ") ";
  }
  return missing;
}

// The pixels of a box in the colour of the spots' crosshairs and outlines
// (yellow).
long crosshairPixels(const plat::Surface& s, const ScreenBox& box) {
  constexpr int kBright = 150, kDim = 100;
  long n = 0;
  for (int y = box.y; y < box.bottom(); ++y)
    for (int x = box.x; x < box.right(); ++x) {
      const plat::Rgb c = plat::unpackRgb(s.rawPixel(x, y));
      n += c.r > kBright && c.g > kBright && c.b < kDim;
    }
  return n;
}

// Detection runs the gel's processing and the fits: seconds, many more in
// a sanitized build.
constexpr double kDetectSeconds = 60 * kSlowdown;
// The most spots the status line is read for: the gels have six.
constexpr int kMostSpotsRead = 30;
// A split spot or a stray one may come with the gel's six; more is no
// longer the gel's spots.
constexpr int kStraySpots = 2;

}  // namespace

// The experiment window's tool strip as a user meets it: every button,
// labelled with its command, lies inside the window (the strip takes as
// many rows as the window's width needs), and the buttons do what their
// commands do: "Show Ellipses" outlines the spots of every tile and takes
// the outlines off again, "Show Symbols" switches the match symbols, "Show
// Distortion Mesh" draws the grids, and "Configure Sub-Windows..." opens
// its panel.
TEST_F(Journeys, TheExperimentWindowsToolStripShowsEveryButtonAndEachWorks) {
  TempDir work("journey_tool_strip");
  ASSERT_TRUE(giveMadeExperiment("matched", work.root() + "/made.txt"));
  const std::string experiment = home->documents() + "/lab/serum.ms";
  ASSERT_TRUE(start());
  std::optional<ScreenWindow> w = openExperiment(experiment);
  ASSERT_TRUE(w) << "the experiment did not open in its window; windows: " << titles();
  keep("opened");
  const ScreenBox at = x().whereIs(*w);
  const plat::Surface first = x().windowPixels(*w);
  const int band = bandHeight(first);
  ASSERT_GT(band, 0) << "no tool strip";
  std::map<std::string, ScreenBox> buttons;
  // The button of a command this build has not yet ("Image Colors...") is
  // greyed, in another ink.
  for (const char* label : {"Configure Sub-Windows...", "All Entire Images", "All Zoom Out", "Show Crosshairs",
                            "Show Ellipses", "Show Symbols", "Show Offsets", "Draw Analysis Sets",
                            "Show Spot Attributes", "Show Distortion Mesh"}) {
    // A button is as wide as its label, in the panels' font.
    const std::optional<ScreenBox> b = gvtest::findDrawnText(first, at, label, gvtest::panelSansFont(), true);
    EXPECT_TRUE(b) << "no button \"" << label << "\" in the window";
    if (!b) continue;
    EXPECT_LE(b->right(), at.right()) << label << " lies past the window's right edge";
    EXPECT_LE(b->bottom(), at.y + band) << label << " lies below the strip";
    buttons[label] = *b;
  }
  ASSERT_TRUE(buttons.count("Show Ellipses") && buttons.count("Show Symbols") &&
              buttons.count("Configure Sub-Windows..."));
  const ScreenBox tiles{0, band, first.width() - kScrollBarRoom, first.height() - kScrollBarRoom - band};
  auto press = [&](const std::string& label) {
    x().click(buttons[label].centreX(), buttons[label].centreY());
    x().settle(kDrawMs);
  };

  // The outlines, in their yellow, come and go.
  const long yellow_before = crosshairPixels(first, tiles);
  press("Show Ellipses");
  long yellow = 0;
  EXPECT_TRUE(gvtest::waitFor([&] { return (yellow = crosshairPixels(x().windowPixels(*w), tiles)) > yellow_before + 500; },
                              kStepSeconds))
      << "Show Ellipses: " << yellow << " yellow pixels in the tiles, " << yellow_before << " before";
  keep("ellipses");
  press("Show Ellipses");
  EXPECT_TRUE(gvtest::waitFor([&] { return (yellow = crosshairPixels(x().windowPixels(*w), tiles)) <= yellow_before; },
                              kStepSeconds))
      << "Show Ellipses again: " << yellow << " yellow pixels in the tiles, " << yellow_before << " before";
  keep("ellipses_off");

  // The match symbols are switched: what the tiles show changes, and comes
  // back with the second press.
  // The pixels of the tiles that differ from an earlier picture of them.
  auto differing = [&](const plat::Surface& before, const plat::Surface& now) {
    long n = 0;
    for (int y = tiles.y; y < tiles.bottom(); ++y)
      for (int x = tiles.x; x < tiles.right(); ++x) n += now.rawPixel(x, y) != before.rawPixel(x, y);
    return n;
  };
  const plat::Surface before_symbols = x().windowPixels(*w);
  constexpr long kSymbolPixels = 500;
  press("Show Symbols");
  long changed = 0;
  EXPECT_TRUE(gvtest::waitFor(
      [&] { return (changed = differing(before_symbols, x().windowPixels(*w))) > kSymbolPixels; }, kStepSeconds))
      << "Show Symbols changed " << changed << " pixels of the tiles";
  keep("symbols");
  press("Show Symbols");
  EXPECT_TRUE(gvtest::waitFor(
      [&] { return (changed = differing(before_symbols, x().windowPixels(*w))) < kSymbolPixels; }, kStepSeconds))
      << "Show Symbols again left " << changed << " pixels of the tiles changed";
  keep("symbols_again");

  // The distortion mesh: the master's grid over its gel and the bent grid
  // over each member, lines that change many pixels of the tiles.
  const plat::Surface before_mesh = x().windowPixels(*w);
  constexpr long kMeshPixels = 1000;
  ASSERT_TRUE(buttons.count("Show Distortion Mesh"));
  press("Show Distortion Mesh");
  EXPECT_TRUE(gvtest::waitFor(
      [&] { return (changed = differing(before_mesh, x().windowPixels(*w))) > kMeshPixels; }, kStepSeconds))
      << "Show Distortion Mesh changed " << changed << " pixels of the tiles";
  keep("distortion_mesh");

  press("Configure Sub-Windows...");
  EXPECT_TRUE(awaitWindow("Configure Sub-Windows for .*")) << "no sub-window panel; windows: " << titles();
  keep("configure");
  program.kill();
}

// Edit > Spot > Detect Spots on a gel as a new user meets it: the "Spot
// Detection Wizard" opens over the gel; its Cancel leaves the gel as it
// was; Detect finds the gel's spots, says how many in its status line, and
// the gel's window shows them, a crosshair on every spot, once OK closes
// the wizard. A 16-bit gel of dark spots on a light ground, then an 8-bit
// one of light spots on a dark ground detected with the set OK kept. The
// detection's text is read from the wizard's status line and from the
// message line, in the bar along the main window's bottom edge.
TEST_F(Journeys, DetectSpotsFromTheEditMenuMarksEveryGelSpot) {
  const GelSpec stained{300, 400, 16, true}, fluorescent{260, 340, 8, false};
  std::optional<ScreenWindow> w = startWithGel(stained);
  ASSERT_TRUE(w);
  auto openWizard = [&]() -> std::optional<ScreenWindow> {
    if (!chooseWhenFree({"Edit", "Spot", "Detect Spots"}, kStepSeconds)) return std::nullopt;
    std::optional<ScreenWindow> wizard = awaitWindow("Spot Detection Wizard");
    // Its buttons take clicks once it is drawn.
    if (wizard) gvtest::waitFor([&] { return bool(gvtest::findFrameLabel(x().windowPixels(*wizard), x().whereIs(*wizard), "Detect")); }, kStepSeconds);
    return wizard;
  };
  // How many spots the wizard's status line says it detected; 0 until it
  // says so.
  auto detectedCount = [&](const ScreenWindow& wizard) {
    const plat::Surface shown = x().windowPixels(wizard);
    const ScreenBox at = x().whereIs(wizard);
    for (int n = 2; n <= kMostSpotsRead; ++n)
      if (gvtest::findFrameLabel(shown, at, std::to_string(n) + " spots detected.")) return n;
    return 0;
  };
  // Detect, then OK: the wizard gone, the gel's window in front.
  auto detectAndAccept = [&](const std::string& gel) -> int {
    std::optional<ScreenWindow> wizard = openWizard();
    if (!wizard) {
      ADD_FAILURE() << gel << ": Edit > Spot > Detect Spots opened no wizard; windows: " << titles();
      return 0;
    }
    keep(gel + "_wizard");
    const std::vector<unsigned long> before = windowIds();
    if (!answer(*wizard, "Detect")) {
      ADD_FAILURE() << gel << ": no Detect button in the wizard";
      return 0;
    }
    int found = 0;
    EXPECT_TRUE(gvtest::waitFor([&] { return (found = detectedCount(*wizard)) > 0; }, kDetectSeconds))
        << gel << ": the wizard's status line never said how many spots it detected";
    if (found > 0) {
      const std::string said = std::to_string(found) + " spots detected.";
      EXPECT_TRUE(gvtest::waitFor([&] { return messageLineSays(said); }, kStepSeconds))
          << gel << ": the message line at the main window's bottom edge does not say \"" << said << "\"";
    }
    EXPECT_TRUE(noAlert(before, gel + ": Detect"));
    keep(gel + "_detected");
    EXPECT_TRUE(awaitWindow(gel + " \\(Gaussian, New\\)")) << gel << ": the window does not show the gel spots; windows: " << titles();
    EXPECT_TRUE(answer(*wizard, "OK"));
    EXPECT_TRUE(x().waitForNoWindow("Spot Detection Wizard", kStepSeconds, program.pid())) << "OK left the wizard up";
    EXPECT_TRUE(awaitIdle(kDetectSeconds));
    return found;
  };

  // Cancel: the same picture under the same title, and nothing else open.
  const plat::Surface scanned = x().windowPixels(*w);
  const ScreenBox picture = pictureBox(scanned);
  ASSERT_GT(picture.width, 100) << "no picture in the window";
  const std::vector<unsigned long> at_first = windowIds();
  std::optional<ScreenWindow> wizard = openWizard();
  ASSERT_TRUE(wizard) << "Edit > Spot > Detect Spots opened no wizard; windows: " << titles();
  keep("wizard_to_cancel");
  ASSERT_TRUE(answer(*wizard, "Cancel"));
  EXPECT_TRUE(x().waitForNoWindow("Spot Detection Wizard", kStepSeconds, program.pid())) << "Cancel left the wizard up";
  EXPECT_TRUE(awaitIdle(kDetectSeconds));
  keep("cancelled");
  EXPECT_EQ(windowIds(), at_first) << "after Cancel: " << titles();
  EXPECT_TRUE(x().window("gel16 \\(Raw 2-D Image, New\\)", program.pid())) << "after Cancel: " << titles();
  EXPECT_TRUE(gvtest::samePixels(x().windowPixels(*w), scanned)) << "Cancel changed the gel's picture";

  // Detect and OK on the stained gel.
  const int stained_spots = detectAndAccept("gel16");
  EXPECT_GE(stained_spots, int(gelSpots().size()));
  EXPECT_LE(stained_spots, int(gelSpots().size()) + kStraySpots);
  keep("gel16_accepted");
  plat::Surface marked = x().windowPixels(*w);
  EXPECT_EQ(unmarkedSpots(marked, picture), "") << "gel16: spots without a crosshair";

  // The fluorescent gel, handed to the running program.
  ASSERT_TRUE(handOver({home->give("fluor8.tif", fluorescent.tiff())}));
  std::optional<ScreenWindow> f = awaitWindow("fluor8 \\(Raw 2-D Image, New\\)");
  ASSERT_TRUE(f) << "no window for fluor8; windows: " << titles();
  x().settle(kDrawMs);
  const ScreenBox fluor_picture = pictureBox(x().windowPixels(*f));
  ASSERT_GT(fluor_picture.width, 100) << "no picture in the window of fluor8";
  const int fluorescent_spots = detectAndAccept("fluor8");
  EXPECT_GE(fluorescent_spots, int(gelSpots().size()));
  EXPECT_LE(fluorescent_spots, int(gelSpots().size()) + kStraySpots);
  keep("fluor8_accepted");
  marked = x().windowPixels(*f);
  EXPECT_EQ(unmarkedSpots(marked, fluor_picture), "") << "fluor8: spots without a crosshair";
  std::printf("spots detected: gel16 %d, fluor8 %d (each gel has %zu)\n", stained_spots, fluorescent_spots,
              gelSpots().size());
  program.kill();
}

// Detect Spots on a gel scanned with nothing on it: the alert "No spots
// found.", the wizard's status line saying the same, and once the alert
// and the wizard are closed the gel's window shows its gel image with no
// spot marked, under the gel image's title.
TEST_F(Journeys, DetectSpotsOnAnEmptyGelSaysNoSpotsFound) {
  ASSERT_TRUE(start({home->give("empty.tif", emptyGelTiff(300, 400, 16))}));
  std::optional<ScreenWindow> w = awaitWindow("empty \\(Raw 2-D Image, New\\)");
  ASSERT_TRUE(w) << "no window for empty; windows: " << titles();
  x().settle(kDrawMs);
  const ScreenBox picture = pictureBox(x().windowPixels(*w));
  ASSERT_GT(picture.width, 100) << "no picture in the window";
  ASSERT_TRUE(choose({"Edit", "Spot", "Detect Spots"}));
  std::optional<ScreenWindow> wizard = awaitWindow("Spot Detection Wizard");
  ASSERT_TRUE(wizard) << "Edit > Spot > Detect Spots opened no wizard; windows: " << titles();
  gvtest::waitFor([&] { return bool(gvtest::findFrameLabel(x().windowPixels(*wizard), x().whereIs(*wizard), "Detect")); }, kStepSeconds);
  const std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(answer(*wizard, "Detect"));
  // The alert is titled "Gelvara", as the progress windows of the work
  // before it may be: it is the new one that says so.
  std::optional<ScreenWindow> alert;
  gvtest::waitFor(
      [&] {
        for (const ScreenWindow& o : x().windows(program.pid()))
          if (!o.popup && o.title == "Gelvara" && std::find(before.begin(), before.end(), o.id) == before.end() &&
              gvtest::findFrameLabel(x().windowPixels(o), x().whereIs(o), "No spots found."))
            alert = o;
        return bool(alert);
      },
      kDetectSeconds);
  keep("alert");
  ASSERT_TRUE(alert) << "Detect on an empty gel gave no alert \"No spots found.\"; windows: " << titles();
  EXPECT_TRUE(keyUntilGone(*alert, "Return")) << "the alert stayed";
  EXPECT_TRUE(gvtest::findFrameLabel(x().windowPixels(*wizard), x().whereIs(*wizard), "No spots found."))
      << "the wizard's status line does not say \"No spots found.\"";
  // A click that comes while the alert's run is still ending is lost: once
  // more then, as a user would.
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        answer(*wizard, "Cancel");
        return x().waitForNoWindow("Spot Detection Wizard", 2 * kSlowdown, program.pid());
      },
      kStepSeconds, 0))
      << "Cancel left the wizard up";
  EXPECT_TRUE(awaitIdle(kDetectSeconds));
  keep("closed");
  std::optional<ScreenWindow> after = x().window("empty \\(.*\\)", program.pid());
  ASSERT_TRUE(after) << "the gel's window is gone; windows: " << titles();
  EXPECT_EQ(after->title.find("Gaussian"), std::string::npos) << "the window still names gel spots: " << after->title;
  EXPECT_EQ(crosshairPixels(x().windowPixels(*after), picture), 0) << "spots marked on an empty gel";
  program.kill();
}

namespace {

::testing::AssertionResult Journeys::giveMadeExperiment(const std::string& mode, const std::string& made_text,
                                                         bool scans) {
  // The experiment is made where the user keeps it, then becomes the
  // user's: its folders and every file.
  const std::string lab = home->folder("lab");
  home->folder("lab/gels");
  home->folder("lab/_serum Data");
  if (scans) home->folder("lab/scans");
  std::vector<std::string> make{GELVARA_EXPERIMENT_MAKER, "make", lab};
  if (!mode.empty()) make.push_back(mode);
  if (runTo(make, made_text) != 0) return ::testing::AssertionFailure() << "the maker failed: " << textOf(made_text);
  if (scans) {
    const std::string scans_text = made_text + ".scans";
    if (runTo({GELVARA_EXPERIMENT_MAKER, "scans", lab}, scans_text) != 0)
      return ::testing::AssertionFailure() << "the maker wrote no scans: " << textOf(scans_text);
  }
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(lab))
    if (f.is_regular_file()) files.push_back(std::filesystem::relative(f.path(), home->documents()).string());
  for (const std::string& rel : files) home->give(rel, textOf(home->documents() + "/" + rel));
  return ::testing::AssertionSuccess();
}

std::optional<ScreenWindow> Journeys::openExperiment(const std::string& path) {
  if (!choose({"File", "Open..."})) return std::nullopt;
  std::optional<ScreenWindow> dialog = awaitWindow("Open");
  if (!dialog) return std::nullopt;
  x().settle(kDrawMs);
  x().type(path);
  x().key("Return");
  // The window comes with its title; its tiles are drawn once the
  // program is quiet.
  std::optional<ScreenWindow> w = awaitWindow("serum \\(Experiment.*\\)", 2 * kStepSeconds);
  if (w) {
    x().settle(4 * kDrawMs);
    awaitIdle(2 * kStepSeconds);
  }
  return w;
}

void Journeys::editToTheMaster(EditedExperiment& e, bool redetect, bool master) {
  e.work = std::make_unique<TempDir>("journey_edit_experiment");
  e.lab = home->documents() + "/lab";
  const std::string& lab = e.lab;
  ASSERT_TRUE(giveMadeExperiment(e.matched ? "matched" : "", e.work->root() + "/made.txt", true));
  e.experiment = lab + "/serum.ms";
  e.saved = textOf(e.experiment);
  ASSERT_FALSE(e.saved.empty());

  ASSERT_TRUE(start());
  e.window = openExperiment(e.experiment);
  ASSERT_TRUE(e.window) << "the experiment did not open in its window; windows: " << titles();
  keep("opened");

  ASSERT_TRUE(choose({"Edit", "Configure Experiment..."}));
  e.panel = awaitWindow("Configure Experiment\\.\\.\\. 'serum'");
  keep("panel");
  ASSERT_TRUE(e.panel) << "Configure Experiment... opened no panel; windows: " << titles();
  ASSERT_TRUE(front(*e.panel));
  ASSERT_TRUE(answer(*e.panel, "Members")) << "no Members tab";
  x().settle(kDrawMs);
  keep("members");
  // The two scans, one Add each: the path typed in the file dialog. The
  // first asks to copy the shared members into the experiment.
  bool first_add = true;
  for (const std::string& gel : e.scans) {
    const std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(answer(*e.panel, "Add")) << "no Add button";
    if (first_add) {
      ASSERT_TRUE(confirm(before, "shared_members", kStepSeconds)) << "no question; " << titles();
    }
    first_add = false;
    std::optional<ScreenWindow> select = awaitWindow("Select New Member");
    ASSERT_TRUE(select) << "Add opened no file dialog; windows: " << titles();
    x().settle(kDrawMs);
    x().type(lab + "/scans/" + gel + ".tif");
    keep("typed_" + gel);
    x().key("Return");
    ASSERT_TRUE(x().waitForNoWindow("Select New Member", kStepSeconds, program.pid())) << "the file dialog stayed";
    EXPECT_TRUE(awaitIdle(kStepSeconds));
    keep("added_" + gel);
  }
  const std::optional<std::pair<int, int>> members_list = listOrigin(*e.panel);
  ASSERT_TRUE(members_list) << "no members list in the panel";
  // gel02 marked for re-detection, which asks to be sure.
  if (redetect) {
    pick(*e.panel, *members_list, 1);
    const std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(answer(*e.panel, "Redetect")) << "no Redetect button";
    ASSERT_TRUE(confirm(before, "redetect", kStepSeconds)) << "no question; " << titles();
    EXPECT_TRUE(awaitIdle(kStepSeconds));
    keep("redetect_marked");
  }
  // gel03 made the master.
  if (master) {
    pick(*e.panel, *members_list, 2);
    ASSERT_TRUE(answer(*e.panel, "Master")) << "no Master button";
    EXPECT_TRUE(awaitIdle(kStepSeconds));
    keep("master_chosen");
  }
}

void Journeys::groupRows(const ScreenWindow& panel, const std::vector<std::pair<int, std::string>>& groups) {
  const std::optional<std::pair<int, int>> groups_list = listOrigin(panel);
  ASSERT_TRUE(groups_list) << "no list on the Groups page";
  constexpr int kGroupRowHeight = 18;
  for (const auto& [row, group] : groups) {
    pick(panel, *groups_list, row, kGroupRowHeight);
    const std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(answer(panel, "Group")) << "no Group button";
    std::optional<ScreenWindow> question = newWindow(before);
    ASSERT_TRUE(question) << "Group asked for no name; windows: " << titles();
    const std::vector<ScreenBox> fields = textFields(*question);
    ASSERT_FALSE(fields.empty()) << "no name field in the question";
    ASSERT_TRUE(typeInto(fields.front(), group));
    keep("group_" + group);
    ASSERT_TRUE(keyUntilGone(*question, "Return")) << "the question stayed";
    EXPECT_TRUE(awaitIdle(kStepSeconds));
  }
  keep("grouped");

}

void Journeys::applyWithANewSet(const ScreenWindow& panel, const std::string& set_name) {
  constexpr double kApplySeconds = 180 * kSlowdown;
  const std::vector<unsigned long> before_apply = windowIds();
  ASSERT_TRUE(answer(panel, "Apply"));
  std::optional<ScreenWindow> parameters;
  ASSERT_TRUE(gvtest::waitFor(
      [&] {
        if ((parameters = x().window("Spot Detection Parameters", program.pid()))) return true;
        // The question about the annotations a master change deletes.
        for (const ScreenWindow& o : x().windows(program.pid()))
          if (o.title == "Gelvara" && std::find(before_apply.begin(), before_apply.end(), o.id) == before_apply.end()) {
            keep("annotations_question");
            keyUntilGone(o, "Return");
          }
        return false;
      },
      kStepSeconds))
      << "Apply asked for no detection parameters; windows: " << titles();
  // No set is named yet: the wizard is the choice already.
  x().settle(kDrawMs);
  keep("parameters_wizard");
  ASSERT_TRUE(keyUntilGone(*parameters, "Return")) << "Return did not press OK";
  std::optional<ScreenWindow> wizard = awaitWindow("Spot Detection Wizard");
  ASSERT_TRUE(wizard) << "no Spot Detection Wizard; windows: " << titles();
  gvtest::waitFor(
      [&] { return bool(gvtest::findFrameLabel(x().windowPixels(*wizard), x().whereIs(*wizard), "Detect")); },
      kStepSeconds);
  // The name of the set: the wizard's first field, "Parameter set:" (the
  // wizard draws its buttons before its fields).
  std::vector<ScreenBox> wizard_fields;
  gvtest::waitFor([&] { return !(wizard_fields = textFields(*wizard)).empty(); }, kStepSeconds);
  ASSERT_FALSE(wizard_fields.empty()) << "no fields in the wizard";
  const ScreenBox* name_field = &wizard_fields.front();
  ASSERT_TRUE(typeInto(*name_field, set_name));
  keep("wizard_named");
  ASSERT_TRUE(answer(*wizard, "OK"));
  EXPECT_TRUE(x().waitForNoWindow("Spot Detection Wizard", kStepSeconds, program.pid())) << "OK left the wizard up";
  EXPECT_TRUE(x().waitForNoWindow("Configure Experiment.*", kApplySeconds, program.pid()))
      << "the wizard's OK left the panel up";
  EXPECT_TRUE(awaitIdle(kApplySeconds));
  keep("applied");

}

void Journeys::saveEdited(const EditedExperiment& e) {
  std::optional<ScreenWindow> w = awaitWindow("serum \\(.*\\)");
  ASSERT_TRUE(w) << "no experiment window; windows: " << titles();
  ASSERT_TRUE(front(*w));
  ASSERT_TRUE(chooseWhenFree({"File", "Save"}, kStepSeconds));
  EXPECT_TRUE(gvtest::waitFor([&] { return textOf(e.experiment) != e.saved; }, kStepSeconds))
      << "Save left the experiment's file as it was";
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  keep("saved");

}

}  // namespace

// An experiment reconfigured as a user does it: the saved experiment of a
// master and four members opened from File > Open, Edit > Configure
// Experiment... on its window, its Members tab; two scanned gels added
// (the first add asks to copy the shared members), one member marked for
// re-detection, another gel made the master, and Apply, which asks for the
// detection parameters of the gels to detect. Closed without a choice, the
// panel stays; Cancel closes it and leaves the saved experiment alone.
TEST_F(Journeys, ConfigureExperimentTakesScansARedetectionAndAMasterThenCancelKeepsTheExperiment) {
  EditedExperiment edit;
  editToTheMaster(edit);
  if (HasFatalFailure()) return;
  const std::string& lab = edit.lab;
  const std::string& experiment = edit.experiment;
  const std::string& saved = edit.saved;
  std::optional<ScreenWindow>& panel = edit.panel;
  ASSERT_TRUE(answer(*panel, "Apply"));
  // The gels to detect need their parameters: the dialog that asks for
  // them closed without a choice leaves the panel open as it was edited;
  // Cancel then closes it and the saved experiment stays as it was.
  std::optional<ScreenWindow> parameters = awaitWindow("Spot Detection Parameters");
  ASSERT_TRUE(parameters) << "Apply asked for no detection parameters; windows: " << titles();
  x().settle(kDrawMs);
  keep("parameters");
  ASSERT_TRUE(gvtest::waitFor(
      [&] {
        answer(*parameters, "Cancel");
        return gvtest::waitFor([&] { return x().whereIs(*parameters).empty(); }, 2 * kSlowdown);
      },
      kStepSeconds, 0))
      << "the parameters dialog stayed";
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  ASSERT_TRUE(x().window("Configure Experiment\\.\\.\\. 'serum'", program.pid())) << "the panel closed; " << titles();
  keep("still_open");
  ASSERT_TRUE(gvtest::waitFor(
      [&] {
        answer(*panel, "Cancel");
        return x().waitForNoWindow("Configure Experiment.*", 2 * kSlowdown, program.pid());
      },
      kStepSeconds, 0))
      << "Cancel left the panel up";
  keep("cancelled");
  EXPECT_EQ(textOf(experiment), saved) << "the saved experiment changed without Apply";
  EXPECT_FALSE(std::filesystem::exists(lab + "/_serum Data/gel05.tif")) << "an added scan was copied without Apply";
  program.kill();
}

namespace {

// What the experiment maker reads back from a saved experiment.
struct ShownExperiment {
  struct Member {
    std::string name, group;
    int spots = 0;
  };
  std::vector<Member> members;
  // Each member's match pairs against the master by its number, with
  // their count.
  std::map<int, std::pair<int, std::string>> pairs;
  // The master spots the Spot Review Tool pages through, in its order; the
  // master spots of each analysis set by its name.
  std::vector<int> reviewed;
  std::map<std::string, std::vector<int>> sets;
  // Each annotation category by its name: its entry count, and its entries
  // (master spot, text).
  struct Category {
    int count = 0;
    std::vector<std::pair<int, std::string>> entries;
  };
  std::map<std::string, Category> categories;
  std::string log, text;
};

// The experiment FOLDER/serum.ms, or FOLDER/NAME.ms when named.
ShownExperiment shownOf(const std::string& folder, const std::string& out, const std::string& name = "") {
  ShownExperiment shown;
  std::vector<std::string> show{GELVARA_EXPERIMENT_MAKER, "show", folder};
  if (!name.empty()) show.push_back(name);
  runTo(show, out);
  shown.text = textOf(out);
  std::istringstream lines(shown.text);
  std::string line;
  bool in_log = false;
  while (std::getline(lines, line)) {
    if (in_log) {
      shown.log += line + "\n";
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() == 5 && fields[0] == "member")
      shown.members.push_back({fields[2], fields[4], std::atoi(fields[3].c_str())});
    else if (fields.size() >= 4 && fields[0] == "pairs")
      shown.pairs[std::atoi(fields[1].c_str())] = {std::atoi(fields[3].c_str()), fields.size() > 4 ? fields[4] : ""};
    else if (!fields.empty() && fields[0] == "review")
      // "I:SSP": the master spot's index before the colon.
      for (std::size_t k = 1; k < fields.size(); ++k) shown.reviewed.push_back(std::atoi(fields[k].c_str()));
    else if (fields.size() >= 3 && fields[0] == "set") {
      std::vector<int>& spots = shown.sets[fields[1]];
      for (std::size_t k = 3; k < fields.size(); ++k) spots.push_back(std::atoi(fields[k].c_str()));
    }
    else if (fields.size() == 3 && fields[0] == "category")
      shown.categories[fields[1]].count = std::atoi(fields[2].c_str());
    else if (fields.size() == 4 && fields[0] == "entry")
      shown.categories[fields[1]].entries.push_back({std::atoi(fields[2].c_str()), fields[3]});
    else if (line == "log")
      in_log = true;
  }
  return shown;
}

}  // namespace

// The two scans added and gel03 made the master as above (the members of
// the made experiment have no scans to detect again), carried through as a
// user does it: the Groups tab shows its own page alone, gel01 and gel04
// are put into groups of their own, Apply asks for the detection
// parameters of the new gels, the Spot Detection Wizard is the choice
// there (Return presses OK), and its set is named and taken with OK. The
// wizard's OK applies the edit: the panel closes, the scans are detected
// and every member is matched against the new master. Saved, the
// experiment holds what the panel showed (members, their spots, their
// groups), and its log the blocks of the detection and the matching, the
// old members not detected again.
TEST_F(Journeys, ConfigureExperimentAppliesScansGroupsAndAMasterWithANewlyNamedDetectionSet) {
#if GV_ADDRESS_SANITIZER
  // Apply detects and matches whole gels in the running program: the
  // unoptimised sanitized build takes minutes for it, past the suite's time.
  // The release build runs this journey; the panel's Apply runs sanitized in
  // the edit panel's own tests.
  GTEST_SKIP() << "Apply's detection and matching of whole gels run in the release build's journeys";
#endif
  constexpr const char* kSetName = "Journey";
  EditedExperiment edit;
  editToTheMaster(edit, false);
  if (HasFatalFailure()) return;
  const ScreenWindow panel = *edit.panel;

  // The Groups tab shows its own page alone: nothing of the Members page
  // stays drawn under it.
  ASSERT_TRUE(answer(panel, "Groups")) << "no Groups tab";
  x().settle(kDrawMs);
  keep("groups");
  EXPECT_FALSE(gvtest::findFrameLabel(x().windowPixels(panel), x().whereIs(panel), "Redetect"))
      << "the Members page still shows under the Groups page";
  groupRows(panel, {{0, "Control"}, {3, "Treated"}});
  if (HasFatalFailure()) return;
  // Apply: the parameters of the gels to detect, from the wizard.
  applyWithANewSet(panel, kSetName);
  if (HasFatalFailure()) return;
  saveEdited(edit);
  if (HasFatalFailure()) return;

  const ShownExperiment shown = shownOf(edit.lab, edit.work->root() + "/shown.txt");
  ASSERT_EQ(shown.members.size(), 6u) << shown.text;
  std::vector<std::string> names, groups;
  for (const ShownExperiment::Member& m : shown.members) {
    names.push_back(m.name);
    groups.push_back(m.group);
    EXPECT_GT(m.spots, 300) << m.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"gel01 v1", "gel02 v1", "gel03 v1", "gel04 v1", "gel05 v1", "gel06 v1"}))
      << shown.text;
  EXPECT_EQ(groups, (std::vector<std::string>{"Control", "-", "-", "Treated", "-", "-"})) << shown.text;
  // The edit's blocks: the three gels detected with the wizard's set, the
  // others not again, and the matching.
  const std::size_t edit_at = shown.log.find("Detection parameter: '" + std::string(kSetName) + "'");
  ASSERT_NE(edit_at, std::string::npos) << shown.log;
  for (const char* gel : {"gel05", "gel06"})
    EXPECT_NE(shown.log.find(": '" + std::string(gel) + " v1'"), std::string::npos) << gel << "\n" << shown.log;
  for (const char* gel : {"gel01", "gel02", "gel03", "gel04"})
    EXPECT_EQ(shown.log.find(": '" + std::string(gel) + " v1'"), std::string::npos)
        << gel << " detected again\n" << shown.log;
  // Every member matched against the new master, gel03.
  const std::size_t matching = shown.log.find("Matching:", edit_at);
  ASSERT_NE(matching, std::string::npos) << shown.log;
  for (const char* gel : {"gel01", "gel02", "gel04", "gel05", "gel06"})
    EXPECT_NE(shown.log.find("Matching " + std::string(gel) + " v1", matching), std::string::npos)
        << gel << "\n" << shown.log;
  EXPECT_EQ(shown.log.find("Matching gel03 v1", matching), std::string::npos) << shown.log;
  program.kill();
}

// An experiment whose members have their scans and their matches, edited
// as a user does it without touching its master: gel02 marked for
// re-detection, one scan added (gel05), gel01 put into a group of its own,
// and Apply with the wizard's parameters. Only the re-detected and the
// added gel are detected and matched again: the log holds their blocks
// alone, the matches of gel01, gel03 and gel04 are pair for pair those
// they had, and the saved experiment holds what the panel showed.
TEST_F(Journeys, ConfigureExperimentRedetectsAMemberAndKeepsTheMatchesOfTheOthers) {
#if GV_ADDRESS_SANITIZER
  // Apply detects and matches whole gels in the running program: the
  // unoptimised sanitized build takes minutes for it, past the suite's time.
  // The release build runs this journey; the panel's Apply runs sanitized in
  // the edit panel's own tests.
  GTEST_SKIP() << "Apply's detection and matching of whole gels run in the release build's journeys";
#endif
  constexpr const char* kSetName = "Again";
  EditedExperiment edit;
  edit.matched = true;
  edit.scans = {"gel05"};
  editToTheMaster(edit, true, false);
  if (HasFatalFailure()) return;
  const ShownExperiment before = shownOf(edit.lab, edit.work->root() + "/before.txt");
  ASSERT_EQ(before.pairs.size(), 4u) << before.text;
  for (const auto& [member, pairs] : before.pairs) ASSERT_GT(pairs.first, 300) << member << "\n" << before.text;
  const ScreenWindow panel = *edit.panel;
  ASSERT_TRUE(answer(panel, "Groups")) << "no Groups tab";
  x().settle(kDrawMs);
  groupRows(panel, {{0, "Control"}});
  if (HasFatalFailure()) return;
  applyWithANewSet(panel, kSetName);
  if (HasFatalFailure()) return;
  saveEdited(edit);
  if (HasFatalFailure()) return;

  const ShownExperiment shown = shownOf(edit.lab, edit.work->root() + "/shown.txt");
  std::vector<std::string> names, groups;
  for (const ShownExperiment::Member& m : shown.members) {
    names.push_back(m.name);
    groups.push_back(m.group);
    EXPECT_GT(m.spots, 300) << m.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"gel01 v1", "gel02 v1", "gel03 v1", "gel04 v1", "gel05 v1"}))
      << shown.text;
  EXPECT_EQ(groups, (std::vector<std::string>{"Control", "-", "-", "-", "-"})) << shown.text;
  // The detection blocks of the re-detected and the added gel, with the
  // set the wizard named, and none of the others.
  const std::size_t edit_at = shown.log.find("Detection parameter: '" + std::string(kSetName) + "'");
  ASSERT_NE(edit_at, std::string::npos) << shown.log;
  for (const char* gel : {"gel02", "gel05"})
    EXPECT_NE(shown.log.find(": '" + std::string(gel) + " v1'"), std::string::npos) << gel << "\n" << shown.log;
  for (const char* gel : {"gel01", "gel03", "gel04"})
    EXPECT_EQ(shown.log.find(": '" + std::string(gel) + " v1'"), std::string::npos)
        << gel << " detected again\n" << shown.log;
  // The matching block of those two alone.
  const std::size_t matching = shown.log.find("Matching:", edit_at);
  ASSERT_NE(matching, std::string::npos) << shown.log;
  for (const char* gel : {"gel02", "gel05"})
    EXPECT_NE(shown.log.find("Matching " + std::string(gel) + " v1", matching), std::string::npos)
        << gel << "\n" << shown.log;
  for (const char* gel : {"gel01", "gel03", "gel04"})
    EXPECT_EQ(shown.log.find("Matching " + std::string(gel) + " v1", matching), std::string::npos)
        << gel << " matched again\n" << shown.log;
  // The untouched members' matches, pair for pair.
  ASSERT_EQ(shown.pairs.size(), 5u) << shown.text;
  auto differing = [](const std::string& a, const std::string& b) {
    std::istringstream wa(a), wb(b);
    std::vector<std::string> pa{std::istream_iterator<std::string>(wa), {}}, pb{std::istream_iterator<std::string>(wb), {}};
    std::string text;
    for (std::size_t i = 0, j = 0; i < pa.size() || j < pb.size();) {
      if (j == pb.size() || (i < pa.size() && pa[i] < pb[j])) text += " -" + pa[i++];
      else if (i == pa.size() || pb[j] < pa[i]) text += " +" + pb[j++];
      else ++i, ++j;
    }
    return text;
  };
  for (int member : {1, 3, 4})
    EXPECT_EQ(shown.pairs.at(member), before.pairs.at(member))
        << "member " << member << ":" << differing(before.pairs.at(member).second, shown.pairs.at(member).second);
  EXPECT_GT(shown.pairs.at(2).first, 0) << shown.text;
  EXPECT_GT(shown.pairs.at(5).first, 0) << shown.text;
  program.kill();
}

namespace {

// The counts of a table as the screen shows them: every number up to
// `most` (and "N/A", -1) found in the box, by rows from the top, each row
// from the left.
struct ShownCount {
  int value;
  ScreenBox at;
};
std::vector<std::vector<ShownCount>> shownCounts(const plat::Surface& shot, const ScreenBox& box, int most) {
  std::vector<ShownCount> found;
  for (int n = -1; n <= most; ++n)
    for (const gvtest::FoundLabel& f : gvtest::findFrameLabels(shot, box, n < 0 ? "N/A" : std::to_string(n), true))
      found.push_back({n, f.box});
  // The cells are narrow: a number found inside a longer one is its part.
  std::erase_if(found, [&](const ShownCount& c) {
    return std::any_of(found.begin(), found.end(), [&](const ShownCount& o) {
      return o.at.width > c.at.width && o.at.x <= c.at.x && o.at.right() >= c.at.right() &&
             std::abs(o.at.centreY() - c.at.centreY()) < c.at.height / 2;
    });
  });
  std::sort(found.begin(), found.end(), [](const ShownCount& a, const ShownCount& b) {
    return a.at.centreY() != b.at.centreY() ? a.at.centreY() < b.at.centreY() : a.at.x < b.at.x;
  });
  std::vector<std::vector<ShownCount>> rows;
  for (const ShownCount& c : found) {
    if (rows.empty() || c.at.centreY() - rows.back().front().at.centreY() > c.at.height / 2) rows.emplace_back();
    rows.back().push_back(c);
  }
  for (auto& row : rows)
    std::sort(row.begin(), row.end(), [](const ShownCount& a, const ShownCount& b) { return a.at.x < b.at.x; });
  return rows;
}

}  // namespace

// Replicate groups reviewed as a user reviews them, on the maker's grouped
// experiment (groups of 3, 4 and 5 gels, each gel with its gel image, which
// the user's preferences show in the tiles). Analyze > "Group Consensus...",
// every replicate group picked, Done: the tool's panel stands at the bottom
// right of the screen, whole, with the experiment's window left of it
// showing the master and the first group's three gels alone, side by side;
// its table counts the spot groups of each group, "N/A" where a group has
// fewer gels. A click on the first group's count of spot groups found in two
// gels pages them from "1 of N", the right arrow key on to "2 of N"; Auto
// Add puts the spot that group misses into the gel it misses it in, and
// Update Consensus counts the first group anew; Close puts the experiment's
// window back where it was. Analyze > "Spot Review...": two graphs clicked,
// "Save Selections..." named, Done (the window back again); View > Analysis
// > "Spot Parameters" on a spot of gel01 opens its table, in the member's
// units. Saved, the experiment holds the set of the two clicked spots, and
// one more spot in one gel of the first group than it was made with.
TEST_F(Journeys, GroupConsensusAndSpotReviewFromTheMenusKeepTheirEditsAndPutTheWindowsBack) {
#if GV_ADDRESS_SANITIZER
  // The consensus matches every pair of a group's gels, twice: the
  // unoptimised sanitized build takes minutes for it, past the suite's time.
  // The release build runs this journey; the tools run sanitized in their
  // own tests.
  GTEST_SKIP() << "the consensus's matching of whole gels runs in the release build's journeys";
#endif
  constexpr double kConsensusSeconds = 120 * kSlowdown;
  // The counts the table can show, and the part of the panel it takes.
  constexpr int kMostCount = 600;
  constexpr int kTableRoom = 150;
  // The first group: gel01 to gel03.
  constexpr int kFirstGroupGels = 3;
  // The maker's 12 gels in the experiment's window: 5 x 3 tiles.
  constexpr int kColumns = 5, kRows = 3, kLabelRoom = 22, kTileMargin = 4;
  // A graph of the review lies above its spot's label.
  constexpr int kGraphAboveLabel = 30;
  constexpr int kMostPages = 100;
  constexpr const char* kSetName = "Picked";
  TempDir work("journey_consensus");
  ASSERT_TRUE(giveMadeExperiment("grouped", work.root() + "/made.txt"));
  const std::string lab = home->documents() + "/lab";
  const std::string experiment = lab + "/serum.ms";
  const ShownExperiment made = shownOf(lab, work.root() + "/made_shown.txt");
  ASSERT_EQ(made.members.size(), 12u) << made.text;
  // The user shows the gels' images in the tiles, where spots are fitted.
  home->preferences("autostart wizard = 0\nshow_gel_scans = 0\nshow_gel_images = 1\n");
  ASSERT_TRUE(start());
  std::optional<ScreenWindow> opened = openExperiment(experiment);
  ASSERT_TRUE(opened) << "the experiment did not open in its window; windows: " << titles();
  // Its title follows the tile in front; its id stays.
  const unsigned long window_id = opened->id;
  auto experimentWindow = [&]() -> ScreenWindow {
    for (const ScreenWindow& o : x().windows(program.pid()))
      if (o.id == window_id) return o;
    return {};
  };
  const ScreenBox at_first = x().whereIs(*opened);
  keep("opened");

  ASSERT_TRUE(choose({"Analyze", "Group Consensus..."}));
  std::optional<ScreenWindow> pick = awaitWindow("Select Group/Classes");
  ASSERT_TRUE(pick) << "no selection dialog; windows: " << titles();
  // The dialog takes clicks once it is drawn.
  ASSERT_TRUE(gvtest::waitFor([&] { return answer(*pick, "Select All"); }, kStepSeconds)) << "no Select All";
  keep("groups_picked");
  ASSERT_TRUE(keyUntilGone(*pick, "Return")) << "Done left the dialog up";
  std::optional<ScreenWindow> tool = awaitWindowPastMessages("Group Consensus\\.\\.\\.", "consensus_message", kConsensusSeconds);
  ASSERT_TRUE(tool) << "no Group Consensus panel; windows: " << titles();
  EXPECT_EQ(answerMessages("tool_message", kStepSeconds), 0) << "the open tool stopped at a message";
  keep("tool");
  const ScreenBox panel = x().whereIs(*tool);
  const ScreenBox moved = x().whereIs(experimentWindow());
  EXPECT_LE(moved.right(), panel.x) << "the experiment's window is not left of the panel";
  EXPECT_LE(panel.right(), kScreenWidth);
  EXPECT_LE(panel.bottom(), kScreenHeight) << "the panel's foot is off the screen";
  // The tiles are named along their foot: the master and the first group's
  // gels, the master and gel01 beside each other above the two others.
  const plat::Surface shown = x().windowPixels(experimentWindow());
  std::map<std::string, ScreenBox> tiles;
  for (const char* name : {"serum", "gel01", "gel02", "gel03", "gel04"})
    if (std::optional<ScreenBox> f = gvtest::findDrawnText(shown, moved, name, gvtest::mediumSerifFont(), true))
      tiles[name] = *f;
  ASSERT_EQ(tiles.size(), 4u) << "tiles named: " << [&] {
    std::string t;
    for (const auto& [name, b] : tiles) t += name + " ";
    return t;
  }();
  EXPECT_FALSE(tiles.count("gel04")) << "a gel of another group shows";
  EXPECT_LT(std::abs(tiles["serum"].bottom() - tiles["gel01"].bottom()), kLabelRoom);
  EXPECT_LT(tiles["serum"].x, tiles["gel01"].x);
  EXPECT_LT(std::abs(tiles["gel02"].bottom() - tiles["gel03"].bottom()), kLabelRoom);
  EXPECT_GT(tiles["gel02"].y, tiles["serum"].bottom());

  // The table: a row per group, six columns (1 to 5 gels, ambiguous).
  const ScreenBox table{panel.x, panel.y, panel.width, kTableRoom};
  const std::vector<std::vector<ShownCount>> counts = shownCounts(x().screenshot(table), table, kMostCount);
  ASSERT_EQ(counts.size(), 3u) << "no table of three groups";
  for (const auto& row : counts) ASSERT_EQ(row.size(), 6u);
  auto values = [](const std::vector<ShownCount>& row) {
    std::vector<int> v;
    for (const ShownCount& c : row) v.push_back(c.value);
    return v;
  };
  EXPECT_EQ(values(counts[0])[3], -1) << "Control has no 4 Gels count";
  EXPECT_EQ(values(counts[0])[4], -1);
  EXPECT_EQ(values(counts[1])[4], -1) << "Treated has no 5 Gels count";
  for (int v : values(counts[2])) EXPECT_GE(v, 0) << "Recovered has five gels";
  const int in_two = counts[0][1].value;
  ASSERT_GT(in_two, 1) << "Control has too few spot groups in two gels";
  auto fieldShows = [&](const std::string& text) {
    return gvtest::waitFor(
        [&] { return bool(gvtest::findFrameLabel(x().windowPixels(*tool), x().whereIs(*tool), text)); }, kStepSeconds);
  };
  x().click(counts[0][1].at.centreX(), counts[0][1].at.centreY());
  EXPECT_TRUE(fieldShows("1 of " + std::to_string(in_two))) << "the click on the cell shows no spot group of it";
  keep("cell");
  x().key("Right");
  EXPECT_TRUE(fieldShows("2 of " + std::to_string(in_two))) << "the right arrow did not page on";
  keep("next_group");
  ASSERT_TRUE(answer(*tool, "Auto Add", true)) << "no Auto Add";
  EXPECT_EQ(answerMessages("auto_add_message", kConsensusSeconds), 0) << "Auto Add stopped at a message";
  keep("auto_added");
  ASSERT_TRUE(answer(*tool, "Update Consensus")) << "no Update Consensus";
  EXPECT_GE(answerMessages("update_message", kConsensusSeconds), 0) << "the update did not end";
  keep("updated");
  const std::vector<std::vector<ShownCount>> recounted = shownCounts(x().screenshot(table), table, kMostCount);
  ASSERT_EQ(recounted.size(), 3u);
  EXPECT_NE(values(recounted[0]), values(counts[0])) << "the first group counts as before the added spot";
  EXPECT_EQ(values(recounted[1]), values(counts[1])) << "another group changed";
  ASSERT_TRUE(answer(*tool, "Close", true)) << "no Close";
  EXPECT_TRUE(x().waitForNoWindow("Group Consensus\\.\\.\\.", kStepSeconds, program.pid())) << "Close left the tool up";
  x().settle(kDrawMs);
  keep("closed");
  const ScreenBox back = x().whereIs(experimentWindow());
  EXPECT_EQ(std::vector<int>({back.x, back.y, back.width, back.height}),
            std::vector<int>({at_first.x, at_first.y, at_first.width, at_first.height}))
      << "Close did not put the experiment's window back";

  // The review: its graphs are labelled by their spots' numbers ("SSP" and
  // the number); the first two of the first page clicked.
  ASSERT_TRUE(choose({"Analyze", "Spot Review..."}));
  std::optional<ScreenWindow> review = awaitWindowPastMessages("Spot Review Tool - serum", "review_message", kConsensusSeconds);
  ASSERT_TRUE(review) << "no Spot Review Tool; windows: " << titles();
  x().settle(kDrawMs);
  keep("review");
  const ScreenBox review_at = x().whereIs(*review);
  EXPECT_LE(x().whereIs(experimentWindow()).right(), review_at.x) << "the experiment's window is not left of the review";
  // The page field counts the pages.
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        const plat::Surface px = x().windowPixels(*review);
        for (int n = 1; n <= kMostPages; ++n)
          if (gvtest::findFrameLabel(px, review_at, "1 of " + std::to_string(n))) return true;
        return false;
      },
      kStepSeconds))
      << "the page field shows no page";
  // The graphs' labels below the buttons (the sort's "SSP" stands above).
  const std::optional<gvtest::FoundLabel> save_button =
      gvtest::findFrameLabel(x().windowPixels(*review), review_at, "Save Selections...");
  ASSERT_TRUE(save_button) << "no Save Selections...";
  std::vector<gvtest::FoundLabel> graphs = gvtest::findFrameLabels(x().windowPixels(*review), review_at, "SSP", true);
  std::erase_if(graphs, [&](const gvtest::FoundLabel& g) { return g.box.y <= save_button->box.bottom(); });
  ASSERT_GE(graphs.size(), 2u) << "no graphs in the review";
  ASSERT_EQ(graphs[0].box.y, graphs[1].box.y) << "the first two graphs are not in one row";
  for (int k = 0; k < 2; ++k) {
    x().click(graphs[std::size_t(k)].box.centreX(), graphs[std::size_t(k)].box.y - kGraphAboveLabel);
    x().settle(kDrawMs);
    EXPECT_TRUE(awaitIdle(kStepSeconds));
  }
  keep("graphs_picked");
  const std::vector<unsigned long> before_name = windowIds();
  ASSERT_TRUE(answer(*review, "Save Selections...")) << "no Save Selections...";
  std::optional<ScreenWindow> naming = newWindow(before_name);
  ASSERT_TRUE(naming) << "Save Selections... asked for no name; windows: " << titles();
  const std::vector<ScreenBox> name_fields = textFields(*naming);
  ASSERT_FALSE(name_fields.empty()) << "no name field";
  ASSERT_TRUE(typeInto(name_fields.front(), kSetName));
  keep("set_named");
  ASSERT_TRUE(keyUntilGone(*naming, "Return")) << "the name dialog stayed";
  EXPECT_EQ(answerMessages("set_saved", kStepSeconds), 1) << "no word that the set was made";
  // The review is taller than the screen: its Done is at the foot.
  scrollToFoot(*review);
  ASSERT_TRUE(answer(*review, "Done", true)) << "no Done";
  EXPECT_TRUE(x().waitForNoWindow("Spot Review Tool.*", kStepSeconds, program.pid())) << "Done left the review up";
  x().settle(kDrawMs);
  const ScreenBox back_again = x().whereIs(experimentWindow());
  EXPECT_EQ(std::vector<int>({back_again.x, back_again.y, back_again.width, back_again.height}),
            std::vector<int>({at_first.x, at_first.y, at_first.width, at_first.height}))
      << "Done did not put the experiment's window back";
  keep("review_done");

  // Spot Parameters on gel01's darkest spot, in its tile beside the master's.
  const ScreenWindow ew = experimentWindow();
  ASSERT_TRUE(front(ew));
  const plat::Surface client = x().windowPixels(ew);
  const ScreenBox ew_at = x().whereIs(ew);
  const int band = bandHeight(client);
  const int grid_w = client.width() - kScrollBarRoom, grid_h = client.height() - kScrollBarRoom - band;
  const ScreenBox gel01{grid_w / kColumns + kTileMargin, band + kTileMargin, grid_w / kColumns - 2 * kTileMargin,
                        grid_h / kRows - 2 * kTileMargin - kLabelRoom};
  // The darkest dots first. At the tile's scale a pixel spans several of the
  // gel's, so the darkest pixel may lie between two spots that touch, too
  // far from either: as a user would, the next dot is tried then.
  constexpr int kDotsTried = 5;
  std::vector<std::pair<int, std::pair<int, int>>> dots;
  for (int y = gel01.y + 1; y + 1 < gel01.bottom(); ++y)
    for (int px = gel01.x + 1; px + 1 < gel01.right(); ++px) {
      const int g = greyOf(client.rawPixel(px, y));
      bool lowest = true;
      for (int dy = -1; dy <= 1 && lowest; ++dy)
        for (int dx = -1; dx <= 1 && lowest; ++dx)
          if ((dx || dy) && greyOf(client.rawPixel(px + dx, y + dy)) < g) lowest = false;
      if (lowest) dots.push_back({g, {px, y}});
    }
  std::sort(dots.begin(), dots.end());
  ASSERT_FALSE(dots.empty()) << "no dot in gel01's tile";
  std::optional<ScreenWindow> parameters;
  for (std::size_t k = 0; k < dots.size() && k < std::size_t(kDotsTried) && !parameters; ++k) {
    ASSERT_TRUE(choose({"View", "Analysis", "Spot Parameters"}));
    x().click(ew_at.x + dots[k].second.first, ew_at.y + dots[k].second.second);
    if (!(parameters = awaitWindow("SSP .*; DSN .*", kStepSeconds / kSlowdown))) {
      EXPECT_GE(answerMessages("missed_spot", kStepSeconds), 0) << "the program stopped answering";
    }
  }
  keep("spot_parameters");
  ASSERT_TRUE(parameters) << "no Spot Parameters of the member's spot after " << kDotsTried << " dots; windows: " << titles();
  // A member's quantities carry the experiment's units, the master's none.
  EXPECT_TRUE(gvtest::waitFor(
      [&] { return !gvtest::findFrameLabels(x().windowPixels(*parameters), x().whereIs(*parameters), "HLU/mm2", true).empty(); },
      kStepSeconds))
      << "the table shows no quantity in the member's units";

  // Saved: the set of the two spots first in the review, one more spot in
  // one gel of the first group, the others as made.
  const std::string before_save = textOf(experiment);
  ASSERT_TRUE(front(experimentWindow()));
  ASSERT_TRUE(chooseWhenFree({"File", "Save"}, kStepSeconds));
  EXPECT_GE(answerMessages("save_question", kStepSeconds), 0);
  EXPECT_TRUE(gvtest::waitFor([&] { return textOf(experiment) != before_save; }, kStepSeconds))
      << "File > Save did not write the experiment";
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  keep("saved");
  const ShownExperiment saved = shownOf(lab, work.root() + "/saved_shown.txt");
  ASSERT_EQ(saved.members.size(), made.members.size()) << saved.text;
  ASSERT_GE(saved.reviewed.size(), 2u) << saved.text;
  ASSERT_TRUE(saved.sets.count(kSetName)) << saved.text;
  EXPECT_EQ(saved.sets.at(kSetName), std::vector<int>(saved.reviewed.begin(), saved.reviewed.begin() + 2)) << saved.text;
  int added = 0;
  std::string spots;
  for (std::size_t m = 0; m < made.members.size(); ++m) {
    spots += made.members[m].name + " " + std::to_string(made.members[m].spots) + " -> " +
             std::to_string(saved.members[m].spots) + "; ";
    const int more = saved.members[m].spots - made.members[m].spots;
    if (int(m) < kFirstGroupGels) {
      EXPECT_TRUE(more == 0 || more == 1) << made.members[m].name << ": " << more << " spots more";
      added += more;
    } else {
      EXPECT_EQ(more, 0) << made.members[m].name << " is not in the first group";
    }
  }
  EXPECT_EQ(added, 1) << "Auto Add added no spot, or more than one: " << spots;
  EXPECT_TRUE(exitedWithZero(quit()));
}

// An annotation category made as a user makes one, on the maker's
// experiment with its analysis set "Strong" of six master spots: Analyze >
// Annotation Tools > "Create Annotation from Set", the set chosen from the
// tool's list, "Create category..." and in the category editor a name
// typed and Done, then Add, which files the set's name and description as
// the entry of each of its spots. File > Save writes the experiment's
// annotation file; the program ended and started again, the experiment
// opened again: the tool offers the category with its six entries and has
// nothing to add for the set, and the saved file holds them, one for each
// spot of the set with that text.
TEST_F(Journeys, AnAnnotationCategoryMadeFromASetComesBackAfterSaveQuitAndReopen) {
  // The maker's set.
  constexpr const char* kSetName = "Strong";
  constexpr const char* kSetDescription = "Dark spots";
  constexpr const char* kCategory = "Journey";
  constexpr int kSetSpots = 6;
  TempDir work("journey_annotation");
  ASSERT_TRUE(giveMadeExperiment("annotated", work.root() + "/made.txt"));
  const std::string lab = home->documents() + "/lab";
  const std::string experiment = lab + "/serum.ms";
  const std::string annotations = lab + "/_serum Data/serum.san";
  const std::string tool_title = "Create Annotation from Analysis Set: serum";
  // The tool, and the analysis set chosen from its list of sets.
  auto openTool = [&]() -> std::optional<ScreenWindow> {
    if (!choose({"Analyze", "Annotation Tools", "Create Annotation from Set"})) return std::nullopt;
    std::optional<ScreenWindow> tool = awaitWindow(tool_title);
    if (!tool) return std::nullopt;
    x().settle(kDrawMs);
    return tool;
  };
  const std::string set_row = std::string(kSetName) + " (" + std::to_string(kSetSpots) + " spots)";

  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(experiment)) << "the experiment did not open; windows: " << titles();
  std::optional<ScreenWindow> tool = openTool();
  ASSERT_TRUE(tool) << "no annotation tool; windows: " << titles();
  keep("tool");
  ASSERT_TRUE(chooseFromFieldList(*tool, 0, set_row));
  keep("set_chosen");
  ASSERT_TRUE(createCategoryInTool(*tool, kCategory));
  ASSERT_TRUE(answer(*tool, "Add")) << "no Add";
  EXPECT_EQ(answerMessages("entries_made", kStepSeconds), 1) << "no word of the entries made";
  EXPECT_TRUE(x().waitForNoWindow(tool_title, kStepSeconds, program.pid())) << "Add left the tool up";

  // Saved, ended, started again.
  std::optional<ScreenWindow> w = x().window("serum \\(.*\\)", program.pid());
  ASSERT_TRUE(w) << "no experiment window; windows: " << titles();
  ASSERT_TRUE(front(*w));
  ASSERT_TRUE(chooseWhenFree({"File", "Save"}, kStepSeconds));
  EXPECT_TRUE(fileWritten(annotations)) << "File > Save wrote no " << annotations;
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  keep("saved");
  EXPECT_TRUE(exitedWithZero(quit()));
  // The file: an entry of the set's text for each spot of the set.
  const ShownExperiment saved = shownOf(lab, work.root() + "/saved.txt");
  ASSERT_TRUE(saved.sets.count(kSetName)) << saved.text;
  const std::vector<int>& set_spots = saved.sets.at(kSetName);
  ASSERT_EQ(set_spots.size(), std::size_t(kSetSpots)) << saved.text;
  ASSERT_TRUE(saved.categories.count(kCategory)) << "no category in the saved file\n" << saved.text;
  const ShownExperiment::Category& category = saved.categories.at(kCategory);
  EXPECT_EQ(category.count, kSetSpots) << saved.text;
  std::vector<int> annotated;
  for (const auto& [spot, text] : category.entries) {
    annotated.push_back(spot);
    EXPECT_EQ(text, std::string(kSetName) + "\\n" + kSetDescription) << "spot " << spot;
  }
  std::sort(annotated.begin(), annotated.end());
  EXPECT_EQ(annotated, set_spots) << saved.text;

  // Started again and opened: the tool takes the one category without a
  // list, its name beside its chooser.
  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(experiment)) << "the saved experiment did not open; windows: " << titles();
  tool = openTool();
  ASSERT_TRUE(tool) << "no annotation tool after the reopening; windows: " << titles();
  ASSERT_TRUE(chooseFromFieldList(*tool, 0, set_row));
  const std::vector<ScreenBox> fields = textFields(*tool);
  ASSERT_GE(fields.size(), 2u) << "no category field";
  x().click(fields[1].right() + kPickButtonOffset, fields[1].centreY());
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        return bool(gvtest::findDrawnText(x().windowPixels(*tool), x().whereIs(*tool), kCategory,
                                          gvtest::panelSansFont(), true));
      },
      kStepSeconds))
      << "the reopened experiment offers no category \"" << kCategory << "\"";
  keep("reopened_category");
  // Every spot of the set has its entry: Add is greyed, Replace is not.
  constexpr int kGreyedLighter = 40;
  const plat::Surface reopened = x().windowPixels(*tool);
  const std::optional<gvtest::FoundLabel> add = gvtest::findFrameLabel(reopened, x().whereIs(*tool), "Add");
  const std::optional<gvtest::FoundLabel> replace = gvtest::findFrameLabel(reopened, x().whereIs(*tool), "Replace");
  ASSERT_TRUE(add && replace) << "no Add or Replace";
  EXPECT_GT(add->ink, replace->ink + kGreyedLighter) << "Add is not greyed: the set's spots have no entries";
  program.kill();
}

// A gel window maximised through the window manager (a double click on its
// title bar): the modal Save dialog that Ctrl+S opens over it comes up in
// front with the focus, and comes back to the front when the user clicks
// the gel window (a dialog behind the window left the program ignoring
// every click).
TEST_F(Journeys, AModalDialogStaysInFrontOfAMaximisedGelWindow) {
  std::optional<ScreenWindow> w = startWithGel({300, 400, 16, true});
  ASSERT_TRUE(w);
  const ScreenBox restored = x().whereIs(*w);
  x().doubleClick(restored.x + kTitleIconRoom + kTitleBarMiddle, restored.y - kTitleBarMiddle);
  ASSERT_TRUE(gvtest::waitFor([&] { return x().whereIs(*w).height > restored.height; }, kStepSeconds))
      << "the double click on the title bar did not maximise the gel window";
  x().settle(kDrawMs);
  keep("maximised");

  // Ctrl+S in the new gel's window opens the Save dialog, modal, over it.
  std::vector<unsigned long> before = windowIds();
  x().key("ctrl+s");
  std::optional<ScreenWindow> d = newWindow(before);
  ASSERT_TRUE(d) << "no Save dialog; windows: " << titles();
  auto inFront = [&] { return x().activeWindow() == d->id && topmost(*d); };
  EXPECT_TRUE(gvtest::waitFor(inFront, kStepSeconds)) << "the Save dialog opened behind the gel window";
  keep("dialog");
  // A click in the gel window, beside the dialog.
  const ScreenBox gel = x().whereIs(*w), dialog = x().whereIs(*d);
  const int clickX = dialog.x - gel.x > gel.right() - dialog.right() ? (gel.x + dialog.x) / 2
                                                                      : (dialog.right() + gel.right()) / 2;
  x().click(clickX, gel.centreY());
  x().settle(kDrawMs);
  EXPECT_TRUE(gvtest::waitFor(inFront, kStepSeconds)) << "a click on the gel window hid the dialog";
  keep("dialog_after_click");
  EXPECT_TRUE(keyUntilGone(*d, "Escape")) << "Escape did not close the Save dialog";

  program.kill();
}

// A text overlay made, formatted, cancelled, copied and pasted as a new
// user makes them: View > Toolbar > "Text Overlay Tools" opens its guide
// and the first mouse button's row names the select tool; Edit > Text
// Overlay > "Text Tool" puts the text tool there, and a click on the gel
// opens "Text Overlay Properties", where "Hello", bold, 24 from the size
// list and Red from the colour list (each read back from the panel) ended
// with OK draw red ink; selected with a click, the text's outlined box
// starts at the pressed point and holds all the red ink. Cancel on a second
// click leaves nothing. Ctrl+C, a click on the second gel's title bar (its
// document window then has the keyboard, not its tile) and Ctrl+V show the
// copy there, selected, where the text stands on the first.
TEST_F(Journeys, ATextOverlayTypedFormattedCopiedAndPastedIntoAnotherGel) {
  const GelSpec gel{300, 400, 16, true};
  ASSERT_TRUE(start({home->give("first.tif", gel.tiff()), home->give("second.tif", gel.tiff())}));
  std::optional<ScreenWindow> first = awaitWindow("first \\(Raw 2-D Image, New\\)");
  std::optional<ScreenWindow> second = awaitWindow("second \\(Raw 2-D Image, New\\)");
  ASSERT_TRUE(first && second) << "windows: " << titles();
  x().settle(kDrawMs);
  // The second gel's window moved right by its title bar, so that part of
  // its title bar stays clear of the first's.
  constexpr int kMoveRight = 400;
  const ScreenBox was = x().whereIs(*second);
  x().drag(was.x + kTitleIconRoom + kTitleBarMiddle, was.y - kTitleBarMiddle,
           was.x + kTitleIconRoom + kTitleBarMiddle + kMoveRight, was.y - kTitleBarMiddle);
  ASSERT_TRUE(gvtest::waitFor([&] { return x().whereIs(*second).x > was.x; }, kStepSeconds)) << "the second gel did not move";
  x().settle(kDrawMs);
  keep("gels");

  ASSERT_TRUE(choose({"View", "Toolbar", "Text Overlay Tools"}));
  EXPECT_TRUE(awaitWindow("Text Overlay Tools")) << "no guide; windows: " << titles();
  x().settle(kDrawMs);
  keep("guide");
  EXPECT_TRUE(gvtest::waitFor([&] { return buttonRowSays("Select Tool"); }, kStepSeconds))
      << "the first mouse button's row does not name the select tool";

  ASSERT_TRUE(front(*first));
  const plat::Surface plain = x().windowPixels(*first);
  const ScreenBox picture = pictureBox(plain);
  ASSERT_GT(picture.width, 100) << "no picture in the first gel's window";
  const ScreenBox at = x().whereIs(*first);
  // The ink of one colour (red, or the green of a selection's outline, not
  // the grey of the gel nor the black of the handles) where a gel window
  // shows its image: below its tool strip, beside its scroll bars. A text
  // may reach past the picture's edge.
  struct Ink {
    long count = 0;
    ScreenBox box;
    long outside = 0;  // of a box asked about
  };
  auto inkOf = [](const plat::Surface& s, bool want_red, const ScreenBox& inside = {}) {
    constexpr int kColourOver = 80;
    Ink ink;
    int left = s.width(), top = s.height(), right = -1, bottom = -1;
    for (int y = bandHeight(s); y < s.height() - kScrollBarRoom; ++y)
      for (int x = 0; x < s.width() - kScrollBarRoom; ++x) {
        const plat::Rgb c = plat::unpackRgb(s.rawPixel(x, y));
        const int r = c.r, g = c.g, b = c.b;
        if (!(want_red ? r - g > kColourOver && r - b > kColourOver : g - r > kColourOver && g - b > kColourOver))
          continue;
        ++ink.count;
        ink.outside += !inside.empty() && !inside.contains(x, y);
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    if (ink.count) ink.box = ScreenBox{left, top, right - left + 1, bottom - top + 1};
    return ink;
  };
  constexpr bool kRed = true, kGreen = false;
  ASSERT_EQ(inkOf(plain, kRed).count, 0) << "red in the gel's window before any text";
  ASSERT_EQ(inkOf(plain, kGreen).count, 0) << "a selection in the gel's window before any text";

  // The text tool on the first button, and a click on the gel where the
  // text's top-left corner goes.
  ASSERT_TRUE(choose({"Edit", "Text Overlay", "Text Tool"}));
  EXPECT_TRUE(gvtest::waitFor([&] { return buttonRowSays("Text Tool"); }, kStepSeconds))
      << "the first mouse button's row does not name the text tool";
  const int pressX = picture.x + picture.width / 4, pressY = picture.y + picture.height / 2;
  x().click(at.x + pressX, at.y + pressY);
  std::optional<ScreenWindow> panel = awaitWindow("Text Overlay Properties");
  ASSERT_TRUE(panel) << "no properties; windows: " << titles();
  x().settle(kDrawMs);
  keep("properties");
  // The panel's controls, from the top-left corner of its client area: the
  // bold button first on its tool strip, the buttons of the size and
  // colour lists second and third in the row below. What each did is read
  // back from the panel.
  constexpr int kToolsRow = 24, kBoldColumn = 21, kListsRow = 52, kSizeColumn = 42, kColourColumn = 67;
  const ScreenBox p = x().whereIs(*panel);
  // Where a text stands in the panel or one of its lists: the names in
  // its fields and lists in the mouse bar's font, its buttons' in the
  // panels' own. A list's row and a button give their text little plain
  // ground around it.
  auto shows = [&](const ScreenWindow& w, const std::string& text,
                   const plat::FontSpec& font = gvtest::smallSansFont()) -> std::optional<ScreenBox> {
    return gvtest::findDrawnText(x().windowPixels(w), x().whereIs(w), text, font, true);
  };
  auto press = [&](const ScreenWindow& w, const std::string& button) {
    std::optional<ScreenBox> b = shows(w, button, gvtest::panelSansFont());
    if (!b) return ::testing::AssertionFailure() << "no button \"" << button << "\" in \"" << w.title << "\"";
    x().click(b->centreX(), b->centreY());
    return ::testing::AssertionSuccess();
  };
  x().type("Hello");
  x().key("ctrl+a");
  x().click(p.x + kBoldColumn, p.y + kToolsRow);
  x().settle(kDrawMs);
  // A choice from the list a button opens beside the panel.
  auto pickFromList = [&](int column, const std::string& label) {
    const std::vector<unsigned long> ids = windowIds();
    x().click(p.x + column, p.y + kListsRow);
    std::optional<ScreenWindow> list;
    gvtest::waitFor(
        [&] {
          for (const ScreenWindow& w : x().windows(program.pid()))
            if (std::find(ids.begin(), ids.end(), w.id) == ids.end()) list = w;
          return bool(list);
        },
        kStepSeconds);
    if (!list) return ::testing::AssertionFailure() << "no list for " << label;
    std::optional<ScreenBox> row;
    gvtest::waitFor([&] { return bool(row = shows(*list, label)); }, kStepSeconds);
    keep("list_" + label);
    if (!row) return ::testing::AssertionFailure() << "no row \"" << label << "\" in the list";
    x().click(row->centreX(), row->centreY());
    if (!gvtest::waitFor([&] { return x().whereIs(*list).empty(); }, kStepSeconds))
      return ::testing::AssertionFailure() << "the list for " << label << " stays";
    if (!gvtest::waitFor([&] { return bool(shows(*panel, label)); }, kStepSeconds))
      return ::testing::AssertionFailure() << "the panel does not show \"" << label << "\"";
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(pickFromList(kSizeColumn, "24"));
  EXPECT_TRUE(pickFromList(kColourColumn, "Red"));
  keep("formatted");
  ASSERT_TRUE(press(*panel, "OK"));
  ASSERT_TRUE(x().waitForNoWindow("Text Overlay Properties", kStepSeconds, program.pid()));
  Ink made;
  EXPECT_TRUE(gvtest::waitFor([&] { return (made = inkOf(x().windowPixels(*first), kRed)).count > 0; }, kStepSeconds))
      << "no red ink in the gel's window";
  x().settle(kDrawMs);
  made = inkOf(x().windowPixels(*first), kRed);
  keep("made");

  // A second click lower down, cancelled: nothing new there.
  const int secondX = pressX, secondY = picture.y + picture.height * 7 / 8;
  x().click(at.x + secondX, at.y + secondY);
  panel = awaitWindow("Text Overlay Properties");
  ASSERT_TRUE(panel) << "no properties the second time; windows: " << titles();
  x().settle(kDrawMs);
  x().type("Gone");
  x().settle(kDrawMs);
  ASSERT_TRUE(press(*panel, "Cancel"));
  ASSERT_TRUE(x().waitForNoWindow("Text Overlay Properties", kStepSeconds, program.pid()));
  x().settle(kDrawMs);
  keep("cancelled");
  const plat::Surface after = x().windowPixels(*first);
  constexpr int kAround = 40;
  long changed = 0;
  for (int y = secondY - kAround; y < std::min(after.height() - kScrollBarRoom, secondY + kAround); ++y)
    for (int x = std::max(0, secondX - kAround); x < secondX + 3 * kAround; ++x) changed += after.rawPixel(x, y) != plain.rawPixel(x, y);
  EXPECT_EQ(changed, 0) << "the cancelled text left pixels behind";
  EXPECT_EQ(inkOf(after, kRed).count, made.count) << "the first text changed with the cancelled one";

  // The text selected with a click on it: its box, outlined, starts at the
  // pressed point, and all the red ink lies inside it.
  x().click(at.x + made.box.centreX(), at.y + made.box.centreY());
  Ink outline;
  EXPECT_TRUE(gvtest::waitFor([&] { return (outline = inkOf(x().windowPixels(*first), kGreen)).count > 0; }, kStepSeconds))
      << "a click on the text did not select it";
  x().settle(kDrawMs);
  keep("selected");
  EXPECT_FALSE(x().window("Text Overlay Properties", program.pid())) << "a click on the text opened its properties";
  constexpr int kBoxEdge = 2;
  EXPECT_NEAR(outline.box.x, pressX, kBoxEdge);
  EXPECT_NEAR(outline.box.y, pressY, kBoxEdge);
  const Ink inside = inkOf(x().windowPixels(*first), kRed, outline.box);
  // The text drawn again selected covers what it covered: drawn over
  // itself, its soft edges may turn red a pixel further out.
  constexpr int kSoftEdge = 1;
  EXPECT_NEAR(inside.box.x, made.box.x, kSoftEdge);
  EXPECT_NEAR(inside.box.y, made.box.y, kSoftEdge);
  EXPECT_NEAR(inside.box.right(), made.box.right(), kSoftEdge);
  EXPECT_NEAR(inside.box.bottom(), made.box.bottom(), kSoftEdge);
  EXPECT_EQ(inside.outside, 0) << "red ink outside the text's box";
  // "Hello" at 24 points: letters several times taller than a line of the
  // panels.
  constexpr int kTallestSmallText = 16;
  EXPECT_GT(made.box.height, kTallestSmallText);
  EXPECT_GT(made.box.width, 3 * made.box.height);

  // Copied, and pasted into the second gel, brought to the front by its
  // title bar: the copy stands where the text stands on the first.
  x().key("ctrl+c");
  x().settle(kDrawMs);
  ASSERT_TRUE(front(*second));
  const plat::Surface before = x().windowPixels(*second);
  ASSERT_EQ(inkOf(before, kRed).count, 0) << "red in the second gel before the paste";
  const ScreenBox picture2 = pictureBox(before);
  x().key("ctrl+v");
  Ink copyOutline;
  EXPECT_TRUE(gvtest::waitFor([&] { return (copyOutline = inkOf(x().windowPixels(*second), kGreen)).count > 0; }, kStepSeconds))
      << "the paste shows no selected copy in the second gel";
  x().settle(kDrawMs);
  keep("pasted");
  const Ink copy = inkOf(x().windowPixels(*second), kRed, copyOutline.box);
  EXPECT_GT(copy.count, 0) << "the copy shows no red ink";
  EXPECT_EQ(copy.outside, 0) << "red ink outside the copy's box";
  EXPECT_NEAR(copyOutline.box.x - picture2.x, outline.box.x - picture.x, 1);
  EXPECT_NEAR(copyOutline.box.y - picture2.y, outline.box.y - picture.y, 1);
  EXPECT_EQ(copyOutline.box.width, outline.box.width);
  EXPECT_EQ(copyOutline.box.height, outline.box.height);
  program.kill();
}

// A symbol in a text overlay, kept in the image's file: in "Text Overlay
// Properties" (the text tool's click on a gel), "a" typed, the panel's
// "Insert Symbol" button and the symbol of code 169 from its panel, "b"
// typed and OK; saved with Ctrl+S, the gel's file holds the symbol as a run
// of its own in the Symbol face, and "b" after it in Arial again.
TEST_F(Journeys, ASymbolInsertedInATextOverlayIsSavedInTheSymbolFace) {
  const std::string folder = home->folder("symbols");
  ASSERT_TRUE(start({home->give("symbols/gel16.tif", GelSpec{300, 400, 16, true}.tiff())}));
  std::optional<ScreenWindow> w = awaitWindow("gel16 \\(Raw 2-D Image, New\\)");
  ASSERT_TRUE(w) << "windows: " << titles();
  x().settle(kDrawMs);
  ASSERT_TRUE(front(*w));
  const ScreenBox picture = pictureBox(x().windowPixels(*w));
  ASSERT_GT(picture.width, 100) << "no picture in the gel's window";
  const ScreenBox at = x().whereIs(*w);
  ASSERT_TRUE(choose({"Edit", "Text Overlay", "Text Tool"}));
  EXPECT_TRUE(gvtest::waitFor([&] { return buttonRowSays("Text Tool"); }, kStepSeconds))
      << "the first mouse button's row does not name the text tool";
  x().click(at.x + picture.x + picture.width / 4, at.y + picture.y + picture.height / 2);
  std::optional<ScreenWindow> panel = awaitWindow("Text Overlay Properties");
  ASSERT_TRUE(panel) << "no properties; windows: " << titles();
  x().settle(kDrawMs);
  x().type("a");
  x().settle(kDrawMs);
  keep("typed");
  // The "Insert Symbol" button, sixth on the panel's tool strip (from the
  // top-left corner of its client area, as the bold button above).
  constexpr int kToolsRow = 24, kInsertSymbolColumn = 168;
  const ScreenBox p = x().whereIs(*panel);
  x().click(p.x + kInsertSymbolColumn, p.y + kToolsRow);
  std::optional<ScreenWindow> symbols = awaitWindow("Insert Symbol");
  ASSERT_TRUE(symbols) << "no symbol panel; windows: " << titles();
  x().settle(kDrawMs);
  keep("symbols");
  // The symbol panel's buttons stand in rows of 32 from code 32, each as
  // wide as its character, a row centred: 169 is the tenth of the fifth row.
  // A row is a band of lines with more than the panel's ground, its buttons'
  // edges the first and the last of its lines that cross most of them (a
  // character may reach a line or two past its button); a button is a run
  // of columns where both edges are not ground, so that no character
  // reaching past its button joins two.
  constexpr int kCode = 169, kFirstCode = 32, kPerRow = 32;
  const plat::Surface s = x().windowPixels(*symbols);
  const std::uint32_t ground = s.rawPixel(0, 0);
  auto inkIn = [&](int y) {
    int n = 0;
    for (int x = 0; x < s.width(); ++x) n += s.rawPixel(x, y) != ground;
    return n;
  };
  std::vector<std::pair<int, int>> bands;  // first and last line
  for (int y = 0; y < s.height(); ++y) {
    if (inkIn(y) == 0) continue;
    if (bands.empty() || bands.back().second != y - 1) bands.push_back({y, y});
    else bands.back().second = y;
  }
  const std::size_t row = std::size_t((kCode - kFirstCode) / kPerRow), column = std::size_t((kCode - kFirstCode) % kPerRow);
  ASSERT_GT(bands.size(), row) << "the symbol panel shows " << bands.size() << " rows";
  int most = 0;
  for (int y = bands[row].first; y <= bands[row].second; ++y) most = std::max(most, inkIn(y));
  int top = bands[row].first, bottom = bands[row].second;
  while (2 * inkIn(top) < most) ++top;
  while (2 * inkIn(bottom) < most) --bottom;
  std::vector<std::pair<int, int>> buttons;  // first and last column
  for (int x = 0; x < s.width(); ++x) {
    if (s.rawPixel(x, top) == ground || s.rawPixel(x, bottom) == ground) continue;
    if (buttons.empty() || buttons.back().second != x - 1) buttons.push_back({x, x});
    else buttons.back().second = x;
  }
  ASSERT_EQ(buttons.size(), std::size_t(kPerRow)) << "buttons in the symbol panel's row " << row;
  const ScreenBox q = x().whereIs(*symbols);
  x().click(q.x + (buttons[column].first + buttons[column].second) / 2, q.y + (top + bottom) / 2);
  ASSERT_TRUE(x().waitForNoWindow("Insert Symbol", kStepSeconds, program.pid())) << "the symbol panel stayed";
  x().settle(kDrawMs);
  x().type("b");
  x().settle(kDrawMs);
  keep("inserted");
  std::optional<ScreenBox> ok =
      gvtest::findDrawnText(x().windowPixels(*panel), x().whereIs(*panel), "OK", gvtest::panelSansFont(), true);
  ASSERT_TRUE(ok) << "no OK in the properties";
  x().click(ok->centreX(), ok->centreY());
  ASSERT_TRUE(x().waitForNoWindow("Text Overlay Properties", kStepSeconds, program.pid()));
  x().settle(kDrawMs);

  // Ctrl+S in the gel's window; the new gel asks where to go.
  ASSERT_TRUE(front(*w));
  const std::vector<unsigned long> before = windowIds();
  x().key("ctrl+s");
  if (std::optional<ScreenWindow> d = newWindow(before, 5)) {
    keep("save_dialog");
    EXPECT_TRUE(keyUntilGone(*d, "Return")) << "the Save dialog stayed";
  }
  ASSERT_TRUE(awaitWindow("gel16 v1 \\(Raw 2-D Image\\)")) << "Ctrl+S did not save the gel; windows: " << titles();
  std::string saved;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() != ".tif" && e.path().stem().string().rfind("gel16", 0) == 0) saved = e.path().string();
  ASSERT_FALSE(saved.empty()) << "no saved gel in " << folder;
  const std::string out = folder + "/reader.txt", runs = folder + "/runs.txt";
  ASSERT_EQ(runTo({GELVARA_TEXT_RUNS_READER, saved, runs}, out), 0) << textOf(out);
  // Face and text of each run: "a" and "b" in Arial (3), code 169 between
  // them in Symbol (2).
  EXPECT_EQ(textOf(runs), "3 61\n2 a9\n3 62\n");
  EXPECT_TRUE(exitedWithZero(quit()));
}

// A volume drawn from the "Volume Tools" guide on a gel of 0.1 mm pixels:
// View > Toolbar > "Volume Tools", the guide shown as its list of named
// buttons, its "Volume Rect Tool" dragged over the gel, "Show/Hide Volume
// Labels" clicked on the gel shows "U1" inside the box, and the gel saved
// with Ctrl+S, closed and opened again shows the outline at the same
// pixels of its picture.
TEST_F(Journeys, AVolumeDrawnFromTheVolumeToolsIsLabelledAndComesBackWhereItWas) {
  constexpr int kGelWidth = 1200, kGelHeight = 800;
  constexpr double kMmPerPixel = 0.1;
  const GelSpec gel{kGelWidth, kGelHeight, 16, true};
  const std::string folder = home->folder("volumes");
  const std::string tiff =
      gvtest::greyTiffBytesSized(kGelWidth, kGelHeight, 16, gvtest::kTiffBlackIsZero, kGelWidth * kMmPerPixel,
                                 kGelHeight * kMmPerPixel, [&](int x, int y) { return std::lround(gel.appearance(x, y) * 65535); });
  ASSERT_TRUE(start({home->give("volumes/plate.tif", tiff)}));
  const std::string new_title = "plate \\(Raw 2-D Image, New\\)", saved_title = "plate v1 \\(Raw 2-D Image\\)";
  std::optional<ScreenWindow> w = awaitWindow(new_title);
  ASSERT_TRUE(w) << "windows: " << titles();
  x().settle(kDrawMs);
  ASSERT_TRUE(front(*w));
  const plat::Surface plain = x().windowPixels(*w);
  const ScreenBox picture = pictureBox(plain);
  ASSERT_GT(picture.width, 300) << "no picture in the gel's window";
  const ScreenBox at = x().whereIs(*w);

  ASSERT_TRUE(openVolumeGuideList());
  // "Show/Hide Volume Labels" fills its button to the edges, leaving no
  // plain ground round its name: it is two rows below "Volume Array Tool"
  // (past "Array Ungroup Tool", grey while no matrix is selected).
  constexpr int kRowsFromArrayToLabels = 2;
  auto labelsButton = [&] { return volumeGuideRowBelow("Volume Array Tool", kRowsFromArrayToLabels); };
  constexpr const char* kLabelsCommand = "Show/Hide Volume Labels";
  auto useGuideButton = [&](const std::string& name) {
    return name == kLabelsCommand ? useVolumeGuideButton(name, labelsButton) : useVolumeGuideButton(name);
  };

  // A box dragged over the right half of the picture, clear of the guide,
  // comes up selected: green round it.
  ASSERT_TRUE(useGuideButton("Volume Rect Tool"));
  ASSERT_TRUE(front(*w));
  const int left = picture.x + picture.width * 11 / 20, top = picture.y + picture.height * 3 / 10;
  const int right = picture.x + picture.width * 15 / 20, bottom = picture.y + picture.height * 5 / 10;
  x().drag(at.x + left, at.y + top, at.x + right, at.y + bottom);
  auto greenBox = [&](const plat::Surface& s) { return selectionOutline(s, picture); };
  ScreenBox outline;
  EXPECT_TRUE(gvtest::waitFor([&] { return !(outline = greenBox(x().windowPixels(*w))).empty(); }, kStepSeconds))
      << "the drag left no selected volume";
  x().settle(kDrawMs);
  keep("volume");
  ASSERT_FALSE(outline.empty());
  // The box's corners where the drag began and ended, give or take the
  // handles drawn on them.
  constexpr int kHandle = 5;
  EXPECT_NEAR(outline.x, left, kHandle);
  EXPECT_NEAR(outline.y, top, kHandle);
  EXPECT_NEAR(outline.right() - 1, right, kHandle);
  EXPECT_NEAR(outline.bottom() - 1, bottom, kHandle);

  // The labels' command on the button and a click on the gel beside the
  // volume: "U1", the first Unknown, inside the box.
  ASSERT_TRUE(useGuideButton(kLabelsCommand));
  ASSERT_TRUE(front(*w));
  const int asideX = at.x + picture.x + picture.width * 18 / 20, asideY = at.y + picture.y + picture.height * 17 / 20;
  x().click(asideX, asideY);
  const ScreenBox inside{at.x + outline.x + kHandle, at.y + outline.y + kHandle, outline.width - 2 * kHandle,
                         outline.height - 2 * kHandle};
  // The label's size follows the zoom.
  constexpr int kSmallestLabel = 6, kLargestLabel = 40;
  std::optional<ScreenBox> label;
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        return bool(label = gvtest::findDrawnTextOfAnySize(x().screenshot(inside), inside, "U1", "Arial",
                                                           kSmallestLabel, kLargestLabel, true));
      },
      kStepSeconds))
      << "no \"U1\" inside the volume";
  keep("labelled");
  // The labels off again, and the volume no longer selected (the select
  // tool's click beside it): what a reopened gel shows.
  x().click(asideX, asideY);
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        return !gvtest::findDrawnTextOfAnySize(x().screenshot(inside), inside, "U1", "Arial", kSmallestLabel,
                                               kLargestLabel, true);
      },
      kStepSeconds))
      << "the second click left \"U1\" up";
  ASSERT_TRUE(useGuideButton("Select Tool"));
  ASSERT_TRUE(front(*w));
  x().click(asideX, asideY);
  EXPECT_TRUE(gvtest::waitFor([&] { return greenBox(x().windowPixels(*w)).empty(); }, kStepSeconds))
      << "the volume stayed selected";

  // The "Volume Array Tool" on the button and a click on the gel beside the
  // volume: the builder asks for the matrix, 96 wells, OK, and the select
  // tool has the button again. The plate's wells are circles of 3.5 mm
  // radius 9 mm apart, the first centre 5.5 mm in from the gel's left edge
  // and 5.5 mm up from its bottom edge: 12 columns by 8 rows.
  constexpr int kPlateColumns = 12, kPlateRows = 8;
  constexpr double kWellRadiusMm = 3.5, kWellPitchMm = 9, kFirstCentreMm = 5.5;
  {
    ASSERT_TRUE(useGuideButton("Volume Array Tool"));
    ASSERT_TRUE(front(*w));
    x().click(asideX, asideY);
    std::optional<ScreenWindow> builder = awaitWindow("Build Matrix Volume");
    ASSERT_TRUE(builder) << "the guide's button opened no builder; windows: " << titles();
    x().settle(kDrawMs);
    keep("builder");
    // The builder's buttons fit their names closely (each choice's name
    // close after its radio-looking mark).
    auto builderButton = [&](const std::string& name) -> std::optional<ScreenBox> {
      const std::vector<gvtest::FoundLabel> found =
          gvtest::findFrameLabels(x().windowPixels(*builder), x().whereIs(*builder), name, true);
      if (found.empty()) return std::nullopt;
      return found.front().box;
    };
    std::optional<ScreenBox> wells96;
    ASSERT_TRUE(gvtest::waitFor([&] { return bool(wells96 = builderButton("96 wells")); }, kStepSeconds))
        << "no \"96 wells\" in the builder";
    x().click(wells96->centreX(), wells96->centreY());
    x().settle(kDrawMs);
    keep("builder_96");
    EXPECT_TRUE(clickUntilGone(*builder, [&] { return builderButton("OK"); })) << "the builder's OK left it up";
    ASSERT_TRUE(gvtest::waitFor([&] { return buttonRowSays("Select Tool"); }, kStepSeconds))
        << "the builder left the select tool off the button";
  }
  // Each well where the plate puts it: its ring marked all round, nothing
  // drawn halfway in nor just outside it (looked at on the diagonals, clear
  // of the matrix's frame through the outer centres). Wells under the box
  // drawn before are only looked for.
  const double scale = double(picture.width) / kGelWidth;
  auto wellsShown = [&](const plat::Surface& s) {
    auto marked = [&](double px, double py) {
      const int ix = int(std::lround(px)), iy = int(std::lround(py));
      if (!picture.contains(ix, iy)) return false;
      return s.rawPixel(ix, iy) != plain.rawPixel(ix, iy);
    };
    // The ring is a line of a pixel or two: looked for within this reach.
    constexpr double kRingReach = 2;
    constexpr int kAngles = 8;
    const double radius = kWellRadiusMm / kMmPerPixel * scale;
    int shown = 0;
    for (int row = 0; row < kPlateRows; ++row)
      for (int column = 0; column < kPlateColumns; ++column) {
        const double cx = picture.x + (kFirstCentreMm + column * kWellPitchMm) / kMmPerPixel * scale;
        const double cy = picture.y + (kGelHeight - (kFirstCentreMm + row * kWellPitchMm) / kMmPerPixel) * scale;
        bool ring = true, clear = true;
        for (int a = 0; a < kAngles; ++a) {
          const double angle = 2 * std::numbers::pi * a / kAngles, dx = std::cos(angle), dy = std::sin(angle);
          bool hit = false;
          for (double d = -kRingReach; d <= kRingReach && !hit; d += 1)
            hit = marked(cx + (radius + d) * dx, cy + (radius + d) * dy);
          ring = ring && hit;
          if (a % 2 == 1)
            clear = clear && !marked(cx + radius / 2 * dx, cy + radius / 2 * dy) &&
                    !marked(cx + (radius + 3 * kRingReach) * dx, cy + (radius + 3 * kRingReach) * dy);
        }
        const ScreenBox well{int(cx - radius) - kHandle, int(cy - radius) - kHandle, int(2 * radius) + 2 * kHandle,
                             int(2 * radius) + 2 * kHandle};
        const bool under_box = well.x < outline.right() && outline.x < well.right() && well.y < outline.bottom() &&
                               outline.y < well.bottom();
        if (ring && (clear || under_box)) ++shown;
      }
    return shown;
  };
  constexpr int kPlateWells = kPlateRows * kPlateColumns;
  int wells = 0;
  EXPECT_TRUE(gvtest::waitFor([&] { return (wells = wellsShown(x().windowPixels(*w))) == kPlateWells; }, kStepSeconds))
      << wells << " of the plate's " << kPlateWells << " wells on the gel";
  keep("plate");
  // The new matrix comes up selected; the select tool's click beside it
  // leaves it drawn as it is saved.
  ASSERT_TRUE(front(*w));
  x().click(asideX, asideY);
  EXPECT_TRUE(gvtest::waitFor([&] { return greenBox(x().windowPixels(*w)).empty(); }, kStepSeconds))
      << "the matrix stayed selected";
  EXPECT_TRUE(gvtest::waitFor([&] { return (wells = wellsShown(x().windowPixels(*w))) == kPlateWells; }, kStepSeconds))
      << wells << " of the plate's " << kPlateWells << " wells on the gel once it is no longer selected";

  // Where the outlines stand: the pixels of the picture that differ from
  // the plain gel's, once the screen has stopped changing.
  auto marks = [&](const plat::Surface& s, const ScreenBox& shown) {
    std::vector<std::pair<int, int>> at_pixels;
    if (shown.width != picture.width || shown.height != picture.height) return at_pixels;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (s.rawPixel(shown.x + x, shown.y + y) != plain.rawPixel(picture.x + x, picture.y + y))
          at_pixels.push_back({x, y});
    return at_pixels;
  };
  plat::Surface drawn;
  gvtest::waitFor(
      [&] {
        const plat::Surface was = x().windowPixels(*w);
        x().settle(kDrawMs);
        return gvtest::samePixels(drawn = x().windowPixels(*w), was);
      },
      kStepSeconds, 0);
  keep("outlined");
  const std::vector<std::pair<int, int>> before_save = marks(drawn, picture);
  ASSERT_FALSE(before_save.empty()) << "no outline on the gel";

  // Ctrl+S in the gel's window; the new gel asks where to go.
  ASSERT_TRUE(front(*w));
  const std::vector<unsigned long> before = windowIds();
  x().key("ctrl+s");
  if (std::optional<ScreenWindow> d = newWindow(before, 5 * kSlowdown)) {
    keep("save_dialog");
    EXPECT_TRUE(keyUntilGone(*d, "Return")) << "the Save dialog stayed";
  }
  std::optional<ScreenWindow> saved_window = awaitWindow(saved_title);
  ASSERT_TRUE(saved_window) << "Ctrl+S did not save the gel; windows: " << titles();
  std::string saved;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() != ".tif" && e.path().stem().string().rfind("plate", 0) == 0) saved = e.path().string();
  ASSERT_FALSE(saved.empty()) << "no saved gel in " << folder;

  // File > Close, then the saved file opened again from the command line.
  ASSERT_TRUE(front(*saved_window));
  ASSERT_TRUE(choose({"File", "Close"}));
  EXPECT_TRUE(x().waitForNoWindow(saved_title, kStepSeconds, program.pid())) << "Close left the window; " << titles();
  ASSERT_TRUE(handOver({saved}));
  std::optional<ScreenWindow> back = awaitWindow(saved_title);
  ASSERT_TRUE(back) << "the saved gel did not open again; windows: " << titles();
  x().settle(kDrawMs);
  ASSERT_TRUE(front(*back));
  plat::Surface reopened;
  ScreenBox reopened_picture;
  gvtest::waitFor(
      [&] {
        const plat::Surface was = x().windowPixels(*back);
        x().settle(kDrawMs);
        reopened = x().windowPixels(*back);
        reopened_picture = pictureBox(reopened);
        return gvtest::samePixels(reopened, was) && marks(reopened, reopened_picture) == before_save;
      },
      kStepSeconds, 0);
  keep("reopened");
  EXPECT_EQ(reopened_picture.width, picture.width);
  EXPECT_EQ(reopened_picture.height, picture.height);
  const std::vector<std::pair<int, int>> after_reopen = marks(reopened, reopened_picture);
  EXPECT_EQ(after_reopen.size(), before_save.size()) << "outline pixels before the save and after reopening";
  EXPECT_TRUE(after_reopen == before_save) << "the reopened gel's outline stands elsewhere";
  EXPECT_TRUE(exitedWithZero(quit()));
}

// A volume report made from the "Volume Tools" guide on a gel of 0.1 mm
// pixels with three spots on a dark ground: three boxes drawn with "Volume
// Rect Tool", one round each spot; with "Select Tool" a double-click on two
// of them opens their "Volume Properties", where each becomes a Standard
// (concentration 1, then 4) and the third stays the Unknown U1. "Volume
// Analysis Report..." and a click on the gel open "Volume Report Options",
// whose Done opens the report's viewer. Its "Print the entire report." to
// the PDF file printer gives a page with the gel's name, Std1, Std2, U1
// and "Page 1", and U1's concentration as NumPy has it from the gel's
// pixels (the Standards' straight line at U1's volume) to the digits
// printed; "Export the report to disk." as comma-separated text holds the
// three rows, their numbers in "%15.10f" and U1's concentration the same;
// "Reformat the report - add and remove columns" opens the options again,
// whose "Show curve" opens the regression curve and its Cancel closes it;
// the options' Done, the viewer closed, and the program ends with status 0.
TEST_F(Journeys, AVolumeReportFromTheVolumeToolsIsPrintedExportedAndReformatted) {
  if (!pyrun::python_available()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  if (!gvtest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
  constexpr int kGelWidth = 1200, kGelHeight = 800;
  constexpr double kMmPerPixel = 0.1;
  // Each spot alone in its box, the ground 0 out to the box's edges: a box's
  // sum is its spot's whichever pixels its edges fall on. Positions in the
  // file's pixels from its top left corner; a concentration of 0 leaves the
  // volume an Unknown.
  struct BoxedSpot {
    const char* name;
    int x, y;
    double sigma, height, concentration;
  };
  const BoxedSpot spots[] = {{"Std1", 660, 230, 14, 30000, 1}, {"Std2", 960, 230, 18, 50000, 4}, {"U1", 810, 560, 16, 40000, 0}};
  constexpr int kBoxHalf = 120;
  const std::string tiff = gvtest::greyTiffBytesSized(
      kGelWidth, kGelHeight, 16, gvtest::kTiffBlackIsZero, kGelWidth * kMmPerPixel, kGelHeight * kMmPerPixel,
      [&](int x, int y) {
        double v = 0;
        for (const BoxedSpot& s : spots)
          v += s.height * std::exp(-((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y)) / (2 * s.sigma * s.sigma));
        return std::lround(v);
      });
  const std::string gel_name = "volumes/plate.tif";
  const std::optional<ShownGel> shown = showGelFile(gel_name, tiff);
  ASSERT_TRUE(shown);
  const std::string gel_file = home->documents() + "/" + gel_name;
  const std::optional<ScreenWindow> w = shown->window;
  const ScreenBox picture = shown->picture, at = shown->at;
  const double scale = double(picture.width) / kGelWidth;
  // A point of the gel's file on the screen.
  auto screenX = [&](int gx) { return at.x + picture.x + int(std::lround(gx * scale)); };
  auto screenY = [&](int gy) { return at.y + picture.y + int(std::lround(gy * scale)); };

  // The three boxes, each selected as it is drawn.
  ASSERT_TRUE(openVolumeGuideList());
  ASSERT_TRUE(useVolumeGuideButton("Volume Rect Tool"));
  constexpr int kHandle = 5;
  for (const BoxedSpot& s : spots) {
    ASSERT_TRUE(front(*w));
    const int left = screenX(s.x - kBoxHalf), top = screenY(s.y - kBoxHalf);
    const int right = screenX(s.x + kBoxHalf), bottom = screenY(s.y + kBoxHalf);
    x().drag(left, top, right, bottom);
    ScreenBox outline;
    EXPECT_TRUE(gvtest::waitFor(
        [&] {
          outline = selectionOutline(x().windowPixels(*w), picture);
          return std::abs(at.x + outline.x - left) <= kHandle && std::abs(at.y + outline.y - top) <= kHandle &&
                 std::abs(at.x + outline.right() - 1 - right) <= kHandle &&
                 std::abs(at.y + outline.bottom() - 1 - bottom) <= kHandle;
        },
        kStepSeconds))
        << "the drag round " << s.name << " left no selected box there (the selection's box: " << outline.x << ","
        << outline.y << " " << outline.width << " x " << outline.height << " in the window)";
  }
  keep("three_boxes");

  // The Standards, each from its box's properties.
  ASSERT_TRUE(useVolumeGuideButton("Select Tool"));
  for (const BoxedSpot& s : spots) {
    if (s.concentration <= 0) continue;
    ASSERT_TRUE(front(*w));
    // Inside the box, between its spot and its edge.
    const int px = screenX(s.x - kBoxHalf / 2), py = screenY(s.y - kBoxHalf / 2);
    std::optional<ScreenWindow> properties;
    ASSERT_TRUE(gvtest::waitFor(
        [&] {
          x().doubleClick(px, py);
          return bool(properties = awaitWindow("Volume Properties", 2 * kSlowdown));
        },
        kStepSeconds, 0))
        << "a double-click in the box of " << s.name << " opened no \"Volume Properties\"; windows: " << titles();
    x().settle(kDrawMs);
    keep(std::string("properties_") + s.name);
    const ScreenBox d = x().whereIs(*properties);
    std::optional<gvtest::FoundLabel> standard = gvtest::findFrameLabel(x().windowPixels(*properties), d, "Standard", true);
    ASSERT_TRUE(standard) << "no \"Standard\" in \"Volume Properties\"";
    x().click(standard->box.centreX(), standard->box.centreY());
    x().settle(kDrawMs);
    // The concentration's field stands in its frame right of the types (the
    // label's field above them starts left of their names).
    std::optional<ScreenBox> field;
    for (const ScreenBox& f : textFields(*properties))
      if (f.x > standard->box.right()) field = f;
    ASSERT_TRUE(field) << "no concentration field right of the types in \"Volume Properties\"";
    char typed[32];
    std::snprintf(typed, sizeof typed, "%g", s.concentration);
    ASSERT_TRUE(typeInto(*field, typed)) << "the concentration's field took no typing";
    keep(std::string("standard_") + s.name);
    ASSERT_TRUE(answerUntilGone(*properties, "OK")) << "OK left \"Volume Properties\" up";
  }

  // The report: its command on the button, a click on the gel away from the
  // boxes, the options' Done, the viewer.
  // "Volume Analysis Report...", the guide's last button, fills it as the
  // labels' command does: five rows below "Volume Array Tool".
  constexpr int kRowsFromArrayToReport = 5;
  ASSERT_TRUE(useVolumeGuideButton("Volume Analysis Report...",
                                   [&] { return volumeGuideRowBelow("Volume Array Tool", kRowsFromArrayToReport); }));
  ASSERT_TRUE(front(*w));
  x().click(screenX(kGelWidth * 3 / 10), screenY(kGelHeight * 8 / 10));
  std::optional<ScreenWindow> options = awaitWindow("Volume Report Options");
  ASSERT_TRUE(options) << "the click on the gel opened no \"Volume Report Options\"; windows: " << titles();
  x().settle(kDrawMs);
  keep("options");
  // Done and Cancel show their names after their icons.
  ASSERT_TRUE(answerUntilGone(*options, "Done", true)) << "Done left the options up";
  const std::string viewer_title = " ?Volume Report";
  std::optional<ScreenWindow> viewer = awaitWindow(viewer_title);
  ASSERT_TRUE(viewer) << "Done opened no report viewer; windows: " << titles();
  x().settle(kDrawMs);
  keep("viewer");

  // The whole report to the PDF file printer.
  const std::string pdf = home->folder("prints") + "/report.pdf";
  {
    const std::optional<ScreenWindow> d = pressReportViewerButton(viewer_title, "Print the entire report.");
    ASSERT_TRUE(d);
    keep("print_dialog");
    ASSERT_TRUE(printToPdf(pdf));
  }

  // What NumPy makes of the gel's pixels.
  std::string input = "{\"tiff\": \"" + gel_file + "\", \"mm_per_pixel\": " + std::to_string(kMmPerPixel) + ", \"volumes\": [";
  for (const BoxedSpot& s : spots)
    input += std::string(&s == spots ? "" : ", ") + "{\"name\": \"" + s.name + "\", \"box\": [" +
             std::to_string(s.x - kBoxHalf) + ", " + std::to_string(s.y - kBoxHalf) + ", " +
             std::to_string(s.x + kBoxHalf) + ", " + std::to_string(s.y + kBoxHalf) +
             "], \"concentration\": " + std::to_string(s.concentration) + "}";
  input += "]}";
  const std::string script = pyrun::source_file("app/tests/journeys/volume_report_reference.py");
  std::string reference, why;
  ASSERT_EQ(pyrun::run(script, "volumes", input, &reference, &why), pyrun::kOk) << why;
  std::map<std::string, double> adjusted;
  double unknown = -1;
  {
    std::istringstream in(reference);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind, name;
      words >> kind >> name;
      if (kind == "edge") {
        long edge = -1;
        words >> edge;
        ASSERT_EQ(edge, 0) << "the box of " << name << " has its spot's pixels at its edge";
      } else if (kind == "volume") {
        long long sum = 0;
        words >> sum >> adjusted[name];
      } else if (kind == "concentration") {
        words >> unknown;
      }
    }
  }
  ASSERT_EQ(adjusted.size(), std::size(spots)) << reference;
  ASSERT_GT(unknown, 0) << reference;

  // The page as pdftotext lays it out: U1's row holds its Volume, Adj.
  // Vol., % Adj. Vol. and Concentration, the default columns, in that
  // order.
  const std::string page_text = home->root() + "/report.txt";
  ASSERT_EQ(runTo({"pdftotext", "-layout", pdf, page_text}, home->root() + "/pdftotext.txt"), 0)
      << textOf(home->root() + "/pdftotext.txt");
  const std::string printed = textOf(page_text);
  // The gel's name as the program names its image items, with their kind.
  const std::string gel_line = "Gel name : plate (Raw 2-D Image)";
  for (const std::string& shown : {gel_line, std::string("Std1"), std::string("Std2"), std::string("U1"), std::string("Page 1")})
    EXPECT_NE(printed.find(shown), std::string::npos) << "the printed report shows no \"" << shown << "\":\n" << printed;
  constexpr int kConcentrationAfterName = 4;
  std::string printed_concentration;
  {
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> cells((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
      const auto name = std::find(cells.begin(), cells.end(), "U1");
      if (name != cells.end() && cells.end() - name > kConcentrationAfterName)
        printed_concentration = *(name + kConcentrationAfterName);
    }
  }
  ASSERT_FALSE(printed_concentration.empty()) << "no row of U1 with its concentration:\n" << printed;
  {
    // Within a unit of the last digit printed.
    const size_t point = printed_concentration.find('.');
    const int decimals = point == std::string::npos ? 0 : int(printed_concentration.size() - point - 1);
    EXPECT_NEAR(std::stod(printed_concentration), unknown, std::pow(10.0, -decimals))
        << "U1's printed concentration " << printed_concentration << ", NumPy's " << unknown;
  }

  // The export, as comma-separated text, to a file at home.
  const std::string csv = home->folder("exports") + "/report.csv";
  {
    const std::optional<ScreenWindow> d = pressReportViewerButton(viewer_title, "Export the report to disk.");
    ASSERT_TRUE(d);
    std::optional<gvtest::FoundLabel> commas =
        gvtest::findFrameLabel(x().windowPixels(*d), x().whereIs(*d), "Commas (1-2-3 format)", true);
    ASSERT_TRUE(commas) << "no \"Commas (1-2-3 format)\" in \"" << d->title << "\"";
    x().click(commas->box.centreX(), commas->box.centreY());
    x().settle(kDrawMs);
    keep("export_dialog");
    const std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(answerUntilGone(*d, "OK")) << "OK left the export dialog up";
    std::optional<ScreenWindow> f = newWindow(before);
    ASSERT_TRUE(f) << "the export asked for no file; windows: " << titles();
    keep("export_file_dialog");
    clearField();
    x().type(csv);
    EXPECT_TRUE(keyUntilGone(*f, "Return")) << "the export's file dialog stayed";
    ASSERT_TRUE(fileWritten(csv)) << "no export at " << csv << "; windows: " << titles();
    // The program's word that the report is written.
    answerMessages("exported", kStepSeconds);
  }
  std::string rows;
  ASSERT_EQ(pyrun::run(script, "csv", csv, &rows, &why), pyrun::kOk) << why;
  std::vector<std::vector<std::string>> table;
  {
    std::istringstream in(rows);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> cells;
      std::istringstream split(line);
      for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
      table.push_back(cells);
    }
  }
  ASSERT_GE(table.size(), 2u) << rows;
  EXPECT_EQ(table[0], std::vector<std::string>{gel_line});
  const std::vector<std::string>& titles_row = table[1];
  auto column = [&](const std::string& title) {
    return int(std::find(titles_row.begin(), titles_row.end(), title) - titles_row.begin());
  };
  const int name_at = column("Name"), adjusted_at = column("Adj. Vol."), concentration_at = column("Concentration");
  ASSERT_LT(concentration_at, int(titles_row.size())) << "the export's titles: " << rows;
  ASSERT_LT(adjusted_at, int(titles_row.size())) << "the export's titles: " << rows;
  const std::regex fixed_ten(" *-?[0-9]+\\.[0-9]{10}");
  std::map<std::string, std::vector<std::string>> by_name;
  for (const std::vector<std::string>& row : table)
    if (int(row.size()) > name_at && adjusted.count(row[size_t(name_at)])) by_name[row[size_t(name_at)]] = row;
  // The raw line of the file holds the numbers as printed by "%15.10f".
  const std::string csv_text = textOf(csv);
  for (const BoxedSpot& s : spots) {
    ASSERT_TRUE(by_name.count(s.name)) << "no row of " << s.name << " in the export:\n" << csv_text;
    const std::vector<std::string>& row = by_name[s.name];
    ASSERT_GT(int(row.size()), concentration_at) << csv_text;
    for (const int c : {adjusted_at, concentration_at}) {
      EXPECT_TRUE(std::regex_match(row[size_t(c)], fixed_ten)) << s.name << ": \"" << row[size_t(c)] << "\"";
      char formatted[64];
      std::snprintf(formatted, sizeof formatted, "%15.10f", std::stod(row[size_t(c)]));
      EXPECT_NE(csv_text.find(formatted), std::string::npos) << "\"" << formatted << "\" is not in the file";
    }
    // The pixel's size comes as a single-precision scale.
    constexpr double kScaleShare = 1e-6;
    EXPECT_NEAR(std::stod(row[size_t(adjusted_at)]), adjusted[s.name], kScaleShare * adjusted[s.name]) << s.name;
    if (s.concentration > 0) {
      EXPECT_NEAR(std::stod(row[size_t(concentration_at)]), s.concentration, 1e-10) << s.name;
    }
  }
  if (by_name.count("U1")) {
    constexpr double kLastExportedDigit = 1e-10;
    EXPECT_NEAR(std::stod(by_name["U1"][size_t(concentration_at)]), unknown, kLastExportedDigit)
        << "U1's exported concentration, NumPy's " << unknown;
  }

  // The reformat: the options again, their curve, its Cancel.
  {
    options = pressReportViewerButton(viewer_title, "Reformat the report - add and remove columns");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->title, "Volume Report Options");
    keep("reformat_options");
    std::optional<ScreenWindow> curve;
    ASSERT_TRUE(gvtest::waitFor(
        [&] {
          if (!answer(*options, "Show curve")) return false;
          return bool(curve = awaitWindow("Volume Regression Curve.*", 2 * kSlowdown));
        },
        kStepSeconds, 0))
        << "\"Show curve\" opened no regression curve; windows: " << titles();
    x().settle(kDrawMs);
    keep("curve");
    // The curve's buttons fit their names closely.
    EXPECT_TRUE(clickUntilGone(*curve, [&]() -> std::optional<ScreenBox> {
      const std::vector<gvtest::FoundLabel> found =
          gvtest::findFrameLabels(x().windowPixels(*curve), x().whereIs(*curve), "Cancel", true);
      if (found.empty()) return std::nullopt;
      return found.front().box;
    })) << "Cancel left the curve up";
    // Done and Cancel show their names after their icons.
  ASSERT_TRUE(answerUntilGone(*options, "Done", true)) << "Done left the options up";
  }
  viewer = x().window(viewer_title, program.pid());
  ASSERT_TRUE(viewer) << "the reformat closed the viewer; windows: " << titles();
  ASSERT_TRUE(front(*viewer));
  x().key("alt+F4");
  EXPECT_TRUE(x().waitForNoWindow(viewer_title, kStepSeconds, program.pid())) << "the viewer stayed; " << titles();
  keep("closed");
  // The volumes are not saved.
  EXPECT_TRUE(exitedWithZero(quit("Don't save")));
}

namespace {

// An RGB colour of the program's table.
using Colour = std::array<int, 3>;
// "Light Bkgd" (tag 217), the ground of a density trace's plot box.
constexpr Colour kLightBkgd = {255, 255, 255};

// Whether a pixel of the screen shows the colour, within a few levels.
bool colourNear(uint32_t raw, const Colour& rgb) {
  constexpr int kNear = 8;
  const plat::Rgb c = plat::unpackRgb(raw);
  return std::abs(int(c.r) - rgb[0]) <= kNear && std::abs(int(c.g) - rgb[1]) <= kNear &&
         std::abs(int(c.b) - rgb[2]) <= kNear;
}

// The columns of a window's client area (beside its scroll bar) where half
// the rows of the picture or more turned to the colour since `before`: the
// box they make down the picture, empty when there is none. A trace's plot
// box turns them white.
ScreenBox columnsTurnedTo(const plat::Surface& now, const plat::Surface& before, const ScreenBox& picture,
                          const Colour& rgb) {
  int left = -1, right = -1;
  for (int px = 0; px < now.width() - kScrollBarRoom; ++px) {
    int turned = 0;
    for (int py = picture.y; py < picture.bottom(); ++py)
      turned += colourNear(now.rawPixel(px, py), rgb) && !colourNear(before.rawPixel(px, py), rgb);
    if (2 * turned < picture.height) continue;
    if (left < 0) left = px;
    right = px;
  }
  return left < 0 ? ScreenBox{} : ScreenBox{left, picture.y, right - left + 1, picture.height};
}

// A right-click on a gel opens its kind's context menu at the click point;
// its "Image Report..." opens the gel's report, whose picture is the gel's:
// a gel black on its left half and white on its right shows a solid black
// block there (the report's rules and letters are thin), where the report
// once showed a plain grey box.
TEST_F(Journeys, ARightClickOnAGelOpensItsContextMenuWhoseImageReportShowsTheGel) {
  constexpr int kGelWidth = 400, kGelHeight = 300;
  constexpr double kMmPerPixel = 0.1;
  const std::string tiff = gvtest::greyTiffBytesSized(kGelWidth, kGelHeight, 16, gvtest::kTiffBlackIsZero,
                                                      kGelWidth * kMmPerPixel, kGelHeight * kMmPerPixel,
                                                      [](int x, int) { return x < kGelWidth / 2 ? 0 : 65535; });
  std::optional<ShownGel> gel = showGelFile("halves.tif", tiff);
  ASSERT_TRUE(gel);
  const ScreenBox picture = gel->picture, at = gel->at;
  x().click(at.x + picture.centreX(), at.y + picture.centreY(), 3);
  std::optional<ScreenWindow> menu = awaitWindow("Context Menu");
  ASSERT_TRUE(menu) << "no context menu; windows: " << titles();
  x().settle(kDrawMs);
  keep("context_menu");
  auto shows = [&](const ScreenWindow& panel, const std::string& text) {
    return gvtest::findDrawnText(x().windowPixels(panel), x().whereIs(panel), text, gvtest::panelSansFont(), true);
  };
  for (const char* entry : {"View Entire Image", "Hide Overlays", "Transform...", "Density at Cursor"})
    EXPECT_TRUE(shows(*menu, entry)) << "the menu shows no \"" << entry << "\"";
  std::optional<ScreenBox> report_entry;
  ASSERT_TRUE(gvtest::waitFor([&] { return bool(report_entry = shows(*menu, "Image Report...")); }, kStepSeconds))
      << "the menu shows no \"Image Report...\"";
  x().click(report_entry->centreX(), report_entry->centreY());
  EXPECT_TRUE(x().waitForNoWindow("Context Menu", kStepSeconds, program.pid())) << "the menu stayed";
  std::optional<ScreenWindow> report = awaitWindow("Image Report For: halves \\(Raw 2-D Image\\)");
  ASSERT_TRUE(report) << "no image report; windows: " << titles();
  x().settle(kDrawMs);
  keep("image_report");
  // Rows of the report's window holding a run of black at least this long,
  // and how many of them a picture's black half makes at the least.
  constexpr int kBlack = 40, kBlockSide = 40;
  auto blackRows = [&] {
    const plat::Surface s = x().windowPixels(*report);
    int rows = 0;
    for (int y = 0; y < s.height(); ++y) {
      int run = 0, longest = 0;
      for (int x = 0; x < s.width(); ++x) {
        run = greyOf(s.rawPixel(x, y)) < kBlack ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      rows += longest >= kBlockSide;
    }
    return rows;
  };
  EXPECT_TRUE(gvtest::waitFor([&] { return blackRows() >= kBlockSide; }, kStepSeconds))
      << "the report's picture shows no black half of the gel (" << blackRows() << " rows)";
  program.kill();
}

}  // namespace

// The density tools of a gel from the menus: View > Density > "Plot
// Vertical Trace" and a drag across the gel, whose plot box (the white of
// "Light Bkgd", tag 217) stands beside the pointer and follows it while the
// button is held, the yellow cursor line at the pointer's column; Ctrl+T
// plots the cross-section through the pointer in grey strips along the
// picture's top and left edges, its cursor lines crossing at the pointer
// and following a drag; "Density at Cursor" writes the reading left of the
// dragged pointer, "Density in Box" the table of a dragged box, and "Plot
// Density Distribution" the bars of the visible picture's histogram; Edit >
// Image > "Filter Wizard...", answered Gaussian with pepper only and 7x7,
// names the contra-harmonic mean of 7 x 7, and OK with the question after
// it filters the gel, which its window shows at once.
TEST_F(Journeys, DensityTracesReadoutsAndTheFilterWizardFromTheMenus) {
  std::optional<ShownGel> gel = showGel({300, 400, 16, true});
  ASSERT_TRUE(gel);
  const ScreenWindow* w = &gel->window;
  const plat::Surface& plain = gel->plain;
  const ScreenBox picture = gel->picture, at = gel->at;
  auto colourIs = [](uint32_t raw, int r, int g, int b) { return colourNear(raw, {r, g, b}); };
  // The plot box of a trace.
  auto plotBox = [&](const plat::Surface& s) { return columnsTurnedTo(s, plain, picture, kLightBkgd); };
  // The trace's plot stands this far right of the pointer's column.
  constexpr int kPlotGap = 40;
  constexpr int kCursorLine[] = {255, 220, 0};
  ASSERT_TRUE(choose({"View", "Density", "Plot Vertical Trace"}));
  EXPECT_TRUE(gvtest::waitFor([&] { return buttonRowSays("Plot Vertical Trace"); }, kStepSeconds))
      << "the first mouse button's row does not name the trace";
  const int row = picture.y + picture.height / 2;
  const int first = picture.x + picture.width / 5, second = picture.x + picture.width * 2 / 5;
  ScreenBox box;
  x().press(at.x + first, at.y + row);
  x().dragTo(at.x + first + 1, at.y + row);
  EXPECT_TRUE(gvtest::waitFor([&] { return (box = plotBox(x().windowPixels(*w))).x == first + 1 + kPlotGap; }, kStepSeconds))
      << "the plot box stands at " << box.x << " (width " << box.width << "), the pointer at " << first + 1;
  keep("trace_first");
  const int width = box.width;
  x().dragTo(at.x + second, at.y + row);
  EXPECT_TRUE(gvtest::waitFor([&] { return (box = plotBox(x().windowPixels(*w))).x == second + kPlotGap; }, kStepSeconds))
      << "the plot box did not follow the pointer: it stands at " << box.x << ", the pointer at " << second;
  keep("trace_second");
  EXPECT_EQ(box.width, width);
  EXPECT_GT(box.width, picture.width / 2);
  x().release();
  x().settle(kDrawMs);
  const plat::Surface traced = x().windowPixels(*w);
  EXPECT_EQ(plotBox(traced).x, second + kPlotGap) << "the plot box moved when the button was let go";
  EXPECT_TRUE(colourIs(traced.rawPixel(second, picture.y + 2), kCursorLine[0], kCursorLine[1], kCursorLine[2]))
      << "no cursor line at the pointer's column";
  keep("trace_released");

  // The cross-section through a point of the lower half with Ctrl+T: the
  // strips filled with "Medium Bkgd" (tag 216) along the picture's top and
  // left edges, the cursor lines crossing at the pointer. A drag then moves
  // the crossing with the pointer.
  constexpr int kMediumBkgd[] = {180, 180, 180};
  auto share = [&](const plat::Surface& s, const ScreenBox& b, const int (&rgb)[3]) {
    long n = 0;
    for (int py = b.y; py < b.bottom(); ++py)
      for (int px = b.x; px < b.right(); ++px) n += colourIs(s.rawPixel(px, py), rgb[0], rgb[1], rgb[2]);
    return double(n) / double(std::max(1, b.width * b.height));
  };
  // The yellow cursor lines through a point, a pixel either way: along its
  // row left and right of it, along its column above and below it.
  auto crossesAt = [&](const plat::Surface& s, int px, int py) {
    constexpr int kOff = 12, kSlack = 1;
    auto yellowNear = [&](int cx, int cy, bool along_row) {
      for (int d = -kSlack; d <= kSlack; ++d) {
        const int qx = along_row ? cx : cx + d, qy = along_row ? cy + d : cy;
        if (colourIs(s.rawPixel(qx, qy), kCursorLine[0], kCursorLine[1], kCursorLine[2])) return true;
      }
      return false;
    };
    return yellowNear(px - kOff, py, true) && yellowNear(px + kOff, py, true) && yellowNear(px, py - kOff, false) &&
           yellowNear(px, py + kOff, false);
  };
  constexpr int kStripBand = 24, kFilled = 80;  // rows or columns looked at; per cent
  const ScreenBox topBand{picture.x + 2, picture.y + 2, picture.width - 4, kStripBand};
  const ScreenBox leftBand{picture.x - kStripBand - 2, picture.centreY(), kStripBand, picture.height / 2 - 2};
  const int crossX = picture.x + picture.width * 3 / 4, crossY = picture.y + picture.height * 3 / 4;
  x().moveTo(at.x + crossX, at.y + crossY);
  x().key("ctrl+t");
  EXPECT_TRUE(gvtest::waitFor([&] { return crossesAt(x().windowPixels(*w), crossX, crossY); }, kStepSeconds))
      << "Ctrl+T drew no cursor lines crossing at the pointer";
  x().settle(kDrawMs);
  keep("cross_section");
  const plat::Surface section = x().windowPixels(*w);
  EXPECT_GT(100 * share(section, topBand, kMediumBkgd), kFilled) << "no strip along the picture's top edge";
  EXPECT_GT(100 * share(section, leftBand, kMediumBkgd), kFilled) << "no strip along the picture's left edge";
  constexpr int kCrossMove = 30;
  x().press(at.x + crossX, at.y + crossY);
  x().dragTo(at.x + crossX - kCrossMove, at.y + crossY - kCrossMove);
  EXPECT_TRUE(gvtest::waitFor([&] { return crossesAt(x().windowPixels(*w), crossX - kCrossMove, crossY - kCrossMove); },
                              kStepSeconds))
      << "the cross-section did not follow the drag";
  x().release();
  x().settle(kDrawMs);
  keep("cross_section_moved");

  ASSERT_TRUE(choose({"View", "Density", "Density at Cursor"}));
  EXPECT_TRUE(gvtest::waitFor([&] { return buttonRowSays("Density at Cursor"); }, kStepSeconds))
      << "the first mouse button's row does not name the readout";
  const plat::Surface beforeReadout = x().windowPixels(*w);
  const int readX = picture.x + picture.width / 2, readY = picture.y + picture.height / 2;
  x().press(at.x + readX, at.y + readY);
  x().dragTo(at.x + readX + 3, at.y + readY);
  x().settle(kDrawMs);
  keep("at_cursor_held");
  x().release();
  x().settle(kDrawMs);
  keep("at_cursor");
  // The reading in a box left of the pointer; it stays when the button is
  // let go.
  for (const char* line : {"At pointer :", "3x3 average:"}) {
    std::optional<ScreenBox> found;
    EXPECT_TRUE(gvtest::waitFor(
        [&] {
          found = gvtest::findDrawnText(x().windowPixels(*w), x().whereIs(*w), line, gvtest::mediumSansFont(), true);
          return found && found->right() - at.x < readX;
        },
        kStepSeconds))
        << "no \"" << line << "\" left of the pointer";
  }
  ASSERT_TRUE(choose({"View", "Density", "Density in Box"}));
  const ScreenBox dragged{picture.x + picture.width / 2, picture.y + picture.height / 2, picture.width / 4,
                          picture.height / 4};
  x().drag(at.x + dragged.x, at.y + dragged.y, at.x + dragged.right(), at.y + dragged.bottom());
  // The table beside the box, in the panels' font.
  std::optional<ScreenBox> area, volume;
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        const plat::Surface s = x().windowPixels(*w);
        area = gvtest::findDrawnText(s, x().whereIs(*w), "Area:", gvtest::panelSansFont(), true);
        volume = gvtest::findDrawnText(s, x().whereIs(*w), "Volume:", gvtest::panelSansFont(), true);
        return area && volume;
      },
      kStepSeconds))
      << "no table of the box";
  keep("in_box");

  // The distribution in a box of its own at the window's right edge: the
  // columns that turned white (or black: bars, axis and labels) down the
  // picture's height, and in it the bars of the picture's grey levels,
  // runs of black along the rows.
  const plat::Surface beforeDistribution = x().windowPixels(*w);
  ASSERT_TRUE(useOnImage({"View", "Density", "Plot Density Distribution"}, *w));
  auto distributionBox = [&](const plat::Surface& s) {
    constexpr int kDrawnShare = 75;  // per cent of the rows
    int left = -1, right = -1;
    for (int px = 0; px < s.width() - kScrollBarRoom; ++px) {
      int drawn = 0;
      for (int py = picture.y; py < picture.bottom(); ++py) {
        const uint32_t raw = s.rawPixel(px, py);
        drawn += raw != beforeDistribution.rawPixel(px, py) && (colourIs(raw, 255, 255, 255) || colourIs(raw, 0, 0, 0));
      }
      if (100 * drawn < kDrawnShare * picture.height) continue;
      if (left < 0) left = px;
      right = px;
    }
    return left < 0 ? ScreenBox{} : ScreenBox{left, picture.y, right - left + 1, picture.height};
  };
  constexpr int kPlotMinWidth = 100, kBarMin = 10, kBarsMin = 20;
  ScreenBox plot;
  EXPECT_TRUE(gvtest::waitFor([&] { return (plot = distributionBox(x().windowPixels(*w))).width > kPlotMinWidth; }, kStepSeconds))
      << "no distribution plot (" << plot.width << " columns drawn)";
  x().settle(kDrawMs);
  keep("distribution");
  EXPECT_GT(plot.x, picture.centreX()) << "the distribution is not at the window's right";
  {
    const plat::Surface s = x().windowPixels(*w);
    int bars = 0;
    for (int py = plot.y; py < plot.bottom(); ++py) {
      int run = 0, longest = 0;
      for (int px = plot.x; px < plot.right(); ++px) {
        run = colourIs(s.rawPixel(px, py), 0, 0, 0) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      bars += longest >= kBarMin;
    }
    EXPECT_GE(bars, kBarsMin) << "the distribution shows no bars";
  }

  // The filter wizard, answered step by step, each answer read back from
  // the filter it names; OK and the question that follows filter the gel,
  // which changes round its small spot at the lower left.
  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(useOnImage({"Edit", "Image", "Filter Wizard..."}, *w));
  std::optional<ScreenWindow> wizard = newWindow(before);
  ASSERT_TRUE(wizard) << "no filter wizard; windows: " << titles();
  EXPECT_EQ(wizard->title, "Filter Wizard for gel16 (Raw 2-D Image, New)");
  awaitIdle(kStepSeconds);
  keep("wizard");
  auto label = [&](const std::string& text) {
    const plat::Surface s = x().windowPixels(*wizard);
    std::optional<gvtest::FoundLabel> f = gvtest::findFrameLabel(s, x().whereIs(*wizard), text);
    if (f) return std::optional<ScreenBox>(f->box);
    return gvtest::findDrawnText(s, x().whereIs(*wizard), text, gvtest::panelSansFont(), true);
  };
  auto names = [&](const std::string& filter) {
    return bool(gvtest::findDrawnText(x().windowPixels(*wizard), x().whereIs(*wizard), filter, gvtest::panelSansFont(), true));
  };
  EXPECT_TRUE(gvtest::waitFor([&] { return names("Median (3X3)"); }, kStepSeconds))
      << "the wizard does not open on the median of 3 x 3";
  const std::pair<const char*, const char*> answers[] = {{"Gaussian", "Median (3X3)"},
                                                         {"Salt", "Contra Harmonic Mean (3X3)"},
                                                         {"7x7", "Contra Harmonic Mean (7X7)"}};
  for (const auto& answer : answers) {
    const std::string choice = answer.first, filter = answer.second;
    std::optional<ScreenBox> b = label(choice);
    ASSERT_TRUE(b) << "no \"" << choice << "\" in the wizard";
    // The button left of its label.
    constexpr int kButtonLeft = 8;
    x().click(b->x - kButtonLeft, b->centreY());
    EXPECT_TRUE(gvtest::waitFor([&] { return names(filter); }, kStepSeconds))
        << "after \"" << choice << "\" the wizard does not name " << filter;
  }
  keep("wizard_answered");
  constexpr std::size_t kSmallSpot = 4;
  constexpr int kSpotRoom = 24;  // either side of its centre
  const Spot& small = gelSpots()[kSmallSpot];
  const ScreenBox spot{picture.x + int(small.fx * picture.width) - kSpotRoom,
                       picture.y + int(small.fy * picture.height) - kSpotRoom, 2 * kSpotRoom, 2 * kSpotRoom};
  const plat::Surface beforeFilter = x().screenshot({at.x + spot.x, at.y + spot.y, spot.width, spot.height});
  before = windowIds();
  std::optional<ScreenBox> ok = label("OK");
  ASSERT_TRUE(ok) << "no OK in the wizard";
  x().click(ok->centreX(), ok->centreY());
  EXPECT_TRUE(x().waitForNoWindow("Filter Wizard.*", kStepSeconds, program.pid())) << "OK left the wizard up";
  EXPECT_TRUE(confirm(before, "modify_question", kStepSeconds)) << "no question before the filter";
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        return !gvtest::samePixels(x().screenshot({at.x + spot.x, at.y + spot.y, spot.width, spot.height}), beforeFilter);
      },
      kStepSeconds))
      << "the filter did not change the gel round its small spot";
  x().settle(kDrawMs);
  keep("filtered");
  program.kill();
}

// The background trace, which no menu offers, on the left mouse button from
// a mouse configuration the user saved: with the mouse configurations
// shown in the menus, Edit > "Mouse..." opens "Mouse Preferences", whose
// Load lists the user's configurations; the one chosen names "Plot Bkgd
// Trace" on the button's row. A drag across the gel plots the trace in its
// white box beside the pointer and, once the button is let go, opens the
// radius panel at 40; its up button makes it 49, and Done takes the panel
// and the plot away.
TEST_F(Journeys, ABackgroundTraceFromAMouseConfigurationTunesItsRadiusAndGoesWithDone) {
  home->preferences("autostart wizard = 0\nmouse_cnfg_mode = 1\nmouse buttons = 2\n");
  // Group A's left button (its red row) runs command 2138.
  home->parameterFile("bkgd.qmc", "Mouse 2 buttons = 2\nAred2 = 2138\n#End.\n");
  std::optional<ShownGel> gel = showGel({300, 400, 16, true});
  ASSERT_TRUE(gel);
  const ScreenWindow* w = &gel->window;
  const plat::Surface& plain = gel->plain;
  const ScreenBox picture = gel->picture, at = gel->at;
  // A text of a panel in the panels' font, and a press on it.
  auto shows = [&](const ScreenWindow& panel, const std::string& text) {
    return gvtest::findDrawnText(x().windowPixels(panel), x().whereIs(panel), text, gvtest::panelSansFont(), true);
  };
  auto press = [&](const ScreenWindow& panel, const std::string& text) {
    std::optional<ScreenBox> b;
    if (!gvtest::waitFor([&] { return bool(b = shows(panel, text)); }, kStepSeconds))
      return ::testing::AssertionFailure() << "no \"" << text << "\" in \"" << panel.title << "\"";
    x().click(b->centreX(), b->centreY());
    return ::testing::AssertionSuccess();
  };

  ASSERT_TRUE(choose({"Edit", "Mouse..."}));
  std::optional<ScreenWindow> prefs = awaitWindow("Mouse Preferences");
  ASSERT_TRUE(prefs) << "no mouse preferences; windows: " << titles();
  awaitIdle(kStepSeconds);
  keep("mouse_preferences");
  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(press(*prefs, "Load"));
  std::optional<ScreenWindow> list = newWindow(before);
  ASSERT_TRUE(list) << "Load offered no configurations; windows: " << titles();
  keep("configurations");
  std::optional<ScreenBox> row;
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        return bool(row = shows(*list, "bkgd.qmc"));
      },
      kStepSeconds))
      << "the user's configuration is not listed";
  ASSERT_TRUE(row);
  x().click(row->centreX(), row->centreY());
  // The rows of the buttons along the screen's bottom edge, laid out for
  // the configurations in a larger font.
  constexpr int kBottomRows = 40;
  const ScreenBox bottom{0, kScreenHeight - kBottomRows, kScreenWidth, kBottomRows};
  EXPECT_TRUE(gvtest::waitFor(
      [&] { return bool(gvtest::findDrawnText(x().screenshot(bottom), bottom, "Plot Bkgd Trace", gvtest::mediumSansFont())); },
      kStepSeconds))
      << "the left button's row does not name the background trace";
  ASSERT_TRUE(press(*prefs, "Done"));
  ASSERT_TRUE(x().waitForNoWindow("Mouse Preferences", kStepSeconds, program.pid()));
  keep("assigned");

  // A drag across the gel, the plot box beside the pointer all the while.
  constexpr int kPlotGap = 40;
  const int row_y = picture.y + picture.height / 2;
  const int first = picture.x + picture.width / 5, second = picture.x + picture.width * 2 / 5;
  ASSERT_TRUE(front(*w));
  ScreenBox box;
  x().press(at.x + first, at.y + row_y);
  x().dragTo(at.x + second, at.y + row_y);
  EXPECT_TRUE(gvtest::waitFor(
      [&] { return (box = columnsTurnedTo(x().windowPixels(*w), plain, picture, kLightBkgd)).x == second + kPlotGap; },
      kStepSeconds))
      << "the plot box stands at " << box.x << ", the pointer at " << second;
  keep("traced");
  before = windowIds();
  x().release();
  std::optional<ScreenWindow> radius = awaitWindow("Plot Background Trace: Set Radius");
  ASSERT_TRUE(radius) << "no radius panel; windows: " << titles();
  awaitIdle(kStepSeconds);
  keep("radius_panel");
  std::optional<ScreenBox> shown;
  EXPECT_TRUE(gvtest::waitFor([&] { return bool(shown = shows(*radius, "40")); }, kStepSeconds)) << "the radius is not 40";
  ASSERT_TRUE(shown);
  // The up button's arrow, the first dark ink right of the radius's field
  // along the middle of its text.
  constexpr int kArrowInk = 45, kPastText = 2;
  const plat::Surface face = x().screenshot();
  int arrow = shown->right() + kPastText;
  while (arrow < kScreenWidth && greyOf(face.rawPixel(arrow, shown->centreY())) > kArrowInk) ++arrow;
  ASSERT_LT(arrow, x().whereIs(*radius).right()) << "no up button right of the radius";
  x().click(arrow + 1, shown->centreY());
  EXPECT_TRUE(gvtest::waitFor([&] { return bool(shows(*radius, "49")); }, kStepSeconds))
      << "the up button did not make the radius 49";
  keep("radius_up");
  EXPECT_FALSE(columnsTurnedTo(x().windowPixels(*w), plain, picture, kLightBkgd).empty())
      << "the plot went with the new radius";

  ASSERT_TRUE(press(*radius, "Done"));
  EXPECT_TRUE(x().waitForNoWindow("Plot Background Trace: Set Radius", kStepSeconds, program.pid()))
      << "Done left the radius panel up";
  EXPECT_TRUE(gvtest::waitFor(
      [&] { return columnsTurnedTo(x().windowPixels(*w), plain, picture, kLightBkgd).empty(); }, kStepSeconds))
      << "Done left the plot on the gel";
  keep("done");
  program.kill();
}

// View > 3D Viewer on a gel: a box dragged over the picture stays as a
// square region, a click inside it opens the "3D Viewer" panel, whose drawing
// area shows the relief drawn by Mesa. Lighting from the Display Mode chooser
// changes the picture, a drag turns it, Reset View brings the first view back
// and Close ends the panel.
TEST_F(Journeys, TheThreeDimensionalViewerShowsADraggedRegionAsAReliefThatTurnsAndResets) {
  std::optional<ShownGel> gel = showGel({300, 400, 16, true});
  ASSERT_TRUE(gel);
  const ScreenBox picture = gel->picture, at = gel->at;
  // A text of a panel in the fonts of its frames and of its labels.
  auto shows = [&](const ScreenWindow& panel, const std::string& text) {
    const plat::Surface s = x().windowPixels(panel);
    const ScreenBox where = x().whereIs(panel);
    std::optional<ScreenBox> b;
    for (const plat::FontSpec& font : {gvtest::panelSansFont(), gvtest::mediumSerifFont(), gvtest::smallSerifFont()})
      if (!b) b = gvtest::findDrawnText(s, where, text, font, true);
    return b;
  };
  ASSERT_TRUE(choose({"View", "3D Viewer"}));
  EXPECT_TRUE(gvtest::waitFor([&] { return buttonRowSays("3D Viewer"); }, kStepSeconds))
      << "the first mouse button's row does not name the 3-D viewer";
  const int x0 = picture.x + picture.width / 4, y0 = picture.y + picture.height / 4;
  const int side = picture.width / 3;
  x().press(at.x + x0, at.y + y0);
  x().dragTo(at.x + x0 + side / 2, at.y + y0 + side / 2);
  x().dragTo(at.x + x0 + side, at.y + y0 + side);
  x().release();
  x().settle(kDrawMs);
  keep("region");
  // Inside, away from the centre (which moves the region).
  x().click(at.x + x0 + side / 4, at.y + y0 + side / 4);
  std::optional<ScreenWindow> viewer = awaitWindow("3D Viewer");
  ASSERT_TRUE(viewer) << "no 3-D viewer; windows: " << titles();
  awaitIdle(kStepSeconds);
  x().settle(kDrawMs);
  keep("viewer");
  // The drawing area: the panel's upper part, above its Display Options.
  std::optional<ScreenBox> options;
  ASSERT_TRUE(gvtest::waitFor([&] { return bool(options = shows(*viewer, "Display Options")); }, kStepSeconds));
  const ScreenBox panel = x().whereIs(*viewer);
  const ScreenBox area{panel.x + 8, panel.y + 8, panel.width - 16, options->y - panel.y - 16};
  auto areaShot = [&] {
    const plat::Surface s = x().windowPixels(*viewer);
    std::vector<uint32_t> pixels;
    for (int py = area.y - panel.y; py < area.bottom() - panel.y; ++py)
      for (int px = area.x - panel.x; px < area.right() - panel.x; ++px) pixels.push_back(s.rawPixel(px, py));
    return pixels;
  };
  // The relief: a good share of the area differs from its background (its
  // most common colour), in more than a few colours.
  auto reliefShare = [](const std::vector<uint32_t>& p) {
    std::map<uint32_t, long> counts;
    for (uint32_t v : p) ++counts[v];
    long most = 0;
    for (const auto& [v, n] : counts) most = std::max(most, n);
    return std::pair{double(long(p.size()) - most) / double(std::max<size_t>(p.size(), 1)), counts.size()};
  };
  auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    long n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return double(n) / double(std::max<size_t>(a.size(), 1));
  };
  const std::vector<uint32_t> wire = areaShot();
  const auto [wire_share, wire_colours] = reliefShare(wire);
  EXPECT_GT(wire_share, 0.05) << "the drawing area shows no relief";
  EXPECT_GT(wire_colours, 2u);

  // Lighting from the chooser right of the mode's field, left of "Scale Factor:".
  std::optional<ScreenBox> scale_label = shows(*viewer, "Scale Factor:");
  ASSERT_TRUE(scale_label) << "no Scale Factor";
  std::vector<unsigned long> before = windowIds();
  x().click(scale_label->x - 16, scale_label->centreY());
  std::optional<ScreenWindow> list;
  ASSERT_TRUE(gvtest::waitFor(
      [&] {
        for (const ScreenWindow& o : x().windows(program.pid()))
          if (std::find(before.begin(), before.end(), o.id) == before.end()) list = o;
        return bool(list);
      },
      kStepSeconds))
      << "the Display Mode chooser did not open";
  std::optional<ScreenBox> lighting;
  ASSERT_TRUE(gvtest::waitFor([&] { return bool(lighting = shows(*list, "Lighting")); }, kStepSeconds))
      << "no Lighting in the chooser";
  // Clicked until the chooser goes: a click that comes while its window is
  // still settling is lost.
  EXPECT_TRUE(clickUntilGone(*list, [&] { return shows(*list, "Lighting"); })) << "the chooser stayed";
  EXPECT_TRUE(gvtest::waitFor([&] { return bool(shows(*viewer, "Lighting")); }, kStepSeconds))
      << "the mode's field does not say Lighting";
  x().settle(kDrawMs);
  keep("lighting");
  const std::vector<uint32_t> lit = areaShot();
  EXPECT_GT(reliefShare(lit).first, 0.05) << "the lit relief is not drawn";
  EXPECT_GT(differing(wire, lit), 0.05) << "Lighting did not change the picture";

  // A drag with the first button turns the relief.
  x().press(area.centreX(), area.centreY());
  x().dragTo(area.centreX() + 20, area.centreY() + 10);
  x().dragTo(area.centreX() + 40, area.centreY() + 25);
  x().release();
  x().settle(kDrawMs);
  keep("turned");
  const std::vector<uint32_t> turned = areaShot();
  EXPECT_GT(differing(lit, turned), 0.05) << "the drag did not turn the relief";
  ASSERT_TRUE(answer(*viewer, "Reset View")) << "no Reset View";
  x().settle(kDrawMs);
  keep("reset");
  EXPECT_LT(differing(lit, areaShot()), 0.01) << "Reset View did not bring the first view back";
  ASSERT_TRUE(answer(*viewer, "Close")) << "no Close";
  EXPECT_TRUE(x().waitForNoWindow("3D Viewer", kStepSeconds, program.pid())) << "Close left the viewer up";
}

// View > "Image Stack..." on an experiment's window: the stack of its gels
// opens; a drag down the gel list chooses three of them, the last one shown;
// "Auto" plays them, so the image area shows another gel; Done closes the
// stack.
TEST_F(Journeys, AnImageStackOfThreeGelsPlaysAndCloses) {
  TempDir work("journey_image_stack");
  ASSERT_TRUE(giveMadeExperiment("matched", work.root() + "/made.txt"));
  const std::string experiment = home->documents() + "/lab/serum.ms";
  ASSERT_TRUE(start());
  std::optional<ScreenWindow> w = openExperiment(experiment);
  ASSERT_TRUE(w) << "the experiment did not open in its window; windows: " << titles();
  ASSERT_TRUE(choose({"View", "Image Stack..."}));
  std::optional<ScreenWindow> stack = awaitWindow("Image Stack.*");
  ASSERT_TRUE(stack) << "no image stack; windows: " << titles();
  awaitIdle(kStepSeconds);
  keep("stack_opened");
  auto shows = [&](const std::string& text) {
    return gvtest::findDrawnText(x().windowPixels(*stack), x().whereIs(*stack), text, gvtest::panelSansFont(), true);
  };
  std::optional<ScreenBox> first, third;
  ASSERT_TRUE(gvtest::waitFor([&] { return (first = shows("gel01")) && (third = shows("gel03")); }, kStepSeconds))
      << "the gel list does not show gel01 and gel03";
  x().drag(first->centreX(), first->centreY(), third->centreX(), third->centreY());
  x().settle(kDrawMs);
  awaitIdle(kStepSeconds);
  keep("three_gels");
  const plat::Surface chosen = x().windowPixels(*stack);
  std::optional<ScreenBox> automatic = shows("Auto");
  ASSERT_TRUE(automatic) << "no Auto box";
  x().click(automatic->centreX(), automatic->centreY());
  // The image area fills the panel's left part, left of the gel list and
  // below the view buttons: a new gel changes many of its pixels.
  const ScreenBox panel_at = x().whereIs(*stack);
  constexpr int kAreaGap = 40, kAreaTop = 40, kAreaSide = 450;
  const ScreenBox area{0, kAreaTop, first->x - panel_at.x - kAreaGap, kAreaSide};
  auto area_changes = [&](const plat::Surface& now) {
    long n = 0;
    for (int y = area.y; y < area.bottom() && y < now.height(); ++y)
      for (int x = area.x; x < area.right() && x < now.width(); ++x) n += now.rawPixel(x, y) != chosen.rawPixel(x, y);
    return n;
  };
  constexpr long kNewGelPixels = 2000;
  long changed = 0;
  EXPECT_TRUE(gvtest::waitFor([&] { return (changed = area_changes(x().windowPixels(*stack))) > kNewGelPixels; },
                              kStepSeconds))
      << "Auto changed " << changed << " pixels of the image area";
  keep("playing");
  std::optional<ScreenBox> done = shows("Done");
  ASSERT_TRUE(done) << "no Done button";
  x().click(done->centreX(), done->centreY());
  EXPECT_TRUE(x().waitForNoWindow("Image Stack.*", kStepSeconds, program.pid())) << "the stack stayed open";
}

// View > "Multi-channel Viewer..." on an experiment: two of its gels picked
// into the red and green channels, the picture exported as a TIFF that
// tifffile reads as three channels of the panel's picture size, and Done.
TEST_F(Journeys, TheMultiChannelViewerOverlaysTwoGelsOfAnExperimentAndExportsThemAsTiff) {
  TempDir work("journey_multichannel");
  ASSERT_TRUE(giveMadeExperiment("matched", work.root() + "/made.txt"));
  const std::string experiment = home->documents() + "/lab/serum.ms";
  const std::string folder = home->folder("exports");
  ASSERT_TRUE(start());
  std::optional<ScreenWindow> w = openExperiment(experiment);
  ASSERT_TRUE(w) << "the experiment did not open in its window; windows: " << titles();
  keep("opened");
  ASSERT_TRUE(choose({"View", "Multi-channel Viewer..."}));
  std::optional<ScreenWindow> viewer = awaitWindow("Multi-Channel Viewer");
  ASSERT_TRUE(viewer) << "no viewer; windows: " << titles();
  awaitIdle(kStepSeconds);
  keep("viewer");
  const ScreenBox panel = x().whereIs(*viewer);
  // The pick button of a channel's name stands right of its white field,
  // along the middle of the channel's label.
  constexpr int kWhiteField = 240, kPickPastField = 12;
  auto pick = [&](const std::string& channel, const std::string& gel) -> ::testing::AssertionResult {
    const std::optional<ScreenBox> row =
        gvtest::findDrawnText(x().windowPixels(*viewer), panel, channel, gvtest::panelSansFont());
    if (!row) return ::testing::AssertionFailure() << "no " << channel << " row";
    const plat::Surface face = x().screenshot();
    int field = row->right();
    while (field < panel.right() && greyOf(face.rawPixel(field, row->centreY())) < kWhiteField) ++field;
    while (field < panel.right() && greyOf(face.rawPixel(field, row->centreY())) >= kWhiteField) ++field;
    if (field >= panel.right()) return ::testing::AssertionFailure() << "no name field right of " << channel;
    const std::vector<unsigned long> before = windowIds();
    x().click(field + kPickPastField, row->centreY());
    std::optional<ScreenWindow> chooser = newWindow(before);
    if (!chooser) return ::testing::AssertionFailure() << "no chooser for " << channel << "; windows: " << titles();
    awaitIdle(kStepSeconds);
    keep("chooser_" + channel);
    std::vector<gvtest::FoundLabel> rows;
    gvtest::waitFor(
        [&] { return !(rows = gvtest::findFrameLabels(x().windowPixels(*chooser), x().whereIs(*chooser), gel, true)).empty(); },
        kStepSeconds);
    if (rows.empty()) return ::testing::AssertionFailure() << "no row " << gel << " in the chooser";
    x().click(rows.front().box.centreX(), rows.front().box.centreY());
    if (!gvtest::waitFor([&] { return x().whereIs(*chooser).empty(); }, kStepSeconds))
      return ::testing::AssertionFailure() << "the chooser stays";
    awaitIdle(kStepSeconds);
    keep("picked_" + channel);
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(pick("Red", "gel01"));
  ASSERT_TRUE(pick("Green", "gel02"));

  // The viewer is taller than the screen: its buttons are at the foot.
  scrollToFoot(*viewer);
  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(answer(*viewer, "Export TIFF", true)) << "no Export TIFF button";
  std::optional<ScreenWindow> d = newWindow(before);
  ASSERT_TRUE(d) << "no export dialog; windows: " << titles();
  keep("export_dialog");
  before = windowIds();
  x().key("Return");
  std::optional<ScreenWindow> f = newWindow(before);
  ASSERT_TRUE(f) << "no file dialog after Export; windows: " << titles();
  clearField();
  x().type(folder + "/channels.tif");
  EXPECT_TRUE(keyUntilGone(*f, "Return")) << "the file dialog stayed";
  ASSERT_TRUE(fileWritten(folder + "/channels.tif")) << "no channels.tif";
  keep("exported");
  if (pyrun::python_available()) {
    const std::string shape = home->root() + "/channels_shape.txt";
    ASSERT_EQ(runTo({pyrun::kPython, "-c",
                     "import sys, tifffile\n"
                     "a = tifffile.imread(sys.argv[1])\n"
                     "print(a.ndim, a.shape[-1], int(a[..., 0].max() > 0), int(a[..., 1].max() > 0))",
                     folder + "/channels.tif"},
                    shape),
              0)
        << textOf(shape);
    std::ifstream in(shape);
    int dims = 0, samples = 0, red = 0, green = 0;
    in >> dims >> samples >> red >> green;
    EXPECT_EQ(dims, 3) << textOf(shape);
    EXPECT_EQ(samples, 3) << "the export is not a colour picture";
    EXPECT_EQ(red, 1) << "the red channel is empty";
    EXPECT_EQ(green, 1) << "the green channel is empty";
  }
  ASSERT_TRUE(answer(*viewer, "Done", true)) << "no Done button";
  EXPECT_TRUE(x().waitForNoWindow("Multi-Channel Viewer", kStepSeconds, program.pid())) << "Done left the viewer up";
  keep("closed");
}

// "Annotation Manager..." on an experiment whose master spots carry SSP
// numbers and that has no categories (the standard-set question answered
// No), a category added in it, a spot of the master picked with the select tool, a text typed and applied: the
// spot is marked in the category's colour over the gel, the mark's pixels
// those of the same mark drawn off screen at the tile's zoom.
TEST_F(Journeys, AnEntryAppliedInTheAnnotationManagerMarksTheSpotPickedInTheGel) {
  constexpr int kGels = 5, kColumns = 3, kRows = 2, kLabelRoom = 22;
  constexpr const char* kCategory = "Seen";
  // The entry editor lies below its frame's title.
  constexpr int kEditorBelowTitle = 40;
  // The mark: yellow within this many pixels of the spot's centre.
  constexpr int kMarkRoom = 14;
  TempDir work("journey_annotation_manager");
  const std::string made_text = work.root() + "/made.txt";
  ASSERT_TRUE(giveMadeExperiment("annotated", made_text));
  const MadeExperiment made = readMade(textOf(made_text));
  ASSERT_EQ(made.strong.size(), std::size_t(kGels));
  const std::string experiment = home->documents() + "/lab/serum.ms";

  ASSERT_TRUE(start());
  std::optional<ScreenWindow> w = openExperiment(experiment);
  ASSERT_TRUE(w) << "the experiment did not open in its window; windows: " << titles();
  const plat::Surface client = x().windowPixels(*w);
  const int band = bandHeight(client);
  const int grid_w = client.width() - kScrollBarRoom, grid_h = client.height() - kScrollBarRoom - band;
  const ScreenBox tile{2, band + 2, grid_w / kColumns - 4, grid_h / kRows - 4 - kLabelRoom};
  const GelOnScreen master = placeGel(client, tile, made.strong[0]);
  ASSERT_GT(master.pairs, 100) << "the master's spots were not found in its tile";
  const MadeExperiment::Place& spot = made.strong[0][0];
  const ScreenBox at = x().whereIs(*w);
  const int spotX = master.atX(spot.fx), spotY = master.atY(spot.fy);

  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(choose({"Analyze", "Annotation Manager..."}));
  std::optional<ScreenWindow> question = newWindow(before);
  ASSERT_TRUE(question) << "no standard-set question; windows: " << titles();
  keep("standard_set_question");
  EXPECT_TRUE(answerUntilGone(*question, "No", true));
  std::optional<ScreenWindow> editor = awaitWindow("Annotate - serum");
  ASSERT_TRUE(editor) << "no annotation manager; windows: " << titles();
  x().settle(kDrawMs);
  keep("manager");
  const std::optional<gvtest::FoundLabel> add = gvtest::findFrameLabel(x().windowPixels(*editor),
                                                                       x().whereIs(*editor), "Add...");
  ASSERT_TRUE(add) << "no Add...";
  x().click(add->box.centreX(), add->box.centreY());
  std::optional<ScreenWindow> category = awaitWindow("Add Category");
  ASSERT_TRUE(category) << "no category editor; windows: " << titles();
  x().settle(kDrawMs);
  const std::vector<ScreenBox> fields = textFields(*category);
  ASSERT_FALSE(fields.empty()) << "no name field";
  ASSERT_TRUE(typeInto(fields.front(), kCategory));
  EXPECT_TRUE(answerUntilGone(*category, "Done")) << "Done left the category editor up";
  x().settle(kDrawMs);

  // The spot picked in the master's tile with the select tool.
  ASSERT_TRUE(choose({"Analyze", "Annotation Tools", "Annotation Select Tool"}));
  x().click(at.x + spotX, at.y + spotY);
  x().settle(kDrawMs);
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  keep("spot_picked");
  const std::optional<ScreenBox> entry = gvtest::findDrawnText(x().windowPixels(*editor), x().whereIs(*editor),
                                                               "Annotation Entry", gvtest::panelSansFont(), true);
  ASSERT_TRUE(entry) << "no entry frame";
  x().click(entry->centreX(), entry->y + kEditorBelowTitle);
  x().settle();
  x().type("seen once");
  x().settle(kDrawMs);
  // The picked spot's highlight off: what is yellow then is the mark.
  const std::optional<ScreenBox> highlight = gvtest::findDrawnText(
      x().windowPixels(*editor), x().whereIs(*editor), "Highlight target spot", gvtest::panelSansFont(), true);
  ASSERT_TRUE(highlight) << "no Highlight target spot";
  x().click(highlight->centreX(), highlight->centreY());
  x().settle(kDrawMs);
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  auto yellowAtSpot = [&] {
    const plat::Surface shown = x().windowPixels(*w);
    int yellow = 0;
    for (int y = spotY - kMarkRoom; y <= spotY + kMarkRoom; ++y)
      for (int x0 = spotX - kMarkRoom; x0 <= spotX + kMarkRoom; ++x0) {
        const uint32_t p = shown.rawPixel(x0, y);
        const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (r > 200 && g > 200 && b < 80) ++yellow;
      }
    return yellow;
  };
  keep("highlight_off");
  EXPECT_EQ(yellowAtSpot(), 0) << "a mark before the entry";
  const plat::Surface unmarked = x().windowPixels(*w);
  const std::optional<ScreenBox> apply = gvtest::findDrawnText(x().windowPixels(*editor), x().whereIs(*editor),
                                                               "Apply entry", gvtest::panelSansFont(), true);
  ASSERT_TRUE(apply) << "no Apply entry";
  x().click(apply->centreX(), apply->centreY());
  x().settle(kDrawMs);
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  keep("applied");
  EXPECT_GT(yellowAtSpot(), 0) << "no mark at the annotated spot";

  // The mark's own pixels (those the entry changed around the spot) against
  // the same mark drawn off screen by the program's code at the tile's zoom,
  // pixel for pixel and colour for colour: neither smooths its outlines. The
  // spot's centre and the tile's zoom on the screen are fitted to the dark
  // spots, so the off-screen shape is laid on the screen's at the best of
  // the offsets within kFitSlack, and kShapeSlack pixels of the outline may
  // round the other way at the fitted zoom.
  constexpr int kFitSlack = 2, kShapeSlack = 2;
  const plat::Surface marked = x().windowPixels(*w);
  std::set<std::pair<int, int>> shown;
  for (int y = spotY - kMarkRoom; y <= spotY + kMarkRoom; ++y)
    for (int x0 = spotX - kMarkRoom; x0 <= spotX + kMarkRoom; ++x0)
      if (marked.rawPixel(x0, y) != unmarked.rawPixel(x0, y)) shown.emplace(x0 - spotX, y - spotY);
  const std::string mark_text = work.root() + "/mark.txt";
  ASSERT_EQ(runTo({GELVARA_EXPERIMENT_MAKER, "mark", home->documents() + "/lab", std::to_string(spot.fx),
                   std::to_string(spot.fy), std::to_string(master.size)},
                  mark_text),
            0)
      << textOf(mark_text);
  std::set<std::pair<int, int>> drawn;
  uint32_t mark_colour = 0;
  {
    std::istringstream in(textOf(mark_text));
    std::string word;
    std::size_t count = 0;
    ASSERT_TRUE(in >> word >> count >> std::hex >> mark_colour >> std::dec && word == "mark") << textOf(mark_text);
    for (int dx = 0, dy = 0; drawn.size() < count && in >> dx >> dy;) drawn.emplace(dx, dy);
    ASSERT_EQ(drawn.size(), count) << textOf(mark_text);
  }
  ASSERT_FALSE(drawn.empty()) << "the off-screen mark is empty";
  auto picture = [](const std::set<std::pair<int, int>>& pixels, int ox, int oy) {
    std::string rows;
    for (int y = -kMarkRoom; y <= kMarkRoom; ++y, rows += '\n')
      for (int x0 = -kMarkRoom; x0 <= kMarkRoom; ++x0) rows += pixels.count({x0 - ox, y - oy}) ? '#' : '.';
    return rows;
  };
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  int best_x = 0, best_y = 0;
  for (int oy = -kFitSlack; oy <= kFitSlack; ++oy)
    for (int ox = -kFitSlack; ox <= kFitSlack; ++ox) {
      std::size_t differ = 0;
      for (auto [dx, dy] : drawn) differ += !shown.count({dx + ox, dy + oy});
      for (auto [dx, dy] : shown) differ += !drawn.count({dx - ox, dy - oy});
      if (differ < fewest) fewest = differ, best_x = ox, best_y = oy;
    }
  EXPECT_LE(fewest, std::size_t(kShapeSlack)) << "the mark on the screen:\n"
                                               << picture(shown, 0, 0) << "drawn off screen:\n"
                                               << picture(drawn, best_x, best_y);
  // And in the same colour.
  constexpr uint32_t kRgbBits = 0xffffff;
  int other_colour = 0;
  for (auto [dx, dy] : drawn)
    if (shown.count({dx + best_x, dy + best_y}))
      other_colour += (marked.rawPixel(spotX + dx + best_x, spotY + dy + best_y) & kRgbBits) != mark_colour;
  EXPECT_EQ(other_colour, 0) << "mark pixels not in the colour drawn off screen, " << std::hex << mark_colour;
  program.kill();
}
// Annotations exported and read again as a user moves them: entries made
// from the menus (Analyze > Annotation Tools > "Create Annotation from Set"
// with a new category for the maker's set "Strong"), then File > Export >
// "Export Annotations..." with the category's row clicked and the file's
// name typed in the save dialog. The file holds one tab-delimited row for
// each spot of the set, which Python's csv module reads back as the
// category, a spot number and the entry's text. The experiment saved, the
// program ended and started again, a second experiment of the same spot
// numbers (a copy of the maker's, never annotated) opened: the file as it
// was exported goes through File > Import > "Import Annotations...",
// opened through its file button, Import. Saved, the second experiment's
// annotation file holds the category with the first's entries, spot for
// spot and text for text.
TEST_F(Journeys, AnnotationsExportedFromTheMenusReadBackAndImportedAgain) {
  constexpr const char* kSetName = "Strong";
  constexpr const char* kCategory = "Carried";
  constexpr int kSetSpots = 6;
  TempDir work("journey_annotation_export");
  ASSERT_TRUE(giveMadeExperiment("annotated", work.root() + "/made.txt"));
  const std::string experiment = home->documents() + "/lab/serum.ms";
  // The second experiment: the maker's copied before anything is annotated.
  const std::string second_lab = home->documents() + "/second";
  {
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::recursive_directory_iterator(home->documents() + "/lab"))
      if (f.is_regular_file()) files.push_back(std::filesystem::relative(f.path(), home->documents() + "/lab").string());
    home->folder("second/gels");
    home->folder("second/_serum Data");
    for (const std::string& rel : files) home->give("second/" + rel, textOf(home->documents() + "/lab/" + rel));
  }
  const std::string exported = home->folder("exports") + "/serum annotations.txt";
  const std::string tool_title = "Create Annotation from Analysis Set: serum";

  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(experiment)) << "the experiment did not open; windows: " << titles();
  ASSERT_TRUE(choose({"Analyze", "Annotation Tools", "Create Annotation from Set"}));
  std::optional<ScreenWindow> tool = awaitWindow(tool_title);
  ASSERT_TRUE(tool) << "no annotation tool; windows: " << titles();
  x().settle(kDrawMs);
  ASSERT_TRUE(chooseFromFieldList(*tool, 0, std::string(kSetName) + " (" + std::to_string(kSetSpots) + " spots)"));
  ASSERT_TRUE(createCategoryInTool(*tool, kCategory));
  ASSERT_TRUE(answer(*tool, "Add")) << "no Add";
  EXPECT_EQ(answerMessages("entries_made", kStepSeconds), 1) << "no word of the entries made";
  ASSERT_TRUE(x().waitForNoWindow(tool_title, kStepSeconds, program.pid())) << "Add left the tool up";

  // The export: the category's row, Export..., the file's name.
  std::optional<ScreenWindow> w = x().window("serum \\(.*\\)", program.pid());
  ASSERT_TRUE(w) << "no experiment window; windows: " << titles();
  ASSERT_TRUE(front(*w));
  ASSERT_TRUE(chooseWhenFree({"File", "Export", "Export Annotations..."}, kStepSeconds));
  std::optional<ScreenWindow> panel = awaitWindow("Export Annotations - serum");
  ASSERT_TRUE(panel) << "no export panel; windows: " << titles();
  x().settle(kDrawMs);
  keep("export_panel");
  {
    // The list's one row: the first white strip below the frame's title, in
    // the list's own fixed font.
    constexpr int kWhite = 255;
    constexpr int kIntoTheRow = 4;
    constexpr int kSearchDown = 80;
    const plat::Surface shot = x().windowPixels(*panel);
    const ScreenBox at = x().whereIs(*panel);
    const std::optional<ScreenBox> title =
        gvtest::findDrawnText(shot, at, "Select Categories To Export", gvtest::panelSansFont(), true);
    ASSERT_TRUE(title) << "no frame title in the export panel";
    const int column = title->x + title->width / 4 - at.x;
    int row = -1;
    for (int y = title->bottom() - at.y; y < title->bottom() - at.y + kSearchDown && y < shot.height(); ++y)
      if (greyOf(shot.rawPixel(column, y)) == kWhite) {
        row = y;
        break;
      }
    ASSERT_GE(row, 0) << "no row below the frame's title";
    x().click(at.x + column, at.y + row + kIntoTheRow);
  }
  x().settle(kDrawMs);
  keep("export_row_chosen");
  const std::vector<unsigned long> before_dialog = windowIds();
  ASSERT_TRUE(answer(*panel, "Export...", true)) << "no Export...";
  std::optional<ScreenWindow> dialog = newWindow(before_dialog);
  ASSERT_TRUE(dialog) << "no save dialog; windows: " << titles();
  keep("export_dialog");
  clearField();
  x().type(exported);
  EXPECT_TRUE(keyUntilGone(*dialog, "Return")) << "the save dialog stayed";
  EXPECT_EQ(answerMessages("exported", kStepSeconds), 1) << "no word of the export";
  EXPECT_TRUE(x().waitForNoWindow("Export Annotations - serum", kStepSeconds, program.pid()))
      << "the export panel stayed";
  ASSERT_TRUE(fileWritten(exported)) << "no " << exported;

  // Read back by Python's csv module: a row for each spot of the set.
  if (!pyrun::python_available()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  {
    std::string rows, why;
    ASSERT_EQ(pyrun::run(pyrun::source_file("annotations/tests/csv_rows.py"), "tab", textOf(exported), &rows, &why),
              pyrun::kOk)
        << why;
    int count = 0;
    std::istringstream lines(rows);
    std::string row;
    while (std::getline(lines, row)) {
      std::istringstream fields(row);
      std::string category, spot, text;
      std::getline(fields, category, '\x1f');
      std::getline(fields, spot, '\x1f');
      std::getline(fields, text);
      EXPECT_EQ(category, kCategory) << rows;
      EXPECT_FALSE(spot.empty()) << rows;
      EXPECT_EQ(text.rfind(kSetName, 0), 0u) << rows;
      ++count;
    }
    EXPECT_EQ(count, kSetSpots) << rows;
  }

  // The first experiment saved, the program ended.
  ASSERT_TRUE(front(*w));
  ASSERT_TRUE(chooseWhenFree({"File", "Save"}, kStepSeconds));
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  EXPECT_TRUE(exitedWithZero(quit()));

  // Started again with the second experiment: the exported file imported
  // as it is.
  ASSERT_TRUE(start());
  std::optional<ScreenWindow> second = openExperiment(second_lab + "/serum.ms");
  ASSERT_TRUE(second) << "the second experiment did not open; windows: " << titles();
  ASSERT_TRUE(chooseWhenFree({"File", "Import", "Import Annotations..."}, kStepSeconds));
  std::optional<ScreenWindow> importer = awaitWindow("Import Annotations - serum");
  ASSERT_TRUE(importer) << "no import panel; windows: " << titles();
  x().settle(kDrawMs);
  {
    // The file button, without a label, ends the first row at the panel's
    // right edge.
    constexpr int kButtonFromRight = 40;
    const ScreenBox at = x().whereIs(*importer);
    const std::optional<ScreenBox> label =
        gvtest::findDrawnText(x().windowPixels(*importer), at, "File to import", gvtest::mediumSerifFont(), true);
    ASSERT_TRUE(label) << "no \"File to import\" in the import panel";
    x().click(at.right() - kButtonFromRight, label->centreY());
  }
  std::optional<ScreenWindow> open = awaitWindow("Select file to import");
  ASSERT_TRUE(open) << "no file dialog; windows: " << titles();
  x().settle(kDrawMs);
  clearField();
  x().type(exported);
  EXPECT_TRUE(keyUntilGone(*open, "Return")) << "the file dialog stayed";
  x().settle(kDrawMs);
  // With the file open, Import is no longer greyed.
  constexpr int kGreyedLighter = 40;
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        const plat::Surface shot = x().windowPixels(*importer);
        const std::optional<gvtest::FoundLabel> import = gvtest::findFrameLabel(shot, x().whereIs(*importer), "Import", true);
        const std::optional<gvtest::FoundLabel> cancel = gvtest::findFrameLabel(shot, x().whereIs(*importer), "Cancel");
        return import && cancel && import->ink <= cancel->ink + kGreyedLighter;
      },
      kStepSeconds))
      << "Import stayed greyed: the file did not open";
  keep("import_opened");
  ASSERT_TRUE(answer(*importer, "Import", true)) << "no Import";
  EXPECT_EQ(answerMessages("imported", kStepSeconds), 1) << "no word of the entries imported";
  EXPECT_TRUE(x().waitForNoWindow("Import Annotations - serum", kStepSeconds, program.pid()))
      << "Import left the panel up";
  // Saved: the second experiment holds the first's entries.
  ASSERT_TRUE(front(*second));
  ASSERT_TRUE(chooseWhenFree({"File", "Save"}, kStepSeconds));
  EXPECT_TRUE(awaitIdle(kStepSeconds));
  EXPECT_TRUE(exitedWithZero(quit()));
  const ShownExperiment made = shownOf(home->documents() + "/lab", work.root() + "/saved.txt");
  const ShownExperiment carried = shownOf(second_lab, work.root() + "/second.txt");
  ASSERT_TRUE(made.categories.count(kCategory)) << made.text;
  ASSERT_TRUE(carried.categories.count(kCategory)) << "no imported category in the saved file\n" << carried.text;
  EXPECT_EQ(carried.categories.at(kCategory).count, kSetSpots) << carried.text;
  std::vector<std::pair<int, std::string>> made_entries = made.categories.at(kCategory).entries;
  std::vector<std::pair<int, std::string>> carried_entries = carried.categories.at(kCategory).entries;
  std::sort(made_entries.begin(), made_entries.end());
  std::sort(carried_entries.begin(), carried_entries.end());
  EXPECT_EQ(carried_entries, made_entries) << carried.text;
}

// File > Archive: the experiment packed into one ZIP archive, closed, and
// restored from the archive into another folder, where it opens again.
TEST_F(Journeys, AnArchivedExperimentRestoredIntoAnotherFolderOpens) {
  TempDir work("journey_archive");
  ASSERT_TRUE(giveMadeExperiment("", work.root() + "/made.txt"));
  const std::string experiment = home->documents() + "/lab/serum.ms";
  const std::string archives = home->folder("archives");
  const std::string restored = home->folder("restored");
  const std::string archive = archives + "/serum.zip";

  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(experiment)) << "the experiment did not open; windows: " << titles();
  ASSERT_TRUE(chooseWhenFree({"File", "Archive", "Archive Experiment..."}, kStepSeconds));
  // Shared members are made private and a changed experiment saved first,
  // each after its question (Yes, the default).
  std::optional<ScreenWindow> panel = awaitWindowPastMessages("Archive Experiment - serum", "archive_questions",
                                                              2 * kStepSeconds);
  ASSERT_TRUE(panel) << "no archive panel; windows: " << titles();
  keep("archive_panel");
  {
    // The directory field is the lowest (the list's rows above it are
    // white boxes of a field's height too).
    const std::vector<ScreenBox> fields = textFields(*panel);
    ASSERT_GE(fields.size(), 2u) << "no name and directory fields";
    ASSERT_TRUE(typeInto(fields.back(), archives));
  }
  ASSERT_TRUE(answer(*panel, "Archive")) << "no Archive";
  EXPECT_EQ(answerMessages("archived", 2 * kStepSeconds), 1) << "no word of the archive";
  EXPECT_TRUE(x().waitForNoWindow("Archive Experiment - serum", kStepSeconds, program.pid())) << "the panel stayed";
  ASSERT_TRUE(fileWritten(archive)) << "no " << archive;
  ASSERT_TRUE(choose({"File", "Close"}));
  ASSERT_TRUE(x().waitForNoWindow("serum \\(Experiment.*\\)", kStepSeconds, program.pid()))
      << "Close left it; " << titles();

  // Restore: the archive chosen in its dialog, the other folder typed.
  ASSERT_TRUE(chooseWhenFree({"File", "Archive", "Restore Experiment..."}, kStepSeconds));
  std::optional<ScreenWindow> dialog = awaitWindow("Select Archive");
  ASSERT_TRUE(dialog) << "no archive dialog; windows: " << titles();
  x().settle(kDrawMs);
  clearField();
  x().type(archive);
  EXPECT_TRUE(keyUntilGone(*dialog, "Return")) << "the archive dialog stayed";
  std::optional<ScreenWindow> restore = awaitWindow("Restoring Experiment - serum");
  ASSERT_TRUE(restore) << "no restore panel; windows: " << titles();
  x().settle(kDrawMs);
  keep("restore_panel");
  {
    const std::vector<ScreenBox> fields = textFields(*restore);
    ASSERT_FALSE(fields.empty()) << "no directory field";
    ASSERT_TRUE(typeInto(fields.back(), restored));
  }
  ASSERT_TRUE(answer(*restore, "Restore")) << "no Restore";
  std::optional<ScreenWindow> opened = awaitWindow("serum \\(Experiment.*\\)", 2 * kStepSeconds);
  ASSERT_TRUE(opened) << "the restored experiment did not open; windows: " << titles();
  x().settle(4 * kDrawMs);
  awaitIdle(2 * kStepSeconds);
  keep("restored");
  // The experiment file and its data folder as they were archived.
  const std::string lab = home->documents() + "/lab";
  EXPECT_EQ(textOf(restored + "/serum.ms"), textOf(lab + "/serum.ms"));
  int compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(lab + "/_serum Data")) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    EXPECT_EQ(textOf(restored + "/_serum Data/" + name), textOf(e.path().string())) << name;
    ++compared;
  }
  EXPECT_GT(compared, 0) << "nothing in the data folder";
  EXPECT_TRUE(exitedWithZero(quit()));
}

// A returning user of the laboratory server (testing/lab_server.py, a real
// process on the loopback address; the server enabled in the preferences and
// the last login's name and database in the client's options) logs in from
// File > "Log In to Server..." by typing the password into the panel, asks
// for "Server State...", logs out and logs in again; the server's log shows
// each request with the login it carried.
TEST_F(Journeys, ALaboratoryServerUserLogsInAsksTheServerStateLogsOutAndLogsInAgain) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  constexpr const char* kPassword = "pw-Kx93!";
  TempDir work("labjourney");
  const std::string seed = work.root() + "/seed.json";
  std::ofstream(seed) << R"({"users": [{"name": "ann", "password": "pw-Kx93!", "databases": ["LabDB"]}],
                             "projects": [{"pk": "1", "name": "Proteomics"}]})";
  LabServerProcess lab({"--seed", seed});
  ASSERT_EQ(lab.ports.size(), 2u) << "the laboratory server did not start";
  home->preferences("autostart wizard = 0\nenableDBServer_GVR = 1\ndb_server_host = 127.0.0.1\ndb_server_port = " +
                    std::to_string(lab.framedPort()) + "\ndb_server_use_HTTP = 0\n");
  home->parameterFile("DatabaseAdapterOptions.xml",
                      "<?xml version=\"1.0\" standalone=\"yes\"?>\n<options><login username=\"ann\" "
                      "database=\"LabDB\"/></options>\n");
  ASSERT_TRUE(start());
  // The logins the server read, as "<command> <user> <password shown>".
  auto logins = [&] {
    std::vector<std::string> out;
    for (const std::string& line : lab.commandLines()) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string one; std::getline(fields, one, '\t');) f.push_back(one);
      if (f.size() >= 4) out.push_back(f[0] + " " + f[2] + " " + f[3]);
    }
    return out;
  };
  auto logIn = [&](const std::string& step) {
    ASSERT_TRUE(choose({"File", "Log In to Server..."}));
    std::optional<ScreenWindow> panel = awaitWindow("Login to Corvistan");
    ASSERT_TRUE(panel) << "no login panel; windows: " << titles();
    x().settle(kDrawMs);
    // Username, Password, Database, the server's Name and Port; the
    // password's field has the keyboard and its ring, which may hide it
    // from the search: then it is the one right below the user's.
    const std::vector<ScreenBox> fields = textFields(*panel);
    ASSERT_GE(fields.size(), 4u) << "the login panel's fields";
    constexpr int kFieldGap = 4;
    const ScreenBox user = fields[0];
    const ScreenBox password = fields.size() >= 5 ? fields[1]
                                                  : ScreenBox{user.x, user.y + user.height + kFieldGap, user.width,
                                                              user.height};
    ASSERT_TRUE(typeInto(password, kPassword));
    keep(step);
    ASSERT_TRUE(keyUntilGone(*panel, "Return")) << "Done left the login panel up";
  };
  auto serverState = [&](const std::string& step) {
    const std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(choose({"File", "Server State..."}));
    std::optional<ScreenWindow> state = newWindow(before);
    ASSERT_TRUE(state) << "no server state; windows: " << titles();
    x().settle(kDrawMs);
    keep(step);
    ASSERT_TRUE(keyUntilGone(*state, "Return"));
  };
  auto sawLast = [&](const std::string& login) {
    return gvtest::waitFor([&] { return !logins().empty() && logins().back() == login; }, kStepSeconds);
  };

  logIn("login_typed");
  ASSERT_TRUE(sawLast("Test Logon ann password=***")) << ::testing::PrintToString(logins());
  serverState("server_state");
  ASSERT_TRUE(sawLast("Get Status ann password=***")) << ::testing::PrintToString(logins());
  // No server documents are open: logging out asks nothing.
  ASSERT_TRUE(choose({"File", "Log Out of Server"}));
  serverState("server_state_logged_out");
  ASSERT_TRUE(sawLast("Get Status ann password=(empty)")) << ::testing::PrintToString(logins());
  logIn("login_again");
  ASSERT_TRUE(sawLast("Test Logon ann password=***")) << ::testing::PrintToString(logins());
  EXPECT_EQ(logins(), (std::vector<std::string>{"Test Logon ann password=***", "Get Status ann password=***",
                                                "Get Status ann password=(empty)", "Test Logon ann password=***"}));
  EXPECT_TRUE(exitedWithZero(exitByMenu()));
}

// An experiment whose member scan was moved outside the program: opening it
// says "File not found", Automatic searches the user's folders (the search's
// roots, in place of the whole drive) and says "File found." with the moved
// scan, and Yes opens the experiment with it.
TEST_F(Journeys, AMovedMemberScanIsFoundByTheAutomaticSearch) {
  TempDir work("journey_moved_scan");
  ASSERT_TRUE(giveMadeExperiment("matched", work.root() + "/made.txt"));
  const std::string lab = home->documents() + "/lab";
  std::string scan;
  for (const auto& f : std::filesystem::directory_iterator(lab + "/gels"))
    if (f.path().filename() == "gel02.gsc") scan = f.path().string();
  ASSERT_FALSE(scan.empty()) << "the maker wrote no scan of gel02";
  const std::string moved = home->folder("lab/old runs/march") + "/" + std::filesystem::path(scan).filename().string();
  std::filesystem::rename(scan, moved);
  moreEnvironment = {"GELVARA_LOCATOR_ROOTS=" + home->documents()};

  ASSERT_TRUE(start());
  ASSERT_TRUE(choose({"File", "Open..."}));
  std::optional<ScreenWindow> dialog = awaitWindow("Open");
  ASSERT_TRUE(dialog) << "File > Open... opened no dialog; windows: " << titles();
  x().settle(kDrawMs);
  x().type(lab + "/serum.ms");
  x().key("Return");
  // The program's alert with that button (one other than the default,
  // whose focus ring hides its label from the search).
  auto alertWith = [&](const std::string& button, double seconds) {
    std::optional<ScreenWindow> alert;
    gvtest::waitFor(
        [&] {
          for (const ScreenWindow& o : x().windows(program.pid()))
            if (o.title == "Gelvara" && !x().whereIs(o).empty() &&
                gvtest::findFrameLabel(x().windowPixels(o), x().whereIs(o), button, true))
              alert = o;
          return bool(alert);
        },
        seconds);
    return alert;
  };
  // Whether the alert says the text as its message (9-point Arial).
  auto says = [&](const ScreenWindow& alert, const std::string& text) {
    x().settle(kDrawMs);
    return bool(gvtest::findDrawnText(x().windowPixels(alert), x().whereIs(alert), text, gvtest::smallSansFont()));
  };
  std::optional<ScreenWindow> notFound = alertWith("Manual", 2 * kStepSeconds);
  keep("not_found");
  ASSERT_TRUE(notFound) << "no \"File not found\" alert; windows: " << titles();
  EXPECT_TRUE(says(*notFound, "File not found")) << "the alert does not say \"File not found\"";
  // Automatic is its default button.
  ASSERT_TRUE(keyUntilGone(*notFound, "Return")) << "Automatic left the alert up";
  std::optional<ScreenWindow> found = alertWith("No", 2 * kStepSeconds);
  keep("found");
  ASSERT_TRUE(found) << "the search asked nothing; windows: " << titles();
  EXPECT_TRUE(says(*found, "File found.")) << "the alert does not say \"File found.\"";
  // Yes is its default button.
  ASSERT_TRUE(keyUntilGone(*found, "Return")) << "Yes left the alert up";
  std::optional<ScreenWindow> w = awaitWindow("serum \\(Experiment.*\\)", 2 * kStepSeconds);
  ASSERT_TRUE(w) << "the experiment did not open; windows: " << titles();
  EXPECT_TRUE(awaitIdle(2 * kStepSeconds));
  x().settle(4 * kDrawMs);
  keep("opened");
  program.kill();
}

// A laboratory server user who logs in at start-up opens an experiment of
// three scanned gels from the server: the login panel comes by itself, File >
// Open Experiment from Server... starts on the project and experiment chosen
// last, Open checks the scans out (the server's log shows each), and Yes to
// "Proceed with Auto-detect and Match?" makes an experiment of them, its
// spots detected and matched, which opens in its window as the server
// experiment's (not locked while logged in). Then the server's rows: its
// state, a logout answered No that keeps everything, and one answered Yes
// that closes the experiment with the server's scans. Logged in again, the
// user opens the experiment as saved, put on the server as a second one of
// the same sample and gels: it comes down whole, locked for the user.
TEST_F(Journeys, ALaboratoryServerUserOpensAnExperimentOfScansAndHasThemDetectedAndMatched) {
#if GV_ADDRESS_SANITIZER
  // Yes detects and matches whole gels in the running program: the
  // unoptimised sanitized build takes minutes for it, past the step's time.
  // The release build runs this journey; the server's opening steps run
  // sanitized in the database tests.
  GTEST_SKIP() << "the detection and matching of whole gels run in the release build's journeys";
#endif
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  constexpr const char* kPassword = "pw-Kx93!";
  constexpr int kScans = 3;
  TempDir work("labscans");
  // The maker's member scans, as the program keeps them, are the server's
  // documents of one experiment, each the image of a gel of its sample.
  ASSERT_TRUE(giveMadeExperiment("matched", work.root() + "/made.txt"));
  std::vector<std::string> scans;
  for (const auto& f : std::filesystem::directory_iterator(home->documents() + "/lab/gels"))
    if (f.path().extension() == ".gsc") scans.push_back(f.path().string());
  std::sort(scans.begin(), scans.end());
  ASSERT_GE(scans.size(), std::size_t(kScans)) << "the maker wrote too few scans";
  scans.resize(kScans);
  const std::string experiment = work.root() + "/tree/Proteomics/Serum";
  std::filesystem::create_directories(experiment);
  std::string manifest = "<experiment><sample name=\"Serum\" pk=\"S1\"/>";
  for (int i = 0; i < kScans; ++i) {
    const std::string name = std::filesystem::path(scans[i]).filename().string();
    std::filesystem::copy_file(scans[i], experiment + "/" + name);
    manifest += "<gel pk=\"G" + std::to_string(i + 1) + "\" sample=\"S1\" document=\"" + name + "\"/>";
  }
  std::ofstream(experiment + "/.server.xml") << manifest << "</experiment>";
  LabServerProcess lab({"--tree", work.root() + "/tree", "--user", std::string("ann:") + kPassword + ":LabDB"});
  ASSERT_EQ(lab.ports.size(), 2u) << "the laboratory server did not start";
  const std::string downloads = home->folder("server");
  home->preferences("autostart wizard = 0\nenableDBServer_GVR = 1\nloginDBServerOnLaunch = 1\n"
                    "db_server_host = 127.0.0.1\ndb_server_port = " + std::to_string(lab.framedPort()) +
                    "\ndb_server_use_HTTP = 0\ntmp path = " + downloads + "\n");
  home->parameterFile("DatabaseAdapterOptions.xml",
                      "<?xml version=\"1.0\" standalone=\"yes\"?>\n<options><login username=\"ann\" "
                      "database=\"LabDB\"/></options>\n");
  ASSERT_TRUE(start());

  std::optional<ScreenWindow> login = awaitWindow("Login to Corvistan", 2 * kStepSeconds);
  ASSERT_TRUE(login) << "no login panel at start-up; windows: " << titles();
  x().settle(kDrawMs);
  const std::vector<ScreenBox> fields = textFields(*login);
  ASSERT_GE(fields.size(), 4u) << "the login panel's fields";
  constexpr int kFieldGap = 4;
  const ScreenBox user = fields[0];
  const ScreenBox password =
      fields.size() >= 5 ? fields[1] : ScreenBox{user.x, user.y + user.height + kFieldGap, user.width, user.height};
  ASSERT_TRUE(typeInto(password, kPassword));
  keep("login_at_start");
  ASSERT_TRUE(keyUntilGone(*login, "Return")) << "Done left the login panel up";
  ASSERT_TRUE(gvtest::waitFor(
      [&] {
        const std::vector<std::string> lines = lab.logLines();
        return std::find(lines.begin(), lines.end(), "Test Logon") != lines.end();
      },
      kStepSeconds))
      << "the server saw no login";

  ASSERT_TRUE(choose({"File", "Open Experiment from Server..."}));
  std::optional<ScreenWindow> dialog = awaitWindow("Open Experiment from Corvistan");
  ASSERT_TRUE(dialog) << "no dialog; windows: " << titles();
  x().settle(kDrawMs);
  keep("open_dialog");
  // The middle of the first row drawn white (the current one of a list)
  // down the window's column at that share of its width, in its client
  // pixels, once there is one.
  constexpr int kLeastRowPixels = 8;  // taller than a bevel's white edge
  auto whiteRow = [&](const ScreenWindow& w, int percent) {
    std::optional<std::pair<int, int>> row;
    gvtest::waitFor(
        [&] {
          const plat::Surface shot = x().windowPixels(w);
          const int column = shot.width() * percent / 100;
          int top = -1, bottom = -1;
          for (int y = 0; y < shot.height() && bottom < 0; ++y) {
            const bool white = greyOf(shot.rawPixel(column, y)) == 255;
            if (white && top < 0) top = y;
            if (!white && top >= 0) {
              if (y - top >= kLeastRowPixels) bottom = y;
              else top = -1;
            }
          }
          if (bottom > top && top >= 0) row = std::pair{column, (top + bottom) / 2};
          return bool(row);
        },
        kStepSeconds);
    return row;
  };
  // The project from the server's list of projects (its pick button), the
  // experiment from the project's list the dialog then shows.
  const std::vector<unsigned long> beforeChooser = windowIds();
  ASSERT_TRUE(answer(*dialog, "...")) << "no pick button for the project";
  std::optional<ScreenWindow> projects;
  gvtest::waitFor(
      [&] {
        for (const ScreenWindow& o : x().windows(program.pid()))
          if (std::find(beforeChooser.begin(), beforeChooser.end(), o.id) == beforeChooser.end() &&
              !x().whereIs(o).empty())
            projects = o;
        return bool(projects);
      },
      kStepSeconds);
  ASSERT_TRUE(projects) << "no list of projects; windows: " << titles();
  x().settle(kDrawMs);
  keep("projects");
  // Its only row, the current one: a click picks it.
  constexpr int kListMiddle = 50;
  const std::optional<std::pair<int, int>> row = whiteRow(*projects, kListMiddle);
  ASSERT_TRUE(row) << "the list of projects shows no row";
  ASSERT_TRUE(clickUntilGone(*projects, [&]() -> std::optional<ScreenBox> {
    const ScreenBox at = x().whereIs(*projects);
    return ScreenBox{at.x + row->first, at.y + row->second, 1, 1};
  })) << "a click on the project left the list up";
  // The project's experiments, Serum alone and current: a click chooses
  // it. Far right, below the pick button, the list is the first white.
  constexpr int kRightOfTheProjectField = 90;
  x().settle(kDrawMs);
  keep("experiments");
  const std::optional<std::pair<int, int>> serum = whiteRow(*dialog, kRightOfTheProjectField);
  ASSERT_TRUE(serum) << "the dialog lists no experiment";
  const ScreenBox at = x().whereIs(*dialog);
  x().click(at.x + serum->first, at.y + serum->second);
  x().settle(kDrawMs);
  keep("experiment_picked");
  // Open is its default button.
  ASSERT_TRUE(keyUntilGone(*dialog, "Return")) << "Open left the dialog up";
  // Whether a question of the program's is up (a "Gelvara" window with a
  // No button): then it is the one.
  auto questionUp = [&](std::optional<ScreenWindow>& up) {
    for (const ScreenWindow& o : x().windows(program.pid()))
      if (o.title == "Gelvara" && !x().whereIs(o).empty() &&
          gvtest::findFrameLabel(x().windowPixels(o), x().whereIs(o), "No", true))
        up = o;
    return bool(up);
  };
  std::optional<ScreenWindow> question;
  gvtest::waitFor([&] { return questionUp(question); }, 2 * kStepSeconds);
  keep("auto_detect_question");
  ASSERT_TRUE(question) << "nothing asked to detect and match; windows: " << titles();
  x().settle(kDrawMs);
  EXPECT_TRUE(gvtest::findDrawnText(x().windowPixels(*question), x().whereIs(*question),
                                    "Proceed with Auto-detect and Match?", gvtest::smallSansFont()))
      << "the question does not ask to detect and match";
  // Every scan came down checked out to the user.
  std::vector<std::string> fetched;
  for (const std::string& line : LabServerProcess::lines(textOf(lab.recordPath("requests.log"))))
    if (line.find("Get Document") != std::string::npos && line.find("checkOut=\"yes\"") != std::string::npos)
      fetched.push_back(line);
  EXPECT_EQ(fetched.size(), std::size_t(kScans)) << textOf(lab.recordPath("requests.log"));
  // Yes is its default button.
  ASSERT_TRUE(keyUntilGone(*question, "Return")) << "Yes left the question up";
  constexpr const char* kSerumWindow = "Serum \\(Experiment.*\\).*";
  std::optional<ScreenWindow> w = awaitWindowPastMessages(kSerumWindow, "message", 6 * kStepSeconds);
  keep("experiment");
  ASSERT_TRUE(w) << "the experiment did not open; windows: " << titles();
  EXPECT_TRUE(awaitIdle(2 * kStepSeconds));
  x().settle(4 * kDrawMs);
  keep("experiment_drawn");
  // The server experiment's own, checked out to the user: not locked
  // while the user is logged in. The window opens as a new experiment and
  // takes the server's name once its link is made, which a busy machine
  // may show a moment later.
  if (std::optional<ScreenWindow> named = awaitWindow("Serum \\(Experiment.*\\).*\\[DB:E1_1\\].*")) w = named;
  EXPECT_EQ(w->title.find("Locked"), std::string::npos) << w->title;
  EXPECT_NE(w->title.find("[DB:E1_1]"), std::string::npos) << w->title;
  // Saved in the server experiment's local folder: the scans are its
  // members, each with the spots its detection found, matched to the
  // master made from the first.
  const std::string local = downloads + "/LabDB_ann_E1_1";
  const ShownExperiment shown = shownOf(local, work.root() + "/shown.txt", "Serum");
  ASSERT_EQ(shown.members.size(), std::size_t(kScans)) << shown.text;
  for (int i = 0; i < kScans; ++i) {
    EXPECT_EQ(shown.members[i].name, std::filesystem::path(scans[i]).stem().string()) << shown.text;
    EXPECT_GT(shown.members[i].spots, 0) << "member " << i + 1 << " was not detected\n" << shown.text;
  }
  // The maker's gels are warped copies of one gel: matching pairs most of
  // the master's spots in every other member (no match list at all when
  // it did not run).
  constexpr int kMatchedShare = 2;  // at least one master spot in two
  const int master = shown.members[0].spots;
  for (int member = 2; member <= kScans; ++member) {
    const auto pairs = shown.pairs.find(member);
    ASSERT_NE(pairs, shown.pairs.end()) << "member " << member << " was not matched\n" << shown.text;
    EXPECT_GE(kMatchedShare * pairs->second.first, master) << "member " << member << "\n" << shown.text;
  }
  // The server's rows once more, the experiment open: its state; a logout
  // answered No keeps the experiment and the login, one answered Yes
  // closes the server's documents, the experiment with them.
  const std::vector<unsigned long> beforeState = windowIds();
  ASSERT_TRUE(choose({"File", "Server State..."}));
  std::optional<ScreenWindow> state = newWindow(beforeState);
  ASSERT_TRUE(state) << "no server state; windows: " << titles();
  x().settle(kDrawMs);
  keep("server_state_after_opening");
  ASSERT_TRUE(keyUntilGone(*state, "Return"));
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        const std::vector<std::string> lines = lab.logLines();
        return std::find(lines.begin(), lines.end(), "Get Status") != lines.end();
      },
      kStepSeconds))
      << ::testing::PrintToString(lab.logLines());
  auto logoutQuestion = [&] {
    const std::vector<unsigned long> before = windowIds();
    std::optional<ScreenWindow> question;
    if (choose({"File", "Log Out of Server"})) question = newWindow(before);
    return question;
  };
  std::optional<ScreenWindow> sure = logoutQuestion();
  ASSERT_TRUE(sure) << "logging out asked nothing; windows: " << titles();
  x().settle(kDrawMs);
  keep("logout_question");
  // No is its default button.
  ASSERT_TRUE(keyUntilGone(*sure, "Return")) << "No left the question up";
  EXPECT_TRUE(awaitWindow(kSerumWindow)) << "No closed the experiment; windows: " << titles();
  EXPECT_NE(mainWindow().title.find("<ann@LabDB>"), std::string::npos) << mainWindow().title;
  sure = logoutQuestion();
  ASSERT_TRUE(sure) << "logging out asked nothing the second time; windows: " << titles();
  x().settle(kDrawMs);
  // Its buttons carry icons before their labels.
  ASSERT_TRUE(answerUntilGone(*sure, "Yes", true)) << "Yes left the question up";
  EXPECT_TRUE(gvtest::waitFor([&] { return !x().window(kSerumWindow, program.pid()); }, 2 * kStepSeconds))
      << "the experiment stayed after the logout; windows: " << titles();
  keep("logged_out");
  EXPECT_TRUE(gvtest::waitFor([&] { return mainWindow().title.find("<ann@LabDB>") == std::string::npos; },
                              kStepSeconds))
      << mainWindow().title;

  // The experiment the user made, as it was saved, goes on the server as a
  // second experiment of the project: its file, its data files and the
  // scans are the documents, its pairs the same sample and gels. Logged in
  // again, the user opens it from the dialog's list, below the one opened
  // last: it has an experiment document, so it comes down whole, locked on
  // the server for the user, and opens with its members' spots.
  namespace fs = std::filesystem;
  const std::string writing = work.root() + "/tree/Proteomics/.Serum archive";
  fs::create_directories(writing);
  for (const auto& f : fs::recursive_directory_iterator(local))
    if (f.is_regular_file())
      fs::copy_file(f.path(), writing + "/" + f.path().filename().string(), fs::copy_options::skip_existing);
  for (const std::string& scan : scans)
    fs::copy_file(scan, writing + "/" + fs::path(scan).filename().string(), fs::copy_options::skip_existing);
  std::ofstream(writing + "/.server.xml") << manifest << "</experiment>";
  fs::rename(writing, work.root() + "/tree/Proteomics/Serum archive");
  ASSERT_TRUE(choose({"File", "Log In to Server..."}));
  std::optional<ScreenWindow> again = awaitWindow("Login to Corvistan");
  ASSERT_TRUE(again) << "no login panel; windows: " << titles();
  x().settle(kDrawMs);
  const std::vector<ScreenBox> againFields = textFields(*again);
  ASSERT_GE(againFields.size(), 4u) << "the login panel's fields";
  ASSERT_TRUE(typeInto(againFields.size() >= 5 ? againFields[1]
                                               : ScreenBox{againFields[0].x,
                                                           againFields[0].y + againFields[0].height + kFieldGap,
                                                           againFields[0].width, againFields[0].height},
                       kPassword));
  keep("login_again");
  ASSERT_TRUE(keyUntilGone(*again, "Return")) << "Done left the login panel up";
  EXPECT_TRUE(gvtest::waitFor([&] { return mainWindow().title.find("<ann@LabDB>") != std::string::npos; },
                              kStepSeconds))
      << mainWindow().title;
  ASSERT_TRUE(choose({"File", "Open Experiment from Server..."}));
  dialog = awaitWindow("Open Experiment from Corvistan");
  ASSERT_TRUE(dialog) << "no dialog the second time; windows: " << titles();
  x().settle(kDrawMs);
  keep("open_dialog_again");
  // The rows and bevels of the list, told from the panel's greys: white or
  // a colour (the chosen row's, its focus ring).
  auto colourPixel = [](uint32_t raw) {
    const plat::Rgb c = plat::unpackRgb(raw);
    constexpr int kColourSpread = 24;
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > kColourSpread;
  };
  auto rowPixel = [&](uint32_t raw) {
    constexpr int kWhite = 255;
    return greyOf(raw) == kWhite || colourPixel(raw);
  };
  // The first row of the list down the window's column at that share of its
  // width: the column, the row's top and its bottom, in client pixels.
  struct Band {
    int column, top, bottom;
  };
  auto firstRow = [&](const ScreenWindow& w, int percent) {
    std::optional<Band> band;
    const plat::Surface shot = x().windowPixels(w);
    const int column = shot.width() * percent / 100;
    for (int y = 0, top = -1; y <= shot.height() && !band; ++y) {
      const bool in = y < shot.height() && rowPixel(shot.rawPixel(column, y));
      if (in && top < 0) top = y;
      if (!in && top >= 0) {
        if (y - top >= kLeastRowPixels) band = Band{column, top, y};
        top = -1;
      }
    }
    return band;
  };
  // The rows are drawn white together, in the reply's order: the new
  // experiment's is the last, at the bottom of the white.
  const std::optional<Band> rows = firstRow(*dialog, kRightOfTheProjectField);
  ASSERT_TRUE(rows) << "the dialog lists no experiment the second time";
  const ScreenBox dialogAt = x().whereIs(*dialog);
  const int lastRow = rows->bottom - kLeastRowPixels / 2;
  x().click(dialogAt.x + rows->column, dialogAt.y + lastRow);
  x().settle(kDrawMs);
  keep("second_experiment_picked");
  // The row clicked is drawn chosen now, in a colour.
  const uint32_t chosen = x().windowPixels(*dialog).rawPixel(rows->column, lastRow);
  EXPECT_TRUE(colourPixel(chosen))
      << "the click chose no row below the experiment opened last";
  ASSERT_TRUE(keyUntilGone(*dialog, "Return")) << "Open left the dialog up the second time";
  constexpr const char* kArchiveWindow = "Serum \\(Experiment\\) \\[DB:E1_2\\].*";
  std::optional<ScreenWindow> archive;
  std::optional<ScreenWindow> offer;
  gvtest::waitFor([&] { return bool(archive = x().window(kArchiveWindow, program.pid())) || questionUp(offer); },
                  6 * kStepSeconds);
  // The scans it fetched, the members' own (kept beside the experiment's
  // file, not in its data folder), are no new members: nothing is asked.
  if (offer) {
    keep("new_members_question");
    ADD_FAILURE() << "the download offered its own members' scans as new members";
    ASSERT_TRUE(answerUntilGone(*offer, "No", true)) << "No left the question up";
    archive = awaitWindow(kArchiveWindow, 2 * kStepSeconds);
  }
  keep("second_experiment");
  ASSERT_TRUE(archive) << "the second experiment did not open; windows: " << titles();
  EXPECT_TRUE(awaitIdle(2 * kStepSeconds));
  x().settle(4 * kDrawMs);
  keep("second_experiment_drawn");
  EXPECT_EQ(archive->title.find("Locked"), std::string::npos) << archive->title;
  // Locked for the user, and kept locked while it is open.
  const std::vector<std::string> lines = lab.logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Lock Experiment E1_2"), lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Unlock Experiment E1_2"), lines.end())
      << ::testing::PrintToString(lines);
  // Downloaded whole into its own local folder: the members with the spots
  // the first experiment found.
  const ShownExperiment archived = shownOf(downloads + "/LabDB_ann_E1_2", work.root() + "/archived.txt", "Serum");
  ASSERT_EQ(archived.members.size(), std::size_t(kScans)) << archived.text;
  for (int i = 0; i < kScans; ++i) EXPECT_EQ(archived.members[i].spots, shown.members[i].spots) << archived.text;
  program.kill();
}

// A spot cutter chosen for the machine brings the Excise menu at the next
// start: without one the menu bar has no Excise menu, and with the
// "Karvosta Spot Cutter (25cm)" (model 1) in the shared cutter settings it
// offers the manual excision tool at once and greys the synchronisation
// with the identification service until an experiment is open.
TEST_F(Journeys, ASpotCutterChosenForTheMachineBringsTheExciseMenuAtTheNextStart) {
  ASSERT_TRUE(start());
  EXPECT_EQ(menus->state(mainWindow(), {"Excise", "Manual Excision Tool..."}, "journey_excise_without_cutter"), MenuState::Missing)
      << "an Excise menu without a cutter";
  ASSERT_TRUE(exitedWithZero(quit()));
  chooseCutterModel(1);
  ASSERT_TRUE(start());
  const std::vector<MenuState> excise =
      menus->states(mainWindow(), {"Excise"}, {"Manual Excision Tool...", "Synchronize with Ambrova...", "Synchronization Log..."},
                    "journey_excise_with_cutter");
  EXPECT_EQ(excise, (std::vector<MenuState>{MenuState::Enabled, MenuState::Greyed, MenuState::Greyed}))
      << "Excise: Manual Excision Tool... " << menuStateName(excise[0]) << ", Synchronize with Ambrova... "
      << menuStateName(excise[1]) << ", Synchronization Log... " << menuStateName(excise[2]);
  EXPECT_TRUE(exitedWithZero(quit()));
}

// Excise > "Manual Excision Tool..." on a cutter's workstation with no
// cutter on its line: the connect panel's Simulate opens the tool on the
// simulated cutter; Acquire image takes the user's saved scan, and three
// clicks with Add/move cut mark three cut requests on the gel.
TEST_F(Journeys, TheManualExcisionToolOnTheSimulatedCutterMarksTheCutsClickedOnTheGel) {
  chooseCutterModel(1);
  const GelSpec gel{600, 480, 16, true};
  const std::string folder = home->folder("scans");
  ASSERT_TRUE(start({home->give("scans/cutter.tif", gel.tiff())}));
  std::optional<ScreenWindow> w = awaitWindow("cutter \\(Raw 2-D Image, New\\)");
  ASSERT_TRUE(w) << "windows: " << titles();
  x().settle(kDrawMs);
  ASSERT_TRUE(front(*w));
  std::vector<unsigned long> before = windowIds();
  x().key("ctrl+s");
  if (std::optional<ScreenWindow> d = newWindow(before, 5)) {
    EXPECT_TRUE(keyUntilGone(*d, "Return"));
  }
  ASSERT_TRUE(awaitWindow("cutter v1 \\(Raw 2-D Image\\)")) << titles();
  ASSERT_TRUE(choose({"File", "Close"}));
  ASSERT_TRUE(x().waitForNoWindow("cutter v1.*", kStepSeconds, program.pid())) << titles();
  // The scan as the program saved it, beside the picture it was read from.
  std::string scan;
  for (const auto& f : std::filesystem::directory_iterator(folder))
    if (f.path().extension() == ".gsc") scan = f.path().string();
  ASSERT_FALSE(scan.empty()) << "no saved scan in " << folder;
  ASSERT_TRUE(choose({"Excise", "Manual Excision Tool..."}));
  std::optional<ScreenWindow> connect = awaitWindow("Connect to Spot Cutter");
  ASSERT_TRUE(connect) << "no connect panel; windows: " << titles();
  x().settle(kDrawMs);
  EXPECT_TRUE(answerUntilGone(*connect, "Simulate"));
  std::optional<ScreenWindow> tool = awaitWindow("Manual Excision Tool.*simulated.*");
  ASSERT_TRUE(tool) << "Simulate opened no tool; windows: " << titles();
  x().settle(kDrawMs);
  auto press = [&](const std::string& label) {
    std::optional<ScreenBox> b;
    gvtest::waitFor([&] { return bool(b = gvtest::findDrawnText(x().windowPixels(*tool), x().whereIs(*tool), label, gvtest::panelSansFont(), true)); }, kStepSeconds);
    if (b) x().click(b->centreX(), b->centreY());
    return b.has_value();
  };
  ASSERT_TRUE(press("Acquire image"));
  std::optional<ScreenWindow> dialog = awaitWindow("Open");
  ASSERT_TRUE(dialog) << "Acquire image asked for no scan; windows: " << titles();
  x().settle(kDrawMs);
  x().type(scan);
  x().key("Return");
  EXPECT_TRUE(x().waitForNoWindow("Open", kStepSeconds, program.pid()));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("acquired");
  EXPECT_FALSE(x().window("Gelvara", program.pid())) << "the scan was refused";
  ASSERT_TRUE(press("Add/move cut"));
  x().settle(kDrawMs);
  // A request's mark is green; the gel is grey.
  auto green = [](uint32_t raw) {
    const plat::Rgb c = plat::unpackRgb(raw);
    constexpr int kGreenMargin = 60;
    return int(c.g) > int(c.r) + kGreenMargin && int(c.g) > int(c.b) + kGreenMargin;
  };
  // Marks stand where the click was, or on the peak next to it.
  constexpr int kMarkReach = 25;
  auto markNear = [&](const plat::Surface& shot, int cx, int cy) {
    for (int y = std::max(0, cy - kMarkReach); y < std::min(shot.height(), cy + kMarkReach); ++y)
      for (int x0 = std::max(0, cx - kMarkReach); x0 < std::min(shot.width(), cx + kMarkReach); ++x0)
        if (green(shot.rawPixel(x0, y))) return true;
    return false;
  };
  const ScreenBox at = x().whereIs(*tool);
  const std::vector<std::pair<double, double>> clicks = {{0.5, 0.3}, {0.6, 0.4}, {0.7, 0.5}};
  const plat::Surface unmarked = x().windowPixels(*tool);
  for (auto [fx, fy] : clicks) {
    EXPECT_FALSE(markNear(unmarked, int(at.width * fx), int(at.height * fy))) << "a mark before the click at " << fx << "," << fy;
    x().click(at.x + int(at.width * fx), at.y + int(at.height * fy));
    x().settle(kDrawMs);
  }
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  const plat::Surface marked = x().windowPixels(*tool);
  keep("requests");
  for (auto [fx, fy] : clicks)
    EXPECT_TRUE(markNear(marked, int(at.width * fx), int(at.height * fy))) << "no mark at " << fx << "," << fy;
  program.kill();
}

// Excise > "Synchronize with Ambrova..." on an experiment whose spots were
// cut from two member gels into two plates, against
// testing/ident_service.py, which knows those gels' samples: one plate
// renamed in the plates list ("Edit plate..."), Start sends both plates
// and brings the samples back, the progress panel counting the wells sent
// and the samples received while the service still answers; the log
// panel opens on the new run with its plates and its spots, and "Open
// Ambrova" on a received spot hands the service's sample page to the
// user's opener.
TEST_F(Journeys, SynchronizeWithAmbrovaSendsARenamedPlateAndTheLogOpensOnTheRun) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  constexpr const char* kRenamed = "Renamed-G1";
  constexpr const char* kServicePath = "/AmbrovaWebServices/Identifier.asmx";
  constexpr const char* kServiceNamespace = "http://example.invalid/ambrova";
  TempDir work("journey_ambrova");
  const std::string made = work.root() + "/made.txt";
  ASSERT_TRUE(giveMadeExperiment("excised", made));
  // The cuts as the maker lists them: "cut GEL_ID GEL SSP PLATE ROW COLUMN".
  struct MadeCut {
    std::string gelId, gel, ssp, plate;
    int row = 0, column = 0;
  };
  std::vector<MadeCut> cuts;
  {
    std::istringstream lines(textOf(made));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string what;
      MadeCut c;
      if (words >> what && what == "cut" && words >> c.gelId >> c.gel >> c.ssp >> c.plate >> c.row >> c.column)
        cuts.push_back(c);
    }
  }
  ASSERT_EQ(cuts.size(), 6u) << textOf(made);
  // The service holds a sample of every cut spot, identified.
  std::string samples;
  for (std::size_t i = 0; i < cuts.size(); ++i)
    samples += std::string(i ? "," : "") + "{\"gel\": \"" + cuts[i].gelId + "\", \"id\": \"S-" + std::to_string(i) +
               "\", \"name\": \"" + cuts[i].ssp + " (" + cuts[i].gel + ")\", \"status\": \"Identified\", \"hits\": " +
               "[{\"hit_id\": \"H-" + std::to_string(i) + "\", \"accession\": \"P0" + std::to_string(i) + "\"}]}";
  const std::string seed = work.root() + "/seed.json";
  std::ofstream(seed) << "{\"server\": {\"type\": \"Tovalin Ambrova\"}, \"gel_samples\": [" << samples << "]}";
  // The service holds its answer for the second member gel until the
  // progress panel was read.
  const std::string progressRead = work.root() + "/progress-read";
  PeerServer service({"--seed", seed, "--namespace", kServiceNamespace, "--path", kServicePath, "--hold-on",
                      "LIST_SAMPLES", "--hold-skip", "1", "--hold-until", progressRead},
                     "testing/ident_service.py");
  ASSERT_TRUE(service.ok()) << "the identification service did not start";
  const std::string port = std::to_string(service.port);
  const std::string site = "http://127.0.0.1:" + port + "/site";
  home->preferences(std::string("autostart wizard = 0\nenableAmbrova = 1\nambrv_server_host = 127.0.0.1\n") +
                    "ambrv_server_port = " + port + "\nambrv_site_URL = " + site + "\nambrv_http_RequestURI = " +
                    kServicePath + "\nambrv_soap_Namespace = " + kServiceNamespace +
                    "\nambrv_soap_ServiceName = ProcessRequest\nambrv_soap_ArgumentName = request\n");
  chooseCutterModel(1);
  // The user's opener of web pages, which notes each address it is given.
  const std::string opened = home->home() + "/opened.txt";
  const std::string opener = home->give("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms(0755));
  moreEnvironment.push_back("GELVARA_OPENER=" + opener);

  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(home->documents() + "/lab/serum.ms")) << "the experiment did not open; windows: " << titles();
  // A text of a panel clicked: a button's label, else a list's row.
  auto clickText = [&](const ScreenWindow& panel, const std::string& text) {
    std::optional<ScreenBox> at;
    gvtest::waitFor(
        [&] {
          const plat::Surface shot = x().windowPixels(panel);
          if (std::optional<gvtest::FoundLabel> label = gvtest::findFrameLabel(shot, x().whereIs(panel), text))
            at = label->box;
          else
            at = gvtest::findDrawnText(shot, x().whereIs(panel), text, gvtest::panelSansFont(), true);
          return at.has_value();
        },
        kStepSeconds);
    if (at) x().click(at->centreX(), at->centreY());
    x().settle(kDrawMs);
    return at.has_value();
  };

  ASSERT_TRUE(choose({"Excise", "Synchronize with Ambrova..."}));
  std::optional<ScreenWindow> setup = awaitWindow("Synchronize with Ambrova");
  ASSERT_TRUE(setup) << "no set-up panel; windows: " << titles();
  x().settle(kDrawMs);
  keep("setup");
  ASSERT_TRUE(clickText(*setup, "Plate-G1")) << "the plates list shows no Plate-G1";
  ASSERT_TRUE(clickText(*setup, "Edit plate...")) << "no Edit plate...";
  std::optional<ScreenWindow> edit = awaitWindow("Edit plate");
  ASSERT_TRUE(edit) << "no plate editor; windows: " << titles();
  x().settle(kDrawMs);
  const std::vector<ScreenBox> fields = textFields(*edit);
  ASSERT_GE(fields.size(), 1u) << "the plate editor's fields";
  ASSERT_TRUE(typeInto(fields[0], kRenamed));
  keep("plate_renamed");
  ASSERT_TRUE(answerUntilGone(*edit, "Save", true)) << "Save left the editor up";
  x().settle(kDrawMs);
  keep("setup_renamed");
  ASSERT_TRUE(answer(*setup, "Start", true)) << "no Start";

  // Meanwhile the progress panel counts every well sent and the first
  // gel's samples received, each of them new.
  {
    std::set<std::string> sentWells;
    int firstGelSamples = 0;
    for (const MadeCut& c : cuts) {
      sentWells.insert(c.plate + " " + std::to_string(c.row) + "," + std::to_string(c.column));
      if (c.gelId == cuts.front().gelId) ++firstGelSamples;
    }
    const std::vector<std::pair<std::string, int>> counts = {{"Wells sent", int(sentWells.size())},
                                                             {"Records received", firstGelSamples},
                                                             {"New records", firstGelSamples},
                                                             {"Changed records", 0}};
    std::optional<ScreenWindow> progress = awaitWindow("Ambrova Synchronization Progress");
    std::vector<std::string> unseen;
    if (progress)
      gvtest::waitFor(
          [&] {
            const plat::Surface shot = x().windowPixels(*progress);
            const ScreenBox at = x().whereIs(*progress);
            unseen.clear();
            for (const auto& [label, count] : counts)
              if (!gvtest::findDrawnTextRightOf(shot, at, label, gvtest::panelSansFont(), std::to_string(count),
                                                gvtest::panelSansFont(), false, true))
                unseen.push_back(label + " " + std::to_string(count));
            if (!gvtest::findDrawnText(shot, at, "Done.", gvtest::panelSansFont())) unseen.push_back("Done.");
            return unseen.empty();
          },
          kStepSeconds);
    keep("progress");
    std::ofstream(progressRead) << "read\n";
    ASSERT_TRUE(progress) << "no progress panel; windows: " << titles();
    EXPECT_EQ(unseen, std::vector<std::string>{}) << "not shown on the progress panel";
  }
  std::optional<ScreenWindow> log = awaitWindow("Ambrova Synchronization Log - serum.*", 3 * kStepSeconds);
  ASSERT_TRUE(log) << "no log panel after the run; windows: " << titles() << "\n" << service.recorded("log.txt");
  x().settle(kDrawMs);
  keep("log");

  // The service keeps both plates, the first under its new name, each
  // with the wells of its gel's cuts (rows and columns from 1), as the
  // document it was sent reads with xml.etree.
  std::string rows, why;
  ASSERT_EQ(pyrun::run(pyrun::source_file("annotations/tests/export_document_rows.py"), "rows",
                       service.recorded("upload-1.xml"), &rows, &why),
            pyrun::kOk)
      << why;
  // "plate <plate_id>|<name>|...", "well <plate name> <row>,<column>".
  std::vector<std::string> plates, plateIds, wells;
  {
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string f; std::getline(split, f, '|');) fields.push_back(f);
      if (line.rfind("plate ", 0) == 0 && fields.size() > 1) {
        plateIds.push_back(fields[0].substr(std::string("plate ").size()));
        plates.push_back(fields[1]);
      }
      if (line.rfind("well ", 0) == 0) wells.push_back(line.substr(std::string("well ").size()));
    }
  }
  EXPECT_EQ(plates, (std::vector<std::string>{kRenamed, "Plate-G2"})) << rows;
  std::vector<std::string> cutWells;
  for (const MadeCut& c : cuts)
    cutWells.push_back((c.plate == "Plate-G1" ? std::string(kRenamed) : c.plate) + " " + std::to_string(c.row + 1) +
                       "," + std::to_string(c.column + 1));
  EXPECT_EQ(wells, cutWells) << rows;
  EXPECT_NE(service.recorded("log.txt").find("LIST_SAMPLES"), std::string::npos) << "nothing was received";
  // The run in the experiment's log: every cut sent, every sample taken.
  const std::string synchLog = textOf(home->documents() + "/lab/_serum Data/AmbrovaSynchLog.xml");
  EXPECT_NE(synchLog.find(kRenamed), std::string::npos) << synchLog;
  EXPECT_NE(synchLog.find("<wells count=\"6\""), std::string::npos) << synchLog;
  std::size_t spotLines = 0;
  for (std::size_t at = synchLog.find("<spot "); at != std::string::npos; at = synchLog.find("<spot ", at + 1)) ++spotLines;
  EXPECT_EQ(spotLines, cuts.size()) << synchLog;

  // The log panel lists the run as done, and on its spots page the
  // received spots: gel01's new, gel02's of the same SSPs a collision.
  auto shows = [&](const ScreenWindow& w, const std::string& text) {
    return gvtest::waitFor(
        [&] { return bool(gvtest::findDrawnText(x().windowPixels(w), x().whereIs(w), text, gvtest::panelSansFont(), true)); },
        kStepSeconds);
  };
  EXPECT_TRUE(shows(*log, "OK")) << "the run is not listed as done";
  ASSERT_TRUE(clickText(*log, "Spots received"));
  for (const char* state : {"New", "Sample collision"}) EXPECT_TRUE(shows(*log, state)) << state;
  ASSERT_TRUE(clickText(*log, cuts[1].ssp)) << "no spot " << cuts[1].ssp;
  keep("log_spot_chosen");
  ASSERT_TRUE(clickText(*log, "Open Ambrova"));
  EXPECT_TRUE(gvtest::waitFor([&] { return textOf(opened).find('\n') != std::string::npos; }, kStepSeconds))
      << "the opener was given nothing";
  EXPECT_EQ(textOf(opened), site + "/viewsample.aspx?sample=S-1\n");
  // On the plates page the service's page of the renamed plate.
  ASSERT_TRUE(clickText(*log, "Plates sent"));
  ASSERT_TRUE(clickText(*log, kRenamed)) << "the plates page does not list the renamed plate";
  keep("log_plates");
  ASSERT_TRUE(clickText(*log, "Open Ambrova"));
  ASSERT_FALSE(plateIds.empty());
  const std::string pages = site + "/viewsample.aspx?sample=S-1\n" + site + "/viewplate.aspx?plate=" + plateIds[0] + "\n";
  EXPECT_TRUE(gvtest::waitFor([&] { return textOf(opened) == pages; }, kStepSeconds)) << textOf(opened);
  program.kill();
}

namespace {

// The second cutter model's simulator as a process beside the program
// (gv_journey_veyra_cutter serve): found on its hidraw tree under root, it
// serves until its standard input closes. Its moves take the time they take
// on the program's clock, the display's. `watch` adds the serve's
// arguments: the cutter's installation parameter folder and a file where it
// keeps its deposits ("POSITION WELL X Y" a plug, in order), and its hold
// after so many deposits (the count, the file it writes when it holds, the
// file that lets it go on).
class VeyraCutterProcess {
 public:
  VeyraCutterProcess(const std::string& root, const std::string& cameraSerial, const std::string& display,
                     const std::vector<std::string>& watch = {}) {
    std::vector<std::string> args = {GELVARA_VEYRA_CUTTER, "serve", root, cameraSerial};
    args.insert(args.end(), watch.begin(), watch.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("GELVARA_BACKEND", "x11", 1);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::execv(GELVARA_VEYRA_CUTTER, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toDevice_ = in[1];
    ::fcntl(toDevice_, F_SETFD, FD_CLOEXEC);
    // "READY" once the nodes are there, or nothing when it failed.
    char text[16] = {};
    const ssize_t n = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    ready_ = n > 0 && std::string(text).rfind("READY", 0) == 0;
  }
  ~VeyraCutterProcess() {
    if (toDevice_ >= 0) ::close(toDevice_);
    if (pid_ > 0)
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
  VeyraCutterProcess(const VeyraCutterProcess&) = delete;
  VeyraCutterProcess& operator=(const VeyraCutterProcess&) = delete;

  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int toDevice_ = -1;
  bool ready_ = false;
};

}  // namespace

// The manual excision tool on the second cutter model, a simulated gel head
// on the workstation's line and the camera's stand-in library named in the
// cutter settings, its calibration saved: Excise > "Manual Excision
// Tool..." acquires the stage's image, a pick list of two spots is imported
// (Import is offered while no request waits) and three clicks add three
// more, the run cuts the five into a new plate the cutter asks to be
// loaded, and Save writes the image with its marks and the excisions text
// beside it: the text read back by Python's csv module, row for row what
// the simulator deposited, the marks read back from the image's file and
// shown where the text puts them when the image is opened at the next
// start.
TEST_F(Journeys, TheManualExcisionToolOnTheSecondModelCutsClickedAndImportedRequestsAndSavesThem) {
  // The sensor of the stand-in camera as the default stage scene has it.
  constexpr const char* kCameraSerial = "A00000001";
  const std::filesystem::path settings = chooseCutterModel(4);
  std::ofstream(settings, std::ios::app) << "[Veyra Gel Head Options]\nCameraLibrary = " << GV_CAMERA_SIM_SBIG_PATH << "\n";
  const std::string prm = settings.parent_path().string();
  const std::string calibrate = home->root() + "/calibrate.txt";
  ASSERT_EQ(runTo({GELVARA_VEYRA_CUTTER, "calibrate", prm}, calibrate), 0) << textOf(calibrate);
  for (const auto& e : std::filesystem::recursive_directory_iterator(prm))
    if (::chown(e.path().c_str(), home->account().uid, home->account().gid) != 0)
      ADD_FAILURE() << "the calibration cannot be given to the user: " << std::strerror(errno);
  const std::string hid = home->root() + "/hid";
  std::filesystem::create_directories(hid);
  const std::string deposits = home->root() + "/deposits.txt";
  VeyraCutterProcess cutter(hid, kCameraSerial, display(), {prm, deposits});
  ASSERT_TRUE(cutter.ready()) << "the simulated cutter did not start";
  moreEnvironment = {"GELVARA_HID_ROOT=" + hid};
  ASSERT_TRUE(start());
  ASSERT_TRUE(choose({"Excise", "Manual Excision Tool..."}));
  std::optional<ScreenWindow> tool = awaitWindow("Manual Excision Tool.*", 4 * kStepSeconds);
  keep("veyra_tool");
  ASSERT_TRUE(tool) << "no tool; windows: " << titles();
  EXPECT_EQ(tool->title.find("simulated"), std::string::npos) << tool->title;
  x().settle(kDrawMs);
  // Clicks the label drawn in the window, once it is drawn.
  auto pressIn = [&](const ScreenWindow& w, const std::string& label) {
    std::optional<ScreenBox> b;
    gvtest::waitFor([&] { return bool(b = gvtest::findDrawnText(x().windowPixels(w), x().whereIs(w), label, gvtest::panelSansFont(), true)); }, kStepSeconds);
    if (b) x().click(b->centreX(), b->centreY());
    return b.has_value();
  };
  auto press = [&](const std::string& label) { return pressIn(*tool, label); };
  ASSERT_TRUE(press("Acquire image"));
  // The program rests while the camera exposes: the acquisition ends when
  // its progress window goes.
  ASSERT_TRUE(awaitIdle(4 * kStepSeconds));
  gvtest::waitFor([&] { return !x().window("Gelvara", program.pid()); }, 4 * kStepSeconds);
  x().settle(kDrawMs);
  keep("veyra_acquired");
  ASSERT_FALSE(x().window("Gelvara", program.pid())) << "acquiring failed: " << titles();
  // The whole image stays in view while requests come (no zoom on each),
  // and they stay where they are put: the image is even, it has no peak to
  // snap to.
  ASSERT_TRUE(press("Zoom on cut"));
  ASSERT_TRUE(press("Snap to peak"));
  // A pick list of two spots 10 mm apart, laid on the image's middle
  // (imported while no request waits: Import is for a list of its own).
  const std::string picks = home->give("picks.txt", "10,10\n20,10\n");
  ASSERT_TRUE(press("Import"));
  std::optional<ScreenWindow> choose = awaitWindow(".*[Pp]ick list.*");
  keep("veyra_pick_list_file");
  ASSERT_TRUE(choose) << "Import asked for no file; windows: " << titles();
  x().settle(kDrawMs);
  x().type(picks);
  x().key("Return");
  std::optional<ScreenWindow> import = awaitWindow("Import Excision Coordinate List");
  keep("veyra_import");
  ASSERT_TRUE(import) << "no import dialog; windows: " << titles();
  x().settle(kDrawMs);
  ASSERT_TRUE(pressIn(*import, "Done"));
  EXPECT_TRUE(x().waitForNoWindow("Import Excision Coordinate List", kStepSeconds, program.pid()));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("veyra_imported");
  // Three requests clicked on the left of the image, inside the cutting
  // area.
  ASSERT_TRUE(press("Add/move cut"));
  x().settle(kDrawMs);
  const ScreenBox at = x().whereIs(*tool);
  const std::vector<std::pair<double, double>> clicks = {{0.5, 0.45}, {0.55, 0.6}, {0.45, 0.55}};
  for (auto [fx, fy] : clicks) {
    x().click(at.x + int(at.width * fx), at.y + int(at.height * fy));
    x().settle(kDrawMs);
    EXPECT_FALSE(x().window("Gelvara", program.pid())) << "the click at " << fx << "," << fy << " was refused";
  }
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("veyra_requests");
  // Begin: the five requests take a new plate of the "Cut Run" table,
  // which the cutter asks to be loaded; after the run no confirmation
  // image is taken.
  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(press("Begin/Resume"));
  for (const char* title : {"Plates for Cut Run", "Load Plate on Cutter"}) {
    std::optional<ScreenWindow> w = awaitWindow(title, 2 * kStepSeconds);
    keep(std::string("veyra_") + title);
    ASSERT_TRUE(w) << "no " << title << "; windows: " << titles();
    x().settle(kDrawMs);
    ASSERT_TRUE(pressIn(*w, "Done"));
    EXPECT_TRUE(x().waitForNoWindow(title, kStepSeconds, program.pid()));
  }
  // The cutter's progress windows come and go under the same title as the
  // question at the end, the one with a No.
  std::optional<ScreenWindow> confirm;
  gvtest::waitFor([&] {
    for (const ScreenWindow& o : x().windows(program.pid()))
      if (o.title == "Gelvara" && !x().whereIs(o).empty() &&
          gvtest::findFrameLabel(x().windowPixels(o), x().whereIs(o), "No", true))
        confirm = o;
    return confirm.has_value();
  }, 6 * kStepSeconds);
  keep("veyra_run_ended");
  ASSERT_TRUE(confirm) << "the run did not end; windows: " << titles();
  x().settle(kDrawMs);
  auto says = [&](const ScreenWindow& w, const std::string& text) {
    return gvtest::findFrameLabel(x().windowPixels(w), x().whereIs(w), text).has_value();
  };
  // "Confirm cuts?", its detail in the frame's font.
  EXPECT_TRUE(says(*confirm, "to check whether re-cuts are needed?")) << "the run ended without the confirmation question";
  ASSERT_TRUE(answerUntilGone(*confirm, "No", true));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  // Save: the image under a name of the user's, the excisions beside it.
  const std::string saved = home->folder("cuts") + "/veyra_cuts";
  before = windowIds();
  ASSERT_TRUE(press("Save"));
  std::optional<ScreenWindow> saveAs = newWindow(before);
  keep("veyra_save_as");
  ASSERT_TRUE(saveAs) << "Save asked for no name; windows: " << titles();
  clearField();
  x().type(saved);
  before = windowIds();
  EXPECT_TRUE(keyUntilGone(*saveAs, "Return")) << "the save dialog stayed";
  std::optional<ScreenWindow> complete = newWindow(before);
  keep("veyra_saved");
  ASSERT_TRUE(complete) << "no word of the save; windows: " << titles();
  x().settle(kDrawMs);
  // "Save complete.", with both files.
  EXPECT_TRUE(says(*complete, "Image file: " + saved + ".gsc")) << "the save said otherwise";
  EXPECT_TRUE(says(*complete, "Text file : " + saved + ".xls")) << "the save said otherwise";
  EXPECT_TRUE(keyUntilGone(*complete, "Return"));
  // The excisions text beside the image, as a spreadsheet reads it: a
  // header and one row a request, each cut into the run's plate.
  const std::string rows = home->root() + "/excisions.txt";
  ASSERT_EQ(runTo({pyrun::kPython, "-c",
                   "import csv,sys\n"
                   "rows=list(csv.reader(open(sys.argv[1],newline=''),delimiter='\\t'))\n"
                   "print(len(rows),len(rows[0]),len(set(len(r) for r in rows)))\n"
                   "print(sum('Plate001' in r for r in rows[1:]))\n"
                   "for r in rows[1:]: print(r[2],r[3],r[4],r[5])\n",
                   saved + ".xls"},
                  rows),
            0)
      << textOf(rows);
  std::istringstream read(textOf(rows));
  int lines = 0, columns = 0, widths = 0, onThePlate = 0;
  read >> lines >> columns >> widths >> onThePlate;
  EXPECT_EQ(lines, 1 + 5) << textOf(rows);
  EXPECT_EQ(columns, 9) << textOf(rows);
  EXPECT_EQ(widths, 1) << "rows of unequal widths: " << textOf(rows);
  EXPECT_EQ(onThePlate, 5) << "requests not cut into the run's plate: " << textOf(saved + ".xls");
  // What the cutter deposited is what the text says, row for row: the
  // well the head ejected over and where on the image it cut (the text's
  // millimetres run along the image's columns and rows from its first
  // pixel; one decimal, and the calibration's mapping between).
  struct Deposit {
    std::string well;
    double x = 0, y = 0;
  };
  std::vector<Deposit> textRows;
  for (std::string well, x, y, status; read >> well >> x >> y >> status;)
    if (status == "Cut") textRows.push_back({well, std::stod(x), std::stod(y)});
  std::vector<Deposit> deposited;
  std::set<int> positions;
  {
    std::istringstream lines(textOf(deposits));
    int position = 0;
    for (Deposit d; lines >> position >> d.well >> d.x >> d.y;) {
      deposited.push_back(d);
      positions.insert(position);
    }
  }
  EXPECT_EQ(textRows.size(), 5u) << textOf(saved + ".xls");
  ASSERT_EQ(deposited.size(), textRows.size()) << "deposits:\n" << textOf(deposits) << "text:\n" << textOf(saved + ".xls");
  EXPECT_EQ(positions.size(), 1u) << "one plate, one carrier position: " << textOf(deposits);
  constexpr double kCutReachMm = 0.5;
  for (std::size_t i = 0; i < deposited.size(); ++i) {
    EXPECT_EQ(deposited[i].well, textRows[i].well) << "row " << i + 1 << "; deposits:\n" << textOf(deposits);
    EXPECT_NEAR(deposited[i].x, textRows[i].x, kCutReachMm) << "row " << i + 1 << "; deposits:\n" << textOf(deposits);
    EXPECT_NEAR(deposited[i].y, textRows[i].y, kCutReachMm) << "row " << i + 1 << "; deposits:\n" << textOf(deposits);
  }
  // The image file keeps the requests' marks as its overlays.
  const std::string runs = home->root() + "/runs.txt";
  EXPECT_EQ(runTo({GELVARA_TEXT_RUNS_READER, saved + ".gsc", runs}, home->root() + "/runs_out.txt"), 0)
      << textOf(home->root() + "/runs_out.txt");
  // Opened again at the next start, the image shows the marks.
  program.kill();
  ASSERT_TRUE(start({saved + ".gsc"}));
  std::optional<ScreenWindow> reopened = awaitWindow("veyra_cuts.*Raw 2-D Image.*", 2 * kStepSeconds);
  ASSERT_TRUE(reopened) << "the saved image did not open; windows: " << titles();
  x().settle(kDrawMs);
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("veyra_reopened");
  // Each request's mark carries its plate's number and its well as the
  // text has them, and stands where the text puts it: the labels' places
  // on the screen follow the text's millimetres by one scale and offset an
  // axis (the zoom), the same for every label (all of one length).
  constexpr int kSmallestMarkLabel = 6, kLargestMarkLabel = 20;
  constexpr double kMarkReachPx = 3;
  const ScreenBox inside = x().whereIs(*reopened);
  // The labels are light on the dark image: looked for in its negative.
  const plat::Surface drawn = x().windowPixels(*reopened);
  plat::Surface shot(drawn.format(), drawn.width(), drawn.height());
  for (int y = 0; y < drawn.height(); ++y)
    for (int x0 = 0; x0 < drawn.width(); ++x0) {
      const plat::Rgb c = plat::unpackRgb(drawn.rawPixel(x0, y));
      shot.setRawPixel(x0, y, plat::packRgb({uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)}));
    }
  std::vector<std::pair<double, double>> alongX, alongY;
  for (const Deposit& row : textRows) {
    const std::string label = "1," + row.well;
    const std::optional<ScreenBox> b =
        gvtest::findDrawnTextOfAnySize(shot, inside, label, "Arial", kSmallestMarkLabel, kLargestMarkLabel, true);
    EXPECT_TRUE(b) << "no mark \"" << label << "\" on the reopened image";
    if (!b) continue;
    alongX.emplace_back(row.x, b->centreX());
    alongY.emplace_back(row.y, b->centreY());
  }
  EXPECT_FALSE(gvtest::findDrawnTextOfAnySize(shot, inside, "1,A06", "Arial", kSmallestMarkLabel, kLargestMarkLabel, true))
      << "a mark of a well no request took";
  // The largest distance of a place from the line fitted through them all,
  // and the line's slope.
  auto offTheLine = [](const std::vector<std::pair<double, double>>& points, double* slope) {
    double mx = 0, my = 0;
    for (auto [a, b] : points) mx += a, my += b;
    mx /= double(points.size());
    my /= double(points.size());
    double sxy = 0, sxx = 0;
    for (auto [a, b] : points) sxy += (a - mx) * (b - my), sxx += (a - mx) * (a - mx);
    *slope = sxx > 0 ? sxy / sxx : 0;
    double worst = 0;
    for (auto [a, b] : points) worst = std::max(worst, std::fabs(my + *slope * (a - mx) - b));
    return worst;
  };
  if (alongX.size() == textRows.size()) {
    double slopeX = 0, slopeY = 0;
    EXPECT_LE(offTheLine(alongX, &slopeX), kMarkReachPx) << "the marks stand across where the text says";
    EXPECT_LE(offTheLine(alongY, &slopeY), kMarkReachPx) << "the marks stand down where the text says";
    // One zoom both ways; the image's rows, which the text's y counts,
    // go up the screen.
    EXPECT_GT(slopeX, 0);
    EXPECT_NEAR(slopeY, -slopeX, slopeX / 10) << "the image is drawn at one zoom across and up";
  }
  program.kill();
}

// An analysis set cut on the first-model cutter: the robot on its line
// (its simulator on a pseudo-terminal, calibrated as a setup leaves it) and
// the camera stand-in; Excise > "Analysis Set Excision..." on an experiment
// of two gels with a set of three spots, the wizard walked with its
// defaults to Finish, "Go" in the cut list tool and the run taken to its
// end, each gel placed and imaged, its alignment taken as it is, each plate
// the robot asks for put on the stage. The robot deposits each planned cut
// in a well, and the set, asked for again, has only finished cuts.
TEST_F(Journeys, AnAnalysisSetIsCutOnTheFirstModelCutterWellByWellAndThenHasOnlyFinishedCuts) {
  TempDir work("journey_aset_excision");
  const std::string deposits = work.root() + "/deposits.txt";
  gvtest::KrelRobotProcess robot({}, deposits);
  ASSERT_TRUE(robot.started());
  asetExcisionCutter(robot, work.root());
  ASSERT_FALSE(HasFailure());
  const std::string lab = home->documents() + "/lab";
  std::optional<ScreenWindow> tool = asetExcisionOpenTheTool(work.root());
  ASSERT_TRUE(tool);

  // Go, and the run to its end: the user at the cutter answers what the
  // run asks for, one window at a time, until every cut is deposited.
  constexpr int kCuts = 3;
  auto deposited = [&] { return asetExcisionDeposits(deposits); };
  const std::vector<std::string> asked = asetExcisionAnswerRun(*tool, [&] { return int(deposited().size()) >= kCuts; });
  ASSERT_EQ(int(deposited().size()), kCuts) << "asked: " << ::testing::PrintToString(asked);
  // The gel is done: no confirmation image, and the run has ended.
  std::optional<ScreenWindow> confirmation;
  gvtest::waitFor([&] { return bool(confirmation = x().window("Gelvara", program.pid())); }, kStepSeconds);
  ASSERT_TRUE(confirmation) << "no question after the last cut; windows: " << titles();
  keep("confirmation_question");
  ASSERT_TRUE(answerUntilGone(*confirmation, "Continue"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("run_ended");

  // The set's table as the run left it, cell by cell, against the robot's
  // deposits: each completed cut in a well of its own, deposited in the
  // run's order (by well), one well's pitch (9 mm, 900 robot units) apart
  // for each well between them.
  const std::string cells_text = work.root() + "/cells.txt";
  std::vector<AsetCutCell> cells = asetExcisionCells(lab, cells_text);
  ASSERT_EQ(int(cells.size()), kCuts) << textOf(cells_text);
  std::sort(cells.begin(), cells.end(), [](const AsetCutCell& a, const AsetCutCell& b) { return a.well < b.well; });
  constexpr int kPlateColumns = 12;
  constexpr double kWellPitchUnits = 900, kDepositToleranceUnits = 2;
  const std::vector<std::pair<long, long>> places = deposited();
  for (int k = 0; k < kCuts; ++k) {
    SCOPED_TRACE("cell of SSP " + std::to_string(cells[std::size_t(k)].ssp));
    const AsetCutCell& c = cells[std::size_t(k)];
    EXPECT_EQ(c.status, "completed");
    EXPECT_EQ(c.gel, 1);
    EXPECT_EQ(c.plate, 1);
    EXPECT_EQ(c.cuts, 1);
    if (k == 0) continue;
    EXPECT_NE(c.well, cells[std::size_t(k - 1)].well) << "two spots in one well";
    const int rows = c.well / kPlateColumns - cells[0].well / kPlateColumns;
    const int columns = c.well % kPlateColumns - cells[0].well % kPlateColumns;
    const double apart = std::hypot(double(places[std::size_t(k)].first - places[0].first),
                                    double(places[std::size_t(k)].second - places[0].second));
    EXPECT_NEAR(apart, kWellPitchUnits * std::hypot(double(rows), double(columns)), kDepositToleranceUnits);
  }

  // The tool closed: the run has ended, and the experiment as saved
  // counts the set among its excised sets (the cut spots are flagged in
  // the gels' files).
  ASSERT_TRUE(asetExcisionPress(*tool, "Close"));
  ASSERT_TRUE(x().waitForNoWindow("Analysis Set Excision Control Tool.*", kStepSeconds, program.pid())) << titles();
  const std::string excised_text = work.root() + "/excised.txt";
  ASSERT_EQ(runTo({GELVARA_EXPERIMENT_MAKER, "excised", lab}, excised_text), 0) << textOf(excised_text);
  // (The sanitizers' summary may follow on the same output.)
  std::istringstream said(textOf(excised_text));
  std::vector<std::string> excised_sets;
  for (std::string line; std::getline(said, line);)
    if (line.rfind("excised ", 0) == 0) excised_sets.push_back(line.substr(std::strlen("excised ")));
  EXPECT_EQ(excised_sets, std::vector<std::string>{"Cut"}) << textOf(excised_text);
  // Asked for again, the set has only finished cuts.
  std::optional<ScreenWindow> wizard = asetExcisionWizardOnTheSet("second_wizard");
  ASSERT_TRUE(wizard);
  ASSERT_TRUE(asetExcisionPress(*wizard, "Next >"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("finished_cuts");
  for (const char* said : {"There are 3 finished cuts.", "Re-cut existing finished cuts"}) {
    std::optional<ScreenBox> text;
    gvtest::waitFor(
        [&] {
          return bool(text = gvtest::findDrawnText(x().windowPixels(*wizard), x().whereIs(*wizard), said,
                                                    gvtest::panelSansFont(), true));
        },
        kStepSeconds);
    EXPECT_TRUE(text) << "the page after the set does not say \"" << said << "\"";
  }
  program.kill();
}

// (Named without the word that greets a user with the experiment wizard.)
// With the first model on the machine, the verbose mode's Excise >
// "Spot Cutter Setup..." opens the Karvosta setup wizard (titled by its
// command, "Calibration Wizard") on its settings page, on the simulated cutter it starts with (no robot on the line);
// Cancel asks first, and Yes closes it.
TEST_F(Journeys, TheFirstModelsCutterSetupOpensFromTheExciseMenuInVerboseMode) {
  chooseCutterModel(1);
  ASSERT_TRUE(start({"--developer"}));
  ASSERT_TRUE(choose({"Excise", "Spot Cutter Setup..."}));
  std::optional<ScreenWindow> wizard = awaitWindow("Calibration Wizard");
  ASSERT_TRUE(wizard) << "no wizard; windows: " << titles();
  x().settle(kDrawMs);
  keep("wizard");
  EXPECT_TRUE(panelSays(*wizard, "These settings must be correct before calibration can begin."))
      << "the wizard does not show its settings page";
  const std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(answer(*wizard, "Cancel")) << "no Cancel in the wizard";
  std::optional<ScreenWindow> sure = newWindow(before);
  ASSERT_TRUE(sure) << "Cancel asked nothing; windows: " << titles();
  keep("cancel_question");
  EXPECT_TRUE(answerUntilGone(*sure, "Yes", true)) << "Yes left the question up";
  EXPECT_TRUE(x().waitForNoWindow("Calibration Wizard", kStepSeconds, program.pid())) << titles();
  EXPECT_TRUE(exitedWithZero(quit()));
}

// The second model calibrated through its whole setup wizard by the user of
// a cutter's workstation that had the first model: Edit > Preferences...,
// the Spot Cutter tab, "Strenix Spot Cutter" and "Setup spot cutter...",
// against the simulated cutter on its HID line (a device process) and the
// camera's stand-in imaging the stage scene, which the journey lays out as
// the pages ask (the grid template, the empty tray, the nine pucks). The
// cutter's new camera has no camera file yet: the field-service page comes
// first and opens with the delivered password. Every page is passed to
// "Calibration Complete!" and Finish; the calibration file and the setup
// log are written.
TEST_F(Journeys, TheSecondModelIsCalibratedPageByPageFromThePreferences) {
  namespace fs = std::filesystem;
  const std::string settings = chooseCutterModel(1);
  std::ofstream(settings, std::ios::app) << "[Veyra Gel Head Options]\nCameraLibrary = " << GV_CAMERA_SIM_SBIG_PATH
                                         << "\n";
  const fs::path install = fs::path(settings).parent_path();
  // The stage the camera sees: the second model's camera, 16 bits deep,
  // 300 mm over its 1200 rows, 385 mm above (413, 148), turned a little
  // and mirrored, its lens distorting the corners by 6 pixels.
  const std::string scene = home->root() + "/stage.scene";
  static constexpr const char* kSensor = "sensor KAF-1603 \"Stand-in camera\" A00000001 1600 1200 16\n";
  static constexpr const char* kStage = "mapping 0.25 0.3 413 148 385 0.006 1\nstage 600 320\nfalloff 0.2\n";
  // With the lens off and the diffuser on, the camera sees an even light
  // from edge to edge.
  static constexpr const char* kDiffuser = "mapping 0.25 0 300 160\nstage 600 320\nfalloff 0\n";
  auto lay = [&](const std::string& objects, bool diffuser = false) {
    const std::string temporary = scene + ".new";
    std::ofstream(temporary) << (diffuser ? kDiffuser : kStage) << kSensor << objects;
    fs::permissions(temporary, fs::perms(0644));
    fs::rename(temporary, scene);
  };
  // The lens step's template: 30 x 20 crossings 10 mm apart, centred under
  // the camera, dark lines printed on a clear sheet.
  const std::string grid = "crossings 268 53 30 20 0.5 0 10 1\n";
  // The nine pucks where the cutter's targets are: 3 x 3 over its cutting
  // area (238 to 585 by 0 to 300 mm) less 40 mm.
  std::string pucks;
  for (const double y : {40.0, 150.0, 260.0})
    for (const double x : {278.0, 411.5, 545.0})
      pucks += "puck " + std::to_string(x) + " " + std::to_string(y) + " 32 0.5 4 1\n";
  lay("", true);
  const std::string hid = home->root() + "/hid";
  const std::unique_ptr<RunningChild> device = startVeyraCutter(hid);
  ASSERT_TRUE(device);
  moreEnvironment = {"GELVARA_HID_ROOT=" + hid, std::string(gvtest::kStageSceneVariable) + "=" + scene};
  ASSERT_TRUE(start());

  std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(choose({"Edit", "Preferences..."}));
  std::optional<ScreenWindow> prefs = newWindow(before);
  ASSERT_TRUE(prefs) << "no preferences; windows: " << titles();
  ASSERT_TRUE(clickPanelText(*prefs, "Spot Cutter")) << "no Spot Cutter tab";
  x().settle(kDrawMs);
  ASSERT_TRUE(clickPanelText(*prefs, "Strenix Spot Cutter")) << "no Strenix Spot Cutter choice";
  x().settle(kDrawMs);
  keep("strenix_chosen");
  ASSERT_TRUE(clickUntilGone(*prefs, [&]() -> std::optional<ScreenBox> {
    return gvtest::findDrawnText(x().windowPixels(*prefs), x().whereIs(*prefs), "Setup spot cutter...",
                                 gvtest::panelSansFont(), true);
  })) << "the preferences stayed";

  std::optional<ScreenWindow> wizard = awaitWindowPastMessages("Strenix Spot Cutter Setup", "opening", 4 * kStepSeconds);
  ASSERT_TRUE(wizard) << "no wizard; windows: " << titles();
  keep("wizard");
  // Next, the alerts on the way answered with their default (those with
  // OK, Yes or Ready; not the progress windows of the steps, whose Stop
  // would end them), until the wizard shows the text of the page that
  // follows.
  auto next = [&](const std::string& step, const std::string& page, double seconds) {
    if (!pressEnabled(*wizard, "Next >")) return ::testing::AssertionFailure() << "no Next > to press before " << step;
    const bool shown = gvtest::waitFor(
        [&] {
          bool alert = false;
          for (const ScreenWindow& o : x().windows(program.pid()))
            if (!o.popup && o.title == "Gelvara") {
              alert = true;
              const plat::Surface shot = x().windowPixels(o);
              const ScreenBox at = x().whereIs(o);
              if (gvtest::findFrameLabel(shot, at, "OK", true) || gvtest::findFrameLabel(shot, at, "Yes", true) ||
                  gvtest::findFrameLabel(shot, at, "Ready", true)) {
                keep(step + "_alert");
                keyUntilGone(o, "Return");
              }
            }
          // The windows a step shows (the camera survey's frames) may
          // cover the wizard.
          if (!alert && !topmost(*wizard)) front(*wizard);
          return panelSays(*wizard, page, 0);
        },
        seconds, 500);
    keep(step);
    if (!shown) return ::testing::AssertionFailure() << step << ": no \"" << page << "\"; windows: " << titles();
    return ::testing::AssertionSuccess();
  };
  constexpr double kLongStepSeconds = 20 * kStepSeconds;
  // The field-service page: the delivered word opens Next.
  ASSERT_TRUE(panelSays(*wizard, "Field service password")) << "no field-service page";
  const std::vector<ScreenBox> fields = textFields(*wizard);
  ASSERT_FALSE(fields.empty()) << "no password field";
  ASSERT_TRUE(typeInto(fields.front(), "Zid-Uru"));
  ASSERT_TRUE(next("camera_file", "Click 'Next' to start the focusing dialog.", kLongStepSeconds));
  // Focus on the grid template: the live images until Done.
  lay(grid);
  ASSERT_TRUE(pressEnabled(*wizard, "Next >"));
  std::optional<ScreenWindow> focus = awaitWindowPastMessages("Focus Camera", "focus", kLongStepSeconds);
  ASSERT_TRUE(focus) << "no focus panel; windows: " << titles();
  keep("focusing");
  ASSERT_TRUE(answerUntilGone(*focus, "Done", true)) << "Done left the focus panel up";
  ASSERT_TRUE(gvtest::waitFor(
      [&] {
        if (!topmost(*wizard)) front(*wizard);
        return panelSays(*wizard, "Remove the grid template if present.", 0);
      },
      kLongStepSeconds))
      << "no head height page; windows: " << titles();
  lay("");
  ASSERT_TRUE(next("height", "Clean the light box surface and the gel tray.", kStepSeconds));
  ASSERT_TRUE(next("flat_field", "This step requires the calibration template grid supplied with this system.",
                   kLongStepSeconds));
  lay(grid);
  ASSERT_TRUE(next("lens", "Remove the grid template from the gel tray.", kLongStepSeconds));
  lay(pucks);
  ASSERT_TRUE(clickPanelText(*wizard, "Automatically move pucks to exact alignment position"));
  x().settle(kDrawMs);
  keep("automatic");
  ASSERT_TRUE(next("system_position", "Select the type of container you would like to calibrate.", kLongStepSeconds));
  lay("");
  ASSERT_TRUE(next("container", "Position the head over well A1 of", kLongStepSeconds));
  ASSERT_TRUE(next("well_a1", "Would you like to calibrate the positioning of another type of container?",
                   kLongStepSeconds));
  ASSERT_TRUE(clickPanelText(*wizard, "No"));
  ASSERT_TRUE(next("another", "Position the head over the wash", kLongStepSeconds));
  ASSERT_TRUE(next("wash", "Calibration Summary", kLongStepSeconds));
  // The last page, "Calibration Complete!", sums the steps up.
  EXPECT_TRUE(panelSays(*wizard, "Performed System Position Calibration.")) << "the summary lacks the last step";
  ASSERT_TRUE(answerUntilGone(*wizard, "Finish")) << "Finish left the wizard up";

  // The calibration of the gel head's folder, dated, and the setup log's
  // entry with the steps the pages ran.
  const fs::path calibration = install / "SC_Strenix_GelHead" / "SC_CalibData.cal";
  EXPECT_TRUE(fileWritten(calibration.string())) << calibration;
  std::ifstream logFile(install / "SC_SetupLog.txt");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  for (const char* done : {"Generated Camera Specification File.", "Focused Camera.", "Performed Flat Field Calibration.",
                           "Performed Lens Calibration.", "Performed System Position Calibration."})
    EXPECT_NE(log.find(done), std::string::npos) << done << " is not in the setup log:\n" << log;
  // The camera survey's frames stay open, unsaved, for the technician.
  program.kill();
}

// The second model's service commands, in the verbose mode with
// STRENIX_VALIDATION=enable, on a cutter's workstation whose cutter is not
// calibrated yet: the diagnostic tool, the grid accuracy, bulb and puck
// placement tests open their panels over the simulated cutter and close
// with their own buttons, the diagnostic tool after three iterations of
// its X-Y-Z test (its counter and last move on screen), the bulb test after
// one run written to its file; the validation test refuses, since it needs
// a calibrated cutter.
TEST_F(Journeys, TheSecondModelsServiceCommandsOpenTheirPanelsOverTheSimulatedCutter) {
  const std::string settings = chooseCutterModel(4);
  std::ofstream(settings, std::ios::app) << "[Veyra Gel Head Options]\nCameraLibrary = " << GV_CAMERA_SIM_SBIG_PATH
                                         << "\n";
  const std::string hid = home->root() + "/hid";
  const std::unique_ptr<RunningChild> device = startVeyraCutter(hid);
  ASSERT_TRUE(device);
  // The camera's stand-in, 16 bits deep as the real one, over a lit stage.
  const std::string scene = home->root() + "/stage.scene";
  std::ofstream(scene) << "stage 600 320\nsensor KAF-1603 \"Stand-in camera\" A00000001 1600 1200 16\n";
  std::filesystem::permissions(scene, std::filesystem::perms(0644));
  moreEnvironment = {"GELVARA_HID_ROOT=" + hid, "STRENIX_VALIDATION=enable",
                     std::string(gvtest::kStageSceneVariable) + "=" + scene};
  ASSERT_TRUE(start({"--developer"}));
  // The bulb test's file: a run's exposure line and a line for each
  // intensity it sets.
  const std::string bulbFile = (std::filesystem::path(settings).parent_path() / "SC_BulbTest.xls").string();
  auto bulbLines = [&] {
    std::ifstream in(bulbFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  };
  constexpr std::size_t kBulbRunLines = 6;
  enum class Run { OpenOnly, Tool, Bulb };
  struct Case {
    const char* command;
    const char* close;  // the panel's button that closes it
    Run run;            // what runs once before it closes
  };
  for (const Case& c : {Case{"Veyra Diagnostic Tool...", "Cancel", Run::Tool},
                        Case{"Veyra Grid Accuracy Test...", "Done", Run::OpenOnly},
                        Case{"Veyra Bulb Test...", "Done", Run::Bulb},
                        Case{"Veyra Puck Placement Test...", "Close", Run::OpenOnly}}) {
    SCOPED_TRACE(c.command);
    const std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(choose({"Excise", c.command}));
    std::optional<ScreenWindow> panel = awaitServiceWindow(before);
    ASSERT_TRUE(panel) << "no panel; windows: " << titles();
    keep("panel");
    if (c.run == Run::Tool) {
      // Three iterations of the random moves: two cycles move the head, the
      // third stops the run and parks it.
      // (The tool draws its page once the cutter has answered: on a busy
      // machine that may take longer than a step.)
      ASSERT_TRUE(gvtest::waitFor([&] { return clickPanelText(*panel, "Enable X-Y-Z test"); }, 2 * kStepSeconds));
      std::optional<ScreenBox> iterations = serviceFieldRightOf(*panel, "Iterations");
      ASSERT_TRUE(iterations) << "no Iterations field";
      ASSERT_TRUE(typeInto(*iterations, "3"));
      x().key("Tab");
      // The buttons lie below the screen's foot.
      scrollToFoot(*panel);
      ASSERT_TRUE(answer(*panel, "Start"));
      EXPECT_TRUE(gvtest::waitFor([&] { return serviceValueRightOf(*panel, "Number", "3"); }, 4 * kStepSeconds))
          << "the tool's counter did not reach 3";
      EXPECT_TRUE(panelSays(*panel, "rate", 0) || panelSays(*panel, "Z", 0)) << "the X-Y-Z test showed no move";
      keep("tool_run");
    }
    if (c.run == Run::Bulb) {
      ASSERT_TRUE(answer(*panel, "Apply", true)) << "no Apply";
      EXPECT_TRUE(gvtest::waitFor([&] { return bulbLines().size() >= kBulbRunLines; }, 4 * kStepSeconds))
          << "the bulb test's file: " << ::testing::PrintToString(bulbLines());
      const std::vector<std::string> lines = bulbLines();
      EXPECT_EQ(lines.size(), kBulbRunLines) << ::testing::PrintToString(lines);
      EXPECT_NE(lines.empty() ? std::string::npos : lines.front().find("Expos="), std::string::npos)
          << ::testing::PrintToString(lines);
      EXPECT_TRUE(awaitIdle(kStepSeconds));
      keep("bulb_run");
    }
    // The diagnostic tool is taller than the screen, and busy with its
    // cycles while it is open: its foot is scrolled to until the button
    // shows.
    EXPECT_TRUE(clickUntilGone(*panel, [&]() -> std::optional<ScreenBox> {
      scrollToFoot(*panel);
      std::optional<gvtest::FoundLabel> b =
          gvtest::findFrameLabel(x().windowPixels(*panel), x().whereIs(*panel), c.close, true);
      if (!b) return std::nullopt;
      return b->box;
    })) << c.close << " left the panel up";
    EXPECT_TRUE(awaitIdle(kStepSeconds));
  }
  const std::vector<unsigned long> before = windowIds();
  ASSERT_TRUE(choose({"Excise", "Strenix Validation Test..."}));
  std::optional<ScreenWindow> refusal = awaitServiceWindow(before);
  ASSERT_TRUE(refusal) << "the validation test said nothing; windows: " << titles();
  keep("validation");
  EXPECT_TRUE(panelSays(*refusal, "The spot cutter requires calibration.")) << refusal->title;
  EXPECT_TRUE(keyUntilGone(*refusal, "Return"));
  program.kill();
}

// With the classic interface chosen in the cutter's preferences
// ("kMiscClassicUI"), Excise > "Analysis Set Excision..." opens the classic
// excision tool instead of the wizard, on the experiment's only set (the
// cutter simulated, no robot on the line). The second member chosen from
// the gel list, the Review tab shows its page, whose "Set Excision Bounds"
// gives the left mouse button the cut box: a box dragged on the master is
// refused. "Save & Close" keeps the set's cuts planned on the member.
TEST_F(Journeys, TheClassicExcisionToolOpensOnItsOnlySetAndRefusesACutBoxOnTheMaster) {
  TempDir work("journey_aset_classic_tool");
  const std::string settings = chooseCutterModel(1);
  std::ofstream(settings, std::ios::app) << "kMiscClassicUI = 1\n";
  const std::string made_text = work.root() + "/made.txt";
  ASSERT_TRUE(giveMadeExperiment("excisable", made_text));
  const MadeExperiment made = readMade(textOf(made_text));
  // The set's spots in each member ("cut SSP MEMBER FX FY").
  struct SetSpot {
    int ssp = 0, member = 0;
    MadeExperiment::Place place{};
  };
  std::vector<SetSpot> set_spots;
  {
    std::istringstream lines(textOf(made_text));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string what;
      SetSpot s;
      if (words >> what && what == "cut" && words >> s.ssp >> s.member >> s.place.fx >> s.place.fy) set_spots.push_back(s);
    }
  }
  constexpr int kMembers = 2, kGels = kMembers + 1, kSetSpots = 3;
  ASSERT_EQ(int(set_spots.size()), kSetSpots * kMembers) << textOf(made_text);
  ASSERT_EQ(made.strong.size(), std::size_t(kGels));
  const std::string lab = home->documents() + "/lab";

  ASSERT_TRUE(start());
  std::optional<ScreenWindow> w = openExperiment(lab + "/serum.ms");
  ASSERT_TRUE(w) << "the experiment did not open; windows: " << titles();
  // The master and the two members side by side, each gel placed in its
  // tile by its strong spots (the master is a copy of the first member's).
  constexpr int kColumns = kGels, kLabelRoom = 22;
  const plat::Surface client = x().windowPixels(*w);
  const int band = bandHeight(client);
  const int grid_w = client.width() - kScrollBarRoom, grid_h = client.height() - kScrollBarRoom - band;
  std::vector<GelOnScreen> gels;
  for (int g = 0; g < kGels; ++g) {
    const ScreenBox tile{g * grid_w / kColumns + 2, band + 2, grid_w / kColumns - 4, grid_h - 4 - kLabelRoom};
    gels.push_back(placeGel(client, tile, made.strong[std::size_t(std::max(g, 1))]));
    ASSERT_GT(gels.back().pairs, 100) << "gel " << g << ": its spots were not found in its tile";
    ASSERT_LT(gels.back().rms, 1.0) << "gel " << g << ": the spots do not lie where the gel's spots are";
  }
  const ScreenBox at = x().whereIs(*w);

  ASSERT_TRUE(choose({"Excise", "Analysis Set Excision..."}));
  // The experiment saved as asked; no robot on the line, so the user goes
  // on with the simulated one.
  std::optional<ScreenWindow> connect = awaitWindowPastMessages("Connect to Spot Cutter", "before_connect", kStepSeconds);
  ASSERT_TRUE(connect) << "the cutter was not asked for; windows: " << titles();
  keep("connect");
  ASSERT_TRUE(answerUntilGone(*connect, "Simulate"));
  std::optional<ScreenWindow> tool = awaitWindowPastMessages("Analysis Set Excision.*", "before_tool", kStepSeconds);
  ASSERT_TRUE(tool) << "nothing opened; windows: " << titles();
  keep("tool");
  EXPECT_EQ(tool->title.find("Wizard"), std::string::npos) << "the wizard opened: " << tool->title;
  EXPECT_TRUE(panelSays(*tool, "Step 1 - Select Analysis Set")) << "the classic tool's first step is not shown";
  EXPECT_TRUE(panelSays(*tool, "Spots to cut")) << "the only set was not taken on opening";
  // The cuts planned on the second member, its row of the gel list
  // chosen: the second row under the list's header of columns ("Cuts" the
  // last).
  constexpr int kCutMember = 2;
  constexpr int kFirstRowBelowHeader = 30, kRowPitch = 18, kGelNameLeftOfCuts = 150;
  std::optional<ScreenBox> header;
  gvtest::waitFor(
      [&] {
        return bool(header = gvtest::findDrawnText(x().windowPixels(*tool), x().whereIs(*tool), "Cuts",
                                                   gvtest::panelSansFont(), true));
      },
      kStepSeconds);
  ASSERT_TRUE(header) << "no gel list";
  x().click(header->centreX() - kGelNameLeftOfCuts,
            header->centreY() + kFirstRowBelowHeader + (kCutMember - 1) * kRowPitch);
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("gel_chosen");
  ASSERT_TRUE(clickPanelText(*tool, "Review"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  ASSERT_TRUE(clickPanelText(*tool, "Set Excision Bounds"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("review");
  // The tool lies over the experiment's tiles: the experiment's window
  // brought to the front by its title bar.
  x().click(at.x + at.width / 2, at.y - kTitleBarMiddle);
  x().settle(kDrawMs);
  ASSERT_TRUE(awaitIdle(kStepSeconds));

  // A box of kBoxHalf gel units either side of a spot of the set, dragged
  // on a gel's tile.
  constexpr double kFrameUnits = 1000, kBoxHalf = 30;
  const SetSpot& spot = set_spots[std::size_t(kCutMember - 1)];
  ASSERT_EQ(spot.member, kCutMember);
  auto dragRound = [&](int gel, const MadeExperiment::Place& p) {
    const GelOnScreen& g = gels[std::size_t(gel)];
    const int half = int(std::lround(kBoxHalf * g.size / kFrameUnits));
    const int cx = at.x + g.atX(p.fx), cy = at.y + g.atY(p.fy);
    x().drag(cx - half, cy - half, cx + half, cy + half);
    x().settle(kDrawMs);
  };
  // On the master: refused, in an alert.
  std::vector<unsigned long> before = windowIds();
  dragRound(0, spot.place);
  std::optional<ScreenWindow> refusal;
  gvtest::waitFor(
      [&] {
        for (const ScreenWindow& o : x().windows(program.pid()))
          if (!o.popup && o.title == "Gelvara" && std::find(before.begin(), before.end(), o.id) == before.end()) refusal = o;
        return refusal.has_value();
      },
      kAlertSeconds);
  keep("on_the_master");
  ASSERT_TRUE(refusal) << "the drag on the master was not refused; windows: " << titles();
  // The alert's text, larger than a panel's.
  const std::string refused = "This command works only on a member gel.";
  EXPECT_TRUE(gvtest::waitFor(
      [&] {
        const plat::Surface shot = x().windowPixels(*refusal);
        const ScreenBox where = x().whereIs(*refusal);
        constexpr int kSmallestEm = 10, kLargestEm = 18;
        return gvtest::findDrawnTextOfAnySize(shot, where, refused, "Arial", kSmallestEm, kLargestEm).has_value();
      },
      kAlertSeconds))
      << "the refusal said otherwise";
  ASSERT_TRUE(answerUntilGone(*refusal, "OK", true));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  // Save & Close keeps the table: the set's spots planned on the member
  // chosen.
  ASSERT_TRUE(clickPanelText(*tool, "Save & Close"));
  ASSERT_TRUE(x().waitForNoWindow(tool->title, kStepSeconds, program.pid())) << titles();
  const std::string cells_text = work.root() + "/cells.txt";
  ASSERT_EQ(runTo({GELVARA_EXPERIMENT_MAKER, "cuts", lab, "Cut"}, cells_text), 0) << textOf(cells_text);
  std::istringstream lines(textOf(cells_text));
  std::string word, status;
  int ssp = 0, gel = 0, plate = 0, well = 0, cuts = 0, cells = 0;
  while (lines >> word >> ssp >> gel >> status >> plate >> well >> cuts) {
    SCOPED_TRACE("SSP " + std::to_string(ssp) + " on gel " + std::to_string(gel));
    ++cells;
    EXPECT_EQ(gel, kCutMember);
    EXPECT_EQ(status, "planned");
  }
  EXPECT_EQ(cells, kSetSpots) << textOf(cells_text);
}

std::string Journeys::asetExcisionCutter(const gvtest::KrelRobotProcess& robot, const std::string& work_folder) {
  if (::chown(robot.devicePath().c_str(), home->account().uid, home->account().gid) != 0)
    ADD_FAILURE() << "the robot's line cannot be given to the user: " << std::strerror(errno);
  const std::filesystem::path settings = chooseCutterModel(1);
  std::ofstream(settings, std::ios::app) << "[Options]\nCameraLibrary = " << GELVARA_PVCAM_SIM
                                         << "\n[Robot port]\nDevicePath = " << robot.devicePath() << "\n";
  const std::filesystem::path calibration_folder = settings.parent_path() / "SpotCutter_KV25";
  std::filesystem::create_directories(calibration_folder);
  const std::string calibration = (calibration_folder / "SC_CalibData.cal").string();
  const std::string made_calibration = work_folder + "/calibration.txt";
  if (runTo({GELVARA_CALIBRATION_MAKER, calibration}, made_calibration) != 0)
    ADD_FAILURE() << "no calibration: " << textOf(made_calibration);
  for (const std::filesystem::path& p : {calibration_folder, std::filesystem::path(calibration)})
    if (::chown(p.c_str(), home->account().uid, home->account().gid) != 0)
      ADD_FAILURE() << "the calibration cannot be given to the user: " << std::strerror(errno);
  moreEnvironment.push_back("GELVARA_CUTTER_TIME_SCALE=0.3");
  return settings.string();
}

::testing::AssertionResult Journeys::asetExcisionMoveRobotLine(const std::string& settings, const std::string& from,
                                                               const gvtest::KrelRobotProcess& robot) {
  if (::chown(robot.devicePath().c_str(), home->account().uid, home->account().gid) != 0)
    return ::testing::AssertionFailure() << "the robot's line cannot be given to the user: " << std::strerror(errno);
  std::string text = textOf(settings);
  const std::string line = "DevicePath = ";
  const std::size_t at = text.find(line + from);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "the settings name no robot line:\n" << text;
  text.replace(at + line.size(), from.size(), robot.devicePath());
  std::ofstream(settings, std::ios::trunc) << text;
  return ::testing::AssertionSuccess();
}

bool Journeys::asetExcisionPress(const ScreenWindow& w, const std::string& label) {
  std::optional<ScreenBox> b;
  gvtest::waitFor(
      [&] { return bool(b = gvtest::findDrawnText(x().windowPixels(w), x().whereIs(w), label, gvtest::panelSansFont(), true)); },
      kStepSeconds);
  if (b) x().click(b->centreX(), b->centreY());
  return b.has_value();
}

// (A "..." found anywhere else could be the dots of a heading's letters.)
bool Journeys::asetExcisionPressRightOf(const ScreenWindow& w, const std::string& label, const std::string& button) {
  std::optional<ScreenBox> b;
  gvtest::waitFor(
      [&] {
        return bool(b = gvtest::findDrawnTextRightOf(x().windowPixels(w), x().whereIs(w), label, gvtest::mediumSerifFont(),
                                                     button, gvtest::panelSansFont(), true));
      },
      kStepSeconds);
  if (b) x().click(b->centreX(), b->centreY());
  return b.has_value();
}

std::optional<ScreenWindow> Journeys::asetExcisionOpenTheTool(const std::string& work_folder) {
  if (const ::testing::AssertionResult made = giveMadeExperiment("excisable", work_folder + "/made.txt"); !made) {
    ADD_FAILURE() << made.message();
    return std::nullopt;
  }
  if (const ::testing::AssertionResult started = start(); !started) {
    ADD_FAILURE() << started.message();
    return std::nullopt;
  }
  if (!openExperiment(home->documents() + "/lab/serum.ms")) {
    ADD_FAILURE() << "the experiment did not open; windows: " << titles();
    return std::nullopt;
  }
  const std::optional<ScreenWindow> wizard = asetExcisionWizardOnTheSet("wizard");
  if (!wizard) return std::nullopt;
  return asetExcisionFinishToTheTool(*wizard);
}

std::optional<ScreenWindow> Journeys::asetExcisionWizardOnTheSet(const std::string& step) {
  if (!choose({"Excise", "Analysis Set Excision..."})) return std::nullopt;
  std::optional<ScreenWindow> wizard = awaitWindowPastMessages("Analysis Set Excision Wizard.*", step, kStepSeconds);
  if (!wizard) {
    ADD_FAILURE() << "no wizard; windows: " << titles();
    return std::nullopt;
  }
  x().settle(kDrawMs);
  keep(step);
  const std::vector<unsigned long> before = windowIds();
  if (!asetExcisionPressRightOf(*wizard, "Name", "...")) {
    ADD_FAILURE() << "no \"...\" beside the name";
    return std::nullopt;
  }
  const std::string set_row = "Cut (3 spots)";
  std::optional<ScreenWindow> sets;
  std::optional<gvtest::FoundLabel> row;
  gvtest::waitFor(
      [&] {
        for (const ScreenWindow& o : x().windows(program.pid()))
          if (std::find(before.begin(), before.end(), o.id) == before.end() &&
              (row = gvtest::findFrameLabel(x().windowPixels(o), x().whereIs(o), set_row, true))) {
            sets = o;
            return true;
          }
        return false;
      },
      kStepSeconds);
  keep(step + "_sets");
  if (!row) {
    ADD_FAILURE() << "no row \"" << set_row << "\" to choose; windows: " << titles();
    return std::nullopt;
  }
  x().click(row->box.centreX(), row->box.centreY());
  if (!gvtest::waitFor([&] { return x().whereIs(*sets).empty(); }, kStepSeconds) || !awaitIdle(kStepSeconds)) {
    ADD_FAILURE() << "the list of sets stayed up or the program busy";
    return std::nullopt;
  }
  keep(step + "_set_chosen");
  return wizard;
}

std::optional<ScreenWindow> Journeys::asetExcisionFinishToTheTool(const ScreenWindow& wizard, double tool_seconds) {
  constexpr int kMostPages = 8;
  // On the page of the gels none is chosen yet: the user takes the first,
  // its row under the list's header of columns ("Cuts" the last).
  constexpr int kFirstRowBelowHeader = 30, kGelNameLeftOfCuts = 220;
  auto find = [&](const std::string& text) {
    return gvtest::findDrawnText(x().windowPixels(wizard), x().whereIs(wizard), text, gvtest::panelSansFont(), true);
  };
  bool finished = false;
  for (int page = 0; page < kMostPages && !finished; ++page) {
    if (std::optional<ScreenBox> b = find("Finish")) {
      x().click(b->centreX(), b->centreY());
      finished = true;
      break;
    }
    if (std::optional<ScreenBox> header = find("Cuts")) {
      x().click(header->centreX() - kGelNameLeftOfCuts, header->centreY() + kFirstRowBelowHeader);
      awaitIdle(kStepSeconds);
    }
    keep("wizard_page");
    if (!asetExcisionPress(wizard, "Next >")) {
      ADD_FAILURE() << "page " << page << " has neither Next > nor Finish";
      return std::nullopt;
    }
    awaitIdle(kStepSeconds);
  }
  if (!finished) {
    ADD_FAILURE() << "no Finish in " << kMostPages << " pages";
    return std::nullopt;
  }
  std::optional<ScreenWindow> plates = awaitWindowPastMessages("Plates for Cut.*", "after_finish", kStepSeconds);
  keep("plates");
  if (!plates || !asetExcisionPress(*plates, "Done")) {
    ADD_FAILURE() << "Finish asked for no plates; windows: " << titles();
    return std::nullopt;
  }
  std::optional<ScreenWindow> tool =
      awaitWindowPastMessages("Analysis Set Excision Control Tool.*", "after_plates", tool_seconds);
  if (!tool) {
    ADD_FAILURE() << "Finish opened no cut list tool; windows: " << titles();
    return std::nullopt;
  }
  x().settle(kDrawMs);
  keep("cut_list_tool");
  return tool;
}

std::vector<std::string> Journeys::asetExcisionAnswerRun(const ScreenWindow& tool, const std::function<bool()>& done,
                                                         double cutter_seconds) {
  std::vector<std::string> asked;
  const std::vector<unsigned long> known = windowIds();
  if (!asetExcisionPress(tool, "Go")) {
    ADD_FAILURE() << "no Go in the cut list tool";
    return asked;
  }
  constexpr int kMostSteps = 20;
  for (int step = 0; step < kMostSteps && !done(); ++step) {
    // A window the run brings, or the end waited for, which may come
    // without one.
    std::optional<ScreenWindow> w;
    gvtest::waitFor(
        [&] {
          for (const ScreenWindow& o : x().windows(program.pid()))
            if (!o.popup && std::find(known.begin(), known.end(), o.id) == known.end()) w = o;
          return w || done();
        },
        cutter_seconds);
    if (!w) {
      if (program.running()) continue;
      break;
    }
    x().settle(kDrawMs);
    // The last deposit may reach the robot's file only as the question
    // after it comes up: that question is the caller's.
    if (done()) break;
    asked.push_back(w->title);
    keep("run_step");
    auto fail = [&](const std::string& why) {
      ADD_FAILURE() << w->title << ": " << why << "; windows: " << titles();
      return asked;
    };
    if (w->title.rfind("Place Gel", 0) == 0) {
      if (!asetExcisionPress(*w, "Acquire Image")) return fail("no Acquire Image");
      awaitIdle(cutter_seconds);
      keep("stage_image");
      if (!asetExcisionPress(*w, "Proceed")) return fail("no Proceed");
    } else if (w->title.rfind("Align", 0) == 0) {
      // The panel's first words, then the alignment by the data box as it
      // lies ("Manual"), taken as it is.
      answerMessages("alignment_steps", kStepSeconds);
      if (!asetExcisionPress(*w, "Manual")) return fail("no Manual");
      awaitIdle(kStepSeconds);
      answerMessages("aligned", kStepSeconds);
      keep("aligned");
      if (!asetExcisionPress(*w, "Proceed...")) return fail("no Proceed...");
      // No cut was looked at by "Jump and confirm": Yes, go on.
      std::optional<ScreenWindow> question;
      gvtest::waitFor([&] { return bool(question = x().window("Gelvara", program.pid())); }, kAlertSeconds);
      if (!question) return fail("Proceed... asked nothing");
      keep("unconfirmed_question");
      if (!answerUntilGone(*question, "Yes", true)) return fail("Yes left the question up");
    } else if (!answer(*w, "Ready", true) && !answer(*w, "Continue", true) && !answer(*w, "Done", true)) {
      if (!keyUntilGone(*w, "Return")) return fail("Return left it up");
    }
    if (!x().waitForNoWindow(w->title, kStepSeconds, program.pid()) && x().window(w->title, program.pid()))
      return fail("it stayed up");
    awaitIdle(kStepSeconds);
  }
  return asked;
}

std::vector<std::pair<long, long>> Journeys::asetExcisionDeposits(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::pair<long, long>> places;
  long px = 0, py = 0;
  while (in >> px >> py) places.emplace_back(px, py);
  return places;
}

std::vector<Journeys::AsetCutCell> Journeys::asetExcisionCells(const std::string& lab, const std::string& out) {
  std::vector<AsetCutCell> cells;
  if (runTo({GELVARA_EXPERIMENT_MAKER, "cuts", lab, "Cut"}, out) != 0) {
    ADD_FAILURE() << "the set's cut list did not read: " << textOf(out);
    return cells;
  }
  std::istringstream lines(textOf(out));
  std::string word;
  AsetCutCell c;
  while (lines >> word >> c.ssp >> c.gel >> c.status >> c.plate >> c.well >> c.cuts) cells.push_back(c);
  return cells;
}

// An analysis set's cut run on the first-model cutter killed (SIGKILL)
// between two spots: the robot holds back its reply after the first spot's
// deposit, when the program checks its move to the second, and the program
// is killed waiting for it. The set's ".cut" file keeps the first spot cut
// and the other two planned, each in its well. Started again, its robot
// started anew on another line, the set has "Analysis Set with Unfinished
// Cuts"; "Resume cut run and finish these cuts" reopens the cut list tool,
// whose run cuts the two spots left into the wells kept for them: the
// robot's deposits of both runs lie as those wells lie on the plate.
TEST_F(Journeys, AnAnalysisSetCutRunKilledBetweenTwoSpotsIsResumedIntoItsKeptWells) {
  TempDir work("journey_aset_resume");
  const std::string first_deposits = work.root() + "/deposits_first.txt";
  const std::string second_deposits = work.root() + "/deposits_second.txt";
  constexpr std::size_t kCutBeforeTheKill = 1;
  gvtest::KrelRobotSim::Options holding;
  holding.hold_reply_after_deposits = kCutBeforeTheKill;
  auto robot = std::make_unique<gvtest::KrelRobotProcess>(holding, first_deposits);
  ASSERT_TRUE(robot->started());
  const std::string settings = asetExcisionCutter(*robot, work.root());
  ASSERT_FALSE(HasFailure());
  const std::string lab = home->documents() + "/lab";
  std::optional<ScreenWindow> tool = asetExcisionOpenTheTool(work.root());
  ASSERT_TRUE(tool);
  std::vector<std::string> asked = asetExcisionAnswerRun(*tool, [&] { return robot->awaitHold(0); });
  ASSERT_TRUE(robot->awaitHold(0)) << "the robot held nothing back; asked: " << ::testing::PrintToString(asked);
  keep("held");
  program.kill();

  // The table as the kill left it: the first spot cut, the second in
  // progress (marked so before its cut began), the third planned, every
  // spot in a well of its own.
  constexpr int kSpots = 3;
  const std::vector<AsetCutCell> killed = asetExcisionCells(lab, work.root() + "/cells_killed.txt");
  ASSERT_EQ(int(killed.size()), kSpots) << textOf(work.root() + "/cells_killed.txt");
  std::map<int, int> kept_well;
  std::map<std::string, int> statuses;
  int completed_ssp = 0;
  for (const AsetCutCell& c : killed) {
    kept_well[c.ssp] = c.well;
    ++statuses[c.status];
    if (c.status == "completed") completed_ssp = c.ssp;
  }
  // (A program that gave up on the robot before the kill leaves no spot in
  // progress.)
  EXPECT_EQ(statuses, (std::map<std::string, int>{{"completed", 1}, {"in-progress", 1}, {"planned", 1}}))
      << textOf(work.root() + "/cells_killed.txt");
  ASSERT_NE(completed_ssp, 0) << textOf(work.root() + "/cells_killed.txt");
  EXPECT_EQ(std::set<int>({kept_well.at(killed[0].ssp), kept_well.at(killed[1].ssp), kept_well.at(killed[2].ssp)}).size(),
            std::size_t(kSpots))
      << "two spots share a well";
  const std::vector<std::pair<long, long>> before_kill = asetExcisionDeposits(first_deposits);
  ASSERT_EQ(before_kill.size(), kCutBeforeTheKill);

  // The program again, the robot on a line of its own.
  const std::string first_line = robot->devicePath();
  robot = std::make_unique<gvtest::KrelRobotProcess>(gvtest::KrelRobotSim::Options{}, second_deposits);
  ASSERT_TRUE(robot->started());
  ASSERT_TRUE(asetExcisionMoveRobotLine(settings, first_line, *robot));
  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(lab + "/serum.ms")) << "the experiment did not open again; windows: " << titles();
  std::optional<ScreenWindow> wizard = asetExcisionWizardOnTheSet("wizard_again");
  ASSERT_TRUE(wizard);
  ASSERT_TRUE(asetExcisionPress(*wizard, "Next >"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("unfinished_cuts");
  // The page of unfinished cuts: the interrupted spot among them.
  for (const char* said : {"There are 2 unfinished cuts.", "Resume cut run and finish these cuts"})
    EXPECT_TRUE(gvtest::waitFor(
        [&] {
          return bool(gvtest::findDrawnText(x().windowPixels(*wizard), x().whereIs(*wizard), said,
                                            gvtest::panelSansFont(), true));
        },
        kStepSeconds))
        << "the page after the set does not say \"" << said << "\"";
  // Resume, as the page offers it.
  ASSERT_TRUE(asetExcisionPress(*wizard, "Next >"));
  tool = awaitWindowPastMessages("Analysis Set Excision Control Tool.*", "resumed", 2 * kStepSeconds);
  ASSERT_TRUE(tool) << "Resume opened no cut list tool; windows: " << titles();
  x().settle(kDrawMs);
  keep("resumed_tool");
  const std::size_t kLeft = kSpots - kCutBeforeTheKill;
  asked = asetExcisionAnswerRun(*tool, [&] { return asetExcisionDeposits(second_deposits).size() >= kLeft; });
  ASSERT_EQ(asetExcisionDeposits(second_deposits).size(), kLeft) << "asked: " << ::testing::PrintToString(asked);
  std::optional<ScreenWindow> confirmation;
  gvtest::waitFor([&] { return bool(confirmation = x().window("Gelvara", program.pid())); }, kStepSeconds);
  ASSERT_TRUE(confirmation) << "no question after the last cut; windows: " << titles();
  keep("confirmation_question");
  ASSERT_TRUE(answerUntilGone(*confirmation, "Continue"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));

  // Every spot completed in the well it had, and the robot's deposits, of
  // both runs, one well's pitch (9 mm, 900 robot units) apart for each
  // well between them; the resumed run cuts by well.
  std::vector<AsetCutCell> cells = asetExcisionCells(lab, work.root() + "/cells_resumed.txt");
  ASSERT_EQ(int(cells.size()), kSpots) << textOf(work.root() + "/cells_resumed.txt");
  for (const AsetCutCell& c : cells) {
    SCOPED_TRACE("SSP " + std::to_string(c.ssp));
    EXPECT_EQ(c.status, "completed");
    EXPECT_EQ(c.well, kept_well[c.ssp]) << "not the well kept for it";
    EXPECT_EQ(c.plate, 1);
    EXPECT_EQ(c.cuts, 1);
  }
  std::vector<AsetCutCell> order;
  std::copy_if(cells.begin(), cells.end(), std::back_inserter(order),
               [&](const AsetCutCell& c) { return c.ssp == completed_ssp; });
  std::vector<AsetCutCell> resumed;
  std::copy_if(cells.begin(), cells.end(), std::back_inserter(resumed),
               [&](const AsetCutCell& c) { return c.ssp != completed_ssp; });
  std::sort(resumed.begin(), resumed.end(), [](const AsetCutCell& a, const AsetCutCell& b) { return a.well < b.well; });
  order.insert(order.end(), resumed.begin(), resumed.end());
  std::vector<std::pair<long, long>> places = before_kill;
  for (const std::pair<long, long>& p : asetExcisionDeposits(second_deposits)) places.push_back(p);
  constexpr int kPlateColumns = 12;
  constexpr double kWellPitchUnits = 900, kDepositToleranceUnits = 2;
  for (int k = 1; k < kSpots; ++k) {
    SCOPED_TRACE("deposit of SSP " + std::to_string(order[std::size_t(k)].ssp));
    const int rows = order[std::size_t(k)].well / kPlateColumns - order[0].well / kPlateColumns;
    const int columns = order[std::size_t(k)].well % kPlateColumns - order[0].well % kPlateColumns;
    const double apart = std::hypot(double(places[std::size_t(k)].first - places[0].first),
                                    double(places[std::size_t(k)].second - places[0].second));
    EXPECT_NEAR(apart, kWellPitchUnits * std::hypot(double(rows), double(columns)), kDepositToleranceUnits);
  }
  program.kill();
}

// An analysis set cut on the second model (a gel head on its HID line, the
// simulator noting each deposit, and the camera's stand-in), two cuts a
// spot as the user's saved options ask: the wizard walked to Finish, "Go",
// the gel placed and aligned by its data box, the plate loaded. The
// program is killed while the cutter stands between the two cuts of the
// third spot; started again, the wizard offers the unfinished cut and its
// Resume opens the tool, whose "Go" finishes that spot into the well of
// its first cut. The set's file then holds every spot completed, each in
// the well the simulator deposited its cuts into, and the member spots are
// marked excised.
TEST_F(Journeys, AVeyraCutRunKilledBetweenTwoCutsIsResumedIntoTheWellOfItsFirstCut) {
  // The sensor of the stand-in camera as the default stage scene has it.
  constexpr const char* kCameraSerial = "A00000001";
  constexpr int kSpots = 3, kCutsPerSpot = 2;
  // The deposits before the program is killed: two spots and the first cut
  // of the third.
  constexpr int kDepositsBeforeKill = 2 * kCutsPerSpot + 1;
  TempDir work("journey_veyra_resume");
  const std::string deposits = work.root() + "/deposits.txt", held = work.root() + "/held",
                    release = work.root() + "/release";
  const std::filesystem::path settings = chooseCutterModel(4);
  std::ofstream(settings, std::ios::app) << "[Veyra Gel Head Options]\nCameraLibrary = " << GV_CAMERA_SIM_SBIG_PATH << "\n";
  const std::string prm = settings.parent_path().string();
  const std::string calibrate = work.root() + "/calibrate.txt";
  ASSERT_EQ(runTo({GELVARA_VEYRA_CUTTER, "calibrate", prm}, calibrate), 0) << textOf(calibrate);
  for (const auto& e : std::filesystem::recursive_directory_iterator(prm))
    if (::chown(e.path().c_str(), home->account().uid, home->account().gid) != 0)
      ADD_FAILURE() << "the calibration cannot be given to the user: " << std::strerror(errno);
  const std::string hid = home->root() + "/hid";
  std::filesystem::create_directories(hid);
  VeyraCutterProcess cutter(hid, kCameraSerial, display(),
                            {prm, deposits, std::to_string(kDepositsBeforeKill), held, release});
  ASSERT_TRUE(cutter.ready()) << "the simulated cutter did not start";
  moreEnvironment = {"GELVARA_HID_ROOT=" + hid};
  ASSERT_TRUE(giveMadeExperiment("excisable-twice", work.root() + "/made.txt"));
  // The options the user saved: free gel, the 1.0 mm tip, at most two cuts
  // a spot.
  home->parameterFile("SC_ExcisionToolOptions.xml",
                      "<?xml version=\"1.0\"?>\n<options_root><cut_mode multi=\"true\" max_cuts=\"" +
                          std::to_string(kCutsPerSpot) +
                          "\" material=\"FreeGel\"/><tips><tip size=\"1\" selected=\"true\"/>"
                          "<tip size=\"1.5\" selected=\"false\"/></tips></options_root>\n");
  const std::string lab = home->documents() + "/lab";
  // The carrier position and the well of each deposit, in order.
  auto deposited = [&] {
    std::istringstream in(textOf(deposits));
    std::vector<std::string> places;
    std::string line, position, well;
    while (std::getline(in, line))
      if (std::istringstream(line) >> position >> well) places.push_back(position + " " + well);
    return places;
  };
  const std::string cells_text = work.root() + "/cells.txt";
  auto cells = [&] { return asetExcisionCells(lab, cells_text); };
  // The cutter's camera and head answer slower than the first model's
  // robot.
  constexpr double kVeyraSeconds = 4 * kStepSeconds;

  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(lab + "/serum.ms")) << "the experiment did not open; windows: " << titles();
  std::optional<ScreenWindow> wizard = asetExcisionWizardOnTheSet("veyra_wizard");
  ASSERT_TRUE(wizard) << "no wizard on the set; windows: " << titles();
  std::optional<ScreenWindow> tool = asetExcisionFinishToTheTool(*wizard, kVeyraSeconds);
  ASSERT_TRUE(tool);
  {
    const std::vector<AsetCutCell> planned = cells();
    ASSERT_EQ(int(planned.size()), kSpots) << "the set's table: " << planned.size() << " cells";
    for (const AsetCutCell& c : planned) EXPECT_EQ(c.cuts, kCutsPerSpot) << "SSP " << c.ssp;
  }
  std::vector<std::string> asked =
      asetExcisionAnswerRun(*tool, [&] { return std::filesystem::exists(held); }, kVeyraSeconds);
  ASSERT_TRUE(std::filesystem::exists(held))
      << "the cutter held nothing back; asked: " << ::testing::PrintToString(asked);
  keep("veyra_held");
  // Between the two cuts of the third spot: two spots completed, the
  // third begun in its well.
  ASSERT_EQ(int(deposited().size()), kDepositsBeforeKill);
  program.kill();
  std::vector<AsetCutCell> left = cells();
  ASSERT_EQ(int(left.size()), kSpots);
  std::sort(left.begin(), left.end(), [](const AsetCutCell& a, const AsetCutCell& b) { return a.status < b.status; });
  EXPECT_EQ(left[0].status, "completed");
  EXPECT_EQ(left[1].status, "completed");
  ASSERT_EQ(left[2].status, "in-progress") << "the begun spot's well is not in the file";
  const AsetCutCell begun = left[2];
  EXPECT_NE(begun.plate, 0);
  std::ofstream(release) << "go\n";

  // Started again: the wizard offers the unfinished cut, and its Resume the
  // tool on the same table.
  ASSERT_TRUE(start());
  ASSERT_TRUE(openExperiment(lab + "/serum.ms")) << "the experiment did not open again; windows: " << titles();
  wizard = asetExcisionWizardOnTheSet("veyra_wizard_again");
  ASSERT_TRUE(wizard) << "no wizard on the set the second time; windows: " << titles();
  ASSERT_TRUE(asetExcisionPress(*wizard, "Next >"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("veyra_unfinished");
  EXPECT_TRUE(panelSays(*wizard, "There is 1 unfinished cut.")) << "the begun spot is not offered as unfinished";
  ASSERT_TRUE(asetExcisionPress(*wizard, "Next >"));
  tool = awaitWindowPastMessages("Analysis Set Excision Control Tool.*", "veyra_resumed", kVeyraSeconds);
  ASSERT_TRUE(tool) << "Resume opened no cut list tool; windows: " << titles();
  x().settle(kDrawMs);
  keep("veyra_tool_reopened");
  // Opened, the table has the begun spot as a Re-cut in its well, and the
  // completed spots' member spots marked.
  {
    std::vector<AsetCutCell> reopened = cells();
    std::sort(reopened.begin(), reopened.end(),
              [](const AsetCutCell& a, const AsetCutCell& b) { return a.status < b.status; });
    ASSERT_EQ(int(reopened.size()), kSpots);
    EXPECT_EQ(reopened[2].status, "re-cut");
    EXPECT_EQ(reopened[2].ssp, begun.ssp);
    EXPECT_EQ(std::make_pair(reopened[2].plate, reopened[2].well), std::make_pair(begun.plate, begun.well));
  }
  EXPECT_TRUE(panelSays(*tool, "Re-cut")) << "the tool shows no Re-cut";
  asked = asetExcisionAnswerRun(
      *tool, [&] { return int(deposited().size()) >= kDepositsBeforeKill + kCutsPerSpot; }, kVeyraSeconds);
  ASSERT_GE(int(deposited().size()), kDepositsBeforeKill + kCutsPerSpot)
      << "the resumed run did not finish the spot; asked: " << ::testing::PrintToString(asked);
  // The run ends with the question after the gel's last cut.
  std::optional<ScreenWindow> confirmation;
  gvtest::waitFor([&] { return bool(confirmation = x().window("Gelvara", program.pid())); }, 2 * kStepSeconds);
  ASSERT_TRUE(confirmation) << "no question after the last cut; windows: " << titles();
  keep("veyra_confirmation_question");
  ASSERT_TRUE(answerUntilGone(*confirmation, "Continue"));
  ASSERT_TRUE(awaitIdle(kStepSeconds));
  keep("veyra_run_ended");

  // Each spot's cuts went into one place, the begun spot's resumed cuts
  // where its first went; the file has every spot completed in its own
  // well, and every member spot marked excised in the saved gel.
  const std::vector<std::string> places = deposited();
  ASSERT_EQ(int(places.size()), kDepositsBeforeKill + kCutsPerSpot) << textOf(deposits);
  // Deposits 0 and 1 the first spot's, 2 and 3 the second's, 4 the third's
  // before the kill and 5 and 6 its resumed cuts.
  const std::vector<std::pair<std::size_t, std::size_t>> oneWell = {{0, 1}, {2, 3}, {4, 5}, {4, 6}};
  const std::vector<std::pair<std::size_t, std::size_t>> twoWells = {{0, 2}, {2, 4}, {0, 4}};
  for (auto [a, b] : oneWell) EXPECT_EQ(places[a], places[b]) << "deposit " << b << " left deposit " << a << "'s well";
  for (auto [a, b] : twoWells) EXPECT_NE(places[a], places[b]) << "deposits " << a << " and " << b << " share a well";
  std::vector<AsetCutCell> finished = cells();
  ASSERT_EQ(int(finished.size()), kSpots);
  std::set<std::pair<int, int>> wells;
  for (const AsetCutCell& c : finished) {
    EXPECT_EQ(c.status, "completed") << "SSP " << c.ssp;
    wells.insert({c.plate, c.well});
    if (c.ssp == begun.ssp) {
      EXPECT_EQ(std::make_pair(c.plate, c.well), std::make_pair(begun.plate, begun.well));
    }
  }
  EXPECT_EQ(int(wells.size()), kSpots) << "two spots share a well";
  // The run ends with the tip washed and the head home, then saves the
  // experiment: its member gels with their excised marks.
  const std::string marks = work.root() + "/excised.txt";
  auto marked = [&] {
    std::vector<std::pair<int, int>> spots;
    if (runTo({GELVARA_EXPERIMENT_MAKER, "marks", lab, "Cut"}, marks) != 0) return spots;
    std::istringstream read(textOf(marks));
    std::string word;
    int ssp = 0, gel = 0, mark = 0;
    while (read >> word >> ssp >> gel >> mark)
      if (mark) spots.emplace_back(ssp, gel);
    return spots;
  };
  EXPECT_TRUE(gvtest::waitFor([&] { return int(marked().size()) == kSpots; }, 6 * kStepSeconds))
      << "the member spots marked excised: " << textOf(marks) << "\nwindows: " << titles();
  program.kill();
}

// The second model's service tests that image the stage, each run once to
// its end over the simulated gel head, calibrated as its setup leaves it
// (its camera seeing the whole area the head reaches) and its camera
// remembered, with STRENIX_VALIDATION=enable in the verbose mode: the grid
// accuracy test's imaging of the crossing template writes the pixel size it
// measures to its file and leaves the cutter calibrated; the validation
// test then targets three crossings, says "Test completed." and closes; the
// puck placement test, the nine pucks laid on their targets, runs the two
// cycles typed with each cycle's image kept, writes its file into the
// user's log folder and opens its report, which is printed to the PDF
// printer and read back with pdftotext: a line for every puck found and
// the average error of the nine.
TEST_F(Journeys, TheSecondModelsImagingServiceTestsRunToTheirEndOnTheCalibratedCutter) {
  namespace fs = std::filesystem;
  constexpr const char* kCameraSerial = "A00000001";
  const std::string settings = chooseCutterModel(4);
  std::ofstream(settings, std::ios::app) << "[Veyra Gel Head Options]\nCameraLibrary = " << GV_CAMERA_SIM_SBIG_PATH
                                         << "\n";
  const std::string prm = fs::path(settings).parent_path().string();
  const std::string calibrate = home->root() + "/calibrate.txt";
  ASSERT_EQ(runTo({GELVARA_VEYRA_CUTTER, "calibrate", prm, "whole-area"}, calibrate), 0) << textOf(calibrate);
  for (const auto& e : fs::recursive_directory_iterator(prm))
    if (::chown(e.path().c_str(), home->account().uid, home->account().gid) != 0)
      ADD_FAILURE() << "the calibration cannot be given to the user: " << std::strerror(errno);
  // The stage as that calibration maps it: 0.25 mm a pixel, the image's
  // middle on (411.5, 150), the whole area the head reaches in view.
  constexpr double kTemplateMmPerPixel = 0.25, kPixelSizeTolerance = 0.01;
  const std::string scene = home->root() + "/stage.scene";
  auto lay = [&](const std::string& objects) {
    const std::string temporary = scene + ".new";
    std::ofstream(temporary) << "mapping 0.25 0 411.5 150\nstage 600 320\n"
                             << "sensor KAF-1603 \"Stand-in camera\" " << kCameraSerial << " 1600 1200 16\n"
                             << objects;
    fs::permissions(temporary, fs::perms(0644));
    fs::rename(temporary, scene);
  };
  // The template's 30 x 20 crossings 10 mm apart, centred in the image.
  lay("crossings 266.5 55 30 20 0.5 0 10 1\n");
  const std::string hid = home->root() + "/hid";
  const std::unique_ptr<RunningChild> device = startVeyraCutter(hid, kCameraSerial);
  ASSERT_TRUE(device);
  moreEnvironment = {"GELVARA_HID_ROOT=" + hid, "STRENIX_VALIDATION=enable",
                     std::string(gvtest::kStageSceneVariable) + "=" + scene};
  ASSERT_TRUE(start({"--developer"}));
  auto open = [&](const std::string& command) {
    const std::vector<unsigned long> before = windowIds();
    if (!choose({"Excise", command})) return std::optional<ScreenWindow>();
    return awaitServiceWindow(before);
  };

  {
    SCOPED_TRACE("grid accuracy");
    // The grid accuracy test's file: a line of the pixel size (x, y) a
    // repetition measured.
    const std::string gridFile = (fs::path(prm) / "SC_GridAccuracyTest.xls").string();
    std::optional<ScreenWindow> panel = open("Veyra Grid Accuracy Test...");
    ASSERT_TRUE(panel) << "no panel; windows: " << titles();
    keep("grid_panel");
    std::optional<ScreenBox> repetitions = serviceFieldRightOf(*panel, "Repitions");
    ASSERT_TRUE(repetitions) << "no Repitions field";
    ASSERT_TRUE(typeInto(*repetitions, "1"));
    x().key("Tab");
    ASSERT_TRUE(answer(*panel, "Apply", true)) << "no Apply";
    EXPECT_TRUE(gvtest::waitFor([&] { return !textOf(gridFile).empty(); }, 4 * kStepSeconds)) << "no " << gridFile;
    EXPECT_TRUE(awaitIdle(kStepSeconds));
    keep("grid_run");
    std::istringstream line(textOf(gridFile));
    double px = 0, py = 0;
    EXPECT_TRUE(line >> px >> py) << textOf(gridFile);
    EXPECT_NEAR(px, kTemplateMmPerPixel, kPixelSizeTolerance) << textOf(gridFile);
    EXPECT_NEAR(py, kTemplateMmPerPixel, kPixelSizeTolerance) << textOf(gridFile);
    EXPECT_TRUE(serviceValueRightOf(*panel, "Progress", "1 of 1")) << "the progress did not show the repetition";
    ASSERT_TRUE(answerUntilGone(*panel, "Done", true)) << "Done left the panel up";
    EXPECT_TRUE(awaitIdle(kStepSeconds));
  }
  {
    SCOPED_TRACE("validation");
    std::optional<ScreenWindow> panel = open("Strenix Validation Test...");
    ASSERT_TRUE(panel) << "no panel; windows: " << titles();
    keep("validation_panel");
    ASSERT_EQ(panel->title, "Strenix Validation Test");
    for (const auto& [label, value] : {std::pair<const char*, const char*>{"Number of grid points to target", "3"},
                                       std::pair<const char*, const char*>{"Number of test repetitions", "1"}}) {
      std::optional<ScreenBox> field = serviceFieldRightOf(*panel, label);
      ASSERT_TRUE(field) << "no field for " << label;
      ASSERT_TRUE(typeInto(*field, value)) << label;
      x().key("Tab");
    }
    const std::vector<unsigned long> before = windowIds();
    ASSERT_TRUE(answer(*panel, "Begin test"));
    std::optional<ScreenWindow> done = awaitServiceWindow(before, 6 * kStepSeconds);
    keep("validation_done");
    ASSERT_TRUE(done) << "the validation run did not end; windows: " << titles();
    EXPECT_TRUE(alertSays(*done, "Test completed.")) << "the run ended otherwise";
    EXPECT_TRUE(keyUntilGone(*done, "Return"));
    EXPECT_TRUE(x().waitForNoWindow("Strenix Validation Test", kStepSeconds, program.pid()))
        << "the panel stayed after the run";
    EXPECT_TRUE(awaitIdle(kStepSeconds));
  }
  {
    SCOPED_TRACE("puck placement");
    ASSERT_TRUE(gvtest::haveProgram("pdftotext")) << "pdftotext is not installed (poppler-utils)";
    // The template taken off, the nine calibration pucks on the cutter's
    // targets: 3 x 3 over its cutting area less 40 mm.
    std::string pucks;
    for (const double y : {40.0, 150.0, 260.0})
      for (const double x : {278.0, 411.5, 545.0})
        pucks += "puck " + std::to_string(x) + " " + std::to_string(y) + " 32 0.5 4 1\n";
    lay(pucks);
    constexpr int kPucks = 9, kCycles = 2;
    std::optional<ScreenWindow> panel = open("Veyra Puck Placement Test...");
    ASSERT_TRUE(panel) << "no panel; windows: " << titles();
    keep("puck_panel");
    EXPECT_EQ(panel->title, "Puck placement test");
    // Two cycles, the heads homed before the first (every 5, as offered),
    // each cycle's image kept.
    std::optional<ScreenBox> cycles = serviceFieldRightOf(*panel, "Total test cycles to perform");
    ASSERT_TRUE(cycles) << "no cycles field";
    ASSERT_TRUE(typeInto(*cycles, std::to_string(kCycles)));
    x().key("Tab");
    ASSERT_TRUE(clickPanelText(*panel, "Save image files")) << "no \"Save image files\"";
    x().settle(kDrawMs);
    keep("puck_options");
    ASSERT_TRUE(answer(*panel, "Start")) << "no Start";
    const std::string viewer_title = " ?Puck Placement Error Report";
    std::optional<ScreenWindow> viewer = awaitWindow(viewer_title, 8 * kStepSeconds);
    keep("puck_report");
    ASSERT_TRUE(viewer) << "the run opened no report; windows: " << titles();
    x().settle(kDrawMs);
    const std::string pdf = home->folder("prints") + "/pucks.pdf";
    {
      // The report's own window: its tool buttons say what they do the same
      // way.
      const std::optional<ScreenWindow> d = pressReportViewerButton(viewer_title, "Print All Pages");
      ASSERT_TRUE(d);
      ASSERT_TRUE(printToPdf(pdf));
    }
    const std::string page = home->root() + "/pucks.txt";
    ASSERT_EQ(runTo({"pdftotext", "-layout", pdf, page}, home->root() + "/pdftotext.txt"), 0)
        << textOf(home->root() + "/pdftotext.txt");
    const std::string printed = textOf(page);
    // pdftotext lays the columns out with runs of blanks.
    std::string squeezed;
    for (char c : printed)
      if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
    for (const char* shown : {"Puck Placement Error Report", "Cutter serial#", "Cycles/home 5",
                                     "Total cycles 2", "Row Column Cycle# Error(um)"})
      EXPECT_NE(squeezed.find(shown), std::string::npos) << "no \"" << shown << "\" in the printed report:\n" << printed;
    // Each puck's line: its row and column, the cycle it was farthest off
    // its mean, that distance in microns; the average of the nine below.
    double sum = 0, average = -1;
    int lines = 0;
    {
      std::istringstream in(printed);
      for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> cells((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
        if (cells.size() >= 3 && cells[0] == "Average" && cells[1] == "error") average = std::stod(cells[2]);
        if (cells.size() != 4 || cells[0].size() != 1 || cells[1].size() != 1 || !std::isdigit(cells[0][0])) continue;
        ++lines;
        EXPECT_NE(cells[3], "--") << "a puck was not found: " << line;
        const int cycle = std::atoi(cells[2].c_str());
        EXPECT_TRUE(cycle >= 1 && cycle <= kCycles) << line;
        sum += std::atof(cells[3].c_str());
      }
    }
    EXPECT_EQ(lines, kPucks) << printed;
    constexpr double kPrintedDigit = 0.01;
    EXPECT_NEAR(average, sum / kPucks, kPrintedDigit) << printed;
    // The test file and the kept images in the user's log folder.
    const fs::path logs = fs::path(home->home()) / ".local/state/gelvara";
    std::string results;
    int images = 0;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(logs, ignored)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("PuckPlacementTest_", 0) == 0) results = textOf(e.path().string());
      images += name.rfind("PuckPlaceTestImage(", 0) == 0;
    }
    EXPECT_NE(results.find("Test name: standard"), std::string::npos) << "no test file in " << logs << ":\n" << results;
    EXPECT_NE(results.find("Home heads every 5 repetitions"), std::string::npos) << results;
    int found = 0;
    {
      std::istringstream in(results);
      for (std::string line; std::getline(in, line);)
        found += std::count(line.begin(), line.end(), '\t') == 7 && line.find("Error") == std::string::npos;
    }
    EXPECT_EQ(found, kCycles * kPucks) << results;
    EXPECT_EQ(images, kCycles) << "the kept images are not in " << logs;
    // The report, over the panel, closed first.
    viewer = x().window(viewer_title, program.pid());
    ASSERT_TRUE(viewer && front(*viewer)) << "the report went; windows: " << titles();
    x().key("alt+F4");
    EXPECT_TRUE(x().waitForNoWindow(viewer_title, kStepSeconds, program.pid())) << "the report stayed; " << titles();
    ASSERT_TRUE(answerUntilGone(*panel, "Close", true)) << "Close left the panel up";
    EXPECT_TRUE(awaitIdle(kStepSeconds));
  }
  program.kill();
}
