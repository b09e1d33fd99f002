/*
 * Builds and runs message boxes, questions and text prompts from one panel class. A caller fills a
 * CAlertPanel with message, detail, entries, choices and buttons, and mBuildControls turns them
 * into controls when the panel is built. mOnControlEvent works back from a control's ident to a
 * button index, a row of the choice list or PANEL_RESULT_CLOSED, which becomes the answer of the
 * run. The message and question functions end in alert_run_with, while the two prompts make their
 * own panel and copy the text back. The module also keeps a help viewer set from outside and gives
 * the window layer hooks to ask through it.
 */
#include "panels/alert_panel.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/choosers.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"

namespace {

// The icon of each kind; 4 and 5 are both errors.
constexpr int kAlertKindIcons[ALERT_KIND_COUNT] = {ALERT_ICON_NONE,  ALERT_ICON_INFO,  ALERT_ICON_QUERY,
                                                   ALERT_ICON_ALERT, ALERT_ICON_ERROR, ALERT_ICON_ERROR};

constexpr const char* kAlertOkNames[] = {"OK"};
// The position is the answer: Yes gives 0 and No gives 1, so the result can't be tested as true or
// false.
constexpr const char* kAlertYesNoNames[] = {"Yes", "No"};
constexpr const char kAlertReason[] = "\n\nReason: ";
// A chooser opens as a popup of the alert.
constexpr uint32_t ALERT_OPEN_CHOOSER = 64;

// The layout of an alert.
constexpr int kAlertRootMinWidth = 320;
// The icon's 60 and the content's 260 make up the root's minimum width of 320, so the three change
// together.
constexpr int kAlertIconFrameWidth = 60, kAlertIconFrameHeight = 80;
constexpr int kAlertContentWidth = 260, kAlertContentHeight = 80;
constexpr int kAlertInnerSpace = 10;
constexpr int kAlertButtonWidth = 80;
constexpr int kAlertButtonMargin = 15, kAlertFirstButtonRightMargin = 8;
constexpr int32_t kAlertEntryWidthGroup = 2, kAlertButtonSizeGroup = 3;
constexpr int kAlertMessageFont = 1, kAlertDetailFont = 0;
// Alignment bytes: left and filling the height; centred at the top; filling
// the width at the top; left in the middle; left at the top; right at the
// bottom; centred filling the width; text to the left.
constexpr uint8_t kAlignIconFrame = 130, kAlignIcon = 33, kAlignFrame = 40, kAlignMessageWithDetail = 18,
                  kAlignMessageAlone = 34, kAlignButtonRow = 68, kAlignDetail = 9, kAlignDetailText = 2;

// Who shows a help topic: the help engine lives above the toolkit.
struct AlertModuleState {
  void (*help_viewer)(int topic) = nullptr;
};
AlertModuleState g_alert;

// Keeps the icon table's index in range: -3 becomes 0, which has no icon, and a number past the
// last kind becomes the last, an error.
int alert_clamp_kind(int kind) { return std::clamp(kind, 0, ALERT_KIND_COUNT - 1); }

// Takes the count already held and is asked before adding, so with ALERT_MAX_ENTRIES held the next
// one is refused. Entry idents grow with each entry, and the limit keeps them away from those of
// the choice list.
bool alert_idents_collide_with_list(int entries) { return entries >= ALERT_MAX_ENTRIES; }

// The window layer's alert: one OK button, centred on the window.
void alert_from_window_layer(int kind, const char* message, const char* detail, Gvrwin* centre_on) {
  PlacementDesc placement{};
  placement.mClear();
  place_centre_on(&placement, centre_on);
  alert_kind(kind, message, detail, &placement);
}

int alert_run_with(int kind, const char* message, const char* detail, const char* const* names, int count,
                   int default_index, int help_topic, uint32_t open_flags, const PlacementDesc* placement) {
  // This panel lives on the stack and must run modally: outside a modal run mOnControlEvent
  // deletes the panel itself.
  CAlertPanel alert;
  // The icon goes in with the message, so without a message the kind has no effect.
  if (message) alert.mSetMessage(message, alert_kind_icon(kind));
  if (detail) alert.mSetDetail(detail);
  if (count < 0 || !names) count = 0;
  // A default outside the names falls back to the first button: 5 with two names gives 0.
  if (default_index < 0 || default_index >= count) default_index = 0;
  for (int i = 0; i < count; ++i)
    alert.mAddButton(names[i] ? names[i] : "", alert_button_icon(names[i]), i, i == default_index);
  alert.mShowCancel(false);
  alert.mSetHelpTopic(help_topic);
  alert.mSetPlacement(placement);
  if (open_flags == ALERT_OPEN_RUN) return alert.mRun();
  return alert.mRunModal(open_flags);
}

// The copy back of a prompt's entry: at most length characters, terminated.
void alert_copy_back(const CAlertPanel& alert, char* buffer, int length) {
  // Both prompts register their entry under key 1. The caller's buffer needs length + 1 bytes: a
  // length of 20 can fill 21, with the terminator.
  const char* text = alert.mGetEntryText(1);
  if (!text || !buffer || length < 0) return;
  str_ncopy(buffer, text, static_cast<size_t>(length) + 1);
}

}  // namespace

