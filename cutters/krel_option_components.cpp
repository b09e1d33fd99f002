/*
 * Shows and edits a krel cutter's settings in option panels: cutting and ejecting choices, wash
 * stations, and the light choice. A control event goes from the panel to the component that owns
 * its ident; the component writes the change straight into the cutter's settings, then calls
 * mUpdate, which draws the controls again from those settings. The settings are therefore the one
 * state, and the controls are a view of them. Components locate their controls as the first ident
 * plus a fixed offset, so building, events and updates must use the same offsets.
 */
#include "cutters/krel_option_components.h"

#include <cstdio>
#include <cstdlib>

#include "cutters/krel_spot_cutter.h"
#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"

namespace {

constexpr int32_t kNoSizeGroup = 0;
constexpr float kLongestTipRange = 5.0f;
constexpr const char* kInvalidEntryText = "Invalid entry.";

// A null cutter is refused as well as one of another class, since dynamic_cast gives null for
// both. Callers may use the result without testing it.
CKrelSpotCutter* krel_cutter(CSpotCutter* cutter) {
  auto* krel = dynamic_cast<CKrelSpotCutter*>(cutter);
  if (!krel) throw CTLException();
  return krel;
}

// Gives an alert its owner window, or null while the panel has no record yet.
Gvrwin* panel_window(const CPanel* panel) {
  return panel && panel->mGetRecord() ? panel->mGetRecord()->window : nullptr;
}

}  // namespace

// ---- the common part ----

CKrelSpotCutterPanelComponent::CKrelSpotCutterPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutter* cutter,
                                                             int32_t last_offset)
    : CSpotCutterPanelComponent(panel, first_ident), m_cutter(krel_cutter(cutter)) {
  // The offset is the component's last ident counted from the first, so the idents it claims run
  // from first_ident to first_ident + last_offset.
  m_lastIdent = first_ident + last_offset;
}

// A reference into the cutter, not a copy: assigning through it changes the cutter at once, with
// no apply step.
CKrelSpotCutterSettings& CKrelSpotCutterPanelComponent::mSettings() const { return m_cutter->mKrelSettings(); }

// Looks for the frame, which has offset 1 in both the operation and the wash part. The update
// methods ask this first because they may be called before the controls are built.
bool CKrelSpotCutterPanelComponent::mOnPanel() const {
  return m_panel && panel_find_pel(m_panel->mGetRecord(), m_firstIdent + 1);
}

void CKrelSpotCutterPanelComponent::mShowChecked(int32_t offset, bool on) {
  m_panel->mSetChecked(m_firstIdent + offset, on);
}

// ---- cutting and ejecting ----

CKrelSpotCutterOperationOptionsPanelComponent::CKrelSpotCutterOperationOptionsPanelComponent(CPanel* panel,
                                                                                             int32_t first_ident,
                                                                                             CSpotCutter* cutter)
    : CKrelSpotCutterPanelComponent(panel, first_ident, cutter, KREL_OPERATION_LAST) {}

void CKrelSpotCutterOperationOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(f + KREL_OPERATION_FRAME, row_mode);
  frame.mAddCheckBox(f + KREL_OPERATION_SPIN_CUTTING, ROW_NEW, "Spin when cutting", kNoSizeGroup);
  frame.mAddCheckBox(f + KREL_OPERATION_CUT_LONGER, ROW_SAME, "Cut longer", kNoSizeGroup);
  frame.mAddCheckBox(f + KREL_OPERATION_SPIN_EJECTING, ROW_NEW, "Spin when ejecting", kNoSizeGroup);
  frame.mAddCheckBox(f + KREL_OPERATION_DOUBLE_EJECT, ROW_SAME, "Double eject", kNoSizeGroup);
  frame.mAddCheckBox(f + KREL_OPERATION_NO_SPIN_LIFTING, ROW_NEW, "No spin when lifting", kNoSizeGroup);
  frame.mAddCheckBox(f + KREL_OPERATION_BACKED_GEL, ROW_NEW, "Backed gel", kNoSizeGroup);
  frame.mAddLabel(f + KREL_OPERATION_RANGE_LABEL, ROW_SAME, "Tip motion range");
  // The field edits m_rangeText in place. The buffer holds seven bytes, six typed characters and
  // the terminating zero.
  frame.mAddTextInput(f + KREL_OPERATION_RANGE, ROW_SAME, m_rangeText.data(), int(m_rangeText.size()), kRangeChars);
  frame.mAddButton(f + KREL_OPERATION_GEL_DEFAULTS, ROW_NEW, "Gel defaults", kNoSizeGroup);
  frame.mAddButton(f + KREL_OPERATION_PVDF_DEFAULTS, ROW_SAME, "PVDF defaults", kNoSizeGroup);
}

int CKrelSpotCutterOperationOptionsPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  CKrelSpotCutterSettings& s = mSettings();
  const int32_t offset = event.ident - m_firstIdent;
  // Read for any ident, though the two defaults buttons make no use of it.
  const bool on = m_panel->mIsChecked(event.ident);
  switch (offset) {
    case KREL_OPERATION_SPIN_CUTTING: s.mSpinWhenCutting = on; break;
    case KREL_OPERATION_CUT_LONGER: s.mCutLonger = on; break;
    case KREL_OPERATION_SPIN_EJECTING: s.mSpinWhenEjecting = on; break;
    case KREL_OPERATION_DOUBLE_EJECT: s.mDoubleEject = on; break;
    case KREL_OPERATION_NO_SPIN_LIFTING: s.mNoSpinWhenLifting = on; break;
    case KREL_OPERATION_BACKED_GEL: s.mBackedGelCut = on; break;
    // The defaults rewrite settings inside the cutter, so the check boxes follow through the
    // mUpdate after the switch.
    case KREL_OPERATION_GEL_DEFAULTS: s.mSetGelDefaults(); break;
    case KREL_OPERATION_PVDF_DEFAULTS: s.mSetPVDFDefaults(); break;
    // Returns early for a control that changes no setting here, such as the range field, which
    // mOnTextEvent handles; the mUpdate below would otherwise overwrite a half-typed range.
    default: return PANEL_GO_ON;
  }
  mUpdate();
  return PANEL_GO_ON;
}

int CKrelSpotCutterOperationOptionsPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + KREL_OPERATION_RANGE) return PANEL_GO_ON;
  const pel* field = panel_find_pel(m_panel->mGetRecord(), event.ident);
  // A missing field or text is read as an empty string, which the test below refuses as no number.
  const char* text = field && field->text ? field->text : "";
  char* end = nullptr;
  const float range = std::strtof(text, &end);
  // When strtof reads no number, end stays at text. Both limits are allowed: 0 and 5.0 pass, 5.1
  // is refused, and so is a NaN, because it fails both comparisons. Characters after the number
  // are ignored, so "2.5mm" stores 2.5.
  if (end != text && range >= 0 && range <= kLongestTipRange)
    mSettings().mTipMotionRange = range;
  else
    app_commands().mAlert(ALERT_ERROR, kInvalidEntryText, kTipRangeRefusedDetail, panel_window(m_panel));
  // Runs after a refusal too, which puts the stored range back: with 2.0 stored, typing 9 brings
  // the alert and then "2.0" in the field again.
  mUpdate();
  return PANEL_GO_ON;
}

// Draws the whole group afresh rather than the one control that changed, because one setting can
// decide whether another control is enabled.
int CKrelSpotCutterOperationOptionsPanelComponent::mUpdate() {
  if (!mOnPanel()) return 0;
  const CKrelSpotCutterSettings& s = mSettings();
  const int32_t f = m_firstIdent;
  mShowChecked(KREL_OPERATION_SPIN_CUTTING, s.mSpinWhenCutting);
  mShowChecked(KREL_OPERATION_CUT_LONGER, s.mCutLonger);
  // A backed gel cut disables this choice but leaves its stored value and its tick as they are, so
  // they come back into use when backed gel is turned off.
  m_panel->mEnableControl(f + KREL_OPERATION_CUT_LONGER, !s.mBackedGelCut);
  mShowChecked(KREL_OPERATION_SPIN_EJECTING, s.mSpinWhenEjecting);
  mShowChecked(KREL_OPERATION_DOUBLE_EJECT, s.mDoubleEject);
  mShowChecked(KREL_OPERATION_NO_SPIN_LIFTING, s.mNoSpinWhenLifting);
  // Only the larger robot cuts backed gels, with a tip motion.
  const bool backed_gels = m_cutter->mModel() == kModelKarvostaPlus30;
  m_panel->mEnableControl(f + KREL_OPERATION_BACKED_GEL, backed_gels);
  // On another model the box is shown clear even if the setting is on; the setting itself is not
  // touched.
  mShowChecked(KREL_OPERATION_BACKED_GEL, backed_gels && s.mBackedGelCut);
  m_panel->mEnableControl(f + KREL_OPERATION_RANGE, backed_gels && s.mBackedGelCut);
  if (backed_gels) {
    // One decimal, so 2.0 shows as "2.0" and 1.26 as "1.3". The text is written into the field's
    // own buffer, then handed to the element and redrawn.
    std::snprintf(m_rangeText.data(), m_rangeText.size(), "%.1f", double(s.mTipMotionRange));
    if (pel* e = panel_find_pel(m_panel->mGetRecord(), f + KREL_OPERATION_RANGE)) e->mSetText(m_rangeText.data());
    m_panel->mRefreshControl(f + KREL_OPERATION_RANGE, false);
  }
  return 0;
}

