// Extent pools: first-fit allocation of atom-sized extents over an offset
// range, with records kept in chunks of 32 in the small memory area.
// Declared in foundation/large_memory.h.
#include <algorithm>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"

namespace {

// Records are obtained this many at a time, and the first flag, set once per chunk, is what later
// lets genalloc_release find the chunks again.
constexpr int kChunk = 32;

// Rounds a non-negative n up to a multiple of atom, so 13 with atom 8 gives 20 / 8 * 8 = 16, while
// 16 stays 16.
long round_up(long n, long atom) { return (n + atom - 1) / atom * atom; }

// The record comes back cleared and in neither list. Its first flag must survive the clearing,
// because it marks the record's place in its chunk, not its current use.
genalloc_map* take_map(genalloc* pool) {
  if (!pool->spare && more_maps(pool) != 0) return nullptr;
  genalloc_map* m = pool->spare;
  pool->spare = m->next;
  uint8_t first = m->first;
  *m = genalloc_map{};
  m->first = first;
  return m;
}

void give_map(genalloc* pool, genalloc_map* m) {
  uint8_t first = m->first;
  *m = genalloc_map{};
  m->first = first;
  m->next = pool->spare;
  pool->spare = m;
}

// Linking after the tail puts m between the tail and the head without moving pool->maps, so m
// becomes the new tail unless the caller also changes the head.
void link_after(genalloc_map* at, genalloc_map* m) {
  m->prev = at;
  m->next = at->next;
  at->next->prev = m;
  at->next = m;
}

// Leaves maxfree and totfree alone; the caller has to settle both.
void unlink(genalloc* pool, genalloc_map* m) {
  if (m->next == m) {
    pool->maps = nullptr;
  } else {
    m->prev->next = m->next;
    m->next->prev = m->prev;
    if (pool->maps == m) pool->maps = m->next;
  }
  m->prev = m->next = nullptr;
}

// The extent after m in offset order, or null for the last one (the list is
// circular, but extents never merge across its wrap-around).
genalloc_map* after(const genalloc* pool, genalloc_map* m) {
  return m->next == pool->maps ? nullptr : m->next;
}

// On equal lengths the lowest offset wins, and with no free extent maxfree ends up null.
void recompute_maxfree(genalloc* pool) {
  pool->maxfree = nullptr;
  if (!pool->maps) return;
  genalloc_map* m = pool->maps;
  do {
    if (!m->used && (!pool->maxfree || m->length > pool->maxfree->length)) pool->maxfree = m;
    m = m->next;
  } while (m != pool->maps);
}

// Enough when a free extent has appeared or grown. When the largest one shrinks or goes, only
// recompute_maxfree finds its successor.
void note_free(genalloc* pool, genalloc_map* m) {
  if (!pool->maxfree || m->length > pool->maxfree->length) pool->maxfree = m;
}

}  // namespace

int more_maps(genalloc* pool) {
  if (pool->spare) return 0;
  genalloc_map* chunk = nullptr;
  try {
    chunk = static_cast<genalloc_map*>(sm_calloc(kChunk, sizeof(genalloc_map), "more_maps"));
  } catch (const CTLException&) {
    return 1;
  }
  // Running backwards leaves chunk[0] at the front of the spare list, so records are handed out in
  // ascending address order.
  for (int i = kChunk - 1; i >= 0; --i) {
    new (&chunk[i]) genalloc_map{};
    chunk[i].next = pool->spare;
    pool->spare = &chunk[i];
  }
  // Only this record has the address that sm_calloc returned, so it is the only one that may be
  // given to sm_free.
  chunk[0].first = 1;
  return 0;
}

// The caller fills in size, minfrag and atomsize beforehand. size is used unrounded, so it must
// already be a multiple of atomsize for the extents to be so.
int genalloc_init(genalloc* pool) {
  if (pool->atomsize < 8) pool->atomsize = 8;
  pool->minfrag = round_up(pool->minfrag, pool->atomsize);
  genalloc_map* m = take_map(pool);
  if (!m) return 1;
  m->offset = 0;
  m->length = pool->size;
  m->prev = m->next = m;
  pool->maps = m;
  pool->maxfree = m;
  pool->totfree = pool->size;
  return 0;
}

