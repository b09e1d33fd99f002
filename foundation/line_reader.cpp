/*
 * Reads lines from a file into buffers of the caller, ending them in a single '\n' whatever the
 * file uses, and offers the C-string helpers that then cut, trim and search such lines. Several
 * helpers write into the line they are given, so a caller that needs the raw line must copy it
 * first. Nothing is remembered here between calls: the tokenizer's position and a text's line end
 * live in variables of the caller. Null arguments mostly give a neutral result such as null, -1,
 * false or an empty text.
 */
#include "foundation/line_reader.h"

#include <cctype>
#include <cinttypes>
#include <cstring>
#include <sstream>

#include "foundation/text_utils.h"

namespace {

// Control characters and ASCII white space; bytes from 0x80 up are text.
bool is_control_or_space(char c) {
  // The ctype functions take only the values of an unsigned char or EOF, so a plain negative char
  // must not reach them.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::iscntrl(u) || std::isspace(u));
}

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// A line too long for the buffer is read to its end and the surplus dropped: with size 4, "abcdef"
// is stored as "abc" without a '\n'. Null means the end of the file came before any character; an
// empty line gives "\n".
char* text_read_line(char* buffer, int size, FILE* file) {
  if (!buffer || !file || size < 1) return nullptr;
  buffer[size - 1] = '\0';
  int stored = 0;
  int line_end = 0;  // the first CR or LF of this line, 0 before it
  bool read_any = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    read_any = true;
    if (c == '\n' || c == '\r') {
      if (!line_end) {
        line_end = c;
        if (stored < size - 1) buffer[stored++] = '\n';
        continue;
      }
      // CR LF and LF CR end one line; a repeated CR or LF is the next, empty line.
      if (c == line_end) std::ungetc(c, file);
      break;
    }
    // The line end is known to be complete only after one character more has been read, and that
    // one goes back to the stream for the next call.
    if (line_end) {
      std::ungetc(c, file);
      break;
    }
    if (stored < size - 1) buffer[stored++] = static_cast<char>(c);
  }
  if (!read_any) return nullptr;
  buffer[stored] = '\0';
  return buffer;
}

char* text_read_line_as(char* buffer, int size, FILE* file, text_line_end* end) {
  if (!end) return text_read_line(buffer, size, file);
  if (!buffer || !file || size < 1) return nullptr;
  const bool learn = end->first == 0;
  buffer[size - 1] = '\0';
  int stored = 0;
  bool read_any = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    read_any = true;
    if (c != '\n' && c != '\r') {
      if (stored < size - 1) buffer[stored++] = static_cast<char>(c);
      continue;
    }
    if (stored < size - 1) buffer[stored++] = '\n';
    if (learn) {
      // As text_read_line: a different second line-end character belongs
      // to this line.
      end->first = c;
      end->second = 0;
      const int next = std::getc(file);
      if ((next == '\n' || next == '\r') && next != c) end->second = next;
      else if (next != EOF) std::ungetc(next, file);
    } else if (end->second && c == end->first) {
      // Only a text known to have two-character line ends gets here, so with single ones the byte
      // after the line is not even looked at.
      const int next = std::getc(file);
      if (next != end->second && next != EOF) std::ungetc(next, file);
    }
    break;
  }
  if (!read_any) return nullptr;
  buffer[stored] = '\0';
  return buffer;
}

// Returns the index of the prefix that line starts with, or -1, and cuts line at its first '\n'.
// The hint is tried first and can win over an earlier entry: for {"A", "AB"} and "ABC", hint 1
// gives 1 and hint 0 gives 0. rest is emptied before line is read, so the two must not share
// memory.
int str_match_prefix_list(char* line, const char* const* prefixes, int count, int hint, char* rest) {
  if (rest) rest[0] = '\0';
  if (!line || !prefixes) return -1;
  for (char* p = line; (p = std::strchr(p, '\n'));) *p++ = '\0';
  int match = -1;
  if (hint > 0 && hint < count && prefixes[hint] && starts_with(line, prefixes[hint])) {
    match = hint;
  } else {
    for (int i = 0; i < count; ++i) {
      if (prefixes[i] && starts_with(line, prefixes[i])) {
        match = i;
        break;
      }
    }
  }
  if (match >= 0 && rest) std::strcpy(rest, line + std::strlen(prefixes[match]));
  return match;
}

