/*
 * Describes how one stretch of text looks and turns that description into fonts and measures. A
 * table of the known faces is built once from the installed font families and the platform's
 * mapped names, and gives each face its character set and pitch. A format looks its face up there
 * whenever the name is set, so these two values follow from the name. Sizes are kept in points and
 * become device units only when a device context is given, or the screen's resolution in its
 * place. Fonts are made on request and belong to the caller.
 */
#include "richtext/rich_text_char_format.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/device_context.h"
#include "platform/font.h"

namespace {

const char kArialFace[] = "Arial";
const char kCourierNewFace[] = "Courier New";
const char kTimesNewRomanFace[] = "Times New Roman";
const char kSymbolFace[] = "Symbol";
const char kSystemFace[] = "System";

// Cut to the record's 31 characters.
void setRecordFace(LOGFONTA& record, std::string_view name) {
  std::size_t n = std::min(name.size(), std::size_t(LOGFONTA::kFaceSize - 1));
  std::memcpy(record.faceName, name.data(), n);
  record.faceName[n] = 0;
}

// Pitch and family share one byte, pitch in some bits and family in others, so they are joined
// with an or. Sans families take the final return.
uint8_t pitchAndFamilyOf(const plat::FontFamily& family) {
  uint8_t pitch = family.fixedPitch ? LOGFONTA::kFixedPitch : LOGFONTA::kVariablePitch;
  switch (family.kind) {
    case plat::FontFamily::Kind::Mono: return pitch | LOGFONTA::kFamilyModern;
    case plat::FontFamily::Kind::Serif: return pitch | LOGFONTA::kFamilyRoman;
    case plat::FontFamily::Kind::Sans: break;
  }
  return pitch | LOGFONTA::kFamilySwiss;
}

LOGFONTA recordOf(std::string_view face, const plat::FontFamily* family, bool symbol) {
  LOGFONTA record;
  setRecordFace(record, face);
  record.charSet = symbol ? LOGFONTA::kSymbolCharSet : LOGFONTA::kAnsiCharSet;
  // Without an installed family nothing is known about the widths, so the record asks for the
  // default pitch and names no family.
  record.pitchAndFamily = family ? pitchAndFamilyOf(*family) : LOGFONTA::kDefaultPitch;
  return record;
}

// Faces are keyed by the 31 characters a record keeps of them.
std::string recordKey(const std::string& faceName) { return faceName.substr(0, LOGFONTA::kFaceSize - 1); }

int dpiY(const plat::DeviceContext* dc) { return dc ? dc->dpi().y : plat::kScreenDpi; }

}  // namespace

CEnumLogFonts::CEnumLogFonts() {
  // The installed scalable families, then the names the platform maps to
  // them (which keep a family's record when installed under that name).
  std::vector<plat::FontFamily> families = plat::listFontFamilies();
  for (const plat::FontFamily& family : families) {
    LOGFONTA record = recordOf(family.name, &family, false);
    // emplace keeps the first entry for a key, so when two family names are the same after the cut
    // to 31 characters, the earlier one stays.
    m_fonts.emplace(record.faceName, record);
  }
  for (const plat::MappedFace& mapped : plat::mappedFaces()) {
    // Stays null when the family a name is mapped to is not installed. The name still gets an
    // entry, with the default pitch.
    const plat::FontFamily* installed = nullptr;
    for (const plat::FontFamily& family : families)
      if (family.name == mapped.family) installed = &family;
    m_fonts.emplace(mapped.name, recordOf(mapped.name, installed, mapped.symbol));
  }
}

CEnumLogFonts::~CEnumLogFonts() = default;

LOGFONTA CEnumLogFonts::GetLogFont(const std::string& faceName) const {
  auto found = m_fonts.find(recordKey(faceName));
  if (found != m_fonts.end()) return found->second;
  // An unknown face is no error: it gets a record under its own name with the ANSI character set
  // and default pitch, and is not added to the table.
  return recordOf(faceName, nullptr, false);
}

bool CEnumLogFonts::Contains(const std::string& faceName) const {
  return m_fonts.count(recordKey(faceName)) != 0;
}

CRichTextCharFormat::CRichTextCharFormat() { SetFontFaceName(kArialFace); }

CRichTextCharFormat::CRichTextCharFormat(const CRichTextCharFormat& other)
    : m_size(other.m_size),
      m_color(other.m_color),
      m_scriptType(other.m_scriptType),
      m_bold(other.m_bold),
      m_italic(other.m_italic),
      m_underline(other.m_underline),
      m_charSet(other.m_charSet),
      m_pitchAndFamily(other.m_pitchAndFamily) {
  // Looks the face up again, so the character set and pitch copied above are replaced by what the
  // table has for the name.
  SetFontFaceName(other.m_faceName);
}

CRichTextCharFormat& CRichTextCharFormat::operator=(const CRichTextCharFormat& other) {
  if (this == &other) return *this;
  m_faceName = other.m_faceName.substr(0, kMaxFaceNameLength);
  m_size = other.m_size;
  m_color = other.m_color;
  m_scriptType = other.m_scriptType;
  m_bold = other.m_bold;
  m_italic = other.m_italic;
  m_underline = other.m_underline;
  m_charSet = other.m_charSet;
  m_pitchAndFamily = other.m_pitchAndFamily;
  return *this;
}