namespace {

// Takes size bytes from the front of the free extent found.
int take_front(genalloc* pool, genalloc_map** slot, genalloc_map* found, long size) {
  long rest = found->length - size;
  // With 64 bytes found and 40 wanted, the 24 left over are split off if minfrag is 16 but stay
  // with the extent if it is 32. The test against 0 matters when minfrag is 0, as an exact fit
  // would otherwise create an empty extent.
  if (rest > 0 && rest >= pool->minfrag) {
    // Without a spare record the remainder simply stays with the extent.
    if (genalloc_map* n = take_map(pool)) {
      n->offset = found->offset + size;
      n->length = rest;
      link_after(found, n);
      found->length = size;
    }
  }
  found->used = 1;
  // The whole extent leaves the free total, remainder included, so that
  // freeing it later adds back exactly what was taken.
  pool->totfree -= found->length;
  // If found was not the largest, its remainder cannot be either, so no other case needs a rescan.
  if (pool->maxfree == found) recompute_maxfree(pool);
  *slot = found;
  return 0;
}

}  // namespace

int genalloc_alloc(genalloc* pool, genalloc_map** slot, long size) {
  *slot = nullptr;
  // A request for 0 bytes still takes one atom.
  size = std::max(round_up(size, pool->atomsize), pool->atomsize);
  if (!pool->maps) return 2;
  genalloc_map* m = pool->maps;
  do {
    if (!m->used && m->length >= size) return take_front(pool, slot, m, size);
    m = m->next;
  } while (m != pool->maps);
  return 2;
}

int genalloc_alloc_aligned(genalloc* pool, genalloc_map** slot, long size, long align, long phase) {
  *slot = nullptr;
  size = std::max(round_up(size, pool->atomsize), pool->atomsize);
  if (!pool->maps || align <= 0) return 2;
  genalloc_map* m = pool->maps;
  do {
    if (!m->used) {
      // For offset 24, phase 8 and align 64 this gives 64 - 8 = 56, and the 32 bytes from 24 to 56
      // become the free head.
      const long start = round_up(m->offset + phase, align) - phase;
      if (start + size <= m->offset + m->length) {
        if (start > m->offset) {
          // The bytes before the start stay free, in a record of their own
          // that takes the extent's place in the list.
          genalloc_map* head = take_map(pool);
          // Nothing has been changed yet, so failing here leaves the pool intact.
          if (!head) return 1;
          head->offset = m->offset;
          head->length = start - m->offset;
          link_after(m->prev, head);
          // When m was the head, the new record was linked behind the tail; moving pool->maps
          // makes it the lowest again.
          if (pool->maps == m) pool->maps = head;
          m->offset = start;
          m->length -= head->length;
          // m has shrunk and head may now be the longer one. totfree stays, since both parts are
          // still free.
          if (pool->maxfree == m) recompute_maxfree(pool);
        }
        return take_front(pool, slot, m, size);
      }
    }
    m = m->next;
  } while (m != pool->maps);
  return 2;
}

// The extent never moves; a result of 4 leaves everything as it was, and the caller must find room
// elsewhere.
int genalloc_resize(genalloc* pool, genalloc_map* m, long new_size) {
  new_size = std::max(round_up(new_size, pool->atomsize), pool->atomsize);
  if (new_size == m->length) return 0;
  genalloc_map* next = after(pool, m);
  if (new_size < m->length) {
    long tail = m->length - new_size;
    if (next && !next->used) {
      next->offset -= tail;
      next->length += tail;
      m->length = new_size;
      pool->totfree += tail;
      // A tail below minfrag is kept: shrinking 64 to 56 with minfrag 16 returns 0 and the length
      // remains 64.
      note_free(pool, next);
    } else if (tail >= pool->minfrag) {
      genalloc_map* n = take_map(pool);
      if (!n) return 1;
      n->offset = m->offset + new_size;
      n->length = tail;
      link_after(m, n);
      m->length = new_size;
      pool->totfree += tail;
      note_free(pool, n);
    }
    return 0;
  }
  long need = new_size - m->length;
  if (!next || next->used || next->length < need) return 4;
  bool was_max = pool->maxfree == next;
  // A leftover below minfrag is absorbed too. Growing 64 to 96 beside a free 40 with minfrag 16
  // would leave 8, so the extent becomes 104.
  if (next->length - need < pool->minfrag) {
    m->length += next->length;
    pool->totfree -= next->length;
    unlink(pool, next);
    give_map(pool, next);
  } else {
    next->offset += need;
    next->length -= need;
    m->length = new_size;
    pool->totfree -= need;
  }
  if (was_max) recompute_maxfree(pool);
  return 0;
}

