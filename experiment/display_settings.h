// Small display preferences of the image tools, one named section each of
// the user's "GelvaraDisplaySettings.cfg": spot symbol formats (kind 0),
// spot label text formats (kind 1), the distortion mesh (kind 2) and single
// colours (kind 3). The spot formats of the detection folder reach them
// through GspDisplaySettings once display_settings_install() ran.
#pragma once
#include <cstdint>
#include <string>

#include "detection/spot_formats.h"
#include "foundation/settings.h"
#include "window/graphics/color_table.h"

constexpr const char* DISPLAY_SETTINGS_FILE = "GelvaraDisplaySettings.cfg";

enum : int {
  DISPLAY_KIND_SYMBOL = 0,
  DISPLAY_KIND_TEXT = 1,
  DISPLAY_KIND_MESH = 2,
  DISPLAY_KIND_COLOR = 3,
};
// Defaults.
constexpr int kDisplaySymbolColorTag = 220;
constexpr int kDisplayTextBkgdTag = 202;
constexpr int kDisplayTextColorTag = 201;
constexpr int kDisplayMeshColorTag = 207;
constexpr int kDisplayMeshSize = 10;

// The four bytes of a colour (palette index, red, green, blue) as one
// big-endian word, and back.
int32_t display_color_word(const ColorSpec& colour);
ColorSpec display_color_from_word(int32_t word);

class DisplaySettings : public CSettings {
 public:
  // A null section name throws CTLException. The file lies in the user's
  // settings directory unless a path is given.
  DisplaySettings(const char* section, int kind, const std::string& path = std::string());

  // True when the section exists (its values are read); false leaves the
  // values as they are.
  bool mLoad();
  // Keeps the section's other keys; throws CTLException when the file
  // cannot be written.
  void mSave();

  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;

  CGspSymbolFormat mGetSymbolFormat() const;
  void mSetSymbolFormat(const CGspSymbolFormat& format);
  CGspTextFormat mGetTextFormat() const;
  void mSetTextFormat(const CGspTextFormat& format);

  std::string m_section;
  std::string m_path;
  int m_kind = DISPLAY_KIND_SYMBOL;
  int32_t m_symbol = 0, m_style = 0, m_color = kDisplaySymbolColorTag;
  int32_t m_background = 1, m_outline = 1, m_fontSize = 0;
  int32_t m_bkgdColor = kDisplayTextBkgdTag, m_textColor = kDisplayTextColorTag;
  int32_t m_width = kDisplayMeshSize, m_height = kDisplayMeshSize;
  ColorSpec m_colorSpec{};
};

// The spot formats' named entries kept in the display settings file.
class DisplaySettingsStore : public GspDisplaySettings {
 public:
  bool mLoadSymbolFormat(const char* entry, CGspSymbolFormat* format) override;
  void mSaveSymbolFormat(const char* entry, const CGspSymbolFormat& format) override;
  bool mLoadTextFormat(const char* entry, CGspTextFormat* format) override;
  void mSaveTextFormat(const char* entry, const CGspTextFormat& format) override;
};

// Registers the store with the detection's spot formats.
void display_settings_install();
