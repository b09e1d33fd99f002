#include "database/open_experiment.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "database/adapter_options.h"
#include "database/database_adapter.h"
#include "database/display_documents_panel.h"
#include "database/images_panel.h"
#include "database/server_members.h"
#include "database/server_selection.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/files/mset_download.h"
#include "foundation/exceptions.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "shell/item_list.h"
#include "window/windows/placement.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_progress.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/saving/save_commands.h"

namespace {

constexpr const char* kDbOpenFailed = "Unable to open experiment.";
constexpr const char* kDbNoSamples = "This experiment has no samples.";
constexpr const char* kDbClaimedText =
    "To open and modify this experiment you will have to ask\nthe claimant to release them first.\nYou may open the "
    "experiment with the files locked to view it.";
constexpr const char* kDbNewMemberNeeded = "New Member found - image needed.";
constexpr const char* kDbNewMemberNeededText =
    "A new sample and gel has been added to the Experiment in Vallory.\n\nYou must first acquire and save the image "
    "in Vallory before opening the Experiment.\nThe new image will be processed and added to the Experiment at that "
    "point.";
constexpr const char* kDbImagesProgressTitle = "Open Experiment Images";
constexpr const char* kDbAutoDetectQuestion = "Proceed with Auto-detect and Match?";
constexpr const char* kDbAutoDetectText =
    "There are images in the experiment ready for processing.\nWould you like to open the Auto-Detect and Match "
    "dialog?";
constexpr const char* kDbListFailed = "Unable to list documents.";
// The progress indicator shows at once: the first scan is on its way.
constexpr double kDbProgressDelay = 0;
// The claims list: ten rows of two 30-character columns.
constexpr int kDbClaimRows = 10;
constexpr int kDbClaimListChars = 60;
constexpr int kDbClaimColumnChars = 30;
// The experiment chooser's list rows and the answer "Yes" of a question.
constexpr int kDbNoLabelGroup = 0;
constexpr int kDbAnswerYes = 0;
// The plain modal opening of the dialog and of the documents popup.
constexpr uint32_t kDbDialogOpenFlags = 8;
constexpr uint32_t kDbPopupOpenFlags = 64;

PlacementDesc db_centre() {
  PlacementDesc at{};
  at.mCentreOnScreen();
  return at;
}

bool chosen(const DBNamePk& pick) { return !pick.name.empty() && !pick.pk.empty(); }

// The global progress indicator, closed on every way out.
struct ImagesProgress {
  explicit ImagesProgress(int total) {
    progress_begin(kDbImagesProgressTitle, kDbProgressDelay);
    progress_set_total(total);
  }
  ~ImagesProgress() { progress_end(); }
  ImagesProgress(const ImagesProgress&) = delete;
  ImagesProgress& operator=(const ImagesProgress&) = delete;
};

// Runs the claims panel: true for its button, a throw for Cancel.
bool run_claims(const char* message, int icon, const char* button, bool isDefault, std::vector<DBClaim> claims,
                const PlacementDesc* placement) {
  CConflictWarningPanel panel(message, icon, placement, std::move(claims));
  panel.mSetDetail("");
  panel.mAddButton(button, 0, 0, isDefault);
  if (panel.mRun() != 0) throw CTLCanceledException();
  return true;
}

bool close_code_saves(int code) {
  return code == WS_CLOSE_SAVE_ALL || code == WS_CLOSE_SAVE_GIVE_BACK || code == WS_CLOSE_SAVE_KEEP;
}

// Whether the group of the item holds a file that is none of the server's
// documents of the keys (the user's own of the same name).
bool shares_group_with_others(const Wsitem* item, const std::set<std::string>& keys) {
  const Wsitem* group = item->mGetTopItem() ? item->mGetTopItem() : item;
  return ws_find(group, true, [&](const Wsitem* i) {
           auto* file = dynamic_cast<const WsFileItem*>(i);
           return file && keys.count(file->mGetServerDocumentKey()) == 0;
         }) != nullptr;
}

// An experiment made of a server experiment's scans is that experiment's
// own, as one downloaded from the server is: it and every item it holds
// belong to the server experiment and are checked out to the user who made
// them (the scans it was made of are), so they may be changed while the
// user is logged in. Until it is put on the server it is a file of the
// experiment's local folder, saved there: nothing of it is a copy of a
// server document to be given up when it closes.
void mark_server_experiment(WsMsetFileItem* item, const DBExperiment& record) {
  ws_walk(item, true, [&](Wsitem* i) {
    if (!dynamic_cast<WsFileItem*>(i)) return WsWalk::Continue;
    i->mSetDbRef1(record.pk);
    i->mSetDbState(WS_STORE_DATABASE);
    i->mSetFlags(WS_CHECKED_OUT);
    return WsWalk::Continue;
  });
}

// The detection and matching of the scans the user said Yes to: they are
// no experiment's members yet, so they become the members of a new
// experiment in the server experiment's local folder, detected, mastered
// on the first and matched as the new-experiment wizard does, and opened.
void detect_and_match(const DBExperiment& record, const WsItemList& scans) {
  ExperimentRunRequest request;
  for (Wsitem* scan : scans.mItems())
    if (scan) request.images.push_back(scan->mGetFullPath());
  if (request.images.empty()) return;
  request.directory = DatabaseAdapter::sLocalFolder(record.pk);
  request.name = record.name;
  std::unique_ptr<ExperimentConfiguration> configuration = experiment_run_configuration(request);
  ExperimentProcessor processor(EXP_DESTINATION_DISK);
  const PlacementDesc at = db_centre();
  if (processor.processNewExperiment(*configuration, DB_CMD_OPEN_EXPERIMENT, &at, false) == EXP_PROCESS_DONE)
    if (WsMsetFileItem* item = processor.mItem()) {
      mark_server_experiment(item, record);
      // Its window, open since the run, shows it as it now is.
      item->mRedraw();
      item->mOpenWindow();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The dialog.

DBAdapterOpenExperimentPanel::DBAdapterOpenExperimentPanel()
    : m_project(std::make_unique<CSelectProjectComponent>(this, kProjectChooser, kDbNoLabelGroup + 1)),
      m_experiment(std::make_unique<CSelectExperimentComponent>(this, kExperimentChooser, kDbNoLabelGroup, true)) {}

DBAdapterOpenExperimentPanel::~DBAdapterOpenExperimentPanel() {
  {
    DBAdapterOptions options;
    if (chosen(m_project->mGetSelection())) options.mSetSelectedProject(m_project->mGetSelection());
    if (chosen(m_experiment->mGetSelection())) options.mSetSelectedExperiment(m_experiment->mGetSelection());
  }
  // The choosers go before the panel they registered with.
  m_experiment.reset();
  m_project.reset();
}

DBNamePk DBAdapterOpenExperimentPanel::mGetSelectedExperiment() const { return m_experiment->mGetSelection(); }

bool DBAdapterOpenExperimentPanel::mBothChosen() const {
  return chosen(m_project->mGetSelection()) && chosen(m_experiment->mGetSelection());
}

void DBAdapterOpenExperimentPanel::mBuildControls() {
  mSetTitle(("Open Experiment from " + DatabaseAdapter::sGetServerName()).c_str());
  {
    DBAdapterOptions options;
    const DBAdapterOptionsRecord& remembered = options.mValues();
    if (chosen(remembered.project)) {
      m_project->mSetSelection(remembered.project);
      m_experiment->mSetProject(remembered.project.pk);
      if (chosen(remembered.experiment)) m_experiment->mSetSelection(remembered.experiment);
    }
  }
  PanelBuilder b(this);
  m_project->mBuildControls(b, ROW_NEW);
  m_experiment->mBuildControls(b, ROW_NEW);
  b.mAddCheckBox(kAllowChanges, ROW_NEW, "Allow me to make changes to these files", 0);
  b.mAddButton(kListDocuments, ROW_SAME, "List documents...", 0);
  b.mAddButton(kOpen, ROW_NEW, "Open", 0);
  b.mAddButton(kCancel, ROW_SAME, "Cancel", 0);
  mSetDefaultControl(kOpen);
  mSetCancelControl(kCancel);
}

void DBAdapterOpenExperimentPanel::mUpdateControls() {
  mSetChecked(kAllowChanges, m_allowChanges);
  const bool both = mBothChosen();
  for (int32_t ident : {kAllowChanges, kListDocuments, kOpen}) mEnableControl(ident, both);
}

int DBAdapterOpenExperimentPanel::mEnd(int result) {
  mSetModalResult(result);
  return PANEL_END_MODAL;
}

int DBAdapterOpenExperimentPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  CPanelComponent* by = mClaimingComponent();
  if (by == m_project.get()) {
    if (chosen(m_project->mGetSelection())) m_experiment->mSetProject(m_project->mGetSelection().pk);
    else m_experiment->mClear();
  } else if (by == m_experiment.get()) {
    if (event.kind == CE_DOUBLE_CLICK && m_experiment->mHasCurrentRow() && chosen(m_experiment->mGetSelection()))
      return mEnd(kResultOpen);
  } else {
    switch (event.ident) {
      case kAllowChanges: m_allowChanges = mIsChecked(kAllowChanges); break;
      case kListDocuments: mListDocuments(placement); break;
      case kOpen: return mEnd(kResultOpen);
      case kCancel: return mEnd(kResultCancel);
      default: return PANEL_GO_ON;
    }
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int DBAdapterOpenExperimentPanel::mOnEvent14(ControlEvent&, PlacementDesc&) {
  // What the window gained over the panel (see the images panel).
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  if (CMultiSelectList* list = m_experiment->mGetList()) list->mResizeRows(0, dy, false);
  return PANEL_GO_ON;
}

void DBAdapterOpenExperimentPanel::mListDocuments(const PlacementDesc& placement) {
  const DBNamePk experiment = m_experiment->mGetSelection();
  if (!chosen(experiment)) return;
  try {
    std::vector<DBDocument> documents;
    DatabaseAdapter::sCreate(true)->mListDocuments(&documents, experiment.pk);
    DisplayDocumentsPanel shown(experiment, documents);
    shown.mRunAt(placement, kDbPopupOpenFlags);
  } catch (const CTLException& e) {
    alert_error(kDbListFailed, e.text(), &placement);
  } catch (...) {
    alert_error(kDbListFailed, nullptr, &placement);
  }
}

// ---------------------------------------------------------------------------
// The claims panel.

CConflictWarningPanel::CConflictWarningPanel(const char* message, int icon, const PlacementDesc* placement,
                                             std::vector<DBClaim> claims)
    : CAlertPanel(message, icon, placement), m_claims(std::move(claims)) {}

// The list goes before the panel it registered with.
CConflictWarningPanel::~CConflictWarningPanel() { m_list.reset(); }

void CConflictWarningPanel::mAddEntries(PanelBuilder& builder) {
  m_list = std::make_unique<CMultiSelectList>(this, kList, kDbClaimRows, kDbClaimListChars, false, 0);
  m_list->mSetHeaderRow(true);
  m_list->mAddColumn(kDbClaimColumnChars, "File");
  m_list->mAddColumn(kDbClaimColumnChars, "Claimant");
  for (const DBClaim& c : m_claims) m_list->mAddRow((c.file + "\t" + c.claimant).c_str(), 0);
  PanelBuilder frame = builder.mAddFrame(kListFrame, ROW_NEW);
  m_list->mBuildControls(frame, ROW_NEW);
  builder.mAddLabel(kClaimText, ROW_NEW, kDbClaimedText, ALERT_ICON_INFO);
}

// ---------------------------------------------------------------------------
// The steps.

bool db_check_claims(const std::vector<DBDocument>& documents, bool allowChanges, const PlacementDesc* placement) {
  std::vector<DBClaim> claims;
  if (allowChanges) {
    for (const DBDocument& d : documents)
      if (d.mIsCheckedOut() && !d.mIsCheckedOutToMe()) claims.push_back({d.name, d.mGetClaimText()});
    if (claims.empty()) return true;
    const char* message =
        claims.size() == 1 ? "This file is claimed by someone else." : "These files are claimed by someone else.";
    run_claims(message, ALERT_ICON_ALERT, "Open locked", true, std::move(claims), placement);
    return false;
  }
  int others = 0;
  for (const DBDocument& d : documents) {
    if (d.mIsCheckedOutToMe()) claims.push_back({d.name, d.mGetClaimText()});
    else if (d.mIsCheckedOut()) ++others;
  }
  if (claims.empty() || others > 0) return false;
  const char* message =
      claims.size() == 1 ? "This file is already claimed by you." : "These files are already claimed by you.";
  return run_claims(message, ALERT_ICON_INFO, "Open", false, std::move(claims), placement);
}

Wsitem* db_check_out_document_item(const std::string& experiment, const DBDocument& document, bool allowChanges) {
  const bool checkOut = document.mIsCheckedOutToMe() || allowChanges;
  Wsitem* item = DatabaseAdapter::sCreate(true)->mCheckOutItem(experiment, document, checkOut);
  if (!item) return nullptr;
  item->mAttachToRoot(false);
  item->mOpenWindow();
  return item;
}

void db_open_experiment_images(const DBExperiment& record, bool allowChanges) {
  const std::string experiment = record.pk;
  ImagesProgress progress(DBDocument::sCountScans(record.documents));
  for (const DBDocument& d : record.documents) {
    if (!d.mIsScan()) continue;
    // The server's scan is the item of its key: an unrelated item of the
    // same file name is no copy of it.
    if (!ws_root_item()->mFindByServerDocumentKey(d.pk, nullptr)) {
      progress_subtext("%s", d.name.c_str());
      if (auto* item = dynamic_cast<WsFileItem*>(db_check_out_document_item(experiment, d, allowChanges))) {
        item->mSetServerGelKey(record.mFindGelOfDocument(d.pk));
        item->mSetServerSampleKey(record.mFindSampleOfDocument(d.pk));
      }
    }
    progress_step();
  }
  DatabaseAdapter::sTagPictureSources(record);
}

void db_close_gel_image_windows(const DBExperiment& record, int code) {
  std::set<std::string> images;
  for (const DBDocument& d : record.documents)
    // A document without a key names no item: an item without one is the
    // user's.
    if (d.mIsGelImage() && !d.pk.empty()) images.insert(d.pk);
  for (const std::string& pk : images) {
    Wsitem* item = ws_root_item()->mFindByServerDocumentKey(pk, nullptr);
    Gvrwin* window = item ? ws_item_window(item) : nullptr;
    if (!window) continue;
    // The workset groups the images of a name by gel and version, and a
    // window closes its whole group: beside an image of the user's of the
    // same name the server's alone goes, saved when changed as the close
    // code asks, its check-out kept.
    if (shares_group_with_others(item, images)) ws_close_item(item, close_code_saves(code));
    else gvrwin_close_document(window, code, false);
  }
}

WsMsetFileItem* db_download_experiment(const DBExperiment& record, bool allowChanges) {
  std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
  return mset_download_experiment(*adapter, record, allowChanges, db_download_hooks());
}

void db_offer_auto_detect(const DBExperiment& record, bool allowChanges) {
  if (DBExperiment::sFindExperimentDocument(record.documents) >= 0) {
    db_close_gel_image_windows(record, kDbCloseGelWindowsCode);
    db_download_experiment(record, allowChanges);
    return;
  }
  db_open_experiment_images(record, allowChanges);
  std::vector<std::string> documents;
  record.mListGelImageDocuments(&documents);
  WsItemList scans;
  for (const std::string& pk : documents) {
    auto* item = dynamic_cast<WsFileItem*>(ws_root_item()->mFindByServerDocumentKey(pk, nullptr));
    if (item && item->mType() == WS_KIND_SCAN && !item->mCannotBeModified()) scans.mAdd(item);
  }
  if (scans.mCountItems() == 0) return;
  const PlacementDesc at = db_centre();
  if (alert_query_yes_no(kDbAutoDetectQuestion, kDbAutoDetectText, kDbAnswerYes, &at) == kDbAnswerYes)
    detect_and_match(record, scans);
}

WsMsetFileItem* db_open_experiment_checked(DatabaseAdapter& adapter, const std::string& experiment,
                                           bool allowChanges) {
  const PlacementDesc centre = db_centre();
  DBExperiment record;
  adapter.mGetExperimentInfo(&record, experiment, true);
  if (record.samples.empty()) {
    alert_show(kDbNoSamples, nullptr, nullptr);
    return nullptr;
  }
  if (record.mIsLocked() && !record.mIsLockedByMe()) {
    const std::string detail = "This experiment is claimed by " + record.mGetLockedByText();
    alert_show(kDbOpenFailed, detail.c_str(), nullptr);
    return nullptr;
  }
  const bool allow = db_check_claims(record.documents, allowChanges, &centre);
  const bool hasExperimentDocument = DBExperiment::sFindExperimentDocument(record.documents) >= 0;
  if (record.mAllPairsHaveScan()) {
    if (hasExperimentDocument) return db_download_experiment(record, allow);
    db_open_experiment_images(record, allow);
    db_offer_auto_detect(record, allow);
    return nullptr;
  }
  // Shown modelessly, it deletes itself when it closes.
  (new DBAdapterImagesPanel(record, allow))->mShow(PNL_OPEN_MODELESS);
  if (hasExperimentDocument) alert_show(kDbNewMemberNeeded, kDbNewMemberNeededText, nullptr);
  return nullptr;
}

void db_open_experiment_dialog() {
  DBAdapterOpenExperimentPanel panel;
  if (panel.mRunModal(kDbDialogOpenFlags) != DBAdapterOpenExperimentPanel::kResultOpen) return;
  const DBNamePk experiment = panel.mGetSelectedExperiment();
  if (!chosen(experiment)) return;
  std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
  db_open_experiment_checked(*adapter, experiment.pk, panel.mAllowChanges());
}

int db_open_experiment_command(CommandRecord*) {
  const PlacementDesc at = db_centre();
  try {
    db_open_experiment_dialog();
    return 0;
  } catch (const CTLException& e) {
    alert_error(kDbOpenFailed, e.text(), &at);
  } catch (...) {
    alert_error(kDbOpenFailed, nullptr, &at);
  }
  return -1;
}
