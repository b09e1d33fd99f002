// The workset item of a scan: it owns one ScanImage and puts it into the
// item tree, the claims, the read and write sequences of image files and the
// windows; and the hooks through which the item type table makes scan items
// from scan files and from TIFF files.
#pragma once
#include <cstdint>
#include <string>

#include "workset/items/image_file_item.h"

class ScanImage;
class Gvrwin;
class ImageAccess;
struct HandlerEntry;
struct ImgState;
struct PanelEvent;

// The scan subtypes the workset tells apart.
enum : int16_t {
  SCN_SUB_SCAN = 0,
  SCN_SUB_RAW_1D = 1,
  SCN_SUB_RAW_2D = 2,
  SCN_SUB_CALSTRIP = 4,
  SCN_SUB_BACKUP = 7,
};

// The header message of a scan file, followed by its identifier.
constexpr const char* kScanFileHeader = "Tovalin Scan File - ID";
constexpr int kScanFileRecords = 40;

class WsScnFileItem : public WsImageFileItem {
 public:
  // A scan item of another item's subtype and identity, with the scan.
  WsScnFileItem(ScanImage* scan, const Wsitem* item);
  // A file-backed item; the file is read later.
  WsScnFileItem(int16_t subtype, const std::string& directory, const std::string& file_name);
  // A new item with the scan.
  WsScnFileItem(ScanImage* scan, int16_t subtype, const std::string& name, int channel, int version,
                int exposure);
  ~WsScnFileItem() override;

  // A new scan item made from a TIFF or MD TIFF image file, not in the
  // tree; the reader's failures pass on as workset exceptions.
  static WsScnFileItem* sImportImage(const std::string& directory, const std::string& file_name);

  uint64_t mGetImageId() const override;
  void mSetImageId(uint64_t id) override;
  std::string mGetDescription() const override;
  bool mHasDescription() const override;
  void mSetDescription(const std::string& text) override;
  CalstripData* mGetCalstripData() const override;
  Description1D* mGet1DDescription() const override;
  ScanImage* mGetScanImage() const override { return m_scan; }
  void mSetScanImage(ScanImage* scan) override;
  void mResetStatistics() override;
  void mLoadData() override;
  uint64_t mGetUniqueId(bool renew, bool mark) override;
  Wsitem* mClone(int mode, int subtype) override;
  void mRunTypeHooks() override;
  void mImageChanged() override;
  void mReadIntoMemory() override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  void mOpenForWriting(const char* header_text, int record_count, int mode) override;
  // Windows (scan_item_window.cpp).
  void mAssignToWindow(Gvrwin* window, int claim_kind) override;
  bool mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark) override;
  void mAfterWrite() override;

  void mClaimPixels(int mode) override;
  void mReleasePixels(int mode) override;
  bool mPixelsPresent() override;
  void mLockQuantities() override;
  void mUnlockQuantities() override;
  void mFreeImageData() override;
  bool mDataFormatChanged() override;
  void* mImageData() override;
  bool mCarriesPixels() override { return true; }
  uint64_t mPixelBlockBytes() const override;
  WsRecordHookList mSubDocumentTable() override;
  void mImportForeign(int mode) override;
  void mAfterReadHeader() override;
  void mDropPixels() override;
  void mReadHeader() override;
  void mWriteHeader() override;
  void mWritePixels() override;
  const char* mFileHeaderText() const override { return kScanFileHeader; }
  int mFileRecordCount() const override { return kScanFileRecords; }

  // The subtype changed to another (the backup subtype is refused); a backup
  // file on disk takes the new subtype's extension.
  void mConvertFormatTo(int16_t subtype);
  // Replaces a subtype this program does not show by the one it does;
  // false when another open item already has the name the change would give.
  bool mCheckSubtype();
  // The watch that tells the gel spots of the Gaussian image of the same gel
  // about this scan, placed once when both are open.
  void mWatchForGelSpots();

  bool mHoldsPixels() const;
  bool mCanSaveToFreeMemory() const;
  void mCopyPixelsFrom(WsScnFileItem* other);
  // New pixels for the scan; when memory is short the user may save `item`
  // (whose pixels could then be paged out) and try again.
  void mAllocPixels(WsScnFileItem* item, Gvrwin* placement);
  void mResize(const CImageSize& counts, float width_mm, float height_mm, WsScnFileItem* item,
               Gvrwin* placement);
  void mResizeCounts(const CImageSize& counts, WsScnFileItem* item, Gvrwin* placement);
  WsScnFileItem* mCloneWithCounts(const CImageSize& counts);
  void mCloneScan(int mode, const WsScnFileItem* other);

 private:
  // A copy of another scan item's identity and file fields, without a scan.
  WsScnFileItem(const WsScnFileItem* other, int16_t subtype);
  ScanImage* mNeedScan() const;

  ScanImage* m_scan = nullptr;
};

// Hooks of the item type table.
Wsitem* scn_new_item(int16_t subtype, const char* name, int16_t channel, int16_t version,
                     int16_t exposure);
Wsitem* scn_open_item(int16_t subtype, const char* directory, const char* file_name);
DetectResult scn_identify(const char* directory, const char* file_name);
DetectResult scn_tiff_identify(const char* directory, const char* file_name);
Wsitem* scn_open_tiff(int16_t subtype, const char* directory, const char* file_name);
// Sets them in the table's rows of scans, TIFF, ".gel" and ".mel" files.
void scn_install_item_hooks();

Wsitem* scn_open_path(const char* path);
// A display state reset to the automatic range of the image: its low and
// high clip values of the whole image's histogram; false (the state only
// reset) when the image cannot be counted or no image processing is there.
bool scn_auto_display_range(ImageAccess& access, ImgState* state);
// The post-draw handler of windows that show scans: when the window removes
// its handlers, the mapped view of the scan it shows ends unless something
// claims its pixels.
int scn_window_post_draw(PanelEvent* e, HandlerEntry* entry);
// Adds a document kind stored inside scan files (the first entry for a
// child type stays).
void scn_register_subdocument(int32_t child_type, int16_t child_subtype, int32_t record_a,
                              int32_t record_b, bool create,
                              void (*load_fn)(WsFileItem*, int16_t, SFB_Handle*, int32_t, int32_t),
                              void (*create_fn)(WsFileItem*, int16_t));
void scn_reset_subdocuments();
