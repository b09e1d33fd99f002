// The set kinds this program only reads (annotation, cluster, deviation,
// modification and trend sets come from set files written elsewhere) and
// the transferred set, which brings a set of a lower-level experiment up
// into the experiment built from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"

// A kind that keeps the spots it was read with: no operands, never valid
// for evaluation, never recomputed.
class ReadOnlyAnalysisSet : public AnalysisSet {
 public:
  int mGetOperandCount() const override { return 0; }
  std::string mGetOperandText(int) const override { return {}; }
  bool mResolveOperands(bool) override { return false; }
  bool mDependsOnGel(const GelSpots*) override { return false; }
  std::string mGetMethodName() const override { return {}; }
  void mRemapOperandIds(int64_t, int64_t) override {}
  void mGetDescriptionText(std::vector<std::string>&) const override {}
  void mEvaluate() override {}

 protected:
  ReadOnlyAnalysisSet(AnalysisSetManager* owner, int32_t setType, bool makeSpotList)
      : AnalysisSet(owner, setType, SQ_OPERAND_NONE, std::string(), std::string(), makeSpotList) {}
};

// One read-only kind by its number.
template <int32_t Kind>
class ReadOnlyKindSet : public ReadOnlyAnalysisSet {
 public:
  ReadOnlyKindSet(AnalysisSetManager* owner, bool makeSpotList) : ReadOnlyAnalysisSet(owner, Kind, makeSpotList) {}
};
using AnnotationAnalysisSet = ReadOnlyKindSet<ASET_ANNOTATION>;
using ClusterAnalysisSet = ReadOnlyKindSet<ASET_CLUSTER>;
using DeviationAnalysisSet = ReadOnlyKindSet<ASET_DEVIATION>;
using ModificationAnalysisSet = ReadOnlyKindSet<ASET_MODIFICATION>;
using TrendAnalysisSet = ReadOnlyKindSet<ASET_TREND>;

// A set of a lower-level experiment (the source, m_operandId) mapped up
// through the master-to-master matches into this set's experiment.
class TransferredAnalysisSet : public AnalysisSet {
 public:
  TransferredAnalysisSet(AnalysisSetManager* owner, bool makeSpotList);
  TransferredAnalysisSet& operator=(const TransferredAnalysisSet& other);

  int mGetOperandCount() const override { return 0; }
  std::string mGetOperandText(int) const override { return {}; }
  bool mResolveOperands(bool report) override;
  bool mDependsOnGel(const GelSpots* gel) override;
  std::string mGetMethodName() const override { return {}; }
  void mRemapOperandIds(int64_t, int64_t) override {}
  void mGetDescriptionText(std::vector<std::string>&) const override {}
  // Maps the source's spots up in the source's order; a spot that loses
  // its match on the way, or that another source spot already gave, is
  // left out.
  void mEvaluate() override;

  // The source set, searched here and in the experiments below.
  AnalysisSet* mFindSource() const;

  int64_t m_operandId = 0;
};

// Where master spot spot of the experiment from lands in the master of the
// experiment to, which holds from somewhere below it; -1 when the match is
// lost on the way or from is not below to.
int aset_map_spot_to_ancestor(MatchSet* from, MatchSet* to, int spot);
