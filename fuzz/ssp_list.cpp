// SSP lists imported as analysis sets: against a master of 40 spots with
// SSP numbers, the spots a list names are master spots in ascending order,
// each once, and every line is either one of them or kept as invalid.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/operand_sets.h"
#include "detection/gel_spots_numbers.h"
#include "fuzz/support/fuzz_support.h"
#include "testing/gel_spots_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  static GelSpotsPtr master = gsp_samples::make_gel(40, false, false, 5);
  if (!master) fuzz::fail("the master cannot be made");
  static SspIndex index(*master);
  const std::string path = fuzz::writeInput("list.txt", data, size);
  const SspListRead read = aset_read_ssp_list(path, &index);
  if (!read.opened) fuzz::fail("a list that is a file is not opened");
  for (std::size_t i = 0; i < read.spots.size(); ++i) {
    if (read.spots[i] < 0 || read.spots[i] >= master->totspots) fuzz::fail("a spot outside the master");
    if (i > 0 && read.spots[i] <= read.spots[i - 1]) fuzz::fail("spots out of order or twice");
  }
  // Lines too long are kept cut; the others as they were.
  for (const std::string& line : read.invalidLines)
    if (line.size() < kSspListLineChars) {
      const int32_t ssp = aset_ssp_of_line(line);
      if (ssp_is_number(ssp) && index.mFind(ssp) >= 0) fuzz::fail("a line naming a master spot is kept as invalid");
    }
  // Without a master nothing is named.
  if (!aset_read_ssp_list(path, nullptr).spots.empty()) fuzz::fail("spots named without a master");
  return 0;
}
