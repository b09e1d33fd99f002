/*
 * Checks the tables of critical values for Student's t, Mann-Whitney U and Wilcoxon T, from
 * refused sizes and kinds to texts, cells and copies. A kind from 0 to 3 selects the significance
 * level in all three tables, so the comparisons loop over the kinds and read the matching level
 * from one shared array. Those comparisons send their inputs as JSON to a SciPy oracle and walk
 * its flat array of doubles in the same order as the request. Checks that need no oracle stand
 * before the oracle call, so they run even where it skips the rest.
 */
#include "numerics/critical_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "numerics/tests/scipy_oracle.h"

namespace {

// Indexed by table kind: kind 0 is the 0.1 level and kind 3 the 0.01 level.
const double kLevels[4] = {0.1, 0.05, 0.02, 0.01};

// True only when the action throws eUndetermined. Another EResult or a normal return gives false,
// and an exception of another type leaves the helper and fails the test. The action's return value
// is dropped.
template <class Action>
bool refused(Action action) {
  try {
    action();
  } catch (CStatEnums::EResult result) {
    return result == CStatEnums::eUndetermined;
  }
  return false;
}

}  // namespace

TEST(CriticalTables, OnlyTablesOfAtMostOneCellAreRefused) {
  // The cell counts here are 1, 0 and -12; the 1 by 2 table below, with two cells, is the smallest
  // one accepted.
  EXPECT_TRUE(refused([] { CTable<int>(1, 1); }));
  EXPECT_TRUE(refused([] { CTable<int>(0, 1); }));
  EXPECT_TRUE(refused([] { CTable<int>(-3, 4); }));
  CTable<float> table(1, 2);
  EXPECT_EQ(table.mGetValue(1, 2), 0.0f);
  EXPECT_TRUE(refused([&] { table.mGetValue(0, 1); }));
  EXPECT_TRUE(refused([&] { table.mGetValue(1, 3); }));
  EXPECT_TRUE(refused([&] { table.mGetValue(2, 1); }));
  // Labels are set by 1-based column but returned as a 0-based vector, so column 2 is element 1.
  table.mSetColumnLabel(2, "second");
  EXPECT_EQ(table.mColumnLabels()[1], "second");
  EXPECT_TRUE(refused([&] { table.mSetColumnLabel(3, "x"); }));
}

TEST(CriticalTables, RefusedSizesAndKinds) {
  EXPECT_TRUE(refused([] { CtStudentTable(1, 0); }));
  // Sizes on both sides of 20 are refused. The last check pairs the valid size 20 with kind -1, so
  // there it is the kind that is refused; likewise 10 lies between the accepted Wilcoxon sizes 6
  // and 25.
  EXPECT_TRUE(refused([] { CMannWhitneyTable(1, 21); }));
  EXPECT_TRUE(refused([] { CMannWhitneyTable(1, 19); }));
  EXPECT_TRUE(refused([] { CWilcoxonTable(1, 5); }));
  EXPECT_TRUE(refused([] { CWilcoxonTable(1, 26); }));
  EXPECT_TRUE(refused([] { CWilcoxonTable(4, 10); }));
  EXPECT_TRUE(refused([] { CMannWhitneyTable(-1, 20); }));
}

