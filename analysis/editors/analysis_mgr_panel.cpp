// The Analysis Set Manager window.
#include "analysis/editors/analysis_mgr_panel.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/editors/analysis_set_marks.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/panel_item_claims.h"
#include "panels/panel_table.h"
#include "shell/context_check.h"
#include "shell/preferences.h"
#include "window/commands/command_table.h"
#include "window/graphics/cvgc.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// Radio and size groups of the option frames.
constexpr int32_t kAmpEvaluateGroup = AMP_AUTO_EVALUATE;
constexpr int32_t kAmpMarkGroup = AMP_MARK_ON;
// The ident of the Done button also names the size group of the buttons in the bottom row.
constexpr int32_t kAmpButtonGroup = AMP_DONE;
constexpr int kAmpButtonMargin = 4;
// The "Edit" cell's button, in characters.
constexpr int kAmpEditChars = 4;
// The two texts are both the entries of the chooser and the values that mEditOrDelete compares
// with, so what is shown and what is tested cannot drift apart.
inline constexpr const char* kAmpChoiceEdit = "Edit";
inline constexpr const char* kAmpChoiceDelete = "Delete";

// The open windows, one per experiment family.
struct AmpState {
  // The pointers do not own the windows: each window adds itself in its constructor and removes
  // itself in its destructor.
  std::vector<AnalysisMgrPanel*> open;
};
AmpState& amp_state() {
  static AmpState state;
  return state;
}

// The default for mChooseAction, which is a replaceable callable so that the choice can be made
// without a modal window. A text that is neither "Edit" nor "Delete" makes mEditOrDelete do
// nothing.
std::string amp_run_chooser(AnalysisMgrPanel*, const PlacementDesc& placement) {
  CComboBoxChooser chooser({kAmpChoiceEdit, kAmpChoiceDelete}, placement);
  chooser.mRunModal(0);
  return chooser.mGetSelectedText();
}

// Sets of this type are refused by mEditOrDelete and get their own name colour in mRefreshCells.
bool amp_is_transferred(const AnalysisSet& set) { return set.m_setType == ASET_TRANSFERRED; }

}  // namespace

// Forgets the windows without deleting them; they can no longer be found for their experiment
// afterwards.
void amp_reset_windows() { amp_state().open.clear(); }

// Each precondition is tested before the window attaches to the item and enters the list of open
// windows. The table is then created but not yet built as controls, which mBuildControls does once
// the panel has a frame for it.
AnalysisMgrPanel::AnalysisMgrPanel(MatchSet* experiment, bool showDb)
    : mChooseAction(&amp_run_chooser),
      m_experiment(experiment),
      m_showDb(showDb),
      m_columns(showDb ? kAmpColumnsWithDb : kAmpColumns) {
  if (!m_experiment) throw CTLException();
  m_experimentItem = m_experiment->m_item;
  m_masterSpots = m_experiment->mGetGelSpots(0);
  m_masterSpotsItem = m_experiment->mGetMemberGspItem(0);
  if (!m_experimentItem || !m_masterSpots || m_masterSpots->totspots <= 0 || !m_masterSpotsItem)
    throw CTLException();
  AnalysisSetManager* manager = aset_get_manager(m_experiment);
  if (!manager) throw CTLException();
  mAttachItem(m_experimentItem);
  amp_state().open.push_back(this);
  // The sets are evaluated before the table is filled, so that the first counts shown are current
  // ones.
  manager->mEvaluateAll();
  const PlacementDesc at = mPlacementOnExperiment();
  manager->mValidateSets(&at);
  mFillSetTable();
}

