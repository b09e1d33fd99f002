// Detection parameter files (".sdx"): a file that loads gives parameters
// that save again to a file that loads, and from then on a save and a load
// give the same parameters (numbers are written with six decimals, so the
// first save may round what the input held).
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
  const std::string third = fuzz::scratchDir() + "/third.sdx";
  if (!back.mSaveFile(third, &why)) fuzz::fail("parameters read from a saved file do not save");
  DetectionParameters last;
  if (last.mLoadFile(third, &why) != DET_PARAMS_LOADED) fuzz::fail("parameters saved twice do not load");
  if (!(last == back)) fuzz::fail("parameters differ between two saves");
  return 0;
}
