/*
 * Links a gel's workset items to the record that lets an experiment find them again. Linking an
 * item caches the data it holds and that data's id beside the pointer, and the queries answer from
 * these cached fields. Paths and ids reach the stored fields either directly through the setters
 * or from the items through the refresh methods, which have to run after an item's path or data
 * has changed. Checkpoints are taken first and then either restored or discarded, and all three
 * steps descend into a child experiment through its members.
 */
#include "experiment/member_gel.h"

#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/gel_spots_file.h"
#include "detection/gsp_item.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "experiment/match_set_io.h"
#include "shell/item_list.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/saving/file_checkpoint.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// The subtype of the temporary scan item that names a scan file.
constexpr int16_t kMemberProbeSubtype = 1;

// The size text of a scan ("%.1f x %.1f" of its width and height in mm).
std::string member_size_text(float width, float height) {
  char text[64];
  // snprintf cuts an overlong text at 63 characters. A width of 180 and a height of 200.5 give
  // "180.0 x 200.5".
  std::snprintf(text, sizeof text, "%.1f x %.1f", double(width), double(height));
  return text;
}

// Null and empty texts count as blank; apart from these, only spaces and tabs do.
bool member_is_blank(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

// In these three helpers 0 stands for "no data", which is why mCheckConverted can treat a zero id
// as a reason to refuse.
uint64_t member_scan_id(const ScanImage* scan) { return scan ? uint64_t(scan->h.m_scnId) : 0; }
uint64_t member_gim_id(const GelImage* gim) { return gim ? uint64_t(gim->h.m_gimId) : 0; }
uint64_t member_gsp_id(const GelSpots* gsp) { return gsp ? uint64_t(gsp->m_gspId) : 0; }

// A marked path as stored: empty stays empty; a marked one as it is.
std::string member_mark_path(const std::string& path) {
  if (path.empty()) return {};
  // Returning a marked path unchanged makes marking repeatable: a second pass adds no second
  // marker that mGetMarkedPath would then leave in the path.
  if (path[0] == kMemberPathMarker || path[0] == kMemberOldPathMarker) return path;
  return std::string(1, kMemberPathMarker) + path;
}

std::unique_ptr<WsFileItemCheckpoint> member_checkpoint(Wsitem* item) {
  // An empty link yields an empty checkpoint, which member_restore later skips.
  if (!item) return nullptr;
  auto checkpoint = std::make_unique<WsFileItemCheckpoint>();
  checkpoint->mTakeFromItem(item);
  return checkpoint;
}

void member_restore(std::unique_ptr<WsFileItemCheckpoint>& checkpoint, Wsitem* item) {
  if (item && checkpoint) checkpoint->mRestoreIntoItem(item);
  // The checkpoint is used up even when there was no item to restore into, so a second restore
  // does nothing.
  checkpoint.reset();
}

// The database key text (first or second) of the member's first item.
std::string member_db_key(const MatchSetMember& m, bool second) {
  // Scan, gel image, gel spots: the first one present supplies the key. A member that has only a
  // child item gets an empty key.
  Wsitem* items[3] = {m.m_scanItem, m.m_gimItem, m.m_gspItem};
  for (Wsitem* item : items)
    if (item) return second ? item->mGetDbRef2() : item->mGetDbRef1();
  return {};
}

}  // namespace

std::string item_versioned_name(const Wsitem* item) {
  if (!item) return {};
  char version[24];
  std::snprintf(version, sizeof version, " v%d", item->mVersion());
  return item->mName() + version;
}

MatchSetMember::MatchSetMember(MatchSet* owner) : m_owner(owner) {}

MatchSetMember::MatchSetMember(MatchSet* owner, int number) : m_owner(owner) {
  m_midx = int16_t(number);
}

