/*
 * Hands out memory from a heap that lies in one large block, which can grow, move, or be released
 * for a while and reclaimed. The sbm_ functions manage the inside of the block by offsets; this
 * layer turns offsets into pointers and grows the block when it is full. A heap is held while base
 * is set; after mm_release only its handle remains, and allocations fail until mm_reclaim.
 * Whenever base changes, earlier pointers into the heap are stale, which the move callback and the
 * moved flag tell the owner.
 */
#include "foundation/named_heap.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/large_memory.h"

namespace {

constexpr uint32_t kFrontFlag = SBM_FRONT;
// Attempts at one allocation, the first included.
constexpr int kGrowthSteps = 2;

void default_error(mm_heap*, const char* text) { dbg_printf("Moveable heap manager: %s", text); }

// One callback serves all heaps.
mm_error_callback g_error = default_error;

// The 0 in the attribute has the compiler check the format alone, as there is no variable argument
// list.
void report(mm_heap* heap, const char* format, const char* a, const char* b = nullptr)
    __attribute__((format(printf, 2, 0)));
void report(mm_heap* heap, const char* format, const char* a, const char* b) {
  // Longer messages are cut to fit. The text lives only during the call, so a callback that keeps
  // it must copy it.
  char text[512];
  std::snprintf(text, sizeof text, format, a, b);
  g_error(heap, text);
}

const char* tag_or_unknown(const char* tag) { return tag ? tag : "unknown"; }

// Writes up to 32 bytes, the final zero included; longer names are cut and a null one becomes
// empty.
void copy_name(char* to, const char* from) {
  std::size_t n = from ? std::min<std::size_t>(std::strlen(from), 31) : 0;
  if (n) std::memcpy(to, from, n);
  to[n] = '\0';
}

// Growing may move the block, so it needs a callback that can tell the owner, and a locked heap
// has to stay where it is.
bool growable(const mm_heap* heap) {
  return heap->move && (heap->flags & MM_GROWABLE) && !(heap->flags & MM_LOCKED);
}

void announce_move(mm_heap* heap) {
  if (heap->base == heap->previous_base) return;
  char* old = heap->previous_base;
  // Updated before the callback runs, so that a call back into the heap does not announce the same
  // move again. The old address serves to work out distances only; its memory may be gone.
  heap->previous_base = heap->base;
  heap->moved = 1;
  if (heap->move) heap->move(heap->user_data, heap->base, old);
}

// Grows a full heap's large block; false when it cannot grow.
bool grow(mm_heap* heap, uint32_t request, uint32_t* new_size) {
  // Adds an eighth of the heap or the request, whichever is more: 8000 bytes become 9032 for a
  // request of 100 and 13032 for one of 5000. The sum is formed in 64 bits so that it cannot wrap
  // before the check.
  uint64_t wanted =
      uint64_t{heap->size} + std::max<uint32_t>(heap->size / 8, request) + 32;
  if (wanted > UINT32_MAX) return false;
  *new_size = static_cast<uint32_t>(wanted);
  void* base = qvm_realloc(heap->base, *new_size);
  if (!base) return false;
  heap->base = static_cast<char*>(base);
  // The heap inside learns its new size only once the block has it, and the move is announced
  // last, when base and size agree again.
  sbm_grow(heap->base, *new_size);
  heap->size = *new_size;
  announce_move(heap);
  return true;
}

template <typename T>
int realloc_fill(mm_heap* heap, T** slot, uint32_t count, uint32_t old_count, T fill,
                 const char* tag) {
  // Keeps the byte count within 32 bits. On failure the caller's slot is unchanged; on success the
  // elements from old_count on hold the fill value, and a shrinking array gets none.
  if (!slot || count > UINT32_MAX / sizeof(T)) return -1;
  void* p = mm_realloc(heap, *slot, static_cast<uint32_t>(count * sizeof(T)), tag);
  if (!p) return -1;
  T* array = static_cast<T*>(p);
  for (uint32_t i = old_count; i < count; ++i) array[i] = fill;
  *slot = array;
  return 0;
}

}  // namespace

// Null brings back the default. The former callback is returned so that a caller can restore it.
mm_error_callback mm_set_error_callback(mm_error_callback callback) {
  mm_error_callback old = g_error;
  g_error = callback ? callback : default_error;
  return old;
}

