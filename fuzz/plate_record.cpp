// A stored microtiter plate read from a stable file: whatever the file holds,
// a plate read from it has a well map that fits its type, texts that end
// within their fields, a key the record can carry, and writes back to a file
// that reads as the same plate.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "excision/micro_titer_plate.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "testing/plate_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("plate.sf", data, size);
  CMicroTiterPlate plate;
  try {
    plate = plate_records::read_plate_file(path);
  } catch (const CTLException&) {
    return 0;
  }
  const uint32_t length = plate.mWellMapLength();
  if (length != 0 && length != uint32_t(plate.mGetWellCount())) fuzz::fail("a well map that does not fit its type");
  if (std::memchr(plate.mGetName(), 0, kMtpNameBytes) == nullptr) fuzz::fail("a name without its end");
  if (std::memchr(plate.mGetBarcode(), 0, kMtpBarcodeBytes) == nullptr) fuzz::fail("a barcode without its end");
  if (plate.mGetPlateKey().size() > kMtpMaxKeyLength) fuzz::fail("a key the record cannot carry");
  const int used = plate.mCountUsedWells();
  for (uint32_t i = 0; i < length; ++i) (void)plate.mIsWellUsed(int(i));

  const std::string again = fuzz::scratchDir() + "/again.sf";
  plate_records::write_plate_file(again, plate);
  const CMicroTiterPlate back = plate_records::read_plate_file(again);
  if (!back.mEquals(plate) || back.mId() != plate.mId() || back.mGetPlateKey() != plate.mGetPlateKey() ||
      back.mGetType() != plate.mGetType() || back.mWellMapLength() != length || back.mCountUsedWells() != used)
    fuzz::fail("a plate written back reads otherwise");
  return 0;
}
