/*
 * Keeps a document's audit trail in a heap of its own whose blocks can move when it grows. Entries
 * hold numbers into three text pools for user, description and version, and have their own detail
 * lines and comment. An insertion first reserves the room it may need, then locks the heap and
 * copies, so nothing moves halfway; nested insertions rely on the outer reservation. When the heap
 * does move, mOnHeapMoved shifts the stored pointers. Changes to a trail take a new stamp from a
 * counter shared by the trails, and AuditEntryList merges several trails by time.
 */
#include "security/audit_trail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file_io.h"
#include "security/audit_details.h"
#include "security/current_user.h"
#include "shell/product_identity.h"
#include "window/services/command_services.h"
#include "workset/items/file_item.h"

namespace {

constexpr const char* kAuditHeapName = "AuditTrail";
constexpr const char* kAuditHeapAuxName = "audit trail";
constexpr const char* kAuditAllocTag = "HA";
constexpr const char* kAuditLockTag = "mm_vector::mCheckReserveAndLockHeap";
constexpr const char* kAuditUnlockTag = "mm_vector::mUnlockHeap";
// The longest text a trail takes: its heap's sizes are 32-bit, and a text
// is reserved twice over.
constexpr std::size_t kAuditTextMax = 64u << 20;

// Holds a heap locked (no growth, no move) for one insertion; inside an
// insertion that locked it already (and reserved for the whole of it), it
// leaves the lock to that one.
class HeapLock {
 public:
  // Only the outermost lock of a nest owns it. In mAddEntry the texts added under its lock find
  // the heap locked already, and their own locks leave it so until the whole entry is in.
  explicit HeapLock(mm_heap* heap) : heap_(heap), owner_(!(heap->flags & MM_LOCKED)) {
    if (owner_) mm_set_locked(heap_, 1, kAuditLockTag);
  }
  ~HeapLock() {
    if (owner_) mm_set_locked(heap_, 0, kAuditUnlockTag);
  }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;

 private:
  mm_heap* heap_;
  bool owner_;
};

// Room in the heap ahead of an insertion, unless an enclosing insertion
// reserved it and locked the heap.
void reserve_room(mm_heap* heap, uint64_t room) {
  // Nothing is checked here: the enclosing insertion must have counted this room already, as
  // mAddEntry does through mEntryRoom.
  if (heap->flags & MM_LOCKED) return;
  if (room > UINT32_MAX / 2) throw CTLMemoryException("Not enough memory");
  mm_reserve(heap, uint32_t(room));
}

uint32_t text_length(const char* text) {
  std::size_t length = text ? std::strlen(text) : 0;
  if (length > kAuditTextMax) throw CTLException("Audit trail text too long.");
  return uint32_t(length);
}

// Room for a text: twice its allocation, the terminator included.
uint32_t text_room(uint32_t length) { return 2 * mm_heap::sbm_block_size(length + 1); }

// Stores a copy of the text in a string of the heap, which must hold room.
void copy_into(mm_string& s, const char* text) {
  // A null text is stored as an empty string, so a buffer that is still null afterwards means the
  // heap had no room.
  s.mCopy(text ? text : "");
  if (!s.m_buffer) throw CTLMemoryException("Not enough memory");
}

uint64_t text_hash(const char* text) { return std::hash<std::string_view>()(std::string_view(text)); }

bool line_end(const char* p, std::size_t* width) {
  // The pair must be tested before the single characters, or "\r\n" would count as two line ends.
  // Reading p[1] stays within the text, because it is looked at only when p[0] is not the
  // terminator.
  if (p[0] == '\r' && p[1] == '\n') {
    *width = 2;
    return true;
  }
  if (p[0] == '\r' || p[0] == '\n') {
    *width = 1;
    return true;
  }
  return false;
}

}  // namespace

