/*
 * Shows the low-quantity result as a small read-only table: the threshold, a heading row, then one
 * row of counts and one of quantities. The constructor copies the texts and placement,
 * mBuildControls lays out the labels from that copy, and mAfterBuild applies the placement and
 * title. The Done button is the one control whose event ends the modal run.
 */
#include "detection/low_quantity_panel.h"

#include "panels/panel_builder.h"
#include "window/graphics/color_table.h"

namespace {

constexpr int32_t kLqpValueGroup = 1, kLqpPercentGroup = 2, kLqpButtonGroup = 3;
constexpr int kLqpButtonMargin = 6;
constexpr int kLqpHeadingColour = 241;  // light_3d
// The columns' widths in pixels: the two value columns, the share.
constexpr int kLqpValueWidth = 120, kLqpPercentWidth = 64;

}  // namespace

LowQuantityPanel::LowQuantityPanel(const LowQuantityTexts& texts, const PlacementDesc* placement) : m_texts(texts) {
  m_placement.mClear();
  if (placement) m_placement = *placement;
}

void LowQuantityPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddLabel(0, ROW_NEW, "Threshold:");
  b.mAddValueLabel(0, ROW_SAME, m_texts.threshold.c_str(), 0);
  // The first letter steers the layout: S starts the new row and P takes the narrow percent
  // column, so a renamed heading must keep these letters distinct.
  for (const char* heading : {"Spots in Set", "All Valid Spots", "Percent"}) {
    const bool first = heading[0] == 'S';
    pel* e = b.mAddLabel(0, first ? ROW_NEW : ROW_SAME, heading);
    e->mSetBackgroundColor(kLqpHeadingColour);
    e->width_group = heading[0] == 'P' ? kLqpPercentGroup : kLqpValueGroup;
    e->fixed_width = heading[0] == 'P' ? kLqpPercentWidth : kLqpValueWidth;
  }
  // The values only show: value labels of the heading's widths.
  const std::string* rows[2][3] = {{&m_texts.count_in_set, &m_texts.count_valid, &m_texts.count_percent},
                                   {&m_texts.quantity_in_set, &m_texts.quantity_valid, &m_texts.quantity_percent}};
  // Counts come first, then quantities; column 0 opens each row, and column 2 shares the percent
  // heading's group and width so the columns line up.
  for (const auto& row : rows)
    for (int k = 0; k < 3; ++k)
      b.mAddValueLabel(0, k == 0 ? ROW_NEW : ROW_SAME, row[k]->c_str(), k == 2 ? kLqpPercentGroup : kLqpValueGroup)
          ->fixed_width = k == 2 ? kLqpPercentWidth : kLqpValueWidth;
  b.mAddDoneButton(LOW_QUANTITY_DONE, ROW_NEW, kLqpButtonGroup, kLqpButtonMargin);
  mSetDefaultControl(LOW_QUANTITY_DONE);
}

void LowQuantityPanel::mAfterBuild() {
  mSetPlacement(&m_placement);
  mSetTitle("Low Quantity Spots");
}

int LowQuantityPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != LOW_QUANTITY_DONE) return PANEL_GO_ON;
  mSetModalResult(LOW_QUANTITY_DONE);
  return PANEL_END_MODAL;
}
