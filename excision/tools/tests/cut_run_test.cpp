// The cut run against the first cutter model's robot on a pseudo-terminal
// (testing/krel_robot_sim.h): what goes into which well, what the table
// file says at each point of a run, pauses, plates to load, a line lost
// in the middle of a spot and the table opened again after it.
#include "excision/tools/cut_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/krel_cutter_settings.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/robot_port_settings.h"
#include "cutters/tests/test_cutter.h"
#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/spot_cutter.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "testing/krel_robot_sim.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"

namespace {

using gvtest::KrelRobotSim;

// The cutters' waits shortened as in the model's own tests.
constexpr const char* kTimeScale = "0.03";
constexpr int kModel1 = CSpotCutterTypes::kModelKarvosta25;
constexpr double kUnitMm = 0.01;
constexpr float kTipMm = 0.75f;
// Three touching cuts in a row: a box three cut diameters long.
constexpr float kCutDiameter = 2 * kTipMm * kExcisionUnitsPerMM;
// The model's cutting area ends at 220 mm; a spot centred 0.5 mm before it
// has a cut beyond it.
constexpr float kOffStageX = 2195;
constexpr uint16_t kPlate = 1;
// Two plotter units: where the robot stops over a well.
constexpr double kDepositToleranceMm = 0.02;
// The smallest pool the large memory manager takes.
constexpr std::size_t kSpotPool = 104857600;

// The model with its plate prompt answered by the test: the plate asked
// for is put on the stage.
class PromptedCutter : public CKrelSpotCutter {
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

// A spot: its centre (gel units of 0.1 mm, mapped 1:1 onto stage tenths)
// and its well.
struct Spot {
  float x, y;
  uint16_t well;
  int cuts;
};

class CutRun : public cutter_test::CutterFolderTest {
 protected:
  void SetUp() override {
    CutterFolderTest::SetUp();
    krel_spot_cutter_reset();
    start_robot();
  }
  void TearDown() override {
    cutter_.reset();
    krel_spot_cutter_reset();
    CutterFolderTest::TearDown();
  }

  void start_robot() {
    cutter_.reset();
    sim_.reset();
    pty_ = std::make_unique<SerialPty>();
    sim_ = std::make_unique<KrelRobotSim>(*pty_, KrelRobotSim::Options{});
    CSpotCutterRobotPortSettings line(kModel1);
    line.m_devicePath = pty_->slavePath();
    line.mSave();
  }
  // A real robot (camera simulated), calibrated to take image millimetres
  // as stage millimetres unless told.
  PromptedCutter& connect(bool calibrated = true) {
    cutter_ = std::make_unique<PromptedCutter>(kModel1, false, true);
    if (calibrated) cutter_->mSetCalibration(std::make_unique<cutter_test::OffsetCalibration>());
    sim_->sync();
    sim_->clearCommands();
    return *cutter_;
  }

