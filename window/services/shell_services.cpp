/*
 * Holds the shell's registration in one slot and supplies the defaults for setting up and laying
 * out the header and for building configuration paths. Callers fetch the services through
 * app_shell() at each use, so a new registration takes effect from the next call.
 */
#include "window/services/shell_services.h"

#include "foundation/file_utils.h"
#include "window/graphics/vgc.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {
// The shell services registered.
struct ShellServicesState {
  ServiceSlot<ShellServices> shell;
};
ShellServicesState g_shell_services;
}  // namespace

ShellServices& app_shell() { return g_shell_services.shell.get(); }
void app_set_shell(ShellServices* services) { g_shell_services.shell.set(services); }

int skel_draw_plain_background(PanelEvent* e, HandlerEntry*) {
  if (e && e->gc) vgi_clear(e->gc, TAG_POPUP_BG);
  return 0;
}

void ShellServices::mSetUpHeader(Gvrwin* header) {
  if (header) header->mAddDrawHandler(skel_draw_plain_background, nullptr, 0);
}

void ShellServices::mLayOutHeader(Gvrwin* program, Gvrwin* header) {
  if (!program || !program->win || !header || !header->win) return;
  const Imgbox& client = program->win->screen_box;
  // The box corners are inclusive, hence the minus 1: with last.y = 799 and a height of 30 the
  // strip covers rows 770 to 799.
  header->mSetScreenRect({{client.first.x, client.last.y - (SKEL_HEADER_HEIGHT - 1)}, client.last});
}

void shell_services_reset() { reset_module_state(g_shell_services); }

std::string skel_config_path(const char* key, const std::string& name) {
  const std::string dir = app_shell().mConfigString(key);
  return path_join(dir.empty() ? std::string(".") : dir, name);
}
