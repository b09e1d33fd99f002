/*
 * Turns a requested face name, height and style into a loaded FreeType face, and measures and
 * renders single-byte text with it. The name goes through the mapping table, fontconfig picks a
 * file, and loadFace reads the metrics and advances that the measuring methods later use without
 * touching FreeType. Fonts with equal keys share one FontData, held by them and by a short list of
 * recent faces. Pinning or releasing the configuration empties that list, while living fonts keep
 * the face they have.
 */
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/session_end.h"
#include "platform/text_encoding.h"

namespace plat {

namespace {

// Made on first use and kept until the process ends. If initialisation throws, the static stays
// unset and the next call tries again.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw std::runtime_error("FreeType could not be initialised");
    return l;
  }();
  return lib;
}

// The folder of the pinned configuration, and one given up for a folder
// in another temporary directory (removed once nothing refers to it).
struct PinnedFolder {
  std::string base, dir, previous;
};

// What determines a font's face: the installed family its name maps to
// (and whether the name is drawn through the symbol encoding), its height,
// weight and slant, and the thread that made it (FreeType faces are not
// for two threads).
struct FaceKey {
  std::string family;
  bool symbol = false;
  int height = 0;
  bool bold = false;
  bool italic = false;
  std::thread::id thread;
  bool operator==(const FaceKey&) const = default;
};

struct RecentFace {
  FaceKey key;
  std::shared_ptr<FontData> data;
};

// The module's state: the configuration fonts are matched in, and the faces
// of the fonts made most recently, the latest first (at most
// kRecentFontFaces).
struct FontModule {
  PinnedFolder pinned;
  FcConfig* config = nullptr;
  // Held for each read or change of the recent list, but not while a face is loaded or freed.
  std::mutex recentLock;
  std::vector<RecentFace> recent;
};

FontModule& fontModule() {
  static FontModule m;
  return m;
}

// Lets go of the recent faces (fonts still alive keep theirs): a face matched
// in one configuration is not the next one's.
void forgetRecentFaces() {
  FontModule& m = fontModule();
  std::vector<RecentFace> gone;
  {
    // The faces are only swapped out under the lock; those no font still holds are freed when gone
    // is destroyed, after the lock is released.
    std::lock_guard<std::mutex> hold(m.recentLock);
    gone.swap(m.recent);
  }
}

// Loads fontconfig's default configuration on first use, unless pinFontConfiguration has already
// put one in place.
FcConfig* config() {
  FcConfig*& c = fontModule().config;
  if (!c) {
    c = FcConfigCreate();
    if (!c || !FcConfigParseAndLoad(c, nullptr, FcTrue) || !FcConfigBuildFonts(c))
      throw std::runtime_error("fontconfig could not load its configuration");
  }
  return c;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The installed family a program's face name stands for.
std::string mappedFamily(const std::string& face, bool* symbol) {
  // Names are compared without regard to case. A name not in the table is returned as given, and
  // fontconfig then looks for the nearest installed family.
  std::string f = lower(face);
  *symbol = false;
  for (const MappedFace& m : mappedFaces()) {
    if (f == lower(m.name)) {
      *symbol = m.symbol;
      return m.family;
    }
  }
  return face;
}

// Quotes are left alone because the result is used only as element text, not inside attributes.
std::string xmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '&') o += "&amp;";
    else if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else o += c;
  }
  return o;
}

}  // namespace

// A face loaded at a font's size, and what a font reads from it once.
class FontData {
 public:
  // Owned by this object and freed in the destructor; copying is deleted so that it is freed once.
  // It is still null when loading failed before the file was opened.
  FT_Face face = nullptr;
  std::string file;
  std::string family;
  FontMetrics metrics;
  bool symbol = false;
  int symbolCodes = 0;  // 1: the font's own symbol codes, 2: the same at 0xF000
  int advances[256] = {};
  // Rendered glyphs by mode (0 for grey, 1 for mono) and byte, each filled when Font::glyph first
  // asks for it.
  std::unique_ptr<Font::Glyph> glyphs[2][256];

  FontData() = default;
  FontData(const FontData&) = delete;
  FontData& operator=(const FontData&) = delete;
  ~FontData() {
    if (face) FT_Done_Face(face);
  }
  uint32_t codepoint(uint8_t ch) const;
};

