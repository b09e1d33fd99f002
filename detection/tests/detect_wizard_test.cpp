// The spot detection wizard on a gel in its window: Detect Spots opens it,
// Detect runs the set's steps in order on the gel image made from the scan
// and shows the new spots, a field out of range or a failing step stops
// everything before any spot is made, sets are saved and loaded as files,
// OK keeps the set for the gel's next detection or hands it to a waiting
// experiment panel, and the picks take their values from examples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "detection/detect_picks.h"
#include "detection/detect_pipeline.h"
#include "detection/detect_wizard.h"
#include "detection/gsp_item.h"
#include "detection/tests/gel_window_fixture.h"
#include "platform/dialogs.h"
#include "shell/mouse_buttons.h"
#include "testing/file_text.h"
#include "testing/synthetic_gels.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "workset/scans/image_access.h"

namespace {

// What the image commands of the steps were asked to do.
struct DwtStep {
  int32_t code;
  std::string argument;
  int kind;  // the item type the window showed
};
std::vector<DwtStep> g_dwt_steps;
int32_t g_dwt_failing = 0;

int dwt_step(CommandRecord* record) {
  g_dwt_steps.push_back({record->code, record->string ? record->string : "", record->window->mSlotItemType(SLOT_CURRENT)});
  return record->code == g_dwt_failing ? -1 : 0;
}

class DetectWizard : public gwtest::GelWindowTest {
 protected:
  void SetUp() override {
    GelWindowTest::SetUp();
    g_dwt_steps.clear();
    g_dwt_failing = 0;
    plat::clearDialogScript();
  }
  void TearDown() override {
    det_wizard_reset();
    plat::clearDialogScript();
    GelWindowTest::TearDown();
  }
  // The steps' commands answered by the recorder.
  void record_steps() {
    std::vector<FunctionTableEntry> rows;
    for (int32_t code : {3090, 3075, 3078, 3121, 3122, 3105, 3107}) rows.push_back({code, &dwt_step, 0, 0, 0});
    build_function_table(rows);
  }
  Gvrwin* open_synthetic_scan() {
    syn = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(14));
    return open_scan(syn.width, syn.height, syn.pixels);
  }
  CDetectWizard* open_wizard() {
    CommandRecord c{};
    c.code = DET_CMD_DETECT_SPOTS;
    c.window = window;
    c.origin = FUN_ORIGIN_MENU;
    EXPECT_EQ(cmd_detect_spots(&c), 0);
    settle();
    return CDetectWizard::mOpenWizard();
  }
  void click(CDetectWizard* w, int32_t ident) { ptest::deliver(w->mGetRecord(), CE_ACTION, ident); }
  void tick(CDetectWizard* w, int32_t ident, bool on) {
    w->mSetChecked(ident, on);
    click(w, ident);
  }
  gvtest::SyntheticGel syn;
};

// The test reaches the fields' buffers through the panel's own text inputs.
char* dwt_buffer(CDetectWizard* w, int32_t ident) {
  pel* e = w->mGetRecord() ? panel_find_pel(w->mGetRecord(), ident) : nullptr;
  return e ? e->text_address : nullptr;
}

void dwt_type(CDetectWizard* w, int32_t ident, const char* text) {
  char* buffer = dwt_buffer(w, ident);
  ASSERT_NE(buffer, nullptr) << ident;
  std::strcpy(buffer, text);
  ptest::deliver(w->mGetRecord(), CE_TEXT_COMMIT, ident);
}

