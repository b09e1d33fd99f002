// The stable file in its file form: header, block table, the document's
// dictionary and data blocks, and the digests of a regulated file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/stable_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string path = fuzz::writeInput("input.sf", data, size);
  try {
    fuzz::DocumentIO io;
    io.mOpen(path.c_str(), true, 0, nullptr, false);
    SFB_Handle* h = io.m_handle;
    std::string text = h->mBannerText();
    for (uint32_t i = 0; i < h->m_tableCount; ++i) h->mBlockText(text, int(i));
    if (h->mIsCFR()) {
      try {
        io.mVerifyChecksums();
      } catch (const CTLException&) {
        // A damaged digest still leaves the blocks to be read.
      }
    }
    io.mRead(fuzz::kDictionaryKind, fuzz::kDataKind);
    io.mClose();
  } catch (const CTLException&) {
  }
  return 0;
}
