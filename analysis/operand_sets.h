// The set kinds that keep operands of their own: gels, replicate gels or
// classes named by an AnalysisSetOperand (arbitrary, matching,
// qualitative, quantitative and statistical sets), and the Boolean set,
// whose operands are other sets of the experiment named by their ids.
//
// Arbitrary, matching and Boolean sets are worked out here from the spots
// and matches of the experiment. Qualitative, quantitative and statistical
// sets compare quantities read through the spot quantity source
// (qualitative_set.cpp, quantitative_set.cpp, statistical_set.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "quantities/spot_quantity_source.h"

struct PlacementDesc;
class SspIndex;

// The set ids of a Boolean set, in the manager's heap.
using AnalysisSetIdMvec = mm_vector<int64_t>;

// The text of a method or operand that names nothing.
inline constexpr const char* kAsetUnknownText = "<unknown>";

// A kind whose operands are AnalysisSetOperands: resolution, the gels they
// stand for, renumbered gel ids, heap moves and copies are the same for all
// of them.
class OperandAnalysisSet : public AnalysisSet {
 public:
  int mGetOperandCount() const override;
  std::string mGetOperandText(int index) const override;
  // True when every operand in use names at least one member gel; with
  // report, the alert names those that do not.
  bool mResolveOperands(bool report) override;
  bool mDependsOnGel(const GelSpots* gel) override;
  void mRebase(void* newBase, void* oldBase) override;
  void mRemapOperandIds(int64_t oldId, int64_t newId) override;
  void mClearOperandMembers() override;
  uint32_t mKindCopyRoom(const AnalysisSet& other) const override;

  int32_t m_method = 0;

 protected:
  OperandAnalysisSet(AnalysisSetManager* owner, int32_t setType, int32_t operandType, bool makeSpotList);
  // The operands the kind holds, in file order.
  virtual std::vector<AnalysisSetOperand*> mOperands() = 0;
  std::vector<const AnalysisSetOperand*> mOperands() const;
  // How many of them the current method uses (from the first).
  virtual int mOperandsInUse() const = 0;
  // What a kind without gel operands in use answers for mDependsOnGel.
  virtual bool mDependsWithoutOperands() const { return true; }
  // Copies the method and the operands of another set of the kind.
  void mCopyOperands(const OperandAnalysisSet& other);
  void mDetachKindData() override;
  // "Name: ", "Type: <kind>", "Method: " and the operand lines.
  void mDescribe(std::vector<std::string>& lines, const char* typeText,
                 const std::vector<std::string>& operandLabels) const;
  // The experiment's member whose gel spots id is id (1..n), or 0.
  int mMemberOfGel(int64_t id) const;
};

// Master spots chosen by the user: picked by hand (method 0), all spots
// matched in one member (1), imported from an SSP list (2) or saturated in
// some member (3).
class ArbitraryAnalysisSet : public OperandAnalysisSet {
 public:
  enum Method : int32_t {
    ARBIT_NO_SPOTS = 0,
    ARBIT_ALL_IN_MEMBER = 1,
    ARBIT_IMPORTED = 2,
    ARBIT_SATURATED = 3,
  };

  ArbitraryAnalysisSet(AnalysisSetManager* owner, bool makeSpotList);
  ArbitraryAnalysisSet& operator=(const ArbitraryAnalysisSet& other);

  std::string mGetMethodName() const override;
  void mGetDescriptionText(std::vector<std::string>& lines) const override;
  void mEvaluate() override;

  // Asks for a text file of SSP numbers ("Select file to import") and
  // imports it (mImportSspFile); false, silently, without master gel spots
  // or when the chooser is cancelled.
  bool mImportSspList(const PlacementDesc* placement);
  // The master spots of the SSP numbers of the file, one a line, replace
  // the spot list when every line names one ("Imported %d spot%s"; an empty
  // description becomes "Imported '<chosenName>'"). Otherwise the list
  // stays and "Unable to import this file." lists the first invalid lines;
  // a file that cannot be opened gives "Unable to open import file.".
  bool mImportSspFile(const std::string& path, const std::string& chosenName, const PlacementDesc* placement);
  void mInitFromLegacy(const LegacySetRecord& record) override;

  AnalysisSetOperand m_operand;

 protected:
  std::vector<AnalysisSetOperand*> mOperands() override { return {&m_operand}; }
  int mOperandsInUse() const override { return m_method == ARBIT_ALL_IN_MEMBER ? 1 : 0; }
};

