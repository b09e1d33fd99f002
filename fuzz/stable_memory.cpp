// The stable file in its memory form: a dictionary image and a data image,
// read as a document is read from a handle without a file.
//
// Input: the dictionary image's length (2 bytes, little-endian), the
// dictionary image, then the data image.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/stable_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t dictionary = std::size_t(data[0]) | std::size_t(data[1]) << 8;
  if (dictionary > size - 2) return 0;
  const uint8_t* records = data + 2 + dictionary;
  std::size_t recordBytes = size - 2 - dictionary;
  try {
    std::unique_ptr<SFB_Handle> h(sfb_open(nullptr, false, true));
    fuzz::DocumentIO io;
    io.mSetHandle(h.get());
    // The handle reads whatever image it is given; it never owns these.
    h->m_memImage = const_cast<uint8_t*>(data + 2);
    h->m_imageSize = dictionary;
    io.mReadDictionary(0);
    h->m_memImage = const_cast<uint8_t*>(records);
    h->m_imageSize = recordBytes;
    io.mReadData(0);
  } catch (const CTLException&) {
  }
  return 0;
}
