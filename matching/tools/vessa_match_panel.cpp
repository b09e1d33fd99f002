/*
 * Lets the user edit the point-pattern matching settings of an experiment's members, run the
 * matching with them and keep their names. The values live in m_settings and the names in m_names,
 * two vectors in step, with member m at index m - 1. The pages show one member's values, and
 * mCollect carries the shown values back before they are compared, saved or matched. Matching
 * hands the values to a VessaMatchDriver, while Done writes only the settings' names into the
 * match lists. One static state records the open panel and the dialogs in use, which a caller can
 * replace.
 */
#include "matching/tools/vessa_match_panel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/vessa_match_driver.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/items/item_names.h"
#include "workset/items/wsitem.h"
#include "experiment/experiment_services.h"

namespace {

// Requirement of the command: an experiment with a master.
constexpr uint32_t kVmpContext = CTX_MASTER_SET;  // 256
// "Show Symbols" in the experiment's windows, queued by the command.
constexpr int32_t kVmpShowSymbols = 4662;
// The audit event of a matched member.
constexpr int kVmpAuditEvent = 402;
// Size groups of the labels and buttons.
constexpr int32_t kVmpLabelGroup = 1;
constexpr int32_t kVmpButtonGroup = 2;
constexpr int32_t kVmpCounterGroup = 3;
// The radio group of the page toggles and the slot of their pages.
constexpr int32_t kVmpPageGroup = 101;
// Both pages are built into this one slot, so they take the same place in the panel and the
// toggles choose between them.
constexpr int32_t kVmpPageSlot = 107;
// The last idents of the components' ranges.
constexpr int32_t kVmpPrimaryLast = kVmpPrimaryFirst + 21;
constexpr int32_t kVmpExtensionLast = kVmpExtensionFirst + 50;
// An offset within one slider component, unlike the two idents above; the component's constructor
// adds it to its own first ident.
constexpr int32_t kVmpSliderLast = VMS_INPUT;
constexpr int kVmpTextChars = 20;

constexpr const char* kVmpUnknownCommand = "Unknown command";
constexpr const char* kVmpNotAvailable = "N/A";
constexpr const char* kVmpAllMembers = "all";
constexpr const char* kVmpUnreadableMessage = "Error reading match settings files.";
constexpr const char* kVmpUnreadableHead = "The following settings file could not be read:\n";
constexpr const char* kVmpUnreadableTail = "Using default settings instead.";
constexpr const char* kVmpChangedMessage = "Matching Settings Changed";
constexpr const char* kVmpChangedDetail = "Please enter the name of these matching settings.";
constexpr const char* kVmpReplaceMessage = "Replace existing file?";
constexpr const char* kVmpDifferentMessage = "Different match settings";
constexpr const char* kVmpUnableToSave = "Unable to save the matching settings.";

// The index is the method number: vessa_extension_method_name looks names up by it, and
// mChooseMethod returns the picked row's position as the method. The order must therefore follow
// the VESSA_EXTEND_ values.
constexpr const char* kVmpMethodNames[] = {"Disabled", "Restricted", "Classic"};
constexpr int kVmpMethodCount = int(sizeof kVmpMethodNames / sizeof kVmpMethodNames[0]);

// What the module shares between calls. Neither pointer owns its object: the open panel deletes
// itself, and replaced dialogs belong to whoever set them. While dialogs is null, fallback
// answers.
struct VmpState {
  VessaMatchPanel* open = nullptr;
  VessaMatchPanelDialogs fallback;
  VessaMatchPanelDialogs* dialogs = nullptr;
};

VmpState& vmp_state() {
  static VmpState s;
  return s;
}

// Cuts a text that is too long for the buffer and still terminates it, so callers can pass names
// of any length.
void vmp_copy(char* to, std::size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// The kVmpNoCount marker shows as N/A, which keeps "not matched yet" apart from a run that found 0
// pairs.
void vmp_counter(char* to, std::size_t size, int32_t value) {
  if (value == kVmpNoCount) vmp_copy(to, size, kVmpNotAvailable);
  else std::snprintf(to, size, "%d", value);
}

PlacementDesc vmp_placement(CPanel* panel) {
  PlacementDesc placement{};
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  placement.mCentreOn(record ? record->window : nullptr);
  return placement;
}

Gvrwin* vmp_window(CPanel* panel) {
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  return record ? record->window : nullptr;
}

}  // namespace

// A number outside the table gives an empty text rather than null, so the result can be copied or
// compared without a check.
const char* vessa_extension_method_name(int method) {
  return method >= 0 && method < kVmpMethodCount ? kVmpMethodNames[method] : "";
}

// ---- the dialogs ----

void VessaMatchPanelDialogs::mAlert(const char* message, const char* detail, CPanel* panel) {
  const PlacementDesc placement = vmp_placement(panel);
  alert_show(message, detail, &placement);
}

// The query answers 0 for yes; any other answer counts as no.
bool VessaMatchPanelDialogs::mAskYesNo(const char* message, const char* detail, CPanel* panel) {
  const PlacementDesc placement = vmp_placement(panel);
  return alert_query_yes_no(message, detail, 0, &placement) == 0;
}

// Uses *name both ways: its text is offered for editing, cut to kVmpNameChars, and the typed text
// replaces it. When the prompt is cancelled, *name keeps its old value and the answer is false.
bool VessaMatchPanelDialogs::mPromptName(const char* message, const char* detail, std::string* name, CPanel* panel) {
  const PlacementDesc placement = vmp_placement(panel);
  char buffer[kVmpNameChars + 1] = "";
  if (name) vmp_copy(buffer, sizeof buffer, *name);
  if (alert_prompt_text_kind(ALERT_KIND_QUERY, message, detail, buffer, kVmpNameChars, &placement) != 0) return false;
  if (name) *name = buffer;
  return true;
}

bool VessaMatchPanelDialogs::mCheckName(const std::string& name, CPanel* panel) {
  return ws_check_item_name(name.c_str(), vmp_window(panel));
}

int VessaMatchPanelDialogs::mChooseSettings(std::string* name, CPanel* panel, int32_t ident) {
  return vessa_choose_settings(name, panel, ident);
}

int VessaMatchPanelDialogs::mChooseMember(MatchSet* experiment, CPanel* panel, int32_t ident) {
  return experiment ? experiment->mChooseMember(panel, ident, false, true) : -1;
}

// Finds the method by looking up the selected text in the rows. A selection that matches no row,
// such as an empty one, gives -1, and the caller then keeps its present method.
int VessaMatchPanelDialogs::mChooseMethod(CPanel* panel, int32_t ident) {
  const std::vector<std::string> rows(std::begin(kVmpMethodNames), std::end(kVmpMethodNames));
  CComboBoxChooser chooser(rows, panel, ident);
  chooser.mRunModal(0);
  auto it = std::find(rows.begin(), rows.end(), chooser.mGetSelectedText());
  return it == rows.end() ? -1 : int(it - rows.begin());
}

// The panel asks for the dialogs anew at each use, so a replacement takes effect at once, even
// while a panel is open.
VessaMatchPanelDialogs& vessa_match_panel_dialogs() {
  VmpState& s = vmp_state();
  return s.dialogs ? *s.dialogs : s.fallback;
}

// Null brings the built-in dialogs back. The object must outlive its use here, since only the
// pointer is kept.
void vessa_match_panel_set_dialogs(VessaMatchPanelDialogs* dialogs) { vmp_state().dialogs = dialogs; }

// ---- the slider component ----

VessaMatchSliderComponent::VessaMatchSliderComponent(CPanel* panel, int32_t first_ident, const char* caption)
    : CPanelComponent(panel, first_ident), m_caption(caption) {
  m_lastIdent = first_ident + kVmpSliderLast;
}

// The offsets are added to the component's first ident, which lets two sliders live in one panel
// without sharing idents. The closing mShow brings the value held so far into the new elements.
void VessaMatchSliderComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t s = m_firstIdent;
  builder.mAddLabel(s + VMS_CAPTION, row_mode, m_caption.c_str());
  builder.mAddLabel(s + VMS_LIBERAL, ROW_SAME, "liberal");
  pel* slider = panel_add_slider(builder, s + VMS_SLIDER, ROW_SAME, 0, m_fraction, false);
  if (slider) slider->min_width = kVmpSliderWidth;
  builder.mAddLabel(s + VMS_STRICT, ROW_SAME, "strict");
  builder.mAddTextInput(s + VMS_INPUT, ROW_SAME, m_text, int(sizeof m_text), kVmpSliderChars + 1);
  mShow();
}

