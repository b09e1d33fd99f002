// Statistical and quantitative sets on experiments whose member gels carry
// chosen quantities: the sets' decisions beside SciPy on thousands of
// seeded spots, the worked cases, resolution with its messages, the log
// transform, the pairing of samples, the descriptions, and the evaluations
// that cannot finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/operand_sets.h"
#include "analysis/tests/analysis_fixture.h"
#include "detection/gsp_item.h"
#include "foundation/address_poisoning.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "testing/python_runner.h"
#include "workset/tests/workset_fixture.h"

namespace {

constexpr int kGroupA = 1, kGroupB = 2;
// Alpha of the significance kinds 0..3.
constexpr double kLevels[4] = {0.10, 0.05, 0.02, 0.01};
// Spots whose p lies this close to alpha may fall either way.
constexpr double kAlphaMargin = 2e-4;

// Records the messages and can press the progress panel's button.
struct PanelMessages : RecordedMessages {
  int opened = 0, counted = 0, closed = 0;
  int pressAt = -1;  // the count at which the button is pressed
  std::string title;
  void mProgressOpen(const char* text) override {
    ++opened;
    title = text ? text : "";
  }
  bool mProgressCount(int done, int) override {
    ++counted;
    return pressAt >= 0 && done >= pressAt;
  }
  void mProgressClose() override { ++closed; }
};

class StatisticalSetTest : public AnalysisSetTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    install();
    AnalysisSetTest::SetUp();
    app_set_commands(&panel_);
    root_ = new Wsitem(WS_KIND_EXPERIMENT, 0, "experiment", 1, 1, 1, 0);
    root_->mAttachToRoot(false);
  }
  void TearDown() override {
    experiments_.clear();
    delete root_;
    AnalysisSetTest::TearDown();
    uninstall();
  }

  // An experiment of n master spots; member k has the quantities values[k]
  // (matched spot to spot except where the value is marked unmatched by a
  // negative entry) and lies in group groups[k].
  MatchSet& mQuantities(const std::vector<std::vector<float>>& values, const std::vector<int>& groups) {
    const int n = int(values.front().size());
    MatchSet& set = mExperiment(n);
    for (std::size_t k = 0; k < values.size(); ++k) {
      GelSpots* gs = gsp_create();
      EXPECT_GE(gs->mAllocSpotArrays(n, kGspOptionNoGelRecord), 0);
      gs->totspots = int16_t(n);
      gs->m_gspId = ++lastId_;
      std::vector<std::pair<int, int>> pairs;
      for (int i = 0; i < n; ++i) {
        gs->set[i] = GSP_VALID;
        const float v = values[k][std::size_t(i)];
        gs->bstdpm[i] = v < 0 ? 0.0f : v;
        if (v >= 0) pairs.push_back({i, i});
      }
      Wsitem* node = new Wsitem(WS_KIND_GEL, 0, "gel " + std::to_string(k + 1), 1, 1, 1, 0);
      node->mAppendTo(root_);
      auto* item = new WsGspFileItem(gs, 1, "gel " + std::to_string(k + 1), 1, 1, 1);
      item->mSetImageId(0x8000 + uint64_t(gs->m_gspId));
      item->mAppendTo(node);
      const int number = mAddMember(set, gs, pairs);
      MatchSetMember* member = set.mFindMember(number);
      member->m_gspItem = item;
      member->m_replGroup = int16_t(groups[k]);
      items_.push_back(item);
    }
    return set;
  }

  // Gives every member a sample, and pairs the sample of A's k-th gel with
  // that of B's gel pairs[k].
  void mPairSamples(MatchSet& set, const std::vector<int>& a, const std::vector<int>& b, const std::vector<int>& pairs) {
    auto database = std::make_unique<SampleDatabase>();
    std::vector<uint64_t> samples;
    for (std::size_t k = 0; k < items_.size(); ++k) {
      AnalysisImage* image = database->mCreateImageForItem(items_[k], false);
      AnalysisSample* sample = database->mCreateSample("sample " + std::to_string(k + 1));
      sample->mAddImageId(image->m_ID);
      samples.push_back(sample->m_ID);
    }
    for (std::size_t k = 0; k < pairs.size(); ++k)
      database->mPairSamples(samples[std::size_t(a[k])], samples[std::size_t(b[std::size_t(pairs[k])])]);
    set.mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::move(database)));
  }

  static void mGroups(ComparisonAnalysisSet& s, int groupA, int groupB) {
    s.m_operandA.m_kind = s.m_operandB.m_kind = SpotQuanTypes::SQ_OPERAND_REPLICATES;
    s.m_operandA.m_id = spot_quan_replicate_group_id(groupA);
    s.m_operandB.m_id = spot_quan_replicate_group_id(groupB);
    s.m_operandA.mSetName("Control");
    s.m_operandB.mSetName("Treated");
    s.mSetName("Changed");
  }

  StatisticalAnalysisSet& mStatSet(MatchSet& set, int method, int level) {
    auto& s = mAdd<StatisticalAnalysisSet>(set);
    mGroups(s, kGroupA, kGroupB);
    s.m_method = method;
    s.m_significance = level;
    return s;
  }

  // Spots as columns: one experiment of a's and b's gels.
  MatchSet& mSpots(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    std::vector<std::vector<float>> members;
    std::vector<int> groups;
    for (std::size_t k = 0; k < a.front().size(); ++k) {
      members.emplace_back();
      for (const auto& spot : a) members.back().push_back(spot[k]);
      groups.push_back(kGroupA);
    }
    for (std::size_t k = 0; k < b.front().size(); ++k) {
      members.emplace_back();
      for (const auto& spot : b) members.back().push_back(spot[k]);
      groups.push_back(kGroupB);
    }
    return mQuantities(members, groups);
  }

  std::vector<std::string> mAlerts() const { return alert_answers::shown(); }
  // Resolution with its report, the alert (expected) answered.
  static bool mResolveAnswered(AnalysisSet& set) {
    alert_answers::answer_next(0);
    return set.mResolveOperands(true);
  }

  Wsitem* root_ = nullptr;
  std::vector<WsGspFileItem*> items_;
  PanelMessages panel_;
};