int mm_setup(mm_heap* heap, const char* name, const char* auxname, uint32_t size,
             mm_move_callback move, void* user_data) {
  void* block = qvm_alloc(name, auxname, size);
  // A refused block leaves *heap as it was, whereas a failure further down clears it.
  if (!block) return -1;
  *heap = mm_heap{};
  // Both start out equal, so the first address does not count as a move.
  heap->base = heap->previous_base = static_cast<char*>(block);
  heap->handle = qvb_handle(block);
  heap->size = size;
  heap->move = move;
  heap->user_data = user_data;
  copy_name(heap->name, name);
  copy_name(heap->auxname, auxname);
  if (move) heap->flags |= MM_GROWABLE;
  if (!sbm_init(block, size, 0, kFrontFlag)) {
    // Reported before the heap is cleared, so the callback can still read its name.
    g_error(heap, "mm_setup() failed.");
    qvm_free(block);
    *heap = mm_heap{};
    return -1;
  }
  return 0;
}

void mm_destroy(mm_heap* heap) {
  if (!heap) return;
  // The handle comes first because it is all that a released heap has left. Clearing the heap
  // afterwards makes a second call do nothing.
  if (heap->handle)
    qvb_free(heap->handle);
  else if (heap->base)
    qvm_free(heap->base);
  *heap = mm_heap{};
}

// Gives up the block's address but keeps its contents reachable through the handle. previous_base
// stays, so that mm_reclaim can tell whether the block came back elsewhere. Releasing twice is no
// error.
int mm_release(mm_heap* heap, int dirty) {
  if (!heap) return -1;
  heap->moved = 0;
  if (!heap->base) return 0;
  qvb* handle = qvm_release(heap->base, dirty);
  if (handle) heap->handle = handle;
  heap->base = nullptr;
  // A lock does not outlast the release: after mm_reclaim it has to be set again.
  if (heap->flags & MM_LOCKED) mm_set_locked(heap, 0, "mm_release");
  return handle ? 0 : -1;
}

int mm_reclaim(mm_heap* heap) {
  if (!heap) return -1;
  heap->moved = 0;
  if (heap->base) return 0;
  if (!heap->handle) {
    g_error(heap, "Reclaim on unallocated heap.");
    return -1;
  }
  void* base = qvb_reclaim(heap->handle);
  if (!base) return -1;
  heap->base = static_cast<char*>(base);
  // Read in again from the scratch file, the heap has lost its poisoning.
  sbm_poison_unused(heap->base);
  // Runs the callback only if the block lies at another address than before the release.
  announce_move(heap);
  return 0;
}

// Allocates when old is null and resizes otherwise; mm_alloc, mm_calloc and mm_strdup all end up
// here. If the heap is full it is grown and the attempt repeated, so the call can move every block
// in it, not just old.
void* mm_realloc(mm_heap* heap, void* old, uint32_t size, const char* tag) {
  if (!heap) return nullptr;
  heap->moved = 0;
  if (!heap->base) {
    report(heap, "Allocation on unheld heap by %s.", tag_or_unknown(tag));
    return nullptr;
  }
  char* p = static_cast<char*>(old);
  // Must precede the offset below, which would be meaningless for a pointer from elsewhere.
  if (old && (p < heap->base || p >= heap->base + heap->size)) {
    report(heap, "%s from %s", sbm_error_text(SBM_BAD_FREE), tag_or_unknown(tag));
    return nullptr;
  }
  // The offset survives a move of the heap; the old pointer does not.
  uint32_t old_offset = old ? static_cast<uint32_t>(static_cast<char*>(old) - heap->base) : 0;
  uint32_t new_size = heap->size;
  for (int step = 0; step < kGrowthSteps; ++step) {
    // Set anew for each attempt, since the call below gets its address and may change it.
    uint32_t offset = old_offset;
    int code = old ? sbm_realloc(heap->base, &offset, size, tag)
                   : sbm_alloc(heap->base, &offset, size, tag);
    // base is read again here because growing may have replaced it.
    if (code == SBM_OK) return heap->base + offset;
    if (code != SBM_FULL) {
      report(heap, "%s from %s", sbm_error_text(code), tag_or_unknown(tag));
      return nullptr;
    }
    if (!growable(heap) || !grow(heap, size, &new_size)) return nullptr;
  }
  dbg_printf("Falling out of realloc's loop.  newsize = %1d, ret = %1d.\n",
             static_cast<int>(new_size), SBM_FULL);
  log_flush();
  return nullptr;
}