// CAlertPanel

CAlertPanel::CAlertPanel() = default;

CAlertPanel::CAlertPanel(const char* message, int icon, const PlacementDesc* placement) {
  mSetMessage(message, icon);
  mSetPlacement(placement);
}

// The choice list goes before the panel it registered with.
CAlertPanel::~CAlertPanel() { m_choiceList.reset(); }

void CAlertPanel::mSetMessage(const char* text, int icon) {
  m_message = text ? text : "";
  m_icon = icon;
}

void CAlertPanel::mSetDetail(const char* text) { m_detail = text ? text : ""; }

// The index becomes part of the button's ident and comes back as the result, so it must stay in
// the range kept for buttons. Callers have to give each button a different one.
bool CAlertPanel::mAddButton(const char* name, int icon, int index, bool is_default) {
  if (index < 0 || index >= ALERT_MAX_BUTTONS) return false;
  m_buttons.push_back({name ? name : "", icon, index, is_default});
  return true;
}

bool CAlertPanel::mAddEntry(int key, const char* label, const char* initial, int length, int option,
                            const std::vector<std::string>& choices) {
  if (alert_idents_collide_with_list(static_cast<int>(m_entries.size())) || length < 0) return false;
  // The text has its own heap block, so its address holds when m_entries grows and moves its
  // elements; the text input is given that address. make_unique zeroes the block, so an entry
  // without initial text starts as an empty string.
  AlertEntry entry{key, label ? label : "", length, std::make_unique<char[]>(static_cast<size_t>(length) + 1),
                   option, choices};
  if (initial) str_ncopy(entry.buffer.get(), initial, static_cast<size_t>(length) + 1);
  m_entries.push_back(std::move(entry));
  return true;
}

// Only notes the rows. The list is made in mAddEntries, so a call after the build waits for the
// next one.
void CAlertPanel::mSetChoiceList(const std::vector<std::string>& strings, int visible_rows, int width) {
  m_choices = strings;
  m_choiceRows = visible_rows;
  m_choiceWidth = width;
}

// The pointer leads into the entry's own buffer, so the text must be copied before the panel goes.
// If a key is used twice, the first entry answers.
const char* CAlertPanel::mGetEntryText(int key) const {
  for (const AlertEntry& e : m_entries)
    if (e.key == key) return e.buffer.get();
  return nullptr;
}

int CAlertPanel::mRun() { return mRunModal(ALERT_OPEN_RUN); }

void CAlertPanel::mUnansweredText(std::string* message, std::string* detail) const {
  *message = m_message;
  *detail = m_detail;
}

bool CAlertPanel::mHasMessage() { return !m_message.empty(); }

// The detail and the choice list count as well, since mAddEntries puts them in the same frame.
bool CAlertPanel::mHasEntries() { return !m_detail.empty() || !m_entries.empty() || !m_choices.empty(); }

