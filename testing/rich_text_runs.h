// Rich-text strings as the tests of edit mode build and compare them: runs of
// (text, format) appended in order, and a one-line-a-run description that
// says where two strings differ.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"

namespace edittest {

// The defaults let a test name only what differs, as in Style{"Arial", 14}. `face` is a borrowed
// pointer, so its text must outlive the Style.
struct Style {
  const char* face = "Arial";
  uint16_t size = 12;
  bool bold = false, italic = false, underline = false;
  CRichTextCharFormat::EScriptType script = CRichTextCharFormat::EScriptType::Normal;
  uint32_t color = 0;
};

// Sets every field of the Style explicitly, so none of them rests on the default of a new format.
inline CRichTextCharFormat formatOf(const Style& s) {
  CRichTextCharFormat f;
  f.SetFontFaceName(s.face);
  f.SetFontSize(s.size);
  f.SetFontBold(s.bold);
  f.SetFontItalic(s.italic);
  f.SetFontUnderline(s.underline);
  f.SetFontScriptType(s.script);
  f.SetFontColor(s.color);
  return f;
}

// The angle and the alignment belong to the whole string, not to a run. With no runs they are
// still set on the empty string.
inline CRichTextStr stringOf(const std::vector<std::pair<std::string, Style>>& runs, uint16_t angle = 0,
                             CRichTextStr::EAlignment alignment = CRichTextStr::EAlignment::Left) {
  CRichTextStr s;
  for (const auto& [text, style] : runs) s.Append(text, formatOf(style));
  s.SetAngle(angle);
  s.SetTextAlignment(alignment);
  return s;
}

// Compared as text, two descriptions first part at the header or at the run that differs. A bold
// run starts like: 0 "Hi" Arial 12 bold.
inline std::string describe(const CRichTextStr& s) {
  std::string out = "angle " + std::to_string(s.GetAngle()) + " alignment " +
                    std::to_string(int(s.GetTextAlignment())) + "\n";
  for (int i = 0; i < s.GetNumStyleRuns(); ++i) {
    CRichTextStrRun run;
    s.GetStyleRun(run, i);
    // A run of length 2 gets a buffer of 3 bytes, then shrinks to the count GetStyleRunText
    // returns, which keeps unused bytes out of the quotes.
    std::string text(std::size_t(s.GetStyleRunTextLength(i)) + 1, '\0');
    text.resize(std::size_t(s.GetStyleRunText(i, text.data(), int(text.size()))));
    CRichTextCharFormat f = run.GetCharFormat();
    out += std::to_string(run.GetStartIndex()) + " \"" + text + "\" " + f.GetFontFaceName() + " " +
           std::to_string(f.GetFontSize()) + (f.GetFontBold() ? " bold" : "") +
           (f.GetFontItalic() ? " italic" : "") + (f.GetFontUnderline() ? " underline" : "") +
           " script " + std::to_string(int(f.GetFontScriptType())) + " colour " +
           std::to_string(f.GetFontColor()) + "\n";
  }
  return out;
}

}  // namespace edittest
