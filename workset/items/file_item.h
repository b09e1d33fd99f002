// File items: the workset items of documents that have a file. On top of
// the item they keep where the file lives and where it came from, a
// description, the laboratory-database references, the open stable file
// through which the document's records are read and written (use-counted),
// its audit trail and the numbering of the windows that show it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file.h"
#include "workset/items/item_progress.h"
#include "workset/services/audit_services.h"
#include "workset/items/wsitem.h"

class WsFileItem;

// One entry of a kind's list of the data items it keeps in its own file.
struct WsRecordHook {
  int32_t type;
  int16_t subtype;
  bool create;  // the data item is always wanted, made empty when absent
  int32_t record_a;
  int32_t record_b;
  void (*create_fn)(WsFileItem* item, int16_t subtype);
  void (*load_fn)(WsFileItem* item, int16_t subtype, SFB_Handle* file, int32_t record_a,
                  int32_t record_b);
};

struct WsRecordHookList {
  const WsRecordHook* entries = nullptr;
  int count = 0;
};

class WsFileItem : public Wsitem {
 public:
  WsFileItem();
  WsFileItem(int32_t type, int16_t subtype, const std::string& name, int channel, int version,
             int exposure, uint32_t create_flags);
  WsFileItem(int32_t type, int16_t subtype, const Wsitem* model, uint32_t create_flags);
  // An item for an existing file: name and numbers come from the file name.
  WsFileItem(int32_t type, int16_t subtype, const std::string& directory,
             const std::string& file_name, uint32_t create_flags);
  // A copy.
  WsFileItem(const WsFileItem* other, uint32_t create_flags);
  // The clone of mClone.
  WsFileItem(const WsFileItem* other, int version, uint32_t create_flags);
  ~WsFileItem() override;

  // Identity.
  void mSetType(int32_t type) override;
  void mSetSubtype(int16_t subtype) override;
  void mSetName(const std::string& name) override;
  void mSetChannel(int channel) override;
  void mSetVersion(int version, bool make_unique, bool propagate) override;
  void mSetExposure(int exposure) override;
  std::string mGetNumbersText() const override;
  void mCopyIdentity(const Wsitem* other) override;
  void mPassIdentityDown() override;
  void mCloneChildrenOf(const Wsitem* other) override;
  void mCopyDatabaseIdentity(const Wsitem* other, bool all) override;
  bool mShowsChannel() const override;
  bool mShowsVersion() const override;
  bool mShowsExposure() const override;
  bool mForceChannelCompare() const override;
  bool mForceVersionCompare() const override;
  bool mForceExposureCompare() const override;
  bool mVersionInFileName(bool force) const override;
  bool mExposureInFileName(bool force) const override;
  void mBuildFileName(bool force) override;
  void mParseFileName() override;

  std::string mGetDescription() const override;
  bool mHasDescription() const override;
  void mSetDescription(const std::string& text) override;
  void mSetDescriptionFrom(const Wsitem* other) override;

  // Paths.
  std::string mGetDirectory() const override { return m_directory; }
  void mSetDirectory(const std::string& directory) override { m_directory = directory; }
  std::string mGetFileName() const override { return m_fileName; }
  void mSetFileName(const std::string& name) override;
  std::string mGetFullPath() const override;
  void mCopyFullPath(char* buffer, std::size_t size) const override;
  std::string mGetOriginalDirectory() const override { return m_origDirectory; }
  void mSetOriginalDirectory(const std::string& directory) override { m_origDirectory = directory; }
  std::string mGetOriginalFileName() const override { return m_origFileName; }
  void mSetOriginalFileName(const std::string& name) override;
  void mCopySourcePath(char* buffer) const override;
  std::string mGetSourcePath() const override;
  void mSetDirectoryTree(const std::string& directory) override;
  bool mIsExperimentPart() const override;
  void mDeleteFile() override;

  // Views.
  int mCountViews() override;
  int mAddView() override;
  int mDropView(int number) override;
  int mSharedViewNumber(int number) const override;
  bool mHasSeveralViews() const override;

