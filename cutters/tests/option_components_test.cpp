// The light option and stored position parts of the cutters' option panels
// against a cutter that records what it is asked: typed exposures within
// and beyond the cutter's longest, the seconds shown, the nudges that stop
// at the stage edge, and the test's cutter errors.
#include "cutters/spot_cutter_option_components.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cutters/tests/options_cutter.h"
#include "cutters/tests/options_host.h"
#include "cutters/tests/test_cutter.h"
#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "testing/panel_run.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace {

using cutter_test::OptionsHost;

// Drives the light and position parts of the option panels through a real panel and a recording
// cutter. A test opens one part in a host panel, presses buttons or types into fields, then reads
// back what the cutter stored, what the field shows and which alerts were raised. The part works
// on the fixture's cutter by pointer, so a test can also change the cutter directly and call
// mUpdate to see the panel follow. Element ids are this base plus an offset from the part's own
// set.
constexpr int32_t kFirst = 700;
using cutter_test::OptionsCutter;

// Owns the cutter and the one panel a test opens. The cutter is a member, so it is destroyed after
// TearDown has removed the part that points to it.
class OptionComponents : public WindowTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
  }
  void TearDown() override {
    // Stays null in a test that opens no part. The part goes before its panel because it was built
    // with a pointer to that panel, and the remaining steps undo SetUp in reverse order.
    if (panel_) {
      panel_->part.reset();
      delete panel_;
    }
    panel_base_reset();
    tear_down();
    WindowTest::TearDown();
  }
  // Call it once per test, as TearDown deletes only the latest panel. The part is in place before
  // the panel is shown, and the update afterwards fills the fields from the cutter. The returned
  // pointer is borrowed; the panel keeps ownership.
  template <class Part, class... Args>
  Part* open(Args... args) {
    panel_ = new OptionsHost;
    auto part = std::make_unique<Part>(panel_, kFirst, cutter_.get(), args...);
    Part* raw = part.get();
    panel_->part = std::move(part);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    panel_->part->mUpdate();
    return raw;
  }
  void press(int32_t offset) { panel_->press(kFirst + offset); }
  void type(int32_t offset, const char* text) { panel_->type(kFirst + offset, text); }
  std::string text(int32_t offset) const { return panel_->text(kFirst + offset); }

  // The argument is the longest exposure in milliseconds, here 300 seconds.
  std::unique_ptr<OptionsCutter> cutter_ = std::make_unique<OptionsCutter>(300000);
  OptionsHost* panel_ = nullptr;
};

TEST_F(OptionComponents, TypedExposuresAreStoredWithinTheLongestOnly) {
  open<CStrenixLightOptionsPanelComponent>();
  struct Case {
    const char* typed;
    unsigned stored;  // the exposure afterwards, ms
    const char* alert;
    const char* shown;
  };
  const char* refusal = "Invalid entry.|Values range from 0.001 sec to 300.000 sec";
  // The cases run in order on one cutter, so a refused entry must leave the previous case's value:
  // after 12.5, typing 0 keeps 12500. Entries are rounded to whole milliseconds: 0.0015 becomes 2,
  // while 0.0004 falls below the shortest exposure of 1 and is refused.
  const std::vector<Case> cases = {
      {"0.001", 1, nullptr, "0.001"},    {"12.5", 12500, nullptr, "12.5"},  {"0", 12500, refusal, "12.5"},
      {"0.0004", 12500, refusal, "12.5"}, {"300.001", 12500, refusal, "12.5"}, {"300", 300000, nullptr, "300.0"},
      {"0.0015", 2, nullptr, "0.002"},   {"-1", 2, refusal, "0.002"},        {"UV", 2, refusal, "0.002"},
  };
  for (const Case& c : cases) {
    alerts_.alerts.clear();
    type(LIGHT_OPTIONS_TIME, c.typed);
    EXPECT_EQ(cutter_->uv_ms, c.stored) << c.typed;
    EXPECT_EQ(alerts_.alerts, c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{}) << c.typed;
    EXPECT_EQ(text(LIGHT_OPTIONS_TIME), c.shown) << c.typed;
  }
}

