/*
 * Builds a popup list with one fixed header row and a tab-separated row for each document, in the
 * order given.
 */
#include "database/display_documents_panel.h"

#include <cstdio>

#include "panels/multi_select_list.h"

namespace {

constexpr int kDocumentRows = 10;
// The sum of the column widths below: 40 + 10 + 15 + 30 + 8.
constexpr int kDocumentListChars = 103;
constexpr double kBytesPerKilobyte = 1024.0;

struct DocumentColumn {
  const char* title;
  int chars;
};
constexpr DocumentColumn kDocumentColumns[] = {
    {"Name", 40}, {"Size KB", 10}, {"Type", 15}, {"Claimed by", 30}, {"PK", 8},
};

}  // namespace

DisplayDocumentsPanel::DisplayDocumentsPanel(const DBNamePk& experiment, const std::vector<DBDocument>& documents)
    : CPopupScrollList(kDocumentRows, kDocumentListChars), m_title("Documents in " + experiment.name) {
  CMultiSelectList* list = mGetList();
  list->mSetFixedHeader(true);
  list->mSetHeaderRow(true);
  for (const DocumentColumn& c : kDocumentColumns) list->mAddColumn(c.chars, c.title);
  for (const DBDocument& d : documents) list->mAddRow(sRowText(d).c_str(), 0);
  mSetTitle(m_title.c_str());
}

DisplayDocumentsPanel::~DisplayDocumentsPanel() = default;

std::string DisplayDocumentsPanel::sRowText(const DBDocument& document) {
  char size[32];
  // Rounded, not cut off: 1700 bytes show as 2, 500 bytes as 0.
  std::snprintf(size, sizeof size, "%.0f", double(document.size) / kBytesPerKilobyte);
  // The fields must keep the order of kDocumentColumns, one tab between neighbours.
  return document.name + "\t" + size + "\t" + document.type + "\t" + document.mGetClaimText() + "\t[" + document.pk +
         "]";
}
