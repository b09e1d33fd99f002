/*
 * Reserves one address range from the platform, commits it in steps or at once, and hands out
 * blocks of it through the sub-block heap, which names blocks by 32-bit offsets from the heap
 * start. Allocations funnel through sm_realloc, which sets the area up on first use, grows it
 * while the heap reports that it is full, and turns the resulting offset into a pointer. Failures
 * end in fail, which logs, calls the callback and throws. The state they share is the global g.
 * The text, buffer and list helpers sit on top, though str_dup_replace and str_dup_free use new
 * and delete instead.
 */
#include "foundation/small_memory.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/address_poisoning.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/sub_block_heap.h"
#include "platform/vm.h"

#if GV_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The leak checker scans only its own heap, stacks and globals; blocks of the
// ordinary heap whose only pointers live in this area would look leaked.
void watchRange(void* start, std::size_t size, bool on) {
#if GV_ADDRESS_SANITIZER
  // Adding and removing must name the same start and size, so setup and reset both pass the whole
  // reservation, however much of it is committed.
  if (on) __lsan_register_root_region(start, size);
  else __lsan_unregister_root_region(start, size);
#else
  (void)start;
  (void)size;
  (void)on;
#endif
}

// Used when the first allocation finds the area not set up: code that runs
// before start-up (static initialisers, tests of other layers) still works.
constexpr std::size_t kDefaultInitial = std::size_t(1) << 20;
constexpr std::size_t kDefaultStep = std::size_t(1) << 20;
constexpr std::size_t kDefaultReserve = std::size_t(1) << 30;
// Offsets inside the sub-block heap are 32-bit.
constexpr std::size_t kMaxReserve = 0xFFFFF000u;
// Passing this limit only causes a log entry in sm_realloc; the request is still served.
constexpr std::size_t kVeryLarge = 30000;

void defaultWarning(const char* message) { dbg_printf("%s\n", message); }

// Ends the process, so with this default a corrupted heap does not get as far as the throw in
// fail. A callback that returns lets the throw happen.
void defaultFatal(const char* message) {
  dbg_printf("%s\n", message);
  log_flush();
  std::exit(1);
}

// The same memory is measured from two points: reservation, committed and reserveSize count from
// the start of the range, heapStart and heapSize from its first 8-byte boundary, with adjustment
// as the difference. A non-null heapStart is the sign that the area is set up.
struct Area {
  char* reservation = nullptr;
  std::size_t committed = 0;
  std::size_t reserveSize = 0;
  char* heapStart = nullptr;
  std::size_t heapSize = 0;
  std::size_t growStep = 0;
  std::size_t adjustment = 0;
  sm_callback warning = defaultWarning;
  sm_callback fatal = defaultFatal;
  bool reporting = false;
  bool dumped = false;
  std::size_t poisonable = 0;  // bytes from the reservation that may carry poisoning
};

Area g;

void resetState() {
  // These steps need the old values, so g is cleared last. Clearing also brings back the default
  // callbacks; whoever still needs the old ones must save them first, as sm_setup does.
  if (g.heapStart) watchRange(g.reservation, g.reserveSize, false);
  // The heap poisoned what it did not hand out; whatever is mapped here next
  // must not inherit that.
  if (g.reservation) asan_unpoison(g.reservation, g.poisonable);
  if (g.reservation) plat::vmRelease(g.reservation, g.reserveSize);
  g = Area{};
}

void ensureSetup() {
  // Once an early allocation has come through here, a later sm_setup returns -1. A program that
  // wants its own sizes and callbacks must therefore set them before its first allocation.
  if (!g.heapStart) sm_setup(kDefaultInitial, kDefaultStep, kDefaultReserve, nullptr, nullptr);
}

