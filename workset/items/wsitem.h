// Workset items. Every open document is a node of one tree whose root is the
// workset root item; plain items also serve as the gel and version nodes
// that group the documents of one gel. An item holds the identity of its
// document (kind, name, channel, version and exposure), its state as a word
// of flags, its place in the tree and the claims of those who use it, and
// declares the virtual operations through which windows, commands and other
// subsystems treat every item alike.
//
// Names, directories and file names compare exactly: the file system is
// case-sensitive, so "A" and "a" are two documents.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "shell/item_list.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"

class CTLException;
class Gvrwin;
class SFB_Handle;
struct ImgState;

// The data of later subsystems that items carry; only their owners know them.
class AuditTrail;
class COverlay;
class GelImage;
class GelSpots;
class LinkTemplate;
class MatchSet;
class ScanImage;
struct CalstripData;
struct Description1D;

using ws_claim_callback = ws_watch_callback;

struct WsClaim {
  ws_claim_callback callback;  // null marks a free entry
  void* owner;
  int32_t kind;                // WS_CLAIM_WATCH or WS_CLAIM_HOLD
  int32_t serial;
};

// What mMatchesQuery compares. A kind of 0, a blank text or a number of 0 or
// less leaves that part open.
struct WsQuery {
  int32_t type = 0;
  int16_t subtype = 0;
  std::string directory;
  std::string name;
  int channel = 0;
  int version = 0;
  int exposure = 0;
  const Wsitem* exclude = nullptr;
  // Compares the version even for kinds that do not number by version (the
  // search for a free version).
  bool force_version = false;
};

// The detail lines of an audit entry.
using WsAuditDetails = std::vector<std::string>;

class Wsitem {
 public:
  Wsitem(int32_t type, int16_t subtype, const std::string& name, int channel, int version,
         int exposure, uint32_t create_flags);
  Wsitem(int32_t type, int16_t subtype, const Wsitem* model, uint32_t create_flags);
  // A copy of another item's identity; create_flags count only when their
  // low byte is non-zero.
  Wsitem(const Wsitem* item, uint32_t create_flags);
  Wsitem(const Wsitem* model, int version, uint32_t create_flags);
  Wsitem(const Wsitem&) = delete;
  Wsitem& operator=(const Wsitem&) = delete;