// Rounds to the nearest whole number by adding a half and cutting the rest. With a maximum of 100,
// a fraction of 0.346 gives 34.6 + 0.5 = 35.1, so 35.
int32_t VessaMatchSliderComponent::mGetValue() const { return int32_t(std::trunc(m_fraction * m_maximum + 0.5f)); }

// Values outside 0 to m_maximum are pulled to the nearer end, so the value read back can differ
// from the one set: with a maximum of 100, 130 comes back as 100.
void VessaMatchSliderComponent::mSetValue(int32_t value) {
  m_fraction = std::clamp(float(value) / m_maximum, 0.0f, 1.0f);
  mShow();
}

// Brings text field and slider into line with m_fraction, the one value both are derived from. The
// text is formatted even without a panel record, because mBuildControls hands m_text to the input;
// elements are redrawn only once the panel is open.
void VessaMatchSliderComponent::mShow() {
  std::snprintf(m_text, sizeof m_text, "%d", mGetValue());
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!record) return;
  if (pel* input = record->mFindPel(m_firstIdent + VMS_INPUT)) input->mSetText(m_text);
  panel_set_slider_value(record, m_firstIdent + VMS_SLIDER, m_fraction);
  if (panel_is_open(record)) {
    m_panel->mRefreshControl(m_firstIdent + VMS_SLIDER, false);
    m_panel->mRefreshControl(m_firstIdent + VMS_INPUT, false);
  }
}

// Keeps the slider's exact position in m_fraction; rounding happens only when the value is read.
// Between two whole numbers the slider therefore does not jump, while the input shows the rounded
// one.
void VessaMatchSliderComponent::mTakeSlider() {
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!record) return;
  m_fraction = std::clamp(panel_get_slider_value(record, m_firstIdent + VMS_SLIDER), 0.0f, 1.0f);
  mShow();
}

