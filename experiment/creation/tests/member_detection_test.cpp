// Member detection and copy on real gels: synthetic gels written as TIFF
// scans, opened into an experiment made on disk, detected through the
// image and detection commands on the processor's image window, and saved
// in the experiment's data directory; members already detected copied in.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/tools/scan_access.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_detection.h"
#include "detection/tests/gel_window_fixture.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/experiment_services.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "imaging/filter_commands.h"
#include "testing/alert_answers.h"
#include "testing/detected_spots.h"
#include "testing/synthetic_gels.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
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
  // The image-processing entries of the detection (the tools' own entries
  // of the items they make share the description).
  std::vector<std::string> details_of(const std::string& description) const {
    std::vector<std::string> out;
    for (const AuditEntry& e : entries)
      if (e.description == description && !(e.details.size() == 1 && e.details[0].find(" created from: ") != std::string::npos))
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
    std::filesystem::create_directories(scans.root());
  }
  void TearDown() override {
    processor.closeStatusPanel();
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
    ws_reset_state();
    experiment_set_log_services(nullptr);
    ws_set_audit_services(nullptr);
    GelWindowTest::TearDown();
  }

  // A synthetic gel of the form; written as a TIFF scan by write_scan.
  static gvtest::SyntheticGel make_gel(gvtest::GelForm form, int spots, uint64_t seed) {
    gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(seed);
    o.width = 360;
    o.height = 300;
    o.spot_count = spots;
    return gvtest::convertSyntheticGel(gvtest::makeSyntheticGel(o), form);
  }
  std::string write_scan(const std::string& name, const gvtest::SyntheticGel& gel) {
    const std::string path = scans.path(name + ".tif");
    EXPECT_TRUE(gvtest::writeSyntheticGelTiff(gel, path));
    return path;
  }
  std::string write_scan(const std::string& name, gvtest::GelForm form = gvtest::GelForm::Bits16, int spots = 40,
                         uint64_t seed = 3) {
    return write_scan(name, make_gel(form, spots, seed));
  }

  // An experiment made on disk whose members are the scans, none detected.
  WsMsetFileItem* make_experiment(const std::vector<std::string>& scanPaths,
                                   const std::function<void(MatchSetMember&)>& configure = {}) {
    // The window the steps run their commands on while no panel is open,
    // one for each experiment as each has its panel.
    Gvrwin* doc = gvrwin_new_document(("Processing " + std::to_string(made + 1)).c_str(), nullptr);
    EXPECT_NE(doc, nullptr);
    image_area = doc && doc->group ? doc->group->mMember(0) : doc;
    processor.mSetImageWindow(image_area);
    MatchSet configured(true);
    for (std::size_t i = 0; i < scanPaths.size(); ++i) {
      MatchSetMember* m = configured.mAppendMember(std::make_unique<MatchSetMember>(&configured));
      m->m_name = "gel " + std::to_string(i + 1);
      m->m_spotCount = -1;
      if (!scanPaths[i].empty()) m->mSetScanPath(scanPaths[i]);
      if (configure) configure(*m);
    }
    item = processor.createExperimentOnDisk("Serum " + std::to_string(++made), experiments.root(), configured,
                                            kExpTreeLevelGels, 5000);
    EXPECT_NE(item, nullptr);
    return item;
  }
  MatchSet& experiment() const { return *item->mGetMatchSet(); }
  std::string log_text() const { return experiment().m_log ? experiment().m_log->mText() : ""; }
  bool data_file_exists(const std::string& name) const {
    return std::filesystem::exists(experiment().m_dataDirectory + "/" + name);
  }
  std::vector<std::string> data_files() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (std::filesystem::directory_iterator it(experiment().m_dataDirectory, ignored), end; it != end;
         it.increment(ignored))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The log's lines from the first that begins with `from`, without their
  // indentation.
  std::vector<std::string> log_lines_from(const std::string& from) const {
    std::vector<std::string> lines;
    std::string text = log_text(), line;
    bool on = false;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      if (at < text.size() && text[at] != '\n') {
        line += text[at];
        continue;
      }
      const std::size_t first = line.find_first_not_of(' ');
      const std::string bare = first == std::string::npos ? std::string() : line.substr(first);
      if (bare.rfind(from, 0) == 0) on = true;
      if (on && !bare.empty()) lines.push_back(bare);
      line.clear();
    }
    return lines;
  }

  // The step's failure text, "" when it went through.
  template <class F>
  static std::string failure_of(F&& step) {
    try {
      step();
    } catch (const CTLCanceledException& e) {
      return std::string("canceled:") + e.text();
    } catch (const CTLException& e) {
      return e.text();
    }
    return "";
  }
  std::string detect(const DetectionParameters& p, const std::string& name = "Standard", bool save = true,
                     int member = 1) {
    return failure_of([&] { processor.detectMember(item, member, p, name, save); });
  }

  // The status line of a member while the panel is open.
  void open_panel(const std::vector<int16_t>& members = {1}) {
    processor.openStatusPanel(&experiment(), members, "Processing");
    ASSERT_NE(processor.mStatusPanel(), nullptr);
  }
  const ExperimentStatusLine* line(int member = 1) const {
    ExperimentStatusPanel* panel = processor.mStatusPanel();
    return panel ? panel->mLine(panel->mLineIndex(int16_t(member))) : nullptr;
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
  int made = 0;
};


// ---------------------------------------------------------------------------
// Detection

struct FormCase {
  gvtest::GelForm form;
  const char* name;
};

