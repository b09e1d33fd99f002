// The audit trail of a document: the dated list of what was done to it, by
// whom and with which program version, with optional detail lines, an area
// of the image and a comment. A trail keeps its texts and arrays in a
// movable heap of its own; the entry, pool and vector objects lie outside
// it, in stores of the trail, and point into it; the heap's move callback
// rebases those pointers whenever the heap grows elsewhere.
//
// The records the stable file stores (AuditTrailRecord, AuditTrailEntry,
// AuditTrailStringPool, AuditStringVector, the entry pointer vector) are
// standard-layout structures: the record layer fills their fields in place.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/large_page_buffer.h"
#include "foundation/named_heap.h"

class AuditTrail;
class AuditEntryDetails;
class CStableFileIO;
class WsFileItem;
struct AuditTrailEntry;

// Category codes of the entries.
enum : int32_t {
  AUDIT_FILTER_SAVE = 201,
  AUDIT_FILTER_SIGNATURE = 202,
  AUDIT_FILTER_ACQUIRE_IMAGE = 203,
  AUDIT_FILTER_IMAGE_OPERATIONS = 204,
  AUDIT_FILTER_OVERLAY = 205,
  AUDIT_FILTER_LANES = 301,
  AUDIT_FILTER_BANDS = 302,
  AUDIT_FILTER_LANE_MATCH = 303,
  AUDIT_FILTER_LANE_ANALYSIS = 304,
  AUDIT_FILTER_SPOT = 401,
  AUDIT_FILTER_MATCH = 402,
  AUDIT_FILTER_ANALYSIS = 403,
  AUDIT_FILTER_IDENTIFY = 404,
};

// The columns a report can show of an entry.
enum : int32_t {
  AUDIT_FIELD_TIME = 101,
  AUDIT_FIELD_USER = 102,
  AUDIT_FIELD_DESCRIPTION = 103,
  AUDIT_FIELD_DETAIL = 104,
  AUDIT_FIELD_COMMENT = 105,
  AUDIT_FIELD_FILE = 106,
  AUDIT_FIELD_APP_VERSION = 107,
};

// The menu function of the signature command, whose menu text describes
// signature entries.
constexpr int32_t kAuditSignFunction = 7650;
// The longest line a comment may have.
constexpr std::size_t kAuditCommentLineMax = 40;
// Initial size of a trail's heap.
constexpr uint32_t kAuditHeapInitialBytes = 4096;

struct CAuditFilter {
  int32_t code = 0;
  std::string name;
};
struct AuditEntryField {
  int32_t code = 0;
  std::string name;
};

// The categories listed for an application identity (256 or 512 for this
// product: 201-205 and 401-404).
constexpr int32_t kAuditApplicationIdentity = 256;
std::vector<CAuditFilter> audit_category_filters(int32_t application_identity = kAuditApplicationIdentity);
std::vector<AuditEntryField> audit_entry_fields();

// A vector of texts in a named heap (the record "AuditTrailStringVector"):
// the element array and every text lie in the heap.
struct AuditStringVector {
  mm_string* m_data = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
  mm_heap* m_heap = nullptr;

  // Throws CTLException "Null heap argument" without a heap.
  explicit AuditStringVector(mm_heap* heap);
  // Appends a copy of the text; the heap is reserved first and locked for
  // the insertion, so nothing moves under it.
  void mAppend(const char* text);
  const char* mAt(uint32_t index) const;
  void mRebase(void* new_base, void* old_base);
};

using AuditEntryPtrVector = mm_vector<AuditTrailEntry*>;

// The objects of one type that a trail holds outside its heap (entries,
// vectors, pools), in blocks that never move: one allocation for many
// objects rather than one each; a large block lies on large pages (the
// first touch of fresh 4 kB pages cost more than making the objects). They
// go all together, with the trail's contents.
template <class T>
class AuditObjectStore {
 public:
  AuditObjectStore() = default;
  AuditObjectStore(const AuditObjectStore&) = delete;
  AuditObjectStore& operator=(const AuditObjectStore&) = delete;
  ~AuditObjectStore() { clear(); }

