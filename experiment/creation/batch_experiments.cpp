// The batch of new experiments: the set-up panel, the status panel that
// runs the pipeline on each definition, and the command.
#include "experiment/creation/batch_experiments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_wizard.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_log.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "panels/wizard_panel.h"
#include "platform/text_encoding.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kBxPicture = "BatchExperiments.jpg";
constexpr const char* kBxsListTitle = "List of Experiments";
constexpr const char* kBxsNameTitle = "Name";
constexpr const char* kBxsCountTitle = "Gel Image Count";
constexpr const char* kBxsConfirmOne = "Confirm delete Experiment";
constexpr const char* kBxsConfirmSeveralStart = "Confirm delete ";
constexpr const char* kBxsConfirmSeveralEnd = " Experiments";
constexpr const char* kBxpTitle = "Batch Experiments";
constexpr const char* kBxpTableTitle = "Batch Experiment status";
constexpr const char* kBxpCreationFailed = "Creation of Experiment failed.";
// The headers, kinds and widths are three parallel arrays indexed by the BXP_COLUMN values, so a
// new or moved column must change at the same place in all of them.
constexpr const char* kBxpHeaders[BXP_COLUMN_COUNT] = {"Experiment", "Time", "Status", "Log"};
constexpr int kBxpKinds[BXP_COLUMN_COUNT] = {TABLE_CELL_FIELD, TABLE_CELL_FIELD, TABLE_CELL_FIELD,
                                             TABLE_CELL_TOGGLE};
constexpr int kBxpWidths[BXP_COLUMN_COUNT] = {40, 10, 15, 10};
// The subtype of an experiment of gels saved as its own file.
constexpr int16_t kBxExperimentFileSubtype = 1;
constexpr int32_t kBxButtonGroup = 1;
// Serves both as the default answer passed to the delete question and as the value its result is
// compared with.
constexpr int kBatchAnswerYes = 0;
constexpr long kMsPerSecond = 1000;
constexpr long kSecondsPerMinute = 60;

// Neither pointer is owned. A null setup means that no set-up panel is open, and null services
// mean that the default ones are used.
struct BatchState {
  BatchExperimentsSetupPanel* setup = nullptr;
  BatchExperimentsServices* services = nullptr;
};
BatchState g_batch;

BatchExperimentsServices& default_services() {
  static BatchExperimentsServices services;
  return services;
}

}  // namespace

// Whole seconds only, with the rest dropped: 125999 ms gives 125 s and so "2:05 min". Minutes are
// not split into hours, so 3600000 ms gives "60:00 min", and a negative time counts as zero.
std::string batch_time_text(long milliseconds) {
  const long seconds = std::max(milliseconds, 0L) / kMsPerSecond;
  char text[48];
  std::snprintf(text, sizeof text, "%ld:%02ld min", seconds / kSecondsPerMinute, seconds % kSecondsPerMinute);
  return text;
}

// ---------------------------------------------------------------------------
// Services

int BatchExperimentsServices::mProcess(ExperimentProcessor& processor, ExperimentConfiguration& definition,
                                       int32_t commandCode, const PlacementDesc* placement, Wsitem** item) {
  // The item is read only after the run. If the run throws, *item is not written and keeps the
  // null the status panel gave it.
  const int result = processor.processNewExperiment(definition, commandCode, placement, false);
  *item = processor.mItem();
  return result;
}

void BatchExperimentsServices::mShowLog(MatchSet* experiment) {
  MatchSetLogPanel log(experiment);
  log.mRunModal(kBxpLogOpenFlags);
}

// The panel is returned as a bare pointer because, when shown modeless, it deletes itself on Done.
BatchExperimentsPanel* BatchExperimentsServices::mNewStatusPanel(int32_t commandCode,
                                                                std::vector<ExperimentConfiguration*> definitions) {
  return new BatchExperimentsPanel(commandCode, std::move(definitions));
}

// Passing null goes back to the default services. The object is not copied, so it must live for as
// long as it is installed.
void batch_experiments_set_services(BatchExperimentsServices* services) { g_batch.services = services; }

BatchExperimentsServices& batch_experiments_services() {
  return g_batch.services ? *g_batch.services : default_services();
}

// Forgets the open panel and the installed services but deletes neither.
void batch_experiments_reset() { g_batch = BatchState(); }

