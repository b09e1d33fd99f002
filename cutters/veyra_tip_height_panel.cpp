/*
 * Drives the head to a chosen height from three tables of buttons. A material or tip press only
 * changes the stored choice; a height press looks up the height for that choice, moves the head
 * sideways and then in Z, and writes the value into the text field. The cutter's settings are
 * reloaded before each press is handled, so edits made elsewhere count at once. Exceptions end
 * here as alerts. Both ways out go through mGoHome.
 */
#include "cutters/veyra_tip_height_panel.h"

#include <cstdio>

#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"

namespace {

constexpr int kTitledFrameKind = 0;
constexpr int kNoSizeGroup = 0;
constexpr int kDoneIcon = 478;
// Two of the three tips share the value kOtherTip, so m_tip alone can't tell which radio button
// was pressed; m_tipIdent keeps that.
constexpr int kGelTip10 = 1, kOtherTip = 2;

// One button: its control id, its label and the value it stores. The height buttons carry 0,
// because their height is looked up by ident at the moment of the press.
struct Choice {
  int32_t ident;
  const char* label;
  int value;
};
constexpr Choice kMaterials[] = {
    {TIP_HEIGHT_FREE_GEL, "Free gel", CSpotCutterTypes::kMaterialFreeGel},
    {TIP_HEIGHT_BACKED_GEL, "Plastic-backed gel", CSpotCutterTypes::kMaterialBackedGel},
    {TIP_HEIGHT_GLASS_GEL, "Glass-backed gel", CSpotCutterTypes::kMaterialGlassGel},
    {TIP_HEIGHT_PVDF, "PVDF membrane", CSpotCutterTypes::kMaterialPVDF},
};
constexpr Choice kTips[] = {
    {TIP_HEIGHT_GEL_10, "Gel 1.0 mm", kGelTip10},
    {TIP_HEIGHT_GEL_15, "Gel 1.5 mm", kOtherTip},
    {TIP_HEIGHT_MEMBRANE, "Membrane", kOtherTip},
};
constexpr Choice kHeights[] = {
    {TIP_HEIGHT_TRANSIT, "Transit height", 0},     {TIP_HEIGHT_PRELOAD, "Pre-load height", 0},
    {TIP_HEIGHT_LOAD, "Load height", 0},           {TIP_HEIGHT_MID_LOAD, "Mid-load height", 0},
    {TIP_HEIGHT_EJECT, "Eject height", 0},         {TIP_HEIGHT_WASH, "Wash height", 0},
    {TIP_HEIGHT_PUCK_DRAG, "Puck drag height", 0}, {TIP_HEIGHT_PUCK_PLACEMENT, "Puck placement height", 0},
};

// Returns a pointer into the static table, or null when the ident belongs to another group;
// mOnControlEvent uses the null to try the next table.
template <std::size_t N>
const Choice* find_choice(const Choice (&choices)[N], int32_t ident) {
  for (const Choice& c : choices)
    if (c.ident == ident) return &c;
  return nullptr;
}

}  // namespace

// The starting material and tip have to agree with m_tipIdent's initial value, or the first
// display would check a button that differs from the tip in use. The cutter must outlive the
// panel.
CTipHeightPanel::CTipHeightPanel(CVeyraSpotCutter* cutter)
    : m_cutter(cutter), m_material(CSpotCutterTypes::kMaterialFreeGel), m_tip(kGelTip10) {
  mSetTitle(kTipHeightTitle);
}

CTipHeightPanel::~CTipHeightPanel() = default;

void CTipHeightPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder choices = root.mAddFrame(TIP_HEIGHT_FRAME, ROW_NEW);
  PanelBuilder material = choices.mAddTitledFrame(TIP_HEIGHT_MATERIAL_GROUP, ROW_NEW, "Material", kTitledFrameKind);
  for (const Choice& c : kMaterials)
    material.mAddRadioButton(c.ident, ROW_NEW, c.label, TIP_HEIGHT_MATERIAL_GROUP, kNoSizeGroup);
  PanelBuilder tip = choices.mAddTitledFrame(TIP_HEIGHT_TIP_GROUP, ROW_SAME, "Tip/head", kTitledFrameKind);
  for (const Choice& c : kTips) tip.mAddRadioButton(c.ident, ROW_NEW, c.label, TIP_HEIGHT_TIP_GROUP, kNoSizeGroup);
  PanelBuilder heights = root.mAddFrame(TIP_HEIGHT_CHOICE_FRAME, ROW_SAME);
  PanelBuilder height = heights.mAddTitledFrame(TIP_HEIGHT_HEIGHT_GROUP, ROW_NEW, "Height", kTitledFrameKind);
  for (const Choice& c : kHeights) height.mAddButton(c.ident, ROW_NEW, c.label, kNoSizeGroup, 0, 0);
  heights.mAddLabel(TIP_HEIGHT_LABEL, ROW_NEW, "Height");
  heights.mAddTextInput(TIP_HEIGHT_TEXT, ROW_SAME, m_heightText.data(), int(m_heightText.size()), kHeightChars);
  heights.mAddButton(TIP_HEIGHT_DONE, ROW_NEW, "Done", kNoSizeGroup, 0, kDoneIcon);
}

