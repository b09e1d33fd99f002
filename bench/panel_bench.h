// What the panel benchmarks share: the headless screen with the pinned
// fonts and the toolkit's scroll-bar hooks, set up once per program, and a
// panel whose elements the benchmark adds itself.
#pragma once
#include "panels/panel_base.h"
#include "panels/scroll_bars.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "window/graphics/fonts.h"

namespace panelbench {

class BenchPanel : public CPanel {
 public:
  void mBuildControls() override {}
};

inline void set_up() {
  static bool ready = false;
  if (ready) return;
  plat::headless::install({1280, 1024});
  plat::pinFontConfiguration();
  if (!gfx_fonts_ready()) initialize_fonts();
  scrollbar_install_hooks();
  ready = true;
}

}  // namespace panelbench
