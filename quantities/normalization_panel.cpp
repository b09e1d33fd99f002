/*
 * Runs the modeless panel on which a user picks and applies a normalization. Each event changes
 * the model first; the member table and the controls are then refreshed from the model, which
 * makes it the one source of the panel's state. Done validates and applies, and a refusal leaves
 * the panel open. A static record holds the open panel, so the command raises it again instead of
 * making a second one, and the focus hook can find it. Review panels borrow the model, so they
 * must be gone before this panel destroys it.
 */
#include "quantities/normalization_panel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "quantities/multiplex_gels.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/placement.h"
#include "window/services/command_services.h"
#include "window/services/app_services.h"
#include "experiment/experiment_services.h"
#include "quantities/normalization_member_review.h"
#include "quantities/normalization_review.h"
#include "panels/panel_table.h"
#include "reports/table_reports.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "workset/items/wsitem.h"
#include "window/services/report_table.h"

namespace {

// Requirement of the command: an experiment.
constexpr uint32_t kNormContext = CTX_MSET_LOADED;
// Radio groups and size groups.
constexpr int32_t kMethodRadio = 1;
constexpr int32_t kScaleRadio = 2;
constexpr int32_t kButtonGroup = 3;
constexpr int32_t kLabelGroup = 4;
constexpr int32_t kReviewGroup = 5;
// Rows of the member table in view; more scroll.
constexpr int kTableRows = 12;
constexpr int kNameWidth = 32;
// A table without method shows its names and two empty columns.
constexpr int kNoMethodColumns = 3;
// "Hide All Overlays": pops the image-window tools of every window of the
// group.
constexpr int32_t kNormPopToolsCommand = 2101;

// The pointer does not own the panel: the constructor sets it, the destructor clears it, and the
// panel deletes itself on Done or Cancel.
struct NormPanelState {
  NormalizationPanel* open = nullptr;
  NormalizationPanelHooks hooks;
};

// Built at the first call, so hooks can be set during start-up without regard to the order in
// which files initialize their statics.
NormPanelState& norm_state() {
  static NormPanelState s;
  return s;
}

// Joins each radio button to its method for both directions, checking the buttons and reading a
// click. The loaded counts method has no button, so under it none of them is checked.
const struct {
  int32_t ident;
  int method;
} kMethodRadios[] = {
    {NORM_BY_SET, MSET_NORM_ANALYSIS_SET},        {NORM_BY_VALID, MSET_NORM_VALID_SPOTS},
    {NORM_BY_DENSITY, MSET_NORM_TOTAL_DENSITY},   {NORM_BY_SPECIFIED, MSET_NORM_SPECIFIED},
    {NORM_BY_LOG_RATIOS, MSET_NORM_MEAN_LOG_RATIOS}, {NORM_BY_REGRESSION, MSET_NORM_LOCAL_REGRESSION},
};

// The same pairing for the scale codes. Picking one changes the code alone; the factor typed for
// the user's scale stays in the model.
const struct {
  int32_t ident;
  int code;
} kScaleRadios[] = {
    {NORM_SCALE_PPM, MSET_UNITS_PPM},
    {NORM_SCALE_PERCENT, MSET_UNITS_PERCENT},
    {NORM_SCALE_NONE, MSET_UNITS_NORM},
    {NORM_SCALE_USER, MSET_UNITS_USER},
};

// The text goes in as an argument and not as the format, so a percent sign in a set name is
// harmless. A text that is too long is cut and still terminated.
void copy_text(char* to, std::size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// A typed number; false for text that is not one.
bool parse_number(const char* text, float* value) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // The end pointer has not moved when no digits were read, which covers empty text as well.
  if (end == text) return false;
  while (*end == ' ') ++end;
  // Trailing blanks have been skipped, so "12 " is accepted while "12x" is not. The finite test
  // turns away "inf", "nan" and numbers too large for a float, such as "1e99". On failure the
  // caller's value is left as it was.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::string experiment_name(const MatchSet* experiment) {
  // An experiment need not have a workset item; the name is then empty and the alert or report
  // title goes without it.
  return experiment->m_item ? experiment->m_item->mName() : std::string();
}

Gvrwin* window_of(PlacementDesc* placement) { return placement ? placement->window : nullptr; }

void alert(const char* title, const char* detail, PlacementDesc* placement) {
  app_commands().mAlert(ALERT_ALERT, title, detail, window_of(placement));
}

// While a specified value is edited, the next-row and previous-row keys
// step through the table's rows, scrolling as they go; other moves go on
// as usual.
int member_table_move(pnl* p, uint32_t move) {
  // The hook is a plain function without an object, so it finds the panel through the static
  // record and checks that the move really concerns that panel's own record. A result of 1 means
  // that the move has been dealt with.
  NormalizationPanel* panel = NormalizationPanel::mOpenPanel();
  return panel && p && panel->mGetRecord() == p && panel->mStepTableEdit(p->focus, move) ? 1 : 0;
}

}  // namespace

