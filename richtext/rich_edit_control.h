// The library's own rich-edit control: a child window that holds up to
// 65,535 characters, each with a character format, in paragraphs with an
// alignment each, and lets the user type, select, format through the
// program, cut, copy, paste and undo the last edit. A line break is one
// '\n' character, so positions in the control are indexes into the text.
//
// Formats come and go as CHARFORMAT records (twips, a mask of the fields
// that count) and PARAFORMAT2 records (the alignment), as the rich-text
// object exchanges them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "richtext/rich_text.h"

namespace plat {
class Window;
}  // namespace plat

class CRichEditCtrl {
 public:
  // The most characters the control holds: run starts are 16-bit.
  static constexpr std::size_t kMaxTextLength = CRichTextStr::kMaxTextLength;
  // Window style bits the control understands (the rest are ignored).
  static constexpr uint32_t kStyleMultiLine = 0x4;
  static constexpr uint32_t kStyleAutoVScroll = CRichText::kAutoVScroll;
  static constexpr uint32_t kStyleAutoHScroll = CRichText::kAutoHScroll;
  static constexpr uint32_t kStyleHScroll = CRichText::kHScroll;
  static constexpr uint32_t kStyleVScroll = CRichText::kVScroll;
  static constexpr uint32_t kStyleBorder = 0x00800000;
  static constexpr uint32_t kStyleVisible = 0x10000000;
  static constexpr uint32_t kStyleChild = 0x40000000;
  // What every format reads back: the attributes a CHARFORMAT carries.
  static constexpr uint32_t kAllAttributes = CHARFORMAT::kMaskBold | CHARFORMAT::kMaskItalic |
                                             CHARFORMAT::kMaskUnderline | CHARFORMAT::kMaskCharSet |
                                             CHARFORMAT::kMaskOffset | CHARFORMAT::kMaskFace |
                                             CHARFORMAT::kMaskColor | CHARFORMAT::kMaskSize;

  // A control over rect (the parent's client coordinates) with the window
  // style bits above; null when the window cannot be made.
  static std::unique_ptr<CRichEditCtrl> Create(plat::Window* parent, const plat::Rect& rect,
                                               uint32_t style, int id);
  // Destroys the window unless it went with its parent already.
  ~CRichEditCtrl();
  CRichEditCtrl(const CRichEditCtrl&) = delete;
  CRichEditCtrl& operator=(const CRichEditCtrl&) = delete;

  // Null once the window has gone (destroyed with its parent).
  plat::Window* GetWindow() const;
  int GetDlgCtrlId() const;  // the id it was made with

  // The whole text, its length, and the selected characters.
  const std::string& GetWindowText() const;
  long GetTextLength() const;
  std::string GetSelText() const;

  // The selection: start and end clamped to 0..length (an end of -1 is the
  // end of the text), the caret at end. GetSel gives start <= end.
  void SetSel(long start, long end);
  void GetSel(long& start, long& end) const;
  // Puts text in place of the selection, in the format the selection (or
  // the caret) has, and leaves the caret after it; cut to what fits in
  // kMaxTextLength. With canUndo the replacement is the edit undo takes
  // back; without, nothing can be undone afterwards.
  void ReplaceSel(std::string_view text, bool canUndo);

  // Character formats. The selection's: the fields of format.mask are set
  // over the selection (an edit undo takes back), or for what is typed next
  // when it is empty. The default: the format of text typed into an empty
  // control. GetSelectionCharFormat fills the record with the format of the
  // selection's first character (of the caret's place when empty) and
  // returns the mask of the attributes that are the same over all of it.
  void SetSelectionCharFormat(const CHARFORMAT& format);
  void SetDefaultCharFormat(const CHARFORMAT& format);
  uint32_t GetSelectionCharFormat(CHARFORMAT& format) const;
  // The alignment of every paragraph the selection touches.
  void SetParaFormat(const PARAFORMAT2& format);

  // The clipboard holds plain cp1252 text with '\n' line breaks; pasted
  // "\r\n" and lone '\r' come in as one line break each, NULs not at all.
  void Copy();
  void Cut();
  void Paste();
  // Takes back the last edit; undoing again puts it back.
  bool CanUndo() const;
  void Undo();
  void EmptyUndoBuffer();

  void SetBackgroundColor(uint32_t color);  // 0x00BBGGRR
  void SetFocus();

  // Redraw off and on: while frozen nothing is painted nor scrolled to the
  // caret; the last thaw repaints the whole control and shows the caret.
  void FreezeRedraw();
  void ThawRedraw();
  bool Frozen() const;

  // The window procedure's work.
  struct State;

 private:
  explicit CRichEditCtrl(std::unique_ptr<State> state);

  std::unique_ptr<State> m_state;
};

// Redraw off for a scope.
class RedrawFreeze {
 public:
  explicit RedrawFreeze(CRichEditCtrl& ctrl) : m_ctrl(ctrl) { m_ctrl.FreezeRedraw(); }
  ~RedrawFreeze() { m_ctrl.ThawRedraw(); }
  RedrawFreeze(const RedrawFreeze&) = delete;
  RedrawFreeze& operator=(const RedrawFreeze&) = delete;

 private:
  CRichEditCtrl& m_ctrl;
};
