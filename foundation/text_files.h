// Text files read whole into the program's Windows-1252 texts. A file that
// is well-formed UTF-8 (a byte-order mark dropped) is converted; any other
// is taken as Windows-1252 bytes, as older files and older programs wrote
// them. A UTF-8 character that Windows-1252 lacks cannot be kept: the file
// is refused at its line rather than read with a replacement, since the
// text would come back changed at the next save or export.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The largest file read: far beyond any list or table a laboratory keeps as
// text, and small enough to hold in memory whole.
constexpr std::size_t kTextFileMostBytes = std::size_t(64) << 20;

struct TextFileRead {
  enum Status { kRead, kUnreadable, kTooLarge, kUnmappable };
  Status status = kUnreadable;
  std::string text;
  int error = 0;           // kUnreadable: the errno
  int line = 0;            // kUnmappable: the line (from 1) of the first such character
  uint32_t character = 0;  // and its code point
};

TextFileRead text_file_read(const std::string& path, std::size_t most_bytes = kTextFileMostBytes);
// The bytes of a file as a program text, by the rule above (for callers
// that read the bytes themselves).
TextFileRead text_from_file_bytes(std::string bytes);

// What went wrong, in a sentence for an alert: the system's reason, the
// size, or the line and the character.
std::string text_file_problem(const TextFileRead& read, std::size_t most_bytes = kTextFileMostBytes);
