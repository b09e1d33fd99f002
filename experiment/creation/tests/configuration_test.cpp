// The template and configuration of a new experiment: defaults and the
// method and significance tables, copies, the "mset path" preference, the
// group sizes, the master, add-to-master and analysis checks with the
// alerts they show and the repairs of mApplyChecks, loading a template
// through the reader hook, the configuration of an existing experiment,
// and the summary text.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "quantities/multiplex_gels.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "testing/alert_steps.h"

namespace {

// Answers the next `count` alerts with OK, noting "message|detail" of
// each. Each answer waits for an alert other than the one it answered
// last, so a chain of alerts from one call is answered one by one.
void answer_alerts(std::vector<std::string>* shown, int count, std::string previous = {}) {
  // A count of zero registers nothing, which ends the chain and also lets a case that expects no
  // alert pass through without an answer waiting.
  if (count <= 0) return;
  // The condition and the action are kept and run after this call has returned, so both capture by
  // value. Only the caller's vector is held by pointer, and it has to outlive the answers.
  atest::when(
      [previous] {
        pnl* p = atest::top_panel();
        pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
        // Only the message text is compared, not the detail, so two alerts in a row must differ in
        // their message to be answered one by one. The first answer has no previous text and takes
        // whichever alert has a message.
        return m && m->text && (previous.empty() || previous != m->text);
      },
      [shown, count] {
        pnl* p = atest::top_panel();
        pel* m = pnl_find(p, ALERT_ID_MESSAGE);
        pel* d = pnl_find(p, ALERT_ID_DETAIL);
        // Copied before the click, because the click ends the panel that holds the text. The copy
        // then serves as the previous message of the next answer.
        const std::string message = m->text;
        // A missing detail becomes an empty string, so such an alert is noted with a trailing bar,
        // as in "Invalid Master gel.|".
        shown->push_back(message + "|" + (d && d->text ? d->text : ""));
        plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON));
        // The next answer is looked for once the click has been taken.
        plat::headless::call([shown, count, message] { answer_alerts(shown, count - 1, message); });
      });
}

// Fixture that gives each test a known experiment folder preference and puts the user's
// preferences back afterwards. Its helpers fill a configuration by writing straight into its
// experiment, so a test can set up states, valid or not, without going through a check.
class ConfigurationTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    UserPreferences& prefs = user_preferences();
    // The preference may be null, which a std::string cannot be built from, so null is saved as
    // empty.
    saved_path_ = prefs.paths.mset_path ? prefs.paths.mset_path : "";
    saved_flags_ = prefs.paths.default_pathflag;
    saved_user_folder_ = install_paths().user_folder;
    // No preference files are written by the tests.
    install_paths().user_folder.clear();
    // Known starting value for the tests that read the folder of a new configuration. Set after
    // the old value is saved and after the user folder is cleared.
    prefs_set_string(&prefs.paths.mset_path, "/labs/experiments");
  }
  void TearDown() override {
    // The reader hook is shared by the whole program. Left installed, it would break a later test
    // that expects loading to fail without a reader.
    experiment_set_template_reader(nullptr);
    UserPreferences& prefs = user_preferences();
    prefs_set_string(&prefs.paths.mset_path, saved_path_.c_str());
    prefs.paths.default_pathflag = saved_flags_;
    install_paths().user_folder = saved_user_folder_;
    MatchingExperimentTest::TearDown();
  }

  // A member of the configured experiment: its name, spot count (-1 never
  // detected), group (-1 none) and gel spots id.
  static MatchSetMember* add(ExperimentConfiguration& c, const std::string& name, int spots = 100,
                             int16_t group = -1, uint64_t gsp = 0) {
    MatchSet& e = *c.experiment;
    // The experiment takes ownership here. The raw pointer returned is for adjusting the member
    // and stays valid only while the experiment keeps it.
    MatchSetMember* m = e.mAppendMember(std::make_unique<MatchSetMember>(&e));
    m->m_name = name;
    m->m_spotCount = spots;
    m->m_replGroup = group;
    m->m_gspId = gsp;
    m->mSetScanPath("/gels/" + name + ".tif");
    return m;
  }
  // Returns the group's id, which is what a member stores in m_replGroup. The control_group field
  // is something else: a position in the list of groups, counted from 0.
  static int16_t group(ExperimentConfiguration& c, const char* name) {
    MatchSetGroup* g = c.experiment->mAddGroup();
    // The name field has a fixed size, so a longer name is cut to fit and still ends with a null.
    std::snprintf(g->m_name, sizeof g->m_name, "%s", name);
    return g->m_id;
  }
  // Groups of the sizes given, named "G1", "G2", ..., members "g<group>-<k>".
  static void groups_of(ExperimentConfiguration& c, const std::vector<int>& sizes) {
    // Members are appended group by group, which fixes their numbers, counted from 1. Sizes {2, 1}
    // give member 1 "g1-1", member 2 "g1-2" and member 3 "g2-1".
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string name = "G" + std::to_string(i + 1);
      const int16_t id = group(c, name.c_str());
      for (int k = 1; k <= sizes[i]; ++k) add(c, "g" + std::to_string(i + 1) + "-" + std::to_string(k), 100, id);
    }
  }

  // What the checks alerted while f ran, as "message|detail".
  template <class F>
  std::vector<std::string> alerts_of(int expected, F&& f) {
    // The answers write into this vector through its address, so f has to raise as many alerts as
    // expected. An answer still waiting after the return would hold a pointer to a vector that is
    // gone.
    std::vector<std::string> shown;
    // Registered before f runs, because the alerts come up inside f and have to be answered there.
    answer_alerts(&shown, expected);
    f();
    return shown;
  }

 private:
  std::string saved_path_;
  int32_t saved_flags_ = 0;
  std::string saved_user_folder_;
};

