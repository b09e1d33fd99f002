/*
 * Carries one user's defaults for new text between memory and a settings file. The constructor
 * fixes the section and the path from the current user and the kind, and each load or save opens a
 * fresh section object on them. Loading uses the present member values as fallbacks and brings
 * codes and sizes into range. Saving writes the same keys back, so a key added to mRead needs its
 * partner in mWrite.
 */
#include "overlays/text_overlay_settings.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "shell/install_paths.h"

namespace {

const char* settings_file(int32_t kind) {
  switch (kind) {
    case TEXT_DEFAULTS_VOLUME_USER_LABEL: return "volumeUserLabel.prm";
    case TEXT_DEFAULTS_VOLUME_AUTO_LABEL: return "volumeAutoRenamelabel.prm";
    default: return "textoverlay.prm";
  }
}

// The current value goes in as 0 or 1 for the fallback, and a stored number other than 0 counts as
// true: a 2 reads as true and is saved again as 1.
bool read_flag(const CSettingsSection& s, const char* key, bool current) {
  return s.mGetInt(key, current ? 1 : 0) != 0;
}

// Settings hold signed integers, so the casts here and in mWrite carry the 32 bits through
// unchanged: 0xFFFFFFFF is stored as -1 and read back as 0xFFFFFFFF.
uint32_t read_color(const CSettingsSection& s, const char* key, uint32_t current) {
  return static_cast<uint32_t>(s.mGetInt(key, static_cast<int>(current)));
}

}  // namespace

// Clamping happens in 64 bits, before the narrowing, so a huge value cannot wrap: 5000 gives 1638
// and 0 gives 1.
int32_t text_point_size_clamp(int64_t points) {
  return static_cast<int32_t>(std::clamp<int64_t>(points, kTextMinPointSize, kTextMaxPointSize));
}

// An unknown code falls back to 0, not to the nearest code: 3 gives 0, not 2.
int32_t text_alignment_code(int32_t code) { return code >= 0 && code <= kTextAlignmentLast ? code : 0; }

int32_t text_rotation_code(int32_t code) { return code >= 0 && code <= kTextRotationLast ? code : 0; }

std::string text_overlay_settings_section() {
  return CTextOverlaySettings::kSectionPrefix + install_paths().user_name;
}

std::string text_overlay_settings_path(int32_t kind) {
  return path_join(install_paths().user_prm_dir, std::string(settings_file(kind)));
}

CTextOverlaySettings::CTextOverlaySettings(int32_t kind)
    : m_section(text_overlay_settings_section()), m_path(text_overlay_settings_path(kind)) {}

bool CTextOverlaySettings::mLoad() {
  CSettingsSection section(m_section, m_path);
  if (!section.mLoad()) return false;
  mRead(section);
  return true;
}

void CTextOverlaySettings::mSave() {
  CSettingsSection section(m_section, m_path);
  // The result is ignored on purpose, since a first save finds no section yet and must still go on
  // to write one.
  section.mLoad();
  mWrite(section);
  section.mSave();
}

void CTextOverlaySettings::mRead(const CSettingsSection& s) {
  // The check covers the fallback too, so a member set out of range in memory also becomes 0 here.
  m_alignment = text_alignment_code(s.mGetInt("ALIGNMENT", m_alignment));
  m_rotation = text_rotation_code(s.mGetInt("ROTATION", m_rotation));
  m_transparentBackground = read_flag(s, "TRANSPARENT_BACKGROUND", m_transparentBackground);
  m_backgroundColor = read_color(s, "BACKGROUND_COLOR", m_backgroundColor);
  m_formatMask = read_color(s, "FORMAT_MASK", m_formatMask);
  s.mGetString("FACE", m_face);
  m_size = text_point_size_clamp(s.mGetInt("SIZE", m_size));
  m_color = read_color(s, "COLOR", m_color);
  m_bold = read_flag(s, "BOLD", m_bold);
  m_italic = read_flag(s, "ITALIC", m_italic);
  m_underlined = read_flag(s, "UNDERLINED", m_underlined);
  m_scriptStyle = s.mGetInt("SCRIPT_STYLE", m_scriptStyle);
}

void CTextOverlaySettings::mWrite(CSettingsSection& s) const {
  s.mSetInt("ALIGNMENT", m_alignment);
  s.mSetInt("ROTATION", m_rotation);
  s.mSetInt("TRANSPARENT_BACKGROUND", m_transparentBackground ? 1 : 0);
  s.mSetInt("BACKGROUND_COLOR", static_cast<int>(m_backgroundColor));
  s.mSetInt("FORMAT_MASK", static_cast<int>(m_formatMask));
  s.mSetString("FACE", m_face);
  s.mSetInt("SIZE", m_size);
  s.mSetInt("COLOR", static_cast<int>(m_color));
  s.mSetInt("BOLD", m_bold ? 1 : 0);
  s.mSetInt("ITALIC", m_italic ? 1 : 0);
  s.mSetInt("UNDERLINED", m_underlined ? 1 : 0);
  s.mSetInt("SCRIPT_STYLE", m_scriptStyle);
}
