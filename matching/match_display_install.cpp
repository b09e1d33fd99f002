/*
 * Registers the match display's commands, each with its handler and the flags that say who may run
 * it.
 */
#include "matching/match_display_install.h"

#include "matching/match_comparison.h"
#include "matching/match_display_tools.h"
#include "matching/match_overlays.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

namespace {

// The tools only show: guests may use them. Removing, cancelling and
// restoring spots changes a gel.
constexpr uint32_t kMdiShowFlags = CFR_EVERYBODY | CFR_GUEST_OK | 0x1;
constexpr uint32_t kMdiEditFlags = CFR_EVERYBODY;

}  // namespace

void match_display_install_commands() {
  skel_add_command_handler({CMD_SHOW_SYMBOLS, &cmd_show_symbols, kMdiShowFlags});
  // The properties command shares the handler of the symbols command, which tells the two apart by
  // the request's code. Registering it elsewhere would leave that branch unused.
  skel_add_command_handler({CMD_MATCH_SYMBOLS_PROPERTIES, &cmd_show_symbols, kMdiShowFlags});
  skel_add_command_handler({CMD_SHOW_OFFSETS, &cmd_show_offsets, kMdiShowFlags});
  // One handler serves the three landmark codes, so they must be registered with the same flags to
  // be open to the same users.
  for (int32_t code : {CMD_MARK_LANDMARKS, CMD_MARK_LANDMARKS_2, CMD_MARK_LANDMARKS_3})
    skel_add_command_handler({code, &cmd_mark_landmarks, kMdiShowFlags});
  skel_add_command_handler({CMD_MARK_UNMATCHED, &cmd_mark_unmatched, kMdiShowFlags});
  skel_add_command_handler({CMD_MATCH_COMPARISON, &cmd_match_comparison, kMdiShowFlags});
  skel_add_command_handler({CMD_AB_COMPARE, &cmd_ab_compare, kMdiShowFlags});
  skel_add_command_handler({CMD_REMOVE_UNMATCHED_SPOTS, &cmd_remove_unmatched_spots, kMdiEditFlags});
}