// Master spots by how they are matched across the members: matched in
// every member (1), matched only in one member (2), unmatched in at most
// m_unMatchCount members (3).
class MatchingAnalysisSet : public OperandAnalysisSet {
 public:
  enum Method : int32_t {
    MATCH_IN_EVERY_MEMBER = 1,
    MATCH_UNIQUE_TO_MEMBER = 2,
    MATCH_UNMATCHED_AT_MOST = 3,
  };

  MatchingAnalysisSet(AnalysisSetManager* owner, bool makeSpotList);
  MatchingAnalysisSet& operator=(const MatchingAnalysisSet& other);

  std::string mGetMethodName() const override;
  void mGetDescriptionText(std::vector<std::string>& lines) const override;
  void mEvaluate() override;
  void mInitFromLegacy(const LegacySetRecord& record) override;

  AnalysisSetOperand m_operand;
  int32_t m_unMatchCount = 0;

 protected:
  std::vector<AnalysisSetOperand*> mOperands() override { return {&m_operand}; }
  int mOperandsInUse() const override { return m_method == MATCH_UNIQUE_TO_MEMBER ? 1 : 0; }
};

// The kinds that compare operand A with operand B through their spot
// quantities.
class ComparisonAnalysisSet : public OperandAnalysisSet {
 public:
  AnalysisSetOperand m_operandA;
  AnalysisSetOperand m_operandB;

 protected:
  ComparisonAnalysisSet(AnalysisSetManager* owner, int32_t setType, int32_t operandType, bool makeSpotList);
  std::vector<AnalysisSetOperand*> mOperands() override { return {&m_operandA, &m_operandB}; }
  int mOperandsInUse() const override { return 2; }
  // A source over the experiment with operand A then B, per gel or one
  // averaged cell per operand, normalised when the experiment is, not
  // rounded, saturated and unmatched spots estimated or flagged as the
  // set's options say. Throws CTLException "No operands" when either
  // operand is empty, and the source's own exceptions.
  std::unique_ptr<SpotQuanSource> mMakeSource(bool perGel) const;
  // The texts of the operands that name no member gel in the source (A
  // first): an operand is found when it has its id and a member gel.
  std::vector<std::string> mMissingOperands(const SpotQuanSource& source) const;
  // Resolution through the kind's quantity source: false, silently, for an
  // empty operand or a source that cannot be made; false with the alert
  // when reporting for operands without member gels.
  bool mResolveThroughSource(bool report);
  // The start of an evaluation through that source: the spot list emptied
  // and the source, or null when there is nothing to evaluate (the list is
  // emptied when the operands do not resolve, kept without a master).
  std::unique_ptr<SpotQuanSource> mStartEvaluation();
  // The experiment's master gel spots, or null.
  GelSpots* mMasterSpots() const;

 public:
  // The source of the set: per gel for gel operands, one averaged cell per
  // replicate group or class otherwise. Throws CTLException "No operands"
  // for an empty operand, and when the experiment has no master gel spots.
  virtual std::unique_ptr<SpotQuanSource> mMakeQuantitySource() const;
};

class QualitativeAnalysisSet : public ComparisonAnalysisSet {
 public:
  enum Method : int32_t { QUALIT_ON_IN_A = 0, QUALIT_ON_IN_B = 1 };

  QualitativeAnalysisSet(AnalysisSetManager* owner, bool makeSpotList);
  QualitativeAnalysisSet& operator=(const QualitativeAnalysisSet& other);
  std::string mGetMethodName() const override;
  void mInitFromLegacy(const LegacySetRecord& record) override;
  void mGetDescriptionText(std::vector<std::string>& lines) const override;
  // False, silently, for an empty operand; false with the alert when
  // reporting for operands without member gels; false, silently, when the
  // source cannot be made (no master gel spots).
  bool mResolveOperands(bool report) override;
  // Selects the valid master spots missing from one operand and at least
  // m_qualitFactor times the background in the other ("On in A": present
  // in A), the present operand passing the presence rule: with
  // m_estimateMissing more than half of its members hold the spot, else all
  // of them (gel operands pass). A table of other than one row selects
  // nothing.
  void mEvaluate() override;
  // As the quantitative kind's source, except that missing spots are always
  // flagged, never estimated.
  std::unique_ptr<SpotQuanSource> mMakeQuantitySource() const override;
  // The presence rule for an operand with count members of members holding
  // the spot.
  bool mPresent(int32_t count, int members) const;
};

