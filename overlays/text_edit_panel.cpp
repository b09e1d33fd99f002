/*
 * Runs the modal dialog that edits a text overlay. Static rows describe the layout; after creation
 * the controls take their state from the overlay, and once the panel is open a rich text editor is
 * attached to the window embedded in the text area. Toolbar and chooser actions on the selection
 * go straight to the editor, and a timer copies the selection's format back to the controls.
 * Alignment, orientation and background wait in the dialog until OK writes them to the overlay,
 * although an empty overlay takes the saved defaults already at set-up. The editor can vanish with
 * its window, so it is tested before use.
 */
#include "overlays/text_edit_panel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "overlays/text_editing.h"
#include "overlays/text_overlay.h"
#include "overlays/text_overlay_settings.h"
#include "panels/choosers.h"
#include "reports/report_settings.h"
#include "richtext/rich_text.h"
#include "shell/help_engine.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/panel_event.h"

namespace {

constexpr const char* kPropertiesTitle = "Text Overlay Properties";
constexpr const char* kCustomColorName = "Custom";
// The editor's background while the text has none of its own: "White".
constexpr uint32_t kWhiteColorRef = 0xFFFFFF;

// Description values of the panel.
constexpr int32_t kFrameType = 1;
constexpr int32_t kToggleType = 24;
// Buttons that act once on release (the repeating kind, 29, would act
// again and again while held, also under the popups they open).
constexpr int32_t kPushType = 23;
constexpr int32_t kFieldType = 20;
constexpr int32_t kTextAreaType = PDT_GRAPHICS_FRAME;
constexpr int32_t kNextRow = -1;
constexpr int32_t kSameRow = -2;
constexpr int32_t kToolbarAlign = 34;
constexpr int32_t kButtonAlign = 17;
constexpr int32_t kButtonLayout = 1503;
constexpr int32_t kDialogButtonLayout = 1504;
constexpr int32_t kFieldLayout = 1505;
constexpr int32_t kDropLayout = 1506;
constexpr int32_t kWideLayout = 1500;
constexpr int32_t kButtonPacking = 4;
constexpr int32_t kDropPacking = 0;
constexpr int32_t kGapAfter = 7;
constexpr int32_t kTextAreaHeight = 75;
// The text area spans the panel.
constexpr int32_t kTextAreaWidth = 420;
// Icons of the toolbar and the drop-down buttons.
enum : int32_t {
  kIconAlignCentre = 280, kIconAlignLeft = 281, kIconAlignRight = 282, kIconBold = 283,
  kIconHorizontal = 284, kIconInsertSymbol = 285, kIconItalic = 286, kIconTurnedLeft = 287,
  kIconTurnedRight = 288, kIconSubscript = 289, kIconSuperscript = 290, kIconUnderline = 291,
  kIconDropDown = 206,
};
// The look of the chooser texts: displays, not inputs.
constexpr int kDisplayBackgroundTag = 202;
constexpr int kDisplayTextTag = 201;
constexpr int32_t kDisplayFont = 1;

using CP = CRichTextEditPanel;

// The panel's description, row by row.
class PropertiesDescRows : public ModalDescRows {
 public:
  // Starts a new element and then adds its attributes. The same() rows carry no identifier, so
  // they have to follow their element() call directly.
  void tool_button(int32_t ident, int32_t type, int32_t row, int32_t icon, const char* tip) {
    element(ident, type, row);
    same(PD_PARENT, CP::kToolbar);
    same(PD_ICON, icon);
    same(PD_LAYOUT2, kButtonLayout);
    same(PD_PACKING1, kButtonPacking);
    same(PD_MARGIN_LEFT, 0);
    same(PD_MARGIN_RIGHT, 1);
    same(PD_MESSAGE, 0, tip);
  }
  // A chooser's text and its drop-down button.
  void chooser(int32_t text, int32_t button, int32_t row, int32_t chars, const char* tip) {
    element(text, kFieldType, row);
    same(PD_PARENT, CP::kChoosers);
    same(PD_LAYOUT0, kFieldLayout);
    // The row starts empty; mPrepareDesc puts in the text of the dialog's own buffer.
    same(PD_TEXT, 0, "");
    same(PD_VALUE, chars);
    same(PD_VISIBLE_CHARS, chars);
    same(PD_MESSAGE, 0, tip);
    element(button, kPushType, kSameRow);
    same(PD_PARENT, CP::kChoosers);
    same(PD_ICON, kIconDropDown);
    same(PD_LAYOUT3, kDropLayout);
    same(PD_LAYOUT0, kFieldLayout);
    same(PD_PACKING1, kDropPacking);
    same(PD_MARGIN_LEFT, 0);
    same(PD_MESSAGE, 0, tip);
  }
  void dialog_button(int32_t ident, int32_t row, const char* text) {
    element(ident, kPushType, row);
    same(PD_TEXT, 0, text);
    same(PD_LAYOUT2, kDialogButtonLayout);
    same(PD_ALIGN1, kButtonAlign);
  }
  // Names no element, so it must be called right after the rows of the element that gets the gap.
  void gap_after() { same(PD_MARGIN_RIGHT, kGapAfter); }
};

std::vector<panel_desc_row> properties_panel_rows() {
  PropertiesDescRows d;
  d.element(CP::kToolbar, kFrameType, kNextRow);
  d.same(PD_ALIGN1, kToolbarAlign);
  d.tool_button(CP::kBold, kToggleType, kNextRow, kIconBold, "Makes the selection bold (toggle)");
  d.tool_button(CP::kItalic, kToggleType, kSameRow, kIconItalic, "Makes the selection italic (toggle)");
  d.tool_button(CP::kUnderline, kToggleType, kSameRow, kIconUnderline,
                "Formats the selection with a continuous underline (toggle)");
  d.gap_after();
  d.tool_button(CP::kSuperscript, kToggleType, kSameRow, kIconSuperscript, "Makes the selection superscript (toggle)");
  d.tool_button(CP::kSubscript, kToggleType, kSameRow, kIconSubscript, "Makes the selection subscript (toggle)");
  d.gap_after();
  d.tool_button(CP::kInsertSymbol, kPushType, kSameRow, kIconInsertSymbol, "Inserts a symbol character");
  d.gap_after();
  d.tool_button(CP::kAlignLeft, kToggleType, kSameRow, kIconAlignLeft, "Aligns text lines to the left");
  d.tool_button(CP::kAlignCentre, kToggleType, kSameRow, kIconAlignCentre, "Centers text lines within the text frame");
  d.tool_button(CP::kAlignRight, kToggleType, kSameRow, kIconAlignRight, "Aligns text lines to the right");
  d.gap_after();
  d.tool_button(CP::kHorizontal, kToggleType, kSameRow, kIconHorizontal, "Sets text orientation to horizontal");
  d.tool_button(CP::kTurnedLeft, kToggleType, kSameRow, kIconTurnedLeft, "Rotates text counter clockwise 90 degrees");
  d.tool_button(CP::kTurnedRight, kToggleType, kSameRow, kIconTurnedRight, "Rotates text clockwise 90 degrees");
  d.element(CP::kChoosers, kFrameType, kNextRow);
  d.same(PD_LAYOUT3, kWideLayout);
  d.chooser(CP::kFaceText, CP::kFaceButton, kNextRow, CP::kFaceChars, "Changes the font of the selection");
  d.gap_after();
  d.chooser(CP::kSizeText, CP::kSizeButton, kSameRow, CP::kSizeChars, "Changes the font size of the selection");
  d.gap_after();
  d.chooser(CP::kColorText, CP::kColorButton, kSameRow, CP::kColorChars, "Changes the font color of the selection");
  d.gap_after();
  d.chooser(CP::kBackgroundText, CP::kBackgroundButton, kSameRow, CP::kBackgroundChars,
            "Changes the background color of the text");
  d.element(CP::kTextFrame, kFrameType, kNextRow);
  d.same(PD_LAYOUT3, kWideLayout);
  d.element(CP::kTextArea, kTextAreaType, kNextRow);
  d.same(PD_PARENT, CP::kTextFrame);
  d.same(PD_GRAPHICS_WIDTH, kTextAreaWidth);
  d.same(PD_GRAPHICS_HEIGHT, kTextAreaHeight);
  d.same(PD_LAYOUT3, kWideLayout);
  d.dialog_button(CP::kOk, kNextRow, "OK");
  d.dialog_button(CP::kCancel, kSameRow, "     Cancel     ");
  d.same(PD_MARGIN_LEFT, kGapAfter);
  d.gap_after();
  d.dialog_button(CP::kHelp, kSameRow, "Help");
  return d.end();
}

// The description below keeps a pointer into this vector. The vector must therefore be defined
// first, and must not grow or be reassigned later.
std::vector<panel_desc_row> g_properties_rows = properties_panel_rows();
panel_desc g_properties_desc{g_properties_rows.data(), static_cast<int32_t>(g_properties_rows.size())};

// Copies at most the buffer's characters of the text.
template <std::size_t N>
void copy_chooser_text(char (&buffer)[N], const std::string& text) {
  // One byte goes to the terminator, so longer text is cut: with a buffer of 8, "Dk Magenta"
  // becomes "Dk Mage".
  std::snprintf(buffer, N, "%s", text.c_str());
}

// A popup or a symbol panel beside one element of the dialog.
PlacementDesc place_beside_control(pnl* panel, int32_t ident, ChooserAnchor* anchor) {
  // The anchor belongs to the caller, which keeps it in scope for as long as the popup or panel
  // placed with it runs.
  PlacementDesc placement{};
  anchor->mBeside(panel, ident, &placement);
  return placement;
}

// The index chosen from a popup list of the names beside the element, -1
// when none was.
template <class Names>
int choose_beside(pnl* panel, int32_t ident, const Names& names) {
  NamedSettingsList list;
  for (const auto& name : names) list.mAddName(name);
  ChooserAnchor anchor;
  const int chosen = list.mShow(place_beside_control(panel, ident, &anchor));
  // An answer outside the list becomes -1, so callers may use any result from 0 up as an index
  // without another check. The sign is tested before the cast, as a negative number would turn
  // into a huge size.
  return chosen >= 0 && std::size_t(chosen) < std::size(names) ? chosen : -1;
}

// Keeps the order of the colours, so that an index chosen from the names is also an index into
// mColors().
std::vector<std::string> color_names(const CColors& colors) {
  std::vector<std::string> names;
  for (const CColor& c : colors.mColors()) names.push_back(c.mName());
  return names;
}

}  // namespace

