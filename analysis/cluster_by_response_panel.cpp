/*
 * Opens one modeless panel over an experiment, fits a principal component model to its member gels
 * and plots the outcome. The constructor takes the member and plot counts, which then fix the rows
 * and their draw callbacks. mCompute fills the scores, loadings and spot order; the draw handlers
 * read them later through mTypicalValues and mSpotValues, so a redraw never refits. Most control
 * events change a stored member, refit where the case asks for it, and end in mUpdateControls,
 * which writes the members back to the controls and redraws the plots. The command, the handlers
 * and the destructor share one pointer to the open panel.
 */
#include "analysis/cluster_by_response_panel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "panels/list_frames.h"
#include "panels/panel_builder.h"
#include "quantities/spot_quantity_source.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/viewing_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// The command needs the experiment of a master image.
constexpr uint32_t kCbrContext = CTX_MASTER_IMAGE;
// Placement beside the experiment's display window.
constexpr uint32_t kCbrAlignment = 4625;
// Radio and size groups.
constexpr int32_t kInputRadio = 1;
constexpr int32_t kConfidenceRadio = 2;
// Shared by the toggle button and the Done and Help buttons, which are sized as one group although
// they sit in different frames.
constexpr int32_t kButtonGroup = 3;
// Colour tags of the plots: the cleared window, the paper, the outline,
// the line and the bars.
constexpr int kTagCleared = 214;
constexpr int kTagPaper = 202;
constexpr int kTagOutline = 245;
constexpr int kTagLine = 207;
constexpr int kTagBar = 201;
// Plot margins: the outline sits this far inside the area, and the points
// leave this much room in all.
constexpr int kPlotInset = 5;
constexpr int kPlotRoom = 9;

// The pointer does not own the panel. The constructor sets it as its last step, so a constructor
// that throws leaves it as it was, and the destructor clears it.
struct ClusterPanelState {
  ClusterByResponsePanel* open = nullptr;
};

// A function-local static is built at the first call, so the state does not depend on the order in
// which other files' globals are initialised.
ClusterPanelState& cbr_state() {
  static ClusterPanelState s;
  return s;
}

// Runs parallel to kConfidenceTexts: mBuildControls walks both with one index, so an entry added
// to one needs its partner at the same place in the other.
const int32_t kConfidenceRadios[] = {CBR_CONFIDENCE_90, CBR_CONFIDENCE_95, CBR_CONFIDENCE_98, CBR_CONFIDENCE_99};
const char* const kConfidenceTexts[] = {"90", "95", "98", "99"};

// Gives the ident of row i's drawing area; row 4 of the typical list is 2000 + 3 * 4 + 2 = 2014.
// The typical rows stay below the spot rows' base of 3000 for up to 333 members, whose last
// drawing area is 2998.
int32_t typical_area(int i) { return CBR_TYPICAL_ROW_BASE + CBR_ROW_STEP * i + 2; }
// Follows the same scheme from the base 3000. With at most 100 spot plots the last drawing area is
// 3000 + 3 * 99 + 2 = 3299.
int32_t spot_area(int j) { return CBR_SPOT_ROW_BASE + CBR_ROW_STEP * j + 2; }

// Serves both plot lists; entry->user holds the row index given at registration in mAfterOpen. The
// return value is 0 on each path, whether or not something was drawn.
int plot_draw_handler(PanelEvent* event, HandlerEntry* entry, bool typical) {
  if (!event || !entry || !event->gc) return 0;
  auto* panel = static_cast<ClusterByResponsePanel*>(entry->owner);
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      // The owner is compared with the open panel before it is used, so an entry that outlives its
      // panel draws nothing instead of reaching through a stale pointer.
      if (panel && panel == ClusterByResponsePanel::mOpenPanel()) {
        if (typical) panel->mDrawTypicalResponse(event->gc, entry->user);
        else panel->mDrawSpotProfile(event->gc, entry->user);
      }
      break;
    case PE_RESIZE: vgi_reset_view(event->gc); break;
    default: break;
  }
  return 0;
}

