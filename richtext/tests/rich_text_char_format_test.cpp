// Character formats and the font table through the library's exported
// interface: defaults, face codes, the table's records next to fontconfig's
// own list, logical sizes at screen and printer resolutions, and formats
// whose face cannot be loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "platform/device_context.h"
#include "platform/font.h"
#include "richtext/rich_text_char_format.h"
#include "testing/command_output.h"
#include "testing/temp_dir.h"

namespace {

using Face = CRichTextCharFormat::EFontFaceType;

TEST(RichTextCharFormat, DefaultsAndFaceCodes) {
  CRichTextCharFormat f;
  EXPECT_EQ(f.GetFontFaceType(), Face::Arial);
  EXPECT_STREQ(f.GetFontFaceName(), "Arial");
  EXPECT_EQ(f.GetFontSize(), 12);
  EXPECT_EQ(f.GetFontColor(), 255u);
  EXPECT_FALSE(f.GetFontBold() || f.GetFontItalic() || f.GetFontUnderline());
  EXPECT_EQ(f.GetFontScriptType(), CRichTextCharFormat::EScriptType::Normal);
  // Character set and pitch are not set by the caller: a new format must already agree with the
  // font table's record for its default face.
  const LOGFONTA arial = CRichTextCharFormat::sGetLogFont("Arial");
  EXPECT_EQ(f.GetCharSet(), arial.charSet);
  EXPECT_EQ(f.GetPitchAndFamily(), arial.pitchAndFamily);

  // The code is found from the exact name. A difference in case ("arial") or a trailing space
  // ("Arial ") already makes it Other.
  struct Case {
    const char* face;
    Face type;
  } faces[] = {
      {"Arial", Face::Arial},   {"Courier New", Face::CourierNew}, {"Times New Roman", Face::TimesNewRoman},
      {"Symbol", Face::Symbol}, {"System", Face::System},          {"arial", Face::Other},
      {"", Face::Other},        {"Tahoma", Face::Other},           {"Arial ", Face::Other},
  };
  for (const Case& c : faces) {
    f.SetFontFaceName(c.face);
    EXPECT_EQ(f.GetFontFaceType(), c.type) << '"' << c.face << '"';
  }
  // The round trip from code to name and back. Other is left out because it stands for no single
  // name: it yields "Arial", which would read back as Arial.
  for (Face type : {Face::Arial, Face::CourierNew, Face::TimesNewRoman, Face::Symbol, Face::System}) {
    f.SetFontFace(type);
    EXPECT_EQ(f.GetFontFaceType(), type);
  }
  EXPECT_STREQ(CRichTextCharFormat::sGetFontFace(Face::Other), "Arial");
  // Values outside the enumeration fall back to "Arial" as well, so a bad code still gives a
  // usable name.
  EXPECT_STREQ(CRichTextCharFormat::sGetFontFace(static_cast<Face>(17)), "Arial");
  EXPECT_STREQ(CRichTextCharFormat::sGetFontFace(static_cast<Face>(-1)), "Arial");
}

TEST(RichTextCharFormat, FaceNamesAreCutAndCopiesCompareWhole) {
  CRichTextCharFormat f;
  // A format keeps 255 characters of a face name, far more than the 31 that a font table record
  // keeps.
  f.SetFontFaceName(std::string(300, 'F'));
  EXPECT_EQ(std::string(f.GetFontFaceName()), std::string(255, 'F'));

  // Face, size, colour, script and italic are all moved off their defaults, so a copy that dropped
  // one of them would compare unequal to g.
  CRichTextCharFormat g;
  g.SetFontFaceName("Symbol");
  g.SetFontSize(9);
  g.SetFontColor(0x123456);
  g.SetFontScriptType(CRichTextCharFormat::EScriptType::Superscript);
  g.SetFontItalic(true);
  CRichTextCharFormat copied(g), assigned;
  assigned = g;
  EXPECT_EQ(copied, g);
  EXPECT_EQ(assigned, g);
  // Nobody set the character set directly: choosing the face "Symbol" brought it in, and the
  // assignment carried it over.
  EXPECT_EQ(assigned.GetCharSet(), LOGFONTA::kSymbolCharSet);
  // Every field counts; the character set differs with the face as well.
  CRichTextCharFormat d[7] = {g, g, g, g, g, g, g};
  // Each copy departs from g through one setter, so a comparison that skipped that field would
  // call the two equal. Lower-case "symbol" misses the case-sensitive table, which is why its
  // character set changes too.
  d[0].SetFontFaceName("symbol");
  d[1].SetFontSize(10);
  d[2].SetFontColor(0x123457);
  d[3].SetFontScriptType(CRichTextCharFormat::EScriptType::Subscript);
  d[4].SetFontBold(true);
  d[5].SetFontItalic(false);
  d[6].SetFontUnderline(true);
  for (const CRichTextCharFormat& x : d) EXPECT_NE(x, g) << x.GetFontFaceName();
  EXPECT_NE(d[0].GetCharSet(), g.GetCharSet());
}

TEST(RichTextFontTable, LookupsAreCaseSensitiveAndMissesGetNeutralRecords) {
  // Symbol is the mapped face with a character set of its own; the three text faces below share
  // the ANSI set and are told apart by pitch and family.
  const LOGFONTA symbol = CRichTextCharFormat::sGetLogFont("Symbol");
  EXPECT_EQ(symbol.charSet, LOGFONTA::kSymbolCharSet);
  EXPECT_STREQ(symbol.faceName, "Symbol");
  struct Case {
    const char* face;
    uint8_t pitchAndFamily;
  } mapped[] = {
      {"Arial", LOGFONTA::kVariablePitch | LOGFONTA::kFamilySwiss},
      {"Times New Roman", LOGFONTA::kVariablePitch | LOGFONTA::kFamilyRoman},
      {"Courier New", LOGFONTA::kFixedPitch | LOGFONTA::kFamilyModern},
  };
  for (const Case& c : mapped) {
    ASSERT_TRUE(CRichTextCharFormat::s_enumLogFonts.Contains(c.face)) << c.face;
    const LOGFONTA r = CRichTextCharFormat::sGetLogFont(c.face);
    EXPECT_EQ(r.charSet, LOGFONTA::kAnsiCharSet) << c.face;
    EXPECT_EQ(r.pitchAndFamily, c.pitchAndFamily) << c.face;
  }
  // "arial" is not "Arial": a face of its own, not in the table, which a
  // lookup does not add to it.
  const std::size_t size = CRichTextCharFormat::s_enumLogFonts.Size();
  for (const char* face : {"arial", "No Such Face", ""}) {
    // A miss still returns a record carrying the name asked for, with zero character set and
    // pitch, so callers need Contains to tell a miss from a hit.
    const LOGFONTA r = CRichTextCharFormat::sGetLogFont(face);
    EXPECT_STREQ(r.faceName, face);
    EXPECT_EQ(r.charSet, 0);
    EXPECT_EQ(r.pitchAndFamily, 0);
    EXPECT_FALSE(CRichTextCharFormat::s_enumLogFonts.Contains(face));
  }
  EXPECT_EQ(CRichTextCharFormat::s_enumLogFonts.Size(), size);
  // A record keeps 31 characters of a face.
  EXPECT_EQ(std::string(CRichTextCharFormat::sGetLogFont(std::string(40, 'q')).faceName), std::string(31, 'q'));
}

// The configuration the library was loaded with: the process's at its start,
// before any test pins one (which sets FONTCONFIG_FILE).
const std::string kConfigurationAtLoad = [] {
  // Being a namespace-scope constant, this is evaluated before main. The result is a shell prefix
  // that gives fc-list the same setting again, or removes the variable when it was not set at the
  // start, whatever a later test put there.
  const char* file = std::getenv("FONTCONFIG_FILE");
  return std::string(file ? "env FONTCONFIG_FILE='" + std::string(file) + "' " : "env -u FONTCONFIG_FILE ");
}();

// fontconfig's own list of the families of that configuration.
TEST(RichTextFontTable, HoldsEveryScalableFamilyFontconfigLists) {
  // One line per font: the first family name, a tab, and the spacing, with 0 where the font states
  // none.
  std::istringstream list(command_output(
      kConfigurationAtLoad + "fc-list --format '%{family[0]}\\t%{spacing:-0}\\n' :scalable=true"));
  std::set<std::string> proportional, fixed;
  for (std::string line; std::getline(list, line);) {
    std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // Cut as the table cuts its names, or a longer family would never be found. Spacing of 90 and
    // up, fontconfig's dual and mono widths, counts as fixed.
    std::string family = line.substr(0, tab).substr(0, LOGFONTA::kFaceSize - 1);
    (std::stoi(line.substr(tab + 1)) >= 90 ? fixed : proportional).insert(family);
  }
  ASSERT_FALSE(proportional.empty()) << "fc-list listed no scalable family";
  for (const std::string& family : proportional) {
    ASSERT_TRUE(CRichTextCharFormat::s_enumLogFonts.Contains(family)) << family;
    // The low four bits hold the pitch; the mask drops the family bits, which fc-list does not
    // report.
    EXPECT_EQ(CRichTextCharFormat::sGetLogFont(family).pitchAndFamily & 0xF, LOGFONTA::kVariablePitch) << family;
  }
  for (const std::string& family : fixed) {
    ASSERT_TRUE(CRichTextCharFormat::s_enumLogFonts.Contains(family)) << family;
    // A family can have both proportional and fixed fonts. The loop above already requires
    // variable pitch for it, so asking for fixed pitch here would contradict that.
    if (proportional.count(family)) continue;
    EXPECT_EQ(CRichTextCharFormat::sGetLogFont(family).pitchAndFamily & 0xF, LOGFONTA::kFixedPitch) << family;
  }
}

// The height is points times vertical dpi over 72: 12 points at 96 dpi give 16, 10 points give
// 13.3, kept as 13. The printer has unequal resolutions so that using the horizontal one would
// show: 12 points must give 100, not 50. A null context counts as 96 dpi.
TEST(RichTextCharFormat, LogicalSizesFollowTheContextsVerticalResolution) {
  plat::DeviceContext screen, printer;
  printer.setDpi({300, 600});
  struct Case {
    const plat::DeviceContext* dc;
    uint16_t points;
    int height;
  } cases[] = {
      {&screen, 12, 16}, {&screen, 10, 13}, {nullptr, 12, 16}, {nullptr, 10, 13},
      {&printer, 12, 100}, {&printer, 10, 83}, {&screen, 0, 0},
  };
  CRichTextCharFormat f;
  for (const Case& c : cases) {
    f.SetFontSize(c.points);
    EXPECT_EQ(f.GetFontLogicalSize(c.dc), c.height) << c.points << " points, " << (c.dc ? c.dc->dpi().y : 0);
  }
  // The way back, height times 72 over dpi: 15 at 96 dpi is 11.25 points, stored as 11, so a size
  // does not always survive the round trip.
  f.SetFontLogicalSize(16, &screen);
  EXPECT_EQ(f.GetFontSize(), 12);
  f.SetFontLogicalSize(15, nullptr);
  EXPECT_EQ(f.GetFontSize(), 11);
  f.SetFontLogicalSize(100, &printer);
  EXPECT_EQ(f.GetFontSize(), 12);
}

TEST(RichTextCharFormat, ScriptsShiftTheMeasuresByFiveUnits) {
  CRichTextCharFormat f;
  // The unshifted measures are the base for the two scripts. Both must be positive, since a font
  // that failed to load gives 0 and 0 and the shifts would then be compared against nothing.
  const auto [ascent, descent] = f.MaxCharHeight(nullptr);
  ASSERT_GT(ascent, 0);
  ASSERT_GT(descent, 0);
  f.SetFontScriptType(CRichTextCharFormat::EScriptType::Subscript);
  // A subscript moves five units from ascent to descent and a superscript moves them the other
  // way, so the total height stays the same.
  EXPECT_EQ(f.MaxCharHeight(nullptr), std::make_pair(ascent - 5, descent + 5));
  f.SetFontScriptType(CRichTextCharFormat::EScriptType::Superscript);
  EXPECT_EQ(f.MaxCharHeight(nullptr), std::make_pair(ascent + 5, descent - 5));
}

// With no font installed at all nothing can be loaded; the library answers
// through its results instead of letting the platform's exception out.
TEST(RichTextCharFormat, AFaceThatCannotBeLoadedGivesNoFontAndNoHeight) {
  TempDir noFonts("lunevo_nofonts");
  // An empty directory as the only font source leaves nothing to match, not even a fallback face.
  plat::pinFontConfiguration({noFonts.root()});
  CRichTextCharFormat f;
  std::unique_ptr<plat::Font> font;
  bool made = f.CreateTextFont(font, nullptr, 0);
  std::pair<int, int> height = f.MaxCharHeight(nullptr);
  // The normal fonts come back before the results are checked, because the last part of this test
  // and the tests after it need them.
  plat::pinFontConfiguration();
  EXPECT_FALSE(made);
  EXPECT_FALSE(font);
  EXPECT_EQ(height, std::make_pair(0, 0));

  // The same format loads once fonts are back, so the failure was not remembered. The height is
  // negative, which in a LOGFONT asks for the character height and not the cell height: 12 points
  // at 96 dpi give -16. ASSERT, because font is dereferenced next.
  ASSERT_TRUE(f.CreateTextFont(font, nullptr, 900));
  EXPECT_EQ(font->wanted().height, -16);
  EXPECT_EQ(font->wanted().escapement, 900);
  EXPECT_EQ(font->familyName(), "Liberation Sans");
}

}  // namespace
