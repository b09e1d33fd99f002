/*
 * Hands out the registered shell services, or a built-in default object while none are registered.
 */
#include "window/shell_services.h"

namespace {
ShellServices g_default_shell;
ShellServices* g_shell = nullptr;
}  // namespace

ShellServices& app_shell() { return g_shell ? *g_shell : g_default_shell; }
void app_set_shell(ShellServices* services) { g_shell = services; }
