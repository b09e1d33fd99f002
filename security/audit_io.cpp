/*
 * Stores an audit trail in a stable file as a graph of typed records and reads it back. One table
 * describes the records in memory, another fixes their byte places in the file, and each
 * AuditTrailIO registers both before use. Writing hands the trail's record to the base class,
 * which follows the pointers. Reading empties the trail, lets the base class obtain objects
 * through mCreateObject, and then has mAdopt check the graph they form. When any of this throws,
 * the trail is left with empty contents and the exception goes on to the caller.
 */
#include "security/audit_io.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "foundation/exceptions.h"
#include "foundation/named_heap.h"
#include "foundation/stable_file.h"

namespace {

constexpr const char* kAuditIoTag = "HA";
constexpr const char* kAuditSchemaName = "Audit Trail";
constexpr uint32_t kAuditEnumBytes = 4;
constexpr uint32_t kAuditOneRecord = 1;
constexpr uint16_t kMmStringType = 131;

// The member's name doubles as the field's name in the schema, so renaming a member renames the
// field too.
#define AUDIT_FIELD(id, kind, type, member, ...) \
  sf_field(id, kind, offsetof(type, member), #member, ##__VA_ARGS__)

// The file layout of each field (by id) and of each record: the trail's
// stored records keep the places of their in-memory originals, whose
// run-time members (heap, owner, padding) are written as zeros.
using FileLayout = StoredRecordLayout;
// A row gives the record type, its size in the file and pairs of field id and byte offset. In the
// entry record, field 1 at 4 leaves bytes 0 to 3 unused, and field 10 at 40 has 12 bytes before
// field 11 at 52. The ids must match those in AuditTypes, and changing a number here changes the
// file format.
const std::vector<FileLayout>& file_layouts() {
  static const std::vector<FileLayout> layouts = {
      {AUDIT_REC_TRAIL, 116, {{1, 96}, {2, 100}, {3, 104}, {4, 108}}},
      {AUDIT_REC_ENTRY,
       60,
       {{1, 4}, {2, 8}, {3, 12}, {4, 16}, {5, 20}, {6, 24}, {7, 28}, {8, 32}, {9, 36}, {10, 40}, {11, 52}, {12, 56}}},
      {AUDIT_REC_ENTRY_PTR, 4, {{1, 0}}},
      {AUDIT_REC_ENTRY_PTR_VECTOR, 16, {{1, 0}, {2, 4}, {3, 8}}},
      {AUDIT_REC_STRING_POOL, 8, {{1, 4}}},
      {AUDIT_REC_STRING_VECTOR, 16, {{1, 0}, {2, 4}, {3, 8}}},
  };
  return layouts;
}

// The in-memory side of the schema: offsets and sizes come from the compiler, so they follow the
// classes, while the file places stay fixed in file_layouts. Members are initialised in the order
// they are declared, so the field arrays must stand before records, which is built from them. The
// field counts passed to sf_record are written by hand and change with the arrays.
struct AuditTypes {
  Field trail[4] = {
      sf_pointer_field(1, offsetof(AuditTrailRecord, m_entries), "m_entries", AUDIT_REC_ENTRY_PTR_VECTOR, 0,
                       kAuditOneRecord),
      sf_pointer_field(2, offsetof(AuditTrailRecord, m_userPool), "m_userPool", AUDIT_REC_STRING_POOL, 0,
                       kAuditOneRecord),
      sf_pointer_field(3, offsetof(AuditTrailRecord, m_descPool), "m_descPool", AUDIT_REC_STRING_POOL, 0,
                       kAuditOneRecord),
      sf_pointer_field(4, offsetof(AuditTrailRecord, m_appPool), "m_appPool", AUDIT_REC_STRING_POOL, 0,
                       kAuditOneRecord),
  };
  Field entry[12] = {
      AUDIT_FIELD(1, SF_ulong, AuditTrailEntry, m_time),
      AUDIT_FIELD(2, SF_ulong, AuditTrailEntry, m_user),
      AUDIT_FIELD(3, SF_ulong, AuditTrailEntry, m_description),
      sf_pointer_field(4, offsetof(AuditTrailEntry, m_details), "m_details", AUDIT_REC_STRING_VECTOR, 0,
                       kAuditOneRecord),
      AUDIT_FIELD(5, SF_float, AuditTrailEntry, m_detailX1),
      AUDIT_FIELD(6, SF_float, AuditTrailEntry, m_detailY1),
      AUDIT_FIELD(7, SF_float, AuditTrailEntry, m_detailX2),
      AUDIT_FIELD(8, SF_float, AuditTrailEntry, m_detailY2),
      AUDIT_FIELD(9, SF_ulong, AuditTrailEntry, m_version),
      AUDIT_FIELD(10, kMmStringType, AuditTrailEntry, m_comment),
      AUDIT_FIELD(11, SF_enum, AuditTrailEntry, m_filter, 1, nullptr, kAuditEnumBytes),
      AUDIT_FIELD(12, SF_ubyte, AuditTrailEntry, m_locked),
  };
  // The entry vector holds pointers, so its element type is a record made of a single pointer at
  // offset 0, which leads to the entry.
  Field entryPtr[1] = {
      sf_pointer_field(1, 0, "AuditTrailEntryPtr", AUDIT_REC_ENTRY, 0, kAuditOneRecord),
  };
  // The vector description twice, with the element type of each.
  Field entryVector[3] = {
      sf_pointer_field(1, offsetof(AuditEntryPtrVector, m_data), "m_mmvectorList", AUDIT_REC_ENTRY_PTR, 2, 0, 0,
                       3),
      sf_field(2, SF_slong, offsetof(AuditEntryPtrVector, m_count), "m_mmvectorUsed"),
      sf_field(3, SF_slong, offsetof(AuditEntryPtrVector, m_capacity), "m_mmvectorAvail"),
  };
  Field pool[1] = {
      sf_pointer_field(1, offsetof(AuditTrailStringPool, m_pool), "m_pool", AUDIT_REC_STRING_VECTOR, 0,
                       kAuditOneRecord),
  };
  Field stringVector[3] = {
      sf_pointer_field(1, offsetof(AuditStringVector, m_data), "m_mmvectorList", kMmStringType, 2, 0, 0, 3),
      sf_field(2, SF_slong, offsetof(AuditStringVector, m_count), "m_mmvectorUsed"),
      sf_field(3, SF_slong, offsetof(AuditStringVector, m_capacity), "m_mmvectorAvail"),
  };
  Record records[6] = {
      sf_record(AUDIT_REC_TRAIL, "AuditTrail", sizeof(AuditTrailRecord), trail, 4, AUDIT_SCHEMA_VERSION,
                AUDIT_REC_FLAGS),
      sf_record(AUDIT_REC_ENTRY, "AuditTrailEntry", sizeof(AuditTrailEntry), entry, 12, AUDIT_SCHEMA_VERSION,
                AUDIT_REC_FLAGS),
      sf_record(AUDIT_REC_ENTRY_PTR, "AuditTrailEntryPtr", sizeof(AuditTrailEntry*), entryPtr, 1,
                AUDIT_SCHEMA_VERSION, AUDIT_REC_FLAGS),
      sf_record(AUDIT_REC_ENTRY_PTR_VECTOR, "AuditTrailEntryPtrVector", sizeof(AuditEntryPtrVector), entryVector,
                3, AUDIT_SCHEMA_VERSION, AUDIT_REC_FLAGS),
      sf_record(AUDIT_REC_STRING_POOL, "AuditTrailStringPool", sizeof(AuditTrailStringPool), pool, 1,
                AUDIT_SCHEMA_VERSION, AUDIT_REC_FLAGS),
      sf_record(AUDIT_REC_STRING_VECTOR, "AuditTrailStringVector", sizeof(AuditStringVector), stringVector, 3,
                AUDIT_SCHEMA_VERSION, AUDIT_REC_FLAGS),
  };
};

#undef AUDIT_FIELD

AuditTypes& audit_types() {
  static AuditTypes types;
  return types;
}

// Called while the base class is being initialised, before a constructor body could test the
// trail; a null one throws here instead of being dereferenced.
mm_heap* heap_of(AuditTrail* trail) {
  if (!trail) throw CTLException(kAuditIoTag);
  return trail->mHeap();
}

// Whatever mAdopt finds inconsistent is reported as one error, a bad file format.
[[noreturn]] void bad_graph() { throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT); }

}  // namespace

