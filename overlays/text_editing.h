// Rich-text editing in the program's windows: a character format with an
// attribute mask, and the rich-edit backing of the panels' multi-line text
// editors (plain text in a rich-edit control laid over the element's
// window).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "overlays/text_overlay_settings.h"
#include "richtext/rich_text.h"

class COverlay;
class CTextOverlay;
class Gvrwin;
class RichTextEditor;
struct PanelEvent;
struct pel;
struct vgc;

// A character format as the editors, the text properties and the text
// defaults exchange it. The mask says which fields count; read from a
// selection, a bit is set only when its attribute is the same over all of
// it.
class CCharFormat {
 public:
  // The mask bits are the text defaults' own.
  static constexpr uint32_t kFace = TEXT_FORMAT_FACE;
  static constexpr uint32_t kSize = TEXT_FORMAT_SIZE;
  static constexpr uint32_t kBold = TEXT_FORMAT_BOLD;
  static constexpr uint32_t kItalic = TEXT_FORMAT_ITALIC;
  static constexpr uint32_t kUnderline = TEXT_FORMAT_UNDERLINE;
  static constexpr uint32_t kColor = TEXT_FORMAT_COLOR;
  static constexpr uint32_t kScript = TEXT_FORMAT_SCRIPT;
  // Script codes: those of CRichText::EScriptType.
  static constexpr int32_t kScriptNormal = 0;
  static constexpr int32_t kScriptSuperscript = 1;
  static constexpr int32_t kScriptSubscript = 2;

  virtual ~CCharFormat() = default;

  uint32_t mask = 0;
  std::string face;
  uint32_t color = 0;  // 0x00BBGGRR
  int32_t size = 0;    // whole points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int32_t script = kScriptNormal;
};

// The editor of a text's properties: formatting of the selection, the
// clipboard, insertion of characters and symbols, the selection, the
// orientation and alignment. Each of the eight format changes is handed to
// mApplyFormat as a format of one attribute group, so an editor need only
// apply formats to support all of them.
class CRichTextEditCtrl {
 public:
  // The window layer's cursor while no control shows its own.
  static constexpr int kCursor = 2;

  // Throws CTLException "HA" for a null window or one without a vgc.
  explicit CRichTextEditCtrl(Gvrwin* window);
  virtual ~CRichTextEditCtrl() = 0;
  CRichTextEditCtrl(const CRichTextEditCtrl&) = delete;
  CRichTextEditCtrl& operator=(const CRichTextEditCtrl&) = delete;

  // Bold, italic, underline off and the normal script.
  virtual void mSetStyleNormal();
  virtual void mSetBold(bool bold);
  virtual void mSetItalic(bool italic);
  virtual void mSetUnderline(bool underline);
  // 1 superscript, 2 subscript, anything else normal.
  virtual void mSetScript(int32_t code);
  virtual void mSetFace(const std::string& face);
  virtual void mSetColor(uint32_t color);
  virtual void mSetSize(int32_t points);
  // Makes the element's window the active one.
  virtual void mTakeFocus();
  // The cursor the window layer shows over the element's window (-1: none
  // of its own).
  virtual int mGetCursor();
  virtual void mSetBackgroundColor(uint32_t color) = 0;
  virtual void mOnDraw() {}
  virtual void mCopy() {}
  virtual void mCut() {}
  virtual void mPaste() {}
  virtual void mClear() {}
  // The element window's key, button and window events; a control that
  // reads its input itself ignores them.
  virtual void mOnKeyEvent(PanelEvent*) {}
  virtual void mOnButtonEvent(PanelEvent*) {}
  virtual void mOnWindowEvent(PanelEvent*) {}
  virtual void mInsertChar(char ch) = 0;
  // The character in the "Symbol" face; what is typed next has the format
  // the selection had.
  virtual void mInsertSymbol(char ch) = 0;
  // Ends editing and gives the overlay the edited text; nothing for an
  // overlay that holds no rich text.
  virtual void mEndEdit(COverlay* overlay) = 0;
  // The selection's format; the mask is also returned.
  virtual uint32_t mGetSelectionFormat(CCharFormat& format) = 0;
  // The attributes in the format's mask, over the selection (or for what is
  // typed next at the caret).
  virtual void mApplyFormat(const CCharFormat& format) = 0;
  virtual bool mGetSelection(long* start, long* end) = 0;
  virtual bool mSetSelection(long start, long end) = 0;
  // Orientation codes 0 horizontal, 1 a quarter turn counter-clockwise, 2
  // a half turn, 3 a quarter turn clockwise; alignment 0 left, 1 centre, 2
  // right.
  virtual void mSetOrientation(int32_t) {}
  virtual void mSetAlignment(int32_t) {}

  // Stores the format at the selection's first character (or the caret's
  // place) and the overlay's alignment, orientation and background as the
  // defaults of the overlay's kind, keeping the file's other values; the
  // selection is left on that one character. False for a null overlay or
  // when the defaults cannot be written.
  bool mSaveDefaults(const CTextOverlay* overlay);