CRichTextEditPanel::CRichTextEditPanel(CTextOverlay* overlay, const PlacementDesc& placement)
    : CModalPanel(&g_properties_desc, kPlacementModeOwn), m_placement(placement), m_overlay(overlay) {
  m_background = m_backgroundColors.mColors().front();
}

// The release may already have run from a removal event. A second run finds no window and no
// editor and does nothing.
CRichTextEditPanel::~CRichTextEditPanel() { mReleaseTextArea(); }

// False before mStartEditing has made the editor and after mReleaseTextArea has dropped it, so
// callers need no null test of their own once this holds.
bool CRichTextEditPanel::mEditing() const { return m_editor && m_editor->mRichText().InEditMode(); }

void CRichTextEditPanel::mPrepareDesc(panel_desc* description, int32_t* extra) {
  CModalPanel::mPrepareDesc(description, extra);
  // The static rows hold only empty strings for the choosers; the texts come from this object's
  // buffers.
  panel_desc_set_text(description, kSizeText, m_sizeText);
  panel_desc_set_text(description, kFaceText, m_faceText);
  panel_desc_set_text(description, kColorText, m_colorText);
  panel_desc_set_text(description, kBackgroundText, m_backgroundText);
}

void CRichTextEditPanel::mAfterCreate(pnl* panel) { mSetUp(panel); }

