/*
 * Runs the panel that adds spots of one member gel, a group or a class to the master. Picking a
 * source sets up a MasterSpotAdder; the component for the source kind holds the criteria, and
 * mApplySelection() copies them to the adder, lets it select and shows the counts. Proceed adds
 * the selection and matches the members again, while Undo add takes back the spots added from one
 * member. Draw handlers owned by the panel paint the marks in the experiment's windows, so they
 * must be gone before the panel is freed.
 */
#include "matching/tools/auto_add_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "detection/gel_spots.h"
#include "experiment/experiment_services.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/name_tables.h"
#include "matching/spot_match_list.h"
#include "matching/tools/master_spot_adder.h"
#include "matching/tools/member_spot_adder.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "shell/config_files.h"
#include "shell/context_check.h"
#include "shell/preferences.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_group.h"
#include "window/windows/window_list.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// Requirement of the commands: the primary experiment with its master shown.
constexpr uint32_t kAasContext = CTX_PRIMARY_MSET | CTX_MASTER_SHOWN;  // 0x240
// The default symbol of the spots to add: an ellipse, outlined, yellow.
constexpr int32_t kAasDefaultSymbol = 0;
constexpr int32_t kAasDefaultStyle = 0;
constexpr int32_t kAasDefaultColour = 220;
// The claim mode of the sub-windows the panel arranges.
constexpr int kAasArrangeClaim = 1;
// The icon of the instructions of the narrow-range combining.
constexpr int kAasInstructionIcon = ALERT_ICON_INFO;
// The undo list: visible rows and width.
constexpr int kAasUndoRows = 6;
constexpr int kAasUndoWidth = 40;
// Size groups.
constexpr int32_t kAasLabelGroup = 1;
constexpr int32_t kAasButtonGroup = 2;
// The last idents of the components' ranges.
constexpr int32_t kAasGelLast = kAasGelFirst + AAG_QUALITY_AVG;
constexpr int32_t kAasGroupLast = kAasGroupFirst + AAR_LOWER;
// The icons of the minimum's buttons.
constexpr int kAasRaiseIcon = 310;
constexpr int kAasLowerIcon = 311;

constexpr const char* kAasTitle = "Auto-add Spots to Master";
constexpr const char* kAasCombineTitle = "Combine Narrow-Range Gels";
constexpr const char* kAasInstructionText =
    "To combine narrow-range gels:\n1) Build the Master image from the most acidic gel.\n2) Use this function to "
    "add successive gels to the Master.\n(The order should correspond to increasing pH)\nThe Master will end up "
    "being the combination of the gels.";
constexpr const char* kAasNotMatched = "This member is not matched.";
constexpr const char* kAasUnableToCalculate = "Unable to calculate spots.";
constexpr const char* kAasSummary = "Summary";
constexpr const char* kAasUnableToProceed = "Unable to proceed";
constexpr const char* kAasMasterNotShown = "The Master must be displayed.";
constexpr const char* kAasNothingAdded = "No spots have been added to the master";
constexpr const char* kAasSelectMember = "Select Member";