std::vector<CAuditFilter> audit_category_filters(int32_t identity) {
  std::vector<CAuditFilter> list = {{AUDIT_FILTER_SAVE, "Save"},
                                    {AUDIT_FILTER_SIGNATURE, "Signature"},
                                    {AUDIT_FILTER_ACQUIRE_IMAGE, "Acquire Image"},
                                    {AUDIT_FILTER_IMAGE_OPERATIONS, "Image Operations"},
                                    {AUDIT_FILTER_OVERLAY, "Overlay"}};
  // Identity 1 is the lane product; 4, 8, 256 and 512 the spot products.
  if (identity == 1) {
    list.push_back({AUDIT_FILTER_LANES, "Lanes"});
    list.push_back({AUDIT_FILTER_BANDS, "Bands"});
    list.push_back({AUDIT_FILTER_LANE_MATCH, "Match"});
    list.push_back({AUDIT_FILTER_LANE_ANALYSIS, "Analysis"});
  }
  if (identity == 4 || identity == 8 || identity == 256 || identity == 512) {
    list.push_back({AUDIT_FILTER_SPOT, "Spot"});
    list.push_back({AUDIT_FILTER_MATCH, "Match"});
    list.push_back({AUDIT_FILTER_ANALYSIS, "Analysis"});
    list.push_back({AUDIT_FILTER_IDENTIFY, "Identify"});
  }
  return list;
}

std::vector<AuditEntryField> audit_entry_fields() {
  return {{AUDIT_FIELD_TIME, "Time"},       {AUDIT_FIELD_USER, "User"},
          {AUDIT_FIELD_DESCRIPTION, "Description"}, {AUDIT_FIELD_DETAIL, "Detail"},
          {AUDIT_FIELD_COMMENT, "Comment"}, {AUDIT_FIELD_FILE, "File"},
          {AUDIT_FIELD_APP_VERSION, "Application Version"}};
}

// ---------------------------------------------------------------------------
// Texts in the heap

AuditStringVector::AuditStringVector(mm_heap* heap) : m_heap(heap) {
  if (!heap) throw CTLException("Null heap argument");
}

void AuditStringVector::mAppend(const char* text) {
  const uint32_t length = text_length(text);
  uint32_t room = text_room(length);
  uint32_t grown = 0;
  if (m_count >= m_capacity) {
    // Grows by an eighth plus 10, so capacities run 0, 10, 21, 33. The product is checked in 64
    // bits before it becomes a 32-bit heap size.
    uint64_t want = uint64_t(m_capacity) + m_capacity / 8 + 10;
    if (want * sizeof(mm_string) > UINT32_MAX / 2) throw CTLMemoryException("Not enough memory");
    grown = uint32_t(want);
    room += mm_heap::sbm_block_size(uint32_t(want * sizeof(mm_string)));
  }
  // Must come before the lock, as it may move the heap. The text must therefore not lie in this
  // heap itself; mCopyEntry copies each line out first.
  reserve_room(m_heap, room);
  HeapLock lock(m_heap);
  if (grown) {
    void* p = mm_realloc(m_heap, m_data, uint32_t(grown * sizeof(mm_string)), kAuditAllocTag);
    if (!p) throw CTLMemoryException("Not enough memory");
    m_data = static_cast<mm_string*>(p);
    // The added part of the array is raw memory, so each new slot is set to an empty string of
    // this heap before the capacity counts it.
    for (uint32_t i = m_capacity; i < grown; ++i) m_data[i] = mm_string(m_heap);
    m_capacity = grown;
  }
  mm_string& s = m_data[m_count];
  s = mm_string(m_heap);
  copy_into(s, text);
  ++m_count;
}

const char* AuditStringVector::mAt(uint32_t index) const {
  // An index past the end reads as an empty text. The pointer returned is good only until the heap
  // next moves.
  if (index >= m_count || !m_data[index].m_buffer) return "";
  return m_data[index].m_buffer;
}

void AuditStringVector::mRebase(void* new_base, void* old_base) {
  // The array pointer moves first, since the loop reads the strings through its new address.
  mm_rebase(m_data, new_base, old_base);
  for (uint32_t i = 0; i < m_count; ++i) mm_rebase(m_data[i].m_buffer, new_base, old_base);
}

// ---------------------------------------------------------------------------
// Pools

AuditTrailStringPool::AuditTrailStringPool(AuditTrail* owner) : trail(owner) {
  if (!owner) throw CTLException("Null heap argument");
  m_pool = owner->m_vectorStore.make(owner->mHeap());
}

AuditTrailStringPool::AuditTrailStringPool(AuditTrail* owner, AuditStringVector* pool) : trail(owner), m_pool(pool) {
  if (!owner) throw CTLException("Null heap argument");
}