// Takes count blocks in one go. blocks is filled only when the whole run succeeded, from the base
// as it is after any growth.
int mm_alloc_run(mm_heap* heap, uint32_t count, const uint32_t* sizes, char** blocks, const char* tag) {
  if (!heap) return -1;
  heap->moved = 0;
  if (!heap->base) {
    report(heap, "Allocation on unheld heap by %s.", tag_or_unknown(tag));
    return -1;
  }
  uint64_t total = 0;
  // Counts what the blocks take up in the heap rather than the bare sizes, so that one growth adds
  // at least the whole run.
  for (uint32_t i = 0; i < count; ++i) total += sbm_block_size(sizes[i]);
  if (total > UINT32_MAX) return -1;
  std::vector<uint32_t> offsets(count);
  uint32_t new_size = heap->size;
  for (int step = 0; step < kGrowthSteps; ++step) {
    const int code = sbm_alloc_run(heap->base, count, sizes, offsets.data(), tag);
    if (code == SBM_OK) {
      for (uint32_t i = 0; i < count; ++i) blocks[i] = heap->base + offsets[i];
      return 0;
    }
    if (code != SBM_FULL) {
      report(heap, "%s from %s", sbm_error_text(code), tag_or_unknown(tag));
      return -1;
    }
    if (!growable(heap) || !grow(heap, static_cast<uint32_t>(total), &new_size)) return -1;
  }
  return -1;
}

void* mm_alloc(mm_heap* heap, uint32_t size, const char* tag) {
  return mm_realloc(heap, nullptr, size, tag);
}

void* mm_calloc(mm_heap* heap, uint32_t count, uint32_t size, const char* tag) {
  // The product is formed in 64 bits: 70000 items of 70000 bytes exceed 32 bits and give null
  // instead of a block that is too small.
  uint64_t total = uint64_t{count} * size;
  if (total > UINT32_MAX) return nullptr;
  void* p = mm_realloc(heap, nullptr, static_cast<uint32_t>(total), tag);
  if (p) std::memset(p, 0, static_cast<std::size_t>(total));
  return p;
}

// Returns null in all cases, so that a caller can free and clear a pointer in one statement. A bad
// pointer is reported and otherwise ignored.
void* mm_free(mm_heap* heap, void* pointer, const char* tag) {
  if (!heap) return nullptr;
  heap->moved = 0;
  if (!pointer) return nullptr;
  char* p = static_cast<char*>(pointer);
  if (!heap->base || p < heap->base || p >= heap->base + heap->size ||
      sbm_free(heap->base, static_cast<uint32_t>(p - heap->base)) != SBM_OK)
    report(heap, "Bad free by %s.", tag_or_unknown(tag));
  return nullptr;
}