// Turns the typed text into a fraction of the maximum and shows the result in both elements, so an
// entry beyond the range is visibly corrected: with a maximum of 100, "150" becomes 100.
void VessaMatchSliderComponent::mTakeInput() {
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  pel* input = record ? record->mFindPel(m_firstIdent + VMS_INPUT) : nullptr;
  const char* typed = input && input->text ? input->text : m_text;
  char* end = nullptr;
  errno = 0;
  // strtod reads the longest leading number, so "12abc" counts as 12. It leaves end at typed when
  // there is none, and a number too large for a double becomes infinite; both cases fail the test
  // below and change nothing.
  const double number = std::strtod(typed, &end);
  // A text that is no number keeps the value; the input shows it again.
  if (end != typed && std::isfinite(number))
    m_fraction = float(std::clamp(number, 0.0, double(m_maximum)) / double(m_maximum));
  mShow();
}

void VessaMatchSliderComponent::mEnable(bool on) {
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!record) return;
  // Directly on the elements: the page they lie on may be the hidden one,
  // whose children the window layer would not enable.
  const bool redraw = panel_is_open(record);
  for (int32_t offset : {VMS_CAPTION, VMS_LIBERAL, VMS_STRICT, VMS_SLIDER, VMS_INPUT})
    pel_change_flags(record, record->mFindPel(m_firstIdent + offset), !on, redraw, PEL_DISABLED_BITS);
}

int VessaMatchSliderComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == m_firstIdent + VMS_SLIDER) mTakeSlider();
  return 0;
}

// Slider movements and plain control events are both accepted and end in the same place, so the
// number follows the slider whichever kind of event reports it.
int VessaMatchSliderComponent::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == m_firstIdent + VMS_SLIDER) mTakeSlider();
  return 0;
}

// Typing alone changes nothing; the text is read on Return or when the input is committed. Reading
// it at each key would rewrite the field in the middle of a number.
int VessaMatchSliderComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == m_firstIdent + VMS_INPUT && (event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT))
    mTakeInput();
  return 0;
}

// ---- the primary page ----

VessaMatchSubPanel::VessaMatchSubPanel(CPanel* panel) : CPanelComponent(panel, kVmpPrimaryFirst) {
  m_lastIdent = kVmpPrimaryLast;
  m_slider = std::make_unique<VessaMatchSliderComponent>(panel, kVmpPrimaryFirst + VMP_PRIMARY_SLIDER,
                                                         "Matching\nPrecision");
}

void VessaMatchSubPanel::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t b = m_firstIdent;
  builder.mAddLabel(b + VMP_PRIMARY_TEXT, row_mode, "Find landmarks automatically and calculate an accurate matching");
  builder.mAddCheckBox(b + VMP_PRIMARY_OVERLAP, ROW_NEW, "Enable overlapped pH-range matching", 0);
  PanelBuilder frame = builder.mAddTitledFrame(b + VMP_PRIMARY_FRAME, ROW_NEW, "", TITLED_FRAME_ETCHED);
  m_slider->mBuildControls(frame, ROW_NEW);
  builder.mAddLabel(b + VMP_PRIMARY_COLOUR, ROW_NEW, "Match symbol color is green");
}

// The check box is copied into m_overlap when it is clicked, so mCollect can answer from the
// member without asking the panel's elements.
int VessaMatchSubPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == m_firstIdent + VMP_PRIMARY_OVERLAP && m_panel)
    m_overlap = m_panel->mIsChecked(m_firstIdent + VMP_PRIMARY_OVERLAP);
  return 0;
}

// Also works before the controls exist: the values are held in the component, and mBuildControls
// of the panel calls mShowMember again once the elements are there.
void VessaMatchSubPanel::mShowSettings(const VessaMatchSettings& settings) {
  m_overlap = settings.m_overlap;
  // No control on this page shows this value. It is carried along so that mCollect writes back
  // what was loaded; without it, collecting would overwrite the setting with another member's or
  // an initial value.
  m_extensionRetry = settings.m_extensionRetry;
  m_slider->mSetValue(settings.m_preciseness);
  if (m_panel && m_panel->mGetRecord()) m_panel->mSetChecked(m_firstIdent + VMP_PRIMARY_OVERLAP, m_overlap);
}

// Writes only the values of this page. The extension page fills in its own, so both must run
// before the settings are compared, saved or matched.
void VessaMatchSubPanel::mCollect(VessaMatchSettings* settings) const {
  settings->m_overlap = m_overlap;
  settings->m_preciseness = m_slider->mGetValue();
  settings->m_extensionRetry = m_extensionRetry;
}

// ---- the extension page ----

VessaExtendSubPanel::VessaExtendSubPanel(CPanel* panel) : CPanelComponent(panel, kVmpExtensionFirst) {
  m_lastIdent = kVmpExtensionLast;
  m_slider = std::make_unique<VessaMatchSliderComponent>(panel, kVmpExtensionFirst + VMP_EXTEND_SLIDER,
                                                         "Matching\nStringency");
  vmp_copy(m_methodText, sizeof m_methodText, vessa_extension_method_name(m_method));
}