// These three are the message part of an alert; the detail after the bar tells which rule failed.
// The analysis check uses the second for groups, control and fold change, and the third for the
// group sizes of the t-test.
constexpr const char* kAddFailed = "Unable to add spots to Master based on group consensus.";
constexpr const char* kAnalysisFailed = "Unable to perform automatic Analysis.";
constexpr const char* kStatFailed = "Unable to perform statistical Analysis.";

// Joins the two parts the same way answer_alerts notes them, so expected and shown alerts can be
// compared as whole strings.
std::string alert(const char* message, const char* detail) { return std::string(message) + "|" + detail; }

TEST_F(ConfigurationTest, ANewTemplateHoldsItsDefaultsAndTheMethodAndLevelTablesAnswerExactly) {
  ExperimentTemplate t;
  EXPECT_EQ(t.version_number, 1.0f);
  EXPECT_TRUE(t.detection_parameter_name.empty());
  EXPECT_FALSE(t.automatic_detection);
  EXPECT_TRUE(t.spot_detection_parameters == DetectionParameters());
  EXPECT_FALSE(t.warp_members);
  EXPECT_TRUE(t.auto_select_master);
  EXPECT_EQ(t.master_index, -1);
  EXPECT_EQ(t.auto_add_spots, EXP_ADD_SPOTS_BY_GROUP);
  EXPECT_EQ(t.missing_in_x_gels, 0);
  EXPECT_TRUE(t.enable_normalization);
  EXPECT_EQ(t.normalization_method, EXP_NORM_LOCAL_REGRESSION);
  EXPECT_EQ(t.control_group, 0);
  EXPECT_TRUE(t.quantitative && t.students_test && t.intersect_analysis && t.union_analysis);
  EXPECT_EQ(t.fold_change, 2.0f);
  EXPECT_EQ(t.significance, EXP_SIGNIFICANCE_90);
  EXPECT_TRUE(t.start_spot_review_tool);

  // The table is checked in both directions. The last three rows are codes without a method: they
  // must give an empty name, and the way back from name to code is skipped for them.
  const struct {
    int32_t code;
    const char* name;
  } methods[] = {{2, "Total quantity in valid spots"},
                 {3, "Total density in gel image"},
                 {6, "Mean of log ratios"},
                 {7, "Local regression model"},
                 {1, ""},
                 {4, ""},
                 {0, ""}};
  for (const auto& m : methods) {
    EXPECT_EQ(ExperimentTemplate::mNormalizationMethodName(m.code), m.name) << m.code;
    if (*m.name) {
      // No method has this code, so a setter that failed to write would be noticed.
      t.normalization_method = -5;
      t.mSetNormalizationMethodByName(m.name);
      EXPECT_EQ(t.normalization_method, m.code) << m.name;
    }
  }
  // Names must match exactly: a different case, a trailing space, a shortened name and an empty
  // one all give 0 instead of keeping the method set before.
  for (const char* name : {"local regression model", "Local regression model ", "Local regression", ""}) {
    t.normalization_method = EXP_NORM_TOTAL_VALID;
    t.mSetNormalizationMethodByName(name);
    EXPECT_EQ(t.normalization_method, 0) << "'" << name << "'";
  }

  const struct {
    int32_t code;
    int percent;
  } levels[] = {{0, 90}, {1, 95}, {2, 98}, {3, 99}};
  for (const auto& l : levels) {
    EXPECT_EQ(ExperimentTemplate::mSignificancePercent(l.code), l.percent);
    // Reset to a value outside the table, so the result can only come from the setter.
    t.significance = -1;
    t.mSetSignificancePercent(l.percent);
    EXPECT_EQ(t.significance, l.code);
  }
  // Codes outside 0 to 3 read as 90 percent, the same level a new template has.
  EXPECT_EQ(ExperimentTemplate::mSignificancePercent(7), 90);
  EXPECT_EQ(ExperimentTemplate::mSignificancePercent(-1), 90);
  t.significance = EXP_SIGNIFICANCE_99;
  // 97 is not in the table and is not rounded to 98 or 95: it falls back to 90. The level is set
  // to 99 first so that the change shows.
  t.mSetSignificancePercent(97);
  EXPECT_EQ(t.significance, EXP_SIGNIFICANCE_90);

  DetectionParameters p;
  // Flipping one flag makes sure these parameters differ from the defaults that t already holds.
  p.enable_speckle_filter = !p.enable_speckle_filter;
  t.mSetDetectionParameters(p, "Faint spots");
  EXPECT_TRUE(t.spot_detection_parameters == p);
  EXPECT_EQ(t.detection_parameter_name, "Faint spots");
}

