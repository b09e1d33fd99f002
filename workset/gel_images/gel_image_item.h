// The workset item of a gel image file (kind 7, "Filtered"): it owns one
// GelImage and puts it into the item tree, the claims and the read and
// write sequences of image files; the hooks through which the item type
// table makes gel image items; and the gel image made from a scan.
#pragma once
#include <cstdint>
#include <string>

#include "workset/items/image_file_item.h"

class GelImage;
class ScanImage;

// Gel image subtypes.
enum : int16_t { GIM_SUB_FILTERED = 0, GIM_SUB_OF_SCAN = 1, GIM_SUB_IN_EXPERIMENT = 2 };
constexpr int kGimFileRecords = 40;

class WsGimFileItem : public WsImageFileItem {
 public:
  // A new, unsaved and untitled document modelled on another item.
  WsGimFileItem(GelImage* image, const Wsitem* model);
  // A file-backed item; the gel image is read later.
  WsGimFileItem(int16_t subtype, const std::string& directory, const std::string& file_name,
                uint32_t create_flags);
  WsGimFileItem(GelImage* image, int16_t subtype, const std::string& name, int channel,
                int version, int exposure, uint32_t create_flags);
  ~WsGimFileItem() override;

  uint64_t mGetImageId() const override;
  void mSetImageId(uint64_t id) override;
  std::string mGetDescription() const override;
  bool mHasDescription() const override;
  void mSetDescription(const std::string& text) override;
  GelImage* mGetGelImage() const override { return m_image; }
  void mSetGelImage(GelImage* image) override;
  void mResetStatistics() override;
  void mLoadData() override;
  uint64_t mGetUniqueId(bool force, bool mark_changed) override;
  Wsitem* mClone(int mode, int version) override;
  void mRunTypeHooks() override;
  void mImageChanged() override;
  void mReadIntoMemory() override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  bool mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark) override;
  void mOpenForWriting(const char* header_text, int record_count, int mode) override;
  void mAfterWrite() override;

  void mClaimPixels(int mode) override;
  void mReleasePixels(int mode) override;
  bool mPixelsPresent() override;
  void mLockQuantities() override {}
  void mUnlockQuantities() override {}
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
  const char* mFileHeaderText() const override;
  int mFileRecordCount() const override { return kGimFileRecords; }

 private:
  WsGimFileItem(const WsGimFileItem* other, int version);
  GelImage* mNeedImage() const;
  void mCopyPixelsFrom(const WsGimFileItem* other);

  GelImage* m_image = nullptr;
};

// Hooks of the item type table.
Wsitem* gim_new_item(int16_t subtype, const char* name, int16_t channel, int16_t version,
                     int16_t exposure);
Wsitem* gim_open_item(int16_t subtype, const char* directory, const char* file_name);
DetectResult gim_identify_file(const char* directory, const char* file_name);
// Sets them in the table's row of gel images.
void gim_install_item_hooks();

// Adds a document kind stored inside gel image files (the first entry for
// a kind stays).
void gim_register_subdocument(int32_t kind, int16_t subtype, int32_t block_a, int32_t block_b,
                              bool create, void (*create_fn)(WsFileItem*, int16_t),
                              void (*load_fn)(WsFileItem*, int16_t, SFB_Handle*, int32_t, int32_t));
void gim_reset_subdocuments();

// The filtered image of a scan item: a new gel image item beside it with the
// header made from the scan, no pixels and no file yet; null when the item
// has no scan.
WsGimFileItem* gim_create_from_scan(Wsitem* scan_item);
// Maps every scan pixel through the scan's claimed quantity table into the
// gel image's claimed pixels and sets the values that follow from the
// table (background, saturation, merge range, densities).
void gim_transfer_scan_pixels(GelImage* image, ScanImage* scan, const uint16_t* table, int length);
// The gel image of a scan through its quantity table, without questions: a
// new gel image item with its pixels (released as changed), or null with
// the reason in `report`. An existing gel image of the scan is replaced.
WsGimFileItem* gim_make_item_from_scan(Wsitem* scan_item, std::string* report);
// The same through the calibration curve of the calibration strip scan
// beside the scan (its data claimed from the calibration services), without
// questions; null with the reason in `report`.
WsGimFileItem* gim_make_calibrated_item(Wsitem* scan_item, Wsitem* strip, std::string* report);
// The four commands that make a gel image from a scan (5500 to 5503).
void gim_install_commands();