void CRichTextEditPanel::mAfterOpen(pnl* panel) { mStartEditing(panel); }

int CRichTextEditPanel::mHandleEvent(pnl* panel) { return mOnPanelEvent(panel); }

// Works on the controls and the overlay only, since the editor does not exist until mStartEditing.
// Without an overlay the controls get their look and their groups, but no initial choice.
void CRichTextEditPanel::mSetUp(pnl* panel) {
  panel_set_title(panel, kPropertiesTitle);
  panel->placement = m_placement;
  for (int32_t ident : {kFaceText, kSizeText, kColorText, kBackgroundText}) {
    // An element that is not found is skipped, here and in the loops below.
    pel* e = pnl_find(panel, ident);
    if (!e) continue;
    e->mSetBackgroundColor(kDisplayBackgroundTag);
    e->mSetDisabledColor(kDisplayBackgroundTag);
    e->mSetTextColor(kDisplayTextTag);
    e->font = kDisplayFont;
  }
  // The toolbar's choices of one of three.
  for (int32_t ident : {kAlignLeft, kAlignCentre, kAlignRight})
    if (pel* e = pnl_find(panel, ident)) e->radio_group = kAlignmentGroup;
  for (int32_t ident : {kHorizontal, kTurnedLeft, kTurnedRight})
    if (pel* e = pnl_find(panel, ident)) e->radio_group = kOrientationGroup;
  if (!m_overlay) return;
  // An overlay without text takes the saved defaults first, so that the code below can read the
  // initial state from the overlay in every case.
  if (m_overlay->mIsEmpty()) {
    CTextOverlaySettings defaults(m_overlay->mGetDefaultsKind());
    try {
      // A load that throws may have filled some fields already, which is why the handler replaces
      // the whole object.
      defaults.mLoad();
    } catch (const CTLException&) {
      // An unreadable file gives the built-in defaults, as a missing one does.
      defaults = CTextOverlaySettings(m_overlay->mGetDefaultsKind());
    }
    // The code has to be stored before the next call, which reads it back through the getter. The
    // orientation and background pairs below depend on the same order.
    m_overlay->mSetAlignmentCode(uint32_t(text_alignment_code(defaults.m_alignment)));
    m_overlay->mSetAlignment(m_overlay->mGetAlignmentCode());
    m_overlay->mSetOrientationCode(uint32_t(text_rotation_code(defaults.m_rotation)));
    m_overlay->mSetOrientation(m_overlay->mGetOrientationCode());
    m_overlay->mSetBackgroundFields(defaults.m_transparentBackground, defaults.m_backgroundColor);
    m_overlay->mSetBackground(m_overlay->mIsTransparent(), m_overlay->mGetBackgroundColor());
  }
  // A half turn has no button of its own.
  switch (m_overlay->mGetOrientationCode()) {
    case TEXT_ORIENTATION_HORIZONTAL: panel_set_element_on(panel, kHorizontal, true, false, true); break;
    case TEXT_ORIENTATION_UP: panel_set_element_on(panel, kTurnedLeft, true, false, true); break;
    case TEXT_ORIENTATION_DOWN: panel_set_element_on(panel, kTurnedRight, true, false, true); break;
    default: break;
  }
  switch (m_overlay->mGetAlignmentCode()) {
    case TEXT_ALIGNMENT_LEFT: panel_set_element_on(panel, kAlignLeft, true, false, true); break;
    case TEXT_ALIGNMENT_CENTRE: panel_set_element_on(panel, kAlignCentre, true, false, true); break;
    case TEXT_ALIGNMENT_RIGHT: panel_set_element_on(panel, kAlignRight, true, false, true); break;
    default: break;
  }
  m_background = m_backgroundColors.mColors().front();
  // A separate variable is needed because mFind overwrites its output even when it fails; writing
  // into m_background directly would lose the entry just set. A plain 24-bit white, 0xFFFFFF,
  // finds "White" and not "(none)", whose comparison value has bit 31 set.
  CColor found;
  if (!m_overlay->mIsTransparent() && m_backgroundColors.mFind(m_overlay->mGetBackgroundColor(), &found))
    m_background = found;
  copy_chooser_text(m_backgroundText, m_background.mName());
  if (pel* e = pnl_find(panel, kBackgroundText)) e->mSetText(m_backgroundText);
}

