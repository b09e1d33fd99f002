/*
 * Manages a document that has a file of its own: its name and folder, its view numbers, its audit
 * trail and the open stable file. Changes of identity go to Wsitem first, after which the file
 * name is rebuilt. All readers and writers share one handle counted by m_fileUses, so each open
 * needs one release. The last mReleaseFileHandle closes and so commits, while mReleaseWriteHandle
 * marks the handle failed, so that nothing written is kept. mAfterSave then brings flags and
 * original path in line with what was written.
 */
#include "workset/items/file_item.h"

#include <exception>

#include "foundation/debug_log.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "window/commands/app_flags.h"
#include "window/graphics/cursors.h"
#include "window/menus/context_menu.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_types.h"
#include "workset/services/database_services.h"
#include "workset/services/question_services.h"
#include "workset/saving/stable_codes.h"
#include "workset/items/workset_state.h"

namespace {

constexpr std::size_t kViewGrowth = 16;
// The header status bit of a file stored in the laboratory database.
constexpr const char* kDefaultTag = "HA";
// Names that new documents get until the user names them.
constexpr const char* kDefaultNames[] = {"No Name", "scan"};

void alert_error(const char* message, const std::string& detail) {
  app_commands().mAlert(ALERT_ERROR, message, detail.c_str(), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

WsFileItem::WsFileItem() : Wsitem(0, 0, std::string(), 1, 0, 1, 0) { mInitFileFields(); }

WsFileItem::WsFileItem(int32_t type, int16_t subtype, const std::string& name, int channel,
                       int version, int exposure, uint32_t create_flags)
    : Wsitem(type, subtype, name, channel, version, exposure, create_flags) {
  mInitFileFields();
  if (create_flags & WS_CREATE_NEW) mTakeNewDocumentPlace();
  mBuildFileName(false);
  mRebuildDisplayName();
}

WsFileItem::WsFileItem(int32_t type, int16_t subtype, const Wsitem* model, uint32_t create_flags)
    : Wsitem(type, subtype, model, create_flags) {
  mInitFileFields();
  if (create_flags & WS_CREATE_NEW) m_storageKind = ws_default_storage_kind();
  // A model that is no file item passes on only what Wsitem itself took from it.
  if (auto* file = dynamic_cast<const WsFileItem*>(model)) {
    m_directory = file->m_directory;
    m_description = file->m_description;
    m_channelMark = file->m_channelMark;
    m_versionMark = file->m_versionMark;
    m_exposureMark = file->m_exposureMark;
    m_dbRef1 = file->m_dbRef1;
    m_dbRef4a = file->m_dbRef4a;
    m_dbRef4b = file->m_dbRef4b;
    m_dbRef5 = file->m_dbRef5;
    m_dbRef6 = file->m_dbRef6;
    m_dbRef7 = file->m_dbRef7;
    // References 2 and 3 stay with the model when a new document is made; only other kinds of
    // creation take them along.
    if ((create_flags & 0xff) != WS_CREATE_NEW) {
      m_dbRef2 = file->m_dbRef2;
      m_dbRef3 = file->m_dbRef3;
    }
  }
  // A model that stands alone and has a title passes the titled state on; a model inside a tree
  // does not.
  if (model && !model->mParentNode() && !(model->mGetFlagWord() & WS_UNTITLED)) m_flags &= ~WS_UNTITLED;
  mBuildFileName(false);
  mRebuildDisplayName();
}

// Works the other way round from the constructors above: the file name is given and the identity
// is parsed from it. The same path is kept as the original one.
WsFileItem::WsFileItem(int32_t type, int16_t subtype, const std::string& directory,
                       const std::string& file_name, uint32_t create_flags)
    : Wsitem(type, subtype, std::string(), 1, 1, 1, create_flags) {
  mInitFileFields();
  m_directory = m_origDirectory = directory;
  m_fileName = m_origFileName = file_name;
  if (create_flags & WS_CREATE_NEW) m_storageKind = ws_default_storage_kind();
  mParseFileName();
  mRebuildDisplayName();
  mSetItemKey(-1);
}

// Takes the file name over as it stands instead of building it, so the copy refers to the same
// file.
WsFileItem::WsFileItem(const WsFileItem* other, uint32_t create_flags) : Wsitem(other, create_flags) {
  mInitFileFields();
  if (!other) return;
  m_directory = other->m_directory;
  m_fileName = other->m_fileName;
  m_origDirectory = other->m_origDirectory;
  m_origFileName = other->m_origFileName;
  m_description = other->m_description;
  m_dbRef1 = other->m_dbRef1;
  m_dbRef2 = other->m_dbRef2;
  m_dbRef3 = other->m_dbRef3;
  m_dbRef4a = other->m_dbRef4a;
  m_dbRef4b = other->m_dbRef4b;
  m_dbRef5 = other->m_dbRef5;
  m_dbRef6 = other->m_dbRef6;
  m_dbRef7 = other->m_dbRef7;
  mRebuildDisplayName();
}

// Makes another version of the document. The file name is built anew from this item's own
// identity, and the original file name is not taken over because that file belongs to the other
// version.
WsFileItem::WsFileItem(const WsFileItem* other, int version, uint32_t create_flags)
    : Wsitem(other, version, create_flags) {
  mInitFileFields();
  if (!other) return;
  m_directory = other->m_directory;
  m_origDirectory = other->m_origDirectory;
  m_description = other->m_description;
  m_storageKind = ws_default_storage_kind();
  mBuildFileName(false);
  mRebuildDisplayName();
  if (create_flags == WS_CREATE_NEW) {
    mMarkUntitled();
  } else {
    m_dbRef2 = other->m_dbRef2;
    m_dbRef3 = other->m_dbRef3;
    m_dbRef6 = other->m_dbRef6;
  }
  // Must come after mMarkUntitled, which clears this reference; set earlier, it would be lost for
  // new documents.
  m_dbRef1 = other->m_dbRef1;
  m_dbRef4a = other->m_dbRef4a;
  m_dbRef4b = other->m_dbRef4b;
  m_dbRef5 = other->m_dbRef5;
  m_dbRef7 = other->m_dbRef7;
}

void WsFileItem::mInitFileFields() {
  m_channelMark = m_versionMark = m_exposureMark = false;
  m_views.clear();
  m_viewsInUse = 0;
  m_file.reset();
  m_fileUses = 0;
  m_audit.reset();
  mApplyRegulatedMode();
}

// A new document is saved where the default storage is, in the folder of
// the last file opened when that folder still exists.
void WsFileItem::mTakeNewDocumentPlace() {
  m_storageKind = ws_default_storage_kind();
  std::string last = app_shell().mConfigString("last open path");
  if (!last.empty() && file_is_directory(last.c_str())) m_directory = last;
  else m_directory = dir_current();
}

// Swallows every exception because the destructor calls it, and an exception leaving a destructor
// ends the program.
void WsFileItem::mSettleMirror() {
  if (!(m_flags & WS_IS_MIRROR)) return;
  try {
    mReleaseMirror();
  } catch (...) {
    // The item goes away all the same.
  }
}

WsFileItem::~WsFileItem() {
  // The mirror is settled first, while path, flags and references are still there for a check-in
  // or a delete.
  mSettleMirror();
  // The claimants are told while the item is still whole.
  mBeginDestruction();
  if (m_waitCursor) vgi_pop_cursor();
  m_waitCursor = false;
  // A handle still open belongs to an operation that never finished: what
  // it wrote is not kept.
  if (m_file) {
    m_fileUses = 1;
    mAbandonHandle();
  }
  m_audit.reset();
}

// ---------------------------------------------------------------------------
// Identity

void WsFileItem::mSetType(int32_t type) {
  // The base takes the new value first, so that the file name is built from it. The other setters
  // keep the same order.
  Wsitem::mSetType(type);
  mBuildFileName(false);
}

void WsFileItem::mSetSubtype(int16_t subtype) {
  Wsitem::mSetSubtype(subtype);
  mBuildFileName(false);
}

void WsFileItem::mSetName(const std::string& name) {
  Wsitem::mSetName(name);
  mBuildFileName(false);
}

void WsFileItem::mSetChannel(int channel) {
  Wsitem::mSetChannel(channel);
  mBuildFileName(false);
}

void WsFileItem::mSetVersion(int version, bool make_unique, bool propagate) {
  Wsitem::mSetVersion(version, make_unique, propagate);
  mBuildFileName(false);
  mRebuildDisplayName();
}

void WsFileItem::mSetExposure(int exposure) {
  Wsitem::mSetExposure(exposure);
  mBuildFileName(false);
}

// Folder, description and the unsaved and untitled flags come only from another file item. The
// data items below are updated last, when this item's identity is complete.
void WsFileItem::mCopyIdentity(const Wsitem* other) {
  Wsitem::mCopyIdentity(other);
  if (auto* file = dynamic_cast<const WsFileItem*>(other)) {
    m_directory = file->m_directory;
    m_description = file->m_description;
    mBuildFileName(false);
    mCopyFlags(file, WS_UNSAVED | WS_UNTITLED);
  }
  mPassIdentityDown();
}

// The data items below a file item live in its file and share its identity;
// they are the children that are not file items themselves.
void WsFileItem::mPassIdentityDown() {
  for (int i = 0; i < mChildCount(); ++i) {
    Wsitem* c = mChildAt(i);
    // Child documents are left out, as they have names and files of their own.
    if (c && !dynamic_cast<WsFileItem*>(c)) c->mCopyIdentity(this);
  }
}

void WsFileItem::mCloneChildrenOf(const Wsitem* other) {
  // A null argument fails the cast as well and is refused the same way.
  if (!dynamic_cast<const WsFileItem*>(other)) throw CTLException(kDefaultTag);
  Wsitem::mCloneChildrenOf(other);
}

// References 1, 5 and 7, the state and the storage kind are always taken, 2 and 3 only with all
// set. References 4a, 4b and 6 stay as they are.
void WsFileItem::mCopyDatabaseIdentity(const Wsitem* other, bool all) {
  Wsitem::mCopyDatabaseIdentity(other, all);
  if (!other) return;
  if (all) {
    m_dbRef2 = other->mGetDbRef2();
    m_dbRef3 = other->mGetDbRef3();
  }
  m_dbRef1 = other->mGetDbRef1();
  m_dbRef7 = other->mGetDbRef7();
  m_dbRef5 = other->mGetDbRef5();
  m_dbState = other->mGetDbState();
  m_storageKind = other->mStorageKind();
}

bool WsFileItem::mShowsChannel() const { return Wsitem::mShowsChannel() || m_channelMark; }
bool WsFileItem::mShowsVersion() const { return Wsitem::mShowsVersion() || m_versionMark; }
bool WsFileItem::mShowsExposure() const { return Wsitem::mShowsExposure() || m_exposureMark; }
bool WsFileItem::mForceChannelCompare() const { return m_channelMark; }
bool WsFileItem::mForceVersionCompare() const { return m_versionMark; }
bool WsFileItem::mForceExposureCompare() const { return m_exposureMark; }

std::string WsFileItem::mGetDescription() const { return m_description; }
bool WsFileItem::mHasDescription() const { return !m_description.empty(); }
void WsFileItem::mSetDescription(const std::string& text) { m_description = text; }
void WsFileItem::mSetDescriptionFrom(const Wsitem* other) {
  if (other) m_description = other->mGetDescription();
}

// Changes the folder of the documents below, not of this item. They are marked unsaved because no
// file of theirs has been written in the new folder. The recursion also passes through children
// that are not documents.
void WsFileItem::mSetDirectoryTree(const std::string& directory) {
  for (int i = 0; i < mChildCount(); ++i) {
    Wsitem* c = mChildAt(i);
    if (auto* file = dynamic_cast<WsFileItem*>(c)) {
      file->mSetDirectory(directory);
      file->mMarkUnsaved(false);
    }
    if (c) c->mSetDirectoryTree(directory);
  }
}

void WsFileItem::mDeleteFile() {
  // A temporary item leaves its file alone.
  if (m_flags & WS_TEMPORARY) return;
  std::string path = mGetFullPath();
  if (!path.empty() && file_exists(path.c_str())) file_delete_regular(path.c_str());
}

// ---------------------------------------------------------------------------
// Views

int WsFileItem::mCountViews() {
  // Slot 0 is skipped throughout, since view numbers start at 1 and 0 stands for no number in
  // mSharedViewNumber.
  int n = 0;
  for (std::size_t i = 1; i < m_views.size(); ++i)
    if (m_views[i]) ++n;
  m_viewsInUse = n;
  return n;
}

int WsFileItem::mAddView() {
  // The lowest free number is used again: with views 1, 2 and 3 open and 2 dropped, the next view
  // becomes 2.
  for (std::size_t i = 1; i < m_views.size(); ++i)
    if (!m_views[i]) {
      m_views[i] = 1;
      ++m_viewsInUse;
      return int(i);
    }
  // Reached when no slot is free. An empty list gives number 1, not 0, and grows to 16 slots; a
  // full list of 16 gives number 16 and grows to 32.
  std::size_t number = std::max<std::size_t>(m_views.size(), 1);
  m_views.resize(m_views.size() + kViewGrowth, 0);
  m_views[number] = 1;
  ++m_viewsInUse;
  return int(number);
}

int WsFileItem::mDropView(int number) {
  // A number that is out of range or already dropped changes nothing, so the count cannot fall
  // twice for one view.
  if (number > 0 && std::size_t(number) < m_views.size() && m_views[std::size_t(number)]) {
    m_views[std::size_t(number)] = 0;
    --m_viewsInUse;
  }
  return m_viewsInUse;
}

// A single view gets 0, so a number appears only where there is something to tell apart.
int WsFileItem::mSharedViewNumber(int number) const { return m_viewsInUse >= 2 ? number : 0; }
bool WsFileItem::mHasSeveralViews() const { return m_viewsInUse >= 2; }

// ---------------------------------------------------------------------------
// Windows

void WsFileItem::mRedisplay() {
  // An experiment shows its own window; any other item looks for the window of its top item. If
  // there is one, it is arranged and activated, otherwise this item opens a new one.
  Wsitem* target = m_type == WS_KIND_EXPERIMENT ? this : mGetTopItem();
  if (!target) target = this;
  if (Gvrwin* w = target->mFindWindow(false)) {
    target->mArrangeWindow(w);
    w->mActivateGroupMember(0);
    return;
  }
  mOpenWindow();
}

void WsFileItem::mInstallContextMenus(Gvrwin* window) {
  if (!window) throw CTLException(kDefaultTag);
  // A tile keeps the menu it was given first: its views are set up again at
  // every retiling, and the menu may be open at the time.
  if (window->mType() == WT_TILE && !window->mFindEventHandler(CContextMenu_event_handler, nullptr))
    if (ws_context_menu_hook hook = ws_type_context_menu_hook(m_type, m_subtype)) hook(window);
  mInstallChildContextMenus(window);
}

void WsFileItem::mInstallChildContextMenus(Gvrwin* window) {
  for (int i = 0; i < mChildCount(); ++i)
    if (Wsitem* c = mChildAt(i)) c->mInstallContextMenus(window);
}

bool WsFileItem::mReportVersionChange() {
  // Version 1 means no clash of names, so nothing is shown and the caller gets false.
  if (m_version == 1) return false;
  char text[160];
  std::snprintf(text, sizeof text,
                "There is another image loaded with the same name.\n"
                "The version of the new image has been set to %d.\n",
                m_version);
  app_commands().mAlert(ALERT_MESSAGE, text, nullptr, nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// State

Wsitem* WsFileItem::mClone(int, int version) {
  // The mode is ignored. A version of 0 or less asks for the next one: a clone of version 3
  // becomes version 4.
  return new WsFileItem(this, version > 0 ? version : m_version + 1, WS_CREATE_NEW);
}

bool WsFileItem::mHasChanges(uint32_t mask) const {
  if (mIsHiddenImage()) return false;
  // Unsaved audit entries count as a change of the header, so they show only when the mask asks
  // for header changes.
  if ((mask & WS_MOD_HDR) && m_audit && ws_audit_services().mHasUnsavedEntries(m_audit.get()))
    return true;
  return Wsitem::mHasChanges(mask);
}

void WsFileItem::mMarkChanged(bool) {}
bool WsFileItem::mTakeDisplayState(const ImgState*, Gvrwin*, bool) { return false; }

// Cuts the item off from what it was saved as: original path, database state and references 1 to 3
// are emptied. A caller that wants to keep one of them has to set it again afterwards.
void WsFileItem::mMarkUntitled() {
  if (!(m_flags & WS_UNSAVED)) mGetUniqueId(true, true);
  Wsitem::mMarkUntitled();
  m_origDirectory.clear();
  m_origFileName.clear();
  m_dbState = WS_STORE_UNSET;
  m_dbRef1.clear();
  m_dbRef2.clear();
  m_dbRef3.clear();
}

bool WsFileItem::mIsUntitledTree() const {
  if (m_flags & WS_UNTITLED) return true;
  // A document that still has a default name counts as untitled even without the flag. Only the
  // beginning is compared, so "scan 2" matches "scan".
  for (const char* prefix : kDefaultNames)
    if (mName().rfind(prefix, 0) == 0) return true;
  return false;
}

bool WsFileItem::mIsDatabaseItem() const {
  // A mirror passes this test although its own state may not be the database one; the base class
  // then decides.
  if (mGetDbState() != WS_STORE_DATABASE && !mIsMirror()) return false;
  return Wsitem::mIsDatabaseItem();
}

// Tells whether a file may be replaced and shows the reason for most refusals. A null path or a
// file that does not exist is no obstacle. Rights are checked before the content, since
// identifying the file needs the type's hook.
bool WsFileItem::mMayOverwrite(const char* path) {
  if (!path || !file_exists(path)) return true;
  std::string dir, name;
  path_split_std(path, dir, name);
  if (!file_is_writable(path)) {
    alert_error("Permission denied.\nYou do not have permission to write this file.", name);
    return false;
  }
  // The folder matters as well as the file, because a save puts a new copy in the old file's
  // place.
  if (!file_is_writable(dir.c_str())) {
    alert_error("Permission denied on folder.\nYou do not have permission to write the folder\n"
                "containing this file.",
                name);
    return false;
  }
  ws_identify_hook identify = ws_type_identify_hook(m_type);
  // Without a hook the backup and regulated marks cannot be read, so the answer is no, without a
  // message.
  if (!identify) return false;
  DetectResult found = identify(dir.c_str(), name.c_str());
  if (found.status[DETECT_BACKUP]) {
    alert_error("This is a backup file.\nYou may not overwrite a backup file.", name);
    return false;
  }
  if (found.status[DETECT_REGULATED]) {
    alert_error("This is a CFR file.\nYou may not overwrite a CFR file.", name);
    return false;
  }
  return true;
}

bool WsFileItem::mCannotBeModified() const {
  return mIsReadOnly(true) || !mIsModifiable() || mIsSigned(false);
}

void WsFileItem::mApplyRegulatedMode() {
  // Only sets the flag. Clearing it is left to mOpenForReading, which takes the state from the
  // file itself.
  if (app_flags_test(APP_CFR_MODE) && mHasTypeFlag(TF_CFR)) m_flags |= WS_CFR;
}

bool WsFileItem::mIsRegulatedFile() const {
  // Goes by program mode and type, not by the WS_CFR flag, which may describe an older file that
  // was opened.
  return app_flags_test(APP_CFR_MODE) && mHasTypeFlag(TF_CFR);
}

Wsitem* WsFileItem::mReload() {
  // Documents kept in the database go through mReloadFromFile, which gives null unless a derived
  // class replaces it.
  return mGetDbState() == WS_STORE_DATABASE ? mReloadFromFile() : mReopenFile();
}

void WsFileItem::mSave() {}
void WsFileItem::mSaveAsNewVersion(bool) {}
void WsFileItem::mReadIntoMemory() {}

// To be called after a successful write. It makes the written path the original one, takes the
// storage kind as the new state and clears the flags the write settled.
void WsFileItem::mAfterSave() {
  // Read before the flags are cleared, since the upload decision at the end still needs to know.
  bool changed = (m_flags & WS_SAVE_CLEARS) != 0;
  if (mStorageKind() == WS_STORE_FILE) {
    m_origDirectory = m_directory;
    mSetOriginalFileName(m_fileName);
  }
  m_dbState = mStorageKind();
  m_flags |= WS_USES_SFB;
  // What the write made true: the document is saved under its name.
  m_flags &= ~WS_SAVE_CLEARS;
  mAfterWrite();
  // The new file starts out as neither read-only nor a backup; a signed latest version sets the
  // read-only flag again just below.
  m_flags &= ~(WS_READONLY | WS_BACKUP);
  if (m_audit && ws_audit_services().mLatestVersionSigned(m_audit.get())) {
    m_flags |= WS_CFR_SIGNED | WS_READONLY;
    try {
      file_set_readonly(mGetFullPath().c_str());
    } catch (const CTLException& e) {
      // A failure to protect the file on disk is only logged; the item keeps its signed and
      // read-only flags.
      dbg_printf("%s(): %s\n", "mAfterSave", e.text());
    }
    mExposeWatchingWindows();
  }
  if (mStorageKind() == WS_STORE_DATABASE && changed) m_flags |= WS_UPLOAD_NEEDED;
}

// ---------------------------------------------------------------------------
// The audit trail

void WsFileItem::mAuditText(const char* text) { mAuditEntry(text, WS_AUDIT_CATEGORY_B, {}); }

void WsFileItem::mAuditTextDetails(const char* text, const WsAuditDetails& details) {
  mAuditEntry(text, WS_AUDIT_CATEGORY_B, details);
}

void WsFileItem::mAuditCommand(int32_t code, int category, const WsAuditDetails& details) {
  const char* menu = fun_menu_text(code);
  std::string description = menu ? menu : "Unknown command";
  mAuditEntry(description.c_str(), category, details);
}

void WsFileItem::mAuditEntry(const char* description, int filter, const WsAuditDetails& details) {
  // The entry joins the trail the file has; a fresh trail would replace it
  // at the next write.
  if (!m_audit) mLoadAuditTrail();
  // If the trail could not be loaded, the entry is dropped, because an empty trail made here would
  // replace the stored one.
  if (m_audit) ws_audit_services().mAddEntry(m_audit.get(), description, filter, details);
}

// Takes ownership and frees the trail held before.
void WsFileItem::mSetAuditTrail(AuditTrail* trail) { m_audit.reset(trail); }

// The trail stays local until it has been read in full, so m_audit is either null or complete. A
// document without a file gets a new empty trail. Errors other than CTLException go on to the
// caller.
void WsFileItem::mLoadAuditTrail() {
  if (m_audit) return;
  WsAuditServices& audit = ws_audit_services();
  std::unique_ptr<AuditTrail, AuditTrailDeleter> trail(audit.mNewTrail(this));
  if (!trail) return;
  std::string path = mGetSourcePath();
  if (!path.empty() && file_exists(path.c_str())) {
    try {
      mOpenForReading(0);
      try {
        audit.mRead(trail.get(), mFileHandle());
        if (audit.mOpensReadOnly(trail.get())) m_flags |= WS_READONLY;
      } catch (...) {
        // The inner catch gives back the use taken by mOpenForReading before the outer one logs
        // the error; otherwise the count would stay one too high and the file would stay open.
        mReleaseFileHandle();
        throw;
      }
      mReleaseFileHandle();
    } catch (const CTLException& e) {
      // A trail that cannot be read is not replaced by an empty one at the
      // next save: the item keeps none.
      dbg_printf("%s(): %s\n", "mLoadAuditTrail", e.text());
      return;
    }
  }
  m_audit = std::move(trail);
}

void WsFileItem::mFreeAuditTrail() {
  // A trail with unsaved entries is kept, since they exist nowhere else.
  if (m_audit && !ws_audit_services().mHasUnsavedEntries(m_audit.get())) m_audit.reset();
}

// ---------------------------------------------------------------------------
// References

void WsFileItem::mGetDbRefPairBoth(std::string* first, std::string* second) const {
  if (first) *first = m_dbRef4a;
  if (second) *second = m_dbRef4b;
}

void WsFileItem::mSetDbRefPair(const std::string& first, const std::string& second) {
  m_dbRef4a = first;
  m_dbRef4b = second;
}

// ---------------------------------------------------------------------------
// The open stable file

void WsFileItem::mOpenForReading(int mode) {
  // An open handle is shared whatever its mode, so a reader may be working on the writable one.
  // The mode argument counts only at the first open.
  if (m_file) {
    ++m_fileUses;
    return;
  }
  std::string path = mGetSourcePath();
  try {
    m_file = sfb_open(path.c_str(), false, mode != 0);
  } catch (...) {
    m_file.reset();
    m_fileUses = 0;
    // A failed open leaves neither a handle nor a use, so the caller must not release anything.
    m_flags &= ~WS_USES_SFB;
    throw;
  }
  m_fileUses = 1;
  m_fileWritable = false;
  m_fileCreated = false;
  m_flags |= WS_USES_SFB;
  if (mStorageKind() == WS_STORE_FILE || (m_flags & WS_IS_MIRROR)) {
    if (m_file->mIsReviewed()) m_flags |= WS_BACKUP;
    // Cleared first, so that the regulated and signed flags follow the file in both directions.
    // The backup and read-only flags are only added here.
    m_flags &= ~(WS_CFR | WS_CFR_SIGNED);
    if (m_file->mIsCFR()) m_flags |= WS_CFR;
    if (m_file->mIsSigned()) m_flags |= WS_CFR_SIGNED;
    if (!file_is_writable(path.c_str())) m_flags |= WS_READONLY;
  }
}

// Gives a writable handle, opening the existing file or creating one. A handle that is already
// writable is just counted again. A missing header text or a record count of 0 is refused before
// anything is touched.
void WsFileItem::mOpenForWriting(const char* header_text, int record_count, int mode) {
  if (!header_text || !*header_text || record_count == 0) throw CTLException(kDefaultTag);
  int uses = 0;
  if (m_file) {
    if (m_fileWritable) {
      ++m_fileUses;
      return;
    }
    // A read-only handle gives way to one that may write; its users keep
    // their count, so that each release still pairs with an open.
    uses = m_fileUses;
    std::unique_ptr<SFB_Handle> reader = std::move(m_file);
    m_fileUses = 0;
    try {
      reader->mClose();
    } catch (...) {
    }
  }
  std::string path = mGetFullPath();
  bool existed = !path.empty() && file_exists(path.c_str());
  if (existed) {
    try {
      m_file = sfb_open(path.c_str(), true, mode != 0);
    } catch (const CTLSFileException& e) {
      // A file of unknown or old format is replaced only if the item is unsaved or has a format
      // change pending. Otherwise the error goes on and the file stays. A file that vanished since
      // the check is simply created.
      bool reformat = (e.code == SFB_ERR_UNRECOGNIZED_FORMAT || e.code == SFB_ERR_OLD_FORMAT) &&
                      (m_flags & (WS_FORMAT_BITS | WS_UNSAVED));
      if (!reformat && e.code != SFB_ERR_FILE_NOT_FOUND) {
        // The reader is already closed here. With no handle left, the releases its users still owe
        // return at once.
        m_fileUses = 0;
        throw;
      }
      m_file.reset();
    }
    if (m_file && mIsRegulatedFile() && !m_file->mIsCFR()) {
      m_fileUses = 1;
      m_fileWritable = true;
      // Must be false before mAbandonHandle, which deletes files this item created; here the file
      // was there before. With the handle gone, a regulated file is created under the same path
      // further down.
      m_fileCreated = false;
      mAbandonHandle();
    }
  }
  m_fileCreated = false;
  if (!m_file) {
    try {
      m_file = sfb_create(path.c_str(), record_count, header_text, mIsRegulatedFile(), mode != 0);
    } catch (...) {
      m_file.reset();
      m_fileUses = 0;
      throw;
    }
    // True only when nothing existed at the path, so a later failure deletes a file made here but
    // not one that was replaced.
    m_fileCreated = !existed;
    m_flags |= WS_USES_SFB;
  }
  m_fileWritable = true;
  m_fileUses = uses + 1;
}

void WsFileItem::mSetFileStatus(int bits) {
  if (m_file) m_file->mSetStatus(bits);
}

// Counts one user out; the last one closes the file, and closing puts the written data in place. A
// call without a handle does nothing.
void WsFileItem::mReleaseFileHandle() {
  if (!m_file) return;
  if (--m_fileUses > 0) return;
  // Handle and state are taken out of the item before closing, so an exception from mClose leaves
  // the item without an open file.
  std::unique_ptr<SFB_Handle> handle = std::move(m_file);
  bool created = m_fileCreated;
  m_fileUses = 0;
  m_fileWritable = m_fileCreated = false;
  try {
    handle->mClose();
  } catch (...) {
    // The old file stays; a file this item made is not left half written.
    std::string path = mGetFullPath();
    if (created && !path.empty()) file_delete_regular(path.c_str());
    throw;
  }
}

void WsFileItem::mReleaseWriteHandle() {
  if (!m_file) return;
  // Whoever releases the handle last abandons it: nothing written through
  // it is kept.
  m_file->mMarkFailed(ws_sf::kCancelled);
  if (--m_fileUses > 0) return;
  m_fileUses = 1;
  mAbandonHandle();
}

// Ends the handle whatever the number of users and lets no error out. Releases that are still owed
// find no handle and do nothing.
void WsFileItem::mAbandonHandle() {
  if (!m_file) return;
  std::unique_ptr<SFB_Handle> handle = std::move(m_file);
  bool created = m_fileCreated && m_fileWritable;
  m_fileUses = 0;
  m_fileWritable = m_fileCreated = false;
  // The stable file writes into a private copy and puts it in place only at
  // a successful close; a handle marked failed drops the copy, so a file
  // that was there before stays as it was.
  handle->mMarkFailed(ws_sf::kCancelled);
  try {
    handle->mClose();
  } catch (...) {
  }
  // The handle is destroyed before the path is looked at, so it no longer holds the file when that
  // is deleted.
  handle.reset();
  std::string path = mGetFullPath();
  if (created && !path.empty() && file_exists(path.c_str())) file_delete_regular(path.c_str());
}

// Throws instead of returning null, so callers can use the handle without a test but must have
// opened the file first.
SFB_Handle* WsFileItem::mFileHandle() {
  if (!m_file) throw CTLException(kDefaultTag);
  return m_file.get();
}

void WsFileItem::mReportFileError(const CTLException& error) {
  alert_error("Unable to read/write file.", "Error: " + std::string(error.text()) + "\nPath: '" +
                                               m_directory + "'.\nFile: '" + m_fileName + "'.\n");
}

void WsFileItem::mReportFileErrorCode(int code) {
  alert_error("Unable to read/write file.", "Error: " + std::string(CTLSFileException::mCodeText(code)) +
                                               "\nPath: '" + m_directory + "'.\nFile: '" +
                                               m_fileName + "'.\n");
}

// ---------------------------------------------------------------------------
// Operations that file items add


void WsFileItem::mCheckTarget() {
  // Refusal comes as an exception: a return means that the save may go on. Storage kinds other
  // than these two are not checked.
  uint32_t kind = mStorageKind();
  if (kind == WS_STORE_FILE) mConfirmOverwrite();
  else if (kind == WS_STORE_DATABASE) mConfirmDatabaseOverwrite();
}

void WsFileItem::mConfirmOverwrite() {
  std::string path = mGetFullPath();
  if (path.empty() || !file_exists(path.c_str())) return;
  if (!file_is_writable(path.c_str()))
    throw CTLWorksetException(("Unable to save.\n" + path + " is read-only.\n").c_str(),
                              WS_ERR_PERMISSION);
  // An item already saved under this path writes over its own file, so there is nothing to ask.
  if (!(m_flags & WS_UNSAVED)) return;
  std::string text = "'" + mDisplayName() + "' exists already.\n(" + path + ")\nDo you want to replace it?";
  if (!ws_question_services().mAskReplace("Confirm overwrite?", text.c_str()))
    throw CTLCanceledException();
}

void WsFileItem::mConfirmDatabaseOverwrite() {}
void WsFileItem::mReservedHook210() {}

// Creates the sub-documents of a new document: only entries marked for creation that also have a
// function are run.
void WsFileItem::mRunHookList(const WsRecordHookList& list) {
  for (int i = 0; i < list.count; ++i) {
    const WsRecordHook& h = list.entries[i];
    if (h.create && h.create_fn) h.create_fn(this, m_subtype);
  }
}

std::string WsFileItem::mGetDbDisplayRef() const { return m_dbRef1; }
void WsFileItem::mReservedHook213() {}

void WsFileItem::mReleaseMirror() {
  if (m_mirrorReleased) return;
  // Set before the work, so the destructor does not repeat a release that was asked for earlier,
  // even one that failed.
  m_mirrorReleased = true;
  if (!mIsCheckedOut()) {
    mDeleteFile();
    return;
  }
  // A mirror that is checked out without a request to check it in keeps its file.
  if (!(m_flags & WS_CHK_IN_REQ)) return;
  try {
    ws_database_services().mCheckIn(this);
    mCheckInAll();
  } catch (const CTLException& e) {
    alert_error("Checkin failed.", e.text());
  }
  mDeleteFile();
}

// Needs the file to be open already. For each entry a block found in the file is loaded, and a
// missing one is created empty if the entry asks for it.
void WsFileItem::mReadRegisteredRecords(const WsRecordHookList& list) {
  SFB_Handle* file = mFileHandle();
  for (int i = 0; i < list.count; ++i) {
    const WsRecordHook& h = list.entries[i];
    if (file->mHasBlock(h.record_a, 0, false)) {
      if (h.load_fn) h.load_fn(this, m_subtype, file, h.record_a, h.record_b);
    } else if (h.create) {
      if (!h.create_fn) break;
      h.create_fn(this, m_subtype);
    }
  }
}

void WsFileItem::mDispatchByKey(const WsRecordHookList& list, int32_t key) {
  for (int i = 0; i < list.count; ++i)
    if (list.entries[i].type == key) {
      if (list.entries[i].create_fn) list.entries[i].create_fn(this, m_subtype);
      // Only the first entry with this key is used, even when it has no function.
      return;
    }
}

Wsitem* WsFileItem::mReloadFromFile() { return nullptr; }

// Opens the document anew from its current folder and file name and returns the new item. This
// item is taken out of the tree but not deleted, so the caller still has to deal with it.
Wsitem* WsFileItem::mReopenFile() {
  ws_open_hook open = ws_type_open_hook(m_type);
  if (!open) throw CTLException(kDefaultTag);
  Wsitem* old_parent = mParentNode();
  mDetach();
  Wsitem* fresh = nullptr;
  try {
    fresh = open(m_subtype, m_directory.c_str(), m_fileName.c_str());
    if (!fresh) throw CTLException(kDefaultTag);
  } catch (...) {
    // When the open fails, the old item goes back below its former parent, so the tree does not
    // lose the document.
    if (old_parent) mAppendTo(old_parent);
    throw;
  }
  fresh->mAttachToRoot(false);
  fresh->mLoadData();
  return fresh;
}

void WsFileItem::mReservedHook223() {}

Wsitem* WsFileItem::mFindSameNameItem() const { return mFindSameNameOfKind(m_type, m_subtype); }

// Searches the whole tree from the root. The item excludes itself, as it would otherwise be a
// match.
Wsitem* WsFileItem::mFindSameNameOfKind(int32_t type, int16_t subtype) const {
  WsQuery q;
  q.type = type;
  q.subtype = subtype;
  q.name = mName();
  q.exclude = this;
  return ws_root_item()->mFindByQuery(q);
}
