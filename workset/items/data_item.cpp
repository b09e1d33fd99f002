/*
 * Keeps the calibration-strip record of a scan as an item below the document whose file stores it.
 * The dictionary built here maps the in-memory struct to its stored fields, and reading and
 * writing go through the host's open file handle. The item owns its record, and the record's
 * modified mark links the methods: mMarkChanged sets it, mHasChanges turns it into item flags, and
 * a finished read or write clears it. Questions about rights are passed to the nearest document
 * above.
 */
#include "workset/items/data_item.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "workset/items/file_item.h"

namespace {

// The same tag must go to sm_calloc and sm_free for a record; it also serves as the text of
// exceptions for missing arguments.
constexpr const char* kCdaTag = "HA";
constexpr uint16_t kCdaVersion = 1000;
// What a write of the data settles: the change, format and modification flags.
constexpr uint32_t kCdaWriteClears = 0xf7700;
// Items made by the parent constructor and by copies.
constexpr uint32_t kCdaCreateSubfile = 2;
constexpr uint32_t kCdaCreateCopy = 3;

// Takes offset and name from the struct member itself, so a moved member needs no change in the
// tables below. The optional last argument is the element count.
#define CF(id, kind, type, member, ...) sf_field(id, kind, offsetof(type, member), #member, ##__VA_ARGS__)

// The records point at the field arrays and dict points at the records, all inside this object. It
// must therefore stay where it was built, and a copy would still point into the first one.
struct CdaDictionary {
  Field segment[8] = {
      CF(1, SF_slong, CdaSegment, seg_num),  CF(2, SF_slong, CdaSegment, flag),
      CF(3, SF_float, CdaSegment, xl),       CF(4, SF_float, CdaSegment, yb),
      CF(5, SF_float, CdaSegment, xr),       CF(6, SF_float, CdaSegment, yt),
      CF(7, SF_slong, CdaSegment, avg_den, 0), CF(8, SF_float, CdaSegment, known_qty),
  };
  // The 19 entries use ids 1 to 21 without 8 and 14, so an entry's place in the array is not its
  // id. The members spare, modified and spare_tail have no entry.
  Field cda[19] = {
      CF(1, SF_sshort, CalstripData, calfmt),
      CF(2, SF_sshort, CalstripData, dettyp),
      CF(3, SF_sshort, CalstripData, isotop),
      CF(4, SF_sshort, CalstripData, units),
      CF(5, SF_sbyte, CalstripData, units_text, kCdaTextChars),
      CF(6, SF_sbyte, CalstripData, calrec_name, kCdaTextChars),
      CF(7, SF_slong, CalstripData, calcnt_num),
      CF(9, SF_float, CalstripData, avg_slope),
      CF(10, SF_slong, CalstripData, count_date),
      CF(11, SF_float, CalstripData, xpo_len),
      CF(12, SF_float, CalstripData, decay_fact),
      CF(13, SF_slong, CalstripData, bkg_den),
      CF(15, SF_slong, CalstripData, sat_den),
      CF(16, SF_float, CalstripData, sat_quan),
      CF(17, SF_sshort, CalstripData, num_segs),
      CF(18, CDA_REC_CALSEG, CalstripData, cda_seg, kCdaSegments),
      CF(19, SF_sshort, CalstripData, index, kCdaSegments),
      CF(20, SF_float, CalstripData, den_to_quan),
      CF(21, SF_slong, CalstripData, scanner_maxpix),
  };
  Record records[2];
  Dictionary dict;