void CAlertPanel::mBuildControls() {
  // The icon stands beside a content frame that stacks message, entries and buttons. These frames
  // are made even when they stay empty; only what goes into them depends on what was set.
  PanelBuilder root(this);
  pel* r = root.mElement();
  r->min_width = kAlertRootMinWidth;
  r->packing[0] = 0;
  // The window's title is the program's name, as its message boxes were,
  // unless the alert was given one.
  mSetTitle(m_windowTitle.empty() ? app_commands().mProductName() : m_windowTitle.c_str());

  PanelBuilder icon_frame = root.mAddFrame(ALERT_ID_ICON_FRAME, ROW_NEW);
  pel* f = icon_frame.mElement();
  f->min_width = kAlertIconFrameWidth;
  f->min_height = kAlertIconFrameHeight;
  f->align[0] = kAlignIconFrame;
  f->packing[0] = kAlertInnerSpace;
  pel* icon = icon_frame.mAddLabel(ALERT_ID_ICON, ROW_NEW, "", m_icon, PEL_FONT_INHERIT);
  icon->align[0] = kAlignIcon;

  PanelBuilder content = root.mAddFrame(ALERT_ID_CONTENT, ROW_SAME);
  content.mElement()->min_width = kAlertContentWidth;
  content.mElement()->min_height = kAlertContentHeight;
  PanelBuilder message = content.mAddFrame(ALERT_ID_MESSAGE_FRAME, ROW_NEW);
  message.mElement()->packing[0] = kAlertInnerSpace;
  message.mElement()->align[0] = kAlignFrame;
  PanelBuilder entries = content.mAddFrame(ALERT_ID_ENTRIES, ROW_NEW);
  entries.mElement()->packing[0] = kAlertInnerSpace;
  entries.mElement()->align[0] = kAlignFrame;
  if (mHasMessage()) mAddMessage(message);
  if (mHasEntries()) mAddEntries(entries);

  PanelBuilder buttons = content.mAddFrame(ALERT_ID_BUTTON_ROW, ROW_NEW);
  buttons.mElement()->align[0] = kAlignButtonRow;
  buttons.mElement()->packing[0] = kAlertInnerSpace;
  int32_t default_ident = mAddButtons(buttons);
  // 0 means that no button was marked as the default.
  if (default_ident > 0) mSetDefaultControl(default_ident);
}

void CAlertPanel::mAddMessage(PanelBuilder& builder) {
  builder.mElement()->packing[0] = kAlertInnerSpace;
  pel* label = builder.mAddPlainLabel(ALERT_ID_MESSAGE, ROW_SAME, m_message.c_str());
  label->font = kAlertMessageFont;
  label->color[PEL_COLOR_BACKGROUND] = builder.mElement()->color[PEL_COLOR_BACKGROUND];
  label->align[0] = m_detail.empty() ? kAlignMessageAlone : kAlignMessageWithDetail;
}

void CAlertPanel::mAddEntries(PanelBuilder& builder) {
  if (!m_detail.empty()) {
    pel* detail = builder.mAddPlainLabel(ALERT_ID_DETAIL, ROW_NEW, m_detail.c_str());
    detail->font = kAlertDetailFont;
    detail->align[0] = kAlignDetail;
    detail->align[1] = kAlignDetailText;
  }
  for (size_t i = 0; i < m_entries.size(); ++i) {
    AlertEntry& entry = m_entries[i];
    // Each entry has a block of ALERT_IDENTS_PER_ENTRY idents: label at offset 0, input at 1, pick
    // button at 2. For the second entry, i = 1, these follow ALERT_ID_FIRST_ENTRY +
    // ALERT_IDENTS_PER_ENTRY. mChooseForEntry and mOnControlEvent repeat this arithmetic, so all
    // three change together.
    int32_t k = ALERT_ID_FIRST_ENTRY + 2 + ALERT_IDENTS_PER_ENTRY * static_cast<int32_t>(i);
    builder.mAddValueLabel(k - 2, ROW_NEW, entry.label.c_str(), kAlertEntryWidthGroup);
    // The input works on the entry's buffer, which is where mGetEntryText later finds the answer.
    pel* input = builder.mAddTextInput(k - 1, ROW_SAME, entry.buffer.get(), entry.length + 1, entry.length);
    if (entry.option) input->state |= PEL_SECRET;
    if (!entry.choices.empty()) {
      pel* pick = builder.mAddToggleButton(k, ROW_SAME, "", 0, ALERT_ICON_SCROLL_DOWN);
      pick->margin[0] = 0;
    }
  }
  if (!m_choices.empty()) {
    // A rebuild starts from a fresh list: its rows' idents stay where they
    // were.
    m_choiceList.reset();
    m_choiceList = std::make_unique<CMultiSelectList>(this, ALERT_ID_CHOICE_LIST, m_choiceRows, m_choiceWidth,
                                                      false, 0);
    m_choiceList->mSetFont(kAlertDetailFont);
    for (const std::string& choice : m_choices) m_choiceList->mAddRow(choice.c_str(), 0);
    m_choiceList->mBuildControls(builder, ROW_NEW);
  }
}