// ---------------------------------------------------------------------------
// Beside SciPy.

struct SeededSpots {
  std::vector<std::vector<float>> a, b;  // per spot, 10 values each; -1 unmatched
};

// Spots of 10 + 10 gels: integer quantities (ties), some zeros, some gels
// unmatched (their value is the gel's background, 0 here), a third of the
// spots shifted in B, some spots equal in every gel.
SeededSpots seededSpots(int count) {
  std::mt19937 rng(20261217);
  auto uniform = [&rng](int n) { return int(rng() % uint32_t(n)); };
  SeededSpots s;
  for (int spot = 0; spot < count; ++spot) {
    const int base = 20 + uniform(400);
    const int shift = uniform(3) == 0 ? base * (uniform(3) + 1) / 4 : 0;
    const int spread = 1 + uniform(base / 3 + 1);
    const bool flat = uniform(40) == 0;
    std::vector<float> a, b;
    for (int k = 0; k < 10; ++k) {
      a.push_back(flat ? float(base) : float(base + uniform(2 * spread + 1) - spread));
      b.push_back(flat ? float(base) : float(base + shift + uniform(2 * spread + 1) - spread));
    }
    if (uniform(6) == 0) a[std::size_t(uniform(10))] = 0;
    if (uniform(6) == 0) b[std::size_t(uniform(10))] = -1;
    if (uniform(8) == 0) a[std::size_t(uniform(10))] = -1;
    s.a.push_back(a);
    s.b.push_back(b);
  }
  return s;
}

std::string jsonRows(const std::vector<std::vector<float>>& rows) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out << (i ? "," : "") << "[";
    for (std::size_t k = 0; k < rows[i].size(); ++k) out << (k ? "," : "") << (rows[i][k] < 0 ? 0.0f : rows[i][k]);
    out << "]";
  }
  return out.str() + "]";
}

// p of the t, Mann-Whitney and Wilcoxon tests of every spot.
bool referenceP(const SeededSpots& s, const std::vector<int>& pairs, bool log, std::vector<std::array<double, 3>>& p,
                std::string& why) {
  std::ostringstream in;
  in << "{\"a\":" << jsonRows(s.a) << ",\"b\":" << jsonRows(s.b) << ",\"pairs\":[";
  for (std::size_t k = 0; k < pairs.size(); ++k) in << (k ? "," : "") << pairs[k];
  in << "],\"log\":" << (log ? "true" : "false") << "}";
  std::string out;
  if (pyrun::run(pyrun::source_file("analysis/tests/statistical_sets_reference.py"), "p", in.str(), &out, &why) !=
      pyrun::kOk)
    return false;
  std::istringstream lines(out);
  std::string t, u, w;
  while (lines >> t >> u >> w) p.push_back({std::stod(t), std::stod(u), std::stod(w)});
  return true;
}

// Every spot's table is filled from every member gel, which the sanitized
// build checks byte by byte: there a third of the spots, drawn the same
// way, still thousands of decisions of each test.
constexpr int kSeededSpots = GV_ADDRESS_SANITIZER ? 1000 : 3000;

