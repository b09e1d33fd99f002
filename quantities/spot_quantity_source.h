// The spot quantity source: the road by which a tool reads the quantities
// of one master spot across the gels of an experiment. A source holds an
// ordered list of operands and the settings that say whether quantities
// are normalised, averaged per operand and rounded, and how saturated and
// unmatched spots count; it fills a spot quantity table for one master
// spot at a time: one row per gel-level experiment, one column per operand,
// in every (row, column) one cell per member gel (per-gel mode) or one
// averaged cell, and a background cell from the members' smallest detected
// spot quantities.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quantities/spot_quantity_operand.h"
#include "quantities/spot_quantity_table.h"

class CPanel;
class GelSpots;
class MatchSet;
class SampleDatabase;
class SpotQuanConfig;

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
  // The operands alone, the other settings kept: one per member gel (of
  // every child experiment above gel level; coloured as the configuration
  // colours the gels), per-gel cells; or one per replicate group, or per
  // sample class (each coloured when the configuration colours), averaged
  // cells.
  void mUseGelOperands(const SpotQuanConfig& config);
  void mUseGroupOperands(const SpotQuanConfig& config);
  void mUseClassOperands(const SpotQuanConfig& config);
  const std::vector<SpotQuanOperand>& mGetOperands() const { return m_operands; }
  // The operand's display name, "<unknown>" outside the list.
  std::string mGetOperandName(int index) const;
  int mGetOperandMemberCount(int index) const;
  // The first operand with the id: its index (0 when none has it), whether
  // it has a member gel, its member gels' count (0 when none has it).
  int mFindOperandIndex(int64_t id) const;
  bool mHasOperand(int64_t id) const;
  int mGetMemberCountById(int64_t id) const;

  // Lets the user pick an operand of the kind (1-7) beside the panel's
  // element; the operand has no member list yet. Throws
  // CTLCanceledException when the member chooser is cancelled or a class
  // chooser fails; nothing to choose gives the default operand.
  SpotQuanOperand mChooseOperand(int32_t kind, CPanel* panel, int32_t element);
  // The named operand of the kind and id; the default operand (kind 0, id
  // 0, no name) when nothing has that id or the kind is another.
  SpotQuanOperand mMakeOperand(int32_t kind, int64_t id) const;

  // Orders b, the per-gel cells of the second operand, so that b[i] is the
  // sample paired with a[i], the first operand's. With compute the pairs
  // are worked out afresh from the sample database, each cell of b used
  // once; else the caller's pairs are used. False (b unchanged) without a
  // sample database, for a gel without a sample, or when not every cell of
  // a finds its own partner.
  bool mPairOperands(const SpotQuanTable::CellList& a, SpotQuanTable::CellList& b, std::vector<int>& pairs,
                     bool compute) const;

  // Fills the table for the master spot: 0 when filled, else the number of
  // operands (the table is left empty when there are no operands or no
  // gel-level experiment).
  int mFillTable(SpotQuanTable& table, int masterSpot);
  // A new table of the spot appended to the list and filled; x and y, when
  // neither is 0, replace its position.
  SpotQuanTable* mAddSpotTable(SpotQuanTableList& list, int masterSpot, float x = 0, float y = 0);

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
  // Each row's trend, and its ratios to the operand of this id (none when
  // 0 or when no operand has it).
  bool m_trend = false;
  int64_t m_refOperand = 0;
  std::vector<MatchSet*> m_experiments;

 private:
  // Every operand of the averaging mode and base, as the configuration
  // colours them.
  void mUseOperandsOf(const SpotQuanConfig& config, int32_t avgMode, int32_t avgBase);
  void mFillRows(SpotQuanTable& table, MatchSet* experiment, int spot);
  // Of the member whose gel spots are gs (null: none).
  SpotQuanCell mMemberCell(MatchSet* experiment, int member, GelSpots* gs, int memberSpot) const;
  float mBackgroundValue(MatchSet* experiment, int member, GelSpots* gs) const;
  // The first sample of the gel among the operand's member gels, 0 when
  // the gel or its sample is missing.
  uint64_t mSampleOfGel(const SampleDatabase& database, int operand, int64_t gelSpotsId) const;
};
