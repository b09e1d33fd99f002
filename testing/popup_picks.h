// Picks in the popup lists of the choosers (CComboBoxChooser) that a panel
// runs on the headless screen: scripted before what opens the list, each
// waits until the list is up and then picks a row or closes it.
#pragma once
#include <cstdint>

#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "testing/alert_steps.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"

namespace atest {

// The ident of a row of a popup list.
inline int32_t popup_row_ident(int row) { return POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row; }

// Once a popup list shows the row: picks it.
inline void pick_popup_row_next(int row) {
  when([row] { return top_panel() && pnl_find(top_panel(), popup_row_ident(row)); },
       [row] { panel_push_event(top_panel(), CE_ACTION, nullptr, 0, popup_row_ident(row), 0); });
}

// Once a popup list is up: closes it without a pick.
inline void close_popup_next() {
  when([] { return top_panel() && pnl_find(top_panel(), popup_row_ident(0)); },
       [] { panel_push_event(top_panel(), CE_ESCAPE, nullptr, 0, -1, 0); });
}

}  // namespace atest
