// Member detection and copy on real gels: synthetic gels written as TIFF
// scans, opened into an experiment made on disk, detected through the
// image and detection commands on the processor's image window, and saved
// in the experiment's data directory; members already detected copied in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/tests/gel_window_fixture.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/experiment_services.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "testing/synthetic_gels.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/audit_services.h"

namespace {

// Audit entries as the items add them; the trails are tokens of ours.
struct AuditEntry {
  std::string description;
  int filter;
  std::vector<std::string> details;
};
struct FakeTrail {
  int serial = 0;
};
struct RecordingAudit : WsAuditServices {
  std::vector<AuditEntry> entries;
  AuditTrail* mNewTrail(WsFileItem*) override { return reinterpret_cast<AuditTrail*>(new FakeTrail); }
  void mDeleteTrail(AuditTrail* trail) override { delete reinterpret_cast<FakeTrail*>(trail); }
  void mAddEntry(AuditTrail*, const char* description, int filter, const std::vector<std::string>& details) override {
    entries.push_back({description ? description : "", filter, details});
  }
  std::vector<std::string> details_of(const std::string& description) const {
    std::vector<std::string> out;
    for (const AuditEntry& e : entries)
      if (e.description == description)
        for (const std::string& d : e.details) out.push_back(std::to_string(e.filter) + " " + d);
    return out;
  }
};

class MemberDetectionTest : public gwtest::GelWindowTest {
 protected:
  void SetUp() override {
    GelWindowTest::SetUp();
    mset_install_item_hooks();
    match_set_log_install();
    ws_set_audit_services(&audit);
    build_function_table();
    // The window the steps run their commands on, as the status panel's
    // image area would be.
    Gvrwin* doc = gvrwin_new_document("Processing", nullptr);
    ASSERT_NE(doc, nullptr);
    image_area = doc->group ? doc->group->mMember(0) : doc;
    processor.mSetImageWindow(image_area);
  }
  void TearDown() override {
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
    ws_reset_state();
    experiment_set_log_services(nullptr);
    ws_set_audit_services(nullptr);
    GelWindowTest::TearDown();
  }

  // A synthetic gel of the form written as a TIFF scan; its path.
  std::string write_scan(const std::string& name, gvtest::GelForm form, int spots, uint64_t seed,
                         gvtest::SyntheticGel* kept = nullptr) {
    gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(seed);
    o.width = 360;
    o.height = 300;
    o.spot_count = spots;
    const gvtest::SyntheticGel gel = gvtest::convertSyntheticGel(gvtest::makeSyntheticGel(o), form);
    std::filesystem::create_directories(scans.root());
    const std::string path = scans.path(name + ".tif");
    EXPECT_TRUE(gvtest::writeSyntheticGelTiff(gel, path));
    if (kept) *kept = gel;
    return path;
  }

  // An experiment made on disk whose members are the scans, none detected.
  WsMsetFileItem* make_experiment(const std::vector<std::string>& scanPaths) {
    MatchSet configured(true);
    for (std::size_t i = 0; i < scanPaths.size(); ++i) {
      MatchSetMember* m = configured.mAppendMember(std::make_unique<MatchSetMember>(&configured));
      m->m_name = "gel " + std::to_string(i + 1);
      m->m_spotCount = -1;
      m->mSetScanPath(scanPaths[i]);
    }
    item = processor.createExperimentOnDisk("Serum", experiments.root(), configured, kExpTreeLevelGels, 5000);
    EXPECT_NE(item, nullptr);
    return item;
  }
  MatchSet& experiment() const { return *item->mGetMatchSet(); }
  std::string log_text() const { return experiment().m_log ? experiment().m_log->mText() : ""; }
  bool data_file_exists(const std::string& name) const {
    return std::filesystem::exists(experiment().m_dataDirectory + "/" + name);
  }

  static DetectionParameters plain_parameters() {
    DetectionParameters p;
    p.enable_image_smoothing = false;
    p.enable_background_subtraction = false;
    return p;
  }

  TempDir scans{"md_scans"};
  TempDir experiments{"md_experiments"};
  RecordingAudit audit;
  ExperimentProcessor processor;
  Gvrwin* image_area = nullptr;
  WsMsetFileItem* item = nullptr;
};

TEST_F(MemberDetectionTest, AScanIsDetectedAndItsThreeItemsSavedInTheDataDirectory) {
  make_experiment({write_scan("gel one", gvtest::GelForm::Bits16, 40, 3)});
  DetectionParameters p;
  try {
    processor.detectMember(item, 1, p, "Standard", true);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  MatchSetMember* m = experiment().mGetMember(1);
  ASSERT_NE(m->m_scanItem, nullptr);
  ASSERT_NE(m->m_gimItem, nullptr);
  ASSERT_NE(m->m_gspItem, nullptr);
  EXPECT_GT(m->m_spotCount, 20);
  EXPECT_TRUE(data_file_exists("Standard.sdx"));
  std::cout << log_text() << "\n";
  for (const auto& p : std::filesystem::directory_iterator(experiment().m_dataDirectory))
    std::cout << p.path() << "\n";
}

}  // namespace