TEST_F(ConfigurationTest, ANewConfigurationTakesTheExperimentFolderAndAHigherLevelOneIsOfExperiments) {
  ExperimentConfiguration gels(false);
  ExperimentConfiguration experiments(true);
  ASSERT_NE(gels.mGetExperiment(), nullptr);
  // The folder comes from the "mset path" preference that SetUp stored.
  EXPECT_EQ(gels.mGetDirectory(), "/labs/experiments");
  // A configuration of gels holds an experiment of tree level 1, one of experiments a tree level
  // of 2.
  EXPECT_EQ(gels.mGetExperiment()->m_treelevel, 1);
  EXPECT_EQ(experiments.mGetExperiment()->m_treelevel, 2);
  EXPECT_EQ(gels.mGetExperiment()->mUsedMemberCount(), 0);
  EXPECT_FALSE(gels.multichannel || gels.private_member_copies || gels.skip_template_review);
  EXPECT_TRUE(gels.mGetName().empty() && gels.mGetTemplateName().empty());
  gels.mSetDescription("Serum, day 3");
  EXPECT_EQ(gels.mGetExperiment()->mGetDescription(), "Serum, day 3");
  EXPECT_EQ(gels.mGetDescription(), "Serum, day 3");
}

TEST_F(ConfigurationTest, SettingTheFolderStoresItAsTheExperimentPathPreference) {
  UserPreferences& prefs = user_preferences();
  // Both bits are set so the test can tell clearing one bit from clearing the whole field.
  prefs.paths.default_pathflag = PREFS_DEFAULT_MSET | PREFS_DEFAULT_IMAGE;
  ExperimentConfiguration c(false);
  c.mSetDirectory("/labs/2026/serum");
  EXPECT_EQ(c.mGetDirectory(), "/labs/2026/serum");
  ASSERT_NE(prefs.paths.mset_path, nullptr);
  EXPECT_STREQ(prefs.paths.mset_path, "/labs/2026/serum");
  // Choosing a folder ends the use of the default for experiments, so that bit goes, while the bit
  // for images must survive.
  EXPECT_EQ(prefs.paths.default_pathflag, PREFS_DEFAULT_IMAGE);
  // The next configuration starts there.
  EXPECT_EQ(ExperimentConfiguration(false).mGetDirectory(), "/labs/2026/serum");
}

TEST_F(ConfigurationTest, AnAssignedConfigurationCarriesEveryFieldAndAnExperimentOfItsOwn) {
  ExperimentConfiguration a(false);
  groups_of(a, {2, 1});
  a.mSetName("Serum run");
  // Written to the field directly, because mSetDirectory would also change the stored preference.
  a.directory = "/labs/a";
  a.mSetTemplateName("Standard");
  a.multichannel = a.private_member_copies = a.skip_template_review = true;
  a.warp_members = true;
  a.master_index = 2;
  a.auto_add_spots = EXP_ADD_SPOTS_BY_MEMBER;
  a.fold_change = 3.5f;
  a.significance = EXP_SIGNIFICANCE_98;
  a.detection_parameter_name = "Crowded";
  a.mSetDescription("three gels");

  // Built as a higher level configuration on purpose: the assignment must replace the tree level
  // of its experiment as well, from 2 to 1.
  ExperimentConfiguration b(true);
  b = a;
  EXPECT_EQ(b.mGetName(), "Serum run");
  EXPECT_EQ(b.mGetDirectory(), "/labs/a");
  EXPECT_EQ(b.mGetTemplateName(), "Standard");
  EXPECT_TRUE(b.multichannel && b.private_member_copies && b.skip_template_review && b.warp_members);
  EXPECT_EQ(b.master_index, 2);
  EXPECT_EQ(b.auto_add_spots, EXP_ADD_SPOTS_BY_MEMBER);
  EXPECT_EQ(b.fold_change, 3.5f);
  EXPECT_EQ(b.significance, EXP_SIGNIFICANCE_98);
  EXPECT_EQ(b.detection_parameter_name, "Crowded");
  EXPECT_EQ(b.mGetDescription(), "three gels");
  // The experiment is copied, not shared. With a shared one, the member added to b below would
  // turn up in a too.
  ASSERT_NE(b.mGetExperiment(), a.mGetExperiment());
  EXPECT_EQ(b.mGetExperiment()->m_treelevel, 1);
  EXPECT_EQ(b.mGetExperiment()->mUsedMemberCount(), 3);
  EXPECT_EQ(b.mGetGroupIds(), a.mGetGroupIds());
  EXPECT_EQ(b.mGetGroupName(b.mGetGroupIds().at(0)), "G1");
  // Member numbers count from 1 across the groups, so with sizes {2, 1} number 3 is the first
  // member of the second group.
  EXPECT_EQ(b.mGetMemberName(3), "g2-1");
  // The copy is its own: changing it leaves the original alone.
  b.mSetName("Copy");
  add(b, "extra");
  EXPECT_EQ(a.mGetName(), "Serum run");
  EXPECT_EQ(a.mGetExperiment()->mUsedMemberCount(), 3);
}

