// The statistical set editor in the analysis set dialog on the headless
// screen: a set of each method made through the controls and checked
// against a set evaluated on its own, the sample-size rules that enable the
// methods, "Table" for each method, "Pair Samples", the partial least
// squares options, a run stopped from its progress panel, the refused typed
// value, and a screenshot of the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/editors/analysis_editors_install.h"
#include "analysis/editors/statistical_editor.h"
#include "analysis/editors/tests/set_editor_fixture.h"
#include "analysis/multivariate_statistics.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/sample_pairing_panel.h"
#include "reports/report.h"
#include "reports/reports_install.h"
#include "reports/statistical_table_reports.h"
#include "testing/alert_steps.h"
#include "testing/test_output.h"
#include "window/graphics/color_table.h"
#include "window/services/command_services.h"

namespace {

using Stat = AnalysisSetABStatComponent;
using S = StatisticalAnalysisSet;

constexpr int kSpots = 40;
constexpr int kGelsPerGroup = 6;
constexpr int kGroupA = 1, kGroupB = 2;
// Spots 0..9 are three times as large in group B.
constexpr int kChangedSpots = 10;
constexpr float kChange = 3.0f;

// Stands in for the progress panel: counts its calls and presses Stop once
// the partial least squares fit asks with the total it names.
struct StoppingProgress : CommandServices {
  int opened = 0, closed = 0;
  unsigned stopAtTotal = 0;  // 0: never
  bool pressed = false;
  void mProgressOpen(const char*) override { ++opened; }
  bool mProgressCount(int, int total) override {
    if (stopAtTotal > 0 && unsigned(total) == stopAtTotal) pressed = true;
    return stopAtTotal > 0 && unsigned(total) == stopAtTotal;
  }
  void mProgressClose() override { ++closed; }
};

class StatEditor : public SetEditorTest {
 protected:
  void SetUp() override {
    SetEditorTest::SetUp();
    reports_install_services();
    previousCommands_ = &app_commands();
    app_set_commands(&progress_);
    aset_register_editor(ASET_STATISTICAL, &aset_make_stat_editor);
    std::vector<gvtest::MemberQuantities> gels = lognormal_gels(2 * kGelsPerGroup, kSpots, 11);
    for (int g = kGelsPerGroup; g < 2 * kGelsPerGroup; ++g)
      for (int s = 0; s < kChangedSpots; ++s) gels[std::size_t(g)].values[std::size_t(s)] *= kChange;
    experiment_ = open("stat", gels);
    ASSERT_NE(experiment_, nullptr);
    for (int m = 1; m <= 2 * kGelsPerGroup; ++m)
      experiment_->mFindMember(m)->m_replGroup = int16_t(m <= kGelsPerGroup ? kGroupA : kGroupB);
  }
  void TearDown() override {
    delete AnalysisTemplatePanel::mRunning();
    stat_table_reports_close_all();
    settle();
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    stat_table_reports_reset();
    reports_reset();
    app_set_commands(previousCommands_ == &progress_ ? nullptr : previousCommands_);
    SetEditorTest::TearDown();
  }

