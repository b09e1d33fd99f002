// Experiments for the tests of the analysis-set excision planning: an
// experiment written with the quantities a test chooses and opened as the
// program opens it, an arbitrary analysis set of some of its spots, a test
// cutter whose calibration, materials and well volumes the test sets, and
// plates for a run given to the planning without the plates panel.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "cutters/cutters_install.h"
#include "cutters/tests/test_cutter.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_item.h"
#include "excision/excision_install.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cutter.h"
#include "excision/tools/analysis_set_excision_utils.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "testing/quantity_experiments.h"
#include "testing/recorded_alerts.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"
#include "workset/services/gel_spots_services.h"
#include "shell/context_check.h"

namespace excision_planning_test {

// A stage of 300 x 250 mm with a cutting area of 250 x 200 mm inside.
const CRealRect kStage(250, 0, 300, 0);
const CRealRect kCutting(210, 20, 270, 10);
const CRealSize kCuttingSize(250, 200);

class PlanCutter : public cutter_test::TestCutter {
 public:
  explicit PlanCutter(bool simulated = true)
      : TestCutter(CSpotCutterTypes::kModelKarvosta25, simulated, true, kStage, kCutting, kCuttingSize) {}
  bool mIsCalibrated() override { return calibrated; }
  void mGetMaterials(std::vector<int>& out) override { out = materials; }
  bool mIsMaterialAllowed(int material) override {
    return !restricts || std::find(materials.begin(), materials.end(), material) != materials.end();
  }
  bool mRestrictsMaterials() override { return restricts; }
  bool mUsesWellVolumes() override { return wellVolumes; }
  float mGetCutVolume(int, int, bool) override { return cutVolume; }

  bool calibrated = false;
  bool restricts = false;
  std::vector<int> materials;
  bool wellVolumes = false;
  float cutVolume = 0;
};

// A planner (the utilities, the wizard, the classic tool) whose run's
// plates the test gives instead of the plates panel.
template <class Planner>
class WithRunPlates : public Planner {
 public:
  using Planner::Planner;

  std::vector<CMicroTiterPlate> plates;

 protected:
  std::vector<CMicroTiterPlate> mPreparePlates(const std::string&) override {
    for (const CMicroTiterPlate& p : plates)
      if (!this->mGetTable()->mFindPlate(p.mGetPlateNumber())) this->mGetTable()->mAddPlate(&p);
    return plates;
  }
};

// The planning with the run's plates given by the test.
class PlannedRun : public WithRunPlates<AnalysisSetExcisionUtils> {
 public:
  using WithRunPlates::WithRunPlates;

  int platesShown = 0;

 protected:
  void mShowPlates() override { ++platesShown; }
};

inline CMicroTiterPlate run_plate(uint16_t number, int32_t type, int32_t order, const std::vector<int>& used = {}) {
  CMicroTiterPlate p(type, order);
  p.mSetPlateNumber(number);
  p.mSetName(("Run plate " + std::to_string(number)).c_str());
  for (int well : used) p.mSetWellUsed(well);
  return p;
}

// The alerts, with a window that is only an address: nothing asks it for
// its drawing context or group.
struct WindowlessAlerts : gvtest::RecordedAlerts {
  vgc* mWindowGc(Gvrwin*) override { return nullptr; }
  WindowGroup* mWindowGroup(Gvrwin*) override { return nullptr; }
};

// The master shown in a window the test makes up (any address serves: a
// queued command only carries it; the alerts meanwhile are windowless),
// and the cut list tool's command, which is not the tests' and only waits
// in the queue; the queue is emptied, the claim released and the alerts
// given back at the end.
class MasterWindow {
 public:
  explicit MasterWindow(MatchSet* experiment)
      : m_master(experiment->mGetGelSpots(0)->item), m_previous(&app_commands()) {
    app_set_commands(&m_alerts);
    ws_set_window_claim_callback(&sClaim);
    if (m_master) m_master->mAddClaim(&sClaim, mWindow(), WS_CLAIM_WATCH, "test window");
    static FunctionTableEntry cutList[] = {{kExcisionCutListCommand, &sCutList, 0, 0, 0}};
    fun_table_register(cutList, 1);
  }
  ~MasterWindow() {
    while (CommandRecord* r = fun_cmd_take()) fun_free_record(r);
    if (m_master) m_master->mReleaseClaim(&sClaim, mWindow());
    ws_set_window_claim_callback(nullptr);
    app_set_commands(m_previous);
  }
  MasterWindow(const MasterWindow&) = delete;
  MasterWindow& operator=(const MasterWindow&) = delete;
  Gvrwin* mWindow() const { return reinterpret_cast<Gvrwin*>(&s_address); }
  bool mClaimed() const { return m_master != nullptr; }
  std::vector<std::string>& mAlerts() { return m_alerts.alerts; }

