// Saving an experiment: the checks before, the changed members, the
// experiment file and the companion documents; saving under a new name and
// as a new version; converting the old descriptor directories.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "detection/gel_spots.h"
#include "detection/gsp_display.h"
#include "detection/gsp_item.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_item.h"
#include "experiment/experiment_services.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/files/mset_file_paths.h"
#include "experiment/files/mset_prompts.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_transaction.h"
#include "foundation/file_utils.h"
#include "matching/spot_match_list.h"
#include "shell/item_list.h"
#include "window/commands/app_flags.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/image_file_item.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/saving/file_checkpoint.h"
#include "workset/services/audit_services.h"

namespace {

constexpr const char* kSavingTag = "WsMsetFileItem";
// The rights level that saving asks for in the regulated mode.
constexpr int kSaveRightsLevel = LRS_TECH;
constexpr const char* kSaveAsNewVersionText = "Save As New Version";

struct ProgressScope {
  WsFileItem* item;
  ~ProgressScope() { item->mEndProgress(); }
};



// The gel image a member's spots are drawn on, a file beside theirs, copied
// beside them in their new folder under their file's name; one already
// there stays. A copy that fails leaves the spots on a plain background:
// it does not stop the save of the spots.
void copy_backdrop_beside(const std::string& backdrop, const Wsitem* spots) {
  namespace fs = std::filesystem;
  const std::string name = fs::path(spots->mGetFileName()).stem().string() + fs::path(backdrop).extension().string();
  const std::string target = path_join(spots->mGetDirectory(), name);
  if (target == backdrop || file_exists(target.c_str())) return;
  dir_create_path(spots->mGetDirectory().c_str(), false);
  if (file_copy_over(target.c_str(), backdrop.c_str(), 0) != FILE_OK)
    dbg_printf("The gel image %s was not copied to %s: %s", backdrop.c_str(), target.c_str(), std::strerror(errno));
}

// Whether a file name ends in the extension of one of the subtypes.
bool has_extension_of(int32_t type, std::initializer_list<int16_t> subtypes, const std::string& name) {
  for (int16_t sub : subtypes)
    if (ws_type_extension_matches(type, sub, name.c_str())) return true;
  return false;
}

// What a save under a new name or as a new version changes beyond the
// items' checkpoints: the experiment's own state and the gel ids its match
// lists are filed under. A failed or cancelled attempt puts them back.
class SaveRollback {
 public:
  explicit SaveRollback(MatchSet& set) : m_set(set) {
    m_flags = set.m_flags;
    m_dataDirectory = set.m_dataDirectory;
    m_msetId = set.m_msetId;
    m_ids = mGelIds();
    if (GelSpots* master = set.mGetGelSpots(0)) m_masterSource = master->from_gsp_id;
  }
  void mRestore(const std::vector<int64_t>& renamed) {
    for (std::size_t n = 0; n < m_ids.size() && n < renamed.size(); ++n) {
      if (renamed[n] == m_ids[n] || renamed[n] == 0) continue;
      if (m_set.m_matchLists) m_set.m_matchLists->mRenameGel(renamed[n], m_ids[n]);
      // The master's own id is the match lists' alone.
      if (n == 0) continue;
      MatchSetMember* m = m_set.mGetMember(int(n));
      m_set.mGelIdChanged(renamed[n], m_ids[n], m ? m->m_gspItem : nullptr);
    }
    m_set.m_flags = m_flags;
    m_set.m_dataDirectory = m_dataDirectory;
    m_set.m_msetId = m_msetId;
    if (GelSpots* master = m_set.mGetGelSpots(0)) master->from_gsp_id = m_masterSource;
  }
  std::vector<int64_t> mGelIds() const {
    std::vector<int64_t> ids;
    for (int n = 0; n <= m_set.m_memberCount; ++n) ids.push_back(m_set.mGetMemberGspId(n));
    return ids;
  }

 private:
  MatchSet& m_set;
  uint16_t m_flags = 0;
  std::string m_dataDirectory;
  int64_t m_msetId = 0;
  int64_t m_masterSource = 0;
  std::vector<int64_t> m_ids;
};

}  // namespace

// ---------------------------------------------------------------------------
// The checks of a save

