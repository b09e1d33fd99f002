// Moveable named heaps: one block of the large memory manager with a
// sub-block heap laid over it. A growable heap may move when it grows or is
// reclaimed; its owner then rebases every pointer into it through the move
// callback. Locking a heap forbids growth, and so forbids moves, while raw
// pointers into it are held across allocations.
//
// The records here live only in memory and hold full-size pointers; the
// sub-block heap inside keeps 32-bit offsets, which is why a heap's size is
// 32-bit.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/exceptions.h"
#include "foundation/sub_block_heap.h"

struct qvb;

// Called as (user data, new base, old base) after the heap came back or grew
// at another address.
using mm_move_callback = void (*)(void* user_data, void* new_base, void* old_base);

enum : uint16_t {
  MM_MARK = 1,      // belongs to callers; the heap manager never reads it
  MM_GROWABLE = 2,  // set when a move callback is given
  MM_LOCKED = 4,
};

struct mm_heap {
  char* base = nullptr;  // null while released
  qvb* handle = nullptr;
  mm_move_callback move = nullptr;
  char* previous_base = nullptr;  // the old address handed to the next callback
  uint32_t size = 0;
  void* user_data = nullptr;
  uint8_t moved = 0;
  uint16_t flags = 0;
  char name[32] = {};
  char auxname[32] = {};

  static uint32_t sbm_block_size(uint32_t request) { return ::sbm_block_size(request); }
};

// The heap error callback; a null callback restores the default, which
// prints "Moveable heap manager: %s" to the debug log. Returns the old one.
using mm_error_callback = void (*)(mm_heap* heap, const char* message);
mm_error_callback mm_set_error_callback(mm_error_callback callback);

int mm_setup(mm_heap* heap, const char* name, const char* auxname, uint32_t size,
             mm_move_callback move, void* user_data);
void mm_destroy(mm_heap* heap);
int mm_release(mm_heap* heap, int dirty);
int mm_reclaim(mm_heap* heap);

void* mm_realloc(mm_heap* heap, void* old, uint32_t size, const char* tag);
void* mm_alloc(mm_heap* heap, uint32_t size, const char* tag);
void* mm_calloc(mm_heap* heap, uint32_t count, uint32_t size, const char* tag);
void* mm_free(mm_heap* heap, void* pointer, const char* tag);
char* mm_strdup(mm_heap* heap, char* old, const char* text, const char* tag);
// count blocks of the sizes in one run (sbm_alloc_run), the heap grown once
// when it has no room for them; their addresses go into blocks. 0, or -1
// with nothing allocated.
int mm_alloc_run(mm_heap* heap, uint32_t count, const uint32_t* sizes, char** blocks, const char* tag);

// Resize the array in *slot from old_count to count elements and fill the new
// ones; -1 (slot unchanged) for a null slot or a failed allocation.
int mm_realloc_fill(mm_heap* heap, uint8_t** slot, uint32_t count, uint32_t old_count,
                    uint8_t fill, const char* tag);
int mm_realloc_fill(mm_heap* heap, uint64_t** slot, uint32_t count, uint32_t old_count,
                    uint32_t fill_low, uint32_t fill_high, const char* tag);
int mm_realloc_fill(mm_heap* heap, uint16_t** slot, uint32_t count, uint32_t old_count,
                    uint16_t fill, const char* tag);
int mm_realloc_fill(mm_heap* heap, uint32_t** slot, uint32_t count, uint32_t old_count,
                    uint32_t fill, const char* tag);

void* mm_realloc_list(mm_heap* heap, void* list, int* capacity, int* count, uint32_t item_size,
                      int step, const char* tag);

// Makes sure size bytes can be allocated later without growth; throws
// CTLMemoryException("Not enough memory") when they cannot be had.
void mm_reserve(mm_heap* heap, uint32_t size);
// The same without throwing: 0, or -1 when the room cannot be had.
int mm_reserve(mm_heap* heap, uint32_t size, std::nothrow_t);

int mm_set_locked(mm_heap* heap, int on, const char* tag);
int mm_set_mark(mm_heap* heap);
int mm_clear_mark(mm_heap* heap);

