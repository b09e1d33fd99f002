/*
 * Shows what is known of the spot under the cursor: its own parameters, or its quantities across
 * the operands of the experiment. Each command finds the spot, lets a text function gather the
 * title and rows as plain strings, and passes them to a SpotInfoPanel that shows them as a table.
 * Title, headers and rows must be set before the panel is shown, since the table is sized from
 * them when the controls are built. A spot has different indices on a member gel and on the
 * master, and spi_master_spot translates between them. spi_show takes over the panel and opens it
 * at the spot.
 */
#include "viewing/tools/spot_info_panels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/name_tables.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "quantities/spot_quantity_source.h"
#include "quantities/spot_quantity_table.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// No experiment is asked for here, and spot_parameter_texts accepts a null one. The quantity table
// cannot do without it.
constexpr uint32_t kSpotParametersContext = CTX_GAUSSIAN_LOADED;
constexpr uint32_t kQuantityTableContext =
    CTX_MSET_LOADED | CTX_NOT_HIGHER_LEVEL | CTX_GAUSSIAN_LOADED | CTX_MEMBER_MATCHED | CTX_MASTER_IMAGE;
// The same bit filters the search at the cursor and the check in spi_valid, so both agree on which
// spots count.
constexpr uint32_t kSpotInfoValidBit = 0x400;
// The compensation bit of the normalised units word.
constexpr int kSpotInfoCompensated = 0x10;
// The command rows: Spot Parameters runs in non-document windows too.
constexpr uint32_t kSpotParametersFlags = 0x4011;
constexpr uint32_t kQuantityTableFlags = 0x10;
// Open flags of the panels.
constexpr uint32_t kSpotInfoOpenFlags = 4;
// Cell kind of the columns: a field.
constexpr int kSpotInfoCellKind = 2;
// Operand names are cut to this many characters.
constexpr std::size_t kSpotInfoOperandChars = 20;
// Quantities above this are written with an exponent.
constexpr double kSpotInfoExponentFrom = 1e12;
// The world units of a spot's centre and widths are tenths of a millimetre.
constexpr double kSpotInfoMmPerUnit = 0.1;

constexpr const char* kSpotInfoOutsideExperiment = "(Not part of Experiment)";
constexpr const char* kSpotInfoPi0R = "0.R.";
constexpr const char* kSpotInfoSaturatedPrefix = "Saturated ";
constexpr const char* kQtNotMatchedTitle = "Unable to show quantity table.";
constexpr const char* kQtNotMatchedDetail = "Not all members are matched.";
constexpr const char* kQtSpotNotMatched = "This spot is not matched.";

