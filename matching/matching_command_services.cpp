/*
 * Keeps one shared service slot, built on first use, so callers need not depend on static
 * initialisation order.
 */
#include "matching/matching_command_services.h"

#include "window/services/service_slot.h"

namespace {

ServiceSlot<MatchCommandServices>& mcs_slot() {
  static ServiceSlot<MatchCommandServices> slot;
  return slot;
}

}  // namespace

MatchCommandServices& match_command_services() { return mcs_slot().get(); }

void match_set_command_services(MatchCommandServices* services) { mcs_slot().set(services); }