TEST_F(StatisticalSetTest, DecisionsEqualScipyOnSeededSpots) {
  constexpr int kSpots = kSeededSpots;
  const SeededSpots s = seededSpots(kSpots);
  // B's gel pairs[k] is the paired sample of A's gel k.
  const std::vector<int> pairs = {3, 6, 9, 2, 5, 8, 1, 4, 7, 0};
  MatchSet& set = mSpots(s.a, s.b);
  std::vector<int> gelsA, gelsB;
  for (int k = 0; k < 10; ++k) gelsA.push_back(k), gelsB.push_back(10 + k);
  mPairSamples(set, gelsA, gelsB, pairs);

  for (bool log : {false, true}) {
    std::vector<std::array<double, 3>> p;
    std::string why;
    if (!referenceP(s, pairs, log, p, why)) GTEST_SKIP() << why;
    ASSERT_EQ(int(p.size()), kSpots);
    struct Run {
      int method, test, level;
    } runs[] = {{StatisticalAnalysisSet::STAT_T_TEST, 0, STAT_SIGNIF_95},
                {StatisticalAnalysisSet::STAT_T_TEST, 0, STAT_SIGNIF_99},
                {StatisticalAnalysisSet::STAT_MANN_WHITNEY, 1, STAT_SIGNIF_95},
                {StatisticalAnalysisSet::STAT_MANN_WHITNEY, 1, STAT_SIGNIF_90},
                {StatisticalAnalysisSet::STAT_WILCOXON, 2, STAT_SIGNIF_95},
                {StatisticalAnalysisSet::STAT_WILCOXON, 2, STAT_SIGNIF_98}};
    for (const Run& run : runs) {
      StatisticalAnalysisSet& stat = mStatSet(set, run.method, run.level);
      stat.m_transform = log ? 1 : 0;
      ASSERT_TRUE(stat.mResolveOperands(false));
      stat.mEvaluate();
      std::vector<bool> ours(kSpots, false);
      for (int32_t spot : spots(stat)) ours[std::size_t(spot)] = true;
      const double alpha = kLevels[run.level];
      int compared = 0, selected = 0, mismatches = 0;
      for (int spot = 0; spot < kSpots; ++spot) {
        const double pv = p[std::size_t(spot)][std::size_t(run.test)];
        if (std::fabs(pv - alpha) < kAlphaMargin) continue;
        ++compared;
        const bool theirs = run.test == 0 ? pv < alpha : pv <= alpha;
        selected += theirs ? 1 : 0;
        if (ours[std::size_t(spot)] != theirs && ++mismatches <= 5)
          ADD_FAILURE() << "method " << run.method << " at " << alpha << (log ? " (log)" : "") << ", spot " << spot
                        << ": ours " << ours[std::size_t(spot)] << ", p = " << pv;
      }
      EXPECT_EQ(mismatches, 0) << "method " << run.method << " at " << alpha;
      EXPECT_GT(compared, kSpots * 9 / 10);
      // The data hold both answers in number.
      EXPECT_GT(selected, kSpots / 10) << "method " << run.method;
      EXPECT_LT(selected, kSpots * 9 / 10) << "method " << run.method;
    }
  }
}

// ---------------------------------------------------------------------------
// Worked cases.