  template <class... Args>
  T* make(Args&&... args) {
    if (m_blocks.empty() || m_blocks.back().used == m_blocks.back().capacity)
      add_block(m_blocks.empty() ? kFirstBlock : std::min(2 * m_blocks.back().capacity, kLargestBlock));
    Block& b = m_blocks.back();
    T* p = new (b.data + b.used) T(std::forward<Args>(args)...);
    ++b.used;
    ++m_size;
    return p;
  }
  // Room for n more objects in one block.
  void reserve(std::size_t n) {
    if (!n) return;
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < n)
      add_block(std::max(n, kFirstBlock));
  }
  // Takes back the object made last, when p is that one (a failed insertion).
  void discard_last(T* p) {
    if (m_blocks.empty()) return;
    Block& b = m_blocks.back();
    if (!b.used || b.data + b.used - 1 != p) return;
    p->~T();
    --b.used;
    --m_size;
  }
  // The object's place in the order of making, or -1 when p is none of
  // this store's objects.
  long index_of(const void* p) const {
    std::size_t before = 0;
    for (const Block& b : m_blocks) {
      const T* q = static_cast<const T*>(p);
      if (q >= b.data && q < b.data + b.used) {
        const std::size_t bytes = std::size_t(reinterpret_cast<const char*>(q) - reinterpret_cast<const char*>(b.data));
        return bytes % sizeof(T) ? -1 : long(before + bytes / sizeof(T));
      }
      before += b.used;
    }
    return -1;
  }
  std::size_t size() const { return m_size; }
  void clear() {
    for (Block& b : m_blocks) {
      for (std::size_t i = 0; i < b.used; ++i) b.data[i].~T();
      if (b.mapping.base) large_page_unmap(b.mapping);
      else std::allocator<T>().deallocate(b.data, b.capacity);
    }
    m_blocks.clear();
    m_size = 0;
  }

 private:
  static constexpr std::size_t kFirstBlock = 16;
  // Blocks grow to a large page's worth of objects.
  static constexpr std::size_t kLargeBlockBytes = std::size_t(2) << 20;
  static constexpr std::size_t kLargestBlock = (kLargeBlockBytes + sizeof(T) - 1) / sizeof(T);
  struct Block {
    T* data;
    std::size_t capacity;
    std::size_t used;
    LargePageMapping mapping;
  };
  void add_block(std::size_t capacity) {
    m_blocks.reserve(m_blocks.size() + 1);
    Block b{nullptr, capacity, 0, LargePageMapping()};
    if (capacity > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    if (capacity * sizeof(T) >= kLargeBlockBytes) {
      b.mapping = large_page_map(capacity * sizeof(T));
      if (!b.mapping.base) throw std::bad_alloc();
      b.data = static_cast<T*>(b.mapping.start);
    } else {
      b.data = std::allocator<T>().allocate(capacity);
    }
    m_blocks.push_back(b);
  }
  std::vector<Block> m_blocks;
  std::size_t m_size = 0;
};

// Distinct texts addressed by a 1-based index; 0 and indexes above the count
// are the empty text.
struct AuditTrailStringPool {
  AuditTrail* trail = nullptr;
  AuditStringVector* m_pool = nullptr;

  // With an empty vector of the trail's.
  explicit AuditTrailStringPool(AuditTrail* owner);
  // With the given vector (null: a read sets it).
  AuditTrailStringPool(AuditTrail* owner, AuditStringVector* pool);
  AuditTrailStringPool(const AuditTrailStringPool&) = delete;
  AuditTrailStringPool& operator=(const AuditTrailStringPool&) = delete;
  uint32_t mFind(const char* text) const;
  uint32_t mAdd(const char* text);
  std::string mGet(uint32_t index) const;
  // The same without a copy (valid until the pool or the heap changes).
  const char* mText(uint32_t index) const;
  uint32_t mCount() const { return m_pool ? m_pool->m_count : 0; }
  void mRebase(void* new_base, void* old_base);
};

