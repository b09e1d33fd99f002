/*
 * Shows an excision tool's options in a panel and passes the user's input on to them.
 * mBuildControls lays out the controls at fixed offsets from the first ident; the event methods
 * subtract that ident again to see what was used, change the options object and then call mUpdate.
 * mUpdate reads the options back into the controls, so the panel shows what the options hold
 * rather than what was clicked or typed. The options object is not owned and must outlive the
 * components.
 */
#include "excision/excision_option_components.h"

#include <cstdio>
#include <string>

#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "window/services/command_services.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"

namespace {

constexpr const char* kMultiText = "Make multiple cuts when possible";
constexpr const char* kMaxText = "Maximum cuts/object";
constexpr const char* kTipText = "Cutting tip size";
constexpr const char* kTip10Text = "1.0 mm";
constexpr const char* kTip15Text = "1.5 mm";
constexpr const char* kMaterialText = "Material";
constexpr const char* kPickText = "...";
constexpr int kNoSizeGroup = 0;
constexpr const char* kOrderText = "Loading order";
constexpr const char* kByRowsText = "(A1, A2, ...)";
constexpr const char* kByColumnsText = "(A1, B1, ...)";
constexpr std::size_t kVolumeTextBytes = 32;

// Gives the text mSelectType shows when it turns a plate type down. The tubes are the default
// case, so a type other than the two well plates gets their text too.
const char* well_a1_refusal(int type) {
  switch (type) {
    case MTP_TYPE_96_WELL: return "Well A1 is not calibrated for 96-well plates.";
    case MTP_TYPE_384_WELL: return "Well A1 is not calibrated for 384-well plates.";
    default: return "Well A1 is not calibrated for 96-tube plates.";
  }
}

}  // namespace

CExcisionToolOptionsCutOptionsPanelComponent::CExcisionToolOptionsCutOptionsPanelComponent(
    CPanel* panel, int32_t first_ident, CExcisionToolOptions* options)
    : CPanelComponent(panel, first_ident), m_options(options) {
  // The last ident belongs to the range: with first_ident 100 and 13 idents it is 112, and another
  // component can begin at 113.
  m_lastIdent = first_ident + CUT_OPTIONS_IDENTS - 1;
}

// Creates the controls without their states: the check box, the radio buttons and the maximum get
// their values from mUpdate, which finds the controls by the same offsets.
void CExcisionToolOptionsCutOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + CUT_OPTIONS_FRAME, row_mode);
  PanelBuilder multi = frame.mAddFrame(first + CUT_OPTIONS_MULTI_FRAME, ROW_NEW);
  multi.mAddCheckBox(first + CUT_OPTIONS_MULTI, ROW_NEW, kMultiText, kNoSizeGroup);
  multi.mAddLabel(first + CUT_OPTIONS_MAX_LABEL, ROW_NEW, kMaxText);
  // The input gets m_maxText itself as its text, 5 bytes for at most 4 characters and the closing
  // zero. The buffer is a member and so lives on after this method returns.
  multi.mAddTextInput(first + CUT_OPTIONS_MAX, ROW_SAME, m_maxText.data(), int(m_maxText.size()), kMaxCutsChars);
  frame.mAddLabel(first + CUT_OPTIONS_TIP_LABEL, ROW_NEW, kTipText);
  frame.mAddRadioButton(first + CUT_OPTIONS_TIP_10, ROW_SAME, kTip10Text, first + CUT_OPTIONS_TIP_10, kNoSizeGroup);
  frame.mAddRadioButton(first + CUT_OPTIONS_TIP_15, ROW_SAME, kTip15Text, first + CUT_OPTIONS_TIP_10, kNoSizeGroup);
  // The material row exists only when it is offered at build time; mUpdate therefore looks its
  // label up before writing to it.
  if (m_options->mIsMaterialOffered()) {
    frame.mAddLabel(first + CUT_OPTIONS_MATERIAL_LABEL, ROW_NEW, kMaterialText);
    frame.mAddLabel(first + CUT_OPTIONS_MATERIAL, ROW_SAME, CExcisionToolOptions::sMaterialLabel(m_options->mGetMaterial()));
    frame.mAddButton(first + CUT_OPTIONS_MATERIAL_PICK, ROW_SAME, kPickText, kNoSizeGroup);
  }
}

