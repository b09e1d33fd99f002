/*
 * Measures and draws single lines of frame text in one shared font, created on first use. Both
 * entry points pass the text through plain(), so a measured width matches the characters drawn.
 * Drawing changes the context's font, colours, alignment and clip, then restores them before
 * returning.
 */
#include "platform/frame_text.h"

#include "platform/font.h"

namespace plat {

namespace {

const Font& frameFont() {
  static Font f(FontSpec{"MS Sans Serif", fontHeightForPoints(8)});
  return f;
}

// The text without its "&" marks, and the index of the underlined character.
std::string plain(const std::string& text, bool mnemonic, int* underlined) {
  *underlined = -1;
  if (!mnemonic) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "&File" becomes "File" with index 0, and "A&&B" becomes "A&B" with none. A lone "&" at the
    // end is kept, and only the first mark sets the index.
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && *underlined < 0) *underlined = int(out.size());
    }
    out += text[i];
  }
  return out;
}

}  // namespace

int frameTextWidth(const std::string& text, bool mnemonic) {
  int u;
  return frameFont().extent(plain(text, mnemonic, &u)).width;
}

void drawFrameText(DeviceContext& dc, const Rect& r, const std::string& text, Color color,
                   bool mnemonic) {
  int u;
  std::string s = plain(text, mnemonic, &u);
  const Font& f = frameFont();
  const Font* oldFont = dc.selectFont(&f);
  Color oldColor = dc.setTextColor(color);
  BackgroundMode oldMode = dc.setBackgroundMode(BackgroundMode::Transparent);
  TextAlign oldAlign = dc.textAlign();
  dc.setTextAlign(TextAlign::Top);
  std::optional<Rect> oldClip = dc.clip();
  // Narrows the caller's clip instead of replacing it.
  Rect clip = oldClip ? oldClip->intersect(r) : r;
  dc.setClip(clip);
  int y = r.top + (r.height() - f.metrics().height) / 2;
  dc.textOut(r.left, y, s);
  if (u >= 0) {
    int x0 = r.left + f.extent(std::string_view(s).substr(0, size_t(u))).width;
    int x1 = x0 + f.advance(uint8_t(s[size_t(u)]));
    dc.fillRect({x0, y + f.metrics().ascent + 1, x1, y + f.metrics().ascent + 2}, Brush::solid(color));
  }
  dc.setClip(oldClip);
  dc.setTextAlign(oldAlign);
  dc.setBackgroundMode(oldMode);
  dc.setTextColor(oldColor);
  dc.selectFont(oldFont);
}

}  // namespace plat
