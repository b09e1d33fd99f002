#include "foundation/sub_block_heap.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/address_poisoning.h"
#include "foundation/debug_log.h"

namespace {

constexpr uint32_t kStart = 64;
constexpr uint32_t kMinArea = 80;
constexpr uint32_t kMinBlock = 16;
constexpr uint32_t kExtraGrow = 32;
constexpr uint32_t kImpossible = 2147483647u;

// Byte offsets of the header's sixteen 32-bit words.
enum HeaderWord : uint32_t {
  kStartW = 0,
  kEndW = 4,
  kFirstFreeW = 8,
  kRoverW = 12,
  kMinSplitW = 16,
  kFlagsW = 20,
  kAllocCalls = 24,
  kReallocCalls = 28,
  kFreeCalls = 32,
  kGrowCalls = 36,
  kCoalesceCalls = 40,
  kMerged = 44,
  kFindfreeCalls = 48,
  kSearched = 52,
  kCopies = 56,
  kBytesCopied = 60,
};
static_assert(kBytesCopied + 4 == kStart, "the area header is sixteen 32-bit words");

// The heap's own words (the area header, the block headers and the free-list
// links) are poisoned for the address sanitizer, so that a caller writing
// past its block is caught; the heap reads and writes them through these two
// alone. A word outside the area would mean that a damaged link was followed:
// the checks on links and sizes below must have refused it first.
GV_UNCHECKED_BY_ASAN uint32_t word(const void* area, uint32_t offset) {
  return *reinterpret_cast<const uint32_t*>(static_cast<const char*>(area) + offset);
}

GV_UNCHECKED_BY_ASAN void setWord(void* area, uint32_t offset, uint32_t value) {
  *reinterpret_cast<uint32_t*>(static_cast<char*>(area) + offset) = value;
}

uint32_t hget(const void* area, HeaderWord w) { return word(area, w); }
void hset(void* area, HeaderWord w, uint32_t value) { setWord(area, w, value); }
void hcount(void* area, HeaderWord w, uint32_t n = 1) { setWord(area, w, word(area, w) + n); }

uint32_t blockWord(const void* area, uint32_t b, uint32_t index) {
  assert(b % 8 == 0 && b >= kStart && uint64_t(b) + 4 * (index + 1) <= hget(area, kEndW));
  return word(area, b + 4 * index);
}
void setBlockWord(void* area, uint32_t b, uint32_t index, uint32_t value) {
  assert(b % 8 == 0 && b >= kStart && uint64_t(b) + 4 * (index + 1) <= hget(area, kEndW));
  setWord(area, b + 4 * index, value);
}

// Word 0 of a block: size | allocated bit; 1: tag; 2 and 3 of a free block:
// previous and next free block.
uint32_t sizeWord(const void* area, uint32_t b) { return blockWord(area, b, 0); }
uint32_t tagWord(const void* area, uint32_t b) { return blockWord(area, b, 1); }
uint32_t prevWord(const void* area, uint32_t b) { return blockWord(area, b, 2); }
uint32_t nextWord(const void* area, uint32_t b) { return blockWord(area, b, 3); }
void setSize(void* area, uint32_t b, uint32_t v) { setBlockWord(area, b, 0, v); }
void setTag(void* area, uint32_t b, uint32_t v) { setBlockWord(area, b, 1, v); }
void setPrev(void* area, uint32_t b, uint32_t v) { setBlockWord(area, b, 2, v); }
void setNext(void* area, uint32_t b, uint32_t v) { setBlockWord(area, b, 3, v); }

uint32_t blockSize(const void* area, uint32_t b) { return sizeWord(area, b) & ~1u; }
bool isAllocated(const void* area, uint32_t b) { return (sizeWord(area, b) & 1u) != 0; }

char* at(void* area, uint32_t offset) { return static_cast<char*>(area) + offset; }

// A block handed to a caller: the first `request` bytes of its data are the
// caller's; the rest up to `end` (the slack, and a free remainder after it)
// is not.
void markHandedOut(void* area, uint32_t data, uint32_t request, uint32_t end) {
  asan_poison(at(area, data), end - data);
  asan_unpoison(at(area, data), request);
}

// A free-list link that can be followed without leaving the area: a damaged
// link is reported as corruption instead of being dereferenced.
bool linkable(const void* area, uint32_t b) {
  return b % 8 == 0 && b >= hget(area, kStartW) && uint64_t(b) + kMinBlock <= hget(area, kEndW);
}

// The free list can hold at most one entry per 16 bytes; a walk that visits
// more has met a loop.
uint32_t maxEntries(const void* area) { return hget(area, kEndW) / kMinBlock + 1; }

int unlink(void* area, uint32_t b) {
  uint32_t prev = prevWord(area, b);
  uint32_t next = nextWord(area, b);
  if ((prev && !linkable(area, prev)) || (next && !linkable(area, next))) return SBM_CORRUPTED;
  if (prev)
    setNext(area, prev, next);
  else
    hset(area, kFirstFreeW, next);
  if (next) setPrev(area, next, prev);
  if (hget(area, kRoverW) == b) hset(area, kRoverW, next);
  return SBM_OK;
}

void pushFree(void* area, uint32_t b) {
  uint32_t first = hget(area, kFirstFreeW);
  setTag(area, b, 0);
  setPrev(area, b, 0);
  setNext(area, b, first);
  if (first) setPrev(area, first, b);
  hset(area, kFirstFreeW, b);
}

int split(void* area, uint32_t b, uint32_t need, uint32_t tag, bool inPlace, uint32_t* result) {
  uint32_t s = blockSize(area, b);
  bool onList = !inPlace;
  if (uint64_t(s) < uint64_t(need) + hget(area, kMinSplitW)) {
    if (onList) {
      if (int rc = unlink(area, b)) return rc;
    }
    setSize(area, b, s | 1u);
    setTag(area, b, tag);
    *result = b;
    return SBM_OK;
  }
  if ((hget(area, kFlagsW) & SBM_FRONT) || inPlace) {
    if (onList) {
      if (int rc = unlink(area, b)) return rc;
    }
    setSize(area, b, need | 1u);
    setTag(area, b, tag);
    uint32_t rest = b + need;
    setSize(area, rest, s - need);
    pushFree(area, rest);
    *result = b;
    return SBM_OK;
  }
  // Carving from the back leaves the free block where it is on the list.
  setSize(area, b, s - need);
  uint32_t a = b + (s - need);
  setSize(area, a, need | 1u);
  setTag(area, a, tag);
  hset(area, kRoverW, nextWord(area, b));
  *result = a;
  return SBM_OK;
}

// A data offset that names the start of a live block. The walk past it
// catches a header that was overwritten with a plausible-looking size.
bool validBlock(const void* area, uint32_t dataOffset) {
  uint32_t end = hget(area, kEndW);
  if (dataOffset < 8) return false;
  uint32_t b = dataOffset - 8;
  if (b % 8 != 0 || b < hget(area, kStartW) || uint64_t(b) + 8 > end) return false;
  // Freeing writes the free-list links into the block's first 16 bytes, so
  // a block claiming less (no block is ever made smaller) is not one.
  uint32_t w = sizeWord(area, b);
  if (!(w & 1u) || (w & ~1u) < kMinBlock || uint64_t(b) + kMinBlock > end) return false;
  uint64_t q = b;
  for (int passed = 0; passed < 3; ++passed) {
    uint32_t sz = sizeWord(area, uint32_t(q)) & ~1u;
    if (sz < 8) return false;
    q += sz;
    if (q == end) return true;
    if (q > end || q % 8 != 0 || q + 8 > end) return false;
  }
  return true;
}

struct TagTable {
  std::deque<std::string> texts;  // reference r is texts[r - 1]
  std::unordered_map<std::string_view, uint32_t> byText;
  struct Slot {
    const char* pointer = nullptr;
    const char* text = nullptr;  // the interned text (a deque's never moves)
    uint32_t ref = 0;
  };
  // Tags are nearly always string literals: a pointer-keyed cache avoids
  // hashing the text on every allocation. The text comparison guards against
  // a freed tag buffer whose address is reused for another text.
  Slot cache[256];
};

TagTable& tags() {
  static TagTable* t = new TagTable;  // outlives every static heap owner
  return *t;
}

// Reads the block's data as the caller left it, slack included.
GV_UNCHECKED_BY_ASAN void writeExcerpt(char* out, const unsigned char* data, uint32_t dataSize) {
  uint32_t budget = dataSize < 20 ? dataSize : 20;
  const unsigned char* p = data;
  while (budget >= 2) {
    unsigned char c = *p++;
    const char* esc = nullptr;
    if (c == '\n') esc = "\\n";
    else if (c == '\t') esc = "\\t";
    else if (c == '\r') esc = "\\r";
    if (c == 0) {
      *out++ = '\\';
      *out++ = '0';
      break;
    }
    if (esc) {
      *out++ = esc[0];
      *out++ = esc[1];
      budget -= 2;
    } else {
      *out++ = (c >= 0x20 && c < 0x7f) ? char(c) : '~';
      budget -= 1;
    }
  }
  *out = '\0';
}

struct Walk {
  uint32_t freeBytes = 0, allocBytes = 0, freeBlocks = 0, allocBlocks = 0;
  uint32_t maxFree = 0, maxAlloc = 0;
};

// Walks the blocks in address order. A damaged size stops the walk with its
// report line (written by `report`); a block per visit goes to `visit`.
template <typename Visit, typename Report>
Walk walkBlocks(void* area, Visit visit, Report report) {
  Walk w;
  uint32_t start = hget(area, kStartW);
  uint32_t end = hget(area, kEndW);
  uint32_t b = start;
  while (b < end && uint64_t(b) + 8 <= end) {
    uint32_t sz = blockSize(area, b);
    if (sz < 8) {
      report("%6d:  Erroneous zero length block.\n", b);
      break;
    }
    bool allocated = isAllocated(area, b);
    if (allocated) {
      w.allocBytes += sz;
      ++w.allocBlocks;
      if (sz > w.maxAlloc) w.maxAlloc = sz;
    } else {
      w.freeBytes += sz;
      ++w.freeBlocks;
      if (sz > w.maxFree) w.maxFree = sz;
    }
    visit(b, sz, allocated);
    uint32_t next = b + sz;  // 32-bit, as the offsets are
    if (next < start || next < b) {
      report("%6d:  Bad link before the start.\n", next);
      break;
    }
    if (next % 8 != 0) break;
    b = next;
  }
  return w;
}

}  // namespace