// Needs the open panel, because the text area's embedded window and its graphics context must
// exist. If either is missing there is no editor, mEditing() stays false, and the selection
// commands do nothing.
void CRichTextEditPanel::mStartEditing(pnl* panel) {
  pel* area = pnl_find(panel, kTextArea);
  Gvrwin* window = area ? area->embedded : nullptr;
  if (!window || !window->gc) return;
  m_editor = createRichTextEditCtrl(m_overlay, window);
  // Defaults apply only to an overlay without text; existing text keeps its own format.
  if (m_overlay && m_overlay->mIsEmpty()) m_editor->mApplyDefaults(m_overlay->mGetDefaultsKind());
  // Recorded before the handlers go in, because mReleaseTextArea takes them off only from a window
  // it knows.
  m_textWindow = window;
  gvrwin_add_draw_handler(window, &CRichTextEditPanel::mOnEditorDraw, this, 0);
  gvrwin_push_event_handler(window, &CRichTextEditPanel::mOnEditorEvent, this, 0);
  // The editor starts with the background that mSetUp chose, so this has to wait until the editor
  // exists.
  mApplyBackgroundToEditor();
  mRestartTimer();
  mRefreshControls();
  panel_settle(panel);
  // Tested again, together with the window, since a removal event handled in the meantime would
  // have cleared both.
  if (m_editor) {
    m_editor->mTakeFocus();
    if (m_textWindow) gvrwin_set_cursor(m_textWindow, m_editor->mGetCursor());
  }
}