// A null dialogs pointer means the fallback. The pointer is borrowed, so whoever sets a
// replacement keeps it alive and sets null again.
struct AasState {
  AutoAddPanelDialogs fallback;
  AutoAddPanelDialogs* dialogs = nullptr;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
AasState& aas_state() {
  static AasState s;
  return s;
}

// Zero takes the plural too: "0 spots", "1 spot", "2 spots".
const char* aas_plural(int n) { return n == 1 ? "" : "s"; }

// Cuts a longer text to fit and still ends it with a zero byte.
void aas_copy(char* to, std::size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// The item by which the sample database knows a member.
const Wsitem* aas_sample_item(const MatchSet& set, int member) {
  // The primary item is asked for only when the member has no spots item. The result may be null,
  // and mMembersOfClass() skips such a member.
  if (Wsitem* spots = set.mGetMemberGspItem(member)) return spots;
  return set.mGetMemberPrimaryItem(member);
}

}  // namespace

// ---- the dialogs ----

void AutoAddPanelDialogs::mAlert(const char* message, const char* detail, const PlacementDesc* placement) {
  alert_show(message, detail, placement);
}

void AutoAddPanelDialogs::mInfo(const char* message, const char* detail, const PlacementDesc* placement) {
  alert_info(message, detail, placement);
}

int AutoAddPanelDialogs::mChooseMember(MatchSet* experiment, CPanel* panel, int32_t ident) {
  // Without an experiment the answer is -1; mPickMember() takes everything below 1 as no choice,
  // which also keeps the master, member 0, from being its own source.
  return experiment ? experiment->mChooseMember(panel, ident, false, true) : -1;
}

int AutoAddPanelDialogs::mChooseGroup(MatchSet* experiment, CPanel* panel, int32_t ident) {
  MatchSetGroup* group = experiment ? experiment->mChooseGroup(panel, ident) : nullptr;
  return group ? group->m_id : -1;
}

std::string AutoAddPanelDialogs::mChooseClass(const std::vector<std::string>& classes, CPanel* panel, int32_t ident) {
  if (classes.empty()) return {};
  CComboBoxChooser chooser(classes, panel, ident);
  chooser.mRunModal(0);
  const std::string& chosen = chooser.mGetSelectedText();
  // The chooser hands back text, so it is checked against the offered names. Anything else becomes
  // empty, which mPickGroupOrClass() treats as a cancel.
  return std::find(classes.begin(), classes.end(), chosen) == classes.end() ? std::string() : chosen;
}

int AutoAddPanelDialogs::mChooseRow(const char* message, const std::vector<std::string>& rows,
                                    const PlacementDesc* placement) {
  CAlertPanel alert(message, ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(rows, kAasUndoRows, kAasUndoWidth);
  const int chosen = alert.mRun();
  // The panel's result counts as a row only inside the list; every other result becomes -1, so the
  // caller can use it as an index.
  return chosen >= 0 && chosen < int(rows.size()) ? chosen : -1;
}

bool AutoAddPanelDialogs::mQueryFormat(CGspSymbolFormat* format, const PlacementDesc* placement) {
  return format && placement && format->mQuery(*placement);
}

AutoAddPanelDialogs& auto_add_panel_dialogs() {
  AasState& s = aas_state();
  return s.dialogs ? *s.dialogs : s.fallback;
}

void auto_add_panel_set_dialogs(AutoAddPanelDialogs* dialogs) { aas_state().dialogs = dialogs; }

// ---- the components ----

CAutoAddToStdPanelComponent::CAutoAddToStdPanelComponent(CAutoAddToStdPanel* panel, int32_t first_ident)
    : CPanelComponent(panel, first_ident), m_owner(panel) {}

// A control's ident is the component's first ident plus an AAG_ offset. Event handlers subtract
// the first ident again to get the offset.
CAutoAddToStdGelPanelComponent::CAutoAddToStdGelPanelComponent(CAutoAddToStdPanel* panel)
    : CAutoAddToStdPanelComponent(panel, kAasGelFirst) {
  m_lastIdent = kAasGelLast;
}

// Gives null unless the panel is set to a gel and the adder holds a member. mUpdate() disables the
// criteria on null, and mOnSourceChanged() then keeps the figures of the earlier gel.
GelSpots* CAutoAddToStdGelPanelComponent::mSourceSpots() const {
  MasterSpotAdder* adder = m_owner ? m_owner->mAdder() : nullptr;
  if (!adder || adder->mGroupMode() || m_owner->mSourceKind() != AAS_FROM_GEL) return nullptr;
  const std::vector<int> members = adder->mGetSourceMembers();
  return members.empty() ? nullptr : m_owner->mExperiment()->mGetGelSpots(members.front());
}

void CAutoAddToStdGelPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t b = m_firstIdent;
  PanelBuilder frame = builder.mAddTitledFrame(b + AAG_FRAME, row_mode, "Selection Criteria", TITLED_FRAME_ETCHED);
  frame.mAddCheckBox(b + AAG_IGNORE_OUTSIDE, ROW_NEW, "Ignore filters for spots outside current Master", 0);
  // One row per filter lets a single loop build both. The text pointers lead to the component's
  // own buffers, which mUpdate() fills.
  const struct {
    int32_t check, frame, slider, input, rangeFrame, rangeLabel, range, max, avg;
    const char* text;
    char* input_text;
    char* range_text;
    float fraction;
  } rows[] = {{AAG_FILTER_PEAK, AAG_PEAK_FRAME, AAG_PEAK_SLIDER, AAG_PEAK_INPUT, AAG_PEAK_RANGE_FRAME,
               AAG_PEAK_RANGE_LABEL, AAG_PEAK_RANGE, AAG_PEAK_MAX, AAG_PEAK_AVG, "Filter by peak value", m_peakText,
               m_peakReferenceText, m_peakFraction},
              {AAG_FILTER_QUALITY, AAG_QUALITY_FRAME, AAG_QUALITY_SLIDER, AAG_QUALITY_INPUT,
               AAG_QUALITY_RANGE_FRAME, AAG_QUALITY_RANGE_LABEL, AAG_QUALITY_RANGE, AAG_QUALITY_MAX, AAG_QUALITY_AVG,
               "Filter by quality", m_qualityText, m_qualityReferenceText, m_qualityFraction}};
  for (const auto& r : rows) {
    frame.mAddCheckBox(b + r.check, ROW_NEW, r.text, 0);
    PanelBuilder filter = frame.mAddFrame(b + r.frame, ROW_NEW);
    pel* slider = panel_add_slider(filter, b + r.slider, ROW_NEW, 0, r.fraction, false);
    // The slider is tested because panel_add_slider() returns a pointer that may be null.
    if (slider) slider->min_width = kAasSliderWidth;
    filter.mAddTextInput(b + r.input, ROW_SAME, r.input_text, kAasFilterChars + 1, kAasFilterChars);
    PanelBuilder range = filter.mAddFrame(b + r.rangeFrame, ROW_NEW);
    range.mAddLabel(b + r.rangeLabel, ROW_NEW, "Range");
    range.mAddTextField(b + r.range, ROW_SAME, r.range_text, kAasFilterChars + 1, kAasFilterChars, false, false, false);
    // Each filter names its own range frame as the radio group, so choosing Max or Avg for the
    // peak leaves the choice for the quality alone.
    range.mAddRadioButton(b + r.max, ROW_SAME, "Max", b + r.rangeFrame, 0);
    range.mAddRadioButton(b + r.avg, ROW_SAME, "Avg", b + r.rangeFrame, 0);
  }
}

// Does nothing before the control is built, and repaints only in an open panel.
void CAutoAddToStdGelPanelComponent::mShowText(int32_t offset, const char* text) {
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  pel* e = record ? record->mFindPel(m_firstIdent + offset) : nullptr;
  if (!e) return;
  e->mSetText(text);
  if (panel_is_open(record)) m_panel->mRefreshControl(m_firstIdent + offset, false);
}

int CAutoAddToStdGelPanelComponent::mUpdate() {
  // The texts are renewed even when there are no controls yet, so that the buffers always agree
  // with the thresholds; the rest needs the built frame.
  std::snprintf(m_peakText, sizeof m_peakText, "%.2f", double(m_peakThreshold));
  std::snprintf(m_peakReferenceText, sizeof m_peakReferenceText, "%.2f", double(mPeakReferenceValue()));
  std::snprintf(m_qualityText, sizeof m_qualityText, "%d", m_qualityThreshold);
  std::snprintf(m_qualityReferenceText, sizeof m_qualityReferenceText, "%d", mQualityReferenceValue());
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!record || !record->mFindPel(m_firstIdent + AAG_FRAME)) return 0;
  const int32_t b = m_firstIdent;
  const bool spots = mSourceSpots() != nullptr;
  m_panel->mSetChecked(b + AAG_IGNORE_OUTSIDE, m_ignoreOutside);
  m_panel->mSetChecked(b + AAG_FILTER_PEAK, m_filterByPeak);
  m_panel->mSetChecked(b + AAG_FILTER_QUALITY, m_filterByQuality);
  m_panel->mEnableControl(b + AAG_IGNORE_OUTSIDE, spots);
  m_panel->mEnableControl(b + AAG_FILTER_PEAK, spots);
  m_panel->mEnableControl(b + AAG_FILTER_QUALITY, spots);
  // A filter's inner controls need both a source gel and the filter's own check box; the check box
  // itself needs only the gel.
  m_panel->mEnableControl(b + AAG_PEAK_FRAME, spots && m_filterByPeak);
  m_panel->mEnableControl(b + AAG_QUALITY_FRAME, spots && m_filterByQuality);
  m_panel->mSetChecked(b + AAG_PEAK_MAX, m_peakReference == AAG_PEAK_MAX);
  m_panel->mSetChecked(b + AAG_PEAK_AVG, m_peakReference == AAG_PEAK_AVG);
  m_panel->mSetChecked(b + AAG_QUALITY_MAX, m_qualityReference == AAG_QUALITY_MAX);
  m_panel->mSetChecked(b + AAG_QUALITY_AVG, m_qualityReference == AAG_QUALITY_AVG);
  panel_set_slider_value(record, b + AAG_PEAK_SLIDER, m_peakFraction);
  panel_set_slider_value(record, b + AAG_QUALITY_SLIDER, m_qualityFraction);
  if (panel_is_open(record)) {
    m_panel->mRefreshControl(b + AAG_PEAK_SLIDER, false);
    m_panel->mRefreshControl(b + AAG_QUALITY_SLIDER, false);
  }
  mShowText(AAG_PEAK_INPUT, m_peakText);
  mShowText(AAG_PEAK_RANGE, m_peakReferenceText);
  mShowText(AAG_QUALITY_INPUT, m_qualityText);
  mShowText(AAG_QUALITY_RANGE, m_qualityReferenceText);
  return 0;
}

