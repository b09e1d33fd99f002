// Point-pattern matching settings (".cmp"): the values a file gives are
// written into another file and read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/settings.h"
#include "fuzz/support/fuzz_support.h"
#include "matching/tools/vessa_match_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("input.cmp", data, size);
  VessaMatchSettings read;
  try {
    CSettingsSection section(kVessaSettingsSection, path);
    if (!section.mLoad()) return 0;
    read.mRead(section);
  } catch (const CTLException&) {
    return 0;
  }
  const std::string again = fuzz::scratchDir() + "/again.cmp";
  // A file left at this path by an earlier input could lend its values to this round trip.
  std::remove(again.c_str());
  // Only a memory exception is excused here; another CTLException escapes, since values that were
  // read once must save and load again.
  try {
    CSettingsSection out(kVessaSettingsSection, again);
    out.mLoad();
    read.mWrite(out);
    out.mSave();
    // A new section object loads from the file, so the comparison covers what was saved and not
    // what out still holds.
    CSettingsSection in(kVessaSettingsSection, again);
    if (!in.mLoad()) fuzz::fail("the saved section is not found again");
    VessaMatchSettings back;
    back.mRead(in);
    if (!back.mEquals(read)) fuzz::fail("settings read differ once saved again");
  } catch (const CTLMemoryException&) {
  }
  return 0;
}
