// The preferred cutter made and connected as a user meets it: a robot line
// that does not open gives the retry panel naming the failure; Retry once
// the robot is there connects without a second progress panel; Simulate
// goes on with robot and camera simulated; Cancel ends the creation. The
// first model is real, its robot testing/krel_robot_sim on a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cutters/cutter_creation.h"
#include "cutters/cutter_settings.h"
#include "cutters/cutters_install.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/robot_port_settings.h"
#include "cutters/tests/test_cutter.h"
#include "excision/connect_retry_panel.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/progress_panel.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "testing/krel_robot_process.h"
#include "testing/krel_robot_sim.h"
#include "testing/modal_answer.h"
#include "testing/test_output.h"
#include "testing/panel_x11_fixture.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "testing/thrown_text.h"
#include "testing/x11_driver.h"
#include "window/panels/panel_lifecycle.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

using gvtest::KrelRobotSim;
constexpr int kModel1 = CSpotCutterTypes::kModelKarvosta25;

// The progress panel's message while one is open, else "".
std::string progress_shown() {
  for (pnl* p : panel_live_panels())
    if (const pel* message = pnl_find(p, PROGRESS_ID_MESSAGE); message && message->text && p->window)
      return message->text;
  return "";
}

// Named as the modal windows' X11 group, whose tests run a few at a time.
// Named as the modal windows' X11 group, whose tests run a few at a time.
class X11ModalWindows : public ::X11Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    ::X11Test::SetUp();
    if (skipped()) return;
    set_up();
    krel_spot_cutter_reset();
    cutters_install_services();
    // Each attempt is the cutters' own, noted with the progress panel open
    // at its moment.
    spot_cutter_set_creator([this](int model, bool robot, bool camera) {
      attempts_.push_back({model, robot, camera, progress_shown()});
      return cutters_make_cutter(model, robot, camera);
    });
    prefer_model(kModel1);
    // The robot line names a link that is not there until the user plugs
    // the robot in (link_robot).
    pty_ = std::make_unique<SerialPty>();
    sim_ = std::make_unique<KrelRobotSim>(*pty_, KrelRobotSim::Options{});
    use_line(line_path());
  }
  void TearDown() override {
    if (!skipped()) {
      answer_.reset();
      sim_.reset();
      pty_.reset();
      krel_spot_cutter_reset();
      tear_down();
    }
    ::X11Test::TearDown();
  }
  static void use_line(const std::string& device) {
    CSpotCutterRobotPortSettings line(kModel1);
    line.mLoad();
    line.m_devicePath = device;
    line.mSave();
  }
  std::string line_path() const { return tmp_.path("robot-tty"); }
  // Plugs the robot in: a file operation only, safe from the user's thread.
  void link_robot() const { ::symlink(pty_->slavePath().c_str(), line_path().c_str()); }
  // Why the line does not open now, as the model says.
  static std::string failure_now() {
    return thrown_text([] { CKrelSpotCutter(kModel1, false, true); });
  }
  // The retry panel the creation shows for this failure, laid out here
  // modeless: its texts, its look, and where the button lies.
  struct Twin {
    std::string title, headline, failure;
    std::vector<std::string> buttons;
    plat::Surface look;
    gvtest::ModalAnswer::Offset at;
  };
  Twin twin(const std::string& failure, int32_t button) {
    gvtest::X11Driver driver(xvfb.display());
    auto panel = std::make_unique<CConnectRetryPanel>(false, true, false, true, failure);
    panel->mShow(PNL_OPEN_MODELESS);
    serve(600);
    pnl* p = panel->mGetRecord();
    Twin t;
    t.title = p->title.value_or("");
    auto text = [p](int32_t ident) {
      const pel* e = pnl_find(p, ident);
      return std::string(e && e->text ? e->text : "");
    };
    t.headline = text(CONNECT_RETRY_HEADLINE);
    t.failure = text(CONNECT_RETRY_FAILURE);
    for (int32_t b : {CONNECT_RETRY_RETRY, CONNECT_RETRY_SIMULATE, CONNECT_RETRY_CANCEL})
      if (pnl_find(p, b)) t.buttons.push_back(text(b));
    t.at = gvtest::ModalAnswer::sOffsetOf(driver, p, button, kConnectRetryTitle);
    if (std::optional<gvtest::ScreenWindow> w = driver.window(kConnectRetryTitle)) t.look = driver.windowPixels(*w);
    panel->mClose();
    panel.reset();
    serve(300);
    EXPECT_TRUE(driver.waitForNoWindow(kConnectRetryTitle, 10));
    return t;
  }
  // The user answers the next retry panel with the button.
  void answer_with(const Twin& t, std::function<void()> before_click = nullptr) {
    answer_ = std::make_unique<gvtest::ModalAnswer>(xvfb.display(), kConnectRetryTitle, t.at, std::move(before_click));
  }

  struct Attempt {
    int model;
    bool robot, camera;
    std::string progress;
  };
  std::vector<Attempt> attempts_;
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", std::string("0.03")};
  std::unique_ptr<SerialPty> pty_;
  std::unique_ptr<KrelRobotSim> sim_;
  std::unique_ptr<gvtest::ModalAnswer> answer_;
};

