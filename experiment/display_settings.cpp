/*
 * Reads and writes small groups of display values in a settings file and exchanges them as symbol
 * and text formats. The kind given to a DisplaySettings picks the keys that mRead and mWrite
 * touch; fields of other kinds are left alone. Loading goes from the file through CSettingsSection
 * into the fields, then into a format object; saving runs the other way. Symbol and text colours
 * are palette tags in memory but colour words in the file. The store builds a new DisplaySettings
 * for each call, so it holds no state between calls.
 */
#include "experiment/display_settings.h"

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"
#include "window/services/samples_services.h"

namespace {

constexpr uint8_t kOpaqueByte = 255;

// The tag comes from a search in the current colours, so a saved tag can come back as a different
// one when the palette has changed.
int nearest_tag(int32_t word) { return palette_find_nearest_color(skel_current_colors(), display_color_from_word(word)); }

}  // namespace

int32_t display_color_word(const ColorSpec& c) {
  // Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would not fit
  // a signed int. Bytes 220, 255, 0, 0 give 0xDCFF0000, which is stored as -587268096.
  uint32_t w = uint32_t(c.bytes[0]) << 24 | uint32_t(c.bytes[1]) << 16 | uint32_t(c.bytes[2]) << 8 | c.bytes[3];
  return int32_t(w);
}

ColorSpec display_color_from_word(int32_t word) {
  // Unsigned, so that the shifts of a negative word bring in zeros and not copies of the sign bit.
  uint32_t w = uint32_t(word);
  return ColorSpec{{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)}};
}

DisplaySettings::DisplaySettings(const char* section, int kind, const std::string& path) {
  // Must come before the assignment below: a std::string cannot be made from a null pointer.
  if (!section) throw CTLException("HA");
  m_section = section;
  m_kind = kind;
  m_path = path.empty() ? path_join(install_paths().user_prm_dir, DISPLAY_SETTINGS_FILE) : path;
  if (kind == DISPLAY_KIND_MESH) m_colorSpec = ColorSpec::mFromTag(kDisplayMeshColorTag);
  if (kind == DISPLAY_KIND_COLOR) m_colorSpec = ColorSpec{{kOpaqueByte, kOpaqueByte, kOpaqueByte, kOpaqueByte}};
}

bool DisplaySettings::mLoad() {
  CSettingsSection section(m_section, m_path);
  if (!section.mLoad()) return false;
  mRead(section);
  return true;
}

void DisplaySettings::mSave() {
  CSettingsSection section(m_section, m_path);
  // Loaded first so that keys mWrite does not set survive the save. A false result does not stop
  // it, as the section may not exist yet.
  section.mLoad();
  mWrite(section);
  section.mSave();
}

void DisplaySettings::mRead(const CSettingsSection& s) {
  switch (m_kind) {
    case DISPLAY_KIND_SYMBOL:
      // The present value is the fallback, so a missing key leaves the field unchanged.
      m_symbol = s.mGetInt("symbol", m_symbol);
      m_style = s.mGetInt("style", m_style);
      // Unlike the fields above, a missing colour falls back to the default tag's colour and not
      // to m_color.
      m_color = nearest_tag(s.mGetInt("color", display_color_word(ColorSpec::mFromTag(kDisplaySymbolColorTag))));
      break;
    case DISPLAY_KIND_TEXT:
      m_background = s.mGetInt("background", m_background);
      m_outline = s.mGetInt("outline", m_outline);
      m_fontSize = s.mGetInt("fontsize", m_fontSize);
      m_bkgdColor = nearest_tag(s.mGetInt("bkgcolor", display_color_word(ColorSpec::mFromTag(kDisplayTextBkgdTag))));
      m_textColor = nearest_tag(s.mGetInt("textcolor", display_color_word(ColorSpec::mFromTag(kDisplayTextColorTag))));
      break;
    case DISPLAY_KIND_MESH:
      m_width = s.mGetInt("width", m_width);
      m_height = s.mGetInt("height", m_height);
      m_colorSpec = display_color_from_word(s.mGetInt("color", 0));
      break;
    case DISPLAY_KIND_COLOR:
      m_colorSpec = display_color_from_word(s.mGetInt("color", 0));
      break;
    default:
      break;
  }
}

