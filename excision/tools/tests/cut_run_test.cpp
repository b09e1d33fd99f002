// The cut run against each cutter model's simulator: the first model's
// robot on a pseudo-terminal (testing/krel_robot_sim.h) and the second
// model behind its HID port on the in-process bus (testing/
// veyra_cutter_sim.h). What goes into which well, what the table file says
// at each point of a run, pauses, plates to load, a line or device lost in
// the middle of a spot and the table opened again after it.
#include "excision/tools/cut_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/krel_cutter_settings.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/robot_port_settings.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/tests/test_cutter.h"
#include "database/database_adapter.h"
#include "database/tests/lab_client_fixture.h"
#include "excision/tools/tests/cutter_rigs.h"
#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/spot_cutter.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "window/services/shell_services.h"
#include "workset/services/database_services.h"
#include "testing/file_text.h"
#include "testing/krel_robot_sim.h"
#include "testing/lab_server.h"
#include "testing/python_runner.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"

namespace {

using namespace cutter_rigs;

constexpr float kTipMm = 0.75f;
// Three touching cuts in a row: a box three cut diameters long.
constexpr float kCutDiameter = 2 * kTipMm * kExcisionUnitsPerMM;
// A spot centred 0.5 mm before the cutting area's right edge has a cut
// beyond it.
constexpr float kOffStageX = -0.5f;
constexpr uint16_t kPlate = 1;
// The smallest pool the large memory manager takes.
constexpr std::size_t kSpotPool = 104857600;

// A spot: its centre (mm from the cutting area's lower left corner; a
// negative x counts from its right edge), its well and its cuts in a row.
struct Spot {
  float x, y;
  uint16_t well;
  int cuts;
};

class CutRun : public cutter_test::CutterFolderTest {
 protected:
  void TearDown() override {
    rig_.reset();
    CutterFolderTest::TearDown();
  }

  // The body once against each model's simulator.
  void for_each_rig(const std::function<void()>& body) {
    const std::function<std::unique_ptr<Rig>()> makers[] = {[] { return std::make_unique<KrelRig>(); },
                                                            [] { return std::make_unique<VeyraRig>(); }};
    for (const auto& make : makers) {
      rig_ = make();
      SCOPED_TRACE(rig_->name());
      alerts_.alerts.clear();
      status_.clear();
      polls_ = pause_alerts_ = 0;
      on_poll_ = nullptr;
      on_pause_ = nullptr;
      body();
      rig_.reset();
      if (HasFatalFailure()) return;
    }
  }