// Measures the valid spots of the new gel and derives the thresholds from the slider fractions,
// which carry over from gel to gel. A fraction of 0.25 means 50 on a gel with a reference of 200
// and 20 on one with 80.
void CAutoAddToStdGelPanelComponent::mOnSourceChanged() {
  if (GelSpots* gs = mSourceSpots()) {
    m_unitScale = gs->gel ? unit_scale(gs->gel->quan_units) : 1.0f;
    double peakSum = 0;
    long long qualitySum = 0;
    int count = 0;
    float maxPeak = 0;
    int maxQuality = 0;
    for (int i = 0; i < gs->totspots; ++i) {
      if (!gs->mIsValidSpot(i)) continue;
      const float peak = m_unitScale * gs->hgt[i];
      // A gel without quality values counts every spot as 0.
      const int quality = gs->qual ? gs->qual[i] : 0;
      // The first valid spot always sets the maximum. Starting from 0 alone would report 0 for a
      // gel whose values are all negative.
      if (count == 0 || peak > maxPeak) maxPeak = peak;
      if (count == 0 || quality > maxQuality) maxQuality = quality;
      peakSum += peak;
      qualitySum += quality;
      ++count;
    }
    // Without a valid spot there is nothing to divide by, and the earlier figures stay.
    if (count > 0) {
      m_maxPeak = maxPeak;
      m_meanPeak = float(peakSum / count);
      m_maxQuality = maxQuality;
      // Integer division drops the fraction: qualities 50, 60 and 62 sum to 172, and the mean is
      // 57.
      m_meanQuality = int(qualitySum / count);
    }
  }
  // Runs even when there is no source, so thresholds, texts and enabled states agree after a
  // reset.
  m_peakThreshold = m_peakFraction * mPeakReferenceValue();
  mUpdateQualityThreshold();
  mUpdate();
}

void CAutoAddToStdGelPanelComponent::mUpdateQualityThreshold() {
  // Rounds to the nearest whole number, with halves to the even one in the usual rounding mode:
  // 0.5 of 85 is 42.5 and gives 42, while 0.5 of 87 is 43.5 and gives 44.
  m_qualityThreshold = int(std::rint(m_qualityFraction * float(mQualityReferenceValue())));
}

// Every handled control follows one path: store the state, show it with mUpdate(), then have the
// panel select again so that counts and marks follow.
int CAutoAddToStdGelPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t offset = event.ident - m_firstIdent;
  switch (offset) {
    case AAG_IGNORE_OUTSIDE: m_ignoreOutside = m_panel->mIsChecked(event.ident); break;
    case AAG_FILTER_PEAK: m_filterByPeak = m_panel->mIsChecked(event.ident); break;
    case AAG_FILTER_QUALITY: m_filterByQuality = m_panel->mIsChecked(event.ident); break;
    case AAG_PEAK_MAX:
    case AAG_PEAK_AVG:
      // The button's offset itself is stored, and mUpdate() compares it with the same constants.
      // The fraction stays and the threshold moves: at 0.5, going from a maximum of 200 to an
      // average of 80 turns 100 into 40.
      m_peakReference = offset;
      m_peakThreshold = m_peakFraction * mPeakReferenceValue();
      break;
    case AAG_QUALITY_MAX:
    case AAG_QUALITY_AVG:
      m_qualityReference = offset;
      mUpdateQualityThreshold();
      break;
    case AAG_PEAK_SLIDER:
    // Returns at once because mOnSliderEvent() does its own update and selection; going on would
    // do both twice.
    case AAG_QUALITY_SLIDER: return mOnSliderEvent(event, placement);
    default: return 0;
  }
  mUpdate();
  m_owner->mApplySelection();
  return 0;
}

int CAutoAddToStdGelPanelComponent::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!record) return 0;
  const int32_t offset = event.ident - m_firstIdent;
  if (offset == AAG_PEAK_SLIDER) {
    // Kept within 0 and 1, so that for a reference of 0 or more the threshold cannot pass it.
    m_peakFraction = std::clamp(panel_get_slider_value(record, event.ident), 0.0f, 1.0f);
    m_peakThreshold = m_peakFraction * mPeakReferenceValue();
  } else if (offset == AAG_QUALITY_SLIDER) {
    m_qualityFraction = std::clamp(panel_get_slider_value(record, event.ident), 0.0f, 1.0f);
    mUpdateQualityThreshold();
  } else {
    return 0;
  }
  mUpdate();
  m_owner->mApplySelection();
  return 0;
}

// Turns a typed threshold into the slider fraction. With a reference of 200, "50" gives 0.25 and
// "500" is held to 200, giving 1. Text that is no number reads as 0.
void CAutoAddToStdGelPanelComponent::mTakePeakText(const char* text) {
  const float reference = mPeakReferenceValue();
  float b = text ? std::strtof(text, nullptr) : 0.0f;
  // Finiteness is tested first because comparisons with NaN are false, and it would slip through
  // both limits. Infinity becomes 0 here and is not held to the reference.
  if (!std::isfinite(b) || b < 0 || reference < 0) b = 0;
  else if (b >= reference) b = reference;
  // A reference of 0 leaves nothing to take a fraction of.
  m_peakFraction = reference > 0 ? b / reference : 0.0f;
  m_peakThreshold = m_peakFraction * reference;
}

void CAutoAddToStdGelPanelComponent::mTakeQualityText(const char* text) {
  const int reference = mQualityReferenceValue();
  long b = text ? std::strtol(text, nullptr, 10) : 0;
  if (b < 0 || reference < 0) b = 0;
  else if (b >= reference) b = reference;
  // The threshold is derived from the fraction, not taken from the text, so slider and text stay
  // together. With a reference of 80, "60" gives 0.75 and a threshold of 60 again.
  m_qualityFraction = reference > 0 ? float(b) / float(reference) : 0.0f;
  mUpdateQualityThreshold();
}

int CAutoAddToStdGelPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  // Only Return or a commit counts; single keystrokes do not start a new selection.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return 0;
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  pel* input = record ? record->mFindPel(event.ident) : nullptr;
  const int32_t offset = event.ident - m_firstIdent;
  if (offset == AAG_PEAK_INPUT)
    mTakePeakText(input && input->text ? input->text : m_peakText);
  else if (offset == AAG_QUALITY_INPUT)
    mTakeQualityText(input && input->text ? input->text : m_qualityText);
  else
    return 0;
  mUpdate();
  m_owner->mApplySelection();
  return 0;
}

CAutoAddToStdGroupPanelComponent::CAutoAddToStdGroupPanelComponent(CAutoAddToStdPanel* panel)
    : CAutoAddToStdPanelComponent(panel, kAasGroupFirst) {
  m_lastIdent = kAasGroupLast;
}

// Gives 0 without an adder or with one set up for a single gel, which disables the group's
// controls.
int CAutoAddToStdGroupPanelComponent::mSourceCount() const {
  MasterSpotAdder* adder = m_owner ? m_owner->mAdder() : nullptr;
  return adder && adder->mGroupMode() ? int(adder->mGetSourceMembers().size()) : 0;
}

void CAutoAddToStdGroupPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t b = m_firstIdent;
  PanelBuilder frame = builder.mAddTitledFrame(b + AAR_FRAME, row_mode, "Selection Criteria", TITLED_FRAME_ETCHED);
  frame.mAddLabel(b + AAR_LABEL, ROW_NEW, "Number of gels spots is present");
  frame.mAddTextInput(b + AAR_MINIMUM, ROW_SAME, m_minimumText, int(sizeof m_minimumText), kAasMinimumChars);
  frame.mAddIconButton(b + AAR_RAISE, ROW_SAME, "", kAasRaiseIcon, 0);
  frame.mAddIconButton(b + AAR_LOWER, ROW_SAME, "", kAasLowerIcon, 0);
}

// Starts with the strictest choice, all gels of the source: for five gels both numbers are 5, and
// the user can only lower the minimum. Without a source both become 0.
void CAutoAddToStdGroupPanelComponent::mOnSourceChanged() {
  m_maximum = m_minimum = mSourceCount();
  mUpdate();
}

int CAutoAddToStdGroupPanelComponent::mUpdate() {
  std::snprintf(m_minimumText, sizeof m_minimumText, "%d", m_minimum);
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!record || !record->mFindPel(m_firstIdent + AAR_FRAME)) return 0;
  const bool members = mSourceCount() > 0;
  m_panel->mEnableControl(m_firstIdent + AAR_MINIMUM, members);
  // Lowering needs at least 2, because the minimum ends at 1. With a minimum of 5 out of 5 only
  // Lower is enabled, with 1 out of 5 only Raise.
  m_panel->mEnableControl(m_firstIdent + AAR_LOWER, members && m_minimum >= 2);
  m_panel->mEnableControl(m_firstIdent + AAR_RAISE, members && m_minimum < m_maximum);
  if (pel* input = record->mFindPel(m_firstIdent + AAR_MINIMUM)) {
    input->mSetText(m_minimumText);
    if (panel_is_open(record)) m_panel->mRefreshControl(m_firstIdent + AAR_MINIMUM, false);
  }
  return 0;
}

int CAutoAddToStdGroupPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t offset = event.ident - m_firstIdent;
  // The buttons keep to 1 .. the source's gels.
  if (offset == AAR_RAISE && m_minimum < m_maximum) ++m_minimum;
  else if (offset == AAR_LOWER && m_minimum > 1) --m_minimum;
  else return 0;
  mUpdate();
  m_owner->mApplySelection();
  return 0;
}

// A number outside 1 to the maximum is refused, not moved to the nearest limit: with five gels,
// "9" keeps the former minimum. The update runs in either case so that the field shows the valid
// number again; the selection runs only on a change.
void CAutoAddToStdGroupPanelComponent::mTakeMinimumText(const char* text) {
  const long b = text ? std::strtol(text, nullptr, 10) : 0;
  const bool changed = b > 0 && b <= m_maximum && b != m_minimum;
  if (changed) m_minimum = int(b);
  mUpdate();
  if (changed) m_owner->mApplySelection();
}

int CAutoAddToStdGroupPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + AAR_MINIMUM) return 0;
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return 0;
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  pel* input = record ? record->mFindPel(event.ident) : nullptr;
  mTakeMinimumText(input && input->text ? input->text : m_minimumText);
  return 0;
}

// ---- the panel ----

CAutoAddToStdPanel::CAutoAddToStdPanel(MatchSet* experiment, GelSpots* masterSpots, Gvrwin* masterWindow,
                                       int32_t functionCode)
    : m_experiment(experiment), m_experimentItem(experiment ? experiment->m_item : nullptr),
      m_functionCode(functionCode) {
  // Throwing here lets the command function give up without a panel. The checks come before any
  // use of the pointers in the body.
  if (!experiment || !masterSpots || !masterWindow || !m_experimentItem) throw CTLException(dbg_default_tag);
  m_groupCount = experiment->mCountUsedGroups(false);
  m_classCount = int(mClassNames().size());
  m_symbolFormat.m_symbol = kAasDefaultSymbol;
  m_symbolFormat.m_style = kAasDefaultStyle;
  m_symbolFormat.m_color = kAasDefaultColour;
  // The defaults have to be set before the load, since afterwards they would overwrite the loaded
  // format.
  m_symbolFormat.mLoad(kAutoAddSymbolEntry);
  m_autoConfigure = user_preferences().gel.aas_config;
  mAttachItem(m_experimentItem);
  // Made here so that m_component is set before mBuildControls() and the handlers use it without a
  // test.
  mMakeComponent();
}

CAutoAddToStdPanel::~CAutoAddToStdPanel() {
  // The windows' handler entries hold this panel as owner; a redraw after its end would otherwise
  // call into freed memory.
  remove_auto_add_draw_handlers(this);
  mDetachItem();
  // The configuration files are written only if the check box ended up different from the
  // preference.
  if (m_autoConfigure != user_preferences().gel.aas_config) {
    user_preferences().gel.aas_config = m_autoConfigure;
    prefs_write_config_files(user_preferences(), true);
  }
  m_component.reset();
  m_adder.reset();
}

