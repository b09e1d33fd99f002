#include "numerics/two_sample_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "numerics/tests/scipy_oracle.h"

namespace {

using R = CStatEnums::EResult;
constexpr R kSig = CStatEnums::eSignificant;
constexpr R kNot = CStatEnums::eNotSignificant;
constexpr R kUnd = CStatEnums::eUndetermined;

CReplicateStatisticalSamplePair pair_of(const std::vector<float>& a, const std::vector<float>& b) {
  return CReplicateStatisticalSamplePair(CStatisticalSample(a), CStatisticalSample(b));
}

const char* name_of(R r) {
  return r == kSig ? "significant" : r == kNot ? "not significant" : "undetermined";
}

}  // namespace

TEST(StatisticalSample, MeanAndDeviation) {
  CStatisticalSample s({2, 4, 4, 4, 5, 5, 7, 9});
  EXPECT_DOUBLE_EQ(s.mMean(), 5.0);
  EXPECT_NEAR(s.mStandardDeviation(), std::sqrt(32.0 / 7), 1e-12);
  CStatisticalSample one({3.5f});
  EXPECT_DOUBLE_EQ(one.mMean(), 3.5);
  EXPECT_THROW(one.mStandardDeviation(), CStatEnums::EResult);
  // Rounding must not give a negative variance of equal values.
  EXPECT_EQ(CStatisticalSample({0.1f, 0.1f, 0.1f}).mStandardDeviation(), 0.0);
}

TEST(TwoSampleTests, SpecifiedCases) {
  const CtStudentTable t05(1, 50);
  const CMannWhitneyTable u05(1, 20), u02(2, 20);
  const CWilcoxonTable w05(1, 25);
  EXPECT_THROW(pair_of({}, {1, 2}), CStatEnums::EResult);
  EXPECT_EQ(pair_of({1, 2, 3}, {1, 2, 3}).mTTest(t05), kNot);
  EXPECT_EQ(pair_of({5, 5}, {7, 7}).mTTest(t05), kUnd);
  EXPECT_EQ(pair_of({5}, {7}).mTTest(t05), kUnd);

  const auto separated = pair_of({1, 2, 3, 4}, {5, 6, 7, 8});
  EXPECT_EQ(separated.mMannWhitneyU(), 0);
  EXPECT_EQ(separated.mMannWhitneyTest(u05), kSig);
  EXPECT_EQ(separated.mMannWhitneyTest(u02), kUnd);
  // The three 2s share rank 3: RA = 1 + 3 + 3 + 5 = 12, UA = 16 + 10 - 12 = 14, UB = 2.
  EXPECT_EQ(pair_of({1, 2, 2, 3}, {2, 4, 5, 6}).mMannWhitneyU(), 2);
  EXPECT_EQ(pair_of(std::vector<float>(21, 1), std::vector<float>(21, 2)).mMannWhitneyTest(u05),
            kUnd);

  EXPECT_EQ(pair_of({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}).mWilcoxonTest(w05), kUnd);
  EXPECT_EQ(pair_of({1, 2, 3}, {0, 0, 0}).mWilcoxonTest(w05), kUnd);
  EXPECT_EQ(pair_of({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}).mWilcoxonTest(w05), kUnd);
  const auto positive = pair_of({3, 4, 5, 6, 7, 8, 9, 10}, {1, 1, 1, 1, 1, 1, 1, 1});
  int k = 0;
  EXPECT_EQ(positive.mWilcoxonT(&k), 0);
  EXPECT_EQ(k, 8);
  for (int kind = 0; kind < 4; ++kind)
    EXPECT_EQ(positive.mWilcoxonTest(CWilcoxonTable(kind, 25)), kSig) << kind;
  // Too few rows in the table for the 8 differences.
  EXPECT_EQ(positive.mWilcoxonTest(CWilcoxonTable(1, 6)), kUnd);
  // Too few degrees of freedom in the t table.
  EXPECT_EQ(pair_of({1, 2, 3}, {4, 5, 6}).mTTest(CtStudentTable(1, 3)), kUnd);
}