uint32_t AuditTrailStringPool::mFind(const char* text) const {
  // strcmp compares as unsigned characters; a null text is the empty one.
  const char* t = text ? text : "";
  std::vector<uint64_t>* hashes = trail ? trail->mPoolHashes(this) : nullptr;
  if (!hashes) {
    for (uint32_t i = 0; i < mCount(); ++i)
      if (std::strcmp(m_pool->mAt(i), t) == 0) return i + 1;
    return 0;
  }
  // More hashes than texts means the list belongs to earlier contents and is rebuilt. Otherwise
  // only texts added since the last search are hashed, which relies on pool texts not being
  // changed in place.
  if (hashes->size() > mCount()) hashes->clear();
  for (uint32_t i = uint32_t(hashes->size()); i < mCount(); ++i) hashes->push_back(text_hash(m_pool->mAt(i)));
  const uint64_t h = text_hash(t);
  // Equal hashes only pick candidates; strcmp decides. Numbers start at 1, so 0 is free to mean
  // not found.
  for (uint32_t i = 0; i < mCount(); ++i)
    if ((*hashes)[i] == h && std::strcmp(m_pool->mAt(i), t) == 0) return i + 1;
  return 0;
}

uint32_t AuditTrailStringPool::mAdd(const char* text) {
  if (uint32_t found = mFind(text)) return found;
  m_pool->mAppend(text);
  // The count after the append is the new text's 1-based number: with "a" and "b" in the pool,
  // adding "b" gives 2 and adding "c" gives 3.
  return m_pool->m_count;
}

std::string AuditTrailStringPool::mGet(uint32_t index) const { return mText(index); }

const char* AuditTrailStringPool::mText(uint32_t index) const {
  if (index == 0 || index > mCount()) return "";
  return m_pool->mAt(index - 1);
}

void AuditTrailStringPool::mRebase(void* new_base, void* old_base) {
  if (m_pool) m_pool->mRebase(new_base, old_base);
}

// ---------------------------------------------------------------------------
// Entries

AuditTrailEntry::AuditTrailEntry(AuditTrail* owner, int32_t category) : AuditTrailEntry(owner) {
  m_time = tm_now();
  m_filter = category;
}

AuditTrailEntry::AuditTrailEntry(AuditTrail* owner)
    : AuditTrailEntry(owner, owner ? owner->m_vectorStore.make(owner->mHeap()) : nullptr) {}

AuditTrailEntry::AuditTrailEntry(AuditTrail* owner, AuditStringVector* details) : trail(owner), m_details(details) {
  if (!owner) throw CTLException("Null heap argument");
  m_comment = mm_string(owner->mHeap());
}

// Stores a number and not the text, so entries by one user share one string. Setting another user
// leaves the earlier text in the pool.
void AuditTrailEntry::mSetUser(const char* text) { m_user = trail->m_userPool->mAdd(text); }
void AuditTrailEntry::mSetDescription(const char* text) { m_description = trail->m_descPool->mAdd(text); }

std::string audit_app_version_text() {
  const ProductIdentity& id = app_identity();
  // audit_first_sealed_version_entry recognises entries by the product name and space at the start
  // of this text, so the two must change together.
  return id.product_name + " " + id.version + " build " + id.build_text;
}

void AuditTrailEntry::mSetAppVersion() { mSetAppVersionText(audit_app_version_text().c_str()); }

void AuditTrailEntry::mSetAppVersionText(const char* text) { m_version = trail->m_appPool->mAdd(text); }

void AuditTrailEntry::mSetDetails(const AuditEntryDetails& details) {
  for (const std::string& line : details.lines) m_details->mAppend(line.c_str());
  m_detailX1 = details.x1;
  m_detailY1 = details.y1;
  m_detailX2 = details.x2;
  m_detailY2 = details.y2;
}

void AuditTrailEntry::mSetComment(const char* text) {
  reserve_room(trail->mHeap(), text_room(text_length(text)));
  HeapLock lock(trail->mHeap());
  copy_into(m_comment, text);
  trail->mTouch();
}

