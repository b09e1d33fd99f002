// Reads whose records are checked whole before anything is built from them:
// every record set the reader makes is a plain block of the IO object,
// known by its address with its type and size, and the checker refuses a
// graph whose pointers name no record of the type they should, or name one
// record twice.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/flat_table.h"
#include "foundation/named_heap.h"
#include "foundation/stable_file_io.h"
#include "foundation/stable_records.h"

// The record type of a heap text (mm_string) as the stable files name it.
constexpr uint16_t kStoredTextType = 131;
// A pointer field that owns the one record it points to.
constexpr uint32_t kStoredOneRecord = 1;

// A list record as the files keep one: the element array, how many are
// used and the room (the heap word of a list is never stored).
template <typename Element>
struct StoredListRec {
  Element* m_mmvectorList;
  int32_t m_mmvectorUsed;
  int32_t m_mmvectorAvail;
};
enum : uint16_t { kStoredListArrayField = 1, kStoredListUsedField = 2, kStoredListAvailField = 3 };
// Its three fields: the array of elements of elementType, as many as the
// used field says, then used and room.
std::array<Field, 3> stored_list_fields(uint16_t elementType);

// A record set the read made.
struct StoredBlock {
  int type;
  uint32_t bytes;
};
using StoredBlockTable = FlatTable<const void*, StoredBlock, FlatAddressHash>;

// The stable-file code of a graph that does not hold together, thrown.
[[noreturn]] void stored_graph_damaged();

class CPlainRecordIO : public CStableFileIO {
 public:
  // A cleared block of the record set's size, kept until the next read or
  // mDropRecords.
  void* mAllocateRecords() override;
  // None of the records lies in a heap.
  bool mIsHeapType(int type) override;

 protected:
  void mDropRecords();
  StoredBlockTable& mBlocks() { return m_blockTable; }

 private:
  struct Free {
    void operator()(void* p) const;
  };
  std::vector<std::unique_ptr<void, Free>> m_blocks;
  StoredBlockTable m_blockTable;
};

class StoredGraphChecker {
 public:
  explicit StoredGraphChecker(StoredBlockTable& blocks) : blocks_(blocks) {}

  // The record at p, of that type and at least that size; claimed once.
  template <typename T>
  T* record(T* p, int type) {
    if (!p) return nullptr;
    const StoredBlock* b = blocks_.find(p);
    if (!b || b->type != type || b->bytes < sizeof(T)) stored_graph_damaged();
    if (!claimed_.insert(p, FlatUnit{}).second) stored_graph_damaged();
    return p;
  }

  // The elements of a list record (m_mmvectorList, m_mmvectorUsed and
  // m_mmvectorAvail), checked against their storage and claimed once.
  template <typename L>
  auto elements(const L* l, int elementType) {
    using E = std::remove_pointer_t<decltype(l->m_mmvectorList)>;
    std::vector<E> out;
    if (!l) return out;
    if (l->m_mmvectorUsed < 0 || l->m_mmvectorUsed > l->m_mmvectorAvail) stored_graph_damaged();
    if (l->m_mmvectorUsed == 0) return out;
    if (!l->m_mmvectorList) stored_graph_damaged();
    const StoredBlock* b = blocks_.find(l->m_mmvectorList);
    if (!b || b->type != elementType || uint64_t(b->bytes) < uint64_t(l->m_mmvectorUsed) * sizeof(E))
      stored_graph_damaged();
    if (!claimed_.insert(l->m_mmvectorList, FlatUnit{}).second) stored_graph_damaged();
    out.assign(l->m_mmvectorList, l->m_mmvectorList + l->m_mmvectorUsed);
    return out;
  }

  // A text the reader made, ended within its storage.
  std::string text(const mm_string& s);

 private:
  StoredBlockTable& blocks_;
  FlatTable<const void*, FlatUnit, FlatAddressHash> claimed_;
};