// Composes the report text, tells the debug log (with a dump of the area the
// first time) and the callback, then throws. A failure met while a report is
// under way (from a callback) is thrown without a second report.
[[noreturn]] void fail(std::size_t size, const char* tag, sm_callback callback,
                       const char* error) {
  char sizeText[32] = "unknown";
  // A size of 0 means that the size is not known; sm_free and the overflow check in sm_calloc pass
  // it.
  if (size) std::snprintf(sizeText, sizeof sizeText, "%zu", size);
  char message[512];
  std::snprintf(message, sizeof message, "Small Memory Allocator:  %s.  From %s, size = %s.",
                error, tag ? tag : "unknown", sizeText);
  if (!g.reporting) {
    g.reporting = true;
    // The flag is cleared by a destructor so that it is also cleared when the callback leaves by
    // an exception.
    struct Done {
      ~Done() { g.reporting = false; }
    } done;
    // The dump comes once per setup, because a fresh Area resets the flag. Later failures go to
    // the callback alone.
    if (!g.dumped) {
      g.dumped = true;
      dbg_printf("%s\n\n", message);
      if (g.heapStart) {
        if (FILE* log = log_file()) {
          sbm_dump_free_list(log, g.heapStart);
          sbm_dump(log, g.heapStart);
        }
      }
      log_flush();
    }
    if (callback) callback(message);
  }
  throw CTLMemoryException(message);
}

// The heap offset of a pointer handed out by the area; 0 when it cannot be
// one (the sub-block heap then reports it as a bad free).
uint32_t offsetOf(const void* pointer) {
  const char* p = static_cast<const char*>(pointer);
  // The lowest offset handed out is 72, as the assert in sm_realloc states. The upper bound is the
  // current heap size, not the reservation, and an area that is not set up gives 0 for every
  // pointer.
  if (!g.heapStart || p < g.heapStart + 64 + 8 || p >= g.heapStart + g.heapSize) return 0;
  return uint32_t(p - g.heapStart);
}

bool growOneStep() {
  // The last step is cut to what the reservation still holds: 900 KiB committed, a step of 200 KiB
  // and a reservation of 1000 KiB give a target of 1000 KiB. The sizes change only after the
  // commit has succeeded, so a failed step leaves them as they were.
  std::size_t target = std::min(g.committed + g.growStep, g.reserveSize);
  if (!plat::vmCommit(g.reservation, target)) return false;
  g.committed = target;
  // resetState unpoisons this many bytes, so the value has to follow the heap as it grows.
  g.poisonable = std::max(g.poisonable, g.committed);
  g.heapSize = g.committed - g.adjustment;
  sbm_grow(g.heapStart, uint32_t(g.heapSize));
  return true;
}

}  // namespace

