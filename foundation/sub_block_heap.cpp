#include "foundation/sub_block_heap.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/debug_log.h"

namespace {

constexpr uint32_t kStart = 64;
constexpr uint32_t kMinArea = 80;
constexpr uint32_t kMinBlock = 16;
constexpr uint32_t kExtraGrow = 32;
constexpr uint32_t kImpossible = 2147483647u;

struct Header {
  uint32_t start;
  uint32_t end;
  uint32_t firstFree;
  uint32_t rover;
  uint32_t minSplit;
  uint32_t flags;
  uint32_t nAlloc;
  uint32_t nRealloc;
  uint32_t nFree;
  uint32_t nGrow;
  uint32_t nCoalesce;
  uint32_t nMerged;
  uint32_t nFindfree;
  uint32_t nSearched;
  uint32_t nCopies;
  uint32_t bytesCopied;
};
static_assert(sizeof(Header) == 64, "the area header is sixteen 32-bit words");

Header* hdr(void* area) { return static_cast<Header*>(area); }

// Word i of the block at offset b: 0 size/allocated bit, 1 tag, 2 previous
// free, 3 next free.
uint32_t* words(void* area, uint32_t b) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(area) + b);
}
uint32_t& sizeWord(void* area, uint32_t b) { return words(area, b)[0]; }
uint32_t& tagWord(void* area, uint32_t b) { return words(area, b)[1]; }
uint32_t& prevWord(void* area, uint32_t b) { return words(area, b)[2]; }
uint32_t& nextWord(void* area, uint32_t b) { return words(area, b)[3]; }

uint32_t blockSize(void* area, uint32_t b) { return sizeWord(area, b) & ~1u; }
bool isAllocated(void* area, uint32_t b) { return (sizeWord(area, b) & 1u) != 0; }

// A free-list link that can be followed without leaving the area: a damaged
// link is reported as corruption instead of being dereferenced.
bool linkable(void* area, uint32_t b) {
  const Header* h = hdr(area);
  return b % 8 == 0 && b >= h->start && uint64_t(b) + kMinBlock <= h->end;
}

// The free list can hold at most one entry per 16 bytes; a walk that visits
// more has met a loop.
uint32_t maxEntries(void* area) { return hdr(area)->end / kMinBlock + 1; }

int unlink(void* area, uint32_t b) {
  Header* h = hdr(area);
  uint32_t prev = prevWord(area, b);
  uint32_t next = nextWord(area, b);
  if ((prev && !linkable(area, prev)) || (next && !linkable(area, next))) return SBM_CORRUPTED;
  if (prev)
    nextWord(area, prev) = next;
  else
    h->firstFree = next;
  if (next) prevWord(area, next) = prev;
  if (h->rover == b) h->rover = next;
  return SBM_OK;
}

void pushFree(void* area, uint32_t b) {
  Header* h = hdr(area);
  tagWord(area, b) = 0;
  prevWord(area, b) = 0;
  nextWord(area, b) = h->firstFree;
  if (h->firstFree) prevWord(area, h->firstFree) = b;
  h->firstFree = b;
}

int split(void* area, uint32_t b, uint32_t need, uint32_t tag, bool inPlace, uint32_t* result) {
  Header* h = hdr(area);
  uint32_t s = blockSize(area, b);
  bool onList = !inPlace;
  if (uint64_t(s) < uint64_t(need) + h->minSplit) {
    if (onList) {
      if (int rc = unlink(area, b)) return rc;
    }
    sizeWord(area, b) = s | 1u;
    tagWord(area, b) = tag;
    *result = b;
    return SBM_OK;
  }
  if ((h->flags & SBM_FRONT) || inPlace) {
    if (onList) {
      if (int rc = unlink(area, b)) return rc;
    }
    sizeWord(area, b) = need | 1u;
    tagWord(area, b) = tag;
    uint32_t rest = b + need;
    sizeWord(area, rest) = s - need;
    pushFree(area, rest);
    *result = b;
    return SBM_OK;
  }
  // Carving from the back leaves the free block where it is on the list.
  sizeWord(area, b) = s - need;
  uint32_t a = b + (s - need);
  sizeWord(area, a) = need | 1u;
  tagWord(area, a) = tag;
  h->rover = nextWord(area, b);
  *result = a;
  return SBM_OK;
}