TEST_F(ConfigurationTest, GroupSizesCountTheMembersOfEveryGroup) {
  struct Case {
    std::vector<int> sizes;
    int ungrouped;
    int smallest, largest;
  };
  // Without groups the smallest size reads as the member count plus one and the largest as 0: no
  // members give 1, four loose ones give 5. Once there are groups, loose members no longer matter,
  // as the last row shows with 2 and 4.
  const Case cases[] = {
      {{}, 0, 1, 0},
      {{}, 4, 5, 0},
      {{3, 2, 1}, 0, 1, 3},
      {{2, 4}, 1, 2, 4},
  };
  for (const Case& k : cases) {
    ExperimentConfiguration c(false);
    groups_of(c, k.sizes);
    for (int i = 0; i < k.ungrouped; ++i) add(c, "loose " + std::to_string(i));
    EXPECT_EQ(c.mSmallestGroupSize(), k.smallest) << testing::PrintToString(k.sizes) << " + " << k.ungrouped;
    EXPECT_EQ(c.mLargestGroupSize(), k.largest) << testing::PrintToString(k.sizes) << " + " << k.ungrouped;
  }
}

TEST_F(ConfigurationTest, TheAddToMasterCheckNeedsGroupsAndAMissingCountBelowTheSmallestGroup) {
  struct Case {
    const char* what;
    int32_t mode;
    std::vector<int> sizes;
    int32_t missing;
    const char* detail;  // null: passes
  };
  // With groups of 3 and 2 the count may be 0 or 1: at 2 a spot could be missing from the whole
  // smaller group. The rule holds only for adding by group, so the first two rows pass with 7 and
  // -3. Missing groups are reported before a bad count, as the row with -1 and no groups shows.
  const Case cases[] = {
      {"by member, no groups", EXP_ADD_SPOTS_BY_MEMBER, {}, 7, nullptr},
      {"disabled", EXP_ADD_SPOTS_NONE, {}, -3, nullptr},
      {"no groups", EXP_ADD_SPOTS_BY_GROUP, {}, 0, "No Replicate group defined."},
      {"no groups, any count", EXP_ADD_SPOTS_BY_GROUP, {}, -1, "No Replicate group defined."},
      {"one less than the smallest", EXP_ADD_SPOTS_BY_GROUP, {3, 2}, 1, nullptr},
      {"none missing", EXP_ADD_SPOTS_BY_GROUP, {3, 2}, 0, nullptr},
      {"the smallest group size", EXP_ADD_SPOTS_BY_GROUP, {3, 2}, 2, "Invalid number if missing spots."},
      {"negative", EXP_ADD_SPOTS_BY_GROUP, {3, 2}, -1, "Invalid number if missing spots."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExperimentConfiguration c(false);
    groups_of(c, k.sizes);
    c.auto_add_spots = k.mode;
    c.missing_in_x_gels = k.missing;
    bool passed = true;
    const std::vector<std::string> shown = alerts_of(k.detail ? 1 : 0, [&] { passed = c.mCheckGroupConsensus(nullptr); });
    EXPECT_EQ(passed, k.detail == nullptr);
    if (k.detail)
      EXPECT_EQ(shown, std::vector<std::string>{alert(kAddFailed, k.detail)});
    else
      EXPECT_TRUE(shown.empty());
    // A check repairs nothing.
    EXPECT_EQ(c.auto_add_spots, k.mode);
  }
}

TEST_F(ConfigurationTest, TheAnalysisCheckNeedsTwoGroupsAValidControlAndGroupsLargeEnoughForTheTest) {
  struct Case {
    const char* what;
    std::vector<int> sizes;
    int16_t control;
    bool quantitative, students;
    float fold;
    std::string alert;  // empty: passes
  };
  // Each failing row shows one alert, the first rule that fails: with no groups, control 0 is past
  // the list too, yet the group count is what is reported. The t-test wants two groups of at least
  // 2 members, so {3, 2, 1} passes and {2, 1, 1} does not, and a control group of at least 2. The
  // fold change must be above 1, but only when the quantitative analysis is on.
  const Case cases[] = {
      {"nothing asked, no groups", {}, 0, false, false, 2, ""},
      {"no groups", {}, 0, true, true, 2, alert(kAnalysisFailed, "At least two groups need to be defined.")},
      {"one group", {3}, 0, true, false, 2, alert(kAnalysisFailed, "At least two groups need to be defined.")},
      {"control past the list", {2, 2}, 2, true, true, 2, alert(kAnalysisFailed, "Invalid control group.")},
      {"negative control", {2, 2}, -1, true, true, 2, alert(kAnalysisFailed, "Invalid control group.")},
      {"sizes 3, 2, 1", {3, 2, 1}, 0, false, true, 2, ""},
      {"control of one member", {3, 2, 1}, 2, true, true, 2,
       alert(kStatFailed, "Control group needs to have at least 2 members.")},
      {"one group large enough", {2, 1, 1}, 0, false, true, 2,
       alert(kStatFailed, "At least two group with more than 2 members needed.")},
      {"quantitative with single gels", {1, 1}, 1, true, false, 2, ""},
      {"fold change of a template without one", {2, 2}, 0, true, true, 0, alert(kAnalysisFailed, "Invalid fold change.")},
      {"fold change 1", {2, 2}, 0, true, false, 1, alert(kAnalysisFailed, "Invalid fold change.")},
      {"fold change below 1", {2, 2}, 0, true, false, 0.5f, alert(kAnalysisFailed, "Invalid fold change.")},
      {"fold change unused by the t-test", {2, 2}, 0, false, true, 0, ""},
      {"fold change 1.5", {2, 2}, 0, true, true, 1.5f, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExperimentConfiguration c(false);
    groups_of(c, k.sizes);
    c.control_group = k.control;
    c.quantitative = k.quantitative;
    c.students_test = k.students;
    c.fold_change = k.fold;
    bool passed = false;
    const std::vector<std::string> shown = alerts_of(k.alert.empty() ? 0 : 1, [&] { passed = c.mCheckAnalysis(nullptr); });
    EXPECT_EQ(passed, k.alert.empty());
    EXPECT_EQ(shown, k.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.alert});
    // The check only reports. Switching the analysis off and resetting the fold change is left to
    // mApplyChecks.
    EXPECT_EQ(c.quantitative, k.quantitative);
    EXPECT_EQ(c.fold_change, k.fold);
  }
}

TEST_F(ConfigurationTest, ApplyingTheChecksRepairsWhatFails) {
  // Each case fails one check; the others pass.
  struct Case {
    const char* what;
    std::vector<int> sizes;
    bool pickMaster;
    int32_t missing;
    int16_t control;
    float fold;
    std::string alert;
    bool analysisPasses;
    int32_t addMode;  // after the repair
    float foldAfter;
  };
  // The repairs differ by check: a bad master goes back to automatic selection, a bad missing
  // count turns adding spots off, and a failed analysis switches off its four sets. A fold change
  // of 0 becomes 2, while the valid 3 of the last row stays.
  const Case cases[] = {
      {"a master that is no member", {2, 2}, true, 0, 0, 2, "Invalid Master gel.|", true, EXP_ADD_SPOTS_BY_GROUP, 2},
      {"too many missing", {2, 2}, false, 2, 0, 2, alert(kAddFailed, "Invalid number if missing spots."), true,
       EXP_ADD_SPOTS_NONE, 2},
      {"no control", {2, 2}, false, 0, 3, 2, alert(kAnalysisFailed, "Invalid control group."), false,
       EXP_ADD_SPOTS_BY_GROUP, 2},
      {"a fold change that would divide by zero", {2, 2}, false, 0, 0, 0,
       alert(kAnalysisFailed, "Invalid fold change."), false, EXP_ADD_SPOTS_BY_GROUP, 2},
      {"everything in order", {3, 2}, false, 1, 1, 3, "", true, EXP_ADD_SPOTS_BY_GROUP, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExperimentConfiguration c(false);
    groups_of(c, k.sizes);
    c.auto_select_master = !k.pickMaster;
    // No case has nine members, so this index is always invalid, but it matters only in the row
    // that turns automatic selection off.
    c.master_index = 9;
    c.missing_in_x_gels = k.missing;
    c.control_group = k.control;
    c.fold_change = k.fold;
    bool result = false;
    const std::vector<std::string> shown = alerts_of(k.alert.empty() ? 0 : 1, [&] { result = c.mApplyChecks(nullptr); });
    EXPECT_EQ(shown, k.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.alert});
    // The result follows the analysis check alone. A repaired master or a repaired missing count
    // still returns true.
    EXPECT_EQ(result, k.analysisPasses);
    EXPECT_TRUE(c.auto_select_master);
    EXPECT_EQ(c.master_index, 9) << "the index stays, unused";
    EXPECT_EQ(c.auto_add_spots, k.addMode);
    // The four flags fall together, including the intersection and union sets, which are built
    // from the results of the other two.
    for (bool flag : {c.quantitative, c.students_test, c.intersect_analysis, c.union_analysis})
      EXPECT_EQ(flag, k.analysisPasses);
    // The review tool does not depend on the analysis, so a failed check leaves it on.
    EXPECT_TRUE(c.start_spot_review_tool);
    // A fold change the analysis cannot use goes back to the default.
    EXPECT_EQ(c.fold_change, k.foldAfter);
  }
}

TEST_F(ConfigurationTest, ANewConfigurationWithoutGroupsLosesItsAutomaticAnalysis) {
  ExperimentConfiguration c(false);
  add(c, "a");
  add(c, "b");
  // Adding by member needs no groups, so the missing groups are reported once, by the analysis
  // check, and this mode survives the repair.
  c.auto_add_spots = EXP_ADD_SPOTS_BY_MEMBER;
  bool result = true;
  EXPECT_EQ(alerts_of(1, [&] { result = c.mApplyChecks(nullptr); }),
            std::vector<std::string>{alert(kAnalysisFailed, "At least two groups need to be defined.")});
  EXPECT_FALSE(result);
  EXPECT_FALSE(c.quantitative || c.students_test || c.intersect_analysis || c.union_analysis);
  EXPECT_TRUE(c.start_spot_review_tool);
  EXPECT_EQ(c.auto_add_spots, EXP_ADD_SPOTS_BY_MEMBER);
  // The default fold change is usable, so it stays although the analysis is switched off.
  EXPECT_EQ(c.fold_change, 2.0f);
}


// A multichannel experiment: gel "Run A" scanned as members 1 and 2 with
// member 1 its internal standard, gel "Run B" as members 3 and 4 with
// member 4 its standard; member 5 belongs to no multichannel gel.
class MultichannelTest : public ConfigurationTest {
 protected:
  void make(ExperimentConfiguration& c) {
    // The members come first, each with a gel spots id made from its number, because the setup
    // below refers to members by these ids and not by their numbers.
    for (int i = 1; i <= 5; ++i) add(c, "scan " + std::to_string(i), 200, -1, kFirstGsp + uint64_t(i));
    auto setup = std::make_unique<MultiplexGelManager>();
    // The setup is tied to the experiment before gels and standards are assigned, and only handed
    // over to it once complete.
    setup->mSetExperiment(c.experiment.get());
    setup->mAssignToGel({id(1), id(2)}, "Run A");
    setup->mAssignToGel({id(3), id(4)}, "Run B");
    ASSERT_TRUE(setup->mAssignStandards({id(1), id(4)}, nullptr));
    c.experiment->m_multichannel = std::move(setup);
    // The flag is separate from the setup. Tests can turn it off and on again while the gels and
    // standards stay assigned.
    c.multichannel = true;
  }
  // Gives the gel spots id of a member counted from 1, matching the ids set in make: member 1 has
  // 0x7101, member 4 has 0x7104.
  static int64_t id(int member) { return int64_t(kFirstGsp) + member; }
  static constexpr uint64_t kFirstGsp = 0x7100;
};

TEST_F(MultichannelTest, OnlyInternalStandardsMayBeTheMasterOfAMultichannelExperiment) {
  ExperimentConfiguration c(false);
  make(c);
  // Candidates are member numbers, here the two standards. Member 5 is on no multichannel gel and
  // is left out until the flag is turned off.
  EXPECT_EQ(c.mMasterCandidates(), (std::vector<int16_t>{1, 4}));
  c.multichannel = false;
  EXPECT_EQ(c.mMasterCandidates(), (std::vector<int16_t>{1, 2, 3, 4, 5}));
  c.multichannel = true;

  c.auto_select_master = false;
  // Adding by group and the analysis would each raise an alert of their own, as this experiment
  // has no groups. With both off, mApplyChecks can only complain about the master.
  c.auto_add_spots = EXP_ADD_SPOTS_NONE;
  c.quantitative = c.students_test = false;
  c.master_index = 4;
  EXPECT_TRUE(alerts_of(0, [&] { EXPECT_TRUE(c.mCheckMaster(nullptr)); }).empty());
  // A template choosing a gel that is no standard is repaired.
  c.master_index = 2;
  EXPECT_EQ(alerts_of(1, [&] { EXPECT_FALSE(c.mCheckMaster(nullptr)); }), std::vector<std::string>{"Invalid Master gel.|"});
  // The check reports the bad master but leaves the choice as it was. The repair comes with
  // mApplyChecks.
  EXPECT_FALSE(c.auto_select_master);
  EXPECT_EQ(alerts_of(1, [&] { c.mApplyChecks(nullptr); }), std::vector<std::string>{"Invalid Master gel.|"});
  EXPECT_TRUE(c.auto_select_master);
}

TEST_F(MultichannelTest, TheSummaryListsTheMultichannelGelsOfTheMembers) {
  ExperimentConfiguration c(false);
  make(c);
  c.auto_add_spots = EXP_ADD_SPOTS_NONE;
  c.quantitative = c.students_test = false;
  const std::string text = c.mSummaryText();
  // Member 5 has no line here, since it is on no multichannel gel. The blank line right after
  // member 4 is part of the expected text and proves it.
  EXPECT_NE(text.find("\nMultichannel experiment configuration:\n"
                      "scan 1 - Run A (Internal Standard)\n"
                      "scan 2 - Run A\n"
                      "scan 3 - Run B\n"
                      "scan 4 - Run B (Internal Standard)\n\n"),
            std::string::npos)
      << text;
  // The section depends on the flag: the setup is still in place, yet nothing of it is printed.
  c.multichannel = false;
  EXPECT_EQ(c.mSummaryText().find("Multichannel"), std::string::npos);
}

// Template readers as the template file module installs them.
bool read_fine(const std::string&, ExperimentConfiguration& c) {
  c.warp_members = true;
  c.normalization_method = EXP_NORM_MEAN_LOG_RATIO;
  c.auto_select_master = false;
  // No member has this number, so each load has to repair the master and shows exactly one alert
  // for it.
  c.master_index = 40;
  c.auto_add_spots = EXP_ADD_SPOTS_BY_MEMBER;
  // The experiment has no groups, so an analysis left on would add a second alert to the one
  // expected.
  c.quantitative = c.students_test = false;
  return true;
}
// Changes several fields before it reports failure, so the test can see whether the load undoes
// what a reader has already written.
bool read_half_then_fail(const std::string&, ExperimentConfiguration& c) {
  c.warp_members = true;
  c.fold_change = 0;
  c.detection_parameter_name = "half";
  return false;
}

TEST_F(ConfigurationTest, LoadingATemplateGoesThroughTheReaderNamesTheTemplateAndRepairsIt) {
  ExperimentConfiguration c(false);
  add(c, "only");
  EXPECT_FALSE(c.mLoadTemplate("/t/Standard.xtm", nullptr)) << "no reader installed";
  EXPECT_TRUE(c.mGetTemplateName().empty());

  experiment_set_template_reader(&read_half_then_fail);
  EXPECT_FALSE(c.mLoadTemplate("/t/Standard.xtm", nullptr));
  // A failed load leaves the configuration as it was before, including the fields the reader had
  // changed, and gives it no template name.
  EXPECT_FALSE(c.warp_members);
  EXPECT_EQ(c.fold_change, 2.0f);
  EXPECT_TRUE(c.detection_parameter_name.empty());
  EXPECT_TRUE(c.mGetTemplateName().empty());

  experiment_set_template_reader(&read_fine);
  // The template is named after the last part of the path, split at either kind of slash, without
  // the ".xtm" ending. Other dots stay: "Serum.v2.xtm" gives "Serum.v2", and the dot in the folder
  // "dotted.dir" does not cut "noext".
  const struct {
    const char* path;
    const char* name;
  } paths[] = {{"/labs/templates/Serum.v2.xtm", "Serum.v2"},
               {"Plain", "Plain"},
               {"C:\\old\\Liver.xtm", "Liver"},
               {"/labs/dotted.dir/noext", "noext"}};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path);
    c.auto_select_master = false;
    bool loaded = false;
    EXPECT_EQ(alerts_of(1, [&] { loaded = c.mLoadTemplate(p.path, nullptr); }),
              std::vector<std::string>{"Invalid Master gel.|"});
    EXPECT_TRUE(loaded);
    EXPECT_EQ(c.mGetTemplateName(), p.name);
    EXPECT_TRUE(c.warp_members);
    EXPECT_EQ(c.normalization_method, EXP_NORM_MEAN_LOG_RATIO);
    EXPECT_TRUE(c.auto_select_master) << "the master no member has is repaired";
  }
}