// 16- and 8-bit gels, light spots on dark and dark on light: the member ends
// with its three items, linked with their ids, saved in the data directory
// beside the parameter set, and with about the gel's own spots.
TEST_F(MemberDetectionTest, GelsOfEveryFormAreDetectedLinkedAndSaved) {
  for (const FormCase& c : {FormCase{gvtest::GelForm::Bits16, "16-bit"}, FormCase{gvtest::GelForm::Bits8, "8-bit"},
                            FormCase{gvtest::GelForm::Dark16, "16-bit dark"},
                            FormCase{gvtest::GelForm::Dark8, "8-bit dark"}}) {
    SCOPED_TRACE(c.name);
    const gvtest::SyntheticGel gel = make_gel(c.form, 40, 5);
    make_experiment({write_scan(std::string("gel ") + c.name, gel)});
    open_panel();
    ASSERT_EQ(detect(DetectionParameters()), "");
    MatchSetMember* m = experiment().mGetMember(1);
    ASSERT_TRUE(m->m_scanItem && m->m_gimItem && m->m_gspItem);
    ASSERT_TRUE(m->m_scan && m->m_gim && m->m_gsp);
    EXPECT_EQ(m->m_spotCount, m->m_gsp->mCountValidSpots());
    EXPECT_EQ(m->m_gspId, uint64_t(m->m_gsp->m_gspId));
    EXPECT_EQ(m->m_scnId, uint64_t(m->m_scan->h.m_scnId));
    EXPECT_EQ(m->m_gimId, uint64_t(m->m_gim->h.m_gimId));
    ASSERT_NE(m->m_scan->h.dtct_parm_name, nullptr);
    EXPECT_STREQ(m->m_scan->h.dtct_parm_name, "Standard");
    for (Wsitem* i : {static_cast<Wsitem*>(m->m_scanItem), static_cast<Wsitem*>(m->m_gimItem),
                      static_cast<Wsitem*>(m->m_gspItem)}) {
      EXPECT_TRUE(i->mHasFlags(WS_NO_DELETE, false)) << i->mName();
      EXPECT_EQ(i->mGetDirectory(), experiment().m_dataDirectory) << i->mName();
      EXPECT_FALSE(i->mHasFlags(WS_NEEDS_SAVING, false)) << i->mName();
      EXPECT_TRUE(std::filesystem::exists(i->mGetFullPath())) << i->mGetFullPath();
    }
    EXPECT_TRUE(data_file_exists("Standard.sdx"));
    // About the gel's own spots.
    std::unique_ptr<ImageAccess> access = det_access_of_gel_image(*m->m_gim);
    ASSERT_NE(access, nullptr);
    // The TIFF's first row is the top of the gel; the scan counts rows
    // from the bottom, so the truth's rows are turned over.
    std::vector<gvtest::SyntheticSpot> truth = gel.spots;
    for (gvtest::SyntheticSpot& spot : truth) spot.y = gel.height - spot.y;
    const gvtest::DetectionScore score =
        gvtest::scoreDetection(truth, gvtest::detectedSpotsInPixels(*m->m_gsp, *access));
    EXPECT_GE(score.f_measure, 0.85) << m->m_spotCount << " spots for " << gel.spots.size();
    // The line and the log say what was done.
    const int all = m->m_gsp->totspots;
    ASSERT_NE(line(), nullptr);
    EXPECT_EQ(line()->mState(), EXP_LINE_DONE);
    EXPECT_EQ(line()->mCommandText(), std::to_string(all) + " spots");
    EXPECT_EQ(log_lines_from("Detect member"),
              (std::vector<std::string>{"Detect member 1: 'gel 1'", "Detection parameter: 'Standard'",
                                        "Make gel image", "Spot detection with sensitivity: 3.0000", "Gaussian fit spots",
                                        "Total number of spots: " + std::to_string(all)}));
    processor.closeStatusPanel();
  }
}

struct FilterCase {
  const char* name;
  bool speckles, smoothing, background, vertical, horizontal;
  std::vector<std::string> lines;  // what the log and the audit entries say
};