  // Windows.
  // Windows (item_windows.cpp).
  void mShowInWindow(Gvrwin* window, int mode, int claim_kind) override;
  Gvrwin* mOpenWindow() override;
  void mAssignToWindow(Gvrwin* window, int claim_kind) override;
  void mRedisplay() override;
  void mInstallContextMenus(Gvrwin* window) override;
  bool mReportVersionChange();
  void mInstallChildContextMenus(Gvrwin* window);

  // State.
  Wsitem* mClone(int mode, int version) override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  bool mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark) override;
  void mMarkUntitled() override;
  bool mIsUntitledTree() const override;
  bool mIsDatabaseItem() const override;
  // The local mirror copy of a laboratory-database document: the item's own
  // file name, in a folder named after the server's database, user and
  // experiment below the mirror directory (database_save.cpp).
  void mMarkMirror() override;
  bool mMayOverwrite(const char* path) override;
  bool mCannotBeModified() const;
  void mApplyRegulatedMode() override;
  bool mIsRegulatedFile() const override;
  Wsitem* mReload() override;
  void mSave() override;
  void mSaveAsNewVersion(bool audit) override;
  void mReadIntoMemory() override;
  void mAfterSave() override;

  // The audit trail.
  void mAuditText(const char* text) override;
  void mAuditTextDetails(const char* text, const WsAuditDetails& details) override;
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override;
  void mAuditEntry(const char* description, int filter, const WsAuditDetails& details) override;
  AuditTrail* mGetAuditTrail() const override { return m_audit.get(); }
  void mLoadAuditTrail() override;
  void mFreeAuditTrail() override;
  // Gives the item a trail (it takes ownership); null drops it.
  void mSetAuditTrail(AuditTrail* trail);

  // Laboratory-database references.
  std::string mGetDbRef1() const override { return m_dbRef1; }
  void mSetDbRef1(const std::string& text) override { m_dbRef1 = text; }
  std::string mGetDbRef2() const override { return m_dbRef2; }
  void mSetDbRef2(const std::string& text) override { m_dbRef2 = text; }
  std::string mGetDbRef3() const override { return m_dbRef3; }
  void mSetDbRef3(const std::string& text) override { m_dbRef3 = text; }
  std::string mGetDbRefPair() const override { return m_dbRef4a; }
  void mGetDbRefPairBoth(std::string* first, std::string* second) const override;
  void mSetDbRefPair(const std::string& first, const std::string& second) override;
  std::string mGetDbRef5() const override { return m_dbRef5; }
  void mSetDbRef5(const std::string& text) override { m_dbRef5 = text; }
  std::string mGetDbRef6() const override { return m_dbRef6; }
  void mSetDbRef6(const std::string& text) override { m_dbRef6 = text; }
  std::string mGetDbRef7() const override { return m_dbRef7; }
  void mSetDbRef7(const std::string& text) override { m_dbRef7 = text; }
  // The references by what they hold for the laboratory server: the
  // experiment and the document the item's file is, the picture document an
  // image was made from, and the gel, image and sample it belongs to.
  std::string mGetServerExperimentKey() const { return mGetDbRef1(); }
  void mSetServerExperimentKey(const std::string& key) { mSetDbRef1(key); }
  std::string mGetServerDocumentKey() const { return mGetDbRef2(); }
  void mSetServerDocumentKey(const std::string& key) { mSetDbRef2(key); }
  std::string mGetServerSourceKey() const { return mGetDbRef3(); }
  void mSetServerSourceKey(const std::string& key) { mSetDbRef3(key); }
  std::string mGetServerGelKey() const { return mGetDbRef5(); }
  void mSetServerGelKey(const std::string& key) { mSetDbRef5(key); }
  std::string mGetServerImageKey() const { return mGetDbRef6(); }
  void mSetServerImageKey(const std::string& key) { mSetDbRef6(key); }
  std::string mGetServerSampleKey() const { return mGetDbRef7(); }
  void mSetServerSampleKey(const std::string& key) { mSetDbRef7(key); }

  // The open stable file.
  void mOpenForWriting(const char* header_text, int record_count, int mode) override;
  void mOpenForReading(int mode) override;
  void mSetFileStatus(int bits) override;
  void mReleaseFileHandle() override;
  void mReleaseWriteHandle() override;
  SFB_Handle* mFileHandle() override;
  void mReportFileError(const CTLException& error) override;
  void mReportFileErrorCode(int code) override;
  int mFileUses() const { return m_fileUses; }

  // Operations that file items add, in their order.
  virtual void mAttachStableFile(const std::string& path);
  virtual void mCheckTarget();
  virtual void mConfirmOverwrite();
  virtual void mConfirmDatabaseOverwrite();
  virtual bool mCheckDatabaseName();
  virtual void mReservedHook210();
  virtual void mRunHookList(const WsRecordHookList& list);
  virtual std::string mGetDbDisplayRef() const;
  virtual void mReservedHook213();
  virtual void mReleaseMirror();
  virtual void mReadRegisteredRecords(const WsRecordHookList& list);
  virtual void mDispatchByKey(const WsRecordHookList& list, int32_t key);
  virtual Wsitem* mReloadFromFile();
  virtual Wsitem* mReopenFile();
  virtual bool mAskFileName(const char* title);
  virtual bool mAskDatabaseName(const char* title);
  virtual void mSaveAsFile(const char* title);
  virtual void mSaveAsDatabase(const char* title);
  virtual void mReservedHook223();

  // The item of the workset with this item's kind and name, anywhere.
  Wsitem* mFindSameNameItem() const;
  Wsitem* mFindSameItemWithNumbers() const;
  Wsitem* mFindSameNameOfKind(int32_t type, int16_t subtype) const;

  // Progress of the item's own long operations (item_progress.cpp); the
  // owner sets the step total before stepping.
  int mBeginProgress(const char* title, double delay);
  void mProgressStep(int i);
  void mProgressText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void mProgressSubtext(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void mEndProgress();
  // Takes the batch's indicator, giving up one of the item's own.
  void mSetProgress();
  void mSetProgressTotal(int total) { m_progress.total = total; }
  const WsItemProgress& mProgress() const { return m_progress; }

  // Saving under a name, and the checks before (file_saving.cpp).
  void mSaveAs(const char* title) override;
  void mChooseTarget(const char* title) override;
  void mCheckPermissions() override;
  // Read permission of the file (the source path when asked) and of the
  // files of the file items below.
  void mCheckReadPermissions(bool use_source);
  void mCheckFolderPermissions(bool name_changed) override;

  bool mChannelMark() const { return m_channelMark; }
  bool mVersionMark() const { return m_versionMark; }
  bool mExposureMark() const { return m_exposureMark; }

 protected:
  void mInitFileFields();
  void mTakeNewDocumentPlace();
  // Drops a handle without committing it: a file that existed stays as it
  // was, a file this item made is removed.
  void mAbandonHandle();
  // A mirror of a laboratory-database document that goes away gives its
  // check-out back first (once).
  void mSettleMirror();
  bool m_waitCursor = false;

 private:
  void mParseOlderName(const std::string& file_name);

  std::string m_directory;
  std::string m_fileName;
  std::string m_origDirectory;
  std::string m_origFileName;
  std::string m_description;
  bool m_channelMark = false;
  bool m_versionMark = false;
  bool m_exposureMark = false;
  std::vector<uint8_t> m_views;
  int m_viewsInUse = 0;
  std::unique_ptr<SFB_Handle> m_file;
  int m_fileUses = 0;
  bool m_fileWritable = false;
  // The open file was made by this item where no file was before.
  bool m_fileCreated = false;
  std::unique_ptr<AuditTrail, AuditTrailDeleter> m_audit;
  std::string m_dbRef1, m_dbRef2, m_dbRef3;
  std::string m_dbRef4a, m_dbRef4b;
  std::string m_dbRef5, m_dbRef6, m_dbRef7;
  bool m_mirrorReleased = false;
  WsItemProgress m_progress;

  friend class WsFileItemCheckpoint;
};

// Whether file names always carry the version (exposure) qualifier of kinds
// that number by version (exposure); start-up switches both on.
void ws_set_file_name_settings(bool version_always, bool exposure_always);

// The kind and subtype a file name's extension names (a generic file when
// none does).
WsTypePair ws_type_from_file_name(const std::string& name);
bool ws_is_experiment_name(const std::string& name);
