#include "analysis/principal_component_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"

namespace {

using Rows = std::vector<std::vector<double>>;  // variables x samples

// Spots of lognormal sizes driven by three response patterns over the
// gels, with 5 % lognormal noise.
Rows seeded_table(unsigned variables, unsigned samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  constexpr unsigned kPatterns = 3;
  Rows patterns(kPatterns, std::vector<double>(samples));
  for (auto& p : patterns)
    for (double& x : p) x = normal(rng);
  Rows t(variables, std::vector<double>(samples));
  for (auto& row : t) {
    const double size = std::exp(7.0 + normal(rng));
    double weights[kPatterns];
    for (double& w : weights) w = 0.3 * normal(rng);
    for (unsigned s = 0; s < samples; ++s) {
      double e = 0.05 * normal(rng);
      for (unsigned f = 0; f < kPatterns; ++f) e += weights[f] * patterns[f][s];
      row[s] = size * std::exp(e);
    }
  }
  return t;
}

std::unique_ptr<CPrincipalComponentAnalysis> model_of(const Rows& t, unsigned groupA, int mode, int scaling,
                                                      unsigned components) {
  const unsigned samples = unsigned(t[0].size());
  auto model = std::make_unique<CPrincipalComponentAnalysis>(groupA, samples - groupA, unsigned(t.size()));
  model->mSetValidationMode(mode);
  model->mSetScaling(scaling);
  model->mSetComponentCount(components);
  for (unsigned v = 0; v < t.size(); ++v) {
    for (unsigned s = 0; s < samples; ++s) model->mSetValue(v, s, t[v][s]);
    model->mSetVariableId(v, int(100 + v));
  }
  model->mCompute();
  return model;
}

std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

std::vector<double> column_of(const Rows& t, unsigned s) {
  std::vector<double> c;
  for (const auto& row : t) c.push_back(row[s]);
  return c;
}

// scikit-learn's PCA and numpy's SVD of the same centred and autoscaled
// table: the variance per component, the unit sample scores and the
// squared cosines agree once each component's largest loading is positive.
TEST(PrincipalComponentAnalysis, SingleFitEqualsScikitLearnAndNumpy) {
  constexpr unsigned kSpots = 3000, kGels = 20;
  const Rows t = seeded_table(kSpots, kGels, 2031);
  auto model = model_of(t, kGels / 2, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleAutoscale,
                        kGels);
  // The filter drops the few spots that hardly vary.
  const unsigned p = unsigned(model->mGetVariableCount());
  ASSERT_GT(p, kSpots * 9 / 10);
  std::ostringstream input;
  input.precision(17);
  input << kGels << ' ' << p;
  for (unsigned s = 0; s < kGels; ++s)
    for (unsigned j = 0; j < p; ++j) input << ' ' << model->mGetValue(j, s);
  std::string output, why;
  const auto status =
      pyrun::run(pyrun::source_file("analysis/tests/pca_sklearn.py"), "fit", input.str(), &output, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(output);
  std::vector<std::vector<double>> reference;
  for (std::string line; std::getline(lines, line);) reference.push_back(numbers_of(line));
  ASSERT_EQ(reference.size(), 6u);
  const auto &percent = reference[0], &variance = reference[1], &scores = reference[2], &cosines = reference[3],
             &numpySingular = reference[4], &numpyScores = reference[5];
  ASSERT_EQ(percent.size(), kGels);
  ASSERT_EQ(scores.size(), kGels * kGels);
  ASSERT_EQ(cosines.size(), size_t(kGels) * p);

  // Centring leaves one component fewer than gels.
  constexpr unsigned kRank = kGels - 1;
  const std::vector<double>& s = model->mGetSingularValues();
  ASSERT_EQ(s.size(), kGels);
  EXPECT_EQ(s[kRank], 0.0);
  std::vector<double> ours(kGels), loadings(p);
  for (unsigned a = 0; a < kGels; ++a) {
    SCOPED_TRACE(a);
    const double x = model->mGetComponentScores(a, ours);
    EXPECT_NEAR(x, percent[a], 1e-9);
    if (a == kRank) {
      for (double v : ours) EXPECT_EQ(v, 0.0);
      continue;
    }
    EXPECT_NEAR(s[a] * s[a] / (kGels - 1), variance[a], 1e-9 * variance[0]);
    EXPECT_NEAR(s[a], numpySingular[a], 1e-9 * numpySingular[0]);
    for (unsigned k = 0; k < kGels; ++k) {
      EXPECT_NEAR(ours[k], scores[k * kGels + a], 1e-9) << k;
      EXPECT_NEAR(ours[k], numpyScores[k * kGels + a], 1e-9) << k;
    }
    ASSERT_EQ(model->mGetComponentLoadings(a, loadings), 1);
    for (unsigned j = 0; j < p; ++j) ASSERT_NEAR(loadings[j], cosines[size_t(a) * p + j], 1e-9) << j;
    // The sign rule as the model applies it.
    const CDoubleMatrix& u = model->mGetLoadingMatrix();
    double largest = 0.0;
    for (unsigned j = 0; j < p; ++j)
      if (std::fabs(u[int(j)][a]) > std::fabs(largest)) largest = u[int(j)][a];
    EXPECT_GT(largest, 0.0);
  }
}

// A table of three spots over four gels whose centred singular values are
// 3, 2 and 1: the percents and the best dimension follow from them alone.
TEST(PrincipalComponentAnalysis, SingularValuesThreeTwoOne) {
  const Rows t = {{11.5, 8.5, 11.5, 8.5}, {11, 11, 9, 9}, {10.5, 9.5, 9.5, 10.5}};
  auto model = model_of(t, 4, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleCentre, 4);
  const std::vector<double>& s = model->mGetSingularValues();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_NEAR(s[0], 3.0, 1e-12);
  EXPECT_NEAR(s[1], 2.0, 1e-12);
  EXPECT_NEAR(s[2], 1.0, 1e-12);
  const std::vector<double>& x = model->mGetXVariance();
  ASSERT_EQ(x.size(), 4u);
  EXPECT_NEAR(x[0], 64.29, 0.005);
  EXPECT_NEAR(x[1], 28.57, 0.005);
  EXPECT_NEAR(x[2], 7.14, 0.005);
  EXPECT_EQ(x[3], 0.0);
  EXPECT_EQ(model->mGetBestDimension(false), 1);
}

TEST(PrincipalComponentAnalysis, BestDimension) {
  struct Case {
    std::vector<double> percent;
    unsigned samples;
    int best;
  };
  const Case cases[] = {
      {{64.29, 28.57, 7.14}, 3, 1},
      {{25, 25, 25, 25}, 4, 3},
      {{60, 40}, 2, 2},  // 60 itself does not exceed the threshold
      {{0, 0, 0, 0, 0}, 5, 3},
      {{0, 0}, 2, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CPrincipalComponentAnalysis::mBestDimensionOf(c.percent, c.samples), c.best);
}

// With fewer spots than gels, or after centring, components beyond those
// that carry variance are 0 throughout, never infinite or NaN.
TEST(PrincipalComponentAnalysis, ComponentsBeyondTheRankAreZero) {
  struct Case {
    unsigned spots, gels, rank;
  };
  const Case cases[] = {{2, 6, 2}, {30, 5, 4}, {5, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spots);
    const Rows t = seeded_table(c.spots, c.gels, 7 + c.spots);
    auto model = model_of(t, c.gels, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleAutoscale,
                          c.gels);
    ASSERT_EQ(model->mGetVariableCount(), int(c.spots));
    std::vector<double> scores(c.gels), loadings(c.spots);
    double total = 0.0;
    for (unsigned a = 0; a < c.gels; ++a) {
      total += model->mGetComponentScores(a, scores);
      ASSERT_EQ(model->mGetComponentLoadings(a, loadings), 1);
      for (double v : scores) {
        ASSERT_TRUE(std::isfinite(v));
        if (a >= c.rank) {
          EXPECT_EQ(v, 0.0);
        }
      }
      for (double v : loadings) {
        ASSERT_TRUE(std::isfinite(v));
        if (a >= c.rank) {
          EXPECT_EQ(v, 0.0);
        }
      }
    }
    EXPECT_NEAR(total, 100.0, 1e-9);
    for (unsigned s = 0; s < c.gels; ++s) EXPECT_EQ(model->mPredict(column_of(t, s)), -1.0);
  }
}

// The nearest sample is sought in one score space: every gel of the fit is
// its own nearest sample, and left out it falls among its own group.
TEST(PrincipalComponentAnalysis, NearestClassValue) {
  Rows t = seeded_table(60, 12, 5);
  for (auto& row : t)
    for (unsigned s = 6; s < 12; ++s) row[s] *= 3.0;
  auto fit = model_of(t, 6, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleAutoscale, 3);
  for (unsigned s = 0; s < 12; ++s) EXPECT_EQ(fit->mPredict(column_of(t, s)), s < 6 ? -1.0 : 1.0) << s;
  EXPECT_EQ(fit->mPredict(std::vector<double>(59, 1.0)), 0.0);
  EXPECT_EQ(fit->mGetValidPercent(), 0.0) << "a single fit makes no predictions";
  for (unsigned v = 0; v < 60; ++v) EXPECT_EQ(fit->mGetVariableImportance(v, 0, true), 0.0);

  // Gels along one response whose groups alternate: compared in two score
  // spaces (x . U x s against unit V) every gel would find the gel at the
  // end of its side instead of itself.
  const double position[] = {-3, -1, 2, -2, 1, 3};  // A A A B B B
  Rows line(10, std::vector<double>(6));
  for (unsigned j = 0; j < 10; ++j)
    for (unsigned k = 0; k < 6; ++k) line[j][k] = 100.0 + 10.0 * (j + 1) * position[k];
  auto alternating =
      model_of(line, 3, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleAutoscale, 3);
  ASSERT_EQ(alternating->mGetVariableCount(), 10);
  for (unsigned k = 0; k < 6; ++k)
    EXPECT_EQ(alternating->mPredict(column_of(line, k)), k < 3 ? -1.0 : 1.0) << k;

  auto validated = model_of(t, 6, CMultivariateStatistics::kCrossValidateLeaveOneOut,
                            CMultivariateStatistics::kScaleAutoscale, 3);
  EXPECT_EQ(validated->mGetValidPercent(), 100.0);
  // All gels in one group, as the clustering builds the model.
  auto oneGroup = model_of(t, 12, CMultivariateStatistics::kCrossValidateLeaveOneOut,
                           CMultivariateStatistics::kScaleAutoscale, 3);
  for (double p : oneGroup->mGetPredictions()) EXPECT_EQ(p, -1.0);
  EXPECT_EQ(oneGroup->mGetValidPercent(), 100.0);
}

// After a single fit every t statistic is 0: the ranking file lists 0 for
// every spot; the score file has one line per gel, its group letter first.
TEST(PrincipalComponentAnalysis, ReportFilesOfASingleFit) {
  const Rows t = seeded_table(8, 6, 11);
  auto model = model_of(t, 3, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleAutoscale, 2);
  TempDir dir("pca");
  model->mSetOutputFolder(dir.root());
  std::string error;
  ASSERT_TRUE(model->mWriteReport(&error)) << error;
  std::istringstream ranking(read_file_text(dir.path(CPrincipalComponentAnalysis::kRankingFileName)));
  int lines = 0;
  for (std::string line; std::getline(ranking, line); ++lines) EXPECT_EQ(line.substr(line.find('\t')), "\t0") << line;
  EXPECT_EQ(lines, 8);
  std::istringstream scores(read_file_text(dir.path(CPrincipalComponentAnalysis::kScoreFileName)));
  std::vector<std::string> rows;
  for (std::string line; std::getline(scores, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0][0], 'A');
  EXPECT_EQ(rows[5][0], 'B');
}

// A value that is not finite leaves the model without results rather than
// with NaN scores.
void refill(CPrincipalComponentAnalysis& model, const Rows& t) {
  for (unsigned v = 0; v < t.size(); ++v)
    for (unsigned s = 0; s < t[v].size(); ++s) model.mSetValue(v, s, t[v][s]);
}

void expect_same_matrix(const CDoubleMatrix& a, const CDoubleMatrix& b) {
  ASSERT_EQ(a.mRows(), b.mRows());
  ASSERT_EQ(a.mColumns(), b.mColumns());
  for (int j = 0; j < a.mRows(); ++j)
    for (int k = 0; k < a.mColumns(); ++k) ASSERT_EQ(a[j][k], b[j][k]) << j << ", " << k;
}

// A refit writes over the blocks of the fit before: whatever that fit left
// (more components, more retained spots, a held copy of its loadings), the
// refit equals a fresh model's fit of the same values, and a refit that
// fails leaves no result.
TEST(PrincipalComponentAnalysis, ARefitEqualsAFreshFit) {
  constexpr unsigned kSpots = 30, kGels = 6;
  // Two response patterns only: rank 2 where the seeded table has 5.
  const auto low_rank = [](unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> p1(kGels), p2(kGels);
    for (unsigned s = 0; s < kGels; ++s) p1[s] = unit(rng), p2[s] = unit(rng);
    Rows t(kSpots, std::vector<double>(kGels));
    for (auto& row : t) {
      const double a = unit(rng), b = unit(rng);
      for (unsigned s = 0; s < kGels; ++s) row[s] = 200.0 + 80.0 * (a * p1[s] + b * p2[s]);
    }
    return t;
  };
  const Rows lowRank = low_rank(11), otherLowRank = low_rank(12);
  // One spot flat, left out by the filter: fewer spots are retained.
  Rows flat = seeded_table(kSpots, kGels, 5);
  flat[3].assign(kGels, 40.0);
  Rows broken = seeded_table(kSpots, kGels, 6);
  broken[7][1] = std::numeric_limits<double>::infinity();

  auto model = model_of(seeded_table(kSpots, kGels, 4), kGels, CMultivariateStatistics::kSingleFit,
                        CMultivariateStatistics::kScaleAutoscale, kGels);
  for (const Rows* t : std::initializer_list<const Rows*>{&lowRank, &flat, &lowRank, &otherLowRank}) {
    // A copy of the loadings held outside keeps its values.
    const CDoubleMatrix held = model->mGetLoadingMatrix();
    const double heldValue = held[0][0];
    refill(*model, *t);
    model->mCompute();
    EXPECT_EQ(held[0][0], heldValue);
    auto fresh = model_of(*t, kGels, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleAutoscale,
                          kGels);
    ASSERT_EQ(model->mGetVariableCount(), fresh->mGetVariableCount());
    EXPECT_EQ(model->mGetSingularValues(), fresh->mGetSingularValues());
    EXPECT_EQ(model->mGetXVariance(), fresh->mGetXVariance());
    expect_same_matrix(model->mGetLoadingMatrix(), fresh->mGetLoadingMatrix());
    expect_same_matrix(model->mGetScoreMatrix(), fresh->mGetScoreMatrix());
    for (unsigned j = 0; j < unsigned(model->mGetVariableCount()); ++j)
      for (unsigned s = 0; s < kGels; ++s) ASSERT_EQ(model->mGetValue(j, s), fresh->mGetValue(j, s));
  }
  EXPECT_EQ(model->mGetSingularValues()[2], 0.0);

  refill(*model, broken);
  model->mCompute();
  EXPECT_TRUE(model->mGetSingularValues().empty());
  EXPECT_TRUE(model->mGetScoreMatrix().mIsEmpty());
}

TEST(PrincipalComponentAnalysis, NonFiniteValueGivesNoResult) {
  Rows t = seeded_table(10, 6, 3);
  t[4][2] = std::numeric_limits<double>::quiet_NaN();
  auto model = model_of(t, 6, CMultivariateStatistics::kSingleFit, CMultivariateStatistics::kScaleAutoscale, 6);
  std::vector<double> scores(6, 7.0);
  EXPECT_EQ(model->mGetComponentScores(0, scores), 0.0);
  EXPECT_EQ(scores[0], 7.0);
  EXPECT_TRUE(model->mGetSingularValues().empty());
}

}  // namespace
