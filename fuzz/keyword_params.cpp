// Keyword parameter files: every kind of variable, a kept raw line and a
// hook, read and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/keyword_params.h"
#include "fuzz/support/fuzz_support.h"

namespace {

struct Variables {
  int32_t version;
  char format[16];
  char* title;
  double scale;
  float ratio;
  int16_t count;
  char* note;
};

// The input steers the answer: a non-empty value returns 4, a null or empty one 0.
int noteHook(prm_table*, prm_keyword*, const char*, const char* value) { return value && *value ? 4 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Zeroed, so title and note start as null and can be freed at the end even when the input never
  // sets them.
  Variables v{};
  prm_keyword entries[] = {
      {"Version", &v.version, PRM_LONG, 0},
      {"Format", v.format, PRM_BUFFER, 0, sizeof v.format},
      {"Title", &v.title, PRM_STRING, PRM_KEEP_RAW},
      {"Scale", &v.scale, PRM_DOUBLE, 0},
      {"Ratio", &v.ratio, PRM_FLOAT, 0},
      {"Count", &v.count, PRM_SHORT, 0},
      {"Note", &v.note, PRM_STRING, PRM_CALL_HOOK | PRM_KEEP_RAW},
  };
  prm_table table;
  table.entries = entries;
  table.count = sizeof entries / sizeof entries[0];
  table.hook = noteHook;
  table.alloc = fuzz::allocate;
  table.free = fuzz::release;
  // fmemopen may refuse a length of 0, so an empty input reads /dev/null instead; mode "r" leaves
  // the const data unwritten.
  FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!in) return 0;
  prm_read(&table, in);
  std::fclose(in);
  char* text = nullptr;
  std::size_t length = 0;
  if (FILE* out = open_memstream(&text, &length)) {
    prm_write(out, &table);
    // Closing completes text and length; the buffer then belongs to the caller, who must free it.
    std::fclose(out);
  }
  std::free(text);
  prm_free_strings(&table);
  std::free(v.title);
  std::free(v.note);
  return 0;
}