void VessaExtendSubPanel::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t b = m_firstIdent;
  builder.mAddLabel(b + VMP_EXTEND_TEXT, row_mode, "Choose the method which will be used to extend the primary matches:");
  builder.mAddLabel(b + VMP_EXTEND_METHOD_LABEL, ROW_NEW, "Extension method");
  builder.mAddComboField(b + VMP_EXTEND_METHOD, b + VMP_EXTEND_METHOD_PICK, ROW_SAME, m_methodText,
                         int(sizeof m_methodText), kVmpTextChars);
  PanelBuilder frame = builder.mAddTitledFrame(b + VMP_EXTEND_FRAME, ROW_NEW, "", TITLED_FRAME_ETCHED);
  m_slider->mBuildControls(frame, ROW_NEW);
  builder.mAddLabel(b + VMP_EXTEND_COLOUR, ROW_NEW, "Match symbol color is blue");
}

// Sets the method, its text and the state of the stringency slider together, so they cannot drift
// apart. A number outside the known methods is pulled to the nearest one, which keeps the name
// lookup from giving an empty text.
void VessaExtendSubPanel::mSetMethod(int32_t method) {
  m_method = std::clamp(method, int32_t(VESSA_EXTEND_DISABLED), int32_t(VESSA_EXTEND_CLASSIC));
  vmp_copy(m_methodText, sizeof m_methodText, vessa_extension_method_name(m_method));
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!record) return;
  if (pel* field = record->mFindPel(m_firstIdent + VMP_EXTEND_METHOD)) field->mSetText(m_methodText);
  // Only the restricted extension reads the stringency.
  m_slider->mEnable(m_method == VESSA_EXTEND_RESTRICTED);
  if (panel_is_open(record)) m_panel->mRefreshControl(m_firstIdent + VMP_EXTEND_METHOD, false);
}

// The pick button opens the chooser at the method field. A negative answer means nothing was
// chosen, and the method stays as it is.
int VessaExtendSubPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + VMP_EXTEND_METHOD_PICK) return 0;
  const int chosen = vessa_match_panel_dialogs().mChooseMethod(m_panel, m_firstIdent + VMP_EXTEND_METHOD);
  if (chosen >= 0) mSetMethod(chosen);
  return 0;
}

void VessaExtendSubPanel::mShowSettings(const VessaMatchSettings& settings) {
  m_slider->mSetValue(settings.m_libertyFactor);
  mSetMethod(settings.m_extendMethod);
}

void VessaExtendSubPanel::mCollect(VessaMatchSettings* settings) const {
  settings->m_extendMethod = m_method;
  settings->m_libertyFactor = m_slider->mGetValue();
}

// ---- the panel ----

VessaMatchPanel* VessaMatchPanel::mOpenPanel() { return vmp_state().open; }

// Forgets the open panel without deleting it; the next command then makes a new one.
void vessa_match_panel_reset() { vmp_state().open = nullptr; }

// The order matters: mShowMember writes into the two components, so they must exist, and it does
// nothing until mBuildMemberSettings has filled m_settings. Registering as the open panel comes
// last, after everything that could throw.
VessaMatchPanel::VessaMatchPanel(int32_t functionCode, MatchSet* experiment)
    : m_functionCode(functionCode), m_experiment(experiment) {
  m_primary = std::make_unique<VessaMatchSubPanel>(this);
  m_extension = std::make_unique<VessaExtendSubPanel>(this);
  if (m_experiment && m_experiment->m_item) mAttachItem(m_experiment->m_item);
  mBuildMemberSettings();
  mShowMember();
  vmp_state().open = this;
}

// Clears the registration only when it is this panel's own, so that deleting a panel which is no
// longer the registered one leaves the other in place.
VessaMatchPanel::~VessaMatchPanel() {
  mDetachItem();
  m_extension.reset();
  m_primary.reset();
  if (vmp_state().open == this) vmp_state().open = nullptr;
}

// Picks the member to show first and loads the settings of each used member. Exactly one entry is
// added to m_settings and to m_names per member, also when loading fails; the indexing by m - 1
// elsewhere rests on this.
void VessaMatchPanel::mBuildMemberSettings() {
  if (!m_experiment) return;
  const int count = m_experiment->mUsedMemberCount();
  // The member in view: the first whose gel spots show in a window of the
  // experiment's group, the one the master was made from passed over.
  WindowGroup* group = m_experiment->m_displayWindow ? m_experiment->m_displayWindow->mGetGroup() : nullptr;
  // Member 1 stays in view when the experiment has no display window or none of the members' spots
  // show in its group.
  m_member = 1;
  for (int m = 1; group && m <= count; ++m) {
    MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member || !member->m_gspItem || m_experiment->mIsCopiedMember(m)) continue;
    Gvrwin* w = member->m_gspItem->mFindWindow(false);
    if (w && w->mGetGroup() == group) {
      m_member = m;
      break;
    }
  }
  for (int m = 1; m <= count; ++m) {
    SpotMatchList* list = m_experiment->mGetMatchList(0, m, false);
    // A member without a match list, or whose list names no settings, gets the default settings.
    std::string name = list ? list->mGetMatchSettingsName() : "";
    if (name.empty()) name = vessa_default_settings_name();
    auto settings = std::make_unique<VessaMatchSettings>();
    if (!settings->mLoadByName(name)) {
      if (vessa_is_default_settings_name(name)) {
        try {
          vessa_create_default_settings();
        } catch (const CTLException&) {
          // The built-in values stand in for the file all the same.
        }
      } else {
        // Several members can name the same settings, so each unreadable name is recorded once;
        // mAfterOpen lists them in a single alert.
        if (std::find(m_unreadable.begin(), m_unreadable.end(), name) == m_unreadable.end())
          m_unreadable.push_back(name);
        // The list still carries the unreadable name, while m_names gets the default one, which
        // Done then writes into the list.
        if (list) m_experiment->mMarkLayoutChanged(true);
      }
      // A new object drops whatever the failed load left behind, so the member starts from the
      // built-in values under the default name.
      settings = std::make_unique<VessaMatchSettings>();
      name = vessa_default_settings_name();
      settings->m_name = name;
    }
    m_settings.push_back(std::move(settings));
    m_names.push_back(name);
  }
}