// Adds (new base - old base) to a pointer that points into a moved heap.
template <typename T>
inline void mm_rebase(T*& pointer, void* new_base, void* old_base) {
  if (pointer)
    pointer = reinterpret_cast<T*>(reinterpret_cast<char*>(pointer) +
                                   (static_cast<char*>(new_base) - static_cast<char*>(old_base)));
}

// A text kept in a named heap (stable-file record "mm_string").
struct mm_string {
  mm_heap* heap = nullptr;
  char* m_buffer = nullptr;
  uint32_t m_length = 0;

  mm_string() = default;
  explicit mm_string(mm_heap* h) : heap(h) {}

  void mDelete();
  void mCopy(const char* text);
};

// A vector of 4- or 8-byte elements whose storage lies in a named heap. The
// heap's owner rebases the data pointer (mRebase) when the heap moves; the
// storage lives as long as the heap.
template <typename T>
class mm_vector {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "mm_vector holds 4- or 8-byte elements");
  static_assert(std::is_trivially_copyable_v<T>, "mm_vector elements are copied as bytes");

 public:
  T* m_data = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
  mm_heap* m_heap = nullptr;

  mm_vector(mm_heap* heap, uint32_t capacity) : m_heap(heap) {
    if (!heap) throw CTLException("Null heap argument");
    if (capacity > 0) {
      m_data = static_cast<T*>(mm_calloc(heap, capacity, sizeof(T), "HA"));
      if (!m_data) throw CTLException("HA");
      m_capacity = capacity;
    }
  }

  void mReserve(uint32_t capacity) {
    if (capacity <= m_capacity) return;
    if (capacity > UINT32_MAX / sizeof(T)) throw CTLException("HA");
    void* p = mm_realloc(m_heap, m_data, static_cast<uint32_t>(capacity * sizeof(T)), "HA");
    if (!p) throw CTLException("HA");
    m_data = static_cast<T*>(p);
    std::memset(static_cast<void*>(m_data + m_capacity), 0, (capacity - m_capacity) * sizeof(T));
    m_capacity = capacity;
  }

  // The capacity a full vector grows to.
  uint32_t mGrownCapacity() const { return m_capacity + m_capacity / 8 + 10; }

  // Before a run of insertions that must not move the heap: reserves room for
  // extra bytes and for one growth of a full vector, then locks the heap.
  void mCheckReserveAndLockHeap(uint32_t extra) {
    uint32_t room = extra ? mm_heap::sbm_block_size(extra) : 0;
    if (m_count >= m_capacity)
      room += mm_heap::sbm_block_size(static_cast<uint32_t>(
          (m_capacity + m_capacity / 8) * sizeof(T) + 10 * sizeof(T)));
    if (room) mm_reserve(m_heap, room);
    mm_set_locked(m_heap, 1, "mm_vector::mCheckReserveAndLockHeap");
  }

  void mUnlockHeap() { mm_set_locked(m_heap, 0, "mm_vector::mUnlockHeap"); }

  // Removes the element at that address; its former index, or -1 when the
  // address is not one of the elements.
  int mRemove(const T* element) {
    if (!m_data || element < m_data || element >= m_data + m_count) return -1;
    uint32_t index = static_cast<uint32_t>(element - m_data);
    std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                 (m_count - index - 1) * sizeof(T));
    --m_count;
    return static_cast<int>(index);
  }

  void mAppend(const T& value) {
    if (m_count >= m_capacity) {
      T copy = value;  // value may lie in the storage that is about to move
      mReserve(mGrownCapacity());
      m_data[m_count++] = copy;
      return;
    }
    m_data[m_count++] = value;
  }

  void mRebase(void* new_base, void* old_base) { mm_rebase(m_data, new_base, old_base); }

  uint32_t size() const { return m_count; }
  uint32_t capacity() const { return m_capacity; }
  T* data() { return m_data; }
  T& operator[](uint32_t i) { return m_data[i]; }
  const T& operator[](uint32_t i) const { return m_data[i]; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_count; }
};
