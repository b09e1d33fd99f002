/*
 * Fills a scrolling list from server entries and keeps their keys in a parallel vector, so a row
 * number finds its key only while both hold the same order.
 */
#include "database/select_key_pair_panel.h"

#include "panels/multi_select_list.h"

CSelectStringKeyPairPanel::CSelectStringKeyPairPanel(const std::vector<DBNamePk>& entries, int visibleRows,
                                                     int widthChars)
    : CPopupScrollList(visibleRows, widthChars) {
  for (const DBNamePk& e : entries) {
    mGetList()->mAddRow(sRowText(e).c_str(), 0);
    m_keys.push_back(e.pk);
  }
}

CSelectStringKeyPairPanel::~CSelectStringKeyPairPanel() = default;

std::string CSelectStringKeyPairPanel::sRowText(const DBNamePk& entry) { return entry.name + " [" + entry.pk + "]"; }

std::string CSelectStringKeyPairPanel::mRowKey(int row) const {
  // With three entries, rows 0 to 2 give a key, while -1 and 3 give an empty string.
  return row >= 0 && row < int(m_keys.size()) ? m_keys[std::size_t(row)] : std::string();
}
