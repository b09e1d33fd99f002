// Graph configuration files: the dictionary, the manager's graph and the
// checks before a manager is filled from it. Whatever reads must save again
// to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "quantities/quan_config.h"
#include "quantities/quan_config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string path = fuzz::writeInput("input.gsqc", data, size);
  std::unique_ptr<SpotQuanConfigManager> manager;
  try {
    manager = quan_config_read_file(path, nullptr);
  } catch (const CTLException&) {
    return 0;
  }
  if (!manager) fuzz::fail("a read without a manager");
  const std::string again = fuzz::scratchDir() + "/again.gsqc";
  try {
    quan_config_write_file(*manager, again, false);
    std::unique_ptr<SpotQuanConfigManager> back = quan_config_read_file(again, nullptr);
    if (quan_config_dump(*back) != quan_config_dump(*manager)) fuzz::fail("a manager read differs once saved again");
  } catch (const CTLMemoryException&) {
  }
  return 0;
}
