/*
 * Supplies the data behind the text choosers and runs the symbol picker. The colour, face and size
 * lists are filled in their constructors, and a popup's answer is used as an index into them, so
 * their order matters as much as their content. Colours are found by a comparison value that keeps
 * the entry without a colour apart from white. The symbol panel makes its buttons after the panel
 * exists and gives each one its character code as identifier. The event handler turns that
 * identifier back into the character.
 */
#include "overlays/text_choices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/font.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace {

struct NamedColor {
  const char* name;
  uint8_t red, green, blue;
};

// The ink colours in the order of the lists.
constexpr NamedColor kNamedColors[] = {
    {"Black", 0, 0, 0},          {"White", 255, 255, 255},   {"Blue", 0, 0, 255},
    {"Cyan", 0, 255, 255},       {"Green", 0, 255, 0},       {"Magenta", 255, 0, 255},
    {"Red", 255, 0, 0},          {"Yellow", 255, 255, 0},    {"Dk Blue", 0, 0, 128},
    {"Dk Cyan", 0, 128, 128},    {"Dk Green", 0, 128, 0},    {"Dk Magenta", 128, 0, 128},
    {"Dk Red", 128, 0, 0},       {"Dk Yellow", 128, 128, 0}, {"Dk Gray", 128, 128, 128},
    {"Lt Gray", 192, 192, 192},
};

constexpr int32_t kFontSizes[] = {2, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36};

// The symbol panel's description: its own alignment, no elements.
constexpr int32_t kSymbolPanelAlignment = 17;
panel_desc_row g_symbol_rows[] = {
    {PD_ROOT, PD_ALIGN1, kSymbolPanelAlignment, nullptr},
    {0, PD_END, 0, nullptr},
};
panel_desc g_symbol_desc{g_symbol_rows, static_cast<int32_t>(std::size(g_symbol_rows))};

}  // namespace

CColor::CColor(uint8_t red, uint8_t green, uint8_t blue, std::string name, bool none)
    : m_none(none), m_red(red), m_green(green), m_blue(blue), m_name(std::move(name)) {}

// Red sits in the low byte: "Dk Cyan" (0, 128, 128) gives 0x808000.
uint32_t CColor::mColorRef() const {
  return uint32_t(m_red) | uint32_t(m_green) << 8 | uint32_t(m_blue) << 16;
}

// "White" gives 0x00FFFFFF and "(none)", with the same components, 0x80FFFFFF.
uint32_t CColor::mCompareValue() const { return mColorRef() | (m_none ? kNoneBit : 0u); }

bool CColors::mFind(uint32_t compare_value, CColor* out) const {
  bool found = false;
  CColor result;
  for (const CColor& c : m_colors) {
    if (c.mCompareValue() != compare_value) continue;
    result = c;
    found = true;
  }
  // The output is overwritten even when nothing matched, so callers must test the answer before
  // they use it. A null pointer asks only whether the colour exists.
  if (out) *out = result;
  return found;
}

CFontColors::CFontColors(int32_t kind) {
  // This entry goes in first, so front() of a background list is the one without a colour.
  if (kind == FONT_COLORS_BACKGROUND) m_colors.emplace_back(255, 255, 255, "(none)", true);
  for (const NamedColor& c : kNamedColors) m_colors.emplace_back(c.red, c.green, c.blue, c.name);
}

CEnumFonts::CEnumFonts() {
  for (const plat::FontFamily& family : plat::listFontFamilies()) m_faces.push_back(family.name);
  // Taken before mapped names are appended, so that is_installed searches real families only. The
  // lambda asks for begin() afresh on each call because appending can move the vector's storage.
  const std::size_t installed = m_faces.size();
  auto is_installed = [&](const char* family) {
    return std::find(m_faces.begin(), m_faces.begin() + static_cast<std::ptrdiff_t>(installed), family) !=
           m_faces.begin() + static_cast<std::ptrdiff_t>(installed);
  };
  // A mapped name counts only when the family it stands for is installed.
  for (const plat::MappedFace& mapped : plat::mappedFaces())
    if (is_installed(mapped.family) && mFind(mapped.name) < 0) m_faces.emplace_back(mapped.name);
}

int CEnumFonts::mFind(const std::string& face) const {
  auto at = std::find(m_faces.begin(), m_faces.end(), face);
  return at == m_faces.end() ? -1 : static_cast<int>(at - m_faces.begin());
}

CComboBoxFontSizeOptions::CComboBoxFontSizeOptions() : m_sizes(std::begin(kFontSizes), std::end(kFontSizes)) {}

CInsertSymbolPanel::CInsertSymbolPanel(const PlacementDesc& placement, int32_t button_font)
    : CModalPanel(&g_symbol_desc, kPlacementModeOwn), m_placement(placement), m_buttonFont(button_font) {}

void CInsertSymbolPanel::mAfterCreate(pnl* panel) {
  panel_set_title(panel, "Insert Symbol");
  panel->placement = m_placement;
  for (int32_t code = kFirstCode; code <= kLastCode; ++code) {
    const char label[2] = {static_cast<char>(code), '\0'};
    pel* e = panel->mAddToggleButton(panel->root, code, label);
    e->font = m_buttonFont;
    // Code 65 lands in row (65 - 32) / 32 = 1, and code 255 in row 6, above the row of Cancel.
    e->row = (code - kFirstCode) / kButtonsPerRow;
  }
  pel* cancel = panel->mAddPushButton(panel->root, kCancel, "    Cancel    ");
  if (cancel) cancel->row = kCancelRow;
}

int CInsertSymbolPanel::mHandleEvent(pnl* panel) {
  const ControlEvent& e = panel->frames[0];
  if (e.kind == CE_ACTION) {
    // Cancel has to be tested before the mask below: -1 & 0xff is 255, which is also a valid
    // character code.
    if (e.ident == kCancel) {
      m_result = kResultCancelled;
    } else {
      m_result = kResultChosen;
      m_chosen = static_cast<uint8_t>(e.ident & 0xff);
    }
    panel_close(panel);
    return 1;
  }
  if (e.kind == CE_QUIT) {
    m_result = kResultCancelled;
    panel_close(panel);
    return 1;
  }
  return 0;
}