const char* sbm_error_text(int code) {
  switch (code) {
    case SBM_OK: return "no error";
    case SBM_CORRUPTED: return "heap corrupted";
    case SBM_FULL: return "heap full";
    case SBM_BAD_FREE: return "bad free";
    default: return "unknown error";
  }
}

uint32_t sbm_tag_ref(const char* tag) {
  if (!tag) return 0;
  TagTable& t = tags();
  TagTable::Slot& slot = t.cache[(reinterpret_cast<uintptr_t>(tag) >> 3) & 255];
  if (slot.pointer == tag && std::strcmp(slot.text, tag) == 0) return slot.ref;
  std::string_view text(tag);
  auto it = t.byText.find(text);
  uint32_t ref;
  if (it != t.byText.end()) {
    ref = it->second;
  } else {
    t.texts.emplace_back(text);
    ref = uint32_t(t.texts.size());
    t.byText.emplace(std::string_view(t.texts.back()), ref);
  }
  slot.pointer = tag;
  slot.text = t.texts[ref - 1].c_str();
  slot.ref = ref;
  return ref;
}

const char* sbm_tag_text(uint32_t ref) {
  TagTable& t = tags();
  if (ref == 0 || ref > t.texts.size()) return nullptr;
  return t.texts[ref - 1].c_str();
}