// Returns 0 on success and -1 when the area is already set up or the heap refuses the memory. When
// the range cannot be reserved or committed it throws through fail instead.
int sm_setup(std::size_t initial_size, std::size_t grow_step, std::size_t reserve_size,
             sm_callback warning, sm_callback fatal) {
  if (g.heapStart) {
    dbg_printf("%s(): the small memory area is already set up.\n", dbg_default_tag);
    return -1;
  }
  g = Area{};
  g.warning = warning ? warning : defaultWarning;
  g.fatal = fatal ? fatal : defaultFatal;
  if (grow_step != 0 && grow_step < initial_size / 10)
    dbg_printf("%s(): grow size(%d) seems too small.\n", dbg_default_tag, int(grow_step));
  if (reserve_size != 0) {
    // With a reserve, a step below a tenth of the initial size is raised to that tenth: an initial
    // size of 1000000 and a step of 0 give 100000.
    if (grow_step < initial_size / 10) {
      grow_step = initial_size / 10;
      dbg_printf("%s(): reserve specified, need grow size, assuming %d\n", dbg_default_tag,
                 int(grow_step));
    }
    if (reserve_size < initial_size)
      dbg_printf("%s(): reserve size(%d) < init_size(%d)\n", dbg_default_tag, int(reserve_size),
                 int(initial_size));
  }
  bool ok;
  if (initial_size < reserve_size) {
    // Only the initial part is committed now. growOneStep commits more inside the same
    // reservation, so blocks already handed out stay where they are.
    g.reserveSize = std::min(reserve_size, kMaxReserve);
    g.reservation = static_cast<char*>(plat::vmReserve(g.reserveSize));
    ok = g.reservation && plat::vmCommit(g.reservation, std::min(initial_size, g.reserveSize));
  } else {
    // Without a reserve the range is the initial size plus one growth step,
    // committed at once; the step is handed to the heap only when it is full.
    g.reserveSize = std::min(initial_size + grow_step, kMaxReserve);
    g.reservation = static_cast<char*>(plat::vmReserve(g.reserveSize));
    ok = g.reservation && plat::vmCommit(g.reservation, g.reserveSize);
  }
  if (!ok) {
    // Saved because resetState puts the default callback back.
    sm_callback report = g.warning;
    resetState();
    fail(initial_size, "sm_setup", report, "Initial smallmem allocation failed.");
  }
  // This counts what the heap has been given, even where more is already committed. An initial
  // size of 1 MiB with a step of 256 KiB and no reserve gives a range of 1.25 MiB, but 1 MiB here;
  // the first growth hands over the rest.
  g.committed = std::min(initial_size, g.reserveSize);
  g.growStep = grow_step;
  uintptr_t base = reinterpret_cast<uintptr_t>(g.reservation);
  // Rounds the base up to a multiple of 8: a remainder of 5 adds 3, a remainder of 0 adds nothing.
  // Heap offsets are multiples of 8 too, so the pointers handed out are 8-byte aligned.
  g.adjustment = ((base + 7) & ~uintptr_t(7)) - base;
  g.heapStart = g.reservation + g.adjustment;
  g.heapSize = g.committed > g.adjustment ? g.committed - g.adjustment : 0;
  if (!sbm_init(g.heapStart, uint32_t(g.heapSize), 0, 0)) {
    // The range is registered with the leak checker only further down, so heapStart is cleared
    // first to keep resetState from unregistering it.
    g.heapStart = nullptr;
    resetState();
    return -1;
  }
  // Committed bytes the heap does not have yet are nobody's either.
  g.poisonable = initial_size < reserve_size ? g.committed : g.reserveSize;
  asan_poison(g.heapStart + g.heapSize, g.poisonable - g.committed);
  watchRange(g.reservation, g.reserveSize, true);
  return 0;
}

// Every pointer handed out by the area is invalid afterwards. The next allocation sets up a new
// area with the default sizes and callbacks.
void sm_shutdown() { resetState(); }

bool sm_can_grow() { return g.committed < g.reserveSize; }

bool sm_is_setup() { return g.heapStart != nullptr; }

void* sm_realloc(void* old, std::size_t size, const char* tag) {
  if (size > kVeryLarge) {
    dbg_printf("Very large allocation in the small memory area: %1d.\n", int(size));
    dbg_printf("  From %s.\n", tag ? tag : "Unknown");
    log_flush();
  }
  ensureSetup();
  // Carries the block in and out of sbm_realloc; 0 asks for a new block.
  uint32_t offset = 0;
  if (old) {
    offset = offsetOf(old);
    if (!offset) fail(size, tag, g.warning, sbm_error_text(SBM_BAD_FREE));
  }
  // A request that could never fit is full at once rather than being cut to
  // the 32-bit size of the heap.
  if (size > g.reserveSize) fail(size, tag, g.warning, sbm_error_text(SBM_FULL));
  int rc;
  for (;;) {
    rc = sbm_realloc(g.heapStart, &offset, uint32_t(size), tag);
    if (rc != SBM_FULL) break;
    if (!sm_can_grow()) fail(size, tag, g.warning, sbm_error_text(SBM_FULL));
    // Grows until the request fits, so that one request larger than a growth
    // step does not fail while the reserve still has room.
    if (!growOneStep()) fail(size, tag, g.warning, "Grow commit failed.");
  }
  // Corruption goes to the fatal callback, every other failure to the warning one. Both throw if
  // the callback returns.
  if (rc == SBM_CORRUPTED) fail(size, tag, g.fatal, sbm_error_text(rc));
  if (rc != SBM_OK) fail(size, tag, g.warning, sbm_error_text(rc));
  assert(offset >= 64 + 8 && offset % 8 == 0 && offset + size <= g.heapSize);
  return g.heapStart + offset;
}

