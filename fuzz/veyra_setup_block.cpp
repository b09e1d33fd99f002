// The second model's setup block read from any 240 bytes: a block that
// reads as a camera record is stored again as the same bytes up to its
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
  const VeyraCameraRecord camera = veyra_load_camera_record(block);
  // A camera may call itself "invalid": only the length byte tells.
  const std::size_t invalid_chars = std::strlen(kVeyraInvalidSerial);
  const bool named_invalid =
      block[0] == invalid_chars && std::memcmp(block + 1, kVeyraInvalidSerial, invalid_chars) == 0;
  if (camera.serial == kVeyraInvalidSerial && !named_invalid) {
    if (!camera.dark.empty() || !camera.saturated.empty() || !camera.hot.empty()) fuzz::fail("pixels without a serial");
    return 0;
  }
  const std::size_t pixels = camera.dark.size() + camera.saturated.size() + camera.hot.size();
  if (1 + camera.serial.size() + 2 + 4 * pixels > sizeof block) fuzz::fail("lists past the block");
  uint8_t stored[kVeyraSetupBlockBytes];
  try {
    veyra_store_camera_record(camera, stored);
  } catch (const CTLException&) {
    fuzz::fail("a block read from the cutter cannot be stored again");
  }
  const VeyraCameraRecord again = veyra_load_camera_record(stored);
  if (again.serial != camera.serial || again.setpoint != camera.setpoint || again.dark != camera.dark ||
      again.saturated != camera.saturated || again.hot != camera.hot)
    fuzz::fail("the stored block reads back otherwise");
  return 0;
}