TEST_F(StatisticalSetTest, WorkedCasesAreSelectedAtTheirLevels) {
  struct Case {
    const char* name;
    int method;
    std::vector<float> a, b;
    std::vector<int> selectedAt;  // significance kinds 0..3 that select the spot
  } cases[] = {
      // t = 4.3818, p = 0.00466.
      {"t, clear difference", StatisticalAnalysisSet::STAT_T_TEST, {10, 12, 11, 13}, {15, 14, 16, 17}, {0, 1, 2, 3}},
      // Pooled p = 0.0493 (Welch's 0.0527 would miss 95 %).
      {"t, pooled variance", StatisticalAnalysisSet::STAT_T_TEST, {1, 2, 3, 4}, {2, 8, 14, 20, 26}, {0, 1}},
      {"t, identical everywhere", StatisticalAnalysisSet::STAT_T_TEST, {5, 5, 5, 5}, {5, 5, 5, 5}, {}},
      // U = 0: the 4 x 4 table has no critical value at 98 and 99 %.
      {"U = 0", StatisticalAnalysisSet::STAT_MANN_WHITNEY, {1, 2, 3, 4}, {5, 6, 7, 8}, {0, 1}},
      {"U = 1", StatisticalAnalysisSet::STAT_MANN_WHITNEY, {1, 2, 3, 6}, {5, 7, 8, 9}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Spot 0 is the case, spot 1 the same values in both groups.
    std::vector<float> same(c.a.size(), 7.0f), sameB(c.b.size(), 7.0f);
    MatchSet& set = mSpots({c.a, same}, {c.b, sameB});
    for (int level = 0; level < 4; ++level) {
      StatisticalAnalysisSet& stat = mStatSet(set, c.method, level);
      stat.mEvaluate();
      const bool expected = std::find(c.selectedAt.begin(), c.selectedAt.end(), level) != c.selectedAt.end();
      EXPECT_EQ(spots(stat), expected ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << "level " << level;
    }
  }
}

TEST_F(StatisticalSetTest, WilcoxonTakesPairedSamplesInTheirPairs) {
  // Six gels a class. In pairs, B is below A by 1..6 in every pair at spot 0;
  // taken in member order the differences change sign.
  const std::vector<float> a = {10, 20, 30, 40, 50, 60};
  const std::vector<float> b = {54, 9, 18, 27, 36, 45};  // A[k] pairs B[(k + 1) % 6]
  MatchSet& set = mSpots({a, a}, {b, a});
  mPairSamples(set, {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {1, 2, 3, 4, 5, 0});
  StatisticalAnalysisSet& at95 = mStatSet(set, StatisticalAnalysisSet::STAT_WILCOXON, STAT_SIGNIF_95);
  EXPECT_TRUE(at95.mResolveOperands(false));
  at95.mEvaluate();
  EXPECT_EQ(spots(at95), std::vector<int32_t>{0});
  // Six differences have no critical value at 99 %.
  StatisticalAnalysisSet& at99 = mStatSet(set, StatisticalAnalysisSet::STAT_WILCOXON, STAT_SIGNIF_99);
  at99.mEvaluate();
  EXPECT_TRUE(spots(at99).empty());
  EXPECT_TRUE(at99.mResolveOperands(false));
  EXPECT_TRUE(mAlerts().empty());
}

TEST_F(StatisticalSetTest, LogTransformLeavesOutValuesWithoutLogarithm) {
  // A zero in A: without the transform it pulls A's mean down, with it the
  // value is missing and the rest of A equals B.
  MatchSet& set = mSpots({{0, 100, 100, 101, 99}}, {{100, 101, 99, 100, 100}});
  StatisticalAnalysisSet& plain = mStatSet(set, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_90);
  StatisticalAnalysisSet& logged = mStatSet(set, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_90);
  logged.m_transform = 1;
  std::vector<float> va, vb;
  SpotQuanSource source(&set);
  source.mSetOperands({SpotQuanOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(kGroupA)),
                       SpotQuanOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(kGroupB))});
  SpotQuanTable table;
  source.mFillTable(table, 0);
  logged.mGetSampleValues(table, va, vb);
  ASSERT_EQ(va.size(), 5u);
  EXPECT_TRUE(std::isnan(va[0]));
  EXPECT_FLOAT_EQ(va[1], std::log(100.0f));
  plain.mEvaluate();
  logged.mEvaluate();
  // |mean A - mean B| = 20 over a standard error of 20: t = 1, not below 90 %.
  EXPECT_TRUE(spots(plain).empty());
  EXPECT_TRUE(spots(logged).empty());
  MatchSet& apart = mSpots({{0, 10, 11, 10, 11}}, {{100, 101, 99, 100, 100}});
  StatisticalAnalysisSet& loggedApart = mStatSet(apart, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_99);
  loggedApart.m_transform = 1;
  loggedApart.mEvaluate();
  EXPECT_EQ(spots(loggedApart), std::vector<int32_t>{0});
}

TEST_F(StatisticalSetTest, PartialLeastSquaresSelectsTheSpotsThatSeparateTheGroups) {
  // Spots 0..3 are well apart between the groups, the others noise.
  std::mt19937 rng(11);
  std::vector<std::vector<float>> a, b;
  for (int spot = 0; spot < 24; ++spot) {
    a.emplace_back();
    b.emplace_back();
    for (int k = 0; k < 5; ++k) {
      a.back().push_back(float(100 + rng() % 20));
      b.back().push_back(float((spot < 4 ? 300 : 100) + rng() % 20));
    }
  }
  MatchSet& set = mSpots(a, b);
  StatisticalAnalysisSet& pls = mStatSet(set, StatisticalAnalysisSet::STAT_PLS, STAT_SIGNIF_95);
  pls.m_preFilter = 0;
  pls.m_signifCutoffFrac = 0.0f;
  EXPECT_TRUE(pls.mResolveOperands(false));
  pls.mEvaluate();
  // From the smallest positive importance: the four and whatever else the
  // model kept.
  const std::vector<int32_t> chosen = spots(pls);
  for (int32_t spot : {0, 1, 2, 3}) EXPECT_NE(std::find(chosen.begin(), chosen.end(), spot), chosen.end()) << spot;
  EXPECT_EQ(pls.m_plsValues.size(), 24u);
  EXPECT_TRUE(std::is_sorted(pls.m_plsValues.begin(), pls.m_plsValues.end()));
  EXPECT_EQ(pls.m_plsCutoff, *std::find_if(pls.m_plsValues.begin(), pls.m_plsValues.end(), [](float w) { return w > 0; }));
  // From the largest: one of the four alone.
  pls.m_signifCutoffFrac = 1.0f;
  pls.mEvaluate();
  ASSERT_EQ(spots(pls).size(), 1u);
  EXPECT_LT(spots(pls).front(), 4);
  // The prefilter's t-test at 90 % keeps the four spots and drops most
  // of the noise before the model sees it.
  StatisticalAnalysisSet& filtered = mStatSet(set, StatisticalAnalysisSet::STAT_PLS, STAT_SIGNIF_95);
  filtered.m_signifCutoffFrac = 0.0f;
  filtered.mEvaluate();
  const std::vector<int32_t> kept = spots(filtered);
  for (int32_t spot : {0, 1, 2, 3}) EXPECT_NE(std::find(kept.begin(), kept.end(), spot), kept.end()) << spot;
  EXPECT_LT(kept.size(), 12u);
  // Groups equal at every spot: the prefilter keeps none, and no spot has
  // a positive importance, so none is selected.
  MatchSet& flat = mSpots({{5, 5, 5}, {6, 6, 6}}, {{5, 5, 5}, {6, 6, 6}});
  StatisticalAnalysisSet& none = mStatSet(flat, StatisticalAnalysisSet::STAT_PLS, STAT_SIGNIF_95);
  none.m_preFilter = 0;
  none.mEvaluate();
  EXPECT_TRUE(spots(none).empty());
  // A model of no spot is no answer: the set says so and is invalid.
  EXPECT_FALSE(none.mResolveOperands(false));
  EXPECT_NE(none.mFailureReason().find("No spot varies enough"), std::string::npos) << none.mFailureReason();
}

// Percent volumes below 1 % have logarithms below 0: the log transform
// keeps the spots that differ (none was kept when their spread was taken
// against a negative mean). A quantity that is no number stops the model,
// and the set is named invalid with the spot.
TEST_F(StatisticalSetTest, PartialLeastSquaresOnLogPercentsAndAMissingQuantity) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> noise(0.8f, 1.25f);
  std::vector<std::vector<float>> a, b;
  for (int spot = 0; spot < 40; ++spot) {
    const float size = 0.01f + 0.02f * float(spot % 20);
    a.emplace_back();
    b.emplace_back();
    for (int k = 0; k < 6; ++k) {
      a.back().push_back(size * noise(rng));
      b.back().push_back(size * (spot < 5 ? 3.0f : 1.0f) * noise(rng));
    }
  }
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "a missing quantity" : "all quantities");
    MatchSet& set = mSpots(a, b);
    // The third gel of B (member 9) has spot 7 matched, without a quantity.
    if (missing) set.mGetMemberGelSpots(9)->bstdpm[7] = std::nanf("");
    StatisticalAnalysisSet& pls = mStatSet(set, StatisticalAnalysisSet::STAT_PLS, STAT_SIGNIF_95);
    pls.m_transform = 1;
    pls.m_preFilter = 0;
    pls.m_signifCutoffFrac = 0.0f;
    pls.mEvaluate();
    if (!missing) {
      EXPECT_TRUE(pls.mResolveOperands(false));
      const std::vector<int32_t> chosen = spots(pls);
      for (int32_t spot : {0, 1, 2, 3, 4}) EXPECT_NE(std::find(chosen.begin(), chosen.end(), spot), chosen.end()) << spot;
      continue;
    }
    EXPECT_TRUE(spots(pls).empty());
    EXPECT_FALSE(pls.mResolveOperands(false));
    panel_.texts.clear();
    EXPECT_FALSE(manager(set).mValidateSets(nullptr));
    ASSERT_EQ(panel_.texts.size(), 1u);
    const std::string& alert = panel_.texts[0];
    EXPECT_NE(alert.find("Invalid Analysis Sets found."), std::string::npos) << alert;
    EXPECT_NE(alert.find("Changed: The quantity of SSP"), std::string::npos) << alert;
    EXPECT_NE(alert.find("in gel '" + set.mGetMemberName(9) + "' is missing."), std::string::npos) << alert;
  }
}

