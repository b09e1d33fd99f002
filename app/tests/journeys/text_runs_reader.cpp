// gv_journey_text_runs FILE RUNS: the text runs of the overlays saved in a
// raw 2-D image's file, read back through its "Overlay Header" records and
// written to RUNS (not to the output, where a sanitized build's leak checker
// has its say), for the journeys that check what a save kept. One line a
// run, in the order saved: its face code and its text in hexadecimal ("2 a9":
// code 169 in the Symbol face). Exit status 1 with the reason when the file
// holds no overlays.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "overlays/overlay_file.h"
#include "overlays/overlay_record.h"

namespace {

constexpr int kExitUsage = 2, kExitFailure = 1;

int fail(const std::string& why) {
  std::fprintf(stderr, "gv_journey_text_runs: %s\n", why.c_str());
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gv_journey_text_runs FILE RUNS\n");
    return kExitUsage;
  }
  try {
    SFB_HandlePtr file = sfb_open(argv[1], false, false);
    if (!file) return fail(std::string("cannot open ") + argv[1]);
    std::unique_ptr<OverlayRecordStore> records =
        overlay_read_records(file.get(), OVERLAY_BLOCKS_SCAN_DICTIONARY, OVERLAY_BLOCKS_SCAN_RECORDS);
    if (!records) return fail(std::string("no overlays in ") + argv[1]);
    std::ofstream runs_out(argv[2]);
    const OverlaySaveArrayRecord& saved = *records->header;
    for (uint32_t i = 0; saved.array && i < saved.used; ++i) {
      // The description the program's own reader makes, checked as it is.
      const OverlaySave overlay = overlay_description_of(saved.array[i], *records);
      if (!overlay.runs) continue;
      for (const OverTextRun& run : overlay.runs->items) {
        runs_out << run.font << ' ' << std::hex << std::setfill('0');
        for (unsigned char c : run.string) runs_out << std::setw(2) << unsigned(c);
        runs_out << std::dec << '\n';
      }
    }
    if (!runs_out.flush()) return fail(std::string("cannot write ") + argv[2]);
  } catch (const CTLException& e) {
    return fail(e.text());
  }
  return 0;
}
