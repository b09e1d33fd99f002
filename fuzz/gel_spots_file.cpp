// Gel spots files: the id in the header message, the current format with
// its dictionary, header, gel record, columns and lassos, the repair after
// reading, and the SF-1.0 format. Whatever reads must hold together: no
// more spots than columns, lassos whose steps lie within their words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "detection/gel_spots.h"
#include "detection/gel_spots_file.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"

namespace {

void check_gel(const GelSpots& gs) {
  if (gs.totspots < 0 || gs.totspots > gs.allocspots) fuzz::fail("more spots than columns");
  unsigned sum = 0;
  for (int i = 0; i < gs.totspots; ++i) {
    if (gs.xcrd) sum += unsigned(gs.xcrd[i]);
    if (gs.set) sum += gs.set[i];
    if (gs.match_code) sum += unsigned(gs.match_code[i]);
    if (gs.saveLasso && gs.saveLasso[i])
      for (int k = 0; k < gs.saveLasso[i]->m_stepCount; ++k) sum += gs.saveLasso[i]->mStep(k);
  }
  if (gs.dsn_grid) sum += unsigned(gs.dsn_grid[31]);
  if (gs.abovex) sum += unsigned(gs.abovex[999]);
  (void)sum;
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
    gsp_repair_header(gs.get());
    check_gel(*gs);
  } catch (const CTLException&) {
  }
  GelSpotsPtr old(gsp_create());
  if (old && gsp_read_old_file_at(old.get(), path.c_str(), 0) == 0) {
    check_gel(*old);
    gsp_repair_header(old.get());
  }
  return 0;
}
