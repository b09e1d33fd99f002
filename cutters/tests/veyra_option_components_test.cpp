// The second model's hydration and wash volume parts of the option panels:
// typed intervals below 2, below 20 (confirmed or not) and above, typed wash
// volumes within and beyond 50 to 500 µl, and "Hydrate now" with each kind
// of failure.
#include "cutters/veyra_option_components.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cutters/tests/options_host.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/tests/veyra_options_cutter.h"
#include "cutters/veyra_cutter_settings.h"
#include "excision/excision_tool_options.h"
#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace veyra_options_test {

using cutter_test::OptionsHost;

// Drives the two option panel parts as a user would, typing into fields and pressing buttons, then
// checks the settings, the field's text and the alerts. Each test opens a part on a fresh test
// cutter; the part gets pointers to the panel and the cutter, so both must outlive it. Input
// reaches the settings through the part, whereas a change made directly to the settings or options
// is looked for on the panel after mUpdate. Most case tables run on one open panel, so a row's
// expected values depend on the rows before it.
constexpr int32_t kFirst = 700;
constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
constexpr int kMembraneHead = CSpotCutterTypes::kModelStrenixMembraneHead;
using Settings = CVeyraSpotCutterSettings;
using cutter_test::VeyraOptionsCutter;

// The fixture owns panel_ through a raw pointer and frees it in close(); cutter_ and options_ are
// lent to the part. The options outlast an open(), so choices made before opening a wash part
// still hold in it.
class VeyraOptionComponents : public WindowTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    // The list of questions lives outside the fixture, so entries left by an earlier test would
    // otherwise be counted in this one.
    alert_answers::shown().clear();
  }
  void TearDown() override {
    // The panel and its part go first, while the cutter and the world they were built on still
    // exist.
    close();
    panel_base_reset();
    tear_down();
    WindowTest::TearDown();
  }
  // The part is destroyed before the panel it was built on. Clearing the pointer lets open() and
  // TearDown() both call this, whether or not a panel is up.
  void close() {
    if (!panel_) return;
    panel_->part.reset();
    delete panel_;
    panel_ = nullptr;
  }
  template <class Part, class... Args>
  void open(int model, Args... args) {
    // The old part still points at the old cutter, which the next assignment destroys, so it has
    // to be gone by then.
    close();
    cutter_ = std::make_unique<VeyraOptionsCutter>(model);
    panel_ = new OptionsHost;
    panel_->part = std::make_unique<Part>(panel_, kFirst, cutter_.get(), args...);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    panel_->part->mUpdate();
  }
  void press(int32_t offset, bool checked = true) { panel_->press(kFirst + offset, checked); }
  void type(int32_t offset, const char* text) { panel_->type(kFirst + offset, text); }
  std::string text(int32_t offset) const { return panel_->text(kFirst + offset); }
  bool enabled(int32_t offset) const { return panel_->mIsEnabled(kFirst + offset); }
  // Refers to the current cutter's settings: a reference kept across open() would dangle, as
  // open() replaces the cutter.
  Settings& settings() { return cutter_->veyra_settings; }

  std::unique_ptr<VeyraOptionsCutter> cutter_;
  OptionsHost* panel_ = nullptr;
  CExcisionToolOptions options_;
};