TEST_F(X11ModalWindows, ALineThatDoesNotOpenGivesTheRetryPanelWithTheFailureAndCancelEnds) {
  GV_SKIP_WITHOUT_X11();
  const std::string failure = failure_now();
  EXPECT_EQ(failure.rfind("Unable to open serial port.\n", 0), 0u) << failure;
  EXPECT_NE(failure.find(line_path()), std::string::npos) << failure;
  const Twin t = twin(failure, CONNECT_RETRY_CANCEL);
  EXPECT_EQ(t.title, kConnectRetryTitle);
  EXPECT_EQ(t.headline, kConnectRetryHeadline);
  EXPECT_EQ(t.failure, "(" + failure + ")") << "connecting names the failure too";
  EXPECT_EQ(t.buttons, (std::vector<std::string>{"Retry", "Simulate", "Cancel"}));

  answer_with(t);
  bool cancelled = false;
  try {
    CSpotCutter::sCreateFromPreferences(false, true);
  } catch (const CTLCanceledException&) {
    cancelled = true;
  }
  answer_->join();
  EXPECT_TRUE(answer_->answered());
  EXPECT_TRUE(cancelled);
  // What the user saw is the twin with the failure.
  EXPECT_TRUE(gvtest::samePixels(answer_->shot(), t.look)) << gvtest::differingPixels(answer_->shot(), t.look);
  plat::writePng(gvtest::testOutputPath("cutter_connect_retry.png"), answer_->shot());
  ASSERT_EQ(attempts_.size(), 1u);
  EXPECT_EQ(attempts_[0].progress, "Connecting to Karvosta Spot Cutter");
}

TEST_F(X11ModalWindows, RetryOnceTheRobotIsThereConnectsWithoutASecondProgressPanel) {
  GV_SKIP_WITHOUT_X11();
  answer_with(twin(failure_now(), CONNECT_RETRY_RETRY), [this] { link_robot(); });
  std::unique_ptr<CSpotCutter> cutter = CSpotCutter::sCreateFromPreferences(false, true);
  answer_->join();
  EXPECT_TRUE(answer_->answered());
  auto* krel = dynamic_cast<CKrelSpotCutter*>(cutter.get());
  ASSERT_NE(krel, nullptr);
  EXPECT_TRUE(krel->mIsPortOpen());
  EXPECT_FALSE(krel->mIsRobotSimulated());
  EXPECT_EQ(krel->mGetConnectionText(), " [connected to Karvosta (25 cm)]");
  ASSERT_EQ(attempts_.size(), 2u);
  EXPECT_EQ(attempts_[0].progress, "Connecting to Karvosta Spot Cutter");
  EXPECT_EQ(attempts_[1].progress, "") << "the retry shows no progress panel";
  EXPECT_FALSE(attempts_[1].robot);
  sim_->sync();
  const std::vector<std::string> commands = sim_->commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "OH;") << "the opening asks the movement area";
}

