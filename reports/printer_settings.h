// The printer selection all printers of the program share: a printer name
// (the "PDF file" printer or a CUPS queue; empty until a dialog or the
// default-printer query fills it in) and its settings, from which a print
// job's paper, resolution and CUPS options follow.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/printing.h"

struct PaperKind {
  const char* name;
  double width_mm, height_mm;
};
// Letter first: the default paper.
const std::vector<PaperKind>& report_paper_kinds();
// The resolutions the page setup offers, dots per inch.
const std::vector<int>& report_resolutions();

constexpr int PAPER_LETTER = 0;
constexpr int kDefaultPrinterResolution = 300;
constexpr int kMaxPrintCopies = 999;

struct PrinterSettings {
  int paper = PAPER_LETTER;  // index into report_paper_kinds()
  bool landscape = false;
  int copies = 1;
  bool collate = true;
  int resolution = kDefaultPrinterResolution;
  bool operator==(const PrinterSettings&) const = default;
};

struct PrinterSelection {
  std::string name;
  PrinterSettings settings;
};

// The one selection of the process (until the program ends).
PrinterSelection& printer_selection();
// The device capabilities of a paper and resolution.
plat::PrinterCaps printer_caps(const PrinterSettings& settings);
// Copies and collation as CUPS job options.
std::vector<std::pair<std::string, std::string>> printer_job_options(const PrinterSettings& settings);
// Back to a program that has chosen no printer.
void printer_selection_reset();
