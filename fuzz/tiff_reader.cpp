// TIFF files read into scans: the kind the detection gives them, then the
// whole reading with its checks of the claimed sizes against the file.
// Whatever reads must be a whole scan: its pixels all present, its sizes
// positive, its scanner named.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "fuzz/support/fuzz_support.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_text.h"
#include "workset/tiff/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  fuzz::writeInput("input.tif", data, size);
  const char* dir = fuzz::scratchDir().c_str();
  const int kind = tiff_identify(dir, "input.tif");
  if (kind != TIFF_KIND_NONE && kind != TIFF_KIND_PLAIN && kind != TIFF_KIND_MD &&
      kind != TIFF_KIND_MELANIE)
    fuzz::fail("tiff_identify answered a kind of its own");
  std::unique_ptr<ScanImage> scan;
  try {
    scan.reset(tiff_read_scan(dir, "input.tif"));
  } catch (const CTLException&) {
    return 0;
  }
  if (!scan) fuzz::fail("tiff_read_scan gave no scan and no error");
  if (kind == TIFF_KIND_NONE) fuzz::fail("a file the detection refused was read");
  const ScnHeader& h = scan->h;
  if (h.nxpix <= 0 || h.nypix <= 0) fuzz::fail("a scan without pixels");
  if (!(h.img_size_x > 0) || !(h.img_size_y > 0) || !std::isfinite(h.img_size_x) ||
      !std::isfinite(h.img_size_y))
    fuzz::fail("a scan without a size");
  if (scn_get_text(h.scanner, kScnScannerChars).empty()) fuzz::fail("a scan without a scanner");
  if (scan->mClaimPixels(false) != 0) fuzz::fail("the pixels that were read are gone");
  const int64_t bytes = scn_pixel_bytes(scan.get());
  const uint8_t* p = static_cast<const uint8_t*>(scan->mPixels());
  unsigned sum = 0;
  for (int64_t i = 0; i < bytes; ++i) sum += p[i];  // every byte must be readable
  (void)sum;
  scan->mReleasePixels(false, false);
  return 0;
}