void VessaMatchPanel::mBuildControls() {
  const char* command = skmenu_item_text(uint32_t(m_functionCode), nullptr);
  const std::string item = m_experiment && m_experiment->m_item ? m_experiment->m_item->mDisplayName() : "";
  const std::string title = std::string(command && *command ? command : kVmpUnknownCommand) + "  " + item;
  mSetTitle(title.c_str());
  PanelBuilder b(this);
  PanelBuilder pages = b.mAddFrame(VMP_PAGE_FRAME, ROW_NEW);
  pel* primary = pages.mAddGroupToggle(VMP_PRIMARY_TOGGLE, ROW_NEW, "Primary Matching", kVmpPageGroup,
                                       VMP_PRIMARY_TOGGLE);
  // The toggle names its page by ident, before that page has been built. panel_resolve_links runs
  // after all elements exist, so the link must be set by then.
  if (primary) primary->link_target = VMP_PRIMARY_PAGE;
  pel* extension = pages.mAddGroupToggle(VMP_EXTENSION_TOGGLE, ROW_SAME, "Extended Matching", kVmpPageGroup,
                                         VMP_EXTENSION_TOGGLE);
  if (extension) extension->link_target = VMP_EXTENSION_PAGE;
  PanelBuilder primaryPage = pages.mAddPageFrame(VMP_PRIMARY_PAGE, ROW_NEW, kVmpPageSlot);
  m_primary->mBuildControls(primaryPage, ROW_NEW);
  PanelBuilder extensionPage = pages.mAddPageFrame(VMP_EXTENSION_PAGE, ROW_SAME, kVmpPageSlot);
  m_extension->mBuildControls(extensionPage, ROW_NEW);
  // Both pages get the larger width and the larger height of the two, so switching pages does not
  // change the space they need. Pages of 300 by 120 and 260 by 150 both become at least 300 by
  // 150.
  int width = 0, height = 0, w = 0, h = 0;
  primaryPage.mMeasure(&width, &height);
  extensionPage.mMeasure(&w, &h);
  for (PanelBuilder* page : {&primaryPage, &extensionPage}) {
    page->mElement()->min_width = std::max(width, w);
    page->mElement()->min_height = std::max(height, h);
  }

  b.mAddCheckBox(VMP_WARP, ROW_NEW, "Warp members before matching", 0);
  b.mAddLabel(VMP_SETTINGS_LABEL, ROW_NEW, "Matching settings");
  b.mAddComboField(VMP_SETTINGS_NAME, VMP_SETTINGS_PICK, ROW_SAME, m_settingsName, int(sizeof m_settingsName),
                   kVmpTextChars);
  b.mAddLabel(VMP_MEMBER_LABEL, ROW_NEW, "Members");
  b.mAddComboField(VMP_MEMBER_NAME, VMP_MEMBER_PICK, ROW_SAME, m_memberName, int(sizeof m_memberName), kVmpTextChars);
  // The index picks the buffer in m_counterText behind each value label; mUpdateControls fills the
  // same three in the order matches, extensions, sum.
  const struct {
    int32_t label, value;
    const char* text;
    int index;
  } counters[] = {{VMP_MATCHES_LABEL, VMP_MATCHES, "Matches: ", 0},
                  {VMP_EXTENSIONS_LABEL, VMP_EXTENSIONS, "Extensions: ", 1},
                  {VMP_SUM_LABEL, VMP_SUM, "Sum: ", 2}};
  for (const auto& c : counters) {
    b.mAddValueLabel(c.label, ROW_NEW, c.text, kVmpLabelGroup);
    b.mAddValueLabel(c.value, ROW_SAME, m_counterText[c.index], kVmpCounterGroup);
  }
  b.mAddButton(VMP_MATCH_ALL, ROW_NEW, "Match All", kVmpButtonGroup);
  b.mAddButton(VMP_MATCH, ROW_SAME, "Match", kVmpButtonGroup);
  b.mAddDoneButton(VMP_DONE, ROW_SAME, kVmpButtonGroup, 0);
  b.mAddCancelButton(VMP_CANCEL, ROW_SAME, kVmpButtonGroup, 0);
  b.mAddHelpButton(VMP_HELP, ROW_SAME, kVmpButtonGroup, 0);
  mSetCancelControl(VMP_CANCEL);
  // These steps need the finished element tree: the links and radio groups are set up first, then
  // the toggle of the current page is switched on.
  panel_resolve_links(mGetRecord());
  panel_init_radio_groups(mGetRecord());
  panel_set_element_on(mGetRecord(), m_page, true, false, true);
  // The components' values into their fresh elements.
  mShowMember();
}