// ---------------------------------------------------------------------------
// The set-up panel

BatchExperimentsSetupPanel::BatchExperimentsSetupPanel(int32_t commandCode) : command_code_(commandCode) {
  // From here on mOpenPanel finds this panel, which lets the command raise it instead of making a
  // second one.
  g_batch.setup = this;
}

BatchExperimentsSetupPanel::~BatchExperimentsSetupPanel() {
  // The list goes before the record, which the base class closes.
  list_.reset();
  definitions_.clear();
  // The pointer is cleared only if it still names this panel, so that a panel registered later is
  // not forgotten.
  if (g_batch.setup == this) g_batch.setup = nullptr;
}

BatchExperimentsSetupPanel* BatchExperimentsSetupPanel::mOpenPanel() { return g_batch.setup; }

void BatchExperimentsSetupPanel::mBuildControls() {
  mSetTitleFromCommand(command_code_);
  PanelBuilder b(this);
  PanelBuilder outer = b.mAddFrame(BXS_OUTER_FRAME, ROW_NEW);
  PanelBuilder picture = outer.mAddFrame(BXS_PICTURE_FRAME, ROW_NEW);
  picture.mAddJpegImage(BXS_PICTURE, ROW_NEW, wizard_picture_path(kBxPicture).c_str());
  PanelBuilder content = outer.mAddFrame(BXS_LIST_OUTER_FRAME, ROW_SAME);
  PanelBuilder title = content.mAddFrame(BXS_LIST_TITLE_FRAME, ROW_NEW);
  title.mAddLabel(BXS_LIST_TITLE, ROW_NEW, kBxsListTitle);
  content.mAddFrame(BXS_LIST_FRAME, ROW_NEW);
  PanelBuilder buttons = content.mAddFrame(BXS_BUTTON_FRAME, ROW_NEW);
  buttons.mAddButton(BXS_ADD, ROW_NEW, "Add Experiment", kBxButtonGroup);
  buttons.mAddButton(BXS_EDIT, ROW_SAME, "Edit Experiment", kBxButtonGroup);
  buttons.mAddButton(BXS_DELETE, ROW_SAME, "Delete Experiment", kBxButtonGroup);
  b.mAddHorizontalSeparator(BXS_SEPARATOR, ROW_NEW, 0, 0);
  PanelBuilder bottom = b.mAddFrame(BXS_BOTTOM_FRAME, ROW_NEW);
  bottom.mAddButton(BXS_GO, ROW_NEW, "Go", kBxButtonGroup, 0, kBxsGoIcon);
  bottom.mAddCancelButton(BXS_CANCEL, ROW_SAME, kBxButtonGroup, 0);
  bottom.mAddHelpButton(BXS_HELP, ROW_SAME, kBxButtonGroup, 0);
  // This comes last because mFillList builds the list's controls only when the record already has
  // the list frame.
  mFillList(nullptr);
}

// Rebuilds the rows from definitions_. Each row carries as its data the index of its definition at
// this moment, so any change to the order or number of definitions must be followed by a new fill,
// or the rows would stand for the wrong ones.
void BatchExperimentsSetupPanel::mFillList(const MultiSelectState* state) {
  // The list object and its columns are made once. Later fills replace only the rows, so the
  // columns are not added twice.
  if (!list_) {
    list_ = std::make_unique<CMultiSelectList>(this, kBxsListFirstIdent, kBxsListVisibleRows, kBxsListWidth, true, 0);
    list_->mSetFont(MSL_COLUMN_FONT);
    list_->mSetReorderDrag(true);
    list_->mSetFixedHeader(true);
    list_->mSetHeaderRow(true);
    list_->mAddColumn(kBxsNameColumnWidth, kBxsNameTitle);
    list_->mAddColumn(kBxsCountColumnWidth, kBxsCountTitle);
  }
  list_->mSaveSizeAndClear();
  list_->mClearRows();
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    const ExperimentConfiguration& d = *definitions_[i];
    const MatchSet* experiment = d.mGetExperiment();
    const int gels = experiment ? experiment->mUsedMemberCount() : 0;
    // The tab splits the text over the two columns. A definition without an experiment shows 0
    // gels.
    list_->mAddRowWithData((d.mGetName() + "\t" + std::to_string(gels)).c_str(), 0, int64_t(i));
  }
  if (state) list_->mRestoreState(*state);
  // Without a record holding the list frame only the rows are updated, and no controls are built.
  if (mGetRecord() && pnl_find(mGetRecord(), BXS_LIST_FRAME)) {
    PanelBuilder frame(this, BXS_LIST_FRAME);
    list_->mBuildControls(frame, ROW_NEW);
    frame.mRefresh(false);
  }
}

