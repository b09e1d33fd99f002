// What a new experiment is made from. ExperimentTemplate holds the
// processing choices that are saved and reused (detection, warping, the
// master, adding spots to the master, normalisation, automatic analysis);
// ExperimentConfiguration adds the experiment under construction (its
// members, groups, samples and multichannel setup), its name and folder
// and the wizard's switches, with the checks a configuration runs on
// itself and the plain-text summary the wizard shows.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detection/detection_parameters.h"

class MatchSet;
struct PlacementDesc;

// Ways of adding spots to the master (`auto_add_spots`).
enum : int32_t {
  EXP_ADD_SPOTS_NONE = 0,
  EXP_ADD_SPOTS_BY_MEMBER = 1,  // unmatched spots from all gel images
  EXP_ADD_SPOTS_BY_GROUP = 2,   // spots by consensus within each replicate group
};

// The normalisation methods a template offers, in the order shown.
enum : int32_t {
  EXP_NORM_TOTAL_VALID = 2,   // "Total quantity in valid spots"
  EXP_NORM_TOTAL_DENSITY = 3, // "Total density in gel image"
  EXP_NORM_MEAN_LOG_RATIO = 6,// "Mean of log ratios"
  EXP_NORM_LOCAL_REGRESSION = 7, // "Local regression model"
};

// Significance level codes: 0 90 %, 1 95 %, 2 98 %, 3 99 %.
enum : int32_t {
  EXP_SIGNIFICANCE_90 = 0,
  EXP_SIGNIFICANCE_95 = 1,
  EXP_SIGNIFICANCE_98 = 2,
  EXP_SIGNIFICANCE_99 = 3,
};
// The level answered for a code outside the table.
constexpr int kExpDefaultSignificancePercent = 90;

class ExperimentTemplate {
 public:
  ExperimentTemplate();
  ExperimentTemplate(const ExperimentTemplate&) = default;
  ExperimentTemplate& operator=(const ExperimentTemplate& other);
  virtual ~ExperimentTemplate();

  void mSetDetectionParameters(const DetectionParameters& parameters, const std::string& name);
  // The name of a method code; "" for a code the table does not hold.
  static std::string mNormalizationMethodName(int32_t code);
  // By the exact name (case-sensitive); 0 when no name matches.
  void mSetNormalizationMethodByName(const std::string& name);
  static int mSignificancePercent(int32_t code);
  // 0 when the level is not one of the table's.
  void mSetSignificancePercent(int percent);

  float version_number = 1.0f;
  std::string detection_parameter_name;
  bool automatic_detection = false;
  DetectionParameters spot_detection_parameters;
  bool warp_members = false;
  bool auto_select_master = true;
  int16_t master_index = -1;
  int32_t auto_add_spots = EXP_ADD_SPOTS_BY_GROUP;
  int32_t missing_in_x_gels = 0;
  bool enable_normalization = true;
  int32_t normalization_method = EXP_NORM_LOCAL_REGRESSION;
  int16_t control_group = 0;
  bool quantitative = true;
  float fold_change = 2.0f;
  bool students_test = true;
  int32_t significance = EXP_SIGNIFICANCE_90;
  bool intersect_analysis = true;
  bool union_analysis = true;
  bool start_spot_review_tool = true;
};

class ExperimentConfiguration : public ExperimentTemplate {
 public:
  // A new configuration with a new empty experiment; `higherLevel` makes it
  // an experiment of experiments (tree level 2).
  explicit ExperimentConfiguration(bool higherLevel);
  // A configuration of an existing experiment (the edit panel's).
  explicit ExperimentConfiguration(MatchSet& existing);
  ExperimentConfiguration(const ExperimentConfiguration&) = delete;
  ExperimentConfiguration& operator=(const ExperimentConfiguration& other);
  ~ExperimentConfiguration() override;

  MatchSet* mGetExperiment() const { return experiment.get(); }
  const std::string& mGetName() const { return name; }
  void mSetName(const std::string& text) { name = text; }
  const std::string& mGetDirectory() const { return directory; }
  // Also stores the folder as the "mset path" preference.
  void mSetDirectory(const std::string& folder);
  std::string mGetDescription() const;
  void mSetDescription(const std::string& text);
  const std::string& mGetTemplateName() const { return template_name; }
  void mSetTemplateName(const std::string& text) { template_name = text; }
  std::vector<int16_t> mGetGroupIds() const;
  std::string mGetGroupName(int id) const;
  std::string mGetMemberName(int number) const;
  std::vector<std::string> mGetAttributeKeys() const;
  std::vector<std::string> mGetSampleKeys() const;
  void mSyncSampleImages();
  int mSmallestGroupSize() const;
  int mLargestGroupSize() const;
  std::vector<int16_t> mMasterCandidates() const;
  bool mNoDetectionNeeded() const;

  // The checks alert at the placement (null: the default place) and
  // answer false when they fail; only mApplyChecks repairs.
  bool mCheckMaster(const PlacementDesc* placement) const;
  bool mCheckGroupConsensus(const PlacementDesc* placement) const;
  bool mCheckAnalysis(const PlacementDesc* placement) const;
  bool mApplyChecks(const PlacementDesc* placement);
  // Reads a template file into this configuration (false: not read, the
  // configuration unchanged).
  bool mLoadTemplate(const std::string& path, const PlacementDesc* placement);
  std::string mSummaryText() const;

  std::unique_ptr<MatchSet> experiment;
  bool private_member_copies = false;
  std::string name;
  std::string directory;
  bool multichannel = false;
  bool skip_template_review = false;
  std::string template_name;
};

// Reads a template file into the configuration (the file's elements only);
// false when it cannot be read. Until template files are written by their
// own module this is the hook mLoadTemplate calls.
using ExperimentTemplateReader = bool (*)(const std::string& path, ExperimentConfiguration& configuration);
void experiment_set_template_reader(ExperimentTemplateReader reader);
