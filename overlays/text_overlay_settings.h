// Each user's defaults for new text: the character format typing starts
// with and the alignment, orientation and background of a text overlay.
// Three independent sets, one per kind of text, each in a settings file of
// its own beside the user's parameter file, in a section named after the
// user, so that several users can share one file.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/settings.h"

// The kinds of defaults and their files.
enum : int32_t {
  TEXT_DEFAULTS_OVERLAY = 0,            // "textoverlay.prm"
  TEXT_DEFAULTS_VOLUME_USER_LABEL = 1,  // "volumeUserLabel.prm"
  TEXT_DEFAULTS_VOLUME_AUTO_LABEL = 2,  // "volumeAutoRenamelabel.prm"
};

// Alignment codes: 0 left, 1 centre, 2 right. Rotation codes: 0
// horizontal, 1 a quarter turn counter-clockwise, 2 a half turn, 3 a
// quarter turn clockwise.
constexpr int32_t kTextAlignmentLast = 2;
constexpr int32_t kTextRotationLast = 3;
// Point sizes the edit control can show; stored sizes are kept inside them.
constexpr int32_t kTextMinPointSize = 1;
constexpr int32_t kTextMaxPointSize = 1638;
// Format mask bits of the editor.
enum : uint32_t {
  TEXT_FORMAT_FACE = 0x1, TEXT_FORMAT_SIZE = 0x2, TEXT_FORMAT_BOLD = 0x4, TEXT_FORMAT_ITALIC = 0x8,
  TEXT_FORMAT_UNDERLINE = 0x10, TEXT_FORMAT_COLOR = 0x20, TEXT_FORMAT_SCRIPT = 0x40,
};

// Stored values from files and records, made safe to use: a size is held
// to the edit control's range, an unknown alignment or rotation reads as 0.
int32_t text_point_size_clamp(int64_t points);
int32_t text_alignment_code(int32_t code);
int32_t text_rotation_code(int32_t code);

// The section name of the current user's defaults.
std::string text_overlay_settings_section();
// The file of a kind in the folder of the user's parameter file; a kind
// outside the table uses the text overlays' file.
std::string text_overlay_settings_path(int32_t kind);

class CTextOverlaySettings : public CSettings {
 public:
  static constexpr const char* kSectionPrefix = "Text Overlay Defaults For:  ";
  static constexpr const char* kDefaultFace = "Arial";
  static constexpr int32_t kDefaultPointSize = 12;
  static constexpr uint32_t kDefaultFormatMask = TEXT_FORMAT_FACE | TEXT_FORMAT_SIZE | TEXT_FORMAT_COLOR;

  // The built-in defaults for the kind's file; nothing is read yet.
  explicit CTextOverlaySettings(int32_t kind);

  // Reads the user's section of the kind's file; false (and the values as
  // they were) when the section is missing.
  bool mLoad();
  // Writes the values into the user's section, keeping the file's other
  // sections and keys. Throws CTLException when the file cannot be written.
  void mSave();

  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;

  const std::string& mPath() const { return m_path; }
  const std::string& mSection() const { return m_section; }

  int32_t m_alignment = 0;
  int32_t m_rotation = 0;
  bool m_transparentBackground = true;
  uint32_t m_backgroundColor = 0;
  uint32_t m_formatMask = kDefaultFormatMask;
  std::string m_face = kDefaultFace;
  int32_t m_size = kDefaultPointSize;
  uint32_t m_color = 0;
  bool m_bold = false;
  bool m_italic = false;
  bool m_underlined = false;
  int32_t m_scriptStyle = 0;  // 0 normal, 1 superscript, 2 subscript

 private:
  std::string m_section;
  std::string m_path;
};