  CdaDictionary() {
    records[0] = sf_record(CDA_REC_CDA, "CDA", sizeof(CalstripData), cda, uint16_t(std::size(cda)));
    records[1] = sf_record(CDA_REC_CALSEG, "Calseg", sizeof(CdaSegment), segment,
                           uint16_t(std::size(segment)));
    dict.type = CDA_DICTIONARY;
    dict.version = kCdaVersion;
    dict.nrecs = 2;
    dict.records = records;
    dict.name = "CDA Description";
    sf_check_dictionary(&dict);
  }
};

#undef CF

// These offsets pin the layout. For example, the 24 segments of 32 bytes start at 84 and end at
// 852, where index begins, and its 24 two-byte entries end at 900, where den_to_quan begins.
static_assert(offsetof(CalstripData, calfmt) == 4);
static_assert(offsetof(CalstripData, calrec_name) == 29);
static_assert(offsetof(CalstripData, calcnt_num) == 48);
static_assert(offsetof(CalstripData, num_segs) == 80);
static_assert(offsetof(CalstripData, cda_seg) == 84);
static_assert(offsetof(CalstripData, index) == 852);
static_assert(offsetof(CalstripData, den_to_quan) == 900);
static_assert(offsetof(CalstripData, modified) == 908);

CalstripData* cda_new_record() {
  return static_cast<CalstripData*>(sm_calloc(1, sizeof(CalstripData), kCdaTag));
}

void cda_free_record(CalstripData* record) {
  if (record) sm_free(record, kCdaTag);
}

// Carries the target record through the reader's allocation callback. Blocks other than the target
// are scratch and are freed when the context goes, also on an exception.
struct CdaReadContext {
  CalstripData* record = nullptr;
  bool root_given = false;
  std::vector<void*> others;
  ~CdaReadContext() {
    for (void* p : others) sm_free(p, kCdaTag);
  }
};

// The first CDA record of exactly the struct's size is read straight into the item's own record.
// Any further record, or one of another size, gets a zeroed scratch block.
void* cda_record_alloc(uint32_t bytes, int type, sf_statistics*, void* user) {
  auto* c = static_cast<CdaReadContext*>(user);
  if (type == CDA_REC_CDA && !c->root_given && bytes == sizeof(CalstripData)) {
    c->root_given = true;
    return c->record;
  }
  // A request for no bytes still gets a block, so null keeps meaning that memory ran out.
  void* p = sm_calloc(bytes ? bytes : 1, 1, kCdaTag);
  if (p) c->others.push_back(p);
  return p;
}

}  // namespace

Dictionary* cda_dictionary() {
  // Built at the first call and then shared by all reads and writes.
  static CdaDictionary d;
  return &d.dict;
}

// ---------------------------------------------------------------------------

WsDataItem::WsDataItem(int32_t type, int16_t subtype, const Wsitem* model, uint32_t create_flags)
    : Wsitem(type, subtype, model, create_flags) {
  m_flags |= WS_SUBFILE;
}

WsDataItem::WsDataItem(const Wsitem* model, int version, uint32_t create_flags)
    : Wsitem(model, version, create_flags) {
  m_flags |= WS_SUBFILE;
}

// The search starts at the parent, so the item itself is not considered. It gives null while the
// item hangs below no document.
Wsitem* WsDataItem::mOwnerDocument() const {
  for (Wsitem* p = mGetParent(); p; p = p->mGetParent())
    if (p->mHasTypeFlag(TF_DOCUMENT)) return p;
  return nullptr;
}

// Without a document above there is nothing to write into, so the answer is no.
bool WsDataItem::mIsModifiable() const {
  const Wsitem* owner = mOwnerDocument();
  return owner && owner->mIsModifiable();
}

bool WsDataItem::mIsDatabaseItem() const {
  const Wsitem* owner = mOwnerDocument();
  return owner && owner->mIsDatabaseItem();
}

// The item's own flag comes first, then the rights if asked for, then the document's state.
// Without an owner the item does not count as read-only, though mIsModifiable still says no.
bool WsDataItem::mIsReadOnly(bool check_rights) const {
  if (m_flags & WS_READONLY) return true;
  if (check_rights && Wsitem::mIsReadOnly(true)) return true;
  const Wsitem* owner = mOwnerDocument();
  return owner && owner->mIsReadOnly(false);
}

void WsDataItem::mAfterSave() {
  m_flags |= WS_USES_SFB;
  mAfterWrite();
}

// ---------------------------------------------------------------------------

WsCdaDataItem::WsCdaDataItem(Wsitem* parent)
    : WsDataItem(WS_KIND_CALSTRIP_DATA, 0, parent, kCdaCreateSubfile) {
  // The record is made before the item joins the parent, so a failed allocation throws while the
  // parent does not yet list the item.
  m_record = cda_new_record();
  if (!m_record) throw CTLMemoryException("Calibration data");
  if (parent) mAppendTo(parent);
}

// Leaves the record null; mClone decides whether the copy gets one.
WsCdaDataItem::WsCdaDataItem(const WsCdaDataItem* other, int version)
    : WsDataItem(other, version, kCdaCreateCopy) {}

WsCdaDataItem::~WsCdaDataItem() {
  mBeginDestruction();
  cda_free_record(m_record);
  m_record = nullptr;
}