// Gives each name once, in the order found: classes A, B, A give A, B. Without a sample database
// the list is empty and the Class button stays disabled.
std::vector<std::string> CAutoAddToStdPanel::mClassNames() const {
  std::vector<std::string> names;
  if (!m_experiment || !m_experiment->mHasSampleDatabase()) return names;
  for (const ExperimentSampleClass& c : m_experiment->m_sampleDatabase->mGetClassesOfItem(m_experimentItem))
    if (std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
  return names;
}

std::vector<int> CAutoAddToStdPanel::mMembersOfClass(const std::string& name) const {
  std::vector<int> members;
  if (!m_experiment->mHasSampleDatabase()) return members;
  // Starts at 1 because 0 is the master, which is not a source.
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
    const Wsitem* item = aas_sample_item(*m_experiment, m);
    if (!item) continue;
    for (const ExperimentSampleClass& c : m_experiment->m_sampleDatabase->mGetClassesOfItem(item))
      if (c.name == name) {
        members.push_back(m);
        // Stops at the first hit, so a member listed twice under the class enters the source once.
        break;
      }
  }
  return members;
}

void CAutoAddToStdPanel::mMakeComponent() {
  m_component.reset();
  if (m_sourceKind == AAS_FROM_GEL)
    m_component = std::make_unique<CAutoAddToStdGelPanelComponent>(this);
  else
    m_component = std::make_unique<CAutoAddToStdGroupPanelComponent>(this);
}

void CAutoAddToStdPanel::mBuildControls() {
  PanelBuilder b(this);
  if (m_functionCode == kCmdCombineNarrowRangeGels) {
    b.mAddLabel(AAS_ICON, ROW_NEW, "", kAasInstructionIcon);
    b.mAddLabel(AAS_INSTRUCTIONS, ROW_SAME, kAasInstructionText);
  }
  PanelBuilder from = b.mAddTitledFrame(AAS_FROM_FRAME, ROW_NEW, "Add From", TITLED_FRAME_ETCHED);
  PanelBuilder kinds = from.mAddFrame(AAS_SOURCE_KIND_FRAME, ROW_NEW);
  kinds.mAddRadioButton(AAS_FROM_GEL, ROW_NEW, "Gel", AAS_SOURCE_KIND_FRAME, 0);
  kinds.mAddRadioButton(AAS_FROM_GROUP, ROW_NEW, "Repl. Group", AAS_SOURCE_KIND_FRAME, 0);
  kinds.mAddRadioButton(AAS_FROM_CLASS, ROW_NEW, "Class", AAS_SOURCE_KIND_FRAME, 0);
  from.mAddVerticalSeparator(AAS_SEPARATOR, ROW_SAME, 0);
  PanelBuilder source = from.mAddFrame(AAS_SOURCE_FRAME, ROW_SAME);
  source.mAddLabel(AAS_SOURCE_LABEL, ROW_NEW, "Select Source");
  source.mAddComboField(AAS_SOURCE_NAME, AAS_SOURCE_PICK, ROW_SAME, m_sourceName, int(sizeof m_sourceName),
                        kAasSourceChars);
  PanelBuilder component = b.mAddFrame(AAS_COMPONENT_FRAME, ROW_NEW);
  // The criteria sit in a frame of their own, so that mSetSourceKind() can exchange them without
  // building the panel anew.
  m_component->mBuildControls(component, ROW_NEW);
  PanelBuilder counts = b.mAddTitledFrame(AAS_COUNT_FRAME, ROW_NEW, "Spot Count", TITLED_FRAME_ETCHED);
  counts.mAddLabel(AAS_SELECTED_LABEL, ROW_NEW, "Spots selected");
  counts.mAddValueLabel(AAS_INSIDE_LABEL, ROW_SAME, "inside Master", kAasLabelGroup);
  counts.mAddTextField(AAS_INSIDE_COUNT, ROW_SAME, m_countText[0], kAasCountChars + 1, kAasCountChars, false, false, false);
  counts.mAddValueLabel(AAS_OUTSIDE_LABEL, ROW_SAME, "outside Master", kAasLabelGroup);
  counts.mAddTextField(AAS_OUTSIDE_COUNT, ROW_SAME, m_countText[1], kAasCountChars + 1, kAasCountChars, false, false, false);
  PanelBuilder marks = b.mAddFrame(AAS_MARK_FRAME, ROW_NEW);
  marks.mAddCheckBox(AAS_MARK_SPOTS, ROW_NEW, "Mark spots to be added", 0);
  marks.mAddDrawingArea(AAS_SWATCH, ROW_SAME, kAasSwatchSize, kAasSwatchSize);
  marks.mAddButton(AAS_FORMAT, ROW_SAME, "Format...", 0);
  marks.mAddCheckBox(AAS_MARK_LOCATIONS, ROW_NEW, "Mark add spot location in Master", 0);
  marks.mAddCheckBox(AAS_AUTO_CONFIGURE, ROW_NEW, "Auto-configure Experiment sub-windows on launch", 0);
  PanelBuilder buttons = b.mAddFrame(AAS_BUTTON_FRAME, ROW_NEW);
  buttons.mAddButton(AAS_PROCEED, ROW_NEW, "Proceed", kAasButtonGroup);
  buttons.mAddButton(AAS_UNDO, ROW_SAME, "Undo add", kAasButtonGroup);
  buttons.mAddButton(AAS_CLOSE, ROW_SAME, "Close", kAasButtonGroup);
  buttons.mAddHelpButton(AAS_HELP, ROW_SAME, kAasButtonGroup, 0);
  // The callback gets the address of the panel's format, so the swatch shows a changed format as
  // soon as it is repainted.
  mSetControlDrawCallback(AAS_SWATCH, &add_spot_symbol_draw, &m_symbolFormat, 0);
  // Comes after all radio buttons have been added and before one of them is checked.
  panel_init_radio_groups(mGetRecord());
  // The source kind is also the ident of its radio button, which is why one value serves for both
  // here and in mOnControlEvent().
  mSetChecked(m_sourceKind, true);
  m_component->mUpdate();
}

void CAutoAddToStdPanel::mAfterBuild() {
  mSetTitle(m_functionCode == kCmdCombineNarrowRangeGels ? kAasCombineTitle : kAasTitle);
}

void CAutoAddToStdPanel::mUpdateControls() {
  std::snprintf(m_countText[0], sizeof m_countText[0], "%d", m_insideCount);
  std::snprintf(m_countText[1], sizeof m_countText[1], "%d", m_outsideCount);
  pnl* record = mGetRecord();
  // The Proceed button stands for the whole set of controls; before they are built only the count
  // texts are renewed.
  if (!record || !record->mFindPel(AAS_PROCEED)) return;
  for (int k = 0; k < 2; ++k)
    if (pel* field = record->mFindPel(k == 0 ? AAS_INSIDE_COUNT : AAS_OUTSIDE_COUNT)) field->mSetText(m_countText[k]);
  if (pel* field = record->mFindPel(AAS_SOURCE_NAME)) field->mSetText(m_sourceName);
  mSetChecked(AAS_MARK_SPOTS, m_markSpots);
  mSetChecked(AAS_MARK_LOCATIONS, m_markLocations);
  mSetChecked(AAS_AUTO_CONFIGURE, m_autoConfigure);
  // One selected spot, inside or outside the master, is enough to proceed.
  mEnableControl(AAS_PROCEED, m_insideCount + m_outsideCount > 0);
  // The numbers of groups and classes were taken in the constructor and do not follow later
  // changes to the experiment.
  mEnableControl(AAS_FROM_GROUP, m_groupCount > 0);
  mEnableControl(AAS_FROM_CLASS, m_classCount > 0);
  if (panel_is_open(record)) {
    mRefreshControl(AAS_COUNT_FRAME, false);
    mRefreshControl(AAS_SOURCE_NAME, false);
  }
}

