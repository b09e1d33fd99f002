#include "quantities/normalization_panel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace {

// Requirement of the command: an experiment.
constexpr uint32_t kNormContext = CTX_MSET_LOADED;
// Radio groups and size groups.
constexpr int32_t kMethodRadio = 1;
constexpr int32_t kScaleRadio = 2;
constexpr int32_t kButtonGroup = 3;
constexpr int32_t kLabelGroup = 4;
constexpr int kTableRows = 12;
constexpr int kTableColumns = 96;
constexpr int kNameWidth = 32;

struct NormPanelState {
  NormalizationPanel* open = nullptr;
};

NormPanelState& norm_state() {
  static NormPanelState s;
  return s;
}

const struct {
  int32_t ident;
  int method;
} kMethodRadios[] = {
    {NORM_BY_SET, MSET_NORM_ANALYSIS_SET},        {NORM_BY_VALID, MSET_NORM_VALID_SPOTS},
    {NORM_BY_DENSITY, MSET_NORM_TOTAL_DENSITY},   {NORM_BY_SPECIFIED, MSET_NORM_SPECIFIED},
    {NORM_BY_LOG_RATIOS, MSET_NORM_MEAN_LOG_RATIOS}, {NORM_BY_REGRESSION, MSET_NORM_LOCAL_REGRESSION},
};

const struct {
  int32_t ident;
  int code;
} kScaleRadios[] = {
    {NORM_SCALE_PPM, MSET_UNITS_PPM},
    {NORM_SCALE_PERCENT, MSET_UNITS_PERCENT},
    {NORM_SCALE_NONE, MSET_UNITS_NORM},
    {NORM_SCALE_USER, MSET_UNITS_USER},
};

void copy_text(char* to, std::size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// A typed number; false for text that is not one.
bool parse_number(const char* text, float* value) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (end == text) return false;
  while (*end == ' ') ++end;
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

Gvrwin* window_of(PlacementDesc* placement) { return placement ? placement->window : nullptr; }

void alert(const char* title, const char* detail, PlacementDesc* placement) {
  app_commands().mAlert(ALERT_ALERT, title, detail, window_of(placement));
}

}  // namespace

NormalizationPanel* NormalizationPanel::mOpenPanel() { return norm_state().open; }

void normalization_panel_reset() { norm_state().open = nullptr; }

NormalizationPanel::NormalizationPanel(MatchSet* experiment) : m_experiment(experiment) {
  m_model = std::make_unique<NormalizationModel>(experiment);  // throws for no experiment or members
  m_model->mCompute();
  const MatchSet& w = m_model->mWorkingCopy();
  copy_text(m_setName, sizeof m_setName, w.m_norm_anlset_name);
  std::snprintf(m_scaleFactor, sizeof m_scaleFactor, "%.1f", double(mset_norm_scale(w.m_norm_units, w.m_norm_scale)));
  copy_text(m_units, sizeof m_units, w.m_norm_units_text);
  std::snprintf(m_specifiedValue, sizeof m_specifiedValue, "%.1f", double(m_model->mGetRecord(1).specifiedValue));
  if (experiment->m_item) mAttachItem(experiment->m_item);
  norm_state().open = this;
}

NormalizationPanel::~NormalizationPanel() {
  mDetachItem();
  if (norm_state().open == this) norm_state().open = nullptr;
}