const std::vector<MappedFace>& mappedFaces() {
  static const std::vector<MappedFace> faces = {
      {"Arial", "Liberation Sans", false},       {"MS Sans Serif", "Liberation Sans", false},
      {"Helvetica", "Liberation Sans", false},   {"Times New Roman", "Liberation Serif", false},
      {"Times", "Liberation Serif", false},      {"Courier New", "Liberation Mono", false},
      {"Courier", "Liberation Mono", false},     {"Symbol", "Standard Symbols PS", true}};
  return faces;
}

uint32_t cp1252ToUnicode(uint8_t ch) { return cp1252_code_point(ch); }

uint32_t symbolToUnicode(uint8_t ch) {
  static const uint16_t upper[26] = {0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
                                     0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D,
                                     0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5,
                                     0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396};
  static const uint16_t lowerCase[26] = {0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
                                         0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD,
                                         0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5,
                                         0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6};
  // 0xA0 to 0xFF of the symbol encoding (0 where it has no character).
  static const uint16_t high[96] = {
      0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660,
      0x2194, 0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D,
      0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135,
      0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
      0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A,
      0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329,
      0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7,
      0x23A8, 0x23A9, 0x23AA, 0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
      0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0};
  // The tables follow the order of the Latin letters, not the Greek alphabet: 'C' has index 2 and
  // gives 0x03A7. Bytes that no table or case covers keep their own value, so '1' stays 0x31.
  if (ch >= 'A' && ch <= 'Z') return upper[ch - 'A'];
  if (ch >= 'a' && ch <= 'z') return lowerCase[ch - 'a'];
  if (ch >= 0xA0) return high[ch - 0xA0];
  switch (ch) {
    case 0x22: return 0x2200;
    case 0x24: return 0x2203;
    case 0x27: return 0x220B;
    case 0x2A: return 0x2217;
    case 0x2D: return 0x2212;
    case 0x40: return 0x2245;
    case 0x5C: return 0x2234;
    case 0x5E: return 0x22A5;
    case 0x60: return 0x203E;
    case 0x7E: return 0x223C;
    default: return ch;
  }
}

namespace {

// The generic family fontconfig's configuration gives a family: the first of
// its aliases serif, sans-serif and monospace after the family itself. A
// configuration without those rules (a pinned one) says nothing: then a
// fixed-pitch family is mono, one named serif or roman serif, any other sans.
FontFamily::Kind genericKind(FcConfig* c, const FcChar8* family, bool fixedPitch) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, family);
  FcConfigSubstitute(c, pat, FcMatchPattern);
  std::optional<FontFamily::Kind> kind;
  FcChar8* name = nullptr;
  // Index 0 is the family itself, so the search starts at 1, and the first generic name found
  // decides: serif followed by sans-serif gives Serif.
  for (int i = 1; !kind && FcPatternGetString(pat, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    std::string n = lower(reinterpret_cast<const char*>(name));
    if (n == "monospace") kind = FontFamily::Kind::Mono;
    else if (n == "serif") kind = FontFamily::Kind::Serif;
    else if (n == "sans-serif") kind = FontFamily::Kind::Sans;
  }
  FcPatternDestroy(pat);
  if (kind) return *kind;
  std::string n = lower(reinterpret_cast<const char*>(family));
  if (fixedPitch) return FontFamily::Kind::Mono;
  // Tested first because a name with "sans serif" in it also contains "serif" and would otherwise
  // be taken for a serif family.
  bool sans = n.find("sans") != std::string::npos;
  if (!sans && (n.find("serif") != std::string::npos || n.find("roman") != std::string::npos))
    return FontFamily::Kind::Serif;
  return FontFamily::Kind::Sans;
}

}  // namespace

