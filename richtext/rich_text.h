// A rich text that is drawn and measured as a CRichTextStr and
// edited in place in an edit control of its own, a child window laid over a
// rectangle of one of the program's windows.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "richtext/lunevo_api.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"

namespace plat {
class DeviceContext;
class Window;
}  // namespace plat

class CRichEditCtrl;

// A character format as the edit control takes and gives it: sizes and
// offsets in twips, the mask saying which fields count (or, read back,
// which attributes are the same over the whole selection).
struct CHARFORMAT {
  static constexpr uint32_t kMaskBold = 0x1;
  static constexpr uint32_t kMaskItalic = 0x2;
  static constexpr uint32_t kMaskUnderline = 0x4;
  static constexpr uint32_t kMaskCharSet = 0x08000000;
  static constexpr uint32_t kMaskOffset = 0x10000000;
  static constexpr uint32_t kMaskFace = 0x20000000;
  static constexpr uint32_t kMaskColor = 0x40000000;
  static constexpr uint32_t kMaskSize = 0x80000000;
  static constexpr uint32_t kEffectBold = 0x1;
  static constexpr uint32_t kEffectItalic = 0x2;
  static constexpr uint32_t kEffectUnderline = 0x4;
  static constexpr int32_t kTwipsPerPoint = 20;
  static constexpr int kFaceSize = 32;  // 31 characters and a terminator

  uint32_t size = sizeof(CHARFORMAT);
  uint32_t mask = 0;
  uint32_t effects = 0;
  int32_t height = 0;  // twips
  int32_t offset = 0;  // twips above the baseline (negative: below)
  uint32_t color = 0;  // 0x00BBGGRR
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0;
  char faceName[kFaceSize] = {};
};

// The paragraph format the edit control takes: only the alignment counts.
struct PARAFORMAT2 {
  static constexpr uint32_t kMaskAlignment = 0x8;
  static constexpr uint16_t kAlignLeft = 1;
  static constexpr uint16_t kAlignRight = 2;
  static constexpr uint16_t kAlignCentre = 3;

  uint32_t size = sizeof(PARAFORMAT2);
  uint32_t mask = 0;
  uint16_t alignment = kAlignLeft;
};

class LUNEVO_API CRichText {
 public:
  // The edit-mode script codes (the character format's run the other way).
  enum class EScriptType : int32_t { Normal = 0, Superscript = 1, Subscript = 2 };
  // Window style bits of the edit control.
  static constexpr uint32_t kAutoVScroll = 0x40;
  static constexpr uint32_t kAutoHScroll = 0x80;
  static constexpr uint32_t kVScroll = 0x00200000;
  static constexpr uint32_t kHScroll = 0x00100000;
  static constexpr uint32_t kDefaultEditStyle = kAutoVScroll | kAutoHScroll;
  static constexpr uint32_t kEditControlStyle = 0x50800004;  // child, visible, border, multi-line
  static constexpr int kEditControlId = 1012;
  static constexpr int32_t kScriptOffsetTwips = 50;

  CRichText();
  // The source's string and edit style; never its edit control.
  CRichText(const CRichText& other);
  // Leaves edit mode first (reading the control back), then takes the
  // source's string; the edit style stays.
  CRichText& operator=(const CRichText& other);
  virtual ~CRichText();

  CRichTextStr& GetRichTextStr() { return m_richTextStr; }

  // Edit mode: an edit control over rect of parent, loaded with the string.
  // True when a control exists afterwards.
  bool EnterEditMode(plat::Window* parent, const RECT& rect);
  // Reads the control back into the string and destroys it.
  void ExitEditMode();
  bool InEditMode() const { return m_editCtrl != nullptr; }
  // These three take effect at the next EnterEditMode.
  void ShowVertScrollBars(bool show);
  void ShowHorzScrollBars(bool show);
  void EnableWordWrap(bool wrap);

  void SetTextString(const CRichTextStr& str);
  void Clear();
  // Out of edit mode only.
  void Append(const std::string& text, const CRichTextCharFormat& format);
  int GetTextStringLength() const;
  int GetTextString(char* buffer, int size) const;
  bool Empty() const;
  int GetNumStyleRuns() const;
  bool GetStyleRun(CRichTextStrRun& run, int index) const;
  int GetStyleRunTextLength(int index) const;
  int GetStyleRunText(int index, char* buffer, int size) const;
  uint16_t GetAngle() const;
  CRichTextStr::EAlignment GetTextAlignment() const;
  void SetAngle(uint16_t angle);
  void SetTextAlignment(CRichTextStr::EAlignment alignment);

  // Out of edit mode only; the measures also only into a given record.
  void Draw(plat::DeviceContext* dc, const POINT& origin, const RECT& clip) const;
  void Draw(plat::DeviceContext* dc, const POINT& origin) const;
  void Draw(plat::DeviceContext* dc, const RECT& rect) const;
  void GetDrawingDimensions(plat::DeviceContext* dc, SIZE* size) const;
  void GetDrawingVertices(plat::DeviceContext* dc, const POINT& origin, POINT* corners) const;

  // The selection's format and the clipboard: edit mode only.
  void SetStyleBold(bool bold);
  void SetStyleItalics(bool italic);
  void SetStyleUnderline(bool underline);
  void SetStyleNormal();
  void SetScriptStyle(EScriptType type);
  void SetFontColor(uint32_t color);
  void SetFontSize(int points);
  void SetSelectionFontFace(const char* faceName);
  void SetFontFace(CRichTextCharFormat::EFontFaceType type);
  // The mask of the attributes the same over the whole selection.
  uint32_t GetSelectionCharFormat(CHARFORMAT& format) const;
  void ReplaceSelection(const char* text);
  bool GetSelection(long* start, long* end) const;
  // Clamped to 0..length; an end of -1 runs to the end of the text.
  bool SetSelection(long start, long end);
  void OnEditCopy();
  void OnEditCut();
  void OnEditPaste();
  void OnEditUndo();
  void OnEditClear();
  void SetFocus();
  void SetBkgColor(uint32_t color);

 private:
  bool EnterEditMode(plat::Window& parent, const RECT& rect);
  void SetSelectionFontFace(const std::string& faceName);
  void SetSelectionStyle(uint32_t mask, uint32_t effects);
  void SetSelectionStyle(uint32_t mask, uint32_t effects, int32_t offset);

  std::unique_ptr<CRichEditCtrl> m_editCtrl;
  CRichTextStr m_richTextStr;
  uint32_t m_editStyle = kDefaultEditStyle;
};
