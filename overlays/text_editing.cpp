/*
 * Puts rich-edit controls over panel windows for two uses: formatting a text overlay, and plain
 * multi-line text editing. For an overlay, CRichTextEditCtrlPC edits its own copy of the overlay's
 * rich text, and mEndEdit hands that copy back; the base class turns format changes into masked
 * CCharFormat values and can store the format as the defaults of a kind. For plain text,
 * RichTextPelEditor holds a string and creates or drops a CRichTextPelPC as the element's embedded
 * window comes and goes. Both sorts of editor need a window with a graphics context, and make a
 * control only when that context has a native window.
 */
#include "overlays/text_editing.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "foundation/exceptions.h"
#include "overlays/text_overlay.h"
#include "overlays/text_overlay_settings.h"
#include "panels/text_editors.h"
#include "platform/window.h"
#include "richtext/rich_text.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "window/commands/keysyms.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/panels/panel_elements.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"

namespace {

// What the constructors throw for a window they cannot use.
constexpr const char* kNoWindowText = "HA";
constexpr uint32_t kBlack = 0x000000;

// Called from the base constructors' initialiser lists, so an unusable window throws before a
// derived class starts building its control.
vgc* checked_gc(Gvrwin* window) {
  if (!window || !window->gc) throw CTLException(kNoWindowText);
  return window->gc;
}

// Null means there is nothing to lay a control over; callers then carry on without edit mode
// rather than fail.
plat::Window* native_window(const vgc* gc) {
  const gfxwin* native = vgc_native_window(gc);
  return native ? native->handle : nullptr;
}

// The extra byte is for the terminator. make_unique zeroes the array, so an empty text comes back
// as a valid empty string without asking the rich text for it.
std::unique_ptr<char[]> text_of(const CRichText& rich_text) {
  int length = rich_text.GetTextStringLength();
  auto text = std::make_unique<char[]>(size_t(length) + 1);
  if (length > 0) rich_text.GetTextString(text.get(), length + 1);
  return text;
}

// One change as a format of one attribute group (the others off, as a new
// format has them).
template <class Set>
void apply_one(CRichTextEditCtrl& editor, uint32_t mask, Set set) {
  // mApplyFormat is virtual, so the setters built on this work for any editor that implements that
  // one call. Fields outside the mask keep their defaults and must not be read as settings.
  CCharFormat f;
  f.mask = mask;
  set(f);
  editor.mApplyFormat(f);
}

// A text editor element's editor: the rich-edit backing over the element's
// window while there is one, the text alone while there is none (before
// the panel is shown, and after its window has gone).
class RichTextPelEditor final : public RichTextEditor {
 public:
  // Following at once means that an element which already has its window gets its control here;
  // otherwise the first later call that follows makes it.
  RichTextPelEditor(const std::string& text, pel* element) : text_(text), element_(element) { follow(); }

  void mTakeFocus() override {
    if (CRichTextPelPC* backing = follow()) backing->mTakeFocus();
  }
  void mSetText(const std::string& text) override {
    // Follow before storing: when the window has changed, follow() overwrites text_ with the old
    // control's contents, which would undo an assignment made earlier. A backing made by this call
    // starts with the old text and is then given the new one.
    CRichTextPelPC* backing = follow();
    text_ = text;
    if (backing) backing->mSetText(text);
  }
  // While a backing exists its control holds the user's edits, and text_ may be out of date. This
  // is const and so does not follow the window.
  std::string mGetText() const override { return backing_ ? std::string(backing_->mGetText().get()) : text_; }

  int mHandleEvent(PanelEvent* e) override {
    follow();
    // A click on the element's window is turned into focus for the control, and goes no further.
    if (e->type == PE_BUTTON_PRESS) {
      mTakeFocus();
      return HANDLER_STOP;
    }
    if (e->type != PE_KEY_PRESS && e->type != PE_KEY_RELEASE) return HANDLER_GO_ON;
    uint32_t k = e->keysym;
    // Tab, back-Tab and Escape are let through on press and release alike, so the panel can still
    // handle them.
    if (k == uint32_t(XK_Tab) || k == uint32_t(XK_ISO_Left_Tab) || k == uint32_t(XK_Escape)) return HANDLER_GO_ON;
    // The control reads the keyboard itself; what reaches the element's
    // window is spent.
    return HANDLER_STOP;
  }
  int mDraw(PanelEvent*) override {
    follow();
    return HANDLER_GO_ON;
  }

