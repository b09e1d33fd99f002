// The spot quantity table: the quantities of one master spot as a spot
// quantity source read them. One row per gel-level experiment, one column
// per operand, in every (row, column) a list of cells and one background
// cell; besides, the spot's position and numbers on the master and the keys
// (row maximum, trend, ratios) by which graph pages and reports sort whole
// lists of tables.
//
// The table answers every index outside what it holds with an empty cell,
// "0", "Unknown" or "<unknown>", so readers need not check sizes first.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quantities/spot_quantity_operand.h"

class MatchSet;
class SpotQuanSource;

// Averaging modes (the graph configurations' codes).
enum : int32_t { SQ_AVERAGE_NONE = 0, SQ_AVERAGE_OPERANDS = 1 };
// Saturated and unmatched methods: the value counts as any other
// (estimate), it is left out of averages (flag), or it is left out and a
// single cell shows the method's code instead.
enum : int32_t { SQ_METHOD_ESTIMATE = 0, SQ_METHOD_FLAG = 1, SQ_METHOD_FLAG_CODE = 2 };
constexpr float kSqDefaultSaturatedCode = -3.0f;
constexpr float kSqDefaultUnmatchedCode = -1.0f;
// The colour index of a column that is not there.
constexpr int kSqNoColumnColorIndex = 201;

class SpotQuanCell : public virtual SpotQuanTypes {
 public:
  // Coefficient of variation in percent from the sums of n values; unbiased
  // 1 divides by n - 1, 0 by n; any other value, or a mean not above 0,
  // gives 0.
  void mSetCv(double sum, double sumOfSquares, int n, double mean, int unbiased);
  // The value becomes the experiment's normalised background value of the
  // member (memberSpot < 0) or its normalised quantity of that spot, with
  // the multichannel factors.
  void mNormalize(MatchSet* experiment, int member, int memberSpot);

  // The cell as text. A single cell (no values averaged into it) that is
  // saturated shows saturatedText ("-3.0" when blank) under method 2; one
  // that is unmatched shows nothing under method 1 and unmatchedText
  // ("-1.0" when blank) under method 2. Everything else prints scale times
  // the value (or the raw value) with "%.0f" when rounded, else the format
  // ("%.1f" when blank). A format that is not one floating-point conversion
  // is not used: "%.1f" stands in for it.
  std::string mFormat(int round, int saturatedMethod, int unmatchedMethod, const std::string& saturatedText,
                      const std::string& unmatchedText, const std::string& format, bool useRaw, float scale) const;
  // The same with a source's rounding, methods and codes.
  std::string mFormatForSource(const SpotQuanSource& source, const std::string& format, bool useRaw,
                               float scale) const;
  std::string mFormatValueForSource(const SpotQuanSource& source, const std::string& format, float scale) const {
    return mFormatForSource(source, format, false, scale);
  }
  std::string mFormatRawForSource(const SpotQuanSource& source, const std::string& format, float scale) const {
    return mFormatForSource(source, format, true, scale);
  }

  float m_value = 0;  // normalised and rounded as the source was set
  float m_raw = 0;    // before normalisation and rounding
  float m_cv = 0;
  int32_t m_valueCount = 0;  // values averaged into the cell; 0 for a per-gel cell
  float m_ratio = 0;
  std::string m_text;
  int64_t m_gelSpotsId = 0;
  bool m_saturated = false;
  bool m_unmatched = false;
};

class SpotQuanTable : public virtual SpotQuanTypes {
 public:
  using CellList = std::vector<SpotQuanCell>;

  SpotQuanTable() = default;
  SpotQuanTable(const SpotQuanTable&) = delete;
  SpotQuanTable& operator=(const SpotQuanTable&) = delete;

  // Frees the cells and rows; the table can be sized again.
  void mClear();
  // Sizes the table once; a sized table stays as it is.
  void mAllocate(int rows, int columns);
  // Appends a row of the experiment's spot (with an empty maximum cell);
  // its index.
  int mAddRow(MatchSet* experiment, int spot);
  void mSetOperands(const std::vector<SpotQuanOperand>& list) { m_operands = list; }
  // The spot's position and numbers on the experiment's master gel (0 each
  // when the index is not a spot of the master).
  void mSetSpot(MatchSet* experiment, int spot);

  int mGetRowCount() const { return int(m_rows.size()); }
  int mGetOperandCount() const { return int(m_operands.size()); }
  int mGetCellCount(int row, int column) const;
  // Copies; an empty cell (or list) outside.
  SpotQuanCell mGetCell(int row, int column, int item) const;
  CellList mGetCellList(int row, int column) const;
  SpotQuanCell mGetBackgroundCell(int row, int column) const;
  SpotQuanCell mGetRowMaxCell(int row) const;
  // The operand's display name, "<unknown>" outside.
  std::string mOperandName(int column) const;

