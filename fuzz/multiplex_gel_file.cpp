// Multiplex gel files: the dictionary, the setup's graph and the checks
// before a setup is built from it. Whatever reads must save again to a file
// that reads the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "quantities/multiplex_gel_file.h"
#include "quantities/multiplex_gels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string path = fuzz::writeInput("input.gmpg", data, size);
  std::unique_ptr<MultiplexGelManager> setup;
  try {
    setup = multiplex_read_file(path);
  } catch (const CTLException&) {
    return 0;
  }
  if (!setup) fuzz::fail("a read without a setup");
  const std::string again = fuzz::scratchDir() + "/again.gmpg";
  try {
    multiplex_write_file(*setup, again, false);
    std::unique_ptr<MultiplexGelManager> back = multiplex_read_file(again);
    if (back->mEntries() != setup->mEntries() || back->mGetAverageRatios() != setup->mGetAverageRatios() ||
        back->mIsNormalizationEnabled() != setup->mIsNormalizationEnabled() ||
        back->mIsPixelNormalizationEnabled() != setup->mIsPixelNormalizationEnabled())
      fuzz::fail("a setup read differs once saved again");
  } catch (const CTLMemoryException&) {
  }
  return 0;
}