void* sm_alloc(std::size_t size, const char* tag) { return sm_realloc(nullptr, size, tag); }

void* sm_calloc(std::size_t count, std::size_t size, const char* tag) {
  // Dividing finds the overflow without causing it: with 64-bit sizes, 2^60 items of 16 bytes
  // would wrap to 0 bytes. The test of size comes first to avoid a division by zero.
  if (size && count > std::numeric_limits<std::size_t>::max() / size) {
    ensureSetup();
    fail(0, tag, g.warning, sbm_error_text(SBM_FULL));
  }
  void* p = sm_realloc(nullptr, count * size, tag);
  std::memset(p, 0, count * size);
  return p;
}

void* sm_free(void* pointer, const char* tag) {
  if (!pointer) return nullptr;
  uint32_t offset = offsetOf(pointer);
  // A pointer from elsewhere has offset 0 and is reported without reaching the heap. The null
  // result lets a caller free and clear a pointer in one statement, as strlist_finish does.
  int rc = offset ? sbm_free(g.heapStart, offset) : SBM_BAD_FREE;
  if (rc != SBM_OK) fail(0, tag, g.warning, sbm_error_text(rc));
  return nullptr;
}

namespace {

// Copies length bytes of text (plus a terminating zero) over the slot's old
// copy. A text that lies inside the old copy is saved first, since resizing
// the block may overwrite or move it.
char* copyIntoSlot(char** slot, const char* text, std::size_t length, const char* tag) {
  char* old = slot ? *slot : nullptr;
  // Declared out here because text may point into it until the memcpy below is done.
  std::string saved;
  if (old && text >= old && text <= old + std::strlen(old)) {
    saved.assign(text, length);
    text = saved.data();
  }
  char* copy = static_cast<char*>(sm_realloc(old, length + 1, tag));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  // Set only after the resize has succeeded, so an exception leaves the slot unchanged.
  if (slot) *slot = copy;
  return copy;
}

}  // namespace

char* sm_strdup(char** slot, const char* text, const char* tag) {
  if (!text) {
    if (slot && *slot) {
      sm_free(*slot, tag);
      *slot = nullptr;
    }
    return nullptr;
  }
  return copyIntoSlot(slot, text, std::strlen(text), tag);
}

char* sm_strdup_std(char** slot, const std::string& text, const char* tag) {
  // The length comes from strlen, so a text holding a zero byte is cut there.
  return copyIntoSlot(slot, text.c_str(), std::strlen(text.c_str()), tag);
}

char* sm_strjoin(const char* const* texts, int count, const char* tag) {
  std::size_t total = 0;
  // Both passes must skip null entries alike, or total would not match what is copied. With
  // nothing to join the result is an empty string, not null.
  for (int i = 0; i < count; ++i)
    if (texts[i]) total += std::strlen(texts[i]);
  char* joined = static_cast<char*>(sm_alloc(total + 1, tag));
  char* out = joined;
  for (int i = 0; i < count; ++i) {
    if (!texts[i]) continue;
    std::size_t n = std::strlen(texts[i]);
    std::memcpy(out, texts[i], n);
    out += n;
  }
  *out = '\0';
  return joined;
}

