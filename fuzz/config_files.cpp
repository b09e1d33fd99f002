// Key-value configuration files: one record with every kind of value, read
// with the details that keep comments and indentation, and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/config_files.h"
#include "fuzz/support/fuzz_support.h"

namespace {

struct Preferences {
  int8_t tiny;
  int16_t small;
  int32_t number;
  int64_t big;
  float ratio;
  double precise;
  char name[12];
  char* path;
  char* label;
  bool flag;
};

const prm_kventry kRows[] = {
    {"tiny", offsetof(Preferences, tiny), PRM_KV_INT8, 0},
    {"small", offsetof(Preferences, small), PRM_KV_INT16, 0},
    {"number", offsetof(Preferences, number), PRM_KV_INT32, 0},
    {"big", offsetof(Preferences, big), PRM_KV_INT64, 0},
    {"ratio", offsetof(Preferences, ratio), PRM_KV_FLOAT, 0},
    {"precise", offsetof(Preferences, precise), PRM_KV_DOUBLE, 0},
    {"name", offsetof(Preferences, name), PRM_KV_TEXT, 12},
    {"local path", offsetof(Preferences, path), PRM_KV_SM_STRING, 0},
    {"label", offsetof(Preferences, label), PRM_KV_NEW_STRING, 0},
    {"flag", offsetof(Preferences, flag), PRM_KV_BOOL, 0},
};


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
