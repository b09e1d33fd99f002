/*
 * Describes the match lists' memory layout as schema records and moves the graph under the manager
 * into and out of an already open stable file. The constructor borrows the handle and registers
 * the dictionary; writing and reading then start from the manager's record. During a read, lists
 * and vectors become C++ objects held here, the root is the manager's own record, and the rest
 * comes from the manager's heap. mIsHeapType repeats that split for mOnHeapMoved, so the two must
 * change with mAllocateRecords.
 */
#include "matching/spot_match_io.h"

#include <cstddef>
#include <new>

#include "detection/spot_formats.h"
#include "foundation/exceptions.h"
#include "foundation/named_heap.h"

namespace {

constexpr const char* kSmioAllocTag = "HA";
constexpr const char* kSmioSchemaName = "SpotMatch";
constexpr uint16_t kSmioVersion = SPOT_MATCH_SCHEMA_VERSION;
// The stored records of the graph that the reader builds as objects: their
// run-time members (owner, heap) are set before the fields are read.
constexpr uint16_t kSmioConstructed = SF_REC_CONSTRUCTED;
// A stored 32-bit enumeration.
constexpr uint32_t kSmioEnumBytes = 4;
// A pointer to one record.
constexpr uint32_t kSmioOneRecord = 1;

using ListVector = mm_vector<SpotMatchList*>;

#define SMIO_FIELD(id, kind, type, member, ...) \
  sf_field(id, kind, offsetof(type, member), #member, ##__VA_ARGS__)

// The records are built from the field arrays beside them, so the arrays are declared first:
// members are initialised in declaration order. Each count passed to sf_record has to equal the
// length of its array.
struct SmioTypes {
  Field match[6] = {
      SMIO_FIELD(1, SF_sshort, SpotMatch, m_spotInB),
      SMIO_FIELD(2, SF_sshort, SpotMatch, m_aggrInB),
      SMIO_FIELD(3, SF_sshort, SpotMatch, m_score),
      SMIO_FIELD(4, SF_enum, SpotMatch, m_status, 1, nullptr, kSmioEnumBytes),
      SMIO_FIELD(5, SF_sshort, SpotMatch, m_spotInA),
      SMIO_FIELD(6, SF_sshort, SpotMatch, m_aggrInA),
  };
  Field list[7] = {
      SMIO_FIELD(1, SF_slong_8, SpotMatchList, m_gspIdA),
      SMIO_FIELD(2, SF_slong_8, SpotMatchList, m_gspIdB),
      SMIO_FIELD(3, SF_sshort, SpotMatchList, m_reserveCount),
      sf_pointer_field(4, offsetof(SpotMatchList, m_matches), "m_matches", SPOT_MATCH_REC_MATCH, 3),
      SMIO_FIELD(5, SF_sshort, SpotMatchList, m_flags),
      SMIO_FIELD(6, 131, SpotMatchList, m_matchSettingsName),
      SMIO_FIELD(7, SF_ulong, SpotMatchList, m_last_edit_clock),
  };
  Field listPtr[1] = {
      sf_pointer_field(1, 0, "SpotMatchListPtr", SPOT_MATCH_REC_LIST, 0, kSmioOneRecord),
  };
  // The 2 that ends the m_data entry is the id of m_count, the field that gives its length;
  // m_matches above refers to its field 3, m_reserveCount, in the same way. Renumbering those
  // fields means changing these arguments too.
  Field vector[3] = {
      sf_pointer_field(1, offsetof(ListVector, m_data), "m_mmvectorList", SPOT_MATCH_REC_LIST_PTR, 2),
      sf_field(2, SF_slong, offsetof(ListVector, m_count), "m_mmvectorUsed"),
      sf_field(3, SF_slong, offsetof(ListVector, m_capacity), "m_mmvectorAvail"),
  };
  Field manager[2] = {
      SMIO_FIELD(1, SF_ulong, SpotMatchListManagerRecord, m_reserveCount),
      sf_pointer_field(2, offsetof(SpotMatchListManagerRecord, m_matchLists), "m_matchLists",
                       SPOT_MATCH_REC_LIST_VECTOR, 0, kSmioOneRecord),
  };
  Record records[5] = {
      sf_record(SPOT_MATCH_REC_MATCH, "SpotMatch", sizeof(SpotMatch), match, 6, kSmioVersion),
      sf_record(SPOT_MATCH_REC_LIST, "SpotMatchList", sizeof(SpotMatchList), list, 7, kSmioVersion,
                kSmioConstructed),
      sf_record(SPOT_MATCH_REC_LIST_PTR, "SpotMatchListPtr", sizeof(SpotMatchList*), listPtr, 1,
                kSmioVersion),
      sf_record(SPOT_MATCH_REC_LIST_VECTOR, "SpotMatchListPtrMvec", sizeof(ListVector), vector, 3,
                kSmioVersion, kSmioConstructed),
      sf_record(SPOT_MATCH_REC_MANAGER, "SpotMatchListManager", sizeof(SpotMatchListManagerRecord),
                manager, 2, kSmioVersion, kSmioConstructed),
  };
};

#undef SMIO_FIELD

SmioTypes& smio_types() {
  static SmioTypes types;
  return types;
}

// Runs while the base is being initialised, so a null manager throws before its heap is asked for.
mm_heap* smio_heap_of(SpotMatchListManager* manager) {
  if (!manager) throw CTLException(kSmioAllocTag);
  return manager->mHeap();
}

}  // namespace

const Record* spot_match_record_type() { return &smio_types().records[0]; }
const Record* spot_match_list_record_type() { return &smio_types().records[1]; }
const Record* spot_match_list_ptr_record_type() { return &smio_types().records[2]; }
const Record* spot_match_list_vector_record_type() { return &smio_types().records[3]; }
const Record* spot_match_list_manager_record_type() { return &smio_types().records[4]; }

SpotMatchIO::SpotMatchIO(CStableFileIO* experimentIO, SpotMatchListManager* manager)
    : CStableFileIO(smio_heap_of(manager)), m_manager(manager) {
  if (!experimentIO || !experimentIO->m_handle) throw CTLException(kSmioAllocTag);
  mSetHandle(experimentIO->m_handle);
  mRegisterRecordTypes();
}

SpotMatchIO::~SpotMatchIO() = default;

void SpotMatchIO::mRegisterRecordTypes() {
  m_dictionary->type = SPOT_MATCH_FILE_TYPE;
  m_dictionary->version = SPOT_MATCH_SCHEMA_VERSION;
  m_dictionary->name = kSmioSchemaName;
  for (const Record& r : smio_types().records) mAddRecordType(&r);
  mAddRecordType(gsp_symbol_format_schema_type());
  mAddRecordType(gsp_symbol_format_ptr_schema_type());
  mRegisterBuiltinTypes();
}

// Null stands for a refused record as well as for exhausted memory. The three constructed types
// are accepted only one record at a time: a request for 2 * sizeof(SpotMatchList) bytes gives
// null.
void* SpotMatchIO::mAllocateRecords() {
  if (!m_manager) return nullptr;
  try {
    switch (m_recordType) {
      case SPOT_MATCH_REC_MANAGER:
        // Only the root is the manager itself; its vector was dropped
        // before the read and is read anew.
        if (!m_firstAllocation || m_recordBytes != sizeof(SpotMatchListManagerRecord))
          return nullptr;
        m_rootGiven = true;
        return m_manager->mRecord();
      case SPOT_MATCH_REC_LIST:
        if (m_recordBytes != sizeof(SpotMatchList)) return nullptr;
        // The vector owns the list while the raw pointer is handed out; when the vector grows only
        // the unique_ptr moves, so earlier addresses stay valid.
        m_readLists.push_back(std::make_unique<SpotMatchList>(m_manager));
        return m_readLists.back().get();
      case SPOT_MATCH_REC_LIST_VECTOR:
        if (m_recordBytes != sizeof(ListVector)) return nullptr;
        m_readVectors.push_back(std::make_unique<ListVector>(m_manager->mHeap(), 0));
        return m_readVectors.back().get();
      default: return mm_alloc(m_manager->mHeap(), m_recordBytes, kSmioAllocTag);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Has to name the same types that mAllocateRecords serves from outside the heap.
bool SpotMatchIO::mIsHeapType(int type) {
  return type != SPOT_MATCH_REC_LIST && type != SPOT_MATCH_REC_LIST_VECTOR &&
         type != SPOT_MATCH_REC_MANAGER;
}

void SpotMatchIO::mWriteObjects(int dictionaryRecord, int dataRecord) {
  mWrite(dictionaryRecord, dataRecord, m_manager->mRecord(), SPOT_MATCH_REC_MANAGER);
}

// Clearing destroys the lists and vectors of an earlier read that are still held here, so those to
// be kept must be taken out before the next read.
void SpotMatchIO::mReadObjects(int dictionaryRecord, int dataRecord) {
  m_readLists.clear();
  m_readVectors.clear();
  m_rootGiven = false;
  mRead(dictionaryRecord, dataRecord);
}

// Address and type are read before the base call, which may shift the root with the rest; a root
// outside the heap then gets its saved address back. Without m_statistics even the base call is
// skipped.
void SpotMatchIO::mOnHeapMoved(void* newBase, void* oldBase) {
  if (!m_statistics) return;
  void* root = m_statistics->root.address;
  const bool rootInHeap = mIsHeapType(m_statistics->root.type);
  CStableFileIO::mOnHeapMoved(newBase, oldBase);
  if (!rootInHeap) m_statistics->root.address = root;
}
