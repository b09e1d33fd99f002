#include "detection/gel_spots_services.h"
#include "experiment/numbering/dsn_commands.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/numbering_commands.h"
#include "experiment/numbering/spot_transfer.h"
#include "experiment/numbering/ssp_manager.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

namespace {

// The click tools run once when they are put on a mouse button and once
// when they are taken off it. The grids only show: guests may draw them.
constexpr uint32_t kNinClickToolFlags = 0x100000;
constexpr uint32_t kNinShowFlags = CFR_EVERYBODY | CFR_GUEST_OK;

}  // namespace

void numbering_install() {
  GspNumberingHooks hooks;
  hooks.make_ssp_manager = &ssp_make_manager;
  hooks.calculate_mr_pi = &mrpi_calculate;
  gsp_set_numbering_hooks(hooks);
  const SkelCommandHandler rows[] = {
      {NUM_CMD_PLOT_SSP_GRID, &cmd_plot_ssp_grid, kNinShowFlags},
      {NUM_CMD_ENTER_MR_PI, &cmd_enter_mr_pi, kNinClickToolFlags},
      {NUM_CMD_REMOVE_MR_PI, &cmd_remove_mr_pi, kNinClickToolFlags},
      {NUM_CMD_PLOT_MR_PI_GRID, &cmd_plot_mr_pi_grid, kNinShowFlags},
      {DSN_CMD_ASSIGN_GRID, &cmd_assign_dsn_grid, 0},
      {DSN_CMD_PLOT_GRID, &cmd_plot_dsn_grid, kNinShowFlags},
      {DSN_CMD_PLOT_GRID_COUNTS, &cmd_plot_dsn_grid, kNinShowFlags},
      // Find Spot may restore a cancelled spot: the rights of an edit.
      {DSN_CMD_FIND_SPOT, &cmd_find_spot, 0},
  };
  for (const SkelCommandHandler& row : rows) skel_add_command_handler(row);
  spot_transfer_install_commands();
}