// mUpdateControls enables and refreshes elements only on an open panel, so it has to run here even
// though the controls were filled while they were built.
void VessaMatchPanel::mAfterOpen() {
  mUpdateControls();
  if (m_unreadable.empty()) return;
  std::string detail = kVmpUnreadableHead;
  for (const std::string& name : m_unreadable) detail += "- " + name + "\n";
  detail += kVmpUnreadableTail;
  // Shown once, at the first opening.
  m_unreadable.clear();
  vessa_match_panel_dialogs().mAlert(kVmpUnreadableMessage, detail.c_str(), this);
}

// Copies the stored values of the member in view into the pages, replacing what they show. Edits
// not yet collected are lost, so callers that want them must run mCollect or mConfirmEdits first.
void VessaMatchPanel::mShowMember() {
  if (m_member < 1 || std::size_t(m_member) > m_settings.size()) return;
  const VessaMatchSettings& s = mSettingsOf(m_member);
  m_primary->mShowSettings(s);
  m_extension->mShowSettings(s);
  vmp_copy(m_settingsName, sizeof m_settingsName, m_names[std::size_t(m_member - 1)]);
}

// The element's parent is refreshed when it has one, since a field can be a part of a larger
// control; an element on its own is refreshed itself.
void VessaMatchPanel::mShowText(int32_t ident, const char* text) {
  pnl* record = mGetRecord();
  pel* e = record ? record->mFindPel(ident) : nullptr;
  if (!e) return;
  e->mSetText(text);
  if (panel_is_open(record)) mRefreshControl(e->parent ? e->parent->ident : ident, false);
}

// Works in two steps: the text buffers are brought up to date in any case, then, on an open panel,
// the elements. With all members selected the counters show N/A and Match is disabled, because
// both concern a single member.
void VessaMatchPanel::mUpdateControls() {
  if (m_allMembers) {
    vmp_copy(m_memberName, sizeof m_memberName, kVmpAllMembers);
    for (auto& text : m_counterText) vmp_copy(text, sizeof text, kVmpNotAvailable);
  } else {
    vmp_copy(m_memberName, sizeof m_memberName, m_experiment ? m_experiment->mGetMemberName(m_member) : "");
    vmp_counter(m_counterText[0], sizeof m_counterText[0], m_matches);
    vmp_counter(m_counterText[1], sizeof m_counterText[1], m_extensions);
    vmp_counter(m_counterText[2], sizeof m_counterText[2], m_sum);
  }
  if (m_member >= 1 && std::size_t(m_member) <= m_names.size())
    vmp_copy(m_settingsName, sizeof m_settingsName, m_names[std::size_t(m_member - 1)]);
  pnl* record = mGetRecord();
  if (!record || !panel_is_open(record)) return;
  mEnableControl(VMP_MATCH, !m_allMembers);
  const bool gelLevel = m_experiment && m_experiment->m_treelevel < 2;
  mSetChecked(VMP_WARP, m_warp);
  mEnableControl(VMP_WARP, gelLevel);
  mShowText(VMP_MATCHES, m_counterText[0]);
  mShowText(VMP_EXTENSIONS, m_counterText[1]);
  mShowText(VMP_SUM, m_counterText[2]);
  mShowText(VMP_SETTINGS_NAME, m_settingsName);
  mShowText(VMP_MEMBER_NAME, m_memberName);
}

// Writes the shown values into the member in view, or into each member's settings when all are
// selected. mMatchAll depends on this difference and leaves the all-members state before it
// collects.
void VessaMatchPanel::mCollect() {
  if (m_settings.empty()) return;
  const int from = m_allMembers ? 1 : m_member;
  const int to = m_allMembers ? int(m_settings.size()) : m_member;
  for (int m = from; m <= to; ++m) {
    m_primary->mCollect(&mSettingsOf(m));
    m_extension->mCollect(&mSettingsOf(m));
  }
}