TEST_F(VeyraOptionComponents, TypedIntervalsBelowTwoAreRefusedBelowTwentyConfirmedAndAboveTaken) {
  open<CVeyraSpotCutterOperationOptionsPanelComponent>(kGelHead);
  EXPECT_EQ(text(VEYRA_HYDRATION_INTERVAL), "30.0");
  // Alerts are recorded as two texts joined by "|"; the second is empty here.
  const std::string refused = "Hydration interval must be at least 2 minutes|";
  const std::string asked =
      "Hydration interval should be at least 20 minutes.\nPlease confirm that you want to proceed with this value.";
  struct Case {
    const char* typed;
    int answer;  // -1: no question expected
    float kept;
    const char* alert;
    const char* shown;
  };
  // The rows run in order and carry the interval along: 30 survives the refused 1.5 and the
  // declined 10, then becomes 10, 25, 2 and 20. Both limits are inclusive: 2 is asked about rather
  // than refused, and 20 is taken without a question. Text that is no number is refused like a
  // value too small, leaving the 20 of the row before.
  const std::vector<Case> cases = {
      {"1.5", -1, 30, refused.c_str(), "30.0"},
      {"10", alert_answers::NO, 30, nullptr, "30.0"},
      {"10", alert_answers::YES, 10, nullptr, "10.0"},
      {"25", -1, 25, nullptr, "25.0"},
      {"2", alert_answers::YES, 2, nullptr, "2.0"},
      {"20", -1, 20, nullptr, "20.0"},
      {"soon", -1, 20, refused.c_str(), "20.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.typed << " answered " << c.answer);
    alerts_.alerts.clear();
    alert_answers::shown().clear();
    // An answer is queued only where a question is expected, so none is left over for a later row.
    if (c.answer >= 0) alert_answers::answer_next(c.answer);
    type(VEYRA_HYDRATION_INTERVAL, c.typed);
    settle();
    EXPECT_FLOAT_EQ(settings().mHydrationInterval, c.kept);
    EXPECT_EQ(alert_answers::shown(), c.answer >= 0 ? std::vector<std::string>{asked} : std::vector<std::string>{});
    EXPECT_EQ(alerts_.alerts, c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
    EXPECT_EQ(text(VEYRA_HYDRATION_INTERVAL), c.shown);
  }
}

TEST_F(VeyraOptionComponents, HydrateTogglesTheModeAndHydrateNowNeedsAnArea) {
  open<CVeyraSpotCutterOperationOptionsPanelComponent>(kGelHead);
  struct Case {
    bool checked, area;
    int mode;
    bool interval_on, now_on;
  };
  const std::vector<Case> cases = {
      {true, false, Settings::kHydrationOn, true, false},
      {true, true, Settings::kHydrationOn, true, true},
      {false, true, Settings::kHydrationOff, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.checked << " " << c.area);
    cutter_->has_area = c.area;
    press(VEYRA_HYDRATION_ON, c.checked);
    EXPECT_EQ(settings().mHydrationMode, c.mode);
    EXPECT_EQ(panel_->mIsChecked(kFirst + VEYRA_HYDRATION_ON), c.checked);
    EXPECT_EQ(enabled(VEYRA_HYDRATION_INTERVAL_FRAME), c.interval_on);
    EXPECT_EQ(enabled(VEYRA_HYDRATION_NOW), c.now_on);
  }
  // A mode read from the settings checks the box.
  settings().mHydrationMode = Settings::kHydrationOn;
  // The last row left the box unchecked, so a check here can only come from the mode just set.
  panel_->part->mUpdate();
  EXPECT_TRUE(panel_->mIsChecked(kFirst + VEYRA_HYDRATION_ON));
}

TEST_F(VeyraOptionComponents, HydrateNowGoesHomeAfterSuccessOrCancelAndShowsEachFailure) {
  struct Case {
    const char* name;
    std::function<void()> hydration;
    std::vector<std::string> asked, alerts, run_errors;
  };
  // Home is asked for only after success or cancellation. A lost line goes to the cutter's run
  // error handler instead of an alert, and an exception of a foreign type is shown as "Unknown
  // error.", without its own text "bad".
  const std::vector<Case> cases = {
      {"done", [] {}, {"hydrate", "home waiting"}, {}, {}},
      {"cancelled", [] { throw CTLCanceledException(); }, {"hydrate", "home waiting"}, {}, {}},
      {"line lost", [] { throw CTLIOException("Unable to write to cutter."); }, {"hydrate"}, {},
       {"Unable to write to cutter."}},
      {"cutter error", [] { throw CTLException("Hydration area is empty."); }, {"hydrate"},
       {"Unable to hydrate.|Hydration area is empty."}, {}},
      {"other", [] { throw std::runtime_error("bad"); }, {"hydrate"}, {"Unable to hydrate.|Unknown error."}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cutter for each case starts with empty asked and run_errors lists; the alerts belong
    // to the fixture and are cleared by hand.
    open<CVeyraSpotCutterOperationOptionsPanelComponent>(kGelHead);
    alerts_.alerts.clear();
    settings().mHydrationMode = Settings::kHydrationOn;
    cutter_->has_area = true;
    bool input_off = false;
    cutter_->hydration = [&] {
      // The flag is sampled from inside the hydration, the one moment it should be set. If the
      // hydration never ran, input_off would stay false and the check below would fail.
      input_off = (panel_->mGetRecord()->state_a & PNL_A_IGNORES_POINTER) != 0;
      c.hydration();
    };
    press(VEYRA_HYDRATION_NOW);
    EXPECT_EQ(cutter_->asked, c.asked);
    EXPECT_EQ(alerts_.alerts, c.alerts);
    EXPECT_EQ(cutter_->run_errors, c.run_errors);
    EXPECT_TRUE(input_off) << "the panel takes no input while hydrating";
    EXPECT_FALSE(panel_->mGetRecord()->state_a & PNL_A_IGNORES_POINTER) << "and takes it again after";
  }
}

TEST_F(VeyraOptionComponents, WashVolumesFrom50To500MicrolitresSetEveryRecord) {
  options_.mSetMaterial(CSpotCutterTypes::kMaterialBackedGel);
  options_.mSetTipChoice(CExcisionToolOptions::kTip10);
  open<CVeyraSpotCutterWashOptionsPanelComponent>(kGelHead, &options_);
  EXPECT_EQ(text(VEYRA_WASH_VOLUME), "50.0");
  // The first two rows are refused, so every record needs a known common value for the loop below
  // to compare with.
  settings().mSetAllWashVolumes(0.05f);  // the PVDF records too
  const std::string refused = "Invalid wash volume. (50ul - 500ul)|";
  struct Case {
    const char* typed;
    float ml;  // every record's wash volume afterwards
    bool refused;
    const char* shown;
  };
  // Typed in microlitres and kept in millilitres: 120 becomes 0.12. The limits 50 and 500 are
  // themselves taken, while 49.9, 500.1 and an empty field are refused and the field returns to
  // the last volume kept.
  const std::vector<Case> cases = {
      {"40", 0.05f, true, "50.0"},   {"600", 0.05f, true, "50.0"}, {"120", 0.12f, false, "120.0"},
      {"49.9", 0.12f, true, "120.0"}, {"500", 0.5f, false, "500.0"}, {"50", 0.05f, false, "50.0"},
      {"500.1", 0.05f, true, "50.0"}, {"", 0.05f, true, "50.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    alerts_.alerts.clear();
    type(VEYRA_WASH_VOLUME, c.typed);
    EXPECT_EQ(alerts_.alerts, c.refused ? std::vector<std::string>{refused} : std::vector<std::string>{});
    // One typed volume goes to all eight records, four materials by two tips, not just to the
    // chosen pair.
    for (int material = 1; material <= 4; ++material) {
      for (int tip = 1; tip <= 2; ++tip) EXPECT_FLOAT_EQ(settings().mGetWashVolume(material, tip), c.ml);
    }
    EXPECT_EQ(text(VEYRA_WASH_VOLUME), c.shown);
  }
  EXPECT_TRUE(enabled(VEYRA_WASH_FRAME));

  // The membrane head has no wash: the frame is disabled.
  open<CVeyraSpotCutterWashOptionsPanelComponent>(kMembraneHead, &options_);
  EXPECT_FALSE(enabled(VEYRA_WASH_FRAME));
}

TEST_F(VeyraOptionComponents, TheShownVolumeIsThatOfTheChosenMaterialAndTip) {
  open<CVeyraSpotCutterWashOptionsPanelComponent>(kGelHead, &options_);
  // Of these four volumes the last, 0.075 ml, is the one shown as 75.0 for the 15 tip. The 10 tip
  // shows 50.0, so a part that ignored the tip would fail one of the two checks.
  settings().mSetVolumes({0.01f, 0.016f, 0.05f, 0.075f}, CSpotCutterTypes::kMaterialGlassGel, 2);
  options_.mSetMaterial(CSpotCutterTypes::kMaterialGlassGel);
  options_.mSetTipChoice(CExcisionToolOptions::kTip15);
  // The options are changed behind the part's back; it reads the material and tip again on
  // mUpdate.
  panel_->part->mUpdate();
  EXPECT_EQ(text(VEYRA_WASH_VOLUME), "75.0");
  options_.mSetTipChoice(CExcisionToolOptions::kTip10);
  panel_->part->mUpdate();
  EXPECT_EQ(text(VEYRA_WASH_VOLUME), "50.0");
}

TEST_F(VeyraOptionComponents, ACutterThatIsNotTheSecondModelIsRefused) {
  auto* panel = new OptionsHost;
  // A plain OptionsCutter lacks the CVeyraOptionsCutter side that VeyraOptionsCutter adds. The
  // constructor itself throws, so no part exists afterwards and only the panel is left to delete.
  cutter_test::OptionsCutter other(1000);
  EXPECT_THROW(CVeyraSpotCutterOperationOptionsPanelComponent(panel, kFirst, &other), CTLException);
  delete panel;
}

}  // namespace veyra_options_test
