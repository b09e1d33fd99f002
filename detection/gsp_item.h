// The workset item of a gel spots document (kind 8): the "Gaussian" image
// of a gel, whose data is one GelSpots kept in a gel spots file. It sits
// beside the scan and gel image items of its gel, watches their overlays,
// is shown in image windows, and is made by opening a file or from a spot
// detection. Also the hooks of kind 8 in the item type table.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "workset/items/image_file_item.h"

class GelSpots;
class PeakAnalysis;
struct CommandContext;

// Gel spots subtypes.
enum : int16_t {
  GSP_SUB_GAUSSIAN = 0,       // ".gsp"
  GSP_SUB_OF_GEL = 1,         // ".gsp", made from a gel image
  GSP_SUB_IN_EXPERIMENT = 2,  // ".mgs"
  GSP_SUB_MASTER = 3,         // ".sgs"
  GSP_SUB_WARPED = 4,         // ".wgsp"
};
constexpr int kGspFileBlocks = 40;
// The audit code of gel spots made by a detection.
constexpr int kGspAuditCreated = 401;

class WsGspFileItem : public WsImageFileItem {
 public:
  // Around an existing object, modelled on its parent item (the gel image
  // item of a detection); the item becomes the object's owner.
  WsGspFileItem(GelSpots* gs, const Wsitem* parent);
  // For a file to open; the object is read later.
  WsGspFileItem(int16_t subtype, const std::string& directory, const std::string& file_name);
  // The new-item factory's: a new untitled document around the object.
  WsGspFileItem(GelSpots* gs, int16_t subtype, const std::string& name, int channel, int version, int exposure);
  ~WsGspFileItem() override;

  uint64_t mGetImageId() const override;
  void mSetImageId(uint64_t id) override;
  std::string mGetDescription() const override;
  bool mHasDescription() const override;
  void mSetDescription(const std::string& text) override;
  GelSpots* mGetGelSpots() const override { return m_spots; }
  void mSetGelSpots(GelSpots* gs) override;
  void mLoadData() override;
  void mShowInWindow(Gvrwin* window, int mode, int claim_kind) override;
  uint64_t mGetUniqueId(bool force, bool mark_changed) override;
  Wsitem* mClone(int mode, int version) override;
  void mRunTypeHooks() override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  bool mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark) override;
  void mOpenForWriting(const char* header_text, int record_count, int mode) override;
  void mAfterSave() override;

  void mClaimPixels(int) override {}
  void mReleasePixels(int) override {}
  bool mPixelsPresent() override { return false; }
  void mLockQuantities() override {}
  void mUnlockQuantities() override {}
  void mFreeImageData() override;
  bool mDataFormatChanged() override { return false; }
  void* mImageData() override;
  bool mCarriesPixels() override { return false; }
  WsRecordHookList mSubDocumentTable() override;
  // The older SF-1.0 form of the file.
  void mImportForeign(int mode) override;
  void mAfterReadHeader() override;
  void mDropPixels() override {}
  void mReadHeader() override;
  void mWriteHeader() override;
  void mWritePixels() override {}
  const char* mFileHeaderText() const override;
  int mFileRecordCount() const override { return kGspFileBlocks; }

  // Reader options (bit 2: no gel record, bit 4: header only).
  void mSetReadOptions(uint16_t options) { m_readOptions = options; }
  uint16_t mReadOptions() const { return m_readOptions; }
  // Replaces this item's object by a copy of the other item's.
  void mCopyDataFrom(const WsGspFileItem* other);
  // The copy steps of a clone for an existing item.
  void mApplyCloneMode(int mode, const WsGspFileItem* other);
  // What a detection does last: cancel duplicates, replace spots by the
  // gel image's overlays, compact, load.
  void mFinishDetection(Wsitem* gel_image_item, CommandContext* context);
  // The spots of a peak analysis, those well inside the frame, each with
  // its Gaussian quantity.
  void mFillFromPeakAnalysis(PeakAnalysis& analysis);

  // The gel image and scan items this item's watches are on (null when
  // none), and forgetting one that goes away.
  Wsitem* mWatchedGelImage() const { return m_watchedGelImage; }
  Wsitem* mWatchedScan() const { return m_watchedScan; }
  void mForgetWatched(const Wsitem* item);

  // The gel's image that a window draws under the spots (gsp_display.h):
  // one this item opened itself from a file beside its own, kept for as
  // long as the item lives, and whether the user was told it is missing.
  Wsitem* mOwnBackdrop() const { return m_ownBackdrop.get(); }
  void mKeepBackdrop(std::unique_ptr<Wsitem> item);
  bool mBackdropSearched() const { return m_backdropSearched; }
  void mSetBackdropSearched() { m_backdropSearched = true; }
  bool mBackdropNoticeShown() const { return m_backdropNotice; }
  void mSetBackdropNoticeShown() { m_backdropNotice = true; }

 private:
  // The clones: numbered by version where the subtype has versions.
  WsGspFileItem(const WsGspFileItem* other, int version);
  explicit WsGspFileItem(const WsGspFileItem* other);
  GelSpots* mNeedSpots() const;

  GelSpots* m_spots = nullptr;
  uint16_t m_readOptions = 0;
  Wsitem* m_watchedGelImage = nullptr;
  Wsitem* m_watchedScan = nullptr;
  std::unique_ptr<Wsitem> m_ownBackdrop;
  bool m_backdropSearched = false;
  bool m_backdropNotice = false;
};

// Hooks of the item type table.
Wsitem* gsp_item_new(int16_t subtype, const char* name, int16_t channel, int16_t version, int16_t exposure);
Wsitem* gsp_item_open(int16_t subtype, const char* directory, const char* file_name);
Wsitem* gsp_item_open_with(int16_t subtype, const char* directory, const char* file_name, uint16_t options);
DetectResult gsp_item_identify(const char* directory, const char* file_name);
bool gsp_open_master_experiment(WsFileItem* item, int16_t subtype, const char* directory, const char* file_name);
void gsp_install_item_hooks();

// Adds a document kind stored inside gel spots files (the first entry for a
// kind stays); the overlays register theirs.
void gsp_register_subdocument(int32_t kind, int16_t subtype, int32_t block_a, int32_t block_b, bool create,
                              void (*create_fn)(WsFileItem*, int16_t),
                              void (*load_fn)(WsFileItem*, int16_t, SFB_Handle*, int32_t, int32_t));
void gsp_reset_subdocuments();

// The gel spots item of a detection on a gel image item: placed beside it,
// its header and gel record taken from the gel image; null without one.
WsGspFileItem* gsp_item_from_detection(Wsitem* gel_image_item);
void gsp_unwatch_gel_image(Wsitem* item);
void gsp_unwatch_scan(Wsitem* item);
// The gel spots item that owns a watch, when it still lives (the claims
// keep their owners as plain pointers).
WsGspFileItem* gsp_live_item(void* owner);
