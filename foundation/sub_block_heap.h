// The sub-block heap: manages one contiguous, 8-aligned area handed to it by
// its owner. Everything inside is kept as offsets from the area's start, so
// the owner may move or grow the area without touching the heap's links.
//
// Layout: a 64-byte header of sixteen 32-bit words, then address-ordered
// blocks with 8-byte headers {size | allocated bit, tag}. Free blocks carry
// the previous and next free-list offsets in their first data words.
//
// In the sanitized build every byte that is not handed out is poisoned for
// the address sanitizer; see sbm_poison_unused.
//
// The tag word is 32 bits while pointers are 64, so it holds a reference into
// a process-wide table of interned tag texts (sbm_tag_ref / sbm_tag_text);
// reference 0 means no tag. Like the rest of the heap, this is single-threaded.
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

// Flag bits of the header's flags word.
enum : uint32_t {
  SBM_FRONT = 1,  // allocate from the front of a free block
};

const char* sbm_error_text(int code);

void* sbm_init(void* area, uint32_t size, uint32_t minimum_split, uint32_t flags);
int sbm_alloc(void* area, uint32_t* offset, uint32_t size, const char* tag);
// count blocks of the sizes, side by side in one free block, as one search
// and one split (the last block keeps what the split left over); each is
// freed on its own like any other. The data offsets go into offsets; on a
// failure nothing is allocated and they are 0.
int sbm_alloc_run(void* area, uint32_t count, const uint32_t* sizes, uint32_t* offsets, const char* tag);
int sbm_realloc(void* area, uint32_t* offset, uint32_t size, const char* tag);
int sbm_free(void* area, uint32_t offset);
int sbm_grow(void* area, uint32_t new_size);
uint32_t sbm_block_size(uint32_t request);
void sbm_stats(void* area, uint32_t* free_bytes, uint32_t* allocated_bytes, uint32_t* free_blocks,
               uint32_t* allocated_blocks, uint32_t* largest_free, uint32_t* largest_allocated);
void sbm_dump(FILE* stream, void* area);

// In the sanitized build the heap poisons every byte it has not handed out
// (its header, the block headers, free blocks, the slack after a request) so
// that a caller's overflow or use after free is caught. An owner whose area
// came back without that (read in again from disk) calls this to poison the
// header, the block headers and the free blocks once more.
void sbm_poison_unused(void* area);
void sbm_dump_free_list(FILE* stream, void* area);
void sbm_dump_summary(FILE* stream, void* area);

// The steps the calls above are made of. sbm_findfree puts the offset of a
// free block of at least `wanted` bytes into *block and returns an error code;
// sbm_coalesce merges the free blocks that follow `block` into it; sbm_split
// turns (part of) `block` into an allocated block of `need` bytes and returns
// that block's offset (in_place: resizing an allocated block, front kept).
int sbm_findfree(void* area, uint32_t wanted, uint32_t* block);
int sbm_coalesce(void* area, uint32_t block);
uint32_t sbm_split(void* area, uint32_t block, uint32_t need, const char* tag, bool in_place);

// The interned tag table behind the 32-bit tag word. sbm_tag_ref(nullptr) is
// 0; sbm_tag_text(0) and unknown references give nullptr.
uint32_t sbm_tag_ref(const char* tag);
const char* sbm_tag_text(uint32_t ref);
