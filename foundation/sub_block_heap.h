// The sub-block heap: manages one contiguous, 8-aligned area handed to it by
// its owner. Everything inside is kept as offsets from the area's start, so
// the owner may move or grow the area without touching the heap's links.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum sbm_error : int {
  SBM_OK = 0,
  SBM_CORRUPTED = 1,  // "heap corrupted"
  SBM_FULL = 2,       // "heap full"
  SBM_BAD_FREE = 3,   // "bad free"
};

const char* sbm_error_text(int code);

void* sbm_init(void* area, uint32_t size, uint32_t minimum_split, uint32_t flags);
int sbm_alloc(void* area, uint32_t* offset, uint32_t size, const char* tag);
int sbm_realloc(void* area, uint32_t* offset, uint32_t size, const char* tag);
int sbm_free(void* area, uint32_t offset);
int sbm_grow(void* area, uint32_t new_size);
uint32_t sbm_block_size(uint32_t request);
void sbm_stats(void* area, uint32_t* free_bytes, uint32_t* allocated_bytes, uint32_t* free_blocks,
               uint32_t* allocated_blocks, uint32_t* largest_free, uint32_t* largest_allocated);
void sbm_dump(FILE* stream, void* area);
void sbm_dump_free_list(FILE* stream, void* area);
void sbm_dump_summary(FILE* stream, void* area);
