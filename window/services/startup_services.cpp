/*
 * Keeps the startup registration in a slot and gives those defaults that do real work: setting up
 * both memory managers, opening and closing the guides, and naming the handler that draws the
 * header. The rest of the interface answers from its header file.
 */
#include "window/services/startup_services.h"

#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "window/commands/command_codes.h"
#include "window/commands/message_line.h"
#include "window/menus/guide_panels.h"
#include "window/services/service_slot.h"
#include "window/services/service_slot.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"

namespace {
// The startup services registered.
struct StartupServicesState {
  ServiceSlot<StartupServices> startup;
};
StartupServicesState g_startup_services;
}  // namespace

StartupServices& app_startup() { return g_startup_services.startup.get(); }
void app_set_startup(StartupServices* services) { g_startup_services.startup.set(services); }

const char* StartupServices::mSetUpSmallMemory(std::size_t initial_size, std::size_t growth_step) {
  // The third argument is ten times the initial size, so 1,000,000 bytes give 10,000,000. The
  // product must fit in size_t, or it wraps.
  if (sm_setup(initial_size, growth_step, initial_size * 10, &skel_out_of_memory, nullptr) != 0)
    return "Error initializing the small memory allocator.";
  return nullptr;
}

const char* StartupServices::mSetUpLargeMemory(std::size_t size, const std::string& directory) {
  return qvm_setup(size, directory.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void StartupServices::mOpenQuickGuide() {
  // A null quick guide is no error; nothing opens then.
  if (const GuideDesc* quick = guide_quick_guide()) skel_show_guide(quick, CMD_QUICK_GUIDE, false);
}

void StartupServices::mCloseGuides() { skel_close_guides(); }

handler_callback StartupServices::mHeaderDrawHandler() { return skel_draw_plain_background; }

void startup_services_reset() { reset_module_state(g_startup_services); }