// ---------------------------------------------------------------------------
// Resolution.

TEST_F(StatisticalSetTest, ResolutionAppliesEachMethodsSampleSizes) {
  const std::vector<float> four = {1, 2, 3, 4};
  MatchSet& set = mSpots({four}, {four});
  struct Case {
    int method;
    bool valid;
    const char* alert;
  } cases[] = {
      {StatisticalAnalysisSet::STAT_T_TEST, true, nullptr},
      {StatisticalAnalysisSet::STAT_MANN_WHITNEY, true, nullptr},
      {StatisticalAnalysisSet::STAT_WILCOXON, false,
       "Unable to perform Wilcoxon test.\nMake sure that each group or class has at least 6 and at most 25 "
       "samples.\nAnd, that the two groups or classes have same number of samples."},
      {StatisticalAnalysisSet::STAT_PLS, true, nullptr},
      {9, true, nullptr},
  };
  for (const Case& c : cases) {
    alert_answers::shown().clear();
    StatisticalAnalysisSet& stat = mStatSet(set, c.method, STAT_SIGNIF_95);
    EXPECT_EQ(stat.mResolveOperands(false), c.valid) << c.method;
    EXPECT_TRUE(mAlerts().empty());
    if (c.alert) {
      EXPECT_FALSE(mResolveAnswered(stat)) << c.method;
    }
    EXPECT_EQ(mAlerts(), c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{}) << c.method;
  }
  MatchSet& three = mSpots({{1, 2, 3}}, {{4, 5, 6}});
  StatisticalAnalysisSet& mw = mStatSet(three, StatisticalAnalysisSet::STAT_MANN_WHITNEY, STAT_SIGNIF_95);
  alert_answers::shown().clear();
  EXPECT_FALSE(mResolveAnswered(mw));
  EXPECT_EQ(mAlerts(), std::vector<std::string>{"Unable to perform Mann Whitney test.\nMake sure that each group or "
                                                "class has at least 4 and at most 20 samples."});
  MatchSet& one = mSpots({{1}}, {{4, 5}});
  StatisticalAnalysisSet& t = mStatSet(one, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_95);
  alert_answers::shown().clear();
  EXPECT_FALSE(mResolveAnswered(t));
  EXPECT_EQ(mAlerts(), std::vector<std::string>{"Unable to perform Student T test.\nMake sure that each group or "
                                                "class has at least 2 samples."});
}