bool MatchSet::mCheckWritable(std::string& stream) const {
  const std::string& dir = m_dataDirectory;
  if (!dir.empty() && file_is_directory(dir.c_str())) {
    if (!mset_path_writable(dir)) {
      stream += "The directory '" + dir + "' is Read Only.\n";
      stream += "Please make the directory writable and try saving again.\n";
      stream += "The Experiment has not been saved.\n";
      return false;
    }
    for (const std::string& name : mset_regular_files(dir)) {
      const std::string path = path_join(dir, name);
      if (file_is_writable(path.c_str()) && mset_path_writable(path)) continue;
      stream += "The file '" + name + "' in the directory\n";
      stream += "'" + dir + "' is Read Only.\n";
      stream += "Please make all the files in the directory writable\n";
      stream += "and try saving again.\n";
      stream += "The Experiment has not been saved.\n";
      return false;
    }
  }
  if (!m_item || m_item->mSubtype() != MSET_SUB_HIGHER_LEVEL) return true;
  bool writable = true;
  ws_walk(m_item, false, [&](Wsitem* i) {
    if (i->mType() != WS_KIND_EXPERIMENT) return WsWalk::Continue;
    MatchSet* child = i->mGetMatchSet();
    if (child && (i->mGetFlagWord() & (WS_UNSAVED | WS_FORMAT_BITS)) && !child->mCheckWritable(stream)) {
      writable = false;
      return WsWalk::Stop;
    }
    return WsWalk::Continue;
  });
  return writable;
}

bool MatchSet::mCheckMembersConverted(std::string& stream) const {
  for (int n = 0; n <= mUsedMemberCount(); ++n)
    if (const MatchSetMember* m = mGetMember(n); m && !m->mCheckConverted(stream)) return false;
  return true;
}

void MatchSet::mConfirmConversion() {
  if (m_skippedMembers > 0)
    throw CTLWorksetException("You trying to convert a Experiment with skipped members.\n"
                              "This is not allowed. Please load all its members and try again.\n"
                              "Experiment is not saved.\n",
                              WS_ERR_GENERAL);
  const std::string message = "Experiment '" + (m_item ? m_item->mName() : std::string()) + " is in the old format.";
  if (!mset_prompts().mAskYesNo(message.c_str(),
                                "The Experiment and its members will be converted to the new file format.\n"
                                "Once converted they may not be opened with older versions of Gelvara.\nContinue?",
                                &m_alertPlacement))
    throw CTLCanceledException();
}

void MatchSet::mCopyOldDataDirectory(const std::string& oldDirectory) {
  if (oldDirectory.empty() || oldDirectory == m_dataDirectory || !file_is_directory(oldDirectory.c_str())) return;
  std::vector<std::string> own;
  if (m_item)
    ws_walk(m_item, true, [&](Wsitem* i) {
      if (i->mHasTypeFlag(TF_FILE)) own.push_back(i->mGetFileName());
      return WsWalk::Continue;
    });
  // Every regular file, names without a dot as well: on this system "*.*"
  // would leave those behind.
  for (const std::string& name : mset_regular_files(oldDirectory)) {
    if (std::find(own.begin(), own.end(), name) != own.end()) continue;
    if (has_extension_of(WS_KIND_SCAN, {0, 8}, name) || has_extension_of(WS_KIND_FILTERED, {0, 3}, name) ||
        has_extension_of(WS_KIND_GAUSSIAN, {0, 3, 4}, name))
      continue;
    bool companion = false;
    for (const char* ext : kMsetCompanionExtensions) companion = companion || mset_ends_with(name, ext);
    if (companion) continue;
    skel_msgf("..copying %s", name.c_str());
    if (file_copy_over(path_join(m_dataDirectory, name).c_str(), path_join(oldDirectory, name).c_str(), 1) != 0) {
      const std::string text = std::string("Unable to copy file.\n") + errno_text(errno);
      throw CTLWorksetException(text.c_str(), WS_ERR_GENERAL);
    }
  }
}

// ---------------------------------------------------------------------------
// Saving

void WsMsetFileItem::mSave() { mPreSaveCheck(); }

