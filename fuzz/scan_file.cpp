// Scan files: the identifier in the header message, the stored header with
// its dictionary, the pixel block and the gray response; and old scan files
// with a text header. A header that reads must describe pixels that read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"
#include "workset/scans/scan_image.h"

namespace {

void read_pixels(ScanImage& scan, SFB_Handle* handle) {
  if (scan.mAllocPixels() != 0) return;
  scan.mReadPixels(handle);
  const uint8_t* p = static_cast<const uint8_t*>(scan.mPixels());
  unsigned sum = 0;
  for (int64_t i = 0, n = scn_pixel_bytes(&scan); i < n; ++i) sum += p[i];
  (void)sum;
  scan.mReleasePixels(false, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string path = fuzz::writeInput("input.gsc", data, size);
  (void)scn_file_id(path.c_str());
  try {
    ScanImage scan(0, 0, 1, 0.f, 0.f);
    SFB_HandlePtr handle = sfb_open(path.c_str(), false, false);
    scan.mReadHeader(handle.get());
    scan.mAfterRead();
    if (scan.h.nxpix < 0 || scan.h.nypix < 0) fuzz::fail("a header with negative counts was taken");
    if (uint16_t* g = scn_claim_gray_response(&scan)) {
      if (scan.h.qinf.gray_response_len > 0) (void)g[scan.h.qinf.gray_response_len - 1];
      scn_release_gray_response(&scan, false);
    }
    read_pixels(scan, handle.get());
    if (uint16_t* t = scn_claim_qty_table(&scan)) {
      if (scan.qty_table_len > 0) (void)t[scan.qty_table_len - 1];
      scn_release_qty_table(&scan);
    }
    handle->mClose();
  } catch (const CTLException&) {
  }
  try {
    ScanImage old(0, 0, 1, 0.f, 0.f);
    if (old.mReadTextHeader(path.c_str()) == 0 && old.mAllocPixels() == 0) {
      (void)old.mReadRawPixels(path.c_str());
      old.mReleasePixels(false, false);
    }
    old.mCloseRawFile();
  } catch (const CTLException&) {
  }
  return 0;
}
