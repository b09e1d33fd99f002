// The quantitative set editor: its sliders over linear, logarithmic and
// tabled scales (a value of 0 on the logarithmic scale, a table position
// read back), typed limits, the limits dragging each other, "= 1/upper",
// "Log scale", the compare buttons, the fold texts; and the sets it
// evaluates on a seeded experiment of 20 gels of 3,000 spots beside a plain
// Python model of the rule over the same quantities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/editors/tests/set_editor_fixture.h"
#include "testing/python_runner.h"

namespace {

// Sends the quantitative editor the events its controls would send and checks what arrives in the
// working set, the two sliders and the panel's enabled states. The fixture opens a small
// experiment, shows a new set and keeps pointers to the panel, the editor and the set. Its helpers
// first put a position or a text into a control and then deliver the event, because the handlers
// read the control's state rather than the event. The last test evaluates six cases on a large
// experiment and compares the selected spots with those a Python script returns for the same file
// of quantities.
class QuantEditor : public SetEditorTest {
 protected:
  void SetUp() override {
    SetEditorTest::SetUp();
    experiment_ = open("quant", lognormal_gels(3, 80, 21));
    ASSERT_NE(experiment_, nullptr);
    panel_ = show_new_set(experiment_, ASET_QUANTITATIVE);
    // The cast is unchecked; it holds because the panel was opened for ASET_QUANTITATIVE, the kind
    // this editor serves.
    editor_ = static_cast<AnalysisSetABQuantComponent*>(panel_->mGetEditor());
    ASSERT_NE(editor_, nullptr);
    set_ = editor_->mGetQuantSet();
  }

  // The QUANT_ constants are offsets from the editor's first ident. The parts of a slider add a
  // second offset, so its track is ident(slider) + SLIDER_CONTROL.
  int32_t ident(int32_t offset) const { return editor_->mFirstIdent() + offset; }
  void click(int32_t offset) { deliver(panel_, CE_ACTION, ident(offset)); }
  // Drags the slider to the position of the value, as the control reports it.
  void drag(int32_t slider, double value) {
    // The fraction of the logarithmic track: with limits of 0.1 and 10, a value of 1 gives ln 10 /
    // ln 100 = 0.5. The value must be above 0, and the result fits the slider only while the
    // logarithmic scale is on.
    const double pos = std::log(value / AnalysisSetABQuantComponent::kSliderMinimum) /
                       std::log(AnalysisSetABQuantComponent::kSliderMaximum / AnalysisSetABQuantComponent::kSliderMinimum);
    const int32_t control = ident(slider) + AnalysisSetSliderComponent::SLIDER_CONTROL;
    // The position goes into the control first, since the event carries nothing but the ident.
    panel_set_slider_value(panel_->mGetRecord(), control, float(pos));
    deliver(panel_, CE_PART, control);
  }
  void type(int32_t slider, const char* text) {
    // An argument other than QUANT_UPPER_SLIDER picks the lower slider, while the commit below
    // goes to the ident passed in; the two agree for the two slider constants.
    AnalysisSetSliderComponent& s = slider == AnalysisSetABQuantComponent::QUANT_UPPER_SLIDER ? editor_->mUpperSlider()
                                                                                              : editor_->mLowerSlider();
    std::snprintf(s.m_numberText, sizeof s.m_numberText, "%s", text);
    deliver(panel_, CE_TEXT_COMMIT, ident(slider) + AnalysisSetSliderComponent::SLIDER_NUMBER);
  }
  bool slider_enabled(int32_t slider) {
    return panel_->mIsEnabled(ident(slider) + AnalysisSetSliderComponent::SLIDER_CONTROL);
  }