TEST(TwoSampleTests, SizeRules) {
  EXPECT_TRUE(stat_wilcoxon_sizes_ok(6, 6));
  EXPECT_TRUE(stat_wilcoxon_sizes_ok(25, 25));
  EXPECT_FALSE(stat_wilcoxon_sizes_ok(5, 5));
  EXPECT_FALSE(stat_wilcoxon_sizes_ok(6, 7));
  EXPECT_FALSE(stat_wilcoxon_sizes_ok(26, 26));
  EXPECT_FALSE(stat_mannwhitney_sizes_ok(4, 21));
  EXPECT_FALSE(stat_mannwhitney_sizes_ok(3, 10));
  EXPECT_TRUE(stat_mannwhitney_sizes_ok(4, 20));
  EXPECT_TRUE(stat_ttest_sizes_ok(2, 2));
  EXPECT_FALSE(stat_ttest_sizes_ok(1, 5));
  EXPECT_TRUE(stat_pls_sizes_ok(2, 2));
  EXPECT_FALSE(stat_pls_sizes_ok(2, 1));
}

namespace {

struct SampleCase {
  const char* name;
  std::vector<float> a, b;
};

const SampleCase kCases[] = {
    {"identical triples", {1, 2, 3}, {1, 2, 3}},
    {"constant groups", {5, 5}, {7, 7}},
    {"single values", {3}, {4}},
    {"separated eights", {1, 2, 3, 4, 5, 6, 7, 8}, {11, 12, 13, 14, 15, 16, 17, 18}},
    {"overlapping tens",
     {10.2f, 11.5f, 9.8f, 12.1f, 10.9f, 11.3f, 10.1f, 12.4f, 9.5f, 11.0f},
     {11.9f, 12.6f, 11.1f, 13.2f, 12.8f, 11.7f, 12.2f, 13.5f, 12.0f, 11.4f}},
    {"ties across groups", {1, 2, 2, 3}, {2, 4, 5, 6}},
    {"paired positive", {3, 4, 5, 6, 7, 8, 9, 10}, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"heavy ties", {1, 1, 2, 2, 2, 3}, {2, 3, 3, 3, 4, 4}},
    {"unequal sizes",
     {4.1f, 5.2f, 3.9f, 4.8f, 5.0f},
     {5.9f, 6.3f, 5.1f, 6.8f, 7.0f, 5.5f, 6.1f, 6.6f, 5.8f, 7.2f, 6.0f, 6.4f}},
    {"no difference", {5, 7, 6, 8, 5, 7, 6, 9, 4, 6}, {6, 6, 7, 7, 5, 8, 5, 8, 6, 5}},
    {"identical tens", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"twenties shifted",
     {0.3f, 1.2f, -0.5f, 0.8f, 1.9f, 0.1f, -1.1f, 0.6f, 1.4f, -0.2f,
      0.9f, 0.4f, -0.7f, 1.1f, 0.0f, 1.6f, -0.4f, 0.7f, 0.2f, 1.3f},
     {1.1f, 2.0f, 0.6f, 1.5f, 2.7f, 0.9f, 0.2f, 1.8f, 2.2f, 0.5f,
      1.7f, 1.0f, 0.1f, 2.4f, 0.8f, 2.9f, 0.7f, 1.2f, 1.4f, 2.1f}},
    {"too many for the U table",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
     {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
      26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37}},
    {"paired mixed signs",
     {10, 12, 9, 14, 11, 13, 12, 15, 10, 11},
     {9, 13, 7, 12, 12, 10, 11, 12, 8, 9}},
    // t = 9.930 on 2 degrees of freedom, p = 0.00998: just inside 0.01, which
    // a critical value 0.13 % too high (9.938) missed.
    {"just past the 0.01 quantile", {0, 1}, {7.0215f, 8.0215f}},
    // t = 2.305 on 9 degrees of freedom, p = 0.0467: inside 0.05.
    {"t of 2.3 on 9 degrees", {0, 1, 2, 3, 4}, {2.16f, 3.16f, 4.16f, 5.16f, 6.16f, 7.16f}},
    // Quantities far from 0 with a spread of a few units.
    {"large offset", {1000001, 1000002, 1000004, 1000003, 1000005, 1000002},
     {1000004, 1000006, 1000005, 1000007, 1000004, 1000008}},
};

// Where a decision differs from SciPy's by design of the table-based tests.
// SciPy always has a p value; the tables have none (-1) where no statistic
// can reach the level at that size, and none beyond their sizes, and the
// tests then say "undetermined" where SciPy says "not significant".
struct ByDesign {
  const char* name;
  int test;    // 0 t, 1 U, 2 T
  int levels;  // bit k: significance kind k
  R ours;
  R scipy;
};

constexpr int kAll = 0xF;
const ByDesign kByDesign[] = {
    // Both deviations 0: the t statistic is undefined; SciPy divides by 0 and
    // reports p = 0.
    {"constant groups", 0, kAll, kUnd, kSig},
    // No U for 3 and 3 values below 0.10, for 2 and 2, for samples of one,
    // for 4 and 4 below 0.05; beyond 20 values no table.
    {"identical triples", 1, 0xE, kUnd, kNot},
    {"constant groups", 1, kAll, kUnd, kNot},
    {"single values", 1, kAll, kUnd, kNot},
    {"ties across groups", 1, 0xC, kUnd, kNot},
    {"too many for the U table", 1, kAll, kUnd, kSig},
    // No T for fewer than 5 differences, nor for 6 below 0.05.
    {"constant groups", 2, kAll, kUnd, kNot},
    {"single values", 2, kAll, kUnd, kNot},
    {"ties across groups", 2, kAll, kUnd, kNot},
    {"heavy ties", 2, 0xC, kUnd, kNot},
    {"just past the 0.01 quantile", 1, kAll, kUnd, kNot},
    {"just past the 0.01 quantile", 2, kAll, kUnd, kNot},
    {"large offset", 2, 0xC, kUnd, kNot},
};

R scipy_decision(double p, float level, bool strict) {
  if (std::isnan(p)) return kUnd;
  return (strict ? p < level : p <= level * (1 + 1e-9)) ? kSig : kNot;
}

}  // namespace

