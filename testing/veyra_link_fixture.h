// The second model's command layer on the in-process simulator: a cutter
// stand-in that records its log lines, busy panels and pause questions, the
// window layer's alerts recorded. Waits, dwells and moves run on the
// headless window layer's clock, which a wait moves on at once.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_clock.h"
#include "cutters/veyra_commands.h"
#include "testing/recorded_alerts.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_sim_port.h"

namespace veyra_sim {

struct RecordingHost : CVeyraCutterHost {
  bool simulated = false;
  CRealRect stage{306, 0, 400, 0};
  float normal_speed = 50, drag_speed = 5, wiggle_speed = 20, transit_height = 15;
  std::vector<std::string> log, panels, questions;
  // The answers to the pause questions, in order; "Cancel" when none is left.
  std::vector<bool> resume_answers;
  CVeyraCutterSim* sim = nullptr;
  int homes = 0;

  bool mIsRobotSimulated() override { return simulated; }
  CRealRect mStageArea() override { return stage; }
  float mNormalSpeed() override { return normal_speed; }
  float mDragSpeed() override { return drag_speed; }
  float mWiggleSpeed() override { return wiggle_speed; }
  void mLogCommand(const std::string& text, const std::string& prefix) override { log.push_back(prefix + text); }
  void mWaitMicroseconds(long microseconds) override { cutter_sleep_us(microseconds); }
  bool mIsInsideGelArea(const CRealPoint&) override { return true; }
  void mMoveToHome() override { ++homes; }
  float mTransitHeight() override { return transit_height; }
  void mShowBusy(const char* text) override { panels.push_back(std::string("open: ") + text); }
  void mCloseBusy() override { panels.push_back("close"); }
  bool mAskResume(const char* message, const char* detail) override {
    questions.push_back(std::string(message) + "|" + detail);
    if (resume_answers.empty()) return false;
    const bool ready = resume_answers.front();
    resume_answers.erase(resume_answers.begin());
    if (ready && sim) sim->mSetReady(true);
    return ready;
  }
  void mPollEvents() override { cutter_sleep_us(kMicrosecondsPerPoll); }

  static constexpr long kMicrosecondsPerPoll = 1000;
};

// A cutter of its own, its port attached, for one row of a table; sent()
// is what the simulator received since.
struct FreshLink {
  CVeyraCutterSim sim;
  RecordingHost host;
  CVeyraCommandLink link{host};
  CSimPort* port = nullptr;  // owned by the link
  size_t first = 0;

  explicit FreshLink(Config config = {}) : sim(config) {
    host.sim = &sim;
    auto owned = std::make_unique<CSimPort>(sim);
    port = owned.get();
    link.mAttachPort(std::move(owned));
    first = sim.mReceivedLines().size();
  }
  std::vector<std::string> sent() const {
    const auto& lines = sim.mReceivedLines();
    return {lines.begin() + long(first), lines.end()};
  }
};

class VeyraLinkFixture : public ::testing::Test {
 protected:
  explicit VeyraLinkFixture(Config config = {}) : sim_(config) { host_.sim = &sim_; }

  void SetUp() override { app_set_commands(&alerts_); }
  void TearDown() override { app_set_commands(nullptr); }

  // Attaches the port; what the simulator receives from then on is what
  // sent() gives.
  void attach() {
    auto port = std::make_unique<CSimPort>(sim_);
    port_ = port.get();
    link_.mAttachPort(std::move(port));
    first_line_ = sim_.mReceivedLines().size();
    first_report_ = sim_.mTextReports().size();
  }

  std::vector<std::string> sent() const {
    const auto& lines = sim_.mReceivedLines();
    return {lines.begin() + long(first_line_), lines.end()};
  }
  std::vector<size_t> report_sizes() const {
    std::vector<size_t> sizes;
    const auto& reports = sim_.mTextReports();
    for (size_t i = first_report_; i < reports.size(); ++i) sizes.push_back(reports[i].size());
    return sizes;
  }

  gvtest::RecordedAlerts alerts_;
  CVeyraCutterSim sim_;
  RecordingHost host_;
  CVeyraCommandLink link_{host_};
  CSimPort* port_ = nullptr;
  size_t first_line_ = 0, first_report_ = 0;
};

}  // namespace veyra_sim
