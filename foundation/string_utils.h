// File-error texts, Base64, hex text and small edits of string objects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Throws CTLException with the text of a file-system error code; returns for 0.
void errno_throw(int code);
void base64_encode(std::string* out, const unsigned char* bytes, std::size_t length);
// Whether the text is standard base64 as a whole: only the alphabet's
// characters, in groups of four, with "=" padding only at the end (the
// decoder takes any other character as 0 and would yield wrong bytes).
bool base64_valid(const std::string& text);
// *out is allocated with new[] and owned by the caller.
void base64_decode(const std::string& text, unsigned char** out, std::size_t* length);
std::string hex_text(const unsigned char* bytes, std::size_t length);
std::string str_quoted(const std::string& text);
std::string str_first_field(const std::string& text);
std::string str_trim_std(const std::string& text);
int compare_u16(const void* a, const void* b);