 private:
  // The backing of the element's window as it is now: made once a window
  // with a native window is there; when the window has gone (the panel's
  // window takes its embedded windows along, the control with them), the
  // text is kept and the backing dropped. The old window is compared, never
  // used.
  CRichTextPelPC* follow() {
    Gvrwin* window = element_ ? element_->embedded : nullptr;
    // Also true when the window is now null. The text has to be read out before the reset, because
    // the backing's rich text is destroyed with it.
    if (backing_ && backing_->mWindow() != window) {
      text_ = backing_->mGetText().get();
      backing_.reset();
    }
    // Runs on after a drop as well, so a window replaced by another gets a new control in the same
    // call, loaded with the text just kept.
    if (!backing_ && window && native_window(window->gc)) {
      // A new control takes the focus; where the focus is stays the
      // panel's to say.
      plat::Window* focus = plat::focusWindow();
      backing_ = std::make_unique<CRichTextPelPC>(text_, window);
      // Focus is put back only if some window had it and creating the control moved it.
      if (focus && plat::focusWindow() != focus) plat::setFocus(focus);
    }
    return backing_.get();
  }

  std::string text_;
  pel* element_;  // owns this editor
  std::unique_ptr<CRichTextPelPC> backing_;
};

}  // namespace

// ---- the properties editor ----

CRichTextEditCtrl::CRichTextEditCtrl(Gvrwin* window) : window_(window), gc_(checked_gc(window)) {}

// Declared pure to keep the class abstract, but derived destructors still call it, so it needs a
// body.
CRichTextEditCtrl::~CRichTextEditCtrl() = default;

void CRichTextEditCtrl::mSetStyleNormal() {
  // The setter is empty because a new CCharFormat already has the three styles off and the script
  // normal; the mask alone makes those values count.
  apply_one(*this, CCharFormat::kBold | CCharFormat::kItalic | CCharFormat::kUnderline | CCharFormat::kScript,
            [](CCharFormat&) {});
}

void CRichTextEditCtrl::mSetBold(bool bold) {
  apply_one(*this, CCharFormat::kBold, [&](CCharFormat& f) { f.bold = bold; });
}

void CRichTextEditCtrl::mSetItalic(bool italic) {
  apply_one(*this, CCharFormat::kItalic, [&](CCharFormat& f) { f.italic = italic; });
}

void CRichTextEditCtrl::mSetUnderline(bool underline) {
  apply_one(*this, CCharFormat::kUnderline, [&](CCharFormat& f) { f.underline = underline; });
}

void CRichTextEditCtrl::mSetScript(int32_t code) {
  // An unknown code, 7 for example, becomes normal script instead of reaching mApplyFormat.
  bool known = code == CCharFormat::kScriptSuperscript || code == CCharFormat::kScriptSubscript;
  apply_one(*this, CCharFormat::kScript, [&](CCharFormat& f) { f.script = known ? code : CCharFormat::kScriptNormal; });
}

void CRichTextEditCtrl::mSetFace(const std::string& face) {
  apply_one(*this, CCharFormat::kFace, [&](CCharFormat& f) { f.face = face; });
}

void CRichTextEditCtrl::mSetColor(uint32_t color) {
  apply_one(*this, CCharFormat::kColor, [&](CCharFormat& f) { f.color = color; });
}

void CRichTextEditCtrl::mSetSize(int32_t points) {
  apply_one(*this, CCharFormat::kSize, [&](CCharFormat& f) { f.size = points; });
}

void CRichTextEditCtrl::mTakeFocus() { gvrwin_activate(window_, true); }

int CRichTextEditCtrl::mGetCursor() { return kCursor; }

