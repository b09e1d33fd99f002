// Gel image files: the identifier in the header message, the stored header
// with its dictionary and the pixel block; and old gel image files with a
// text header, their layouts and byte orders. A header that reads must
// describe pixels that can be held.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"
#include "imaging/imaging_install.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"

namespace {

void setup_once() {
  static const bool done = [] {
    fuzz::setupLargeMemory();
    imaging_install_services();
    return true;
  }();
  (void)done;
}

void touch_pixels(const GelImage& g) {
  unsigned sum = 0;
  for (std::size_t i = 0, n = std::size_t(g.h.nxpix) * std::size_t(g.h.nypix); i < n; ++i) sum += g.pixels[i];
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  setup_once();
  const std::string path = fuzz::writeInput("input.gim", data, size);
  (void)gim_file_id(path.c_str());
  (void)gim_identify_file(fuzz::scratchDir().c_str(), "input.gim");
  try {
    GelImage g(0, 0, 0.f, 0.f);
    SFB_HandlePtr handle = sfb_open(path.c_str(), false, false);
    g.mReadRecords(handle.get());
    if (g.h.nxpix < 0 || g.h.nypix < 0) fuzz::fail("a header with negative counts was taken");
    (void)g.mGetDescription();
    (void)gim_unit_name(&g);
    if (g.mAllocPixels() == 0) {
      gim_read_pixels(&g, handle.get());
      touch_pixels(g);
    }
    handle->mClose();
  } catch (const CTLException&) {
  }
  try {
    GelImage old(0, 0, 0.f, 0.f);
    if (old.mReadHeader(path.c_str()) == 0) {
      if (old.h.nxpix <= 0 || old.h.nypix <= 0) fuzz::fail("an old header without sizes was taken");
      old.mReadTextPixels(path.c_str());
      if (old.h.data_fmt != GIM_FMT_STANDARD) old.mConvertLayout();
      if (old.h.endian == GIM_ENDIAN_UNKNOWN) gim_guess_byte_order(&old);
      else if (old.h.endian != GIM_ENDIAN_LITTLE) gim_swap_bytes(&old);
      touch_pixels(old);
      old.mReleasePixels(false, false);
    }
  } catch (const CTLException&) {
  }
  return 0;
}