// Gives indexes into definitions_ in row order, not sorted. An index outside the vector is
// dropped, so the result can be shorter than the list's own count of selected rows.
std::vector<int> BatchExperimentsSetupPanel::mSelectedDefinitions() const {
  std::vector<int> out;
  if (!list_) return out;
  for (int row = 0; row < list_->mRowCount(); ++row) {
    if (!list_->mIsSelected(row)) continue;
    const int64_t index = list_->mGetRowData(row);
    if (index >= 0 && index < int64_t(definitions_.size())) out.push_back(int(index));
  }
  return out;
}

void BatchExperimentsSetupPanel::mUpdateControls() {
  const bool free = !wizard_open_;
  mEnableControl(BXS_OUTER_FRAME, free);
  mEnableControl(BXS_BOTTOM_FRAME, free);
  // While the wizard is open both frames are disabled as a whole, so the state of the single
  // buttons is worked out only once it has ended.
  if (!free) return;
  const int selected = list_ ? list_->mCountSelected() : 0;
  mEnableControl(BXS_EDIT, selected == 1);
  mEnableControl(BXS_DELETE, selected >= 1);
  mEnableControl(BXS_GO, !definitions_.empty());
}

void BatchExperimentsSetupPanel::mAddDefinition(const ExperimentConfiguration& configuration) {
  // The panel keeps its own copy, held by pointer so that its address stays the same when the
  // vector grows. being_edited_ and the status panel both rely on that address.
  auto definition = std::make_unique<ExperimentConfiguration>(false);
  *definition = configuration;
  definitions_.push_back(std::move(definition));
  mFillList(nullptr);
}

void BatchExperimentsSetupPanel::mAddExperiment() {
  if (wizard_open_) return;
  // One wizard at a time: a new experiment being set up goes first.
  if (ExperimentWizardPanel* open = ExperimentWizardPanel::mOpenWizard()) {
    open->mRaiseWindow();
    return;
  }
  // Set before the wizard is made, because showing it may already report its end, and
  // mOnWizardEnded must be the one to clear the flag last. being_edited_ stays null here, which
  // makes that report append a definition.
  wizard_open_ = true;
  mUpdateControls();
  // A wizard that cannot be shown reports its end as it goes.
  auto wizard = mNewWizard();
  wizard->mShowDefault();
  // Ownership is given up only after showing has returned; if it throws, the wizard is still
  // destroyed here.
  wizard.release();
}

// Callers set wizard_open_ first. A failure is undone here and thrown on, so they never go on with
// a null wizard.
std::unique_ptr<ExperimentWizardPanel> BatchExperimentsSetupPanel::mNewWizard() {
  try {
    return std::make_unique<ExperimentWizardPanel>(command_code_, true);
  } catch (...) {
    // A wizard that was never made reports nothing: the panel takes input
    // again.
    wizard_open_ = false;
    being_edited_ = nullptr;
    mUpdateControls();
    throw;
  }
}

void BatchExperimentsSetupPanel::mEditExperiment() {
  if (wizard_open_ || !list_ || list_->mCountSelected() != 1) return;
  const std::vector<int> selected = mSelectedDefinitions();
  // The list's count alone is not enough: a selected row whose index is out of range yields no
  // definition.
  if (selected.size() != 1) return;
  if (ExperimentWizardPanel* open = ExperimentWizardPanel::mOpenWizard()) {
    open->mRaiseWindow();
    return;
  }
  ExperimentConfiguration* definition = definitions_[std::size_t(selected[0])].get();
  wizard_open_ = true;
  mUpdateControls();
  auto wizard = mNewWizard();
  wizard->mTakeConfiguration(*definition);
  // Must be set before the wizard is shown, since an end reported during showing would otherwise
  // add a second definition instead of replacing this one.
  being_edited_ = definition;
  wizard->mShowDefault();
  wizard.release();
}