int CRichTextEditPanel::mOnEditorDraw(PanelEvent* event, HandlerEntry* entry) {
  // The owner is the panel object passed when the handler was added. It must outlive the
  // registration, which the destructor ensures by releasing the text area.
  auto* self = static_cast<CRichTextEditPanel*>(entry->owner);
  // Both handlers react to the removal of the window. Whichever is called first releases
  // everything, and a further call changes nothing.
  if (event->type == PE_REMOVED) {
    self->mReleaseTextArea();
    return HANDLER_GO_ON;
  }
  // A range test, so it relies on the order of the event constants from PE_REDRAW to PE_RESIZE.
  if (event->type < PE_REDRAW || event->type > PE_RESIZE) return HANDLER_GO_ON;
  // The control paints itself: the window layer draws nothing over it.
  if (self->m_editor) self->m_editor->mOnDraw();
  // These events stop here even when there is no editor to paint.
  return HANDLER_STOP;
}

int CRichTextEditPanel::mOnEditorEvent(PanelEvent* event, HandlerEntry* entry) {
  auto* self = static_cast<CRichTextEditPanel*>(entry->owner);
  if (event->type == PE_REMOVED) {
    self->mReleaseTextArea();
    return HANDLER_GO_ON;
  }
  // Handled ahead of the editor test because mRefreshControls makes its own. Timers with another
  // identifier pass on to other handlers.
  if (event->type == PE_TIMER) {
    if (event->timer_id != kRefreshTimer) return HANDLER_GO_ON;
    self->mRefreshControls();
    // Armed again only after the refresh, so a full period lies between the end of one refresh and
    // the next.
    self->mRestartTimer();
    return HANDLER_STOP;
  }
  CRichTextEditCtrlPC* editor = self->m_editor.get();
  // Without an editor, input is left to the other handlers instead of being swallowed.
  if (!editor) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_BUTTON_PRESS:
    case PE_BUTTON_RELEASE: editor->mOnButtonEvent(event); return HANDLER_STOP;
    case PE_KEY_PRESS:
    case PE_KEY_RELEASE: editor->mOnKeyEvent(event); return HANDLER_STOP;
    case PE_RESERVED38: editor->mOnWindowEvent(event); return HANDLER_STOP;
    default: return HANDLER_GO_ON;
  }
}

// Stops the timer and takes off the handlers before the editor is destroyed, so that no event
// reaches an editor that is gone. Clearing m_textWindow makes repeated calls harmless to the
// window: the removal events and the destructor may all end up here.
void CRichTextEditPanel::mReleaseTextArea() {
  if (m_textWindow) {
    gvrwin_set_timer(m_textWindow, kRefreshTimer, 0, false);
    gvrwin_remove_draw_handler(m_textWindow, &CRichTextEditPanel::mOnEditorDraw, this);
    gvrwin_remove_event_handler(m_textWindow, &CRichTextEditPanel::mOnEditorEvent, this);
    m_textWindow = nullptr;
  }
  // The control goes while its window is still there.
  m_editor.reset();
}