  // One column, a row per spot, every spot Selected with its well on
  // plate 1, written to the table file. Spots lie at millimetres from the
  // cutting area's lower left corner (negative x: from its right edge).
  void make_table(const std::vector<Spot>& spots) {
    const CRealRect area = rig_->cutter().mGetCuttingArea();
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
      const float x = (s.x < 0 ? area.m_right + s.x : area.m_left + s.x) * kExcisionUnitsPerMM;
      const float y = (area.m_bottom + s.y) * kExcisionUnitsPerMM;
      CSpotCutCell& cell = table_->mCell(uint32_t(r), 0);
      // A little longer than the touching cuts, so that each fits inside.
      const float half = (kCutDiameter * s.cuts + 1) / 2, half_h = (kCutDiameter + 1) / 2;
      cell.mSetRequest(std::make_unique<CExcisionRequest>(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, kTipMm,
                                                          CRealRect(y + half_h, x - half, x + half, y - half_h),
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
  const CMicroTiterPlate& plate() { return table_->mPlates().front(); }
  // The laboratory of the database tests, as the server's seed file.
  std::string lab_seed() {
    const std::string seed = tmp_.path("seed.json");
    EXPECT_TRUE(write_file_text(seed, labtest::kSeed));
    return seed;
  }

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
    auto run = std::make_unique<CCutRun>(*table_, path_, rig_->cutter(), std::move(hooks));
    run->mBuildItems();
    return run;
  }
  // Go, then every queued step.
  static void go(CCutRun& run) {
    ASSERT_TRUE(run.mBeginRun());
    while (run.mIsStepQueued()) run.mRunStep();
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
  // The simulator's deposits, in order, over these wells of plate 1.
  void expect_deposits_into(const std::vector<uint16_t>& wells) {
    const std::vector<CRealPoint> got = rig_->deposits();
    ASSERT_EQ(got.size(), wells.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const CRealPoint well = rig_->well_at(plate(), wells[i]);
      EXPECT_NEAR(got[i].m_x, well.m_x, kDepositToleranceMm) << i;
      EXPECT_NEAR(got[i].m_y, well.m_y, kDepositToleranceMm) << i;
    }
  }

  std::unique_ptr<Rig> rig_;
  std::unique_ptr<CSpotCutTable> table_;
  std::string path_;
  std::vector<std::string> status_;
  int polls_ = 0, pause_alerts_ = 0;
  std::function<void(int)> on_poll_;
  std::function<bool()> on_pause_;
};

TEST_F(CutRun, CutsEverySpotIntoItsWellSkipsTheOffStageOneAndEndsWithThePlateKept) {
  for_each_rig([&] {
    rig_->connect(true);
    make_table({{100, 80, 0, 3}, {kOffStageX, 80, 1, 3}, {120, 90, 2, 2}});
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
    EXPECT_EQ(rig_->prompts(), std::vector<std::string>{"Plate for the run"}) << "one prompt for the one plate";
    EXPECT_TRUE(rig_->cutter().mIsPlateLoaded(int(plate().mId()))) << "a normal end keeps the plates";
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
    EXPECT_EQ(rig_->own_alerts(), std::vector<std::string>{});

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
  });
}

TEST_F(CutRun, APauseInTheSecondOfThreeCutsLeavesARecutThatResumeCompletes) {
  for (bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "resume" : "stop");
    for_each_rig([&] {
      rig_->connect(true);
      make_table({{100, 80, 5, 3}});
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
        return resume;
      };
      go(*run);
      EXPECT_EQ(pause_alerts_, 1);
      EXPECT_EQ(cut_at_pause, 2);
      EXPECT_EQ(status_at_pause & 0x7F0, SCT_RECUT) << std::hex << status_at_pause;
      EXPECT_FALSE(run->mIsRunning());
      auto file = read_file();
      const CSpotCutCell& cell = file->mCell(0, 0);
      EXPECT_EQ(cell.m_status & 0x7F0, resume ? SCT_COMPLETED : SCT_RECUT);
      EXPECT_EQ(cell.mGetRequest()->mCountExcisions(EXCISION_CUT), resume ? 3 : 2);
      EXPECT_EQ(cell.m_well_number, 5);
      expect_deposits_match_file(*file, {0});
    });
  }
}

TEST_F(CutRun, ALinkLostBetweenTwoCutsEndsTheRunOnceAndTheReopenedTableFinishesIntoTheSameWell) {
  for_each_rig([&] {
    rig_->connect(true);
    make_table({{100, 80, 0, 2}, {110, 80, 1, 2}, {120, 80, 2, 2}});
    {
      auto run = make_run();
      // The line or device goes after the first cut of the second spot.
      on_poll_ = [&](int poll) {
        if (poll == 3) rig_->lose_link();
      };
      go(*run);
      EXPECT_FALSE(run->mIsRunning());
      EXPECT_FALSE(run->mIsStepQueued()) << "the run would go on against a dead link";
      std::vector<std::string> shown = alerts_.alerts;
      for (const std::string& a : rig_->own_alerts()) shown.push_back(a);
      EXPECT_EQ(shown.size(), 1u) << "one alert for one failure";
      EXPECT_TRUE(rig_->cutter().mIsPlateLoaded(int(plate().mId()))) << "the plates stay on the cutter";
      auto file = read_file();
      EXPECT_EQ(file->mCell(0, 0).m_status & 0x7F0, SCT_COMPLETED);
      EXPECT_EQ(file->mCell(1, 0).m_status & 0x7F0, SCT_RECUT);
      EXPECT_EQ(file->mCell(1, 0).m_well_number, 1);
      EXPECT_EQ(file->mCell(1, 0).mGetRequest()->mCountExcisions(EXCISION_CUT), 1);
      EXPECT_EQ(file->mCell(2, 0).m_status & 0x7F0, SCT_SELECTED);
      expect_deposits_match_file(*file, {0, 1});
    }
    // The cutter back on a new link; the table opened again from its file.
    rig_->restart();
    rig_->connect(true);
    alerts_.alerts.clear();
    polls_ = 0;
    on_poll_ = nullptr;
    table_ = read_file();
    auto run = make_run();
    go(*run);
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
    auto file = read_file();
    for (uint32_t r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(file->mCell(r, 0).m_status & 0x7F0, SCT_COMPLETED);
      EXPECT_EQ(file->mCell(r, 0).m_well_number, r);
    }
    // The re-cut spot's second cut and the third spot's two.
    expect_deposits_into({1, 2, 2});
  });
}

TEST_F(CutRun, ATableOpenedAfterACrashTurnsInProgressIntoRecutAndMarksCompletedSpotsExcised) {
  // The gel spots' columns live in the large memory manager.
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(kSpotPool, tmp_.mkdir("pool").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  for_each_rig([&] {
    rig_->connect(true);
    make_table({{100, 80, 4, 2}, {110, 80, 6, 2}, {120, 80, 7, 2}});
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
    // The file as the crash left it, opened for a run: recovered on disk too.
    CSpotCutTableIO(path_).mWriteTable(*table_);
    CSpotCutTableIO io(path_);
    ASSERT_NE(cut_run_open_table(io, false), nullptr);
    EXPECT_EQ(read_file()->mCell(0, 0).m_status, SCT_ACTIVE | SCT_RECUT);
    EXPECT_EQ(read_file()->mCell(0, 0).m_well_number, 4);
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
    owned.reset();
    // Go puts the crashed spot's second cut into its own well, and the
    // completed spot is not cut again.
    auto run = make_run();
    go(*run);
    expect_deposits_into({4, 7, 7});
  });
  qvm_shutdown();
}

TEST_F(CutRun, GoOnARealUncalibratedCutterIsRefusedBeforeAnyMove) {
  for_each_rig([&] {
    rig_->connect(false);
    make_table({{100, 80, 0, 1}});
    auto run = make_run();
    EXPECT_FALSE(run->mBeginRun());
    EXPECT_FALSE(run->mIsRunning());
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kCutterNotCalibratedText) + "|"});
    EXPECT_FALSE(rig_->moved());
    EXPECT_TRUE(rig_->deposits().empty());
  });
}