// The callback signature has no room for the kind of plot, so each list gets its own thin handler
// that supplies the flag.
int typical_draw_handler(PanelEvent* event, HandlerEntry* entry) { return plot_draw_handler(event, entry, true); }
int spot_draw_handler(PanelEvent* event, HandlerEntry* entry) { return plot_draw_handler(event, entry, false); }

}  // namespace

ClusterByResponsePanel* ClusterByResponsePanel::mOpenPanel() { return cbr_state().open; }

// Drops the pointer without deleting the panel. Draw events of a panel that is still alive are
// ignored afterwards, because the handler no longer finds it as the open one.
void cluster_by_response_reset() { cbr_state().open = nullptr; }

// Each precondition is checked before the item is attached and the panel is made known as the open
// one. The command turns the exception text into its alert.
ClusterByResponsePanel::ClusterByResponsePanel(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment || !experiment->m_item) throw CTLException("The experiment has no workset item.");
  // Index 0 addresses the master; the member gels are numbered from 1, as the loop in mCompute
  // shows.
  m_masterSpots = experiment->mGetGelSpots(0);
  if (!m_masterSpots || m_masterSpots->totspots <= 0) throw CTLException("The master has no spots.");
  if (!experiment->m_master || !experiment->m_master->m_gspItem)
    throw CTLException("The master's gel spots have no workset item.");
  mAttachItem(experiment->m_item);
  m_memberCount = experiment->mUsedMemberCount();
  // The count comes from the total number of master spots, valid or not, and stays fixed for the
  // panel's life. A master with 40 spots gets 40 rows, one with 2500 gets 100. Rows beyond the
  // spots the model keeps are drawn as blank paper.
  m_spotPlotCount = std::min(int(m_masterSpots->totspots), kCbrMaxSpotPlots);
  std::snprintf(m_groupText, sizeof m_groupText, "%d", m_groupCount);
  cbr_state().open = this;
}

ClusterByResponsePanel::~ClusterByResponsePanel() {
  mDetachItem();
  // The pointer is cleared only if it still names this panel, so that destroying an older panel
  // cannot hide one that was opened after it.
  if (cbr_state().open == this) cbr_state().open = nullptr;
}

