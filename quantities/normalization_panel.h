// The normalisation tool ("Normalize...", 6001): one modeless panel on a
// NormalizationModel where the user switches normalisation on or off, picks
// one of the seven methods and a scale, sees each member's candidate
// denominator or fit, types specified values, and applies with Done. The
// experiment changes only on Done, and only when the model validates.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "quantities/normalization_model.h"

class MatchSet;
struct CommandRecord;

// The panel's controls.
enum : int32_t {
  NORM_ENABLE = 101,
  NORM_METHOD_FRAME = 102,
  NORM_BY_SET = 103,
  NORM_BY_VALID = 104,
  NORM_SET_NAME = 105,
  NORM_SET_PICK = 106,
  NORM_BY_DENSITY = 107,
  NORM_BY_SPECIFIED = 108,
  NORM_BY_LOG_RATIOS = 111,
  NORM_REVIEW_RATIOS = 112,
  NORM_BY_REGRESSION = 113,
  NORM_REVIEW_REGRESSION = 114,
  NORM_MULTICHANNEL_FRAME = 115,
  NORM_SPOT_TO_SPOT = 116,
  NORM_VERIFY = 118,
  NORM_SCALE_FRAME = 122,
  NORM_SCALE_PPM = 123,
  NORM_SCALE_PERCENT = 124,
  NORM_SCALE_NONE = 125,
  NORM_SCALE_USER = 126,
  NORM_USER_SCALE_FRAME = 127,
  NORM_SCALE_FACTOR_LABEL = 128,
  NORM_SCALE_FACTOR = 129,
  NORM_UNITS_LABEL = 130,
  NORM_UNITS = 131,
  NORM_MEMBER_FRAME = 132,
  // The frame the member table is built in, again after a method change.
  NORM_MEMBER_TABLE_FRAME = 133,
  NORM_DONE = 134,
  NORM_REPORT = 135,
  NORM_CANCEL = 136,
  NORM_HELP = 138,
  // The member table's block of idents starts here.
  NORM_MEMBER_TABLE = 1000,
};

// The member table's columns: the gel image name, then the method's.
constexpr int kNormNameColumn = 0;
constexpr int kNormFirstValueColumn = 1;
// The colour of a member's valid spot total when it has saturated spots.
constexpr int kNormSaturatedColour = 204;

// Text sizes: the set name 25 characters, scale factor and units 17.
constexpr int kNormSetNameChars = 25;
constexpr int kNormScaleChars = 17;

inline constexpr const char* kNormApplyFailed = "Unable to apply normalization.";
inline constexpr const char* kNormSaturatedTitle = "Saturated spots found.";
inline constexpr const char* kNormBadScaleTitle = "Invalid normalization scaling factor";
inline constexpr const char* kNormBadValueTitle = "Illegal value";
inline constexpr const char* kNormNoSetsTitle = "There are no Analysis Sets.";
inline constexpr const char* kNormReportTitle = "Normalization Report - ";
constexpr int32_t kNormHelpTopic = 50120;

class CPanelTable;
class NormalizationMemberReview;
class NormalizationPanel;
class ReportTable;

// What the tool takes from the layers above it: the analysis set chooser
// beside a control (the chosen set's name, empty when cancelled) and the
// local-regression review. Installed at start-up; without them the pick
// button and the review do nothing.
struct NormalizationPanelHooks {
  std::string (*chooseSet)(MatchSet* experiment, CPanel* panel, int32_t control) = nullptr;
  NormalizationMemberReview* (*openRegressionReview)(MatchSet* experiment, NormalizationModel* model,
                                                     NormalizationPanel* owner) = nullptr;
};
void normalization_panel_set_hooks(const NormalizationPanelHooks& hooks);

class NormalizationPanel : public CPanel {
 public:
  // Throws CTLException for a null experiment or one without members.
  explicit NormalizationPanel(MatchSet* experiment);
  ~NormalizationPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  NormalizationModel& mModel() { return *m_model; }
  MatchSet* mExperiment() const { return m_experiment; }
  CPanelTable* mTable() const { return m_table.get(); }
  // The member table as shown: a header line and one line a member.
  std::string mTableText() const;
  // Validates and applies; false (the alert shown) when invalid.
  bool mApplyChoices(PlacementDesc* placement);
  // The member table as a report table, titled for the experiment.
  ReportTable mReportTable() const;
  // Opens the member table's report attached to the experiment's item;
  // false when no report opened.
  bool mPrintReport();
  // Opens the log-ratio review over this panel's model.
  NormalizationMemberReview* mOpenRatiosReview();
  // Opens the local-regression review; null without one installed.
  NormalizationMemberReview* mOpenRegressionReview();
  // The open review, or null. A review borrows the model: it is closed
  // before this panel goes, whatever closes the panel.
  NormalizationMemberReview* mReview() const { return m_review; }
  // A review opens over this panel (its input off while the review lives)
  // or goes (the input back, the controls refreshed).
  void mReviewOpened(NormalizationMemberReview* review);
  void mReviewClosed(NormalizationMemberReview* review);
  // The table's edit stepping for a focus move from `from` (next-row keys
  // down, previous-row keys up); true when it moved the focus itself.
  bool mStepTableEdit(pel* from, uint32_t move);

  // The open panel, or null.
  static NormalizationPanel* mOpenPanel();

 private:
  // Makes the table anew for the model's method (and builds it into its
  // frame once the panel is built); refills it when the method is the one
  // it was made for.
  void mFillTable();
  void mMakeTable();
  // Each member's cells: its image name, then the method's columns.
  std::vector<std::vector<std::string>> mMemberCells() const;
  void mSaturatedWarning(PlacementDesc* placement);
  void mChooseMethod(int method);
  // A committed specified value in the table's row.
  void mTakeSpecifiedValue(int row, PlacementDesc* placement);

  MatchSet* m_experiment;
  std::unique_ptr<NormalizationModel> m_model;
  std::unique_ptr<CPanelTable> m_table;
  // The method the table's columns were made for.
  int m_tableMethod = -1;
  bool m_steppingEdit = false;
  NormalizationMemberReview* m_review = nullptr;
  char m_setName[kNormSetNameChars + 1] = "";
  char m_scaleFactor[kNormScaleChars + 1] = "";
  char m_units[kNormScaleChars + 1] = "";
};

// Command 6001: the panel of the command's experiment (raised when open);
// -1 without an experiment or for one of experiments.
int cmd_normalize(CommandRecord* record);
void normalization_panel_install();
void normalization_panel_reset();