uint32_t sbm_block_size(uint32_t request) {
  // Saturates rather than wrapping, so that an impossible request stays
  // impossible instead of turning into a tiny block.
  if (request > 0xFFFFFFFFu - 15) return 0xFFFFFFF8u;
  uint32_t n = ((request + 7) & ~7u) + 8;
  return n < kMinBlock ? kMinBlock : n;
}

void* sbm_init(void* area, uint32_t size, uint32_t minimum_split, uint32_t flags) {
  if (!area || reinterpret_cast<uintptr_t>(area) % 8 != 0 || size < kMinArea) return nullptr;
  // The area may hold an earlier heap's poisoned words.
  asan_unpoison(area, size);
  for (uint32_t w = 0; w < kStart; w += 4) setWord(area, w, 0);
  uint32_t end = size & ~7u;
  hset(area, kStartW, kStart);
  hset(area, kEndW, end);
  uint32_t split = minimum_split & ~7u;
  hset(area, kMinSplitW, split < kMinBlock ? kMinBlock : split);
  hset(area, kFlagsW, flags);
  setSize(area, kStart, end - kStart);
  setTag(area, kStart, 0);
  setPrev(area, kStart, 0);
  setNext(area, kStart, 0);
  hset(area, kFirstFreeW, kStart);
  hset(area, kRoverW, kStart);
  // Nothing is handed out yet: the header and the one free block are the heap's.
  asan_poison(area, end);
  return area;
}

