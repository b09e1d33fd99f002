/*
 * Keeps a modeless panel up while sample/gel pairs of a server experiment lack images, and carries
 * the opening on once each has one. Its buttons load the server's scans at once or queue the
 * command that opens files, and a hook registered by the constructor runs mRecheck after commands.
 * That step reads the server's record again, then either refreshes the controls or deletes the
 * panel and calls db_offer_auto_detect. The panel deletes itself, so it must be created with new,
 * and no member may be touched after either deletion.
 */
#include "database/images_panel.h"

#include <memory>
#include <string>

#include "database/database_adapter.h"
#include "database/open_experiment.h"
#include "database/server_selection.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "window/commands/command_table.h"
#include "workset/services/database_records.h"

namespace {

constexpr const char* kImagesHookName = "DBAdapterImagesPanel";
constexpr const char* kImagesInstructions =
    "Open or acquire an image for each sample/gel pair that needs one.\nUse File/Save to upload each new image to "
    "the database.";
constexpr const char* kImagesOpenFailed = "Unable to open images.";
constexpr const char* kImagesProceedFailed = "Unable to proceed.";
constexpr const char* kImagesChanged =
    "The experiment has changed since it was last opened.\nClose this dialog and re-open the experiment.";
constexpr int kImagesPairRows = 8;
constexpr int kImagesNoLabelGroup = 0;
// A command queued by a button of a panel.
constexpr int32_t kImagesOriginPanel = 3;

}  // namespace

DBAdapterImagesPanel::DBAdapterImagesPanel(const DBExperiment& experiment, bool allowChanges)
    : m_experimentKey(experiment.pk),
      m_experimentName(experiment.name),
      m_allowChanges(allowChanges),
      m_anyPairHasScan(experiment.mAnyPairHasScan()),
      m_allScansInWorkset(experiment.mAllScansInWorkset()),
      m_pairs(std::make_unique<CSelectSampleGelPairComponent>(this, kPairChooser, kImagesNoLabelGroup,
                                                              kImagesPairRows)) {
  m_pairs->mSetExperiment(experiment);
  // Registered last, because mRecheck uses m_pairs and needs it built and filled.
  fun_add_hook(&DBAdapterImagesPanel::mRecheck, this, FUN_HOOK_AFTER, kImagesHookName);
}

DBAdapterImagesPanel::~DBAdapterImagesPanel() {
  // The function and user value must match the registration; a hook left behind would be called
  // with a deleted panel.
  fun_remove_hook(&DBAdapterImagesPanel::mRecheck, this);
  m_pairs.reset();
}

void DBAdapterImagesPanel::mBuildControls() {
  mSetTitle(("Images Missing from " + m_experimentName).c_str());
  PanelBuilder b(this);
  b.mAddLabel(kInstructions, ROW_NEW, kImagesInstructions, ALERT_ICON_INFO);
  PanelBuilder frame = b.mAddFrame(kPairFrame, ROW_NEW);
  m_pairs->mBuildControls(frame, ROW_NEW);
  b.mAddButton(kDone, ROW_NEW, "Done", 0);
  b.mAddButton(kOpenExisting, ROW_SAME, "Open existing", 0);
  b.mAddButton(kOpenFromDisk, ROW_SAME, "Open from disk...", 0);
}

void DBAdapterImagesPanel::mUpdateControls() {
  // Enabled only while the server has some scan and not all scans are in the workset; once both
  // flags are true there is nothing left to open.
  mEnableControl(kOpenExisting, m_anyPairHasScan && !m_allScansInWorkset);
}

int DBAdapterImagesPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (mClaimingComponent() == m_pairs.get()) return PANEL_GO_ON;
  switch (event.ident) {
    case kDone:
      // Closing by Done does not continue the opening. Nothing may use the object after this,
      // hence the immediate return.
      delete this;
      return PANEL_STOP;
    case kOpenFromDisk:
      // The command is only queued here; its result is picked up by mRecheck when the hook fires.
      fun_queue_cmd(kOpenFromDiskCommand, nullptr, nullptr, kImagesOriginPanel, nullptr, nullptr);
      return PANEL_GO_ON;
    case kOpenExisting:
      mOpenExisting(placement);
      mUpdateControls();
      return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

int DBAdapterImagesPanel::mOnEvent14(ControlEvent&, PlacementDesc&) {
  // The list takes what the window gained over the panel, not the window's
  // whole height: that grew the panel with every resize it caused.
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  if (CMultiSelectList* list = m_pairs->mGetList()) list->mResizeRows(0, dy, false);
  return PANEL_GO_ON;
}

void DBAdapterImagesPanel::mOpenExisting(const PlacementDesc& placement) {
  try {
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    DBExperiment record;
    adapter->mGetExperimentInfo(&record, m_experimentKey, true);
    db_open_experiment_images(record, m_allowChanges);
    // Set only after the opening returned, so a failure leaves the button enabled for another try.
    m_allScansInWorkset = true;
  } catch (const CTLException& e) {
    alert_show(kImagesOpenFailed, e.text(), &placement);
  } catch (...) {
    alert_show(kImagesOpenFailed, nullptr, &placement);
  }
}

bool DBAdapterImagesPanel::mCheckAgain(DBExperiment* record) {
  m_pairs->mMatchOpenImages();
  DatabaseAdapter::sCreate(true)->mGetExperimentInfo(record, m_experimentKey, true);
  // The flags are refreshed before the tests below, so the controls are up to date even when this
  // returns false or throws.
  m_anyPairHasScan = record->mAnyPairHasScan();
  m_allScansInWorkset = record->mAllScansInWorkset();
  if (!m_pairs->mAllHaveImages()) return false;
  if (!record->mAllPairsHaveScan()) throw CTLCanceledException(kImagesChanged);
  return true;
}

int DBAdapterImagesPanel::mRecheck(CommandRecord*, void* user) {
  auto* panel = static_cast<DBAdapterImagesPanel*>(user);
  // Tells the code after the handlers whether the panel still exists.
  bool open = true;
  try {
    DBExperiment record;
    if (panel->mCheckAgain(&record)) {
      // Every pair has its image: the panel goes and the opening goes on.
      const bool allowChanges = panel->m_allowChanges;
      // Cleared before the delete, so that an exception from db_offer_auto_detect cannot lead to
      // the deleted panel below. The record and allowChanges are locals and outlive it.
      open = false;
      delete panel;
      db_offer_auto_detect(record, allowChanges);
    }
  } catch (const CTLException& e) {
    alert_show(kImagesProceedFailed, e.text(), nullptr);
  } catch (...) {
    alert_show(kImagesProceedFailed, "Unknown error.", nullptr);
  }
  if (open) panel->mUpdateControls();
  return 0;
}
