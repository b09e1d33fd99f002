// Reads whose records are checked whole before anything is built from them:
// every record set the reader makes is a plain block of the IO object,
// known by its address with its type and size, and the checker refuses a
// graph whose pointers name no record of the type they should, or name one
// record twice.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/large_page_buffer.h"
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
  // Taken by a checker as a record of the graph (once only).
  bool claimed = false;
};
// The record sets of a read by their addresses. They are added in the order
// the file holds them, and a checker mostly asks for them in that order: the
// set after the one found last is looked at first.
class StoredBlockTable {
 public:
  // The set that starts at p, or null.
  StoredBlock* find(const void* p);
  // A set at an address of its own.
  void add(const void* p, const StoredBlock& block);
  void reserve(std::size_t n) { m_entries.reserve(n); }
  std::size_t size() const { return m_entries.size(); }

 private:
  struct Entry {
    uintptr_t address;
    StoredBlock block;
  };
  std::vector<Entry> m_entries;
  bool m_sorted = true;
  std::size_t m_next = 0;
};

// The stable-file code of a graph that does not hold together, thrown.
[[noreturn]] void stored_graph_damaged();

class CPlainRecordIO : public CStableFileIO {
 public:
  // Fresh pieces are cleared, and nothing is handed out twice.
  CPlainRecordIO() { m_allocatesCleared = true; }
  CPlainRecordIO(const CPlainRecordIO&) = delete;
  CPlainRecordIO& operator=(const CPlainRecordIO&) = delete;
  ~CPlainRecordIO();

  // A cleared block of the record set's size, kept until the next read or
  // mDropRecords.
  void* mAllocateRecords() override;
  // None of the records lies in a heap.
  bool mIsHeapType(int type) override;

 protected:
  // Writes the file at path without risking the one it replaces: an
  // existing file is rewritten in place through the stable file's rollback
  // journal (a failed write rolls it back), a new one is written under a
  // temporary name and renamed. write() writes the graph through this
  // object's handle. Throws CTLSFileException, the previous file kept.
  void mSaveSafely(const std::string& path, int block_entries, const char* description, bool regulated,
                   const std::function<void()>& write);
  void mDropRecords();
  StoredBlockTable& mBlocks() { return m_blockTable; }

 private:
  // The record sets lie in a few large pieces, one after another: a read of
  // a hundred thousand small sets spends its time on allocations otherwise.
  struct Piece {
    LargePageMapping mapping;  // a large piece
    void* small = nullptr;     // or a small one
    std::size_t size = 0;
  };
  void* mTake(uint32_t bytes);
  void mFreePieces();
  std::vector<Piece> m_pieces;
  uint8_t* m_at = nullptr;
  std::size_t m_left = 0;
  std::size_t m_piecesBytes = 0;
  StoredBlockTable m_blockTable;
};

class StoredGraphChecker {
 public:
  explicit StoredGraphChecker(StoredBlockTable& blocks) : blocks_(blocks) {}

  // The record at p, of that type and at least that size; claimed once.
  template <typename T>
  T* record(T* p, int type) {
    if (!p) return nullptr;
    claim(p, type, sizeof(T));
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
    claim(l->m_mmvectorList, elementType, uint64_t(l->m_mmvectorUsed) * sizeof(E));
    out.assign(l->m_mmvectorList, l->m_mmvectorList + l->m_mmvectorUsed);
    return out;
  }

  // A text the reader made, ended within its storage.
  std::string text(const mm_string& s);

 private:
  // The set at p, of that type and at least that many bytes, taken once.
  void claim(const void* p, int type, uint64_t bytes) {
    StoredBlock* b = blocks_.find(p);
    if (!b || b->type != type || b->bytes < bytes || b->claimed) stored_graph_damaged();
    b->claimed = true;
  }

  StoredBlockTable& blocks_;
};
