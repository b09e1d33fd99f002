// Closed pixel paths as the overlays keep them: points linked forward by
// 16-bit indices, with the path's first and last index. A lasso is made
// from such a path and writes its outline back into one. The overlays own
// the path's wider use (drawing, the coordinate hash's lookups); this is the
// part of it that outlines need.
#pragma once
#include <cstdint>

enum : uint16_t {
  PATH_NO_LINK = 0xffff,  // no previous or next point
};

struct PathPoint {
  int32_t x = 0, y = 0;
  uint16_t prev = PATH_NO_LINK;
  uint16_t next = PATH_NO_LINK;
};

struct PointPath {
  uint16_t capacity = 0;
  PathPoint* points = nullptr;  // null when memory ran out
  uint16_t count = 0;
  uint16_t first = PATH_NO_LINK;
  uint16_t last = PATH_NO_LINK;
  char name[32] = {};
  char auxname[32] = {};
  // Coordinate hash: bucket heads and a chain link per point.
  uint16_t* hash_heads = nullptr;
  uint16_t* hash_next = nullptr;
};

// A path with room for capacity points; its point array is null when memory
// runs out. Free it with path_free.
PointPath* path_create(const char* name, const char* auxname, uint16_t capacity);
void path_free(PointPath* path);
// Appends the pixel points of the straight line from the last point to
// (x, y), the point itself when the path is empty; -1 when the path is full.
int path_line_to(PointPath* path, int32_t x, int32_t y);
// Appends one point linked after the last; its index, or -1 when full.
int path_append_point(PointPath* path, int32_t x, int32_t y);
// Number of points from one index to another along the links, both ends
// counted; 0 when `to` cannot be reached from `from`.
int path_count_between(const PointPath* path, uint16_t from, uint16_t to);
// Enters a point index into the coordinate hash.
void path_hash_insert(PointPath* path, uint16_t index);
// The first point index at (x, y) found through the hash, or -1.
int path_hash_find(const PointPath* path, int32_t x, int32_t y);