std::string AuditTrailEntry::mGetUser() const { return trail->m_userPool->mGet(m_user); }
std::string AuditTrailEntry::mGetDescription() const { return trail->m_descPool->mGet(m_description); }
std::string AuditTrailEntry::mGetAppVersion() const { return trail->m_appPool->mGet(m_version); }

std::string AuditTrailEntry::mGetFileName() const {
  return trail && trail->owner ? trail->owner->mGetFileName() : std::string();
}

std::string AuditTrailEntry::mGetComment() const {
  return m_comment.m_buffer ? std::string(m_comment.m_buffer) : std::string();
}

std::string AuditTrailEntry::mGetPositionText() const {
  return audit_position_text(m_detailX1, m_detailY1, m_detailX2, m_detailY2);
}

std::string AuditTrailEntry::mGetDetailLine(uint32_t n) const {
  if (n >= mDetailCount()) return {};
  if (n == 0) {
    std::string position = mGetPositionText();
    if (!position.empty()) return position;
  }
  return m_details->mAt(n);
}

std::string AuditTrailEntry::mFieldText(int32_t field, uint32_t row) const {
  switch (field) {
    case AUDIT_FIELD_TIME: {
      std::string date = tm_format(m_time, TM_DATE_YMD);
      return date + "/" + tm_format(m_time, TM_TIME_HMS);
    }
    case AUDIT_FIELD_USER: return mGetUser();
    case AUDIT_FIELD_DESCRIPTION: return mGetDescription();
    case AUDIT_FIELD_DETAIL: return mGetDetailLine(row);
    case AUDIT_FIELD_COMMENT: return AuditTrail::mGetLine(m_comment.m_buffer, row);
    case AUDIT_FIELD_FILE: return mGetFileName();
    case AUDIT_FIELD_APP_VERSION: return mGetAppVersion();
    default: return {};
  }
}

void AuditTrailEntry::mMarkTrailUnsaved(bool unsaved) {
  if (trail) trail->unsaved = unsaved ? 1 : 0;
}

void AuditTrailEntry::mRebase(void* new_base, void* old_base) {
  if (m_details) m_details->mRebase(new_base, old_base);
  mm_rebase(m_comment.m_buffer, new_base, old_base);
}

// ---------------------------------------------------------------------------
// The trail

AuditTrail::AuditTrail(WsFileItem* item) {
  owner = item;
  // The heap keeps this pointer for its move callback, so a trail must stay at one address for its
  // whole life.
  if (mm_setup(&heap, kAuditHeapName, kAuditHeapAuxName, kAuditHeapInitialBytes, &AuditTrail::mOnHeapMoved,
               this) != 0)
    throw CTLException("Unable to setup audit trail heap.");
  try {
    mMakeEmptyContents();
  } catch (...) {
    // The destructor will not run after a throw here, so the contents and the heap are released by
    // hand, in the destructor's order.
    mDeleteContents();
    mm_destroy(&heap);
    throw;
  }
}

AuditTrail::~AuditTrail() {
  mDeleteContents();
  mm_destroy(&heap);
}

namespace {

// The stamps of the trails' states, counted up for the whole run.
struct TrailStamps {
  uint64_t last = 0;
};
TrailStamps g_trail_stamps;

}  // namespace

// Each call takes the next number of the run, whichever trail it is for, so two trails do not
// share a stamp and a later state has a higher one.
void AuditTrail::mTouch() { m_stamp = ++g_trail_stamps.last; }

void AuditTrail::mMakeEmptyContents() {
  mTouch();
  m_entries = m_entryVectorStore.make(&heap, 0);
  m_userPool = m_poolStore.make(this);
  m_descPool = m_poolStore.make(this);
  m_appPool = m_poolStore.make(this);
}

std::vector<uint64_t>* AuditTrail::mPoolHashes(const AuditTrailStringPool* pool) const {
  if (!pool) return nullptr;
  if (pool == m_userPool) return &m_poolHashes[0];
  if (pool == m_descPool) return &m_poolHashes[1];
  if (pool == m_appPool) return &m_poolHashes[2];
  return nullptr;
}