// One event of a trail.
struct AuditTrailEntry {
  AuditTrail* trail = nullptr;
  uint32_t m_time = 0;
  uint32_t m_user = 0;
  uint32_t m_description = 0;
  AuditStringVector* m_details = nullptr;
  float m_detailX1 = 0, m_detailY1 = 0, m_detailX2 = 0, m_detailY2 = 0;
  uint32_t m_version = 0;
  mm_string m_comment;
  int32_t m_filter = 0;
  uint8_t m_locked = 0;

  // A new entry stamped now with the category.
  AuditTrailEntry(AuditTrail* owner, int32_t category);
  // A blank entry (time and category 0) for copying, with an empty detail
  // vector of the trail's.
  explicit AuditTrailEntry(AuditTrail* owner);
  // A blank entry with the given detail vector (null: a read sets it).
  AuditTrailEntry(AuditTrail* owner, AuditStringVector* details);
  AuditTrailEntry(const AuditTrailEntry&) = delete;
  AuditTrailEntry& operator=(const AuditTrailEntry&) = delete;

  void mSetUser(const char* text);
  void mSetDescription(const char* text);
  void mSetAppVersion();
  void mSetAppVersionText(const char* text);
  void mSetDetails(const AuditEntryDetails& details);
  void mSetComment(const char* text);

  std::string mGetUser() const;
  std::string mGetDescription() const;
  std::string mGetAppVersion() const;
  std::string mGetFileName() const;
  std::string mGetComment() const;
  uint32_t mDetailCount() const { return m_details ? m_details->m_count : 0; }
  std::string mGetDetailLine(uint32_t n) const;
  std::string mGetPositionText() const;
  // The report's text of a field for the entry's row n.
  std::string mFieldText(int32_t field, uint32_t row) const;

  void mMarkTrailUnsaved(bool unsaved);
  void mRebase(void* new_base, void* old_base);

  // The entry's area on its document's image window (audit_highlight.h):
  // shown (zoomed in with zoom) and marked; the mark installed on the owner
  // item's window; every mark of the document taken away.
  void mHighlight(bool zoom) const;
  void mInstallHighlight() const;
  void mClearHighlights() const;
};

// The stored part of a trail (record "AuditTrail"): heap, owner and unsaved
// flag are not stored.
struct AuditTrailRecord {
  mm_heap heap;
  WsFileItem* owner = nullptr;
  AuditEntryPtrVector* m_entries = nullptr;
  AuditTrailStringPool* m_userPool = nullptr;
  AuditTrailStringPool* m_descPool = nullptr;
  AuditTrailStringPool* m_appPool = nullptr;
  uint8_t unsaved = 0;
};

using AuditDigest = std::array<uint8_t, 32>;

// What reading a trail found about it (beyond its entries).
enum class AuditSealState { NotRead, NotSealed, Sealed, Broken };

class AuditTrail : public AuditTrailRecord {
 public:
  // Throws CTLException "Unable to setup audit trail heap." when the heap
  // cannot be set up.
  explicit AuditTrail(WsFileItem* owner);
  AuditTrail(const AuditTrail&) = delete;
  AuditTrail& operator=(const AuditTrail&) = delete;
  ~AuditTrail();

  void mAddEntry(const char* description, int32_t category, const AuditEntryDetails& details);
  void mAddSignature(const char* comment, const char* signer);
  // Appends copies of the source's entries as they are (a checkpoint of the
  // same document); nothing for a null or empty source.
  void mCopyEntries(const AuditTrail* source);
  // A new document made from the source: its entries, then an entry that
  // says where the document came from, so that it never reads as signed by
  // the signatures of the source.
  void mCopyIntoNewDocument(const AuditTrail* source, const std::string& source_file);
  bool mLatestVersionSigned() const;
  static void mOnHeapMoved(void* trail, void* new_base, void* old_base);

