/*
 * Saves and loads a set of records through a stable-file handle, using a dictionary of record
 * types to describe their layout. Types are registered first, into a growing array that the
 * dictionary points at. A write puts out a dictionary block and a data block; a read loads the
 * file's dictionary into the handle, then the records, with storage supplied through the allocate
 * callback. The handle is either owned, from mOpen, or lent through mSetHandle, and closing here
 * ends only an owned one.
 */
#include "foundation/stable_file_io.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "foundation/coordinate_records.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "foundation/named_heap.h"
#include "foundation/small_memory.h"
#include "foundation/stable_dictionary.h"
#include "foundation/stable_file.h"

namespace {

// Holds a trace switch for the length of one call.
class TraceScope {
 public:
  // The old setting is read before the body sets the new one, so the destructor can restore it,
  // also when the call throws.
  TraceScope(void (*set)(bool), bool (*get)(), bool on) : set_(set), old_(get()) { set_(on); }
  ~TraceScope() { set_(old_); }

 private:
  void (*set_)(bool);
  bool old_;
};

}  // namespace

void SmFree::operator()(void* block) const { sm_free(block, "HA"); }

CStableFileIO::CStableFileIO() {
  void* storage = sm_calloc(1, sizeof(Dictionary), "HA");
  if (!storage) throw CTLException("HA");
  m_dictionary.reset(new (storage) Dictionary{});
}

// The mark is cleared while this object lives and set again by the destructor if it was set
// before.
CStableFileIO::CStableFileIO(mm_heap* heap) : CStableFileIO() {
  if (!heap) throw CTLException("HA");
  m_heap = heap;
  m_savedMark = heap->flags & MM_MARK;
  mm_clear_mark(heap);
}

// A lent handle is merely forgotten. To learn of a save that failed, call mClose before this.
CStableFileIO::~CStableFileIO() {
  m_handle = nullptr;
  m_ownedHandle.reset();
  if (m_heap && m_savedMark) mm_set_mark(m_heap);
}

// With this answer mOnHeapMoved adjusts the root address and skips the entries of the statistics.
bool CStableFileIO::mIsHeapType(int) { return false; }

void CStableFileIO::mAddRecordType(const Record* descriptor) {
  if (!descriptor) throw CTLException("HA");
  constexpr int kGrowth = 50;
  // The call also raises m_recordCount: the new slot is the one at count - 1 below.
  void* grown = sm_realloc_list(m_recordTypes.get(), &m_recordCapacity, &m_recordCount,
                                sizeof(Record), kGrowth, "HA");
  if (!grown) throw CTLException("HA");
  (void)m_recordTypes.release();  // grown replaces it
  m_recordTypes.reset(static_cast<Record*>(grown));
  // Type flags and field ids are kept as registered, for mWriteRegisteredDictionary. A descriptor
  // without a field list registers no ids.
  RegisteredType registered{descriptor->type, descriptor->flags, {}};
  for (uint16_t i = 0; descriptor->fields && i < descriptor->nfields; ++i)
    registered.fieldIds.push_back(descriptor->fields[i].ID);
  m_registered.push_back(std::move(registered));
  Record& r = m_recordTypes[std::size_t(m_recordCount) - 1];
  // A shallow copy: the field array still belongs to the descriptor and must last as long as the
  // dictionary uses it.
  r = *descriptor;
  // The copy is analysed afresh within this dictionary.
  r.flags &= uint16_t(~SF_REC_ANALYSED);
  // Growing may have moved the array, so the dictionary is pointed at it on each call. Its flags
  // are cleared because they described the shorter list.
  m_dictionary->records = m_recordTypes.get();
  m_dictionary->nrecs = uint16_t(m_recordCount);
  m_dictionary->flags = 0;
}

// The order matters: with m_registrationOrder set, it is the order of the types in the written
// dictionary.
void CStableFileIO::mRegisterBuiltinTypes() {
  const Record* types[] = {
      sf_record_type<Imgloc>(),         sf_record_type<Imgres>(),
      sf_record_type<Imgbox>(),         sf_record_type<Crdloc>(),
      sf_record_type<Crdres>(),         sf_record_type<Crdbox>(),
      sf_record_type<Crdscale>(),       ImgState::mRecordType(),
      sf_record_type<Savemap>(),        sf_record_type<CRealPoint>(),
      sf_record_type<CRealSize>(),      sf_record_type<CRealDistance>(),
      sf_record_type<CRealLine>(),      sf_record_type<CRealRect>(),
      sf_record_type<CImagePoint>(),    sf_record_type<CImageSize>(),
      sf_record_type<CImageDistance>(), sf_record_type<CImageLine>(),
      sf_record_type<CImageRect>(),     sf_record_type<CWindowPoint>(),
      sf_record_type<CWindowSize>(),    sf_record_type<CWindowDistance>(),
      sf_record_type<CWindowLine>(),    sf_record_type<CWindowRect>(),
      sm_string_type(),                 mm_string_type(),
  };
  for (const Record* r : types) mAddRecordType(r);
}

