#include "foundation/stable_plain_records.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "foundation/address_poisoning.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/large_page_buffer.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_records.h"

std::array<Field, 3> stored_list_fields(uint16_t elementType) {
  using L = StoredListRec<int32_t>;
  return {sf_pointer_field(kStoredListArrayField, int32_t(offsetof(L, m_mmvectorList)), "m_mmvectorList", elementType,
                           kStoredListUsedField, 0, 0, kStoredListAvailField),
          sf_field(kStoredListUsedField, SF_slong, int32_t(offsetof(L, m_mmvectorUsed)), "m_mmvectorUsed"),
          sf_field(kStoredListAvailField, SF_slong, int32_t(offsetof(L, m_mmvectorAvail)), "m_mmvectorAvail")};
}

void stored_graph_damaged() { throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT); }

namespace {

// Every set starts on a boundary fit for any of its fields.
constexpr std::size_t kSetAlignment = alignof(std::max_align_t);
// The pieces the sets are cut from: the first as large as the statistics
// say the sets need (a damaged file's claim is held to the largest piece),
// a later one as large as those before it.
constexpr std::size_t kSmallestPiece = std::size_t(64) << 10;
constexpr std::size_t kLargestPiece = std::size_t(64) << 20;
// Sets the block table makes room for at once, at most (a damaged file may
// claim any number the block could hold).
constexpr uint32_t kMostSetsReserved = uint32_t(1) << 18;

// In the sanitized build a poisoned stretch follows every set, so that a
// read past a set is caught as it would be past a block of its own.
constexpr std::size_t kRedZone = kAddressSanitizer ? kSetAlignment : 0;

std::size_t aligned(uint64_t bytes) { return std::size_t((bytes + kSetAlignment - 1) / kSetAlignment * kSetAlignment); }

}  // namespace

StoredBlock* StoredBlockTable::find(const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (m_next < m_entries.size() && m_entries[m_next].address == a) return &m_entries[m_next++].block;
  if (!m_sorted) {
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& x, const Entry& y) { return x.address < y.address; });
    m_sorted = true;
  }
  auto at = std::lower_bound(m_entries.begin(), m_entries.end(), a,
                             [](const Entry& e, uintptr_t v) { return e.address < v; });
  if (at == m_entries.end() || at->address != a) return nullptr;
  m_next = std::size_t(at - m_entries.begin()) + 1;
  return &at->block;
}

void StoredBlockTable::add(const void* p, const StoredBlock& block) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (!m_entries.empty() && a <= m_entries.back().address) m_sorted = false;
  m_entries.push_back(Entry{a, block});
}

CPlainRecordIO::~CPlainRecordIO() { mFreePieces(); }

bool CPlainRecordIO::mIsHeapType(int) { return false; }

void* CPlainRecordIO::mTake(uint32_t bytes) {
  const std::size_t need = aligned(bytes) + kRedZone;
  if (need > m_left) {
    uint64_t wanted = m_piecesBytes;
    if (m_pieces.empty() && m_statistics)
      wanted = m_statistics->memory_total + uint64_t(m_statistics->allocations) * (kSetAlignment + kRedZone);
    const std::size_t size = std::max({aligned(std::min<uint64_t>(wanted, kLargestPiece)), kSmallestPiece, need});
    m_pieces.reserve(m_pieces.size() + 1);
    Piece piece;
    piece.size = size;
    if (size >= LargePageBytes::kLargeFrom) {
      piece.mapping = large_page_map(size);
      if (!piece.mapping.base) return nullptr;
      m_at = static_cast<uint8_t*>(piece.mapping.start);
    } else {
      piece.small = std::calloc(1, size);
      if (!piece.small) return nullptr;
      m_at = static_cast<uint8_t*>(piece.small);
    }
    m_pieces.push_back(piece);
    m_piecesBytes += size;
    m_left = size;
    asan_poison(m_at, size);
  }
  void* p = m_at;
  asan_unpoison(p, bytes);
  m_at += need;
  m_left -= need;
  return p;
}

void CPlainRecordIO::mFreePieces() {
  for (const Piece& piece : m_pieces) {
    // Memory mapped again later must not come back poisoned.
    asan_unpoison(piece.small ? piece.small : piece.mapping.start, piece.size);
    large_page_unmap(piece.mapping);
    std::free(piece.small);
  }
  m_pieces.clear();
  m_piecesBytes = 0;
  m_at = nullptr;
  m_left = 0;
}

void* CPlainRecordIO::mAllocateRecords() {
  if (m_recordBytes == 0) return nullptr;
  if (m_statistics && m_blockTable.size() == 0) {
    try {
      m_blockTable.reserve(std::min(m_statistics->allocations, kMostSetsReserved));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  // Fresh pieces are cleared, and nothing is handed out twice.
  void* p = mTake(m_recordBytes);
  if (!p) return nullptr;
  try {
    m_blockTable.add(p, StoredBlock{m_recordType, m_recordBytes});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return p;
}

void CPlainRecordIO::mSaveSafely(const std::string& path, int block_entries, const char* description,
                                 bool regulated, const std::function<void()>& write) {
  if (file_exists(path)) {
    // In place: the journal gives the old file back if the write fails.
    mOpen(path.c_str(), false, block_entries, description, regulated);
    try {
      write();
    } catch (...) {
      // The save is abandoned: closing the handle rolls the file back.
      m_handle->mMarkFailed(SFB_ERR_UNRECOGNIZED);
      m_ownedHandle.reset();
      m_handle = nullptr;
      throw;
    }
    mClose();
    return;
  }
  stable_document_save(path, 2 * block_entries + 1, description, regulated,
                       [&](SFB_Handle* handle, const std::string&) {
                         mSetHandle(handle);
                         try {
                           write();
                         } catch (...) {
                           mClose();
                           throw;
                         }
                         mClose();
                       });
}

void CPlainRecordIO::mDropRecords() {
  mFreePieces();
  m_blockTable = StoredBlockTable();
}

std::string StoredGraphChecker::text(const mm_string& s) {
  if (!s.m_buffer) return {};
  const StoredBlock* b = blocks_.find(s.m_buffer);
  if (!b || b->type != SF_string_data || b->bytes == 0) stored_graph_damaged();
  return std::string(s.m_buffer, strnlen(s.m_buffer, b->bytes));
}
