/*
 * Shows the planned run's figures and warns when the chosen well volume is too small. The figures
 * live in the state struct m: mRecount fills the counts from the cut table, and mUpdate writes
 * them to the labels and works out the needed volume. mUpdate does not count by itself, so
 * mRecount has to run first after the table or plate type changes. The overflow result drives
 * mBlink, which starts or stops the timer, and mOnTimer then swaps the label's colour on each
 * tick.
 */
#include "excision/tools/excision_run_info_component.h"

#include <cmath>
#include <cstdio>

#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cutter.h"
#include "excision/tools/analysis_set_excision_utils.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"

namespace {

constexpr int kWellsOf96 = 96;
constexpr int kWellsOf384 = 384;

struct LayoutLabels {
  int32_t offset;
  const char* tool;
  const char* wizard;
};

// The value control of the cuts, wells and plates rows is found at its label's offset plus one,
// which mBuildControls relies on.
constexpr LayoutLabels kLabels[] = {
    {RUN_INFO_CUTS_LABEL, "Total # of cuts", "Cuts"},
    {RUN_INFO_WELLS_LABEL, "Total # of wells", "Wells"},
    {RUN_INFO_PLATES_LABEL, "Plates needed", "Plates"},
    {RUN_INFO_VOLUME_LABEL, "Min. well volume", "Min. well volume"},
    {RUN_INFO_TIME_LABEL, "Approx. cutting time", "Est. time"},
};

std::string number_text(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

}  // namespace

int run_info_wells_per_plate(int32_t plateType) {
  switch (plateType) {
    case MTP_TYPE_96_WELL:
    case MTP_TYPE_96_TUBE: return kWellsOf96;
    case MTP_TYPE_384_WELL: return kWellsOf384;
    // One well per plate makes the plate count equal the well count, and keeps the divisor in
    // mRecount from being zero.
    default: return 1;
  }
}

AnalysisSetExcisionRunInfoPanelComponent::AnalysisSetExcisionRunInfoPanelComponent(CPanel* panel,
                                                                                   int32_t first_ident,
                                                                                   AnalysisSetExcisionUtils* utils,
                                                                                   int layout)
    : CPanelComponent(panel, first_ident), m_utils(utils), m_layout(layout) {
  // The range is inclusive: with a first ident of 100 and 18 idents reserved, the last is 117.
  m_lastIdent = first_ident + RUN_INFO_IDENTS - 1;
}

AnalysisSetExcisionRunInfoPanelComponent::~AnalysisSetExcisionRunInfoPanelComponent() {
  // The timer belongs to the panel, so it is stopped here rather than left ticking for a component
  // that is gone.
  if (m_panel && m.timerRunning) m_panel->mStopTimer(kRunInfoBlinkTimer);
}

const char* AnalysisSetExcisionRunInfoPanelComponent::sLabel(int layout, int32_t offset) {
  for (const LayoutLabels& l : kLabels)
    if (l.offset == offset) return layout == RUN_INFO_WIZARD_LAYOUT ? l.wizard : l.tool;
  return "";
}

void AnalysisSetExcisionRunInfoPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + RUN_INFO_FRAME, row_mode);
  for (int32_t offset : {RUN_INFO_CUTS_LABEL, RUN_INFO_WELLS_LABEL, RUN_INFO_PLATES_LABEL}) {
    frame.mAddLabel(first + offset, ROW_NEW, sLabel(m_layout, offset));
    frame.mAddLabel(first + offset + 1, ROW_SAME, "0");
  }
  // The volume row exists just for cutters that use well volumes. mUpdate tests the same condition
  // before it writes there, and mSetText passes over a control that is not found.
  if (m_utils && m_utils->mGetCutter() && m_utils->mGetCutter()->mUsesWellVolumes()) {
    frame.mAddLabel(first + RUN_INFO_VOLUME_LABEL, ROW_NEW, sLabel(m_layout, RUN_INFO_VOLUME_LABEL));
    frame.mAddLabel(first + RUN_INFO_VOLUME, ROW_SAME, "0.00");
    frame.mAddLabel(first + RUN_INFO_VOLUME_UNIT, ROW_SAME, kRunInfoVolumeUnit);
  }
  frame.mAddLabel(first + RUN_INFO_TIME_LABEL, ROW_NEW, sLabel(m_layout, RUN_INFO_TIME_LABEL));
  frame.mAddLabel(first + RUN_INFO_TIME, ROW_SAME, "");
  frame.mAddLabel(first + RUN_INFO_OVERFLOW, ROW_NEW, kRunInfoOverflowText);
}