const Record* audit_record_types(int* count) {
  // Must equal the length of AuditTypes::records.
  if (count) *count = 6;
  return audit_types().records;
}

AuditTrailIO::AuditTrailIO(SFB_Handle* file, AuditTrail* trail) : CStableFileIO(heap_of(trail)), m_trail(trail) {
  if (!file) throw CTLException(kAuditIoTag);
  mSetHandle(file);
  mRegisterSchema();
}

// Shares the other reader's file handle but takes the heap from its own trail and registers its
// own schema.
AuditTrailIO::AuditTrailIO(CStableFileIO* other, AuditTrail* trail)
    : CStableFileIO(heap_of(trail)), m_trail(trail) {
  if (!other || !other->m_handle) throw CTLException(kAuditIoTag);
  mSetHandle(other->m_handle);
  mRegisterSchema();
}

AuditTrailIO::~AuditTrailIO() {
  // Clears the trail's link only when it points to this object, so another reader's link survives.
  if (m_trail && m_trail->m_reader == this) m_trail->m_reader = nullptr;
}

void AuditTrailIO::mRegisterSchema() {
  m_dictionary->type = AUDIT_FILE_TYPE;
  m_dictionary->flags = 0;
  m_dictionary->version = AUDIT_SCHEMA_VERSION;
  m_dictionary->name = kAuditSchemaName;
  // Each object of a trail has one owner, which the reader checks.
  m_dictionary->tree = 1;
  for (const Record& r : audit_types().records) mAddRecordType(&r);
  mRegisterBuiltinTypes();
  // Comes after the record types are added, since the layouts name those types.
  mPinLayout();
}