// Makes sure the values in view are stored under a name. It compares them with the settings saved
// under the present name and, when they differ, asks until a save succeeds or the user cancels.
// False means cancelled: the edited values stay in m_settings, the name is unchanged, and the
// caller must not go on.
bool VessaMatchPanel::mConfirmEdits() {
  if (m_settings.empty()) return true;
  mCollect();
  VessaMatchSettings& current = mSettingsOf(m_member);
  VessaMatchSettings stored;
  stored.mLoadByName(m_names[std::size_t(m_member - 1)]);
  if (stored.mEquals(current)) return true;
  VessaMatchPanelDialogs& d = vessa_match_panel_dialogs();
  // Declared outside the loop so that a refused name is offered again for correction; the first
  // prompt starts empty.
  std::string name;
  for (;;) {
    if (!d.mPromptName(kVmpChangedMessage, kVmpChangedDetail, &name, this)) return false;
    if (!d.mCheckName(name, this)) continue;
    // Names become files of the parameter folder: the settings' own rules
    // come on top of the item name rules.
    if (!vessa_is_valid_settings_name(name)) {
      const std::string why = "'" + name + "' cannot be the name of matching settings.";
      d.mAlert(kVmpUnableToSave, why.c_str(), this);
      continue;
    }
    // Declining to replace an existing file leads back to the name prompt and does not end the
    // operation.
    if (vessa_settings_exist(name) && !d.mAskYesNo(kVmpReplaceMessage, name.c_str(), this)) continue;
    try {
      current.mSaveAs(name);
    } catch (const CTLException& e) {
      d.mAlert(kVmpUnableToSave, e.text(), this);
      continue;
    }
    break;
  }
  // The name is taken over only after the file was written, so a failed save leaves the member
  // with its former name.
  current.m_name = name;
  m_names[std::size_t(m_member - 1)] = name;
  mUpdateControls();
  return true;
}

// Loads the chosen settings for the member in view, or for each member when all are selected, and
// shows them. Edits on the pages are replaced without a question; any answer other than
// VESSA_CHOSEN changes nothing.
void VessaMatchPanel::mChooseSettings() {
  if (m_settings.empty()) return;
  std::string name;
  if (vessa_match_panel_dialogs().mChooseSettings(&name, this, VMP_SETTINGS_NAME) != VESSA_CHOSEN) return;
  const int from = m_allMembers ? 1 : m_member;
  const int to = m_allMembers ? int(m_settings.size()) : m_member;
  for (int m = from; m <= to; ++m) {
    mSettingsOf(m).mLoadByName(name);
    m_names[std::size_t(m - 1)] = name;
  }
  mShowMember();
  mUpdateControls();
}

// The edits are settled first, because mShowMember overwrites the pages with the new member's
// values. Cancelling the name prompt, or choosing no member, keeps the present one in view.
void VessaMatchPanel::mChooseMember() {
  if (!mConfirmEdits()) return;
  const int chosen = vessa_match_panel_dialogs().mChooseMember(m_experiment, this, VMP_MEMBER_NAME);
  if (chosen < 1 || std::size_t(chosen) > m_settings.size()) return;
  m_member = chosen;
  m_allMembers = false;
  // The counts belong to the last run on the former member, so they go back to N/A.
  m_matches = m_extensions = m_sum = kVmpNoCount;
  mShowMember();
  mUpdateControls();
}

// Runs one member with its own values, which are copied into the driver each time. The callers
// must have set m_ownSettings; otherwise the driver would use the set named in the list.
void VessaMatchPanel::mMatchMember(VessaMatchDriver& driver, int member) {
  VessaMatchSettings& settings = mSettingsOf(member);
  driver.m_settings.mAssign(settings);
  MatchSetMember* m = m_experiment->mGetMember(member);
  // The driver leaves a member it could not match as it was: the method
  // tells whether this run matched it.
  const int32_t method = m ? m->m_matchingMethod : MEMBER_NOT_MATCHED;
  // A member matched by an earlier run already holds kVessaMatchingMethod and would pass for
  // matched after a failed run. Clearing the field first makes the check below speak for this run
  // alone; on failure the old value is put back.
  if (m) m->m_matchingMethod = MEMBER_NOT_MATCHED;
  driver.mMatchMemberSafe(m_experiment, member, true, false);
  const bool matched = m && m->m_matchingMethod == kVessaMatchingMethod;
  if (m && !matched) m->m_matchingMethod = method;
  // Only a successful run is recorded, together with a summary of the settings it used.
  if (matched && m_experiment->m_item)
    m_experiment->m_item->mAuditCommand(m_functionCode, kVmpAuditEvent,
                                        vessa_settings_summary(settings, m_experiment, member));
}

// Matches the member in view with the values on the pages, saved or not; no name is asked for
// here.
void VessaMatchPanel::mMatch() {
  if (!m_experiment || m_allMembers || m_settings.empty()) return;
  mCollect();
  VessaMatchDriver driver;
  driver.m_ownSettings = true;
  driver.m_warpBeforeMatching = m_warp;
  mBeginWait();
  mMatchMember(driver, m_member);
  mEndWait();
  m_matches = driver.mGetPrimaryPairCount();
  m_extensions = driver.mGetExtensionPairCount();
  // Extension pairs are added only when there are any: 120 matches and 15 extensions give 135,
  // while 120 and 0 give 120.
  m_sum = m_extensions > 0 ? m_matches + m_extensions : m_matches;
  mUpdateControls();
  driver.mConvertInconsistentLandmarks();
}

