// The pages of the experiment wizards that choose how an experiment is
// processed: a template to start from, the spot detection parameters and
// warping, the master gel and the adding of spots to it, the
// normalisation, the analysis sets made automatically, and the summary of
// the whole configuration, which can be saved as a template and printed.
// The master and summary pages also serve the higher-level wizard. Every
// control ident is an offset from the page's first ident; a refusal is an
// alert at the page and keeps the wizard where it is.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_wizard.h"

// Control offsets of the template page.
enum : int32_t {
  XLOAD_INTRO = 1,
  XLOAD_FILE_LABEL = 2,
  XLOAD_NAME = 3,
  XLOAD_LOAD = 4,
  XLOAD_SKIP_REVIEW = 5,
  XLOAD_LAST = 6,
};

// Control offsets of the detection page.
enum : int32_t {
  XPARAM_DETECTION_FRAME = 0,
  XPARAM_DETECTION_LABEL = 1,
  XPARAM_PREVIOUS = 4,
  XPARAM_NAME = 5,
  XPARAM_WIZARD = 7,
  XPARAM_NAME_LABEL = 8,
  XPARAM_LOAD = 9,
  XPARAM_MATCHING_FRAME = 10,
  XPARAM_MATCHING_LABEL = 11,
  XPARAM_WARP_NOTE = 12,
  XPARAM_WARP = 13,
  XPARAM_LAST = 14,
};

// Control offsets of the master page.
enum : int32_t {
  XMASTER_INTRO = 1,
  XMASTER_AUTOMATIC = 2,
  XMASTER_CHOSEN = 3,
  XMASTER_NAME = 4,
  XMASTER_PICK = 5,
  XMASTER_ADD_LABEL = 7,
  XMASTER_ADD_NONE = 8,
  XMASTER_ADD_BY_MEMBER = 9,
  XMASTER_ADD_BY_GROUP = 10,
  XMASTER_MISSING_BEFORE = 11,
  XMASTER_MISSING = 12,
  XMASTER_MISSING_AFTER = 13,
  XMASTER_LAST = 14,
};
// The higher-level wizard's master page.
constexpr int32_t kExpHigherLevelMasterFirstIdent = 5000;

// Control offsets of the normalisation page.
enum : int32_t {
  XNORM_INTRO = 1,
  XNORM_DISABLE = 3,
  XNORM_ENABLE = 4,
  XNORM_METHOD = 5,
  XNORM_PICK = 6,
  XNORM_DESCRIPTIONS = 7,
  XNORM_VALID_FRAME = 8,
  XNORM_DENSITY_FRAME = 10,
  XNORM_LOG_RATIO_FRAME = 12,
  XNORM_REGRESSION_FRAME = 14,
  XNORM_LAST = 16,
};

// Control offsets of the analysis page.
enum : int32_t {
  XANAL_INTRO = 0,
  XANAL_SETS_FRAME = 1,
  XANAL_CONTROL_LABEL = 2,
  XANAL_CONTROL = 3,
  XANAL_CONTROL_PICK = 4,
  XANAL_QUANTITATIVE = 6,
  XANAL_FOLD_CHANGE = 7,
  XANAL_FOLD_LABEL = 8,
  XANAL_STUDENTS = 9,
  XANAL_SIGNIFICANCE = 10,
  XANAL_SIGNIFICANCE_PICK = 11,
  XANAL_STUDENTS_LABEL = 12,
  XANAL_INTERSECT = 13,
  XANAL_INTERSECT_PICTURE = 14,
  XANAL_INTERSECT_LABEL = 15,
  XANAL_UNION = 16,
  XANAL_UNION_PICTURE = 17,
  XANAL_UNION_LABEL = 18,
  XANAL_SPOT_REVIEW = 19,
  XANAL_LAST = 20,
};

// Control offsets of the summary page.
enum : int32_t {
  XSUM_TEXT = 1,
  XSUM_SAVE_LABEL = 2,
  XSUM_SAVE_AS = 3,
  XSUM_PRINT = 4,
  XSUM_LAST = 5,
};
constexpr int kExpSummaryRows = 19;
constexpr int kExpSummaryColumns = 80;