bool CRichTextEditCtrl::mSaveDefaults(const CTextOverlay* overlay) {
  if (!overlay) return false;
  CTextOverlaySettings settings(overlay->mGetDefaultsKind());
  try {
    // Values set below replace the file's; the rest stay as they were.
    settings.mLoad();
  } catch (const CTLException&) {
    return false;  // a file that cannot be read is not overwritten
  }
  settings.m_alignment = int32_t(overlay->mGetAlignmentCode());
  settings.m_rotation = int32_t(overlay->mGetOrientationCode());
  settings.m_backgroundColor = overlay->mGetBackgroundColor();
  settings.m_transparentBackground = overlay->mIsTransparent();
  long start = 0, end = 0;
  mGetSelection(&start, &end);
  // Narrowing to one character keeps mixed formatting further on from clearing mask bits. A
  // selection of 4 to 9 becomes 4 to 5, while a caret at 4 stays 4 to 4. This must come before the
  // format is read.
  mSetSelection(start, end != start ? start + 1 : start);
  CCharFormat f;
  // The mask is saved along with the values, so mApplyDefaults later applies just the attributes
  // that were known here.
  settings.m_formatMask = mGetSelectionFormat(f);
  settings.m_face = f.face;
  settings.m_color = f.color;
  settings.m_size = f.size;
  settings.m_bold = f.bold;
  settings.m_italic = f.italic;
  settings.m_underlined = f.underline;
  settings.m_scriptStyle = f.script;
  try {
    settings.mSave();
  } catch (const CTLException&) {
    return false;
  }
  return true;
}

CRichTextEditCtrlPC::CRichTextEditCtrlPC(Gvrwin* window) : CRichTextEditCtrl(window) {}

CRichTextEditCtrlPC::CRichTextEditCtrlPC(COverlay* overlay, Gvrwin* window) : CRichTextEditCtrl(window) {
  // The cast gives null for a null overlay or one of another type; mEdit is then not called and no
  // control is made.
  if (auto* text = dynamic_cast<CTextOverlayPC*>(overlay)) mEdit(text->mGetRichText());
}

std::unique_ptr<CRichTextEditCtrlPC> createRichTextEditCtrl(COverlay* overlay, Gvrwin* window) {
  return std::make_unique<CRichTextEditCtrlPC>(overlay, window);
}

void CRichTextEditCtrlPC::mEndEdit(COverlay* overlay) {
  auto* text = dynamic_cast<CTextOverlayPC*>(overlay);
  // Returns before edit mode is left, so a call with an unsuitable overlay does not end the
  // editing.
  if (!text) return;
  // Edit mode is left before the text is handed over, so the overlay is given a text that is no
  // longer being edited in this control.
  rich_text_.ExitEditMode();
  text->mSetRichText(rich_text_);
}

bool CRichTextEditCtrlPC::mApplyDefaults(int32_t kind) {
  CTextOverlaySettings settings(kind);
  try {
    settings.mLoad();
  } catch (const CTLException&) {
    // An unreadable file gives the built-in defaults, as a missing one does.
    settings = CTextOverlaySettings(kind);
  }
  CCharFormat f;
  f.mask = settings.m_formatMask;
  f.face = settings.m_face;
  f.color = settings.m_color;
  f.size = settings.m_size;
  f.bold = settings.m_bold;
  f.italic = settings.m_italic;
  f.underline = settings.m_underlined;
  f.script = settings.m_scriptStyle;
  mApplyFormat(f);
  return true;
}

CRichTextEditCtrlPC::CRichTextEditCtrlPC(const CRichText& text, Gvrwin* window) : CRichTextEditCtrl(window) {
  mEdit(text);
}

void CRichTextEditCtrlPC::mEdit(const CRichText& text) {
  // The copy is loaded first, so the text is held even when there is no native window to edit it
  // in.
  rich_text_ = text;
  if (plat::Window* parent = native_window(gc_)) rich_text_.EnterEditMode(parent, richtext_window_rect(window_));
}

