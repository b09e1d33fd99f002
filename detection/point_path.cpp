#include "detection/point_path.h"

PointPath* path_create(const char*, const char*, uint16_t) { return nullptr; }
void path_free(PointPath*) {}
int path_line_to(PointPath*, int32_t, int32_t) { return -1; }
int path_append_point(PointPath*, int32_t, int32_t) { return -1; }
int path_count_between(const PointPath*, uint16_t, uint16_t) { return 0; }
void path_hash_insert(PointPath*, uint16_t) {}
int path_hash_find(const PointPath*, int32_t, int32_t) { return -1; }