TEST_F(StatisticalSetTest, OperandsThatCannotBeComparedLeaveTheSetEmpty) {
  const std::vector<float> four = {1, 2, 3, 4}, apart = {10, 20, 30, 40};
  MatchSet& set = mSpots({four}, {apart});
  // The same group twice: invalid, and not a word even when reporting.
  StatisticalAnalysisSet& same = mStatSet(set, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_95);
  same.m_operandB.m_id = same.m_operandA.m_id;
  same.mAddSpot(0);
  EXPECT_FALSE(same.mResolveOperands(true));
  same.mEvaluate();
  EXPECT_TRUE(spots(same).empty());
  // An empty operand.
  StatisticalAnalysisSet& empty = mStatSet(set, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_95);
  empty.m_operandB.m_kind = SpotQuanTypes::SQ_OPERAND_NONE;
  EXPECT_FALSE(empty.mResolveOperands(true));
  EXPECT_TRUE(mAlerts().empty());
  // A group without gels is named.
  StatisticalAnalysisSet& gone = mStatSet(set, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_95);
  gone.m_operandB.m_id = spot_quan_replicate_group_id(7);
  EXPECT_FALSE(mResolveAnswered(gone));
  EXPECT_EQ(mAlerts(), std::vector<std::string>{"Unable to resolve operands in Analysis Set 'Changed'.\nTreated"});
}