// The unique_ptr members rule out a default copy, so the fields are copied by hand, and a new
// field must be added here or the copy silently keeps its default. The colour tags are not copied
// and start at 0.
MatchSetMember::MatchSetMember(MatchSet* owner, const MatchSetMember& other) : m_owner(owner) {
  m_scanItem = other.m_scanItem;
  m_gimItem = other.m_gimItem;
  m_gspItem = other.m_gspItem;
  m_childItem = other.m_childItem;
  m_scan = other.m_scan;
  m_gim = other.m_gim;
  m_gsp = other.m_gsp;
  m_childMset = other.m_childMset;
  m_childTreeLevel = other.m_childTreeLevel;
  m_reserved = other.m_reserved;
  m_gelSizeText = other.m_gelSizeText;
  m_acquisition = other.m_acquisition;
  m_scanSourceText = other.m_scanSourceText;
  m_gelWidth = other.m_gelWidth;
  m_midx = other.m_midx;
  m_name = other.m_name;
  m_spotCount = other.m_spotCount;
  m_replGroup = other.m_replGroup;
  m_matchingMethod = other.m_matchingMethod;
  m_normDenom = other.m_normDenom;
  m_SCNpathname = other.m_SCNpathname;
  m_GIMpathname = other.m_GIMpathname;
  m_GSPpathname = other.m_GSPpathname;
  m_childMsetPathname = other.m_childMsetPathname;
  m_scnId = other.m_scnId;
  m_gimId = other.m_gimId;
  m_gspId = other.m_gspId;
  m_childMsetId = other.m_childMsetId;
  m_warpTimeMtl = other.m_warpTimeMtl;
  m_warpTimeGsp = other.m_warpTimeGsp;
  m_dbDocumentName = other.m_dbDocumentName;
  m_dbSpareText = other.m_dbSpareText;
  m_dbRecordText = other.m_dbRecordText;
  m_dbDocumentText = other.m_dbDocumentText;
  // A deep copy, so that each member can rebuild or free its curve without changing the other's.
  if (other.m_normCurve) m_normCurve = std::make_unique<NormalizationCurve>(*other.m_normCurve);
}

// Defined here because the header only forward-declares WsFileItemCheckpoint, and destroying the
// unique_ptr members needs the complete type.
MatchSetMember::~MatchSetMember() = default;
MatchSetMaster::~MatchSetMaster() = default;

// ---------------------------------------------------------------------------
// Item links.

void MatchSetMember::mSetScanItem(WsScnFileItem* item) {
  // Item, data and id change together; a null item clears all three, so no id of an earlier scan
  // stays behind.
  m_scanItem = item;
  m_scan = item ? item->mGetScanImage() : nullptr;
  m_scnId = member_scan_id(m_scan);
}

void MatchSetMember::mSetGimItem(WsGimFileItem* item) {
  m_gimItem = item;
  m_gim = item ? item->mGetGelImage() : nullptr;
  m_gimId = member_gim_id(m_gim);
}

void MatchSetMember::mSetGspItem(WsGspFileItem* item) {
  m_gspItem = item;
  m_gsp = item ? item->mGetGelSpots() : nullptr;
  m_gspId = member_gsp_id(m_gsp);
  // The owner is called last, when the new spots and their id are already in place. A member
  // without an owner skips this step.
  if (m_owner) {
    m_owner->mRenewGelIdOf(this);
    m_owner->mMembersChanged();
  }
}

void MatchSetMember::mSetChildItem(Wsitem* item) {
  m_childItem = item;
  m_childMset = item ? item->mGetMatchSet() : nullptr;
  if (!m_childMset) {
    m_childMsetId = 0;
    m_childTreeLevel = 0;
    return;
  }
  m_childMsetId = uint64_t(m_childMset->m_msetId);
  // The level is taken over only from a child experiment that has an id; with id 0 the earlier
  // level stays.
  if (m_childMsetId != 0) m_childTreeLevel = m_childMset->m_treelevel;
}

void MatchSetMember::mSetItemsDirectory(const std::string& path) {
  if (m_scanItem) m_scanItem->mSetDirectory(path);
  if (m_gimItem) m_gimItem->mSetDirectory(path);
  if (m_gspItem) m_gspItem->mSetDirectory(path);
}

// ---------------------------------------------------------------------------
// Queries.

bool MatchSetMember::mHasItems() const { return m_scanItem || m_gimItem || m_gspItem || m_childItem; }

bool MatchSetMember::mHoldsItem(const Wsitem* item) const {
  // The null test comes first because unused links are null too and would otherwise match a null
  // item.
  return item && (item == m_scanItem || item == m_gimItem || item == m_gspItem || item == m_childItem);
}

Wsitem* MatchSetMember::mGetPrimaryItem() const {
  if (m_scanItem) return m_scanItem;
  if (m_gimItem) return m_gimItem;
  // The child item is not considered, so a member that has nothing else answers null.
  return m_gspItem;
}

