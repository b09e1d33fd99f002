/*
 * Copies, compares, splits and measures zero-terminated strings in buffers the callers own, and
 * turns numbers and byte counts into text and back. Copies into a sized buffer cut what does not
 * fit and still end in a terminator. The small helpers at the top hold shared rules: how case is
 * folded, what counts as one line end, and where a null string sorts. text_expanded_length and
 * text_expand_tabs walk a text alike, so the first gives the buffer size for the second.
 * str_next_line and fmt_byte_size keep static state, so two uses at once disturb each other.
 */
#include "foundation/text_utils.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The cast matters where char is signed: tolower is undefined for negative values other than EOF.
int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool is_eol(char c) { return c == '\n' || c == '\r'; }

// Length of the line end at p (LF, CR, CR LF or LF CR), 0 when p is not at one.
int eol_length(const char* p) {
  if (!is_eol(p[0])) return 0;
  // Two equal characters are two line ends, so "\n\n" gives 1 here and keeps its empty line.
  // Reading p[1] is within the text, as p[0] is not the terminator.
  return is_eol(p[1]) && p[1] != p[0] ? 2 : 1;
}

// Orders null strings before all others; true when that settles the comparison.
bool null_order(const char* a, const char* b, int* result) {
  // With both strings present, result stays unset and the caller must compare them itself.
  if (a && b) return false;
  *result = a ? 1 : (b ? -1 : 0);
  return true;
}

}  // namespace

bool char_is_white(char c) {
  // Bytes from 0x80 up are never white space, whatever a locale says of them.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x80 && std::isspace(u);
}

// Cuts to size - 1 characters. With ellipsis, size 8 turns "abcdefghij" into "abcd..." and "abc
// defghij" into "abc...", since the blank before the dots goes.
char* str_ncopy(char* buffer, const char* source, std::size_t size, bool ellipsis) {
  if (!buffer || size == 0) return buffer;
  if (!source) {
    buffer[0] = '\0';
    return buffer;
  }
  const std::size_t length = std::strlen(source);
  if (length < size) {
    std::memcpy(buffer, source, length + 1);
    return buffer;
  }
  // Dots need four bytes with their terminator, so a buffer of five or fewer gets a plain cut.
  if (!ellipsis || size <= 5) {
    std::memcpy(buffer, source, size - 1);
    buffer[size - 1] = '\0';
    return buffer;
  }
  // Keep cut - 4 characters and end in "..."; blanks before the dots are dropped.
  std::size_t cut = size;
  while (cut > 5 && char_is_white(source[cut - 5])) --cut;
  std::memcpy(buffer, source, cut - 4);
  std::memcpy(buffer + cut - 4, "...", 4);
  return buffer;
}

// Returns the new end of the text and lowers room to match, so calls can be chained with the
// returned pointer and the same room. Room counts the terminator and stays at 1 or more once it
// starts so; a null source only writes the terminator.
char* str_append_bounded(char* destination, std::size_t* room, const char* source) {
  if (!destination || !room) return destination;
  // No room at all leaves not even space for the terminator.
  if (*room == 0) return destination;
  if (source) {
    while (*room > 1 && *source) {
      *destination++ = *source++;
      --*room;
    }
  }
  *destination = '\0';
  return destination;
}

std::string str_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(lower(c));
  return text;
}

void str_lower_copy(char* buffer, std::size_t size, const char* source) {
  if (!buffer || size == 0) return;
  std::size_t i = 0;
  if (source) {
    for (; i + 1 < size && source[i]; ++i) buffer[i] = static_cast<char>(lower(source[i]));
  }
  buffer[i] = '\0';
}

// Takes the text between the first '(' and the first ')' after it, so "a(b(c)d)" gives "b(c".
// Without '(' the whole source is copied; with '(' but no ')' the result is empty.
void str_paren_content(char* buffer, const char* source, std::size_t size) {
  if (!buffer || size == 0) return;
  if (!source) {
    buffer[0] = '\0';
    return;
  }
  const char* open = std::strchr(source, '(');
  if (!open) {
    str_ncopy(buffer, source, size);
    return;
  }
  const char* close = std::strchr(open + 1, ')');
  if (!close) {
    buffer[0] = '\0';
    return;
  }
  std::size_t n = static_cast<std::size_t>(close - open - 1);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, open + 1, n);
  buffer[n] = '\0';
}