// Each enabled filter leaves one log line and one audit entry on the gel
// image, in the order the filters run; a disabled one leaves neither.
TEST_F(MemberDetectionTest, OnlyTheEnabledFiltersAreLoggedAndAudited) {
  const std::vector<FilterCase> cases = {
      {"none", false, false, false, false, false, {}},
      {"speckles", true, false, false, false, false, {"Ruby speckles: 150.0"}},
      {"streaks", false, false, false, true, true, {"Remove vertical streaks 20", "Remove horizontal streaks 25"}},
      {"all",
       true,
       true,
       true,
       true,
       true,
       {"Ruby speckles: 150.0", "Smoothing: Power Mean 3x3", "Background removal: Floater 35",
        "Remove vertical streaks 20", "Remove horizontal streaks 25"}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    audit.entries.clear();
    make_experiment({write_scan(std::string("filtered gel ") + c.name)});
    DetectionParameters p;
    p.enable_speckle_filter = c.speckles;
    p.enable_image_smoothing = c.smoothing;
    p.enable_background_subtraction = c.background;
    p.enable_vertial_streak_removal = c.vertical;
    p.vertical_streak_radius = 20;
    p.enable_horizontal_streak_removal = c.horizontal;
    p.horizontal_streak_radius = 25;
    ASSERT_EQ(detect(p), "");
    std::vector<std::string> expected_log = {"Make gel image"};
    std::vector<std::string> expected_audit;
    for (const std::string& l : c.lines) {
      expected_log.push_back(l);
      expected_audit.push_back(std::to_string(kExpAuditSpotEdit) + " " + l);
    }
    expected_log.push_back("Spot detection with sensitivity: 3.0000");
    std::vector<std::string> logged = log_lines_from("Make gel image");
    logged.resize(std::min(logged.size(), expected_log.size()));
    EXPECT_EQ(logged, expected_log);
    EXPECT_EQ(audit.details_of("Spot Detection"), expected_audit);
  }
}

// The parameter set's name becomes a file name in the data directory: a
// name that would lead out of it, hide the file or hold control characters
// is refused, naming it, before anything is written or loaded.
TEST_F(MemberDetectionTest, AnUnsafeParameterNameIsRefusedBeforeAnythingIsWritten) {
  make_experiment({write_scan("gel")});
  for (const std::string& name :
       std::vector<std::string>{"../outside", "a/b", ".hidden", "tab\tname", "back\\slash", "line\nbreak", ""}) {
    const std::string failure = detect(DetectionParameters(), name);
    EXPECT_NE(failure, "") << name;
    if (!name.empty()) {
      EXPECT_NE(failure.find(name), std::string::npos) << failure;
    }
    EXPECT_TRUE(data_files().empty()) << name;
    EXPECT_EQ(experiment().mGetMember(1)->m_scanItem, nullptr);
    EXPECT_EQ(log_text().find("Detect member"), std::string::npos) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(experiments.path("outside.sdx")));
}

// A gel without spots: the empty gel spots go, the gel image stays, and the
// line shows the failure.
TEST_F(MemberDetectionTest, AnEmptyGelFindsNoSpotsAndKeepsItsGelImage) {
  make_experiment({write_scan("empty gel", gvtest::makePureNoiseGel(360, 300, 9))});
  open_panel();
  EXPECT_EQ(detect(DetectionParameters()), "No spots found.");
  EXPECT_EQ(line()->mState(), EXP_LINE_FAILED);
  Wsitem* scan = item->mFindDescendant(WS_KIND_SCAN, 0);
  ASSERT_NE(scan, nullptr);
  EXPECT_NE(scan->mFindRelated(WS_KIND_FILTERED, 0, 0), nullptr);
  EXPECT_EQ(scan->mFindRelated(WS_KIND_GAUSSIAN, 0, 0), nullptr);
  EXPECT_EQ(experiment().mGetMember(1)->m_gspItem, nullptr);
  EXPECT_EQ(experiment().mGetMember(1)->m_spotCount, -1);
}

// Detected again without saving (the edit panel's way): the earlier gel
// image and gel spots of the scan are replaced, the new items stay in
// memory marked unsaved, and no file of them is written.
// A member with no scan to detect again fails naming it, as a copy does,
// and its line says it failed.
TEST_F(MemberDetectionTest, AMemberWithoutAScanFailsNamingIt) {
  ASSERT_NE(make_experiment({""}), nullptr);
  open_panel();
  EXPECT_EQ(detect(plain_parameters()), "Unable to load member 'gel 1'.");
  ASSERT_NE(line(), nullptr);
  EXPECT_EQ(line()->mState(), EXP_LINE_FAILED);
}

TEST_F(MemberDetectionTest, DetectingAgainWithoutSavingReplacesTheResultsInMemory) {
  make_experiment({write_scan("gel")});
  ASSERT_EQ(detect(DetectionParameters()), "");
  MatchSetMember* m = experiment().mGetMember(1);
  const uint64_t firstSpots = m->m_gspId;
  ASSERT_EQ(detect(DetectionParameters(), "Again", false), "");
  ASSERT_TRUE(m->m_gimItem && m->m_gspItem && m->m_gim && m->m_gsp);
  EXPECT_NE(m->m_gspId, firstSpots);
  EXPECT_TRUE(m->m_gspItem->mIsUnsaved());
  EXPECT_TRUE(m->m_gimItem->mIsUnsaved());
  // The new gel image is the only copy of the detection's image: its
  // pixels stay.
  EXPECT_TRUE(m->m_gimItem->mPixelsPresent());
  EXPECT_GT(m->m_gsp->totspots, 0);
  // One gel image and one gel spots item beside the scan.
  EXPECT_EQ(item->mCountByType(WS_KIND_FILTERED, 0), 1);
  EXPECT_EQ(item->mCountByType(WS_KIND_GAUSSIAN, 0), 1);
  EXPECT_TRUE(data_file_exists("Again.sdx"));
  EXPECT_STREQ(m->m_scan->h.dtct_parm_name, "Again");
}

// A filter that does not run stops the detection on a failed line rather
// than detecting spots on an image the set did not ask for.
TEST_F(MemberDetectionTest, AFilterThatFailsStopsTheDetection) {
  const FunctionTableEntry* streaks = fun_table_find(CMD_REMOVE_VERT_STREAKS);
  ASSERT_NE(streaks, nullptr);
  FunctionTableEntry failing = *streaks;
  failing.handler = [](CommandRecord*) { return -1; };
  build_function_table({failing});
  make_experiment({write_scan("gel")});
  open_panel();
  DetectionParameters p;
  p.enable_vertial_streak_removal = true;
  EXPECT_EQ(detect(p), "Unable to proceed: \"Remove Vert. Streaks\" did not run on the gel image.");
  EXPECT_EQ(line()->mState(), EXP_LINE_FAILED);
  EXPECT_EQ(log_text().find("Remove vertical streaks"), std::string::npos);
  EXPECT_EQ(experiment().mGetMember(1)->m_gspItem, nullptr);
}

// Cancel asked for while a filter runs stops the detection after that
// filter: what ran is in the gel image, nothing after it ran.
TEST_F(MemberDetectionTest, CancelBetweenFiltersStopsAfterTheFilterThatRan) {
  make_experiment({write_scan("gel")});
  open_panel();
  DetectionParameters filtered;
  filtered.enable_image_smoothing = true;
  filtered.enable_background_subtraction = true;
  struct Press {
    ExperimentStatusPanel* panel;
    int32_t after;
  } press{processor.mStatusPanel(), filtered.mSmoothCommand()};
  auto hook = [](CommandRecord* record, void* user) {
    auto* p = static_cast<Press*>(user);
    if (record && record->code == p->after) {
      ControlEvent cancel{};
      cancel.ident = ESP_CANCEL;
      PlacementDesc placement{};
      p->panel->mOnControlEvent(cancel, placement);
    }
    return 0;
  };
  ASSERT_GE(fun_add_hook(hook, &press, FUN_HOOK_AFTER, "cancel"), 0);
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::YES);
  const std::string failure = detect(filtered);
  fun_remove_hook(hook, &press);
  EXPECT_EQ(failure.rfind("canceled:", 0), 0u) << failure;
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0], "Confirm cancel");
  EXPECT_EQ(audit.details_of("Spot Detection"),
            (std::vector<std::string>{std::to_string(kExpAuditSpotEdit) + " Smoothing: Power Mean 3x3"}));
  EXPECT_EQ(log_text().find("Background removal"), std::string::npos);
  Wsitem* scan = item->mFindDescendant(WS_KIND_SCAN, 0);
  ASSERT_NE(scan, nullptr);
  EXPECT_NE(scan->mFindRelated(WS_KIND_FILTERED, 0, 0), nullptr);
  EXPECT_EQ(scan->mFindRelated(WS_KIND_GAUSSIAN, 0, 0), nullptr);
}