// Lays out the settings on the left and the two plot lists on the right. The row idents made here
// must agree with typical_area and spot_area, through which the callbacks and redraws find the
// drawing areas.
void ClusterByResponsePanel::mBuildControls() {
  mSetTitleFromCommand(kClusterByResponseCommand);
  PanelBuilder b(this);
  PanelBuilder left = b.mAddFrame(CBR_LEFT_FRAME, ROW_NEW);
  PanelBuilder input = left.mAddTitledFrame(CBR_INPUT_FRAME, ROW_NEW, "Input", TITLED_FRAME_ETCHED);
  input.mAddRadioButton(CBR_ALL_SPOTS, ROW_NEW, "All spots", kInputRadio, 0);
  input.mAddRadioButton(CBR_ANALYSIS_SET, ROW_NEW, "Analysis set", kInputRadio, 0);
  input.mAddComboField(CBR_SET_NAME, CBR_SET_PICK, ROW_NEW, m_setName, int(sizeof m_setName), kCbrSetNameChars);

  PanelBuilder pre = left.mAddTitledFrame(CBR_PREPROCESS_FRAME, ROW_NEW, "Pre-processing", TITLED_FRAME_ETCHED);
  pre.mAddCheckBox(CBR_DARK_AND_LIGHT, ROW_NEW, "Treat dark and light spots equally", 0);
  pre.mAddCheckBox(CBR_REMOVE_NOISY, ROW_NEW, "Take the time to remove noisy spot data", 0);
  pre.mAddLabel(CBR_CONFIDENCE_LABEL, ROW_NEW, "Confidence");
  for (std::size_t i = 0; i < std::size(kConfidenceRadios); ++i)
    pre.mAddRadioButton(kConfidenceRadios[i], ROW_SAME, kConfidenceTexts[i], kConfidenceRadio, 0);

  PanelBuilder groups = left.mAddTitledFrame(CBR_GROUPS_FRAME, ROW_NEW, "Groups", TITLED_FRAME_ETCHED);
  groups.mAddLabel(CBR_GROUPS_LABEL, ROW_NEW, "Number of groups");
  groups.mAddTextInput(CBR_GROUP_COUNT, ROW_SAME, m_groupText, int(sizeof m_groupText), kCbrGroupCountChars);
  PanelBuilder row = groups.mAddFrame(CBR_GROUPS_ROW, ROW_NEW);
  row.mAddCheckBox(CBR_SELECTED_GROUPS, ROW_NEW, "Selected groups only", 0);
  row.mAddToggleButton(CBR_CREATE_SETS, ROW_SAME, "Create analysis set(s)", kButtonGroup);
  left.mAddDoneButton(CBR_DONE, ROW_NEW, kButtonGroup, 0);
  left.mAddHelpButton(CBR_HELP, ROW_SAME, kButtonGroup, 0);

  PanelBuilder right = b.mAddFrame(CBR_RIGHT_FRAME, ROW_SAME);
  right.mAddLabel(CBR_TYPICAL_TITLE, ROW_NEW, "Typical responses");
  // Builds one scrolling list with a numbered row for each plot. The ident base is the only link
  // between a row and its index: frame, number label and drawing area take base + 3i, + 1 and + 2,
  // and the label counts from 1, so index 0 shows "1)".
  auto plot_list = [&](int32_t ident, int32_t base, int count, int rowMode) {
    // The list frame is asked for at least one row even when there is nothing to plot; the loop
    // below then adds none.
    PanelBuilder list = right.mAddListFrame(ident, rowMode, std::max(count, 1), kCbrVisibleRows, LIST_FRAME_ROWS);
    char number[16];
    for (int i = 0; i < count; ++i) {
      PanelBuilder line = list.mAddFrame(base + CBR_ROW_STEP * i, ROW_NEW);
      std::snprintf(number, sizeof number, "%d)", i + 1);
      line.mAddLabel(base + CBR_ROW_STEP * i + 1, ROW_NEW, number);
      line.mAddDrawingArea(base + CBR_ROW_STEP * i + 2, ROW_SAME, kCbrPlotWidth, kCbrPlotHeight);
    }
    if (count > kCbrVisibleRows) pnl_set_visible_rows(mGetRecord(), list.mElement(), kCbrVisibleRows);
  };
  plot_list(CBR_TYPICAL_LIST, CBR_TYPICAL_ROW_BASE, m_memberCount, ROW_NEW);
  plot_list(CBR_SPOT_LIST, CBR_SPOT_ROW_BASE, m_spotPlotCount, ROW_SAME);
  right.mAddCheckBox(CBR_BAR_GRAPH, ROW_NEW, "Bar graph", 0);
  right.mAddCheckBox(CBR_LINE_GRAPH, ROW_SAME, "Line graph", 0);
  shell_input_show(this, CBR_SET_NAME, m_setName);
  shell_input_show(this, CBR_GROUP_COUNT, m_groupText);
}

void ClusterByResponsePanel::mAfterOpen() {
  // The row index travels as the callback's user value, and the handler passes it on as the
  // component or the place in the spot order. Both loops use the counts that mBuildControls used,
  // so each callback has its control.
  for (int i = 0; i < m_memberCount; ++i) mSetControlDrawCallback(typical_area(i), typical_draw_handler, this, i);
  for (int j = 0; j < m_spotPlotCount; ++j) mSetControlDrawCallback(spot_area(j), spot_draw_handler, this, j);
  // The panel opens with the fit of its first settings drawn, not empty
  // plots that wait for a choice.
  mCompute();
  mRedrawPlots();
}