class QuantitativeAnalysisSet : public ComparisonAnalysisSet {
 public:
  enum Method : int32_t { QUANT_ABOVE = 1, QUANT_BELOW = 2, QUANT_BETWEEN = 3, QUANT_OUTSIDE = 4 };
  static constexpr float kDefaultFactor = 2.0f;

  QuantitativeAnalysisSet(AnalysisSetManager* owner, bool makeSpotList);
  QuantitativeAnalysisSet& operator=(const QuantitativeAnalysisSet& other);
  std::string mGetMethodName() const override;
  void mInitFromLegacy(const LegacySetRecord& record) override;
  void mGetDescriptionText(std::vector<std::string>& lines) const override;
  // False when an operand is empty or the source cannot be made, silently;
  // false when an operand names no member gel, with the alert when
  // reporting.
  bool mResolveOperands(bool report) override;
  // Selects the valid master spots whose quantity in B lies beyond (or,
  // for "Between limits", within) the factors on A's quantity, and with
  // qualitative changes on the spots absent from one operand and at least
  // the qualitative factor over the other's background. A spot whose
  // table has more than two rows is never selected.
  void mEvaluate() override;

  float m_upperFactor = kDefaultFactor;
  float m_lowerFactor = kDefaultFactor;
};

class StatisticalAnalysisSet : public ComparisonAnalysisSet {
 public:
  enum Method : int32_t { STAT_T_TEST = 1, STAT_MANN_WHITNEY = 2, STAT_WILCOXON = 3, STAT_PLS = 4 };
  static constexpr float kDefaultCutoffFraction = 0.5f;

  StatisticalAnalysisSet(AnalysisSetManager* owner, bool makeSpotList);
  StatisticalAnalysisSet& operator=(const StatisticalAnalysisSet& other);
  std::string mGetMethodName() const override;
  void mInitFromLegacy(const LegacySetRecord& record) override;
  void mGetDescriptionText(std::vector<std::string>& lines) const override;
  // False, silently, without a master, for equal or empty operands and
  // when the source cannot be made; false with an alert when reporting for
  // operands without member gels, group sizes outside the method's rule
  // and, for the Wilcoxon test, gels of A without a paired gel in B. An
  // evaluation that failed part-way leaves the set invalid until the next
  // one.
  bool mResolveOperands(bool report) override;
  // Tests every valid master spot with the method and keeps the
  // significant ones. An evaluation that cannot finish (a spot without
  // quantities, a Wilcoxon failure, a cancelled progress panel) empties
  // the set and leaves it invalid.
  void mEvaluate() override;

  // A's values (row 0, column 0) and B's (last row, column 1) of the table.
  void mGetSampleValues(const SpotQuanTable& table, std::vector<float>& a, std::vector<float>& b) const;
  // Appends each cell's value, or its natural logarithm with the log
  // transform on; a value of 0 or below then has no logarithm and is
  // appended as a missing value (not a number), which the tests leave out.
  void mAppendCellValues(std::vector<float>& values, const SpotQuanTable::CellList& cells) const;

  bool mRunStudentTest(SpotQuanSource& source);
  bool mRunMannWhitneyTest(SpotQuanSource& source);
  bool mRunWilcoxonTest(SpotQuanSource& source);
  bool mRunPartialLeastSquares(SpotQuanSource& source);

  // The spots and the model's results of the last evaluation, so that an
  // editor can give them back when the user stops the next one.
  struct Outcome {
    std::vector<int32_t> spots;
    std::vector<float> plsValues;
    float separability = 0;
    float plsCutoff = 0;
  };
  Outcome mGetOutcome() const;
  // Takes an earlier outcome back; the set is valid again.
  void mRestoreOutcome(const Outcome& outcome);
  // Whether the last evaluation ended because its progress panel was
  // stopped.
  bool mWasStopped() const;
  std::string mFailureReason() const override { return m_failure; }

  int32_t m_significance = STAT_SIGNIF_95;
  int32_t m_transform = 0;
  uint8_t m_estimateSpots = 0;
  uint8_t m_preFilter = 1;
  uint8_t m_useConvergence = 0;
  uint8_t m_useJackknife = 0;
  uint8_t m_scaleSpots = 1;
  float m_signifCutoffFrac = kDefaultCutoffFraction;

  // ---- run-time state, never stored ----
  float m_separability = 0;
  // The set is its editor's working set: evaluation shows its progress and
  // the Wilcoxon reasons.
  uint8_t m_interactive = 0;
  std::vector<float> m_plsValues;
  float m_plsCutoff = 0;

