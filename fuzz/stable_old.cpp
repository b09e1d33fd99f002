// The reader of the earlier text-header stable files: the header, the
// segment table, the dictionary of segment 1 and every other segment read
// as the document type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/stable_file_old.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/stable_document.h"

namespace {

constexpr int kDictionarySegment = 1;
// Segment ids beyond this are not tried: a damaged table may name thousands.
constexpr uint32_t kSegmentsTried = 64;

void* keep(uint32_t bytes, int, sf_statistics*, void* user) {
  void* p = std::calloc(1, bytes ? bytes : 1);
  if (p) static_cast<std::vector<void*>*>(user)->push_back(p);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string path = fuzz::writeInput("input.sf", data, size);
  int code = 0;
  SF_OldFilePtr f = sf_open_read(path.c_str(), &code);
  if (!f) return 0;
  std::vector<void*> blocks;
  try {
    fuzz::DocumentIO io;
    for (uint32_t i = 0; i < f->nsegments && i < kSegmentsTried; ++i) {
      int id = f->segments[i].id;
      if (id == kDictionarySegment) continue;
      sf_result result;
      sf_read_segment(f.get(), io.m_dictionary.get(), &result, id, keep, &blocks, nullptr);
    }
  } catch (const CTLException&) {
  }
  for (void* p : blocks) std::free(p);
  return 0;
}
