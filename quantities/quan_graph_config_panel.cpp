/*
 * Keeps an experiment's graph configurations, the rows that show them and the index of the active
 * one in step while the user works on the list. A row carries the manager index of its
 * configuration; Edit and Delete go from the selected row through that index to the manager, while
 * Apply uses the remembered selection. After an edit, a deletion or a new order the list is filled
 * again from the manager, so rows and indexes agree once more. Open panels register themselves in
 * a static list, which the command searches before it makes a new panel.
 */
#include "quantities/quan_graph_config_panel.h"

#include <algorithm>
#include <vector>

#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "quantities/quan_config.h"
#include "quantities/quan_graph_config_editor.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "shell/context_check.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int32_t kButtonGroup = 2;
constexpr int kButtonMargin = 15;
constexpr uint32_t kConfigContext = CTX_MSET_LOADED;
constexpr uint32_t kEditorOpenFlags = PNL_OPEN_PLAIN;

// The open panels, one an experiment.
struct ConfigPanelsState {
  // Not owned: the panel's constructor adds its pointer and the destructor takes it out again.
  std::vector<SpotQuanConfigManagerPanel*> open;
};

ConfigPanelsState& state() {
  static ConfigPanelsState s;
  return s;
}

}  // namespace

void quan_config_delete_at(SpotQuanConfigManager& manager, uint32_t index) {
  if (index >= manager.mCount()) return;
  manager.mRemove(manager.mGetAt(index));
  // Configurations behind the removed one have moved down a place. With 3 active, deleting 1
  // leaves 2 active, deleting 3 makes 0 active and deleting 5 changes nothing.
  if (manager.m_activeCfgNum == index)
    manager.m_activeCfgNum = 0;
  else if (manager.m_activeCfgNum > index)
    --manager.m_activeCfgNum;
  manager.mSetChanged();
}

void quan_config_move(SpotQuanConfigManager& manager, uint32_t from, uint32_t to) {
  const uint32_t n = manager.mCount();
  if (from >= n || to >= n || from == to) return;
  auto& list = manager.m_configList;
  // The active configuration is remembered by address, which stays the same while its unique_ptr
  // moves through the list, and its index is looked up again afterwards. As the erase comes before
  // the insert, the target is the final position: moving 0 to 2 in A, B, C, D gives B, C, A, D.
  const SpotQuanConfig* active = manager.mGetActive();
  std::unique_ptr<SpotQuanConfig> moved = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(moved));
  for (uint32_t i = 0; i < n && active; ++i)
    if (list[i].get() == active) manager.m_activeCfgNum = i;
  manager.mSetChanged();
}

bool quan_config_usable(MatchSet& experiment, const SpotQuanConfig& config) {
  // Bars that are not averaged over operands need neither groups nor classes, so they pass at
  // once.
  if (config.m_avgMode != SQ_AVERAGE_OPERANDS) return true;
  if (config.m_avgBase == SQC_AVG_BASE_GROUPS) return !quan_config_group_ids(experiment).empty();
  if (config.m_avgBase == SQC_AVG_BASE_CLASSES) {
    SampleDatabase* db = sample_database_of(experiment.m_sampleDatabase.get());
    if (!db) return false;
    // The attribute classes are made before the class list is counted, so this test can change the
    // sample database.
    db->mCreateAttributeClasses();
    return db->m_classList && db->m_classList->size() > 0;
  }
  return false;
}

SpotQuanConfigManagerPanel::SpotQuanConfigManagerPanel(MatchSet* experiment)
    : m_experiment(experiment) {
  // Both checks come before the panel enters the open list. A constructor that throws gets no
  // destructor call, so a pointer registered earlier would stay behind.
  if (!experiment || !experiment->m_item) throw CTLException("The experiment has no workset item.");
  SpotQuanConfigManager* manager = mManager();
  if (!manager) throw CTLException(kSqcNoConfigs);
  m_selected = int(manager->m_activeCfgNum);
  mAttachItem(experiment->m_item);
  state().open.push_back(this);
}

SpotQuanConfigManagerPanel::~SpotQuanConfigManagerPanel() {
  std::erase(state().open, this);
  m_list.reset();
}

SpotQuanConfigManager* SpotQuanConfigManagerPanel::mManager() const { return quan_config_manager(*m_experiment); }

SpotQuanConfigManagerPanel* SpotQuanConfigManagerPanel::mOpenPanel(const MatchSet* experiment) {
  for (SpotQuanConfigManagerPanel* p : state().open)
    if (p->m_experiment == experiment) return p;
  return nullptr;
}

void SpotQuanConfigManagerPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddFrame(SQCM_LIST_FRAME, ROW_NEW);
  PanelBuilder buttons = b.mAddFrame(SQCM_BUTTON_FRAME, ROW_SAME);
  buttons.mAddLabelButton(SQCM_ADD, ROW_SAME, "Add...", 0, 0, 0);
  buttons.mAddLabelButton(SQCM_EDIT, ROW_NEW, "Edit...", 0, 0, 0);
  buttons.mAddLabelButton(SQCM_DELETE, ROW_NEW, "Delete", 0, 0, 0);
  buttons.mAddApplyButton(SQCM_APPLY, ROW_NEW, kButtonGroup, kButtonMargin);
  b.mAddHelpButton(SQCM_HELP, ROW_SAME, kButtonGroup, kButtonMargin);
  mFillList();
}

void SpotQuanConfigManagerPanel::mAfterBuild() {
  mSetTitleFromCommand(kConfigureGraphsCommand);
  // The list hears double clicks as their own events.
  if (pnl* record = mGetRecord()) record->options |= PNL_OPTION_DOUBLE_CLICKS;
  mUpdateControls();
}

void SpotQuanConfigManagerPanel::mFillList() {
  SpotQuanConfigManager* manager = mManager();
  if (!manager) return;
  if (m_list) m_list->mSaveSizeAndClear();
  m_list.reset();
  m_list = std::make_unique<CMultiSelectList>(this, SQCM_LIST_FIRST, kSqcmListRows, kSqcmListWidth, false, 0);
  m_list->mSetReorderDrag(true);
  for (uint32_t i = 0; i < manager->mCount(); ++i) {
    // The row data is the configuration's index at the time of filling. It goes with the row when
    // that is dragged, which is how mTakeListOrder learns the new order.
    const int row = m_list->mAddRowWithData(manager->mGetAt(i)->m_name.c_str(), 0, int64_t(i));
    if (int(i) == m_selected) m_list->mSetSelected(row, true);
  }
  // Without the frame the rows are filled but no controls are made, so mBuildControls adds the
  // frame first and calls this method last.
  if (!mGetRecord() || !pnl_find(mGetRecord(), SQCM_LIST_FRAME)) return;
  PanelBuilder frame(this, SQCM_LIST_FRAME);
  m_list->mBuildControls(frame, ROW_NEW);
  frame.mRefresh(false);
}

void SpotQuanConfigManagerPanel::mUpdateControls() {
  const bool selected = m_list && m_list->mFirstSelected() >= 0;
  mEnableControl(SQCM_EDIT, selected);
  mEnableControl(SQCM_DELETE, selected);
  mEnableControl(SQCM_APPLY, selected);
  // The first gel's label shows the colours of the active configuration.
  if (Wsitem* first = m_experiment->mGetMemberGspItem(1)) first->mRedraw();
}

bool SpotQuanConfigManagerPanel::mRunEditor(SpotQuanConfigPanel& editor, const PlacementDesc* placement) {
  if (placement) editor.mSetPlacement(placement);
  // The editor is a local variable of the caller, so the pointer is cleared as soon as the modal
  // run ends. A result of 0 tells the caller to keep the working copy; otherwise it is dropped.
  m_editor = &editor;
  const int result = editor.mRunModal(kEditorOpenFlags);
  m_editor = nullptr;
  return result == 0;
}

void SpotQuanConfigManagerPanel::mAdd(const PlacementDesc* placement) {
  SpotQuanConfigManager* manager = mManager();
  if (!manager) return;
  SpotQuanConfigPanel editor(m_experiment, manager, false);
  if (mRunEditor(editor, placement)) {
    m_selected = int(manager->mAddCopy(editor.mWorkingConfig()));
    manager->mSetChanged();
  }
  mFillList();
  mUpdateControls();
}

void SpotQuanConfigManagerPanel::mEdit(const PlacementDesc* placement) {
  SpotQuanConfigManager* manager = mManager();
  if (!manager) return;
  const int row = m_list ? m_list->mFirstSelected() : -1;
  SpotQuanConfig* config = row >= 0 ? manager->mGetAt(uint32_t(m_list->mGetRowData(row))) : nullptr;
  if (config) {
    SpotQuanConfigPanel editor(m_experiment, manager, true);
    editor.mLoadConfig(*config, placement);
    // The edited copy is written over the configuration in its place, so its index stays the same
    // and the active index needs no correction.
    if (mRunEditor(editor, placement)) {
      *config = editor.mWorkingConfig();
      manager->mSetChanged();
    }
  }
  mFillList();
  mUpdateControls();
}

void SpotQuanConfigManagerPanel::mDelete(const PlacementDesc* placement) {
  SpotQuanConfigManager* manager = mManager();
  if (!manager) return;
  const int row = m_list ? m_list->mFirstSelected() : -1;
  // With no row selected the index becomes the count, one past the last configuration. The lookup
  // is relied on to give null there, which skips the question and the deletion.
  const uint32_t index = row >= 0 ? uint32_t(m_list->mGetRowData(row)) : manager->mCount();
  if (const SpotQuanConfig* config = manager->mGetAt(index)) {
    if (alert_yes_no(kSqcmConfirmDelete, config->m_name.c_str(), 0, placement) == 0) {
      quan_config_delete_at(*manager, index);
      m_selected = 0;
    }
  }
  mFillList();
  mUpdateControls();
}