// The user logged in to the laboratory server of the test.
struct LabLogin {
  LabLogin(const LabServerProcess& lab, const std::string& tmp) {
    shell.values["db_server_host"] = "127.0.0.1";
    shell.values["db_server_port"] = std::to_string(lab.portFor(false));
    shell.values["db_server_use_HTTP"] = "0";
    shell.values["db_server_req_URI"] = "/lab";
    shell.values["tmp path"] = tmp;
    app_set_shell(&shell);
    ws_set_database_services(&login);
    db_client_state().mReset();
    DatabaseAdapter::sSetLogin(labtest::kUser, labtest::kPassword, labtest::kDatabase, labtest::kStation);
  }
  std::unique_ptr<DatabaseAdapter> connected() {
    auto adapter = std::make_unique<DatabaseAdapter>();
    adapter->mConnect();
    return adapter;
  }
  ~LabLogin() {
    app_set_shell(nullptr);
    ws_set_database_services(nullptr);
    db_client_state().mReset();
  }
  labtest::MapShell shell;
  labtest::LoginServices login;
};

// The store's plates and excised spots, one line each.
constexpr const char* kStoreDump = R"(
import sqlite3, sys
db = sqlite3.connect(open(sys.argv[2]).read().strip())
out = [" ".join(map(str, r)) for r in db.execute("select pk, experiment_pk, name, plate_type, rows, columns from plates order by rowid")]
out += [" ".join(map(str, r)) for r in db.execute("select plate_pk, row, col, number, gel_pk, image_pk from excised_spots order by rowid")]
open(sys.argv[3], "w").write("\n".join(out))
)";

