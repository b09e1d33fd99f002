// One gel of an experiment: the master (member number 0) or a member gel
// (1 to the member count). A member ties together the workset items of the
// gel (scan, filtered gel image, gel spots, or in a higher-level experiment
// a child experiment), the data those items hold, the paths and ids with
// which the experiment file finds the gel again, and the gel's own settings
// in the experiment (replicate group, matching method, normalisation).
//
// The member owns its normalisation curve, checkpoints and texts; the items
// and their data belong to the workset.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiment/member_curve.h"

class GelImage;
class GelSpots;
class MatchSet;
class ScanImage;
class WsFileItemCheckpoint;
class WsGimFileItem;
class WsGspFileItem;
class WsScnFileItem;
class Wsitem;
class WsItemList;

// The marker bytes in front of a stored scan, gel image or gel spots path.
constexpr char kMemberPathMarker = 0x13;     // the path follows as it is
constexpr char kMemberOldPathMarker = 0x07;  // an old "VOLUME:DIR:name" path
// The acquisition code of scans whose size must not be edited.
constexpr int32_t kMemberFixedSizeAcquisition = 1;
// The source text of a scan header that has none.
inline constexpr const char* kMemberNoSourceText = "N/A";
// The spots name of a member without gel spots.
inline constexpr const char* kMemberUnknownName = "Unknown";
// Set-word bits that mark Mr and pI standard spots.
constexpr uint32_t kMemberMrStandardBit = 0x20000;
constexpr uint32_t kMemberPiStandardBit = 0x40000;

// Matching methods of a member.
enum : int32_t {
  MEMBER_NOT_MATCHED = 0,
  MEMBER_MATCHED_CLASSIC = 1,
  MEMBER_MATCHED_POINT_PATTERN = 2,
};

// The member's stored fields (the experiment file's member record).
struct MatchSetMemberFields {
  int16_t m_midx = 0;
  std::string m_name;
  int32_t m_spotCount = 0;
  // > 0 a group, 0 the group stored with the gel spots, < 0 none.
  int16_t m_replGroup = 0;
  int32_t m_matchingMethod = MEMBER_NOT_MATCHED;
  float m_normDenom = 1.0f;
  std::unique_ptr<NormalizationCurve> m_normCurve;
  // Marked paths (see mSetScanPath); the child path is stored as it is.
  std::string m_SCNpathname;
  std::string m_GIMpathname;
  std::string m_GSPpathname;
  std::string m_childMsetPathname;
  uint64_t m_scnId = 0;
  uint64_t m_gimId = 0;
  uint64_t m_gspId = 0;
  uint64_t m_childMsetId = 0;
  uint32_t m_warpTimeMtl = 0;
  uint32_t m_warpTimeGsp = 0;
};

class MatchSetMember : public MatchSetMemberFields {
 public:
  explicit MatchSetMember(MatchSet* owner);
  MatchSetMember(MatchSet* owner, int number);
  // A copy for another (or the same) experiment: items and data are shared,
  // checkpoints are not taken over, the curve is copied.
  MatchSetMember(MatchSet* owner, const MatchSetMember& other);
  MatchSetMember(const MatchSetMember&) = delete;
  MatchSetMember& operator=(const MatchSetMember&) = delete;
  virtual ~MatchSetMember();

  // ---- item links ----
  void mSetScanItem(WsScnFileItem* item);
  void mSetGimItem(WsGimFileItem* item);
  void mSetGspItem(WsGspFileItem* item);
  void mSetChildItem(Wsitem* item);
  void mSetItemsDirectory(const std::string& path);

  // ---- queries ----
  bool mHasItems() const;
  bool mHoldsItem(const Wsitem* item) const;
  Wsitem* mGetPrimaryItem() const;
  void mCollectItems(WsItemList& list) const;
  bool mHasDataId(uint64_t id) const;
  bool mIsSizeEditable(bool fromRecord) const;
  bool mHasDsnSpots() const;
  bool mHasSpotsInSets() const;
  int mGetReplGroup() const;
  bool mHasReplGroup() const { return mGetReplGroup() > 0; }
  void mSetReplGroup(int16_t id) { m_replGroup = id; }

  // ---- names ----
  std::string mGetName() const { return m_name; }
  std::string mGetImageName() const;
  std::string mGetSpotsName() const;
  void mSetNameFromItem(const Wsitem* item);
  bool mScanNameMatches(const char* path) const;
  void mSetScanInfo(const ScanImage* scan);

  // ---- persistent references ----
  std::string mGetScanPath();
  std::string mGetGimPath();
  std::string mGetGspPath();
  void mSetScanPath(const std::string& path);
  void mSetGimPath(const std::string& path);
  void mSetGspPath(const std::string& path);
  void mSetScanRef(const std::string& path, uint64_t id);
  void mSetGimRef(const std::string& path, uint64_t id);
  void mSetGspRef(const std::string& path, uint64_t id);
  void mSetChildPath(const std::string& path, uint64_t id);
  void mReadGspIdFromFile(const std::string& path);
  void mRefreshScanRef(Wsitem* item);
  void mRefreshGimRef(Wsitem* item);
  void mRefreshGspRef(Wsitem* item);
  void mRefreshChildRef(Wsitem* item);
  void mRefreshRefs();
  std::string mGetDbDocumentName();
  std::string mGetDbDocumentText();

  // ---- checkpoints (save under a new name) ----
  void mTakeCheckpoints();
  void mRestoreCheckpoints();
  void mDiscardCheckpoints();

  // ---- conversion check ----
  // Writes why the member must be converted first and answers false.
  bool mCheckConverted(std::string& stream) const;

  MatchSet* m_owner = nullptr;
  WsScnFileItem* m_scanItem = nullptr;
  WsGimFileItem* m_gimItem = nullptr;
  WsGspFileItem* m_gspItem = nullptr;
  Wsitem* m_childItem = nullptr;
  ScanImage* m_scan = nullptr;
  GelImage* m_gim = nullptr;
  GelSpots* m_gsp = nullptr;
  MatchSet* m_childMset = nullptr;
  int32_t m_childTreeLevel = 0;
  int32_t m_reserved = 0;
  std::unique_ptr<WsFileItemCheckpoint> m_scanCheckpoint;
  std::unique_ptr<WsFileItemCheckpoint> m_gimCheckpoint;
  std::unique_ptr<WsFileItemCheckpoint> m_gspCheckpoint;
  std::unique_ptr<WsFileItemCheckpoint> m_childCheckpoint;
  std::string m_gelSizeText;
  int32_t m_acquisition = 0;
  std::string m_scanSourceText;
  // Width in mm from a gel-size edit, applied whenever the scan is opened.
  float m_gelWidth = 0;
  // The colour tags the experiment gives the gel's items in lists.
  int m_backgroundTag = 0;
  int m_textTag = 0;
  // Texts of the gel's laboratory-database record, fetched on first use.
  std::string m_dbDocumentName;
  std::string m_dbSpareText;
  std::string m_dbRecordText;
  std::string m_dbDocumentText;

 private:
  std::string mGetMarkedPath(std::string& field);
};

// The master gel: a member with number 0 and a shorter stored record.
class MatchSetMaster : public MatchSetMember {
 public:
  explicit MatchSetMaster(MatchSet* owner) : MatchSetMember(owner, 0) {}
  MatchSetMaster(MatchSet* owner, const MatchSetMember& other) : MatchSetMember(owner, other) {}
  ~MatchSetMaster() override;
};

// The name of an item with its version ("name v3").
std::string item_versioned_name(const Wsitem* item);