TEST_F(DetectWizard, DetectRunsTheSetsStepsInOrderOnAGelImageMadeFromTheScan) {
  ASSERT_NE(open_synthetic_scan(), nullptr);
  record_steps();
  CDetectWizard* w = open_wizard();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->mWindow(), window);
  EXPECT_EQ(w->mSet(), DetectionParameters());
  tick(w, DWZ_SPECKLE, true);
  dwt_type(w, DWZ_SPECKLE_VALUE, "100");
  tick(w, DWZ_SMOOTH, true);
  w->mSetChecked(DWZ_FILTER_FIRST, true);      // Median
  w->mSetChecked(DWZ_KERNEL_FIRST + 1, true);  // 5x5
  tick(w, DWZ_BACKGROUND, true);
  w->mSetChecked(DWZ_METHOD_FIRST + 1, true);  // Roller
  dwt_type(w, DWZ_RADIUS, "20");
  tick(w, DWZ_VSTREAK, true);
  dwt_type(w, DWZ_VSTREAK_RADIUS, "12");
  tick(w, DWZ_HSTREAK, true);
  dwt_type(w, DWZ_HSTREAK_RADIUS, "13");
  click(w, DWZ_DETECT);
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {3090, "(0.500000)"}, {3075, ""}, {3122, "(20)"}, {3105, "(12)"}, {3107, "(13)"}};
  ASSERT_EQ(g_dwt_steps.size(), expected.size()) << w->mStatus();
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(g_dwt_steps[k].code, expected[k].first) << k;
    EXPECT_EQ(g_dwt_steps[k].argument, expected[k].second) << k;
    // Every step works on the gel image, not on the scan.
    EXPECT_EQ(g_dwt_steps[k].kind, WS_KIND_FILTERED) << k;
  }
  // The new spots are shown in the gel's window.
  Wsitem* gel_image = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
  ASSERT_NE(gel_image, nullptr);
  Wsitem* spots = gel_image->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  ASSERT_NE(spots, nullptr);
  EXPECT_EQ(gvrwin_slot_item(window), spots);
  const int valid = spots->mGetGelSpots()->mCountValidSpots();
  EXPECT_GT(valid, int(syn.spots.size()) / 2);
  EXPECT_EQ(w->mStatus(), std::to_string(valid) + " spots detected.");

  // A second Detect starts from the scan again: the steps run once more on
  // a new gel image, not on the processed one.
  g_dwt_steps.clear();
  click(w, DWZ_DETECT);
  EXPECT_EQ(g_dwt_steps.size(), expected.size()) << w->mStatus();
  EXPECT_NE(scan->mFindRelated(WS_KIND_FILTERED, 0, 0), nullptr);
}

TEST_F(DetectWizard, AFieldOutOfRangeOrAFailingStepStopsBeforeAnySpot) {
  ASSERT_NE(open_synthetic_scan(), nullptr);
  record_steps();
  CDetectWizard* w = open_wizard();
  ASSERT_NE(w, nullptr);
  struct Row {
    int32_t ident;
    const char* text;
    const char* field;
  };
  for (const Row& r : {Row{DWZ_RADIUS, "0", "background_radius"}, Row{DWZ_RADIUS, "1000000000", "background_radius"},
                       Row{DWZ_SENSITIVITY, "-1", "sensitivity"}, Row{DWZ_SIZE_SCALE, "big", "size_scale"}}) {
    SCOPED_TRACE(r.text);
    w->mShowSet(DetectionParameters(), "");
    dwt_type(w, r.ident, r.text);
    dialogs.alerts.clear();
    click(w, DWZ_DETECT);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_NE(dialogs.alerts[0].find(std::string("\"") + r.field + "\""), std::string::npos) << dialogs.alerts[0];
    EXPECT_TRUE(g_dwt_steps.empty());
    EXPECT_EQ(scan->mFindRelated(WS_KIND_FILTERED, 0, 0), nullptr) << "the gel image was made";
  }
  // A step that fails stops the detection: no gel spots are made.
  DetectionParameters smoothed;
  smoothed.enable_image_smoothing = true;
  smoothed.enable_background_subtraction = true;
  w->mShowSet(smoothed, "");
  g_dwt_failing = 3121;
  dialogs.alerts.clear();
  click(w, DWZ_DETECT);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0], "Unable to detect spots.|Unable to proceed: \"Floater\" did not run on the gel image.");
  ASSERT_EQ(g_dwt_steps.size(), 2u);  // smoothing, then the failing background
  Wsitem* gel_image = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
  ASSERT_NE(gel_image, nullptr);
  EXPECT_EQ(gel_image->mFindRelated(WS_KIND_GAUSSIAN, 0, 0), nullptr);
}

