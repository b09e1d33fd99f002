// Key-value configuration files: one record with every kind of value, read
// with the details that keep comments and indentation, and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/config_files.h"
#include "fuzz/support/fuzz_support.h"
#include "testing/kv_preferences.h"

namespace {

using kvtest::kRows;
using kvtest::Preferences;


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte chooses the reporting mode and whether details are kept.
  if (size < 1) return 0;
  int report = data[0] % 3;
  bool withDetails = data[0] & 4;
  ++data;
  --size;
  Preferences p{};
  sm_strbuf messages{};
  prm_kvtable table;
  table.rows = kRows;
  table.count = sizeof kRows / sizeof kRows[0];
  table.messages = &messages;
  table.alloc = fuzz::allocate;
  table.free = fuzz::release;
  prm_detail_list details;
  FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!in) return 0;
  prm_read_keyvalue(&p, withDetails ? &details : nullptr, &table, in, report);
  std::fclose(in);
  char* text = nullptr;
  std::size_t length = 0;
  if (FILE* out = open_memstream(&text, &length)) {
    prm_write_keyvalue(out, &table, &p, withDetails ? &details : nullptr);
    std::fclose(out);
  }
  std::free(text);
  prm_detail_list_free(&details);
  sm_strbuf_free(&messages, "fuzz");
  std::free(p.path);
  delete[] p.label;
  return 0;
}