int32_t CAlertPanel::mAddButtons(PanelBuilder& builder) {
  int n = static_cast<int>(m_buttons.size()) + (m_showCancel ? 1 : 0) + (m_helpTopic ? 1 : 0);
  m_buttonWidth = 0;
  // Leaves before the division by n below.
  if (n == 0) return 0;
  // Four buttons get 260 / 4 = 65 each; up to three keep the full 80, since 260 / 3 is still 86.
  m_buttonWidth = std::min(kAlertButtonWidth, kAlertContentWidth / n);
  int32_t default_ident = 0;
  int row = ROW_NEW;
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const AlertButton& b = m_buttons[i];
    int32_t ident = ALERT_ID_FIRST_BUTTON + b.index;
    pel* e = builder.mAddButton(ident, row, b.name.c_str(), kAlertButtonSizeGroup, kAlertButtonMargin, b.icon);
    e->min_width = m_buttonWidth;
    if (i == 0) e->margin[1] = kAlertFirstButtonRightMargin;
    // If several buttons are marked, the last one becomes the default.
    if (b.is_default) default_ident = ident;
    row = ROW_SAME;
  }
  if (m_showCancel) {
    pel* e = builder.mAddButton(ALERT_ID_CANCEL, row, "Cancel", kAlertButtonSizeGroup, kAlertButtonMargin,
                                ALERT_ICON_CANCEL);
    e->min_width = m_buttonWidth;
    row = ROW_SAME;
  }
  if (m_helpTopic) {
    pel* e =
        builder.mAddButton(ALERT_ID_HELP, row, "Help", kAlertButtonSizeGroup, kAlertButtonMargin, ALERT_ICON_HELP);
    e->min_width = m_buttonWidth;
  }
  return default_ident;
}

int CAlertPanel::mChooseForEntry(size_t index) {
  AlertEntry& entry = m_entries[index];
  const int32_t input = ALERT_ID_FIRST_ENTRY + 1 + ALERT_IDENTS_PER_ENTRY * static_cast<int32_t>(index);
  CComboBoxChooser chooser(entry.choices, this, input);
  if (chooser.mRunModal(ALERT_OPEN_CHOOSER) == PANEL_RESULT_CLOSED) return PANEL_GO_ON;
  // A choice longer than the entry allows is cut to fit its buffer. The refresh follows because
  // the text changed without the input's doing.
  str_ncopy(entry.buffer.get(), chooser.mGetSelectedText().c_str(), static_cast<size_t>(entry.length) + 1);
  mRefreshControl(input, false);
  return PANEL_GO_ON;
}

// The row a choice-list event names: the list's current row once the list
// has seen the click, the row of the ident when the event came straight here.
int CAlertPanel::mChoiceRow(const ControlEvent& event) const {
  try {
    // An ident that is no row makes this throw, which is an expected case here. The current row
    // then stands in, and a negative one tells mOnControlEvent that nothing was chosen.
    return m_choiceList->mRowIndex(event.ident);
  } catch (const CTLException&) {
    return m_choiceList->mCurrentRow();
  }
}

int CAlertPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t id = event.ident;
  bool close = true;
  // The list is asked first, so that its idents are not read as an entry or a button further down.
  if (m_choiceList && m_choiceList->mOwnsEvent(event)) {
    // A click on the list's frames names no row: the alert stays.
    int row = mChoiceRow(event);
    if (row < 0) return PANEL_GO_ON;
    mSetModalResult(row);
  } else if (id == ALERT_ID_CANCEL) {
    mSetModalResult(PANEL_RESULT_CLOSED);
  } else if (id == ALERT_ID_HELP) {
    if (g_alert.help_viewer) g_alert.help_viewer(m_helpTopic);
    return PANEL_GO_ON;
  } else if (id >= ALERT_ID_FIRST_ENTRY) {
    // Finds the entry and which of its controls was used: an offset of ALERT_IDENTS_PER_ENTRY + 2
    // is the pick button of entry 1.
    int offset = id - ALERT_ID_FIRST_ENTRY;
    size_t entry = static_cast<size_t>(offset / ALERT_IDENTS_PER_ENTRY);
    if (offset % ALERT_IDENTS_PER_ENTRY == 2 && entry < m_entries.size() && !m_entries[entry].choices.empty())
      return mChooseForEntry(entry);
    // Using an entry's other controls is no answer, so the alert stays open.
    close = false;
  } else if (id >= ALERT_ID_FIRST_BUTTON) {
    // Undoes the sum made in mAddButtons, giving back the index passed to mAddButton.
    mSetModalResult(id - ALERT_ID_FIRST_BUTTON);
  }
  if (!close) return PANEL_GO_ON;
  if (pnl* r = mGetRecord()) r->state |= PNL_CLOSING;
  if (mRunningModally()) return PANEL_END_MODAL;
  // Outside a modal run the panel owns itself, so it must have been made with new. No member may
  // be touched after this.
  delete this;
  return PANEL_STOP;
}

// The plain functions.

int alert_kind_icon(int kind) { return kAlertKindIcons[alert_clamp_kind(kind)]; }

int alert_button_icon(const char* name) {
  // strcasecmp needs a real string, and alert_run_with passes a missing name on as null.
  if (!name) return 0;
  if (!strcasecmp(name, "ok") || !strcasecmp(name, "yes") || !strcasecmp(name, "done")) return ALERT_ICON_DONE;
  if (!strcasecmp(name, "no")) return ALERT_ICON_NO;
  if (!strcasecmp(name, "cancel")) return ALERT_ICON_CANCEL;
  if (!strcasecmp(name, "apply")) return ALERT_ICON_APPLY;
  if (!strcasecmp(name, "help")) return ALERT_ICON_HELP;
  return 0;
}

int alert_run(int kind, const char* message, const char* detail, const char* const* names, int count,
              int default_index, const PlacementDesc* placement) {
  return alert_run_with(kind, message, detail, names, count, default_index, 0, ALERT_OPEN_RUN, placement);
}

int alert_run_plain(int kind, const char* message, const char* detail, const char* const* names, int count,
                    int default_index, const PlacementDesc* placement) {
  return alert_run_with(kind, message, detail, names, count, default_index, 0, ALERT_OPEN_PLAIN, placement);
}

int alert_run_with_help(int kind, const char* message, const char* detail, const char* const* names, int count,
                        int default_index, int help_topic, const PlacementDesc* placement) {
  // A topic of 0 leaves out the Help button, and the call then equals alert_run_plain.
  return alert_run_with(kind, message, detail, names, count, default_index, help_topic, ALERT_OPEN_PLAIN,
                        placement);
}

int alert_message(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_run(ALERT_KIND_MESSAGE, message, detail, kAlertOkNames, 1, 0, placement);
}

int alert_info(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_run(ALERT_KIND_INFO, message, detail, kAlertOkNames, 1, 0, placement);
}

int alert_query(const char* message, const char* detail, const char* const* names, int count, int default_index,
                const PlacementDesc* placement) {
  return alert_run(ALERT_KIND_QUERY, message, detail, names, count, default_index, placement);
}

int alert_query_plain(const char* message, const char* detail, const char* const* names, int count,
                      int default_index, const PlacementDesc* placement) {
  return alert_run_plain(ALERT_KIND_QUERY, message, detail, names, count, default_index, placement);
}

int alert_query_yes_no(const char* message, const char* detail, int default_index, const PlacementDesc* placement) {
  // A default_index of 1 preselects No; 0, or a number out of range, preselects Yes.
  return alert_run(ALERT_KIND_QUERY, message, detail, kAlertYesNoNames, 2, default_index, placement);
}

int alert_show(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_run(ALERT_KIND_ALERT, message, detail, kAlertOkNames, 1, 0, placement);
}

int alert_yes_no(const char* message, const char* detail, int default_index, const PlacementDesc* placement) {
  return alert_run(ALERT_KIND_ALERT, message, detail, kAlertYesNoNames, 2, default_index, placement);
}

int alert_error(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_run(ALERT_KIND_ERROR, message, detail, kAlertOkNames, 1, 0, placement);
}