void AuditTrail::mDeleteContents() {
  mTouch();
  for (std::vector<uint64_t>& h : m_poolHashes) h.clear();
  // The pointers are cleared before the stores that hold their objects. The signature digests are
  // keyed by entry address and must go too, or a new entry at the same address could take up an
  // old digest.
  m_entries = nullptr;
  m_userPool = m_descPool = m_appPool = nullptr;
  m_entryStore.clear();
  m_vectorStore.clear();
  m_poolStore.clear();
  m_entryVectorStore.clear();
  m_signedData.clear();
}

void AuditTrail::mInsertEntry(AuditTrailEntry* entry) {
  mTouch();
  try {
    m_entries->mCheckReserveAndLockHeap(0);
  } catch (...) {
    mDiscardEntry(entry);
    throw;
  }
  try {
    m_entries->mAppend(entry);
  } catch (...) {
    m_entries->mUnlockHeap();
    mDiscardEntry(entry);
    throw;
  }
  m_entries->mUnlockHeap();
}

void AuditTrail::mDiscardEntry(AuditTrailEntry* entry) {
  // Only the last objects made can be given back, so nothing else may be made in either store
  // between an entry and its discard. The details pointer is read before its entry goes.
  AuditStringVector* details = entry->m_details;
  m_entryStore.discard_last(entry);
  if (details) m_vectorStore.discard_last(details);
}

AuditTrailEntry* AuditTrail::mAppendBlankEntry() {
  AuditTrailEntry* entry = m_entryStore.make(this);
  mInsertEntry(entry);
  return entry;
}

// Room for every text and array an entry may add: one reservation for the
// whole entry rather than one for each of its texts.
uint64_t AuditTrail::mEntryRoom(std::initializer_list<const char*> texts, const AuditEntryDetails& details) const {
  uint64_t room = 0;
  for (const char* t : texts) room += text_room(text_length(t));
  for (const std::string& line : details.lines) room += text_room(text_length(line.c_str()));
  for (const AuditTrailStringPool* p : {m_userPool, m_descPool, m_appPool}) {
    const AuditStringVector* v = p->m_pool;
    // An entry adds at most one text to each pool, so one growth step per pool covers it.
    if (v->m_count >= v->m_capacity)
      room += mm_heap::sbm_block_size(uint32_t(std::min<uint64_t>(
          (uint64_t(v->m_capacity) + v->m_capacity / 8 + 10) * sizeof(mm_string), UINT32_MAX / 4)));
  }
  const std::size_t lines = details.lines.size();
  uint64_t capacity = 0;
  // Counts every array the detail lines pass through while growing, not the last alone: 25 lines
  // go through capacities 10, 21 and 33, and all three are added. The loop also stops once the sum
  // is past what reserve_room accepts.
  while (capacity < lines && room <= UINT32_MAX) {
    capacity += capacity / 8 + 10;
    room += mm_heap::sbm_block_size(uint32_t(std::min<uint64_t>(capacity * sizeof(mm_string), UINT32_MAX / 4)));
  }
  return room;
}

namespace {

// The version and user texts every entry takes, made again only when what
// they are made of changes (a run adds entries by the thousand).
struct EntryTexts {
  std::string product, version, build, app_version;
  std::string account, full_name, user;
};
EntryTexts g_entry_texts;

const std::string& entry_app_version() {
  EntryTexts& t = g_entry_texts;
  const ProductIdentity& id = app_identity();
  // Rebuilt only when one of its parts differs from the cached copy. The returned reference is to
  // the cache, so the next rebuild changes the text under a caller that kept it.
  if (t.app_version.empty() || t.product != id.product_name || t.version != id.version || t.build != id.build_text) {
    t.product = id.product_name;
    t.version = id.version;
    t.build = id.build_text;
    t.app_version = audit_app_version_text();
  }
  return t.app_version;
}

const std::string& entry_user() {
  EntryTexts& t = g_entry_texts;
  const CurrentUser& u = security_current_user();
  if (t.user.empty() || t.account != u.account || t.full_name != u.full_name) {
    t.account = u.account;
    t.full_name = u.full_name;
    t.user = security_user_label(u);
  }
  return t.user;
}

}  // namespace

