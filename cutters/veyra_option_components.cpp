/*
 * Puts the cutter's hydration and wash volume settings on an option panel and writes the user's
 * edits back to them. Each part builds its controls at fixed offsets from its first ident, and its
 * event handlers recognise their own controls by the same offsets. The settings object is the one
 * source of truth: a handler checks the entry, stores it if accepted, and calls mUpdate, which
 * redraws the controls from the settings. A refused entry is therefore replaced by the stored
 * value. Hydrating at once runs the cutter from inside the event handler while the panel takes no
 * input.
 */
#include "cutters/veyra_option_components.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cutters/spot_cutter_base.h"
#include "cutters/veyra_cutter_settings.h"
#include "excision/excision_tool_options.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"

namespace {

using Settings = CVeyraSpotCutterSettings;

constexpr int kNoSizeGroup = 0;
// Yes is 0 here, so the answer to the confirmation has to be compared with kYes and not tested as
// a truth value.
constexpr int kYes = 0;
constexpr int kNo = 1;
constexpr double kUlPerMl = 1000;
constexpr const char* kIntervalTooShortText = "Hydration interval must be at least 2 minutes";
constexpr const char* kIntervalShortText = "Hydration interval should be at least 20 minutes.";
constexpr const char* kIntervalConfirmText = "Please confirm that you want to proceed with this value.";
constexpr const char* kHydrateFailedText = "Unable to hydrate.";
constexpr const char* kUnknownErrorText = "Unknown error.";
constexpr const char* kInvalidWashText = "Invalid wash volume. (50ul - 500ul)";

Gvrwin* panel_window(const CPanel* panel) { return panel && panel->mGetRecord() ? panel->mGetRecord()->window : nullptr; }

// mUpdate asks this about its frame and does nothing when the frame is not on the panel, for
// instance before mBuildControls has run.
bool is_built(const CPanel* panel, int32_t ident) { return panel && panel_find_pel(panel->mGetRecord(), ident); }

// The number a field holds; 0 when it holds none.
double field_number(const CPanel* panel, int32_t ident) {
  // strtod reads the leading number and ignores the rest, so "12 min" gives 12. Text without a
  // number gives 0, which both text handlers refuse because their lower limits are 2 and 50.
  const pel* e = panel_find_pel(panel->mGetRecord(), ident);
  return e && e->text ? std::strtod(e->text, nullptr) : 0.0;
}

// Writes one decimal into the caller's buffer, so 20 shows as "20.0". snprintf cuts the text to
// the buffer: the interval's 8 bytes hold 7 characters and the closing zero.
void show_number(CPanel* panel, int32_t ident, char* text, std::size_t size, double value) {
  std::snprintf(text, size, "%.1f", value);
  if (pel* e = panel_find_pel(panel->mGetRecord(), ident)) e->mSetText(text);
  panel->mRefreshControl(ident, false);
}

// The panel in the modal-command state, taking no input, for one command.
class ModalCommand {
 public:
  // The destructor undoes the two steps in reverse order, also when an exception leaves the scope,
  // so the panel cannot be left without input.
  explicit ModalCommand(CPanel* panel) : m_panel(panel) {
    m_panel->mEnterModalState();
    m_panel->mDisableInput();
  }
  ~ModalCommand() {
    m_panel->mEnableInput();
    m_panel->mLeaveModalState();
  }
  // A copy would enable input and leave the modal state a second time.
  ModalCommand(const ModalCommand&) = delete;
  ModalCommand& operator=(const ModalCommand&) = delete;

 private:
  CPanel* m_panel;
};

}  // namespace

// ---- the common base ----

CVeyraSpotCutterPanelComponent::CVeyraSpotCutterPanelComponent(CPanel* panel, int32_t first_ident, int32_t idents,
                                                               CSpotCutterBase* cutter)
    : CPanelComponent(panel, first_ident),
      m_cutter(cutter),
      m_veyra(dynamic_cast<CVeyraOptionsCutter*>(cutter)),
      m_settings(cutter ? dynamic_cast<Settings*>(cutter->mGetSettings()) : nullptr) {
  // dynamic_cast turns a null cutter into a null m_veyra, so that case throws here too. Past this
  // check the three pointers are set, and the derived components use them without testing.
  if (!m_veyra || !m_settings) throw CTLException("HA");
  // The range includes both ends: a first ident of 100 with 8 idents ends at 107, which is the
  // "Hydrate now" button at offset 7.
  m_lastIdent = first_ident + idents - 1;
}

