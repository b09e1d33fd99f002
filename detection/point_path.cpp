/*
 * Keeps each pixel chain in one fixed array of slots joined by 16-bit indices. A slot's next link
 * serves either the path or the free list, and a second link threads hashed points into chains by
 * coordinate, so a point can be found without walking the path. Points come from path_alloc_point
 * and return through path_release. Coordinates have to be set before a point is hashed and must
 * stay as they are until it is unlinked, because the slot is worked out from them again.
 * path_append_point and path_line_to leave hashing to the caller, while path_copy_segment and
 * path_replace hash the copies they make.
 */
#include "detection/point_path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"

namespace {

// The hash: the pixel packed into 32 bits, offset and multiplied, its top
// ten bits.
constexpr uint32_t kPathHashOffset = 0x44BF19B2u;
constexpr uint32_t kPathHashFactor = 0xA205B064u;
constexpr int kPathHashShift = 22;
constexpr int kPathYShift = 16;

constexpr const char* kPathCreateTag = "path_create";
constexpr const char* kPathFreeTag = "path_free";

// False for a zeroed or reset record without storage, so the functions that call this can take a
// path whose creation was refused.
bool path_usable(const PointPath* path) { return path && path->points && path->hash; }

// The successor on the closed path.
uint16_t path_closed_next(const PointPath* path, uint16_t at) {
  // The index is not checked here, so callers pass one below count. A lone point is its own
  // successor.
  const uint16_t n = path->points[at].next;
  return n == PATH_NO_LINK ? path->first : n;
}

// Pushes the slot on the free list by overwriting next, so a caller walking the path has to read
// next first. The count is not lowered, as it marks the highest slot ever used.
void path_release(PointPath* path, uint16_t index) {
  PathPoint& p = path->points[index];
  p.next = path->free;
  p.hash_next = PATH_NO_LINK;
  path->free = index;
}

// Slots a path can still hand out.
uint32_t path_room(const PointPath* path) {
  uint32_t room = uint32_t(path->capacity) - path->count;
  // Adds the released slots to those never handed out: with capacity 65,535, 10 slots used and 3
  // of them released, the room is 65,525 + 3 = 65,528. The test on room ends the walk if the free
  // list loops.
  for (uint16_t f = path->free; f != PATH_NO_LINK && f < path->count && room <= path->capacity;
       f = path->points[f].next)
    ++room;
  return room;
}

// Links the points of `run` to each other in order; the last one's link is
// left to the caller.
void path_chain(PointPath* path, const std::vector<uint16_t>& run) {
  for (std::size_t k = 1; k < run.size(); ++k) path->points[run[k - 1]].next = run[k];
}

// New hashed copies of source points, or false (nothing taken) when the path
// cannot hold them.
bool path_take_copies(PointPath* path, const PointPath* source, const std::vector<uint16_t>& from,
                      std::vector<uint16_t>* out) {
  // Checking the room for the whole list first means that no allocation in the loop below can fail
  // halfway.
  if (from.size() > path_room(path)) return false;
  out->clear();
  out->reserve(from.size());
  for (uint16_t s : from) {
    const uint16_t i = path_alloc_point(path);
    path->points[i].x = source->points[s].x;
    path->points[i].y = source->points[s].y;
    // Hashed only now, since the slot depends on the coordinates just copied. The path links are
    // still none, and path_chain sets them.
    path_hash_insert(path, i);
    out->push_back(i);
  }
  return true;
}

}  // namespace

uint32_t path_hash_slot(int32_t x, int32_t y) {
  // Pixel (3, 2) packs to 2 * 65536 + 3 = 131075. Different pixels may share a slot, so a lookup
  // still compares both coordinates.
  const uint32_t v = uint32_t(x) | (uint32_t(y) << kPathYShift);
  return ((v - kPathHashOffset) * kPathHashFactor) >> kPathHashShift;
}

int path_create(PointPath* path, const char* name, const char* auxname) {
  if (!path) return -1;
  *path = PointPath{};
  // The record has just been overwritten without a look at its old content, so it must not own
  // storage when it comes in.
  path->capacity = PATH_CAPACITY;
  const std::size_t bytes = std::size_t(PATH_CAPACITY) * sizeof(PathPoint);
  if (qvm_is_setup()) {
    path->points = static_cast<PathPoint*>(qvm_alloc(name, auxname, bytes));
    // Remembers which allocator gave the block, because path_free has to hand it back to the same
    // one.
    path->points_in_large_block = path->points != nullptr;
  } else {
    path->points = static_cast<PathPoint*>(std::malloc(bytes));
  }
  if (!path->points) return -1;
  try {
    path->hash = static_cast<uint16_t*>(sm_alloc(PATH_HASH_SIZE * sizeof(uint16_t), kPathCreateTag));
  } catch (const CTLException&) {
    path->hash = nullptr;
  }
  if (!path->hash) {
    if (path->points_in_large_block) qvm_free(path->points);
    else std::free(path->points);
    path->points = nullptr;
    path->points_in_large_block = false;
    return -1;
  }
  path->hash_size = PATH_HASH_SIZE;
  // Filling every byte with 0xff makes each 16-bit head read 0xFFFF, which is PATH_NO_LINK.
  std::memset(path->hash, 0xff, PATH_HASH_SIZE * sizeof(uint16_t));
  return 0;
}

