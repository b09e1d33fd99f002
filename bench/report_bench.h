// What the report benchmarks share: the headless screen and fonts, the
// report services with no printers, the scratch folder for exports and the
// save dialog's answer naming an export's file.
#pragma once
#include <cstdlib>
#include <string>

#include "platform/dialogs.h"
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

// The save dialog's OK on the file at path, for plat::scriptDialogAnswer.
inline plat::DialogAnswer save_answer(const std::string& path) {
  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = path.substr(0, path.find_last_of('/'));
  answer.names = {path.substr(path.find_last_of('/') + 1)};
  return answer;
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
