#include "detection/point_path.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/small_memory.h"

namespace {

constexpr uint16_t kPathHashBuckets = 256;
constexpr const char* kPathTag = "path";

uint16_t path_hash_of(int32_t x, int32_t y) {
  return uint16_t((uint32_t(x) * 31u + uint32_t(y) * 17u) % kPathHashBuckets);
}

}  // namespace

PointPath* path_create(const char* name, const char* auxname, uint16_t capacity) {
  auto* path = new (std::nothrow) PointPath;
  if (!path) return nullptr;
  std::strncpy(path->name, name ? name : "", sizeof path->name - 1);
  std::strncpy(path->auxname, auxname ? auxname : "", sizeof path->auxname - 1);
  if (capacity == PATH_NO_LINK) --capacity;  // the last index means "no link"
  path->points = static_cast<PathPoint*>(sm_calloc(capacity ? capacity : 1, sizeof(PathPoint), kPathTag));
  path->hash_heads = static_cast<uint16_t*>(sm_calloc(kPathHashBuckets, sizeof(uint16_t), kPathTag));
  path->hash_next = static_cast<uint16_t*>(sm_calloc(capacity ? capacity : 1, sizeof(uint16_t), kPathTag));
  if (!path->points || !path->hash_heads || !path->hash_next) {
    sm_free(path->hash_heads, kPathTag);
    sm_free(path->hash_next, kPathTag);
    sm_free(path->points, kPathTag);
    path->points = nullptr;
    path->hash_heads = path->hash_next = nullptr;
    return path;
  }
  for (uint16_t b = 0; b < kPathHashBuckets; ++b) path->hash_heads[b] = PATH_NO_LINK;
  for (uint16_t i = 0; i < capacity; ++i) path->hash_next[i] = PATH_NO_LINK;
  path->capacity = capacity;
  return path;
}

void path_free(PointPath* path) {
  if (!path) return;
  sm_free(path->hash_heads, kPathTag);
  sm_free(path->hash_next, kPathTag);
  sm_free(path->points, kPathTag);
  delete path;
}

int path_append_point(PointPath* path, int32_t x, int32_t y) {
  if (!path || !path->points || path->count >= path->capacity) return -1;
  const uint16_t index = path->count++;
  PathPoint& p = path->points[index];
  p.x = x;
  p.y = y;
  p.next = PATH_NO_LINK;
  p.prev = path->last;
  if (path->last != PATH_NO_LINK) path->points[path->last].next = index;
  else path->first = index;
  path->last = index;
  return index;
}

int path_line_to(PointPath* path, int32_t x, int32_t y) {
  if (!path || !path->points) return -1;
  if (path->last == PATH_NO_LINK) return path_append_point(path, x, y) < 0 ? -1 : 0;
  // The pixels of the line, one 4-connected step at a time.
  int32_t cx = path->points[path->last].x, cy = path->points[path->last].y;
  const int32_t dx = std::abs(x - cx), dy = std::abs(y - cy);
  const int32_t sx = x > cx ? 1 : -1, sy = y > cy ? 1 : -1;
  int64_t err = int64_t(dx) - dy;
  while (cx != x || cy != y) {
    const bool along_x = cy == y || (cx != x && err * 2 > -int64_t(dy));
    if (along_x) {
      err -= dy;
      cx += sx;
    } else {
      err += dx;
      cy += sy;
    }
    if (path_append_point(path, cx, cy) < 0) return -1;
  }
  return 0;
}

int path_count_between(const PointPath* path, uint16_t from, uint16_t to) {
  if (!path || !path->points || from >= path->count || to >= path->count) return 0;
  int n = 1;
  for (uint16_t i = from; i != to; ++n) {
    i = path->points[i].next;
    if (i == PATH_NO_LINK || n > path->count) return 0;
  }
  return n;
}

void path_hash_insert(PointPath* path, uint16_t index) {
  if (!path || !path->hash_heads || index >= path->count) return;
  const uint16_t b = path_hash_of(path->points[index].x, path->points[index].y);
  path->hash_next[index] = path->hash_heads[b];
  path->hash_heads[b] = index;
}

int path_hash_find(const PointPath* path, int32_t x, int32_t y) {
  if (!path || !path->hash_heads) return -1;
  for (uint16_t i = path->hash_heads[path_hash_of(x, y)]; i != PATH_NO_LINK; i = path->hash_next[i])
    if (path->points[i].x == x && path->points[i].y == y) return i;
  return -1;
}
