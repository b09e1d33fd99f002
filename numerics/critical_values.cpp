#include "numerics/critical_values.h"

#include <cmath>
#include <cstddef>
#include <sstream>

namespace {

#include "numerics/mann_whitney_data.inc"

// Two-tailed critical T (the largest significant T) for 1 to 25 non-zero
// differences at 0.10, 0.05, 0.02, 0.01; -1 where no T is significant.
const int16_t kWilcoxonT[25][4] = {
    {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {0, -1, -1, -1},
    {2, 0, -1, -1},   {3, 2, 0, -1},    {5, 3, 1, 0},     {8, 5, 3, 1},     {10, 8, 5, 3},
    {13, 10, 7, 5},   {17, 13, 9, 7},   {21, 17, 12, 9},  {25, 21, 15, 12}, {30, 25, 19, 15},
    {35, 29, 23, 19}, {41, 34, 27, 23}, {47, 40, 32, 27}, {53, 46, 37, 32}, {60, 52, 43, 37},
    {67, 58, 49, 42}, {75, 65, 55, 48}, {83, 73, 62, 54}, {91, 81, 69, 61}, {100, 89, 76, 68},
};

int checked_kind(int kind) {
  if (kind < 0 || kind > 3) throw CStatEnums::eUndetermined;
  return kind;
}

int student_rows(int d) {
  if (d <= 0) throw CStatEnums::eUndetermined;
  return d;
}

int mann_whitney_size(int size) {
  if (size != 20) throw CStatEnums::eUndetermined;
  return size;
}

int wilcoxon_rows(int n) {
  if (n < 6 || n > 25) throw CStatEnums::eUndetermined;
  return n;
}

}  // namespace

template <class T>
CTable<T>::CTable(int rows, int columns) {
  // Negative sizes are refused too: they could only come from a caller's bug.
  if ((rows <= 1 && columns <= 1) || rows < 0 || columns < 0) throw eUndetermined;
  m_rows = rows;
  m_columns = columns;
  m_cells.assign(rows, std::vector<T>(columns, T(0)));
  m_columnLabels.assign(columns, std::string());
  m_rowLabels.assign(rows, std::string());
}

template <class T>
T CTable<T>::mGetValue(int row, int column) const {
  if (row < 1 || row > m_rows || column < 1 || column > m_columns) throw eUndetermined;
  return m_cells[row - 1][column - 1];
}

template <class T>
std::string CTable<T>::mGetColumnLabel(int index) const {
  return index >= 1 && std::size_t(index) <= m_columnLabels.size() ? m_columnLabels[index - 1] : std::string();
}

template <class T>
std::string CTable<T>::mGetRowLabel(int index) const {
  return index >= 1 && std::size_t(index) <= m_rowLabels.size() ? m_rowLabels[index - 1] : std::string();
}

template <class T>
void CTable<T>::mSetValue(int row, int column, T value) {
  if (row < 1 || row > m_rows || column < 1 || column > m_columns) throw eUndetermined;
  m_cells[row - 1][column - 1] = value;
}

template <class T>
void CTable<T>::mSetColumnLabel(int index, const std::string& text) {
  if (index < 1 || index > m_columns) throw eUndetermined;
  m_columnLabels[index - 1] = text;
}

template <class T>
void CTable<T>::mSetColumnLabels(const std::vector<std::string>& texts) {
  m_columnLabels = texts;
}

template class CTable<float>;
template class CTable<int>;

float stat_significance_of_kind(int kind) {
  static const float kLevels[4] = {0.1f, 0.05f, 0.02f, 0.01f};
  return kLevels[checked_kind(kind)];
}

template <class T>
CStatisticalTable<T>::CStatisticalTable(int kind, int rows, int columns)
    : CTable<T>(rows, columns), m_significance(stat_significance_of_kind(kind)) {}

template <class T>
std::string CStatisticalTable<T>::mSignificanceLine() const {
  std::ostringstream line;
  line << "Siginficance = " << m_significance;
  return line.str();
}

template class CStatisticalTable<float>;
template class CStatisticalTable<int>;

CtStudentTable::CtStudentTable(int kind, int d)
    : CTable<float>(student_rows(d), 2), CStatisticalTable<float>(kind, d, 2), m_degrees(d) {
  for (int r = 1; r <= d; ++r) {
    t_critical_value(m_significance, r, false);
    mSetValue(r, 1, static_cast<float>(r));
    mSetValue(r, 2, t_critical_value(m_significance, r, true));
  }
  mSetTitle("Student t Statistic");
  mSetColumnLabels({"Degrees of Freedom", "Critical Value"});
  mSetSubtitle(mSignificanceLine());
}

float CtStudentTable::mCriticalValue(int degrees) const {
  if (degrees < 1 || degrees > m_rows || m_columns < 2) throw eUndetermined;
  return mGetValue(degrees, 2);
}

CMannWhitneyTable::CMannWhitneyTable(int kind, int size)
    : CTable<int>(mann_whitney_size(size), size),
      CStatisticalTable<int>(kind, size, size),
      m_size(size) {
  const int level = checked_kind(kind);
  std::vector<std::string> labels;
  for (int i = 1; i <= 20; ++i) labels.push_back(std::to_string(i));
  for (int n = 1; n <= 20; ++n)
    for (int m = 1; m <= 20; ++m) mSetValue(n, m, kMannWhitneyU[level][n - 1][m - 1]);
  m_rowLabels = labels;
  mSetColumnLabels(labels);
  mSetTitle("Mann-Whitney U Statistic");
  mSetSubtitle(mSignificanceLine());
  mSetHeaderLabel("Sample sizes N by M");
}

CWilcoxonTable::CWilcoxonTable(int kind, int n)
    : CTable<int>(wilcoxon_rows(n), 2), CStatisticalTable<int>(kind, n, 2), m_size(n) {
  const int level = checked_kind(kind);
  for (int k = 1; k <= n; ++k) {
    mSetValue(k, 1, k);
    mSetValue(k, 2, kWilcoxonT[k - 1][level]);
  }
  mSetColumnLabels({"Sample Size", "T values"});
  mSetTitle("Wilconxon  T Statistic");
  mSetSubtitle(mSignificanceLine());
  mSetHeaderLabel(" ");
}

int CWilcoxonTable::mCriticalValue(int differences) const {
  if (differences < 1 || differences > m_rows || m_columns < 2) throw eUndetermined;
  return mGetValue(differences, 2);
}

float log_gamma(float x) {
  static const double kCoefficients[6] = {76.18009172947146,    -86.50532032941678,
                                          24.01409824083091,    -1.231739572450155,
                                          0.001208650973866179, -5.395239384953e-06};
  double y = x;
  double tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  double ser = 1.000000000190015;
  for (double c : kCoefficients) ser += c / ++y;
  return static_cast<float>(-tmp + std::log(2.5066282746310007 * ser / x));
}

float incomplete_beta_fraction(float a, float b, float x) {
  const float kFpMin = 1e-30f, kEps = 3e-7f;
  const float qab = a + b, qap = a + 1.0f, qam = a - 1.0f;
  float c = 1.0f;
  float d = 1.0f - qab * x / qap;
  if (std::fabs(d) < kFpMin) d = kFpMin;
  d = 1.0f / d;
  float h = d;
  for (int m = 1; m <= 1000; ++m) {
    const float fm = static_cast<float>(m), m2 = 2.0f * fm;
    float aa = fm * (b - fm) * x / ((qam + m2) * (a + m2));
    d = 1.0f + aa * d;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    c = 1.0f + aa / c;
    if (std::fabs(c) < kFpMin) c = kFpMin;
    d = 1.0f / d;
    h *= d * c;
    aa = -(a + fm) * (qab + fm) * x / ((a + m2) * (qap + m2));
    d = 1.0f + aa * d;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    c = 1.0f + aa / c;
    if (std::fabs(c) < kFpMin) c = kFpMin;
    d = 1.0f / d;
    const float del = d * c;
    h *= del;
    if (std::fabs(del - 1.0f) < kEps) return h;
  }
  throw CStatEnums::eUndetermined;
}

float incomplete_beta(float a, float b, float x) {
  if (x < 0.0f || x > 1.0f) throw CStatEnums::eUndetermined;
  float bt = 0.0f;
  if (x != 0.0f && x != 1.0f)
    bt = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) +
                  b * std::log(1.0f - x));
  if (x < (a + 1.0f) / (a + b + 2.0f)) return bt * incomplete_beta_fraction(a, b, x) / a;
  return 1.0f - bt * incomplete_beta_fraction(b, a, 1.0f - x) / b;
}

namespace {

float g_tLow = 1.0f;
float g_tHigh = 700.0f;

float two_tailed_probability(float t, int degrees) {
  const float nu = static_cast<float>(degrees);
  return incomplete_beta(nu / 2.0f, 0.5f, nu / (nu + t * t));
}

}  // namespace

float t_critical_value(float significance, int degrees, bool flag) {
  if (!flag) {
    g_tLow = 1.0f;
    g_tHigh = 700.0f;
    return 0.0f;
  }
  // The bracket stops shrinking once it reaches float resolution, where the
  // two probabilities agree, so the loop ends; the cap only guards against a
  // probability that is not monotonic through rounding.
  for (int step = 0; step < 1000; ++step) {
    const float mid = (g_tLow + g_tHigh) / 2.0f;
    if (std::fabs(two_tailed_probability(g_tHigh, degrees) -
                  two_tailed_probability(g_tLow, degrees)) < 0.0001f)
      return mid;
    const float p = two_tailed_probability(mid, degrees);
    if (p < significance)
      g_tHigh = mid;
    else if (p > significance)
      g_tLow = mid;
    else
      return mid;
  }
  return (g_tLow + g_tHigh) / 2.0f;
}
