// The second model's setup block read from any 240 bytes: a block that
// reads as a specification is stored again as the same bytes up to its
// end, and every list it gives fits the block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cutters/veyra_setup_block.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint8_t block[kVeyraSetupBlockBytes] = {};
  std::memcpy(block, data, size < sizeof block ? size : sizeof block);
  const VeyraCameraSpec spec = veyra_load_camera_spec(block);
  // A camera may call itself "invalid": only the length byte tells.
  const std::size_t invalid_chars = std::strlen(kVeyraInvalidSerial);
  const bool named_invalid =
      block[0] == invalid_chars && std::memcmp(block + 1, kVeyraInvalidSerial, invalid_chars) == 0;
  if (spec.serial == kVeyraInvalidSerial && !named_invalid) {
    if (!spec.dark.empty() || !spec.saturated.empty() || !spec.hot.empty()) fuzz::fail("pixels without a serial");
    return 0;
  }
  const std::size_t pixels = spec.dark.size() + spec.saturated.size() + spec.hot.size();
  if (1 + spec.serial.size() + 2 + 4 * pixels > sizeof block) fuzz::fail("lists past the block");
  uint8_t stored[kVeyraSetupBlockBytes];
  try {
    veyra_store_camera_spec(spec, stored);
  } catch (const CTLException&) {
    fuzz::fail("a block read from the cutter cannot be stored again");
  }
  const VeyraCameraSpec again = veyra_load_camera_spec(stored);
  if (again.serial != spec.serial || again.setpoint != spec.setpoint || again.dark != spec.dark ||
      again.saturated != spec.saturated || again.hot != spec.hot)
    fuzz::fail("the stored block reads back otherwise");
  return 0;
}