// The format must take exactly one double. The result is cut at 95 characters.
std::string spi_format(const char* format, double value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "%.2f" of a normalised quantity; one without value (negative) is "n.a.".
std::string spi_quantity(const std::string& prefix, double value) {
  // Zero is a value and prints as "0.00"; below zero the prefix is dropped as well.
  if (value < 0) return kSpotInfoNoValue;
  return prefix + spi_format("%.2f", value);
}

// 1e12 itself is still written out as "1000000000000.0", while 2.5e12 becomes "2.500000e+12".
std::string spi_large(double value) { return spi_format(value > kSpotInfoExponentFrom ? "%e" : "%.1f", value); }

bool spi_valid(const GelSpots* gs, int spot) { return gs && gs->mTestSpotFlags(spot, kSpotInfoValidBit); }

// The master spot a spot of the gel stands for: itself on the master, its
// partner through the member's list on a member; -1 when none.
int spi_master_spot(MatchSet* experiment, GelSpots* gel, int spot) {
  if (!experiment) return -1;
  GelSpots* master = experiment->mGetGelSpots(0);
  if (gel == master) return spot;
  // A gel that is no member of the experiment gets no list here and ends as -1. The list leads
  // from master to member, hence the reverse lookup.
  const int member = experiment->mFindMemberBySpots(gel);
  SpotMatchList* list = member >= 1 ? experiment->mGetMasterMatchList(member) : nullptr;
  return list ? list->mGetReverseMatch(spot) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The panel

SpotInfoPanel::SpotInfoPanel(Wsitem* item, int columns) : m_columns(std::max(columns, 1)) {
  // Checked before mAttachItem, so a refused panel has nothing attached. The column count is at
  // least 1 and does not change afterwards.
  if (!item) throw CTLException(dbg_default_tag);
  mAttachItem(item);
}

SpotInfoPanel::~SpotInfoPanel() {
  m_table.reset();
  mDetachItem();
}

// Headers of the wrong count are ignored without a message. mBuildTable relies on this: it indexes
// every column without checking.
void SpotInfoPanel::mSetHeaders(const std::vector<std::string>& texts) {
  if (int(texts.size()) == m_columns) m_headers = texts;
}

// A row whose length differs from the column count is dropped, for the same reason as with the
// headers.
void SpotInfoPanel::mAddRow(const std::vector<std::string>& texts) {
  if (int(texts.size()) == m_columns) m_rows.push_back(texts);
}

// The table gets at least one row, even with no data, and shows at most kSpotInfoVisibleRows of
// them at a time.
void SpotInfoPanel::mBuildTable() {
  const int rows = std::max(1, int(m_rows.size()));
  m_table = std::make_unique<CPanelTable>(this, kSpotInfoTableFirst, rows, m_columns,
                                          std::min(rows, kSpotInfoVisibleRows), nullptr);
  for (int c = 0; c < m_columns; ++c) {
    // A column is as wide as its longest text, header included: under "Member Name" (11
    // characters) a cell "nodata" leaves the width at 11. An empty column still gets 1.
    std::size_t widest = m_headers.empty() ? 0 : m_headers[std::size_t(c)].size();
    for (const std::vector<std::string>& row : m_rows) widest = std::max(widest, row[std::size_t(c)].size());
    m_table->mSetColumnKind(c, kSpotInfoCellKind);
    m_table->mSetColumnWidth(c, int(std::max<std::size_t>(widest, 1)));
    if (!m_headers.empty()) m_table->mSetCellText(TABLE_HEADER_ROW, c, m_headers[std::size_t(c)].c_str());
  }
  // Runs over the real rows, not the count given to the table, so the one row of an empty table
  // stays without text.
  for (int r = 0; r < int(m_rows.size()); ++r)
    for (int c = 0; c < m_columns; ++c) m_table->mSetCellText(r, c, m_rows[std::size_t(r)][std::size_t(c)].c_str());
}

void SpotInfoPanel::mBuildControls() {
  // The table is made anew with the build: its cells hold the texts.
  m_table.reset();
  // The table has to exist before its controls can be built into the frame below.
  mBuildTable();
  PanelBuilder b(this);
  PanelBuilder frame = b.mAddFrame(kSpotInfoFrame, ROW_NEW);
  m_table->mBuildControls(frame, ROW_NEW);
  if (!m_title.empty()) mSetTitle(m_title.c_str());
}

// ---------------------------------------------------------------------------
// Spot Parameters

SpotParameterTexts spot_parameter_texts(MatchSet* experiment, GelSpots* gel, int s) {
  // A null gel or a spot outside 0 to totspots - 1 gives empty texts: no title and no rows.
  SpotParameterTexts out;
  if (!gel || s < 0 || s >= gel->totspots) return out;
  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  // True for the experiment's master and for its members. A gel shown beside an experiment without
  // belonging to it is treated like one with no experiment.
  const bool inExperiment = experiment && master && (gel == master || experiment->mFindMemberBySpots(gel) >= 1);
  // The spot the numbers come from: the master's.
  const int numbering = inExperiment ? spi_master_spot(experiment, gel, s) : s;
  // Two spots are in play from here on. If spot 12 of a member is matched to master spot 40, then
  // SSP, DSN, Mr and pI are read from the master at 40, while quantity, quality, peak, centre and
  // sigmas come from the member at 12.
  GelSpots* numbers = inExperiment ? master : gel;
  const bool numbered = spi_valid(numbers, numbering);
  if (inExperiment)
    out.title = "SSP " + (numbered ? numbers->mGetSspText(numbering) : std::string(kSpotInfoNoValue)) + "; DSN " +
                (numbered ? numbers->mGetDsnText(numbering) : std::string(kSpotInfoNoValue));
  else
    out.title = kSpotInfoOutsideExperiment;
  const float mr = numbered ? numbers->mGetSpotMr(numbering) : 0.0f;
  const float pi = numbered ? numbers->mGetSpotPi(numbering) : 0.0f;
  const std::string mrText = mr > 0 ? spi_format("%.1f", mr) : kSpotInfoNoValue;
  // The sign of pI chooses the text: 5.2 prints "5.2", a negative value prints "0.R.", and zero
  // means not known.
  const std::string piText = pi > 0 ? spi_format("%.1f", pi) : pi < 0 ? kSpotInfoPi0R : kSpotInfoNoValue;
  // One known value is enough for the row; the other then shows the no-value text.
  const bool mrPiKnown = mr > 0 || pi != 0;
  // Units: the experiment's, or the gel's own outside one.
  int code = 0;
  // These defaults stay when the gel is outside the experiment and has no gel record: no unit
  // names and a scale of 1.
  std::string unitName, areaName;
  float scale = 1;
  if (inExperiment) {
    code = experiment->m_quan_units;
    unitName = unit_name(code);
    scale = unit_scale(code);
    // User-defined units have no entry to look up by code, so their text comes from the
    // experiment, or below from the gel.
    areaName = code == kMsetQuanUnitsUser ? experiment->mGetQuanUnitsText() : unit_area_name(code);
  } else if (gel->gel) {
    code = gel->gel->quan_units;
    unitName = unit_name(code);
    scale = unit_scale(code);
    // The units text is a fixed array that may lack a terminator, so its length is bounded by the
    // array's size.
    areaName = code == kMsetQuanUnitsUser ? std::string(gel->gel->quan_units_text, strnlen(gel->gel->quan_units_text, sizeof gel->gel->quan_units_text))
                                          : unit_area_name(code);
  }
  const std::string prefix = gel->mIsSpotSaturated(s) ? kSpotInfoSaturatedPrefix : "";
  const double raw = gel->mGetSpotQuantity(s);
  // On the master, or without a gel record, quantity and peak are printed without a unit and the
  // normalized rows are left out.
  const bool withUnits = gel != master && gel->gel;
  if (withUnits) {
    out.rows.push_back({"Quantity", prefix + spi_format("%.2f", raw) + " " + areaName});
    if (inExperiment && experiment->m_norm_method != MSET_NORM_NONE) {
      // At least 1 here: the gel belongs to the experiment and is not its master.
      const int member = experiment->mFindMemberBySpots(gel);
      const int units = experiment->mGetNormUnits(0);
      // The compensation bit is no part of the unit's number and is cleared before the name is
      // looked up: 0x13 is looked up as 0x03.
      const std::string name = experiment->mGetNormUnitsName(units & ~kSpotInfoCompensated);
      const double q = experiment->mGetSpotQuantity(member, s, false);
      out.rows.push_back({name, spi_quantity(prefix, q)});
      // Compensated units add a second row. With q = 50 and a factor of 1.2 it shows 60.00. A
      // negative q is passed on unmultiplied, so that it still reads as no value.
      if (units & kSpotInfoCompensated)
        out.rows.push_back(
            {"(comp) " + name, spi_quantity(prefix, q < 0 ? q : experiment->mGetCompensationFactor(member) * q)});
    }
  } else {
    out.rows.push_back({"Quantity", spi_format("%.2f", raw)});
  }
  if (mrPiKnown) out.rows.push_back({"MrpI", mrText + " , " + piText});
  // The gel may have no quality array; the row then shows 0.
  out.rows.push_back({"Quality", gel->qual ? std::to_string(gel->qual[s]) : std::string("0")});
  // The unit scale is applied to the peak height alone; the quantity above is printed as it was
  // read.
  const std::string peak = prefix + spi_format("%.2f", double(scale) * gel->mGetSpotHeight(s));
  out.rows.push_back({"Peak val", withUnits ? peak + " " + unitName : peak});
  const CRealPoint at = gel->mGetSpotPosition(s);
  const CRealPoint sig = gel->mGetSpotSigmas(s);
  char text[96];
  // A centre at 1234 units prints as 123.40.
  std::snprintf(text, sizeof text, "%.2f, %.2f", at.m_x * kSpotInfoMmPerUnit, at.m_y * kSpotInfoMmPerUnit);
  out.rows.push_back({"Center (mm)", text});
  std::snprintf(text, sizeof text, "%.2f, %.2f", sig.m_x * kSpotInfoMmPerUnit, sig.m_y * kSpotInfoMmPerUnit);
  out.rows.push_back({"Sigmas (mm)", text});
  return out;
}

namespace {

// Shows the panel at the spot's centre in the command's window; deletes it
// when it cannot open.
int spi_show(SpotInfoPanel* panel, CommandRecord* record, GelSpots* gel, int spot) {
  // Takes over the panel: after a CTLException it is already deleted and -1 comes back, so callers
  // only pass the result on. The placement must be set before mShow, and it also places the alert.
  PlacementDesc at{};
  const CRealPoint centre = gel->mGetSpotPosition(spot);
  at.mAtImagePoint(record->window, Crdloc{centre.m_x, centre.m_y});
  try {
    panel->mSetPlacement(&at);
    panel->mShow(kSpotInfoOpenFlags);
  } catch (const CTLException& e) {
    delete panel;
    alert_show(e.text(), nullptr, &at);
    return -1;
  }
  return 0;
}

}  // namespace

int cmd_spot_parameters(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kSpotParametersContext);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gel = c->gel_spots;
  const int s = gsp_spot_at_cursor(record, kSpotInfoValidBit, true);
  if (s < 0) return -1;
  // The gel's own item is preferred; the context's item stands in when the gel has none.
  Wsitem* item = gel->item ? gel->item : c->item;
  if (!item) return -1;
  // Whether the gel is the experiment's is the gel's own: a member's tile
  // may show its gel image or scan, items that lie outside the experiment's.
  const SpotParameterTexts texts = spot_parameter_texts(c->mset, gel, s);
  // Two columns, a label and its value, to match the pairs spot_parameter_texts builds; mAddRow
  // would drop rows of another length.
  auto* panel = new SpotInfoPanel(item, 2);
  panel->mSetPanelTitle(texts.title);
  for (const std::vector<std::string>& row : texts.rows) panel->mAddRow(row);
  return spi_show(panel, record, gel, s);
}

// ---------------------------------------------------------------------------
// Quantity Table

QuantityTableTexts quantity_table_texts(MatchSet* experiment, GelSpots* gel, int s) {
  // There are three outcomes: shown set with headers and rows; an alert text to be reported; or
  // neither, when the user cancelled or no operands are configured, in which case the command ends
  // silently.
  QuantityTableTexts out;
  if (!experiment->mAllMembersMatched()) {
    out.alert = kQtNotMatchedTitle;
    out.detail = kQtNotMatchedDetail;
    return out;
  }
  GelSpots* master = experiment->mGetGelSpots(0);
  const int ms = spi_master_spot(experiment, gel, s);
  // The table is filled by master spot, so a member's spot without a valid partner on the master
  // has nothing to show.
  if (ms < 0 || !spi_valid(master, ms)) {
    out.alert = kQtSpotNotMatched;
    return out;
  }
  try {
    SpotQuanSource source(experiment);
    source.mLoadActiveConfig();
    if (source.mGetOperands().empty()) return out;
    // The averaging mode of the active configuration decides the layout: four columns for averaged
    // groups, two for single members. The rows below must keep to the same count as the headers.
    const bool groups = source.m_avgMode != SQ_AVERAGE_NONE;
    SpotQuanTable table;
    // Filled for this one master spot, so the texts and cells below are all read at spot index 0.
    source.mFillTable(table, ms);
    out.headers = groups ? std::vector<std::string>{"Group", "Average", "CV", "Count"}
                         : std::vector<std::string>{"Member Name", "Quantity"};
    const bool dsn = master->dsn != nullptr;
    // Without DSN numbers on the master the title is the SSP text followed by " none".
    out.title = table.mSspText(0) + (dsn ? "; " + table.mDsnText(0) : std::string(" none"));
    for (int k = 0; k < table.mGetOperandCount(); ++k) {
      const std::string name = table.mOperandName(k).substr(0, kSpotInfoOperandChars);
      const SpotQuanCell cell = table.mGetCell(0, k, 0);
      if (groups) {
        out.rows.push_back(
            {name, spi_large(cell.m_value), spi_format("%.0f%%", cell.m_cv), std::to_string(cell.m_valueCount)});
      } else {
        // Unmatched is tested first, so a cell with both marks reads "nodata". In either case the
        // stored value is not shown.
        out.rows.push_back({name, cell.m_unmatched ? "nodata" : cell.m_saturated ? "satur" : spi_large(cell.m_value)});
      }
    }
  } catch (const CTLCanceledException&) {
    return QuantityTableTexts{};
  } catch (const CTLException& e) {
    // A new object, so that headers or rows gathered before the exception do not reach the caller.
    QuantityTableTexts refused;
    refused.alert = e.text();
    return refused;
  }
  // Reached only when every row was built, so shown vouches for complete texts.
  out.shown = true;
  return out;
}

int cmd_quantity_table(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kQuantityTableContext);
  if (!c || !c->mset || !c->gel_spots) return -1;
  MatchSet* experiment = c->mset;
  GelSpots* gel = c->gel_spots;
  const int s = gsp_spot_at_cursor(record, kSpotInfoValidBit, true);
  if (s < 0) return -1;
  const QuantityTableTexts texts = quantity_table_texts(experiment, gel, s);
  // An empty alert means there is nothing to report, and the command just ends with -1.
  if (!texts.shown) {
    if (!texts.alert.empty())
      alert_show(texts.alert.c_str(), texts.detail.empty() ? nullptr : texts.detail.c_str(), c->placement);
    return -1;
  }
  Wsitem* item = experiment->m_item;
  if (!item) return -1;
  // The column count is taken from the headers, 4 or 2, which keeps mSetHeaders and mAddRow from
  // ignoring the texts.
  auto* panel = new SpotInfoPanel(item, int(texts.headers.size()));
  panel->mSetHeaders(texts.headers);
  panel->mSetPanelTitle(texts.title);
  for (const std::vector<std::string>& row : texts.rows) panel->mAddRow(row);
  return spi_show(panel, record, gel, s);
}

// Enters both commands in the command table; until this has run, neither has a handler from here.
void spot_info_install() {
  skel_add_command_handler({kSpotParametersCmd, &cmd_spot_parameters, kSpotParametersFlags});
  skel_add_command_handler({kQuantityTableCmd, &cmd_quantity_table, kQuantityTableFlags});
}
