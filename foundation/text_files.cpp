/*
 * Reads a text file into the program's 8-bit text and reports why when it cannot. text_file_read
 * gathers the bytes up to the caller's limit and passes them to text_from_file_bytes, which picks
 * the encoding from the content. text_file_problem words the outcome and needs the same limit to
 * name it correctly.
 */
#include "foundation/text_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/file_handles.h"
#include "foundation/file_utils.h"
#include "platform/text_encoding.h"

namespace {

constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkBytes = 3;
constexpr std::size_t kReadPiece = 65536;
constexpr int kMegabyteShift = 20;

// The line of a byte offset: CR LF, CR and LF each end one line.
int line_of(const std::string& text, std::size_t at) {
  int line = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
    else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) ++line;
  }
  return line;
}

}  // namespace

TextFileRead text_from_file_bytes(std::string bytes) {
  TextFileRead read;
  read.status = TextFileRead::kRead;
  // Plain ASCII, the most common by far, is the same text either way.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    read.text = std::move(bytes);
    return read;
  }
  const bool marked = bytes.compare(0, kByteOrderMarkBytes, kByteOrderMark) == 0;
  const std::string utf8 = marked ? bytes.substr(kByteOrderMarkBytes) : std::string();
  const std::string& checked = marked ? utf8 : bytes;
  std::size_t at = 0;
  switch (utf8_to_cp1252_exact(checked, &read.text, &at, &read.character)) {
    case Utf8Conversion::kConverted: break;
    // Taken to be in the program's own encoding already, so the bytes are kept as they came, a
    // leading mark included.
    case Utf8Conversion::kNotUtf8: read.text = std::move(bytes); break;
    case Utf8Conversion::kUnmappable:
      read.status = TextFileRead::kUnmappable;
      // The offset counts from behind the mark, so it must be applied to the checked text, not to
      // the raw bytes.
      read.line = line_of(checked, at);
      break;
  }
  return read;
}

TextFileRead text_file_read(const std::string& path, std::size_t most_bytes) {
  TextFileRead read;
  unique_file file = file_open_stream(path.c_str(), "rb");
  struct stat status {};
  if (!file || ::fstat(fileno(file.get()), &status) != 0) {
    // EIO stands in when errno is 0, so a failure never carries the error number 0.
    read.error = errno ? errno : EIO;
    return read;
  }
  if (S_ISDIR(status.st_mode)) {
    read.error = EISDIR;
    return read;
  }
  std::string bytes;
  // Only a regular file within the limit is trusted for its size, so an oversized one reserves
  // nothing.
  if (S_ISREG(status.st_mode) && std::size_t(status.st_size) <= most_bytes) bytes.reserve(std::size_t(status.st_size));
  char piece[kReadPiece];
  std::size_t n = 0;
  // The size is checked as the bytes come, not only from the status: a
  // file that grows while it is read, or a pipe, is held to it too.
  while ((n = std::fread(piece, 1, sizeof piece, file.get())) > 0) {
    // A file of exactly the limit still passes.
    if (bytes.size() + n > most_bytes) {
      read.status = TextFileRead::kTooLarge;
      return read;
    }
    bytes.append(piece, n);
  }
  if (std::ferror(file.get())) {
    read.error = errno ? errno : EIO;
    return read;
  }
  return text_from_file_bytes(std::move(bytes));
}

std::string text_file_problem(const TextFileRead& read, std::size_t most_bytes) {
  char text[160];
  switch (read.status) {
    case TextFileRead::kRead: return {};
    case TextFileRead::kUnreadable: return std::strerror(read.error ? read.error : EIO);
    case TextFileRead::kTooLarge:
      // A limit of 5242880 is told as 5 MB; one below 1 MB shifts to zero and is told in bytes.
      if (most_bytes >> kMegabyteShift)
        std::snprintf(text, sizeof text, "The file is larger than %zu MB.", most_bytes >> kMegabyteShift);
      else
        std::snprintf(text, sizeof text, "The file is larger than %zu bytes.", most_bytes);
      return text;
    case TextFileRead::kUnmappable:
      std::snprintf(text, sizeof text, "Line %d holds the character U+%04X, which the program cannot keep.", read.line,
                    unsigned(read.character));
      return text;
  }
  return {};
}