void CRichTextEditPanel::mRestartTimer() {
  if (!m_textWindow) return;
  // The running timer is cancelled first, so that the next refresh comes a full period from now.
  gvrwin_set_timer(m_textWindow, kRefreshTimer, 0, false);
  gvrwin_set_timer(m_textWindow, kRefreshTimer, kRefreshPeriodMs, true);
}

void CRichTextEditPanel::mStopTimer() {
  if (m_textWindow) gvrwin_set_timer(m_textWindow, kRefreshTimer, 0, false);
}

void CRichTextEditPanel::mApplyBackgroundToEditor() {
  // The editor needs a real colour even for "(none)". The transparency itself reaches the overlay
  // in mFinish.
  if (m_editor) m_editor->mSetBackgroundColor(m_background.mIsNone() ? kWhiteColorRef : m_background.mColorRef());
}

void CRichTextEditPanel::mShowText(pnl* panel, int32_t ident, const char* text) {
  pel* e = pnl_find(panel, ident);
  // The refresh timer comes through here again and again, so an unchanged text returns early and
  // causes no redraw. An element that has no text yet counts as changed.
  if (!e || (e->text && std::strcmp(e->text, text) == 0)) return;
  e->mSetText(text);
  panel_redraw_element(panel, ident);
}

void CRichTextEditPanel::mShowBackground(pnl* panel) {
  copy_chooser_text(m_backgroundText, m_background.mName());
  mShowText(panel, kBackgroundText, m_backgroundText);
}

// A button is on only if the format's mask has the property's bit and the value is set; without
// the bit the value is ignored. With only kBold in the mask and bold true, Bold is on and the
// other four are off. Superscript and subscript share one value, so they are never on together.
void CRichTextEditPanel::mRefreshButtons(pnl* panel, const CCharFormat& f) {
  const bool script = f.mask & CCharFormat::kScript;
  panel_set_element_on(panel, kSuperscript, script && f.script == CCharFormat::kScriptSuperscript, true, false);
  panel_set_element_on(panel, kSubscript, script && f.script == CCharFormat::kScriptSubscript, true, false);
  panel_set_element_on(panel, kBold, (f.mask & CCharFormat::kBold) && f.bold, true, false);
  panel_set_element_on(panel, kItalic, (f.mask & CCharFormat::kItalic) && f.italic, true, false);
  panel_set_element_on(panel, kUnderline, (f.mask & CCharFormat::kUnderline) && f.underline, true, false);
}

// Does nothing without a panel or outside edit mode. The background chooser is left out because it
// belongs to the whole text, not to the selection, and changes only through mSetUp and
// mChooseBackground.
void CRichTextEditPanel::mRefreshControls() {
  pnl* panel = m_panel;
  if (!panel || !mEditing()) return;
  CCharFormat f;
  m_editor->mGetSelectionFormat(f);
  mRefreshButtons(panel, f);
  // A property missing from the mask shows an empty text, so that no stale value stays in the
  // chooser.
  copy_chooser_text(m_faceText, f.mask & CCharFormat::kFace ? f.face : std::string());
  copy_chooser_text(m_sizeText, f.mask & CCharFormat::kSize ? std::to_string(f.size) : std::string());
  std::string color;
  if (f.mask & CCharFormat::kColor) {
    CColor found;
    // A colour outside the list still gets a label: 0x808000 shows "Dk Cyan", while 0x123456 shows
    // "Custom".
    color = m_fontColors.mFind(f.color, &found) ? found.mName() : kCustomColorName;
  }
  copy_chooser_text(m_colorText, color);
  mShowText(panel, kFaceText, m_faceText);
  mShowText(panel, kSizeText, m_sizeText);
  mShowText(panel, kColorText, m_colorText);
}

void CRichTextEditPanel::mInsertSymbol(pnl* panel) {
  ChooserAnchor anchor;
  CInsertSymbolPanel symbols(place_beside_control(panel, kInsertSymbol, &anchor), kSymbolButtonFont);
  // The symbol panel runs to its end before the result is looked at, and the editor is tested only
  // then, since it may have been released meanwhile.
  if (symbols.mRun() == CInsertSymbolPanel::kResultChosen && m_editor)
    m_editor->mInsertSymbol(static_cast<char>(symbols.mChosen()));
}