TEST_F(DetectWizard, SetsAreSavedAndLoadedAsFilesAndOkKeepsTheSet) {
  ASSERT_NE(open_synthetic_scan(), nullptr);
  CDetectWizard* w = open_wizard();
  ASSERT_NE(w, nullptr);
  TempDir dir("wizard_files");
  dwt_type(w, DWZ_SENSITIVITY, "7.5");
  dwt_type(w, DWZ_NAME, "mine");
  w->mSetChecked(DWZ_POLARITY_DARK, true);
  plat::scriptDialogAnswer({true, dir.root(), {"faint gels"}, 0});
  click(w, DWZ_SAVE);
  ASSERT_EQ(plat::dialogRecords().back().save.fileName, "mine.sdx");
  DetectionParameters saved;
  std::string error;
  ASSERT_EQ(saved.mLoadFile(dir.path("faint gels.sdx"), &error), DET_PARAMS_LOADED) << error << w->mStatus();
  EXPECT_FLOAT_EQ(saved.sensitivity, 7.5f);
  EXPECT_EQ(saved.polarity, DET_POLARITY_DARK);
  EXPECT_EQ(w->mName(), "faint gels");

  // A damaged file names itself and gives the defaults; a refused one
  // leaves the fields as they were.
  const std::string damaged = dir.write("damaged.sdx", "<spot_detection_parameters");
  plat::scriptDialogAnswer({true, dir.root(), {"damaged.sdx"}, 0});
  dialogs.alerts.clear();
  click(w, DWZ_LOAD);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_NE(dialogs.alerts[0].find(damaged), std::string::npos);
  EXPECT_EQ(w->mSet(), DetectionParameters());
  EXPECT_STREQ(dwt_buffer(w, DWZ_SENSITIVITY), "3");
  dir.write("refused.sdx", "<spot_detection_parameters background_radius=\"0\"/>");
  dwt_type(w, DWZ_SENSITIVITY, "9");
  plat::scriptDialogAnswer({true, dir.root(), {"refused.sdx"}, 0});
  click(w, DWZ_LOAD);
  EXPECT_STREQ(dwt_buffer(w, DWZ_SENSITIVITY), "9");
  plat::scriptDialogAnswer({true, dir.root(), {"faint gels.sdx"}, 0});
  click(w, DWZ_LOAD);
  EXPECT_STREQ(dwt_buffer(w, DWZ_SENSITIVITY), "7.5");
  EXPECT_TRUE(w->mIsChecked(DWZ_POLARITY_DARK));

  click(w, DWZ_OK);
  EXPECT_EQ(CDetectWizard::mOpenWizard(), nullptr);
  EXPECT_EQ(det_current_parameters(), saved);
  EXPECT_EQ(det_current_parameter_name(), "faint gels");
  // The next wizard of the gel starts from the kept set.
  CDetectWizard* again = open_wizard();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->mSet(), saved);
  EXPECT_STREQ(dwt_buffer(again, DWZ_NAME), "faint gels");
}

struct DwtOwner : DetWizardOwner {
  std::vector<std::string> calls;
  DetectionParameters set;
  std::string name;
  void mOnDetectionParameters(const DetectionParameters& s, const std::string& n) override {
    calls.push_back("result");
    set = s;
    name = n;
  }
  void mEnableInput() override { calls.push_back("enable"); }
  void mRaise() override { calls.push_back("raise"); }
};

