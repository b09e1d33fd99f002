#include "foundation/config_files.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/line_reader.h"
#include "foundation/text_utils.h"

namespace {

void* free_nothing(void*, const char*) { return nullptr; }

void set_defaults(prm_kvtable* table) {
  if (!table->alloc) {
    table->alloc = sm_alloc;
    table->free = sm_free;
  }
  if (!table->free) table->free = free_nothing;
}

char* detail_copy(const char* text) {
  if (!text) return nullptr;
  char* copy = nullptr;
  return sm_strdup(&copy, text, "add_prmdetail");
}

template <typename T>
void store(void* field, T value) {
  std::memcpy(field, &value, sizeof value);
}

template <typename T>
T load(const void* field) {
  T value;
  std::memcpy(&value, field, sizeof value);
  return value;
}

int compare_key(const void* key, const void* element) {
  return std::strcmp(static_cast<const char*>(key), (*static_cast<const prm_kventry* const*>(element))->key);
}

// What the reader takes for a key: the text before the first '=', without
// the white space around it, not a comment and not too long.
bool readable_key(const char* key) {
  std::size_t n = std::strlen(key);
  if (n == 0 || n > static_cast<std::size_t>(PRM_KV_KEY_MAX) || key[0] == '#') return false;
  if (std::isspace(static_cast<unsigned char>(key[0])) || std::isspace(static_cast<unsigned char>(key[n - 1])))
    return false;
  return std::strpbrk(key, "=\r\n") == nullptr;
}

// A line break in a value would end the line early and make the rest of the
// value a line of its own, perhaps another key. The format has no escape that
// files written before could not already hold as plain text, so such a value
// is refused: it is written up to its first line break and the write fails.
std::size_t writable_length(const char* text, std::size_t length) {
  std::size_t n = 0;
  while (n < length && text[n] != '\r' && text[n] != '\n') ++n;
  return n;
}

void report_refusal(prm_kvtable* table, const char* format, const char* key) {
  if (table->messages)
    sm_strbuf_printf(table->messages, format, key);
  else
    dbg_printf(format, key);
}

enum class row_result { written, refused, failed };

// One "key = value" line.
row_result write_row(FILE* file, prm_kvtable* table, const prm_kventry* row, const void* record) {
  const char* field = static_cast<const char*>(record) + row->offset;
  const char* key = row->key ? row->key : "";
  if (!readable_key(key)) {
    report_refusal(table, "The key \"%s\" cannot be read back from a key-value file; not written.\n", key);
    return row_result::refused;
  }
  bool refused = false;
  int n = 0;
  switch (row->type) {
    case PRM_KV_INT8: n = std::fprintf(file, "%s%s%d%s", key, " = ", load<int8_t>(field), "\n"); break;
    case PRM_KV_INT16: n = std::fprintf(file, "%s%s%d%s", key, " = ", load<int16_t>(field), "\n"); break;
    case PRM_KV_INT32: n = std::fprintf(file, "%s%s%d%s", key, " = ", load<int32_t>(field), "\n"); break;
    case PRM_KV_INT64:
      n = std::fprintf(file, "%s%s%s%s", key, " = ", str_from_int64(load<int64_t>(field)).c_str(), "\n");
      break;
    // Nine and seventeen significant digits bring back the same float and double.
    case PRM_KV_FLOAT:
      n = std::fprintf(file, "%s%s%.9g%s", key, " = ", static_cast<double>(load<float>(field)), "\n");
      break;
    case PRM_KV_DOUBLE: n = std::fprintf(file, "%s%s%.17g%s", key, " = ", load<double>(field), "\n"); break;
    case PRM_KV_TEXT:
    case PRM_KV_SM_STRING:
    case PRM_KV_NEW_STRING: {
      const char* text = nullptr;
      std::size_t length = 0;
      if (row->type == PRM_KV_TEXT) {
        // The field may have been filled to the brim by its owner.
        text = field;
        length = row->size > 0 ? strnlen(field, static_cast<std::size_t>(row->size)) : 0;
      } else {
        text = load<const char*>(field);
        length = text ? std::strlen(text) : 0;
      }
      if (!text) {
        n = std::fprintf(file, "%s%s%s", key, " = ", "\n");
        break;
      }
      std::size_t writable = writable_length(text, length);
      if (writable < length) {
        report_refusal(table, "The value of %s holds a line break and cannot be written.\n", key);
        refused = true;
      }
      n = std::fprintf(file, "%s%s%.*s%s", key, " = ", static_cast<int>(writable), text, "\n");
      break;
    }
    case PRM_KV_BOOL: n = std::fprintf(file, "%s%s%d%s", key, " = ", load<uint8_t>(field) ? 1 : 0, "\n"); break;
    default: break;
  }
  if (n < 0) return row_result::failed;
  return refused ? row_result::refused : row_result::written;
}

}  // namespace

