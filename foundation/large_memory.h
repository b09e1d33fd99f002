// The large memory manager: big named blocks inside one reserved address
// range, paged whole to a scratch file when room is needed.
//
// A block is allocated locked (fixed address, committed pages). Released, it
// becomes unlocked: it keeps its memory until a later allocation needs room,
// when it is written to the scratch file (or dropped when discardable), oldest
// release first. Reclaiming locks it again, reading it back when it had been
// paged out, possibly at another address.
//
// Descriptors and extent records live only in memory, so they hold full-size
// pointers and 64-bit offsets; block sizes are size_t.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Extent pools: one over the reserved range, one over the scratch file.

struct genalloc_map {
  genalloc_map* prev = nullptr;
  genalloc_map* next = nullptr;
  long offset = 0;
  long length = 0;
  uint8_t used = 0;
  uint8_t first = 0;  // first record of a chunk of 32 (owns the allocation)
};

struct genalloc {
  long size = 0;        // bytes managed, offsets 0 to size
  long minfrag = 0;     // smaller remainders stay with the extent they came from
  long atomsize = 0;    // every extent length is a multiple of it
  genalloc_map* maxfree = nullptr;  // largest free extent when last computed
  long totfree = 0;
  genalloc_map* maps = nullptr;   // circular, offset order, head lowest
  genalloc_map* spare = nullptr;  // unused records, linked through next
};

// Results: 0 success; 1 no records could be had; 2 no fitting extent;
// 4 the extent cannot grow in place.
int genalloc_init(genalloc* pool);
int genalloc_alloc(genalloc* pool, genalloc_map** slot, long size);
// The same at the first offset where (offset + phase) is a multiple of
// align; the free bytes before it stay a free extent.
int genalloc_alloc_aligned(genalloc* pool, genalloc_map** slot, long size, long align, long phase);
int genalloc_resize(genalloc* pool, genalloc_map* map, long new_size);
int genalloc_free(genalloc* pool, genalloc_map* map);
int genalloc_extend(genalloc* pool, long size);
int genalloc_release(genalloc* pool);
int genalloc_dump(FILE* stream, const genalloc* pool);
int more_maps(genalloc* pool);

// ---------------------------------------------------------------------------
// Block descriptors.

enum qvb_state : uint8_t {
  QVB_FREE = 0,
  QVB_ON_DISK = 1,
  QVB_UNLOCKED = 2,
  QVB_LOCKED = 3,
  QVB_DISCARDED = 4,
};

enum : uint8_t {
  QVB_DISCARDABLE = 1,
  QVB_CHUNK_START = 2,
};

struct qvb {
  qvb* prev = nullptr;
  qvb* next = nullptr;
  genalloc_map* mem = nullptr;   // extent in the reserved range, or null
  genalloc_map* disk = nullptr;  // extent in the scratch file, or null
  std::size_t size = 0;          // usable bytes requested
  std::size_t suballocated = 0;  // bytes handed out by qvb_suballoc
  char name[41] = {};
  char auxname[41] = {};
  uint8_t state = QVB_FREE;
  uint8_t flags = 0;
};

// ---------------------------------------------------------------------------
// Error codes (the manager's last error).

enum qvm_error : int {
  QVM_OK = 0,
  QVM_NO_MEMORY = 1,
  QVM_NO_DISK = 2,
  QVM_BAD_HANDLE = 3,
  QVM_BAD_NAME = 4,
  QVM_DUPLICATE_NAME = 5,
  QVM_BAD_POINTER = 6,
  QVM_RELEASE_SUBALLOCATED = 7,
  QVM_SEEK_FAILURE = 8,
  QVM_READ_FAILURE = 9,
  QVM_WRITE_FAILURE = 10,
  QVM_CORRUPTED = 11,
  QVM_REALLOC_SUBALLOCATED = 12,
  QVM_NO_VIRTUAL_MEMORY = 13,
};

int qvm_error_code();
void qvm_set_error_code(int code);
const char* qvm_error_text(int code);
// 0 none, 1 warning, 2 error, 3 fatal.
int qvm_error_severity(int code);

// The callbacks receive a message and the names of the block concerned (either
// may be null).
using qvm_callback = void (*)(const char* message, const char* name, const char* auxname);

// Null on success, else a text saying why. Null callbacks take the defaults.
const char* qvm_setup(std::size_t pool_size, const char* directory, qvm_callback warning,
                      qvm_callback error, qvm_callback fatal, qvm_callback status);
void qvm_shutdown();
bool qvm_is_setup();
// The scratch file's path ("" before set-up).
const char* qvm_scratch_path();

void* qvm_alloc(const char* name, const char* auxname, std::size_t size);
void* qvm_alloc_or_report(const char* name, const char* auxname, std::size_t size);
void* qvm_realloc(void* address, std::size_t new_size);
void* qvm_realloc_or_report(void* address, std::size_t new_size);
qvb* qvm_release(void* address, int dirty);
void* qvb_reclaim(qvb* block);
void* qvb_reclaim_or_report(qvb* block);
int qvm_free(void* address);
int qvb_free(qvb* block);
int qvm_free_by_name(const char* name, const char* auxname);
void* qvm_find_and_lock(const char* name, const char* auxname);
qvb* qvb_handle(void* address);
void qvb_set_discardable(qvb* block, int on);
int qvb_is_discardable(const qvb* block);
void* qvb_suballoc(qvb* block, std::size_t size);
std::size_t qvm_round8(std::size_t size);
void qvm_report_error(const char* name, const char* auxname);
void qvm_stats_text(char* buffer, std::size_t size);
int qvm_dump(FILE* stream, const char* name, const char* auxname);

// Byte totals of the lists (the free list counts descriptors).
struct qvm_totals {
  long spare;
  long disk;
  long unlocked;
  long locked;
  long discarded;
};
qvm_totals qvm_get_totals();
// The memory pool's size (the part of the reservation in use).
long qvm_pool_size();