TEST_F(OptionComponents, TheRefusalNamesTheFirstModelsLongestExposure) {
  // The cutter must be replaced before the part is opened, because the part keeps the pointer it
  // was given.
  cutter_ = std::make_unique<OptionsCutter>(99999);
  open<CKarvostaLightOptionsPanelComponent>();
  // 100 seconds is 100000 ms, one more than this cutter allows; 99.999 is exactly the limit and is
  // accepted.
  type(LIGHT_OPTIONS_TIME, "100");
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Invalid entry.|Values range from 0.001 sec to 99.999 sec"});
  type(LIGHT_OPTIONS_TIME, "99.999");
  EXPECT_EQ(cutter_->uv_ms, 99999u);
}

TEST_F(OptionComponents, TheExposureIsShownInSecondsToItsSize) {
  struct Case {
    unsigned ms;
    const char* shown;
  };
  // Three decimals are shown below one second, two below ten and one from there on. The count
  // follows the unrounded time, so 9999 ms still gets two decimals and reads 10.00, while 10000 ms
  // reads 10.0.
  const std::vector<Case> cases = {{1, "0.001"},    {999, "0.999"},   {1000, "1.00"}, {9999, "10.00"},
                                   {10000, "10.0"}, {300000, "300.0"}};
  for (const Case& c : cases) {
    char text[8];
    CSpotCutterLightOptionsPanelComponent::sFormatSeconds(c.ms, text, int(sizeof text));
    EXPECT_STREQ(text, c.shown) << c.ms;
  }
}

TEST_F(OptionComponents, TheLightOptionChecksItsRadioAndTheUvTimeOnlyForUv) {
  open<CKarvostaLightOptionsPanelComponent>();
  struct Case {
    int option;
    int32_t checked;
    bool time_on;
  };
  // The order matters for the last case: the unknown option 7 follows one that checked Off, and
  // that state must remain.
  const std::vector<Case> cases = {{LIGHT_OPTION_UV, LIGHT_OPTIONS_UV, true},
                                   {LIGHT_OPTION_WHITE, LIGHT_OPTIONS_WHITE, false},
                                   {0, LIGHT_OPTIONS_OFF, false},
                                   {LIGHT_OPTION_OFF, LIGHT_OPTIONS_OFF, false},
                                   {7, LIGHT_OPTIONS_OFF, false}};  // an unknown one changes nothing
  for (const Case& c : cases) {
    cutter_->light = c.option;
    panel_->part->mUpdate();
    // All three radios are examined, so one left checked from the case before fails too.
    for (int32_t radio : {LIGHT_OPTIONS_WHITE, LIGHT_OPTIONS_OFF, LIGHT_OPTIONS_UV})
      EXPECT_EQ(panel_->mIsChecked(kFirst + radio), radio == c.checked) << c.option << " " << radio;
    EXPECT_EQ(panel_->mIsEnabled(kFirst + LIGHT_OPTIONS_TIME_FRAME), c.time_on) << c.option;
  }
  // Now the other direction: a press must store the option in the cutter and enable the time frame
  // without the test calling mUpdate.
  press(LIGHT_OPTIONS_UV);
  EXPECT_EQ(cutter_->light, LIGHT_OPTION_UV);
  EXPECT_TRUE(panel_->mIsEnabled(kFirst + LIGHT_OPTIONS_TIME_FRAME));
  press(LIGHT_OPTIONS_OFF);
  EXPECT_EQ(cutter_->light, LIGHT_OPTION_OFF);
}

