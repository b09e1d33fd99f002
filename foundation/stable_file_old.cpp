#include "foundation/stable_file_old.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/keyword_params.h"
#include "foundation/line_reader.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"

namespace {

constexpr uint32_t kMaxSegments = 10000;

uint32_t get32(const uint8_t* p, bool swap) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
  return swap ? __builtin_bswap32(v) : v;
}
uint16_t get16(const uint8_t* p, bool swap) {
  uint16_t v = uint16_t(p[0] | (p[1] << 8));
  return swap ? uint16_t((v >> 8) | (v << 8)) : v;
}

int errnoCode(int fallback) { return errno ? sfb_errno_code(errno) : fallback; }

const sf_segment* findSegment(const SF_OldFile* f, int id) {
  for (uint32_t i = 0; i < f->nsegments; ++i)
    if (f->segments[i].id == id) return &f->segments[i];
  return nullptr;
}

// The records of a segment follow its 8-byte link.
int openSegment(SF_OldFile* f, int id, long file_size, sf_reader_context** ctx) {
  const sf_segment* s = findSegment(f, id);
  if (!s) return 2;
  if (s->size < 8 || uint64_t(s->offset) + s->size > uint64_t(file_size)) return 1;
  uint8_t link[8];
  errno = 0;
  if (std::fseek(f->file, long(s->offset), SEEK_SET) != 0 || std::fread(link, 1, 8, f->file) != 8)
    return errnoCode(1);
  *ctx = sf_reader_open_stream(f->file, long(s->offset) + 8, s->size - 8, f->motorola);
  return 0;
}

long sizeOf(FILE* f) {
  struct stat st;
  return ::fstat(fileno(f), &st) == 0 ? long(st.st_size) : 0;
}

}  // namespace

SF_OldFile* sf_open_read(const char* path, int* code) {
  int dummy;
  if (!code) code = &dummy;
  *code = 0;
  if (!path) {
    *code = 13;
    return nullptr;
  }
  auto f = std::make_unique<SF_OldFile>();
  auto fail = [&](int c) -> SF_OldFile* {
    *code = c;
    sf_close_read(f.release());
    return nullptr;
  };
  errno = 0;
  f->file = std::fopen(path, "rb");
  if (!f->file) return fail(errnoCode(13));
  char line[PRM_LINE_MAX + 1];
  if (!text_read_line(line, sizeof line, f->file) || std::strncmp(line, "#SF-", 4) != 0)
    return fail(6);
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
  prm_read(&table, f->file);
  prm_free_strings(&table);
  if (std::strcmp(f->format, "Intel") == 0) f->motorola = false;
  else if (std::strcmp(f->format, "Motorola") == 0) f->motorola = true;
  else return fail(8);

  uint8_t count[4];
  errno = 0;
  if (std::fread(count, 1, 4, f->file) != 4) return fail(errnoCode(1));
  uint32_t n = get32(count, f->motorola);
  if (n < 1 || n > kMaxSegments) return fail(6);
  f->segments = static_cast<sf_segment*>(sm_calloc(n, sizeof(sf_segment), "sf_open_read"));
  f->nsegments = n;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t e[12];
    errno = 0;
    if (std::fread(e, 1, 12, f->file) != 12) return fail(errnoCode(1));
    f->segments[i] = sf_segment{get32(e, f->motorola), get32(e + 4, f->motorola),
                                get16(e + 8, f->motorola), get16(e + 10, f->motorola)};
  }
  sf_reader_context* ctx = nullptr;
  int c = openSegment(f.get(), 1, sizeOf(f->file), &ctx);
  if (c) return fail(c);
  f->dictionary = sf_dictionary_read(ctx, &c);
  int err = sf_reader_error(ctx);
  sf_reader_close(ctx);
  if (c == 1 && err) c = sfb_errno_code(err);
  if (c) return fail(c);
  return f.release();
}

int sf_read_segment(SF_OldFile* f, Dictionary* dictionary, sf_result* result, int segment_id,
                    sf_alloc_callback allocate, void* user_data, sf_stats_callback statistics) {
  if (!f || !result) return 27;
  sf_reader_context* ctx = nullptr;
  int c = openSegment(f, segment_id, sizeOf(f->file), &ctx);
  if (c) return c;
  try {
    Dictionary* file = sf_dictionary_acquire(f->dictionary);
    c = sf_read_segsub(ctx, file, dictionary, allocate, user_data, statistics, result);
  } catch (const CTLSFileException& e) {
    c = e.code;
  } catch (const CTLMemoryException&) {
    c = 9;
  }
  sf_dictionary_release(f->dictionary);
  int err = sf_reader_error(ctx);
  sf_reader_close(ctx);
  if (c == 1 && err) c = sfb_errno_code(err);
  return c;
}

void sf_close_read(SF_OldFile* f) {
  if (!f) return;
  if (f->file) std::fclose(f->file);
  sf_dictionary_free(f->dictionary);
  if (f->segments) sm_free(f->segments, "sf_close_read");
  delete f;
}
