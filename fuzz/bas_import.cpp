// Fuji BAS pairs read into scans. The input is the ".inf" header text, a
// zero byte, then the ".img" pixel bytes (no zero byte: header only, no
// pixel file). Whatever reads must be a whole scan of the size the header
// gave, its pixels all present, its scanner named.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "fuzz/support/fuzz_support.h"
#include "workset/scans/bas_import.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_text.h"

namespace {

// The smallest pool the large memory manager accepts.
constexpr std::size_t kPool = 104857600;

void bas_setup_once() {
  static bool done = false;
  if (done) return;
  if (const char* why = qvm_setup(kPool, fuzz::scratchDir().c_str(), nullptr, nullptr, nullptr, nullptr))
    fuzz::fail(why);
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  bas_setup_once();
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::size_t header = zero ? std::size_t(zero - data) : size;
  fuzz::writeInput("input.inf", data, header);
  const std::string img = fuzz::scratchDir() + "/input.img";
  std::remove(img.c_str());
  if (zero) fuzz::writeInput("input.img", zero + 1, size - header - 1);
  const char* dir = fuzz::scratchDir().c_str();
  if (bas_identify(dir, "input.img") != kBasKind) fuzz::fail("a pair with its header was not recognised");
  std::unique_ptr<ScanImage> scan;
  try {
    scan.reset(bas_read_scan(dir, "input.img"));
  } catch (const CTLException&) {
    return 0;
  }
  if (!scan) fuzz::fail("bas_read_scan gave no scan and no error");
  const ScnHeader& h = scan->h;
  if (h.nxpix <= 0 || h.nypix <= 0 || h.bytes_per_pix != 1) fuzz::fail("a scan without pixels");
  if (scn_get_text(h.scanner, kScnScannerChars).empty()) fuzz::fail("a scan without a scanner");
  if (scan->mClaimPixels(false) != 0) fuzz::fail("the pixels that were read are gone");
  const int64_t bytes = scn_pixel_bytes(scan.get());
  if (bytes != int64_t(h.nxpix) * h.nypix) fuzz::fail("the pixel block does not fit the header");
  const uint8_t* p = static_cast<const uint8_t*>(scan->mPixels());
  unsigned sum = 0;
  for (int64_t i = 0; i < bytes; ++i) sum += p[i];  // every byte must be readable
  (void)sum;
  scan->mReleasePixels(false, false);
  return 0;
}