// Finds the control by its offset: with a first ident of 100 the 1.0 mm button, offset 8, arrives
// as 108. An ident without a case returns PANEL_GO_ON with nothing changed or refreshed.
int CExcisionToolOptionsCutOptionsPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident - m_firstIdent) {
    case CUT_OPTIONS_MULTI: m_options->mSetMultipleCuts(m_panel->mIsChecked(event.ident)); break;
    case CUT_OPTIONS_TIP_10: m_options->mSetTipChoice(CExcisionToolOptions::kTip10); break;
    case CUT_OPTIONS_TIP_15: m_options->mSetTipChoice(CExcisionToolOptions::kTip15); break;
    case CUT_OPTIONS_MATERIAL_PICK: m_options->mChooseMaterial(m_panel, m_firstIdent + CUT_OPTIONS_MATERIAL); break;
    default: return PANEL_GO_ON;
  }
  mUpdate();
  return PANEL_GO_ON;
}

int CExcisionToolOptionsCutOptionsPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + CUT_OPTIONS_MAX) return PANEL_GO_ON;
  const pel* input = panel_find_pel(m_panel->mGetRecord(), event.ident);
  // A missing control or text counts as an empty entry, so mTypeMaxCuts is never given a null
  // pointer for the text.
  m_options->mTypeMaxCuts(input && input->text ? input->text : "", nullptr);
  mUpdate();
  return PANEL_GO_ON;
}

// Copies the options into the controls. Until mBuildControls has run there is no frame to find and
// the call does nothing, which lets mSetMultipleCutsOffered be called early.
int CExcisionToolOptionsCutOptionsPanelComponent::mUpdate() {
  if (!m_panel || !panel_find_pel(m_panel->mGetRecord(), m_firstIdent + CUT_OPTIONS_FRAME)) return 0;
  const int32_t first = m_firstIdent;
  m_panel->mEnableControl(first + CUT_OPTIONS_MULTI_FRAME, m_multipleOffered);
  // When multiple cuts are not offered, the box shows unchecked and the maximum blank, but the
  // options keep their values and are shown again once the offer is renewed.
  if (m_multipleOffered) {
    m_panel->mSetChecked(first + CUT_OPTIONS_MULTI, m_options->mGetMultipleCuts());
    m_panel->mEnableControl(first + CUT_OPTIONS_MAX, m_options->mGetMultipleCuts());
    // Four characters fit: 12 gives "12", while a longer number would be cut after its fourth
    // digit.
    std::snprintf(m_maxText.data(), m_maxText.size(), "%d", m_options->mGetMaxCuts());
  } else {
    m_panel->mSetChecked(first + CUT_OPTIONS_MULTI, false);
    m_maxText[0] = '\0';
  }
  if (pel* max = panel_find_pel(m_panel->mGetRecord(), first + CUT_OPTIONS_MAX)) max->mSetText(m_maxText.data());
  m_panel->mRefreshControl(first + CUT_OPTIONS_MAX, false);
  m_panel->mSetChecked(first + CUT_OPTIONS_TIP_10, m_options->mGetTipChoice() == CExcisionToolOptions::kTip10);
  m_panel->mSetChecked(first + CUT_OPTIONS_TIP_15, m_options->mGetTipChoice() == CExcisionToolOptions::kTip15);
  if (pel* material = panel_find_pel(m_panel->mGetRecord(), first + CUT_OPTIONS_MATERIAL)) {
    const std::string label = CExcisionToolOptions::sMaterialLabel(m_options->mGetMaterial());
    material->mSetText(label.substr(0, kMaterialChars).c_str());
    m_panel->mRefreshControl(first + CUT_OPTIONS_MATERIAL, false);
  }
  return 0;
}

void CExcisionToolOptionsCutOptionsPanelComponent::mSetMultipleCutsOffered(bool offered) {
  m_multipleOffered = offered;
  mUpdate();
}

// ---- the plate type ----

const CExcisionToolOptionsPlateTypePanelComponent::Row CExcisionToolOptionsPlateTypePanelComponent::kRows[3] = {
    {MTP_TYPE_96_WELL, PLATE_TYPE_96, PLATE_TYPE_96_VOLUME, PLATE_TYPE_96_PICK, PLATE_TYPE_96_UNIT, "96-well MTP",
     "ml per well"},
    {MTP_TYPE_384_WELL, PLATE_TYPE_384, PLATE_TYPE_384_VOLUME, PLATE_TYPE_384_PICK, PLATE_TYPE_384_UNIT,
     "384-well MTP", "ml per well"},
    {MTP_TYPE_96_TUBE, PLATE_TYPE_TUBE, PLATE_TYPE_TUBE_VOLUME, PLATE_TYPE_TUBE_PICK, PLATE_TYPE_TUBE_UNIT,
     "96 Tubes", "ml per tube"},
};

CExcisionToolOptionsPlateTypePanelComponent::CExcisionToolOptionsPlateTypePanelComponent(
    CPanel* panel, int32_t first_ident, CExcisionToolOptions* options, bool offer_tubes, bool check_well_a1)
    : CPanelComponent(panel, first_ident), m_options(options), m_offerTubes(offer_tubes), m_checkWellA1(check_well_a1) {
  m_lastIdent = first_ident + PLATE_TYPE_IDENTS - 1;
}