// ---- hydration ----

CVeyraSpotCutterOperationOptionsPanelComponent::CVeyraSpotCutterOperationOptionsPanelComponent(
    CPanel* panel, int32_t first_ident, CSpotCutterBase* cutter)
    : CVeyraSpotCutterPanelComponent(panel, first_ident, VEYRA_HYDRATION_IDENTS, cutter) {}

void CVeyraSpotCutterOperationOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + VEYRA_HYDRATION_FRAME, row_mode);
  frame.mAddCheckBox(first + VEYRA_HYDRATION_ON, ROW_NEW, "Hydrate", kNoSizeGroup);
  // The label, field and unit share an inner frame so that mUpdate can enable or disable them with
  // one call on the frame.
  PanelBuilder interval = frame.mAddFrame(first + VEYRA_HYDRATION_INTERVAL_FRAME, ROW_NEW);
  interval.mAddLabel(first + VEYRA_HYDRATION_EVERY, ROW_NEW, "Every");
  interval.mAddTextInput(first + VEYRA_HYDRATION_INTERVAL, ROW_SAME, m_intervalText.data(), int(m_intervalText.size()),
                         kIntervalChars);
  interval.mAddLabel(first + VEYRA_HYDRATION_MINUTES, ROW_SAME, "minutes");
  frame.mAddButton(first + VEYRA_HYDRATION_NOW, ROW_NEW, "Hydrate now", kNoSizeGroup);
}

int CVeyraSpotCutterOperationOptionsPanelComponent::mUpdate() {
  const int32_t first = m_firstIdent;
  if (!is_built(m_panel, first + VEYRA_HYDRATION_FRAME)) return 0;
  const bool on = m_settings->mHydrationMode == Settings::kHydrationOn;
  m_panel->mSetChecked(first + VEYRA_HYDRATION_ON, on);
  m_panel->mEnableControl(first + VEYRA_HYDRATION_INTERVAL_FRAME, on);
  show_number(m_panel, first + VEYRA_HYDRATION_INTERVAL, m_intervalText.data(), m_intervalText.size(),
              double(m_settings->mHydrationInterval));
  // Hydrating now needs both the schedule switched on and a hydration area, so ticking the box
  // alone may leave the button disabled.
  m_panel->mEnableControl(first + VEYRA_HYDRATION_NOW, on && m_cutter->mHasHydrationArea());
  return 0;
}

int CVeyraSpotCutterOperationOptionsPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident - m_firstIdent) {
    case VEYRA_HYDRATION_ON:
      // Only the mode changes; the interval stays in the settings and is shown again when
      // hydration is switched back on.
      m_settings->mHydrationMode =
          m_panel->mIsChecked(event.ident) ? Settings::kHydrationOn : Settings::kHydrationOff;
      break;
    case VEYRA_HYDRATION_NOW: mHydrateNow(); break;
    default: return PANEL_GO_ON;
  }
  mUpdate();
  return PANEL_GO_ON;
}

int CVeyraSpotCutterOperationOptionsPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (event.ident != m_firstIdent + VEYRA_HYDRATION_INTERVAL) return PANEL_GO_ON;
  const double minutes = field_number(m_panel, event.ident);
  // 1.5 is refused outright, 10 is stored only after a Yes, and 20 or more is stored without a
  // question.
  if (minutes < kLeastIntervalMinutes) {
    app_commands().mAlert(ALERT_ALERT, kIntervalTooShortText, nullptr, panel_window(m_panel));
  } else if (minutes >= kAdvisedIntervalMinutes ||
             alert_query_yes_no(kIntervalShortText, kIntervalConfirmText, kNo, &placement) == kYes) {
    m_settings->mHydrationInterval = float(minutes);
  }
  mUpdate();
  return PANEL_GO_ON;
}