void path_reset(PointPath* path) {
  if (!path) return;
  path->capacity = PATH_CAPACITY;
  // The old points stay in memory but are out of reach: walks stop at count, and path_alloc_point
  // resets both links of a slot before it is used again.
  path->count = 0;
  if (path->hash) {
    path->hash_size = PATH_HASH_SIZE;
    std::memset(path->hash, 0xff, PATH_HASH_SIZE * sizeof(uint16_t));
  }
  path->first = path->last = path->free = PATH_NO_LINK;
}

void path_free(PointPath* path) {
  if (!path) return;
  if (path->points) {
    if (path->points_in_large_block) qvm_free(path->points);
    else std::free(path->points);
  }
  if (path->hash) sm_free(path->hash, kPathFreeTag);
  *path = PointPath{};
}

// Takes the slot released last, and a fresh one only when the free list is empty. The highest
// index handed out is 65,534, so no valid index equals PATH_NO_LINK.
uint16_t path_alloc_point(PointPath* path) {
  if (!path_usable(path)) return PATH_NO_LINK;
  uint16_t index = PATH_NO_LINK;
  if (path->free != PATH_NO_LINK) {
    index = path->free;
    path->free = path->points[index].next;
  } else if (path->count < path->capacity) {
    index = path->count++;
  } else {
    dbg_printf_logging("\npath_alloc_point : path full\n");
    return PATH_NO_LINK;
  }
  path->points[index].hash_next = PATH_NO_LINK;
  // A recycled slot still carries its free list link here, which would otherwise lead the path
  // into released slots.
  path->points[index].next = PATH_NO_LINK;
  return index;
}

// The new point is not hashed, so path_find_point does not see it until path_hash_insert is
// called. A repeat of the last point is logged but still appended.
int path_append_point(PointPath* path, int32_t x, int32_t y) {
  const uint16_t index = path_alloc_point(path);
  if (index == PATH_NO_LINK) return -1;
  PathPoint& p = path->points[index];
  p.x = x;
  p.y = y;
  if (path->last != PATH_NO_LINK) {
    const PathPoint& previous = path->points[path->last];
    if (previous.x == x && previous.y == y) dbg_printf_logging("\nDuplicate (%1d,%1d).\n", x, y);
    path->points[path->last].next = index;
  } else {
    path->first = index;
  }
  path->last = index;
  return 0;
}

int path_line_to(PointPath* path, int32_t x, int32_t y) {
  if (!path_usable(path)) return -1;
  if (path->last == PATH_NO_LINK) return path_append_point(path, x, y);
  int32_t cx = path->points[path->last].x, cy = path->points[path->last].y;
  if (cx == x && cy == y) return 0;
  // Widened to 64 bits because the difference of two 32-bit coordinates may not fit into 32.
  const int64_t dx = int64_t(x) - cx, dy = int64_t(y) - cy;
  const int32_t sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
  const int64_t a = dx >= 0 ? dx : -dx, b = dy >= 0 ? dy : -dy;
  // Never a diagonal step: the minor axis steps right after the major one
  // whenever the error term reaches a whole step.
  if (a < b) {
    int64_t e = b / 2;
    for (int64_t k = 0; k < b; ++k) {
      cy += sy;
      if (path_append_point(path, cx, cy) < 0) return -1;
      e += a;
      if (e >= b) {
        cx += sx;
        if (path_append_point(path, cx, cy) < 0) return -1;
        e -= b;
      }
    }
  } else {
    // From (0,0) to (3,1), a is 3, b is 1 and e starts at 1. The steps give (1,0), (2,0), then e
    // reaches 3 and adds (2,1), and last (3,1): a + b = 4 points. Equal distances also come here,
    // so x steps first.
    int64_t e = a / 2;
    for (int64_t k = 0; k < a; ++k) {
      cx += sx;
      if (path_append_point(path, cx, cy) < 0) return -1;
      e += b;
      if (e >= a) {
        cy += sy;
        if (path_append_point(path, cx, cy) < 0) return -1;
        e -= a;
      }
    }
  }
  return 0;
}