void MatchSetMember::mCollectItems(WsItemList& list) const {
  if (m_scanItem) list.mAdd(m_scanItem);
  if (m_gimItem) list.mAdd(m_gimItem);
  if (m_gspItem) list.mAdd(m_gspItem);
  if (m_childItem) list.mAdd(m_childItem);
}

bool MatchSetMember::mHasDataId(uint64_t id) const {
  // For each kind of data, the id of the loaded object outranks the stored one, which counts only
  // while no data is linked. An id of 0 matches a link that has neither.
  if (id == (m_gsp ? member_gsp_id(m_gsp) : m_gspId)) return true;
  if (id == (m_gim ? member_gim_id(m_gim) : m_gimId)) return true;
  if (id == (m_scan ? member_scan_id(m_scan) : m_scnId)) return true;
  return id == (m_childMset ? uint64_t(m_childMset->m_msetId) : m_childMsetId);
}

bool MatchSetMember::mIsSizeEditable(bool fromRecord) const {
  // Judged from the stored fields alone, for a member whose data need not be loaded. Otherwise the
  // linked data decides, and the size is editable only while there is a scan with neither gel
  // image nor gel spots.
  if (fromRecord) return m_acquisition != kMemberFixedSizeAcquisition && m_spotCount <= 0;
  if (m_gim || m_gsp || !m_scan) return false;
  return m_scan->h.size_mode != kMemberFixedSizeAcquisition;
}

bool MatchSetMember::mHasDsnSpots() const {
  if (!m_gsp || !m_gsp->dsn) return false;
  for (int i = 0; i < m_gsp->totspots; ++i)
    if (m_gsp->dsn[i] > 0) return true;
  return false;
}

bool MatchSetMember::mHasSpotsInSets() const {
  if (!m_gsp || !m_gsp->set) return false;
  for (int i = 0; i < m_gsp->totspots; ++i)
    if (m_gsp->set[i] & (kMemberMrStandardBit | kMemberPiStandardBit)) return true;
  return false;
}

int MatchSetMember::mGetReplGroup() const {
  // A group set in the experiment wins, and a negative value hides the one stored with the spots.
  // With m_replGroup 0 and a stored group 4 the answer is 4; with m_replGroup -1 it is -1. "None"
  // is always -1, so mHasReplGroup can test for above 0.
  if (m_replGroup > 0) return m_replGroup;
  if (m_replGroup < 0 || !m_gsp) return -1;
  int stored = m_gsp->repl_group_num;
  return stored > 0 ? stored : -1;
}

// ---------------------------------------------------------------------------
// Names.

std::string MatchSetMember::mGetImageName() const {
  if (m_scanItem) return m_scanItem->mName();
  if (m_gimItem) return m_gimItem->mName();
  if (m_gspItem) return m_gspItem->mName();
  return {};
}

std::string MatchSetMember::mGetSpotsName() const {
  return m_gspItem ? m_gspItem->mDisplayName() : std::string(kMemberUnknownName);
}

void MatchSetMember::mSetNameFromItem(const Wsitem* item) { m_name = item_versioned_name(item); }

bool MatchSetMember::mScanNameMatches(const char* path) const {
  if (!path || !*path) return false;
  std::string p(path);
  // "/gels/a.scn" splits into "/gels" and "a.scn"; without a slash the directory is empty and the
  // whole text is the file name.
  std::size_t slash = p.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string() : p.substr(0, slash);
  std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  // A temporary item derives name and version from the path, so the comparison uses the same form
  // that mSetNameFromItem stored.
  WsScnFileItem probe(kMemberProbeSubtype, directory, file);
  return item_versioned_name(&probe) == m_name;
}

void MatchSetMember::mSetScanInfo(const ScanImage* scan) {
  if (!scan) return;
  m_gelSizeText = member_size_text(scan->h.img_size_x, scan->h.img_size_y);
  m_acquisition = scan->h.size_mode;
  // The precision limits reading to the size of the header field, so a scanner name that fills it
  // without a terminating zero is not read past its end. The extra byte holds the terminator.
  char source[sizeof scan->h.scanner + 1] = {};
  std::snprintf(source, sizeof source, "%.*s", int(sizeof scan->h.scanner), scan->h.scanner);
  m_scanSourceText = member_is_blank(source) ? kMemberNoSourceText : source;
}

// ---------------------------------------------------------------------------
// Persistent references.