std::string alert_system_error_detail(const char* detail, const char* error_text) {
  std::string d = detail ? detail : "";
  std::string err = error_text ? error_text : "";
  const size_t room = ALERT_SYSTEM_ERROR_SIZE - 1;  // the terminator's byte
  if (err.empty()) return d.substr(0, std::min(d.size(), room));
  if (d.empty()) return err.substr(0, std::min(err.size(), room));
  // The joining text is 10 characters without its terminator. ALERT_SYSTEM_ERROR_SIZE must leave
  // room for it, or the loop would run out of characters to remove.
  const size_t reason = sizeof kAlertReason - 1;
  // Characters come off the longer of the two (the error text on a tie).
  while (d.size() + reason + err.size() > room) {
    // Trimming evens out the two lengths. With a detail of 100, an error text of 102 and 5
    // characters too many, the error text drops to 99, the detail to 99, then the error text to
    // 98.
    if (err.size() >= d.size()) err.pop_back();
    else d.pop_back();
  }
  return d + kAlertReason + err;
}

int alert_system_error(const char* message, const char* detail, const PlacementDesc* placement) {
  // Read first, before another call can change the system's error number.
  int code = errno_code();
  // A code of 0 has nothing to explain, so the detail then stands alone without a reason.
  std::string text = alert_system_error_detail(detail, code ? errno_text(code) : nullptr);
  return alert_run(ALERT_KIND_ALERT, message, text.c_str(), kAlertOkNames, 1, 0, placement);
}

int alert_kind(int kind, const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_run(kind, message, detail, kAlertOkNames, 1, 0, placement);
}

int alert_kind_yes_no(int kind, const char* message, const char* detail, int default_index,
                      const PlacementDesc* placement) {
  return alert_run(kind, message, detail, kAlertYesNoNames, 2, default_index, placement);
}

int alert_prompt_text(const char* label, const char* initial, char* buffer, int length,
                      const PlacementDesc* placement) {
  if (!buffer || length < 0) return PANEL_RESULT_CLOSED;
  // The initial text goes through the caller's buffer and stays there even if the prompt is
  // abandoned. When it is null, the buffer's present contents are the starting text and must be
  // terminated.
  if (initial) str_ncopy(buffer, initial, static_cast<size_t>(length) + 1);
  CAlertPanel alert;
  alert.mAddEntry(1, label, buffer, length, 0);
  alert.mAddButton("Apply", ALERT_ICON_DONE, 0, true);
  alert.mSetPlacement(placement);
  int result = alert.mRunModal(ALERT_OPEN_PLAIN);
  if (result == 0) alert_copy_back(alert, buffer, length);
  return result;
}

int alert_prompt_text_kind(int kind, const char* message, const char* detail, char* buffer, int length,
                           const PlacementDesc* placement) {
  if (!buffer || length < 0) return PANEL_RESULT_CLOSED;
  CAlertPanel alert;
  if (message) alert.mSetMessage(message, alert_kind_icon(kind));
  if (detail) alert.mSetDetail(detail);
  // The starting text is the buffer's own, which changes only when OK is pressed.
  alert.mAddEntry(1, "", buffer, length, 0);
  alert.mAddButton("OK", ALERT_ICON_DONE, 0, true);
  alert.mSetPlacement(placement);
  int result = alert.mRunModal(ALERT_OPEN_PLAIN);
  if (result == 0) alert_copy_back(alert, buffer, length);
  return result;
}

// Passing null takes the viewer away again, and help requests then do nothing.
void alert_set_help_viewer(void (*viewer)(int topic)) { g_alert.help_viewer = viewer; }

void alert_show_help_topic(int topic) {
  if (g_alert.help_viewer) g_alert.help_viewer(topic);
}

// The window layer's questions: Yes and No, Yes the default.
static int ask_from_window_layer(const char* message, const char* detail, Gvrwin* centre_on) {
  PlacementDesc placement{};
  placement.mClear();
  place_centre_on(&placement, centre_on);
  // The window layer receives the button's index: 0 for Yes, 1 for No.
  return alert_query_yes_no(message, detail, 0, &placement);
}

void alert_install_hooks() {
  // The window layer reaches the alerts only through these pointers, so they have to be set before
  // it has something to show or ask.
  toolkit_dialog_hooks().alert = &alert_from_window_layer;
  toolkit_dialog_hooks().ask_yes_no = &ask_from_window_layer;
}