TEST_F(DetectWizard, AnExperimentsWizardHandsItsResultBackByItsCode) {
  auto* experiment = reinterpret_cast<MatchSet*>(this);
  DwtOwner owner;
  // Refused: nothing waits, no member, an unknown code.
  EXPECT_FALSE(start_detect_wizard(experiment, {1, 2}, DET_WIZARD_FOR_NEW_EXPERIMENT, nullptr, ""));
  EXPECT_EQ(dialogs.alerts.back(), "Unable to start the Spot Detection Wizard.|No panel waits for its result.");
  det_set_wizard_owner(DET_WIZARD_FOR_NEW_EXPERIMENT, &owner);
  det_set_wizard_owner(DET_WIZARD_FOR_EXPERIMENT_EDIT, &owner);
  EXPECT_FALSE(start_detect_wizard(experiment, {}, DET_WIZARD_FOR_NEW_EXPERIMENT, nullptr, ""));
  EXPECT_FALSE(start_detect_wizard(experiment, {1}, 4000, nullptr, ""));
  EXPECT_EQ(CDetectWizard::mOpenWizard(), nullptr);

  DetectionParameters given;
  given.sensitivity = 12;
  ASSERT_TRUE(start_detect_wizard(experiment, {1, 3}, DET_WIZARD_FOR_NEW_EXPERIMENT, &given, "old set"));
  settle();
  EXPECT_FALSE(start_detect_wizard(experiment, {2}, DET_WIZARD_FOR_EXPERIMENT_EDIT, nullptr, ""));
  EXPECT_EQ(dialogs.alerts.back(), "The Spot Detection Wizard is already running.");
  CDetectWizard* w = CDetectWizard::mOpenWizard();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(dwt_buffer(w, DWZ_SENSITIVITY), "12");
  EXPECT_FALSE(w->mIsEnabled(DWZ_DETECT));
  click(w, DWZ_OK);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"raise", "result"}));
  EXPECT_EQ(owner.name, "old set");
  EXPECT_EQ(owner.set, given);

  // The edit panel's road: the result, the raise, then its command 5002
  // with the follow-up word; a set needs a name first.
  owner.calls.clear();
  ASSERT_TRUE(start_detect_wizard(experiment, {2}, DET_WIZARD_FOR_EXPERIMENT_EDIT, nullptr, ""));
  settle();
  w = CDetectWizard::mOpenWizard();
  click(w, DWZ_OK);
  EXPECT_EQ(dialogs.alerts.back(), "Please name the parameter set.|The experiment keeps its detection parameters by name.");
  EXPECT_TRUE(owner.calls.empty());
  dwt_type(w, DWZ_NAME, "edited");
  build_function_table();
  const int queued = fun_queue_count();
  click(w, DWZ_OK);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"result", "raise"}));
  ASSERT_EQ(fun_queue_count(), queued + 1);
  EXPECT_EQ(fun_cmd_last()->code, DET_WIZARD_FOR_EXPERIMENT_EDIT);
  EXPECT_EQ(fun_cmd_last()->argument, kDetWizardEditFollowUp);
  while (CommandRecord* r = fun_cmd_take()) fun_free_record(r);

  // Cancelled, the waiting panel only takes input again.
  owner.calls.clear();
  ASSERT_TRUE(start_detect_wizard(experiment, {2}, DET_WIZARD_FOR_EXPERIMENT_EDIT, nullptr, ""));
  settle();
  click(CDetectWizard::mOpenWizard(), DWZ_CANCEL);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"enable"}));
  det_set_wizard_owner(DET_WIZARD_FOR_NEW_EXPERIMENT, nullptr);
  det_set_wizard_owner(DET_WIZARD_FOR_EXPERIMENT_EDIT, nullptr);
}

