// Point paths: editable chains of image pixels with a coordinate hash. The
// outline editor of the free-hand overlays, the outlines of the rectangle,
// round and contour overlays and the spot lassos all keep their pixels in
// one. A path is a record the caller owns (usually on the stack); its storage
// is taken once by path_create (a block of 65,535 points and 1024 hash
// heads) and recycled through a free list, so editing allocates nothing.
//
// Indices are 16-bit and 0xFFFF means "none" everywhere. Most walks treat the
// path as closed: the successor of the last point is the first. Nothing here
// throws; diagnostics go to the debug log while logging is on.
#pragma once
#include <cstdint>
#include <memory>

struct vgc;

enum : uint16_t {
  PATH_NO_LINK = 0xffff,     // no point
  PATH_CAPACITY = 0xffff,    // point slots of every path (indices 0 .. 65,534)
};
// Heads of the coordinate hash.
constexpr uint32_t PATH_HASH_SIZE = 1024;
// Window points drawn per polyline call by path_draw.
constexpr int PATH_DRAW_BATCH = 1024;

struct PathPoint {
  int32_t x = 0, y = 0;
  uint16_t hash_next = PATH_NO_LINK;  // next point in the same hash slot
  uint16_t next = PATH_NO_LINK;       // next point along the path (or the free list)
};

struct PointPath {
  uint16_t capacity = 0;
  uint16_t count = 0;  // slots ever handed out; those below are on the path or free
  PathPoint* points = nullptr;
  uint32_t hash_size = 0;
  uint16_t* hash = nullptr;  // hash_size slot heads
  uint16_t first = PATH_NO_LINK;
  uint16_t last = PATH_NO_LINK;
  uint16_t free = PATH_NO_LINK;  // released slots, chained through next
  // Where the point array came from: the large memory manager's named block,
  // or (when the manager is not running, as in tools) the process heap.
  bool points_in_large_block = false;
};

// The hash slot (0 .. 1023) of a pixel.
uint32_t path_hash_slot(int32_t x, int32_t y);

// 0, or -1 with points null when the storage is refused. The two names name
// the point array's block ("Original" and "Lasso", "Edit" and "Lasso" ...).
int path_create(PointPath* path, const char* name, const char* auxname);
// Empties the path, keeping its storage.
void path_reset(PointPath* path);
// Frees the storage and zeroes the record; harmless on a zeroed record.
void path_free(PointPath* path);

// A free slot with both links none, or 0xFFFF when the path is full.
uint16_t path_alloc_point(PointPath* path);
// Links a new point after the last: 0, or -1 when the path is full.
int path_append_point(PointPath* path, int32_t x, int32_t y);
// The 4-connected pixels from the last point to (x, y), the start left out
// and the end included (on an empty path: the point itself). 0, or -1 when
// the path ran full; the points appended until then stay.
int path_line_to(PointPath* path, int32_t x, int32_t y);

// The first hashed point at (x, y), or 0xFFFF.
uint16_t path_find_point(const PointPath* path, int32_t x, int32_t y);
void path_hash_insert(PointPath* path, uint16_t index);
void path_hash_unlink(PointPath* path, uint16_t index);

// Points from `from` to `to`, both counted, along the links; to the end of
// the path when `to` is not met (no wrap); 0 when `from` is none.
int path_count_between(const PointPath* path, uint16_t from, uint16_t to);
// The steps of the shorter arc between a and b of the closed path, and the
// point that arc starts from (a when both arcs are equal).
int path_shorter_arc(const PointPath* path, uint16_t a, uint16_t b, uint16_t* start);
// Removes the points before `index`, which becomes the first.
void path_clear_to(PointPath* path, uint16_t index);
// Removes the points after `from` up to and including `to` (to is released
// without a hash unlink: callers pass one never hashed). Nothing when to
// cannot be reached from from.
void path_cut_between(PointPath* path, uint16_t from, uint16_t to);
// Copies source's points from `from` up to, not including, `to` (0xFFFF: to
// the end) as the whole of an empty target, each one hashed. 0, or -1 (the
// target stays empty) when the target is not empty or runs full.
int path_copy_segment(PointPath* target, const PointPath* source, uint16_t from, uint16_t to);
// Replaces the points strictly between a and b of the closed path by the
// source's points strictly between c and d, forwards when a is where c is,
// backwards when b is. 0, or -1 with the path unchanged when neither bound
// matches c, or when the result would not fit into the path.
int path_replace(PointPath* path, uint16_t a, uint16_t b, const PointPath* source, uint16_t c, uint16_t d);

// Draws the points from `from` round the closed path to `to` along the pixel
// corners, in the vgc's current colour ((first, first) is the whole outline
// back to its start). Nothing when from is none or the path is empty.
int path_draw(vgc* g, const PointPath* path, uint16_t from, uint16_t to);

// A path on the heap with its storage, for code that hands paths around.
struct PointPathDelete {
  void operator()(PointPath* path) const;
};
using PointPathPtr = std::unique_ptr<PointPath, PointPathDelete>;
// Null when the storage is refused.
PointPathPtr path_make(const char* name, const char* auxname);