void BatchExperimentsSetupPanel::mDeleteExperiments(const PlacementDesc& placement) {
  if (wizard_open_) return;
  const std::vector<int> selected = mSelectedDefinitions();
  if (selected.empty()) return;
  const std::string question = selected.size() == 1 ? std::string(kBxsConfirmOne)
                                                    : kBxsConfirmSeveralStart + std::to_string(selected.size()) +
                                                          kBxsConfirmSeveralEnd;
  if (alert_query_yes_no(question.c_str(), nullptr, kBatchAnswerYes, &placement) != kBatchAnswerYes) return;
  // Marking first makes the order of the selection irrelevant and keeps the indexes valid. With
  // definitions A, B, C and a selection of 2 and 0, only B is kept; erasing one at a time would
  // shift the later indexes.
  std::vector<bool> gone(definitions_.size(), false);
  for (int i : selected) gone[std::size_t(i)] = true;
  std::vector<std::unique_ptr<ExperimentConfiguration>> kept;
  for (std::size_t i = 0; i < definitions_.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(definitions_[i]));
  definitions_ = std::move(kept);
  mFillList(nullptr);
  mUpdateControls();
}

// Called when the wizard ends, for both adding and editing. A cancel leaves the definitions as
// they were, but the panel takes input again either way.
void BatchExperimentsSetupPanel::mOnWizardEnded(const ExperimentConfiguration& configuration, bool cancelled) {
  if (!cancelled) {
    // An edit assigns into the existing object, so the definition keeps its place in the order.
    // The refill is needed because its name or gel count may have changed.
    if (being_edited_) {
      *being_edited_ = configuration;
      mFillList(nullptr);
    } else {
      mAddDefinition(configuration);
    }
  }
  being_edited_ = nullptr;
  // Cleared before mUpdateControls, which reads it to decide whether the frames are enabled.
  wizard_open_ = false;
  mUpdateControls();
}

// Puts definitions_ in the order of the rows. If C of A, B, C is dragged to the top, the row data
// read 2, 0, 1 and the result is C, A, B; the refill then numbers the rows 0, 1, 2 again. The
// list's state is saved first because the refill clears the rows.
void BatchExperimentsSetupPanel::mApplyListOrder() {
  const std::unique_ptr<MultiSelectState> state = list_->mSaveState();
  std::vector<std::unique_ptr<ExperimentConfiguration>> ordered;
  std::vector<bool> taken(definitions_.size(), false);
  for (int row = 0; row < list_->mRowCount(); ++row) {
    const int64_t index = list_->mGetRowData(row);
    // An index met a second time is skipped, since its definition has already been moved out and
    // would add a null pointer.
    if (index < 0 || index >= int64_t(definitions_.size()) || taken[std::size_t(index)]) continue;
    taken[std::size_t(index)] = true;
    ordered.push_back(std::move(definitions_[std::size_t(index)]));
  }
  // A definition no row stands for stays, at the end, rather than being lost.
  for (std::size_t i = 0; i < definitions_.size(); ++i)
    if (!taken[i]) ordered.push_back(std::move(definitions_[i]));
  definitions_ = std::move(ordered);
  mFillList(state.get());
  mUpdateControls();
}

int BatchExperimentsSetupPanel::mOnDragEvent(ControlEvent& event, PlacementDesc&) {
  // The list has moved its rows by now; the release settles the order.
  if ((event.extra & CE_DRAG_RELEASE) && list_) mApplyListOrder();
  return PANEL_GO_ON;
}

void BatchExperimentsSetupPanel::mRunBatch() {
  mClose();
  // The status panel only borrows these pointers. This panel still owns the definitions after
  // closing its window, and must live until mRun returns.
  std::vector<ExperimentConfiguration*> run;
  for (const auto& d : definitions_) run.push_back(d.get());
  BatchExperimentsPanel* status = batch_experiments_services().mNewStatusPanel(command_code_, std::move(run));
  // Showing comes before running because mRun returns at once when the table has not been built.
  status->mShow(PNL_OPEN_MODELESS);
  status->mRun();
}

int BatchExperimentsSetupPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case BXS_ADD:
      mAddExperiment();
      return PANEL_GO_ON;
    case BXS_EDIT:
      mEditExperiment();
      return PANEL_GO_ON;
    case BXS_DELETE:
      mDeleteExperiments(placement);
      return PANEL_GO_ON;
    case BXS_GO:
      if (wizard_open_ || definitions_.empty()) return PANEL_GO_ON;
      mRunBatch();
      // The run is over by now, so the definitions may go. No member may be touched after this
      // line, and PANEL_STOP is returned without reading any.
      delete this;
      return PANEL_STOP;
    case BXS_CANCEL:
      mSetModalResult(PANEL_RESULT_CLOSED);
      delete this;
      return PANEL_STOP;
    case BXS_HELP:
      guide_services().mShowHelpTopic(kBatchExperimentsHelpTopic);
      return PANEL_GO_ON;
    default:
      // A click in the list changes what the buttons may do.
      mUpdateControls();
      return PANEL_GO_ON;
  }
}

// ---------------------------------------------------------------------------
// The status panel

BatchExperimentsPanel::BatchExperimentsPanel(int32_t commandCode, std::vector<ExperimentConfiguration*> definitions)
    : command_code_(commandCode), definitions_(std::move(definitions)) {
  // The names are copied because the definitions are let go after the run. A null definition gets
  // an empty name, which keeps row numbers and definition indexes in step.
  for (const ExperimentConfiguration* d : definitions_) names_.push_back(d ? d->mGetName() : std::string());
}

// The table goes first, while the base class still has the record it belongs to.
BatchExperimentsPanel::~BatchExperimentsPanel() { table_.reset(); }

void BatchExperimentsPanel::mBuildControls() {
  mSetTitle(kBxpTitle);
  PanelBuilder b(this);
  PanelBuilder outer = b.mAddFrame(BXP_OUTER_FRAME, ROW_NEW);
  PanelBuilder picture = outer.mAddFrame(BXP_PICTURE_FRAME, ROW_NEW);
  picture.mAddJpegImage(BXP_PICTURE, ROW_NEW, wizard_picture_path(kBxPicture).c_str());
  PanelBuilder content = outer.mAddFrame(BXP_TABLE_OUTER_FRAME, ROW_SAME);
  PanelBuilder title = content.mAddFrame(BXP_TABLE_TITLE_FRAME, ROW_NEW);
  title.mAddLabel(BXP_TABLE_TITLE, ROW_NEW, kBxpTableTitle);
  PanelBuilder frame = content.mAddFrame(BXP_TABLE_FRAME, ROW_NEW);
  const int rows = int(names_.size());
  if (!table_) {
    // Made once, so the cells keep their contents if the controls are built again. An empty batch
    // still gets one blank row.
    table_ = std::make_unique<CPanelTable>(this, kBxpTableFirstIdent, std::max(1, rows), BXP_COLUMN_COUNT,
                                           kBxpTableVisibleRows, nullptr);
    for (int c = 0; c < BXP_COLUMN_COUNT; ++c) {
      table_->mSetColumnKind(c, kBxpKinds[c]);
      table_->mSetColumnWidth(c, kBxpWidths[c]);
      table_->mSetCellText(TABLE_HEADER_ROW, c, kBxpHeaders[c]);
    }
    for (int r = 0; r < rows; ++r) {
      table_->mSetCellText(r, BXP_COLUMN_NAME, names_[std::size_t(r)].c_str());
      // Zero stands for a row with no experiment item; mRowItemId and the enabling of the log
      // cells depend on it.
      table_->mSetCellData(r, BXP_COLUMN_STATUS, 0, 0);
    }
  }
  table_->mBuildControls(frame, ROW_NEW);
  for (int r = 0; r < table_->mRowCount(); ++r) {
    table_->mSetCellIcon(r, BXP_COLUMN_LOG, kBxpLogIcon, false);
    // Log cells start disabled. mRun enables those whose row has an item, once the whole batch has
    // ended.
    table_->mEnableCell(r, BXP_COLUMN_LOG, false);
  }
  b.mAddHorizontalSeparator(BXP_SEPARATOR, ROW_NEW, 0, 0);
  PanelBuilder bottom = b.mAddFrame(BXP_DONE_FRAME, ROW_NEW);
  bottom.mAddDoneButton(BXP_DONE, ROW_NEW, kBxButtonGroup, 0);
}

