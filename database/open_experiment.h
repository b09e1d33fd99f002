// Opening an experiment that lives on the laboratory server (command 7663,
// "Open Experiment from Server..."): the dialog of the project and the
// experiment, the check of who holds the experiment and its files, the
// download of its scans or of the whole experiment, the missing images
// panel (database/images_panel.h) while pairs still lack a scan, and the
// offer to detect and match what came down.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "workset/services/database_records.h"

class CMultiSelectList;
class CSelectExperimentComponent;
class CSelectProjectComponent;
class DatabaseAdapter;
class WsMsetFileItem;
class Wsitem;
struct CommandRecord;
struct PlacementDesc;

enum : int32_t { DB_CMD_OPEN_EXPERIMENT = 7663 };
// How the gel image windows go before a download replaces their items.
constexpr int kDbCloseGelWindowsCode = 5;

// The modal dialog of the server's project and experiment.
class DBAdapterOpenExperimentPanel : public CPanel {
 public:
  enum : int32_t {
    kProjectChooser = 100,
    kExperimentChooser = 200,
    kAllowChanges = 3001,
    kListDocuments = 3002,
    kOpen = 3003,
    kCancel = 3004,
  };
  static constexpr int kResultOpen = 0;
  static constexpr int kResultCancel = -2;

  DBAdapterOpenExperimentPanel();
  // Keeps the chosen project and experiment in the adapter options.
  ~DBAdapterOpenExperimentPanel() override;
  DBNamePk mGetSelectedExperiment() const;
  bool mAllowChanges() const { return m_allowChanges; }
  CSelectProjectComponent* mProjectChooser() const { return m_project.get(); }
  CSelectExperimentComponent* mExperimentChooser() const { return m_experiment.get(); }
  void mListDocuments(const PlacementDesc& placement);

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;

 private:
  bool mBothChosen() const;
  int mEnd(int result);

  std::unique_ptr<CSelectProjectComponent> m_project;
  std::unique_ptr<CSelectExperimentComponent> m_experiment;
  bool m_allowChanges = true;
};

// One claim: the document's file name and who holds it.
struct DBClaim {
  std::string file, claimant;
};

// The alert that names the claimed files in a list below its message.
class CConflictWarningPanel : public CAlertPanel {
 public:
  enum : int32_t { kListFrame = 400, kList = 401, kClaimText = 402 };
  CConflictWarningPanel(const char* message, int icon, const PlacementDesc* placement, std::vector<DBClaim> claims);
  ~CConflictWarningPanel() override;
  bool mHasEntries() override { return true; }
  void mAddEntries(PanelBuilder& builder) override;
  CMultiSelectList* mList() const { return m_list.get(); }

 private:
  std::vector<DBClaim> m_claims;
  std::unique_ptr<CMultiSelectList> m_list;
};

// The dialog, then the checked opening of the chosen experiment.
void db_open_experiment_dialog();
// Reads the experiment and opens it after its checks (their alerts shown):
// the downloaded experiment's item when it had an experiment document and
// every pair a scan, else null. Request failures throw; Cancel in the
// claims panel throws CTLCanceledException.
WsMsetFileItem* db_open_experiment_checked(DatabaseAdapter& adapter, const std::string& experiment,
                                           bool allowChanges);
// Whether the documents are checked out when opened (the claims panel asked
// when others hold some while changes are wanted, or only the user holds
// some while they are not). Cancel throws CTLCanceledException.
bool db_check_claims(const std::vector<DBDocument>& documents, bool allowChanges, const PlacementDesc* placement);
// Downloads the scans no open item carries the server key of, tagged with
// their gel and sample keys, under the "Open Experiment Images" progress.
void db_open_experiment_images(const DBExperiment& record, bool allowChanges);
// With an experiment document: the gel image windows closed and the whole
// experiment downloaded; else the scans opened and, when any may be
// changed, "Proceed with Auto-detect and Match?" (Yes detects and matches
// them in a new experiment beside them).
void db_offer_auto_detect(const DBExperiment& record, bool allowChanges);
// One document checked out (when allowed, or already the user's here) as a
// new item under the workset root, opened in its window.
Wsitem* db_check_out_document_item(const std::string& experiment, const DBDocument& document, bool allowChanges);
// Closes the windows of the open items of the experiment's gel images.
void db_close_gel_image_windows(const DBExperiment& record, int code);
WsMsetFileItem* db_download_experiment(const DBExperiment& record, bool allowChanges);

int db_open_experiment_command(CommandRecord* record);
