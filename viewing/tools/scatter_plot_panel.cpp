/*
 * Plots the spot quantities of operand A against those of operand B in a modeless panel, and holds
 * the command that opens it. The panel keeps one quantity source for its whole life. A changed
 * kind, operand or normalize choice goes through mRebuildPlot, which sets up that source, loads a
 * new plot model from it and attaches the model to the drawing window. That window is known from
 * mAfterOpen on, so no plot is made before then. mUpdateControls carries the panel's state back to
 * its controls.
 */
#include "viewing/tools/scatter_plot_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_item_claims.h"
#include "analysis/analysis_set.h"
#include "platform/window.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_source.h"
#include "shell/context_check.h"
#include "shell/help_engine.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// The command needs an experiment with a master.
constexpr uint32_t kSppContext = CTX_MASTER_SET;
constexpr const char* kSppOnlyLevelOne = "ScatterPlot is only valid on level one matchsets.";
constexpr const char* kSppCannotDraw = "Cannot draw ScatterPlot.";
constexpr const char* kSppTwoGels = "There should be at least 2 gels in Experiment.";
constexpr const char* kSppUnableToStart = "Unable to start scatterplot";
constexpr const char* kSppTitle = "Scatter Plot: ";
// Modeless, in the panel style of the analysis tools.
constexpr uint32_t kSppOpenFlags = uint32_t(PNL_OPEN_MODELESS) | uint32_t(PANEL_OPEN_STYLE4);
// The three compare radio buttons share the first group, the row of buttons at the bottom the
// second.
constexpr int32_t kSppKindGroup = 1, kSppButtonGroup = 2;
constexpr int kSppButtonMargin = 6;
constexpr int kSppNameChars = 24;
// The drawing area is square: the screen's smaller side less this, at most
// the largest side.
constexpr int kSppScreenAllowance = 250;
constexpr int kSppLargestSide = 600;
constexpr int kSppSmallestSide = 100;

// Member 0 is the master, so callers pass 1 or higher. The operand refers to the gel by its gel
// spots id and takes its name from the member's item. A member lacking either one gives a default
// operand instead of an error.
SpotQuanOperand member_operand(MatchSet* experiment, int member) {
  GelSpots* gs = experiment->mGetMemberGelSpots(member);
  Wsitem* item = experiment->mGetMemberGspItem(member);
  if (!gs || !item) return SpotQuanOperand();
  SpotQuanOperand operand(SpotQuanTypes::SQ_OPERAND_GELS, gs->m_gspId);
  operand.mSetName(item->mName());
  return operand;
}

// Cuts the name to fit and always ends it: a 40-byte field takes at most 39 characters.
void copy_name(char* to, std::size_t size, const std::string& name) { std::snprintf(to, size, "%s", name.c_str()); }

}  // namespace

// The checks come before mAttachItem, so an experiment they refuse leaves no item attached. No
// plot is made here, because the drawing window does not exist yet.
ScatterPlotPanel::ScatterPlotPanel(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment) throw CTLException(kScatterDefaultTag);
  m_master = experiment->mGetGelSpots(0);
  m_item = experiment->m_item;
  if (!m_master || !m_item) throw CTLException(kScatterDefaultTag);
  // Normalization starts switched on just when the experiment has a normalization method.
  m_normalize = experiment->m_norm_method != MSET_NORM_NONE;
  m_operandA = member_operand(experiment, 1);
  m_operandB = member_operand(experiment, 2);
  mAttachItem(m_item);
  m_source = std::make_unique<SpotQuanSource>(experiment);
  // The saturation and unmatched methods are set once, here; averaging, normalization and operands
  // are set again by each mRebuildPlot.
  m_source->m_saturMethod = SQ_METHOD_FLAG;
  m_source->m_unmatMethod = SQ_METHOD_FLAG;
  m_source->m_avgMode = SQ_AVERAGE_NONE;
}

// The plot goes through mDropPlot instead of being left to its unique_ptr, so that it is detached
// from the drawing window first.
ScatterPlotPanel::~ScatterPlotPanel() {
  mDropPlot();
  mDetachItem();
}

// On a 1280 by 1024 screen 1024 - 250 = 774 is cut to 600; on 800 by 600 the side is 350; a
// smaller side of 300 would leave 50, which is raised to 100.
int ScatterPlotPanel::mDrawingSide() const {
  const plat::Size s = plat::screenSize();
  return std::clamp(std::min(s.width, s.height) - kSppScreenAllowance, kSppSmallestSide, kSppLargestSide);
}