TEST_F(StatisticalSetTest, WilcoxonWithoutPairedSamplesIsRefused) {
  const std::vector<float> six = {1, 2, 3, 4, 5, 6};
  MatchSet& set = mSpots({six}, {six});
  StatisticalAnalysisSet& stat = mStatSet(set, StatisticalAnalysisSet::STAT_WILCOXON, STAT_SIGNIF_95);
  // No sample database.
  EXPECT_FALSE(mResolveAnswered(stat));
  EXPECT_EQ(mAlerts(),
            std::vector<std::string>{"Unable to perform Wilcoxon test.\nPlease recheck sample pairing and classes."});
  // Samples, but two gels of A paired with one gel of B: each gel of B
  // pairs one gel of A only.
  mPairSamples(set, {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 4});
  EXPECT_FALSE(stat.mResolveOperands(false));
  mPairSamples(set, {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {5, 4, 3, 2, 1, 0});
  EXPECT_TRUE(stat.mResolveOperands(false));
}

// ---------------------------------------------------------------------------
// Evaluations that cannot finish, and the progress panel.

TEST_F(StatisticalSetTest, ACancelledEvaluationEmptiesTheSetAndLeavesItInvalid) {
  std::vector<std::vector<float>> a, b;
  for (int spot = 0; spot < 60; ++spot) {
    a.push_back({1, 2, 3, 4});
    b.push_back({11, 12, 13, 14});
  }
  MatchSet& set = mSpots(a, b);
  StatisticalAnalysisSet& stat = mStatSet(set, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_95);
  stat.mEvaluate();
  EXPECT_EQ(spots(stat).size(), 60u);
  EXPECT_EQ(panel_.opened, 0) << "the manager's evaluation shows no panel of its own";
  stat.m_interactive = 1;
  stat.mEvaluate();
  EXPECT_EQ(panel_.title, "Statistical test in progress");
  EXPECT_EQ(panel_.opened, 1);
  EXPECT_EQ(panel_.counted, 3);  // at spots 0, 20 and 40
  EXPECT_EQ(panel_.closed, 1);
  EXPECT_EQ(spots(stat).size(), 60u);
  panel_.pressAt = 40;
  stat.mEvaluate();
  EXPECT_TRUE(spots(stat).empty()) << "no part of the spots passes for the whole answer";
  EXPECT_FALSE(stat.mResolveOperands(false));
  EXPECT_EQ(panel_.closed, 2);
  panel_.pressAt = -1;
  stat.mEvaluate();
  EXPECT_EQ(spots(stat).size(), 60u);
  EXPECT_TRUE(stat.mResolveOperands(false));
}

TEST_F(StatisticalSetTest, AWilcoxonSetWhosePairingIsLostIsEmptiedAndInvalid) {
  // The pairing is asked again at every evaluation: when the samples go,
  // nothing of the last answer is kept.
  const std::vector<float> a = {10, 20, 30, 40, 50, 60}, b = {1, 2, 3, 4, 5, 6};
  MatchSet& set = mSpots({a, a}, {b, b});
  mPairSamples(set, {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5});
  StatisticalAnalysisSet& stat = mStatSet(set, StatisticalAnalysisSet::STAT_WILCOXON, STAT_SIGNIF_95);
  stat.mEvaluate();
  EXPECT_EQ(spots(stat), (std::vector<int32_t>{0, 1}));
  stat.m_interactive = 1;
  set.m_sampleDatabase.reset();
  stat.mEvaluate();
  EXPECT_TRUE(spots(stat).empty());
  EXPECT_FALSE(stat.mResolveOperands(false));
}

TEST_F(StatisticalSetTest, AnExperimentOverThreeExperimentsYieldsEmptySets) {
  // Each child holds both groups; the parent's tables have three rows,
  // which no pair of operands can be read from.
  MatchSet& parent = mExperiment(2);
  parent.m_treelevel = 2;
  MatchSet* child = nullptr;
  for (int c = 0; c < 3; ++c) {
    child = &mSpots({{1, 2, 3, 4}, {1, 2, 3, 4}}, {{11, 12, 13, 14}, {11, 12, 13, 14}});
    mAddMember(parent, child->mGetGelSpots(0), {{0, 0}, {1, 1}}, child);
  }
  // Each child alone selects both spots.
  StatisticalAnalysisSet& alone = mStatSet(*child, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_95);
  alone.mEvaluate();
  EXPECT_EQ(spots(alone), (std::vector<int32_t>{0, 1}));
  auto& quantAlone = mAdd<QuantitativeAnalysisSet>(*child);
  mGroups(quantAlone, kGroupA, kGroupB);
  quantAlone.mSetOperandType(SpotQuanTypes::SQ_OPERAND_REPLICATES);
  quantAlone.m_method = QuantitativeAnalysisSet::QUANT_ABOVE;
  quantAlone.mEvaluate();
  EXPECT_EQ(spots(quantAlone), (std::vector<int32_t>{0, 1}));
  StatisticalAnalysisSet& stat = mStatSet(parent, StatisticalAnalysisSet::STAT_T_TEST, STAT_SIGNIF_95);
  EXPECT_TRUE(stat.mResolveOperands(false));
  stat.mAddSpot(1);
  stat.mEvaluate();
  EXPECT_TRUE(spots(stat).empty());
  EXPECT_FALSE(stat.mResolveOperands(false)) << "the set is invalid until it is evaluated in full";
  auto& quant = mAdd<QuantitativeAnalysisSet>(parent);
  mGroups(quant, kGroupA, kGroupB);
  quant.mSetOperandType(SpotQuanTypes::SQ_OPERAND_REPLICATES);
  quant.m_method = QuantitativeAnalysisSet::QUANT_ABOVE;
  quant.mEvaluate();
  EXPECT_TRUE(spots(quant).empty());
  EXPECT_TRUE(mAlerts().empty());
}

// ---------------------------------------------------------------------------
// Texts.

TEST_F(StatisticalSetTest, DescriptionsFollowTheMethod) {
  MatchSet& set = mSpots({{1, 2}}, {{3, 4}});
  StatisticalAnalysisSet& stat = mStatSet(set, StatisticalAnalysisSet::STAT_MANN_WHITNEY, STAT_SIGNIF_98);
  std::vector<std::string> lines;
  stat.mGetDescriptionText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Name: Changed", "Type: Statistical Analysis Set",
                                             "Compare: Replicate Gels", "Operand A: Control", "Operand B: Treated",
                                             "Method: Mann-Whitney Rank-Sum Test", "Significance level: 98%"}));
  stat.m_method = StatisticalAnalysisSet::STAT_PLS;
  stat.m_useJackknife = 1;
  stat.m_preFilter = 0;
  lines.clear();
  stat.mGetDescriptionText(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
            (std::vector<std::string>{"Method: Partial Least Squares", "Significance level: 98%",
                                      "Compute confidence values", "Scale spots to ignore size differences"}));

  auto& quant = mAdd<QuantitativeAnalysisSet>(set);
  mGroups(quant, kGroupA, kGroupB);
  quant.mSetOperandType(SpotQuanTypes::SQ_OPERAND_REPLICATES);
  quant.m_method = QuantitativeAnalysisSet::QUANT_OUTSIDE;
  quant.m_lowerFactor = 0.5f;
  quant.m_inclQualit = 1;
  quant.m_qualitFactor = 8;
  quant.m_estimateMissing = 1;
  lines.clear();
  quant.mGetDescriptionText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Name: Changed", "Type: Quantitative Analysis Set",
                                             "Estimate missing spots: on", "Estimate saturated spots: off",
                                             "Min. fold over background: 8", "Compare: Replicate Gels",
                                             "Operand A: Control", "Operand B: Treated", "Method: Outside limits",
                                             "Upper limit: 2", "Lower limit: 0.5"}));
}