AnalysisMgrPanel::~AnalysisMgrPanel() {
  // Raised first, because deleting the set dialog calls back into mTemplatePanelClosed, which must
  // not evaluate sets or refill the table of a window that is being torn down.
  m_destroying = true;
  // The set dialog goes with its owner, its working set unsaved.
  if (m_editor) {
    // The member is cleared before the delete so that nothing called from the dialog's destructor
    // finds a half-destroyed dialog through it.
    AnalysisTemplatePanel* editor = m_editor;
    m_editor = nullptr;
    if (editor->mGetEditor()) editor->mGetEditor()->mDiscardWorkingSet();
    delete editor;
  }
  m_table.reset();
  mDetachItem();
  auto& open = amp_state().open;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

// Finds the window by experiment family: one that shows the same experiment, or one whose
// experiment has the same top level. The caller has to compare the experiments to tell the two
// cases apart.
AnalysisMgrPanel* AnalysisMgrPanel::mFindForExperiment(MatchSet* experiment) {
  if (!experiment) return nullptr;
  MatchSet* top = experiment->mGetTopLevel();
  for (AnalysisMgrPanel* p : amp_state().open) {
    MatchSet* shown = p->m_experiment;
    // A window whose experiment has closed holds null and cannot match.
    if (!shown) continue;
    if (shown == experiment || shown->mGetTopLevel() == top) return p;
  }
  return nullptr;
}

// Returns null once the experiment has gone, so callers test the result before touching sets. That
// test is what keeps a window that outlives its experiment quiet.
AnalysisSetManager* AnalysisMgrPanel::mGetManager() const {
  return m_experiment ? aset_manager_of(m_experiment) : nullptr;
}

// Rows store set ids instead of pointers, so a set deleted since the table was filled gives null
// rather than a dangling pointer. The single blank row of an empty table has no id and gives null
// as well.
AnalysisSet* AnalysisMgrPanel::mSetOfRow(int row) const {
  AnalysisSetManager* manager = mGetManager();
  if (!manager || row < 0 || row >= int(m_rowIds.size())) return nullptr;
  return manager->mFindSetById(m_rowIds[std::size_t(row)], false);
}

// Without a display window the placement stays cleared, and callers can pass it on as it is.
PlacementDesc AnalysisMgrPanel::mPlacementOnExperiment() const {
  PlacementDesc at{};
  at.mClear();
  if (Gvrwin* w = m_experiment ? m_experiment->m_displayWindow : nullptr) at.mCentreOn(w);
  return at;
}

void AnalysisMgrPanel::mAlert(const char* message, const char* detail) {
  const PlacementDesc at = mGetPlacementAt(0);
  alert_kind(ALERT_KIND_ALERT, message, detail, &at);
}

// Entries go to the experiment's workset item and are dropped when that has gone.
void AnalysisMgrPanel::mAudit(const std::vector<std::string>& lines) {
  if (m_experimentItem) m_experimentItem->mAuditCommand(kAmpAuditCode, kAmpAuditAction, lines);
}

// ---------------------------------------------------------------------------
// The table.

int AnalysisMgrPanel::mSwatchDraw(PanelEvent* event, HandlerEntry* entry) {
  // A static handler whose owner is the SwatchRow, not the panel. The set is looked up by id for
  // each event, so the drawing follows the current format and copes with a deleted set.
  if (!event || !entry || !entry->owner) return HANDLER_GO_ON;
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return HANDLER_GO_ON;
  auto* row = static_cast<SwatchRow*>(entry->owner);
  AnalysisSetManager* manager = row->panel->mGetManager();
  AnalysisSet* set = manager ? manager->mFindSetById(row->setId, false) : nullptr;
  if (set && set->m_display) {
    set->m_symbolFormat.mDrawSample(event->gc);
  } else if (event->gc) {
    // A set that is not marked, or no longer exists, shows an empty swatch, which also wipes the
    // symbol drawn before.
    CVgc v(event->gc);
    v.mClear(GSP_COLOR_SWATCH_BG);
  }
  return HANDLER_GO_ON;
}

int AnalysisMgrPanel::mSwatchEvent(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !entry->owner) return HANDLER_GO_ON;
  // Acts on release alone, so that one click opens the format query once.
  if (event->type != PE_BUTTON_RELEASE) return HANDLER_GO_ON;
  auto* row = static_cast<SwatchRow*>(entry->owner);
  AnalysisSetManager* manager = row->panel->mGetManager();
  AnalysisSet* set = manager ? manager->mFindSetById(row->setId, false) : nullptr;
  if (!set) return HANDLER_GO_ON;
  PlacementDesc placement{};
  placement.mClear();
  if (event->window) place_align_to(&placement, event->window, kAmpSwatchAlignment);
  set->mQuerySymbolFormat(placement);
  // The new symbol appears in two places: the exposed window repaints the swatch through
  // mSwatchDraw, and the marks on the gels are redrawn separately.
  if (event->window) skel_expose_all(event->window);
  row->panel->mRedrawMarks();
  return HANDLER_GO_ON;
}