void ScatterPlotPanel::mBuildControls() {
  mSetTitle((kSppTitle + m_item->mName()).c_str());
  PanelBuilder b(this);
  PanelBuilder top = b.mAddFrame(SPP_FRAME, ROW_NEW);
  PanelBuilder compare = top.mAddTitledFrame(SPP_COMPARE, ROW_NEW, "Compare", TITLED_FRAME_ETCHED);
  PanelBuilder kinds = compare.mAddFrame(SPP_KIND_FRAME, ROW_NEW);
  kinds.mAddRadioButton(SPP_GELS, ROW_NEW, "Gels", kSppKindGroup, 0);
  kinds.mAddRadioButton(SPP_GROUPS, ROW_NEW, "Repl. Gels", kSppKindGroup, 0);
  kinds.mAddRadioButton(SPP_CLASSES, ROW_NEW, "Classes", kSppKindGroup, 0);
  compare.mAddVerticalSeparator(SPP_SEPARATOR, ROW_SAME, 0);
  PanelBuilder operands = compare.mAddFrame(SPP_OPERAND_FRAME, ROW_SAME);
  operands.mAddLabel(SPP_A_LABEL, ROW_NEW, "A (X-Axis)");
  // The combo fields work on the panel's own name buffers, so mUpdateControls writes a buffer
  // first and then refreshes its control.
  operands.mAddComboField(SPP_A_NAME, SPP_A_PICK, ROW_SAME, m_nameA, int(sizeof m_nameA), kSppNameChars);
  operands.mAddLabel(SPP_B_LABEL, ROW_NEW, "B (Y-Axis)");
  operands.mAddComboField(SPP_B_NAME, SPP_B_PICK, ROW_SAME, m_nameB, int(sizeof m_nameB), kSppNameChars);
  top.mAddLabel(SPP_SET_LABEL, ROW_NEW, "Analysis Set");
  top.mAddComboField(SPP_SET_NAME, SPP_SET_PICK, ROW_SAME, m_setName, int(sizeof m_setName), kSppNameChars);
  top.mAddCheckBox(SPP_NORMALIZE, ROW_NEW, "Normalize spot quantities", 0);
  const int side = mDrawingSide();
  b.mAddDrawingArea(SPP_DRAWING, ROW_NEW, side, side);
  b.mAddLabel(SPP_HINT, ROW_NEW, "Click on a dot to center the images.");
  b.mAddButton(SPP_OPTIONS, ROW_NEW, "Display options...", 0);
  b.mAddDoneButton(SPP_DONE, ROW_NEW, kSppButtonGroup, kSppButtonMargin);
  b.mAddPrintButton(SPP_PRINT, ROW_SAME, kSppButtonGroup, kSppButtonMargin);
  b.mAddButton(SPP_PRINT_ALL, ROW_SAME, "Print All", kSppButtonGroup, kSppButtonMargin);
  b.mAddHelpButton(SPP_HELP, ROW_SAME, kSppButtonGroup, kSppButtonMargin);
  mSetDefaultControl(SPP_DONE);
}

// The drawing area's window can be fetched only once the panel is open, and mRebuildPlot needs it
// for attaching the plot.
void ScatterPlotPanel::mAfterOpen() {
  m_drawWindow = mGetControlWindow(SPP_DRAWING);
  mRebuildPlot(false);
  mUpdateControls();
}

void ScatterPlotPanel::mUpdateControls() {
  if (!mGetRecord()) return;
  // A compare type that is neither replicates nor classes checks "Gels".
  mSetChecked(m_compareType == SpotQuanTypes::SQ_OPERAND_REPLICATES ? SPP_GROUPS
              : m_compareType == SpotQuanTypes::SQ_OPERAND_CLASSES  ? SPP_CLASSES
                                                                    : SPP_GELS,
              true);
  copy_name(m_nameA, sizeof m_nameA, m_operandA.mGetName());
  copy_name(m_nameB, sizeof m_nameB, m_operandB.mGetName());
  copy_name(m_setName, sizeof m_setName, m_analysisSet ? m_analysisSet->mGetName() : std::string());
  mRefreshControl(SPP_A_NAME, false);
  mRefreshControl(SPP_B_NAME, false);
  mRefreshControl(SPP_SET_NAME, false);
  mEnableControl(SPP_GROUPS, m_experiment->mHasGroups(false));
  mEnableControl(SPP_CLASSES, m_experiment->mHasSampleClasses());
  // No chooser of analysis sets is offered yet: the plot highlights a set
  // only when its caller hands one over.
  mEnableControl(SPP_SET_PICK, false);
  const bool normalised = m_experiment->m_norm_method != MSET_NORM_NONE;
  // Without a normalization method the box is disabled but m_normalize keeps the user's choice.
  // mRebuildPlot combines the two, so a box left checked still plots raw quantities then.
  mEnableControl(SPP_NORMALIZE, normalised);
  mSetChecked(SPP_NORMALIZE, m_normalize);
  if (m_drawWindow) skel_expose_all(m_drawWindow);
}