uint16_t path_find_point(const PointPath* path, int32_t x, int32_t y) {
  if (!path_usable(path)) return PATH_NO_LINK;
  // A damaged chain cannot hold more points than the path has.
  uint32_t guard = 0;
  // Insertion is at the head of the chain, so of several hashed points on one pixel the one
  // inserted last is returned.
  for (uint16_t i = path->hash[path_hash_slot(x, y)]; i != PATH_NO_LINK && i < path->count && guard <= path->count;
       i = path->points[i].hash_next, ++guard)
    if (path->points[i].x == x && path->points[i].y == y) return i;
  return PATH_NO_LINK;
}

// Insert a point only once: a second insertion at the head would make its hash link point to
// itself.
void path_hash_insert(PointPath* path, uint16_t index) {
  if (!path_usable(path) || index >= path->count) return;
  uint16_t& head = path->hash[path_hash_slot(path->points[index].x, path->points[index].y)];
  path->points[index].hash_next = head;
  head = index;
}

void path_hash_unlink(PointPath* path, uint16_t index) {
  if (!path_usable(path) || index >= path->count) return;
  // Holding the address of the link, not the index, lets the head and a link inside the chain be
  // changed by the same assignment.
  uint16_t* link = &path->hash[path_hash_slot(path->points[index].x, path->points[index].y)];
  uint32_t guard = 0;
  while (*link != PATH_NO_LINK && *link < path->count && guard++ <= path->count) {
    if (*link == index) {
      *link = path->points[index].hash_next;
      path->points[index].hash_next = PATH_NO_LINK;
      return;
    }
    link = &path->points[*link].hash_next;
  }
  dbg_printf_logging("Path index %1d not found on hash table unlink.\n", index);
}

int path_count_between(const PointPath* path, uint16_t from, uint16_t to) {
  if (!path || !path->points || from == PATH_NO_LINK) return 0;
  int n = 0;
  // Equal ends count 1. On a path 5, 6, 7, going from 5 to 7 counts 3, and the bound on n stops a
  // looping chain.
  for (uint16_t at = from; at != PATH_NO_LINK && at < path->count && n < path->count; at = path->points[at].next) {
    ++n;
    if (at == to) break;
  }
  return n;
}

int path_shorter_arc(const PointPath* path, uint16_t a, uint16_t b, uint16_t* start) {
  if (start) *start = a;
  if (!path || !path->points || a == b || a >= path->count || b >= path->count || path->first == PATH_NO_LINK)
    return 0;
  // One cursor starts at a and looks for b, the other the reverse, so the first to arrive has the
  // shorter arc. On points 0 to 9 in order, a = 1 and b = 8 give 3 steps from 8 by way of 9 and 0.
  // The cursor from a is tested first, which settles ties.
  uint16_t from_a = a, from_b = b;
  // Both cursors go round at most once.
  for (int steps = 1; steps <= path->count; ++steps) {
    from_a = path_closed_next(path, from_a);
    from_b = path_closed_next(path, from_b);
    if (from_a == b) return steps;
    if (from_b == a) {
      if (start) *start = b;
      return steps;
    }
    if (from_a >= path->count || from_b >= path->count) break;
  }
  return 0;
}

void path_clear_to(PointPath* path, uint16_t index) {
  if (!path || !path->points) return;
  for (uint16_t at = path->first; at != index;) {
    if (at >= path->count) {
      dbg_printf_logging("Error in path_clear_to(%1lx, %1d).\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(path)),
                         at);
      break;
    }
    // Read before path_release, which reuses next for the free list.
    const uint16_t next = path->points[at].next;
    path_hash_unlink(path, at);
    path_release(path, at);
    at = next;
  }
  path->first = index;
  // With no index to stop at, the walk has released the whole path, and last must not keep a
  // released slot.
  if (index == PATH_NO_LINK) path->last = PATH_NO_LINK;
}

void path_cut_between(PointPath* path, uint16_t from, uint16_t to) {
  if (!path || !path->points || from == to || from >= path->count || to >= path->count) return;
  // Only a `to` ahead of `from` along the links can be cut to.
  uint16_t at = path->points[from].next;
  // A dry run to find out whether `to` can be reached, so that a refused cut leaves the path
  // untouched.
  for (int n = 0; at != to; ++n) {
    if (at == PATH_NO_LINK || at >= path->count || n > path->count) return;
    at = path->points[at].next;
  }
  // Saved before `to` is released. On A, B, C, D a cut from A to C frees B and C and joins A to D.
  const uint16_t after = path->points[to].next;
  for (at = path->points[from].next; at != to;) {
    const uint16_t next = path->points[at].next;
    path_hash_unlink(path, at);
    path_release(path, at);
    at = next;
  }
  path_release(path, to);
  path->points[from].next = after;
  if (path->last == to) path->last = from;
}