// Answering No to the confirmation goes on to the end.
TEST_F(MemberDetectionTest, ACancelThatIsNotConfirmedGoesOn) {
  make_experiment({write_scan("gel")});
  open_panel();
  ExperimentStatusPanel* panel = processor.mStatusPanel();
  ControlEvent cancel{};
  cancel.ident = ESP_CANCEL;
  PlacementDesc placement{};
  panel->mOnControlEvent(cancel, placement);
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_EQ(detect(DetectionParameters()), "");
  EXPECT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(line()->mState(), EXP_LINE_DONE);
}

// ---------------------------------------------------------------------------
// The spot-count search

class SpotCountSearchTest : public MemberDetectionTest {
 protected:
  // The gel image of a member detected with the plain set, and the count
  // that set gives.
  Wsitem* detected_gel_image(const gvtest::SyntheticGel& gel, int* count) {
    make_experiment({write_scan("search gel " + std::to_string(made), gel)});
    EXPECT_EQ(detect(DetectionParameters()), "");
    MatchSetMember* m = experiment().mGetMember(1);
    *count = m->m_gsp ? m->m_gsp->totspots : 0;
    return m->m_gimItem;
  }
  // Many faint spots, most near the noise: how many are found depends on
  // the sensitivity.
  static gvtest::SyntheticGel faint_gel(gvtest::GelForm form, uint64_t seed) {
    gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(seed);
    o.width = 360;
    o.height = 300;
    o.spot_count = 150;
    o.min_height = 4;
    o.max_height = 80;
    return gvtest::convertSyntheticGel(gvtest::makeSyntheticGel(o), form);
  }
  int spots_now(Wsitem* gelImage) const {
    Wsitem* spots = gelImage->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
    return spots && spots->mGetGelSpots() ? spots->mGetGelSpots()->totspots : -1;
  }
  static DetectionParameters wanting(int target, bool same = true, float sensitivity = 3.0f) {
    DetectionParameters p;
    p.same_number_of_spots = same;
    p.spot_count = target;
    p.sensitivity = sensitivity;
    return p;
  }
};

// Without a wanted count (or with the search off) the detection is a plain
// one; a wanted count within 1 % of the first detection's is met at once.
TEST_F(SpotCountSearchTest, APlainDetectionOrACountWithinOnePercentNeedsNoSearch) {
  int n = 0;
  Wsitem* gelImage = detected_gel_image(make_gel(gvtest::GelForm::Bits16, 60, 21), &n);
  ASSERT_NE(gelImage, nullptr);
  ASSERT_GT(n, 20);
  struct Case {
    const char* name;
    DetectionParameters p;
    bool success;
  };
  for (const Case& c : {Case{"count 0", wanting(0), false}, Case{"search off", wanting(n / 2, false), false},
                        Case{"exact", wanting(n), true}, Case{"within 1 %", wanting(n + n / 200), true}}) {
    SCOPED_TRACE(c.name);
    const auto [success, sensitivity] = processor.detectWithSpotCount(gelImage, c.p);
    EXPECT_EQ(success, c.success);
    EXPECT_EQ(sensitivity, 3.0f);
    EXPECT_EQ(spots_now(gelImage), n);
  }
}