// Lists the scalable families once each, in the order fontconfig first reports them. If the
// configuration cannot be loaded the list is empty and no exception leaves.
std::vector<FontFamily> listFontFamilies() {
  std::vector<FontFamily> families;
  FcConfig* c = nullptr;
  try {
    c = config();
  } catch (const std::runtime_error&) {
    return families;
  }
  FcPattern* pat = FcPatternCreate();
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
  FcFontSet* fonts = FcFontList(c, pat, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pat);
  if (!fonts) return families;
  std::map<std::string, std::size_t> seen;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    std::string name = reinterpret_cast<const char*>(family);
    // Stays proportional when the pattern states no spacing, since the lookup then leaves the
    // variable unchanged.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(fonts->fonts[i], FC_SPACING, 0, &spacing);
    bool fixed = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
    // Maps a name to its place in families. For a family with a fixed, a proportional and another
    // fixed style, the first sets the flag, the second clears it and the third leaves it cleared.
    auto [at, added] = seen.emplace(name, families.size());
    if (added) families.push_back({name, fixed, FontFamily::Kind::Sans});
    // A family is fixed-pitch only when every style of it is.
    else if (!fixed) families[at->second].fixedPitch = false;
  }
  FcFontSetDestroy(fonts);
  // Done after the loop because genericKind needs the final fixedPitch, which any later style may
  // have cleared.
  for (FontFamily& f : families)
    f.kind = genericKind(c, reinterpret_cast<const FcChar8*>(f.name.c_str()), f.fixedPitch);
  return families;
}

// Converts at 96 pixels to the inch, where a point is 1/72 inch: 10 points give 13.33, so -13. The
// minus sign makes loadFace take the number as the em size and not as the height of the whole
// cell.
int fontHeightForPoints(int points) { return -int(std::lround(points * 96.0 / 72.0)); }

void pinFontConfiguration(const std::vector<std::string>& dirsIn) {
  std::vector<std::string> dirs = dirsIn;
  if (dirs.empty())
    dirs = {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/opentype/urw-base35",
            "/usr/share/fonts/truetype/dejavu"};
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string base = tmp && *tmp ? tmp : "/tmp";
  forgetRecentFaces();
  // One folder a process, removed when it ends: every test process pins.
  FontModule& module = fontModule();
  PinnedFolder& pinned = module.pinned;
  // A later call with the same temporary directory reuses the folder and rewrites fonts.conf in
  // it. When the directory has changed, a new folder is made and the old one waits in previous,
  // because the configuration still in use refers to it.
  if (pinned.dir.empty() || pinned.base != base) {
    std::string templ = base + "/gelvara-fonts-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a zero byte.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
      throw std::runtime_error("cannot make a directory for the font configuration at " + templ);
    pinned.previous = pinned.dir;
    pinned.dir = buf.data();
    pinned.base = base;
    removeAtEnd(pinned.dir, true);
  }
  std::string dir = pinned.dir;
  std::string file = dir + "/fonts.conf";
  {
    // The enclosing block closes the stream, which writes out its buffer, before fontconfig reads
    // the file below.
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const std::string& d : dirs) out << "  <dir>" << xmlEscape(d) << "</dir>\n";
    out << "  <cachedir>" << xmlEscape(dir) << "/cache</cachedir>\n</fontconfig>\n";
    if (!out) throw std::runtime_error("cannot write the font configuration " + file);
  }
  // Makes the pinned file the default as well, so config() loads it again if it is called after
  // releaseFontConfiguration.
  setenv("FONTCONFIG_FILE", file.c_str(), 1);
  FcConfig* c = FcConfigCreate();
  if (!c || !FcConfigParseAndLoad(c, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      !FcConfigBuildFonts(c))
    throw std::runtime_error("fontconfig refused the font configuration " + file);
  FcConfigSetCurrent(c);
  // The old configuration is let go only once the new one has loaded and become current, so an
  // exception above leaves module.config as it was.
  if (module.config) FcConfigDestroy(module.config);
  module.config = c;
  // Nothing refers to the old folder any more, so it can go now. A failure to delete it is
  // ignored, as the new configuration does not depend on it.
  if (!pinned.previous.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(pinned.previous, ignored);
    keepAtEnd(pinned.previous);
    pinned.previous.clear();
  }
}

// Drops the recent faces and the configuration, then shuts fontconfig down. Living fonts go on
// working, since their FontData holds a FreeType face and copied strings, nothing of fontconfig's.
// The next call of config() loads a configuration afresh.
void releaseFontConfiguration() {
  forgetRecentFaces();
  FcConfig*& c = fontModule().config;
  if (c) {
    FcConfigDestroy(c);
    c = nullptr;
  }
  FcFini();
}