// Does nothing when a handle is already held, whatever the path. With read_only a file is never
// created; otherwise one that exists is opened for update, and its own status replaces the
// regulated argument.
void CStableFileIO::mOpen(const char* path, bool read_only, int expected_blocks,
                          const char* message, bool regulated) {
  if (m_handle) return;
  if (!path) throw CTLException("HA");
  struct stat st;
  if (read_only || ::stat(path, &st) == 0) {
    m_ownedHandle = sfb_open(path, !read_only, false);
    m_handle = m_ownedHandle.get();
    m_handleLent = false;
    m_regulated = m_handle->mIsCFR();
    m_signed = m_handle->mIsSigned();
    m_reviewed = m_handle->mIsReviewed();
    m_deleted = m_handle->mIsDeleted();
    m_writable = m_handle->m_writable;
    return;
  }
  if (!message) throw CTLException("HA");
  // Ten expected blocks ask for 2 * 10 + 1 = 21; zero still asks for one.
  m_ownedHandle = sfb_create(path, 2 * expected_blocks + 1, message, regulated, false);
  m_handle = m_ownedHandle.get();
  m_handleLent = false;
  m_regulated = regulated;
  m_signed = m_reviewed = m_deleted = false;
  m_writable = true;
}

void CStableFileIO::mSetHandle(SFB_Handle* handle) {
  if (m_handle || !handle) return;
  m_handle = handle;
  m_handleLent = true;
}

void CStableFileIO::mClose() {
  // Moved to a local first, so that the members are already clear and the handle is still freed if
  // its mClose throws.
  SFB_HandlePtr owned = std::move(m_ownedHandle);
  m_handle = nullptr;
  m_handleLent = false;
  // An explicit close reports a save that did not happen.
  if (owned) owned->mClose();
}

void CStableFileIO::mSetStatusFlags(int bits) {
  if (!m_handle) throw CTLException("HA");
  m_handle->mSetStatus(bits);
}

void CStableFileIO::mCommit() {
  if (!m_handle) throw CTLException("HA");
  m_handle->mCommit();
  m_handle->mComputeChecksums();
}

void CStableFileIO::mVerifyChecksums() {
  if (!m_handle) throw CTLException("HA");
  m_handle->mVerifyChecksums();
}

void CStableFileIO::mWriteDictionary(int kind) {
  if (!m_handle || !m_dictionary) throw CTLException("HA");
  if (m_registrationOrder) mWriteRegisteredDictionary(kind);
  else m_handle->mWriteDictionary(kind, 0, m_dictionary.get());
}

// Builds a second dictionary whose sizes and offsets are those of the file, then writes it as an
// ordinary record set described by the bootstrap dictionary.
void CStableFileIO::mWriteRegisteredDictionary(int kind) {
  Dictionary* d = m_dictionary.get();
  sf_check_dictionary(d);
  // The analysed types give the file layout; the registrations the order.
  sf_detail::FileImage image;
  image.dict = *d;
  image.dict.flags = 0;
  image.records.reserve(m_registered.size());
  image.fields.resize(m_registered.size());
  for (std::size_t i = 0; i < m_registered.size(); ++i) {
    const RegisteredType& registered = m_registered[i];
    Record* analysed = sf_find_record(d, registered.type);
    if (!analysed) throw CTLException("HA");
    Record r = *analysed;
    r.flags = registered.flags;
    r.size = analysed->file_size;
    std::vector<Field>& fields = image.fields[i];
    // If ids 1, 2, 3 were registered and the analysed type holds them as 3, 1, 2, they are written
    // as 1, 2, 3, each with its analysed file offset.
    for (uint16_t id : registered.fieldIds) {
      Field* f = sf_find_field(analysed, id);
      if (!f) throw CTLException("HA");
      Field out = *f;
      out.offset = int32_t(f->file_offset);
      out.size = f->file_size;
      fields.push_back(out);
    }
    // Taken once the list is full, since push_back may move its storage.
    r.fields = fields.empty() ? nullptr : fields.data();
    r.nfields = uint16_t(fields.size());
    image.records.push_back(r);
  }
  image.dict.records = image.records.data();
  image.dict.nrecs = uint16_t(image.records.size());
  m_handle->mWriteRecords(kind, 0, sf_bootstrap_dictionary(), &image.dict, 1, sf_detail::kDictionaryType);
}

void CStableFileIO::mWriteData(int kind, const void* root, int root_type) {
  if (!m_handle || !m_dictionary || !root) throw CTLException("HA");
  TraceScope trace(sf_set_write_trace, sf_write_trace, m_writeTrace);
  m_handle->mWriteRecords(kind, 0, m_dictionary.get(), root, 1, root_type);
}

void CStableFileIO::mWrite(int dictionary_kind, int data_kind, const void* root, int root_type) {
  mWriteDictionary(dictionary_kind);
  mWriteData(data_kind, root, root_type);
}

void CStableFileIO::mReadDictionary(int kind) {
  if (!m_handle || !m_dictionary) throw CTLException("HA");
  m_handle->mReadDictionary(kind, 0);
}

