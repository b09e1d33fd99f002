// The analysis set files of older experiments (".ust"): each line of the
// input is read into one record against a master of 40 spots with SSP
// numbers, and the record brought into the ranges of the set kinds holds
// texts of the field sizes, kinds, operators and operand types of the
// tables, and each master spot at most once.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "analysis/legacy_set_files.h"
#include "detection/gel_spots_numbers.h"
#include "fuzz/support/fuzz_support.h"
#include "testing/gel_spots_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::setupLargeMemory();
  static GelSpotsPtr master = gsp_samples::make_gel(40, false, false, 3);
  if (!master) fuzz::fail("the master cannot be made");
  static SspIndex index(*master);
  const std::string text(reinterpret_cast<const char*>(data), size);
  LegacySetRecord record;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // The reader hands over lines of at most this many characters.
    aset_parse_legacy_line(record, text.substr(at, std::min(end - at, kLegacyLineChars)), *master,
                           (data[0] & 1) ? &index : nullptr);
    at = end + 1;
  }
  aset_normalize_legacy_record(record);
  if (record.description.size() > kLegacyDescriptionChars || record.leftOperand.size() > kLegacyOperandChars ||
      record.rightOperand.size() > kLegacyOperandChars)
    fuzz::fail("a text longer than its field");
  if (record.setType < 0 || record.setType >= kLegacySetTypeCount || record.op < 0 ||
      record.op >= kLegacyOperatorCount || record.operandType < 0 || record.operandType >= kLegacyOperandTypeCount)
    fuzz::fail("a kind, operator or operand type outside its table");
  std::set<int32_t> seen;
  for (int32_t spot : record.spots)
    if (spot < 0 || spot >= master->totspots || !seen.insert(spot).second) fuzz::fail("a spot outside the master or twice");
  return 0;
}