namespace {

// Matches and loads the face of a font and reads its metrics and advances.
std::shared_ptr<FontData> loadFace(const FontSpec& wanted, const std::string& family, bool symbol) {
  auto data = std::make_shared<FontData>();
  data->symbol = symbol;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, wanted.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, wanted.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the match: the first applies the configuration's rules,
  // the second fills in the properties still unset. The match is the nearest font, so a family
  // that is not installed normally gives another one, which familyName() then reports.
  FcConfigSubstitute(config(), pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(config(), pat, &result);
  FcPatternDestroy(pat);
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  int index = 0;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    if (match) FcPatternDestroy(match);
    throw std::runtime_error("no installed font for the face \"" + wanted.face + "\"");
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
    data->family = reinterpret_cast<const char*>(fam);
  // Both strings belong to the match and are copied before it is destroyed.
  data->file = reinterpret_cast<const char*>(file);
  FcPatternDestroy(match);
  if (FT_New_Face(library(), data->file.c_str(), index, &data->face) != 0)
    throw std::runtime_error("cannot load the font file " + data->file + " for the face \"" +
                             wanted.face + "\"");
  FT_Face f = data->face;
  // Settles symbolCodes and the selected character map, on which codepoint() depends, so it must
  // precede the advances loop below. A symbol font whose Unicode map does contain alpha keeps
  // symbolCodes at 0 and goes through symbolToUnicode.
  bool unicode = FT_Select_Charmap(f, FT_ENCODING_UNICODE) == 0;
  if (symbol && unicode && FT_Get_Char_Index(f, 0x03B1) == 0 && FT_Get_Char_Index(f, 'a') != 0) {
    // A symbol font whose character map gives its glyphs the codes of the
    // symbol encoding itself (the URW one does).
    data->symbolCodes = 1;
  } else if (symbol && !unicode) {
    // The first character map the face has is taken. With the MS symbol map the codes lie at
    // 0xF000 and up, so 'a' is looked up as 0xF061.
    for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_MS_SYMBOL, FT_ENCODING_ADOBE_STANDARD})
      if (FT_Select_Charmap(f, e) == 0) {
        data->symbolCodes = e == FT_ENCODING_MS_SYMBOL ? 2 : 1;
        break;
      }
  }
  FontMetrics& metrics = data->metrics;
  double upem = f->units_per_EM ? f->units_per_EM : 1000;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  double asc = os2 && os2->usWinAscent ? os2->usWinAscent : f->ascender;
  // FreeType's descender is negative below the baseline, while desc is a distance, hence the sign
  // change.
  double desc = os2 && os2->usWinAscent ? os2->usWinDescent : -f->descender;
  // A height of 0 gives 16 pixels, a negative one is the em size itself, and a positive one is the
  // cell, ascent and descent together. For height 16 with 1000 units to the em, ascent 900 and
  // descent 300, ppem is 16 * 1000 / 1200, rounded to 13; ascent and descent then come to 12 and
  // 4, which add up to 16 again.
  int ppem = 16;
  if (wanted.height < 0) ppem = -wanted.height;
  if (wanted.height > 0) ppem = std::max(1, int(std::lround(wanted.height * upem / (asc + desc))));
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(ppem));
  metrics.ascent = int(std::lround(asc * ppem / upem));
  metrics.descent = int(std::lround(desc * ppem / upem));
  metrics.height = metrics.ascent + metrics.descent;
  // Scaled to FreeType's 1/64 pixels first, as its size metrics are, then up
  // to the next whole pixel.
  constexpr int kSubpixels = 64;
  // An extent of 11.2 pixels becomes 717 subpixels and then 12 pixels, where the plain metrics
  // above round it to 11.
  auto outwards = [&](double units) {
    long scaled = std::lround(units * ppem * kSubpixels / upem);
    return int((scaled + kSubpixels - 1) / kSubpixels);
  };
  metrics.outerAscent = outwards(asc);
  metrics.outerDescent = outwards(desc);
  metrics.internalLeading = std::max(0, metrics.height - ppem);
  // FreeType's height is the distance between baselines, so what is left after ascender and
  // descender is the gap between lines. A negative gap counts as none.
  double gap = f->height - (f->ascender - f->descender);
  metrics.externalLeading = std::max(0, int(std::lround(gap * ppem / upem)));
  int* advances = data->advances;
  for (int c = 0; c < 256; ++c) {
    FT_UInt gi = FT_Get_Char_Index(f, data->codepoint(uint8_t(c)));
    if (FT_Load_Glyph(f, gi, FT_LOAD_DEFAULT) == 0)
      advances[c] = int((f->glyph->advance.x + 32) >> 6);
    // Control codes below 32 have an advance but do not count towards the widest character.
    if (c >= 32) metrics.maxCharWidth = std::max(metrics.maxCharWidth, advances[c]);
  }
  metrics.averageCharWidth = os2 && os2->xAvgCharWidth ? int(std::lround(os2->xAvgCharWidth * ppem / upem))
                                                        : advances[static_cast<unsigned char>('x')];
  return data;
}

}  // namespace