void CRichTextEditPanel::mChooseFace(pnl* panel) {
  // The popup lists mFaces() in its own order, so the answer indexes m_fonts directly. A negative
  // answer leaves the selection's face alone.
  const int chosen = choose_beside(panel, kFaceText, m_fonts.mFaces());
  if (chosen >= 0 && m_editor) m_editor->mSetFace(m_fonts.mFace(std::size_t(chosen)));
}

void CRichTextEditPanel::mChooseSize(pnl* panel) {
  CComboBoxFontSizeOptions options;
  std::vector<std::string> names;
  // Names and sizes run in step: the eighth entry is "12", so answer 7 sets size 12.
  for (int32_t size : options.mSizes()) names.push_back(std::to_string(size));
  const int chosen = choose_beside(panel, kSizeText, names);
  if (chosen >= 0 && m_editor) m_editor->mSetSize(options.mSizes()[std::size_t(chosen)]);
}

void CRichTextEditPanel::mChooseColor(pnl* panel) {
  const int chosen = choose_beside(panel, kColorText, color_names(m_fontColors));
  // Passes the plain colour value and not the comparison value, whose bit 31 is only a marker for
  // lookups.
  if (chosen >= 0 && m_editor) m_editor->mSetColor(m_fontColors.mColors()[std::size_t(chosen)].mColorRef());
}

void CRichTextEditPanel::mChooseBackground(pnl* panel) {
  const int chosen = choose_beside(panel, kBackgroundText, color_names(m_backgroundColors));
  // No choice keeps the present background.
  if (chosen < 0) return;
  // Only the dialog and the editor change here; the overlay gets the new background from mFinish
  // on OK.
  m_background = m_backgroundColors.mColors()[std::size_t(chosen)];
  mShowBackground(panel);
  mApplyBackgroundToEditor();
}

// Answers 1 once the dialog is finished and 0 otherwise. OK, Cancel, Help and closing work without
// an editor, while the other actions need edit mode.
int CRichTextEditPanel::mOnPanelEvent(pnl* panel) {
  const ControlEvent& e = panel->frames[0];
  int done = 0;
  if (e.kind == CE_QUIT) {
    done = mFinish(panel, true);
  } else if (e.kind == CE_ACTION && e.ident == kOk) {
    done = mFinish(panel, false);
  } else if (e.kind == CE_ACTION && e.ident == kCancel) {
    done = mFinish(panel, true);
  } else if (e.kind == CE_ACTION && e.ident == kHelp) {
    // Without a help engine the button does nothing, and the dialog stays open in either case.
    if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(kHelpTopic);
  } else if (e.kind == CE_ACTION && mEditing()) {
    // Read once before the switch, because the toggles below decide from the format the selection
    // had when the button was pressed.
    CCharFormat f;
    m_editor->mGetSelectionFormat(f);
    // True only if the mask has the bit and the value is on. When the bit is missing, pressing
    // Bold therefore sets bold; pressing it again, once the format reports bold, clears it.
    const auto whole = [&](uint32_t bit, bool on) { return (f.mask & bit) && on; };
    const bool script = f.mask & CCharFormat::kScript;
    switch (e.ident) {
      case kBold: m_editor->mSetBold(!whole(CCharFormat::kBold, f.bold)); break;
      case kItalic: m_editor->mSetItalic(!whole(CCharFormat::kItalic, f.italic)); break;
      case kUnderline: m_editor->mSetUnderline(!whole(CCharFormat::kUnderline, f.underline)); break;
      case kSuperscript:
        // Pressing the active script returns to normal. From subscript, this button goes straight
        // to superscript without a step through normal.
        m_editor->mSetScript(script && f.script == CCharFormat::kScriptSuperscript ? CCharFormat::kScriptNormal
                                                                                   : CCharFormat::kScriptSuperscript);
        break;
      case kSubscript:
        m_editor->mSetScript(script && f.script == CCharFormat::kScriptSubscript ? CCharFormat::kScriptNormal
                                                                                 : CCharFormat::kScriptSubscript);
        break;
      case kInsertSymbol: mInsertSymbol(panel); break;
      case kFaceButton: mChooseFace(panel); break;
      case kSizeButton: mChooseSize(panel); break;
      case kColorButton: mChooseColor(panel); break;
      case kBackgroundButton: mChooseBackground(panel); break;
      // The alignment and orientation buttons end here. Their radio groups hold the choice until
      // mFinish reads it.
      default: break;
    }
    // A second switch, because the controls must show the format after the change. The toggles
    // refresh only the five format buttons. The commands that open a popup refresh the choosers
    // too and restart the timer, so the next tick is a full period away.
    switch (e.ident) {
      case kBold:
      case kItalic:
      case kUnderline:
      case kSuperscript:
      case kSubscript:
        if (m_editor) {
          CCharFormat now;
          m_editor->mGetSelectionFormat(now);
          mRefreshButtons(panel, now);
        }
        break;
      case kInsertSymbol:
      case kFaceButton:
      case kSizeButton:
      case kColorButton:
      case kBackgroundButton:
        mRefreshControls();
        mRestartTimer();
        break;
      default: break;
    }
  }
  // Gives the keyboard back to the editor after a click on a control. Edit mode is asked for again
  // because the action may have ended it.
  if (mEditing()) m_editor->mTakeFocus();
  // Closing comes last, since the lines above still use the editor, which goes when its window is
  // removed.
  if (done == 1) panel_close(panel);
  return done;
}

