#include "database/open_experiment.h"

#include <algorithm>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "database/server_members.h"
#include "experiment/files/mset_download.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "window/windows/placement.h"

namespace {

constexpr const char* kDbOpenFailed = "Unable to open experiment.";
constexpr const char* kDbNoSamples = "This experiment has no samples.";
constexpr const char* kDbNoExperimentDocument =
    "This experiment has no experiment document yet; opening its images alone is not available from this client.";
constexpr const char* kDbClaimedText =
    "To open and modify this experiment you will have to ask\nthe claimant to release them first.\nYou may open the "
    "experiment with the files locked to view it.";
// The question of how the files are opened, and its answers.
constexpr const char* kDbAllowChanges = "Allow me to make changes to these files?";
const char* const kDbAllowButtons[] = {"Change", "View"};
enum : int { DB_ANSWER_CHANGE = 0, DB_ANSWER_VIEW = 1 };
const char* const kDbClaimButtons[] = {"Open locked"};

PlacementDesc db_centre() {
  PlacementDesc at{};
  at.mCentreOnScreen();
  return at;
}

// Documents that someone else holds checked out: to change the files the
// user needs them all; "Open locked" opens the experiment to view it.
bool db_check_claims(const std::vector<DBDocument>& documents, bool allowChanges) {
  if (!allowChanges) return false;
  std::string claims;
  int count = 0;
  for (const DBDocument& d : documents)
    if (d.mIsCheckedOut() && !d.mIsCheckedOutToMe()) {
      claims += d.name + "\t" + d.mGetClaimText() + "\n";
      ++count;
    }
  if (count == 0) return true;
  const std::string detail = claims + "\n" + kDbClaimedText;
  const PlacementDesc at = db_centre();
  const char* message = count == 1 ? "This file is claimed by someone else." : "These files are claimed by someone else.";
  if (alert_run(ALERT_KIND_ALERT, message, detail.c_str(), kDbClaimButtons, 1, 0, &at) != 0) throw CTLCanceledException();
  return false;
}

}  // namespace

WsMsetFileItem* db_open_experiment_checked(DatabaseAdapter& adapter, const std::string& experiment,
                                           bool allowChanges) {
  DBExperiment record;
  adapter.mGetExperimentInfo(&record, experiment, true);
  const PlacementDesc at = db_centre();
  if (record.samples.empty()) {
    alert_show(kDbNoSamples, nullptr, &at);
    return nullptr;
  }
  if (record.mIsLocked() && !record.mIsLockedByMe()) {
    const std::string detail = "This experiment is claimed by " + record.mGetLockedByText();
    alert_show(kDbOpenFailed, detail.c_str(), &at);
    return nullptr;
  }
  const bool checkOut = db_check_claims(record.documents, allowChanges);
  if (DBExperiment::sFindExperimentDocument(record.documents) < 0) {
    alert_show(kDbNoExperimentDocument, nullptr, &at);
    return nullptr;
  }
  return mset_download_experiment(adapter, record, checkOut, db_download_hooks());
}

int db_open_experiment_command(CommandRecord*) {
  try {
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    const PlacementDesc at = db_centre();
    const DBNamePk project = adapter->mSelectProject(&at);
    const DBNamePk experiment = adapter->mSelectExperiment(project.pk, &at);
    const int answer = alert_query(kDbAllowChanges, experiment.name.c_str(), kDbAllowButtons, 2, DB_ANSWER_CHANGE, &at);
    if (answer != DB_ANSWER_CHANGE && answer != DB_ANSWER_VIEW) return 0;
    return db_open_experiment_checked(*adapter, experiment.pk, answer == DB_ANSWER_CHANGE) ? 0 : -1;
  } catch (const CTLCanceledException&) {
    return 0;
  } catch (const CTLException& e) {
    const PlacementDesc at = db_centre();
    alert_error(kDbOpenFailed, e.text(), &at);
    return -1;
  } catch (...) {
    const PlacementDesc at = db_centre();
    alert_error(kDbOpenFailed, nullptr, &at);
    return -1;
  }
}