int prm_read_line(char* buffer, int size, FILE* file) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  if (!file) return 0;
  int n = 0;
  bool read_any = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    read_any = true;
    if (c == '\r' || c == '\n') {
      // ungetc keeps the character with this file, so a read of another file
      // never starts with it.
      int next = std::getc(file);
      if (next != EOF && !((next == '\r' || next == '\n') && next != c)) std::ungetc(next, file);
      break;
    }
    // Bytes above 127 are text in the program's 8-bit encoding (a path like
    // /home/jos\xe9/gels) and are kept; only a NUL byte, which no text can hold,
    // is dropped.
    if (c == 0) {
      dbg_printf("bad input char 0x%x\n", static_cast<unsigned>(c));
      continue;
    }
    if (n < size - 1) {
      buffer[n++] = static_cast<char>(c);
    } else {
      break;  // the character past the bound is lost; the rest is the next line
    }
  }
  buffer[n] = '\0';
  // A last line without a line end is still a line.
  return read_any ? 1 : 0;
}

void prm_store_value(const char* value, void* record, const prm_kventry* row, prm_kvtable* table) {
  if (!record || !row) return;
  if (!value) value = "";
  char* field = static_cast<char*>(record) + row->offset;
  switch (row->type) {
    case PRM_KV_INT8: store(field, static_cast<int8_t>(std::atoi(value))); break;
    case PRM_KV_INT16: store(field, static_cast<int16_t>(std::atoi(value))); break;
    case PRM_KV_INT32: store(field, static_cast<int32_t>(std::atoi(value))); break;
    case PRM_KV_INT64: store(field, static_cast<int64_t>(std::strtoll(value, nullptr, 10))); break;
    case PRM_KV_FLOAT: store(field, static_cast<float>(std::atof(value))); break;
    case PRM_KV_DOUBLE: store(field, std::atof(value)); break;
    case PRM_KV_TEXT:
      if (row->size > 0) str_ncopy(field, value, static_cast<std::size_t>(row->size));
      break;
    case PRM_KV_SM_STRING: {
      void* (*alloc)(std::size_t, const char*) = table && table->alloc ? table->alloc : sm_alloc;
      void* (*release)(void*, const char*) = table && table->free ? table->free : sm_free;
      std::size_t length = std::strlen(value);
      char* copy = static_cast<char*>(alloc(length + 1, "HA"));
      std::memcpy(copy, value, length + 1);
      char* old = load<char*>(field);
      if (old) release(old, "HA");
      store(field, copy);
      break;
    }
    case PRM_KV_NEW_STRING: {
      std::size_t length = std::strlen(value);
      char* copy = new char[length + 1];
      std::memcpy(copy, value, length + 1);
      delete[] load<char*>(field);
      store(field, copy);
      break;
    }
    case PRM_KV_BOOL: store(field, static_cast<uint8_t>(std::atoi(value) != 0 ? 1 : 0)); break;
    default: break;
  }
}

void add_prmdetail(prm_detail_list* list, const char* value, const prm_kventry* row, const char* comment,
                   const char* leading) {
  if (!list) return;
  if (list->count >= list->capacity) {
    int capacity = static_cast<int>(std::lround(list->count * 1.3)) + 20;
    list->entries = static_cast<prm_detail*>(
        sm_realloc(list->entries, sizeof(prm_detail) * static_cast<std::size_t>(capacity), "add_prmdetail"));
    list->capacity = capacity;
  }
  assert(list->count < list->capacity);
  prm_detail& detail = list->entries[list->count++];
  detail.row = row;
  detail.value = detail_copy(value);
  detail.leading = detail_copy(leading);
  detail.comment = detail_copy(comment);
}