void WsMsetFileItem::mPreSaveCheck() {
  mNeedExperiment();
  if (app_flags_test(APP_CFR_MODE)) {
    if (!cfr_user_has_level(kSaveRightsLevel, ws_audit_services().mUseLocalGroups()))
      throw CTLWorksetException(kMsetSaveDisabledCfr, WS_ERR_GENERAL);
  } else if (mIsHiddenImage() || mIsReadOnly(false)) {
    throw CTLWorksetException(kMsetLocked, WS_ERR_GENERAL);
  }
  switch (mStorageKind()) {
    case WS_STORE_FILE: mSaveToFile(); break;
    case WS_STORE_DATABASE: mSaveToDatabase(); break;
    default: break;
  }
}

void WsMsetFileItem::mSaveToFile() {
  MatchSet& set = mNeedExperiment();
  const bool oldFormat = (m_flags & WS_FORMAT_BITS) != 0;
  if (!oldFormat) set.mSetDataDirFromItem();
  std::string lines;
  if (!set.mCheckWritable(lines) || !set.mCheckMembersConverted(lines))
    throw CTLWorksetException(lines.c_str(), WS_ERR_GENERAL);
  WsItemList documents;
  mCollectWithAttr(documents, TF_DOCUMENT, WS_TEMPORARY);
  std::vector<Wsitem*> changed;
  for (int i = 0; documents.mSize() >= 2 && i < documents.mSize(); ++i)
    if (Wsitem* item = documents.mAt(i); item && item != this && item->mHasChanges(kMsetMemberChanges))
      changed.push_back(item);
  // Nothing is written before every folder of the save may be written and
  // holds what the save puts there.
  if (!mset_check_save_targets(mSaveTargets(changed), lines)) throw CTLWorksetException(lines.c_str(), WS_ERR_GENERAL);
  const bool saveAll = oldFormat || (m_flags & WS_UNSAVED) || (set.m_flags & MSET_NEW_FILE);
  mBeginProgress("Saving", 0);
  ProgressScope progress{this};
  if (oldFormat) {
    set.mConfirmConversion();
    mConvertOldFormat();
  }
  const std::string& data = set.m_dataDirectory;
  if (!file_is_directory(data.c_str()) && dir_create_path(data.c_str(), false) != 0)
    throw CTLWorksetException(("Error creating Experiment Data Directory '" + data + "'.\n").c_str(), WS_ERR_GENERAL);
  set.mPlaceMasterInDataDirectory();

  // The save is one transaction over every file it writes: the members are
  // saved in place with their old bytes kept, the experiment file and the
  // companions are written beside the old ones, and only the commit makes
  // the new set the experiment. A higher-level experiment's save takes its
  // member experiments into its own.
  std::unique_ptr<FileTransaction> tx;
  if (!file_transaction_active()) {
    const std::string record = FileTransaction::recordFor(mGetFullPath());
    mset_finish_interrupted_save(mGetFullPath());
    tx = FileTransaction::begin(record);
    if (!tx)
      throw CTLWorksetException(("Unable to save the Experiment: '" + record + "' cannot be made: " +
                                 errno_text(errno) + "\nThe Experiment has not been saved.\n")
                                    .c_str(),
                                WS_ERR_GENERAL);
  }
  std::vector<Wsitem*> saved;
  try {
    if (!changed.empty()) {
      mProgressText("Saving members.");
      mSetProgressTotal(documents.mSize());
      for (int i = 0; i < documents.mSize(); ++i) {
        Wsitem* item = documents.mAt(i);
        if (item && std::find(changed.begin(), changed.end(), item) != changed.end()) {
          mProgressSubtext("%s", item->mDisplayName().c_str());
          item->mReadIntoMemory();
          saved.push_back(item);
          item->mSaveToFile();
        }
        mProgressStep(i + 1);
      }
    }
    for (int n = 0; n <= set.m_memberCount; ++n)
      if (MatchSetMember* m = set.mGetMember(n)) m->mRefreshRefs();
    set.mGetId(false, true);
    set.m_desc_ver = kMsetSavedVersion;
    set.mUpdateSubwinConfig();
    // Without a window there are no tools to record: the codes read from the
    // file stay.
    if (set.mGetDisplayWindow(false)) set.mRecordWindowTools();

    mProgressText("Saving Experiment file.");
    try {
      MatchSetIO io(&set);
      io.mWrite();
    } catch (const CTLSFileException& e) {
      throw ws_stable_file_failure(e, mGetFullPath());
    }
    try {
      set.mSaveSubDocuments(saveAll);
    } catch (const CTLWorksetException& e) {
      // The companion said what failed; the save as a whole is undone.
      if (!tx) throw;
      throw CTLWorksetException((std::string(e.text()) + "\nThe Experiment has not been saved: its files in '" +
                                 set.m_dataDirectory + "' are as they were.\n")
                                    .c_str(),
                                e.code);
    }
    if (tx && !tx->commit())
      throw CTLWorksetException(("Unable to save the Experiment: '" + tx->record() + "': " + errno_text(errno) +
                                 "\nThe Experiment has not been saved.\n")
                                    .c_str(),
                                WS_ERR_GENERAL);
  } catch (...) {
    if (tx) {
      // Every file is as it was before the save: what the save wrote of
      // the members and companions is written again next time.
      tx->rollback();
      for (Wsitem* item : saved) item->mSetFlags(WS_MOD_DATA);
      set.m_flags |= MSET_NEW_FILE;
    }
    throw;
  }
  // The members' pixels were kept while the save could still be undone.
  if (tx)
    for (Wsitem* item : saved)
      if (auto* image = dynamic_cast<WsImageFileItem*>(item)) image->mDropPixels();
  // The marks go only once every companion is written: a failed one leaves
  // the experiment changed, so that it is saved again.
  set.m_flags &= uint16_t(MSET_KEPT_BY_SAVE);
  set.m_flags &= uint16_t(~MSET_NEW_FILE);
  mAfterSave();
  set.mRedrawMemberSubwindows();
}

