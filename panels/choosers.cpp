/*
 * Builds, places and closes two popups that pick one value. The combo-box chooser sizes and
 * anchors itself in its constructors, two of which also fill its list, and on a pick it copies the
 * text or pair before ending. The colour chooser lays out its swatches in mBuildControls and later
 * turns the pressed ident back into a tag. The modal result carries just a row number or 0, so
 * callers read the picked value from the getters.
 */
#include "panels/choosers.h"

#include <algorithm>
#include <cstring>

#include "panels/panel_builder.h"
#include "window/graphics/text.h"
#include "window/panels/panel_element_state.h"
#include "window/services/samples_services.h"

// The cast is unchecked, so the anchor must really be a ChooserAnchor. Without a record or a
// matching element the box is left untouched.
bool chooser_element_box(const PlacementPanel* anchor, int ident, Imgbox* out) {
  const pnl* p = static_cast<const ChooserAnchor*>(anchor)->record;
  const pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return false;
  *out = e->rect;
  return true;
}

void ChooserAnchor::mBeside(const pnl* panel, int32_t ident, PlacementDesc* placement) {
  record = panel;
  window = panel ? panel->window : nullptr;
  element_box = chooser_element_box;
  placement->mClear();
  place_beside_element(placement, window ? this : nullptr, ident);
}

namespace {

// An empty list still gets one row, for the blank row mAddChoices puts in; 14 choices show 10 at
// once.
int chooser_rows(const std::vector<std::string>& choices) {
  if (choices.empty()) return 1;
  return std::min(static_cast<int>(choices.size()), CHOOSER_MAX_ROWS);
}

// The control's width in characters of the chooser's font.
int chooser_chars_beside(CPanel* panel, int32_t ident) {
  pnl* p = panel ? panel->mGetRecord() : nullptr;
  pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return CHOOSER_MIN_CHARS;
  // An element not laid out yet has no width, so it is measured first. A control 120 pixels wide
  // with digits 8 wide gives 15 characters.
  if (e->width <= 0) p->mComputeElementSize(e);
  int w = 0, h = 0;
  vgi_digit_size(&w, &h, CHOOSER_FONT);
  return w > 0 ? e->width / w : CHOOSER_MIN_CHARS;
}

// Counts bytes, not drawn width; a longest text of 2 bytes still gives 3 characters.
int chooser_chars_of_longest(const std::vector<std::string>& choices) {
  size_t longest = 0;
  for (const std::string& c : choices) longest = std::max(longest, c.size());
  return std::max(static_cast<int>(longest), CHOOSER_MIN_CHARS);
}

// Colour words of an unmarked swatch: its raised bevel.
constexpr int SWATCH_BEVEL_SLOTS[] = {14, 15, 16, 17};
constexpr int TAG_SWATCH_FRAME = 201;
constexpr int SWATCH_SIZE = 20;
constexpr int16_t CHOOSER_ROOT_SPACE = 2;

}  // namespace

// ---- the combo-box chooser ----

CComboBoxChooser::CComboBoxChooser(const std::vector<std::string>& choices, CPanel* panel, int32_t control_ident)
    : CPopupScrollList(chooser_rows(choices), chooser_chars_beside(panel, control_ident)), m_choices(choices) {
  mPlaceBeside(panel, control_ident);
  mAddChoices();
}

// The base is sized from the parameter, because m_choices is constructed only after the base.
CComboBoxChooser::CComboBoxChooser(const std::vector<std::string>& choices, const PlacementDesc& placement)
    : CPopupScrollList(chooser_rows(choices), chooser_chars_of_longest(choices)), m_choices(choices) {
  mSetPlacement(&placement);
  mAddChoices();
}

CComboBoxChooser::CComboBoxChooser(int visible_rows, int width_chars, CPanel* panel, int32_t control_ident)
    : CPopupScrollList(visible_rows, width_chars) {
  mPlaceBeside(panel, control_ident);
}

CComboBoxChooser::~CComboBoxChooser() = default;

// The anchor is a member because the placement refers to it and must not outlive it. A panel
// without a record or window gives a null anchor.
void CComboBoxChooser::mPlaceBeside(CPanel* panel, int32_t control_ident) {
  pnl* p = panel ? panel->mGetRecord() : nullptr;
  m_anchor.record = p;
  m_anchor.window = p ? p->window : nullptr;
  m_anchor.element_box = chooser_element_box;
  PlacementDesc placement{};
  placement.mBesideElement(p && p->window ? &m_anchor : nullptr, control_ident);
  mSetPlacement(&placement);
}

