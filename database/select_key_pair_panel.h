// The chooser of server entries: one row per entry, "name [pk]", in the
// order given; the pk of each row is kept beside it.
#pragma once
#include <string>
#include <vector>

#include "panels/popup_scroll_list.h"
#include "workset/services/database_records.h"

class CSelectStringKeyPairPanel : public CPopupScrollList {
 public:
  CSelectStringKeyPairPanel(const std::vector<DBNamePk>& entries, int visibleRows, int widthChars);
  ~CSelectStringKeyPairPanel() override;
  // The row's text as the chooser shows it.
  static std::string sRowText(const DBNamePk& entry);
  // The pk of a row; empty outside the rows.
  std::string mRowKey(int row) const;

 private:
  std::vector<std::string> m_keys;
};
