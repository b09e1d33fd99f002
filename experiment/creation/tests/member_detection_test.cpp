// Member detection and copy on real gels: synthetic gels written as TIFF
// scans, opened into an experiment made on disk, detected through the
// image and detection commands on the processor's image window, and saved
// in the experiment's data directory; members already detected copied in.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  WsMsetFileItem* make_experiment(const std::vector<std::string>& scanPaths) {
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
      m->mSetScanPath(scanPaths[i]);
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
                                        "Make gel image", "Smoothing: Power Mean 3x3", "Background removal: Floater 35",
                                        "Spot detection with sensitivity: 3.0000", "Gaussian fit spots",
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
  EXPECT_GT(m->m_gsp->totspots, 0);
  // One gel image and one gel spots item beside the scan.
  EXPECT_EQ(item->mCountByType(WS_KIND_FILTERED, 0), 1);
  EXPECT_EQ(item->mCountByType(WS_KIND_GAUSSIAN, 0), 1);
  EXPECT_TRUE(data_file_exists("Again.sdx"));
  EXPECT_STREQ(m->m_scan->h.dtct_parm_name, "Again");
}

// Cancel asked for while a filter runs stops the detection after that
// filter: what ran is in the gel image, nothing after it ran.
TEST_F(MemberDetectionTest, CancelBetweenFiltersStopsAfterTheFilterThatRan) {
  make_experiment({write_scan("gel")});
  open_panel();
  struct Press {
    ExperimentStatusPanel* panel;
    int32_t after;
  } press{processor.mStatusPanel(), DetectionParameters().mSmoothCommand()};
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
  const std::string failure = detect(DetectionParameters());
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

}  // namespace