void AuditTrail::mAddEntry(const char* description, int32_t category, const AuditEntryDetails& details) {
  const std::string& version = entry_app_version();
  const std::string& user = entry_user();
  // The sum has to cover all that is inserted under the lock: the texts, the array growth of pools
  // and details, and, just below, that of the entry list.
  uint64_t room = mEntryRoom({version.c_str(), description, user.c_str()}, details);
  if (m_entries->size() >= m_entries->capacity())
    room += mm_heap::sbm_block_size(uint32_t(std::min<uint64_t>(
        uint64_t(m_entries->mGrownCapacity()) * sizeof(AuditTrailEntry*), UINT32_MAX / 4)));
  reserve_room(&heap, room);
  AuditTrailEntry* added = m_entryStore.make(this, category);
  HeapLock lock(&heap);
  try {
    m_entries->mAppend(added);
  } catch (...) {
    mDiscardEntry(added);
    throw;
  }
  // The entry is already in the list; these calls fill it in, and each finds the heap locked and
  // neither reserves nor unlocks.
  added->mSetAppVersionText(version.c_str());
  added->mSetDescription(description);
  added->mSetDetails(details);
  added->mSetUser(user.c_str());
  unsaved = 1;
  mTouch();
}

void AuditTrail::mAddSignature(const char* comment, const char* signer) {
  const char* menu = fun_menu_text(kAuditSignFunction);
  mAddEntry(menu ? menu : "Unknown command", AUDIT_FILTER_SIGNATURE, AuditEntryDetails::mInit());
  AuditTrailEntry* last = mEntry(mEntryCount() - 1);
  // The entry was made under the current user; the signer's number now replaces that one.
  last->mSetUser(signer);
  last->mSetComment(comment);
  // Locks the whole trail, the new signature included, so from now on each comment is part of the
  // sealed bytes.
  for (AuditTrailEntry* e : *m_entries) e->m_locked = 1;
}

void AuditTrail::mCopyEntry(const AuditTrailEntry& from, AuditTrailEntry* to) {
  // Copies by text, as numbers differ between the pools of two trails. Time, texts, area, category
  // and lock flag all carry over, so a copy into a blank entry gives the same canonical bytes as
  // its source.
  to->m_time = from.m_time;
  to->mSetUser(from.mGetUser().c_str());
  to->mSetDescription(from.mGetDescription().c_str());
  // The source may be this trail: its texts are taken before each insertion.
  for (uint32_t i = 0; i < from.mDetailCount(); ++i) {
    std::string line = from.m_details->mAt(i);
    to->m_details->mAppend(line.c_str());
  }
  to->m_detailX1 = from.m_detailX1;
  to->m_detailY1 = from.m_detailY1;
  to->m_detailX2 = from.m_detailX2;
  to->m_detailY2 = from.m_detailY2;
  to->mSetAppVersionText(from.mGetAppVersion().c_str());
  std::string comment = from.mGetComment();
  if (!comment.empty()) to->mSetComment(comment.c_str());
  to->m_filter = from.m_filter;
  to->m_locked = from.m_locked;
}

void AuditTrail::mCopyEntries(const AuditTrail* source) {
  if (!source || source->mEntryCount() == 0) return;
  // Taken once before the loop: when a trail is copied onto itself the list grows with each turn,
  // and the loop would otherwise not end.
  const uint32_t count = source->mEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    // Still used after mAppendBlankEntry, so the entry store must leave existing entries at their
    // addresses.
    const AuditTrailEntry* from = source->mEntry(i);
    AuditTrailEntry* to = mAppendBlankEntry();
    mCopyEntry(*from, to);
    auto sealed = source->m_signedData.find(from);
    // Carries a signature's digest over to its copy, so that the next seal does not take the data
    // then in the file for it.
    if (sealed != source->m_signedData.end()) m_signedData[to] = sealed->second;
  }
  unsaved = 1;
}

