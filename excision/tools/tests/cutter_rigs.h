// The cutter models over their simulators, as the excision tools' tests
// drive them: the first model's robot on a pseudo-terminal (testing/
// krel_robot_sim.h), the second model behind its HID port on the
// in-process bus (testing/veyra_cutter_sim.h). A rig connects a real
// cutter, reads back where material was deposited and can lose the link.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/krel_spot_cutter.h"
#include "cutters/robot_port_settings.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/tests/test_cutter.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "testing/krel_robot_sim.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"

namespace cutter_rigs {

using gvtest::KrelRobotSim;
using veyra_sim::CVeyraCutterSim;

// The first model's waits shortened as in its own tests (the second's
// device runs on the cutters' clock and needs none).
constexpr const char* kTimeScale = "0.03";
constexpr int kModel1 = CSpotCutterTypes::kModelKarvosta25;
constexpr double kKrelUnitMm = 0.01;
// The second model's units (cm) and its stage's top edge, whence its y runs
// down.
constexpr float kVeyraMmPerUnit = 10;
constexpr float kVeyraStageTopMm = 306;
constexpr float kVeyraHeightTolerance = 1e-3f;
// Two plotter units: where the robot stops over a well.
constexpr double kDepositToleranceMm = 0.02;
// A cutter model over its simulator as the tests use it.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual const char* name() const = 0;
  // A new link to a fresh simulator (the cutter back after a lost line).
  virtual void restart() = 0;
  // A real cutter on the link, calibrated to take image millimetres as
  // stage millimetres unless told; the simulator's record starts after it.
  virtual CSpotCutterBase& connect(bool calibrated) = 0;
  virtual CSpotCutterBase& cutter() = 0;
  // The connected cutter handed to an owner of its own (a panel); the rig
  // keeps watching its simulator and must not outlive that owner's use.
  virtual std::unique_ptr<CSpotCutterBase> release() = 0;
  // Where material was deposited (stage mm), in order.
  virtual std::vector<CRealPoint> deposits() = 0;
  // Whether anything moved since the connection.
  virtual bool moved() = 0;
  // The line or device goes now, between two cuts.
  virtual void lose_link() = 0;
  // The plates the user was asked to load, by name.
  virtual std::vector<std::string> prompts() = 0;
  // What the cutter showed through prompts of its own (not the alerts).
  virtual std::vector<std::string> own_alerts() = 0;
  // The place of a well of plate 1 (whatever carrier position it got).
  CRealPoint well_at(const CMicroTiterPlate& plate, uint16_t well) {
    return cutter().mGetWellPosition(MTP_TYPE_96_WELL, cutter().mGetPlateCarrierPosition(int(plate.mId())),
                                     MTP_FILL_BY_ROWS, well);
  }
};

// The first model, its plate prompt answered by the test: the plate asked
// for is put on the stage.
class PromptedKrelCutter : public CKrelSpotCutter {
 public:
  using CKrelSpotCutter::CKrelSpotCutter;
  std::vector<std::string> prompts;
  int loaded = -1;
  void mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin*) override {
    prompts.push_back(plate.mGetName());
    loaded = int(plate.mId());
  }
  bool mIsPlateLoaded(int plate_id) override { return loaded == plate_id; }
  void mResetPlates() override { loaded = -1; }
};

class KrelRig : public Rig {
 public:
  KrelRig() {
    krel_spot_cutter_reset();
    restart();
  }
  ~KrelRig() override {
    owned_.reset();
    krel_spot_cutter_reset();
  }
  const char* name() const override { return "first model"; }
  void restart() override {
    owned_.reset();
    cutter_ = nullptr;
    sim_.reset();
    pty_ = std::make_unique<SerialPty>();
    sim_ = std::make_unique<KrelRobotSim>(*pty_, KrelRobotSim::Options{});
    CSpotCutterRobotPortSettings line(kModel1);
    line.m_devicePath = pty_->slavePath();
    line.mSave();
  }
  CSpotCutterBase& connect(bool calibrated) override {
    owned_ = std::make_unique<PromptedKrelCutter>(kModel1, false, true);
    cutter_ = owned_.get();
    if (calibrated) cutter_->mSetCalibration(std::make_unique<cutter_test::OffsetCalibration>());
    sim_->sync();
    sim_->clearCommands();
    return *cutter_;
  }
  CSpotCutterBase& cutter() override { return *cutter_; }
  std::unique_ptr<CSpotCutterBase> release() override { return std::move(owned_); }
  std::vector<CRealPoint> deposits() override {
    if (!sim_->hungUp()) sim_->sync();
    std::vector<CRealPoint> points;
    for (const KrelRobotSim::Point& p : sim_->deposits())
      points.emplace_back(float(p.x * kKrelUnitMm), float(p.y * kKrelUnitMm));
    return points;
  }
  bool moved() override {
    sim_->sync();
    return !sim_->commands().empty();
  }
  // The robot closes the line at the next pen down, once it has taken what
  // came before.
  void lose_link() override {
    sim_->sync();
    sim_->setFault(KrelRobotSim::Fault::kHangUpAtPenDown);
  }
  std::vector<std::string> prompts() override { return cutter_->prompts; }
  void fault(KrelRobotSim::Fault f) {
    sim_->sync();
    sim_->setFault(f);
  }
  std::vector<std::string> own_alerts() override { return {}; }