void CAutoAddToStdPanel::mSetSourceName(const std::string& name) {
  // Cut twice, to the characters the field shows and to the buffer.
  aas_copy(m_sourceName, sizeof m_sourceName, name.substr(0, kAasSourceChars));
  pnl* record = mGetRecord();
  if (pel* field = record ? record->mFindPel(AAS_SOURCE_NAME) : nullptr) {
    field->mSetText(m_sourceName);
    if (panel_is_open(record)) mRefreshControl(AAS_SOURCE_NAME, false);
  }
}

// An unknown kind becomes a gel. Choosing the present kind again returns early and so keeps the
// picked source.
void CAutoAddToStdPanel::mSetSourceKind(int32_t kind) {
  if (kind != AAS_FROM_GROUP && kind != AAS_FROM_CLASS) kind = AAS_FROM_GEL;
  if (kind == m_sourceKind) return;
  const bool wasGel = m_sourceKind == AAS_FROM_GEL;
  m_sourceKind = kind;
  // The old source goes first, so that the criteria below are worked out with no adder left from
  // the former kind.
  mReset();
  pnl* record = mGetRecord();
  const bool built = record && record->mFindPel(AAS_COMPONENT_FRAME);
  // A group and a class share the group criteria; only a change between a
  // gel and the others makes a new component.
  if (wasGel == (kind == AAS_FROM_GEL)) {
    m_component->mOnSourceChanged();
  } else {
    // The controls must go while the old component still exists, because its first ident names
    // them.
    if (built) mRemoveControl(m_component->mFirstIdent() + AAG_FRAME);
    mMakeComponent();
    if (built) {
      PanelBuilder frame(this, AAS_COMPONENT_FRAME);
      m_component->mBuildControls(frame, ROW_NEW);
      m_component->mUpdate();
      // A panel not yet open needs no new size; an open one is laid out, fitted and repainted in
      // that order, since the two sets of criteria differ in height.
      if (panel_is_open(record)) {
        int width = 0, height = 0;
        mRelayoutControl(AAS_COMPONENT_FRAME, &width, &height);
        mRefitWindow();
        mRefreshControl(0, true);
      }
    }
  }
  if (built) {
    mSetChecked(AAS_FROM_GEL, kind == AAS_FROM_GEL);
    mSetChecked(AAS_FROM_GROUP, kind == AAS_FROM_GROUP);
    mSetChecked(AAS_FROM_CLASS, kind == AAS_FROM_CLASS);
  }
  mUpdateControls();
}

// Forgets the source and takes the marks out of the windows. The component is not told, so a
// caller that needs its criteria renewed calls mOnSourceChanged() itself.
void CAutoAddToStdPanel::mReset() {
  m_adder.reset();
  remove_auto_add_draw_handlers(this);
  mSetSourceName("");
  m_insideCount = m_outsideCount = 0;
  mUpdateControls();
}

// Used when a group's setup failed, after mReset() has already removed the handlers. The adder
// must go before the component is told, since the component counts its gels through the adder.
void CAutoAddToStdPanel::mDropSource() {
  mSetSourceName("");
  m_adder.reset();
  m_insideCount = m_outsideCount = 0;
  m_component->mOnSourceChanged();
}

void CAutoAddToStdPanel::mPickMember(const PlacementDesc* placement) {
  AutoAddPanelDialogs& d = auto_add_panel_dialogs();
  const int member = d.mChooseMember(m_experiment, this, AAS_SOURCE_NAME);
  if (member < 1) return;
  // Only after a real choice is the earlier source dropped; cancelling the chooser leaves it in
  // place.
  mReset();
  GelSpots* spots = m_experiment->mGetGelSpots(member);
  if (!spots) return;
  GelSpots* master = m_experiment->mGetGelSpots(0);
  SpotMatchList* list = m_experiment->mGetMasterMatchListForSpots(spots);
  // One pair of valid spots, one on the master and one on the member, is enough, and the loop
  // stops there. Without a list or a master the member counts as not matched.
  bool matched = false;
  for (int i = 0; list && master && i < master->totspots && !matched; ++i)
    matched = master->mIsValidSpot(i) && spots->mIsValidSpot(list->mGetMatch(i));
  if (matched) {
    mSetSourceName(spots->name);
    m_adder = std::make_unique<MasterSpotAdder>(m_experiment, m_functionCode);
    m_adder->mSetupByMember(member);
    // The order matters: the component reads the adder's member, the arranging decides what the
    // windows show, the handlers go only to windows showing a gel at that moment, and the
    // selection then counts and redraws.
    m_component->mOnSourceChanged();
    if (m_autoConfigure) mArrangeSubwindows();
    mInstallDrawHandlers();
    mApplySelection();
  } else {
    d.mAlert(kAasNotMatched, nullptr, placement);
  }
  mRaiseWindow();
}

void CAutoAddToStdPanel::mPickGroupOrClass(const PlacementDesc* placement) {
  AutoAddPanelDialogs& d = auto_add_panel_dialogs();
  std::vector<int> members;
  std::string name;
  if (m_sourceKind == AAS_FROM_GROUP) {
    // Counted again here, because the groups may have changed since the panel was made.
    if (m_experiment->mCountUsedGroups(false) < 1) return;
    const int group = d.mChooseGroup(m_experiment, this, AAS_SOURCE_NAME);
    if (group < 0) return;
    for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m)
      if (m_experiment->mIsMemberInGroup(m, group)) members.push_back(m);
    name = m_experiment->mGetGroupName(group);
  } else {
    name = d.mChooseClass(mClassNames(), this, AAS_SOURCE_NAME);
    if (name.empty()) return;
    members = mMembersOfClass(name);
  }
  // An empty group or class changes nothing: the earlier source stays and only the window is
  // raised.
  if (!members.empty()) {
    mReset();
    mSetSourceName(name);
    m_adder = std::make_unique<MasterSpotAdder>(m_experiment, m_functionCode);
    // File commands stay blocked while the adder works on the members, so each way out, normal,
    // cancelled or failed, has to unblock them.
    mBlockFileCommands();
    try {
      m_adder->mSetupByGroup(members, name, true);
    } catch (const CTLCanceledException&) {
      mUnblockFileCommands();
      mDropSource();
      mUpdateControls();
      mRaiseWindow();
      return;
    } catch (const CTLException& e) {
      mUnblockFileCommands();
      d.mAlert(kAasUnableToCalculate, e.text(), placement);
      mDropSource();
      mUpdateControls();
      mRaiseWindow();
      return;
    }
    mUnblockFileCommands();
    m_component->mOnSourceChanged();
    if (m_autoConfigure) mArrangeSubwindows();
    mInstallDrawHandlers();
    mApplySelection();
  }
  mRaiseWindow();
}

