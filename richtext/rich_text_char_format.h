// Character formats of rich text (face, size, colour, script, styles) and
// the font table they take a face's character set and pitch from.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "richtext/lunevo_api.h"

namespace plat {
class DeviceContext;
class Font;
}  // namespace plat

// What the font table knows of a face.
struct LOGFONTA {
  static constexpr int kFaceSize = 32;  // 31 characters and a terminator
  static constexpr int32_t kNormalWeight = 400;
  static constexpr int32_t kBoldWeight = 700;
  static constexpr uint8_t kAnsiCharSet = 0;
  static constexpr uint8_t kSymbolCharSet = 2;
  // Pitch (low bits) and family (high nibble) of the pitch-and-family byte.
  static constexpr uint8_t kDefaultPitch = 0;
  static constexpr uint8_t kFixedPitch = 1;
  static constexpr uint8_t kVariablePitch = 2;
  static constexpr uint8_t kFamilyRoman = 0x10;
  static constexpr uint8_t kFamilySwiss = 0x20;
  static constexpr uint8_t kFamilyModern = 0x30;

  char faceName[kFaceSize] = {};
  uint8_t charSet = kAnsiCharSet;
  uint8_t pitchAndFamily = kDefaultPitch;
  int32_t weight = kNormalWeight;
  bool italic = false;
  bool underline = false;
};

// The installed faces by name (compared byte by byte, case-sensitive).
// Filled when the library is loaded, emptied when it is unloaded.
class LUNEVO_API CEnumLogFonts {
 public:
  CEnumLogFonts();
  ~CEnumLogFonts();
  CEnumLogFonts(const CEnumLogFonts&) = delete;
  CEnumLogFonts& operator=(const CEnumLogFonts&) = delete;

  // The face's record; a face missing from the table gets one with its
  // name, character set 0 and pitch 0 (the table does not change).
  LOGFONTA GetLogFont(const std::string& faceName) const;
  bool Contains(const std::string& faceName) const;
  std::size_t Size() const { return m_fonts.size(); }

 private:
  std::map<std::string, LOGFONTA> m_fonts;
};

class LUNEVO_API CRichTextCharFormat {
 public:
  enum class EScriptType : int32_t { Normal = 0, Subscript = 1, Superscript = 2 };
  enum class EFontFaceType : int32_t {
    Arial = 0,
    CourierNew = 1,
    TimesNewRoman = 2,
    Symbol = 3,
    System = 4,
    Other = 5,  // only ever returned by GetFontFaceType
  };
  static constexpr std::size_t kMaxFaceNameLength = 255;
  static constexpr uint16_t kDefaultSize = 12;
  static constexpr uint32_t kDefaultColor = 255;  // pure red, 0x00BBGGRR
  // Sub- and superscripts sit this many logical units below or above the
  // baseline, in the measures as in the drawing.
  static constexpr int kScriptShift = 5;
  static constexpr int kPointsPerInch = 72;

  CRichTextCharFormat();
  CRichTextCharFormat(const CRichTextCharFormat& other);
  CRichTextCharFormat& operator=(const CRichTextCharFormat& other);
  virtual ~CRichTextCharFormat();

  bool operator==(const CRichTextCharFormat& other) const;
  bool operator!=(const CRichTextCharFormat& other) const;

  uint16_t GetFontSize() const { return m_size; }
  void SetFontSize(uint16_t points) { m_size = points; }
  uint32_t GetFontColor() const { return m_color; }
  void SetFontColor(uint32_t color) { m_color = color; }
  EScriptType GetFontScriptType() const { return m_scriptType; }
  void SetFontScriptType(EScriptType type) { m_scriptType = type; }
  bool GetFontBold() const { return m_bold; }
  void SetFontBold(bool bold) { m_bold = bold; }
  bool GetFontItalic() const { return m_italic; }
  void SetFontItalic(bool italic) { m_italic = italic; }
  bool GetFontUnderline() const { return m_underline; }
  void SetFontUnderline(bool underline) { m_underline = underline; }
  // Valid while the format lives and its face is not changed.
  const char* GetFontFaceName() const { return m_faceName.c_str(); }
  uint8_t GetCharSet() const { return m_charSet; }
  uint8_t GetPitchAndFamily() const { return m_pitchAndFamily; }

  // Cut to kMaxFaceNameLength characters; character set and pitch come from
  // the font table.
  void SetFontFaceName(const std::string& faceName);
  void SetFontFace(EFontFaceType type);
  EFontFaceType GetFontFaceType() const;

  // Height in logical units of the context (null: a 96-dpi memory context).
  int GetFontLogicalSize(const plat::DeviceContext* dc) const;
  void SetFontLogicalSize(int height, const plat::DeviceContext* dc);

  // A font of this format turned by escapement (tenths of a degree); false,
  // and font untouched, when no face can be loaded.
  bool CreateTextFont(std::unique_ptr<plat::Font>& font, const plat::DeviceContext* dc,
                      int escapement) const;
  // (ascent, descent), shifted for scripts; (0, 0) when no font can be made.
  std::pair<int, int> MaxCharHeight(const plat::DeviceContext* dc) const;

  static const char* sGetFontFace(EFontFaceType type);
  static LOGFONTA sGetLogFont(const std::string& faceName);

  static CEnumLogFonts s_enumLogFonts;

 private:
  uint16_t m_size = kDefaultSize;
  uint32_t m_color = kDefaultColor;
  EScriptType m_scriptType = EScriptType::Normal;
  bool m_bold = false;
  bool m_italic = false;
  bool m_underline = false;
  std::string m_faceName;
  uint8_t m_charSet = LOGFONTA::kAnsiCharSet;
  uint8_t m_pitchAndFamily = LOGFONTA::kDefaultPitch;
};