// ---------------------------------------------------------------------------
// Saving under a new name and as a new version

void WsMsetFileItem::mSaveAs(const char* title) {
  mNeedExperiment();
  switch (mStorageKind()) {
    case WS_STORE_FILE: mSaveUnderNewName(title, nullptr); break;
    case WS_STORE_DATABASE: mSaveAsDatabase(title); break;
    default: break;
  }
}

void WsMsetFileItem::mSaveAsFile(const char* title) { mSaveUnderNewName(title, nullptr); }

void WsMsetFileItem::mSaveUnderNewName(const char* title, const PlacementDesc* placement) {
  MatchSet& set = mNeedExperiment();
  WsFileItemCheckpoint self;
  self.mTakeFrom(this);
  const std::string oldFile = mGetFileName();
  SaveRollback rollback(set);
  const std::string oldData = set.m_dataDirectory;
  Gvrwin* at = placement ? placement->window : nullptr;
  // Every attempt starts from the experiment as it was and begins with the
  // dialog: a failure is never tried again without the user's new choice,
  // and Cancel there ends the save with everything put back.
  auto restore = [&] {
    const std::vector<int64_t> renamed = rollback.mGelIds();
    self.mRestoreInto(this);
    set.mRestoreMemberCheckpoints();
    rollback.mRestore(renamed);
  };
  for (;;) {
    set.mTakeMemberCheckpoints();
    try {
      do {
        mAskFileName(title);
      } while (!mMayOverwrite(mGetFullPath().c_str()));
      set.mGetId(true, true);
      mRenewMasterSpotsId();
      mReadIntoMemory();
      set.mSetDataDirFromItem();
      MsetIdRemap remap;
      if (set.m_membersPrivate) mAdoptMemberFiles(&remap);
      if (WsGspFileItem* master = mMasterSpotsItem()) {
        master->mSetName(mName());
        master->mMarkUnsaved(false);
      }
      mSetStorageKind(WS_STORE_FILE);
      set.m_flags |= MSET_NEW_FILE;
      mMarkUnsaved(false);
      mAuditCommand(WS_CMD_SAVE_AS, kMsetSaveAuditCategory,
                    {"Old file name: " + oldFile, "New file name: " + mGetFileName()});
      mPreSaveCheck();
      if (!oldData.empty()) set.mCopyOldDataDirectory(oldData);
      if (set.m_membersPrivate) mRemapCutTables(remap);
      break;
    } catch (const CTLCanceledException&) {
      restore();
      throw;
    } catch (const CTLException& e) {
      restore();
      app_commands().mAlert(ALERT_ERROR, kMsetUnableToSave, e.text(), at);
    } catch (const std::exception& e) {
      restore();
      app_commands().mAlert(ALERT_ERROR, kMsetUnableToSave, e.what(), at);
    }
  }
  set.mDiscardMemberCheckpoints();
  if (Gvrwin* window = set.mGetDisplayWindow(false)) set.mShowWindow(window, SLOT_CLAIM_HOLD);
}