void BatchExperimentsPanel::mUpdateControls() { mEnableControl(BXP_DONE, finished_); }

// Gives 0 when there is no table, the row is out of range or the row has no item, so callers need
// test only for 0.
uint64_t BatchExperimentsPanel::mRowItemId(int row) const {
  return table_ && row >= 0 && row < mRowCount() ? table_->mGetCellData(row, BXP_COLUMN_STATUS) : 0;
}

const char* BatchExperimentsPanel::mCellText(int row, int column) const {
  const char* text = table_ ? table_->mGetCellText(row, column) : nullptr;
  return text ? text : "";
}

// Needs the table to exist; mRun checks that before its first call.
void BatchExperimentsPanel::mSetStatus(int row, const char* text, int tag) {
  table_->mSetCellText(row, BXP_COLUMN_STATUS, text);
  table_->mSetCellColour(row, BXP_COLUMN_STATUS, tag, true);
}

bool BatchExperimentsPanel::mExperimentExists(const ExperimentConfiguration& definition, std::string* path) {
  // The file and the data folder the pipeline would make, named as the
  // experiment's item names them.
  const std::string& name = definition.mGetName();
  // The name is cut before it is converted, so the limit applies to the name as typed and not to
  // its UTF-8 form, which can be longer.
  const std::string kept = name.substr(0, std::min(name.size(), kExpNameMaxChars));
  const char* extension = ws_type_extension(WS_KIND_EXPERIMENT, kBxExperimentFileSubtype);
  const std::string file = text_to_utf8(kept) + (extension ? extension : "");
  // Either the file or the data folder is enough to count as existing. The first one found goes
  // into *path for the alert, and *path is left alone when neither exists.
  for (const std::string& p :
       {path_join(definition.mGetDirectory(), file), path_join(definition.mGetDirectory(), mset_data_dir_name(file))}) {
    if (file_exists(p.c_str())) {
      *path = p;
      return true;
    }
  }
  return false;
}

// Processes the definitions in order, within this call. A failed one is marked and the next is
// tried, while a cancel ends the batch. A panel runs once: finished_ blocks a second run.
void BatchExperimentsPanel::mRun() {
  if (!table_ || finished_) return;
  const PlacementDesc placement = mPlacementOverPanel();
  // One processor serves the whole batch, and its status panel is closed only at the end.
  ExperimentProcessor processor(EXP_DESTINATION_DISK);
  // Makes mOnCloseRequest refuse to close the panel while this loop is still using its members.
  running_ = true;
  for (int i = 0; i < int(definitions_.size()) && i < table_->mRowCount(); ++i) {
    ExperimentConfiguration* definition = definitions_[std::size_t(i)];
    if (!definition) continue;
    mSetStatus(i, kBxpInProgress, kBxpTagInProgress);
    table_->mRedraw();
    long start_s = 0, start_ms = 0;
    tm_stopwatch_start(&start_s, &start_ms);
    Wsitem* item = nullptr;
    // Failure is the starting value, so a name clash or an exception ends as an error without
    // setting it.
    int result = EXP_PROCESS_FAILED;
    std::string existing;
    // Two definitions of one name and folder both pass the wizard's check;
    // the second must not write over the first experiment.
    if (mExperimentExists(*definition, &existing)) {
      alert_show(kBxpNameExists, existing.c_str(), &placement);
    } else {
      try {
        result = batch_experiments_services().mProcess(processor, *definition, command_code_, &placement, &item);
      } catch (const CTLCanceledException&) {
        // A cancel that is thrown is treated like one that is returned: no alert, and the batch
        // stops.
        result = EXP_PROCESS_CANCELED;
      } catch (const CTLException& e) {
        alert_show(kBxpCreationFailed, e.text(), &placement);
      }
    }
    table_->mSetCellText(i, BXP_COLUMN_TIME, batch_time_text(tm_stopwatch_ms(&start_s, &start_ms)).c_str());
    if (item) {
      // The id is kept rather than the item, as mOpenLog looks the item up afresh. It is stored as
      // two 32-bit halves, high one first: 0x100000002 is passed as 1 and 2.
      const uint64_t id = item->mGetImageId();
      table_->mSetCellData(i, BXP_COLUMN_STATUS, uint32_t(id >> 32), uint32_t(id));
    }
    if (result == EXP_PROCESS_CANCELED) {
      mSetStatus(i, kBxpCanceled, kBxpTagFailed);
      // Leaves only the loop. The closing steps below still run, so the logs of earlier
      // experiments can be opened and Done works; later rows keep an empty status.
      break;
    }
    if (result == EXP_PROCESS_DONE) mSetStatus(i, kBxpDone, kBxpTagDone);
    else mSetStatus(i, kBxpError, kBxpTagFailed);
    mRaiseWindow();
  }
  // Nothing of the definitions is read from here on: their owner goes
  // when the run returns.
  definitions_.clear();
  mRaiseWindow();
  // The test is for an item, not for success, so a failed experiment that left an item can show
  // its log too.
  for (int r = 0; r < table_->mRowCount(); ++r)
    if (mRowItemId(r) != 0) table_->mEnableCell(r, BXP_COLUMN_LOG, true);
  table_->mRedraw();
  running_ = false;
  // Set before mUpdateControls, which enables Done by it.
  finished_ = true;
  mUpdateControls();
  processor.closeStatusPanel();
}