// The record layer would pack the stored fields together; the trail's
// records keep their documented places instead.
void AuditTrailIO::mPinLayout() { mPinLayouts(file_layouts(), kAuditIoTag); }

// The five types listed are objects kept in the trail's stores. The rest, such as arrays of entry
// pointers, arrays of strings and character data, are plain runs in the heap. The cases of
// mCreateObject draw the same line, so a new stored type has to be added in both places.
bool AuditTrailIO::mIsHeapType(int type) {
  return type != AUDIT_REC_TRAIL && type != AUDIT_REC_ENTRY && type != AUDIT_REC_ENTRY_PTR_VECTOR &&
         type != AUDIT_REC_STRING_POOL && type != AUDIT_REC_STRING_VECTOR;
}

template <class T>
void AuditTrailIO::mReserveFor(AuditObjectStore<T>& store) {
  // Called for every entry and string vector made, but it acts only while the store is still
  // empty. The file's statistics then give the number of objects to expect; without statistics the
  // store simply grows.
  if (store.size() || !m_statistics) return;
  for (uint32_t i = 0; i < m_statistics->nentries; ++i)
    if (m_statistics->entries[i].type == m_recordType) store.reserve(m_statistics->entries[i].singles);
}

// Supplies the memory for the record the base class is about to read, described by m_recordType
// and m_recordBytes. A size that differs from the class's own is refused, because the fields are
// placed by that class's offsets. Refusals and failed allocations both come back as null, so
// neither exception type caught below passes through the base reader.
void* AuditTrailIO::mCreateObject() {
  if (!m_trail) return nullptr;
  AuditTrail* t = m_trail;
  try {
    switch (m_recordType) {
      case AUDIT_REC_TRAIL:
        // The root is the trail itself, not a new object. It is accepted only as the first
        // allocation and only once, so a second trail record in the file cannot overwrite it.
        if (!m_firstAllocation || m_rootGiven || m_recordBytes != sizeof(AuditTrailRecord)) return nullptr;
        m_rootGiven = true;
        // The cast yields the address of the AuditTrailRecord part, from which the field offsets
        // are counted.
        return static_cast<AuditTrailRecord*>(t);
      case AUDIT_REC_ENTRY:
        // The stored vector takes the place of the blank one.
        if (m_recordBytes != sizeof(AuditTrailEntry)) return nullptr;
        mReserveFor(t->m_entryStore);
        return t->m_entryStore.make(t, static_cast<AuditStringVector*>(nullptr));
      case AUDIT_REC_ENTRY_PTR_VECTOR:
        if (m_recordBytes != sizeof(AuditEntryPtrVector)) return nullptr;
        return t->m_entryVectorStore.make(t->mHeap(), 0);
      case AUDIT_REC_STRING_POOL:
        if (m_recordBytes != sizeof(AuditTrailStringPool)) return nullptr;
        return t->m_poolStore.make(t, static_cast<AuditStringVector*>(nullptr));
      case AUDIT_REC_STRING_VECTOR:
        if (m_recordBytes != sizeof(AuditStringVector)) return nullptr;
        mReserveFor(t->m_vectorStore);
        return t->m_vectorStore.make(t->mHeap());
      default: {
        if (m_recordBytes == 0) return nullptr;
        mm_heap* heap = t->mHeap();
        void* p = mm_alloc(heap, m_recordBytes, kAuditIoTag);
        if (!p) return nullptr;
        if (m_heapRuns.empty() && m_statistics) m_heapRuns.reserve(m_statistics->allocations);
        // Noted so that mAdopt can check that a pointer in the graph leads to the start of a run
        // of the right type and size.
        m_heapRuns.push_back(HeapRun{int64_t(static_cast<char*>(p) - heap->base), m_recordType, m_recordBytes});
        return p;
      }
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const CTLException&) {
    return nullptr;
  }
}

void AuditTrailIO::mWrite() {
  // An incomplete trail is refused before the base class writes anything; mAdopt would reject a
  // file lacking one of these parts.
  if (!m_trail || !m_trail->m_entries || !m_trail->m_userPool || !m_trail->m_descPool || !m_trail->m_appPool)
    throw CTLException(kAuditIoTag);
  m_writeTrace = false;
  CStableFileIO::mWrite(kAuditDictionaryBlock, kAuditDataBlock, static_cast<AuditTrailRecord*>(m_trail),
                        AUDIT_REC_TRAIL);
}

void AuditTrailIO::mRead() {
  // The old contents go before the read, so a failed read does not bring them back. mAdopt runs
  // inside the try as well, which means a graph it refuses is discarded just like a file that
  // could not be read.
  m_trail->mDeleteContents();
  m_rootGiven = false;
  m_trail->m_reader = this;
  try {
    CStableFileIO::mRead(kAuditDictionaryBlock, kAuditDataBlock);
    m_trail->m_reader = nullptr;
    mAdopt();
  } catch (...) {
    m_trail->m_reader = nullptr;
    mDiscard();
    throw;
  }
}

void AuditTrailIO::mDiscard() {
  // What the read made goes with the trail's contents.
  m_trail->mDeleteContents();
  // The noted runs describe heap room that belonged to the deleted contents.
  m_heapRuns.clear();
  // Leaves an empty trail rather than one without contents, so it can still be used after the
  // failure.
  m_trail->mMakeEmptyContents();
}

// Everything the graph names is checked before the trail takes anything:
// each object and each run in the heap is used once, each array lies in a
// run of its type that holds its elements, and every text is one the reader
// terminated.
void AuditTrailIO::mAdopt() {
  AuditTrail* t = m_trail;
  mm_heap* heap = t->mHeap();
  // Without a root record the trail's four pointers were never filled from the file.
  if (!m_rootGiven || m_result.type != AUDIT_REC_TRAIL) bad_graph();
  // The runs by offset (the heap hands them out in order of offset unless it
  // reuses room).
  LargePageArray<HeapRun>& runs = m_heapRuns;
  auto by_offset = [](const HeapRun& a, const HeapRun& b) { return a.offset < b.offset; };
  if (!std::is_sorted(runs.begin(), runs.end(), by_offset)) std::sort(runs.begin(), runs.end(), by_offset);
  // Flags run parallel to the sorted runs by index, so the sorting has to be finished before the
  // first claim.
  std::vector<uint8_t> run_used(runs.size());
  // The pointer must hit the start of a run exactly: one into the middle finds the next run, or
  // none, and fails the offset test. The run may be larger than needed but not smaller. Five
  // 8-byte pointers need 40 bytes, so a run of 48 passes and one of 32 is refused.
  auto claim_run = [&](const void* data, int type, uint64_t bytes) {
    const int64_t offset = int64_t(static_cast<const char*>(data) - heap->base);
    auto at = std::lower_bound(runs.begin(), runs.end(), offset,
                               [](const HeapRun& r, int64_t o) { return r.offset < o; });
    if (at == runs.end() || at->offset != offset || at->type != type || at->bytes < bytes) bad_graph();
    uint8_t& used = run_used[std::size_t(at - runs.begin())];
    if (used) bad_graph();
    used = 1;
  };
  // Each object is one the read made for its place, named once.
  struct Claims {
    std::vector<uint8_t> used;
  };
  Claims entries_used{std::vector<uint8_t>(t->m_entryStore.size())};
  Claims vectors_used{std::vector<uint8_t>(t->m_vectorStore.size())};
  Claims pools_used{std::vector<uint8_t>(t->m_poolStore.size())};
  Claims entry_vectors_used{std::vector<uint8_t>(t->m_entryVectorStore.size())};
  // Null, a pointer from outside the store and a second use of the same object all end in
  // bad_graph. Two entries, for example, cannot share one detail vector.
  auto claim = [&](const auto& store, Claims& claims, const void* p) {
    const long i = p ? store.index_of(p) : -1;
    if (i < 0 || claims.used[std::size_t(i)]) bad_graph();
    claims.used[std::size_t(i)] = 1;
  };
  auto check_text = [&](mm_string& s) {
    s.heap = heap;
    // Claimed before strlen reads it, so the length is never taken through an unchecked pointer.
    // The length itself is counted afresh instead of being taken from the record.
    if (s.m_buffer) claim_run(s.m_buffer, SF_string_data, 1);
    s.m_length = s.m_buffer ? uint32_t(std::strlen(s.m_buffer)) : 0;
  };
  auto check_strings = [&](AuditStringVector* v) {
    claim(t->m_vectorStore, vectors_used, v);
    // Without an array the stored counts mean nothing; zeroing them keeps the loop below from
    // touching null.
    if (!v->m_data) v->m_count = v->m_capacity = 0;
    if (v->m_count > v->m_capacity) bad_graph();
    // Covers the full capacity, not just the count, because the loop also writes the spare slots.
    // The product is taken in 64 bits: in 32, 0x10000000 elements of 16 bytes would wrap to 0 and
    // fit any run.
    if (v->m_data) claim_run(v->m_data, kMmStringType, uint64_t(v->m_capacity) * sizeof(mm_string));
    // With count 2 and capacity 4, slots 0 and 1 are checked as texts, while 2 and 3 become empty
    // strings on the trail's heap.
    for (uint32_t i = 0; i < v->m_capacity; ++i) {
      if (i >= v->m_count) v->m_data[i] = mm_string(heap);
      else check_text(v->m_data[i]);
    }
  };

  AuditEntryPtrVector* entries = t->m_entries;
  // The walk goes from the root downwards, and each object is claimed before its members are read.
  claim(t->m_entryVectorStore, entry_vectors_used, entries);
  if (!entries->m_data) entries->m_count = entries->m_capacity = 0;
  if (entries->m_count > entries->m_capacity) bad_graph();
  if (entries->m_data)
    claim_run(entries->m_data, AUDIT_REC_ENTRY_PTR, uint64_t(entries->m_capacity) * sizeof(AuditTrailEntry*));
  for (AuditTrailStringPool* p : {t->m_userPool, t->m_descPool, t->m_appPool}) {
    claim(t->m_poolStore, pools_used, p);
    // A pool must have its string vector, unlike an entry, whose missing detail vector is filled
    // in later.
    if (!p->m_pool) bad_graph();
    check_strings(p->m_pool);
  }
  for (uint32_t i = 0; i < entries->m_count; ++i) {
    AuditTrailEntry* e = (*entries)[i];
    claim(t->m_entryStore, entries_used, e);
    if (e->m_details) check_strings(e->m_details);
    check_text(e->m_comment);
  }
  // An entry stored without a detail vector reads as one without lines.
  for (uint32_t i = 0; i < entries->m_count; ++i)
    if (!(*entries)[i]->m_details) (*entries)[i]->m_details = t->m_vectorStore.make(heap);
  // The offsets belong to this read alone; left in place, they would mix with the runs of the next
  // one.
  m_heapRuns.clear();
  // The contents now match the file, so nothing is waiting to be saved.
  t->unsaved = 0;
}