void NormalizationPanel::mBuildControls() {
  mSetTitleFromCommand(kNormCommand);
  PanelBuilder b(this);
  b.mAddCheckBox(NORM_ENABLE, ROW_NEW, "Enable Normalization", 0);
  PanelBuilder method = b.mAddTitledFrame(NORM_METHOD_FRAME, ROW_NEW, "Normalization Method", TITLED_FRAME_ETCHED);
  method.mAddRadioButton(NORM_BY_SET, ROW_NEW, "Total quantity in Analysis set", kMethodRadio, kLabelGroup);
  method.mAddTextInput(NORM_SET_NAME, ROW_SAME, m_setName, sizeof m_setName, kNormSetNameChars);
  method.mAddRadioButton(NORM_BY_VALID, ROW_NEW, "Total quantity of valid spots", kMethodRadio, kLabelGroup);
  method.mAddRadioButton(NORM_BY_DENSITY, ROW_NEW, "Total density in gel image", kMethodRadio, kLabelGroup);
  method.mAddRadioButton(NORM_BY_SPECIFIED, ROW_NEW, "Specified value", kMethodRadio, kLabelGroup);
  method.mAddLabel(0, ROW_SAME, "Member");
  method.mAddTextInput(NORM_SPECIFIED_MEMBER, ROW_SAME, m_specifiedMember, sizeof m_specifiedMember, kNormMemberChars);
  method.mAddTextInput(NORM_SPECIFIED_VALUE, ROW_SAME, m_specifiedValue, sizeof m_specifiedValue, kNormScaleChars);
  method.mAddRadioButton(NORM_BY_LOG_RATIOS, ROW_NEW, "Mean of log ratios", kMethodRadio, kLabelGroup);
  method.mAddRadioButton(NORM_BY_REGRESSION, ROW_NEW, "Local regression model (LOESS)", kMethodRadio, kLabelGroup);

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
  multi.mAddButton(NORM_VERIFY, ROW_NEW, "Verify normalization", kButtonGroup);

  PanelBuilder members = b.mAddTitledFrame(NORM_MEMBER_FRAME, ROW_NEW, "Member Information", TITLED_FRAME_ETCHED);
  mFillTable();
  members.mAddTextList(NORM_MEMBER_TABLE, ROW_NEW, &m_table, kTableRows, kTableColumns);

  b.mAddDoneButton(NORM_DONE, ROW_NEW, kButtonGroup, 0);
  b.mAddCancelButton(NORM_CANCEL, ROW_SAME, kButtonGroup, 0);
  mSetCancelControl(NORM_CANCEL);
  for (int32_t ident : {NORM_SET_NAME, NORM_SPECIFIED_MEMBER, NORM_SPECIFIED_VALUE, NORM_SCALE_FACTOR, NORM_UNITS}) {
    const char* text = ident == NORM_SET_NAME           ? m_setName
                       : ident == NORM_SPECIFIED_MEMBER ? m_specifiedMember
                       : ident == NORM_SPECIFIED_VALUE  ? m_specifiedValue
                       : ident == NORM_SCALE_FACTOR     ? m_scaleFactor
                                                        : m_units;
    shell_input_show(this, ident, text);
  }
}

void NormalizationPanel::mAfterOpen() {
  PlacementDesc placement = mPlacementOverPanel();
  mSaturatedWarning(&placement);
  if (m_model->mGetMethod() != MSET_NORM_NONE && m_model->mGetSpotToSpot() && !m_model->mCheckMultichannel()) {
    alert(kMpgInvalidSetup, "Spot to spot normalization disabled.", &placement);
    m_model->mSetSpotToSpot(false);
    mUpdateControls();
  }
}

void NormalizationPanel::mUpdateControls() {
  const int method = m_model->mGetMethod();
  const bool on = method != MSET_NORM_NONE;
  ExperimentAnalysisSets* sets = m_experiment->mGetAnalysisSets();
  const bool hasSets = sets && sets->mCount() > 0;
  if (method == MSET_NORM_ANALYSIS_SET && !hasSets) {
    m_model->mSetMethod(MSET_NORM_VALID_SPOTS);
    mFillTable();
  }
  mSetChecked(NORM_ENABLE, on);
  for (int32_t frame : {NORM_METHOD_FRAME, NORM_SCALE_FRAME, NORM_MEMBER_FRAME, NORM_MULTICHANNEL_FRAME})
    mEnableControl(frame, on);
  for (const auto& r : kMethodRadios) mSetChecked(r.ident, m_model->mGetMethod() == r.method);
  for (const auto& r : kScaleRadios) mSetChecked(r.ident, m_model->mGetScaleCode() == r.code);
  if (on) {
    mEnableControl(NORM_BY_SET, hasSets);
    mEnableControl(NORM_SET_NAME, hasSets && m_model->mGetMethod() == MSET_NORM_ANALYSIS_SET);
    bool images = true;
    for (int m = 1; m <= m_model->mMemberCount(); ++m)
      if (!m_experiment->mGetMemberGelImage(m)) images = false;
    mEnableControl(NORM_BY_DENSITY, images);
    const bool specified = m_model->mGetMethod() == MSET_NORM_SPECIFIED;
    mEnableControl(NORM_SPECIFIED_MEMBER, specified);
    mEnableControl(NORM_SPECIFIED_VALUE, specified);
    mEnableControl(NORM_USER_SCALE_FRAME, m_model->mGetScaleCode() == MSET_UNITS_USER);
    mSetChecked(NORM_SPOT_TO_SPOT, m_model->mGetSpotToSpot());
    mEnableControl(NORM_VERIFY, m_model->mGetSpotToSpot());
  }
  mRefreshControl(NORM_MEMBER_TABLE, true);
}