int str_ncmp_null(const char* a, const char* b, std::size_t n) {
  int r;
  if (null_order(a, b, &r)) return r;
  return std::strncmp(a, b, n);
}

// Compares at most n characters and returns the difference of the first unequal pair in lower
// case.
int str_nicmp(const char* a, const char* b, std::size_t n) {
  int r;
  if (null_order(a, b, &r)) return r;
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = lower(a[i]);
    const int cb = lower(b[i]);
    if (ca != cb) return ca - cb;
    // Both strings end here. Stopping keeps the loop inside them when n is larger, which str_icmp
    // relies on by passing the largest size_t.
    if (ca == 0) break;
  }
  return 0;
}

int str_icmp(const char* a, const char* b) { return str_nicmp(a, b, static_cast<std::size_t>(-1)); }

int str_icmp_crt(const char* a, const char* b) {
  int r;
  if (null_order(a, b, &r)) return r;
  return strcasecmp(a, b);
}

int str_nicmp_crt(const char* a, const char* b, std::size_t n) {
  int r;
  if (null_order(a, b, &r)) return r;
  return strncasecmp(a, b, n);
}

// Unlike the comparisons above, null, empty and all-blank texts are equal to one another here. The
// result is exactly -1, 0 or 1.
int str_compare(const char* a, const char* b) {
  if (str_blank(a) && str_blank(b)) return 0;
  if (!a) return -1;
  if (!b) return 1;
  const int r = std::strcmp(a, b);  // compares as unsigned char
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::size_t str_common_prefix_length(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Matches the whole text without regard to case; '*' stands for any run of characters, even none,
// and every other character for itself. An empty pattern matches only an empty text.
bool wildcard_match(const char* pattern, const char* text) {
  if (!pattern || !text) return false;
  while (*pattern && *text) {
    if (*pattern == '*') {
      while (pattern[1] == '*') ++pattern;
      if (!pattern[1]) return true;
      const int next = lower(pattern[1]);
      // Each place where the character after the star occurs is tried as the end of the star's
      // run. For "a*c" on "abcbc" the first 'c' leaves "bc" over and fails, and the second one
      // matches.
      for (const char* t = text; *t; ++t) {
        if (lower(*t) == next && wildcard_match(pattern + 1, t)) return true;
      }
      return false;
    }
    if (lower(*pattern) != lower(*text)) return false;
    ++pattern;
    ++text;
  }
  // The text is used up: only stars may be left of the pattern. (Accepting
  // any pattern that merely stands at a star would let "a*b" match "a".)
  while (*pattern == '*') ++pattern;
  return !*pattern && !*text;
}

// Null and empty texts pass, here and in the next two tests, so callers that need content must
// check for it.
bool str_is_alpha(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (!std::isalpha(static_cast<unsigned char>(*s))) return false;
  return true;
}

bool str_is_digits(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Digits with at most one point anywhere. A sign, blank or exponent fails, while "." alone passes.
bool str_is_number(const char* s) {
  if (!s) return true;
  int points = 0;
  for (; *s; ++s) {
    if (*s == '.') {
      if (++points > 1) return false;
    } else if (!std::isdigit(static_cast<unsigned char>(*s))) {
      return false;
    }
  }
  return true;
}

bool str_blank(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (!char_is_white(*s)) return false;
  return true;
}

char* str_trim_right(char* s) {
  if (!s) return s;
  std::size_t n = std::strlen(s);
  while (n > 0 && char_is_white(s[n - 1])) --n;
  s[n] = '\0';
  return s;
}

char* str_trim_left(char* s) {
  if (!s) return s;
  std::size_t skip = 0;
  while (char_is_white(s[skip])) ++skip;
  // The ranges overlap, hence memmove; the extra byte moves the terminator along.
  if (skip) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
  return s;
}

// The right end goes first, so the left trim has less to move.
char* str_trim(char* s) { return str_trim_left(str_trim_right(s)); }

// Returns the characters consumed, leading white space included, so a caller steps on by adding it
// to text. "  ab cd" gives "ab", length 2 and result 4. The length is that of the whole word even
// when the buffer cut it; 0 means no word is left.
int str_next_word(const char* text, char* word, std::size_t size, int* length) {
  if (word && size) word[0] = '\0';
  if (length) *length = 0;
  if (!text) return 0;
  const char* p = text;
  while (char_is_white(*p)) ++p;
  const char* start = p;
  while (*p && !char_is_white(*p)) ++p;
  const std::size_t n = static_cast<std::size_t>(p - start);
  if (word && size) {
    const std::size_t copied = n < size - 1 ? n : size - 1;
    std::memcpy(word, start, copied);
    word[copied] = '\0';
  }
  if (length) *length = static_cast<int>(n);
  return static_cast<int>(p - text);
}

const char* str_find_eol(const char* s) {
  if (!s) return nullptr;
  return std::strpbrk(s, "\r\n");
}

const char* str_skip_eol(const char* p) {
  if (!p) return nullptr;
  return p + eol_length(p);
}

// Pass the text first, then null for each further line. The text is cut in place at '\n' and must
// outlive the scan; a '\r' stays in the line. Text that ends in '\n' yields one last empty line
// before null.
char* str_next_line(char* text) {
  static char* next = nullptr;
  char* line = text ? text : next;
  if (!line) return nullptr;
  if (char* lf = std::strchr(line, '\n')) {
    *lf = '\0';
    next = lf + 1;
  } else {
    next = nullptr;
  }
  return line;
}

std::size_t text_expanded_length(const char* text) {
  std::size_t column = 0;
  std::size_t total = 0;
  if (text) {
    for (const char* p = text; *p;) {
      if (int eol = eol_length(p)) {
        ++total;
        column = 0;
        p += eol;
        continue;
      }
      // A tab reaches the next multiple of 8: at column 3 it is 5 wide, at column 8 a full 8.
      const std::size_t width = *p == '\t' ? 8 - column % 8 : 1;
      total += width;
      column += width;
      ++p;
    }
  }
  // One more for the terminator.
  return total + 1;
}

// Writes each line end as a single '\n' and tabs as blanks up to the next stop, cutting at size -
// 1 characters.
void text_expand_tabs(char* buffer, std::size_t size, const char* text) {
  if (!buffer || size == 0) return;
  std::size_t used = 0;
  std::size_t column = 0;
  const char* p = text ? text : "";
  while (*p && used + 1 < size) {
    if (int eol = eol_length(p)) {
      buffer[used++] = '\n';
      column = 0;
      p += eol;
      continue;
    }
    if (*p == '\t') {
      std::size_t blanks = 8 - column % 8;
      while (blanks-- && used + 1 < size) {
        buffer[used++] = ' ';
        ++column;
      }
    } else {
      const unsigned char c = static_cast<unsigned char>(*p);
      // Other control characters become one blank each, which keeps the count equal to
      // text_expanded_length.
      buffer[used++] = c < 0x20 || c == 0x7F ? ' ' : *p;
      ++column;
    }
    ++p;
  }
  buffer[used] = '\0';
}

// A blank or null text has 0 lines and width 0. A tab counts as one character; "ab\nabcd\n" gives
// 2 lines, the longest 4.
void text_size_lines(const char* text, int* lines, int* longest) {
  int count = 0;
  int widest = 0;
  if (!str_blank(text)) {
    int current = 0;
    count = 1;
    for (const char* p = text; *p;) {
      if (int eol = eol_length(p)) {
        p += eol;
        if (current > widest) widest = current;
        current = 0;
        if (*p) ++count;  // a final line end adds no line
        continue;
      }
      ++current;
      ++p;
    }
    if (current > widest) widest = current;
    if (widest < 1) widest = 1;
  }
  if (lines) *lines = count;
  if (longest) *longest = widest;
}

// Refills the text word by word, dropping its own line ends and runs of blanks. With starts, each
// line is a separate zero-terminated string at its offset in output; without, lines are joined by
// '\n'. Returns the number of lines, 0 for no words, or -1 when starts has too few places.
int text_word_wrap(char* output, int* starts, int maximum, const char* text, int width, int margin) {
  if (!output) return 0;
  char* out = output;
  *out = '\0';
  if (!text) return 0;
  if (starts) {
    if (maximum < 1) return -1;
    starts[0] = 0;
  }
  char word[256];
  int line = 0;
  int length = 0;
  bool any = false;
  const char* p = text;
  for (;;) {
    int word_length;
    const int consumed = str_next_word(p, word, sizeof word, &word_length);
    if (word_length == 0) break;
    p += consumed;
    any = true;
    // A line closes once it is within margin of the width or the next word would reach the width.
    // With width 10 and margin 2, "one two " has length 8, so "three" starts a new line.
    if (length >= width - margin || length + word_length >= width) {
      if (starts) {
        *out++ = '\0';
        if (++line >= maximum) return -1;
        starts[line] = static_cast<int>(out - output);
      } else {
        *out++ = '\n';
        ++line;
      }
      length = 0;
    }
    const std::size_t copied = std::strlen(word);
    std::memcpy(out, word, copied);
    out += copied;
    length += word_length;
    if (length < width - margin) {
      *out++ = ' ';
      ++length;
      // A word ending in a full stop is followed by two blanks.
      if (word[copied - 1] == '.') {
        *out++ = ' ';
        ++length;
      }
    }
  }
  *out = '\0';
  return any ? line + 1 : 0;
}

int fmt_digits(char* output, double x, int n) {
  if (!output) return 0;
  // The limit keeps the digits within the local arrays below.
  if (n > 30) n = 30;
  if (n < 1) n = 1;
  if (!std::isfinite(x)) {
    std::strcpy(output, std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf"));
    return 0;
  }
  // "%e" gives the n rounded significant digits and the decimal exponent.
  char e[64];
  std::snprintf(e, sizeof e, "%.*e", n - 1, x);
  char* p = e;
  char* o = output;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[32];
  int count = 0;
  for (; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) digits[count++] = *p;
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  // The exponent places the point among the digits. With n = 2, 1234.5 gives digits 12 and point
  // 4, written "1200"; 0.00123 gives point -2, written "0.0012".
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -point; ++i) *o++ = '0';
    for (int i = 0; i < count; ++i) *o++ = digits[i];
  } else if (point >= count) {
    for (int i = 0; i < count; ++i) *o++ = digits[i];
    for (int i = count; i < point; ++i) *o++ = '0';
  } else {
    for (int i = 0; i < count; ++i) {
      if (i == point) *o++ = '.';
      *o++ = digits[i];
    }
  }
  *o = '\0';
  return 0;
}

// The result lies in a static buffer that the next call overwrites. The limits are inclusive: 1024
// gives "1024 bytes", 1025 gives "1.00 Kb".
const char* fmt_byte_size(uint32_t n) {
  static char text[32];
  if (n <= 1024) std::snprintf(text, sizeof text, "%u byte%s", n, n == 1 ? "" : "s");
  else if (n <= 1048576) std::snprintf(text, sizeof text, "%.2f Kb", n / 1024.0);
  else std::snprintf(text, sizeof text, "%.2f Mb", n / 1048576.0);
  return text;
}

// A k or m anywhere in the text sets the unit, k winning over m; default_suffix counts only when
// neither occurs. "1.5k" gives 1536, and text without a leading number gives 0.
uint32_t parse_byte_size(const char* text, char default_suffix) {
  if (!text) return 0;
  double multiplier;
  if (std::strpbrk(text, "kK")) multiplier = 1024;
  else if (std::strpbrk(text, "mM")) multiplier = 1048576;
  else {
    const int s = std::toupper(static_cast<unsigned char>(default_suffix));
    multiplier = s == 'K' ? 1024 : (s == 'M' ? 1048576 : 1);
  }
  const double value = std::floor(std::atof(text) * multiplier + 0.5);
  // Sizes that cannot be stored (negative, too large) read as the all-bits value.
  if (!(value >= 0) || value > 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// A given buffer needs at least 7 bytes. The result points to the constant, not to the buffer.
const char* default_user_name(char* buffer) {
  static const char* const name = "pcuser";
  if (buffer) std::strcpy(buffer, name);
  return name;
}