TEST_F(CutRun, ACompletedSpotOfAStoredExperimentCreatesItsPlateInTheDatabaseBeforeTheExcision) {
  START_LAB(lab, "--seed", lab_seed());
  LabLogin login(lab, tmp_.mkdir("labtmp"));
  auto adapter = login.connected();
  rig_ = std::make_unique<KrelRig>();
  rig_->connect(true);
  // Wells A01 and B03 of a plate without key.
  make_table({{100, 80, 0, 1}, {110, 80, 14, 1}});
  table_->m_rows[0].m_sspnum = 1203;
  table_->m_rows[1].m_sspnum = 1204;
  auto run = make_run();
  CutRunDatabase db;
  db.adapter = adapter.get();
  db.experiment_key = "17";
  db.member_keys = [](const CCutListItem&) { return std::make_pair(std::string("G1"), std::string("I1")); };
  run->mSetDatabase(db);
  go(*run);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
  const std::string key = table_->mPlates().front().mGetPlateKey();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(read_file()->mPlates().front().mGetPlateKey(), key) << "the file keeps the plate's key";

  const std::string script = tmp_.path("dump.py");
  ASSERT_TRUE(write_file_text(script, kStoreDump));
  std::string dump, why;
  ASSERT_EQ(pyrun::run(script, "dump", lab.recordPath("store/lab.sqlite"), &dump, &why), pyrun::kOk) << why;
  const std::vector<std::string> expected = {key + " 17 Plate for the run Microtiter Plate 8 12",
                                             key + " 1 1 1203 G1 I1", key + " 2 3 1204 G1 I1"};
  EXPECT_EQ(LabServerProcess::lines(dump), expected);
}


// The adapter of the test's laboratory server, noting each excision record
// the run hands it before it sends the request.
class NotingAdapter : public DatabaseAdapter {
 public:
  std::string mCreateExcision(const std::string& experiment, const DBExcision& excision) override {
    excisions.push_back(excision);
    return DatabaseAdapter::mCreateExcision(experiment, excision);
  }
  std::vector<DBExcision> excisions;
};

// An excision is pooled when another item of the run goes into the same
// well of the same plate: the two spots sharing well A01 are, the one in
// B03 is not. The store gets the same three excisions.
TEST_F(CutRun, AnExcisionSharingItsWellWithAnotherItemOfTheRunIsPooled) {
  START_LAB(lab, "--seed", lab_seed());
  LabLogin login(lab, tmp_.mkdir("labtmp"));
  NotingAdapter adapter;
  adapter.mConnect();
  rig_ = std::make_unique<KrelRig>();
  rig_->connect(true);
  make_table({{100, 80, 0, 1}, {110, 80, 14, 1}, {120, 80, 0, 1}});
  for (uint32_t r = 0; r < 3; ++r) table_->m_rows[r].m_sspnum = int32_t(1301 + r);
  auto run = make_run();
  CutRunDatabase db;
  db.adapter = &adapter;
  db.experiment_key = "17";
  db.member_keys = [](const CCutListItem&) { return std::make_pair(std::string("G1"), std::string("I1")); };
  run->mSetDatabase(db);
  go(*run);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
  std::vector<std::string> noted;
  for (const DBExcision& x : adapter.excisions)
    noted.push_back(x.spot_number + " " + std::to_string(x.row) + "," + std::to_string(x.column) +
                    (x.pooled ? " pooled" : ""));
  std::sort(noted.begin(), noted.end());
  EXPECT_EQ(noted, (std::vector<std::string>{"1301 1,1 pooled", "1302 2,3", "1303 1,1 pooled"}));
}