  AnalysisTemplatePanel* show_new() { return show_new_set(experiment_, ASET_STATISTICAL); }
  static Stat& editor(AnalysisTemplatePanel* p) { return *static_cast<Stat*>(p->mGetEditor()); }
  static S& working(AnalysisTemplatePanel* p) { return *static_cast<S*>(p->mGetWorkingSet()); }
  static int click(AnalysisTemplatePanel* p, int32_t offset) {
    return deliver(p, CE_ACTION, p->mGetEditor()->mFirstIdent() + offset);
  }
  // Ticks or clears a check box as a click does, and tells the editor.
  static void tick(AnalysisTemplatePanel* p, int32_t offset, bool on) {
    p->mSetChecked(p->mGetEditor()->mFirstIdent() + offset, on);
    click(p, offset);
  }
  static bool enabled(AnalysisTemplatePanel* p, int32_t offset) {
    return p->mIsEnabled(p->mGetEditor()->mFirstIdent() + offset);
  }
  void groups(ComparisonAnalysisSet& s) {
    set_group_operand(experiment_, s.m_operandA, kGroupA, "Control");
    set_group_operand(experiment_, s.m_operandB, kGroupB, "Treated");
  }
  // Classes "group=A" and "group=B" of the gels of the two groups, each
  // gel its own sample, the k-th sample of A paired with the k-th of B.
  void classes(ComparisonAnalysisSet& s) {
    auto database = std::make_unique<SampleDatabase>();
    std::vector<uint64_t> samples;
    for (int m = 1; m <= 2 * kGelsPerGroup; ++m) {
      AnalysisImage* image = database->mCreateImageForItem(experiment_->mGetMemberGspItem(m), false);
      AnalysisSample* sample = database->mCreateSample("sample " + std::to_string(m));
      sample->mAddImageId(image->m_ID);
      sample->mSetAttributeValueText("group", m <= kGelsPerGroup ? "A" : "B");
      database->mAddSampleReference(database->mFindAttributeByName("group")->m_ID, sample->m_ID);
      samples.push_back(sample->m_ID);
    }
    for (int k = 0; k < kGelsPerGroup; ++k)
      database->mPairSamples(samples[std::size_t(k)], samples[std::size_t(k + kGelsPerGroup)]);
    database->mCreateAttributeClasses();
    const uint64_t classA = database->mFindClassByName("group=A")->m_ID;
    const uint64_t classB = database->mFindClassByName("group=B")->m_ID;
    experiment_->mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::move(database)));
    AnalysisSetOperand a(manager(experiment_).mGetHeap(), SpotQuanTypes::SQ_OPERAND_CLASSES, int64_t(classA));
    a.mSetName("group=A");
    AnalysisSetOperand b(manager(experiment_).mGetHeap(), SpotQuanTypes::SQ_OPERAND_CLASSES, int64_t(classB));
    b.mSetName("group=B");
    s.m_operandA = a;
    s.m_operandB = b;
  }
  // The spots of a set of the working set's settings, evaluated on its own
  // as the manager evaluates stored sets.
  std::vector<int32_t> reference(const S& w) {
    S& r = *manager(experiment_).mCreateStatisticalSet();
    r = w;
    r.m_interactive = 0;
    r.m_loading = false;
    r.mEvaluate();
    std::vector<int32_t> out(r.mGetSpotListBegin(), r.mGetSpotListEnd());
    manager(experiment_).mDeleteSet(&r, false);
    return out;
  }
  static std::vector<int32_t> spots(const AnalysisSet& s) {
    return std::vector<int32_t>(s.mGetSpotListBegin(), s.mGetSpotListEnd());
  }

  MatchSet* experiment_ = nullptr;
  StoppingProgress progress_;
  CommandServices* previousCommands_ = nullptr;
};

// The program's start-up entry makes statistical sets editable.
TEST(StatEditorRegistry, TheStartUpEntryRegistersTheStatisticalEditor) {
  aset_reset_editor_registry();
  analysis_editors_install_services();
  EXPECT_EQ(aset_editor_factory(ASET_STATISTICAL), &aset_make_stat_editor);
  aset_reset_editor_registry();
}

// A new set starts as the editor's defaults say; the dialog shows no
// options frame for the kind.
TEST_F(StatEditor, ANewSetStartsWithTheEditorsDefaults) {
  AnalysisTemplatePanel* p = show_new();
  S& w = working(p);
  EXPECT_EQ(w.mGetName(), "Stati");
  EXPECT_EQ(w.m_method, S::STAT_T_TEST);
  EXPECT_EQ(w.m_significance, STAT_SIGNIF_95);
  EXPECT_EQ(w.m_transform, 0);
  EXPECT_EQ(w.m_interactive, 1);
  EXPECT_FALSE(p->mGetEditor()->mGetEstimateMissing());
  EXPECT_TRUE(p->mGetEditor()->mComparesGels());
  EXPECT_EQ(p->mGetEditor()->mGetHelpTopic(), 64041);
  EXPECT_FALSE(p->m_optionsShown);
  // Empty operands: every method, "Pair Samples" and the option frames off.
  for (int32_t offset : {Stat::STAT_T_TEST, Stat::STAT_MANN_WHITNEY, Stat::STAT_WILCOXON, Stat::STAT_PLS,
                         Stat::STAT_PAIR, Stat::STAT_TRANSFORM_FRAME, Stat::STAT_PLS_FRAME})
    EXPECT_FALSE(enabled(p, offset)) << offset;
}

