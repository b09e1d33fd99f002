// Reading text files line by line into caller buffers (any line-end
// convention) and cutting lines apart.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

char* text_read_line(char* buffer, int size, FILE* file);

// The one or two characters that end the lines of a text: LF, CR, CR LF or
// LF CR (first and second; second 0 for one character).
struct text_line_end {
  int first = 0;
  int second = 0;
};
// text_read_line for a text that binary data follows. With an empty `end`
// the line is read as text_read_line reads it and `end` receives the line
// end that was taken. With a line end given, a line ends at its first CR or
// LF and nothing beyond that line end is read, so the byte after the text
// stays for the caller even when it looks like the rest of a line end.
char* text_read_line_as(char* buffer, int size, FILE* file, text_line_end* end);
// rest (here and in str_after_prefix) must have room for the whole line.
int str_match_prefix_list(char* line, const char* const* prefixes, int count, int hint, char* rest);
int str_find(const char* text, const char* part);
const char* str_after(const char* text, const char* part);
char* str_tokenize(char* text, const char* delimiters, char** position);
bool str_after_prefix(const char* line, const char* prefix, char* rest);
char* str_trim_controls(char* text, int limit);
char* str_trim_controls_copy(char* buffer, const char* source, std::size_t size);
char* str_squeeze_blanks(char* buffer, const char* source, std::size_t size);
bool parse_int_pair(const std::string& text, int* first, int* second);
std::string str_from_int64(int64_t value);
int bsearch_index(const void* key, const void* array, int count, std::size_t element_size,
                  bool* found, int (*compare)(const void*, const void*));