 private:
  static void sClaim(int, Wsitem*, void*) {}
  static int sCutList(CommandRecord*) { return 0; }
  static inline int s_address = 0;
  Wsitem* m_master;
  CommandServices* m_previous;
  WindowlessAlerts m_alerts;
};

// The experiment the command context finds in front, for the commands
// that check it.
struct ExperimentInFront : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

class ExcisionPlanning : public WindowTest, public cutter_test::CutterWorld {
 protected:
  static constexpr std::size_t kPool = 268435456;

  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    ws_reset_state();
    gsp_install_item_hooks();
    gsp_install_workset_services();
    mset_install_item_hooks();
    analysis_install_services();
    excision_install_services();
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) {
      for (Wsitem* item : items_) ws_delete_item(item);
      items_.clear();
      ws_reset_state();
      excision_uninstall_services();
      analysis_uninstall_services();
      ws_set_gel_spots_services(nullptr);
      ctx_set_spot_services(nullptr);
      if (qvm_is_setup()) qvm_shutdown();
    }
    tear_down();
    WindowTest::TearDown();
  }

  // The experiment of the members' quantities (member spot i matched to
  // master spot i unless left unmatched), open with its gels; shapes lay
  // out the members' spots.
  MatchSet* open(const std::string& name, const std::vector<gvtest::MemberQuantities>& members,
                 const std::vector<gvtest::MemberSpotsShape>& shapes = {}) {
    written_ = gvtest::writeQuantityExperiment(dir_.path(name), name, members, shapes);
    std::string folder, file;
    path_split_std(written_.path, folder, file);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, folder.c_str(), file.c_str(), MSET_OPEN_QUIET);
    if (!item) return nullptr;
    item->mAttachToRoot(false);
    item->mLoadData();
    items_.push_back(item);
    return item->mGetMatchSet();
  }

  static AnalysisSet* add_set(MatchSet* experiment, const std::string& name, const std::vector<int32_t>& spots) {
    ArbitraryAnalysisSet* set = aset_manager_of(experiment)->mCreateArbitrarySet();
    set->mSetName(name);
    for (int32_t s : spots) set->mAddSpot(s);
    return set;
  }

  // The cutter the class functions ask (the time per cut, the volume of
  // a cut) is a test cutter of the first model.
  static void use_test_cutters(unsigned msPerCut, float cutVolume) {
    cutters_install_services();
    prefer_model(CSpotCutterTypes::kModelKarvosta25);
    spot_cutter_set_creator([msPerCut, cutVolume](int, bool, bool) -> std::unique_ptr<CSpotCutter> {
      auto cutter = std::make_unique<PlanCutter>();
      cutter->ms_per_cut = msPerCut;
      cutter->cutVolume = cutVolume;
      return cutter;
    });
  }

  // A run on a simulated cutter.
  static std::unique_ptr<PlannedRun> planned(MatchSet* experiment, std::unique_ptr<PlanCutter> cutter = nullptr) {
    if (!cutter) cutter = std::make_unique<PlanCutter>();
    return std::make_unique<PlannedRun>(experiment, std::move(cutter));
  }

  TempDir scratch_{"excplan_vm"};
  TempDir dir_{"excplan"};
  std::vector<Wsitem*> items_;
  gvtest::QuantityExperiment written_;
  bool ready_ = false;
};

}  // namespace excision_planning_test