// A set of each method through the controls: the working set follows the
// clicks, its spots are those of the same set evaluated on its own, and the
// saved set is stored without the editor's interactive flag.
TEST_F(StatEditor, EachMethodMakesTheSetItsSettingsGive) {
  struct Case {
    const char* name;
    int32_t radio;
    int32_t method;
    bool classes;
    int32_t level;
    std::vector<int32_t> boxes;
  } cases[] = {
      {"t-test 99", Stat::STAT_T_TEST, S::STAT_T_TEST, false, Stat::STAT_LEVEL_99, {}},
      {"Mann-Whitney 90 log", Stat::STAT_MANN_WHITNEY, S::STAT_MANN_WHITNEY, false, Stat::STAT_LEVEL_90, {Stat::STAT_LOG}},
      {"Wilcoxon 95", Stat::STAT_WILCOXON, S::STAT_WILCOXON, true, Stat::STAT_LEVEL_95, {}},
      {"PLS", Stat::STAT_PLS, S::STAT_PLS, false, Stat::STAT_LEVEL_95, {}},
      {"PLS iterative", Stat::STAT_PLS, S::STAT_PLS, false, Stat::STAT_LEVEL_95, {Stat::STAT_CONVERGENCE}},
      {"PLS jackknife", Stat::STAT_PLS, S::STAT_PLS, false, Stat::STAT_LEVEL_90, {Stat::STAT_JACKKNIFE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisTemplatePanel* p = show_new();
    S& w = working(p);
    if (c.classes) {
      click(p, Stat::STAT_CLASSES);
      classes(w);
    } else {
      groups(w);
    }
    click(p, c.radio);
    click(p, c.level);
    for (int32_t box : c.boxes) tick(p, box, true);
    EXPECT_EQ(w.m_method, c.method);
    EXPECT_EQ(w.m_significance, c.level - Stat::STAT_LEVEL_90);
    EXPECT_TRUE(enabled(p, c.radio));
    const std::vector<int32_t> expected = reference(w);
    EXPECT_EQ(spots(w), expected);
    // The changed spots lead the selection.
    const auto changed = std::count_if(expected.begin(), expected.end(), [](int32_t s) { return s < kChangedSpots; });
    EXPECT_GT(changed, 0);
    EXPECT_GT(2 * changed, std::ptrdiff_t(expected.size()));
    std::snprintf(p->m_nameText, sizeof p->m_nameText, "%s", c.name);
    deliver(p, CE_TEXT_COMMIT, ATP_NAME);
    deliver(p, CE_ACTION, ATP_SAVE);
    ASSERT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
    AnalysisSet* saved = manager(experiment_).mFindSetByName(c.name, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(static_cast<S*>(saved)->m_interactive, 0);
    EXPECT_EQ(spots(*saved), expected);
  }
}

// The sample-size rules enable the methods: two groups of six gels allow
// every test but the Wilcoxon test, which takes two paired classes; a
// change of the comparison empties both operands.
TEST_F(StatEditor, TheSampleSizesEnableTheMethods) {
  AnalysisTemplatePanel* p = show_new();
  S& w = working(p);
  groups(w);
  click(p, Stat::STAT_T_TEST);
  EXPECT_TRUE(enabled(p, Stat::STAT_T_TEST));
  EXPECT_TRUE(enabled(p, Stat::STAT_MANN_WHITNEY));
  EXPECT_TRUE(enabled(p, Stat::STAT_PLS));
  EXPECT_FALSE(enabled(p, Stat::STAT_WILCOXON)) << "replicate groups are not paired";
  EXPECT_FALSE(enabled(p, Stat::STAT_PLS_FRAME));
  EXPECT_FALSE(enabled(p, Stat::STAT_CUTOFF_SLIDER));
  EXPECT_TRUE(enabled(p, Stat::STAT_LEVEL_99));

  click(p, Stat::STAT_CLASSES);
  EXPECT_EQ(w.m_operandA.m_kind, SpotQuanTypes::SQ_OPERAND_NONE);
  EXPECT_EQ(w.m_operandB.m_kind, SpotQuanTypes::SQ_OPERAND_NONE);
  EXPECT_STREQ(editor(p).m_nameA, "");
  EXPECT_FALSE(enabled(p, Stat::STAT_T_TEST));
  EXPECT_FALSE(enabled(p, Stat::STAT_PAIR));
  classes(w);
  click(p, Stat::STAT_T_TEST);
  EXPECT_TRUE(enabled(p, Stat::STAT_WILCOXON));
  EXPECT_TRUE(enabled(p, Stat::STAT_PAIR));
  EXPECT_STREQ(editor(p).m_nameA, "group=A");
}

// "Table" opens the critical values of the method's test at the set's
// level; a second press opens another, which becomes the open one; a change
// of method closes them; partial least squares has none.
TEST_F(StatEditor, TableOpensTheReportOfTheMethod) {
  AnalysisTemplatePanel* p = show_new();
  groups(working(p));
  click(p, Stat::STAT_T_TEST);
  click(p, Stat::STAT_LEVEL_99);
  click(p, Stat::STAT_TABLE);
  settle();
  CtStudentReport* first = stat_table_open_reports().student;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mTable().mRows(), STAT_TABLE_STUDENT_DEGREES);
  EXPECT_NE(first->mTable().m_caption.find("0.01"), std::string::npos) << first->mTable().m_caption;
  click(p, Stat::STAT_TABLE);
  settle();
  EXPECT_NE(stat_table_open_reports().student, first);

  click(p, Stat::STAT_MANN_WHITNEY);
  settle();
  EXPECT_EQ(stat_table_open_reports().student, nullptr) << "a change of method closes the tables";
  click(p, Stat::STAT_TABLE);
  settle();
  EXPECT_NE(stat_table_open_reports().mannWhitney, nullptr);

  click(p, Stat::STAT_CLASSES);
  classes(working(p));
  click(p, Stat::STAT_WILCOXON);
  click(p, Stat::STAT_TABLE);
  settle();
  EXPECT_NE(stat_table_open_reports().wilcoxon, nullptr);

  click(p, Stat::STAT_PLS);
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  click(p, Stat::STAT_TABLE);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"No table available for this method."});

  click(p, Stat::STAT_T_TEST);
  click(p, Stat::STAT_TABLE);
  settle();
  ASSERT_NE(stat_table_open_reports().student, nullptr);
  deliver(p, CE_ACTION, ATP_CANCEL);
  settle();
  EXPECT_EQ(stat_table_open_reports().student, nullptr) << "the editor's end closes the tables";
}