NormalizationPanel* NormalizationPanel::mOpenPanel() { return norm_state().open; }

// Forgets the open panel and the hooks but deletes nothing. A panel destroyed later finds that it
// is no longer the recorded one and leaves the record alone.
void normalization_panel_reset() { norm_state() = NormPanelState(); }

void normalization_panel_set_hooks(const NormalizationPanelHooks& hooks) { norm_state().hooks = hooks; }

NormalizationPanel::NormalizationPanel(MatchSet* experiment) : m_experiment(experiment) {
  m_model = std::make_unique<NormalizationModel>(experiment);  // throws for no experiment or members
  // The copy carries the method the experiment already has, so its values are computed now and the
  // table has something to show when it is first built.
  m_model->mCompute();
  const MatchSet& w = m_model->mWorkingCopy();
  copy_text(m_setName, sizeof m_setName, w.m_norm_anlset_name);
  // The texts of the three inputs are buffers in the panel, filled from the model here;
  // mBuildControls hands these same buffers to the controls.
  std::snprintf(m_scaleFactor, sizeof m_scaleFactor, "%.1f", double(mset_norm_scale(w.m_norm_units, w.m_norm_scale)));
  copy_text(m_units, sizeof m_units, w.m_norm_units_text);
  if (experiment->m_item) mAttachItem(experiment->m_item);
  // Registered last: an exception from the model leaves the constructor before this line, so the
  // static record never points at a panel that was not completed.
  norm_state().open = this;
}

NormalizationPanel::~NormalizationPanel() {
  // The review borrows the model and points at this panel: it goes first,
  // however this panel is closed (its close box, the item going).
  if (NormalizationMemberReview* review = m_review) {
    // Cleared before the delete, so a mReviewClosed call for this review would stop at its first
    // test and not touch controls of a panel that is going away.
    m_review = nullptr;
    review->mForgetOwner();
    delete review;
  }
  // The table's elements point into its cells; the panel's record goes
  // with the base.
  m_table.reset();
  mDetachItem();
  // Compared first, so that a reset or a newer panel in the record is not wiped out.
  if (norm_state().open == this) norm_state().open = nullptr;
}

void NormalizationPanel::mReviewOpened(NormalizationMemberReview* review) {
  // One review at a time: an older one is cut loose from this panel and deleted before the new one
  // takes its place. Being told twice of the same review does no harm.
  if (m_review && m_review != review) {
    NormalizationMemberReview* old = m_review;
    m_review = nullptr;
    old->mForgetOwner();
    delete old;
  }
  m_review = review;
  // Input stays off while a review is open, because the review works on the same model and a
  // change of method here would pull the data from under it.
  mDisableInput();
}

void NormalizationPanel::mReviewClosed(NormalizationMemberReview* review) {
  // A review that has already been replaced must not switch input back on while its successor is
  // still open.
  if (m_review != review) return;
  m_review = nullptr;
  mEnableInput();
  // Without a panel record there are no controls to update.
  if (mGetRecord()) mUpdateControls();
}

