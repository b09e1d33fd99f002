/*
 * Brings up what drawing depends on in a fixed order: root window, colours, palette, cursor table,
 * then fonts. The colour preferences begin as a copy of the defaults and a configured file is read
 * over them, so the palette is built only once they are final. The ready flag is set last.
 */
#include "window/graphics/graphics_startup.h"

#include <unistd.h>

#include <string>

#include "window/graphics/color_files.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/services/detection_services.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"
#include "window/windows/native_windows.h"

namespace {

// Whether the graphics layer is up.
struct GraphicsStartState {
  bool ready = false;
};
GraphicsStartState g_graphics;

// An empty directory gives an empty path, which the caller skips, instead of a name under the file
// system root.
std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return {};
  return dir + (dir.back() == '/' ? "" : "/") + name;
}

}  // namespace

int skel_init_graphics() {
  // Built only when absent, as are the fonts below, so a second call keeps the existing ones.
  if (!gfx_root_window()) gfx_build_window(nullptr, nullptr, 0, nullptr, "rootwin");
  skel_system_colors(skel_default_colors());
  ColorPrefSet::mCopy(skel_current_colors(), skel_default_colors());
  std::string name = app_shell().mConfigString("colormap");
  if (name.empty()) name = "standard";
  // The name comes from the user's configuration: only a plain file name is
  // looked up in the two parameter directories.
  if (name.find('/') != std::string::npos || name == "." || name == "..") name = "standard";
  std::string file = name + ".clr";
  // The user's directory is tried first and the first readable file ends the search. With none
  // readable the defaults stay.
  for (const std::string& dir : {app_shell().mUserParameterDir(), app_shell().mFixedParameterDir()}) {
    std::string path = joinPath(dir, file);
    if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
    skel_read_colorprefs(skel_current_colors(), path.c_str());
    break;
  }
  skel_build_palette(skel_current_colors(), 2);
  gfx_cursor_table_init();
  if (!gfx_fonts_ready()) initialize_fonts();
  g_graphics.ready = true;
  return 0;
}

bool skel_graphics_ready() { return g_graphics.ready; }
void skel_graphics_reset() { reset_module_state(g_graphics); }