TEST(TwoSampleTests, DecisionsAgreeWithScipy) {
  std::ostringstream json;
  json.precision(9);
  json << "{\"cases\":[";
  for (size_t c = 0; c < std::size(kCases); ++c) {
    json << (c ? "," : "") << "{\"a\":[";
    for (size_t i = 0; i < kCases[c].a.size(); ++i) json << (i ? "," : "") << kCases[c].a[i];
    json << "],\"b\":[";
    for (size_t i = 0; i < kCases[c].b.size(); ++i) json << (i ? "," : "") << kCases[c].b[i];
    json << "]}";
  }
  json << "]}";
  std::vector<double> p;
  ORACLE_OR_SKIP("two_sample", json.str(), p);
  ASSERT_EQ(p.size(), 3 * std::size(kCases));
  const float levels[4] = {0.1f, 0.05f, 0.02f, 0.01f};
  int used = 0, listed = 0;
  for (const ByDesign& d : kByDesign) listed += __builtin_popcount(d.levels);
  for (int kind = 0; kind < 4; ++kind) {
    const CtStudentTable t(kind, 50);
    const CMannWhitneyTable u(kind, 20);
    const CWilcoxonTable w(kind, 25);
    for (size_t c = 0; c < std::size(kCases); ++c) {
      const SampleCase& sc = kCases[c];
      const auto pair = pair_of(sc.a, sc.b);
      const R ours[3] = {pair.mTTest(t), pair.mMannWhitneyTest(u), pair.mWilcoxonTest(w)};
      for (int test = 0; test < 3; ++test) {
        const R theirs = scipy_decision(p[3 * c + test], levels[kind], test == 0);
        const ByDesign* known = nullptr;
        for (const ByDesign& d : kByDesign)
          if (std::string(d.name) == sc.name && d.test == test && (d.levels >> kind & 1))
            known = &d;
        const char* tests[3] = {"t", "Mann-Whitney", "Wilcoxon"};
        if (known) {
          ++used;
          EXPECT_EQ(ours[test], known->ours)
              << sc.name << ", " << tests[test] << " at " << levels[kind];
          EXPECT_EQ(theirs, known->scipy)
              << sc.name << ", " << tests[test] << " at " << levels[kind];
        } else {
          EXPECT_EQ(ours[test], theirs) << sc.name << ", " << tests[test] << " at " << levels[kind]
                                        << ": ours " << name_of(ours[test]) << ", SciPy "
                                        << name_of(theirs) << " with p = " << p[3 * c + test];
        }
      }
    }
  }
  EXPECT_EQ(used, listed) << "every listed difference still occurs";
}