void* sm_realloc_list(void* list, int* capacity, int* count, std::size_t item_size, int step,
                      const char* tag) {
  // Makes room for one more item, zeroes it and counts it, so the new item is the last one of the
  // returned array. Failed growth returns null with capacity and count unchanged, while a failed
  // first allocation throws.
  if (!capacity || !count) return nullptr;
  if (step <= 0) step = 4;
  char* items = static_cast<char*>(list);
  int newCapacity = *capacity;
  if (!items) {
    items = static_cast<char*>(sm_alloc(item_size * std::size_t(step), tag));
    *count = 0;
    newCapacity = step;
  } else if (*count >= *capacity) {
    // A capacity of 16 with a step of 4 grows to 4 + 16 + 2 = 22. The sum is a long long so that
    // it can be compared with the int limit before it is narrowed.
    long long grown = (long long)step + *capacity + *capacity / 8;
    try {
      if (grown > std::numeric_limits<int>::max()) throw CTLMemoryException();
      items = static_cast<char*>(sm_realloc(items, item_size * std::size_t(grown), tag));
    } catch (const CTLMemoryException&) {
      dbg_printf("%s(): sm_realloc_list failed.\n", tag ? tag : "unknown");
      return nullptr;
    }
    newCapacity = int(grown);
  }
  std::memset(items + item_size * std::size_t(*count), 0, item_size);
  *capacity = newCapacity;
  *count += 1;
  return items;
}

int sm_strbuf_append(sm_strbuf* buffer, const char* text, const char* tag) {
  if (!buffer || !text) return 0;
  std::size_t length = std::strlen(text);
  std::size_t current = buffer->start ? std::size_t(buffer->end - buffer->start) : 0;
  std::string saved;
  // room counts the free bytes after end, including the one for the terminating zero, hence >=.
  // Appending "abc" to an empty buffer allocates 4 bytes and leaves room 1; "de" then grows the
  // block to 7 bytes and leaves room 2.
  if (length >= buffer->room) {
    // A text inside the buffer itself is saved, since the resize may move it.
    if (buffer->start && text >= buffer->start && text <= buffer->end) {
      saved.assign(text, length);
      text = saved.data();
    }
    std::size_t total = buffer->room + current;
    buffer->start =
        static_cast<char*>(sm_realloc(buffer->start, total + total / 8 + length + 1, tag));
    buffer->end = buffer->start + current;
    buffer->room += length + total / 8 + 1;
  }
  // When there was room, text may still lie inside this buffer, so the ranges may overlap.
  std::memmove(buffer->end, text, length + 1);
  buffer->end += length;
  buffer->room -= length;
  return 0;
}

