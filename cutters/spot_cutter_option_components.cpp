/*
 * Runs two groups of panel controls for a spot cutter: one chooses the light and the UV exposure
 * time, the other edits, tests and moves to a stored stage position. Each control's ident is the
 * component's first ident plus a fixed offset, which the event handlers subtract to tell the
 * controls apart. A handler passes the change to the cutter, and mUpdate then redraws the controls
 * from the cutter's values. The cutter thus holds the settings, and a refused entry is replaced by
 * the value still in force.
 */
#include "cutters/spot_cutter_option_components.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cutters/spot_cutter_base.h"
#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"

namespace {

constexpr int kNoSizeGroup = 0;
constexpr double kSecondsPerMs = 0.001;
constexpr double kMsPerSecond = 1000;
// Below a second three decimals, from ten seconds on one, two between.
constexpr unsigned kTwoDecimalsFromMs = 1000;
constexpr unsigned kOneDecimalAboveMs = 9999;
constexpr float kNudgeMm = 0.1f;
constexpr int kIconNudgeUp = 192;
constexpr int kIconNudgeLeft = 190;
constexpr int kIconNudgeRight = 191;
constexpr int kIconNudgeDown = 189;
constexpr const char* kInvalidEntryText = "Invalid entry.";
constexpr const char* kExposureRangeDetail = "Values range from 0.001 sec to %.3f sec";
constexpr const char* kCutterErrorText = "Cutter error";
constexpr std::size_t kDetailBytes = 128;

// Null when the panel or its record is missing; the alerts are then given no window.
Gvrwin* panel_window(const CPanel* panel) { return panel && panel->mGetRecord() ? panel->mGetRecord()->window : nullptr; }

// The number a field holds; 0 when it holds none.
double field_number(const CPanel* panel, int32_t ident) {
  // strtod stops at the first character that is not part of a number, so "12 mm" gives 12, and
  // text without a leading number gives 0.
  const pel* e = panel_find_pel(panel->mGetRecord(), ident);
  return e && e->text ? std::strtod(e->text, nullptr) : 0.0;
}

void show_text(CPanel* panel, int32_t ident, const char* text) {
  if (pel* e = panel_find_pel(panel->mGetRecord(), ident)) e->mSetText(text);
  panel->mRefreshControl(ident, false);
}

}  // namespace

// ---- the light options ----

CSpotCutterLightOptionsPanelComponent::CSpotCutterLightOptionsPanelComponent(CPanel* panel, int32_t first_ident,
                                                                             CSpotCutterBase* cutter)
    : CPanelComponent(panel, first_ident), m_cutter(cutter) {
  // The ident range is inclusive, hence the minus one.
  m_lastIdent = first_ident + LIGHT_OPTIONS_IDENTS - 1;
}

void CSpotCutterLightOptionsPanelComponent::sFormatSeconds(unsigned milliseconds, char* text, int size) {
  // 250 ms gives "0.250", 2500 ms "2.50" and 12340 ms "12.3", so the text can hold less than the
  // stored milliseconds.
  const char* format = milliseconds < kTwoDecimalsFromMs ? "%.3f" : milliseconds > kOneDecimalAboveMs ? "%.1f" : "%.2f";
  std::snprintf(text, std::size_t(size), format, milliseconds * kSecondsPerMs);
}

void CSpotCutterLightOptionsPanelComponent::mBuildChoice(PanelBuilder& builder, int row_mode,
                                                         std::initializer_list<LightRadio> radios) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + LIGHT_OPTIONS_FRAME, row_mode);
  // Only the listed radios are created, so a panel may lack one of the three; mUpdate looks each
  // up before setting it.
  for (const LightRadio& radio : radios)
    frame.mAddRadioButton(first + radio.offset, ROW_NEW, radio.label, first + LIGHT_OPTIONS_FRAME, kNoSizeGroup);
  // The time controls have a frame of their own so that mUpdate can enable or disable them
  // together through one ident.
  PanelBuilder time = frame.mAddFrame(first + LIGHT_OPTIONS_TIME_FRAME, ROW_NEW);
  time.mAddLabel(first + LIGHT_OPTIONS_TIME_LABEL, ROW_NEW, "Time");
  time.mAddTextInput(first + LIGHT_OPTIONS_TIME, ROW_SAME, m_timeText.data(), int(m_timeText.size()), kTimeChars);
  time.mAddLabel(first + LIGHT_OPTIONS_SECONDS, ROW_SAME, "secs");
}

void CKarvostaLightOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  mBuildChoice(builder, row_mode,
               {{LIGHT_OPTIONS_WHITE, "Light on (Gel)"}, {LIGHT_OPTIONS_OFF, "Light off (PVDF)"},
                {LIGHT_OPTIONS_UV, "UV on (Fluor)"}});
}

void CStrenixLightOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  // There is no radio for the light being off here; when the cutter reports that state, mUpdate
  // leaves both radios unchecked.
  mBuildChoice(builder, row_mode, {{LIGHT_OPTIONS_WHITE, "White Trans"}, {LIGHT_OPTIONS_UV, "UV EPI"}});
}

int CSpotCutterLightOptionsPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident - m_firstIdent) {
    case LIGHT_OPTIONS_WHITE: m_cutter->mSetLightOption(LIGHT_OPTION_WHITE); break;
    case LIGHT_OPTIONS_OFF: m_cutter->mSetLightOption(LIGHT_OPTION_OFF); break;
    case LIGHT_OPTIONS_UV: m_cutter->mSetLightOption(LIGHT_OPTION_UV); break;
    // Events of other controls leave before mUpdate, so they neither change the light nor redraw
    // anything.
    default: return PANEL_GO_ON;
  }
  mUpdate();
  return PANEL_GO_ON;
}

int CSpotCutterLightOptionsPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + LIGHT_OPTIONS_TIME) return PANEL_GO_ON;
  // Seconds become whole milliseconds by rounding, since the product may fall just under a whole
  // number and the conversion to unsigned would cut it. "0.0006" rounds to 1 ms and is accepted;
  // "0.0004" rounds to 0 and is refused.
  const double ms = std::round(field_number(m_panel, event.ident) * kMsPerSecond);
  const unsigned longest = m_cutter->mGetMaxExposureTime();
  // The range is tested while the value is still a double, as converting a negative or too large
  // one to unsigned is undefined. An empty field counts as 0 and a NaN fails both comparisons, so
  // both reach the alert.
  if (ms >= 1 && ms <= double(longest)) {
    m_cutter->mSetUVExposureTime(unsigned(ms));
  } else {
    char detail[kDetailBytes];
    std::snprintf(detail, sizeof detail, kExposureRangeDetail, longest * kSecondsPerMs);
    app_commands().mAlert(ALERT_ERROR, kInvalidEntryText, detail, panel_window(m_panel));
  }
  // Runs after either outcome: an accepted time is shown in the standard format, a refused one
  // gives way to the cutter's current time.
  mUpdate();
  return PANEL_GO_ON;
}

int CSpotCutterLightOptionsPanelComponent::mUpdate() {
  // Does nothing until the controls exist in the panel; the frame stands for the whole group.
  if (!m_panel || !panel_find_pel(m_panel->mGetRecord(), m_firstIdent + LIGHT_OPTIONS_FRAME)) return 0;
  const int32_t first = m_firstIdent;
  // Checks one radio, clears the others that exist, and enables the time field only when asked,
  // which is for UV alone.
  auto show = [&](int32_t checked, bool time_on) {
    for (int32_t radio : {LIGHT_OPTIONS_WHITE, LIGHT_OPTIONS_OFF, LIGHT_OPTIONS_UV})
      if (panel_find_pel(m_panel->mGetRecord(), first + radio)) m_panel->mSetChecked(first + radio, radio == checked);
    m_panel->mEnableControl(first + LIGHT_OPTIONS_TIME_FRAME, time_on);
  };
  switch (m_cutter->mGetLightOption()) {
    case LIGHT_OPTION_WHITE: show(LIGHT_OPTIONS_WHITE, false); break;
    case LIGHT_OPTION_UV: show(LIGHT_OPTIONS_UV, true); break;
    // An option of 0 is shown as the light being off.
    case 0:
    case LIGHT_OPTION_OFF: show(LIGHT_OPTIONS_OFF, false); break;
    // Any other value leaves the radios and the time frame as they were; the time text below is
    // still refreshed.
    default: break;
  }
  sFormatSeconds(m_cutter->mGetUVExposureTime(), m_timeText.data(), int(m_timeText.size()));
  show_text(m_panel, first + LIGHT_OPTIONS_TIME, m_timeText.data());
  return 0;
}

// ---- a stored position ----

CSpotCutterPositionPanelComponent::CSpotCutterPositionPanelComponent(CPanel* panel, int32_t first_ident,
                                                                     CSpotCutterBase* cutter, int mode)
    : CPanelComponent(panel, first_ident), m_cutter(cutter), m_mode(mode) {
  m_lastIdent = first_ident + POSITION_IDENTS - 1;
}

void CSpotCutterPositionPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + POSITION_FRAME, row_mode);
  frame.mAddLabel(first + POSITION_X_LABEL, ROW_NEW, "X");
  frame.mAddTextInput(first + POSITION_X, ROW_SAME, m_xText.data(), int(m_xText.size()), kCoordinateChars);
  frame.mAddLabel(first + POSITION_Y_LABEL, ROW_SAME, "Y");
  frame.mAddTextInput(first + POSITION_Y, ROW_SAME, m_yText.data(), int(m_yText.size()), kCoordinateChars);
  PanelBuilder move = builder.mAddFrame(first + POSITION_MOVE_FRAME, ROW_NEW);
  PanelBuilder nudges = move.mAddFrame(first + POSITION_NUDGE_FRAME, ROW_NEW);
  nudges.mAddIconButton(first + POSITION_NUDGE_UP, ROW_NEW, "", kIconNudgeUp, kNoSizeGroup);
  nudges.mAddIconButton(first + POSITION_NUDGE_LEFT, ROW_SAME, "", kIconNudgeLeft, kNoSizeGroup);
  nudges.mAddIconButton(first + POSITION_NUDGE_RIGHT, ROW_SAME, "", kIconNudgeRight, kNoSizeGroup);
  nudges.mAddIconButton(first + POSITION_NUDGE_DOWN, ROW_SAME, "", kIconNudgeDown, kNoSizeGroup);
  PanelBuilder actions = builder.mAddFrame(first + POSITION_ACTION_FRAME, ROW_SAME);
  actions.mAddButton(first + POSITION_TEST, ROW_NEW, "Test", kNoSizeGroup);
  actions.mAddButton(first + POSITION_PARK, ROW_SAME, "Park", kNoSizeGroup);
}

CRealPoint CSpotCutterPositionPanelComponent::mCurrentPosition() const {
  // The wash position is one per cutter, while the well A1 position is looked up by plate type.
  switch (m_mode) {
    case kWashPosition: return m_cutter->mGetWashPosition();
    case kWellA1Position: return m_cutter->mGetWellA1Position(m_plateType);
    default: return {};
  }
}

void CSpotCutterPositionPanelComponent::mStoreAndMove(const CRealPoint& position) {
  // An off-stage position has been refused with its alert.
  if (!m_cutter->mIsOnStage(position, panel_window(m_panel))) return;
  if (m_mode == kWashPosition) m_cutter->mSetWashPosition(position);
  else if (m_mode == kWellA1Position) m_cutter->mSetWellA1Position(m_plateType, position);
  m_cutter->mMoveTo(position, true, true);
}

void CSpotCutterPositionPanelComponent::mTest() {
  // Failures of the lowering end here as an alert, so the event handler still returns PANEL_GO_ON.
  // Only a CTLException supplies a detail text.
  try {
    if (m_mode == kWashPosition) m_cutter->mLowerAtWashStation();
    else if (m_mode == kWellA1Position) m_cutter->mLowerAtWellA1(m_plateType);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kCutterErrorText, e.message, panel_window(m_panel));
  } catch (const std::exception&) {
    app_commands().mAlert(ALERT_ERROR, kCutterErrorText, nullptr, panel_window(m_panel));
  }
}

int CSpotCutterPositionPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // Steps start from the stored position, not from where the robot stands, so repeated nudges add
  // up: x 12.0 becomes 12.1, then 12.2.
  CRealPoint p = mCurrentPosition();
  switch (event.ident - m_firstIdent) {
    case POSITION_NUDGE_UP: p.m_y += kNudgeMm; break;
    case POSITION_NUDGE_DOWN: p.m_y -= kNudgeMm; break;
    case POSITION_NUDGE_LEFT: p.m_x -= kNudgeMm; break;
    case POSITION_NUDGE_RIGHT: p.m_x += kNudgeMm; break;
    // Test and Park change no stored position, so they return before the store and redraw below.
    case POSITION_TEST: mTest(); return PANEL_GO_ON;
    case POSITION_PARK: m_cutter->mMoveToHome(true); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  mStoreAndMove(p);
  mUpdate();
  return PANEL_GO_ON;
}

int CSpotCutterPositionPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  // The coordinate not edited comes from the cutter, not from its rounded field: a stored y of
  // 20.26 shows as 20.3 but stays 20.26 when x is changed.
  CRealPoint p = mCurrentPosition();
  if (event.ident == m_firstIdent + POSITION_X) p.m_x = float(field_number(m_panel, event.ident));
  else if (event.ident == m_firstIdent + POSITION_Y) p.m_y = float(field_number(m_panel, event.ident));
  else return PANEL_GO_ON;
  mStoreAndMove(p);
  // After a refused position this puts the stored coordinates back into the fields.
  mUpdate();
  return PANEL_GO_ON;
}

int CSpotCutterPositionPanelComponent::mUpdate() {
  if (!m_panel || !panel_find_pel(m_panel->mGetRecord(), m_firstIdent + POSITION_FRAME)) return 0;
  const CRealPoint p = mCurrentPosition();
  // One decimal matches the 0.1 mm nudge step; only the text is rounded, not the stored value.
  std::snprintf(m_xText.data(), m_xText.size(), "%.1f", double(p.m_x));
  std::snprintf(m_yText.data(), m_yText.size(), "%.1f", double(p.m_y));
  show_text(m_panel, m_firstIdent + POSITION_X, m_xText.data());
  show_text(m_panel, m_firstIdent + POSITION_Y, m_yText.data());
  return 0;
}
