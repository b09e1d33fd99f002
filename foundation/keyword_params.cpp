/*
 * Reads lines made of a keyword and a value into the variables a prm_table points at, and writes
 * those variables back in the same form. prm_read prepares the table (allocators, keyword lengths,
 * sorting, message buffer), then matches each line to an entry and passes it to prm_scan, which
 * converts and stores the value; unmatched lines are noted in the message buffer. prm_write ends
 * its output with the "#End." line at which prm_read stops. prm_free_strings gives back what
 * reading attached to the table itself. The two token parsers at the end work on plain text and
 * share nothing with the tables.
 */
#include "foundation/keyword_params.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/line_reader.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"

namespace {

// Its 0 adds no bit to the result that prm_read collects.
int hook_nothing(prm_table*, prm_keyword*, const char*, const char*) { return 0; }
// Stands in when a table brings its own alloc without a free; its blocks are then left to whoever
// owns that allocator.
void* free_nothing(void*, const char*) { return nullptr; }

// The range '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage return.
// Unlike std::isspace it ignores the locale and accepts negative char values.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// alloc and free are replaced as a pair: without an alloc, a free set by the caller is overwritten
// too, because blocks from sm_alloc have to go back to sm_free.
void set_defaults(prm_table* table) {
  if (!table->alloc) {
    table->alloc = sm_alloc;
    table->free = sm_free;
  }
  if (!table->free) table->free = free_nothing;
  if (!table->hook) table->hook = hook_nothing;
}

char* copy_text(prm_table* table, const char* text, std::size_t length) {
  char* copy = static_cast<char*>(table->alloc(length + 1, "prm_scan"));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Without a buffer or room the text is dropped silently; reading goes on and the result bits still
// tell of the problem.
void append_message(prm_table* table, const char* text) {
  if (!table->messages || !table->write_position || table->room <= 0) return;
  std::size_t room = static_cast<std::size_t>(table->room);
  table->write_position = str_append_bounded(table->write_position, &room, text);
  table->room = static_cast<int32_t>(room);
}

const char* prm_skip_blank(const char* text) {
  while (*text && is_ascii_space(*text)) ++text;
  return text;
}

// The key is the whole line and the element an entry, so equality means a keyword standing alone
// on its line. The order must stay the strcmp order that prm_read sorts by.
int compare_content(const void* key, const void* element) {
  return std::strcmp(static_cast<const char*>(key), static_cast<const prm_keyword*>(element)->keyword);
}

// The entry for a line: the longest keyword that begins it. A keyword may
// begin another ("image break 1" and "image break 10"), and the longer one is
// the one meant. The entries are in byte order, so every keyword that begins
// the line sorts before it, and the nearest of them is the longest.
prm_keyword* find_entry(prm_table* table, const char* content) {
  bool found = false;
  int at = bsearch_index(content, table->entries, table->count, sizeof(prm_keyword), &found, compare_content);
  if (found) return &table->entries[at];
  // For "image break 10\t5" both "image break 1" and "image break 10" lie before the insertion
  // point; walking backwards meets "image break 10" first.
  for (int i = at - 1; i >= 0; --i) {
    prm_keyword& entry = table->entries[i];
    if (std::strncmp(entry.keyword, content, static_cast<std::size_t>(entry.keyword_length)) == 0)
      return &entry;
    // Entries that begin a line share its first byte and stand together, so a different first byte
    // ends the search.
    if (entry.keyword[0] != content[0]) break;
  }
  return nullptr;
}

}  // namespace

int prm_read(prm_table* table, FILE* file) {
  if (!table || !file) return 0;
  set_defaults(table);
  for (int i = 0; i < table->count; ++i) {
    prm_keyword& entry = table->entries[i];
    // With PRM_TABLE_LENGTHS_SET the caller's own lengths are kept, and find_entry and prm_scan
    // rely on them.
    if (!(table->flags & PRM_TABLE_LENGTHS_SET))
      entry.keyword_length = static_cast<int16_t>(entry.keyword ? std::strlen(entry.keyword) : 0);
    if (!entry.keyword) entry.keyword = "";
    // Cleared for each read, so that 0 afterwards means the keyword did not occur in this file.
    entry.line = 0;
    if (entry.raw) {
      table->free(entry.raw, "prm_scan");
      entry.raw = nullptr;
    }
  }
  if (!(table->flags & PRM_TABLE_SORTED)) {
    // Full byte order; a keyword that begins another sorts before it.
    std::stable_sort(table->entries, table->entries + table->count,
                     [](const prm_keyword& a, const prm_keyword& b) { return std::strcmp(a.keyword, b.keyword) < 0; });
    // Later reads skip the sort. Whoever adds or renames entries must clear this flag, or the
    // binary search works on unsorted entries.
    table->flags |= PRM_TABLE_SORTED;
  }
  if (!table->messages) {
    table->messages = static_cast<char*>(table->alloc(PRM_MESSAGE_SIZE, "prm_read"));
    table->buffer_size = PRM_MESSAGE_SIZE;
    // Marks the buffer as the table's own, so that prm_free_strings frees it and leaves a caller's
    // buffer alone.
    table->flags |= PRM_TABLE_OWNS_MESSAGES;
  }
  table->write_position = table->messages;
  table->room = table->buffer_size;
  table->messages[0] = '\0';

  int result = 0;
  int line_number = 0;
  char line[PRM_LINE_MAX + 1];
  while (text_read_line(line, sizeof line, file)) {
    // Counted before blank lines and comments are skipped, so reported numbers include them.
    ++line_number;
    const char* content = prm_skip_blank(line);
    if (!*content) continue;
    if (content[0] == '#') {
      // Five characters are compared, so text after "#End." on the same line does not matter;
      // nothing below that line is read.
      if (std::strncmp(content, "#End.", 5) == 0) break;
      continue;
    }
    if (prm_keyword* entry = find_entry(table, content)) {
      entry->line = static_cast<int16_t>(std::min(line_number, static_cast<int>(INT16_MAX)));
      // Bits from all lines are combined. When a keyword occurs twice, the later line overwrites
      // the value of the earlier one.
      result |= prm_scan(table, entry, content);
    } else {
      char heading[64];
      std::snprintf(heading, sizeof heading, "Unknown keyword on line %1d.\n", line_number);
      append_message(table, heading);
      append_message(table, content);
      append_message(table, "\n");
      result |= 1;
    }
  }
  return result;
}

// Stores one line's value in its entry's variable. For keyword "size" and the line "size\t12" four
// characters are skipped, the value is "\t12", and atoi passes over the tab to give 12.
int prm_scan(prm_table* table, prm_keyword* entry, const char* content) {
  if (!table || !entry || !content) return 0;
  set_defaults(table);
  // Cuts the carriage return of files with CR LF line ends. A line feed can still be there, which
  // the text types strip below.
  std::size_t length = std::strcspn(content, "\r");
  // Limited to the line's length, since a caller may pass content shorter than the keyword.
  std::size_t skip = std::min(length, static_cast<std::size_t>(std::max<int16_t>(entry->keyword_length, 0)));
  std::string value(content + skip, length - skip);
  if (entry->flags & PRM_KEEP_RAW) {
    if (entry->raw) table->free(entry->raw, "prm_scan");
    entry->raw = copy_text(table, content, length);
  }
  switch (entry->type) {
    case PRM_SHORT:
      *static_cast<int16_t*>(entry->variable) = static_cast<int16_t>(std::atoi(value.c_str()));
      break;
    case PRM_LONG:
      *static_cast<int32_t*>(entry->variable) = static_cast<int32_t>(std::atol(value.c_str()));
      break;
    case PRM_FLOAT:
      *static_cast<float*>(entry->variable) = static_cast<float>(std::atof(value.c_str()));
      break;
    case PRM_DOUBLE:
      *static_cast<double*>(entry->variable) = std::atof(value.c_str());
      break;
    case PRM_BUFFER: {
      if (entry->size <= 0) break;
      char* buffer = static_cast<char*>(entry->variable);
      str_ncopy(buffer, prm_skip_blank(value.c_str()), static_cast<std::size_t>(entry->size));
      std::size_t n = std::strlen(buffer);
      if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = '\0';
      break;
    }
    // The variable must be null or hold a block from this table's allocator before the first scan,
    // because the old string is freed here.
    case PRM_STRING: {
      const char* text = prm_skip_blank(value.c_str());
      std::size_t n = std::strlen(text);
      if (n > 0 && text[n - 1] == '\n') --n;
      char* copy = copy_text(table, text, n);
      char** slot = static_cast<char**>(entry->variable);
      if (*slot) table->free(*slot, "prm_scan");
      *slot = copy;
      break;
    }
    default:
      append_message(table, "Internal error:  unknown parameter type.\n");
      break;
  }
  // Runs after the value is stored, so the hook sees the new variable; its result becomes bits in
  // prm_read's result.
  if (entry->flags & PRM_CALL_HOOK) return table->hook(table, entry, content, value.c_str());
  return 0;
}

namespace {

// A line break in a text value would end its line early and make the rest a
// line of its own, perhaps another keyword. Files written before hold values
// as plain text, so there is no escape they could not already contain: such a
// value is refused, written up to its first line break, and the write fails.
// A keyword the reader would skip (a comment, leading white space) or cut is
// refused the same way.
bool writable_keyword(const char* keyword) {
  return keyword[0] && keyword[0] != '#' && !is_ascii_space(keyword[0]) && !std::strpbrk(keyword, "\r\n");
}

bool write_text_entry(FILE* file, const char* keyword, const char* text) {
  // Without a line break n is the full length and text[n] the terminator. "a\nb" is written as "a"
  // and reported as refused.
  std::size_t n = std::strcspn(text, "\r\n");
  std::fprintf(file, "%s\t%.*s\n", keyword, static_cast<int>(n), text);
  if (!text[n]) return true;
  dbg_printf("The value of %s holds a line break and cannot be written.\n", keyword);
  return false;
}

}  // namespace

// A refused entry does not stop the write: the remaining entries and the end line still go out,
// and the result is -1.
int prm_write(FILE* file, prm_table* table) {
  if (!file || !table) return -1;
  bool refused = false;
  for (int i = 0; i < table->count; ++i) {
    const prm_keyword& entry = table->entries[i];
    const char* keyword = entry.keyword ? entry.keyword : "";
    if (!writable_keyword(keyword)) {
      dbg_printf("The keyword \"%s\" cannot be read back from a parameter file; not written.\n", keyword);
      refused = true;
      continue;
    }
    switch (entry.type) {
      case PRM_SHORT:
        std::fprintf(file, "%s\t%1d\n", keyword, *static_cast<const int16_t*>(entry.variable));
        break;
      case PRM_LONG:
        std::fprintf(file, "%s\t%1d\n", keyword, *static_cast<const int32_t*>(entry.variable));
        break;
      // The field widths stay; nine and seventeen significant digits bring
      // back the same float and double.
      case PRM_FLOAT:
        std::fprintf(file, "%s\t%8.9g\n", keyword, static_cast<double>(*static_cast<const float*>(entry.variable)));
        break;
      case PRM_DOUBLE:
        std::fprintf(file, "%s\t%16.17g\n", keyword, *static_cast<const double*>(entry.variable));
        break;
      case PRM_BUFFER: {
        // The buffer may have been filled to the brim by its owner.
        const char* buffer = static_cast<const char*>(entry.variable);
        std::string text(buffer, entry.size > 0 ? strnlen(buffer, static_cast<std::size_t>(entry.size)) : std::strlen(buffer));
        if (!write_text_entry(file, keyword, text.c_str())) refused = true;
        break;
      }
      case PRM_STRING: {
        // A null string is written as an empty value and comes back as an allocated empty string.
        const char* text = *static_cast<char* const*>(entry.variable);
        if (!write_text_entry(file, keyword, text ? text : "")) refused = true;
        break;
      }
      default:
        break;
    }
  }
  std::fputs("#End.\n", file);
  // A full disk must not look like a saved file.
  if (std::fflush(file) != 0 || std::ferror(file)) return -1;
  return refused ? -1 : 0;
}

// PRM_STRING variables are left alone; their strings belong to the owner of the variables. The
// message fields are reset so that the next prm_read allocates a new buffer.
int prm_free_strings(prm_table* table) {
  if (!table) return 0;
  set_defaults(table);
  for (int i = 0; i < table->count; ++i) {
    if (table->entries[i].raw) {
      table->free(table->entries[i].raw, "prm_scan");
      table->entries[i].raw = nullptr;
    }
  }
  if (table->flags & PRM_TABLE_OWNS_MESSAGES) {
    table->free(table->messages, "prm_read");
    table->flags &= static_cast<uint8_t>(~PRM_TABLE_OWNS_MESSAGES);
    table->messages = nullptr;
    table->write_position = nullptr;
    table->room = 0;
    table->buffer_size = 0;
  }
  return 0;
}

// Returns the position after the last digit, so calls can be chained. Text without digits gives 0.
const char* parse_int(int* out, const char* text) {
  if (!text) {
    if (out) *out = 0;
    return text;
  }
  while (is_ascii_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  while (*text >= '0' && *text <= '9') {
    // Saturate rather than overflow on absurd digit runs from a damaged file.
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
    ++text;
  }
  // The negative limit is one larger: "-2147483648" gives INT_MIN, while "2147483648" gives
  // 2147483647.
  if (value > INT_MAX) value = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
  if (out) *out = static_cast<int>(negative ? -value : value);
  return text;
}

// Copies the next word, or the text between double quotes, and returns where it stopped. A full
// destination splits the token: with size 4, "abcdef gh" gives "abc" and the rest "def gh".
const char* slf_next_token(char* destination, std::size_t size, const char* text) {
  if (!text) {
    if (destination && size > 0) destination[0] = '\0';
    return text;
  }
  while (is_ascii_space(*text)) ++text;
  // Room is 0 without a destination, and the test of n against room before each store then keeps
  // the null pointer from being written.
  std::size_t room = destination && size > 0 ? size - 1 : 0;
  std::size_t n = 0;
  if (*text == '"') {
    ++text;
    while (*text && *text != '"') {
      if (n == room) break;
      destination[n++] = *text++;
    }
    if (*text == '"') ++text;
  } else {
    while (*text && !is_ascii_space(*text)) {
      if (n == room) break;
      destination[n++] = *text++;
    }
  }
  if (destination && size > 0) destination[n] = '\0';
  return text;
}