// Reuses old for the copy; a null text frees it. text must not lie in the heap itself, as growing
// could move it away before it is copied.
char* mm_strdup(mm_heap* heap, char* old, const char* text, const char* tag) {
  if (!text) return static_cast<char*>(mm_free(heap, old, tag));
  std::size_t length = std::strlen(text);
  if (length >= UINT32_MAX) return nullptr;
  char* copy = static_cast<char*>(mm_realloc(heap, old, static_cast<uint32_t>(length + 1), tag));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

int mm_realloc_fill(mm_heap* heap, uint8_t** slot, uint32_t count, uint32_t old_count,
                    uint8_t fill, const char* tag) {
  return realloc_fill(heap, slot, count, old_count, fill, tag);
}

int mm_realloc_fill(mm_heap* heap, uint64_t** slot, uint32_t count, uint32_t old_count,
                    uint32_t fill_low, uint32_t fill_high, const char* tag) {
  // fill_low 2 and fill_high 1 give the element 0x0000000100000002.
  return realloc_fill(heap, slot, count, old_count, uint64_t{fill_high} << 32 | fill_low, tag);
}

int mm_realloc_fill(mm_heap* heap, uint16_t** slot, uint32_t count, uint32_t old_count,
                    uint16_t fill, const char* tag) {
  return realloc_fill(heap, slot, count, old_count, fill, tag);
}

int mm_realloc_fill(mm_heap* heap, uint32_t** slot, uint32_t count, uint32_t old_count,
                    uint32_t fill, const char* tag) {
  return realloc_fill(heap, slot, count, old_count, fill, tag);
}

// Makes room for one more item, clears it and counts it. A null list starts a new one, whatever
// capacity and count held. On failure both keep their values.
void* mm_realloc_list(mm_heap* heap, void* list, int* capacity, int* count, uint32_t item_size,
                      int step, const char* tag) {
  if (!capacity || !count || !heap) return nullptr;
  if (step <= 0) step = 4;
  int new_capacity = *capacity;
  int items = *count;
  void* result = nullptr;
  if (!list) {
    // A heap that was never set up is created here, without a move callback, and so cannot grow
    // later.
    if (!heap->base && !heap->handle)
      mm_setup(heap, tag, "0", item_size * static_cast<uint32_t>(step) + 1024, nullptr, nullptr);
    new_capacity = step;
    items = 0;
    if (heap->base) result = mm_alloc(heap, item_size * static_cast<uint32_t>(step), tag);
  } else if (items < new_capacity) {
    result = list;
  } else {
    // Grows by step and an eighth, so long lists are resized less often: with step 4, 40 items
    // become 49.
    new_capacity = step + new_capacity + new_capacity / 8;
    uint64_t bytes = uint64_t{item_size} * static_cast<uint32_t>(new_capacity);
    if (bytes <= UINT32_MAX) result = mm_realloc(heap, list, static_cast<uint32_t>(bytes), tag);
  }
  if (!result) {
    dbg_printf("%s(): mm_realloc_list failed.\n", tag_or_unknown(tag));
    log_flush();
    return nullptr;
  }
  std::memset(static_cast<char*>(result) + std::size_t{item_size} * static_cast<uint32_t>(items), 0,
              item_size);
  *capacity = new_capacity;
  *count = items + 1;
  return result;
}

// Makes sure that a later allocation of size finds room, growing the heap if need be. A null heap
// counts as success.
int mm_reserve(mm_heap* heap, uint32_t size, std::nothrow_t) {
  if (!heap) return 0;
  // A free block that holds the size is the room already: finding it costs
  // less than taking it and giving it back, and the search stops there
  // again for the allocation that follows.
  uint32_t block = 0;
  if (heap->base && sbm_findfree(heap->base, sbm_block_size(size), &block) == SBM_OK) {
    heap->moved = 0;
    return 0;
  }
  // Taking the block forces the growth; giving it back leaves the room in the heap.
  void* p = mm_alloc(heap, size, "HA");
  if (!p) return -1;
  mm_free(heap, p, "HA");
  return 0;
}

void mm_reserve(mm_heap* heap, uint32_t size) {
  if (mm_reserve(heap, size, std::nothrow) != 0) throw CTLMemoryException("Not enough memory");
}

// While locked, a full heap fails its allocations instead of growing. The tag is not used.
int mm_set_locked(mm_heap* heap, int on, const char*) {
  if (!heap) return on;
  if (on)
    heap->flags |= MM_LOCKED;
  else
    heap->flags &= static_cast<uint16_t>(~MM_LOCKED);
  return on;
}

// Returns the former state, so that a caller can tell whether it was the one to set the mark. The
// heap must not be null.
int mm_set_mark(mm_heap* heap) {
  int was = (heap->flags & MM_MARK) ? 1 : 0;
  heap->flags |= MM_MARK;
  return was;
}

int mm_clear_mark(mm_heap* heap) {
  int was = (heap->flags & MM_MARK) ? 1 : 0;
  heap->flags &= static_cast<uint16_t>(~MM_MARK);
  return was;
}

void mm_string::mDelete() {
  if (heap && heap->base && m_buffer) {
    mm_free(heap, m_buffer, "mm_string::mDelete");
    m_buffer = nullptr;
    m_length = 0;
  }
}

void mm_string::mCopy(const char* text) {
  // The old text goes first, so text must not point into this string's own buffer. After a failed
  // allocation the string is empty.
  mDelete();
  if (!text || !heap) return;
  std::size_t length = std::strlen(text);
  if (length >= UINT32_MAX) return;
  m_buffer = static_cast<char*>(mm_alloc(heap, static_cast<uint32_t>(length + 1), "mm_string::mCopy"));
  if (!m_buffer) return;
  std::memcpy(m_buffer, text, length + 1);
  // The length leaves out the final zero that was copied along.
  m_length = static_cast<uint32_t>(length);
}
