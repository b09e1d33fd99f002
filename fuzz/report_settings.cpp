// Remembered report settings ("reports.prm"): every section of the file
// reads as at most 51 entries, which saved into another file read back the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "reports/report_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("reports.prm", data, size);
  const std::string again = fuzz::scratchDir() + "/again.prm";
  for (int kind = REPORT_SETTINGS_DEFAULTS; kind <= REPORT_SETTINGS_PRINT_IMAGE; ++kind) {
    std::vector<ReportSettingsEntry> entries;
    try {
      CReportSettings read(kind, path);
      read.mLoad();
      entries = read.mGetEntries();
    } catch (const CTLException&) {
      return 0;
    }
    if (entries.size() > std::size_t(kReportSettingsMaxEntries)) fuzz::fail("more entries than a section holds");
    // Names that cannot be stored as one line of their own are never saved.
    std::vector<ReportSettingsEntry> storable;
    for (const ReportSettingsEntry& e : entries)
      if (report_settings_name_is_valid(e.name, nullptr)) storable.push_back(e);
    std::remove(again.c_str());
    try {
      CReportSettings out(kind, again);
      out.mSetEntries(storable);
      out.mSave();
      CReportSettings in(kind, again);
      in.mLoad();
      const std::vector<ReportSettingsEntry> back = in.mGetEntries();
      if (back.size() != storable.size()) fuzz::fail("a saved section holds another number of entries");
      for (std::size_t i = 0; i < back.size(); ++i)
        if (back[i].name != storable[i].name || back[i].data != storable[i].data)
          fuzz::fail("an entry read differs once saved again");
    } catch (const CTLMemoryException&) {
    }
  }
  return 0;
}