void CTipHeightPanel::mAfterBuild() { mShowChoice(m_tipIdent); }

// Materials are matched by value, tips by ident. Matched by value, a press on Membrane (kOtherTip)
// would check Gel 1.5 mm as well.
void CTipHeightPanel::mShowChoice(int32_t tip_ident) {
  for (const Choice& c : kMaterials) mSetChecked(c.ident, c.value == m_material);
  for (const Choice& c : kTips) mSetChecked(c.ident, c.ident == tip_ident);
}

// Only the pre-load, load and mid-load heights depend on the material and tip; the others are the
// same for every choice. The eject height is the one for the 96-well plate. The default branch
// serves the puck placement button, the one ident of kHeights without its own case.
float CTipHeightPanel::mHeightOf(int32_t ident) const {
  const CVeyraSpotCutterSettings& s = m_cutter->mVeyraSettings();
  const CVeyraSpotCutterSettings::Heights h = s.mGetHeights(m_material, m_tip);
  switch (ident) {
    case TIP_HEIGHT_TRANSIT: return s.mHeightTransit;
    case TIP_HEIGHT_PRELOAD: return h.preload;
    case TIP_HEIGHT_LOAD: return h.load;
    case TIP_HEIGHT_MID_LOAD: return h.midLoad;
    case TIP_HEIGHT_EJECT: return s.mGetEjectHeight(CSpotCutterTypes::kPlate96Well);
    case TIP_HEIGHT_WASH: return s.mHeightWash;
    case TIP_HEIGHT_PUCK_DRAG: return s.mHeightPuckDrag;
    default: return s.mHeightPuckPlacement;
  }
}

// The head is sent to the centre before Z is set. With left 10 and right 110 the x is (10 + 110) /
// 2 = 60. The text changes only after both calls return, so a throw leaves the previous height
// shown.
void CTipHeightPanel::mGoToHeight(float height) {
  const CRealRect area = m_cutter->mGetCuttingArea();
  m_cutter->mMoveTo(CRealPoint((area.m_left + area.m_right) / 2, (area.m_top + area.m_bottom) / 2), true, true);
  m_cutter->mLink().mSetZ(height);
  std::snprintf(m_heightText.data(), m_heightText.size(), "%.1f", double(height));
  // Without a panel record there is no control to refresh, but the buffer behind mHeightText
  // already holds the new value.
  if (!mGetRecord()) return;
  if (pel* e = panel_find_pel(mGetRecord(), TIP_HEIGHT_TEXT)) e->mSetText(m_heightText.data());
  mRefreshControl(TIP_HEIGHT_TEXT, false);
}

// Catches everything itself, so a failed move home shows an alert and the panel can still close.
void CTipHeightPanel::mGoHome(PlacementDesc&) {
  try {
    m_cutter->mMoveToHome(true);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kTipHeightFailedText, e.text(), nullptr);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kTipHeightFailedText, "Unknown error", nullptr);
  }
}

// The tables share no idents, so the order of the tests doesn't matter. Loading the settings sits
// inside the try: if it throws, the press has no effect beyond the alert and the panel stays open.
int CTipHeightPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  try {
    // Every press takes the settings as they are stored now.
    m_cutter->mLoadSettings();
    if (const Choice* c = find_choice(kMaterials, event.ident)) {
      m_material = c->value;
      mShowChoice(m_tipIdent);
    } else if (const Choice* c = find_choice(kTips, event.ident)) {
      m_tip = c->value;
      m_tipIdent = c->ident;
      mShowChoice(m_tipIdent);
    } else if (find_choice(kHeights, event.ident)) {
      mGoToHeight(mHeightOf(event.ident));
    } else if (event.ident == TIP_HEIGHT_DONE) {
      mGoHome(placement);
      return PANEL_END_MODAL;
    }
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kTipHeightFailedText, e.text(), nullptr);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kTipHeightFailedText, "Unknown error", nullptr);
  }
  return PANEL_GO_ON;
}

int CTipHeightPanel::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  mGoHome(placement);
  return CPanel::mOnCloseRequest(event, placement);
}
