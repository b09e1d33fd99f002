/*
 * Answers the shell interface through a plain pointer: a registered implementation wins, and null
 * falls back to the default object kept beside it. The default header set-up adds one handler that
 * clears the window.
 */
#include "window/services/shell_services.h"

#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/graphics/vgc.h"

namespace {
ShellServices g_default_shell;
ShellServices* g_shell = nullptr;
}  // namespace

ShellServices& app_shell() { return g_shell ? *g_shell : g_default_shell; }
void app_set_shell(ShellServices* services) { g_shell = services; }

int skel_draw_plain_background(PanelEvent* e, HandlerEntry*) {
  if (e && e->gc) vgi_clear(e->gc, 234);
  return 0;
}

void ShellServices::mSetUpHeader(Gvrwin* header) {
  if (header) header->mAddDrawHandler(skel_draw_plain_background, nullptr, 0);
}