  // The row's greatest cell (in averaging mode 1 by the top of its
  // variation bar), the first on ties; an empty cell when none is above 0.
  void mComputeRowMax(int row);
  // The slope of the least-squares line through the row's included cells,
  // each a point (its position among them, value / the row maximum or 1);
  // 0 with fewer than two. Kept as the table's trend and returned.
  float mComputeTrend(int row);
  // Every cell's ratio to the cell at the same place of the reference
  // column (0 where that is missing or not above 0, or the cell is flagged;
  // an unmatched cell that the unmatched method leaves out and that
  // averages no value is missing on either side).
  void mComputeRatios(int row, int referenceColumn);

  // Row texts: "Unknown" outside the filled rows.
  std::string mExperimentText(int row) const;
  std::string mSspText(int row) const;
  std::string mDsnText(int row) const;
  std::string mQuanUnitsText(int row) const;
  std::string mNormUnitsText(int row) const;
  // Cell texts: "0" outside.
  std::string mValueText(int row, int column, int item) const;
  // The first non-empty list of the column (in row order) formatted like
  // mValueText with the texts given.
  std::string mColumnText(int column, const std::string& saturatedText, const std::string& unmatchedText) const;
  std::string mCountText(int row, int column, int item) const;
  std::string mCvText(int row, int column, int item) const;
  std::string mTrendText(int row) const;
  std::string mRatioText(int row, int column, int item) const;
  // The display palette colour nearest to the operand's colour.
  int mOperandColorIndex(int column) const;

  // Where the source writes.
  CellList* mCellList(int row, int column);
  SpotQuanCell* mBackgroundCell(int row, int column);

  struct Row {
    MatchSet* experiment = nullptr;
    int spot = -1;
    SpotQuanCell maxCell;
  };

  MatchSet* m_experiment = nullptr;
  std::vector<SpotQuanOperand> m_operands;
  int32_t m_avgMode = SQ_AVERAGE_NONE;
  int32_t m_round = 0;
  int32_t m_saturMethod = SQ_METHOD_FLAG;
  int32_t m_unmatMethod = SQ_METHOD_FLAG;
  int32_t m_unbiasedSD = 1;
  float m_saturCode = kSqDefaultSaturatedCode;
  float m_unmatCode = kSqDefaultUnmatchedCode;
  int32_t m_allocRows = 0, m_allocColumns = 0;
  std::vector<CellList> m_cells;          // m_allocRows x m_allocColumns, row by row
  std::vector<SpotQuanCell> m_background;  // the same shape
  std::vector<Row> m_rows;
  int32_t m_masterSpot = -1;
  float m_x = 0, m_y = 0;
  int32_t m_ssp = 0, m_dsn = 0;
  float m_trend = 0;
  float m_maxKey = 0, m_ratioKey = 0;  // set by the list's sorts
  bool m_ratiosDone = false;

 private:
  bool mInside(int row, int column) const;
  const CellList* mList(int row, int column) const;
  const SpotQuanCell* mCellAt(int row, int column, int item) const;
  // Whether the methods leave a single cell's value out.
  bool mIsFlagged(const SpotQuanCell& cell) const;
  // Whether the cell holds only a background value for an unmatched spot
  // that the unmatched method leaves out.
  bool mIsMissing(const SpotQuanCell& cell) const;
  std::string mCellText(const SpotQuanCell& cell, const std::string& saturatedText,
                        const std::string& unmatchedText) const;
};

// The tables of many spots, one each, owned by the list.
class SpotQuanTableList {
 public:
  SpotQuanTableList() = default;
  SpotQuanTableList(const SpotQuanTableList&) = delete;
  SpotQuanTableList& operator=(const SpotQuanTableList&) = delete;
  ~SpotQuanTableList() = default;

  void mClear() { m_tables.clear(); }
  SpotQuanTable* mAppend(std::unique_ptr<SpotQuanTable> table);
  int mSize() const { return int(m_tables.size()); }
  // Null outside.
  SpotQuanTable* mAt(int index) const;

  bool mContainsSpot(int spot) const;
  // Each sort keeps the order of equal keys. A key that is not a number
  // goes after every other, either way.
  void mSortByDsn(bool descending);
  void mSortBySsp(bool descending);
  void mSortByTrend(int row, bool descending);
  void mSortByMax(int row, bool descending);
  void mSortByRatio(int row, int column, int item, bool descending);
  // The value text of the greatest cell above 0 of (row, column) over every
  // table, the first on ties; "999999.99" when none.
  std::string mMaxValueText(int row, int column) const;

 private:
  std::vector<std::unique_ptr<SpotQuanTable>> m_tables;
};

// The orders of the list's sorts, for the graph pages' own.
bool spot_quan_table_before_by_dsn(const SpotQuanTable& a, const SpotQuanTable& b, bool descending);
bool spot_quan_table_before_by_ssp(const SpotQuanTable& a, const SpotQuanTable& b, bool descending);
