// The choices the text properties offer: the installed faces, a fixed list
// of point sizes, named colours for the ink and the background, and the
// modal "Insert Symbol" panel with one button per character 32 to 255.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "overlays/modal_panels.h"
#include "window/windows/placement.h"

// A colour with the name choosers show. The none flag marks the entry that
// stands for no colour at all (a transparent background).
class CColor {
 public:
  // Set in the comparison value of the entry without a colour, so that it
  // never equals white.
  static constexpr uint32_t kNoneBit = 0x80000000u;

  CColor() = default;
  CColor(uint8_t red, uint8_t green, uint8_t blue, std::string name, bool none = false);
  virtual ~CColor() = default;
  CColor(const CColor&) = default;
  CColor& operator=(const CColor&) = default;

  // red | green << 8 | blue << 16.
  uint32_t mColorRef() const;
  // The colour value with the none flag in bit 31.
  uint32_t mCompareValue() const;
  bool mIsNone() const { return m_none; }
  uint8_t mRed() const { return m_red; }
  uint8_t mGreen() const { return m_green; }
  uint8_t mBlue() const { return m_blue; }
  const std::string& mName() const { return m_name; }

 private:
  bool m_none = false;
  uint8_t m_red = 0, m_green = 0, m_blue = 0;
  std::string m_name;
};

class CColors {
 public:
  virtual ~CColors() = default;
  // The last entry whose comparison value is the value; false (and an empty
  // colour) when there is none.
  bool mFind(uint32_t compare_value, CColor* out) const;
  const std::vector<CColor>& mColors() const { return m_colors; }

 protected:
  std::vector<CColor> m_colors;
};

enum : int32_t { FONT_COLORS_INK = 0, FONT_COLORS_BACKGROUND = 1 };

// The ink colours (16 named colours from "Black"), or the background
// colours ("(none)" and the same 16).
class CFontColors : public CColors {
 public:
  explicit CFontColors(int32_t kind);
};

// The installed faces: the scalable families in the order fontconfig
// lists them, then the face names the platform maps to installed families
// ("Arial", "Times New Roman", ...), each once. Without fonts it is empty.
class CEnumFonts {
 public:
  CEnumFonts();
  virtual ~CEnumFonts() = default;
  std::size_t mCount() const { return m_faces.size(); }
  const std::string& mFace(std::size_t index) const { return m_faces.at(index); }
  const std::vector<std::string>& mFaces() const { return m_faces; }
  // The index of the face, compared byte for byte (case counts); -1 when
  // it is not installed.
  int mFind(const std::string& face) const;

 private:
  std::vector<std::string> m_faces;
};

// The point sizes the size list offers.
class CComboBoxFontSizeOptions {
 public:
  CComboBoxFontSizeOptions();
  virtual ~CComboBoxFontSizeOptions() = default;
  const std::vector<int32_t>& mSizes() const { return m_sizes; }

 private:
  std::vector<int32_t> m_sizes;
};

// "Insert Symbol": a button for each character 32 to 255 and Cancel. The
// run answers 0 with the chosen character, or 1 after Cancel or closing.
class CInsertSymbolPanel : public CModalPanel {
 public:
  static constexpr int32_t kFirstCode = 32;
  static constexpr int32_t kLastCode = 255;
  static constexpr int32_t kButtonsPerRow = 32;
  static constexpr int32_t kCancel = -1;
  static constexpr int32_t kCancelRow = 8;
  static constexpr int32_t kResultChosen = 0;
  static constexpr int32_t kResultCancelled = 1;

  CInsertSymbolPanel(const PlacementDesc& placement, int32_t button_font);

  void mAfterCreate(pnl* panel) override;
  int mHandleEvent(pnl* panel) override;
  // The character of the button pressed; 0 until one was.
  uint8_t mChosen() const { return m_chosen; }

 private:
  PlacementDesc m_placement;
  uint8_t m_chosen = 0;
  int32_t m_buttonFont;
};