  MatchSet* experiment_ = nullptr;
  AnalysisTemplatePanel* panel_ = nullptr;
  AnalysisSetABQuantComponent* editor_ = nullptr;
  QuantitativeAnalysisSet* set_ = nullptr;
};

using Q = AnalysisSetABQuantComponent;

TEST_F(QuantEditor, SlidersMapTheirScalesBothWays) {
  AnalysisSetSliderComponent& s = editor_->mUpperSlider();
  // The position is the expected fraction of the track, the value what reads back after clamping.
  // Setting 3 on a scale from 0 to 1 gives 1 for both; setting 1 on 0.1 to 10 gives ln 10 / ln 100
  // = 0.5.
  struct Case {
    const char* name;
    int mode;
    double minimum, maximum, set;
    float position;
    double value;
  } cases[] = {
      {"linear", 0, 0.0, 1.0, 0.25, 0.25f, 0.25},
      {"linear above", 0, 0.0, 1.0, 3.0, 1.0f, 1.0},
      {"log middle", 1, 0.1, 10.0, 1.0, 0.5f, 1.0},
      {"log above", 1, 0.1, 10.0, 100.0, 1.0f, 10.0},
      // 0 and below have no logarithm: the minimum, not a lost slider.
      {"log zero", 1, 0.1, 10.0, 0.0, 0.0f, 0.1},
      {"log negative", 1, 0.1, 10.0, -4.0, 0.0f, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.mSetScaleMode(c.mode);
    s.mSetMinimum(c.minimum);
    s.mSetMaximum(c.maximum);
    // The value is set last, so that it meets the bounds and the scale of its own row. The slider
    // is shared by the rows and still holds the previous ones until then.
    s.mSetValue(c.set);
    EXPECT_NEAR(s.mGetPosition(), c.position, 1e-6);
    EXPECT_NEAR(s.mGetValue(), c.value, 1e-6);
  }
  // A table of five values: the step is a quarter, and the position of a
  // value reads back as that value when the slider reports it.
  s.mSetTable({1, 2, 3, 4, 5});
  s.mSetScaleMode(AnalysisSetSliderComponent::SLIDER_TABLE);
  // Five entries have four gaps between them, hence 1/4.
  EXPECT_FLOAT_EQ(s.mGetStep(), 0.25f);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    s.mSetValue(i + 1);
    EXPECT_EQ(s.mGetTableIndex(), i);
    // No new position is written here, so the event reports the one mSetValue left. Entry 3 sits
    // at 0.75 and must come back as 3, not as a neighbour.
    deliver(panel_, CE_PART, ident(Q::QUANT_UPPER_SLIDER) + AnalysisSetSliderComponent::SLIDER_CONTROL);
    EXPECT_EQ(s.mGetTableIndex(), i);
    EXPECT_EQ(s.mGetValue(), i + 1);
  }
}

TEST_F(QuantEditor, TypedLimitsAreClampedAndThoseNotFiniteRefused) {
  // Finite values outside the scale are moved to its nearer end: 20 becomes 10, and the 0 below
  // becomes 0.1.
  type(Q::QUANT_UPPER_SLIDER, "20");
  EXPECT_FLOAT_EQ(set_->m_upperFactor, 10.0f);
  type(Q::QUANT_LOWER_SLIDER, "0");
  EXPECT_NEAR(set_->m_lowerFactor, 0.1f, 1e-6);
  // Reading stops at the first character that is not part of the number, so the x is ignored. The
  // 3.5 is also the value the refused entries below must leave in place.
  type(Q::QUANT_UPPER_SLIDER, "3.5x");
  EXPECT_NEAR(set_->m_upperFactor, 3.5f, 1e-5);
  for (const char* typed : {"inf", "-inf", "nan"}) {
    SCOPED_TRACE(typed);
    alert_answers::shown().clear();
    // The answer is queued before the event, because the alert comes up while the event is
    // handled. Clearing the list first makes the count of one hold for this entry alone.
    alert_answers::answer_next(0);
    type(Q::QUANT_UPPER_SLIDER, typed);
    ASSERT_EQ(alert_answers::shown().size(), 1u);
    EXPECT_EQ(alert_answers::shown()[0], std::string("Upper limit\n") + typed);
    EXPECT_NEAR(set_->m_upperFactor, 3.5f, 1e-5);
    // A refusal also puts the old value back into the text field, with two decimals.
    EXPECT_STREQ(editor_->mUpperSlider().mGetNumberText(), "3.50");
  }
}

TEST_F(QuantEditor, EachLimitDragsTheOtherAlong) {
  // The slider keeps to steps of a hundredth of its track: about 5 % of a
  // factor on the logarithmic scale.
  drag(Q::QUANT_LOWER_SLIDER, 5.0);
  // A step of 0.01 on a track from 0.1 to 10 is a factor of 100^0.01, about 1.047, so rounding to
  // the nearest step shifts 5 by at most about 0.12. The 0.03 allowed at 0.8 follows in the same
  // way.
  EXPECT_NEAR(set_->m_lowerFactor, 5.0, 0.15);
  EXPECT_FLOAT_EQ(set_->m_upperFactor, set_->m_lowerFactor) << "the lower limit pushed the upper up";
  drag(Q::QUANT_UPPER_SLIDER, 0.8);
  EXPECT_NEAR(set_->m_upperFactor, 0.8, 0.03);
  EXPECT_FLOAT_EQ(set_->m_lowerFactor, set_->m_upperFactor) << "the upper limit pulled the lower down";
}

TEST_F(QuantEditor, TheLinkSetsTheLowerLimitToTheInverse) {
  click(Q::QUANT_LINK);
  // Delivering a click does not toggle the check box. The state is set by hand, and the click that
  // follows makes the editor read it.
  panel_->mSetChecked(ident(Q::QUANT_LINK), true);
  click(Q::QUANT_LINK);
  ASSERT_TRUE(editor_->mGetLink());
  type(Q::QUANT_UPPER_SLIDER, "2.5");
  EXPECT_NEAR(set_->m_upperFactor, 2.5, 1e-4);
  // 1 / 2.5 = 0.4.
  EXPECT_NEAR(set_->m_lowerFactor, 0.4, 1e-4);
  for (int32_t method : {Q::QUANT_BETWEEN, Q::QUANT_OUTSIDE}) {
    click(method);
    // With these two methods the linked lower limit follows the upper one, so its slider is
    // locked; QUANT_BELOW frees it again.
    EXPECT_FALSE(slider_enabled(Q::QUANT_LOWER_SLIDER));
    EXPECT_TRUE(slider_enabled(Q::QUANT_UPPER_SLIDER));
  }
  click(Q::QUANT_BELOW);
  EXPECT_TRUE(slider_enabled(Q::QUANT_LOWER_SLIDER));
  // Below 1 the inverse would lie above: the lower limit stays.
  type(Q::QUANT_LOWER_SLIDER, "0.3");
  // 1 / 0.9 is about 1.11, which would put the lower limit above the upper, so the 0.3 typed
  // before must survive.
  type(Q::QUANT_UPPER_SLIDER, "0.9");
  EXPECT_NEAR(set_->m_upperFactor, 0.9, 1e-4);
  EXPECT_NEAR(set_->m_lowerFactor, 0.3, 1e-4);
}

TEST_F(QuantEditor, LogScaleOffKeepsBothLimits) {
  type(Q::QUANT_UPPER_SLIDER, "3");
  type(Q::QUANT_LOWER_SLIDER, "0.25");
  panel_->mSetChecked(ident(Q::QUANT_LOG_SCALE), false);
  click(Q::QUANT_LOG_SCALE);
  EXPECT_FALSE(editor_->mGetLogScale());
  EXPECT_EQ(editor_->mUpperSlider().mGetScaleMode(), AnalysisSetSliderComponent::SLIDER_LINEAR);
  // Values are compared rather than positions: the same 3 lies at another place of the track once
  // the scale is linear.
  EXPECT_NEAR(editor_->mUpperSlider().mGetValue(), 3.0, 1e-5);
  EXPECT_NEAR(editor_->mLowerSlider().mGetValue(), 0.25, 1e-5);
}

TEST_F(QuantEditor, ReplicateGelsEmptyBothOperandsAndShowTheDiagram) {
  set_gel_operand(experiment_, set_->m_operandA, 1);
  set_gel_operand(experiment_, set_->m_operandB, 2);
  // The operands were written straight into the set, so the controls have to be refreshed before
  // the scatter button can be used.
  panel_->mUpdateControls();
  click(Q::QUANT_SCATTER);
  // The plot must really be up at this point; otherwise the return to the diagram below would
  // prove nothing.
  ASSERT_EQ(editor_->mGetDisplayMode(), Q::QUANT_SHOW_SCATTER);
  ASSERT_NE(editor_->mGetScatterPlot(), nullptr);
  click(Q::QUANT_GROUPS);
  EXPECT_EQ(set_->m_oprndType, SpotQuanTypes::SQ_OPERAND_REPLICATES);
  EXPECT_EQ(set_->m_operandA.m_kind, SpotQuanTypes::SQ_OPERAND_NONE);
  EXPECT_EQ(set_->m_operandB.m_kind, SpotQuanTypes::SQ_OPERAND_NONE);
  EXPECT_EQ(editor_->mGetDisplayMode(), Q::QUANT_SHOW_DIAGRAM);
  EXPECT_STREQ(editor_->m_nameA, "");
  EXPECT_FALSE(panel_->mIsEnabled(ident(Q::QUANT_SCATTER)));
  EXPECT_FALSE(panel_->mIsEnabled(ATP_SAVE));
}

TEST_F(QuantEditor, ScatterplotWithoutOperandsSaysWhy) {
  alert_answers::answer_next(0);
  EXPECT_FALSE(editor_->mBuildScatterPlot());
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  // rfind with position 0 tests for a prefix, which leaves the wording of the reason after it
  // open.
  EXPECT_EQ(alert_answers::shown()[0].rfind("Unable to build scatterplot", 0), 0u);
  EXPECT_EQ(editor_->mGetScatterPlot(), nullptr);
}

TEST(QuantFoldText, NamesTheFoldOfAFactor) {
  // A factor below 1 is shown as its negative reciprocal: 0.5 gives -1 / 0.5 = -2.0. Zero and
  // negative factors describe no fold.
  struct Case {
    double factor;
    const char* text;
  } cases[] = {{2.0, "+2.0 fold"}, {0.5, "-2.0 fold"}, {1.0, "unchanged"}, {0.0, "out of range"}, {-1.0, "out of range"}};
  for (const Case& c : cases) EXPECT_EQ(aset_fold_text(c.factor), c.text) << c.factor;
}

// ---------------------------------------------------------------------------

class QuantEvaluation : public SetEditorTest {};

TEST_F(QuantEvaluation, AgreesWithAPlainModelOn20GelsOf3000Spots) {
  constexpr int kGels = 20, kSpots = 3000;
  std::vector<gvtest::MemberQuantities> gels = lognormal_gels(kGels, kSpots, 2024);
  // A few spots of some gels are not matched to the master.
  std::mt19937 rng(7);
  // Gels 0, 3, up to 18 get 25 draws each. A spot may be drawn twice, so a gel can end up with
  // fewer than 25 unmatched spots. The index starts at 0 here, whereas the columns and the
  // operands below count from 1.
  for (int g = 0; g < kGels; g += 3)
    for (int k = 0; k < 25; ++k) gels[std::size_t(g)].unmatched.push_back(int(rng() % kSpots));
  MatchSet* experiment = open("quant20", gels);
  ASSERT_NE(experiment, nullptr);

  // The quantities as the gels hold them, exported for the model.
  const std::string tsv = dir_.path("quantities.tsv");
  {
    // The stream lives in its own block, so the file is flushed and closed before the script reads
    // it.
    std::ofstream out(tsv);
    out << "spot";
    for (int g = 1; g <= kGels; ++g) out << "\tgel" << g << "\tmatched" << g;
    out << "\n";
    // Nine significant digits are enough to restore a float exactly.
    out.precision(9);
    for (int s = 0; s < kSpots; ++s) {
      out << s;
      for (int g = 0; g < kGels; ++g) {
        const auto& un = gels[std::size_t(g)].unmatched;
        out << "\t" << written_.quantities[std::size_t(g)][std::size_t(s)] << "\t"
            << (std::find(un.begin(), un.end(), s) == un.end() ? 1 : 0);
      }
      out << "\n";
    }
  }

  AnalysisTemplatePanel* panel = show_new_set(experiment, ASET_QUANTITATIVE);
  auto* editor = static_cast<AnalysisSetABQuantComponent*>(panel->mGetEditor());
  QuantitativeAnalysisSet* set = editor->mGetQuantSet();
  // a and b are gel numbers from 1 to 20. The method numbers go unchanged both into the set and to
  // the script, so the two must agree on their meaning; the rows use all of 1 to 4.
  struct Case {
    int a, b, method;
    double upper, lower;
  } cases[] = {{1, 2, 1, 2.0, 0.5},  {1, 2, 2, 2.0, 0.5},  {3, 17, 3, 1.5, 0.7},
               {4, 20, 4, 3.0, 0.4}, {20, 1, 4, 1.2, 0.9}, {7, 10, 1, 9.5, 0.1}};
  std::ostringstream request;
  request.precision(9);
  request << "{\"quantities\":\"" << tsv << "\",\"cases\":[";
  std::vector<std::vector<int32_t>> ours;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    set_gel_operand(experiment, set->m_operandA, c.a);
    set_gel_operand(experiment, set->m_operandB, c.b);
    set->m_method = c.method;
    editor->mUpperSlider().mSetValue(c.upper);
    editor->mLowerSlider().mSetValue(c.lower);
    editor->mRecompute(false);
    ours.emplace_back(set->mGetSpotListBegin(), set->mGetSpotListEnd());
    // The lists are compared element by element, so ours is sorted and the script has to print its
    // spots in ascending order.
    std::sort(ours.back().begin(), ours.back().end());
    // The factors are taken from the set after the recompute, not from the row, so that the model
    // judges by the values the set really used.
    request << (i ? "," : "") << "{\"a\":" << c.a << ",\"b\":" << c.b << ",\"method\":" << c.method
            << ",\"upper\":" << set->m_upperFactor << ",\"lower\":" << set->m_lowerFactor << "}";
  }
  request << "]}";
  // The spot lists are already copied, so the dialog can go before the script runs; a skip or a
  // failed assertion below then leaves no dialog open.
  deliver(panel, CE_ACTION, ATP_CANCEL);

  std::string text, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("analysis/editors/tests/quant_set_reference.py"), "select", request.str(), &text, &why);
  // A machine without a usable Python skips the comparison, whereas a script that runs and fails
  // is an error.
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(text);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::string line;
    // The script answers with one line per case in the order of the request; a case that selects
    // nothing still needs its line, or the later ones would shift.
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream values(line);
    std::vector<int32_t> model;
    for (int32_t v; values >> v;) model.push_back(v);
    EXPECT_EQ(ours[i], model);
    // Two empty lists would agree as well, so each case has to select more than five spots.
    EXPECT_GT(model.size(), 5u) << "a case that selects something";
  }
}

}  // namespace
