/*
 * Opens an old-format stable file and reads its segments. sf_open_read checks the first line,
 * takes the byte order from the keyword header, loads the segment table and then reads the
 * dictionary from segment 1; each step needs the one before. sf_read_segment later finds a segment
 * by id and passes a reader over it, with that dictionary, to sf_read_segsub. Both go through
 * openSegment and share the file's one stream, so two reads of the same file must not overlap.
 */
#include "foundation/stable_file_old.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/exceptions.h"
#include "foundation/keyword_params.h"
#include "foundation/line_reader.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"

namespace {

using namespace byte_order;

constexpr uint32_t kMaxSegments = 10000;
constexpr std::size_t kSegmentEntrySize = 12;  // offset, size, id, flags
constexpr uint32_t kSegmentLinkSize = 8;
constexpr int kDictionarySegment = 1;
// A keyword header is a handful of lines; more than this is not one.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// A plain end of file leaves errno alone, so the file reads set it to 0 first; the fallback is
// then chosen when no system error lies behind the failure.
int errnoCode(int fallback) { return errno ? sfb_errno_code(errno) : fallback; }

const sf_segment* findSegment(const SF_OldFile* f, int id) {
  // If the table lists an id twice, the first entry is taken.
  for (const sf_segment& s : f->segments)
    if (s.id == id) return &s;
  return nullptr;
}

long sizeOf(FILE* f) {
  struct stat st;
  // A failed fstat gives 0, which makes openSegment refuse each segment as lying past the end.
  return ::fstat(fileno(f), &st) == 0 ? long(st.st_size) : 0;
}

// The records of a segment follow its 8-byte link.
int openSegment(SF_OldFile* f, int id, sf_reader* reader) {
  const sf_segment* s = findSegment(f, id);
  if (!s) return SFB_ERR_SEGMENT_NOT_FOUND;
  // The sum is taken in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a size of 0x20 would wrap
  // to 0x10 and pass. The first test keeps the size less the link from wrapping below zero.
  if (s->size < kSegmentLinkSize || uint64_t(s->offset) + s->size > uint64_t(sizeOf(f->file.get())))
    return SFB_ERR_END_OF_FILE;
  uint8_t link[kSegmentLinkSize];
  errno = 0;
  if (std::fseek(f->file.get(), long(s->offset), SEEK_SET) != 0 ||
      std::fread(link, 1, sizeof link, f->file.get()) != sizeof link)
    return errnoCode(SFB_ERR_END_OF_FILE);
  *reader = sf_reader_open_stream(f->file.get(), long(s->offset) + kSegmentLinkSize,
                                  s->size - kSegmentLinkSize, f->motorola);
  return SFB_ERR_NONE;
}

bool startsWithEnd(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  return std::strncmp(line, "#End.", 5) == 0;
}

// The keyword lines up to "#End.", each ended as the first line of the file
// is: the segment count follows the last line end at once, and its first
// byte may well be a CR or LF.
int readHeaderLines(FILE* file, std::string* header) {
  char line[PRM_LINE_MAX + 1];
  text_line_end end;
  if (!text_read_line_as(line, sizeof line, file, &end) || std::strncmp(line, "#SF-", 4) != 0)
    return SFB_ERR_UNRECOGNIZED_FORMAT;
  while (text_read_line_as(line, sizeof line, file, &end)) {
    *header += line;
    if (header->empty() || header->back() != '\n') *header += '\n';
    if (header->size() > kMaxHeaderBytes) return SFB_ERR_UNRECOGNIZED_FORMAT;
    if (startsWithEnd(line)) break;
  }
  return SFB_ERR_NONE;
}

}  // namespace

