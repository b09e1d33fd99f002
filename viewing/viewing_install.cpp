#include "viewing/viewing_install.h"

#include "viewing/filter_wizard.h"
#include "viewing/scan_diagnostics.h"
#include "viewing/view_commands.h"

void viewing_install_services() {
  view_commands_install();
  scan_diagnostics_install();
  filter_wizard_install();
}