int str_find(const char* text, const char* part) {
  if (!text || !part) return -1;
  const char* at = std::strstr(text, part);
  return at ? static_cast<int>(at - text) : -1;
}

// The result points into text, or to a constant empty string when part is missing; a match at the
// very end looks the same as none.
const char* str_after(const char* text, const char* part) {
  if (!text || !part) return "";
  const char* at = std::strstr(text, part);
  return at ? at + std::strlen(part) : "";
}

// The first call passes text, later ones null to go on from *position. A run of delimiters counts
// as one and is overwritten with zeros: "a,,b" gives "a", "b", then null.
char* str_tokenize(char* text, const char* delimiters, char** position) {
  if (!delimiters || !position) return nullptr;
  char* p = text ? text : *position;
  if (!p) return nullptr;
  p += std::strspn(p, delimiters);
  if (!*p) {
    *position = p;
    return nullptr;
  }
  char* token = p;
  p += std::strcspn(p, delimiters);
  while (*p && std::strchr(delimiters, *p)) *p++ = '\0';
  *position = p;
  return token;
}

// Skips blanks and control characters after the prefix. Without a match rest is left as it was.
bool str_after_prefix(const char* line, const char* prefix, char* rest) {
  if (!line || !prefix || !starts_with(line, prefix)) return false;
  const char* p = line + std::strlen(prefix);
  while (*p && static_cast<unsigned char>(*p) <= 32) ++p;
  if (rest) std::strcpy(rest, p);
  return true;
}

char* str_trim_controls(char* text, int limit) {
  if (!text || limit <= 0) return text;
  // Looks at no more than limit bytes, so text need not be terminated within them. A zero is
  // written only over a trimmed character, never at text[limit].
  const std::size_t length = strnlen(text, static_cast<std::size_t>(limit));
  std::size_t keep = length;
  while (keep > 0 && is_control_or_space(text[keep - 1])) --keep;
  if (keep < length) text[keep] = '\0';
  return text;
}

char* str_trim_controls_copy(char* buffer, const char* source, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  str_ncopy(buffer, source, size);
  return str_trim_controls(buffer, static_cast<int>(size - 1 < INT32_MAX ? size - 1 : INT32_MAX));
}

char* str_squeeze_blanks(char* buffer, const char* source, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  std::size_t used = 0;
  bool gap = false;
  for (const char* p = source ? source : ""; *p; ++p) {
    if (is_control_or_space(*p)) {
      gap = used > 0;
      continue;
    }
    // A blank is written only with room for the character after it, so the
    // copy never ends in one.
    if (gap) {
      // With size 3, "a b" becomes "a": blank, 'b' and the final zero would not all fit behind the
      // 'a'.
      if (used + 2 >= size) break;
      buffer[used++] = ' ';
      gap = false;
    }
    if (used + 1 >= size) break;
    buffer[used++] = *p;
  }
  buffer[used] = '\0';
  return buffer;
}

// Only a missing comma gives false. A half without a number counts as 0, so "12,x" yields 12 and
// 0.
bool parse_int_pair(const std::string& text, int* first, int* second) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  int a = 0, b = 0;
  std::istringstream(text.substr(0, comma)) >> a;
  std::istringstream(text.substr(comma + 1)) >> b;
  if (first) *first = a;
  if (second) *second = b;
  return true;
}

std::string str_from_int64(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  return text;
}

// Lower-bound search in an array sorted by compare, which gets the key as its first argument. In
// {10, 20, 20, 30} the key 20 gives 1, the first of the equals, and 25 gives 3 with found false,
// the place to insert it.
int bsearch_index(const void* key, const void* array, int count, std::size_t element_size,
                  bool* found, int (*compare)(const void*, const void*)) {
  const char* base = static_cast<const char*>(array);
  int low = 0;
  int high = count > 0 && base && compare ? count : 0;
  // The first element not ordered before the key: the match, or where the key belongs.
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (compare(key, base + static_cast<std::size_t>(middle) * element_size) > 0) low = middle + 1;
    else high = middle;
  }
  const bool hit = low < count && base && compare &&
                   compare(key, base + static_cast<std::size_t>(low) * element_size) == 0;
  if (found) *found = hit;
  return low;
}