void NormalizationPanel::mBuildControls() {
  mSetTitleFromCommand(kNormCommand);
  PanelBuilder b(this);
  b.mAddCheckBox(NORM_ENABLE, ROW_NEW, "Enable Normalization", 0);
  PanelBuilder method = b.mAddTitledFrame(NORM_METHOD_FRAME, ROW_NEW, "Normalization Method", TITLED_FRAME_ETCHED);
  method.mAddRadioButton(NORM_BY_SET, ROW_NEW, "Total quantity in Analysis set", kMethodRadio, kLabelGroup);
  // The input is bound to the panel's own buffer with its size, so the buffer has to live as long
  // as the control does.
  method.mAddTextInput(NORM_SET_NAME, ROW_SAME, m_setName, sizeof m_setName, kNormSetNameChars);
  method.mAddButton(NORM_SET_PICK, ROW_SAME, "...", 0);
  method.mAddRadioButton(NORM_BY_VALID, ROW_NEW, "Total quantity of valid spots", kMethodRadio, kLabelGroup);
  method.mAddRadioButton(NORM_BY_DENSITY, ROW_NEW, "Total density in gel image", kMethodRadio, kLabelGroup);
  method.mAddRadioButton(NORM_BY_SPECIFIED, ROW_NEW, "Specified value", kMethodRadio, kLabelGroup);
  method.mAddRadioButton(NORM_BY_LOG_RATIOS, ROW_NEW, "Mean of log ratios", kMethodRadio, kLabelGroup);
  method.mAddStyledButton(NORM_REVIEW_RATIOS, ROW_SAME, "Review...", kReviewGroup, 0, 0);
  method.mAddRadioButton(NORM_BY_REGRESSION, ROW_NEW, "Local regression model (LOESS)", kMethodRadio, kLabelGroup);
  method.mAddStyledButton(NORM_REVIEW_REGRESSION, ROW_SAME, "Review...", kReviewGroup, 0, 0);

  PanelBuilder scale = b.mAddTitledFrame(NORM_SCALE_FRAME, ROW_NEW, "Scaling", TITLED_FRAME_ETCHED);
  scale.mAddRadioButton(NORM_SCALE_PPM, ROW_NEW, "PPM (x 1000000)", kScaleRadio, kLabelGroup);
  scale.mAddRadioButton(NORM_SCALE_PERCENT, ROW_NEW, "Percent (x 100)", kScaleRadio, kLabelGroup);
  scale.mAddRadioButton(NORM_SCALE_NONE, ROW_NEW, "No scaling (x 1)", kScaleRadio, kLabelGroup);
  scale.mAddRadioButton(NORM_SCALE_USER, ROW_NEW, "User specified scale", kScaleRadio, kLabelGroup);
  PanelBuilder user = scale.mAddFrame(NORM_USER_SCALE_FRAME, ROW_NEW);
  user.mAddLabel(NORM_SCALE_FACTOR_LABEL, ROW_NEW, "Scale factor");
  user.mAddTextInput(NORM_SCALE_FACTOR, ROW_SAME, m_scaleFactor, sizeof m_scaleFactor, kNormScaleChars);
  user.mAddLabel(NORM_UNITS_LABEL, ROW_SAME, "Units");
  user.mAddTextInput(NORM_UNITS, ROW_SAME, m_units, sizeof m_units, kNormScaleChars);

  PanelBuilder multi =
      b.mAddTitledFrame(NORM_MULTICHANNEL_FRAME, ROW_NEW, "Multichannel Gel Normalization", TITLED_FRAME_ETCHED);
  multi.mAddCheckBox(NORM_SPOT_TO_SPOT, ROW_NEW, "Spot to spot normalization based on internal standards", 0);
  multi.mAddStyledButton(NORM_VERIFY, ROW_NEW, "Verify normalization", 0, 0, 0);

  PanelBuilder members = b.mAddTitledFrame(NORM_MEMBER_FRAME, ROW_NEW, "Member Information", TITLED_FRAME_ETCHED);
  PanelBuilder tableFrame = members.mAddFrame(NORM_MEMBER_TABLE_FRAME, ROW_NEW);
  // The table must exist before its controls can be built, and it is made for one method, as the
  // columns differ. When the panel is first built, mMakeTable only prepares the cells and the next
  // line puts them on the panel.
  if (!m_table || m_tableMethod != m_model->mGetMethod()) mMakeTable();
  m_table->mBuildControls(tableFrame, ROW_NEW);
  mFillTable();

  b.mAddDoneButton(NORM_DONE, ROW_NEW, kButtonGroup, 0);
  b.mAddButton(NORM_REPORT, ROW_SAME, "Report", kButtonGroup);
  b.mAddCancelButton(NORM_CANCEL, ROW_SAME, kButtonGroup, 0);
  b.mAddHelpButton(NORM_HELP, ROW_SAME, kButtonGroup, 0);
  mSetCancelControl(NORM_CANCEL);
  // The buffers were filled before the controls existed, so their texts are brought to the screen
  // once the controls are there.
  shell_input_show(this, NORM_SET_NAME, m_setName);
  shell_input_show(this, NORM_SCALE_FACTOR, m_scaleFactor);
  shell_input_show(this, NORM_UNITS, m_units);
  // Set on the record and not on a single control, so it hears of focus moves from other controls
  // as well; mStepTableEdit sorts out those that start in the table.
  if (pnl* record = mGetRecord()) record->focus_move_hook = &member_table_move;
}

void NormalizationPanel::mAfterOpen() {
  PlacementDesc placement = mPlacementOverPanel();
  // Warnings wait until the panel is open, so that they can be placed over it.
  mSaturatedWarning(&placement);
  if (m_model->mGetMethod() != MSET_NORM_NONE && m_model->mGetSpotToSpot() && !m_model->mCheckMultichannel()) {
    alert(kMpgInvalidSetup, "Spot to spot normalization disabled.", &placement);
    // Switched off in the working copy only. The experiment keeps its setting until the choices
    // are applied.
    m_model->mSetSpotToSpot(false);
    mUpdateControls();
  }
}