void AnalysisSetExcisionRunInfoPanelComponent::mRecount() {
  const CSpotCutTable* table = m_utils ? m_utils->mGetTable() : nullptr;
  if (!table) {
    // Without a table the counts fall to zero; the needed volume and the overflow flag keep their
    // values until the next mUpdate.
    m.cuts = m.wells = m.plates = m.largestLoad = 0;
    return;
  }
  m.wells = table->mCountWellsNeeded();
  const int perPlate = run_info_wells_per_plate(m_utils->mOptions().mGetSelectedPlateType());
  // Rounds up to whole plates: 97 wells at 96 per plate give (97 + 95) / 96 = 2, 96 wells give 1
  // and no wells give 0.
  m.plates = (m.wells + perPlate - 1) / perPlate;
  m.cuts = table->mCountExcisions();
  m.largestLoad = table->mLargestWellLoad();
}

void AnalysisSetExcisionRunInfoPanelComponent::mSetText(int32_t offset, const std::string& text) {
  if (!m_panel) return;
  if (pel* e = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + offset)) {
    e->mSetText(text.c_str());
    m_panel->mRefreshControl(m_firstIdent + offset, false);
  }
}

int AnalysisSetExcisionRunInfoPanelComponent::mUpdate() {
  mSetText(RUN_INFO_WELLS, number_text(m.wells));
  mSetText(RUN_INFO_PLATES, number_text(m.plates));
  mSetText(RUN_INFO_CUTS, number_text(m.cuts));
  mSetText(RUN_INFO_TIME, CSpotCutter::sGetRunDurationText(m.cuts).substr(0, kRunInfoTimeChars));
  // Both are reset first, so that changing to a cutter without well volumes also ends an earlier
  // overflow warning.
  m.neededVolume = 0;
  m.overflow = false;
  CSpotCutter* cutter = m_utils ? m_utils->mGetCutter() : nullptr;
  if (cutter && cutter->mUsesWellVolumes()) {
    CExcisionToolOptions& options = m_utils->mOptions();
    // The fullest well decides: if one cut takes 0.05 and the largest load is 3 cuts, 0.15 is
    // needed. A chosen volume of 0.10 then overflows, while one equal to the need does not.
    m.neededVolume =
        CSpotCutter::sGetCutVolumeOfModel(options.mGetMaterial(), options.mGetTipChoice(), false) * float(m.largestLoad);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(m.neededVolume));
    mSetText(RUN_INFO_VOLUME, text);
    m.overflow = options.mGetSelectedVolume() < m.neededVolume;
  }
  mBlink(m.overflow);
  return 0;
}

void AnalysisSetExcisionRunInfoPanelComponent::mBlink(bool on) {
  // A repeated call while the timer runs changes nothing here, so frequent updates do not restart
  // the blink. As blinkOn starts false, the first tick shows tag A, the next tag B.
  if (on && !m.timerRunning) {
    m.blinkOn = false;
    if (m_panel) m_panel->mStartTimer(kRunInfoBlinkTimer, kRunInfoBlinkMilliseconds);
    m.timerRunning = true;
  } else if (!on) {
    if (m.timerRunning && m_panel) m_panel->mStopTimer(kRunInfoBlinkTimer);
    m.timerRunning = false;
    m.blinkOn = false;
    // The resting tag is set before the label is coloured below, so the warning does not stay in a
    // blink colour.
    m.overflowTag = kRunInfoRestingTag;
  }
  if (!m_panel) return;
  if (pel* label = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + RUN_INFO_OVERFLOW)) {
    label->mSetTextColor(m.overflowTag);
    m_panel->mRefreshControl(m_firstIdent + RUN_INFO_OVERFLOW, false);
  }
}

void AnalysisSetExcisionRunInfoPanelComponent::mOnTimer(uint32_t timer_id) {
  // Ticks of other timers are ignored, and so is one that arrives after the overflow ended, which
  // would otherwise recolour the resting label.
  if (timer_id != kRunInfoBlinkTimer || !m.overflow) return;
  m.blinkOn = !m.blinkOn;
  m.overflowTag = m.blinkOn ? kRunInfoBlinkTagA : kRunInfoBlinkTagB;
  if (!m_panel) return;
  if (pel* label = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + RUN_INFO_OVERFLOW)) {
    label->mSetTextColor(m.overflowTag);
    m_panel->mRefreshControl(m_firstIdent + RUN_INFO_OVERFLOW, false);
  }
}