// Takes over the record and frees the old one. The new record must come from sm_calloc with
// kCdaTag, since it is freed that way, and the caller must not free it. The test for the same
// pointer keeps the record from being freed and then kept.
void WsCdaDataItem::mSetCalstripData(CalstripData* record) {
  if (record == m_record) return;
  cda_free_record(m_record);
  m_record = record;
}

// Applying the data to the scan's quantities belongs to the calibration of
// scans; the record itself has nothing to recompute.
void WsCdaDataItem::mResetStatistics() {}
void WsCdaDataItem::mImageChanged() {}

// Empties only the segments and their index; formats, units and the other values stay. The
// modified mark is left to the caller.
void WsCdaDataItem::mClearData() {
  if (!m_record) return;
  m_record->num_segs = 0;
  std::memset(m_record->cda_seg, 0, sizeof m_record->cda_seg);
  std::memset(m_record->index, 0, sizeof m_record->index);
}

// Mode 1 gives the copy an empty record, modes 2 and 3 a copy of this one if there is one, and
// other modes none. Copied bytes include the modified mark, so a copy of changed data counts as
// changed too.
Wsitem* WsCdaDataItem::mClone(int mode, int version) {
  std::unique_ptr<WsCdaDataItem> clone(new WsCdaDataItem(this, version));
  if (mode == 1 || ((mode == 2 || mode == 3) && m_record)) {
    clone->m_record = cda_new_record();
    if (!clone->m_record) throw CTLMemoryException("Calibration data");
    if (mode != 1) std::memcpy(clone->m_record, m_record, sizeof(CalstripData));
  }
  return clone.release();
}

bool WsCdaDataItem::mHasChanges(uint32_t mask) const {
  if (mIsHiddenImage()) return false;
  if (m_record && m_record->modified) {
    // The mark is the record's; the item's bits follow it here.
    const_cast<WsCdaDataItem*>(this)->m_flags |= WS_MOD_DATA | WS_SUB_MOD;
  }
  return Wsitem::mHasChanges(mask);
}

void WsCdaDataItem::mMarkChanged(bool pass_up) {
  if (!m_record) return;
  m_record->modified = 1;
  m_flags |= WS_MOD_HDR;
  Wsitem::mMarkChanged(pass_up);
}

// The dictionary goes under record_a and the data under record_b. The marks are cleared only after
// both writes returned, so a write that throws leaves the data marked as changed.
void WsCdaDataItem::mWriteData(SFB_Handle* file, int32_t record_a, int32_t record_b) {
  if (!file || !m_record) throw CTLException(kCdaTag);
  file->mWriteDictionary(record_a, 0, cda_dictionary());
  file->mWriteRecords(record_b, 0, cda_dictionary(), m_record, 1, CDA_REC_CDA);
  m_record->modified = 0;
  m_flags &= ~kCdaWriteClears;
}

// Reads into the existing record or a new one. If anything fails, the record is freed and left
// null, so no half-read data stays in the item.
void WsCdaDataItem::mReadData(SFB_Handle* file, int32_t record_a, int32_t record_b) {
  if (!file) throw CTLException(kCdaTag);
  if (!m_record) {
    m_record = cda_new_record();
    if (!m_record) throw CTLMemoryException("Calibration data");
  }
  try {
    file->mReadDictionary(record_a, 0);
    CdaReadContext context;
    context.record = m_record;
    sf_result result;
    file->mReadRecords(record_b, 0, cda_dictionary(), &result, &cda_record_alloc, &context, nullptr);
    file->mDropFileDictionary();
  } catch (...) {
    cda_free_record(m_record);
    m_record = nullptr;
    throw;
  }
  m_record->modified = 0;
}

// The pointer need not be kept: the constructor appends the item to its parent.
void cda_create_item(WsFileItem* parent, int16_t) {
  if (parent) new WsCdaDataItem(parent);
}

void cda_load_item(WsFileItem* parent, int16_t, SFB_Handle* file, int32_t record_a, int32_t record_b) {
  if (!parent) return;
  auto* item = new WsCdaDataItem(parent);
  try {
    item->mReadData(file, record_a, record_b);
  } catch (...) {
    // The item already hangs below the parent when the read fails, so it has to be removed before
    // the exception goes on.
    ws_delete_item(item);
    throw;
  }
}
