/*
 * Decides whether two groups of values differ, by a pooled t-test, a Mann-Whitney test or a
 * Wilcoxon signed-rank test. The pair copies both samples, its statistic methods reduce them to
 * one number, and its test methods compare that number with a critical value from a table.
 * Failures travel as a thrown eUndetermined, which the test methods catch and return as their
 * result. A large t is significant, whereas the rank statistics are significant when small.
 */
#include "numerics/two_sample_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>

CStatisticalSample::CStatisticalSample(const std::vector<float>& values)
    : m_values(values), m_count(static_cast<int32_t>(values.size())) {}

double CStatisticalSample::mMean() const {
  if (m_count == 0) throw eUndetermined;
  double sum = 0.0;
  for (float v : m_values) sum += v;
  return sum / m_count;
}

// Works in one pass from the sum and the sum of squares. For 1, 2, 3 these are 6 and 14, so the
// variance is (14 - 3 * 4) / 2 = 1.
double CStatisticalSample::mStandardDeviation() const {
  if (m_count < 2) throw eUndetermined;
  double sum = 0.0, squares = 0.0;
  for (float v : m_values) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const double mean = sum / m_count;
  double variance = (squares - m_count * mean * mean) / (m_count - 1);
  // Rounding can leave nearly equal values with a tiny negative variance, whose root would not be
  // a number.
  if (variance < 0.0) variance = 0.0;
  return std::sqrt(variance);
}

namespace {

// Complete pairs the signed-rank test needs.
const int kWilcoxonFewestPairs = 4;

const CStatisticalSample& non_empty(const CStatisticalSample& sample) {
  if (sample.mCount() == 0) throw CStatEnums::eUndetermined;
  return sample;
}

// The records are sorted by key; other rides along, as the group tag 1 or 2 for Mann-Whitney and
// as the signed difference for Wilcoxon.
struct RankRecord {
  double key;
  double other;
  double rank;
};

// Sorts by key and gives every run of equal keys the mean of its ranks.
void assign_ranks(std::vector<RankRecord>& records) {
  std::sort(records.begin(), records.end(),
            [](const RankRecord& l, const RankRecord& r) { return l.key < r.key; });
  const size_t n = records.size();
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j + 1 < n && records[j + 1].key == records[i].key) ++j;
    // Ranks count from 1. With keys 3, 5, 5, 8 the run at indexes 1 and 2 gets (2 + 3) / 2 = 2.5
    // for both, and 8 gets rank 4.
    const double rank = (static_cast<double>(i + 1) + static_cast<double>(j + 1)) / 2.0;
    for (size_t k = i; k <= j; ++k) records[k].rank = rank;
    i = j + 1;
  }
}

}  // namespace

CReplicateStatisticalSamplePair::CReplicateStatisticalSamplePair(const CStatisticalSample& a,
                                                                 const CStatisticalSample& b)
    : m_a(non_empty(a)),
      m_countA(a.mCount()),
      m_b(non_empty(b)),
      m_countB(b.mCount()),
      m_total(a.mCount() + b.mCount()) {}

double CReplicateStatisticalSamplePair::mStandardError() const {
  const double sa = m_a.mStandardDeviation();
  const double sb = m_b.mStandardDeviation();
  // Two samples without spread would give a standard error of 0, which mTStatistic would report as
  // t = 0 however far apart the means are.
  if (sa == 0.0 && sb == 0.0) throw eUndetermined;
  const double pooled = ((m_countA - 1) * sa * sa + (m_countB - 1) * sb * sb) / (m_total - 2);
  return std::sqrt(pooled) * std::sqrt(1.0 / m_countA + 1.0 / m_countB);
}

double CReplicateStatisticalSamplePair::mTStatistic() const {
  const double se = mStandardError();
  if (se == 0.0) return 0.0;
  return std::fabs(m_a.mMean() - m_b.mMean()) / se;
}

CStatEnums::EResult CReplicateStatisticalSamplePair::mTTest(const CtStudentTable& table) const {
  try {
    const double t = mTStatistic();
    // A missing value makes t no number: nothing can be decided from it.
    if (std::isnan(t)) return eUndetermined;
    const int degrees = m_total - 2;
    if (table.mRows() < degrees) return eUndetermined;
    return table.mCriticalValue(degrees) < t ? eSignificant : eNotSignificant;
  } catch (...) {
    return eUndetermined;
  }
}

