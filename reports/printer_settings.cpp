/*
 * Holds the one printer selection of the process and turns its settings into what a print job
 * needs: the page's capabilities from paper, orientation and resolution, and copies and collation
 * as option strings. Unusable values are replaced while deriving, so the stored settings
 * themselves stay as they were.
 */
#include "reports/printer_settings.h"

#include <algorithm>
#include <string>

#include "window/startup/module_state.h"

namespace {

struct PrinterSelectionState {
  PrinterSelection selection;
};
PrinterSelectionState g_printer_selection;

}  // namespace

const std::vector<PaperKind>& report_paper_kinds() {
  static const std::vector<PaperKind> kinds = {
      {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}, {"A4", 210, 297}, {"A3", 297, 420}, {"A5", 148, 210},
  };
  return kinds;
}

const std::vector<int>& report_resolutions() {
  static const std::vector<int> dpi = {150, 300, 600};
  return dpi;
}

PrinterSelection& printer_selection() { return g_printer_selection.selection; }

plat::PrinterCaps printer_caps(const PrinterSettings& s) {
  const auto& kinds = report_paper_kinds();
  // An index outside the table lands on its nearest end: -1 gives Letter, 9 gives A5.
  const PaperKind& p = kinds[size_t(std::clamp(s.paper, 0, int(kinds.size()) - 1))];
  const int dpi = s.resolution > 0 ? s.resolution : kDefaultPrinterResolution;
  double w = p.width_mm, h = p.height_mm;
  // A4 in landscape becomes 297 wide and 210 high.
  if (s.landscape) std::swap(w, h);
  return plat::makeCaps(w, h, dpi, dpi);
}

std::vector<std::pair<std::string, std::string>> printer_job_options(const PrinterSettings& s) {
  const int copies = std::clamp(s.copies, 1, kMaxPrintCopies);
  return {{"copies", std::to_string(copies)}, {"collate", s.collate ? "true" : "false"}};
}

void printer_selection_reset() { reset_module_state(g_printer_selection); }
