// Two small modal panels that pick one value and close on the pick: the
// combo-box chooser, a popup list of texts under a control of another
// panel, and the colour chooser, a panel of colour swatches. Closed without
// a pick they answer -2, as every panel does.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/popup_scroll_list.h"
#include "window/graphics/color_table.h"
#include "window/windows/placement.h"

struct StringPair {
  std::string key;
  std::string text;
};

// Where a chooser hangs: beside one element of another panel's record.
struct ChooserAnchor : PlacementPanel {
  const pnl* record = nullptr;
  // Anchors the placement beside the element of the panel (place_beside_element);
  // the anchor must outlive the placement's use.
  void mBeside(const pnl* panel, int32_t ident, PlacementDesc* placement);
};
// The element's box in its panel's window: the anchor's element_box.
bool chooser_element_box(const PlacementPanel* anchor, int ident, Imgbox* out);

// The font whose character width measures a chooser beside a control.
constexpr int CHOOSER_FONT = 26;
// Popups show at most this many rows at once.
constexpr int CHOOSER_MAX_ROWS = 10;
constexpr int CHOOSER_MIN_CHARS = 3;

class CComboBoxChooser : public CPopupScrollList {
 public:
  // Beside the control: as wide as the control.
  CComboBoxChooser(const std::vector<std::string>& choices, CPanel* panel, int32_t control_ident);
  // At the placement: as wide as the longest choice.
  CComboBoxChooser(const std::vector<std::string>& choices, const PlacementDesc& placement);
  // An empty popup of that size beside the control; the owner adds rows
  // and pairs.
  CComboBoxChooser(int visible_rows, int width_chars, CPanel* panel, int32_t control_ident);
  ~CComboBoxChooser() override;

  const std::string& mGetSelectedText() const { return m_chosenText; }
  const StringPair& mGetSelectedPair() const { return m_chosenPair; }

  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  std::vector<std::string> m_choices;
  std::vector<StringPair> m_pairs;

 private:
  void mPlaceBeside(CPanel* panel, int32_t control_ident);
  void mAddChoices();

  ChooserAnchor m_anchor{};
  StringPair m_chosenPair;
  std::string m_chosenText;
};

// The swatches of the colour chooser, in order: colour tags of the
// window layer's colour table. Swatch i has ident 100 + i.
constexpr int COLOR_CHOOSER_TAGS[] = {201, 202, 205, 222, 204, 206, 226, 207, 225};
constexpr int32_t COLOR_CHOOSER_FIRST_IDENT = 100;
constexpr int COLOR_CHOOSER_COUNT = static_cast<int>(sizeof COLOR_CHOOSER_TAGS / sizeof COLOR_CHOOSER_TAGS[0]);
// The marked tag when no swatch is marked: no swatch has it.
constexpr int COLOR_CHOOSER_NO_MARK = 252;

class CColorChooser : public CPanel {
 public:
  explicit CColorChooser(const ColorSpec& initial);
  ~CColorChooser() override;

  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The tag of the marked swatch (COLOR_CHOOSER_NO_MARK without the match).
  int mMarkedTag() const;
  const ColorSpec& mGetChosenColor() const { return m_chosen; }

  ColorSpec m_initial;
  // Whether the swatch nearest to the initial colour is marked.
  bool m_match = true;

 private:
  ColorSpec m_chosen;
};