TEST(CriticalTables, TextsAndLabels) {
  // Texts are compared character by character, so the spelling here and the double space in the
  // Wilcoxon title below are part of what is expected.
  const char* lines[4] = {"Siginficance = 0.1", "Siginficance = 0.05", "Siginficance = 0.02",
                          "Siginficance = 0.01"};
  for (int kind = 0; kind < 4; ++kind) {
    CtStudentTable t(kind, 3);
    CMannWhitneyTable u(kind, 20);
    CWilcoxonTable w(kind, 6);
    EXPECT_EQ(t.mSubtitle(), lines[kind]);
    EXPECT_EQ(u.mSubtitle(), lines[kind]);
    EXPECT_EQ(w.mSubtitle(), lines[kind]);
  }
  CtStudentTable t(1, 3);
  EXPECT_EQ(t.mTitle(), "Student t Statistic");
  EXPECT_EQ(t.mColumnLabels(), (std::vector<std::string>{"Degrees of Freedom", "Critical Value"}));
  EXPECT_EQ(t.mHeaderLabel(), "");
  CMannWhitneyTable u(1, 20);
  EXPECT_EQ(u.mTitle(), "Mann-Whitney U Statistic");
  EXPECT_EQ(u.mHeaderLabel(), "Sample sizes N by M");
  EXPECT_EQ(u.mRowLabels().front(), "1");
  EXPECT_EQ(u.mColumnLabels().back(), "20");
  CWilcoxonTable w(1, 25);
  EXPECT_EQ(w.mTitle(), "Wilconxon  T Statistic");
  EXPECT_EQ(w.mHeaderLabel(), " ");
  EXPECT_EQ(w.mColumnLabels(), (std::vector<std::string>{"Sample Size", "T values"}));
  // The reports hold a copy.
  CWilcoxonTable copy(w);
  EXPECT_EQ(copy.mGetValue(25, 2), 89);
  EXPECT_EQ(copy.mTitle(), w.mTitle());
  EXPECT_EQ(copy.mSignificance(), 0.05f);
}

TEST(CriticalTables, StudentTableAgreesWithScipy) {
  const int rows = 50;
  std::ostringstream json;
  // 17 significant digits carry a double through text unchanged. The default of 6 would round the
  // values far beyond the 1e-12 tolerance used below.
  json.precision(17);
  json << "{\"rows\":[";
  std::vector<CtStudentTable> tables;
  for (int kind = 0; kind < 4; ++kind) {
    tables.emplace_back(kind, rows);
    const CtStudentTable& table = tables.back();
    // Restarts for each kind above any first-row value, because the values fall only within one
    // level.
    double previous = 1e9;
    for (int r = 1; r <= rows; ++r) {
      EXPECT_EQ(table.mGetValue(r, 1), static_cast<float>(r));
      EXPECT_LT(table.mCriticalValue(r), previous) << "falling with the degrees of freedom";
      previous = table.mCriticalValue(r);
      // The printed cell is the exact value to single precision.
      EXPECT_EQ(table.mGetValue(r, 2), static_cast<float>(table.mCriticalValue(r)));
      json << (kind || r > 1 ? "," : "") << '[' << kLevels[kind] << ',' << r << ',' << table.mCriticalValue(r)
           << ']';
    }
  }
  json << "]}";
  EXPECT_TRUE(refused([&] { tables[0].mCriticalValue(51); }));
  EXPECT_TRUE(refused([&] { tables[0].mCriticalValue(0); }));
  std::vector<double> scipy;
  ORACLE_OR_SKIP("t_table", json.str(), scipy);
  // The oracle returns two numbers per request, the quantile and the probability of our value: 4
  // kinds times 50 rows times 2 is 400.
  ASSERT_EQ(scipy.size(), 4u * rows * 2);
  for (int kind = 0; kind < 4; ++kind)
    for (int r = 1; r <= rows; ++r) {
      // Kind 1 at 2 degrees of freedom gives 2 * (50 + 1) = 102, so its quantile is at 102 and its
      // probability at 103.
      const size_t at = 2 * (kind * rows + r - 1);
      const double exact = scipy[at], pOfTable = scipy[at + 1];
      // SciPy's t.ppf: 9.9248 at 2 degrees and 0.01, where a bisection that
      // stopped at a probability step of 1e-4 said 9.938. The ppf of this
      // SciPy is itself a few parts in 1e9 off (2.1318467813 at 4 degrees
      // and 0.10, against 2.1318467863 from mpmath and Boost), so the close
      // check is the probability of our value by t.sf.
      EXPECT_NEAR(tables[kind].mCriticalValue(r) / exact, 1.0, 1e-8) << "df " << r << " level " << kLevels[kind];
      EXPECT_NEAR(pOfTable / kLevels[kind], 1.0, 1e-12) << "df " << r << " level " << kLevels[kind];
    }
}

