// Keyword parameter files: lines of a keyword and its value, read into and
// written from the variables that a table of keywords names. Plain functions
// on plain records; they report through results and a message buffer and
// never throw.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct prm_table;
struct prm_keyword;

using prm_hook = int (*)(prm_table* table, prm_keyword* entry, const char* content, const char* value);
using prm_alloc_function = void* (*)(std::size_t size, const char* tag);
using prm_free_function = void* (*)(void* block, const char* tag);

enum : int16_t {
  PRM_SHORT = 1,   // int16_t by atoi
  PRM_LONG = 2,    // int32_t by atol
  PRM_FLOAT = 3,   // float by atof
  PRM_DOUBLE = 4,  // double by atof
  PRM_BUFFER = 5,  // text copied into a fixed buffer of the entry's size
  PRM_STRING = 6,  // text in a newly allocated string (the variable is a char*)
};

enum : uint8_t {
  PRM_KEEP_RAW = 1,   // keep a copy of the line in the entry
  PRM_CALL_HOOK = 2,  // call the table's hook after storing the value
};

enum : uint8_t {
  PRM_TABLE_SORTED = 1,
  PRM_TABLE_OWNS_MESSAGES = 2,
  PRM_TABLE_LENGTHS_SET = 4,
};

constexpr int PRM_LINE_MAX = 255;
constexpr int PRM_MESSAGE_SIZE = 4096;

struct prm_keyword {
  const char* keyword = nullptr;
  void* variable = nullptr;
  int16_t type = 0;
  uint8_t flags = 0;
  int32_t size = 0;            // capacity of a PRM_BUFFER variable, terminator included
  int16_t keyword_length = 0;  // filled in by prm_read
  int16_t line = 0;            // line of the last read on which the keyword stood; 0 none
  char* raw = nullptr;         // the line from the keyword on (PRM_KEEP_RAW)
};

struct prm_table {
  prm_keyword* entries = nullptr;  // reordered by prm_read
  int32_t count = 0;
  prm_hook hook = nullptr;
  prm_alloc_function alloc = nullptr;
  prm_free_function free = nullptr;
  char* messages = nullptr;
  char* write_position = nullptr;
  int32_t room = 0;
  int32_t buffer_size = 0;
  void* user = nullptr;
  uint8_t flags = 0;
};

// 0 when every line was known and no hook reported anything; bit 1 for an
// unknown keyword; other bits from the hooks.
int prm_read(prm_table* table, FILE* file);
int prm_scan(prm_table* table, prm_keyword* entry, const char* content);
// 0, or -1 when the file reported a write error or an entry could not be
// written so that it reads back (a text value with a line break, a keyword
// the reader would skip); those are reported to the debug log.
int prm_write(FILE* file, prm_table* table);
int prm_free_strings(prm_table* table);

const char* parse_int(int* out, const char* text);
const char* slf_next_token(char* destination, std::size_t size, const char* text);