// Serves the first filling and each later one. It creates a new table from the manager's sets
// instead of patching the old, since the number of rows is fixed at construction. Pointers and
// references to the old table are invalid after this call.
void AnalysisMgrPanel::mFillSetTable() {
  AnalysisSetManager* manager = mGetManager();
  const int count = manager ? manager->mGetSetCount() : 0;
  // Must be read before the reset below destroys the old table. On the first call there is none,
  // so the method stops after filling and leaves building the controls to mBuildControls.
  const bool rebuild = m_table && m_table->mIsBuilt();
  // The table goes before the swatch rows, because its cells hold plain pointers to them as
  // callback owners.
  m_table.reset();
  m_swatchRows.clear();
  m_rowIds.clear();
  // The table has at least one row, so an experiment without sets shows a blank line rather than a
  // table without rows.
  m_table = std::make_unique<CPanelTable>(this, AMP_TABLE, std::max(1, count), m_columns, kAmpRowsShown, nullptr);
  CPanelTable& t = *m_table;
  static const char* const headers[kAmpColumnsWithDb] = {"Mark", "Sym", "Analysis set name", "Type", "Count", "Edit",
                                                         "DB"};
  t.mSetColumnKind(AMP_COL_MARK, TABLE_CELL_CHECK_BOX);
  t.mSetColumnKind(AMP_COL_SYMBOL, TABLE_CELL_DRAWING);
  t.mSetColumnSize(AMP_COL_SYMBOL, TableSize{kAmpSwatchSize, kAmpSwatchSize});
  t.mSetColumnWidth(AMP_COL_NAME, kAmpNameChars);
  t.mSetColumnWidth(AMP_COL_TYPE, kAmpTypeChars);
  t.mSetColumnWidth(AMP_COL_COUNT, kAmpCountChars);
  // The edit button springs back after each click.
  t.mSetColumnKind(AMP_COL_EDIT, TABLE_CELL_TOGGLE);
  t.mSetColumnWidth(AMP_COL_EDIT, kAmpEditChars);
  // Column kinds, sizes and widths are set while the table is still unbuilt. The DB column exists
  // only when the window was created with m_showDb, so each access to it is guarded by that flag.
  if (m_showDb) t.mSetColumnKind(AMP_COL_DB, TABLE_CELL_CHECK_BOX);
  for (int c = 0; c < m_columns; ++c) t.mSetCellText(TABLE_HEADER_ROW, c, headers[c]);
  for (int r = 0; r < count; ++r) {
    AnalysisSet* set = manager->mGetSet(r);
    if (!set) continue;
    m_rowIds.push_back(set->m_setId);
    std::string name = set->mGetName();
    // A set whose operands cannot be resolved stays in the list and can still be picked; only the
    // shown name gets the suffix, not the set.
    if (!set->mResolveOperands(false)) name += kAmpInvalidSuffix;
    t.mSetCellText(r, AMP_COL_NAME, name.c_str());
    t.mSetCellText(r, AMP_COL_TYPE, set->mGetTypeShortName().c_str());
    t.mFormatCell(r, AMP_COL_COUNT, "%d", set->mHasSpotList() ? int(set->mGetSpotCount()) : 0);
    t.mSetCellText(r, AMP_COL_EDIT, "...");
    if (CTableCell* mark = t.mFindCell(r, AMP_COL_MARK)) mark->m_on = set->m_display != 0;
    if (m_showDb)
      if (CTableCell* db = t.mFindCell(r, AMP_COL_DB)) db->m_on = set->m_saveInDBServer || set->mHasFlaggedMemberSpots();
    // Each row is allocated on its own so that its address stays valid while the vector grows; the
    // two callbacks below keep that address.
    m_swatchRows.push_back(std::make_unique<SwatchRow>(SwatchRow{this, set->m_setId}));
    t.mSetCellDrawCallback(r, AMP_COL_SYMBOL, &AnalysisMgrPanel::mSwatchDraw, m_swatchRows.back().get());
    t.mSetCellPointerCallback(r, AMP_COL_SYMBOL, &AnalysisMgrPanel::mSwatchEvent, m_swatchRows.back().get());
  }
  if (!rebuild) return;
  // The new controls go into the table frame that mBuildControls made, so the table keeps its
  // place in the window.
  PanelBuilder frame(this, AMP_TABLE_FRAME);
  t.mBuildControls(frame, ROW_NEW);
  mRefreshCells();
  // The number of rows may have changed, so an open window is laid out again and resized; before
  // opening there is nothing to refit.
  if (panel_is_open(mGetRecord())) {
    int width = 0, height = 0;
    mRelayoutControl(AMP_MAIN, &width, &height);
    mRefitWindow();
    mRefreshControl(AMP_MAIN, true);
  }
}

