// The spot quantity source: the road by which a tool reads the quantities
// of one master spot across the gels of an experiment. A source holds an
// ordered list of operands and the settings that say whether quantities
// are normalised, averaged per operand and rounded, and how saturated and
// unmatched spots count; it fills a spot quantity table for one master
// spot at a time: one row per gel-level experiment, one column per operand,
// in every (row, column) one cell per member gel (per-gel mode) or one
// averaged cell, and a background cell from the members' smallest detected
// spot quantities.
//
// The table answers every index outside what it holds with an empty cell,
// so readers need not check sizes first.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quantities/spot_quantity_operand.h"

class MatchSet;
class SpotQuanConfig;

// Averaging modes (the graph configurations' codes).
enum : int32_t { SQ_AVERAGE_NONE = 0, SQ_AVERAGE_OPERANDS = 1 };
// Saturated and unmatched methods: the value counts as any other
// (estimate), it is left out of averages (flag), or it is left out and a
// single cell shows the method's code instead.
enum : int32_t { SQ_METHOD_ESTIMATE = 0, SQ_METHOD_FLAG = 1, SQ_METHOD_FLAG_CODE = 2 };
constexpr float kSqDefaultSaturatedCode = -3.0f;
constexpr float kSqDefaultUnmatchedCode = -1.0f;

class SpotQuanCell : public virtual SpotQuanTypes {
 public:
  // Coefficient of variation in percent from the sums of n values; unbiased
  // 1 divides by n - 1, 0 by n; any other value, or a mean not above 0,
  // gives 0.
  void mSetCv(double sum, double sumOfSquares, int n, double mean, int unbiased);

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
  // Appends a row of the experiment's spot; its index.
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
  // The operand's display name, "<unknown>" outside.
  std::string mOperandName(int column) const;

  // Where the source writes.
  CellList* mCellList(int row, int column);
  SpotQuanCell* mBackgroundCell(int row, int column);

  struct Row {
    MatchSet* experiment = nullptr;
    int spot = -1;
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

 private:
  bool mInside(int row, int column) const;
};

class SpotQuanSource : public virtual SpotQuanTypes {
 public:
  // Throws CTLException (the default text) without an experiment; when the
  // experiment is normalised, "Invalid normalization." or "Invalid
  // compensation" after the experiment's own alert when its normalisation
  // or its compensation numbers are not valid.
  explicit SpotQuanSource(MatchSet* experiment);
  SpotQuanSource(const SpotQuanSource&) = default;
  SpotQuanSource& operator=(const SpotQuanSource&) = default;
  ~SpotQuanSource();

  // Replaces the operands, works out the gel-level experiments and resolves
  // every operand's member gels against them.
  void mSetOperands(const std::vector<SpotQuanOperand>& list);
  // Averaging, methods and operands from a graph configuration; normalise
  // as the experiment is.
  void mApplyConfig(const SpotQuanConfig& config);
  // The experiment's active configuration when it is valid and gives
  // operands, else (after an alert) a default one.
  void mLoadActiveConfig();
  const std::vector<SpotQuanOperand>& mGetOperands() const { return m_operands; }
  // The operand's display name, "<unknown>" outside the list.
  std::string mGetOperandName(int index) const;
  int mGetOperandMemberCount(int index) const;

  // Fills the table for the master spot: 0 when filled, else the number of
  // operands (the table is left empty when there are no operands or no
  // gel-level experiment).
  int mFillTable(SpotQuanTable& table, int masterSpot);

  MatchSet* mGetExperiment() const { return m_experiment; }

  MatchSet* m_experiment;
  int32_t m_masterSpot = -1;
  std::vector<SpotQuanOperand> m_operands;
  int32_t m_avgMode = SQ_AVERAGE_NONE;
  bool m_normalize = false;
  int32_t m_round = 0;
  int32_t m_saturMethod = SQ_METHOD_FLAG;
  float m_saturCode = kSqDefaultSaturatedCode;
  int32_t m_unmatMethod = SQ_METHOD_FLAG;
  float m_unmatCode = kSqDefaultUnmatchedCode;
  int32_t m_unbiasedSD = 1;
  std::vector<MatchSet*> m_experiments;

 private:
  void mFillRows(SpotQuanTable& table, MatchSet* experiment, int spot);
  SpotQuanCell mMemberCell(MatchSet* experiment, int member, int memberSpot) const;
  float mBackgroundValue(MatchSet* experiment, int member) const;
};
