// ZIP archives: the input is an archive, listed and then restored into a
// fresh folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/zip_archive.h"
#include "fuzz/support/fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string archive = fuzz::writeInput("input.zip", data, size);
  try {
    std::vector<std::string> names = archive_list(archive);
    (void)names;
  } catch (const CTLException&) {
  }
  // Restoring makes the destination the current folder; the fuzzer goes on
  // in the folder it started in.
  fs::path work = fs::path(fuzz::scratchDir()) / "restore";
  fs::path destination = work / "destination";
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(destination, ec);
  try {
    archive_extract(archive, destination.string());
  } catch (const CTLException&) {
  }
  if (::chdir(fuzz::startFolder().c_str()) != 0) fuzz::fail("cannot return to the starting folder");
  fs::remove_all(work, ec);
  return 0;
}