Font::Font(const FontSpec& wanted) : spec_(wanted) {
  FaceKey key;
  // The key takes the mapped family, not the name asked for, so two names that map to the same
  // family in the same way share one face.
  key.family = mappedFamily(wanted.face, &key.symbol);
  key.height = wanted.height;
  key.bold = wanted.bold;
  key.italic = wanted.italic;
  key.thread = std::this_thread::get_id();
  FontModule& m = fontModule();
  {
    std::lock_guard<std::mutex> hold(m.recentLock);
    auto hit = std::find_if(m.recent.begin(), m.recent.end(),
                            [&](const RecentFace& r) { return r.key == key; });
    if (hit != m.recent.end()) {
      // Moves the face found to the front and shifts those before it back by one: A, B, C with a
      // hit on C becomes C, A, B. The list thus stays in order of last use, and the end is what
      // gets dropped.
      std::rotate(m.recent.begin(), hit, hit + 1);
      data_ = m.recent.front().data;
      return;
    }
  }
  // Loaded without the lock, so that opening a font file does not hold up other threads looking in
  // the list.
  data_ = loadFace(wanted, key.family, key.symbol);
  // Declared before the lock guard so that it is destroyed after it: faces dropped from the list
  // are freed once the lock is released.
  std::vector<RecentFace> evicted;
  std::lock_guard<std::mutex> hold(m.recentLock);
  m.recent.insert(m.recent.begin(), RecentFace{std::move(key), data_});
  if (m.recent.size() > kRecentFontFaces) {
    std::move(m.recent.begin() + kRecentFontFaces, m.recent.end(), std::back_inserter(evicted));
    m.recent.resize(kRecentFontFaces);
  }
}

Font::~Font() = default;

const FontMetrics& Font::metrics() const { return data_->metrics; }
std::string Font::familyName() const { return data_->family; }
std::string Font::fileName() const { return data_->file; }
bool Font::isSymbol() const { return data_->symbol; }

uint32_t FontData::codepoint(uint8_t ch) const {
  if (symbolCodes == 1) return ch;
  if (symbolCodes == 2) return 0xF000u | ch;
  return symbol ? symbolToUnicode(ch) : cp1252ToUnicode(ch);
}

int Font::advance(uint8_t ch) const { return data_->advances[ch]; }

// The plain sum of the advances, without kerning. The height is that of one line, even for empty
// text or text with line breaks.
Size Font::extent(std::string_view text) const {
  int w = 0;
  // char may be signed, so without the cast bytes from 0x80 up would index before the array.
  for (char c : text) w += data_->advances[uint8_t(c)];
  return {w, data_->metrics.height};
}

// Returns how many leading characters fit in maxWidth, while extents receives the running width of
// the whole text, including the part that does not fit. With four characters of 7 pixels and a
// maxWidth of 20, the extents are 7, 14, 21 and 28 and the result is 2.
int Font::fit(std::string_view text, int maxWidth, std::vector<int>* extents) const {
  if (extents) extents->clear();
  int w = 0, n = 0;
  bool fitting = true;
  for (char c : text) {
    w += data_->advances[uint8_t(c)];
    if (extents) extents->push_back(w);
    if (fitting && w <= maxWidth)
      ++n;
    else
      fitting = false;
  }
  return n;
}