TEST_F(DetectWizard, PicksTakeTheirValuesFromExamplesOnTheGel) {
  ASSERT_NE(open_synthetic_scan(), nullptr);
  build_function_table();
  CommandRecord pick{};
  pick.code = DET_CMD_PICK_FAINT;
  pick.window = window;
  pick.origin = FUN_ORIGIN_MOUSE;
  pick.has_point = true;
  EXPECT_EQ(cmd_detect_wizard_pick(&pick), -1);
  EXPECT_EQ(dialogs.alerts.back(), "The Spot Detection Wizard must be running.");
  CDetectWizard* w = open_wizard();
  ASSERT_NE(w, nullptr);
  ImageAccess access(scan);
  auto real_of_truth = [&](const gvtest::SyntheticSpot& s) {
    const CRealPoint o = access.mPixelToRealF(CRealPoint(0, 0)), one = access.mPixelToRealF(CRealPoint(1, 1));
    return Crdloc{float(o.m_x + (s.x - 0.5) * (one.m_x - o.m_x)), float(o.m_y + (s.y - 0.5) * (one.m_y - o.m_y))};
  };
  // A lone spot of the truth, far from the others and the edges.
  auto lone = [&](bool widest) {
    int best = -1;
    for (std::size_t i = 0; i < syn.spots.size(); ++i) {
      const gvtest::SyntheticSpot& s = syn.spots[i];
      bool alone = s.x > 50 && s.y > 50 && s.x < syn.width - 50 && s.y < syn.height - 50 && s.h > 3000;
      for (const gvtest::SyntheticSpot& t : syn.spots)
        if (&t != &s && std::hypot(t.x - s.x, t.y - s.y) < 6 * std::max(s.sx, s.sy)) alone = false;
      if (!alone) continue;
      const double w_now = std::max(s.sx, s.sy), w_best = best < 0 ? 0 : std::max(syn.spots[best].sx, syn.spots[best].sy);
      if (best < 0 || (widest ? w_now > w_best : w_now < w_best)) best = int(i);
    }
    return best;
  };
  const int small = lone(false), large = lone(true);
  ASSERT_GE(small, 0);
  ASSERT_NE(small, large);
  pick.code = DET_CMD_PICK_SMALL;
  pick.real = real_of_truth(syn.spots[std::size_t(small)]);
  ASSERT_EQ(cmd_detect_wizard_pick(&pick), 0) << w->mStatus();
  const double narrow = std::min(syn.spots[std::size_t(small)].sx, syn.spots[std::size_t(small)].sy);
  EXPECT_NEAR(w->mSet().min_spot_diam_mm, 2 * narrow * 0.1 * 0.9, 0.15 * 2 * narrow * 0.1);
  pick.code = DET_CMD_PICK_LARGE;
  pick.real = real_of_truth(syn.spots[std::size_t(large)]);
  ASSERT_EQ(cmd_detect_wizard_pick(&pick), 0) << w->mStatus();
  EXPECT_NEAR(w->mSet().size_scale, std::max(syn.spots[std::size_t(large)].sx, syn.spots[std::size_t(large)].sy), 1.0);

  // The faint spot: one the peak analysis misses at the lowest sensitivity
  // and finds at the highest; the pick takes the least that finds it, with
  // a little room.
  pick.code = DET_CMD_PICK_FAINT;
  w->mShowSet(DetectionParameters(), "");
  dwt_type(w, DWZ_SENSITIVITY, "0.1");
  DetectionParameters lowest = w->mSet(), highest = w->mSet();
  highest.sensitivity = float(kDetMaxSensitivity);
  std::unique_ptr<ImageAccess> square;
  CRealPoint local;
  for (const gvtest::SyntheticSpot& s : syn.spots) {
    const Crdloc at = real_of_truth(s);
    square = det_example_square(access, {at.x, at.y}, &local);
    if (square && !det_peak_analysis_finds(*square, local, lowest) && det_peak_analysis_finds(*square, local, highest)) {
      pick.real = at;
      break;
    }
    square.reset();
  }
  ASSERT_NE(square, nullptr) << "no spot of the gel needs more sensitivity than the lowest";
  ASSERT_EQ(cmd_detect_wizard_pick(&pick), 0) << w->mStatus();
  DetectionParameters found = w->mSet();
  EXPECT_GT(found.sensitivity, lowest.sensitivity);
  EXPECT_TRUE(det_peak_analysis_finds(*square, local, found));
  found.sensitivity /= 1.3f;
  EXPECT_FALSE(det_peak_analysis_finds(*square, local, found)) << "a lower sensitivity still finds it";

  // The background: half the smaller side of the dragged box, in pixels.
  pick.code = DET_CMD_PICK_BACKGROUND;
  dialogs.band = GSP_BAND_BOX;
  const CRealPoint o = access.mPixelToRealF(CRealPoint(10, 10)), far = access.mPixelToRealF(CRealPoint(70, 50));
  dialogs.band_box = {{o.m_x, o.m_y}, {far.m_x, far.m_y}};
  ASSERT_EQ(cmd_detect_wizard_pick(&pick), 0);
  EXPECT_EQ(w->mSet().background_radius, 20);
  EXPECT_TRUE(w->mSet().enable_background_subtraction);
  // From a menu the pick goes onto the mouse button and waits for its click.
  pick.origin = FUN_ORIGIN_MENU;
  pick.has_point = false;
  EXPECT_EQ(cmd_detect_wizard_pick(&pick), 0);
  EXPECT_EQ(mouse_find_command_row(DET_CMD_PICK_BACKGROUND), 0);
}

}  // namespace
