/*
 * Routes questions to the matching tools through a single slot, made on first use; the free
 * functions look it up on each call, so a later install or a null takes effect at once.
 */
#include "matching/matching_tools_services.h"

namespace {

struct MtsSlot {
  MatchingToolsServices fallback;
  MatchingToolsServices* installed = nullptr;
};

MtsSlot& mts_slot() {
  static MtsSlot slot;
  return slot;
}

}  // namespace

MatchingToolsServices& matching_tools_services() {
  MtsSlot& s = mts_slot();
  return s.installed ? *s.installed : s.fallback;
}

void matching_set_tools_services(MatchingToolsServices* services) { mts_slot().installed = services; }

int cmd_remove_added_spot(CommandRecord* command) {
  return matching_tools_services().mRemoveAddedSpot(command);
}

std::string matching_default_settings_name() { return matching_tools_services().mDefaultSettingsName(); }