// Applies what needs a built table: check marks, enabled cells and colours. It adds or removes no
// rows, so a changed number of sets needs mFillSetTable instead.
void AnalysisMgrPanel::mRefreshCells() {
  if (!m_table || !m_table->mIsBuilt()) return;
  CPanelTable& t = *m_table;
  for (int r = 0; r < int(m_rowIds.size()); ++r) {
    AnalysisSet* set = mSetOfRow(r);
    if (!set) continue;
    t.mSetCellChecked(r, AMP_COL_MARK, set->m_display != 0);
    // The symbol cell can be used only while the set is marked, which matches the empty swatch
    // drawn by mSwatchDraw.
    t.mEnableCell(r, AMP_COL_SYMBOL, set->m_display != 0);
    if (amp_is_transferred(*set)) t.mSetCellForeground(r, AMP_COL_NAME, kAmpTransferredColour, false);
    if (m_showDb) {
      // A set with flagged member spots is always shown as checked, and its cell is disabled so
      // that the user cannot clear it. mOnControlEvent applies the same condition again before it
      // stores a click.
      const bool excised = set->mHasFlaggedMemberSpots();
      t.mSetCellChecked(r, AMP_COL_DB, set->m_saveInDBServer || excised);
      t.mEnableCell(r, AMP_COL_DB, !excised);
    }
  }
  t.mRedraw();
}

// ---------------------------------------------------------------------------
// The controls.

void AnalysisMgrPanel::mBuildControls() {
  // Relies on m_table from the constructor. Done, Create, Report and Help belong to the panel and
  // not to the main frame, so disabling that frame while a set is being edited does not cover
  // them.
  PanelBuilder b(this);
  PanelBuilder main = b.mAddFrame(AMP_MAIN, ROW_NEW);
  PanelBuilder tableFrame = main.mAddFrame(AMP_TABLE_FRAME, ROW_NEW);
  m_table->mBuildControls(tableFrame, ROW_NEW);
  PanelBuilder options = main.mAddFrame(AMP_OPTIONS, ROW_SAME);
  PanelBuilder evaluate = options.mAddTitledFrame(AMP_AUTO_EVALUATE, ROW_NEW, "Auto-evaluate", TITLED_FRAME_ETCHED);
  evaluate.mAddRadioButton(AMP_EVALUATE_ON_OPEN, ROW_NEW, "On opening Experiment", kAmpEvaluateGroup, 0);
  evaluate.mAddRadioButton(AMP_EVALUATE_AFTER_EDIT, ROW_NEW, "After any edit", kAmpEvaluateGroup, 0);
  evaluate.mAddButton(AMP_EVALUATE_NOW, ROW_NEW, "Evaluate now", 0);
  PanelBuilder markOn = options.mAddTitledFrame(AMP_MARK_ON, ROW_NEW, "Mark spots on", TITLED_FRAME_ETCHED);
  markOn.mAddRadioButton(AMP_MARK_MASTER, ROW_NEW, "Master gel", kAmpMarkGroup, 0);
  markOn.mAddRadioButton(AMP_MARK_OPERANDS, ROW_NEW, "Operand gels", kAmpMarkGroup, 0);
  markOn.mAddRadioButton(AMP_MARK_ALL, ROW_NEW, "All gels", kAmpMarkGroup, 0);
  PanelBuilder show = options.mAddTitledFrame(AMP_SHOW, ROW_NEW, "Show", TITLED_FRAME_ETCHED);
  show.mAddCheckBox(AMP_SHOW_LABELS, ROW_NEW, "Window labels", 0);
  show.mAddCheckBox(AMP_SHOW_SSPS, ROW_NEW, "SSP number", 0);
  show.mAddButton(AMP_FORMAT, ROW_NEW, "Format", 0);
  show.mAddButton(AMP_GRAPH, ROW_SAME, "Graph Sets", 0);
  b.mAddButton(AMP_DONE, ROW_NEW, "Done", kAmpButtonGroup, kAmpButtonMargin);
  b.mAddButton(AMP_CREATE, ROW_SAME, "Create...", kAmpButtonGroup, kAmpButtonMargin);
  b.mAddButton(AMP_REPORT, ROW_SAME, "Report", kAmpButtonGroup, kAmpButtonMargin);
  b.mAddHelpButton(AMP_HELP, ROW_SAME, kAmpButtonGroup, kAmpButtonMargin);
  // Done is both the default and the cancel control, because changes take effect as they are made
  // and there is nothing to cancel.
  mSetDefaultControl(AMP_DONE);
  mSetCancelControl(AMP_DONE);
}

