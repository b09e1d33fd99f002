// Detection parameter files (".sdx"): a file that loads gives parameters
// that save again to a file loading the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "detection/detection_parameters.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("input.sdx", data, size);
  DetectionParameters read;
  std::string why;
  try {
    if (read.mLoadFile(path, &why) != DET_PARAMS_LOADED) return 0;
  } catch (const CTLException&) {
    return 0;
  }
  const std::string again = fuzz::scratchDir() + "/again.sdx";
  if (!read.mSaveFile(again, &why)) return 0;
  DetectionParameters back;
  if (back.mLoadFile(again, &why) != DET_PARAMS_LOADED) fuzz::fail("saved parameters do not load");
  if (!(back == read)) fuzz::fail("parameters read differ once saved again");
  return 0;
}