TEST(CriticalTables, TheQuantileRefusesWhatHasNone) {
  EXPECT_TRUE(refused([] { t_critical_value(0.05, 0); }));
  EXPECT_TRUE(refused([] { t_critical_value(0.0, 5); }));
  EXPECT_TRUE(refused([] { t_critical_value(1.0, 5); }));
  // NaN compares false with everything, so a range test that only looks for values too low or too
  // high would let it through.
  EXPECT_TRUE(refused([] { t_critical_value(std::nan(""), 5); }));
  // Far out the quantile is the normal one's.
  EXPECT_NEAR(t_critical_value(0.05, 1000000), 1.959966, 1e-5);
}

namespace {

// Cells where the table differs from SciPy's exact critical value on
// purpose: the published tables give no value for a sample of one, although
// at 0.10 a single value below (or above) all 19 or 20 of the other group has
// an exact two-tailed p of exactly 0.10 (19) or 0.095 (20).
struct KnownDifference {
  // level is the kind index, not the probability, and -1 in table means that no critical value
  // exists.
  int level, n, m, table, exact;
};
const KnownDifference kMannWhitneyDifferences[] = {
    {0, 1, 19, -1, 0}, {0, 1, 20, -1, 0}, {0, 19, 1, -1, 0}, {0, 20, 1, -1, 0}};

}  // namespace

TEST(CriticalTables, MannWhitneyTableAgreesWithExactScipyValues) {
  std::vector<CMannWhitneyTable> tables;
  for (int kind = 0; kind < 4; ++kind) tables.emplace_back(kind, 20);
  for (int kind = 0; kind < 4; ++kind)
    for (int n = 1; n <= 20; ++n)
      for (int m = 1; m <= 20; ++m)
        ASSERT_EQ(tables[kind].mGetValue(n, m), tables[kind].mGetValue(m, n)) << n << " " << m;
  // Rows 2 and 20 as published.
  EXPECT_EQ(tables[1].mGetValue(2, 8), 0);
  // -1 differs from a critical value of 0. For sizes 2 and 7 even U = 0 has a two-tailed p of
  // 2/36, about 0.056, which is above 0.05; for 2 and 8 it is 2/45, about 0.044, so 0 is critical.
  EXPECT_EQ(tables[1].mGetValue(2, 7), -1);
  EXPECT_EQ(tables[0].mGetValue(20, 20), 138);
  EXPECT_EQ(tables[3].mGetValue(20, 2), 0);
  EXPECT_EQ(tables[2].mGetValue(2, 19), 1);

  // Only pairs with n <= m are sent, 20 * 21 / 2 = 210 of them; the symmetry check above covers
  // the mirrored cells.
  std::string sizes;
  for (int n = 1; n <= 20; ++n)
    for (int m = n; m <= 20; ++m)
      sizes +=
          (sizes.empty() ? "" : ",") + ("[" + std::to_string(n) + "," + std::to_string(m) + "]");
  std::vector<double> exact;
  ORACLE_OR_SKIP("mann_whitney_table", "{\"sizes\":[" + sizes + "]}", exact);
  ASSERT_EQ(exact.size(), 4u * 210);
  // Advances by four per pair, one value for each kind, so these loops must visit the pairs in the
  // order in which sizes was built.
  size_t at = 0;
  int differences = 0;
  for (int n = 1; n <= 20; ++n)
    for (int m = n; m <= 20; ++m, at += 4)
      for (int kind = 0; kind < 4; ++kind) {
        const int table = tables[kind].mGetValue(n, m);
        const int scipy = static_cast<int>(exact[at + kind]);
        bool known = false;
        // Both values must match the listed ones, so a change in either the table or SciPy at such
        // a cell still reaches the comparison below.
        for (const KnownDifference& d : kMannWhitneyDifferences)
          known |= d.level == kind && d.n == n && d.m == m && d.table == table && d.exact == scipy;
        if (known) {
          ++differences;
          continue;
        }
        EXPECT_EQ(table, scipy) << "sizes " << n << " and " << m << " at " << kLevels[kind];
      }
  // Four cells are listed, but those with n = 19 and 20 against m = 1 are never visited here.
  EXPECT_EQ(differences, 2) << "the listed cells with n <= m";
}