TEST_F(CutRun, ARobotThatMissesItsPositionInsideASpotEndsTheRunWithTheSpotARecut) {
  rig_ = std::make_unique<KrelRig>();
  rig_->connect(true);
  make_table({{100, 80, 0, 2}, {110, 80, 1, 2}});
  auto run = make_run();
  // From the second spot's second cut on, the head stops short of where it
  // is sent: the model's position check refuses the cut.
  on_poll_ = [&](int poll) {
    if (poll == 3) static_cast<KrelRig&>(*rig_).fault(KrelRobotSim::Fault::kStopShort);
  };
  go(*run);
  EXPECT_FALSE(run->mIsRunning());
  EXPECT_FALSE(run->mIsStepQueued()) << "the same spot would be tried again and again";
  EXPECT_EQ(std::count(alerts_.alerts.begin(), alerts_.alerts.end(),
                       std::string(kCutRunCutErrorText) + "|" + kCutterMissedPositionText),
            1);
  auto file = read_file();
  EXPECT_EQ(file->mCell(0, 0).m_status & 0x7F0, SCT_COMPLETED);
  EXPECT_EQ(file->mCell(1, 0).m_status & 0x7F0, SCT_RECUT);
  EXPECT_EQ(file->mCell(1, 0).mGetRequest()->mCountExcisions(EXCISION_CUT), 1);
  expect_deposits_match_file(*file, {0, 1});
}