// These setters call the rich text directly instead of building a masked format as the base class
// does. mSetScript is not overridden, so script changes still arrive through mApplyFormat.
void CRichTextEditCtrlPC::mSetStyleNormal() { rich_text_.SetStyleNormal(); }
void CRichTextEditCtrlPC::mSetBold(bool bold) { rich_text_.SetStyleBold(bold); }
void CRichTextEditCtrlPC::mSetItalic(bool italic) { rich_text_.SetStyleItalics(italic); }
void CRichTextEditCtrlPC::mSetUnderline(bool underline) { rich_text_.SetStyleUnderline(underline); }
void CRichTextEditCtrlPC::mSetFace(const std::string& face) { rich_text_.SetSelectionFontFace(face.c_str()); }
void CRichTextEditCtrlPC::mSetColor(uint32_t color) { rich_text_.SetFontColor(color); }
void CRichTextEditCtrlPC::mSetSize(int32_t points) { rich_text_.SetFontSize(points); }
void CRichTextEditCtrlPC::mTakeFocus() { rich_text_.SetFocus(); }
void CRichTextEditCtrlPC::mSetBackgroundColor(uint32_t color) { rich_text_.SetBkgColor(color); }
void CRichTextEditCtrlPC::mCopy() { rich_text_.OnEditCopy(); }
void CRichTextEditCtrlPC::mCut() { rich_text_.OnEditCut(); }
void CRichTextEditCtrlPC::mPaste() { rich_text_.OnEditPaste(); }
void CRichTextEditCtrlPC::mClear() { rich_text_.OnEditClear(); }

void CRichTextEditCtrlPC::mInsertChar(char ch) {
  // ReplaceSelection takes a terminated string, hence the two-element array. Any selected text is
  // replaced by the character.
  const char text[] = {ch, '\0'};
  rich_text_.ReplaceSelection(text);
}

void CRichTextEditCtrlPC::mInsertSymbol(char ch) {
  CCharFormat before;
  // The format must be read first, since both the face change and the insertion alter what the
  // selection would report.
  mGetSelectionFormat(before);
  rich_text_.SetFontFace(kSymbolFace);
  mInsertChar(ch);
  mApplyFormat(before);
}

// Fills all the fields even where the selection is mixed; a field is meaningful for the whole
// selection only if its mask bit is set.
uint32_t CRichTextEditCtrlPC::mGetSelectionFormat(CCharFormat& format) {
  CHARFORMAT cf;
  uint32_t same = rich_text_.GetSelectionCharFormat(cf);
  format.bold = cf.effects & CHARFORMAT::kEffectBold;
  format.italic = cf.effects & CHARFORMAT::kEffectItalic;
  format.underline = cf.effects & CHARFORMAT::kEffectUnderline;
  format.color = cf.color;
  // The control measures height in twips, 20 to the point, so 240 gives 12. The division drops any
  // fraction: 250 also gives 12.
  format.size = cf.height / CHARFORMAT::kTwipsPerPoint;
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  format.face = std::string(cf.faceName, strnlen(cf.faceName, sizeof cf.faceName));
  // Just the sign of the baseline offset counts: raised text is superscript and lowered text
  // subscript, whatever the distance.
  format.script = cf.offset == 0  ? CCharFormat::kScriptNormal
                  : cf.offset < 0 ? CCharFormat::kScriptSubscript
                                  : CCharFormat::kScriptSuperscript;
  // The control's mask bits and CCharFormat's are separate sets, so they are translated pair by
  // pair and not copied across.
  static constexpr std::pair<uint32_t, uint32_t> kMaskBits[] = {
      {CHARFORMAT::kMaskSize, CCharFormat::kSize},           {CHARFORMAT::kMaskFace, CCharFormat::kFace},
      {CHARFORMAT::kMaskBold, CCharFormat::kBold},           {CHARFORMAT::kMaskItalic, CCharFormat::kItalic},
      {CHARFORMAT::kMaskUnderline, CCharFormat::kUnderline}, {CHARFORMAT::kMaskColor, CCharFormat::kColor},
      {CHARFORMAT::kMaskOffset, CCharFormat::kScript},
  };
  format.mask = 0;
  for (const auto& [control_bit, format_bit] : kMaskBits)
    if (same & control_bit) format.mask |= format_bit;
  return format.mask;
}

// Each attribute is applied on its own and only when its bit is set; a zero mask changes nothing.
void CRichTextEditCtrlPC::mApplyFormat(const CCharFormat& format) {
  if (format.mask & CCharFormat::kFace) rich_text_.SetSelectionFontFace(format.face.c_str());
  if (format.mask & CCharFormat::kSize) rich_text_.SetFontSize(format.size);
  if (format.mask & CCharFormat::kColor) rich_text_.SetFontColor(format.color);
  if (format.mask & CCharFormat::kBold) rich_text_.SetStyleBold(format.bold);
  if (format.mask & CCharFormat::kItalic) rich_text_.SetStyleItalics(format.italic);
  if (format.mask & CCharFormat::kUnderline) rich_text_.SetStyleUnderline(format.underline);
  if (format.mask & CCharFormat::kScript)
    rich_text_.SetScriptStyle(format.script == CCharFormat::kScriptSuperscript ? CRichText::EScriptType::Superscript
                              : format.script == CCharFormat::kScriptSubscript ? CRichText::EScriptType::Subscript
                                                                               : CRichText::EScriptType::Normal);
}