namespace {

// Copies the bitmap out of the face's glyph slot, because the next glyph loaded into the face
// overwrites it. The copy has one byte a pixel and no padding between rows.
Font::Glyph fromSlot(FT_GlyphSlot slot) {
  Font::Glyph g;
  const FT_Bitmap& b = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = int(b.width);
  g.height = int(b.rows);
  g.coverage.resize(size_t(g.width) * g.height);
  for (int y = 0; y < g.height; ++y) {
    // Rows lie pitch bytes apart, which can be more than the width.
    const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
    for (int x = 0; x < g.width; ++x) {
      // Mono bitmaps pack eight pixels to a byte, leftmost in the highest bit: pixel 10 is in byte
      // 1 under the mask 0x20. A set bit becomes full coverage, 255.
      uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0)
                                                     : row[x];
      g.coverage[size_t(y) * g.width + x] = v;
    }
  }
  return g;
}

}  // namespace

// Renders a glyph on first request and keeps it in the shared FontData, so other fonts with the
// same key find it too. The reference holds as long as that FontData lives.
const Font::Glyph& Font::glyph(uint8_t ch, bool mono) const {
  std::unique_ptr<Glyph>& slot = data_->glyphs[mono ? 1 : 0][ch];
  if (slot) return *slot;
  // Stored before loading, so a glyph that cannot be loaded or rendered stays an empty bitmap and
  // is not tried again.
  slot = std::make_unique<Glyph>();
  FT_Face f = data_->face;
  FT_UInt gi = FT_Get_Char_Index(f, data_->codepoint(ch));
  FT_Int32 flags = mono ? FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT;
  if (FT_Load_Glyph(f, gi, flags) == 0 &&
      FT_Render_Glyph(f->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0)
    *slot = fromSlot(f->glyph);
  return *slot;
}

// Renders afresh at each call, since the result depends on the angle and on the fraction of the
// origin. A glyph that cannot be rendered comes back empty.
Font::Glyph Font::rotatedGlyph(uint8_t ch, bool mono, double degrees, double ox, double oy) const {
  FT_Face f = data_->face;
  double a = degrees * M_PI / 180.0;
  FT_Matrix m;
  // The matrix is in 16.16 fixed point, where 65536 is 1. At 90 degrees xx and yy are 0, xy is
  // -65536 and yx is 65536, a quarter turn anticlockwise with y upward.
  m.xx = FT_Fixed(std::lround(std::cos(a) * 65536));
  m.xy = FT_Fixed(std::lround(-std::sin(a) * 65536));
  m.yx = FT_Fixed(std::lround(std::sin(a) * 65536));
  m.yy = FT_Fixed(std::lround(std::cos(a) * 65536));
  // The fraction of the origin, in FreeType's upward y.
  FT_Vector delta;
  // In 1/64 pixel: ox 3.25 gives 16 and oy 10.75 gives -48. The whole pixels are left for the
  // caller to add.
  delta.x = FT_Pos(std::lround((ox - std::floor(ox)) * 64));
  delta.y = FT_Pos(std::lround(-(oy - std::floor(oy)) * 64));
  FT_Set_Transform(f, &m, &delta);
  Glyph g;
  FT_UInt gi = FT_Get_Char_Index(f, data_->codepoint(ch));
  // Hinting fits outlines to an upright pixel grid, which a turned glyph no longer follows.
  FT_Int32 flags = FT_LOAD_NO_HINTING | (mono ? FT_LOAD_TARGET_MONO : 0);
  if (FT_Load_Glyph(f, gi, flags) == 0 &&
      FT_Render_Glyph(f->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0)
    g = fromSlot(f->glyph);
  // The transform stays with the face, which glyph() and other fonts share, so it is cleared even
  // when rendering failed.
  FT_Set_Transform(f, nullptr, nullptr);
  return g;
}

const Font& defaultFont() {
  // Made on the first call and kept until the process ends. The height is what fontHeightForPoints
  // gives for 10 points. It holds its own share of the face, so emptying the recent list does not
  // free it.
  static Font f(FontSpec{"Arial", -13});
  return f;
}

}  // namespace plat
