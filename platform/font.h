// Fonts: FreeType faces found through fontconfig, at 96 dots per inch.
//
// The faces programs name are mapped to installed ones: Arial and
// MS Sans Serif to Liberation Sans, Times New Roman to Liberation Serif,
// Courier New to Liberation Mono, Symbol to the URW standard symbol font
// (its bytes through the symbol encoding); any other name is fontconfig's
// best match. Texts are cp1252 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace plat {

struct FontSpec {
  std::string face = "Arial";
  // Negative: the em size in pixels (the character height); positive: the
  // cell height (ascent + descent) in pixels; 0: 16 pixels.
  int height = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  // Direction of the baseline, tenths of a degree counter-clockwise.
  int escapement = 0;
};

struct FontMetrics {
  int ascent = 0, descent = 0, height = 0;  // height = ascent + descent
  int internalLeading = 0, externalLeading = 0;
  int averageCharWidth = 0, maxCharWidth = 0;
  // Ascent and descent rounded outwards (both up), as FreeType's scaled size
  // metrics have them: lines laid out by these hold every glyph's extent.
  int outerAscent = 0, outerDescent = 0;
};

class FontData;

// Fonts made on one thread with one face, height, weight and slant share
// what those determine (the installed face loaded at its size, metrics,
// advances and drawn glyphs): making such a font again costs a look-up.
// This many of the most recently made are kept for the next font even
// when no font holds them any more.
constexpr std::size_t kRecentFontFaces = 32;

class Font {
 public:
  // Throws std::runtime_error naming the face when nothing can be loaded.
  explicit Font(const FontSpec& wanted);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontSpec& wanted() const { return spec_; }
  const FontMetrics& metrics() const;
  // The installed face used: family name and file.
  std::string familyName() const;
  std::string fileName() const;
  bool isSymbol() const;
  // Whether the two fonts draw from one loaded face.
  bool sharesFaceWith(const Font& other) const { return data_ == other.data_; }

  // Advance of one cp1252 character in whole pixels (no kerning).
  int advance(uint8_t ch) const;
  // Width (sum of advances) and height (the cell height) of a text.
  Size extent(std::string_view text) const;
  // How many leading characters fit in maxWidth; `extents` (when given)
  // receives the cumulative width after each character of the text.
  int fit(std::string_view text, int maxWidth, std::vector<int>* extents = nullptr) const;

  // The glyph coverage of a character, 0..255 a pixel (mono: 0 or 255).
  struct Glyph {
    int left = 0, top = 0, width = 0, height = 0;  // top: rows above the baseline
    std::vector<uint8_t> coverage;
  };
  const Glyph& glyph(uint8_t ch, bool mono) const;
  // A glyph drawn with the baseline turned by `degrees` counter-clockwise.
  Glyph rotatedGlyph(uint8_t ch, bool mono, double degrees, double originX, double originY) const;

 private:
  FontSpec spec_;
  std::shared_ptr<FontData> data_;
};

// The unicode character of a cp1252 byte.
uint32_t cp1252ToUnicode(uint8_t ch);
// The unicode character of a byte of the symbol encoding.
uint32_t symbolToUnicode(uint8_t ch);

// A scalable family installed for fontconfig: its name, whether its
// characters all advance alike (fontconfig's mono, dual or charcell
// spacing), and the generic family fontconfig's configuration files put it
// in (its aliases for serif, sans-serif and monospace; a configuration
// without those rules, such as a pinned one, leaves fixed-pitch families
// mono, families named serif or roman serif and the others sans).
struct FontFamily {
  enum class Kind { Sans, Serif, Mono };
  std::string name;
  bool fixedPitch = false;
  Kind kind = Kind::Sans;
};
// The scalable families of the current configuration, each once, in
// fontconfig's order. Empty when fontconfig cannot load its configuration.
std::vector<FontFamily> listFontFamilies();

// The face names the layer maps to installed families (see the top of this
// file), as programs spell them; compared without regard to case.
struct MappedFace {
  const char* name;
  const char* family;
  bool symbol;  // drawn through the symbol encoding
};
const std::vector<MappedFace>& mappedFaces();

// Pixel height of a point size at 96 dots per inch, as a negative (em) height.
int fontHeightForPoints(int points);

// Makes the layer use only the fonts of these directories (default: the
// Liberation, URW base 35 and DejaVu directories), through a fontconfig file
// of its own in a temporary directory; FONTCONFIG_FILE names it for child
// processes. Call before the first font is made, or fonts made before keep
// their faces (fonts made afterwards load theirs anew).
void pinFontConfiguration(const std::vector<std::string>& dirs = {});
// The font a context without one draws with (Liberation Sans, 13 pixels).
const Font& defaultFont();
// Gives fontconfig back what the layer took (its configuration, and the
// library's own state): the last thing a process does that made fonts,
// once every font is gone. Fonts made afterwards start the library again.
void releaseFontConfiguration();

}  // namespace plat