namespace {

// sbm_coalesce without its call count (the caller counts).
int merge_following(void* area, uint32_t block, uint32_t end) {
  for (;;) {
    uint64_t n = uint64_t(block) + blockSize(area, block);
    if (n == end) return SBM_OK;
    if (n + 8 > end) return SBM_CORRUPTED;
    uint32_t next = uint32_t(n);
    uint32_t w = sizeWord(area, next);
    if (w & 1u) return SBM_OK;
    if (w < kMinBlock || n + w > end) return SBM_CORRUPTED;
    if (int rc = unlink(area, next)) return rc;
    setSize(area, block, sizeWord(area, block) + w);
    for (uint32_t i = 0; i < 4; ++i) setWord(area, next + 4 * i, 0);
    hcount(area, kMerged);
  }
}

}  // namespace

int sbm_coalesce(void* area, uint32_t block) {
  hcount(area, kCoalesceCalls);
  return merge_following(area, block, hget(area, kEndW));
}

int sbm_findfree(void* area, uint32_t wanted, uint32_t* block) {
  *block = 0;
  hcount(area, kFindfreeCalls);
  uint32_t rover = hget(area, kRoverW);
  uint32_t p = rover ? rover : hget(area, kFirstFreeW);
  if (!p) return SBM_FULL;
  // The walk keeps its counts and the area's bounds at hand (nothing it
  // calls reads the counts or moves the bounds) and writes the counts back
  // however it ends.
  const uint32_t start = hget(area, kStartW), end = hget(area, kEndW);
  uint32_t budget = 2 * maxEntries(area) + 2;
  uint32_t searched = 0, merges_tried = 0;
  auto done = [&](int rc) {
    hcount(area, kSearched, searched);
    hcount(area, kCoalesceCalls, merges_tried);
    return rc;
  };
  for (int pass = 0; pass < 2; ++pass) {
    while (p) {
      ++searched;
      if (p % 8 != 0 || p < start || uint64_t(p) + kMinBlock > end || budget-- == 0) return done(SBM_CORRUPTED);
      uint32_t w = sizeWord(area, p);
      if (w == 0 || (w & 1u)) return done(SBM_CORRUPTED);
      // Most free blocks are followed by an allocated one: nothing to merge.
      ++merges_tried;
      uint64_t n = uint64_t(p) + w;
      bool merge = true;
      if (n + 8 <= end && (sizeWord(area, uint32_t(n)) & 1u)) merge = false;
      if (merge) {
        if (int rc = merge_following(area, p, end)) return done(rc);
        w = sizeWord(area, p);
      }
      if (w >= wanted) {
        hset(area, kRoverW, p);
        *block = p;
        return done(SBM_OK);
      }
      p = nextWord(area, p);
    }
    p = hget(area, kFirstFreeW);
  }
  hset(area, kRoverW, 0);
  return done(SBM_FULL);
}

uint32_t sbm_split(void* area, uint32_t block, uint32_t need, const char* tag, bool in_place) {
  uint32_t result = 0;
  if (split(area, block, need, sbm_tag_ref(tag), in_place, &result)) return 0;
  return result;
}

int sbm_alloc(void* area, uint32_t* offset, uint32_t size, const char* tag) {
  hcount(area, kAllocCalls);
  *offset = 0;
  uint32_t need = sbm_block_size(size);
  uint32_t b;
  if (int rc = sbm_findfree(area, need, &b)) return rc;
  uint32_t a;
  if (int rc = split(area, b, need, sbm_tag_ref(tag), false, &a)) return rc;
  assert(isAllocated(area, a) && blockSize(area, a) >= need);
  markHandedOut(area, a + 8, size, a + blockSize(area, a));
  *offset = a + 8;
  return SBM_OK;
}

