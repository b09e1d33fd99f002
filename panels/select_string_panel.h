// A popup list of texts, one row per text in the order given; running it
// answers the picked row's index (0 for the first) or the popup's closed
// value when nothing was picked.
#pragma once
#include <string>
#include <vector>

#include "panels/popup_scroll_list.h"

class CSelectStringPanel : public CPopupScrollList {
 public:
  CSelectStringPanel(const std::vector<std::string>& texts, int visible_rows, int width_chars);
};