// Answers 1 on every path, so the caller closes the panel whether or not anything was stored.
int CRichTextEditPanel::mFinish(pnl* panel, bool cancelled) {
  // Stopped first, so that no refresh is due while the results are being stored.
  mStopTimer();
  m_result = cancelled ? kResultCancelled : kResultOk;
  // Cancel leaves before the dialog's choices are written to the overlay and before the editor's
  // text is handed over.
  if (cancelled || !m_overlay) return 1;
  // Orientation and alignment are not tracked while the dialog runs; the state of the buttons is
  // the only record of them.
  const uint32_t orientation = panel_element_is_on(panel, kTurnedLeft)    ? TEXT_ORIENTATION_UP
                               : panel_element_is_on(panel, kTurnedRight) ? TEXT_ORIENTATION_DOWN
                                                                          : TEXT_ORIENTATION_HORIZONTAL;
  m_overlay->mSetOrientationCode(orientation);
  m_overlay->mSetOrientation(orientation);
  const uint32_t alignment = panel_element_is_on(panel, kAlignCentre)  ? TEXT_ALIGNMENT_CENTRE
                             : panel_element_is_on(panel, kAlignRight) ? TEXT_ALIGNMENT_RIGHT
                                                                       : TEXT_ALIGNMENT_LEFT;
  m_overlay->mSetAlignmentCode(alignment);
  m_overlay->mSetAlignment(alignment);
  // For the "(none)" entry of CFontColors this passes true together with 0xFFFFFF.
  m_overlay->mSetBackgroundFields(m_background.mIsNone(), m_background.mColorRef());
  m_overlay->mSetBackground(m_background.mIsNone(), m_background.mColorRef());
  // Out of edit mode the editor's format and text are not the user's: the
  // overlay keeps its text and the defaults stay as they were.
  if (!mEditing()) return 1;
  // The editor gets the final orientation and alignment before its defaults are saved and its text
  // is handed over.
  m_editor->mSetOrientation(int32_t(orientation));
  m_editor->mSetAlignment(int32_t(alignment));
  // Has to come before mEndEdit, while the editor is still in edit mode and its format is the
  // user's.
  m_editor->mSaveDefaults(m_overlay);
  m_editor->mEndEdit(m_overlay);
  return 1;
}

// Runs the dialog to its end, centred on the window or, without one, on the screen. The answer is
// 0 for OK and 1 for everything else. The unnamed context argument is not used.
int text_overlay_properties_panel(CTextOverlay* overlay, Gvrwin* window, vgc*) {
  PlacementDesc placement{};
  placement.mClear();
  if (window) placement.mCentreOn(window);
  else placement.mCentreOnScreen();
  CRichTextEditPanel panel(overlay, placement);
  return panel.mRun() == CRichTextEditPanel::kResultOk ? 0 : 1;
}

// Hands the dialog to the overlay code as a function pointer, so it has to run before that code
// can open the dialog through it.
void text_edit_panel_install_services() { text_overlay_set_properties_panel(&text_overlay_properties_panel); }
