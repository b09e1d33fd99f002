// Reading stable files of the earlier text-header format ("#SF-1.0"): a
// first line, a keyword header with "Version" and "Format", then a segment
// table and segments; segment 1 holds the file's dictionary.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/stable_records.h"

struct sf_segment {
  uint32_t offset;
  uint32_t size;
  uint16_t id;
  uint16_t flags;
};

struct SF_OldFile {
  FILE* file = nullptr;
  bool motorola = false;
  char version[16] = {};
  char format[16] = {};
  uint32_t nsegments = 0;
  sf_segment* segments = nullptr;
  SFDictionaryHolder* dictionary = nullptr;
};

// The open file, or null with the stable-file code in *code.
SF_OldFile* sf_open_read(const char* path, int* code);
// Reads the records of one segment; 0 or a stable-file code.
int sf_read_segment(SF_OldFile* file, Dictionary* dictionary, sf_result* result, int segment_id,
                    sf_alloc_callback allocate, void* user_data, sf_stats_callback statistics);
void sf_close_read(SF_OldFile* file);