// ---- the wash stations ----

CKrelSpotCutterWashOptionsPanelComponent::CKrelSpotCutterWashOptionsPanelComponent(CPanel* panel, int32_t first_ident,
                                                                                   CSpotCutter* cutter)
    : CKrelSpotCutterPanelComponent(panel, first_ident, cutter, KREL_WASH_LAST) {}

void CKrelSpotCutterWashOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + KREL_WASH_FRAME, row_mode);
  static constexpr const char* kLabels[CKrelSpotCutterSettings::kWashStations] = {"Station 1", "Station 2",
                                                                                 "Station 3", "Station 4"};
  // Two stations to a row: k = 0 and k = 2 begin a row, k = 1 and k = 3 continue it. The idents
  // follow each other, which mOnControlEvent needs to turn an ident back into an index.
  for (int k = 0; k < CKrelSpotCutterSettings::kWashStations; ++k)
    frame.mAddCheckBox(m_firstIdent + KREL_WASH_STATION_1 + k, k % 2 == 0 ? ROW_NEW : ROW_SAME, kLabels[k],
                       kNoSizeGroup);
}

int CKrelSpotCutterWashOptionsPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // Station 1 has offset 2 and gives index 0, station 4 has offset 5 and gives 3. The frame at
  // offset 1 gives -1 and is turned away below, before the array is indexed.
  const int station = event.ident - m_firstIdent - KREL_WASH_STATION_1;
  if (station < 0 || station >= CKrelSpotCutterSettings::kWashStations) return PANEL_GO_ON;
  mSettings().mWashAtStation[station] = m_panel->mIsChecked(event.ident);
  mUpdate();
  return PANEL_GO_ON;
}

int CKrelSpotCutterWashOptionsPanelComponent::mUpdate() {
  if (!mOnPanel()) return 0;
  for (int k = 0; k < CKrelSpotCutterSettings::kWashStations; ++k)
    mShowChecked(KREL_WASH_STATION_1 + k, mSettings().mWashAtStation[k]);
  return 0;
}

// ---- the light ----

CKrelSpotCutterLightOptionsPanelComponent::CKrelSpotCutterLightOptionsPanelComponent(CPanel* panel,
                                                                                     int32_t first_ident,
                                                                                     CSpotCutter* cutter)
    : CKarvostaLightOptionsPanelComponent(panel, first_ident, krel_cutter(cutter)), m_krel(krel_cutter(cutter)) {}

// Corrects the cutter first, then lets the base class draw, then narrows what it enabled. The base
// update must not come last, or it could enable the UV controls again.
int CKrelSpotCutterLightOptionsPanelComponent::mUpdate() {
  if (!m_panel || !panel_find_pel(m_panel->mGetRecord(), m_firstIdent + LIGHT_OPTIONS_FRAME)) return 0;
  const bool filter = m_krel->mIsFilterInstalled();
  // Changes the cutter's light option itself, not just the display, so UV cannot stay selected
  // behind a disabled choice.
  if (!filter && m_krel->mGetLightOption() == LIGHT_OPTION_UV) m_krel->mSetLightOption(LIGHT_OPTION_WHITE);
  CKarvostaLightOptionsPanelComponent::mUpdate();
  m_panel->mEnableControl(m_firstIdent + LIGHT_OPTIONS_UV, filter);
  // Nothing is done here with a filter installed: the time frame then keeps the state the base
  // class gave it.
  if (!filter) m_panel->mEnableControl(m_firstIdent + LIGHT_OPTIONS_TIME_FRAME, false);
  return 0;
}