bool SpotQuanConfigManagerPanel::mApply(const PlacementDesc* placement) {
  SpotQuanConfigManager* manager = mManager();
  if (!manager) return false;
  if (m_selected < 0) return false;
  const SpotQuanConfig* config = manager->mGetAt(uint32_t(m_selected));
  if (!config) return false;
  // Tested before anything changes, so a refused configuration leaves the old one active and the
  // panel open.
  if (!quan_config_usable(*m_experiment, *config)) {
    alert_error(kSqcmInvalidSelection, nullptr, placement);
    return false;
  }
  manager->m_activeCfgNum = uint32_t(m_selected);
  manager->mSetChanged();
  m_experiment->mApplyMemberColours();
  return true;
}

void SpotQuanConfigManagerPanel::mTakeListOrder() {
  SpotQuanConfigManager* manager = mManager();
  if (!manager) return;
  if (!m_list) return;
  // Row data are the indexes the rows had when the list was filled; each
  // move shifts the later ones, so the rows are taken one at a time.
  std::vector<uint32_t> order;
  for (int r = 0; r < m_list->mRowCount(); ++r) order.push_back(uint32_t(m_list->mGetRowData(r)));
  for (uint32_t target = 0; target < order.size(); ++target) {
    const uint32_t from = order[target];
    if (from == target) continue;
    quan_config_move(*manager, from, target);
    // Entries between the target and the old place have moved up by one in the manager. For rows
    // dragged into the order 2, 0, 1, the first move takes 2 to 0 and the entries become 0, 1, 2,
    // so no further move is needed.
    for (uint32_t& o : order)
      if (o >= target && o < from) ++o;
    order[target] = target;
  }
  // Manager indexes and row numbers are equal by now, so the row itself serves as the index.
  const int row = m_list->mFirstSelected();
  if (row >= 0) m_selected = row;
  mFillList();
  mUpdateControls();
}

int SpotQuanConfigManagerPanel::mOnDragEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (m_list && m_list->mOwnsControl(event.ident) && (event.extra & CE_DRAG_RELEASE)) {
    bool moved = false;
    // A row whose data differs from its position shows that the order changed. If none does, the
    // release counts as a plain selection.
    for (int r = 0; r < m_list->mRowCount(); ++r) moved |= m_list->mGetRowData(r) != r;
    if (moved) mTakeListOrder();
    else if (m_list->mFirstSelected() >= 0) m_selected = int(m_list->mGetRowData(m_list->mFirstSelected()));
  }
  return PANEL_GO_ON;
}

int SpotQuanConfigManagerPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case SQCM_ADD: mAdd(&placement); return PANEL_GO_ON;
    case SQCM_EDIT: mEdit(&placement); return PANEL_GO_ON;
    case SQCM_DELETE: mDelete(&placement); return PANEL_GO_ON;
    case SQCM_APPLY:
      if (!mApply(&placement)) return PANEL_GO_ON;
      // No member may be touched after this; PANEL_STOP is returned straight away.
      delete this;
      return PANEL_STOP;
    case SQCM_HELP: guide_services().mShowHelpTopic(kSqcmHelpTopic); return PANEL_GO_ON;
    default: break;
  }
  if (m_list && m_list->mOwnsControl(event.ident) && m_list->mHitRow()) {
    const int row = m_list->mFirstSelected();
    if (row >= 0) m_selected = int(m_list->mGetRowData(row));
    // mEdit fills the list anew and so replaces m_list, which is why this comes last.
    if (m_list->mWasDoubleClick()) mEdit(&placement);
  }
  return PANEL_GO_ON;
}

int cmd_configure_graphs(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kConfigContext);
  if (!c || !c->mset) return -1;
  if (SpotQuanConfigManagerPanel* open = SpotQuanConfigManagerPanel::mOpenPanel(c->mset)) {
    open->mRaiseWindow();
    return 0;
  }
  SpotQuanConfigManagerPanel* panel = nullptr;
  try {
    panel = new SpotQuanConfigManagerPanel(c->mset);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kSqcInvalidConfig, e.text(), c->win);
    return -1;
  }
  panel->mShow(PNL_OPEN_MODELESS);
  return 0;
}

void quan_graph_config_install() { skel_add_command_handler({kConfigureGraphsCommand, &cmd_configure_graphs, 0}); }

// The panels are forgotten here, not deleted. One destroyed later finds no entry to erase, which
// does no harm.
void quan_graph_config_reset() { state().open.clear(); }
