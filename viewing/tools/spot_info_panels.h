// Facts about the spot under the cursor in small modeless table panels:
// "Spot Parameters" lists its numbers, quantities, quality, peak, centre
// and widths; "Quantity Table" lists the matched master spot's quantity
// for every operand of the experiment's active graph configuration. A
// panel closes itself when the item it was opened for goes away.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CPanelTable;
class GelSpots;
class MatchSet;
class Wsitem;
struct CommandRecord;

constexpr int32_t kSpotParametersCmd = 3561;
constexpr int32_t kQuantityTableCmd = 1525;
// The table's rows shown at once; more scroll.
constexpr int kSpotInfoVisibleRows = 20;
constexpr int32_t kSpotInfoFrame = 101;
constexpr int32_t kSpotInfoTableFirst = 2000;
// What a quantity without value reads.
constexpr const char* kSpotInfoNoValue = "n.a.";

class SpotInfoPanel : public CPanel {
 public:
  // Throws CTLException "HA" without an item.
  SpotInfoPanel(Wsitem* item, int columns);
  ~SpotInfoPanel() override;

  void mBuildControls() override;

  void mSetPanelTitle(const std::string& text) { m_title = text; }
  // Taken only with exactly one text per column.
  void mSetHeaders(const std::vector<std::string>& texts);
  void mAddRow(const std::vector<std::string>& texts);

  int mColumns() const { return m_columns; }
  const std::string& mTitle() const { return m_title; }
  const std::vector<std::string>& mHeaders() const { return m_headers; }
  const std::vector<std::vector<std::string>>& mRows() const { return m_rows; }
  CPanelTable* mTable() const { return m_table.get(); }

 private:
  void mBuildTable();

  int m_columns;
  std::unique_ptr<CPanelTable> m_table;
  std::string m_title;
  std::vector<std::string> m_headers;
  std::vector<std::vector<std::string>> m_rows;
};

// The rows of Spot Parameters for spot s of the gel (label, value), and the
// title, as the panel shows them; the experiment may be null.
struct SpotParameterTexts {
  std::string title;
  std::vector<std::vector<std::string>> rows;
};
SpotParameterTexts spot_parameter_texts(MatchSet* experiment, GelSpots* gel, int spot);

// What Quantity Table shows for spot s of one of the experiment's gels:
// the panel's title, headers and rows, or (shown false) the refusal's
// alert and detail, none for a quiet refusal.
struct QuantityTableTexts {
  bool shown = false;
  std::string alert, detail;
  std::string title;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};
QuantityTableTexts quantity_table_texts(MatchSet* experiment, GelSpots* gel, int spot);

int cmd_spot_parameters(CommandRecord* record);
int cmd_quantity_table(CommandRecord* record);
void spot_info_install();