// Brings the controls in line with the model and may first correct the model, so it runs after
// each change and not before it.
void NormalizationPanel::mUpdateControls() {
  const int method = m_model->mGetMethod();
  const bool on = method != MSET_NORM_NONE;
  ExperimentAnalysisSets* sets = m_experiment->mGetAnalysisSets();
  const bool hasSets = sets && sets->mCount() > 0;
  if (method == MSET_NORM_ANALYSIS_SET && !hasSets) {
    // The set method cannot stay chosen once the experiment has no sets. The local method variable
    // is out of date from here on, which is why the lines below ask the model again; the on flag
    // still holds, as both methods count as enabled.
    m_model->mSetMethod(MSET_NORM_VALID_SPOTS);
    mFillTable();
  }
  mSetChecked(NORM_ENABLE, on);
  // Whole frames come first and single controls after them, so that the narrower rules have the
  // last word.
  for (int32_t frame : {NORM_METHOD_FRAME, NORM_SCALE_FRAME, NORM_MEMBER_FRAME, NORM_MULTICHANNEL_FRAME})
    mEnableControl(frame, on);
  for (const auto& r : kMethodRadios) mSetChecked(r.ident, m_model->mGetMethod() == r.method);
  for (const auto& r : kScaleRadios) mSetChecked(r.ident, m_model->mGetScaleCode() == r.code);
  // With normalization off the frames are already disabled, so the finer states are left until it
  // is on again.
  if (on) {
    mEnableControl(NORM_BY_SET, hasSets);
    mEnableControl(NORM_SET_NAME, hasSets && m_model->mGetMethod() == MSET_NORM_ANALYSIS_SET);
    mEnableControl(NORM_SET_PICK, hasSets && m_model->mGetMethod() == MSET_NORM_ANALYSIS_SET);
    mEnableControl(NORM_REVIEW_RATIOS, m_model->mGetMethod() == MSET_NORM_MEAN_LOG_RATIOS);
    mEnableControl(NORM_REVIEW_REGRESSION, m_model->mGetMethod() == MSET_NORM_LOCAL_REGRESSION);
    // Total density needs an image for each member: one missing image among ten is enough to
    // disable the choice.
    bool images = true;
    for (int m = 1; m <= m_model->mMemberCount(); ++m)
      if (!m_experiment->mGetMemberGelImage(m)) images = false;
    mEnableControl(NORM_BY_DENSITY, images);
    // Only specified values are typed; the other methods' columns are
    // read-only fields.
    if (m_table && m_table->mIsBuilt() && m_model->mGetMethod() == MSET_NORM_SPECIFIED)
      m_table->mEnableColumn(kNormFirstValueColumn, true);
    mEnableControl(NORM_USER_SCALE_FRAME, m_model->mGetScaleCode() == MSET_UNITS_USER);
    mSetChecked(NORM_SPOT_TO_SPOT, m_model->mGetSpotToSpot());
    // The verify button follows the choice in the working copy, though the check behind it looks
    // at the experiment's own setup.
    mEnableControl(NORM_VERIFY, m_model->mGetSpotToSpot());
  }
}

void NormalizationPanel::mSaturatedWarning(PlacementDesc* placement) {
  // The flags stay in the records after another method is chosen, so the method is tested too. The
  // totals have to be computed before this call, which the model does whenever the method is set.
  if (m_model->mGetMethod() != MSET_NORM_VALID_SPOTS || !m_model->mHasSaturated()) return;
  alert(kNormSaturatedTitle,
        "Saturated spots are present in this Experiment.\nThe gels with the saturated spots are highlighted.\n"
        "This can reduce the accuracy of this method.\nYou should normalize based on total density instead.",
        placement);
}

void NormalizationPanel::mChooseMethod(int method) {
  m_model->mSetMethod(method);  // its scale code, compensation off
  // The new method usually has other columns, so the table is filled at once; mFillTable replaces
  // it when it was made for another method.
  mFillTable();
}

int NormalizationPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // Cases that break share the refresh at the end. The review buttons return early because they
  // refresh before opening the review, and Done and Cancel because the panel may no longer exist.
  switch (event.ident) {
    case NORM_ENABLE:
      // The box mirrors the model, so a click turns the model's state over.
      m_model->mSetEnabled(m_model->mGetMethod() == MSET_NORM_NONE);
      mFillTable();
      mSaturatedWarning(&placement);
      break;
    case NORM_BY_VALID:
      mChooseMethod(MSET_NORM_VALID_SPOTS);
      mSaturatedWarning(&placement);
      break;
    case NORM_SPOT_TO_SPOT: {
      const bool on = !m_model->mGetSpotToSpot();
      // The choice is made first and checked second, because the check looks at the working copy's
      // setup as the choice leaves it. A failed check takes the choice back.
      m_model->mSetSpotToSpot(on);
      if (on && !m_model->mCheckMultichannel()) {
        alert(kMpgInvalidSetup, "Please use the Configure Experiment tool\nto setup the multichannel gels.", &placement);
        m_model->mSetSpotToSpot(false);
      }
      break;
    }
    case NORM_VERIFY: m_model->mVerifyMultichannel(&placement); break;
    case NORM_SET_PICK: {
      ExperimentAnalysisSets* sets = m_experiment->mGetAnalysisSets();
      // Sets can disappear while the panel is open, so the list is looked at again here. Without
      // sets the method falls back to the valid spots.
      if (!sets || sets->mCount() == 0) {
        alert(kNormNoSetsTitle, experiment_name(m_experiment).c_str(), &placement);
        mChooseMethod(MSET_NORM_VALID_SPOTS);
        break;
      }
      // The chooser is supplied from outside through a hook; without one the button changes
      // nothing.
      if (!norm_state().hooks.chooseSet) break;
      const std::string chosen = norm_state().hooks.chooseSet(m_experiment, this, NORM_SET_NAME);
      // An empty answer means that nothing was picked, and the earlier name and method stay.
      if (chosen.empty()) break;
      copy_text(m_setName, sizeof m_setName, chosen);
      shell_input_show(this, NORM_SET_NAME, m_setName);
      // The model gets the text from the buffer, cut to its size, so the input and the model
      // agree. It must come before the method is chosen, since that computes the totals of the set
      // named in the model.
      m_model->mSetAnalysisSetName(m_setName);
      mChooseMethod(MSET_NORM_ANALYSIS_SET);
      break;
    }
    case NORM_REVIEW_RATIOS:
      mChooseMethod(MSET_NORM_MEAN_LOG_RATIOS);
      // Done before the review opens, so the panel already shows the method the review is about.
      mUpdateControls();
      mOpenRatiosReview();
      return PANEL_GO_ON;
    case NORM_REVIEW_REGRESSION:
      mChooseMethod(MSET_NORM_LOCAL_REGRESSION);
      mUpdateControls();
      mOpenRegressionReview();
      return PANEL_GO_ON;
    case NORM_REPORT: mPrintReport(); break;
    case NORM_HELP: guide_services().mShowHelpTopic(kNormHelpTopic); break;
    case NORM_DONE:
      // A refused apply keeps the panel and its choices, so the user can correct them and try
      // again.
      if (!mApplyChoices(&placement)) break;
      delete this;
      // After the delete no member may be touched, so this returns directly and tells the caller
      // to stop handling the panel.
      return PANEL_STOP;
    case NORM_CANCEL: delete this; return PANEL_STOP;
    default:
      for (const auto& r : kMethodRadios)
        if (event.ident == r.ident) {
          // The name in the input goes to the model before the method is chosen, so the totals
          // computed next belong to the set shown.
          if (r.method == MSET_NORM_ANALYSIS_SET) m_model->mSetAnalysisSetName(m_setName);
          mChooseMethod(r.method);
        }
      for (const auto& r : kScaleRadios)
        if (event.ident == r.ident) m_model->mSetScaleCode(r.code);
      break;
  }
  mFillTable();
  mUpdateControls();
  return PANEL_GO_ON;
}

int NormalizationPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // Single keystrokes are let through unread; a half-typed number such as "0." would otherwise
  // bring up an alert.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  if (m_table && m_table->mOwnsControl(event.ident)) {
    // The table heard of the edit first and knows its row.
    if (m_model->mGetMethod() == MSET_NORM_SPECIFIED && m_table->mGetClickedColumn() == kNormFirstValueColumn)
      mTakeSpecifiedValue(m_table->mGetClickedRow(), &placement);
    // No refill is needed here, as mTakeSpecifiedValue rewrites the one cell concerned.
    return PANEL_GO_ON;
  }
  // A reference to the model's copy and not a snapshot, so values read from it below are the
  // current ones.
  const MatchSet& w = m_model->mWorkingCopy();
  float v = 0;
  switch (event.ident) {
    case NORM_SET_NAME:
      shell_input_take(this, NORM_SET_NAME, m_setName, sizeof m_setName);
      m_model->mSetAnalysisSetName(m_setName);
      // The name is stored under each method, but the totals are summed only when the set method
      // will use them.
      if (m_model->mGetMethod() == MSET_NORM_ANALYSIS_SET) m_model->mCompute();
      break;
    case NORM_SCALE_FACTOR:
      shell_input_take(this, NORM_SCALE_FACTOR, m_scaleFactor, sizeof m_scaleFactor);
      // The factor must be a number above 0. Anything else is replaced in the input by the factor
      // still in force, and the model is not touched.
      if (!parse_number(m_scaleFactor, &v) || !(v > 0)) {
        alert(kNormBadScaleTitle, "Specified scale factor must be > 0.0", &placement);
        std::snprintf(m_scaleFactor, sizeof m_scaleFactor, "%.1f",
                      double(mset_norm_scale(w.m_norm_units, w.m_norm_scale)));
      } else {
        // Factor and units are stored by one call, so the current units go back in unchanged. The
        // array is turned into a temporary string first, and the model does not copy the array
        // onto itself.
        m_model->mSetUserScale(v, w.m_norm_units_text);
      }
      shell_input_show(this, NORM_SCALE_FACTOR, m_scaleFactor);
      break;
    case NORM_UNITS:
      shell_input_take(this, NORM_UNITS, m_units, sizeof m_units);
      m_model->mSetUserScale(w.m_norm_scale, m_units);
      break;
    default: return PANEL_GO_ON;
  }
  mFillTable();
  mUpdateControls();
  return PANEL_GO_ON;
}

