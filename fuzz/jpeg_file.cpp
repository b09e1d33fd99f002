// JPEG files: the size, then the pixels in grey or colour (chosen by the
// input's length, so that every input stays a plain JPEG file).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/jpeg_file.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// The library's messages would go to an error box.
class QuietJPEG : public JPEGLibrary {
 public:
  using JPEGLibrary::JPEGLibrary;
  void mShowError(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string path = fuzz::writeInput("input.jpg", data, size);
  QuietJPEG library(size % 2 == 1);
  try {
    int width = 0, height = 0;
    library.mReadSize(path.c_str(), &width, &height);
    std::unique_ptr<JPEGImage> image = library.mRead(path, 1.0);
    (void)image;
  } catch (const CTLException&) {
  }
  return 0;
}
