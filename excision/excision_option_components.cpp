#include "excision/excision_option_components.h"

#include <cstdio>
#include <string>

#include "excision/excision_tool_options.h"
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

}  // namespace

CExcisionToolOptionsCutOptionsPanelComponent::CExcisionToolOptionsCutOptionsPanelComponent(
    CPanel* panel, int32_t first_ident, CExcisionToolOptions* options)
    : CPanelComponent(panel, first_ident), m_options(options) {
  m_lastIdent = first_ident + CUT_OPTIONS_IDENTS - 1;
}

void CExcisionToolOptionsCutOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + CUT_OPTIONS_FRAME, row_mode);
  PanelBuilder multi = frame.mAddFrame(first + CUT_OPTIONS_MULTI_FRAME, ROW_NEW);
  multi.mAddCheckBox(first + CUT_OPTIONS_MULTI, ROW_NEW, kMultiText, kNoSizeGroup);
  multi.mAddLabel(first + CUT_OPTIONS_MAX_LABEL, ROW_NEW, kMaxText);
  multi.mAddTextInput(first + CUT_OPTIONS_MAX, ROW_SAME, m_maxText.data(), int(m_maxText.size()), kMaxCutsChars);
  frame.mAddLabel(first + CUT_OPTIONS_TIP_LABEL, ROW_NEW, kTipText);
  frame.mAddRadioButton(first + CUT_OPTIONS_TIP_10, ROW_SAME, kTip10Text, first + CUT_OPTIONS_TIP_10, kNoSizeGroup);
  frame.mAddRadioButton(first + CUT_OPTIONS_TIP_15, ROW_SAME, kTip15Text, first + CUT_OPTIONS_TIP_10, kNoSizeGroup);
  if (m_options->mIsMaterialOffered()) {
    frame.mAddLabel(first + CUT_OPTIONS_MATERIAL_LABEL, ROW_NEW, kMaterialText);
    frame.mAddLabel(first + CUT_OPTIONS_MATERIAL, ROW_SAME, CExcisionToolOptions::sMaterialLabel(m_options->mGetMaterial()));
    frame.mAddButton(first + CUT_OPTIONS_MATERIAL_PICK, ROW_SAME, kPickText, kNoSizeGroup);
  }
}

int CExcisionToolOptionsCutOptionsPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident - m_firstIdent) {
    case CUT_OPTIONS_MULTI: m_options->mSetMultipleCuts(m_panel->mIsChecked(event.ident)); break;
    case CUT_OPTIONS_TIP_10: m_options->mSetTipChoice(CExcisionToolOptions::kTip10); break;
    case CUT_OPTIONS_TIP_15: m_options->mSetTipChoice(CExcisionToolOptions::kTip15); break;
    default: return PANEL_GO_ON;
  }
  mUpdate();
  return PANEL_GO_ON;
}

int CExcisionToolOptionsCutOptionsPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + CUT_OPTIONS_MAX) return PANEL_GO_ON;
  const pel* input = panel_find_pel(m_panel->mGetRecord(), event.ident);
  m_options->mTypeMaxCuts(input && input->text ? input->text : "", nullptr);
  mUpdate();
  return PANEL_GO_ON;
}

int CExcisionToolOptionsCutOptionsPanelComponent::mUpdate() {
  if (!m_panel || !panel_find_pel(m_panel->mGetRecord(), m_firstIdent + CUT_OPTIONS_FRAME)) return 0;
  const int32_t first = m_firstIdent;
  m_panel->mEnableControl(first + CUT_OPTIONS_MULTI_FRAME, m_multipleOffered);
  if (m_multipleOffered) {
    m_panel->mSetChecked(first + CUT_OPTIONS_MULTI, m_options->mGetMultipleCuts());
    m_panel->mEnableControl(first + CUT_OPTIONS_MAX, m_options->mGetMultipleCuts());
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
