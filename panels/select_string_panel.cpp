/*
 * Fills a popup scroll list with one row per given text, in the vector's order.
 */
#include "panels/select_string_panel.h"

#include "panels/multi_select_list.h"

CSelectStringPanel::CSelectStringPanel(const std::vector<std::string>& texts, int visible_rows, int width_chars)
    : CPopupScrollList(visible_rows, width_chars) {
  for (const std::string& text : texts) mGetList()->mAddRow(text.c_str(), 0);
}