// Merging both ways keeps free extents from ever being neighbours. The caller must drop its
// pointer, as the record may have gone back to the spare list.
int genalloc_free(genalloc* pool, genalloc_map* m) {
  m->used = 0;
  pool->totfree += m->length;
  if (genalloc_map* next = after(pool, m); next && !next->used) {
    m->length += next->length;
    // Has to happen before give_map recycles the record maxfree points to.
    if (pool->maxfree == next) pool->maxfree = m;
    unlink(pool, next);
    give_map(pool, next);
  }
  // The head's prev is the tail, at the far end of the range, so the head must not merge
  // backwards.
  if (m != pool->maps && !m->prev->used) {
    genalloc_map* prev = m->prev;
    prev->length += m->length;
    if (pool->maxfree == m) pool->maxfree = prev;
    unlink(pool, m);
    give_map(pool, m);
    m = prev;
  }
  note_free(pool, m);
  return 0;
}

// Ensures a free extent of at least size at the end. If the last one is free with 48 bytes and 64
// are asked for, the pool grows by only 16.
int genalloc_extend(genalloc* pool, long size) {
  size = std::max(round_up(size, pool->atomsize), pool->atomsize);
  genalloc_map* last = pool->maps ? pool->maps->prev : nullptr;
  if (last && !last->used) {
    long grow = size - last->length;
    if (grow > 0) {
      last->length += grow;
      pool->size += grow;
      pool->totfree += grow;
    }
    note_free(pool, last);
    return 0;
  }
  genalloc_map* n = take_map(pool);
  if (!n) return 1;
  n->offset = pool->size;
  n->length = size;
  if (last) {
    link_after(last, n);
  } else {
    n->prev = n->next = n;
    pool->maps = n;
  }
  pool->size += size;
  pool->totfree += size;
  note_free(pool, n);
  return 0;
}

// Extents still in use are dropped as well. Afterwards the allocation calls return 2, because maps
// is null.
int genalloc_release(genalloc* pool) {
  // A chunk's records may be spread over both lists; collect the chunk
  // starts first, since freeing a chunk destroys the links through it.
  std::vector<genalloc_map*> chunks;
  if (genalloc_map* m = pool->maps) {
    do {
      if (m->first) chunks.push_back(m);
      m = m->next;
    } while (m != pool->maps);
  }
  for (genalloc_map* m = pool->spare; m; m = m->next)
    if (m->first) chunks.push_back(m);
  for (genalloc_map* c : chunks) sm_free(c, "more_maps");
  pool->maps = pool->spare = pool->maxfree = nullptr;
  pool->totfree = 0;
  return 0;
}

int genalloc_dump(FILE* stream, const genalloc* pool) {
  std::fprintf(stream, "Size = %1ld; Minfrag = %1d; Atomsize = %1d\n", pool->size,
               static_cast<int>(pool->minfrag), static_cast<int>(pool->atomsize));
  std::fprintf(stream, "Maxfree = %1ld at %1ld;  Totfree = %1ld\n\n",
               pool->maxfree ? pool->maxfree->length : 0L,
               pool->maxfree ? pool->maxfree->offset : 0L, pool->totfree);
  if (genalloc_map* m = pool->maps) {
    do {
      std::fprintf(stream, "Type = %1d; Map = %8lX;  Prev = %8lX;  Next = %8lX\n", m->used,
                   reinterpret_cast<unsigned long>(m), reinterpret_cast<unsigned long>(m->prev),
                   reinterpret_cast<unsigned long>(m->next));
      std::fprintf(stream, "Offset = %8ld;  Length = %4ld\n", m->offset, m->length);
      m = m->next;
    } while (m != pool->maps);
  }
  return 0;
}
