#include "foundation/stable_plain_records.h"

#include <cstddef>
#include <cstdlib>

#include "foundation/exceptions.h"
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

void CPlainRecordIO::Free::operator()(void* p) const { std::free(p); }

bool CPlainRecordIO::mIsHeapType(int) { return false; }

void* CPlainRecordIO::mAllocateRecords() {
  if (m_recordBytes == 0) return nullptr;
  void* p = std::calloc(1, m_recordBytes);
  if (!p) return nullptr;
  try {
    m_blocks.emplace_back(p);
  } catch (...) {
    std::free(p);
    return nullptr;
  }
  *m_blockTable.insert(p, StoredBlock{m_recordType, m_recordBytes}).first = StoredBlock{m_recordType, m_recordBytes};
  return p;
}

void CPlainRecordIO::mDropRecords() {
  m_blocks.clear();
  m_blockTable = StoredBlockTable();
}

std::string StoredGraphChecker::text(const mm_string& s) {
  if (!s.m_buffer) return {};
  const StoredBlock* b = blocks_.find(s.m_buffer);
  if (!b || b->type != SF_string_data || b->bytes == 0) stored_graph_damaged();
  return std::string(s.m_buffer, strnlen(s.m_buffer, b->bytes));
}