std::string MatchSetMember::mGetMarkedPath(std::string& field) {
  if (field.empty()) return {};
  if (field[0] == kMemberPathMarker) return field.substr(1);
  if (field[0] == kMemberOldPathMarker) {
    // An old path is reduced to its last part, and the field itself is rewritten, which is why it
    // is passed as non-const. 0x07 followed by "VOL:DIR:gel1" becomes "gel1"; later calls find no
    // marker and return it as it is.
    std::size_t colon = field.find_last_of(':');
    if (colon == std::string::npos) return field;
    field = field.substr(colon + 1);
    return field;
  }
  return field;
}

std::string MatchSetMember::mGetScanPath() { return mGetMarkedPath(m_SCNpathname); }
std::string MatchSetMember::mGetGimPath() { return mGetMarkedPath(m_GIMpathname); }
std::string MatchSetMember::mGetGspPath() { return mGetMarkedPath(m_GSPpathname); }
void MatchSetMember::mSetScanPath(const std::string& path) { m_SCNpathname = member_mark_path(path); }
void MatchSetMember::mSetGimPath(const std::string& path) { m_GIMpathname = member_mark_path(path); }
void MatchSetMember::mSetGspPath(const std::string& path) { m_GSPpathname = member_mark_path(path); }

void MatchSetMember::mSetScanRef(const std::string& path, uint64_t id) {
  mSetScanPath(path);
  // An id of 0 asks for the id to be read from the file. The lookup uses the path as passed in,
  // not the field, which now starts with a marker byte.
  m_scnId = id ? id : uint64_t(scn_file_id(path.c_str()));
}

void MatchSetMember::mSetGimRef(const std::string& path, uint64_t id) {
  mSetGimPath(path);
  m_gimId = id ? id : uint64_t(gim_file_id(path.c_str()));
}

void MatchSetMember::mSetGspRef(const std::string& path, uint64_t id) {
  mSetGspPath(path);
  m_gspId = id ? id : uint64_t(gsp_read_file_id(path.c_str()));
}

void MatchSetMember::mSetChildPath(const std::string& path, uint64_t id) {
  m_childMsetPathname = path;
  m_childMsetId = id ? id : uint64_t(mset_read_file_id(path.c_str()));
}

// Changes the id only; the stored path stays, even if it names another file.
void MatchSetMember::mReadGspIdFromFile(const std::string& path) {
  m_gspId = uint64_t(gsp_read_file_id(path.c_str()));
}

namespace {

// What every refresh does with an item's path and database record.
void member_refresh_common(MatchSetMember& m, Wsitem* item, std::string& field) {
  // The item must not be null; the refresh methods check this before they call.
  field = member_mark_path(item->mGetFullPath());
  if (item->mIsDatabaseItem()) {
    // Scan, gel image and gel spots share these texts, so the database item refreshed last
    // determines them. A name set here is returned by mGetDbDocumentName without a lookup, unless
    // it is empty.
    m.m_dbDocumentName = item->mGetDbRef1();
    m.m_dbRecordText = item->mGetDbRef3();
  }
}

}  // namespace

void MatchSetMember::mRefreshScanRef(Wsitem* item) {
  // Null means the member's own item. Another item may be passed to take path and id from it
  // without linking it.
  if (!item) item = m_scanItem;
  if (!item) return;
  member_refresh_common(*this, item, m_SCNpathname);
  ScanImage* scan = item->mGetScanImage();
  m_scnId = member_scan_id(scan);
  // An item that returns no scan leaves m_scan as it was, although m_scnId is then 0. The gel
  // image and gel spots versions work alike.
  if (m_scanItem && scan) m_scan = scan;
}

void MatchSetMember::mRefreshGimRef(Wsitem* item) {
  if (!item) item = m_gimItem;
  if (!item) return;
  member_refresh_common(*this, item, m_GIMpathname);
  GelImage* gim = item->mGetGelImage();
  m_gimId = member_gim_id(gim);
  if (m_gimItem && gim) m_gim = gim;
}

void MatchSetMember::mRefreshGspRef(Wsitem* item) {
  if (!item) item = m_gspItem;
  if (!item) return;
  member_refresh_common(*this, item, m_GSPpathname);
  GelSpots* gsp = item->mGetGelSpots();
  m_gspId = member_gsp_id(gsp);
  if (m_gspItem && gsp) m_gsp = gsp;
}

