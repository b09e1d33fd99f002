/*
 * Adds the panel's command to the skeleton's handler table when services are installed.
 */
#include "quantities/tools/quantities_tools_install.h"

#include "quantities/tools/pixel_normalization_panel.h"
#include "window/services/app_services.h"

void quantities_tools_install_services() {
  skel_add_command_handler({kPbnCommand, &cmd_pixel_based_normalization, 0});
}
