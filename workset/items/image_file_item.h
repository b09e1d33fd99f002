// Image file items: the base of the scans, filtered gel images and Gaussian
// spot images that the workset keeps as stable files. It owns the fixed
// sequences every image document goes through (reading its file, writing
// it) and leaves the kind's own steps (header records, pixel block,
// quantity table, import of foreign formats) to the operations each kind
// supplies.
#pragma once
#include "foundation/exceptions.h"
#include "workset/items/file_item.h"

class WsImageFileItem : public WsFileItem {
 public:
  WsImageFileItem(int32_t type, int16_t subtype, const Wsitem* model, uint32_t create_flags);
  WsImageFileItem(int32_t type, int16_t subtype, const std::string& name, int channel, int version,
                  int exposure, uint32_t create_flags);
  WsImageFileItem(int32_t type, int16_t subtype, const std::string& directory,
                  const std::string& file_name, uint32_t create_flags);
  WsImageFileItem(const WsImageFileItem* other, uint32_t create_flags);
  WsImageFileItem(const WsImageFileItem* other, int version, uint32_t create_flags);
  ~WsImageFileItem() override;

  int mGetAuditCategoryA() const override { return m_categoryA; }
  void mSetAuditCategoryA(int category) override { m_categoryA = category; }
  int mGetAuditCategoryB() const override { return m_categoryB; }
  void mSetAuditCategoryB(int category) override { m_categoryB = category; }
  void mClearData() override;
  void mOpenFromStorage() override;
  void mSave() override;
  // The write sequence.
  void mSaveToFile() override;
  // The write sequence itself; mSaveToFile gives its stable-file errors
  // their workset codes.
  void mWriteFile();
  // The records of the open file: data items, audit trail, header and, when
  // asked and due, the pixels.
  void mWriteRecords(bool with_pixels);
  void mSaveAsNewVersion(bool audit) override;
  std::string mSaveTiffCopy(bool ask) override;
  std::string mGetChecksumText() override;
  void mWriteBackup() override;
  void mBackupOriginal() override;
  void mRetireOriginal() override;
  std::string mGetBackupDirectory() const override;
  bool mHasNameChanged() override;
  void mSaveToDatabase() override;
  void mRemoveServerImage() override;
  Wsitem* mReloadFromFile() override;

  // What each kind supplies.
  // A non-zero mode asks for a private writable copy of the pixels.
  virtual void mClaimPixels(int mode) = 0;
  virtual void mReleasePixels(int mode) = 0;
  virtual bool mPixelsPresent() = 0;
  virtual void mLockQuantities() = 0;
  virtual void mUnlockQuantities() = 0;
  virtual void mFreeImageData() = 0;
  virtual bool mDataFormatChanged() = 0;
  // The kind's image data object, made empty when missing.
  virtual void* mImageData() = 0;
  virtual bool mCarriesPixels() = 0;
  // The size of the pixel block the kind's file holds (0 without one):
  // what a file cannot hold is refused before anything is written.
  virtual uint64_t mPixelBlockBytes() const { return 0; }
  virtual WsRecordHookList mSubDocumentTable() = 0;
  // The read sequence (mOpenFile runs it; files not of the kind are
  // imported instead).
  virtual void mOpenFile(int mode);
  virtual void mReadFile(int mode);
  virtual void mImportForeign(int mode);
  virtual void mAfterReadHeader() = 0;
  virtual void mDropPixels() = 0;
  virtual void mWriteJpegRendering(const std::string& path, int quality);
  virtual void mWriteTiffRendering(const std::string& path, int bit_depth, int dpi);
  virtual void mReadHeader() = 0;
  virtual void mWriteHeader() = 0;
  virtual void mWritePixels() = 0;
  virtual bool mVerifyChecksums();
  virtual void mSealFile();

  // The display state kept with the image follows the window slot that
  // shows it; true when the state changed (the item is then marked with a
  // light change).
  bool mTakeWindowState(ImgState* state, Gvrwin* window);

  void mBeginBusy();
  void mEndBusy();
  void mWriteAuditTrail();
  // The data items below that the sub-document table names write
  // themselves into the open file.
  void mWriteDataChildren(const WsRecordHookList& table);
  // Once the file is committed: the data items the table names are saved.
  void mSettleDataChildren(const WsRecordHookList& table);

  // What every image item does to its children after its own part.
  void mResetChildStatistics();
  void mLoadChildren();
  void mImageChangedChildren();
  void mReadChildrenIntoMemory();
  void mTellChildrenIdChanged(uint64_t old_id, uint64_t new_id);

  // The header message of the kind's stable file and its first block count,
  // with which the write opens the file (none here: a kind without one
  // cannot be written).
  virtual const char* mFileHeaderText() const { return nullptr; }
  virtual int mFileRecordCount() const { return kSfbMinBlocks; }

 private:
  int m_categoryA = WS_AUDIT_CATEGORY_A;
  int m_categoryB = WS_AUDIT_CATEGORY_B;
};

// The workset code of a stable-file error code.
int ws_code_of_stable_file_error(int code);
// A failure of an item's stable file as the workset reports it: the
// failure's text (the system's reason where it came from the system), then
// "File: " and the path, with the workset code of its stable-file code.
CTLWorksetException ws_stable_file_failure(const CTLSFileException& e, const std::string& path);
// Throws CTLWorksetException, with the size and the path, when a pixel
// block of that many bytes is more than a stable file can hold.
void ws_refuse_oversized_pixels(uint64_t bytes, const std::string& path);