// The rows come in the order of kRows, 96 wells before 384, though the 384 offsets are lower. The
// tube row gets a frame of its own so that mUpdate can collapse it as a whole.
void CExcisionToolOptionsPlateTypePanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + PLATE_TYPE_FRAME, row_mode);
  auto add_row = [&](PanelBuilder& into, const Row& row) {
    into.mAddRadioButton(first + row.radio, ROW_NEW, row.label, first + PLATE_TYPE_96, kNoSizeGroup);
    into.mAddLabel(first + row.volume, ROW_SAME, "");
    into.mAddButton(first + row.pick, ROW_SAME, kPickText, kNoSizeGroup);
    into.mAddLabel(first + row.unit, ROW_SAME, row.unit_text);
  };
  add_row(frame, kRows[0]);
  add_row(frame, kRows[1]);
  PanelBuilder tubes = frame.mAddFrame(first + PLATE_TYPE_TUBE_FRAME, ROW_NEW);
  add_row(tubes, kRows[2]);
  frame.mAddLabel(first + PLATE_TYPE_ORDER_LABEL, ROW_NEW, kOrderText);
  frame.mAddRadioButton(first + PLATE_TYPE_BY_ROWS, ROW_SAME, kByRowsText, first + PLATE_TYPE_BY_ROWS, kNoSizeGroup);
  frame.mAddRadioButton(first + PLATE_TYPE_BY_COLUMNS, ROW_SAME, kByColumnsText, first + PLATE_TYPE_BY_ROWS,
                        kNoSizeGroup);
}

// A refused type leaves the selection as it was. The caller's mUpdate then sets the radio buttons
// from the options again, undoing the click on screen.
void CExcisionToolOptionsPlateTypePanelComponent::mSelectType(int type) {
  if (m_checkWellA1 && !CSpotCutter::sIsWellA1PositionSetOfModel(type)) {
    app_commands().mAlert(ALERT_ALERT, well_a1_refusal(type), nullptr, nullptr);
    return;
  }
  m_options->mSelectPlateType(type);
}

// Tries the two loading orders first, then looks for the row whose radio button or volume button
// was used; other idents end without a refresh.
int CExcisionToolOptionsPlateTypePanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t offset = event.ident - m_firstIdent;
  if (offset == PLATE_TYPE_BY_ROWS) {
    m_options->mSetLoadingOrder(MTP_FILL_BY_ROWS);
  } else if (offset == PLATE_TYPE_BY_COLUMNS) {
    m_options->mSetLoadingOrder(MTP_FILL_BY_COLUMNS);
  } else {
    // A hit on the radio button skips mChooseVolume, as || stops at its left side; a hit on the
    // volume button selects the type only if mChooseVolume returns true.
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (r.radio == offset || r.pick == offset) row = &r;
    if (!row) return PANEL_GO_ON;
    // A volume picked selects its type as well.
    if (row->radio == offset || m_options->mChooseVolume(row->type, m_panel, m_firstIdent + row->volume))
      mSelectType(row->type);
  }
  mUpdate();
  return PANEL_GO_ON;
}

int CExcisionToolOptionsPlateTypePanelComponent::mUpdate() {
  if (!m_panel || !panel_find_pel(m_panel->mGetRecord(), m_firstIdent + PLATE_TYPE_FRAME)) return 0;
  const int32_t first = m_firstIdent;
  const int selected = m_options->mGetSelectedPlateType();
  for (const Row& row : kRows) {
    m_panel->mSetChecked(first + row.radio, row.type == selected);
    char text[kVolumeTextBytes];
    std::snprintf(text, sizeof text, "%.2f", double(m_options->mGetSelectedVolume(row.type)));
    if (pel* volume = panel_find_pel(m_panel->mGetRecord(), first + row.volume)) {
      // Six characters are shown: 0.2 becomes "0.20", and 1234.5 is printed as "1234.50" and cut
      // to "1234.5".
      volume->mSetText(std::string(text).substr(0, kVolumeChars).c_str());
      m_panel->mRefreshControl(first + row.volume, false);
    }
  }
  m_panel->mCollapseControl(first + PLATE_TYPE_TUBE_FRAME, !m_offerTubes);
  m_panel->mSetChecked(first + PLATE_TYPE_BY_ROWS, m_options->mGetLoadingOrder() == MTP_FILL_BY_ROWS);
  m_panel->mSetChecked(first + PLATE_TYPE_BY_COLUMNS, m_options->mGetLoadingOrder() == MTP_FILL_BY_COLUMNS);
  return 0;
}
