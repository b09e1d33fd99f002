#include "experiment/files/mset_download.h"

#include <memory>
#include <string>
#include <vector>

#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_progress.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMdlProgressTitle = "Open Experiment - ";
constexpr const char* kMdlDownloading = "Downloading document...";
constexpr const char* kMdlNoExperimentDocument = "The server experiment has no experiment document.";
constexpr const char* kMdlUnsafeExperimentName = "The server's experiment document has a name that is no plain file name: ";
// The text of an internal failure.
constexpr const char* kMdlInternal = "HA";
// The progress indicator shows at once: the first document is on its way.
constexpr double kMdlProgressDelay = 0;

// The lock this download took, given back unless the download went through.
class DownloadLock {
 public:
  DownloadLock(WsServerAdapter& adapter, const DBExperiment& record) : adapter_(adapter), pk_(record.pk) {
    if (record.mIsLocked()) return;
    adapter_.mLockExperiment(pk_);
    held_ = true;
  }
  ~DownloadLock() {
    if (!held_) return;
    try {
      adapter_.mUnlockExperiment(pk_);
    } catch (...) {
      // The failure that ends the download is the one the user hears of.
    }
  }
  DownloadLock(const DownloadLock&) = delete;
  DownloadLock& operator=(const DownloadLock&) = delete;
  // The download went through: the lock stays with the open experiment.
  void mKeep() { held_ = false; }

 private:
  WsServerAdapter& adapter_;
  std::string pk_;
  bool held_ = false;
};

// The global progress indicator, closed on every way out.
struct DownloadProgress {
  DownloadProgress(const std::string& title, int total) {
    progress_begin(title.c_str(), kMdlProgressDelay);
    progress_set_total(total);
    progress_text("%s", kMdlDownloading);
  }
  ~DownloadProgress() { progress_end(); }
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;
};

void mark_database_item(Wsitem* item, const std::string& experiment, const std::string& document) {
  item->mSetDbRef1(experiment);
  item->mSetDbRef2(document);
  item->mSetDbState(WS_STORE_DATABASE);
  item->mSetStorageKind(WS_STORE_DATABASE);
}

// A file name without its last extension.
std::string stem_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Whether a document of the experiment under item of this name, in another
// format, is there: the scan a member was made from (the raw image the
// experiment keeps beside its file) is that member's own, no new member.
bool member_has_file_of_stem(const Wsitem& item, const std::string& name) {
  const std::string stem = stem_of(name);
  return ws_find(&item, false, [&](const Wsitem* i) {
           return i->mHasTypeFlag(TF_DOCUMENT) && stem_of(i->mGetFileName()) == stem;
         }) != nullptr;
}

}  // namespace

void MatchSet::mAddUniqueMemberName(const std::string& name, const std::string& pk) {
  for (const auto& listed : m_missingMemberDocuments)
    if (listed.second == pk) return;
  m_missingMemberDocuments.emplace_back(name, pk);
}

std::string mset_new_members_detail(const std::vector<std::string>& names) {
  std::string detail;
  for (const std::string& n : names) detail += n + "\n";
  return detail + "\nProceed to detect spots and match?";
}

WsMsetFileItem* mset_download_experiment(WsServerAdapter& adapter, const DBExperiment& record, bool checkOut,
                                         const MsetDownloadHooks& hooks) {
  const int found = DBExperiment::sFindExperimentDocument(record.documents);
  if (found < 0) throw CTLException(kMdlNoExperimentDocument);
  const DBDocument& main = record.documents[std::size_t(found)];
  if (!db_plain_file_name(main.name)) throw CTLException(kMdlUnsafeExperimentName + main.name);

  const std::string folder = adapter.mLocalFolder(record.pk);
  const std::string dataDirectory = path_join(folder, mset_data_dir_name(main.name));
  DownloadLock lock(adapter, record);
  {
    DownloadProgress progress(kMdlProgressTitle + record.name, DBDocument::sCountOwnFormat(record.documents));
    progress_subtext("%s", main.name.c_str());
    adapter.mGetDocument(folder, main, checkOut);
    progress_step();
    if (dir_create_path(dataDirectory.c_str(), false) != 0 && !file_is_directory(dataDirectory.c_str()))
      throw CTLException("Unable to create folder: " + dataDirectory);
    for (std::size_t i = 0; i < record.documents.size(); ++i) {
      const DBDocument& d = record.documents[i];
      // A name that would lead out of the data directory is never written:
      // the document is listed as missing below.
      if (int(i) == found || !d.mIsOwnFormat() || !db_plain_file_name(d.name)) continue;
      progress_subtext("%s", d.name.c_str());
      adapter.mGetDocument(dataDirectory, d, checkOut);
      progress_step();
    }
  }

  const int16_t subtype = ws_type_extension_matches(WS_KIND_EXPERIMENT, MSET_SUB_HIGHER_LEVEL, main.name.c_str())
                              ? int16_t(MSET_SUB_HIGHER_LEVEL)
                              : int16_t(MSET_SUB_GELS);
  // Opened for the user: the local copy is the mirror's own and goes when
  // the experiment is closed.
  std::unique_ptr<WsMsetFileItem, void (*)(WsMsetFileItem*)> item(
      mset_open_item(subtype, folder.c_str(), main.name.c_str(), MSET_OPEN_INTERACTIVE),
      [](WsMsetFileItem* i) { ws_delete_item(i); });
  if (!item) throw CTLException(kMdlInternal);
  mark_database_item(item.get(), record.pk, main.pk);
  // A copy of the server's, where it was downloaded: marked, not moved.
  item->mSetFlags(WS_IS_MIRROR | WS_CHECKED_OUT);
  item->mAttachToRoot(false);
  item->mLoadData();
  MatchSet* experiment = item->mGetMatchSet();
  if (!experiment || !experiment->mHasSampleDatabase()) throw CTLException(kMdlInternal);

  experiment->m_missingMemberDocuments.clear();
  std::vector<std::string> added;
  for (std::size_t i = 0; i < record.documents.size(); ++i) {
    const DBDocument& d = record.documents[i];
    if (int(i) == found) continue;
    Wsitem* member = db_plain_file_name(d.name) ? item->mFindByFileName(d.name, nullptr) : nullptr;
    if (member) {
      mark_database_item(member, record.pk, d.pk);
      member->mSetFlags(WS_IS_MIRROR | (checkOut ? WS_CHECKED_OUT : 0u));
    } else if (d.mIsScan() && db_plain_file_name(d.name) && !member_has_file_of_stem(*item, d.name)) {
      if (!hooks.openNewMember) experiment->mAddUniqueMemberName(d.name, d.pk);
      else if (hooks.openNewMember(adapter, *experiment, dataDirectory, d)) added.push_back(d.name);
    } else {
      experiment->mAddUniqueMemberName(d.name, d.pk);
    }
  }
  if (hooks.fillSamples) hooks.fillSamples(*experiment, record);

  item->mOpenWindow();
  lock.mKeep();
  WsMsetFileItem* opened = item.release();
  if (!added.empty()) {
    PlacementDesc at{};
    at.mCentreOn(experiment->mGetDisplayWindow(false));
    const std::string question = std::string(added.size() == 1 ? "New member" : "New members") + " added to Experiment.";
    const std::string detail = mset_new_members_detail(added);
    if (alert_yes_no(question.c_str(), detail.c_str(), 0, &at) == 0 && hooks.processNewMembers)
      hooks.processNewMembers(*experiment);
  }
  return opened;
}