void MatchSetMember::mRefreshChildRef(Wsitem* item) {
  if (!item) item = m_childItem;
  if (!item) return;
  m_childMsetPathname = item->mGetFullPath();
  MatchSet* child = item->mGetMatchSet();
  // Unlike the other three, the child pointer follows the item even to null, while the stored id
  // is kept when there is no child experiment to read it from.
  if (m_childItem) m_childMset = child;
  if (child) m_childMsetId = uint64_t(child->m_msetId);
}

void MatchSetMember::mRefreshRefs() {
  mRefreshScanRef(nullptr);
  mRefreshGimRef(nullptr);
  mRefreshGspRef(nullptr);
  mRefreshChildRef(nullptr);
}

std::string MatchSetMember::mGetDbDocumentName() {
  // Empty doubles as "not fetched yet", so an empty answer is asked for again on the next call.
  if (m_dbDocumentName.empty())
    m_dbDocumentName = experiment_database_services().mDocumentText(member_db_key(*this, false), 0);
  return m_dbDocumentName;
}

std::string MatchSetMember::mGetDbDocumentText() {
  if (m_dbDocumentText.empty())
    m_dbDocumentText = experiment_database_services().mDocumentText(member_db_key(*this, true), 1);
  return m_dbDocumentText;
}

// ---------------------------------------------------------------------------
// Checkpoints.

void MatchSetMember::mTakeCheckpoints() {
  // Drops leftovers first, through the whole child tree, so that a later restore cannot bring back
  // a state from an earlier round.
  mDiscardCheckpoints();
  m_scanCheckpoint = member_checkpoint(m_scanItem);
  m_gimCheckpoint = member_checkpoint(m_gimItem);
  m_gspCheckpoint = member_checkpoint(m_gspItem);
  m_childCheckpoint = member_checkpoint(m_childItem);
  // The loop includes both ends because number 0 is the master: a count of 3 visits 0, 1, 2 and 3.
  // Numbers without a member are skipped. The recursion ends only if no child experiment leads
  // back to this one.
  if (m_childItem && m_childMset)
    for (int i = 0; i <= m_childMset->m_memberCount; ++i)
      if (MatchSetMember* m = m_childMset->mGetMember(i)) m->mTakeCheckpoints();
}

// Restores into the items linked now, so the links must not change between taking and restoring.
void MatchSetMember::mRestoreCheckpoints() {
  member_restore(m_scanCheckpoint, m_scanItem);
  member_restore(m_gimCheckpoint, m_gimItem);
  member_restore(m_gspCheckpoint, m_gspItem);
  member_restore(m_childCheckpoint, m_childItem);
  if (m_childItem && m_childMset)
    for (int i = 0; i <= m_childMset->m_memberCount; ++i)
      if (MatchSetMember* m = m_childMset->mGetMember(i)) m->mRestoreCheckpoints();
}

void MatchSetMember::mDiscardCheckpoints() {
  m_scanCheckpoint.reset();
  m_gimCheckpoint.reset();
  m_gspCheckpoint.reset();
  m_childCheckpoint.reset();
  if (m_childItem && m_childMset)
    for (int i = 0; i <= m_childMset->m_memberCount; ++i)
      if (MatchSetMember* m = m_childMset->mGetMember(i)) m->mDiscardCheckpoints();
}

// ---------------------------------------------------------------------------
// Conversion check.

bool MatchSetMember::mCheckConverted(std::string& stream) const {
  struct Entry {
    Wsitem* item;
    uint64_t id;
  };
  // The order decides which item is reported, since the check stops at the first that fails. The
  // ids come from the loaded data, not from the stored fields.
  const Entry entries[] = {
      {m_gspItem, member_gsp_id(m_gsp)},
      {m_gimItem, member_gim_id(m_gim)},
      {m_scanItem, member_scan_id(m_scan)},
      {m_childItem, m_childMset ? uint64_t(m_childMset->m_msetId) : 0},
  };
  for (const Entry& e : entries) {
    if (!e.item) continue;
    // An id of 0 also covers an item that is linked but has no data. Links without an item are
    // passed over, so a member without items succeeds.
    if ((e.item->mGetFlagWord() & WS_NAME_FMT) || e.id == 0) {
      stream += "Member '" + e.item->mDisplayName() + "' needs to be converted.\n";
      stream += "Open this file and save it before creating the Experiment.\n";
      return false;
    }
  }
  return true;
}