// A missing value decides nothing in the unpaired tests: SciPy's default
// (nan_policy "propagate") gives p = nan for both, and the t-test and the
// Mann-Whitney test say "undetermined" instead of "not significant" or a
// rank from a sort that a NaN leaves without order.
TEST(TwoSampleTests, AValueThatIsNoNumberIsUndetermined) {
  const float nan = std::nanf("");
  const CtStudentTable t(1, 50);
  const CMannWhitneyTable u(1, 20);
  const std::vector<std::pair<std::vector<float>, std::vector<float>>> cases = {
      {{1, 2, nan, 4, 5}, {10, 11, 12, 13, 14}},
      {{1, 2, 3, 4, 5}, {nan, 11, 12, 13, 14}},
      {{nan, nan, nan, nan}, {1, 2, 3, 4}},
  };
  for (const auto& [a, b] : cases) {
    const auto pair = pair_of(a, b);
    EXPECT_EQ(pair.mTTest(t), kUnd);
    EXPECT_EQ(pair.mMannWhitneyTest(u), kUnd);
    EXPECT_TRUE(std::isnan(pair.mMannWhitneyU()));
  }
}

// A pair with a value that is not a number has no difference: it is left
// out, as SciPy's nan_policy "omit" and R's paired tests leave it out,
// instead of ranking anywhere as a negative difference.
TEST(TwoSampleTests, WilcoxonLeavesOutIncompletePairs) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<float> a, b;
    int dropped;
  } cases[] = {
      {"one missing, the rest rising", {5.1f, 6.3f, 7.2f, 4.4f, 8.8f, 6.1f, 7.7f, 5.9f},
       {4.0f, nan, 5.0f, 2.5f, 5.9f, 5.7f, 3.2f, 4.8f}, 1},
      {"missing on both sides",
       {10.2f, nan, 11.5f, 9.1f, 12.4f, 10.0f, 9.7f, 11.1f, 10.8f, 12.9f},
       {9.0f, 10.1f, 12.3f, 8.5f, nan, 10.75f, 8.1f, 9.15f, 10.4f, 9.6f}, 2},
      {"both missing in one pair", {3.2f, 4.1f, nan, 5.3f, 2.9f, 4.4f, 3.8f},
       {2.1f, 4.6f, nan, 3.05f, 2.25f, 2.8f, 3.3f}, 1},
  };
  std::ostringstream json;
  json.precision(9);
  json << "{\"cases\":[";
  for (size_t c = 0; c < std::size(cases); ++c) {
    for (int side = 0; side < 2; ++side) {
      const std::vector<float>& v = side ? cases[c].b : cases[c].a;
      json << (side ? "],\"b\":[" : c ? ",{\"a\":[" : "{\"a\":[");
      for (size_t i = 0; i < v.size(); ++i)
        json << (i ? "," : "") << (std::isnan(v[i]) ? std::string("null") : std::to_string(v[i]));
    }
    json << "]}";
  }
  json << "]}";
  std::vector<double> scipy;
  ORACLE_OR_SKIP("wilcoxon_omit", json.str(), scipy);
  ASSERT_EQ(scipy.size(), 2 * std::size(cases));
  const float levels[4] = {0.1f, 0.05f, 0.02f, 0.01f};
  for (size_t c = 0; c < std::size(cases); ++c) {
    const auto pair = pair_of(cases[c].a, cases[c].b);
    int k = 0, dropped = -1;
    EXPECT_EQ(pair.mWilcoxonT(&k, &dropped), scipy[2 * c]) << cases[c].name;
    EXPECT_EQ(dropped, cases[c].dropped) << cases[c].name;
    EXPECT_EQ(k, static_cast<int>(cases[c].a.size()) - cases[c].dropped) << cases[c].name;
    for (int kind = 0; kind < 4; ++kind) {
      const CWilcoxonTable table(kind, 25);
      int reported = -1;
      const R ours = pair.mWilcoxonTest(table, &reported);
      EXPECT_EQ(reported, cases[c].dropped) << cases[c].name;
      // Too few differences for the level: the table has no critical value.
      const R expected = table.mCriticalValue(k) == -1
                             ? kUnd
                             : scipy_decision(scipy[2 * c + 1], levels[kind], false);
      EXPECT_EQ(ours, expected) << cases[c].name << " at " << levels[kind]
                                << ", SciPy p = " << scipy[2 * c + 1];
    }
  }
  // Three complete pairs of five are too few.
  int dropped = 0;
  EXPECT_EQ(pair_of({1, 2, nan, 4, nan}, {0, 0, 0, 1, 2}).mWilcoxonTest(CWilcoxonTable(1, 25),
                                                                        &dropped),
            kUnd);
  EXPECT_EQ(dropped, 2);
}