void DisplaySettings::mWrite(CSettingsSection& s) const {
  switch (m_kind) {
    case DISPLAY_KIND_SYMBOL:
      s.mSetInt("symbol", m_symbol);
      s.mSetInt("style", m_style);
      // The tag is turned into its colour here; mRead does the reverse. Key names must stay the
      // same in both.
      s.mSetInt("color", display_color_word(ColorSpec::mFromTag(m_color)));
      break;
    case DISPLAY_KIND_TEXT:
      s.mSetInt("background", m_background);
      s.mSetInt("outline", m_outline);
      s.mSetInt("fontsize", m_fontSize);
      s.mSetInt("bkgcolor", display_color_word(ColorSpec::mFromTag(m_bkgdColor)));
      s.mSetInt("textcolor", display_color_word(ColorSpec::mFromTag(m_textColor)));
      break;
    case DISPLAY_KIND_MESH:
      s.mSetInt("width", m_width);
      s.mSetInt("height", m_height);
      s.mSetInt("color", display_color_word(m_colorSpec));
      break;
    case DISPLAY_KIND_COLOR:
      s.mSetInt("color", display_color_word(m_colorSpec));
      break;
    default:
      break;
  }
}

CGspSymbolFormat DisplaySettings::mGetSymbolFormat() const {
  CGspSymbolFormat f;
  f.m_symbol = m_symbol;
  f.m_style = m_style;
  f.m_color = m_color;
  return f;
}

void DisplaySettings::mSetSymbolFormat(const CGspSymbolFormat& f) {
  m_symbol = f.m_symbol;
  m_style = f.m_style;
  m_color = f.m_color;
}

CGspTextFormat DisplaySettings::mGetTextFormat() const {
  return CGspTextFormat(m_background, m_outline, m_fontSize, m_bkgdColor, m_textColor);
}

void DisplaySettings::mSetTextFormat(const CGspTextFormat& f) {
  m_background = f.m_bkgd;
  m_outline = f.m_outline;
  m_fontSize = f.m_fontSize;
  m_bkgdColor = f.m_bkgdColor;
  m_textColor = f.m_textColor;
}

bool DisplaySettingsStore::mLoadSymbolFormat(const char* entry, CGspSymbolFormat* format) {
  if (!entry || !format) return false;
  DisplaySettings s(entry, DISPLAY_KIND_SYMBOL);
  // The caller's format is written only after a successful load, so on false it keeps its old
  // content.
  if (!s.mLoad()) return false;
  *format = s.mGetSymbolFormat();
  return true;
}

void DisplaySettingsStore::mSaveSymbolFormat(const char* entry, const CGspSymbolFormat& format) {
  // Tested here because the constructor would throw on a null name; a null entry is silently not
  // saved.
  if (!entry) return;
  DisplaySettings s(entry, DISPLAY_KIND_SYMBOL);
  s.mSetSymbolFormat(format);
  s.mSave();
}

bool DisplaySettingsStore::mLoadTextFormat(const char* entry, CGspTextFormat* format) {
  if (!entry || !format) return false;
  DisplaySettings s(entry, DISPLAY_KIND_TEXT);
  if (!s.mLoad()) return false;
  *format = s.mGetTextFormat();
  return true;
}

void DisplaySettingsStore::mSaveTextFormat(const char* entry, const CGspTextFormat& format) {
  if (!entry) return;
  DisplaySettings s(entry, DISPLAY_KIND_TEXT);
  s.mSetTextFormat(format);
  s.mSave();
}

void display_settings_install() {
  // Static because only its address is handed over, and it must outlive this call.
  static DisplaySettingsStore store;
  gsp_set_display_settings(&store);
}