void WsMsetFileItem::mSaveAsNewVersion(bool audit) {
  MatchSet& set = mNeedExperiment();
  if (!mHasTypeFlag(TF_VERSION)) throw CTLException(kSavingTag);
  const int oldVersion = m_version;
  const uint32_t oldFlags = m_flags;
  SaveRollback rollback(set);
  const std::string oldData = set.m_dataDirectory;
  set.mTakeMemberCheckpoints();
  try {
    mReadIntoMemory();
    int v = oldVersion + 1;
    for (;;) {
      mSetVersion(v, true, false);
      const std::string path = mGetFullPath();
      if (path.empty() || !file_exists(path.c_str())) break;
      v = m_version + 1;
    }
    set.mGetId(true, true);
    mRenewMasterSpotsId();
    set.mSetDataDirFromItem();
    if (set.m_membersPrivate) mAdoptMemberFiles(nullptr);
    if (WsGspFileItem* master = mMasterSpotsItem()) {
      master->mSetName(mName());
      master->mMarkUnsaved(false);
    }
    set.m_flags |= MSET_NEW_FILE;
    mMarkUnsaved(false);
    if (audit)
      mAuditEntry(kSaveAsNewVersionText, kMsetSaveAuditCategory,
                  {"Old version: v" + std::to_string(oldVersion), "New version: v" + std::to_string(m_version)});
    mPreSaveCheck();
    if (!oldData.empty()) set.mCopyOldDataDirectory(oldData);
    if (set.m_membersPrivate) mRemapCutTables({});
  } catch (...) {
    // Nothing of the attempt stays: the item is the old version again.
    const std::vector<int64_t> renamed = rollback.mGelIds();
    set.mRestoreMemberCheckpoints();
    mSetVersion(oldVersion, false, false);
    m_flags = oldFlags;
    rollback.mRestore(renamed);
    set.mSetDataDirFromItem();
    if (oldFlags & WS_FORMAT_BITS) set.m_dataDirectory = oldData;
    try {
      throw;
    } catch (const CTLCanceledException&) {
      app_commands().mAlert(ALERT_ERROR, kMsetUnableToSaveVersion, nullptr, nullptr);
      throw;
    }
  }
  set.mDiscardMemberCheckpoints();
  if (Gvrwin* window = set.mGetDisplayWindow(false)) set.mShowWindow(window, SLOT_CLAIM_HOLD);
}

// ---------------------------------------------------------------------------
// Member files, ids and the data directory

void WsMsetFileItem::mMoveMemberIntoDataDirectory(Wsitem* item) {
  if (!item || !m_experiment) return;
  const std::string& data = m_experiment->m_dataDirectory;
  if (item->mGetDirectory() == data) return;
  // Spots shown on the gel's image beside their file take it along.
  auto* spots = dynamic_cast<WsGspFileItem*>(item);
  const std::string backdrop = spots ? gsp_display_backdrop_file(spots) : std::string();
  item->mReadIntoMemory();
  if (!item->mIsUnsaved()) item->mGetUniqueId(true, true);
  item->mSetDirectory(data);
  item->mMarkUnsaved(false);
  if (!backdrop.empty()) copy_backdrop_beside(backdrop, item);
}

void WsMsetFileItem::mAdoptMemberFiles(MsetIdRemap* remap) {
  MatchSet& set = mNeedExperiment();
  for (int n = 1; n <= set.mUsedMemberCount(); ++n) {
    MatchSetMember* m = set.mGetMember(n);
    if (!m) continue;
    const int64_t oldId = set.mGetMemberGspId(n);
    mMoveMemberIntoDataDirectory(m->m_gspItem);
    mMoveMemberIntoDataDirectory(m->m_gimItem);
    mMoveMemberIntoDataDirectory(m->m_scanItem);
    m->mRefreshGspRef(nullptr);
    m->mRefreshGimRef(nullptr);
    m->mRefreshScanRef(nullptr);
    const int64_t newId = set.mGetMemberGspId(n);
    if (oldId == newId) continue;
    if (remap) remap->push_back({oldId, newId});
    if (set.m_matchLists) set.m_matchLists->mRenameGel(oldId, newId);
    set.mGelIdChanged(oldId, newId, m->m_gspItem);
    GelSpots* master = set.mGetGelSpots(0);
    if (master && master->from_gsp_id == oldId) {
      master->from_gsp_id = newId;
      if (WsGspFileItem* item = mMasterSpotsItem()) item->mMarkChanged(true);
    }
  }
  set.mMembersChanged();
}