 private:
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", std::string(kTimeScale)};
  std::unique_ptr<SerialPty> pty_;
  std::unique_ptr<KrelRobotSim> sim_;
  std::unique_ptr<PromptedKrelCutter> owned_;
  PromptedKrelCutter* cutter_ = nullptr;
};

// The second model's gel head; the carrier it proposes is taken as loaded.
class VeyraRig : public Rig {
 public:
  VeyraRig() { restart(); }
  ~VeyraRig() override { owned_.reset(); }
  const char* name() const override { return "second model"; }
  void restart() override {
    owned_.reset();
    cutter_ = nullptr;
    device_.reset();
    handler_.reset();
    sim_ = std::make_unique<CVeyraCutterSim>(veyra_sim::stage_travel_config());
    sim_->mSwitches() |= kVeyraSwitchGelHead;
    handler_ = std::make_unique<veyra_sim::SimulatorOnTheBus>(*sim_);
    device_ = std::make_unique<VeyraInProcessDevice>(*handler_);
  }
  CSpotCutterBase& connect(bool calibrated) override {
    owned_ = std::make_unique<CVeyraSpotCutter>(kGelHead, false, true, false);
    cutter_ = owned_.get();
    VeyraCutterPrompts& p = cutter_->mPrompts();
    p.make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_->mBus()); };
    p.attention = [this](const std::string& message, Gvrwin*) {
      attentions_.push_back(message);
      return true;
    };
    // A lost device is not plugged back during the run: Cancel.
    p.retry = [this](const std::string& failure) {
      attentions_.push_back(failure);
      return false;
    };
    p.load_plates = [this](const VeyraCarrier& proposed, Gvrwin*) {
      for (const auto& slot : proposed)
        if (slot.m_inUse) prompts_.push_back(slot.mGetName());
      return true;
    };
    cutter_->mConnect(false, true);
    if (calibrated) cutter_->mSetCalibration(std::make_unique<cutter_test::OffsetCalibration>());
    first_line_ = sim_->mReceivedLines().size();
    return *cutter_;
  }
  CSpotCutterBase& cutter() override { return *cutter_; }
  std::unique_ptr<CSpotCutterBase> release() override { return std::move(owned_); }
  // The dispenses the simulator saw at a 96-well plate's eject height,
  // each where the head stood (the washes and the wetting of a spot are
  // at other heights).
  std::vector<CRealPoint> deposits() override {
    const float eject_z = cutter_->mVeyraSettings().mGetEjectHeight(MTP_TYPE_96_WELL) / kVeyraMmPerUnit;
    std::vector<CRealPoint> points;
    for (const CVeyraCutterSim::Dispense& d : sim_->mDispenses())
      if (std::fabs(d.z - eject_z) < kVeyraHeightTolerance)
        points.emplace_back(d.x * kVeyraMmPerUnit, kVeyraStageTopMm - d.y * kVeyraMmPerUnit);
    return points;
  }
  bool moved() override { return sim_->mReceivedLines().size() > first_line_; }
  void lose_link() override { device_->mUnplug(); }
  std::vector<std::string> prompts() override { return prompts_; }
  std::vector<std::string> own_alerts() override { return attentions_; }

 private:
  static constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
  std::unique_ptr<CVeyraCutterSim> sim_;
  std::unique_ptr<veyra_sim::SimulatorOnTheBus> handler_;
  std::unique_ptr<VeyraInProcessDevice> device_;
  std::unique_ptr<CVeyraSpotCutter> owned_;
  CVeyraSpotCutter* cutter_ = nullptr;
  std::vector<std::string> attentions_, prompts_;
  std::size_t first_line_ = 0;
};

}  // namespace cutter_rigs