void BatchExperimentsPanel::mOpenLog(int row, const PlacementDesc& placement) {
  const uint64_t id = mRowItemId(row);
  // The item may have gone since the run, so it is searched for by its id. A missing item, or one
  // of another kind, leads to the same alert as a row without an id.
  Wsitem* item = id ? ws_root_item()->mFindByImageId(id, WS_KIND_EXPERIMENT, nullptr) : nullptr;
  MatchSet* experiment = item && item->mType() == WS_KIND_EXPERIMENT ? item->mGetMatchSet() : nullptr;
  if (!experiment) {
    alert_show(kBxpNoLog, nullptr, &placement);
    return;
  }
  try {
    batch_experiments_services().mShowLog(experiment);
  } catch (const CTLException&) {
    alert_show(kBxpNoLog, nullptr, &placement);
  }
}

int BatchExperimentsPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (event.ident == BXP_DONE) {
    if (!finished_) return PANEL_GO_ON;
    // A modal panel only ends its loop here and is left to whoever opened it; a modeless one
    // deletes itself.
    if (mRunningModally()) return PANEL_END_MODAL;
    delete this;
    return PANEL_STOP;
  }
  // The table has noted the cell by now.
  if (finished_ && table_ && table_->mOwnsControl(event.ident) && table_->mWasCellClicked() &&
      table_->mGetClickedColumn() == BXP_COLUMN_LOG)
    mOpenLog(table_->mGetClickedRow(), placement);
  return PANEL_GO_ON;
}

int BatchExperimentsPanel::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  // mRun is still active further up the call stack, and closing now would take the panel away
  // beneath it.
  if (running_) {
    panel_beep(mGetRecord());
    return PANEL_GO_ON;
  }
  return CPanel::mOnCloseRequest(event, placement);
}

// ---------------------------------------------------------------------------
// The command

int batch_experiments_command(CommandRecord* record) {
  if (BatchExperimentsSetupPanel* open = BatchExperimentsSetupPanel::mOpenPanel()) {
    ExperimentWizardPanel* wizard = ExperimentWizardPanel::mOpenWizard();
    // While its wizard is open the set-up panel takes no input, so the wizard is brought forward
    // instead.
    if (open->mWizardOpen() && wizard) wizard->mRaiseWindow();
    else open->mRaiseWindow();
    return 0;
  }
  std::unique_ptr<BatchExperimentsSetupPanel> panel;
  try {
    // Without a record the batch command's own code is used. If making or showing the panel
    // throws, the unique_ptr destroys it, its destructor clears the registration, and the command
    // can be tried again.
    panel = std::make_unique<BatchExperimentsSetupPanel>(record ? record->code : kCmdBatchExperiments);
    panel->mShow(PNL_OPEN_MODELESS);
  } catch (const std::exception&) {
    return -1;
  }
  // Once shown, the panel owns itself and is deleted by its Go or Cancel button.
  panel.release();
  return 0;
}

void batch_experiments_install_commands() {
  skel_add_command_handler({kCmdBatchExperiments, &batch_experiments_command, 0});
}