void WsMsetFileItem::mMakeMembersPrivate() {
  MatchSet& set = mNeedExperiment();
  if (set.m_membersPrivate) return;
  set.mSetDataDirFromItem();
  dir_create_path(set.m_dataDirectory.c_str(), false);
  MsetIdRemap remap;
  mAdoptMemberFiles(&remap);
  set.m_membersPrivate = 1;
  try {
    mSave();
  } catch (...) {
    set.m_membersPrivate = 0;
    throw;
  }
  mRemapCutTables(remap);
}

void WsMsetFileItem::mRenewMasterSpotsId() {
  WsGspFileItem* item = mMasterSpotsItem();
  if (!item || item->mIsUnsaved() || !item->mGetGelSpots()) return;
  const int64_t oldId = item->mGetGelSpots()->m_gspId;
  const int64_t newId = int64_t(item->mGetUniqueId(true, true));
  if (m_experiment->m_matchLists && oldId != newId) m_experiment->m_matchLists->mRenameGel(oldId, newId);
}

void WsMsetFileItem::mRemapCutTables(const MsetIdRemap& remap) {
  if (m_experiment) experiment_excision_services().mRemapCutTables(m_experiment.get(), remap);
}

void WsMsetFileItem::mRenameDataDirectory() {
  MatchSet& set = mNeedExperiment();
  const std::string current = set.m_dataDirectory;
  if (current.empty() || !file_is_directory(current.c_str()))
    throw CTLWorksetException(("'" + current + "' is not found or is not a directory").c_str(), WS_ERR_GENERAL);
  const std::string target = path_join(mGetDirectory(), mset_data_dir_name(mGetFileName()));
  // Directories in use can be renamed on this system: the process's own
  // folder stays where it is.
  if (target != current) {
    std::error_code ec;
    // Another experiment's data stays its own: only an empty folder is
    // replaced.
    if (std::filesystem::exists(target, ec) &&
        (!std::filesystem::is_directory(target, ec) || !std::filesystem::is_empty(target, ec)))
      throw CTLWorksetException(("'" + target + "' already exists.").c_str(), WS_ERR_GENERAL);
    if (std::rename(os_path(current.c_str()).c_str(), os_path(target.c_str()).c_str()) != 0) {
      const std::string text = std::string("Unable to rename Experiment directory!\n") + "Make sure that:\n" +
                               "1) you have write permission on the files involved,\n" +
                               "2) no one else has the Experiment open in any program,\n" + "and try this again.\n" +
                               errno_text(errno);
      throw CTLWorksetException(text.c_str(), WS_ERR_GENERAL);
    }
  }
  set.m_dataDirectory = target;
  ws_walk(this, false, [&](Wsitem* i) {
    if (i->mGetFlagWord() & WS_TEMPORARY) return WsWalk::Prune;
    if (i->mType() == WS_KIND_EXPERIMENT) return WsWalk::Prune;
    if (i->mHasTypeFlag(TF_DOCUMENT)) {
      i->mSetDirectory(target);
      i->mSetOriginalDirectory(target);
    }
    return WsWalk::Continue;
  });
  for (int n = 0; n <= set.m_memberCount; ++n)
    if (MatchSetMember* m = set.mGetMember(n)) m->mRefreshRefs();
}

void WsMsetFileItem::mConvertOldFormat() {
  MatchSet& set = mNeedExperiment();
  mReadIntoMemory();
  // The extension comes first, so that the data directory is named after
  // the file the save writes (a folder "run.7" becomes "run.7.ms" and
  // "_run.7 Data").
  const char* ext = ws_type_extension(WS_KIND_EXPERIMENT, mSubtype());
  const std::string file = mGetFileName();
  if (ext && *ext && !mset_ends_with(file, ext)) mSetFileName(file + ext);
  mRenameDataDirectory();
  set.mSetDataDirFromItem();
}