// "Pair Samples" runs the pairing panel over classes A and B.
TEST_F(StatEditor, PairSamplesOpensThePairingPanelOfTheClasses) {
  AnalysisTemplatePanel* p = show_new();
  click(p, Stat::STAT_CLASSES);
  classes(working(p));
  click(p, Stat::STAT_WILCOXON);
  std::string title, nameA, nameB;
  atest::once_running([&] {
    pnl* top = atest::top_panel();
    title = top ? top->title.value_or("") : "";
    plat::headless::click(atest::middle_of(SPAIR_DONE));
  });
  click(p, Stat::STAT_PAIR);
  EXPECT_EQ(title, kSpairTitle);
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), p) << "the dialog stays";
}

// Partial least squares: "Compute confidence values" enables the levels and
// disables the slider, the separability reads "N/A" until a cross-validation
// runs, and the slider's final value recomputes the set.
TEST_F(StatEditor, PartialLeastSquaresOptionsFollowTheBoxes) {
  AnalysisTemplatePanel* p = show_new();
  S& w = working(p);
  groups(w);
  click(p, Stat::STAT_PLS);
  EXPECT_TRUE(enabled(p, Stat::STAT_PLS_FRAME));
  EXPECT_TRUE(enabled(p, Stat::STAT_CUTOFF_SLIDER));
  EXPECT_FALSE(enabled(p, Stat::STAT_LEVEL_95));
  EXPECT_STREQ(editor(p).m_separabilityText, "N/A");
  EXPECT_FALSE(enabled(p, Stat::STAT_SEPARABILITY_FRAME));
  EXPECT_FALSE(w.m_plsValues.empty());
  const std::size_t half = spots(w).size();

  // The slider's final value selects from the importance quantile on.
  const int32_t slider = p->mGetEditor()->mFirstIdent() + Stat::STAT_CUTOFF_SLIDER;
  panel_set_slider_value(p->mGetRecord(), slider, 0.9f);
  ControlEvent moved{};
  moved.ident = slider;
  moved.kind = CE_PART;
  PlacementDesc placement{};
  editor(p).mOnSliderEvent(moved, placement);
  EXPECT_FLOAT_EQ(w.m_signifCutoffFrac, 0.9f);
  EXPECT_EQ(spots(w).size(), half) << "only the final value recomputes";
  moved.extra = Stat::kSliderFinalValueFlag;
  editor(p).mOnSliderEvent(moved, placement);
  EXPECT_LT(spots(w).size(), half);
  EXPECT_EQ(spots(w), reference(w));

  tick(p, Stat::STAT_JACKKNIFE, true);
  EXPECT_TRUE(enabled(p, Stat::STAT_LEVEL_95));
  EXPECT_FALSE(enabled(p, Stat::STAT_CUTOFF_SLIDER));
  EXPECT_TRUE(enabled(p, Stat::STAT_SEPARABILITY_FRAME));
  EXPECT_EQ(std::string(editor(p).m_separabilityText), std::to_string(int(w.m_separability)));
  tick(p, Stat::STAT_JACKKNIFE, false);
  EXPECT_STREQ(editor(p).m_separabilityText, "N/A");

  // The separability field shows a result: what is typed goes back, and a
  // value that is not finite is refused with the field's alert.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  std::snprintf(editor(p).m_separabilityText, sizeof editor(p).m_separabilityText, "nan");
  deliver(p, CE_TEXT_COMMIT, p->mGetEditor()->mFirstIdent() + Stat::STAT_SEPARABILITY);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Class Separability\nnan"});
  EXPECT_STREQ(editor(p).m_separabilityText, "N/A");
}