bool CReplicateStatisticalSamplePair::mHoldsNaN() const {
  auto nan = [](float v) { return std::isnan(v); };
  return std::any_of(m_a.mValues().begin(), m_a.mValues().end(), nan) ||
         std::any_of(m_b.mValues().begin(), m_b.mValues().end(), nan);
}

double CReplicateStatisticalSamplePair::mMannWhitneyU() const {
  // Not a number has no rank: no order, and the sort would have none either.
  if (mHoldsNaN()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<RankRecord> records;
  records.reserve(m_total);
  for (float v : m_a.mValues()) records.push_back({v, 1.0, 0.0});
  for (float v : m_b.mValues()) records.push_back({v, 2.0, 0.0});
  assign_ranks(records);
  double ra = 0.0, rb = 0.0;
  for (const RankRecord& r : records) (r.other == 1.0 ? ra : rb) += r.rank;
  const double na = m_countA, nb = m_countB;
  // For A = {1, 2} and B = {3, 4} the rank sums are 3 and 7, so ua = 4 + 3 - 3 = 4 and ub = 4 + 3
  // - 7 = 0. U is the smaller, here 0 because the groups do not overlap.
  const double ua = na * nb + na * (na + 1) / 2 - ra;
  const double ub = na * nb + nb * (nb + 1) / 2 - rb;
  return std::min(ua, ub);
}

CStatEnums::EResult CReplicateStatisticalSamplePair::mMannWhitneyTest(
    const CMannWhitneyTable& table) const {
  try {
    const int critical = table.mGetValue(m_countA, m_countB);
    // The NaN check is needed because comparing a NaN U with the critical value is false and would
    // pass for eNotSignificant.
    if (critical == -1 || mHoldsNaN()) return eUndetermined;
    return mMannWhitneyU() <= critical ? eSignificant : eNotSignificant;
  } catch (...) {
    return eUndetermined;
  }
}

// Pairs values by index up to the shorter sample. Differences of 0 are left out without counting
// as dropped: 5, 3, 7, 4 against 3, 4, 7, 1 gives 2, -1, 0, 3, hence rank sums of 5 (plus) and 1
// (minus), T = 1 and three differences.
double CReplicateStatisticalSamplePair::mWilcoxonT(int* differences, int* droppedPairs) const {
  std::vector<RankRecord> records;
  int dropped = 0;
  for (int i = 0; i < m_countA && i < m_countB; ++i) {
    const double d = static_cast<double>(m_a.mValues()[i]) - m_b.mValues()[i];
    // Not a number would rank anywhere and count as a negative difference.
    if (std::isnan(d))
      ++dropped;
    else if (d != 0.0)
      records.push_back({std::fabs(d), d, 0.0});
  }
  assign_ranks(records);
  double plus = 0.0, minus = 0.0;
  for (const RankRecord& r : records) (r.other > 0 ? plus : minus) += r.rank;
  if (differences) *differences = static_cast<int>(records.size());
  if (droppedPairs) *droppedPairs = dropped;
  return std::min(plus, minus);
}

CStatEnums::EResult CReplicateStatisticalSamplePair::mWilcoxonTest(const CWilcoxonTable& table,
                                                                   int* droppedPairs) const {
  if (droppedPairs) *droppedPairs = 0;
  try {
    if (m_countA != m_countB) return eUndetermined;
    int k = 0, dropped = 0;
    const double t = mWilcoxonT(&k, &dropped);
    if (droppedPairs) *droppedPairs = dropped;
    // Pairs with equal values still count as complete here, while the table row below is chosen by
    // k, the non-zero differences.
    if (m_countA - dropped < kWilcoxonFewestPairs) return eUndetermined;
    if (k == 0 || k > table.mRows() || table.mColumns() < 2) return eUndetermined;
    const int critical = table.mCriticalValue(k);
    if (critical == -1) return eUndetermined;
    return t <= critical ? eSignificant : eNotSignificant;
  } catch (...) {
    return eUndetermined;
  }
}

bool stat_ttest_sizes_ok(int a, int b) { return a > 1 && b > 1; }
bool stat_mannwhitney_sizes_ok(int a, int b) { return a >= 4 && a <= 20 && b >= 4 && b <= 20; }
// Judges the group sizes alone and asks for more than mWilcoxonTest, which runs from four complete
// pairs.
bool stat_wilcoxon_sizes_ok(int a, int b) { return a == b && b >= 6 && b <= 25; }
bool stat_pls_sizes_ok(int a, int b) { return a >= 2 && b >= 2; }
