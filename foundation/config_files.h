// Key-value configuration files: lines "key = value" read into, and written
// from, one plain record of the caller through a table of rows naming each
// key, the byte offset of its value in the record and its type. An optional
// details list keeps the comment lines and indentation so that a file can be
// written back as it was read. Plain functions; they never throw.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/small_memory.h"

enum : int32_t {
  PRM_KV_INT8 = 1,
  PRM_KV_INT16 = 2,
  PRM_KV_INT32 = 3,
  PRM_KV_INT64 = 4,
  PRM_KV_FLOAT = 5,
  PRM_KV_DOUBLE = 6,
  PRM_KV_TEXT = 7,        // text field of the row's size inside the record
  PRM_KV_SM_STRING = 8,   // char* from the table's alloc
  PRM_KV_NEW_STRING = 9,  // char* from new[]
  PRM_KV_BOOL = 10,       // bool byte
};

enum : int {
  PRM_REPORT_SILENT = 0,
  PRM_REPORT_UNKNOWN = 1,
  PRM_REPORT_AND_FAIL = 2,
};

constexpr int PRM_KV_LINE_MAX = 255;
constexpr int PRM_KV_KEY_MAX = 127;

struct prm_kventry {
  const char* key;
  int32_t offset;
  int32_t type;
  int32_t size;
};

struct prm_kvtable {
  const prm_kventry* rows = nullptr;  // never reordered
  int32_t count = 0;
  sm_strbuf* messages = nullptr;  // unknown-key reports; null sends them to the debug log
  void* (*alloc)(std::size_t size, const char* tag) = nullptr;
  void* (*free)(void* block, const char* tag) = nullptr;
};

struct prm_detail {
  const prm_kventry* row;  // null for the comments after the last key line
  char* value;
  char* leading;  // the blanks and tabs before the key
  char* comment;  // the lines before this one that were not key lines, each ending in "\n"
};

struct prm_detail_list {
  prm_detail* entries = nullptr;
  int count = 0;
  int capacity = 0;
};

int prm_read_keyvalue(void* record, prm_detail_list* details, prm_kvtable* table, FILE* file, int report);
// 0, or -1 when a write failed or a row could not be written so that it reads
// back (a key the reader would not find, a text value with a line break);
// such rows are reported to the table's message sink or the debug log.
int prm_write_keyvalue(FILE* file, prm_kvtable* table, const void* record, const prm_detail_list* details);
int prm_read_line(char* buffer, int size, FILE* file);
void prm_store_value(const char* value, void* record, const prm_kventry* row, prm_kvtable* table);
void add_prmdetail(prm_detail_list* list, const char* value, const prm_kventry* row, const char* comment,
                   const char* leading);
// Releases the texts and entries of a details list and empties it.
void prm_detail_list_free(prm_detail_list* list);