// A run stopped from its progress panel keeps the spots the set had and
// says so; the next change evaluates again.
TEST_F(StatEditor, AStoppedRunKeepsThePreviousSpots) {
  AnalysisTemplatePanel* p = show_new();
  S& w = working(p);
  groups(w);
  click(p, Stat::STAT_PLS);
  const std::vector<int32_t> before = spots(w);
  ASSERT_FALSE(before.empty());
  const std::vector<float> importances = w.m_plsValues;
  EXPECT_GT(progress_.opened, 0);
  EXPECT_EQ(progress_.opened, progress_.closed);

  // The iterative selection's leave-one-out folds: ten rounds of twelve.
  progress_.stopAtTotal = CMultivariateStatistics::kSelectionIterations * 2 * kGelsPerGroup;
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  tick(p, Stat::STAT_CONVERGENCE, true);
  EXPECT_TRUE(progress_.pressed);
  EXPECT_TRUE(editor(p).mLastRunStopped());
  EXPECT_EQ(spots(w), before);
  EXPECT_EQ(w.m_plsValues, importances);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(Stat::kStoppedText) + "\n" +
                                                            Stat::kStoppedDetail});
  EXPECT_TRUE(w.mResolveOperands(false)) << "the set is valid again";
  EXPECT_EQ(progress_.opened, progress_.closed);

  progress_.stopAtTotal = 0;
  click(p, Stat::STAT_LEVEL_95);
  EXPECT_FALSE(editor(p).mLastRunStopped());
  EXPECT_EQ(spots(w), reference(w));
}

// Editing a stored set works on an interactive copy (its evaluations show
// the progress panel); Cancel leaves the stored set as it was, Save copies
// the edits into it without the interactive flag.
TEST_F(StatEditor, EditingAStoredSetWorksOnAnInteractiveCopy) {
  S& stored = *manager(experiment_).mCreateStatisticalSet();
  stored.mSetName("Stored");
  groups(stored);
  stored.m_method = S::STAT_MANN_WHITNEY;
  stored.m_loading = false;
  stored.mEvaluate();
  const std::vector<int32_t> kept = spots(stored);
  ASSERT_FALSE(kept.empty());
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "cancel");
    AnalysisTemplatePanel* p = show_edited_set(&stored);
    S& w = working(p);
    EXPECT_NE(&w, &stored);
    EXPECT_EQ(w.m_interactive, 1);
    EXPECT_EQ(w.m_method, S::STAT_MANN_WHITNEY);
    const int opened = progress_.opened;
    click(p, Stat::STAT_T_TEST);
    EXPECT_GT(progress_.opened, opened);
    EXPECT_EQ(spots(w), reference(w));
    deliver(p, CE_ACTION, save ? ATP_SAVE : ATP_CANCEL);
    ASSERT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
    EXPECT_EQ(stored.m_interactive, 0);
    EXPECT_EQ(stored.m_method, save ? S::STAT_T_TEST : S::STAT_MANN_WHITNEY);
    if (!save) {
      EXPECT_EQ(spots(stored), kept);
    }
  }
}

// The dialog of the kind, with a partial least squares model, as a picture
// in the test output.
TEST_F(StatEditor, Screenshot) {
  AnalysisTemplatePanel* p = show_new();
  groups(working(p));
  click(p, Stat::STAT_PLS);
  tick(p, Stat::STAT_CONVERGENCE, true);
  p->mUpdateControls();
  settle();
  const plat::Surface shot = plat::headless::windowPixels(p->mGetRecord()->window->win->handle);
  EXPECT_GT(shot.width(), 300);
  EXPECT_GT(shot.height(), 300);
  plat::writePng(gvtest::testOutputPath("analysis_set_dialog_statistical.png"), shot, *gfx_palette());
}

}  // namespace