int sbm_alloc_run(void* area, uint32_t count, const uint32_t* sizes, uint32_t* offsets, const char* tag) {
  hcount(area, kAllocCalls, count);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    offsets[i] = 0;
    total += sbm_block_size(sizes[i]);
  }
  if (!count) return SBM_OK;
  if (total > kImpossible) return SBM_FULL;
  uint32_t b;
  if (int rc = sbm_findfree(area, uint32_t(total), &b)) return rc;
  const uint32_t ref = sbm_tag_ref(tag);
  uint32_t a;
  if (int rc = split(area, b, uint32_t(total), ref, false, &a)) return rc;
  assert(isAllocated(area, a) && blockSize(area, a) >= total);
  const uint32_t end = a + blockSize(area, a);
  uint32_t at = a;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t need = i + 1 < count ? sbm_block_size(sizes[i]) : end - at;
    setSize(area, at, need | 1u);
    setTag(area, at, ref);
    markHandedOut(area, at + 8, sizes[i], at + need);
    offsets[i] = at + 8;
    at += need;
  }
  return SBM_OK;
}

int sbm_free(void* area, uint32_t offset) {
  hcount(area, kFreeCalls);
  if (!validBlock(area, offset)) return SBM_BAD_FREE;
  uint32_t b = offset - 8;
  setSize(area, b, sizeWord(area, b) & ~1u);
  asan_poison(at(area, offset), blockSize(area, b) - 8);
  if (int rc = sbm_coalesce(area, b)) return rc;
  pushFree(area, b);
  return SBM_OK;
}

int sbm_realloc(void* area, uint32_t* offset, uint32_t size, const char* tag) {
  if (*offset == 0) return sbm_alloc(area, offset, size, tag);
  hcount(area, kReallocCalls);
  if (!validBlock(area, *offset)) return SBM_BAD_FREE;
  uint32_t b = *offset - 8;
  if (int rc = sbm_coalesce(area, b)) return rc;
  uint32_t need = sbm_block_size(size);
  uint32_t have = blockSize(area, b);
  if (have >= need) {
    uint32_t same;
    if (int rc = split(area, b, need, sbm_tag_ref(tag), true, &same)) return rc;
    markHandedOut(area, *offset, size, b + have);
    return SBM_OK;
  }
  // On failure the old block stays allocated and the slot keeps naming it.
  uint32_t fresh;
  if (int rc = sbm_alloc(area, &fresh, size, tag)) return rc;
  uint32_t bytes = have - 8;
  // The old block's slack is copied along; it is poisoned again when freed.
  asan_unpoison(at(area, *offset), bytes);
  std::memcpy(at(area, fresh), at(area, *offset), bytes);
  hcount(area, kCopies);
  hcount(area, kBytesCopied, bytes);
  if (int rc = sbm_free(area, *offset)) return rc;
  *offset = fresh;
  return SBM_OK;
}

int sbm_grow(void* area, uint32_t new_size) {
  hcount(area, kGrowCalls);
  new_size &= ~7u;
  uint32_t end = hget(area, kEndW);
  if (uint64_t(new_size) < uint64_t(end) + kExtraGrow) {
    dbg_printf("sbm_grow:  newsize = %1d, end = %1d, extragrow = %1d.\n", int(new_size), int(end),
               int(kExtraGrow));
    return 0;
  }
  hset(area, kEndW, new_size);
  asan_poison(at(area, end), new_size - end);
  setSize(area, end, new_size - end);
  pushFree(area, end);
  // An impossible search visits every free block and so merges the new one
  // with the free block before it.
  uint32_t ignored;
  sbm_findfree(area, kImpossible, &ignored);
  return 0;
}

void sbm_poison_unused(void* area) {
  if (!kAddressSanitizer) return;
  asan_poison(area, kStart);
  walkBlocks(
      area,
      [&](uint32_t b, uint32_t sz, bool allocated) {
        uint32_t inside = std::min<uint64_t>(sz, uint64_t(hget(area, kEndW)) - b);
        asan_poison(at(area, b), allocated ? 8 : inside);
      },
      [](const char*, uint32_t) {});
}

void sbm_stats(void* area, uint32_t* free_bytes, uint32_t* allocated_bytes, uint32_t* free_blocks,
               uint32_t* allocated_blocks, uint32_t* largest_free, uint32_t* largest_allocated) {
  Walk w = walkBlocks(
      area, [](uint32_t, uint32_t, bool) {},
      [](const char* format, uint32_t at) { dbg_printf(format, int(at)); });
  if (free_bytes) *free_bytes = w.freeBytes;
  if (allocated_bytes) *allocated_bytes = w.allocBytes;
  if (free_blocks) *free_blocks = w.freeBlocks;
  if (allocated_blocks) *allocated_blocks = w.allocBlocks;
  if (largest_free) *largest_free = w.maxFree;
  if (largest_allocated) *largest_allocated = w.maxAlloc;
}