TEST(CriticalTables, WilcoxonTableAgreesWithExactScipyValues) {
  std::vector<CWilcoxonTable> tables;
  for (int kind = 0; kind < 4; ++kind) tables.emplace_back(kind, 25);
  // With 8 differences T = 0 has a two-tailed p of 2/256, about 0.008, within the 0.01 level; with
  // 7 it is 2/128, about 0.016, so there is no critical value.
  EXPECT_EQ(tables[3].mCriticalValue(8), 0);
  EXPECT_EQ(tables[3].mCriticalValue(7), -1);
  EXPECT_TRUE(refused([&] { tables[0].mCriticalValue(26); }));
  EXPECT_TRUE(refused([&] { tables[0].mCriticalValue(0); }));
  std::string sizes;
  for (int k = 1; k <= 25; ++k) sizes += (k > 1 ? "," : "") + std::to_string(k);
  std::vector<double> exact;
  ORACLE_OR_SKIP("wilcoxon_table", "{\"sizes\":[" + sizes + "]}", exact);
  ASSERT_EQ(exact.size(), 4u * 25);
  for (int k = 1; k <= 25; ++k)
    for (int kind = 0; kind < 4; ++kind) {
      EXPECT_EQ(tables[kind].mGetValue(k, 1), k);
      // Grouped by sample size with the four kinds inside, unlike the t results, which are grouped
      // by kind: size 25 at kind 3 is element 99.
      EXPECT_EQ(tables[kind].mCriticalValue(k), static_cast<int>(exact[4 * (k - 1) + kind]))
          << k << " differences at " << kLevels[kind];
    }
}

// What a printed table reads: cells by 1-based row and column, the labels,
// the title, the caption (the level) and the corner label; a copy keeps them
// all and is its own.
TEST(CriticalTables, APrintedTableReadsItsCellsLabelsAndTextsAndItsCopyIsItsOwn) {
  CTable<int> wide(1, 5);
  EXPECT_EQ(wide.mGetCell(1, 5), 0);
  CMannWhitneyTable u(3, 20);
  struct Cell {
    int row, column;
    bool inside;
  };
  // Each bound is crossed by one while the other index stays valid, and both extreme corners are
  // read.
  const Cell cells[] = {{0, 1, false}, {21, 1, false}, {1, 0, false}, {1, 21, false}, {1, 1, true}, {20, 20, true}};
  for (const Cell& c : cells)
    EXPECT_EQ(refused([&] { u.mGetCell(c.row, c.column); }), !c.inside) << c.row << ", " << c.column;
  EXPECT_EQ(u.mGetCell(4, 4), -1);
  EXPECT_EQ(u.mGetCell(11, 15), 33);
  EXPECT_EQ(u.mGetCell(11, 16), 36);
  EXPECT_EQ(u.mGetCell(11, 20), 48);
  EXPECT_EQ(u.mGetCell(20, 11), 48);
  EXPECT_EQ(u.mGetRowLabel(7), "7");
  EXPECT_EQ(u.mGetColumnLabel(20), "20");
  // A column label past the end reads as an empty string, whereas a cell past the end is refused.
  EXPECT_EQ(u.mGetColumnLabel(21), "");
  EXPECT_EQ(u.mGetCaption(), "Siginficance = 0.01");
  EXPECT_EQ(u.mGetCornerLabel(), "Sample sizes N by M");

  CWilcoxonTable w(0, 25);
  // The copy is a plain CTable<int> made from the derived table. Every text is then changed on the
  // copy and read back from the source, which would show any shared storage.
  CTable<int> copy(w);
  copy.mSetTitle("changed");
  copy.mSetCaption("changed caption");
  copy.mSetCornerLabel("corner");
  copy.mSetColumnLabel(2, "T");
  EXPECT_EQ(w.mGetTitle(), "Wilconxon  T Statistic");
  EXPECT_EQ(w.mGetCaption(), "Siginficance = 0.1");
  EXPECT_EQ(w.mGetCornerLabel(), " ");
  EXPECT_EQ(w.mGetColumnLabel(2), "T values");
  EXPECT_EQ(copy.mGetCell(25, 2), 100);
  EXPECT_EQ(copy.mGetCaption(), "changed caption");
  EXPECT_EQ(copy.mGetCornerLabel(), "corner");
}