  // One column, a row per spot, every spot Selected with its well on
  // plate 1, written to the table file.
  void make_table(const std::vector<Spot>& spots) {
    table_ = std::make_unique<CSpotCutTable>(uint32_t(spots.size()), 1);
    table_->m_tipRadiusMM = kTipMm;
    table_->m_multipleCuts = true;
    table_->m_maxCutsPerSpot = 3;
    table_->m_plateSize = MTP_TYPE_96_WELL;
    CMicroTiterPlate plate;
    plate.mSetType(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
    plate.mSetPlateNumber(kPlate);
    plate.mSetName("Plate for the run");
    table_->mAddPlate(&plate);
    table_->mAssignPlateIds();
    for (std::size_t r = 0; r < spots.size(); ++r) {
      const Spot& s = spots[r];
      CSpotCutCell& cell = table_->mCell(uint32_t(r), 0);
      // A little longer than the touching cuts, so that each fits inside.
      const float half = (kCutDiameter * s.cuts + 1) / 2, half_h = (kCutDiameter + 1) / 2;
      cell.mSetRequest(std::make_unique<CExcisionRequest>(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, kTipMm,
                                                          CRealRect(s.y + half_h, s.x - half, s.x + half, s.y - half_h),
                                                          kPlate, s.well, true, 3));
      cell.m_status = SCT_ACTIVE | SCT_SELECTED;
      cell.m_quantity = float(r + 1);  // keeps the display order the row order
      cell.m_memspot = int32_t(r);
      cell.mSetPlateNumber(kPlate);
      cell.mSetWellNumber(s.well);
    }
    path_ = tmp_.path("Set1.cut");
    CSpotCutTableIO(path_).mWriteTable(*table_);
  }
  std::unique_ptr<CSpotCutTable> read_file() { return CSpotCutTableIO(path_).mReadTable(false); }

  // The run over the table with the hooks the test sets; gel tenths of a
  // millimetre become image millimetres.
  std::unique_ptr<CCutRun> make_run() {
    CutRunHooks hooks;
    hooks.to_cutter_pixel = [](const CCutListItem&, const CRealPoint& p) {
      return CRealPoint(p.m_x / kExcisionUnitsPerMM, p.m_y / kExcisionUnitsPerMM);
    };
    hooks.status = [this](const std::string& s) { status_.push_back(s); };
    hooks.alert = [this](int, const std::string& m, const std::string& d) { alerts_.alerts.push_back(m + "|" + d); };
    hooks.poll_events = [this] {
      ++polls_;
      if (on_poll_) on_poll_(polls_);
    };
    hooks.ask_resume = [this] {
      ++pause_alerts_;
      return on_pause_ ? on_pause_() : true;
    };
    auto run = std::make_unique<CCutRun>(*table_, path_, *cutter_, std::move(hooks));
    run->mBuildItems();
    return run;
  }
  // Go, then every queued step.
  static void go(CCutRun& run) {
    ASSERT_TRUE(run.mBeginRun());
    while (run.mIsStepQueued()) run.mRunStep();
  }

  // The deposits in stage millimetres and the wells they should be in.
  std::vector<CRealPoint> deposits() {
    if (!sim_->hungUp()) sim_->sync();
    std::vector<CRealPoint> points;
    for (const KrelRobotSim::Point& p : sim_->deposits()) points.emplace_back(float(p.x * kUnitMm), float(p.y * kUnitMm));
    return points;
  }
  CRealPoint well_at(uint16_t well) {
    return cutter_->mGetWellPosition(MTP_TYPE_96_WELL, cutter_->mGetPlateCarrierPosition(1), MTP_FILL_BY_ROWS, well);
  }
  // Each well of the file's cells holds as many deposits as the cell has
  // cuts made, in the order the cells were cut.
  void expect_deposits_match_file(const CSpotCutTable& file, const std::vector<uint32_t>& row_order) {
    std::vector<uint16_t> wells;
    for (uint32_t r : row_order) {
      const CSpotCutCell& cell = file.mCell(r, 0);
      ASSERT_NE(cell.mGetRequest(), nullptr);
      for (int i = 0; i < cell.mGetRequest()->mCountExcisions(EXCISION_CUT); ++i) wells.push_back(cell.m_well_number);
    }
    expect_deposits_into(wells);
  }
  // The robot's deposits, in order, over these wells of plate 1.
  void expect_deposits_into(const std::vector<uint16_t>& wells) {
    const std::vector<CRealPoint> got = deposits();
    ASSERT_EQ(got.size(), wells.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].m_x, well_at(wells[i]).m_x, kDepositToleranceMm) << i;
      EXPECT_NEAR(got[i].m_y, well_at(wells[i]).m_y, kDepositToleranceMm) << i;
    }
  }

  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", std::string(kTimeScale)};
  std::unique_ptr<SerialPty> pty_;
  std::unique_ptr<KrelRobotSim> sim_;
  std::unique_ptr<PromptedCutter> cutter_;
  std::unique_ptr<CSpotCutTable> table_;
  std::string path_;
  std::vector<std::string> status_;
  int polls_ = 0, pause_alerts_ = 0;
  std::function<void(int)> on_poll_;
  std::function<bool()> on_pause_;
};

TEST_F(CutRun, CutsEverySpotIntoItsWellSkipsTheOffStageOneAndEndsWithThePlateKept) {
  connect();
  make_table({{1000, 800, 0, 3}, {kOffStageX, 800, 1, 3}, {1200, 900, 2, 2}});
  auto run = make_run();
  ASSERT_EQ(run->mTotalCuts(), 3);
  // Before the first cut, the file already gives the well to the spot.
  uint32_t first_cut_status = 0;
  uint16_t first_cut_well = 99;
  on_poll_ = [&](int poll) {
    if (poll != 1) return;
    auto file = read_file();
    first_cut_status = file->mCell(0, 0).m_status;
    first_cut_well = file->mCell(0, 0).m_well_number;
  };
  go(*run);
  EXPECT_TRUE(first_cut_status & SCT_IN_PROGRESS) << std::hex << first_cut_status;
  EXPECT_EQ(first_cut_well, 0);

  EXPECT_FALSE(run->mIsRunning());
  EXPECT_TRUE(run->mIsFinished());
  EXPECT_EQ(cutter_->prompts, std::vector<std::string>{"Plate for the run"}) << "one prompt for the one plate";
  EXPECT_TRUE(cutter_->mIsPlateLoaded(int(table_->mPlates().front().mId()))) << "a normal end keeps the plates";
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();

  auto file = read_file();
  const struct {
    uint32_t row;
    uint32_t status;  // the bits 0x7F0 expected
    int cut;
  } rows[] = {{0, SCT_COMPLETED, 3}, {1, SCT_SELECTED, 0}, {2, SCT_COMPLETED, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const CSpotCutCell& cell = file->mCell(r.row, 0);
    EXPECT_EQ(cell.m_status & 0x7F0, r.status) << std::hex << cell.m_status;
    EXPECT_EQ(cell.mGetRequest()->mCountExcisions(EXCISION_CUT), r.cut);
    EXPECT_EQ(cell.m_mtp_number, kPlate);
  }
  // The off-stage spot is marked in the list only; the file keeps it planned.
  EXPECT_EQ(run->mItems()[1]->m_status & 0xFF0, SCT_OFF_STAGE);
  expect_deposits_match_file(*file, {0, 2});
  // The well prefix ends in a colon and a blank before the format's colon.
  ASSERT_FALSE(status_.empty());
  EXPECT_EQ(status_.front(), "Well 1, A01: : Spot 1 of 3, Cut 1 of 3");
  EXPECT_EQ(status_.back(), "Completed");
}

TEST_F(CutRun, APauseInTheSecondOfThreeCutsLeavesARecutThatResumeCompletes) {
  struct Case {
    const char* name;
    bool resume;
  } cases[] = {{"resume", true}, {"stop", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_robot();
    connect();
    make_table({{1000, 800, 5, 3}});
    polls_ = pause_alerts_ = 0;
    auto run = make_run();
    on_poll_ = [&](int poll) {
      if (poll == 2) run->mRequestPause();
    };
    int cut_at_pause = -1;
    uint32_t status_at_pause = 0;
    on_pause_ = [&] {
      auto file = read_file();
      cut_at_pause = file->mCell(0, 0).mGetRequest()->mCountExcisions(EXCISION_CUT);
      status_at_pause = file->mCell(0, 0).m_status;
      return c.resume;
    };
    go(*run);
    EXPECT_EQ(pause_alerts_, 1);
    EXPECT_EQ(cut_at_pause, 2);
    EXPECT_EQ(status_at_pause & 0x7F0, SCT_RECUT) << std::hex << status_at_pause;
    EXPECT_FALSE(run->mIsRunning());
    auto file = read_file();
    const CSpotCutCell& cell = file->mCell(0, 0);
    EXPECT_EQ(cell.m_status & 0x7F0, c.resume ? SCT_COMPLETED : SCT_RECUT);
    EXPECT_EQ(cell.mGetRequest()->mCountExcisions(EXCISION_CUT), c.resume ? 3 : 2);
    EXPECT_EQ(cell.m_well_number, 5);
    expect_deposits_match_file(*file, {0});
  }
}

TEST_F(CutRun, ALineLostBetweenTwoCutsEndsTheRunOnceAndTheReopenedTableFinishesIntoTheSameWell) {
  connect();
  make_table({{1000, 800, 0, 2}, {1100, 800, 1, 2}, {1200, 800, 2, 2}});
  {
    auto run = make_run();
    // After the first cut of the second spot the robot closes the line at
    // the next pen down (once it has taken that cut's deposit).
    on_poll_ = [&](int poll) {
      if (poll != 3) return;
      sim_->sync();
      sim_->setFault(KrelRobotSim::Fault::kHangUpAtPenDown);
    };
    go(*run);
    EXPECT_FALSE(run->mIsRunning());
    EXPECT_FALSE(run->mIsStepQueued()) << "the run would go on against a dead line";
    EXPECT_EQ(alerts_.alerts.size(), 1u);
    EXPECT_EQ(alerts_.alerts.front().substr(0, alerts_.alerts.front().find('|')), kCutterRunErrorText);
    auto file = read_file();
    EXPECT_EQ(file->mCell(0, 0).m_status & 0x7F0, SCT_COMPLETED);
    EXPECT_EQ(file->mCell(1, 0).m_status & 0x7F0, SCT_RECUT);
    EXPECT_EQ(file->mCell(1, 0).m_well_number, 1);
    EXPECT_EQ(file->mCell(1, 0).mGetRequest()->mCountExcisions(EXCISION_CUT), 1);
    EXPECT_EQ(file->mCell(2, 0).m_status & 0x7F0, SCT_SELECTED);
    expect_deposits_match_file(*file, {0, 1});
  }
  // The cutter back on a new line; the table opened again from its file.
  start_robot();
  connect();
  alerts_.alerts.clear();
  polls_ = 0;
  on_poll_ = nullptr;
  table_ = read_file();
  auto run = make_run();
  go(*run);
  EXPECT_TRUE(alerts_.alerts.empty());
  auto file = read_file();
  for (uint32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(file->mCell(r, 0).m_status & 0x7F0, SCT_COMPLETED);
    EXPECT_EQ(file->mCell(r, 0).m_well_number, r);
  }
  // The re-cut spot's second cut and the third spot's two, into wells 1 and 2.
  expect_deposits_into({1, 2, 2});
}

TEST_F(CutRun, ATableOpenedAfterACrashTurnsInProgressIntoRecutAndMarksCompletedSpotsExcised) {
  make_table({{1000, 800, 4, 2}, {1100, 800, 6, 2}, {1200, 800, 7, 2}});
  // The gel spots' columns live in the large memory manager.
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(kSpotPool, tmp_.mkdir("pool").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  auto owned = std::make_unique<GelSpots>();
  GelSpots& gel = *owned;
  ASSERT_GE(gel.mAllocSpotArrays(3, kGspOptionNoGelRecord), 3);
  gel.totspots = 3;
  table_->m_cols[0].m_gelSpots = &gel;
  // The crash came after the first cut of row 0; row 1 was completed.
  table_->mCell(0, 0).m_status = SCT_ACTIVE | SCT_IN_PROGRESS;
  table_->mCell(0, 0).mGetRequest()->mExcisions()[0].m_status = EXCISION_CUT;
  table_->mCell(0, 0).mGetRequest()->mExcisions()[1].m_status = EXCISION_CUTTING;
  table_->mCell(1, 0).m_status = SCT_ACTIVE | SCT_COMPLETED;
  EXPECT_TRUE(cut_run_recover_table(*table_));
  const CSpotCutCell& crashed = table_->mCell(0, 0);
  EXPECT_EQ(crashed.m_status, SCT_ACTIVE | SCT_RECUT);
  EXPECT_EQ(crashed.m_mtp_number, kPlate);
  EXPECT_EQ(crashed.m_well_number, 4) << "the well that holds the first cut";
  EXPECT_EQ(crashed.mGetRequest()->mExcisions()[1].m_status, EXCISION_PLANNED);
  const uint32_t expected_marks[] = {0, kMsetExcisedBit, 0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gel.set[i] & kMsetExcisedBit, expected_marks[i]) << i;
  EXPECT_FALSE(cut_run_recover_table(*table_)) << "a second opening changes nothing";
  table_->m_cols[0].m_gelSpots = nullptr;
  // Go puts the crashed spot's second cut into its own well, and the
  // completed spot is not cut again.
  connect();
  auto run = make_run();
  go(*run);
  expect_deposits_into({4, 7, 7});
  owned.reset();
  qvm_shutdown();
}

TEST_F(CutRun, GoOnARealUncalibratedCutterIsRefusedBeforeAnyMove) {
  connect(false);
  make_table({{1000, 800, 0, 1}});
  auto run = make_run();
  EXPECT_FALSE(run->mBeginRun());
  EXPECT_FALSE(run->mIsRunning());
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kCutterNotCalibratedText) + "|"});
  sim_->sync();
  EXPECT_TRUE(sim_->commands().empty());
  EXPECT_TRUE(sim_->deposits().empty());
}

}  // namespace
