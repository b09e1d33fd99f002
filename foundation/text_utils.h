// Small functions on zero-terminated single-byte strings used all over the
// program. Bounded buffers are (pointer, size including the terminator).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Copying and comparing.
char* str_ncopy(char* buffer, const char* source, std::size_t size, bool ellipsis = false);
char* str_append_bounded(char* destination, std::size_t* room, const char* source);
void str_lower_copy(char* buffer, std::size_t size, const char* source);
// The text in lower case (single-byte letters only).
std::string str_lower(std::string text);
void str_paren_content(char* buffer, const char* source, std::size_t size);
int str_ncmp_null(const char* a, const char* b, std::size_t n);
int str_icmp(const char* a, const char* b);
int str_nicmp(const char* a, const char* b, std::size_t n);
int str_icmp_crt(const char* a, const char* b);
int str_nicmp_crt(const char* a, const char* b, std::size_t n);
int str_compare(const char* a, const char* b);
std::size_t str_common_prefix_length(const std::string& a, const std::string& b);
bool wildcard_match(const char* pattern, const char* text);

// Classifying.
bool char_is_white(char c);  // white space of the default locale, never a byte >= 0x80
bool str_is_alpha(const char* s);
bool str_is_digits(const char* s);
bool str_is_number(const char* s);
bool str_blank(const char* s);

// Trimming, words and lines.
char* str_trim_right(char* s);
char* str_trim_left(char* s);
char* str_trim(char* s);
int str_next_word(const char* text, char* word, std::size_t size, int* length);
const char* str_find_eol(const char* s);
const char* str_skip_eol(const char* p);
char* str_next_line(char* text);
std::size_t text_expanded_length(const char* text);
void text_expand_tabs(char* buffer, std::size_t size, const char* text);
void text_size_lines(const char* text, int* lines, int* longest);
// The output needs room for the text, up to two blanks after each word and
// one separator per line; starts (when given) for maximum line offsets.
int text_word_wrap(char* output, int* starts, int maximum, const char* text, int width, int margin);

// Numbers and sizes.
// Plain decimal without exponent: extreme values need up to 360 bytes of output.
int fmt_digits(char* output, double x, int n);
const char* fmt_byte_size(uint32_t n);
uint32_t parse_byte_size(const char* text, char default_suffix);
const char* default_user_name(char* buffer = nullptr);