// Hands the component's criteria to the adder and shows the outcome. Without a source it does
// nothing, so the criteria can be changed before one is picked.
void CAutoAddToStdPanel::mApplySelection() {
  if (!m_adder) return;
  if (m_sourceKind == AAS_FROM_GEL) {
    // The cast relies on mSetSourceKind() keeping the kind and the component in step; a kind
    // changed without its component would read the wrong type.
    auto* gel = static_cast<CAutoAddToStdGelPanelComponent*>(m_component.get());
    m_adder->m_ignoreOutside = gel->m_ignoreOutside;
    m_adder->m_filterByPeak = gel->m_filterByPeak;
    m_adder->m_peakThreshold = gel->m_peakThreshold;
    m_adder->m_filterByQuality = gel->m_filterByQuality;
    m_adder->m_qualityThreshold = gel->m_qualityThreshold;
  } else {
    m_adder->m_minimumGels = static_cast<CAutoAddToStdGroupPanelComponent*>(m_component.get())->m_minimum;
  }
  m_adder->mSelectSpots();
  m_insideCount = m_adder->mInsideCount();
  m_outsideCount = m_adder->mOutsideCount();
  mUpdateControls();
  // The marks are drawn from the adder's selection, so the windows must be painted again.
  m_experimentItem->mRedraw();
}

// Returns true only after spots were added, and mOnControlEvent() then resets the source. On false
// the source and criteria stay for another try.
bool CAutoAddToStdPanel::mProceed(const PlacementDesc* placement) {
  if (!m_adder) return false;
  // Saved before the adding, so the chosen symbol is kept even if the adder refuses.
  m_symbolFormat.mSave(kAutoAddSymbolEntry);
  mBlockFileCommands();
  int added = 0, notAdded = 0;
  if (!m_adder->mAddSpots(placement, &added, &notAdded, false)) {
    mUnblockFileCommands();
    return false;
  }
  // The adder leaves the matching alone: every member is matched again to
  // the master once, each by its own method, so that the others find the
  // new spots.
  m_experiment->mMatchAllGels(true, kMasterAddOwnMethods, false);
  mUnblockFileCommands();
  std::string detail = "- " + std::to_string(added) + " spot" + aas_plural(added) + " added to the Master.";
  // With 1 added and 2 refused the detail reads "- 1 spot added to the Master." and, on a line
  // below, "- 2 spots not added to the Master because they were too close to existing spots."
  if (notAdded > 0)
    detail += "\n- " + std::to_string(notAdded) + " spot" + aas_plural(notAdded) +
              " not added to the Master because\n   they were too close to existing spots.";
  auto_add_panel_dialogs().mAlert(kAasSummary, detail.c_str(), placement);
  return true;
}

// Looks through all members for spots that were added to the master, offers those members with
// their counts, and has the adder remove the chosen member's. It works without a picked source.
void CAutoAddToStdPanel::mUndoAdd(const PlacementDesc* placement) {
  AutoAddPanelDialogs& d = auto_add_panel_dialogs();
  GelSpots* master = m_experiment->mGetGelSpots(0);
  if (!master) return;
  if (!m_experiment->mGetMemberSubwindow(0)) {
    d.mInfo(kAasUnableToProceed, kAasMasterNotShown, placement);
    return;
  }
  std::vector<std::string> rows;
  std::vector<int> members;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
    GelSpots* spots = m_experiment->mGetGelSpots(m);
    if (!spots) return;
    SpotMatchList* list = m_experiment->mGetMasterMatchListForSpots(spots);
    int count = 0;
    for (int i = 0; list && i < spots->totspots; ++i) {
      if (!(spots->set[i] & kAdderAddedToBit)) continue;
      // The list runs from master to member, so the reverse match gives the master spot of member
      // spot i.
      const int s = list->mGetReverseMatch(i);
      // Counts only pairs marked on both sides: the member's spot as added to the master and the
      // master's as added automatically. A master spot added by hand without that bit is left out.
      count += s >= 0 && s < master->totspots && (master->set[s] & kAdderAutoAddedBit) != 0;
    }
    if (count <= 0) continue;
    rows.push_back(m_experiment->mGetMemberName(m) + " (" + std::to_string(count) + " spot" + aas_plural(count) +
                   " added from)");
    // Grows together with rows, since members with nothing to undo are skipped and a row is not a
    // member number. If only members 2 and 5 qualify, row 1 means member 5.
    members.push_back(m);
  }
  if (rows.empty()) {
    d.mAlert(kAasUnableToProceed, kAasNothingAdded, placement);
    return;
  }
  const int row = d.mChooseRow(kAasSelectMember, rows, placement);
  if (row < 0 || row >= int(members.size())) return;
  // The removal needs an adder but no source, so one without setup will do.
  if (!m_adder) m_adder = std::make_unique<MasterSpotAdder>(m_experiment, m_functionCode);
  mBlockFileCommands();
  m_adder->mRemoveAddedSpots(members[std::size_t(row)], placement);
  mUnblockFileCommands();
}

// ---- the marks in the windows ----

void CAutoAddToStdPanel::mInstallDrawHandlers() {
  Gvrwin* display = m_experiment->mGetDisplayWindow(false);
  WindowGroup* group = display ? display->mGetGroup() : nullptr;
  for (int i = 0; group && i < group->mCount(); ++i) {
    Gvrwin* w = group->mMember(i);
    if (!w || !w->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT)) continue;
    // The search first keeps a window from holding the handler twice and painting every mark
    // twice.
    if (!gvrwin_find_draw_handler(w, &auto_add_window_draw, this)) gvrwin_add_draw_handler(w, &auto_add_window_draw, this, 0);
  }
}

void remove_auto_add_draw_handlers(CAutoAddToStdPanel* panel) {
  // Goes through all windows, not just the experiment's group, so a window that has left the group
  // also loses its handler.
  WindowListPtr windows = gvrwin_list_all();
  if (!windows) return;
  for (Gvrwin* w : *windows)
    while (gvrwin_remove_draw_handler(w, &auto_add_window_draw, panel)) {
    }
}