// ---------------------------------------------------------------------------
// Quantitative sets.

class QuantitativeSetTest : public StatisticalSetTest {
 protected:
  QuantitativeAnalysisSet& mQuantSet(MatchSet& set, int operandType, int method) {
    auto& q = mAdd<QuantitativeAnalysisSet>(set);
    q.mSetOperandType(operandType);
    q.m_method = method;
    q.m_upperFactor = 2.0f;
    q.m_lowerFactor = 0.5f;
    q.m_qualitFactor = 8.0f;
    return q;
  }
  void mGels(QuantitativeAnalysisSet& q, MatchSet& set, int a, int b) {
    q.m_operandA.m_kind = q.m_operandB.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
    q.m_operandA.m_id = set.mGetGelSpots(a)->m_gspId;
    q.m_operandB.m_id = set.mGetGelSpots(b)->m_gspId;
  }
};

// The rule on random cells beside the same rule written out on the values.
TEST_F(QuantitativeSetTest, GroupedSetsFollowTheFoldRule) {
  std::mt19937 rng(7);
  std::vector<std::vector<float>> a, b;
  for (int spot = 0; spot < 400; ++spot) {
    const float base = float(1 + rng() % 200);
    a.push_back({base, base * float(1 + rng() % 3) / 2});
    b.push_back({float(1 + rng() % 400), float(1 + rng() % 400)});
  }
  MatchSet& set = mSpots(a, b);
  for (int method = 1; method <= 4; ++method) {
    auto& q = mQuantSet(set, SpotQuanTypes::SQ_OPERAND_REPLICATES, method);
    mGroups(q, kGroupA, kGroupB);
    q.mEvaluate();
    std::vector<int32_t> expected;
    for (int spot = 0; spot < 400; ++spot) {
      const double ma = (double(a[std::size_t(spot)][0]) + a[std::size_t(spot)][1]) / 2;
      const double mb = (double(b[std::size_t(spot)][0]) + b[std::size_t(spot)][1]) / 2;
      const float va = float(ma), vb = float(mb);
      const double up = 2.0 * va, low = 0.5 * va;
      const bool sel = method == 1 ? vb > up : method == 2 ? vb < low : method == 3 ? (low <= vb && vb <= up)
                                                                                    : (vb < low || vb > up);
      if (sel) expected.push_back(spot);
    }
    EXPECT_EQ(spots(q), expected) << "method " << method;
    EXPECT_FALSE(expected.empty());
  }
}

TEST_F(QuantitativeSetTest, LimitsAndQualitativeChangesOfGels) {
  // Spot 0: A 100, B 200. Spot 1: 0 and 0. Spot 2: unmatched in A, B 50.
  // Spot 3: unmatched in A, B 5. Spot 4 is not a spot in use.
  MatchSet& set = mSpots({{100}, {0}, {-1}, {-1}, {100}}, {{200}, {0}, {50}, {5}, {900}});
  set.mGetGelSpots(0)->set[4] = 0;
  struct Case {
    int method;
    bool qualit;
    std::vector<int32_t> selected;
  } cases[] = {
      {QuantitativeAnalysisSet::QUANT_ABOVE, false, {}},
      {QuantitativeAnalysisSet::QUANT_BETWEEN, false, {0, 1}},
      {QuantitativeAnalysisSet::QUANT_OUTSIDE, false, {}},
      {QuantitativeAnalysisSet::QUANT_BELOW, false, {}},
      // The background of B is 0 here: any quantity is 8 times over it.
      {QuantitativeAnalysisSet::QUANT_ABOVE, true, {2, 3}},
      {QuantitativeAnalysisSet::QUANT_OUTSIDE, true, {2, 3}},
      {QuantitativeAnalysisSet::QUANT_BETWEEN, true, {0, 1}},
      {QuantitativeAnalysisSet::QUANT_BELOW, true, {}},
      {0, true, {}},
  };
  for (const Case& c : cases) {
    auto& q = mQuantSet(set, SpotQuanTypes::SQ_OPERAND_GELS, c.method);
    mGels(q, set, 1, 2);
    q.m_inclQualit = c.qualit ? 1 : 0;
    EXPECT_TRUE(q.mResolveOperands(false));
    q.mEvaluate();
    EXPECT_EQ(spots(q), c.selected) << "method " << c.method << (c.qualit ? " with qualitative changes" : "");
  }
  // An empty operand: empty, silently.
  auto& empty = mQuantSet(set, SpotQuanTypes::SQ_OPERAND_GELS, QuantitativeAnalysisSet::QUANT_BETWEEN);
  mGels(empty, set, 1, 2);
  empty.m_operandB.m_kind = SpotQuanTypes::SQ_OPERAND_NONE;
  empty.mAddSpot(0);
  EXPECT_FALSE(empty.mResolveOperands(true));
  empty.mEvaluate();
  EXPECT_TRUE(spots(empty).empty());
  EXPECT_TRUE(mAlerts().empty());
}

}  // namespace