  static uint32_t mCountLines(const char* text);
  static std::string mGetLine(const char* text, uint32_t n);
  static bool mCheckComment(const char* text);

  uint32_t mEntryCount() const { return m_entries ? m_entries->size() : 0; }
  AuditTrailEntry* mEntry(uint32_t i) const { return (*m_entries)[i]; }
  mm_heap* mHeap() { return &heap; }

  // Appends a blank entry (the heap reserved for its pointer) and returns it.
  AuditTrailEntry* mAppendBlankEntry();
  // Copies one entry's contents (texts through this trail's pools).
  void mCopyEntry(const AuditTrailEntry& from, AuditTrailEntry* to);
  // Drops every entry, pool and vector (before a read fills them anew) and
  // makes the empty ones again.
  void mDeleteContents();
  void mMakeEmptyContents();

  // The hashes of each pool's texts in pool order (user, description,
  // version), so that a text is compared only with the texts of its hash;
  // made as texts are looked up, dropped with the contents. Null for a pool
  // that is none of the three.
  std::vector<uint64_t>* mPoolHashes(const AuditTrailStringPool* pool) const;

  // The trail's objects outside its heap: what it makes, and what a read
  // makes for it (which the trail keeps whether its graph names them or
  // not, until its contents go).
  AuditObjectStore<AuditTrailEntry> m_entryStore;
  AuditObjectStore<AuditStringVector> m_vectorStore;
  AuditObjectStore<AuditTrailStringPool> m_poolStore;
  AuditObjectStore<AuditEntryPtrVector> m_entryVectorStore;

  // The reader while a read is under way: heap moves go to it.
  CStableFileIO* m_reader = nullptr;

  // A number no other state of any trail had: it changes whenever entries
  // come or go, a comment changes or a seal is read or written, so that
  // those who keep pointers to the entries (the audit report) can tell
  // that theirs are stale.
  uint64_t mStamp() const { return m_stamp; }
  void mTouch();

  // Seal bookkeeping, not stored with the records: the data digest that a
  // signature entry was sealed with, and what the last read found.
  std::map<const AuditTrailEntry*, AuditDigest> m_signedData;
  AuditSealState m_sealState = AuditSealState::NotRead;
  std::string m_sealVerdict;  // a text for the user, empty when nothing to say
  uint32_t m_firstBadEntry = 0;  // 1-based; 0 when none
  bool m_openReadOnly = false;
  // A trail that could not be read: its stored blocks, written back as they
  // were, so that a save never discards the history.
  bool m_preserved = false;
  std::vector<std::pair<std::pair<int, uint32_t>, std::vector<uint8_t>>> m_preservedBlocks;

 private:
  mutable std::array<std::vector<uint64_t>, 3> m_poolHashes;
  uint64_t m_stamp = 0;
  void mInsertEntry(AuditTrailEntry* entry);
  // Takes back an entry made last that could not be inserted.
  void mDiscardEntry(AuditTrailEntry* entry);
  uint64_t mEntryRoom(std::initializer_list<const char*> texts, const AuditEntryDetails& details) const;
};

// The application version an entry records: product, version and build.
std::string audit_app_version_text();

// The trails of one document merged by time, filtered by category.
class AuditEntryList {
 public:
  explicit AuditEntryList(std::vector<const AuditTrail*> trails) : m_trails(std::move(trails)) {}
  void mMerge(const std::vector<CAuditFilter>& filters);
  const std::vector<const AuditTrailEntry*>& mEntries() const { return m_merged; }

 private:
  std::vector<const AuditTrail*> m_trails;
  std::vector<const AuditTrailEntry*> m_merged;
};
