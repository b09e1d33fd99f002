/*
 * Lets the user choose, in a modal panel, what an experiment's spot display shows and how each
 * kind's labels look. The command builds the panel, which copies the experiment's saved choice
 * into m_kind and m_category. Control events change only those copies, after which mUpdateControls
 * brings the controls into line with them. Apply writes them back to the experiment and runs the
 * show command; label formats take a separate path and are saved as soon as they are edited.
 */
#include "detection/spot_attributes_panel.h"

#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "detection/spot_attributes.h"
#include "detection/spot_dialogs.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"

namespace {

constexpr uint32_t kSapOpenFlags = 8;
constexpr int32_t kSapRadioGroup = 1;
constexpr int32_t kSapFormatSizeGroup = 2;
constexpr int32_t kSapButtonSizeGroup = 3;
constexpr int kSapButtonMargin = 6;
const char* const kSapFormatText = "Format";

// Ties a kind to its radio button and its Format button. Both idents are a base plus the kind, so
// a kind must stay between 1 and 9 to keep the two ranges apart.
struct SapRow {
  int kind;
  const char* label;
};
// The panel's order of the kinds.
constexpr SapRow kSapRows[] = {
    {GSP_ATTR_QUANTITY, "Spot Quantities"}, {GSP_ATTR_QUALITY, "Spot Qualities"}, {GSP_ATTR_SSP, "SSP Numbers"},
    {GSP_ATTR_MR_PI, "Mr pI Values"},       {GSP_ATTR_DSN, "DSN Numbers"},        {GSP_ATTR_ANNOTATION, "Annotations"},
};

// A saved kind is used only when it can be shown: annotations need an experiment that has some,
// and a value outside the range from quantity to Mr pI falls back to quantities.
int sap_preselected_kind(MatchSet* experiment) {
  const int kind = gsp_attribute_experiment().mSelectedSpotAttribute(experiment);
  if (kind == GSP_ATTR_ANNOTATION) return gsp_annotation_services().mHasAnnotations(experiment) ? kind : GSP_ATTR_QUANTITY;
  return kind >= GSP_ATTR_QUANTITY && kind <= GSP_ATTR_MR_PI ? kind : GSP_ATTR_QUANTITY;
}

}  // namespace

CSpotAttributesPropertiesPanel::CSpotAttributesPropertiesPanel(MatchSet* experiment, const PlacementDesc& placement)
    : m_experiment(experiment), m_placement(placement), m_kind(sap_preselected_kind(experiment)) {
  GspAnnotationServices& an = gsp_annotation_services();
  const std::string selected = gsp_attribute_experiment().mSelectedCategory(experiment);
  // A saved category that the experiment does not have leaves m_category empty, and Apply then
  // asks for one if annotations are chosen.
  if (an.mHasAnnotations(experiment) && an.mHasCategory(experiment, selected)) m_category = selected;
  std::snprintf(m_categoryText, sizeof m_categoryText, "%s", m_category.c_str());
}

void CSpotAttributesPropertiesPanel::mBuildControls() {
  PanelBuilder b(this);
  for (const SapRow& r : kSapRows) {
    b.mAddRadioButton(GSP_ATTR_PANEL_RADIO + r.kind, ROW_NEW, r.label, kSapRadioGroup, 0);
    b.mAddButton(GSP_ATTR_PANEL_FORMAT + r.kind, ROW_SAME, kSapFormatText, kSapFormatSizeGroup);
  }
  b.mAddTextInput(GSP_ATTR_PANEL_CATEGORY, ROW_NEW, m_categoryText, int(sizeof m_categoryText),
                  kGspAttrCategoryChars);
  b.mAddButton(GSP_ATTR_PANEL_PICK, ROW_SAME, "...", 0);
  b.mAddApplyButton(GSP_ATTR_PANEL_APPLY, ROW_NEW, kSapButtonSizeGroup, kSapButtonMargin);
  b.mAddCancelButton(GSP_ATTR_PANEL_CANCEL, ROW_SAME, kSapButtonSizeGroup, kSapButtonMargin);
  mSetDefaultControl(GSP_ATTR_PANEL_APPLY);
  mSetCancelControl(GSP_ATTR_PANEL_CANCEL);
}

void CSpotAttributesPropertiesPanel::mAfterBuild() {
  mSetPlacement(&m_placement);
  mSetTitle("Spot Attributes Properties");
}