TEST_F(CutRun, TheListTakesPlannedAndPerformedCellsPlatesFirstAndGoRefusesWhatItCannotRun) {
  rig_ = std::make_unique<KrelRig>();
  rig_->connect(true);
  make_table({{100, 80, 0, 1}, {110, 80, 1, 1}, {120, 80, 2, 1}, {130, 80, 3, 1}, {140, 80, 4, 1}});
  CMicroTiterPlate second;
  second.mSetType(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  second.mSetPlateNumber(10);
  table_->mAddPlate(&second);
  table_->mAssignPlateIds();
  const struct {
    uint32_t status;
    uint16_t plate;
    float quantity;
  } cells[] = {
      {SCT_ACTIVE | SCT_SELECTED, 0, 1},        // no plate: last
      {SCT_ACTIVE | SCT_DESELECTED, kPlate, 2},  // not listed
      {SCT_ACTIVE | SCT_COMPLETED, 10, 3},       // listed, not planned
      {SCT_ACTIVE | SCT_AUTO_SELECTED, 10, 1},
      {SCT_ACTIVE | SCT_RECUT, kPlate, 9},
  };
  for (uint32_t r = 0; r < std::size(cells); ++r) {
    CSpotCutCell& cell = table_->mCell(r, 0);
    cell.m_status = cells[r].status;
    cell.mSetPlateNumber(cells[r].plate);
    cell.m_quantity = cells[r].quantity;
  }
  auto run = make_run();
  std::vector<int32_t> rows;
  for (const auto& item : run->mItems()) rows.push_back(item->m_tableRow);
  EXPECT_EQ(rows, (std::vector<int32_t>{4, 3, 2, 0})) << "plate 1, then plate 10 by quantity, then no plate";
  EXPECT_EQ(run->mTotalCuts(), 3);
  std::vector<int> plates;
  for (const CMicroTiterPlate& p : run->mPlateList()) plates.push_back(p.mGetPlateNumber());
  EXPECT_EQ(plates, (std::vector<int>{kPlate, 10}));

  // Go twice, then on a list without a planned cut.
  ASSERT_TRUE(run->mBeginRun());
  EXPECT_FALSE(run->mBeginRun());
  for (uint32_t r : {0u, 3u, 4u}) table_->mCell(r, 0).m_status = SCT_ACTIVE | SCT_COMPLETED;
  auto done = make_run();
  EXPECT_FALSE(done->mBeginRun());
  EXPECT_EQ(alerts_.alerts, (std::vector<std::string>{std::string(kCutRunActiveText) + "|",
                                                      std::string(kCutRunAllDoneText) + "|"}));
  EXPECT_TRUE(rig_->deposits().empty());
}

TEST_F(CutRun, TicksMoveItemsBetweenPlannedCancelledAndRecutAndRenumberTheCuts) {
  rig_ = std::make_unique<KrelRig>();
  rig_->connect(true);
  make_table({{100, 80, 0, 2}});
  const struct {
    const char* name;
    uint32_t status;
    bool ticked, yes;
    uint32_t expected;  // the bits 0xFF0 after the tick
    int asked;
    bool planned;  // a cut to make after the tick
    int made;      // cuts of status 2 after it
  } cases[] = {
      {"cancelled ticked in", SCT_CANCELLED, true, false, SCT_SELECTED, 0, true, 0},
      {"completed ticked in: all cut again", SCT_COMPLETED, true, false, SCT_RECUT, 0, true, 0},
      {"re-cut ticked out", SCT_RECUT, false, false, SCT_COMPLETED, 0, false, 2},
      {"selected ticked out, Yes", SCT_SELECTED, false, true, SCT_CANCELLED, 1, false, 0},
      {"selected ticked out, No", SCT_SELECTED, false, false, SCT_SELECTED, 1, true, 0},
      {"auto-selected ticked out, Yes", SCT_AUTO_SELECTED, false, true, SCT_CANCELLED, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cancelled cell is not listed: the item is cancelled in the list.
    table_->mCell(0, 0).m_status = SCT_ACTIVE | (c.status == SCT_CANCELLED ? SCT_SELECTED : c.status);
    int asked = 0;
    CutRunHooks hooks;
    hooks.confirm_cancel = [&] {
      ++asked;
      return c.yes;
    };
    CCutRun run(*table_, path_, rig_->cutter(), std::move(hooks));
    run.mBuildItems();
    ASSERT_EQ(run.mItems().size(), 1u);
    CCutListItem& item = *run.mItems().front();
    item.m_status = SCT_ACTIVE | c.status;
    item.m_request->mSetAllStatus(c.status & (SCT_COMPLETED | SCT_RECUT) ? EXCISION_CUT : EXCISION_PLANNED);
    run.mTick(item, c.ticked);
    EXPECT_EQ(item.m_status & 0xFF0, c.expected) << std::hex << item.m_status;
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(item.m_request->mCountExcisions(EXCISION_CUT), c.made);
    EXPECT_EQ(run.mTotalCuts(), c.planned ? 1 : 0);
    EXPECT_EQ(run.mCurrentItem(), c.planned ? &item : nullptr);
  }
}

TEST_F(CutRun, AnExcisionTheDatabaseCannotTakeIsShownAndPausesTheRunWithTheSpotCompleted) {
  START_LAB(lab, "--seed", lab_seed());
  LabLogin login(lab, tmp_.mkdir("labtmp"));
  auto adapter = login.connected();
  const struct {
    const char* name;
    const char* experiment;
    const char* gel;
    std::string alert;
    int pauses;
  } cases[] = {
      {"member without keys", "17", "", std::string(kCutRunNoGelRecordText) + "|", 0},
      {"experiment the server does not know", "99", "G1", std::string(kCutRunExcisionFailedText) + "|", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig_ = std::make_unique<KrelRig>();
    rig_->connect(true);
    alerts_.alerts.clear();
    pause_alerts_ = 0;
    make_table({{100, 80, 0, 1}});
    auto run = make_run();
    CutRunDatabase db;
    db.adapter = adapter.get();
    db.experiment_key = c.experiment;
    const std::string gel = c.gel;
    db.member_keys = [gel](const CCutListItem&) { return std::make_pair(gel, std::string("I1")); };
    run->mSetDatabase(db);
    go(*run);
    ASSERT_EQ(alerts_.alerts.size(), 1u);
    EXPECT_EQ(alerts_.alerts[0].substr(0, c.alert.size()), c.alert);
    EXPECT_EQ(pause_alerts_, c.pauses);
    EXPECT_EQ(read_file()->mCell(0, 0).m_status & 0x7F0, SCT_COMPLETED) << "the spot itself was cut";
    rig_.reset();
  }
}

}  // namespace