void AnalysisMgrPanel::mAfterOpen() {
  mRefreshCells();
  mRedrawMarks();
}

// Copies the manager's settings to the controls and works out what may be used. It must run after
// each change of m_editor, which decides between the locked and the usable state.
void AnalysisMgrPanel::mUpdateControls() {
  AnalysisSetManager* manager = mGetManager();
  if (!manager || !mGetRecord()) return;
  mSetChecked(AMP_SHOW_SSPS, manager->m_showSSPs != 0);
  mSetChecked(AMP_SHOW_LABELS, manager->m_showLabels != 0);
  mSetChecked(AMP_MARK_MASTER, manager->m_markMode == ASET_MARK_MASTER_ONLY);
  mSetChecked(AMP_MARK_OPERANDS, manager->m_markMode == ASET_MARK_OPERAND_GELS);
  mSetChecked(AMP_MARK_ALL, manager->m_markMode == ASET_MARK_ALL_GELS);
  if (m_editor) {
    // While a set dialog is open the table and the options are locked, so the set being edited
    // cannot be deleted or changed from here.
    for (int32_t ident : {AMP_MAIN, AMP_OPTIONS, AMP_MARK_ON, AMP_SHOW}) mEnableControl(ident, false);
  } else {
    const bool sets = manager->mHasSets();
    // The outer frames are enabled first and the inner ones are then decided one by one. An
    // experiment without sets thus keeps its window usable for creating the first.
    mEnableControl(AMP_MAIN, true);
    mEnableControl(AMP_OPTIONS, true);
    for (int32_t ident : {AMP_TABLE_FRAME, AMP_MARK_ON, AMP_SHOW, AMP_EVALUATE_NOW, AMP_REPORT})
      mEnableControl(ident, sets);
    if (sets) mRefreshCells();
    mEnableControl(AMP_FORMAT, manager->m_showSSPs != 0);
    // Automatic evaluation can be set only with sets present and on an experiment at the gel tree
    // level.
    mEnableControl(AMP_AUTO_EVALUATE, sets && m_experiment->m_treelevel == kMsetGelTreeLevel);
  }
  mSetChecked(AMP_EVALUATE_ON_OPEN, manager->m_evaluateAfterEdit == 0);
  mSetChecked(AMP_EVALUATE_AFTER_EDIT, manager->m_evaluateAfterEdit != 0);
}

void AnalysisMgrPanel::mRedrawMarks() { aset_redraw_marks(m_experiment); }

// Returns early if the setting is unchanged, so that clicking the active radio button neither
// marks the experiment as changed nor adds an audit entry.
void AnalysisMgrPanel::mSetEvaluateAfterEdit(bool on) {
  AnalysisSetManager* manager = mGetManager();
  if (!manager || (manager->m_evaluateAfterEdit != 0) == on) return;
  manager->mSetEvaluateAfterEdit(on);
  m_experiment->mSetChanged(true, true);
  // The table is refilled so that names, counts and marks match the sets after the change of mode.
  mFillSetTable();
  mRedrawMarks();
  mAudit({on ? kAmpAuditAfterEdit : kAmpAuditOnOpening});
}

