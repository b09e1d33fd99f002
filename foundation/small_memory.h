// The small memory area: one process-wide heap for the many small long-lived
// allocations of the plain-function layers. Its address range never moves.
// Allocation never returns null: failures throw CTLMemoryException.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using sm_callback = void (*)(const char* message);

int sm_setup(std::size_t initial_size, std::size_t grow_step, std::size_t reserve_size,
             sm_callback warning, sm_callback fatal);
void sm_shutdown();
bool sm_can_grow();
bool sm_is_setup();

void* sm_realloc(void* old, std::size_t size, const char* tag);
void* sm_alloc(std::size_t size, const char* tag);
void* sm_calloc(std::size_t count, std::size_t size, const char* tag);
void* sm_free(void* pointer, const char* tag);

char* sm_strdup(char** slot, const char* text, const char* tag);
char* sm_strdup_std(char** slot, const std::string& text, const char* tag);
char* sm_strjoin(const char* const* texts, int count, const char* tag);
void* sm_realloc_list(void* list, int* capacity, int* count, std::size_t item_size, int step,
                      const char* tag);

struct sm_strbuf {
  char* start = nullptr;
  char* end = nullptr;
  std::size_t room = 0;
};
int sm_strbuf_append(sm_strbuf* buffer, const char* text, const char* tag);
int sm_strbuf_printf(sm_strbuf* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void sm_strbuf_free(sm_strbuf* buffer, const char* tag);

void sm_dump(FILE* stream);
void sm_dump_summary(FILE* stream, const char* title);
void sm_stats(uint32_t* free_bytes, uint32_t* allocated_bytes, uint32_t* free_blocks,
              uint32_t* allocated_blocks, uint32_t* largest_free, uint32_t* largest_allocated);

// A text kept in the small memory area (stable-file record type 130).
struct sm_string {
  char* m_buffer = nullptr;
  uint32_t m_length = 0;
};

// Texts on the ordinary heap.
char* str_dup_replace(char** slot, const char* text, const char* tag);
char* str_dup_replace(char** slot, const std::string& text, const char* tag);
void str_dup_free(char* pointer);

// Sorted name lists.
struct strlist_entry {
  char* string;
  int32_t value;
};
struct strlist {
  char** index;
  int count;
  int capacity;
  strlist_entry* entries;
};
strlist* strlist_new(int capacity);
int strlist_add(strlist* list, const char* string, int32_t value);
int strlist_finish(strlist* list, int first);
void strlist_free(strlist* list);