void prm_detail_list_free(prm_detail_list* list) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i) {
    sm_free(list->entries[i].value, "add_prmdetail");
    sm_free(list->entries[i].leading, "add_prmdetail");
    sm_free(list->entries[i].comment, "add_prmdetail");
  }
  sm_free(list->entries, "add_prmdetail");
  list->entries = nullptr;
  list->count = 0;
  list->capacity = 0;
}

int prm_read_keyvalue(void* record, prm_detail_list* details, prm_kvtable* table, FILE* file, int report) {
  if (!table || !file) return -1;
  set_defaults(table);
  prm_detail_list_free(details);

  std::vector<const prm_kventry*> sorted;
  for (int i = 0; i < table->count; ++i)
    if (table->rows[i].key) sorted.push_back(&table->rows[i]);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const prm_kventry* a, const prm_kventry* b) { return std::strcmp(a->key, b->key) < 0; });

  int result = 0;
  int line_number = 0;
  std::string comment;  // lines since the last key line, each with its "\n"
  char line[PRM_KV_LINE_MAX + 1];
  while (prm_read_line(line, sizeof line, file)) {
    ++line_number;
    if (!line[0]) continue;
    if (std::strncmp(line, "#End.", 5) == 0) break;
    str_trim_right(line);
    const char* content = line + std::strspn(line, " \t");
    std::string leading(line, static_cast<std::size_t>(content - line));
    const char* equals = std::strchr(content, '=');
    if (content[0] == '#' || !equals) {
      if (details) comment.append(line).append("\n");
      continue;
    }
    std::size_t key_length = static_cast<std::size_t>(equals - content);
    while (key_length > 0 && std::isspace(static_cast<unsigned char>(content[key_length - 1]))) --key_length;
    std::string key(content, key_length);
    const char* value = equals + 1 + std::strspn(equals + 1, " \t");
    bool found = false;
    int at = 0;
    if (key_length <= static_cast<std::size_t>(PRM_KV_KEY_MAX))
      at = bsearch_index(key.c_str(), sorted.data(), static_cast<int>(sorted.size()), sizeof(const prm_kventry*),
                         &found, compare_key);
    if (found) {
      prm_store_value(value, record, sorted[static_cast<std::size_t>(at)], table);
      if (details) add_prmdetail(details, value, sorted[static_cast<std::size_t>(at)], comment.c_str(), leading.c_str());
      comment.clear();
      continue;
    }
    if (report != PRM_REPORT_SILENT) {
      if (table->messages)
        sm_strbuf_printf(table->messages, "Unknown keyword on line %1d.\n   %s\n", line_number, line);
      else
        dbg_printf("Unknown keyword on line %1d.\n   %s\n", line_number, line);
      if (report == PRM_REPORT_AND_FAIL) result = 1;
    }
    // A key this program does not know (from a newer version, or another
    // tool) is kept as it stood, so that writing the file back loses nothing.
    if (details) comment.append(line).append("\n");
  }
  if (details && !comment.empty()) add_prmdetail(details, nullptr, nullptr, comment.c_str(), nullptr);
  return result;
}

int prm_write_keyvalue(FILE* file, prm_kvtable* table, const void* record, const prm_detail_list* details) {
  if (!file || !table) return -1;
  // A refused row is reported and the rest still written, so that the file
  // stays well-formed, but the write as a whole fails.
  bool refused = false;
  auto row = [&](const prm_kventry* entry) {
    row_result r = write_row(file, table, entry, record);
    refused = refused || r == row_result::refused;
    return r != row_result::failed;
  };
  if (!details) {
    for (int i = 0; i < table->count; ++i)
      if (!row(&table->rows[i])) return -1;
  } else {
    for (int i = 0; i < details->count; ++i) {
      const prm_detail& detail = details->entries[i];
      if (detail.comment && std::fputs(detail.comment, file) < 0) return -1;
      if (!detail.row) continue;
      if (detail.leading && std::fputs(detail.leading, file) < 0) return -1;
      if (!row(detail.row)) return -1;
    }
  }
  if (std::fputs("#End.\n", file) < 0) return -1;
  if (std::fflush(file) != 0 || std::ferror(file)) return -1;
  return refused ? -1 : 0;
}
