// Reading stable files of the earlier text-header format ("#SF-1.0"): a
// first line, a keyword header with "Version" and "Format", then a segment
// table and segments; segment 1 holds the file's dictionary.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/stable_records.h"

struct sf_segment {
  uint32_t offset;
  uint32_t size;
  uint16_t id;
  uint16_t flags;
};

struct SF_OldFile {
  SFB_Stream file;
  bool motorola = false;
  char version[16] = {};
  char format[16] = {};
  uint32_t nsegments = 0;
  std::vector<sf_segment> segments;
  sf_dictionary dictionary;
};

void sf_close_read(SF_OldFile* file);
struct SF_OldFileCloser {
  void operator()(SF_OldFile* file) const { sf_close_read(file); }
};
using SF_OldFilePtr = std::unique_ptr<SF_OldFile, SF_OldFileCloser>;

// The open file, or null with the stable-file code in *code.
SF_OldFilePtr sf_open_read(const char* path, int* code);
// Reads the records of one segment; 0 or a stable-file code.
int sf_read_segment(SF_OldFile* file, Dictionary* dictionary, sf_result* result, int segment_id,
                    sf_alloc_callback allocate, void* user_data, sf_stats_callback statistics);