bool CRichTextEditCtrlPC::mGetSelection(long* start, long* end) { return rich_text_.GetSelection(start, end); }
bool CRichTextEditCtrlPC::mSetSelection(long start, long end) { return rich_text_.SetSelection(start, end); }

void CRichTextEditCtrlPC::mSetOrientation(int32_t code) {
  static constexpr uint16_t kAngles[] = {0, 900, 1800, 2700};  // tenths of a degree, by code
  // Code 1 gives 900, a 90-degree turn. Codes outside the table, such as -1 or 4, fall back to 0,
  // so the index stays in range.
  rich_text_.SetAngle(code > 0 && code < int32_t(std::size(kAngles)) ? kAngles[code] : kAngles[0]);
}

void CRichTextEditCtrlPC::mSetAlignment(int32_t code) {
  static constexpr CRichTextStr::EAlignment kAlignments[] = {
      CRichTextStr::EAlignment::Left, CRichTextStr::EAlignment::Centre, CRichTextStr::EAlignment::Right};
  // The size is cast to a signed type so that a negative code compares correctly. Codes other than
  // 1 and 2 give left alignment.
  rich_text_.SetTextAlignment(code > 0 && code < int32_t(std::size(kAlignments)) ? kAlignments[code]
                                                                                 : kAlignments[0]);
}

// ---- the text editors' backing ----

CRichTextPel::CRichTextPel(Gvrwin* window) : window_(window), gc_(checked_gc(window)) {}

RECT richtext_window_rect(const Gvrwin* window) {
  // Just the right and bottom edges are filled in below; the other edges, and the whole rectangle
  // when there is no native window, keep RECT's initial values.
  RECT rect;
  const gfxwin* native = window ? vgc_native_window(window->gc) : nullptr;
  if (native) {
    rect.right = native->width;
    rect.bottom = native->height;
  }
  return rect;
}

CRichTextPelPC::CRichTextPelPC(const std::string& text, Gvrwin* window) : CRichTextPel(window) {
  plat::Window* parent = native_window(gc_);
  if (!parent) return;
  rich_text_.ShowVertScrollBars(true);
  rich_text_.ShowHorzScrollBars(true);
  rich_text_.EnableWordWrap(true);
  if (!rich_text_.EnterEditMode(parent, richtext_window_rect(window))) return;
  // Face and size are set while the control is still empty, so the text inserted next takes them
  // on.
  rich_text_.SetFontFace(CRichTextCharFormat::EFontFaceType::CourierNew);
  rich_text_.SetFontSize(kPoints);
  rich_text_.ReplaceSelection(text.c_str());
}

std::unique_ptr<char[]> CRichTextPelPC::mGetText() const { return text_of(rich_text_); }

void CRichTextPelPC::mSetText(const std::string& text) {
  // Replaces the whole content, so the format is built again and passed with the string instead of
  // relying on what the control had; this also resets the colour to black.
  CRichTextCharFormat format;
  format.SetFontFace(CRichTextCharFormat::EFontFaceType::CourierNew);
  format.SetFontSize(kPoints);
  format.SetFontColor(kBlack);
  rich_text_.SetTextString(CRichTextStr(text, format, 0, CRichTextStr::EAlignment::Left));
}

// A std::string must not be built from a null pointer, so null is turned into an empty text first.
void CRichTextPelPC::mSetText(const char* text) { mSetText(std::string(text ? text : "")); }

void CRichTextPelPC::mTakeFocus() { rich_text_.SetFocus(); }

// The window argument is left unnamed because the editor looks up the element's embedded window
// itself each time it follows, and that window may not exist yet.
std::unique_ptr<RichTextEditor> richtext_text_editor(const std::string& text, pel* element, Gvrwin*) {
  return std::make_unique<RichTextPelEditor>(text, element);
}

void text_editing_install_services() { texteditor_set_factory(&richtext_text_editor); }