// A gel on which the sensitivity changes little: the search for a count
// far from it ends when the count stops changing, and the configured
// sensitivity's detection stands again. 16-bit and 8-bit dark gels.
TEST_F(SpotCountSearchTest, ACountThatStopsChangingFallsBackToTheConfiguredDetection) {
  for (gvtest::GelForm form : {gvtest::GelForm::Bits16, gvtest::GelForm::Dark8}) {
    int n = 0;
    Wsitem* gelImage = detected_gel_image(faint_gel(form, 31), &n);
    ASSERT_NE(gelImage, nullptr);
    ASSERT_GT(n, 20);
    const auto [success, sensitivity] = processor.detectWithSpotCount(gelImage, wanting(n * 3));
    EXPECT_FALSE(success);
    EXPECT_EQ(sensitivity, 3.0f);
    EXPECT_EQ(spots_now(gelImage), n);
  }
}

// The search itself on detectors whose counts are known: the interval it
// searches, when it succeeds, and how it ends.
struct ScriptedSearch {
  const char* name;
  float sensitivity;
  int target;
  std::function<int(float)> count;
  bool success;
  float lo, hi;        // where every search detection must lie
  int most_calls;      // detections at most, the first and the last included
  bool ends_at_start;  // the last detection is at the configured sensitivity
};

TEST(SpotCountSearch, SearchesTheIntervalOfTheFirstCountAndEndsAsItShould) {
  const std::vector<ScriptedSearch> cases = {
      {"sensitivity 150, far too many", 150, 300, [](float s) { return int(std::lround(10 * s)); }, true, 15, 150, 12,
       false},
      {"sensitivity 0.5, too few", 0.5f, 300, [](float s) { return int(std::lround(100 * s)); }, true, 0.5f, 5, 12,
       false},
      {"too many, the floor at 1", 3, 10, [](float s) { return int(std::lround(100 * s)); }, false, 1, 3, 12, true},
      {"too few, the ceiling at 1000", 500, 5000, [](float s) { return int(std::lround(s)); }, false, 500, 1000, 12,
       true},
      {"within 1 % at once", 3, 403, [](float) { return 400; }, true, 3, 3, 1, true},
      {"count stops changing", 3, 300, [](float) { return 100; }, false, 3, 30, 3, true},
      {"a step the target falls into", 3, 500, [](float s) { return s < 7.77f ? 100 : 1000; }, false, 3, 30, 12,
       true},
      {"no gel spots item in the search", 3, 300,
       [](float s) { return s == 3.0f ? 100 : ExperimentProcessor::kExpNoGelSpotsItem; }, false, 3, 30, 3, true},
      {"no gel spots object in the search", 3, 300,
       [](float s) { return s == 3.0f ? 100 : ExperimentProcessor::kExpNoGelSpotsObject; }, false, 3, 30, 2, false},
      {"no gel spots at first", 3, 300, [](float) { return ExperimentProcessor::kExpNoGelSpotsItem; }, false, 3, 3, 1,
       true},
  };
  for (const ScriptedSearch& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> asked;
    const auto [success, sensitivity] =
        ExperimentProcessor::searchSpotCountSensitivity(c.sensitivity, c.target, [&](float s) {
          asked.push_back(s);
          return c.count(s);
        });
    EXPECT_EQ(success, c.success);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), c.sensitivity);
    EXPECT_LE(int(asked.size()), c.most_calls);
    for (std::size_t i = 1; i + (c.ends_at_start ? 1 : 0) < asked.size(); ++i) {
      EXPECT_GE(asked[i], c.lo) << i;
      EXPECT_LE(asked[i], c.hi) << i;
    }
    if (c.ends_at_start) {
      EXPECT_EQ(asked.back(), c.sensitivity);
    }
    if (success) {
      // The count at the sensitivity found is within 1 % of the target, and
      // that detection is the one that stands.
      EXPECT_EQ(asked.back(), sensitivity);
      const double n = c.count(sensitivity);
      EXPECT_LT(0.99 * n, c.target);
      EXPECT_LT(c.target, 1.01 * n);
    } else {
      EXPECT_EQ(sensitivity, c.sensitivity);
    }
  }
}

// ---------------------------------------------------------------------------
// Copy of detected members

class MemberCopyTest : public MemberDetectionTest {
 protected:
  // An experiment whose member was detected and saved; its member.
  MatchSetMember* detected_source(const std::string& scanName) {
    make_experiment({write_scan(scanName)});
    EXPECT_EQ(detect(DetectionParameters()), "");
    source = item;
    return experiment().mGetMember(1);
  }
  std::string copy(int member = 1) {
    return failure_of([&] { processor.copyDetectedMember(item, member); });
  }
  WsMsetFileItem* source = nullptr;
};