// May be called again without harm: an item notice can drop the plot, and the destructor then
// finds none. The detach must come before the reset, while the model still exists.
void ScatterPlotPanel::mDropPlot() {
  if (!m_plot) return;
  m_plot->mDetachWindow(m_drawWindow);
  m_plot.reset();
}

// The selection is read before the old plot is dropped, and the old plot goes before the source it
// was loaded from is changed. If loading throws, m_plot therefore stays empty, which the event
// handlers test for.
void ScatterPlotPanel::mRebuildPlot(bool keep) {
  int32_t selected = -1;
  if (m_plot) selected = m_plot->m_selectedSpot;
  mDropPlot();
  m_source->m_normalize = m_normalize && m_experiment->m_norm_method != MSET_NORM_NONE;
  // Two single gels are compared value by value; replicate groups and classes are averaged within
  // each operand.
  m_source->m_avgMode = m_compareType == SpotQuanTypes::SQ_OPERAND_GELS || m_compareType == SpotQuanTypes::SQ_OPERAND_GELS_2
                            ? SQ_AVERAGE_NONE
                            : SQ_AVERAGE_OPERANDS;
  // The order matters: operand 0 is A, the X axis, and operand 1 is B, the Y axis.
  m_source->mSetOperands({m_operandA, m_operandB});
  // With an operand that counts no members there is nothing to load; the panel then stays open
  // without a plot.
  if (m_source->mGetOperandMemberCount(0) > 0 && m_source->mGetOperandMemberCount(1) > 0) {
    m_plot = ScatterPlotModel::mLoad(*m_source, false);
    // Callers pass keep when the operands stay the same, as after the normalize box. If there was
    // no plot before, this sets -1.
    if (keep) m_plot->m_selectedSpot = selected;
  }
  if (!m_plot) return;
  // Each rebuild starts from a new model, so the settings kept on the panel are copied into it
  // every time.
  m_plot->m_showReport = true;
  m_plot->m_centerOnClick = m_centerOnClick;
  m_plot->m_showMatchOnClick = m_showMatchOnClick;
  m_plot->m_analysisSet = m_analysisSet;
  m_plot->mAttachWindow(m_drawWindow);
}

// Both operands are emptied because they were chosen for the former compare type; the user picks
// two new ones.
void ScatterPlotPanel::mResetOperands() {
  m_operandA = SpotQuanOperand();
  m_operandB = SpotQuanOperand();
  m_nameA[0] = m_nameB[0] = 0;
  mRebuildPlot(false);
}

void ScatterPlotPanel::mPickOperand(SpotQuanOperand* operand, int32_t field) {
  // A cancelled chooser leaves the operand, and a rebuild that fails
  // leaves the panel without a plot; neither is an error to report.
  try {
    if (m_compareType == SpotQuanTypes::SQ_OPERAND_GELS) {
      // Member 0 is the master and cannot be an operand, so a result below 1 counts as cancelled.
      // The throw skips both the assignment and the rebuild, and the old plot stays.
      const int member = m_experiment->mChooseMember(this, field, false, true);
      if (member < 1) throw CTLCanceledException();
      *operand = member_operand(m_experiment, member);
    } else if (m_compareType == SpotQuanTypes::SQ_OPERAND_REPLICATES) {
      const MatchSetGroup* group = m_experiment->mChooseGroup(this, field);
      if (!group) throw CTLCanceledException();
      SpotQuanOperand chosen(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(group->m_id));
      // The group's name is a fixed array that may fill up without a terminator, so strnlen bounds
      // the read.
      chosen.mSetName(std::string(group->m_name, strnlen(group->m_name, sizeof group->m_name)));
      *operand = chosen;
    } else {
      SampleDatabase* samples = sample_database_of(m_experiment->m_sampleDatabase.get());
      // Without a sample database there are no classes to choose from, which ends like a cancelled
      // choice.
      if (!samples) throw CTLCanceledException();
      const uint64_t id = samples->mChooseClass(m_item, this, field);
      SpotQuanOperand chosen(SpotQuanTypes::SQ_OPERAND_CLASSES, int64_t(id));
      chosen.mSetName(samples->mGetClassName(id));
      *operand = chosen;
    }
    mRebuildPlot(false);
  } catch (...) {
  }
}