// A data offset that names the start of a live block. The walk past it
// catches a header that was overwritten with a plausible-looking size.
bool validBlock(void* area, uint32_t dataOffset) {
  const Header* h = hdr(area);
  if (dataOffset < 8) return false;
  uint32_t b = dataOffset - 8;
  if (b % 8 != 0 || b < h->start || uint64_t(b) + 8 > h->end) return false;
  uint32_t w = sizeWord(area, b);
  if (!(w & 1u) || (w & ~1u) < 8) return false;
  uint64_t q = b;
  for (int passed = 0; passed < 3; ++passed) {
    uint32_t sz = sizeWord(area, uint32_t(q)) & ~1u;
    if (sz < 8) return false;
    q += sz;
    if (q == h->end) return true;
    if (q > h->end || q % 8 != 0 || q + 8 > h->end) return false;
  }
  return true;
}

struct TagTable {
  std::deque<std::string> texts;  // reference r is texts[r - 1]
  std::unordered_map<std::string_view, uint32_t> byText;
  struct Slot {
    const char* pointer = nullptr;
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

void writeExcerpt(char* out, const unsigned char* data, uint32_t dataSize) {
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
  const Header* h = hdr(area);
  uint32_t b = h->start;
  while (b < h->end && uint64_t(b) + 8 <= h->end) {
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
    if (next < h->start || next < b) {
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
  if (slot.pointer == tag && t.texts[slot.ref - 1] == tag) return slot.ref;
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
  Header* h = hdr(area);
  std::memset(h, 0, sizeof *h);
  h->start = kStart;
  h->end = size & ~7u;
  uint32_t split = minimum_split & ~7u;
  h->minSplit = split < kMinBlock ? kMinBlock : split;
  h->flags = flags;
  sizeWord(area, kStart) = h->end - kStart;
  tagWord(area, kStart) = 0;
  prevWord(area, kStart) = 0;
  nextWord(area, kStart) = 0;
  h->firstFree = kStart;
  h->rover = kStart;
  return area;
}

int sbm_coalesce(void* area, uint32_t block) {
  Header* h = hdr(area);
  ++h->nCoalesce;
  for (;;) {
    uint64_t n = uint64_t(block) + blockSize(area, block);
    if (n == h->end) return SBM_OK;
    if (n + 8 > h->end) return SBM_CORRUPTED;
    uint32_t next = uint32_t(n);
    uint32_t w = sizeWord(area, next);
    if (w & 1u) return SBM_OK;
    if (w < kMinBlock || n + w > h->end) return SBM_CORRUPTED;
    if (int rc = unlink(area, next)) return rc;
    sizeWord(area, block) += w;
    std::memset(words(area, next), 0, 16);
    ++h->nMerged;
  }
}

int sbm_findfree(void* area, uint32_t wanted, uint32_t* block) {
  Header* h = hdr(area);
  *block = 0;
  ++h->nFindfree;
  uint32_t p = h->rover ? h->rover : h->firstFree;
  if (!p) return SBM_FULL;
  uint32_t budget = 2 * maxEntries(area) + 2;
  for (int pass = 0; pass < 2; ++pass) {
    while (p) {
      ++h->nSearched;
      if (!linkable(area, p) || budget-- == 0) return SBM_CORRUPTED;
      uint32_t w = sizeWord(area, p);
      if (w == 0 || (w & 1u)) return SBM_CORRUPTED;
      if (int rc = sbm_coalesce(area, p)) return rc;
      if (sizeWord(area, p) >= wanted) {
        h->rover = p;
        *block = p;
        return SBM_OK;
      }
      p = nextWord(area, p);
    }
    p = h->firstFree;
  }
  h->rover = 0;
  return SBM_FULL;
}

uint32_t sbm_split(void* area, uint32_t block, uint32_t need, const char* tag, bool in_place) {
  uint32_t result = 0;
  if (split(area, block, need, sbm_tag_ref(tag), in_place, &result)) return 0;
  return result;
}

int sbm_alloc(void* area, uint32_t* offset, uint32_t size, const char* tag) {
  Header* h = hdr(area);
  ++h->nAlloc;
  *offset = 0;
  uint32_t need = sbm_block_size(size);
  uint32_t b;
  if (int rc = sbm_findfree(area, need, &b)) return rc;
  uint32_t a;
  if (int rc = split(area, b, need, sbm_tag_ref(tag), false, &a)) return rc;
  *offset = a + 8;
  return SBM_OK;
}

int sbm_free(void* area, uint32_t offset) {
  Header* h = hdr(area);
  ++h->nFree;
  if (!validBlock(area, offset)) return SBM_BAD_FREE;
  uint32_t b = offset - 8;
  sizeWord(area, b) &= ~1u;
  if (int rc = sbm_coalesce(area, b)) return rc;
  pushFree(area, b);
  return SBM_OK;
}

int sbm_realloc(void* area, uint32_t* offset, uint32_t size, const char* tag) {
  if (*offset == 0) return sbm_alloc(area, offset, size, tag);
  Header* h = hdr(area);
  ++h->nRealloc;
  if (!validBlock(area, *offset)) return SBM_BAD_FREE;
  uint32_t b = *offset - 8;
  if (int rc = sbm_coalesce(area, b)) return rc;
  uint32_t need = sbm_block_size(size);
  uint32_t have = blockSize(area, b);
  if (have >= need) {
    uint32_t same;
    return split(area, b, need, sbm_tag_ref(tag), true, &same);
  }
  // On failure the old block stays allocated and the slot keeps naming it.
  uint32_t fresh;
  if (int rc = sbm_alloc(area, &fresh, size, tag)) return rc;
  uint32_t bytes = have - 8;
  std::memcpy(static_cast<char*>(area) + fresh, static_cast<char*>(area) + *offset, bytes);
  ++h->nCopies;
  h->bytesCopied += bytes;
  if (int rc = sbm_free(area, *offset)) return rc;
  *offset = fresh;
  return SBM_OK;
}

int sbm_grow(void* area, uint32_t new_size) {
  Header* h = hdr(area);
  ++h->nGrow;
  new_size &= ~7u;
  if (uint64_t(new_size) < uint64_t(h->end) + kExtraGrow) {
    dbg_printf("sbm_grow:  newsize = %1d, end = %1d, extragrow = %1d.\n", int(new_size),
               int(h->end), int(kExtraGrow));
    return 0;
  }
  uint32_t b = h->end;
  sizeWord(area, b) = new_size - b;
  pushFree(area, b);
  h->end = new_size;
  // An impossible search visits every free block and so merges the new one
  // with the free block before it.
  uint32_t ignored;
  sbm_findfree(area, kImpossible, &ignored);
  return 0;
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
        uint32_t inside = std::min<uint64_t>(sz, uint64_t(hdr(area)->end) - b);
        if (allocated) {
          char excerpt[48];
          writeExcerpt(excerpt, reinterpret_cast<const unsigned char*>(words(area, b) + 2),
                       inside - 8);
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
  const Header* h = hdr(area);
  std::fprintf(stream, "\nTotal %1d,  Free %1d,  Allocated %1d\n", int(w.freeBytes + w.allocBytes),
               int(w.freeBytes), int(w.allocBytes));
  std::fprintf(stream, "start = %1u, end = %1u, firstfree = %1u, nextfree = %1u\n", h->start,
               h->end, h->firstFree, h->rover);
  std::fprintf(stream, "# free      = %3d, max free      = %3d\n", int(w.freeBlocks),
               int(w.maxFree));
  std::fprintf(stream, "# allocated = %3d, max allocated = %3d\n\n", int(w.allocBlocks),
               int(w.maxAlloc));
  std::fprintf(stream, "# sbm_alloc()    = %5d, # sbm_realloc() = %5d\n", int(h->nAlloc),
               int(h->nRealloc));
  std::fprintf(stream, "# sbm_free()     = %5d, # sbm_grow()    = %5d\n", int(h->nFree),
               int(h->nGrow));
  std::fprintf(stream, "# sbm_coalesce() = %5d, # coalesced     = %5d\n", int(h->nCoalesce),
               int(h->nMerged));
  std::fprintf(stream, "# sbm_findfree() = %5d, # searched      = %5d\n", int(h->nFindfree),
               int(h->nSearched));
  std::fprintf(stream, "# realloc copies = %5d, # bytes copied  = %5d\n", int(h->nCopies),
               int(h->bytesCopied));
  std::fprintf(stream, "\n");
}

void sbm_dump_free_list(FILE* stream, void* area) {
  std::fprintf(stream, "\nFree list:\n");
  uint32_t budget = maxEntries(area);
  for (uint32_t p = hdr(area)->firstFree; p && linkable(area, p) && budget--;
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
               hdr(area)->end / 1024.0, w.freeBytes / 1024.0, int(w.allocBytes),
               int(w.allocBlocks));
}