// A member whose items are open elsewhere (here in another experiment) is
// cloned into the experiment, not read again: the files named are not
// there. The clone's spots lose their excision marks, the original keeps
// them; the clone is saved in the new experiment's data directory with the
// parameter set it was detected with.
TEST_F(MemberCopyTest, AMemberOpenElsewhereIsClonedIntoTheExperiment) {
  MatchSetMember* from = detected_source("open gel");
  ASSERT_TRUE(from && from->m_gsp && from->m_gsp->totspots > 3);
  for (int i = 0; i < 3; ++i) from->m_gsp->set[i] |= GSP_EXCISED;
  const int valid = from->m_gsp->mCountValidSpots();
  const std::string gone = scans.path("gone");
  make_experiment({""}, [&](MatchSetMember& m) {
    m.mSetScanRef(gone + "/open gel.gsc", from->m_scnId);
    m.mSetGimRef(gone + "/open gel.gim", from->m_gimId);
    m.mSetGspRef(gone + "/open gel.gsp", from->m_gspId);
    m.m_spotCount = valid;
  });
  open_panel();
  ASSERT_EQ(copy(), "");
  MatchSetMember* to = experiment().mGetMember(1);
  ASSERT_TRUE(to->m_scanItem && to->m_gimItem && to->m_gspItem && to->m_gsp);
  EXPECT_NE(static_cast<Wsitem*>(to->m_gspItem), static_cast<Wsitem*>(from->m_gspItem));
  EXPECT_NE(static_cast<Wsitem*>(to->m_scanItem), static_cast<Wsitem*>(from->m_scanItem));
  EXPECT_EQ(to->m_gspItem->mGetExperimentItem(false), item);
  EXPECT_EQ(to->m_gsp->mCountSpotsInSet(GSP_EXCISED), 0);
  EXPECT_EQ(from->m_gsp->mCountSpotsInSet(GSP_EXCISED), 3);
  EXPECT_EQ(to->m_spotCount, valid);
  for (Wsitem* i : {static_cast<Wsitem*>(to->m_scanItem), static_cast<Wsitem*>(to->m_gimItem),
                    static_cast<Wsitem*>(to->m_gspItem)}) {
    EXPECT_EQ(i->mGetDirectory(), experiment().m_dataDirectory);
    EXPECT_TRUE(std::filesystem::exists(i->mGetFullPath())) << i->mGetFullPath();
  }
  EXPECT_TRUE(data_file_exists("Standard.sdx"));
  EXPECT_EQ(line()->mState(), EXP_LINE_DONE);
  EXPECT_EQ(line()->mCommandText(), std::to_string(valid) + " spots");
  EXPECT_EQ(log_lines_from("Copy member"),
            (std::vector<std::string>{"Copy member 1: 'gel 1'", "Detected spots: " + std::to_string(valid)}));
}

// A member known only by its files is read from them.
TEST_F(MemberCopyTest, AMemberIsReadFromItsFilesWhenNoneIsOpen) {
  MatchSetMember* from = detected_source("file gel");
  ASSERT_TRUE(from && from->m_gsp);
  const int valid = from->m_gsp->mCountValidSpots();
  const std::string scanFile = from->m_scanItem->mGetFullPath();
  const std::string gimFile = from->m_gimItem->mGetFullPath();
  const std::string gspFile = from->m_gspItem->mGetFullPath();
  const int64_t spotsId = from->m_gsp->m_gspId;
  // The source experiment goes: only its files are left.
  ws_delete_item(source);
  make_experiment({scanFile}, [&](MatchSetMember& m) {
    m.mSetGimPath(gimFile);
    m.mSetGspPath(gspFile);
    m.m_spotCount = valid;
  });
  ASSERT_EQ(copy(), "");
  MatchSetMember* to = experiment().mGetMember(1);
  ASSERT_TRUE(to->m_scanItem && to->m_gimItem && to->m_gspItem && to->m_gsp);
  EXPECT_EQ(to->m_gsp->m_gspId, spotsId);
  EXPECT_EQ(to->m_spotCount, valid);
  EXPECT_TRUE(std::filesystem::exists(to->m_gspItem->mGetFullPath()));
  EXPECT_EQ(to->m_gspItem->mGetDirectory(), experiment().m_dataDirectory);
}

struct UnloadableCase {
  const char* name;
  bool scan, gelImage;  // which files the member names (none of gel spots)
  bool missingScan;     // the scan's file is not there
  const char* failure;  // the start of what is thrown
};

// A member that cannot be brought in fails, saying so on its line, rather
// than passing for copied without its items.
TEST_F(MemberCopyTest, AMemberThatCannotBeLoadedFailsNamingIt) {
  const std::string scan = write_scan("lone scan");
  const std::string missing = scans.path("not there.gsc");
  const std::vector<UnloadableCase> cases = {
      {"no files at all", false, false, false, "Unable to load member 'gel 1'."},
      {"a scan only", true, false, false, "Unable to load member 'gel 1'."},
      {"a missing scan file", true, false, true, "Unable to load file '"},
  };
  for (const UnloadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_experiment({c.scan ? (c.missingScan ? missing : scan) : std::string()},
                    [&](MatchSetMember& m) { m.m_spotCount = 10; });
    open_panel();
    const std::string failure = copy();
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    if (c.missingScan) {
      EXPECT_NE(failure.find(missing), std::string::npos) << failure;
    }
    EXPECT_EQ(line()->mState(), EXP_LINE_FAILED);
    EXPECT_EQ(experiment().mGetMember(1)->m_gspItem, nullptr);
    processor.closeStatusPanel();
  }
}

// A member whose scan item holds no scan image (its image data freed) is a
// member without a scan on the copy road as on the detection road: it
// fails naming the member, never as an internal error.
TEST_F(MemberCopyTest, AMemberWhoseScanHoldsNoImageFailsNamingIt) {
  MatchSetMember* m = detected_source("emptied gel");
  ASSERT_TRUE(m && m->m_scanItem && m->m_gimItem && m->m_gspItem);
  const std::string name = m->mGetName();
  open_panel();
  // As a scan item whose file could not be read: it holds no image, and
  // the member holds none of it either.
  m->m_scanItem->mFreeImageData();
  m->m_scan = nullptr;
  EXPECT_EQ(copy(), "Unable to load member '" + name + "'.");
  EXPECT_EQ(line()->mState(), EXP_LINE_FAILED);
}

// ---------------------------------------------------------------------------
// Files and companions