// Sizes of the pages' text buffers, the terminator included.
constexpr int kExpChoiceNameSize = 30;
constexpr int kExpMethodTextSize = 32;
constexpr int kExpMissingTextSize = 3;
constexpr int kExpFoldTextSize = 5;
constexpr int kExpSignificanceTextSize = 5;
// Groups with more members than this make adding spots by consensus slow.
constexpr int kExpLargeGroupMembers = 10;
// The code under which the detection wizard hands its result back.
constexpr int32_t kExpDetectionFunctionCode = kCmdNewExperiment;
// The pictures beside the union and intersection check boxes.
constexpr int kExpUnionPicture = 358;
constexpr int kExpIntersectPicture = 355;

// The preference that remembers the folder of the last template file.
constexpr const char* kExpTemplateFolderPreference = "wizard templage path";
constexpr const char* kExpTemplateFileName = "Experiment Template.xtm";

class ExperimentCompLoad : public ExperimentComp {
 public:
  ExperimentCompLoad(CPanel* panel, int32_t firstIdent);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mUpdate() override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mNextPage(int current, void* data) override;
  // "Load...": the file dialog, then the template into the configuration.
  void mLoadTemplate(const PlacementDesc& placement);

  bool m_skipReview = false;
  char m_templateName[kExpChoiceNameSize] = {};
};

class ExperimentCompParameter : public ExperimentComp {
 public:
  ExperimentCompParameter(CPanel* panel, int32_t firstIdent);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mUpdate() override;
  void mOnEnter() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mNextPage(int current, void* data) override;

  bool m_useDetectionWizard = true;
  char m_parameterName[kExpChoiceNameSize] = {};
};

class ExperimentCompMaster : public ExperimentComp {
 public:
  ExperimentCompMaster(CPanel* panel, int32_t firstIdent, bool higherLevel);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mUpdate() override;
  void mOnEnter() override;
  void mOnLeave() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mNextPage(int current, void* data) override;
  // The typed missing count, taken when it fits the groups; false after
  // the refusal's alert.
  bool mCommitMissingCount(const PlacementDesc& placement);

  bool m_higherLevel;
  std::vector<int16_t> m_candidates;
  bool m_automaticMaster = true;
  int16_t m_chosenMaster = -1;
  int32_t m_addMode = EXP_ADD_SPOTS_BY_GROUP;
  int32_t m_missingCount = 0;
  char m_masterName[kExpChoiceNameSize] = {};
  char m_missingText[kExpMissingTextSize + 1] = {};
};

class ExperimentCompNorm : public ExperimentComp {
 public:
  ExperimentCompNorm(CPanel* panel, int32_t firstIdent);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mUpdate() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  char m_methodName[kExpMethodTextSize] = {};
};

class ExperimentCompAnalysis : public ExperimentComp {
 public:
  ExperimentCompAnalysis(CPanel* panel, int32_t firstIdent);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mUpdate() override;
  void mOnEnter() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mNextPage(int current, void* data) override;
  // The typed fold change, taken when above 0; false after the alert.
  bool mCommitFoldChange(const PlacementDesc& placement);

  char m_controlGroupName[kExpChoiceNameSize] = {};
  char m_foldChangeText[kExpFoldTextSize + 1] = {};
  char m_significanceText[kExpSignificanceTextSize + 1] = {};
};

class ExperimentCompSummary : public ExperimentComp {
 public:
  ExperimentCompSummary(CPanel* panel, int32_t firstIdent, bool higherLevel);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mUpdate() override;
  void mOnEnter() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  // "Save As...": the template of the configuration into a file the user
  // names.
  void mSaveTemplate(const PlacementDesc& placement);
  // "Print": the summary as a text report.
  void mPrint();

  bool m_higherLevel;
  std::string m_summary;
};

// The makers of the pages, as the page registry holds them.
std::unique_ptr<ExperimentComp> make_experiment_load_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> make_experiment_parameter_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> make_experiment_master_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> make_experiment_norm_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> make_experiment_analysis_page(CPanel* panel, int32_t firstIdent, bool higherLevel);
std::unique_ptr<ExperimentComp> make_experiment_summary_page(CPanel* panel, int32_t firstIdent, bool higherLevel);

// Puts the six makers into the page registry.
void experiment_processing_pages_install();