  Gvrwin* mWindow() const { return window_; }

 protected:
  Gvrwin* window_;  // the element's window, not owned
  vgc* gc_;         // its graphics context, not owned
};

// The editor as a rich-edit control over the element's window, loaded with
// a copy of a rich text. Without a native window it makes no control and
// every operation does nothing.
class CRichTextEditCtrlPC : public CRichTextEditCtrl {
 public:
  // What the window layer shows over the control: nothing of its own.
  static constexpr int kControlCursor = -1;
  // The face symbols are inserted in.
  static constexpr CRichTextCharFormat::EFontFaceType kSymbolFace = CRichTextCharFormat::EFontFaceType::Symbol;

  // An editor over a copy of the text, in a control over the whole window.
  CRichTextEditCtrlPC(const CRichText& text, Gvrwin* window);
  // An editor over a copy of a text overlay's text; for any other overlay
  // an empty one out of edit mode.
  CRichTextEditCtrlPC(COverlay* overlay, Gvrwin* window);
  ~CRichTextEditCtrlPC() override = default;

  void mSetStyleNormal() override;
  void mSetBold(bool bold) override;
  void mSetItalic(bool italic) override;
  void mSetUnderline(bool underline) override;
  void mSetFace(const std::string& face) override;
  void mSetColor(uint32_t color) override;
  void mSetSize(int32_t points) override;
  void mTakeFocus() override;
  int mGetCursor() override { return kControlCursor; }
  void mSetBackgroundColor(uint32_t color) override;
  void mCopy() override;
  void mCut() override;
  void mPaste() override;
  void mClear() override;
  void mInsertChar(char ch) override;
  void mInsertSymbol(char ch) override;
  void mEndEdit(COverlay* overlay) override;
  uint32_t mGetSelectionFormat(CCharFormat& format) override;
  void mApplyFormat(const CCharFormat& format) override;
  bool mGetSelection(long* start, long* end) override;
  bool mSetSelection(long start, long end) override;
  void mSetOrientation(int32_t code) override;
  void mSetAlignment(int32_t code) override;

  // The character format of a kind's defaults for the selection (or what
  // is typed next): only the attributes in the saved mask change.
  bool mApplyDefaults(int32_t kind);

  const CRichText& mRichText() const { return rich_text_; }

 protected:
  // Without a text: an empty editor out of edit mode.
  explicit CRichTextEditCtrlPC(Gvrwin* window);
  // Loads the text and lays the control over the window when it has a
  // native window.
  void mEdit(const CRichText& text);

  CRichText rich_text_;
};

// The properties editor of a text overlay over the element's window.
std::unique_ptr<CRichTextEditCtrlPC> createRichTextEditCtrl(COverlay* overlay, Gvrwin* window);

// The rich-edit backing of a text editor element: plain text in a rich-edit
// control over the element's window, moved in and out as plain text.
class CRichTextPel {
 public:
  // Throws CTLException "HA" for a null window or one without a vgc.
  explicit CRichTextPel(Gvrwin* window);
  virtual ~CRichTextPel() = default;
  CRichTextPel(const CRichTextPel&) = delete;
  CRichTextPel& operator=(const CRichTextPel&) = delete;

  // The whole plain text, NUL-terminated.
  virtual std::unique_ptr<char[]> mGetText() const = 0;
  virtual void mSetText(const std::string& text) = 0;
  // A null text empties the editor.
  virtual void mSetText(const char* text) = 0;
  virtual void mTakeFocus() = 0;

  Gvrwin* mWindow() const { return window_; }

 protected:
  Gvrwin* window_;  // the element's window, not owned
  vgc* gc_;         // its graphics context, not owned
};

class CRichTextPelPC final : public CRichTextPel {
 public:
  // The text editors' face and size.
  static constexpr const char* kFace = "Courier New";
  static constexpr int kPoints = 8;

  // With a native window: both scroll bars, word wrap, and the text in
  // 8-point "Courier New" in a control over the whole window. Without one
  // the backing stays out of edit mode.
  CRichTextPelPC(const std::string& text, Gvrwin* window);
  ~CRichTextPelPC() override = default;

  std::unique_ptr<char[]> mGetText() const override;
  void mSetText(const std::string& text) override;
  void mSetText(const char* text) override;
  void mTakeFocus() override;

  const CRichText& mRichText() const { return rich_text_; }

 private:
  CRichText rich_text_;
};

// The rectangle of a window's client area (y down, from 0, 0).
RECT richtext_window_rect(const Gvrwin* window);

// The panels' text editors as rich-edit controls: the factory the start-up
// hands to texteditor_set_factory. The control is made once the element's
// window is there and follows it; Tab and Escape pass on to the panel.
std::unique_ptr<RichTextEditor> richtext_text_editor(const std::string& text, pel* element, Gvrwin* child);
void text_editing_install_services();
