// Rich-text strings: a plain text, the style runs that say where each
// character format begins, a text angle and a line alignment; drawn and
// measured at the angle on any device context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "richtext/lunevo_api.h"
#include "richtext/rich_text_char_format.h"

namespace plat {
class DeviceContext;
}  // namespace plat

class CRichEditCtrl;

// One style run: the format of the text from its start index on.
class LUNEVO_API CRichTextStrRun {
 public:
  CRichTextStrRun();
  CRichTextStrRun(const CRichTextStrRun& other);
  CRichTextStrRun& operator=(const CRichTextStrRun& other);
  virtual ~CRichTextStrRun();

  uint16_t GetStartIndex() const { return m_startIndex; }
  void SetStartIndex(uint16_t index) { m_startIndex = index; }
  CRichTextCharFormat GetCharFormat() const;
  void SetCharFormat(const CRichTextCharFormat& format);
  // (ascent, descent) of the run's format on the context.
  std::pair<int, int> GetRunHeight(const plat::DeviceContext* dc) const;

  bool operator==(const CRichTextStrRun& other) const;
  bool operator!=(const CRichTextStrRun& other) const;
  bool operator<(const CRichTextStrRun& other) const;

 private:
  // The string reads its runs' formats in place.
  friend class CRichTextStr;

  uint16_t m_startIndex = 0;
  CRichTextCharFormat m_charFormat;
};

class LUNEVO_API CRichTextStr {
 public:
  enum class EAlignment : int32_t { Left = 0, Centre = 1, Right = 2 };
  // Run starts are 16-bit: no text grows past this many characters.
  static constexpr std::size_t kMaxTextLength = 65535;
  static constexpr uint16_t kFullTurn = 3600;  // tenths of a degree

  CRichTextStr();
  // One run (start 0, the format), even for an empty text; the angle is kept
  // as given. Texts end at their first NUL and are cut to kMaxTextLength.
  CRichTextStr(const std::string& text, const CRichTextCharFormat& format, uint16_t angle = 0,
               EAlignment alignment = EAlignment::Left);
  CRichTextStr(const CRichTextStr& other);
  // The text and formats of an edit control, character by character.
  CRichTextStr(CRichEditCtrl& ctrl, uint16_t angle, EAlignment alignment);
  CRichTextStr& operator=(const CRichTextStr& other);
  virtual ~CRichTextStr();

  bool operator==(const CRichTextStr& other) const;
  bool operator!=(const CRichTextStr& other) const;

  // Appending: the other string's runs follow this one's, the first of them
  // merged into this string's last run when their formats are equal. An
  // append that would take the text past kMaxTextLength changes nothing.
  CRichTextStr& Append(const CRichTextStr& other);
  CRichTextStr& Append(const std::string& text, const CRichTextCharFormat& format);
  CRichTextStr& Append(char ch, const CRichTextCharFormat& format);
  // In the format of the last run (a default run first when there is none).
  CRichTextStr& Append(const std::string& text);
  CRichTextStr& Append(char ch);

  bool Empty() const { return m_text.empty(); }
  int GetTextStringLength() const { return static_cast<int>(m_text.size()); }
  int GetNumStyleRuns() const { return static_cast<int>(m_runs.size()); }
  // False (and run untouched) for an index out of range.
  bool GetStyleRun(CRichTextStrRun& run, int index) const;
  int GetStyleRunTextLength(int index) const;
  // Copy at most size characters into buffer, the last place a NUL when the
  // text fills it; the length of the buffer's string. A null buffer or a
  // size below 1 writes nothing and gives 0.
  int GetStyleRunText(int index, char* buffer, int size) const;
  int GetTextString(char* buffer, int size) const;

  uint16_t GetAngle() const { return m_angle; }
  void SetAngle(uint16_t angle);  // modulo kFullTurn
  EAlignment GetTextAlignment() const { return m_alignment; }
  void SetTextAlignment(EAlignment alignment) { m_alignment = alignment; }
  // Text and runs go; angle and alignment stay.
  void Clear();

  // Loads text and runs into an edit control.
  void UpdateEditCtrl(CRichEditCtrl& ctrl) const;

  // Drawing: origin is the top-left corner of the unturned text box; a
  // non-empty clip rectangle clips every segment.
  void Draw(plat::DeviceContext* dc, const POINT& origin, const RECT& clip) const;
  void Draw(plat::DeviceContext* dc, const POINT& origin) const;
  void Draw(plat::DeviceContext* dc, const RECT& rect) const;
  // The unturned box, margins included; a null context measures at 96 dpi.
  SIZE GetDrawingDimensions(plat::DeviceContext* dc) const;
  // Top-left, top-right, bottom-right, bottom-left of the turned box.
  void GetDrawingVertices(plat::DeviceContext* dc, const POINT& origin, POINT corners[4]) const;

 private:
  std::string GetStyleRunText(int index) const;
  // The pass behind drawing and measuring.
  SIZE Draw(plat::DeviceContext* dc, const POINT& origin, const RECT& clip, bool measureOnly,
            std::vector<int>* lineWidths) const;
  // (ascent, descent) of the line holding the character at index.
  std::pair<int, int> GetLineHeight(int index, const plat::DeviceContext* dc) const;

  std::string m_text;
  std::vector<CRichTextStrRun> m_runs;
  uint16_t m_angle = 0;
  EAlignment m_alignment = EAlignment::Left;
};