int sm_strbuf_printf(sm_strbuf* buffer, const char* format, ...) {
  if (!buffer) return 0;
  // Each argument list is ended before anything that may throw.
  char work[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(work, sizeof work, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (std::size_t(n) < sizeof work) {
    sm_strbuf_append(buffer, work, "sm_strbuf_printf");
    return 0;
  }
  constexpr std::size_t kLarge = 65536;
  auto large = std::make_unique<char[]>(kLarge);
  // The first vsnprintf used up the argument list, so it is started again. A result longer than
  // 65535 characters is cut.
  va_start(args, format);
  std::vsnprintf(large.get(), kLarge, format, args);
  va_end(args);
  sm_strbuf_append(buffer, large.get(), "sm_strbuf_printf");
  return 0;
}

void sm_strbuf_free(sm_strbuf* buffer, const char* tag) {
  if (!buffer) return;
  sm_free(buffer->start, tag);
  buffer->start = nullptr;
  buffer->end = nullptr;
  buffer->room = 0;
}

void sm_dump(FILE* stream) {
  if (!g.heapStart) return;
  sbm_dump_free_list(stream, g.heapStart);
  sbm_dump(stream, g.heapStart);
}

void sm_dump_summary(FILE* stream, const char* title) {
  if (title) std::fprintf(stream, "\n%s\n", title);
  if (g.heapStart) sbm_dump_summary(stream, g.heapStart);
}

void sm_stats(uint32_t* free_bytes, uint32_t* allocated_bytes, uint32_t* free_blocks,
              uint32_t* allocated_blocks, uint32_t* largest_free, uint32_t* largest_allocated) {
  if (!g.heapStart) {
    for (uint32_t* slot :
         {free_bytes, allocated_bytes, free_blocks, allocated_blocks, largest_free,
          largest_allocated})
      if (slot) *slot = 0;
    return;
  }
  sbm_stats(g.heapStart, free_bytes, allocated_bytes, free_blocks, allocated_blocks, largest_free,
            largest_allocated);
}

char* str_dup_replace(char** slot, const char* text, const char* /*tag*/) {
  char* copy = nullptr;
  if (text) {
    // The copy comes from new[], so it must go back through str_dup_free and not sm_free.
    std::size_t n = std::strlen(text) + 1;
    copy = new char[n];
    std::memcpy(copy, text, n);
  }
  // The old text goes only after the copy is made: the new text may be it.
  if (slot) {
    delete[] *slot;
    *slot = copy;
  }
  return copy;
}

char* str_dup_replace(char** slot, const std::string& text, const char* tag) {
  return str_dup_replace(slot, text.c_str(), tag);
}

void str_dup_free(char* pointer) { delete[] pointer; }

strlist* strlist_new(int capacity) {
  if (capacity < 0) capacity = 0;
  try {
    // The zeroed block gives a null index, null entries and a count of 0, which the other list
    // functions rely on.
    auto* list = static_cast<strlist*>(sm_calloc(1, sizeof(strlist), "strlist_new"));
    if (capacity > 0) {
      try {
        list->entries = static_cast<strlist_entry*>(
            sm_alloc(sizeof(strlist_entry) * std::size_t(capacity), "strlist_new"));
      } catch (const CTLMemoryException&) {
        sm_free(list, "strlist_new");
        return nullptr;
      }
    }
    list->capacity = capacity;
    return list;
  } catch (const CTLMemoryException&) {
    return nullptr;
  }
}

int strlist_add(strlist* list, const char* string, int32_t value) {
  if (!list) return -1;
  if (!string) return 0;
  try {
    if (list->count >= list->capacity) {
      // A list without room grows to 8 entries, a full one of 8 to 8 + 2 + 8 = 18.
      int grown = list->capacity + list->count / 4 + 8;
      list->entries = static_cast<strlist_entry*>(
          sm_realloc(list->entries, sizeof(strlist_entry) * std::size_t(grown), "strlist_add"));
      list->capacity = grown;
    }
    // Copied before the entry is counted, so a failed copy leaves the listed entries as they were.
    char* copy = sm_strdup(nullptr, string, "strlist_add");
    list->entries[list->count].string = copy;
    list->entries[list->count].value = value;
    ++list->count;
    return 0;
  } catch (const CTLMemoryException&) {
    return -1;
  }
}

int strlist_finish(strlist* list, int first) {
  if (!list) return -1;
  try {
    if (list->entries && list->count < list->capacity) {
      if (list->count == 0) {
        list->entries = static_cast<strlist_entry*>(sm_free(list->entries, "strlist_finish"));
      } else {
        list->entries = static_cast<strlist_entry*>(sm_realloc(
            list->entries, sizeof(strlist_entry) * std::size_t(list->count), "strlist_finish"));
      }
      list->capacity = list->count;
    }
    if (first < 0) first = 0;
    if (list->count - first > 1) {
      // Entries before first keep their places, and names equal but for case keep the order they
      // were added in. With first = 1, "total", "b", "A" becomes "total", "A", "b".
      std::stable_sort(list->entries + first, list->entries + list->count,
                       [](const strlist_entry& a, const strlist_entry& b) {
                         return strcasecmp(a.string, b.string) < 0;
                       });
    }
    list->index = static_cast<char**>(
        sm_realloc(list->index, sizeof(char*) * std::size_t(list->count), "strlist_finish"));
    // The index shares the strings with the entries, so strlist_free frees them through the
    // entries only. Names added later are missing from it until the next strlist_finish.
    for (int i = 0; i < list->count; ++i) list->index[i] = list->entries[i].string;
    return 0;
  } catch (const CTLMemoryException&) {
    return -1;
  }
}

void strlist_free(strlist* list) {
  if (!list) return;
  sm_free(list->index, "strlist_free");
  for (int i = 0; i < list->count; ++i) sm_free(list->entries[i].string, "strlist_free");
  sm_free(list->entries, "strlist_free");
  sm_free(list, "strlist_free");
}