TEST_F(ConfigurationTest, TheConfigurationOfAnExistingExperimentFindsItsMasterSourceNameAndFolder) {
  make_experiment("Liver 12");
  add_member(msmtest::grid_spots(4));
  GelSpots* second = add_member(msmtest::grid_spots(4));
  GelSpots* master = add_master(msmtest::grid_spots(4));
  // Records which member the master was made from. The configuration finds its master index by
  // looking for the member with this gel spots id.
  master->from_gsp_id = second->m_gspId;
  item_->mSetDirectory(dir_.mkdir("liver"));
  set_->mSetDescription("liver samples");

  ExperimentConfiguration c(*set_);
  // The source is the second member added, and the index counts from 1.
  EXPECT_EQ(c.master_index, 2);
  EXPECT_TRUE(c.multichannel);
  EXPECT_EQ(c.mGetName(), "Liver 12");
  EXPECT_EQ(c.mGetDirectory(), dir_.path("liver"));
  // Building a configuration from an experiment also stores that experiment's folder as the
  // preference, just as mSetDirectory does.
  EXPECT_STREQ(user_preferences().paths.mset_path, dir_.path("liver").c_str());
  EXPECT_EQ(c.mGetDescription(), "liver samples");
  // The master is not counted among the members.
  EXPECT_EQ(c.mGetExperiment()->mUsedMemberCount(), 2);
  EXPECT_NE(c.mGetExperiment(), set_.get());

  // A master made from no member of the experiment.
  master->from_gsp_id = 0x123456;
  // With no member matching the source id, the index is -1, the same value a new template holds.
  EXPECT_EQ(ExperimentConfiguration(*set_).master_index, -1);
}