// Copies the stored members to the controls, never the other way, and asks for a redraw of the
// plots. Handlers therefore change the member first and call this last.
void ClusterByResponsePanel::mUpdateControls() {
  mSetChecked(CBR_ALL_SPOTS, m_input == CBR_ALL_SPOTS);
  mSetChecked(CBR_ANALYSIS_SET, m_input == CBR_ANALYSIS_SET);
  shell_input_show(this, CBR_SET_NAME, m_setName);
  mRefreshControl(CBR_SET_NAME, false);
  mEnableControl(CBR_SET_NAME, m_input == CBR_ANALYSIS_SET);
  mEnableControl(CBR_SET_PICK, m_input == CBR_ANALYSIS_SET);
  mSetChecked(CBR_DARK_AND_LIGHT, m_darkAndLight);
  mSetChecked(CBR_REMOVE_NOISY, m_removeNoisy);
  for (int32_t r : kConfidenceRadios) mSetChecked(r, m_confidence == r);
  mSetChecked(CBR_BAR_GRAPH, m_barGraph);
  mSetChecked(CBR_LINE_GRAPH, m_lineGraph);
  // The text is rebuilt from the accepted number, which is how a rejected entry disappears: with 5
  // stored and "abc" typed, the field returns to 5.
  std::snprintf(m_groupText, sizeof m_groupText, "%d", m_groupCount);
  shell_input_show(this, CBR_GROUP_COUNT, m_groupText);
  mRefreshControl(CBR_GROUP_COUNT, false);
  // No grouping is worked out: its controls are shown but cannot be used.
  mSetChecked(CBR_SELECTED_GROUPS, m_selectedGroups);
  for (int32_t ident : {CBR_GROUPS_LABEL, CBR_GROUP_COUNT, CBR_SELECTED_GROUPS, CBR_CREATE_SETS})
    mEnableControl(ident, false);
  mRedrawPlots();
}

void ClusterByResponsePanel::mRedrawPlots() {
  // A window that is not open yet, or no longer, has no controls to redraw.
  if (!mGetRecord() || !panel_is_open(mGetRecord())) return;
  for (int i = 0; i < m_memberCount; ++i) mRedrawControlWindow(typical_area(i));
  for (int j = 0; j < m_spotPlotCount; ++j) mRedrawControlWindow(spot_area(j));
}

int ClusterByResponsePanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  bool compute = false;
  // The boxes mirror the stored values, so a click turns a value over.
  switch (event.ident) {
    case CBR_ALL_SPOTS:
    case CBR_ANALYSIS_SET:
      // The control's ident doubles as the stored choice, so mUpdateControls can check the
      // matching radio button by a plain comparison.
      m_input = event.ident;
      compute = true;
      break;
    case CBR_SET_PICK: {
      AnalysisSetManager* sets = aset_manager_of(m_experiment);
      AnalysisSet* chosen = sets ? sets->mChooseSet({}, this, CBR_SET_NAME) : nullptr;
      // When no set is chosen the name is emptied rather than kept. The name is cut to the 40
      // characters the buffer holds.
      std::snprintf(m_setName, sizeof m_setName, "%s", chosen ? chosen->mGetName().c_str() : "");
      compute = true;
      break;
    }
    case CBR_DARK_AND_LIGHT:
      m_darkAndLight = !m_darkAndLight;
      compute = true;
      break;
    case CBR_REMOVE_NOISY:
      m_removeNoisy = !m_removeNoisy;
      compute = true;
      break;
    case CBR_CONFIDENCE_90:
    case CBR_CONFIDENCE_95:
    case CBR_CONFIDENCE_98:
    case CBR_CONFIDENCE_99:
      m_confidence = event.ident;
      compute = true;
      break;
    case CBR_SELECTED_GROUPS: m_selectedGroups = !m_selectedGroups; break;
    // The two graph boxes change only how stored values are drawn, so they skip the fit and rely
    // on the redraw in mUpdateControls. They are independent: both, one or neither can be on.
    case CBR_BAR_GRAPH: m_barGraph = !m_barGraph; break;
    case CBR_LINE_GRAPH: m_lineGraph = !m_lineGraph; break;
    // The panel is gone after the delete, so the case must return at once; falling through to
    // mUpdateControls would use a destroyed object.
    case CBR_DONE: delete this; return PANEL_STOP;
    // Creating sets from groups is not offered (the button is disabled):
    // the panel stays open rather than close as if sets had been made.
    case CBR_CREATE_SETS:
    default: break;
  }
  if (compute) mCompute();
  mUpdateControls();
  return PANEL_GO_ON;
}

int ClusterByResponsePanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (event.ident != CBR_GROUP_COUNT) return PANEL_GO_ON;
  int value = 0;
  // m_groupText is the buffer given to the text input in mBuildControls. m_groupCount changes only
  // when the whole text parses.
  if (!mParseGroupCount(m_groupText, &value)) {
    app_commands().mAlert(ALERT_ALERT, "Illegal value", "The number of groups must be a whole number above 0.",
                          placement.window);
  } else {
    m_groupCount = value;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// Parses as a double and then insists on a whole number, so "12", "12 " and "1e3" (1000) pass,
// while "2.5", "0", "-3", "4x" and an empty text fail. The output is written only on success.
bool ClusterByResponsePanel::mParseGroupCount(const char* text, int* value) {
  if (!text) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // end == text means that no number was found; ERANGE is why errno is cleared before the call,
  // since strtod does not reset it.
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ') ++end;
  // The tests for a finite value and the upper bound come before the cast, because converting a
  // double outside the range of int is undefined.
  if (*end != '\0' || !std::isfinite(v) || !(v > 0.0) || v != std::floor(v) || v > 1.0e6) return false;
  *value = int(v);
  return true;
}

// Works in three stages: size the model by the valid spots, fill it with one quantity per spot and
// member, then copy the scores and loadings out for the plots. It alerts through mRefuse only for
// a missing quantity or an empty model; the other failures return false silently.
bool ClusterByResponsePanel::mCompute() {
  const int members = m_memberCount;
  int valid = 0;
  for (int s = 0; s < m_masterSpots->totspots; ++s)
    if (m_masterSpots->set[s] & GSP_VALID) ++valid;
  // The valid spots are counted beforehand because the model is sized at construction. The filling
  // loop applies the same GSP_VALID test, so n ends at this count; changing one test without the
  // other would break the indexing.
  m_model = std::make_unique<CPrincipalComponentAnalysis>(unsigned(members), 0u, unsigned(valid));
  m_model->mSetValidationMode(CMultivariateStatistics::kSingleFit);
  m_model->mSetScaling(CMultivariateStatistics::kScaleAutoscale);
  // As many components are asked for as there are members, which gives each row of the typical
  // list its own component.
  m_model->mSetComponentCount(unsigned(members));

  SpotQuanSource source(m_experiment);
  source.m_avgMode = SQ_AVERAGE_NONE;
  source.m_normalize = true;  // as the experiment is normalised
  source.m_round = 0;
  source.m_unmatMethod = SQ_METHOD_ESTIMATE;
  std::vector<SpotQuanOperand> operands;
  std::vector<int64_t> ids;
  for (int m = 1; m <= members; ++m) {
    Wsitem* item = m_experiment->mGetMemberGspItem(m);
    GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
    if (!item || !gs) return false;
    SpotQuanOperand operand(SpotQuanTypes::SQ_OPERAND_GELS, gs->m_gspId);
    operand.mSetName(item->mName());
    operands.push_back(operand);
    ids.push_back(gs->m_gspId);
  }
  source.mSetOperands(operands);
  std::vector<int> memberCounts;
  // The counts are asked for once the operands are set. They give the number of cells that each
  // gel must show in the table for every spot read below.
  for (int64_t id : ids) memberCounts.push_back(source.mGetMemberCountById(id));

  SpotQuanTable table;
  unsigned n = 0;
  for (int s = 0; s < m_masterSpots->totspots; ++s) {
    if (!(m_masterSpots->set[s] & GSP_VALID)) continue;
    source.mFillTable(table, s);
    for (int k = 0; k < members; ++k) {
      const SpotQuanTable::CellList cells = table.mGetCellList(0, k);
      // The test for an empty list guards the read of cells[0] below, which a reported count of 0
      // would otherwise let through.
      if (int(cells.size()) != memberCounts[std::size_t(k)] || cells.empty()) return false;
      // A quantity that is no number would leave the model without a fit
      // and every plot flat.
      if (!std::isfinite(cells[0].m_value))
        return mRefuse("The quantity of " + table.mSspText(0) + " in gel '" + m_experiment->mGetMemberName(k + 1) +
                       "' is missing.");
      // A spot missing from the member takes the source's estimate, the
      // member's background, not 0.
      m_model->mSetValue(n, unsigned(k), double(cells[0].m_value));
    }
    // Variables are numbered without gaps while s skips invalid spots: valid spots 0, 2 and 5
    // become variables 0, 1 and 2. The stored id leads back to the master spot.
    m_model->mSetVariableId(n, s);
    ++n;
  }
  m_model->mCompute();

  // The fit may keep fewer variables than it was given, so this count, not n, sizes the loadings
  // and bounds the spot order.
  const int kept = m_model->mGetVariableCount();
  if (kept == 0) return mRefuse(kCbrNoSpotKept);
  // Empty at the first fit and again after mRefuse. The member count never changes within a panel,
  // so the score lists keep their shape: 6 members give 6 lists of 6 scores.
  if (m_memberScores.empty()) {
    m_memberScores.assign(std::size_t(members), std::vector<double>(std::size_t(members), 0.0));
    m_spotLoadings.assign(std::size_t(members), std::vector<double>(std::size_t(kept), 0.0));
    m_explained.assign(std::size_t(members), 0.0);
  }
  for (int j = 0; j < members; ++j) {
    // Lists made at the first computation follow the kept count of this one.
    m_spotLoadings[std::size_t(j)].assign(std::size_t(kept), 0.0);
    // One call yields both results: it fills the score list of component j and returns the value
    // kept as its explained variance.
    m_explained[std::size_t(j)] = m_model->mGetComponentScores(unsigned(j), m_memberScores[std::size_t(j)]);
    m_model->mGetComponentLoadings(unsigned(j), m_spotLoadings[std::size_t(j)]);
  }
  m_spotOrder.clear();
  if (members > 0)
    for (int v = 0; v < kept; ++v) m_spotOrder.emplace_back(m_spotLoadings[0][std::size_t(v)], v);
  // The sort uses the signed loading, so 0.1, -0.8 and 0.5 put the variables in the order 2, 0, 1,
  // with the strongly negative one last. Spots with equal loadings may come in either order.
  std::sort(m_spotOrder.begin(), m_spotOrder.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (int j = 0; j < members; ++j) {
    dbg_printf_logging("mem[%d] = ", j);
    for (double score : m_memberScores[std::size_t(j)]) dbg_printf_logging("%-6.2f ", score);
    dbg_printf_logging("\n");
  }
  return true;
}

// Returns false so that mCompute can leave with it in one statement. The emptied lists make both
// value getters return nothing, which blanks the plots, and make the next fit allocate afresh.
bool ClusterByResponsePanel::mRefuse(const std::string& reason) {
  // No results of other settings stay to be taken for these.
  m_model.reset();
  m_memberScores.clear();
  m_spotLoadings.clear();
  m_explained.clear();
  m_spotOrder.clear();
  app_commands().mAlert(ALERT_ALERT, kCbrComputeFailed, reason.c_str(), mGetRecord() ? mGetRecord()->window : nullptr);
  return false;
}

// An index without a component gives an empty list, which mDrawPlot shows as blank paper; before a
// successful fit that applies to each row.
std::vector<double> ClusterByResponsePanel::mTypicalValues(int index) const {
  if (index < 0 || std::size_t(index) >= m_memberScores.size()) return {};
  return m_memberScores[std::size_t(index)];
}

// The index is a place in the spot order, not a spot number. It is first translated to the kept
// variable, whose values are then read from the model for one member after another.
std::vector<double> ClusterByResponsePanel::mSpotValues(int index) const {
  if (m_spotLoadings.empty() || !m_model || index < 0 || std::size_t(index) >= m_spotOrder.size()) return {};
  std::vector<double> values(static_cast<std::size_t>(m_memberCount));
  const int variable = m_spotOrder[std::size_t(index)].second;
  for (int k = 0; k < m_memberCount; ++k)
    values[std::size_t(k)] = m_model->mGetValue(unsigned(variable), unsigned(k));
  return values;
}

void ClusterByResponsePanel::mDrawTypicalResponse(vgc* g, int index) {
  mDrawPlot(g, mTypicalValues(index), m_memberCount, m_barGraph, m_lineGraph);
}

void ClusterByResponsePanel::mDrawSpotProfile(vgc* g, int index) {
  mDrawPlot(g, mSpotValues(index), m_memberCount, m_barGraph, m_lineGraph);
}

// Scales the values to the area of g. In a box 110 wide with 4 members the step is (110 - 9) / 5 =
// 20, so the points lie 25, 45, 65 and 85 from the left edge.
void ClusterByResponsePanel::mDrawPlot(vgc* g, const std::vector<double>& values, int count, bool bar, bool line) {
  if (!g) return;
  const Imgbox a = g->drawable_box;
  vgi_set_color(g, kTagCleared);
  vgi_fill_rect_r(g, a);
  vgi_set_color(g, kTagPaper);
  vgi_fill_rect_r(g, a);
  // The area is already painted here, so a plot without values wipes what was drawn before and
  // shows neither outline nor points.
  if (values.empty() || count <= 0) return;
  const int shown = std::min(count, int(values.size()));
  const auto [low, high] = std::minmax_element(values.begin(), values.begin() + shown);
  const double minimum = *low, maximum = *high;
  const int width = a.last.x - a.first.x + 1, height = a.last.y - a.first.y + 1;
  const int step = (width - kPlotRoom) / (count + 1);
  // The range counts as at least 1, which avoids a division by zero for equal values and keeps
  // tiny differences from filling the plot. In a box 80 high, values from 0 to 2 give 71 / 2 =
  // 35.5 pixels per unit, and values from 0 to 0.5 give 71.
  const double yScale = double(height - kPlotRoom) / std::max(maximum - minimum, 1.0);
  vgi_set_color(g, kTagOutline);
  const Imgbox inset{{a.first.x + kPlotInset, a.first.y + kPlotInset}, {a.last.x - kPlotInset, a.last.y - kPlotInset}};
  vgi_rect_r(g, inset);
  std::vector<Imgloc> points(static_cast<std::size_t>(shown));
  for (int k = 0; k < shown; ++k) {
    // A value that is not finite is drawn at the minimum, since lround has no defined result for
    // it.
    const double v = std::isfinite(values[std::size_t(k)]) ? values[std::size_t(k)] : minimum;
    points[std::size_t(k)] = {a.first.x + int(std::lround(double((k + 1) * step))) + kPlotInset,
                              a.first.y + int(std::lround((v - minimum) * yScale)) + kPlotInset};
  }
  if (line && shown > 1) {
    vgi_set_color(g, kTagLine);
    vgi_polyline(g, shown, points.data());
  }
  if (bar) {
    vgi_set_color(g, kTagBar);
    // Bars start at the level of the minimum, not at zero, so the smallest value gets a bar
    // without length.
    for (const Imgloc& p : points) vgi_line(g, p.x, a.first.y + kPlotInset, p.x, p.y);
  }
}

// Returns 0 when a panel is shown or raised and -1 otherwise. The matching test comes before the
// search for an open panel, so an experiment with unmatched members gets the alert even while a
// panel is open.
int cmd_cluster_by_response(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kCbrContext);
  if (!c || !c->mset) return -1;
  if (!c->mset->mAllMembersMatched()) {
    app_commands().mAlert(ALERT_ALERT, kCbrLaunchFailed, kCbrNotAllMatched, c->win);
    return -1;
  }
  // There is one panel for the whole program: it is raised even if it shows a different experiment
  // from the one the command was given.
  if (ClusterByResponsePanel* open = ClusterByResponsePanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  // Until release the pointer owns the panel, so an exception from placing or showing it destroys
  // it, and its destructor clears the open pointer.
  std::unique_ptr<ClusterByResponsePanel> panel;
  try {
    panel = std::make_unique<ClusterByResponsePanel>(c->mset);
    PlacementDesc placement{};
    if (Gvrwin* display = c->mset->mGetDisplayWindow(false)) place_align_to(&placement, display, kCbrAlignment);
    panel->mSetPlacement(&placement);
    panel->mShow(PNL_OPEN_MODELESS);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kCbrLaunchFailed, e.text(), c->win);
    return -1;
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kCbrLaunchFailed, nullptr, c->win);
    return -1;
  }
  // Shown: the panel owns itself from here and goes when closed.
  panel.release();
  return 0;
}

// Must run before the command can be dispatched; it ties the command number to its handler.
void cluster_by_response_install() {
  skel_add_command_handler({kClusterByResponseCommand, &cmd_cluster_by_response, 0});
}