int path_copy_segment(PointPath* target, const PointPath* source, uint16_t from, uint16_t to) {
  if (!path_usable(target) || !source || !source->points || target->first != PATH_NO_LINK) return -1;
  std::vector<uint16_t> picked;
  for (uint16_t at = from; at != to && at != PATH_NO_LINK; at = source->points[at].next) {
    // More picks than the source has slots would mean that its links loop.
    if (at >= source->count || picked.size() >= source->count) break;
    picked.push_back(at);
  }
  std::vector<uint16_t> run;
  if (!path_take_copies(target, source, picked, &run)) {
    dbg_printf_logging("\npath_alloc_point : path full\n");
    return -1;
  }
  // An empty range is a success, and the target stays empty.
  if (run.empty()) return 0;
  path_chain(target, run);
  target->first = run.front();
  target->last = run.back();
  target->points[run.back()].next = PATH_NO_LINK;
  return 0;
}

int path_replace(PointPath* path, uint16_t a, uint16_t b, const PointPath* source, uint16_t c, uint16_t d) {
  if (!path_usable(path) || !source || !source->points || a >= path->count || b >= path->count ||
      c >= source->count || path->first == PATH_NO_LINK)
    return -1;
  const PathPoint& pa = path->points[a];
  const PathPoint& pb = path->points[b];
  const PathPoint& pc = source->points[c];
  const bool forwards = pa.x == pc.x && pa.y == pc.y;
  if (!forwards && !(pb.x == pc.x && pb.y == pc.y)) {
    dbg_printf_logging("Segment mismatch in path_replace.");
    return -1;
  }
  // What goes and what comes, settled before anything changes.
  std::vector<uint16_t> removed;
  // Set when the run between a and b passes from last to first. On points 0 to 9 with a = 8 and b
  // = 2 the run is 9, 0, 1, and afterwards the path ends at 8 and starts at 2.
  bool wraps = a == path->last;
  for (uint16_t at = path_closed_next(path, a); at != b; at = path_closed_next(path, at)) {
    if (at >= path->count || removed.size() >= path->count) {
      dbg_printf_logging("Segment mismatch in path_replace.");
      return -1;
    }
    removed.push_back(at);
    if (at == path->last) wraps = true;
  }
  // The source's points after c up to d, round its end when d lies before
  // c; with d none, up to the source's end.
  std::vector<uint16_t> picked;
  for (uint16_t at = source->points[c].next;; at = source->points[at].next) {
    // Goes on from the source's start when d is a real point. If the walk comes back to c without
    // meeting d, it is refused below.
    if (at == PATH_NO_LINK && d != PATH_NO_LINK) at = source->first;
    if (at == d) break;
    if (at == c || at >= source->count || picked.size() >= source->count) {
      dbg_printf_logging("Segment mismatch in path_replace.");
      return -1;
    }
    picked.push_back(at);
  }
  // Slots about to be released count as room, so a full path can exchange 40 points for 40 others
  // but not for 41.
  if (picked.size() > path_room(path) + removed.size()) {
    dbg_printf_logging("\npath_alloc_point : path full\n");
    return -1;
  }
  // Nothing fails from here on. The removed slots are released before the copies are taken, which
  // then reuse them.
  for (uint16_t r : removed) {
    path_hash_unlink(path, r);
    path_release(path, r);
  }
  // A removed run that passed the end of the path leaves a last and b first.
  if (wraps) {
    path->last = a;
    path->first = b;
  }
  std::vector<uint16_t> run;
  // Backwards, c lies on b, so the source runs from b towards a and is turned round to be linked
  // from a to b.
  if (!forwards) std::reverse(picked.begin(), picked.end());
  path_take_copies(path, source, picked, &run);
  path_chain(path, run);
  // With nothing to put in, a is joined straight to b, or ends the path when b is reached only by
  // closing it.
  if (run.empty()) {
    path->points[a].next = path->last == a ? uint16_t(PATH_NO_LINK) : b;
    return 0;
  }
  if (path->last != a) {
    path->points[a].next = run.front();
    path->points[run.back()].next = b;
  } else if (forwards) {
    // After a, at the end of the path.
    path->points[a].next = run.front();
    path->points[run.back()].next = PATH_NO_LINK;
    path->last = run.back();
  } else {
    // Before b, at the start of the path.
    path->points[a].next = PATH_NO_LINK;
    path->points[run.back()].next = b;
    path->first = run.front();
  }
  return 0;
}

void PointPathDelete::operator()(PointPath* path) const {
  path_free(path);
  delete path;
}

PointPathPtr path_make(const char* name, const char* auxname) {
  PointPathPtr path(new (std::nothrow) PointPath);
  // When creation fails the smart pointer still runs PointPathDelete, which is harmless because
  // path_create has left points null.
  if (!path || path_create(path.get(), name, auxname) != 0) return nullptr;
  return path;
}
