// What the report benchmarks share: the headless screen and fonts, the
// report services with no printers, and the scratch folder for exports.
#pragma once
#include <cstdlib>
#include <string>

#include "platform/font.h"
#include "platform/headless.h"
#include "platform/printing.h"
#include "reports/reports_install.h"
#include "window/graphics/fonts.h"
#include "window/graphics/graphics_startup.h"

namespace benchreports {

inline std::string scratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

// Once per run.
inline void set_up() {
  static const bool ready = [] {
    plat::headless::install({1280, 1024});
    plat::pinFontConfiguration();
    if (!gfx_fonts_ready()) initialize_fonts();
    skel_init_graphics();
    reports_install_services();
    plat::overridePrinters({});
    return true;
  }();
  (void)ready;
}

}  // namespace benchreports