void CVeyraSpotCutterOperationOptionsPanelComponent::mHydrateNow() {
  // Lives until the function returns, so the panel also stays locked during the error alerts and
  // the move home.
  const ModalCommand modal(m_panel);
  // Success and cancelling leave this true, so the head goes home after either; the other handlers
  // clear it, and no further move is tried on a cutter that has just failed.
  bool go_home = true;
  try {
    // The handlers run from specific to general: CTLException placed first would also take the
    // exception types derived from it, and cancelling must not raise an alert.
    m_veyra->mHydrateStoredArea();
  } catch (const CTLCanceledException&) {
    // The user ended it: nothing to say.
  } catch (const CTLIOException& e) {
    go_home = false;
    m_cutter->mHandleRunError(e.text());
  } catch (const CTLException& e) {
    go_home = false;
    app_commands().mAlert(ALERT_ERROR, kHydrateFailedText, e.text(), panel_window(m_panel));
  } catch (const std::exception&) {
    go_home = false;
    app_commands().mAlert(ALERT_ERROR, kHydrateFailedText, kUnknownErrorText, panel_window(m_panel));
  }
  if (!go_home) return;
  try {
    m_cutter->mMoveToHome(true);
  } catch (const CTLException&) {
    // The head stays where hydrating left it; the next move reports.
  }
}

// ---- the wash volume ----

CVeyraSpotCutterWashOptionsPanelComponent::CVeyraSpotCutterWashOptionsPanelComponent(CPanel* panel,
                                                                                     int32_t first_ident,
                                                                                     CSpotCutterBase* cutter,
                                                                                     CExcisionToolOptions* options)
    : CVeyraSpotCutterPanelComponent(panel, first_ident, VEYRA_WASH_IDENTS, cutter), m_options(options) {}

void CVeyraSpotCutterWashOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t first = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(first + VEYRA_WASH_FRAME, row_mode);
  frame.mAddLabel(first + VEYRA_WASH_LABEL, ROW_NEW, "Wash volume");
  frame.mAddTextInput(first + VEYRA_WASH_VOLUME, ROW_SAME, m_volumeText.data(), int(m_volumeText.size()),
                      kVolumeChars);
  frame.mAddLabel(first + VEYRA_WASH_UNIT, ROW_SAME, "ul");
}

int CVeyraSpotCutterWashOptionsPanelComponent::mUpdate() {
  const int32_t first = m_firstIdent;
  if (!is_built(m_panel, first + VEYRA_WASH_FRAME)) return 0;
  // The membrane head does not wash.
  if (m_settings->mIsMembraneHead()) {
    // Returns before the volume lookup, so the field keeps the text it had.
    m_panel->mEnableControl(first + VEYRA_WASH_FRAME, false);
    return 0;
  }
  // The volume depends on the material and tip chosen at this moment, so mUpdate has to run again
  // after either changes. The settings hold ml: 0.25 is shown as "250.0".
  const float ml = m_settings->mGetWashVolume(m_options->mGetMaterial(), m_options->mGetTipChoice());
  show_number(m_panel, first + VEYRA_WASH_VOLUME, m_volumeText.data(), m_volumeText.size(), double(ml) * kUlPerMl);
  return 0;
}

int CVeyraSpotCutterWashOptionsPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + VEYRA_WASH_VOLUME) return PANEL_GO_ON;
  const double ul = field_number(m_panel, event.ident);
  // Both ends are allowed: 50 and 500 are stored, 49.9 and 500.1 raise the alert.
  if (ul >= kLeastWashUl && ul <= kMostWashUl) {
    // The call takes no material or tip, so the entry is not tied to the pair whose volume is on
    // show. 250 ul is stored as 0.25 ml.
    m_settings->mSetAllWashVolumes(float(ul / kUlPerMl));
  } else {
    app_commands().mAlert(ALERT_ALERT, kInvalidWashText, nullptr, panel_window(m_panel));
  }
  mUpdate();
  return PANEL_GO_ON;
}
