// Display settings ("GelvaraDisplaySettings.cfg"): a section of each kind
// read from the file is saved into another file, and what that one reads
// saves the same file again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "experiment/display_settings.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Loads each kind of display section from the input, saves it, loads that copy and saves it once
// more. The two saved files are compared as bytes through bytes_of, so no comparison of
// DisplaySettings objects is needed. The kinds are handled one after another, and one that is
// absent or throws does not stop the rest.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("display.cfg", data, size);
  const char* const sections[] = {"AddSpotSymbol", "SpotLabel", "DistortionMesh", "SpotColour"};
  const std::string first = fuzz::scratchDir() + "/first.cfg", second = fuzz::scratchDir() + "/second.cfg";
  // kind is also the index into sections, so the names must stay in the order of the DISPLAY_KIND_
  // values.
  for (int kind = DISPLAY_KIND_SYMBOL; kind <= DISPLAY_KIND_COLOR; ++kind) {
    try {
      DisplaySettings read(sections[kind], kind, path);
      if (!read.mLoad()) continue;
      // Both files are removed so that nothing from an earlier kind or input is left in them.
      std::remove(first.c_str());
      std::remove(second.c_str());
      read.m_path = first;
      read.mSave();
      DisplaySettings back(sections[kind], kind, first);
      if (!back.mLoad()) fuzz::fail("the saved section is not found again");
      back.m_path = second;
      back.mSave();
    } catch (const CTLMemoryException&) {
      continue;
    } catch (const CTLException&) {
      continue;
    }
    if (bytes_of(first) != bytes_of(second)) fuzz::fail("settings read differ once saved again");
  }
  return 0;
}
