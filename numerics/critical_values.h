// Critical-value tables of the two-sample tests: a labelled table of numbers,
// its statistical form with a significance level, and the Student t, Mann-
// Whitney U and Wilcoxon signed-rank T tables.
//
// Every refusal throws the EResult value eUndetermined (by value); the tests
// turn any exception into that result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CStatEnums {
 public:
  enum EResult { eSignificant = 0, eNotSignificant = 1, eUndetermined = 2 };
};

template <class T>
class CTable : public virtual CStatEnums {
 public:
  // Refuses a table whose rows and columns are both 1 or less.
  CTable(int rows, int columns);
  CTable(const CTable& other) = default;
  CTable& operator=(const CTable& other) = default;
  virtual ~CTable() = default;

  // Rows and columns count from 1.
  T mGetValue(int row, int column) const;
  T mGetCell(int row, int column) const { return mGetValue(row, column); }
  // Copies of the labels, counted from 1; an empty text outside the table.
  std::string mGetColumnLabel(int index) const;
  std::string mGetRowLabel(int index) const;
  // The title heads a printed table, the caption (the significance level of
  // the critical-value tables) closes it, the corner label stands above the
  // row labels.
  std::string mGetTitle() const { return m_title; }
  std::string mGetCaption() const { return m_subtitle; }
  std::string mGetCornerLabel() const { return m_headerLabel; }

  void mSetTitle(const std::string& text) { m_title = text; }
  void mSetSubtitle(const std::string& text) { m_subtitle = text; }
  void mSetHeaderLabel(const std::string& text) { m_headerLabel = text; }
  void mSetCaption(const std::string& text) { m_subtitle = text; }
  void mSetCornerLabel(const std::string& text) { m_headerLabel = text; }
  void mSetColumnLabel(int index, const std::string& text);
  void mSetColumnLabels(const std::vector<std::string>& texts);

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  const std::vector<std::string>& mColumnLabels() const { return m_columnLabels; }
  const std::vector<std::string>& mRowLabels() const { return m_rowLabels; }
  const std::string& mTitle() const { return m_title; }
  const std::string& mSubtitle() const { return m_subtitle; }
  const std::string& mHeaderLabel() const { return m_headerLabel; }

 protected:
  void mSetValue(int row, int column, T value);

  int32_t m_rows = 0;
  int32_t m_columns = 0;
  std::vector<std::vector<T>> m_cells;
  std::vector<std::string> m_columnLabels;
  std::vector<std::string> m_rowLabels;
  std::string m_title;
  std::string m_subtitle;
  std::string m_headerLabel;
};

// The two-tailed significance of a significance kind 0 to 3: 0.1, 0.05, 0.02,
// 0.01; other kinds are refused.
float stat_significance_of_kind(int kind);
// The same level as a double, for the exact quantiles.
double stat_significance_level(int kind);

template <class T>
class CStatisticalTable : public virtual CTable<T> {
 public:
  CStatisticalTable(int kind, int rows, int columns);
  float mSignificance() const { return m_significance; }

 protected:
  // "Siginficance = " and the level as a stream writes a float.
  std::string mSignificanceLine() const;

  float m_significance = 0;
};

class CtStudentTable : public virtual CStatisticalTable<float> {
 public:
  // d rows of (degrees of freedom, critical t); d = 0 is refused. The cells
  // hold the critical values as printed; the decisions take them exact.
  CtStudentTable(int kind, int d);
  ~CtStudentTable() override = default;
  // The exact two-tailed critical t of the table's level.
  double mCriticalValue(int degrees) const;
  int mDegrees() const { return m_degrees; }

 private:
  int32_t m_degrees = 0;
  std::vector<double> m_exact;
};

class CMannWhitneyTable : public virtual CStatisticalTable<int> {
 public:
  // size must be 20; the critical U of samples of n and m values is cell (n, m).
  CMannWhitneyTable(int kind, int size);
  ~CMannWhitneyTable() override = default;
  int mSize() const { return m_size; }

 private:
  int32_t m_size = 0;
};

class CWilcoxonTable : public virtual CStatisticalTable<int> {
 public:
  // 6 <= n <= 25 rows of (number of differences, critical T).
  CWilcoxonTable(int kind, int n);
  ~CWilcoxonTable() override = default;
  int mCriticalValue(int differences) const;
  int mSize() const { return m_size; }

 private:
  int32_t m_size = 0;
};

// The two-tailed critical t: the quantile of Student's t with the degrees of
// freedom above which lies half the significance (Boost.Math, in double
// precision). Degrees below 1 and a significance outside (0, 1) are refused.
double t_critical_value(double significance, int degrees);