CRichTextCharFormat::~CRichTextCharFormat() = default;

// Every field counts, as this comparison decides whether neighbouring pieces of text can share a
// run.
bool CRichTextCharFormat::operator==(const CRichTextCharFormat& other) const {
  return m_faceName == other.m_faceName && m_size == other.m_size && m_color == other.m_color &&
         m_scriptType == other.m_scriptType && m_bold == other.m_bold &&
         m_italic == other.m_italic && m_underline == other.m_underline &&
         m_charSet == other.m_charSet && m_pitchAndFamily == other.m_pitchAndFamily;
}

bool CRichTextCharFormat::operator!=(const CRichTextCharFormat& other) const {
  return !(*this == other);
}

void CRichTextCharFormat::SetFontFaceName(const std::string& faceName) {
  // A face ends at its first NUL, as a C string does.
  m_faceName = std::string(faceName.c_str()).substr(0, kMaxFaceNameLength);
  // Character set and pitch are renewed with each change of name. Left over from the old face,
  // they would make two formats of the same face compare unequal.
  LOGFONTA record = sGetLogFont(m_faceName);
  m_charSet = record.charSet;
  m_pitchAndFamily = record.pitchAndFamily;
}

void CRichTextCharFormat::SetFontFace(EFontFaceType type) { SetFontFaceName(sGetFontFace(type)); }

CRichTextCharFormat::EFontFaceType CRichTextCharFormat::GetFontFaceType() const {
  // Other is not in the list because sGetFontFace answers Arial for it. Names are compared
  // exactly, so "arial" comes back as Other.
  for (EFontFaceType type : {EFontFaceType::Arial, EFontFaceType::Symbol, EFontFaceType::TimesNewRoman,
                             EFontFaceType::CourierNew, EFontFaceType::System})
    if (m_faceName == sGetFontFace(type)) return type;
  return EFontFaceType::Other;
}

int CRichTextCharFormat::GetFontLogicalSize(const plat::DeviceContext* dc) const {
  // Multiplied before dividing to keep precision; the result is cut to a whole number. At 72
  // points to the inch, 10 points at 96 dpi are 960 / 72 = 13 units.
  return dpiY(dc) * m_size / kPointsPerInch;
}

void CRichTextCharFormat::SetFontLogicalSize(int height, const plat::DeviceContext* dc) {
  // Also rounds down, so a size need not survive the way there and back: the 13 units from 10
  // points at 96 dpi give 936 / 96 = 9 points.
  m_size = static_cast<uint16_t>(height * kPointsPerInch / dpiY(dc));
}

bool CRichTextCharFormat::CreateTextFont(std::unique_ptr<plat::Font>& font,
                                         const plat::DeviceContext* dc, int escapement) const {
  plat::FontSpec request;
  request.face = m_faceName;
  request.height = -GetFontLogicalSize(dc);  // a character height, not a cell height
  request.bold = m_bold;
  request.italic = m_italic;
  request.underline = m_underline;
  request.escapement = escapement;
  try {
    // A constructor that throws leaves font as the caller passed it, since the assignment is never
    // reached.
    font = std::make_unique<plat::Font>(request);
  } catch (const std::exception&) {
    // No face could be loaded (or no memory for one): no font.
    return false;
  }
  return true;
}

std::pair<int, int> CRichTextCharFormat::MaxCharHeight(const plat::DeviceContext* dc) const {
  std::unique_ptr<plat::Font> font;
  // Without a font the line has no height; callers get zeros and no error.
  if (!CreateTextFont(font, dc, 0)) return {0, 0};
  // Rounded outwards: a line as high as these holds all of its glyphs.
  int ascent = font->metrics().outerAscent;
  int descent = font->metrics().outerDescent;
  // A script moves the glyphs without resizing them: what superscript adds above the baseline it
  // takes away below, and subscript the reverse, so the sum of the two stays the same.
  switch (m_scriptType) {
    case EScriptType::Subscript: return {ascent - kScriptShift, descent + kScriptShift};
    case EScriptType::Superscript: return {ascent + kScriptShift, descent - kScriptShift};
    case EScriptType::Normal: break;
  }
  return {ascent, descent};
}

const char* CRichTextCharFormat::sGetFontFace(EFontFaceType type) {
  switch (type) {
    case EFontFaceType::CourierNew: return kCourierNewFace;
    case EFontFaceType::TimesNewRoman: return kTimesNewRomanFace;
    case EFontFaceType::Symbol: return kSymbolFace;
    case EFontFaceType::System: return kSystemFace;
    case EFontFaceType::Arial:
    case EFontFaceType::Other: break;
  }
  return kArialFace;
}

LOGFONTA CRichTextCharFormat::sGetLogFont(const std::string& faceName) {
  // The constructors of a format come through here, so the shared table has to be built before the
  // first format is made.
  return s_enumLogFonts.GetLogFont(faceName);
}
