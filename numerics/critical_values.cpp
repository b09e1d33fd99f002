/*
 * Builds tables of critical values that are filled once, in their constructors. Student t values
 * are computed through Boost, while the Mann-Whitney and Wilcoxon values are copied from constant
 * arrays. A constructor checks its size in the initialiser list, before the shared table base
 * allocates the grid, and then fills cells, labels and captions. Rows and columns count from 1
 * outside and from 0 in the storage, and refusals leave as a thrown eUndetermined.
 */
#include "numerics/critical_values.h"

#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstddef>
#include <exception>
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

// Needed because the table base accepts 0 rows by 2 columns; it refuses only when both sizes are 1
// or less, or one is negative.
int student_rows(int d) {
  if (d <= 0) throw CStatEnums::eUndetermined;
  return d;
}

// The fill loops and the constant array are fixed at 20 by 20, so another size would not match
// them.
int mann_whitney_size(int size) {
  if (size != 20) throw CStatEnums::eUndetermined;
  return size;
}

// The upper bound is the number of rows in kWilcoxonT.
int wilcoxon_rows(int n) {
  if (n < 6 || n > 25) throw CStatEnums::eUndetermined;
  return n;
}

}  // namespace

// A single row or column is allowed, so 1 x 5 passes and 1 x 1 does not. Cells start at zero and
// labels empty.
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

// Checked against the label list itself, not the column count, because mSetColumnLabels replaces
// the list whole. An index outside gives an empty text where the cell access would throw.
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

// The member definitions are in this source file, so these instantiations are what other sources
// link to; another element type needs its own line here.
template class CTable<float>;
template class CTable<int>;

namespace {
// Kept in double because the t quantile is computed from them. The float form is for storage and
// display.
constexpr double kSignificanceLevels[4] = {0.1, 0.05, 0.02, 0.01};
}  // namespace

float stat_significance_of_kind(int kind) { return static_cast<float>(kSignificanceLevels[checked_kind(kind)]); }

double stat_significance_level(int kind) { return kSignificanceLevels[checked_kind(kind)]; }

// The CTable initialiser here takes effect only when this class is the complete object. As CTable
// is a virtual base, a derived table has to size it in its own initialiser list.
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

// The values are kept twice: rounded to float in the cells and in full precision in m_exact, which
// mCriticalValue reads. Kind 1 with 10 degrees of freedom gives about 2.228.
CtStudentTable::CtStudentTable(int kind, int d)
    : CTable<float>(student_rows(d), 2), CStatisticalTable<float>(kind, d, 2), m_degrees(d) {
  m_exact.reserve(std::size_t(d));
  for (int r = 1; r <= d; ++r) {
    m_exact.push_back(t_critical_value(stat_significance_level(kind), r));
    mSetValue(r, 1, static_cast<float>(r));
    mSetValue(r, 2, static_cast<float>(m_exact.back()));
  }
  mSetTitle("Student t Statistic");
  mSetColumnLabels({"Degrees of Freedom", "Critical Value"});
  mSetSubtitle(mSignificanceLine());
}

double CtStudentTable::mCriticalValue(int degrees) const {
  if (degrees < 1 || degrees > m_rows || std::size_t(degrees) > m_exact.size()) throw eUndetermined;
  return m_exact[std::size_t(degrees) - 1];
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
  // Assigned directly because the table has a setter for column labels but none for row labels.
  // Both directions carry the same texts, 1 to 20.
  m_rowLabels = labels;
  mSetColumnLabels(labels);
  mSetTitle("Mann-Whitney U Statistic");
  mSetSubtitle(mSignificanceLine());
  mSetHeaderLabel("Sample sizes N by M");
}

CWilcoxonTable::CWilcoxonTable(int kind, int n)
    : CTable<int>(wilcoxon_rows(n), 2), CStatisticalTable<int>(kind, n, 2), m_size(n) {
  const int level = checked_kind(kind);
  // Row k holds the critical value for k differences, with -1 copied as it stands. Kind 1 gives 8
  // for 10 differences; kind 3 gives -1 for 6.
  for (int k = 1; k <= n; ++k) {
    mSetValue(k, 1, k);
    mSetValue(k, 2, kWilcoxonT[k - 1][level]);
  }
  mSetColumnLabels({"Sample Size", "T values"});
  mSetTitle("Wilconxon  T Statistic");
  mSetSubtitle(mSignificanceLine());
  mSetHeaderLabel(" ");
}

// Accepts differences only up to the size the table was built with. A result of -1 means that no T
// is significant, which works in a plain comparison because a rank sum cannot be negative.
int CWilcoxonTable::mCriticalValue(int differences) const {
  if (differences < 1 || differences > m_rows || m_columns < 2) throw eUndetermined;
  return mGetValue(differences, 2);
}

double t_critical_value(double significance, int degrees) {
  // The negated comparisons also refuse a NaN, which would pass tests written as <= 0 or >= 1.
  if (degrees < 1 || !(significance > 0.0) || !(significance < 1.0)) throw CStatEnums::eUndetermined;
  try {
    // Asking for the upper tail through the complement avoids forming 1 - significance / 2, which
    // loses digits for small levels. A significance of 0.05 leaves 0.025 in that tail.
    const boost::math::students_t_distribution<double> t(degrees);
    // Two-tailed: half the significance in the upper tail.
    return boost::math::quantile(boost::math::complement(t, significance / 2.0));
  } catch (const std::exception&) {
    // Boost reports numeric failures as standard exceptions; callers see the same thrown value as
    // for refused arguments.
    throw CStatEnums::eUndetermined;
  }
}