// Needs mReadDictionary before each call, because the file's dictionary is dropped at the end, on
// success and on failure.
void CStableFileIO::mReadData(int kind) {
  if (!m_handle || !m_dictionary) throw CTLException("HA");
  TraceScope trace(sf_set_read_trace, sf_read_trace, m_readTrace);
  m_firstAllocation = true;
  try {
    m_handle->mReadRecords(kind, 0, m_dictionary.get(), &m_result, allocate, this, nullptr);
  } catch (...) {
    // allocate clears this only on a normal return; after a throw it would still point at the
    // statistics of the abandoned read.
    m_statistics = nullptr;
    m_handle->mDropFileDictionary();
    throw;
  }
  m_statistics = nullptr;
  m_handle->mDropFileDictionary();
}

void CStableFileIO::mRead(int dictionary_kind, int data_kind) {
  mReadDictionary(dictionary_kind);
  mReadData(data_kind);
}

// If a handle is already held, mOpen leaves it in place: the read goes through it, and it is
// closed or let go afterwards.
void CStableFileIO::mReadFile() {
  mOpen(m_path.c_str(), true, 0, nullptr, false);
  try {
    mRead(kStableDictionaryBlock, kStableDataBlock);
  } catch (...) {
    mClose();
    throw;
  }
  mClose();
}

// Allocates room for the whole set in one piece and frees it at once, so that the heap does its
// growing before the records are placed. A null result is not an error here.
void CStableFileIO::mReserveHeap() {
  if (!m_heap || !m_statistics) return;
  uint64_t size = sf_heap_reserve(m_statistics);
  // mm_alloc is given 32 bits: 5,000,000,000 bytes would be cut to 705,032,704.
  if (size > UINT32_MAX) throw CTLSFileException(SFB_ERR_ALLOCATION_REFUSED);
  void* p = mm_alloc(m_heap, uint32_t(size), "HA");
  if (p) mm_free(m_heap, p, "HA");
}

// Has an effect only while allocate is running, when m_statistics is set.
void CStableFileIO::mOnHeapMoved(void* new_base, void* old_base) {
  // sf_shift_pointers, for the heap's types only.
  if (!m_statistics) return;
  mm_rebase(m_statistics->root.address, new_base, old_base);
  for (uint32_t i = 0; i < m_statistics->nentries; ++i) {
    sf_stat_entry& e = m_statistics->entries[i];
    if (!mIsHeapType(e.type)) continue;
    for (uint32_t k = 0; k < e.singles_used; ++k)
      mm_rebase(e.single_table[k].new_address, new_base, old_base);
    for (uint32_t k = 0; k < e.multiples_used; ++k)
      mm_rebase(e.multiple_table[k].new_address, new_base, old_base);
  }
}

void CStableFileIO::mPinLayouts(const std::vector<StoredRecordLayout>& layouts, const char* tag,
                                bool every_field) {
  // Comes before the pinning, so that the places set below replace those of the analysis.
  sf_check_dictionary(m_dictionary.get());
  for (const StoredRecordLayout& layout : layouts) {
    Record* r = sf_find_record(m_dictionary.get(), layout.type);
    // With every_field the layout must list as many places as the type has fields; without it,
    // unlisted fields keep their offsets.
    if (!r || (every_field && r->nfields != layout.spots.size())) throw CTLException(tag);
    for (const StoredFieldPlace& spot : layout.spots) {
      Field* f = sf_find_field(r, spot.id);
      // Three 4-byte values at offset 20 end at 32 and fit a 32-byte record; at 24 they would end
      // at 36 and throw. The sum is 64-bit so that it cannot wrap.
      if (!f || spot.offset + uint64_t(f->file_size) * f->count > layout.size) throw CTLException(tag);
      f->file_offset = spot.offset;
    }
    r->file_size = layout.size;
    // The pinned file offsets need not match those in memory.
    r->same_layout = 0;
  }
}

// Passes the request to mAllocateRecords through members, as that takes no arguments. A null
// return refuses the set.
void* CStableFileIO::allocate(uint32_t bytes, int type, sf_statistics* statistics, void* self) {
  auto* io = static_cast<CStableFileIO*>(self);
  io->m_recordBytes = bytes;
  io->m_recordType = type;
  io->m_statistics = statistics;
  // Once per read, before the first storage is handed out.
  if (io->m_firstAllocation && io->m_heap) io->mReserveHeap();
  // A heap that moves while the set is allocated rebases through
  // mOnHeapMoved, which needs the statistics until then.
  void* storage = io->mAllocateRecords();
  if (statistics) statistics->storage_cleared = storage && io->m_allocatesCleared;
  io->m_statistics = nullptr;
  io->m_firstAllocation = false;
  return storage;
}

// Each call overwrites the same static record, so a caller needing two must copy the first, as
// mAddRecordType does. The field list is null even when nfields is not zero.
Record* two_point_transform_type(uint16_t type, uint16_t flags, uint16_t version,
                                 uint16_t nfields) {
  static Record r;
  if (!r.name) r.name = "TwoPointTransform";
  r.type = type;
  r.flags = flags;
  r.version = version;
  r.nfields = nfields;
  r.fields = nullptr;
  r.size = 0;
  return &r;
}