// Table cells are handled first and return on their own; the switch further down sees only the
// fixed controls. Nothing happens once the manager has gone.
int AnalysisMgrPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  AnalysisSetManager* manager = mGetManager();
  if (!manager) return PANEL_GO_ON;
  if (m_table && m_table->mOwnsControl(event.ident)) {
    if (!m_table->mWasCellClicked()) return PANEL_GO_ON;
    const int row = m_table->mGetClickedRow();
    const int column = m_table->mGetClickedColumn();
    // Clicks on the header or on the blank row of an empty table have no set and end here.
    AnalysisSet* set = mSetOfRow(row);
    if (!set) return PANEL_GO_ON;
    switch (column) {
      case AMP_COL_MARK: {
        const bool on = m_table->mIsCellChecked(row, column);
        set->mSetDisplay(on);
        // The swatch follows the mark at once, without a refill of the table: its cell is enabled
        // or disabled and then redrawn from the set's new state.
        m_table->mEnableCell(row, AMP_COL_SYMBOL, on);
        m_table->mRedrawCell(row, AMP_COL_SYMBOL);
        manager->m_modified = true;
        mRedrawMarks();
        break;
      }
      case AMP_COL_EDIT:
        m_table->mSetCellChecked(row, column, false);
        // Neither set nor the old table may be used after this call: a deletion destroys the set
        // and replaces m_table through mFillSetTable.
        mEditOrDelete(row, mGetPlacementAt(0));
        break;
      case AMP_COL_DB:
        if (m_showDb && !set->mHasFlaggedMemberSpots()) {
          set->m_loading = false;
          set->mSetSaveInDBServer(m_table->mIsCellChecked(row, column));
        }
        break;
      case AMP_COL_NAME:
        if (m_table->mWasDoubleClick()) {
          if (set->mHasFlaggedMemberSpots())
            mAlert(kAmpEditExcised, nullptr);
          else
            mOpenEditor(set);
          break;
        }
        mRedrawMarks();
        break;
      default: mRedrawMarks(); break;
    }
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case AMP_CREATE: {
      int chosen = kAstpCancelled;
      int32_t setType = ASET_NONE;
      {
        // The chooser lives in its own block, so it is destroyed before the editor opens. The type
        // has to be read from it inside that block.
        AnalysisSetTypePanel chooser(m_experiment);
        chosen = chooser.mRunModal(0);
        setType = chooser.mGetSetType();
      }
      if (chosen != kAstpChosen) break;
      try {
        auto editor = std::make_unique<AnalysisTemplatePanel>(this, m_experiment, setType);
        editor->mShow(PNL_OPEN_MODELESS);
        // Ownership passes to the plain pointer only after the dialog was shown. If creating or
        // showing it throws, the unique_ptr deletes it and m_editor stays null, which leaves the
        // window unlocked.
        m_editor = editor.release();
      } catch (const CTLException& e) {
        mAlert(kAmpLaunchFailed, e.text());
      }
      break;
    }
    case AMP_EVALUATE_ON_OPEN: mSetEvaluateAfterEdit(false); break;
    case AMP_EVALUATE_AFTER_EDIT: mSetEvaluateAfterEdit(true); break;
    case AMP_MARK_MASTER:
    case AMP_MARK_OPERANDS:
    case AMP_MARK_ALL:
      manager->mSetMarkMode(event.ident == AMP_MARK_MASTER     ? ASET_MARK_MASTER_ONLY
                            : event.ident == AMP_MARK_OPERANDS ? ASET_MARK_OPERAND_GELS
                                                               : ASET_MARK_ALL_GELS);
      mRedrawMarks();
      break;
    case AMP_SHOW_SSPS:
      // The new value is read from the control, unlike the radio choices above, where the ident
      // itself tells the value.
      manager->mSetShowSSPs(mIsChecked(event.ident));
      mRedrawMarks();
      break;
    case AMP_SHOW_LABELS:
      manager->mSetShowLabels(mIsChecked(event.ident));
      mRedrawMarks();
      break;
    case AMP_FORMAT:
      manager->mQueryTextFormat(placement);
      mRedrawMarks();
      break;
    case AMP_GRAPH: manager->mGraphSets(&placement); break;
    case AMP_DONE:
      // The object no longer exists after the delete, so the case returns directly and touches no
      // member.
      delete this;
      return PANEL_STOP;
    case AMP_EVALUATE_NOW:
      // Evaluation comes first, so that the refilled table and the redrawn marks show its results.
      manager->mEvaluateAll();
      mFillSetTable();
      mRedrawMarks();
      manager->mValidateSets(&placement);
      mAudit({kAmpAuditEvaluateAll});
      break;
    case AMP_REPORT:
      // The report is queued as a command on the experiment's display window instead of being run
      // from this handler; without such a window the button does nothing.
      if (Gvrwin* w = m_experiment->m_displayWindow)
        fun_queue_cmd(kAmpCmdReport, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
      break;
    case AMP_HELP: guide_services().mShowHelpTopic(kAmpHelpTopic); break;
    default: break;
  }
  return PANEL_GO_ON;
}

// Opens the same choice as the Edit cell, but from a right click on any cell of a row and at the
// table's own placement.
int AnalysisMgrPanel::mOnRightButton(ControlEvent& event, PlacementDesc&) {
  if (!m_table || !m_table->mOwnsControl(event.ident)) return PANEL_GO_ON;
  const int row = m_table->mGetClickedRow();
  if (row == TABLE_HEADER_ROW || row < 0) return PANEL_GO_ON;
  mEditOrDelete(row, m_table->mGetPlacementDesc());
  return PANEL_GO_ON;
}