void AuditTrail::mCopyIntoNewDocument(const AuditTrail* source, const std::string& source_file) {
  if (!source || source->mEntryCount() == 0) return;
  mCopyEntries(source);
  // This last entry is no signature, so a document made from a signed one does not count as signed
  // itself.
  mAddEntry(("Made from " + source_file).c_str(), AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
}

bool AuditTrail::mLatestVersionSigned() const {
  const uint32_t n = mEntryCount();
  return n > 0 && mEntry(n - 1)->m_filter == AUDIT_FILTER_SIGNATURE;
}

void AuditTrail::mOnHeapMoved(void* self, void* new_base, void* old_base) {
  auto* t = static_cast<AuditTrail*>(self);
  // While a read fills the trail, only the reader holds pointers into it.
  if (t->m_reader) {
    t->m_reader->mOnHeapMoved(new_base, old_base);
    return;
  }
  if (t->m_entries) {
    // The list's own array is shifted before it is walked. Pool texts are not reached through the
    // entries, so the pools get their turn afterwards.
    t->m_entries->mRebase(new_base, old_base);
    for (AuditTrailEntry* e : *t->m_entries) e->mRebase(new_base, old_base);
  }
  for (AuditTrailStringPool* p : {t->m_userPool, t->m_descPool, t->m_appPool})
    if (p) p->mRebase(new_base, old_base);
}

// "\r\n", "\r" and "\n" each end a line: comments typed here end theirs in
// "\n", those of older files in "\r\n".
uint32_t AuditTrail::mCountLines(const char* text) {
  uint32_t lines = 1;
  if (!text) return lines;
  std::size_t width = 0;
  // A text that ends in a line end has an empty last line: "a\r\nb\n" counts 3.
  for (const char* p = text; *p; p += width) {
    if (line_end(p, &width)) ++lines;
    else width = 1;
  }
  return lines;
}

std::string AuditTrail::mGetLine(const char* text, uint32_t n) {
  if (!text) return {};
  const char* start = text;
  uint32_t line = 0;
  std::size_t width = 0;
  for (const char* p = text;; p += width) {
    bool end = *p == 0;
    // The terminator closes the last line as a line end closes the others. For "a\r\nb" and n = 1,
    // the pair at offset 1 moves start to 3, and the terminator at 4 gives "b".
    if (end || line_end(p, &width)) {
      if (line == n) return std::string(start, std::size_t(p - start));
      if (end) return {};
      ++line;
      start = p + width;
    } else {
      width = 1;
    }
  }
}

bool AuditTrail::mCheckComment(const char* text) {
  std::size_t longest = 0;
  const uint32_t lines = mCountLines(text);
  // Lines are measured in bytes without their line ends, and one of exactly kAuditCommentLineMax
  // still passes.
  for (uint32_t n = 0; n < lines; ++n) longest = std::max(longest, mGetLine(text, n).size());
  if (longest <= kAuditCommentLineMax) return true;
  std::string detail =
      "One line of the comment is longer than " + std::to_string(kAuditCommentLineMax) + " characters.";
  app_commands().mAlert(ALERT_ALERT, "Comment to long", detail.c_str(), nullptr);
  return false;
}

// ---------------------------------------------------------------------------
// Merging

void AuditEntryList::mMerge(const std::vector<CAuditFilter>& filters) {
  m_merged.clear();
  auto passes = [&](const AuditTrailEntry* e) {
    for (const CAuditFilter& f : filters)
      if (f.code == e->m_filter) return true;
    return false;
  };
  // One position per trail, moving only forward. Each round takes the earliest of the trails' next
  // passing entries, so the result is in time order only if each trail is.
  std::vector<uint32_t> cursor(m_trails.size(), 0);
  for (;;) {
    int best = -1;
    uint32_t best_time = 0;
    for (std::size_t t = 0; t < m_trails.size(); ++t) {
      const AuditTrail* trail = m_trails[t];
      if (!trail) continue;
      const uint32_t n = trail->mEntryCount();
      while (cursor[t] < n && !passes(trail->mEntry(cursor[t]))) ++cursor[t];
      if (cursor[t] >= n) continue;
      const uint32_t time = trail->mEntry(cursor[t])->m_time;
      // The strict comparison leaves ties to the trail listed first: trails with times 5, 9 and 5,
      // 7 merge as 5 of the first, 5 of the second, 7, 9.
      if (best < 0 || time < best_time) {
        best = int(t);
        best_time = time;
      }
    }
    if (best < 0) return;
    // Pointers into the trails are kept, not copies, so the trails must outlive the merged list.
    m_merged.push_back(m_trails[std::size_t(best)]->mEntry(cursor[std::size_t(best)]));
    ++cursor[std::size_t(best)];
  }
}