TEST_F(ConfigurationTest, TheSummaryOfAnExperimentOfGelsReadsEveryChoice) {
  ExperimentConfiguration c(false);
  c.mSetName("Serum run");
  c.directory = "/labs/serum";
  const int16_t control = group(c, "Control");
  const int16_t treated = group(c, "Treated");
  // A group without members still gets its line in the list.
  group(c, "Empty");
  // The four counts cover both sides of the limit: 812 and 1 are printed, -1 and 0 leave the line
  // with the path alone.
  add(c, "c1", 812, control);
  add(c, "c2", -1, control);
  add(c, "t1", 0, treated);
  add(c, "t2", 1, treated);
  c.detection_parameter_name = "Serum";
  c.auto_select_master = false;
  // The master index counts members from 1, so 3 is "t1", while the control group below counts
  // from 0, so 1 is "Treated".
  c.master_index = 3;
  c.warp_members = true;
  c.missing_in_x_gels = 1;
  c.fold_change = 2.5f;
  c.significance = EXP_SIGNIFICANCE_95;
  c.control_group = 1;
  EXPECT_EQ(c.mSummaryText(),
            "Experiment: Serum run\n"
            "Directory:  /labs/serum\n"
            "\n"
            "List of gel images:\n"
            "/gels/c1.tif (812 spots)\n"
            "/gels/c2.tif\n"
            "/gels/t1.tif\n"
            "/gels/t2.tif (1 spots)\n"
            "\n"
            "List of Groups:\n"
            " Control\n"
            "   c1\n"
            "   c2\n"
            " Treated\n"
            "   t1\n"
            "   t2\n"
            " Empty\n"
            "\n"
            "Processing Parameters:\n"
            " - Spot detection parameters: 'Serum'\n"
            "\n"
            "Master Gel:\n"
            " - Selected Master gel: 't1'\n"
            "\n"
            "Warp gel images before matching\n"
            "\n"
            "Add spots to Master gel:\n"
            " - Automatically add spots to Master based on consensus within the groups\n"
            "   Add spots present in all but 1 of the group members\n"
            "\n"
            "Normalization:\n"
            " - Normalization method: 'Local regression model'\n"
            "\n"
            "Automatic Analysis:\n"
            " - Control Group: 'Treated'\n"
            " - Create Quantitative Analysis Set with 2.5-fold change\n"
            " - Create Students' t-Test Analysis Set with 95 signficance\n"
            " - Create Boolean Analysis Set from the intersection of all Quantitative and Students' t-Test Analysis "
            "Sets\n"
            " - Create Boolean Analysis Set from the union of all Quantitative and Students' t-Test Analysis Sets\n"
            " - Start Spot Review tool\n"
            "\n");

  // Every member detected, the other choices off or automatic.
  c.experiment->mGetMember(2)->m_spotCount = 5;
  c.auto_select_master = true;
  // With warping off, its section disappears completely, unlike normalization, which prints a line
  // saying it is disabled.
  c.warp_members = false;
  c.auto_add_spots = EXP_ADD_SPOTS_BY_MEMBER;
  c.enable_normalization = false;
  // Without the t-test the intersection and union lines go as well, though their own flags are
  // still on.
  c.students_test = false;
  c.start_spot_review_tool = false;
  const std::string text = c.mSummaryText();
  // Compares everything from this heading to the end, so an extra section would be noticed. If the
  // heading were missing, substr would throw.
  EXPECT_EQ(text.substr(text.find("Master Gel:")),
            "Master Gel:\n"
            " - Automatically select Master gel\n"
            "\n"
            "Add spots to Master gel:\n"
            " - Automatically add unmatched spots from all gel images to Master gel\n"
            "\n"
            "Normalization:\n"
            " - Normalization disabled\n"
            "\n"
            "Automatic Analysis:\n"
            " - Control Group: 'Treated'\n"
            " - Create Quantitative Analysis Set with 2.5-fold change\n"
            "\n");
  // Only a count of -1 asks for detection: "t1" still has 0 spots, and the section is gone once
  // "c2" has a count.
  EXPECT_EQ(text.find("Processing Parameters:"), std::string::npos);

  c.quantitative = false;
  c.auto_add_spots = EXP_ADD_SPOTS_NONE;
  c.automatic_detection = true;
  // One undetected member is enough to bring the processing section back. With automatic detection
  // on, it names the default parameters although the name "Serum" is still set.
  c.experiment->mGetMember(1)->m_spotCount = -1;
  const std::string off = c.mSummaryText();
  EXPECT_NE(off.find("Processing Parameters:\n - Use default spot detection parameters\n\n"), std::string::npos) << off;
  EXPECT_NE(off.find(" - Automatically add spots to Master disabled\n\n"), std::string::npos) << off;
  // The expected ending is 30 characters long, its line breaks included. The control group line is
  // gone too, as no analysis uses it.
  EXPECT_EQ(off.substr(off.size() - 30), "\nAutomatic Analysis disabled\n\n");
}

