// Gel spots files: the id in the header message, the current format with
// its dictionary, header, gel record, columns and lassos, the repair after
// reading, and the SF-1.0 format. Whatever reads must hold together: no
// more spots than columns, lassos whose steps lie within their words.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "detection/gel_spots.h"
#include "detection/gel_spots_file.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Reads a value's bits, so that every column is touched whatever it holds.
unsigned bits_of(float v) {
  unsigned u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

void check_gel(const GelSpots& gs) {
  if (gs.totspots < 0 || gs.totspots > gs.allocspots) fuzz::fail("more spots than columns");
  unsigned sum = 0;
  for (int i = 0; i < gs.totspots; ++i) {
    if (gs.xcrd) sum += bits_of(gs.xcrd[i]);
    if (gs.set) sum += gs.set[i];
    if (gs.match_code) sum += unsigned(gs.match_code[i]);
    if (gs.saveLasso && gs.saveLasso[i])
      for (int k = 0; k < gs.saveLasso[i]->m_stepCount; ++k) sum += gs.saveLasso[i]->mStep(k);
  }
  if (gs.dsn_grid) sum += bits_of(gs.dsn_grid[31]);
  if (gs.abovex) sum += unsigned(gs.abovex[999]);
  (void)sum;
}

// The repair renders the synthetic image at the header's pixel counts; the
// program survives a failed allocation there, but the fuzzer counts one
// larger than its limit as a failure, so such gels are only checked.
constexpr uint64_t kFuzzMaxRenderedPixels = uint64_t(1) << 26;

// A count of 0 is made by the repair from the extent and the step.
double predicted_count(uint32_t count, float extent, float step) {
  if (count) return count;
  return step > 0 ? std::fabs(double(extent) * 10 / step) : 0;
}

bool renders_within_limit(const GelSpots& gs) {
  const double n = predicted_count(gs.gim_nxpix, gs.img_size_x, gs.xinc) *
                   predicted_count(gs.gim_nypix, gs.img_size_y, gs.yinc);
  return std::isfinite(n) && n <= double(kFuzzMaxRenderedPixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string path = fuzz::writeInput("input.gsp", data, size);
  (void)gsp_read_file_id(path.c_str());
  try {
    GelSpotsPtr gs(gsp_create());
    if (!gs) fuzz::fail("no gel spots");
    SFB_HandlePtr handle = sfb_open(path.c_str(), false, false);
    gsp_read_file(gs.get(), handle.get(), 0);
    check_gel(*gs);
    if (renders_within_limit(*gs)) {
      gsp_repair_header(gs.get());
      check_gel(*gs);
    }
  } catch (const CTLException&) {
  }
  GelSpotsPtr old(gsp_create());
  if (old && gsp_read_old_file_at(old.get(), path.c_str(), 0) == 0) {
    check_gel(*old);
    if (renders_within_limit(*old)) gsp_repair_header(old.get());
  }
  return 0;
}