void CAutoAddToStdPanel::mRefreshMarks() {
  // Installing anew also covers windows that have changed their contents since the source was
  // picked.
  remove_auto_add_draw_handlers(this);
  mInstallDrawHandlers();
  m_experimentItem->mRedraw();
}

// Returns HANDLER_GO_ON in every case, so the window's other handlers still run.
int auto_add_window_draw(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = entry ? static_cast<CAutoAddToStdPanel*>(entry->owner) : nullptr;
  if (!event || !panel) return HANDLER_GO_ON;
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE) panel->mDrawWindowMarks(event->window, event->gc);
  return HANDLER_GO_ON;
}

void CAutoAddToStdPanel::mDrawWindowMarks(Gvrwin* window, vgc* g) {
  if (!window || !g) return;
  const int member = m_experiment->mFindMemberByItem(window->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT));
  // The window may have been switched to a gel outside this experiment; it then gets no marks.
  if (member < 0) return;
  if (member == 0) {
    // The two check boxes act on different windows: locations on the master, spots to add on the
    // members.
    if (m_markLocations) mDrawMasterMarks(g);
  } else if (m_markSpots) {
    mDrawMemberMarks(member, g);
  }
}

void CAutoAddToStdPanel::mDrawMemberMarks(int member, vgc* g) {
  if (m_adder) m_adder->mDrawMemberMarks(member, g, m_symbolFormat);
}

void CAutoAddToStdPanel::mDrawMasterMarks(vgc* g) {
  if (m_adder) m_adder->mDrawMasterMarks(g);
}

int add_spot_symbol_draw(PanelEvent* event, HandlerEntry* entry) {
  auto* format = entry ? static_cast<CGspSymbolFormat*>(entry->owner) : nullptr;
  if (event && format && event->gc && (event->type == PE_REDRAW || event->type == PE_EXPOSE))
    format->mDrawSample(event->gc);
  return HANDLER_GO_ON;
}

// ---- the sub-windows ----

void CAutoAddToStdPanel::mArrangeSubwindows() {
  Gvrwin* display = m_experiment->mGetDisplayWindow(false);
  WindowGroup* group = display ? display->mGetGroup() : nullptr;
  if (!m_adder || !group) return;
  // Saved only the first time. A second source would otherwise store the already arranged windows
  // and lose the user's own layout.
  if (!m_layoutSaved) {
    m_experiment->mSaveSubwinConfig();
    m_layoutSaved = true;
  }
  // The master comes first, followed by the source members, so three members make four items for
  // the grid.
  std::vector<Wsitem*> items{m_experiment->mGetMemberGspItem(0)};
  for (int m : m_adder->mGetSourceMembers()) {
    Wsitem* image = mset_member_display_item(m_experiment, m);
    // A member without a display image is shown by its spots item.
    items.push_back(image ? image : m_experiment->mGetMemberGspItem(m));
  }
  int rows = 0, columns = 0;
  gfx_grid_shape(int(items.size()), &rows, &columns);
  m_experiment->mArrangeSubwindows(group, rows, columns, items, kAasArrangeClaim);
}

void CAutoAddToStdPanel::mRestoreSubwindows() {
  // Without a saved layout nothing was arranged. Clearing the flag afterwards lets a later
  // arranging save again.
  if (!m_layoutSaved) return;
  m_experiment->mRestoreSubwinConfig(m_experiment->mGetDisplayWindow(false));
  m_layoutSaved = false;
}

// ---- events ----

int CAutoAddToStdPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case AAS_FROM_GEL:
    case AAS_FROM_GROUP:
    case AAS_FROM_CLASS: mSetSourceKind(event.ident); break;
    case AAS_SOURCE_PICK:
      if (m_sourceKind == AAS_FROM_GEL) mPickMember(&placement);
      else mPickGroupOrClass(&placement);
      break;
    case AAS_MARK_SPOTS:
      m_markSpots = mIsChecked(AAS_MARK_SPOTS);
      mRefreshMarks();
      break;
    case AAS_MARK_LOCATIONS:
      m_markLocations = mIsChecked(AAS_MARK_LOCATIONS);
      mRefreshMarks();
      break;
    case AAS_FORMAT:
      if (auto_add_panel_dialogs().mQueryFormat(&m_symbolFormat, &placement)) {
        mRefreshControl(AAS_SWATCH, false);
        mRefreshMarks();
      }
      break;
    case AAS_AUTO_CONFIGURE: m_autoConfigure = mIsChecked(AAS_AUTO_CONFIGURE); break;
    case AAS_PROCEED:
      // Reset only on success, which also prevents the same selection from being added a second
      // time.
      if (mProceed(&placement)) mReset();
      break;
    case AAS_UNDO: mUndoAdd(&placement); break;
    case AAS_CLOSE:
      mReset();
      mRestoreSubwindows();
      // The source and layout are cleared up while the members still exist. After this line
      // nothing of the panel may be used, hence the return at once with PANEL_STOP.
      delete this;
      return PANEL_STOP;
    case AAS_HELP:
      guide_services().mShowHelpTopic(m_functionCode == kCmdCombineNarrowRangeGels ? kCombineGelsHelpTopic
                                                                                   : kAutoAddHelpTopic);
      break;
    default: return PANEL_GO_ON;
  }
  return PANEL_GO_ON;
}

// Closing the window takes the same steps as the Close button, but leaves the rest to the base
// class.
int CAutoAddToStdPanel::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  mReset();
  mRestoreSubwindows();
  return CPanel::mOnCloseRequest(event, placement);
}

int cmd_auto_add_to_master(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kAasContext);
  if (!c || !c->mset) return -1;
  MatchSet* set = c->mset;
  GelSpots* master = set->mGetGelSpots(0);
  Gvrwin* masterWindow = set->mGetMemberSubwindow(0);
  CAutoAddToStdPanel* panel = nullptr;
  try {
    // Allocated on the heap because the Close button ends the panel with delete this; no owner is
    // kept here. A null master or master window makes the constructor throw, and the command
    // returns -1.
    panel = new CAutoAddToStdPanel(set, master, masterWindow, record ? record->code : kCmdAutoAddToMaster);
  } catch (const CTLException&) {
    return -1;
  }
  panel->mShowDefault(true);
  return 0;
}

void auto_add_panel_install_commands() {
  skel_add_command_handler({kCmdAutoAddToMaster, &cmd_auto_add_to_master, 0});
  // Both commands share one function; the code in the record decides the title, the instructions
  // and the help topic.
  skel_add_command_handler({kCmdCombineNarrowRangeGels, &cmd_auto_add_to_master, 0});
}
