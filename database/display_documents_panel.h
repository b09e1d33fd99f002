// The popup list of the documents kept under one experiment on the
// laboratory server: name, size in kilobytes, type, who holds it checked
// out, and its key.
#pragma once
#include <string>
#include <vector>

#include "panels/popup_scroll_list.h"
#include "workset/services/database_records.h"

class DisplayDocumentsPanel : public CPopupScrollList {
 public:
  DisplayDocumentsPanel(const DBNamePk& experiment, const std::vector<DBDocument>& documents);
  ~DisplayDocumentsPanel() override;
  // A document's row: the key as the text it is, the size of 64 bits in
  // whole kilobytes.
  static std::string sRowText(const DBDocument& document);
  const std::string& mTitle() const { return m_title; }

 private:
  std::string m_title;
};