TEST_F(MemberDetectionTest, OnlyScanFilesOpenAsScans) {
  const std::string tiff = write_scan("plain scan");
  const std::string text = scans.path("notes.txt");
  std::ofstream(text) << "not an image\n";
  std::unique_ptr<Wsitem> scan(ExperimentProcessor::openScanFile(tiff));
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->mType(), WS_KIND_SCAN);
  EXPECT_NE(scan->mGetScanImage(), nullptr);
  EXPECT_FALSE(scan->mHasFlags(WS_AUTO_BACKUP, false));
  for (const std::string& path : {text, scans.path("missing.tif")}) {
    EXPECT_EQ(failure_of([&] { std::unique_ptr<Wsitem> none(ExperimentProcessor::openScanFile(path)); }),
              "Unsupported file type.")
        << path;
  }
}

struct ParameterFileCase {
  const char* name;
  const char* setName;   // what the scan names ("" none)
  bool inScanFolder;     // the set's file lies beside the scan
  bool inDataFolder;     // the data directory has one of that name already
  bool copied;           // the data directory's file is the scan folder's afterwards
};

// The parameter set a scan was detected with follows it into the data
// directory, unless the directory has one of that name; a scan without a
// set, or naming one that could not be a file there, brings none.
TEST_F(MemberDetectionTest, TheScansParameterSetIsCopiedIntoTheDataDirectory) {
  const std::vector<ParameterFileCase> cases = {
      {"copied", "Faint", true, false, true},
      {"already there", "Faint", true, true, false},
      {"no file beside the scan", "Faint", false, false, false},
      {"no set named", "", true, false, false},
      {"a name leading out", "../Faint", true, false, false},
  };
  std::unique_ptr<Wsitem> scan(ExperimentProcessor::openScanFile(write_scan("named scan")));
  ASSERT_NE(scan, nullptr);
  for (const ParameterFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_experiment({});
    const std::string beside = scans.path("Faint.sdx");
    const std::string inData = experiment().m_dataDirectory + "/Faint.sdx";
    std::filesystem::remove(beside);
    DetectionParameters scanSet;
    scanSet.sensitivity = 7.5f;
    if (c.inScanFolder) {
      ASSERT_TRUE(scanSet.mSaveFile(beside, nullptr));
    }
    DetectionParameters dataSet;
    dataSet.sensitivity = 1.5f;
    if (c.inDataFolder) {
      ASSERT_TRUE(dataSet.mSaveFile(inData, nullptr));
    }
    scn_set_detection_name(scan->mGetScanImage(), c.setName);
    ExperimentProcessor::copyDetectionParameterFile(scan.get(), experiment());
    DetectionParameters read;
    const bool there = read.mLoadFile(inData, nullptr) == DET_PARAMS_LOADED;
    EXPECT_EQ(there, c.copied || c.inDataFolder);
    if (there) {
      EXPECT_EQ(read.sensitivity, c.copied ? 7.5f : 1.5f);
    }
    EXPECT_FALSE(std::filesystem::exists(experiments.path("Faint.sdx")));
  }
}

// Companions that note what they are told.
struct NotedCompanions {
  std::vector<std::pair<int64_t, int64_t>> operands, channels;
  std::vector<std::pair<int64_t, const Wsitem*>> images;
};
struct NotedSets : ExperimentAnalysisSets {
  NotedSets(NotedCompanions* n, int count) : notes(n), sets(count) {}
  int mCount() const override { return sets; }
  void mRemapOperands(int64_t oldId, int64_t newId) override { notes->operands.push_back({oldId, newId}); }
  NotedCompanions* notes;
  int sets;
};
struct NotedChannels : ExperimentMultichannel {
  NotedChannels(NotedCompanions* n, int count) : notes(n), entries(count) {}
  int mEntryCount() const override { return entries; }
  void mReplaceGspId(int64_t oldId, int64_t newId) override { notes->channels.push_back({oldId, newId}); }
  NotedCompanions* notes;
  int entries;
};
struct NotedSamples : ExperimentSampleDatabase {
  explicit NotedSamples(NotedCompanions* n) : notes(n) {}
  bool mReplaceImageItem(int64_t oldId, Wsitem* item) override {
    notes->images.push_back({oldId, item});
    return true;
  }
  NotedCompanions* notes;
};

struct RemapCase {
  const char* name;
  int sets, channels;
  bool samples;
  uint64_t oldScan, oldSpots;
  std::vector<std::pair<int64_t, int64_t>> operands, channelIds;
  std::vector<int64_t> images;
};

// The companions that refer to the member's gel by id follow its new gel
// spots: the analysis sets for a gel that had gel spots, the multichannel
// setup by the old gel spots or, without them, the old scan, the sample
// database's image entry; companions without sets or entries are left.
TEST_F(MemberDetectionTest, TheCompanionsFollowTheMembersNewGelSpots) {
  constexpr int64_t kNew = 900;
  const std::vector<RemapCase> cases = {
      {"everything", 2, 1, true, 5, 7, {{7, kNew}}, {{7, kNew}}, {7}},
      {"never detected", 2, 1, true, 5, 0, {}, {{5, kNew}}, {0}},
      {"no sets or channels", 0, 0, false, 5, 7, {}, {}, {}},
  };
  for (const RemapCase& c : cases) {
    SCOPED_TRACE(c.name);
    NotedCompanions notes;
    MatchSet set(true);
    set.m_analysisSets = std::make_unique<NotedSets>(&notes, c.sets);
    set.m_multichannel = std::make_unique<NotedChannels>(&notes, c.channels);
    if (c.samples) set.m_sampleDatabase = std::make_unique<NotedSamples>(&notes);
    else set.m_sampleDatabase.reset();
    MatchSetMember* m = set.mAppendMember(std::make_unique<MatchSetMember>(&set));
    m->m_gspId = kNew;
    ExperimentProcessor::remapMemberIds(set, m, c.oldScan, 6, c.oldSpots);
    EXPECT_EQ(notes.operands, c.operands);
    EXPECT_EQ(notes.channels, c.channelIds);
    std::vector<int64_t> images;
    for (const auto& [id, linked] : notes.images) {
      images.push_back(id);
      EXPECT_EQ(linked, static_cast<const Wsitem*>(m->m_gspItem));
    }
    EXPECT_EQ(images, c.images);
  }
}

