// Writing and reading a document of 100 000 records (about 20 MB) as a
// stable file against writing and reading the same bytes with plain
// fwrite/fread. Each iteration times both, apart, and reports
// ratio_vs_stdio = (stable-file time) / (stdio time).
//
// "update" rewrites the records block of an existing file in place (its old
// bytes go to the journal first) against the stdio round trip of its bytes.
//
// "image" records have the file layout of their memory image and go through
// in one piece; "converted" records have padding and a text each, so every
// record is laid out field by field and its pointer translated on reading.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file.h"
#include "foundation/stable_records.h"

namespace {

constexpr uint32_t kRecords = 100000;

struct Spot {
  double x, y, volume, area;
  float values[40];
  int32_t id, flags;
};
static_assert(sizeof(Spot) == 200, "dense 200-byte records");

struct LabelledSpot {
  int16_t kind;
  double x, y, volume;
  float values[40];
  char* label;
};

struct Document {
  void* spots;
  uint32_t count;
};

Field gSpotFields[] = {
    sf_field(1, SF_double, offsetof(Spot, x), "m_x"),
    sf_field(2, SF_double, offsetof(Spot, y), "m_y"),
    sf_field(3, SF_double, offsetof(Spot, volume), "m_volume"),
    sf_field(4, SF_double, offsetof(Spot, area), "m_area"),
    sf_field(5, SF_float, offsetof(Spot, values), "m_values", 40),
    sf_field(6, SF_slong, offsetof(Spot, id), "m_id"),
    sf_field(7, SF_slong, offsetof(Spot, flags), "m_flags"),
};
Field gLabelledFields[] = {
    sf_field(1, SF_sshort, offsetof(LabelledSpot, kind), "m_kind"),
    sf_field(2, SF_double, offsetof(LabelledSpot, x), "m_x"),
    sf_field(3, SF_double, offsetof(LabelledSpot, y), "m_y"),
    sf_field(4, SF_double, offsetof(LabelledSpot, volume), "m_volume"),
    sf_field(5, SF_float, offsetof(LabelledSpot, values), "m_values", 40),
    sf_field(6, SF_string, offsetof(LabelledSpot, label), "m_label"),
};
Field gSpotDocFields[] = {
    sf_pointer_field(1, offsetof(Document, spots), "m_spots", 1001, 2),
    sf_field(2, SF_ulong, offsetof(Document, count), "m_count"),
};
Field gLabelledDocFields[] = {
    sf_pointer_field(1, offsetof(Document, spots), "m_spots", 1002, 2),
    sf_field(2, SF_ulong, offsetof(Document, count), "m_count"),
};
Record gRecords[] = {
    sf_record(1000, "SpotDocument", sizeof(Document), gSpotDocFields, 2),
    sf_record(1001, "Spot", sizeof(Spot), gSpotFields, 7),
    sf_record(1002, "LabelledSpot", sizeof(LabelledSpot), gLabelledFields, 6),
    sf_record(1003, "LabelledDocument", sizeof(Document), gLabelledDocFields, 2),
};
Dictionary gDictionary{9, 0, 1000, 4, gRecords, "Benchmark"};

std::string scratchPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) +
         "_" + name;
}

struct Storage {
  std::vector<void*> blocks;
  ~Storage() {
    for (void* p : blocks) std::free(p);
  }
  static void* allocate(uint32_t bytes, int, sf_statistics*, void* user) {
    void* p = std::malloc(bytes ? bytes : 1);
    static_cast<Storage*>(user)->blocks.push_back(p);
    return p;
  }
};

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The same bytes through stdio: written, flushed, closed, read back.
double plainRoundTrip(const std::string& path, std::size_t bytes) {
  std::vector<char> data(bytes, 'x'), back(bytes);
  auto t = std::chrono::steady_clock::now();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, bytes, f);
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  std::size_t n = std::fread(back.data(), 1, bytes, f);
  std::fclose(f);
  benchmark::DoNotOptimize(n);
  return seconds(t);
}

double stableRoundTrip(const std::string& path, Document* doc, int type, std::size_t* bytes) {
  auto t = std::chrono::steady_clock::now();
  {
    SFB_HandlePtr h = sfb_create(path.c_str(), 0, "benchmark", false, false);
    h->mWriteDictionary(128, 0, &gDictionary);
    h->mWriteRecords(129, 0, &gDictionary, doc, 1, type);
    *bytes = h->m_table[0].length;
    h->mClose();
  }
  Storage storage;
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  h->mReadDictionary(128, 0);
  sf_result result;
  h->mReadRecords(129, 0, &gDictionary, &result, Storage::allocate, &storage, nullptr);
  benchmark::DoNotOptimize(result.address);
  return seconds(t);
}

void run(benchmark::State& state, Document* doc, int type) {
  std::string sf = scratchPath("doc.sf"), plain = scratchPath("plain.bin");
  double ours = 0, theirs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    ours += stableRoundTrip(sf, doc, type, &bytes);
    theirs += plainRoundTrip(plain, bytes);
  }
  std::remove(sf.c_str());
  std::remove(plain.c_str());
  state.counters["ratio_vs_stdio"] = ours / theirs;
  state.counters["file_bytes"] = double(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
}

// Rewriting the records block of an existing file: the block keeps its size
// and place, so a save overwrites 20 MB of the old file.
void BM_StableFileUpdateInPlace(benchmark::State& state) {
  std::vector<Spot> spots(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) spots[i].id = int32_t(i);
  Document doc{spots.data(), kRecords};
  std::string sf = scratchPath("update.sf"), plain = scratchPath("update.bin");
  std::size_t bytes = 0;
  {
    SFB_HandlePtr h = sfb_create(sf.c_str(), 0, "benchmark", false, false);
    h->mWriteDictionary(128, 0, &gDictionary);
    h->mWriteRecords(129, 0, &gDictionary, &doc, 1, 1000);
    bytes = h->m_table[0].length;
    h->mClose();
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    {
      SFB_HandlePtr h = sfb_open(sf.c_str(), true, false);
      h->mWriteRecords(129, 0, &gDictionary, &doc, 1, 1000);
      h->mClose();
    }
    ours += seconds(t);
    theirs += plainRoundTrip(plain, bytes);
  }
  std::remove(sf.c_str());
  std::remove(plain.c_str());
  state.counters["ratio_vs_stdio"] = ours / theirs;
  state.counters["file_bytes"] = double(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_StableFileUpdateInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StableFileImageRecords(benchmark::State& state) {
  std::vector<Spot> spots(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    spots[i].x = i;
    spots[i].id = int32_t(i);
    for (int k = 0; k < 40; ++k) spots[i].values[k] = float(i + k);
  }
  Document doc{spots.data(), kRecords};
  run(state, &doc, 1000);
}
BENCHMARK(BM_StableFileImageRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StableFileConvertedRecords(benchmark::State& state) {
  std::vector<LabelledSpot> spots(kRecords);
  std::vector<std::string> labels(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    labels[i] = "spot " + std::to_string(i);
    spots[i] = LabelledSpot{};
    spots[i].x = i;
    spots[i].label = labels[i].data();
  }
  Document doc{spots.data(), kRecords};
  run(state, &doc, 1003);
}
BENCHMARK(BM_StableFileConvertedRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