  // 0
  virtual ~Wsitem();
  // 1 - 8: identity.
  virtual bool mIsSameItem(const Wsitem* other) const;
  virtual void mSetType(int32_t type);
  virtual void mSetSubtype(int16_t subtype);
  virtual void mSetName(const std::string& name);
  virtual void mSetChannel(int channel);
  // Throws CTLWorksetException "Versions exhausted" when no free version up
  // to 999 is left; the item keeps its version then.
  virtual void mSetVersion(int version, bool make_unique, bool propagate);
  virtual void mSetExposure(int exposure);
  virtual std::string mGetNumbersText() const;
  // 9 - 23
  virtual uint64_t mGetImageId() const;
  virtual void mSetImageId(uint64_t id);
  virtual void mCopyIdentity(const Wsitem* other);
  virtual void mPassIdentityDown();
  virtual void mCloneChildrenOf(const Wsitem* other);
  virtual void mCopyDatabaseIdentity(const Wsitem* other, bool all);
  virtual void mRenameGel(bool save, bool audit);
  virtual bool mShowsChannel() const;
  virtual bool mShowsVersion() const;
  virtual bool mShowsExposure() const;
  virtual void mBuildFileName(bool force);
  virtual std::string mGetDescription() const;
  virtual bool mHasDescription() const;
  virtual void mSetDescription(const std::string& text);
  virtual void mSetDescriptionFrom(const Wsitem* other);
  // 24 - 28
  virtual int mGetAuditCategoryA() const;
  virtual void mSetAuditCategoryA(int category);
  virtual int mGetAuditCategoryB() const;
  virtual void mSetAuditCategoryB(int category);
  virtual void mSetItemKey(int member_index);
  // 29 - 52: the data that items of other kinds carry.
  virtual void mReservedHook29();
  virtual void* mGetReservedData30() const;
  virtual COverlay* mGetOverlays() const;
  virtual LinkTemplate* mGetLinkTemplate() const;
  virtual CalstripData* mGetCalstripData() const;
  virtual void* mGetReservedData34() const;
  virtual void* mGetReservedData35() const;
  virtual GelImage* mGetGelImage() const;
  virtual GelSpots* mGetGelSpots() const;
  virtual MatchSet* mGetMatchSet() const;
  virtual Description1D* mGet1DDescription() const;
  virtual ScanImage* mGetScanImage() const;
  // The parent; null for the root and for the children of the root.
  virtual Wsitem* mGetParent() const;
  virtual void mSetReservedData42(void* data);
  virtual void mSetOverlays(COverlay* overlays);
  virtual void mSetLinkTemplate(LinkTemplate* data);
  virtual void mSetCalstripData(CalstripData* data);
  virtual void mSetReservedData46(void* data);
  virtual void mSetReservedData47(void* data);
  virtual void mSetGelImage(GelImage* image);
  virtual void mSetGelSpots(GelSpots* spots);
  virtual void mSetMatchSet(MatchSet* set);
  virtual void mSet1DDescription(Description1D* description);
  virtual void mSetScanImage(ScanImage* scan);
  // 53 - 79
  virtual void mImageIdChanged(uint64_t old_id, uint64_t new_id);
  virtual void mResetStatistics();
  virtual void mInstallContextMenus(Gvrwin* window);
  virtual void mLoadData();
  virtual void mNoteText(const char* text);
  virtual void mShowInWindow(Gvrwin* window, int mode, int claim_kind);
  virtual uint64_t mGetUniqueId(bool force, bool mark_changed);
  virtual void mExperimentViewHook(Gvrwin* document);
  virtual bool mMayOverwrite(const char* path);
  virtual void mClearData();
  virtual Gvrwin* mOpenWindow();
  // A new item, not placed in the tree (the caller owns it).
  virtual Wsitem* mClone(int mode, int version);
  virtual void mDeleteFile();
  virtual void mRedisplay();
  virtual void mArrangeWindow(Gvrwin* window);
  virtual void mUpdateWindowTools();
  virtual Crdbox mGetRegion() const;
  virtual void mRunTypeHooks();
  virtual bool mHasSeveralViews() const;
  virtual bool mReservedFlag72() const;
  virtual void mOpenFromStorage();
  virtual void mReservedHook74();
  virtual void mRedraw();
  virtual void mWriteMoveLine(FILE* log) const;
  virtual void mImageChanged();
  virtual void mChooseTarget(const char* title);
  virtual Wsitem* mReload();
  // 80 - 91: saving and the tree above.
  virtual void mSave();
  virtual void mSaveToFile();
  virtual void mSaveAs(const char* title);
  virtual void mSaveAsNewVersion(bool audit);
  virtual std::string mSaveTiffCopy(bool ask);
  virtual void mSetSaveOption(int option);
  virtual void mReadIntoMemory();
  virtual Wsitem* mGetTopItem() const;
  virtual Wsitem* mGetExperimentItem(bool outermost) const;
  virtual MatchSet* mGetExperimentMatchSet(bool outermost) const;
  virtual Wsitem* mGetScanAbove() const;
  virtual void mCollectFiles(WsItemList& list, bool recurse, int spare);
  // 92 - 95: the views of windows that show the item.
  virtual int mCountViews();
  virtual int mAddView();
  virtual int mDropView(int number);
  virtual int mSharedViewNumber(int number) const;
  // 96 - 114: files.
  virtual std::string mGetDirectory() const;
  virtual void mSetDirectory(const std::string& directory);
  virtual std::string mGetFileName() const;
  virtual void mSetFileName(const std::string& name);
  virtual std::string mGetFullPath() const;
  virtual void mCopyFullPath(char* buffer, std::size_t size) const;
  virtual std::string mGetOriginalDirectory() const;
  virtual void mSetOriginalDirectory(const std::string& directory);
  virtual std::string mGetOriginalFileName() const;
  virtual void mSetOriginalFileName(const std::string& name);
  // Into a buffer of PATH_BUFFER_SIZE characters.
  virtual void mCopySourcePath(char* buffer) const;
  virtual std::string mGetSourcePath() const;
  virtual void mSetDirectoryTree(const std::string& directory);
  virtual void mReservedHook109();
  virtual void mConvertFormat();
  virtual bool mIsInDirectory(const char* directory) const;
  virtual bool mIsInDirectoryPath(const char* path) const;
  virtual bool mHasFileName(const char* name) const;
  virtual bool mHasFileNameString(const std::string& name) const;
  // 115 - 121
  virtual void mSetStorageKind(uint32_t kind);
  virtual uint32_t mStorageKind() const;
  virtual bool mIsStorageKind(uint32_t kind) const;
  virtual std::string mGetChecksumText();
  virtual bool mMatchesQuery(const WsQuery& query) const;
  virtual bool mMatchesItem(const Wsitem* other) const;
  virtual bool mIsWritableTree() const;
  // 122 - 144: changes and state.
  virtual bool mHasChanges(uint32_t mask) const;
  virtual void mMarkChanged(bool pass_up);
  virtual void mMarkLightChange();
  // The window's slot state becomes the item's display state; mark: a part
  // after the boxes changed, which the saved header must carry.
  virtual bool mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark);
  virtual void mMarkMirror();
  virtual void mMarkCheckedIn();
  virtual void mMarkUntitled();
  virtual void mMarkUnsaved(bool no_collision_check);
  virtual void mMarkTemporary();
  virtual bool mIsBackup() const;
  virtual bool mIsRegulated() const;
  virtual bool mIsCheckedOut() const;
  virtual bool mIsMirror() const;
  virtual bool mIsModifiable() const;
  virtual bool mIsModified() const;
  virtual bool mIsUnsaved() const;
  virtual bool mIsReadOnly(bool check_rights) const;
  virtual bool mIsAllUntitled() const;
  virtual bool mIsHiddenImage() const;
  virtual bool mIsTitled() const;
  virtual bool mIsSaved() const;
  virtual bool mIsUntitledTree() const;
  virtual bool mCameFromFile() const;
  // 145 - 156: permissions and the audit trail.
  virtual void mCheckPermissions();
  virtual void mCheckFolderPermissions(bool name_changed);
  virtual bool mIsExperimentPart() const;
  virtual void mAuditText(const char* text);
  virtual void mAuditTextDetails(const char* text, const WsAuditDetails& details);
  virtual void mAuditCommand(int32_t code, int category, const WsAuditDetails& details);
  virtual void mAuditEntry(const char* description, int filter, const WsAuditDetails& details);
  virtual AuditTrail* mGetAuditTrail() const;
  virtual void mLoadAuditTrail();
  virtual void mFreeAuditTrail();
  virtual void mCheckInAll();
  virtual bool mIsDatabaseItem() const;
  // 157 - 171: laboratory-database references.
  virtual std::string mGetDbRef1() const;
  virtual void mSetDbRef1(const std::string& text);
  virtual std::string mGetDbRef2() const;
  virtual void mSetDbRef2(const std::string& text);
  virtual std::string mGetDbRef3() const;
  virtual void mSetDbRef3(const std::string& text);
  virtual std::string mGetDbRefPair() const;
  virtual void mGetDbRefPairBoth(std::string* first, std::string* second) const;
  virtual void mSetDbRefPair(const std::string& first, const std::string& second);
  virtual std::string mGetDbRef5() const;
  virtual void mSetDbRef5(const std::string& text);
  virtual std::string mGetDbRef6() const;
  virtual void mSetDbRef6(const std::string& text);
  virtual std::string mGetDbRef7() const;
  virtual void mSetDbRef7(const std::string& text);
  // 172 - 178: names.
  virtual void mRebuildDisplayName();
  virtual bool mForceChannelCompare() const;
  virtual bool mForceVersionCompare() const;
  virtual bool mForceExposureCompare() const;
  virtual bool mChannelInFileName(bool force) const;
  virtual bool mVersionInFileName(bool force) const;
  virtual bool mExposureInFileName(bool force) const;
  // 179 - 204: windows, backups, storage and the open file.
  virtual void mAssignToWindow(Gvrwin* window, int claim_kind);
  virtual void mWriteBackup();
  virtual void mBackupOriginal();
  virtual void mRetireOriginal();
  virtual std::string mGetBackupDirectory() const;
  virtual bool mHasNameChanged();
  virtual void mParseFileName();
  virtual void mApplyRegulatedMode();
  virtual bool mIsRegulatedFile() const;
  virtual void mSaveToDatabase();
  virtual void mSaveVersionGroup(const char* title);
  virtual void mSaveVersionGroup2(const char* title);
  virtual void mSaveFirstOfVersion(bool audit);
  virtual void mSaveFirstOfVersion2(bool audit);
  virtual void mWriteData(SFB_Handle* file, int32_t record_a, int32_t record_b);
  virtual void mAfterSave();
  virtual void mRemoveServerImage();
  virtual void mOpenForWriting(const char* header_text, int record_count, int mode);
  virtual void mOpenForReading(int mode);
  virtual void mSetFileStatus(int bits);
  virtual void mReleaseFileHandle();
  virtual void mReleaseWriteHandle();
  virtual void mReportFileError(const CTLException& error);
  virtual void mReportFileErrorCode(int code);
  virtual SFB_Handle* mFileHandle();
  virtual void mAfterWrite();

  // The decision of the save commands (file_saving.cpp): a plain save, a
  // save under a new name or a new version; target is a save target
  // (WS_SAVE_TARGET_...); ask goes to Save As New Version (its audit entry).
  void mSaveCommand(int target, bool ask);

  // Identity.
  int32_t mType() const { return m_type; }
  int16_t mSubtype() const { return m_subtype; }
  int32_t mOriginalType() const { return m_origType; }
  int16_t mOriginalSubtype() const { return m_origSubtype; }
  const std::string& mName() const { return m_name; }
  int mChannel() const { return m_channel; }
  int mVersion() const { return m_version; }
  int mExposure() const { return m_exposure; }
  uint16_t mTypeFlags() const;
  bool mHasTypeFlag(uint16_t mask) const { return (mTypeFlags() & mask) != 0; }
  bool mIsKind(int32_t type, int16_t subtype = 0) const {
    return m_type == type && (subtype == 0 || m_subtype == subtype);
  }

  // Tree.
  void mAppendTo(Wsitem* parent);
  void mDetach();
  void mAttachTo(Wsitem* parent, bool detach_first);
  void mAttachToRoot(bool detach_first);
  void mMoveNextTo(Wsitem* item);
  void mDeleteChildren();
  void mRegroupVersion();
  Wsitem* mFindGelNode(Wsitem* parent);
  Wsitem* mFindVersionNode(Wsitem* parent);
  // Takes the lowest version, from its own on, that no version node of its
  // name under parent holds, so that attached there it keeps a node (and
  // file names) of its own beside a same-named document. Throws as
  // mSetVersion when none up to 999 is left.
  void mTakeVersionFreeUnder(Wsitem* parent);
  // The parent as stored: the root's parent is the root.
  Wsitem* mParentNode() const { return m_parent; }
  int mChildCount() const { return static_cast<int>(m_children.size()); }
  // Child slot i (null while a subtree is torn down, or beyond the end).
  Wsitem* mChildAt(int index) const;
  bool mIsDying() const { return m_dying; }
  // Reached from the workset root (and so in its name index).
  bool mIsInWorkset() const { return m_indexed; }

  // Searches (depth first in child order).
  Wsitem* mFindAncestor(int32_t type, int16_t subtype) const;
  Wsitem* mFindDescendant(int32_t type, int16_t subtype) const;
  Wsitem* mFindFirstWithAttr(uint16_t mask, uint32_t skip_flags) const;
  Wsitem* mFindByImageId(uint64_t id, int32_t type, const Wsitem* exclude) const;
  Wsitem* mFindByImageIdInList(uint64_t id, const WsTypePair* list, int count,
                               const Wsitem* exclude) const;
  Wsitem* mFindByGelImage(const GelImage* data) const;
  Wsitem* mFindByData(const ScanImage* data) const;
  Wsitem* mFindByQuery(const WsQuery& query) const;
  Wsitem* mFindByFileName(const std::string& file_name, const Wsitem* exclude) const;
  Wsitem* mFindByDbRef2(const std::string& text, const Wsitem* exclude) const;
  // The first file item of the subtree (this one first) whose server
  // document key is the text; never one that only shares its file name.
  Wsitem* mFindByServerDocumentKey(const std::string& key, const Wsitem* exclude) const {
    return mFindByDbRef2(key, exclude);
  }
  Wsitem* mFindByDbRefs(int32_t type, int16_t subtype, const std::string& ref7,
                        const std::string& ref5, const Wsitem* exclude) const;
  Wsitem* mFindRelated(int32_t type, int16_t subtype, uint32_t skip_flags) const;
  int mCountByType(int32_t type, int16_t subtype) const;
  int mCountWithAttr(uint16_t mask, uint32_t skip_flags) const;
  int mCountChildren() const;

  // Collections.
  void mCollectWithAttr(WsItemList& list, uint16_t mask, uint32_t skip_flags);
  void mCollectByType(WsItemList& list, int32_t type, int16_t subtype);
  void mCollectDocuments(WsItemList& list);
  void mCollectExperimentMembers(WsItemList& list);
  void mCollectShown(WsItemList& list);

  // Gives up on the laboratory server the check-outs of this item and of
  // every item below it, in one request; nothing is sent when none is
  // checked out. Failures pass on to the caller.
  void mCancelServerCheckouts();

  // Experiments and windows.
  bool mIsTopLevel() const;
  Gvrwin* mFindWindow(bool include_other_windows) const;

  // Text.
  const std::string& mDisplayName() const;
  std::string mDisplayNameWithDescription() const;
  const std::string& mGetItemKey() const { return m_key; }
  const char* mTypeName() const;
  const char* mTypeExtension() const;
  std::string mStatusText() const;
  int mFormatDisplayName(char* buffer, std::size_t size, const char* format) const;
  // The display name built with a kind text of the caller's (blank: none).
  void mRebuildDisplayNameWith(const char* kind_text);

  // Flags.
  uint32_t mGetFlagWord() const { return m_flags; }
  void mSetFlagWord(uint32_t word) { m_flags = word; }
  void mSetFlags(uint32_t mask) { m_flags |= mask; }
  void mClearFlags(uint32_t mask, bool recurse);
  bool mHasFlags(uint32_t mask, bool recurse) const;
  void mCopyFlags(const Wsitem* other, uint32_t mask);
  void mSetFlagsInTree(uint32_t mask, uint16_t kind_mask);

  // Database state and storage.
  void mSetDbState(uint32_t word) { m_dbState = word; }
  uint32_t mGetDbState() const;
  bool mIsDbState(uint32_t word) const { return mGetDbState() == word; }

  // Audit trails of the file documents of the subtree.
  void mCollectAuditTrails(std::vector<AuditTrail*>& trails);
  void mMergedAuditTrail(AuditTrail* out, int filter);
  // Signs the trail of every file of the document (made when missing).
  void mSignDocuments(const char* signer, const char* comment);
  bool mIsSigned(bool skip_flag) const;

  // Claims.
  int mAddClaim(ws_claim_callback callback, void* owner, int kind, const char* name);
  void mReleaseClaim(ws_claim_callback callback, void* owner);
  void mNotifyClaims(int event, bool pass_up);
  void* mFindClaimOwner(ws_claim_callback callback, const void* owner) const;
  int mClaimCount() const;
  void* mClaimOwnerAt(int index) const;
  const WsClaim* mClaimAt(int index) const;
  bool mClaimMatches(int index, ws_claim_callback callback, const void* owner, int kind) const;
  int mCountHolds(bool recurse) const;
  void mExposeWatchingWindows();

 protected:
  // Tells the claimants and deletes the children while the item is still
  // whole; every destructor of a class with data of its own calls it first.
  // Runs once.
  void mBeginDestruction();

  void mApplyCreateFlags(uint32_t create_flags);
  // Name, numbers, origin and storage of a model.
  void mTakeIdentityOf(const Wsitem* model);
  // Every change of the name goes through here, so that the workset's name
  // index follows it.
  void mAssignName(const std::string& name);
  void mFinishConstruction();

  int32_t m_type = 0;
  int16_t m_subtype = 0;
  int32_t m_origType = 0;
  int16_t m_origSubtype = 0;
  int16_t m_channel = 1;
  int16_t m_version = 1;
  int16_t m_exposure = 1;
  mutable std::string m_displayName;
  std::string m_key;
  uint32_t m_flags = 0;
  uint32_t m_dbState = 0;
  uint32_t m_storageKind = 0;

 private:
  void mNotifyWalk(int event);
  void mNotifyRootChanged() const;
  // The name index holds exactly the items the root reaches: an item enters
  // it with its subtree when it joins an indexed parent and leaves it when
  // it leaves the tree.
  void mIndexSubtree();
  void mUnindexSubtree();
  // A version or gel node of the tree that lost a child may be empty now.
  void mNoteGroupMayBeEmpty();
  // The child of parent with this item's name that pred accepts, first in
  // child order; null when none.
  template <class P>
  Wsitem* mFindNamedChild(Wsitem* parent, P&& pred) const;
  // The indexed item of that name that pred accepts, first in the order of
  // a depth-first walk from the root; null when none.
  template <class P>
  static Wsitem* mFirstNamedInTree(const std::string& name, P&& pred);

  // Private, so that no assignment bypasses mAssignName.
  std::string m_name;
  bool m_indexed = false;
  Wsitem* m_parent = nullptr;
  std::vector<std::unique_ptr<Wsitem>> m_children;
  std::vector<WsClaim> m_claims;
  int32_t m_claimSerial = 0;
  // Unique while the item lives; names it in keys outside experiments.
  uint32_t m_identity = 0;
  int m_memberIndex = -1;
  bool m_dying = false;

  friend Wsitem* ws_root_item();
};

