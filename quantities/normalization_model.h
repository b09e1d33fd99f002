// The working normalisation of an experiment of gels: a copy of the
// experiment's settings on which the method, scale, compensation, analysis
// set and multichannel choices are made, the per-member values each method
// needs (computed once per model), their validation, and the apply that
// writes method, scale, denominators or curves, the gel records' legacy
// values and an audit entry into the experiment. Nothing in the experiment
// changes before mApply.
//
// Members are numbered 1..n; record 0 belongs to the master and is unused.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "experiment/member_curve.h"
#include "quantities/normalization_curve.h"

class MatchSet;
class MultiplexGelManager;
struct PlacementDesc;

// The command of the normalisation tool and the audit category of its
// entries.
constexpr int32_t kNormCommand = 6001;
constexpr int kNormAuditCategory = 403;
inline constexpr const char* kNormCommandText = "Normalize...";
inline constexpr const char* kNormDenominatorsInvalid =
    "Not all the member gels' normalization denominators\nare non-zero.";
inline constexpr const char* kNormNotEnoughSpots = "Not enough spots matched to Member ";

struct NormalizationMemberRecord {
  float setQuantity = 0;
  int32_t setSpotCount = 0;
  float validQuantity = 0;
  bool hasSaturated = false;
  int32_t validCount = 0;
  float totalDensity = 0;
  int32_t pixelCount = 0;
  float specifiedValue = 1.0f;
  float meanLogRatio = 0;
  float sdLogRatio = 0;
  int32_t pairCount = 0;
  MemberCurveFit fit;
  float countsLoaded = 0;
  float compensation = 1.0f;
  std::vector<QuantityPair> pairs;
};

class NormalizationModel {
 public:
  // Throws CTLException ("HA") for no experiment or one without members.
  explicit NormalizationModel(MatchSet* experiment);
  ~NormalizationModel();
  NormalizationModel(const NormalizationModel&) = delete;
  NormalizationModel& operator=(const NormalizationModel&) = delete;

  // ---- choices, on the working copy ----
  void mSetEnabled(bool on);
  void mSetMethod(int method);
  int mGetMethod() const;
  void mSetScaleCode(int code);
  int mGetScaleCode() const;
  bool mGetCompensation() const;
  void mSetCompensation(bool on);
  // The user's scale factor and units text of scale code 3.
  void mSetUserScale(float factor, const std::string& unitsText);
  void mSetAnalysisSetName(const std::string& name);
  void mSetSpecifiedValue(int member, float value);
  bool mGetSpotToSpot() const;
  void mSetSpotToSpot(bool on);

  // ---- multichannel ----
  void mVerifyMultichannel(const PlacementDesc* placement);
  bool mCheckMultichannel();

  // ---- results ----
  bool mHasSaturated() const;
  void mCompute();
  bool mValidate(std::string& text);
  // Shows which gels of the working copy's multichannel setup belong to no
  // member (when the apply uses the setup); false when none.
  bool mReportSetupNotMembers(const PlacementDesc* placement) const;
  void mApply();
  std::unique_ptr<NormalizationCurve> mGetMemberCurve(int member) const;
  std::vector<QuantityPair> mGetQuantityPairs(int member) const;
  float mGetResultingDenominator(int member) const;
  // Member m's record (1..n); record 0 outside them.
  const NormalizationMemberRecord& mGetRecord(int member) const;
  int mMemberCount() const { return int(m_records.size()) - 1; }
  // The member whose spots the master was made from (0 when none), against
  // whose quantities the log-ratio methods work.
  int mReferenceMember() const { return m_reference; }
  const MatchSet& mWorkingCopy() const { return *m_copy; }
  // The audit lines of the last apply.
  const std::vector<std::string>& mLastAuditLines() const { return m_lastLines; }

 private:
  void mComputeSetTotals();
  void mComputeValidTotals();
  void mComputeDensityTotals();
  void mComputePairs();
  void mComputeLogRatios();
  void mComputeFits();
  MultiplexGelManager* mCopySetup() const;
  MultiplexGelManager* mExperimentSetup() const;

  MatchSet* m_experiment;
  std::unique_ptr<MatchSet> m_copy;
  std::vector<NormalizationMemberRecord> m_records;
  int m_reference = 0;
  bool m_validTotals = false;
  bool m_densityTotals = false;
  bool m_pairsMade = false;
  bool m_logRatios = false;
  bool m_fitted = false;
  int64_t m_setId = 0;
  std::vector<int32_t> m_setSpots;
  std::vector<std::string> m_lastLines;
};