TEST_F(OptionComponents, NudgesMoveTheHeadATenthAndStopAtTheStageEdge) {
  cutter_->wash = {0.05f, 199.95f};
  open<CSpotCutterPositionPanelComponent>(CSpotCutterPositionPanelComponent::kWashPosition);
  // The nearest float to 0.05 lies just above it and rounds up to 0.1; the nearest to 199.95 lies
  // just below and shows as 199.9.
  EXPECT_EQ(text(POSITION_X), "0.1");
  EXPECT_EQ(text(POSITION_Y), "199.9");
  struct Case {
    int32_t button;
    float x, y;  // the stored position afterwards
    bool moved;
  };
  // Each case starts from the position the one before left. Left and up are refused first because
  // the start is within a tenth of both edges; after a step right to 0.15, the step left back to
  // 0.05 is allowed.
  const std::vector<Case> cases = {
      {POSITION_NUDGE_LEFT, 0.05f, 199.95f, false},  // -0.05 is off the stage
      {POSITION_NUDGE_UP, 0.05f, 199.95f, false},    // 200.05
      {POSITION_NUDGE_RIGHT, 0.15f, 199.95f, true},
      {POSITION_NUDGE_DOWN, 0.15f, 199.85f, true},
      {POSITION_NUDGE_LEFT, 0.05f, 199.85f, true},
  };
  for (const Case& c : cases) {
    // Moves accumulate over the cases, so each press is judged by the change in their number: one
    // for an accepted nudge, none for a refused one.
    const size_t moves = cutter_->moves.size();
    alerts_.alerts.clear();
    press(c.button);
    EXPECT_NEAR(cutter_->wash.m_x, c.x, 1e-4) << c.button;
    EXPECT_NEAR(cutter_->wash.m_y, c.y, 1e-4) << c.button;
    EXPECT_EQ(cutter_->moves.size(), moves + (c.moved ? 1 : 0)) << c.button;
    if (c.moved) {
      EXPECT_NEAR(cutter_->moves.back().m_x, c.x, 1e-4);
      EXPECT_NEAR(cutter_->moves.back().m_y, c.y, 1e-4);
      EXPECT_TRUE(alerts_.alerts.empty());
    } else {
      ASSERT_EQ(alerts_.alerts.size(), 1u) << c.button;
      EXPECT_NE(alerts_.alerts[0].find("is off the stage."), std::string::npos) << alerts_.alerts[0];
    }
  }
  // The stage is wider than it is deep: 250 is accepted for x, though 200.05 was too far for y.
  type(POSITION_X, "250");
  EXPECT_FLOAT_EQ(cutter_->wash.m_x, 250);
  type(POSITION_Y, "-3");
  EXPECT_NEAR(cutter_->wash.m_y, 199.85f, 1e-4) << "a typed position off the stage is refused";
  // The kept value comes from subtracting a tenth from a float just under 199.95, so it lies just
  // under 199.85 and rounds down.
  EXPECT_EQ(text(POSITION_Y), "199.8") << "and the field shows the kept one";
}

TEST_F(OptionComponents, WellA1OfThePlateTypeTheOwnerSets) {
  cutter_->well_a1[2] = {12, 80};
  auto* part = open<CSpotCutterPositionPanelComponent>(CSpotCutterPositionPanelComponent::kWellA1Position);
  EXPECT_EQ(text(POSITION_X), "0.0") << "plate type 0 until the owner sets one";
  press(POSITION_NUDGE_RIGHT);
  // Uses count because indexing the map would itself create the entry whose absence is being
  // checked.
  EXPECT_EQ(cutter_->well_a1.count(0), 0u) << "type 0 stores nothing";
  EXPECT_EQ(text(POSITION_X), "0.0");
  // The new plate type reaches the field with the update that follows, which reads the stored
  // position 12, 80.
  part->mSetPlateType(2);
  part->mUpdate();
  EXPECT_EQ(text(POSITION_X), "12.0");
  press(POSITION_NUDGE_UP);
  EXPECT_NEAR(cutter_->well_a1[2].m_y, 80.1f, 1e-4);
  press(POSITION_TEST);
  press(POSITION_PARK);
  // The list holds the requests in order. The earlier nudges do not appear in it, only the test at
  // the chosen plate type and the park.
  EXPECT_EQ(cutter_->asked, (std::vector<std::string>{"lower at A1 of 2", "home waiting"}));
}

TEST_F(OptionComponents, ACutterErrorOfTheTestIsShown) {
  open<CSpotCutterPositionPanelComponent>(CSpotCutterPositionPanelComponent::kWashPosition);
  // Set after opening, so the failure can come only from the test press. The cutter's own message
  // must reach the alert unchanged.
  cutter_->test_failure = "Robot did not answer.";
  press(POSITION_TEST);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Cutter error|Robot did not answer."});
}

}  // namespace
