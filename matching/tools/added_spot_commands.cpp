/*
 * Removes from the master the added spot at the cursor, whether it was added automatically or by
 * hand. The context check, the search for the spot and the refusal of marked spots all come before
 * MemberSpotAdder changes anything; the audit entry and the change mark follow only a successful
 * removal.
 */
#include "matching/tools/added_spot_commands.h"

#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/spot_details.h"
#include "detection/spot_dialogs.h"
#include "foundation/exceptions.h"
#include "matching/matching_tools_services.h"
#include "matching/tools/manual_add_spot.h"
#include "matching/tools/member_spot_adder.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

// The primary experiment, the window showing its master's spots.
constexpr uint32_t kAscContext = CTX_PRIMARY_MSET | CTX_MASTER_IMAGE;  // 0x440
// The spots offered: added automatically or by hand.
constexpr uint32_t kAscAddedSpots = kAdderAutoAddedBit | kAdderAddedBit;  // 0x8200
constexpr int kAscAuditCategory = 401;

}  // namespace

int tools_remove_added_spot(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kAscContext);
  if (!c || !c->mset) return -1;
  MatchSet* experiment = c->mset;
  Gvrwin* window = c->win;
  const int spot = gsp_spot_at_cursor(command, kAscAddedSpots, true);
  GelSpots* master = c->gel_spots;
  if (spot < 0 || !master) return -1;
  // The tests run in order and stop at the first that holds, so at most one kind of mark is found
  // before the refusal.
  if (gsp_notify_combined_mark(master, spot) || gsp_notify_flag_mark(master, spot) ||
      gsp_notify_protected_mark(master, spot, window)) {
    gsp_dialogs().mAlert(ALERT_ALERT, "Unable to remove added spot.", "The spot is combined or annotated.",
                         c->placement);
    return -1;
  }
  // Read now for the audit line, while the index still names this spot.
  const float x = master->xcrd[spot], y = master->ycrd[spot];
  try {
    MemberSpotAdder adder(experiment, command->code);
    adder.mRemoveMasterSpot(spot);
  } catch (const CTLException& e) {
    gsp_dialogs().mAlert(ALERT_ALERT, "Unable to remove added spot.", e.text(), c->placement);
    return -1;
  }
  // A gel without an item is still changed but gets no audit entry. A spot at 12.34, 5 is written
  // as "Spot: (12.3, 5.0)".
  if (master->item) {
    char line[96];
    std::snprintf(line, sizeof line, "Spot: (%.1f, %.1f)", double(x), double(y));
    master->item->mAuditCommand(command->code, kAscAuditCategory, {line});
  }
  master->mSetChanged(true, kGspRedraw);
  return 0;
}

void added_spot_install_commands() {
  skel_add_command_handler({kCmdRemoveAddedSpot, &cmd_remove_added_spot, 0});
  manual_add_install_commands();
}