TEST_F(X11ModalWindows, SimulateGoesOnWithRobotAndCameraSimulated) {
  GV_SKIP_WITHOUT_X11();
  answer_with(twin(failure_now(), CONNECT_RETRY_SIMULATE));
  std::unique_ptr<CSpotCutter> cutter = CSpotCutter::sCreateFromPreferences(false, true);
  answer_->join();
  EXPECT_TRUE(answer_->answered());
  auto* krel = dynamic_cast<CKrelSpotCutter*>(cutter.get());
  ASSERT_NE(krel, nullptr);
  EXPECT_TRUE(krel->mIsRobotSimulated());
  EXPECT_TRUE(krel->mIsCameraSimulated());
  EXPECT_FALSE(krel->mIsPortOpen());
  EXPECT_EQ(krel->mGetConnectionText(), " [connected to Karvosta (25 cm) (simulated)]");
  ASSERT_EQ(attempts_.size(), 2u);
  EXPECT_TRUE(attempts_[1].robot && attempts_[1].camera);
  CSpotCutterMiscSettings prefs;
  prefs.mLoad();
  EXPECT_EQ(prefs.mModel, kModel1) << "the preferences stay as they were";
}

// The robot as a process of its own, as a journey gives it to the program:
// the preferred cutter connects at once and moves it.
TEST_F(X11ModalWindows, TheRobotProcessOnItsLineConnectsAtOnceAndMoves) {
  GV_SKIP_WITHOUT_X11();
  gvtest::KrelRobotProcess robot;
  ASSERT_TRUE(robot.started());
  use_line(robot.devicePath());
  std::unique_ptr<CSpotCutter> cutter = CSpotCutter::sCreateFromPreferences(false, true);
  auto* krel = dynamic_cast<CKrelSpotCutter*>(cutter.get());
  ASSERT_NE(krel, nullptr);
  EXPECT_TRUE(krel->mIsPortOpen());
  ASSERT_EQ(attempts_.size(), 1u) << "no retry";
  EXPECT_EQ(attempts_[0].progress, "Connecting to Karvosta Spot Cutter");
  krel->mMoveTo(CRealPoint(120.5f, 80.25f), true, true);
  const CRealPoint head = krel->mGetHeadPosition();
  EXPECT_NEAR(head.m_x, 120.5, 0.01);
  EXPECT_NEAR(head.m_y, 80.25, 0.01);
}

// Without a panel: the preferences' models outside 1 to 5, the Strenix
// models settled for the attempt, and a failure with both simulated.
TEST_F(X11ModalWindows, ModelsSettledAndFailuresWithoutAPanel) {
  GV_SKIP_WITHOUT_X11();
  struct Case {
    int preferred;
    bool robot;
    int attempted;  // 0: none
    const char* thrown;
  };
  const std::vector<Case> cases = {
      {0, true, 0, kCutterModelNotSetText},
      {6, false, 0, kCutterModelNotSetText},
      {5, true, 4, nullptr},
      {3, true, 4, nullptr},
      {2, true, 2, nullptr},
  };
  for (const Case& c : cases) {
    attempts_.clear();
    prefer_model(c.preferred);
    std::unique_ptr<CSpotCutter> cutter;
    const std::string thrown = thrown_text([&] { cutter = CSpotCutter::sCreateFromPreferences(c.robot, true); });
    EXPECT_EQ(thrown, c.thrown ? c.thrown : "(nothing thrown)") << c.preferred;
    EXPECT_EQ(cutter != nullptr, c.thrown == nullptr) << c.preferred;
    EXPECT_EQ(attempts_.size(), c.attempted ? 1u : 0u) << c.preferred;
    if (c.attempted && !attempts_.empty()) {
      EXPECT_EQ(attempts_[0].model, c.attempted) << c.preferred;
      EXPECT_EQ(attempts_[0].progress, "") << "both simulated: no progress panel";
    }
    EXPECT_EQ(gfx_modal_top(), nullptr) << "no panel is left running";
  }
  EXPECT_EQ(thrown_text([] { CSpotCutter::sNewCutter(6, true, true); }), kUnknownCutterModelText);
}

}  // namespace
