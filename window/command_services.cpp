/*
 * Default command services, used until a replacement is set, and a menu text lookup that goes
 * through whichever is current.
 */
#include "window/command_services.h"

#include "platform/backend.h"
#include "window/command_table.h"
#include "window/event_routing.h"
#include "window/function_tally.h"

namespace {
CommandServices g_default_commands;
CommandServices* g_commands = nullptr;
}  // namespace

void CommandServices::mEndModal() { skel_end_modal(nullptr); }

void CommandServices::mCountUse(int32_t code) { fun_tally_incr(fun_table_index(code)); }

void CommandServices::mBeep() { plat::backend().beep(); }

CommandServices& app_commands() { return g_commands ? *g_commands : g_default_commands; }
// Null brings the defaults back. Only the pointer is kept, so the object must outlive its use
// here.
void app_set_commands(CommandServices* services) { g_commands = services; }

const char* fun_menu_text(int32_t code) {
  MenuItemInfo info{};
  if (!app_commands().mMenuItem(code, &info)) return nullptr;
  return info.text;
}
