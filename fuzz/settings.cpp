// Settings sections: the input is a settings file; a section is loaded,
// given a value and saved, and a fresh load must find that value again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/settings.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string path = fuzz::writeInput("settings.ini", data, size);
  static const char* const kSaved = "fuzz_saved";
  try {
    CSettingsSection section("Display", path);
    section.mLoad();
    section.mGetInt("zoom", 1);
    section.mGetDouble("gamma", 1.0);
    section.mGetBool("grid", false);
    section.mSetString(kSaved, "yes");
    section.mSave();
    CSettingsSection again("Display", path);
    if (!again.mLoad()) fuzz::fail("the saved section is not found again");
    std::string value;
    again.mGetString(kSaved, value);
    if (value != "yes") fuzz::fail("the saved value is lost");
  } catch (const CTLException&) {
  }
  return 0;
}
