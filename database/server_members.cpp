/*
 * Supplies the hooks that finish an experiment download. One checks out a scan document and
 * appends it as a member, one copies the server's samples into the experiment's sample database,
 * and one detects members that have a scan but no gel and then rematches the experiment. They meet
 * in the experiment's member list: a member appended by the first hook has its scan item set,
 * which is what the last one looks for.
 */
#include "database/server_members.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "database/open_experiment.h"
#include "detection/detection_parameters.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "shell/item_list.h"
#include "window/windows/placement.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"
#include "workset/services/database_records.h"

namespace {

constexpr const char* kDbNothingToRedetect = "No items available for re-detect.";
constexpr const char* kDbNewMemberFailed = "Unable to open new member document.";
// The text of a new member the experiment cannot take.
constexpr const char* kDbNewMemberRefused = "HA";

// Items are disposed of through ws_delete_item, not plain delete. This lets a unique_ptr hold a
// checked-out item until the tree takes it over.
struct ItemDeleter {
  void operator()(Wsitem* item) const { ws_delete_item(item); }
};

// The server's own record of the document decides: only a scan joins, as a
// new member whose scan is the checked-out item, under the experiment's
// item, with the document's gel and sample keys.
bool open_new_member(WsServerAdapter& download, MatchSet& experiment, const std::string& dataDirectory,
                     const DBDocument& listed) {
  // Every failure, including the refusals thrown below, ends in an alert and false, so no
  // exception reaches the download.
  try {
    auto* owner = dynamic_cast<WsFileItem*>(experiment.m_item);
    auto* adapter = dynamic_cast<DatabaseAdapter*>(&download);
    if (!owner || owner->mGetServerExperimentKey().empty() || !adapter) throw CTLException(kDbNewMemberRefused);
    const DBDocument document = adapter->mGetDocumentInfo(listed.pk);
    if (!document.mIsScan()) throw CTLException(kDbNewMemberRefused);
    // Until the release below, any exception deletes the checked-out item again.
    std::unique_ptr<Wsitem, ItemDeleter> item(
        adapter->mCheckOutDocument(dataDirectory, owner->mGetServerExperimentKey(), document, true));
    auto* scan = dynamic_cast<WsScnFileItem*>(item.get());
    if (!scan) throw CTLException(kDbNewMemberRefused);
    scan->mSetServerGelKey(document.gel_pk);
    scan->mSetServerSampleKey(document.sample_pk);
    scan->mAttachTo(owner, false);
    // The item now hangs under the experiment's item and must outlive this pointer. Without the
    // release it would be deleted on return, while the member still points to it.
    item.release();
    auto member = std::make_unique<MatchSetMember>(&experiment);
    member->mSetScanPath(scan->mGetFullPath());
    member->mSetScanItem(scan);
    // Only the last extension is dropped: "gel.a.scn" becomes "gel.a".
    member->m_name = std::filesystem::path(document.name).stem().string();
    member->m_spotCount = -1;
    experiment.mAppendMember(std::move(member));
    owner->mSetItemKey(-1);
    return true;
  } catch (const CTLException& e) {
    alert_show(kDbNewMemberFailed, e.text(), nullptr);
  } catch (...) {
    alert_show(kDbNewMemberFailed, "Unknown error", nullptr);
  }
  return false;
}

void fill_samples_of(MatchSet& experiment, const DBExperiment& record) {
  SampleDatabase* database = sample_database_of(experiment.m_sampleDatabase.get());
  if (!database) return;
  db_fill_sample_database(*database, record);
  // What came from the server is no change of the user's.
  database->mClearModified();
}

void redetect_new_members(MatchSet& experiment) {
  WsItemList items;
  // The list only answers whether there is anything to do; the processor is given the whole
  // experiment.
  if (!db_list_items_for_redetect(experiment, &items)) return;
  ExperimentProcessor processor;
  // Rematching follows only a detection that ran to its end; with any other result the matches
  // stay as they were.
  if (processor.detectNewMembers(experiment, DetectionParameters(), kExpRunDefaultParameterName) == EXP_PROCESS_DONE)
    processor.rematchMembers(experiment, DB_CMD_OPEN_EXPERIMENT);
}

}  // namespace

void db_fill_sample_database(SampleDatabase& database, const DBExperiment& record) {
  for (const DBSample& s : record.samples) {
    // Names decide, not keys: two server samples with the same name end up in one local sample.
    AnalysisSample* sample = database.mFindSampleByName(s.name);
    if (!sample) sample = database.mCreateSample(s.name);
    if (!sample) continue;
    // A value is set only when the sample does not already have it, so a repeated fill leaves an
    // equal value untouched.
    for (const DBAttribute& a : s.attributes)
      if (!sample->mHasAttributeValueText(a.name, a.value)) sample->mSetAttributeValueText(a.name, a.value);
    std::vector<std::string> documents;
    record.mListGelImageDocumentsOfSample(&documents, s.pk);
    for (const std::string& pk : documents) {
      // A document that is not open in the workset has no item and is skipped, as is an item the
      // sample already has an image of.
      Wsitem* item = ws_root_item()->mFindByServerDocumentKey(pk, nullptr);
      if (!item || sample->mHasImageOfItem(item)) continue;
      // An item has one image for the whole database. If two samples list the same document, the
      // first creates the image and the second only adds its id.
      AnalysisImage* image = database.mGetImageOfItem(item);
      if (!image) image = database.mCreateImageForItem(item, true);
      if (image) sample->mAddImageId(image->m_ID);
    }
  }
}

bool db_list_items_for_redetect(MatchSet& experiment, WsItemList* items) {
  for (const auto& member : experiment.m_members) {
    // The download checks a new member's scan out without opening it: a
    // window is no condition.
    if (!member || !member->m_scanItem || member->m_gspItem) continue;
    items->mAdd(member->m_scanItem->mFindAncestor(WS_KIND_VERSION, 0));
  }
  if (items->mCountItems() > 0) return true;
  PlacementDesc at{};
  at.mCentreOn(experiment.mGetDisplayWindow(false));
  alert_show(kDbNothingToRedetect, nullptr, &at);
  return false;
}

MsetDownloadHooks db_download_hooks() {
  MsetDownloadHooks hooks;
  hooks.processNewMembers = &redetect_new_members;
  hooks.fillSamples = &fill_samples_of;
  hooks.openNewMember = &open_new_member;
  return hooks;
}