// Handled events run on into mUpdateControls, so the controls follow whatever the event changed.
// Done is the exception.
int ScatterPlotPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case SPP_GELS:
    case SPP_GROUPS:
    case SPP_CLASSES: {
      const int32_t type = event.ident == SPP_GROUPS    ? SpotQuanTypes::SQ_OPERAND_REPLICATES
                           : event.ident == SPP_CLASSES ? SpotQuanTypes::SQ_OPERAND_CLASSES
                                                        : SpotQuanTypes::SQ_OPERAND_GELS;
      // A click on the kind already chosen must not clear the operands.
      if (type != m_compareType) {
        m_compareType = type;
        mResetOperands();
      }
      break;
    }
    case SPP_A_PICK: mPickOperand(&m_operandA, SPP_A_NAME); break;
    case SPP_B_PICK: mPickOperand(&m_operandB, SPP_B_NAME); break;
    case SPP_NORMALIZE:
      m_normalize = mIsChecked(SPP_NORMALIZE);
      mRebuildPlot(true);
      break;
    case SPP_OPTIONS:
      if (m_plot) m_plot->mShowOptions();
      break;
    case SPP_PRINT:
      if (m_plot) m_plot->mPrint(m_drawWindow);
      break;
    case SPP_PRINT_ALL:
      // The report is queued as a command of its own for the item's window; without such a window
      // nothing happens.
      if (Gvrwin* w = m_item->mFindWindow(false))
        fun_queue_cmd(kScatterPlotReportCmd, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
      break;
    case SPP_HELP:
      if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kScatterPlotHelpTopic);
      break;
    // The panel deletes itself, so it must have been made with new, and the return has to follow
    // at once: mUpdateControls would work on a deleted object.
    case SPP_DONE: delete this; return PANEL_STOP;
    default: break;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// The item's change may concern the normalization method, which both calls read again. The
// selected spot is kept.
void ScatterPlotPanel::mOnItemChanged(Wsitem*) {
  mUpdateControls();
  mRebuildPlot(true);
}

void ScatterPlotPanel::mOnItemNotify(int notice, Wsitem*) {
  // The plot points into the experiment's gel spots: it goes before they do.
  if (notice == PANEL_ITEM_DESTROYED || notice == PANEL_ITEM_CLOSED) mDropPlot();
}

// Returns 0 once the panel is open and -1 when the command is refused or fails.
int cmd_scatter_plot(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kSppContext);
  if (!c || !c->mset) return -1;
  MatchSet* experiment = c->mset;
  if (experiment->m_treelevel > kMsetGelTreeLevel) {
    alert_kind(ALERT_KIND_ALERT, kSppOnlyLevelOne, nullptr, c->placement);
    return -1;
  }
  // The panel starts by comparing members 1 and 2, so a single gel is not enough.
  if (experiment->mUsedMemberCount() < 2) {
    alert_kind(ALERT_KIND_ALERT, kSppCannotDraw, kSppTwoGels, c->placement);
    return -1;
  }
  if (!experiment->mCheckPipettingFactors(c->placement)) return -1;
  // Declared outside the try so that the handlers can delete it. It is still null when the
  // constructor throws, and deleting null does nothing. After a successful mShow the panel is no
  // longer this function's to delete.
  ScatterPlotPanel* panel = nullptr;
  try {
    panel = new ScatterPlotPanel(experiment);
    panel->mShow(kSppOpenFlags);
    return 0;
  } catch (const CTLException& e) {
    delete panel;
    alert_kind(ALERT_KIND_ALERT, kSppUnableToStart, e.text(), c->placement);
  } catch (...) {
    delete panel;
    alert_kind(ALERT_KIND_ALERT, kSppUnableToStart, nullptr, c->placement);
  }
  return -1;
}

void scatter_plot_install() { skel_add_command_handler({kScatterPlotCmd, &cmd_scatter_plot, 0}); }