// Matches each member after two questions: the edited settings must have a name, and members with
// other settings must be willing to take them over. A refusal at either point ends the call
// without matching and returns to a single member.
void VessaMatchPanel::mMatchAll() {
  if (!m_experiment || m_settings.empty()) return;
  // The values edited for the member in view are named first; they reach
  // the other members only when the user agrees below.
  m_allMembers = false;
  m_allMembers = mConfirmEdits();
  if (!m_allMembers) {
    mUpdateControls();
    return;
  }
  const std::string& name = m_names[std::size_t(m_member - 1)];
  std::string list;
  int others = 0;
  for (int m = 1; m <= int(m_settings.size()); ++m) {
    // Members are compared by the names of their settings, not by their values.
    if (m_names[std::size_t(m - 1)] == name) continue;
    ++others;
    const MatchSetMember* member = m_experiment->mGetMember(m);
    const std::string shown = member && member->m_gspItem ? member->m_gspItem->mDisplayName()
                                                          : m_experiment->mGetMemberName(m);
    list += "- " + shown + "\n";
  }
  if (others > 0) {
    const std::string detail =
        others == 1 ? "The member\n" + list + "has different match settings.\nDo you want to apply these settings?"
                    : "The members\n" + list +
                          "have different match settings.\nDo you want to apply these settings to all members?";
    if (vessa_match_panel_dialogs().mAskYesNo(kVmpDifferentMessage, detail.c_str(), this)) {
      const VessaMatchSettings& current = mSettingsOf(m_member);
      for (int m = 1; m <= int(m_settings.size()); ++m) {
        if (m == m_member) continue;
        // Values and name are replaced together, so m_settings and m_names stay in step. The match
        // lists still hold the former names until Done.
        mSettingsOf(m).mAssign(current);
        m_names[std::size_t(m - 1)] = name;
      }
    } else {
      m_allMembers = false;
    }
  }
  if (m_allMembers) {
    // One driver serves the whole loop, so its count of demoted landmarks adds up over the members
    // and is reported once after the last.
    VessaMatchDriver driver;
    driver.m_ownSettings = true;
    driver.m_warpBeforeMatching = m_warp;
    mBeginWait();
    for (int m = 1; m <= int(m_settings.size()); ++m) mMatchMember(driver, m);
    mEndWait();
    m_matches = m_extensions = m_sum = kVmpNoCount;
    driver.mConvertInconsistentLandmarks();
  }
  mUpdateControls();
}

// Stores the settings' names in the match lists; members without a list are passed over.
// Cancelling the name prompt returns false and leaves the panel open. Without an experiment
// m_settings is empty, so the loop never reaches m_experiment.
bool VessaMatchPanel::mDone() {
  if (!mConfirmEdits()) return false;
  for (int m = 1; m <= int(m_settings.size()); ++m)
    if (SpotMatchList* list = m_experiment->mGetMatchList(0, m, false))
      list->mSetMatchSettingsName(m_names[std::size_t(m - 1)].c_str());
  return true;
}

int VessaMatchPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case VMP_PRIMARY_TOGGLE:
    case VMP_EXTENSION_TOGGLE:
      m_page = event.ident;
      // m_page is set first and names the toggle to switch on; the page that belongs to it is then
      // redrawn.
      panel_set_element_on(mGetRecord(), m_page, true, true, true);
      mRefreshControl(m_page == VMP_PRIMARY_TOGGLE ? VMP_PRIMARY_PAGE : VMP_EXTENSION_PAGE, false);
      mUpdateControls();
      return PANEL_GO_ON;
    case VMP_WARP:
      m_warp = mIsChecked(VMP_WARP);
      return PANEL_GO_ON;
    case VMP_SETTINGS_PICK:
      mChooseSettings();
      return PANEL_GO_ON;
    case VMP_MEMBER_PICK:
      mChooseMember();
      return PANEL_GO_ON;
    case VMP_MATCH_ALL:
      mMatchAll();
      return PANEL_GO_ON;
    case VMP_MATCH:
      mMatch();
      return PANEL_GO_ON;
    case VMP_DONE:
      if (!mDone()) return PANEL_GO_ON;
      // The panel ends its own life here, and the destructor clears its registration. No member
      // may be touched afterwards; the summary refresh goes through a free function, and
      // PANEL_STOP reports that the panel is gone.
      delete this;
      experiment_creation_services().mRefreshSummary();
      return PANEL_STOP;
    case VMP_HELP:
      guide_services().mShowHelpTopic(kVessaMatchHelpTopic);
      return PANEL_GO_ON;
    // The result must be set while the panel still exists. Cancel writes no settings names into
    // the lists, but it does not undo matches already made or settings files already saved.
    case VMP_CANCEL:
      mSetModalResult(PANEL_RESULT_CLOSED);
      delete this;
      experiment_creation_services().mRefreshSummary();
      return PANEL_STOP;
    default:
      return PANEL_GO_ON;
  }
}

// Opens the panel for the experiment in the context, or answers -1 when the context does not fit
// or holds no experiment. Showing the symbols is queued before the check for an open panel, so it
// also happens when that panel is merely raised.
int cmd_vessa_match(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kVmpContext);
  if (!c || !c->mset) return -1;
  fun_queue_cmd(kVmpShowSymbols, c->win, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  if (VessaMatchPanel* open = VessaMatchPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  // Nothing keeps this pointer for deletion: the constructor registers the panel as the open one,
  // and Done or Cancel deletes it.
  auto* panel = new VessaMatchPanel(record ? record->code : kCmdVessaMatch, c->mset);
  panel->mShowDefault();
  return 0;
}

void vessa_match_panel_install_commands() { skel_add_command_handler({kCmdVessaMatch, &cmd_vessa_match, 0}); }