// Clearing the pointers is what disarms the window: mGetManager then returns null, and the control
// handler, the refresh and the audit stop at their first test.
void AnalysisMgrPanel::mOnItemNotify(int notice, Wsitem*) {
  if (notice != PANEL_ITEM_CLOSED && notice != PANEL_ITEM_DESTROYED) return;
  // The experiment goes: nothing of it is touched again.
  m_experiment = nullptr;
  m_experimentItem = nullptr;
}

// ---------------------------------------------------------------------------
// Editing and deleting.

void AnalysisMgrPanel::mEditOrDelete(int row, const PlacementDesc& placement) {
  AnalysisSet* set = mSetOfRow(row);
  if (!set) return;
  // Transferred sets are refused before the chooser is shown, so no choice is offered that could
  // not be carried out.
  if (amp_is_transferred(*set)) {
    mAlert(kAmpEditTransferred, nullptr);
    return;
  }
  const std::string choice = mChooseAction ? mChooseAction(this, placement) : std::string();
  // The chooser ran modally: the set is looked up again.
  set = mSetOfRow(row);
  if (!set) return;
  if (choice == kAmpChoiceEdit) {
    if (set->mHasFlaggedMemberSpots())
      mAlert(kAmpEditExcised, nullptr);
    else
      mOpenEditor(set);
  } else if (choice == kAmpChoiceDelete) {
    if (set->mHasFlaggedMemberSpots())
      mAlert(kAmpDeleteExcised, nullptr);
    else if (mDeleteSet(set))
      mFillSetTable();
  }
}

// Builds the wording in the singular or plural. One user "B" gives "following Analysis Set:" with
// the line " - B" and "This set must be deleted first."; two users give "Sets" and "These sets".
// The caller passes at least one name.
std::string AnalysisMgrPanel::mOperandRefusalText(const std::vector<std::string>& users) {
  const bool one = users.size() == 1;
  std::string text = "This Analysis Set is an operand of the following Analysis Set";
  if (!one) text += "s";
  text += ":\n\n";
  for (const std::string& name : users) text += " - " + name + "\n";
  text += "\n";
  text += one ? "This set " : "These sets ";
  text += "must be deleted first.";
  return text;
}

// Returns true only when the set was really deleted, which tells the caller to refill the table.
// The table itself is not touched here.
bool AnalysisMgrPanel::mDeleteSet(AnalysisSet* set) {
  AnalysisSetManager* manager = mGetManager();
  if (!manager || !set) return false;
  std::vector<std::string> users;
  // Collects the sets that use this one as an operand. Deleting it would leave them with an
  // operand that cannot be resolved, so the deletion is refused and the names are listed.
  for (int i = 0; i < manager->mGetSetCount(); ++i)
    if (AnalysisSet* other = manager->mGetSet(i); other && other->mHasOperandSet(set->m_setId))
      users.push_back(other->mGetName());
  if (!users.empty()) {
    mAlert(kAmpDeleteRefused, mOperandRefusalText(users).c_str());
    return false;
  }
  const std::string name = set->mGetName();
  const std::string question = "Confirm deletion of '" + name + "'";
  const PlacementDesc at = mGetPlacementAt(0);
  // An answer of 0 confirms; any other value leaves the set alone.
  if (alert_query_yes_no(question.c_str(), "This can not be undone", 1, &at) != 0) return false;
  // The question ran modally: the set may have gone meanwhile.
  const int64_t id = set->m_setId;
  AnalysisSet* still = manager->mFindSetById(id, false);
  if (!still) return false;
  // The entry uses the copy of the name taken before the question, and is written before the set
  // is destroyed.
  mAudit({kAmpAuditDelete, "Name: " + name});
  manager->mDeleteSet(still, true);
  return true;
}

// Opens the dialog on an existing set, whereas the Create button opens it with a set type. Callers
// test for flagged member spots first, as this method does not.
void AnalysisMgrPanel::mOpenEditor(AnalysisSet* set) {
  AnalysisSetManager* manager = mGetManager();
  if (!manager || !set) return;
  try {
    auto editor = std::make_unique<AnalysisTemplatePanel>(this, set);
    PlacementDesc at = mGetPlacementAt(0);
    editor->mSetPlacement(&at);
    // The set is marked as displayed even if its box was off, so that its spots can be seen while
    // it is edited.
    set->mSetDisplay(true);
    manager->m_editedSet = set;
    editor->mShow(PNL_OPEN_MODELESS);
    m_editor = editor.release();
  } catch (const CTLException& e) {
    mAlert(kAmpLaunchFailed, e.text());
  }
  // Runs after success and failure alike: with m_editor set it locks the table and options, and
  // with m_editor null it leaves them usable.
  mUpdateControls();
}