void CComboBoxChooser::mAddChoices() {
  CMultiSelectList* list = mGetList();
  list->mSetDragMark(true);
  for (const std::string& c : m_choices) list->mAddRow(c.c_str(), 0);
  // Leaves something to pick when there are no choices; picking it answers row 0 with an empty
  // text.
  if (m_choices.empty()) list->mAddRow("", 0);
}

int CComboBoxChooser::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  CMultiSelectList* list = mGetList();
  // Only a pick of a row counts: a click elsewhere on the popup leaves it open.
  if (!list || !list->mOwnsEvent(event)) return PANEL_GO_ON;
  int row = list->mCurrentRow();
  if (row < 0 || !list->mIsSelected(row)) return PANEL_GO_ON;
  // Pairs take precedence over plain choices, and rows must stand in the same order as the vector
  // used. A row beyond that vector still closes the popup with its index, but copies nothing.
  if (!m_pairs.empty()) {
    if (row < static_cast<int>(m_pairs.size())) m_chosenPair = m_pairs[static_cast<size_t>(row)];
  } else if (row < static_cast<int>(m_choices.size())) {
    m_chosenText = m_choices[static_cast<size_t>(row)];
  }
  mSetModalResult(row);
  return mEndPopup();
}

// ---- the colour chooser ----

CColorChooser::CColorChooser(const ColorSpec& initial) : m_initial(initial) {
  // Until a swatch is pressed, mGetChosenColor answers a colour whose bytes are all 0xFF.
  std::memset(m_chosen.bytes, 0xFF, sizeof m_chosen.bytes);
}

CColorChooser::~CColorChooser() = default;

int CColorChooser::mMarkedTag() const {
  return m_match ? palette_find_nearest_color(skel_current_colors(), m_initial) : COLOR_CHOOSER_NO_MARK;
}

void CColorChooser::mBuildControls() {
  pnl* p = mGetRecord();
  p->root->mSetFrameColor(TAG_SWATCH_FRAME);
  p->root->border = 1;
  p->root->packing[0] = CHOOSER_ROOT_SPACE;
  const int marked = mMarkedTag();
  PanelBuilder root(this);
  // Idents follow the order of the tag table, which mOnControlEvent relies on to find the tag
  // again.
  for (int i = 0; i < COLOR_CHOOSER_COUNT; ++i) {
    const int tag = COLOR_CHOOSER_TAGS[i];
    // Two swatches to a row.
    pel* e = root.mAddToggleButton(COLOR_CHOOSER_FIRST_IDENT + i, i % 2 == 0 ? ROW_NEW : ROW_SAME, " ", 0);
    e->min_width = e->min_height = SWATCH_SIZE;
    e->mSetBackgroundColor(tag);
    e->mSetPressedColor(tag);
    std::memset(e->margin, 1, sizeof e->margin);
    e->border = 1;
    if (tag == marked) {
      e->border_style = 0;
      e->mSetFrameColor(TAG_SWATCH_FRAME);
    } else {
      e->border_style = PEL_BORDER_RAISED;
      e->state |= PEL_SELECTABLE;
      for (int slot : SWATCH_BEVEL_SLOTS) e->color[slot] = ColorSpec::mFromTag(TAG_SWATCH_FRAME);
    }
  }
  p->options |= POPUP_STYLE_FLAG;
}

// Ident 103 is swatch 3 and picks tag 222; idents outside 100 to 108 are ignored.
int CColorChooser::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  int i = event.ident - COLOR_CHOOSER_FIRST_IDENT;
  if (i < 0 || i >= COLOR_CHOOSER_COUNT) return PANEL_GO_ON;
  m_chosen = ColorSpec::mFromTag(COLOR_CHOOSER_TAGS[i]);
  mSetModalResult(0);
  if (pnl* p = mGetRecord()) p->state |= PNL_CLOSING;
  if (mRunningModally()) return PANEL_END_MODAL;
  // Outside a modal run the panel owns itself, so it must come from new, and nothing may touch a
  // member after this.
  delete this;
  return PANEL_STOP;
}