void CSpotAttributesPropertiesPanel::mUpdateControls() {
  for (const SapRow& r : kSapRows) mSetChecked(GSP_ATTR_PANEL_RADIO + r.kind, r.kind == m_kind);
  GelSpots* master = ctx_experiment_services().mMasterSpots(m_experiment);
  const bool dsn = master && master->mHasDsnGrid();
  mEnableControl(GSP_ATTR_PANEL_RADIO + GSP_ATTR_DSN, dsn);
  mEnableControl(GSP_ATTR_PANEL_FORMAT + GSP_ATTR_DSN, dsn);
  // The buffer holds 16 characters and a terminator, so a 20-character category shows its first 16
  // while m_category keeps all 20.
  std::snprintf(m_categoryText, sizeof m_categoryText, "%s", m_category.c_str());
  mRefreshControl(GSP_ATTR_PANEL_CATEGORY, true);
  const bool annotations = gsp_annotation_services().mHasAnnotations(m_experiment);
  mEnableControl(GSP_ATTR_PANEL_RADIO + GSP_ATTR_ANNOTATION, annotations);
  mEnableControl(GSP_ATTR_PANEL_FORMAT + GSP_ATTR_ANNOTATION, annotations);
  const bool picking = annotations && m_kind == GSP_ATTR_ANNOTATION;
  mEnableControl(GSP_ATTR_PANEL_CATEGORY, picking);
  mEnableControl(GSP_ATTR_PANEL_PICK, picking);
}

int CSpotAttributesPropertiesPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t id = event.ident;
  // The offset from the base is the kind: ident 13 is the radio button of kind 3, ident 23 its
  // Format button.
  if (id > GSP_ATTR_PANEL_RADIO && id <= GSP_ATTR_PANEL_RADIO + GSP_ATTR_ANNOTATION) {
    m_kind = id - GSP_ATTR_PANEL_RADIO;
  } else if (id > GSP_ATTR_PANEL_FORMAT && id <= GSP_ATTR_PANEL_FORMAT + GSP_ATTR_ANNOTATION) {
    // Format also selects its kind, so the radio button follows the format being edited.
    m_kind = id - GSP_ATTR_PANEL_FORMAT;
    mEditFormat(m_kind);
  } else if (id == GSP_ATTR_PANEL_PICK) {
    const std::string picked = gsp_annotation_services().mChooseCategory(m_experiment, this, GSP_ATTR_PANEL_PICK);
    if (!picked.empty()) m_category = picked;
    m_kind = GSP_ATTR_ANNOTATION;
  } else if (id == GSP_ATTR_PANEL_APPLY) {
    // A category typed into the field counts when the experiment has it.
    const std::string typed = m_categoryText;
    // The field normally just mirrors m_category, so only a differing text counts as typed. A name
    // the experiment lacks is dropped and the earlier category stays in force.
    if (m_kind == GSP_ATTR_ANNOTATION && !typed.empty() && typed != m_category &&
        gsp_annotation_services().mHasCategory(m_experiment, typed))
      m_category = typed;
    if (m_kind == GSP_ATTR_ANNOTATION && m_category.empty()) {
      PlacementDesc at = mPlacementOverPanel();
      gsp_dialogs().mAlert(ALERT_ERROR, "Please select an annotation category", nullptr, &at);
      return PANEL_GO_ON;
    }
    mApply();
    mSetModalResult(0);
    return PANEL_END_MODAL;
  } else if (id == GSP_ATTR_PANEL_CANCEL) {
    mSetModalResult(PANEL_RESULT_CLOSED);
    return PANEL_END_MODAL;
  } else {
    return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

void CSpotAttributesPropertiesPanel::mEditFormat(int kind) {
  // Works on a copy, so a query that returns false leaves the stored format untouched. A saved
  // format stays saved even if the panel is then cancelled.
  CGspTextFormat format = gsp_attribute_format(kind);
  PlacementDesc at = mPlacementOverPanel();
  if (format.mQuery(at)) format.mSave(gsp_attribute_format_entry(kind));
}

void CSpotAttributesPropertiesPanel::mApply() {
  GspAttributeExperiment& ex = gsp_attribute_experiment();
  ex.mSetSelectedSpotAttribute(m_experiment, m_kind);
  ex.mSetSelectedCategory(m_experiment, m_category);
  if (Gvrwin* w = ex.mDisplayWindow(m_experiment))
    fun_exec_cmd(GSP_CMD_SHOW_SPOT_ATTRIBUTES, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

int cmd_spot_attributes_properties(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET);
  if (!c) return -1;
  PlacementDesc at{};
  at.mClear();
  if (record->window && record->has_point)
    at.mAtImagePoint(record->window, record->real);
  else
    at.mCentreOnScreen();
  int result = -1;
  {
    // The inner block ends the panel's life before the displays are refreshed.
    CSpotAttributesPropertiesPanel panel(c->mset, at);
    result = panel.mRunModal(kSapOpenFlags);
  }
  // Any result but the 0 that Apply sets goes back to the caller without a refresh.
  if (result != 0) return result;
  gsp_refresh_attribute_displays();
  return 0;
}