bool NormalizationPanel::mApplyChoices(PlacementDesc* placement) {
  std::string text;
  // Gels of the setup that are no members explain a refusal as well.
  m_model->mReportSetupNotMembers(placement);
  // This check also computes whatever the chosen method still lacks, so mApply must not be moved
  // ahead of it.
  if (!m_model->mValidate(text)) {
    alert(kNormApplyFailed, text.c_str(), placement);
    return false;
  }
  m_model->mApply();
  // The experiment's windows drop the tools stacked on them: what they
  // showed was drawn from the old quantities.
  if (Gvrwin* window = m_experiment->m_item ? ws_item_window(m_experiment->m_item) : nullptr)
    fun_exec_at_centre(kNormPopToolsCommand, -1, window);
  experiment_creation_services().mRefreshSummary();  // refreshes and raises an open summary
  return true;
}

namespace {

// The member table of a method: headers with their widths, one row of
// cells a member.
struct MemberColumn {
  const char* header;
  int width;
};

// Describes the value columns only; the name column is added by mMakeTable. The order here must
// match the order of the cells in mMemberCells, as the two are joined by position alone.
std::vector<MemberColumn> member_columns(int method) {
  switch (method) {
    case MSET_NORM_ANALYSIS_SET: return {{"Spot Count", 12}, {"Analysis Set Qty", 24}};
    case MSET_NORM_VALID_SPOTS: return {{"Spot Count", 12}, {"Valid Spot Qty", 24}};
    case MSET_NORM_TOTAL_DENSITY: return {{"Pixel Count", 24}, {"Total Density", 24}};
    case MSET_NORM_SPECIFIED: return {{"Specified Value", 24}};
    case MSET_NORM_COUNTS_LOADED: return {{"Counts Loaded", 24}, {"Comp.", 6}};
    case MSET_NORM_MEAN_LOG_RATIOS:
      return {{"Spot Count", 12}, {"Mean Log Ratio", 18}, {"Standard Deviation", 18}, {"Resulting Denominator", 24}};
    case MSET_NORM_LOCAL_REGRESSION: return {{"Spot Count", 12}, {"Approx. Interception", 24}, {"Approx. Slope", 24}};
    // Two blank columns plus the name column make the three of kNoMethodColumns.
    default: return {{"", 12}, {"", 24}};
  }
}

std::string cell(const char* format, double value) {
  // Even the largest float, with 39 digits before the point, fits with the formats used here; a
  // longer text would be cut.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
std::string cell(int value) { return std::to_string(value); }

}  // namespace

// Row r holds member r + 1, and the first cell of each row is the image name. mFillTable and
// mTakeSpecifiedValue rely on this numbering.
std::vector<std::vector<std::string>> NormalizationPanel::mMemberCells() const {
  const int method = m_model->mGetMethod();
  std::vector<std::vector<std::string>> rows;
  for (int m = 1; m <= m_model->mMemberCount(); ++m) {
    const NormalizationMemberRecord& r = m_model->mGetRecord(m);
    std::vector<std::string> row{m_experiment->mGetMemberImageName(m)};
    switch (method) {
      case MSET_NORM_ANALYSIS_SET: row.insert(row.end(), {cell(r.setSpotCount), cell("%.1f", r.setQuantity)}); break;
      case MSET_NORM_VALID_SPOTS:
        row.insert(row.end(), {cell(r.validCount), cell("%.1f", r.validQuantity)});
        break;
      case MSET_NORM_TOTAL_DENSITY:
        // A member without an image gets blank cells, since a 0 could be read as a measured
        // density.
        if (m_experiment->mGetMemberGelImage(m))
          row.insert(row.end(), {cell(r.pixelCount), cell("%.0f", r.totalDensity)});
        else
          row.insert(row.end(), {"", ""});
        break;
      case MSET_NORM_SPECIFIED: row.push_back(cell("%.1f", r.specifiedValue)); break;
      case MSET_NORM_COUNTS_LOADED:
        // The compensation column reads 1.000 while compensation is off, whatever factor the
        // record holds.
        row.insert(row.end(), {cell("%.1f", r.countsLoaded),
                               cell("%.3f", m_model->mGetCompensation() ? double(r.compensation) : 1.0)});
        break;
      case MSET_NORM_MEAN_LOG_RATIOS:
        row.insert(row.end(), {cell(r.pairCount), cell("%.6f", r.meanLogRatio), cell("%.6f", r.sdLogRatio),
                               cell("%.6f", m_model->mGetResultingDenominator(m))});
        break;
      case MSET_NORM_LOCAL_REGRESSION:
        row.insert(row.end(), {cell(r.fit.pairCount), cell("%.5f", r.fit.intercept), cell("%.5f", r.fit.slope)});
        break;
      default: row.insert(row.end(), {"", ""}); break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void NormalizationPanel::mMakeTable() {
  // Noted before the old table is dropped, as it decides whether the new one must be put on the
  // panel at once.
  const bool rebuild = m_table && m_table->mIsBuilt();
  // The old table goes before the new one is made, because both use the same control ident on this
  // panel.
  m_table.reset();
  const int method = m_model->mGetMethod();
  const std::vector<MemberColumn> columns = member_columns(method);
  // One more than the value columns, for the gel image name. The specified method thus has two
  // columns and the mean of log ratios five.
  const int count = int(columns.size()) + 1;
  m_table = std::make_unique<CPanelTable>(this, NORM_MEMBER_TABLE, std::max(1, m_model->mMemberCount()),
                                          method == MSET_NORM_NONE ? kNoMethodColumns : count, kTableRows, nullptr);
  m_tableMethod = method;
  CPanelTable& t = *m_table;
  t.mSetColumnKind(kNormNameColumn, TABLE_CELL_FIELD);
  t.mSetColumnWidth(kNormNameColumn, kNameWidth);
  t.mSetCellText(TABLE_HEADER_ROW, kNormNameColumn, "Gel Image Name");
  for (int c = 0; c < int(columns.size()); ++c) {
    const int column = c + kNormFirstValueColumn;
    // Only specified values are typed.
    t.mSetColumnKind(column, method == MSET_NORM_SPECIFIED ? TABLE_CELL_INPUT : TABLE_CELL_FIELD);
    t.mSetColumnWidth(column, columns[std::size_t(c)].width);
    t.mSetCellText(TABLE_HEADER_ROW, column, columns[std::size_t(c)].header);
  }
  // During the first build the panel has no table controls yet, and mBuildControls adds them
  // itself.
  if (!rebuild) return;
  // The frame is already on the panel, so the builder is attached to it by its ident and the new
  // table takes the old one's place.
  PanelBuilder frame(this, NORM_MEMBER_TABLE_FRAME);
  t.mBuildControls(frame, ROW_NEW);
  // The panel takes the new table's size when it is next drawn.
  mRefreshControl(NORM_MEMBER_FRAME, false);
}

void NormalizationPanel::mFillTable() {
  // The single place where the table is matched to the method, so callers can change the method
  // and simply fill the table afterwards.
  if (!m_table || m_tableMethod != m_model->mGetMethod()) mMakeTable();
  CPanelTable& t = *m_table;
  const std::vector<std::vector<std::string>> rows = mMemberCells();
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < int(rows[std::size_t(r)].size()) && c < t.mColumnCount(); ++c)
      t.mSetCellText(r, c, rows[std::size_t(r)][std::size_t(c)].c_str());
  // Texts can be set before the controls exist, but colouring and redrawing need them. On the
  // first build this is reached after mBuildControls has built the table.
  if (!t.mIsBuilt()) return;
  // The valid spot total of a member with saturated spots stands out; the
  // table is made anew for every method, so no colour needs taking back.
  constexpr int kValidQuantityColumn = kNormFirstValueColumn + 1;
  // Members count from 1 and rows from 0, so the quantity of member 3 is coloured in row 2.
  if (m_tableMethod == MSET_NORM_VALID_SPOTS)
    for (int m = 1; m <= m_model->mMemberCount(); ++m)
      if (m_model->mGetRecord(m).hasSaturated) t.mSetCellColour(m - 1, kValidQuantityColumn, kNormSaturatedColour, false);
  t.mRedraw();
}

std::string NormalizationPanel::mTableText() const {
  // Gives the header line and then one line a row, cells parted by tabs, as the table holds them
  // at the moment. No table gives an empty text.
  if (!m_table) return std::string();
  auto line = [&](int row) {
    std::string out;
    for (int c = 0; c < m_table->mColumnCount(); ++c) {
      const char* text = m_table->mGetCellText(row, c);
      out += (c ? "\t" : "") + std::string(text ? text : "");
    }
    return out + "\n";
  };
  std::string out = line(TABLE_HEADER_ROW);
  for (int r = 0; r < m_table->mRowCount(); ++r) out += line(r);
  return out;
}

void NormalizationPanel::mTakeSpecifiedValue(int row, PlacementDesc* placement) {
  // Table rows start at 0: an edit in row 0 belongs to member 1. A row that stands for no member
  // is ignored.
  const int member = row + 1;
  if (member < 1 || member > m_model->mMemberCount()) return;
  float v = 0;
  const char* text = m_table->mGetCellText(row, kNormFirstValueColumn);
  // Zero and negative numbers are refused at once, as they could not serve as denominators;
  // mValidate would otherwise turn them down only at Done.
  if (!text || !parse_number(text, &v) || !(v > 0))
    alert(kNormBadValueTitle, "Value must be > 0.0", placement);
  else
    m_model->mSetSpecifiedValue(member, v);
  // Written back from the record in both cases. An accepted "12" is shown as "12.0", and a refused
  // entry is replaced by the value that was there before.
  m_table->mFormatCell(row, kNormFirstValueColumn, "%.1f", double(m_model->mGetRecord(member).specifiedValue));
}

bool NormalizationPanel::mStepTableEdit(pel* from, uint32_t move) {
  // The flag stops a loop: when the table moves the focus while stepping, the hook is called
  // again, and that inner move must take the usual way.
  if (m_steppingEdit || !from || !m_table || !m_table->mIsBuilt() || !m_table->mOwnsControl(from->ident)) return false;
  const bool down = move == PNL_FOCUS_NEXT || move == PNL_FOCUS_DOWN;
  const bool up = move == PNL_FOCUS_PREVIOUS || move == PNL_FOCUS_UP;
  // Other kinds of move are left to the panel's normal handling, which a result of false asks for.
  if (!down && !up) return false;
  // Which row the edited cell stands in: the table steps from there and
  // scrolls the next row into view.
  int row = -1;
  for (int r = 0; r < m_table->mRowCount() && row < 0; ++r)
    if (m_table->mCellElement(r, kNormFirstValueColumn) == from) row = r;
  // The control belongs to the table but is not a value cell, so there is no row to step from.
  if (row < 0) return false;
  // Past the first and last rows the focus leaves the table as usual.
  if ((down && row + 1 >= m_table->mRowCount()) || (up && row == 0)) return false;
  m_steppingEdit = true;
  if (down) m_table->mAdvanceEditRow(from->ident);
  else m_table->mScrollUpRow(from->ident);
  m_steppingEdit = false;
  return true;
}

ReportTable NormalizationPanel::mReportTable() const {
  ReportTable table;
  // The report takes what the table shows, so mFillTable must have run after the last change.
  if (m_table) table.mFillFromPanelTable(*m_table);
  table.m_title = kNormReportTitle + experiment_name(m_experiment);
  return table;
}

bool NormalizationPanel::mPrintReport() {
  // The report gets a ReportTable object of its own, separate from the panel's CPanelTable. The
  // result tells whether a report was opened.
  return CReport::mOpen(new CTableReport(std::make_unique<ReportTable>(mReportTable()), m_experiment->m_item)) !=
         nullptr;
}

NormalizationMemberReview* NormalizationPanel::mOpenRegressionReview() {
  // Unlike the ratios review, this one is opened through a hook. Without a hook the button still
  // chooses the method and nothing opens.
  if (!norm_state().hooks.openRegressionReview) return nullptr;
  return norm_state().hooks.openRegressionReview(m_experiment, m_model.get(), this);
}

NormalizationMemberReview* NormalizationPanel::mOpenRatiosReview() {
  // The review is given the model without owning it. The panel learns of it through mReviewOpened,
  // and only a review registered there is deleted by this panel's destructor.
  auto* review = new NormalizeRatiosPanel(m_experiment, m_model.get(), this);
  review->mShow(PNL_OPEN_MODELESS);
  return review;
}

int cmd_normalize(CommandRecord* record) {
  // The context check comes first, since the experiment used below is taken from its result. The
  // command returns -1 when no panel could be offered and 0 when one is open.
  CommandContext* c = fun_check_context(record, kNormContext);
  if (!c || !c->mset) return -1;
  // The tree level is tested before the open panel is looked for, so calling the command on a
  // higher-level match set brings the alert and does not raise the panel.
  if (c->mset->m_treelevel > kMsetGelTreeLevel) {
    app_commands().mAlert(ALERT_ALERT, "Unable to normalize.", "Normalization applies only to level one matchsets.",
                          c->win);
    return -1;
  }
  if (NormalizationPanel* open = NormalizationPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  NormalizationPanel* panel = nullptr;
  try {
    // Throws for an experiment without members. The pointer is then never used, and the
    // exception's text becomes the detail of the alert.
    panel = new NormalizationPanel(c->mset);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, "Unable to normalize.", e.text(), c->win);
    return -1;
  }
  // Nobody keeps the pointer from here on: the panel is found again through mOpenPanel and deletes
  // itself on Done or Cancel.
  panel->mShow(PNL_OPEN_MODELESS);
  return 0;
}

// Has to run once at start-up; until then the command number has no handler from here.
void normalization_panel_install() { skel_add_command_handler({kNormCommand, &cmd_normalize, 0}); }