void sbm_dump(FILE* stream, void* area) {
  Walk w = walkBlocks(
      area,
      [&](uint32_t b, uint32_t sz, bool allocated) {
        // A damaged size may claim bytes past the end: read only the area.
        uint32_t inside = std::min<uint64_t>(sz, uint64_t(hget(area, kEndW)) - b);
        if (allocated) {
          char excerpt[48];
          writeExcerpt(excerpt, reinterpret_cast<const unsigned char*>(at(area, b + 8)), inside - 8);
          uint32_t tag = tagWord(area, b);
          if (const char* text = sbm_tag_text(tag))
            std::fprintf(stream, "%6d:  Allocated, %1d bytes. \"%-.20s\" <%s>\n", int(b), int(sz),
                         text, excerpt);
          else
            std::fprintf(stream, "%6d:  Allocated, %4d bytes. [%x] <%s>\n", int(b), int(sz), tag,
                         excerpt);
        } else {
          bool links = inside >= kMinBlock;
          std::fprintf(stream, "%6d:  Free,  %4d bytes,  Prev = %4d, Next = %4d.\n", int(b),
                       int(sz), links ? int(prevWord(area, b)) : 0,
                       links ? int(nextWord(area, b)) : 0);
        }
      },
      [&](const char* format, uint32_t at) { std::fprintf(stream, format, int(at)); });
  std::fprintf(stream, "\nTotal %1d,  Free %1d,  Allocated %1d\n", int(w.freeBytes + w.allocBytes),
               int(w.freeBytes), int(w.allocBytes));
  std::fprintf(stream, "start = %1u, end = %1u, firstfree = %1u, nextfree = %1u\n",
               hget(area, kStartW), hget(area, kEndW), hget(area, kFirstFreeW), hget(area, kRoverW));
  std::fprintf(stream, "# free      = %3d, max free      = %3d\n", int(w.freeBlocks),
               int(w.maxFree));
  std::fprintf(stream, "# allocated = %3d, max allocated = %3d\n\n", int(w.allocBlocks),
               int(w.maxAlloc));
  auto counter = [&](HeaderWord c) { return int(hget(area, c)); };
  std::fprintf(stream, "# sbm_alloc()    = %5d, # sbm_realloc() = %5d\n", counter(kAllocCalls),
               counter(kReallocCalls));
  std::fprintf(stream, "# sbm_free()     = %5d, # sbm_grow()    = %5d\n", counter(kFreeCalls),
               counter(kGrowCalls));
  std::fprintf(stream, "# sbm_coalesce() = %5d, # coalesced     = %5d\n", counter(kCoalesceCalls),
               counter(kMerged));
  std::fprintf(stream, "# sbm_findfree() = %5d, # searched      = %5d\n", counter(kFindfreeCalls),
               counter(kSearched));
  std::fprintf(stream, "# realloc copies = %5d, # bytes copied  = %5d\n", counter(kCopies),
               counter(kBytesCopied));
  std::fprintf(stream, "\n");
}

void sbm_dump_free_list(FILE* stream, void* area) {
  std::fprintf(stream, "\nFree list:\n");
  uint32_t budget = maxEntries(area);
  for (uint32_t p = hget(area, kFirstFreeW); p && linkable(area, p) && budget--;
       p = nextWord(area, p)) {
    std::fprintf(stream, "Offset = %5d,  Len = %5d,  Prev = %5d,  Next = %5d\n", int(p),
                 int(sizeWord(area, p)), int(prevWord(area, p)), int(nextWord(area, p)));
  }
  std::fprintf(stream, "\n");
}

void sbm_dump_summary(FILE* stream, void* area) {
  Walk w = walkBlocks(
      area, [](uint32_t, uint32_t, bool) {}, [](const char*, uint32_t) {});
  std::fprintf(stream, "  Total %.1f Kb,  Free %.1f Kb,  Allocated %1d,  Blocks %d\n",
               hget(area, kEndW) / 1024.0, w.freeBytes / 1024.0, int(w.allocBytes),
               int(w.allocBlocks));
}