void NormalizationPanel::mSaturatedWarning(PlacementDesc* placement) {
  if (m_model->mGetMethod() != MSET_NORM_VALID_SPOTS || !m_model->mHasSaturated()) return;
  alert(kNormSaturatedTitle,
        "Saturated spots are present in this Experiment.\nThe gels with the saturated spots are highlighted.\n"
        "This can reduce the accuracy of this method.\nYou should normalize based on total density instead.",
        placement);
}

void NormalizationPanel::mChooseMethod(int method) {
  m_model->mSetMethod(method);  // its scale code, compensation off
  mFillTable();
}

int NormalizationPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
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
      m_model->mSetSpotToSpot(on);
      if (on && !m_model->mCheckMultichannel()) {
        alert(kMpgInvalidSetup, "Please use the Configure Experiment tool\nto setup the multichannel gels.", &placement);
        m_model->mSetSpotToSpot(false);
      }
      break;
    }
    case NORM_VERIFY: m_model->mVerifyMultichannel(&placement); break;
    case NORM_DONE:
      if (!mApplyChoices(&placement)) break;
      delete this;
      return PANEL_STOP;
    case NORM_CANCEL: delete this; return PANEL_STOP;
    default:
      for (const auto& r : kMethodRadios)
        if (event.ident == r.ident) {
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
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  const MatchSet& w = m_model->mWorkingCopy();
  float v = 0;
  switch (event.ident) {
    case NORM_SET_NAME:
      shell_input_take(this, NORM_SET_NAME, m_setName, sizeof m_setName);
      m_model->mSetAnalysisSetName(m_setName);
      if (m_model->mGetMethod() == MSET_NORM_ANALYSIS_SET) m_model->mCompute();
      break;
    case NORM_SCALE_FACTOR:
      shell_input_take(this, NORM_SCALE_FACTOR, m_scaleFactor, sizeof m_scaleFactor);
      if (!parse_number(m_scaleFactor, &v) || !(v > 0)) {
        alert(kNormBadScaleTitle, "Specified scale factor must be > 0.0", &placement);
        std::snprintf(m_scaleFactor, sizeof m_scaleFactor, "%.1f",
                      double(mset_norm_scale(w.m_norm_units, w.m_norm_scale)));
      } else {
        m_model->mSetUserScale(v, w.m_norm_units_text);
      }
      shell_input_show(this, NORM_SCALE_FACTOR, m_scaleFactor);
      break;
    case NORM_UNITS:
      shell_input_take(this, NORM_UNITS, m_units, sizeof m_units);
      m_model->mSetUserScale(w.m_norm_scale, m_units);
      break;
    case NORM_SPECIFIED_MEMBER: {
      shell_input_take(this, NORM_SPECIFIED_MEMBER, m_specifiedMember, sizeof m_specifiedMember);
      const int member = std::atoi(m_specifiedMember);
      const NormalizationMemberRecord& r = m_model->mGetRecord(member);
      std::snprintf(m_specifiedValue, sizeof m_specifiedValue, "%.1f", double(r.specifiedValue));
      shell_input_show(this, NORM_SPECIFIED_VALUE, m_specifiedValue);
      break;
    }
    case NORM_SPECIFIED_VALUE: {
      shell_input_take(this, NORM_SPECIFIED_VALUE, m_specifiedValue, sizeof m_specifiedValue);
      const int member = std::atoi(m_specifiedMember);
      if (!parse_number(m_specifiedValue, &v) || !(v > 0))
        alert(kNormBadValueTitle, "Value must be > 0.0", &placement);
      else
        m_model->mSetSpecifiedValue(member, v);
      std::snprintf(m_specifiedValue, sizeof m_specifiedValue, "%.1f",
                    double(m_model->mGetRecord(member).specifiedValue));
      shell_input_show(this, NORM_SPECIFIED_VALUE, m_specifiedValue);
      break;
    }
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
  if (!m_model->mValidate(text)) {
    alert(kNormApplyFailed, text.c_str(), placement);
    return false;
  }
  m_model->mApply();
  experiment_creation_services().mRefreshSummary();
  return true;
}

void NormalizationPanel::mFillTable() {
  const int method = m_model->mGetMethod();
  char line[256];
  auto header = [&](const char* a, const char* b, const char* c, const char* d) {
    std::snprintf(line, sizeof line, "%-*s %12s %24s %18s %24s\n", kNameWidth, "Gel Image Name", a, b, c, d);
    m_table = line;
  };
  switch (method) {
    case MSET_NORM_ANALYSIS_SET: header("Spot Count", "Analysis Set Qty", "", ""); break;
    case MSET_NORM_VALID_SPOTS: header("Spot Count", "Valid Spot Qty", "", ""); break;
    case MSET_NORM_TOTAL_DENSITY: header("Pixel Count", "Total Density", "", ""); break;
    case MSET_NORM_SPECIFIED: header("", "Specified Value", "", ""); break;
    case MSET_NORM_COUNTS_LOADED: header("", "Counts Loaded", "Comp.", ""); break;
    case MSET_NORM_MEAN_LOG_RATIOS:
      header("Spot Count", "Mean Log Ratio", "Standard Deviation", "Resulting Denominator");
      break;
    case MSET_NORM_LOCAL_REGRESSION: header("Spot Count", "Approx. Interception", "Approx. Slope", ""); break;
    default: header("", "", "", ""); break;
  }
  for (int m = 1; m <= m_model->mMemberCount(); ++m) {
    const NormalizationMemberRecord& r = m_model->mGetRecord(m);
    std::string name = m_experiment->mGetMemberImageName(m);
    if (name.size() > std::size_t(kNameWidth)) name.resize(std::size_t(kNameWidth));
    const char* n = name.c_str();
    switch (method) {
      case MSET_NORM_ANALYSIS_SET:
        std::snprintf(line, sizeof line, "%-*s %12d %24.1f\n", kNameWidth, n, r.setSpotCount, double(r.setQuantity));
        break;
      case MSET_NORM_VALID_SPOTS:
        std::snprintf(line, sizeof line, "%-*s %12d %24.1f%s\n", kNameWidth, n, r.validCount,
                      double(r.validQuantity), r.hasSaturated ? "  (saturated)" : "");
        break;
      case MSET_NORM_TOTAL_DENSITY:
        if (m_experiment->mGetMemberGelImage(m))
          std::snprintf(line, sizeof line, "%-*s %12d %24.0f\n", kNameWidth, n, r.pixelCount, double(r.totalDensity));
        else
          std::snprintf(line, sizeof line, "%-*s\n", kNameWidth, n);
        break;
      case MSET_NORM_SPECIFIED:
        std::snprintf(line, sizeof line, "%-*s %12s %24.1f\n", kNameWidth, n, "", double(r.specifiedValue));
        break;
      case MSET_NORM_COUNTS_LOADED:
        std::snprintf(line, sizeof line, "%-*s %12s %24.1f %18.3f\n", kNameWidth, n, "", double(r.countsLoaded),
                      m_model->mGetCompensation() ? double(r.compensation) : 1.0);
        break;
      case MSET_NORM_MEAN_LOG_RATIOS:
        std::snprintf(line, sizeof line, "%-*s %12d %24.6f %18.6f %24.6f\n", kNameWidth, n, r.pairCount,
                      double(r.meanLogRatio), double(r.sdLogRatio), double(m_model->mGetResultingDenominator(m)));
        break;
      case MSET_NORM_LOCAL_REGRESSION:
        std::snprintf(line, sizeof line, "%-*s %12d %24.5f %18.5f\n", kNameWidth, n, r.fit.pairCount,
                      double(r.fit.intercept), double(r.fit.slope));
        break;
      default: std::snprintf(line, sizeof line, "%-*s\n", kNameWidth, n); break;
    }
    m_table += line;
  }
}

int cmd_normalize(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kNormContext);
  if (!c || !c->mset) return -1;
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
    panel = new NormalizationPanel(c->mset);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, "Unable to normalize.", e.text(), c->win);
    return -1;
  }
  panel->mShow(PNL_OPEN_MODELESS);
  return 0;
}

void normalization_panel_install() { skel_add_command_handler({kNormCommand, &cmd_normalize, 0}); }