 private:
  // The reason an evaluation ended part-way ("" when it did not).
  std::string m_failure;
  // Visits the valid master spots with their tables; false when the visit
  // could not finish (the reason is then in m_failure).
  template <class Visit>
  bool mVisitSpots(SpotQuanSource& source, Visit&& visit);
  // The t-test or the Mann-Whitney test of every visited spot against a
  // table of the set's level.
  template <class Table, class Test>
  bool mRunUnpairedTest(SpotQuanSource& source, int tableSize, Test&& test);
  bool mSizesFit(int countA, int countB) const;
};

// The master spots an SSP list names, and its lines that name none (as
// read, with their line ends).
struct SspListRead {
  bool opened = false;
  std::vector<int32_t> spots;  // ascending, each once
  std::vector<std::string> invalidLines;
  // Opened but not read (too large, or a character the program's texts
  // cannot hold): why, for the alert.
  std::string refusal;
};
// Longest line of an SSP list: a longer one is one invalid line.
constexpr std::size_t kSspListLineChars = 254;
// The SSP number a line of an SSP list gives: a run of four or five digits
// as typed SSP numbers are read; one to three digits are the short form
// widened ("123" 1023, "7" 7); anything else (no digit, more than five
// digits) is not a number (-1). The digits are never converted past five.
int32_t aset_ssp_of_line(const std::string& line);
// Reads the list at path against the master's SSP numbers (index null: the
// master has none, and no line names a spot), as program texts (a UTF-8
// file converted).
SspListRead aset_read_ssp_list(const std::string& path, const SspIndex* index);

// Combines the spot lists of other sets of the experiment: intersection
// (0), "Not in A but in B" (1), "In A but not B" (2), union (3) and
// "In only A or only B" (4). It is evaluated after the sets it uses.
class BooleanAnalysisSet : public AnalysisSet {
 public:
  enum Method : int32_t {
    BOOL_INTERSECTION = 0,
    BOOL_NOT_A_BUT_B = 1,
    BOOL_A_BUT_NOT_B = 2,
    BOOL_UNION = 3,
    BOOL_ONLY_A_OR_ONLY_B = 4,
  };

  BooleanAnalysisSet(AnalysisSetManager* owner, bool makeSpotList);
  BooleanAnalysisSet& operator=(const BooleanAnalysisSet& other);
  ~BooleanAnalysisSet() override;

  int mGetOperandCount() const override;
  std::string mGetOperandText(int index) const override;
  bool mResolveOperands(bool report) override;
  bool mDependsOnGel(const GelSpots* gel) override;
  bool mHasOperandSet(int64_t setId) const override;
  bool mOperandsEvaluated() const override;
  std::string mGetMethodName() const override;
  void mRebase(void* newBase, void* oldBase) override;
  void mRemapOperandIds(int64_t, int64_t) override {}
  void mGetDescriptionText(std::vector<std::string>& lines) const override;
  void mEvaluate() override;
  uint32_t mKindCopyRoom(const AnalysisSet& other) const override;
  void mInitFromLegacy(const LegacySetRecord& record) override;

  // Appends an operand set: refuses the set itself ("This analysis set is
  // the current set."), a set listed already ("This analysis set is
  // already selected.") and a set that uses this one, directly or through
  // other sets ("This analysis set uses the current set."), with an alert
  // at the placement (none when null).
  bool mAddOperandSet(int64_t setId, const PlacementDesc* placement);
  // Whether the set of setId uses the set of usedId as an operand, directly
  // or through Boolean sets.
  bool mSetUsesSet(int64_t setId, int64_t usedId) const;
  bool mRemoveOperandSet(int64_t setId);
  std::vector<int64_t> mGetOperandIds() const;
  // Takes over a list read from a file.
  void mAdoptOperandIds(std::unique_ptr<AnalysisSetIdMvec> list);

  int32_t m_method = BOOL_INTERSECTION;
  std::unique_ptr<AnalysisSetIdMvec> m_operandIdList;
  // The operands an older set file named, left then right, until the
  // manager finds the sets of those names (never stored).
  std::string m_legacyOperandNames[2];

 protected:
  void mDetachKindData() override;

 private:
  AnalysisSet* mOperandSet(int index) const;

  // Set while the set asks its operands (a ring of sets stops there).
  bool m_asking = false;
};