// The counterpart of opening a dialog. m_editor is cleared first, because mUpdateControls at the
// end reads it to unlock the window.
void AnalysisMgrPanel::mTemplatePanelClosed() {
  m_editor = nullptr;
  if (m_destroying || !m_experiment) return;
  AnalysisSetManager* manager = mGetManager();
  // Input is blocked while the sets are evaluated and the table is replaced. Both catch blocks
  // fall through to mEnableInput, so a failure does not leave the window dead.
  mDisableInput();
  // Told from the dialog's destructor: nothing may leave here.
  try {
    if (manager) {
      manager->mEvaluateAll();
      // The manager's editing state ends here, before the marks are redrawn, so that they are
      // drawn as for normal viewing.
      manager->m_editedSet = nullptr;
      manager->m_setOnlyMode = false;
    }
    mFillSetTable();
    mRedrawMarks();
  } catch (const CTLException& e) {
    mAlert(kAmpLaunchFailed, e.text());
  } catch (...) {
    mAlert(kAmpLaunchFailed, nullptr);
  }
  mEnableInput();
  mUpdateControls();
}

// ---------------------------------------------------------------------------
// The command.

int analysis_set_manager_launch(CommandRecord* record) {
  // Returns 0 if a window for exactly this experiment is shown or raised, and -1 in each other
  // case. The centred placement made below serves the alerts; the window gets its own alignment.
  CommandContext* context = record ? fun_check_context(record, CTX_MASTER_SET) : nullptr;
  MatchSet* experiment = context ? context->mset : nullptr;
  if (!experiment) return -1;
  PlacementDesc at{};
  at.mClear();
  if (Gvrwin* w = experiment->m_displayWindow) at.mCentreOn(w);
  if (!experiment->mAllMembersMatched()) {
    alert_kind(ALERT_KIND_ALERT, kAmpLaunchFailed, kAmpNotAllMatched, &at);
    return -1;
  }
  if (AnalysisMgrPanel* open = AnalysisMgrPanel::mFindForExperiment(experiment)) {
    open->mRaiseWindow();
    // The open window is raised in either case. If it belongs to a relative of this experiment,
    // the command still fails and names both, since one family shares a single window.
    if (open->mGetMatchSet() == experiment) return 0;
    const std::string thisName = experiment->m_item ? experiment->m_item->mName() : std::string();
    MatchSet* other = open->mGetMatchSet();
    const std::string otherName = other && other->m_item ? other->m_item->mName() : std::string();
    const std::string detail = "To open the Analysis Set Manager for '" + thisName + "'\nthe Analysis Set Manager for '" +
                               otherName + "'\nmust be closed.";
    alert_kind(ALERT_KIND_ALERT, kAmpLaunchFailed, detail.c_str(), &at);
    return -1;
  }
  std::unique_ptr<AnalysisMgrPanel> panel;
  try {
    // The constructor already evaluates the sets and may throw, so it belongs inside the try block
    // together with the showing.
    panel = std::make_unique<AnalysisMgrPanel>(experiment, user_preferences().mIsDbServerEnabled());
    if (Gvrwin* w = experiment->m_displayWindow) {
      PlacementDesc aligned{};
      aligned.mClear();
      place_align_to(&aligned, w, kAmpWindowAlignment);
      panel->mSetPlacement(&aligned);
    }
    panel->mSetTitleFromCommand(kAmpCmdManager);
    panel->mShow(PNL_OPEN_MODELESS);
    // The open window deletes itself when it closes.
    panel.release();
  } catch (const CTLException& e) {
    // The failed window is destroyed before the alert appears, so it leaves the list of open
    // windows and cannot be found while the alert is up.
    panel.reset();
    alert_kind(ALERT_KIND_ALERT, kAmpLaunchFailed, e.text(), &at);
    return -1;
  } catch (...) {
    panel.reset();
    alert_kind(ALERT_KIND_ALERT, kAmpLaunchFailed, nullptr, &at);
    return -1;
  }
  return 0;
}