// Groups, warping, normalization and analysis are left out for an experiment of experiments, even
// though several of them are on by default.
TEST_F(ConfigurationTest, TheSummaryOfAHigherLevelExperimentListsItsExperimentsAndMasterOnly) {
  ExperimentConfiguration c(true);
  c.mSetName("Atlas");
  c.directory = "/labs/atlas";
  MatchSetMember* one = add(c, "Liver 12");
  MatchSetMember* two = add(c, "Kidney 3");
  one->m_childMsetPathname = "/labs/liver/Liver 12.ms";
  two->m_childMsetPathname = "/labs/kidney/Kidney 3.ms";
  // Only the first member gets a loaded child, holding one member, which shows both the singular
  // "1 member" and the "0 members" of a member without a child.
  MatchSet child(false);
  child.mAppendMember(std::make_unique<MatchSetMember>(&child));
  one->m_childMset = &child;
  // Automatic selection is still on by default, yet the summary of a higher level experiment names
  // the member at this index.
  c.master_index = 2;
  EXPECT_EQ(c.mSummaryText(),
            "Experiment: Atlas\n"
            "Directory:  /labs/atlas\n"
            "\n"
            "List of Experiments:\n"
            "/labs/liver/Liver 12.ms (1 member)\n"
            "/labs/kidney/Kidney 3.ms (0 members)\n"
            "\n"
            "Master Gel:\n"
            "Kidney 3\n"
            "\n");
  // The child is a local declared after c, so it is destroyed first. The member has to drop its
  // pointer before that.
  one->m_childMset = nullptr;
}

}  // namespace