// Before release every removed spot (the set word "no data" alone) is
// marked cancelled and goes to the end of the table, the others keep their
// order and words.
TEST_F(MemberDetectionTest, ReleasedSpotsPutTheRemovedOnesLastAsCancelled) {
  make_experiment({write_scan("release gel")});
  ASSERT_EQ(detect(DetectionParameters()), "");
  MatchSetMember* m = experiment().mGetMember(1);
  GelSpots* gs = m->m_gsp;
  ASSERT_TRUE(gs && gs->totspots > 4);
  const int total = gs->totspots;
  gs->set[0] = GSP_NO_DATA;
  gs->set[1] = GSP_NO_DATA | GSP_VALID;
  const float keptX = gs->xcrd[1];
  std::vector<uint32_t> rest(gs->set + 2, gs->set + total);
  ExperimentProcessor::prepareSpotsForRelease(m->m_gimItem, m->m_gspItem);
  ASSERT_EQ(gs->totspots, total);
  EXPECT_EQ(gs->set[total - 1], GSP_NO_DATA | GSP_CANCELLED);
  EXPECT_EQ(gs->set[0], GSP_NO_DATA | GSP_VALID);
  EXPECT_EQ(gs->xcrd[0], keptX);
  EXPECT_EQ(std::vector<uint32_t>(gs->set + 1, gs->set + total - 1), rest);
  EXPECT_EQ(gs->mCountSpotsInSet(GSP_CANCELLED), 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The default set against the command-line detection

struct CrowdedGelCase {
  gvtest::GelForm form;
  const char* name;
  int spots_per_gel;  // of a 2000 x 2500 gel, at this gel's density
  uint64_t seed;
};

// A crowded gel detected as a new experiment's members are, at the default
// parameter set, finds its spots at least as well as the detection of the
// scan as it is with the default set (as gv_detect_spots runs it): the
// detector measures the gel's noise and background itself, so the set's
// steps must not cost it spots (through a 3 x 3 power mean and the floater
// an 8-bit gel of these loses two thirds of its precision to spots in the
// smoothed steps of its values). Scored one to one against the gel's spots.
TEST_F(MemberDetectionTest, TheDefaultSetDetectsACrowdedGelAsWellAsTheScanDetectedAsItIs) {
  // Two or three of the gel's 375 to 625 spots either way: the gel image's
  // pixels are the scan's, in a frame of the scan's resolution.
  constexpr double kFTolerance = 0.005;
  constexpr int kCrowdedWidth = 1000, kCrowdedHeight = 1250;
  for (const CrowdedGelCase& c : {CrowdedGelCase{gvtest::GelForm::Bits16, "16-bit", 3000, 41},
                                  CrowdedGelCase{gvtest::GelForm::Bits16, "16-bit", 5000, 42},
                                  CrowdedGelCase{gvtest::GelForm::Bits8, "8-bit", 3000, 43},
                                  CrowdedGelCase{gvtest::GelForm::Bits8, "8-bit", 5000, 44}}) {
    SCOPED_TRACE(std::string(c.name) + " gel at the density of " + std::to_string(c.spots_per_gel) + " spots");
    const gvtest::SyntheticGelOptions o =
        gvtest::syntheticGelAtDensity(kCrowdedWidth, kCrowdedHeight, c.spots_per_gel, c.seed);
    const gvtest::SyntheticGel gel = gvtest::convertSyntheticGel(gvtest::makeSyntheticGel(o), c.form);
    // The member.
    make_experiment({write_scan(std::string("crowded ") + c.name + " " + std::to_string(c.spots_per_gel), gel)});
    ASSERT_EQ(detect(DetectionParameters()), "");
    MatchSetMember* m = experiment().mGetMember(1);
    ASSERT_TRUE(m->m_scan && m->m_gim && m->m_gsp);
    std::vector<gvtest::SyntheticSpot> truth = gel.spots;
    for (gvtest::SyntheticSpot& spot : truth) spot.y = gel.height - spot.y;
    // The member's scan as the command-line tool detects it.
    std::unique_ptr<ImageAccess> raw = scan_access_copy(*m->m_scan);
    ASSERT_NE(raw, nullptr);
    GelSpotsPtr alone(gsp_create());
    ASSERT_GE(det_detect_spots_in_image(*raw, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), alone.get()), 0);
    const gvtest::DetectionScore direct = gvtest::scoreDetection(truth, gvtest::detectedSpotsInPixels(*alone, *raw));
    std::unique_ptr<ImageAccess> access = det_access_of_gel_image(*m->m_gim);
    ASSERT_NE(access, nullptr);
    const gvtest::DetectionScore member =
        gvtest::scoreDetection(truth, gvtest::detectedSpotsInPixels(*m->m_gsp, *access));
    EXPECT_GE(member.f_measure, direct.f_measure - kFTolerance)
        << "member precision " << member.precision << ", recall " << member.recall << "; the scan's "
        << direct.precision << ", " << direct.recall;
  }
}