// The single root, made on first use; deleted with every remaining item by
// ws_destroy_root at shutdown.
Wsitem* ws_root_item();
void ws_destroy_root();
// Deletes an item that is not in the tree (or detaches it first).
void ws_delete_item(Wsitem* item);

// Removes the version and gel nodes left without children under top (the
// root when null), except those with NO_DELETE.
void ws_remove_empty_groups(Wsitem* top);

// Workset order: by key when both have one (shorter first), else by name.
bool ws_item_key_less(const Wsitem* a, const Wsitem* b);
// The file documents below an item (itself included), without temporary
// ones, in workset order.
std::vector<Wsitem*> item_windows_images(Wsitem* top);
// The names of the set bits, in bit order, joined by "|".
std::string ws_flag_names(uint32_t word);

bool ws_item_in_experiment(const Wsitem* item);
Wsitem* ws_alternate_image(const Wsitem* item);
Gvrwin* ws_item_window(const Wsitem* item);
void ws_close_item(Wsitem* item, bool save_first);

uint32_t ws_default_storage_kind();
bool ws_root_has_changes();
bool ws_clear_all_changes();
bool ws_any_checked_out();

int ws_type_bit(int32_t type);
int ws_selector_bit(int32_t code);
bool ws_is_small_code(uint32_t word);

// The callback with which document windows claim the items of their slots
// (their owners are the windows); null while there are none.
void ws_set_window_claim_callback(ws_claim_callback callback);
ws_claim_callback ws_window_claim_callback();
// The callback of the watch a scan item carries, owned by the Gaussian image
// item of the same gel, so that the gel spots hear when the scan changes;
// null (no watch) until the spot detection registers it.
void ws_set_gel_spots_claim_callback(ws_claim_callback callback);
ws_claim_callback ws_gel_spots_claim_callback();

// The hierarchy of the workset, one line per item from the root down.
std::string ws_hierarchy_text();
void ws_dump_item(std::string& out, const Wsitem* item, int depth);
struct CommandRecord;
int ws_dump_hierarchy(CommandRecord* record);
