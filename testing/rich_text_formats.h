// Character formats of rich text built in one call, for the tests and
// benchmarks of the rich-text library.
#pragma once
#include <cstdint>

#include "richtext/rich_text_char_format.h"

namespace gvtest {

inline CRichTextCharFormat richTextFormat(
    const char* face, uint16_t points, bool bold = false, bool italic = false,
    CRichTextCharFormat::EScriptType script = CRichTextCharFormat::EScriptType::Normal,
    uint32_t color = CRichTextCharFormat::kDefaultColor) {
  CRichTextCharFormat f;
  f.SetFontFaceName(face);
  f.SetFontSize(points);
  f.SetFontBold(bold);
  f.SetFontItalic(italic);
  f.SetFontScriptType(script);
  f.SetFontColor(color);
  return f;
}

}  // namespace gvtest