SF_OldFilePtr sf_open_read(const char* path, int* code) {
  int dummy;
  if (!code) code = &dummy;
  *code = SFB_ERR_NONE;
  if (!path) {
    *code = SFB_ERR_FILE_NOT_FOUND;
    return nullptr;
  }
  SF_OldFilePtr f(new (std::nothrow) SF_OldFile);
  if (!f) {
    *code = SFB_ERR_NO_MEMORY;
    return nullptr;
  }
  // Returning through here drops f, which closes the stream and frees whatever was loaded.
  auto fail = [&](int c) -> SF_OldFilePtr {
    *code = c;
    return nullptr;
  };
  errno = 0;
  f->file.reset(std::fopen(path, "rb"));
  if (!f->file) return fail(errnoCode(SFB_ERR_FILE_NOT_FOUND));
  std::string header;
  if (int c = readHeaderLines(f->file.get(), &header)) return fail(c);
  prm_keyword keys[2];
  keys[0].keyword = "Version";
  keys[0].variable = f->version;
  keys[0].type = PRM_BUFFER;
  keys[0].size = sizeof f->version;
  keys[1].keyword = "Format";
  keys[1].variable = f->format;
  keys[1].type = PRM_BUFFER;
  keys[1].size = sizeof f->format;
  prm_table table;
  table.entries = keys;
  table.count = 2;
  // With no header lines the format stays empty, matches neither name below, and the file is
  // refused.
  if (!header.empty()) {
    SFB_Stream text(::fmemopen(header.data(), header.size(), "r"));
    if (!text) return fail(errnoCode(SFB_ERR_NO_MEMORY));
    prm_read(&table, text.get());
    prm_free_strings(&table);
  }
  if (std::strcmp(f->format, "Intel") == 0) f->motorola = false;
  else if (std::strcmp(f->format, "Motorola") == 0) f->motorola = true;
  else return fail(SFB_ERR_UNKNOWN_RECORD_TYPE);

  uint8_t count[4];
  errno = 0;
  if (std::fread(count, 1, 4, f->file.get()) != 4) return fail(errnoCode(SFB_ERR_END_OF_FILE));
  uint32_t n = get32(count, f->motorola);
  // The bound comes before the reserve, so a damaged count cannot ask for more than 10000 entries.
  if (n < 1 || n > kMaxSegments) return fail(SFB_ERR_UNRECOGNIZED_FORMAT);
  f->segments.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t e[kSegmentEntrySize];
    errno = 0;
    if (std::fread(e, 1, sizeof e, f->file.get()) != sizeof e)
      return fail(errnoCode(SFB_ERR_END_OF_FILE));
    f->segments.push_back(sf_segment{get32(e, f->motorola), get32(e + 4, f->motorola),
                                     get16(e + 8, f->motorola), get16(e + 10, f->motorola)});
  }
  f->nsegments = n;
  sf_reader reader;
  int c = openSegment(f.get(), kDictionarySegment, &reader);
  if (c) return fail(c);
  f->dictionary = sf_dictionary_read(reader.get(), &c);
  int err = sf_reader_error(reader.get());
  if (c == SFB_ERR_END_OF_FILE && err) c = sfb_errno_code(err);
  if (c) return fail(c);
  return f;
}

int sf_read_segment(SF_OldFile* f, Dictionary* dictionary, sf_result* result, int segment_id,
                    sf_alloc_callback allocate, void* user_data, sf_stats_callback statistics) {
  if (!f || !result) return SFB_ERR_NOT_OPEN;
  sf_reader reader;
  int c = openSegment(f, segment_id, &reader);
  if (c) return c;
  try {
    Dictionary* file = sf_dictionary_acquire(f->dictionary.get());
    c = sf_read_segsub(reader.get(), file, dictionary, allocate, user_data, statistics, result);
  } catch (const CTLSFileException& e) {
    c = e.code;
  } catch (const CTLMemoryException&) {
    c = SFB_ERR_ALLOCATION_REFUSED;
  }
  sf_dictionary_release(f->dictionary.get());
  int err = sf_reader_error(reader.get());
  // Short data caused by a stream error is reported as that error, not as the end of the file.
  if (c == SFB_ERR_END_OF_FILE && err) c = sfb_errno_code(err);
  return c;
}

// The members' own destructors close the stream and free the dictionary; null may be passed.
void sf_close_read(SF_OldFile* f) { delete f; }
